/*
 * Checks how environment variables become switches, counts, floats and text, by moving one
 * variable through unset, empty and set states and by giving the number parsers strings directly.
 */
#include "base/env.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

namespace {

// Each test case runs in its own process under CTest, so changing the environment is local.
TEST(EnvSwitches, Families) {
  const char* name = "MELVO_TEST_SWITCH";
  unsetenv(name);
  EXPECT_FALSE(base::env::present(name));
  EXPECT_FALSE(base::env::not_zero(name));
  // Unlike the other two, this switch is on when unset. 0, no and off turn it off, matched with
  // case, so OFF leaves it on.
  EXPECT_TRUE(base::env::frame_switch(name));
  EXPECT_EQ(base::env::count(name, 60), std::nullopt);

  setenv(name, "", 1);
  EXPECT_TRUE(base::env::present(name));
  EXPECT_TRUE(base::env::not_zero(name));
  EXPECT_TRUE(base::env::frame_switch(name));
  EXPECT_EQ(base::env::count(name, 60), std::nullopt);

  setenv(name, "0", 1);
  EXPECT_TRUE(base::env::present(name));
  EXPECT_FALSE(base::env::not_zero(name));
  EXPECT_FALSE(base::env::frame_switch(name));

  for (const char* off : {"no", "off"}) {
    setenv(name, off, 1);
    EXPECT_FALSE(base::env::frame_switch(name)) << off;
  }
  setenv(name, "OFF", 1);
  EXPECT_TRUE(base::env::frame_switch(name));

  setenv(name, "caf\xE9", 1);  // not UTF-8: counts as unset
  EXPECT_FALSE(base::env::present(name));
  EXPECT_EQ(base::env::text(name), std::nullopt);
}

// Plain 0 and the empty string give no count, while text that is not a usable number gives the
// fallback of 60. So do 1 and a zero spelled 00 or +0, but 2 and +30 are taken as they are.
TEST(EnvSwitches, Counts) {
  struct Case {
    const char* in;
    std::optional<std::uint64_t> out;
  } cases[] = {
      {"1", 60},  {"00", 60}, {"+0", 60}, {"0", std::nullopt}, {"", std::nullopt},
      {"+30", 30}, {"-5", 60}, {"abc", 60}, {"+", 60}, {"-", 60}, {"2", 2},
      {"99999999999999999999999", 60}, {" 5", 60},
  };
  for (const auto& c : cases) EXPECT_EQ(base::env::parse_count(c.in, 60), c.out) << c.in;
}

// A digit is needed beside the point and after an e, spaces and hex are refused, and 1e999
// overflows to infinity instead of failing.
TEST(EnvSwitches, StrictFloats) {
  struct Case {
    const char* in;
    std::optional<double> out;
  } cases[] = {
      {"2.5e1", 25.0}, {"100", 100.0}, {".5", 0.5}, {"5.", 5.0}, {"-3", -3.0}, {"+1.5", 1.5},
      {"inf", INFINITY}, {"-Infinity", -INFINITY}, {"1e999", INFINITY},
      {"abc", std::nullopt}, {" 1", std::nullopt}, {"1 ", std::nullopt}, {"0x10", std::nullopt},
      {"", std::nullopt}, {".", std::nullopt}, {"e5", std::nullopt}, {"1e", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(base::env::parse_f64(c.in), c.out) << c.in;
  auto nan = base::env::parse_f64("NaN");
  ASSERT_TRUE(nan.has_value());
  EXPECT_TRUE(std::isnan(*nan));

  setenv("MELVO_TEST_FLOAT", "abc", 1);
  EXPECT_EQ(base::env::f64("MELVO_TEST_FLOAT", 100.0), 100.0);
  setenv("MELVO_TEST_FLOAT", "  VuLkAn \t", 1);
  EXPECT_EQ(base::env::lowered("MELVO_TEST_FLOAT"), "vulkan");
}

}  // namespace
