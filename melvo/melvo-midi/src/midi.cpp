/*
 * Converts scores to Standard MIDI File bytes and back, leaving the byte layout to the smf
 * functions. Export writes a tempo-only track first and then one chunk per score track, turning
 * beats into absolute ticks, sorting the events and storing their differences. Import sums the
 * differences back into absolute ticks, gathers each track's channel events and pairs note-ons
 * with note-offs into notes. Format 0 is split by channel, while other formats give one score
 * track per chunk after the first.
 */
#include "melvo_midi/midi.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include <base/num.hpp>
#include <base/unicode.hpp>
#include <fmt/format.h>

#include "melvo_midi/smf.hpp"

namespace melvo_midi {

using melvo_core::score::Score;
using melvo_core::score::ScoreNote;
using melvo_core::score::Track;

std::string ParseError::to_string() const {
  switch (kind_) {
    case Kind::Invalido: return "SMF inválido: " + description_;
    case Kind::SmpteNoSoportado: return "SMF con timing SMPTE no soportado";
    case Kind::PitchFueraDeRango: return fmt::format("pitch MIDI fuera de rango: {}", pitch_);
  }
  return {};
}

std::string ExportError::to_string() const {
  switch (kind_) {
    case Kind::TooManyTracks: return "demasiadas pistas para un archivo MIDI (máximo 65534)";
    case Kind::ChunkTooLong: return "pista demasiado larga para un archivo MIDI";
  }
  return {};
}

namespace {

// The last tick a track can reach while every delta still fits a four-byte quantity.
constexpr std::uint32_t kMaxTick = smf::kMaxVlq;

// Skips channel 9, which General MIDI reserves for percussion: index 8 gives 8, 9 gives 10, 14
// gives 15, and 15 starts again at 0. Tracks 15 apart therefore share a channel.
std::uint8_t track_channel(std::size_t index) {
  const auto c = static_cast<std::uint8_t>(index % 15);
  return c >= 9 ? static_cast<std::uint8_t>(c + 1) : c;
}

// MIDI data bytes carry seven bits, so the value is held to 0..127 before narrowing.
std::uint8_t controller_value(float x) {
  return static_cast<std::uint8_t>(std::clamp(base::round_cast<int>(x), 0, 127));
}

struct NoteEvent {
  std::uint32_t tick;
  bool on;
  std::uint8_t key;
  std::uint8_t velocity;
};

std::expected<void, ExportError> write_track(std::vector<std::uint8_t>& out, const Track& t, std::size_t index) {
  smf::TrackWriter w;
  const std::uint8_t ch = track_channel(index);
  if (!t.name.empty()) {
    // The length is stored as a variable-length quantity, which put_vlq caps at kMaxVlq; a longer
    // name would no longer match its stated length.
    if (t.name.size() > smf::kMaxVlq) return std::unexpected(ExportError(ExportError::Kind::ChunkTooLong));
    w.meta(0, 0x03, std::span(reinterpret_cast<const std::uint8_t*>(t.name.data()), t.name.size()));
  }
  // Controller values are written only when they differ from the neutral 1.0 and 0.0. A volume of
  // 0.8 becomes 80, and anything from 1.27 up becomes 127.
  if (std::fabs(t.volume - 1.0f) > 0.001f) w.channel(0, 0xB0 | ch, 7, controller_value(t.volume * 100.0f));
  if (std::fabs(t.pan) > 0.001f) {
    w.channel(0, 0xB0 | ch, 10, controller_value((base::fclamp(t.pan, -1.0f, 1.0f) + 1.0f) * 0.5f * 127.0f));
  }
  std::vector<NoteEvent> events;
  events.reserve(t.notes.size() * 2);
  for (const ScoreNote& n : t.notes) {
    // The start stops one tick short of kMaxTick so that the note-off, at s + 1 or later, still
    // fits.
    const std::uint32_t s = std::min(base::round_cast<std::uint32_t>(n.start * 480.0f), kMaxTick - 1);
    const std::uint32_t e = std::min(base::round_cast<std::uint32_t>((n.start + n.duration) * 480.0f), kMaxTick);
    const std::uint8_t key = std::min<std::uint8_t>(n.pitch, 127);
    events.push_back({s, true, key, std::min<std::uint8_t>(n.velocity, 127)});
    // A note lasts at least one tick: one of zero length at tick 480 ends at 481. Otherwise its
    // off would share the tick of its on.
    events.push_back({std::max(e, s + 1), false, key, 64});
  }
  // Stability matters at equal ticks: with notes in start order, the off of a note ending at tick
  // 480 stays ahead of the on of a repeated key starting there.
  std::stable_sort(events.begin(), events.end(), [](const NoteEvent& a, const NoteEvent& b) { return a.tick < b.tick; });
  std::uint32_t now = 0;
  for (const NoteEvent& e : events) {
    // The subtraction is unsigned and relies on the sort above; an earlier tick would wrap to a
    // huge delta.
    w.channel(e.tick - now, static_cast<std::uint8_t>((e.on ? 0x90 : 0x80) | ch), e.key, e.velocity);
    now = e.tick;
  }
  w.end_of_track(0);
  if (!w.append_chunk(out)) return std::unexpected(ExportError(ExportError::Kind::ChunkTooLong));
  return {};
}

// The optionals tell a setting that never occurred from one whose value is zero, so that absent
// ones leave the track's defaults alone.
struct Collected {
  std::vector<ChannelEvent> events;
  std::optional<std::uint8_t> volume;
  std::optional<std::uint8_t> pan;
  std::optional<std::string> name;
};

Collected collect(const std::vector<smf::Event>& track) {
  Collected c;
  std::uint64_t tick = 0;
  for (const smf::Event& e : track) {
    // The sum is taken in 64 bits and held at the 32-bit maximum, so overlong files pile up at the
    // last tick instead of wrapping back to the start.
    tick = std::min<std::uint64_t>(tick + e.delta, std::numeric_limits<std::uint32_t>::max());
    if (e.kind == smf::Event::Kind::Meta) {
      if (e.status == 0x03) {
        std::string_view text(reinterpret_cast<const char*>(e.data.data()), e.data.size());
        // A name that isn't valid UTF-8 is passed over, leaving an earlier valid one in place;
        // otherwise the last name wins.
        if (base::is_valid_utf8(text)) c.name = std::string(text);
      }
      continue;
    }
    if (e.kind != smf::Event::Kind::Channel) continue;
    c.events.push_back({static_cast<std::uint32_t>(tick), e.channel(), e.status, e.data1, e.data2});
    // Later values overwrite earlier ones, so a track ends up with its last volume and pan and
    // changes along the way are lost.
    if (e.message() == 0xB0 && e.data1 == 7) c.volume = e.data2;
    if (e.message() == 0xB0 && e.data1 == 10) c.pan = e.data2;
  }
  return c;
}

}  // namespace

std::expected<std::vector<std::uint8_t>, ExportError> to_smf(const Score& score) {
  // The tempo track takes one more place, and the header counts tracks in 16 bits: 65534 + 1 =
  // 65535.
  if (score.tracks.size() > 65534) return std::unexpected(ExportError(ExportError::Kind::TooManyTracks));
  // Microseconds per beat: 120 bpm gives 500000, written as the bytes 07 A1 20. The lower bound
  // avoids dividing by zero, and the next line caps the value at what three bytes hold.
  const float q = 60000000.0f / base::fmax(score.tempo_bpm, 0.000001f);
  const std::uint32_t tempo = std::min<std::uint32_t>(base::sat_cast<std::uint32_t>(q), 16777215);

  std::vector<std::uint8_t> out =
      smf::header(1, static_cast<std::uint16_t>(score.tracks.size() + 1), static_cast<std::uint16_t>(kTicksPerBeat));
  smf::TrackWriter conductor;
  const std::uint8_t t[3] = {static_cast<std::uint8_t>(tempo >> 16), static_cast<std::uint8_t>(tempo >> 8),
                             static_cast<std::uint8_t>(tempo)};
  conductor.meta(0, 0x51, t);
  conductor.end_of_track(0);
  // The result can be ignored because this body holds just a tempo and an end marker, far below
  // the length limit.
  conductor.append_chunk(out);
  for (std::size_t i = 0; i < score.tracks.size(); ++i) {
    auto r = write_track(out, score.tracks[i], i);
    if (!r) return std::unexpected(r.error());
  }
  return out;
}

// ticks_per_beat must not be zero, since times are scaled by its reciprocal; from_smf replaces 0
// with 1 before calling.
void collect_notes_into_track(Track& track, std::span<const ChannelEvent> events, std::uint32_t ticks_per_beat) {
  const float r = 1.0f / static_cast<float>(ticks_per_beat);
  struct Open {
    std::uint32_t tick;
    std::uint8_t velocity;
  };
  // One first-in first-out queue per channel and key: a list plus the index of its oldest entry.
  std::array<std::vector<Open>, 16 * 128> open;
  std::array<std::size_t, 16 * 128> oldest{};
  std::vector<ScoreNote> made;
  for (const ChannelEvent& e : events) {
    const std::uint8_t msg = e.status & 0xF0;
    const bool on = msg == 0x90 && e.data2 > 0;
    // A note-on with velocity 0 counts as a note-off, a MIDI convention that lets writers keep
    // using running status.
    const bool off = msg == 0x80 || (msg == 0x90 && e.data2 == 0);
    if (!on && !off) continue;
    // Channel 2 and key 60 give slot 2 * 128 + 60 = 316. The masks keep the index inside the array
    // even for events that callers build by hand.
    const std::size_t q = static_cast<std::size_t>(e.channel & 0x0F) * 128 + (e.data1 & 0x7F);
    if (on) {
      open[q].push_back({e.tick, e.data2});
      continue;
    }
    if (oldest[q] == open[q].size()) continue;  // nothing open: ignored
    const Open o = open[q][oldest[q]++];
    // Once drained, the queue restarts at index 0, so a key repeated through a long track doesn't
    // pile up finished entries.
    if (oldest[q] == open[q].size()) {
      open[q].clear();
      oldest[q] = 0;
    }
    const std::uint32_t a = o.tick;
    // Computed in 64 bits because a tick may already be the 32-bit maximum, where adding 1 would
    // wrap to 0.
    const std::uint64_t b = std::max<std::uint64_t>(e.tick, std::uint64_t{a} + 1);
    const float start = static_cast<float>(a) * r;
    const float length = base::fmax(static_cast<float>(b - a) * r, 0.001f);
    // Notes are appended in the order they end, not start: a long note comes after a short one
    // that began later. Hence the sorting below.
    made.push_back(ScoreNote::make(static_cast<std::uint8_t>(e.data1 & 0x7F), start, length, o.velocity));
  }
  // Adding one by one keeps start order with equal starts in arrival order; a stable sort gives
  // the same list without the quadratic inserts when the track is in order already.
  const auto by_start = [](const ScoreNote& x, const ScoreNote& y) { return x.start < y.start; };
  if (std::is_sorted(track.notes.begin(), track.notes.end(), by_start)) {
    const std::size_t before = track.notes.size();
    track.notes.insert(track.notes.end(), made.begin(), made.end());
    // Only the new notes are sorted; the merge then joins two ordered runs and, being stable,
    // keeps existing notes ahead of new ones with the same start.
    std::stable_sort(track.notes.begin() + static_cast<std::ptrdiff_t>(before), track.notes.end(), by_start);
    std::inplace_merge(track.notes.begin(), track.notes.begin() + static_cast<std::ptrdiff_t>(before), track.notes.end(),
                       by_start);
  } else {
    for (const ScoreNote& n : made) track.add(n);
  }
}

std::expected<Score, ParseError> from_smf(std::span<const std::uint8_t> bytes) {
  auto parsed = smf::parse(bytes);
  if (!parsed) return std::unexpected(ParseError::invalido(parsed.error().description));
  const smf::Smf& file = *parsed;

  float tempo = 120.0f;
  if (!file.tracks.empty()) {
    // The first non-zero tempo in the first track applies to the whole score, and later changes
    // are ignored. A value of 0 is skipped because it would divide by zero.
    for (const smf::Event& e : file.tracks.front()) {
      if (e.kind != smf::Event::Kind::Meta || e.status != 0x51) continue;
      if (e.data.size() != 3) return std::unexpected(ParseError::invalido("Set Tempo con longitud distinta de 3"));
      const std::uint32_t v = (std::uint32_t{e.data[0]} << 16) | (std::uint32_t{e.data[1]} << 8) | e.data[2];
      if (v == 0) continue;
      tempo = 60000000.0f / static_cast<float>(v);
      break;
    }
  }

  std::uint32_t tpb = 0;
  if (file.timing.smpte) {
    // SMPTE ticks count real time, so they are converted using the tempo: 25 frames of 40 ticks
    // make 1000 ticks a second, or 500 per beat at 120 bpm. The code 29 means 30/1.001 frames.
    const float fps = file.timing.frames_per_second == 29 ? 30.0f / 1.001f
                                                          : static_cast<float>(file.timing.frames_per_second);
    tpb = base::round_cast<std::uint32_t>(static_cast<float>(file.timing.ticks_per_frame) * fps * 60.0f /
                                          base::fmax(tempo, 0.000001f));
  } else {
    tpb = file.timing.ticks_per_beat;
  }
  if (tpb == 0) tpb = 1;

  Score score;
  score.tempo_bpm = tempo;
  if (file.format == 0) {
    if (file.tracks.empty()) return score;
    Collected all = collect(file.tracks.front());
    std::array<std::vector<ChannelEvent>, 16> by_channel;
    for (const ChannelEvent& e : all.events) by_channel[e.channel].push_back(e);
    for (std::size_t ch = 0; ch < 16; ++ch) {
      // A channel carrying only controller or program events still gets a track here, one without
      // notes, unlike in the loop for other formats.
      if (by_channel[ch].empty()) continue;
      Track t;
      t.name = fmt::format("ch{}", ch);
      collect_notes_into_track(t, by_channel[ch], tpb);
      score.tracks.push_back(std::move(t));
    }
    return score;
  }
  // The first chunk is taken as the tempo track, so notes in it are not imported.
  for (std::size_t j = 1; j < file.tracks.size(); ++j) {
    Collected c = collect(file.tracks[j]);
    Track t;
    t.name = c.name ? *c.name : fmt::format("track {}", j);
    if (c.volume) t.volume = base::fmin(static_cast<float>(*c.volume) / 100.0f, 1.5f);
    // Reverses the export mapping: 0 gives -1 and 127 gives 1. No data byte lands exactly on the
    // centre; 64 gives about 0.008.
    if (c.pan) t.pan = base::fclamp(static_cast<float>(*c.pan) / 127.0f * 2.0f - 1.0f, -1.0f, 1.0f);
    collect_notes_into_track(t, c.events, tpb);
    // Chunks without notes are dropped, but the fallback names count file positions, so "track 3"
    // may be the first track of the score.
    if (!t.notes.empty()) score.tracks.push_back(std::move(t));
  }
  return score;
}

}  // namespace melvo_midi
