#include "vistral_widget_scroll/scroll.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace vistral_widget_scroll {
namespace {

const float kNaN = std::numeric_limits<float>::quiet_NaN();

struct Case3 {
  float a, b, c;
  float want;
};

TEST(ScrollClampOffset, KeepsTheOffsetInsideTheScrollRange) {
  const Case3 cases[] = {
      {-5, 100, 40, 0},     // before the start
      {80, 100, 40, 60},    // past the end: the range is 60
      {10, 30, 40, 0},      // content shorter than the viewport: nothing to scroll
      {25, 100, 40, 25},    // inside
      {kNaN, 100, 40, 0},   // an unknown offset starts at the top
      {10, kNaN, 40, 0},    // unknown content: no range
  };
  for (const Case3& c : cases)
    EXPECT_EQ(clamp_offset(c.a, c.b, c.c), c.want) << c.a << ", " << c.b << ", " << c.c;
}

TEST(ScrollThumb, ProportionalWithAMinimumAndFullWithoutRange) {
  // 10 px proportional raised to the 28 px minimum; 72 px of free track for a range of 900.
  EXPECT_EQ(thumb_geometry(0, 1000, 100), (ThumbGeometry{28, 0, 12.5F}));
  EXPECT_EQ(thumb_geometry(900, 1000, 100), (ThumbGeometry{28, 72, 12.5F}));
  EXPECT_EQ(thumb_geometry(450, 1000, 100), (ThumbGeometry{28, 36, 12.5F}));
  EXPECT_EQ(thumb_geometry(5000, 1000, 100).offset, 72.0F);  // past the end stays at the end
  EXPECT_EQ(thumb_geometry(-50, 1000, 100).offset, 0.0F);
  // Proportional above the minimum: 200 of 400 shows half the track.
  EXPECT_EQ(thumb_geometry(100, 400, 200), (ThumbGeometry{100, 50, 2}));
  // No scroll range, or no content: the thumb is the whole track.
  EXPECT_EQ(thumb_geometry(50, 80, 100), (ThumbGeometry{100, 0, 0}));
  EXPECT_EQ(thumb_geometry(0, 100, 100), (ThumbGeometry{100, 0, 0}));
  EXPECT_EQ(thumb_geometry(0, 0, 100), (ThumbGeometry{100, 0, 0}));
  EXPECT_EQ(thumb_geometry(0, -10, 100), (ThumbGeometry{100, 0, 0}));
  // A track shorter than the minimum: the thumb fills it and cannot move.
  EXPECT_EQ(thumb_geometry(30, 1000, 20), (ThumbGeometry{20, 0, 0}));
}

TEST(ScrollFling, ExponentialDecayAndItsIntegral) {
  // Friction 1 is a constant velocity.
  EXPECT_EQ(fling_step(300, 0.5F, 1.0F), (FlingStep{300, 150}));
  EXPECT_EQ(fling_step(300, 0.5F, 7.0F), (FlingStep{300, 150}));  // above 1 counts as 1
  // Friction 0.5 over one second halves the velocity; the distance is ∫ v·0.5^τ = v·0.5 / ln 2.
  const FlingStep half = fling_step(100, 1.0F, 0.5F);
  EXPECT_FLOAT_EQ(half.velocity, 50.0F);
  EXPECT_FLOAT_EQ(half.distance, 50.0F / std::log(2.0F));
  // Two half-second steps travel as far as one step of a second.
  const FlingStep a = fling_step(100, 0.5F, 0.5F);
  const FlingStep b = fling_step(a.velocity, 0.5F, 0.5F);
  EXPECT_FLOAT_EQ(b.velocity, 50.0F);
  EXPECT_NEAR(a.distance + b.distance, half.distance, 1e-4);
  // Friction 0 is raised to 0.000001: almost everything is gone after a second, nothing is NaN.
  const FlingStep stop = fling_step(100, 1.0F, 0.0F);
  EXPECT_NEAR(stop.velocity, 0.0001F, 1e-9);
  EXPECT_FLOAT_EQ(stop.distance, (0.000001F - 1.0F) * 100.0F / std::log(0.000001F));
  EXPECT_GT(stop.distance, 0.0F);
  EXPECT_FALSE(std::isnan(fling_step(100, 1.0F, -3.0F).distance));
  // A negative time is no time.
  const FlingStep none = fling_step(100, -1.0F, 0.5F);
  EXPECT_EQ(none.velocity, 100.0F);
  EXPECT_EQ(none.distance, 0.0F);
}

TEST(ScrollPull, ProgressTowardsTheThreshold) {
  const Case3 cases[] = {
      {30, 0, 0, 0},    // no threshold
      {30, -5, 0, 0},
      {30, 60, 0, 0.5F},
      {90, 60, 0, 1},   // past the threshold
      {-10, 60, 0, 0},  // pushing the other way
  };
  for (const Case3& c : cases) EXPECT_EQ(pull_progress(c.a, c.b), c.want) << c.a << " / " << c.b;
}

TEST(ScrollAutohide, FullThenFadingToNothing) {
  EXPECT_EQ(thumb_autohide_alpha(0.0F), 1.0F);
  EXPECT_EQ(thumb_autohide_alpha(1.2F), 1.0F);
  EXPECT_FLOAT_EQ(thumb_autohide_alpha(1.4F), 0.5F);
  // 1.6 − 1.2 in 32-bit floats is a hair under 0.4: what is left is invisible.
  EXPECT_NEAR(thumb_autohide_alpha(1.6F), 0.0F, 1e-7);
  EXPECT_EQ(thumb_autohide_alpha(1.61F), 0.0F);
  EXPECT_EQ(thumb_autohide_alpha(30.0F), 0.0F);
  EXPECT_GT(thumb_autohide_alpha(1.3F), thumb_autohide_alpha(1.5F));
}

TEST(ScrollApproach, StepsAndSnapsWithinHalfAPixel) {
  const Case3 cases[] = {
      {0, 10, 0.96F, 10},  // 9.6 is within 0.5 of the target and snaps
      {0, 10, 2, 10},      // the rate is taken as 1
      {0, 10, -1, 0},      // the rate is taken as 0: no movement
      {0, 10, 0.5F, 5},
      {10, 0, 0.5F, 5},    // downwards too
      {9.7F, 10, 0, 10},   // already within half a pixel
  };
  for (const Case3& c : cases)
    EXPECT_EQ(approach(c.a, c.b, c.c), c.want) << c.a << " → " << c.b << " at " << c.c;
}

TEST(ScrollCollapse, HeightAndFraction) {
  EXPECT_EQ(collapsed_height(0, 120, 48), 120.0F);
  EXPECT_EQ(collapsed_height(-30, 120, 48), 120.0F);  // overscroll does not grow the header
  EXPECT_EQ(collapsed_height(50, 120, 48), 70.0F);
  EXPECT_EQ(collapsed_height(500, 120, 48), 48.0F);
  EXPECT_EQ(collapsed_height(10, 48, 48), 48.0F);
  EXPECT_EQ(collapse_fraction(0, 120, 48), 0.0F);
  EXPECT_EQ(collapse_fraction(36, 120, 48), 0.5F);
  EXPECT_EQ(collapse_fraction(500, 120, 48), 1.0F);
  EXPECT_EQ(collapse_fraction(-5, 120, 48), 0.0F);
  EXPECT_EQ(collapse_fraction(0, 48, 48), 1.0F);  // nothing to collapse counts as collapsed
  EXPECT_EQ(collapse_fraction(0, 40, 60), 1.0F);
}

TEST(ScrollCollapseDeathTest, MinimumAboveMaximumIsACallerError) {
  // Caught in debug builds; otherwise settled on the maximum, never undefined behaviour.
  EXPECT_DEBUG_DEATH(
      {
        const float h = collapsed_height(10, 40, 60);
        EXPECT_EQ(h, 40.0F);
      },
      "minimum height is above the maximum");
}

TEST(ScrollCells, StoreOnlyPositiveSizesAndShareThem) {
  const AltoVisible alto = AltoVisible::make();
  EXPECT_EQ(alto.px(), 0.0F);
  const AltoVisible copy = alto;  // the painter's copy
  copy.escribir(312.5F);
  EXPECT_EQ(alto.px(), 312.5F);
  for (float bad : {-5.0F, kNaN, 0.0F, -std::numeric_limits<float>::infinity()}) {
    copy.escribir(312.5F);
    copy.escribir(bad);
    EXPECT_EQ(alto.px(), 0.0F) << bad;
  }
  EXPECT_EQ(AltoVisible().px(), 0.0F);  // a new cell is its own
  TamanoVisible t;
  EXPECT_EQ(t.px(), (TamanoPx{0, 0}));
  const TamanoVisible shared = t;
  shared.escribir(640, kNaN);
  EXPECT_EQ(t.px(), (TamanoPx{640, 0}));
  shared.escribir(-1, 480);
  EXPECT_EQ(t.px(), (TamanoPx{0, 480}));
}

TEST(ScrollPaletteDefaults, FieldOrderValues) {
  const ScrollPalette p = ScrollPalette::defaults();
  EXPECT_EQ(p.track, (vistral_raster::Color{18 / 255.0F, 22 / 255.0F, 30 / 255.0F, 1}));
  EXPECT_EQ(p.thumb, (vistral_raster::Color{46 / 255.0F, 54 / 255.0F, 70 / 255.0F, 1}));
  EXPECT_EQ(p.thumb_active, (vistral_raster::Color{110 / 255.0F, 140 / 255.0F, 220 / 255.0F, 1}));
  EXPECT_EQ(p.bar_width, 10.0F);
  EXPECT_EQ(p.pull_threshold, 48.0F);
  EXPECT_EQ(p.rest_alpha, 0.55F);
}

}  // namespace
}  // namespace vistral_widget_scroll
