// Sine notes still held when the render ends at its thirty-minute bound: their sustain against the
// exact sine worked out in double precision for every frame, their attack and decay against the
// per-sample definition, and the notes around them unchanged.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include <melvo_core/score.hpp>

#include "melvo_synth/renderer.hpp"

namespace {

namespace ms = melvo_core::score;
using melvo_core::instrument::Patch;
using melvo_core::instrument::Wave;
using melvo_synth::audio::AudioBuffer;
using melvo_synth::renderer::Envelope;
using melvo_synth::renderer::OscRenderer;

constexpr float kHeld = 1e30f;  // beats: held far past the longest render

ms::Score one_track(ms::Track t, float tempo = 120.0f) {
  ms::Score s;
  s.tempo_bpm = tempo;
  s.add_track(std::move(t));
  return s;
}

// An unfiltered patch (its cut-off above 0.45 × every rate here) with this envelope.
Patch patch_with(const Envelope& env, Wave wave, float detune_cents) {
  Patch patch;
  patch.wave = wave;
  patch.attack = env.attack;
  patch.decay = env.decay;
  patch.sustain = env.sustain;
  patch.release = env.release;
  patch.detune_cents = detune_cents;
  patch.cutoff_hz = 20000.0f;
  return patch;
}

float frequency(std::uint8_t pitch) { return 440.0f * std::exp2((static_cast<float>(pitch) - 69.0f) / 12.0f); }

// One held note as it should sound: the per-sample definition (32-bit time, envelope and library
// sine) until its sustain begins, then the sustain level times the wave at the exact phase.
struct HeldNote {
  std::uint32_t rate;
  float freq;
  float freq2;  // 0 without detune
  std::size_t first;
  std::size_t end;  // exclusive: the render's end or the voice limit's cut
  Envelope env;
  float amp;  // volume × velocity ÷ 127
  Wave wave = Wave::Sine;

  float time(std::size_t k) const { return static_cast<float>(k - first) * (1.0f / static_cast<float>(rate)); }

  bool in_sustain(std::size_t k) const { return !(time(k) < env.attack) && !(time(k) < env.attack + env.decay); }

  static double exact_turns(float f, std::size_t frames, float inv_rate) {
    const double turns = static_cast<double>(f) * static_cast<double>(frames) * static_cast<double>(inv_rate);
    return turns - std::floor(turns);
  }
  double exact_wave(float f, std::size_t frames, float inv_rate) const {
    const double turns = exact_turns(f, frames, inv_rate);
    if (wave == Wave::Sine) return std::sin(6.283185307179586 * turns);
    return melvo_synth::renderer::wave_value(wave, static_cast<float>(turns));
  }
  float sample_wave(float phase) const { return melvo_synth::renderer::wave_value(wave, phase); }

  // Whether frame k of the sustain lies within 10⁻⁵ of a turn from a jump of the square or saw,
  // where the rendered phase may fall on either side.
  bool near_jump(std::size_t k) const {
    if (wave == Wave::Sine || wave == Wave::Triangle || k < first || k >= end || !in_sustain(k)) return false;
    for (float f : {freq, freq2}) {
      if (f == 0.0f) continue;
      const double turns = exact_turns(f, k - first, 1.0f / static_cast<float>(rate));
      if (turns < 1e-5 || turns > 1.0 - 1e-5 || (wave == Wave::Square && std::fabs(turns - 0.5) < 1e-5)) return true;
    }
    return false;
  }

  // The mono value at frame k.
  double at(std::size_t k) const {
    if (k < first || k >= end) return 0.0;
    const float inv_rate = 1.0f / static_cast<float>(rate);
    if (!in_sustain(k)) {
      const float t = time(k);
      float w = sample_wave(std::fmod(freq * t, 1.0f));
      if (freq2 != 0.0f) w = (w + sample_wave(std::fmod(freq2 * t, 1.0f))) * 0.5f;
      return static_cast<double>(env.held(t) * w * amp);
    }
    double w = exact_wave(freq, k - first, inv_rate);
    if (freq2 != 0.0f) w = 0.5 * (w + exact_wave(freq2, k - first, inv_rate));
    return static_cast<double>(env.sustain) * static_cast<double>(amp) * w;
  }
};

TEST(HeldNotes, SustainFollowsTheExactSineToTheBound) {
  const std::uint32_t rate = 2000;
  const Envelope env{0.01f, 0.05f, 0.7f, 0.1f};
  ms::Track t;
  t.notes.push_back(ms::ScoreNote::make(69, 1.0f, kHeld, 127));
  const AudioBuffer b = OscRenderer(rate, env, Wave::Sine).render(one_track(t));
  ASSERT_EQ(b.frames(), melvo_synth::renderer::max_render_frames(rate));  // the thirty-minute bound

  const HeldNote note{rate, frequency(69), 0.0f, 1000, b.frames(), env, 1.0f};
  const float centre = t.pan_gains().first;
  std::size_t switch_at = 0;
  double worst = 0.0;
  for (std::size_t k = 0; k < b.frames(); ++k) {
    const double want = centre * note.at(k);
    if (k < note.first || !note.in_sustain(k)) {
      // Silence, attack and decay are the per-sample path's, to the bit.
      ASSERT_EQ(b.samples[2 * k], static_cast<float>(want)) << k;
      continue;
    }
    if (switch_at == 0) switch_at = k;
    worst = std::max(worst, std::fabs(b.samples[2 * k] - want));
    ASSERT_EQ(b.samples[2 * k], b.samples[2 * k + 1]) << k;
  }
  // 0.06 s after the start, and no drift over half an hour: the error stays far under a 16-bit step.
  EXPECT_NEAR(static_cast<double>(switch_at), 1000.0 + 120.0, 1.0);
  EXPECT_LT(worst, 2e-6);
  EXPECT_GT(std::fabs(b.samples[2 * (b.frames() - 1)]) + std::fabs(b.samples[2 * (b.frames() - 2)]), 0.0f);
}

TEST(HeldNotes, TheSwitchJoinsTheSamplePath) {
  // Over the first second the per-sample path is still accurate: the held sustain and a note
  // released just before the end agree sample for sample within rounding, through the switch.
  const std::uint32_t rate = 1000;
  {
    ms::Track held;
    held.instrument = patch_with(Envelope{0.03f, 0.2f, 0.5f, 0.2f}, Wave::Sine, 0.0f);
    held.notes.push_back(ms::ScoreNote::make(57, 0.41f, kHeld, 100));  // from frame 205
    ms::Track released = held;
    released.notes[0].duration = 2.0f;  // one second at 120 beats a minute
    const AudioBuffer a = OscRenderer(rate).render(one_track(held));
    const AudioBuffer b = OscRenderer(rate).render(one_track(released));
    ASSERT_GT(b.frames(), 1200u);
    // The float time of the per-sample path rounds the phase by up to about 10⁻⁴ of a turn here.
    float step = 0.0f;
    for (std::size_t k = 0; k < 1200; ++k) {
      ASSERT_NEAR(a.samples[2 * k], b.samples[2 * k], 1e-4f) << k;
      if (k >= 435) step = std::max(step, std::fabs(a.samples[2 * k] - a.samples[2 * k - 2]));
    }
    // The sustain begins at frame 435; from one frame before it, no step is larger than the sine's
    // own slope: 2π·f÷rate of the sustain level and gains.
    EXPECT_LT(step, 6.2831855f * frequency(57) / static_cast<float>(rate) * 0.5f * (100.0f / 127.0f) * 0.71f);
  }
}

class HeldNotesOfEveryWave : public ::testing::TestWithParam<Wave> {};

TEST_P(HeldNotesOfEveryWave, NotesOnOneFrequencyAndVoiceCutsAddUp) {
  // 300 held notes on four pitches (so several share a frequency), a third of them detuned on a
  // second track: the 44 oldest are cut by the voice limit while held. Every frame is the sum of
  // the notes, each to its own end.
  const Wave wave = GetParam();
  const std::uint32_t rate = 200;
  const Envelope env{0.02f, 0.05f, 0.6f, 0.1f};
  ms::Track a;
  ms::Track b;
  const Patch patch = patch_with(env, wave, 9.0f);
  b.instrument = patch;
  b.pan = 0.5f;
  for (int i = 0; i < 300; ++i) {
    ms::Track& t = i % 3 == 2 ? b : a;
    t.notes.push_back(ms::ScoreNote::make(static_cast<std::uint8_t>(40 + (i % 4) * 5), 0.03f * static_cast<float>(i),
                                          kHeld, 1));
  }
  a.volume = 0.3f;
  b.volume = 0.3f;
  ms::Score s;
  s.tempo_bpm = 120.0f;
  s.add_track(a);
  s.add_track(b);
  const OscRenderer r(rate, env, wave);
  const auto cuts = r.voice_cuts(s);
  ASSERT_EQ(cuts.size(), 2u);
  const AudioBuffer got = r.render(s);
  ASSERT_EQ(got.frames(), melvo_synth::renderer::max_render_frames(rate));

  struct Placed {
    HeldNote note;
    float left;
    float right;
  };
  std::vector<Placed> notes;
  std::size_t cut_count = 0;
  for (std::size_t ti = 0; ti < 2; ++ti) {
    const ms::Track& t = s.tracks[ti];
    const auto [l, rg] = t.pan_gains();
    for (std::size_t n = 0; n < t.notes.size(); ++n) {
      HeldNote h{rate, frequency(t.notes[n].pitch), 0.0f, static_cast<std::size_t>(t.notes[n].start * 0.5f * 200.0f),
                 got.frames(), ti == 0 ? env : Envelope{patch.attack, patch.decay, patch.sustain, patch.release},
                 0.3f * 1.0f / 127.0f, wave};
      if (ti == 1) h.freq2 = h.freq * std::exp2(patch.detune_cents / 1200.0f);
      if (!cuts[ti].empty() && cuts[ti][n] != OscRenderer::kNoCut) {
        h.end = cuts[ti][n];
        ++cut_count;
      }
      notes.push_back({h, l, rg});
    }
  }
  EXPECT_EQ(cut_count, 44u);
  double worst = 0.0;
  std::size_t checked = 0;
  // Every frame of the first 20 seconds, where the notes start and the cuts fall, then a stride.
  for (std::size_t k = 0; k < got.frames(); k += k < 4000 ? 1 : 997) {
    double left = 0.0;
    double right = 0.0;
    bool jump = false;
    for (const Placed& p : notes) {
      const double v = p.note.at(k);
      jump = jump || p.note.near_jump(k);
      left += p.left * v;
      right += p.right * v;
    }
    if (jump) continue;
    ++checked;
    worst = std::max({worst, std::fabs(got.samples[2 * k] - left), std::fabs(got.samples[2 * k + 1] - right)});
  }
  EXPECT_LT(worst, 2e-5);
  // Low pitches at 200 Hz land on jumps often (110 Hz is 0.55 of a turn a frame).
  EXPECT_GT(checked, 2000u);
  EXPECT_GT(std::fabs(got.samples[2 * (got.frames() - 1)]), 0.0f);
}

INSTANTIATE_TEST_SUITE_P(Waves, HeldNotesOfEveryWave,
                         ::testing::Values(Wave::Sine, Wave::Square, Wave::Saw, Wave::Triangle));

TEST(HeldNotes, FilteredAndAutomatedTracks) {
  // A filtered patch track (scratch, low-pass and gain) and a track whose lanes set volume and
  // pan at every frame: each against its own definition with the exact sine.
  const std::uint32_t rate = 500;
  Patch patch;
  patch.attack = 0.1f;
  patch.decay = 0.2f;
  patch.sustain = 0.5f;
  patch.cutoff_hz = 100.0f;
  patch.gain = 0.8f;
  ms::Track filtered;
  filtered.instrument = patch;
  filtered.volume = 0.9f;
  filtered.notes.push_back(ms::ScoreNote::make(45, 2.0f, kHeld, 90));
  filtered.notes.push_back(ms::ScoreNote::make(52, 3.0f, kHeld, 60));
  {
    const AudioBuffer got = OscRenderer(rate).render(one_track(filtered));
    ASSERT_EQ(got.frames(), melvo_synth::renderer::max_render_frames(rate));
    const Envelope env{patch.attack, patch.decay, patch.sustain, patch.release};
    const HeldNote n1{rate, frequency(45), 0.0f, 500, got.frames(), env, 0.9f * 90.0f / 127.0f};
    const HeldNote n2{rate, frequency(52), 0.0f, 750, got.frames(), env, 0.9f * 60.0f / 127.0f};
    const auto [l, r] = filtered.pan_gains();
    std::vector<float> want(got.samples.size());
    for (std::size_t k = 0; k < got.frames(); ++k) {
      const double v = n1.at(k) + n2.at(k);
      want[2 * k] = static_cast<float>(l * v);
      want[2 * k + 1] = static_cast<float>(r * v);
    }
    melvo_synth::renderer::low_pass_stereo(want, patch.cutoff_hz, rate);
    double worst = 0.0;
    for (std::size_t i = 0; i < want.size(); ++i)
      worst = std::max(worst, static_cast<double>(std::fabs(got.samples[i] - want[i] * patch.gain)));
    EXPECT_LT(worst, 1e-5);
  }

  ms::Track lanes;
  lanes.volume = 0.7f;
  lanes.volume_automation = ms::AutomationLane{{{0.0f, 0.2f}, {3.0f, 1.2f}, {3000.0f, 0.4f}}};
  lanes.pan_automation = ms::AutomationLane{{{1.0f, -1.0f}, {5.0f, 1.0f}}};
  lanes.notes.push_back(ms::ScoreNote::make(50, 0.5f, kHeld, 100));
  const Envelope env{0.01f, 0.05f, 0.7f, 0.1f};
  const AudioBuffer got = OscRenderer(rate, env, Wave::Sine).render(one_track(lanes));
  const HeldNote n{rate, frequency(50), 0.0f, 125, got.frames(), env, 100.0f / 127.0f};
  double worst = 0.0;
  for (std::size_t k = 0; k < got.frames(); ++k) {
    const float position = (static_cast<float>(k) * (1.0f / static_cast<float>(rate))) * (1.0f / 0.5f);
    const double vol = std::fmax(0.0f, lanes.volume_automation->value_at(position, lanes.volume));
    const auto [l, r] = ms::pan_law(lanes.pan_automation->value_at(position, 0.0f));
    const double v = vol * n.at(k);
    worst = std::max({worst, std::fabs(got.samples[2 * k] - l * v), std::fabs(got.samples[2 * k + 1] - r * v)});
  }
  EXPECT_LT(worst, 2e-6);
}

TEST(HeldNotes, OtherWavesFollowTheExactPhase) {
  // Square, saw and triangle, one with a second detuned oscillator: the attack and decay are the
  // per-sample definition to the bit, the sustain the wave at the exact phase to the last frame.
  // A frame whose phase lies within 10⁻⁵ of a turn from a corner of the wave may fall either side.
  const std::uint32_t rate = 100;
  const Envelope env{0.05f, 0.1f, 0.6f, 0.1f};
  for (Wave wave : {Wave::Square, Wave::Saw, Wave::Triangle}) {
    for (float detune : {0.0f, 30.0f}) {
      ms::Track t;
      t.instrument = patch_with(env, wave, detune);
      t.notes.push_back(ms::ScoreNote::make(30, 0.5f, kHeld, 127));
      const AudioBuffer got = OscRenderer(rate).render(one_track(t));
      ASSERT_EQ(got.frames(), melvo_synth::renderer::max_render_frames(rate));
      const std::size_t first = 25;
      const float f = frequency(30);
      const float f2 = detune != 0.0f ? f * std::exp2(detune / 1200.0f) : 0.0f;
      const float c = t.pan_gains().first;
      const float inv_rate = 1.0f / 100.0f;
      std::size_t near_corner = 0;
      for (std::size_t k = 0; k < got.frames(); ++k) {
        if (k < first) {
          ASSERT_EQ(got.samples[2 * k], 0.0f);
          continue;
        }
        const float time = static_cast<float>(k - first) * inv_rate;
        if (time < env.attack + env.decay) {
          float w = melvo_synth::renderer::wave_value(wave, std::fmod(f * time, 1.0f));
          if (f2 != 0.0f) w = (w + melvo_synth::renderer::wave_value(wave, std::fmod(f2 * time, 1.0f))) * 0.5f;
          ASSERT_EQ(got.samples[2 * k], c * (env.held(time) * w * 1.0f)) << k;
          continue;
        }
        bool corner = false;
        double w = 0.0;
        for (float freq : {f, f2}) {
          if (freq == 0.0f) continue;
          double turns = static_cast<double>(freq) * static_cast<double>(k - first) * static_cast<double>(inv_rate);
          turns -= std::floor(turns);
          corner = corner || turns < 1e-5 || turns > 1.0 - 1e-5 || std::fabs(turns - 0.5) < 1e-5;
          w += melvo_synth::renderer::wave_value(wave, static_cast<float>(turns));
        }
        if (f2 != 0.0f) w *= 0.5;
        if (corner) {
          ++near_corner;
          continue;
        }
        ASSERT_NEAR(got.samples[2 * k], c * env.sustain * w, 2e-6) << static_cast<int>(wave) << " at " << k;
      }
      EXPECT_LT(near_corner, 20u);
    }
  }
}

TEST(HeldNotes, OneTrackAtATimeHandsOverToo) {
  // render_track holds a track's sounding part only, to the same bound.
  const std::uint32_t rate = 300;
  ms::Track t;
  t.notes.push_back(ms::ScoreNote::make(60, 10.0f, kHeld, 100));
  t.notes.push_back(ms::ScoreNote::make(64, 12.0f, kHeld, 100));
  const ms::Score s = one_track(t);
  const OscRenderer r(rate);
  const AudioBuffer whole = r.render(s);
  const auto part = r.render_track(s, 0, r.voice_cuts(s));
  EXPECT_EQ(part.frames, whole.frames());
  EXPECT_EQ(part.offset, 1500u);
  ASSERT_EQ(part.offset + part.samples.size() / 2, whole.frames());
  for (std::size_t k = 0; k < part.samples.size(); ++k) ASSERT_EQ(part.samples[k], whole.samples[2 * part.offset + k]) << k;
}

TEST(HeldNotes, EveryPieceOfThePlayBufferTakesUpTheHeldNotesWhereTheOnePassRenderHasThem) {
  // The player renders the song in pieces of time side by side, each starting on its own; the held
  // sustains of every piece start from the state the one-pass render has there. Here every note is
  // held from its first frame (no attack or decay, so neither render takes the sine of a single
  // frame of its own), and the voice limit cuts some:
  //  - on a shared bank (plain tracks of one pan), a note of A starts a frequency's phasor, one of
  //    C another, one of B joins A's frequency, and A's note is cut long before the later pieces,
  //    whose tracks A's track no longer reaches: the banks still add A's frequency first;
  //  - a plain track of another pan, a lanes track (its own bank) with a square patch, and a
  //    detuned triangle patch;
  //  - 250 notes more start afterwards: the 257th note cuts the oldest.
  const std::uint32_t rate = 500;
  const Envelope env{0.0f, 0.0f, 0.6f, 0.1f};
  const auto held = [](int pitch, float start) { return ms::ScoreNote::make(static_cast<std::uint8_t>(pitch), start, kHeld, 90); };
  ms::Track a;
  a.volume = 0.05f;
  a.notes.push_back(held(60, 0.0f));
  ms::Track c = a;
  c.notes = {held(64, 1.0f)};
  ms::Track b = a;
  b.notes = {held(60, 2.0f)};
  ms::Track right = a;
  right.pan = 0.5f;
  right.notes = {held(67, 2.5f), held(72, 2.75f)};
  ms::Track laned;
  laned.volume = 0.03f;
  laned.instrument = patch_with(env, Wave::Square, 0.0f);
  laned.pan_automation = ms::AutomationLane{{{0.0f, -1.0f}, {900.0f, 1.0f}}};
  laned.notes.push_back(held(48, 2.9f));
  ms::Track detuned;
  detuned.volume = 0.03f;
  detuned.instrument = patch_with(env, Wave::Triangle, 11.0f);
  detuned.notes.push_back(held(55, 2.95f));
  ms::Track more;
  more.volume = 0.002f;
  for (int i = 0; i < 250; ++i) more.notes.push_back(held(70 + i % 20, 3.0f + 0.01f * static_cast<float>(i)));
  ms::Score s;
  s.tempo_bpm = 120.0f;
  for (const ms::Track& t : {a, c, b, right, laned, detuned, more}) s.add_track(t);
  const OscRenderer r(rate, env, Wave::Sine);
  const auto cuts = r.voice_cuts(s);
  ASSERT_FALSE(cuts.empty());
  ASSERT_FALSE(cuts[0].empty());
  EXPECT_NE(cuts[0][0], OscRenderer::kNoCut) << "A's note is cut";
  EXPECT_TRUE(cuts[1].empty()) << "C's is not";
  const AudioBuffer whole = r.render(s);
  ASSERT_EQ(whole.frames(), melvo_synth::renderer::max_render_frames(rate));
  ASSERT_GT(whole.frames(), 5 * OscRenderer::kPlayPieceFrames);
  ASSERT_LT(whole.peak(), 1.0f);
  std::vector<float> pieces(whole.samples.size(), 0.0f);
  const auto in_turn = [](std::size_t n, const std::function<void(std::size_t)>& task) {
    for (std::size_t i = 0; i < n; ++i) task(i);
  };
  ASSERT_TRUE(r.mix_for_play(s, cuts, pieces, true, in_turn, [] { return false; }, {}));
  std::size_t differing = 0;
  std::size_t first = whole.frames();
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (std::memcmp(&pieces[i], &whole.samples[i], sizeof(float)) == 0) continue;
    ++differing;
    first = std::min(first, i / 2);
  }
  EXPECT_EQ(differing, 0u) << "the first at frame " << first << ", piece " << first / OscRenderer::kPlayPieceFrames;
  EXPECT_GT(std::fabs(pieces[pieces.size() - 2]), 0.0f);
}

}  // namespace
