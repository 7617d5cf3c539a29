#pragma once
// The melody of one song section over its chords (one chord per bar): a seeded rhythm of a few
// note lengths with seeded rests, chord tones on the strong beats, scale steps elsewhere, all
// inside a range of 19 semitones above the key's root at the mood's octave.
#include <cstdint>
#include <span>

#include <melvo_core/chord.hpp>
#include <melvo_core/score.hpp>

#include "melvo_genesis/brief.hpp"
#include "melvo_genesis/rng.hpp"

namespace melvo_genesis::melody {

using melvo_core::chord::Chord;
using melvo_core::score::Track;

inline constexpr float kBeatsPerBar = 4.0f;
inline constexpr int kRangeWidth = 19;

// The octave the range starts at and the velocity the mood plays with.
std::int32_t mood_octave(brief::Mood mood) noexcept;
float mood_velocity(brief::Mood mood) noexcept;
// The base note density of a mood's melody (the composer scales it per section).
float mood_density(brief::Mood mood) noexcept;

// Whether an onset (beats from the bar start) lies on beat 0 or 2 of the bar, within 0.01 beat.
bool is_strong_position(float t) noexcept;

// A track named "Melodía" holding the section's notes; the bars start at `start_bar`. An empty
// chord list gives an empty track and draws nothing.
Track melody_section(const brief::Brief& b, std::span<const Chord> chords, std::uint64_t start_bar,
                     float density, float velocity_factor, rng::Rng& generator);

// melody_section from bar 0 with the mood's density and velocity factor 1.
Track melody_track(const brief::Brief& b, std::span<const Chord> chords, rng::Rng& generator);

}  // namespace melvo_genesis::melody
