#pragma once
// Scales as a root with a set of semitone offsets, with snapping and stepping inside the scale.
#include <cstdint>
#include <optional>
#include <vector>

#include "melvo_core/pitch.hpp"

namespace melvo_core::scale {

using pitch::Pitch;
using pitch::PitchClass;

struct Scale {
  PitchClass root = PitchClass::C;
  // Offsets above the root; every scale built here uses 0..11, and an offset of 12 or more never
  // matches a pitch.
  std::vector<std::uint8_t> intervals;

  static Scale major(PitchClass root);             // 0 2 4 5 7 9 11
  static Scale natural_minor(PitchClass root);     // 0 2 3 5 7 8 10
  static Scale pentatonic_major(PitchClass root);  // 0 2 4 7 9

  // Whether the pitch's offset above the root, in 0..11, is one of the intervals.
  bool contains(Pitch p) const;

  // root + 12 × (octave + 1) + interval for each interval in list order, keeping values below 128;
  // empty when the octave's root itself is outside 0..127.
  std::vector<Pitch> pitches_in_octave(std::int32_t octave) const;

  // The pitch itself when in the scale, else the closest scale pitch within 11 semitones (upward
  // wins a tie); the pitch unchanged when none qualifies.
  Pitch nearest_in_scale(Pitch p) const;

  // Moves |steps| scale degrees up (positive) or down (negative) from the nearest scale pitch;
  // absent when a step would leave 0..127 or finds no scale pitch within 11 semitones.
  std::optional<Pitch> step_in_scale(Pitch p, std::int32_t steps) const;

  bool operator==(const Scale&) const = default;
};

}  // namespace melvo_core::scale
