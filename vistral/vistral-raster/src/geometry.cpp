#include <array>
#include <cmath>
#include <numbers>

#include "vistral_raster/geometry.hpp"

namespace vistral_raster {

namespace {

// Control-point distance for a quarter circle of radius 1 drawn as one cubic.
constexpr double kKappa = 0.5522847498307936;

// The cosines and sines of a quarter arc's two ends, from angle a0 to a0 + π/2.
struct QuarterEnds {
  double c0, s0, c1, s1;
};

QuarterEnds quarter_ends(double a0) {
  const double a1 = a0 + std::numbers::pi / 2.0;
  return {std::cos(a0), std::sin(a0), std::cos(a1), std::sin(a1)};
}

// A quarter ellipse arc with ends e around c with radii rx, ry, turned by the rotation (cos,
// sin); appended as one cubic.
void quarter_arc(std::vector<PathEl>& out, Point c, double rx, double ry, double cs, double sn, const QuarterEnds& e) {
  const auto at = [&](double lx, double ly) {
    return Point{c.x + lx * cs - ly * sn, c.y + lx * sn + ly * cs};
  };
  const double c0 = e.c0, s0 = e.s0, c1 = e.c1, s1 = e.s1;
  PathEl el{PathEl::Kind::CurveTo, {}};
  el.p[0] = at(rx * (c0 - kKappa * s0), ry * (s0 + kKappa * c0));
  el.p[1] = at(rx * (c1 + kKappa * s1), ry * (s1 - kKappa * c1));
  el.p[2] = at(rx * c1, ry * s1);
  out.push_back(el);
}

// A quarter ellipse arc from angle a0 to a0 + π/2 (radians).
void quarter_arc(std::vector<PathEl>& out, Point c, double rx, double ry, double cs, double sn, double a0) {
  quarter_arc(out, c, rx, ry, cs, sn, quarter_ends(a0));
}

// A rounded rectangle's corners start at the same four angles every time: their cosines and sines
// are taken from the library once (at run time, through a volatile, so the values are the very
// ones each corner used to compute) rather than eight times per rectangle, which cost as much as
// the rest of the outline.
const std::array<QuarterEnds, 4>& corner_ends() {
  static const std::array<QuarterEnds, 4> ends = [] {
    const double pi = std::numbers::pi;
    const double starts[4] = {-pi / 2.0, 0.0, pi / 2.0, pi};
    std::array<QuarterEnds, 4> out{};
    for (int k = 0; k < 4; ++k) {
      volatile double a0 = starts[k];
      out[k] = quarter_ends(a0);
    }
    return out;
  }();
  return ends;
}

void ellipse_elements(std::vector<PathEl>& out, Point c, double rx, double ry, double rotation) {
  const double cs = std::cos(rotation), sn = std::sin(rotation);
  out.push_back({PathEl::Kind::MoveTo, {Point{c.x + rx * cs, c.y + rx * sn}}});
  for (int q = 0; q < 4; ++q) quarter_arc(out, c, rx, ry, cs, sn, q * std::numbers::pi / 2.0);
  out.push_back({PathEl::Kind::ClosePath, {}});
}

void rounded_rect_elements(std::vector<PathEl>& out, const RoundedRect& rr) {
  Rect r = rr.rect;
  if (r.x0 > r.x1) std::swap(r.x0, r.x1);
  if (r.y0 > r.y1) std::swap(r.y0, r.y1);
  const double w = r.x1 - r.x0, h = r.y1 - r.y0;
  // Radii are limited to half the shorter side, never negative.
  const double lim = std::fmin(w, h) / 2.0;
  const auto clampr = [lim](double v) { return std::isnan(v) ? 0.0 : std::fmax(0.0, std::fmin(v, lim)); };
  const double tl = clampr(rr.radii.top_left), tr = clampr(rr.radii.top_right);
  const double br = clampr(rr.radii.bottom_right), bl = clampr(rr.radii.bottom_left);
  const auto& ends = corner_ends();
  out.reserve(out.size() + 10);
  out.push_back({PathEl::Kind::MoveTo, {Point{r.x0 + tl, r.y0}}});
  out.push_back({PathEl::Kind::LineTo, {Point{r.x1 - tr, r.y0}}});
  if (tr > 0) quarter_arc(out, {r.x1 - tr, r.y0 + tr}, tr, tr, 1.0, 0.0, ends[0]);
  out.push_back({PathEl::Kind::LineTo, {Point{r.x1, r.y1 - br}}});
  if (br > 0) quarter_arc(out, {r.x1 - br, r.y1 - br}, br, br, 1.0, 0.0, ends[1]);
  out.push_back({PathEl::Kind::LineTo, {Point{r.x0 + bl, r.y1}}});
  if (bl > 0) quarter_arc(out, {r.x0 + bl, r.y1 - bl}, bl, bl, 1.0, 0.0, ends[2]);
  out.push_back({PathEl::Kind::LineTo, {Point{r.x0, r.y0 + tl}}});
  if (tl > 0) quarter_arc(out, {r.x0 + tl, r.y0 + tl}, tl, tl, 1.0, 0.0, ends[3]);
  out.push_back({PathEl::Kind::ClosePath, {}});
}

}  // namespace

Affine Affine::rotate(double th) {
  const double c = std::cos(th), s = std::sin(th);
  return {c, s, -s, c, 0.0, 0.0};
}

bool Affine::invertible() const {
  for (double v : coefficients())
    if (!std::isfinite(v)) return false;
  const double det = determinant();
  return std::isfinite(det) && det != 0.0;
}

Affine Affine::inverse() const {
  const double inv = 1.0 / determinant();
  return {d * inv, -b * inv, -c * inv, a * inv, (c * f - d * e) * inv, (b * e - a * f) * inv};
}

void BezPath::move_to(Point p) { els_.push_back({PathEl::Kind::MoveTo, {p}}); }
void BezPath::line_to(Point p) { els_.push_back({PathEl::Kind::LineTo, {p}}); }
void BezPath::quad_to(Point c, Point p) { els_.push_back({PathEl::Kind::QuadTo, {c, p}}); }
void BezPath::curve_to(Point c1, Point c2, Point p) { els_.push_back({PathEl::Kind::CurveTo, {c1, c2, p}}); }
void BezPath::close_path() { els_.push_back({PathEl::Kind::ClosePath, {}}); }

void shape_elements_into(const Shape& shape, std::vector<PathEl>& out) {
  out.clear();
  struct Visitor {
    std::vector<PathEl>& out;
    void operator()(const Rect& r) const {
      out.push_back({PathEl::Kind::MoveTo, {Point{r.x0, r.y0}}});
      out.push_back({PathEl::Kind::LineTo, {Point{r.x1, r.y0}}});
      out.push_back({PathEl::Kind::LineTo, {Point{r.x1, r.y1}}});
      out.push_back({PathEl::Kind::LineTo, {Point{r.x0, r.y1}}});
      out.push_back({PathEl::Kind::ClosePath, {}});
    }
    void operator()(const RoundedRect& r) const { rounded_rect_elements(out, r); }
    void operator()(const Circle& c) const { ellipse_elements(out, c.center, c.radius, c.radius, 0.0); }
    void operator()(const Ellipse& e) const { ellipse_elements(out, e.center, e.radius_x, e.radius_y, e.rotation); }
    void operator()(const Line& l) const {
      out.push_back({PathEl::Kind::MoveTo, {l.p0}});
      out.push_back({PathEl::Kind::LineTo, {l.p1}});
    }
    void operator()(const BezPath& p) const { out = p.elements(); }
  };
  std::visit(Visitor{out}, shape);
}

std::vector<PathEl> shape_elements(const Shape& shape) {
  std::vector<PathEl> out;
  shape_elements_into(shape, out);
  return out;
}

}  // namespace vistral_raster
