/*
 * Pins the binary score format byte by byte and checks that decoding undoes encoding. Exact byte
 * vectors fix the layout of small values, and blocks of notes and lane points are compared with
 * the same values written one at a time. Damaged, truncated or oversized input has to make
 * decode_score return an error. Encoding goes through a codec::Writer, which appends to a Bytes
 * vector or fills caller memory that a callback enlarges. Where NaN bits may occur the tests
 * compare bytes or sizes, because a NaN is unequal to itself.
 */
#include "melvo_core/codec.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace {

using namespace melvo_core;
using Bytes = std::vector<std::uint8_t>;
using score::Score;
using score::ScoreNote;
using score::Track;

Track piano() {
  Track t;
  t.name = "Piano";
  t.notes.push_back(ScoreNote{60, 0.0f, 1.0f, 100});
  return t;
}

// 34 bytes: name length and name (6), note count (1), the note as pitch, start, duration and
// velocity (10), then view, visible, three absent options, volume 1.0 as 00 00 80 3F, mute, solo,
// pan and two absent lanes (17). Floats are stored low byte first. MalformedBytesFail takes its
// offsets from this layout, so a new field would move them.
const Bytes kPiano = {0x05, 0x50, 0x69, 0x61, 0x6E, 0x6F, 0x01, 0x3C, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0x3F, 0x64,
                      0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};

Bytes encode_track(const Track& t) {
  Bytes out;
  codec::Writer w(out);
  codec::encode(w, t);
  return out;
}

TEST(ScoreCodec, ByteExamples) {
  // 120.0f is 0x42F00000, stored low byte first. Then come three absent options (key, delay,
  // reverb) and two zero counts (sections, tracks).
  EXPECT_EQ(codec::encode_score(Score{}), (Bytes{0x00, 0x00, 0xF0, 0x42, 0x00, 0x00, 0x00, 0x00, 0x00}));
  EXPECT_EQ(encode_track(piano()), kPiano);
  Score s;
  s.tracks.push_back(piano());
  Bytes want = {0x00, 0x00, 0xF0, 0x42, 0x00, 0x00, 0x00, 0x00, 0x01};
  want.insert(want.end(), kPiano.begin(), kPiano.end());
  EXPECT_EQ(codec::encode_score(s), want);

  Bytes key;
  codec::Writer w(key);
  codec::encode(w, scale::Scale::major(pitch::PitchClass::C));
  EXPECT_EQ(key, (Bytes{0x00, 0x07, 0x00, 0x02, 0x04, 0x05, 0x07, 0x09, 0x0B}));
  Score keyed;
  keyed.key = scale::Scale::major(pitch::PitchClass::C);
  const Bytes enc = codec::encode_score(keyed);
  // Bytes 0 to 3 are the tempo. A key that is present adds tag 1 before the same nine bytes that
  // the scale gives alone: root, interval count, intervals.
  EXPECT_EQ(Bytes(enc.begin() + 4, enc.begin() + 14), (Bytes{0x01, 0x00, 0x07, 0x00, 0x02, 0x04, 0x05, 0x07, 0x09, 0x0B}));

  audio_clip::AudioClip clip;
  clip.samples = {1.0f, 2.0f};  // never encoded
  clip.sample_rate = 44100;
  Bytes c;
  codec::Writer cw(c);
  codec::encode(cw, clip);
  // 44100 is written seven bits at a time, low group first, with the high bit set while more
  // follow: 0x44 becomes C4, 0x58 becomes D8, then 02. The twelve zeros at the end are three
  // floats.
  EXPECT_EQ(c, (Bytes{0x00, 0xC4, 0xD8, 0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(ScoreCodec, WaveOpSizes) {
  Track t;
  t.wave = score::WaveLayer{{score::Gain{0, 1, 0.5f}}};
  const std::size_t gain = encode_track(t).size();
  t.wave = score::WaveLayer{{score::FadeOut{0, 1}}};
  const std::size_t fade = encode_track(t).size();
  t.wave = score::WaveLayer{};
  const std::size_t none = encode_track(t).size();
  // Subtracting a present but empty layer leaves the op alone, as the op count takes one byte for
  // 0 and for 1. A Gain is a tag and three floats, 1 + 12 = 13; a FadeOut has two floats, 1 + 8 =
  // 9.
  EXPECT_EQ(gain - none, 13u);
  EXPECT_EQ(fade - none, 9u);
}

// The options are all present on the score or its first track, while the second track is all
// defaults, so both tag values get decoded. It must stay free of NaN, or the == in the round trip
// would fail.
Score rich_score() {
  Score s;
  s.tempo_bpm = 133.3f;
  s.key = scale::Scale::natural_minor(pitch::PitchClass::B);
  s.master_delay = score::DelayParams{0.5f, 0.4f, 0.3f};
  s.master_reverb = score::ReverbParams{0.9f, 0.2f, 0.1f};
  s.sections = {{"intro", 0}, {"coro ñ", 8}};
  Track a = piano();
  a.notes.push_back(ScoreNote{255, -2.0f, 0.0f, 255});
  a.view = score::TrackView::Onda;
  a.visible = false;
  a.wave = score::WaveLayer{{score::Silence{1, 2}, score::Gain{0, 4, 0.5f}, score::FadeIn{0, 1}, score::FadeOut{3, 4}}};
  audio_clip::AudioClip clip;
  clip.hash = std::string(64, 'f');
  clip.sample_rate = 4294967295u;
  clip.start_beat = 1.5f;
  clip.pitch_semitones = 2;
  clip.formant_semitones = -1;
  a.audio = clip;
  a.instrument = instrument::Patch{};
  a.instrument->wave = instrument::Wave::Triangle;
  a.volume = 0.7f;
  a.mute = true;
  a.solo = true;
  a.pan = -0.25f;
  a.volume_automation = score::AutomationLane{{{0, 1}, {2, 0}}};
  a.pan_automation = score::AutomationLane{};
  s.tracks = {a, Track{}};
  return s;
}

TEST(ScoreCodec, RoundTripAndTrailingBytesIgnored) {
  const Score s = rich_score();
  Bytes enc = codec::encode_score(s);
  auto back = codec::decode_score(enc);
  ASSERT_TRUE(back.has_value()) << base::codec::to_string(back.error());
  EXPECT_EQ(*back, s);
  enc.push_back(0xAB);
  EXPECT_EQ(codec::decode_score(enc).value(), s);
}

// A track's notes are written as a block; each record must be the single note's encoding, for any
// count (the last note of a block is written apart) and any float bits.
TEST(ScoreCodec, NoteBlocksAreTheNotesOneByOne) {
  std::uint32_t x = 2024;
  auto next = [&] {
    x = x * 1664525u + 1013904223u;
    return x;
  };
  // 127 and 128 lie on either side of the point where the count grows from one byte to two.
  for (const std::size_t count : {0u, 1u, 2u, 3u, 16u, 17u, 127u, 128u, 300u}) {
    SCOPED_TRACE(count);
    Track t;
    for (std::size_t i = 0; i < count; ++i) {
      ScoreNote n;
      n.pitch = static_cast<std::uint8_t>(next());
      const std::uint32_t a = next(), b = next();
      std::memcpy(&n.start, &a, 4);
      std::memcpy(&n.duration, &b, 4);
      n.velocity = static_cast<std::uint8_t>(next() >> 24);
      t.notes.push_back(n);
    }
    Bytes want;
    codec::Writer w(want);
    w.text(t.name);
    w.count(t.notes.size());
    for (const ScoreNote& n : t.notes) codec::encode(w, n);
    const Bytes got = encode_track(t);
    ASSERT_GE(got.size(), want.size());
    EXPECT_EQ(Bytes(got.begin(), got.begin() + static_cast<std::ptrdiff_t>(want.size())), want);
    // What follows the notes is the rest of the track, as for a track without notes.
    Track empty;
    const Bytes rest = encode_track(empty);
    // The empty track begins with a zero name length and a zero note count. Skipping those two
    // bytes leaves the tail that both tracks share.
    EXPECT_EQ(Bytes(got.begin() + static_cast<std::ptrdiff_t>(want.size()), got.end()), Bytes(rest.begin() + 2, rest.end()));
  }
}

// An automation lane's points are written as a block; it must hold each point's two floats as
// single writes give them, for any count and float bits, in a vector or in caller memory that
// runs out mid-lane.
TEST(ScoreCodec, LaneBlocksAreThePointsOneByOne) {
  std::uint32_t x = 77;
  auto next = [&] {
    x = x * 1664525u + 1013904223u;
    return x;
  };
  for (const std::size_t count : {0u, 1u, 2u, 3u, 32u, 33u, 200u}) {
    SCOPED_TRACE(count);
    score::AutomationLane lane;
    for (std::size_t i = 0; i < count; ++i) {
      score::AutomationPoint pt;
      const std::uint32_t a = next(), b = i == 1 ? 0x7FC12345u : next();  // one NaN with a payload
      std::memcpy(&pt.beat, &a, 4);
      std::memcpy(&pt.value, &b, 4);
      lane.points.push_back(pt);
    }
    Track t;
    t.volume_automation = lane;
    const Bytes without = encode_track(Track{});
    Bytes want(without.begin(), without.end() - 2);  // both lanes absent: two zero tags
    codec::Writer w(want);
    w.option_tag(true);
    w.count(count);
    for (const auto& pt : lane.points) {
      w.f32(pt.beat);
      w.f32(pt.value);
    }
    // The pan lane is still absent, so the second of the two tags cut off above is put back.
    w.option_tag(false);
    EXPECT_EQ(encode_track(t), want);
    // The same through a writer over caller memory, 7 bytes at first, grown as it fills.
    Score s;
    s.tracks.push_back(t);
    std::vector<Bytes> rooms;
    rooms.emplace_back(7);
    const auto more = [](void* ctx, std::span<const std::uint8_t> written, std::size_t need) {
      auto& rs = *static_cast<std::vector<Bytes>*>(ctx);
      // `written` points into an earlier room and is read after emplace_back. That works because
      // earlier rooms are kept, and moving a vector when `rooms` reallocates leaves its heap
      // buffer in place.
      rs.emplace_back(written.size() + need + 5);
      std::memcpy(rs.back().data(), written.data(), written.size());
      return std::span<std::uint8_t>(rs.back());
    };
    codec::Writer room(std::span<std::uint8_t>(rooms[0]), +more, &rooms);
    codec::encode(room, s);
    const auto got = room.written();
    EXPECT_EQ(Bytes(got.begin(), got.end()), codec::encode_score(s));
    // Only the size is compared, since the NaN at index 1 would make equal lanes compare unequal.
    EXPECT_EQ(codec::decode_score(codec::encode_score(s)).value().tracks[0].volume_automation->points.size(), count);
  }
}

TEST(ScoreCodec, NanPatternsAreKept) {
  Score s;
  const std::uint32_t pattern = 0x7FC12345u;
  std::memcpy(&s.tempo_bpm, &pattern, 4);
  const Bytes enc = codec::encode_score(s);
  EXPECT_EQ(Bytes(enc.begin(), enc.begin() + 4), (Bytes{0x45, 0x23, 0xC1, 0x7F}));
  auto back = codec::decode_score(enc).value();
  std::uint32_t got = 0;
  std::memcpy(&got, &back.tempo_bpm, 4);
  EXPECT_EQ(got, pattern);
}

TEST(ScoreCodec, MalformedBytesFail) {
  Score one;
  one.tracks.push_back(piano());
  const Bytes good = codec::encode_score(one);
  // Tempo, three option tags, section count and track count: 4 + 3 + 1 + 1 = 9.
  const std::size_t track_at = 9;
  struct {
    const char* name;
    std::size_t offset;
    std::uint8_t value;
  } cases[] = {
      {"key tag 2", 4, 0x02},
      {"delay tag 2", 5, 0x02},
      {"view index 2", track_at + 17, 0x02},
      {"visible byte 2", track_at + 18, 0x02},
      {"wave tag 3", track_at + 19, 0x03},
      {"name not utf-8", track_at + 1, 0xFF},
  };
  for (const auto& c : cases) {
    Bytes b = good;
    b[c.offset] = c.value;
    EXPECT_FALSE(codec::decode_score(b).has_value()) << c.name;
  }
  Score keyed;
  keyed.key = scale::Scale::major(pitch::PitchClass::C);
  Bytes k = codec::encode_score(keyed);
  k[5] = 12;  // pitch class index beyond B
  EXPECT_FALSE(codec::decode_score(k).has_value());

  // Every truncation fails cleanly.
  const Bytes rich = codec::encode_score(rich_score());
  // The last byte is the second track's pan lane tag, so cutting off even one byte loses a field
  // the decoder needs.
  for (std::size_t n = 0; n < rich.size(); ++n) {
    EXPECT_FALSE(codec::decode_score(std::span(rich.data(), n)).has_value()) << n;
  }
}

TEST(ScoreCodec, HugeCountsFailWithoutAllocating) {
  // Tempo, no options, then a section count of 2^63 followed by nothing.
  Bytes b = {0, 0, 0xF0, 0x42, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F};
  EXPECT_FALSE(codec::decode_score(b).has_value());
  // A track count that the remaining bytes cannot hold.
  Bytes t = {0, 0, 0xF0, 0x42, 0, 0, 0, 0, 0xFF, 0xFF, 0x03, 1, 2, 3};
  // FF FF 03 is 127 + 127 * 128 + 3 * 16384 = 65535 tracks, with three bytes left to hold them.
  EXPECT_FALSE(codec::decode_score(t).has_value());
}

}  // namespace
