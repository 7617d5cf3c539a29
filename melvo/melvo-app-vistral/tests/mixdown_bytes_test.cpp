// Ordinary scores mix down to exactly the bytes they always did. The digests below were taken
// from the straightforward renders (every track over the whole song, each clip read on its own)
// before the renders learnt to skip silence, share clips and limit voices; any change to an
// ordinary score's samples, down to the sign of a zero, shows here.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <base/blake3.hpp>
#include <melvo_app_vistral/audio.hpp>
#include <melvo_synth/soundfont.hpp>

namespace {

namespace au = melvo_app_vistral::audio;
namespace ms = melvo_core::score;
using melvo_core::instrument::Patch;
using melvo_core::instrument::Wave;
using melvo_synth::audio::AudioBuffer;

constexpr std::uint32_t kRate = 44100;

std::string digest(const AudioBuffer& b) {
  std::vector<std::uint8_t> bytes(b.samples.size() * 4);
  if (!bytes.empty()) std::memcpy(bytes.data(), b.samples.data(), bytes.size());
  return std::to_string(b.frames()) + " " + base::to_hex(base::blake3(std::span<const std::uint8_t>(bytes)));
}

ms::ScoreNote note(int pitch, float start, float duration, int velocity = 100) {
  return ms::ScoreNote::make(static_cast<std::uint8_t>(pitch), start, duration, static_cast<std::uint8_t>(velocity));
}

Patch patch(Wave wave, float cutoff, float detune, float release, float gain = 1.0f) {
  Patch p;
  p.wave = wave;
  p.cutoff_hz = cutoff;
  p.detune_cents = detune;
  p.release = release;
  p.gain = gain;
  return p;
}

// Eight bars in A minor: a filtered detuned saw lead, a square bass whose notes leave gaps for the
// filter to ring into, plain sine pads with volume and pan lanes, a quiet track and a muted one.
ms::Score song() {
  ms::Score s;
  s.tempo_bpm = 132.0f;
  ms::Track lead;
  lead.name = "lead";
  lead.instrument = patch(Wave::Saw, 2400.0f, 7.0f, 0.3f, 1.2f);
  for (int i = 0; i < 48; ++i) lead.notes.push_back(note(69 + (i * 5) % 12, 2.0f + i * 0.5f, 0.4f, 70 + i % 50));
  lead.pan = -0.3f;
  ms::Track bass;
  bass.name = "bass";
  bass.instrument = patch(Wave::Square, 400.0f, 0.0f, 0.1f);
  for (int bar = 0; bar < 8; ++bar) bass.notes.push_back(note(33 + (bar % 4) * 2, bar * 4.0f, 1.5f, 110));
  bass.volume = 0.8f;
  ms::Track pads;
  pads.name = "pads";
  for (int bar = 0; bar < 8; ++bar)
    for (int k : {57, 60, 64}) pads.notes.push_back(note(k + (bar % 2) * 2, bar * 4.0f, 4.0f, 60));
  pads.volume_automation = ms::AutomationLane{};
  pads.volume_automation->add_point(0.0f, 0.2f);
  pads.volume_automation->add_point(16.0f, 0.9f);
  pads.pan_automation = ms::AutomationLane{};
  pads.pan_automation->add_point(8.0f, 0.7f);
  ms::Track quiet;
  quiet.name = "quiet";
  quiet.instrument = patch(Wave::Triangle, 20000.0f, 0.0f, 0.5f);
  quiet.notes.push_back(note(81, 20.0f, 2.0f, 30));
  ms::Track muted;
  muted.name = "muted";
  muted.mute = true;
  muted.notes.push_back(note(40, 0.0f, 30.0f));
  s.tracks = {lead, bass, pads, quiet, muted};
  return s;
}

std::vector<float> tone(std::size_t n, float hz, std::uint32_t rate) {
  std::vector<float> v(n);
  for (std::size_t i = 0; i < n; ++i)
    v[i] = 0.6f * std::sin(6.2831855f * hz * static_cast<float>(i) / static_cast<float>(rate));
  return v;
}

ms::Track clip_track(std::vector<float> samples, std::uint32_t rate, float start) {
  ms::Track t;
  t.name = "voz";
  t.view = ms::TrackView::Onda;
  t.audio = melvo_core::audio_clip::AudioClip{};
  t.audio->samples = std::move(samples);
  t.audio->sample_rate = rate;
  t.audio->start_beat = start;
  return t;
}

// The song with edits and clips: the first track is silenced for two beats (its negative samples
// become −0.0 there, which the later tracks leave or turn into +0.0 exactly as before), a clip at
// a foreign rate, a clip on a track that also has notes, a shifted clip, a clip starting before
// and running past everything else.
ms::Score song_with_clips() {
  ms::Score s = song();
  s.tracks[0].wave = ms::WaveLayer{};
  s.tracks[0].wave->ops = {ms::Silence{4.0f, 6.0f}, ms::FadeIn{2.0f, 3.0f}};
  s.tracks[2].wave = ms::WaveLayer{};
  s.tracks[2].wave->ops = {ms::Gain{0.0f, 8.0f, 1.5f}, ms::FadeOut{28.0f, 32.0f}};
  s.tracks.push_back(clip_track(tone(30000, 330.0f, 22050), 22050, 3.0f));
  ms::Track sung = clip_track(tone(20000, 220.0f, kRate), kRate, 10.0f);
  sung.notes.push_back(note(64, 9.0f, 2.0f));
  sung.pan = 0.5f;
  s.tracks.push_back(sung);
  ms::Track shifted = clip_track(tone(8192, 440.0f, kRate), kRate, 12.0f);
  shifted.audio->pitch_semitones = 3.0f;
  s.tracks.push_back(shifted);
  s.tracks.push_back(clip_track(tone(kRate * 20, 110.0f, kRate), kRate, 0.5f));
  return s;
}

const melvo_synth::soundfont::SharedSoundFont& bank() {
  static const melvo_synth::soundfont::SharedSoundFont loaded = [] {
    auto b = melvo_synth::soundfont::SoundFont::load("/usr/share/sounds/sf2/TimGM6mb.sf2");
    if (!b) ADD_FAILURE() << b.error().to_string();
    return b ? *b : nullptr;
  }();
  return loaded;
}

au::OptionalRenderer sf_renderer(std::size_t tracks) {
  au::MultiProgramRenderer r(bank(), kRate);
  r.tail_seconds = 1.0f;
  for (std::size_t i = 0; i < tracks; ++i) r = std::move(r).with_track_program(i, static_cast<std::uint8_t>(i * 9 % 128));
  return r;
}

TEST(MixdownBytes, OscillatorsAsBefore) {
  ms::Score s = song();
  EXPECT_EQ(digest(au::render_score(s, std::nullopt, kRate)), "648070 984030b636acac71b7c745173eeb961eb1cffac14043013412f0ca3f76147254");
  s.master_delay = ms::DelayParams{0.75f, 0.35f, 0.3f};
  s.master_reverb = ms::ReverbParams{0.6f, 0.4f, 0.25f};
  EXPECT_EQ(digest(au::render_score(s, std::nullopt, 48000)), "705382 668c13083ffaa7520ad86f3223773cdb28ec6ce14dfbe41ed9fdd93adb9003cb");
}

// A sine track silenced for two beats keeps −0.0 where its wave was negative when it is alone; a
// later track that is silent there turns them into +0.0.
ms::Score silenced(bool with_later_clip) {
  ms::Score s;
  ms::Track a;
  a.name = "a";
  a.notes = {note(57, 0.0f, 8.0f)};
  a.wave = ms::WaveLayer{};
  a.wave->ops = {ms::Silence{2.0f, 4.0f}};
  s.tracks.push_back(a);
  if (with_later_clip) s.tracks.push_back(clip_track(tone(4000, 200.0f, kRate), kRate, 6.0f));
  return s;
}

std::size_t negative_zeros(const AudioBuffer& b) {
  std::size_t n = 0;
  for (float x : b.samples) n += x == 0.0f && std::signbit(x) ? 1 : 0;
  return n;
}

TEST(MixdownBytes, SignsOfZeroAsBefore) {
  const AudioBuffer alone = au::render_with_wave(silenced(false), std::nullopt, kRate);
  EXPECT_GT(negative_zeros(alone), 10000u);
  EXPECT_EQ(digest(alone), "183015 d4cae19b8c081ffe2d31015dae36a46ad9b290946e74e2bd89e6a3929897acb2");
  const AudioBuffer two = au::render_with_wave(silenced(true), std::nullopt, kRate);
  EXPECT_EQ(negative_zeros(two), 0u);
  EXPECT_EQ(digest(two), "183015 e3542ea9f3ee41a6cdd76d03e562755004ad6bc501d1dcc3a65048e01c3dee61");
}

TEST(MixdownBytes, ClipsAndEditsAsBefore) {
  ms::Score s = song_with_clips();
  EXPECT_EQ(digest(au::render_with_wave(s, std::nullopt, kRate)), "898638 35c3710ac972f11859f1c9c1f5c9c28ef241c46643529d6951f6707ad3260806");
  s.master_reverb = ms::ReverbParams{0.5f, 0.5f, 0.3f};
  s.tracks[3].solo = true;
  s.tracks[6].solo = true;
  EXPECT_EQ(digest(au::render_with_wave(s, std::nullopt, kRate)), "447616 81b5b8ab47f128bc030a496de0eb2d8b2d2f1076e852291e3e9b95bac47d8bf3");
}

// Tracks naming one recording (its storage shared, as the clips of one file are once loaded) at
// several starts, volumes and pans, one of them with a note and one under edits; forty more
// adding it at one start; and the lead under a dozen edits of every kind, overlapping, reversed
// and empty.
ms::Score shared_clips_and_edits() {
  ms::Score s = song();
  const melvo_core::audio_clip::Samples shared(tone(12000, 262.0f, 22050));
  for (int i = 0; i < 4; ++i) {
    ms::Track t = clip_track({}, 22050, 1.5f * static_cast<float>(i));
    t.audio->samples = shared;
    t.pan = -0.6f + 0.4f * static_cast<float>(i);
    t.volume = 0.5f + 0.1f * static_cast<float>(i);
    if (i == 2) t.notes.push_back(note(67, 6.0f, 1.0f));
    if (i == 3) t.wave = ms::WaveLayer{{ms::FadeIn{4.5f, 5.5f}, ms::Gain{5.0f, 6.0f, 0.7f}}};
    s.tracks.push_back(t);
  }
  for (int i = 0; i < 40; ++i) {
    ms::Track t = clip_track({}, 22050, 8.0f);
    t.audio->samples = shared;
    t.volume = 0.05f;
    s.tracks.push_back(t);
  }
  s.tracks[0].wave = ms::WaveLayer{{ms::FadeIn{0.0f, 2.0f}, ms::Gain{1.0f, 20.0f, 0.8f}, ms::FadeOut{18.0f, 24.0f},
                                    ms::Silence{5.0f, 5.5f}, ms::FadeIn{6.0f, 10.0f}, ms::Gain{7.0f, 9.0f, 1.3f},
                                    ms::FadeOut{8.0f, 12.0f}, ms::Gain{-3.0f, 30.0f, 0.9f}, ms::FadeIn{12.0f, 13.0f},
                                    ms::Silence{14.0f, 14.25f}, ms::FadeOut{22.0f, 21.0f}, ms::Gain{3.0f, 3.0f, 2.0f}}};
  return s;
}

TEST(MixdownBytes, SharedClipsAndManyEditsAsBefore) {
  const ms::Score s = shared_clips_and_edits();
  EXPECT_EQ(digest(au::render_with_wave(s, std::nullopt, kRate)), "648070 46be5a65bc06b559450f46ce38fb1ce1dff452857212e3194929ffa179d244c8");
  EXPECT_EQ(digest(au::render_with_wave(s, std::nullopt, 48000)), "705382 55c14b7ff71b34e5ba478052f256011d21b4f87d4197c71b77a982e7352f30a4");
  EXPECT_EQ(digest(au::render_with_wave(s, sf_renderer(s.tracks.size()), kRate)), "685554 7b2a2d712d62a82872c18d45d8e0cb61cc3ddd27287895c5a22d626d32678708");
}

TEST(MixdownBytes, SoundFontAsBefore) {
  const ms::Score s = song();
  EXPECT_EQ(digest(au::render_score(s, sf_renderer(s.tracks.size()), kRate)), "685554 b45ac46ae94e9c62c333db1c162d20db92482ed4130a50975c052f52cdcf8e4a");
  const ms::Score clips = song_with_clips();
  EXPECT_EQ(digest(au::render_with_wave(clips, sf_renderer(clips.tracks.size()), kRate)), "892022 663186e3346284e205ee701e135474c9c63b4f384a61998e856f7306e95f1629");
}

}  // namespace
