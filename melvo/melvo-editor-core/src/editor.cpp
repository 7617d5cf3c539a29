/*
 * History rests on comparing whole scores: apply copies the score, runs the command and records
 * the copy only if the two differ. Undo and redo exchange the current score with the top of one
 * stack and push the replaced score on the other. While drag_snapshot is set, apply records
 * nothing, and end_drag makes one comparison for the whole drag, so each begin_drag needs its
 * end_drag. Snap, loop, metronome and copy operations change state beside the score and leave the
 * history alone.
 */
#include "melvo_editor_core/editor.hpp"

#include <cmath>
#include <utility>

#include <base/fmt.hpp>
#include <base/num.hpp>
#include <fmt/format.h>

#include "melvo_editor_core/describe.hpp"

namespace melvo_editor_core {

using melvo_core::score::Score;
using melvo_core::score::ScoreNote;
using melvo_core::score::Track;

namespace {

struct SnapEntry {
  std::string_view label;
  float grid;  // 0 for no grid
};
// Position is the snap index, so entries must keep their order. Grids are in beats: "1/4" is a
// quarter of a beat, and three "1/8t" steps fill one beat.
constexpr SnapEntry kSnaps[kSnapCount] = {
    {"free", 0.0f}, {"1/1", 1.0f}, {"1/2", 0.5f}, {"1/4", 0.25f}, {"1/8", 0.125f}, {"1/8t", 0.33333334f},
};

Track empty_track(std::string name) {
  Track t;
  t.name = std::move(name);
  return t;
}

}  // namespace

std::string_view snap_label(std::uint8_t index) noexcept {
  return index < kSnapCount ? kSnaps[index].label : std::string_view("?");
}

std::optional<float> snap_grid(std::uint8_t index) noexcept {
  if (index == 0 || index >= kSnapCount) return std::nullopt;
  return kSnaps[index].grid;
}

EditorState::EditorState() = default;
EditorState::~EditorState() = default;
EditorState::EditorState(const EditorState&) = default;
EditorState::EditorState(EditorState&&) noexcept = default;
EditorState& EditorState::operator=(const EditorState&) = default;
EditorState& EditorState::operator=(EditorState&&) noexcept = default;

EditorState EditorState::with_score(Score score) {
  if (score.tracks.empty()) score.add_track(empty_track("track 1"));
  EditorState st;
  // Counted before the move below empties the score. Three tracks make the next number 4.
  st.next_track_number = static_cast<std::uint64_t>(score.tracks.size()) + 1;
  st.score = std::move(score);
  return st;
}

EditorState EditorState::make(float tempo_bpm) {
  Score score;
  score.tempo_bpm = tempo_bpm;
  score.add_track(empty_track("track 1"));
  return with_score(std::move(score));
}

Status EditorState::apply(const EditCommand& command) {
  if (drag_snapshot) return run(command);
  Score before = score;
  Status status = run(command);
  if (!(score == before)) {
    push_undo(std::move(before));
    redo_stack.clear();
  }
  return status;
}

void EditorState::push_undo(Score snapshot) {
  undo_stack.push_back(std::move(snapshot));
  // Each push adds one snapshot, so removing one is enough to return to the limit.
  if (undo_stack.size() > kMaxUndo) undo_stack.erase(undo_stack.begin());
}

Status EditorState::undo() {
  if (undo_stack.empty()) return std::nullopt;
  Score previous = std::move(undo_stack.back());
  undo_stack.pop_back();
  // With undo holding A, B and the current score C, this leaves A in undo, B current and C on top
  // of redo.
  redo_stack.push_back(std::exchange(score, std::move(previous)));
  // The indexes were chosen in the replaced score and could name a different note in this one.
  selected.reset();
  return "undo";
}

Status EditorState::redo() {
  if (redo_stack.empty()) return std::nullopt;
  Score next = std::move(redo_stack.back());
  redo_stack.pop_back();
  // Redo only brings back what undo took, so the history cannot outgrow its limit here.
  undo_stack.push_back(std::exchange(score, std::move(next)));
  selected.reset();
  return "redo";
}

void EditorState::begin_drag() {
  if (!drag_snapshot) drag_snapshot = score;
}

Status EditorState::end_drag() {
  if (!drag_snapshot) return std::nullopt;
  Score before = std::move(*drag_snapshot);
  // Moving the value out leaves the optional engaged, so without this reset apply would go on
  // skipping the history.
  drag_snapshot.reset();
  if (score == before) return std::nullopt;
  push_undo(std::move(before));
  redo_stack.clear();
  return "drag committed";
}

Status EditorState::cycle_snap() {
  // The sum is an int, so even 255 becomes 256 and wraps to 0 rather than overflowing.
  snap_index = snap_index + 1 >= kSnapCount ? 0 : static_cast<std::uint8_t>(snap_index + 1);
  return fmt::format("snap · {}", snap_label(snap_index));
}

Status EditorState::set_loop_region(std::optional<std::pair<float, float>> region) {
  if (!region) {
    loop_region.reset();
    return "loop off";
  }
  const auto [start, end] = *region;
  // Written as negated comparisons so that a NaN bound is refused too. A refused region, such as
  // [4, 4), leaves the previous loop in place.
  if (!(start >= 0.0f) || !(end > start)) return std::nullopt;
  loop_region = region;
  return fmt::format("loop · [{}, {})", base::fmt_fixed(start, 1), base::fmt_fixed(end, 1));
}

Status EditorState::toggle_metronome() {
  if (metronome) {
    metronome.reset();
    return "metrónomo off";
  }
  metronome = std::uint8_t{4};
  return fmt::format("metrónomo on · {}/4", *metronome);
}

Status EditorState::copy_selected() {
  if (!selected) return std::nullopt;
  const auto [t, n] = *selected;
  // The track test comes first because the note test indexes tracks with it.
  if (t >= score.tracks.size() || n >= score.tracks[t].notes.size()) return std::nullopt;
  const ScoreNote& note = score.tracks[t].notes[n];
  clipboard = {ScoreNote{note.pitch, 0.0f, note.duration, note.velocity}};
  return "copy · 1 nota";
}

}  // namespace melvo_editor_core
