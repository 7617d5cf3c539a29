#include "melvo_synth/effects.hpp"

#include <algorithm>
#include <cmath>

#include <base/num.hpp>

namespace melvo_synth::effects {

namespace mc = melvo_core;

CombFilter CombFilter::make(std::size_t length, float feedback, float damping) {
  CombFilter c;
  c.buffer.assign(std::max<std::size_t>(length, 1), 0.0f);
  c.feedback = feedback;
  c.damping = damping;
  return c;
}

AllPass AllPass::make(std::size_t length) {
  AllPass a;
  a.buffer.assign(std::max<std::size_t>(length, 1), 0.0f);
  return a;
}

std::size_t scaled_delay(std::size_t length_at_44100, std::uint32_t sample_rate) noexcept {
  const float scaled = static_cast<float>(sample_rate) * static_cast<float>(length_at_44100) / 44100.0f;
  return std::max<std::size_t>(base::round_cast<std::size_t>(scaled), 1);
}

float reverb_feedback(float room_size) noexcept {
  return room_size > 1.0f ? 0.98f : 0.28f * base::fmax(room_size, 0.0f) + 0.7f;
}

float reverb_damping(float damping) noexcept { return damping > 1.0f ? 1.0f : base::fmax(damping, 0.0f); }

namespace {

// The line length of the delay: an echo that would come after the end is never heard, so a line
// longer than the buffer only costs memory; with d = frames the position never wraps, exactly as
// with any longer line.
std::size_t delay_frames(std::uint32_t rate, std::size_t frames, float seconds_per_beat,
                         const mc::score::DelayParams& params) {
  const float delay = static_cast<float>(rate) * (seconds_per_beat * params.time_beats);
  return std::min(base::round_cast<std::size_t>(delay), frames);
}

}  // namespace

void apply_master_delay(audio::AudioBuffer& buffer, float seconds_per_beat, const mc::score::DelayParams& params) {
  const std::size_t n = std::max<std::size_t>(buffer.channels, 1);
  // Every channel has its own line and nothing crosses channels, so one channel at a time gives
  // the same samples as frame by frame.
  for (std::size_t c = 0; c < n; ++c)
    apply_master_delay_channel(buffer.samples, buffer.channels, buffer.sample_rate, c, seconds_per_beat, params);
}

void apply_master_delay_channel(std::span<float> samples, std::uint16_t channels, std::uint32_t sample_rate,
                                std::size_t channel, float seconds_per_beat, const mc::score::DelayParams& params) {
  const std::size_t n = std::max<std::size_t>(channels, 1);
  const std::size_t frames = samples.size() / n;
  const std::size_t d = delay_frames(sample_rate, frames, seconds_per_beat, params);
  if (d == 0 || params.mix <= 0.0f || channel >= n) return;
  const float fb = base::fclamp(params.feedback, 0.0f, 0.95f);
  const float wet = base::fmin(params.mix, 1.0f);
  const float dry = 1.0f - wet;
  std::vector<float> line(d, 0.0f);
  float* s = samples.data() + channel;
  std::size_t p = 0;
  for (std::size_t k = 0; k < frames; ++k) {
    const float x = s[k * n];
    const float y = line[p];
    s[k * n] = dry * x + wet * y;
    line[p] = x + y * fb;
    if (++p == d) p = 0;
  }
}

void apply_master_reverb(audio::AudioBuffer& buffer, const mc::score::ReverbParams& params) {
  const std::size_t n = std::max<std::size_t>(buffer.channels, 1);
  // Every channel has its own filters and nothing crosses channels, so one channel at a time gives
  // the same samples as frame by frame.
  for (std::size_t c = 0; c < n; ++c) apply_master_reverb_channel(buffer.samples, buffer.channels, buffer.sample_rate, c, params);
}

void apply_master_reverb_channel(std::span<float> samples, std::uint16_t channels, std::uint32_t sample_rate,
                                 std::size_t channel, const mc::score::ReverbParams& params) {
  if (params.mix <= 0.0f) return;
  const float feedback = reverb_feedback(params.room_size);
  const float damping = reverb_damping(params.damping);
  const float wet = base::fmin(params.mix, 1.0f);
  const float dry = 1.0f - wet;
  const std::size_t n = std::max<std::size_t>(channels, 1);
  const std::size_t frames = samples.size() / n;
  if (frames == 0 || channel >= n) return;
  // A filter whose line is at least as long as the buffer outputs only its zeroed line, whatever
  // the length; capping at the frame count keeps the result and bounds the memory.
  auto length = [&](std::size_t at_44100) { return std::min(scaled_delay(at_44100, sample_rate), frames); };
  CombFilter combs[4] = {CombFilter::make(length(kCombLengths[0]), feedback, damping),
                         CombFilter::make(length(kCombLengths[1]), feedback, damping),
                         CombFilter::make(length(kCombLengths[2]), feedback, damping),
                         CombFilter::make(length(kCombLengths[3]), feedback, damping)};
  AllPass passes[2] = {AllPass::make(length(kAllPassLengths[0])), AllPass::make(length(kAllPassLengths[1]))};
  float* s = samples.data() + channel;
  for (std::size_t k = 0; k < frames; ++k) {
    const float x = s[k * n];
    float sum = combs[0].process(x);
    sum += combs[1].process(x);
    sum += combs[2].process(x);
    sum += combs[3].process(x);
    float y = sum * 0.25f;
    y = passes[0].process(y);
    y = passes[1].process(y);
    s[k * n] = x * dry + y * wet;
  }
}

}  // namespace melvo_synth::effects
