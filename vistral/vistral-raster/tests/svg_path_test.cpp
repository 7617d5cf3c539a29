// Reading SVG path data and turning shapes into outlines.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <random>

#include "vistral_raster/geometry.hpp"

using namespace vistral_raster;
using K = PathEl::Kind;

namespace {

// Checks the geometry code: SVG path text read into path elements, shapes turned into outlines,
// and affine products and inverses. The parser tests compare element kinds and points, with the
// current point traced by hand, and for bad text the error's kind and byte position. The shape
// tests look at element counts and bounds, then hold the rounded rectangle to a separate plain
// construction, bit for bit, over seeded random input.
std::vector<K> kinds(const BezPath& p) {
  std::vector<K> out;
  for (const PathEl& el : p.elements()) out.push_back(el.kind);
  return out;
}

// The end point is the last point an element uses, which depends on its kind. A close has no point
// of its own and falls to the default, so the result means something only for the drawing kinds
// and move-tos.
Point end_point(const PathEl& el) {
  switch (el.kind) {
    case K::QuadTo: return el.p[1];
    case K::CurveTo: return el.p[2];
    default: return el.p[0];
  }
}

}  // namespace

TEST(SvgPath, AbsoluteAndRelativeCommands) {
  auto p = parse_svg_path("M10 20 L30 40 h5 v-10 H0 V0 l1,1 z");
  ASSERT_TRUE(p.has_value()) << p.error().to_string();
  const auto& e = p->elements();
  ASSERT_EQ(kinds(*p), (std::vector<K>{K::MoveTo, K::LineTo, K::LineTo, K::LineTo, K::LineTo, K::LineTo, K::LineTo,
                                       K::ClosePath}));
  // Traced from (10, 20): L goes to (30, 40), h5 to (35, 40), v-10 to (35, 30), H0 to (0, 30), V0
  // to (0, 0) and l1,1 to (1, 1). The horizontal and vertical commands keep the other coordinate.
  EXPECT_EQ(e[1].p[0], (Point{30, 40}));
  EXPECT_EQ(e[2].p[0], (Point{35, 40}));
  EXPECT_EQ(e[3].p[0], (Point{35, 30}));
  EXPECT_EQ(e[4].p[0], (Point{0, 30}));
  EXPECT_EQ(e[5].p[0], (Point{0, 0}));
  EXPECT_EQ(e[6].p[0], (Point{1, 1}));
}

TEST(SvgPath, ImplicitRepeatsAndCompactNumbers) {
  // After a move-to, further pairs are line-tos; signs and points separate numbers.
  auto p = parse_svg_path("m1 1 2 2-1.5.5e1 ,3 4");
  ASSERT_TRUE(p.has_value()) << p.error().to_string();
  ASSERT_EQ(kinds(*p), (std::vector<K>{K::MoveTo, K::LineTo, K::LineTo, K::LineTo}));
  // The text starts with a lower-case m, so the implied line-tos are relative too: (1, 1) plus (2,
  // 2) is (3, 3). Next "-1.5.5e1" splits into -1.5 and 5, giving (1.5, 8), and adding (3, 4) gives
  // (4.5, 12).
  EXPECT_EQ(p->elements()[1].p[0], (Point{3, 3}));
  EXPECT_EQ(p->elements()[2].p[0], (Point{1.5, 8}));
  EXPECT_EQ(p->elements()[3].p[0], (Point{4.5, 12}));
  auto q = parse_svg_path("M+1E2,-2e-1");
  ASSERT_TRUE(q.has_value());
  EXPECT_EQ(q->elements()[0].p[0], (Point{100, -0.2}));
}

TEST(SvgPath, CurvesAndReflectedControlPoints) {
  auto p = parse_svg_path("M0 0 C10 0 20 10 20 20 S30 40 40 40 Q50 40 50 50 T60 60 q5 0 5 5");
  ASSERT_TRUE(p.has_value());
  const auto& e = p->elements();
  ASSERT_EQ(kinds(*p), (std::vector<K>{K::MoveTo, K::CurveTo, K::CurveTo, K::QuadTo, K::QuadTo, K::QuadTo}));
  EXPECT_EQ(e[2].p[0], (Point{20, 30}));  // reflection of (20, 10) about (20, 20)
  EXPECT_EQ(e[2].p[2], (Point{40, 40}));
  EXPECT_EQ(e[4].p[0], (Point{50, 60}));  // reflection of (50, 40) about (50, 50)
  // In a relative quad both the control and the end are offsets from the current point (60, 60);
  // the end is not measured from the control.
  EXPECT_EQ(e[5].p[0], (Point{65, 60}));
  EXPECT_EQ(e[5].p[1], (Point{65, 65}));
  // S after a non-curve uses the current point as its first control.
  auto s = parse_svg_path("M5 5 S10 10 20 20");
  ASSERT_TRUE(s.has_value());
  EXPECT_EQ(s->elements()[1].p[0], (Point{5, 5}));
}

TEST(SvgPath, ArcsBecomeCubicsEndingAtTheTarget) {
  auto p = parse_svg_path("M0 0 A10 10 0 0 1 20 0");
  ASSERT_TRUE(p.has_value());
  // A half turn needs more than one cubic, so at least two must follow the move-to.
  ASSERT_GE(p->elements().size(), 3u);
  // Compared exactly: rounding in the arc's trigonometry must not show in its last point, or later
  // relative commands would drift.
  EXPECT_EQ(end_point(p->elements().back()), (Point{20, 0}));
  // A half circle clockwise from (0,0) to (20,0) passes through (10, -10) in y-down coordinates.
  double min_y = 0;
  // Looks at end points only, so it finds the top of the arc because one piece ends there.
  for (const PathEl& el : p->elements()) min_y = std::min(min_y, end_point(el).y);
  EXPECT_NEAR(min_y, -10.0, 1e-6);
  // Flags written without separators; a zero radius is a straight line.
  auto f = parse_svg_path("M0 0a5 5 0 1020 0");
  // "1020" reads as the flags 1 and 0 followed by the number 20, since a flag is a single digit.
  // Radii of 5 cannot span a chord of 20, so SVG scales them up, and the arc still ends at its
  // target.
  ASSERT_TRUE(f.has_value()) << f.error().to_string();
  EXPECT_EQ(end_point(f->elements().back()), (Point{20, 0}));
  auto z = parse_svg_path("M0 0 A0 5 0 0 0 7 7");
  ASSERT_TRUE(z.has_value());
  EXPECT_EQ(kinds(*z), (std::vector<K>{K::MoveTo, K::LineTo}));
}

TEST(SvgPath, CloseReturnsToTheSubpathStart) {
  auto p = parse_svg_path("M10 10 l5 0 z l0 5");
  ASSERT_TRUE(p.has_value());
  // After z the current point is the subpath's start (10, 10), not (15, 10), so the relative line
  // ends at (10, 15).
  EXPECT_EQ(p->elements().back().p[0], (Point{10, 15}));
}

// Blank text is a valid path with no elements; the rule that data must begin with a move-to
// applies only once there is something to read.
TEST(SvgPath, EmptyTextIsAnEmptyPath) {
  for (const char* text : {"", "   ", "\n\t"}) {
    auto p = parse_svg_path(text);
    ASSERT_TRUE(p.has_value());
    EXPECT_TRUE(p->empty());
  }
}

TEST(SvgPath, Errors) {
  struct Case {
    const char* text;
    SvgParseError::Kind kind;
    std::size_t pos;
  };
  // Positions are byte offsets from 0 and point at the start of the offending token, after any
  // spaces; when the text runs out, the position is its length, as 3 for "M10". A lone "." or "-"
  // is reported where it starts. Z takes no arguments and so cannot repeat, which makes the 3 in
  // "M1 1 Z 3" an unknown command, not a missing number.
  const Case cases[] = {
      {"L10 10", SvgParseError::Kind::ExpectedMoveTo, 0},
      {"  10 10", SvgParseError::Kind::ExpectedMoveTo, 2},
      {"M10", SvgParseError::Kind::ExpectedNumber, 3},
      {"M10 x", SvgParseError::Kind::ExpectedNumber, 4},
      {"M1 1 L2", SvgParseError::Kind::ExpectedNumber, 7},
      {"M1 1 X2 2", SvgParseError::Kind::UnknownCommand, 5},
      {"M1 1 Z 3", SvgParseError::Kind::UnknownCommand, 7},
      {"M0 0 A5 5 0 2 0 1 1", SvgParseError::Kind::InvalidFlag, 12},
      {"M0 0 A5 5 0 0", SvgParseError::Kind::InvalidFlag, 13},
      {"M1 1 L.", SvgParseError::Kind::ExpectedNumber, 6},
      {"M1 1 L-", SvgParseError::Kind::ExpectedNumber, 6},
  };
  for (const Case& c : cases) {
    auto p = parse_svg_path(c.text);
    ASSERT_FALSE(p.has_value()) << c.text;
    EXPECT_EQ(p.error().kind, c.kind) << c.text;
    EXPECT_EQ(p.error().position, c.pos) << c.text;
  }
  EXPECT_EQ(parse_svg_path("L1 1").error().to_string(), "path data must start with a move-to command (byte 0)");
  EXPECT_EQ(parse_svg_path("M1").error().to_string(), "expected a number at byte 2");
  EXPECT_EQ(parse_svg_path("M1 1 ?").error().to_string(), "unknown path command at byte 5");
  EXPECT_EQ(parse_svg_path("M0 0 A1 1 0 x").error().to_string(), "expected an arc flag 0 or 1 at byte 12");
}

TEST(Shapes, OutlinesOfEachShape) {
  EXPECT_EQ(shape_elements(Rect{0, 0, 2, 3}).size(), 5u);
  const auto circle = shape_elements(Circle{{10, 10}, 5});
  // A move-to, four quarter curves and a close. The loop below covers the curves, whose ends must
  // lie on the circle; their control points do not.
  ASSERT_EQ(circle.size(), 6u);
  EXPECT_EQ(circle[0].p[0], (Point{15, 10}));
  for (std::size_t i = 1; i < 5; ++i) {
    const Point p = circle[i].p[2];
    EXPECT_NEAR(std::hypot(p.x - 10, p.y - 10), 5.0, 1e-9);
  }
  const auto line = shape_elements(Line{{1, 2}, {3, 4}});
  ASSERT_EQ(line.size(), 2u);
  EXPECT_EQ(line[1].p[0], (Point{3, 4}));
  // Radii larger than half the short side are limited to it.
  const auto rr = shape_elements(RoundedRect{Rect{0, 0, 10, 4}, RoundedRectRadii::all(100)});
  for (const PathEl& el : rr)
    for (const Point& p : el.p) {
      // The loop visits all three points of an element, including those a line-to leaves unused.
      // The box starts at the origin, so zero points pass as well.
      if (el.kind == K::ClosePath) break;
      EXPECT_GE(p.x, -1e-9);
      EXPECT_LE(p.x, 10 + 1e-9);
      EXPECT_GE(p.y, -1e-9);
      EXPECT_LE(p.y, 4 + 1e-9);
    }
  const auto el = shape_elements(Ellipse{{0, 0}, 4, 2, 0});
  EXPECT_EQ(el[0].p[0], (Point{4, 0}));
  EXPECT_TRUE(shape_elements(BezPath{}).empty());
}

// The rounded rectangle's outline as it was first written: each corner's cosines and sines from
// the library at run time (the volatile keeps the compiler from folding them).
std::vector<PathEl> plain_rounded_rect(const RoundedRect& rr) {
  // Length of a quarter arc's control handles as a share of the radius: a radius of 10 gives
  // handles of about 5.52.
  constexpr double kKappa = 0.5522847498307936;
  std::vector<PathEl> out;
  // Appends one quarter turn from `start`, as a single cubic. It does not write its first point,
  // so the line-to before it must already end there.
  const auto arc = [&](Point c, double rad, double start) {
    volatile double a = start;
    const double a0 = a, a1 = a0 + std::numbers::pi / 2.0;
    // The factors 1.0 and 0.0 look removable, but adding or subtracting a signed zero can change
    // the sign of a zero result, which `same_bits` would notice.
    const auto at = [&](double lx, double ly) { return Point{c.x + lx * 1.0 - ly * 0.0, c.y + lx * 0.0 + ly * 1.0}; };
    const double c0 = std::cos(a0), s0 = std::sin(a0), c1 = std::cos(a1), s1 = std::sin(a1);
    PathEl el{K::CurveTo, {}};
    el.p[0] = at(rad * (c0 - kKappa * s0), rad * (s0 + kKappa * c0));
    el.p[1] = at(rad * (c1 + kKappa * s1), rad * (s1 - kKappa * c1));
    el.p[2] = at(rad * c1, rad * s1);
    out.push_back(el);
  };
  Rect r = rr.rect;
  // Corners may come in either order. The radii are matched to the corners after the swap, so
  // `top_left` belongs to the smallest x and y.
  if (r.x0 > r.x1) std::swap(r.x0, r.x1);
  if (r.y0 > r.y1) std::swap(r.y0, r.y1);
  const double lim = std::fmin(r.x1 - r.x0, r.y1 - r.y0) / 2.0;
  // NaN has to be caught first: `fmin` returns the other operand for it, so it would turn into the
  // largest radius allowed. On a 10 by 4 box the limit is 2, so 100 becomes 2 and -3 becomes 0.
  const auto clampr = [lim](double v) { return std::isnan(v) ? 0.0 : std::fmax(0.0, std::fmin(v, lim)); };
  const double tl = clampr(rr.radii.top_left), tr = clampr(rr.radii.top_right);
  const double br = clampr(rr.radii.bottom_right), bl = clampr(rr.radii.bottom_left);
  const double pi = std::numbers::pi;
  out.push_back({K::MoveTo, {Point{r.x0 + tl, r.y0}}});
  out.push_back({K::LineTo, {Point{r.x1 - tr, r.y0}}});
  // A corner without a radius gets no curve, and the line-to before it already ends at the corner
  // itself.
  if (tr > 0) arc({r.x1 - tr, r.y0 + tr}, tr, -pi / 2.0);
  out.push_back({K::LineTo, {Point{r.x1, r.y1 - br}}});
  if (br > 0) arc({r.x1 - br, r.y1 - br}, br, 0.0);
  out.push_back({K::LineTo, {Point{r.x0 + bl, r.y1}}});
  if (bl > 0) arc({r.x0 + bl, r.y1 - bl}, bl, pi / 2.0);
  // With no top-left radius this repeats the starting point before the close, so a square-cornered
  // outline has six elements against a plain rectangle's five.
  out.push_back({K::LineTo, {Point{r.x0, r.y0 + tl}}});
  if (tl > 0) arc({r.x0 + tl, r.y0 + tl}, tl, pi);
  out.push_back({K::ClosePath, {}});
  return out;
}

// Bit for bit, so that a zero's sign or a last-place difference shows.
bool same_bits(const std::vector<PathEl>& a, const std::vector<PathEl>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].kind != b[i].kind) return false;
    // Compares unused points too, so both constructions must leave them with the same bits.
    for (std::size_t k = 0; k < 3; ++k)
      if (std::memcmp(&a[i].p[k].x, &b[i].p[k].x, sizeof(double)) != 0 ||
          std::memcmp(&a[i].p[k].y, &b[i].p[k].y, sizeof(double)) != 0)
        return false;
  }
  return true;
}

TEST(Shapes, RoundedRectOutlineMatchesThePlainOneBitForBit) {
  std::mt19937_64 rng(7);
  const auto real = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); };
  const auto radius = [&]() -> double {
    // Mixes ordinary radii with the ones that need limiting: zero, negative, NaN, and up to 1000
    // on sides of at most 80.
    switch (rng() % 6) {
      case 0: return 0.0;
      case 1: return -real(0, 5);
      case 2: return std::numeric_limits<double>::quiet_NaN();
      case 3: return real(0, 1e3);
      default: return real(0, 12);
    }
  };
  // Starts with a leftover element and then keeps each earlier outline, so `shape_elements_into`
  // must replace the contents, not add to them.
  std::vector<PathEl> reused{PathEl{K::LineTo, {Point{1, 2}}}};
  for (int i = 0; i < 4000; ++i) {
    const double x = real(-500, 500), y = real(-500, 500);
    // Corners in either order, rectangles down to none wide.
    const double w = i % 50 == 0 ? 0.0 : real(-80, 80), h = real(-60, 60);
    const RoundedRect rr{Rect{x, y, x + w, y + h}, RoundedRectRadii{radius(), radius(), radius(), radius()}};
    const auto plain = plain_rounded_rect(rr);
    ASSERT_TRUE(same_bits(shape_elements(rr), plain)) << "case " << i;
    shape_elements_into(rr, reused);
    ASSERT_TRUE(same_bits(reused, plain)) << "case " << i << " into a used buffer";
  }
}

TEST(AffineMath, ProductAppliesRightOperandFirst) {
  const Affine m = Affine::translate(10, 0) * Affine::scale(2);
  // Scaling first takes (1, 1) to (2, 2), and the move makes it (12, 2). The other order would
  // give (22, 2).
  EXPECT_EQ(m.apply({1, 1}), (Point{12, 2}));
  const Affine r = Affine::rotate(M_PI / 2);
  const Point p = r.apply({1, 0});
  EXPECT_NEAR(p.x, 0, 1e-12);
  EXPECT_NEAR(p.y, 1, 1e-12);
  const Affine inv = m.inverse();
  const Point back = inv.apply(m.apply({3, -4}));
  EXPECT_NEAR(back.x, 3, 1e-12);
  EXPECT_NEAR(back.y, -4, 1e-12);
  EXPECT_FALSE(Affine::scale(0).invertible());
  // The linear part is the identity, yet a NaN in the translation alone is enough to make the
  // transform not invertible.
  EXPECT_FALSE((Affine{1, 0, 0, 1, std::nan(""), 0}).invertible());
}
