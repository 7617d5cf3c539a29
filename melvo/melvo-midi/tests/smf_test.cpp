/*
 * Tests the MIDI file reader and writer from both sides. The reader is fed corrupt files,
 * hand-built byte sequences, and truncated or randomly altered copies of a file the writer made,
 * and must reject them or give a sound score. The writer is checked without the project's own
 * reader: a generated score is saved to disk, dumped as text by the midicsv program, and compared
 * event by event with a list computed here from the same score. Random inputs use fixed seeds, so
 * a failing case comes back on every run.
 */
#include "melvo_midi/smf.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <sstream>

#include <base/fs.hpp>
#include <base/process.hpp>

#include "melvo_midi/midi.hpp"
#include "midi_support.hpp"

namespace {

namespace fs = std::filesystem;
using namespace melvo_midi;
using melvo_core::score::Score;
using melvo_core::score::ScoreNote;
using melvo_core::score::Track;
using midi_test::Body;
using midi_test::Bytes;

// A path that cannot be opened gives an empty vector, not an error.
Bytes read_bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

TEST(SmfReader, HostileCorpusIsRejected) {
  const fs::path dir = fs::path(MELVO_TEST_DATA_DIR) / "hostile";
  int seen = 0;
  for (const auto& entry : fs::directory_iterator(dir)) {
    const Bytes b = read_bytes(entry.path());
    auto r = from_smf(b);
    // Fatal on purpose: the next lines call error(), which is only valid when there is no value.
    ASSERT_FALSE(r.has_value()) << entry.path().filename();
    EXPECT_EQ(r.error().kind(), ParseError::Kind::Invalido);
    EXPECT_TRUE(r.error().to_string().starts_with("SMF inválido: ")) << r.error().to_string();
    ++seen;
  }
  // Without a minimum count, an empty or half-copied directory would pass, since the loop would
  // check little or nothing.
  EXPECT_GE(seen, 20);
}

TEST(SmfReader, VariableLengthQuantities) {
  // Four-byte deltas are the longest allowed; the largest one is accepted.
  const Bytes ok = midi_test::file(1, 480, {Body().end(), midi_test::chunk("MTrk", {0xFF, 0xFF, 0xFF, 0x7F, 0x90, 60, 1,
                                                                                    0x00, 0x80, 60, 0, 0x00, 0xFF, 0x2F, 0x00})});
  auto smf = smf::parse(ok);
  ASSERT_TRUE(smf.has_value()) << smf.error().description;
  // Track 0 is the bare end-of-track body, so the hand-written chunk is track 1. FF FF FF 7F holds
  // four groups of seven one-bits, 0x0FFFFFFF.
  EXPECT_EQ(smf->tracks[1][0].delta, smf::kMaxVlq);
  Bytes out;
  smf::put_vlq(out, 0);
  smf::put_vlq(out, 127);
  smf::put_vlq(out, 128);
  smf::put_vlq(out, 0x0FFFFFFF);
  smf::put_vlq(out, 0xFFFFFFFF);  // clamped to what four bytes carry
  // Each byte carries seven bits, and all but the last have the high bit set: 128 is 1 × 128 + 0,
  // hence 81 00.
  EXPECT_EQ(out, (Bytes{0x00, 0x7F, 0x81, 0x00, 0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 0xFF, 0xFF, 0x7F}));
}

TEST(SmfReader, TolerantWhereTheFormatAllows) {
  // Unknown chunk types are skipped, a longer header is allowed, running status works, sysex and
  // bytes after End of Track are skipped.
  Bytes f = midi_test::chunk("MThd", {0, 1, 0, 2, 0x01, 0xE0, 0xAA, 0xBB});
  const Bytes alien = midi_test::chunk("XFIH", {1, 2, 3});
  f.insert(f.end(), alien.begin(), alien.end());
  const Bytes cond = Body().tempo(0, 400000).end();
  f.insert(f.end(), cond.begin(), cond.end());
  // The delta 83 60 is 3 × 128 + 96 = 480 ticks, one quarter note at the header's 0x01E0 division.
  // The 60, 0 after it has no status byte, so it repeats note-on, and velocity 0 ends the note.
  const Bytes t = midi_test::chunk("MTrk", {0x00, 0xF0, 0x02, 0x7E, 0xF7, 0x00, 0x90, 60, 100, 0x83, 0x60, 60, 0,
                                            0x00, 0xFF, 0x2F, 0x00, 0x12, 0x34});
  f.insert(f.end(), t.begin(), t.end());
  auto s = from_smf(f);
  ASSERT_TRUE(s.has_value()) << s.error().to_string();
  // 60,000,000 / 400,000 µs per quarter note = 150.
  EXPECT_EQ(s->tempo_bpm, 150.0f);
  ASSERT_EQ(s->tracks.size(), 1u);
  EXPECT_EQ(s->tracks[0].notes.at(0), (ScoreNote{60, 0.0f, 1.0f, 100}));
}

TEST(SmfReader, EveryTruncationAndMutationIsHandled) {
  Score song;
  for (int k = 0; k < 3; ++k) {
    Track t;
    t.name = "t" + std::to_string(k);
    t.volume = 0.5f;
    t.pan = 0.25f;
    for (int n = 0; n < 6; ++n) t.notes.push_back(ScoreNote{static_cast<std::uint8_t>(60 + n), n * 0.5f, 0.75f, 90});
    song.tracks.push_back(t);
  }
  const Bytes good = to_smf(song).value();
  // The uncut file must parse, or the rejections below would prove nothing about truncation.
  ASSERT_TRUE(from_smf(good).has_value());
  for (std::size_t n = 0; n < good.size(); ++n) {
    auto r = from_smf(std::span(good.data(), n));
    // A cut right at a chunk boundary is a valid file with fewer chunks only when the header
    // agrees, which it never does here.
    EXPECT_FALSE(r.has_value()) << n;
  }
  std::mt19937 rng(11);
  for (int round = 0; round < 3000; ++round) {
    Bytes b = good;
    const int flips = 1 + static_cast<int>(rng() % 4);
    // The right side of an assignment is evaluated first, so the value is drawn before the
    // position and the sequence is well defined.
    for (int i = 0; i < flips; ++i) b[rng() % b.size()] = static_cast<std::uint8_t>(rng());
    auto r = from_smf(b);  // any result will do; it must not crash or read out of bounds
    if (r) {
      EXPECT_LE(r->tracks.size(), 3u);
    }
  }
}

// ---- an independent reader ----

struct CsvEvent {
  int track;
  std::uint32_t tick;
  std::string type;
  // Whatever follows the type; text fields keep their surrounding quotes.
  std::vector<std::string> fields;
};

// Runs midicsv on the file and splits each output line into fields. Failures are recorded with
// EXPECT because ASSERT cannot be used in a function that returns a value; the caller has to check
// for an empty list.
std::vector<CsvEvent> midicsv(const fs::path& file) {
  std::vector<CsvEvent> events;
  base::process::Command cmd;
  cmd.program = "midicsv";
  cmd.args = {file.string()};
  cmd.timeout = std::chrono::seconds(30);
  auto outcome = base::process::run(cmd, [&](std::string_view line) {
    std::vector<std::string> parts;
    std::string cur;
    bool quoted = false;
    for (char ch : line) {
      // A doubled quote inside a string flips the flag twice, so commas after it still count as
      // text.
      if (ch == '"') quoted = !quoted;
      if (ch == ',' && !quoted) {
        parts.push_back(cur);
        cur.clear();
        continue;
      }
      if (!(ch == ' ' && cur.empty() && !quoted)) cur += ch;
    }
    parts.push_back(cur);
    if (parts.size() < 3) return;
    events.push_back({std::stoi(parts[0]), static_cast<std::uint32_t>(std::stoul(parts[1])), parts[2],
                      std::vector<std::string>(parts.begin() + 3, parts.end())});
  });
  EXPECT_TRUE(outcome.has_value()) << "midicsv is needed for this test (scripts/deps installs it)";
  if (outcome) {
    EXPECT_TRUE(outcome->success()) << outcome->stderr_text;
    EXPECT_EQ(outcome->stderr_text, "");
  }
  return events;
}

TEST(SmfWriter, IndependentReaderAgrees) {
  std::mt19937 rng(3);
  Score s;
  s.tempo_bpm = 133.0f;
  for (int k = 0; k < 12; ++k) {
    Track t;
    t.name = k == 4 ? "" : "pista " + std::to_string(k);
    t.volume = k % 3 == 0 ? 1.0f : 0.8f;
    t.pan = k % 2 == 0 ? 0.0f : -0.5f;
    for (int n = 0; n < 150; ++n) {
      // Starts and durations are multiples of 1/16, which is 30 ticks at 480, so rounding cannot
      // blur the comparison. Durations may be 0.
      t.add(ScoreNote{static_cast<std::uint8_t>(24 + rng() % 90), static_cast<float>(rng() % 4000) / 16.0f,
                      static_cast<float>(rng() % 64) / 16.0f, static_cast<std::uint8_t>(rng() % 128)});
    }
    s.tracks.push_back(t);
  }
  const Bytes bytes = to_smf(s).value();
  const fs::path dir = fs::temp_directory_path() / ("melvo-midi-test-" + std::to_string(std::random_device{}()));
  fs::create_directories(dir);
  const fs::path file = dir / "song.mid";
  ASSERT_TRUE(base::write_file(file, std::span<const std::uint8_t>(bytes)).has_value());
  const auto events = midicsv(file);
  // The events are already in memory, so the directory goes before the fatal check below can leave
  // the test.
  fs::remove_all(dir);
  ASSERT_FALSE(events.empty());

  EXPECT_EQ(events.front().type, "Header");
  // Format 1, 13 tracks (one for the tempo plus the 12 of the score), 480 ticks per quarter note.
  EXPECT_EQ(events.front().fields, (std::vector<std::string>{"1", "13", "480"}));
  // tick, type, channel, key/controller, value per track, sorted (the reader reports file order).
  std::map<int, std::vector<std::tuple<std::uint32_t, std::string, int, int, int>>> got, want;
  std::map<int, std::string> titles;
  for (const auto& e : events) {
    if (e.type == "Tempo") {
      EXPECT_EQ(e.track, 1);
      EXPECT_EQ(e.fields.at(0), "451127");  // trunc(60000000 / 133)
    }
    if (e.type == "Title_t") titles[e.track] = e.fields.at(0);
    if (e.type == "Note_on_c" || e.type == "Note_off_c" || e.type == "Control_c") {
      got[e.track].emplace_back(e.tick, e.type, std::stoi(e.fields.at(0)), std::stoi(e.fields.at(1)),
                                std::stoi(e.fields.at(2)));
    }
  }
  for (std::size_t k = 0; k < s.tracks.size(); ++k) {
    const Track& t = s.tracks[k];
    // midicsv counts tracks from 1 and the first holds the tempo, so score track 0 is file track
    // 2.
    const int track = static_cast<int>(k) + 2;
    // Skips channel 9, the General MIDI percussion channel: k = 8 gives 8, k = 9 gives 10, and k =
    // 15 starts again at 0.
    const int ch = static_cast<int>(k % 15 >= 9 ? k % 15 + 1 : k % 15);
    // The guard also matters for the last check: titles[track] would insert an entry for the
    // unnamed track.
    if (!t.name.empty()) {
      EXPECT_EQ(titles[track], "\"" + t.name + "\"");
    }
    if (t.volume != 1.0f) want[track].emplace_back(0, "Control_c", ch, 7, 80);
    // −0.5 lies halfway between hard left (0) and centre (64).
    if (t.pan != 0.0f) want[track].emplace_back(0, "Control_c", ch, 10, 32);
    for (const auto& n : t.notes) {
      const auto on = static_cast<std::uint32_t>(std::lround(n.start * 480.0f));
      // A note lasts at least one tick: start 0.5 with duration 0 goes on at 240 and off at 241.
      const auto off = std::max(static_cast<std::uint32_t>(std::lround((n.start + n.duration) * 480.0f)), on + 1);
      want[track].emplace_back(on, "Note_on_c", ch, n.pitch, n.velocity);
      want[track].emplace_back(off, "Note_off_c", ch, n.pitch, 64);
    }
  }
  // File order and note order differ, so both sides are sorted; duplicates stay, so a missing or
  // repeated event still shows.
  for (auto* m : {&got, &want}) {
    for (auto& [k, v] : *m) std::sort(v.begin(), v.end());
  }
  EXPECT_EQ(got.size(), s.tracks.size());
  EXPECT_EQ(got, want);
  EXPECT_EQ(titles.count(6), 0u);  // the unnamed track has no title event
}

}  // namespace
