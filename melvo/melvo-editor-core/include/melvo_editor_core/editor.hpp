#pragma once
// The editing context around one score: selection, active track, clipboard, grid and key snapping,
// loop region, metronome, save path, and undo/redo as whole-score snapshots. Clip samples are
// shared between a score and its copies, so snapshots never duplicate recorded audio.
//
// Every operation that reports something returns an optional status line; an absent status means
// nothing was done.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <melvo_core/score.hpp>

#include "melvo_editor_core/command.hpp"

namespace melvo_editor_core {

using Status = std::optional<std::string>;

// The undo history keeps at most this many snapshots; the oldest goes first.
inline constexpr std::size_t kMaxUndo = 100;

// Grid snap table: index 0 "free" (no grid), 1 "1/1", 2 "1/2", 3 "1/4", 4 "1/8", 5 "1/8t".
inline constexpr std::uint8_t kSnapCount = 6;
// Label of a snap index; "?" outside the table.
std::string_view snap_label(std::uint8_t index) noexcept;
// Grid in beats of a snap index; absent for "free" and outside the table.
std::optional<float> snap_grid(std::uint8_t index) noexcept;

struct EditorState {
  // Made, copied and moved out of line: the implicit members over the score and its undo history
  // are large, and every file that moves the application's model would compile its own copy.
  EditorState();
  ~EditorState();
  EditorState(const EditorState&);
  EditorState(EditorState&&) noexcept;
  EditorState& operator=(const EditorState&);
  EditorState& operator=(EditorState&&) noexcept;

  melvo_core::score::Score score;
  // (track, note); not kept valid by edits of the score, so every reader checks both indexes.
  std::optional<std::pair<std::size_t, std::size_t>> selected;
  // May point past the last track (after an undo); readers check it.
  std::size_t active_track = 0;
  // Copied notes with starts relative to the copy.
  std::vector<melvo_core::score::ScoreNote> clipboard;
  std::vector<melvo_core::score::Score> undo_stack;  // oldest first, at most kMaxUndo
  std::vector<melvo_core::score::Score> redo_stack;  // most recently undone last
  std::optional<melvo_core::score::Score> drag_snapshot;  // present while a drag is in progress
  std::optional<std::filesystem::path> path;
  std::uint64_t next_track_number = 1;  // names the next new track "track N"
  std::optional<std::pair<float, float>> loop_region;  // start >= 0, end > start
  std::optional<std::uint8_t> metronome;               // beats per bar while on (always 4)
  bool snap_to_key = false;
  std::uint8_t snap_index = 1;

  // The editor around a score; a score without tracks first gets an empty "track 1".
  static EditorState with_score(melvo_core::score::Score score);
  // The editor around a fresh score with that tempo and the single track "track 1".
  static EditorState make(float tempo_bpm);

  // Runs one command. Outside a drag, a command that changed the score leaves the score from
  // before it as one undo step and clears the redo history; during a drag nothing is recorded
  // until end_drag.
  Status apply(const EditCommand& command);

  Status undo();
  Status redo();

  // Keeps the score from before the drag; a second call during the same drag keeps the first.
  void begin_drag();
  // Commits the whole drag as one undo step when it changed the score.
  Status end_drag();

  Status cycle_snap();
  // A region needs start >= 0 and end > start; none clears it.
  Status set_loop_region(std::optional<std::pair<float, float>> region);
  Status toggle_metronome();
  // Copies the selected note into the clipboard with start 0.
  Status copy_selected();

 private:
  Status run(const EditCommand& command);
  void push_undo(melvo_core::score::Score snapshot);
};

}  // namespace melvo_editor_core
