/*
 * Pins down the step patterns, drum sections and bass sections of the rhythm module by exact
 * pitches, start times and velocities. Times are in beats with four to a bar, so a grid step is a
 * quarter of a beat. Where velocities matter, a second generator with the same seed replays the
 * expected draws beside the finished track. Comparing the two generators afterwards shows that the
 * code drew exactly as often as expected, so adding, dropping or reordering a draw breaks these
 * tests even when the notes still look right.
 */
#include "melvo_genesis/rhythm.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <tuple>
#include <set>
#include <vector>

namespace {

using melvo_core::chord::Chord;
using melvo_core::chord::ChordQuality;
using melvo_core::pitch::PitchClass;
using melvo_core::score::ScoreNote;
using melvo_core::score::Track;
using melvo_genesis::brief::Brief;
using melvo_genesis::brief::Style;
using melvo_genesis::rng::Rng;
namespace rhythm = melvo_genesis::rhythm;

// Turns the flags into the indices of the set steps, so a failed comparison prints positions
// instead of a row of booleans.
std::vector<std::size_t> onsets(const std::vector<bool>& steps) {
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    if (steps[i]) out.push_back(i);
  }
  return out;
}

Brief with_style(Style s) {
  Brief b;
  b.style = s;
  return b;
}

// The pointers refer into t.notes, so the track must outlive the result and must not be changed
// while it is in use.
std::vector<const ScoreNote*> with_pitch(const Track& t, int pitch) {
  std::vector<const ScoreNote*> out;
  for (const ScoreNote& n : t.notes) {
    if (n.pitch == pitch) out.push_back(&n);
  }
  return out;
}

// Grid step (0..15) of a note inside its bar.
int step_of(const ScoreNote& n) { return static_cast<int>(std::fmod(n.start, 4.0f) / 0.25f + 0.5f); }

// The expected onsets follow the rule that onset i falls on i * steps / onsets, rounded up. For 3
// in 16 that is 0, 5.33 and 10.67, giving 0, 6 and 11; rounding down would give 0, 5 and 10.
TEST(RhythmTest, EuclideanPatterns) {
  using V = std::vector<std::size_t>;
  EXPECT_EQ(onsets(rhythm::euclid(2, 16)), (V{0, 8}));
  EXPECT_EQ(onsets(rhythm::euclid(3, 16)), (V{0, 6, 11}));
  EXPECT_EQ(onsets(rhythm::euclid(4, 16)), (V{0, 4, 8, 12}));
  EXPECT_EQ(onsets(rhythm::euclid(5, 16)), (V{0, 4, 7, 10, 13}));
  EXPECT_EQ(onsets(rhythm::euclid(8, 16)), (V{0, 2, 4, 6, 8, 10, 12, 14}));
  EXPECT_EQ(onsets(rhythm::euclid(16, 16)).size(), 16u);
  // More onsets than steps saturate: asking for 20 in 16 sets all 16 steps.
  EXPECT_EQ(onsets(rhythm::euclid(20, 16)).size(), 16u);
  EXPECT_EQ(onsets(rhythm::euclid(3, 8)), (V{0, 3, 6}));
  // Zero steps must give an empty pattern whatever the onset count, which also rules out a
  // division by the step count.
  EXPECT_TRUE(rhythm::euclid(3, 0).empty());
  EXPECT_TRUE(rhythm::euclid(0, 0).empty());
  // The whole vector is compared here, because a list of onsets would be empty for a pattern of
  // the wrong length too.
  EXPECT_EQ(rhythm::euclid(0, 16), std::vector<bool>(16, false));
  EXPECT_EQ(rhythm::euclid(1, 1), std::vector<bool>{true});
}

// The counts are onsets per bar of 16 steps. Rock's 5 kicks become steps 0, 4, 7, 10 and 13 in the
// next test, so a change to this table moves the expected notes there as well.
TEST(RhythmTest, DrumStyleTable) {
  struct Row {
    Style style;
    std::uint64_t kicks, hats;
    bool backbeat, open;
  };
  const Row rows[] = {{Style::Pop, 4, 8, true, false},        {Style::Rock, 5, 8, true, false},
                      {Style::Folk, 2, 4, true, false},       {Style::Electronica, 4, 16, true, true},
                      {Style::Ambient, 2, 4, false, false},   {Style::Cinematica, 3, 0, true, false}};
  for (const Row& r : rows) {
    const auto& d = rhythm::drum_style(r.style);
    EXPECT_EQ(d.kick_onsets, r.kicks);
    EXPECT_EQ(d.hat_onsets, r.hats);
    EXPECT_EQ(d.backbeat, r.backbeat);
    EXPECT_EQ(d.open_hats, r.open);
  }
}

// The pitches of one regular bar by step, for each style, with every hi-hat step allowed.
TEST(RhythmTest, OneRegularBarPerStyle) {
  struct Row {
    Style style;
    std::vector<int> kick_steps, snare_steps, closed_steps, open_steps;
  };
  // Open hats replace closed ones instead of sounding with them: Electronica has 16 hat onsets,
  // split into 12 closed and 4 open on steps 2, 6, 10 and 14.
  const Row rows[] = {
      {Style::Pop, {0, 4, 8, 12}, {4, 12}, {0, 2, 4, 6, 8, 10, 12, 14}, {}},
      {Style::Rock, {0, 4, 7, 10, 13}, {4, 12}, {0, 2, 4, 6, 8, 10, 12, 14}, {}},
      {Style::Folk, {0, 8}, {4, 12}, {0, 4, 8, 12}, {}},
      {Style::Electronica, {0, 4, 8, 12}, {4, 12}, {0, 1, 3, 4, 5, 7, 8, 9, 11, 12, 13, 15}, {2, 6, 10, 14}},
      {Style::Ambient, {0, 8}, {}, {0, 4, 8, 12}, {}},
      {Style::Cinematica, {0, 6, 11}, {4, 12}, {}, {}},
  };
  for (const Row& r : rows) {
    Rng generator(8);
    // One bar placed at bar 5, so its notes must lie in beats 20 up to but not including 24. The
    // three flags are, in order, even hi-hats only, crash and fill.
    const Track t = rhythm::drum_section(with_style(r.style), 1, 5, 1.0f, false, false, false, generator);
    EXPECT_EQ(t.name, "Batería");
    std::map<int, std::vector<int>> steps;
    for (const ScoreNote& n : t.notes) {
      EXPECT_GE(n.start, 20.0f);
      EXPECT_LT(n.start, 24.0f);
      steps[n.pitch].push_back(step_of(n));
    }
    // Indexing the map creates an empty list for a pitch that never sounded, which is what styles
    // without snare or hats are compared with.
    EXPECT_EQ(steps[36], r.kick_steps) << int(r.style);
    EXPECT_EQ(steps[38], r.snare_steps) << int(r.style);
    EXPECT_EQ(steps[42], r.closed_steps) << int(r.style);
    EXPECT_EQ(steps[46], r.open_steps) << int(r.style);
    // The four lookups above have put all four keys into the map, so the difference is zero only
    // if no other pitch was played.
    EXPECT_EQ(steps.size() - steps.count(36) - steps.count(38) - steps.count(42) - steps.count(46), 0u);
  }
}

// The flag drops the hats on odd steps. Of Electronica's closed steps 0, 1, 3, 4, 5, 7 and so on,
// only 0, 4, 8 and 12 remain, while the open hats already sit on even steps and stay. The lists
// repeat because step_of counts within the bar.
TEST(RhythmTest, EvenOnlyHiHats) {
  Rng generator(1);
  const Track t =
      rhythm::drum_section(with_style(Style::Electronica), 2, 0, 1.0f, true, false, false, generator);
  std::vector<int> closed;
  std::vector<int> open;
  for (const ScoreNote& n : t.notes) {
    if (n.pitch == 42) closed.push_back(step_of(n));
    if (n.pitch == 46) open.push_back(step_of(n));
  }
  EXPECT_EQ(closed, (std::vector<int>{0, 4, 8, 12, 0, 4, 8, 12}));
  EXPECT_EQ(open, (std::vector<int>{2, 6, 10, 14, 2, 6, 10, 14}));
}

TEST(RhythmTest, CrashAndFill) {
  Rng generator(4);
  // A single bar is both the first and the last, so it takes the crash and the fill together.
  // Starting at bar 2 puts it at beat 8.
  const Track one = rhythm::drum_section(with_style(Style::Pop), 1, 2, 1.0f, true, true, true, generator);
  // Crash, fill kick, eight fill notes, nothing of the regular pattern.
  ASSERT_EQ(one.notes.size(), 10u);
  EXPECT_EQ(one.notes[0].pitch, 49);
  EXPECT_EQ(one.notes[0].start, 8.0f);
  EXPECT_EQ(one.notes[0].duration, 1.0f);
  EXPECT_EQ(one.notes[1].pitch, 36);
  EXPECT_EQ(one.notes[1].start, 8.0f);
  EXPECT_EQ(one.notes[1].duration, 0.25f);
  // The fill covers steps 8 to 15, the second half of the bar, from beat 10 to beat 11.75. Each
  // note is slightly shorter than its step, so neighbours don't touch.
  for (std::size_t k = 0; k < 8; ++k) {
    const ScoreNote& n = one.notes[2 + k];
    EXPECT_EQ(n.start, 10.0f + 0.25f * static_cast<float>(k));
    EXPECT_EQ(n.duration, 0.225f);
  }

  // Only the first bar gets the crash and only the last the fill.
  Rng g2(4);
  const Track four = rhythm::drum_section(with_style(Style::Rock), 4, 0, 1.0f, true, true, true, g2);
  const auto crashes = with_pitch(four, 49);
  ASSERT_EQ(crashes.size(), 1u);
  EXPECT_EQ(crashes[0]->start, 0.0f);
  // The last of four bars starts at beat 12. Rock would normally play kick and snare at beat 13,
  // so a gap between 12 and 14 shows that the fill replaces the pattern.
  for (const ScoreNote& n : four.notes) {
    if (n.start >= 12.0f) {
      EXPECT_TRUE(n.start == 12.0f || n.start >= 14.0f) << n.start;
      if (n.start == 12.0f) {
        EXPECT_EQ(n.pitch, 36);
      }
    }
  }
}

// The choice of drum is a single coin toss for the whole fill, so forty seeds are enough to meet
// both outcomes.
TEST(RhythmTest, FillIsTomsOrSnares) {
  std::set<std::vector<int>> fills;
  for (std::uint64_t seed = 0; seed < 40; ++seed) {
    Rng generator(seed);
    const Track t = rhythm::drum_section(with_style(Style::Folk), 1, 0, 1.0f, true, false, true, generator);
    ASSERT_EQ(t.notes.size(), 9u);
    std::vector<int> pitches;
    for (std::size_t k = 1; k < 9; ++k) pitches.push_back(t.notes[k].pitch);
    fills.insert(pitches);
    // Replay: fill kick velocity, toms choice, eight velocities.
    Rng shadow(seed);
    // The shadow has to draw in the same order as the section, since each value depends on how
    // many came before it. The modulus 13 gives 0 to 12, hence 106 to 118.
    EXPECT_EQ(t.notes[0].velocity, 106 + static_cast<int>(shadow.next_u64() % 13));
    const bool toms = shadow.chance(0.5f);
    EXPECT_EQ(pitches[0], toms ? 48 : 38);
    // The bases rise from 68 to 118 as 68 + 50k/7 with the fraction cut off: k = 4 gives 96.57 and
    // so 96. With up to 8 added, the loudest note reaches 126 and stays below the MIDI limit of
    // 127.
    const int bases[] = {68, 75, 82, 89, 96, 103, 110, 118};
    for (std::size_t k = 0; k < 8; ++k) {
      EXPECT_EQ(t.notes[1 + k].velocity, bases[k] + static_cast<int>(shadow.next_u64() % 9));
    }
    EXPECT_EQ(generator, shadow);
  }
  // Comparing the whole set demands that both fills occur and that no mixture of them does.
  EXPECT_EQ(fills, (std::set<std::vector<int>>{{48, 48, 48, 45, 45, 45, 41, 41},
                                               {38, 38, 38, 38, 38, 38, 38, 38}}));
}

// One draw per note and none for anything else: the loop walks the notes and takes one shadow draw
// for each. Were hats drawn before kicks, the notes sharing a step would get each other's values.
TEST(RhythmTest, DrawOrderOfRegularBars) {
  for (std::uint64_t seed = 0; seed < 10; ++seed) {
    Rng generator(seed);
    const Track t = rhythm::drum_section(with_style(Style::Electronica), 2, 0, 1.0f, false, true, false, generator);
    Rng shadow(seed);
    // Notes come out in time order with kick, snare, hat at equal starts, and the crash first:
    // exactly the draw order.
    ASSERT_EQ(t.notes[0].pitch, 49);
    EXPECT_EQ(t.notes[0].velocity, 112 + static_cast<int>(shadow.next_u64() % 13));
    for (std::size_t i = 1; i < t.notes.size(); ++i) {
      const ScoreNote& n = t.notes[i];
      const int step = step_of(n);
      const bool on = step % 4 == 0;
      int base = 0;
      std::uint64_t spread = 12;
      switch (n.pitch) {
        case 36: base = on ? 106 : 90; break;
        case 38: base = 99; spread = 10; break;
        default: base = on ? 78 : 60; break;
      }
      // The spread is inclusive, hence the + 1: a snare has spread 10 and gets 99 to 109.
      EXPECT_EQ(n.velocity, base + static_cast<int>(shadow.next_u64() % (spread + 1))) << i;
    }
    EXPECT_EQ(generator, shadow);
  }
}

TEST(RhythmTest, VelocityRangesAtFactorOne) {
  std::map<std::pair<int, bool>, std::set<int>> seen;  // (pitch, on the beat) → velocities
  for (std::uint64_t seed = 0; seed < 40; ++seed) {
    Rng generator(seed);
    // Rock is used because its kicks on steps 7, 10 and 13 miss the beat, which fills the off-beat
    // kick entry. The crash sounds once per section, so it has just 40 samples to reach both ends
    // of its range.
    const Track t = rhythm::drum_section(with_style(Style::Rock), 8, 0, 1.0f, false, true, false, generator);
    for (const ScoreNote& n : t.notes) seen[{n.pitch, step_of(n) % 4 == 0}].insert(n.velocity);
  }
  // Smallest and largest velocity seen. The pair asked for must have occurred, since an empty set
  // has no first element to read.
  auto range = [&](int pitch, bool on) {
    const auto& s = seen[{pitch, on}];
    return std::pair{*s.begin(), *s.rbegin()};
  };
  EXPECT_EQ(range(36, true), std::pair(106, 118));
  EXPECT_EQ(range(36, false), std::pair(90, 102));
  EXPECT_EQ(range(38, true), std::pair(99, 109));
  EXPECT_EQ(range(42, true), std::pair(78, 90));
  EXPECT_EQ(range(42, false), std::pair(60, 72));
  EXPECT_EQ(range(49, true), std::pair(112, 124));
}

TEST(RhythmTest, VelocityFactorZeroGivesVerySoftNotes) {
  for (std::uint64_t seed = 0; seed < 30; ++seed) {
    Rng generator(seed);
    const Track t = rhythm::drum_section(with_style(Style::Pop), 3, 0, 0.0f, false, true, true, generator);
    for (std::size_t i = 0; i < t.notes.size(); ++i) {
      const ScoreNote& n = t.notes[i];
      EXPECT_GE(n.velocity, 1);
      const bool fill_note = n.start >= 10.0f;
      // The limits are half the spreads at factor one: 8 for fill notes, 10 for snares and 12 for
      // the rest. That fits a factor that scales the centre of the range but not the random part,
      // with the result held at 1 or more.
      const int most = fill_note ? 4 : (n.pitch == 38 ? 5 : 6);
      EXPECT_LE(n.velocity, most) << i;
    }
    Rng g2(seed);
    const Track bass = rhythm::bass_section(with_style(Style::Pop), std::vector<Chord>(4), 0, 0.0f, g2);
    for (const ScoreNote& n : bass.notes) {
      EXPECT_GE(n.velocity, 1);
      EXPECT_LE(n.velocity, 6);
    }
  }
}

TEST(RhythmTest, ZeroBarsIsEmptyAndDrawsNothing) {
  Rng generator(9);
  const Rng before = generator;
  // Crash and fill are requested on purpose: with no first or last bar to hold them they must add
  // neither notes nor draws, while the track still gets its name.
  const Track t = rhythm::drum_section(Brief{}, 0, 3, 1.0f, false, true, true, generator);
  EXPECT_TRUE(t.notes.empty());
  EXPECT_EQ(t.name, "Batería");
  EXPECT_EQ(generator, before);
}

TEST(RhythmTest, BassPatterns) {
  const Chord b_dim{PitchClass::B, ChordQuality::Diminished};
  struct Row {
    Style style;
    std::vector<std::tuple<int, float, float>> notes;  // pitch, start, length for a B dim bar at bar 1
  };
  // The root is 36 + 11 = 47, and the second pitch is 54, seven semitones up, although a
  // diminished chord has its own fifth at six. Bar 1 starts at beat 4.
  const Row rows[] = {
      {Style::Pop, {{47, 4, 1.5f}, {54, 6, 1.5f}}},
      {Style::Rock, {{47, 4, 1}, {47, 5, 1}, {54, 6, 1}, {47, 7, 1}}},
      {Style::Folk, {{47, 4, 1.5f}, {54, 6, 1.5f}}},
      {Style::Electronica, {{47, 4, 0.5f}, {47, 5, 0.5f}, {47, 6, 0.5f}, {47, 7, 0.5f}}},
      {Style::Ambient, {{47, 4, 4}}},
      {Style::Cinematica, {{47, 4, 2}, {54, 6, 2}}},
  };
  for (const Row& r : rows) {
    Rng generator(21);
    Rng shadow(21);
    const Track t = rhythm::bass_section(with_style(r.style), std::vector<Chord>{b_dim}, 1, 1.0f, generator);
    EXPECT_EQ(t.name, "Bajo");
    ASSERT_EQ(t.notes.size(), r.notes.size());
    for (std::size_t i = 0; i < r.notes.size(); ++i) {
      const auto& [pitch, start, length] = r.notes[i];
      EXPECT_EQ(t.notes[i].pitch, pitch);
      EXPECT_EQ(t.notes[i].start, start);
      EXPECT_EQ(t.notes[i].duration, length);
      EXPECT_EQ(t.notes[i].velocity, 86 + static_cast<int>(shadow.next_u64() % 13));
    }
    EXPECT_EQ(generator, shadow);
  }
}

// Roots are counted up from 36: C is 36, A is 45 and F sharp is 42. Each is followed by the note
// seven semitones above, and each chord fills one bar.
TEST(RhythmTest, BassFollowsTheChordRoots) {
  const std::vector<Chord> chords = {{PitchClass::C, ChordQuality::Major},
                                     {PitchClass::A, ChordQuality::Minor7},
                                     {PitchClass::Fs, ChordQuality::Augmented}};
  Rng generator(2);
  const Track t = rhythm::bass_section(with_style(Style::Cinematica), chords, 0, 1.0f, generator);
  std::vector<int> pitches;
  for (const ScoreNote& n : t.notes) pitches.push_back(n.pitch);
  // The fifth is always perfect, whatever the chord's quality.
  EXPECT_EQ(pitches, (std::vector<int>{36, 43, 45, 52, 42, 49}));
}

// Thirty seeds with eight bars of four notes give 960 draws over 13 possible values, so both ends
// of the range turn up.
TEST(RhythmTest, BassRangeAtFactorOne) {
  std::set<int> v;
  for (std::uint64_t seed = 0; seed < 30; ++seed) {
    Rng generator(seed);
    const Track t = rhythm::bass_section(with_style(Style::Rock), std::vector<Chord>(8), 0, 1.0f, generator);
    for (const ScoreNote& n : t.notes) v.insert(n.velocity);
  }
  EXPECT_EQ(*v.begin(), 86);
  EXPECT_EQ(*v.rbegin(), 98);
}

TEST(RhythmTest, WholeTrackHelpers) {
  Brief b;
  b.bars = 3;
  b.style = Style::Rock;
  Rng g1(6);
  Rng g2(6);
  // Each side has its own generator, so the order in which the arguments are evaluated doesn't
  // matter.
  EXPECT_EQ(rhythm::drum_track(b, g1), rhythm::drum_section(b, 3, 0, 1.0f, false, false, false, g2));
  const std::vector<Chord> chords(5);
  // Both generators go on from the drum calls, so this also relies on those having drawn equally.
  // The bass takes its length from the five chords, not from the brief's three bars.
  EXPECT_EQ(rhythm::bass_track(b, chords, g1), rhythm::bass_section(b, chords, 0, 1.0f, g2));
  EXPECT_EQ(g1, g2);
}

}  // namespace
