/*
 * Writes and reads a compact binary form: unsigned integers as base-128 varints, signed ones
 * zigzag-mapped first, floats as little-endian bit patterns, text and byte strings behind their
 * length. A Writer appends either to a vector or to caller memory between begin_ and end_, where
 * cur_ marks the next free byte and grow asks a callback for more. A Reader walks its input with
 * pos_ and returns errors as values; a failed read leaves pos_ where it was. The bytes carry no
 * type or field marks, so reads must mirror the writes in kind and order.
 */
#include "base/codec.hpp"

#include <bit>
#include <cstring>
#include <stdexcept>

namespace base::codec {

namespace {

// Seven bits per byte, lowest group first, with the high bit set while more follow: 300 becomes AC
// 02, and 0 still takes one byte.
void varint_into(std::vector<std::uint8_t>& out, std::uint64_t v) {
  while (v >= 0x80) {
    out.push_back(static_cast<std::uint8_t>((v & 0x7F) | 0x80));
    v >>= 7;
  }
  out.push_back(static_cast<std::uint8_t>(v));
}

// Maps small magnitudes of either sign to small unsigned values, so they stay short as varints: 0,
// -1, 1, -2 become 0, 1, 2, 3. The shift is done unsigned, where losing the top bit is well
// defined.
std::uint32_t zigzag32(std::int32_t v) {
  const auto u = static_cast<std::uint32_t>(v);
  return (u << 1) ^ static_cast<std::uint32_t>(-static_cast<std::int32_t>(u >> 31));
}
std::uint64_t zigzag64(std::int64_t v) {
  const auto u = static_cast<std::uint64_t>(v);
  // ~x + 1 negates without signed arithmetic: a sign bit of 1 gives a mask of all ones, 0 gives a
  // mask of zero.
  return (u << 1) ^ (~(u >> 63) + 1);
}
// The low bit holds the sign and the rest the magnitude: 3 gives 1 ^ 0xFFFFFFFF, which is -2.
std::int32_t unzigzag32(std::uint32_t u) {
  return static_cast<std::int32_t>((u >> 1) ^ (~(u & 1) + 1));
}
std::int64_t unzigzag64(std::uint64_t u) {
  return static_cast<std::int64_t>((u >> 1) ^ (~(u & 1) + 1));
}

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF. Kept local so the codec
// does not pull in the ICU-backed text helpers.
bool valid_utf8(std::span<const std::uint8_t> s) {
  std::size_t i = 0;
  const std::size_t n = s.size();
  while (i < n) {
    const std::uint8_t b = s[i];
    if (b < 0x80) {
      ++i;
      continue;
    }
    std::size_t len = 0;
    std::uint8_t lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    // C0 and C1 could only begin overlong forms of ASCII, so they fall through to the rejection
    // below, as do stray continuation bytes.
    if (b >= 0xC2 && b <= 0xDF) {
      len = 2;
    } else if (b == 0xE0) {
      // A second byte below A0 would encode something under U+0800, which fits in two bytes.
      len = 3, lo = 0xA0;
    } else if (b >= 0xE1 && b <= 0xEC) {
      len = 3;
    } else if (b == 0xED) {
      // A second byte above 9F would reach the surrogates, from U+D800 on.
      len = 3, hi = 0x9F;
    } else if (b >= 0xEE && b <= 0xEF) {
      len = 3;
    } else if (b == 0xF0) {
      len = 4, lo = 0x90;
    } else if (b >= 0xF1 && b <= 0xF3) {
      len = 4;
    } else if (b == 0xF4) {
      len = 4, hi = 0x8F;
    } else {
      return false;
    }
    // A sequence cut off by the end of the text is refused here, before its later bytes are
    // indexed.
    if (n - i < len) return false;
    if (s[i + 1] < lo || s[i + 1] > hi) return false;
    for (std::size_t k = 2; k < len; ++k) {
      if ((s[i + k] & 0xC0) != 0x80) return false;
    }
    i += len;
  }
  return true;
}

}  // namespace

// ---- Writer ----
//
// A writer fills either a vector or caller memory; every write branches on which, a branch that
// always goes the same way for one writer.

void Writer::grow(std::size_t n) {
  // The callback may hand back different memory, so the position is kept as an offset. Nothing is
  // copied here: the returned span must already begin with the bytes written so far. The pointers
  // change only after the size check, so a throw leaves them as they were.
  const auto used = static_cast<std::size_t>(cur_ - begin_);
  if (more_ == nullptr) throw std::length_error("codec: the writer's room is full");
  const std::span<std::uint8_t> r = more_(ctx_, {begin_, cur_}, n);
  // The first comparison keeps the subtraction in the second from wrapping.
  if (r.size() < used || r.size() - used < n) throw std::length_error("codec: the writer was given too little room");
  begin_ = r.data();
  cur_ = begin_ + used;
  end_ = begin_ + r.size();
}

void Writer::put(const std::uint8_t* p, std::size_t n) {
  if (vec_) {
    vec_->insert(vec_->end(), p, p + n);
    return;
  }
  // An empty span may have a null pointer, which memcpy must not be given even for zero bytes.
  if (n == 0) return;
  std::memcpy(room(n), p, n);
  cur_ += n;
}

void Writer::put_varint(std::uint64_t v) {
  if (vec_) {
    varint_into(*vec_, v);
    return;
  }
  // The worst case is requested even for a one-byte value, so the loop needs no checks; cur_ then
  // moves only past the bytes used.
  std::uint8_t* p = room(10);  // the longest varint of 64 bits
  while (v >= 0x80) {
    *p++ = static_cast<std::uint8_t>((v & 0x7F) | 0x80);
    v >>= 7;
  }
  *p++ = static_cast<std::uint8_t>(v);
  cur_ = p;
}

// Hands out n bytes for the caller to fill: zeroed in a vector, left as they are in caller memory.
// The pointer holds only until the next write, which may move the storage.
std::uint8_t* Writer::extend(std::size_t n) {
  if (vec_) {
    const std::size_t at = vec_->size();
    vec_->resize(at + n);
    return vec_->data() + at;
  }
  std::uint8_t* p = room(n);
  cur_ += n;
  return p;
}

void Writer::u8(std::uint8_t v) {
  if (vec_) {
    vec_->push_back(v);
    return;
  }
  *room(1) = v;
  ++cur_;
}
void Writer::boolean(bool v) { u8(v ? 1 : 0); }
// The width leaves no trace in the bytes: 5 is the same single byte from u16, u32 or u64.
void Writer::u16(std::uint16_t v) { put_varint(v); }
void Writer::u32(std::uint32_t v) { put_varint(v); }
void Writer::u64(std::uint64_t v) { put_varint(v); }
void Writer::i32(std::int32_t v) { put_varint(zigzag32(v)); }
void Writer::i64(std::int64_t v) { put_varint(zigzag64(v)); }

// Floats are most of the small writes; over caller memory they are stored in place.
template <int N, class Bits>
void put_le(std::vector<std::uint8_t>* vec, std::uint8_t* p, Bits bits) {
  // Shifting yields the low byte first whatever the host's byte order: 1.0f is stored as 00 00 80
  // 3F.
  for (int i = 0; i < N; ++i) {
    const auto b = static_cast<std::uint8_t>(bits & 0xFF);
    if (vec) {
      vec->push_back(b);
    } else {
      p[i] = b;
    }
    bits >>= 8;
  }
}

void Writer::f32(float v) {
  put_le<4>(vec_, vec_ ? nullptr : room(4), std::bit_cast<std::uint32_t>(v));
  if (!vec_) cur_ += 4;
}

void Writer::f64(double v) {
  put_le<8>(vec_, vec_ ? nullptr : room(8), std::bit_cast<std::uint64_t>(v));
  if (!vec_) cur_ += 8;
}

void Writer::count(std::size_t n) { put_varint(static_cast<std::uint64_t>(n)); }

// The length counts bytes, not characters: "é" is written as 02 C3 A9.
void Writer::text(std::string_view s) {
  count(s.size());
  put(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
}

void Writer::bytes(std::span<const std::uint8_t> b) {
  count(b.size());
  put(b.data(), b.size());
}

// No length is written, so the reader must pass the same size to Reader::fixed.
void Writer::fixed(std::span<const std::uint8_t> b) { put(b.data(), b.size()); }

void Writer::option_tag(bool present) { u8(present ? 1 : 0); }
void Writer::variant(std::uint32_t index) { put_varint(index); }

// ---- errors ----

std::string to_string(DecodeError e) {
  switch (e) {
    case DecodeError::UnexpectedEnd: return "unexpected end of data";
    case DecodeError::VarintOverflow: return "variable-length integer out of range";
    case DecodeError::BadOptionTag: return "invalid option tag";
    case DecodeError::BadBool: return "invalid boolean byte";
    case DecodeError::BadVariant: return "unknown variant index";
    case DecodeError::InvalidUtf8: return "text is not valid UTF-8";
    case DecodeError::CountTooLarge: return "count larger than the remaining data";
  }
  return "unknown decoding error";
}

// ---- Reader ----

Result<std::uint8_t> Reader::u8() {
  if (pos_ >= in_.size()) return std::unexpected(DecodeError::UnexpectedEnd);
  return in_[pos_++];
}

Result<bool> Reader::boolean() {
  if (pos_ >= in_.size()) return std::unexpected(DecodeError::UnexpectedEnd);
  const std::uint8_t b = in_[pos_];
  if (b > 1) return std::unexpected(DecodeError::BadBool);
  ++pos_;
  return b == 1;
}

// Shared by u16, u32 and u64: `max_bytes` groups at most, and the last possible group may hold no more
// than `last_max` (0x03 for 16 bits, 0x0F for 32, 0x01 for 64). The position only moves on success.
namespace {
Result<std::uint64_t> read_varint(std::span<const std::uint8_t> in, std::size_t& pos,
                                  unsigned max_bytes, std::uint8_t last_max) {
  std::uint64_t v = 0;
  std::size_t p = pos;
  for (unsigned i = 0; i < max_bytes; ++i) {
    if (p >= in.size()) return std::unexpected(DecodeError::UnexpectedEnd);
    const std::uint8_t b = in[p++];
    // The last group has only the bits left over: 16 = 7 + 7 + 2, hence 0x03, and 65535 reads from
    // FF FF 03. A continuation bit there also exceeds last_max, so an overlong run ends in the
    // same error.
    if (i + 1 == max_bytes) {
      if (b > last_max) return std::unexpected(DecodeError::VarintOverflow);
      v |= static_cast<std::uint64_t>(b) << (7 * i);
      pos = p;
      return v;
    }
    v |= static_cast<std::uint64_t>(b & 0x7F) << (7 * i);
    if ((b & 0x80) == 0) {
      pos = p;
      return v;
    }
  }
  return std::unexpected(DecodeError::VarintOverflow);  // not reached
}
}  // namespace

Result<std::uint16_t> Reader::u16() {
  auto v = read_varint(in_, pos_, 3, 0x03);
  if (!v) return std::unexpected(v.error());
  return static_cast<std::uint16_t>(*v);
}

Result<std::uint32_t> Reader::u32() {
  auto v = read_varint(in_, pos_, 5, 0x0F);
  if (!v) return std::unexpected(v.error());
  return static_cast<std::uint32_t>(*v);
}

Result<std::uint64_t> Reader::u64() { return read_varint(in_, pos_, 10, 0x01); }

Result<std::int32_t> Reader::i32() {
  auto v = u32();
  if (!v) return std::unexpected(v.error());
  return unzigzag32(*v);
}

Result<std::int64_t> Reader::i64() {
  auto v = u64();
  if (!v) return std::unexpected(v.error());
  return unzigzag64(*v);
}

Result<float> Reader::f32() {
  if (remaining() < 4) return std::unexpected(DecodeError::UnexpectedEnd);
  std::uint32_t bits = 0;
  for (int i = 0; i < 4; ++i) bits |= static_cast<std::uint32_t>(in_[pos_ + i]) << (8 * i);
  pos_ += 4;
  return std::bit_cast<float>(bits);
}

Result<double> Reader::f64() {
  if (remaining() < 8) return std::unexpected(DecodeError::UnexpectedEnd);
  std::uint64_t bits = 0;
  for (int i = 0; i < 8; ++i) bits |= static_cast<std::uint64_t>(in_[pos_ + i]) << (8 * i);
  pos_ += 8;
  return std::bit_cast<double>(bits);
}

// `min_item_bytes` is the least an item can take in the input. With 10 bytes left after the count
// and items of 4, 10 / 4 = 2, so a count of 3 is refused.
Result<std::size_t> Reader::count(std::size_t min_item_bytes) {
  const std::size_t start = pos_;
  auto n = u64();
  if (!n) return std::unexpected(n.error());
  // Items of no size would let any count through; treat them as one byte each so that a hostile
  // count can never drive an allocation larger than the input.
  const std::size_t item = min_item_bytes == 0 ? 1 : min_item_bytes;
  // n * item > remaining, without computing the product.
  const bool fits = *n <= remaining() / item;
  if (!fits) {
    pos_ = start;
    return std::unexpected(DecodeError::CountTooLarge);
  }
  return static_cast<std::size_t>(*n);
}

Result<std::string> Reader::text() {
  const std::size_t start = pos_;
  // A count of one-byte items guarantees that n bytes remain, so the subspan stays in range.
  auto n = count(1);
  if (!n) return std::unexpected(n.error());
  const auto s = in_.subspan(pos_, *n);
  if (!valid_utf8(s)) {
    // Back to before the length, not just before the text.
    pos_ = start;
    return std::unexpected(DecodeError::InvalidUtf8);
  }
  pos_ += *n;
  return std::string(reinterpret_cast<const char*>(s.data()), s.size());
}

Result<std::vector<std::uint8_t>> Reader::bytes() {
  auto n = count(1);
  if (!n) return std::unexpected(n.error());
  const auto s = in_.subspan(pos_, *n);
  pos_ += *n;
  return std::vector<std::uint8_t>(s.begin(), s.end());
}

// Returns a view into the input, not a copy, so it must not outlive those bytes.
Result<std::span<const std::uint8_t>> Reader::fixed(std::size_t n) {
  if (remaining() < n) return std::unexpected(DecodeError::UnexpectedEnd);
  const auto s = in_.subspan(pos_, n);
  pos_ += n;
  return s;
}

Result<bool> Reader::option_tag() {
  if (pos_ >= in_.size()) return std::unexpected(DecodeError::UnexpectedEnd);
  const std::uint8_t b = in_[pos_];
  if (b > 1) return std::unexpected(DecodeError::BadOptionTag);
  ++pos_;
  return b == 1;
}

// `last_index` is itself valid: a type with three alternatives passes 2.
Result<std::uint32_t> Reader::variant(std::uint32_t last_index) {
  const std::size_t start = pos_;
  auto v = u32();
  if (!v) return std::unexpected(v.error());
  if (*v > last_index) {
    pos_ = start;
    return std::unexpected(DecodeError::BadVariant);
  }
  return *v;
}

}  // namespace base::codec
