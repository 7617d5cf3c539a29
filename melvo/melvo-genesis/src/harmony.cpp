/*
 * Picks a style's four-degree progression and turns its degrees into chords of the brief's key.
 * base_progression and progression both spend one draw on a row of kBase and pass the degrees
 * through chords_of to diatonic_chord, which finds each chord's quality by measuring intervals
 * inside the scale. progression also stretches the row over the brief's bars, with further draws
 * for its variations.
 */
#include "melvo_genesis/harmony.hpp"

#include <cstddef>

namespace melvo_genesis::harmony {

namespace {

using brief::Style;

// The outer index is the numeric value of Style, so the rows must keep the enum's order. Degrees
// fit any key: {0, 4, 5, 3} is C, G, Am, F in C major and Am, Em, F, Dm in A minor.
constexpr std::array<std::array<Degrees, 3>, 6> kBase = {{
    {{{0, 4, 5, 3}, {5, 3, 0, 4}, {0, 5, 3, 4}}},  // Pop
    {{{0, 3, 4, 4}, {0, 4, 3, 0}, {0, 6, 3, 4}}},  // Rock
    {{{0, 3, 0, 4}, {0, 4, 5, 3}, {0, 3, 4, 3}}},  // Folk
    {{{5, 3, 0, 4}, {0, 0, 5, 3}, {5, 4, 3, 4}}},  // Electronica
    {{{0, 5, 3, 0}, {0, 3, 0, 3}, {5, 3, 0, 3}}},  // Ambient
    {{{0, 5, 3, 4}, {5, 3, 0, 4}, {0, 4, 5, 3}}},  // Cinematica
}};

std::vector<Chord> chords_of(const Scale& scale, const std::vector<std::uint8_t>& degrees,
                             bool sevenths) {
  std::vector<Chord> out;
  out.reserve(degrees.size());
  for (const std::uint8_t d : degrees) out.push_back(diatonic_chord(scale, d, sevenths));
  return out;
}

}  // namespace

const std::array<Degrees, 3>& base_options(Style style) noexcept {
  return kBase[static_cast<std::size_t>(style) % kBase.size()];
}

Chord diatonic_chord(const Scale& scale, std::uint64_t degree, bool sevenths) {
  const std::uint64_t n = scale.intervals.size();
  // Has to come before the remainders below, which would divide by zero.
  if (n == 0) return Chord{scale.root, ChordQuality::Major};
  const unsigned root_value = melvo_core::pitch::class_value(scale.root);
  // Reducing the degree first keeps degree + 6 from wrapping for huge degrees.
  const std::uint64_t d = degree % n;
  auto pc = [&](std::uint64_t k) -> unsigned {
    return (root_value + scale.intervals[static_cast<std::size_t>(k % n)]) % 12;
  };
  // For degree 4 of C major the root is 7 (G); the notes 11, 2 and 5 lie 4, 7 and 10 semitones
  // above it, which gives Dominant7 with sevenths and Major without.
  const unsigned root = pc(d);
  // Adding 12 first keeps the unsigned subtraction from wrapping: 2 above a root of 7 is (2 + 12 -
  // 7) % 12 = 7.
  auto above_root = [&](unsigned x) { return (x + 12 - root) % 12; };
  const unsigned third = above_root(pc(d + 2));
  const unsigned fifth = above_root(pc(d + 4));
  const bool with_sevenths = sevenths && n >= 7;
  const unsigned seventh = with_sevenths ? above_root(pc(d + 6)) : 0;

  ChordQuality quality;
  // Diminished and augmented triads ignore the seventh. The later branches no longer check third
  // and fifth, so any other shape ends as a major-type chord.
  if (third == 3 && fifth == 6) {
    quality = ChordQuality::Diminished;
  } else if (third == 3 && fifth == 7) {
    // A minor triad whose seventh is not 10 semitones up stays a plain minor chord.
    quality = with_sevenths && seventh == 10 ? ChordQuality::Minor7 : ChordQuality::Minor;
  } else if (third == 4 && fifth == 8) {
    quality = ChordQuality::Augmented;
  } else if (with_sevenths && seventh == 11) {
    quality = ChordQuality::Major7;
  } else if (with_sevenths && seventh == 10) {
    quality = ChordQuality::Dominant7;
  } else {
    quality = ChordQuality::Major;
  }
  return Chord{melvo_core::pitch::class_from_semitones(root), quality};
}

bool uses_sevenths(const brief::Brief& b) noexcept {
  return b.mood == brief::Mood::Melancholic || b.mood == brief::Mood::Dreamy;
}

std::vector<Chord> base_progression(const brief::Brief& b, rng::Rng& generator) {
  const Scale scale = b.make_scale();
  // The reference points into the constant table, so it stays valid after the pick.
  const Degrees& option = generator.pick(base_options(b.style));
  const std::vector<std::uint8_t> degrees(option.begin(), option.end());
  return chords_of(scale, degrees, uses_sevenths(b));
}

std::vector<Chord> progression(const brief::Brief& b, rng::Rng& generator) {
  const Scale scale = b.make_scale();
  const Degrees& option = generator.pick(base_options(b.style));
  const bool sevenths = uses_sevenths(b);
  std::vector<std::uint8_t> degrees;
  degrees.reserve(static_cast<std::size_t>(b.bars));
  for (std::uint64_t i = 0; i < b.bars; ++i) {
    std::uint8_t degree = option[static_cast<std::size_t>(i % 4)];
    // The coin is tossed only when the first two tests pass, at bars 7, 11, 15 and so on counted
    // from 0, so 8 bars cost one toss. Reordering the tests would add draws and change everything
    // generated later. The toss is spent even if the degree is already 4.
    if (i >= 4 && i % 4 == 3 && generator.chance(0.5f)) degree = 4;
    degrees.push_back(degree);
  }
  return chords_of(scale, degrees, sevenths);
}

}  // namespace melvo_genesis::harmony
