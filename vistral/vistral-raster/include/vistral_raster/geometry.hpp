#pragma once
// Plane geometry of the vector scene: points, affine matrices, the shapes a scene can fill or
// stroke, Bézier paths and the reader of SVG path data.
#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vistral_raster {

struct Point {
  double x = 0.0;
  double y = 0.0;
  bool operator==(const Point&) const = default;
};

// (a, b, c, d, e, f) maps (x, y) to (a·x + c·y + e, b·x + d·y + f). In a product M * N, N applies
// first.
struct Affine {
  double a = 1.0, b = 0.0, c = 0.0, d = 1.0, e = 0.0, f = 0.0;

  static constexpr Affine identity() { return {}; }
  static constexpr Affine translate(double x, double y) { return {1.0, 0.0, 0.0, 1.0, x, y}; }
  static constexpr Affine scale(double s) { return {s, 0.0, 0.0, s, 0.0, 0.0}; }
  static constexpr Affine scale_non_uniform(double sx, double sy) { return {sx, 0.0, 0.0, sy, 0.0, 0.0}; }
  // Rotation by th radians; positive turns +x towards +y.
  static Affine rotate(double th);
  static constexpr Affine skew(double kx, double ky) { return {1.0, ky, kx, 1.0, 0.0, 0.0}; }

  constexpr Affine operator*(const Affine& n) const {
    return {a * n.a + c * n.b,     b * n.a + d * n.b,     a * n.c + c * n.d,
            b * n.c + d * n.d,     a * n.e + c * n.f + e, b * n.e + d * n.f + f};
  }
  constexpr Point apply(Point p) const { return {a * p.x + c * p.y + e, b * p.x + d * p.y + f}; }
  constexpr double determinant() const { return a * d - b * c; }
  // True when every coefficient is finite and the determinant is not zero.
  bool invertible() const;
  // The inverse; only meaningful when invertible().
  Affine inverse() const;
  std::array<double, 6> coefficients() const { return {a, b, c, d, e, f}; }
  bool operator==(const Affine&) const = default;
};

struct Rect {
  double x0 = 0.0, y0 = 0.0, x1 = 0.0, y1 = 0.0;
  static constexpr Rect from_origin_size(double x, double y, double w, double h) { return {x, y, x + w, y + h}; }
  constexpr double width() const { return x1 - x0; }
  constexpr double height() const { return y1 - y0; }
  bool operator==(const Rect&) const = default;
};

// Corner radii in the order top-left, top-right, bottom-right, bottom-left.
struct RoundedRectRadii {
  double top_left = 0.0, top_right = 0.0, bottom_right = 0.0, bottom_left = 0.0;
  static constexpr RoundedRectRadii all(double r) { return {r, r, r, r}; }
  bool operator==(const RoundedRectRadii&) const = default;
};

struct RoundedRect {
  Rect rect;
  RoundedRectRadii radii;
  bool operator==(const RoundedRect&) const = default;
};

struct Circle {
  Point center;
  double radius = 0.0;
  bool operator==(const Circle&) const = default;
};

// An ellipse with radii along its own axes, turned by rotation radians about its centre.
struct Ellipse {
  Point center;
  double radius_x = 0.0;
  double radius_y = 0.0;
  double rotation = 0.0;
  bool operator==(const Ellipse&) const = default;
};

struct Line {
  Point p0;
  Point p1;
  bool operator==(const Line&) const = default;
};

struct PathEl {
  enum class Kind : std::uint8_t { MoveTo, LineTo, QuadTo, CurveTo, ClosePath };
  Kind kind = Kind::MoveTo;
  // MoveTo and LineTo use p[0]; QuadTo p[0] (control) and p[1]; CurveTo all three.
  std::array<Point, 3> p{};
  bool operator==(const PathEl&) const = default;
};

class BezPath {
 public:
  BezPath() = default;
  explicit BezPath(std::vector<PathEl> elements) : els_(std::move(elements)) {}

  void move_to(Point p);
  void line_to(Point p);
  void quad_to(Point c, Point p);
  void curve_to(Point c1, Point c2, Point p);
  void close_path();

  const std::vector<PathEl>& elements() const { return els_; }
  bool empty() const { return els_.empty(); }
  bool operator==(const BezPath&) const = default;

 private:
  std::vector<PathEl> els_;
};

// Where and why SVG path data could not be read. position is the byte offset in the text.
struct SvgParseError {
  enum class Kind : std::uint8_t { ExpectedMoveTo, UnknownCommand, ExpectedNumber, InvalidFlag };
  Kind kind = Kind::ExpectedNumber;
  std::size_t position = 0;
  std::string to_string() const;
  bool operator==(const SvgParseError&) const = default;
};

// Reads SVG path data (commands M L H V C S Q T A Z in both cases, implicit repeats, exponents,
// arc flags written without separators). Empty or blank text gives an empty path.
std::expected<BezPath, SvgParseError> parse_svg_path(std::string_view text);

using Shape = std::variant<Rect, RoundedRect, Circle, Ellipse, Line, BezPath>;

// The outline of a shape as path elements (arcs become cubic Béziers).
std::vector<PathEl> shape_elements(const Shape& shape);
// The same into out (cleared first), so a caller that outlines shape after shape keeps one buffer.
void shape_elements_into(const Shape& shape, std::vector<PathEl>& out);

}  // namespace vistral_raster
