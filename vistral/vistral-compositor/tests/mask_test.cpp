// Mask layers: a node's masks drawn over its painted content, placed, sized and tiled.
#include "vistral_compositor/render/pintado.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>

#include "paint_support.hpp"
#include "vistral_compositor/render/rango.hpp"

namespace vistral_compositor {
namespace {

using namespace paint_test;
using render::pintado::draw_mask_layer;
using render::pintado::paint_mask_close;
namespace vr = vistral_raster;

// The image fills of a scene: their transforms.
std::vector<vr::Affine> image_fills(const vr::Scene& scene) {
  // Returned in drawing order, which the tile tests rely on. The tag is masked to its kind bits
  // first, so other bits in it cannot make an image fill go unnoticed.
  std::vector<vr::Affine> out;
  for (const Op& op : of_kind(ops(scene), Op::Kind::Fill)) {
    if ((op.brush & vr::draw_tag::kKindMask) == vr::draw_tag::kImage) out.push_back(op.transform);
  }
  return out;
}

const Rgba kOpaqueBlack{0, 0, 0, 255};
// Both black and transparent, so it hides content whether a mask is read by luminance or by alpha.
const Rgba kClear{0, 0, 0, 0};

TEST(MaskLayer, WithoutPlacementTheMaskIsStretchedOverTheNodeAndItsLuminanceUsed) {
  // White keeps, black hides, grey keeps half.
  const vr::ImageBrush mask = image(4, 1, [](std::uint32_t x, auto) -> Rgba {
    return x == 0 ? kWhite : x == 1 ? kOpaqueBlack : x == 2 ? Rgba{128, 128, 128, 255} : kWhite;
  });
  Frame f = frame(root(120, 60).children(
      V::make().style(at(10, 5, 100, 50)).mask(mask).background(kRed).children(
          V::make().style(at(75, 0, 25, 50)).background(kBlue))));
  const vr::Scene scene = paint(f);
  // The 4 × 1 image fills the 100 × 50 node at (10, 5), so a texel becomes 25 × 50: white covers x
  // 10 to 35, black 35 to 60, grey 60 to 85 and white 85 to 110.
  EXPECT_EQ(image_fills(scene), (std::vector<vr::Affine>{{25, 0, 0, 50, 10, 5}}));
  const vr::Texture tex = rasterise(scene, 120, 60);
  save_png(tex, "final");
  EXPECT_TEXEL(tex, 15, 30, kRedPx);   // under white
  EXPECT_TEXEL(tex, 47, 30, kWhite);   // under black: hidden, the page shows
  EXPECT_TEXEL(tex, 100, 30, (Rgba{0, 0, 255, 255}));  // the child, under white
  // Grey 128 keeps about half, so green is near 255 × 0.5 = 127, with room for rounding and
  // filtering. Red and white both have full red, so that channel stays at 255 at any coverage.
  const Rgba half = tex.at(72, 30);    // under grey: half red over white
  EXPECT_NEAR(half[1], 127, 25);
  EXPECT_EQ(half[0], 255);
}

// The expected transforms map image pixels to the box, so their scale is tile size divided by
// image size, and their last two numbers are the tile's top left corner.
TEST(MaskLayer, TileSizesAndPositions) {
  const vr::ImageBrush m20x10 = image(20, 10, [](auto, auto) { return kWhite; });
  const vr::Rect box{0, 0, 100, 100};
  struct Case {
    const char* name;
    MaskPlacement placement;
    std::vector<vr::Affine> want;
  };
  // Contain takes the smaller of 100 / 20 and 100 / 10, which is 5, for a 100 × 50 tile. A
  // percentage applies to the space left over: 50 % of 100 - 50 puts it at y 25, and x has nothing
  // left to share.
  MaskPlacement contain_centred;
  contain_centred.size.kind = MaskSize::Kind::Contain;
  contain_centred.position_x = {MaskPosition::Kind::Percent, 50};
  contain_centred.position_y = {MaskPosition::Kind::Percent, 50};
  // Cover takes the larger ratio, 10, so the tile overflows the box to the right.
  MaskPlacement cover;
  cover.size.kind = MaskSize::Kind::Cover;
  MaskPlacement natural_px;
  natural_px.position_x = {MaskPosition::Kind::Pixels, 7};
  natural_px.position_y = {MaskPosition::Kind::Pixels, -3};
  // 40 % of the box height is 40, four times the image height, so the width becomes 80.
  MaskPlacement width_auto;
  width_auto.size = {MaskSize::Kind::Explicit, {MaskLength::Kind::Auto, 0}, {MaskLength::Kind::Percent, 40}};
  MaskPlacement height_auto;
  height_auto.size = {MaskSize::Kind::Explicit, {MaskLength::Kind::Pixels, 60}, {MaskLength::Kind::Auto, 0}};
  MaskPlacement both_auto;
  both_auto.size = {MaskSize::Kind::Explicit, {MaskLength::Kind::Auto, 0}, {MaskLength::Kind::Auto, 0}};
  // The insets run top, right, bottom, left: 100 - 0 - 20 = 80 wide and 100 - 10 - 50 = 40 high.
  // Contain then scales by 4 and fills that box exactly, so the 50 % positions add nothing.
  MaskPlacement origin_inset = contain_centred;
  origin_inset.origin_inset = Insets{10, 0, 50, 20};  // an 80 × 40 origin box at (20, 10)
  const std::vector<Case> cases{
      {"contain, 50 % / 50 %: one 100 × 50 tile at (0, 25)", contain_centred, {{5, 0, 0, 5, 0, 25}}},
      {"cover: 200 × 100", cover, {{10, 0, 0, 10, 0, 0}}},
      {"natural size at pixel positions", natural_px, {{1, 0, 0, 1, 7, -3}}},
      {"auto width keeps the ratio of 40 % height", width_auto, {{4, 0, 0, 4, 0, 0}}},
      {"auto height keeps the ratio of 60 px width", height_auto, {{3, 0, 0, 3, 0, 0}}},
      {"both auto is the natural size", both_auto, {{1, 0, 0, 1, 0, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    vr::Scene scene;
    draw_mask_layer(scene, m20x10, box, Affine::identity(), c.placement);
    EXPECT_EQ(image_fills(scene), c.want);
  }
  // Closing the mask applies the origin inset first.
  vr::Scene scene;
  // This goes through paint_mask_close because the inset is turned into a smaller box there,
  // before the layer is drawn. The empty list means no further masks.
  paint_mask_close(scene, m20x10, {}, box, Affine::identity(), origin_inset);
  EXPECT_EQ(image_fills(scene), (std::vector<vr::Affine>{{4, 0, 0, 4, 20, 10}}));
}

TEST(MaskLayer, RepeatedTilesStartWhereSteppingBackStops) {
  const vr::ImageBrush m30 = image(30, 10, [](auto, auto) { return kWhite; });
  MaskPlacement p;
  p.repeat_x = true;
  p.position_x = {MaskPosition::Kind::Pixels, 10};
  vr::Scene scene;
  draw_mask_layer(scene, m30, {0, 0, 100, 100}, Affine::identity(), p);
  std::vector<double> columns;
  for (const vr::Affine& a : image_fills(scene)) columns.push_back(a.e);
  // From position 10 one step back of 30 reaches -20, which covers the left edge. Tiles then go
  // right until 100, where the next one would start outside the box.
  EXPECT_EQ(columns, (std::vector<double>{-20, 10, 40, 70}));

  // Both axes: columns outer, rows inner.
  p.repeat_y = true;
  p.position_y = {MaskPosition::Kind::Pixels, 25};
  vr::Scene grid;
  draw_mask_layer(grid, m30, {0, 0, 60, 20}, Affine::identity(), p);
  std::vector<std::pair<double, double>> tiles;
  for (const vr::Affine& a : image_fills(grid)) tiles.emplace_back(a.e, a.f);
  // Rows step back from 25 by 10 to -5 and stop before 20; columns are -20, 10 and 40, as 70 is
  // past the 60 px width. The vectors are compared in order, so swapping the loops would fail
  // here.
  EXPECT_EQ(tiles, (std::vector<std::pair<double, double>>{{-20, -5}, {-20, 5}, {-20, 15}, {10, -5}, {10, 5},
                                                           {10, 15}, {40, -5}, {40, 5}, {40, 15}}));
}

TEST(MaskLayer, DegenerateAndHugePlacementsFinishAtOnce) {
  const vr::ImageBrush m = image(30, 10, [](auto, auto) { return kWhite; });
  const vr::Rect box{0, 0, 100, 100};
  const auto fills_of = [&](const MaskPlacement& p) {
    vr::Scene scene;
    draw_mask_layer(scene, m, box, Affine::identity(), p);
    return of_kind(ops(scene), Op::Kind::Fill);
  };
  MaskPlacement tiny;
  tiny.size = {MaskSize::Kind::Explicit, {MaskLength::Kind::Pixels, 0.5F}, {MaskLength::Kind::Pixels, 20}};
  // A 0.5 px wide tile draws nothing, while the 0.6 px tiles below are drawn.
  EXPECT_TRUE(fills_of(tiny).empty());

  const auto start = std::chrono::steady_clock::now();
  // Stepping back tile by tile from 1e30 would never end, since subtracting 30 from so large a
  // number leaves it unchanged. Infinity and NaN have no usable offset either, yet the mask must
  // still be drawn.
  for (float pos : {1e30F, std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                    std::numeric_limits<float>::quiet_NaN()}) {
    SCOPED_TRACE(pos);
    MaskPlacement far;
    far.repeat_x = true;
    far.position_x = {MaskPosition::Kind::Pixels, pos};
    const auto fills = fills_of(far);
    // Fatal, because front() on an empty vector is undefined.
    ASSERT_FALSE(fills.empty());
    // The first tile starts above -30 and at most at 0. Starting at 0, four tiles of 30 px cover
    // the 100 px box; starting at -29, five are needed.
    EXPECT_LE(fills.size(), 5U);
    EXPECT_TRUE(std::isfinite(fills.front().transform.e));
    EXPECT_LE(fills.front().transform.e, 0.0);
    EXPECT_GT(fills.front().transform.e, -30.0);
  }
  // 0.6 px tiles on both axes over 100 × 100: 167 × 167 tiles become one repeating fill.
  MaskPlacement grain;
  grain.repeat_x = grain.repeat_y = true;
  grain.size = {MaskSize::Kind::Explicit, {MaskLength::Kind::Pixels, 0.6F}, {MaskLength::Kind::Pixels, 0.6F}};
  const auto fills = fills_of(grain);
  ASSERT_EQ(fills.size(), 1U);
  EXPECT_EQ(describe(fills[0]), "fill 0x5 [0,0,100,100]");
  // Along one axis the 4 096 limit still holds.
  MaskPlacement line = grain;
  line.repeat_y = false;
  vr::Scene wide;
  draw_mask_layer(wide, m, {0, 0, 10000, 10}, Affine::identity(), line);
  // 10,000 / 0.6 would be about 16,667 tiles. With one repeating axis they stay separate fills,
  // and the count stops at the limit.
  EXPECT_EQ(image_fills(wide).size(), 4096U);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

// Compares pixels because the single fill replaces the separate tiles and no list of transforms
// could show a shift or a wrong repeat.
TEST(MaskLayer, TheOneFillOfManyTilesShowsTheSamePixels) {
  // A 2 × 2 checker mask in 2 px tiles over a 140 × 140 node: 4 900 tiles.
  const vr::ImageBrush checker = image(2, 2, [](std::uint32_t x, std::uint32_t y) {
    return (x + y) % 2 == 0 ? kWhite : kOpaqueBlack;
  });
  MaskPlacement p;
  p.repeat_x = p.repeat_y = true;
  p.size = {MaskSize::Kind::Explicit, {MaskLength::Kind::Pixels, 2}, {MaskLength::Kind::Pixels, 2}};
  Frame f = frame(root(150, 150).children(
      V::make().style(at(4, 4, 140, 140)).background(kRed).mask(checker).mask_placement(p)));
  const vr::Scene scene = paint(f);
  // Makes sure the single fill is in use; with separate tiles the pixel checks below would pass
  // without testing it.
  ASSERT_EQ(image_fills(scene).size(), 1U);
  const vr::Texture tex = rasterise(scene, 150, 150);
  save_png(tex, "final");
  for (std::uint32_t y : {4U, 5U, 40U, 143U}) {
    for (std::uint32_t x : {4U, 5U, 6U, 41U, 142U, 143U}) {
      // Texels map one to one to pixels, so the pattern alternates from the node's corner at (4,
      // 4). The probes include the first and last pixel of the node, and none is below 4, which
      // would wrap the unsigned subtraction.
      const bool keep = ((x - 4) + (y - 4)) % 2 == 0;
      EXPECT_TEXEL(tex, x, y, keep ? kRedPx : kWhite);
    }
  }
}

TEST(MaskLayer, FurtherMasksCombineByTheirCompose) {
  // A is the left half, B the top half.
  const vr::ImageBrush a = image(2, 2, [](std::uint32_t x, auto) { return x == 0 ? kWhite : kClear; });
  const vr::ImageBrush b = image(2, 2, [](auto, std::uint32_t y) { return y == 0 ? kWhite : kClear; });
  struct Case {
    const char* name;
    MaskCompose compose;
    // Visible in the quadrants top-left, top-right, bottom-left, bottom-right.
    std::array<bool, 4> shows;
  };
  const std::vector<Case> cases{
      {"add: A ∪ B", MaskCompose::Add, {true, true, true, false}},
      {"subtract: B where A is absent", MaskCompose::Subtract, {false, true, false, false}},
      {"intersect: A ∩ B", MaskCompose::Intersect, {true, false, false, false}},
      {"exclude: A ⊕ B", MaskCompose::Exclude, {false, true, true, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Cover on a square node scales the 2 × 2 image by 40 both ways, the same as the stretch used
    // without a placement. The two rounds therefore differ in mode alone and must show the same
    // quadrants.
    MaskPlacement alpha;
    alpha.size.kind = MaskSize::Kind::Cover;
    alpha.alpha_mode = true;
    for (const std::optional<MaskPlacement>& placement : {std::optional<MaskPlacement>(), std::optional(alpha)}) {
      SCOPED_TRACE(placement ? "alpha" : "luminance");
      // The first mask is A; B is the further one and carries the compose. Swapping them would
      // change the subtract case to the bottom left quadrant.
      V v = V::make().style(at(0, 0, 80, 80)).background(kRed).mask(a).masks({{b, c.compose}});
      if (placement) v = std::move(v).mask_placement(*placement);
      Frame f = frame(root(80, 80).children(std::move(v)));
      const vr::Texture tex = rasterise(paint(f), 80, 80);
      // Mode and compose are both in the name, so the eight images do not overwrite one another.
      save_png(tex, std::string(placement ? "alpha-" : "luminance-") + std::to_string(int(c.compose)));
      // The probes lie beyond the texel centres at 20 and 60, away from the middle where
      // neighbouring texels may blend.
      const std::array<std::pair<std::uint32_t, std::uint32_t>, 4> probes{{{10, 10}, {70, 10}, {10, 70}, {70, 70}}};
      for (std::size_t q = 0; q < 4; ++q) {
        EXPECT_TEXEL(tex, probes[q].first, probes[q].second, c.shows[q] ? kRedPx : kWhite);
      }
    }
  }
}

TEST(MaskLayer, AlphaModeReadsAlphaWhereLuminanceReadsBrightness) {
  // Opaque black: alpha 1, luminance 0. Transparent white: alpha 0.
  const vr::ImageBrush m = image(2, 1, [](std::uint32_t x, auto) {
    return x == 0 ? kOpaqueBlack : Rgba{255, 255, 255, 0};
  });
  MaskPlacement alpha;
  // Two percentages stretch the 2 × 1 image without keeping its ratio, so each texel covers a 50 ×
  // 40 half of the node.
  alpha.size = {MaskSize::Kind::Explicit, {MaskLength::Kind::Percent, 100}, {MaskLength::Kind::Percent, 100}};
  alpha.alpha_mode = true;
  MaskPlacement luminance = alpha;
  luminance.alpha_mode = false;
  // The left half tells the modes apart. The right half is hidden in both: its colour is white,
  // but with alpha 0 it adds no luminance either.
  for (const auto& [name, p, left, right] :
       {std::tuple{"alpha", alpha, kRedPx, kWhite}, std::tuple{"luminance", luminance, kWhite, kWhite}}) {
    SCOPED_TRACE(name);
    Frame f = frame(root(100, 40).children(
        V::make().style(at(0, 0, 100, 40)).background(kRed).mask(m).mask_placement(p)));
    const vr::Texture tex = rasterise(paint(f), 100, 40);
    save_png(tex, name);
    EXPECT_TEXEL(tex, 10, 20, left);
    EXPECT_TEXEL(tex, 90, 20, right);
  }
}

TEST(MaskLayer, AClipInsetLargerThanTheNodeHidesItsContent) {
  const vr::ImageBrush white = image(1, 1, [](auto, auto) { return kWhite; });
  for (bool alpha_mode : {false, true}) {
    SCOPED_TRACE(alpha_mode ? "alpha" : "luminance");
    MaskPlacement p;
    // Insets of 80 on both sides of a 100 px width cross over: the left edge moves to 10 + 80 = 90
    // and the right to 110 - 80 = 30. Vertically the top lands at 35 and the bottom at 25.
    p.clip_inset = Insets{30, 80, 30, 80};
    p.size.kind = MaskSize::Kind::Cover;
    p.alpha_mode = alpha_mode;
    Frame f = frame(root(120, 60).children(
        V::make().style(at(10, 5, 100, 50)).background(kRed).mask(white).mask_placement(p)));
    const vr::Scene scene = paint(f);
    // The mask area collapses at its near corner (90, 35).
    EXPECT_EQ(layer_ops(scene)[1], std::string(alpha_mode ? "push 0x600 a=1 [90,35,90,35]"
                                                           : "push 0x10000 a=1 [90,35,90,35]"));
    const vr::Texture tex = rasterise(scene, 120, 60);
    // An empty mask area must hide the content, not count as having no clip. The second probe
    // checks that nothing leaks at the collapsed corner.
    EXPECT_TEXEL(tex, 60, 30, kWhite);
    EXPECT_TEXEL(tex, 90, 35, kWhite);
  }
  // A clip inset inside the node keeps only that part.
  MaskPlacement p;
  // A right inset of 50 leaves x 10 to 60 visible, so 30 is red and 90 shows the page.
  p.clip_inset = Insets{0, 50, 0, 0};
  p.size.kind = MaskSize::Kind::Cover;
  Frame f = frame(root(120, 60).children(
      V::make().style(at(10, 5, 100, 50)).background(kRed).mask(white).mask_placement(p)));
  const vr::Texture tex = rasterise(paint(f), 120, 60);
  EXPECT_TEXEL(tex, 30, 30, kRedPx);
  EXPECT_TEXEL(tex, 90, 30, kWhite);
}

TEST(MaskLayer, MasksFollowTheNodeTransform) {
  const vr::ImageBrush left = image(2, 1, [](std::uint32_t x, auto) { return x == 0 ? kWhite : kOpaqueBlack; });
  vr::Scene scene;
  // The caller opens the layer that holds the content and pops it after the mask is closed, so the
  // mask acts on this layer and not on the page beneath.
  scene.push_layer({}, 1.0F, Affine::identity(), vr::Rect{0, 0, 200, 100});
  scene.fill(vr::FillRule::NonZero, Affine::translate(100, 0), kRed, std::nullopt, vr::Rect{0, 0, 100, 50});
  // The box is given in the node's own space and moved by the same transform as the content. White
  // then covers x 100 to 150 and black 150 to 200; without the transform the mask would lie over 0
  // to 100, beside the content.
  paint_mask_close(scene, left, {}, vr::Rect{0, 0, 100, 50}, Affine::translate(100, 0), std::nullopt);
  scene.pop_layer();
  const vr::Texture tex = rasterise(scene, 200, 100);
  EXPECT_TEXEL(tex, 110, 25, kRedPx);
  EXPECT_TEXEL(tex, 190, 25, kWhite);
  EXPECT_TEXEL(tex, 10, 25, kWhite);
}

}  // namespace
}  // namespace vistral_compositor
