#include "melvo_app_vistral/root_view.hpp"

#include <algorithm>
#include <cctype>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <melvo_app/geometry.hpp>
#include <melvo_editor_core/describe.hpp>
#include <melvo_editor_core/editor.hpp>
#include <vistral_raster/scene.hpp>
#include <vistral_widget_menubar/menubar.hpp>

#include "melvo_app_vistral/acordes_view.hpp"
#include "melvo_app_vistral/audio.hpp"
#include "melvo_app_vistral/chrome_panels.hpp"
#include "melvo_app_vistral/chrome_toolbar.hpp"
#include "melvo_app_vistral/float_overlay.hpp"
#include "melvo_app_vistral/melvo.hpp"
#include "melvo_app_vistral/menu_app.hpp"
#include "melvo_app_vistral/overview_view.hpp"
#include "melvo_app_vistral/record.hpp"
#include "melvo_app_vistral/update.hpp"
#include "melvo_app_vistral/waveedit.hpp"
#include "overview_view_estilo.hpp"
#include "score_sin_pistas.hpp"

namespace melvo_app_vistral::raiz {

namespace {

namespace ms = melvo_core::score;
namespace rs = vistral_widget_rag_sidebar::state;
using msg::Msg;
using namespace estilo;

enum class Centro : std::uint8_t { Acordes, Overview, Grabacion, Onda, PianoRoll };

Centro centro(const appmodel::Model& state) {
  if (state.centre_mode == appmodel::kCentreAcordes) return Centro::Acordes;
  if (state.centre_mode == appmodel::kCentreOverview) return Centro::Overview;
  if (state.key_rec) return Centro::Grabacion;
  const auto& tracks = state.editor.score.tracks;
  const std::size_t activa = state.editor.active_track;
  if (activa < tracks.size() && tracks[activa].view == ms::TrackView::Onda) return Centro::Onda;
  return Centro::PianoRoll;
}

View lienzo(const appmodel::Model& state) {
  auto roll = std::make_shared<const paint::PianoRoll>(piano_roll(state));
  // The status line is painted inside the roll: assistive tools read it as the roll's description.
  return View::make()
      .style(canvas(px(0.0F), pct(1.0F)))
      .aria_description(state.status)
      .on_click_at([](float x, float y, float w, float h) -> std::optional<Msg> {
        return Msg{Msg::CanvasPress{x, y, w, h}};
      })
      .on_right_click_at([](float x, float y, float w, float h) -> std::optional<Msg> {
        return Msg{Msg::CanvasRightClick{x, y, w, h}};
      })
      .draggable_at([](std::uint8_t phase, float dx, float dy, float x0, float y0) -> std::optional<Msg> {
        return Msg{Msg::CanvasDrag{dx, dy, x0, y0, phase == 1}};
      })
      .paint_with([roll](vistral_raster::Scene& scene, vistral_text::Typesetter& ts, vistral_layout::Rect r) {
        paint::paint_piano_roll(scene, ts, r, *roll);
      });
}

// Whether an undocked panel shows something the scrim should take away: an open drawer, or a
// self-hiding panel the pointer revealed.
bool flota_visible(const rs::RagSidebarState& panel) { return panel.open.has_value() || (panel.auto_hide && panel.hovered); }

View velo(Msg ocultar) {
  vistral_layout::Style s;
  s.position = vistral_layout::flex::Position::Absolute;
  s.inset.top = vistral_layout::flex::Dimension::zero();
  s.inset.bottom = vistral_layout::flex::Dimension::zero();
  s.inset.left = vistral_layout::flex::Dimension::zero();
  s.inset.right = vistral_layout::flex::Dimension::zero();
  return View::make().style(s).on_click(std::move(ocultar));
}

View area_piano_roll(const appmodel::Model& state) {
  const vistral_theme::Theme& theme = state.theme;
  const bool izq = acoplado(state.left_panel);
  const bool der = acoplado(state.right_panel);
  std::vector<View> fila;
  if (izq) fila.push_back(proyecto::left_sidebar(state, theme));
  fila.push_back(lienzo(state));
  if (der) fila.push_back(chrome::right_sidebar(state, theme));
  View row = View::make().style(grows(sized(pct(1.0F), pct(1.0F)))).children(std::move(fila));

  // Floating panels over the row, left first; a scrim under a shown one takes the click that
  // sends it away.
  std::vector<View> capas;
  if (!izq) {
    if (flota_visible(state.left_panel)) capas.push_back(velo(Msg{Msg::LeftPanel{rs::msg::SetHover{false}}}));
    capas.push_back(float_overlay(proyecto::left_sidebar(state, theme), 1));
  }
  if (!der) {
    if (flota_visible(state.right_panel)) capas.push_back(velo(Msg{Msg::RightPanel{rs::msg::SetHover{false}}}));
    capas.push_back(float_overlay(chrome::right_sidebar(state, theme), 0));
  }
  if (capas.empty()) return row;
  std::vector<View> todo;
  todo.reserve(capas.size() + 1);
  todo.push_back(std::move(row));
  for (View& c : capas) todo.push_back(std::move(c));
  return View::make().style(column(grows(sized(pct(1.0F), pct(1.0F))))).children(std::move(todo));
}

// The part of the score the roll's painter reads, made for it on every build of the view. Each
// track keeps its place, since the active track and the selection are indices, but only a track
// that is drawn (the active one or a visible one) brings its notes, which it holds with the score
// (a reference count, however long the list; the next edit of that track gives the score a list
// of its own), and only the active one its name, mix and automation lanes (the summary and the
// lanes show them); audio, waves and patches, and whatever else of a track the canvas never
// shows, are not copied.
std::shared_ptr<const ms::Score> lo_que_pinta(const ms::Score& score, std::size_t activa) {
  auto parte = score_sin_pistas(score);
  parte->tracks.resize(score.tracks.size());
  for (std::size_t t = 0; t < score.tracks.size(); ++t) {
    const ms::Track& pista = score.tracks[t];
    ms::Track& copia = parte->tracks[t];
    copia.visible = pista.visible;
    if (t == activa || pista.visible) copia.notes = pista.notes;
    if (t != activa) continue;
    copia.name = pista.name;
    copia.mute = pista.mute;
    copia.solo = pista.solo;
    copia.volume = pista.volume;
    copia.pan = pista.pan;
    copia.volume_automation = pista.volume_automation;
    copia.pan_automation = pista.pan_automation;
  }
  return parte;
}

}  // namespace

std::uint64_t clave_centro(const appmodel::Model& state) {
  std::uint64_t base = kClavePianoRoll;
  if (state.key_rec) {
    base = kClaveGrabacion;
  } else {
    switch (centro(state)) {
      case Centro::Acordes: base = kClaveAcordes; break;
      case Centro::Overview: base = kClaveOverview; break;
      case Centro::Grabacion: base = kClaveGrabacion; break;
      case Centro::Onda: base = kClaveOnda; break;
      case Centro::PianoRoll: base = kClavePianoRoll; break;
    }
  }
  return base + state.active_proyecto;
}

bool acoplado(const rs::RagSidebarState& panel) { return panel.fixed && !panel.auto_hide; }

paint::PianoRoll piano_roll(const appmodel::Model& state) {
  const melvo_editor_core::EditorState& ed = state.editor;
  paint::PianoRoll roll;
  roll.score = lo_que_pinta(ed.score, ed.active_track);
  roll.score_label = state.score_label;
  roll.sf2_label = state.sf2_label;
  roll.status = state.status;
  roll.active_track = ed.active_track;
  roll.selected = ed.selected;
  // Seconds at the playing tempo of the beat the music is at (after any count-in).
  if (const auto beat = update::playhead_beat(state)) {
    roll.playhead_seconds = *beat * 60.0f / std::max(state.play_tempo, 1.0f);
  }
  roll.play_tempo = std::max(state.play_tempo, 1.0f);
  const auto loop = audio::loop_in_force(ed);
  if (loop) {
    roll.loop_enabled = true;
    roll.loop_start = loop->first;
    roll.loop_end = loop->second;
  } else if (auto rechazo = audio::loop_refusal_text(ed)) {
    roll.loop_refused = std::move(*rechazo);
  }
  roll.metronome = ed.metronome.has_value();
  roll.snap_name = std::string(melvo_editor_core::snap_label(ed.snap_index));
  roll.undo_steps = ed.undo_stack.size();
  roll.snap_to_key = ed.snap_to_key;
  roll.key_text = melvo_editor_core::describe::describe_key(ed.score.key);
  roll.key_scale = ed.score.key;
  const auto rango = melvo_app::geometry::pitch_range_with_offset(ed.score, state.pitch_scroll);
  roll.lo = rango.lo;
  roll.hi = rango.hi;
  float beats = std::max(ed.score.duration_beats(), 8.0f);
  if (loop) beats = std::max(beats, loop->second);
  roll.beats = beats;
  roll.playing = state.playing;
  return roll;
}

View cuerpo(const appmodel::Model& state) {
  const vistral_theme::Theme& theme = state.theme;
  View centro_view = [&] {
    switch (centro(state)) {
      case Centro::Acordes: return acordes::body(state.acordes, theme, state.playing);
      case Centro::Overview: return overview::body(state, theme);
      case Centro::Grabacion: return record::body(state, theme);
      case Centro::Onda: return waveedit::body(state, theme);
      case Centro::PianoRoll: break;
    }
    return area_piano_roll(state);
  }();
  return View::make()
      .style(column(canvas(pct(1.0F), px(0.0F))))
      .children(std::move(centro_view))
      .animated_enter_from(clave_centro(state), kDeslizamiento,
                           vistral_compositor::Affine::translate(0.0, kDesplazamiento));
}

}  // namespace melvo_app_vistral::raiz

namespace melvo_app_vistral {

Melvo::State Melvo::update(State state, Msg message, const Handle& handle) {
  return update::actualizar(std::move(state), std::move(message), handle);
}

bool Melvo::inert(const State& state, const Msg& message) { return update::inerte(state, message); }

vistral_compositor::View<msg::Msg> Melvo::view(const State& state) {
  using namespace estilo;
  const app_bus::AppMenu menu = app_menu();
  auto barra = menubar_spec(menu, state);
  std::vector<raiz::View> filas;
  filas.push_back(vistral_widget_menubar::titles_row(barra, false));
  filas.push_back(chrome::toolbar_bar(state, state.theme));
  filas.push_back(raiz::cuerpo(state));
  return raiz::View::make()
      .style(column(sized(pct(1.0F), pct(1.0F))))
      .background(state.theme.colors[0])
      .children(std::move(filas));
}

std::optional<msg::Msg> Melvo::on_file_drop(const State&, std::filesystem::path path) {
  const std::string ext = path.extension().string();
  // ".wav" in any ASCII case: the dot and exactly three letters.
  if (ext.size() != 4) return std::nullopt;
  static constexpr std::string_view kWav = "wav";
  for (std::size_t i = 0; i < 3; ++i) {
    if (std::tolower(static_cast<unsigned char>(ext[i + 1])) != kWav[i]) return std::nullopt;
  }
  return msg::Msg{msg::Msg::ImportWav{std::move(path)}};
}

std::optional<msg::Msg> Melvo::on_wheel(const State&, std::int32_t lines) {
  if (lines == 0) return std::nullopt;
  return msg::Msg{msg::Msg::PitchScroll{lines}};
}

std::optional<msg::Msg> Melvo::on_close(const State&) { return msg::Msg{msg::Msg::Quit{}}; }

}  // namespace melvo_app_vistral
