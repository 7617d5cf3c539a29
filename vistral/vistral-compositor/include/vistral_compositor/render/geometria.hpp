#pragma once
// Geometry shared by painting, the repaint cache and hit testing: a node's rounded rectangle and
// the shift that keeps a sticky node inside its viewport.
#include <array>
#include <optional>

#include "vistral_compositor/view.hpp"
#include "vistral_layout/layout.hpp"
#include "vistral_raster/geometry.hpp"

namespace vistral_compositor::render::geometria {

// The rounded rectangle of a node box (x0, y0)–(x1, y1) shrunk by `inset` on every side. Each
// corner radius is its own radius (from `corner_radii` when given, else `radius`) less the
// inset, at least 0 and at most half the shorter side of the shrunk rectangle, which is
// normalised so that its first corner is the smaller one.
vistral_raster::RoundedRect node_rrect(double x0, double y0, double x1, double y1, double radius,
                                       const std::optional<std::array<double, 4>>& corner_radii,
                                       double inset);

// The node box of a laid-out rectangle, in 64-bit floats.
inline vistral_raster::Rect node_box(const vistral_layout::Rect& r) {
  return vistral_raster::Rect::from_origin_size(r.x, r.y, r.width, r.height);
}

struct Shift {
  float dx = 0.0F;
  float dy = 0.0F;
  bool operator==(const Shift&) const = default;
};

// How far a node with `sticky` offsets moves so that it stays inside its viewport (the
// rectangle of its innermost `clip_children` ancestor; without one the viewport starts at
// (0, 0) and has no far edge). Top and left win over bottom and right. Computed in 32-bit floats
// from untransformed layout rectangles; painting and the point query both use it, so a sticky
// node is hit where it is drawn.
Shift sticky_shift(const Sticky& sticky, const vistral_layout::Rect& node,
                   const std::optional<vistral_layout::Rect>& viewport);

}  // namespace vistral_compositor::render::geometria
