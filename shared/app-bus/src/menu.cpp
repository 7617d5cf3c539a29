/*
 * Builds menus as plain values through chained calls, each of which consumes the object it is
 * called on and returns it with one more part. AppMenu::standard uses the chain to make the common
 * Archivo, Editar and Ayuda menus.
 */
#include "app_bus/menu.hpp"

namespace app_bus {

MenuItem MenuItem::make(std::string_view label, std::string_view command) {
  return MenuItem{.label = std::string(label), .command = std::string(command)};
}

// Callable only on a temporary or a moved object. Returning by value, not by reference, keeps the
// result valid after the temporary at the start of the chain is gone.
MenuItem MenuItem::with_shortcut(std::string_view text) && {
  shortcut = std::string(text);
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

AppMenu AppMenu::standard() {
  // Takes a finished item and returns it with the flag set. The separator is a property of the
  // item, so it adds no extra row to the menu.
  auto separated = [](MenuItem item) {
    item.separator = true;
    return item;
  };
  return AppMenu{}
      .menu(Menu{"Archivo"}
                .item(MenuItem::make("Nuevo", "file.new").with_shortcut("Ctrl+N"))
                .item(MenuItem::make("Abrir\u2026", "file.open").with_shortcut("Ctrl+O"))
                .item(MenuItem::make("Guardar", "file.save").with_shortcut("Ctrl+S"))
                .item(separated(MenuItem::make("Cerrar", "file.close").with_shortcut("Ctrl+W"))))
      .menu(Menu{"Editar"}
                .item(MenuItem::make("Deshacer", "edit.undo").with_shortcut("Ctrl+Z"))
                .item(MenuItem::make("Rehacer", "edit.redo").with_shortcut("Ctrl+Y"))
                .item(separated(MenuItem::make("Cortar", "edit.cut").with_shortcut("Ctrl+X")))
                .item(MenuItem::make("Copiar", "edit.copy").with_shortcut("Ctrl+C"))
                .item(MenuItem::make("Pegar", "edit.paste").with_shortcut("Ctrl+V")))
      .menu(Menu{"Ayuda"}
                .item(MenuItem::make("Atajos", "help.shortcuts").with_shortcut("F1"))
                .item(MenuItem::make("Acerca de", "help.about")));
}

}  // namespace app_bus
