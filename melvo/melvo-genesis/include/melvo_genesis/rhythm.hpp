#pragma once
// Bass lines and drum parts of a section. Drums use General MIDI percussion numbers: 36 kick,
// 38 snare, 41/45/48 toms (low to high), 42 closed hi-hat, 46 open hi-hat, 49 crash.
#include <cstdint>
#include <span>
#include <vector>

#include <melvo_core/chord.hpp>
#include <melvo_core/score.hpp>

#include "melvo_genesis/brief.hpp"
#include "melvo_genesis/rng.hpp"

namespace melvo_genesis::rhythm {

using melvo_core::chord::Chord;
using melvo_core::score::Track;

inline constexpr std::uint8_t kKick = 36;
inline constexpr std::uint8_t kSnare = 38;
inline constexpr std::uint8_t kLowTom = 41;
inline constexpr std::uint8_t kMidTom = 45;
inline constexpr std::uint8_t kHighTom = 48;
inline constexpr std::uint8_t kClosedHat = 42;
inline constexpr std::uint8_t kOpenHat = 46;
inline constexpr std::uint8_t kCrash = 49;

// One step of a style's bass pattern.
struct BassStep {
  float offset;  // beats from the bar start
  bool fifth;    // the fifth above the root instead of the root
  float length;  // beats
};
std::span<const BassStep> bass_pattern(brief::Style style) noexcept;

// A style's drum settings.
struct DrumStyle {
  std::uint64_t kick_onsets;  // per 16-step bar
  std::uint64_t hat_onsets;
  bool backbeat;   // snare on beats two and four
  bool open_hats;  // open hi-hat on the off-beat eighths
};
const DrumStyle& drum_style(brief::Style style) noexcept;

// n steps with k onsets spread as evenly as possible, step 0 always an onset (k capped at n).
std::vector<bool> euclid(std::uint64_t k, std::uint64_t n);

// A track named "Bajo": the style's pattern on each bar's chord root at octave 2 (and its perfect
// fifth). One draw per note.
Track bass_section(const brief::Brief& b, std::span<const Chord> chords, std::uint64_t start_bar,
                   float velocity_factor, rng::Rng& generator);

// A track named "Batería": Euclidean kick and hi-hat, backbeat snare, an optional crash on the
// first bar and an optional fill as the last bar. Only the brief's style is read.
Track drum_section(const brief::Brief& b, std::uint64_t bars, std::uint64_t start_bar,
                   float velocity_factor, bool hats_even_only, bool crash, bool fill,
                   rng::Rng& generator);

// bass_section from bar 0 with velocity factor 1.
Track bass_track(const brief::Brief& b, std::span<const Chord> chords, rng::Rng& generator);
// drum_section over the brief's bars from bar 0, velocity factor 1, every hi-hat step, no crash
// and no fill.
Track drum_track(const brief::Brief& b, rng::Rng& generator);

}  // namespace melvo_genesis::rhythm
