#include "vistral_widget_badge/badge.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "vistral_raster/scene.hpp"
#include "vistral_widget_testing/inspect.hpp"
#include "vistral_widget_testing/paint.hpp"
#include "vistral_widget_testing/raster.hpp"

namespace vistral_widget_badge {
namespace {

using vistral_compositor::Role;
using vistral_compositor::View;
using vistral_layout::Rect;
using vistral_layout::flex::AlignItems;
using vistral_layout::flex::Dimension;
using vistral_layout::flex::JustifyContent;
using vistral_layout::flex::LengthPercentage;
using vistral_raster::Color;
using vistral_raster::Scene;
using vistral_widget_testing::Msg;
using vistral_widget_testing::Node;
using vistral_widget_testing::PixelBox;
using vistral_widget_testing::SmallRaster;

Color rgb8(int r, int g, int b) {
  return {static_cast<float>(r) / 255.0F, static_cast<float>(g) / 255.0F, static_cast<float>(b) / 255.0F, 1.0F};
}

// What the paint pass draws under a badge's painter: its rounded background (the radius scaled
// with a badge drawn larger than its real size).
void fill_background(Scene& scene, const Node& n, const Rect& r, double scale) {
  scene.fill(vistral_raster::FillRule::NonZero, vistral_raster::Affine::identity(), vistral_raster::Brush{*n.background()},
             std::nullopt,
             vistral_raster::RoundedRect{vistral_raster::Rect::from_origin_size(r.x, r.y, r.width, r.height),
                                         vistral_raster::RoundedRectRadii::all(n.radius() * scale)});
}

TEST(BadgeColours, OneColourPerKindFromTheThreeTables) {
  const struct {
    BadgeKind kind;
    int r, g, b;
  } cases[] = {
      {BadgeKind::Info, 60, 130, 220},    {BadgeKind::Success, 70, 180, 110}, {BadgeKind::Warning, 220, 160, 40},
      {BadgeKind::Error, 220, 80, 80},    {BadgeKind::Neutral, 120, 130, 150},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(badge_color(c.kind), rgb8(c.r, c.g, c.b)) << static_cast<int>(c.kind);
    EXPECT_EQ(Node(dot_badge_view<Msg>(c.kind)).background(), rgb8(c.r, c.g, c.b));
    EXPECT_EQ(Node(count_badge_view<Msg>(7, c.kind)).background(), rgb8(c.r, c.g, c.b));
  }
  EXPECT_EQ(sizeof(BadgeKind), 1U);
  // A byte that names no kind reads as Neutral instead of past the tables.
  EXPECT_EQ(badge_color(static_cast<BadgeKind>(5)), rgb8(120, 130, 150));
  EXPECT_EQ(badge_color(static_cast<BadgeKind>(255)), rgb8(120, 130, 150));
}

TEST(CountBadge, TextWidthAndLabel) {
  const struct {
    std::uint32_t count;
    const char* text;
    float width;
  } cases[] = {
      {0, "0", 16.5F},   {7, "7", 16.5F},      {42, "42", 23.0F},           {99, "99", 23.0F},
      {100, "99+", 29.5F}, {12345, "99+", 29.5F}, {4294967295U, "99+", 29.5F},
  };
  for (const auto& c : cases) {
    const auto view = count_badge_view<Msg>(c.count, BadgeKind::Error);
    const Node n(view);
    SCOPED_TRACE(c.count);
    EXPECT_EQ(n.text(), c.text);
    EXPECT_EQ(n.style().size.width, Dimension::length(c.width));
    EXPECT_EQ(n.style().size.height, Dimension::length(16.0F));
    EXPECT_EQ(n.role(), Role::Status);
    EXPECT_EQ(n.label(), std::to_string(c.count));  // the full number, also behind "99+"
  }
  EXPECT_EQ(count_badge_width(""), 16.0F);  // the minimum binds only for an empty text
}

TEST(CountBadge, PillLook) {
  const auto view = count_badge_view<Msg>(42, BadgeKind::Info);
  const Node n(view);
  EXPECT_EQ(n.radius(), 8.0);
  EXPECT_EQ(n.style().padding.left, LengthPercentage::length(5.0F));
  EXPECT_EQ(n.style().padding.right, LengthPercentage::length(5.0F));
  EXPECT_EQ(n.style().padding.top, LengthPercentage::length(0.0F));
  EXPECT_EQ(n.style().padding.bottom, LengthPercentage::length(0.0F));
  EXPECT_EQ(n.style().flex_shrink, 0.0F);
  EXPECT_EQ(n.style().align_items, AlignItems::Center);
  EXPECT_EQ(n.style().justify_content, JustifyContent::Center);
  ASSERT_NE(n.text_spec(), nullptr);
  EXPECT_EQ(n.text_spec()->size, 10.0F);
  EXPECT_EQ(n.text_spec()->colour, (Color{248 / 255.0F, 248 / 255.0F, 250 / 255.0F, 1}));
  EXPECT_EQ(n.text_spec()->align, vistral_text::TextAlign::Center);
  EXPECT_TRUE(n.has_painter());
  EXPECT_TRUE(n.handlers().empty());
  EXPECT_EQ(n.child_count(), 0U);

  // It keeps its width in a row too narrow for it.
  vistral_layout::Style row;
  row.size = {Dimension::length(20.0F), Dimension::length(30.0F)};
  const auto laid = vistral_widget_testing::lay_out(
      View<Msg>::make().style(row).children(count_badge_view<Msg>(12345, BadgeKind::Info)), 100, 100);
  EXPECT_NEAR(laid.rect(1).width, 29.5F, 0.5F);  // layout snaps edges to whole pixels
  EXPECT_EQ(laid.rect(1).height, 16.0F);
}

TEST(DotBadge, SmallRoundLeafWithoutRole) {
  const auto view = dot_badge_view<Msg>(BadgeKind::Success);
  const Node n(view);
  EXPECT_EQ(n.style().size.width, Dimension::length(8.0F));
  EXPECT_EQ(n.style().size.height, Dimension::length(8.0F));
  EXPECT_EQ(n.style().flex_shrink, 0.0F);
  EXPECT_EQ(n.radius(), 4.0);
  EXPECT_EQ(n.role(), Role::None);
  EXPECT_FALSE(n.label());
  EXPECT_FALSE(n.text());
  EXPECT_EQ(n.child_count(), 0U);
  EXPECT_TRUE(n.handlers().empty());
  EXPECT_TRUE(n.has_painter());
}

TEST(DotBadge, HighlightSitsAThirdOfTheWayDown) {
  const auto view = dot_badge_view<Msg>(BadgeKind::Error);
  const Node n(view);
  // Drawn 24 px wide so the spot is large enough to place: centre (12, 7.92), radius 4.32.
  const Scene highlight = vistral_widget_testing::run_painter(n, Rect{0, 0, 24, 24});
  const SmallRaster r(highlight, 24, 24);
  EXPECT_TRUE(r.texel_near(12, 7, {90, 90, 90, 90}, 3));  // premultiplied white at 90/255
  EXPECT_TRUE(r.texel_near(12, 18, {0, 0, 0, 0}, 0));
  const std::optional<PixelBox> ink = r.ink_bounds(20);
  ASSERT_TRUE(ink);
  EXPECT_EQ(*ink, (PixelBox{7, 3, 17, 12}));  // x 7.68..16.32, y 3.6..12.24 (its last sliver is faint)
  // At its real size the radius is 1.44; a tiny dot keeps a 1 px spot.
  EXPECT_TRUE(SmallRaster(vistral_widget_testing::run_painter(n, Rect{0, 0, 8, 8}), 8, 8).texel_near(4, 2, {90, 90, 90, 90}, 25));
  const SmallRaster tiny(vistral_widget_testing::run_painter(n, Rect{0, 0, 2, 2}), 4, 4);
  EXPECT_GT(tiny.ink_count(), 0U);
  for (const Rect empty : {Rect{0, 0, 0, 8}, Rect{0, 0, 8, -1}}) {
    const Scene s = vistral_widget_testing::run_painter(n, empty);
    EXPECT_EQ(s.encoding().counters.paths, 0U);
  }

  // Over the badge's own red: the top lightens, the bottom stays (220, 80, 80).
  Scene whole;
  fill_background(whole, n, Rect{0, 0, 24, 24}, 3.0);
  vistral_widget_testing::run_painter(n, whole, Rect{0, 0, 24, 24});
  const SmallRaster dot(whole, 24, 24);
  dot.save_png("dot-24px");
  EXPECT_TRUE(dot.texel_near(12, 18, {220, 80, 80, 255}));
  // 220 + (255 − 220) × 90/255 ≈ 232; 80 + 175 × 90/255 ≈ 142.
  EXPECT_TRUE(dot.texel_near(12, 7, {232, 142, 142, 255}, 3));
}

TEST(CountBadge, SheenFadesOutByTheMiddle) {
  const auto view = count_badge_view<Msg>(42, BadgeKind::Info);
  const Node n(view);
  const Rect rect{0, 0, 46, 32};  // twice the real size
  const SmallRaster sheen(vistral_widget_testing::run_painter(n, rect), 46, 32);
  // Strongest along the top (35/255 of white), gone from the middle down.
  EXPECT_TRUE(sheen.texel_near(23, 0, {34, 34, 34, 34}, 2));
  EXPECT_TRUE(sheen.texel_near(23, 8, {17, 17, 17, 17}, 2));
  EXPECT_TRUE(sheen.ink_only_inside({0, 0, 46, 16}));
  // The corners are rounded with radius 8: the corner texel stays clear.
  EXPECT_TRUE(sheen.texel_near(0, 0, {0, 0, 0, 0}, 1));
  EXPECT_TRUE(sheen.texel_near(45, 0, {0, 0, 0, 0}, 1));
  EXPECT_EQ(vistral_widget_testing::run_painter(n, Rect{0, 0, -3, 16}).encoding().counters.paths, 0U);

  Scene whole;
  fill_background(whole, n, rect, 2.0);
  vistral_widget_testing::run_painter(n, whole, rect);
  const SmallRaster pill(whole, 46, 32);
  pill.save_png("count-pill-2x");
  EXPECT_TRUE(pill.texel_near(23, 28, {60, 130, 220, 255}));
  EXPECT_GT(pill.at(23, 1)[0], pill.at(23, 28)[0] + 20);
}

}  // namespace
}  // namespace vistral_widget_badge
