// Every command against a known state: the status line, the score change, the undo depth.
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <melvo_editor_core/describe.hpp>
#include <melvo_editor_core/editor.hpp>

#include "editor_support.hpp"

namespace {

using melvo_core::pitch::PitchClass;
using melvo_core::scale::Scale;
using melvo_core::score::AutomationLane;
using melvo_core::score::AutomationPoint;
using melvo_core::score::DelayParams;
using melvo_core::score::ReverbParams;
using melvo_core::score::ScoreNote;
using melvo_core::score::WaveLayer;
using melvo_editor_core::EditCommand;
using melvo_editor_core::EditorState;
using editor_test::note;
namespace cmd = melvo_editor_core::cmd;

using Setup = std::function<void(EditorState&)>;
using Check = std::function<void(const EditorState&)>;

// One row of the table: setup prepares a fresh three-track state, the command is applied, and
// status must match exactly, with an empty optional meaning no text. A null check means the row
// tests only what the table's test covers for every row.
struct Case {
  std::string name;
  Setup setup;
  EditCommand command;
  std::optional<std::string> status;
  std::size_t undo_depth;  // 0: the score must be unchanged; 1: the old score is the undo step
  Check check;
};

// GoogleTest prints the parameter when a test fails; with this operator it shows the row's name
// instead of raw bytes.
std::ostream& operator<<(std::ostream& os, const Case& c) { return os << c.name; }

using Sel = std::pair<std::size_t, std::size_t>;
// The track index is not checked, so a check must name a track that exists after the command has
// run.
const std::vector<ScoreNote>& notes(const EditorState& st, std::size_t t) { return st.score.tracks[t].notes; }

// Writes the pair without testing it against the score, which lets a row plant a stale selection
// such as (0, 9). The captures are copies because the function outlives this call.
Setup select(std::size_t t, std::size_t n) {
  return [=](EditorState& st) { st.selected = Sel{t, n}; };
}

// Runs a first, so b sees its effects and can override them. Both are captured by copy, as the
// parameters are gone when the result runs.
Setup both(Setup a, Setup b) {
  return [=](EditorState& st) {
    a(st);
    b(st);
  };
}

// Sets the key and the switch together, because pitches are pulled into a key only when both are
// present.
Setup c_major_snapping() {
  return [](EditorState& st) {
    st.score.key = Scale::major(PitchClass::C);
    st.snap_to_key = true;
  };
}

// Replaces the notes of track 2 with a single one, so a row can start from an exact pitch or
// start, such as 127 at the top of the range. The active track stays as it was: commands on the
// selection take their track from the selection.
Setup lone_note_on_voz(ScoreNote n) {
  return [=](EditorState& st) {
    st.score.tracks[2].notes = {n};
    st.selected = Sel{2, 0};
  };
}

AutomationLane lane(std::vector<AutomationPoint> points) { return AutomationLane{std::move(points)}; }

// Rows are independent, since each gets its own state. Their names become test names, so they must
// be unique and use only letters, digits and underscores.
std::vector<Case> cases() {
  std::vector<Case> v;
  const Setup none = [](EditorState&) {};

  // ---- AddNote ----
  v.push_back({"AddNote_snaps_beat_and_key",
               both(c_major_snapping(), [](EditorState& st) {
                 st.snap_index = 3;
                 st.active_track = 2;
               }),
               cmd::AddNote{61, 2.4f}, "added · pista 2 · beat 2 · midi 62", 1, [](const EditorState& st) {
                 // Grid and key act on the same command: 2.4 snaps to 2.5 and 61 is pulled to 62.
                 // The status shows whole beats, and 2.5 rounds to the even 2.
                 ASSERT_EQ(notes(st, 2).size(), 1u);
                 EXPECT_EQ(notes(st, 2)[0], note(62, 2.5f, 1, 96));
                 EXPECT_EQ(st.selected, (Sel{2, 0}));
               }});
  v.push_back({"AddNote_negative_beat_goes_to_zero", [](EditorState& st) { st.snap_index = 0; },
               cmd::AddNote{60, -3.0f}, "added · pista 0 · beat 0 · midi 60", 1, [](const EditorState& st) {
                 // With snap index 0 nothing is rounded, so -3 is simply raised to 0. The new note
                 // shares its start with an existing one and goes after it, at index 1.
                 ASSERT_EQ(notes(st, 0).size(), 7u);
                 EXPECT_EQ(notes(st, 0)[1], note(60, 0, 1, 96));
                 EXPECT_EQ(st.selected, (Sel{0, 1}));
               }});
  // With three tracks, an active index of 7 falls back to 2. The beat 4.2 snaps to 4 on the
  // starting grid.
  v.push_back({"AddNote_active_past_end_uses_last_track", [](EditorState& st) { st.active_track = 7; },
               cmd::AddNote{50, 4.2f}, "added · pista 2 · beat 4 · midi 50", 1,
               [](const EditorState& st) { EXPECT_EQ(notes(st, 2), (std::vector{note(50, 4, 1, 96)})); }});
  // The switch alone does nothing: without a key, 61 stays 61 instead of moving to 62.
  v.push_back({"AddNote_snap_to_key_without_key_keeps_pitch", [](EditorState& st) { st.snap_to_key = true; },
               cmd::AddNote{61, 0.0f}, "added · pista 0 · beat 0 · midi 61", 1, nullptr});
  // 128 is the first value past the MIDI range, so it marks the exact edge of the refusal.
  v.push_back({"AddNote_pitch_128", none, cmd::AddNote{128, 1.0f}, std::nullopt, 0, nullptr});

  // ---- RecordNote ----
  v.push_back({"RecordNote_raises_start_and_length", select(0, 2), cmd::RecordNote{70, 200, -0.5f, 0.001f, 1},
               "grabada · pista 1 · midi 70 @ -0.50", 1, [](const EditorState& st) {
                 // Three limits show at once: start -0.5 becomes 0, length 0.001 becomes 0.02 and
                 // velocity 200 becomes 127. The status still shows the start as sent. Recording
                 // on track 1 leaves the selection on track 0 alone.
                 EXPECT_EQ(notes(st, 1), (std::vector{note(36, 0, 2, 100), note(70, 0, 0.02f, 127)}));
                 EXPECT_EQ(st.selected, (Sel{0, 2}));
               }});
  // The last field is the track; three tracks make 3 the first missing index.
  v.push_back({"RecordNote_no_track", none, cmd::RecordNote{70, 90, 1, 1, 3}, std::nullopt, 0, nullptr});
  v.push_back({"RecordNote_pitch_200", none, cmd::RecordNote{200, 90, 1, 1, 0}, std::nullopt, 0, nullptr});

  // ---- DeleteNote ----
  v.push_back({"DeleteNote_keeps_later_selection_on_same_note", select(0, 5), cmd::DeleteNote{0, 2},
               "deleted · pista 0 · nota #2", 1, [](const EditorState& st) {
                 // The selected note was at 5 and slides to 4 when note 2 goes. Looking at the
                 // note itself shows that the index still names the same one.
                 EXPECT_EQ(notes(st, 0).size(), 5u);
                 EXPECT_EQ(st.selected, (Sel{0, 4}));
                 EXPECT_EQ(notes(st, 0)[4], note(69, 5, 1, 60));
               }});
  v.push_back({"DeleteNote_of_selected_clears_selection", select(0, 2), cmd::DeleteNote{0, 2},
               "deleted · pista 0 · nota #2", 1, [](const EditorState& st) { EXPECT_FALSE(st.selected); }});
  // Deleting index 0 on track 0 must not shift a selection on track 1, although the note numbers
  // alone would suggest it.
  v.push_back({"DeleteNote_other_track_keeps_selection", select(1, 0), cmd::DeleteNote{0, 0},
               "deleted · pista 0 · nota #0", 1,
               [](const EditorState& st) { EXPECT_EQ(st.selected, (Sel{1, 0})); }});
  // Track 0 starts with six notes, so 6 is the first index past its end.
  v.push_back({"DeleteNote_note_out_of_range", none, cmd::DeleteNote{0, 6}, std::nullopt, 0, nullptr});
  v.push_back({"DeleteNote_track_out_of_range", none, cmd::DeleteNote{3, 0}, std::nullopt, 0, nullptr});

  // ---- DeleteSelected ----
  v.push_back({"DeleteSelected", select(0, 1), cmd::DeleteSelected{}, "deleted · pista 0 · nota #1", 1,
               [](const EditorState& st) {
                 EXPECT_FALSE(st.selected);
                 // The note that followed the deleted one now stands at index 1.
                 EXPECT_EQ(notes(st, 0)[1], note(64, 2, 0.25f, 80));
               }});
  // There is no note 9, so the score stays as it is and no text is returned, yet the useless
  // selection is dropped.
  v.push_back({"DeleteSelected_stale_selection_is_cleared", select(0, 9), cmd::DeleteSelected{}, std::nullopt,
               0, [](const EditorState& st) { EXPECT_FALSE(st.selected); }});

  // ---- DuplicateSelected ----
  v.push_back({"DuplicateSelected_starts_at_end", select(0, 1), cmd::DuplicateSelected{},
               "duplicate · pista 0", 1, [](const EditorState& st) {
                 // The original starts at 1 and lasts 0.5, so the copy starts at 1.5. That puts it
                 // between the notes at beats 1 and 2, and the selection moves on to it.
                 EXPECT_EQ(notes(st, 0)[2], note(62, 1.5f, 0.5f, 90));
                 EXPECT_EQ(st.selected, (Sel{0, 2}));
               }});
  // Nothing is selected in the starting state, so there is nothing to copy.
  v.push_back({"DuplicateSelected_without_selection", none, cmd::DuplicateSelected{}, std::nullopt, 0, nullptr});

  // ---- MoveSelected ----
  v.push_back({"MoveSelected_below_zero_refused", lone_note_on_voz(note(60, 0.5f, 1, 100)),
               cmd::MoveSelected{-1.0f, 0}, std::nullopt, 0, nullptr});
  v.push_back({"MoveSelected_beats_and_semitones", select(0, 1), cmd::MoveSelected{1.0f, 2},
               "moved · pista 0 · beat 2 · midi 64", 1, [](const EditorState& st) {
                 // The note from beat 1 arrives at beat 2, where another already starts, and is
                 // placed after it. Both now have pitch 64, so length and velocity tell them
                 // apart, and the selection must be on the second.
                 EXPECT_EQ(notes(st, 0)[1], note(64, 2, 0.25f, 80));
                 EXPECT_EQ(notes(st, 0)[2], note(64, 2, 0.5f, 90));
                 EXPECT_EQ(st.selected, (Sel{0, 2}));
               }});
  // One scale step above 64 is 65 in C major. The start does not change, so the note returns to
  // index 2.
  v.push_back({"MoveSelected_steps_in_key", both(c_major_snapping(), select(0, 2)), cmd::MoveSelected{0.0f, 1},
               "moved · pista 0 · beat 2 · midi 65", 1,
               [](const EditorState& st) { EXPECT_EQ(notes(st, 0)[2], note(65, 2, 0.25f, 80)); }});
  // 127 belongs to C major, and the next degree up would be 129. With no pitch to step to, the
  // move is refused.
  v.push_back({"MoveSelected_step_in_key_off_the_top", both(c_major_snapping(), lone_note_on_voz(note(127, 0, 1, 9))),
               cmd::MoveSelected{0.0f, 1}, std::nullopt, 0, nullptr});
  // NaN survives the addition and the snapping, and then fails the test for a start of at least
  // zero. The selection must remain on its note.
  v.push_back({"MoveSelected_nan_delta_refused", select(0, 1),
               cmd::MoveSelected{std::numeric_limits<float>::quiet_NaN(), 0}, std::nullopt, 0,
               [](const EditorState& st) { EXPECT_EQ(st.selected, (Sel{0, 1})); }});
  // 126 plus 2 is 128, one past the top.
  v.push_back({"MoveSelected_semitones_off_the_top", lone_note_on_voz(note(126, 0, 1, 9)),
               cmd::MoveSelected{0.0f, 2}, std::nullopt, 0, nullptr});
  // 1 minus 2 is -1, which must be refused and not wrap round to 255.
  v.push_back({"MoveSelected_semitones_below_zero", lone_note_on_voz(note(1, 0, 1, 9)),
               cmd::MoveSelected{0.0f, -2}, std::nullopt, 0, nullptr});
  // A text is returned, yet the undo depth is 0: the note is replaced by an equal one, so the
  // score ends up the same and no undo step appears.
  v.push_back({"MoveSelected_zero_move_still_reports", select(0, 0), cmd::MoveSelected{0.0f, 0},
               "moved · pista 0 · beat 0 · midi 60", 0,
               [](const EditorState& st) { EXPECT_EQ(st.selected, (Sel{0, 0})); }});

  // ---- DragSelected ----
  v.push_back({"DragSelected_before_zero_lands_on_zero", lone_note_on_voz(note(60, 0.5f, 1, 100)),
               cmd::DragSelected{60, -1.0f}, "drag · pista 2 · beat 0.00 · midi 60", 1,
               [](const EditorState& st) { EXPECT_EQ(notes(st, 2), (std::vector{note(60, 0, 1, 100)})); }});
  // 0.2 snaps to 0, where the note already is, and the pitch is the same, so the drag reports
  // nothing.
  v.push_back({"DragSelected_same_place", select(0, 0), cmd::DragSelected{60, 0.2f}, std::nullopt, 0, nullptr});
  // 66 lies one semitone from both 65 and 67; this row settles that such a tie goes upward. The
  // beat 2.6 snaps to 3.
  v.push_back({"DragSelected_pulls_pitch_into_key", both(c_major_snapping(), lone_note_on_voz(note(60, 0, 1, 100))),
               cmd::DragSelected{66, 2.6f}, "drag · pista 2 · beat 3.00 · midi 67", 1,
               [](const EditorState& st) { EXPECT_EQ(notes(st, 2), (std::vector{note(67, 3, 1, 100)})); }});
  // A pitch outside the MIDI range is refused even though the beat alone would have been a valid
  // move.
  v.push_back({"DragSelected_pitch_200", select(0, 0), cmd::DragSelected{200, 3.0f}, std::nullopt, 0, nullptr});

  // ---- resizing ----
  v.push_back({"DragResizeSelected_free_grid_floor", both(select(0, 0), [](EditorState& st) { st.snap_index = 0; }),
               cmd::DragResizeSelected{0.1f}, "drag-resize · pista 0 · dur 0.12", 1,
               [](const EditorState& st) { EXPECT_EQ(notes(st, 0)[0].duration, 0.125f); }});
  // 1.2 snaps to 1, the length the note already has.
  v.push_back({"DragResizeSelected_same_length", select(0, 0), cmd::DragResizeSelected{1.2f}, std::nullopt, 0,
               nullptr});
  // 0.25 minus 0.25 is 0, which the floor raises to 0.25 again, so the note has not changed.
  v.push_back({"ResizeSelected_keeps_shortest", select(0, 2), cmd::ResizeSelected{-0.25f}, std::nullopt, 0,
               nullptr});
  v.push_back({"ResizeSelected_on_half_grid", both(select(0, 0), [](EditorState& st) { st.snap_index = 2; }),
               cmd::ResizeSelected{0.6f}, "resized · pista 0 · dur 1.50", 1,
               [](const EditorState& st) { EXPECT_EQ(notes(st, 0)[0], note(60, 0, 1.5f, 100)); }});
  // 2 plus 100 is cut to 16, the longest length allowed.
  v.push_back({"ResizeSelected_longest", select(1, 0), cmd::ResizeSelected{100.0f}, "resized · pista 1 · dur 16.00",
               1, [](const EditorState& st) { EXPECT_EQ(notes(st, 1)[0].duration, 16.0f); }});

  // ---- NudgeVelocity ----
  v.push_back({"NudgeVelocity_floor", select(0, 0), cmd::NudgeVelocity{-200}, "vel 1 · pista 0", 1,
               [](const EditorState& st) {
                 // 100 minus 200 is clamped to 1, not 0. The start is unchanged, so the replaced
                 // note keeps its index and stays selected.
                 EXPECT_EQ(notes(st, 0)[0].velocity, 1);
                 EXPECT_EQ(st.selected, (Sel{0, 0}));
               }});
  // The note is already at the top velocity, so raising it by 5 makes no difference and must not
  // leave an undo step.
  v.push_back({"NudgeVelocity_ceiling_unchanged", select(0, 3), cmd::NudgeVelocity{5}, std::nullopt, 0, nullptr});

  // ---- selection and clipboard ----
  v.push_back({"SelectNote", none, cmd::SelectNote{1, 0}, "selected · pista 1 · nota #0", 0,
               [](const EditorState& st) { EXPECT_EQ(st.selected, (Sel{1, 0})); }});
  // Track 1 has a single note, so index 1 is missing. A failed selection keeps the previous one.
  v.push_back({"SelectNote_missing", select(0, 0), cmd::SelectNote{1, 1}, std::nullopt, 0,
               [](const EditorState& st) { EXPECT_EQ(st.selected, (Sel{0, 0})); }});
  v.push_back({"Copy", select(0, 1), cmd::Copy{}, "copy · 1 nota", 0, [](const EditorState& st) {
                 // The note started at beat 1 but is stored with start 0, because pasting adds the
                 // anchor to the stored start. Copying leaves the score alone, hence an undo depth
                 // of 0.
                 EXPECT_EQ(st.clipboard, (std::vector{note(62, 0, 0.5f, 90)}));
               }});
  v.push_back({"Copy_without_selection", none, cmd::Copy{}, std::nullopt, 0,
               [](const EditorState& st) { EXPECT_TRUE(st.clipboard.empty()); }});
  v.push_back({"Cut", select(0, 1), cmd::Cut{}, "cut · 1 nota", 1, [](const EditorState& st) {
                 // The clipboard receives the same normalised note that Copy would store, and the
                 // removal is the single undo step.
                 EXPECT_EQ(st.clipboard, (std::vector{note(62, 0, 0.5f, 90)}));
                 EXPECT_EQ(notes(st, 0).size(), 5u);
                 EXPECT_FALSE(st.selected);
               }});
  // A cut with nothing to cut must not wipe what an earlier copy left behind.
  v.push_back({"Cut_without_selection_keeps_clipboard",
               [](EditorState& st) { st.clipboard = {note(1, 0, 1, 1)}; }, cmd::Cut{}, std::nullopt, 0,
               [](const EditorState& st) { EXPECT_EQ(st.clipboard, (std::vector{note(1, 0, 1, 1)})); }});
  v.push_back({"Paste_snaps_anchor",
               [](EditorState& st) {
                 st.clipboard = {note(62, 0, 0.5f, 90)};
                 st.snap_index = 2;
                 st.active_track = 1;
               },
               cmd::Paste{7.9f}, "paste · 1 nota(s) @ beat 8.0", 1, [](const EditorState& st) {
                 // On the half-beat grid 7.9 becomes 8.0. The clipboard keeps its note, so it can
                 // be pasted again.
                 EXPECT_EQ(notes(st, 1)[1], note(62, 8, 0.5f, 90));
                 EXPECT_EQ(st.selected, (Sel{1, 1}));
                 EXPECT_EQ(st.clipboard.size(), 1u);
               }});
  v.push_back({"Paste_two_notes",
               [](EditorState& st) {
                 st.clipboard = {note(60, 0, 1, 80), note(64, 0.5f, 1, 81)};
                 st.active_track = 2;
               },
               cmd::Paste{2.2f}, "paste · 2 nota(s) @ beat 2.0", 1, [](const EditorState& st) {
                 // The anchor 2.2 snaps to 2, and the second note keeps its distance of 0.5
                 // without being snapped itself. The selection goes to the first clipboard note,
                 // not to the one added last.
                 EXPECT_EQ(notes(st, 2), (std::vector{note(60, 2, 1, 80), note(64, 2.5f, 1, 81)}));
                 EXPECT_EQ(st.selected, (Sel{2, 0}));
               }});
  v.push_back({"Paste_empty_clipboard", none, cmd::Paste{1.0f}, std::nullopt, 0, nullptr});

  // ---- snap ----
  v.push_back({"SetSnap", none, cmd::SetSnap{3}, "snap · 1/4", 0,
               [](const EditorState& st) { EXPECT_EQ(st.snap_index, 3); }});
  // 1 is the setting in the starting state, so choosing it again is no change.
  v.push_back({"SetSnap_same", none, cmd::SetSnap{1}, std::nullopt, 0, nullptr});
  // An index without a grid is ignored, and the current setting stays.
  v.push_back({"SetSnap_outside_table_ignored", none, cmd::SetSnap{6}, std::nullopt, 0,
               [](const EditorState& st) { EXPECT_EQ(st.snap_index, 1); }});

  // ---- tracks ----
  v.push_back({"SelectTrack", none, cmd::SelectTrack{2}, "active · pista 2 (voz)", 0,
               [](const EditorState& st) { EXPECT_EQ(st.active_track, 2u); }});
  // Track 0 is active from the start, so selecting it again reports nothing.
  v.push_back({"SelectTrack_already_active", none, cmd::SelectTrack{0}, std::nullopt, 0, nullptr});
  v.push_back({"SelectTrack_missing", none, cmd::SelectTrack{3}, std::nullopt, 0, nullptr});
  // 2 plus 1, modulo three tracks, is 0. The active track is not part of the score, so there is no
  // undo step.
  v.push_back({"CycleActiveTrack_wraps", [](EditorState& st) { st.active_track = 2; }, cmd::CycleActiveTrack{},
               "active · pista 0 (piano)", 0, [](const EditorState& st) { EXPECT_EQ(st.active_track, 0u); }});
  v.push_back({"NewTrack", none, cmd::NewTrack{}, "new · pista 3 (track 4)", 1, [](const EditorState& st) {
                 ASSERT_EQ(st.score.tracks.size(), 4u);
                 // The new track is compared as a whole, so apart from the name every field must
                 // have its default. The index is 3 while the name says 4, because the name uses
                 // the separate counter.
                 EXPECT_EQ(st.score.tracks[3], melvo_core::score::Track{.name = "track 4"});
                 EXPECT_EQ(st.active_track, 3u);
                 EXPECT_EQ(st.next_track_number, 5u);
               }});
  v.push_back({"DeleteActiveTrack_middle_shifts_later_selection",
               both([](EditorState& st) { st.active_track = 1; }, select(2, 0)), cmd::DeleteActiveTrack{},
               "deleted · pista 1 (bajo)", 1, [](const EditorState& st) {
                 // The active index stays 1 and now means the track that used to be number 2. The
                 // selection on that track follows it from 2 to 1.
                 EXPECT_EQ(st.score.tracks.size(), 2u);
                 EXPECT_EQ(st.active_track, 1u);
                 EXPECT_EQ(st.selected, (Sel{1, 0}));
               }});
  v.push_back({"DeleteActiveTrack_last_index_moves_active",
               both([](EditorState& st) { st.active_track = 2; }, select(2, 0)), cmd::DeleteActiveTrack{},
               "deleted · pista 2 (voz)", 1, [](const EditorState& st) {
                 // The deleted track was the last one, so index 2 no longer exists and the active
                 // index drops to 1. The selection was on that track and goes with it.
                 EXPECT_EQ(st.active_track, 1u);
                 EXPECT_FALSE(st.selected);
               }});
  // An index of 9 is taken as the last track for the deletion and then brought back into range.
  // The selection on track 0 is not disturbed.
  v.push_back({"DeleteActiveTrack_active_past_end",
               both([](EditorState& st) { st.active_track = 9; }, select(0, 1)), cmd::DeleteActiveTrack{},
               "deleted · pista 2 (voz)", 1, [](const EditorState& st) {
                 EXPECT_EQ(st.active_track, 1u);
                 EXPECT_EQ(st.selected, (Sel{0, 1}));
               }});
  // The setup cuts the score down to one track before the snapshot is taken, so the refusal shows
  // an unchanged score along with its message.
  v.push_back({"DeleteActiveTrack_only_track",
               [](EditorState& st) { st.score.tracks.resize(1); }, cmd::DeleteActiveTrack{},
               "no se puede borrar la última pista", 0, nullptr});

  // ---- mix ----
  v.push_back({"NudgeTrackVolume", none, cmd::NudgeTrackVolume{0, 0.3f}, "pista 0 · vol 1.30", 1,
               [](const EditorState& st) { EXPECT_FLOAT_EQ(st.score.tracks[0].volume, 1.3f); }});
  // Here exact equality holds, because the clamp returns the limit itself.
  v.push_back({"NudgeTrackVolume_ceiling", none, cmd::NudgeTrackVolume{1, 1.0f}, "pista 1 · vol 1.50", 1,
               [](const EditorState& st) { EXPECT_EQ(st.score.tracks[1].volume, 1.5f); }});
  // 1.6 is clamped back to 1.5, where the volume already was, so no undo step is made.
  v.push_back({"NudgeTrackVolume_at_ceiling", [](EditorState& st) { st.score.tracks[1].volume = 1.5f; },
               cmd::NudgeTrackVolume{1, 0.1f}, std::nullopt, 0, nullptr});
  v.push_back({"NudgeTrackVolume_missing", none, cmd::NudgeTrackVolume{3, 0.1f}, std::nullopt, 0, nullptr});
  // Only the status is tested here: a nudge far below zero stops at 0.00.
  v.push_back({"NudgeActiveVolume_floor", [](EditorState& st) { st.active_track = 2; },
               cmd::NudgeActiveVolume{-5.0f}, "pista 2 · vol 0.00", 1, nullptr});
  // The label gives the side and a percentage, so -0.96 reads L96.
  v.push_back({"NudgeTrackPan_left", none, cmd::NudgeTrackPan{0, -0.96f}, "pista 0 · pan L96", 1,
               [](const EditorState& st) { EXPECT_EQ(st.score.tracks[0].pan, -0.96f); }});
  // -1.5 is clamped to -1, the current value, so nothing changes.
  v.push_back({"NudgeTrackPan_at_left_edge", [](EditorState& st) { st.score.tracks[0].pan = -1.0f; },
               cmd::NudgeTrackPan{0, -0.5f}, std::nullopt, 0, nullptr});
  // 0.25 plus 0.5 is exactly 0.75, which reads R75.
  v.push_back({"NudgeTrackPan_right", [](EditorState& st) { st.score.tracks[1].pan = 0.25f; },
               cmd::NudgeTrackPan{1, 0.5f}, "pista 1 · pan R75", 1, nullptr});
  // 0.5 minus 0.47 leaves about 0.03. That is close enough to the middle to be labelled C,
  // although the stored pan is not zero.
  v.push_back({"NudgeActivePan_centre_label", [](EditorState& st) { st.score.tracks[0].pan = 0.5f; },
               cmd::NudgeActivePan{-0.47f}, "pista 0 · pan C", 1,
               [](const EditorState& st) { EXPECT_NEAR(st.score.tracks[0].pan, 0.03f, 1e-6f); }});
  // Active index 3 names no track. Mixing commands have no fallback to the last track, so nothing
  // may happen.
  v.push_back({"NudgeActivePan_no_active_track", [](EditorState& st) { st.active_track = 3; },
               cmd::NudgeActivePan{0.1f}, std::nullopt, 0, nullptr});
  v.push_back({"ToggleTrackMute_on", none, cmd::ToggleTrackMute{1}, "pista 1 · mute on", 1,
               [](const EditorState& st) { EXPECT_TRUE(st.score.tracks[1].mute); }});
  v.push_back({"ToggleActiveMute_off", [](EditorState& st) { st.score.tracks[0].mute = true; },
               cmd::ToggleActiveMute{}, "pista 0 · mute off", 1, nullptr});
  // Toggles on the active track follow the same rule as nudges: a missing track means no action.
  v.push_back({"ToggleActiveMute_no_active_track", [](EditorState& st) { st.active_track = 5; },
               cmd::ToggleActiveMute{}, std::nullopt, 0, nullptr});
  v.push_back({"ToggleTrackSolo_on", none, cmd::ToggleTrackSolo{2}, "pista 2 · solo on", 1,
               [](const EditorState& st) { EXPECT_TRUE(st.score.tracks[2].solo); }});
  v.push_back({"ToggleActiveSolo_off", [](EditorState& st) { st.score.tracks[0].solo = true; },
               cmd::ToggleActiveSolo{}, "pista 0 · solo off", 1, nullptr});
  v.push_back({"ToggleTrackSolo_missing", none, cmd::ToggleTrackSolo{3}, std::nullopt, 0, nullptr});
  // Visibility is stored on the track, so hiding it changes the score and can be undone.
  v.push_back({"ToggleTrackVisible_hide", none, cmd::ToggleTrackVisible{0}, "pista 0 · oculta en lienzo", 1,
               [](const EditorState& st) { EXPECT_FALSE(st.score.tracks[0].visible); }});
  v.push_back({"ToggleTrackVisible_show", [](EditorState& st) { st.score.tracks[0].visible = false; },
               cmd::ToggleTrackVisible{0}, "pista 0 · visible en lienzo", 1, nullptr});

  // ---- tempo ----
  v.push_back({"NudgeTempo_ceiling", [](EditorState& st) { st.score.tempo_bpm = 280; }, cmd::NudgeTempo{50},
               "tempo 300 bpm", 1, [](const EditorState& st) { EXPECT_EQ(st.score.tempo_bpm, 300.0f); }});
  // 301 is clamped to 300, the present tempo, so the command is silent.
  v.push_back({"NudgeTempo_at_ceiling", [](EditorState& st) { st.score.tempo_bpm = 300; }, cmd::NudgeTempo{1},
               std::nullopt, 0, nullptr});
  // 40 minus 20 would be 20, below the slowest tempo allowed, so it stops at 30.
  v.push_back({"NudgeTempo_floor", [](EditorState& st) { st.score.tempo_bpm = 40; }, cmd::NudgeTempo{-20},
               "tempo 30 bpm", 1, nullptr});
  // The status rounds the tie 120.5 to the even 120, while the stored tempo keeps its half.
  v.push_back({"NudgeTempo_half_shows_even", none, cmd::NudgeTempo{0.5f}, "tempo 120 bpm", 1,
               [](const EditorState& st) { EXPECT_EQ(st.score.tempo_bpm, 120.5f); }});

  // ---- key ----
  const auto with_key = [](Scale s) { return [=](EditorState& st) { st.score.key = s; }; };
  v.push_back({"CycleKeyRoot_without_key", none, cmd::CycleKeyRoot{}, "key · C major", 1,
               [](const EditorState& st) { EXPECT_EQ(st.score.key, Scale::major(PitchClass::C)); }});
  // Only the root moves, one semitone from A to A#; the minor mode is recognised and carried over.
  v.push_back({"CycleKeyRoot_keeps_minor", with_key(Scale::natural_minor(PitchClass::A)), cmd::CycleKeyRoot{},
               "key · A# minor", 1,
               [](const EditorState& st) { EXPECT_EQ(st.score.key, Scale::natural_minor(PitchClass::As)); }});
  // B is the last root, so the next step removes the key instead of returning to C.
  v.push_back({"CycleKeyRoot_from_B_removes_key", with_key(Scale::major(PitchClass::B)), cmd::CycleKeyRoot{},
               "key · none", 1, [](const EditorState& st) { EXPECT_FALSE(st.score.key); }});
  // This set of degrees is none of the three known modes. It is treated as major, so moving the
  // root also replaces the degrees.
  v.push_back({"CycleKeyRoot_other_set_becomes_major", with_key(Scale{PitchClass::D, {0, 2, 3, 5, 7, 9, 10}}),
               cmd::CycleKeyRoot{}, "key · D# major", 1,
               [](const EditorState& st) { EXPECT_EQ(st.score.key, Scale::major(PitchClass::Ds)); }});
  v.push_back({"CycleKeyMode_without_key", none, cmd::CycleKeyMode{}, "key · C major", 1, nullptr});
  v.push_back({"CycleKeyMode_major_to_minor", with_key(Scale::major(PitchClass::D)), cmd::CycleKeyMode{},
               "key · D minor", 1, nullptr});
  // The root D is kept while the mode moves on; the status calls the pentatonic "pent5".
  v.push_back({"CycleKeyMode_minor_to_pent", with_key(Scale::natural_minor(PitchClass::D)), cmd::CycleKeyMode{},
               "key · D pent5", 1, nullptr});
  v.push_back({"CycleKeyMode_pent_to_major", with_key(Scale::pentatonic_major(PitchClass::D)),
               cmd::CycleKeyMode{}, "key · D major", 1, nullptr});
  // The switch belongs to the editor and not to the score, so turning it on leaves no undo step.
  // Without a key the status adds the hint.
  v.push_back({"ToggleSnapToKey_on_without_key", none, cmd::ToggleSnapToKey{},
               "snap-key · on · (sin key — Q/K para definirla)", 0,
               [](const EditorState& st) { EXPECT_TRUE(st.snap_to_key); }});
  v.push_back({"ToggleSnapToKey_on_with_key", with_key(Scale::major(PitchClass::E)), cmd::ToggleSnapToKey{},
               "snap-key · on", 0, nullptr});
  v.push_back({"ToggleSnapToKey_off", [](EditorState& st) { st.snap_to_key = true; }, cmd::ToggleSnapToKey{},
               "snap-key · off", 0, [](const EditorState& st) { EXPECT_FALSE(st.snap_to_key); }});

  // ---- master delay ----
  const auto with_delay = [](float time) {
    // The two other settings are the same in all rows, so the status lines differ only in the
    // time.
    return [=](EditorState& st) { st.score.master_delay = DelayParams{time, 0.35f, 0.25f}; };
  };
  v.push_back({"ToggleDelay_on", none, cmd::ToggleDelay{}, "delay · 1/8 · fb 0.35 · mix 0.25", 1,
               [](const EditorState& st) { EXPECT_EQ(st.score.master_delay, (DelayParams{0.5f, 0.35f, 0.25f})); }});
  // Switching off reports just "off", whatever time was set before.
  v.push_back({"ToggleDelay_off", with_delay(1.0f), cmd::ToggleDelay{}, "delay · off", 1,
               [](const EditorState& st) { EXPECT_FALSE(st.score.master_delay); }});
  // Index 2 is 1.5 beats, a dotted quarter. The first dot after 1/4 belongs to the note name, and
  // the second is the separator.
  v.push_back({"SetDelayTime_dotted_quarter", with_delay(0.5f), cmd::SetDelayTime{2},
               "delay · 1/4· · fb 0.35 · mix 0.25", 1,
               [](const EditorState& st) { EXPECT_EQ(st.score.master_delay->time_beats, 1.5f); }});
  v.push_back({"SetDelayTime_same", with_delay(0.5f), cmd::SetDelayTime{0}, std::nullopt, 0, nullptr});
  // The table has five times, so 5 is the first index outside it.
  v.push_back({"SetDelayTime_outside_table", with_delay(0.5f), cmd::SetDelayTime{5}, std::nullopt, 0, nullptr});
  // With the delay off the command explains itself in a text, but the score must stay as it was.
  v.push_back({"SetDelayTime_without_delay", none, cmd::SetDelayTime{1}, "delay off (no se puede fijar tiempo)",
               0, nullptr});
  // 0.6 matches no table entry, so the time goes to 1.0, shown as 1/4.
  v.push_back({"CycleDelayTime_unknown_time", with_delay(0.6f), cmd::CycleDelayTime{},
               "delay · 1/4 · fb 0.35 · mix 0.25", 1,
               [](const EditorState& st) { EXPECT_EQ(st.score.master_delay->time_beats, 1.0f); }});
  // 0.2505 is within 0.001 of 0.25, the last entry, so the next one is the first, 0.5.
  v.push_back({"CycleDelayTime_wraps", with_delay(0.2505f), cmd::CycleDelayTime{},
               "delay · 1/8 · fb 0.35 · mix 0.25", 1, nullptr});
  v.push_back({"CycleDelayTime_without_delay", none, cmd::CycleDelayTime{},
               "delay off (no se puede ciclar tiempo)", 0, nullptr});

  // ---- master reverb ----
  const auto with_reverb = [](float room) {
    // Damping and mix differ from the values ToggleReverb starts with, so the status lines show
    // whether changing the room kept them.
    return [=](EditorState& st) { st.score.master_reverb = ReverbParams{room, 0.3f, 0.1f}; };
  };
  v.push_back({"ToggleReverb_on", none, cmd::ToggleReverb{}, "reverb · sala · damp 0.50 · mix 0.25", 1, nullptr});
  // As with the delay, switching off drops all settings and reports only "off".
  v.push_back({"ToggleReverb_off", with_reverb(0.85f), cmd::ToggleReverb{}, "reverb · off", 1, nullptr});
  v.push_back({"SetReverbRoom", with_reverb(0.5f), cmd::SetReverbRoom{2}, "reverb · catedral · damp 0.30 · mix 0.10",
               1, nullptr});
  // 0.2501 counts as the 0.25 of index 0, so setting it again is no change.
  v.push_back({"SetReverbRoom_same", with_reverb(0.2501f), cmd::SetReverbRoom{0}, std::nullopt, 0, nullptr});
  // The table has three rooms, so 3 is just outside.
  v.push_back({"SetReverbRoom_outside_table", with_reverb(0.5f), cmd::SetReverbRoom{3}, std::nullopt, 0, nullptr});
  v.push_back({"SetReverbRoom_without_reverb", none, cmd::SetReverbRoom{0}, "reverb off (no se puede fijar sala)",
               0, nullptr});
  // From the largest room, 0.85, the cycle returns to the smallest, shown as "cuarto".
  v.push_back({"CycleReverbRoom_wraps", with_reverb(0.85f), cmd::CycleReverbRoom{},
               "reverb · cuarto · damp 0.30 · mix 0.10", 1, nullptr});
  // 0.7 is in no table entry and goes to the middle room, 0.5.
  v.push_back({"CycleReverbRoom_unknown_room", with_reverb(0.7f), cmd::CycleReverbRoom{},
               "reverb · sala · damp 0.30 · mix 0.10", 1, nullptr});
  v.push_back({"CycleReverbRoom_without_reverb", none, cmd::CycleReverbRoom{},
               "reverb off (no se puede ciclar sala)", 0, nullptr});

  // ---- automation ----
  v.push_back({"AddVolumePoint_shows_beat_as_given", none, cmd::AddVolumePoint{-2.0f},
               "vol auto · pista 0 · beat -2.0 · 1 pt · v 1.00", 1, [](const EditorState& st) {
                 // The point is stored at beat 0 while the status repeats the -2.0 it was given.
                 // The value 1.0 is the track's own volume.
                 EXPECT_EQ(st.score.tracks[0].volume_automation, lane({{0.0f, 1.0f}}));
               }});
  v.push_back({"AddVolumePoint_replaces_close_point",
               [](EditorState& st) {
                 st.score.tracks[0].volume = 0.5f;
                 st.score.tracks[0].volume_automation = lane({{1, 1}, {4, 1}});
               },
               cmd::AddVolumePoint{4.0000001f}, "vol auto · pista 0 · beat 4.0 · 2 pt · v 0.50", 1,
               [](const EditorState& st) {
                 // The point at beat 4 is overwritten with the current volume instead of doubled,
                 // so the count stays at 2.
                 EXPECT_EQ(st.score.tracks[0].volume_automation, lane({{1, 1}, {4, 0.5f}}));
               }});
  // 3.25 is shown with one decimal, where the tie rounds to the even 3.2. The value recorded is
  // the track's pan.
  v.push_back({"AddPanPoint", [](EditorState& st) { st.score.tracks[0].pan = 0.3f; }, cmd::AddPanPoint{3.25f},
               "pan auto · pista 0 · beat 3.2 · 1 pt · p 0.30", 1, nullptr});
  // There is no fourth track to hold the point, and the command does not fall back to the last
  // one.
  v.push_back({"AddVolumePoint_no_active_track", [](EditorState& st) { st.active_track = 3; },
               cmd::AddVolumePoint{1.0f}, std::nullopt, 0, nullptr});
  v.push_back({"ClearAutomation",
               [](EditorState& st) {
                 st.score.tracks[0].volume_automation = lane({{1, 1}});
                 // A lane without points is still a lane. One command has to remove both kinds, in
                 // a single undo step.
                 st.score.tracks[0].pan_automation = lane({});
               },
               cmd::ClearAutomation{}, "automation off · pista 0", 1, [](const EditorState& st) {
                 EXPECT_FALSE(st.score.tracks[0].volume_automation);
                 EXPECT_FALSE(st.score.tracks[0].pan_automation);
               }});
  v.push_back({"ClearAutomation_without_lanes", none, cmd::ClearAutomation{}, std::nullopt, 0, nullptr});
  v.push_back({"InsertAutomationPoint_volume_clamps", none, cmd::InsertAutomationPoint{true, -1.0f, 2.0f, 1},
               "vol auto · pista 1 · insert beat 0.0 val 1.50 · 1 pt", 1, [](const EditorState& st) {
                 // Beat -1 is raised to 0 and value 2.0 lowered to 1.5. The status shows the
                 // limited beat here, unlike AddVolumePoint.
                 EXPECT_EQ(st.score.tracks[1].volume_automation, lane({{0.0f, 1.5f}}));
               }});
  v.push_back({"InsertAutomationPoint_pan_clamps",
               [](EditorState& st) { st.score.tracks[1].pan_automation = lane({{1, 0}}); },
               cmd::InsertAutomationPoint{false, 2.0f, -3.0f, 1}, "pan auto · pista 1 · insert beat 2.0 val -1.00 · 2 pt",
               1, [](const EditorState& st) {
                 // The pan lane has its own limits, so -3 becomes -1 and not the 0 a volume lane
                 // would give.
                 EXPECT_EQ(st.score.tracks[1].pan_automation, lane({{1, 0}, {2, -1}}));
               }});
  v.push_back({"InsertAutomationPoint_missing_track", none, cmd::InsertAutomationPoint{true, 1, 1, 3},
               std::nullopt, 0, nullptr});
  v.push_back({"DeleteAutomationPoint_last_point_removes_lane",
               [](EditorState& st) {
                 st.score.tracks[0].pan = -0.4f;
                 st.score.tracks[0].pan_automation = lane({{2, 0.9f}});
               },
               cmd::DeleteAutomationPoint{false, 0, 0}, "pan auto · pista 0 · del #0 · lane off", 1,
               [](const EditorState& st) {
                 EXPECT_FALSE(st.score.tracks[0].pan_automation);
                 // With the lane gone, the pan at beat 2 is the track's own -0.4 again and no
                 // longer the 0.9 of the deleted point.
                 EXPECT_EQ(st.score.tracks[0].pan_at(2.0f), -0.4f);
               }});
  v.push_back({"DeleteAutomationPoint_keeps_lane",
               [](EditorState& st) { st.score.tracks[0].volume_automation = lane({{1, 1}, {2, 0}, {3, 1}}); },
               cmd::DeleteAutomationPoint{true, 0, 1}, "vol auto · pista 0 · del #1", 1, [](const EditorState& st) {
                 // Removing the middle point leaves its neighbours in order and keeps the lane.
                 EXPECT_EQ(st.score.tracks[0].volume_automation, lane({{1, 1}, {3, 1}}));
               }});
  // One point means that index 1 is the first one missing.
  v.push_back({"DeleteAutomationPoint_missing_point",
               [](EditorState& st) { st.score.tracks[0].volume_automation = lane({{1, 1}}); },
               cmd::DeleteAutomationPoint{true, 0, 1}, std::nullopt, 0, nullptr});
  v.push_back({"DeleteAutomationPoint_missing_lane", none, cmd::DeleteAutomationPoint{false, 0, 0}, std::nullopt,
               0, nullptr});
  // All three points share a value, so a row that changes only the beat is not mixed up with a
  // change of value.
  const Setup three_points = [](EditorState& st) {
    st.score.tracks[0].volume_automation = lane({{1, 0.5f}, {2, 0.5f}, {3, 0.5f}});
  };
  v.push_back({"MoveAutomationPoint_stops_before_next", three_points,
               cmd::MoveAutomationPoint{true, 5.0f, 0.8f, 0, 1}, "vol auto · pista 0 · pt #1 → beat 3.0 val 0.80", 1,
               [](const EditorState& st) {
                 const auto& p = st.score.tracks[0].volume_automation->points[1];
                 // Exact equality works because the expected number is built from the same float
                 // expression as the limit. The status rounds 2.9999 to 3.0.
                 EXPECT_EQ(p.beat, 3.0f - 0.0001f);
                 EXPECT_EQ(p.value, 0.8f);
               }});
  v.push_back({"MoveAutomationPoint_stops_after_previous", three_points,
               cmd::MoveAutomationPoint{true, 0.0f, 0.5f, 0, 1}, "vol auto · pista 0 · pt #1 → beat 1.0 val 0.50", 1,
               [](const EditorState& st) {
                 // Beat 0 lies before the previous point at 1, so the moved point stops just
                 // behind that one.
                 EXPECT_EQ(st.score.tracks[0].volume_automation->points[1].beat, 1.0f + 0.0001f);
               }});
  // The first point has no predecessor, so its lower limit is 0. The value 9 is cut to the volume
  // limit of 1.5.
  v.push_back({"MoveAutomationPoint_first_not_below_zero", three_points,
               cmd::MoveAutomationPoint{true, -4.0f, 9.0f, 0, 0}, "vol auto · pista 0 · pt #0 → beat 0.0 val 1.50", 1,
               nullptr});
  // The last point has no successor, so beat 100 is accepted as it is.
  v.push_back({"MoveAutomationPoint_last_unbounded", three_points, cmd::MoveAutomationPoint{true, 100.0f, 0.5f, 0, 2},
               "vol auto · pista 0 · pt #2 → beat 100.0 val 0.50", 1, nullptr});
  // Beat and value both equal the stored ones; a difference in either would have been enough for
  // an undo step.
  v.push_back({"MoveAutomationPoint_unchanged", three_points, cmd::MoveAutomationPoint{true, 2.0f, 0.5f, 0, 1},
               std::nullopt, 0, nullptr});
  v.push_back({"MoveAutomationPoint_missing_point", three_points, cmd::MoveAutomationPoint{true, 2.0f, 0.5f, 0, 3},
               std::nullopt, 0, nullptr});
  // The beat is the same and only the value moves, so this row also shows that a change of value
  // alone is recorded.
  v.push_back({"MoveAutomationPoint_pan_value_clamped",
               [](EditorState& st) { st.score.tracks[2].pan_automation = lane({{4, 0}}); },
               cmd::MoveAutomationPoint{false, 4.0f, -2.0f, 2, 0}, "pan auto · pista 2 · pt #0 → beat 4.0 val -1.00", 1,
               nullptr});

  // ---- waveform layer ----
  v.push_back({"AddWaveOp_creates_layer", none, cmd::AddWaveOp{0, melvo_core::score::Gain{1, 2, 0.5f}},
               "onda · op en pista 0", 1, [](const EditorState& st) {
                 // The track had no layer, so the first operation creates one that holds just that
                 // operation.
                 EXPECT_EQ(st.score.tracks[0].wave, (WaveLayer{{melvo_core::score::Gain{1, 2, 0.5f}}}));
               }});
  v.push_back({"AddWaveOp_appends",
               [](EditorState& st) { st.score.tracks[1].wave = WaveLayer{{melvo_core::score::Silence{0, 1}}}; },
               cmd::AddWaveOp{1, melvo_core::score::FadeIn{2, 3}}, "onda · op en pista 1", 1,
               [](const EditorState& st) { EXPECT_EQ(st.score.tracks[1].wave->ops.size(), 2u); }});
  v.push_back({"AddWaveOp_missing_track", none, cmd::AddWaveOp{3, melvo_core::score::Silence{0, 1}}, std::nullopt,
               0, nullptr});
  // A layer without operations still counts as present, so clearing it changes the score and
  // leaves an undo step.
  v.push_back({"ClearWave", [](EditorState& st) { st.score.tracks[0].wave = WaveLayer{}; }, cmd::ClearWave{0},
               "onda · limpia pista 0", 1, [](const EditorState& st) { EXPECT_FALSE(st.score.tracks[0].wave); }});
  v.push_back({"ClearWave_without_layer", none, cmd::ClearWave{0}, std::nullopt, 0, nullptr});

  return v;
}

class CommandTable : public ::testing::TestWithParam<Case> {};

// Runs once per row. The order matters: the snapshot is taken after the setup and before the
// command, so only the command's own effect is measured.
TEST_P(CommandTable, StatusScoreAndUndoDepth) {
  const Case& c = GetParam();
  EditorState st = editor_test::three_track_state();
  if (c.setup) c.setup(st);
  const auto before = st.score;

  EXPECT_EQ(st.apply(c.command), c.status);
  // This has to be an ASSERT: going on with an empty stack would make the call to back() below
  // undefined.
  ASSERT_EQ(st.undo_stack.size(), c.undo_depth);
  if (c.undo_depth == 0) {
    EXPECT_EQ(st.score, before) << "the score must stay as it was";
  } else {
    // The newest undo entry must be the score from before the command. The score must also really
    // differ from it, so a step that undoes nothing would fail here.
    EXPECT_EQ(st.undo_stack.back(), before);
    EXPECT_NE(st.score, before);
  }
  EXPECT_TRUE(st.redo_stack.empty());
  // Calling an empty std::function throws, so rows with a null check are skipped here.
  if (c.check) c.check(st);
}

// Takes each test's name from its row, so a failure can be traced to the row and run alone by
// filter.
INSTANTIATE_TEST_SUITE_P(Commands, CommandTable, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

// The command's number is its position in EditCommand; the application builds commands by it.
TEST(EditCommand, VariantOrderIsTheCommandNumber) {
  // Default-made commands are enough, since only the type decides the index. Inserting a type in
  // the middle of the variant would shift the later numbers, while one added at the end leaves
  // these as they are.
  const std::vector<std::pair<EditCommand, std::size_t>> expected = {
      {cmd::AddNote{}, 0},
      {cmd::DeleteNote{}, 1},
      {cmd::SelectNote{}, 2},
      {cmd::SelectTrack{}, 3},
      {cmd::NudgeTrackVolume{}, 4},
      {cmd::NudgeTrackPan{}, 5},
      {cmd::ToggleTrackMute{}, 6},
      {cmd::ToggleTrackVisible{}, 7},
      {cmd::ToggleTrackSolo{}, 8},
      {cmd::SetSnap{}, 9},
      {cmd::SetDelayTime{}, 10},
      {cmd::SetReverbRoom{}, 11},
      {cmd::MoveSelected{}, 12},
      {cmd::DragSelected{}, 13},
      {cmd::DragResizeSelected{}, 14},
      {cmd::DeleteSelected{}, 15},
      {cmd::ResizeSelected{}, 16},
      {cmd::NudgeVelocity{}, 17},
      {cmd::NudgeTempo{}, 18},
      {cmd::CycleActiveTrack{}, 19},
      {cmd::NewTrack{}, 20},
      {cmd::DeleteActiveTrack{}, 21},
      {cmd::Copy{}, 22},
      {cmd::Cut{}, 23},
      {cmd::Paste{}, 24},
      {cmd::DuplicateSelected{}, 25},
      {cmd::ToggleActiveMute{}, 26},
      {cmd::ToggleActiveSolo{}, 27},
      {cmd::NudgeActiveVolume{}, 28},
      {cmd::NudgeActivePan{}, 29},
      {cmd::CycleKeyRoot{}, 30},
      {cmd::CycleKeyMode{}, 31},
      {cmd::ToggleDelay{}, 32},
      {cmd::CycleDelayTime{}, 33},
      {cmd::ToggleReverb{}, 34},
      {cmd::CycleReverbRoom{}, 35},
      {cmd::AddVolumePoint{}, 36},
      {cmd::AddPanPoint{}, 37},
      {cmd::ClearAutomation{}, 38},
      {cmd::InsertAutomationPoint{}, 39},
      {cmd::DeleteAutomationPoint{}, 40},
      {cmd::MoveAutomationPoint{}, 41},
      {cmd::ToggleSnapToKey{}, 42},
      {cmd::AddWaveOp{}, 43},
      {cmd::ClearWave{}, 44},
      {cmd::RecordNote{}, 45},
  };
  // The numbers run from 0 to 45; the count catches a row lost from the list.
  ASSERT_EQ(expected.size(), 46u);
  for (const auto& [command, number] : expected) EXPECT_EQ(command.index(), number);
}

}  // namespace
