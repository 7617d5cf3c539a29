#pragma once
// MIDI pitches and the twelve pitch classes.
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace melvo_core::pitch {

// Semitones above C; the numeric values and the order are part of the file formats.
enum class PitchClass : std::uint8_t { C, Cs, D, Ds, E, F, Fs, G, Gs, A, As, B };

inline constexpr PitchClass kAllPitchClasses[12] = {
    PitchClass::C,  PitchClass::Cs, PitchClass::D,  PitchClass::Ds, PitchClass::E,  PitchClass::F,
    PitchClass::Fs, PitchClass::G,  PitchClass::Gs, PitchClass::A,  PitchClass::As, PitchClass::B};

constexpr std::uint8_t class_value(PitchClass c) noexcept { return static_cast<std::uint8_t>(c); }

// The class of a semitone count above C (taken modulo 12).
constexpr PitchClass class_from_semitones(unsigned semitones) noexcept {
  return static_cast<PitchClass>(semitones % 12);
}

// Display name with sharps only: "C", "C#", ... "B".
std::string_view class_name(PitchClass c) noexcept;

// A MIDI note number (valid 0 to 127; middle C = 60 = "C4"). Serialised as the bare number.
struct Pitch {
  std::uint8_t value = 0;

  // class + 12 × (octave + 1); absent outside 0..127 (worked out in 64 bits, so a huge octave
  // read from a file can never wrap into range).
  static std::optional<Pitch> from_class_octave(PitchClass pitch_class, std::int32_t octave);

  // pitch + semitones, absent outside 0..127.
  std::optional<Pitch> transpose(std::int32_t semitones) const;

  // Class name followed by the octave value / 12 − 1: 60 → "C4", 0 → "C-1", 127 → "G9".
  std::string name() const;

  auto operator<=>(const Pitch&) const = default;
};

}  // namespace melvo_core::pitch
