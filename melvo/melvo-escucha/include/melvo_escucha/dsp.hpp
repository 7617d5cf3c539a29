#pragma once
// Measurements of mono audio (32-bit float samples with their rate) that the listening functions
// need: YIN pitch of a window, a twelve-class chroma, three band loudness tracks, an onset
// envelope, RMS and a one-pole low-pass. Pure functions, all arithmetic in 32-bit floats.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace melvo_escucha::dsp {

// Indexed by pitch class, 0 = C … 11 = B.
using Chroma = std::array<float, 12>;

struct BandEnergies {
  std::vector<float> low;   // RMS per frame below 150 Hz
  std::vector<float> mid;   // 150 Hz to 2000 Hz
  std::vector<float> high;  // above 4000 Hz
  float hop_seconds = 0.0f;
  bool operator==(const BandEnergies&) const = default;
};

struct OnsetEnvelope {
  std::vector<float> values;  // never negative
  float hop_seconds = 0.0f;
  bool operator==(const OnsetEnvelope&) const = default;
};

struct YinResult {
  float frequency = 0.0f;   // Hz
  float confidence = 0.0f;  // 0..1
  bool operator==(const YinResult&) const = default;
};

std::optional<YinResult> yin_pitch(std::span<const float> samples, std::uint32_t sample_rate,
                                   float lowest_hz, float highest_hz, float threshold);

// Goertzel magnitudes of MIDI notes 36 to 84 folded onto twelve classes, summing to 1 unless all
// are (nearly) zero.
Chroma chroma_audio(std::span<const float> samples, std::uint32_t sample_rate);

// Non-overlapping frames of `hop` samples (0 acts as 1); a trailing part shorter than a hop is
// dropped.
BandEnergies band_energies(std::span<const float> samples, std::uint32_t sample_rate,
                           std::size_t hop);

// One value per hop: the rise of the RMS over two hops from the previous frame, never negative.
OnsetEnvelope onset_envelope(std::span<const float> samples, std::uint32_t sample_rate,
                             std::size_t hop);

// Square root of the mean square; 0 for no samples.
float rms(std::span<const float> samples);

// One-pole low-pass starting from 0; a copy when the rate is 0 or the cut-off is not above 0.
std::vector<float> low_pass(std::span<const float> samples, std::uint32_t sample_rate,
                            float cutoff_hz);

}  // namespace melvo_escucha::dsp
