#include <cmath>
#include <limits>
#include <numbers>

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

constexpr float kCentre = 0.70710677f;

ms::Track track_with(std::initializer_list<ms::ScoreNote> notes) {
  ms::Track t;
  t.name = "t";
  for (const auto& n : notes) t.add(n);
  return t;
}

ms::Score score_with(std::initializer_list<ms::Track> tracks, float tempo = 120.0f) {
  ms::Score s;
  s.tempo_bpm = tempo;
  for (const auto& t : tracks) s.add_track(t);
  return s;
}

bool all_zero(const std::vector<float>& v) {
  for (float x : v)
    if (x != 0.0f) return false;
  return true;
}

// A plain sustained envelope makes sample values easy to predict.
const Envelope kFlat{0.0f, 0.0f, 1.0f, 0.1f};

TEST(OscRenderer, FrameCountsFollowThirtyTwoBitArithmetic) {
  const OscRenderer r(44100);
  const AudioBuffer empty = r.render(ms::Score{});
  EXPECT_EQ(empty.channels, 2);
  EXPECT_EQ(empty.sample_rate, 44100u);
  EXPECT_EQ(empty.frames(), 6616u);
  EXPECT_TRUE(all_zero(empty.samples));

  const AudioBuffer one = r.render(score_with({track_with({ms::ScoreNote::make(60, 0.0f, 4.0f, 100)})}));
  EXPECT_EQ(one.frames(), 94815u);
  EXPECT_EQ(one.samples.size(), 2u * 94815u);
}

TEST(OscRenderer, SineNoteAfterAttackAndDecay) {
  const OscRenderer r(44100);
  const AudioBuffer b = r.render(score_with({track_with({ms::ScoreNote::make(69, 0.0f, 4.0f, 127)})}));
  for (std::size_t k : {2700u, 5000u, 12345u, 44099u}) {
    const double t = static_cast<double>(k) / 44100.0;
    const double expected = 0.7 * kCentre * std::sin(2.0 * std::numbers::pi * 440.0 * t);
    EXPECT_NEAR(b.samples[2 * k], expected, 2e-4) << "frame " << k;
    EXPECT_FLOAT_EQ(b.samples[2 * k], b.samples[2 * k + 1]) << "frame " << k;
  }
  // Every note starts at phase 0.
  EXPECT_EQ(b.samples[0], 0.0f);
}

TEST(OscRenderer, WaveShapesAtPhases) {
  struct Case {
    Wave wave;
    float phase;
    float value;
  };
  const Case cases[] = {
      {Wave::Square, 0.25f, 1.0f},  {Wave::Square, 0.75f, -1.0f}, {Wave::Square, 0.0f, 1.0f},
      {Wave::Triangle, 0.0f, -1.0f}, {Wave::Triangle, 0.25f, 0.0f}, {Wave::Triangle, 0.5f, 1.0f},
      {Wave::Triangle, 0.75f, 0.0f}, {Wave::Saw, 0.0f, -1.0f},      {Wave::Saw, 0.5f, 0.0f},
      {Wave::Saw, 0.75f, 0.5f},      {Wave::Sine, 0.25f, 1.0f},     {Wave::Sine, 0.0f, 0.0f},
  };
  for (const Case& c : cases)
    EXPECT_NEAR(melvo_synth::renderer::wave_value(c.wave, c.phase), c.value, 1e-6f)
        << static_cast<int>(c.wave) << " at " << c.phase;
}

TEST(OscRenderer, SquareNoteThroughTheRenderer) {
  // 440 Hz at 1760 Hz: a quarter cycle per frame.
  const OscRenderer r(1760, kFlat, Wave::Square);
  const AudioBuffer b = r.render(score_with({track_with({ms::ScoreNote::make(69, 0.0f, 1.0f, 127)})}));
  // Frames at the quarter and three-quarter phases (the others sit on the edges of the wave).
  for (std::size_t k : {1u, 5u, 9u}) EXPECT_FLOAT_EQ(b.samples[2 * k], kCentre) << k;
  for (std::size_t k : {3u, 7u, 11u}) EXPECT_FLOAT_EQ(b.samples[2 * k], -kCentre) << k;
}

float render_patch_sample(float detune, std::size_t frame) {
  Patch p;
  p.wave = Wave::Saw;
  p.attack = 0.0f;
  p.decay = 0.0f;
  p.sustain = 1.0f;
  p.release = 0.1f;
  p.cutoff_hz = 20000.0f;  // at 44100 Hz above 0.45 × rate: unfiltered
  p.detune_cents = detune;
  p.gain = 1.0f;
  ms::Track t = track_with({ms::ScoreNote::make(57, 0.0f, 2.0f, 127)});
  t.instrument = p;
  return OscRenderer(44100).render(score_with({t})).samples[2 * frame];
}

TEST(OscRenderer, DetuneAddsASecondOscillator) {
  const float f = 220.0f;
  const float f2 = f * std::exp2(10.0f / 1200.0f);
  for (std::size_t k : {100u, 1001u, 30000u}) {
    const float t = static_cast<float>(k) * (1.0f / 44100.0f);
    const float w1 = 2.0f * std::fmod(f * t, 1.0f) - 1.0f;
    const float w2 = 2.0f * std::fmod(f2 * t, 1.0f) - 1.0f;
    EXPECT_NEAR(render_patch_sample(0.0f, k), w1 * kCentre, 1e-5f) << k;
    EXPECT_NEAR(render_patch_sample(10.0f, k), (w1 + w2) * 0.5f * kCentre, 1e-5f) << k;
  }
}

TEST(OscRenderer, SilentTracksAddNothing) {
  const ms::ScoreNote note = ms::ScoreNote::make(60, 0.0f, 1.0f, 100);
  ms::Track muted = track_with({note});
  muted.mute = true;
  ms::Track quiet = track_with({note});
  quiet.volume = -1.0f;
  ms::Track silent_velocity = track_with({ms::ScoreNote::make(60, 0.0f, 1.0f, 0)});
  ms::Track negative_gain = track_with({note});
  negative_gain.instrument = Patch{};
  negative_gain.instrument->gain = -0.5f;
  ms::Track not_soloed = track_with({note});
  ms::Track soloed_silent = track_with({});
  soloed_silent.solo = true;

  const ms::Score cases[] = {
      score_with({muted}),
      score_with({quiet}),
      score_with({silent_velocity}),
      score_with({negative_gain}),
      score_with({not_soloed, soloed_silent}),
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const AudioBuffer b = OscRenderer(44100).render(cases[i]);
    EXPECT_EQ(b.frames(), 28666u) << i;  // the silent notes still count for the length
    EXPECT_TRUE(all_zero(b.samples)) << "case " << i;
  }
  // The soloed track is heard while the others are not.
  ms::Track loud = track_with({note});
  loud.solo = true;
  EXPECT_FALSE(all_zero(OscRenderer(44100).render(score_with({loud, not_soloed})).samples));
  EXPECT_EQ(OscRenderer(44100).render(score_with({loud, not_soloed})),
            OscRenderer(44100).render(score_with({loud, muted})));
}

TEST(OscRenderer, LowPassWindowAndCoefficient) {
  const float alpha = (1.0f / 44100.0f) / (1.0f / (1000.0f * 6.2831855f) + 1.0f / 44100.0f);
  EXPECT_NEAR(alpha, 0.1247f, 1e-4f);
  std::vector<float> impulse = {1.0f, 5.0f, 0.0f, 0.0f, 0.0f, 0.0f};
  melvo_synth::renderer::low_pass_stereo(impulse, 1000.0f, 44100);
  EXPECT_FLOAT_EQ(impulse[0], alpha);
  EXPECT_FLOAT_EQ(impulse[2], alpha * (1.0f - alpha));
  EXPECT_FLOAT_EQ(impulse[1], 5.0f * alpha);  // right channel filtered with its own state
  EXPECT_FLOAT_EQ(impulse[3], 5.0f * alpha * (1.0f - alpha));

  for (float cutoff : {20000.0f, 19845.0f, 0.0f, -10.0f, std::numeric_limits<float>::quiet_NaN()}) {
    std::vector<float> v = {1.0f, -1.0f, 0.5f, 0.25f};
    melvo_synth::renderer::low_pass_stereo(v, cutoff, 44100);
    EXPECT_EQ(v, (std::vector<float>{1.0f, -1.0f, 0.5f, 0.25f})) << cutoff;
  }

  // A patch track with a 1000 Hz cut-off is the unfiltered patch track run through the filter.
  ms::Track t = track_with({ms::ScoreNote::make(81, 0.0f, 1.0f, 127)});
  t.instrument = Patch{};
  t.instrument->wave = Wave::Square;
  t.instrument->cutoff_hz = 30000.0f;
  AudioBuffer open = OscRenderer(44100).render(score_with({t}));
  t.instrument->cutoff_hz = 1000.0f;
  const AudioBuffer closed = OscRenderer(44100).render(score_with({t}));
  melvo_synth::renderer::low_pass_stereo(open.samples, 1000.0f, 44100);
  EXPECT_EQ(open.samples, closed.samples);
}

TEST(OscRenderer, NoteReleasePastTheEndIsCut) {
  ms::Track t = track_with({ms::ScoreNote::make(60, 0.0f, 1.0f, 127)});
  t.instrument = Patch{};
  t.instrument->wave = Wave::Square;
  t.instrument->sustain = 1.0f;
  t.instrument->release = 3.0f;  // longer than the room the default release leaves
  const AudioBuffer b = OscRenderer(44100).render(score_with({t}));
  EXPECT_EQ(b.frames(), 28666u);
  EXPECT_NE(b.samples[2 * 28665], 0.0f);  // still sounding in the last frame
}

TEST(OscRenderer, PanLaneOverridesStaticPan) {
  ms::Track t = track_with({ms::ScoreNote::make(69, 0.0f, 1.0f, 127)});
  t.pan = 0.8f;
  t.pan_automation = ms::AutomationLane{{{0.0f, -1.0f}}};
  const AudioBuffer b = OscRenderer(44100, kFlat, Wave::Square).render(score_with({t}));
  for (std::size_t k : {10u, 500u, 10000u}) {
    EXPECT_NEAR(std::fabs(b.samples[2 * k]), 1.0f, 1e-6f) << k;
    EXPECT_NEAR(b.samples[2 * k + 1], 0.0f, 1e-6f) << k;
  }
  // A lane without points is ignored.
  t.pan_automation = ms::AutomationLane{};
  ms::Track plain = t;
  plain.pan_automation.reset();
  EXPECT_EQ(OscRenderer(44100).render(score_with({t})), OscRenderer(44100).render(score_with({plain})));
}

TEST(OscRenderer, VolumeLaneFollowsTheSongPosition) {
  ms::Track t = track_with({ms::ScoreNote::make(69, 0.0f, 2.0f, 127)});
  t.volume_automation = ms::AutomationLane{{{0.0f, 0.0f}, {2.0f, 1.0f}}};
  const AudioBuffer b = OscRenderer(44100, kFlat, Wave::Square).render(score_with({t}));
  // 120 beats per minute: beat 1 is frame 22050, where the lane is at 0.5.
  EXPECT_NEAR(std::fabs(b.samples[2 * 22050]), 0.5f * kCentre, 1e-4f);
  EXPECT_NEAR(std::fabs(b.samples[2 * 11025]), 0.25f * kCentre, 1e-4f);
}

TEST(OscRenderer, ClippingMixIsScaledToFullScale) {
  ms::Track t = track_with({ms::ScoreNote::make(69, 0.0f, 1.0f, 127)});
  const AudioBuffer single = OscRenderer(1760, kFlat, Wave::Square).render(score_with({t}));
  const AudioBuffer loud = OscRenderer(1760, kFlat, Wave::Square).render(score_with({t, t, t, t, t}));
  EXPECT_FLOAT_EQ(loud.peak(), 1.0f);
  const float peak5 = 5.0f * kCentre;
  for (std::size_t i = 0; i < 16; ++i) EXPECT_NEAR(loud.samples[i], single.samples[i] * 5.0f / peak5, 1e-6f) << i;
}

TEST(OscRenderer, MasterEffectsAreApplied) {
  // A silent note later keeps room for the echo.
  ms::Score s = score_with(
      {track_with({ms::ScoreNote::make(69, 0.0f, 0.5f, 127), ms::ScoreNote::make(69, 2.0f, 0.5f, 0)})});
  const AudioBuffer dry = OscRenderer(44100).render(s);
  s.master_delay = ms::DelayParams{1.0f, 0.5f, 0.5f};
  const AudioBuffer echoed = OscRenderer(44100).render(s);
  // Half a beat of note, then silence until the first echo one beat later.
  ASSERT_EQ(echoed.frames(), 61740u);
  EXPECT_EQ(dry.samples[2 * 23000], 0.0f);
  EXPECT_NE(echoed.samples[2 * 23000], 0.0f);
  EXPECT_FLOAT_EQ(echoed.samples[2 * 1000], 0.5f * dry.samples[2 * 1000]);
}

TEST(OscRenderer, RenderLengthIsBounded) {
  // The tempo floor of one beat per minute applies to every path: tempo 0, negative or NaN
  // renders like tempo 1 (60 s per beat).
  for (float tempo : {0.0f, -5.0f, 0.5f, 1.0f, std::numeric_limits<float>::quiet_NaN()}) {
    const AudioBuffer b =
        OscRenderer(1000).render(score_with({track_with({ms::ScoreNote::make(60, 0.0f, 1.0f, 100)})}, tempo));
    EXPECT_EQ(b.frames(), 60150u) << tempo;
  }
  // A note far away gives at most thirty minutes, silent, instead of an enormous allocation.
  const AudioBuffer far =
      OscRenderer(1000).render(score_with({track_with({ms::ScoreNote::make(60, 1e9f, 1.0f, 100)})}));
  EXPECT_EQ(far.frames(), 1800u * 1000u);
  EXPECT_TRUE(all_zero(far.samples));
  EXPECT_EQ(melvo_synth::renderer::max_render_frames(44100), 79380000u);
}

TEST(OscRenderer, DurationUsesTheSharedTempoFloor) {
  ms::Score s = score_with({track_with({ms::ScoreNote::make(60, 1.0f, 2.0f, 100)})});
  ms::Track clip_track;
  clip_track.audio = melvo_core::audio_clip::AudioClip{};
  clip_track.audio->samples = std::vector<float>(44100, 0.1f);
  clip_track.audio->sample_rate = 44100;
  clip_track.audio->start_beat = 2.0f;
  s.add_track(clip_track);
  const float spb = melvo_synth::renderer::seconds_per_beat(s.tempo_bpm);
  EXPECT_EQ(spb, 0.5f);
  EXPECT_EQ(melvo_synth::renderer::duration_beats(s, spb), s.duration_beats());
  EXPECT_EQ(melvo_synth::renderer::duration_beats(s, spb), 4.0f);
  s.tempo_bpm = 0.0f;
  EXPECT_FLOAT_EQ(melvo_synth::renderer::duration_beats(s, melvo_synth::renderer::seconds_per_beat(0.0f)),
                  3.0f);  // the clip's second is 1/60 beat at 60 s per beat
}

TEST(OscRenderer, MixNoteNeverGrowsTheOutput) {
  std::vector<float> out(20, 0.0f);
  OscRenderer::mix_note_stereo(44100, ms::ScoreNote::make(69, 0.0f, 10.0f, 127), 0.5f, out, 1.0f, 1.0f, 1.0f,
                               nullptr, nullptr, Wave::Square, kFlat, 0.0f);
  EXPECT_EQ(out.size(), 20u);
  EXPECT_EQ(out[0], 1.0f);
  // A note that starts past the end adds nothing.
  std::vector<float> late(20, 0.0f);
  OscRenderer::mix_note_stereo(44100, ms::ScoreNote::make(69, 1.0f, 1.0f, 127), 0.5f, late, 1.0f, 1.0f, 1.0f,
                               nullptr, nullptr, Wave::Square, kFlat, 0.0f);
  EXPECT_TRUE(all_zero(late));
}

// ---- the voice limit ----------------------------------------------------------------------------

// The first frame of a note at 120 beats per minute and 44.1 kHz, as the renderer computes it.
std::size_t first_frame(float beat) { return static_cast<std::size_t>(beat * 0.5f * 44100.0f); }

TEST(VoiceLimit, TheOldestHeldNotesGiveWay) {
  const OscRenderer r(44100);
  ms::Track full;
  for (int i = 0; i < 256; ++i) full.notes.push_back(ms::ScoreNote{static_cast<std::uint8_t>(40 + i % 50), 0.01f * i, 10, 90});
  EXPECT_TRUE(r.voice_cuts(score_with({full})).empty());

  // 300 held notes over two tracks: the 44 oldest (all on the first track) stop where notes 257 to
  // 300 start; a note ending before the crowd never counts.
  ms::Track older;
  ms::Track newer;
  older.notes.push_back(ms::ScoreNote{30, 0.0f, 0.001f, 90});
  for (int i = 0; i < 150; ++i) older.notes.push_back(ms::ScoreNote{40, 1.0f + 0.01f * i, 10, 90});
  for (int i = 150; i < 300; ++i) newer.notes.push_back(ms::ScoreNote{50, 1.0f + 0.01f * i, 10, 90});
  const auto cuts = r.voice_cuts(score_with({older, newer}));
  ASSERT_EQ(cuts.size(), 2u);
  ASSERT_EQ(cuts[0].size(), 151u);
  EXPECT_TRUE(cuts[1].empty());
  EXPECT_EQ(cuts[0][0], OscRenderer::kNoCut);
  for (int i = 0; i < 150; ++i) {
    const std::size_t want = i < 44 ? first_frame(1.0f + 0.01f * (256 + i)) : OscRenderer::kNoCut;
    EXPECT_EQ(cuts[0][static_cast<std::size_t>(i) + 1], want) << i;
  }
}

TEST(VoiceLimit, ANoteInItsReleaseGoesBeforeAnOlderHeldOne) {
  // A long release keeps a short note sounding; when the 257th note starts, that note is cut, not
  // the older one still held.
  const OscRenderer r(44100, Envelope{0.0f, 0.0f, 1.0f, 4.0f}, Wave::Sine);
  ms::Track t;
  t.notes.push_back(ms::ScoreNote{40, 0.0f, 10.0f, 90});
  t.notes.push_back(ms::ScoreNote{41, 0.01f, 0.02f, 90});
  for (int i = 0; i < 254; ++i) t.notes.push_back(ms::ScoreNote{50, 0.02f + 0.001f * i, 10.0f, 90});
  t.notes.push_back(ms::ScoreNote{60, 1.0f, 1.0f, 90});
  const auto cuts = r.voice_cuts(score_with({t}));
  ASSERT_EQ(cuts.size(), 1u);
  ASSERT_EQ(cuts[0].size(), 257u);
  EXPECT_EQ(cuts[0][1], first_frame(1.0f));
  for (std::size_t i = 0; i < 257; ++i) {
    if (i != 1) {
      EXPECT_EQ(cuts[0][i], OscRenderer::kNoCut) << i;
    }
  }
}

TEST(VoiceLimit, NotesPastTheLimitAreNotHeard) {
  // 300 notes starting together: the 44 first given way at once, so the render is the render of
  // the last 256, sample for sample, in every kind of track.
  for (bool patch : {false, true}) {
    ms::Track all;
    if (patch) all.instrument = Patch{};
    for (int i = 0; i < 300; ++i) all.notes.push_back(ms::ScoreNote{static_cast<std::uint8_t>(36 + i % 60), 0, 2, 1});
    ms::Track kept = all;
    kept.notes.erase(kept.notes.begin(), kept.notes.begin() + 44);
    const OscRenderer r(8000);
    const AudioBuffer heard = r.render(score_with({all}));
    EXPECT_EQ(heard, r.render(score_with({kept}))) << patch;
    EXPECT_FALSE(all_zero(heard.samples));
  }
}

TEST(VoiceLimit, OneTrackAtATimeMatchesTheWholeRender) {
  // Tracks rendered on their own keep the cuts of the whole score, hold only their sounding frames
  // and add up to the whole render (the filtered track, which rings to its own end, lasts longest).
  ms::Track late;
  late.instrument = Patch{};
  late.instrument->cutoff_hz = 900.0f;
  for (int i = 0; i < 200; ++i) late.notes.push_back(ms::ScoreNote{static_cast<std::uint8_t>(40 + i % 30), 6.0f + 0.01f * i, 6, 2});
  ms::Track early;
  for (int i = 0; i < 100; ++i) early.notes.push_back(ms::ScoreNote{static_cast<std::uint8_t>(50 + i % 30), 5.5f + 0.02f * i, 3, 2});
  const ms::Score s = score_with({early, late});
  const OscRenderer r(8000);
  const auto cuts = r.voice_cuts(s);
  ASSERT_FALSE(cuts.empty());
  const AudioBuffer whole = r.render(s);
  std::vector<float> sum(whole.samples.size(), 0.0f);
  for (std::size_t ti = 0; ti < 2; ++ti) {
    const auto part = r.render_track(s, ti, cuts);
    ms::Score alone = score_with({s.tracks[ti]});
    EXPECT_EQ(part.frames, r.render(alone).frames());
    // Beat 5.5 is frame 22000; the filtered track starts on its block boundary before beat 6.
    EXPECT_EQ(part.offset, ti == 0 ? 22000u : 24000u / 2048 * 2048);
    ASSERT_LE(part.offset + part.samples.size() / 2, sum.size() / 2);
    for (std::size_t k = 0; k < part.samples.size(); ++k) sum[2 * part.offset + k] += part.samples[k];
  }
  for (std::size_t k = 0; k < sum.size(); ++k) ASSERT_NEAR(sum[k], whole.samples[k], 1e-6f) << k;
}
}  // namespace
