#include "vistral_theme/motion.hpp"

namespace vistral_theme::motion {

namespace {
// Written so that a NaN fails both tests and lands on 0.
float clamp01(float t) { return t > 0.0F ? (t < 1.0F ? t : 1.0F) : 0.0F; }
}  // namespace

float ease_out_cubic(float t) {
  const float u = 1.0F - clamp01(t);
  return 1.0F - u * u * u;
}

float linear(float t) { return clamp01(t); }

}  // namespace vistral_theme::motion
