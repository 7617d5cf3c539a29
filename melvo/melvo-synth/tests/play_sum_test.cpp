// The kept sum's arithmetic: contributions go in and come out exactly, in any order, wrapping on the
// way; a sample it cannot hold is reported.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "../src/play_sum.hpp"

namespace {

namespace ps = melvo_synth::play_sum;

std::vector<float> sum_wave(std::size_t n, float amplitude, float step) {
  std::vector<float> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = amplitude * std::sin(step * static_cast<float>(i));
  return v;
}

TEST(PlaySum, ContributionsComeOutExactlyWhateverTheOrderAndTheWrapping) {
  // 37 samples: the vector body and the tail both.
  const std::vector<float> a = sum_wave(37, 40.0f, 0.3f);
  const std::vector<float> b = sum_wave(37, 60.0f, 0.7f);
  const std::vector<float> c = sum_wave(37, 0.25f, 1.1f);
  ps::Words one = ps::zeroed_words(37);
  ps::Words two = ps::zeroed_words(37);
  ps::add_quantised(one.get(), a.data(), 37, 1.0f, false);
  ps::add_quantised(two.get(), a.data(), 37, 1.0f, false);
  ps::add_quantised(one.get(), b.data(), 37, 1.0f, false);  // a + b passes the int32 range on the way
  ps::add_quantised(one.get(), c.data(), 37, 1.0f, false);
  ps::add_quantised(one.get(), a.data(), 37, 1.0f, true);
  ps::add_quantised(two.get(), c.data(), 37, 1.0f, false);
  ps::add_quantised(two.get(), b.data(), 37, 1.0f, false);
  ps::add_quantised(two.get(), a.data(), 37, 1.0f, true);
  std::vector<float> x(37);
  std::vector<float> y(37);
  ps::dequantise(one.get(), x.data(), 37);
  ps::dequantise(two.get(), y.data(), 37);
  for (std::size_t i = 0; i < 37; ++i) {
    EXPECT_EQ(one[i], two[i]) << i;
    EXPECT_NEAR(x[i], b[i] + c[i], 2.0f / ps::kSumScale) << i;
  }
  // Taking out the rest leaves nothing.
  ps::add_quantised(one.get(), b.data(), 37, 1.0f, true);
  ps::add_quantised(one.get(), c.data(), 37, 1.0f, true);
  for (std::size_t i = 0; i < 37; ++i) EXPECT_EQ(one[i], 0u) << i;
}

TEST(PlaySum, ARescaleMakesTheScaledContributionAndItsPeakIsTheLargestMagnitude) {
  const std::vector<float> x = sum_wave(21, 1.8f, 0.9f);
  float peak = 0.0f;
  for (float v : x) peak = std::fmax(peak, std::fabs(v));
  const float k = 1.0f / peak;
  ps::Words rescaled = ps::zeroed_words(21);
  EXPECT_EQ(ps::add_quantised(rescaled.get(), x.data(), 21, 1.0f, false), peak);
  ps::add_rescaled(rescaled.get(), x.data(), 21, k);
  ps::Words scaled = ps::zeroed_words(21);
  ps::add_quantised(scaled.get(), x.data(), 21, k, false);
  for (std::size_t i = 0; i < 21; ++i) EXPECT_EQ(rescaled[i], scaled[i]) << i;
}

TEST(PlaySum, ASampleTheSumCannotHoldIsReported) {
  for (const float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), 130.0f,
                          -500.0f}) {
    for (const std::size_t at : {std::size_t{2}, std::size_t{9}}) {  // in the vector body, in the tail
      std::vector<float> x(10, 0.5f);
      x[at] = bad;
      ps::Words w = ps::zeroed_words(10);
      EXPECT_TRUE(std::isinf(ps::add_quantised(w.get(), x.data(), 10, 1.0f, false))) << bad << " at " << at;
      EXPECT_EQ(w[at], 0u);
    }
  }
}

}  // namespace
