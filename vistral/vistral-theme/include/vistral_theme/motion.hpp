#pragma once
// Easing curves: progress 0..1 to an eased value 0..1.
namespace vistral_theme::motion {

// 1 − (1 − c)³ with c = t clamped to 0..1 (a NaN counts as 0).
float ease_out_cubic(float t);
// t clamped to 0..1 (a NaN counts as 0).
float linear(float t);

}  // namespace vistral_theme::motion
