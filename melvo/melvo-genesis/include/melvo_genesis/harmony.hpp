#pragma once
// Chords on scale degrees and the per-style base progressions the composer builds songs from.
#include <array>
#include <cstdint>
#include <vector>

#include <melvo_core/chord.hpp>
#include <melvo_core/scale.hpp>

#include "melvo_genesis/brief.hpp"
#include "melvo_genesis/rng.hpp"

namespace melvo_genesis::harmony {

using melvo_core::chord::Chord;
using melvo_core::chord::ChordQuality;
using melvo_core::scale::Scale;

// Four 0-based scale degrees (0 = I, 4 = V, 5 = vi).
using Degrees = std::array<std::uint8_t, 4>;

// The three base progressions of a style, option 0 to 2.
const std::array<Degrees, 3>& base_options(brief::Style style) noexcept;

// The chord stacked in thirds on a degree (wrapping past the scale's length). Sevenths are only
// used when asked for and the scale has at least seven notes. Yields Major, Minor, Diminished,
// Augmented, Major7, Minor7 or Dominant7. A scale without intervals has no degrees; it gives the
// major chord on its root rather than failing.
Chord diatonic_chord(const Scale& scale, std::uint64_t degree, bool sevenths);

// Whether the brief's mood colours its chords with sevenths (Melancholic and Dreamy).
bool uses_sevenths(const brief::Brief& b) noexcept;

// One of the style's three options, picked with exactly one draw, as four chords in the brief's
// key.
std::vector<Chord> base_progression(const brief::Brief& b, rng::Rng& generator);

// One chord per bar of the brief: the picked option repeated, where the last chord of every
// repetition after the first becomes the fifth on a coin toss.
std::vector<Chord> progression(const brief::Brief& b, rng::Rng& generator);

}  // namespace melvo_genesis::harmony
