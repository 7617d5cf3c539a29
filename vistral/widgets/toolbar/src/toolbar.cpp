/*
 * Builds the toolbar's row node from a flat list of already boxed entries, and does the arithmetic
 * for how many items fit a given width. toolbar_node walks the entries in order, has item_view
 * turn each into a button and adds separators between groups. Given a width cell, it attaches a
 * painter that stores the bar's inner width, so that number comes from painting, not from
 * building. item_width repeats as a sum the sizes item_view sets as styles, so the two must change
 * together.
 */
#include "vistral_widget_toolbar/toolbar.hpp"

#include <cmath>
#include <utility>

#include "vistral_text/typesetter.hpp"

namespace vistral_widget_toolbar {
namespace {

using vistral_compositor::AnyMsg;
using vistral_compositor::Role;
using vistral_layout::flex::AlignItems;
using vistral_layout::flex::Dimension;
using vistral_layout::flex::JustifyContent;
using vistral_layout::flex::LengthPercentage;

// A view whose messages are already boxed: each one is stored as the box it came in.
using Built = vistral_compositor::View<AnyMsg>;

Built item_view(detail::Entry&& e, const ToolbarPalette& palette) {
  const Color fg = item_foreground(palette, e.pressed, e.enabled);
  vistral_layout::Style s;
  s.size.height = Dimension::length(30.0F);
  s.padding.left = LengthPercentage::length(7.0F);
  s.padding.right = LengthPercentage::length(7.0F);
  s.gap.width = LengthPercentage::length(5.0F);
  s.align_items = AlignItems::Center;
  s.justify_content = JustifyContent::Center;
  s.flex_shrink = 0.0F;

  // Builders change the view they are called on and hand it back; called as statements they
  // add a part only when the item has it.
  vistral_layout::Style icon_box;
  icon_box.size = {Dimension::length(16.0F), Dimension::length(16.0F)};
  Built icon = Built::make().style(icon_box);
  if (e.has_icon) std::move(icon).children(Built(std::move(e.icon)));

  Built item = Built::make().style(s).radius(6.0).role(Role::Button).aria_pressed(e.pressed).aria_disabled(!e.enabled);
  // The name for tools comes from accessible_name first, then from the visible label. The label is
  // copied here because the text child below still has to move it out.
  if (e.accessible_name) std::move(item).aria_label(std::move(*e.accessible_name));
  else if (e.label) std::move(item).aria_label(*e.label);
  if (e.label) {
    vistral_layout::Style text;
    text.size.height = Dimension::percent(1.0F);
    // A minimum, not a fixed width: shorter labels keep the reserved room, and a longer one can
    // still widen the item.
    if (e.label_width > 0.0F) text.min_size.width = Dimension::length(e.label_width);
    std::move(item).children(std::move(icon), Built::make().style(text).text(std::move(*e.label), 11.5F, fg));
  } else {
    std::move(item).children(std::move(icon));
  }
  if (e.pressed) std::move(item).background(palette.pressed_bg);
  // Hover fill and click go together, so an entry without a click message doesn't light up under
  // the pointer.
  if (e.click) std::move(item).hover_background(palette.hover_bg).on_click(std::move(*e.click));
  if (e.enter) std::move(item).on_pointer_enter(std::move(*e.enter));
  if (e.leave) std::move(item).on_pointer_leave(std::move(*e.leave));
  return item;
}

Built separator(const ToolbarPalette& palette) {
  vistral_layout::Style s;
  s.size = {Dimension::length(1.0F), Dimension::length(22.0F)};
  s.margin.left = Dimension::length(5.0F);
  s.margin.right = Dimension::length(5.0F);
  return Built::make().style(s).background(palette.separator);
}

}  // namespace

// NaN fails the comparison, so it is stored as 0 just like a negative width.
void AnchoBarra::escribir(float width) const { *w_ = width > 0.0F ? width : 0.0F; }

Color item_foreground(const ToolbarPalette& palette, bool pressed, bool enabled) {
  if (!enabled) return palette.disabled_fg;
  return pressed ? palette.pressed_fg : palette.fg;
}

float item_width(std::optional<std::string_view> label) {
  if (!label) return 30.0F;
  // 7 + 16 + 5 + 7: both paddings, the icon box and the gap before the label. Without a label the
  // gap goes too, leaving 30.
  return vistral_text::text_width(*label, 11.5F) + 35.0F;
}

float widest_label(std::span<const std::string_view> labels) {
  float widest = 0.0F;
  for (const std::string_view l : labels) widest = std::fmax(widest, vistral_text::text_width(l, 11.5F));
  return std::ceil(widest);
}

std::size_t overflow_count(std::span<const float> widths, float available, float button, float gap) {
  const std::size_t n = widths.size();
  if (n == 0) return 0;
  float total = 0.0F;
  for (float w : widths) total += w;
  // n is at least 1 here, so n - 1 can't wrap around. Widths 40, 40, 40 with gap 4 need 120 + 8 =
  // 128.
  if (available >= total + static_cast<float>(n - 1) * gap) return n;
  // Not everything fits: the overflow button takes its room first.
  const float room = std::fmax(available - button, 0.0F);
  if (widths[0] > room) return 0;
  float run = widths[0];
  for (std::size_t i = 1; i < n; ++i) {
    run = run + gap + widths[i];
    // Item i is the first that doesn't fit, so i is also the number of items before it.
    if (run > room) return i;
  }
  return n;
}

vistral_compositor::ViewNode detail::toolbar_node(std::vector<Entry> entries, std::size_t group_count,
                                                  const ToolbarPalette& palette, std::optional<AnchoBarra> width) {
  std::vector<Built> kids;
  kids.reserve(entries.size() + group_count);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const std::size_t group = entries[i].group;
    kids.push_back(item_view(std::move(entries[i]), palette));
    // Entries of one group must stand next to each other. The next entry is still intact here,
    // since only entries up to i have been moved from.
    const bool group_ends = i + 1 == entries.size() || entries[i + 1].group != group;
    if (group_ends && group + 1 < group_count) kids.push_back(separator(palette));
  }

  vistral_layout::Style s;
  s.size = {Dimension::percent(1.0F), Dimension::length(38.0F)};
  s.padding.left = LengthPercentage::length(6.0F);
  s.padding.right = LengthPercentage::length(6.0F);
  s.gap.width = LengthPercentage::length(2.0F);
  s.align_items = AlignItems::Center;
  Built bar = Built::make().style(s).role(Role::Toolbar).background(palette.bar_bg).children(std::move(kids));
  if (width) {
    std::move(bar).paint_with(
        [cell = std::move(*width)](vistral_raster::Scene&, vistral_text::Typesetter&, vistral_layout::Rect rect) {
          // The two 6-px side paddings are not room for items.
          cell.escribir(rect.width - 12.0F);
        });
  }
  return std::move(bar.node);
}

}  // namespace vistral_widget_toolbar
