/*
 * Checks scales, each a root class plus a list of semitone offsets above it: membership, the
 * pitches of one octave, snapping to the nearest member and walking by steps. Stepping builds on
 * snapping, since a pitch outside the scale is first moved to its nearest member and the steps
 * count from there. Odd scales, such as an empty one, a single note or offsets of 12 and more, pin
 * down the edges of each search.
 */
#include "melvo_core/scale.hpp"

#include <gtest/gtest.h>

#include <climits>
#include <optional>
#include <vector>

namespace {

using melvo_core::pitch::Pitch;
using melvo_core::pitch::PitchClass;
using melvo_core::scale::Scale;

std::vector<int> pitch_values(const std::vector<Pitch>& ps) {
  std::vector<int> out;
  for (const Pitch p : ps) out.push_back(p.value);
  return out;
}

Pitch P(int v) { return Pitch{static_cast<std::uint8_t>(v)}; }

TEST(ScaleTest, BuiltInScalesHaveTheirIntervals) {
  EXPECT_EQ(Scale::major(PitchClass::D), (Scale{PitchClass::D, {0, 2, 4, 5, 7, 9, 11}}));
  EXPECT_EQ(Scale::natural_minor(PitchClass::A), (Scale{PitchClass::A, {0, 2, 3, 5, 7, 8, 10}}));
  EXPECT_EQ(Scale::pentatonic_major(PitchClass::G), (Scale{PitchClass::G, {0, 2, 4, 7, 9}}));
}

// The offset is taken modulo 12, so a pitch below the root's own number still works: 60 against
// root A (class 9) is offset 3, which natural minor has.
TEST(ScaleTest, ContainsUsesTheOffsetAboveTheRoot) {
  const Scale c_major = Scale::major(PitchClass::C);
  const Scale a_minor = Scale::natural_minor(PitchClass::A);
  const Scale fs_major = Scale::major(PitchClass::Fs);
  struct Case {
    const Scale* scale;
    int pitch;
    bool in;
  } cases[] = {
      {&c_major, 60, true},  {&c_major, 61, false}, {&c_major, 71, true},   {&c_major, 0, true},
      {&c_major, 127, true}, {&a_minor, 69, true},  {&a_minor, 68, false},  {&a_minor, 67, true},
      {&a_minor, 60, true},  {&fs_major, 65, true},  // E# = F
      {&fs_major, 64, false}, {&fs_major, 66, true}, {&fs_major, 70, true},
  };
  for (const auto& c : cases) EXPECT_EQ(c.scale->contains(P(c.pitch)), c.in) << c.pitch;
}

TEST(ScaleTest, IntervalsOfTwelveOrMoreNeverMatch) {
  // An offset above the root is reduced to 0 to 11 before it is looked up. Interval 14 therefore
  // does not stand for D, although 14 modulo 12 is 2.
  const Scale odd{PitchClass::C, {12, 14}};
  for (int p = 0; p < 128; ++p) EXPECT_FALSE(odd.contains(P(p))) << p;
}

TEST(ScaleTest, PitchesInOctave) {
  const Scale c_major = Scale::major(PitchClass::C);
  EXPECT_EQ(pitch_values(c_major.pitches_in_octave(4)), (std::vector<int>{60, 62, 64, 65, 67, 69, 71}));
  EXPECT_EQ(pitch_values(c_major.pitches_in_octave(-1)), (std::vector<int>{0, 2, 4, 5, 7, 9, 11}));
  // Only values below 128 are kept at the top.
  EXPECT_EQ(pitch_values(c_major.pitches_in_octave(9)), (std::vector<int>{120, 122, 124, 125, 127}));
  // G in octave 9 is 127 itself, so only the root fits. Gs would start at 128, which leaves
  // nothing.
  EXPECT_EQ(pitch_values(Scale::major(PitchClass::G).pitches_in_octave(9)), (std::vector<int>{127}));
  EXPECT_TRUE(Scale::major(PitchClass::Gs).pitches_in_octave(9).empty());
  EXPECT_TRUE(c_major.pitches_in_octave(10).empty());
  EXPECT_TRUE(c_major.pitches_in_octave(-2).empty());
  EXPECT_TRUE(c_major.pitches_in_octave(INT_MAX).empty());
  EXPECT_TRUE(c_major.pitches_in_octave(INT_MIN).empty());
  // 12 × (357913941 + 1) is 4294967304, which is 2^32 + 8, so a product kept in 32 bits would look
  // like a valid pitch.
  EXPECT_TRUE(c_major.pitches_in_octave(357913941).empty());
  // Interval list order is kept, not sorted.
  EXPECT_EQ(pitch_values(Scale{PitchClass::D, {7, 0, 4}}.pitches_in_octave(3)), (std::vector<int>{57, 50, 54}));
}

TEST(ScaleTest, NearestInScale) {
  const Scale c_major = Scale::major(PitchClass::C);
  const Scale c_penta = Scale::pentatonic_major(PitchClass::C);
  const Scale only_c{PitchClass::C, {0}};
  const Scale empty{PitchClass::C, {}};
  // An empty scale gives the pitch back unchanged. Near the top only downward candidates remain:
  // from 127 the lone C goes to 120, since 132 is no pitch.
  struct Case {
    const Scale* scale;
    int pitch;
    int expected;
  } cases[] = {
      {&c_major, 61, 62},   // upward wins the tie with 60
      {&c_major, 60, 60},   {&c_major, 66, 67}, {&c_penta, 65, 64},  // E one down beats G two up
      {&c_penta, 66, 67},
      {&c_penta, 71, 72},   {&only_c, 66, 72},  // six up beats six down
      {&only_c, 65, 60},    {&only_c, 127, 120},  // nothing above 127 is considered
      {&only_c, 1, 0},      {&empty, 61, 61},   {&empty, 0, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(c.scale->nearest_in_scale(P(c.pitch)).value, c.expected) << c.pitch;
}

TEST(ScaleTest, StepInScale) {
  const Scale c_major = Scale::major(PitchClass::C);
  const Scale only_c{PitchClass::C, {0}};
  const Scale empty{PitchClass::C, {}};
  const Scale tritones{PitchClass::C, {0, 6}};
  // Zero steps still snaps, so 61 becomes 62 in C major. With seven notes an octave, 74 steps from
  // 0 are ten octaves (120) plus four notes, which is 127, and a 75th step finds nothing. Tritone
  // steps add 6 each: eleven from 60 give 126, and a twelfth would need 132.
  struct Case {
    const Scale* scale;
    int pitch;
    int steps;
    std::optional<int> expected;
  } cases[] = {
      {&c_major, 64, 1, 65},
      {&c_major, 64, 2, 67},
      {&c_major, 64, -1, 62},
      {&c_major, 61, 0, 62},
      {&c_major, 61, 1, 64},
      {&c_major, 60, 7, 72},
      {&c_major, 60, -7, 48},
      {&c_major, 127, 1, std::nullopt},
      {&c_major, 0, -1, std::nullopt},
      {&c_major, 0, 74, 127},
      {&c_major, 0, 75, std::nullopt},
      {&c_major, 60, INT_MAX, std::nullopt},
      {&c_major, 60, INT_MIN, std::nullopt},
      {&only_c, 60, 1, std::nullopt},  // the next C is 12 semitones away, beyond the search
      {&only_c, 120, 1, std::nullopt},  // 132 is out of range
      {&empty, 60, 0, 60},
      {&empty, 60, 1, std::nullopt},
      {&tritones, 60, 1, 66},
      {&tritones, 60, 2, 72},
      {&tritones, 63, -1, 60},  // starts from 66, the upward nearest
      {&tritones, 60, 11, 126},
      {&tritones, 60, 12, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto got = c.scale->step_in_scale(P(c.pitch), c.steps);
    ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.pitch << " by " << c.steps;
    if (got) {
      EXPECT_EQ(got->value, *c.expected) << c.pitch << " by " << c.steps;
    }
  }
}

}  // namespace
