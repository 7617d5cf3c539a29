#pragma once
// Animation over time: `animate` drives an animation by posting a frame message every 16 ms for a
// while; `Tween` turns the time elapsed since its start into eased progress and a value.
#include <chrono>
#include <type_traits>
#include <utility>

#include "vistral_compositor/any_msg.hpp"
#include "vistral_ui/handle.hpp"

namespace vistral_motion {

using Clock = std::chrono::steady_clock;
using Easing = float (*)(float);

// Posting period of the ticker, and the grace it keeps ticking after the duration, so that the
// frame that lands exactly on the end is still drawn.
inline constexpr std::chrono::milliseconds kTick{16};
inline constexpr std::chrono::milliseconds kGrace{32};

// duration + 32 ms; a sum past the largest duration stops the program.
std::chrono::nanoseconds ticker_limit(std::chrono::nanoseconds duration);

// Starts one detached ticker thread over a clone of `core`: it posts frame() at once and after
// every 16 ms sleep while the time elapsed is within duration + 32 ms. A failed post is ignored.
void animate_core(const vistral_ui::HandleCore& core, std::chrono::nanoseconds duration,
                  std::move_only_function<vistral_compositor::AnyMsg()> frame);

template <class Msg, class F>
  requires std::is_invocable_v<std::decay_t<F>&>
void animate(const vistral_ui::Handle<Msg>& handle, std::chrono::nanoseconds duration, F&& frame) {
  animate_core(handle.core(), duration, [g = std::decay_t<F>(std::forward<F>(frame))]() mutable {
    return vistral_compositor::AnyMsg(Msg(g()));
  });
}

// Eased progress 0..1 over elapsed time (zero duration: 1 at once), as 32-bit seconds.
float tween_progress(Clock::duration elapsed, Clock::duration duration, Easing easing);

template <class T>
struct Tween {
  Clock::time_point start{};
  Clock::duration duration{};
  Easing easing = nullptr;
  T from{};
  T to{};

  float progress(Clock::time_point now) const { return tween_progress(now - start, duration, easing); }
  float progress() const { return progress(Clock::now()); }

  // from + (to − from) × progress; `to` when the duration is zero.
  T value(Clock::time_point now) const {
    if (duration <= Clock::duration::zero()) return to;
    return from + (to - from) * progress(now);
  }
  T value() const { return value(Clock::now()); }
};

}  // namespace vistral_motion
