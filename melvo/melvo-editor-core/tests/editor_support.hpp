#pragma once
// Scores shared by the editor tests.
#include <melvo_core/score.hpp>
#include <melvo_editor_core/editor.hpp>

namespace editor_test {

// Three tracks: "piano" with six notes
//   #0 (60, 0, 1, 100)  #1 (62, 1, 0.5, 90)  #2 (64, 2, 0.25, 80)
//   #3 (65, 3, 1, 127)  #4 (67, 4, 1, 70)    #5 (69, 5, 1, 60)
// "bajo" with (36, 0, 2, 100), and the empty "voz". Tempo 120, no key, no effects.
melvo_core::score::Score three_track_score();

// EditorState::with_score of three_track_score().
melvo_editor_core::EditorState three_track_state();

melvo_core::score::ScoreNote note(int pitch, float start, float duration, int velocity);

}  // namespace editor_test
