// The rail's pure pieces (reordering, badge kinds, colours, bar heights, the shine's band) and
// its painters on small rasters.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "vistral_raster/scene.hpp"
#include "vistral_widget_dock_rail/dock_rail.hpp"
#include "vistral_widget_testing/raster.hpp"

namespace vistral_widget_dock_rail {
namespace {

using vistral_layout::Rect;
using vistral_raster::Scene;
using vistral_widget_testing::PixelBox;
using vistral_widget_testing::Rgba;
using vistral_widget_testing::SmallRaster;

constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(MoverGrupo, MovesOntoTheTargetsFormerIndex) {
  constexpr std::uint64_t a = 10, b = 20, c = 30, d = 40;
  const std::vector<std::uint64_t> keys{a, b, c, d};
  const struct {
    std::uint64_t moved, target;
    std::vector<std::uint64_t> want;
  } cases[] = {
      {a, c, {b, c, a, d}},  // from above: lands after the target
      {d, b, {a, d, b, c}},  // from below: lands before it
      {b, a, {b, a, c, d}},
      {a, b, {b, a, c, d}},
      {c, d, {a, b, d, c}},
      {a, d, {b, c, d, a}},
      {d, a, {d, a, b, c}},
      {99, b, {a, b, c, d}},  // a key that is not there
      {b, 99, {a, b, c, d}},  // a target that is not there
      {c, c, {a, b, c, d}},   // onto itself
  };
  for (const auto& t : cases) {
    EXPECT_EQ(mover_grupo(keys, t.moved, t.target), t.want) << t.moved << " onto " << t.target;
  }
  EXPECT_TRUE(mover_grupo({}, a, b).empty());
  EXPECT_EQ(mover_grupo(std::vector<std::uint64_t>{a}, a, a), std::vector<std::uint64_t>{a});
}

TEST(BadgeWordKind, TwoIsNoneOddIsTheDotEvenTheCount) {
  const struct {
    std::uint8_t kind;
    BadgeShape want;
  } cases[] = {
      {0, BadgeShape::Count}, {1, BadgeShape::Dot},   {2, BadgeShape::None},    {3, BadgeShape::Dot},
      {4, BadgeShape::Count}, {255, BadgeShape::Dot}, {254, BadgeShape::Count},
  };
  for (const auto& c : cases) EXPECT_EQ(badge_shape(c.kind), c.want) << int{c.kind};
  EXPECT_EQ(badge_shape(BadgeWord{}.kind), BadgeShape::None);  // a default word shows nothing
}

TEST(RailColours, ActiveDimmedAndIdle) {
  DockRailPalette p;
  p.active_fg = {1.0F, 0.9F, 0.0F, 0.5F};
  p.idle_fg = {0.2F, 0.4F, 0.6F, 0.8F};
  const Color dimmed_icon{0.2F + 0.42F * 0.8F, 0.4F + 0.42F * 0.5F, 0.6F - 0.42F * 0.6F, 0.8F};
  const struct {
    bool active, dimmed;
    Color icon;
    std::optional<Color> indicator;
  } cases[] = {
      {true, false, p.active_fg, p.active_fg},
      {true, true, p.active_fg, p.active_fg},  // active wins
      {false, true, dimmed_icon, Color{1.0F, 0.9F, 0.0F, 0.5F * 0.42F}},
      {false, false, p.idle_fg, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "active " << c.active << " dimmed " << c.dimmed);
    const Color icon = icon_colour(p, c.active, c.dimmed);
    EXPECT_FLOAT_EQ(icon.r, c.icon.r);
    EXPECT_FLOAT_EQ(icon.g, c.icon.g);
    EXPECT_FLOAT_EQ(icon.b, c.icon.b);
    EXPECT_EQ(icon.a, c.icon.a);
    EXPECT_EQ(indicator_colour(p, c.active, c.dimmed), c.indicator);
  }
  EXPECT_EQ(highlight_corner_radii(false), (std::array<double, 4>{0.0, 8.0, 8.0, 0.0}));
  EXPECT_EQ(highlight_corner_radii(true), (std::array<double, 4>{8.0, 0.0, 0.0, 8.0}));
}

TEST(LevelBar, HeightIsTheAmountsShareButAtLeastTwoPixels) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const struct {
    float h, amount, want;
  } cases[] = {
      {40, 0.0F, 2},  {40, 0.5F, 20}, {40, 1.0F, 40}, {40, 3.0F, 40}, {40, -1.0F, 2}, {40, 0.01F, 2},
      {40, nan, 2},   {40, inf, 40},  {40, -inf, 2},  {1.5F, 0.0F, 1.5F},  // never taller than the indicator
  };
  for (const auto& c : cases) EXPECT_EQ(level_bar_height(c.h, c.amount), c.want) << c.h << ", " << c.amount;
}

// Opaque red, premultiplied, and the track's 16 % of it.
constexpr Rgba kRed{255, 0, 0, 255};
constexpr Color kMarker{1.0F, 0.0F, 0.0F, 1.0F};

// Rows of the indicator's middle column that the bar covers (alpha over half).
std::uint32_t bar_rows(const SmallRaster& r, std::uint32_t x) {
  std::uint32_t n = 0;
  for (std::uint32_t y = 0; y < r.height(); ++y) n += r.at(x, y)[3] > 128 ? 1 : 0;
  return n;
}

TEST(LevelBar, PaintedAsATrackAndABarFromTheBottom) {
  const Rect ind{4, 4, 3, 40};  // the 3 × 40 indicator
  const struct {
    float amount;
    std::uint32_t rows;
  } cases[] = {{0.0F, 2}, {0.5F, 20}, {0.25F, 10}, {3.0F, 40}, {std::numeric_limits<float>::quiet_NaN(), 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.amount);
    Scene scene;
    paint_level_bar(scene, ind, c.amount, kMarker);
    const SmallRaster r(scene, 12, 48);
    EXPECT_EQ(bar_rows(r, 5), c.rows);
    EXPECT_TRUE(r.texel_near(5, 42, kRed));  // the bottom rows are always the bar's
    if (c.rows < 40) {
      // Above the bar the track shows at 16 %: 41 of 255.
      EXPECT_TRUE(r.texel_near(5, 43 - c.rows, {41, 0, 0, 41}));
      EXPECT_TRUE(r.texel_near(5, 6, {41, 0, 0, 41}));
    }
    EXPECT_TRUE(r.ink_only_inside({4, 4, 7, 44}));
    if (c.amount == 0.5F) r.save_png("half");
  }
}

TEST(LevelBar, NothingWithoutArea) {
  for (const Rect rect : {Rect{4, 4, 0, 40}, Rect{4, 4, 3, 0}, Rect{4, 4, -3, 40}}) {
    Scene scene;
    paint_level_bar(scene, rect, 0.5F, kMarker);
    EXPECT_TRUE(SmallRaster(scene, 12, 48).blank());
  }
}

TEST(Shine, BandAndAlphaByPhase) {
  const Rect rect{10, 20, 46, 42};
  // Resting phases, and phases that are not numbers.
  for (double t : {0.0, 0.9, 1.0, 5.99, -0.5, 3.0, 0.001, kNan, kInf, -kInf}) {
    EXPECT_FALSE(shine_band(rect, t)) << t;
  }
  // p = 0.5: sin(π/2) = 1, the full 70; the band's centre is the node's centre.
  for (double t : {0.45, 6.45, -5.55, 600.45}) {
    SCOPED_TRACE(t);
    const auto band = shine_band(rect, t);
    ASSERT_TRUE(band);
    EXPECT_EQ(band->alpha, 70);
    EXPECT_NEAR((band->from.x + band->to.x) / 2.0, 33.0, 1e-6);
    EXPECT_NEAR((band->from.y + band->to.y) / 2.0, 41.0, 1e-6);
    // L = 0.55 × (46 + 42) long, along the sweep (46 + 2L, 42 + 2L).
    const double l = 0.55 * 88.0;
    const double dx = band->to.x - band->from.x;
    const double dy = band->to.y - band->from.y;
    EXPECT_NEAR(std::hypot(dx, dy), l, 1e-6);
    EXPECT_NEAR(dx / dy, (46.0 + 2 * l) / (42.0 + 2 * l), 1e-9);
  }
  // Early in the sweep the band is faint and still beyond the top-left corner.
  const auto early = shine_band(rect, 0.01);  // p = 1/90: 70 × sin(π/90) = 2.44
  ASSERT_TRUE(early);
  EXPECT_EQ(early->alpha, 2);
  EXPECT_LT(early->to.x, rect.x);
  EXPECT_LT(early->to.y, rect.y);
  const auto late = shine_band(rect, 0.8);  // p = 0.889: 70 × sin(0.889π) = 23.9
  ASSERT_TRUE(late);
  EXPECT_EQ(late->alpha, 23);
  EXPECT_FALSE(shine_band(Rect{0, 0, 0, 42}, 0.45));
  EXPECT_FALSE(shine_band(Rect{0, 0, 46, -1}, 0.45));
}

// The shine drawn over black: a texel's red channel is the white's alpha there.
constexpr vistral_raster::BaseColor kBlack{0.0F, 0.0F, 0.0F, 1.0F};

TEST(Shine, PaintedBandCrossesTheCentreAtPhaseZeroFortyFive) {
  const Rect rect{0, 0, 64, 64};
  Scene scene;
  paint_shine(scene, rect, {0, 0, 0, 0}, 0.45);
  const SmallRaster r(scene, 64, 64, kBlack);
  r.save_png("band");
  // White at 70/255 along the anti-diagonal through the centre, fading to nothing 35.2 px away
  // along the diagonal (half of L = 70.4).
  for (std::uint32_t x : {8U, 20U, 31U, 44U, 56U}) {
    const std::uint32_t y = 63 - x;
    EXPECT_TRUE(r.texel_near(x, y, {70, 70, 70, 255}, 3)) << x;
  }
  const auto alpha = [&](std::uint32_t x, std::uint32_t y) { return int{r.at(x, y)[0]}; };
  EXPECT_GT(alpha(31, 31), alpha(24, 24));
  EXPECT_GT(alpha(24, 24), alpha(16, 16));
  EXPECT_NEAR(alpha(20, 20), 70.0 * (1.0 - 11.5 * std::sqrt(2.0) / 35.2), 3.0);  // 16.3 px off the peak
  EXPECT_EQ(alpha(2, 2), 0);
  EXPECT_EQ(alpha(61, 61), 0);
  // Nothing while it rests.
  for (double t : {1.0, 5.99, -0.5}) {
    Scene rest;
    paint_shine(rest, rect, {0, 0, 0, 0}, t);
    EXPECT_TRUE(SmallRaster(rest, 64, 64).blank()) << t;
  }
}

TEST(Shine, FilledIntoTheRoundedRectangle) {
  // The band at phase 0.45 runs through the top-right and bottom-left corners of a square.
  const Rect rect{0, 0, 64, 64};
  Scene square;
  paint_shine(square, rect, {0, 0, 0, 0}, 0.45);
  Scene rounded;
  paint_shine(rounded, rect, {0, -8, 8, 0}, 0.45);  // a negative radius counts by its size
  Scene huge;
  paint_shine(huge, rect, {0, 500, 0, 0}, 0.45);  // at most half the side: a quarter circle
  const SmallRaster s(square, 64, 64, kBlack);
  const SmallRaster r(rounded, 64, 64, kBlack);
  const SmallRaster h(huge, 64, 64, kBlack);
  r.save_png("rounded");
  h.save_png("huge");
  EXPECT_GT(s.at(63, 0)[0], 60);
  EXPECT_EQ(r.at(63, 0)[0], 0);
  EXPECT_EQ(r.at(62, 1)[0], 0);
  EXPECT_GT(r.at(0, 63)[0], 60);  // bottom-left stays square
  EXPECT_EQ(h.at(56, 7)[0], 0);   // outside a 32-px corner arc
  EXPECT_GT(h.at(52, 11)[0], 60);  // inside it
}

TEST(Chevron, OpenPointsDownClosedPointsRight) {
  const Rect rect{0, 0, 20, 20};  // centre (10, 10)
  const Color blue{0.0F, 0.0F, 1.0F, 1.0F};
  Scene open;
  paint_chevron(open, rect, true, blue);
  Scene closed;
  paint_chevron(closed, rect, false, blue);
  const SmallRaster o(open, 20, 20);
  const SmallRaster c(closed, 20, 20);
  o.save_png("open");
  // Open: (6.6, 8.13), (13.4, 8.13), (10, 12.89).
  EXPECT_TRUE(o.ink_only_inside({6, 8, 14, 13}));
  EXPECT_TRUE(o.texel_near(9, 9, {0, 0, 255, 255}));
  EXPECT_TRUE(o.texel_near(10, 9, {0, 0, 255, 255}));
  EXPECT_EQ(o.at(7, 11)[3], 0);  // the point is at the bottom
  // Closed: (8.13, 6.6), (12.89, 10), (8.13, 13.4).
  EXPECT_TRUE(c.ink_only_inside({8, 6, 13, 14}));
  EXPECT_TRUE(c.texel_near(9, 9, {0, 0, 255, 255}));
  EXPECT_TRUE(c.texel_near(9, 10, {0, 0, 255, 255}));
  EXPECT_EQ(c.at(11, 7)[3], 0);  // the point is on the right
  for (const Rect none : {Rect{0, 0, 0, 20}, Rect{0, 0, 20, -2}}) {
    Scene s;
    paint_chevron(s, none, true, blue);
    EXPECT_TRUE(SmallRaster(s, 20, 20).blank());
  }
}

}  // namespace
}  // namespace vistral_widget_dock_rail
