/*
 * Checks the ticker against real time and the tween against fixed time points. The ticker tests
 * record posts or calls from a detached thread into shared state, then poll that state with a
 * two-second limit, since there is no thread to join. The tween and limit tests need no waiting
 * and compare exact or near-exact numbers.
 */
#include "vistral_motion/motion.hpp"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <vector>

#include "vistral_theme/motion.hpp"

namespace {

using namespace std::chrono_literals;
namespace vm = vistral_motion;
namespace easing = vistral_theme::motion;

struct Frame {
  int n = 0;
};

TEST(Animate, ZeroDurationPostsAtOnceAndTicksForTheGrace) {
  struct Seen {
    std::mutex m;
    std::vector<vm::Clock::time_point> at;
  };
  // A ticker whose 16 ms sleep overruns the 32 ms grace on a stalled machine rightly posts only
  // once, so the grace tick is asked of one run in a few; every run must keep to the grace.
  bool ticked_in_grace = false;
  for (int run = 0; run < 5 && !ticked_in_grace; ++run) {
    // The handler holds its own share of this record, because the detached ticker cannot be joined
    // and may outlast the run.
    auto seen = std::make_shared<Seen>();
    auto handle = vistral_ui::Handle<Frame>::lifted([seen](Frame) {
      std::lock_guard lock(seen->m);
      seen->at.push_back(vm::Clock::now());
    });
    vm::animate(handle, 0ns, [] { return Frame{1}; });
    // Past the ticker's 32 ms, however late its thread started.
    const auto until = std::chrono::steady_clock::now() + 2s;
    for (;;) {
      {
        std::lock_guard lock(seen->m);
        // Waiting 150 ms after the first frame, well beyond the 32 ms limit, gives any surplus
        // tick time to show up. The inner scope releases the lock before the sleep so the handler
        // can record.
        if (!seen->at.empty() && vm::Clock::now() - seen->at.front() > 150ms) break;
      }
      if (std::chrono::steady_clock::now() > until) break;
      std::this_thread::sleep_for(1ms);
    }
    std::lock_guard lock(seen->m);
    // This must stop the test on an empty list, since front() and back() below need an element.
    ASSERT_GE(seen->at.size(), 1u) << "the first frame is posted at once";
    // Sleeps last at least 16 ms, so posts start at 0, 16 and at the latest 32 ms: three at most.
    EXPECT_LE(seen->at.size(), 3u) << "nothing past 32 ms";
    // Every post happens within 32 ms of the ticker's start, the first one included.
    EXPECT_LE(seen->at.back() - seen->at.front(), 40ms);
    ticked_in_grace = seen->at.size() >= 2;
  }
  EXPECT_TRUE(ticked_in_grace) << "one at once and at least one after a 16 ms sleep, in one of five runs";
}

TEST(Animate, ADetachedHandleStillTicksWithoutAnyoneListening) {
  auto calls = std::make_shared<std::atomic<int>>(0);
  // A 20 ms duration gives a 52 ms limit, leaving room for a second call after the first sleep.
  vm::animate(vistral_ui::Handle<Frame>::detached(), 20ms, [calls] {
    ++*calls;
    return Frame{};
  });
  const auto until = std::chrono::steady_clock::now() + 2s;
  while (*calls < 2 && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(1ms);
  EXPECT_GE(calls->load(), 2);
}

TEST(Tween, ProgressAndValue) {
  const auto t0 = vm::Clock::time_point{} + 10s;
  const vm::Tween<float> cubic{t0, 80ms, &easing::ease_out_cubic, 0.0F, 1.0F};
  const vm::Tween<float> lin{t0, 80ms, &easing::linear, 2.0F, 4.0F};
  const vm::Tween<float> zero{t0, 0ms, &easing::linear, 2.0F, 4.0F};
  struct Case {
    const vm::Tween<float>* tween;
    vm::Clock::duration elapsed;
    float progress;
    float value;
  };
  // The cubic case at 40 of 80 ms expects 1 - 0.5³ = 0.875; the linear one at 20 ms expects 2 + (4
  // - 2) × 0.25 = 2.5. A zero duration gives the end value even before the start.
  const Case cases[] = {
      {&cubic, 0ms, 0.0F, 0.0F},  {&cubic, 40ms, 0.875F, 0.875F}, {&cubic, 80ms, 1.0F, 1.0F},
      {&cubic, 5s, 1.0F, 1.0F},   {&lin, 20ms, 0.25F, 2.5F},       {&lin, 200ms, 1.0F, 4.0F},
      {&zero, 0ms, 1.0F, 4.0F},   {&zero, -1s, 1.0F, 4.0F},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(c.tween->progress(t0 + c.elapsed), c.progress, 1e-5F);
    EXPECT_NEAR(c.tween->value(t0 + c.elapsed), c.value, 1e-5F);
  }
}

TEST(Animate, LimitIsDurationPlusGraceAndOverflowStops) {
  EXPECT_EQ(vm::ticker_limit(80ms), 112ms);
  EXPECT_DEATH(vm::ticker_limit(std::chrono::nanoseconds::max()), "overflow when adding durations");
}

}  // namespace
