/*
 * Tests for the icon set: names, glyph lookup, the encoding and pixels of painted icons, and the
 * view that wraps an icon in a node. Painting is checked at two levels: the tests compare a
 * scene's encoded streams with expected values or a hand-built scene, then rasterize scenes and
 * look at where ink lands. The view tests build on this by comparing the node's painter with a
 * direct paint_icon call, then laying out and painting a small tree. Each test builds its own
 * scenes and trees, so they can run in any order.
 */
#include "vistral_icons/icon.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/unicode.hpp"
#include "vistral_icons/icon_view.hpp"
#include "vistral_raster/scene.hpp"
#include "vistral_widget_testing/inspect.hpp"
#include "vistral_widget_testing/paint.hpp"
#include "vistral_widget_testing/raster.hpp"

namespace vistral_icons {
namespace {

using vistral_layout::Rect;
using vistral_raster::Color;
using vistral_raster::Scene;
using vistral_widget_testing::Msg;
using vistral_widget_testing::Node;
using vistral_widget_testing::PixelBox;
using vistral_widget_testing::SmallRaster;

// Opaque with one full channel, so a fully covered texel is expected near {255, 0, 0, 255} and an
// untouched one near {0, 0, 0, 0}.
constexpr Color kRed{1.0F, 0.0F, 0.0F, 1.0F};
const float kNaN = std::numeric_limits<float>::quiet_NaN();

// ---- Names ----

TEST(IconNames, FixedOrderAndSpelling) {
  // Spot checks near both ends of the list pin number and spelling together. Inserting or moving
  // an entry shifts the values behind it: one new icon before the last would make Upscale 117 and
  // fail here.
  EXPECT_EQ(name(static_cast<Icon>(0)), "file");
  EXPECT_EQ(name(static_cast<Icon>(97)), "mirror_v");
  EXPECT_EQ(name(static_cast<Icon>(116)), "upscale");
  EXPECT_EQ(name(Icon::ColorWheel), "color_wheel");
  EXPECT_EQ(static_cast<int>(Icon::Upscale), 116);
  EXPECT_EQ(sizeof(Icon), 1U);
  std::set<std::string_view> seen;
  for (std::size_t i = 0; i < kIconCount; ++i) {
    const Icon icon = all_icons()[i];
    // all_icons() has to run in value order without gaps, since the position in it doubles as the
    // enum value.
    EXPECT_EQ(static_cast<std::size_t>(icon), i);
    const std::string_view n = name(icon);
    EXPECT_FALSE(n.empty());
    for (char c : n) EXPECT_TRUE((c >= 'a' && c <= 'z') || c == '_') << n;
    EXPECT_TRUE(seen.insert(n).second) << n << " twice";
  }
  // A byte past the list names no icon and draws nothing.
  EXPECT_EQ(name(static_cast<Icon>(117)), "");
  EXPECT_TRUE(path(static_cast<Icon>(255)).empty());
}

// ---- Glyphs ----

struct GlyphGroup {
  Icon icon;
  const char* glyphs;  // every code point that stands for the icon
};
// A code point may stand in one row only, because from_glyph returns a single icon and the second
// row would fail. Adding a glyph or a row also means raising the totals checked at the end of the
// test below.
const GlyphGroup kGlyphGroups[] = {
    {Icon::Folder, "\U0001F4C1\U0001F4C2"},
    {Icon::Save, "\U0001F4BE"},
    {Icon::Plus, "+\u2795"},
    {Icon::X, "\u00D7\u2715\u2716\u2717"},
    {Icon::Check, "\u2713\u2714"},
    {Icon::Trash, "\U0001F5D1"},
    {Icon::ChevronUp, "\u25B2\u25B3"},
    {Icon::ChevronDown, "\u25BC\u25BD"},
    {Icon::ChevronLeft, "\u2039\u25C0\u25C1"},
    {Icon::ChevronRight, "\u203A\u25B7\u276D\u276F\u27E9"},
    {Icon::Search, "\U0001F50D\U0001F50E"},
    {Icon::Info, "\u2139\u24D8"},
    {Icon::Warning, "\u26A0"},
    {Icon::Bell, "\U0001F514"},
    {Icon::Settings, "\u2699\U0001F527\U0001F6E0"},
    {Icon::Play, "\u23F5\u25B6\u25BA"},
    {Icon::Pause, "\u23F8"},
    {Icon::Stop, "\u23F9\u25A0"},
    {Icon::SkipBack, "\u23EA\u23EE"},
    {Icon::SkipForward, "\u23E9\u23ED"},
    {Icon::Volume, "\U0001F508\U0001F509\U0001F50A"},
    {Icon::VolumeMute, "\U0001F507"},
    {Icon::Repeat, "\U0001F501\U0001F502"},
    {Icon::Shuffle, "\U0001F500"},
    {Icon::Record, "\u23FA\u25C9\u25CF\u26AB"},
    {Icon::Equalizer, "\U0001F39A\U0001F39B"},
    {Icon::Camera, "\U0001F4F7\U0001F4F8"},
    {Icon::Image, "\U0001F5BC"},
    {Icon::Music, "\u266A\u266B\U0001F3B5\U0001F3B6"},
    {Icon::Film, "\U0001F39E\U0001F3AC\U0001F4FD"},
    {Icon::FileText, "\U0001F4C3\U0001F4C4\U0001F4DD"},
    {Icon::Grid, "\u229E\u25A4\u25A6\U00010A55"},
    {Icon::Rows, "\u2261\u2263\u2630\U0001D362"},
    {Icon::Globe, "\U0001F30D\U0001F30E\U0001F30F\U0001F310"},
    {Icon::User, "\U0001F464\U0001F64D\U0001F9D1"},
    {Icon::Clock, "\u231A\u23F0\u25F4\u25F5\u25F6\u25F7\U0001F550\U0001F552"},
    {Icon::Power, "\u23FB\u23FC\u2B58"},
    {Icon::Mail, "\u2709\U0001F4E7\U0001F4E8\U0001F4E9"},
    {Icon::Keyboard, "\u2328"},
    {Icon::Palette, "\U0001F3A8"},
    {Icon::Lock, "\U0001F50F\U0001F510\U0001F512"},
    {Icon::Key, "\U0001F511\U0001F5DD"},
    {Icon::Monitor, "\U0001F4BB\U0001F5A5\U0001F5B3"},
    {Icon::Sparkle, "\u2605\u2606\u2726\u2728\u2729\u2736\u2737\u2747\u274B"},
    {Icon::Mic, "\U0001F399\U0001F3A4"},
    {Icon::Mouse, "\U0001F5B1"},
    {Icon::Cloud, "\u2601"},
    {Icon::Moon, "\u25D0\u263E\U0001F319\U0001F31A"},
    {Icon::Refresh, "\u21BB\u27F3\u2941\U0001F503\U0001F504"},
    {Icon::Puzzle, "\U0001F9E9"},
    {Icon::Copy, "\u2398\u29C9\U0001F4CB"},
};

TEST(IconGlyphs, EveryCodePointOfTheTableFindsItsIcon) {
  std::size_t code_points = 0;
  std::set<Icon> icons;
  for (const GlyphGroup& g : kGlyphGroups) {
    icons.insert(g.icon);
    for (char32_t cp : base::to_u32(g.glyphs)) {
      ++code_points;
      std::string one;
      // Each code point is encoded back to UTF-8 by itself, because from_glyph takes text and
      // rejects more than one glyph.
      base::append_utf8(one, cp);
      EXPECT_EQ(from_glyph(one), g.icon) << std::hex << static_cast<std::uint32_t>(cp);
      // Presentation selectors after it and white space around it change nothing.
      EXPECT_EQ(from_glyph(" \t" + one + "\xEF\xB8\x8F\xEF\xB8\x8F\u3000\n"), g.icon)
          << std::hex << static_cast<std::uint32_t>(cp);
    }
  }
  // The totals catch a row or code point dropped from the table, which the loop alone would not
  // notice because it checks only what is listed.
  EXPECT_EQ(code_points, 135U);
  EXPECT_EQ(icons.size(), 51U);
}

TEST(IconGlyphs, SelectorsAndWhiteSpace) {
  const std::string check = "\u2714";
  const std::string vs16 = "\xEF\xB8\x8F";
  // The expected steps are: trim white space at both ends, drop trailing U+FE0F, then match the
  // whole rest against one glyph. For check, space, U+FE0F the text ends in a selector, so
  // trimming removes nothing; dropping the selector leaves check and a space, which matches no
  // glyph. The NUL case passes an explicit length, since a bare literal would end at the NUL and
  // merely repeat the empty string.
  const std::pair<std::string, std::optional<Icon>> cases[] = {
      {check, Icon::Check},
      {check + vs16, Icon::Check},
      {check + vs16 + vs16, Icon::Check},
      {"  " + check + "  ", Icon::Check},
      {"\u26A0" + vs16, Icon::Warning},
      {"+" + vs16, Icon::Plus},
      {"\u2605", Icon::Sparkle},      // a star stands for sparkle, not star
      {"\u23EA", Icon::SkipBack},     // double triangles skip, they do not seek
      {"\u23E9", Icon::SkipForward},
      {vs16 + check, std::nullopt},              // the selector is not trailing
      {check + "\xEF\xB8\x8E", std::nullopt},    // U+FE0E is not removed
      {check + " " + vs16, std::nullopt},        // trimmed before selectors are removed
      {check + "\u200D" + vs16, std::nullopt},   // a joiner stays
      {"", std::nullopt},
      {"   ", std::nullopt},
      {vs16, std::nullopt},
      {"++", std::nullopt},
      {"a", std::nullopt},
      {"\u2714\u2714", std::nullopt},
      {"\xE2\x9C", std::nullopt},                // a cut sequence
      {"\xFF", std::nullopt},
      {std::string("\0", 1), std::nullopt},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(from_glyph(text), want) << text;
}

// ---- Painting ----

// The scene holds exactly one stroke: the icon's path under the fitting transform.
TEST(IconPaint, FitsTheLargestCentredSquareAndStrokesInDesignUnits) {
  struct Case {
    Rect rect;
    std::array<float, 6> transform;  // s, 0, 0, s, ox, oy
  };
  // Scale is the shorter side over 24, and the spare length is split evenly. For {10, 20, 48, 24}
  // the side is 24, so s = 1, ox = 10 + (48 - 24) / 2 = 22 and oy = 20. With a 16 by 16 rectangle
  // s is 16 / 24, so icons shrink as well as grow.
  const Case cases[] = {
      {{10, 20, 48, 24}, {1, 0, 0, 1, 22, 20}},
      {{0, 0, 24, 48}, {1, 0, 0, 1, 0, 12}},
      {{5, 5, 48, 48}, {2, 0, 0, 2, 5, 5}},
      {{10, 20, kNaN, 24}, {1, 0, 0, 1, 10, 20}},  // a NaN side gives way to the other
      {{0, 0, 16, 16}, {16.0F / 24.0F, 0, 0, 16.0F / 24.0F, 0, 0}},
  };
  for (const Case& c : cases) {
    Scene scene;
    paint_icon(scene, c.rect, Icon::Heart, kRed, 1.6F);
    const auto& enc = scene.encoding();
    // Asserted rather than expected, because the next line indexes element 0 and must not run on
    // an empty list.
    ASSERT_EQ(enc.transforms.size(), 1U);
    for (std::size_t i = 0; i < 6; ++i) EXPECT_FLOAT_EQ(enc.transforms[0].m[i], c.transform[i]) << i;
    ASSERT_EQ(enc.styles.size(), 1U);
    EXPECT_NE(enc.styles[0].flags & vistral_raster::style_word::kStroke, 0U);
    // The width stays in design units: the transform scales it.
    EXPECT_EQ(enc.styles[0].width_bits, std::bit_cast<std::uint32_t>(1.6F));
    EXPECT_EQ(enc.counters.paths, 1U);
  }
}

TEST(IconPaint, RoundJoinsAndCapsInTheGivenColour) {
  Scene direct;
  // A 24 by 24 rectangle at the origin gives scale 1 and no offset, which is why the hand-built
  // stroke below can use the identity transform.
  paint_icon(direct, {0, 0, 24, 24}, Icon::Minus, kRed, 2.0F);
  Scene expected;
  vistral_raster::Stroke style;
  style.width = 2.0;
  style.join = vistral_raster::Join::Round;
  style.start_cap = vistral_raster::Cap::Round;
  style.end_cap = vistral_raster::Cap::Round;
  expected.stroke(style, vistral_raster::Affine{1, 0, 0, 1, 0, 0}, vistral_raster::Brush{kRed}, std::nullopt,
                  vistral_raster::Shape{path(Icon::Minus)});
  // Comparing whole streams covers width, join, caps, colour and geometry without decoding any of
  // them.
  EXPECT_EQ(direct.encoding().styles, expected.encoding().styles);
  EXPECT_EQ(direct.encoding().draw_tags, expected.encoding().draw_tags);
  EXPECT_EQ(direct.encoding().draw_data, expected.encoding().draw_data);
  EXPECT_EQ(direct.encoding().path_data, expected.encoding().path_data);
}

TEST(IconPaint, NothingForEmptyRectanglesOrBadWidths) {
  const float inf = std::numeric_limits<float>::infinity();
  // A NaN side yields to the other one, so NaN by 0 comes down to an empty square, whereas NaN by
  // 24 in the fitting test does draw. When both sides are NaN nothing is left to fall back on. The
  // last four cases have a good rectangle and vary only the stroke width, which must be finite and
  // above zero.
  const std::pair<Rect, float> cases[] = {
      {{0, 0, 0, 30}, 1.6F},     {{0, 0, 0, -5}, 1.6F},      {{0, 0, 30, -1}, 1.6F},
      {{0, 0, kNaN, kNaN}, 1.6F}, {{0, 0, kNaN, 0}, 1.6F},    {{0, 0, inf, inf}, 1.6F},
      {{0, 0, 24, 24}, 0.0F},    {{0, 0, 24, 24}, -1.0F},    {{0, 0, 24, 24}, kNaN},
      {{0, 0, 24, 24}, inf},
  };
  for (const auto& [rect, width] : cases) {
    Scene scene;
    paint_icon(scene, rect, Icon::Star, kRed, width);
    EXPECT_TRUE(scene.encoding().path_tags.empty()) << rect.width << "×" << rect.height << " width " << width;
    EXPECT_TRUE(scene.encoding().draw_tags.empty());
  }
}

TEST(IconPaint, EveryIconInksOnlyItsSquare) {
  struct Case {
    Rect rect;
    PixelBox square;
  };
  // The boxes are left, top, right, bottom: a 24 unit square centred in 48 by 24 at (10, 20) spans
  // 22 to 46 across and 20 to 44 down.
  const Case cases[] = {
      {{10, 20, 48, 24}, {22, 20, 46, 44}},
      {{0, 0, 24, 48}, {0, 12, 24, 36}},
  };
  for (const Case& c : cases) {
    for (Icon icon : all_icons()) {
      Scene scene;
      paint_icon(scene, c.rect, icon, kRed, 1.6F);
      // The raster is larger than either square, so ink that strays past the right or bottom edge
      // still lands on a texel and is seen.
      const SmallRaster r(scene, 64, 64);
      EXPECT_TRUE(r.ink_only_inside(c.square)) << name(icon);
      // Containment says nothing about an icon that draws nothing at all, so a minimum of ink is
      // required too.
      EXPECT_GT(r.ink_count(), 10U) << name(icon);
    }
  }
  Scene row;
  // Cells are filled row by row, 13 to a row. The division is done on integers before the cast: i
  // = 116 gives column 12 and row 8, so its cell starts at (288, 192).
  for (std::size_t i = 0; i < kIconCount; ++i)
    paint_icon(row, {static_cast<float>(i % 13) * 24.0F, static_cast<float>(i / 13) * 24.0F, 24, 24}, all_icons()[i],
               {0.1F, 0.1F, 0.1F, 1.0F}, 1.6F);
  // 13 columns by 9 rows hold exactly 117 icons, so a longer list needs more rows here. The sheet
  // is written as a picture and nothing is asserted about it.
  SmallRaster sheet(row, 13 * 24, 9 * 24, {1, 1, 1, 1});
  sheet.save_png("all-icons", 3);
}

TEST(IconPaint, ClosedOutlinesStayHollow) {
  Scene scene;
  paint_icon(scene, {0, 0, 48, 48}, Icon::Play, kRed, 2.0F);  // scale 2: lines 4 texels wide
  const SmallRaster r(scene, 48, 48);
  // The left edge of the triangle runs down x = 16; its middle at about (22.7, 24) stays empty.
  EXPECT_TRUE(r.texel_near(16, 24, {255, 0, 0, 255}));
  EXPECT_TRUE(r.texel_near(23, 24, {0, 0, 0, 0}));
  EXPECT_TRUE(r.texel_near(24, 22, {0, 0, 0, 0}));
  // Round caps: the ink of `minus` reaches one half width past its ends, not further.
  Scene minus;
  paint_icon(minus, {0, 0, 48, 48}, Icon::Minus, kRed, 2.0F);
  const SmallRaster m(minus, 48, 48);
  const std::optional<PixelBox> box = m.ink_bounds(8);
  ASSERT_TRUE(box);
  // At scale 2 the stroke is 4 texels wide, so half a width is 2. The line runs from x = 10 to 38
  // at y = 24, and adding 2 on every side gives 8 to 40 and 22 to 26.
  EXPECT_EQ(*box, (PixelBox{8, 22, 40, 26}));
  EXPECT_TRUE(m.texel_near(24, 24, {255, 0, 0, 255}));
  // A square cap would fill the corner texel of that box; the round one only grazes it.
  EXPECT_GT(m.at(8, 22)[3], 0);
  // The cap is a circle of radius 2 around (10, 24). It covers roughly a third of the texel from
  // (8, 22) to (9, 23), an alpha of about 80 out of 255, well under the limit.
  EXPECT_LT(m.at(8, 22)[3], 160);
}

// ---- The view leaf ----

TEST(IconView, OnlyAnAbsoluteFullSizeStyleAndAPainter) {
  const auto view = icon_view<Msg>(Icon::Play, kRed, 2.0F);
  const Node n(view);
  vistral_layout::Style want;
  want.position = vistral_layout::flex::Position::Absolute;
  want.size = {vistral_layout::flex::Dimension::percent(1.0F), vistral_layout::flex::Dimension::percent(1.0F)};
  // The whole style is compared, so any further field that icon_view sets fails here, not just a
  // wrong position or size.
  EXPECT_EQ(n.style(), want);
  // The equality above would still hold if the default inset changed, so auto is checked by
  // itself. With auto insets the node keeps the place it would have had at the start of its
  // parent, as the layout test below relies on.
  EXPECT_TRUE(n.style().inset.left.is_auto() && n.style().inset.right.is_auto() && n.style().inset.top.is_auto() &&
              n.style().inset.bottom.is_auto());
  EXPECT_EQ(n.child_count(), 0U);
  EXPECT_FALSE(n.text());
  // The leaf brings no handlers, role or label, so an enclosing node has to supply them where they
  // are wanted.
  EXPECT_TRUE(n.handlers().empty());
  EXPECT_FALSE(n.background());
  EXPECT_FALSE(n.hover_background());
  EXPECT_EQ(n.semantics(), nullptr);
  EXPECT_EQ(n.role(), vistral_compositor::Role::None);
  EXPECT_FALSE(n.label());
  EXPECT_FALSE(n.has_rare());
  EXPECT_FALSE(n.alpha());
  EXPECT_TRUE(n.has_painter());

  // Its painter is paint_icon with the captured values and the node's rectangle.
  const Rect rect{10, 20, 48, 24};
  // The rectangle is off the origin and not square, so a painter that ignored the position or
  // skipped the centring would differ in the transforms.
  const Scene painted = vistral_widget_testing::run_painter(n, rect);
  Scene direct;
  paint_icon(direct, rect, Icon::Play, kRed, 2.0F);
  EXPECT_EQ(painted.encoding().path_data, direct.encoding().path_data);
  EXPECT_EQ(painted.encoding().draw_data, direct.encoding().draw_data);
  EXPECT_EQ(painted.encoding().styles, direct.encoding().styles);
  EXPECT_EQ(painted.encoding().transforms, direct.encoding().transforms);
}

TEST(IconView, CoversItsBoxWithoutTakingPartInItsLayout) {
  using vistral_compositor::View;
  using vistral_layout::flex::Dimension;
  const auto sized = [](float w, float h) {
    vistral_layout::Style s;
    s.size = {Dimension::length(w), Dimension::length(h)};
    return s;
  };
  // The padding moves the box to (10, 10), so rectangles measured from the parent instead of the
  // root would show up as wrong.
  vistral_layout::Style root = sized(100, 60);
  root.padding = {vistral_layout::flex::LengthPercentage::length(10), {}, vistral_layout::flex::LengthPercentage::length(10), {}};
  // Called twice to make two equal trees: one is kept to pick nodes from, the other goes to
  // lay_out. The rectangles are then looked up with nodes of the first, so both trees must have
  // the same shape.
  const auto build = [&] {
    return View<Msg>::make().style(root).children(
        View<Msg>::make().style(sized(40, 30)).children(View<Msg>::make().style(sized(12, 30)),
                                                        icon_view<Msg>(Icon::Stop, kRed, 2.0F)));
  };
  const auto view = build();
  const Node box = Node(view).child(0);
  const Node sibling = box.child(0);
  const Node icon = box.child(1);
  const vistral_widget_testing::LaidOut laid = vistral_widget_testing::lay_out(build(), 100, 60);
  EXPECT_EQ(laid.rect(box), (Rect{10, 10, 40, 30}));
  EXPECT_EQ(laid.rect(icon), (Rect{10, 10, 40, 30}));
  EXPECT_EQ(laid.rect(sibling), (Rect{10, 10, 12, 30}));  // not pushed aside by the icon

  // Painted where it was laid out: the stop square (7..17 of 24) in the square (15, 10)–(45, 40).
  const SmallRaster r(vistral_widget_testing::paint_all(laid), 100, 60);
  const std::optional<PixelBox> ink = r.ink_bounds(8);
  ASSERT_TRUE(ink);
  // The 40 by 30 box gives a side of 30 and a scale of 1.25, with the square starting at (15, 10).
  // Across, the outline runs from 15 + 7 × 1.25 = 23.75 to 36.25; half the scaled stroke, 1.25,
  // widens that to 22.5 and 37.5, which touches texels 22 up to 38. Down, 17.5 to 32.5 gives 17 to
  // 33 in the same way.
  EXPECT_EQ(*ink, (PixelBox{22, 17, 38, 33}));
  EXPECT_TRUE(r.ink_only_inside({15, 10, 45, 40}));
  r.save_png("laid-out");
}

}  // namespace
}  // namespace vistral_icons
