/*
 * Applies waveform gains and a mono clip to interleaved stereo, 1024 frames at a time. Both
 * functions draw one gain per frame from a WaveGains spanning the frames they touch, asking for
 * blocks in rising order. Buffer indices start at 0, while gain positions also carry the buffer's
 * place in the render.
 */
#include "stem_edits.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

#include <melvo_core/wave_gain.hpp>

namespace melvo_synth::edits {

namespace {

// Frames whose gains are worked out at once: small enough to stay in the fastest cache.
constexpr std::size_t kBlock = 1024;

}  // namespace

void apply_wave_gain(const melvo_core::score::WaveLayer& layer, float beats_per_frame, std::size_t offset,
                     std::span<float> stereo) {
  const std::size_t frames = stereo.size() / 2;
  melvo_core::score::WaveGains gains(layer, {beats_per_frame}, offset, offset + frames);
  std::array<float, kBlock> g;
  for (std::size_t j = 0; j < frames; j += kBlock) {
    // The last block may be short: 2500 frames run as 1024, 1024 and 452.
    const std::size_t n = std::min(kBlock, frames - j);
    gains.fill(offset + j, std::span<float>(g.data(), n));
    float* s = stereo.data() + 2 * j;
    for (std::size_t k = 0; k < n; ++k) {
      // Floats next to 1 differ by more than this, so just an exact 1 or a NaN leaves the frame
      // untouched.
      if (std::fabs(g[k] - 1.0f) > 0.000000001f) {
        s[2 * k] *= g[k];
        s[2 * k + 1] *= g[k];
      }
    }
  }
}

void add_clip(std::span<float> stereo, std::span<const float> clip, float gain, float left, float right,
              const melvo_core::score::WaveLayer* layer, float beats_per_frame, std::size_t start) {
  // The clip has one sample per frame, the output two: 3000 clip samples into 4000 floats add 2000
  // frames, dropping the rest.
  const std::size_t len = std::min(clip.size(), stereo.size() / 2);
  std::optional<melvo_core::score::WaveGains> gains;
  if (layer != nullptr) gains.emplace(*layer, melvo_core::score::FrameBeat{beats_per_frame}, start, start + len);
  std::array<float, kBlock> w;
  // Without a layer these ones are never overwritten, so the loop needs no separate case.
  w.fill(1.0f);
  for (std::size_t j = 0; j < len; j += kBlock) {
    const std::size_t n = std::min(kBlock, len - j);
    if (gains) gains->fill(start + j, std::span<float>(w.data(), n));
    float* out = stereo.data() + 2 * j;
    const float* in = clip.data() + j;
    for (std::size_t k = 0; k < n; ++k) {
      const float v = in[k] * gain * w[k];
      out[2 * k] += left * v;
      out[2 * k + 1] += v * right;
    }
  }
}

}  // namespace melvo_synth::edits
