/*
 * Builds the input bytes with its own encoders, so the import tests do not depend on the writer
 * they sit beside. Body turns absolute ticks into deltas, end() wraps the result in an MTrk chunk,
 * and file() joins such chunks behind a header. Event bytes are copied as given, without running
 * status or checks.
 */
#pragma once
// Hand-built Standard MIDI Files for the tests.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace midi_test {

using Bytes = std::vector<std::uint8_t>;

inline void vlq(Bytes& out, std::uint32_t v) {
  // Five slots, because a full 32-bit value needs five groups of seven bits; nothing is clamped.
  std::uint8_t tmp[5];
  int n = 0;
  tmp[n++] = v & 0x7F;
  while ((v >>= 7) != 0) tmp[n++] = static_cast<std::uint8_t>(0x80 | (v & 0x7F));
  while (n > 0) out.push_back(tmp[--n]);
}

inline void be32(Bytes& out, std::uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<std::uint8_t>(v >> s));
}

// tag must have at least four characters. The length counts the body only, not the eight bytes
// before it.
inline Bytes chunk(const char* tag, const Bytes& body) {
  Bytes out(tag, tag + 4);
  be32(out, static_cast<std::uint32_t>(body.size()));
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

// Header with a raw division word.
inline Bytes header(std::uint16_t format, std::uint16_t tracks, std::uint16_t division) {
  return chunk("MThd", Bytes{static_cast<std::uint8_t>(format >> 8), static_cast<std::uint8_t>(format),
                             static_cast<std::uint8_t>(tracks >> 8), static_cast<std::uint8_t>(tracks),
                             static_cast<std::uint8_t>(division >> 8), static_cast<std::uint8_t>(division)});
}

// A track body built event by event (absolute ticks in, deltas out).
class Body {
 public:
  // Ticks must not go backwards, since the unsigned subtraction would wrap. Calls at 0, 240 and
  // 480 write deltas 0, 240 and 240.
  Body& at(std::uint32_t tick, std::initializer_list<std::uint8_t> event) {
    vlq(bytes_, tick - now_);
    now_ = tick;
    bytes_.insert(bytes_.end(), event);
    return *this;
  }
  Body& name(std::uint32_t tick, const std::string& text) {
    vlq(bytes_, tick - now_);
    now_ = tick;
    bytes_.push_back(0xFF);
    bytes_.push_back(0x03);
    vlq(bytes_, static_cast<std::uint32_t>(text.size()));
    bytes_.insert(bytes_.end(), text.begin(), text.end());
    return *this;
  }
  // us is microseconds per beat, cut to 24 bits: 500000 becomes 07 A1 20.
  Body& tempo(std::uint32_t tick, std::uint32_t us) {
    return at(tick, {0xFF, 0x51, 0x03, static_cast<std::uint8_t>(us >> 16), static_cast<std::uint8_t>(us >> 8),
                     static_cast<std::uint8_t>(us)});
  }
  Bytes end() {
    // Works on a copy, so calling end() leaves the Body itself unchanged.
    Bytes b = bytes_;
    b.insert(b.end(), {0x00, 0xFF, 0x2F, 0x00});
    return chunk("MTrk", b);
  }

 private:
  Bytes bytes_;
  std::uint32_t now_ = 0;
};

inline Bytes file(std::uint16_t format, std::uint16_t division, std::initializer_list<Bytes> tracks) {
  // The declared count comes from the list, so it matches the chunks that follow.
  Bytes out = header(format, static_cast<std::uint16_t>(tracks.size()), division);
  for (const Bytes& t : tracks) out.insert(out.end(), t.begin(), t.end());
  return out;
}

}  // namespace midi_test
