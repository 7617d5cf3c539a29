/*
 * Checks the small raster that tests use to draw a scene and ask questions about its pixels. Each
 * test fills one rectangle, rasterises it over a transparent or opaque base, and then reads texels
 * or measures ink, meaning the texels that differ from the base. The last test makes checks fail
 * on purpose to examine their messages and the picture they save.
 */
#include "vistral_widget_testing/raster.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace vistral_widget_testing {
namespace {

using vistral_raster::Affine;
using vistral_raster::Brush;
using vistral_raster::Color;
using vistral_raster::FillRule;
using vistral_raster::Rect;
using vistral_raster::Scene;

// Whole-number corners fall on texel edges, which keeps the ink counts below exact.
Scene square(double x0, double y0, double x1, double y1, Color c) {
  Scene s;
  s.fill(FillRule::NonZero, Affine::identity(), Brush{c}, std::nullopt, Rect{x0, y0, x1, y1});
  return s;
}

TEST(SmallRaster, ReadsTexelsAndFindsInk) {
  const SmallRaster r(square(2, 3, 6, 5, {0, 0, 1, 0.5F}), 8, 8);
  EXPECT_EQ(r.base(), (Rgba{0, 0, 0, 0}));
  EXPECT_TRUE(r.texel_near(2, 3, {0, 0, 128, 128}, 1));  // premultiplied
  EXPECT_TRUE(r.texel_near(0, 0, {0, 0, 0, 0}, 0));
  // The square covers 4 columns by 2 rows, 8 texels; the box below stops at x = 4 and keeps
  // columns 2 and 3, so 4.
  EXPECT_EQ(r.ink_count(), 8U);
  EXPECT_EQ(r.ink_count_in({0, 0, 4, 8}), 4U);
  EXPECT_EQ(r.ink_bounds(), (PixelBox{2, 3, 6, 5}));
  EXPECT_TRUE(r.ink_only_inside({2, 3, 6, 5}));
  EXPECT_FALSE(r.blank());
  EXPECT_TRUE(SmallRaster(Scene{}, 4, 4).blank());
  EXPECT_FALSE(SmallRaster(Scene{}, 4, 4).ink_bounds());
}

TEST(SmallRaster, InkIsMeasuredFromAnOpaqueBase) {
  const SmallRaster r(square(0, 0, 1, 1, {1, 1, 1, 1}), 4, 4, {1, 1, 1, 1});
  EXPECT_EQ(r.base(), (Rgba{255, 255, 255, 255}));
  EXPECT_TRUE(r.blank());  // white on white leaves no ink
  const SmallRaster g(square(1, 1, 2, 2, {0, 0, 0, 1}), 4, 4, {1, 1, 1, 1});
  EXPECT_EQ(g.ink_bounds(), (PixelBox{1, 1, 2, 2}));
}

TEST(SmallRaster, FailedChecksSayWhatDiffersAndKeepAPicture) {
  const SmallRaster r(square(2, 2, 4, 4, {1, 0, 0, 1}), 8, 8);
  const ::testing::AssertionResult texel = r.texel_near(2, 2, {0, 255, 0, 255});
  ASSERT_FALSE(texel);
  const std::string msg = texel.message();
  EXPECT_NE(msg.find("texel (2, 2) is 255,0,0,255 instead of 0,255,0,255"), std::string::npos) << msg;
  // The 9 is the length of "picture: ". Everything after it is taken as the file path, so the path
  // must come last in the message.
  const std::string png = msg.substr(msg.find("picture: ") + 9);
  EXPECT_TRUE(std::filesystem::exists(png)) << png;
  EXPECT_GT(std::filesystem::file_size(png), 0U);

  const ::testing::AssertionResult inside = r.ink_only_inside({0, 0, 3, 3});
  ASSERT_FALSE(inside);
  // The ink is the 2 by 2 square from (2, 2). Only (2, 2) lies inside the box, whose upper edges
  // are excluded, which leaves three outside, and scanning row by row meets (3, 2) first.
  EXPECT_NE(std::string(inside.message()).find("3 inked texels outside [0, 3) × [0, 3), the first at (3, 2)"),
            std::string::npos)
      << inside.message();
  EXPECT_FALSE(r.texel_near(8, 0, {0, 0, 0, 0}));  // outside the raster is a failure, not a crash
  EXPECT_FALSE(r.blank());
}

}  // namespace
}  // namespace vistral_widget_testing
