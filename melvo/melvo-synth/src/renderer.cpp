#include "melvo_synth/renderer.hpp"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <queue>
#include <tuple>
#include <utility>
#include <vector>

#include <base/num.hpp>

#include "melvo_synth/effects.hpp"
#include "melvo_synth/wav.hpp"

namespace melvo_synth::renderer {

namespace mc = melvo_core;
using mc::instrument::Wave;

namespace {

#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__) && !defined(MELVO_NO_TARGET_CLONES)
#define RENDERER_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define RENDERER_VECTOR_CLONES
#endif

constexpr float kTwoPi = 6.2831855f;

// `a` where `c` holds, else `b`, by their bits. Both are worked out first: the compiler keeps an
// operation that may raise a floating-point exception (a conversion, an addition) out of a branch
// the code has, and a loop with branches left in it stays scalar; a selection of bits has none.
[[gnu::always_inline]] inline float pick(bool c, float a, float b) noexcept {
  const std::uint32_t m = 0u - static_cast<std::uint32_t>(c);
  return std::bit_cast<float>((std::bit_cast<std::uint32_t>(a) & m) | (std::bit_cast<std::uint32_t>(b) & ~m));
}

// fmod(x, 1) for the non-negative phases of the oscillators, without the library call: below
// 2^23 the integer part fits an int32 and the subtraction is exact; above it every float is whole.
// From 2^23 on fmod gives 0 for finite values and NaN otherwise, which is what x − x gives. The
// conversion is always of a value in range, so the loops over it are vectorised.
[[gnu::always_inline]] inline float frac(float x) noexcept {
  const bool small = (x < 8388608.0f) & (x > -8388608.0f);
  const float whole = static_cast<float>(static_cast<std::int32_t>(pick(small, x, 0.0f)));
  return pick(small, x - whole, x - x);
}

template <Wave W>
[[gnu::always_inline]] inline float wave_at(float phase) noexcept {
  if constexpr (W == Wave::Sine) {
    return std::sin(kTwoPi * phase);
  } else if constexpr (W == Wave::Square) {
    return phase < 0.5f ? 1.0f : -1.0f;
  } else if constexpr (W == Wave::Saw) {
    return 2.0f * phase - 1.0f;
  } else {
    return pick(phase < 0.5f, 4.0f * phase - 1.0f, 3.0f - 4.0f * phase);
  }
}

// One note's frames and oscillator settings, worked out once; mixing can then be done in
// windows of the output, sample for sample the same as in one pass.
struct NotePlan {
  std::size_t first = 0;  // a
  std::size_t end = 0;    // b, already limited to the output
  float freq = 0.0f;
  float freq2 = 0.0f;
  bool two = false;
  float gate = 0.0f;        // d, seconds
  float gate_level = 0.0f;  // envelope level at the end of the gate
  float inv_rate = 0.0f;
  float velocity = 0.0f;
};

NotePlan plan_note(std::uint32_t sample_rate, const mc::score::ScoreNote& note, float spb, const Envelope& envelope,
                   float detune_cents, std::size_t frames) {
  const float rate = static_cast<float>(sample_rate);
  NotePlan p;
  p.freq = 440.0f * std::exp2((static_cast<float>(note.pitch) - 69.0f) / 12.0f);
  p.two = detune_cents != 0.0f;
  if (p.two) p.freq2 = p.freq * std::exp2(detune_cents / 1200.0f);
  const float s0 = note.start * spb;
  p.gate = note.duration * spb;
  p.first = base::sat_cast<std::size_t>(s0 * rate);
  p.end = std::min(base::sat_cast<std::size_t>(std::ceil((s0 + p.gate + envelope.release) * rate)), frames);
  if (p.end < p.first) p.end = p.first;
  p.inv_rate = 1.0f / rate;
  p.gate_level = envelope.held(p.gate);
  p.velocity = static_cast<float>(note.velocity);
  return p;
}

// The sine's phases with branches, as the scalar loop it is in (it calls the library for every
// sample) wants them: in the branch-free form of the other shapes, inlined there, the library's
// sine took about three times as long (the time sat just after its first conversion, which keeps
// the rest of a register the loop last wrote).
template <bool Two>
inline float sine_oscillator(const NotePlan& p, float t) noexcept {
  const auto phase = [](float x) {
    return (x < 8388608.0f && x > -8388608.0f) ? x - static_cast<float>(static_cast<std::int32_t>(x)) : x - x;
  };
  const float w = wave_at<Wave::Sine>(phase(p.freq * t));
  if constexpr (Two) {
    float ph2 = phase(p.freq2 * t);
    if (ph2 < 0.0f) ph2 += 1.0f;
    return (w + wave_at<Wave::Sine>(ph2)) * 0.5f;
  } else {
    return w;
  }
}

template <Wave W, bool Two>
[[gnu::always_inline]] inline float oscillator(const NotePlan& p, float t) noexcept {
  if constexpr (W == Wave::Sine) return sine_oscillator<Two>(p, t);
  const float w = wave_at<W>(frac(p.freq * t));
  if constexpr (Two) {
    const float back = frac(p.freq2 * t);
    const float ph2 = pick(back < 0.0f, back + 1.0f, back);
    return (w + wave_at<W>(ph2)) * 0.5f;
  } else {
    return w;
  }
}

// The output window: frame k of the song is at out[2 × (k − origin)], frames [from, to).
struct Window {
  float* out;
  std::size_t origin;
  std::size_t from;
  std::size_t to;
};

struct Mix {
  float volume;
  float left;
  float right;
  const mc::score::AutomationLane* volume_lane;
  const mc::score::AutomationLane* pan_lane;
  float spb;
  // Sines eight frames at a time through vector_sine instead of the library's sine per sample
  // (the player's renders; exports keep the library's samples).
  bool vector_sine = false;
  // With vector_sine and a lane: the gains of song frame k at [k − lane_from] of each, worked out
  // once per window for all the track's notes (TrackMixer::read_lanes), the values `at` gives.
  const float* lane_volume = nullptr;
  const float* lane_left = nullptr;
  const float* lane_right = nullptr;
  std::size_t lane_from = 0;

  struct Gains {
    float volume;
    float left;
    float right;
  };
  // The volume and the pan gains at a song position, where a lane sets them.
  Gains at(float position) const {
    Gains g{volume_lane ? base::fmax(0.0f, volume_lane->value_at(position, volume)) : volume, left, right};
    if (pan_lane) {
      const auto gains = mc::score::pan_law(pan_lane->value_at(position, 0.0f));
      g.left = gains.first;
      g.right = gains.second;
    }
    return g;
  }
  // The gains of song frame k (at position (k × inv_rate) × inv_spb), read from the window's
  // lanes where they were worked out.
  Gains at_frame(std::size_t k, float inv_rate, float inv_spb) const {
    if (lane_volume == nullptr) return at((static_cast<float>(k) * inv_rate) * inv_spb);
    const std::size_t i = k - lane_from;
    return Gains{lane_volume[i], lane_left[i], lane_right[i]};
  }
};

// First frame in [lo, hi) at which `reached` holds, else hi; `reached` must hold from some frame
// on (time only moves forward).
template <class Pred>
std::size_t first_frame(std::size_t lo, std::size_t hi, Pred reached) {
  while (lo < hi) {
    const std::size_t mid = lo + (hi - lo) / 2;
    if (reached(mid))
      hi = mid;
    else
      lo = mid + 1;
  }
  return lo;
}

// Frames [from, to) of one note with the envelope level given by `level` (a single stage of the
// shape, so the loop has no branches left and may be vectorised).
template <Wave W, bool Two, class Index, class Level>
[[gnu::always_inline]] inline void run_stage(const NotePlan& p, float* o, std::size_t origin, std::size_t from, std::size_t to, float amp,
                      float left, float right, Level level) noexcept {
  if (from >= to) return;
  const Index n = static_cast<Index>(to - from);
  const Index i0 = static_cast<Index>(from - p.first);
  float* out = o + 2 * (from - origin);
  const NotePlan q = p;  // local copy: nothing the loop writes can alias it
  if constexpr (W == Wave::Sine) {
    // Past about six minutes into a note, neighbouring frames round to the same 32-bit time, so
    // their samples are the same too: the library sine (which keeps this loop scalar) is worked out
    // once per distinct time. A long held note costs about half as much, sample for sample equal.
    float last_t = -1.0f;
    float last_v = 0.0f;
    for (Index i = 0; i < n; ++i) {
      const float t = static_cast<float>(i0 + i) * q.inv_rate;
      if (t != last_t) {
        last_v = level(t) * oscillator<W, Two>(q, t) * amp;
        last_t = t;
      }
      out[2 * i] += left * last_v;
      out[2 * i + 1] += right * last_v;
    }
  } else {
    for (Index i = 0; i < n; ++i) {
      const float t = static_cast<float>(i0 + i) * q.inv_rate;
      const float v = level(t) * oscillator<W, Two>(q, t) * amp;
      out[2 * i] += left * v;
      out[2 * i + 1] += right * v;
    }
  }
}

// ---- the sine eight frames at a time ------------------------------------------------------------
//
// sin(x) for the oscillators' arguments x = 2π × phase, phase in [0, 1), worked out in double
// precision (an error near 10⁻¹⁶) and rounded to float: the nearest float to the true sine, where
// the library's single-precision sine may be one step off. The quarter of a turn x lies in is taken
// away exactly enough (π/2 in two parts, the first of 33 bits, so its multiples by the quarter are
// exact), and the rest goes through the sine and cosine polynomials of the usual double-precision
// kernels on [−π/4, π/4]. No branch and no call: the loops over it are vectorised.

typedef double Doubles4 __attribute__((vector_size(4 * sizeof(double))));
typedef std::int64_t Longs4 __attribute__((vector_size(4 * sizeof(std::int64_t))));
typedef float Floats4 __attribute__((vector_size(4 * sizeof(float))));

[[gnu::always_inline]] inline void sine_of(Doubles4& x) noexcept {
  constexpr double kTwoOverPi = 6.36619772367581382433e-01;
  constexpr double kPiOver2Hi = 1.57079632673412561417e+00;  // the first 33 bits of π/2
  constexpr double kPiOver2Lo = 6.07710050650619224932e-11;  // π/2 − kPiOver2Hi
  constexpr double kRound = 6755399441055744.0;              // 2^52 + 2^51: adding it rounds to an integer
  const Doubles4 shifted = x * kTwoOverPi + kRound;
  const Longs4 quarter = reinterpret_cast<Longs4>(shifted);  // the integer sits in the low bits
  const Doubles4 q = shifted - kRound;
  const Doubles4 r = (x - q * kPiOver2Hi) - q * kPiOver2Lo;
  const Doubles4 z = r * r;
  const Doubles4 sin_r =
      r + r * z *
              (-1.66666666666666324348e-01 +
               z * (8.33333333332248946124e-03 +
                    z * (-1.98412698298579493134e-04 +
                         z * (2.75573137070700676789e-06 + z * (-2.50507602534068634195e-08 + z * 1.58969099521155010221e-10)))));
  const Doubles4 cos_r =
      1.0 - 0.5 * z +
      z * z *
          (4.16666666666666019037e-02 +
           z * (-1.38888888888741095749e-03 +
                z * (2.48015872894767294178e-05 +
                     z * (-2.75573143513906633035e-07 + z * (2.08757232129817482790e-09 + z * -1.13596475577881948265e-11)))));
  // Quarters 1 and 3 take the cosine, 2 and 3 the negative.
  const Longs4 odd = -(quarter & 1);
  const Longs4 picked =
      (reinterpret_cast<Longs4>(cos_r) & odd) | (reinterpret_cast<Longs4>(sin_r) & ~odd);
  x = reinterpret_cast<Doubles4>(picked ^ ((quarter & 2) << 62));
}

// out[l] = sin(x[l]) for eight arguments of the oscillators (see sine_of).
[[gnu::always_inline]] inline void sine8(const float* x, float* out) noexcept {
  for (std::size_t h = 0; h < 8; h += 4) {
    Floats4 in;
    std::memcpy(&in, x + h, sizeof in);
    Doubles4 wide = __builtin_convertvector(in, Doubles4);
    sine_of(wide);
    const Floats4 v = __builtin_convertvector(wide, Floats4);
    std::memcpy(out + h, &v, sizeof v);
  }
}

// run_stage of the sine with vector_sine: the same time, phase and argument of every frame as the
// library's path, eight frames at a time.
// With `Lanes`, each frame takes its gains from the window's lanes (Mix::lane_volume …) and `amp`
// is the velocity's share alone, in the order of mix_lanes' arithmetic.
template <bool Two, bool Lanes, class Index, class Level>
[[gnu::always_inline]] inline void run_sine_stage(const NotePlan& p, float* o, std::size_t origin, std::size_t from,
                                                  std::size_t to, float amp, float left, float right, const Mix& mix,
                                                  Level level) noexcept {
  if (from >= to) return;
  const Index n = static_cast<Index>(to - from);
  const Index i0 = static_cast<Index>(from - p.first);
  float* out = o + 2 * (from - origin);
  const NotePlan q = p;
  for (Index i = 0; i < n; i += 8) {
    float e[8];
    float x1[8];
    float x2[8];
    for (Index l = 0; l < 8; ++l) {
      const float t = static_cast<float>(i0 + i + l) * q.inv_rate;
      e[l] = level(t);
      x1[l] = kTwoPi * frac(q.freq * t);
      if constexpr (Two) {
        const float back = frac(q.freq2 * t);
        x2[l] = kTwoPi * pick(back < 0.0f, back + 1.0f, back);
      }
    }
    float w[8];
    sine8(x1, w);
    if constexpr (Two) {
      float w2[8];
      sine8(x2, w2);
      for (int l = 0; l < 8; ++l) w[l] = (w[l] + w2[l]) * 0.5f;
    }
    const Index m = n - i < 8 ? n - i : 8;
    if constexpr (Lanes) {
      const std::size_t g = from - mix.lane_from + static_cast<std::size_t>(i);
      const float* gv = mix.lane_volume + g;
      const float* gl = mix.lane_left + g;
      const float* gr = mix.lane_right + g;
      for (Index l = 0; l < m; ++l) {
        const float v = gv[l] * amp * e[l] * w[l];
        out[2 * (i + l)] += gl[l] * v;
        out[2 * (i + l) + 1] += gr[l] * v;
      }
    } else {
      for (Index l = 0; l < m; ++l) {
        const float v = e[l] * w[l] * amp;
        out[2 * (i + l)] += left * v;
        out[2 * (i + l) + 1] += right * v;
      }
    }
  }
}

// The envelope stages of Envelope::level_from as separate runs of frames, in the same tests and
// with the same arithmetic.
// `Lanes` (with `Vector` only): the gains of each frame come from the window's lanes.
template <Wave W, bool Two, class Index, bool Vector = false, bool Lanes = false>
[[gnu::always_inline]] inline void mix_stages(const NotePlan& p, const Envelope& env, const Window& w, const Mix& m) noexcept {
  const std::size_t k0 = std::max(p.first, w.from);
  const std::size_t k1 = std::min(p.end, w.to);
  const float amp = Lanes ? p.velocity / 127.0f : m.volume * p.velocity / 127.0f;
  auto time = [&](std::size_t k) { return static_cast<float>(static_cast<Index>(k - p.first)) * p.inv_rate; };
  auto not_before = [&](float threshold) {
    return first_frame(k0, k1, [&](std::size_t k) { return !(time(k) < threshold); });
  };
  const float silent_from = p.gate + env.release;
  const std::size_t k_end = first_frame(k0, k1, [&](std::size_t k) { return time(k) >= silent_from; });
  const std::size_t k_gate = std::min(not_before(p.gate), k_end);
  const std::size_t k_attack = std::min(not_before(env.attack), k_gate);
  const std::size_t k_decay = std::max(std::min(not_before(env.attack + env.decay), k_gate), k_attack);
  const float attack_div = env.attack > kEnvelopeEpsilon ? env.attack : kEnvelopeEpsilon;
  const float decay_div = env.decay > kEnvelopeEpsilon ? env.decay : kEnvelopeEpsilon;
  const float release_div = env.release > kEnvelopeEpsilon ? env.release : kEnvelopeEpsilon;
  const float attack = env.attack;
  const float depth = 1.0f - env.sustain;
  const float sustain = env.sustain;
  const float gate = p.gate;
  const float gate_level = p.gate_level;
  float* o = w.out;
  // Inlined into the caller, so that its loops are compiled for the caller's instruction set.
  const auto stage = [&](std::size_t from, std::size_t to, auto level) __attribute__((always_inline)) {
    if constexpr (Vector)
      run_sine_stage<Two, Lanes, Index>(p, o, w.origin, from, to, amp, m.left, m.right, m, level);
    else
      run_stage<W, Two, Index>(p, o, w.origin, from, to, amp, m.left, m.right, level);
  };
  stage(k0, k_attack, [=](float t) { return t / attack_div; });
  stage(k_attack, k_decay, [=](float t) { return 1.0f - (t - attack) / decay_div * depth; });
  stage(k_decay, k_gate, [=](float) { return sustain; });
  stage(std::max(k_gate, k0), k_end, [=](float t) {
    const float r = 1.0f - (t - gate) / release_div;
    return pick(r > 0.0f, r, 0.0f) * gate_level;
  });
}

template <Wave W, bool Two>
[[gnu::always_inline]] inline void mix_plain(const NotePlan& p, const Envelope& env, const Window& w, const Mix& m) noexcept {
  // 32-bit frame indexes vectorise; longer notes (only at very high rates) take 64 bits.
  if (p.end - p.first <= static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
    mix_stages<W, Two, std::int32_t>(p, env, w, m);
  else
    mix_stages<W, Two, std::int64_t>(p, env, w, m);
}

template <Wave W, bool Two>
[[gnu::always_inline]] inline void mix_lanes(const NotePlan& p, const Envelope& env, const Window& w, const Mix& m) noexcept {
  const std::size_t k0 = std::max(p.first, w.from);
  const std::size_t k1 = std::min(p.end, w.to);
  const float inv_spb = 1.0f / m.spb;
  float* o = w.out;
  for (std::size_t k = k0; k < k1; ++k) {
    const float t = static_cast<float>(k - p.first) * p.inv_rate;
    const float e = env.level_from(t, p.gate, p.gate_level);
    const float wv = oscillator<W, Two>(p, t);
    const Mix::Gains g = m.at_frame(k, p.inv_rate, inv_spb);
    const float v = g.volume * (p.velocity / 127.0f) * e * wv;
    const std::size_t i = 2 * (k - w.origin);
    o[i] += g.left * v;
    o[i + 1] += g.right * v;
  }
}

template <Wave W>
[[gnu::always_inline]] inline void mix_wave(const NotePlan& p, const Envelope& env, const Window& w, const Mix& m) noexcept {
  const bool lanes = m.volume_lane != nullptr || m.pan_lane != nullptr;
  if (!lanes && p.two) return mix_plain<W, true>(p, env, w, m);
  if (!lanes) return mix_plain<W, false>(p, env, w, m);
  if (p.two) return mix_lanes<W, true>(p, env, w, m);
  return mix_lanes<W, false>(p, env, w, m);
}

// The loops of the shapes take eight frames a register where the processor has AVX2, four
// otherwise: the same operations on every frame, so the same samples.
RENDERER_VECTOR_CLONES
void mix_shape(const NotePlan& p, Wave wave, const Envelope& env, const Window& w, const Mix& m) noexcept {
  switch (wave) {
    case Wave::Square: return mix_wave<Wave::Square>(p, env, w, m);
    case Wave::Saw: return mix_wave<Wave::Saw>(p, env, w, m);
    case Wave::Triangle: return mix_wave<Wave::Triangle>(p, env, w, m);
    case Wave::Sine: return;
  }
}

// The sine eight frames at a time, without lanes or with their gains worked out for the window.
RENDERER_VECTOR_CLONES
void mix_vector_sine(const NotePlan& p, const Envelope& env, const Window& w, const Mix& m) noexcept {
  const bool wide = p.end - p.first > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max());
  if (m.lane_volume != nullptr) {
    if (p.two) {
      if (wide) return mix_stages<Wave::Sine, true, std::int64_t, true, true>(p, env, w, m);
      return mix_stages<Wave::Sine, true, std::int32_t, true, true>(p, env, w, m);
    }
    if (wide) return mix_stages<Wave::Sine, false, std::int64_t, true, true>(p, env, w, m);
    return mix_stages<Wave::Sine, false, std::int32_t, true, true>(p, env, w, m);
  }
  if (p.two) {
    if (wide) return mix_stages<Wave::Sine, true, std::int64_t, true>(p, env, w, m);
    return mix_stages<Wave::Sine, true, std::int32_t, true>(p, env, w, m);
  }
  if (wide) return mix_stages<Wave::Sine, false, std::int64_t, true>(p, env, w, m);
  return mix_stages<Wave::Sine, false, std::int32_t, true>(p, env, w, m);
}

void mix_planned(const NotePlan& p, Wave wave, const Envelope& env, const Window& w, const Mix& m) noexcept {
  if (p.end <= w.from || p.first >= w.to || p.end <= p.first) return;
  const bool lanes = m.volume_lane != nullptr || m.pan_lane != nullptr;
  if (wave == Wave::Sine && m.vector_sine && (!lanes || m.lane_volume != nullptr)) return mix_vector_sine(p, env, w, m);
  // The sine's loop calls the library and stays scalar; called from the AVX2 clone, the library's
  // sine took about four times as long.
  if (wave == Wave::Sine) return mix_wave<Wave::Sine>(p, env, w, m);
  mix_shape(p, wave, env, w, m);
}

// ---- notes held past the render's end -----------------------------------------------------------
//
// A note still held when the render ends sounds at its sustain level from the end of its decay to
// the end of the render (or to where the voice limit cuts it): at the thirty-minute bound that is
// up to 79 million frames a note, and 256 such notes sample by sample take minutes. Their sustain
// takes a vectorised path instead: sines through rotating phasors, where the notes of one track on
// one frequency add up to a single sine (Σ cⱼ·sin(ω(k − aⱼ)) = Im(e^{iωk}·Σ cⱼ·e^{−iωaⱼ})), worked
// out once per frequency and frame; the other waves note by note from a running phase. Only such
// notes take this path, and an output always runs past the gate of every note of an ordinary
// score, so ordinary scores render as before, sample for sample. The phase is the exact value of
// what the sample-by-sample path rounds (which drifts by whole frames late in a long render), so
// the two join without a step.

constexpr double kTwoPiD = 6.283185307179586;
// Neighbouring frames on separate phasors: one rotation waits for the one before it, so 32 lanes
// (four 8-wide registers) keep the adder and multiplier busy instead of waiting.
constexpr std::size_t kPhasorLanes = 32;
// The single-precision phasors start afresh from the double-precision phase at every multiple of
// kPhasorRun frames of the song and wherever a note enters or leaves: at most 64 rotations keep
// their error near 10⁻⁶ of the amplitude, far under a 16-bit step, and a sample never depends on
// the windows it was rendered in.
constexpr std::size_t kPhasorRun = 2048;

struct Rotation {
  double re = 1.0;
  double im = 0.0;
  Rotation operator*(const Rotation& o) const noexcept { return {re * o.re - im * o.im, re * o.im + im * o.re}; }
};

Rotation turn(double turns) noexcept {
  const double angle = kTwoPiD * (turns - std::floor(turns));
  return {std::cos(angle), std::sin(angle)};
}

// m[at − origin] += v[at − k] for the song frames at in [k, k + kRegs × 8) that lie in [from, to):
// whole registers where they fit, lane by lane at the edges (frames before `from` were only
// stepped over).
template <std::size_t kRegs, class Lanes>
[[gnu::always_inline]] inline void add_registers(float* m, std::size_t origin, std::size_t k, std::size_t from,
                                                 std::size_t to, const Lanes (&v)[kRegs]) noexcept {
  constexpr std::size_t kWidth = sizeof(Lanes) / sizeof(float);
  if (k >= from && k + kRegs * kWidth <= to) {
    float* o = m + (k - origin);
    for (std::size_t r = 0; r < kRegs; ++r) {
      Lanes acc;
      std::memcpy(&acc, o + r * kWidth, sizeof acc);
      acc += v[r];
      std::memcpy(o + r * kWidth, &acc, sizeof acc);
    }
    return;
  }
  for (std::size_t l = 0; l < kRegs * kWidth; ++l) {
    if (k + l >= from && k + l < to) m[k + l - origin] += v[l / kWidth][l % kWidth];
  }
}

// m[k − origin] += Im(w · z^k) for the song frames k in [from, to), where z = e^{2πi·cycles};
// `lanes[l]` is z^l for l up to kPhasorLanes, worked out once per frequency in double precision.
// The phasors start at `start` (at most `from`, on the same kPhasorRun stretch) and afresh at every
// multiple of kPhasorRun.
RENDERER_VECTOR_CLONES
void add_rotating(float* m, std::size_t origin, std::size_t start, std::size_t from, std::size_t to, Rotation w,
                  double cycles, const Rotation* lanes) noexcept {
  constexpr std::size_t kWidth = 8;
  constexpr std::size_t kRegs = kPhasorLanes / kWidth;
  typedef float Lanes __attribute__((vector_size(kWidth * sizeof(float))));
  const float step_re = static_cast<float>(lanes[kPhasorLanes].re);
  const float step_im = static_cast<float>(lanes[kPhasorLanes].im);
  for (std::size_t run = start; run < to; run = (run / kPhasorRun + 1) * kPhasorRun) {
    const Rotation u = w * turn(cycles * static_cast<double>(run));
    Lanes re[kRegs];
    Lanes im[kRegs];
    for (std::size_t r = 0; r < kRegs; ++r) {
      for (std::size_t l = 0; l < kWidth; ++l) {
        const Rotation v = u * lanes[r * kWidth + l];
        re[r][l] = static_cast<float>(v.re);
        im[r][l] = static_cast<float>(v.im);
      }
    }
    const std::size_t run_end = std::min((run / kPhasorRun + 1) * kPhasorRun, to);
    for (std::size_t k = run; k < run_end; k += kPhasorLanes) {
      add_registers(m, origin, k, from, run_end, im);
      for (std::size_t r = 0; r < kRegs; ++r) {
        const Lanes next_re = re[r] * step_re - im[r] * step_im;
        im[r] = re[r] * step_im + im[r] * step_re;
        re[r] = next_re;
      }
    }
  }
}

// The other waves cannot be folded (shifted copies of a square are no square), so each note runs
// on its own, from a phase held as a 32-bit fraction of a turn: it wraps by itself, and its top
// bits give the wave in a few integer steps. It starts afresh from the double-precision phase like
// the phasors, so its error stays under 10⁻⁸ of a turn. Four notes are added up in registers
// before their sum goes to memory.
struct WaveNote {
  float weight = 0.0f;  // 0 for a place left free
  double cycles = 0.0;  // per frame
  std::size_t first = 0;
};
constexpr std::size_t kWaveBatch = 4;
constexpr std::size_t kWaveLanes = 16;  // frames per step: two 8-wide registers a note

// m[k − origin] += Σ weight × wave(cycles × (k − first)) over the four notes, for k in [from, to),
// restarting like add_rotating.
template <Wave W>
[[gnu::always_inline]] inline void add_wave_frames(float* m, std::size_t origin, std::size_t start, std::size_t from,
                                                   std::size_t to, const WaveNote* notes) noexcept {
  constexpr std::size_t kWidth = 8;
  constexpr std::size_t kRegs = kWaveLanes / kWidth;
  typedef float Lanes __attribute__((vector_size(kWidth * sizeof(float))));
  typedef std::uint32_t Phase __attribute__((vector_size(kWidth * sizeof(std::uint32_t))));
  typedef std::int32_t Signed __attribute__((vector_size(kWidth * sizeof(std::int32_t))));
  constexpr double kTurn = 4294967296.0;  // 2^32
  const auto fraction = [](double turns) {
    const double f = (turns - std::floor(turns)) * kTurn;
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(f) & 0xFFFFFFFFu);
  };
  std::uint32_t step[kWaveBatch];
  std::uint32_t weight_bits[kWaveBatch];
  float weight[kWaveBatch];
  float saw_scale[kWaveBatch];
  float triangle_scale[kWaveBatch];
  for (std::size_t n = 0; n < kWaveBatch; ++n) {
    step[n] = fraction(notes[n].cycles * static_cast<double>(kWaveLanes));
    weight[n] = notes[n].weight;
    std::memcpy(&weight_bits[n], &weight[n], sizeof weight[n]);
    // s = (phase − ½ turn) as a signed fraction: the saw is s ÷ 2^31, the triangle 1 − |s| ÷ 2^30.
    saw_scale[n] = weight[n] * 0x1p-31f;
    triangle_scale[n] = weight[n] * 0x1p-30f;
  }
  // One register of eight frames of note n as the wave's values times the weight (written out:
  // no vector crosses a call).
  const auto add_values = [&](const Phase& phase, std::size_t n, Lanes& sum) {
    if constexpr (W == Wave::Square) {
      // Below half a turn +weight, else −weight: the phase's top bit is the sign.
      const Phase bits = (phase & 0x80000000u) ^ weight_bits[n];
      Lanes v;
      std::memcpy(&v, &bits, sizeof v);
      sum += v;
    } else {
      const Signed s = reinterpret_cast<Signed>(phase ^ 0x80000000u);
      if constexpr (W == Wave::Saw) {
        sum += __builtin_convertvector(s, Lanes) * saw_scale[n];
      } else {
        const Signed magnitude = s ^ (s >> 31);  // |s|, one less for negative s: no overflow
        sum += weight[n] - __builtin_convertvector(magnitude, Lanes) * triangle_scale[n];
      }
    }
  };
  for (std::size_t run = start; run < to; run = (run / kPhasorRun + 1) * kPhasorRun) {
    Phase phase[kWaveBatch][kRegs];
    for (std::size_t n = 0; n < kWaveBatch; ++n) {
      for (std::size_t r = 0; r < kRegs; ++r) {
        for (std::size_t l = 0; l < kWidth; ++l)
          phase[n][r][l] = fraction(notes[n].cycles * static_cast<double>(run - notes[n].first + r * kWidth + l));
      }
    }
    const std::size_t run_end = std::min((run / kPhasorRun + 1) * kPhasorRun, to);
    for (std::size_t k = run; k < run_end; k += kWaveLanes) {
      Lanes sum[kRegs] = {};
      for (std::size_t n = 0; n < kWaveBatch; ++n) {
        for (std::size_t r = 0; r < kRegs; ++r) {
          add_values(phase[n][r], n, sum[r]);
          phase[n][r] += step[n];
        }
      }
      add_registers(m, origin, k, from, run_end, sum);
    }
  }
}

RENDERER_VECTOR_CLONES
void add_squares(float* m, std::size_t origin, std::size_t start, std::size_t from, std::size_t to,
                 const WaveNote* notes) noexcept {
  add_wave_frames<Wave::Square>(m, origin, start, from, to, notes);
}
RENDERER_VECTOR_CLONES
void add_saws(float* m, std::size_t origin, std::size_t start, std::size_t from, std::size_t to,
              const WaveNote* notes) noexcept {
  add_wave_frames<Wave::Saw>(m, origin, start, from, to, notes);
}
RENDERER_VECTOR_CLONES
void add_triangles(float* m, std::size_t origin, std::size_t start, std::size_t from, std::size_t to,
                   const WaveNote* notes) noexcept {
  add_wave_frames<Wave::Triangle>(m, origin, start, from, to, notes);
}

// A note's sustain as a held bank takes it: a wave of `cycles` per frame whose frame 0 is `first`,
// sounding at `weight` over frames [from, to).
struct HeldVoice {
  double cycles = 0.0;
  std::size_t first = 0;
  std::size_t from = 0;
  std::size_t to = 0;
  double weight = 0.0;
};

// The held sustains of one track, or of the plain tracks of one pair of pan gains, planned once for
// a render: their phasors and phases, when each enters and leaves, and where everything stands
// every kSnapshotFrames of the song, so that a piece of the render starting anywhere takes up the
// state it starts in at once instead of playing every event before it again.
class HeldPlan {
 public:
  // `voices` in the order the notes are handed over.
  HeldPlan(Wave wave, const std::vector<HeldVoice>& voices) : wave_(wave) {
    const bool sine = wave_ == Wave::Sine;
    std::map<std::pair<double, std::size_t>, std::size_t> group_of;  // (cycles, first) → group
    for (const HeldVoice& h : voices) {
      if (h.from >= h.to) continue;
      // Sines of one frequency fold into one phasor; other waves only when they are in phase too.
      const auto [at, fresh_group] = group_of.try_emplace({h.cycles, sine ? 0 : h.first}, groups_.size());
      if (fresh_group) {
        Group fresh;
        fresh.cycles = h.cycles;
        fresh.first = h.first;
        if (sine) {
          for (std::size_t l = 0; l <= kPhasorLanes; ++l) fresh.lanes.push_back(turn(h.cycles * static_cast<double>(l)));
        }
        groups_.push_back(std::move(fresh));
      }
      const Rotation back = sine ? turn(-h.cycles * static_cast<double>(h.first)) : Rotation{};
      const std::size_t v = voices_.size();
      voices_.push_back({at->second, {h.weight * back.re, h.weight * back.im}});
      events_.push_back({h.from, v, true});
      events_.push_back({h.to, v, false});
    }
    std::stable_sort(events_.begin(), events_.end(), [](const Event& a, const Event& b) { return a.frame < b.frame; });
    take_snapshots();
  }

  bool empty() const noexcept { return events_.empty(); }

 private:
  friend class HeldBank;

  static constexpr std::size_t kSnapshotFrames = OscRenderer::kPlayPieceFrames;

  struct Voice {
    std::size_t group;
    Rotation weight;  // c · e^{−iω·first}
  };
  struct Event {
    std::size_t frame;
    std::size_t voice;
    bool enters;
  };
  struct Group {
    double cycles = 0.0;    // per frame
    std::size_t first = 0;  // the notes' frame 0, for the waves other than the sine
    std::vector<Rotation> lanes;  // z^l for l up to kPhasorLanes, for the sine
  };
  // The state after every event up to a frame: the next event, the frame of the last one, and the
  // sounding groups in the order they began with their notes in the order they entered, from
  // `at` in `sounding_` as (group, count, notes…).
  struct Snapshot {
    std::size_t next = 0;
    std::size_t last_event = 0;
    std::size_t sounding = 0;
    std::size_t at = 0;
    std::size_t groups = 0;
  };

  // One pass over the events, as a bank playing them from the start goes, keeping its state at
  // every multiple of kSnapshotFrames up to the last event.
  void take_snapshots() {
    if (events_.empty()) return;
    std::vector<std::vector<std::size_t>> members(groups_.size());
    std::vector<std::size_t> sounding_groups;
    Snapshot s;
    for (std::size_t frame = 0;; frame += kSnapshotFrames) {
      for (; s.next < events_.size() && events_[s.next].frame <= frame; ++s.next) {
        const Event& e = events_[s.next];
        s.last_event = e.frame;
        const std::size_t g = voices_[e.voice].group;
        if (e.enters) {
          if (members[g].empty()) sounding_groups.push_back(g);
          members[g].push_back(e.voice);
          ++s.sounding;
        } else {
          std::erase(members[g], e.voice);
          if (members[g].empty()) std::erase(sounding_groups, g);
          --s.sounding;
        }
      }
      s.at = sounding_.size();
      s.groups = sounding_groups.size();
      for (std::size_t g : sounding_groups) {
        sounding_.push_back(g);
        sounding_.push_back(members[g].size());
        sounding_.insert(sounding_.end(), members[g].begin(), members[g].end());
      }
      snapshots_.push_back(s);
      if (s.next == events_.size()) break;
    }
  }

  Wave wave_;
  std::vector<Group> groups_;
  std::vector<Voice> voices_;
  std::vector<Event> events_;
  std::vector<Snapshot> snapshots_;  // the k-th after the events up to frame k × kSnapshotFrames
  std::vector<std::size_t> sounding_;
};

// The held sustains of a HeldPlan as one render plays them, windows moving forward.
class HeldBank {
 public:
  static constexpr std::size_t kNever = static_cast<std::size_t>(-1);

  // Nothing held without a plan.
  explicit HeldBank(const HeldPlan* plan) : plan_(plan != nullptr && !plan->empty() ? plan : nullptr) {
    if (plan_ != nullptr) groups_.resize(plan_->groups_.size());
  }

  // Takes up the state after every event up to frame `at`, from the plan's snapshot before it; for a
  // bank nothing has been played from yet.
  void seek(std::size_t at) {
    if (plan_ == nullptr) return;
    const auto& snapshots = plan_->snapshots_;
    const HeldPlan::Snapshot& s = snapshots[std::min(at / HeldPlan::kSnapshotFrames, snapshots.size() - 1)];
    next_ = s.next;
    last_event_ = s.last_event;
    sounding_ = s.sounding;
    const std::size_t* p = plan_->sounding_.data() + s.at;
    for (std::size_t k = 0; k < s.groups; ++k) {
      const std::size_t g = *p++;
      const std::size_t count = *p++;
      sounding_groups_.push_back(g);
      groups_[g].members.assign(p, p + count);
      p += count;
      sum_afresh(g);
    }
    catch_up(at);
  }

  // The first frame from `at` on where something may sound (kNever when nothing will). Windows
  // only move forward.
  std::size_t next_sound(std::size_t at) const noexcept {
    if (sounding_ > 0) return at;
    if (plan_ == nullptr || next_ == plan_->events_.size()) return kNever;
    return std::max(at, plan_->events_[next_].frame);
  }

  // The sum of the held notes over frames [from, to), as mono samples m[k − from].
  void render(std::size_t from, std::size_t to, std::vector<float>& m) {
    m.assign(to - from, 0.0f);
    if (plan_ == nullptr) return;
    const auto& events = plan_->events_;
    for (std::size_t pos = from; pos < to;) {
      catch_up(pos);
      const std::size_t end = next_ < events.size() ? std::min(to, events[next_].frame) : to;
      const std::size_t start = std::max(pos / kPhasorRun * kPhasorRun, last_event_);
      if (plan_->wave_ == Wave::Sine) {
        for (std::size_t i : sounding_groups_) {
          const HeldPlan::Group& g = plan_->groups_[i];
          add_rotating(m.data(), from, start, pos, end, groups_[i].sum, g.cycles, g.lanes.data());
        }
      } else {
        WaveNote batch[kWaveBatch];
        std::size_t filled = 0;
        for (std::size_t i = 0; i < sounding_groups_.size(); ++i) {
          const HeldPlan::Group& g = plan_->groups_[sounding_groups_[i]];
          batch[filled++] = WaveNote{static_cast<float>(groups_[sounding_groups_[i]].sum.re), g.cycles, g.first};
          if (filled == kWaveBatch || i + 1 == sounding_groups_.size()) {
            for (std::size_t n = filled; n < kWaveBatch; ++n) batch[n] = WaveNote{};
            add_waves(m.data(), from, start, pos, end, batch);
            filled = 0;
          }
        }
      }
      pos = end;
    }
  }

 private:
  struct GroupState {
    Rotation sum{0.0, 0.0};
    std::vector<std::size_t> members;  // in the order they entered
  };

  void add_waves(float* m, std::size_t origin, std::size_t start, std::size_t from, std::size_t to,
                 const WaveNote* notes) const noexcept {
    switch (plan_->wave_) {
      case Wave::Square: return add_squares(m, origin, start, from, to, notes);
      case Wave::Saw: return add_saws(m, origin, start, from, to, notes);
      case Wave::Triangle: return add_triangles(m, origin, start, from, to, notes);
      case Wave::Sine: return;  // folded into phasors instead
    }
  }

  // Every event up to frame `at`; the sums of the groups they touched are made afresh once all are
  // in, from their notes in order, so a group whose notes all stopped is silent, not left with
  // rounding.
  void catch_up(std::size_t at) {
    const auto& events = plan_->events_;
    if (next_ >= events.size() || events[next_].frame > at) return;
    touched_.clear();
    for (; next_ < events.size() && events[next_].frame <= at; ++next_) {
      const HeldPlan::Event& e = events[next_];
      last_event_ = e.frame;
      const std::size_t gi = plan_->voices_[e.voice].group;
      GroupState& g = groups_[gi];
      if (e.enters) {
        if (g.members.empty()) sounding_groups_.push_back(gi);
        g.members.push_back(e.voice);
        ++sounding_;
      } else {
        std::erase(g.members, e.voice);
        if (g.members.empty()) std::erase(sounding_groups_, gi);
        --sounding_;
      }
      touched_.push_back(gi);
    }
    for (std::size_t gi : touched_) sum_afresh(gi);
  }

  void sum_afresh(std::size_t gi) {
    GroupState& g = groups_[gi];
    g.sum = Rotation{0.0, 0.0};
    for (std::size_t v : g.members) {
      g.sum.re += plan_->voices_[v].weight.re;
      g.sum.im += plan_->voices_[v].weight.im;
    }
  }

  const HeldPlan* plan_;
  std::vector<GroupState> groups_;
  std::vector<std::size_t> sounding_groups_;  // in the order they began
  std::vector<std::size_t> touched_;
  std::size_t next_ = 0;
  std::size_t last_event_ = 0;  // the frame of the latest event applied
  std::size_t sounding_ = 0;
};

// Hands the sustain of every note still held at the output's last frame (frames − 1) over to the
// held voices: the note keeps its attack and decay and ends where its sustain begins. `amp_scale`
// is the track's static volume, or 1 where a lane sets it per frame.
void hand_over_held(std::vector<NotePlan>& notes, const Envelope& env, std::size_t frames, float amp_scale,
                    std::vector<HeldVoice>& held) {
  if (frames == 0) return;
  const auto add = [&](float freq, const NotePlan& p, std::size_t from, float weight) {
    held.push_back({static_cast<double>(freq) * static_cast<double>(p.inv_rate), p.first, from, p.end,
                    static_cast<double>(weight)});
  };
  for (NotePlan& p : notes) {
    if (p.end <= p.first || frames - 1 < p.first) continue;
    auto time = [&](std::size_t k) { return static_cast<float>(k - p.first) * p.inv_rate; };
    if (!(time(frames - 1) < p.gate)) continue;
    auto not_before = [&](float threshold) {
      return first_frame(p.first, p.end, [&](std::size_t k) { return !(time(k) < threshold); });
    };
    const std::size_t from = std::max(not_before(env.attack + env.decay), not_before(env.attack));
    if (from >= p.end) continue;
    const float weight = env.sustain * (amp_scale * p.velocity / 127.0f);
    if (p.two) {
      add(p.freq, p, from, 0.5f * weight);
      add(p.freq2, p, from, 0.5f * weight);
    } else {
      add(p.freq, p, from, weight);
    }
    p.end = from;
  }
}

// The held sustains of the plain tracks without lanes of a render, in one bank per pair of pan
// gains: the sines of all such tracks on one frequency fold into one phasor, where thousands of
// tracks each added their own over the whole render. A bank's sum is spread to stereo as a track
// spreads its own, and added after every track's other notes of a window. Only notes held past
// the render's end go here, which no ordinary score has; a track alone in its bank adds exactly
// what it added on its own.
struct SharedHeldPlan {
  float left = 0.0f;
  float right = 0.0f;
  HeldPlan held;
};

class SharedHeld {
 public:
  // The banks of `plans`, taken up at frame `at`.
  SharedHeld(const std::vector<SharedHeldPlan>& plans, std::size_t at) {
    banks_.reserve(plans.size());
    for (const SharedHeldPlan& p : plans) {
      banks_.push_back(Bank{HeldBank(&p.held), p.left, p.right});
      if (at > 0) banks_.back().held.seek(at);
    }
  }
  // `out` holds the render's frames from `origin` on.
  void add(float* out, std::size_t origin, std::size_t from, std::size_t to) {
    for (Bank& b : banks_) {
      if (b.held.next_sound(from) >= to) continue;
      b.held.render(from, to, mono_);
      float* o = out + 2 * (from - origin);
      for (std::size_t i = 0; i < to - from; ++i) {
        o[2 * i] += b.left * mono_[i];
        o[2 * i + 1] += b.right * mono_[i];
      }
    }
  }

 private:
  struct Bank {
    HeldBank held;
    float left;
    float right;
  };
  std::vector<Bank> banks_;
  std::vector<float> mono_;
};

// The one-pole low-pass with its two states carried from one window to the next.
struct LowPass {
  bool active = false;
  float alpha = 0.0f;
  float left = 0.0f;
  float right = 0.0f;

  LowPass(float cutoff_hz, std::uint32_t sample_rate) {
    active = cutoff_hz > 0.0f && cutoff_hz < 0.45f * static_cast<float>(sample_rate);
    if (!active) return;
    const float dt = 1.0f / static_cast<float>(sample_rate);
    alpha = dt / (1.0f / (cutoff_hz * kTwoPi) + dt);
  }

  // The left and right states never meet, so running them side by side gives the same samples
  // as the left channel first and then the right.
  void run(float* s, std::size_t frames) noexcept {
    if (!active) return;
    float yl = left;
    float yr = right;
    for (std::size_t k = 0; k < frames; ++k) {
      yl = yl + alpha * (s[2 * k] - yl);
      yr = yr + alpha * (s[2 * k + 1] - yr);
      s[2 * k] = yl;
      s[2 * k + 1] = yr;
    }
    left = yl;
    right = yr;
  }
};

constexpr std::size_t kBlockFrames = 2048;  // a patch track's scratch, small enough to stay in cache

const mc::score::AutomationLane* usable_lane(const std::optional<mc::score::AutomationLane>& lane) {
  return lane && !lane->points.empty() ? &*lane : nullptr;
}

// The latest note or clip end of one track in beats (the clip converted at `spb`), at least 0.
float track_beats(const mc::score::Track& t, float spb) noexcept {
  float note_end = 0.0f;
  for (const mc::score::ScoreNote& n : t.notes) note_end = base::fmax(note_end, n.start + n.duration);
  float clip_end = 0.0f;
  if (t.audio && !t.audio->samples.empty()) {
    const auto& clip = *t.audio;
    const float seconds =
        clip.sample_rate == 0 ? 0.0f : static_cast<float>(clip.samples.size()) / static_cast<float>(clip.sample_rate);
    clip_end = spb > 0.0f ? clip.start_beat + seconds / spb : clip.start_beat;
  }
  return base::fmax(note_end, clip_end);
}

// Score::track_is_audible for every track, with the solo asked once: asking per track walks every
// track each time, which for tens of thousands of tracks is most of a render.
std::vector<bool> audible_tracks(const mc::score::Score& score) {
  const bool solo = score.has_solo();
  std::vector<bool> out(score.tracks.size());
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = !score.tracks[i].mute && (!solo || score.tracks[i].solo);
  return out;
}

std::size_t saturating_add(std::size_t a, std::size_t b) noexcept {
  return b > std::numeric_limits<std::size_t>::max() - a ? std::numeric_limits<std::size_t>::max() : a + b;
}

// How one track sounds: its envelope, wave and detune, and its notes planned against an output
// of `frames` frames, cut where the voice limit asks.
struct TrackPlan {
  const mc::instrument::Patch* patch = nullptr;
  Envelope envelope;
  Wave wave = Wave::Sine;
  float detune = 0.0f;
  float gain = 0.0f;  // a patch's
  std::vector<NotePlan> notes;  // in stored order
};

// The frames [first, second) the plan's sounding notes cover; first >= second when none sound.
std::pair<std::size_t, std::size_t> sounding_span(const TrackPlan& plan, std::size_t frames) {
  std::size_t lo = frames;
  std::size_t hi = 0;
  for (const NotePlan& p : plan.notes) {
    if (p.end <= p.first) continue;
    lo = std::min(lo, p.first);
    hi = std::max(hi, p.end);
  }
  return {lo, hi};
}

// Whether a note of the plan is still held at the last frame of an output `frames` long (the test
// hand_over_held makes).
bool holds_at_end(const TrackPlan& plan, std::size_t frames) {
  if (frames == 0) return false;
  for (const NotePlan& p : plan.notes) {
    if (p.end <= p.first || frames - 1 < p.first) continue;
    if (static_cast<float>(frames - 1 - p.first) * p.inv_rate < p.gate) return true;
  }
  return false;
}

TrackPlan plan_track(const mc::score::Track& track, const std::vector<std::size_t>& cuts, std::uint32_t sample_rate,
                     float spb, std::size_t frames, const Envelope& envelope, Wave wave) {
  const std::vector<mc::score::ScoreNote>& notes = track.notes;
  TrackPlan plan;
  if (track.instrument) {
    plan.patch = &*track.instrument;
    // Clamped as a patch is meant to be (a file may hold any finite number): the cut-off alone is
    // taken as it stands, through the low-pass's own window.
    const mc::instrument::Patch patch = track.instrument->as_played();
    plan.envelope = Envelope{patch.attack, patch.decay, patch.sustain, patch.release};
    plan.wave = patch.wave;
    plan.detune = patch.detune_cents;
    plan.gain = patch.gain;
  } else {
    plan.envelope = envelope;
    plan.wave = wave;
  }
  plan.notes.reserve(notes.size());
  for (std::size_t n = 0; n < notes.size(); ++n) {
    NotePlan p = plan_note(sample_rate, notes[n], spb, plan.envelope, plan.detune, frames);
    if (!cuts.empty()) p.end = std::max(std::min(p.end, cuts[n]), p.first);
    plan.notes.push_back(p);
  }
  return plan;
}

// The positions of a track's notes in order of their first frame, notes starting together in
// stored order.
std::vector<std::size_t> notes_by_start(const std::vector<NotePlan>& plans) {
  std::vector<std::size_t> order(plans.size());
  for (std::size_t i = 0; i < plans.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t x, std::size_t y) { return plans[x].first < plans[y].first; });
  return order;
}

// A track made ready for any number of mixers over any windows of one render: its plan with the
// sustains of notes held past the output's end handed over, its notes in order of start, and the
// held bank of its own (a patch track's, one with lanes, or any track not sharing the render's
// banks), planned once however many pieces the render is made in.
struct PreparedTrack {
  TrackPlan plan;
  std::vector<std::size_t> by_start;  // notes_by_start(plan.notes)
  std::unique_ptr<const HeldPlan> own;
};

// `shared`, when given, takes the held sustains of a plain track without lanes (see SharedHeld);
// `by_start`: notes_by_start of the plan's notes, when the caller has it already.
PreparedTrack prepare_track(const mc::score::Track& track, TrackPlan plan, std::size_t frames,
                            std::vector<HeldVoice>* shared, const std::vector<std::size_t>* by_start = nullptr) {
  PreparedTrack t;
  t.plan = std::move(plan);
  // Handing over held sustains moves notes' ends, never their first frames.
  t.by_start = by_start != nullptr ? *by_start : notes_by_start(t.plan.notes);
  const bool lanes = usable_lane(track.volume_automation) != nullptr || usable_lane(track.pan_automation) != nullptr;
  const float volume = base::fmax(track.volume, 0.0f);
  if (shared != nullptr && t.plan.patch == nullptr && !lanes) {
    hand_over_held(t.plan.notes, t.plan.envelope, frames, volume, *shared);
    return t;
  }
  std::vector<HeldVoice> own;
  hand_over_held(t.plan.notes, t.plan.envelope, frames, lanes ? 1.0f : volume, own);
  if (!own.empty()) t.own = std::make_unique<const HeldPlan>(t.plan.wave, own);
  return t;
}

// Adds one planned track into an output, a window of frames at a time, windows moving forward.
// Notes enter in order of their first frame and leave after their last one; the sounding ones are
// mixed in stored order, so every sample sums its notes in the same order as one pass over the
// whole track would, and one window of all tracks after another sums them in track order. A patch
// track goes through its own scratch, filter and gain in blocks aligned on kBlockFrames from
// frame 0, so its windows start on such boundaries. The sustains of notes held past the output's
// `frames` are added after the other notes.
class TrackMixer {
 public:
  // `raw`: a patch track's notes are added straight into the output like any other track's, and
  // its low-pass and gain are left to the caller (run_patch_filter). `prepared` outlives the mixer.
  TrackMixer(const mc::score::Track& track, const PreparedTrack& prepared, std::uint32_t sample_rate, float spb,
             bool raw = false)
      : plan_(&prepared.plan),
        by_start_(&prepared.by_start),
        raw_(raw),
        filter_(plan_->patch ? plan_->patch->cutoff_hz : 0.0f, sample_rate),
        gain_(plan_->gain),
        held_(prepared.own.get()) {
    const auto [left, right] = track.pan_gains();
    mix_ = Mix{base::fmax(track.volume, 0.0f), left, right, usable_lane(track.volume_automation),
               usable_lane(track.pan_automation), spb};
    inv_rate_ = 1.0f / static_cast<float>(sample_rate);
    volume_ascending_ = mix_.volume_lane != nullptr && mix_.volume_lane->ascending();
    pan_ascending_ = mix_.pan_lane != nullptr && mix_.pan_lane->ascending();
  }

  // `out` holds the render's frames from `origin` on; frames [from, to) are added to.
  // Notes that started and ended before `from` are passed over at once; mixing then starts there.
  void seek(std::size_t from) {
    for (; next_ < by_start_->size() && note(next_).first < from; ++next_)
      if (note(next_).end > from) sounding_.push_back((*by_start_)[next_]);
    std::sort(sounding_.begin(), sounding_.end());
    held_.seek(from);
  }

  void mix(float* out, std::size_t origin, std::size_t from, std::size_t to) {
    if (mix_.vector_sine && lanes()) read_lanes(from, to);
    if (plan_->patch == nullptr || raw_) {
      enter(to);
      for (std::size_t i : sounding_)
        mix_planned(plan_->notes[i], plan_->wave, plan_->envelope, Window{out, origin, from, to}, mix_);
      leave(to);
      add_held(out, origin, from, to);
      return;
    }
    scratch_.resize(2 * kBlockFrames);
    for (std::size_t block = from; block < to;) {
      // Nothing sounding and the filter at rest: the block would add +0.0 everywhere, so the
      // silent stretch up to the next note is skipped.
      if (sounding_.empty() && filter_.left == 0.0f && filter_.right == 0.0f) {
        std::size_t first = held_.next_sound(block);
        if (next_ < by_start_->size()) first = std::min(first, note(next_).first);
        if (first >= to) return;
        block = std::max(block, first / kBlockFrames * kBlockFrames);
      }
      const std::size_t end = std::min(to, block + kBlockFrames);
      std::fill(scratch_.begin(), scratch_.end(), 0.0f);
      enter(end);
      const Window window{scratch_.data(), block, block, end};
      for (std::size_t i : sounding_) mix_planned(plan_->notes[i], plan_->wave, plan_->envelope, window, mix_);
      leave(end);
      add_held(scratch_.data(), block, block, end);
      filter_.run(scratch_.data(), end - block);
      float* o = out + 2 * (block - origin);
      for (std::size_t i = 0; i < 2 * (end - block); ++i) o[i] += scratch_[i] * gain_;
      block = end;
    }
  }

  bool is_patch() const noexcept { return plan_->patch != nullptr; }

  void use_vector_sine() noexcept { mix_.vector_sine = true; }

  // The frames a piece of the mix that starts past the song's start runs this track ahead of its
  // first frame, so that its low-pass reaches the state it has there to within 2^-40 of the
  // state's size ((1 − α)^frames, in whole blocks); 0 without a running filter.
  std::size_t warm_frames() const noexcept {
    if (plan_->patch == nullptr || raw_ || !filter_.active) return 0;
    const double decay = -std::log1p(-static_cast<double>(filter_.alpha));
    if (!(decay > 0.0)) return kAsleep;
    const double frames = 40.0 * 0.6931471805599453 / decay;
    if (!(frames < 1e15)) return kAsleep;
    return (static_cast<std::size_t>(frames) / kBlockFrames + 1) * kBlockFrames;
  }

  static constexpr std::size_t kAsleep = static_cast<std::size_t>(-1);
  // The first frame from which a later mix may add anything (0 while something sounds or the
  // filter rings, kAsleep when nothing ever will): mixing windows that end before it adds nothing,
  // so they may be passed over.
  std::size_t wake() const noexcept {
    if (!sounding_.empty()) return 0;
    if (plan_->patch != nullptr && !raw_ && (filter_.left != 0.0f || filter_.right != 0.0f)) return 0;
    std::size_t w = held_.next_sound(0);
    if (next_ < by_start_->size()) w = std::min(w, note(next_).first);
    return w;
  }

 private:
  bool lanes() const noexcept { return mix_.volume_lane != nullptr || mix_.pan_lane != nullptr; }

  // The held sustains over frames [from, to), spread to stereo with the track's gains, or with the
  // lanes' gains at each frame's song position as for any other note.
  void add_held(float* out, std::size_t origin, std::size_t from, std::size_t to) {
    if (held_.next_sound(from) >= to) return;
    held_.render(from, to, held_mono_);
    float* o = out + 2 * (from - origin);
    const float* m = held_mono_.data();
    const std::size_t n = to - from;
    if (!lanes()) {
      const float left = mix_.left;
      const float right = mix_.right;
      for (std::size_t i = 0; i < n; ++i) {
        o[2 * i] += left * m[i];
        o[2 * i + 1] += right * m[i];
      }
      return;
    }
    const float inv_spb = 1.0f / mix_.spb;
    for (std::size_t i = 0; i < n; ++i) {
      const Mix::Gains g = mix_.at_frame(from + i, inv_rate_, inv_spb);
      o[2 * i] += g.left * (g.volume * m[i]);
      o[2 * i + 1] += g.right * (g.volume * m[i]);
    }
  }

  // The lanes' gains of frames [from, to) into lanes_, the values Mix::at gives frame by frame, for
  // every note of the window: each lane is walked forward from where the last window left it, and
  // the pan law is worked out again only where the pan moves.
  void read_lanes(std::size_t from, std::size_t to) {
    const std::size_t n = to - from;
    lanes_.resize(4 * n);
    float* volume = lanes_.data();
    float* left = volume + n;
    float* right = left + n;
    float* position = right + n;
    const float inv_spb = 1.0f / mix_.spb;
    for (std::size_t i = 0; i < n; ++i) position[i] = (static_cast<float>(from + i) * inv_rate_) * inv_spb;
    const std::span<const float> positions(position, n);
    const auto read = [&](const mc::score::AutomationLane& lane, bool ascending, float fallback, float* into,
                          std::size_t& segment) {
      if (ascending) return lane.values_walking(positions, fallback, std::span(into, n), segment);
      for (std::size_t i = 0; i < n; ++i) into[i] = lane.value_at(positions[i], fallback);
    };
    if (mix_.pan_lane) {
      read(*mix_.pan_lane, pan_ascending_, 0.0f, left, pan_segment_);
      for (std::size_t i = 0; i < n; ++i) {
        const float pan = left[i];
        if (!pan_known_ || !(pan == pan_)) {
          pan_gains_ = mc::score::pan_law(pan);
          pan_ = pan;
          pan_known_ = true;
        }
        left[i] = pan_gains_.first;
        right[i] = pan_gains_.second;
      }
    } else {
      std::fill(left, left + n, mix_.left);
      std::fill(right, right + n, mix_.right);
    }
    if (mix_.volume_lane) {
      read(*mix_.volume_lane, volume_ascending_, mix_.volume, volume, volume_segment_);
      // fmax(0, v) without the library call where the sign of a zero cannot matter.
      for (std::size_t i = 0; i < n; ++i) {
        const float v = volume[i];
        volume[i] = v > 0.0f ? v : v == 0.0f ? base::fmax(0.0f, v) : 0.0f;
      }
    } else {
      std::fill(volume, volume + n, mix_.volume);
    }
    mix_.lane_volume = volume;
    mix_.lane_left = left;
    mix_.lane_right = right;
    mix_.lane_from = from;
  }

  void enter(std::size_t to) {
    bool entered = false;
    for (; next_ < by_start_->size() && note(next_).first < to; ++next_) {
      sounding_.push_back((*by_start_)[next_]);
      entered = true;
    }
    if (entered) std::sort(sounding_.begin(), sounding_.end());
  }
  void leave(std::size_t to) {
    std::erase_if(sounding_, [&](std::size_t i) { return plan_->notes[i].end <= to; });
  }

  // The next note in order of start, by its place in that order.
  const NotePlan& note(std::size_t k) const noexcept { return plan_->notes[(*by_start_)[k]]; }

  const TrackPlan* plan_;
  const std::vector<std::size_t>* by_start_;
  bool raw_ = false;
  Mix mix_{};
  LowPass filter_;
  float gain_;
  std::size_t next_ = 0;
  std::vector<std::size_t> sounding_;
  std::vector<float> scratch_;
  HeldBank held_;
  std::vector<float> held_mono_;
  float inv_rate_ = 0.0f;
  // read_lanes' window of gains and its places in the lanes.
  std::vector<float> lanes_;
  bool volume_ascending_ = false;
  bool pan_ascending_ = false;
  std::size_t volume_segment_ = 0;
  std::size_t pan_segment_ = 0;
  bool pan_known_ = false;
  float pan_ = 0.0f;
  std::pair<float, float> pan_gains_{};
};

// Output windows of all tracks together: a window of every track stays in cache while its notes
// are added, instead of each note streaming over the whole song.
constexpr std::size_t kWindowFrames = 4 * kBlockFrames;
static_assert(kWindowFrames == OscRenderer::kPlayWindowFrames);

}  // namespace

float seconds_per_beat(float tempo_bpm) noexcept { return 60.0f / base::fmax(tempo_bpm, kMinTempoBpm); }

std::size_t max_render_frames(std::uint32_t sample_rate) noexcept {
  const std::uint64_t frames = static_cast<std::uint64_t>(sample_rate) * kMaxRenderSeconds;
  return static_cast<std::size_t>(std::min<std::uint64_t>(frames, std::numeric_limits<std::size_t>::max()));
}

float duration_beats(const mc::score::Score& score, float spb) noexcept {
  float length = 0.0f;
  for (const mc::score::Track& t : score.tracks) length = base::fmax(length, track_beats(t, spb));
  return length;
}

float wave_value(Wave wave, float phase) noexcept {
  switch (wave) {
    case Wave::Sine: return wave_at<Wave::Sine>(phase);
    case Wave::Square: return wave_at<Wave::Square>(phase);
    case Wave::Saw: return wave_at<Wave::Saw>(phase);
    case Wave::Triangle: return wave_at<Wave::Triangle>(phase);
  }
  return 0.0f;
}

void low_pass_stereo(std::span<float> samples, float cutoff_hz, std::uint32_t sample_rate) noexcept {
  LowPass lp(cutoff_hz, sample_rate);
  lp.run(samples.data(), samples.size() / 2);
  // A trailing odd sample is a left sample of its own.
  if (lp.active && samples.size() % 2 == 1) {
    float& x = samples.back();
    x = lp.left + lp.alpha * (x - lp.left);
  }
}

void OscRenderer::mix_note_stereo(std::uint32_t sample_rate, const mc::score::ScoreNote& note, float spb,
                                  std::span<float> out, float volume, float left_gain, float right_gain,
                                  const mc::score::AutomationLane* volume_lane,
                                  const mc::score::AutomationLane* pan_lane, Wave wave, const Envelope& envelope,
                                  float detune_cents) {
  const std::size_t frames = out.size() / 2;
  const NotePlan p = plan_note(sample_rate, note, spb, envelope, detune_cents, frames);
  mix_planned(p, wave, envelope, Window{out.data(), 0, 0, frames},
              Mix{volume, left_gain, right_gain, volume_lane, pan_lane, spb});
}

// Every audible track of the score mixed window by window, in order: `begin(from, to)` gives the
// buffer frames [from, to) are added to and the frame it starts at, `end(from, to)` is called once
// they are in.
namespace {

// Which frames osc_mix_windows mixes: [from, to) of an output `frames` long (from on a window's
// edge), and how its sines are worked out.
struct MixSpan {
  std::size_t from = 0;
  std::size_t to = 0;
  bool vector_sine = false;
  // The planned tracks that may reach into the span, in order, when the caller knows them; else
  // every track is asked.
  const std::vector<std::uint32_t>* tracks = nullptr;
};

// Every audible track planned once for a render: a render made in pieces of time plans each track
// once, not once per piece, and gives each piece only the tracks that may add to it.
struct RenderPlan {
  struct Planned {
    std::size_t track = 0;
    PreparedTrack prepared;
    // The frames [first, end) the track may add to: its notes' (held sustains included), and for
    // a running low-pass, which rings on after them, up to the render's end.
    std::size_t first = 0;
    std::size_t end = 0;
  };
  std::vector<Planned> tracks;  // in track order
  // The tracks' [first, end), side by side: a piece of the render asks every track whether it
  // reaches into it, and tens of thousands of plans are far apart in memory.
  std::vector<std::pair<std::size_t, std::size_t>> reach;
  // The held sustains of the plain tracks without lanes, a bank per pair of pan gains in the order
  // the tracks make them (see SharedHeld).
  std::vector<SharedHeldPlan> shared;
};

RenderPlan plan_render(const OscRenderer& r, const mc::score::Score& score, float spb, std::size_t frames,
                       const OscRenderer::VoiceCuts& cuts) {
  const std::vector<std::size_t> none;
  const std::vector<bool> audible = audible_tracks(score);
  RenderPlan out;
  const std::size_t heard = static_cast<std::size_t>(std::count(audible.begin(), audible.end(), true));
  out.tracks.reserve(heard);
  out.reach.reserve(heard);
  std::map<std::pair<std::uint32_t, std::uint32_t>, std::size_t> pans;  // → place in `voices`
  std::vector<std::pair<std::pair<float, float>, std::vector<HeldVoice>>> voices;
  for (std::size_t ti = 0; ti < score.tracks.size(); ++ti) {
    if (!audible[ti]) continue;
    const mc::score::Track& track = score.tracks[ti];
    RenderPlan::Planned p;
    p.track = ti;
    TrackPlan plan =
        plan_track(track, ti < cuts.size() ? cuts[ti] : none, r.sample_rate, spb, frames, r.envelope, r.wave);
    std::tie(p.first, p.end) = sounding_span(plan, frames);
    if (plan.patch != nullptr && LowPass(plan.patch->cutoff_hz, r.sample_rate).active && p.first < p.end)
      p.end = frames;
    std::vector<HeldVoice>* shared = nullptr;
    if (plan.patch == nullptr && !usable_lane(track.volume_automation) && !usable_lane(track.pan_automation)) {
      const auto [left, right] = track.pan_gains();
      auto [at, fresh] =
          pans.try_emplace({std::bit_cast<std::uint32_t>(left), std::bit_cast<std::uint32_t>(right)}, voices.size());
      if (fresh) voices.push_back({{left, right}, {}});
      shared = &voices[at->second].second;
    }
    // A track none of whose notes sounds in the render (every one starting past its end) adds
    // nothing and hands over no sustain: it is not planned, where tens of thousands of such tracks
    // each held a plan through the render. Its pan gains still take their place among the banks.
    if (p.first >= p.end) continue;
    p.prepared = prepare_track(track, std::move(plan), frames, shared);
    out.reach.emplace_back(p.first, p.end);
    out.tracks.push_back(std::move(p));
  }
  for (auto& [gains, held] : voices) {
    if (held.empty()) continue;
    out.shared.push_back(SharedHeldPlan{gains.first, gains.second, HeldPlan(r.wave, held)});
  }
  return out;
}

// For each piece of kPlayPieceFrames, the planned tracks that reach into it, in order: a piece then
// asks only those, where tens of thousands of tracks spread over half an hour would each be asked
// by every piece. None when the lists would hold more than a few entries per track and piece (a
// song of many tracks each as long as the song): every piece asks every track then.
std::vector<std::vector<std::uint32_t>> tracks_by_piece(const RenderPlan& planned, std::size_t pieces) {
  constexpr std::size_t kPiece = OscRenderer::kPlayPieceFrames;
  std::size_t entries = 0;
  for (const auto& [first, end] : planned.reach)
    if (first < end) entries += (end - 1) / kPiece - first / kPiece + 1;
  if (entries > 4 * (planned.reach.size() + pieces)) return {};
  std::vector<std::vector<std::uint32_t>> out(pieces);
  for (std::size_t k = 0; k < planned.reach.size(); ++k) {
    const auto [first, end] = planned.reach[k];
    if (first >= end) continue;
    for (std::size_t c = first / kPiece; c < pieces && c * kPiece < end; ++c) out[c].push_back(static_cast<std::uint32_t>(k));
  }
  return out;
}

template <class Begin, class End>
void osc_mix_windows(const OscRenderer& r, const mc::score::Score& score, float spb, const RenderPlan& planned,
                     const MixSpan& span, Begin&& begin, End&& end) {
  std::vector<TrackMixer> mixers;
  SharedHeld shared(planned.shared, span.from);
  const auto take = [&](std::size_t k) {
    // A track that adds nothing to the piece, and makes no state it needs, is left out.
    const auto [first, end] = planned.reach[k];
    if (!(first < span.to && end > span.from)) return;
    const RenderPlan::Planned& p = planned.tracks[k];
    mixers.emplace_back(score.tracks[p.track], p.prepared, r.sample_rate, spb);
    if (span.vector_sine) mixers.back().use_vector_sine();
  };
  if (span.tracks != nullptr) {
    mixers.reserve(span.tracks->size());
    for (std::uint32_t k : *span.tracks) take(k);
  } else {
    for (std::size_t k = 0; k < planned.tracks.size(); ++k) take(k);
  }
  if (span.from > 0) {
    // A later piece of the song: every track passes over the notes that ended before it, and a
    // patch's low-pass runs over the frames just before it so that it starts where it would be.
    std::vector<float> ahead;
    for (TrackMixer& m : mixers) {
      const std::size_t warm = m.warm_frames();
      if (warm == 0) {
        m.seek(span.from);
        continue;
      }
      const std::size_t start = warm < span.from ? (span.from - warm) / kBlockFrames * kBlockFrames : 0;
      m.seek(start);
      ahead.resize(2 * kWindowFrames);
      for (std::size_t at = start; at < span.from; at += kWindowFrames) {
        const std::size_t stop = std::min(span.from, at + kWindowFrames);
        m.mix(ahead.data(), at, at, stop);
      }
    }
  }
  // Tracks with nothing to add in a window sleep until their next note: tens of thousands of
  // short tracks over half an hour would otherwise be asked about every window. The others are
  // mixed in track order, as always.
  std::vector<std::size_t> awake;
  using Sleeper = std::pair<std::size_t, std::size_t>;  // wake frame, mixer
  std::priority_queue<Sleeper, std::vector<Sleeper>, std::greater<>> asleep;
  for (std::size_t i = 0; i < mixers.size(); ++i)
    if (const std::size_t w = mixers[i].wake(); w != TrackMixer::kAsleep) asleep.emplace(w, i);
  for (std::size_t from = span.from; from < span.to; from += kWindowFrames) {
    const std::size_t to = std::min(span.to, from + kWindowFrames);
    const auto [out, origin] = begin(from, to);
    bool woken = false;
    while (!asleep.empty() && asleep.top().first < to) {
      awake.push_back(asleep.top().second);
      asleep.pop();
      woken = true;
    }
    if (woken) std::sort(awake.begin(), awake.end());
    for (std::size_t i : awake) mixers[i].mix(out, origin, from, to);
    shared.add(out, origin, from, to);
    std::erase_if(awake, [&](std::size_t i) {
      const std::size_t w = mixers[i].wake();
      if (w < to) return false;
      if (w != TrackMixer::kAsleep) asleep.emplace(w, i);
      return true;
    });
    if (!end(from, to)) return;
  }
}

}  // namespace

audio::AudioBuffer OscRenderer::render(const mc::score::Score& score) const { return render_steered(score, {}, {}); }

audio::AudioBuffer OscRenderer::render_steered(const mc::score::Score& score, const std::stop_token& stop,
                                               const Advance& advanced) const {
  const float spb = seconds_per_beat(score.tempo_bpm);
  const std::size_t frames = output_frames(duration_beats(score, spb), spb);
  audio::AudioBuffer out{audio::zeroed_samples(2 * frames), sample_rate, 2};
  osc_mix_windows(
      *this, score, spb, plan_render(*this, score, spb, frames, voice_cuts(score)), MixSpan{0, frames},
      [&](std::size_t, std::size_t) { return std::pair{out.samples.data(), std::size_t{0}}; },
      [&](std::size_t from, std::size_t to) {
        if (advanced) advanced(to - from, frames);
        return !stop.stop_requested();
      });
  if (stop.stop_requested()) return out;
  if (score.master_delay) effects::apply_master_delay(out, spb, *score.master_delay);
  if (score.master_reverb) effects::apply_master_reverb(out, *score.master_reverb);
  out.normalize_if_clipping();
  return out;
}

std::expected<void, IoError> OscRenderer::write_wav(const mc::score::Score& score,
                                                    const std::filesystem::path& path) const {
  const float spb = seconds_per_beat(score.tempo_bpm);
  const std::size_t frames = output_frames(duration_beats(score, spb), spb);
  auto spool = wav::WavSpool::create(path, 2 * static_cast<std::uint64_t>(frames), sample_rate, 2);
  if (!spool) return std::unexpected(spool.error());
  // One window at a time: mixed, through the master effects, its peak taken, spooled.
  effects::MasterStream master(sample_rate, frames, spb, score.master_delay ? &*score.master_delay : nullptr,
                               score.master_reverb ? &*score.master_reverb : nullptr);
  std::vector<float> window(2 * kWindowFrames);
  float peak = 0.0f;
  std::expected<void, IoError> status;
  osc_mix_windows(
      *this, score, spb, plan_render(*this, score, spb, frames, voice_cuts(score)), MixSpan{0, frames},
      [&](std::size_t from, std::size_t to) {
        std::fill(window.begin(), window.begin() + static_cast<std::ptrdiff_t>(2 * (to - from)), 0.0f);
        return std::pair{window.data(), from};
      },
      [&](std::size_t from, std::size_t to) {
        const std::span<float> part(window.data(), 2 * (to - from));
        master.run(part);
        audio::clear_non_finite(part);  // as render() leaves them
        peak = audio::peak_of(part, peak);
        if (status) status = spool->append(part);
        return true;
      });
  if (!status) return status;
  return spool->finish(peak);
}

bool OscRenderer::mix_for_play(const mc::score::Score& score, const VoiceCuts& cuts, std::span<float> out, bool zeroed,
                               const Runner& run,
                               const std::function<bool()>& stopped,
                               const std::function<void(std::size_t, std::size_t)>& done) const {
  static_assert(kPlayPieceFrames % kWindowFrames == 0);
  const float spb = seconds_per_beat(score.tempo_bpm);
  const std::size_t frames = out.size() / 2;
  const RenderPlan planned = plan_render(*this, score, spb, frames, cuts);
  const std::size_t pieces = (frames + kPlayPieceFrames - 1) / kPlayPieceFrames;
  const std::vector<std::vector<std::uint32_t>> reaching = tracks_by_piece(planned, pieces);
  std::atomic<bool> halted{false};
  std::atomic<std::size_t> finished{0};
  run(pieces, [&](std::size_t k) {
    if (halted.load(std::memory_order_relaxed) || stopped()) {
      halted.store(true, std::memory_order_relaxed);
      return;
    }
    const std::size_t from = k * kPlayPieceFrames;
    const std::size_t to = std::min(frames, from + kPlayPieceFrames);
    bool whole = true;
    osc_mix_windows(
        *this, score, spb, planned, MixSpan{from, to, true, reaching.empty() ? nullptr : &reaching[k]},
        [&](std::size_t a, std::size_t b) {
          if (!zeroed) std::fill(out.data() + 2 * a, out.data() + 2 * b, 0.0f);
          return std::pair{out.data(), std::size_t{0}};
        },
        [&](std::size_t, std::size_t) {
          if (!halted.load(std::memory_order_relaxed) && !stopped()) return true;
          halted.store(true, std::memory_order_relaxed);
          whole = false;
          return false;
        });
    if (whole && done) done(finished.fetch_add(1) + 1, pieces);
  });
  return !halted.load();
}

OscRenderer::PlayPieces OscRenderer::play_pieces(const mc::score::Score& score, std::size_t frames) const {
  const float spb = seconds_per_beat(score.tempo_bpm);
  auto planned = std::make_shared<const RenderPlan>(plan_render(*this, score, spb, frames, VoiceCuts{}));
  PlayPieces out;
  std::size_t first = frames;
  std::size_t end = 0;
  for (const RenderPlan::Planned& p : planned->tracks) {
    if (p.first >= p.end) continue;
    first = std::min(first, p.first);
    end = std::max(end, p.end);
  }
  end = std::min(end, frames);
  if (first >= end) return out;
  // Started on a window's edge no later than every track's first note, the mix is the piece's:
  // every track is silent before it and a low-pass at rest.
  out.first = first / kWindowFrames * kWindowFrames;
  out.end = end;
  out.render = [this, &score, frames, spb, planned, first = out.first, end](
                   std::size_t piece, float* window, const std::function<void(std::size_t, std::size_t)>& done) {
    const std::size_t from = piece * kPlayPieceFrames;
    const std::size_t lo = std::max(from, first);
    const std::size_t hi = std::min({frames, from + kPlayPieceFrames, end});
    if (lo >= hi) return;
    // Every window writes its own frames only, so one window's room serves them all.
    osc_mix_windows(
        *this, score, spb, *planned, MixSpan{lo, hi, true},
        [&](std::size_t a, std::size_t b) {
          std::fill(window, window + 2 * (b - a), 0.0f);
          return std::pair{window, a};
        },
        [&](std::size_t a, std::size_t b) {
          done(a, b);
          return true;
        });
  };
  return out;
}

std::size_t OscRenderer::note_extent(const mc::score::Score& score, std::size_t ti) const {
  if (ti >= score.tracks.size()) return 0;
  const float spb = seconds_per_beat(score.tempo_bpm);
  const std::vector<std::size_t> none;
  const TrackPlan plan =
      plan_track(score.tracks[ti], none, sample_rate, spb, max_render_frames(sample_rate), envelope, wave);
  std::size_t end = 0;
  for (const NotePlan& p : plan.notes) end = std::max(end, p.end);
  return end;
}

bool OscRenderer::holds_past_end(const mc::score::Score& score, std::size_t ti, std::size_t frames) const {
  if (ti >= score.tracks.size() || frames == 0) return false;
  const float spb = seconds_per_beat(score.tempo_bpm);
  const std::vector<std::size_t> none;
  return holds_at_end(plan_track(score.tracks[ti], none, sample_rate, spb, frames, envelope, wave), frames);
}

std::size_t OscRenderer::render_frames(const mc::score::Score& score) const {
  const float spb = seconds_per_beat(score.tempo_bpm);
  return output_frames(duration_beats(score, spb), spb);
}

std::size_t OscRenderer::output_frames(float beats, float spb) const noexcept {
  const float span = (beats * spb + envelope.release + 0.05f) * static_cast<float>(sample_rate);
  return std::min(base::sat_cast<std::size_t>(std::ceil(span)), max_render_frames(sample_rate));
}

OscRenderer::VoiceCuts OscRenderer::voice_cuts(const mc::score::Score& score) const {
  const float spb = seconds_per_beat(score.tempo_bpm);
  const float rate = static_cast<float>(sample_rate);
  const std::size_t limit = max_render_frames(sample_rate);
  struct Voice {
    std::size_t first;
    std::size_t released;  // the first frame past the gate
    std::size_t end;
    std::size_t track;
    std::size_t note;
  };
  std::vector<Voice> voices;
  const std::vector<std::size_t> none;
  const std::vector<bool> audible = audible_tracks(score);
  for (std::size_t ti = 0; ti < score.tracks.size(); ++ti) {
    if (!audible[ti]) continue;
    const mc::score::Track& track = score.tracks[ti];
    const TrackPlan plan = plan_track(track, none, sample_rate, spb, limit, envelope, wave);
    for (std::size_t n = 0; n < plan.notes.size(); ++n) {
      const NotePlan& p = plan.notes[n];
      if (p.end <= p.first) continue;
      voices.push_back({p.first, saturating_add(p.first, base::sat_cast<std::size_t>(std::ceil(p.gate * rate))), p.end,
                        ti, n});
    }
  }
  if (voices.size() <= kMaxVoices) return {};
  std::stable_sort(voices.begin(), voices.end(), [](const Voice& a, const Voice& b) { return a.first < b.first; });

  VoiceCuts cuts(score.tracks.size());
  std::vector<std::size_t> active;  // by start, oldest first
  for (std::size_t v = 0; v < voices.size(); ++v) {
    const std::size_t at = voices[v].first;
    if (active.size() >= kMaxVoices) {
      std::erase_if(active, [&](std::size_t a) { return voices[a].end <= at; });
      if (active.size() >= kMaxVoices) {
        auto victim = std::find_if(active.begin(), active.end(), [&](std::size_t a) { return voices[a].released <= at; });
        if (victim == active.end()) victim = active.begin();
        Voice& cut = voices[*victim];
        cut.end = at;
        auto& list = cuts[cut.track];
        if (list.empty()) list.assign(score.tracks[cut.track].notes.size(), kNoCut);
        list[cut.note] = at;
        active.erase(victim);
      }
    }
    active.push_back(v);
  }
  return cuts;
}

std::size_t OscRenderer::track_frames(const mc::score::Score& score, std::size_t ti) const {
  if (ti >= score.tracks.size()) return 0;
  const float spb = seconds_per_beat(score.tempo_bpm);
  return output_frames(base::fmax(0.0f, track_beats(score.tracks[ti], spb)), spb);
}

OscRenderer::TrackPart OscRenderer::render_track(const mc::score::Score& score, std::size_t ti,
                                                 const VoiceCuts& cuts) const {
  TrackPart part;
  if (ti >= score.tracks.size()) return part;
  const mc::score::Track& track = score.tracks[ti];
  const float spb = seconds_per_beat(score.tempo_bpm);
  part.frames = track_frames(score, ti);
  part.offset = part.frames;
  const std::vector<std::size_t> none;
  const TrackPlan plan =
      plan_track(track, ti < cuts.size() ? cuts[ti] : none, sample_rate, spb, part.frames, envelope, wave);
  auto [lo, hi] = sounding_span(plan, part.frames);
  if (lo >= hi) return part;
  if (plan.patch != nullptr) {
    // The filter rings on after the last note, and its blocks start on their own boundaries.
    lo = lo / kBlockFrames * kBlockFrames;
    hi = part.frames;
  }
  part.samples = audio::part_samples(2 * (hi - lo));
  const PreparedTrack prepared = prepare_track(track, plan, part.frames, nullptr);
  TrackMixer mixer(track, prepared, sample_rate, spb);
  for (std::size_t from = lo; from < hi; from += kWindowFrames)
    mixer.mix(part.samples.data(), lo, from, std::min(hi, from + kWindowFrames));
  // Outside the part everything is silence, so its peak is the whole track's.
  audio::normalize_if_clipping(part.samples);
  part.offset = lo;
  return part;
}

OscRenderer::TrackPart OscRenderer::render_track_part(const mc::score::Score& score, std::size_t ti,
                                                      const VoiceCuts& cuts, std::size_t frames, bool normalise,
                                                      const Runner& run, bool defer_filter,
                                                      const std::stop_token& stop, const Advance& advanced) const {
  return track_part_at(score, ti, cuts, frames, normalise, run, defer_filter, stop, advanced, {});
}

std::pair<std::size_t, std::size_t> OscRenderer::render_track_into(const mc::score::Score& score, std::size_t ti,
                                                                   const VoiceCuts& cuts, std::span<float> out,
                                                                   const Runner& run, const std::stop_token& stop,
                                                                   const Advance& advanced) const {
  std::size_t end = 0;
  const TrackPart part = track_part_at(score, ti, cuts, out.size() / 2, true, run, false, stop, advanced, out, &end);
  return {part.offset, std::max(part.offset, end)};
}

namespace {

// A track's frames [lo, hi) cut into the pieces rendered side by side: `count` pieces of `step`
// frames (a whole number of windows, at most 64 pieces), the last one shorter.
struct TrackPieces {
  std::size_t lo = 0;
  std::size_t hi = 0;
  std::size_t step = 0;
  std::size_t count = 0;
};

TrackPieces track_pieces(std::size_t lo, std::size_t hi) {
  const std::size_t span = hi - lo;
  const std::size_t windows = std::clamp<std::size_t>(span / kWindowFrames, 1, 64);
  const std::size_t step = (span / windows + kWindowFrames - 1) / kWindowFrames * kWindowFrames;
  return TrackPieces{lo, hi, step, (span + step - 1) / step};
}

// The notes of piece w, a window at a time from its first frame: mix(mixer, at, end) for each
// window, `advanced` told after it. False when a stop came first.
template <class Mix>
bool mix_piece(const TrackPieces& p, std::size_t w, const mc::score::Track& track, const PreparedTrack& prepared,
               std::uint32_t rate, float spb, const std::stop_token& stop, const Advance& advanced, const Mix& mix) {
  const std::size_t from = p.lo + w * p.step;
  const std::size_t to = std::min(p.hi, from + p.step);
  if (stop.stop_requested()) return false;
  TrackMixer mixer(track, prepared, rate, spb, true);
  mixer.seek(from);
  for (std::size_t at = from; at < to && !stop.stop_requested(); at += kWindowFrames) {
    const std::size_t end = std::min(to, at + kWindowFrames);
    mix(mixer, at, end);
    if (advanced) advanced(end - at, p.hi - p.lo);
  }
  return !stop.stop_requested();
}

}  // namespace

bool OscRenderer::add_track_part(const mc::score::Score& score, std::size_t ti, const VoiceCuts& cuts,
                                 std::span<float> mix, const Runner& run, const std::stop_token& stop,
                                 const Advance& advanced) const {
  if (ti >= score.tracks.size()) return true;
  const std::size_t frames = mix.size() / 2;
  const mc::score::Track& track = score.tracks[ti];
  const float spb = seconds_per_beat(score.tempo_bpm);
  const std::vector<std::size_t> none;
  const TrackPlan plan =
      plan_track(track, ti < cuts.size() ? cuts[ti] : none, sample_rate, spb, frames, envelope, wave);
  if (plan.patch != nullptr) return false;
  const auto [lo, hi] = sounding_span(plan, frames);
  if (lo >= hi) return true;
  // The pieces and windows of track_part_at, each window made in a list of its own and added where
  // the part would have held it.
  const TrackPieces pieces = track_pieces(lo, hi);
  const PreparedTrack prepared = prepare_track(track, plan, frames, nullptr);
  run(pieces.count, [&](std::size_t w) {
    std::vector<float> window(2 * kWindowFrames);
    mix_piece(pieces, w, track, prepared, sample_rate, spb, stop, advanced,
              [&](TrackMixer& mixer, std::size_t at, std::size_t end) {
                std::fill(window.begin(), window.end(), 0.0f);
                mixer.mix(window.data(), at, at, end);
                float* out = mix.data() + 2 * at;
                for (std::size_t j = 0; j < 2 * (end - at); ++j) out[j] += window[j];
              });
  });
  return true;
}

OscRenderer::TrackPart OscRenderer::track_part_at(const mc::score::Score& score, std::size_t ti,
                                                  const VoiceCuts& cuts, std::size_t frames, bool normalise,
                                                  const Runner& run, bool defer_filter, const std::stop_token& stop,
                                                  const Advance& advanced, std::span<float> into,
                                                  std::size_t* end) const {
  TrackPart part;
  part.frames = frames;
  part.offset = frames;
  if (ti >= score.tracks.size()) return part;
  const mc::score::Track& track = score.tracks[ti];
  const float spb = seconds_per_beat(score.tempo_bpm);
  const std::vector<std::size_t> none;
  const TrackPlan plan =
      plan_track(track, ti < cuts.size() ? cuts[ti] : none, sample_rate, spb, frames, envelope, wave);
  auto [lo, hi] = sounding_span(plan, frames);
  if (lo >= hi) return part;
  const bool patch = plan.patch != nullptr;
  if (patch) {
    // The filter rings on after the last note.
    lo = lo / kBlockFrames * kBlockFrames;
    hi = frames;
  }
  // Written at its own frames of `into` when given, otherwise into a list of its own.
  audio::PartSamples samples = into.empty() ? audio::part_samples(2 * (hi - lo)) : audio::PartSamples{};
  float* const base = into.empty() ? samples.data() : into.data() + 2 * lo;
  // A patch track's low-pass in order, and its gain, added to silence as the mix adds it.
  std::function<void(float*, std::size_t, std::size_t)> finish;
  if (patch) {
    finish = [filter = LowPass(plan.patch->cutoff_hz, sample_rate), gain = plan.gain,
              lo, hi, next = lo](float* part, std::size_t from, std::size_t to) mutable {
      from = std::max(from, lo);
      to = std::min(to, hi);
      if (from >= to || from != next) return;  // outside the part, or out of order: nothing is run twice
      float* s = part + 2 * (from - lo);
      filter.run(s, to - from);
      for (std::size_t i = 0; i < 2 * (to - from); ++i) s[i] = 0.0f + s[i] * gain;
      next = to;
    };
  }
  const bool filter_now = patch && !(defer_filter && !normalise);
  // The notes: every frame's value is the same whichever window it is rendered in, so windows go
  // side by side. A patch track's notes come out as its scratch would hold them.
  const TrackPieces pieces = track_pieces(lo, hi);
  const std::size_t step = pieces.step;
  const std::size_t count = pieces.count;
  // The low-pass runs over every window as soon as it and all before it are done, on whichever
  // thread ended the window that let it go on: over a long song the filter, which must see its
  // samples in order, runs beside the windows still being rendered instead of after them all.
  // Whoever leaves the filter looks again for a window ended meanwhile, whose thread may have
  // found the filter taken.
  std::vector<std::atomic<bool>> ended(filter_now ? count : 0);
  std::atomic<bool> filtering{false};
  std::size_t filtered = 0;  // windows through the filter; read and written only while filtering
  const auto advance_filter = [&] {
    while (!filtering.exchange(true)) {
      for (; filtered < count && ended[filtered].load(); ++filtered)
        finish(base, lo + filtered * step, std::min(hi, lo + (filtered + 1) * step));
      const std::size_t waiting = filtered;
      filtering.store(false);
      // Looked at only once the filter is free: a window ended after that finds it free itself.
      if (waiting >= count || !ended[waiting].load()) return;
    }
  };
  const PreparedTrack prepared = prepare_track(track, plan, frames, nullptr);
  run(count, [&](std::size_t w) {
    const bool whole = mix_piece(pieces, w, track, prepared, sample_rate, spb, stop, advanced,
                                 [&](TrackMixer& mixer, std::size_t at, std::size_t end) { mixer.mix(base, lo, at, end); });
    if (!filter_now || !whole) return;
    ended[w].store(true);
    advance_filter();
  });
  if (filter_now) {
    advance_filter();
  } else if (patch) {
    part.finish = std::move(finish);
  }
  // Outside the part everything is silence, so its peak is the whole track's.
  if (normalise) audio::normalize_if_clipping(std::span<float>(base, 2 * (hi - lo)));
  part.offset = lo;
  if (end != nullptr) *end = hi;
  part.samples = std::move(samples);
  return part;
}


}  // namespace melvo_synth::renderer
