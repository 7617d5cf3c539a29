#pragma once
// Chords as a root with one of seventeen qualities.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "melvo_core/pitch.hpp"

namespace melvo_core::chord {

using pitch::Pitch;
using pitch::PitchClass;

// The numbering is shared with other modules and the file formats: keep the order.
enum class ChordQuality : std::uint8_t {
  Major,
  Minor,
  Diminished,
  Augmented,
  Major7,
  Minor7,
  Dominant7,
  Sus2,
  Sus4,
  Power5,
  Sixth,
  MinorSixth,
  Add9,
  Diminished7,
  HalfDiminished,
  Dominant9,
  Minor9,
};

inline constexpr std::size_t kQualityCount = 17;

inline constexpr ChordQuality kAllQualities[kQualityCount] = {
    ChordQuality::Major,       ChordQuality::Minor,          ChordQuality::Diminished,
    ChordQuality::Augmented,   ChordQuality::Major7,         ChordQuality::Minor7,
    ChordQuality::Dominant7,   ChordQuality::Sus2,           ChordQuality::Sus4,
    ChordQuality::Power5,      ChordQuality::Sixth,          ChordQuality::MinorSixth,
    ChordQuality::Add9,        ChordQuality::Diminished7,    ChordQuality::HalfDiminished,
    ChordQuality::Dominant9,   ChordQuality::Minor9};

// Semitones above the root, in table order; Add9, Dominant9 and Minor9 reach 14 (the ninth).
std::span<const std::uint8_t> intervals(ChordQuality quality) noexcept;

// Name suffix: "" for Major, "m", "dim", "aug", "maj7", "m7", "7", "sus2", "sus4", "5", "6", "m6",
// "add9", "dim7", "m7b5", "9", "m9".
std::string_view suffix(ChordQuality quality) noexcept;

struct Chord {
  PitchClass root = PitchClass::C;
  ChordQuality quality = ChordQuality::Major;

  // Number of intervals of the quality (2 to 5).
  std::size_t voice_count() const noexcept;

  // Root name followed by the suffix: "C", "Am", "F#maj7", "Bm7b5".
  std::string name() const;

  // base = root + 12 × (octave + 1) (in 64 bits); empty when base is outside 0..127, else
  // base + each interval in table order, leaving out results above 127.
  std::vector<Pitch> voicing(std::int32_t octave) const;

  // Whether some interval, taken mod 12, equals the pitch's offset above the root.
  bool contains(Pitch p) const;

  bool operator==(const Chord&) const = default;
};

}  // namespace melvo_core::chord
