#include "vistral_widget_panel/panel.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <limits>

#include "vistral_raster/scene.hpp"
#include "vistral_widget_testing/inspect.hpp"
#include "vistral_widget_testing/paint.hpp"
#include "vistral_widget_testing/raster.hpp"

namespace vistral_widget_panel {
namespace {

using vistral_layout::Rect;
using vistral_raster::Color;
using vistral_raster::Scene;
using vistral_widget_testing::Msg;
using vistral_widget_testing::Node;
using vistral_widget_testing::Rgba;
using vistral_widget_testing::SmallRaster;

constexpr Color kGrey{0.1F, 0.1F, 0.1F, 1.0F};
constexpr Color kRed{1.0F, 0.0F, 0.0F, 1.0F};

std::uint32_t paths(const Scene& s) { return s.encoding().counters.paths; }

Scene painted(const PanelStyle& style, const Rect& rect) {
  Scene s;
  paint_panel(s, style, rect);
  return s;
}

void expect_colour(const Color& got, const Color& want) {
  EXPECT_FLOAT_EQ(got.r, want.r);
  EXPECT_FLOAT_EQ(got.g, want.g);
  EXPECT_FLOAT_EQ(got.b, want.b);
  EXPECT_FLOAT_EQ(got.a, want.a);
}

TEST(PanelStyleColours, ShadeLightensTheTopAndDarkensTheBottomWithinRange) {
  const struct {
    Color bg;
    float shade;
    Color top, bot;
  } cases[] = {
      {kGrey, 0.03F, {0.13F, 0.13F, 0.13F, 1}, {0.07F, 0.07F, 0.07F, 1}},
      {{1, 1, 1, 1}, 0.5F, {1, 1, 1, 1}, {0.5F, 0.5F, 0.5F, 1}},             // the top clamps at white
      {{0.2F, 0.6F, 0.95F, 0.4F}, 0.1F, {0.3F, 0.7F, 1, 0.4F}, {0.1F, 0.5F, 0.85F, 0.4F}},  // alpha kept
      {kGrey, 0.5F, {0.6F, 0.6F, 0.6F, 1}, {0, 0, 0, 1}},                    // the bottom clamps at black
      {kGrey, -0.05F, {0.05F, 0.05F, 0.05F, 1}, {0.15F, 0.15F, 0.15F, 1}},   // a negative shade turns it over
      {kGrey, 0.0F, kGrey, kGrey},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shade);
    const PanelStyle s{c.bg, kRed, 8.0, 0.0F, c.shade};
    expect_colour(s.bg_top(), c.top);
    expect_colour(s.bg_bot(), c.bot);
  }
}

TEST(PanelPainter, GradientEndsFromTheStyle) {
  const PanelStyle style{kGrey, kRed, 10.0, 0.0F, 0.03F};
  const SmallRaster r(painted(style, Rect{0, 0, 40, 100}), 40, 100);
  r.save_png("grey-gradient");
  // 0.13 × 255 ≈ 33 at the top, 0.07 × 255 ≈ 18 at the bottom, in between half way.
  EXPECT_TRUE(r.texel_near(20, 0, {33, 33, 33, 255}, 1));
  EXPECT_TRUE(r.texel_near(20, 50, {26, 26, 26, 255}, 1));
  EXPECT_TRUE(r.texel_near(20, 99, {18, 18, 18, 255}, 1));
  // Rounded corners leave the corner texels empty.
  EXPECT_TRUE(r.texel_near(0, 0, {0, 0, 0, 0}, 0));
  EXPECT_TRUE(r.texel_near(39, 99, {0, 0, 0, 0}, 0));
  EXPECT_EQ(paths(painted(style, Rect{0, 0, 40, 100})), 1U);  // no accent line at strength 0
}

TEST(PanelPainter, AccentLineBetweenTheCorners) {
  const PanelStyle style{kGrey, kRed, 10.0, 1.0F, 0.0F};
  const SmallRaster r(painted(style, Rect{0, 0, 60, 30}), 60, 30);
  r.save_png("accent-line");
  EXPECT_TRUE(r.texel_near(10, 0, {255, 0, 0, 255}));
  EXPECT_TRUE(r.texel_near(49, 0, {255, 0, 0, 255}));
  EXPECT_LT(r.at(9, 0)[0], 60);  // inset by the radius
  EXPECT_LT(r.at(50, 0)[0], 60);
  EXPECT_TRUE(r.texel_near(30, 1, {26, 26, 26, 255}));    // one pixel high
  // Its alpha is the accent's times the strength: half of a half-transparent red over the grey.
  const PanelStyle faint{kGrey, {1, 0, 0, 0.5F}, 10.0, 0.5F, 0.0F};
  const SmallRaster f(painted(faint, Rect{0, 0, 60, 30}), 60, 30);
  EXPECT_TRUE(f.texel_near(30, 0, {83, 19, 19, 255}, 2));  // 0.25 × 255 + 0.75 × 25.5
}

TEST(PanelPainter, AccentLineOnlyOnWidePanelsWithAStrength) {
  const struct {
    float line;
    double radius;
    float width;
    std::uint32_t paths;
  } cases[] = {
      {0.0F, 10.0, 100.0F, 1},   // strength 0
      {-1.0F, 10.0, 100.0F, 1},  // no strength
      {1.0F, 10.0, 24.0F, 1},    // no wider than 2 × 10 + 4
      {1.0F, 10.0, 24.5F, 2},
      {1.0F, 0.0, 4.5F, 2},
      {1.0F, 100.0, 40.0F, 1},   // the stored radius decides, not the drawn one
      {0.35F, 12.0, 480.0F, 2},  // the application's dialog boxes
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.width);
    EXPECT_EQ(paths(painted(PanelStyle{kGrey, kRed, c.radius, c.line, 0.05F}, Rect{0, 0, c.width, 30})), c.paths);
  }
}

TEST(PanelPainter, RadiusAtMostHalfTheShorterSide) {
  // A radius of 100 on a 40 × 30 panel is drawn as 15: round ends, a straight top between them.
  const PanelStyle style{kGrey, kRed, 100.0, 0.0F, 0.0F};
  const SmallRaster r(painted(style, Rect{0, 0, 40, 30}), 40, 30);
  r.save_png("pill");
  const Rgba grey{26, 26, 26, 255};
  EXPECT_TRUE(r.texel_near(1, 15, grey));   // 13.5 px from the end's centre (15, 15)
  EXPECT_TRUE(r.texel_near(20, 0, grey));   // the straight top
  EXPECT_TRUE(r.texel_near(3, 3, {0, 0, 0, 0}, 0));  // 16.3 px from that centre
  EXPECT_TRUE(r.texel_near(36, 26, {0, 0, 0, 0}, 0));
}

TEST(PanelPainter, NegativeRadiusKeepsTheLineInsideThePanel) {
  // Corners drawn with |−8|; the line's inset is taken as 0 instead of reaching 8 px outside.
  const PanelStyle style{kGrey, kRed, -8.0, 1.0F, 0.0F};
  const SmallRaster r(painted(style, Rect{10, 10, 40, 30}), 60, 50);
  r.save_png("negative-radius");
  EXPECT_TRUE(r.ink_only_inside({10, 10, 50, 40}));
  EXPECT_TRUE(r.texel_near(10, 10, {255, 0, 0, 255}));
  EXPECT_TRUE(r.texel_near(49, 10, {255, 0, 0, 255}));
  EXPECT_TRUE(r.texel_near(10, 39, {0, 0, 0, 0}, 0));  // the rounded corner below
}

TEST(PanelPainter, NothingWithoutArea) {
  const PanelStyle style{kGrey, kRed, 10.0, 1.0F, 0.05F};
  const float nan = std::numeric_limits<float>::quiet_NaN();
  for (const Rect rect : {Rect{0, 0, 0, 30}, Rect{0, 0, 100, 0}, Rect{0, 0, -5, 30}, Rect{0, 0, 100, -1},
                          Rect{0, 0, nan, 30}, Rect{0, 0, 100, nan}})
    EXPECT_EQ(paths(painted(style, rect)), 0U) << rect.width << " × " << rect.height;
}

TEST(PanelPainter, AttachedPainterDrawsItsOwnCopyOfTheStyle) {
  PanelStyle style{{0.086F, 0.102F, 0.141F, 1}, {0.431F, 0.549F, 0.863F, 1}, 12.0, 0.35F, 0.05F};
  const auto view = vistral_compositor::View<Msg>::make().paint_with(panel_signature_painter(style));
  const PanelStyle drawn = style;
  style.bg = kRed;  // the caller's later change does not reach the painter
  const Rect rect{0, 0, 160, 90};
  const Scene s = vistral_widget_testing::run_painter(Node(view), rect);
  const Scene direct = painted(drawn, rect);
  EXPECT_EQ(s.encoding().draw_data, direct.encoding().draw_data);
  EXPECT_EQ(s.encoding().path_data, direct.encoding().path_data);
  const auto& stops = s.encoding().resources.color_stops;
  const auto& want = direct.encoding().resources.color_stops;
  ASSERT_EQ(stops.size(), want.size());
  for (std::size_t i = 0; i < stops.size(); ++i) EXPECT_EQ(stops[i].components, want[i].components) << i;
  const SmallRaster r(s, 160, 90);
  r.save_png("dialog-panel");
  EXPECT_GT(r.at(80, 2)[2], r.at(80, 88)[2]);  // lighter at the top
  EXPECT_GT(r.at(80, 0)[2], 60);               // the blue accent line
}

}  // namespace
}  // namespace vistral_widget_panel
