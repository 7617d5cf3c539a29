// The note mixer against the per-sample definition: envelope level, oscillator and gains computed
// for every frame exactly as written, with no stages, windows or blocks.
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include <melvo_core/score.hpp>

#include "melvo_synth/renderer.hpp"

namespace {

namespace ms = melvo_core::score;
using melvo_core::instrument::Patch;
using melvo_core::instrument::Wave;
using melvo_synth::renderer::Envelope;
using melvo_synth::renderer::OscRenderer;

// Adds one note into interleaved stereo `out`, left at 2k and right at 2k+1. The tests compare
// with ASSERT_EQ, so the order of float operations here is part of the expected result; regrouping
// a product can change the last bit.
void reference_note(std::uint32_t rate, const ms::ScoreNote& note, float spb, std::vector<float>& out, float volume,
                    float left, float right, Wave wave, const Envelope& env, float detune) {
  const float r = static_cast<float>(rate);
  // Pitch 69 gives 440 Hz and each 12 steps double it, so 81 gives 880 Hz.
  const float f = 440.0f * std::exp2((static_cast<float>(note.pitch) - 69.0f) / 12.0f);
  // Detune is in cents: 1200 would double the frequency, and -25 lowers it by a quarter of a
  // semitone.
  const float f2 = f * std::exp2(detune / 1200.0f);
  const float s0 = note.start * spb;
  const float d = note.duration * spb;
  // The clamp comes before the cast because converting a negative float to an unsigned type is
  // undefined.
  const std::size_t a = static_cast<std::size_t>(std::max(0.0f, std::trunc(s0 * r)));
  // The end still counts from the unclamped start: with s0 = -0.5, d = 0.75 and release 0.1 the
  // note stops at 0.35 s.
  std::size_t b = static_cast<std::size_t>(std::max(0.0f, std::ceil((s0 + d + env.release) * r)));
  b = std::min(b, out.size() / 2);
  for (std::size_t k = a; k < b; ++k) {
    // Time runs from the first written frame, so a note starting before 0 begins its attack at
    // frame 0 instead of joining partway through.
    const float t = static_cast<float>(k - a) * (1.0f / r);
    const float e = env.level(t, d);
    float w = melvo_synth::renderer::wave_value(wave, std::fmod(f * t, 1.0f));
    if (detune != 0.0f) {
      float ph2 = std::fmod(f2 * t, 1.0f);
      if (ph2 < 0.0f) ph2 += 1.0f;
      // Averaging the two oscillators keeps the detuned sum within the range of a single wave.
      w = (w + melvo_synth::renderer::wave_value(wave, ph2)) * 0.5f;
    }
    const float v = e * w * (volume * static_cast<float>(note.velocity) / 127.0f);
    out[2 * k] += left * v;
    out[2 * k + 1] += right * v;
  }
}

// The same with automation lanes, looked up at the song position of every frame.
void reference_note_lanes(std::uint32_t rate, const ms::ScoreNote& note, float spb, std::vector<float>& out,
                          float volume, float left, float right, const ms::AutomationLane* vl,
                          const ms::AutomationLane* pl, Wave wave, const Envelope& env) {
  const float r = static_cast<float>(rate);
  const float f = 440.0f * std::exp2((static_cast<float>(note.pitch) - 69.0f) / 12.0f);
  const float s0 = note.start * spb;
  const float d = note.duration * spb;
  const std::size_t a = static_cast<std::size_t>(std::max(0.0f, std::trunc(s0 * r)));
  const std::size_t b =
      std::min(static_cast<std::size_t>(std::max(0.0f, std::ceil((s0 + d + env.release) * r))), out.size() / 2);
  for (std::size_t k = a; k < b; ++k) {
    const float t = static_cast<float>(k - a) * (1.0f / r);
    const float e = env.level(t, d);
    const float w = melvo_synth::renderer::wave_value(wave, std::fmod(f * t, 1.0f));
    // Song position in beats, taken from the absolute frame k and not from the note's start: at
    // 16000 Hz and 0.5 s per beat, frame 16000 is beat 2.
    const float position = (static_cast<float>(k) * (1.0f / r)) * (1.0f / spb);
    // The lane replaces the track volume, and values below zero become silence instead of
    // inverting the wave.
    const float vol = vl ? std::fmax(0.0f, vl->value_at(position, volume)) : volume;
    auto gains = std::pair{left, right};
    // The pan value is limited to -1..1 before the pan law, and the resulting pair replaces both
    // static gains.
    if (pl) gains = ms::pan_law(std::fmin(std::fmax(pl->value_at(position, 0.0f), -1.0f), 1.0f));
    // Velocity is divided by 127 before the volume is applied, whereas reference_note multiplies
    // the two first; the rounding can differ.
    const float v = vol * (static_cast<float>(note.velocity) / 127.0f) * e * w;
    out[2 * k] += gains.first * v;
    out[2 * k + 1] += gains.second * v;
  }
}

struct Case {
  Envelope env;
  Wave wave;
  float detune;
  ms::ScoreNote note;
};

TEST(NoteMix, EqualsThePerSampleDefinition) {
  // Envelope values are attack, decay, sustain, release in seconds, while note start and length
  // are in beats. In the third case 0.1 beat at 0.5 s per beat is a 0.05 s gate, shorter than the
  // 0.1 s attack.
  const Case cases[] = {
      {{0.01f, 0.05f, 0.7f, 0.1f}, Wave::Sine, 0.0f, ms::ScoreNote::make(69, 0.0f, 1.0f, 127)},
      {{0.01f, 0.05f, 0.7f, 0.1f}, Wave::Square, 10.0f, ms::ScoreNote::make(40, 0.37f, 0.5f, 90)},
      {{0.1f, 0.05f, 0.7f, 0.1f}, Wave::Saw, 0.0f, ms::ScoreNote::make(100, 0.25f, 0.1f, 64)},  // gate < attack
      {{0.0f, 0.0f, 1.0f, 0.0f}, Wave::Triangle, -25.0f, ms::ScoreNote::make(60, 1.0f, 0.3f, 127)},
      {{0.02f, -0.5f, 0.4f, 0.3f}, Wave::Square, 0.0f, ms::ScoreNote::make(50, 0.1f, 0.4f, 100)},  // negative decay
      {{0.02f, 0.1f, 0.4f, -0.1f}, Wave::Saw, 3.0f, ms::ScoreNote::make(77, 0.0f, 0.6f, 30)},  // negative release
      {{0.3f, 0.3f, 0.5f, 2.0f}, Wave::Triangle, 0.0f, ms::ScoreNote::make(30, 0.5f, 0.8f, 127)},  // cut at the end
      {{0.01f, 0.05f, 1.5f, 0.1f}, Wave::Sine, 7.0f, ms::ScoreNote::make(127, 0.0f, 0.05f, 127)},
      {{0.01f, 0.05f, 0.7f, 0.1f}, Wave::Square, 0.0f, ms::ScoreNote::make(60, -1.0f, 1.5f, 127)},  // starts before 0
      {{0.01f, 0.05f, 0.7f, 0.1f}, Wave::Saw, 0.0f, ms::ScoreNote::make(60, 0.5f, -0.2f, 127)},  // negative length
      {{std::numeric_limits<float>::quiet_NaN(), 0.05f, 0.7f, 0.1f}, Wave::Triangle, 0.0f,
       ms::ScoreNote::make(64, 0.0f, 0.5f, 127)},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    for (std::uint32_t rate : {8000u, 44100u}) {
      // One second of stereo, prefilled with 0.25 so that a mixer that overwrites instead of
      // adding, or touches frames outside the note, fails the comparison.
      std::vector<float> got(2 * rate, 0.25f);
      std::vector<float> want = got;
      OscRenderer::mix_note_stereo(rate, c.note, 0.5f, got, 0.8f, 0.6f, 0.8f, nullptr, nullptr, c.wave, c.env,
                                   c.detune);
      reference_note(rate, c.note, 0.5f, want, 0.8f, 0.6f, 0.8f, c.wave, c.env, c.detune);
      for (std::size_t k = 0; k < got.size(); ++k)
        ASSERT_EQ(got[k], want[k]) << "case " << i << " at " << rate << " Hz, sample " << k;
    }
  }
}

TEST(NoteMix, PatchTracksInBlocksEqualOneWholePass) {
  // Overlapping notes in stored order that is not start order, crossing many block edges, with
  // detune, filter and gain.
  Patch patch;
  patch.wave = Wave::Saw;
  patch.attack = 0.02f;
  patch.decay = 0.1f;
  patch.sustain = 0.6f;
  patch.release = 0.4f;
  // Below 0.45 × 22050 = 9922.5 Hz, so the low-pass really runs and its state has to carry over
  // block edges.
  patch.cutoff_hz = 2500.0f;
  patch.detune_cents = 6.0f;
  patch.gain = 0.7f;
  ms::Track t;
  t.name = "pad";
  t.instrument = patch;
  t.volume = 0.9f;
  t.pan = -0.4f;
  for (int i = 0; i < 24; ++i) {
    // 7 and 24 share no factor, so each of the 24 start slots is used once, in the order 0, 7, 14,
    // 21, 4 and so on.
    const float start = static_cast<float>((i * 7) % 24) * 0.37f;
    t.notes.push_back(ms::ScoreNote::make(static_cast<std::uint8_t>(40 + (i * 5) % 30), start, 0.3f + 0.2f * static_cast<float>(i % 5), 100));
  }
  ms::Score s;
  s.tempo_bpm = 100.0f;
  s.add_track(t);
  const auto rendered = OscRenderer(22050).render(s);

  // Seconds per beat at the tempo set above: 60 / 100.
  const float spb = 0.6f;
  std::vector<float> scratch(rendered.samples.size(), 0.0f);
  const auto [l, r] = t.pan_gains();
  const Envelope env{patch.attack, patch.decay, patch.sustain, patch.release};
  // Notes are added in stored order, since float sums depend on the order of their terms.
  for (const auto& n : t.notes) reference_note(22050, n, spb, scratch, 0.9f, l, r, patch.wave, env, patch.detune_cents);
  // The filter runs once over the finished sum of notes, before the gain, because each output
  // depends on the one before it.
  melvo_synth::renderer::low_pass_stereo(scratch, patch.cutoff_hz, 22050);
  std::vector<float> want(scratch.size(), 0.0f);
  for (std::size_t i = 0; i < want.size(); ++i) want[i] += scratch[i] * patch.gain;
  melvo_synth::audio::AudioBuffer expected{want, 22050, 2};
  // Scaling depends on the peak of the whole mix, so it has to come last.
  expected.normalize_if_clipping();
  ASSERT_EQ(rendered.samples.size(), expected.samples.size());
  for (std::size_t i = 0; i < want.size(); ++i) ASSERT_EQ(rendered.samples[i], expected.samples[i]) << i;
}

TEST(NoteMix, PatchTrackWithLanesInBlocks) {
  Patch patch;
  patch.wave = Wave::Triangle;
  patch.cutoff_hz = 30000.0f;  // above 0.45 × rate: unfiltered
  patch.gain = 1.0f;
  ms::Track t;
  t.name = "lanes";
  t.instrument = patch;
  // The last point is below zero, so the end of the song exercises the volume floor.
  t.volume_automation = ms::AutomationLane{{{0.0f, 0.2f}, {3.0f, 1.2f}, {6.0f, -0.5f}}};
  // The lane climbs past 1, which exercises the pan limit.
  t.pan_automation = ms::AutomationLane{{{1.0f, -1.0f}, {5.0f, 2.0f}}};
  // Notes last 1.1 beats but start 0.7 apart, so neighbours overlap while both lanes move.
  for (int i = 0; i < 8; ++i)
    t.notes.push_back(ms::ScoreNote::make(static_cast<std::uint8_t>(50 + 3 * i), 0.7f * static_cast<float>(i), 1.1f, 90));
  // The tempo stays at its default; the 0.5 s per beat passed to the reference below requires that
  // to be 120.
  ms::Score s;
  s.add_track(t);
  const auto rendered = OscRenderer(16000).render(s);
  std::vector<float> want(rendered.samples.size(), 0.0f);
  const Envelope env{patch.attack, patch.decay, patch.sustain, patch.release};
  // These gains only fill the parameters: with a pan lane given, the reference replaces them on
  // every frame.
  const auto [l, r] = t.pan_gains();
  for (const auto& n : t.notes)
    reference_note_lanes(16000, n, 0.5f, want, 1.0f, l, r, &*t.volume_automation, &*t.pan_automation, patch.wave, env);
  // No filter or gain step is needed here, as the cut-off leaves the track unfiltered and the
  // patch gain is 1.
  melvo_synth::audio::AudioBuffer expected{want, 16000, 2};
  expected.normalize_if_clipping();
  ASSERT_EQ(rendered.samples.size(), expected.samples.size());
  for (std::size_t i = 0; i < want.size(); ++i) ASSERT_EQ(rendered.samples[i], expected.samples[i]) << i;
}

}  // namespace
