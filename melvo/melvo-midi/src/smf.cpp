/*
 * Reads the bytes of a Standard MIDI File into tracks of events, and writes the header and track
 * chunks of one. parse() walks the chunks with a Cursor and hands each MTrk body to parse_track(),
 * which runs its own Cursor over that body. Failures come back as std::expected errors, and the
 * first one ends the whole read. On the writing side, TrackWriter collects events in body_ and
 * append_chunk() puts the tag and length in front once the size is known. Reader and writer both
 * forget the running status after a meta event.
 */
#include "melvo_midi/smf.hpp"

#include <algorithm>
#include <fmt/format.h>

namespace melvo_midi::smf {

namespace {

// A bounds-checked reader over borrowed bytes, so the data must outlive it. pos_ never passes
// data_.size(), which keeps left() from wrapping below zero.
class Cursor {
 public:
  Cursor(std::span<const std::uint8_t> data, std::size_t base) : data_(data), base_(base) {}
  bool done() const { return pos_ >= data_.size(); }
  std::size_t left() const { return data_.size() - pos_; }
  // Position in the whole file, since base_ is where this span starts there: base 22 with 3 bytes
  // read gives 25.
  std::size_t offset() const { return base_ + pos_; }

  std::expected<std::uint8_t, ReadError> byte(const char* what) {
    if (pos_ >= data_.size()) return fail(fmt::format("{} truncado", what));
    return data_[pos_++];
  }
  std::uint8_t peek() const { return data_[pos_]; }

  // Each byte adds seven bits, and a set high bit means another byte follows: 0x83 0x60 gives 3 ×
  // 128 + 96 = 480. Four bytes fill at most 28 bits, so v cannot overflow.
  std::expected<std::uint32_t, ReadError> vlq(const char* what) {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) {
      if (pos_ >= data_.size()) return fail(fmt::format("{} truncado", what));
      const std::uint8_t b = data_[pos_++];
      v = (v << 7) | (b & 0x7Fu);
      if ((b & 0x80) == 0) return v;
    }
    return fail(fmt::format("{}: cantidad de longitud variable de más de 4 bytes", what));
  }

  std::expected<std::span<const std::uint8_t>, ReadError> take(std::size_t n, const char* what) {
    // Comparing with left() instead of adding n to pos_ means a huge length from the file cannot
    // wrap the sum.
    if (n > left()) return fail(fmt::format("{} truncado", what));
    auto s = data_.subspan(pos_, n);
    pos_ += n;
    return s;
  }

  // Reports the position at the time of the call. After byte() has consumed a bad value, that is
  // one past the offending byte.
  std::unexpected<ReadError> fail(std::string what) const {
    return std::unexpected(ReadError{fmt::format("{} (byte {})", what, offset())});
  }

 private:
  std::span<const std::uint8_t> data_;
  std::size_t base_;
  std::size_t pos_ = 0;
};

// Needs at least four bytes and does not check; parse() passes the last four of an eight-byte
// chunk header.
std::uint32_t be32(std::span<const std::uint8_t> b) {
  return (std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) | (std::uint32_t{b[2]} << 8) | b[3];
}

// Stores the value in dst or returns the error from the enclosing function, which must itself
// return a std::expected that can hold a ReadError. expr is evaluated once.
#define SMF_TRY(dst, expr)                                 \
  do {                                                     \
    auto smf_r_ = (expr);                                  \
    if (!smf_r_) return std::unexpected(smf_r_.error());   \
    dst = *smf_r_;                                         \
  } while (0)

std::expected<std::vector<Event>, ReadError> parse_track(std::span<const std::uint8_t> body, std::size_t base) {
  Cursor c(body, base);
  std::vector<Event> events;
  // -1 means no status is in force, so a data byte at this point is an error.
  int running = -1;
  while (!c.done()) {
    Event e;
    SMF_TRY(e.delta, c.vlq("tiempo delta"));
    std::uint8_t first = 0;
    SMF_TRY(first, c.byte("evento"));
    if (first == 0xFF) {
      running = -1;
      e.kind = Event::Kind::Meta;
      // For a meta event, status holds the meta type rather than 0xFF.
      SMF_TRY(e.status, c.byte("meta evento"));
      std::uint32_t len = 0;
      SMF_TRY(len, c.vlq("longitud de meta evento"));
      std::span<const std::uint8_t> data;
      SMF_TRY(data, c.take(len, "meta evento"));
      e.data.assign(data.begin(), data.end());
      // Worked out before the push, because the event is moved away there.
      const bool end = e.status == 0x2F;
      events.push_back(std::move(e));
      if (end) break;  // whatever follows End of Track is not part of the track
      continue;
    }
    if (first == 0xF0 || first == 0xF7) {
      running = -1;
      e.kind = Event::Kind::SysEx;
      e.status = first;
      std::uint32_t len = 0;
      SMF_TRY(len, c.vlq("longitud de sysex"));
      std::span<const std::uint8_t> data;
      SMF_TRY(data, c.take(len, "sysex"));
      e.data.assign(data.begin(), data.end());
      events.push_back(std::move(e));
      continue;
    }
    std::uint8_t status = 0;
    bool have_first_data = false;
    if (first & 0x80) {
      // 0xF0, 0xF7 and 0xFF were handled above, so this rejects 0xF1 to 0xF6 and 0xF8 to 0xFE.
      if (first >= 0xF0) return c.fail(fmt::format("byte de estado {:#04x} no permitido en un archivo", first));
      status = first;
      running = first;
    } else {
      if (running < 0) return c.fail("running status sin estado previo");
      status = static_cast<std::uint8_t>(running);
      // The byte just read is already the first data byte. Its high bit is known to be clear, so
      // it needs no check below.
      have_first_data = true;
    }
    e.kind = Event::Kind::Channel;
    e.status = status;
    if (have_first_data) {
      e.data1 = first;
    } else {
      SMF_TRY(e.data1, c.byte("evento de canal"));
      if (e.data1 & 0x80) return c.fail("byte de datos con el bit alto");
    }
    const std::uint8_t msg = status & 0xF0;
    // Program change (0xC0) and channel pressure (0xD0) carry one data byte; reading a second
    // would swallow the next delta.
    if (msg != 0xC0 && msg != 0xD0) {
      SMF_TRY(e.data2, c.byte("evento de canal"));
      if (e.data2 & 0x80) return c.fail("byte de datos con el bit alto");
    }
    events.push_back(std::move(e));
  }
  return events;
}

}  // namespace

std::expected<Smf, ReadError> parse(std::span<const std::uint8_t> bytes) {
  Cursor c(bytes, 0);
  std::span<const std::uint8_t> head;
  SMF_TRY(head, c.take(8, "cabecera"));
  if (!std::equal(head.begin(), head.begin() + 4, "MThd")) return std::unexpected(ReadError{"falta la cabecera MThd"});
  const std::uint32_t hlen = be32(head.subspan(4));
  if (hlen < 6) return c.fail("cabecera MThd demasiado corta");
  std::span<const std::uint8_t> h;
  // Takes the full stated length, so a header longer than six bytes is accepted and its extra
  // bytes are ignored.
  SMF_TRY(h, c.take(hlen, "cabecera MThd"));
  Smf smf;
  smf.format = static_cast<std::uint16_t>((h[0] << 8) | h[1]);
  if (smf.format > 2) return std::unexpected(ReadError{fmt::format("formato SMF {} desconocido", smf.format)});
  const std::uint16_t declared = static_cast<std::uint16_t>((h[2] << 8) | h[3]);
  const std::uint16_t division = static_cast<std::uint16_t>((h[4] << 8) | h[5]);
  if (division & 0x8000) {
    // The high byte is a negative frame rate in two's complement: 0xE7 is -25, giving 25.
    const int fps = -static_cast<std::int8_t>(h[4]);
    if (fps != 24 && fps != 25 && fps != 29 && fps != 30) {
      return std::unexpected(ReadError{fmt::format("velocidad SMPTE {} desconocida", fps)});
    }
    smf.timing.smpte = true;
    smf.timing.frames_per_second = static_cast<std::uint8_t>(fps);
    smf.timing.ticks_per_frame = h[5];
  } else {
    smf.timing.ticks_per_beat = division;
  }
  // Every track chunk present is read; chunks of other types are skipped.
  while (!c.done()) {
    std::span<const std::uint8_t> ch;
    SMF_TRY(ch, c.take(8, "cabecera de chunk"));
    const std::uint32_t len = be32(ch.subspan(4));
    // Must be read before take() moves past the body, so that errors inside the track show file
    // positions.
    const std::size_t body_at = c.offset();
    std::span<const std::uint8_t> body;
    SMF_TRY(body, c.take(len, "chunk"));
    if (!std::equal(ch.begin(), ch.begin() + 4, "MTrk")) continue;
    auto events = parse_track(body, body_at);
    if (!events) return std::unexpected(events.error());
    smf.tracks.push_back(std::move(*events));
  }
  // Fewer tracks than declared is an error; extra ones are kept.
  if (smf.tracks.size() < declared) {
    return std::unexpected(
        ReadError{fmt::format("la cabecera anuncia {} pistas y hay {}", declared, smf.tracks.size())});
  }
  return smf;
}

// Groups are produced lowest first and pushed in reverse: 480 fills tmp with 0x60, 0x83 and writes
// 0x83 0x60. Values above kMaxVlq are clamped, which bounds the use of tmp.
void put_vlq(Bytes& out, std::uint32_t value) {
  value = std::min(value, kMaxVlq);
  std::uint8_t tmp[4];
  int n = 0;
  tmp[n++] = value & 0x7F;
  while ((value >>= 7) != 0) tmp[n++] = static_cast<std::uint8_t>(0x80 | (value & 0x7F));
  while (n > 0) out.push_back(tmp[--n]);
}

Bytes header(std::uint16_t format, std::uint16_t tracks, std::uint16_t ticks_per_beat) {
  return Bytes{'M', 'T', 'h', 'd', 0, 0, 0, 6,
               static_cast<std::uint8_t>(format >> 8), static_cast<std::uint8_t>(format),
               static_cast<std::uint8_t>(tracks >> 8), static_cast<std::uint8_t>(tracks),
               static_cast<std::uint8_t>(ticks_per_beat >> 8), static_cast<std::uint8_t>(ticks_per_beat)};
}

// Leaves out the status byte when it repeats the previous one. Data bytes are masked, not capped:
// 200 would be written as 72.
void TrackWriter::channel(std::uint32_t delta, std::uint8_t status, std::uint8_t data1, std::uint8_t data2) {
  put_vlq(body_, delta);
  if (status != running_) body_.push_back(status);
  running_ = status;
  body_.push_back(data1 & 0x7F);
  const std::uint8_t msg = status & 0xF0;
  if (msg != 0xC0 && msg != 0xD0) body_.push_back(data2 & 0x7F);
}

void TrackWriter::meta(std::uint32_t delta, std::uint8_t type, std::span<const std::uint8_t> data) {
  put_vlq(body_, delta);
  body_.push_back(0xFF);
  body_.push_back(type);
  // The length and the copy below use the same limit, so an oversized payload is cut without the
  // two disagreeing.
  put_vlq(body_, static_cast<std::uint32_t>(std::min<std::size_t>(data.size(), kMaxVlq)));
  body_.insert(body_.end(), data.begin(), data.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(data.size(), kMaxVlq)));
  running_ = -1;
}

// Returns false with out untouched if the size does not fit in 32 bits. No End of Track is added
// here, so it must already be in body_.
bool TrackWriter::append_chunk(Bytes& out) const {
  if (body_.size() > 0xFFFFFFFFu) return false;
  const auto n = static_cast<std::uint32_t>(body_.size());
  const std::uint8_t head[8] = {'M', 'T', 'r', 'k', static_cast<std::uint8_t>(n >> 24), static_cast<std::uint8_t>(n >> 16),
                                static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)};
  out.insert(out.end(), head, head + 8);
  out.insert(out.end(), body_.begin(), body_.end());
  return true;
}

}  // namespace melvo_midi::smf
