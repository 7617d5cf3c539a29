/*
 * Measures the period of a voice by autocorrelation and moves its pitch or its formants while
 * keeping the length. pitch_marks places one mark per period; psola_shift and autotune turn those
 * marks into pitch ratios, and psola_synth lays windowed grains of the input at the new spacing.
 * When a sound gives too few marks, psola_shift falls back on pitch_shift, which stretches the
 * input by overlap-add and resamples it back to its length. detect_pitch_hz and
 * tune_correction_semitones give one pitch and one correction instead of new samples. No function
 * here keeps state between calls, so results depend on the arguments alone.
 */
#include "melvo_synth/voice.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <base/num.hpp>

// The correlation sums dominate the analysis; they get an AVX2 build beside the baseline one and
// the loader picks the one the processor runs. Both builds do the same float operations lane by
// lane (no fused multiply-add), so the results never depend on the processor.
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__) && !defined(MELVO_NO_TARGET_CLONES)
#define VOICE_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define VOICE_VECTOR_CLONES
#endif

namespace melvo_synth::voice {

namespace {

constexpr float kTwoPi = 6.2831855f;
// Below this many samples psola_shift and autotune return the input unchanged, and pitch_shift
// resamples without stretching first.
constexpr std::size_t kSmallInput = 2048;

// Σ a[k] × b[k] with sixteen running partial sums (product k in sum k mod 16) added up in a fixed
// order at the end.
VOICE_VECTOR_CLONES
float dot(const float* a, const float* b, std::size_t count) {
  constexpr std::size_t kDotLanes = 16;
  float acc[kDotLanes] = {};
  std::size_t k = 0;
  for (; k + kDotLanes <= count; k += kDotLanes) {
    for (std::size_t l = 0; l < kDotLanes; ++l) acc[l] += a[k + l] * b[k + l];
  }
  // k is a multiple of 16 here, so l starting at 0 still puts product k into lane k mod 16.
  for (std::size_t l = 0; k < count; ++k, ++l) acc[l] += a[k] * b[k];
  // Folds the upper half onto the lower: 16 lanes become 8, 4, 2, then 1. lane_total must fold in
  // the same order, or dot and dot4 would round differently for the same operands.
  for (std::size_t w = kDotLanes / 2; w > 0; w /= 2) {
    for (std::size_t l = 0; l < w; ++l) acc[l] += acc[l + w];
  }
  return acc[0];
}

// Every sum here puts product k into lane k mod 16 and adds the lanes up in one fixed tree, so a
// sum's value depends only on its operands, never on how the loop was blocked.
constexpr std::size_t kLanes = 16;

inline float lane_total(float acc[kLanes]) {
  for (std::size_t w = kLanes / 2; w > 0; w /= 2) {
    for (std::size_t l = 0; l < w; ++l) acc[l] += acc[l + w];
  }
  return acc[0];
}

// out[d] = dot(a, b + d, count − d) for d = 0..3 (count ≥ 3), sharing the loads of a over the
// 16-sample blocks all four have whole.
VOICE_VECTOR_CLONES
void dot4(const float* a, const float* b, std::size_t count, float out[4]) {
  float acc0[kLanes] = {}, acc1[kLanes] = {}, acc2[kLanes] = {}, acc3[kLanes] = {};
  // Taking 3 off first keeps the furthest read, b[whole + 2], inside count. With count = 20 one
  // block of 16 is shared and b is read up to 18; with count = 18 nothing is shared. A count below
  // 3 would wrap around.
  const std::size_t whole = (count - 3) / kLanes * kLanes;
  for (std::size_t k = 0; k < whole; k += kLanes) {
    for (std::size_t l = 0; l < kLanes; ++l) {
      const float v = a[k + l];
      acc0[l] += v * b[k + l];
      acc1[l] += v * b[k + l + 1];
      acc2[l] += v * b[k + l + 2];
      acc3[l] += v * b[k + l + 3];
    }
  }
  float* accs[4] = {acc0, acc1, acc2, acc3};
  for (std::size_t d = 0; d < 4; ++d) {
    float* acc = accs[d];
    // Each offset finishes alone because its sum has count − d products. The lane is taken from k
    // itself, so the result equals what dot gives for the same offset.
    for (std::size_t k = whole; k < count - d; ++k) acc[k % kLanes] += a[k] * b[k + d];
    out[d] = lane_total(acc);
  }
}

// The first lag in [lo, top) whose correlation over the window of `len` samples, divided by
// `energy`, is strictly the largest and above 0; nullopt when there is none or the best is below
// 0.3. Needs top ≤ len − 1.
std::optional<float> best_lag(const float* w, std::size_t len, std::size_t lo, std::size_t top, float energy) {
  float best = 0.0f;
  std::optional<std::size_t> best_at;
  const auto consider = [&](std::size_t lag, float sum) {
    // The energy is that of the whole window, while a lag sums only len − lag products. Longer
    // lags therefore score lower: a steady tone reaches about 0.5 at a lag of half the window,
    // which favours one period over its multiples.
    const float r = sum / energy;
    if (r > best) {
      best = r;
      best_at = lag;
    }
  };
  std::size_t lag = lo;
  // top ≤ len − 1 leaves len − lag at 5 or more inside this loop, which meets dot4's need of at
  // least 3.
  for (; lag + 4 <= top; lag += 4) {
    float c[4];
    dot4(w, w + lag, len - lag, c);
    for (std::size_t d = 0; d < 4; ++d) consider(lag + d, c[d]);
  }
  for (; lag < top; ++lag) consider(lag, dot(w, w + lag, len - lag));
  if (!best_at || best < 0.3f) return std::nullopt;
  return static_cast<float>(*best_at);
}

// Cut or zero-padded at the end to `n` samples.
std::vector<float> fit(std::vector<float> v, std::size_t n) {
  v.resize(n, 0.0f);
  return v;
}

// Hann window of n points (the single value 1 for n = 1).
void hann(std::size_t n, std::vector<float>& h) {
  h.resize(n);
  // One point would make the divisor below 0.
  if (n == 1) {
    h[0] = 1.0f;
    return;
  }
  const float denom = static_cast<float>(n - 1);
  for (std::size_t i = 0; i < n; ++i) h[i] = 0.5f - 0.5f * std::cos(kTwoPi * static_cast<float>(i) / denom);
}

}  // namespace

// Bounds the search to periods of roughly 70 to 1000 Hz. At 44100 Hz a long input gets min_lag 44,
// max_lag 630 and hop 128; an input of 1000 samples lowers max_lag to 500. max_lag stays above
// min_lag however short the input is.
AnalysisConstants analysis_constants(std::uint32_t sample_rate, std::size_t length) noexcept {
  const float r = static_cast<float>(sample_rate);
  AnalysisConstants c;
  c.min_lag = std::max<std::size_t>(base::sat_cast<std::size_t>(r / 1000.0f), 2);
  const std::size_t half = base::sat_cast<std::size_t>(static_cast<float>(length) / 2.0f);
  const std::size_t floor_lag = base::sat_cast<std::size_t>(r / 70.0f);
  c.max_lag = std::max(std::min(half, floor_lag), c.min_lag + 1);
  c.hop = std::max<std::size_t>(base::sat_cast<std::size_t>(r / 1000.0f), 128);
  return c;
}

// Looks for a period in the window reaching hi_lag samples to each side of centre, cut at the ends
// of x. The result is a whole number of samples, or nullopt for a window that is too short, almost
// silent or not periodic enough for best_lag.
std::optional<float> local_period(std::span<const float> x, std::size_t centre, std::size_t lo_lag,
                                  std::size_t hi_lag) {
  const std::size_t n = x.size();
  const std::size_t s = centre > hi_lag ? centre - hi_lag : 0;
  // The sum is held at the largest value instead of wrapping, which would put the end of the
  // window before its start.
  const std::size_t reach = hi_lag > std::numeric_limits<std::size_t>::max() - centre
                                ? std::numeric_limits<std::size_t>::max()
                                : centre + hi_lag;
  const std::size_t e = std::min(n, reach);
  if (e <= s) return std::nullopt;
  const std::size_t len = e - s;
  // With lo_lag = 44 a window of 87 samples is refused and one of 88 goes on.
  if (lo_lag > len / 2) return std::nullopt;  // len < 2 × lo_lag, without overflow
  const float* w = x.data() + s;
  float energy = 0.0f;
  for (std::size_t k = 0; k < len; ++k) energy += w[k] * w[k];
  if (energy < 0.000001f) return std::nullopt;
  // top is exclusive, so hi_lag itself is not tried; the len − 1 bound is what best_lag requires.
  const std::size_t top = std::min(len - 1, hi_lag);
  if (lo_lag >= top) return std::nullopt;
  return best_lag(w, len, lo_lag, top, energy);
}

// Measures a period for each block of hop samples, sets the first mark on a loud sample, then
// walks forward one period at a time. The three vectors of the result stay equally long, and all
// are empty when no block has a period.
PitchMarks pitch_marks(std::span<const float> x, std::uint32_t sample_rate) {
  PitchMarks out;
  const std::size_t n = x.size();
  if (n == 0) return out;
  const AnalysisConstants c = analysis_constants(sample_rate, n);
  // Rounded up so that the tail has a block: 300 samples with a hop of 128 make 3 blocks, measured
  // around 0, 128 and 256.
  const std::size_t blocks = (n + c.hop - 1) / c.hop;
  std::vector<std::optional<float>> period(blocks);
  std::optional<std::size_t> first;
  for (std::size_t j = 0; j < blocks; ++j) {
    period[j] = local_period(x, j * c.hop, c.min_lag, c.max_lag);
    if (period[j] && !first) first = j;
  }
  if (!first) return out;
  const auto block_of = [&](std::size_t m) { return std::min(m / c.hop, blocks - 1); };

  // First mark: the loudest sample of the first period of the first block with a period.
  const std::size_t start = *first * c.hop;
  const std::size_t stop = std::min(n, start + base::sat_cast<std::size_t>(*period[*first]));
  std::size_t mark = start;
  // Starting below 0 lets even a sample of value 0 become the mark.
  float loudest = -1.0f;
  for (std::size_t i = start; i < stop; ++i) {
    const float a = std::fabs(x[i]);
    if (a > loudest) {
      loudest = a;
      mark = i;
    }
  }
  float p = *period[*first];
  out.marks.push_back(mark);
  out.periods.push_back(p);
  out.voiced.push_back(period[block_of(mark)].has_value());

  for (;;) {
    const std::size_t prev = out.marks.back();
    // A block without a period leaves p as it was, so marks go on through unvoiced stretches at
    // the last known spacing.
    if (const auto& own = period[block_of(prev)]) p = *own;
    const std::size_t h = std::max<std::size_t>(base::round_cast<std::size_t>(p), 2);
    const std::size_t expected = prev + h;
    // Stops when a full period no longer fits after the expected place, so the comparison of h
    // samples at that place stays inside x.
    if (expected + h >= n) break;
    // The mark may drift a quarter of a period to each side: with h = 100 the places from 75 to
    // 125 samples after prev are compared. The best match of the waveform wins, the earliest on a
    // tie.
    const std::size_t radius = std::max<std::size_t>(h / 4, 1);
    std::size_t next = expected;
    float best = -std::numeric_limits<float>::infinity();
    // Offsets from −radius; expected − radius stays above prev since radius ≤ h ÷ 4.
    for (std::size_t at = expected - radius; at <= expected + radius; ++at) {
      // Later places in the search can still run past the end, though the expected one does not.
      if (at + h >= n) continue;
      const float corr = dot(x.data() + prev, x.data() + at, h);
      if (corr > best) {
        best = corr;
        next = at;
      }
    }
    out.marks.push_back(next);
    // This is the period used to step here from the previous mark, while the voiced flag comes
    // from the new mark's own block.
    out.periods.push_back(p);
    out.voiced.push_back(period[block_of(next)].has_value());
  }
  return out;
}

// Rebuilds x from grains two periods wide, each taken around the mark nearest to the output time
// t. The distance between grains sets the pitch, and resampling the grains moves the formants.
// marks must ascend; periods and ratios need an entry for each mark, otherwise the input is
// returned as it is.
std::vector<float> psola_synth(std::span<const float> x, std::span<const std::size_t> marks,
                               std::span<const float> periods, std::span<const float> ratios, float formant_factor) {
  const std::size_t n = x.size();
  const std::size_t count = marks.size();
  if (count == 0 || periods.size() < count || ratios.size() < count) return {x.begin(), x.end()};
  std::vector<float> y(n, 0.0f);
  std::vector<float> wsum(n, 0.0f);
  const float e = base::fclamp(formant_factor, 0.5f, 2.0f);
  const bool reshape = std::fabs(e - 1.0f) > 0.001f;
  const std::int64_t signed_n = static_cast<std::int64_t>(n);

  std::vector<float> grain;
  std::vector<float> window;
  std::size_t window_len = 0;
  float t = static_cast<float>(marks[0]);
  const float last = static_cast<float>(marks[count - 1]);
  std::size_t k = 0;
  while (t <= last) {
    // Since t only grows and the marks ascend, k never has to go back. The same mark serves
    // several grains when the pitch rises, and marks are skipped when it falls. A tie keeps the
    // earlier mark.
    while (k + 1 < count &&
           std::fabs(static_cast<float>(marks[k + 1]) - t) < std::fabs(static_cast<float>(marks[k]) - t)) {
      ++k;
    }
    const float period = base::fmax(periods[k], 2.0f);
    // A grain reaching past the whole input on both sides holds nothing more of it.
    const std::int64_t d = std::min(base::round_cast<std::int64_t>(period), signed_n + 1);
    const std::int64_t centre_mark = static_cast<std::int64_t>(marks[k]);
    // The mark sits at index d, in the middle; places outside the input stay 0.
    grain.assign(static_cast<std::size_t>(2 * d + 1), 0.0f);
    for (std::int64_t i = 0; i < 2 * d + 1; ++i) {
      const std::int64_t at = centre_mark - d + i;
      if (at >= 0 && at < signed_n) grain[static_cast<std::size_t>(i)] = x[static_cast<std::size_t>(at)];
    }
    // Shortening a grain raises its formants without touching the spacing: with e = 1.25 a grain
    // of 201 samples becomes 161.
    if (reshape) grain = resample(grain, 1.0f / e);
    const std::size_t len = grain.size();
    if (len > 0) {
      // The window depends on the length alone, so it is rebuilt only when that changes.
      if (len != window_len) {
        hann(len, window);
        window_len = len;
      }
      const std::int64_t c = base::round_cast<std::int64_t>(t);
      const std::int64_t first = c - static_cast<std::int64_t>(len / 2);
      // Clips the grain to the output: one starting at −20 skips its first 20 samples.
      const std::int64_t from = std::max<std::int64_t>(0, -first);
      const std::int64_t to = std::min<std::int64_t>(static_cast<std::int64_t>(len), signed_n - first);
      for (std::int64_t i = from; i < to; ++i) {
        const std::size_t pos = static_cast<std::size_t>(first + i);
        const std::size_t gi = static_cast<std::size_t>(i);
        y[pos] += grain[gi] * window[gi];
        wsum[pos] += window[gi];
      }
    }
    // A period of 100 with ratio 2 steps 50 samples, an octave up. The limits of 2 on both the
    // period and the ratio keep the step at 1 sample or more.
    t += period / base::fclamp(ratios[k], 0.5f, 2.0f);
  }
  // Dividing by the summed windows keeps the level even however many grains overlap. Where no
  // grain left any weight, such as before the first grain, the input shows through.
  for (std::size_t i = 0; i < n; ++i) y[i] = wsum[i] > 0.000001f ? y[i] / wsum[i] : x[i];
  return y;
}

std::vector<float> psola_shift(std::span<const float> x, std::uint32_t sample_rate, float pitch_semitones,
                               float formant_semitones) {
  if (x.size() < kSmallInput || sample_rate == 0) return {x.begin(), x.end()};
  if (std::fabs(pitch_semitones) < 0.001f && std::fabs(formant_semitones) < 0.001f) return {x.begin(), x.end()};
  const PitchMarks pm = pitch_marks(x, sample_rate);
  // Too few marks to follow a voice, so only the pitch is moved and the formant setting has no
  // effect.
  if (pm.marks.size() < 3) return pitch_shift(x, pitch_semitones);
  // One ratio for all marks: 12 semitones give 2. psola_synth limits both factors to 0.5 to 2, so
  // anything beyond an octave sounds like an octave.
  const std::vector<float> ratios(pm.marks.size(), std::exp2(pitch_semitones / 12.0f));
  return psola_synth(x, pm.marks, pm.periods, ratios, std::exp2(formant_semitones / 12.0f));
}

// Pulls each voiced mark towards the nearest semitone, or the nearest note of the scale, and
// leaves the formants alone. strength is the share of the distance covered and retune_ms how
// slowly the pull takes hold.
std::vector<float> autotune(std::span<const float> x, std::uint32_t sample_rate,
                            const std::optional<melvo_core::scale::Scale>& scale, float strength, float retune_ms) {
  if (x.size() < kSmallInput || sample_rate == 0) return {x.begin(), x.end()};
  const PitchMarks pm = pitch_marks(x, sample_rate);
  const std::size_t count = pm.marks.size();
  if (count < 3) return {x.begin(), x.end()};
  const float r = static_cast<float>(sample_rate);
  const float sigma = base::fclamp(strength, 0.0f, 1.0f);

  std::vector<float> correction(count, 0.0f);
  for (std::size_t i = 0; i < count; ++i) {
    const float period = pm.periods[i];
    // Marks without a usable pitch keep a correction of 0 and stay out of the logarithm.
    if (!pm.voiced[i] || !(period > 0.0f) || !(r / period > 0.0f)) continue;
    // The pitch as a fractional MIDI note: a period of 100 at 44100 Hz is 441 Hz, about 69.04, so
    // at full strength the correction is about −0.04.
    const float m = 12.0f * std::log2((r / period) / 440.0f) + 69.0f;
    float target = std::round(m);
    if (scale) {
      // Clamped before the cast, since a note outside 0 to 127 is not valid MIDI and may not fit
      // the byte.
      const auto note = static_cast<std::uint8_t>(base::fclamp(target, 0.0f, 127.0f));
      target = static_cast<float>(scale->nearest_in_scale(melvo_core::pitch::Pitch{note}).value);
    }
    correction[i] = (target - m) * sigma;
  }

  const float tau = retune_ms / 1000.0f;
  std::vector<float> ratios(count);
  float v = 0.0f;
  for (std::size_t i = 0; i < count; ++i) {
    // An unvoiced mark holds the correction reached so far, so the pitch does not slide between
    // sung notes.
    const float goal = pm.voiced[i] ? correction[i] : v;
    if (tau <= 0.0001f) {
      v = goal;
    } else {
      // Exponential smoothing weighted by the time the mark lasts: a period of 10 ms with
      // retune_ms = 50 covers about 18% of the gap. The branch above avoids dividing by a time of
      // almost 0.
      v = v + (goal - v) * (1.0f - std::exp(-(pm.periods[i] / r) / tau));
    }
    ratios[i] = std::exp2(v / 12.0f);
  }
  return psola_synth(x, pm.marks, pm.periods, ratios, 1.0f);
}

// Stretches x to g times its length at the same pitch, then resamples by 1/g, which restores the
// length and multiplies the pitch by g. Each output frame is taken from where the input best
// continues the frame before it.
std::vector<float> pitch_shift(std::span<const float> x, float semitones) {
  const std::size_t n = x.size();
  if (n == 0 || std::fabs(semitones) < 0.001f) return {x.begin(), x.end()};
  const float s = base::fclamp(semitones, -kMaxStretchSemitones, kMaxStretchSemitones);
  const float g = std::exp2(s / 12.0f);
  // Resampling alone changes the duration, so fit pads or cuts the end: an octave up fills half
  // the length and leaves silence after it.
  if (n < kSmallInput || std::fabs(g - 1.0f) < 0.0001f) return fit(resample(x, 1.0f / g), n);

  constexpr std::size_t kFrame = 1024;
  constexpr std::size_t kHop = 256;
  constexpr std::size_t kSearch = 200;
  constexpr std::size_t kMatch = 512;
  std::vector<float> h(kFrame);
  for (std::size_t j = 0; j < kFrame; ++j) h[j] = 0.5f - 0.5f * std::cos(kTwoPi * static_cast<float>(j) / 1023.0f);

  const std::size_t m = base::sat_cast<std::size_t>(static_cast<float>(n) * g) + kFrame;
  std::vector<float> out(m, 0.0f);
  std::vector<float> weight(m, 0.0f);
  for (std::size_t j = 0; j < std::min({kFrame, n, m}); ++j) {
    out[j] += x[j] * h[j];
    weight[j] += h[j];
  }
  // The input advances by 256/g while the output advances by 256: with g = 2 it moves 128 samples
  // a frame and the result is twice as long.
  const float step = 256.0f / g;
  float a = step;
  std::size_t nominal = base::sat_cast<std::size_t>(a);
  std::size_t d = kHop;
  std::size_t prev = 0;
  std::size_t used = kHop + kFrame;
  if (!(nominal + kFrame >= n || m < kHop + kFrame + 1)) {
    for (;;) {
      std::size_t b = nominal;
      // The target below starts 256 samples after prev and is 512 long, so it needs 768 samples
      // from prev. Without them the frame is taken at its nominal place.
      if (prev + 768 < n) {
        const std::size_t lo = nominal > kSearch ? nominal - kSearch : 0;
        // The upper limit keeps a whole frame of 1024 inside x, and with it the 512 samples
        // compared.
        const std::size_t hi = std::min(nominal + kSearch, n > kFrame ? n - kFrame : 0);
        if (lo <= hi) {
          // What followed the previous frame in the input; matching it makes the overlapping
          // frames add up in phase.
          const float* target = x.data() + prev + kHop;
          float best = -std::numeric_limits<float>::infinity();
          bool any = false;
          for (std::size_t j = lo; j <= hi; ++j) {
            const float c = dot(x.data() + j, target, kMatch);
            if (!any || c > best) {
              best = c;
              b = j;
              any = true;
            }
          }
        }
      }
      for (std::size_t j = 0; j < kFrame && b + j < n && d + j < m; ++j) {
        out[d + j] += x[b + j] * h[j];
        weight[d + j] += h[j];
      }
      used = d + kHop + kFrame;
      a += step;
      nominal = base::sat_cast<std::size_t>(a);
      if (nominal + kFrame >= n) break;
      d += kHop;
      if (used >= m) break;
      prev = b;
    }
  }
  const std::size_t keep = std::min(used, m);
  for (std::size_t i = 0; i < keep; ++i) {
    // Samples with almost no window weight are left undivided, so nothing is divided by a value
    // near 0.
    if (weight[i] > 0.000001f) out[i] /= weight[i];
  }
  out.resize(keep);
  return fit(resample(out, 1.0f / g), n);
}

// Linear interpolation to about n × factor samples, at least one for a non-empty input. With 4
// samples and factor 2, out[1] lies halfway between x[0] and x[1], and out[7] repeats x[3] because
// there is no next sample.
std::vector<float> resample(std::span<const float> x, float factor) {
  const std::size_t n = x.size();
  if (n == 0) return {};
  if (std::fabs(factor - 1.0f) < 0.000001f) return {x.begin(), x.end()};
  const std::size_t count = std::max<std::size_t>(base::round_cast<std::size_t>(static_cast<float>(n) * factor), 1);
  const float inv = 1.0f / factor;
  std::vector<float> out(count);
  for (std::size_t i = 0; i < count; ++i) {
    const float u = static_cast<float>(i) * inv;
    const float fk = std::floor(u);
    const std::size_t k = base::sat_cast<std::size_t>(fk);
    const float a = k < n ? x[k] : 0.0f;
    const float b = k + 1 < n ? x[k + 1] : a;
    out[i] = a + (b - a) * (u - fk);
  }
  return out;
}

// Measures a single pitch from the middle of x, over at most twice the longest lag: 1260 samples
// at 44100 Hz. Lags are whole samples, so results come in steps: lag 100 gives 441 Hz and lag 101
// about 436.6.
std::optional<float> detect_pitch_hz(std::span<const float> x, std::uint32_t sample_rate) {
  if (sample_rate == 0) return std::nullopt;
  const float r = static_cast<float>(sample_rate);
  const std::size_t hi = base::sat_cast<std::size_t>(r / 70.0f);
  const std::size_t lo = base::sat_cast<std::size_t>(base::fmax(r / 1000.0f, 1.0f));
  const std::size_t n = x.size();
  if (n < 2 * lo || hi <= lo) return std::nullopt;
  const std::size_t w = std::min(n, 2 * hi);
  const float* win = x.data() + (n - w) / 2;
  float energy = 0.0f;
  for (std::size_t k = 0; k < w; ++k) energy += win[k] * win[k];
  if (energy < 0.000001f) return std::nullopt;
  const std::size_t top = std::min(w - 1, hi);
  if (lo >= top) return std::nullopt;
  const auto lag = best_lag(win, w, lo, top, energy);
  if (!lag) return std::nullopt;
  return r / *lag;
}

// Semitones to add to the measured frequency so that, once moved by the offset, it lands on a
// note. 441 Hz with an offset of 2 is about 69.04; the target is 71 and the result about 1.96,
// offset included.
float tune_correction_semitones(float frequency_hz, float offset_semitones,
                                const std::optional<melvo_core::scale::Scale>& scale) {
  // No logarithm exists here, so the offset passes through unquantised.
  if (frequency_hz <= 0.0f) return offset_semitones;
  const float m = 12.0f * std::log2(frequency_hz / 440.0f) + 69.0f;
  float target = std::round(m + offset_semitones);
  if (scale) {
    const auto note = static_cast<std::uint8_t>(base::fclamp(target, 0.0f, 127.0f));
    target = static_cast<float>(scale->nearest_in_scale(melvo_core::pitch::Pitch{note}).value);
  }
  return target - m;
}

}  // namespace melvo_synth::voice
