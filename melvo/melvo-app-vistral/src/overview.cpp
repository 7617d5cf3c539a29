#include "melvo_app_vistral/overview.hpp"

#include <algorithm>
#include <base/num.hpp>
#include <cmath>
#include <cstdint>
#include <optional>
#include <melvo_core/wave_gain.hpp>
#include <melvo_synth/renderer.hpp>
#include <melvo_synth/voice_cache.hpp>
#include <span>
#include <utility>
#include <vector>

namespace melvo_app_vistral::overview {

namespace ms = melvo_core::score;
namespace rn = melvo_synth::renderer;

namespace {

constexpr std::uint32_t kRate = 16000;
constexpr std::uint64_t kBins = kOndaBins;

// The first position of bin b when `total` positions are folded by floor(p × 1600 ÷ total):
// ceil(b × total ÷ 1600). Walking the bins this way puts every position in the very bin the
// per-position division would, without a division per sample.
std::uint64_t bin_start(std::uint64_t b, std::uint64_t total) { return (b * total + kBins - 1) / kBins; }

// The larger of two magnitudes, a NaN `a` ignored (m itself is never NaN). A comparison rather
// than fmaxf, which is a library call here and would dominate the loops.
inline float keep_max(float m, float a) { return a > m ? a : m; }

// Largest |x| of n samples, NaN ignored; eight running maxima so they fit one vector register.
float max_abs(const float* x, std::size_t n) {
  float lanes[8] = {};
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    for (std::size_t j = 0; j < 8; ++j) lanes[j] = keep_max(lanes[j], std::fabs(x[i + j]));
  }
  float m = 0.0f;
  for (const float v : lanes) m = keep_max(m, v);
  for (; i < n; ++i) m = keep_max(m, std::fabs(x[i]));
  return m;
}

// Folds the positions from..to (of `total`) into their bins: peaks[b] = max(peaks[b], the largest
// magnitude of the bin's positions), which largest(lo, hi) gives for positions lo..hi.
template <typename Largest>
void fold(std::vector<float>& peaks, std::uint64_t from, std::uint64_t to, std::uint64_t total, Largest largest) {
  if (from >= to) return;
  for (std::uint64_t b = std::min(from * kBins / total, kBins - 1); b < kBins; ++b) {
    const std::uint64_t lo = std::max(from, bin_start(b, total));
    const std::uint64_t hi = b + 1 == kBins ? to : std::min(to, bin_start(b + 1, total));
    if (lo >= to) break;
    if (lo < hi) peaks[b] = keep_max(peaks[b], largest(lo, hi));
  }
}

}  // namespace

std::vector<float> compute_onda_peaks(const ms::Score& score, std::size_t track_index) {
  std::vector<float> peaks(kOndaBins, 0.0f);
  if (track_index >= score.tracks.size()) return peaks;
  const ms::Track& source = score.tracks[track_index];

  // The track alone, heard whatever the mixer says, so the picture never goes blank on mute.
  const float tempo = score.tempo_bpm > 1.0f ? score.tempo_bpm : 1.0f;
  ms::Score alone;
  alone.tempo_bpm = tempo;
  ms::Track copy = source;
  copy.mute = false;
  copy.solo = false;
  alone.add_track(std::move(copy));

  const rn::OscRenderer renderer(kRate, rn::Envelope{0.01f, 0.05f, 0.7f, 0.1f}, melvo_core::instrument::Wave::Sine);
  const melvo_synth::audio::AudioBuffer rendered = renderer.render(alone);
  const std::uint64_t frames = rendered.frames();
  const std::uint64_t channels = std::max<std::uint64_t>(rendered.channels, 1);

  if (frames > 0) {
    const float samples_per_beat = 60.0f / tempo * static_cast<float>(kRate);
    const bool edits = source.wave && !source.wave->ops.empty();
    // The edits' gains at positions [lo, hi), worked out stretch by stretch (a gain at position p
    // is the layer's at beat p ÷ samples_per_beat).
    std::vector<float> gains_held;
    const auto gains = [&](ms::WaveGains& walk, std::uint64_t lo, std::uint64_t hi) {
      gains_held.resize(hi - lo);
      walk.fill(lo, gains_held);
      return gains_held.data();
    };
    const ms::FrameBeat beat{samples_per_beat, true};

    // Frames lo..hi are the samples lo × C … hi × C of the interleaved buffer. The oscillators
    // render notes only, so without notes the buffer is silence and only its length counts.
    const float* data = rendered.samples.data();
    if (!source.notes.empty()) {
      std::optional<ms::WaveGains> walk;
      if (edits) walk.emplace(*source.wave, beat, 0, frames);
      fold(peaks, 0, frames, frames, [&](std::uint64_t lo, std::uint64_t hi) {
        if (!edits) return max_abs(data + lo * channels, (hi - lo) * channels);
        const float* g = gains(*walk, lo, hi);
        float v = 0.0f;
        for (std::uint64_t f = lo; f < hi; ++f) {
          for (std::uint64_t c = 0; c < channels; ++c) v = keep_max(v, std::fabs(data[f * channels + c] * g[f - lo]));
        }
        return v;
      });
    }

    if (source.audio && !source.audio->samples.empty()) {
      const auto& clip = *source.audio;
      const std::uint64_t offset =
          base::sat_cast<std::uint64_t>(base::fmax(clip.start_beat * 60.0f / tempo * static_cast<float>(kRate), 0.0f));
      // Like the mixdown, nothing of a clip is drawn past the longest render.
      const std::uint64_t limit = rn::max_render_frames(kRate);
      if (offset < limit) {
        const bool shift = std::fabs(clip.pitch_semitones) > 0.001f || std::fabs(clip.formant_semitones) > 0.001f;
        melvo_synth::voice::SharedSamples shifted;
        std::vector<float> plain;
        if (shift) {
          shifted = melvo_synth::voice::clip_cache().shifted(clip, kRate);
        } else {
          plain = clip.resampled(kRate);
        }
        const std::span<const float> s = shift ? std::span<const float>(*shifted) : std::span<const float>(plain);
        const std::uint64_t len = std::min<std::uint64_t>(s.size(), limit - offset);
        const std::uint64_t total = std::max(frames, offset + len);
        std::optional<ms::WaveGains> walk;
        if (edits) walk.emplace(*source.wave, beat, offset, offset + len);
        fold(peaks, offset, offset + len, total, [&](std::uint64_t lo, std::uint64_t hi) {
          if (!edits) return max_abs(s.data() + (lo - offset), hi - lo);
          const float* g = gains(*walk, lo, hi);
          float v = 0.0f;
          for (std::uint64_t p = lo; p < hi; ++p) v = keep_max(v, std::fabs(s[p - offset] * g[p - lo]));
          return v;
        });
      }
    }
  }

  const float m = max_abs(peaks.data(), peaks.size());
  if (m > 0.000001f) {
    for (float& v : peaks) v /= m;
  }
  return peaks;
}

}  // namespace melvo_app_vistral::overview
