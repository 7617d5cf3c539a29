#include <cmath>
#include <cstdint>
#include <cstring>
#include <algorithm>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "melvo_synth/audio.hpp"
#include "melvo_synth/renderer.hpp"

namespace {

using melvo_synth::audio::AudioBuffer;
using melvo_synth::renderer::Envelope;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

TEST(AudioBuffer, SilenceAndSizes) {
  const AudioBuffer empty = AudioBuffer::silence(44100, 0);
  EXPECT_TRUE(empty.samples.empty());
  EXPECT_EQ(empty.channels, 1);
  EXPECT_EQ(empty.frames(), 0u);
  EXPECT_EQ(empty.duration_seconds(), 0.0f);

  const AudioBuffer mono = AudioBuffer::silence(22050, 5);
  EXPECT_EQ(mono.samples, std::vector<float>(5, 0.0f));
  EXPECT_EQ(mono.sample_rate, 22050u);

  const AudioBuffer raised = AudioBuffer::silence_with_channels(48000, 10, 0);
  EXPECT_EQ(raised.samples.size(), 10u);
  EXPECT_EQ(raised.channels, 1);
  const AudioBuffer stereo = AudioBuffer::silence_with_channels(48000, 10, 2);
  EXPECT_EQ(stereo.samples.size(), 20u);
  EXPECT_EQ(stereo.frames(), 10u);
}

TEST(AudioBuffer, FramesAndDurationTolerateBrokenInvariants) {
  struct Case {
    std::size_t samples;
    std::uint32_t rate;
    std::uint16_t channels;
    std::size_t frames;
    float seconds;
  };
  const Case cases[] = {
      {7, 44100, 2, 3, 3.0f / 44100.0f},  // trailing partial frame not counted
      {88200, 44100, 2, 44100, 1.0f},
      {88200, 0, 2, 44100, 0.0f},  // no rate
      {10, 10, 0, 10, 0.0f},       // zero channels: frames count as mono, duration is 0
      {0, 44100, 2, 0, 0.0f},
  };
  for (const Case& c : cases) {
    AudioBuffer b{std::vector<float>(c.samples, 0.0f), c.rate, c.channels};
    EXPECT_EQ(b.frames(), c.frames) << c.samples << " samples, " << c.channels << " channels";
    EXPECT_EQ(b.duration_seconds(), c.seconds) << c.samples << " samples at " << c.rate;
  }
}

TEST(AudioBuffer, PeakIgnoresNaN) {
  EXPECT_EQ((AudioBuffer{{0.5f, -1.5f, kNaN}, 44100, 1}.peak()), 1.5f);
  EXPECT_EQ((AudioBuffer{{kNaN, 0.25f}, 44100, 1}.peak()), 0.25f);
  EXPECT_EQ((AudioBuffer{{}, 44100, 1}.peak()), 0.0f);
}

// The peak taken four samples at a time is the one-at-a-time peak, wherever in the list the largest
// sample, a NaN or an infinity falls and whatever the leftover length and the running peak.
TEST(AudioBuffer, PeakOfAnyListIsTheSampleBySamplePeak) {
  const auto one_at_a_time = [](const std::vector<float>& x, float peak) {
    for (float s : x) peak = std::fabs(s) > peak ? std::fabs(s) : peak;
    return peak;
  };
  const float specials[] = {kNaN, -kNaN, std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity(), -0.0f, 0.0f,
                            std::numeric_limits<float>::denorm_min(), -std::numeric_limits<float>::max(), 1.0f,
                            -1.0000001f};
  std::uint32_t seed = 7;
  const auto next = [&seed] { return (seed = seed * 1664525u + 1013904223u) >> 8; };
  for (std::size_t n = 0; n <= 13; ++n) {
    for (const float special : specials) {
      for (std::size_t at = 0; at < std::max<std::size_t>(n, 1); ++at) {
        std::vector<float> x(n);
        for (float& s : x) s = static_cast<float>(next()) / 16777216.0f * 2.0f - 1.0f;
        if (n > 0) x[at] = special;
        for (const float running : {0.0f, 0.5f, 3.0f}) {
          const float want = one_at_a_time(x, running);
          const float got = melvo_synth::audio::peak_of(x, running);
          EXPECT_TRUE(std::memcmp(&want, &got, sizeof want) == 0)
              << n << " samples, " << special << " at " << at << ", running " << running << ": " << got
              << " against " << want;
        }
      }
    }
  }
}

TEST(AudioBuffer, NormalizeOnlyWhenClipping) {
  struct Case {
    std::vector<float> in;
    std::vector<float> out;
  };
  const Case cases[] = {
      {{0.5f, -2.0f}, {0.25f, -1.0f}},
      {{0.5f, -1.0f}, {0.5f, -1.0f}},  // a peak of exactly 1 is left alone
      {{0.0f, 0.0f}, {0.0f, 0.0f}},
      {{0.1f, 0.2f}, {0.1f, 0.2f}},  // never amplified
  };
  for (const Case& c : cases) {
    AudioBuffer b{c.in, 44100, 1};
    b.normalize_if_clipping();
    EXPECT_EQ(b.samples, c.out);
  }
  AudioBuffer three{{3.0f, -1.5f, 0.3f, 0.0f}, 44100, 2};
  three.normalize_if_clipping();
  EXPECT_FLOAT_EQ(three.peak(), 1.0f);
  EXPECT_FLOAT_EQ(three.samples[1], -0.5f);
  EXPECT_FLOAT_EQ(three.samples[2], 0.1f);
}

TEST(RecycledSamples, AListNobodyNeedsComesBackZeroedForTheNextOfAboutItsSize) {
  namespace au = melvo_synth::audio;
  au::drop_recycled();
  const std::size_t n = 8 * au::kMinSpareSamples;
  au::PartSamples used(n, 0.5f);
  const float* data = used.data();
  au::recycle_samples(std::move(used));
  EXPECT_EQ(au::recycled_bytes(), n * sizeof(float));
  // Less than half its size: a fresh list, the recycled one stays.
  const au::PartSamples small = au::part_samples(n / 4);
  EXPECT_NE(small.data(), data);
  EXPECT_EQ(au::recycled_bytes(), n * sizeof(float));
  // A list for the song is not a part: it never takes the recycled one.
  const std::vector<float> song = au::zeroed_samples(n - 100);
  EXPECT_NE(song.data(), data);
  EXPECT_EQ(au::recycled_bytes(), n * sizeof(float));
  const au::PartSamples again = au::part_samples(n - 100);
  EXPECT_EQ(again.data(), data);
  EXPECT_EQ(again.size(), n - 100);
  EXPECT_TRUE(std::all_of(again.begin(), again.end(), [](float x) { return x == 0.0f && !std::signbit(x); }));
  EXPECT_EQ(au::recycled_bytes(), 0u);
  // Short lists are not kept; a dropped one is gone.
  au::recycle_samples(au::PartSamples(16, 1.0f));
  EXPECT_EQ(au::recycled_bytes(), 0u);
  au::recycle_samples(au::PartSamples(n, 1.0f));
  au::drop_recycled();
  EXPECT_EQ(au::recycled_bytes(), 0u);
}

// The index of the first of `n` samples that is not +0.0 (all bits clear), or `n`. Blocks are
// compared with zeros at once: sample by sample through find_if, at -O0 under ASan, these checks
// over lists of tens of millions took over a quarter of the test's time.
std::size_t first_not_plus_zero(const float* samples, std::size_t n) {
  static const float kZeros[4096] = {};
  std::size_t i = 0;
  while (i < n) {
    const std::size_t len = std::min(n - i, std::size(kZeros));
    if (std::memcmp(samples + i, kZeros, len * sizeof(float)) != 0) break;
    i += len;
  }
  for (; i < n; ++i) {
    if (samples[i] != 0.0f || std::signbit(samples[i])) return i;
  }
  return n;
}

TEST(RecycledSamples, SongLongListsAreZeroedSideBySideToTheLastSample) {
  // Lists past a few tens of megabytes are cleared by several threads, each up to a huge-page
  // edge: fresh and recycled, of odd lengths, grown past the recycled list's old length.
  namespace au = melvo_synth::audio;
  const std::size_t mi = std::size_t{1} << 20;
  struct Case {
    std::size_t recycled_size;  // 0: a fresh list
    std::size_t recycled_capacity;
    std::size_t count;
  };
  for (const Case& c : {Case{0, 0, 9 * mi + 1}, Case{0, 0, 25 * mi + 3}, Case{20 * mi, 20 * mi, 20 * mi - 5},
                        Case{20 * mi, 30 * mi + 7, 28 * mi + 1}}) {
    SCOPED_TRACE(testing::Message() << c.recycled_size << " recycled, " << c.count << " asked");
    au::drop_recycled();
    const float* data = nullptr;
    if (c.recycled_capacity > 0) {
      // Every sample of its capacity written, so the part grown into holds no zeros either.
      au::PartSamples used(c.recycled_capacity, -0.25f);
      used.resize(c.recycled_size);
      data = used.data();
      au::recycle_samples(std::move(used));
    }
    const au::PartSamples v = au::part_samples(c.count);
    if (data != nullptr) {
      EXPECT_EQ(v.data(), data);
    }
    ASSERT_EQ(v.size(), c.count);
    EXPECT_EQ(first_not_plus_zero(v.data(), v.size()), c.count) << "first sample not +0.0";
    if (c.recycled_capacity == 0) {
      const std::vector<float> song = au::zeroed_samples(c.count);
      ASSERT_EQ(song.size(), c.count);
      EXPECT_EQ(first_not_plus_zero(song.data(), song.size()), song.size());
    }
  }
  au::drop_recycled();
}

TEST(RecycledSamples, PagesGivenBackReadAsZerosAndTheNextStretchStartsWhereTheyEnd) {
  // Only whole pages inside the stretch go back; the samples around them keep their values, and a
  // stretch too short for a page gives nothing back.
  namespace au = melvo_synth::audio;
  const std::size_t n = std::size_t{1} << 20;
  std::vector<float> list = au::reserved_samples(n);
  EXPECT_TRUE(list.empty());
  ASSERT_GE(list.capacity(), n);
  list.assign(n, 0.75f);
  EXPECT_EQ(au::release_samples(list.data(), 100, 110), 100u);
  EXPECT_EQ(au::release_samples(list.data(), 10, 10), 10u);
  const std::size_t upto = au::release_samples(list.data(), 10, n / 2 + 3);
  ASSERT_GT(upto, 10u);
  ASSERT_LE(upto, n / 2 + 3);
  EXPECT_GT(upto, n / 2 - 4096) << "all but the last page's samples";
  std::size_t first_zero = 0;
  while (list[first_zero] != 0.0f) ++first_zero;
  EXPECT_GE(first_zero, 10u);
  EXPECT_LT(first_zero, 10u + 4096u);
  EXPECT_EQ(first_not_plus_zero(list.data() + first_zero, upto - first_zero), upto - first_zero);
  EXPECT_TRUE(std::all_of(list.begin() + static_cast<std::ptrdiff_t>(upto), list.end(), [](float x) { return x == 0.75f; }));
  EXPECT_TRUE(std::all_of(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(first_zero), [](float x) { return x == 0.75f; }));
  // The pages gone are written again as any others.
  std::fill(list.begin(), list.end(), 0.5f);
  EXPECT_TRUE(std::all_of(list.begin(), list.end(), [](float x) { return x == 0.5f; }));
}

TEST(SpareSamples, TheSpareIsTakenOnlyWhenItFitsAndStaysOtherwise) {
  namespace au = melvo_synth::audio;
  au::drop_spare();
  const std::size_t n = 8 * au::kMinSpareSamples;
  std::vector<float> played(n, 0.5f);
  const float* data = played.data();
  au::give_back_samples(std::move(played));
  EXPECT_TRUE(au::take_spare(n / 4).empty()) << "far smaller: not taken";
  EXPECT_TRUE(au::take_spare(n + 1).empty()) << "larger: not taken";
  EXPECT_EQ(au::spare_data(), data) << "and it stays the spare";
  const std::vector<float> again = au::take_spare(n - 10);
  EXPECT_EQ(again.data(), data);
  EXPECT_EQ(again.size(), n - 10);
  EXPECT_EQ(au::spare_data(), nullptr);
  // take_samples gives fresh zeros where the spare does not fit, and the spare goes with it.
  au::give_back_samples(std::vector<float>(n, 0.5f));
  bool zeros = false;
  const std::vector<float> fresh = au::take_samples(n / 4, &zeros);
  EXPECT_TRUE(zeros);
  EXPECT_EQ(first_not_plus_zero(fresh.data(), fresh.size()), fresh.size());
  EXPECT_EQ(au::spare_data(), nullptr);
}

TEST(Envelope, LevelsOverTime) {
  const Envelope env{0.01f, 0.05f, 0.7f, 0.1f};
  struct Case {
    float t;
    float level;
  };
  const Case cases[] = {
      {0.0f, 0.0f},   {0.005f, 0.5f}, {0.01f, 1.0f}, {0.035f, 0.85f}, {0.06f, 0.7f},
      {0.3f, 0.7f},   {0.4999f, 0.7f}, {0.55f, 0.35f}, {0.6f, 0.0f},  {0.7f, 0.0f},
  };
  for (const Case& c : cases) EXPECT_NEAR(env.level(c.t, 0.5f), c.level, 1e-5f) << "t = " << c.t;
}

TEST(Envelope, GateShorterThanAttackReleasesFromReachedLevel) {
  const Envelope env{0.1f, 0.05f, 0.7f, 0.1f};
  EXPECT_NEAR(env.held(0.05f), 0.5f, 1e-6f);
  EXPECT_NEAR(env.level(0.049f, 0.05f), 0.49f, 1e-5f);
  EXPECT_NEAR(env.level(0.05f, 0.05f), 0.5f, 1e-6f);
  EXPECT_NEAR(env.level(0.1f, 0.05f), 0.25f, 1e-5f);
  EXPECT_EQ(env.level(0.15f, 0.05f), 0.0f);
}

TEST(Envelope, ZeroTimesUseTheFloorInsteadOfDividingByZero) {
  const Envelope instant{0.0f, 0.0f, 1.0f, 0.0f};
  EXPECT_EQ(instant.level(0.0f, 0.1f), 1.0f);
  EXPECT_EQ(instant.level(0.05f, 0.1f), 1.0f);
  EXPECT_EQ(instant.level(0.1f, 0.1f), 0.0f);  // no release: silent at the end of the gate
  EXPECT_FALSE(std::isnan(instant.level(0.0f, 0.0f)));
}

}  // namespace
