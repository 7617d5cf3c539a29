#pragma once
// The timing rules every animation follows: elapsed time never negative, progress in 32-bit
// seconds, a zero duration eased to 1 and done at once, done compared exactly.
#include <chrono>
#include <cmath>
#include <cstdint>

#include "vistral_compositor/anim.hpp"

namespace vistral_compositor::anim::tiempo {

// A negative duration counts as zero.
inline Duration length(Duration d) { return d.count() > 0 ? d : Duration::zero(); }

// now − start, zero when now is earlier.
inline Duration elapsed(Instant start, Instant now) {
  return now > start ? std::chrono::duration_cast<Duration>(now - start) : Duration::zero();
}

// Whole seconds as a float plus the nanoseconds as a float over 1e9.
inline float seconds(Duration d) {
  const std::int64_t ns = d.count();
  return static_cast<float>(ns / 1'000'000'000) +
         static_cast<float>(ns % 1'000'000'000) / 1e9F;
}

// A missing easing eases like the builders' default.
inline Easing or_default(Easing e) { return e != nullptr ? e : &ease_out_cubic; }

// easing(min(elapsed / duration, 1)); 1 for a zero duration, without calling the easing.
inline float eased(Instant start, Duration duration, Easing easing, Instant now) {
  const Duration d = length(duration);
  if (d == Duration::zero()) return 1.0F;
  const float t = seconds(elapsed(start, now)) / seconds(d);
  return or_default(easing)(std::fmin(t, 1.0F));
}

inline bool done(Instant start, Duration duration, Instant now) {
  return elapsed(start, now) >= length(duration);
}

}  // namespace vistral_compositor::anim::tiempo
