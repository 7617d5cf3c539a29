#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <thread>
#include <string>
#include <vector>

#include <melvo_playback/engine.hpp>

namespace {

using namespace melvo_playback;

AudioBuffer buffer_of(std::vector<float> samples, std::uint16_t channels) {
  return AudioBuffer{std::move(samples), 48000, channels};
}

// A mono buffer whose frame i holds (i + 1) / 64, so every frame is told apart by its value.
AudioBuffer ramp(std::size_t frames) {
  std::vector<float> s(frames);
  for (std::size_t i = 0; i < frames; ++i) s[i] = static_cast<float>(i + 1) / 64.0f;
  return buffer_of(std::move(s), 1);
}

// The frame index a mono ramp sample stands for, -1 for silence.
int frame_of(float v) { return v == 0.0f ? -1 : static_cast<int>(std::lround(v * 64.0f)) - 1; }

// The callback side without a device: shared state, callback state, fake device buffers.
struct Harness {
  std::shared_ptr<PlaybackShared> shared = std::make_shared<PlaybackShared>();
  std::unique_ptr<CallbackState> state;
  explicit Harness(std::uint16_t channels) : state(std::make_unique<CallbackState>(shared, channels)) {}

  template <DeviceSample T>
  std::vector<T> request(std::size_t samples) {
    std::vector<T> out(samples, T{123});
    fill<T>(*state, std::span<T>(out));
    return out;
  }
  // Mono float device: the frames a request of n frames played.
  std::vector<int> frames(std::size_t n) {
    std::vector<int> got;
    for (float v : request<float>(n)) got.push_back(frame_of(v));
    return got;
  }
  void play(AudioBuffer b, PlayOpts opts = {}) { post_play(*shared, std::move(b), opts); }
  bool playing() const { return shared->playing.load(); }
  std::uint64_t position() const { return shared->position.load(); }
};

std::vector<int> seq(int from, int to) {  // [from, to)
  std::vector<int> v;
  for (int i = from; i < to; ++i) v.push_back(i);
  return v;
}
template <class T>
std::vector<T> operator+(std::vector<T> a, const std::vector<T>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// ---- sample conversion -----------------------------------------------------------------------

TEST(DeviceSamples, Conversions) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    float x;
    std::int16_t i16;
    std::uint16_t u16;
  };
  const Case cases[] = {
      {0.0f, 0, 32768},         {1.0f, 32767, 65535},     {-1.0f, -32768, 0},     {0.99999f, 32767, 65535},
      {-0.00001f, 0, 32768},    {0.5f, 16384, 49152},     {-0.5f, -16384, 16384}, {2.0f, 32767, 65535},
      {-2.0f, -32768, 0},       {inf, 32767, 65535},      {-inf, -32768, 0},      {nan, 0, 32768},
      {32767.9f / 32768.0f, 32767, 65535}, {-0.9f / 32768.0f, 0, 32768},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(to_device<std::int16_t>(c.x), c.i16) << c.x;
    EXPECT_EQ(to_device<std::uint16_t>(c.x), c.u16) << c.x;
  }
  EXPECT_EQ(to_device<float>(1.5f), 1.5f);  // unclamped
  EXPECT_EQ(to_device<float>(-3.0f), -3.0f);
  EXPECT_TRUE(std::isnan(to_device<float>(nan)));
}

// ---- every sample format ---------------------------------------------------------------------

template <class T>
class FillFormats : public testing::Test {};
using Formats = testing::Types<float, std::int16_t, std::uint16_t>;
TYPED_TEST_SUITE(FillFormats, Formats);

TYPED_TEST(FillFormats, SilenceWithoutBuffer) {
  using T = TypeParam;
  Harness h(2);
  const auto out = h.request<T>(64);
  for (T v : out) EXPECT_EQ(v, silence_sample<T>());
  EXPECT_EQ(silence_sample<T>(), to_device<T>(0.0f));
  EXPECT_FALSE(h.playing());
  EXPECT_EQ(h.position(), 0u);
}

TYPED_TEST(FillFormats, ChannelMapping) {
  using T = TypeParam;
  const auto d = [](float x) { return to_device<T>(x); };
  const T z = silence_sample<T>();
  struct Case {
    std::vector<float> samples;
    std::uint16_t buffer_channels;
    std::uint16_t device_channels;
    std::vector<T> want;  // two device frames, then the end of the buffer
  };
  const Case cases[] = {
      // mono into every channel
      {{0.25f, -0.5f}, 1, 2, {d(0.25f), d(0.25f), d(-0.5f), d(-0.5f), z, z}},
      {{0.25f, -0.5f}, 1, 3, {d(0.25f), d(0.25f), d(0.25f), d(-0.5f), d(-0.5f), d(-0.5f), z, z, z}},
      {{0.25f, -0.5f}, 1, 1, {d(0.25f), d(-0.5f), z}},
      // stereo to mono: the mean
      {{0.5f, 0.25f, -1.0f, 0.0f}, 2, 1, {d(0.375f), d(-0.5f), z}},
      // stereo as it is, and repeated in pairs over more channels
      {{0.5f, 0.25f, -1.0f, 0.0f}, 2, 2, {d(0.5f), d(0.25f), d(-1.0f), d(0.0f), z, z}},
      {{0.5f, 0.25f, -1.0f, 0.0f},
       2,
       4,
       {d(0.5f), d(0.25f), d(0.5f), d(0.25f), d(-1.0f), d(0.0f), d(-1.0f), d(0.0f), z, z, z, z}},
      {{0.5f, 0.25f, -1.0f, 0.0f}, 2, 3, {d(0.5f), d(0.25f), d(0.5f), d(-1.0f), d(0.0f), d(-1.0f), z, z, z}},
      // more than two channels: the first sample everywhere
      {{0.5f, 0.25f, 0.125f, -0.5f, 0.0f, 1.0f}, 3, 2, {d(0.5f), d(0.5f), d(-0.5f), d(-0.5f), z, z}},
  };
  for (const Case& c : cases) {
    Harness h(c.device_channels);
    h.play(buffer_of(c.samples, c.buffer_channels));
    EXPECT_EQ(h.request<T>(c.want.size()), c.want) << c.buffer_channels << " -> " << c.device_channels;
    EXPECT_FALSE(h.playing());  // the buffer ended inside this request
  }
}

TYPED_TEST(FillFormats, EndOfBufferInsideARequest) {
  using T = TypeParam;
  Harness h(2);
  std::vector<float> s;
  for (int i = 0; i < 5; ++i) s.insert(s.end(), {0.25f, -0.25f});
  h.play(buffer_of(s, 2), PlayOpts{std::nullopt, 2});
  EXPECT_TRUE(h.playing());
  EXPECT_EQ(h.position(), 2u);
  const auto out = h.request<T>(2 * 8 + 1);  // a trailing sample that is no whole frame
  for (std::size_t i = 0; i < out.size(); ++i) {
    const T want = i < 6 ? to_device<T>(i % 2 == 0 ? 0.25f : -0.25f) : silence_sample<T>();
    EXPECT_EQ(out[i], want) << i;
  }
  EXPECT_FALSE(h.playing());
  EXPECT_EQ(h.position(), 0u);
}

// ---- positions, loops and commands (float device, mono) --------------------------------------

TEST(Fill, PlaysOnceAcrossRequests) {
  Harness h(1);
  h.play(ramp(10));
  EXPECT_EQ(h.frames(4), seq(0, 4));
  EXPECT_TRUE(h.playing());
  EXPECT_EQ(h.position(), 4u);
  EXPECT_EQ(h.frames(4), seq(4, 8));
  EXPECT_EQ(h.frames(4), seq(8, 10) + std::vector<int>(2, -1));
  EXPECT_FALSE(h.playing());
  EXPECT_EQ(h.position(), 0u);
  EXPECT_EQ(h.frames(3), (std::vector<int>{-1, -1, -1}));
}

TEST(Fill, StartAtOrBeyondTheEnd) {
  for (std::uint64_t start : {10u, 11u, 1000u}) {
    Harness h(1);
    h.play(ramp(10), PlayOpts{std::nullopt, start});
    EXPECT_TRUE(h.playing());
    EXPECT_EQ(h.position(), start);  // as asked, until the callback takes it
    EXPECT_EQ(h.frames(3), (std::vector<int>{-1, -1, -1}));
    EXPECT_FALSE(h.playing());
    EXPECT_EQ(h.position(), 0u);
  }
}

TEST(Fill, LoopRepeatsItsRegion) {
  Harness h(1);
  h.play(ramp(20), PlayOpts{std::pair<std::uint64_t, std::uint64_t>{8, 16}, 0});
  std::vector<int> got;
  for (int i = 0; i < 6; ++i) {
    const auto part = h.frames(7);
    got.insert(got.end(), part.begin(), part.end());
    EXPECT_LE(h.position(), 16u);
    EXPECT_TRUE(h.playing());
  }
  const std::vector<int> want = seq(0, 16) + seq(8, 16) + seq(8, 16) + seq(8, 16) + seq(8, 10);
  EXPECT_EQ(got, want);
}

TEST(Fill, LoopWrapsBeforeTheFirstCopy) {
  Harness h(1);
  h.play(ramp(24), PlayOpts{std::pair<std::uint64_t, std::uint64_t>{8, 16}, 20});
  EXPECT_EQ(h.frames(10), seq(8, 16) + seq(8, 10));
}

TEST(Fill, UnusableLoopsPlayOnce) {
  const std::pair<std::uint64_t, std::uint64_t> loops[] = {{16, 8}, {8, 8}, {8, 21}, {30, 40}};
  for (auto loop : loops) {
    Harness h(1);
    h.play(ramp(20), PlayOpts{loop, 5});
    EXPECT_EQ(h.frames(20), seq(5, 20) + std::vector<int>(5, -1)) << loop.first << "," << loop.second;
    EXPECT_FALSE(h.playing());
  }
  // A loop ending exactly at the end of the buffer is kept.
  Harness h(1);
  h.play(ramp(20), PlayOpts{std::pair<std::uint64_t, std::uint64_t>{18, 20}, 17});
  EXPECT_EQ(h.frames(7), (std::vector<int>{17, 18, 19, 18, 19, 18, 19}));
  EXPECT_TRUE(h.playing());
}

TEST(Fill, LastOfSeveralQueuedPlaysWinsAndTheOthersGoBackToTheUiThread) {
  Harness h(1);
  h.play(ramp(3));
  h.play(ramp(4));
  h.play(ramp(30));
  EXPECT_EQ(h.frames(5), seq(0, 5));
  // The two replaced buffers were not freed on the callback: they wait in the return queue.
  int returned = 0;
  std::vector<std::weak_ptr<const AudioBuffer>> held;
  while (auto b = h.shared->returned.try_pop()) {
    ++returned;
    held.push_back(*b);
    EXPECT_EQ(b->use_count(), 1);
  }
  EXPECT_EQ(returned, 2);
  for (const auto& w : held) EXPECT_TRUE(w.expired());
}

TEST(Fill, FinishedBufferIsFreedOnlyByTheUiThread) {
  Harness h(1);
  h.play(ramp(4));
  std::weak_ptr<const AudioBuffer> playing;
  (void)h.frames(2);
  playing = h.state->current;
  ASSERT_FALSE(playing.expired());
  (void)h.frames(4);  // the end: released by the callback
  EXPECT_FALSE(h.state->current);
  EXPECT_FALSE(playing.expired());
  collect_returned(*h.shared);
  EXPECT_TRUE(playing.expired());
}

TEST(Fill, StopThenPlayBeforeTheCallback) {
  Harness h(1);
  h.play(ramp(10));
  EXPECT_EQ(h.frames(3), seq(0, 3));
  post_stop(*h.shared);
  EXPECT_FALSE(h.playing());  // at once, before the callback
  h.play(ramp(40), PlayOpts{std::nullopt, 30});
  EXPECT_EQ(h.frames(3), seq(30, 33));
  EXPECT_TRUE(h.playing());
  post_stop(*h.shared);
  EXPECT_EQ(h.frames(3), (std::vector<int>{-1, -1, -1}));
  EXPECT_FALSE(h.playing());
  EXPECT_EQ(h.position(), 0u);
}

TEST(PostPlay, SeventeenthPlayWithAStalledCallbackIsDropped) {
  Harness h(1);
  for (int i = 0; i < 16; ++i) h.play(ramp(4));
  EXPECT_TRUE(h.playing());
  testing::internal::CaptureStderr();
  h.play(ramp(4));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "melvo-playback · canal de órdenes saturado, play descartado\n");
  EXPECT_FALSE(h.playing());
  // A stop into the full channel loses its command without a word, but not its effect.
  testing::internal::CaptureStderr();
  post_stop(*h.shared);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(h.frames(2), (std::vector<int>{-1, -1}));
  EXPECT_FALSE(h.playing());
}

// Frees what the callback handed back and says how many buffers it was.
int drain_returned(PlaybackShared& shared) {
  int n = 0;
  while (shared.returned.try_pop()) ++n;
  return n;
}

TEST(Fill, StopIntoAFullChannelDropsEveryEarlierPlay) {
  Harness h(1);
  h.play(ramp(10));
  EXPECT_EQ(h.frames(2), seq(0, 2));  // one buffer playing ...
  std::vector<std::weak_ptr<const AudioBuffer>> buffers{h.state->current};
  testing::internal::CaptureStderr();
  for (int i = 0; i < 16; ++i) h.play(ramp(4));  // ... and the channel full behind it
  post_stop(*h.shared);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_FALSE(h.playing());

  EXPECT_EQ(h.frames(3), (std::vector<int>{-1, -1, -1}));
  EXPECT_FALSE(h.playing());
  EXPECT_EQ(h.position(), 0u);
  EXPECT_FALSE(h.state->current);
  EXPECT_FALSE(buffers[0].expired());  // not freed on the callback
  EXPECT_EQ(drain_returned(*h.shared), 17);
  EXPECT_TRUE(buffers[0].expired());
  EXPECT_EQ(h.shared->commands.try_pop(), std::nullopt);

  // The channel works as before afterwards.
  h.play(ramp(5));
  EXPECT_EQ(h.frames(6), seq(0, 5) + std::vector<int>{-1});
}

TEST(Fill, StopsAndPlaysAroundAFullChannel) {
  // Order decides, whatever reached the channel: plays after the last stop play (the last one
  // wins), plays before it never sound.
  struct Case {
    const char* name;
    std::vector<char> posts;  // 'p' a 4-frame ramp, 'P' a 30-frame ramp from frame 20, 's' stop
    std::vector<int> want;    // the first 3 frames of the next request
  };
  const std::vector<int> silent{-1, -1, -1};
  const Case cases[] = {
      {"full, stop", std::vector<char>(16, 'p') + std::vector<char>{'s'}, silent},
      {"full, stop, play lost to the full channel", std::vector<char>(16, 'p') + std::vector<char>{'s', 'P'}, silent},
      {"stop, play", {'p', 's', 'P'}, seq(20, 23)},
      {"play, stop, stop", {'P', 's', 's'}, silent},
      {"stop, play, stop, play", {'s', 'p', 's', 'P'}, seq(20, 23)},
      {"15 plays, stop fills the channel", std::vector<char>(15, 'p') + std::vector<char>{'s'}, silent},
  };
  for (const Case& c : cases) {
    Harness h(1);
    testing::internal::CaptureStderr();
    for (char post : c.posts) {
      if (post == 's') post_stop(*h.shared);
      else if (post == 'p') h.play(ramp(4));
      else h.play(ramp(30), PlayOpts{std::nullopt, 20});
    }
    (void)testing::internal::GetCapturedStderr();
    EXPECT_EQ(h.frames(3), c.want) << c.name;
    EXPECT_EQ(h.playing(), c.want != silent) << c.name;
    EXPECT_EQ(h.shared->commands.try_pop(), std::nullopt) << c.name;
  }
}

// ---- the second voice ------------------------------------------------------------------------

TEST(SecondVoice, MixesClampsReplacesEndsAndStops) {
  Harness h(2);
  h.play(buffer_of(std::vector<float>(16, 0.25f), 1));
  post_audition(*h.shared, buffer_of({0.5f, -0.5f, 0.9f, 0.9f, 0.125f, 0.375f}, 2));
  // Summed over the main buffer, clamped at 1, until the voice's own end.
  EXPECT_EQ(h.request<float>(8), (std::vector<float>{0.75f, -0.25f, 1.0f, 1.0f, 0.375f, 0.625f, 0.25f, 0.25f}));
  EXPECT_EQ(h.position(), 4u);  // the voice moves nothing
  EXPECT_TRUE(h.playing());

  // A new audition replaces the one that sounds.
  post_audition(*h.shared, buffer_of({0.5f, 0.5f, 0.5f}, 1));
  EXPECT_EQ(h.request<float>(2), (std::vector<float>{0.75f, 0.75f}));
  post_audition(*h.shared, buffer_of({-0.25f}, 1));
  EXPECT_EQ(h.request<float>(4), (std::vector<float>{0.0f, 0.0f, 0.25f, 0.25f}));

  // Alone, after the main buffer ended, and on a 16-bit device.
  Harness solo(1);
  post_audition(*solo.shared, buffer_of({0.5f, 2.0f}, 1));
  EXPECT_EQ(solo.request<std::int16_t>(3), (std::vector<std::int16_t>{16384, 32767, 0}));
  EXPECT_FALSE(solo.playing());
  EXPECT_EQ(solo.position(), 0u);

  // Stop ends both.
  h.play(ramp(32));
  post_audition(*h.shared, buffer_of(std::vector<float>(32, 0.5f), 1));
  (void)h.request<float>(2);
  post_stop(*h.shared);
  EXPECT_EQ(h.request<float>(4), std::vector<float>(4, 0.0f));
  // An audition posted before a stop is dropped with it.
  post_audition(*h.shared, buffer_of(std::vector<float>(8, 0.5f), 1));
  post_stop(*h.shared);
  EXPECT_EQ(h.request<float>(4), std::vector<float>(4, 0.0f));
  collect_returned(*h.shared);
}

TEST(PostPlay, CallbackGone) {
  Harness h(1);
  h.state.reset();
  testing::internal::CaptureStderr();
  h.play(ramp(4));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "melvo-playback · audio thread desconectado\n");
  EXPECT_FALSE(h.playing());
}

TEST(PostPlay, PositionSeconds) {
  EXPECT_EQ(position_seconds(24000, 48000), 0.5f);
  EXPECT_EQ(position_seconds(24000, 0), 0.0f);
  EXPECT_EQ(position_seconds(0, 44100), 0.0f);
}

// The UI thread posts plays and stops while a callback thread keeps asking for samples, as fast
// as it can or much slower than the UI (a busy machine, a slow device): the callback never sees a
// torn command, the stop posted last leaves nothing playing whatever the channel held, and every
// buffer ends up freed on the UI thread.
void ui_and_callback_threads(std::chrono::microseconds callback_pause) {
  Harness h(2);
  std::atomic<bool> done{false};
  std::atomic<std::uint64_t> fills{0};
  std::thread callback([&] {
    std::vector<std::int16_t> out(256);
    while (!done.load()) {
      fill<std::int16_t>(*h.state, std::span<std::int16_t>(out));
      fills.fetch_add(1);
      if (callback_pause.count() > 0) std::this_thread::sleep_for(callback_pause);
    }
  });
  testing::internal::CaptureStderr();
  for (int i = 0; i < 2000; ++i) {
    collect_returned(*h.shared);
    if (i % 7 == 3) {
      post_stop(*h.shared);
    } else {
      // Every play loops, so one that slipped past a stop would sound for ever.
      h.play(ramp(static_cast<std::size_t>(50 + i % 300)), PlayOpts{std::pair<std::uint64_t, std::uint64_t>{0, 50}, 0});
    }
  }
  // The callback is still running (a request under way may still apply an earlier play).
  post_stop(*h.shared);
  // Two whole requests that began after the stop.
  const std::uint64_t after = fills.load() + 2;
  while (fills.load() < after) std::this_thread::yield();
  done = true;
  callback.join();
  const std::string said = testing::internal::GetCapturedStderr();
  const std::string dropped = "melvo-playback · canal de órdenes saturado, play descartado\n";
  for (std::size_t at = 0; at < said.size(); at += dropped.size()) {
    ASSERT_EQ(said.compare(at, dropped.size(), dropped), 0) << said.substr(at, 200);
  }

  EXPECT_FALSE(h.state->current);
  EXPECT_FALSE(h.playing());
  EXPECT_EQ(h.position(), 0u);
  EXPECT_EQ(h.shared->commands.try_pop(), std::nullopt);
  std::vector<std::int16_t> out(8, 123);
  fill<std::int16_t>(*h.state, std::span<std::int16_t>(out));
  EXPECT_EQ(out, std::vector<std::int16_t>(8, 0));
  EXPECT_FALSE(h.playing());
  collect_returned(*h.shared);
}

TEST(Fill, UiAndCallbackThreadsTogether) { ui_and_callback_threads(std::chrono::microseconds(0)); }

TEST(Fill, UiAndCallbackThreadsWithASlowCallback) {
  ui_and_callback_threads(std::chrono::microseconds(300));
}

TEST(BoundedQueue, CapacityOrderAndManyThreads) {
  BoundedQueue<int, 4> q;
  for (int i = 0; i < 4; ++i) {
    int v = i;
    EXPECT_TRUE(q.try_push(v));
  }
  int extra = 9;
  EXPECT_FALSE(q.try_push(extra));
  EXPECT_EQ(extra, 9);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(q.try_pop(), i);
  EXPECT_EQ(q.try_pop(), std::nullopt);

  // Two producers, one consumer: everything arrives once, each producer's values in order.
  BoundedQueue<int, 16> shared;
  constexpr int kEach = 20000;
  auto produce = [&](int base) {
    for (int i = 0; i < kEach; ++i) {
      int v = base + i;
      while (!shared.try_push(v)) std::this_thread::yield();
    }
  };
  std::thread a(produce, 0);
  std::thread b(produce, 1000000);
  int next_a = 0;
  int next_b = 1000000;
  for (int got = 0; got < 2 * kEach;) {
    if (auto v = shared.try_pop()) {
      ++got;
      if (*v < 1000000) {
        ASSERT_EQ(*v, next_a++);
      } else {
        ASSERT_EQ(*v, next_b++);
      }
    }
  }
  a.join();
  b.join();
  EXPECT_EQ(shared.try_pop(), std::nullopt);
}

}  // namespace
