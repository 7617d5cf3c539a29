/*
 * Checks the signal routines on synthetic input whose answer can be worked out by hand: pitch,
 * chroma, low pass, band energies, onset envelope and RMS. The signals mostly come from the
 * escucha_test helpers, and the expected values are closed formulas, known pitch classes or frame
 * counts. Two tests compare against a slower computation instead: reference_yin redoes the pitch
 * search lag by lag, and the band energies are rebuilt from separately filtered copies. Empty,
 * silent, too short and zero-rate inputs are covered beside the normal ones.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <vector>

#include "dsp_detail.hpp"
#include "escucha_support.hpp"
#include "melvo_escucha/dsp.hpp"

namespace {

using namespace melvo_escucha::dsp;
using escucha_test::kRate;
using escucha_test::sine;

// The 0.3 % tolerance is tighter than whole lags can give. At 987.77 Hz the period is 44100 /
// 987.77 = 44.65 samples, and the nearest whole lag, 45, means 980 Hz, about 0.8 % off. The
// estimator therefore has to refine the lag between samples to pass.
TEST(YinPitch, FindsASineAndItsConfidence) {
  for (const float hz : {110.0f, 220.0f, 440.0f, 987.77f}) {
    const auto x = sine(hz, 2048);
    const auto r = yin_pitch(x, kRate, 70.0f, 1200.0f, 0.15f);
    ASSERT_TRUE(r.has_value()) << hz;
    EXPECT_NEAR(r->frequency, hz, hz * 0.003f) << hz;
    EXPECT_GT(r->confidence, 0.95f) << hz;
    EXPECT_LE(r->confidence, 1.0f);
  }
}

// Each call spoils one argument: too few samples, rate zero, a lowest frequency that is zero,
// negative or NaN, or a range that is empty or reversed. The answer is an empty optional, not a
// number the caller would have to recognise as bad.
TEST(YinPitch, UnusableArgumentsGiveNoResult) {
  const auto x = sine(220.0f, 2048);
  const std::vector<float> three = {0.1f, 0.2f, 0.3f};
  EXPECT_FALSE(yin_pitch(three, kRate, 70.0f, 1200.0f, 0.15f));
  EXPECT_FALSE(yin_pitch(x, 0, 70.0f, 1200.0f, 0.15f));
  EXPECT_FALSE(yin_pitch(x, kRate, 0.0f, 1200.0f, 0.15f));
  EXPECT_FALSE(yin_pitch(x, kRate, -5.0f, 1200.0f, 0.15f));
  EXPECT_FALSE(yin_pitch(x, kRate, 1200.0f, 1200.0f, 0.15f));
  EXPECT_FALSE(yin_pitch(x, kRate, 1300.0f, 1200.0f, 0.15f));
  EXPECT_FALSE(yin_pitch(x, kRate, std::numeric_limits<float>::quiet_NaN(), 1200.0f, 0.15f));
}

// The highest frequency gives the first lag, 44100 / 1200 = 36.75 rounded down to 36. The last lag
// is the smaller of half the window and the lag of the lowest frequency, so 1024 samples stop at
// 512 although 70 Hz would need 630. With 72 samples the half window is 36, equal to the first
// lag, and that already counts as no range.
TEST(YinPitch, LagRangeStartsAtTheHighestFrequencyAndStopsAtHalfTheWindow) {
  const auto range = melvo_escucha::dsp::detail::yin_lag_range(1024, kRate, 70.0f, 1200.0f);
  ASSERT_TRUE(range);
  EXPECT_EQ(range->first, 36u);
  EXPECT_EQ(range->second, 512u);
  // With a long window the lowest frequency bounds the lags: ceil(44100 / 70) = 630.
  EXPECT_EQ(melvo_escucha::dsp::detail::yin_lag_range(4096, kRate, 70.0f, 1200.0f)->second, 630u);
  // A window too short for the lowest lag has no range at all.
  EXPECT_FALSE(melvo_escucha::dsp::detail::yin_lag_range(72, kRate, 70.0f, 1200.0f));
}

TEST(YinPitch, SilenceHasNoPitch) {
  const std::vector<float> zeros(2048, 0.0f);
  EXPECT_FALSE(yin_pitch(zeros, kRate, 70.0f, 1200.0f, 0.15f));
}

// A few bad samples may or may not leave a usable pitch, so both outcomes are accepted; what must
// hold is that the call returns and that a reported confidence stays within 0 and 1. A window made
// only of NaN must give nothing.
TEST(YinPitch, NonFiniteSamplesEndWithoutStopping) {
  auto x = sine(220.0f, 2048);
  x[100] = std::numeric_limits<float>::quiet_NaN();
  x[900] = std::numeric_limits<float>::infinity();
  const auto r = yin_pitch(x, kRate, 70.0f, 1200.0f, 0.15f);
  if (r) {
    EXPECT_TRUE(r->confidence >= 0.0f && r->confidence <= 1.0f);
  }
  std::vector<float> all_nan(2048, std::numeric_limits<float>::quiet_NaN());
  EXPECT_FALSE(yin_pitch(all_nan, kRate, 70.0f, 1200.0f, 0.15f));
}

// Every lag computed, in plain sequential sums: the estimator must agree with it whatever it skips.
std::optional<YinResult> reference_yin(const std::vector<float>& x, std::uint32_t r, float lo,
                                       float hi, float theta) {
  // The bounds come from the library's own helper, so this reference cannot reveal a wrong lag
  // range. The test of yin_lag_range with fixed numbers covers that.
  const auto range = melvo_escucha::dsp::detail::yin_lag_range(x.size(), r, lo, hi);
  if (!range) return std::nullopt;
  const auto [t0, t1] = *range;
  std::vector<float> dn;
  float s = 0.0f;
  for (std::size_t tau = t0; tau <= t1; ++tau) {
    float d = 0.0f;
    // The sum runs over the x.size() - tau pairs that fit in the window, so longer lags add fewer
    // terms.
    for (std::size_t i = 0; i + tau < x.size(); ++i) d += (x[i] - x[i + tau]) * (x[i] - x[i + tau]);
    s += d;
    // Each difference is divided by the mean of the differences from t0 up to this lag. The first
    // entry is therefore 1 whenever its difference is positive: d * 1 / d. A sum of zero, as in
    // silence, also gives 1, which avoids 0 / 0 and reads as no dip.
    dn.push_back(s > 0.0f ? d * static_cast<float>(tau - t0 + 1) / s : 1.0f);
  }
  // The size stands for "no lag below theta found yet" and is tested after the loop.
  std::size_t j = dn.size();
  // Takes the first dip under theta, not the deepest, then walks down to its bottom. A periodic
  // signal dips again at multiples of its period, and choosing one of those would report a pitch
  // an octave or more too low.
  for (std::size_t k = 0; k < dn.size(); ++k) {
    if (dn[k] < theta) {
      j = k;
      while (j + 1 < dn.size() && dn[j + 1] < dn[j]) ++j;
      break;
    }
  }
  // Without a dip under theta the lowest entry is used, but only below 0.5. The negated comparison
  // turns away a NaN as well.
  if (j == dn.size()) {
    j = static_cast<std::size_t>(std::min_element(dn.begin(), dn.end()) - dn.begin());
    if (!(dn[j] < 0.5f)) return std::nullopt;
  }
  float lag = static_cast<float>(t0 + j);
  // Fits a parabola through the dip and its two neighbours, so a dip at either end of the range
  // stays on its whole lag. With values 0.2, 0.1, 0.14 the shift is (0.14 - 0.2) / (2 * (0.2 - 0.2
  // - 0.14)) = 0.21, towards the lower neighbour. A nearly zero divisor means the three points are
  // almost in line, and the lag is left as it is.
  if (j > 0 && j + 1 < dn.size()) {
    const float den = 2.0f * (2.0f * dn[j] - dn[j - 1] - dn[j + 1]);
    if (std::fabs(den) > 0.000000001f) lag += (dn[j + 1] - dn[j - 1]) / den;
  }
  // A theta above 1 can accept an entry greater than 1, whose confidence would be negative without
  // the clamp.
  return YinResult{static_cast<float>(r) / lag, std::clamp(1.0f - dn[j], 0.0f, 1.0f)};
}

TEST(YinPitch, AgreesWithEveryLagComputed) {
  std::vector<std::vector<float>> signals;
  signals.push_back(sine(220.0f, 2048));
  signals.push_back(sine(90.0f, 2048, 0.2f));
  signals.push_back(std::vector<float>(2048, 0.0f));
  {
    std::vector<float> rich = sine(150.0f, 2048, 0.3f);
    const auto h2 = sine(300.0f, 2048, 0.25f);
    const auto h3 = sine(450.0f, 2048, 0.2f);
    for (std::size_t i = 0; i < rich.size(); ++i) rich[i] += h2[i] + h3[i];
    signals.push_back(rich);
  }
  {
    std::vector<float> noise(2048);
    std::uint32_t state = 7;
    for (float& v : noise) {
      // The unsigned product wraps, which keeps the sequence the same on each run. The top 24 bits
      // divided by 2^23, minus 1, give samples from -1 up to just below 1.
      state = state * 1664525u + 1013904223u;
      v = static_cast<float>(state >> 8) / 8388608.0f - 1.0f;
    }
    signals.push_back(noise);
  }
  for (std::size_t k = 0; k < signals.size(); ++k) {
    // The large thresholds reach paths the usual ones do not. At 1.5 even silence is accepted: its
    // entries are 1, so the first lag, 36, wins and both sides must report 44100 / 36 = 1225 Hz
    // with confidence 0.
    for (const float theta : {0.05f, 0.15f, 0.6f, 1.5f}) {
      const auto got = yin_pitch(signals[k], kRate, 70.0f, 1200.0f, theta);
      const auto want = reference_yin(signals[k], kRate, 70.0f, 1200.0f, theta);
      ASSERT_EQ(got.has_value(), want.has_value()) << k << " " << theta;
      if (!got) continue;
      EXPECT_NEAR(got->frequency, want->frequency, want->frequency * 1e-4f) << k << " " << theta;
      EXPECT_NEAR(got->confidence, want->confidence, 1e-4f) << k << " " << theta;
    }
  }
}

// The profile normally sums to one, so silence has to skip that division: exact zeros are
// expected, not NaN.
TEST(Chroma, EmptyOrRateZeroIsTwelveZeros) {
  const Chroma zeros{};
  EXPECT_EQ(chroma_audio({}, kRate), zeros);
  EXPECT_EQ(chroma_audio(sine(440.0f, 4410), 0), zeros);
  const std::vector<float> silence(4410, 0.0f);
  EXPECT_EQ(chroma_audio(silence, kRate), zeros);
}

// Classes count semitones up from C, so 440 Hz (A) is 9 and 261.63 Hz (C) is 0.
TEST(Chroma, SteadyToneLandsOnItsClassAndSumsToOne) {
  struct Case {
    float hz;
    std::size_t pitch_class;
  };
  for (const Case c : {Case{440.0f, 9}, Case{261.63f, 0}, Case{392.0f, 7}, Case{155.56f, 3}}) {
    const Chroma ch = chroma_audio(sine(c.hz, 22050), kRate);
    const auto top = static_cast<std::size_t>(std::max_element(ch.begin(), ch.end()) - ch.begin());
    EXPECT_EQ(top, c.pitch_class) << c.hz;
    EXPECT_NEAR(std::accumulate(ch.begin(), ch.end(), 0.0f), 1.0f, 1e-5f);
  }
}

TEST(Chroma, ChordTonesShareTheProfile) {
  const auto x = escucha_test::chord_tones({60, 64, 67}, 1.0f);
  const Chroma ch = chroma_audio(x, kRate);
  std::vector<std::size_t> order(12);
  std::iota(order.begin(), order.end(), 0);
  // Ranks the classes by strength, then puts the best three back in class order, because which
  // chord tone is the strongest does not matter. Notes 60, 64 and 67 modulo 12 are 0, 4 and 7.
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return ch[a] > ch[b]; });
  std::vector<std::size_t> top3(order.begin(), order.begin() + 3);
  std::sort(top3.begin(), top3.end());
  EXPECT_EQ(top3, (std::vector<std::size_t>{0, 4, 7}));
}

TEST(LowPass, PassesThroughWhenRateOrCutOffIsZero) {
  const std::vector<float> x = {0.5f, -1.0f, 0.25f, 2.0f};
  EXPECT_EQ(low_pass(x, 0, 100.0f), x);
  EXPECT_EQ(low_pass(x, kRate, 0.0f), x);
  EXPECT_EQ(low_pass(x, kRate, -3.0f), x);
}

// The filter starts from zero and moves by alpha times the remaining distance on each sample. Here
// alpha = 0.001 / (0.015915 + 0.001) = 0.0591, so the first outputs are 0.0591 and 0.1147.
TEST(LowPass, OnePoleStepResponse) {
  const std::vector<float> step(2000, 1.0f);
  const auto y = low_pass(step, 1000, 10.0f);
  const float dt = 1.0f / 1000.0f;
  const float rc = 1.0f / (6.2831855f * 10.0f);
  const float alpha = dt / (rc + dt);
  EXPECT_FLOAT_EQ(y[0], alpha);
  EXPECT_FLOAT_EQ(y[1], alpha + alpha * (1.0f - alpha));
  EXPECT_NEAR(y.back(), 1.0f, 1e-4f);
  EXPECT_EQ(y.size(), step.size());
}

// Only whole hops make a frame: 300 samples hold none of 441. A hop of 0 counts as 1 and gives 300
// frames. The hop length in seconds is filled in even without frames, and is 0 at rate 0, where
// the division has no meaning.
TEST(BandEnergies, ShortInputHopZeroAndRateZero) {
  const auto x = sine(100.0f, 300);
  const BandEnergies short_one = band_energies(x, kRate, 441);
  EXPECT_TRUE(short_one.low.empty());
  EXPECT_TRUE(short_one.mid.empty());
  EXPECT_TRUE(short_one.high.empty());
  EXPECT_EQ(band_energies(x, kRate, 0), band_energies(x, kRate, 1));
  EXPECT_EQ(band_energies(x, kRate, 1).low.size(), 300u);
  EXPECT_EQ(band_energies(x, 0, 100).hop_seconds, 0.0f);
  EXPECT_FLOAT_EQ(band_energies(x, kRate, 441).hop_seconds, 0.01f);
}

// 44400 samples make 100 hops of 441, and the remaining 300 samples are not reported as a short
// frame.
TEST(BandEnergies, FramesDropTheTailAndBandsSeparateLowFromHigh) {
  const auto low_tone = sine(50.0f, 44100 + 300);
  const auto high_tone = sine(10000.0f, 44100 + 300);
  const BandEnergies lo = band_energies(low_tone, kRate, 441);
  const BandEnergies hi = band_energies(high_tone, kRate, 441);
  ASSERT_EQ(lo.low.size(), 100u);
  EXPECT_EQ(lo.mid.size(), 100u);
  EXPECT_EQ(lo.high.size(), 100u);
  // Past the filters' settling, a 50 Hz tone lives in the low band and a 10 kHz tone in the high.
  EXPECT_GT(lo.low[50], 10.0f * lo.high[50]);
  EXPECT_GT(lo.low[50], 2.0f * lo.mid[50]);
  EXPECT_GT(hi.high[50], 10.0f * hi.low[50]);
  EXPECT_GT(hi.high[50], 2.0f * hi.mid[50]);
}

// Fixes the band definitions: low is the 150 Hz low pass, mid is the 2000 Hz one minus the 150 Hz
// one, high is the input minus the 4000 Hz one. Equality is exact, so reordering the float
// operations in band_energies can fail this test. 9000 / 220 gives 40 full frames.
TEST(BandEnergies, MatchTheFilteredCopies) {
  std::vector<float> x = sine(80.0f, 9000, 0.4f);
  const auto mid_tone = sine(900.0f, 9000, 0.3f);
  const auto high_tone = sine(9000.0f, 9000, 0.2f);
  for (std::size_t i = 0; i < x.size(); ++i) x[i] += mid_tone[i] + high_tone[i];
  const auto lp150 = low_pass(x, kRate, 150.0f);
  const auto lp2000 = low_pass(x, kRate, 2000.0f);
  const auto lp4000 = low_pass(x, kRate, 4000.0f);
  const BandEnergies got = band_energies(x, kRate, 220);
  ASSERT_EQ(got.low.size(), 40u);
  for (std::size_t k = 0; k < got.low.size(); ++k) {
    std::vector<float> mid(220);
    std::vector<float> high(220);
    for (std::size_t i = 0; i < 220; ++i) {
      mid[i] = lp2000[k * 220 + i] - lp150[k * 220 + i];
      high[i] = x[k * 220 + i] - lp4000[k * 220 + i];
    }
    EXPECT_EQ(got.low[k], rms(std::span<const float>(lp150).subspan(k * 220, 220))) << k;
    EXPECT_EQ(got.mid[k], rms(mid)) << k;
    EXPECT_EQ(got.high[k], rms(high)) << k;
  }
}

// The envelope holds the rise in level from one frame to the next, and the first frame rises from
// zero. A constant -0.25 has level 0.25, so the values are 0.25 and then zeros.
TEST(OnsetEnvelope, ConstantSignalRisesOnceThenStaysFlat) {
  for (const float c : {0.5f, -0.25f}) {
    const std::vector<float> x(1000, c);
    const OnsetEnvelope env = onset_envelope(x, 1000, 100);
    ASSERT_EQ(env.values.size(), 10u);
    EXPECT_FLOAT_EQ(env.values[0], std::fabs(c));
    for (std::size_t i = 1; i < env.values.size(); ++i) EXPECT_FLOAT_EQ(env.values[i], 0.0f) << i;
    EXPECT_FLOAT_EQ(env.hop_seconds, 0.1f);
  }
  EXPECT_TRUE(onset_envelope(std::vector<float>(50, 1.0f), 1000, 100).values.empty());
  EXPECT_EQ(onset_envelope(std::vector<float>(50, 1.0f), 0, 0).hop_seconds, 0.0f);
  EXPECT_EQ(onset_envelope(std::vector<float>(50, 1.0f), 1000, 0).values.size(), 50u);
}

TEST(OnsetEnvelope, MarksTheStartOfEachBurst) {
  std::vector<float> x(44100, 0.0f);
  escucha_test::add_bursts(x, {0.25f, 0.75f}, 1000.0f, 0.8f, 0.01f);
  const OnsetEnvelope env = onset_envelope(x, kRate, 441);
  // Searches a part of the envelope but returns the index from its beginning. The bursts start at
  // samples 11025 and 33075, exactly frames 25 and 75, which the tolerance of one around 24 and 74
  // accepts.
  const auto peak = [&](std::size_t from, std::size_t to) {
    return static_cast<std::size_t>(std::max_element(env.values.begin() + from, env.values.begin() + to) -
                                    env.values.begin());
  };
  EXPECT_NEAR(static_cast<double>(peak(0, 50)), 24.0, 1.0);
  EXPECT_NEAR(static_cast<double>(peak(50, 100)), 74.0, 1.0);
  // A falling level counts as zero, so the decay of a burst never shows as a negative value.
  for (const float v : env.values) EXPECT_GE(v, 0.0f);
}

TEST(Rms, EmptyAndKnownValues) {
  EXPECT_EQ(rms({}), 0.0f);
  const std::vector<float> x = {3.0f, -4.0f};
  EXPECT_FLOAT_EQ(rms(x), std::sqrt(12.5f));
}

}  // namespace
