/*
 * Checks the switch as a built tree, as a layout and as pixels. Tree tests vary the progress and
 * read back the knob's position, the track's colour and the pressed state. Paint tests draw on a
 * black opaque base, where white at alpha a/255 reads as roughly a in each channel, so texels can
 * be compared with the alphas directly.
 */
#include "vistral_widget_switch/switch.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "vistral_raster/scene.hpp"
#include "vistral_widget_testing/inspect.hpp"
#include "vistral_widget_testing/paint.hpp"
#include "vistral_widget_testing/raster.hpp"

namespace vistral_widget_switch {
namespace {

using vistral_compositor::Role;
using vistral_layout::Rect;
using vistral_layout::flex::Dimension;
using vistral_layout::flex::Position;
using vistral_raster::Scene;
using vistral_widget_testing::Msg;
using vistral_widget_testing::Node;
using vistral_widget_testing::PixelBox;
using vistral_widget_testing::SmallRaster;

constexpr Color kOff{0.2F, 0.2F, 0.3F, 1.0F};
// Differs from kOff in alpha too, so the mix of all four components is tested.
constexpr Color kOn{0.4F, 0.8F, 0.6F, 0.5F};
constexpr Color kKnob{0.95F, 0.95F, 0.97F, 1.0F};
const SwitchPalette kPalette{kOff, kOn, kKnob};
const float kNaN = std::numeric_limits<float>::quiet_NaN();

// Centre of the ink, each texel weighted by how far it differs from the base.
std::pair<double, double> ink_centre(const SmallRaster& r) {
  // Uses the red channel alone, which is enough for white ink, and adds 0.5 to measure from texel
  // centres. Without ink the weights sum to 0 and the result is NaN, which fails a nearness check.
  double sx = 0.0, sy = 0.0, sw = 0.0;
  for (std::uint32_t y = 0; y < r.height(); ++y)
    for (std::uint32_t x = 0; x < r.width(); ++x) {
      const double w = std::abs(int(r.at(x, y)[0]) - int(r.base()[0]));
      sx += w * (x + 0.5);
      sy += w * (y + 0.5);
      sw += w;
    }
  return {sx / sw, sy / sw};
}

TEST(Switch, ProgressSetsKnobColourAndPressedState) {
  struct Case {
    float progress;
    float knob_left;
    Color track;
    bool pressed;
  };
  const Color half{0.3F, 0.5F, 0.45F, 0.75F};
  // Values below 0, above 1 and NaN must match the end states. At 0.25 the knob is at 2 + 18 ×
  // 0.25 = 6.5, and 0.5 itself already counts as pressed.
  const Case cases[] = {
      {-1.0F, 2.0F, kOff, false}, {0.0F, 2.0F, kOff, false},  {kNaN, 2.0F, kOff, false},
      {0.25F, 6.5F, {0.25F, 0.35F, 0.375F, 0.875F}, false},   {0.5F, 11.0F, half, true},
      {1.0F, 20.0F, kOn, true},   {2.0F, 20.0F, kOn, true},
  };
  for (const Case& c : cases) {
    // Adds the progress to any failure message, since the checks below do not name their case.
    SCOPED_TRACE(c.progress);
    const auto view = switch_view(c.progress, Msg("toggle", 3), kPalette);
    const Node track(view);
    const Color bg = *track.background();
    // Compared with a tolerance because off + t × (on - off) is rounded in float and need not
    // reproduce the end colour exactly.
    EXPECT_NEAR(bg.r, c.track.r, 1e-6);
    EXPECT_NEAR(bg.g, c.track.g, 1e-6);
    EXPECT_NEAR(bg.b, c.track.b, 1e-6);
    EXPECT_NEAR(bg.a, c.track.a, 1e-6);
    EXPECT_EQ(track.pressed(), c.pressed);
    ASSERT_EQ(track.child_count(), 1U);
    EXPECT_EQ(track.child(0).style().inset.left, Dimension::length(c.knob_left));
  }
}

TEST(Switch, TrackAndKnobAsBuilt) {
  const auto view = switch_view(1.0F, Msg("toggle", 3), kPalette);
  const Node track(view);
  vistral_layout::Style track_style;
  track_style.size = {Dimension::length(40), Dimension::length(22)};
  EXPECT_EQ(track.style(), track_style);
  EXPECT_EQ(track.radius(), 11.0);
  EXPECT_EQ(track.role(), Role::Button);
  EXPECT_FALSE(track.label());
  EXPECT_TRUE(track.has_painter());
  EXPECT_FALSE(track.hover_background());
  EXPECT_EQ(track.click(), Msg("toggle", 3));
  EXPECT_EQ(track.click(), Msg("toggle", 3));  // the stored message fires again

  const Node knob = track.child(0);
  EXPECT_EQ(knob.style().position, Position::Absolute);
  EXPECT_EQ(knob.style().inset.top, Dimension::length(2));
  // Right and bottom stay automatic, so left, top and the fixed size alone place the knob.
  EXPECT_TRUE(knob.style().inset.right.is_auto());
  EXPECT_TRUE(knob.style().inset.bottom.is_auto());
  EXPECT_EQ(knob.style().size.width, Dimension::length(18));
  EXPECT_EQ(knob.style().size.height, Dimension::length(18));
  EXPECT_EQ(knob.radius(), 9.0);
  EXPECT_EQ(knob.background(), kKnob);
  EXPECT_TRUE(knob.has_painter());
  // The knob is decoration: the role and the click belong to the track.
  EXPECT_EQ(knob.role(), Role::None);
  EXPECT_TRUE(knob.handlers().empty());
}

TEST(Switch, KnobKeepsItsInsetAtBothEnds) {
  for (const float progress : {0.0F, 1.0F}) {
    // The viewport is larger than the switch, so the sizes below show that the track is not
    // stretched to fill it.
    const auto laid = vistral_widget_testing::lay_out(switch_view(progress, Msg("t"), kPalette), 100, 50);
    ASSERT_EQ(laid.rects.size(), 2U);
    EXPECT_EQ(laid.rect(0), (Rect{0, 0, 40, 22}));
    const Rect knob = laid.rect(1);
    EXPECT_EQ(knob.y, 2.0F);
    EXPECT_EQ(knob.width, 18.0F);
    EXPECT_EQ(knob.height, 18.0F);
    if (progress == 0.0F) {
      EXPECT_EQ(knob.x, 2.0F);
    } else {
      EXPECT_EQ(knob.x + knob.width, 38.0F);  // 2 px inside the 40 px track
    }
  }
}

TEST(SwitchPaint, SheenLightsOnlyTheTopHalfInsideTheRoundedBox) {
  Scene scene;
  // Leaves out the alpha to test the default of 28/255.
  paint_top_sheen(scene, {4, 6, 40, 22}, 11.0);
  const SmallRaster r(scene, 48, 34, {0, 0, 0, 1});
  r.save_png("sheen");
  EXPECT_TRUE(r.ink_only_inside({4, 6, 44, 17}));  // the gradient ends at y = 6 + 11
  // Brightest at the top edge: 28/255 of white at the first row, fading downwards.
  EXPECT_TRUE(r.texel_near(24, 6, {27, 27, 27, 255}, 2));
  // Row 11 has its centre 5.5 px down, half of the 11 px fade, so half of 28 remains. The first
  // row is 0.5 px down and keeps about 27.
  EXPECT_TRUE(r.texel_near(24, 11, {14, 14, 14, 255}, 2));
  EXPECT_LT(r.at(24, 15)[0], 5);
  // The corners of the pill stay dark: radius min(11, 22 / 2).
  EXPECT_TRUE(r.texel_near(4, 6, {0, 0, 0, 255}, 1));
  EXPECT_TRUE(r.texel_near(43, 6, {0, 0, 0, 255}, 1));
  // A radius beyond half the smaller side is drawn as that half; a negative one as its magnitude.
  Scene big, neg;
  paint_top_sheen(big, {4, 6, 40, 22}, 500.0);
  paint_top_sheen(neg, {4, 6, 40, 22}, -11.0);
  // Compares whole images, so any difference in the corners would show.
  EXPECT_EQ(SmallRaster(big, 48, 34).texture().pixels, SmallRaster(scene, 48, 34).texture().pixels);
  EXPECT_EQ(SmallRaster(neg, 48, 34).texture().pixels, SmallRaster(scene, 48, 34).texture().pixels);
}

TEST(SwitchPaint, NothingWithoutArea) {
  // Covers a zero, a negative and a NaN side, in width and in height; neither painter may encode
  // anything.
  for (const Rect rect : {Rect{0, 0, 0, 22}, Rect{0, 0, 40, -1}, Rect{0, 0, kNaN, 22}, Rect{0, 0, 40, kNaN}}) {
    Scene scene;
    paint_top_sheen(scene, rect, 11.0);
    paint_knob_dot(scene, rect);
    EXPECT_TRUE(scene.encoding().draw_tags.empty());
  }
}

TEST(SwitchPaint, KnobDotSitsAtAThirdOfTheHeight) {
  Scene scene;
  paint_knob_dot(scene, {10, 20, 50, 50});
  const SmallRaster r(scene, 70, 80, {0, 0, 0, 1});
  r.save_png("dot");
  // The weighted centre also reflects the soft edge texels, which lets it resolve a twentieth of a
  // pixel.
  const auto [cx, cy] = ink_centre(r);
  EXPECT_NEAR(cx, 35.0, 0.05);
  EXPECT_NEAR(cy, 20.0 + 0.32 * 50.0, 0.05);
  // Radius 0.18 × 50 = 9; white at 70/255.
  EXPECT_TRUE(r.ink_only_inside({26, 27, 45, 46}));
  EXPECT_TRUE(r.texel_near(35, 36, {70, 70, 70, 255}, 1));
  // A tiny knob still shows a dot of radius 1.
  Scene tiny;
  // 0.18 × 2 = 0.36 is raised to 1. The centre is at y = 0.64, so the top of the dot is cut off by
  // the raster's edge.
  paint_knob_dot(tiny, {0, 0, 2, 2});
  const SmallRaster t(tiny, 4, 4, {0, 0, 0, 1});
  EXPECT_TRUE(t.ink_only_inside({0, 0, 2, 2}));
  EXPECT_GT(t.ink_count(), 2U);
}

TEST(SwitchPaint, LaidOutSwitchPaintsSheenAndDot) {
  const auto laid = vistral_widget_testing::lay_out(switch_view(1.0F, Msg("t"), kPalette), 40, 22);
  // The low readings below hold only if painters are drawn without node backgrounds: the knob's
  // red of 0.95 would read about 242.
  const SmallRaster r(vistral_widget_testing::paint_all(laid), 40, 22, {0, 0, 0, 1});
  r.save_png("switch-on");
  // The dot of the knob (20, 2)–(38, 20): centre (29, 7.76), radius 3.24, brighter than the sheen.
  EXPECT_GT(r.at(29, 7)[0], 60);
  // Row 16 lies below both the dot, which ends at 7.76 + 3.24 = 11, and the track's gloss, which
  // also ends at 11.
  EXPECT_LT(r.at(29, 16)[0], 3);
  EXPECT_LT(r.at(10, 16)[0], 3);  // below the middle of the track
}

}  // namespace
}  // namespace vistral_widget_switch
