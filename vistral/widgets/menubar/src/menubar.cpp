/*
 * Turns an application's menus into drop-down entries with matching commands, and builds the title
 * row and the overlay that shows an open menu. Separators become entries of their own in
 * dropdown_items, and both keyboard navigation and command lookup rebuild their list through it,
 * so their indices count entries, not menu items. The view builders take messages already boxed
 * and the open title as an argument; no state is kept between calls.
 */
#include "vistral_widget_menubar/menubar.hpp"

#include <limits>
#include <utility>

#include "vistral_text/typesetter.hpp"
#include "vistral_widget_button/button.hpp"

namespace vistral_widget_menubar {
namespace {

using vistral_compositor::AnyMsg;
using vistral_compositor::Role;
using vistral_layout::flex::AlignItems;
using vistral_layout::flex::Dimension;
using vistral_layout::flex::JustifyContent;
using vistral_layout::flex::LengthPercentage;
using vistral_layout::flex::Position;
using vistral_raster::Color;

// A view whose messages are already boxed: each one is stored as the box it came in.
using Built = vistral_compositor::View<AnyMsg>;

// Shared by titles_row_node and dropdown_x, so the drop-down starts where the first title does.
constexpr float kRowPadding = 6.0F;

const Color& colour(const vistral_theme::Theme& theme, std::size_t k) { return theme.colors[k]; }

vistral_widget_button::ButtonPalette title_palette(const vistral_theme::Theme& theme, bool open) {
  // Background and hover colour are the same here, so an open title does not change under the
  // pointer.
  if (open) return {colour(theme, 15), colour(theme, 15), colour(theme, 1), 5.0};
  return {colour(theme, 5), colour(theme, 6), colour(theme, 9), 5.0};
}

vistral_layout::Style title_style() {
  vistral_layout::Style s;
  s.size.height = Dimension::length(24.0F);
  s.padding.left = LengthPercentage::length(10.0F);
  s.padding.right = LengthPercentage::length(10.0F);
  // Titles keep their full width in a narrow window; dropdown_x adds up unshrunk widths and would
  // drift otherwise.
  s.flex_shrink = 0.0F;
  s.align_items = AlignItems::Center;
  s.justify_content = JustifyContent::Center;
  return s;
}

// How many drop-down entries a menu has, inserted separators included, without building them.
std::size_t entry_count(const app_bus::Menu& menu) {
  std::size_t n = menu.items.size();
  // Starts at 1 because dropdown_items ignores the separator flag of the first item.
  for (std::size_t k = 1; k < menu.items.size(); ++k) n += menu.items[k].separator ? 1 : 0;
  return n;
}

}  // namespace

// Entries and commands stay parallel: each push to one is matched by a push to the other. Items A
// and B, with the flag on B, give the entries A, separator, B and the commands a, nullopt, b.
DropDown dropdown_items(const app_bus::Menu& menu) {
  DropDown out;
  out.entries.reserve(entry_count(menu));
  out.commands.reserve(entry_count(menu));
  for (std::size_t k = 0; k < menu.items.size(); ++k) {
    const app_bus::MenuItem& item = menu.items[k];
    if (item.separator && k > 0) {
      ContextMenuItem sep;
      sep.enabled = false;
      sep.separator = true;
      out.entries.push_back(std::move(sep));
      out.commands.emplace_back(std::nullopt);
    }
    ContextMenuItem e{item.label};
    e.shortcut = item.shortcut;
    e.icon = item.icon;
    e.enabled = item.enabled;
    out.entries.push_back(std::move(e));
    // An empty command string is still a value here, distinct from the nullopt of a separator.
    out.commands.emplace_back(item.command);
  }
  return out;
}

// Returns the next enabled entry that is not a separator, or −1 if the search finds none.
std::int32_t menubar_nav(const app_bus::AppMenu& model, std::size_t menu, std::int64_t current, std::int32_t direction) {
  if (menu >= model.menus.size()) return -1;
  const DropDown dd = dropdown_items(model.menus[menu]);
  const std::size_t count = dd.entries.size();
  if (count == 0 || count > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) return -1;
  const auto n = static_cast<std::int64_t>(count);
  // Positions are 32-bit: the current entry keeps its low 32 bits (a modular conversion, so an
  // all-bits-set "none" from an unsigned caller is −1 too). The steps are taken in 64 bits, so
  // no direction can overflow them.
  const auto cur = static_cast<std::int32_t>(current);
  // With no current entry, start just outside the list: with 7 entries, a step of −1 goes from 7
  // to 6, and a step of +1 from −1 to 0.
  std::int64_t p = cur != -1 ? cur : (direction < 0 ? n : -1);
  // With steps of ±1, n rounds reach every entry once, the current one last, so a list with
  // nothing selectable still ends.
  for (std::int64_t step = 0; step < n; ++step) {
    p += direction;
    // Overshoot lands on the opposite end, however far it goes: from 100 in a 7-entry list, +1
    // gives 101 and then 0. It also keeps p a valid index below.
    if (p < 0) {
      p = n - 1;
    } else if (p >= n) {
      p = 0;
    }
    const ContextMenuItem& e = dd.entries[static_cast<std::size_t>(p)];
    if (!e.separator && e.enabled) return static_cast<std::int32_t>(p);
  }
  return -1;
}

std::optional<std::string> menubar_command_at(const app_bus::AppMenu& model, std::size_t menu, std::size_t entry) {
  if (menu >= model.menus.size()) return std::nullopt;
  DropDown dd = dropdown_items(model.menus[menu]);
  if (entry >= dd.commands.size()) return std::nullopt;
  return std::move(dd.commands[entry]);
}

// The 20 is the left and right padding from title_style and the 2 is the gap in titles_row_node;
// change them together.
float approx_title_width(std::string_view title) { return vistral_text::text_width(title, 13.0F) + 20.0F + 2.0F; }

float dropdown_x(const app_bus::AppMenu& model, std::size_t open) {
  float x = kRowPadding;
  // Only titles before the open one count: for open = 2, x is 6 plus the first two widths.
  for (std::size_t k = 0; k < open && k < model.menus.size(); ++k) x += approx_title_width(model.menus[k].title);
  return x;
}

ContextMenuStyle dropdown_style(const vistral_theme::Theme& theme) {
  ContextMenuStyle s;
  s.hover_bg = colour(theme, 8);
  s.highlight_bg = colour(theme, 7);
  s.text = colour(theme, 9);
  s.highlight_text = colour(theme, 9);
  s.secondary_text = colour(theme, 10);
  s.disabled_text = colour(theme, 10);
  s.danger_text = colour(theme, 12);
  s.header_text = colour(theme, 10);
  s.icon = colour(theme, 10);
  s.accent = colour(theme, 15);
  s.border = colour(theme, 13);
  s.separator = colour(theme, 13);
  s.backdrop = {0.0F, 0.0F, 0.0F, 64.0F / 255.0F};
  s.panel = {colour(theme, 1), colour(theme, 15), 10.0, 0.0F, 0.03F};
  s.radius = 10.0;
  return s;
}

namespace detail {

ViewNode titles_row_node(const app_bus::AppMenu& model, const vistral_theme::Theme& theme,
                         std::optional<std::size_t> open, float bar_height, std::vector<TitleMsgs> msgs) {
  const vistral_layout::Style title = title_style();
  std::vector<Built> titles;
  titles.reserve(model.menus.size());
  // Stops at the shorter list, so a menu without messages gets no title.
  for (std::size_t i = 0; i < model.menus.size() && i < msgs.size(); ++i) {
    const bool is_open = open == i;
    Built t = vistral_widget_button::button_styled<AnyMsg>(model.menus[i].title, title,
                                                           vistral_text::TextAlign::Center,
                                                           title_palette(theme, is_open), std::move(msgs[i].click))
                  .role(Role::MenuItem)
                  .aria_expanded(is_open);
    // The setter's result is dropped, so this relies on it changing t in place before the push.
    if (msgs[i].enter) std::move(t).on_pointer_enter(std::move(*msgs[i].enter));
    titles.push_back(std::move(t));
  }

  vistral_layout::Style s;
  s.size = {Dimension::percent(1.0F), Dimension::length(bar_height)};
  s.padding.left = LengthPercentage::length(kRowPadding);
  s.padding.right = LengthPercentage::length(kRowPadding);
  s.gap.width = LengthPercentage::length(2.0F);
  s.align_items = AlignItems::Center;
  s.flex_shrink = 0.0F;
  return std::move(
      Built::make().style(s).background(colour(theme, 2)).role(Role::MenuBar).children(std::move(titles)).node);
}

ViewNode overlay_node(ViewNode context_menu, ViewNode titles, float bar_height) {
  // Above the backdrop, so the titles stay clickable and hovering them switches menus.
  vistral_layout::Style layer;
  // Out of the normal flow, the title layer takes no space from the context menu, which keeps the
  // whole root.
  layer.position = Position::Absolute;
  layer.inset.left = Dimension::length(0.0F);
  layer.inset.top = Dimension::length(0.0F);
  layer.size = {Dimension::percent(1.0F), Dimension::length(bar_height)};
  vistral_layout::Style root;
  root.size = {Dimension::percent(1.0F), Dimension::percent(1.0F)};
  return std::move(Built::make()
                       .style(root)
                       .children(Built(std::move(context_menu)), Built::make().style(layer).children(Built(std::move(titles))))
                       .node);
}

std::size_t highlight_index(std::int64_t highlight) {
  // Any negative value means no highlight; others pass unchecked, so 7 in a 7-entry list matches
  // no entry.
  return highlight < 0 ? vistral_widget_context_menu::kNoHighlight : static_cast<std::size_t>(highlight);
}

}  // namespace detail

}  // namespace vistral_widget_menubar
