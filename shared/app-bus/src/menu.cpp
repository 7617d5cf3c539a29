#include "app_bus/menu.hpp"

namespace app_bus {

MenuItem MenuItem::make(std::string label, std::string command) {
  return MenuItem{.label = std::move(label), .command = std::move(command)};
}

MenuItem MenuItem::with_shortcut(std::string text) && {
  shortcut = std::move(text);
  return std::move(*this);
}

Menu Menu::item(MenuItem entry) && {
  items.push_back(std::move(entry));
  return std::move(*this);
}

AppMenu AppMenu::menu(Menu m) && {
  menus.push_back(std::move(m));
  return std::move(*this);
}

}  // namespace app_bus
