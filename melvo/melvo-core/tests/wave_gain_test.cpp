#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include <melvo_core/wave_gain.hpp>

namespace {

namespace ms = melvo_core::score;
using ms::FrameBeat;
using ms::WaveGains;

// The gains one call at a time, as a render asked for them frame by frame.
std::vector<float> frame_by_frame(const ms::WaveLayer& layer, FrameBeat beat, std::size_t first, std::size_t last) {
  std::vector<float> out;
  for (std::size_t f = first; f < last; ++f) out.push_back(layer.gain_at(beat(f)));
  return out;
}

std::vector<float> walked(const ms::WaveLayer& layer, FrameBeat beat, std::size_t first, std::size_t last,
                          std::size_t chunk) {
  WaveGains gains(layer, beat, first, last);
  EXPECT_TRUE(gains.exact());
  std::vector<float> out(last - first);
  for (std::size_t f = first; f < last; f += chunk)
    gains.fill(f, std::span<float>(out.data() + (f - first), std::min(chunk, last - f)));
  return out;
}

void expect_same_bits(const std::vector<float>& a, const std::vector<float>& b) {
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t i = 0; i < a.size(); ++i)
    ASSERT_EQ(std::bit_cast<std::uint32_t>(a[i]), std::bit_cast<std::uint32_t>(b[i])) << "frame " << i;
}

TEST(WaveGains, TheEditsOfASongGiveTheLayersGainsBitForBit) {
  // Random layers of a few edits of every kind, ends in either order, some outside the stretch,
  // some empty, fades overlapping gains and silences; walked in chunks of several sizes.
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> beat(-2.0f, 30.0f);
  std::uniform_real_distribution<float> factor(-0.5f, 2.5f);
  for (int round = 0; round < 60; ++round) {
    ms::WaveLayer layer;
    const int n = 1 + round % 9;
    for (int k = 0; k < n; ++k) {
      const float a = beat(rng);
      const float b = k % 5 == 0 ? a : beat(rng);
      switch (rng() % 4) {
        case 0: layer.ops.push_back(ms::Silence{a, b}); break;
        case 1: layer.ops.push_back(ms::Gain{a, b, factor(rng)}); break;
        case 2: layer.ops.push_back(ms::FadeIn{a, b}); break;
        default: layer.ops.push_back(ms::FadeOut{a, b}); break;
      }
    }
    const FrameBeat at = round % 2 == 0 ? FrameBeat{1.0f / (0.5f * 4000.0f)} : FrameBeat{0.5f * 3000.0f, true};
    const std::size_t first = round % 3 == 0 ? 0 : 1234;
    const std::size_t last = first + 40'000 + static_cast<std::size_t>(round);
    const auto expected = frame_by_frame(layer, at, first, last);
    for (std::size_t chunk : {std::size_t{1}, std::size_t{333}, std::size_t{4096}, last - first})
      expect_same_bits(walked(layer, at, first, last, chunk), expected);
  }
}

TEST(WaveGains, FramesPastTheFloatsExactIntegersStillMatch) {
  // Half an hour at 48 kHz: frame numbers above 2^24 round when made floats, and many neighbours
  // share one beat.
  ms::WaveLayer layer{{ms::FadeIn{3599.0f, 3600.0f}, ms::Gain{3599.5f, 3599.75f, 0.5f}, ms::Silence{3599.9f, 3599.95f}}};
  const FrameBeat at{1.0f / (0.5f * 48000.0f)};
  const std::size_t first = 86'300'000;
  const std::size_t last = 86'400'000;
  expect_same_bits(walked(layer, at, first, last, 10'000), frame_by_frame(layer, at, first, last));
}

TEST(WaveGains, GoingBackAndOutsideTheStretch) {
  ms::WaveLayer layer{{ms::FadeOut{0.0f, 1.0f}, ms::Gain{0.5f, 2.0f, 3.0f}}};
  const FrameBeat at{0.001f};
  WaveGains gains(layer, at, 100, 1500);
  std::vector<float> out(50);
  gains.fill(1000, out);
  EXPECT_EQ(out[0], layer.gain_at(at(1000)));
  gains.fill(200, out);  // back again
  for (std::size_t j = 0; j < out.size(); ++j) EXPECT_EQ(out[j], layer.gain_at(at(200 + j)));
  gains.fill(1480, out);  // the last 20 frames, then 30 past the stretch
  EXPECT_EQ(out[19], layer.gain_at(at(1499)));
  EXPECT_EQ(out[20], 1.0f);
  gains.fill(60, out);  // 40 before the stretch, then 10 inside
  EXPECT_EQ(out[39], 1.0f);
  EXPECT_EQ(out[40], layer.gain_at(at(100)));
}

TEST(WaveGains, HundredsOfFadesAtOnceTakeTheBoundedForm) {
  // 2 000 fades over the whole stretch, a silence and a gain: far past the exact form's budget.
  ms::WaveLayer layer;
  for (int k = 0; k < 1000; ++k) {
    layer.ops.push_back(ms::FadeOut{0.0f, 200.0f + static_cast<float>(k)});
    layer.ops.push_back(ms::FadeIn{-100.0f - static_cast<float>(k), 100.0f});
  }
  layer.ops.push_back(ms::Silence{10.0f, 11.0f});
  layer.ops.push_back(ms::Gain{20.0f, 30.0f, 0.5f});
  const FrameBeat at{0.01f};  // frame f at beat f ÷ 100
  WaveGains gains(layer, at, 0, 10'000);
  EXPECT_FALSE(gains.exact());
  std::vector<float> out(10'000);
  gains.fill(0, out);
  for (std::size_t f = 0; f < out.size(); ++f) {
    ASSERT_TRUE(std::isfinite(out[f])) << f;
    const float truth = layer.gain_at(at(f));
    if (f >= 1000 && f < 1100) {
      EXPECT_EQ(out[f], 0.0f) << f;  // the silence, exactly where it acts
    } else {
      EXPECT_NEAR(out[f], truth, 0.02f) << f;
    }
  }
}

}  // namespace
