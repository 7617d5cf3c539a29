// Construction, undo and redo, drags, snap cycling, loop region and metronome.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include <melvo_editor_core/editor.hpp>

#include "editor_support.hpp"

namespace {

using melvo_core::score::Score;
using melvo_core::score::Track;
using melvo_editor_core::EditorState;
using editor_test::note;
namespace cmd = melvo_editor_core::cmd;

// A score without tracks is given one before the state is built, while its other fields pass
// through: the tempo of 97 must survive. The counter is then the number of tracks plus one, here 1
// + 1 = 2.
TEST(EditorStateWithScore, EmptyScoreGetsTrackOne) {
  Score s;
  s.tempo_bpm = 97.0f;
  const EditorState st = EditorState::with_score(s);
  ASSERT_EQ(st.score.tracks.size(), 1u);
  EXPECT_EQ(st.score.tracks[0], Track{.name = "track 1"});
  EXPECT_EQ(st.score.tempo_bpm, 97.0f);
  EXPECT_EQ(st.next_track_number, 2u);
}

TEST(EditorStateWithScore, StartsCleanAroundExistingTracks) {
  const EditorState st = editor_test::three_track_state();
  EXPECT_EQ(st.score, editor_test::three_track_score());
  // Three tracks are already there, so the next new one is number 4.
  EXPECT_EQ(st.next_track_number, 4u);
  EXPECT_FALSE(st.selected);
  EXPECT_EQ(st.active_track, 0u);
  EXPECT_TRUE(st.clipboard.empty());
  EXPECT_TRUE(st.undo_stack.empty());
  EXPECT_TRUE(st.redo_stack.empty());
  EXPECT_FALSE(st.drag_snapshot);
  EXPECT_FALSE(st.path);
  EXPECT_FALSE(st.loop_region);
  EXPECT_FALSE(st.metronome);
  EXPECT_FALSE(st.snap_to_key);
  // Index 1 is the "1/1" row of the snap table checked at the end of the file; index 0 is "free".
  EXPECT_EQ(st.snap_index, 1);
}

TEST(EditorStateMake, FreshScoreWithTempo) {
  const EditorState st = EditorState::make(84.0f);
  EXPECT_EQ(st.score.tempo_bpm, 84.0f);
  EXPECT_FALSE(st.score.key);
  EXPECT_FALSE(st.score.master_delay);
  EXPECT_FALSE(st.score.master_reverb);
  EXPECT_TRUE(st.score.sections.empty());
  ASSERT_EQ(st.score.tracks.size(), 1u);
  EXPECT_EQ(st.score.tracks[0].name, "track 1");
  EXPECT_EQ(st.next_track_number, 2u);
}

// Two numberings meet in these status texts: "pista 3" is the zero-based position, "track 4" the
// name taken from the counter. The deletion reports the same track, which shows that a new track
// becomes the active one.
TEST(EditorStateNewTrack, NumbersFollowTheStartUpCount) {
  EditorState st = editor_test::three_track_state();
  EXPECT_EQ(st.apply(cmd::NewTrack{}), "new · pista 3 (track 4)");
  EXPECT_EQ(st.apply(cmd::DeleteActiveTrack{}), "deleted · pista 3 (track 4)");
  // The counter never goes back, so a name is not reused after a deletion.
  EXPECT_EQ(st.apply(cmd::NewTrack{}), "new · pista 3 (track 5)");
}

// 101 changes are made against a limit of 100. Every undo entry is the score before one change, so
// the entry dropped is the original at tempo 120, and 100 undos end at 121, the score after the
// first nudge.
TEST(EditorStateUndo, HistoryKeepsTheLatestHundredSteps) {
  EditorState st = editor_test::three_track_state();
  const Score original = st.score;
  ASSERT_TRUE(st.apply(cmd::NudgeTempo{1.0f}));
  const Score after_first = st.score;
  for (int i = 0; i < 100; ++i) ASSERT_TRUE(st.apply(cmd::NudgeTempo{1.0f}));
  // 120 + 1 + 100 nudges of 1.
  EXPECT_EQ(st.score.tempo_bpm, 221.0f);
  EXPECT_EQ(st.undo_stack.size(), 100u);
  for (int i = 0; i < 100; ++i) ASSERT_EQ(st.undo(), "undo");
  // With the stack empty, undo returns nothing and must leave the score as it is, which the
  // comparison below relies on.
  EXPECT_EQ(st.undo(), std::nullopt);
  // The first change fell out of the history.
  EXPECT_EQ(st.score, after_first);
  EXPECT_NE(st.score, original);
  EXPECT_EQ(st.redo_stack.size(), 100u);
}

// Four commands leave three steps, because SelectTrack changes the active track and not the score.
// Three undos must give back s0 and three redos s3, whole scores compared by value.
TEST(EditorStateUndo, UndoAndRedoExchangeWholeScores) {
  EditorState st = editor_test::three_track_state();
  st.clipboard = {note(1, 0, 1, 1)};
  const Score s0 = st.score;
  st.apply(cmd::ToggleDelay{});
  st.apply(cmd::CycleKeyRoot{});
  st.apply(cmd::SelectTrack{2});
  st.apply(cmd::InsertAutomationPoint{true, 1.0f, 0.5f, 2});
  const Score s3 = st.score;
  ASSERT_EQ(st.undo_stack.size(), 3u);
  // Set by hand so that the next undo has a selection to clear. A selection is a pair of track and
  // note indices into the score being replaced, so it can't be carried over to the restored one.
  st.selected = {{0, 1}};

  EXPECT_EQ(st.undo(), "undo");
  EXPECT_FALSE(st.selected);
  EXPECT_EQ(st.undo(), "undo");
  EXPECT_EQ(st.undo(), "undo");
  EXPECT_EQ(st.score, s0);
  // Editor settings are not part of the history.
  EXPECT_EQ(st.active_track, 2u);
  EXPECT_EQ(st.clipboard.size(), 1u);
  EXPECT_EQ(st.undo(), std::nullopt);

  EXPECT_EQ(st.redo(), "redo");
  EXPECT_EQ(st.redo(), "redo");
  EXPECT_EQ(st.redo(), "redo");
  EXPECT_EQ(st.redo(), std::nullopt);
  EXPECT_EQ(st.score, s3);
  // Redo refills the undo stack, so the same three steps can be undone again.
  EXPECT_EQ(st.undo_stack.size(), 3u);
}

// Success of a command and a change to the score are separate things: a command can return a
// status and still leave both stacks alone. The pending redo may be dropped only when the score
// really changes.
TEST(EditorStateUndo, CommandsThatChangeNothingKeepPendingRedo) {
  EditorState st = editor_test::three_track_state();
  st.apply(cmd::NudgeTempo{5.0f});
  ASSERT_EQ(st.undo(), "undo");
  ASSERT_EQ(st.redo_stack.size(), 1u);

  EXPECT_TRUE(st.apply(cmd::SelectNote{0, 1}));
  EXPECT_TRUE(st.apply(cmd::Copy{}));
  EXPECT_TRUE(st.apply(cmd::SetSnap{4}));
  EXPECT_TRUE(st.apply(cmd::ToggleSnapToKey{}));
  // Neither track 7 nor note 7 exists, so the command is refused without a status.
  EXPECT_FALSE(st.apply(cmd::DeleteNote{7, 7}));
  EXPECT_TRUE(st.apply(cmd::MoveSelected{0.0f, 0}));  // reports, changes nothing
  EXPECT_EQ(st.undo_stack.size(), 0u);
  EXPECT_EQ(st.redo_stack.size(), 1u);

  EXPECT_EQ(st.redo(), "redo");
  // The redo brings back the nudge of 5 on 120, untouched by the commands in between.
  EXPECT_EQ(st.score.tempo_bpm, 125.0f);
}

// After two nudges and one undo each stack holds one step. The mute starts a new branch: it adds a
// second undo step and the undone nudge can no longer be redone.
TEST(EditorStateUndo, ChangeAfterUndoDropsRedo) {
  EditorState st = editor_test::three_track_state();
  st.apply(cmd::NudgeTempo{5.0f});
  st.apply(cmd::NudgeTempo{5.0f});
  st.undo();
  ASSERT_EQ(st.redo_stack.size(), 1u);
  EXPECT_TRUE(st.apply(cmd::ToggleTrackMute{0}));
  EXPECT_TRUE(st.redo_stack.empty());
  EXPECT_EQ(st.redo(), std::nullopt);
  EXPECT_EQ(st.undo_stack.size(), 2u);
}

// NaN is unequal to itself, so a score holding one never equals its own copy. Even selecting a
// note or setting the snap then counts as a change, and two commands give two steps.
TEST(EditorStateUndo, NanScoreAlwaysRecordsAStep) {
  EditorState st = editor_test::three_track_state();
  st.score.tracks[1].volume = std::numeric_limits<float>::quiet_NaN();
  EXPECT_TRUE(st.apply(cmd::SelectNote{0, 0}));
  EXPECT_TRUE(st.apply(cmd::SetSnap{0}));
  EXPECT_EQ(st.undo_stack.size(), 2u);
}

// The nudges and the undo put one step on each stack first, so the test can tell that moves inside
// a drag touch neither and that the commit alone adds a step and drops the redo.
TEST(EditorStateDrag, ManyMovesMakeOneStep) {
  EditorState st = editor_test::three_track_state();
  st.apply(cmd::NudgeTempo{1.0f});
  st.apply(cmd::NudgeTempo{1.0f});
  st.undo();
  ASSERT_EQ(st.redo_stack.size(), 1u);
  const Score before = st.score;
  st.apply(cmd::SelectNote{0, 0});
  st.begin_drag();
  for (int i = 1; i <= 10; ++i) {
    ASSERT_TRUE(st.apply(cmd::DragSelected{60, static_cast<float>(i)}));
  }
  EXPECT_TRUE(st.undo_stack.size() == 1u && st.redo_stack.size() == 1u) << "nothing recorded during a drag";
  // The note started first in the track and is now last, behind the one at beat 5, so the list is
  // kept in order of start. Velocity 100 shows that the selection followed the same note through
  // ten moves.
  EXPECT_EQ(st.score.tracks[0].notes.back(), note(60, 10, 1, 100));
  EXPECT_EQ(st.end_drag(), "drag committed");
  EXPECT_FALSE(st.drag_snapshot);
  EXPECT_EQ(st.undo_stack.size(), 2u);
  EXPECT_TRUE(st.redo_stack.empty());
  EXPECT_EQ(st.undo(), "undo");
  EXPECT_EQ(st.score, before);
}

// A drag groups other commands too. Eight notes at starts 0 to 3.5 go into the empty third track,
// and one undo takes them all away.
TEST(EditorStateDrag, RecordingNotesInsideADragIsOneStep) {
  EditorState st = editor_test::three_track_state();
  st.begin_drag();
  for (int i = 0; i < 8; ++i) {
    ASSERT_TRUE(st.apply(cmd::RecordNote{static_cast<std::uint8_t>(60 + i), 90, i * 0.5f, 0.4f, 2}));
  }
  EXPECT_EQ(st.end_drag(), "drag committed");
  EXPECT_EQ(st.undo_stack.size(), 1u);
  EXPECT_EQ(st.score.tracks[2].notes.size(), 8u);
  st.undo();
  EXPECT_TRUE(st.score.tracks[2].notes.empty());
}

// end_drag decides by comparing the score with the snapshot, not by counting commands. It clears
// the snapshot even when there is nothing to commit, so a later begin_drag starts afresh.
TEST(EditorStateDrag, EndWithoutBeginOrWithoutChange) {
  EditorState st = editor_test::three_track_state();
  EXPECT_EQ(st.end_drag(), std::nullopt);
  st.begin_drag();
  st.apply(cmd::SelectNote{0, 0});
  st.apply(cmd::DragSelected{60, 0.0f});  // same place: nothing
  EXPECT_EQ(st.end_drag(), std::nullopt);
  EXPECT_FALSE(st.drag_snapshot);
  EXPECT_TRUE(st.undo_stack.empty());
  // A drag that returns the score to where it started leaves no step either.
  st.begin_drag();
  // 120 goes to 130 and back to 120, values a float holds exactly, so the final comparison finds
  // no difference.
  st.apply(cmd::NudgeTempo{10.0f});
  st.apply(cmd::NudgeTempo{-10.0f});
  EXPECT_EQ(st.end_drag(), std::nullopt);
  EXPECT_TRUE(st.undo_stack.empty());
}

// The second begin_drag comes while a drag is open and must not move its starting point. Otherwise
// the undo would stop at tempo 123 instead of going back to 120.
TEST(EditorStateDrag, SecondBeginKeepsFirstSnapshot) {
  EditorState st = editor_test::three_track_state();
  const Score before = st.score;
  st.begin_drag();
  st.apply(cmd::NudgeTempo{3.0f});
  st.begin_drag();
  st.apply(cmd::NudgeTempo{3.0f});
  EXPECT_EQ(st.drag_snapshot, before);
  EXPECT_EQ(st.end_drag(), "drag committed");
  st.undo();
  EXPECT_EQ(st.score, before);
}

// The limit of 100 holds for steps made by end_drag as well as by apply. The stack is full before
// the drag, so the commit pushes out entry 0 and the former entry 1 becomes the front.
TEST(EditorStateDrag, CommitTrimsTheHistory) {
  EditorState st = editor_test::three_track_state();
  for (int i = 0; i < 100; ++i) st.apply(cmd::NudgeTempo{1.0f});
  const Score second_oldest = st.undo_stack[1];
  st.begin_drag();
  st.apply(cmd::NudgeTempo{1.0f});
  EXPECT_EQ(st.end_drag(), "drag committed");
  EXPECT_EQ(st.undo_stack.size(), 100u);
  EXPECT_EQ(st.undo_stack.front(), second_oldest);
}

// The state starts at index 1, so the first text is that of index 2. After index 5, "1/8t", the
// cycle wraps to 0, and six steps come back to 1 without leaving an undo step.
TEST(EditorStateSnap, CyclesThroughTheTable) {
  EditorState st = editor_test::three_track_state();
  const std::vector<std::string> expected = {"snap · 1/2", "snap · 1/4",  "snap · 1/8",
                                             "snap · 1/8t", "snap · free", "snap · 1/1"};
  for (const auto& text : expected) EXPECT_EQ(st.cycle_snap(), text);
  EXPECT_EQ(st.snap_index, 1);
  EXPECT_TRUE(st.undo_stack.empty());
}

TEST(EditorStateSnap, TripletGridPlacesNotes) {
  EditorState st = editor_test::three_track_state();
  // Index 5 is "1/8t", a grid of a third of a beat.
  st.apply(cmd::SetSnap{5});
  st.apply(cmd::SelectTrack{2});
  EXPECT_EQ(st.apply(cmd::AddNote{60, 0.7f}), "added · pista 2 · beat 1 · midi 60");
  // The expected value is built from the same float constant as the grid, because the comparison
  // is exact.
  EXPECT_EQ(st.score.tracks[2].notes[0].start, 2.0f * 0.33333334f);
}

// The rows run in order on one state, so "after" also checks that a refused region leaves the
// earlier one standing. Refused are an empty region, a negative start, an end before the start,
// and NaN.
TEST(EditorStateLoop, RegionRules) {
  struct Row {
    std::optional<std::pair<float, float>> region;
    std::optional<std::string> status;
    std::optional<std::pair<float, float>> after;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const std::pair<float, float> set{4.0f, 8.0f};
  // The status rounds to one decimal while the stored region stays exact: 0.25 is shown as 0.2.
  // Switching off an absent loop still reports "loop off".
  const std::vector<Row> rows = {
      {std::pair{4.0f, 8.0f}, "loop · [4.0, 8.0)", set},
      {std::pair{4.0f, 4.0f}, std::nullopt, set},
      {std::pair{-1.0f, 2.0f}, std::nullopt, set},
      {std::pair{3.0f, 1.0f}, std::nullopt, set},
      {std::pair{nan, 2.0f}, std::nullopt, set},
      {std::pair{0.0f, 0.25f}, "loop · [0.0, 0.2)", std::pair{0.0f, 0.25f}},
      {std::nullopt, "loop off", std::nullopt},
      {std::nullopt, "loop off", std::nullopt},
  };
  EditorState st = editor_test::three_track_state();
  for (const auto& r : rows) {
    EXPECT_EQ(st.set_loop_region(r.region), r.status);
    EXPECT_EQ(st.loop_region, r.after);
  }
  EXPECT_TRUE(st.undo_stack.empty());
}

// The optional holds the beat count while the metronome is on and is empty while it is off.
TEST(EditorStateMetronome, TogglesWithFourBeats) {
  EditorState st = editor_test::three_track_state();
  EXPECT_EQ(st.toggle_metronome(), "metrónomo on · 4/4");
  EXPECT_EQ(st.metronome, std::uint8_t{4});
  EXPECT_EQ(st.toggle_metronome(), "metrónomo off");
  EXPECT_FALSE(st.metronome);
}

TEST(EditorStateClipboard, CopyCutPasteDuplicate) {
  EditorState st = editor_test::three_track_state();
  EXPECT_EQ(st.copy_selected(), std::nullopt);
  // Note 3 of the piano, (65, 3, 1, 127).
  st.selected = {{0, 3}};
  EXPECT_EQ(st.apply(cmd::Cut{}), "cut · 1 nota");
  // The clipboard holds starts relative to the copied material: the note at beat 3 is stored at 0,
  // and Paste adds its own beat.
  EXPECT_EQ(st.clipboard, (std::vector{note(65, 0, 1, 127)}));
  st.apply(cmd::SelectTrack{1});
  EXPECT_EQ(st.apply(cmd::Paste{3.0f}), "paste · 1 nota(s) @ beat 3.0");
  // A second paste at the same beat adds an equal note; duplicates are neither merged nor refused.
  EXPECT_EQ(st.apply(cmd::Paste{3.0f}), "paste · 1 nota(s) @ beat 3.0");
  EXPECT_EQ(st.score.tracks[1].notes,
            (std::vector{note(36, 0, 2, 100), note(65, 3, 1, 127), note(65, 3, 1, 127)}));
  // Index 1 is the first of the two equal notes, right after the one at beat 0.
  EXPECT_EQ(st.selected, (std::pair<std::size_t, std::size_t>{1, 1}));
  EXPECT_EQ(st.apply(cmd::DuplicateSelected{}), "duplicate · pista 1");
  // The duplicate begins where its source ends: 3 + 1 = 4.
  EXPECT_EQ(st.score.tracks[1].notes.back(), note(65, 4, 1, 127));
  EXPECT_EQ(st.selected, (std::pair<std::size_t, std::size_t>{1, 3}));
  // Cut, two pastes and the duplicate make four steps; selecting the track makes none.
  EXPECT_EQ(st.undo_stack.size(), 4u);
}

// With a single track, cycling stays at index 0 and deletion is refused with a message rather than
// an empty result, leaving no undo step.
TEST(EditorStateTracks, CycleAndDeleteDownToOne) {
  EditorState st = EditorState::with_score(Score{});
  EXPECT_EQ(st.apply(cmd::CycleActiveTrack{}), "active · pista 0 (track 1)");
  EXPECT_EQ(st.apply(cmd::DeleteActiveTrack{}), "no se puede borrar la última pista");
  EXPECT_TRUE(st.undo_stack.empty());
  // Without any track (an undo can bring such a score back) cycling still reports.
  st.score.tracks.clear();
  // There is no track to name, so "?" stands in for it. Commands that need a track to write to
  // return nothing instead.
  EXPECT_EQ(st.apply(cmd::CycleActiveTrack{}), "active · pista 0 (?)");
  EXPECT_EQ(st.apply(cmd::AddNote{60, 1.0f}), std::nullopt);
  st.clipboard = {note(60, 0, 1, 1)};
  EXPECT_EQ(st.apply(cmd::Paste{1.0f}), std::nullopt);
}

// Switching off discards the parameters. Switching on again writes the defaults 0.5, 0.5 and 0.25,
// not the 0.9, 0.1 and 0.7 set here.
TEST(EditorStateEffects, ToggleReverbTwiceGivesDefaults) {
  EditorState st = editor_test::three_track_state();
  st.score.master_reverb = melvo_core::score::ReverbParams{0.9f, 0.1f, 0.7f};
  EXPECT_EQ(st.apply(cmd::ToggleReverb{}), "reverb · off");
  EXPECT_EQ(st.apply(cmd::ToggleReverb{}), "reverb · sala · damp 0.50 · mix 0.25");
  EXPECT_EQ(st.score.master_reverb, (melvo_core::score::ReverbParams{0.5f, 0.5f, 0.25f}));
}

// The mode cycle has three stops and keeps the root D throughout.
TEST(EditorStateKey, CycleModeThreeTimesComesBack) {
  EditorState st = editor_test::three_track_state();
  st.score.key = melvo_core::scale::Scale::major(melvo_core::pitch::PitchClass::D);
  EXPECT_EQ(st.apply(cmd::CycleKeyMode{}), "key · D minor");
  EXPECT_EQ(st.apply(cmd::CycleKeyMode{}), "key · D pent5");
  EXPECT_EQ(st.apply(cmd::CycleKeyMode{}), "key · D major");
  EXPECT_EQ(st.score.key, melvo_core::scale::Scale::major(melvo_core::pitch::PitchClass::D));
}

// Snapshots share clip samples with the score: a long take is stored once however long the
// history grows.
TEST(EditorStateUndo, SnapshotsShareClipSamples) {
  Score s = editor_test::three_track_score();
  melvo_core::audio_clip::AudioClip clip;
  clip.samples = std::vector<float>(44100 * 10, 0.25f);
  s.tracks[2].audio = clip;
  EditorState st = EditorState::with_score(s);
  // The two amounts alternate so that the tempo changes at every command, and so records a step,
  // yet ends only 37.5 higher. 150 steps also run past the history limit.
  for (int i = 0; i < 150; ++i) ASSERT_TRUE(st.apply(cmd::NudgeTempo{i % 2 == 0 ? 1.0f : -0.5f}));
  // The undo puts a snapshot on the redo stack and begin_drag makes one for the drag; without them
  // the checks below would have nothing to look at there.
  st.undo();
  st.begin_drag();
  // The mute edits the very track that owns the clip, and even so its samples must not be copied.
  ASSERT_TRUE(st.apply(cmd::ToggleTrackMute{2}));
  const auto& live = st.score.tracks[2].audio->samples;
  for (const auto& snap : st.undo_stack) EXPECT_TRUE(snap.tracks[2].audio->samples.shares_storage_with(live));
  for (const auto& snap : st.redo_stack) EXPECT_TRUE(snap.tracks[2].audio->samples.shares_storage_with(live));
  EXPECT_TRUE(st.drag_snapshot->tracks[2].audio->samples.shares_storage_with(live));
}

// An undo step holds the notes of every track the command left alone by reference: only the
// edited track gets a list of its own, and undo and redo bring back the very lists they kept.
TEST(EditorStateUndo, SnapshotsShareTheNotesOfUnchangedTracks) {
  EditorState st = editor_test::three_track_state();
  const Score original = st.score;
  st.selected = std::pair<std::size_t, std::size_t>{0, 2};
  // Note 2 goes from pitch 64 to 65 with its start unchanged.
  ASSERT_TRUE(st.apply(cmd::MoveSelected{0.0f, 1}));
  ASSERT_EQ(st.undo_stack.size(), 1u);
  // A reference into the undo stack, usable only until the undo below takes that entry off. The
  // scores needed later are held as copies.
  const Score& before = st.undo_stack.back();
  EXPECT_EQ(before, original);
  EXPECT_EQ(st.score.tracks[0].notes[2].pitch, 65);
  EXPECT_FALSE(st.score.tracks[0].notes.shares_storage_with(before.tracks[0].notes));
  EXPECT_TRUE(before.tracks[0].notes.shares_storage_with(original.tracks[0].notes));
  EXPECT_TRUE(st.score.tracks[1].notes.shares_storage_with(before.tracks[1].notes));
  const Score moved = st.score;
  ASSERT_TRUE(st.undo());
  EXPECT_EQ(st.score, original);
  EXPECT_TRUE(st.score.tracks[0].notes.shares_storage_with(original.tracks[0].notes));
  ASSERT_TRUE(st.redo());
  EXPECT_EQ(st.score, moved);
  EXPECT_TRUE(st.score.tracks[0].notes.shares_storage_with(moved.tracks[0].notes));
  // A move that is refused (past the top pitch) copies nothing.
  st.score.tracks[1].notes = {note(127, 0, 1, 100)};
  const Score top = st.score;
  st.selected = std::pair<std::size_t, std::size_t>{1, 0};
  EXPECT_FALSE(st.apply(cmd::MoveSelected{0.0f, 1}));
  EXPECT_TRUE(st.score.tracks[1].notes.shares_storage_with(top.tracks[1].notes));
}

}  // namespace

namespace {

TEST(SnapTable, LabelsAndGrids) {
  using melvo_editor_core::snap_grid;
  using melvo_editor_core::snap_label;
  // The position in this table is the number that SetSnap takes and snap_index stores, so a new
  // order would change the meaning of the indices used in the tests above.
  const std::vector<std::pair<std::string_view, std::optional<float>>> table = {
      {"free", std::nullopt}, {"1/1", 1.0f},    {"1/2", 0.5f},
      {"1/4", 0.25f},         {"1/8", 0.125f}, {"1/8t", 0.33333334f},
  };
  for (std::uint8_t i = 0; i < table.size(); ++i) {
    EXPECT_EQ(snap_label(i), table[i].first);
    EXPECT_EQ(snap_grid(i), table[i].second);
  }
  // The first index past the table. Its grid is empty just like that of "free", so only the label
  // tells the two apart.
  EXPECT_EQ(snap_label(6), "?");
  EXPECT_EQ(snap_grid(6), std::nullopt);
}

}  // namespace
