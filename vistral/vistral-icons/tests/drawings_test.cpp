/*
 * Checks the icon outlines from several independent sides. One table pairs each builder with its
 * element count and icon, and a second covers the icons that share a builder, so together they
 * must reach the full icon count. A small parser turns a text file of written outlines into paths,
 * which are compared with the built ones point by point. The remaining tests pin what the text
 * leaves out or cannot show: the design box margins, ring direction, rotation, the computed star
 * and arcs, shared beginnings, and that paths are independent of each other.
 */
#include "vistral_icons/drawings.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <numbers>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "vistral_icons/icon.hpp"

namespace vistral_icons {
namespace {

using vistral_raster::PathEl;
using vistral_raster::Point;
using Kind = PathEl::Kind;

// One builder call and what it must produce. The call is a plain function pointer, so builders
// that take arguments are wrapped in lambdas without captures, which convert to one. The element
// count includes moves and closes, not just drawn segments.
struct Drawing {
  const char* builder;
  BezPath (*make)();
  std::size_t elements;
  // The icons whose outline is exactly this call's.
  std::vector<Icon> icons;
};

// Every drawing once, with its element count; builders with arguments take those of the first
// icon that uses them.
const std::vector<Drawing>& drawings() {
  // Built on the first call and kept for the rest of the run, so later callers share one table.
  static const std::vector<Drawing> table = {
    {"path_file", &path_file, 9, {Icon::File}},
    {"path_folder", &path_folder, 8, {Icon::Folder}},
    {"path_folder_open", &path_folder_open, 10, {Icon::FolderOpen}},
    {"path_save", &path_save, 15, {Icon::Save}},
    {"path_open", &path_open, 12, {Icon::Open}},
    {"path_plus", &path_plus, 4, {Icon::Plus}},
    {"path_minus", &path_minus, 2, {Icon::Minus}},
    {"path_x", &path_x, 4, {Icon::X}},
    {"path_check", &path_check, 3, {Icon::Check}},
    {"path_edit", &path_edit, 8, {Icon::Edit}},
    {"path_trash", &path_trash, 14, {Icon::Trash}},
    {"path_chevron", [] { return path_chevron(0.0); }, 3, {Icon::ChevronUp}},
    {"path_home", &path_home, 11, {Icon::Home}},
    {"path_search", &path_search, 27, {Icon::Search}},
    {"path_info", &path_info, 37, {Icon::Info}},
    {"path_warning", &path_warning, 8, {Icon::Warning}},
    {"path_error", &path_error, 37, {Icon::Error}},
    {"path_bell", &path_bell, 8, {Icon::Bell}},
    {"path_settings", &path_settings, 34, {Icon::Settings}},
    {"path_more", &path_more, 39, {Icon::More}},
    {"path_play", &path_play, 4, {Icon::Play}},
    {"path_pause", &path_pause, 4, {Icon::Pause}},
    {"path_stop", &path_stop, 5, {Icon::Stop}},
    {"path_skip", [] { return path_skip(true); }, 6, {Icon::SkipBack}},
    {"path_seek", [] { return path_seek(true); }, 8, {Icon::Rewind}},
    {"path_volume", [] { return path_volume(false); }, 11, {Icon::Volume}},
    {"path_repeat", &path_repeat, 10, {Icon::Repeat}},
    {"path_shuffle", &path_shuffle, 10, {Icon::Shuffle}},
    {"path_circle", [] { return path_circle(12, 12, 5, 20); }, 21, {Icon::Record}},
    {"path_equalizer", &path_equalizer, 12, {Icon::Equalizer}},
    {"path_camera", &path_camera, 26, {Icon::Camera}},
    {"path_gauge", &path_gauge, 23, {Icon::Gauge}},
    {"path_image", &path_image, 23, {Icon::Image}},
    {"path_music", &path_music, 34, {Icon::Music}},
    {"path_film", &path_film, 21, {Icon::Film}},
    {"path_archive", &path_archive, 11, {Icon::Archive}},
    {"path_code", &path_code, 8, {Icon::Code}},
    {"path_file_text", &path_file_text, 15, {Icon::FileText}},
    {"path_link", &path_link, 10, {Icon::Link}},
    {"path_font", &path_font, 9, {Icon::Font}},
    {"path_grid", &path_grid, 20, {Icon::Grid}},
    {"path_rows", &path_rows, 6, {Icon::Rows}},
    {"path_table", &path_table, 9, {Icon::Table}},
    {"path_columns", &path_columns, 10, {Icon::Columns}},
    {"path_globe", &path_globe, 41, {Icon::Globe}},
    {"path_mountain", &path_mountain, 9, {Icon::Mountain}},
    {"path_leaf", &path_leaf, 6, {Icon::Leaf}},
    {"path_user", &path_user, 27, {Icon::User}},
    {"path_droplet", &path_droplet, 6, {Icon::Droplet}},
    {"path_clock", &path_clock, 33, {Icon::Clock}},
    {"path_power", &path_power, 31, {Icon::Power}},
    {"path_mail", &path_mail, 8, {Icon::Mail}},
    {"path_keyboard", &path_keyboard, 15, {Icon::Keyboard}},
    {"path_palette", &path_palette, 75, {Icon::Palette}},
    {"path_lock", &path_lock, 9, {Icon::Lock}},
    {"path_key", &path_key, 23, {Icon::Key}},
    {"path_monitor", &path_monitor, 9, {Icon::Monitor}},
    {"path_sparkle", &path_sparkle, 9, {Icon::Sparkle}},
    {"path_mic", &path_mic, 11, {Icon::Mic}},
    {"path_mouse", &path_mouse, 7, {Icon::Mouse}},
    {"path_cloud", &path_cloud, 5, {Icon::Cloud}},
    {"path_moon", &path_moon, 4, {Icon::Moon}},
    {"path_refresh", &path_refresh, 28, {Icon::Refresh}},
    {"path_puzzle", &path_puzzle, 7, {Icon::Puzzle}},
    {"path_copy", &path_copy, 10, {Icon::Copy}},
    {"path_move", &path_move, 16, {Icon::Move}},
    {"path_eyedropper", &path_eyedropper, 11, {Icon::Eyedropper}},
    {"path_marquee", &path_marquee, 20, {Icon::Marquee}},
    {"path_bucket", &path_bucket, 11, {Icon::Bucket}},
    {"path_brush", &path_brush, 10, {Icon::Brush}},
    {"path_eraser", &path_eraser, 9, {Icon::Eraser}},
    {"path_gradient", &path_gradient, 11, {Icon::Gradient}},
    {"path_wand", &path_wand, 10, {Icon::Wand}},
    {"path_lasso", &path_lasso, 8, {Icon::Lasso}},
    {"path_polygon", &path_polygon, 6, {Icon::Polygon}},
    {"path_type", &path_type, 8, {Icon::Type}},
    {"path_stamp", &path_stamp, 15, {Icon::Stamp}},
    {"path_bandage", &path_bandage, 10, {Icon::Bandage}},
    {"path_pen", &path_pen, 7, {Icon::Pen}},
    {"path_layers", &path_layers, 11, {Icon::Layers}},
    {"path_select_all", &path_select_all, 23, {Icon::SelectAll}},
    {"path_expand", &path_expand, 25, {Icon::Expand}},
    {"path_contract", &path_contract, 25, {Icon::Contract}},
    {"path_scissors", &path_scissors, 46, {Icon::Scissors}},
    {"path_paste", &path_paste, 11, {Icon::Paste}},
    {"path_duplicate", &path_duplicate, 14, {Icon::Duplicate}},
    {"path_crop", &path_crop, 6, {Icon::Crop}},
    {"path_trim", &path_trim, 17, {Icon::Trim}},
    {"path_mask", &path_mask, 34, {Icon::Mask}},
    {"path_invert", &path_invert, 41, {Icon::Invert}},
    {"path_mirror", [] { return path_mirror(false); }, 14, {Icon::Mirror}},
    {"path_square", &path_square, 5, {Icon::Square}},
    {"path_circulo", &path_circulo, 6, {Icon::Circle}},
    {"path_rounded_square", &path_rounded_square, 10, {Icon::RoundedSquare}},
    {"path_star", &path_star, 11, {Icon::Star}},
    {"path_hexagon", &path_hexagon, 7, {Icon::Hexagon}},
    {"path_line", &path_line, 12, {Icon::Line}},
    {"path_flatten", &path_flatten, 12, {Icon::Flatten}},
    {"path_rotate", [] { return path_rotate(true); }, 7, {Icon::RotateCw}},
    {"path_shadow", &path_shadow, 10, {Icon::Shadow}},
    {"path_brightness", &path_brightness, 41, {Icon::Brightness}},
    {"path_contrast", &path_contrast, 11, {Icon::Contrast}},
    {"path_color_wheel", &path_color_wheel, 39, {Icon::ColorWheel}},
    {"path_blur", &path_blur, 10, {Icon::Blur}},
    {"path_levels", &path_levels, 12, {Icon::Levels}},
    {"path_curve", &path_curve, 7, {Icon::Curve}},
    {"path_segment", &path_segment, 12, {Icon::Segment}},
    {"path_heart", &path_heart, 6, {Icon::Heart}},
    {"path_upscale", &path_upscale, 10, {Icon::Upscale}},
  };
  return table;
}

// The icons that share a drawing and the call that draws each.
struct Variant {
  Icon icon;
  BezPath (*make)();
};
// Lists all members of each shared builder, including the one already in the drawings table. Of
// the 14 entries, 6 repeat an icon from there and 8 are new, which brings the 109 icons of that
// table to 117.
const Variant kVariants[] = {
    {Icon::ChevronUp, [] { return path_chevron(0.0); }},
    {Icon::ChevronRight, [] { return path_chevron(90.0); }},
    {Icon::ChevronDown, [] { return path_chevron(180.0); }},
    {Icon::ChevronLeft, [] { return path_chevron(270.0); }},
    {Icon::SkipBack, [] { return path_skip(true); }},
    {Icon::SkipForward, [] { return path_skip(false); }},
    {Icon::Rewind, [] { return path_seek(true); }},
    {Icon::FastForward, [] { return path_seek(false); }},
    {Icon::Volume, [] { return path_volume(false); }},
    {Icon::VolumeMute, [] { return path_volume(true); }},
    {Icon::Mirror, [] { return path_mirror(false); }},
    {Icon::MirrorV, [] { return path_mirror(true); }},
    {Icon::RotateCw, [] { return path_rotate(true); }},
    {Icon::RotateCcw, [] { return path_rotate(false); }},
};

// Returns the points an element really uses, since p has room for more than a move or a line
// needs. Control points come first and the end point last, an order end_of relies on. A close has
// no points.
std::vector<Point> points_of(const PathEl& el) {
  switch (el.kind) {
    case Kind::MoveTo:
    case Kind::LineTo: return {el.p[0]};
    case Kind::QuadTo: return {el.p[0], el.p[1]};
    case Kind::CurveTo: return {el.p[0], el.p[1], el.p[2]};
    case Kind::ClosePath: return {};
  }
  return {};
}

// The end point of a drawing element that has one.
Point end_of(const PathEl& el) {
  const std::vector<Point> pts = points_of(el);
  return pts.empty() ? Point{} : pts.back();
}

::testing::AssertionResult same_outline(const BezPath& got, const BezPath& want, double tol) {
  const auto& g = got.elements();
  const auto& w = want.elements();
  // Equal lengths are settled first because the loop indexes both lists with the same i.
  if (g.size() != w.size())
    return ::testing::AssertionFailure() << g.size() << " elements instead of " << w.size();
  for (std::size_t i = 0; i < g.size(); ++i) {
    if (g[i].kind != w[i].kind)
      return ::testing::AssertionFailure() << "element " << i << " is of kind " << int(g[i].kind) << " instead of "
                                           << int(w[i].kind);
    // The kinds are equal by now, so both elements have the same number of points and gp.size()
    // bounds both lists.
    const std::vector<Point> gp = points_of(g[i]);
    const std::vector<Point> wp = points_of(w[i]);
    for (std::size_t k = 0; k < gp.size(); ++k)
      if (std::abs(gp[k].x - wp[k].x) > tol || std::abs(gp[k].y - wp[k].y) > tol)
        return ::testing::AssertionFailure() << "element " << i << " point " << k << " is (" << gp[k].x << ","
                                             << gp[k].y << ") instead of (" << wp[k].x << "," << wp[k].y << ")";
  }
  return ::testing::AssertionSuccess();
}

// ---- The outline notation of tests/data/outlines.txt ----

// The numbers of a piece of outline text; anything but digits, points and minus signs separates.
std::vector<double> numbers_in(std::string text) {
  // Blanking the separators leaves text that stream extraction can split by itself: "12,12) radius
  // 5, 20 " becomes 12, 12, 5 and 20. The text is the function's own copy.
  for (char& ch : text)
    if ((ch < '0' || ch > '9') && ch != '.' && ch != '-') ch = ' ';
  std::istringstream in(text);
  std::vector<double> v;
  for (double d; in >> d;) v.push_back(d);
  return v;
}

// Builds a path from written text. A bracketed pair is a move at the start of a subpath and a line
// after that, and a semicolon begins a new subpath. C and Q, directly followed by their brackets,
// are cubic and quadratic curves. So "(1,2) (3,4); (5,6)" gives a move, a line and another move.
// Only a semicolon sets start again, so a pair that follows "close" without one becomes a line.
BezPath parse_outline(const std::string& text) {
  BezPath out;
  bool start = true;
  std::size_t i = 0;
  // Takes the position of an opening bracket, returns the numbers inside and moves i past the
  // closing one, so the branches that use it do not advance i themselves.
  const auto bracketed = [&](std::size_t open) {
    const std::size_t close = text.find(')', open);
    i = close + 1;
    return numbers_in(text.substr(open + 1, close - open - 1));
  };
  while (i < text.size()) {
    if (text[i] == ' ') {
      ++i;
    } else if (text[i] == ';') {
      start = true;
      ++i;
    } else if (text.compare(i, 5, "close") == 0) {
      out.close_path();
      i += 5;
    } else if (text.compare(i, 5, "ring ") == 0) {
      // ring (cx,cy) radius r, n segments
      const std::size_t end = text.find("segments", i);
      // The slice runs from after "ring " up to "segments". For "ring (12,12) radius 5, 20
      // segments" it yields 12, 12, 5 and 20, in the order path_circle takes them.
      const std::vector<double> v = numbers_in(text.substr(i + 5, end - i - 5));
      i = end + 8;
      const BezPath ring = path_circle(v.at(0), v.at(1), v.at(2), static_cast<std::uint32_t>(v.at(3)));
      // The ring is copied element by element because it joins a path that may already hold other
      // parts. A ring has just a move and lines, so the first point is enough.
      for (const PathEl& el : ring.elements()) {
        if (el.kind == Kind::MoveTo) {
          out.move_to(el.p[0]);
        } else {
          out.line_to(el.p[0]);
        }
      }
      // The ring brought its own move, so a pair that follows without a semicolon continues from
      // it as a line.
      start = false;
    } else if (text[i] == 'C') {
      const std::vector<double> v = bracketed(i + 1);
      // at() throws when the brackets hold too few numbers, so a mistyped curve fails the test
      // instead of reading past the list.
      out.curve_to({v.at(0), v.at(1)}, {v.at(2), v.at(3)}, {v.at(4), v.at(5)});
    } else if (text[i] == 'Q') {
      const std::vector<double> v = bracketed(i + 1);
      out.quad_to({v.at(0), v.at(1)}, {v.at(2), v.at(3)});
    } else if (text[i] == '(') {
      const std::vector<double> v = bracketed(i);
      if (start) {
        out.move_to({v.at(0), v.at(1)});
        start = false;
      } else {
        out.line_to({v.at(0), v.at(1)});
      }
    } else {
      // No branch has advanced i here, so the loop must be left or it would never end. The part
      // read so far is returned, and the caller's comparisons still run on it.
      ADD_FAILURE() << "cannot read the outline at \"" << text.substr(i) << "\"";
      break;
    }
  }
  return out;
}

struct Outline {
  std::string icon;
  std::size_t elements = 0;
  std::string text;
};

std::vector<Outline> read_outlines() {
  // If the file cannot be opened the list comes back empty, and the size assertion in the test
  // that uses it fails.
  std::ifstream in(std::string(MELVO_TEST_DATA_DIR) + "/outlines.txt");
  std::vector<Outline> out;
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    // A line has the form name, count, outline, split by " | ". In "minus | 2 | (..." a is 5 and b
    // is 9, so the count is the one character at 8 and the outline starts at 12.
    const std::size_t a = line.find(" | ");
    const std::size_t b = line.find(" | ", a + 3);
    out.push_back({line.substr(0, a), std::stoul(line.substr(a + 3, b - a - 3)), line.substr(b + 3)});
  }
  return out;
}

// Searches by the public name, so the outline file also checks that the name table agrees with the
// enum.
std::optional<Icon> icon_named(const std::string& n) {
  for (Icon i : all_icons())
    if (name(i) == n) return i;
  return std::nullopt;
}

// ---- Tests ----

TEST(IconDrawings, EveryDrawingHasItsElementCountAndDrawsItsIcons) {
  ASSERT_EQ(drawings().size(), 109U);
  // A set, because icons of shared builders turn up in both tables and must count once: 109 + 14 -
  // 6 = 117.
  std::set<Icon> drawn;
  for (const Drawing& d : drawings()) {
    const BezPath p = d.make();
    EXPECT_EQ(p.elements().size(), d.elements) << d.builder;
    ASSERT_FALSE(p.empty()) << d.builder;
    EXPECT_EQ(p.elements().front().kind, Kind::MoveTo) << d.builder << " starts with a move";
    for (Icon i : d.icons) {
      EXPECT_EQ(path(i), p) << name(i) << " is drawn by " << d.builder;
      drawn.insert(i);
    }
  }
  for (const Variant& v : kVariants) {
    EXPECT_EQ(path(v.icon), v.make()) << name(v.icon);
    drawn.insert(v.icon);
  }
  EXPECT_EQ(drawn.size(), kIconCount) << "every icon has a drawing";
}

TEST(IconDrawings, OutlinesMatchTheirWrittenForm) {
  const std::vector<Outline> outlines = read_outlines();
  ASSERT_EQ(outlines.size(), kIconCount - 3);  // all but the star of settings and the two arcs
  for (const Outline& o : outlines) {
    const std::optional<Icon> icon = icon_named(o.icon);
    // Stops the test here, since the optional is dereferenced below.
    ASSERT_TRUE(icon) << o.icon;
    const BezPath want = parse_outline(o.text);
    // Compares the text with its own count before the built path is looked at, so a slip in the
    // data file can be told from a changed drawing.
    EXPECT_EQ(want.elements().size(), o.elements) << o.icon << ": the written form disagrees with its count";
    // Constants are exact; the turned chevrons hold within rounding.
    EXPECT_TRUE(same_outline(path(*icon), want, 1e-9)) << o.icon;
  }
}

TEST(IconDrawings, EveryPointLiesInsideTheDesignBoxMargins) {
  for (Icon i : all_icons()) {
    const BezPath p = path(i);
    ASSERT_FALSE(p.empty()) << name(i);
    for (const PathEl& el : p.elements())
      for (const Point& pt : points_of(el)) {
        // The design square runs from 0 to 24, and the margins leave room for the stroke, half of
        // whose width falls outside the outline. Control points are tested too; a Bézier curve
        // stays within the hull of its points, so the curves keep inside the margins as well. The
        // 1e-9 allows for rounding in computed points.
        EXPECT_TRUE(pt.x >= 1.8 - 1e-9 && pt.x <= 23.0 + 1e-9) << name(i) << " x " << pt.x;
        EXPECT_TRUE(pt.y >= 1.8 - 1e-9 && pt.y <= 22.2 + 1e-9) << name(i) << " y " << pt.y;
      }
  }
}

TEST(IconDrawings, RingsStartOnTheRightRunClockwiseAndNeverClose) {
  struct Case {
    double cx, cy, r;
    std::uint32_t n;
  };
  for (const Case c : {Case{12, 12, 5, 20}, Case{10.5, 10.5, 5.5, 24}, Case{8.3, 9, 1, 10}, Case{12, 12, 9, 32}}) {
    const BezPath ring = path_circle(c.cx, c.cy, c.r, c.n);
    const auto& els = ring.elements();
    ASSERT_EQ(els.size(), c.n + 1U);
    EXPECT_EQ(els.front().kind, Kind::MoveTo);
    // Compared exactly, while the last point is compared within 1e-12, because coming back to the
    // start after a full turn may leave a rounding error.
    EXPECT_EQ(els.front().p[0], (Point{c.cx + c.r, c.cy}));
    for (std::size_t k = 1; k < els.size(); ++k) EXPECT_EQ(els[k].kind, Kind::LineTo);
    EXPECT_NEAR(els.back().p[0].x, c.cx + c.r, 1e-12);
    EXPECT_NEAR(els.back().p[0].y, c.cy, 1e-12);
    // A quarter of the way round is below the centre: clockwise on a screen whose y grows down.
    if (c.n % 4 == 0) {
      // With 20 segments this is element 5, expected at (12, 17) for centre (12, 12) and radius 5.
      // The ring of 10 segments has no vertex at a quarter turn, so it skips this check.
      EXPECT_NEAR(els[c.n / 4].p[0].x, c.cx, 1e-12);
      EXPECT_NEAR(els[c.n / 4].p[0].y, c.cy + c.r, 1e-12);
    }
  }
  // No segments: the first point alone, never a division by zero.
  const BezPath none = path_circle(3, 4, 2, 0);
  ASSERT_EQ(none.elements().size(), 1U);
  EXPECT_EQ(none.elements()[0].p[0], (Point{5, 4}));
}

TEST(IconDrawings, ChevronsTurnClockwiseAboutTheCentre) {
  // Zero leaves the constant polyline exactly as it is.
  const BezPath up = path_chevron(0.0);
  EXPECT_EQ(up, BezPath(std::vector<PathEl>{{Kind::MoveTo, {Point{6, 14}}},
                                            {Kind::LineTo, {Point{12, 8}}},
                                            {Kind::LineTo, {Point{18, 14}}}}));
  // A quarter turn clockwise on screen maps (dx, dy) from the centre to (−dy, dx).
  const BezPath right = path(Icon::ChevronRight);
  ASSERT_EQ(right.elements().size(), 3U);
  for (std::size_t k = 0; k < 3; ++k) {
    const Point u = up.elements()[k].p[0];
    const Point r = right.elements()[k].p[0];
    // For the first vertex (6, 14) this gives x = 12 - (14 - 12) = 10 and y = 12 + (6 - 12) = 6,
    // the same numbers that are written out after the loop.
    EXPECT_NEAR(r.x, 12.0 - (u.y - 12.0), 1e-12);
    EXPECT_NEAR(r.y, 12.0 + (u.x - 12.0), 1e-12);
  }
  EXPECT_NEAR(right.elements()[0].p[0].x, 10.0, 1e-12);
  EXPECT_NEAR(right.elements()[0].p[0].y, 6.0, 1e-12);
}

TEST(IconDrawings, SettingsStarVertices) {
  // The path is kept in a variable so that it outlives the element list taken from it.
  const BezPath settings = path_settings();
  const auto& els = settings.elements();
  ASSERT_EQ(els.size(), 34U);
  EXPECT_EQ(els[0].kind, Kind::MoveTo);
  EXPECT_EQ(els[0].p[0], (Point{21.5, 12}));  // a constant, not computed
  // Vertices are 22.5 degrees apart and alternate between radius 9.5 at even k and 6.5 at odd k.
  // The loop starts at 1 because vertex 0 has its own exact check.
  for (int k = 1; k < 16; ++k) {
    const double a = k * std::numbers::pi / 8.0;
    const double r = k % 2 == 0 ? 9.5 : 6.5;
    EXPECT_EQ(els[k].kind, Kind::LineTo);
    EXPECT_NEAR(els[k].p[0].x, 12.0 + r * std::cos(a), 1e-12) << k;
    EXPECT_NEAR(els[k].p[0].y, 12.0 + r * std::sin(a), 1e-12) << k;
  }
  EXPECT_NEAR(els[4].p[0].y, 21.5, 1e-12);  // straight down
  EXPECT_NEAR(els[8].p[0].x, 2.5, 1e-12);   // straight left
  EXPECT_EQ(els[16].kind, Kind::ClosePath);
  // Elements 0 to 16 are the 16 star vertices and their close. The other 17 must equal a ring of
  // 16 segments exactly.
  EXPECT_EQ(path_circle(12, 12, 3, 16), BezPath(std::vector<PathEl>(els.begin() + 17, els.end())));
}

TEST(IconDrawings, PowerAndRefreshArcs) {
  const BezPath power_path = path_power();
  const auto& power = power_path.elements();
  ASSERT_EQ(power.size(), 31U);
  // The expected values below have four decimals, so half a unit in the last place is the closest
  // match they allow.
  const auto near = [](const Point& p, double x, double y) {
    return std::abs(p.x - x) < 5e-5 && std::abs(p.y - y) < 5e-5;
  };
  EXPECT_EQ(power[0].kind, Kind::MoveTo);
  // The three points lie on a circle of radius 7 about (12, 13): 3.6588 squared plus 5.9677
  // squared is about 49. The arc runs from upper right through the bottom to upper left, leaving a
  // gap at the top for the upright line from (12, 4) to (12, 12).
  EXPECT_TRUE(near(power[0].p[0], 15.6588, 7.0323));
  EXPECT_TRUE(near(power[14].p[0], 12, 20));  // the bottom, half way along
  EXPECT_TRUE(near(power[28].p[0], 8.3412, 7.0323));
  for (std::size_t k = 1; k <= 28; ++k) EXPECT_EQ(power[k].kind, Kind::LineTo);
  EXPECT_EQ(power[29], (PathEl{Kind::MoveTo, {Point{12, 4}}}));
  EXPECT_EQ(power[30], (PathEl{Kind::LineTo, {Point{12, 12}}}));

  const BezPath refresh_path = path_refresh();
  const auto& refresh = refresh_path.elements();
  ASSERT_EQ(refresh.size(), 28U);
  // This arc has radius 7 about (12, 12) and opens to the left: it starts at upper left, is at its
  // rightmost point after 12 of its 24 segments, and ends at lower left.
  EXPECT_TRUE(near(refresh[0].p[0], 7.8805, 6.3405));
  EXPECT_TRUE(near(refresh[12].p[0], 19, 12));
  EXPECT_TRUE(near(refresh[24].p[0], 7.8805, 17.6595));
  for (std::size_t k = 1; k <= 24; ++k) EXPECT_EQ(refresh[k].kind, Kind::LineTo);
  // The arrow head hangs on the arc's end point.
  EXPECT_EQ(refresh[25].kind, Kind::MoveTo);
  // The head's ends are offset from the arc's end by (-1.6, -1.9) here and (2.2, -0.7) at element
  // 27.
  EXPECT_TRUE(near(refresh[25].p[0], 6.2805, 15.7595));
  EXPECT_EQ(refresh[26].p[0], refresh[24].p[0]);
  EXPECT_TRUE(near(refresh[27].p[0], 10.0805, 16.9595));
  // A close in either path would draw a line across its gap or its arrow head.
  for (const auto* els : {&power, &refresh})
    for (const PathEl& el : *els) EXPECT_NE(el.kind, Kind::ClosePath);
}

TEST(IconDrawings, ComposedAndSharedBeginnings) {
  // Rebuilds a path from the first n elements; n must not exceed the path's length.
  const auto prefix = [](const BezPath& p, std::size_t n) {
    return BezPath(std::vector<PathEl>(p.elements().begin(), p.elements().begin() + static_cast<std::ptrdiff_t>(n)));
  };
  EXPECT_EQ(prefix(path_file_text(), 9), path_file());
  EXPECT_EQ(prefix(path_select_all(), 20), path_marquee());
  // 33 elements are the outer ring, one move and 32 lines. Both icons have 37, so the last four
  // must tell them apart, which the inequality below checks.
  EXPECT_EQ(prefix(path_info(), 33), prefix(path_error(), 33));
  EXPECT_EQ(prefix(path_info(), 33), path_circle(12, 12, 9, 32));
  EXPECT_EQ(prefix(path_volume(false), 7), prefix(path_volume(true), 7));
  EXPECT_NE(path_info(), path_error());
  // Quadratic curves are the two sound waves of the speaker and nothing else.
  for (Icon i : all_icons()) {
    std::size_t quads = 0;
    const BezPath p = path(i);
    for (const PathEl& el : p.elements()) quads += el.kind == Kind::QuadTo ? 1 : 0;
    EXPECT_EQ(quads, i == Icon::Volume ? 2U : 0U) << name(i);
  }
  // The muted speaker's cross replaces the waves.
  const BezPath mute_path = path_volume(true);
  const auto& mute = mute_path.elements();
  EXPECT_EQ(mute[7], (PathEl{Kind::MoveTo, {Point{15, 9}}}));
  EXPECT_EQ(mute[10], (PathEl{Kind::LineTo, {Point{15, 15}}}));
  // End points of curves land where the next segment starts: the heart closes on its tip.
  const BezPath heart = path_heart();
  EXPECT_EQ(end_of(heart.elements()[4]), (Point{12, 20.5}));
}

TEST(IconDrawings, BuildersMakeAFreshPathEachCall) {
  BezPath a = path(Icon::Palette);
  const BezPath b = path(Icon::Palette);
  // Lengthens one copy only. If paths shared storage, the other copy or a later call would no
  // longer count 75.
  a.line_to({1, 1});
  EXPECT_EQ(b.elements().size(), 75U);
  EXPECT_EQ(path(Icon::Palette).elements().size(), 75U);
  EXPECT_EQ(path(Icon::Minus).elements().size(), 2U);
}

}  // namespace
}  // namespace vistral_icons
