/*
 * Turns menu entries into a tree of view nodes, working out positions from the window size and the
 * entry heights before any layout runs. Pure functions give the sizes, the clamped panel corners
 * and each row's colours; the builders in detail use them to make rows, wrap the rows in a framed
 * panel and hang the panels under the full-window backdrop. menu_node drives it all: it places the
 * main panel first, because the submenu is placed from that result, and adds the opening slide
 * last. Heights are counted here by hand, so the row, header and padding constants must match the
 * styles the builders set.
 */
#include "vistral_widget_context_menu/context_menu.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "base/unicode.hpp"
#include "vistral_icons/icon.hpp"
#include "vistral_icons/icon_view.hpp"

namespace vistral_widget_context_menu {
namespace {

using vistral_compositor::AnyMsg;
using vistral_compositor::Role;
using vistral_layout::flex::AlignItems;
using vistral_layout::flex::Dimension;
using vistral_layout::flex::FlexDirection;
using vistral_layout::flex::JustifyContent;
using vistral_layout::flex::LengthPercentage;
using vistral_layout::flex::Position;
using vistral_text::TextAlign;

// A view whose messages are already boxed: each one is stored as the box it came in.
using Built = vistral_compositor::View<AnyMsg>;

constexpr float kEdge = 4.0F;         // the margin kept to the viewport's sides
constexpr float kFramePadding = 7.0F; // the 1-px frame and 6-px padding above the first row
constexpr float kSubmenuOverlap = 6.0F;
constexpr float kSlide = 8.0F;

// Both the panel height and the submenu's vertical offset are summed from this, so it must agree
// with the heights set in separator_row and item_node.
float row_height(const ContextMenuItem& entry) { return entry.separator ? kSeparatorHeight : kRowHeight; }

LengthPercentage px(float v) { return LengthPercentage::length(v); }

// The 1-px line is centred in the 11-px row, leaving 5 px above and below. The side padding equals
// that of item_node, so the line spans the same width as a row's content.
Built separator_row(const ContextMenuStyle& style) {
  vistral_layout::Style line;
  line.size = {Dimension::percent(1.0F), Dimension::length(1.0F)};
  vistral_layout::Style s;
  s.size = {Dimension::percent(1.0F), Dimension::length(kSeparatorHeight)};
  s.padding.left = px(10.0F);
  s.padding.right = px(12.0F);
  s.flex_direction = FlexDirection::Column;
  s.align_items = AlignItems::Center;
  s.justify_content = JustifyContent::Center;
  return Built::make().style(s).children(Built::make().style(line).background(style.separator));
}

// The slot keeps its 24 px whatever it holds, so labels line up between entries with and without a
// glyph.
Built leading_slot(const ContextMenuItem& entry, const Color& colour) {
  vistral_layout::Style s;
  s.size.width = Dimension::length(24.0F);
  s.flex_shrink = 0.0F;
  s.align_items = AlignItems::Center;
  s.justify_content = JustifyContent::Center;
  std::string glyph = leading_glyph(entry);
  // A glyph with a matching vector icon is drawn as a 15-px icon; other text, the empty string
  // included, falls through to a text leaf.
  if (const std::optional<vistral_icons::Icon> icon = vistral_icons::from_glyph(glyph)) {
    vistral_layout::Style box;
    box.size = {Dimension::length(15.0F), Dimension::length(15.0F)};
    box.flex_shrink = 0.0F;
    return Built::make().style(s).children(
        Built::make().style(box).children(vistral_icons::icon_view<AnyMsg>(*icon, colour, 1.6F)));
  }
  return Built::make().style(s).children(Built::make().text(std::move(glyph), 13.0F, colour));
}

Built header_row(const std::string& header, const ContextMenuStyle& style) {
  vistral_layout::Style s;
  s.size = {Dimension::percent(1.0F), Dimension::length(kHeaderHeight)};
  // 41 = row padding 10 + bar 3 + gap 2 + leading slot 24 + gap 2: the header starts where the
  // labels do.
  s.padding = {px(41.0F), px(12.0F), px(2.0F), px(0.0F)};
  s.align_items = AlignItems::Center;
  // The text sits in a leaf of its own: the paint pass draws a node's text from its border box,
  // so only a child lands inside the padding.
  return Built::make().style(s).children(
      Built::make().text_aligned(base::to_upper(header), 9.5F, style.header_text, TextAlign::Start));
}

}  // namespace

ContextMenuItem ContextMenuItem::with_shortcut(std::string_view text) && {
  shortcut = std::string(text);
  // *this is an lvalue even in an rvalue-qualified method; without the move the whole entry,
  // nested submenu included, would be copied.
  return std::move(*this);
}

// fmax returns its other operand when one is NaN, which is how NaN becomes 0; std::clamp would let
// it through.
float opening_t(float progress) { return std::fmin(1.0F, std::fmax(0.0F, progress)); }

float slide_offset(float progress) { return (1.0F - opening_t(progress)) * kSlide; }

// kFramePadding counts twice, for top and bottom. Three plain entries and a separator give 96 + 11
// + 14 = 121, or 147 with a header.
float content_height(std::span<const ContextMenuItem> items, bool with_header) {
  float h = 0.0F;
  for (const ContextMenuItem& e : items) h += row_height(e);
  return h + 2.0F * kFramePadding + (with_header ? kHeaderHeight : 0.0F);
}

PanelPlace place_main(std::pair<float, float> anchor, std::pair<float, float> viewport, float content) {
  const auto [vw, vh] = viewport;
  // In a window under 260 px wide the right-hand limit would drop below the left margin, so the
  // limit itself is raised to 4.
  const float x_max = std::fmax(vw - kPanelWidth - kEdge, kEdge);
  // Never negative: a window under 8 px high (minimised) leaves the panel no room at all.
  const float h = std::fmax(0.0F, std::fmin(content, vh - 2.0F * kEdge));
  const float y_max = std::fmax(vh - h - kEdge, kEdge);
  // The upper limit is applied before the lower one, so the top-left margin wins when both cannot
  // hold. fmin also turns a NaN anchor into the limit.
  return {std::fmax(std::fmin(anchor.first, x_max), kEdge), std::fmax(std::fmin(anchor.second, y_max), kEdge), h};
}

PanelPlace place_submenu(const PanelPlace& main, std::pair<float, float> viewport,
                         std::span<const ContextMenuItem> items, std::size_t parent, bool with_header,
                         float submenu_content) {
  const auto [vw, vh] = viewport;
  // Distance from the main panel's top to the top of the parent's row. For entry 2 after two plain
  // rows it is 7 + 64 = 71, or 97 with a header.
  float offset = kFramePadding + (with_header ? kHeaderHeight : 0.0F);
  for (std::size_t k = 0; k < parent && k < items.size(); ++k) offset += row_height(items[k]);
  const float x_max = std::fmax(vw - kPanelWidth - kEdge, kEdge);
  float sx = main.x + kPanelWidth - kSubmenuOverlap;
  // With the main panel at x 944 in a 1200-px window, sx is 1190 and 1190 + 256 exceeds 1200, so
  // it flips to 944 − 246 = 698. The flipped value can be negative in a narrow window; the clamp
  // below brings it back to 4.
  if (vw < sx + kPanelWidth + kEdge) sx = main.x - kPanelWidth + kSubmenuOverlap;
  sx = std::fmax(std::fmin(sx, x_max), kEdge);
  const float sh = std::fmax(0.0F, std::fmin(submenu_content, vh - 2.0F * kEdge));
  const float sy = std::fmax(std::fmin(main.y + offset, std::fmax(vh - sh - kEdge, kEdge)), kEdge);
  return {sx, sy, sh};
}

// The order of the tests sets the priority: disabled beats everything, and danger beats the
// highlight, so a highlighted danger entry keeps its danger label and only its glyph turns to the
// accent.
RowColors row_colors(const ContextMenuItem& entry, bool highlighted, const ContextMenuStyle& style) {
  if (!entry.enabled) return {style.disabled_text, style.disabled_text, style.disabled_text};
  // checked is an optional, so it is compared with true: both an absent and a false value fail the
  // test, whereas testing the optional alone would accept false.
  const Color glyph = highlighted || entry.checked == true ? style.accent : style.icon;
  if (entry.danger) return {style.danger_text, style.secondary_text, glyph};
  if (highlighted) return {style.highlight_text, style.highlight_text, style.accent};
  return {style.text, style.secondary_text, glyph};
}

std::string leading_glyph(const ContextMenuItem& entry) {
  // The outer test asks whether the entry is checkable, the inner one whether it is ticked. An
  // unticked entry therefore stays blank even if it has an icon.
  if (entry.checked) return *entry.checked ? "\u2713" : "";
  return entry.icon.value_or("");
}

namespace detail {

ViewNode item_node(const ContextMenuItem& entry, bool highlighted, RowMsgs msgs, const ContextMenuStyle& style) {
  // Leaves before role, label and handlers are set, so a separator ignores its messages and the
  // highlight.
  if (entry.separator) return std::move(separator_row(style).node);

  const RowColors colours = row_colors(entry, highlighted, style);
  const bool lit = highlighted && entry.enabled;

  vistral_layout::Style bar_style;
  bar_style.size = {Dimension::length(3.0F), Dimension::percent(0.55F)};
  bar_style.flex_shrink = 0.0F;
  Built bar = Built::make().style(bar_style);
  // An unlit bar stays in the row without a fill, so the label does not shift when the highlight
  // moves. The setter changes bar in place, and bar is moved into the row below.
  if (lit) std::move(bar).background(style.accent).radius(2.0);

  vistral_layout::Style label_style;
  label_style.flex_grow = 1.0F;
  label_style.flex_shrink = 1.0F;

  std::vector<Built> kids;
  kids.reserve(4);
  kids.push_back(std::move(bar));
  kids.push_back(leading_slot(entry, colours.glyph));
  kids.push_back(Built::make().style(label_style).text_aligned(entry.label, 12.5F, colours.label, TextAlign::Start));
  // Without either, no cell is added and the label grows into the room: 185 px instead of 119.
  // This condition also guarantees that the shortcut exists when the submenu is empty, which the
  // dereference below relies on.
  if (!entry.submenu.empty() || entry.shortcut) {
    vistral_layout::Style trailing;
    trailing.size.width = Dimension::length(64.0F);
    trailing.flex_shrink = 0.0F;
    // An arrow wins over a shortcut: the entry opens a submenu rather than running a command.
    Built t = entry.submenu.empty()
                  ? Built::make().style(trailing).text_aligned(*entry.shortcut, 11.0F, colours.shortcut, TextAlign::End)
                  : Built::make().style(trailing).text_aligned("\u203A", 11.0F, colours.label, TextAlign::End);
    kids.push_back(std::move(t));
  }

  vistral_layout::Style s;
  s.size = {Dimension::percent(1.0F), Dimension::length(kRowHeight)};
  s.padding.left = px(10.0F);
  s.padding.right = px(12.0F);
  s.gap.width = px(2.0F);
  s.align_items = AlignItems::Center;
  Built row = Built::make()
                  .style(s)
                  .radius(6.0)
                  .role(Role::MenuItem)
                  .aria_label(entry.label)
                  .aria_disabled(!entry.enabled)
                  .children(std::move(kids));
  // A disabled row gets no fill and no handler, even if the caller passed messages for it.
  if (entry.enabled) {
    std::move(row).hover_background(style.hover_bg);
    if (highlighted) std::move(row).background(style.highlight_bg);
    if (msgs.pick) std::move(row).on_click(std::move(*msgs.pick));
    if (msgs.hover) std::move(row).on_pointer_enter(std::move(*msgs.hover));
  }
  return std::move(row.node);
}

// The frame is not stroked: the outer box is filled with the border colour and its 1-px padding
// lets that show around the inner box. Absolute position lets two panels overlap without affecting
// each other's layout.
ViewNode panel_node(float x, float y, float height, std::vector<ViewNode> children, const ContextMenuStyle& style) {
  vistral_layout::Style inner_style;
  inner_style.size = {Dimension::percent(1.0F), Dimension::percent(1.0F)};
  inner_style.padding = {px(6.0F), px(6.0F), px(6.0F), px(6.0F)};
  inner_style.flex_grow = 1.0F;
  inner_style.flex_direction = FlexDirection::Column;
  Built inner = Built::make()
                    .style(inner_style)
                    .radius(style.radius - 1.0)
                    .paint_with(vistral_widget_panel::panel_signature_painter(style.panel));
  // The rows are already plain nodes, so they are set on the node directly.
  inner.node.children = std::move(children);

  vistral_layout::Style outer_style;
  outer_style.position = Position::Absolute;
  outer_style.inset.left = Dimension::length(x);
  outer_style.inset.top = Dimension::length(y);
  outer_style.size = {Dimension::length(kPanelWidth), Dimension::length(height)};
  outer_style.padding = {px(1.0F), px(1.0F), px(1.0F), px(1.0F)};
  return std::move(Built::make()
                       .style(outer_style)
                       .background(style.border)
                       .radius(style.radius)
                       .clip_children(true)
                       .shadow({{0.0F, 0.0F, 0.0F, 56.0F / 255.0F}, 18.0, 0.0, 7.0, -2.0})
                       .children(std::move(inner))
                       .node);
}

ViewNode menu_node(MenuParts parts, const ContextMenuStyle& style) {
  const std::vector<ContextMenuItem>& items = parts.items;
  // Pads missing entries with empty messages, so the indexing below stays in range if fewer were
  // supplied.
  parts.rows.resize(items.size());
  const bool with_header = parts.header.has_value();
  const float slide = slide_offset(parts.progress);
  // Placed without the slide, so the clamping applies to the resting position; at progress 0 a
  // panel may sit up to 8 px past its lower limit.
  const PanelPlace main = place_main(parts.anchor, parts.viewport, content_height(items, with_header));

  std::vector<ViewNode> rows;
  rows.reserve(items.size() + 1);
  // The header must be the first row, since place_submenu counts its height ahead of every entry.
  if (parts.header) rows.push_back(std::move(header_row(*parts.header, style).node));
  for (std::size_t i = 0; i < items.size(); ++i)
    rows.push_back(item_node(items[i], i == parts.highlight, std::move(parts.rows[i]), style));

  std::vector<Built> panels;
  panels.emplace_back(panel_node(main.x, main.y + slide, main.height, std::move(rows), style));
  if (parts.submenu && *parts.submenu < items.size()) {
    const std::vector<ContextMenuItem>& sub = items[*parts.submenu].submenu;
    // Measured from the unslid main panel; the slide is added once below, so both panels move
    // together.
    const PanelPlace place =
        place_submenu(main, parts.viewport, items, *parts.submenu, with_header, content_height(sub, false));
    parts.submenu_rows.resize(sub.size());
    std::vector<ViewNode> sub_rows;
    sub_rows.reserve(sub.size());
    for (std::size_t k = 0; k < sub.size(); ++k)
      sub_rows.push_back(item_node(sub[k], false, std::move(parts.submenu_rows[k]), style));
    // Added after the main panel so that it paints over it where they overlap.
    panels.emplace_back(panel_node(place.x, place.y + slide, place.height, std::move(sub_rows), style));
  }

  vistral_layout::Style s;
  s.size = {Dimension::percent(1.0F), Dimension::percent(1.0F)};
  // The backdrop carries the opacity, so the panels fade in with it.
  return std::move(Built::make()
                       .style(s)
                       .background(style.backdrop)
                       .alpha(opening_t(parts.progress))
                       .role(Role::Button)
                       .aria_label("Cerrar el menú")
                       .on_click(std::move(parts.close))
                       .children(std::move(panels))
                       .node);
}

}  // namespace detail

}  // namespace vistral_widget_context_menu
