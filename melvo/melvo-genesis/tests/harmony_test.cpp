/*
 * Checks how scale degrees become chords and how a Brief plus a random generator become a chord
 * progression. The first tests fix diatonic_chord on ordinary, short, unusual and empty scales;
 * the later ones build on it to predict the chords of base_progression and progression. Besides
 * the chords, the tests compare generator states, because an extra or missing draw would change
 * everything generated afterwards from the same seed. Predictions come from a second generator
 * with the same seed that repeats the expected draws in order.
 */
#include "melvo_genesis/harmony.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "genesis_support.hpp"

namespace {

using melvo_core::chord::Chord;
using melvo_core::chord::ChordQuality;
using melvo_core::pitch::PitchClass;
using melvo_core::scale::Scale;
using melvo_genesis::brief::Brief;
using melvo_genesis::brief::Mood;
using melvo_genesis::brief::ScaleKind;
using melvo_genesis::brief::Style;
using melvo_genesis::harmony::base_options;
using melvo_genesis::harmony::base_progression;
using melvo_genesis::harmony::diatonic_chord;
using melvo_genesis::harmony::progression;
using melvo_genesis::rng::Rng;
using melvo_genesis_test::chord_names;
using melvo_genesis_test::seed_with_first_draw;

// Names the chords on degrees 0 to 6, counted from zero, so the scale passed in should have seven
// notes; a shorter one would wrap and repeat chords.
std::vector<std::string> degree_names(const Scale& scale, bool sevenths) {
  std::vector<std::string> out;
  for (std::uint64_t d = 0; d < 7; ++d) out.push_back(diatonic_chord(scale, d, sevenths).name());
  return out;
}

TEST(HarmonyTest, EveryDegreeOfMajorAndMinor) {
  using V = std::vector<std::string>;
  EXPECT_EQ(degree_names(Scale::major(PitchClass::C), false),
            (V{"C", "Dm", "Em", "F", "G", "Am", "Bdim"}));
  // With sevenths requested, the diminished chord stays a plain "Bdim", while the other six
  // degrees gain their seventh.
  EXPECT_EQ(degree_names(Scale::major(PitchClass::C), true),
            (V{"Cmaj7", "Dm7", "Em7", "Fmaj7", "G7", "Am7", "Bdim"}));
  EXPECT_EQ(degree_names(Scale::natural_minor(PitchClass::C), false),
            (V{"Cm", "Ddim", "D#", "Fm", "Gm", "G#", "A#"}));
  EXPECT_EQ(degree_names(Scale::natural_minor(PitchClass::C), true),
            (V{"Cm7", "Ddim", "D#maj7", "Fm7", "Gm7", "G#maj7", "A#7"}));
  // The same rule in another key.
  EXPECT_EQ(degree_names(Scale::major(PitchClass::E), false),
            (V{"E", "F#m", "G#m", "A", "B", "C#m", "D#dim"}));
  EXPECT_EQ(degree_names(Scale::natural_minor(PitchClass::A), true),
            (V{"Am7", "Bdim", "Cmaj7", "Dm7", "Em7", "Fmaj7", "G7"}));
}

TEST(HarmonyTest, DegreesWrapAroundTheScale) {
  const Scale c_major = Scale::major(PitchClass::C);
  // Degrees are taken modulo the scale length: 7 % 7 = 0 gives the C chord again, and 11 below
  // becomes 4.
  EXPECT_EQ(diatonic_chord(c_major, 7, false), (Chord{PitchClass::C, ChordQuality::Major}));
  EXPECT_EQ(diatonic_chord(c_major, 11, true), diatonic_chord(c_major, 4, true));
  // A huge degree reduces before stacking, so nothing wraps in 64 bits.
  EXPECT_EQ(diatonic_chord(c_major, ~0ull, false), diatonic_chord(c_major, ~0ull % 7, false));
}

TEST(HarmonyTest, SeventhOnTheMinorSeventhDegree) {
  const Scale g_minor = Scale::natural_minor(PitchClass::G);
  // On F in G minor the stacked notes are F, A, C and D#, a major triad with a minor seventh,
  // hence Dominant7 rather than Major7.
  EXPECT_EQ(diatonic_chord(g_minor, 6, true), (Chord{PitchClass::F, ChordQuality::Dominant7}));
  EXPECT_EQ(diatonic_chord(g_minor, 6, false), (Chord{PitchClass::F, ChordQuality::Major}));
}

TEST(HarmonyTest, ShortScalesNeverGiveSevenths) {
  // The five notes are C, D, E, G and A, so degree 3 is G. Skipping every other note here does not
  // build regular triads, and the expected quality is Major on each degree, with or without
  // sevenths.
  const Scale penta = Scale::pentatonic_major(PitchClass::C);
  for (std::uint64_t d = 0; d < 5; ++d) {
    for (const bool sevenths : {false, true}) {
      EXPECT_EQ(diatonic_chord(penta, d, sevenths).quality, ChordQuality::Major) << d;
    }
  }
  EXPECT_EQ(diatonic_chord(penta, 3, true).root, PitchClass::G);
}

TEST(HarmonyTest, OtherQualitiesFromUnusualScales) {
  // Harmonic minor's third degree is augmented; a minor triad with a major seventh stays minor.
  const Scale harmonic{PitchClass::A, {0, 2, 3, 5, 7, 8, 11}};
  EXPECT_EQ(diatonic_chord(harmonic, 2, false), (Chord{PitchClass::C, ChordQuality::Augmented}));
  EXPECT_EQ(diatonic_chord(harmonic, 0, true), (Chord{PitchClass::A, ChordQuality::Minor}));
  EXPECT_EQ(diatonic_chord(harmonic, 4, true), (Chord{PitchClass::E, ChordQuality::Dominant7}));
  EXPECT_EQ(diatonic_chord(harmonic, 6, true), (Chord{PitchClass::Gs, ChordQuality::Diminished}));
}

TEST(HarmonyTest, EmptyScaleDoesNotFail) {
  // With no notes there is no length to reduce a degree by, so the expected result is a major
  // chord on the scale's root, even though degree 3 and a seventh are requested.
  const Scale empty{PitchClass::D, {}};
  EXPECT_EQ(diatonic_chord(empty, 3, true), (Chord{PitchClass::D, ChordQuality::Major}));
}

TEST(HarmonyTest, BaseOptionTable) {
  using O = std::array<melvo_genesis::harmony::Degrees, 3>;
  // Each style has three options of four zero-based degrees. In C major {0, 4, 5, 3} reads C, G,
  // Am, F. The order of the options matters, since the random draw selects one by index.
  EXPECT_EQ(base_options(Style::Pop), (O{{{0, 4, 5, 3}, {5, 3, 0, 4}, {0, 5, 3, 4}}}));
  EXPECT_EQ(base_options(Style::Rock), (O{{{0, 3, 4, 4}, {0, 4, 3, 0}, {0, 6, 3, 4}}}));
  EXPECT_EQ(base_options(Style::Folk), (O{{{0, 3, 0, 4}, {0, 4, 5, 3}, {0, 3, 4, 3}}}));
  EXPECT_EQ(base_options(Style::Electronica), (O{{{5, 3, 0, 4}, {0, 0, 5, 3}, {5, 4, 3, 4}}}));
  EXPECT_EQ(base_options(Style::Ambient), (O{{{0, 5, 3, 0}, {0, 3, 0, 3}, {5, 3, 0, 3}}}));
  EXPECT_EQ(base_options(Style::Cinematica), (O{{{0, 5, 3, 4}, {5, 3, 0, 4}, {0, 4, 5, 3}}}));
}

// The option field is the index into the style's three rows that the first draw should select; the
// chords are the names expected for that row in the given key and mood.
struct PickCase {
  Style style;
  ScaleKind scale;
  PitchClass root;
  Mood mood;
  std::uint64_t option;
  std::vector<std::string> chords;
};

TEST(HarmonyTest, BaseProgressionPicks) {
  using PC = PitchClass;
  // Mood decides between triads and sevenths: the Dreamy and Melancholic rows expect sevenths, the
  // Bright, Calm, Energetic and Dark rows plain triads.
  const PickCase cases[] = {
      {Style::Pop, ScaleKind::Minor, PC::A, Mood::Dreamy, 0, {"Am7", "Em7", "Fmaj7", "Dm7"}},
      {Style::Pop, ScaleKind::Major, PC::C, Mood::Bright, 0, {"C", "G", "Am", "F"}},
      {Style::Pop, ScaleKind::Major, PC::C, Mood::Bright, 1, {"Am", "F", "C", "G"}},
      {Style::Pop, ScaleKind::Major, PC::C, Mood::Bright, 2, {"C", "Am", "F", "G"}},
      {Style::Rock, ScaleKind::Major, PC::G, Mood::Energetic, 2, {"G", "F#dim", "C", "D"}},
      {Style::Rock, ScaleKind::Minor, PC::E, Mood::Melancholic, 2, {"Em7", "D7", "Am7", "Bm7"}},
      {Style::Folk, ScaleKind::Major, PC::D, Mood::Calm, 2, {"D", "G", "A", "G"}},
      {Style::Electronica, ScaleKind::Minor, PC::F, Mood::Dark, 1, {"Fm", "Fm", "C#", "A#m"}},
      {Style::Ambient, ScaleKind::Major, PC::C, Mood::Dreamy, 2, {"Am7", "Fmaj7", "Cmaj7", "Fmaj7"}},
      {Style::Cinematica, ScaleKind::Minor, PC::D, Mood::Bright, 0, {"Dm", "A#", "Gm", "Am"}},
  };
  for (const PickCase& c : cases) {
    Brief b;
    b.style = c.style;
    b.scale = c.scale;
    b.root = c.root;
    b.mood = c.mood;
    // Looks for a seed whose first draw modulo 3 equals the wanted option, so the row is chosen
    // through the real random path instead of being passed in.
    b.seed = seed_with_first_draw(3, c.option);
    Rng generator(b.seed);
    Rng expected_after(b.seed);
    // Advances a twin generator by one step. Comparing the two states afterwards proves that
    // picking the progression used one draw.
    expected_after.next_u64();
    EXPECT_EQ(chord_names(base_progression(b, generator)), c.chords);
    EXPECT_EQ(generator, expected_after) << "exactly one draw";
  }
}

TEST(HarmonyTest, BaseProgressionIsAlwaysFourChordsOfTheStyle) {
  for (const Style style : melvo_genesis::brief::kAllStyles) {
    Brief b;
    b.style = style;
    Rng generator(99);
    for (int call = 0; call < 20; ++call) {
      // Copies the generator before the call so the same draw can be made on the copy to learn
      // which option comes next.
      Rng probe = generator;
      const auto option = probe.next_u64() % 3;
      const auto chords = base_progression(b, generator);
      ASSERT_EQ(chords.size(), 4u);
      EXPECT_EQ(generator, probe);
      for (std::size_t k = 0; k < 4; ++k) {
        // The mood is left at its default, Bright, so plain triads are expected.
        EXPECT_EQ(chords[k], diatonic_chord(b.make_scale(), base_options(style)[option][k], false));
      }
    }
  }
}

TEST(HarmonyTest, ProgressionDrawsOnlyOnLateFourthBars) {
  struct Case {
    std::uint64_t bars;
    int extra_draws;
  };
  // One draw picks the option even for zero bars. From bar index 4 on, each index with i % 4 == 3
  // costs one more: 8 bars include index 7, 12 add index 11 and 16 add index 15, giving 1, 2 and 3
  // extra draws.
  for (const Case c : {Case{0, 0}, Case{3, 0}, Case{4, 0}, Case{7, 0}, Case{8, 1}, Case{11, 1},
                       Case{12, 2}, Case{16, 3}}) {
    Brief b;
    b.bars = c.bars;
    Rng generator(31);
    Rng expected(31);
    for (int i = 0; i < 1 + c.extra_draws; ++i) expected.next_u64();
    EXPECT_EQ(progression(b, generator).size(), c.bars);
    EXPECT_EQ(generator, expected) << c.bars;
  }
}

TEST(HarmonyTest, ProgressionSwapsToTheFifthOnHeads) {
  Brief b;
  b.bars = 16;
  b.style = Style::Pop;
  for (std::uint64_t seed = 0; seed < 40; ++seed) {
    Rng generator(seed);
    Rng shadow(seed);
    const auto option = base_options(b.style)[shadow.next_u64() % 3];
    const auto chords = progression(b, generator);
    const Scale key = b.make_scale();
    for (std::uint64_t i = 0; i < 16; ++i) {
      std::uint64_t degree = option[i % 4];
      // The chance call must come last: && stops early, so the shadow generator draws only on the
      // bars where the progression draws. The draw happens even if the option already ends in
      // degree 4, where the swap makes no visible difference.
      if (i >= 4 && i % 4 == 3 && shadow.chance(0.5f)) degree = 4;
      EXPECT_EQ(chords[i], diatonic_chord(key, degree, false)) << seed << " bar " << i;
    }
  }
}

}  // namespace
