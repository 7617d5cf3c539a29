#pragma once
// The compact binary record encoding: no names, no type tags, no lengths around records.
//   u8 / bool: one byte; unsigned 32/64-bit and every count or length: variable-length integer
//   (7-bit groups, least significant first, top bit set on all but the last byte, shortest form);
//   signed 32/64-bit: zigzag, then as unsigned; f32 / f64: IEEE bits little-endian, unchanged;
//   text: byte length then UTF-8 bytes; byte list: count then bytes; fixed arrays (digests): the
//   bytes only; optional: 0, or 1 then the value; enumeration: variant index as a varint, then
//   its fields; record: its fields in declaration order; ordered map: count, then key/value pairs
//   in ascending key order.
#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace base::codec {

class Writer {
 public:
  explicit Writer(std::vector<std::uint8_t>& out) : vec_(&out) {}

  // Writes into memory the caller owns, so an encoding can be made where it will be kept. The
  // bytes go to `room`; when they would pass its end, `more(ctx, written, need)` is called with
  // the bytes written so far and must return a new room that begins with a copy of them and has at
  // least `need` bytes after that copy.
  using More = std::span<std::uint8_t> (*)(void* ctx, std::span<const std::uint8_t> written, std::size_t need);
  Writer(std::span<std::uint8_t> room, More more, void* ctx)
      : begin_(room.data()), cur_(room.data()), end_(room.data() + room.size()), more_(more), ctx_(ctx) {}

  void u8(std::uint8_t v);
  void boolean(bool v);
  void u16(std::uint16_t v);  // varint
  void u32(std::uint32_t v);  // varint
  void u64(std::uint64_t v);  // varint
  void i32(std::int32_t v);   // zigzag varint
  void i64(std::int64_t v);   // zigzag varint
  void f32(float v);
  void f64(double v);
  void count(std::size_t n);  // varint
  void text(std::string_view s);
  void bytes(std::span<const std::uint8_t> b);  // count, then the bytes
  void fixed(std::span<const std::uint8_t> b);  // the bytes only
  void option_tag(bool present);                // 0 or 1
  void variant(std::uint32_t index);            // varint

  // Appends n bytes left for the caller to fill through the pointer, which stays valid until the
  // next write. Their value before that is unspecified.
  std::uint8_t* extend(std::size_t n);

  // Over caller memory: the bytes written so far, in the room last handed out.
  std::span<const std::uint8_t> written() const { return {begin_, cur_}; }

  // The vector of a writer made over one.
  std::vector<std::uint8_t>& out() { return *vec_; }

 private:
  // Over caller memory: room for n more bytes at cur_, asking for more when needed.
  std::uint8_t* room(std::size_t n) {
    if (static_cast<std::size_t>(end_ - cur_) < n) grow(n);
    return cur_;
  }
  void grow(std::size_t n);
  void put(const std::uint8_t* p, std::size_t n);
  void put_varint(std::uint64_t v);

  std::vector<std::uint8_t>* vec_ = nullptr;
  std::uint8_t* begin_ = nullptr;
  std::uint8_t* cur_ = nullptr;
  std::uint8_t* end_ = nullptr;
  More more_ = nullptr;
  void* ctx_ = nullptr;
};

enum class DecodeError {
  UnexpectedEnd,    // a read past the end of the bytes
  VarintOverflow,   // too many bytes, or a last byte above the type's range
  BadOptionTag,     // option tag other than 0 and 1
  BadBool,          // boolean byte other than 0 and 1
  BadVariant,       // enumeration index beyond the last variant
  InvalidUtf8,      // text that is not UTF-8
  CountTooLarge,    // a count the remaining bytes cannot hold
};
std::string to_string(DecodeError e);

template <class T>
using Result = std::expected<T, DecodeError>;

class Reader {
 public:
  explicit Reader(std::span<const std::uint8_t> in) : in_(in) {}

  Result<std::uint8_t> u8();
  Result<bool> boolean();
  Result<std::uint16_t> u16();  // at most 3 bytes, the last one at most 0x03
  Result<std::uint32_t> u32();
  Result<std::uint64_t> u64();
  Result<std::int32_t> i32();
  Result<std::int64_t> i64();
  Result<float> f32();
  Result<double> f64();
  // A count of items that take at least `min_item_bytes` each; larger than what is left fails
  // with CountTooLarge, so a hostile count never drives an allocation.
  Result<std::size_t> count(std::size_t min_item_bytes = 1);
  Result<std::string> text();
  Result<std::vector<std::uint8_t>> bytes();
  Result<std::span<const std::uint8_t>> fixed(std::size_t n);
  template <std::size_t N>
  Result<std::array<std::uint8_t, N>> array() {
    auto s = fixed(N);
    if (!s) return std::unexpected(s.error());
    std::array<std::uint8_t, N> a{};
    for (std::size_t i = 0; i < N; ++i) a[i] = (*s)[i];
    return a;
  }
  Result<bool> option_tag();
  // The variant index; above `last_index` fails with BadVariant.
  Result<std::uint32_t> variant(std::uint32_t last_index);

  std::size_t position() const { return pos_; }
  std::size_t remaining() const { return in_.size() - pos_; }

 private:
  std::span<const std::uint8_t> in_;
  std::size_t pos_ = 0;
};

}  // namespace base::codec
