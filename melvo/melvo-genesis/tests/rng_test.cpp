/*
 * Checks the random generator against literal values and against a separate SplitMix64
 * implementation run in step with it. Beyond the values, the tests fix how many draws each helper
 * consumes, because everything generated later from the same seed depends on that count. Picks and
 * chances cost one draw even when the outcome is certain, while a jitter without range costs none.
 */
#include "melvo_genesis/rng.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <vector>

namespace {

using melvo_genesis::rng::Rng;

// Independent reference: the published SplitMix64 step from a raw state.
struct Reference {
  // Advanced before mixing, so a reference started at seed + kIncrement yields what a generator
  // built from seed yields.
  std::uint64_t state;
  std::uint64_t next() {
    state += 0x9E3779B97F4A7C15ull;
    std::uint64_t z = state;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
};

struct SeedCase {
  std::uint64_t seed;
  std::array<std::uint64_t, 4> first;
};

// The literals don't depend on Reference, so a mistake shared by both implementations would still
// show. The seed ~0 covers wraparound when the increment is added.
TEST(RngTest, KnownSequences) {
  const SeedCase cases[] = {
      {0, {0x6E789E6AA1B965F4ull, 0x06C45D188009454Full, 0xF88BB8A8724C81ECull, 0x1B39896A51A8749Bull}},
      {1, {0xBEEB8DA1658EEC67ull, 0xF893A2EEFB32555Eull, 0x71C18690EE42C90Bull, 0x71BB54D8D101B5B9ull}},
      {42, {0x28EFE333B266F103ull, 0x47526757130F9F52ull, 0x581CE1FF0E4AE394ull, 0x09BC585A244823F2ull}},
      {~0ull, {0xE99FF867DBF682C9ull, 0x382FF84CB27281E9ull, 0x6D1DB36CCBA982D2ull, 0xB4A0472E578069AEull}},
  };
  for (const auto& c : cases) {
    Rng rng(c.seed);
    for (const std::uint64_t expected : c.first) EXPECT_EQ(rng.next_u64(), expected) << c.seed;
  }
}

TEST(RngTest, FirstDrawIsTheSecondOfThePublishedSequence) {
  Reference published{0};
  // This call checks the reference against a published value and also discards it, which lines the
  // reference up with the first draw of Rng(0).
  EXPECT_EQ(published.next(), 0xE220A8397B1DCDAFull);
  Rng rng(0);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(rng.next_u64(), published.next());
  EXPECT_EQ(Rng(7).state(), 7 + Rng::kIncrement);
}

// A draw moves the state by one increment, so seeds that far apart give overlapping sequences, not
// independent ones. For ~0 the sum wraps modulo 2^64.
TEST(RngTest, SeedsOneIncrementApartAreShiftedByOneDraw) {
  for (const std::uint64_t seed : {0ull, 1ull, 12345ull, ~0ull}) {
    Rng a(seed);
    Rng b(seed + Rng::kIncrement);
    a.next_u64();
    for (int i = 0; i < 50; ++i) EXPECT_EQ(a.next_u64(), b.next_u64()) << seed;
  }
}

TEST(RngTest, NextF32IsTheTop24Bits) {
  Rng rng(7);
  Reference ref{7 + Rng::kIncrement};
  const float expected[] = {0.016788244247436523f, 0.9007606506347656f, 0.5829302668571472f};
  for (const float e : expected) {
    const std::uint64_t raw = ref.next();
    const float f = rng.next_f32();
    EXPECT_EQ(f, e);
    // Shifting by 40 leaves 24 bits, as many as a float's significand holds, so neither the
    // conversion nor the division by 2^24 rounds.
    EXPECT_EQ(f, static_cast<float>(raw >> 40) / 16777216.0f);
  }
  for (int i = 0; i < 10000; ++i) {
    const float f = rng.next_f32();
    ASSERT_GE(f, 0.0f);
    ASSERT_LT(f, 1.0f);
  }
  // The largest possible draw is 1 - 2^-24, which a float holds exactly, so the result can't round
  // up to 1.
  EXPECT_EQ(static_cast<float>((~0ull) >> 40) * 0x1p-24f, 1.0f - 0x1p-24f);
}

TEST(RngTest, PickAndJitterFromSeedOne) {
  Rng a(1);
  const std::array<char, 3> three = {'a', 'b', 'c'};
  // The first draw for seed 1 leaves 1 when divided by 3, hence index 1 and 'b'; divided by 7 it
  // leaves 0, hence a jitter of 0 - 3.
  EXPECT_EQ(a.pick(three), 'b');
  Rng b(1);
  EXPECT_EQ(b.jitter(3), -3);
  // jitter(3) is next_u64 mod 7, minus 3.
  Rng c(99);
  Reference ref{99 + Rng::kIncrement};
  for (int i = 0; i < 200; ++i) {
    EXPECT_EQ(c.jitter(3), static_cast<std::int32_t>(ref.next() % 7) - 3);
  }
}

TEST(RngTest, PickIsOneDrawModuloTheLength) {
  Rng rng(5);
  Reference ref{5 + Rng::kIncrement};
  const std::vector<int> ints = {10, 20, 30, 40, 50, 60, 70};
  struct Rec {
    std::uint64_t a, b;
  };
  const Rec recs[] = {{1, 2}, {3, 4}, {5, 6}, {7, 8}, {9, 10}, {11, 12}, {13, 14}, {15, 16}, {17, 18}};
  const std::string text = "abcdefghijklm";
  // Each pick is matched by one reference step, so a pick that drew twice or not at all would
  // upset the comparisons after it.
  for (int i = 0; i < 100; ++i) {
    EXPECT_EQ(rng.pick(ints), ints[ref.next() % 7]);
    EXPECT_EQ(rng.pick(recs).a, recs[ref.next() % 9].a);
    EXPECT_EQ(rng.pick(std::span<const char>(text)), text[ref.next() % 13]);
  }
  // A one-element list still draws.
  Rng one(3);
  const std::array<int, 1> single = {42};
  EXPECT_EQ(one.pick(single), 42);
  Rng fresh(3);
  fresh.next_u64();
  EXPECT_EQ(one, fresh);
}

TEST(RngTest, PickReturnsAReferenceIntoTheList) {
  Rng rng(11);
  Reference ref{11 + Rng::kIncrement};
  const std::size_t index = ref.next() % 3;
  std::vector<int> v = {1, 2, 3};
  int& chosen = rng.pick(v);
  EXPECT_EQ(&chosen, &v[index]);
  chosen = 100;
  EXPECT_EQ(v[index], 100);
}

// The result is u < p with u in [0, 1): p = 1 is therefore certain, p = 0 impossible, and NaN
// compares false. The draw is spent regardless, so changing a probability doesn't shift later
// draws.
TEST(RngTest, ChanceAlwaysDraws) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    float p;
    bool always;  // expected result independent of the draw
    bool result;
  } cases[] = {{0.0f, true, false}, {-3.0f, true, false}, {1.0f, true, true},
               {7.0f, true, true},  {nan, true, false}};
  for (const auto& c : cases) {
    for (std::uint64_t seed = 0; seed < 200; ++seed) {
      Rng rng(seed);
      Rng expected_state(seed);
      expected_state.next_u64();
      EXPECT_EQ(rng.chance(c.p), c.result) << c.p << " seed " << seed;
      EXPECT_EQ(rng, expected_state);
    }
  }
  // In between, the result is u < p for the draw u.
  for (std::uint64_t seed = 0; seed < 200; ++seed) {
    Rng rng(seed);
    Rng peek(seed);
    const float u = peek.next_f32();
    EXPECT_EQ(rng.chance(0.3f), u < 0.3f);
  }
}

TEST(RngTest, JitterWithoutRangeDoesNotDraw) {
  // The minimum is included because its negation doesn't fit in 32 bits, so the range check has to
  // come before any arithmetic on it.
  for (const std::int32_t a : {0, -5, std::numeric_limits<std::int32_t>::min()}) {
    Rng rng(9);
    EXPECT_EQ(rng.jitter(a), 0);
    Rng untouched(9);
    EXPECT_EQ(rng, untouched);
    EXPECT_EQ(rng.next_u64(), untouched.next_u64());
  }
}

TEST(RngTest, JitterStaysInRange) {
  Rng rng(2024);
  // For the largest amplitude the modulus 2a + 1 is 4294967295, which overflows a signed 32-bit
  // integer and has to be computed in a wider type.
  for (const std::int32_t a : {1, 2, 5, 100, std::numeric_limits<std::int32_t>::max()}) {
    for (int i = 0; i < 1000; ++i) {
      const std::int32_t j = rng.jitter(a);
      ASSERT_GE(j, -a);
      ASSERT_LE(j, a);
    }
  }
  Rng seen(1);
  bool low = false, high = false;
  for (int i = 0; i < 2000; ++i) {
    const std::int32_t j = seen.jitter(1);
    low |= j == -1;
    high |= j == 1;
  }
  EXPECT_TRUE(low && high);
}

TEST(RngDeathTest, PickFromAnEmptyListStops) {
  Rng rng(1);
  const std::vector<int> empty;
  // The statement runs in a child process, which must end with code 101 and print the message to
  // stderr. Without that stop the index would be a remainder by zero.
  EXPECT_EXIT(rng.pick(empty), testing::ExitedWithCode(101), "empty list");
}

}  // namespace
