/*
 * Checks how a drum loop is deduced from a score or a recording, and how the loop is turned back
 * into notes. Both ways in place hits on a grid of steps per bar, in kick, snare and hat lanes,
 * and fold the bars onto a shorter repeating period. Lanes store their bars end to end, so a hit
 * sits at bar * steps + step. The folding and its fidelity measure are also tested alone on tiny
 * grids, and several cases pin the limits for far-off notes, huge step counts and huge repetition
 * counts.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "escucha_support.hpp"
#include "melvo_escucha/groove.hpp"

namespace {

using namespace melvo_escucha;
using escucha_test::clip_of;
using escucha_test::kRate;
using escucha_test::note;
using escucha_test::track_of;

// The indices must be below count, as they are not checked. An empty list gives a silent lane of
// the full length, so comparing with it checks the size as well.
std::vector<bool> steps_on(std::size_t count, const std::vector<std::size_t>& on) {
  std::vector<bool> out(count, false);
  for (const std::size_t i : on) out[i] = true;
  return out;
}

// The reverse of steps_on: a failing comparison then prints step numbers instead of a row of
// flags. The lane's length is lost, so tests that care about it check it separately.
std::vector<std::size_t> on_steps(const std::vector<bool>& lane) {
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < lane.size(); ++i) {
    if (lane[i]) out.push_back(i);
  }
  return out;
}

melvo_core::score::Score score_with(std::vector<melvo_core::score::Track> tracks, float tempo = 120) {
  melvo_core::score::Score s;
  s.tempo_bpm = tempo;
  s.tracks = std::move(tracks);
  return s;
}

// With 16 steps in a four-beat bar, a beat is 4 steps: the snares on beats 1 and 3 land on steps 4
// and 12.
TEST(GrooveScore, KickAndSnareSteps) {
  const auto s = score_with({track_of("Drums", {note(36, 0, 0.25f), note(38, 1, 0.25f), note(38, 3, 0.25f)})});
  const LoopRitmo loop = groove::deducir_ritmo_score(s, 16);
  EXPECT_EQ(loop.kick, steps_on(16, {0}));
  EXPECT_EQ(loop.snare, steps_on(16, {4, 12}));
  EXPECT_EQ(loop.hat, steps_on(16, {}));
  EXPECT_EQ(loop.compases, 1u);
  EXPECT_EQ(loop.pasos_por_compas, 16u);
  EXPECT_EQ(loop.tempo, 120.0f);
  // 0 steps per bar means 16.
  EXPECT_EQ(groove::deducir_ritmo_score(s, 0), loop);
}

// Steps are rounded to the nearest, so beat 3.99 becomes 15.96 and then 16, the first step of the
// next bar. Whether that bar exists depends on how long the track lasts.
TEST(GrooveScore, LateNoteRollsIntoTheNextBar) {
  // One bar only: the note at 3.99 rounds to step 16, bar 1, outside the grid.
  const auto one = score_with({track_of("Drums", {note(42, 3.99f, 0.01f)})});
  EXPECT_EQ(groove::deducir_ritmo_score(one, 16).hat, steps_on(16, {}));
  // Two bars (the track lasts 8 beats): it lands on step 0 of bar 1.
  const auto two = score_with({track_of("Drums", {note(42, 3.99f, 0.01f), note(42, 7.0f, 1.0f)})});
  const LoopRitmo loop = groove::deducir_ritmo_score(two, 16);
  EXPECT_EQ(loop.compases, 2u);
  EXPECT_EQ(loop.hat, steps_on(32, {16, 28}));
}

// Pitch 35 goes to the kick, 41 and 43 to the snare, and 49 to the hat. Pitch 60 on beat 3 would
// be step 12, which appears in no lane: an unmapped pitch is dropped without disturbing the
// others.
TEST(GrooveScore, LaneMapping) {
  const auto s = score_with({track_of("perc", {note(49, 0, 0.1f), note(41, 1, 0.1f), note(43, 2, 0.1f),
                                               note(60, 3, 0.1f), note(35, 0.5f, 0.1f)})});
  const LoopRitmo loop = groove::deducir_ritmo_score(s, 16);
  EXPECT_EQ(loop.hat, steps_on(16, {0}));
  EXPECT_EQ(loop.snare, steps_on(16, {4, 8}));
  EXPECT_EQ(loop.kick, steps_on(16, {2}));
}

// Four bars of music without percussion still give a loop of one bar with full-length silent lanes
// and the score's tempo, so callers need no special case for an empty result.
TEST(GrooveScore, NoPercussionGivesOneSilentBar) {
  const auto s = score_with({track_of("Piano", {note(60, 0, 4), note(64, 4, 4), note(67, 8, 4), note(72, 12, 4)})},
                            88.0f);
  const LoopRitmo loop = groove::deducir_ritmo_score(s, 16);
  EXPECT_EQ(loop.kick, steps_on(16, {}));
  EXPECT_EQ(loop.snare, steps_on(16, {}));
  EXPECT_EQ(loop.hat, steps_on(16, {}));
  EXPECT_EQ(loop.compases, 1u);
  EXPECT_EQ(loop.tempo, 88.0f);
}

TEST(GrooveScore, SnareOnlyInTheSecondBarOfASixBeatTrackFoldsOnTwo) {
  // Six beats long: R = ceil(1.5) = 2 bars.
  const auto s = score_with({track_of("Drums", {note(38, 5, 1)})});
  const LoopRitmo loop = groove::deducir_ritmo_score(s, 16);
  EXPECT_EQ(loop.compases, 2u);
  // Beat 5 is step 20, that is step 4 of bar 1. Folding onto one bar would lose it, because a step
  // on in one bar out of two has no majority, so the period stays at two.
  EXPECT_EQ(loop.snare, steps_on(32, {20}));
}

// Periods of 1, 2, 4 and 8 would reproduce these bars equally well, and the shortest is expected.
// The hat on beat 2.5 of each bar is step 10.
TEST(GrooveScore, EightIdenticalBarsGiveOneBar) {
  std::vector<melvo_core::score::ScoreNote> notes;
  for (int bar = 0; bar < 8; ++bar) {
    const float b = 4.0f * static_cast<float>(bar);
    notes.push_back(note(36, b, 0.5f));
    notes.push_back(note(38, b + 1, 0.5f));
    notes.push_back(note(42, b + 2.5f, 0.5f));
    notes.push_back(note(38, b + 3, 0.5f));
  }
  const LoopRitmo loop = groove::deducir_ritmo_score(score_with({track_of("Batería", notes)}), 16);
  EXPECT_EQ(loop.compases, 1u);
  EXPECT_EQ(loop.kick, steps_on(16, {0}));
  EXPECT_EQ(loop.snare, steps_on(16, {4, 12}));
  EXPECT_EQ(loop.hat, steps_on(16, {10}));
}

TEST(GrooveScore, BassLineCountsAsDrums) {
  // A bass line passes the percussion test; its low notes become kicks and snares.
  const auto s = score_with({track_of("Bajo", {note(36, 0, 1), note(43, 1, 1), note(36, 2, 1), note(43, 3, 1)})});
  const LoopRitmo loop = groove::deducir_ritmo_score(s, 16);
  EXPECT_EQ(loop.kick, steps_on(16, {0, 8}));
  EXPECT_EQ(loop.snare, steps_on(16, {4, 12}));
}

// Beat 1e9 lies 250 million bars away, and a grid that long would need billions of steps per lane.
// The generous time limit only catches work that grows with the distance of the note.
TEST(GrooveScore, FarAwayNoteIsBoundedByTheGridCap) {
  const auto s = score_with({track_of("Drums", {note(36, 0, 1), note(36, 1e9f, 1)})});
  const auto begin = std::chrono::steady_clock::now();
  const LoopRitmo loop = groove::deducir_ritmo_score(s, 16);
  EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(20));
  EXPECT_GE(loop.compases, 1u);
  EXPECT_LE(loop.compases, 8u);
  EXPECT_EQ(loop.kick.size(), 16u * loop.compases);
  // Huge step counts are capped as well.
  const LoopRitmo fine = groove::deducir_ritmo_score(s, 4'000'000'000u);
  EXPECT_EQ(fine.pasos_por_compas, groove::kMaxPasosPorCompas);
}

// Bars with the same index modulo the period are merged, and a step stays on only when more than
// half of them have it. On period 1 the four steps are on in 2, 2, 1 and 1 of the three bars,
// which gives on, on, off, off. With two bars a single hit is a tie and is dropped. Period 0 gives
// an empty lane.
TEST(Plegar, ThreeBarsOnPeriodTwo) {
  const groove::Barras bars = {{true, true, false, false},
                               {false, true, true, false},
                               {true, false, false, true}};
  // Position 0 folds bars 0 and 2: on only where both are on. Position 1 copies bar 1.
  const std::vector<bool> expected = {true, false, false, false, false, true, true, false};
  EXPECT_EQ(groove::plegar(bars, 2, 4), expected);
  // More positions than bars: the missing ones stay off.
  EXPECT_EQ(groove::plegar(bars, 4, 4).size(), 16u);
  EXPECT_EQ(on_steps(groove::plegar(bars, 4, 4)), (std::vector<std::size_t>{0, 1, 5, 6, 8, 11}));
  // Three bars on period 1: majority of three.
  EXPECT_EQ(groove::plegar(bars, 1, 4), (std::vector<bool>{true, true, false, false}));
  EXPECT_TRUE(groove::plegar(bars, 0, 4).empty());
}

// Measures how well a fold reproduces the bars: steps on in both, divided by steps on in either,
// summed over the bars before dividing. A fold on as many bars as there are repeats them exactly
// and scores 1. With nothing on anywhere the union is zero and the result is 1 as well, not 0 / 0.
TEST(Fidelidad, IntersectionOverUnion) {
  groove::Carriles lanes;
  EXPECT_EQ(groove::fidelidad_periodo(lanes, 1, 16), 1.0f);
  lanes[0] = {{true, false}, {true, true}};
  EXPECT_EQ(groove::fidelidad_periodo(lanes, 1, 0), 1.0f);
  // Fold on 1: {true, false}; bar 0 matches (1/1), bar 1 has one extra (1/2): 2 / 3.
  EXPECT_FLOAT_EQ(groove::fidelidad_periodo(lanes, 1, 2), 2.0f / 3.0f);
  EXPECT_EQ(groove::fidelidad_periodo(lanes, 2, 2), 1.0f);
  lanes[0] = {{false, false}, {false, false}};
  EXPECT_EQ(groove::fidelidad_periodo(lanes, 1, 2), 1.0f);
}

// A tempo of zero or below is reported as 1, while a valid tempo is kept even if the clip has no
// rate or no samples. The silent bar still has the requested number of steps, with 0 again meaning
// 16.
TEST(GrooveAudio, UnusableRecordingGivesOneSilentBar) {
  const auto x = std::vector<float>(kRate, 0.1f);
  for (const float tempo : {0.0f, -5.0f}) {
    const LoopRitmo loop = groove::deducir_ritmo_audio(clip_of(x), tempo, 16);
    EXPECT_EQ(loop.kick, steps_on(16, {}));
    EXPECT_EQ(loop.compases, 1u);
    EXPECT_EQ(loop.tempo, 1.0f);
  }
  EXPECT_EQ(groove::deducir_ritmo_audio(clip_of(x, 0), 100.0f, 16).tempo, 100.0f);
  const LoopRitmo empty = groove::deducir_ritmo_audio(clip_of({}), 100.0f, 0);
  EXPECT_EQ(empty.pasos_por_compas, 16u);
  EXPECT_EQ(empty.hat, steps_on(16, {}));
}

// Four bars at 120 BPM (a step is 0.125 s): kick on beats 0 and 2, hat on the off-beat eighths.
std::vector<float> kick_and_hat() {
  // Four bars of 2 s take 8 s; the extra 0.2 s leaves sound buffer beyond the last step.
  std::vector<float> x(static_cast<std::size_t>(8.2f * kRate), 0.0f);
  std::vector<float> kicks;
  std::vector<float> hats;
  for (int bar = 0; bar < 4; ++bar) {
    const float b = 2.0f * static_cast<float>(bar);
    // The kicks at 0 and 1 s of a bar are steps 0 and 8. The hats at 0.25, 0.75, 1.25 and 1.75 s
    // are steps 2, 6, 10 and 14.
    kicks.push_back(b);
    kicks.push_back(b + 1.0f);
    for (int k = 0; k < 4; ++k) hats.push_back(b + 0.25f + 0.5f * static_cast<float>(k));
  }
  // 45 Hz and 12 kHz lie far apart, so each burst speaks mainly in its own band and the lanes can
  // be told apart by frequency alone.
  escucha_test::add_bursts(x, kicks, 45.0f, 0.8f, 0.04f);
  escucha_test::add_bursts(x, hats, 12000.0f, 0.4f, 0.005f);
  return x;
}

TEST(GrooveAudio, KickAndHatBurstsLandOnTheirSteps) {
  const LoopRitmo loop = groove::deducir_ritmo_audio(clip_of(kick_and_hat()), 120.0f, 16);
  EXPECT_EQ(loop.compases, 1u);
  EXPECT_EQ(loop.tempo, 120.0f);
  EXPECT_EQ(on_steps(loop.kick), (std::vector<std::size_t>{0, 8}));
  EXPECT_EQ(on_steps(loop.hat), (std::vector<std::size_t>{2, 6, 10, 14}));
}

// 700 Hz stands between the kick and hat tones of the other recording. At 0.125 s per step, 0.5 s
// and 1.5 s into the bar are steps 4 and 12.
TEST(GrooveAudio, SnareBurstsOnTwoAndFour) {
  std::vector<float> x(static_cast<std::size_t>(8.2f * kRate), 0.0f);
  std::vector<float> snares;
  for (int bar = 0; bar < 4; ++bar) {
    snares.push_back(2.0f * static_cast<float>(bar) + 0.5f);
    snares.push_back(2.0f * static_cast<float>(bar) + 1.5f);
  }
  escucha_test::add_bursts(x, snares, 700.0f, 0.8f, 0.02f);
  const LoopRitmo loop = groove::deducir_ritmo_audio(clip_of(x), 120.0f, 16);
  EXPECT_EQ(on_steps(loop.snare), (std::vector<std::size_t>{4, 12}));
}

TEST(GrooveAudio, AlternatingBarsFoldOnTwo) {
  // Kick on beat 0 of even bars only, over four bars.
  std::vector<float> x(static_cast<std::size_t>(8.2f * kRate), 0.0f);
  escucha_test::add_bursts(x, {0.0f, 4.0f}, 45.0f, 0.8f, 0.04f);
  // These two fall in bars 1 and 3, half a second in, which is step 4; in the two-bar loop that is
  // 16 + 4 = 20. On one bar both step 0 and step 4 would be on in only two of four bars, without a
  // majority, so the fold has to keep two.
  escucha_test::add_bursts(x, {2.5f, 6.5f}, 45.0f, 0.8f, 0.04f);
  const LoopRitmo loop = groove::deducir_ritmo_audio(clip_of(x), 120.0f, 16);
  EXPECT_EQ(loop.compases, 2u);
  EXPECT_EQ(on_steps(loop.kick), (std::vector<std::size_t>{0, 20}));
}

TEST(LoopToTrack, RepetitionsAndSteps) {
  LoopRitmo loop;
  loop.pasos_por_compas = 16;
  loop.compases = 2;
  loop.kick = steps_on(32, {0, 16});
  loop.snare = steps_on(32, {4, 12, 31});
  loop.hat = steps_on(32, {0});
  // Zero repetitions play the loop once, the same as one.
  const auto once = loop.a_track(0);
  EXPECT_EQ(once.name, "Batería");
  ASSERT_EQ(once.notes.size(), 6u);
  // Notes come out in step order, and on the same step the kick precedes the hat. Each lasts one
  // step, a quarter of a beat.
  EXPECT_EQ(once.notes[0], note(36, 0.0f, 0.25f, 100));
  EXPECT_EQ(once.notes[1], note(42, 0.0f, 0.25f, 100));
  EXPECT_EQ(once.notes[2], note(38, 1.0f, 0.25f, 100));
  EXPECT_EQ(loop.a_track(1), once);
  const auto thrice = loop.a_track(3);
  // Six hits per pass give 18 notes. A pass is 32 steps, or 8 beats, so the third begins at beat
  // 16.
  ASSERT_EQ(thrice.notes.size(), 18u);
  // The last step of the third pass: (31 + 64) × 0.25 = 23.75, ending at beat 24.
  EXPECT_EQ(thrice.notes.back(), note(38, 23.75f, 0.25f, 100));
  EXPECT_FLOAT_EQ(thrice.duration(), 24.0f);

  // Without steps per bar there is no step length to place notes by, so the track comes out empty
  // but keeps its name.
  LoopRitmo none = loop;
  none.pasos_por_compas = 0;
  EXPECT_TRUE(none.a_track(4).notes.empty());
  EXPECT_EQ(none.a_track(4).name, "Batería");
  // Lanes shorter than the loop: the missing steps are off.
  LoopRitmo short_lanes = loop;
  short_lanes.kick = {true};
  short_lanes.snare.clear();
  short_lanes.hat.clear();
  // One kick in each of two passes; the 31 steps absent from the lane and the two empty lanes add
  // nothing.
  EXPECT_EQ(short_lanes.a_track(2).notes.size(), 2u);
  // A huge repetition count is bounded.
  LoopRitmo one_kick;
  one_kick.kick = steps_on(16, {0});
  one_kick.snare = steps_on(16, {});
  one_kick.hat = steps_on(16, {});
  // With a single hit per pass the note count equals the number of passes, which shows the cap
  // directly.
  EXPECT_EQ(one_kick.a_track(4'000'000'000u).notes.size(), LoopRitmo::kMaxRepeticiones);
}

}  // namespace
