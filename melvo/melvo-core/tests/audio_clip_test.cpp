/*
 * Exercises audio clips and the sample storage behind them: content digests, baking and restoring,
 * peak level, resampling and equality. A copied clip shares its storage with the source until one
 * side's samples are replaced, and several tests rely on that. Baking keeps the first original in
 * the backup, which restoring reads back, so those checks follow that order. Expected floats are
 * compared exactly, without a tolerance.
 */
#include "melvo_core/audio_clip.hpp"

#include <gtest/gtest.h>

#include <thread>

#include <cmath>
#include <limits>
#include <vector>

namespace {

using melvo_core::audio_clip::AudioClip;
using melvo_core::audio_clip::Samples;

const float kNaN = std::numeric_limits<float>::quiet_NaN();

// Fields other than samples and rate keep their defaults. Each call makes storage of its own, so
// two clips built from equal lists are equal without sharing.
AudioClip clip_with(std::vector<float> samples, std::uint32_t rate) {
  AudioClip c;
  c.samples = std::move(samples);
  c.sample_rate = rate;
  return c;
}

// Digests computed with the b3sum tool over files holding the same bytes.
TEST(AudioClipTest, ContentHashOfEmptyClipAt44100) {
  EXPECT_EQ(clip_with({}, 44100).content_hash(),
            "a81adc1ae6498efe0f940fc6a5bf8d435d392176eeba94825c4695f262e97ce3");
}

TEST(AudioClipTest, ContentHashCoversRateAndSamples) {
  // Both clips hold the same four samples, so only the rate can make the two digests differ.
  const AudioClip a = clip_with({0.5f, -0.25f, 1.0f, 0.0f}, 44100);
  const AudioClip b = clip_with({0.5f, -0.25f, 1.0f, 0.0f}, 48000);
  EXPECT_EQ(a.content_hash(), "4fa4980658d5a8881afe2932e8507d827656edf6a69b84b6bbd1937d7d696c9d");
  EXPECT_EQ(b.content_hash(), "d6340ebdfaf4eb487b607a40eb26d479a221e733b95c99b8d626aafa153f9e07");
}

TEST(AudioClipTest, ContentHashOfALongClipIgnoresBackupAndOtherFields) {
  std::vector<float> s;
  // The remainder runs from 0 to 200, so samples stay within -1 and 1: i = 0 gives -1.0 and i = 6
  // gives (21 - 100) / 100 = -0.79. The expected digest belongs to exactly these 3000 floats, so
  // changing the formula or the count needs a new digest.
  for (int i = 0; i < 3000; ++i) s.push_back(static_cast<float>(((i * 37) % 201 - 100) / 100.0));
  AudioClip c = clip_with(s, 22050);
  const std::string expected = "20fd89e65ff9a369193fa8af3e6bd626a67fc7be3d8d673892fc71b55ab9a5ae";
  EXPECT_EQ(c.content_hash(), expected);
  c.backup = Samples{1.0f, 2.0f};
  c.hash = "something";
  c.start_beat = 3;
  c.pitch_semitones = 2;
  c.formant_semitones = -1;
  EXPECT_EQ(c.content_hash(), expected);
}

TEST(AudioClipTest, TheDigestIsRememberedPerRateWithTheSamples) {
  // Asked of copies, from several threads, at two rates, and of equal samples in storage of their
  // own: always the digest of the rate and the samples.
  const AudioClip a = clip_with({0.5f, -0.25f, 1.0f, 0.0f}, 44100);
  // The copy shares a's storage and changes only its own rate, so a digest remembered there
  // without its rate would be wrong for one of the two.
  AudioClip b = a;
  b.sample_rate = 48000;
  std::vector<std::string> got(8);
  {
    // The jthreads join when this block closes, so the results are read only after all writes are
    // done. Each thread writes its own element of a vector already at full size, so no lock is
    // needed.
    std::vector<std::jthread> threads;
    for (std::size_t i = 0; i < got.size(); ++i)
      threads.emplace_back([&, i] { got[i] = (i % 2 == 0 ? a : b).content_hash(); });
  }
  for (std::size_t i = 0; i < got.size(); ++i)
    EXPECT_EQ(got[i], i % 2 == 0 ? "4fa4980658d5a8881afe2932e8507d827656edf6a69b84b6bbd1937d7d696c9d"
                                 : "d6340ebdfaf4eb487b607a40eb26d479a221e733b95c99b8d626aafa153f9e07");
  EXPECT_TRUE(a.samples.shares_storage_with(b.samples));
  const AudioClip other = clip_with({0.5f, -0.25f, 1.0f, 0.0f}, 44100);
  EXPECT_FALSE(other.samples.shares_storage_with(a.samples));
  EXPECT_EQ(other.content_hash(), a.content_hash());
  EXPECT_EQ(a.samples.content_hash(48000), b.content_hash());
}

TEST(AudioClipTest, BakeTwiceThenRestoreBringsBackTheOriginal) {
  AudioClip c = clip_with({0.1f, 0.2f}, 44100);
  c.pitch_semitones = 3;
  c.formant_semitones = -2;
  c.start_beat = 1.5f;
  c.hash = std::string(64, 'a');
  c.bake(std::vector<float>{0.3f});
  EXPECT_EQ(c.samples, (Samples{0.3f}));
  ASSERT_TRUE(c.backup);
  EXPECT_EQ(*c.backup, (Samples{0.1f, 0.2f}));
  // The second bake must not overwrite the backup with {0.3}, or restoring would bring back a
  // baked result instead of the original.
  c.bake(std::vector<float>{0.4f, 0.5f, 0.6f});
  EXPECT_EQ(c.samples, (Samples{0.4f, 0.5f, 0.6f}));
  EXPECT_EQ(*c.backup, (Samples{0.1f, 0.2f}));
  // Baking leaves shifts, start and hash alone.
  EXPECT_EQ(c.pitch_semitones, 3);
  EXPECT_EQ(c.formant_semitones, -2);
  EXPECT_EQ(c.start_beat, 1.5f);
  EXPECT_EQ(c.hash, std::string(64, 'a'));

  c.restore_original();
  EXPECT_EQ(c.samples, (Samples{0.1f, 0.2f}));
  EXPECT_FALSE(c.backup);
  EXPECT_EQ(c.pitch_semitones, 0);
  EXPECT_EQ(c.formant_semitones, 0);
  EXPECT_EQ(c.start_beat, 1.5f);
}

// With no backup there is nothing to bring back, yet the shifts are still set to zero.
TEST(AudioClipTest, RestoreWithoutBakeKeepsSamplesAndClearsShifts) {
  AudioClip c = clip_with({0.7f, -0.7f}, 44100);
  c.pitch_semitones = 5;
  c.formant_semitones = 1;
  c.restore_original();
  EXPECT_EQ(c.samples, (Samples{0.7f, -0.7f}));
  EXPECT_FALSE(c.backup);
  EXPECT_EQ(c.pitch_semitones, 0);
  EXPECT_EQ(c.formant_semitones, 0);
}

TEST(AudioClipTest, BakeOfAnEmptyClipKeepsAnEmptyBackup) {
  AudioClip c = clip_with({}, 44100);
  c.bake(std::vector<float>{1.0f});
  // An empty backup is not the same as none: it records that the original had no samples, so
  // restoring empties the clip instead of leaving {1.0}.
  ASSERT_TRUE(c.backup);
  EXPECT_TRUE(c.backup->empty());
  c.restore_original();
  EXPECT_TRUE(c.samples.empty());
}

TEST(AudioClipTest, PeakIgnoresNaN) {
  // The peak is the largest absolute value and is not capped at 1. NaN stands both before and
  // after -0.3, so it must neither stick as the running maximum nor replace it.
  struct Case {
    std::vector<float> samples;
    float peak;
  } cases[] = {
      {{}, 0.0f},
      {{0.25f, -0.75f, 0.5f}, 0.75f},
      {{kNaN, -0.3f, kNaN}, 0.3f},
      {{kNaN}, 0.0f},
      {{-2.0f, 1.5f}, 2.0f},
  };
  for (const auto& c : cases) EXPECT_EQ(clip_with(c.samples, 44100).peak(), c.peak);
}

TEST(AudioClipTest, ResampleDoublesWithMidpointsAndHeldEnd) {
  // Output i reads input position i × 22050 / 44100 = i / 2. Output 3 sits at 1.5, halfway between
  // 1.0 and 0.5, giving 0.75; output 7 sits at 3.5, past the last sample, so it repeats -0.5.
  const AudioClip c = clip_with({0.0f, 1.0f, 0.5f, -0.5f}, 22050);
  EXPECT_EQ(c.resampled(44100), (std::vector<float>{0.0f, 0.5f, 1.0f, 0.75f, 0.5f, 0.0f, -0.5f, -0.5f}));
}

TEST(AudioClipTest, ResampleDown) {
  // 6 samples at 48000 → 3 at 24000: every second input sample.
  const AudioClip c = clip_with({1, 2, 3, 4, 5, 6}, 48000);
  EXPECT_EQ(c.resampled(24000), (std::vector<float>{1, 3, 5}));
  // 5 samples halved: round(2.5) = 3 (half away from zero), positions 0, 2, 4.
  const AudioClip odd = clip_with({1, 2, 3, 4, 5}, 48000);
  EXPECT_EQ(odd.resampled(24000), (std::vector<float>{1, 3, 5}));
  // 44100 → 48000 on 441 samples gives 480.
  const AudioClip ramp = clip_with(std::vector<float>(441, 0.25f), 44100);
  const auto out = ramp.resampled(48000);
  ASSERT_EQ(out.size(), 480u);
  for (const float v : out) EXPECT_EQ(v, 0.25f);
}

TEST(AudioClipTest, ResampleUnchangedCases) {
  const std::vector<float> s = {0.1f, 0.2f, 0.3f};
  struct Case {
    std::uint32_t clip_rate;
    std::uint32_t target;
  } cases[] = {
      {44100, 0},      // no target rate
      {0, 44100},      // no clip rate
      {44100, 44100},  // same rate
      {1, 44100},      // implausible clip rates are not blown up
      {999, 48000},
  };
  // The input comes back unchanged. Taken literally, a clip rate of 1 would stretch these 3
  // samples to 3 × 44100 = 132300. The 999 row and the 1000 Hz check below pin both sides of the
  // lower limit.
  for (const auto& c : cases) EXPECT_EQ(clip_with(s, c.clip_rate).resampled(c.target), s) << c.clip_rate;
  EXPECT_TRUE(clip_with({}, 22050).resampled(44100).empty());
  // 1000 Hz is taken as audio.
  EXPECT_EQ(clip_with({0.0f, 1.0f}, 1000).resampled(2000), (std::vector<float>{0.0f, 0.5f, 1.0f, 1.0f}));
}

TEST(SamplesTest, CopiesShareStorage) {
  std::vector<float> big(1 << 16, 0.5f);
  AudioClip a = clip_with(big, 44100);
  const AudioClip b = a;  // NOLINT: the copy is the point
  EXPECT_TRUE(a.samples.shares_storage_with(b.samples));
  EXPECT_EQ(a.samples.data(), b.samples.data());
  EXPECT_EQ(a, b);
  // Replacing the samples of one copy leaves the other untouched.
  a.bake(std::vector<float>{1.0f});
  EXPECT_EQ(b.samples.size(), big.size());
  EXPECT_TRUE(a.backup->shares_storage_with(b.samples));
  EXPECT_NE(a, b);
}

TEST(SamplesTest, EqualityIsByContent) {
  EXPECT_EQ((Samples{1.0f, 2.0f}), (Samples{1.0f, 2.0f}));
  EXPECT_NE((Samples{1.0f, 2.0f}), (Samples{1.0f}));
  EXPECT_NE((Samples{1.0f, 2.0f}), (Samples{1.0f, 2.5f}));
  EXPECT_EQ(Samples{}, Samples(std::vector<float>{}));
  EXPECT_EQ((Samples{0.0f}), (Samples{-0.0f}));  // IEEE comparison
}

TEST(SamplesTest, NaNMakesAListUnequalEvenToItsOwnCopy) {
  const Samples s{0.1f, kNaN};
  const Samples copy = s;  // NOLINT
  EXPECT_TRUE(copy.shares_storage_with(s));
  EXPECT_FALSE(s == copy);
  // Even a list compared with itself is unequal here, so equality may not take shared storage as a
  // shortcut to true.
  EXPECT_FALSE(s == s);
  AudioClip c = clip_with({kNaN}, 44100);
  const AudioClip d = c;
  EXPECT_FALSE(c == d);
}

TEST(AudioClipTest, EqualityCoversEveryField) {
  const AudioClip base = clip_with({0.1f}, 44100);
  // One copy per field, each changed in that field alone. A copy left unchanged would equal base
  // and fail the loop, so a new field needs both a larger count and its own line.
  std::vector<AudioClip> changed(7, base);
  changed[0].samples = Samples{0.2f};
  changed[1].hash = "h";
  changed[2].backup = Samples{};
  changed[3].sample_rate = 48000;
  changed[4].start_beat = 1;
  changed[5].pitch_semitones = 1;
  changed[6].formant_semitones = 1;
  for (const AudioClip& c : changed) EXPECT_NE(c, base);
  EXPECT_EQ(base, clip_with({0.1f}, 44100));
}

}  // namespace
