/*
 * Exercises the capture path: interleaved blocks go in through `feed`, and each test then reads
 * back the joined mono samples, the level and the running count of a `Take`. Samples and count
 * accumulate over blocks, while the level describes the latest block handled. The last tests check
 * the conversion to seconds and the exact error texts.
 */
#include <gtest/gtest.h>

#include <bit>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

#include <melvo_playback/recorder.hpp>

namespace {

using namespace melvo_playback::recorder;

// The level is held as the bit pattern of a float, so a numeric cast would give a wrong value.
float level_of(const Take& t) { return std::bit_cast<float>(t.level.load()); }

// Owning the block as a vector lets tests pass braced lists; the span handed on is valid only
// during the call.
template <InputSample T>
void feed(Take& take, std::uint16_t channels, std::vector<T> block) {
  capture<T>(take, channels, std::span<const T>(block));
}

TEST(Capture, FramesBecomeChannelMeans) {
  Take take;
  feed<float>(take, 2, {0.5f, -0.5f, 1.0f, 0.0f});
  EXPECT_EQ(take.join(), (std::vector<float>{0.0f, 0.5f}));
  // The peak is taken over the channel means, 0.0 and 0.5, not over the raw samples, whose peak is
  // 1.0.
  EXPECT_EQ(level_of(take), 0.5f);
  EXPECT_EQ(take.captured.load(), 2u);

  feed<float>(take, 2, {1.0f, 1.0f, 1.0f});  // the short last frame is still halved
  EXPECT_EQ(take.join(), (std::vector<float>{0.0f, 0.5f, 1.0f, 0.5f}));
  EXPECT_EQ(take.captured.load(), 4u);
  EXPECT_EQ(level_of(take), 1.0f);

  feed<float>(take, 2, {});  // an empty block: nothing stored, level 0
  EXPECT_EQ(take.captured.load(), 4u);
  EXPECT_EQ(level_of(take), 0.0f);
}

TEST(Capture, IntegerFormats) {
  Take s16;
  feed<std::int16_t>(s16, 1, {-32768, 16384});
  EXPECT_EQ(s16.join(), (std::vector<float>{-1.0f, 0.5f}));
  // Magnitude counts, not sign: |-1.0| beats 0.5.
  EXPECT_EQ(level_of(s16), 1.0f);

  Take u16;
  feed<std::uint16_t>(u16, 1, {0, 32768, 65535});
  // Unsigned samples are centred on 32768, so 65535 gives 32767/32768, just under 1.
  EXPECT_EQ(u16.join(), (std::vector<float>{-1.0f, 0.0f, 32767.0f / 32768.0f}));

  Take four;  // four channels of 16-bit unsigned
  feed<std::uint16_t>(four, 4, {0, 0, 65535, 65535, 32768, 32768, 32768, 49152});
  // In the second frame only 49152 is off centre: 0.5 / 4 = 0.125.
  EXPECT_EQ(four.join(), (std::vector<float>{(-1.0f - 1.0f + 32767.0f / 32768.0f * 2.0f) * 0.25f, 0.125f}));

  Take zero;  // a channel count of 0 counts as 1
  feed<std::int16_t>(zero, 0, {16384});
  EXPECT_EQ(zero.join(), (std::vector<float>{0.5f}));
}

TEST(Capture, NanNeverBecomesTheLevel) {
  Take take;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  feed<float>(take, 1, {0.25f, nan, -0.5f});
  EXPECT_EQ(level_of(take), 0.5f);
  const auto got = take.join();
  ASSERT_EQ(got.size(), 3u);
  // NaN is unequal to itself, so comparing whole vectors would fail here.
  EXPECT_TRUE(std::isnan(got[1]));
}

TEST(Capture, NothingWhileNotRecording) {
  Take take;
  feed<float>(take, 1, {0.75f});
  take.recording = false;
  feed<float>(take, 1, {0.25f, 0.25f});
  EXPECT_EQ(take.join(), (std::vector<float>{0.75f}));
  EXPECT_EQ(level_of(take), 0.75f);  // kept
  EXPECT_EQ(take.captured.load(), 1u);
}

TEST(Capture, BlockDroppedWhileTheTakeIsLocked) {
  Take take;
  feed<float>(take, 1, {0.75f});
  {
    std::lock_guard held(take.lock);
    std::thread callback([&] { feed<float>(take, 1, {0.5f, 0.5f}); });  // must not wait
    // Joined while the lock is still held: a capture that waited for it would hang the test.
    callback.join();
  }
  // Unlike a stopped take, which keeps its level, a dropped block resets it.
  EXPECT_EQ(level_of(take), 0.0f);
  EXPECT_EQ(take.captured.load(), 1u);
  EXPECT_EQ(take.join(), (std::vector<float>{0.75f}));
}

TEST(Capture, LongTakesGrowByChunksWithoutMovingStoredSamples) {
  Take take;
  std::vector<float> block(2 * 1000);
  std::vector<float> want;
  for (int b = 0; b < 200; ++b) {
    // Both channels of a frame get the same whole number, so the mean is exact: b = 1, i = 3 gives
    // 1001.
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<float>(b * 1000 + static_cast<int>(i / 2));
    if (b == 1) {
      ASSERT_EQ(take.chunks.size(), 1u);
    }
    const float* first = take.chunks.empty() ? nullptr : take.chunks.front().data();
    capture<float>(take, 2, std::span<const float>(block));
    if (first != nullptr) {
      EXPECT_EQ(take.chunks.front().data(), first);  // never reallocated
    }
    for (int i = 0; i < 1000; ++i) want.push_back(static_cast<float>(b * 1000 + i));
  }
  EXPECT_GT(take.chunks.size(), 1u);
  for (const auto& chunk : take.chunks) EXPECT_LE(chunk.size(), chunk.capacity());
  EXPECT_EQ(take.captured.load(), 200000u);
  EXPECT_EQ(take.join(), want);
}

TEST(Capture, SecondsOf) {
  EXPECT_EQ(seconds_of(96000, 48000), 2.0f);
  // A rate of zero yields 0 instead of a division by zero.
  EXPECT_EQ(seconds_of(96000, 0), 0.0f);
}

TEST(RecordErrorText, Texts) {
  EXPECT_EQ(RecordError{RecordError::NoDevice{}}.to_string(), "no hay dispositivo de captura (micrófono)");
  EXPECT_EQ(RecordError{RecordError::NoConfig{}}.to_string(), "el micrófono no expone configuraciones de captura");
  EXPECT_EQ(RecordError{RecordError::Backend{"x"}}.to_string(), "backend de captura: x");
}

}  // namespace
