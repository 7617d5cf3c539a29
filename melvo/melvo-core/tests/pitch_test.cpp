/*
 * Checks how a pitch, a number held in a byte, is named, built from a class and an octave,
 * transposed and compared. Three of the tests walk a table of cases, and in two of them an empty
 * optional stands for a result outside 0 to 127. The cases hold plain ints, narrowed to a byte
 * only where a Pitch is made.
 */
#include "melvo_core/pitch.hpp"

#include <gtest/gtest.h>

#include <climits>
#include <optional>

namespace {

using melvo_core::pitch::class_name;
using melvo_core::pitch::Pitch;
using melvo_core::pitch::PitchClass;

TEST(PitchClassTest, ValuesAndNamesFollowTheChromaticOrder) {
  const char* names[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
  for (int i = 0; i < 12; ++i) {
    const PitchClass c = melvo_core::pitch::kAllPitchClasses[i];
    EXPECT_EQ(melvo_core::pitch::class_value(c), i);
    EXPECT_EQ(class_name(c), names[i]);
    // Adding 24, two whole octaves, shows that only the semitones modulo 12 count: 24 + 6 = 30
    // still gives Fs.
    EXPECT_EQ(melvo_core::pitch::class_from_semitones(static_cast<unsigned>(i + 24)), c);
  }
  EXPECT_EQ(static_cast<int>(PitchClass::Fs), 6);
  EXPECT_EQ(static_cast<int>(PitchClass::B), 11);
}

struct NameCase {
  int pitch;
  const char* name;
};

TEST(PitchTest, NameIsClassThenOctave) {
  // The octave is value / 12 - 1, so 60 gives 5 - 1 = 4. Values above 127 are named too: 255 is 21
  // × 12 + 3, hence D# in octave 20.
  const NameCase cases[] = {{60, "C4"}, {61, "C#4"}, {0, "C-1"},  {11, "B-1"},  {12, "C0"},
                            {69, "A4"}, {127, "G9"}, {70, "A#4"}, {255, "D#20"}};
  for (const auto& c : cases) {
    EXPECT_EQ(Pitch{static_cast<std::uint8_t>(c.pitch)}.name(), c.name) << c.pitch;
  }
}

struct ClassOctaveCase {
  PitchClass cls;
  int octave;
  std::optional<int> expected;
};

TEST(PitchTest, FromClassOctaveKeepsOnlyMidiRange) {
  const ClassOctaveCase cases[] = {
      {PitchClass::C, 4, 60},
      {PitchClass::C, -1, 0},
      {PitchClass::G, 9, 127},
      {PitchClass::Gs, 9, std::nullopt},
      {PitchClass::B, -2, std::nullopt},
      {PitchClass::A, 4, 69},
      // Octaves from files can be anything; they must never wrap around into range.
      {PitchClass::C, INT_MAX, std::nullopt},
      {PitchClass::C, INT_MIN, std::nullopt},
      {PitchClass::E, 357913941, std::nullopt},   // 12 × (octave + 1) would wrap to 4 in 32 bits
      {PitchClass::C, -357913942, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto got = Pitch::from_class_octave(c.cls, c.octave);
    // ASSERT ends the test on a mismatch, because *c.expected below may only be read when a value
    // is expected.
    ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.octave;
    if (got) {
      EXPECT_EQ(got->value, *c.expected);
    }
  }
}

struct TransposeCase {
  int pitch;
  int semitones;
  std::optional<int> expected;
};

TEST(PitchTest, TransposeStaysInRange) {
  // 60 + INT_MAX does not fit in an int, so the range check must not depend on that sum wrapping.
  const TransposeCase cases[] = {
      {5, -6, std::nullopt}, {120, 7, 127}, {120, 8, std::nullopt}, {5, -5, 0},
      {60, 0, 60},           {60, INT_MAX, std::nullopt},           {60, INT_MIN, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto got = Pitch{static_cast<std::uint8_t>(c.pitch)}.transpose(c.semitones);
    ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.pitch << " " << c.semitones;
    if (got) {
      EXPECT_EQ(got->value, *c.expected);
    }
  }
}

TEST(PitchTest, ComparesByValue) {
  EXPECT_EQ(Pitch{60}, Pitch{60});
  EXPECT_LT(Pitch{59}, Pitch{60});
  EXPECT_NE(Pitch{60}, Pitch{61});
}

}  // namespace
