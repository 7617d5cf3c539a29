/*
 * Pins the exact text that floats and doubles turn into, then the casts that take them to
 * integers. Three styles are covered: the shortest digits that read back, a fixed number of
 * decimals, and JSON numbers, which add .0 to plain whole values and use an exponent for very
 * large or small ones. JSON output is checked against known strings, the standard library's fixed
 * form and the shortest style, so a change to the shortest style can also fail the JSON tests.
 */
#include "base/fmt.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>

#include "base/num.hpp"

namespace {

TEST(FloatText, ShortestFormsWithoutExponent) {
  struct Case {
    float in;
    const char* out;
  } cases[] = {
      {1.0f, "1"},       {0.1f, "0.1"},     {-0.0f, "-0"},   {120.0f, "120"},
      {0.4f, "0.4"},     {1.5f, "1.5"},     {1e20f, "100000000000000000000"},
      {1e-7f, "0.0000001"}, {-2.25f, "-2.25"}, {16777216.0f, "16777216"},
  };
  for (const auto& c : cases) EXPECT_EQ(base::fmt_shortest(c.in), c.out) << c.out;
  EXPECT_EQ(base::fmt_shortest(0.1), "0.1");
  // Widening keeps the float's rounding error, and a double needs more digits to read back, so the
  // overload chosen changes the text.
  EXPECT_EQ(base::fmt_shortest(static_cast<double>(0.1f)), "0.10000000149011612");
  EXPECT_EQ(base::fmt_shortest(std::nanf("")), "NaN");
  EXPECT_EQ(base::fmt_shortest(std::numeric_limits<float>::infinity()), "inf");
  EXPECT_EQ(base::fmt_shortest(-std::numeric_limits<double>::infinity()), "-inf");
}

TEST(FloatText, FixedDecimalsRoundTheExactBinaryValueTiesToEven) {
  struct Case {
    double in;
    int decimals;
    const char* out;
  } cases[] = {
      {2.5, 0, "2"},     {3.5, 0, "4"},    {0.125, 2, "0.12"}, {0.375, 2, "0.38"},
      {1.05, 1, "1.1"},  // 1.05 is stored as 1.0500000000000000444
      {2.675, 2, "2.67"},  // stored slightly below 2.675
      {-0.0, 1, "-0.0"}, {12.0, 1, "12.0"}, {-1.25, 1, "-1.2"},  {99.96, 1, "100.0"},
  };
  for (const auto& c : cases) EXPECT_EQ(base::fmt_fixed(c.in, c.decimals), c.out) << c.in;
  EXPECT_EQ(base::fmt_fixed(std::nan(""), 2), "NaN");
  EXPECT_EQ(base::fmt_fixed(-std::numeric_limits<double>::infinity(), 1), "-inf");
}

TEST(FloatText, JsonNumbersKeepOneDecimalAndReadBack) {
  EXPECT_EQ(base::fmt_json(120.0f), "120.0");
  EXPECT_EQ(base::fmt_json(0.0f), "0.0");
  EXPECT_EQ(base::fmt_json(-0.0f), "-0.0");
  EXPECT_EQ(base::fmt_json(0.9f), "0.9");
  EXPECT_EQ(base::fmt_json(1e16f), "1e16");
  EXPECT_EQ(base::fmt_json(1.5e-7f), "1.5e-7");
  EXPECT_EQ(base::fmt_json(static_cast<double>(0.4f)), "0.4000000059604645");
  EXPECT_EQ(base::fmt_json(std::nanf("")), "null");
  // The edges of plain notation, doubles at their extremes, and the writer into caller memory
  // giving the same text.
  struct Case {
    double in;
    // Picks the overload, since the two types are shortened separately.
    bool as_float;
    const char* out;
  };
  const Case edges[] = {
      {1e15, false, "1000000000000000.0"}, {1e16, false, "1e16"},   {1e-5, false, "0.00001"},
      {9.99e-6, false, "9.99e-6"},         {-2.5e-5, false, "-0.000025"}, {0.1, false, "0.1"},
      {1.7976931348623157e308, false, "1.7976931348623157e308"},  {5e-324, false, "5e-324"},
      {-123.5, true, "-123.5"},            {1e-45, true, "1e-45"},
  };
  for (const Case& c : edges) {
    const std::string text = c.as_float ? base::fmt_json(static_cast<float>(c.in)) : base::fmt_json(c.in);
    EXPECT_EQ(text, c.out) << c.in;
    char room[base::kJsonNumberRoom];
    const char* end = c.as_float ? base::fmt_json_to(room, static_cast<float>(c.in)) : base::fmt_json_to(room, c.in);
    // The length comes from the returned end pointer, not from a terminator. The cast gives both
    // iterators the same type, which the string constructor needs.
    EXPECT_EQ(std::string(static_cast<const char*>(room), end), text);
  }
  // Every float written reads back to the same bits.
  for (float f : {3.4028235e38f, 1.17549435e-38f, 1e-45f, 0.3f, 123456.79f, 7e15f, 6.02e23f}) {
    const std::string s = base::fmt_json(f);
    // Equal values mean equal bits here, as the list has no zero or NaN.
    EXPECT_EQ(std::strtof(s.c_str(), nullptr), f) << s;
  }
}

// Sixteenths below 8192 take a shortcut; every one of them, as float and as double, must come out
// as the shortest fixed form that reads back (the library's own), with ".0" on whole numbers.
TEST(FloatText, JsonSixteenthsMatchTheShortestFixedForm) {
  const auto reference = [](auto x) {
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed);
    std::string text(buf, r.ptr);
    if (text.find('.') == std::string::npos) text += ".0";
    return text;
  };
  const auto written = [](auto x) {
    char room[base::kJsonNumberRoom];
    return std::string(room, base::fmt_json_to(room, x));
  };
  // 131072 / 16 is 8192, so the loop runs from -8192 to 8192 in steps of 0.0625; m = 24 gives 1.5.
  // Each quotient is exact, since m needs at most 18 bits and a float holds 24.
  for (std::int32_t m = -131072; m <= 131072; ++m) {
    const float f = static_cast<float>(m) / 16.0f;
    ASSERT_EQ(written(f), reference(f)) << m;
    const double d = static_cast<double>(m) / 16.0;
    ASSERT_EQ(written(d), reference(d)) << m;
  }
  // Just past the shortcut's edges: 8192 itself, a thirty-second, and the nearest neighbours.
  for (float f : {8192.0f, 8191.96875f, 0.03125f, std::nextafter(0.5f, 1.0f), std::nextafter(8191.9375f, 0.0f)})
    EXPECT_EQ(written(f), reference(f)) << f;
  // The loop cannot produce this value, because integer 0 has no sign.
  EXPECT_EQ(written(-0.0f), "-0.0");
  EXPECT_EQ(written(-0.0625), "-0.0625");
}

// Plain-notation sizes take the library's fixed form; it must agree with the shortest digits laid
// out by hand (the route every other size takes), for floats and doubles of every pattern there.
TEST(FloatText, JsonPlainRangeMatchesTheShortestDigitsLaidOut) {
  std::mt19937 rng(65);
  const auto expected = [](auto x) {
    std::string text = base::fmt_shortest(x);
    if (text.find('.') == std::string::npos) text += ".0";
    return text;
  };
  int checked = 0;
  for (int i = 0; i < 400000; ++i) {
    const float f = std::bit_cast<float>(static_cast<std::uint32_t>(rng()));
    const double d = std::bit_cast<double>((static_cast<std::uint64_t>(rng()) << 32) | rng());
    // Random bits include NaN and infinity; both fail these comparisons and are skipped.
    if (std::fabs(f) >= 1e-5f && std::fabs(f) < 2e7f) {
      ASSERT_EQ(base::fmt_json(f), expected(f)) << f;
      ++checked;
    }
    if (std::fabs(d) >= 1e-5 && std::fabs(d) < 2e7) {
      ASSERT_EQ(base::fmt_json(d), expected(d)) << d;
      ++checked;
    }
  }
  for (float f : {1e-5f, 9999999.0f, 1e7f, std::nextafter(1e7f, 0.0f), 1234567.1f, -0.00012345f})
    EXPECT_EQ(base::fmt_json(f), expected(f)) << f;
  EXPECT_EQ(base::fmt_json(std::nextafter(1e-5f, 0.0f)), "9.999999e-6");
  // Guards against a filter that lets almost nothing through, which would leave the loop proving
  // little.
  EXPECT_GT(checked, 1000);
}

// A plain cast of NaN or an out-of-range float to an integer is undefined in C++. These clamp to
// the limits of the target, turn NaN into 0 and otherwise cut toward zero, so 254.9 gives 254.
TEST(Numerics, SaturatingCastsNeverMisbehave) {
  EXPECT_EQ(base::sat_cast<std::uint8_t>(std::nanf("")), 0);
  EXPECT_EQ(base::sat_cast<std::uint8_t>(-5.0f), 0);
  EXPECT_EQ(base::sat_cast<std::uint8_t>(300.0f), 255);
  EXPECT_EQ(base::sat_cast<std::uint8_t>(254.9f), 254);
  EXPECT_EQ(base::sat_cast<std::int32_t>(-1e20), std::numeric_limits<std::int32_t>::min());
  EXPECT_EQ(base::sat_cast<std::int64_t>(std::numeric_limits<double>::infinity()),
            std::numeric_limits<std::int64_t>::max());
  // This double is 2^64, one past the largest value, which itself has no exact double.
  EXPECT_EQ(base::sat_cast<std::uint64_t>(1.8446744073709552e19), std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(base::sat_cast<std::int32_t>(-2.9), -2);
  EXPECT_EQ(base::round_cast<std::int32_t>(2.5f), 3);
  EXPECT_EQ(base::round_cast<std::int32_t>(-2.5f), -3);
  EXPECT_EQ(base::round_half_away(0.5f), 1.0f);
  // fmax and fmin return the operand that is a number, on whichever side the NaN stands.
  EXPECT_EQ(base::fmax(std::nanf(""), 1.0f), 1.0f);
  EXPECT_EQ(base::fmin(2.0f, std::nanf("")), 2.0f);
  EXPECT_EQ(base::fclamp(std::nanf(""), 0.0f, 1.0f), 0.0f);
  EXPECT_EQ(base::fclamp(5.0f, 0.0f, 1.0f), 1.0f);
}

}  // namespace
