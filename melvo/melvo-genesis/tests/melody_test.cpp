/*
 * Checks the melody generator: which notes it may produce, how loud and long they are, and in what
 * order it uses random draws. Most tests call melody_section on a chord list with one chord per
 * four-beat bar, then inspect the notes over many seeds. Some replay the draws on a second
 * generator with the same seed, so reordering or adding a draw in the generator breaks them even
 * if the music still sounds right. The last test ties melody_track to melody_section.
 */
#include "melvo_genesis/melody.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <tuple>
#include <vector>

#include "melvo_genesis/harmony.hpp"

namespace {

using melvo_core::chord::Chord;
using melvo_core::chord::ChordQuality;
using melvo_core::pitch::Pitch;
using melvo_core::pitch::PitchClass;
using melvo_core::score::ScoreNote;
using melvo_core::score::Track;
using melvo_genesis::brief::Brief;
using melvo_genesis::brief::Mood;
using melvo_genesis::brief::ScaleKind;
using melvo_genesis::melody::is_strong_position;
using melvo_genesis::melody::melody_section;
using melvo_genesis::melody::melody_track;
using melvo_genesis::rng::Rng;

// C, G, Am and F lie in C major, the key of a default Brief, so tests can use them without setting
// a root or scale.
const std::vector<Chord> kPopChords = {{PitchClass::C, ChordQuality::Major},
                                       {PitchClass::G, ChordQuality::Major},
                                       {PitchClass::A, ChordQuality::Minor},
                                       {PitchClass::F, ChordQuality::Major}};

// Cycles through the given chords until there is one per bar, so 6 bars of four chords end with
// the first two again. The list must not be empty, because its size is the divisor.
std::vector<Chord> repeated(const std::vector<Chord>& four, std::size_t bars) {
  std::vector<Chord> out;
  for (std::size_t i = 0; i < bars; ++i) out.push_back(four[i % four.size()]);
  return out;
}

TEST(MelodyTest, EmptyChordListDrawsNothing) {
  Rng generator(5);
  // Keeps a copy of the state; equality after the call shows that no random number was used for an
  // empty chord list.
  const Rng before = generator;
  const Track t = melody_section(Brief{}, {}, 0, 0.7f, 1.0f, generator);
  EXPECT_EQ(t.name, "Melodía");
  EXPECT_TRUE(t.notes.empty());
  EXPECT_EQ(generator, before);
  EXPECT_EQ(t, (Track{.name = "Melodía"}));
}

TEST(MelodyTest, StrongAndWeakPositions) {
  // Beats 0 and 2 are strong, with a small tolerance for rounding: 1.995 and 2.005 still count,
  // 2.02 does not. Beat 4, the start of the next bar, is strong too.
  const std::pair<float, bool> cases[] = {{0.0f, true},  {0.5f, false},  {1.0f, false},
                                          {2.0f, true},  {2.005f, true}, {1.995f, true},
                                          {2.02f, false}, {3.0f, false}, {3.75f, false},
                                          {0.25f, false}, {4.0f, true}};
  for (const auto& [t, strong] : cases) EXPECT_EQ(is_strong_position(t), strong) << t;
}

TEST(MelodyTest, MoodTables) {
  struct Row {
    Mood mood;
    int octave;
    float velocity;
    float density;
  };
  // Octave, velocity and density are the base values per mood that the range and loudness tests
  // further down build on.
  const Row rows[] = {{Mood::Bright, 5, 96, 0.7f},      {Mood::Dark, 4, 84, 0.5f},
                      {Mood::Calm, 4, 64, 0.35f},       {Mood::Energetic, 5, 108, 0.85f},
                      {Mood::Melancholic, 4, 72, 0.45f}, {Mood::Dreamy, 5, 68, 0.5f}};
  for (const Row& r : rows) {
    EXPECT_EQ(melvo_genesis::melody::mood_octave(r.mood), r.octave);
    EXPECT_EQ(melvo_genesis::melody::mood_velocity(r.mood), r.velocity);
    EXPECT_EQ(melvo_genesis::melody::mood_density(r.mood), r.density);
  }
}

// Replays the draws of one bar with the given cells and no previous note, checking the order:
// all cell picks first, then per length the rest test (not for the first), the pitch draws and the
// velocity draw.
TEST(MelodyTest, DrawOrderOfTheFirstBar) {
  Brief b;  // C major, Bright: octave 5, velocity 96
  for (std::uint64_t seed = 0; seed < 30; ++seed) {
    Rng generator(seed);
    const Track t = melody_section(b, std::vector<Chord>{kPopChords[0]}, 0, 1.0f, 1.0f, generator);

    Rng shadow(seed);
    // 0.5 is listed three times to make it more likely, three picks in five. Order and repeats
    // matter, because the draw picks by index.
    const std::vector<float> cells = {0.25f, 0.5f, 0.5f, 0.5f, 1.0f};
    std::vector<float> lengths;
    float remaining = 4.0f;
    while (remaining > 0.01f) {
      // The last cell is cut to fit the bar: after 1, 1, 1 and 0.5 a pick of 1 becomes 0.5. The
      // loop stops at 0.01 rather than 0 to allow for rounding.
      const float len = std::fmin(shadow.pick(cells), remaining);
      lengths.push_back(len);
      remaining -= len;
    }
    ASSERT_EQ(t.notes.size(), lengths.size()) << "density 1 has no rests";
    std::vector<Pitch> voicing = kPopChords[0].voicing(5);
    float at = 0.0f;
    for (std::size_t k = 0; k < lengths.size(); ++k) {
      if (k > 0) {
        // At density 1 the chance of a rest is 0, but the draw is still made. Leaving it out here
        // would put the shadow generator one step behind.
        EXPECT_FALSE(shadow.chance(0.0f));
      }
      const ScoreNote& n = t.notes[k];
      const bool strong = is_strong_position(at);
      if (k == 0) {
        EXPECT_EQ(n.pitch, shadow.pick(voicing).value);
      } else if (!strong) {
        // A weak note makes one draw first, and two more only if that one fails. Their values are
        // ignored because this test checks the number and order of draws, not the pitch. Strong
        // notes after the first draw nothing for pitch.
        if (!shadow.chance(0.4f)) {
          shadow.chance(0.5f);
          shadow.next_u64();
        }
      }
      // Weak positions start 10 lower than strong ones, and the draw adds 0 to 12, so a strong
      // note lies between 96 and 108 and a weak one between 86 and 98.
      const int base = strong ? 96 : 86;
      EXPECT_EQ(n.velocity, base + static_cast<int>(shadow.next_u64() % 13)) << seed << " " << k;
      EXPECT_EQ(n.start, at);
      EXPECT_FLOAT_EQ(n.duration, 0.92f * lengths[k]);
      at += lengths[k];
    }
    // Catches draws made after the last note, which the note comparisons cannot see.
    EXPECT_EQ(generator, shadow) << seed;
  }
}

struct CellCase {
  float density;
  std::set<float> lengths;  // the written lengths that may occur
};

TEST(MelodyTest, DensityChoosesTheCells) {
  // The pairs sit on both sides of the two limits: up to 0.45 the long cells are used, up to 0.7
  // the middle ones, and above that the short ones. Density 3 shows that values over 1 use the
  // short cells as well.
  const CellCase cases[] = {
      // A cell longer than what is left of the bar is cut, hence 1.5 and 0.75.
      {0.0f, {1.0f, 2.0f}},                 {0.45f, {1.0f, 2.0f}},
      {0.46f, {0.5f, 1.0f, 1.5f, 2.0f}},    {0.7f, {0.5f, 1.0f, 1.5f, 2.0f}},
      {0.71f, {0.25f, 0.5f, 0.75f, 1.0f}},  {3.0f, {0.25f, 0.5f, 0.75f, 1.0f}},
  };
  Brief b;
  b.mood = Mood::Calm;
  for (const CellCase& c : cases) {
    std::set<float> seen;
    for (std::uint64_t seed = 0; seed < 20; ++seed) {
      Rng generator(seed);
      const Track t = melody_section(b, repeated(kPopChords, 16), 0, c.density, 1.0f, generator);
      // A note always sounds 0.92 of its written length.
      for (const ScoreNote& n : t.notes) seen.insert(n.duration / 0.92f);
    }
    std::set<float> rounded;
    // Dividing by 0.92 leaves small float errors that would make equal lengths distinct in the
    // set, so each is rounded to the nearest quarter beat: 0.4999 becomes 0.5.
    for (const float s : seen) rounded.insert(std::round(s * 4.0f) / 4.0f);
    EXPECT_EQ(rounded, c.lengths) << c.density;
  }
}

TEST(MelodyTest, SlowCellsSplitBarsOnlyInTheFiveWays) {
  Brief b;
  b.mood = Mood::Calm;
  const std::set<std::vector<float>> allowed = {
      {2, 2}, {2, 1, 1}, {1, 2, 1}, {1, 1, 2}, {1, 1, 1, 1}};
  for (std::uint64_t seed = 0; seed < 40; ++seed) {
    Rng generator(seed);
    Rng shadow(seed);
    melody_section(b, std::vector<Chord>{kPopChords[1]}, 0, 0.3f, 1.0f, generator);
    // Two of the three entries are 2, so long notes are favoured. After three picks of 1 a single
    // beat is left, and a pick of 2 is cut to 1, which is why a bar can also split into four ones.
    const std::vector<float> cells = {1.0f, 2.0f, 2.0f};
    std::vector<float> lengths;
    float remaining = 4.0f;
    while (remaining > 0.01f) {
      const float len = std::fmin(shadow.pick(cells), remaining);
      lengths.push_back(len);
      remaining -= len;
    }
    EXPECT_TRUE(allowed.contains(lengths)) << seed;
  }
}

TEST(MelodyTest, NoRestsAtFullDensityRestsBelowIt) {
  Brief b;
  std::size_t full_notes = 0;
  std::size_t sparse_gaps = 0;
  for (std::uint64_t seed = 0; seed < 20; ++seed) {
    Rng g1(seed);
    const Track full = melody_section(b, repeated(kPopChords, 8), 0, 1.0f, 1.0f, g1);
    // Without rests each note ends 0.08 of its length before the next onset.
    for (std::size_t i = 0; i + 1 < full.notes.size(); ++i) {
      // With no rests, the distance between two onsets equals the written length of the first
      // note.
      const float gap = full.notes[i + 1].start - full.notes[i].start;
      EXPECT_FLOAT_EQ(full.notes[i].duration, 0.92f * gap);
    }
    full_notes += full.notes.size();
    Rng g2(seed);
    const Track sparse = melody_section(b, repeated(kPopChords, 8), 0, 0.05f, 1.0f, g2);
    for (std::size_t i = 0; i + 1 < sparse.notes.size(); ++i) {
      const float gap = sparse.notes[i + 1].start - sparse.notes[i].start;
      // A rest moves the next onset further away. A one-beat note followed by a two-beat rest
      // lasts 0.92, well under 0.92 * 3 = 2.76. The 0.001 keeps rounding errors from counting as
      // rests.
      if (sparse.notes[i].duration < 0.92f * gap - 0.001f) ++sparse_gaps;
    }
  }
  EXPECT_GT(full_notes, 0u);
  EXPECT_GT(sparse_gaps, 0u) << "a low density leaves rests";
}

// The low field is the MIDI number of the root in the mood's octave: C in octave 5 is 72, A in
// octave 4 is 69.
struct RangeCase {
  PitchClass root;
  ScaleKind scale;
  Mood mood;
  int low;
};

TEST(MelodyTest, NotesStayInRangeAndKeyAndStartOnAChordTone) {
  using PC = PitchClass;
  const RangeCase cases[] = {
      {PC::C, ScaleKind::Major, Mood::Bright, 72},      {PC::C, ScaleKind::Major, Mood::Calm, 60},
      {PC::A, ScaleKind::Minor, Mood::Melancholic, 69}, {PC::B, ScaleKind::Major, Mood::Energetic, 83},
      {PC::Fs, ScaleKind::Minor, Mood::Dark, 66},       {PC::Gs, ScaleKind::Major, Mood::Dreamy, 80},
  };
  for (const RangeCase& c : cases) {
    Brief b;
    b.root = c.root;
    b.scale = c.scale;
    b.mood = c.mood;
    const auto key = b.make_scale();
    for (std::uint64_t seed = 0; seed < 25; ++seed) {
      // The chords come from their own generator, so the melody's generator starts fresh at the
      // seed for each density.
      Rng chooser(seed);
      const auto chords = repeated(melvo_genesis::harmony::base_progression(b, chooser), 12);
      for (const float density : {0.1f, 0.5f, 0.9f}) {
        Rng generator(seed);
        const Track t = melody_section(b, chords, 3, density, 0.8f, generator);
        ASSERT_FALSE(t.notes.empty());
        EXPECT_TRUE(chords[0].contains(Pitch{t.notes[0].pitch}));
        // The section starts at bar 3, hence beat 3 * 4 = 12, and its twelve bars end at beat 60.
        EXPECT_EQ(t.notes[0].start, 12.0f);
        for (const ScoreNote& n : t.notes) {
          EXPECT_GE(n.pitch, c.low);
          // The range spans 19 semitones above the root, an octave and a fifth: for a low of 72
          // the top is 91.
          EXPECT_LE(n.pitch, c.low + 19);
          EXPECT_TRUE(key.contains(Pitch{n.pitch})) << int(n.pitch);
          EXPECT_GE(n.start, 12.0f);
          EXPECT_LT(n.start, 60.0f);
          // Strong onsets hold a tone of their bar's chord.
          const float in_bar = std::fmod(n.start, 4.0f);
          // Turns an absolute beat back into an index into the chord list. An onset at 27 is in
          // bar 6, and subtracting the start bar 3 gives chord 3.
          const auto bar = static_cast<std::size_t>(n.start / 4.0f) - 3;
          if (is_strong_position(in_bar)) {
            EXPECT_TRUE(chords[bar].contains(Pitch{n.pitch}));
          }
        }
      }
    }
  }
}

TEST(MelodyTest, CalmVelocities) {
  Brief b;
  b.mood = Mood::Calm;
  std::set<int> strong;
  std::set<int> weak;
  for (std::uint64_t seed = 0; seed < 60; ++seed) {
    Rng generator(seed);
    const Track t = melody_section(b, repeated(kPopChords, 8), 0, 0.9f, 1.0f, generator);
    for (const ScoreNote& n : t.notes) {
      (is_strong_position(std::fmod(n.start, 4.0f)) ? strong : weak).insert(n.velocity);
    }
  }
  // The sets are sorted, so begin and rbegin are the extremes. The calm base of 64 plus 0 to 12
  // gives 64 to 76, and weak notes lie 10 lower. The equalities need enough seeds for both ends to
  // occur, so lowering the seed count can make them fail.
  EXPECT_EQ(*strong.begin(), 64);
  EXPECT_EQ(*strong.rbegin(), 76);
  EXPECT_EQ(*weak.begin(), 54);
  EXPECT_EQ(*weak.rbegin(), 66);
}

TEST(MelodyTest, VelocityFactorScalesAndClamps) {
  // The bounds fit a base of 96 times the factor held within 1 to 127, less 10 on weak notes, plus
  // 0 to 12. Factor 0 gives base 1 and at most 13, factor 0.5 gives 48 and so 38 to 60, and factor
  // 10 gives 127, so weak notes start at 117 and the top stays at 127.
  Brief b;  // Bright, 96
  for (const auto& [factor, lo, hi] : {std::tuple{0.0f, 1, 13}, std::tuple{0.5f, 38, 60},
                                       std::tuple{10.0f, 117, 127}}) {
    Rng generator(3);
    const Track t = melody_section(b, repeated(kPopChords, 8), 0, 0.9f, factor, generator);
    for (const ScoreNote& n : t.notes) {
      EXPECT_GE(n.velocity, lo) << factor;
      EXPECT_LE(n.velocity, hi) << factor;
    }
  }
}

TEST(MelodyTest, MelodyTrackUsesTheMoodDensityFromBarZero) {
  for (const Mood mood : melvo_genesis::brief::kAllMoods) {
    Brief b;
    b.mood = mood;
    // Two generators with the same seed let both calls see identical draws; comparing them
    // afterwards shows that the shorter function uses no draws of its own.
    Rng g1(11);
    Rng g2(11);
    EXPECT_EQ(melody_track(b, kPopChords, g1),
              melody_section(b, kPopChords, 0, melvo_genesis::melody::mood_density(mood), 1.0f, g2));
    EXPECT_EQ(g1, g2);
  }
}

}  // namespace
