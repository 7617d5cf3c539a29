#pragma once
// Pitch, formant and intonation changes of recorded mono voice that keep its length: pitch marks
// one period apart, two-period grains laid down again at a new spacing (PSOLA), a
// waveform-similarity time stretch plus resampling where no marks are found, and automatic tuning
// towards the nearest semitone or scale note. Every function is pure and works in 32-bit floats.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include <melvo_core/scale.hpp>

namespace melvo_synth::voice {

// One entry per mark in each list.
struct PitchMarks {
  std::vector<std::size_t> marks;  // sample positions, increasing
  std::vector<float> periods;      // period in samples in force at the mark
  std::vector<bool> voiced;        // whether the mark's analysis block had a period of its own

  bool operator==(const PitchMarks&) const = default;
};

// The analysis constants for a rate and an input length (divisions in 32-bit floats, truncated).
struct AnalysisConstants {
  std::size_t min_lag = 0;  // max(R ÷ 1000, 2): a 1000 Hz ceiling
  std::size_t max_lag = 0;  // max(min(length ÷ 2, R ÷ 70), min_lag + 1): a 70 Hz floor
  std::size_t hop = 0;      // max(R ÷ 1000, 128)
  bool operator==(const AnalysisConstants&) const = default;
};
AnalysisConstants analysis_constants(std::uint32_t sample_rate, std::size_t length) noexcept;

// Shifts the pitch by `pitch_semitones` and the formants by `formant_semitones`; input of fewer
// than 2048 samples, a rate of 0, or both shifts within ±0.001 come back unchanged. Without three
// pitch marks the pitch alone is shifted by `pitch_shift`.
std::vector<float> psola_shift(std::span<const float> samples, std::uint32_t sample_rate, float pitch_semitones,
                               float formant_semitones);

// Pulls every voiced mark towards the nearest semitone (or the nearest note of `scale`) by
// `strength` (0..1), gliding there with a one-pole of `retune_ms` milliseconds.
std::vector<float> autotune(std::span<const float> samples, std::uint32_t sample_rate,
                            const std::optional<melvo_core::scale::Scale>& scale, float strength, float retune_ms);

PitchMarks pitch_marks(std::span<const float> samples, std::uint32_t sample_rate);

// The best positively correlated lag in lo_lag..min(window − 1, hi_lag) − 1 of the window of ±hi_lag
// around `centre`, when its normalised correlation is at least 0.3.
std::optional<float> local_period(std::span<const float> samples, std::size_t centre, std::size_t lo_lag,
                                  std::size_t hi_lag);

// Overlap-adds Hann-windowed grains of about two periods around the marks at spacing
// period ÷ ratio. Needs at least one mark, and `periods` and `ratios` as long as `marks`; with no
// mark or shorter lists the input comes back unchanged.
std::vector<float> psola_synth(std::span<const float> samples, std::span<const std::size_t> marks,
                               std::span<const float> periods, std::span<const float> ratios, float formant_factor);

// Time stretch by 2^(s ÷ 12) through overlap-add of similar frames, then linear resampling back to
// the input's length. Shifts beyond ±kMaxStretchSemitones act as that bound.
std::vector<float> pitch_shift(std::span<const float> samples, float semitones);

// Linear interpolation to about factor × length samples (at least one).
std::vector<float> resample(std::span<const float> samples, float factor);

// Pitch of the middle of a recording (up to 2 × R ÷ 70 samples) by autocorrelation.
std::optional<float> detect_pitch_hz(std::span<const float> samples, std::uint32_t sample_rate);

// Semitones from `frequency_hz` to the nearest semitone (or scale note) after moving by `offset`.
float tune_correction_semitones(float frequency_hz, float offset_semitones,
                                const std::optional<melvo_core::scale::Scale>& scale);

// The time stretch of `pitch_shift` needs memory in proportion to 2^(s ÷ 12) (and its resampling
// in proportion to the inverse); two octaves either way keep that within four times the clip.
inline constexpr float kMaxStretchSemitones = 24.0f;

}  // namespace melvo_synth::voice
