#pragma once
// Synthetic signals for the listening tests: sines, chords, clicks and drum-like bursts.
#include <cstddef>
#include <cstdint>
#include <vector>

#include <melvo_core/audio_clip.hpp>
#include <melvo_core/score.hpp>

namespace escucha_test {

inline constexpr std::uint32_t kRate = 44100;

float midi_hz(int midi);

// A sine of `seconds` (phase continues from `phase`, updated).
void append_sine(std::vector<float>& out, float hz, float seconds, float amplitude,
                 std::uint32_t rate, double& phase);
std::vector<float> sine(float hz, std::size_t count, float amplitude = 0.5f,
                        std::uint32_t rate = kRate);

// One sine per MIDI note, each lasting `seconds`, phase continuous.
std::vector<float> hum(const std::vector<int>& notes, float seconds, float amplitude = 0.5f,
                       std::uint32_t rate = kRate);

// Equal sines of all the notes summed, scaled to stay below full scale.
std::vector<float> chord_tones(const std::vector<int>& notes, float seconds,
                               std::uint32_t rate = kRate);

// Exponentially decaying sine bursts of `hz` starting at each time (seconds), mixed into `out`.
void add_bursts(std::vector<float>& out, const std::vector<float>& times, float hz,
                float amplitude, float decay_seconds, std::uint32_t rate = kRate);

// A click track: short decaying bursts on every beat.
std::vector<float> clicks(float bpm, float seconds, std::uint32_t rate = kRate);

melvo_core::audio_clip::AudioClip clip_of(std::vector<float> samples, std::uint32_t rate = kRate);

melvo_core::score::Track track_of(const char* name,
                                  const std::vector<melvo_core::score::ScoreNote>& notes);
melvo_core::score::ScoreNote note(int pitch, float start, float duration, int velocity = 100);

}  // namespace escucha_test

namespace escucha_test {
// Bursts of deterministic white noise (no pitch) starting at each time, decaying exponentially.
void add_noise_bursts(std::vector<float>& out, const std::vector<float>& times, float amplitude,
                      float decay_seconds, std::uint32_t rate = kRate);
}  // namespace escucha_test
