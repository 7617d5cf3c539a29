#pragma once
// An application's menu bar drawn from the menu model: a row of titles at the top of the window
// and, while one menu is open, its drop-down under the title, drawn with the context menu. Plus
// the two operations that drive an open menu from the keyboard: moving the highlight over the
// selectable entries and reading the command of the highlighted one. Which menu is open and
// which entry is highlighted belong to the caller; every view is rebuilt from them.
//
//   MenuBarSpec<Msg> desc{state.open, menu, theme,
//                         [](std::optional<std::size_t> i) { return Msg::MenuOpen{i}; },
//                         [](std::string_view id) { return Msg::MenuCommand{std::string(id)}; },
//                         {window_w, window_h}, 30.0F};
//   main_view: titles_row(desc, false);   overlay: menubar_overlay_core(desc, highlight, progress)
//
// Colours are the theme's by number: the title row 2; a closed title 5 (hover 6) with text 9; the
// open title 15 with text 1; the drop-down as `dropdown_style` says.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app_bus/menu.hpp"
#include "vistral_compositor/view.hpp"
#include "vistral_theme/theme.hpp"
#include "vistral_widget_context_menu/context_menu.hpp"

namespace vistral_widget_menubar {

using vistral_widget_context_menu::ContextMenuItem;
using vistral_widget_context_menu::ContextMenuStyle;

template <class Msg>
struct MenuBarSpec {
  std::optional<std::size_t> open;  // the menu whose drop-down shows; none when all are closed
  const app_bus::AppMenu& menu;
  const vistral_theme::Theme& theme;
  // The message that opens menu i (given i) or closes every menu (given none).
  std::function<Msg(std::optional<std::size_t>)> on_open;
  // The message that runs a picked entry's command.
  std::function<Msg(std::string_view)> on_command;
  std::pair<float, float> viewport;  // the window size; the drop-down stays inside it
  float bar_height = 30.0F;          // the title row's height
};

// One menu's drop-down: its entries, with a separator entry before every flagged item but the
// first, and in parallel each entry's command (none for an inserted separator).
struct DropDown {
  std::vector<ContextMenuItem> entries;
  std::vector<std::optional<std::string>> commands;
};
DropDown dropdown_items(const app_bus::Menu& menu);

// The next selectable entry (neither a separator nor disabled) of menu `menu`'s drop-down from
// `current` in `direction` (−1 up, +1 down), wrapping around; from −1 the first step lands on the
// first (down) or the last (up) entry. −1 when there is none or the menu index is outside the
// model. The current entry is taken to 32 bits first, as the positions are.
std::int32_t menubar_nav(const app_bus::AppMenu& model, std::size_t menu, std::int64_t current, std::int32_t direction);

// The command of entry `entry` of menu `menu`'s drop-down; none for a separator entry or an index
// outside the drop-down or the model (so an all-bits-set "no highlight" gives none).
std::optional<std::string> menubar_command_at(const app_bus::AppMenu& model, std::size_t menu, std::size_t entry);

// The width the row gives a title: its text measured at 13 px, plus 20 of padding and 2 of gap.
float approx_title_width(std::string_view title);

// The drop-down's left edge for menu `open`: the row's 6-px padding plus the widths of the titles
// before it, added in order.
float dropdown_x(const app_bus::AppMenu& model, std::size_t open);

// The drop-down's look from the theme: rows hover 8, highlight 7; text 9, highlighted 9,
// shortcut 10, disabled 10, danger 12, header 10, icon 10, accent 15; frame and separators 13;
// the panel's gradient from 1 with accent 15 (radius 10, no accent line, shade 0.03); backdrop
// black at 64/255; corner radius 10.
ContextMenuStyle dropdown_style(const vistral_theme::Theme& theme);

namespace detail {
using vistral_compositor::AnyMsg;
using vistral_compositor::ViewNode;

struct TitleMsgs {
  AnyMsg click;
  std::optional<AnyMsg> enter;
};
ViewNode titles_row_node(const app_bus::AppMenu& model, const vistral_theme::Theme& theme,
                         std::optional<std::size_t> open, float bar_height, std::vector<TitleMsgs> msgs);
ViewNode overlay_node(ViewNode context_menu, ViewNode titles, float bar_height);

// A signed highlight as the context menu takes it: negative values highlight nothing.
std::size_t highlight_index(std::int64_t highlight);
}  // namespace detail

// The row of titles. A click on the open title sends on_open(none), on any other title
// on_open(i). With hover switching, the pointer entering a title that is not open sends
// on_open(i) (the overlay's copy of the row switches menus that way; the main window's does not).
template <class Msg>
vistral_compositor::View<Msg> titles_row(const MenuBarSpec<Msg>& desc, bool hover_switching) {
  const std::size_t n = desc.menu.menus.size();
  std::vector<detail::TitleMsgs> msgs;
  msgs.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    const bool is_open = desc.open == i;
    detail::TitleMsgs& m =
        msgs.emplace_back(detail::TitleMsgs{detail::AnyMsg(Msg(desc.on_open(is_open ? std::nullopt : std::optional(i)))),
                                            std::nullopt});
    if (hover_switching && !is_open) m.enter.emplace(Msg(desc.on_open(i)));
  }
  return vistral_compositor::View<Msg>(
      detail::titles_row_node(desc.menu, desc.theme, desc.open, desc.bar_height, std::move(msgs)));
}

// What picking drop-down entry `entry` sends: on_command of its command, or on_open(none) (close
// the menu) for a separator entry or an index past the commands.
template <class Msg>
Msg menubar_pick(const MenuBarSpec<Msg>& desc, const std::vector<std::optional<std::string>>& commands,
                 std::size_t entry) {
  if (entry < commands.size() && commands[entry]) return desc.on_command(*commands[entry]);
  return desc.on_open(std::nullopt);
}

// The open drop-down under its title, with a copy of the title row (hover switching on) above
// its backdrop; none when no menu is open or the open index is outside the model. `highlight`:
// the highlighted entry (−1 or any index outside the drop-down: none); `progress`: the opening
// animation's value, 0 just opened to 1 fully open.
template <class Msg>
std::optional<vistral_compositor::View<Msg>> menubar_overlay_core(const MenuBarSpec<Msg>& desc, std::int64_t highlight,
                                                                  float progress) {
  if (!desc.open || *desc.open >= desc.menu.menus.size()) return std::nullopt;
  const std::size_t i = *desc.open;
  DropDown dd = dropdown_items(desc.menu.menus[i]);
  const std::vector<std::optional<std::string>>& commands = dd.commands;
  // Called only while the menu is built, so it may borrow the bar's description and the commands.
  std::function<Msg(std::size_t)> pick = [&desc, &commands](std::size_t e) { return menubar_pick(desc, commands, e); };
  vistral_widget_context_menu::ContextMenuSpec<Msg> menu{std::move(dd.entries),
                                                         desc.menu.menus[i].title,
                                                         desc.on_open(std::nullopt),
                                                         std::move(pick),
                                                         {dropdown_x(desc.menu, i), desc.bar_height},
                                                         desc.viewport,
                                                         detail::highlight_index(highlight),
                                                         dropdown_style(desc.theme)};
  vistral_widget_context_menu::ContextMenuExtras<Msg> extras;
  extras.progress = progress;
  vistral_compositor::View<Msg> dropdown =
      vistral_widget_context_menu::context_menu_view_ex<Msg>(std::move(menu), std::move(extras));
  return vistral_compositor::View<Msg>(
      detail::overlay_node(std::move(dropdown.node), std::move(titles_row<Msg>(desc, true).node), desc.bar_height));
}

}  // namespace vistral_widget_menubar
