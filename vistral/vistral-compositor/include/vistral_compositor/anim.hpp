#pragma once
// Timing shared by the animations: durations, easings and the easing the builders store.
#include <chrono>

namespace vistral_compositor::anim {

// Animations take the instant of their frame from the caller, which reads the clock once per
// frame; nothing here reads it.
using Instant = std::chrono::steady_clock::time_point;
using Duration = std::chrono::nanoseconds;

// From progress 0..1 to an eased value 0..1.
using Easing = float (*)(float);

// 1 − (1 − u)³ with u = t clamped to 0..1 (a NaN t counts as 0).
float ease_out_cubic(float t);

}  // namespace vistral_compositor::anim
