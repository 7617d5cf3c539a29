/*
 * Works out two pieces of node geometry from plain values: the rounded rectangle left after an
 * inset, and the shift that holds a sticky node within its viewport.
 */
#include "vistral_compositor/render/geometria.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vistral_compositor::render::geometria {

// Radii shrink with the inset and are then capped at half the shorter side. A 100 × 20 box with
// radius 16 and inset 2 becomes 96 × 16 with radius 8: 14 after the inset, cut to 8.
vistral_raster::RoundedRect node_rrect(double x0, double y0, double x1, double y1, double radius,
                                       const std::optional<std::array<double, 4>>& corner_radii,
                                       double inset) {
  std::array<double, 4> r{radius, radius, radius, radius};
  if (corner_radii) r = *corner_radii;
  for (double& v : r) v = std::fmax(v - inset, 0.0);

  double ax = x0 + inset;
  double ay = y0 + inset;
  double bx = x1 - inset;
  double by = y1 - inset;
  // An inset larger than half the box crosses the edges; swapping keeps the sides non-negative.
  if (bx < ax) std::swap(ax, bx);
  if (by < ay) std::swap(ay, by);
  const double half = std::min(bx - ax, by - ay) * 0.5;
  for (double& v : r) v = std::fmin(v, half);
  return {{ax, ay, bx, by}, {r[0], r[1], r[2], r[3]}};
}

Shift sticky_shift(const Sticky& s, const vistral_layout::Rect& node,
                   const std::optional<vistral_layout::Rect>& viewport) {
  constexpr float kFar = std::numeric_limits<float>::max();
  float vx = 0.0F;
  float vy = 0.0F;
  float vx1 = kFar;
  float vy1 = kFar;
  if (viewport) {
    vx = viewport->x;
    vy = viewport->y;
    vx1 = viewport->x + viewport->width;
    vy1 = viewport->y + viewport->height;
  }
  const float x = node.x;
  const float y = node.y;
  Shift out;
  if (s.top && vy + *s.top > y) out.dy = vy + *s.top - y;
  // Top wins over bottom: this edge is considered only if top moved nothing. Left and right follow
  // the same rule.
  if (out.dy == 0.0F && s.bottom && y + node.height > vy1 - *s.bottom) {
    out.dy = (vy1 - *s.bottom) - (y + node.height);
  }
  if (s.left && vx + *s.left > x) out.dx = vx + *s.left - x;
  if (out.dx == 0.0F && s.right && x + node.width > vx1 - *s.right) {
    out.dx = (vx1 - *s.right) - (x + node.width);
  }
  return out;
}

}  // namespace vistral_compositor::render::geometria
