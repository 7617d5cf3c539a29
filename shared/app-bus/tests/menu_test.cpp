/*
 * Checks the menu bar as plain data, both built in code and read from TOML. A bar holds menus and
 * a menu holds items, and the builder calls chain so that a whole bar is one expression. The
 * reading checks compare against values made with those builders, so a broken builder shows up
 * there too. Reading can start at any of the three levels, and an error names the record in which
 * it arose.
 */
#include "app_bus/menu.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace {

using app_bus::AppMenu;
using app_bus::Menu;
using app_bus::MenuItem;

TEST(AppBusMenu, Builders) {
  const auto save = MenuItem::make("Guardar", "file.save");
  // An item is enabled and has no separator, shortcut or icon unless told otherwise.
  EXPECT_EQ(save, (MenuItem{"Guardar", "file.save", std::nullopt, std::nullopt, true, false}));
  // A second shortcut replaces the first instead of adding to it.
  EXPECT_EQ(MenuItem::make("x", "y").with_shortcut("Ctrl+A").with_shortcut("Ctrl+S").shortcut, "Ctrl+S");
  // Nothing is filtered: the same item may appear twice, and empty texts are accepted.
  const auto twice = Menu{"Archivo"}.item(save).item(save).item(MenuItem::make("", ""));
  ASSERT_EQ(twice.items.size(), 3u);
  EXPECT_EQ(twice.items[1], save);
  EXPECT_EQ(twice.items[2].label, "");
  EXPECT_EQ(twice.items[2].command, "");
  // A label given as a view of someone else's string is copied.
  std::string owned = "Abrir";
  const auto from_view = MenuItem::make(std::string_view(owned), std::string_view(owned).substr(0, 2));
  // The new text has the same length, so it is written over the old characters. An item that had
  // kept only a view would now read x's.
  owned = "xxxxx";
  EXPECT_EQ(from_view.label, "Abrir");
  EXPECT_EQ(from_view.command, "Ab");
  // Menus stay in the order they were added, B before A.
  const auto bar = AppMenu{}.menu(Menu{"B"}).menu(Menu{"A"});
  ASSERT_EQ(bar.menus.size(), 2u);
  EXPECT_EQ(bar.menus[0].title, "B");
}

TEST(AppBusMenu, StandardBar) {
  struct Row {
    std::size_t menu;
    const char* label;
    const char* command;
    std::optional<std::string> shortcut;
    bool separator;
  };
  // The first column is the index of the menu. Rows of one menu must follow the order of its
  // items, because the position is counted and not written down.
  const Row rows[] = {
      {0, "Nuevo", "file.new", "Ctrl+N", false},
      {0, "Abrir\xE2\x80\xA6", "file.open", "Ctrl+O", false},  // U+2026, not three dots
      {0, "Guardar", "file.save", "Ctrl+S", false},
      {0, "Cerrar", "file.close", "Ctrl+W", true},
      {1, "Deshacer", "edit.undo", "Ctrl+Z", false},
      {1, "Rehacer", "edit.redo", "Ctrl+Y", false},
      {1, "Cortar", "edit.cut", "Ctrl+X", true},
      {1, "Copiar", "edit.copy", "Ctrl+C", false},
      {1, "Pegar", "edit.paste", "Ctrl+V", false},
      {2, "Atajos", "help.shortcuts", "F1", false},
      {2, "Acerca de", "help.about", std::nullopt, false},
  };
  const AppMenu bar = AppMenu::standard();
  ASSERT_EQ(bar.menus.size(), 3u);
  EXPECT_EQ(bar.menus[0].title, "Archivo");
  EXPECT_EQ(bar.menus[1].title, "Editar");
  EXPECT_EQ(bar.menus[2].title, "Ayuda");
  // The loop below looks only at the items listed in the table, so the sizes are what catches an
  // additional one: 4, 5 and 2 make the 11 rows.
  EXPECT_EQ(bar.menus[0].items.size(), 4u);
  EXPECT_EQ(bar.menus[1].items.size(), 5u);
  EXPECT_EQ(bar.menus[2].items.size(), 2u);
  std::size_t next[3] = {0, 0, 0};
  for (const Row& r : rows) {
    // Each menu has its own counter. "Cortar" is the third row of menu 1, so it is compared with
    // item 2 of that menu.
    const std::size_t k = next[r.menu]++;
    ASSERT_LT(k, bar.menus[r.menu].items.size()) << r.label;
    const MenuItem want{r.label, r.command, r.shortcut, std::nullopt, true, r.separator};
    EXPECT_EQ(bar.menus[r.menu].items[k], want) << r.label;
  }
  EXPECT_FALSE(bar.menus[0].items[1].label.ends_with("..."));
}

// The first item has no icon and the second no shortcut, so both kinds of missing optional field
// are covered, along with a menu without items.
constexpr const char* kBar = R"(
[[menus]]
title = "Archivo"

[[menus.items]]
label = "Guardar"
command = "file.save"
shortcut = "Ctrl+S"
enabled = true
separator = false

[[menus.items]]
label = "Cerrar"
command = "file.close"
icon = "✕"
enabled = false
separator = true

[[menus]]
title = "Ayuda"
items = []
)";

TEST(AppBusMenu, ReadsFieldByField) {
  auto save = MenuItem::make("Guardar", "file.save").with_shortcut("Ctrl+S");
  auto close = MenuItem::make("Cerrar", "file.close");
  // Set directly on the fields, with values that differ from the defaults, so a reader that
  // ignored these keys would fail.
  close.icon = "✕";
  close.enabled = false;
  close.separator = true;
  const auto want = AppMenu{}.menu(Menu{"Archivo"}.item(save).item(close)).menu(Menu{"Ayuda"});
  const auto got = AppMenu::from_toml(kBar);
  ASSERT_TRUE(got) << got.error().message;
  EXPECT_EQ(*got, want);

  const auto one = Menu::from_toml("title = \"Ayuda\"\nitems = []\n");
  ASSERT_TRUE(one) << one.error().message;
  EXPECT_EQ(*one, Menu{"Ayuda"});
  // The two optional keys are left out and must come back as absent, not as empty texts.
  const auto item = MenuItem::from_toml("label = \"a\"\ncommand = \"b\"\nenabled = true\nseparator = false\n");
  ASSERT_TRUE(item) << item.error().message;
  EXPECT_EQ(*item, MenuItem::make("a", "b"));
}

// A failure deep inside the bar is reported for the innermost record, with the field, what was
// found and what was expected.
TEST(AppBusMenu, ErrorsNameTheRecord) {
  struct Case {
    std::string text;
    std::string message_start;
  };
  // The first case adds a bad item to a bar that is otherwise valid, so the good menus before it
  // do not save the result: one wrong field fails the whole read.
  const Case cases[] = {
      {std::string(kBar) + "[[menus]]\ntitle = \"B\"\n[[menus.items]]\nlabel = 3\ncommand = \"x\"\nenabled = true\n"
                           "separator = false\n",
       "struct MenuItem: invalid type for field `label`: an integer, expected a string"},
      {"[[menus]]\ntitle = \"A\"\nitems = [\"x\"]\n", "struct MenuItem: invalid type: a string, expected a table"},
      {"[[menus]]\ntitle = \"A\"\n[[menus.items]]\nlabel = \"a\"\ncommand = \"b\"\nenabled = true\n",
       "struct MenuItem: missing field `separator`"},
      {"[[menus]]\nitems = []\n", "struct Menu: missing field `title`"},
      {"[[menus]]\ntitle = [\"A\"]\nitems = []\n", "struct Menu: invalid type for field `title`"},
      {"menus = 1\n", "struct AppMenu: invalid type for field `menus`: an integer, expected an array of tables"},
      {"", "struct AppMenu: missing field `menus`"},
  };
  for (const auto& c : cases) {
    const auto r = AppMenu::from_toml(c.text);
    ASSERT_FALSE(r) << c.text;
    // Only the start is compared, since a message may go on with the place in the text.
    EXPECT_TRUE(r.error().message.starts_with(c.message_start)) << r.error().message;
  }
  const auto item = MenuItem::from_toml("label = \"a\"\ncommand = \"b\"\nenabled = \"yes\"\nseparator = false\n");
  ASSERT_FALSE(item);
  // The full message, with its position: enabled stands on the third line of the text given.
  EXPECT_EQ(item.error().message, "struct MenuItem: invalid type for field `enabled`: a string, expected a boolean (line 3)");
}

}  // namespace
