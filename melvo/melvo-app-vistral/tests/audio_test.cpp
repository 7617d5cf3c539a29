#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include <melvo_app_vistral/audio.hpp>
#include <melvo_core/score.hpp>
#include <melvo_editor_core/editor.hpp>
#include <melvo_escucha/dsp.hpp>
#include <melvo_synth/effects.hpp>
#include <melvo_synth/metronome.hpp>
#include <melvo_synth/renderer.hpp>
#include <melvo_synth/soundfont.hpp>
#include <melvo_synth/voice.hpp>
#include <melvo_synth/mixdown.hpp>
#include <melvo_synth/voice_cache.hpp>

namespace {

namespace au = melvo_app_vistral::audio;
namespace ms = melvo_core::score;
using melvo_synth::audio::AudioBuffer;
using melvo_synth::soundfont_multi::MultiProgramRenderer;

constexpr std::uint32_t kRate = 44100;
const std::filesystem::path kBank = "/usr/share/sounds/sf2/TimGM6mb.sf2";
constexpr float kCentre = 0.70710677f;

class TempDir {
 public:
  TempDir() {
    std::random_device rd;
    path_ = std::filesystem::temp_directory_path() / ("melvo-audio-test-" + std::to_string(rd()) + std::to_string(rd()));
    std::filesystem::create_directories(path_);
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

ms::ScoreNote note(std::uint8_t pitch, float start, float duration) { return ms::ScoreNote::make(pitch, start, duration, 100); }

ms::Track notes_track(std::string name, std::vector<ms::ScoreNote> notes) {
  ms::Track t;
  t.name = std::move(name);
  for (const auto& n : notes) t.add(n);
  return t;
}

ms::Track clip_track(std::vector<float> samples, float start_beat, std::uint32_t rate = kRate) {
  ms::Track t;
  t.name = "voz";
  melvo_core::audio_clip::AudioClip clip;
  clip.samples = std::move(samples);
  clip.sample_rate = rate;
  clip.start_beat = start_beat;
  t.audio = clip;
  return t;
}

ms::Score score_of(std::vector<ms::Track> tracks, float tempo = 120.0f) {
  ms::Score s;
  s.tempo_bpm = tempo;
  for (auto& t : tracks) s.add_track(std::move(t));
  return s;
}

std::vector<float> impulse(std::size_t n) {
  std::vector<float> x(n, 0.0f);
  x[0] = 0.5f;
  return x;
}

std::vector<float> harmonic_tone(double hz, double seconds, double amp = 0.4) {
  const auto n = static_cast<std::size_t>(seconds * kRate);
  std::vector<float> x(n);
  for (std::size_t i = 0; i < n; ++i) {
    const double ph = 2.0 * std::numbers::pi * hz * static_cast<double>(i) / kRate;
    x[i] = static_cast<float>(amp * (std::sin(ph) + 0.5 * std::sin(2 * ph + 0.3)) / 1.5);
  }
  return x;
}

// First frame whose left sample is not zero.
std::size_t first_sound(const AudioBuffer& b) {
  for (std::size_t f = 0; f < b.frames(); ++f) {
    if (b.samples[f * b.channels] != 0.0f) return f;
  }
  return b.frames();
}

const melvo_synth::soundfont::SharedSoundFont& bank() {
  static const melvo_synth::soundfont::SharedSoundFont loaded = [] {
    auto b = melvo_synth::soundfont::SoundFont::load(kBank);
    if (!b) ADD_FAILURE() << b.error().to_string();
    return b ? *b : nullptr;
  }();
  return loaded;
}

// ---- the fast path --------------------------------------------------------------------------

TEST(Mixdown, ScoresWithoutClipsOrEditsRenderInOnePass) {
  const ms::Score empty = score_of({});
  EXPECT_EQ(au::render_with_wave(empty, std::nullopt, kRate), au::render_score(empty, std::nullopt, kRate));
  EXPECT_EQ(au::render_score(empty, std::nullopt, kRate).frames(), 6616u);

  ms::Score song = score_of({notes_track("a", {note(60, 0, 1), note(64, 1, 1)}), notes_track("b", {note(48, 0, 2)})});
  song.master_delay = ms::DelayParams{0.5f, 0.3f, 0.4f};
  const AudioBuffer fast = au::render_with_wave(song, std::nullopt, kRate);
  melvo_synth::renderer::OscRenderer osc(kRate, {0.01f, 0.05f, 0.7f, 0.1f}, melvo_core::instrument::Wave::Sine);
  EXPECT_EQ(fast, osc.render(song));
  // An empty waveform layer or a clip without samples still takes this path.
  song.tracks[0].wave = ms::WaveLayer{};
  song.tracks[1].audio = melvo_core::audio_clip::AudioClip{};
  EXPECT_EQ(au::render_with_wave(song, std::nullopt, kRate), fast);
}

TEST(Mixdown, TheOnlyClipOnAMutedTrackGivesTheOnePassRender) {
  ms::Score s = score_of({notes_track("a", {note(60, 0, 1)}), clip_track(impulse(1000), 0)});
  s.tracks[1].mute = true;
  EXPECT_EQ(au::render_with_wave(s, std::nullopt, kRate), au::render_score(s, std::nullopt, kRate));
  // Soloing the other track silences the clip's track the same way.
  s.tracks[1].mute = false;
  s.tracks[0].solo = true;
  const AudioBuffer soloed = au::render_with_wave(s, std::nullopt, kRate);
  ms::Score only_notes = score_of({notes_track("a", {note(60, 0, 1)})});
  only_notes.tracks[0].solo = true;
  const AudioBuffer one = au::render_score(only_notes, std::nullopt, kRate);
  for (std::size_t k = 0; k < one.samples.size(); ++k) ASSERT_EQ(soloed.samples[k], one.samples[k]) << k;
}

// ---- clips ----------------------------------------------------------------------------------

TEST(Mixdown, ClipsArePlacedAtTheirStartBeat) {
  struct Case {
    float start_beat;
    float tempo;
    std::size_t frame;
  };
  for (const Case c : {Case{2.0f, 120.0f, 44100}, Case{0.0f, 120.0f, 0}, Case{-3.0f, 120.0f, 0},
                       Case{0.5f, 60.0f, 22050}, Case{0.05f, 0.0f, 132300}, Case{0.05f, -5.0f, 132300},
                       Case{0.05f, 1.0f, 132300}}) {
    const ms::Score s = score_of({clip_track(impulse(3000), c.start_beat)}, c.tempo);
    const AudioBuffer b = au::render_with_wave(s, std::nullopt, kRate);
    ASSERT_EQ(b.channels, 2);
    EXPECT_EQ(first_sound(b), c.frame) << c.start_beat << " @ " << c.tempo;
    ASSERT_GT(b.frames(), c.frame + 2999);
    // Mono clip on a stereo track at pan 0: both channels at the centre gain.
    EXPECT_EQ(b.samples[c.frame * 2], kCentre * 0.5f);
    EXPECT_EQ(b.samples[c.frame * 2 + 1], 0.5f * kCentre);
  }
}

TEST(Mixdown, ClipGainFollowsVolumePanAndWaveEdits) {
  ms::Track t = clip_track(std::vector<float>(44100, 0.5f), 0.0f);
  t.volume = 0.5f;
  t.pan = -1.0f;
  t.wave = ms::WaveLayer{{ms::Gain{0.5f, 1.0f, 0.5f}}};
  const AudioBuffer b = au::render_with_wave(score_of({t}), std::nullopt, kRate);
  // Beat 0 is frame 0; beat 0.5 is frame 11025 at 120 BPM.
  EXPECT_EQ(b.samples[0], 0.25f);
  EXPECT_EQ(b.samples[1], 0.0f);
  EXPECT_EQ(b.samples[11025 * 2], 0.125f);
  EXPECT_EQ(b.samples[22049 * 2], 0.125f);
  EXPECT_EQ(b.samples[22050 * 2], 0.25f);
  // A NaN or negative volume silences the clip.
  for (const float vol : {-1.0f, NAN}) {
    t.volume = vol;
    EXPECT_EQ(au::render_with_wave(score_of({t}), std::nullopt, kRate).peak(), 0.0f);
  }
}

TEST(Mixdown, WaveEditsApplyToTheRenderedNotes) {
  ms::Track t = notes_track("a", {note(69, 0, 4)});
  t.wave = ms::WaveLayer{{ms::Silence{0.0f, 1.0f}}};
  const AudioBuffer b = au::render_with_wave(score_of({t}), std::nullopt, kRate);
  // Beat 1 ends the silence; frame 22050 × (1 ÷ 22050) falls a hair short of it in 32-bit floats.
  EXPECT_GE(first_sound(b), 22050u);
  EXPECT_LE(first_sound(b), 22051u);
  ms::Track plain = notes_track("a", {note(69, 0, 4)});
  const AudioBuffer ref = au::render_score(score_of({plain}), std::nullopt, kRate);
  ASSERT_EQ(b.samples.size(), ref.samples.size());
  for (std::size_t k = 22052 * 2; k < ref.samples.size(); ++k) ASSERT_EQ(b.samples[k], ref.samples[k]) << k;
}

TEST(Mixdown, ShiftsPastTheThresholdGoThroughPsola) {
  const std::vector<float> voice = harmonic_tone(220, 0.5);
  ms::Track t = clip_track(voice, 0.0f);
  const AudioBuffer plain = au::render_with_wave(score_of({t}), std::nullopt, kRate);
  t.audio->pitch_semitones = 0.0005f;
  EXPECT_EQ(au::render_with_wave(score_of({t}), std::nullopt, kRate), plain);
  t.audio->pitch_semitones = 0.002f;
  const AudioBuffer shifted = au::render_with_wave(score_of({t}), std::nullopt, kRate);
  EXPECT_NE(shifted, plain);
  const std::vector<float> expected = melvo_synth::voice::psola_shift(voice, kRate, 0.002f, 0.0f);
  for (std::size_t k = 0; k < expected.size(); ++k) ASSERT_EQ(shifted.samples[2 * k], kCentre * expected[k]) << k;
  // The formant shift alone counts too.
  t.audio->pitch_semitones = 0.0f;
  t.audio->formant_semitones = -0.002f;
  EXPECT_NE(au::render_with_wave(score_of({t}), std::nullopt, kRate), plain);
}

TEST(Mixdown, AnOctaveUpClipSoundsAnOctaveHigherAndIsAnalysedOnce) {
  // A clip recorded at 22050 Hz: resampled to the render rate, then shifted.
  std::vector<float> voice(22050);
  for (std::size_t i = 0; i < voice.size(); ++i) {
    const double ph = 2.0 * std::numbers::pi * 220.0 * static_cast<double>(i) / 22050.0;
    voice[i] = static_cast<float>(0.3 * (std::sin(ph) + 0.5 * std::sin(2 * ph + 0.3)));
  }
  ms::Track t = clip_track(voice, 1.0f, 22050);
  t.audio->pitch_semitones = 12.0f;
  const ms::Score s = score_of({t});
  auto& cache = melvo_synth::voice::clip_cache();
  cache.clear();
  const AudioBuffer first = au::render_with_wave(s, std::nullopt, kRate);
  EXPECT_EQ(cache.stats().misses, 1u);
  const std::size_t at = first_sound(first);
  EXPECT_EQ(at, 22050u);
  std::vector<float> left(8192);
  for (std::size_t k = 0; k < left.size(); ++k) left[k] = first.samples[(at + 10000 + k) * 2];
  const auto yin = melvo_escucha::dsp::yin_pitch(left, kRate, 60.0f, 1000.0f, 0.15f);
  ASSERT_TRUE(yin.has_value());
  EXPECT_NEAR(1200.0 * std::log2(yin->frequency / 440.0), 0.0, 10.0);
  // Length unchanged: the clip still lasts 1 s at the render rate.
  EXPECT_GE(first.frames(), at + 44100);

  // Playing again reuses the shifted samples, with the same result, also when the track's stem has
  // to be rendered again.
  melvo_synth::mixdown::shared().clear();
  const AudioBuffer second = au::render_with_wave(s, std::nullopt, kRate);
  EXPECT_EQ(second, first);
  EXPECT_EQ(cache.stats().misses, 1u);
  EXPECT_EQ(cache.stats().hits, 1u);
}

TEST(Mixdown, ClipsNeverLengthenARenderPastTheBound) {
  // A low rate keeps the 30-minute buffers small.
  constexpr std::uint32_t kLow = 2000;
  const std::size_t bound = melvo_synth::renderer::max_render_frames(kLow);
  for (const float start : {1e9f, INFINITY}) {
    const ms::Score s = score_of({notes_track("a", {note(60, 0, 1)}), clip_track(impulse(100), start, kLow)});
    const AudioBuffer b = au::render_with_wave(s, std::nullopt, kLow);
    EXPECT_LE(b.frames(), bound);
    EXPECT_LT(first_sound(b), kLow);  // the note
    EXPECT_EQ(b.peak(), au::render_score(score_of({notes_track("a", {note(60, 0, 1)})}), std::nullopt, kLow).peak());
  }
  // Tempo 0 counts as 1 BPM: beat 40 is 40 minutes in, past the bound, so the clip is left out.
  const ms::Score slow = score_of({clip_track(impulse(100), 40.0f, kLow)}, 0.0f);
  const AudioBuffer b = au::render_with_wave(slow, std::nullopt, kLow);
  EXPECT_LE(b.frames(), bound);
  EXPECT_EQ(b.peak(), 0.0f);
}

TEST(Mixdown, MasterEffectsActOnceOnTheWholeMix) {
  ms::Score s = score_of({clip_track(impulse(30000), 0.0f), clip_track(impulse(30000), 0.0f)});
  s.master_delay = ms::DelayParams{1.0f, 0.5f, 0.5f};
  const AudioBuffer b = au::render_with_wave(s, std::nullopt, kRate);
  // Two impulses of 0.5 × centre gain, then the echo of their sum at half mix.
  EXPECT_FLOAT_EQ(b.samples[0], 0.5f * (2 * 0.5f * kCentre));
  ASSERT_GT(b.frames(), 22050u);
  EXPECT_FLOAT_EQ(b.samples[22050 * 2], 0.5f * (2 * 0.5f * kCentre));
  EXPECT_EQ(b.samples[11025 * 2], 0.0f);
}

TEST(Mixdown, LoudMixesAreScaledToFullScale) {
  ms::Score s = score_of({clip_track(std::vector<float>(100, 1.0f), 0.0f), clip_track(std::vector<float>(100, 1.0f), 0.0f)});
  const AudioBuffer b = au::render_with_wave(s, std::nullopt, kRate);
  EXPECT_FLOAT_EQ(b.peak(), 1.0f);
  EXPECT_FLOAT_EQ(b.samples[0], 1.0f);
}

// ---- playback -------------------------------------------------------------------------------

melvo_editor_core::EditorState editor_with(ms::Score s) {
  melvo_editor_core::EditorState e = melvo_editor_core::EditorState::with_score(std::move(s));
  return e;
}

TEST(Play, LoopRegionInFrames) {
  // A note to beat 8: 4 s + release and margin = 183015 frames.
  auto long_song = editor_with(score_of({notes_track("a", {note(60, 0, 8)})}));
  long_song.loop_region = std::pair{4.0f, 8.0f};
  const auto [buffer, opts] = au::build_play(long_song, std::nullopt, kRate, 0.0f, false);
  ASSERT_GE(buffer.frames(), 176400u);
  EXPECT_EQ(opts.loop_range, (std::pair<std::uint64_t, std::uint64_t>{88200, 176400}));
  EXPECT_EQ(opts.start_frame, 0u);
  // The player's oscillators work their sines out otherwise than the export: within −120 dBFS.
  const AudioBuffer exported = au::render_with_wave(long_song.score, std::nullopt, kRate);
  ASSERT_EQ(buffer.samples.size(), exported.samples.size());
  for (std::size_t k = 0; k < exported.samples.size(); ++k) ASSERT_NEAR(buffer.samples[k], exported.samples[k], 1e-6f) << k;

  auto short_song = editor_with(score_of({notes_track("a", {note(60, 0, 4)})}));
  short_song.loop_region = std::pair{4.0f, 8.0f};
  const auto [short_buffer, short_opts] = au::build_play(short_song, std::nullopt, kRate, 0.0f, false);
  EXPECT_LT(short_buffer.frames(), 176400u);
  EXPECT_EQ(short_opts.loop_range, std::nullopt);

  // An empty or reversed loop is dropped too.
  long_song.loop_region = std::pair{4.0f, 4.0f};
  EXPECT_EQ(au::build_play(long_song, std::nullopt, kRate, 0.0f, false).second.loop_range, std::nullopt);
}

TEST(Play, CountInComesFirstAndMovesTheLoop) {
  auto e = editor_with(score_of({notes_track("a", {note(60, 0, 8)})}));
  e.loop_region = std::pair{4.0f, 8.0f};
  const AudioBuffer song = au::render_with_wave(e.score, std::nullopt, kRate);
  const auto [buffer, opts] = au::build_play(e, std::nullopt, kRate, 16.0f, true);
  EXPECT_EQ(buffer.frames(), song.frames() + 88200);
  EXPECT_EQ(opts.start_frame, 0u);
  EXPECT_EQ(opts.loop_range, (std::pair<std::uint64_t, std::uint64_t>{88200 + 88200, 88200 + 176400}));
  // The song follows the clicks unchanged.
  for (std::size_t k = 0; k < song.samples.size(); ++k) ASSERT_NEAR(buffer.samples[88200 * 2 + k], song.samples[k], 1e-6f) << k;
  // The count-in is one bar of the playback click, metronome on or off.
  const auto clicks = melvo_synth::metronome::prepend_count_in(song, 0.5f, 4, au::playback_click(4));
  ASSERT_EQ(buffer.samples.size(), clicks.samples.size());
  EXPECT_TRUE(std::equal(buffer.samples.begin(), buffer.samples.begin() + 2 * 88200, clicks.samples.begin()));
}

TEST(Play, StartFrames) {
  auto e = editor_with(score_of({notes_track("a", {note(60, 0, 8)})}));
  struct Case {
    float beat;
    std::uint64_t frame;
  };
  for (const Case c : {Case{-1.0f, 0}, Case{0.0f, 0}, Case{2.0f, 44100}, Case{16.0f, 352800}, Case{NAN, 0}}) {
    EXPECT_EQ(au::build_play(e, std::nullopt, kRate, c.beat, false).second.start_frame, c.frame) << c.beat;
  }
  EXPECT_EQ(au::beat_frame(1e30f, 60.0f, kRate), UINT64_MAX);
}

TEST(Play, MetronomeClicksOverTheWholeBuffer) {
  auto e = editor_with(score_of({notes_track("a", {note(60, 0, 8)})}));
  const AudioBuffer plain = au::build_play(e, std::nullopt, kRate, 0.0f, false).first;
  e.metronome = 3;
  const AudioBuffer clicked = au::build_play(e, std::nullopt, kRate, 0.0f, false).first;
  AudioBuffer expected = plain;
  melvo_synth::metronome::mix_clicks(expected.samples, kRate, 2, 0.5f, au::playback_click(3), 0, std::nullopt);
  EXPECT_EQ(clicked, expected);
  EXPECT_NE(clicked, plain);
  // Count-in with the metronome on: a bar of its beats per bar.
  const auto [with_count, opts] = au::build_play(e, std::nullopt, kRate, 0.0f, true);
  EXPECT_EQ(with_count.frames(), plain.frames() + 66150);
}

// `played` from frame `at` on holds the song as the export renders it, within −120 dBFS (the
// player's oscillators work their sines out otherwise), then only silence to its end.
void expect_song_then_silence(const AudioBuffer& played, const AudioBuffer& song, std::size_t at = 0) {
  ASSERT_GE(played.samples.size(), 2 * at + song.samples.size());
  for (std::size_t k = 0; k < song.samples.size(); ++k) ASSERT_NEAR(played.samples[2 * at + k], song.samples[k], 1e-6f) << k;
  for (std::size_t k = 2 * at + song.samples.size(); k < played.samples.size(); ++k)
    ASSERT_EQ(played.samples[k], 0.0f) << k;
}

TEST(Play, ALoopPastTheSongRunsOnInSilenceToItsEnd) {
  // Eight beats at 120 BPM, looped over sixteen: the loop holds the song and four seconds after it.
  auto e = editor_with(score_of({notes_track("a", {note(60, 0, 8)})}));
  const AudioBuffer song = au::render_with_wave(e.score, std::nullopt, kRate);
  ASSERT_LT(song.frames(), 352800u);
  e.loop_region = std::pair{0.0f, 16.0f};
  EXPECT_EQ(au::loop_refusal(e), std::nullopt);
  for (const bool count_in : {false, true}) {
    SCOPED_TRACE(count_in);
    const std::uint64_t c = count_in ? 88200 : 0;
    const auto [buffer, opts] = au::build_play(e, std::nullopt, kRate, 0.0f, count_in);
    EXPECT_EQ(buffer.frames(), c + 352800);
    EXPECT_EQ(opts.loop_range, (std::pair<std::uint64_t, std::uint64_t>{c, c + 352800}));
    // The song as it renders, then silence to the loop's end.
    expect_song_then_silence(buffer, song, c);
  }
  // A loop inside the song leaves the buffer as long as the song.
  e.loop_region = std::pair{2.0f, 6.0f};
  const AudioBuffer inside = au::build_play(e, std::nullopt, kRate, 0.0f, false).first;
  EXPECT_EQ(inside.frames(), song.frames());
  expect_song_then_silence(inside, song);
}

TEST(Play, ALoopPastTheSongIsStillRecognisedWhenItComesBack) {
  // A song of over kMinSpareSamples samples, handed back as the player hands back what it played:
  // from the press after the list last moved, the same list is handed out again with nothing mixed.
  auto e = editor_with(score_of({notes_track("a", {note(60, 0, 8), note(67, 2, 6)})}));
  e.loop_region = std::pair{4.0f, 16.0f};
  const auto expected = au::build_play(e, std::nullopt, kRate, 0.0f, false);
  melvo_synth::audio::give_back_samples(std::vector<float>(expected.first.samples));
  const float* before = nullptr;
  for (int press = 0; press < 4; ++press) {
    SCOPED_TRACE(press);
    auto [buffer, opts] = au::build_play(e, std::nullopt, kRate, 0.0f, false);
    EXPECT_EQ(buffer, expected.first);
    EXPECT_EQ(opts.loop_range, expected.second.loop_range);
    if (press >= 1) {
      EXPECT_TRUE(melvo_synth::mixdown::shared().stats().whole_reused);
      EXPECT_EQ(buffer.samples.data(), before);
    }
    before = buffer.samples.data();
    melvo_synth::audio::give_back_samples(std::move(buffer.samples));
  }
  melvo_synth::audio::drop_spare();
}

TEST(Play, ALoopThatHoldsNoneOfTheSongOrEndsPastTheLongestRenderIsRefused) {
  struct Case {
    const char* name;
    float song_beats;
    float tempo;
    std::pair<float, float> loop;
    std::optional<au::LoopRefusal> refusal;
  };
  const Case cases[] = {
      {"inside", 8, 120, {0, 16}, std::nullopt},
      {"last beat", 8, 120, {7.5f, 23.5f}, std::nullopt},
      {"at the end", 8, 120, {8, 24}, au::LoopRefusal::AfterTheSong},
      {"after the end", 8, 120, {12, 28}, au::LoopRefusal::AfterTheSong},
      {"empty song", 0, 120, {0, 16}, au::LoopRefusal::AfterTheSong},
      // At 1 BPM a beat is a minute: a loop to beat 31 ends past the 30 minutes of a render.
      {"past the longest render", 2, 1, {0, 31}, au::LoopRefusal::TooLong},
      {"up to the longest render", 2, 1, {0, 30}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<ms::Track> tracks;
    if (c.song_beats > 0) tracks.push_back(notes_track("a", {note(60, 0, c.song_beats)}));
    auto e = editor_with(score_of(std::move(tracks), c.tempo));
    e.loop_region = c.loop;
    EXPECT_EQ(au::loop_refusal(e), c.refusal);
    EXPECT_EQ(au::loop_refusal_text(e).has_value(), c.refusal.has_value());
    if (c.tempo < 2) continue;  // the half-hour buffers of 1 BPM are not worth rendering here
    const auto [buffer, opts] = au::build_play(e, std::nullopt, kRate, 0.0f, false);
    EXPECT_EQ(opts.loop_range.has_value(), !c.refusal);
    // A refused loop leaves the song's own length.
    if (c.refusal) {
      const AudioBuffer song = au::render_with_wave(e.score, std::nullopt, kRate);
      EXPECT_EQ(buffer.frames(), song.frames());
      expect_song_then_silence(buffer, song);
    }
  }
}

TEST(Play, StatusExtrasSayWhyALoopIsRefused) {
  auto e = editor_with(score_of({notes_track("a", {note(60, 0, 7.9f)})}));
  e.loop_region = std::pair{8.0f, 24.0f};
  EXPECT_EQ(au::play_status_extras(e), " · loop [8, 24) rechazado: empieza donde la canción ya terminó (beat 7.9)");
  e.metronome = 4;
  EXPECT_EQ(au::play_status_extras(e),
            " · loop [8, 24) rechazado: empieza donde la canción ya terminó (beat 7.9) · click 4/4");
  e.score.tempo_bpm = 1.0f;
  e.loop_region = std::pair{0.0f, 40.0f};
  EXPECT_EQ(au::loop_refusal_text(e), "loop [0, 40) rechazado: termina después de los 30 min que se pueden tocar");
}

TEST(Play, StatusExtras) {
  // A song that the loops below lie within.
  auto e = editor_with(score_of({notes_track("a", {note(60, 0, 16)})}));
  EXPECT_EQ(au::play_status_extras(e), "");
  e.loop_region = std::pair{4.0f, 8.0f};
  EXPECT_EQ(au::play_status_extras(e), " · loop [4, 8)");
  e.metronome = 4;
  EXPECT_EQ(au::play_status_extras(e), " · loop [4, 8) · click 4/4");
  e.loop_region.reset();
  e.metronome = 3;
  EXPECT_EQ(au::play_status_extras(e), " · click 3/4");
  e.loop_region = std::pair{0.25f, 12.75f};
  EXPECT_EQ(au::play_status_extras(e), " · loop [0, 13) · click 3/4");
}

// ---- the SoundFont bank -----------------------------------------------------------------------

TEST(Sf2, UnsetMeansOscillators) {
  ::unsetenv("MELVO_SF2");
  const auto [renderer, status] = au::load_sf2({}, kRate);
  EXPECT_FALSE(renderer.has_value());
  EXPECT_EQ(status, "engine osc");
}

TEST(Sf2, AMissingFileFallsBackWithOneLine) {
  TempDir dir;
  const std::filesystem::path missing = dir.path() / "nada.sf2";
  ::setenv("MELVO_SF2", missing.c_str(), 1);
  const auto expected = melvo_synth::soundfont::SoundFont::load(missing);
  ASSERT_FALSE(expected.has_value());
  const std::string error = expected.error().to_string();
  EXPECT_EQ(error.rfind("no se pudo abrir el SoundFont: ", 0), 0u) << error;

  testing::internal::CaptureStderr();
  const auto [renderer, status] = au::load_sf2({}, kRate);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(renderer.has_value());
  EXPECT_EQ(status, "engine osc (SF2 error: " + error + ")");
  EXPECT_EQ(err, "melvo · SF2 " + missing.string() + " no cargó (" + error + ") — cayendo a osc\n");

  // A file that is not a bank: the Invalid text.
  const std::filesystem::path junk = dir.path() / "junk.sf2";
  { std::FILE* f = std::fopen(junk.c_str(), "wb"); std::fputs("not a soundfont at all", f); std::fclose(f); }
  ::setenv("MELVO_SF2", junk.c_str(), 1);
  testing::internal::CaptureStderr();
  const auto [none, invalid] = au::load_sf2({}, kRate);
  testing::internal::GetCapturedStderr();
  EXPECT_FALSE(none.has_value());
  EXPECT_EQ(invalid.rfind("engine osc (SF2 error: SoundFont inválido: ", 0), 0u) << invalid;

  // A named pipe would block the synthesiser's own open for ever: refused at once.
  const std::filesystem::path pipe = dir.path() / "pipe.sf2";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  ::setenv("MELVO_SF2", pipe.c_str(), 1);
  testing::internal::CaptureStderr();
  const auto [no_pipe, pipe_status] = au::load_sf2({}, kRate);
  testing::internal::GetCapturedStderr();
  EXPECT_FALSE(no_pipe.has_value());
  EXPECT_EQ(pipe_status, "engine osc (SF2 error: no se pudo abrir el SoundFont: not a regular file)");
}

TEST(Sf2, AValidBankGivesEveryTrackItsProgram) {
  TempDir dir;
  const std::filesystem::path gm = dir.path() / "gm.sf2";
  std::filesystem::copy_file(kBank, gm);
  ::setenv("MELVO_SF2", gm.c_str(), 1);
  const ms::Score s = score_of({notes_track("Bass line", {note(40, 0, 1)}), notes_track("guitarra", {}),
                                notes_track("melodía", {note(72, 0, 1)})});
  testing::internal::CaptureStderr();
  const auto [renderer, status] = au::load_sf2(s.tracks, 48000);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  ASSERT_TRUE(renderer.has_value());
  EXPECT_EQ(status, "engine sf2 gm.sf2");
  EXPECT_EQ(renderer->track_programs, (std::vector<std::uint8_t>{32, 24, 0}));
  EXPECT_EQ(renderer->default_program, 0);
  EXPECT_EQ(renderer->sample_rate, 48000u);
  EXPECT_EQ(renderer->tail_seconds, 2.0f);
  // Playback through the loaded bank sounds, and differs from the oscillators.
  const auto e = melvo_editor_core::EditorState::with_score(s);
  const AudioBuffer sf2 = au::build_play(e, renderer, kRate, 0.0f, false).first;
  const AudioBuffer osc = au::build_play(e, std::nullopt, kRate, 0.0f, false).first;
  EXPECT_EQ(sf2.sample_rate, kRate);
  EXPECT_GT(sf2.peak(), 0.01f);
  EXPECT_NE(sf2, osc);
}

TEST(Sf2, TheBankReplacesTheOscillatorsAtAnyRate) {
  ASSERT_TRUE(bank());
  MultiProgramRenderer sf(bank(), 48000);
  sf = std::move(sf).with_track_program(0, 32);
  const au::OptionalRenderer renderer = sf;
  const ms::Score s = score_of({notes_track("Bass", {note(40, 0, 1)})});
  const AudioBuffer with_bank = au::render_score(s, renderer, kRate);
  EXPECT_EQ(with_bank.sample_rate, kRate);
  EXPECT_EQ(renderer->sample_rate, 48000u);  // a copy rendered at the other rate
  EXPECT_GT(with_bank.peak(), 0.0f);
  const AudioBuffer osc = au::render_score(s, std::nullopt, kRate);
  EXPECT_NE(with_bank, osc);
  // The bank renders a 2 s tail after the last event; the oscillators a 0.15 s one.
  EXPECT_EQ(osc.frames(), static_cast<std::size_t>(std::ceil((0.5f + 0.1f + 0.05f) * 44100.0f)));
  EXPECT_GT(with_bank.frames(), osc.frames() + 44100);
  MultiProgramRenderer same_rate = sf;
  same_rate.sample_rate = kRate;
  EXPECT_EQ(with_bank, same_rate.render(s));
}

TEST(Sf2, PerTrackRendersUseEachTracksProgramAndClipsLengthenTheMix) {
  ASSERT_TRUE(bank());
  MultiProgramRenderer sf(bank(), kRate);
  sf = std::move(sf).with_track_program(0, 0).with_track_program(1, 32);
  const au::OptionalRenderer renderer = sf;
  // A neutral edit on track 1 forces the per-track path.
  ms::Track bass = notes_track("Bass", {note(40, 0, 1)});
  bass.wave = ms::WaveLayer{{ms::Gain{0.0f, 1.0f, 1.0f}}};
  ms::Track muted = notes_track("piano", {note(60, 0, 1)});
  muted.mute = true;
  const ms::Score s = score_of({muted, bass});
  const AudioBuffer mixed = au::render_with_wave(s, renderer, kRate);
  // Only track 1 is audible: its one-track render with program 32, normalised as a mix.
  ms::Score one;
  one.tempo_bpm = 120.0f;
  one.add_track(bass);
  MultiProgramRenderer bass_only = sf;
  AudioBuffer expected = std::move(bass_only).with_track_program(0, 32).render(one);
  expected.normalize_if_clipping();
  EXPECT_EQ(mixed, expected);

  // A clip running past the notes and the tail lengthens the mix to hold it.
  ms::Score with_clip = score_of({notes_track("Bass", {note(40, 0, 1)}), clip_track(std::vector<float>(10 * kRate, 0.1f), 0.0f)});
  const AudioBuffer long_mix = au::render_with_wave(with_clip, renderer, kRate);
  EXPECT_EQ(long_mix.frames(), 10u * kRate);
}

}  // namespace
