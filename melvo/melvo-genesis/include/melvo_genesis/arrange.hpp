#pragma once
// The song composer: a brief in, a complete score out (section plan, two seeded base
// progressions, melody, sustained chords, bass and drums, a marker per section).
#include <cstdint>

#include <melvo_core/score.hpp>

#include "melvo_genesis/brief.hpp"

namespace melvo_genesis::arrange {

using melvo_core::score::Score;
using melvo_core::score::Track;

// The bounds compose holds a brief to, whatever produced it.
inline constexpr std::uint64_t kMinBars = 1;
inline constexpr std::uint64_t kMaxBars = 64;
inline constexpr float kMinTempo = 30.0f;
inline constexpr float kMaxTempo = 300.0f;

// The same brief (seed included) always gives the same score. Bars are held to 1..64 and the
// tempo to 30..300 beats per minute (a NaN tempo counts as 30). Never fails.
Score compose(const brief::Brief& b);

// The track moved by `semitones`: an exact copy for 0; otherwise a new track of the same name with
// new-track settings, keeping only the notes that stay inside 0..127.
Track lift_notes(const Track& track, std::int32_t semitones);

}  // namespace melvo_genesis::arrange
