/*
 * Checks chords against a hand-written table of qualities: their numbering, intervals, name
 * suffixes and voicings. The table drives the per-quality checks, while separate cases cover full
 * names, voicings at the ends of the 0 to 127 pitch range, and membership of a pitch in a chord.
 * Voicings are turned into plain integers before they are compared.
 */
#include "melvo_core/chord.hpp"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

namespace {

using melvo_core::chord::Chord;
using melvo_core::chord::ChordQuality;
using melvo_core::pitch::Pitch;
using melvo_core::pitch::PitchClass;

struct QualityRow {
  ChordQuality quality;
  int value;
  std::vector<int> intervals;
  const char* suffix;
};

// Rows must stay in the order of kAllQualities, since the test compares the two by index. The rows
// are built once, on the first call, so references to them stay valid.
const std::vector<QualityRow>& table() {
  static const std::vector<QualityRow> rows = {
      {ChordQuality::Major, 0, {0, 4, 7}, ""},
      {ChordQuality::Minor, 1, {0, 3, 7}, "m"},
      {ChordQuality::Diminished, 2, {0, 3, 6}, "dim"},
      {ChordQuality::Augmented, 3, {0, 4, 8}, "aug"},
      {ChordQuality::Major7, 4, {0, 4, 7, 11}, "maj7"},
      {ChordQuality::Minor7, 5, {0, 3, 7, 10}, "m7"},
      {ChordQuality::Dominant7, 6, {0, 4, 7, 10}, "7"},
      {ChordQuality::Sus2, 7, {0, 2, 7}, "sus2"},
      {ChordQuality::Sus4, 8, {0, 5, 7}, "sus4"},
      {ChordQuality::Power5, 9, {0, 7}, "5"},
      {ChordQuality::Sixth, 10, {0, 4, 7, 9}, "6"},
      {ChordQuality::MinorSixth, 11, {0, 3, 7, 9}, "m6"},
      {ChordQuality::Add9, 12, {0, 4, 7, 14}, "add9"},
      {ChordQuality::Diminished7, 13, {0, 3, 6, 9}, "dim7"},
      {ChordQuality::HalfDiminished, 14, {0, 3, 6, 10}, "m7b5"},
      {ChordQuality::Dominant9, 15, {0, 4, 7, 10, 14}, "9"},
      {ChordQuality::Minor9, 16, {0, 3, 7, 10, 14}, "m9"},
  };
  return rows;
}

std::vector<int> values(const std::vector<Pitch>& ps) {
  std::vector<int> out;
  for (const Pitch p : ps) out.push_back(p.value);
  return out;
}

TEST(ChordTest, QualityTableMatches) {
  // A size mismatch stops the test here, before the loop indexes kAllQualities by table row.
  ASSERT_EQ(table().size(), melvo_core::chord::kQualityCount);
  for (std::size_t i = 0; i < table().size(); ++i) {
    const QualityRow& row = table()[i];
    EXPECT_EQ(static_cast<int>(row.quality), row.value);
    EXPECT_EQ(melvo_core::chord::kAllQualities[i], row.quality);
    const auto iv = melvo_core::chord::intervals(row.quality);
    EXPECT_EQ(std::vector<int>(iv.begin(), iv.end()), row.intervals) << row.suffix;
    EXPECT_EQ(melvo_core::chord::suffix(row.quality), row.suffix);
    EXPECT_EQ((Chord{PitchClass::C, row.quality}.voice_count()), row.intervals.size());
    // Voicing at octave 4 is 60 + each interval, in table order.
    std::vector<int> expected;
    for (const int v : row.intervals) expected.push_back(60 + v);
    EXPECT_EQ(values(Chord{PitchClass::C, row.quality}.voicing(4)), expected) << row.suffix;
  }
}

TEST(ChordTest, Names) {
  struct Case {
    Chord chord;
    const char* name;
  } cases[] = {
      {{PitchClass::C, ChordQuality::Major}, "C"},          {{PitchClass::A, ChordQuality::Minor}, "Am"},
      {{PitchClass::Fs, ChordQuality::Major7}, "F#maj7"},   {{PitchClass::B, ChordQuality::HalfDiminished}, "Bm7b5"},
      {{PitchClass::D, ChordQuality::Add9}, "Dadd9"},       {{PitchClass::Fs, ChordQuality::Major}, "F#"},
      {{PitchClass::As, ChordQuality::Dominant9}, "A#9"},   {{PitchClass::E, ChordQuality::Power5}, "E5"},
      {{PitchClass::Gs, ChordQuality::Diminished7}, "G#dim7"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.chord.name(), c.name);
}

TEST(ChordTest, VoicingAtTheRangeEdges) {
  const Chord c9{PitchClass::C, ChordQuality::Dominant9};
  // C at octave 9 is 12 × (9 + 1) = 120. Adding 0, 4 and 7 reaches 127, the highest pitch; 130 and
  // 134 are left out rather than clamped or moved down an octave.
  EXPECT_EQ(values(c9.voicing(9)), (std::vector<int>{120, 124, 127}));
  EXPECT_TRUE(c9.voicing(10).empty());
  EXPECT_EQ(values(c9.voicing(-1)), (std::vector<int>{0, 4, 7, 10, 14}));
  EXPECT_TRUE(c9.voicing(-2).empty());
  // G at octave 9 is 127, so only the root fits; G# would be 128, so nothing does.
  EXPECT_EQ(values((Chord{PitchClass::G, ChordQuality::Major}.voicing(9))), (std::vector<int>{127}));
  EXPECT_TRUE((Chord{PitchClass::Gs, ChordQuality::Major}.voicing(9)).empty());
  // Octaves read from files may be anything: never a wrapped note.
  for (const int octave : {INT_MAX, INT_MIN, 357913941, -357913942, 357913940}) {
    // These octaves would wrap in 32-bit arithmetic. For 357913940, 12 × 357913941 is 2^32 - 4,
    // which wraps to -4; adding the interval 4 would then give a false pitch 0.
    EXPECT_TRUE(c9.voicing(octave).empty()) << octave;
  }
}

TEST(ChordTest, ContainsTakesIntervalsModTwelve) {
  // The ninth is interval 14, and 14 mod 12 = 2, so E matches in any octave: pitch 64 and pitch 4
  // both lie 2 above D mod 12. The same wrap works below the root: pitch 0 against A (9) gives -9
  // mod 12 = 3, the minor third.
  const Chord d_add9{PitchClass::D, ChordQuality::Add9};
  const Chord a_minor{PitchClass::A, ChordQuality::Minor};
  struct Case {
    const Chord* chord;
    int pitch;
    bool in;
  } cases[] = {
      {&d_add9, 62, true},  {&d_add9, 64, true},  // E: the ninth, a whole tone above the root
      {&d_add9, 66, true},  {&d_add9, 69, true},  {&d_add9, 63, false}, {&d_add9, 4, true},
      {&a_minor, 57, true}, {&a_minor, 60, true}, {&a_minor, 64, true}, {&a_minor, 61, false},
      {&a_minor, 0, true},  {&a_minor, 127, false},
  };
  for (const auto& c : cases) EXPECT_EQ(c.chord->contains(Pitch{static_cast<std::uint8_t>(c.pitch)}), c.in) << c.pitch;
}

}  // namespace
