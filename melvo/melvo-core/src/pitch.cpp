/*
 * Converts between pitch numbers 0..127 and class, octave and name. Computed pitches pass through
 * in_range, so a result outside that span becomes nullopt instead of wrapping.
 */
#include "melvo_core/pitch.hpp"

#include <array>
#include <fmt/format.h>

namespace melvo_core::pitch {

namespace {
constexpr std::array<std::string_view, 12> kClassNames = {"C",  "C#", "D",  "D#", "E",  "F",
                                                          "F#", "G",  "G#", "A",  "A#", "B"};

std::optional<Pitch> in_range(std::int64_t value) {
  if (value < 0 || value > 127) return std::nullopt;
  return Pitch{static_cast<std::uint8_t>(value)};
}
}  // namespace

std::string_view class_name(PitchClass c) noexcept { return kClassNames[class_value(c) % 12]; }

std::optional<Pitch> Pitch::from_class_octave(PitchClass pitch_class, std::int32_t octave) {
  // Class 0 in octave 4 gives 0 + 12 * 5 = 60; widening first keeps octave + 1 from overflowing.
  return in_range(std::int64_t{class_value(pitch_class)} + 12 * (std::int64_t{octave} + 1));
}

std::optional<Pitch> Pitch::transpose(std::int32_t semitones) const {
  return in_range(std::int64_t{value} + semitones);
}

std::string Pitch::name() const {
  const int octave = value / 12 - 1;
  return fmt::format("{}{}", kClassNames[value % 12], octave);
}

}  // namespace melvo_core::pitch
