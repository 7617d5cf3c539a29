#pragma once
// A small Standard MIDI File reader and writer.
//
// The reader takes untrusted bytes: every length is checked against the data before it is used,
// nothing is allocated from a length that the data cannot back, variable-length quantities longer
// than four bytes, running status without a previous status, data bytes with the top bit set and
// truncated events are errors. The writer produces chunks with running status for channel events
// (a meta or system-exclusive event cancels it).
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace melvo_midi::smf {

using Bytes = std::vector<std::uint8_t>;

inline constexpr std::uint32_t kMaxVlq = 0x0FFFFFFF;  // largest value four bytes can carry

struct Timing {
  bool smpte = false;
  std::uint16_t ticks_per_beat = 0;  // metrical timing
  std::uint8_t frames_per_second = 0;  // SMPTE: 24, 25, 29 (29.97 drop-frame) or 30
  std::uint8_t ticks_per_frame = 0;    // SMPTE
};

struct Event {
  enum class Kind : std::uint8_t { Channel, Meta, SysEx };
  std::uint32_t delta = 0;
  Kind kind = Kind::Channel;
  std::uint8_t status = 0;  // channel: the full status byte; meta: its type; sysex: F0 or F7
  std::uint8_t data1 = 0;   // channel events only
  std::uint8_t data2 = 0;   // channel events with two data bytes
  Bytes data;               // meta and sysex payloads

  std::uint8_t channel() const { return status & 0x0F; }
  std::uint8_t message() const { return status & 0xF0; }
};

struct Smf {
  std::uint16_t format = 1;
  Timing timing;
  std::vector<std::vector<Event>> tracks;  // the track chunks in file order
};

struct ReadError {
  std::string description;  // what was wrong and at which byte offset
};

std::expected<Smf, ReadError> parse(std::span<const std::uint8_t> bytes);

// Appends a variable-length quantity; values above kMaxVlq are written as kMaxVlq.
void put_vlq(Bytes& out, std::uint32_t value);

// The 14-byte header chunk with metrical timing.
Bytes header(std::uint16_t format, std::uint16_t tracks, std::uint16_t ticks_per_beat);

// Builds the body of one track chunk.
class TrackWriter {
 public:
  void channel(std::uint32_t delta, std::uint8_t status, std::uint8_t data1, std::uint8_t data2);
  void meta(std::uint32_t delta, std::uint8_t type, std::span<const std::uint8_t> data);
  void end_of_track(std::uint32_t delta) { meta(delta, 0x2F, {}); }
  const Bytes& body() const { return body_; }
  // "MTrk", the body's length in four bytes, the body. False when the body is too long for the
  // length field (nothing is appended then).
  bool append_chunk(Bytes& out) const;

 private:
  Bytes body_;
  int running_ = -1;
};

}  // namespace melvo_midi::smf
