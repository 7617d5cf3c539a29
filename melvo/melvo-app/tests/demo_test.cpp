/*
 * Checks which score the program starts with: the built-in demo, or the file named by the
 * environment variable demo::kScoreEnv. The file's extension decides between MIDI and JSON, and a
 * file that cannot be used leads back to the demo with one line on stderr. load_with sets the
 * variable, captures stderr around the loader and returns score, label and text together. The
 * variable and the locale belong to the whole process, so the tests that change them put them
 * back.
 */
#include <cstdlib>

#include <gtest/gtest.h>

#include <dolna_localize/localize.hpp>
#include <melvo_midi/midi.hpp>

#include "app_support.hpp"
#include "melvo_app/demo.hpp"
#include "melvo_app/io.hpp"

namespace {

namespace demo = melvo_app::demo;
namespace ms = melvo_core::score;
namespace fs = std::filesystem;
using namespace app_test;

// Every test runs in its own process, so the variable never leaks into another test.
struct Loaded {
  ms::Score score;
  // Tells where the score came from: "demo built-in", or "JSON " or "MIDI " followed by the path.
  std::string label;
  std::string stderr_text;
};

// An empty optional removes the variable, which is not the same as setting it to an empty text.
// The capture has to start before the loader runs, and fetching the text also ends it; gtest
// allows only one stderr capture at a time.
Loaded load_with(const std::optional<std::string>& value) {
  if (value)
    ::setenv(demo::kScoreEnv, value->c_str(), 1);
  else
    ::unsetenv(demo::kScoreEnv);
  testing::internal::CaptureStderr();
  auto [score, label] = demo::load_score_or_demo();
  std::string err = testing::internal::GetCapturedStderr();
  ::unsetenv(demo::kScoreEnv);
  return {std::move(score), std::move(label), std::move(err)};
}

TEST(DemoScore, TwelveNotesOverEightBeats) {
  const ms::Score s = demo::demo_score();
  EXPECT_EQ(s.tempo_bpm, 120.0f);
  EXPECT_FALSE(s.key || s.master_delay || s.master_reverb);
  EXPECT_TRUE(s.sections.empty());
  ASSERT_EQ(s.tracks.size(), 2u);
  EXPECT_EQ(s.tracks[0].name, "melodía");
  EXPECT_EQ(s.tracks[1].name, "bajo");
  EXPECT_EQ(s.tracks[0].notes.size() + s.tracks[1].notes.size(), 12u);
  // The bass sets the length: its last note starts at beat 6 and lasts 2, which makes 8. The last
  // melody note ends at 7 + 0.9 = 7.9.
  EXPECT_EQ(s.duration_beats(), 8.0f);

  // A C major scale from 60 to 72, one note on each beat and each 0.9 long, so there is a gap of
  // 0.1 before the next. The bass notes below last 2 beats and follow each other without a gap.
  const std::uint8_t melody[] = {60, 62, 64, 65, 67, 69, 71, 72};
  ASSERT_EQ(s.tracks[0].notes.size(), 8u);
  for (std::size_t i = 0; i < 8; ++i)
    EXPECT_EQ(s.tracks[0].notes[i], ms::ScoreNote::make(melody[i], static_cast<float>(i), 0.9f, 100)) << i;
  const ms::ScoreNote bass[] = {ms::ScoreNote::make(36, 0.0f, 2.0f, 110), ms::ScoreNote::make(43, 2.0f, 2.0f, 110),
                                ms::ScoreNote::make(36, 4.0f, 2.0f, 110), ms::ScoreNote::make(43, 6.0f, 2.0f, 110)};
  ASSERT_EQ(s.tracks[1].notes.size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(s.tracks[1].notes[i], bass[i]) << i;

  for (const ms::Track& t : s.tracks) {
    EXPECT_EQ(t.view, ms::TrackView::Midi);
    EXPECT_TRUE(t.visible);
    EXPECT_EQ(t.volume, 1.0f);
    EXPECT_EQ(t.pan, 0.0f);
    EXPECT_FALSE(t.mute || t.solo);
    EXPECT_FALSE(t.wave || t.audio || t.instrument || t.volume_automation || t.pan_automation);
  }
}

TEST(DemoScore, FirstTrackNameFollowsTheLocale) {
  EXPECT_EQ(demo::demo_score().tracks[0].name, dolna_localize::t("melvo-melody"));
  ASSERT_TRUE(dolna_localize::set_locale("en-US").has_value());
  EXPECT_EQ(demo::demo_score().tracks[0].name, "melody");
  // Only the first track's name comes from the catalogue; this one stays the same in English.
  EXPECT_EQ(demo::demo_score().tracks[1].name, "bajo");
  // Puts the Spanish locale back for the rest of the process, and shows that the name is looked up
  // at each call and not kept from an earlier one.
  ASSERT_TRUE(dolna_localize::set_locale("es-PE").has_value());
  EXPECT_EQ(demo::demo_score().tracks[0].name, "melodía");
}

TEST(StartUpScore, UnsetGivesTheDemo) {
  const Loaded l = load_with(std::nullopt);
  EXPECT_EQ(l.label, "demo built-in");
  EXPECT_EQ(l.score, demo::demo_score());
  EXPECT_EQ(l.stderr_text, "");
}

TEST(StartUpScore, ValueThatIsNotUtf8CountsAsUnset) {
  // The bytes 0xFF and 0xFE never occur in UTF-8. Such a value is passed over without a message,
  // unlike a readable path to a missing file, which prints a line.
  const Loaded l = load_with(std::string("/tmp/\xff\xfe.json"));
  EXPECT_EQ(l.label, "demo built-in");
  EXPECT_EQ(l.stderr_text, "");
}

TEST(StartUpScore, JsonFileWithItsClips) {
  TempDir dir;
  ms::Score s = demo::demo_score();
  ms::Track voice;
  voice.name = "voz";
  voice.audio = melvo_core::audio_clip::AudioClip{};
  voice.audio->samples = std::vector<float>{0.1f, 0.2f, 0.3f};
  voice.audio->sample_rate = 44100;
  s.add_track(voice);
  const fs::path path = dir / "cancion.melvo.json";
  // Writes the samples too, into the melvo-audio folder beside the JSON file; the load below finds
  // them there.
  ASSERT_TRUE(melvo_app::io::write_score(s, path).has_value());

  const Loaded l = load_with(path.string());
  EXPECT_EQ(l.label, "JSON " + path.string());
  EXPECT_EQ(l.stderr_text, "");
  ASSERT_EQ(l.score.tracks.size(), 3u);
  EXPECT_EQ(l.score.tracks[2].audio->samples.to_vector(), (std::vector<float>{0.1f, 0.2f, 0.3f}));

  // Without that folder the score itself still counts as loaded: the label stays, the clip has no
  // samples and nothing is printed.
  fs::remove_all(dir / "melvo-audio");
  const Loaded bare = load_with(path.string());
  EXPECT_EQ(bare.label, "JSON " + path.string());
  EXPECT_TRUE(bare.score.tracks[2].audio->samples.empty());
  EXPECT_EQ(bare.stderr_text, "");
}

TEST(StartUpScore, ProblemsPrintOneLineAndFallBack) {
  TempDir dir;
  // Valid JSON without the tracks field. The error is placed at the closing brace, the 18th
  // character, which is where the object ends and the field is known to be missing.
  write_text(dir / "notracks.json", "{\"tempo_bpm\": 120}");
  // The byte 0xFF makes the file invalid UTF-8, and that is reported as an error of reading
  // ("leyendo"), not of parsing.
  write_text(dir / "bytes.json", "{\"tempo_bpm\": 120, \"tracks\": [], \"x\": \"\xff\"}");
  write_text(dir / "broken.MIDI", "MThd but not really");
  struct Case {
    std::string value;
    std::string line_start;
    std::string line_end;
  };
  const std::string missing = (dir / "nope.json").string();
  const std::string missing_mid = (dir / "X.MID").string();
  const Case cases[] = {
      {missing, "melvo · error leyendo " + missing + ": No such file or directory (os error 2)", ""},
      {missing_mid, "melvo · error leyendo " + missing_mid + ": No such file or directory (os error 2)", ""},
      {(dir / "notracks.json").string(),
       "melvo · error parseando " + (dir / "notracks.json").string() + ": missing field `tracks`", "column 18"},
      {(dir / "bytes.json").string(), "melvo · error leyendo " + (dir / "bytes.json").string() + ": ", ""},
      {(dir / "broken.MIDI").string(), "melvo · error parseando MIDI " + (dir / "broken.MIDI").string() + ": SMF", ""},
  };
  for (const Case& c : cases) {
    const Loaded l = load_with(c.value);
    EXPECT_EQ(l.label, "demo built-in") << c.value;
    EXPECT_EQ(l.score, demo::demo_score());
    // Must be an ASSERT: calling back() on an empty string below is undefined.
    ASSERT_FALSE(l.stderr_text.empty()) << c.value;
    // rfind with position 0 can match only at the start, so this is a test of the prefix. The last
    // character being a newline, and the only one, then proves a single complete line.
    EXPECT_EQ(l.stderr_text.rfind(c.line_start, 0), 0u) << l.stderr_text;
    EXPECT_EQ(l.stderr_text.back(), '\n');
    EXPECT_EQ(std::count(l.stderr_text.begin(), l.stderr_text.end(), '\n'), 1) << l.stderr_text;
    if (!c.line_end.empty()) {
      EXPECT_NE(l.stderr_text.find(c.line_end + "\n"), std::string::npos) << l.stderr_text;
    }
  }
}

// The start-up score carries the reason a named file was not used, exactly as its line says it.
TEST(StartUpScore, TheReasonComesBackWithTheDemo) {
  TempDir dir;
  write_text(dir / "roto.json", "{\"tempo_bpm\": 120, \"tracks\": [");
  write_text(dir / "roto.mid", "MThd");
  // One case for each way to fail: JSON cut off inside its array, a MIDI file that ends after its
  // first four bytes, and a file that does not exist.
  for (const std::string name : {"roto.json", "roto.mid", "nada.json"}) {
    SCOPED_TRACE(name);
    const std::string path = (dir / name).string();
    ::setenv(demo::kScoreEnv, path.c_str(), 1);
    testing::internal::CaptureStderr();
    const demo::StartScore s = demo::load_start_score();
    const std::string err = testing::internal::GetCapturedStderr();
    ::unsetenv(demo::kScoreEnv);
    EXPECT_EQ(s.label, "demo built-in");
    EXPECT_EQ(s.score, demo::demo_score());
    ASSERT_TRUE(s.failure.has_value());
    EXPECT_EQ(s.failure->path, path);
    EXPECT_FALSE(s.failure->reason.empty());
    // The comparison starts at the path, so the words before it are left to the test above. From
    // there on, the line must hold the stored reason and nothing more.
    const std::size_t at = err.find(path + ": ");
    ASSERT_NE(at, std::string::npos) << err;
    EXPECT_EQ(err.substr(at), path + ": " + s.failure->reason + "\n");
  }

  const auto bytes = melvo_midi::to_smf(demo::demo_score());
  ASSERT_TRUE(bytes.has_value());
  write_bytes(dir / "bueno.mid", Bytes(bytes->begin(), bytes->end()));
  ::setenv(demo::kScoreEnv, (dir / "bueno.mid").c_str(), 1);
  EXPECT_FALSE(demo::load_start_score().failure.has_value());
  // A MIDI file loads without a failure but gets no stamp, and neither does the demo when the
  // variable is unset; only a score read from JSON has one.
  EXPECT_FALSE(demo::load_start_score().stamp.has_value());
  ::unsetenv(demo::kScoreEnv);
  EXPECT_FALSE(demo::load_start_score().failure.has_value());
  EXPECT_FALSE(demo::load_start_score().stamp.has_value());

  // A score JSON file read keeps the stamp of the very bytes read.
  ASSERT_TRUE(melvo_app::io::write_score(demo::demo_score(), dir / "bueno.json"));
  ::setenv(demo::kScoreEnv, (dir / "bueno.json").c_str(), 1);
  const demo::StartScore leida = demo::load_start_score();
  ::unsetenv(demo::kScoreEnv);
  ASSERT_TRUE(leida.stamp.has_value());
  EXPECT_EQ(*leida.stamp, base::read_file_stamped(dir / "bueno.json")->stamp);
  // The stamp from the load can be compared with the file later on; here nothing has written to it
  // since, so it counts as unchanged.
  EXPECT_EQ(base::check_on_disk(dir / "bueno.json", leida.stamp), base::OnDisk::unchanged);
}

TEST(StartUpScore, MidiByExtensionInAnyCase) {
  TempDir dir;
  const auto bytes = melvo_midi::to_smf(demo::demo_score());
  ASSERT_TRUE(bytes.has_value());
  for (const char* name : {"song.mid", "song.MID", "song.Midi"}) {
    const fs::path path = dir / name;
    write_bytes(path, Bytes(bytes->begin(), bytes->end()));
    const Loaded l = load_with(path.string());
    EXPECT_EQ(l.label, "MIDI " + path.string());
    EXPECT_EQ(l.stderr_text, "");
    // An ASSERT, because the next line indexes the tracks.
    ASSERT_EQ(l.score.tracks.size(), 2u) << name;
    EXPECT_EQ(l.score.tracks[0].notes.size(), 8u);
  }
  // A MIDI file under a JSON name is read as JSON, and fails as JSON.
  write_bytes(dir / "song.json", Bytes(bytes->begin(), bytes->end()));
  const Loaded as_json = load_with((dir / "song.json").string());
  EXPECT_EQ(as_json.label, "demo built-in");
  // The prefix stops before the word that tells reading from parsing, so either kind of failure
  // passes.
  EXPECT_EQ(as_json.stderr_text.rfind("melvo · error ", 0), 0u);
}

}  // namespace
