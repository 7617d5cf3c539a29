/*
 * Checks the score model from single notes up to whole scores: note order and lookup in a track,
 * automation lanes, wave gains, panning, durations, mute and solo, and equality. Volume and pan
 * come from a track's lane when it has points and from its plain value otherwise, and a score
 * derives its length from its tracks' notes and clips. The later tests cover sharing: copying a
 * score shares its note lists and clip audio, and a change gives the changed copy its own storage
 * while the original stays as it was. Equality always compares content, so shared storage does not
 * make a NaN equal to itself.
 */
#include "melvo_core/score.hpp"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cmath>
#include <limits>
#include <span>
#include <stdexcept>
#include <utility>
#include <vector>

namespace {

using namespace melvo_core::score;
using melvo_core::audio_clip::AudioClip;

// NaN compares unequal to everything, itself included, so tests that use it check with std::isnan
// or expect an equality to be false.
const float kScoreNaN = std::numeric_limits<float>::quiet_NaN();

// Lists the starts in stored order without sorting, so a wrong insertion position shows up in the
// comparison.
std::vector<float> starts(const Track& t) {
  std::vector<float> out;
  for (const ScoreNote& n : t.notes) out.push_back(n.start);
  return out;
}

std::vector<int> pitches(const Track& t) {
  std::vector<int> out;
  for (const ScoreNote& n : t.notes) out.push_back(n.pitch);
  return out;
}

TEST(ScoreNoteTest, MakeClampsOnlyTheVelocity) {
  EXPECT_EQ(ScoreNote::make(60, 1.5f, 0.5f, 200), (ScoreNote{60, 1.5f, 0.5f, 127}));
  // A pitch of 200 and a negative start or duration pass through unchanged, so code that reads
  // notes cannot assume that make has checked them.
  EXPECT_EQ(ScoreNote::make(200, -3.0f, -1.0f, 127), (ScoreNote{200, -3.0f, -1.0f, 127}));
  EXPECT_EQ(ScoreNote::make(0, 0, 0, 0), (ScoreNote{0, 0, 0, 0}));
}

TEST(TrackTest, NewTrackDefaults) {
  const Track t;
  EXPECT_EQ(t.view, TrackView::Midi);
  EXPECT_TRUE(t.visible);
  EXPECT_EQ(t.volume, 1.0f);
  EXPECT_EQ(t.pan, 0.0f);
  EXPECT_FALSE(t.mute);
  EXPECT_FALSE(t.solo);
  EXPECT_FALSE(t.wave || t.audio || t.instrument || t.volume_automation || t.pan_automation);
  EXPECT_EQ(static_cast<int>(TrackView::Onda), 1);
}

TEST(TrackTest, AddGoesAfterNotesWithTheSameStart) {
  Track t;
  for (const float s : {0.0f, 2.0f, 2.0f, 4.0f}) t.add(ScoreNote::make(60, s, 1, 100));
  t.add(ScoreNote::make(72, 2.0f, 1, 100));
  EXPECT_EQ(starts(t), (std::vector<float>{0, 2, 2, 2, 4}));
  EXPECT_EQ(t.notes[3].pitch, 72);
  // Out-of-order insertion still yields start order, ties in insertion order.
  Track u;
  const float order[] = {3, 1, 2, 1, 0, 3};
  // The pitch records the insertion index, which makes the order of ties visible. The two notes at
  // beat 1 were added as 1 and 3 and must stay in that order, as must 0 and 5 at beat 3.
  for (int i = 0; i < 6; ++i) u.add(ScoreNote::make(static_cast<std::uint8_t>(i), order[i], 1, 1));
  EXPECT_EQ(starts(u), (std::vector<float>{0, 1, 1, 2, 3, 3}));
  EXPECT_EQ(pitches(u), (std::vector<int>{4, 1, 3, 2, 0, 5}));
}

TEST(TrackTest, RemoveByIndex) {
  Track t;
  for (const float s : {0.0f, 1.0f, 2.0f}) t.add(ScoreNote::make(60, s, 1, 100));
  const auto removed = t.remove(1);
  ASSERT_TRUE(removed);
  EXPECT_EQ(removed->start, 1.0f);
  EXPECT_EQ(starts(t), (std::vector<float>{0, 2}));
  // An index equal to the size, or far beyond it, returns an empty optional and leaves the list
  // alone.
  EXPECT_FALSE(t.remove(2));
  EXPECT_FALSE(t.remove(SIZE_MAX));
  EXPECT_EQ(t.notes.size(), 2u);
}

TEST(TrackTest, DurationIsTheLatestEndAtLeastZero) {
  Track t;
  EXPECT_EQ(t.duration(), 0.0f);
  // This note ends at -4 + 1 = -3, which must not pull the duration below 0.
  t.add(ScoreNote::make(60, -4, 1, 100));
  EXPECT_EQ(t.duration(), 0.0f);
  // The latest end need not belong to the last note: 1 + 3 = 4 lies after 2 + 0.5 = 2.5.
  t.add(ScoreNote::make(60, 1, 3, 100));
  t.add(ScoreNote::make(60, 2, 0.5f, 100));
  EXPECT_EQ(t.duration(), 4.0f);
  t.audio = AudioClip{};
  t.audio->samples = std::vector<float>(441000, 0.0f);
  t.audio->start_beat = 100;
  EXPECT_EQ(t.duration(), 4.0f);  // the clip does not count here
}

TEST(TrackTest, NotesAt) {
  Track t;
  t.add(ScoreNote::make(60, 0, 2, 100));
  t.add(ScoreNote::make(62, 1, 1, 100));
  t.add(ScoreNote::make(64, 2, 1, 100));
  // A note sounds from its start up to, but not including, its end. At beat 2 the notes 60 (0 + 2)
  // and 62 (1 + 1) have both just ended, and only 64, which starts there, is found.
  struct Case {
    float beat;
    std::vector<int> pitches;
  } cases[] = {{0, {60}}, {1, {60, 62}}, {1.999f, {60, 62}}, {2, {64}}, {3, {}}, {-1, {}}};
  for (const auto& c : cases) {
    std::vector<int> got;
    for (const ScoreNote* n : t.notes_at(c.beat)) got.push_back(n->pitch);
    EXPECT_EQ(got, c.pitches) << c.beat;
  }
  // The result points at the track's own notes and not at copies, so adding or removing notes can
  // leave these pointers dangling.
  EXPECT_EQ(t.notes_at(0.5f).front(), &t.notes[0]);
}

TEST(TrackTest, TransposeIsAllOrNothing) {
  Track high;
  high.add(ScoreNote::make(60, 0, 1, 100));
  high.add(ScoreNote::make(125, 1, 1, 100));
  const Track before = high;
  // 125 + 5 is over 127, so the whole call is refused and the 60, which could have moved, stays
  // too. Every note has to be checked before the first one is written.
  EXPECT_FALSE(high.transpose(5));
  EXPECT_EQ(high, before);

  Track t;
  t.add(ScoreNote::make(60, 0, 1, 100));
  t.add(ScoreNote::make(72, 1, 1, 100));
  EXPECT_TRUE(t.transpose(-60));
  EXPECT_EQ(pitches(t), (std::vector<int>{0, 12}));
  EXPECT_FALSE(t.transpose(-1));
  EXPECT_TRUE(t.transpose(115));
  EXPECT_EQ(pitches(t), (std::vector<int>{115, 127}));
  EXPECT_FALSE(t.transpose(INT_MAX));
  EXPECT_FALSE(t.transpose(INT_MIN));
  EXPECT_EQ(pitches(t), (std::vector<int>{115, 127}));

  Track empty;
  // With no notes nothing can leave the range, so even a shift of 1000 succeeds.
  EXPECT_TRUE(empty.transpose(1000));
}

TEST(AutomationLaneTest, ValueAt) {
  AutomationLane empty;
  EXPECT_EQ(empty.value_at(5, 0.9f), 0.9f);
  // A single point holds its value on both sides, and the fallback argument counts only when the
  // lane has no points.
  const AutomationLane one{{{2, 0.3f}}};
  EXPECT_EQ(one.value_at(-10, 0.9f), 0.3f);
  EXPECT_EQ(one.value_at(10, 0.9f), 0.3f);

  // Values run linearly between two points and stay flat outside them. At beat 1.5 the way from 1
  // to 3 is a quarter done: 0.2 + 0.25 × 0.4 = 0.3.
  const AutomationLane lane{{{1, 0.2f}, {3, 0.6f}}};
  struct Case {
    float beat;
    float value;
  } cases[] = {{2, 0.4f}, {0, 0.2f}, {1, 0.2f}, {10, 0.6f}, {3, 0.6f}, {1.5f, 0.3f}, {2.5f, 0.5f}};
  for (const auto& c : cases) EXPECT_FLOAT_EQ(lane.value_at(c.beat, 9), c.value) << c.beat;

  // Several segments: the segment around the beat is used.
  const AutomationLane steps{{{0, 0}, {1, 1}, {2, 1}, {4, 0}}};
  EXPECT_FLOAT_EQ(steps.value_at(0.25f, 9), 0.25f);
  EXPECT_FLOAT_EQ(steps.value_at(1.5f, 9), 1.0f);
  EXPECT_FLOAT_EQ(steps.value_at(3, 9), 0.5f);

  // Two points at the same beat never divide by zero.
  const AutomationLane same{{{1, 0}, {1, 1}, {2, 2}}};
  EXPECT_FLOAT_EQ(same.value_at(1.5f, 9), 1.5f);
}

TEST(AutomationLaneTest, OddInputStaysInsideTheList) {
  const AutomationLane lane{{{1, 0.2f}, {3, 0.6f}}};
  EXPECT_TRUE(std::isnan(lane.value_at(kScoreNaN, 0)));
  // With beats out of order no particular value is promised, only that the search ends inside the
  // list with a number.
  const AutomationLane unordered{{{3, 0.6f}, {5, 0.1f}, {1, 0.2f}, {4, 0.0f}}};
  const float v = unordered.value_at(2, 0);
  EXPECT_FALSE(std::isnan(v));  // what matters: no read outside the list
  const AutomationLane nan_beats{{{kScoreNaN, 1}, {kScoreNaN, 2}, {kScoreNaN, 3}}};
  (void)nan_beats.value_at(2, 0);
}

// values_walking remembers the segment it last used, while value_at searches afresh for every
// beat. The two must agree exactly, not just nearly, so that callers can use either one.
TEST(AutomationLaneTest, WalkingGivesTheBisectionsValueBitForBit) {
  const float inf = std::numeric_limits<float>::infinity();
  const std::vector<AutomationLane> lanes = {
      AutomationLane{},
      AutomationLane{{{2, 0.3f}}},
      AutomationLane{{{1, 0.2f}, {3, 0.6f}}},
      AutomationLane{{{0, 0}, {1, 1}, {2, 1}, {4, 0}, {4.5f, 0.7f}, {9, 0.1f}}},
      AutomationLane{{{1, 0}, {1, 1}, {1, 0.5f}, {2, 2}, {2, 3}, {6, -1}}},  // equal beats
      AutomationLane{{{-inf, 0.4f}, {0.5f, 0.9f}, {inf, 0.1f}}},
  };
  // Beats forward in small steps (many per segment), then jumps back and forth, odd values last.
  std::vector<float> beats;
  // These are 441 beats from -1 to 10 in steps of 0.025, which begin before the first finite point
  // and run past the last one in every lane.
  for (int i = -40; i <= 400; ++i) beats.push_back(static_cast<float>(i) * 0.025f);
  for (float b : {8.0f, 0.5f, 4.0f, 1.0f, 1.0f, 2.0f, 0.99f, 6.0f, 5.9f, -3.0f, 100.0f, 4.5f})
    beats.push_back(b);
  for (float b : {kScoreNaN, 1.5f, inf, -inf, 2.5f}) beats.push_back(b);
  // NaN beats can give NaN from both methods. Plain == would report that as a difference, so two
  // NaNs count as equal here.
  const auto same = [](float a, float b) { return a == b || (std::isnan(a) && std::isnan(b)); };
  for (std::size_t l = 0; l < lanes.size(); ++l) {
    // The match is tested on lanes that ascending() accepts. Equal beats and infinite ends are
    // still ascending.
    EXPECT_TRUE(lanes[l].ascending()) << l;
    // All at once, and one beat a call with the place carried from call to call.
    std::vector<float> walked(beats.size(), -7.0f);
    std::size_t segment = 0;
    lanes[l].values_walking(beats, 0.25f, walked, segment);
    // This place is kept apart from the one used for the bulk call and is not reset between beats,
    // so every backward jump in the list starts from a segment that lies too far ahead.
    std::size_t one_segment = 0;
    for (std::size_t k = 0; k < beats.size(); ++k) {
      const float bisected = lanes[l].value_at(beats[k], 0.25f);
      EXPECT_TRUE(same(walked[k], bisected))
          << "lane " << l << " at " << beats[k] << ": " << walked[k] << " against " << bisected;
      float one = -7.0f;
      lanes[l].values_walking(std::span(&beats[k], 1), 0.25f, std::span(&one, 1), one_segment);
      EXPECT_TRUE(same(one, bisected)) << "lane " << l << " at " << beats[k];
    }
  }
  // A segment carried in from anywhere (another lane, a stale place) still finds the right one.
  const AutomationLane& steps = lanes[3];
  const float three[] = {3.0f};
  // Beat 3 lies between the points at index 2 (beat 2) and index 3 (beat 4), and the segment is
  // named by its right-hand point, hence 3. The lane has six points, so the starts 6 and 1000 are
  // past its end and must be brought back without being used as an index.
  for (std::size_t start : {0u, 1u, 3u, 5u, 6u, 1000u}) {
    std::size_t segment = start;
    float v = -7.0f;
    steps.values_walking(three, 9, std::span(&v, 1), segment);
    EXPECT_EQ(v, steps.value_at(3.0f, 9)) << start;
    EXPECT_EQ(segment, 3u);
  }
}

TEST(AutomationLaneTest, AscendingOnlyWithBeatsInOrderAndNoneNaN) {
  EXPECT_TRUE(AutomationLane{}.ascending());
  EXPECT_TRUE((AutomationLane{{{1, 0}, {1, 2}, {3, 0}}}.ascending()));
  EXPECT_FALSE((AutomationLane{{{3, 0.6f}, {5, 0.1f}, {1, 0.2f}}}.ascending()));
  EXPECT_FALSE((AutomationLane{{{1, 0}, {kScoreNaN, 1}, {3, 0}}}.ascending()));
  // A lone NaN beat has no neighbour to be compared with, so comparing pairs alone would not catch
  // it.
  EXPECT_FALSE((AutomationLane{{{kScoreNaN, 1}}}.ascending()));
}

TEST(AutomationLaneTest, AddPointToleranceMatchesOnlyAtOrAfter) {
  // A new beat merges only with a point at or just after it. 1.9999996 falls on the point at 2,
  // which keeps its beat and takes the new value, while 2.0000004, just as close on the other
  // side, becomes a point of its own.
  struct Case {
    float beat;
    std::vector<AutomationPoint> expected;
  } cases[] = {
      {1.9999996f, {{2, 9}, {3, 0.3f}}},
      {2.0f, {{2, 9}, {3, 0.3f}}},
      {2.0000004f, {{2, 0.2f}, {2.0000004f, 9}, {3, 0.3f}}},
      {2.5f, {{2, 0.2f}, {2.5f, 9}, {3, 0.3f}}},
      {1.0f, {{1, 9}, {2, 0.2f}, {3, 0.3f}}},
      {7.0f, {{2, 0.2f}, {3, 0.3f}, {7, 9}}},
      {2.9999995f, {{2, 0.2f}, {3, 9}}},
  };
  for (const auto& c : cases) {
    AutomationLane lane{{{2, 0.2f}, {3, 0.3f}}};
    lane.add_point(c.beat, 9);
    EXPECT_EQ(lane.points, c.expected) << c.beat;
  }
  AutomationLane lane;
  lane.add_point(4, 1);
  lane.add_point(1, 2);
  lane.add_point(2, 3);
  EXPECT_EQ(lane.points, (std::vector<AutomationPoint>{{1, 2}, {2, 3}, {4, 1}}));
}

TEST(WaveOpTest, GainTable) {
  // Ranges work with their ends in either order, include the lower end and leave out the upper
  // one, and outside them the gain is 1. FadeIn{8, 4} at 6 gives (6 - 4) / 4 = 0.5, and FadeOut{2,
  // 0} at 1.5 gives 1 - 0.75 = 0.25. A negative Gain counts as 0, but one above 1 is not capped.
  struct Case {
    WaveOp op;
    float beat;
    float gain;
  } cases[] = {
      {Silence{1, 3}, 0.5f, 1},       {Silence{1, 3}, 1, 0},         {Silence{1, 3}, 2.9f, 0},
      {Silence{3, 1}, 2, 0},          {Silence{1, 3}, 3, 1},         {Gain{0, 4, 0.5f}, 2, 0.5f},
      {Gain{0, 4, -1}, 2, 0},         {Gain{0, 4, 3}, 0, 3},         {Gain{0, 4, 3}, 4, 1},
      {FadeIn{8, 4}, 4, 0},           {FadeIn{8, 4}, 6, 0.5f},       {FadeIn{8, 4}, 7.5f, 0.875f},
      {FadeIn{8, 4}, 8, 1},           {FadeIn{8, 4}, 3.9f, 1},       {FadeOut{0, 2}, 0, 1},
      {FadeOut{0, 2}, 0.5f, 0.75f},   {FadeOut{0, 2}, 2, 1},         {FadeOut{2, 0}, 1.5f, 0.25f},
      {Silence{2, 2}, 2, 1},  // an empty range has no effect
  };
  for (const auto& c : cases) EXPECT_FLOAT_EQ(gain_at(c.op, c.beat), c.gain) << c.op.index() << " @ " << c.beat;
  // Just before its end the fade is at (7.999 - 4) / 4, about 0.99975. It must come close to 1
  // without reaching it, so that leaving the range makes no audible jump.
  EXPECT_LT(gain_at(FadeIn{8, 4}, 7.999f), 1.0f);
  EXPECT_GT(gain_at(FadeIn{8, 4}, 7.999f), 0.99f);
}

TEST(WaveLayerTest, GainsMultiply) {
  const WaveLayer empty;
  EXPECT_EQ(empty.gain_at(3), 1.0f);
  // At beat 3 the gain of 0.5 meets a fade that is (3 - 2) / 4 = 0.25 of the way up, which gives
  // 0.125. At beat 5 the Gain range has ended and only the fade's 0.75 is left.
  const WaveLayer layer{{Gain{0, 4, 0.5f}, FadeIn{2, 6}, Silence{10, 12}}};
  EXPECT_FLOAT_EQ(layer.gain_at(1), 0.5f);
  EXPECT_FLOAT_EQ(layer.gain_at(3), 0.5f * 0.25f);
  EXPECT_FLOAT_EQ(layer.gain_at(5), 0.75f);
  EXPECT_FLOAT_EQ(layer.gain_at(11), 0.0f);
  Track t;
  EXPECT_EQ(t.wave_gain_at(11), 1.0f);
  t.wave = layer;
  EXPECT_EQ(t.wave_gain_at(11), 0.0f);
  EXPECT_FLOAT_EQ(t.wave_gain_at(3), 0.125f);
}

TEST(PanTest, PanLaw) {
  // Pan is limited to -1 to 1 and turned into the angle (pan + 1) × π/4, whose cosine and sine are
  // the left and right gains. Their squares add up to 1, so the power stays the same across the
  // range. A pan of 0.5 gives 1.5 × π/4.
  struct Case {
    float pan;
    float left;
    float right;
  } cases[] = {
      {0, 0.70710677f, 0.70710677f}, {-1, 1, 0},  {-5, 1, 0}, {1, 0, 1}, {5, 0, 1},
      {0.5f, std::cos(1.5f * 0.7853982f), std::sin(1.5f * 0.7853982f)},
  };
  for (const auto& c : cases) {
    const auto [l, r] = pan_law(c.pan);
    EXPECT_NEAR(l, c.left, 1e-7) << c.pan;
    EXPECT_NEAR(r, c.right, 1e-7) << c.pan;
  }
  // The centre and the two ends are checked for exact values, where the loop above allows a small
  // error. A hard-left track, for instance, must leave exactly nothing on the right.
  EXPECT_EQ(pan_law(0).first, 0.70710677f);
  EXPECT_EQ(pan_law(0).second, 0.70710677f);
  EXPECT_EQ(pan_law(-1).first, 1.0f);
  EXPECT_EQ(pan_law(-1).second, 0.0f);
  EXPECT_EQ(pan_law(1).second, 1.0f);
}

TEST(TrackTest, VolumeAndPanFollowTheirLanes) {
  Track t;
  t.volume = 0.8f;
  t.pan = 3;  // stored as given
  EXPECT_EQ(t.volume_at(2), 0.8f);
  EXPECT_EQ(t.pan_at(2), 3.0f);
  // pan and pan_at hand back the stored 3, and the limit is applied only when gains are computed,
  // so 3 sounds like 1.
  EXPECT_EQ(t.pan_gains(), pan_law(1));
  t.volume_automation = AutomationLane{};
  t.pan_automation = AutomationLane{};
  EXPECT_EQ(t.volume_at(2), 0.8f);  // an empty lane falls back to the plain value
  EXPECT_EQ(t.pan_at(2), 3.0f);
  t.volume_automation->add_point(0, 0);
  t.volume_automation->add_point(4, 1);
  t.pan_automation->add_point(0, -1);
  t.pan_automation->add_point(4, 1);
  // The lane replaces the plain volume and does not scale it: a quarter of the way from 0 to 1 is
  // 0.25, not 0.25 × 0.8.
  EXPECT_FLOAT_EQ(t.volume_at(1), 0.25f);
  EXPECT_FLOAT_EQ(t.pan_at(2), 0.0f);
  EXPECT_EQ(t.pan_gains_at(0), pan_law(-1));
  EXPECT_EQ(t.pan_gains_at(2), pan_law(0));
  EXPECT_EQ(t.pan_gains(), pan_law(3));  // the plain pan ignores the lane
}

Track clip_track(std::size_t samples, std::uint32_t rate, float start_beat) {
  Track t;
  AudioClip c;
  c.samples = std::vector<float>(samples, 0.1f);
  c.sample_rate = rate;
  c.start_beat = start_beat;
  t.audio = c;
  return t;
}

TEST(ScoreTest, DurationBeats) {
  Score s;
  s.tempo_bpm = 120;
  EXPECT_EQ(s.duration_beats(), 0.0f);
  // 44100 samples at 44100 per second last one second, which is 2 beats at 120 bpm. Starting at
  // beat 4, the clip ends at 6.
  s.add_track(clip_track(44100, 44100, 4));
  EXPECT_FLOAT_EQ(s.duration_beats(), 6.0f);

  Track notes;
  notes.add(ScoreNote::make(60, 6, 2, 100));
  s.add_track(notes);
  EXPECT_FLOAT_EQ(s.duration_beats(), 8.0f);

  Score odd;
  odd.tempo_bpm = 120;
  odd.add_track(clip_track(0, 44100, 50));  // no samples: no clip end
  odd.add_track(clip_track(10, 0, 7));      // rate 0: the clip ends where it starts
  EXPECT_EQ(odd.duration_beats(), 7.0f);
  Track negative;
  negative.add(ScoreNote::make(60, -5, 1, 100));
  Score neg;
  neg.add_track(negative);
  EXPECT_EQ(neg.duration_beats(), 0.0f);
  // A tempo of 0 is floored, so a clip is long but finite.
  Score slow;
  slow.tempo_bpm = 0;
  slow.add_track(clip_track(44100, 44100, 1));
  EXPECT_FLOAT_EQ(slow.duration_beats(), 1.0f + 1.0f / (60.0f / 0.000001f));
}

TEST(ScoreTest, DurationSeconds) {
  Score s;
  Track t;
  t.add(ScoreNote::make(60, 0, 8, 100));
  s.add_track(t);
  s.tempo_bpm = 120;
  EXPECT_FLOAT_EQ(s.duration_seconds(), 4.0f);
  // A tempo that is zero, negative or NaN gives 0 seconds whatever the notes hold, so the division
  // by tempo never sees such a value.
  for (const float tempo : {0.0f, -10.0f, kScoreNaN}) {
    s.tempo_bpm = tempo;
    EXPECT_EQ(s.duration_seconds(), 0.0f) << tempo;
  }
}

TEST(ScoreTest, AddAndRemoveTracks) {
  Score s;
  Track a, b, c;
  a.name = "a";
  b.name = "b";
  c.name = "c";
  EXPECT_EQ(s.add_track(a), 0u);
  EXPECT_EQ(s.add_track(b), 1u);
  EXPECT_EQ(s.add_track(c), 2u);
  const auto removed = s.remove_track(1);
  ASSERT_TRUE(removed);
  EXPECT_EQ(removed->name, "b");
  ASSERT_EQ(s.tracks.size(), 2u);
  // Removing a track moves the later ones down: "c" goes from index 2 to 1, so an index kept from
  // add_track can be out of date after a removal.
  EXPECT_EQ(s.tracks[1].name, "c");
  EXPECT_FALSE(s.remove_track(2));
  EXPECT_EQ(s.tracks.size(), 2u);
}

TEST(ScoreTest, AudibilityWithMuteAndSolo) {
  // Each pair is mute, then solo. Once any track is soloed, only soloed tracks can be heard, and
  // mute wins over solo on the same track.
  struct Case {
    std::vector<std::pair<bool, bool>> mute_solo;
    std::vector<bool> audible;
  } cases[] = {
      {{{false, false}, {false, false}}, {true, true}},
      {{{true, false}, {false, false}}, {false, true}},
      {{{true, true}, {false, false}}, {false, false}},  // muted and soloed: silent, and the solo still counts
      {{{false, true}, {false, false}}, {true, false}},
      {{{false, true}, {false, true}}, {true, true}},
  };
  for (const auto& c : cases) {
    Score s;
    for (const auto& [mute, solo] : c.mute_solo) {
      Track t;
      t.mute = mute;
      t.solo = solo;
      s.add_track(t);
    }
    for (std::size_t i = 0; i < c.audible.size(); ++i) EXPECT_EQ(s.track_is_audible(i), c.audible[i]) << i;
    // An index past the last track counts as silent and is not an error.
    EXPECT_FALSE(s.track_is_audible(c.audible.size()));
  }
  Score none;
  EXPECT_FALSE(none.has_solo());
  EXPECT_FALSE(none.track_is_audible(0));
}

// Fills every optional part, because the equality test below edits inside them and would otherwise
// dereference an empty optional. Each call builds its own storage, so comparing with a fresh
// result tests content and not sharing.
Score sample_score() {
  Score s;
  s.tempo_bpm = 96;
  s.key = melvo_core::scale::Scale::natural_minor(melvo_core::pitch::PitchClass::A);
  s.master_delay = DelayParams{0.5f, 0.3f, 0.2f};
  s.master_reverb = ReverbParams{0.7f, 0.4f, 0.25f};
  s.sections = {{"Intro", 0}, {"Verso", 8}};
  Track t;
  t.name = "melodía";
  t.add(ScoreNote::make(60, 0, 1, 100));
  t.wave = WaveLayer{{FadeIn{0, 1}}};
  t.audio = AudioClip{};
  t.audio->samples = std::vector<float>(1000, 0.25f);
  t.audio->backup = std::vector<float>(3, 0.5f);
  t.audio->hash = std::string(64, '0');
  t.instrument = melvo_core::instrument::Patch{};
  t.volume_automation = AutomationLane{{{0, 1}}};
  t.pan_automation = AutomationLane{{{0, -1}}};
  s.add_track(t);
  return s;
}

TEST(ScoreTest, CopiesCompareEqualAndShareClipAudio) {
  const Score a = sample_score();
  Score b = a;
  EXPECT_EQ(a, b);
  EXPECT_TRUE(a.tracks[0].audio->samples.shares_storage_with(b.tracks[0].audio->samples));
  // bake gives b's clip new samples. The block it shared with a must not be written to, which is
  // why a still has all 1000 samples afterwards.
  b.tracks[0].audio->bake(std::vector<float>{1.0f});
  EXPECT_NE(a, b);
  EXPECT_EQ(a.tracks[0].audio->samples.size(), 1000u);
  EXPECT_EQ(a, sample_score());  // equal content, separate storage
}

TEST(ScoreTest, EveryFieldTakesPartInEquality) {
  const Score base = sample_score();
  using Edit = void (*)(Score&);
  // Each edit changes one thing in a fresh copy, so a comparison that skips that field fails under
  // its own index. A field added to the score or track needs a value in sample_score and an edit
  // here, or leaving it out of the equality goes unnoticed.
  const Edit edits[] = {
      [](Score& s) { s.tempo_bpm = 97; },
      [](Score& s) { s.key.reset(); },
      [](Score& s) { s.key->root = melvo_core::pitch::PitchClass::B; },
      [](Score& s) { s.master_delay->mix = 0.21f; },
      [](Score& s) { s.master_reverb.reset(); },
      [](Score& s) { s.sections[1].start_beat = 9; },
      [](Score& s) { s.tracks[0].name = "melodia"; },
      [](Score& s) { s.tracks[0].notes[0].velocity = 99; },
      [](Score& s) { s.tracks[0].view = TrackView::Onda; },
      [](Score& s) { s.tracks[0].visible = false; },
      [](Score& s) { s.tracks[0].wave->ops[0] = FadeOut{0, 1}; },
      [](Score& s) { s.tracks[0].audio->samples = std::vector<float>(1000, 0.5f); },
      [](Score& s) { s.tracks[0].audio->backup.reset(); },
      [](Score& s) { s.tracks[0].audio->hash.reset(); },
      [](Score& s) { s.tracks[0].instrument->wave = melvo_core::instrument::Wave::Saw; },
      [](Score& s) { s.tracks[0].volume = 0.5f; },
      [](Score& s) { s.tracks[0].mute = true; },
      [](Score& s) { s.tracks[0].solo = true; },
      [](Score& s) { s.tracks[0].pan = 0.1f; },
      [](Score& s) { s.tracks[0].volume_automation->points[0].value = 0.9f; },
      [](Score& s) { s.tracks[0].pan_automation.reset(); },
      [](Score& s) { s.tracks.emplace_back(); },
  };
  for (std::size_t i = 0; i < std::size(edits); ++i) {
    Score changed = base;
    edits[i](changed);
    EXPECT_NE(changed, base) << "edit " << i;
  }
}

TEST(ScoreTest, NaNMakesAScoreUnequalToItsCopy) {
  Score s = sample_score();
  s.tracks[0].notes[0].duration = kScoreNaN;
  const Score copy = s;
  EXPECT_FALSE(s == copy);
  Score clip = sample_score();
  // The NaN sits in samples that the copy may share, so equality cannot take the same storage as
  // proof of the same content.
  clip.tracks[0].audio->samples = std::vector<float>{kScoreNaN};
  const Score clip_copy = clip;
  EXPECT_FALSE(clip == clip_copy);
}

}  // namespace

namespace {

// Builds three tracks of five notes each, at beats 0 to 4, with the pitch 60, 61 or 62 telling the
// tracks apart. Every call allocates new lists, so the result can serve as an untouched reference.
Score shared_notes_score() {
  Score s;
  for (int t = 0; t < 3; ++t) {
    Track track;
    for (int k = 0; k < 5; ++k) track.add(ScoreNote::make(static_cast<std::uint8_t>(60 + t), k * 1.0f, 0.5f, 90));
    s.add_track(std::move(track));
  }
  return s;
}

}  // namespace

// Each way of changing a track's notes, made on a copy of the score: that track's list becomes
// the copy's own and holds the change, the original is untouched, and the other tracks still share.
TEST(NoteListTest, AChangeCopiesOnlyThatTracksList) {
  using Edit = void (*)(NoteList&);
  // Each entry reaches the notes by a different route, since every non-const access has to
  // separate the list before it hands out something writable. The positions come from
  // std::as_const, whose begin() does not separate, so insert and erase receive iterators into
  // storage that is still shared and must carry them over to the list's own copy.
  const struct {
    const char* name;
    Edit edit;
  } edits[] = {
      {"element", [](NoteList& n) { n[2].pitch = 10; }},
      {"at", [](NoteList& n) { n.at(1).velocity = 1; }},
      {"front", [](NoteList& n) { n.front().start = -1.0f; }},
      {"back", [](NoteList& n) { n.back().duration = 9.0f; }},
      {"iteration", [](NoteList& n) { for (ScoreNote& x : n) x.velocity = 7; }},
      {"data", [](NoteList& n) { n.data()[4].pitch = 1; }},
      {"push_back", [](NoteList& n) { n.push_back(ScoreNote{1, 9.0f, 1.0f, 1}); }},
      {"emplace_back", [](NoteList& n) { n.emplace_back().pitch = 3; }},
      {"pop_back", [](NoteList& n) { n.pop_back(); }},
      {"resize", [](NoteList& n) { n.resize(2); }},
      {"reserve then push", [](NoteList& n) { n.reserve(100); n.push_back(ScoreNote{}); }},
      {"insert at a const position", [](NoteList& n) { n.insert(std::as_const(n).begin() + 1, ScoreNote{2, 0, 1, 2}); }},
      {"insert a range", [](NoteList& n) {
         const std::vector<ScoreNote> more = {ScoreNote{4, 0, 1, 4}, ScoreNote{5, 0, 1, 5}};
         n.insert(std::as_const(n).end(), more.begin(), more.end());
       }},
      {"erase at a const position", [](NoteList& n) { n.erase(std::as_const(n).begin() + 3); }},
      {"erase a range", [](NoteList& n) { n.erase(std::as_const(n).begin(), std::as_const(n).begin() + 2); }},
      {"assign", [](NoteList& n) { n = {ScoreNote{1, 0, 1, 1}}; }},
      {"own", [](NoteList& n) { n.own().back().pitch = 0; }},
  };
  const Score original = shared_notes_score();
  for (const auto& e : edits) {
    SCOPED_TRACE(e.name);
    Score copy = original;
    // Sharing is confirmed before the edit, as otherwise the check that the lists have parted
    // could pass without the edit having done anything.
    for (std::size_t t = 0; t < 3; ++t) EXPECT_TRUE(copy.tracks[t].notes.shares_storage_with(original.tracks[t].notes));
    e.edit(copy.tracks[1].notes);
    EXPECT_FALSE(copy.tracks[1].notes.shares_storage_with(original.tracks[1].notes));
    EXPECT_NE(copy.tracks[1].notes, original.tracks[1].notes);
    EXPECT_TRUE(copy.tracks[0].notes.shares_storage_with(original.tracks[0].notes));
    EXPECT_TRUE(copy.tracks[2].notes.shares_storage_with(original.tracks[2].notes));
    // Comparing with a newly built score catches a write that went through the shared storage into
    // the original.
    EXPECT_EQ(original, shared_notes_score());
  }
}

TEST(NoteListTest, TheTrackMembersCopyOnlyWhenTheyChangeSomething) {
  const Score original = shared_notes_score();
  Score copy = original;
  // 60 + 100 is over 127, so the refusal has to be decided by reading alone. Asking for writable
  // notes first would copy the list for nothing.
  EXPECT_FALSE(copy.tracks[0].transpose(100));  // refused: the list stays shared
  EXPECT_TRUE(copy.tracks[0].notes.shares_storage_with(original.tracks[0].notes));
  // Index 5 is one past the last of the five notes, so this removal finds nothing and must not
  // separate the list either.
  EXPECT_FALSE(copy.tracks[0].remove(5));
  EXPECT_TRUE(copy.tracks[0].notes.shares_storage_with(original.tracks[0].notes));
  EXPECT_TRUE(copy.tracks[0].transpose(1));
  EXPECT_FALSE(copy.tracks[0].notes.shares_storage_with(original.tracks[0].notes));
  copy.tracks[1].add(ScoreNote{1, 2.0f, 1.0f, 1});
  EXPECT_EQ(copy.tracks[1].notes.size(), 6u);
  EXPECT_EQ(original.tracks[1].notes.size(), 5u);
  EXPECT_EQ(copy.tracks[2].remove(0), original.tracks[2].notes[0]);
  EXPECT_EQ(original, shared_notes_score());
  // A list that is the only holder of its storage is changed in place.
  const ScoreNote* before = copy.tracks[0].notes.data();
  copy.tracks[0].notes[0].pitch = 1;
  // Reading through std::as_const asks for no write access, so the address seen here is the one
  // the write itself left behind.
  EXPECT_EQ(std::as_const(copy.tracks[0].notes).data(), before);
}

TEST(NoteListTest, ReadsLikeItsVector) {
  NoteList empty;
  EXPECT_TRUE(empty.empty());
  EXPECT_EQ(empty.begin(), empty.end());
  EXPECT_EQ(empty, std::vector<ScoreNote>{});
  const std::vector<ScoreNote> v = {ScoreNote{60, 0, 1, 90}, ScoreNote{62, 1, 1, 80}};
  const NoteList list = v;
  EXPECT_EQ(list, v);
  EXPECT_EQ(v, list);
  EXPECT_EQ(list.size(), 2u);
  EXPECT_EQ(list[1], v[1]);
  EXPECT_EQ(list.back(), v[1]);
  EXPECT_EQ(std::vector<ScoreNote>(list.begin(), list.end()), v);
  const std::vector<ScoreNote>& as_vector = list;
  // The conversion yields a reference to the list's inner vector and not a temporary, so no notes
  // are copied when a list is passed as a const vector.
  EXPECT_EQ(&as_vector, &list.vector());
  EXPECT_THROW((void)list.at(2), std::out_of_range);
  NoteList moved = list;
  NoteList taken = std::move(moved);
  EXPECT_TRUE(moved.empty());  // NOLINT(bugprone-use-after-move): moved-from lists are empty
  EXPECT_TRUE(taken.shares_storage_with(list));
  // taken still shares its storage with list here, so clear must let go of it rather than empty
  // the shared vector.
  taken.clear();
  EXPECT_TRUE(taken.empty());
  EXPECT_EQ(list, v);
}

// Sharing never makes two lists equal by itself: a NaN keeps a list unequal to its own copy.
TEST(NoteListTest, SharedListsStillCompareEveryNote) {
  Track t;
  t.notes = {ScoreNote{60, kScoreNaN, 1, 90}};
  const Track copy = t;
  // Sharing is asserted first, so the comparisons below really run on two lists with one storage,
  // where a shortcut on identical storage would wrongly report them equal.
  ASSERT_TRUE(copy.notes.shares_storage_with(t.notes));
  EXPECT_FALSE(copy.notes == t.notes);
  EXPECT_FALSE(copy == t);
}
