#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <optional>
#include <vector>

#include <melvo_core/audio_clip.hpp>
#include <melvo_core/scale.hpp>
#include <melvo_synth/voice.hpp>
#include <melvo_synth/voice_cache.hpp>

namespace {

namespace v = melvo_synth::voice;
using melvo_core::pitch::PitchClass;
using melvo_core::scale::Scale;

constexpr std::uint32_t kRate = 44100;

// A voice-like tone: a fundamental with two weaker harmonics.
std::vector<float> harmonic_tone(double hz, double seconds, std::uint32_t rate = kRate, double amp = 0.5) {
  const auto n = static_cast<std::size_t>(seconds * rate);
  std::vector<float> x(n);
  for (std::size_t i = 0; i < n; ++i) {
    const double ph = 2.0 * std::numbers::pi * hz * static_cast<double>(i) / rate;
    x[i] = static_cast<float>(amp * (std::sin(ph) + 0.5 * std::sin(2 * ph + 0.3) + 0.25 * std::sin(3 * ph + 1.1)) /
                              1.75);
  }
  return x;
}

std::vector<float> sine(double hz, std::size_t n, std::uint32_t rate = kRate, double amp = 0.5) {
  std::vector<float> x(n);
  for (std::size_t i = 0; i < n; ++i) {
    x[i] = static_cast<float>(amp * std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(i) / rate));
  }
  return x;
}

// An estimate independent of the code under test: normalised autocorrelation in doubles over a
// stretch of the signal, the first lag close to the best one, refined by a parabola.
double measured_hz(const std::vector<float>& x, std::size_t from, std::size_t len, std::uint32_t rate = kRate) {
  const std::size_t lo = rate / 1000, hi = rate / 60;
  std::vector<double> r(hi + 2, 0.0);
  for (std::size_t lag = lo; lag <= hi + 1; ++lag) {
    double xy = 0, xx = 0, yy = 0;
    for (std::size_t k = 0; k < len; ++k) {
      const double a = x[from + k], b = x[from + k + lag];
      xy += a * b;
      xx += a * a;
      yy += b * b;
    }
    r[lag] = xx > 0 && yy > 0 ? xy / std::sqrt(xx * yy) : 0.0;
  }
  double best = 0;
  for (std::size_t lag = lo; lag <= hi; ++lag) best = std::max(best, r[lag]);
  for (std::size_t lag = lo + 1; lag <= hi; ++lag) {
    if (r[lag] >= 0.9 * best && r[lag] >= r[lag - 1] && r[lag] >= r[lag + 1]) {
      const double a = r[lag - 1], b = r[lag], c = r[lag + 1];
      const double den = a - 2 * b + c;
      const double off = den != 0 ? 0.5 * (a - c) / den : 0.0;
      return rate / (static_cast<double>(lag) + off);
    }
  }
  return 0.0;
}

double cents(double hz, double ref) { return 1200.0 * std::log2(hz / ref); }

// ---- small inputs and the unchanged paths ---------------------------------------------------

TEST(Voice, SmallInputsAndTinyShiftsComeBackUnchanged) {
  const std::vector<float> short_tone = harmonic_tone(220, 2047.0 / kRate);
  ASSERT_EQ(short_tone.size(), 2047u);
  EXPECT_EQ(v::psola_shift(short_tone, kRate, 12.0f, 3.0f), short_tone);
  EXPECT_EQ(v::autotune(short_tone, kRate, std::nullopt, 1.0f, 0.0f), short_tone);

  const std::vector<float> tone = harmonic_tone(220, 0.5);
  struct Case {
    std::uint32_t rate;
    float pitch, formant;
  };
  for (const Case c : {Case{kRate, 0.0f, 0.0f}, Case{kRate, 0.0009f, -0.0009f}, Case{kRate, -0.0005f, 0.0f},
                       Case{0, 12.0f, 0.0f}}) {
    EXPECT_EQ(v::psola_shift(tone, c.rate, c.pitch, c.formant), tone) << c.pitch << " " << c.formant;
  }
  EXPECT_EQ(v::autotune(tone, 0, std::nullopt, 1.0f, 0.0f), tone);
  // 0.002 is past the threshold.
  EXPECT_NE(v::psola_shift(tone, kRate, 0.002f, 0.0f), tone);
}

TEST(Voice, SilenceHasNoMarksAndFallsBackToTheTimeStretch) {
  const std::vector<float> silence(8192, 0.0f);
  EXPECT_TRUE(v::pitch_marks(silence, kRate).marks.empty());
  EXPECT_EQ(v::autotune(silence, kRate, std::nullopt, 1.0f, 0.0f), silence);

  // Far too quiet for a period (window energy below 0.000001), yet not silent.
  const std::vector<float> whisper = sine(220, 8192, kRate, 0.00001);
  EXPECT_TRUE(v::pitch_marks(whisper, kRate).marks.empty());
  EXPECT_EQ(v::autotune(whisper, kRate, std::nullopt, 1.0f, 0.0f), whisper);
  const std::vector<float> shifted = v::psola_shift(whisper, kRate, 12.0f, 5.0f);
  EXPECT_EQ(shifted, v::pitch_shift(whisper, 12.0f));
  EXPECT_NE(shifted, whisper);
  EXPECT_EQ(shifted.size(), whisper.size());
}

// ---- exact outputs --------------------------------------------------------------------------

TEST(Voice, PitchShiftOfASmallInputKeepsEveryOtherSampleAndPads) {
  std::vector<float> x(1000);
  for (std::size_t i = 0; i < x.size(); ++i) x[i] = static_cast<float>(i) * 0.001f - 0.3f;
  const std::vector<float> y = v::pitch_shift(x, 12.0f);
  ASSERT_EQ(y.size(), 1000u);
  for (std::size_t i = 0; i < 500; ++i) ASSERT_EQ(y[i], x[2 * i]) << i;
  for (std::size_t i = 500; i < 1000; ++i) ASSERT_EQ(y[i], 0.0f) << i;
  // Down an octave: midpoints in between, then the last sample repeated, cut to the length.
  const std::vector<float> down = v::pitch_shift(x, -12.0f);
  ASSERT_EQ(down.size(), 1000u);
  EXPECT_EQ(down[0], x[0]);
  EXPECT_FLOAT_EQ(down[1], (x[0] + x[1]) / 2);
  EXPECT_EQ(down[998], x[499]);
  EXPECT_EQ(v::pitch_shift(x, 0.0005f), x);
  EXPECT_TRUE(v::pitch_shift({}, 5.0f).empty());
}

TEST(Voice, ResampleIsLinearInterpolation) {
  const std::vector<float> x = {1.0f, 2.0f, 3.0f, 4.0f};
  EXPECT_EQ(v::resample(x, 2.0f), (std::vector<float>{1.0f, 1.5f, 2.0f, 2.5f, 3.0f, 3.5f, 4.0f, 4.0f}));
  EXPECT_EQ(v::resample(x, 0.5f), (std::vector<float>{1.0f, 3.0f}));
  EXPECT_EQ(v::resample(x, 1.0000001f), x);
  EXPECT_EQ(v::resample(x, 0.01f).size(), 1u);  // at least one sample
  EXPECT_TRUE(v::resample({}, 2.0f).empty());
}

TEST(Voice, AnalysisConstantsPerRate) {
  struct Case {
    std::uint32_t rate;
    std::size_t min_lag, max_lag, hop;
  };
  for (const Case c : {Case{44100, 44, 630, 128}, Case{48000, 48, 685, 128}, Case{16000, 16, 228, 128},
                       Case{192000, 192, 2742, 192}, Case{1000, 2, 14, 128}}) {
    EXPECT_EQ(v::analysis_constants(c.rate, 1'000'000), (v::AnalysisConstants{c.min_lag, c.max_lag, c.hop}))
        << c.rate;
  }
  // Short input: half its length, but never below min_lag + 1.
  EXPECT_EQ(v::analysis_constants(44100, 600).max_lag, 300u);
  EXPECT_EQ(v::analysis_constants(44100, 10).max_lag, 45u);
}

TEST(Voice, LocalPeriodFindsThePeriodOrNothing) {
  // 441 Hz at 44100 Hz: exactly 100 samples.
  const std::vector<float> tone = sine(441, 4000);
  EXPECT_EQ(v::local_period(tone, 1000, 44, 630), 100.0f);
  EXPECT_EQ(v::detect_pitch_hz(tone, kRate), 441.0f);
  EXPECT_EQ(v::detect_pitch_hz(tone, 0), std::nullopt);
  EXPECT_EQ(v::detect_pitch_hz(std::vector<float>(80, 0.5f), kRate), std::nullopt);  // shorter than 2 × 44
  EXPECT_EQ(v::detect_pitch_hz(std::vector<float>(4000, 0.0f), kRate), std::nullopt);

  // Every correlation negative.
  const std::vector<float> alternating = {1.0f, -1.0f, 1.0f, -1.0f};
  EXPECT_EQ(v::local_period(alternating, 2, 1, 2), std::nullopt);
  // Best correlation below 0.3: a deterministic noise.
  std::vector<float> noise(4000);
  std::uint32_t s = 12345;
  for (float& f : noise) {
    s = s * 1664525u + 1013904223u;
    f = static_cast<float>(s >> 8) / 16777216.0f - 0.5f;
  }
  EXPECT_EQ(v::local_period(noise, 2000, 44, 630), std::nullopt);
  // Energy below 0.000001.
  EXPECT_EQ(v::local_period(sine(441, 4000, kRate, 0.00001), 1000, 44, 630), std::nullopt);
  // Windows too short for the shortest lag, or past the end.
  EXPECT_EQ(v::local_period(tone, 10, 44, 30), std::nullopt);
  EXPECT_EQ(v::local_period(tone, 100000, 44, 630), std::nullopt);
}

TEST(Voice, MarksFollowThePeriod) {
  const std::vector<float> tone = sine(441, 8820);
  const v::PitchMarks pm = v::pitch_marks(tone, kRate);
  ASSERT_GT(pm.marks.size(), 80u);
  ASSERT_EQ(pm.periods.size(), pm.marks.size());
  ASSERT_EQ(pm.voiced.size(), pm.marks.size());
  // The first mark is the peak of the first period: a quarter period in.
  EXPECT_EQ(pm.marks[0], 25u);
  for (std::size_t i = 1; i < pm.marks.size(); ++i) {
    EXPECT_EQ(pm.marks[i] - pm.marks[i - 1], 100u) << i;
    EXPECT_EQ(pm.periods[i], 100.0f);
    EXPECT_TRUE(pm.voiced[i]);
  }
  // The marks stop once the next one would reach past the end.
  EXPECT_GE(pm.marks.back() + 200, tone.size());
}

TEST(Voice, SynthesisWithUnitRatiosRebuildsTheInput) {
  std::vector<float> x = harmonic_tone(441, 0.1);
  const std::vector<std::size_t> marks = {1000, 1100, 1200};
  const std::vector<float> periods = {100.0f, 100.0f, 100.0f};
  const std::vector<float> ones = {1.0f, 1.0f, 1.0f};
  const std::vector<float> y = v::psola_synth(x, marks, periods, ones, 1.0f);
  ASSERT_EQ(y.size(), x.size());
  for (std::size_t i = 0; i < x.size(); ++i) {
    if (i <= 900 || i >= 1300) {
      ASSERT_EQ(y[i], x[i]) << i;  // no grain weight there: the input itself
    } else {
      ASSERT_NEAR(y[i], x[i], 1e-5) << i;  // each grain put back where it was taken
    }
  }
  // Doubled ratio: grains at 1000, 1050, 1100, 1150, 1200, the one at 1050 taken from mark 1000
  // (a tie keeps the earlier mark), so it lands 50 samples later than its source.
  const std::vector<float> twos = {2.0f, 2.0f, 2.0f};
  const std::vector<float> z = v::psola_synth(x, marks, periods, twos, 1.0f);
  EXPECT_NE(z, y);
  EXPECT_EQ(z[900], x[900]);
  // Ratios and formant factors beyond the limits act as the limits.
  const std::vector<float> fours = {4.0f, 4.0f, 4.0f};
  EXPECT_EQ(v::psola_synth(x, marks, periods, fours, 5.0f), v::psola_synth(x, marks, periods, twos, 2.0f));
  // No marks: the input.
  EXPECT_EQ(v::psola_synth(x, {}, {}, {}, 1.0f), x);
}

// ---- signal tests ---------------------------------------------------------------------------

TEST(Voice, OctaveUpDoublesThePitchAndKeepsTheLength) {
  const std::vector<float> tone = harmonic_tone(220, 1.0);
  EXPECT_NEAR(measured_hz(tone, 20000, 4096), 220.0, 0.5);
  const std::vector<float> up = v::psola_shift(tone, kRate, 12.0f, 0.0f);
  ASSERT_EQ(up.size(), tone.size());
  EXPECT_NEAR(cents(measured_hz(up, 20000, 4096), 440.0), 0.0, 10.0);
  const std::vector<float> down = v::psola_shift(tone, kRate, -7.0f, 0.0f);
  ASSERT_EQ(down.size(), tone.size());
  EXPECT_NEAR(cents(measured_hz(down, 20000, 4096), 220.0 * std::pow(2.0, -7.0 / 12.0)), 0.0, 10.0);
  const std::vector<float> fifth = v::psola_shift(tone, kRate, 7.0f, 0.0f);
  EXPECT_NEAR(cents(measured_hz(fifth, 20000, 4096), 220.0 * std::pow(2.0, 7.0 / 12.0)), 0.0, 10.0);
  // Formants alone leave the pitch where it was.
  const std::vector<float> formant = v::psola_shift(tone, kRate, 0.0f, 5.0f);
  EXPECT_NE(formant, tone);
  EXPECT_NEAR(cents(measured_hz(formant, 20000, 4096), 220.0), 0.0, 10.0);
  // Two octaves act as one: the ratio and the formant factor are limited to 2.
  EXPECT_EQ(v::psola_shift(tone, kRate, 24.0f, 0.0f), up);
  EXPECT_EQ(v::psola_shift(tone, kRate, 12.0f, 24.0f), v::psola_shift(tone, kRate, 12.0f, 12.0f));
}

TEST(Voice, TimeStretchFallbackShiftsThePitchToo) {
  // pitch_shift on its own (the path for recordings without marks).
  const std::vector<float> tone = harmonic_tone(220, 1.0);
  const std::vector<float> up = v::pitch_shift(tone, 12.0f);
  ASSERT_EQ(up.size(), tone.size());
  EXPECT_NEAR(cents(measured_hz(up, 10000, 4096), 440.0), 0.0, 10.0);
  const std::vector<float> down = v::pitch_shift(tone, -5.0f);
  ASSERT_EQ(down.size(), tone.size());
  EXPECT_NEAR(cents(measured_hz(down, 10000, 4096), 220.0 * std::pow(2.0, -5.0 / 12.0)), 0.0, 10.0);
  // Shifts past two octaves act as two octaves, so memory stays bounded.
  EXPECT_EQ(v::pitch_shift(tone, 1000.0f), v::pitch_shift(tone, 24.0f));
  EXPECT_EQ(v::pitch_shift(tone, -1e30f), v::pitch_shift(tone, -24.0f));
}

TEST(Voice, AutotunePullsAToneOntoTheSemitone) {
  const double sharp = 220.0 * std::pow(2.0, 0.30 / 12.0);  // A3 + 30 cents
  const std::vector<float> tone = harmonic_tone(sharp, 1.0);
  EXPECT_NEAR(cents(measured_hz(tone, 20000, 4096), 220.0), 30.0, 2.0);
  const std::vector<float> tuned = v::autotune(tone, kRate, std::nullopt, 1.0f, 0.0f);
  ASSERT_EQ(tuned.size(), tone.size());
  EXPECT_NEAR(cents(measured_hz(tuned, 20000, 4096), 220.0), 0.0, 5.0);
  // Half strength goes half way.
  const std::vector<float> half = v::autotune(tone, kRate, std::nullopt, 0.5f, 0.0f);
  EXPECT_NEAR(cents(measured_hz(half, 20000, 4096), 220.0), 15.0, 5.0);
}

TEST(Voice, AutotuneWithAScaleMovesToTheScaleNote) {
  const double cs4 = 440.0 * std::pow(2.0, (61 - 69) / 12.0);
  const double d4 = 440.0 * std::pow(2.0, (62 - 69) / 12.0);
  const std::vector<float> tone = harmonic_tone(cs4, 1.0);
  const std::vector<float> in_c = v::autotune(tone, kRate, Scale::major(PitchClass::C), 1.0f, 0.0f);
  EXPECT_NEAR(cents(measured_hz(in_c, 20000, 4096), d4), 0.0, 8.0);
  const std::vector<float> chromatic = v::autotune(tone, kRate, std::nullopt, 1.0f, 0.0f);
  EXPECT_NEAR(cents(measured_hz(chromatic, 20000, 4096), cs4), 0.0, 8.0);
}

TEST(Voice, AutotuneStrengthZeroIsUnitRatiosAndTheGlideTakesTime) {
  const std::vector<float> tone = harmonic_tone(220.0 * std::pow(2.0, 0.4 / 12.0), 1.0);
  const v::PitchMarks pm = v::pitch_marks(tone, kRate);
  ASSERT_GE(pm.marks.size(), 3u);
  const std::vector<float> ones(pm.marks.size(), 1.0f);
  EXPECT_EQ(v::autotune(tone, kRate, std::nullopt, 0.0f, 0.0f), v::psola_synth(tone, pm.marks, pm.periods, ones, 1.0f));
  // Retune 300 ms: the start still near the input, the end on the note.
  const std::vector<float> glide = v::autotune(tone, kRate, std::nullopt, 1.0f, 300.0f);
  const double early = cents(measured_hz(glide, 600, 1024), 220.0);
  const double late = cents(measured_hz(glide, 36000, 4096), 220.0);
  EXPECT_GT(early, 25.0);
  EXPECT_NEAR(late, 0.0, 5.0);
}

TEST(Voice, AutotuneHoldsTheValueOverUnvoicedStretches) {
  // Sharp tone, a gap of near-silence, the tone again: with a long retune the second part starts
  // from the value reached at the end of the first, not from 0.
  std::vector<float> x = harmonic_tone(220.0 * std::pow(2.0, 0.4 / 12.0), 0.6);
  const std::vector<float> tail = x;
  x.insert(x.end(), 8820, 0.0f);
  x.insert(x.end(), tail.begin(), tail.end());
  const std::vector<float> tuned = v::autotune(x, kRate, std::nullopt, 1.0f, 150.0f);
  const std::size_t second = tail.size() + 8820;
  const double first_start = cents(measured_hz(tuned, 3000, 2048), 220.0);
  const double second_start = cents(measured_hz(tuned, second + 3000, 2048), 220.0);
  EXPECT_GT(first_start, second_start + 10.0);
  EXPECT_NEAR(second_start, 0.0, 8.0);
}

TEST(Voice, TuneCorrection) {
  EXPECT_EQ(v::tune_correction_semitones(0.0f, 1.5f, std::nullopt), 1.5f);
  EXPECT_EQ(v::tune_correction_semitones(-3.0f, -2.0f, std::nullopt), -2.0f);
  EXPECT_NEAR(v::tune_correction_semitones(440.0f, 0.0f, std::nullopt), 0.0f, 1e-5);
  EXPECT_NEAR(v::tune_correction_semitones(440.0f * std::exp2(0.3f / 12.0f), 0.0f, std::nullopt), -0.3f, 1e-4);
  EXPECT_NEAR(v::tune_correction_semitones(440.0f, 2.0f, std::nullopt), 2.0f, 1e-5);
  const float cs4 = 440.0f * std::exp2(-8.0f / 12.0f);
  EXPECT_NEAR(v::tune_correction_semitones(cs4, 0.0f, Scale::major(PitchClass::C)), 1.0f, 1e-4);
}

// ---- the cache ------------------------------------------------------------------------------

TEST(VoiceCache, ShiftedClipsAreComputedOnce) {
  v::ClipCache cache;
  melvo_core::audio_clip::AudioClip clip;
  clip.samples = harmonic_tone(220, 0.3, 22050);
  clip.sample_rate = 22050;
  clip.pitch_semitones = 3.0f;
  const std::vector<float> expected = v::psola_shift(clip.resampled(kRate), kRate, 3.0f, 0.0f);

  const v::SharedSamples first = cache.shifted(clip, kRate);
  EXPECT_EQ(*first, expected);
  EXPECT_EQ(cache.stats().misses, 1u);
  const v::SharedSamples again = cache.shifted(clip, kRate);
  EXPECT_EQ(again, first);  // the very same list
  EXPECT_EQ(cache.stats().hits, 1u);

  // Equal samples in storage of their own (a reloaded clip) are found by their digest.
  melvo_core::audio_clip::AudioClip reloaded = clip;
  reloaded.samples = clip.samples.to_vector();
  ASSERT_FALSE(reloaded.samples.shares_storage_with(clip.samples));
  EXPECT_EQ(cache.shifted(reloaded, kRate), first);
  EXPECT_EQ(cache.stats().hits, 2u);

  // Any setting that changes the result is a new entry.
  melvo_core::audio_clip::AudioClip other = clip;
  other.formant_semitones = 2.0f;
  EXPECT_EQ(*cache.shifted(other, kRate), v::psola_shift(clip.resampled(kRate), kRate, 3.0f, 2.0f));
  EXPECT_EQ(*cache.shifted(clip, 48000), v::psola_shift(clip.resampled(48000), 48000, 3.0f, 0.0f));
  melvo_core::audio_clip::AudioClip changed = clip;
  std::vector<float> edited = clip.samples.to_vector();
  edited[100] += 0.25f;
  changed.samples = edited;
  EXPECT_EQ(*cache.shifted(changed, kRate), v::psola_shift(changed.resampled(kRate), kRate, 3.0f, 0.0f));
  EXPECT_EQ(cache.stats().misses, 4u);
  EXPECT_EQ(cache.stats().entries, 4u);
}

TEST(VoiceCache, TunedClipsAndTheMemoryBound) {
  melvo_core::audio_clip::AudioClip clip;
  clip.samples = harmonic_tone(225, 0.3);
  const v::Tuning tuning{Scale::major(PitchClass::C), 0.8f, 20.0f};
  const std::vector<float> expected = v::autotune(clip.samples.view(), kRate, tuning.scale, 0.8f, 20.0f);

  // Room for one entry only: the older one goes.
  const std::size_t one = clip.samples.size() * 2 * sizeof(float);
  v::ClipCache cache(one + 16);
  EXPECT_EQ(*cache.tuned(clip, tuning), expected);
  EXPECT_EQ(cache.tuned(clip, tuning), cache.tuned(clip, tuning));
  EXPECT_EQ(cache.stats().hits, 2u);
  v::Tuning other = tuning;
  other.scale = std::nullopt;
  EXPECT_EQ(*cache.tuned(clip, other), v::autotune(clip.samples.view(), kRate, std::nullopt, 0.8f, 20.0f));
  EXPECT_EQ(cache.stats().entries, 1u);
  EXPECT_LE(cache.stats().bytes, one + 16);

  // Too large to keep at all: computed, never stored.
  v::ClipCache tiny(64);
  EXPECT_EQ(*tiny.tuned(clip, tuning), expected);
  EXPECT_EQ(tiny.stats().entries, 0u);
}

}  // namespace
