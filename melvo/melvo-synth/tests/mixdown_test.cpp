// The mixdown of a whole score rendered as stems side by side: the same samples whatever the number
// of threads, the one-pass render's samples for the oscillators, only the changed stems rendered
// again, and the same exported file however many renders came before.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <melvo_synth/effects.hpp>
#include <melvo_synth/metronome.hpp>
#include <melvo_synth/mixdown.hpp>
#include <melvo_synth/parallel.hpp>
#include <melvo_synth/renderer.hpp>
#include <melvo_synth/soundfont.hpp>
#include <melvo_synth/soundfont_multi.hpp>
#include <melvo_synth/wav.hpp>

#include "../src/play_sum.hpp"
#include "../src/soundfont_plan.hpp"
#include "synth_support.hpp"

namespace {

namespace ms = melvo_core::score;
namespace md = melvo_synth::mixdown;
using melvo_core::instrument::Patch;
using melvo_core::instrument::Wave;
using melvo_synth::audio::AudioBuffer;
using melvo_synth::soundfont_multi::MultiProgramRenderer;

constexpr std::uint32_t kRate = 44100;

const melvo_synth::soundfont::SharedSoundFont& bank() { return synth_test::timgm6mb(); }

MultiProgramRenderer bank_renderer(std::size_t tracks) {
  MultiProgramRenderer r(bank(), kRate);
  r.tail_seconds = 0.5f;
  for (std::size_t i = 0; i < tracks; ++i)
    r = std::move(r).with_track_program(i, static_cast<std::uint8_t>((i * 7 + 1) % 128));
  return r;
}

ms::ScoreNote note(int pitch, float start, float duration, int velocity = 100) {
  return ms::ScoreNote::make(static_cast<std::uint8_t>(pitch), start, duration, static_cast<std::uint8_t>(velocity));
}

Patch patch(Wave wave, float cutoff, float detune, float release) {
  Patch p;
  p.wave = wave;
  p.cutoff_hz = cutoff;
  p.detune_cents = detune;
  p.release = release;
  return p;
}

// Four bars: a filtered patch lead, plain sine chords that overlap (on a later track, so their
// notes are summed before they reach the mix), a square bass and lanes on the chords.
ms::Score song(int bars = 4) {
  ms::Score s;
  s.tempo_bpm = 128.0f;
  ms::Track lead;
  lead.name = "lead";
  lead.instrument = patch(Wave::Saw, 2200.0f, 6.0f, 0.3f);
  lead.pan = -0.4f;
  ms::Track chords;
  chords.name = "chords";
  chords.volume = 0.6f;
  chords.volume_automation = ms::AutomationLane{};
  chords.volume_automation->add_point(0.0f, 0.3f);
  chords.volume_automation->add_point(8.0f, 0.9f);
  ms::Track bass;
  bass.name = "bass";
  bass.instrument = patch(Wave::Square, 30000.0f, 0.0f, 0.1f);
  ms::Track drums;
  drums.name = "drums";
  for (int bar = 0; bar < bars; ++bar) {
    const float b0 = static_cast<float>(bar * 4);
    for (int i = 0; i < 8; ++i) lead.add(note(72 + (i * 5 + bar) % 12, b0 + 0.5f * static_cast<float>(i), 0.45f));
    for (int k : {60, 64, 67}) chords.add(note(k + bar % 3, b0, 3.9f, 70));
    for (int i = 0; i < 4; ++i) bass.add(note(36 + (i % 2) * 7, b0 + static_cast<float>(i), 0.9f));
    for (int i = 0; i < 16; ++i) drums.add(note(i % 4 == 0 ? 36 : 82, b0 + 0.25f * static_cast<float>(i), 0.1f));
  }
  s.tracks = {lead, chords, bass, drums};
  return s;
}

std::vector<float> tone(std::size_t n, float hz, std::uint32_t rate) {
  std::vector<float> v(n);
  for (std::size_t i = 0; i < n; ++i)
    v[i] = 0.5f * std::sin(6.2831855f * hz * static_cast<float>(i) / static_cast<float>(rate));
  return v;
}

ms::Track clip_track(std::vector<float> samples, std::uint32_t rate, float start) {
  ms::Track t;
  t.name = "voz";
  t.audio = melvo_core::audio_clip::AudioClip{};
  t.audio->samples = std::move(samples);
  t.audio->sample_rate = rate;
  t.audio->start_beat = start;
  return t;
}

ms::Score with_clips(ms::Score s) {
  s.tracks[0].wave = ms::WaveLayer{};
  s.tracks[0].wave->ops = {ms::Silence{2.0f, 3.0f}, ms::FadeIn{0.0f, 1.0f}};
  s.tracks.push_back(clip_track(tone(30000, 330.0f, 22050), 22050, 1.0f));
  ms::Track sung = clip_track(tone(20000, 220.0f, kRate), kRate, 5.0f);
  sung.notes.push_back(note(64, 4.0f, 2.0f));
  s.tracks.push_back(sung);
  return s;
}

ms::Score with_effects(ms::Score s) {
  s.master_delay = ms::DelayParams{0.75f, 0.4f, 0.3f};
  s.master_reverb = ms::ReverbParams{0.6f, 0.4f, 0.25f};
  return s;
}

ms::Score soloed(ms::Score s) {
  s.tracks[1].solo = true;
  s.tracks[3].solo = true;
  s.tracks[2].mute = true;
  return s;
}

// Twenty tracks through the bank: more than one block of channels.
ms::Score many_tracks() {
  ms::Score s;
  s.tempo_bpm = 140.0f;
  for (int t = 0; t < 20; ++t) {
    ms::Track track;
    track.name = "t" + std::to_string(t);
    track.volume = 0.3f;
    track.pan = static_cast<float>(t % 5) * 0.4f - 0.8f;
    for (int i = 0; i < 6; ++i) track.add(note(48 + (t * 3 + i * 5) % 36, static_cast<float>(t % 4) + i * 0.75f, 0.6f));
    s.tracks.push_back(track);
  }
  return s;
}

float max_difference(const AudioBuffer& a, const AudioBuffer& b) {
  EXPECT_EQ(a.samples.size(), b.samples.size());
  float d = 0.0f;
  for (std::size_t k = 0; k < std::min(a.samples.size(), b.samples.size()); ++k)
    d = std::fmax(d, std::fabs(a.samples[k] - b.samples[k]));
  return d;
}

bool same_bits(const AudioBuffer& a, const AudioBuffer& b) {
  return a.sample_rate == b.sample_rate && a.channels == b.channels && a.samples.size() == b.samples.size() &&
         std::memcmp(a.samples.data(), b.samples.data(), a.samples.size() * sizeof(float)) == 0;
}

AudioBuffer one_pass(const ms::Score& s, const MultiProgramRenderer* r) {
  if (r == nullptr) return melvo_synth::renderer::OscRenderer(kRate).render(s);
  return r->render(s);
}

// The player's song from nothing kept: no clicks, no count-in.
AudioBuffer fresh_play(const ms::Score& s, const MultiProgramRenderer* r = nullptr) {
  md::Mixdown fresh;
  return fresh.render_play(s, r, kRate, md::Playback{}).buffer;
}

// ---- thread counts and the one-pass render ---------------------------------------------------

struct Case {
  const char* name;
  ms::Score score;
  bool bank;
};

std::vector<Case> cases() {
  return {
      {"oscillators", song(), false},
      {"oscillators with master effects", with_effects(song()), false},
      {"oscillators soloed and muted", soloed(song()), false},
      {"oscillators with clips and edits", with_effects(with_clips(song())), false},
      {"bank", song(), true},
      {"bank with master effects", with_effects(song()), true},
      {"bank soloed and muted", soloed(song()), true},
      {"bank with clips and edits", with_clips(song()), true},
      {"bank, twenty tracks", many_tracks(), true},
  };
}

TEST(StemMixdown, EveryThreadCountGivesTheSameSamples) {
  ASSERT_TRUE(bank());
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    const MultiProgramRenderer r = bank_renderer(c.score.tracks.size());
    const MultiProgramRenderer* b = c.bank ? &r : nullptr;
    md::Mixdown one({1, md::Mixdown::kDefaultCacheBytes});
    const AudioBuffer single = one.render(c.score, b, kRate);
    EXPECT_EQ(single.channels, 2);
    EXPECT_GT(single.peak(), 0.01f);
    for (std::size_t threads : {2u, 3u, 6u, 7u, 8u}) {
      md::Mixdown many({threads, md::Mixdown::kDefaultCacheBytes});
      EXPECT_TRUE(same_bits(many.render(c.score, b, kRate), single)) << threads << " threads";
    }
  }
}

TEST(StemMixdown, OscillatorStemsAddUpToTheOnePassRender) {
  // Stems are summed per track before they reach the mix: where a later track sounds two notes at
  // once, its pair is rounded once on its own. The difference stays below −120 dBFS.
  for (const ms::Score& s : {song(), with_effects(song()), soloed(song()), with_effects(song(12))}) {
    md::Mixdown m({4, md::Mixdown::kDefaultCacheBytes});
    const AudioBuffer stems = m.render(s, nullptr, kRate);
    const AudioBuffer whole = one_pass(s, nullptr);
    const float d = max_difference(stems, whole);
    EXPECT_LT(d, 1e-6f);
    EXPECT_LT(20.0f * std::log10(std::fmax(d, 1e-30f)), -120.0f);
  }
  // A score whose only plain tracks with overlapping notes come first comes out bit for bit (a
  // patch track's notes go through its own scratch and filter in the one-pass render too).
  ms::Score first_only = song();
  first_only.tracks = {first_only.tracks[3], first_only.tracks[0], first_only.tracks[2]};
  md::Mixdown m;
  EXPECT_TRUE(same_bits(m.render(first_only, nullptr, kRate), one_pass(first_only, nullptr)));
}

TEST(StemMixdown, ClicksAndCountInAreWrittenAroundTheSong) {
  ms::Score s = with_effects(song());
  md::Mixdown m;
  melvo_synth::metronome::ClickParams click;
  click.envelope = melvo_synth::renderer::Envelope{0.001f, 0.04f, 0.0f, 0.08f};
  click.beat_hz = 1500.0f;
  click.accent_hz = 2000.0f;
  click.gain = 0.35f;
  click.beats_per_bar = 3;
  const AudioBuffer plain = fresh_play(s);
  const float spb = melvo_synth::renderer::seconds_per_beat(s.tempo_bpm);
  for (const bool metronome : {false, true}) {
    for (const bool count_in : {false, true}) {
      AudioBuffer expected = plain;
      if (metronome) melvo_synth::metronome::mix_clicks(expected.samples, kRate, 2, spb, click, 0, std::nullopt);
      const std::size_t before = expected.frames();
      if (count_in) expected = melvo_synth::metronome::prepend_count_in(std::move(expected), spb, 3, click);
      const md::PlayBuffer played = m.render_play(s, nullptr, kRate, md::Playback{metronome, count_in, click});
      EXPECT_TRUE(same_bits(played.buffer, expected)) << metronome << count_in;
      EXPECT_EQ(played.count_in_frames, expected.frames() - before);
    }
  }
}

TEST(StemMixdown, AStoppedRenderGivesNoBufferAndAnUnstoppedOneTheRenderOfTheScore) {
  const ms::Score s = with_effects(song());
  md::Mixdown m;
  const md::Playback playback{false, false, {}};
  const AudioBuffer expected = fresh_play(s);
  std::stop_source stopped;
  stopped.request_stop();
  EXPECT_FALSE(m.render_play(s, nullptr, kRate, playback, md::Control{stopped.get_token(), {}}));
  std::vector<float> seen;
  const auto played = m.render_play(s, nullptr, kRate, playback,
                                    md::Control{std::stop_token{}, [&](float done) { seen.push_back(done); }});
  ASSERT_TRUE(played);
  EXPECT_TRUE(same_bits(played->buffer, expected));
  ASSERT_FALSE(seen.empty());
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
  EXPECT_EQ(seen.back(), 1.0f);
}

// ---- the player's render -------------------------------------------------------------------------

melvo_synth::metronome::ClickParams test_click();

// Volume and pan lanes of several points under long sine notes that cross them: a plain track
// with both lanes and a chord on it, a detuned and filtered patch with a pan lane swept past the
// hard sides, a patch whose volume lane's points are out of order (read by bisection) and a square
// under both lanes.
ms::Score lanes_song(int bars) {
  ms::Score s;
  s.tempo_bpm = 100.0f;
  const float length = static_cast<float>(4 * bars);
  ms::Track pad;
  pad.name = "pad";
  pad.pan = 0.3f;  // the lane's pan is used, not this one
  pad.volume_automation = ms::AutomationLane{};
  for (const auto& [at, v] : {std::pair{0.5f, 0.2f}, {2.0f, 1.0f}, {2.0f, 0.6f}, {5.0f, 0.0f}, {7.5f, 0.9f},
                              {length * 0.7f, 1.3f}, {length * 0.9f, 0.4f}})
    pad.volume_automation->add_point(at, v);
  pad.pan_automation = ms::AutomationLane{};
  for (const auto& [at, v] : {std::pair{1.0f, -1.0f}, {3.0f, 1.0f}, {4.0f, 0.0f}, {6.0f, 0.0f}, {9.0f, -0.5f}})
    pad.pan_automation->add_point(at, v);
  ms::Track swept;
  swept.name = "swept";
  swept.instrument = patch(Wave::Sine, 3000.0f, 7.0f, 0.4f);
  swept.pan_automation = ms::AutomationLane{};
  for (int k = 0; k <= bars; ++k)
    swept.pan_automation->add_point(static_cast<float>(4 * k) + 1.5f, k % 2 == 0 ? -1.6f : 1.4f);
  ms::Track unordered;
  unordered.name = "unordered";
  unordered.instrument = patch(Wave::Sine, 30000.0f, 0.0f, 0.2f);
  unordered.volume_automation = ms::AutomationLane{{{6.0f, 0.1f}, {1.0f, 0.9f}, {3.0f, 0.4f}, {9.0f, 1.0f}}};
  ms::Track square;
  square.name = "square";
  square.instrument = patch(Wave::Square, 30000.0f, 0.0f, 0.1f);
  square.volume_automation = pad.volume_automation;
  square.pan_automation = swept.pan_automation;
  for (int bar = 0; bar < bars; ++bar) {
    const float b0 = static_cast<float>(bar * 4);
    for (int k : {55, 62, 67}) pad.add(note(k + bar % 5, b0 + 0.25f, 3.9f, 60 + k % 7));
    swept.add(note(74 - bar % 7, b0, 2.6f, 90));
    swept.add(note(69, b0 + 2.0f, 1.9f, 80));
    for (int i = 0; i < 4; ++i) unordered.add(note(48 + i * 3, b0 + static_cast<float>(i) * 0.9f, 1.7f, 100));
    square.add(note(40, b0 + 1.0f, 2.5f, 70));
  }
  s.tracks = {pad, swept, unordered, square};
  return s;
}

// Scores of every kind the oscillators play: patches of every wave, low-passes (one slow to settle),
// detune, lanes, master effects, a held note past a long song's end, clicks and count-in.
std::vector<std::pair<const char*, ms::Score>> varied_scores() {
  std::vector<std::pair<const char*, ms::Score>> out;
  out.emplace_back("song", song());
  out.emplace_back("song with effects, long", with_effects(song(40)));
  out.emplace_back("soloed and muted", soloed(song(12)));
  ms::Score waves = song(24);
  waves.tracks[1].instrument = patch(Wave::Triangle, 300.0f, 12.0f, 0.6f);
  waves.tracks[3].instrument = patch(Wave::Sine, 40.0f, 0.0f, 0.05f);  // a low-pass slow to settle
  waves.tracks[2].pan = 0.7f;
  waves.tracks[2].volume_automation = ms::AutomationLane{};
  waves.tracks[2].volume_automation->add_point(0.0f, 1.0f);
  waves.tracks[2].volume_automation->add_point(60.0f, 0.2f);
  out.emplace_back("patches, low-passes and lanes", with_effects(waves));
  ms::Score loud = song(16);
  for (ms::Track& t : loud.tracks) t.volume = 3.0f;  // scaled down as a whole
  out.emplace_back("loud", loud);
  ms::Score held = song(20);
  held.tracks[1].add(note(57, 2.0f, 1000.0f, 90));  // held past the song's end
  out.emplace_back("a note held past the end", held);
  // Tracks heard in one stretch each over a long song, so that most pieces of time hold only a
  // few: a slow low-pass that rings on after its notes, lanes, and notes held past the end on
  // tracks of the same pan as earlier tracks that hold none.
  ms::Score stretches;
  stretches.tempo_bpm = 180.0f;
  for (int t = 0; t < 24; ++t) {
    ms::Track track;
    track.pan = static_cast<float>(t % 3) * 0.5f - 0.5f;
    track.volume = 0.4f;
    const float at = static_cast<float>(t * 8);
    for (int i = 0; i < 6; ++i) track.add(note(48 + (t * 5 + i * 7) % 30, at + static_cast<float>(i), 0.8f));
    if (t == 2) track.instrument = patch(Wave::Saw, 60.0f, 0.0f, 0.1f);
    if (t == 5) {
      track.pan_automation = ms::AutomationLane{};
      track.pan_automation->add_point(at, -1.0f);
      track.pan_automation->add_point(at + 6.0f, 1.0f);
    }
    if (t == 9 || t == 20) track.add(note(60 + t, at + 2.0f, 1000.0f, 80));
    stretches.tracks.push_back(track);
  }
  out.emplace_back("tracks heard in one stretch each", stretches);
  out.emplace_back("volume and pan lanes", lanes_song(6));
  out.emplace_back("volume and pan lanes with effects, long", with_effects(lanes_song(12)));
  return out;
}

TEST(PlayRender, OscillatorPlayBuffersAreWithin120DecibelsOfTheExactRender) {
  melvo_synth::metronome::ClickParams click = test_click();
  click.beats_per_bar = 4;
  for (const auto& [name, s] : varied_scores()) {
    SCOPED_TRACE(name);
    md::Mixdown m;
    // Without a kept sum the tracks go straight into the play buffer, piece of time by piece.
    md::Mixdown direct({0, md::Mixdown::kDefaultCacheBytes, 0});
    const AudioBuffer exact = m.render(s, nullptr, kRate);
    for (const bool clicks : {false, true}) {
      md::PlayBuffer p = (clicks ? direct : m).render_play(s, nullptr, kRate, md::Playback{clicks, clicks, click});
      AudioBuffer expected = exact;
      const float spb = melvo_synth::renderer::seconds_per_beat(s.tempo_bpm);
      if (clicks) {
        melvo_synth::metronome::mix_clicks(expected.samples, kRate, 2, spb, click, 0, std::nullopt);
        expected = melvo_synth::metronome::prepend_count_in(std::move(expected), spb, 4, click);
      }
      const float d = max_difference(p.buffer, expected);
      EXPECT_LT(d, 1e-6f) << 20.0f * std::log10(std::fmax(d, 1e-30f)) << " dBFS";
      EXPECT_GT(p.buffer.peak(), 0.01f);
    }
    // The samples do not depend on the number of threads.
    md::Mixdown one({1, md::Mixdown::kDefaultCacheBytes});
    md::Mixdown five({5, md::Mixdown::kDefaultCacheBytes});
    EXPECT_TRUE(same_bits(one.render_play(s, nullptr, kRate, md::Playback{}).buffer,
                          five.render_play(s, nullptr, kRate, md::Playback{}).buffer));
  }
}

TEST(PlayRender, TheBankRendersATrackPerSynthesiserAndOneThreadGivesTheSameSamples) {
  ASSERT_TRUE(bank());
  for (const ms::Score& s : {song(), with_effects(many_tracks())}) {
    const MultiProgramRenderer r = bank_renderer(s.tracks.size());
    md::Mixdown serial({1, md::Mixdown::kDefaultCacheBytes});
    const AudioBuffer one = serial.render_play(s, &r, kRate, md::Playback{}).buffer;
    EXPECT_EQ(serial.stats().rendered, s.tracks.size()) << "a stem per track";
    for (std::size_t threads : {2u, 4u, 7u}) {
      md::Mixdown m({threads, md::Mixdown::kDefaultCacheBytes});
      EXPECT_TRUE(same_bits(m.render_play(s, &r, kRate, md::Playback{}).buffer, one)) << threads << " threads";
    }
    // Against the one synthesiser: apart only at note onsets, and faintly.
    const AudioBuffer whole = r.render(s);
    EXPECT_LT(max_difference(one, whole), 0.05f);
    // An edit of one track renders that track again.
    md::Mixdown m;
    (void)m.render_play(s, &r, kRate, md::Playback{});
    ms::Score edited = s;
    for (auto& n : edited.tracks[1].notes) n.pitch = static_cast<std::uint8_t>(n.pitch + 1);
    const AudioBuffer after = m.render_play(edited, &r, kRate, md::Playback{}).buffer;
    EXPECT_EQ(m.stats().rendered, 2u) << "its old version out of the kept sum, its new one in";
    EXPECT_TRUE(same_bits(after, fresh_play(edited, &r)));
  }
}

TEST(PlayRender, PastTheTracksOfOneSynthesiserTheBankPlaysAsItExportsAndAnEditRendersOneSynthesiser) {
  // A synthesiser per track for thousands of tracks costs minutes and more memory than a machine
  // has: past the tracks one synthesiser takes, the press renders the export's synthesisers, each
  // a stem, so the play buffer is the export's mix and an edit renders its track's synthesiser.
  ASSERT_TRUE(bank());
  const std::size_t tracks = melvo_synth::soundfont::detail::kTracksPerSynth + 15;
  ms::Score s;
  s.tempo_bpm = 240.0f;
  for (std::size_t t = 0; t < tracks; ++t) {
    ms::Track track;
    track.volume = 0.8f;
    track.add(note(40 + static_cast<int>(t % 40), 0.05f * static_cast<float>(t), 0.25f));
    s.tracks.push_back(track);
  }
  const MultiProgramRenderer r = bank_renderer(tracks);
  md::Mixdown m({3, md::Mixdown::kDefaultCacheBytes});
  const AudioBuffer played = m.render_play(s, &r, kRate, md::Playback{}).buffer;
  EXPECT_EQ(m.stats().rendered, 2u) << "two synthesisers";
  EXPECT_EQ(m.stats().sum_bytes, 0u);
  md::Mixdown exporter;
  EXPECT_TRUE(same_bits(played, exporter.render(s, &r, kRate)));
  EXPECT_GT(played.peak(), 0.01f);
  ms::Score edited = s;
  edited.tracks[tracks - 3].notes[0].pitch += 2;
  const AudioBuffer after = m.render_play(edited, &r, kRate, md::Playback{}).buffer;
  EXPECT_EQ(m.stats().rendered, 1u) << "the edited track's synthesiser";
  EXPECT_EQ(m.stats().reused, 1u);
  EXPECT_TRUE(same_bits(after, exporter.render(edited, &r, kRate)));
  EXPECT_FALSE(same_bits(after, played));
  // As many tracks as one synthesiser takes still play a synthesiser each.
  ms::Score fewer = s;
  fewer.tracks.resize(melvo_synth::soundfont::detail::kTracksPerSynth);
  md::Mixdown apart({3, md::Mixdown::kDefaultCacheBytes});
  (void)apart.render_play(fewer, &r, kRate, md::Playback{});
  EXPECT_EQ(apart.stats().rendered, fewer.tracks.size());
}

// Renders that stop when their progress passes a mark, at several marks: each gives nothing, the
// spare buffer it took is back, and the next press gives the fresh render's samples: the kept sum
// a stop left half updated was dropped and is made anew, one brought up to date before the stop
// is used as it is.
TEST(PlayRender, AStoppedRenderLeavesWhatTheNextPressNeedsAndItsBufferBack) {
  ASSERT_TRUE(bank());
  for (const bool through_bank : {false, true}) {
    SCOPED_TRACE(through_bank ? "bank" : "oscillators");
    const ms::Score s = with_effects(song(through_bank ? 8 : 30));
    const MultiProgramRenderer r = bank_renderer(s.tracks.size());
    const MultiProgramRenderer* b = through_bank ? &r : nullptr;
    const AudioBuffer expected = fresh_play(s, b);
    ms::Score edited = s;
    edited.tracks[2].notes[3].pitch = 50;
    const AudioBuffer expected_edited = fresh_play(edited, b);
    for (const float mark : {0.0f, 0.2f, 0.5f, 0.8f, 0.9f}) {
      SCOPED_TRACE(mark);
      md::Mixdown m({2, md::Mixdown::kDefaultCacheBytes});
      // A buffer of the song's size back from the player: the render takes it and hands it back.
      md::PlayBuffer earlier = m.render_play(s, b, kRate, md::Playback{});
      const float* data = earlier.buffer.samples.data();
      melvo_synth::audio::give_back_samples(std::move(earlier.buffer.samples));
      std::stop_source source;
      std::vector<float> seen;
      const auto stopped = m.render_play(edited, b, kRate, md::Playback{},
                                         md::Control{source.get_token(), [&](float done) {
                                                       seen.push_back(done);
                                                       if (done >= mark) source.request_stop();
                                                     }});
      EXPECT_FALSE(stopped);
      EXPECT_EQ(melvo_synth::audio::spare_data(), data) << "the spare is back";
      EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
      const auto again = m.render_play(edited, b, kRate, md::Playback{}, md::Control{});
      ASSERT_TRUE(again);
      EXPECT_TRUE(same_bits(again->buffer, expected_edited));
      EXPECT_TRUE(m.stats().rendered == 0 || m.stats().rendered == s.tracks.size()) << m.stats().rendered;
      EXPECT_GT(m.stats().sum_bytes, 0u);
      // And the unedited song once more, from what is kept.
      const auto back = m.render_play(s, b, kRate, md::Playback{}, md::Control{});
      ASSERT_TRUE(back);
      EXPECT_TRUE(same_bits(back->buffer, expected));
    }
  }
  melvo_synth::audio::drop_spare();
}

// ---- the player's kept sum -------------------------------------------------------------------

// A track loud enough that its one-track render through the bank is scaled down alone.
ms::Track blaring() {
  ms::Track t;
  t.name = "blaring";
  t.volume = 1.0f;
  for (int i = 0; i < 8; ++i)
    for (int k : {36, 43, 48, 52, 55, 60, 64, 67}) t.add(note(k + i % 3, 0.5f * static_cast<float>(i), 0.45f, 127));
  return t;
}

// Edits one after the other, each press against a fresh Mixdown's for the final score, bit for
// bit, and the tracks it rendered: each changed track's old version out and its new one in, a
// rebuild when the context changed or most tracks did.
TEST(PlayRender, EditsRenderOnlyTheChangedTracksIntoTheKeptSumAndGiveTheFreshBuffer) {
  ASSERT_TRUE(bank());
  for (const bool through_bank : {false, true}) {
    SCOPED_TRACE(through_bank ? "bank" : "oscillators");
    ms::Score s = song(2);
    if (through_bank) s.tracks.push_back(blaring());
    // One program for every track: a track that moves up keeps its sound.
    const MultiProgramRenderer r = bank_renderer(0);
    const MultiProgramRenderer* b = through_bank ? &r : nullptr;
    md::Mixdown m({3, md::Mixdown::kDefaultCacheBytes});
    (void)m.render_play(s, b, kRate, md::Playback{});
    EXPECT_EQ(m.stats().rendered, s.tracks.size());
    EXPECT_GT(m.stats().sum_bytes, 0u);
    // Renders expected: the number, or every audible track (the sum made anew), or all but one.
    constexpr std::size_t kAll = 1000;
    constexpr std::size_t kAllButOne = 1001;
    struct Edit {
      const char* what;
      void (*apply)(ms::Score&);
      std::size_t rendered;
    };
    const Edit edits[] = {
        {"a note", [](ms::Score& t) { t.tracks[1].notes[2].pitch += 1; }, 2},
        {"notes of two tracks", [](ms::Score& t) {
           t.tracks[0].notes[0].velocity = 30;
           t.tracks[3].notes[4].start += 0.125f;
         }, 4},
        {"a track added", [](ms::Score& t) { t.tracks.push_back(t.tracks[2]); t.tracks.back().pan = 0.7f; }, 1},
        {"the patch", [](ms::Score& t) { t.tracks[0].instrument->cutoff_hz = 900.0f; }, 2},
        {"the volume", [](ms::Score& t) { t.tracks[2].volume = 0.3f; }, 2},
        {"the pan", [](ms::Score& t) { t.tracks[3].pan = 0.5f; }, 2},
        {"a lane point", [](ms::Score& t) { t.tracks[1].volume_automation->add_point(4.0f, 0.1f); }, 2},
        {"a track muted", [](ms::Score& t) { t.tracks[2].mute = true; }, 1},
        {"a track deleted", [](ms::Score& t) { t.tracks.erase(t.tracks.begin() + 3); }, 1},
        {"a track soloed", [](ms::Score& t) { t.tracks[1].solo = true; }, kAll},
        // Through the bank the song is as long as its longest audible track: the soloed one was
        // shorter, so the length changed back and the sum is made anew.
        {"solo off", [](ms::Score& t) { t.tracks[1].solo = false; }, through_bank ? kAll : kAllButOne},
        {"the tempo", [](ms::Score& t) { t.tempo_bpm = 100.0f; }, kAll},
    };
    for (const Edit& e : edits) {
      SCOPED_TRACE(e.what);
      e.apply(s);
      const AudioBuffer after = m.render_play(s, b, kRate, md::Playback{}).buffer;
      std::size_t heard = 0;
      for (std::size_t t = 0; t < s.tracks.size(); ++t) heard += s.track_is_audible(t) ? 1 : 0;
      EXPECT_EQ(m.stats().rendered, e.rendered == kAll ? heard : e.rendered == kAllButOne ? heard - 1 : e.rendered);
      EXPECT_TRUE(same_bits(after, fresh_play(s, b)));
    }
    if (through_bank) {
      // The loud track's old version is taken out at the scale it went in with.
      for (ms::Track& t : s.tracks)
        if (t.name == "blaring") t.volume = 0.9f;
      EXPECT_TRUE(same_bits(m.render_play(s, b, kRate, md::Playback{}).buffer, fresh_play(s, b)));
      EXPECT_EQ(m.stats().rendered, 2u);
    }
  }
}

// The bank's tracks in the kept sum sound as the render that keeps a stem per track, a loud track
// scaled down alone: a waveform edit that changes nothing keeps the song out of the sum.
TEST(PlayRender, TheBanksKeptSumIsTheStemsMixWithALoudTrackScaledDownAlone) {
  ASSERT_TRUE(bank());
  ms::Score s = song(2);
  s.tracks.push_back(blaring());
  const MultiProgramRenderer r = bank_renderer(s.tracks.size());
  md::Mixdown summed;
  const AudioBuffer in_sum = summed.render_play(s, &r, kRate, md::Playback{}).buffer;
  EXPECT_GT(summed.stats().sum_bytes, 0u);
  ms::Score stems = s;
  stems.tracks[2].wave = ms::WaveLayer{};
  stems.tracks[2].wave->ops = {ms::Gain{0.0f, 0.001f, 1.0f}};
  md::Mixdown apart;
  const AudioBuffer by_stems = apart.render_play(stems, &r, kRate, md::Playback{}).buffer;
  EXPECT_EQ(apart.stats().sum_bytes, 0u);
  EXPECT_LT(max_difference(in_sum, by_stems), 1e-6f);
  EXPECT_GT(in_sum.peak(), 0.01f);
}

// A song through the bank whose sum is too large to keep: each press streams every track into a sum
// made for it alone, keeps no stem and gives the bits of the kept sum's press, on any number of
// threads; a stop part way leaves nothing half made behind.
TEST(PlayRender, ABankSongTooLongToKeepItsSumPlaysFromOneMadeForThePress) {
  ASSERT_TRUE(bank());
  ms::Score s = song(2);
  s.tracks.push_back(blaring());
  const MultiProgramRenderer r = bank_renderer(s.tracks.size());
  constexpr std::size_t kTiny = 4096;  // bytes: far less than the song's sum
  for (const std::size_t threads : {1u, 3u}) {
    SCOPED_TRACE(threads);
    md::Mixdown m({threads, md::Mixdown::kDefaultCacheBytes, kTiny});
    ms::Score now = s;
    for (int press = 0; press < 2; ++press) {
      if (press > 0) now.tracks[1].notes[2].pitch += 1;
      const AudioBuffer got = m.render_play(now, &r, kRate, md::Playback{}).buffer;
      EXPECT_TRUE(same_bits(got, fresh_play(now, &r))) << press;
      const md::Mixdown::Stats st = m.stats();
      EXPECT_EQ(st.rendered, now.tracks.size()) << "every track again: nothing is kept";
      EXPECT_EQ(st.sum_bytes, 0u);
      EXPECT_EQ(st.entries, 0u) << "no stem";
    }
    std::stop_source source;
    EXPECT_FALSE(m.render_play(s, &r, kRate, md::Playback{}, md::Control{source.get_token(), [&](float done) {
                                 if (done >= 0.3f) source.request_stop();
                               }}));
    const auto again = m.render_play(s, &r, kRate, md::Playback{}, md::Control{});
    ASSERT_TRUE(again);
    EXPECT_TRUE(same_bits(again->buffer, fresh_play(s, &r)));
    // One track (one loud enough to be scaled down): its stem becomes the play buffer, with no sum
    // beside it. The sum holds the samples to within its fixed point.
    ms::Score one = s;
    one.tracks = {s.tracks.back()};
    const AudioBuffer lone = m.render_play(one, &r, kRate, md::Playback{}).buffer;
    EXPECT_EQ(m.stats().sum_bytes, 0u);
    EXPECT_EQ(m.stats().rendered, 1u);
    EXPECT_LT(max_difference(lone, fresh_play(one, &r)), 1e-6f);
    EXPECT_GT(lone.peak(), 0.01f);
  }
  melvo_synth::audio::drop_spare();
}

// Tracks so loud together that their sum could leave what the kept sum holds: the song renders as
// it does without one, and keeps one again once it is quieter.
TEST(PlayRender, TracksTooLoudForTheKeptSumRenderWithoutOne) {
  ms::Score s = song(2);
  for (ms::Track& t : s.tracks) t.volume = 60.0f;
  md::Mixdown m;
  const AudioBuffer loud = m.render_play(s, nullptr, kRate, md::Playback{}).buffer;
  EXPECT_EQ(m.stats().sum_bytes, 0u);
  const AudioBuffer exact = m.render(s, nullptr, kRate);
  EXPECT_LT(max_difference(loud, exact), 1e-6f);
  EXPECT_GT(loud.peak(), 0.99f);
  for (ms::Track& t : s.tracks) t.volume = 2.0f;
  const AudioBuffer quieter = m.render_play(s, nullptr, kRate, md::Playback{}).buffer;
  EXPECT_GT(m.stats().sum_bytes, 0u);
  EXPECT_LT(max_difference(quieter, m.render(s, nullptr, kRate)), 1e-6f);
}

// ---- where a track's contribution to the kept sum starts and ends ---------------------------------

// The player's dry mix made another way: every audible track alone rendered as the player renders
// a song without a kept sum, over the whole song, and every one of its frames quantised into a sum.
// Each track is given a silent note at the song's start and one at its end, so that its render
// covers every frame whatever the span its notes would give it (a silent note adds +0.0 or −0.0,
// which changes no sample of a mix that starts at +0.0).
AudioBuffer summed_whole_tracks(const ms::Score& s) {
  namespace ps = melvo_synth::play_sum;
  const melvo_synth::renderer::OscRenderer osc(kRate);
  const std::size_t frames = osc.render_frames(s);
  const float end = s.duration_beats();
  ps::Words words = ps::zeroed_words(2 * frames);
  const auto in_turn = [](std::size_t n, const std::function<void(std::size_t)>& task) {
    for (std::size_t i = 0; i < n; ++i) task(i);
  };
  const bool solo = s.has_solo();
  for (ms::Track t : s.tracks) {
    if (t.mute || (solo && !t.solo)) continue;
    t.mute = false;
    t.solo = false;
    t.add(note(60, 0.0f, 0.01f, 0));
    t.add(note(60, end - 0.01f, 0.01f, 0));
    ms::Score alone;
    alone.tempo_bpm = s.tempo_bpm;
    alone.add_track(std::move(t));
    std::vector<float> track(2 * frames, 0.0f);
    EXPECT_TRUE(osc.mix_for_play(alone, {}, track, true, in_turn, [] { return false; }, {}));
    ps::add_quantised(words.get(), track.data(), track.size(), 1.0f, false);
  }
  AudioBuffer out{std::vector<float>(2 * frames), kRate, 2};
  ps::dequantise(words.get(), out.samples.data(), out.samples.size());
  return out;
}

// The beat of frame `k` of the song at 120 beats a minute and kRate.
float beat_of(std::size_t k) { return static_cast<float>(k) / (0.5f * static_cast<float>(kRate)); }

// Tracks whose sound starts and ends at the edges of the pieces of time the player's sum is made in
// (kPlayPieceFrames) and of the windows inside them: releases running over an edge, a note starting
// a frame either side of one, a low-pass ringing on long after the last note, a track that sounds
// only in a late piece, lanes whose points lie outside the notes, and a detuned square.
ms::Score edges_song() {
  constexpr std::size_t kPiece = melvo_synth::renderer::OscRenderer::kPlayPieceFrames;
  constexpr std::size_t kWindow = 8192;
  ms::Score s;
  s.tempo_bpm = 120.0f;
  ms::Track tails;
  tails.name = "tails";
  tails.volume = 0.2f;
  for (std::size_t edge : {kPiece, 2 * kPiece}) {
    // Released 100 ms before the edge: the release ends 2 ms after it.
    tails.add(note(69, beat_of(edge) - 0.6f, 0.4f));
    for (std::size_t at : {edge - 1, edge, edge + 1}) tails.add(note(76, beat_of(at), 0.05f, 60));
  }
  ms::Track windows;
  windows.name = "windows";
  windows.volume = 0.15f;
  windows.pan = 0.6f;
  for (std::size_t w = 1; w < 3 * kPiece / kWindow; w += 5) windows.add(note(81 + static_cast<int>(w % 5), beat_of(w * kWindow) - 0.001f, 0.02f));
  ms::Track ringing;
  ringing.name = "ringing";
  ringing.volume = 0.3f;
  ringing.instrument = patch(Wave::Saw, 1.0f, 0.0f, 0.05f);
  ringing.add(note(40, 1.0f, 2.0f));
  ringing.add(note(43, beat_of(kPiece) - 1.5f, 1.0f));
  ms::Track late;
  late.name = "late";
  late.volume = 0.25f;
  late.instrument = patch(Wave::Triangle, 30000.0f, 0.0f, 0.8f);
  late.add(note(57, beat_of(2 * kPiece) + 0.2f, 1.0f));
  ms::Track laned;
  laned.name = "laned";
  laned.volume = 0.4f;
  laned.volume_automation = ms::AutomationLane{{{0.5f, 0.2f}, {beat_of(kPiece), 1.0f}, {beat_of(3 * kPiece), 0.1f}}};
  laned.pan_automation = ms::AutomationLane{{{0.0f, -1.0f}, {beat_of(3 * kPiece), 1.0f}}};
  laned.add(note(64, beat_of(kPiece) - 0.3f, 0.5f));
  ms::Track detuned;
  detuned.name = "detuned";
  detuned.volume = 0.2f;
  detuned.instrument = patch(Wave::Square, 30000.0f, 9.0f, 0.25f);
  detuned.add(note(50, beat_of(2 * kPiece) - 0.4f, 0.3f));
  s.tracks = {tails, windows, ringing, late, laned, detuned};
  return s;
}

// The kept sum holds each track over every frame where it sounds and nowhere twice: the press, a
// press after edits that move a track's sound across the edges (bringing the kept sum up to date),
// with clicks and a count-in, gives the bits of the sum made another way. Without master effects
// and quiet enough not to be scaled down, nothing else acts on the sum.
TEST(PlayRender, AKeptSumHoldsEveryTrackWhereverItSoundsAndOnlyOnce) {
  ms::Score s = edges_song();
  const melvo_synth::metronome::ClickParams click = test_click();
  const float spb = melvo_synth::renderer::seconds_per_beat(s.tempo_bpm);
  md::Mixdown m({3, md::Mixdown::kDefaultCacheBytes});
  struct Edit {
    const char* what;
    void (*apply)(ms::Score&);
    std::size_t rendered;  // contributions rendered into the kept sum: old ones out, new ones in
  };
  const Edit edits[] = {
      {"as it is", [](ms::Score&) {}, 6},
      {"a release over the next edge", [](ms::Score& t) { t.tracks[0].notes[0].duration += 0.05f; }, 2},
      {"a late note moved a piece earlier",
       [](ms::Score& t) { t.tracks[3].notes[0].start -= beat_of(melvo_synth::renderer::OscRenderer::kPlayPieceFrames); }, 2},
      {"a lower cut-off ringing longer", [](ms::Score& t) { t.tracks[2].instrument->cutoff_hz = 0.5f; }, 2},
      {"a lane point moved", [](ms::Score& t) { t.tracks[4].volume_automation->points[1].beat += 0.5f; }, 2},
      // Past half the tracks changed, the sum is made anew: the soloed track alone.
      {"a track soloed", [](ms::Score& t) { t.tracks[5].solo = true; }, 1},
      {"solo off", [](ms::Score& t) { t.tracks[5].solo = false; }, 5},
  };
  for (const Edit& e : edits) {
    SCOPED_TRACE(e.what);
    e.apply(s);
    const AudioBuffer dry = summed_whole_tracks(s);
    ASSERT_LT(dry.peak(), 1.0f);
    for (const bool clicks : {false, true}) {
      SCOPED_TRACE(clicks ? "clicks and count-in" : "the song alone");
      AudioBuffer expected = dry;
      if (clicks) {
        melvo_synth::metronome::mix_clicks(expected.samples, kRate, 2, spb, click, 0, std::nullopt);
        expected = melvo_synth::metronome::prepend_count_in(std::move(expected), spb, click.beats_per_bar, click);
      }
      const AudioBuffer played = m.render_play(s, nullptr, kRate, md::Playback{clicks, clicks, click}).buffer;
      EXPECT_GT(m.stats().sum_bytes, 0u);
      if (!clicks) {
        EXPECT_EQ(m.stats().rendered, e.rendered);
      }
      EXPECT_TRUE(same_bits(played, expected)) << max_difference(played, expected);
    }
  }
}

// With master effects, and loud enough to be scaled down, the press from the kept sum sounds as the
// render that keeps none (the notes written straight into the play buffer): the sum's steps of
// 2^-24 a track apart.
TEST(PlayRender, AKeptSumSoundsAsTheRenderWithoutOne) {
  ms::Score loud = edges_song();
  for (ms::Track& t : loud.tracks) t.volume *= 8.0f;
  for (const ms::Score& s : {with_effects(edges_song()), loud, with_effects(lanes_song(3))}) {
    md::Mixdown kept;
    md::Mixdown none({0, md::Mixdown::kDefaultCacheBytes, 0});
    const AudioBuffer summed = kept.render_play(s, nullptr, kRate, md::Playback{}).buffer;
    const AudioBuffer straight = none.render_play(s, nullptr, kRate, md::Playback{}).buffer;
    EXPECT_GT(kept.stats().sum_bytes, 0u);
    EXPECT_EQ(none.stats().sum_bytes, 0u);
    EXPECT_LT(max_difference(summed, straight), 1e-6f);
    EXPECT_GT(summed.peak(), 0.05f);
  }
}

// ---- the stems kept between renders ----------------------------------------------------------

TEST(StemMixdown, AnEditRendersOnlyTheStemItChanges) {
  ASSERT_TRUE(bank());
  for (const bool through_bank : {false, true}) {
    SCOPED_TRACE(through_bank ? "bank" : "oscillators");
    ms::Score base = with_clips(song());
    base.tracks[4].notes.push_back(note(50, 6.0f, 1.0f));
    MultiProgramRenderer r = bank_renderer(base.tracks.size());
    md::Mixdown m;
    const MultiProgramRenderer* b = through_bank ? &r : nullptr;
    m.render(base, b, kRate);
    EXPECT_EQ(m.stats().rendered, base.tracks.size());
    m.render(base, b, kRate);
    EXPECT_EQ(m.stats().rendered, 0u) << "nothing changed";
    EXPECT_EQ(m.stats().reused, base.tracks.size());

    struct Edit {
      const char* what;
      void (*apply)(ms::Score&);
    };
    const Edit edits[] = {
        {"a note", [](ms::Score& s) { s.tracks[1].notes[3].pitch += 1; }},
        {"a note's start", [](ms::Score& s) { s.tracks[3].notes[5].start += 0.125f; }},
        {"a velocity", [](ms::Score& s) { s.tracks[2].notes[0].velocity = 20; }},
        {"the patch", [](ms::Score& s) { s.tracks[0].instrument->cutoff_hz = 900.0f; }},
        {"the volume", [](ms::Score& s) { s.tracks[2].volume = 0.3f; }},
        {"the pan", [](ms::Score& s) { s.tracks[3].pan = 0.5f; }},
        {"a lane point", [](ms::Score& s) { s.tracks[1].volume_automation->add_point(4.0f, 0.1f); }},
        {"a waveform edit", [](ms::Score& s) { s.tracks[0].wave->ops.push_back(ms::Gain{1.0f, 2.0f, 0.5f}); }},
        {"the clip's start", [](ms::Score& s) { s.tracks[4].audio->start_beat = 2.0f; }},
        {"the clip's samples", [](ms::Score& s) { s.tracks[5].audio->samples = tone(20000, 240.0f, kRate); }},
        {"the clip's shift", [](ms::Score& s) { s.tracks[4].audio->pitch_semitones = 2.0f; }},
    };
    ms::Score s = base;
    for (const Edit& e : edits) {
      e.apply(s);
      const AudioBuffer after = m.render(s, b, kRate);
      EXPECT_EQ(m.stats().rendered, 1u) << e.what;
      md::Mixdown fresh;
      EXPECT_TRUE(same_bits(after, fresh.render(s, b, kRate))) << e.what;
    }
    // Names, views and muting another track render nothing again; the song's tempo and the rate
    // change every stem.
    s.tracks[0].name = "renamed";
    s.tracks[4].view = ms::TrackView::Midi;
    m.render(s, b, kRate);
    EXPECT_EQ(m.stats().rendered, 0u);
    s.tracks[2].mute = true;
    m.render(s, b, kRate);
    EXPECT_EQ(m.stats().rendered, 0u);
    s.tracks[2].mute = false;
    s.tempo_bpm = 100.0f;
    m.render(s, b, kRate);
    EXPECT_EQ(m.stats().rendered, s.tracks.size());
    m.render(s, b, 48000);
    EXPECT_EQ(m.stats().rendered, s.tracks.size());
    if (through_bank) {
      // A track's program is its own; the bank is every track's.
      r = std::move(r).with_track_program(3, 60);
      m.render(s, b, 48000);
      EXPECT_EQ(m.stats().rendered, 1u);
      MultiProgramRenderer other = r;
      other.tail_seconds = 0.75f;
      m.render(s, &other, 48000);
      EXPECT_EQ(m.stats().rendered, s.tracks.size());
    }
  }
}

TEST(StemMixdown, StemsOfAClipAloneAreMadeAgainRatherThanKept) {
  ms::Score s = song();
  s.tracks.push_back(clip_track(tone(40000, 300.0f, kRate), kRate, 1.0f));
  md::Mixdown m;
  const AudioBuffer first = m.render(s, nullptr, kRate);
  EXPECT_EQ(m.stats().entries, 4u);
  EXPECT_TRUE(same_bits(m.render(s, nullptr, kRate), first));
  EXPECT_EQ(m.stats().rendered, 1u);
  EXPECT_EQ(m.stats().reused, 4u);
}

TEST(StemMixdown, ScoresBeyondStemsGoThroughTheRendererInOnePass) {
  // More notes than voices over the song but never at once: stems.
  md::Mixdown m;
  const ms::Score busy = song(20);
  m.render(busy, nullptr, 8000);
  EXPECT_EQ(m.stats().rendered, 4u);
  // More than 256 notes at once (voices are cut), or a note still held at the longest render's
  // end: the one-pass render, bit for bit.
  ms::Score crowded;
  for (int i = 0; i < 300; ++i) {
    ms::Track t;
    t.notes.push_back(note(40 + i % 40, 0.0f, 1.0f));
    crowded.tracks.push_back(t);
  }
  ms::Score held = song();
  held.tracks[3].notes.push_back(note(50, 1.0f, 1e30f));
  for (const ms::Score& s : {crowded, held}) {
    md::Mixdown one;
    const AudioBuffer b = one.render(s, nullptr, 8000);
    EXPECT_EQ(one.stats().rendered, 0u);
    EXPECT_TRUE(same_bits(b, melvo_synth::renderer::OscRenderer(8000).render(s)));
  }
}

TEST(StemMixdown, IdenticalTracksRenderOnce) {
  ms::Score s;
  for (int i = 0; i < 12; ++i) s.tracks.push_back(clip_track(tone(4000, 300.0f, kRate), kRate, 0.0f));
  // Twelve tracks naming one recording.
  for (ms::Track& t : s.tracks) t.audio->samples = s.tracks[0].audio->samples;
  md::Mixdown m;
  const AudioBuffer b = m.render(s, nullptr, kRate);
  EXPECT_EQ(m.stats().rendered, 1u);
  EXPECT_NEAR(b.peak(), 1.0f, 1e-6f);  // twelve times 0.5, scaled down
}

TEST(StemMixdown, TracksOfOneRecordingShareItsClipAndAddWhatEachWouldAlone) {
  // Thirty tracks naming one recording at their own starts, volumes and pans (some alike), at a
  // foreign rate and at the render's, through the oscillators and the bank. The clip of a track
  // that adds nothing else is made once per way it is added and shared; the same tracks, each
  // under an edit that never acts, add it one by one: the same samples, to the bit.
  ASSERT_TRUE(bank());
  for (const std::uint32_t clip_rate : {22050u, kRate}) {
    ms::Score shared = song();
    const melvo_core::audio_clip::Samples recording(tone(9000, 247.0f, clip_rate));
    for (int i = 0; i < 30; ++i) {
      ms::Track t = clip_track({}, clip_rate, 0.4f * static_cast<float>(i % 20));
      t.audio->samples = recording;
      t.pan = static_cast<float>(i % 3) * 0.5f - 0.5f;
      t.volume = i % 4 == 0 ? 0.25f : 0.5f;
      shared.tracks.push_back(t);
    }
    ms::Score alone = shared;
    for (std::size_t i = 4; i < alone.tracks.size(); ++i)
      alone.tracks[i].wave = ms::WaveLayer{{ms::Gain{-4.0f, -2.0f, 3.0f}}};
    const MultiProgramRenderer with_bank = bank_renderer(shared.tracks.size());
    for (const MultiProgramRenderer* r : {static_cast<const MultiProgramRenderer*>(nullptr), &with_bank}) {
      SCOPED_TRACE(r == nullptr ? "oscillators" : "bank");
      md::Mixdown a;
      md::Mixdown b;
      EXPECT_TRUE(same_bits(a.render(shared, r, kRate), b.render(alone, r, kRate)));
      EXPECT_TRUE(same_bits(a.render(shared, r, 48000), b.render(alone, r, 48000)));
    }
  }
}

TEST(StemMixdown, TheCacheDropsStemsOfDeletedTracksAndKeepsToItsSize) {
  const ms::Score s = song(8);
  md::Mixdown m;
  m.render(s, nullptr, kRate);
  const std::size_t all = m.stats().bytes;
  EXPECT_EQ(m.stats().entries, 4u);
  ms::Score fewer = s;
  fewer.tracks.pop_back();
  m.render(fewer, nullptr, kRate);
  m.render(fewer, nullptr, kRate);
  EXPECT_EQ(m.stats().entries, 3u) << "the deleted track's stem is gone after the next render";
  EXPECT_LT(m.stats().bytes, all);

  // A cache smaller than the stems keeps what fits, renders the rest every time, and the mix is
  // the same.
  md::Mixdown small({2, all / 3});
  const AudioBuffer a = small.render(s, nullptr, kRate);
  EXPECT_LE(small.stats().bytes, all / 3);
  EXPECT_TRUE(same_bits(a, m.render(s, nullptr, kRate)));
  small.render(s, nullptr, kRate);
  EXPECT_GE(small.stats().rendered, 2u);
  EXPECT_TRUE(same_bits(small.render(s, nullptr, kRate), a));
}

TEST(StemMixdown, StemsRenderedInBatchesGiveTheSamplesOfOneBatch) {
  // A cache too small for every stem at once renders them in batches: the earlier ones go into the
  // mix first, the last batch's stems (a patch's low-pass still to run) are added just ahead of the
  // effects, the low-passes with them when the effects have a thread for each (seven threads for
  // the two patch tracks here), else while the stems are made. Every cap, thread count, order and
  // length gives the render of one batch on one thread. At half the usual rate: the batches and
  // the effects' pieces are the same in number, at half the cost.
  constexpr std::uint32_t kBatchRate = 22050;
  struct Order {
    const char* name;
    std::vector<std::size_t> tracks;
  };
  const std::vector<Order> orders = {{"filtered lead first", {0, 1, 2, 3}},
                                     {"filtered lead last", {1, 3, 2, 0}},
                                     {"filtered lead alone in the last batch", {2, 0, 3, 1}}};
  for (const int bars : {1, 3}) {
    for (const bool effects : {false, true}) {
      for (const Order& o : orders) {
        ms::Score s = bars == 1 ? song(1) : song(3);
        if (effects) s = with_effects(s);
        const std::vector<ms::Track> all = s.tracks;
        s.tracks.clear();
        for (std::size_t t : o.tracks) s.tracks.push_back(all[t]);
        SCOPED_TRACE(testing::Message() << bars << " bars, " << (effects ? "effects, " : "dry, ") << o.name);
        md::Mixdown whole({1, md::Mixdown::kDefaultCacheBytes});
        const AudioBuffer one = whole.render(s, nullptr, kBatchRate);
        ASSERT_EQ(whole.stats().rendered, 4u);
        const std::size_t stems = whole.stats().bytes;
        for (const std::size_t cap : {std::size_t{1}, stems / 3, stems / 2, stems / 4 * 3}) {
          for (const std::size_t threads : {1u, 2u, 3u, 6u, 7u, 8u}) {
            md::Mixdown m({threads, cap});
            EXPECT_TRUE(same_bits(m.render(s, nullptr, kBatchRate), one)) << "cap " << cap << ", " << threads << " threads";
            EXPECT_LE(m.stats().bytes, cap);
          }
        }
      }
    }
  }
}

TEST(StemMixdown, ALoneTrackTheCacheDoesNotKeepGivesTheSamplesOfOneItKeeps) {
  // The stem of a song of one track that the cache does not keep (a half-hour song's, here any with
  // a cap of one byte) becomes the mix as its pages go back: copied over it or added into silence,
  // whether it starts late or, with a clip, reaches past the notes; a track of notes alone is
  // rendered straight into the mix (its low-pass, its edits and its scaling down where it clips
  // alone all at its own frames there). Exports and presses (a
  // count-in, and a spare full of garbage) give the samples of a render that keeps the stem. A
  // track of a clip alone is never kept: its shared clip (through the bank, behind the residue
  // every note-less track has) gives what the clip added into the track's own part gives. The
  // player's own mixdown, whatever room it has, keeps only the stem of a track with a clip past its
  // notes: a track of notes alone it plays straight into its buffer too (or through its sum).
  ASSERT_TRUE(bank());
  const auto alone = [](ms::Track t) {
    ms::Score s;
    s.tempo_bpm = 128.0f;
    s.tracks = {std::move(t)};
    return s;
  };
  ms::Score late = alone(song(6).tracks[0]);
  for (ms::ScoreNote& n : late.tracks[0].notes) n.start += 6.0f;
  ms::Score edited = late;
  edited.tracks[0].wave = ms::WaveLayer{};
  edited.tracks[0].wave->ops = {ms::Gain{7.0f, 9.0f, 0.5f}, ms::FadeIn{6.0f, 8.0f}};
  ms::Track sung = clip_track(tone(200000, 330.0f, 22050), 22050, 3.0f);
  sung.notes.push_back(note(64, 1.0f, 2.0f));
  const ms::Score clip = alone(clip_track(tone(300000, 330.0f, 22050), 22050, 3.0f));
  ms::Score loud = alone(blaring());
  for (ms::ScoreNote n : std::vector<ms::ScoreNote>(loud.tracks[0].notes)) {  // as long as the others
    n.start += 24.0f;
    loud.tracks[0].add(n);
  }
  loud.tracks[0].volume = 3.0f;  // scaled down alone, before its edit
  loud.tracks[0].wave = ms::WaveLayer{{ms::Gain{0.0f, 2.5f, 0.7f}}};
  ms::Score clip_in_part = clip;
  clip_in_part.tracks[0].wave = ms::WaveLayer{{ms::Gain{-4.0f, -2.0f, 3.0f}}};  // never acts
  struct Lone {
    const char* name;
    ms::Score score;
    std::optional<ms::Score> reference;  // rendered instead, when the score's stem is never kept
    bool player_keeps = false;           // the player's mixdown keeps its stem
  };
  const std::vector<Lone> lones = {{"notes from the start, effects", with_effects(alone(song(6).tracks[1])), {}},
                                   {"notes starting late", late, {}},
                                   {"a waveform edit", with_effects(edited), {}},
                                   {"a waveform edit on a chord that clips", loud, {}},
                                   {"a clip past a note", alone(sung), {}, true},
                                   {"a clip alone", clip, clip_in_part}};
  const melvo_synth::metronome::ClickParams click = test_click();
  const float garbage[] = {std::nanf(""), -0.0f, 3.0e38f, -std::numeric_limits<float>::infinity(), 0.25f};
  for (const Lone& lone : lones) {
    for (const bool through_bank : {false, true}) {
      SCOPED_TRACE(testing::Message() << lone.name << (through_bank ? ", bank" : ", oscillators"));
      const MultiProgramRenderer r = bank_renderer(1);
      const MultiProgramRenderer* b = through_bank ? &r : nullptr;
      melvo_synth::audio::drop_spare();
      md::Mixdown keeps({2, md::Mixdown::kDefaultCacheBytes});
      const ms::Score& reference = lone.reference ? *lone.reference : lone.score;
      const AudioBuffer exported = keeps.render(reference, b, kRate);
      ASSERT_EQ(keeps.stats().rendered, 1u);
      if (!lone.reference) {
        ASSERT_EQ(keeps.stats().entries, 1u) << "the reference keeps the stem";
      }
      EXPECT_GT(exported.peak(), 0.01f);
      const md::Playback playback{false, true, click};
      const AudioBuffer played = keeps.render_play(reference, b, kRate, playback).buffer;
      {
        md::Mixdown player({2, md::Mixdown::kDefaultCacheBytes});
        EXPECT_TRUE(same_bits(player.render_play(lone.score, b, kRate, playback).buffer, played)) << "the player's";
        EXPECT_EQ(player.stats().entries, lone.player_keeps ? 1u : 0u);
      }
      for (const std::size_t threads : {1u, 3u}) {
        md::Mixdown m({threads, 1});
        EXPECT_TRUE(same_bits(m.render(lone.score, b, kRate), exported)) << threads << " threads, export";
        EXPECT_EQ(m.stats().entries, 0u);
        std::vector<float> spare(played.samples.size());
        for (std::size_t k = 0; k < spare.size(); ++k) spare[k] = garbage[k % std::size(garbage)];
        melvo_synth::audio::give_back_samples(std::move(spare));
        EXPECT_TRUE(same_bits(m.render_play(lone.score, b, kRate, playback).buffer, played))
            << threads << " threads, a press into the spare";
        // A spare too small goes before the buffer is taken, as it would for any other press.
        melvo_synth::audio::give_back_samples(std::vector<float>(played.samples.size() / 4, 1.0f));
        ASSERT_NE(melvo_synth::audio::spare_data(), nullptr);
        EXPECT_TRUE(same_bits(m.render_play(lone.score, b, kRate, playback).buffer, played))
            << threads << " threads, a press into fresh memory";
        EXPECT_EQ(melvo_synth::audio::spare_data(), nullptr);
      }
    }
  }
  melvo_synth::audio::drop_spare();
}

// ---- the play buffer and the exported file -------------------------------------------------------

TEST(StemMixdown, APlayBufferBackFromThePlayerIsHandedOutAgainOnlyWhenNothingChanged) {
  melvo_synth::audio::drop_spare();
  const ms::Score s = with_effects(song(20));
  md::Mixdown m;
  const md::Playback none{};
  md::PlayBuffer first = m.render_play(s, nullptr, kRate, none);
  const AudioBuffer copy = first.buffer;
  const float* data = first.buffer.samples.data();
  melvo_synth::audio::give_back_samples(std::move(first.buffer.samples));
  md::PlayBuffer again = m.render_play(s, nullptr, kRate, none);
  EXPECT_TRUE(m.stats().whole_reused);
  EXPECT_EQ(again.buffer.samples.data(), data);
  EXPECT_TRUE(same_bits(again.buffer, copy));

  // Back again, but the score changed: its pages are written over with the new mix.
  melvo_synth::audio::give_back_samples(std::move(again.buffer.samples));
  ms::Score edited = s;
  edited.tracks[2].notes[1].pitch = 40;
  md::PlayBuffer changed = m.render_play(edited, nullptr, kRate, none);
  EXPECT_FALSE(m.stats().whole_reused);
  EXPECT_EQ(changed.buffer.samples.data(), data);
  EXPECT_TRUE(same_bits(changed.buffer, fresh_play(edited)));

  // A list at the buffer's address and of its size that does not hold its samples (as a list made
  // where the player freed the buffer would be) is not taken for it.
  const AudioBuffer edited_copy = changed.buffer;
  std::fill(changed.buffer.samples.begin(), changed.buffer.samples.end(), 0.5f);
  melvo_synth::audio::give_back_samples(std::move(changed.buffer.samples));
  md::PlayBuffer other = m.render_play(edited, nullptr, kRate, none);
  EXPECT_FALSE(m.stats().whole_reused);
  EXPECT_EQ(other.buffer.samples.data(), data);
  EXPECT_TRUE(same_bits(other.buffer, edited_copy));
  melvo_synth::audio::drop_spare();
}

TEST(StemMixdown, AListBackAtThePlayBuffersAddressIsNotTakenForItWhenOneSampleDiffers) {
  // A list made where the player freed the buffer may hold the buffer's samples almost everywhere:
  // a silent song's, zeros but for a short sound, or the song's but for one sample. Whichever sample
  // differs, anywhere in the list, the list is rendered over.
  ms::Score silent = song(20);
  for (auto& t : silent.tracks) t.mute = true;
  const ms::Score sounding = with_effects(song(20));
  const md::Playback none{};
  for (const ms::Score* score : std::array<const ms::Score*, 2>{&silent, &sounding}) {
    for (const double where : {0.0, 0.013, 0.5, 0.731, 1.0}) {
      for (const float value : {0.25f, -0.0f}) {
        SCOPED_TRACE(testing::Message() << (score == &silent ? "silent" : "sounding") << " song, sample at "
                                        << where << " of the list set to " << value);
        melvo_synth::audio::drop_spare();
        md::Mixdown m;
        md::PlayBuffer first = m.render_play(*score, nullptr, kRate, none);
        const AudioBuffer copy = first.buffer;
        auto& samples = first.buffer.samples;
        const auto i = static_cast<std::size_t>(where * static_cast<double>(samples.size() - 1));
        if (std::bit_cast<std::uint32_t>(samples[i]) == std::bit_cast<std::uint32_t>(value)) samples[i] = 0.5f;
        else samples[i] = value;
        const float* data = samples.data();
        melvo_synth::audio::give_back_samples(std::move(samples));
        md::PlayBuffer again = m.render_play(*score, nullptr, kRate, none);
        EXPECT_FALSE(m.stats().whole_reused);
        EXPECT_EQ(again.buffer.samples.data(), data);
        EXPECT_TRUE(same_bits(again.buffer, copy));
      }
    }
  }
  melvo_synth::audio::drop_spare();
}

melvo_synth::metronome::ClickParams test_click() {
  melvo_synth::metronome::ClickParams click;
  click.gain = 0.3f;
  click.beat_hz = 1000.0f;
  click.accent_hz = 1200.0f;
  click.envelope = melvo_synth::renderer::Envelope{0.001f, 0.04f, 0.0f, 0.08f};
  return click;
}

TEST(StemMixdown, APressIntoASpareFullOfGarbageGivesTheSamplesOfAFreshBuffer) {
  // Fresh memory is taken as the zeros it is; a spare holds anything, here NaNs, infinities, −0.0
  // and large values, and must come out as the same samples: stems added piece by piece before the
  // effects, in batches (a cap of one byte), or a clip's track copied over the mix first.
  struct Mode {
    const char* name;
    ms::Score score;
    std::size_t cap;
  };
  const std::vector<Mode> modes = {
      {"one batch", with_effects(song(3)), md::Mixdown::kDefaultCacheBytes},
      {"a batch per stem", with_effects(song(3)), 1},
      {"clips and edits", with_effects(with_clips(song(3))), md::Mixdown::kDefaultCacheBytes},
  };
  const melvo_synth::metronome::ClickParams click = test_click();
  const float garbage[] = {std::nanf(""), -0.0f, 3.0e38f, -std::numeric_limits<float>::infinity(), 0.25f, -7.0f};
  for (const Mode& mode : modes) {
    for (const bool count_in : {false, true}) {
      SCOPED_TRACE(testing::Message() << mode.name << (count_in ? ", count-in" : ""));
      const md::Playback playback{false, count_in, click};
      melvo_synth::audio::drop_spare();
      md::Mixdown reference({1, md::Mixdown::kDefaultCacheBytes});
      const AudioBuffer expected = reference.render_play(mode.score, nullptr, kRate, playback).buffer;
      ASSERT_GE(expected.samples.size(), melvo_synth::audio::kMinSpareSamples);
      for (const std::size_t threads : {2u, 8u}) {
        md::Mixdown m({threads, mode.cap});
        // Fresh memory.
        melvo_synth::audio::drop_spare();
        EXPECT_TRUE(same_bits(m.render_play(mode.score, nullptr, kRate, playback).buffer, expected))
            << threads << " threads, fresh";
        // The spare, full of garbage (a fresh mixdown, so nothing of the last press is recognised).
        md::Mixdown again({threads, mode.cap});
        std::vector<float> spare(expected.samples.size());
        for (std::size_t k = 0; k < spare.size(); ++k) spare[k] = garbage[k % std::size(garbage)];
        const float* data = spare.data();
        melvo_synth::audio::give_back_samples(std::move(spare));
        const md::PlayBuffer p = again.render_play(mode.score, nullptr, kRate, playback);
        EXPECT_EQ(p.buffer.samples.data(), data) << "the spare was not taken";
        EXPECT_TRUE(same_bits(p.buffer, expected)) << threads << " threads, garbage";
      }
    }
  }
  melvo_synth::audio::drop_spare();
}

// The WAV file `m` exports now is the one a mixdown that never rendered anything exports.
void expect_export_of_a_fresh_start(md::Mixdown& m, const ms::Score& s, const MultiProgramRenderer* b,
                                    const std::filesystem::path& dir) {
  ASSERT_TRUE(melvo_synth::wav::write_wav(m.render(s, b, kRate), dir / "after.wav"));
  md::Mixdown fresh;
  ASSERT_TRUE(melvo_synth::wav::write_wav(fresh.render(s, b, kRate), dir / "fresh.wav"));
  EXPECT_EQ(synth_test::read_bytes(dir / "after.wav"), synth_test::read_bytes(dir / "fresh.wav"));
}


TEST(StemMixdown, AnExportAfterPlaysAndEditsIsTheFileOfAFreshStart) {
  ASSERT_TRUE(bank());
  synth_test::TempDir dir;
  for (const bool through_bank : {false, true}) {
    ms::Score s = with_effects(with_clips(song()));
    const MultiProgramRenderer r = bank_renderer(s.tracks.size() + 1);
    const MultiProgramRenderer* b = through_bank ? &r : nullptr;
    md::Mixdown m({3, md::Mixdown::kDefaultCacheBytes});
    const melvo_synth::metronome::ClickParams click = test_click();
    // Presses, edits, played buffers coming back, a muted track and a rate change on the way.
    for (int step = 0; step < 6; ++step) {
      md::PlayBuffer p = m.render_play(s, b, step == 3 ? 48000 : kRate, md::Playback{step % 2 == 0, step == 1, click});
      melvo_synth::audio::give_back_samples(std::move(p.buffer.samples));
      if (step == 0) s.tracks[1].notes[2].duration = 1.5f;
      if (step == 1) s.tracks[3].mute = true;
      if (step == 2) s.tracks.push_back(s.tracks[2]);
      if (step == 4) s.tracks[0].instrument->wave = Wave::Triangle;
    }
    expect_export_of_a_fresh_start(m, s, b, dir.path());
  }
  melvo_synth::audio::drop_spare();
}

TEST(StemMixdown, APressAfterEditsGivesTheFreshRender) {
  // Each step edits the score, the played buffer comes back, and the press must give the samples
  // of a fresh render; any edit of what is heard runs the master effects over the whole song again,
  // and no such edit hands out the old buffer.
  struct Step {
    const char* name;
    std::function<void(ms::Score&)> edit;
    bool heard;  // whether the edit changes what is heard
  };
  const std::vector<Step> steps = {
      {"a note at the start", [](ms::Score& s) { s.tracks[1].notes[0].pitch = 59; }, true},
      {"a note in the middle", [](ms::Score& s) { s.tracks[2].notes[20].pitch = 41; }, true},
      {"the same note back", [](ms::Score& s) { s.tracks[2].notes[20].pitch = 36; }, true},
      {"two notes far apart in one press",
       [](ms::Score& s) {
         s.tracks[0].notes[2].velocity = 40;
         s.tracks[3].notes[100].pitch = 38;
       },
       true},
      {"a note at the end, its tail to the song's end", [](ms::Score& s) { s.tracks[0].notes.back().pitch = 70; },
       true},
      {"nothing", [](ms::Score&) {}, false},
      {"the tempo", [](ms::Score& s) { s.tempo_bpm = 131.0f; }, true},
      {"a note after the tempo change", [](ms::Score& s) { s.tracks[2].notes[8].pitch = 43; }, true},
      {"the reverb", [](ms::Score& s) { s.master_reverb->mix = 0.3f; }, true},
      {"a track muted", [](ms::Score& s) { s.tracks[3].mute = true; }, true},
      {"a note of a muted track", [](ms::Score& s) { s.tracks[3].notes[10].pitch = 50; }, false},
  };
  synth_test::TempDir dir;
  ms::Score quiet = with_effects(song(7));
  ms::Score loud = quiet;  // scaled down as a whole
  for (ms::Track& t : quiet.tracks) t.volume *= 0.08f;
  for (const bool scaled : {false, true}) {
    // The fresh render after each step: the steps give the same scores on every number of
    // threads, so it is made on the first pass only (most of this test's time went to making it
    // again).
    std::vector<AudioBuffer> expected;
    for (const std::size_t threads : {1u, 8u}) {
      SCOPED_TRACE(std::string(scaled ? "scaled down" : "not scaled") + ", " + std::to_string(threads) + " threads");
      melvo_synth::audio::drop_spare();
      ms::Score s = scaled ? loud : quiet;
      md::Mixdown m({threads, md::Mixdown::kDefaultCacheBytes});
      md::PlayBuffer p = m.render_play(s, nullptr, kRate, md::Playback{});
      if (scaled) {
        EXPECT_NEAR(p.buffer.peak(), 1.0f, 1e-6f);
      } else {
        EXPECT_LT(p.buffer.peak(), 1.0f);
      }
      for (std::size_t i = 0; i < steps.size(); ++i) {
        const Step& step = steps[i];
        SCOPED_TRACE(step.name);
        melvo_synth::audio::give_back_samples(std::move(p.buffer.samples));
        step.edit(s);
        p = m.render_play(s, nullptr, kRate, md::Playback{});
        if (i == expected.size()) expected.push_back(fresh_play(s));
        EXPECT_TRUE(same_bits(p.buffer, expected[i]));
        if (step.heard) {
          EXPECT_EQ(m.stats().effects_frames, expected[i].frames());
          EXPECT_FALSE(m.stats().whole_reused);
        } else {
          EXPECT_TRUE(m.stats().whole_reused);
        }
      }
      // The export after all this is the fresh start's file (the score of the last step).
      ASSERT_EQ(expected.size(), steps.size());
      expect_export_of_a_fresh_start(m, s, nullptr, dir.path());
    }
  }
  melvo_synth::audio::drop_spare();
}

TEST(StemMixdown, APlayBufferWithClicksOrNotBackFromThePlayerIsWrittenInFull) {
  // Clicks in the last buffer, a buffer that did not come back, or an export in between: the
  // press writes the whole buffer, with the fresh render's samples.
  melvo_synth::audio::drop_spare();
  const melvo_synth::metronome::ClickParams click = test_click();
  ms::Score s = with_effects(song(10));
  md::Mixdown m;
  md::PlayBuffer p = m.render_play(s, nullptr, kRate, md::Playback{true, false, click});
  melvo_synth::audio::give_back_samples(std::move(p.buffer.samples));
  s.tracks[2].notes[5].pitch = 40;
  p = m.render_play(s, nullptr, kRate, md::Playback{});
  EXPECT_EQ(m.stats().effects_frames, p.buffer.frames()) << "clicks were in the buffer";
  // Kept by the player: a fresh buffer.
  s.tracks[2].notes[6].pitch = 41;
  md::PlayBuffer kept = m.render_play(s, nullptr, kRate, md::Playback{});
  EXPECT_EQ(m.stats().effects_frames, kept.buffer.frames());
  md::Mixdown fresh;
  EXPECT_TRUE(same_bits(kept.buffer, fresh_play(s)));
  // Back, an export, then a press after an edit: the fresh samples.
  melvo_synth::audio::give_back_samples(std::move(kept.buffer.samples));
  const AudioBuffer exported = m.render(s, nullptr, kRate);
  EXPECT_TRUE(same_bits(exported, fresh.render(s, nullptr, kRate)));
  s.tracks[2].notes[7].pitch = 42;
  p = m.render_play(s, nullptr, kRate, md::Playback{});
  EXPECT_EQ(m.stats().effects_frames, p.buffer.frames());
  EXPECT_TRUE(same_bits(p.buffer, fresh_play(s)));
  // With a count-in in front, written again after an edit.
  melvo_synth::audio::give_back_samples(std::move(p.buffer.samples));
  p = m.render_play(s, nullptr, kRate, md::Playback{false, true, click});
  const AudioBuffer counted = p.buffer;
  melvo_synth::audio::give_back_samples(std::move(p.buffer.samples));
  s.tracks[1].notes[2].pitch = 55;
  p = m.render_play(s, nullptr, kRate, md::Playback{false, true, click});
  EXPECT_EQ(m.stats().effects_frames, p.buffer.frames() - p.count_in_frames);
  md::Mixdown again;
  EXPECT_TRUE(same_bits(p.buffer, again.render_play(s, nullptr, kRate, md::Playback{false, true, click}).buffer));
  melvo_synth::audio::drop_spare();
}

// ---- the pool ------------------------------------------------------------------------------------

TEST(ParallelPool, RunsEveryTaskOnceAlsoWhenTasksHandOverTasks) {
  for (std::size_t threads : {1u, 2u, 5u}) {
    melvo_synth::parallel::Pool pool(threads);
    EXPECT_EQ(pool.threads(), threads);
    std::vector<std::atomic<int>> hits(40 * 7);
    pool.run(40, [&](std::size_t i) {
      pool.run(7, [&](std::size_t j) { hits[i * 7 + j].fetch_add(1); });
    });
    for (const auto& h : hits) EXPECT_EQ(h.load(), 1);
    pool.run(0, [&](std::size_t) { ADD_FAILURE(); });
  }
  EXPECT_GE(melvo_synth::parallel::processors(), 1u);
}

}  // namespace
