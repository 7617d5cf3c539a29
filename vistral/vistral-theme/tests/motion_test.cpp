/*
 * Checks both easing curves at, inside and beyond 0..1, then samples the cubic in steps of 0.01
 * for its shape.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "vistral_theme/motion.hpp"

namespace {

using vistral_theme::motion::ease_out_cubic;
using vistral_theme::motion::linear;

TEST(Easing, ValuesAtAndBeyondTheEnds) {
  struct Case {
    float (*f)(float);
    float t;
    float want;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // For the cubic at 0.5, 1 − 0.5³ = 0.875.
  const Case cases[] = {
      {ease_out_cubic, -0.5F, 0.0F}, {ease_out_cubic, 0.0F, 0.0F},  {ease_out_cubic, 0.5F, 0.875F},
      {ease_out_cubic, 1.0F, 1.0F},  {ease_out_cubic, 2.0F, 1.0F},  {ease_out_cubic, nan, 0.0F},
      {linear, -1.0F, 0.0F},         {linear, 0.25F, 0.25F},        {linear, 1.5F, 1.0F},
      {linear, nan, 0.0F},
  };
  for (const Case& c : cases) {
    // A NaN result fails too, since NaN equals nothing.
    EXPECT_FLOAT_EQ(c.f(c.t), c.want) << "t=" << c.t;
  }
}

TEST(Easing, EaseOutCubicRisesMonotonically) {
  float last = ease_out_cubic(0.0F);
  for (int i = 1; i <= 100; ++i) {
    const float v = ease_out_cubic(static_cast<float>(i) / 100.0F);
    EXPECT_GE(v, last);
    // Not strict, because both sides are 1 at i = 100; at i = 1 it is about 0.0297 against 0.01.
    EXPECT_GE(v, static_cast<float>(i) / 100.0F);  // ahead of linear everywhere
    last = v;
  }
}

}  // namespace
