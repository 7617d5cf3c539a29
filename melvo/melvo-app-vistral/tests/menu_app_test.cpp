// The application menu as data, the menu bar's description, the selection menu's pick and the
// commands' messages posted through a lifted handle.
#include "melvo_app_vistral/menu_app.hpp"

#include <gtest/gtest.h>

#include <mutex>
#include <optional>
#include <string>
#include <vector>


namespace {

namespace app = melvo_app_vistral;
namespace cmd = melvo_editor_core::cmd;
using app::appmodel::Model;
using app::msg::Msg;

// The texts are the starting language's (es-PE).
class MenuApp : public ::testing::Test {
 protected:
  // The messages a command posts.
  std::vector<Msg> posted(std::string_view id) {
    // The lambda holds its own share of the box, so the vector lives as long as the handle does.
    // The box is read as soon as the command returns, so a message has to be posted within the
    // call to be counted.
    auto box = std::make_shared<std::vector<Msg>>();
    const app::Handle h = app::Handle::lifted([box](Msg m) { box->push_back(std::move(m)); });
    app::handle_menu_command(id, h);
    return *box;
  }
};

// (menu title, entry label, command id, shortcut or "", separator before)
struct Fila {
  std::string menu;
  std::string label;
  std::string id;
  std::string shortcut;
  // The default lets a row without a separator stop after its shortcut.
  bool sep = false;
};

TEST_F(MenuApp, FiveMenusWithTheirEntriesInOrder) {
  const std::vector<Fila> esperado = {
      {"Archivo", "Guardar", "file.save", "S"},
      {"Archivo", "Exportar MIDI…", "file.export_midi", "Ctrl+E"},
      {"Archivo", "Exportar WAV…", "file.export_wav", "Ctrl+R"},
      {"Archivo", "Salir", "file.quit", "Esc", true},
      {"Editar", "Deshacer", "edit.undo", "Ctrl+Z"},
      {"Editar", "Rehacer", "edit.redo", "Ctrl+Y"},
      {"Editar", "Copiar", "edit.copy", "Ctrl+C", true},
      {"Editar", "Cortar", "edit.cut", "Ctrl+X"},
      {"Editar", "Pegar", "edit.paste", "Ctrl+V"},
      {"Editar", "Duplicar", "edit.duplicate", "Ctrl+D"},
      {"Editar", "Borrar selección", "edit.delete", "Del", true},
      {"Editar", "Pista nueva", "edit.new_track", "N"},
      {"Editar", "Ciclar pista", "edit.cycle_track", "Tab"},
      {"Editar", "Borrar pista activa", "edit.delete_track", ""},
      {"Reproducción", "Tocar / Detener", "play.toggle", "Space"},
      {"Reproducción", "Tocar con count-in", "play.countin", "Ctrl+Space"},
      {"Reproducción", "Metrónomo", "play.metronome", "M", true},
      {"Reproducción", "Loop", "play.loop", "L"},
      {"Ver", "Ciclar snap", "view.snap", "Q"},
      {"Ver", "Snap a tonalidad", "view.snap_key", "Alt+K"},
      {"Ver", "Acordes y ritmos", "view.acordes", "", true},
      {"Ayuda", "Acerca de", "help.about", ""},
  };
  const app_bus::AppMenu menu = app::app_menu();
  std::vector<Fila> visto;
  std::vector<std::string> titulos;
  for (const auto& m : menu.menus) {
    titulos.push_back(m.title);
    for (const auto& e : m.items) {
      // An absent shortcut is folded into "" here so that rows compare as plain strings. That
      // hides the difference between no shortcut and an empty one, which is why the three entries
      // without a shortcut are checked again below.
      visto.push_back({m.title, e.label, e.command, e.shortcut.value_or(""), e.separator});
      EXPECT_TRUE(e.enabled) << e.command;
      EXPECT_FALSE(e.icon) << e.command;
      if (e.command == "edit.delete_track" || e.command == "view.acordes" || e.command == "help.about") {
        EXPECT_FALSE(e.shortcut) << e.command;
      }
    }
  }
  // Titles are compared apart from the rows because a menu with no entries would leave no trace in
  // `visto`.
  EXPECT_EQ(titulos, (std::vector<std::string>{"Archivo", "Editar", "Reproducción", "Ver", "Ayuda"}));
  // The sizes must match before the loop, which indexes `visto` by the length of `esperado`.
  ASSERT_EQ(visto.size(), esperado.size());
  for (std::size_t i = 0; i < esperado.size(); ++i) {
    SCOPED_TRACE(esperado[i].id);
    EXPECT_EQ(visto[i].menu, esperado[i].menu);
    EXPECT_EQ(visto[i].label, esperado[i].label);
    EXPECT_EQ(visto[i].id, esperado[i].id);
    EXPECT_EQ(visto[i].shortcut, esperado[i].shortcut);
    EXPECT_EQ(visto[i].sep, esperado[i].sep);
  }
}

TEST_F(MenuApp, EveryCommandPostsItsMessage) {
  // Messages are told apart by their position in the variant, not by their contents. For
  // "edit.copy" the posted message must be alternative 6, which has to be `Msg::Edit` for the
  // `get_if` below to succeed, and the command inside it must be alternative 22. Reordering either
  // variant changes these literal numbers, while the rows that go through `idx` follow by
  // themselves.
  struct Caso {
    std::string id;
    std::size_t msg;                         // the variant index of the message
    std::optional<std::size_t> editor = {};  // the editor command's number for Msg::Edit
  };
  const auto idx = [](Msg m) { return m.index(); };
  const std::vector<Caso> casos = {
      {"file.save", idx(Msg::Save{})},
      {"file.export_midi", idx(Msg::ExportMidi{})},
      {"file.export_wav", idx(Msg::ExportWav{})},
      {"file.quit", idx(Msg::Quit{})},
      {"edit.undo", idx(Msg::Undo{})},
      {"edit.redo", idx(Msg::Redo{})},
      {"edit.copy", 6, 22},
      {"edit.cut", 6, 23},
      {"edit.paste", idx(Msg::PasteAtPlayhead{})},
      {"edit.duplicate", 6, 25},
      {"edit.delete", 6, 15},
      {"edit.new_track", 6, 20},
      {"edit.cycle_track", 6, 19},
      {"edit.delete_track", 6, 21},
      {"play.toggle", idx(Msg::TogglePlay{})},
      {"play.countin", idx(Msg::PlayCountIn{})},
      {"play.metronome", idx(Msg::ToggleMetronome{})},
      {"play.loop", idx(Msg::ToggleLoop{})},
      {"view.snap", idx(Msg::CycleSnap{})},
      {"view.snap_key", 6, 42},
      {"view.acordes", idx(Msg::ToggleAcordes{})},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.id);
    const auto msgs = posted(c.id);
    // Exactly one message is required, and the test stops here otherwise, since `msgs[0]` is read
    // next.
    ASSERT_EQ(msgs.size(), 1u);
    EXPECT_EQ(msgs[0].index(), c.msg);
    if (c.editor) {
      const auto* e = std::get_if<Msg::Edit>(&msgs[0]);
      ASSERT_NE(e, nullptr);
      EXPECT_EQ(e->command.index(), *c.editor);
    }
  }
  // Every entry of the bar but "Acerca de" names a command that posts something.
  for (const auto& m : app::app_menu().menus)
    for (const auto& e : m.items) EXPECT_EQ(posted(e.command).size(), e.command == "help.about" ? 0u : 1u) << e.command;
  // Ids are compared whole.
  for (const char* id : {"help.about", "", "file.save ", "FILE.SAVE", "file", "edit.paste.x"}) {
    // The near misses cover a trailing space, another letter case, a bare prefix and an extra
    // suffix; none may be trimmed, folded or matched in part.
    EXPECT_TRUE(posted(id).empty()) << id;
  }
  // A detached handle drops the message.
  app::handle_menu_command("file.save", app::Handle::detached());
}

TEST_F(MenuApp, SelectionMenuPick) {
  // The index is the row as drawn, so the separator at 4 takes a place and "edit.delete" is 5.
  // Rows 6 and 7 lie past the end and give an empty id, just as the separator does.
  const std::vector<std::string> ids = {"edit.copy", "edit.cut", "edit.duplicate", "edit.paste", "", "edit.delete",
                                        "", ""};
  for (std::size_t i = 0; i < ids.size(); ++i) {
    // The message is kept in a variable because `get_if` returns a pointer into it.
    const Msg m = app::selection_menu_pick(i);
    const auto* c = std::get_if<Msg::MenuCommand>(&m);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->id, ids[i]) << i;
  }
  // The conversion gives the largest index there is, which must still count as past the end.
  const Msg lejos = app::selection_menu_pick(static_cast<std::size_t>(-1));
  EXPECT_EQ(std::get<Msg::MenuCommand>(lejos).id, "");
  // The separator row posts nothing; "edit.paste" posts the paste at the playhead.
  EXPECT_TRUE(posted(std::get<Msg::MenuCommand>(app::selection_menu_pick(4)).id).empty());
  // A pick takes two steps: the row becomes a `MenuCommand` carrying an id, and
  // `handle_menu_command` turns that id into the final message. Both sides must therefore spell
  // the id alike.
  const auto pegar = posted(std::get<Msg::MenuCommand>(app::selection_menu_pick(3)).id);
  ASSERT_EQ(pegar.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<Msg::PasteAtPlayhead>(pegar[0]));
}

TEST_F(MenuApp, MenuBarDescriptionAndEstimatedWindow) {
  Model m;
  m.theme = app::appmodel::tema_oscuro();
  m.left_panel.fixed = m.right_panel.fixed = true;
  m.left_panel.width = 244.0f;
  m.right_panel.width = 300.0f;
  m.right_panel.open.reset();
  const app_bus::AppMenu menu = app::app_menu();

  struct Caso {
    const char* que;
    std::optional<std::pair<float, float>> canvas;
    bool left_fixed, left_hide, right_fixed, right_hide, right_open;
    std::pair<float, float> ventana;
  };
  // With a canvas, the window is 92 wider and 68 taller than it: 800 by 500 gives 892 by 568. A
  // fixed left panel that does not auto-hide adds its 244, giving 1136, and a right one adds 300
  // more only while it is open, giving 1436. Without a canvas size the result is 1200 by 640,
  // whatever the panels add.
  const Caso casos[] = {
      {"sin lienzo", std::nullopt, true, false, true, false, true, {1200.0f, 640.0f}},
      {"paneles ocultos", std::pair{800.0f, 500.0f}, false, false, false, false, true, {892.0f, 568.0f}},
      {"izquierdo acoplado", std::pair{800.0f, 500.0f}, true, false, true, false, false, {1136.0f, 568.0f}},
      {"ambos acoplados", std::pair{800.0f, 500.0f}, true, false, true, false, true, {1436.0f, 568.0f}},
      {"autoesconden", std::pair{800.0f, 500.0f}, true, true, true, true, true, {892.0f, 568.0f}},
      {"derecho flota", std::pair{640.0f, 300.0f}, false, false, false, false, true, {732.0f, 368.0f}},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.que);
    m.canvas_size = c.canvas;
    m.left_panel.fixed = c.left_fixed;
    m.left_panel.auto_hide = c.left_hide;
    m.left_panel.open.reset();  // the left panel's own tooth is not looked at
    m.right_panel.fixed = c.right_fixed;
    m.right_panel.auto_hide = c.right_hide;
    // Only the presence of a value means open, so 0 is an open tooth and null is a closed panel.
    m.right_panel.open = c.right_open ? std::optional<std::uint64_t>(0) : std::nullopt;
    // Exact comparison of floats works here because the sizes are whole numbers small enough to be
    // held without rounding.
    EXPECT_EQ(app::update::ventana_estimada(m), c.ventana);
    const auto barra = app::menubar_spec(menu, m);
    EXPECT_EQ(barra.viewport, c.ventana);
  }
  m.menubar_open = 3;
  const auto barra = app::menubar_spec(menu, m);
  EXPECT_EQ(barra.open, std::optional<std::size_t>(3));
  // Equal addresses show that the description refers to the caller's menu and theme instead of
  // copying them. Both must outlive it, so a temporary menu must not be passed in.
  EXPECT_EQ(&barra.menu, &menu);
  EXPECT_EQ(&barra.theme, &m.theme);
  EXPECT_EQ(barra.bar_height, 30.0f);
  // The callbacks only build messages; `m.menubar_open` does not change through them. A null index
  // travels in the same message type as a menu number.
  EXPECT_EQ(std::get<Msg::MenuOpen>(barra.on_open(2)).menu, std::optional<std::size_t>(2));
  EXPECT_EQ(std::get<Msg::MenuOpen>(barra.on_open(std::nullopt)).menu, std::nullopt);
  EXPECT_EQ(std::get<Msg::MenuCommand>(barra.on_command("edit.paste")).id, "edit.paste");
  // The widget's drop-down picks through the description: "Pegar" is row 5 of "Editar" (with
  // its separator row before "Copiar").
  m.menubar_open = 1;
  const auto bar = app::menubar_spec(menu, m);
  // Separators become rows of their own here, so row numbers run ahead of entry numbers: Deshacer
  // 0, Rehacer 1, separator 2, Copiar 3, Cortar 4, Pegar 5, though Pegar is entry 4 of the menu. A
  // pick must use `dd.commands`, which follows the rows, and not index `items` directly.
  const auto dd = vistral_widget_menubar::dropdown_items(menu.menus[1]);
  EXPECT_EQ(std::get<Msg::MenuCommand>(vistral_widget_menubar::menubar_pick(bar, dd.commands, 5)).id, "edit.paste");
}

}  // namespace
