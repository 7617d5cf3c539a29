#include "melvo_synth/audio.hpp"

#include <algorithm>
#include <cmath>

namespace melvo_synth::audio {

AudioBuffer AudioBuffer::silence(std::uint32_t sample_rate, std::size_t frames) {
  return AudioBuffer{std::vector<float>(frames, 0.0f), sample_rate, 1};
}

AudioBuffer AudioBuffer::silence_with_channels(std::uint32_t sample_rate, std::size_t frames,
                                               std::uint16_t channels) {
  const std::uint16_t c = std::max<std::uint16_t>(channels, 1);
  return AudioBuffer{std::vector<float>(frames * c, 0.0f), sample_rate, c};
}

std::size_t AudioBuffer::frames() const noexcept {
  return samples.size() / std::max<std::size_t>(channels, 1);
}

float AudioBuffer::duration_seconds() const noexcept {
  if (sample_rate == 0 || channels == 0) return 0.0f;
  return static_cast<float>(samples.size() / channels) / static_cast<float>(sample_rate);
}

float AudioBuffer::peak() const noexcept {
  float p = 0.0f;
  // fmax ignores a NaN operand, so NaN samples never become the peak.
  for (float s : samples) p = std::fmax(p, std::fabs(s));
  return p;
}

void AudioBuffer::normalize_if_clipping() noexcept {
  const float p = peak();
  if (!(p > 1.0f)) return;
  const float k = 1.0f / p;
  for (float& s : samples) s *= k;
}

}  // namespace melvo_synth::audio
