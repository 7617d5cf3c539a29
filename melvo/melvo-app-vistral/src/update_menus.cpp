// The update arms of menus, side panels, tracks and projects.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include <dolna_localize/localize.hpp>
#include <fmt/format.h>
#include <vistral_motion/motion.hpp>
#include <vistral_theme/motion.hpp>
#include <vistral_widget_rag_sidebar/persistencia.hpp>

#include "melvo_app_vistral/menu_app.hpp"
#include "melvo_app_vistral/overview.hpp"
#include "melvo_app_vistral/update.hpp"
#include "update_interno.hpp"

namespace melvo_app_vistral::update::detail {

namespace {

using appmodel::Model;
using msg::Msg;
using melvo_core::score::Score;
using melvo_core::score::Track;
using melvo_core::score::TrackView;
namespace persistencia = vistral_widget_rag_sidebar::persistencia;

// Shared by the tween and the frame requests, so redraws last as long as the opening itself.
constexpr std::chrono::milliseconds kAperturaMenu{80};

// Leaves the highlight alone: MenuOpen and MenuClose reset it themselves.
void cerrar_menus(Model& state) {
  state.menubar_open.reset();
  state.context_menu_at.reset();
}

// A message without a menu closes the bar and stops before the animation. Opening one also closes
// the context menu and drops the highlight, which was an index into the previous menu.
void brazo_menu_open(Model& state, const Msg::MenuOpen& m, const Handle& handle) {
  state.menubar_open = m.menu;
  state.menubar_highlight = appmodel::kSinResalte;
  state.context_menu_at.reset();
  if (!m.menu) return;
  state.menubar_anim = vistral_motion::Tween<float>{state.now(), kAperturaMenu, vistral_theme::motion::ease_out_cubic,
                                                    0.0f, 1.0f};
  // The drop-down is redrawn on every frame while it opens.
  vistral_motion::animate(handle, kAperturaMenu, [] { return Msg{Msg::MenuAnimFrame{}}; });
}

void brazo_menu_nav(Model& state, std::int32_t step) {
  if (!state.menubar_open) return;
  // The navigation takes a signed position, with -1 for no highlight, while the state keeps a
  // special index for that; the two are converted here and back again below.
  const std::int64_t actual =
      state.menubar_highlight == appmodel::kSinResalte ? -1 : static_cast<std::int64_t>(state.menubar_highlight);
  const std::int32_t siguiente = vistral_widget_menubar::menubar_nav(app_menu(), *state.menubar_open, actual, step);
  state.menubar_highlight = siguiente < 0 ? appmodel::kSinResalte : static_cast<std::size_t>(siguiente);
}

void brazo_menu_activate(Model& state, const Handle& handle) {
  if (!state.menubar_open) return;
  const auto id = vistral_widget_menubar::menubar_command_at(app_menu(), *state.menubar_open, state.menubar_highlight);
  // With no command at the highlight the menu stays open.
  if (!id) return;
  // The command was looked up first because closing clears menubar_open, which the lookup needs.
  cerrar_menus(state);
  handle_menu_command(*id, handle);
}

// The tooth of the active project stays open, whatever the panel's message did.
void diente_del_proyecto_activo(Model& state) {
  state.left_panel.open = state.active_proyecto;
  state.left_panel.last = state.active_proyecto;
}

void brazo_set_track_view(Model& state, const Msg::SetTrackView& m) {
  auto& tracks = state.editor.score.tracks;
  if (m.track >= tracks.size()) return;
  tracks[m.track].view = m.waveform ? TrackView::Onda : TrackView::Midi;
  if (m.waveform) {
    // Peaks are kept for a track shown as a waveform and dropped when it goes back to notes, so
    // the cache holds no picture for that track that later edits would make stale.
    state.onda_peaks[m.track] = overview::compute_onda_peaks(state.editor.score, m.track);
  } else {
    state.onda_peaks.erase(m.track);
  }
  // The auto-save of the outermost update call writes the change.
}

// The editor afresh around the active project's working score, saving to `ruta`.
void abrir_proyecto_activo(Model& state, std::optional<std::filesystem::path> ruta) {
  // The whole editor is replaced, so the save path has to be set after it, and a keyboard
  // recording begun in the old editor is dropped. active_proyecto must already name the project to
  // open.
  state.editor = melvo_editor_core::EditorState::with_score(state.proyectos[state.active_proyecto].score);
  state.editor.path = std::move(ruta);
  state.key_rec.reset();
}

// The project left is synced and written; a failed write shows its text instead of the arm's own.
bool dejar_proyecto(Model& state, const Handle& handle) {
  // The order matters: the sync brings the editor's score into the project before the file is
  // written, and the save path is noted while the old project is still the active one. Callers
  // change active_proyecto only after this returns.
  sync_active_proyecto(state);
  const bool escrito = escribir_proyecto(state, handle);
  dejar_proyecto_activo(state);
  return escrito;
}

void brazo_select_proyecto(Model& state, std::size_t index, const Handle& handle) {
  // Choosing the project already open does nothing, so the editor is not rebuilt for it. An index
  // past the end is ignored too.
  if (index == state.active_proyecto || index >= state.proyectos.size()) return;
  const bool escrito = dejar_proyecto(state, handle);
  state.active_proyecto = index;
  // The project opened from a file saves to that file again; every other project keeps its own.
  abrir_proyecto_activo(state, ruta_de_guardado(state, index));
  // The selection is a span of beats in the old project's score and means nothing in the new one.
  state.wave_selection.reset();
  // Only when the old project was written: otherwise the line keeps the text of that failure.
  if (escrito) state.status = fmt::format("proyecto «{}»", state.proyectos[index].nombre);
  diente_del_proyecto_activo(state);
  state.left_panel.search.clear();
  // The peaks are cached by track index: the old project's pictures must not stay.
  refresh_onda_peaks(state);
}

void brazo_new_proyecto(Model& state, const Handle& handle) {
  const bool escrito = dejar_proyecto(state, handle);
  Score score;
  score.tempo_bpm = 120.0f;
  Track pista;
  pista.name = "pista 1";
  (void)score.add_track(std::move(pista));
  // Named from the count before the new project is added: with two projects open, the third is
  // "proyecto 3".
  const std::string nombre = fmt::format("proyecto {}", state.proyectos.size() + 1);
  // The score is passed without moving it, since the editor takes it two steps later; the move
  // there is its last use.
  state.proyectos.push_back(melvo_proyecto::Proyecto::nuevo(nombre, score));
  state.active_proyecto = state.proyectos.size() - 1;
  state.editor = melvo_editor_core::EditorState::with_score(std::move(score));
  state.key_rec.reset();
  if (escrito) state.status = fmt::format("proyecto «{}» nuevo", nombre);
  diente_del_proyecto_activo(state);
  state.left_panel.search.clear();
  refresh_onda_peaks(state);
}

// Seals the editor's score as the active project's next version, its message "versión {n}" with
// `etiqueta` after it when given; the number of the version recorded, none when the score equals
// the head version.
std::optional<std::size_t> sellar(Model& state, std::optional<std::string> etiqueta = std::nullopt) {
  // The sync comes first so that push compares what the editor holds now, not what the project
  // held when last synced. The active index is used unchecked, so callers check it beforehand.
  sync_active_proyecto(state);
  auto& p = state.proyectos[state.active_proyecto];
  // Taken before the push, which changes the count: with 3 versions recorded the new one is number
  // 4. When push records nothing the number is dropped.
  const std::size_t n = p.num_versiones() + 1;
  const std::string mensaje = etiqueta ? fmt::format("versión {} · {}", n, *etiqueta) : fmt::format("versión {}", n);
  if (!p.push("melvo", mensaje, unix_now())) return std::nullopt;
  return n;
}

void brazo_seal_version(Model& state, const Handle& handle) {
  if (state.active_proyecto >= state.proyectos.size()) return;
  const auto n = sellar(state);
  if (!n) {
    state.status = dolna_localize::t("melvo-no-changes");
    return;
  }
  // A version whose file could not be written is not reported as sealed; the status line keeps the
  // failure's text.
  if (!escribir_proyecto(state, handle)) return;
  state.status = fmt::format("versión {} sellada", *n);
}

// Work that differs from the head version is sealed first, so restoring an older version never
// drops it; the editor keeps the project's save path, so the file follows the restored score.
void brazo_restore_version(Model& state, const melvo_proyecto::Hash& id, const Handle& handle) {
  if (state.active_proyecto >= state.proyectos.size()) return;
  {
    // The version asked for is looked up, and its score read, before anything is sealed: an
    // unknown id must not leave behind a sealed version for a restore that never happens. The
    // block also ends the reference before the project is changed.
    const auto& p = state.proyectos[state.active_proyecto];
    const auto c = p.commit(id);
    if (!c || !p.score_de(*c)) return;
  }
  // Holds no number when the work already equals the head version; the final status then names
  // only the restore.
  const auto sellada = sellar(state, dolna_localize::t("melvo-before-restore"));
  if (!state.proyectos[state.active_proyecto].checkout(id)) return;
  // The path is passed by value, so it is copied before the editor that owns it is replaced.
  abrir_proyecto_activo(state, state.editor.path);
  refresh_onda_peaks(state);
  if (!escribir_proyecto(state, handle)) return;
  const std::string restaurada = dolna_localize::t("melvo-version-restored");
  state.status = sellada ? fmt::format("versión {} sellada · {}", *sellada, restaurada) : restaurada;
}

}  // namespace

bool brazos_menus(Model& state, Msg& message, const Handle& handle) {
  // Starts true and only the last branch clears it, so a new arm needs no line of its own to claim
  // its message.
  bool mio = true;
  std::visit(
      [&](auto& m) {
        using T = std::decay_t<decltype(m)>;
        if constexpr (std::is_same_v<T, Msg::MenuOpen>) {
          brazo_menu_open(state, m, handle);
        } else if constexpr (std::is_same_v<T, Msg::MenuCommand>) {
          // Any open menu closes before the command is handed on; the highlight stays until the
          // next open or close.
          cerrar_menus(state);
          handle_menu_command(m.id, handle);
        } else if constexpr (std::is_same_v<T, Msg::MenuNav>) {
          brazo_menu_nav(state, m.step);
        } else if constexpr (std::is_same_v<T, Msg::MenuActivate>) {
          brazo_menu_activate(state, handle);
        } else if constexpr (std::is_same_v<T, Msg::MenuAnimFrame>) {
          // Only redraws.
        } else if constexpr (std::is_same_v<T, Msg::MenuClose>) {
          cerrar_menus(state);
          state.menubar_highlight = appmodel::kSinResalte;
        } else if constexpr (std::is_same_v<T, Msg::LeftPanel>) {
          persistencia::update_persistente(state.left_panel, m.message, "melvo", "izq");
          // Runs after the panel has handled its message, because that may have closed the tooth
          // or opened another.
          diente_del_proyecto_activo(state);
        } else if constexpr (std::is_same_v<T, Msg::RightPanel>) {
          persistencia::update_persistente(state.right_panel, m.message, "melvo", "der");
        } else if constexpr (std::is_same_v<T, Msg::OpenTrack>) {
          // The selected note and the wave selection belong to the track being left, so both are
          // cleared along with the change. An index past the end changes nothing, not even the
          // centre view.
          if (m.track < state.editor.score.tracks.size()) {
            state.editor.active_track = m.track;
            state.editor.selected.reset();
            state.wave_selection.reset();
            state.centre_mode = appmodel::kCentreEditor;
          }
        } else if constexpr (std::is_same_v<T, Msg::ShowOverview>) {
          // The chords are saved while their view is still the current one; once centre_mode
          // changes, nothing here would tell that they were open.
          if (state.centre_mode == appmodel::kCentreAcordes) guardar_acordes(state);
          state.centre_mode = appmodel::kCentreOverview;
          state.wave_selection.reset();
          refresh_onda_peaks(state);
        } else if constexpr (std::is_same_v<T, Msg::SetTrackView>) {
          brazo_set_track_view(state, m);
        } else if constexpr (std::is_same_v<T, Msg::SelectProyecto>) {
          brazo_select_proyecto(state, m.index, handle);
        } else if constexpr (std::is_same_v<T, Msg::NewProyecto>) {
          brazo_new_proyecto(state, handle);
        } else if constexpr (std::is_same_v<T, Msg::SealVersion>) {
          brazo_seal_version(state, handle);
        } else if constexpr (std::is_same_v<T, Msg::RestoreVersion>) {
          brazo_restore_version(state, m.id, handle);
        } else if constexpr (std::is_same_v<T, Msg::ToggleVersionsSection>) {
          state.versions_open = !state.versions_open;
        } else if constexpr (std::is_same_v<T, Msg::ToggleTracksSection>) {
          state.tracks_open = !state.tracks_open;
        } else if constexpr (std::is_same_v<T, Msg::DismissToast>) {
          // Matched by id and not by position, so dismissing a toast that has already gone removes
          // nothing else.
          std::erase_if(state.toasts, [id = m.id](const auto& t) { return t.id == id; });
        } else {
          mio = false;
        }
      },
      message.as_variant());
  return mio;
}

}  // namespace melvo_app_vistral::update::detail
