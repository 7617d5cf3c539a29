/*
 * Turns offsets, sizes and times into scroll positions without keeping anything between calls, so
 * the caller carries velocity and offset from one frame to the next. Degenerate ranges return
 * early, before the divisions that need them positive. The one stored value is the float behind
 * AltoVisible's shared pointer.
 */
#include "vistral_widget_scroll/scroll.hpp"

#include <cassert>
#include <cmath>

namespace vistral_widget_scroll {
namespace {

// Within lo..hi, a NaN operand ignored (a NaN value gives lo).
float clamp_f(float v, float lo, float hi) { return std::fmin(std::fmax(v, lo), hi); }

}  // namespace

FlingStep fling_step(float v, float t, float f) {
  const float friction = clamp_f(f, 0.000001F, 1.0F);
  const float k = std::pow(friction, std::fmax(t, 0.0F));
  // At friction 1 the logarithm below is 0 and the quotient would be 0/0.
  if (std::fabs(friction - 1.0F) < 0.000001F) return {v * k, v * t};
  // The integral of v · friction^τ over τ in 0..t.
  return {v * k, (k - 1.0F) * v / std::log(friction)};
}

float clamp_offset(float o, float content, float viewport) {
  return std::fmin(std::fmax(content - viewport, 0.0F), std::fmax(o, 0.0F));
}

float pull_progress(float d, float threshold) {
  if (threshold <= 0.0F) return 0.0F;
  return clamp_f(d / threshold, 0.0F, 1.0F);
}

ThumbGeometry thumb_geometry(float o, float content, float viewport) {
  const float range = std::fmax(content - viewport, 0.0F);
  // A NaN content also ends here, since its range becomes 0; beyond this line content and range
  // are both positive.
  if (content <= 0.0F || range == 0.0F) return {viewport, 0.0F, 0.0F};
  const float min_len = std::fmin(viewport, 28.0F);
  // For content 1000 and viewport 100, 10 is raised to 28, leaving 72 free; offset 450 of 900 then
  // puts the thumb at 36.
  const float len = std::fmin(viewport, std::fmax(min_len, viewport * std::fmin(viewport / content, 1.0F)));
  const float free_track = std::fmax(viewport - len, 0.0F);
  const float p = clamp_f(o / range, 0.0F, 1.0F);
  return {len, p * free_track, free_track > 0.0F ? range / free_track : 0.0F};
}

float collapsed_height(float s, float max_h, float min_h) {
  assert(!(min_h > max_h) && "collapsed_height: the minimum height is above the maximum");
  // std::clamp with the bounds crossed is undefined; this order settles on the maximum.
  return std::fmin(std::fmax(max_h - std::fmax(s, 0.0F), min_h), max_h);
}

float collapse_fraction(float s, float max_h, float min_h) {
  const float range = std::fmax(max_h - min_h, 0.0F);
  if (range == 0.0F) return 1.0F;
  return std::fmin(std::fmax(s, 0.0F) / range, 1.0F);
}

float thumb_autohide_alpha(float x) {
  if (x <= 1.2F) return 1.0F;
  return clamp_f(1.0F - (x - 1.2F) / 0.4F, 0.0F, 1.0F);
}

float approach(float a, float b, float r) {
  const float next = a + (b - a) * clamp_f(r, 0.0F, 1.0F);
  // Without the snap, fractional steps would keep leaving a remainder.
  return std::fabs(b - next) < 0.5F ? b : next;
}

// NaN fails the comparison, so it stores 0.
void AltoVisible::escribir(float height) const { *h_ = height > 0.0F ? height : 0.0F; }

}  // namespace vistral_widget_scroll
