/*
 * Runs a frame callback on a detached thread for a limited time and converts elapsed time into
 * eased progress. The thread owns its own callback and handle core, so it depends on nothing in
 * the caller's frame.
 */
#include "vistral_motion/motion.hpp"

#include <algorithm>
#include <limits>
#include <thread>

#include "base/fatal.hpp"

namespace vistral_motion {

using vistral_compositor::AnyMsg;

std::chrono::nanoseconds ticker_limit(std::chrono::nanoseconds duration) {
  const auto grace = std::chrono::duration_cast<std::chrono::nanoseconds>(kGrace);
  // Subtracting the grace from the maximum keeps the check itself from overflowing, which would be
  // undefined for a signed count.
  if (duration.count() > std::numeric_limits<std::chrono::nanoseconds::rep>::max() - grace.count()) {
    base::fatal("overflow when adding durations");
  }
  return duration + grace;
}

void animate_core(const vistral_ui::HandleCore& core, std::chrono::nanoseconds duration,
                  std::move_only_function<AnyMsg()> frame) {
  // Computed before the thread starts, so an overflowing duration stops the program in the
  // caller's call.
  const auto limit = ticker_limit(duration);
  vistral_ui::spawn_detached([core, limit, frame = std::move(frame)]() mutable {
    const auto start = Clock::now();
    while (Clock::now() - start <= limit) {
      core.post(frame());
      std::this_thread::sleep_for(kTick);
    }
  });
}

float tween_progress(Clock::duration elapsed, Clock::duration duration, Easing easing) {
  if (duration <= Clock::duration::zero()) return 1.0F;
  const auto seconds = [](Clock::duration d) {
    const auto whole = std::chrono::duration_cast<std::chrono::seconds>(d);
    const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(d - whole);
    return static_cast<float>(whole.count()) + static_cast<float>(nanos.count()) / 1e9F;
  };
  // With 20 ms of 80 ms elapsed, t is 0.25; past the end it stays at 1 before easing.
  const float t = std::min(seconds(elapsed) / seconds(duration), 1.0F);
  return easing != nullptr ? easing(t) : t;
}

}  // namespace vistral_motion
