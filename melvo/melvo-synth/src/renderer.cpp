#include "melvo_synth/renderer.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include <base/num.hpp>

#include "melvo_synth/effects.hpp"

namespace melvo_synth::renderer {

namespace mc = melvo_core;
using mc::instrument::Wave;

namespace {

constexpr float kTwoPi = 6.2831855f;

// fmod(x, 1) for the non-negative phases of the oscillators, without the library call: below
// 2^23 the integer part fits an int32 and the subtraction is exact; above it every float is whole.
// Written as one selection so that loops over it can be vectorised: from 2^23 on fmod gives 0
// for finite values and NaN otherwise, which is what x − x gives.
inline float frac(float x) noexcept {
  return (x < 8388608.0f && x > -8388608.0f) ? x - static_cast<float>(static_cast<std::int32_t>(x)) : x - x;
}

template <Wave W>
inline float wave_at(float phase) noexcept {
  if constexpr (W == Wave::Sine) {
    return std::sin(kTwoPi * phase);
  } else if constexpr (W == Wave::Square) {
    return phase < 0.5f ? 1.0f : -1.0f;
  } else if constexpr (W == Wave::Saw) {
    return 2.0f * phase - 1.0f;
  } else {
    return phase < 0.5f ? 4.0f * phase - 1.0f : 3.0f - 4.0f * phase;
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

template <Wave W, bool Two>
inline float oscillator(const NotePlan& p, float t) noexcept {
  const float w = wave_at<W>(frac(p.freq * t));
  if constexpr (Two) {
    float ph2 = frac(p.freq2 * t);
    if (ph2 < 0.0f) ph2 += 1.0f;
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
inline void run_stage(const NotePlan& p, float* o, std::size_t origin, std::size_t from, std::size_t to, float amp,
                      float left, float right, Level level) noexcept {
  if (from >= to) return;
  const Index n = static_cast<Index>(to - from);
  const Index i0 = static_cast<Index>(from - p.first);
  float* out = o + 2 * (from - origin);
  const NotePlan q = p;  // local copy: nothing the loop writes can alias it
  for (Index i = 0; i < n; ++i) {
    const float t = static_cast<float>(i0 + i) * q.inv_rate;
    const float v = level(t) * oscillator<W, Two>(q, t) * amp;
    out[2 * i] += left * v;
    out[2 * i + 1] += right * v;
  }
}

// The envelope stages of Envelope::level_from as separate runs of frames, in the same tests and
// with the same arithmetic.
template <Wave W, bool Two, class Index>
void mix_stages(const NotePlan& p, const Envelope& env, const Window& w, const Mix& m) noexcept {
  const std::size_t k0 = std::max(p.first, w.from);
  const std::size_t k1 = std::min(p.end, w.to);
  const float amp = m.volume * p.velocity / 127.0f;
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
  run_stage<W, Two, Index>(p, o, w.origin, k0, k_attack, amp, m.left, m.right,
                           [=](float t) { return t / attack_div; });
  run_stage<W, Two, Index>(p, o, w.origin, k_attack, k_decay, amp, m.left, m.right,
                           [=](float t) { return 1.0f - (t - attack) / decay_div * depth; });
  run_stage<W, Two, Index>(p, o, w.origin, k_decay, k_gate, amp, m.left, m.right, [=](float) { return sustain; });
  run_stage<W, Two, Index>(p, o, w.origin, std::max(k_gate, k0), k_end, amp, m.left, m.right, [=](float t) {
    const float r = 1.0f - (t - gate) / release_div;
    return (r > 0.0f ? r : 0.0f) * gate_level;
  });
}

template <Wave W, bool Two>
void mix_plain(const NotePlan& p, const Envelope& env, const Window& w, const Mix& m) noexcept {
  // 32-bit frame indexes vectorise; longer notes (only at very high rates) take 64 bits.
  if (p.end - p.first <= static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
    mix_stages<W, Two, std::int32_t>(p, env, w, m);
  else
    mix_stages<W, Two, std::int64_t>(p, env, w, m);
}

template <Wave W, bool Two>
void mix_lanes(const NotePlan& p, const Envelope& env, const Window& w, const Mix& m) noexcept {
  const std::size_t k0 = std::max(p.first, w.from);
  const std::size_t k1 = std::min(p.end, w.to);
  const float inv_spb = 1.0f / m.spb;
  float* o = w.out;
  for (std::size_t k = k0; k < k1; ++k) {
    const float t = static_cast<float>(k - p.first) * p.inv_rate;
    const float e = env.level_from(t, p.gate, p.gate_level);
    const float wv = oscillator<W, Two>(p, t);
    const float position = (static_cast<float>(k) * p.inv_rate) * inv_spb;
    const float vol = m.volume_lane ? base::fmax(0.0f, m.volume_lane->value_at(position, m.volume)) : m.volume;
    float l = m.left;
    float r = m.right;
    if (m.pan_lane) {
      const auto gains = mc::score::pan_law(m.pan_lane->value_at(position, 0.0f));
      l = gains.first;
      r = gains.second;
    }
    const float v = vol * (p.velocity / 127.0f) * e * wv;
    const std::size_t i = 2 * (k - w.origin);
    o[i] += l * v;
    o[i + 1] += r * v;
  }
}

template <Wave W>
void mix_wave(const NotePlan& p, const Envelope& env, const Window& w, const Mix& m) noexcept {
  const bool lanes = m.volume_lane != nullptr || m.pan_lane != nullptr;
  if (!lanes && p.two) return mix_plain<W, true>(p, env, w, m);
  if (!lanes) return mix_plain<W, false>(p, env, w, m);
  if (p.two) return mix_lanes<W, true>(p, env, w, m);
  return mix_lanes<W, false>(p, env, w, m);
}

void mix_planned(const NotePlan& p, Wave wave, const Envelope& env, const Window& w, const Mix& m) noexcept {
  if (p.end <= w.from || p.first >= w.to || p.end <= p.first) return;
  switch (wave) {
    case Wave::Sine: return mix_wave<Wave::Sine>(p, env, w, m);
    case Wave::Square: return mix_wave<Wave::Square>(p, env, w, m);
    case Wave::Saw: return mix_wave<Wave::Saw>(p, env, w, m);
    case Wave::Triangle: return mix_wave<Wave::Triangle>(p, env, w, m);
  }
}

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

}  // namespace

float seconds_per_beat(float tempo_bpm) noexcept { return 60.0f / base::fmax(tempo_bpm, kMinTempoBpm); }

std::size_t max_render_frames(std::uint32_t sample_rate) noexcept {
  const std::uint64_t frames = static_cast<std::uint64_t>(sample_rate) * kMaxRenderSeconds;
  return static_cast<std::size_t>(std::min<std::uint64_t>(frames, std::numeric_limits<std::size_t>::max()));
}

float duration_beats(const mc::score::Score& score, float spb) noexcept {
  float length = 0.0f;
  for (const mc::score::Track& t : score.tracks) {
    float note_end = 0.0f;
    for (const mc::score::ScoreNote& n : t.notes) note_end = base::fmax(note_end, n.start + n.duration);
    float clip_end = 0.0f;
    if (t.audio && !t.audio->samples.empty()) {
      const auto& clip = *t.audio;
      const float seconds = clip.sample_rate == 0
                                ? 0.0f
                                : static_cast<float>(clip.samples.size()) / static_cast<float>(clip.sample_rate);
      clip_end = spb > 0.0f ? clip.start_beat + seconds / spb : clip.start_beat;
    }
    length = base::fmax(length, base::fmax(note_end, clip_end));
  }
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

audio::AudioBuffer OscRenderer::render(const mc::score::Score& score) const {
  const float spb = seconds_per_beat(score.tempo_bpm);
  const float rate = static_cast<float>(sample_rate);
  const float span = (duration_beats(score, spb) * spb + envelope.release + 0.05f) * rate;
  const std::size_t frames = std::min(base::sat_cast<std::size_t>(std::ceil(span)), max_render_frames(sample_rate));

  audio::AudioBuffer out{audio::zeroed_samples(2 * frames), sample_rate, 2};
  std::vector<float> scratch;
  std::vector<NotePlan> plans;
  std::vector<std::size_t> by_start;
  std::vector<std::size_t> sounding;
  for (std::size_t ti = 0; ti < score.tracks.size(); ++ti) {
    if (!score.track_is_audible(ti)) continue;
    const mc::score::Track& track = score.tracks[ti];
    const auto* volume_lane = usable_lane(track.volume_automation);
    const auto* pan_lane = usable_lane(track.pan_automation);
    const auto [left, right] = track.pan_gains();
    const float volume = base::fmax(track.volume, 0.0f);
    if (!track.instrument) {
      for (const auto& note : track.notes)
        mix_note_stereo(sample_rate, note, spb, out.samples, volume, left, right, volume_lane, pan_lane, wave,
                        envelope, 0.0f);
      continue;
    }
    // A patch track goes through its own scratch, filter and gain, a block at a time.
    const mc::instrument::Patch& patch = *track.instrument;
    const Envelope patch_env{patch.attack, patch.decay, patch.sustain, patch.release};
    plans.clear();
    for (const auto& note : track.notes)
      plans.push_back(plan_note(sample_rate, note, spb, patch_env, patch.detune_cents, frames));
    // Notes enter the block loop in order of their first frame and leave after their last one;
    // the sounding ones are mixed in stored order, so every sample sums its notes in the same
    // order as one pass over the whole track would.
    by_start.resize(plans.size());
    for (std::size_t i = 0; i < plans.size(); ++i) by_start[i] = i;
    std::stable_sort(by_start.begin(), by_start.end(),
                     [&](std::size_t x, std::size_t y) { return plans[x].first < plans[y].first; });
    std::size_t next = 0;
    sounding.clear();
    const Mix mix{volume, left, right, volume_lane, pan_lane, spb};
    LowPass filter(patch.cutoff_hz, sample_rate);
    const float gain = base::fmax(patch.gain, 0.0f);
    scratch.resize(2 * kBlockFrames);
    for (std::size_t from = 0; from < frames; from += kBlockFrames) {
      const std::size_t to = std::min(frames, from + kBlockFrames);
      std::fill(scratch.begin(), scratch.end(), 0.0f);
      const Window window{scratch.data(), from, from, to};
      bool entered = false;
      for (; next < by_start.size() && plans[by_start[next]].first < to; ++next) {
        sounding.push_back(by_start[next]);
        entered = true;
      }
      if (entered) std::sort(sounding.begin(), sounding.end());
      for (std::size_t i : sounding) mix_planned(plans[i], patch.wave, patch_env, window, mix);
      std::erase_if(sounding, [&](std::size_t i) { return plans[i].end <= to; });
      filter.run(scratch.data(), to - from);
      float* o = out.samples.data() + 2 * from;
      for (std::size_t i = 0; i < 2 * (to - from); ++i) o[i] += scratch[i] * gain;
    }
  }
  if (score.master_delay) effects::apply_master_delay(out, spb, *score.master_delay);
  if (score.master_reverb) effects::apply_master_reverb(out, *score.master_reverb);
  out.normalize_if_clipping();
  return out;
}

}  // namespace melvo_synth::renderer
