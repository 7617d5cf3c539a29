// Reader of SVG path data into a BezPath.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <numbers>

#include <fmt/format.h>

#include "vistral_raster/geometry.hpp"

namespace vistral_raster {

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A cursor over text it does not own, so the text has to outlive it. peek reads without a bounds
// check; call at_end first.
class Reader {
 public:
  explicit Reader(std::string_view s) : s_(s) {}

  // Accepts a single comma with spaces around it. In "1,,2" the second comma stays and the next
  // number fails there.
  void skip_separators() {
    while (pos_ < s_.size() && is_space(s_[pos_])) ++pos_;
    if (pos_ < s_.size() && s_[pos_] == ',') {
      ++pos_;
      while (pos_ < s_.size() && is_space(s_[pos_])) ++pos_;
    }
  }
  void skip_spaces() {
    while (pos_ < s_.size() && is_space(s_[pos_])) ++pos_;
  }
  bool at_end() const { return pos_ >= s_.size(); }
  char peek() const { return s_[pos_]; }
  std::size_t pos() const { return pos_; }
  void advance() { ++pos_; }

  // True when a number starts here (after separators).
  bool number_ahead() {
    // The cursor stays past the separators even when the answer is false. A lone sign or point
    // passes this test and is turned down by number().
    skip_separators();
    if (at_end()) return false;
    const char c = s_[pos_];
    return is_digit(c) || c == '-' || c == '+' || c == '.';
  }

  // Finds the longest number by hand and converts just that slice. Numbers may touch: "10-5" reads
  // as 10 and -5, "0.5.5" as 0.5 and 0.5.
  std::expected<double, SvgParseError> number() {
    skip_separators();
    const std::size_t start = pos_;
    std::size_t i = pos_;
    if (i < s_.size() && (s_[i] == '+' || s_[i] == '-')) ++i;
    // Counts digits on both sides of the point, so ".5" and "5." are numbers while "." and "-" are
    // not.
    std::size_t digits = 0;
    while (i < s_.size() && is_digit(s_[i])) ++i, ++digits;
    if (i < s_.size() && s_[i] == '.') {
      ++i;
      while (i < s_.size() && is_digit(s_[i])) ++i, ++digits;
    }
    if (digits == 0) return std::unexpected(SvgParseError{SvgParseError::Kind::ExpectedNumber, start});
    if (i < s_.size() && (s_[i] == 'e' || s_[i] == 'E')) {
      std::size_t j = i + 1;
      if (j < s_.size() && (s_[j] == '+' || s_[j] == '-')) ++j;
      // An exponent needs at least one digit. Without it the "e" is left unread and the number
      // ends before it.
      if (j < s_.size() && is_digit(s_[j])) {
        while (j < s_.size() && is_digit(s_[j])) ++j;
        i = j;
      }
    }
    // from_chars rejects a leading '+'.
    std::size_t from = start;
    if (s_[from] == '+') ++from;
    double v = 0.0;
    const auto res = std::from_chars(s_.data() + from, s_.data() + i, v);
    if (res.ec == std::errc::result_out_of_range) {
      v = (s_[start] == '-') ? -HUGE_VAL : HUGE_VAL;
    } else if (res.ec != std::errc{}) {
      return std::unexpected(SvgParseError{SvgParseError::Kind::ExpectedNumber, start});
    }
    // Moves past the number only once it has been converted.
    pos_ = i;
    return v;
  }

  // Reads exactly one character, so flags may be written without a gap: "01" is two flags, where
  // number() would take it as one value.
  std::expected<bool, SvgParseError> flag() {
    skip_separators();
    if (at_end() || (s_[pos_] != '0' && s_[pos_] != '1'))
      return std::unexpected(SvgParseError{SvgParseError::Kind::InvalidFlag, pos_});
    return s_[pos_++] == '1';
  }

 private:
  std::string_view s_;
  std::size_t pos_ = 0;
};

// Endpoint arc to cubic Béziers, each spanning at most a quarter turn.
void arc_to(BezPath& path, Point p0, double rx, double ry, double x_rot_deg, bool large, bool sweep, Point p1) {
  // With equal end points the ellipse is not determined, and nothing is drawn.
  if (p0 == p1) return;
  rx = std::fabs(rx);
  ry = std::fabs(ry);
  // A radius of zero gives a straight line; the divisions below need both radii finite and
  // non-zero.
  if (rx == 0.0 || ry == 0.0 || !std::isfinite(rx) || !std::isfinite(ry)) {
    path.line_to(p1);
    return;
  }
  const double phi = x_rot_deg * std::numbers::pi / 180.0;
  const double cs = std::cos(phi), sn = std::sin(phi);
  // Moves the origin to the middle of the chord and turns the axes to those of the ellipse. There
  // p0 is (x1p, y1p) and p1 its negative.
  const double dx = (p0.x - p1.x) / 2.0, dy = (p0.y - p1.y) / 2.0;
  const double x1p = cs * dx + sn * dy;
  const double y1p = -sn * dx + cs * dy;
  // Above 1 the radii are too small to reach both points, and both grow by the root until they
  // just do. Radii of 1 with points 4 apart give lambda 4, so both become 2.
  const double lambda = (x1p * x1p) / (rx * rx) + (y1p * y1p) / (ry * ry);
  if (lambda > 1.0) {
    const double s = std::sqrt(lambda);
    rx *= s;
    ry *= s;
  }
  const double num = rx * rx * ry * ry - rx * rx * y1p * y1p - ry * ry * x1p * x1p;
  const double den = rx * rx * y1p * y1p + ry * ry * x1p * x1p;
  // Where the radii just fit, num should be 0 and rounding can push it below; the clamp keeps the
  // root real.
  double coef = den == 0.0 ? 0.0 : std::sqrt(std::fmax(0.0, num / den));
  // Two ellipses pass through both points, with centres on opposite sides of the chord. The sign
  // picks the one that matches the flags.
  if (large == sweep) coef = -coef;
  const double cxp = coef * rx * y1p / ry;
  const double cyp = -coef * ry * x1p / rx;
  const double cx = cs * cxp - sn * cyp + (p0.x + p1.x) / 2.0;
  const double cy = sn * cxp + cs * cyp + (p0.y + p1.y) / 2.0;
  // Signed angle from the first vector to the second, between minus and plus half a turn.
  const auto angle = [](double ux, double uy, double vx, double vy) {
    return std::atan2(ux * vy - uy * vx, ux * vx + uy * vy);
  };
  const double th1 = angle(1.0, 0.0, (x1p - cxp) / rx, (y1p - cyp) / ry);
  double dth = angle((x1p - cxp) / rx, (y1p - cyp) / ry, (-x1p - cxp) / rx, (-y1p - cyp) / ry);
  // atan2 gives the shorter way round; a full turn is added or taken off when that runs against
  // the sweep flag. A quarter turn back with sweep set becomes three quarters forward.
  if (!sweep && dth > 0) dth -= 2.0 * std::numbers::pi;
  if (sweep && dth < 0) dth += 2.0 * std::numbers::pi;
  // The small allowance keeps a quarter turn that rounded slightly upwards from becoming two
  // curves. Half a turn gives 2, three quarters give 3.
  const int n = std::max(1, static_cast<int>(std::ceil(std::fabs(dth) / (std::numbers::pi / 2.0) - 1e-9)));
  const double step = dth / n;
  // Length of the control arms relative to the derivative; about 0.5523 for a quarter turn.
  const double k = 4.0 / 3.0 * std::tan(step / 4.0);
  const auto at = [&](double t) {
    const double x = rx * std::cos(t), y = ry * std::sin(t);
    return Point{cx + cs * x - sn * y, cy + sn * x + cs * y};
  };
  // Derivative of at() by the angle; the centre drops out because it is constant.
  const auto deriv = [&](double t) {
    const double x = -rx * std::sin(t), y = ry * std::cos(t);
    return Point{cs * x - sn * y, sn * x + cs * y};
  };
  double t = th1;
  for (int i = 0; i < n; ++i) {
    const double t2 = t + step;
    const Point a = at(t), b = at(t2), da = deriv(t), db = deriv(t2);
    // The last curve ends on p1 itself, so rounding in the angles leaves no gap before the next
    // segment.
    const Point end = (i == n - 1) ? p1 : b;
    path.curve_to({a.x + k * da.x, a.y + k * da.y}, {b.x - k * db.x, b.y - k * db.y}, end);
    t = t2;
  }
}

}  // namespace

std::string SvgParseError::to_string() const {
  switch (kind) {
    case Kind::ExpectedMoveTo:
      return fmt::format("path data must start with a move-to command (byte {})", position);
    case Kind::UnknownCommand:
      return fmt::format("unknown path command at byte {}", position);
    case Kind::ExpectedNumber:
      return fmt::format("expected a number at byte {}", position);
    case Kind::InvalidFlag:
      return fmt::format("expected an arc flag 0 or 1 at byte {}", position);
  }
  return "invalid path data";
}

// Reads one segment in each round of the loop, with a command letter or by repeating the previous
// one. Any error returns without the path read so far, and text with nothing but spaces gives an
// empty path.
std::expected<BezPath, SvgParseError> parse_svg_path(std::string_view text) {
  Reader rd(text);
  BezPath path;
  Point cur{}, start{};
  // Kept in absolute coordinates, and meaningful only while prev_cmd names a curve of the matching
  // kind.
  Point last_ctrl{};
  char prev_cmd = 0;  // upper-case letter of the previous segment command
  char cmd = 0;
  bool first = true;

  while (true) {
    rd.skip_spaces();
    if (rd.at_end()) break;
    // Noted before number_ahead can move the cursor, so errors point at the offending character.
    const std::size_t cmd_pos = rd.pos();
    const char c = rd.peek();
    const bool is_cmd = std::string_view("MmLlHhVvCcSsQqTtAaZz").find(c) != std::string_view::npos;
    if (is_cmd) {
      cmd = c;
      rd.advance();
    } else if (cmd == 0 || cmd == 'Z' || cmd == 'z' || !rd.number_ahead()) {
      // A number may only repeat a command that takes numbers.
      if (first) return std::unexpected(SvgParseError{SvgParseError::Kind::ExpectedMoveTo, cmd_pos});
      return std::unexpected(SvgParseError{SvgParseError::Kind::UnknownCommand, cmd_pos});
    }
    if (first && cmd != 'M' && cmd != 'm')
      return std::unexpected(SvgParseError{SvgParseError::Kind::ExpectedMoveTo, cmd_pos});
    first = false;

    const bool rel = (cmd >= 'a' && cmd <= 'z');
    const char up = static_cast<char>(rel ? cmd - 32 : cmd);
    // Read once for each segment, so all points of a relative curve count from where the segment
    // starts, not from one another. A leading "m" counts from the origin.
    const double ox = rel ? cur.x : 0.0, oy = rel ? cur.y : 0.0;

// Declares var as a plain double, or leaves parse_svg_path with the reader's error.
#define VR_NUM(var)                              \
  const auto var##_r = rd.number();              \
  if (!var##_r) return std::unexpected(var##_r.error()); \
  const double var = *var##_r;

    switch (up) {
      case 'M': {
        VR_NUM(x) VR_NUM(y)
        cur = {ox + x, oy + y};
        start = cur;
        path.move_to(cur);
        // Further coordinate pairs are implicit line-tos.
        cmd = rel ? 'l' : 'L';
        break;
      }
      case 'L': {
        VR_NUM(x) VR_NUM(y)
        cur = {ox + x, oy + y};
        path.line_to(cur);
        break;
      }
      case 'H': {
        VR_NUM(x)
        cur = {ox + x, cur.y};
        path.line_to(cur);
        break;
      }
      case 'V': {
        VR_NUM(y)
        cur = {cur.x, oy + y};
        path.line_to(cur);
        break;
      }
      case 'C': {
        VR_NUM(x1) VR_NUM(y1) VR_NUM(x2) VR_NUM(y2) VR_NUM(x) VR_NUM(y)
        const Point c1{ox + x1, oy + y1}, c2{ox + x2, oy + y2}, p{ox + x, oy + y};
        path.curve_to(c1, c2, p);
        last_ctrl = c2;
        cur = p;
        break;
      }
      case 'S': {
        VR_NUM(x2) VR_NUM(y2) VR_NUM(x) VR_NUM(y)
        const Point c1 = (prev_cmd == 'C' || prev_cmd == 'S') ? Point{2 * cur.x - last_ctrl.x, 2 * cur.y - last_ctrl.y}
                                                              : cur;
        const Point c2{ox + x2, oy + y2}, p{ox + x, oy + y};
        path.curve_to(c1, c2, p);
        last_ctrl = c2;
        cur = p;
        break;
      }
      case 'Q': {
        VR_NUM(x1) VR_NUM(y1) VR_NUM(x) VR_NUM(y)
        const Point c1{ox + x1, oy + y1}, p{ox + x, oy + y};
        path.quad_to(c1, p);
        last_ctrl = c1;
        cur = p;
        break;
      }
      case 'T': {
        VR_NUM(x) VR_NUM(y)
        const Point c1 = (prev_cmd == 'Q' || prev_cmd == 'T') ? Point{2 * cur.x - last_ctrl.x, 2 * cur.y - last_ctrl.y}
                                                              : cur;
        const Point p{ox + x, oy + y};
        path.quad_to(c1, p);
        // Stores the mirrored point, so a chain of T commands keeps reflecting from one segment to
        // the next.
        last_ctrl = c1;
        cur = p;
        break;
      }
      case 'A': {
        VR_NUM(rx) VR_NUM(ry) VR_NUM(rot)
        const auto large = rd.flag();
        if (!large) return std::unexpected(large.error());
        const auto sweep = rd.flag();
        if (!sweep) return std::unexpected(sweep.error());
        VR_NUM(x) VR_NUM(y)
        const Point p{ox + x, oy + y};
        arc_to(path, cur, rx, ry, rot, *large, *sweep, p);
        // Moves on even when arc_to drew nothing.
        cur = p;
        break;
      }
      case 'Z': {
        path.close_path();
        // A command after a close without a new move continues from the start of the subpath.
        cur = start;
        break;
      }
      default:
        return std::unexpected(SvgParseError{SvgParseError::Kind::UnknownCommand, cmd_pos});
    }
#undef VR_NUM
    prev_cmd = up;
  }
  return path;
}

}  // namespace vistral_raster
