/*
 * Checks score export and import against exact bytes, hand-built files and a full round trip. The
 * export tests compare bytes at known offsets, which rest on a 14-byte header followed by a
 * conductor chunk that holds the tempo. The import tests feed files from midi_support.hpp to
 * from_smf() and look at the resulting score. The round trip joins both directions on a generated
 * song, with tolerances that match the steps of the MIDI values.
 */
#include "melvo_midi/midi.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "midi_support.hpp"

namespace {

using namespace melvo_midi;
using melvo_core::score::Score;
using melvo_core::score::ScoreNote;
using melvo_core::score::Track;
using midi_test::Body;
using midi_test::Bytes;

// The whole conductor chunk at 120 bpm, 19 bytes: an 8-byte chunk header and 11 bytes of body. The
// tempo 07 A1 20 is 500000 microseconds per beat.
const Bytes kConductor120 = {0x4D, 0x54, 0x72, 0x6B, 0x00, 0x00, 0x00, 0x0B, 0x00, 0xFF, 0x51,
                             0x03, 0x07, 0xA1, 0x20, 0x00, 0xFF, 0x2F, 0x00};

// Volume and pan stay at their defaults, so no controller events are expected before the note.
Track piano() {
  Track t;
  t.name = "Piano";
  t.notes.push_back(ScoreNote{60, 0.0f, 1.0f, 100});
  return t;
}

Bytes export_ok(const Score& s) {
  auto r = to_smf(s);
  EXPECT_TRUE(r.has_value());
  // A failed export is recorded, and the test goes on with an empty file.
  return r.value_or(Bytes{});
}

// The body of the chunk of score track `k` (0-based) in an exported file.
Bytes track_body(const Bytes& file, std::size_t k) {
  // Skips the file header, 8 bytes plus 6 of data. Chunk 0 is the conductor, so score track k is
  // chunk k + 1.
  std::size_t at = 14;
  for (std::size_t i = 0; i <= k + 1; ++i) {
    const std::uint32_t len = (std::uint32_t{file[at + 4]} << 24) | (std::uint32_t{file[at + 5]} << 16) |
                              (std::uint32_t{file[at + 6]} << 8) | file[at + 7];
    if (i == k + 1) return Bytes(file.begin() + static_cast<long>(at + 8), file.begin() + static_cast<long>(at + 8 + len));
    at += 8 + len;
  }
  return {};
}

// An empty score still yields a conductor: 14 header bytes plus 19 make 33. The header says format
// 1, one track, and 0x01E0 = 480 ticks per beat.
TEST(MidiExport, EmptyScoreBytes) {
  Bytes want = {0x4D, 0x54, 0x68, 0x64, 0x00, 0x00, 0x00, 0x06, 0x00, 0x01, 0x00, 0x01, 0x01, 0xE0};
  want.insert(want.end(), kConductor120.begin(), kConductor120.end());
  EXPECT_EQ(export_ok(Score{}), want);
  EXPECT_EQ(want.size(), 33u);
}

TEST(MidiExport, PianoTrackBytes) {
  Score s;
  s.tracks.push_back(piano());
  const Bytes f = export_ok(s);
  EXPECT_EQ(f[11], 2);  // tracks in the header
  // The length 0x16 is 22 bytes: 9 for the name, 4 for the note-on, 5 for the note-off and 4 for
  // End of Track. The delta 83 60 is 480 ticks, one beat, and the release velocity is 0x40.
  const Bytes chunk = {0x4D, 0x54, 0x72, 0x6B, 0x00, 0x00, 0x00, 0x16, 0x00, 0xFF, 0x03, 0x05, 0x50, 0x69, 0x61,
                       0x6E, 0x6F, 0x00, 0x90, 0x3C, 0x64, 0x83, 0x60, 0x80, 0x3C, 0x40, 0x00, 0xFF, 0x2F, 0x00};
  ASSERT_EQ(f.size(), 33u + chunk.size());
  EXPECT_EQ(Bytes(f.begin() + 33, f.end()), chunk);
}

// The value is 60000000 / bpm in a 24-bit field. 3 bpm would need 20000000, so it is capped at
// 16777215; zero, negative and NaN tempos give the same cap, while 1e9 rounds to 0.
TEST(MidiExport, TempoConversion) {
  struct {
    float bpm;
    std::uint32_t us;
  } cases[] = {{120, 500000}, {150, 400000}, {0, 16777215}, {-5, 16777215}, {3.0f, 16777215},
               {1e9f, 0}, {std::numeric_limits<float>::quiet_NaN(), 16777215}};
  for (const auto& c : cases) {
    Score s;
    s.tempo_bpm = c.bpm;
    const Bytes f = export_ok(s);
    // Offset 26 is 14 for the file header, 8 for the chunk header and 4 for the delta, FF, 51 and
    // length.
    const std::uint32_t us = (std::uint32_t{f[26]} << 16) | (std::uint32_t{f[27]} << 8) | f[28];
    EXPECT_EQ(us, c.us) << c.bpm;
  }
}

// Volume is written in hundredths, so 0.5 becomes 50 and 2.0 is capped at 127. Values that match
// the defaults, and NaN, write nothing. In the first case pan follows volume on the same channel,
// so its event has no status byte. The 95 for pan 0.5 agrees with (0.5 + 1) × 63.5 = 95.25.
TEST(MidiExport, ControllersAndRunningStatus) {
  struct {
    float volume, pan;
    Bytes after_name;
  } cases[] = {
      {0.5f, -1.0f, {0x00, 0xB0, 0x07, 0x32, 0x00, 0x0A, 0x00}},
      {1.0005f, 0.0f, {}},
      {2.0f, 0.0f, {0x00, 0xB0, 0x07, 0x7F}},
      {1.0f, 0.5f, {0x00, 0xB0, 0x0A, 95}},
      {1.0f, 7.0f, {0x00, 0xB0, 0x0A, 127}},
      {-1.0f, 0.0f, {0x00, 0xB0, 0x07, 0x00}},
      {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::quiet_NaN(), {}},
  };
  for (const auto& c : cases) {
    Score s;
    Track t;
    t.name = "x";
    t.volume = c.volume;
    t.pan = c.pan;
    s.tracks.push_back(t);
    const Bytes body = track_body(export_ok(s), 0);
    Bytes want = {0x00, 0xFF, 0x03, 0x01, 'x'};
    want.insert(want.end(), c.after_name.begin(), c.after_name.end());
    want.insert(want.end(), {0x00, 0xFF, 0x2F, 0x00});
    EXPECT_EQ(body, want) << c.volume << " " << c.pan;
  }
}

TEST(MidiExport, ChannelsSkipPercussion) {
  Score s;
  for (int i = 0; i < 17; ++i) {
    Track t;  // no name: the first event is the note-on
    t.notes.push_back(ScoreNote{60, 0, 1, 100});
    s.tracks.push_back(t);
  }
  const Bytes f = export_ok(s);
  // Fifteen channels are in use because 9 is left out: the tenth track gets channel 10, and the
  // sixteenth starts again at 0.
  const int want[17] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 10, 11, 12, 13, 14, 15, 0, 1};
  // Byte 0 of the body is the delta and byte 1 the status, whose low four bits are the channel.
  for (std::size_t k = 0; k < 17; ++k) EXPECT_EQ(track_body(f, k).at(1), 0x90 | want[k]) << k;
}

TEST(MidiExport, NoteTimingEdges) {
  Score s;
  Track t;
  // The first note is cut at the start of the song but keeps its end, -0.5 + 1 = 0.5 beats. The
  // others cover a zero duration and values above the 7-bit range.
  t.notes = {ScoreNote{60, -0.5f, 1.0f, 90}, ScoreNote{62, 2.0f, 0.0f, 0}, ScoreNote{200, 3.0f, 1.0f, 255}};
  s.tracks.push_back(t);
  const Bytes body = track_body(export_ok(s), 0);
  // Each delta counts from the previous event, not from the note's own start: 83 5F is 479, from
  // the note-off at 961 to the note-on at 1440.
  const Bytes want = {
      0x00, 0x90, 60, 90,           // -0.5 beats starts at tick 0
      0x81, 0x70, 0x80, 60, 64,     // ends at round(0.5 × 480) = 240
      0x85, 0x50, 0x90, 62, 0,      // tick 960: velocity 0 is written as is
      0x01, 0x80, 62, 64,           // duration 0 ends one tick later
      0x83, 0x5F, 0x90, 127, 127,   // tick 1440: key and velocity capped at 127
      0x83, 0x60, 0x80, 127, 64,    // tick 1920
      0x00, 0xFF, 0x2F, 0x00};
  EXPECT_EQ(body, want);
}

TEST(MidiExport, FarNotesAreClampedToWhatADeltaCanHold) {
  Score s;
  Track t;
  t.notes = {ScoreNote{60, 0, 1, 100}, ScoreNote{61, 1e9f, 1, 100}, ScoreNote{62, std::numeric_limits<float>::infinity(), 1, 100}};
  s.tracks.push_back(t);
  const Bytes f = export_ok(s);
  auto back = from_smf(f);
  ASSERT_TRUE(back.has_value()) << back.error().to_string();
  ASSERT_EQ(back->tracks.size(), 1u);
  const auto& notes = back->tracks[0].notes;
  ASSERT_EQ(notes.size(), 3u);
  // The largest four-byte delta is 0x0FFFFFFF. The start sits one tick below it, which leaves room
  // for the note-off. The expected value goes through the same float conversion, because a float
  // cannot hold this tick exactly.
  EXPECT_EQ(notes[1].start, static_cast<float>(0x0FFFFFFE) * (1.0f / 480.0f));
  EXPECT_EQ(notes[2].start, notes[1].start);
}

// The header counts tracks in 16 bits and the conductor takes one, so 65534 score tracks is the
// limit. They give a count of 65535, seen as FF FF in bytes 10 and 11.
TEST(MidiExport, TooManyTracksIsAnError) {
  Score s;
  s.tracks.resize(65535);
  auto r = to_smf(s);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind(), ExportError::Kind::TooManyTracks);
  s.tracks.resize(65534);
  auto ok = to_smf(s);
  ASSERT_TRUE(ok.has_value());
  EXPECT_EQ((*ok)[10], 0xFF);
  EXPECT_EQ((*ok)[11], 0xFF);
}

TEST(MidiImport, PairsNotesFirstInFirstOut) {
  const Bytes f = midi_test::file(
      1, 480,
      {Body().tempo(0, 500000).end(),
       Body().at(0, {0x90, 60, 100}).at(240, {0x90, 60, 80}).at(480, {0x80, 60, 0}).at(720, {0x80, 60, 0}).end()});
  auto s = from_smf(f);
  ASSERT_TRUE(s.has_value()) << s.error().to_string();
  EXPECT_EQ(s->tempo_bpm, 120.0f);
  ASSERT_EQ(s->tracks.size(), 1u);
  const Track& t = s->tracks[0];
  // With no name event, the name comes from the chunk's position, counting the conductor as 0.
  EXPECT_EQ(t.name, "track 1");
  ASSERT_EQ(t.notes.size(), 2u);
  EXPECT_EQ(t.notes[0], (ScoreNote{60, 0.0f, 1.0f, 100}));
  EXPECT_EQ(t.notes[1], (ScoreNote{60, 0.5f, 1.0f, 80}));
  EXPECT_EQ(t.view, melvo_core::score::TrackView::Midi);
  EXPECT_TRUE(t.visible);
  EXPECT_EQ(t.volume, 1.0f);
  EXPECT_EQ(t.pan, 0.0f);
}

// A note-on with velocity 0 acts as a note-off. When it falls on the same tick, the note gets one
// tick of length but at least 0.001 beats: 1/480 is about 0.0021 and is kept, while 1/1920 is
// about 0.0005 and is raised.
TEST(MidiImport, ZeroLengthNotes) {
  for (std::uint16_t tpb : {480, 1920}) {
    const Bytes f = midi_test::file(1, tpb, {Body().end(), Body().at(10, {0x90, 64, 1}).at(10, {0x90, 64, 0}).end()});
    auto s = from_smf(f).value();
    ASSERT_EQ(s.tracks.at(0).notes.size(), 1u);
    EXPECT_EQ(s.tracks[0].notes[0].duration, tpb == 480 ? 1.0f / 480.0f : 0.001f);
  }
}

TEST(MidiImport, TempoRules) {
  auto tempo_of = [](const Bytes& conductor) {
    return from_smf(midi_test::file(1, 480, {conductor})).value().tempo_bpm;
  };
  EXPECT_EQ(tempo_of(Body().tempo(0, 400000).end()), 150.0f);
  // The zero tempo is passed over, the next one gives 60000000 / 400000 = 150, and the later
  // 1000000 does not replace it.
  EXPECT_EQ(tempo_of(Body().tempo(0, 0).tempo(10, 400000).tempo(20, 1000000).end()), 150.0f);
  EXPECT_EQ(tempo_of(Body().end()), 120.0f);
  // A tempo in a later chunk is ignored.
  auto s = from_smf(midi_test::file(1, 480, {Body().end(), Body().tempo(0, 400000).end()})).value();
  EXPECT_EQ(s.tempo_bpm, 120.0f);
  // No chunk at all.
  EXPECT_EQ(from_smf(midi_test::header(1, 0, 480)).value().tempo_bpm, 120.0f);
}

TEST(MidiImport, SmpteTiming) {
  // 25 frames per second (E7), 40 ticks per frame, no tempo: 500 ticks per beat.
  const Bytes f = midi_test::file(1, 0xE728, {Body().end(), Body().at(0, {0x90, 60, 100}).at(500, {0x80, 60, 0}).end()});
  auto s = from_smf(f);
  ASSERT_TRUE(s.has_value()) << s.error().to_string();
  EXPECT_EQ(s->tracks.at(0).notes.at(0).duration, 1.0f);
  // 29.97 drop-frame (E3) with 100 ticks per frame at 120: round(100 × 29.970028 × 60 / 120) = 1499.
  const Bytes g = midi_test::file(1, 0xE364, {Body().end(), Body().at(0, {0x90, 60, 100}).at(1499, {0x80, 60, 0}).end()});
  EXPECT_EQ(from_smf(g).value().tracks.at(0).notes.at(0).duration, 1.0f);
}

// Controllers count whatever their channel, and the last volume wins: 50 on channel 3 gives way to
// 127 on channel 0. Pan 64 is 64 / 63.5 - 1, about 0.007874, so the middle controller value is not
// quite 0.
TEST(MidiImport, NamesVolumeAndPan) {
  const Bytes f = midi_test::file(
      1, 480,
      {Body().end(),
       Body().name(0, "uno").name(0, std::string("\xFF\xFE")).at(0, {0xB3, 7, 50}).at(0, {0xB5, 10, 64})
           .at(0, {0xB0, 7, 127}).at(0, {0x90, 60, 100}).at(480, {0x80, 60, 0}).end(),
       Body().at(0, {0xB0, 10, 0}).at(0, {0x90, 61, 100}).at(480, {0x80, 61, 0}).end(),
       Body().at(0, {0xC0, 5}).end()});
  auto s = from_smf(f).value();
  ASSERT_EQ(s.tracks.size(), 2u);  // the chunk without notes is left out
  EXPECT_EQ(s.tracks[0].name, "uno");  // the invalid name is ignored
  EXPECT_FLOAT_EQ(s.tracks[0].volume, 1.27f);
  EXPECT_NEAR(s.tracks[0].pan, 0.007874f, 1e-6f);
  EXPECT_EQ(s.tracks[1].name, "track 2");
  EXPECT_EQ(s.tracks[1].pan, -1.0f);
}

// The only chunk of a format 1 file is its conductor, so the note gives no track although the
// import succeeds.
TEST(MidiImport, NotesInTheConductorAreDropped) {
  const Bytes f = midi_test::file(1, 480, {Body().at(0, {0x90, 60, 100}).at(480, {0x80, 60, 0}).end()});
  EXPECT_TRUE(from_smf(f).value().tracks.empty());
}

// Tracks are ordered by channel number, not by first appearance: channel 9 plays first in the file
// and comes out last. Channel 3 has just a program change and still gets a track, unlike a chunk
// without notes in format 1.
TEST(MidiImport, FormatZeroSplitsByChannel) {
  const Bytes f = midi_test::file(
      0, 480,
      {Body().name(0, "ignored").at(0, {0x99, 36, 100}).at(0, {0x90, 60, 100}).at(0, {0xC3, 4})
           .at(480, {0x89, 36, 0}).at(480, {0x80, 60, 0}).end()});
  auto s = from_smf(f).value();
  ASSERT_EQ(s.tracks.size(), 3u);
  EXPECT_EQ(s.tracks[0].name, "ch0");
  EXPECT_EQ(s.tracks[1].name, "ch3");
  EXPECT_TRUE(s.tracks[1].notes.empty());
  EXPECT_EQ(s.tracks[2].name, "ch9");
  EXPECT_EQ(s.tracks[2].notes.at(0).pitch, 36);
}

TEST(MidiImport, CollectKeepsStartOrderAndDropsStrays) {
  Track t;
  const ChannelEvent events[] = {
      {0, 0, 0x90, 60, 100},  {10, 0, 0x80, 61, 0},   // off without an on: ignored
      {20, 1, 0x90, 60, 90},  {30, 0, 0x90, 62, 80},  {40, 0, 0x80, 62, 0},
      {50, 0, 0x80, 60, 0},   {60, 1, 0x90, 70, 70},  // never closed: dropped
      {70, 0, 0xB0, 7, 100},
  };
  // At 10 ticks per beat, the off at tick 50 closes the note from tick 0, giving 5 beats. The
  // other note 60, from tick 20, has a different second field, so that off does not match it and
  // it is dropped. Note 62 ends first but is listed second, because the order follows the starts.
  collect_notes_into_track(t, events, 10);
  ASSERT_EQ(t.notes.size(), 2u);
  EXPECT_EQ(t.notes[0], (ScoreNote{60, 0.0f, 5.0f, 100}));
  EXPECT_EQ(t.notes[1], (ScoreNote{62, 3.0f, 1.0f, 80}));
}

// Gives the same song for the same seed, since mt19937 has a fixed sequence and no library
// distribution is used. Eighteen tracks are more than the usable channels, so some share one.
// Starts fall on quarter beats and durations are whole 1/480 beats, so both land on the export's
// tick grid.
Score generated_song(unsigned seed) {
  std::mt19937 rng(seed);
  Score s;
  s.tempo_bpm = 96.0f;
  for (int k = 0; k < 18; ++k) {
    Track t;
    t.name = k % 4 == 3 ? "" : "pista " + std::to_string(k) + " ñ";
    t.volume = static_cast<float>(rng() % 128) / 100.0f;
    t.pan = static_cast<float>(static_cast<int>(rng() % 255) - 127) / 127.0f;
    float beat = 0;
    for (int n = 0; n < 200; ++n) {
      beat += 1.0f + static_cast<float>(rng() % 8) / 4.0f;  // notes never overlap
      const auto pitch = static_cast<std::uint8_t>(30 + rng() % 70);
      const float dur = static_cast<float>(1 + rng() % 480) / 480.0f;
      // Velocity starts at 1, because a note-on with 0 would be read back as a note-off.
      t.add(ScoreNote{pitch, beat, dur, static_cast<std::uint8_t>(1 + rng() % 127)});
    }
    s.tracks.push_back(t);
  }
  return s;
}

TEST(MidiRoundTrip, GeneratedSongComesBack) {
  const Score s = generated_song(7);
  auto back = from_smf(export_ok(s));
  ASSERT_TRUE(back.has_value()) << back.error().to_string();
  // 96 bpm is exactly 625000 microseconds per beat, so the tempo can be compared without a
  // tolerance.
  EXPECT_EQ(back->tempo_bpm, 60000000.0f / 625000.0f);
  ASSERT_EQ(back->tracks.size(), s.tracks.size());
  for (std::size_t k = 0; k < s.tracks.size(); ++k) {
    const Track& a = s.tracks[k];
    const Track& b = back->tracks[k];
    EXPECT_EQ(b.name, a.name.empty() ? "track " + std::to_string(k + 1) : a.name);
    // Controller steps are 0.01 for volume and 2/127 for pan; each tolerance is about half a step.
    EXPECT_NEAR(b.volume, a.volume, 0.0051f) << k;
    EXPECT_NEAR(b.pan, a.pan, 1.0f / 127.0f) << k;
    // Same notes, possibly reordered among equal starts; compare as sorted lists.
    auto key = [](const ScoreNote& n) { return std::make_tuple(n.start, n.pitch, n.duration, n.velocity); };
    std::vector<std::tuple<float, int, float, int>> want, got;
    for (const auto& n : a.notes) want.emplace_back(n.start, n.pitch, n.duration, n.velocity);
    for (const auto& n : b.notes) got.emplace_back(key(n));
    std::sort(want.begin(), want.end());
    std::sort(got.begin(), got.end());
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      // Starts get a wider tolerance than durations because they can reach about 550 beats, where
      // neighbouring floats are some 0.00006 apart.
      EXPECT_NEAR(std::get<0>(got[i]), std::get<0>(want[i]), 1e-4f);
      EXPECT_EQ(std::get<1>(got[i]), std::get<1>(want[i]));
      EXPECT_NEAR(std::get<2>(got[i]), std::get<2>(want[i]), 1e-5f);
      EXPECT_EQ(std::get<3>(got[i]), std::get<3>(want[i]));
    }
  }
}

TEST(MidiErrors, Texts) {
  EXPECT_EQ(ParseError::smpte_no_soportado().to_string(), "SMF con timing SMPTE no soportado");
  EXPECT_EQ(ParseError::pitch_fuera_de_rango(200).to_string(), "pitch MIDI fuera de rango: 200");
  EXPECT_EQ(ParseError::invalido("x").to_string(), "SMF inválido: x");
  // Two bytes are too few even for a chunk header. Just the kind and the prefix of the message are
  // checked, which leaves the detail after it free to change.
  auto bad = from_smf(Bytes{'M', 'T'});
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().kind(), ParseError::Kind::Invalido);
  EXPECT_TRUE(bad.error().to_string().starts_with("SMF inválido: "));
}

}  // namespace
