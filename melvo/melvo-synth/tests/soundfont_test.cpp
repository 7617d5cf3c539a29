#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <melvo_core/score.hpp>
#include <melvo_synth/renderer.hpp>
#include <melvo_synth/soundfont.hpp>
#include <melvo_synth/soundfont_multi.hpp>

#include "soundfont_plan.hpp"
#include "synth_support.hpp"

namespace {

namespace ms = melvo_core::score;
namespace sf = melvo_synth::soundfont;
namespace detail = melvo_synth::soundfont::detail;
using detail::EventKind;
using detail::TimedEvent;
using melvo_synth::audio::AudioBuffer;
using melvo_synth::soundfont_multi::MultiProgramRenderer;

const std::filesystem::path kBank = "/usr/share/sounds/sf2/TimGM6mb.sf2";

sf::SharedSoundFont bank() {
  static const sf::SharedSoundFont loaded = [] {
    auto b = sf::SoundFont::load(kBank);
    if (!b) ADD_FAILURE() << b.error().to_string();
    return b ? *b : nullptr;
  }();
  return loaded;
}

ms::Track track_with(std::vector<ms::ScoreNote> notes) {
  ms::Track t;
  for (const auto& n : notes) t.add(n);
  return t;
}

ms::ScoreNote note(std::uint8_t pitch, float start, float duration, std::uint8_t velocity = 100) {
  ms::ScoreNote n;
  n.pitch = pitch;
  n.start = start;
  n.duration = duration;
  n.velocity = velocity;
  return n;
}

ms::Score score_of(std::vector<ms::Track> tracks, float tempo = 120.0f) {
  ms::Score s;
  s.tempo_bpm = tempo;
  for (auto& t : tracks) s.add_track(std::move(t));
  return s;
}

float peak(const AudioBuffer& b) { return b.peak(); }

// ---- channel mapping, programs, controller values ----------------------------------------------

TEST(SoundFontChannels, TrackIndexToChannel) {
  const std::pair<std::size_t, int> cases[] = {{0, 0}, {8, 8}, {9, 10}, {14, 15}, {15, 0}, {24, 10}, {29, 15}, {30, 0}};
  for (auto [track, channel] : cases) EXPECT_EQ(sf::channel_for_track(track), channel) << track;
  for (std::size_t i = 0; i < 200; ++i) EXPECT_NE(sf::channel_for_track(i), 9) << i;
}

TEST(MultiProgramRenderer, NewAndWithTrackProgram) {
  MultiProgramRenderer r(nullptr, 44100);
  EXPECT_TRUE(r.track_programs.empty());
  EXPECT_EQ(r.default_program, 0);
  EXPECT_EQ(r.tail_seconds, 2.0f);

  MultiProgramRenderer a = MultiProgramRenderer(nullptr, 44100).with_track_program(5, 40);
  EXPECT_EQ(a.track_programs, (std::vector<std::uint8_t>{0, 0, 0, 0, 0, 40}));
  a = std::move(a).with_track_program(2, 24);
  EXPECT_EQ(a.track_programs, (std::vector<std::uint8_t>{0, 0, 24, 0, 0, 40}));

  MultiProgramRenderer b(nullptr, 48000);
  b.default_program = 3;
  b = std::move(b).with_track_program(1, 200);  // passed on as it is
  EXPECT_EQ(b.track_programs, (std::vector<std::uint8_t>{3, 200}));
  EXPECT_EQ(b.program_for_track(1), 200);
  EXPECT_EQ(b.program_for_track(7), 3);
}

TEST(MultiProgramRenderer, DebugTexts) {
  MultiProgramRenderer m = MultiProgramRenderer(nullptr, 44100).with_track_program(1, 40);
  EXPECT_EQ(m.debug_string(),
            "MultiProgramRenderer { sample_rate: 44100, track_programs: [0, 40], default_program: 0, "
            "tail_seconds: 2.0, .. }");
  sf::SoundFontRenderer s(nullptr, 48000, 73);
  s.tail_seconds = 0.5f;
  EXPECT_EQ(s.debug_string(), "SoundFontRenderer { sample_rate: 48000, program: 73, tail_seconds: 0.5, .. }");
}

TEST(SoundFontControllers, VolumeAndPanValues) {
  const std::pair<float, int> volumes[] = {{1.0f, 100}, {1.3f, 127}, {0.004f, 0}, {0.006f, 1}, {0.0f, 0},
                                           {-2.0f, 0},  {0.5f, 50},  {1e30f, 127}, {NAN, 0},    {INFINITY, 127}};
  for (auto [v, want] : volumes) EXPECT_EQ(detail::volume_controller(v), want) << v;
  const std::pair<float, int> pans[] = {{-1.0f, 0}, {0.0f, 64}, {1.0f, 127}, {-5.0f, 0}, {5.0f, 127}, {NAN, 0}};
  for (auto [p, want] : pans) EXPECT_EQ(detail::pan_controller(p), want) << p;
}

// ---- planned events --------------------------------------------------------------------------

TEST(SoundFontPlan, ChannelSetupForEveryTrackAudibleOrNot) {
  ms::Track a = track_with({note(60, 0, 1)});
  a.volume = 1.3f;
  a.pan = -1.0f;
  ms::Track b = track_with({note(64, 0, 1)});
  b.mute = true;
  b.pan = 1.0f;
  const ms::Score s = score_of({a, b});
  const std::uint8_t programs[] = {40};
  const detail::Plan plan = detail::plan_multi(s, programs, 7, 44100, 2.0f);
  ASSERT_EQ(plan.setup.size(), 2u);
  EXPECT_EQ(plan.setup[0], (detail::ChannelSetup{0, 0, 40, true, 127, 0}));
  EXPECT_EQ(plan.setup[1], (detail::ChannelSetup{0, 1, 7, true, 0, 127}));  // muted: volume 0
  // the muted track sends no notes
  for (const TimedEvent& e : plan.events) EXPECT_EQ(e.channel, 0);
  EXPECT_EQ(plan.events.size(), 2u);
}

// The number of note-ons in a plan.
std::size_t note_ons(const detail::Plan& plan) {
  std::size_t n = 0;
  for (const TimedEvent& e : plan.events) n += e.kind == EventKind::NoteOn ? 1 : 0;
  return n;
}

TEST(SoundFontPlan, PastOneSynthesiserNotesAtOnceAreLimitedLikeTheVoices) {
  // 300 notes starting together on 300 tracks: the first 44 are ended where a later one starts,
  // at their own start, and are not played; the last 256 play whole.
  auto crowd = [](std::size_t tracks, std::size_t notes) {
    ms::Score s;
    for (std::size_t t = 0; t < tracks; ++t) {
      ms::Track track;
      if (t < notes) track.notes.push_back(ms::ScoreNote::make(static_cast<std::uint8_t>(40 + t % 40), 0.0f, 2.0f, 90));
      s.tracks.push_back(track);
    }
    return s;
  };
  const detail::Plan many = detail::plan_multi(crowd(300, 300), {}, 0, 44100, 1.0f);
  EXPECT_EQ(note_ons(many), melvo_synth::renderer::kMaxVoices);
  for (const TimedEvent& e : many.events) {
    if (e.kind == EventKind::NoteOff) {
      EXPECT_EQ(e.frame, 44100u);
    }
  }
  // The survivors are the latest tracks: the first 44 have no note left.
  std::set<std::pair<std::uint32_t, std::uint8_t>> silent;
  for (std::size_t t = 0; t < 44; ++t) silent.emplace(detail::synth_for_track(t), detail::synth_channel_for_track(t));
  for (const TimedEvent& e : many.events) EXPECT_FALSE(silent.contains({e.synth, e.channel}));
  // Staggered starts: a note is ended where the 257th after it starts.
  ms::Score staggered = crowd(300, 300);
  for (std::size_t t = 0; t < 300; ++t) staggered.tracks[t].notes[0].start = 0.001f * static_cast<float>(t);
  const detail::Plan cut = detail::plan_multi(staggered, {}, 0, 44100, 1.0f);
  EXPECT_EQ(note_ons(cut), 300u);
  std::size_t early = 0;
  for (const TimedEvent& e : cut.events) early += e.kind == EventKind::NoteOff && e.frame < 44100 ? 1 : 0;
  EXPECT_EQ(early, 44u);
  // Within one synthesiser's tracks every note plays as it always did, however many at once.
  const ms::Score dense = [] {
    ms::Score s;
    for (int t = 0; t < 20; ++t) {
      ms::Track track;
      for (int k = 0; k < 20; ++k) track.notes.push_back(ms::ScoreNote::make(static_cast<std::uint8_t>(30 + k), 0.0f, 2.0f, 90));
      s.tracks.push_back(track);
    }
    return s;
  }();
  EXPECT_EQ(note_ons(detail::plan_multi(dense, {}, 0, 44100, 1.0f)), 400u);
}

TEST(SoundFontPlan, NoteFramesAndOrder) {
  // 120 beats per minute at 44100 Hz: one beat is 22050 frames.
  ms::Track a = track_with({note(60, 1.0f, 0.5f, 90), note(62, 2.0f, 0.0f, 80)});
  ms::Track b = track_with({note(48, 1.0f, 1.0f, 70)});
  const detail::Plan plan = detail::plan_multi(score_of({a, b}), {}, 0, 44100, 2.0f);
  const std::vector<TimedEvent> want = {
      {22050, EventKind::NoteOn, 0, 60, 90, 0},   // equal frames keep track order
      {22050, EventKind::NoteOn, 1, 48, 70, 0},
      {33075, EventKind::NoteOff, 0, 60, 0, 0},
      {44100, EventKind::NoteOn, 0, 62, 80, 0},
      {44100, EventKind::NoteOff, 1, 48, 0, 0},
      {44101, EventKind::NoteOff, 0, 62, 0, 0},  // a note of duration 0 ends one frame later
  };
  EXPECT_EQ(plan.events, want);
  EXPECT_EQ(plan.total_frames, 44101u + 88200u);
}

TEST(SoundFontPlan, AutomationOneFrameAheadOfTheNote) {
  ms::Track t = track_with({note(60, 0.0f, 1.0f), note(62, 2.0f, 1.0f)});
  t.volume_automation = ms::AutomationLane{};
  t.volume_automation->add_point(0.0f, 0.5f);
  t.volume_automation->add_point(2.0f, 1.0f);
  t.pan_automation = ms::AutomationLane{};
  t.pan_automation->add_point(2.0f, 1.0f);
  const detail::Plan plan = detail::plan_multi(score_of({t}), {}, 0, 44100, 2.0f);
  const std::vector<TimedEvent> want = {
      {0, EventKind::Control, 0, 7, 50, 0},  // at beat 0 the controller still comes first, at frame 0
      {0, EventKind::Control, 0, 10, 127, 0},
      {0, EventKind::NoteOn, 0, 60, 100, 0},
      {22050, EventKind::NoteOff, 0, 60, 0, 0},
      {44099, EventKind::Control, 0, 7, 100, 0},
      {44099, EventKind::Control, 0, 10, 127, 0},
      {44100, EventKind::NoteOn, 0, 62, 100, 0},
      {66150, EventKind::NoteOff, 0, 62, 0, 0},
  };
  EXPECT_EQ(plan.events, want);
}

TEST(SoundFontPlan, KeysAndVelocitiesAbove127AreClamped) {
  const detail::Plan plan = detail::plan_multi(score_of({track_with({note(200, 0, 1, 255)})}), {}, 0, 44100, 0.0f);
  ASSERT_EQ(plan.events.size(), 2u);
  EXPECT_EQ(plan.events[0], (TimedEvent{0, EventKind::NoteOn, 0, 127, 127, 0}));
  EXPECT_EQ(plan.events[1], (TimedEvent{22050, EventKind::NoteOff, 0, 127, 0, 0}));
}

TEST(SoundFontPlan, EveryTrackHasAChannelOfItsOwn) {
  // Tracks 15 apart share a channel number within their block of 16 channels; each block has its
  // own channels on the one synthesiser, and only past 225 tracks does a second one start.
  std::vector<ms::Track> tracks(227);
  tracks[0] = track_with({note(60, 0, 1)});
  tracks[15] = track_with({note(64, 0, 1)});
  tracks[15].mute = true;
  tracks[30] = track_with({note(67, 0, 1)});
  tracks[224] = track_with({note(69, 0, 1)});
  tracks[226] = track_with({note(71, 2, 1)});
  std::vector<std::uint8_t> programs(227, 0);
  programs[15] = 56;
  const detail::Plan plan = detail::plan_multi(score_of(tracks), programs, 0, 44100, 1.0f);
  EXPECT_EQ(plan.synths, 2u);
  EXPECT_EQ(plan.tail_frames, 44100u);
  ASSERT_EQ(plan.setup.size(), 227u);
  EXPECT_EQ(plan.setup[0], (detail::ChannelSetup{0, 0, 0, true, 100, 64}));
  EXPECT_EQ(plan.setup[15], (detail::ChannelSetup{0, 16, 56, true, 0, 64}));
  EXPECT_EQ(plan.setup[30], (detail::ChannelSetup{0, 32, 0, true, 100, 64}));
  EXPECT_EQ(plan.setup[224], (detail::ChannelSetup{0, 239, 0, true, 100, 64}));
  EXPECT_EQ(plan.setup[225], (detail::ChannelSetup{1, 0, 0, true, 100, 64}));
  EXPECT_EQ(plan.setup[226], (detail::ChannelSetup{1, 1, 0, true, 100, 64}));
  std::set<std::pair<std::uint32_t, std::uint8_t>> used;
  for (const auto& c : plan.setup) {
    EXPECT_NE(c.channel % 16, 9);  // the percussion channel of every block stays free
    EXPECT_LT(c.channel, 240);
    EXPECT_TRUE(used.insert({c.synth, c.channel}).second) << int(c.channel);
  }
  const std::vector<TimedEvent> want = {
      {0, EventKind::NoteOn, 0, 60, 100, 0},
      {0, EventKind::NoteOn, 32, 67, 100, 0},
      {0, EventKind::NoteOn, 239, 69, 100, 0},
      {22050, EventKind::NoteOff, 0, 60, 0, 0},
      {22050, EventKind::NoteOff, 32, 67, 0, 0},
      {22050, EventKind::NoteOff, 239, 69, 0, 0},
      {44100, EventKind::NoteOn, 1, 71, 100, 1},
      {66150, EventKind::NoteOff, 1, 71, 0, 1},
  };
  EXPECT_EQ(plan.events, want);
}

TEST(SoundFontPlan, LengthOfAnEmptyScoreAndOddValues) {
  EXPECT_EQ(detail::plan_multi(ms::Score{}, {}, 0, 44100, 2.0f).total_frames, 88200u);
  EXPECT_EQ(detail::plan_multi(ms::Score{}, {}, 0, 48000, 0.25f).total_frames, 12000u);
  EXPECT_EQ(detail::plan_multi(ms::Score{}, {}, 0, 44100, -1.0f).total_frames, 0u);
  EXPECT_EQ(detail::plan_multi(ms::Score{}, {}, 0, 44100, NAN).total_frames, 0u);
  // A note far away cannot make the render longer than the shared render bound.
  const ms::Score far = score_of({track_with({note(60, 1e9f, 1e9f)})});
  EXPECT_EQ(detail::plan_multi(far, {}, 0, 44100, 2.0f).total_frames,
            melvo_synth::renderer::max_render_frames(44100));
  // Tempo 0 is floored like every other render path.
  const ms::Score slow = score_of({track_with({note(60, 0, 1)})}, 0.0f);
  EXPECT_EQ(detail::plan_multi(slow, {}, 0, 100, 0.0f).total_frames, 6000u);
}

TEST(SoundFontPlan, SingleProgramPlaysEveryTrackOnChannelZero) {
  ms::Track a = track_with({note(60, 0, 1)});
  a.volume_automation = ms::AutomationLane{};
  a.volume_automation->add_point(0, 0.1f);
  ms::Track b = track_with({note(64, 0.5f, 1)});
  b.mute = true;
  const detail::Plan plan = detail::plan_single(score_of({a, b}), 19, 44100, 2.0f);
  ASSERT_EQ(plan.setup.size(), 1u);
  EXPECT_EQ(plan.setup[0], (detail::ChannelSetup{0, 0, 19, false, 0, 0}));
  const std::vector<TimedEvent> want = {
      {0, EventKind::NoteOn, 0, 60, 100, 0},
      {11025, EventKind::NoteOn, 0, 64, 100, 0},
      {22050, EventKind::NoteOff, 0, 60, 0, 0},
      {33075, EventKind::NoteOff, 0, 64, 0, 0},
  };
  EXPECT_EQ(plan.events, want);
}

TEST(SoundFontPlan, MuteAndSoloDecideWhoPlays) {
  // Each row: mute and solo of four tracks; a track plays when it is not muted and, once any
  // track is soloed, when it is soloed itself.
  struct Row {
    bool mute[4];
    bool solo[4];
    bool plays[4];
  };
  const Row rows[] = {
      {{false, false, false, false}, {false, false, false, false}, {true, true, true, true}},
      {{false, true, false, false}, {false, false, false, false}, {true, false, true, true}},
      {{false, false, false, false}, {false, false, true, false}, {false, false, true, false}},
      {{false, false, true, false}, {false, false, true, true}, {false, false, false, true}},
      {{true, false, false, false}, {false, true, false, false}, {false, true, false, false}},
      {{true, true, true, true}, {true, false, false, false}, {false, false, false, false}},
  };
  for (std::size_t r = 0; r < std::size(rows); ++r) {
    std::vector<ms::Track> tracks;
    for (int i = 0; i < 4; ++i) {
      ms::Track t = track_with({note(static_cast<std::uint8_t>(60 + i), 0, 1)});
      t.mute = rows[r].mute[i];
      t.solo = rows[r].solo[i];
      tracks.push_back(t);
    }
    const ms::Score s = score_of(tracks);
    const detail::Plan plan = detail::plan_multi(s, {}, 0, 44100, 1.0f);
    ASSERT_EQ(plan.setup.size(), 4u);
    std::set<std::uint8_t> sounding;
    for (const TimedEvent& e : plan.events) sounding.insert(e.channel);
    for (std::size_t i = 0; i < 4; ++i) {
      EXPECT_EQ(s.track_is_audible(i), rows[r].plays[i]) << "row " << r << " track " << i;
      EXPECT_EQ(plan.setup[i].volume, rows[r].plays[i] ? 100 : 0) << "row " << r << " track " << i;
      EXPECT_EQ(sounding.count(static_cast<std::uint8_t>(i)), rows[r].plays[i] ? 1u : 0u) << "row " << r << " track " << i;
    }
  }
}

TEST(SoundFontPlan, TenThousandShortTracksFillTheLongestRender) {
  // One short note per track, a little over a third of a beat apart: the last one would end past
  // half an hour, so the render stops at the longest one, on 45 synthesisers of 225 tracks.
  std::vector<ms::Track> tracks;
  tracks.reserve(10'000);
  for (int i = 0; i < 10'000; ++i)
    tracks.push_back(track_with({note(static_cast<std::uint8_t>(40 + i % 40), 0.36f * static_cast<float>(i), 0.5f, 90)}));
  const ms::Score s = score_of(std::move(tracks));
  const detail::Plan plan = detail::plan_multi(s, {}, 0, 44100, 2.0f);
  EXPECT_EQ(plan.synths, 45u);
  EXPECT_EQ(plan.events.size(), 20'000u);
  EXPECT_EQ(plan.total_frames, melvo_synth::renderer::max_render_frames(44100));
  EXPECT_EQ(MultiProgramRenderer(nullptr, 44100).length_frames(s), plan.total_frames);
}

// ---- loading ---------------------------------------------------------------------------------

TEST(SoundFontLoad, TimGm6mbLoads) {
  ASSERT_TRUE(std::filesystem::exists(kBank)) << "the test bank package is missing";
  testing::internal::CaptureStderr();
  auto loaded = sf::SoundFont::load(kBank);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  ASSERT_TRUE(loaded) << loaded.error().to_string();
  EXPECT_EQ((*loaded)->path(), kBank);
}

TEST(SoundFontLoad, FailuresAreValuesWithTheirTexts) {
  synth_test::TempDir dir;
  const auto write = [&](const std::string& name, const std::string& bytes) {
    std::ofstream(dir / name, std::ios::binary) << bytes;
    return dir / name;
  };
  std::string riff_wave = "RIFF";
  riff_wave += std::string("\x04\x00\x00\x00", 4) + "WAVE";
  // A bank cut short keeps a header that promises more than the file holds.
  std::string cut;
  {
    std::ifstream in(kBank, std::ios::binary);
    cut.resize(4096);
    in.read(cut.data(), static_cast<std::streamsize>(cut.size()));
  }
  // Lists missing or cut: a header with only an INFO list, and an INFO list longer than the file.
  const auto riff = [](const std::string& body) {
    const auto n = static_cast<std::uint32_t>(body.size());
    std::string size{static_cast<char>(n & 0xFF), static_cast<char>(n >> 8 & 0xFF), static_cast<char>(n >> 16 & 0xFF),
                     static_cast<char>(n >> 24)};
    return "RIFF" + size + body;
  };
  const std::string info_only = riff("sfbk" + std::string("LIST\x04\x00\x00\x00INFO", 12) + std::string(100, '\0'));
  const std::string info_long = riff("sfbk" + std::string("LIST\xff\x00\x00\x00INFO", 12));
  // What MELVO_SF2 may name besides a bank: a pipe (a plain open would wait for a writer), a
  // device without end, a file larger than any RIFF file (sparse, no disk used).
  ASSERT_EQ(::mkfifo((dir / "pipe.sf2").c_str(), 0600), 0);
  std::filesystem::create_symlink("/dev/zero", dir / "zero.sf2");
  std::filesystem::resize_file(write("huge.sf2", "RIFF"), (std::uint64_t{1} << 32) + 9);
  struct Case {
    std::filesystem::path path;
    std::string text;
  };
  const Case cases[] = {
      {dir / "missing.sf2", "no se pudo abrir el SoundFont: No such file or directory (os error 2)"},
      {dir.path(), "no se pudo abrir el SoundFont: Is a directory (os error 21)"},
      {write("empty.sf2", ""), "SoundFont inválido: Not a RIFF file"},
      {write("junk.sf2", "this is not a bank at all"), "SoundFont inválido: Not a RIFF file"},
      {write("wave.sf2", riff_wave), "SoundFont inválido: Not a SoundFont file"},
      {write("cut.sf2", cut), "SoundFont inválido: SoundFont file size mismatch"},
      {write("info.sf2", info_only), "SoundFont inválido: Invalid chunk id in level 0 parse"},
      {write("long.sf2", info_long), "SoundFont inválido: Unexpected end of file"},
      {dir / "pipe.sf2", "no se pudo abrir el SoundFont: not a regular file"},
      {dir / "zero.sf2", "no se pudo abrir el SoundFont: not a regular file"},
      {dir / "huge.sf2", "no se pudo abrir el SoundFont: too large (over 4294967303 bytes)"},
  };
  for (const Case& c : cases) {
    testing::internal::CaptureStderr();
    const auto t0 = std::chrono::steady_clock::now();
    auto loaded = sf::SoundFont::load(c.path);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(1)) << c.path;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << c.path;
    ASSERT_FALSE(loaded) << c.path;
    EXPECT_EQ(loaded.error().to_string(), c.text);
  }
  const sf::LoadError io = sf::SoundFont::load(dir / "missing.sf2").error();
  EXPECT_TRUE(std::holds_alternative<sf::LoadError::Io>(io.kind));
}

TEST(SoundFontLoad, ABankTheSynthesiserRejectsLeavesNoLeakReport) {
  // Four bytes of the bank's preset data changed: the synthesiser's loader refuses it and loses
  // 48 bytes of its own on the way, which the sanitizer runs are told to ignore. (Its fallback
  // loader may print a warning of its own on standard error.)
  std::string bytes;
  {
    std::ifstream in(kBank, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  const std::size_t pdta = bytes.rfind("pdta");
  ASSERT_NE(pdta, std::string::npos);
  std::mt19937 rng(60);
  for (int m = 0; m < 4; ++m) {
    const std::size_t at = pdta + 4 + rng() % (bytes.size() - pdta - 4);
    bytes[at] = static_cast<char>(rng());
  }
  synth_test::TempDir dir;
  std::ofstream(dir / "mutated.sf2", std::ios::binary) << bytes;
  testing::internal::CaptureStderr();
  auto loaded = sf::SoundFont::load(dir / "mutated.sf2");
  testing::internal::GetCapturedStderr();
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.error().to_string().rfind("SoundFont inválido: ", 0), 0u) << loaded.error().to_string();
}

TEST(SoundFontLoad, ALoadedBankOutlivesItsFile) {
  synth_test::TempDir dir;
  const auto copy = dir / "bank.sf2";
  std::filesystem::copy_file(kBank, copy);
  auto loaded = sf::SoundFont::load(copy);
  ASSERT_TRUE(loaded);
  std::filesystem::remove(copy);
  std::ofstream(copy) << "replaced";
  const AudioBuffer out = MultiProgramRenderer(*loaded, 44100).render(score_of({track_with({note(60, 0, 1)})}));
  EXPECT_GT(peak(out), 0.005f);
}

// ---- rendering through the bank --------------------------------------------------------------

// Magnitude of the frequency `hz` over the left channel of frames [from, from + n).
float magnitude(const AudioBuffer& b, double hz, std::size_t from, std::size_t n) {
  double re = 0.0;
  double im = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    const double w = 2.0 * std::numbers::pi * hz * static_cast<double>(i) / b.sample_rate;
    const double x = b.samples[2 * (from + i)];
    re += x * std::cos(w);
    im -= x * std::sin(w);
  }
  return static_cast<float>(std::hypot(re, im) / static_cast<double>(n));
}

// Relative strengths in decibels of the first eight harmonics of A3 during a note's sustain.
std::vector<float> harmonics(const AudioBuffer& b) {
  std::vector<float> h;
  double norm = 0.0;
  for (int k = 1; k <= 8; ++k) {
    h.push_back(magnitude(b, 220.0 * k, 8820, 8820));
    norm += static_cast<double>(h.back()) * h.back();
  }
  for (float& v : h) v = 20.0f * std::log10(static_cast<float>(v / std::sqrt(norm)) + 1e-9f);
  return h;
}

// Mean absolute difference of two harmonic profiles, in decibels.
float spectral_distance(const std::vector<float>& a, const std::vector<float>& b) {
  float s = 0.0f;
  for (std::size_t i = 0; i < a.size(); ++i) s += std::fabs(a[i] - b[i]);
  return s / static_cast<float>(a.size());
}

TEST(SoundFontRender, EmptyScoreIsTheIdleOutput) {
  const AudioBuffer out = MultiProgramRenderer(bank(), 44100).render(ms::Score{});
  EXPECT_EQ(out.channels, 2);
  EXPECT_EQ(out.sample_rate, 44100u);
  EXPECT_EQ(out.frames(), 88200u);
  EXPECT_LT(peak(out), 1e-6f);  // the synthesiser's reverb keeps a tiny offset against denormals
}

TEST(SoundFontRender, ANoteSoundsAndTheTailFollowsTheLastEvent) {
  MultiProgramRenderer r(bank(), 44100);
  r.tail_seconds = 1.0f;
  const AudioBuffer out = r.render(score_of({track_with({note(69, 0.0f, 1.0f)})}));
  EXPECT_EQ(out.frames(), 22050u + 44100u);
  EXPECT_GT(peak(out), 0.005f);
  EXPECT_LE(peak(out), 1.0f);
  // Sound while the note is held; its release and the reverb die away within the tail.
  float during = 0.0f;
  for (std::size_t i = 0; i < 2 * 22050; ++i) during = std::max(during, std::fabs(out.samples[i]));
  float last = 0.0f;
  for (std::size_t i = out.samples.size() - 2 * 4410; i < out.samples.size(); ++i)
    last = std::max(last, std::fabs(out.samples[i]));
  EXPECT_GT(during, 0.005f);
  EXPECT_LT(last, during * 0.05f);
  // The same render again gives the same samples.
  EXPECT_EQ(r.render(score_of({track_with({note(69, 0.0f, 1.0f)})})), out);
}

TEST(SoundFontRender, ProgramsSoundDifferent) {
  const ms::Score s = score_of({track_with({note(57, 0.0f, 2.0f)})});
  const auto render = [&](std::uint8_t program) {
    return MultiProgramRenderer(bank(), 44100).with_track_program(0, program).render(s);
  };
  const auto piano = harmonics(render(0));
  const auto flute = harmonics(render(73));
  const auto trumpet = harmonics(render(56));
  const auto piano_again = harmonics(render(0));
  EXPECT_LT(spectral_distance(piano, piano_again), 0.01f);
  EXPECT_GT(spectral_distance(piano, flute), 3.0f);
  EXPECT_GT(spectral_distance(piano, trumpet), 3.0f);
  EXPECT_GT(spectral_distance(flute, trumpet), 3.0f);
  // The one-program renderer plays the same timbre as the per-track program.
  EXPECT_LT(spectral_distance(harmonics(sf::SoundFontRenderer(bank(), 44100, 73).render(s)), flute), 0.5f);
}

TEST(SoundFontRender, MutedAndQuietTracksAreSilent) {
  ms::Track t = track_with({note(60, 0, 1)});
  t.mute = true;
  EXPECT_LT(peak(MultiProgramRenderer(bank(), 44100).render(score_of({t}))), 1e-5f);
  t.mute = false;
  t.volume = 0.0f;
  EXPECT_LT(peak(MultiProgramRenderer(bank(), 44100).render(score_of({t}))), 1e-5f);
  // The one-program renderer ignores mute.
  t.mute = true;
  t.volume = 1.0f;
  EXPECT_GT(peak(sf::SoundFontRenderer(bank(), 44100).render(score_of({t}))), 0.005f);
}

TEST(SoundFontRender, SixteenTracksDoNotDisturbEachOther) {
  // Track 15 shares channel number 0 with track 0: muting it, or giving it another program, must
  // leave track 0 exactly as it sounds alone.
  std::vector<ms::Track> tracks(16);
  tracks[0] = track_with({note(60, 0, 1.5f, 60)});
  tracks[15] = track_with({note(67, 0.5f, 1, 60)});
  tracks[15].mute = true;
  std::vector<std::uint8_t> programs(16, 0);
  programs[15] = 73;
  MultiProgramRenderer r(bank(), 44100);
  r.track_programs = programs;

  std::vector<ms::Track> only_first = tracks;
  only_first.resize(1);
  const AudioBuffer alone = r.render(score_of(only_first));
  ASSERT_GT(peak(alone), 0.002f);
  EXPECT_EQ(r.render(score_of(tracks)), alone);

  // Both audible: the mix is the two tracks rendered on their own, added.
  tracks[15].mute = false;
  const AudioBuffer both = r.render(score_of(tracks));
  std::vector<ms::Track> only_last = tracks;
  only_last[0].notes.clear();
  const AudioBuffer last = r.render(score_of(only_last));
  ASSERT_GT(peak(last), 0.002f);
  ASSERT_EQ(both.samples.size(), alone.samples.size());
  ASSERT_EQ(both.samples.size(), last.samples.size());
  for (std::size_t i = 0; i < both.samples.size(); ++i)
    ASSERT_NEAR(both.samples[i], alone.samples[i] + last.samples[i], 1e-6f) << i;
}

TEST(SoundFontRender, PastTwoHundredTwentyFiveTracksASecondSynthesiserPlaysTheRest) {
  // The first synthesiser sets up all 225 of its channels.
  std::vector<ms::Track> tracks(226);
  tracks[0] = track_with({note(60, 0, 1.5f, 60)});
  tracks[225] = track_with({note(67, 0, 1.5f, 60)});
  MultiProgramRenderer r(bank(), 44100);
  r.track_programs.assign(226, 0);
  r.track_programs[225] = 73;
  r.tail_seconds = 1.0f;
  const AudioBuffer both = r.render(score_of(tracks));
  const AudioBuffer first = r.render(score_of({tracks[0]}));
  MultiProgramRenderer alone(bank(), 44100);
  alone.track_programs = {73};
  alone.tail_seconds = 1.0f;
  const AudioBuffer last = alone.render(score_of({tracks[225]}));
  ASSERT_GT(peak(last), 0.002f);
  ASSERT_EQ(both.samples.size(), first.samples.size());
  ASSERT_EQ(both.samples.size(), last.samples.size());
  for (std::size_t i = 0; i < both.samples.size(); ++i)
    ASSERT_NEAR(both.samples[i], first.samples[i] + last.samples[i], 1e-6f) << i;
}

TEST(SoundFontRender, EverySynthesiserOfALongScorePlaysItsOwnPrograms) {
  // Three synthesisers, the bank loaded into one and lent to each in turn: every track still
  // sounds as it does alone, with its own program, also after the bank has gone back. (The notes
  // start together: a synthesiser that starts later reckons its blocks from its own start.)
  std::vector<ms::Track> tracks(451);
  tracks[0] = track_with({note(60, 0, 1.0f, 70)});
  tracks[300] = track_with({note(64, 0, 1.5f, 70)});
  tracks[450] = track_with({note(67, 0, 2.0f, 70)});
  const std::uint8_t programs[] = {0, 73, 56};
  const std::size_t at[] = {0, 300, 450};
  MultiProgramRenderer r(bank(), 22050);
  r.tail_seconds = 1.0f;
  r.track_programs.assign(451, 0);
  for (std::size_t k = 0; k < 3; ++k) r.track_programs[at[k]] = programs[k];
  const AudioBuffer all = r.render(score_of(tracks));
  std::vector<float> sum(all.samples.size(), 0.0f);
  for (std::size_t k = 0; k < 3; ++k) {
    // Alone, on a synthesiser of its own that loads the bank itself.
    MultiProgramRenderer alone(bank(), 22050);
    alone.tail_seconds = 1.0f;
    alone.track_programs = {programs[k]};
    const AudioBuffer part = alone.render(score_of({tracks[at[k]]}));
    ASSERT_GT(peak(part), 0.002f) << at[k];
    ASSERT_LE(part.samples.size(), sum.size());
    for (std::size_t i = 0; i < part.samples.size(); ++i) sum[i] += part.samples[i];
  }
  for (std::size_t i = 0; i < sum.size(); ++i) ASSERT_NEAR(all.samples[i], sum[i], 1e-6f) << i;
}

TEST(SoundFontRender, NotesAbove127StillSound) {
  const AudioBuffer out = MultiProgramRenderer(bank(), 44100).render(score_of({track_with({note(60, 0, 1, 200)})}));
  EXPECT_GT(peak(out), 0.005f);
}

TEST(SoundFontRender, RatesOutsideTheSynthesiserRange) {
  const ms::Score s = score_of({track_with({note(69, 0, 1)})});
  for (std::uint32_t rate : {8000u, 11025u, 192000u}) {
    MultiProgramRenderer r(bank(), rate);
    r.tail_seconds = 0.5f;
    const AudioBuffer out = r.render(s);
    EXPECT_EQ(out.sample_rate, rate);
    EXPECT_EQ(out.frames(), static_cast<std::size_t>(rate / 2 + (rate + 1) / 2)) << rate;
    EXPECT_GT(peak(out), 0.005f) << rate;
    // The note's pitch survives the resampling.
    const std::size_t n = rate / 10;
    EXPECT_GT(magnitude(out, 440.0, rate / 10, n), 4.0f * magnitude(out, 470.0, rate / 10, n)) << rate;
  }
  const AudioBuffer none = MultiProgramRenderer(bank(), 0).render(s);
  EXPECT_TRUE(none.samples.empty());
  EXPECT_EQ(none.channels, 2);
}

TEST(SoundFontRender, MasterEffectsApply) {
  ms::Score s = score_of({track_with({note(69, 0, 0.5f)})});
  const AudioBuffer dry = MultiProgramRenderer(bank(), 44100).render(s);
  s.master_delay = ms::DelayParams{1.0f, 0.5f, 0.5f};
  const AudioBuffer wet = MultiProgramRenderer(bank(), 44100).render(s);
  ASSERT_EQ(dry.frames(), wet.frames());
  // An echo one beat (22050 frames) later where the dry render has died away.
  float dry_echo = 0.0f;
  float wet_echo = 0.0f;
  for (std::size_t i = 2 * 33075; i < 2 * 40000; ++i) {
    dry_echo = std::max(dry_echo, std::fabs(dry.samples[i]));
    wet_echo = std::max(wet_echo, std::fabs(wet.samples[i]));
  }
  EXPECT_GT(wet_echo, 2.0f * dry_echo);
}

// ---- the stretch after the last event --------------------------------------------------------

bool same_bits(const AudioBuffer& a, const AudioBuffer& b) {
  return a.sample_rate == b.sample_rate && a.channels == b.channels && a.samples.size() == b.samples.size() &&
         std::memcmp(a.samples.data(), b.samples.data(), a.samples.size() * sizeof(float)) == 0;
}

TEST(SoundFontRender, AStretchThatHasComeToRestIsFilledInWithTheSameSamples) {
  // Each case is played twice, synthesising every frame and filling in from where the output has
  // come to rest: the samples must agree to the bit, and the long quiet stretches must not have
  // been synthesised.
  struct Case {
    const char* name;
    std::vector<ms::Track> tracks;
    std::uint8_t program;
    std::uint32_t rate;
    float tail;
    std::uint64_t most_computed;  // in frames at the synthesiser's rate
  };
  std::vector<ms::Track> crowd(240);
  crowd[3] = track_with({note(60, 0, 1.0f)});
  crowd[230] = track_with({note(67, 4.0f, 1.0f)});
  // Four synthesisers coming to rest in another order than they start, the last ones playing into
  // the stretches where the first ones already rest.
  std::vector<ms::Track> staggered(700);
  staggered[3] = track_with({note(48, 0, 1.0f, 110)});
  staggered[230] = track_with({note(96, 1.0f, 0.5f)});
  staggered[460] = track_with({note(60, 10.0f, 1.0f)});
  staggered[690] = track_with({note(84, 30.0f, 0.5f)});
  const Case cases[] = {
      // A piano note, then a long tail.
      {"tail", {track_with({note(69, 0, 1.0f)})}, 0, 44100, 30.0f, 15 * 44100},
      // Held past the end of the render: its release is never sent, and the piano fades on its own.
      {"held", {track_with({note(48, 0, 120.0f, 110)})}, 0, 22050, 0.0f, 30 * 22050},
      // Piano notes that fade long before their ends, which come minutes later, one of them on a
      // track with a volume lane: the ends and controllers of a synthesiser whose voices have
      // all gone change nothing.
      {"faded before their ends",
       {track_with({note(48, 0, 400.0f, 110), note(55, 1.0f, 300.0f)}),
        [] {
          ms::Track t = track_with({note(60, 2.0f, 200.0f, 90)});
          t.volume_automation = ms::AutomationLane{{{0.0f, 0.5f}, {100.0f, 1.0f}}};
          return t;
        }()},
       0, 22050, 0.0f, 40 * 22050},
      // A rate the synthesiser does not run at: filled in before the resampling.
      {"resampled", {track_with({note(72, 0, 0.5f)})}, 0, 8000, 25.0f, 15 * 16000},
      // Two synthesisers, each with its own tail.
      {"two synthesisers", crowd, 0, 16000, 20.0f, 2 * 15 * 16000},
      {"four synthesisers resting in another order", staggered, 0, 16000, 20.0f, 4 * 15 * 16000},
  };
  for (const Case& c : cases) {
    MultiProgramRenderer r(bank(), c.rate);
    r.default_program = c.program;
    r.tail_seconds = c.tail;
    const ms::Score s = score_of(c.tracks);
    const detail::Plan plan =
        detail::plan_multi(s, r.track_programs, r.default_program, r.sample_rate, r.tail_seconds);
    std::uint64_t all = 0;
    std::uint64_t some = 0;
    const AudioBuffer every = detail::play_plan(*bank(), plan, false, &all);
    const AudioBuffer filled = detail::play_plan(*bank(), plan, true, &some);
    ASSERT_GT(every.peak(), 0.005f) << c.name;
    EXPECT_TRUE(same_bits(every, filled)) << c.name;
    EXPECT_LE(some, c.most_computed) << c.name;
    EXPECT_LT(some, all / 2) << c.name;
    // The renderer itself takes the filled-in way.
    EXPECT_TRUE(same_bits(r.render(s), filled)) << c.name;
  }
}

TEST(SoundFontRender, NothingIsFilledInWhileAVoiceSounds) {
  // A church organ held to the end of the render never fades: every frame is synthesised.
  const ms::Score s = score_of({track_with({note(60, 0, 40.0f)})});
  const detail::Plan plan = detail::plan_multi(s, {}, 19, 16000, 0.0f);
  std::uint64_t computed = 0;
  const AudioBuffer out = detail::play_plan(*bank(), plan, true, &computed);
  EXPECT_EQ(computed, plan.total_frames);
  float last = 0.0f;
  for (std::size_t i = out.samples.size() - 2 * 1600; i < out.samples.size(); ++i)
    last = std::max(last, std::fabs(out.samples[i]));
  EXPECT_GT(last, 0.005f);  // still sounding in its last tenth of a second
}

TEST(SoundFontRender, WithoutBankIsSilenceOfTheSameLength) {
  const AudioBuffer out = MultiProgramRenderer(nullptr, 44100).render(score_of({track_with({note(60, 0, 1)})}));
  EXPECT_EQ(out.frames(), 22050u + 88200u);
  EXPECT_EQ(peak(out), 0.0f);
}

}  // namespace
