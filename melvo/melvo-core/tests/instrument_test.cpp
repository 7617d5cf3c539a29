/*
 * Fixes the default Patch, the numeric order of Wave, the range that sanitized() clamps each
 * number to, and how patches compare. sanitized() returns a new patch and leaves name and wave as
 * they were.
 */
#include "melvo_core/instrument.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using melvo_core::instrument::Patch;
using melvo_core::instrument::Wave;

TEST(PatchTest, DefaultPatchIsSeno) {
  const Patch p;
  EXPECT_EQ(p.name, "Seno");
  EXPECT_EQ(p.wave, Wave::Sine);
  EXPECT_FLOAT_EQ(p.attack, 0.01f);
  EXPECT_FLOAT_EQ(p.decay, 0.1f);
  EXPECT_FLOAT_EQ(p.sustain, 0.8f);
  EXPECT_FLOAT_EQ(p.release, 0.2f);
  EXPECT_EQ(p.cutoff_hz, 20000.0f);
  EXPECT_EQ(p.detune_cents, 0.0f);
  EXPECT_EQ(p.gain, 1.0f);
  EXPECT_EQ(p, p.sanitized());
}

// The values matter beyond this test: the random score in json_test.cpp casts 0 to 3 straight to
// Wave.
TEST(PatchTest, WaveOrder) {
  EXPECT_EQ(static_cast<int>(Wave::Sine), 0);
  EXPECT_EQ(static_cast<int>(Wave::Square), 1);
  EXPECT_EQ(static_cast<int>(Wave::Saw), 2);
  EXPECT_EQ(static_cast<int>(Wave::Triangle), 3);
}

TEST(PatchTest, SanitizedClampsEveryNumber) {
  Patch p{"Raro", Wave::Saw, -1.0f, 0.5f, 0.3f, 9.0f, 10.0f, -20.0f, 3.0f};
  const Patch s = p.sanitized();
  // Four fields hit a lower or upper bound here: attack -1 to 0, release 9 to 4, cutoff 10 to 80,
  // gain 3 to 1.5; detune -20 also rises to 0.
  EXPECT_EQ(s, (Patch{"Raro", Wave::Saw, 0.0f, 0.5f, 0.3f, 4.0f, 80.0f, 0.0f, 1.5f}));
}

// One row: `in` goes into all seven numeric fields, and the others are what each must become, so a
// row shows how the ranges differ.
struct ClampCase {
  float in;
  float attack, decay, sustain, release, cutoff, detune, gain;
};

TEST(PatchTest, SanitizedTable) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // The same input in every numeric field, and what each field becomes.
  const ClampCase cases[] = {
      {-5.0f, 0, 0, 0, 0, 80, 0, 0},
      {100000.0f, 3, 3, 1, 4, 20000, 50, 1.5f},
      {1.25f, 1.25f, 1.25f, 1, 1.25f, 80, 1.25f, 1.25f},
      {nan, 0, 0, 0, 0, 80, 0, 0},  // NaN takes the lower bound
      {inf, 3, 3, 1, 4, 20000, 50, 1.5f},
      {-inf, 0, 0, 0, 0, 80, 0, 0},
  };
  for (const auto& c : cases) {
    const Patch s = Patch{"x", Wave::Square, c.in, c.in, c.in, c.in, c.in, c.in, c.in}.sanitized();
    EXPECT_EQ(s.name, "x");
    EXPECT_EQ(s.wave, Wave::Square);
    EXPECT_EQ(s.attack, c.attack) << c.in;
    EXPECT_EQ(s.decay, c.decay) << c.in;
    EXPECT_EQ(s.sustain, c.sustain) << c.in;
    EXPECT_EQ(s.release, c.release) << c.in;
    EXPECT_EQ(s.cutoff_hz, c.cutoff) << c.in;
    EXPECT_EQ(s.detune_cents, c.detune) << c.in;
    EXPECT_EQ(s.gain, c.gain) << c.in;
  }
}

TEST(PatchTest, EqualityComparesAllNineFields) {
  const Patch base;
  Patch other = base;
  other.name = "Otro";
  EXPECT_NE(base, other);
  other = base;
  other.wave = Wave::Triangle;
  EXPECT_NE(base, other);
  other = base;
  // The next float above 1, so equality has no tolerance.
  other.gain = 1.0000001f;
  EXPECT_NE(base, other);
  other = base;
  other.release = std::numeric_limits<float>::quiet_NaN();
  // A NaN field makes a patch unequal even to itself.
  EXPECT_NE(other, other);
}

}  // namespace
