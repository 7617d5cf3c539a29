/*
 * Builds the fixed three-track score that the editor tests start from, and an editor state around
 * it. Both are returned by value and built anew at each call, so a test may change its own freely.
 */
#include "editor_support.hpp"

namespace editor_test {

using melvo_core::score::Score;
using melvo_core::score::ScoreNote;
using melvo_core::score::Track;

// Pitch and velocity are cut to eight bits, so pass 0 to 255.
ScoreNote note(int pitch, float start, float duration, int velocity) {
  return ScoreNote{static_cast<std::uint8_t>(pitch), start, duration, static_cast<std::uint8_t>(velocity)};
}

Score three_track_score() {
  Score s;
  s.tempo_bpm = 120.0f;
  Track piano;
  piano.name = "piano";
  piano.notes = {note(60, 0, 1, 100), note(62, 1, 0.5f, 90), note(64, 2, 0.25f, 80),
                 note(65, 3, 1, 127), note(67, 4, 1, 70),    note(69, 5, 1, 60)};
  Track bajo;
  bajo.name = "bajo";
  bajo.notes = {note(36, 0, 2, 100)};
  Track voz;
  voz.name = "voz";
  s.tracks = {piano, bajo, voz};
  return s;
}

melvo_editor_core::EditorState three_track_state() {
  return melvo_editor_core::EditorState::with_score(three_track_score());
}

}  // namespace editor_test
