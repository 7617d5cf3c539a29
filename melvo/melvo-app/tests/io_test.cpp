/*
 * Exercises saving scores as JSON, storing their clips as WAV files in a melvo-audio folder beside
 * it, and loading both back. The fixtures build a one-track score with a known text and a
 * two-track score with audio; each test that touches the disk works in its own temporary folder,
 * so it can count what a call left behind. Failures are provoked with a replaced rename call, a
 * blocked folder name, malformed text and special files, and the checks cover both the error and
 * the state of the disk.
 */
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <iterator>
#include <fstream>
#include <limits>

#include <gtest/gtest.h>

#include <base/fs.hpp>

#include "app_support.hpp"
#include "melvo_app/clipstore.hpp"
#include "melvo_app/io.hpp"

namespace {

namespace io = melvo_app::io;
namespace ms = melvo_core::score;
namespace fs = std::filesystem;
using melvo_core::audio_clip::AudioClip;
using melvo_synth::IoError;
using namespace app_test;

// The exact text expected for bajo_score(). Tests compare it whole, so field order, two-space
// indentation, the form of numbers such as 2.0 and the absence of a final newline all count. A
// change to the fixture or to the serialised fields must be made here too.
constexpr std::string_view kBajoFile = R"({
  "tempo_bpm": 120.0,
  "key": null,
  "master_delay": null,
  "master_reverb": null,
  "sections": [],
  "tracks": [
    {
      "name": "bajo",
      "notes": [
        {
          "pitch": 36,
          "start": 0.0,
          "duration": 2.0,
          "velocity": 110
        }
      ],
      "view": "Midi",
      "visible": true,
      "wave": {
        "ops": [
          {
            "Gain": {
              "from": 0.0,
              "to": 4.0,
              "factor": 0.5
            }
          }
        ]
      },
      "audio": null,
      "instrument": null,
      "volume": 1.0,
      "mute": false,
      "solo": false,
      "pan": 0.0,
      "volume_automation": null,
      "pan_automation": null
    }
  ]
})";

ms::Score bajo_score() {
  ms::Score s;
  ms::Track t;
  t.name = "bajo";
  t.add(ms::ScoreNote::make(36, 0.0f, 2.0f, 110));
  t.wave = ms::WaveLayer{{ms::Gain{0.0f, 4.0f, 0.5f}}};
  s.add_track(t);
  return s;
}

// The clip sits on track 1, behind the MIDI track, and tests index it there. Its hash stays unset,
// so a digest seen later comes from the writer or from the test itself. The rate matters beyond
// playback because it is part of the digest.
ms::Score score_with_clip(std::vector<float> samples, std::uint32_t rate) {
  ms::Score s = bajo_score();
  ms::Track voice;
  voice.name = "voz";
  voice.view = ms::TrackView::Onda;
  voice.audio = AudioClip{};
  voice.audio->samples = std::move(samples);
  voice.audio->sample_rate = rate;
  voice.audio->start_beat = 2.0f;
  s.add_track(voice);
  return s;
}

TEST(WriteJson, WritesTheDocumentAtomically) {
  TempDir dir;
  const fs::path target = dir / "tema.json";
  // An existing file makes this a replacement rather than a first write.
  write_text(target, "old");
  ASSERT_TRUE(io::write_json(bajo_score(), target).has_value());
  EXPECT_EQ(read_text(target), kBajoFile);
  EXPECT_FALSE(fs::exists(dir / "tema.melvo.json.tmp"));
  // Counting the entries catches a leftover temporary under any name, not just the one checked
  // above.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(WriteJson, AFailedWriteLeavesTheTargetUntouched) {
  TempDir dir;
  // The disk fails as the written temporary is put in place: the target keeps its bytes and no
  // temporary is left beside it.
  struct Disco {
    // The comma expression sets errno first and then yields -1, the way the real rename reports
    // failure.
    static int rename(const char*, const char*) { return errno = EIO, -1; }
  };
  // The names cover one extension, a double extension and none.
  for (const char* target : {"tema.json", "melvo_5.melvo.json", "tema"}) {
    write_text(dir / target, "previous");
    // Takes a copy of the call table, since the next line changes the shared one in place.
    const base::PlacingCalls sistema = base::placing_calls();
    base::placing_calls().rename = &Disco::rename;
    const auto r = io::write_json(bajo_score(), dir / target);
    // Restored before the first ASSERT, which leaves the test on failure and would otherwise keep
    // the failing rename in force for later tests.
    base::placing_calls() = sistema;
    ASSERT_FALSE(r.has_value()) << target;
    EXPECT_EQ(r.error().kind, IoError::Kind::Os);
    EXPECT_EQ(read_text(dir / target), "previous") << target;
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1) << target;
    // Clears the folder so that the next round again expects exactly one entry.
    fs::remove(dir / target);
  }
}

TEST(WriteJson, NonFiniteNumbersAreRefused) {
  TempDir dir;
  ms::Score s = bajo_score();
  // JSON has no notation for NaN, so the writer has to refuse the score instead of producing a
  // file that cannot be read.
  s.tracks[0].volume = std::numeric_limits<float>::quiet_NaN();
  const auto r = io::write_json(s, dir / "nan.json");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind, IoError::Kind::InvalidData);
  // The message must name the offending field by its path, so the value can be found in a large
  // score.
  EXPECT_NE(r.error().to_string().find("tracks[0].volume"), std::string::npos) << r.error().to_string();
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST(WriteScore, WithoutClipsNoAudioFolder) {
  TempDir dir;
  ASSERT_TRUE(io::write_score(bajo_score(), dir / "s.json").has_value());
  EXPECT_EQ(read_text(dir / "s.json"), kBajoFile);
  EXPECT_FALSE(fs::exists(dir / "melvo-audio"));

  // A clip without samples writes no WAV and keeps its digest.
  ms::Score s = score_with_clip({}, 44100);
  // A made-up digest of the right length; finding it in the JSON shows that it was carried over
  // and not recomputed from the empty sample list.
  s.tracks[1].audio->hash = std::string(64, 'c');
  ASSERT_TRUE(io::write_score(s, dir / "s.json").has_value());
  EXPECT_FALSE(fs::exists(dir / "melvo-audio"));
  EXPECT_NE(read_text(dir / "s.json").find(std::string(64, 'c')), std::string::npos);
}

TEST(WriteScore, ClipsGoFirstAndComeBackOnLoading) {
  TempDir dir;
  const ms::Score s = score_with_clip({0.5f, -0.5f, 0.25f}, 48000);
  const ms::Score before = s;
  const fs::path path = dir / "song.json";
  ASSERT_TRUE(io::write_score(s, path).has_value());
  EXPECT_EQ(s, before);  // the caller's score keeps its (absent) digest
  // content_hash() only computes and leaves the hash field alone. The same digest has to appear as
  // the WAV's file name and as the hash in the JSON, since that is the link loading follows.
  const std::string digest = s.tracks[1].audio->content_hash();
  EXPECT_TRUE(fs::is_regular_file(dir / "melvo-audio" / (digest + ".wav")));
  EXPECT_NE(read_text(path).find("\"hash\": \"" + digest + "\""), std::string::npos);

  auto loaded = io::load_score(path);
  ASSERT_TRUE(loaded.has_value()) << loaded.error().to_string();
  // The digest is the one permitted difference after a round trip; samples, rate and start beat
  // must come back exactly equal.
  ms::Score expected = s;
  expected.tracks[1].audio->hash = digest;
  EXPECT_EQ(*loaded, expected);

  // Without the audio folder the clip comes back without samples, and nothing fails.
  fs::remove_all(dir / "melvo-audio");
  auto bare = io::load_score(path);
  ASSERT_TRUE(bare.has_value());
  EXPECT_TRUE(bare->tracks[1].audio->samples.empty());
  // The digest survives without its WAV, so the score still names the clip it lacks.
  EXPECT_EQ(bare->tracks[1].audio->hash, digest);
}

TEST(WriteScore, AClipStoreFailureWritesNoJson) {
  TempDir dir;
  // A plain file occupying the folder's name makes it impossible to create the folder.
  write_text(dir / "melvo-audio", "blocks the folder");
  const auto r = io::write_score(score_with_clip({0.1f}, 44100), dir / "song.json");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind, IoError::Kind::Os);
  // Clips are stored before the JSON, so a failure there leaves no score that refers to audio
  // never written.
  EXPECT_FALSE(fs::exists(dir / "song.json"));
}

TEST(WriteScoreKept, ACopyBesideAnotherProgramsFileKeepsItsClipsAndTheProgramsName) {
  TempDir dir;
  const ms::Score s = score_with_clip({0.5f, -0.5f}, 44100);
  const fs::path path = dir / "melvo_7.melvo.json";
  // No stamp is passed because the caller has not yet seen a file at this path.
  auto primero = io::write_score_kept(s, path, std::nullopt);
  ASSERT_TRUE(primero.has_value()) << primero.error().to_string();
  EXPECT_EQ(primero->path, path);
  // The returned stamp equals that of a fresh read, which lets the caller hand it to the next save
  // as the state it last knew.
  EXPECT_EQ(primero->stamp, io::read_text_stamped(path)->stamp);

  // The file no longer matches the stamp from the first save, so the second must step aside.
  write_text(path, "otro programa");
  auto segundo = io::write_score_kept(s, path, primero->stamp);
  ASSERT_TRUE(segundo.has_value());
  // The number goes before the whole ".melvo.json", not just before the last extension.
  EXPECT_EQ(segundo->path, dir / "melvo_7 (2).melvo.json");
  EXPECT_EQ(segundo->found, base::OnDisk::changed);
  EXPECT_EQ(read_text(path), "otro programa");
  // The copy lies in the same folder, so its clip is found in the same audio folder.
  auto copia = io::load_score(segundo->path);
  ASSERT_TRUE(copia.has_value());
  EXPECT_EQ(copia->tracks[1].audio->samples, s.tracks[1].audio->samples);
}

TEST(DefaultSavePath, UnixSecondsInTheName) {
  EXPECT_EQ(io::default_save_path(1700000000), fs::path("/tmp/melvo_1700000000.melvo.json"));
  EXPECT_EQ(io::default_save_path(0), fs::path("/tmp/melvo_0.melvo.json"));
  // The largest unsigned 64-bit value; passing through a signed type would print -1.
  EXPECT_EQ(io::default_save_path(18446744073709551615ull), fs::path("/tmp/melvo_18446744073709551615.melvo.json"));
}

TEST(LoadScore, Errors) {
  TempDir dir;
  const auto missing = io::load_score(dir / "nope.json");
  ASSERT_FALSE(missing.has_value());
  ASSERT_TRUE(std::holds_alternative<io::LoadError::Lectura>(missing.error().kind));
  EXPECT_EQ(missing.error().to_string(), "no se pudo leer: No such file or directory (os error 2)");

  // The byte 0xFF never occurs in UTF-8, and such content counts as a failed read, not as invalid
  // JSON.
  write_text(dir / "bytes.json", "{\"tempo_bpm\": 1\xff}");
  const auto not_utf8 = io::load_score(dir / "bytes.json");
  ASSERT_FALSE(not_utf8.has_value());
  EXPECT_TRUE(std::holds_alternative<io::LoadError::Lectura>(not_utf8.error().kind));

  write_text(dir / "notracks.json", "{\"tempo_bpm\": 120}");
  const auto no_tracks = io::load_score(dir / "notracks.json");
  ASSERT_FALSE(no_tracks.has_value());
  ASSERT_TRUE(std::holds_alternative<io::LoadError::JsonInvalido>(no_tracks.error().kind));
  // rfind with position 0 is a prefix test, leaving the place that follows the reason open.
  EXPECT_EQ(no_tracks.error().to_string().rfind("JSON inválido: missing field `tracks`", 0), 0u)
      << no_tracks.error().to_string();

  write_text(dir / "ok.json", "{\"tempo_bpm\": 90, \"tracks\": []}");
  const auto ok = io::load_score(dir / "ok.json");
  ASSERT_TRUE(ok.has_value());
  EXPECT_EQ(ok->tempo_bpm, 90.0f);
}

// What sits at a score's path may be anything: a pipe (which would block a plain open for ever),
// a link to a device without end, a folder, or a file larger than any score.
TEST(LoadScore, SpecialFilesAreRefusedAtOnce) {
  TempDir dir;
  // No process opens the writing end, so a blocking open for reading would wait here indefinitely.
  ASSERT_EQ(mkfifo((dir / "pipe.melvo.json").c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", dir / "zero.melvo.json");
  fs::create_directory(dir / "folder.melvo.json");
  {
    // The inner scope closes the stream, so the file exists and is no longer open when it is
    // resized.
    std::ofstream big(dir / "big.melvo.json");
  }
  // One byte over the limit: 268435457 against the 268435456 named in the expected message.
  fs::resize_file(dir / "big.melvo.json", io::kMaxScoreFileBytes + 1);  // sparse: no disk used
  const std::pair<const char*, const char*> cases[] = {
      {"pipe.melvo.json", "no se pudo leer: not a regular file"},
      {"zero.melvo.json", "no se pudo leer: not a regular file"},
      {"folder.melvo.json", "no se pudo leer: Is a directory (os error 21)"},
      {"big.melvo.json", "no se pudo leer: too large (over 268435456 bytes)"},
  };
  for (const auto& [name, want] : cases) {
    const auto t0 = std::chrono::steady_clock::now();
    const auto got = io::load_score(dir / name);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(1)) << name;
    ASSERT_FALSE(got.has_value()) << name;
    EXPECT_EQ(got.error().to_string(), want);
  }
}

}  // namespace
