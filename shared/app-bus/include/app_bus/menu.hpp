#pragma once
// The menu model an application hands to a menu bar: drop-down menus of entries, each entry
// naming a command by a text identifier. Display data only: a shortcut text binds no key.
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app_bus/record_error.hpp"

namespace app_bus {

struct MenuItem {
  std::string label;
  std::string command;                  // reported when the entry is picked, e.g. "file.save"
  std::optional<std::string> shortcut;  // shown at the right of the entry, e.g. "Ctrl+S"
  std::optional<std::string> icon;      // a glyph or short text in the leading slot
  bool enabled = true;                  // a disabled entry is dimmed and cannot be picked
  bool separator = false;               // a line before this entry (none before a menu's first)

  // Enabled, no shortcut, no icon, no separator; both texts are copied (an owned string and a
  // view of one behave the same).
  static MenuItem make(std::string_view label, std::string_view command);
  // Replaces the shortcut with a copy of the text.
  MenuItem with_shortcut(std::string_view text) &&;

  // Reads the record from a TOML document holding its fields; errors name "struct MenuItem".
  static std::expected<MenuItem, RecordError> from_toml(std::string_view text);

  bool operator==(const MenuItem&) const = default;
};

struct Menu {
  std::string title;
  std::vector<MenuItem> items;

  // Appends an entry.
  Menu item(MenuItem entry) &&;

  // Errors name "struct Menu", or the entry's record for a fault inside an entry.
  static std::expected<Menu, RecordError> from_toml(std::string_view text);

  bool operator==(const Menu&) const = default;
};

struct AppMenu {
  std::vector<Menu> menus;  // in the order of their titles on the bar

  // Appends a drop-down menu.
  AppMenu menu(Menu m) &&;

  // A ready-made bar for applications without a menu of their own: "Archivo" (new, open, save,
  // close), "Editar" (undo, redo, cut, copy, paste) and "Ayuda" (shortcuts, about), with the
  // usual shortcut texts.
  static AppMenu standard();

  // Errors name "struct AppMenu", or the record inside it that is at fault.
  static std::expected<AppMenu, RecordError> from_toml(std::string_view text);

  bool operator==(const AppMenu&) const = default;
};

}  // namespace app_bus
