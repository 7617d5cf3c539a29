// The update arms of the piano roll canvas, the wave editor and the section ribbon: pixels become
// beats, pitches, notes and automation points here, with the canvas geometry the painters use.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <type_traits>
#include <utility>

#include <dolna_localize/localize.hpp>
#include <melvo_app/geometry.hpp>

#include "melvo_app_vistral/audio.hpp"
#include "melvo_app_vistral/update.hpp"
#include "update_interno.hpp"

namespace melvo_app_vistral::update {

namespace {

using appmodel::Model;
using msg::Msg;
namespace cmd = melvo_editor_core::cmd;
namespace geo = melvo_app::geometry;

// What the piano roll shows for a canvas of this size: the same rows, beats and grid the painter
// draws with.
struct VistaRoll {
  // The lowest and highest pitch rows in view, with the scroll already counted in. A drag copies
  // both bounds, so they also limit where the dragged note may go.
  geo::PitchRange rango;
  float beats = 8.0f;
  // Empty when no grid fits the canvas size; every use of its cell sizes must check it first.
  std::optional<geo::GridGeometry> grid;
};

// Built afresh from the current score for each press, so hit tests follow the latest scroll, loop
// and length. The width in beats is the largest of the score's length, 8 and the loop's end: a
// 5-beat score shows 8 beats, or 12 with a loop that ends at beat 12.
VistaRoll vista_roll(const Model& state, float width, float height) {
  VistaRoll v;
  v.rango = geo::pitch_range_with_offset(state.editor.score, state.pitch_scroll);
  v.beats = std::fmax(state.editor.score.duration_beats(), 8.0f);
  if (const auto loop = audio::loop_in_force(state.editor)) v.beats = std::fmax(v.beats, loop->second);
  v.grid = geo::grid_geometry(width, height, v.rango.lo, v.rango.hi, v.beats);
  return v;
}

// An empty status leaves the line as it was, so an edit with nothing to say does not wipe an
// earlier message.
void poner_status(Model& state, const melvo_editor_core::Status& texto) {
  if (texto) state.status = *texto;
}

// Applies `m` as if it came from outside, in this same update.
void redespachar(Model& state, Msg m, const Handle& handle) { state = actualizar(std::move(state), std::move(m), handle); }

// The selected note when the selection names one (selected_pitch checks both indexes).
const melvo_core::score::ScoreNote* nota_seleccionada(const Model& state) {
  if (!selected_pitch(state)) return nullptr;
  const auto [t, n] = *state.editor.selected;
  return &state.editor.score.tracks[t].notes[n];
}

// Null when the active index is past the last track, as with a score that has no tracks. The
// pointer goes into the score's own vector, so it must not be used after a redispatch or an edit
// that changes the tracks.
const melvo_core::score::Track* pista_activa(const Model& state) {
  const auto& tracks = state.editor.score.tracks;
  return state.editor.active_track < tracks.size() ? &tracks[state.editor.active_track] : nullptr;
}

// round(v) as a 32-bit integer: saturated beyond its range, 0 for a NaN.
std::int64_t redondeo_saturado(float v) {
  // Converting a NaN or an out-of-range value to an integer is undefined, so both are dealt with
  // before the cast. The work is done in double because a float cannot hold the largest 32-bit
  // integer exactly.
  if (std::isnan(v)) return 0;
  const double r = std::round(static_cast<double>(v));
  return static_cast<std::int64_t>(std::clamp(r, static_cast<double>(std::numeric_limits<std::int32_t>::min()),
                                              static_cast<double>(std::numeric_limits<std::int32_t>::max())));
}

// The first target hit wins, in this order: header, automation point, automation line, note, empty
// cell. Each redispatch replaces the whole state, so the arm returns right after it and does not
// touch the track or grid found before.
void brazo_press(Model& state, const Msg::CanvasPress& m, const Handle& handle) {
  state.canvas_size = std::pair{m.width, m.height};
  // Forgets the point taken by an earlier press; otherwise a drag that starts from this press
  // would move that old point instead of the selected note.
  state.automation_press.reset();
  const VistaRoll v = vista_roll(state, m.width, m.height);
  const auto [lo, hi] = v.rango;
  if (auto beat = geo::header_beat_at(m.x, m.y, m.width, m.height, lo, hi, v.beats)) {
    redespachar(state, Msg::PlayFrom{*beat}, handle);
    return;
  }
  if (v.grid) {
    if (const auto* track = pista_activa(state)) {
      const auto& g = *v.grid;
      if (auto hit = msg::hit_test_automation_dot(*track, state.editor.active_track, m.x, m.y, g.key_width,
                                                  g.ruler_height, g.grid_height, g.beat_width)) {
        // The press alone edits nothing: the point is kept here until empezar_arrastre takes it,
        // or until the next press drops it.
        state.automation_press = *hit;
        return;
      }
      if (auto linea = msg::hit_test_automation_line(*track, m.x, m.y, g.key_width, g.ruler_height, g.grid_width,
                                                     g.grid_height, g.beat_width)) {
        const cmd::InsertAutomationPoint punto{linea->lane == appmodel::kLaneVolume, linea->beat, linea->value,
                                               state.editor.active_track};
        redespachar(state, Msg::Edit{punto}, handle);
        return;
      }
    }
  }
  // Selecting the note here is also what lets a following drag move or resize it, since
  // empezar_arrastre works on the selection.
  if (auto nota = geo::hit_test_note(state.editor.score, m.x, m.y, m.width, m.height, lo, hi, v.beats)) {
    redespachar(state, Msg::Edit{cmd::SelectNote{nota->track, nota->note}}, handle);
    return;
  }
  if (auto celda = geo::cell_at(m.x, m.y, m.width, m.height, lo, hi, v.beats)) {
    redespachar(state, Msg::Edit{cmd::AddNote{celda->pitch, celda->beat}}, handle);
  }
}

// Uses the same geometry as the left press but deletes what it hits: an automation point of the
// active track first, then a note. Automation lines are not tested. When neither is hit, the
// context menu opens if a note is selected.
void brazo_right_click(Model& state, const Msg::CanvasRightClick& m, const Handle& handle) {
  state.canvas_size = std::pair{m.width, m.height};
  const VistaRoll v = vista_roll(state, m.width, m.height);
  const auto [lo, hi] = v.rango;
  if (v.grid) {
    if (const auto* track = pista_activa(state)) {
      const auto& g = *v.grid;
      if (auto hit = msg::hit_test_automation_dot(*track, state.editor.active_track, m.x, m.y, g.key_width,
                                                  g.ruler_height, g.grid_height, g.beat_width)) {
        const cmd::DeleteAutomationPoint borrar{hit->lane == appmodel::kLaneVolume, hit->track, hit->point};
        redespachar(state, Msg::Edit{borrar}, handle);
        return;
      }
    }
  }
  if (auto nota = geo::hit_test_note(state.editor.score, m.x, m.y, m.width, m.height, lo, hi, v.beats)) {
    redespachar(state, Msg::Edit{cmd::DeleteNote{nota->track, nota->note}}, handle);
    return;
  }
  if (nota_seleccionada(state) != nullptr) {
    // The canvas sits right of the 46 px rail (and of the left panel when it takes its own room)
    // and 68 px below the menu bar and the toolbar.
    const auto& izq = state.left_panel;
    // Only a panel that is fixed and does not hide itself pushes the canvas to the right. With
    // such a panel 240 px wide, a click at (100, 50) on the canvas opens the menu at (386, 118);
    // without it, at (146, 118).
    const float panel = izq.fixed && !izq.auto_hide ? izq.width : 0.0f;
    redespachar(state, Msg::OpenContextMenu{m.x + 46.0f + panel, m.y + 68.0f}, handle);
  }
}

// The editor command of one step of a drag in progress, from the movement summed since its start.
void aplicar_arrastre(Model& state) {
  // Each step is worked out from the values at the start of the drag plus the whole movement, not
  // from the note's present place, so rounding does not pile up. The grid also comes from the
  // sizes stored at the start: a score that grows during the drag does not change the scale under
  // the pointer.
  const auto& d = state.drag;
  const auto grid = geo::grid_geometry(d.canvas.first, d.canvas.second, d.pitch_lo, d.pitch_hi, d.beats);
  if (!grid) return;
  const auto [ax, ay] = d.acc;
  melvo_editor_core::Status texto;
  switch (d.kind) {
    // Screen y grows downwards while pitch grows upwards, hence the subtraction. With rows 10 px
    // high, a drag of 25 px down is 2.5 rows, rounded to 3, and pitch 60 becomes 57.
    case appmodel::kDragMoveNote: {
      // Signed: a note dragged below the lowest row must stop there, not wrap to the top.
      const std::int64_t pitch = std::clamp<std::int64_t>(std::int64_t{d.orig_pitch} - redondeo_saturado(ay / grid->row_height),
                                                          d.pitch_lo, d.pitch_hi);
      // The start is not rounded here and stops at beat 0: from beat 2, with 40 px per beat, 100
      // px to the left would give -0.5 and so gives 0.
      const float start = std::fmax(0.0f, d.orig_start + ax / grid->beat_width);
      texto = state.editor.apply(cmd::DragSelected{static_cast<std::uint8_t>(pitch), start});
      break;
    }
    case appmodel::kDragResizeNote:
      texto = state.editor.apply(cmd::DragResizeSelected{d.orig_len + ax / grid->beat_width});
      break;
    case appmodel::kDragPoint: {
      const bool volumen = d.lane == appmodel::kLaneVolume;
      // The span of values that the lane's height stands for: 1.5 for volume, 2 for the other
      // lane.
      const float rango = volumen ? 1.5f : 2.0f;
      const float beat = std::fmax(0.0f, d.orig_start + ax / grid->beat_width);
      // Twelve pixels of the height do not count for the scale, and the divisor is at least 1 so a
      // very low canvas cannot divide by zero. On a grid 312 px high, moving a volume point 100 px
      // up adds 100 / 300 * 1.5 = 0.5.
      const float value = d.orig_value - ay / std::fmax(grid->grid_height - 12.0f, 1.0f) * rango;
      texto = state.editor.apply(cmd::MoveAutomationPoint{volumen, beat, value, d.point.first, d.point.second});
      break;
    }
    default:
      return;
  }
  poner_status(state, texto);
}

// Starts a drag from the press before it: an automation point taken by that press, else the
// selected note (its right edge resizes, the rest moves it).
bool empezar_arrastre(Model& state, const Msg::CanvasDrag& m) {
  // The caller must have checked that canvas_size is set. Returning false leaves state.drag
  // untouched and no undo step open.
  const auto [w, h] = *state.canvas_size;
  const VistaRoll v = vista_roll(state, w, h);
  if (!v.grid) return false;
  // Copied and then cleared, so one press gives its point to one drag at most.
  const std::optional<appmodel::AutomationHit> punto = state.automation_press;
  state.automation_press.reset();
  appmodel::CanvasDrag d;
  if (punto) {
    d.kind = appmodel::kDragPoint;
    d.lane = punto->lane;
    d.point = {punto->track, punto->point};
    d.orig_start = punto->beat;
    d.orig_value = punto->value;
  } else {
    const auto* nota = nota_seleccionada(state);
    // A drag that begins over the keys or the ruler does not move the selected note.
    if (nota == nullptr || m.x0 < geo::kKeyWidth || m.y0 < geo::kRulerHeight) return false;
    const float borde = geo::kKeyWidth + v.grid->beat_width * (nota->start + nota->duration);
    // Only the last 6 px inside the right edge resize. With 40 px per beat, a note from beat 2 to
    // 3 ends 120 px right of the keys: a drag from 116 px resizes it, while one from 110 or 121 px
    // moves it.
    d.kind = m.x0 <= borde && borde - m.x0 <= 6.0f ? appmodel::kDragResizeNote : appmodel::kDragMoveNote;
    d.orig_start = nota->start;
    d.orig_len = nota->duration;
    d.orig_pitch = nota->pitch;
  }
  // Opened only after every early exit, because brazo_drag closes the step only when a drag kind
  // was recorded.
  state.editor.begin_drag();
  d.acc = {m.dx, m.dy};
  d.canvas = {w, h};
  d.beats = v.beats;
  d.pitch_lo = v.rango.lo;
  d.pitch_hi = v.rango.hi;
  state.drag = d;
  return true;
}

void brazo_drag(Model& state, const Msg::CanvasDrag& m) {
  if (!state.canvas_size) return;
  if (m.ended) {
    // An end without a drag under way must not call end_drag, which would close a step this canvas
    // did not open. The end message's own movement is not applied; the last move before it stands.
    const bool habia = state.drag.kind != appmodel::kDragNone;
    state.drag.kind = appmodel::kDragNone;
    if (habia) poner_status(state, state.editor.end_drag());
    return;
  }
  if (state.drag.kind == appmodel::kDragNone) {
    if (!empezar_arrastre(state, m)) return;
  } else {
    state.drag.acc.first += m.dx;
    state.drag.acc.second += m.dy;
  }
  aplicar_arrastre(state);
}

void brazo_pitch_scroll(Model& state, std::int32_t rows) {
  if (rows == 0) return;
  // The range without scroll is the base for the limits: the offset may go down until the lowest
  // row is pitch 0 and up until the highest is 127. For rows 48 to 83 it stays within -48 to 44.
  // The sum is made in 64 bits so a huge step cannot overflow.
  const auto [lo, hi] = geo::pitch_range_with_offset(state.editor.score, 0);
  const std::int64_t pedido = std::int64_t{state.pitch_scroll} + rows;
  state.pitch_scroll = static_cast<std::int32_t>(std::clamp<std::int64_t>(pedido, -std::int64_t{lo}, 127 - std::int64_t{hi}));
}

void brazo_wave_drag(Model& state, const Msg::WaveDrag& m) {
  const float width = state.canvas_size ? state.canvas_size->first : 1.0f;
  state.wave_drag_acc += m.dx;
  const float a = px_to_beat(m.x0, width, state);
  const float b = px_to_beat(m.x0 + state.wave_drag_acc, width, state);
  // Dragging to the left of the press gives b below a, so the ends are sorted and the selection's
  // first beat is never after its second.
  state.wave_selection = std::pair{std::fmin(a, b), std::fmax(a, b)};
  if (m.ended) {
    state.wave_drag_acc = 0.0f;
    // A selection shorter than 0.05 beats counts as a plain click and leaves nothing selected.
    if (state.wave_selection->second - state.wave_selection->first < 0.05f) state.wave_selection.reset();
  }
}

// Closes the undo step a boundary drag opened (a step it joined belongs to someone else).
void cerrar_paso_de_cinta(Model& state, const appmodel::RibbonPress& press) {
  if (press.paso) (void)state.editor.end_drag();
}

void brazo_ribbon_press(Model& state, const Msg::RibbonPress& m) {
  // The previous press may still be here if its end never arrived; the undo step it opened is
  // closed before the new press takes its place.
  if (state.ribbon_press) cerrar_paso_de_cinta(state, *state.ribbon_press);
  const auto& sections = state.editor.score.sections;
  appmodel::RibbonPress p;
  p.width = m.width;
  p.beats = std::fmax(state.editor.score.duration_beats(), 8.0f);
  const float por_beat = p.beats > 0.0f ? m.width / p.beats : 0.0f;
  const float b = m.width != 0.0f ? m.x / m.width * p.beats : 0.0f;
  // Starts at 1 because the first section's start has no section before it and cannot be dragged.
  for (std::size_t k = 1; k < sections.size(); ++k) {
    const float start = sections[k].start_beat;
    // The reach is 8 px turned into beats: 800 px for 16 beats is 50 px per beat, so 0.16 beats on
    // either side. The test for zero comes first to avoid dividing by it. The first boundary
    // within reach is taken, even if a later one is nearer.
    if (por_beat == 0.0f || std::fabs(start - b) <= 8.0f / por_beat) {
      p.grabbed = true;
      p.boundary = k;
      p.start = start;
      break;
    }
  }
  // The last section that starts at or before the pointer is kept; a press that ends without
  // moving opens the edit of that section.
  for (std::size_t k = 0; k < sections.size(); ++k) {
    if (sections[k].start_beat <= b) p.section = k;
  }
  state.ribbon_press = p;
}

void brazo_ribbon_drag(Model& state, const Msg::RibbonDrag& m, const Handle& handle) {
  if (m.ended) {
    // The press is taken out of the state before anything else, so the redispatch below runs with
    // no ribbon press pending.
    std::optional<appmodel::RibbonPress> press = std::move(state.ribbon_press);
    state.ribbon_press.reset();
    if (!press) return;
    cerrar_paso_de_cinta(state, *press);
    if (press->moved) {
      state.status = dolna_localize::t("melvo-section-moved");
    } else {
      redespachar(state, Msg::OpenSectionEdit{press->section}, handle);
    }
    return;
  }
  if (!state.ribbon_press) return;
  auto& p = *state.ribbon_press;
  p.acc += m.dx;
  // Up to 4 px of total movement still count as a click. Written as a negated comparison so that a
  // NaN also stops here.
  if (!(std::fabs(p.acc) > 4.0f)) return;
  auto& sections = state.editor.score.sections;
  // The boundary was found at the press, so its index is checked again against the sections there
  // are now.
  if (p.grabbed && p.boundary < sections.size()) {
    const std::size_t k = p.boundary;
    // A boundary stays at least one beat from each neighbour; the last one may go as far as the
    // width in beats stored at the press.
    const float lower = k >= 1 ? sections[k - 1].start_beat + 1.0f : 0.0f;
    float upper = k + 1 < sections.size() ? sections[k + 1].start_beat - 1.0f : p.beats;
    // std::clamp needs its limits in order. With neighbours at 4 and 5.5 the limits would be 5 and
    // 4.5, so the upper one is raised to 5 and the boundary can only sit there.
    if (upper < lower) upper = lower;
    const float nuevo = std::clamp(p.start + p.acc / p.width * p.beats, lower, upper);
    // The whole drag is one undo step, opened by its first move; inside a keyboard recording it
    // joins the recording's step.
    if (!p.paso && !state.editor.drag_snapshot) {
      state.editor.begin_drag();
      p.paso = true;
    }
    // std::clamp lets a NaN through, and a NaN start would break every later comparison between
    // sections.
    if (!std::isnan(nuevo)) sections[k].start_beat = nuevo;
  }
  p.moved = true;
}

}  // namespace

namespace detail {

// True means the message belongs to this file, even when its arm changed nothing; the dispatcher
// then stops asking the other files.
bool brazos_lienzo(Model& state, Msg& message, const Handle& handle) {
  return std::visit(
      [&](auto& m) -> bool {
        using T = std::decay_t<decltype(m)>;
        if constexpr (std::is_same_v<T, Msg::CanvasPress>) {
          brazo_press(state, m, handle);
        } else if constexpr (std::is_same_v<T, Msg::CanvasRightClick>) {
          brazo_right_click(state, m, handle);
        } else if constexpr (std::is_same_v<T, Msg::OpenContextMenu>) {
          // Checked here as well as in the right click, because the message can also arrive by
          // itself. The menu bar closes so that the two menus are not open together.
          if (nota_seleccionada(state) != nullptr) {
            state.menubar_open.reset();
            state.context_menu_at = std::pair{m.x, m.y};
          }
        } else if constexpr (std::is_same_v<T, Msg::CanvasDrag>) {
          brazo_drag(state, m);
        } else if constexpr (std::is_same_v<T, Msg::PitchScroll>) {
          brazo_pitch_scroll(state, m.rows);
        } else if constexpr (std::is_same_v<T, Msg::WavePress>) {
          // The wave editor has only a width to store, and brazo_wave_drag reads just that. The
          // piano roll's next press writes both sizes again.
          state.canvas_size = std::pair{m.width, 0.0f};
          state.wave_drag_acc = 0.0f;
          const float b = px_to_beat(m.x, m.width, state);
          state.wave_selection = std::pair{b, b};
        } else if constexpr (std::is_same_v<T, Msg::WaveDrag>) {
          brazo_wave_drag(state, m);
        } else if constexpr (std::is_same_v<T, Msg::RibbonPress>) {
          brazo_ribbon_press(state, m);
        } else if constexpr (std::is_same_v<T, Msg::RibbonDrag>) {
          brazo_ribbon_drag(state, m, handle);
        } else {
          return false;
        }
        return true;
      },
      message.as_variant());
}

}  // namespace detail

}  // namespace melvo_app_vistral::update
