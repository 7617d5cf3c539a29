/*
 * Pins the byte format shared by Writer and Reader, mostly by comparing output with hand-written
 * bytes and reading it back. Writer appends to a vector or fills caller memory that a callback can
 * replace with a bigger room; Reader walks the bytes and returns a value or a DecodeError. Fields
 * carry no type on the wire, so reads have to follow the order of the writes. Integers wider than
 * a byte are varints, seven bits per byte with the lowest group first and the high bit set while
 * more follow.
 */
#include "base/codec.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <limits>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

using base::codec::DecodeError;
using base::codec::Reader;
using base::codec::Writer;
using Bytes = std::vector<std::uint8_t>;

struct VarintCase {
  std::uint64_t value;
  Bytes bytes;
};

// Values sit on both sides of points where a varint grows by a byte, such as 127 and 128. As a
// worked case, 44100 splits into the groups 68, 88 and 2, because 68 + 88*128 + 2*16384 = 44100;
// the first two get the high bit, giving C4 D8 02.
const std::vector<VarintCase>& varint_cases() {
  static const std::vector<VarintCase> cases = {
      {0, {0x00}},
      {1, {0x01}},
      {127, {0x7F}},
      {128, {0x80, 0x01}},
      {300, {0xAC, 0x02}},
      {16383, {0xFF, 0x7F}},
      {16384, {0x80, 0x80, 0x01}},
      {44100, {0xC4, 0xD8, 0x02}},
      {48000, {0x80, 0xF7, 0x02}},
      {1700000000, {0x80, 0xE2, 0xCF, 0xAA, 0x06}},
      {0xFFFFFFFFull, {0xFF, 0xFF, 0xFF, 0xFF, 0x0F}},
      {0x100000000ull, {0x80, 0x80, 0x80, 0x80, 0x10}},
      {0xFFFFFFFFFFFFFFFFull, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}},
  };
  return cases;
}

TEST(CodecVarint, U64EncodesAndDecodesEveryExample) {
  for (const auto& c : varint_cases()) {
    SCOPED_TRACE(c.value);
    Bytes out;
    Writer(out).u64(c.value);
    EXPECT_EQ(out, c.bytes);

    // Decoding starts from the table's bytes rather than from out, so a matching mistake in both
    // directions cannot hide.
    Reader r(c.bytes);
    auto v = r.u64();
    ASSERT_TRUE(v.has_value());
    EXPECT_EQ(*v, c.value);
    EXPECT_EQ(r.remaining(), 0u);
  }
}

TEST(CodecVarint, U32EncodesAndDecodesEveryExampleInRange) {
  for (const auto& c : varint_cases()) {
    // The cast below would drop the high bits of larger values, turning 2^32 into 0.
    if (c.value > std::numeric_limits<std::uint32_t>::max()) continue;
    SCOPED_TRACE(c.value);
    Bytes out;
    Writer(out).u32(static_cast<std::uint32_t>(c.value));
    EXPECT_EQ(out, c.bytes);

    Reader r(c.bytes);
    auto v = r.u32();
    ASSERT_TRUE(v.has_value());
    EXPECT_EQ(*v, c.value);
    EXPECT_EQ(r.remaining(), 0u);
  }
}

TEST(CodecVarint, CountAndVariantUseTheSameForm) {
  Bytes out;
  Writer w(out);
  w.count(300);
  w.variant(128);
  // The vector is compared while w is still alive, so the writer has to append straight away and
  // not hold bytes back until it is destroyed.
  EXPECT_EQ(out, (Bytes{0xAC, 0x02, 0x80, 0x01}));
}

// Four bytes carry 28 bits, so the fifth may add four more and must be at most 0F. Input that
// stops while the high bit is set is UnexpectedEnd; a larger fifth byte is VarintOverflow, even
// when only a zero group follows it.
TEST(CodecVarint, MalformedU32) {
  struct Case {
    Bytes bytes;
    DecodeError error;
  };
  const std::vector<Case> cases = {
      {{}, DecodeError::UnexpectedEnd},
      {{0x80}, DecodeError::UnexpectedEnd},
      {{0xFF, 0xFF, 0xFF, 0xFF}, DecodeError::UnexpectedEnd},
      {{0xFF, 0xFF, 0xFF, 0xFF, 0x10}, DecodeError::VarintOverflow},  // above 32 bits
      {{0xFF, 0xFF, 0xFF, 0xFF, 0x8F}, DecodeError::VarintOverflow},  // would need a sixth byte
      {{0x80, 0x80, 0x80, 0x80, 0x80, 0x00}, DecodeError::VarintOverflow},
      {{0x80, 0x80, 0x80, 0x80, 0x10}, DecodeError::VarintOverflow},  // 2^32 exactly
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.bytes));
    Reader r(c.bytes);
    auto v = r.u32();
    ASSERT_FALSE(v.has_value());
    EXPECT_EQ(v.error(), c.error);
    // A failed read leaves the position at the start of the field, not somewhere inside it.
    EXPECT_EQ(r.position(), 0u);
  }
}

// Two bytes carry 14 bits, which leaves two for the third, so its largest value is 03: 127 +
// 127*128 + 3*16384 = 65535. A third byte of 04 would mean 2^16 and is an overflow, not cut down
// to 16 bits.
TEST(CodecVarint, U16TakesAtMostThreeBytesAndSixteenBits) {
  for (const auto& c : varint_cases()) {
    if (c.value > 0xFFFF) continue;
    SCOPED_TRACE(c.value);
    Bytes out;
    Writer(out).u16(static_cast<std::uint16_t>(c.value));
    EXPECT_EQ(out, c.bytes);
    Reader r(c.bytes);
    EXPECT_EQ(r.u16().value(), c.value);
  }
  const Bytes max = {0xFF, 0xFF, 0x03};
  EXPECT_EQ(Reader(max).u16().value(), 0xFFFFu);
  struct Case {
    Bytes bytes;
    DecodeError error;
  };
  const std::vector<Case> cases = {
      {{}, DecodeError::UnexpectedEnd},
      {{0x80, 0x80}, DecodeError::UnexpectedEnd},
      {{0x80, 0x80, 0x04}, DecodeError::VarintOverflow},  // 2^16
      {{0xFF, 0xFF, 0x83, 0x00}, DecodeError::VarintOverflow},  // would need a fourth byte
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.bytes));
    Reader r(c.bytes);
    auto v = r.u16();
    ASSERT_FALSE(v.has_value());
    EXPECT_EQ(v.error(), c.error);
    EXPECT_EQ(r.position(), 0u);
  }
}

// Nine bytes carry 63 bits, so the tenth has room for one: 02 there would mean 2^64, and 81 asks
// for an eleventh byte. Nine bytes that all ask for more are merely cut short.
TEST(CodecVarint, MalformedU64) {
  struct Case {
    Bytes bytes;
    DecodeError error;
  };
  const std::vector<Case> cases = {
      {{}, DecodeError::UnexpectedEnd},
      {{0x80, 0x80}, DecodeError::UnexpectedEnd},
      {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, DecodeError::UnexpectedEnd},
      {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x02}, DecodeError::VarintOverflow},
      {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x81}, DecodeError::VarintOverflow},
      {{0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x00},
       DecodeError::VarintOverflow},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.bytes));
    Reader r(c.bytes);
    auto v = r.u64();
    ASSERT_FALSE(v.has_value());
    EXPECT_EQ(v.error(), c.error);
  }
}

// Padding with zero groups is accepted: ten bytes decode to 0 here although the writer gives a
// single 00, so a value can have more than one encoding. A tenth byte of 01 lands on bit 63,
// giving 2^63.
TEST(CodecVarint, TenthByteZeroOrOneIsAccepted) {
  const Bytes zero = {0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x00};
  auto v = Reader(zero).u64();
  ASSERT_TRUE(v.has_value());
  EXPECT_EQ(*v, 0u);

  const Bytes one = {0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x01};
  v = Reader(one).u64();
  ASSERT_TRUE(v.has_value());
  EXPECT_EQ(*v, 0x8000000000000000ull);
}

TEST(CodecVarint, ReadsStopAtTheLastGroup) {
  const Bytes in = {0xAC, 0x02, 0x7F, 0x05};
  Reader r(in);
  EXPECT_EQ(r.u32().value(), 300u);
  EXPECT_EQ(r.position(), 2u);
  EXPECT_EQ(r.u64().value(), 127u);
  EXPECT_EQ(r.u8().value(), 5u);
  EXPECT_EQ(r.u8().error(), DecodeError::UnexpectedEnd);
}

// Zigzag turns n >= 0 into 2n and a negative n into -2n - 1, so small magnitudes of either sign
// stay short. -64 gives 127 and fits one byte, while 64 gives 128 and needs two. The minimum
// becomes 2^32 - 1.
TEST(CodecZigzag, I32RoundTripsAndUsesZigzag) {
  const std::vector<std::pair<std::int32_t, Bytes>> known = {
      {0, {0x00}}, {-1, {0x01}}, {1, {0x02}}, {-2, {0x03}}, {-64, {0x7F}}, {64, {0x80, 0x01}},
      {std::numeric_limits<std::int32_t>::max(), {0xFE, 0xFF, 0xFF, 0xFF, 0x0F}},
      {std::numeric_limits<std::int32_t>::min(), {0xFF, 0xFF, 0xFF, 0xFF, 0x0F}},
  };
  for (const auto& [value, bytes] : known) {
    SCOPED_TRACE(value);
    Bytes out;
    Writer(out).i32(value);
    EXPECT_EQ(out, bytes);
    Reader r(out);
    EXPECT_EQ(r.i32().value(), value);
    EXPECT_EQ(r.remaining(), 0u);
  }
  // 1 << 30 maps to 2^31 and its negative to 2^31 - 1, on either side of the top bit, where
  // undoing the zigzag with a signed shift would smear the sign.
  for (std::int32_t v : {12345, -12345, 1 << 30, -(1 << 30), -1000000000}) {
    Bytes out;
    Writer(out).i32(v);
    EXPECT_EQ(Reader(out).i32().value(), v);
  }
}

TEST(CodecZigzag, I64RoundTripsAndUsesZigzag) {
  const std::vector<std::pair<std::int64_t, Bytes>> known = {
      {0, {0x00}},
      {-1, {0x01}},
      {1, {0x02}},
      {std::numeric_limits<std::int64_t>::max(),
       {0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}},
      {std::numeric_limits<std::int64_t>::min(),
       {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}},
  };
  for (const auto& [value, bytes] : known) {
    SCOPED_TRACE(value);
    Bytes out;
    Writer(out).i64(value);
    EXPECT_EQ(out, bytes);
    Reader r(out);
    EXPECT_EQ(r.i64().value(), value);
    EXPECT_EQ(r.remaining(), 0u);
  }
  for (std::int64_t v : {std::int64_t{-5000000000}, std::int64_t{5000000000},
                         std::numeric_limits<std::int64_t>::min() + 1}) {
    Bytes out;
    Writer(out).i64(v);
    EXPECT_EQ(Reader(out).i64().value(), v);
  }
}

TEST(CodecFloat, F32IsLittleEndianIeeeBits) {
  Bytes out;
  Writer w(out);
  w.f32(120.0f);
  w.f32(1.0f);
  EXPECT_EQ(out, (Bytes{0x00, 0x00, 0xF0, 0x42, 0x00, 0x00, 0x80, 0x3F}));
  Reader r(out);
  EXPECT_EQ(r.f32().value(), 120.0f);
  EXPECT_EQ(r.f32().value(), 1.0f);
}

// The comparison is on bits because NaN never equals itself and -0.0 equals 0.0, so comparing
// floats could not show a lost payload or sign. 7F800001 is a signalling NaN, which float
// arithmetic would turn into a quiet one.
TEST(CodecFloat, F32NanPayloadAndNegativeZeroAreKept) {
  for (std::uint32_t bits : {0x7FC00001u, 0xFFA12345u, 0x7F800001u, 0x80000000u}) {
    SCOPED_TRACE(bits);
    Bytes out;
    Writer(out).f32(std::bit_cast<float>(bits));
    EXPECT_EQ(out, (Bytes{static_cast<std::uint8_t>(bits), static_cast<std::uint8_t>(bits >> 8),
                          static_cast<std::uint8_t>(bits >> 16),
                          static_cast<std::uint8_t>(bits >> 24)}));
    auto back = Reader(out).f32();
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(std::bit_cast<std::uint32_t>(*back), bits);
  }
}

TEST(CodecFloat, F64BitsRoundTrip) {
  for (std::uint64_t bits : {0x7FF8000000000ABCull, 0x3FF0000000000000ull, 0x8000000000000000ull}) {
    Bytes out;
    Writer(out).f64(std::bit_cast<double>(bits));
    ASSERT_EQ(out.size(), 8u);
    EXPECT_EQ(out[0], static_cast<std::uint8_t>(bits));
    EXPECT_EQ(out[7], static_cast<std::uint8_t>(bits >> 56));
    EXPECT_EQ(std::bit_cast<std::uint64_t>(Reader(out).f64().value()), bits);
  }
}

TEST(CodecFloat, TruncatedFloatsFail) {
  const Bytes three = {0x00, 0x00, 0x80};
  EXPECT_EQ(Reader(three).f32().error(), DecodeError::UnexpectedEnd);
  const Bytes seven = {0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(Reader(seven).f64().error(), DecodeError::UnexpectedEnd);
}

TEST(CodecScalars, BoolAndOptionTags) {
  Bytes out;
  Writer w(out);
  w.boolean(true);
  w.boolean(false);
  w.option_tag(true);
  w.option_tag(false);
  w.u8(0xAB);
  // Flags and option tags share one form, a byte of 0 or 1. u8 is written raw: as a varint, AB
  // would take two bytes, AB 01.
  EXPECT_EQ(out, (Bytes{1, 0, 1, 0, 0xAB}));
  Reader r(out);
  EXPECT_TRUE(r.boolean().value());
  EXPECT_FALSE(r.boolean().value());
  EXPECT_TRUE(r.option_tag().value());
  EXPECT_FALSE(r.option_tag().value());
  EXPECT_EQ(r.u8().value(), 0xAB);
}

TEST(CodecScalars, BadBoolOptionAndVariant) {
  const Bytes two = {2};
  EXPECT_EQ(Reader(two).boolean().error(), DecodeError::BadBool);
  EXPECT_EQ(Reader(two).option_tag().error(), DecodeError::BadOptionTag);
  const Bytes ff = {0xFF};
  EXPECT_EQ(Reader(ff).boolean().error(), DecodeError::BadBool);
  EXPECT_EQ(Reader(ff).option_tag().error(), DecodeError::BadOptionTag);

  // The argument to variant is the highest index allowed, not the number of alternatives: 2 passes
  // with a limit of 2 and fails with 1. Below, 80 01 has to be decoded in full to 128 before it is
  // compared with 3.
  EXPECT_EQ(Reader(two).variant(1).error(), DecodeError::BadVariant);
  EXPECT_EQ(Reader(two).variant(2).value(), 2u);
  const Bytes twelve = {12};
  EXPECT_EQ(Reader(twelve).variant(11).error(), DecodeError::BadVariant);
  EXPECT_EQ(Reader(twelve).variant(12).value(), 12u);
  const Bytes big = {0x80, 0x01};
  EXPECT_EQ(Reader(big).variant(3).error(), DecodeError::BadVariant);

  const Bytes empty;
  EXPECT_EQ(Reader(empty).boolean().error(), DecodeError::UnexpectedEnd);
  EXPECT_EQ(Reader(empty).option_tag().error(), DecodeError::UnexpectedEnd);
  EXPECT_EQ(Reader(empty).variant(3).error(), DecodeError::UnexpectedEnd);
  EXPECT_EQ(Reader(empty).u8().error(), DecodeError::UnexpectedEnd);
}

TEST(CodecText, RoundTripsUtf8) {
  Bytes out;
  Writer w(out);
  w.text("Piano");
  w.text("");
  w.text("\xC3\xA1rbol \xF0\x9F\x8E\xB5");  // "árbol 🎵"
  EXPECT_EQ((Bytes(out.begin(), out.begin() + 7)), (Bytes{0x05, 'P', 'i', 'a', 'n', 'o', 0x00}));
  Reader r(out);
  EXPECT_EQ(r.text().value(), "Piano");
  EXPECT_EQ(r.text().value(), "");
  EXPECT_EQ(r.text().value(), "\xC3\xA1rbol \xF0\x9F\x8E\xB5");
  EXPECT_EQ(r.remaining(), 0u);
}

TEST(CodecText, InvalidUtf8IsRejected) {
  const std::vector<std::string> bad = {
      "\xFF",                  // never valid
      "\xC3",                  // truncated two-byte sequence
      "a\xC3(",                // bad continuation
      "\xC0\xAF",              // overlong '/'
      "\xE0\x80\xAF",          // overlong three-byte
      "\xED\xA0\x80",          // surrogate U+D800
      "\xF4\x90\x80\x80",      // above U+10FFFF
      "\xF0\x9F\x8E",          // truncated four-byte
      "\x80",                  // lone continuation
  };
  for (const auto& s : bad) {
    SCOPED_TRACE(::testing::PrintToString(s));
    Bytes in;
    // The writer does not check its text, which is what lets this test produce bad input. The
    // length is correct, so the failure comes from the content.
    Writer(in).text(s);
    Reader r(in);
    auto t = r.text();
    ASSERT_FALSE(t.has_value());
    EXPECT_EQ(t.error(), DecodeError::InvalidUtf8);
  }
  // The edges of the valid range are accepted.
  for (std::string s : {std::string("\xF4\x8F\xBF\xBF"), std::string("\xEF\xBF\xBF"),
                        std::string("\xED\x9F\xBF"), std::string(1, '\0')}) {
    // These are U+10FFFF, U+FFFF, U+D7FF just below the surrogates, and a NUL. The NUL is built
    // with a count because a string made from the plain literal would be empty.
    Bytes in;
    Writer(in).text(s);
    EXPECT_EQ(Reader(in).text().value(), s);
  }
}

TEST(CodecText, TruncatedTextFails) {
  const Bytes in = {0x05, 'P', 'i'};
  auto t = Reader(in).text();
  ASSERT_FALSE(t.has_value());
  // The length says 5 but two bytes remain, so the count check reports it, where a short
  // fixed-size read gives UnexpectedEnd.
  EXPECT_EQ(t.error(), DecodeError::CountTooLarge);
}

TEST(CodecBytes, RoundTripAndFixed) {
  Bytes out;
  Writer w(out);
  const Bytes payload = {0, 2, 4, 5, 7, 9, 11};
  w.bytes(payload);
  std::array<std::uint8_t, 32> digest{};
  for (std::size_t i = 0; i < digest.size(); ++i) digest[i] = static_cast<std::uint8_t>(0xA0 + i);
  w.fixed(digest);
  ASSERT_EQ(out.size(), 1u + 7u + 32u);
  EXPECT_EQ(out[0], 0x07);
  EXPECT_EQ(out[8], 0xA0);  // no length before a fixed array

  Reader r(out);
  EXPECT_EQ(r.bytes().value(), payload);
  auto a = r.array<32>();
  ASSERT_TRUE(a.has_value());
  EXPECT_EQ(*a, digest);
  EXPECT_EQ(r.remaining(), 0u);
}

TEST(CodecBytes, FixedNeedsAllItsBytes) {
  const Bytes in(31, 0x11);
  Reader r(in);
  auto a = r.array<32>();
  ASSERT_FALSE(a.has_value());
  EXPECT_EQ(a.error(), DecodeError::UnexpectedEnd);
  EXPECT_EQ(r.position(), 0u);
  // The failed read above consumed nothing, so the same 31 bytes can still be taken. Afterwards
  // one more byte fails, but a request for zero bytes succeeds even at the end.
  auto s = r.fixed(31);
  ASSERT_TRUE(s.has_value());
  EXPECT_EQ(s->size(), 31u);
  EXPECT_EQ(r.fixed(1).error(), DecodeError::UnexpectedEnd);
  EXPECT_TRUE(r.fixed(0).has_value());
}

TEST(CodecCount, HugeCountWithFewBytesFailsWithoutAllocating) {
  // u64 max as a count, followed by three bytes: nothing may be allocated for it.
  const Bytes in = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 1, 2, 3};
  EXPECT_EQ(Reader(in).count().error(), DecodeError::CountTooLarge);
  EXPECT_EQ(Reader(in).count(32).error(), DecodeError::CountTooLarge);
  EXPECT_EQ(Reader(in).bytes().error(), DecodeError::CountTooLarge);
  EXPECT_EQ(Reader(in).text().error(), DecodeError::CountTooLarge);
  // Zero-sized items still cannot claim more than the input holds.
  EXPECT_EQ(Reader(in).count(0).error(), DecodeError::CountTooLarge);
}

TEST(CodecCount, CountIsCheckedAgainstItemSize) {
  // A count of 3 followed by 30 bytes: fits for 10-byte items, not for 11-byte ones.
  Bytes in = {0x03};
  in.resize(31, 0);
  EXPECT_EQ(Reader(in).count(10).value(), 3u);
  EXPECT_EQ(Reader(in).count(11).error(), DecodeError::CountTooLarge);
  // A product that would overflow a size_t is still caught.
  Bytes big;
  // 2^61 items of 16 bytes make 2^65, which wraps to 0 in a 64-bit size_t and would pass a check
  // that simply multiplies. Eight bytes remain, too few for even one item.
  Writer(big).count(std::size_t{1} << 61);
  big.resize(big.size() + 8, 0);
  EXPECT_EQ(Reader(big).count(16).error(), DecodeError::CountTooLarge);
  // Zero items always fit.
  const Bytes zero = {0x00};
  EXPECT_EQ(Reader(zero).count(1000).value(), 0u);
}

TEST(CodecCount, MalformedCountReportsTheVarintError) {
  const Bytes truncated = {0x80};
  EXPECT_EQ(Reader(truncated).count().error(), DecodeError::UnexpectedEnd);
  // The tenth byte has room for one value bit, so 7F fails in decoding, before there is a count to
  // compare.
  const Bytes overlong = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F};
  EXPECT_EQ(Reader(overlong).count().error(), DecodeError::VarintOverflow);
}

// The list is written by hand, so a new DecodeError has to be added here to be covered by the
// uniqueness check.
TEST(CodecErrors, EveryErrorHasItsOwnText) {
  const std::vector<DecodeError> all = {
      DecodeError::UnexpectedEnd, DecodeError::VarintOverflow, DecodeError::BadOptionTag,
      DecodeError::BadBool,       DecodeError::BadVariant,     DecodeError::InvalidUtf8,
      DecodeError::CountTooLarge,
  };
  std::vector<std::string> texts;
  for (auto e : all) {
    auto t = base::codec::to_string(e);
    EXPECT_FALSE(t.empty());
    for (const auto& seen : texts) EXPECT_NE(t, seen);
    texts.push_back(t);
  }
  EXPECT_EQ(base::codec::to_string(DecodeError::InvalidUtf8), "text is not valid UTF-8");
}

// A small record written field by field gives exactly the bytes a reader expects, and trailing
// bytes after the last field are left alone.
// Every kind of write, as an encoder would issue them.
void write_everything(Writer& w) {
  w.u8(0xAB);
  w.boolean(true);
  w.u16(65535);
  w.u32(44100);
  w.u64(0xFFFFFFFFFFFFFFFFull);  // the longest varint
  w.i32(-3);
  w.i64(std::numeric_limits<std::int64_t>::min());
  w.f32(-0.5f);
  w.f64(3.25);
  w.count(300);
  w.text("versión");
  w.bytes(Bytes{1, 2, 3});
  w.fixed(Bytes(40, 0x5A));  // longer than any room the tests start with
  w.option_tag(false);
  w.variant(7);
  // The five reserved bytes are filled before the next write, because growing the storage can move
  // everything written so far and leave this pointer stale.
  std::uint8_t* block = w.extend(5);
  for (std::uint8_t i = 0; i < 5; ++i) block[i] = static_cast<std::uint8_t>(0xF0 + i);
  w.bytes(Bytes{});
  w.text("");
}

// Caller memory handed out in small rooms, each new one holding a copy of what was written.
struct Rooms {
  // Spare bytes added beyond the request; 0 gives an exact fit, so the next non-empty write asks
  // again.
  std::size_t step;
  std::vector<std::unique_ptr<std::uint8_t[]>> rooms;
  std::vector<std::size_t> written_at_call;

  // ctx is the Rooms object passed to the Writer alongside this function. need counts bytes beyond
  // those written: with 3 written, 4 needed and a step of 2, the room has 9. The returned span
  // covers the whole room, including the copied prefix.
  static std::span<std::uint8_t> more(void* ctx, std::span<const std::uint8_t> written, std::size_t need) {
    auto& self = *static_cast<Rooms*>(ctx);
    self.written_at_call.push_back(written.size());
    const std::size_t size = written.size() + need + self.step;
    self.rooms.push_back(std::make_unique<std::uint8_t[]>(size));
    std::copy(written.begin(), written.end(), self.rooms.back().get());
    return {self.rooms.back().get(), size};
  }
};

TEST(CodecWriter, CallerMemoryGetsTheVectorsBytesAcrossRooms) {
  Bytes expected;
  Writer vw(expected);
  write_everything(vw);
  for (std::size_t first : {std::size_t{0}, std::size_t{1}, std::size_t{3}, std::size_t{200}}) {
    for (std::size_t step : {std::size_t{0}, std::size_t{2}, std::size_t{64}}) {
      Rooms rooms{step, {}, {}};
      std::vector<std::uint8_t> start(first, 0xCC);
      // start and rooms are declared first because w points into both and must not outlive them.
      Writer w(std::span<std::uint8_t>(start), &Rooms::more, &rooms);
      write_everything(w);
      const auto got = w.written();
      EXPECT_EQ(Bytes(got.begin(), got.end()), expected) << first << " " << step;
      if (first >= expected.size()) {
        EXPECT_TRUE(rooms.rooms.empty());
        EXPECT_EQ(got.data(), start.data());  // written in place
      } else {
        ASSERT_FALSE(rooms.rooms.empty());
        EXPECT_EQ(got.data(), rooms.rooms.back().get());
        // Each call saw everything written before it.
        for (std::size_t i = 1; i < rooms.written_at_call.size(); ++i)
          EXPECT_GE(rooms.written_at_call[i], rooms.written_at_call[i - 1]);
      }
    }
  }
}

TEST(CodecWriter, FullRoomWithoutMoreAndTooSmallARoomThrow) {
  std::array<std::uint8_t, 4> fixed{};
  Writer w(std::span<std::uint8_t>(fixed), nullptr, nullptr);
  w.u8(1);
  w.u8(2);
  // f32 needs four bytes and two are left. Nothing of the float shows up in written() after the
  // throw.
  EXPECT_THROW(w.f32(1.0f), std::length_error);
  EXPECT_EQ(Bytes(w.written().begin(), w.written().end()), (Bytes{1, 2}));

  // A room that cannot hold what was written plus what is needed is refused, not overrun.
  const auto stingy = [](void*, std::span<const std::uint8_t> written, std::size_t) {
    // Static, so the returned span stays valid after the call. Its length is that of the written
    // bytes, here zero, leaving no space for the new one.
    static std::array<std::uint8_t, 8> room{};
    std::copy(written.begin(), written.end(), room.begin());
    return std::span<std::uint8_t>(room.data(), written.size());
  };
  Writer s(std::span<std::uint8_t>{}, stingy, nullptr);
  EXPECT_THROW(s.u8(1), std::length_error);
  EXPECT_TRUE(s.written().empty());
}

TEST(CodecRecord, ScoreLikeSequence) {
  Bytes out;
  Writer w(out);
  w.f32(120.0f);        // tempo
  w.option_tag(true);   // key present
  w.variant(0);         // root C
  w.bytes(Bytes{0, 2, 4, 5, 7, 9, 11});
  w.option_tag(false);
  w.u32(44100);
  w.u64(1700000000);
  EXPECT_EQ(out, (Bytes{0x00, 0x00, 0xF0, 0x42, 0x01, 0x00, 0x07, 0x00, 0x02, 0x04, 0x05, 0x07,
                        0x09, 0x0B, 0x00, 0xC4, 0xD8, 0x02, 0x80, 0xE2, 0xCF, 0xAA, 0x06}));
  // The reads below stop at the last field and leave this extra byte, so spotting trailing data is
  // up to the caller, through remaining().
  out.push_back(0xEE);
  Reader r(out);
  EXPECT_EQ(r.f32().value(), 120.0f);
  EXPECT_TRUE(r.option_tag().value());
  EXPECT_EQ(r.variant(11).value(), 0u);
  EXPECT_EQ(r.bytes().value(), (Bytes{0, 2, 4, 5, 7, 9, 11}));
  EXPECT_FALSE(r.option_tag().value());
  EXPECT_EQ(r.u32().value(), 44100u);
  EXPECT_EQ(r.u64().value(), 1700000000u);
  EXPECT_EQ(r.remaining(), 1u);
}

}  // namespace
