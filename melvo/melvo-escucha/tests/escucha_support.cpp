/*
 * Builds the test signals and the small clip, track and note objects the tests feed to the
 * library. Sample positions come from seconds times the rate, and the burst makers mix into a
 * buffer the caller has already sized, while the other signal makers return a new one. Nothing is
 * kept between calls, and the noise restarts from a fixed seed, so the same arguments give the
 * same samples.
 */
#include "escucha_support.hpp"

#include <algorithm>
#include <cmath>

namespace escucha_test {

// Note 69 is 440 Hz and twelve notes double it: note 60 gives 440 * 2^(-9/12) = 261.63 Hz.
float midi_hz(int midi) { return 440.0f * std::pow(2.0f, static_cast<float>(midi - 69) / 12.0f); }

void append_sine(std::vector<float>& out, float hz, float seconds, float amplitude,
                 std::uint32_t rate, double& phase) {
  const auto count = static_cast<std::size_t>(std::lround(seconds * static_cast<double>(rate)));
  const double step = 2.0 * M_PI * hz / rate;
  for (std::size_t i = 0; i < count; ++i) {
    out.push_back(static_cast<float>(amplitude * std::sin(phase)));
    // After the last sample the phase already points at the next one, so a following call joins
    // without a jump, even at another frequency.
    phase += step;
  }
}

std::vector<float> sine(float hz, std::size_t count, float amplitude, std::uint32_t rate) {
  std::vector<float> out(count);
  for (std::size_t i = 0; i < count; ++i) {
    // The angle is computed from the index rather than summed up, so rounding does not build up
    // over long signals.
    out[i] = static_cast<float>(amplitude * std::sin(2.0 * M_PI * hz * static_cast<double>(i) / rate));
  }
  return out;
}

std::vector<float> hum(const std::vector<int>& notes, float seconds, float amplitude,
                       std::uint32_t rate) {
  std::vector<float> out;
  // One phase serves the whole melody; restarting it for each note would put clicks at the joins,
  // which could look like onsets.
  double phase = 0.0;
  for (const int n : notes) append_sine(out, midi_hz(n), seconds, amplitude, rate, phase);
  return out;
}

std::vector<float> chord_tones(const std::vector<int>& notes, float seconds, std::uint32_t rate) {
  const auto count = static_cast<std::size_t>(std::lround(seconds * static_cast<double>(rate)));
  std::vector<float> out(count, 0.0f);
  // Three notes get 0.8 / 3 = 0.267 each, so their peaks together cannot pass 0.8. The minimum of
  // 1 avoids dividing by zero for an empty list, which gives silence.
  const float amplitude = 0.8f / static_cast<float>(std::max<std::size_t>(notes.size(), 1));
  for (const int n : notes) {
    const double step = 2.0 * M_PI * midi_hz(n) / rate;
    for (std::size_t i = 0; i < count; ++i) {
      out[i] += static_cast<float>(amplitude * std::sin(step * static_cast<double>(i)));
    }
  }
  return out;
}

void add_bursts(std::vector<float>& out, const std::vector<float>& times, float hz,
                float amplitude, float decay_seconds, std::uint32_t rate) {
  const double step = 2.0 * M_PI * hz / rate;
  // Stops after five decay times, where the envelope is down to exp(-5), about 0.7 %. A decay of
  // 0.01 s at 44100 Hz is 2205 samples.
  const auto length = static_cast<std::size_t>(decay_seconds * 5.0f * static_cast<float>(rate));
  for (const float t : times) {
    const auto begin = static_cast<std::size_t>(std::lround(t * static_cast<double>(rate)));
    // The buffer never grows: a burst running past its end is cut, and one starting after it adds
    // nothing.
    for (std::size_t i = 0; i < length && begin + i < out.size(); ++i) {
      const double env = std::exp(-static_cast<double>(i) / (decay_seconds * rate));
      out[begin + i] += static_cast<float>(amplitude * env * std::sin(step * static_cast<double>(i)));
    }
  }
}

std::vector<float> clicks(float bpm, float seconds, std::uint32_t rate) {
  std::vector<float> out(static_cast<std::size_t>(seconds * static_cast<float>(rate)), 0.0f);
  std::vector<float> times;
  // At 120 BPM the clicks fall at 0, 0.5, 1 and so on. The tempo must be positive, since t has to
  // grow for the loop to end.
  for (float t = 0.0f; t < seconds; t += 60.0f / bpm) times.push_back(t);
  add_bursts(out, times, 1000.0f, 0.8f, 0.01f, rate);
  return out;
}

melvo_core::audio_clip::AudioClip clip_of(std::vector<float> samples, std::uint32_t rate) {
  melvo_core::audio_clip::AudioClip clip;
  clip.samples = melvo_core::audio_clip::Samples(std::move(samples));
  clip.sample_rate = rate;
  return clip;
}

melvo_core::score::Track track_of(const char* name,
                                  const std::vector<melvo_core::score::ScoreNote>& notes) {
  melvo_core::score::Track t;
  t.name = name;
  for (const auto& n : notes) t.add(n);
  return t;
}

melvo_core::score::ScoreNote note(int pitch, float start, float duration, int velocity) {
  // Pitch and velocity are narrowed to 8 bits, so values outside 0 to 255 wrap: 300 would become
  // 44.
  return melvo_core::score::ScoreNote::make(static_cast<std::uint8_t>(pitch), start, duration,
                                            static_cast<std::uint8_t>(velocity));
}

}  // namespace escucha_test

namespace escucha_test {
void add_noise_bursts(std::vector<float>& out, const std::vector<float>& times, float amplitude,
                      float decay_seconds, std::uint32_t rate) {
  // Seeded once per call, not per burst, so bursts within a call differ from each other while a
  // repeated call gives the same ones.
  std::uint32_t state = 12345;
  const auto length = static_cast<std::size_t>(decay_seconds * 5.0f * static_cast<float>(rate));
  for (const float t : times) {
    const auto begin = static_cast<std::size_t>(std::lround(t * static_cast<double>(rate)));
    for (std::size_t i = 0; i < length && begin + i < out.size(); ++i) {
      state = state * 1664525u + 1013904223u;
      const float white = static_cast<float>(state >> 8) / 8388608.0f - 1.0f;
      const double env = std::exp(-static_cast<double>(i) / (decay_seconds * rate));
      out[begin + i] += static_cast<float>(amplitude * env * white);
    }
  }
}
}  // namespace escucha_test
