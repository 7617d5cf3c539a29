#pragma once
// The oscillator instrument a note track is played with.
#include <cstdint>
#include <string>

namespace melvo_core::instrument {

// The order is part of the file formats.
enum class Wave : std::uint8_t { Sine, Square, Saw, Triangle };

// Fields in serialisation order. The member defaults form the default patch ("Seno").
struct Patch {
  std::string name = "Seno";
  Wave wave = Wave::Sine;
  float attack = 0.01f;      // seconds
  float decay = 0.1f;        // seconds
  float sustain = 0.8f;      // level 0..1
  float release = 0.2f;      // seconds
  float cutoff_hz = 20000.0f;
  float detune_cents = 0.0f;
  float gain = 1.0f;         // linear

  // A copy with every number clamped into its usable range (lower bound first, so NaN takes the
  // lower bound): attack and decay 0..3, sustain 0..1, release 0..4, cut-off 80..20000 Hz, detune
  // 0..50 cents, gain 0..1.5. Name and wave are kept.
  Patch sanitized() const;

  // The patch as the synthesiser plays it: sanitized(), but with the cut-off as it stands (the
  // renderer leaves a cut-off of 0 or below, or one past its rate's reach, unfiltered). A file may
  // hold any finite number here; clamped, none of them makes a sample that is not a number.
  Patch as_played() const;

  bool operator==(const Patch&) const = default;
};

}  // namespace melvo_core::instrument
