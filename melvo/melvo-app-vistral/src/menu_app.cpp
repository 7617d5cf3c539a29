// The menu bar's model, its description for the widget and the menu commands.
#include "melvo_app_vistral/menu_app.hpp"

#include <optional>
#include <string>
#include <utility>

#include <dolna_localize/localize.hpp>

namespace melvo_app_vistral {

namespace {

using app_bus::Menu;
using app_bus::MenuItem;
using msg::Msg;
namespace cmd = melvo_editor_core::cmd;

// The shortcut is the text shown beside the item. The keys themselves are matched in on_key, so
// changing one means changing both places. An empty atajo leaves the item without a shortcut.
MenuItem entrada(std::string_view label, std::string_view id, std::string_view atajo, bool separador = false) {
  MenuItem item = MenuItem::make(label, id);
  if (!atajo.empty()) item = std::move(item).with_shortcut(atajo);
  item.separator = separador;
  return item;
}

}  // namespace

// Builds a new bar on each call, and menu_abierto calls it just to count the menus. The ids are
// the link to kTabla further down: renaming one here without its row there leaves the item without
// effect.
app_bus::AppMenu app_menu() {
  using dolna_localize::t;
  Menu archivo{"Archivo", {}};
  archivo.items = {entrada("Guardar", "file.save", "S"), entrada("Exportar MIDI…", "file.export_midi", "Ctrl+E"),
                   entrada("Exportar WAV…", "file.export_wav", "Ctrl+R"), entrada("Salir", "file.quit", "Esc", true)};
  Menu editar{"Editar", {}};
  editar.items = {entrada("Deshacer", "edit.undo", "Ctrl+Z"),
                  entrada("Rehacer", "edit.redo", "Ctrl+Y"),
                  entrada("Copiar", "edit.copy", "Ctrl+C", true),
                  entrada("Cortar", "edit.cut", "Ctrl+X"),
                  entrada("Pegar", "edit.paste", "Ctrl+V"),
                  entrada("Duplicar", "edit.duplicate", "Ctrl+D"),
                  entrada(t("melvo-delete-selection"), "edit.delete", "Del", true),
                  entrada(t("melvo-new-track-item"), "edit.new_track", "N"),
                  entrada("Ciclar pista", "edit.cycle_track", "Tab"),
                  entrada(t("melvo-delete-track"), "edit.delete_track", "")};
  Menu reproduccion{t("melvo-playback"), {}};
  reproduccion.items = {entrada("Tocar / Detener", "play.toggle", "Space"),
                        entrada(t("melvo-play-countin"), "play.countin", "Ctrl+Space"),
                        entrada(t("melvo-metronome"), "play.metronome", "M", true), entrada("Loop", "play.loop", "L")};
  Menu ver{"Ver", {}};
  ver.items = {entrada("Ciclar snap", "view.snap", "Q"), entrada("Snap a tonalidad", "view.snap_key", "Alt+K"),
               entrada(t("melvo-chords-rhythms"), "view.acordes", "", true)};
  Menu ayuda{"Ayuda", {entrada("Acerca de", "help.about", "")}};
  app_bus::AppMenu bar;
  bar.menus.reserve(5);
  // The order of these calls is the index that menubar_open and MenuOpen use: Archivo is 0 and
  // Ayuda is 4. The arrow keys walk the menus in this order.
  bar.menus.push_back(std::move(archivo));
  bar.menus.push_back(std::move(editar));
  bar.menus.push_back(std::move(reproduccion));
  bar.menus.push_back(std::move(ver));
  bar.menus.push_back(std::move(ayuda));
  return bar;
}

// Ties the widget to the application's messages: the first function passes on which menu is open,
// or none, and the second turns a chosen id into MenuCommand. The id is copied into a string, so
// the message does not depend on the widget's text staying alive.
vistral_widget_menubar::MenuBarSpec<Msg> menubar_spec(const app_bus::AppMenu& menu, const appmodel::Model& state) {
  return vistral_widget_menubar::MenuBarSpec<Msg>{
      state.menubar_open,
      menu,
      state.theme,
      [](std::optional<std::size_t> i) { return Msg{Msg::MenuOpen{i}}; },
      [](std::string_view id) { return Msg{Msg::MenuCommand{std::string(id)}}; },
      update::ventana_estimada(state),
      30.0f};
}

// The index is checked before the table is read, so a position past the end does not read outside
// kSelectionMenuIds. The pick then travels as a MenuCommand, the same way as one from the menu
// bar.
Msg selection_menu_pick(std::size_t index) {
  const std::string_view id = index < kSelectionMenuIds.size() ? kSelectionMenuIds[index] : std::string_view{};
  return Msg{Msg::MenuCommand{std::string(id)}};
}

namespace {

std::optional<Msg> mensaje_de_comando(std::string_view id) {
  struct Fila {
    std::string_view id;
    Msg (*hacer)();
  };
  // The functions capture nothing, so they convert to plain pointers and the table can be
  // constexpr. Only the matching row builds its message. Rows send the same messages as the keys
  // do, so both ways share one handling.
  static constexpr Fila kTabla[] = {
      {"file.save", [] { return Msg{Msg::Save{}}; }},
      {"file.export_midi", [] { return Msg{Msg::ExportMidi{}}; }},
      {"file.export_wav", [] { return Msg{Msg::ExportWav{}}; }},
      {"file.quit", [] { return Msg{Msg::Quit{}}; }},
      {"edit.undo", [] { return Msg{Msg::Undo{}}; }},
      {"edit.redo", [] { return Msg{Msg::Redo{}}; }},
      {"edit.copy", [] { return Msg{Msg::Edit{cmd::Copy{}}}; }},
      {"edit.cut", [] { return Msg{Msg::Edit{cmd::Cut{}}}; }},
      {"edit.paste", [] { return Msg{Msg::PasteAtPlayhead{}}; }},
      {"edit.duplicate", [] { return Msg{Msg::Edit{cmd::DuplicateSelected{}}}; }},
      {"edit.delete", [] { return Msg{Msg::Edit{cmd::DeleteSelected{}}}; }},
      {"edit.new_track", [] { return Msg{Msg::Edit{cmd::NewTrack{}}}; }},
      {"edit.cycle_track", [] { return Msg{Msg::Edit{cmd::CycleActiveTrack{}}}; }},
      {"edit.delete_track", [] { return Msg{Msg::Edit{cmd::DeleteActiveTrack{}}}; }},
      {"play.toggle", [] { return Msg{Msg::TogglePlay{}}; }},
      {"play.countin", [] { return Msg{Msg::PlayCountIn{}}; }},
      {"play.metronome", [] { return Msg{Msg::ToggleMetronome{}}; }},
      {"play.loop", [] { return Msg{Msg::ToggleLoop{}}; }},
      {"view.snap", [] { return Msg{Msg::CycleSnap{}}; }},
      {"view.snap_key", [] { return Msg{Msg::Edit{cmd::ToggleSnapToKey{}}}; }},
      {"view.acordes", [] { return Msg{Msg::ToggleAcordes{}}; }},
  };
  for (const Fila& f : kTabla)
    if (f.id == id) return f.hacer();
  return std::nullopt;
}

}  // namespace

// Does not act itself: it dispatches the matching message, which is then handled like any other.
// An id without a row is ignored.
void handle_menu_command(std::string_view id, const Handle& handle) {
  if (std::optional<Msg> m = mensaje_de_comando(id)) handle.dispatch(std::move(*m));
}

}  // namespace melvo_app_vistral

namespace melvo_app_vistral::update {

namespace {
// A panel that hides itself does not count as docked, even when it is fixed.
bool acoplado(const vistral_widget_rag_sidebar::state::RagSidebarState& panel) { return panel.fixed && !panel.auto_hide; }
}  // namespace

// Works back from the canvas to the window around it, with 1200 by 640 until a canvas size is
// known. The left panel counts whenever it is docked, the right one only while it is also open. A
// canvas of 800 by 500 with a docked left panel of 244 and the right one closed gives 800 + 92 +
// 244 = 1136 by 500 + 30 + 38 = 568.
std::pair<float, float> ventana_estimada(const appmodel::Model& state) {
  if (!state.canvas_size) return {1200.0f, 640.0f};
  const auto [w, h] = *state.canvas_size;
  float ancho = w + 92.0f;
  if (acoplado(state.left_panel)) ancho += state.left_panel.width;
  if (acoplado(state.right_panel) && state.right_panel.open) ancho += state.right_panel.width;
  return {ancho, h + 30.0f + 38.0f};
}

}  // namespace melvo_app_vistral::update
