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

constexpr float kEpsilon = 0.000000001f;  // floor of every envelope divisor
constexpr float kTwoPi = 6.2831855f;

// fmod(x, 1) for the non-negative phases of the oscillators, without the library call: below
// 2^23 the integer part fits an int32 and the subtraction is exact; above it every float is whole.
inline float frac(float x) noexcept {
  if (x < 8388608.0f && x > -8388608.0f) return x - static_cast<float>(static_cast<std::int32_t>(x));
  return std::fmod(x, 1.0f);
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

struct NotePlan {
  std::size_t first = 0;  // a
  std::size_t end = 0;    // b
  float freq = 0.0f;
  float freq2 = 0.0f;
  float gate = 0.0f;        // d, seconds
  float gate_level = 0.0f;  // envelope level at the end of the gate
  float inv_rate = 0.0f;
};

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

template <Wave W, bool Two>
void mix_plain(const NotePlan& p, const Envelope& env, float* out, float amp, float left, float right) noexcept {
  const std::size_t n = p.end - p.first;
  float* o = out + 2 * p.first;
  for (std::size_t i = 0; i < n; ++i) {
    const float t = static_cast<float>(i) * p.inv_rate;
    const float e = env.level_from(t, p.gate, p.gate_level);
    const float v = e * oscillator<W, Two>(p, t) * amp;
    o[2 * i] += left * v;
    o[2 * i + 1] += right * v;
  }
}

template <Wave W, bool Two>
void mix_lanes(const NotePlan& p, const Envelope& env, float* out, float volume, float velocity, float left,
               float right, const mc::score::AutomationLane* volume_lane, const mc::score::AutomationLane* pan_lane,
               float spb) noexcept {
  const float inv_spb = 1.0f / spb;
  for (std::size_t k = p.first; k < p.end; ++k) {
    const float t = static_cast<float>(k - p.first) * p.inv_rate;
    const float e = env.level_from(t, p.gate, p.gate_level);
    const float w = oscillator<W, Two>(p, t);
    const float position = (static_cast<float>(k) * p.inv_rate) * inv_spb;
    const float vol = volume_lane ? base::fmax(0.0f, volume_lane->value_at(position, volume)) : volume;
    float l = left;
    float r = right;
    if (pan_lane) {
      const auto gains = mc::score::pan_law(pan_lane->value_at(position, 0.0f));
      l = gains.first;
      r = gains.second;
    }
    const float v = vol * (velocity / 127.0f) * e * w;
    out[2 * k] += l * v;
    out[2 * k + 1] += r * v;
  }
}

template <Wave W>
void dispatch(const NotePlan& p, const Envelope& env, float* out, float volume, float velocity, float left,
              float right, const mc::score::AutomationLane* vl, const mc::score::AutomationLane* pl, float spb,
              bool two) noexcept {
  if (vl == nullptr && pl == nullptr) {
    const float amp = volume * velocity / 127.0f;
    if (two)
      mix_plain<W, true>(p, env, out, amp, left, right);
    else
      mix_plain<W, false>(p, env, out, amp, left, right);
  } else if (two) {
    mix_lanes<W, true>(p, env, out, volume, velocity, left, right, vl, pl, spb);
  } else {
    mix_lanes<W, false>(p, env, out, volume, velocity, left, right, vl, pl, spb);
  }
}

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

float Envelope::held(float x) const noexcept {
  if (x < attack) return x / base::fmax(attack, kEpsilon);
  if (x < attack + decay) return 1.0f - (x - attack) / base::fmax(decay, kEpsilon) * (1.0f - sustain);
  return sustain;
}

float Envelope::level_from(float t, float gate, float gate_level) const noexcept {
  if (t >= gate + release) return 0.0f;
  if (t < gate) return held(t);
  return base::fmax(0.0f, 1.0f - (t - gate) / base::fmax(release, kEpsilon)) * gate_level;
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
  if (!(cutoff_hz > 0.0f && cutoff_hz < 0.45f * static_cast<float>(sample_rate))) return;
  const float dt = 1.0f / static_cast<float>(sample_rate);
  const float alpha = dt / (1.0f / (cutoff_hz * kTwoPi) + dt);
  for (std::size_t ch = 0; ch < 2; ++ch) {
    float y = 0.0f;
    for (std::size_t i = ch; i < samples.size(); i += 2) {
      y = y + alpha * (samples[i] - y);
      samples[i] = y;
    }
  }
}

void OscRenderer::mix_note_stereo(std::uint32_t sample_rate, const mc::score::ScoreNote& note, float spb,
                                  std::span<float> out, float volume, float left_gain, float right_gain,
                                  const mc::score::AutomationLane* volume_lane,
                                  const mc::score::AutomationLane* pan_lane, Wave wave, const Envelope& envelope,
                                  float detune_cents) {
  const float rate = static_cast<float>(sample_rate);
  NotePlan p;
  p.freq = 440.0f * std::exp2((static_cast<float>(note.pitch) - 69.0f) / 12.0f);
  const bool two = detune_cents != 0.0f;
  if (two) p.freq2 = p.freq * std::exp2(detune_cents / 1200.0f);
  const float s0 = note.start * spb;
  p.gate = note.duration * spb;
  p.first = base::sat_cast<std::size_t>(s0 * rate);
  p.end = std::min(base::sat_cast<std::size_t>(std::ceil((s0 + p.gate + envelope.release) * rate)), out.size() / 2);
  if (p.end <= p.first) return;
  p.inv_rate = 1.0f / rate;
  p.gate_level = envelope.held(p.gate);
  const float velocity = static_cast<float>(note.velocity);
  float* o = out.data();
  switch (wave) {
    case Wave::Sine:
      dispatch<Wave::Sine>(p, envelope, o, volume, velocity, left_gain, right_gain, volume_lane, pan_lane, spb, two);
      break;
    case Wave::Square:
      dispatch<Wave::Square>(p, envelope, o, volume, velocity, left_gain, right_gain, volume_lane, pan_lane, spb, two);
      break;
    case Wave::Saw:
      dispatch<Wave::Saw>(p, envelope, o, volume, velocity, left_gain, right_gain, volume_lane, pan_lane, spb, two);
      break;
    case Wave::Triangle:
      dispatch<Wave::Triangle>(p, envelope, o, volume, velocity, left_gain, right_gain, volume_lane, pan_lane, spb,
                               two);
      break;
  }
}

audio::AudioBuffer OscRenderer::render(const mc::score::Score& score) const {
  const float spb = seconds_per_beat(score.tempo_bpm);
  const float rate = static_cast<float>(sample_rate);
  const float span = (duration_beats(score, spb) * spb + envelope.release + 0.05f) * rate;
  const std::size_t frames = std::min(base::sat_cast<std::size_t>(std::ceil(span)), max_render_frames(sample_rate));

  audio::AudioBuffer out{std::vector<float>(2 * frames, 0.0f), sample_rate, 2};
  std::vector<float> scratch;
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
    const mc::instrument::Patch& patch = *track.instrument;
    const Envelope patch_env{patch.attack, patch.decay, patch.sustain, patch.release};
    scratch.assign(2 * frames, 0.0f);
    for (const auto& note : track.notes)
      mix_note_stereo(sample_rate, note, spb, scratch, volume, left, right, volume_lane, pan_lane, patch.wave,
                      patch_env, patch.detune_cents);
    low_pass_stereo(scratch, patch.cutoff_hz, sample_rate);
    const float gain = base::fmax(patch.gain, 0.0f);
    for (std::size_t i = 0; i < scratch.size(); ++i) out.samples[i] += scratch[i] * gain;
  }
  if (score.master_delay) effects::apply_master_delay(out, spb, *score.master_delay);
  if (score.master_reverb) effects::apply_master_reverb(out, *score.master_reverb);
  out.normalize_if_clipping();
  return out;
}

}  // namespace melvo_synth::renderer
