#pragma once
// The main window's menus as data: the menu bar's five drop-downs, the description the menu-bar
// widget takes, the selection context menu's command ids and the mapping of a picked command to
// the message that does it. Every pick, from the bar or from the context menu, becomes
// Msg::MenuCommand; the update function hands its id to handle_menu_command, which posts the
// command's own message, so a menu command takes the same path as its toolbar button or key.
#include <array>
#include <cstddef>
#include <string_view>
#include <utility>

#include <app_bus/menu.hpp>
#include <vistral_widget_menubar/menubar.hpp>

#include "melvo_app_vistral/appmodel.hpp"
#include "melvo_app_vistral/melvo.hpp"
#include "melvo_app_vistral/msg.hpp"

namespace melvo_app_vistral {

// "Archivo", "Editar", "Reproducción", "Ver", "Ayuda"; rebuilt on every use (the localised labels
// follow the current language).
app_bus::AppMenu app_menu();

// The menu bar over `menu` (which must outlive the description, as must `state`): the open
// drop-down, the state's theme, MenuOpen and MenuCommand as its messages, the estimated window as
// its viewport and a title row 30 px high.
vistral_widget_menubar::MenuBarSpec<msg::Msg> menubar_spec(const app_bus::AppMenu& menu, const appmodel::Model& state);

// The selection context menu's rows, top to bottom; the empty id is the separator row.
inline constexpr std::array<std::string_view, 6> kSelectionMenuIds{"edit.copy",  "edit.cut", "edit.duplicate",
                                                                   "edit.paste", "",         "edit.delete"};

// What picking row `index` of the selection context menu sends: MenuCommand with that row's id,
// or with the empty id past the last row.
msg::Msg selection_menu_pick(std::size_t index);

// Posts the message of command `id` through `handle`; an unknown id (the empty one included) posts
// nothing.
void handle_menu_command(std::string_view id, const Handle& handle);

}  // namespace melvo_app_vistral

namespace melvo_app_vistral::update {

// The window size estimated from the last measured canvas: canvas width + 92 plus the widths of
// the docked side panels (the right one only while it shows a drawer), canvas height + 68 (the
// title row and the toolbar); 1200 × 640, the initial window, before the canvas was measured.
std::pair<float, float> ventana_estimada(const appmodel::Model& state);

}  // namespace melvo_app_vistral::update
