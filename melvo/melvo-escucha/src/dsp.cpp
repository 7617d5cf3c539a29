#include "melvo_escucha/dsp.hpp"

#include <algorithm>
#include <cmath>

#include <base/num.hpp>

#include "dsp_detail.hpp"

// The two inner loops that dominate listening (the YIN difference and the Goertzel bank) get an
// AVX2 build beside the baseline one; the loader picks the one the processor runs. Both builds do
// the same float operations lane by lane, so results do not depend on the processor.
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__) && !defined(MELVO_NO_TARGET_CLONES)
#define ESCUCHA_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define ESCUCHA_VECTOR_CLONES
#endif

namespace melvo_escucha::dsp {

namespace {

constexpr float kTwoPi = 6.2831855f;

// Σ (aᵢ − bᵢ)² with sixteen running partial sums, so the loop vectorises without reassociating
// any single partial sum.
ESCUCHA_VECTOR_CLONES
float squared_difference_sum(const float* a, const float* b, std::size_t count) {
  constexpr std::size_t kLanes = 16;
  float acc[kLanes] = {};
  std::size_t i = 0;
  for (; i + kLanes <= count; i += kLanes) {
    for (std::size_t j = 0; j < kLanes; ++j) {
      const float d = a[i + j] - b[i + j];
      acc[j] += d * d;
    }
  }
  float tail = 0.0f;
  for (; i < count; ++i) {
    const float d = a[i] - b[i];
    tail += d * d;
  }
  for (std::size_t width = kLanes / 2; width > 0; width /= 2) {
    for (std::size_t j = 0; j < width; ++j) acc[j] += acc[j + width];
  }
  return acc[0] + tail;
}

constexpr std::size_t kFirstChromaNote = 36;
constexpr std::size_t kChromaNotes = 49;  // MIDI 36..84
constexpr std::size_t kChromaSlots = 56;  // padded to whole vectors

// Runs every Goertzel filter of the bank over the samples at once (one sample, all filters), which
// keeps each filter's own recurrence exactly as written while the filters share the loop.
ESCUCHA_VECTOR_CLONES
void goertzel_bank(const float* x, std::size_t n, const float* k, float* s1_out, float* s2_out) {
  float s1[kChromaSlots] = {};
  float s2[kChromaSlots] = {};
  for (std::size_t i = 0; i < n; ++i) {
    const float xi = x[i];
    for (std::size_t f = 0; f < kChromaSlots; ++f) {
      const float s = xi + k[f] * s1[f] - s2[f];
      s2[f] = s1[f];
      s1[f] = s;
    }
  }
  for (std::size_t f = 0; f < kChromaSlots; ++f) {
    s1_out[f] = s1[f];
    s2_out[f] = s2[f];
  }
}

float rms_of(const float* x, std::size_t count) {
  if (count == 0) return 0.0f;
  float sum = 0.0f;
  for (std::size_t i = 0; i < count; ++i) sum += x[i] * x[i];
  return std::sqrt(sum / static_cast<float>(count));
}

}  // namespace

namespace detail {

std::optional<std::pair<std::size_t, std::size_t>> yin_lag_range(std::size_t n,
                                                                 std::uint32_t sample_rate,
                                                                 float lowest_hz,
                                                                 float highest_hz) {
  // Written so that a NaN bound also gives no result.
  if (n < 4 || sample_rate == 0 || !(lowest_hz > 0.0f) || !(lowest_hz < highest_hz)) {
    return std::nullopt;
  }
  const float r = static_cast<float>(sample_rate);
  const std::size_t tau_min =
      std::max<std::size_t>(2, base::sat_cast<std::size_t>(std::floor(r / highest_hz)));
  const std::size_t tau_max =
      std::min<std::size_t>(n / 2, base::sat_cast<std::size_t>(std::ceil(r / lowest_hz)));
  if (tau_max <= tau_min) return std::nullopt;
  return std::pair{tau_min, tau_max};
}

}  // namespace detail

std::optional<YinResult> yin_pitch(std::span<const float> samples, std::uint32_t sample_rate,
                                   float lowest_hz, float highest_hz, float threshold) {
  const std::size_t n = samples.size();
  const auto range = detail::yin_lag_range(n, sample_rate, lowest_hz, highest_hz);
  if (!range) return std::nullopt;
  const auto [tau_min, tau_max] = *range;
  const float* x = samples.data();

  // Digital silence: every difference is 0, so every normalised value is 1. Answer without
  // computing the lags, exactly as the full search would.
  if (std::all_of(samples.begin(), samples.end(), [](float v) { return v == 0.0f; })) {
    if (!(1.0f < threshold)) return std::nullopt;
    return YinResult{static_cast<float>(sample_rate) / static_cast<float>(tau_min), 0.0f};
  }

  // d′ for lags tau_min..tau_max, stored from index 0. The difference function is the whole cost,
  // so lags are computed only as far as the search needs them: once the threshold is crossed and
  // the descent stops, later lags cannot change the estimate.
  const std::size_t count = tau_max - tau_min + 1;
  std::vector<float> dn;
  dn.reserve(count);
  float running = 0.0f;
  const auto compute_next = [&] {
    const std::size_t j = dn.size();
    const std::size_t tau = tau_min + j;
    const float d = squared_difference_sum(x, x + tau, n - tau);
    running += d;
    dn.push_back(running > 0.0f ? d * static_cast<float>(j + 1) / running : 1.0f);
  };

  std::optional<std::size_t> best;
  for (std::size_t j = 0; j < count; ++j) {
    if (dn.size() <= j) compute_next();
    if (dn[j] < threshold) {
      while (j + 1 < count) {
        if (dn.size() <= j + 1) compute_next();
        if (!(dn[j + 1] < dn[j])) break;
        ++j;
      }
      best = j;
      break;
    }
  }
  if (!best) {
    // Every lag was computed. A NaN never wins against a number, so samples holding NaN or
    // infinities end here with a result or without one, like any other input.
    std::size_t min_j = 0;
    for (std::size_t j = 1; j < count; ++j) {
      if (dn[j] < dn[min_j] || (std::isnan(dn[min_j]) && !std::isnan(dn[j]))) min_j = j;
    }
    if (!(dn[min_j] < 0.5f)) return std::nullopt;
    best = min_j;
  }

  const std::size_t j = *best;
  float lag = static_cast<float>(tau_min + j);
  if (j > 0 && j + 1 < count) {
    if (dn.size() <= j + 1) compute_next();
    const float a = dn[j - 1];
    const float b = dn[j];
    const float c = dn[j + 1];
    const float den = 2.0f * (2.0f * b - a - c);
    if (std::fabs(den) > 0.000000001f) lag = lag + (c - a) / den;
  }
  YinResult result;
  result.frequency = static_cast<float>(sample_rate) / lag;
  result.confidence = base::fclamp(1.0f - dn[j], 0.0f, 1.0f);
  return result;
}

Chroma chroma_audio(std::span<const float> samples, std::uint32_t sample_rate) {
  Chroma chroma{};
  const std::size_t n = samples.size();
  if (n == 0 || sample_rate == 0) return chroma;
  const float r = static_cast<float>(sample_rate);
  float k[kChromaSlots] = {};
  for (std::size_t i = 0; i < kChromaNotes; ++i) {
    const auto m = static_cast<float>(static_cast<int>(kFirstChromaNote + i) - 69);
    const float f = 440.0f * std::pow(2.0f, m / 12.0f);
    k[i] = 2.0f * std::cos(kTwoPi * f / r);
  }
  float s1[kChromaSlots];
  float s2[kChromaSlots];
  goertzel_bank(samples.data(), n, k, s1, s2);
  const float count = static_cast<float>(n);
  for (std::size_t i = 0; i < kChromaNotes; ++i) {
    const float power = s1[i] * s1[i] + s2[i] * s2[i] - k[i] * s1[i] * s2[i];
    const float magnitude = std::sqrt(base::fmax(power, 0.0f)) / count;
    chroma[(kFirstChromaNote + i) % 12] += magnitude;
  }
  float sum = 0.0f;
  for (const float v : chroma) sum += v;
  if (sum > 0.000000001f) {
    for (float& v : chroma) v /= sum;
  }
  return chroma;
}

std::vector<float> low_pass(std::span<const float> samples, std::uint32_t sample_rate,
                            float cutoff_hz) {
  std::vector<float> out(samples.begin(), samples.end());
  if (sample_rate == 0 || !(cutoff_hz > 0.0f)) return out;
  const float dt = 1.0f / static_cast<float>(sample_rate);
  const float rc = 1.0f / (kTwoPi * cutoff_hz);
  const float alpha = dt / (rc + dt);
  float y = 0.0f;
  for (float& v : out) {
    y = y + alpha * (v - y);
    v = y;
  }
  return out;
}

BandEnergies band_energies(std::span<const float> samples, std::uint32_t sample_rate,
                           std::size_t hop) {
  BandEnergies out;
  const std::size_t h = std::max<std::size_t>(hop, 1);
  out.hop_seconds = sample_rate == 0 ? 0.0f : static_cast<float>(h) / static_cast<float>(sample_rate);
  const std::size_t n = samples.size();
  if (n < h) return out;
  // The three one-pole filters run side by side in one pass, sample by sample exactly as
  // low_pass would, so a long recording needs no filtered copies.
  struct OnePole {
    float alpha = 1.0f;
    bool passthrough = true;
    float y = 0.0f;
    float step(float x) {
      if (passthrough) return x;
      y = y + alpha * (x - y);
      return y;
    }
  };
  const auto make_pole = [&](float cutoff) {
    OnePole pole;
    if (sample_rate != 0) {
      const float dt = 1.0f / static_cast<float>(sample_rate);
      const float rc = 1.0f / (kTwoPi * cutoff);
      pole.alpha = dt / (rc + dt);
      pole.passthrough = false;
    }
    return pole;
  };
  OnePole lp150 = make_pole(150.0f);
  OnePole lp2000 = make_pole(2000.0f);
  OnePole lp4000 = make_pole(4000.0f);
  const std::size_t frames = n / h;
  out.low.reserve(frames);
  out.mid.reserve(frames);
  out.high.reserve(frames);
  const float* x = samples.data();
  const float count = static_cast<float>(h);
  for (std::size_t k = 0; k < frames; ++k) {
    float low = 0.0f;
    float mid = 0.0f;
    float high = 0.0f;
    for (std::size_t i = k * h; i < (k + 1) * h; ++i) {
      const float a = lp150.step(x[i]);
      const float b = lp2000.step(x[i]);
      const float c = lp4000.step(x[i]);
      const float m = b - a;
      const float hi = x[i] - c;
      low += a * a;
      mid += m * m;
      high += hi * hi;
    }
    out.low.push_back(std::sqrt(low / count));
    out.mid.push_back(std::sqrt(mid / count));
    out.high.push_back(std::sqrt(high / count));
  }
  return out;
}

OnsetEnvelope onset_envelope(std::span<const float> samples, std::uint32_t sample_rate,
                             std::size_t hop) {
  OnsetEnvelope out;
  const std::size_t h = std::max<std::size_t>(hop, 1);
  out.hop_seconds = sample_rate == 0 ? 0.0f : static_cast<float>(h) / static_cast<float>(sample_rate);
  const std::size_t n = samples.size();
  if (n < h) return out;
  const std::size_t frames = n / h;
  out.values.reserve(frames);
  float previous = 0.0f;
  for (std::size_t i = 0; i < frames; ++i) {
    const std::size_t begin = i * h;
    const std::size_t end = std::min(n, begin + 2 * h);
    const float e = rms_of(samples.data() + begin, end - begin);
    out.values.push_back(base::fmax(e - previous, 0.0f));
    previous = e;
  }
  return out;
}

float rms(std::span<const float> samples) { return rms_of(samples.data(), samples.size()); }

}  // namespace melvo_escucha::dsp
