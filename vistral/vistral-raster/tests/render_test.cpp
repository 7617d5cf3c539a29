// Pixel checks of rasterised scenes on small textures.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "pixel_ops.hpp"
#include "raster_support.hpp"

using namespace vistral_raster;
using raster_test::render;

namespace {

constexpr Color kRed{1, 0, 0, 1};
constexpr Color kBlue{0, 0, 1, 1};
constexpr Color kBlack{0, 0, 0, 1};
constexpr Color kWhite{1, 1, 1, 1};
const Affine kId{};

// Builds a closed rectangle starting at (x0, y0). With y pointing down, the default order of
// right, down, left is clockwise on screen; the other order gives the contour the opposite
// winding, so it can cancel a contour around it under the non-zero rule.
BezPath square(double x0, double y0, double x1, double y1, bool clockwise = true) {
  BezPath p;
  p.move_to({x0, y0});
  if (clockwise) {
    p.line_to({x1, y0});
    p.line_to({x1, y1});
    p.line_to({x0, y1});
  } else {
    p.line_to({x0, y1});
    p.line_to({x1, y1});
    p.line_to({x1, y0});
  }
  p.close_path();
  return p;
}

Image make_image(std::uint32_t w, std::uint32_t h, std::vector<std::uint8_t> px, ImageFormat f = ImageFormat::Rgba8,
                 ImageAlphaType a = ImageAlphaType::Alpha) {
  auto img = Image::create(w, h, f, a, std::move(px));
  EXPECT_TRUE(img.has_value());
  return *img;
}

// Counts texels whose red channel is below 128 in a half-open box, so x1 and y1 are outside it.
// Looking at red alone works for black ink on white, but red ink keeps that channel at 255 and
// would not be counted.
int count_dark(const Texture& t, std::uint32_t x0, std::uint32_t y0, std::uint32_t x1, std::uint32_t y1) {
  int n = 0;
  for (std::uint32_t y = y0; y < y1; ++y)
    for (std::uint32_t x = x0; x < x1; ++x)
      if (t.at(x, y)[0] < 128) ++n;
  return n;
}

}  // namespace

TEST(Render, BaseColourFillsEveryTexel) {
  Scene s;
  // The scene is empty, so only the base reaches the texture. 0.5 × 255 is 127.5, and the
  // tolerance of 2 accepts either way of rounding it.
  auto t = render(s, 4, 3, {0.0f, 0.5f, 1.0f, 1.0f});
  for (std::uint32_t y = 0; y < 3; ++y)
    for (std::uint32_t x = 0; x < 4; ++x) EXPECT_TEXEL(t, x, y, {0, 128, 255, 255});
  auto half = render(s, 2, 2, {1.0f, 0.0f, 0.0f, 0.5f});
  EXPECT_TEXEL(half, 1, 1, {128, 0, 0, 128});  // premultiplied
}

TEST(Render, FilledRectCoversExactlyItsPixels) {
  Scene s;
  // Edges at 5 and 15 fall on texel borders, so columns and rows 5 to 14 are fully covered while 4
  // and 15 must stay pure white.
  s.fill(FillRule::NonZero, kId, kRed, std::nullopt, Rect{5, 5, 15, 15});
  auto t = render(s, 20, 20);
  EXPECT_TEXEL(t, 10, 10, {255, 0, 0, 255});
  EXPECT_TEXEL(t, 5, 5, {255, 0, 0, 255});
  EXPECT_TEXEL(t, 14, 14, {255, 0, 0, 255});
  EXPECT_TEXEL(t, 4, 10, {255, 255, 255, 255});
  EXPECT_TEXEL(t, 15, 10, {255, 255, 255, 255});
  EXPECT_TEXEL(t, 10, 15, {255, 255, 255, 255});
  // Half a pixel of coverage blends half the colour.
  Scene h;
  // Column 5 spans x from 5 to 6 and the shape starts at 5.5, so black covers half of it and white
  // drops to about 128.
  h.fill(FillRule::NonZero, kId, kBlack, std::nullopt, Rect{5.5, 0, 10, 10});
  auto th = render(h, 12, 10);
  EXPECT_TEXEL(th, 5, 5, {128, 128, 128, 255});
  EXPECT_TEXEL(th, 6, 5, {0, 0, 0, 255});
}

TEST(Render, EvenOddAndNonZeroDifferInsideNestedContours) {
  std::vector<PathEl> nested = square(2, 2, 18, 18).elements();
  const BezPath inner = square(6, 6, 14, 14);
  // Both contours run clockwise, so a point in the inner square has winding number 2 and crossing
  // count 2. Non-zero fills it, even-odd leaves it open; between the squares both numbers are 1
  // and the two rules agree.
  nested.insert(nested.end(), inner.elements().begin(), inner.elements().end());
  const BezPath both(nested);
  Scene nz, eo;
  nz.fill(FillRule::NonZero, kId, kBlack, std::nullopt, both);
  eo.fill(FillRule::EvenOdd, kId, kBlack, std::nullopt, both);
  auto tn = render(nz, 20, 20), te = render(eo, 20, 20);
  EXPECT_TEXEL(tn, 10, 10, {0, 0, 0, 255});
  EXPECT_TEXEL(te, 10, 10, {255, 255, 255, 255});
  EXPECT_TEXEL(tn, 3, 10, {0, 0, 0, 255});
  EXPECT_TEXEL(te, 3, 10, {0, 0, 0, 255});
  // Opposite winding cancels under the non-zero rule too.
  std::vector<PathEl> els = square(2, 2, 18, 18).elements();
  // The inner contour now runs the other way, so the winding at the centre is 1 - 1 = 0 and the
  // hole appears without the even-odd rule.
  const BezPath reversed = square(6, 6, 14, 14, false);
  els.insert(els.end(), reversed.elements().begin(), reversed.elements().end());
  Scene opp;
  opp.fill(FillRule::NonZero, kId, kBlack, std::nullopt, BezPath(els));
  EXPECT_TEXEL(render(opp, 20, 20), 10, 10, {255, 255, 255, 255});
}

TEST(Render, StrokeWidthAndCaps) {
  struct Case {
    Cap cap;
    bool end_covered;  // pixel just beyond the line end
  };
  for (const Case c : {Case{Cap::Butt, false}, Case{Cap::Square, true}, Case{Cap::Round, true}}) {
    Scene s;
    Stroke st;
    st.width = 4;
    st.start_cap = st.end_cap = c.cap;
    // A width of 4 around y = 10 covers rows 8 to 11, and the line itself starts at x = 4. Caps
    // reach back half the width, to x = 2, so column 2 is touched only when there is a cap.
    s.stroke(st, kId, kBlack, std::nullopt, Line{{4, 10}, {16, 10}});
    auto t = render(s, 20, 20);
    for (std::uint32_t y = 8; y < 12; ++y) EXPECT_TEXEL(t, 10, y, {0, 0, 0, 255});
    EXPECT_TEXEL(t, 10, 7, {255, 255, 255, 255});
    EXPECT_TEXEL(t, 10, 12, {255, 255, 255, 255});
    const auto end = t.at(2, 9);
    // The threshold leaves room for the antialiased round cap: its circle of radius 2 covers about
    // 91 % of texel (2, 9), giving a value near 22. A square cap gives 0 and a butt end 255.
    EXPECT_EQ(end[0] < 160, c.end_covered) << "cap " << int(c.cap) << " value " << int(end[0]);
  }
}

TEST(Render, JoinsAndMiterLimit) {
  BezPath v;
  v.move_to({5, 30});
  v.line_to({20, 5});
  v.line_to({35, 30});
  // Strokes the peak with the given join and returns the red value at (20, 1), four rows above the
  // vertex. The check at the vertex itself proves that the stroke was drawn, so a light result
  // above it means a cut-off join and not a missing line.
  const auto tip = [&](Join j, double miter) {
    Scene s;
    Stroke st;
    st.width = 6;
    st.join = j;
    st.miter_limit = miter;
    s.stroke(st, kId, kBlack, std::nullopt, v);
    auto t = render(s, 40, 40);
    EXPECT_TEXEL(t, 20, 5, {0, 0, 0, 255});
    return t.at(20, 1)[0];
  };
  // Half the angle at the peak has a sine of 15 / √850, about 0.514, so the miter ratio is about
  // 1.94. That is under the limit of 4 and over the limit of 1.5. The miter then reaches 3 × 1.94
  // = 5.8 above y = 5, past row 1, while a round join stops at y = 2.
  EXPECT_LT(tip(Join::Miter, 4.0), 100);   // the miter reaches above the vertex
  EXPECT_GT(tip(Join::Bevel, 4.0), 200);   // the bevel cuts it off
  EXPECT_GT(tip(Join::Round, 4.0), 200);   // a round join stays within half the width
  EXPECT_GT(tip(Join::Miter, 1.5), 200);   // past the limit a miter becomes a bevel
}

TEST(Render, DashesAndDashOffset) {
  // Draws a line along y = 10 with dashes of 5 and gaps of 5. Butt caps matter here, because caps
  // of another kind would grow each dash into the gaps that are probed.
  const auto draw = [](double offset) {
    Scene s;
    Stroke st;
    st.width = 4;
    st.start_cap = st.end_cap = Cap::Butt;
    st.dash_pattern = {5, 5};
    st.dash_offset = offset;
    s.stroke(st, kId, kBlack, std::nullopt, Line{{0, 10}, {40, 10}});
    return render(s, 40, 20);
  };
  auto a = draw(0);
  EXPECT_TEXEL(a, 2, 10, {0, 0, 0, 255});
  EXPECT_TEXEL(a, 7, 10, {255, 255, 255, 255});
  EXPECT_TEXEL(a, 12, 10, {0, 0, 0, 255});
  auto b = draw(5);
  EXPECT_TEXEL(b, 2, 10, {255, 255, 255, 255});
  EXPECT_TEXEL(b, 7, 10, {0, 0, 0, 255});
  // A pattern Cairo would reject (negative length) draws the line solid instead of failing.
  Scene bad;
  Stroke st;
  st.width = 4;
  st.dash_pattern = {5, -1};
  bad.stroke(st, kId, kBlack, std::nullopt, Line{{0, 10}, {40, 10}});
  auto t = render(bad, 40, 20);
  // Column 7 was a gap in the valid pattern above, so black here shows that the whole pattern was
  // dropped.
  EXPECT_TEXEL(t, 7, 10, {0, 0, 0, 255});
}

TEST(Render, ClipLayersClipAndNest) {
  Scene s;
  s.push_layer({}, 1.0f, kId, Rect{0, 0, 10, 20});
  // While both layers are open only their common area shows, x from 0 to 10 and y from 5 to 20.
  // Each pop lifts the innermost clip, so the red strip is limited by the first layer alone and
  // the black square by none.
  s.push_layer({}, 1.0f, kId, Rect{0, 5, 20, 20});
  s.fill(FillRule::NonZero, kId, kBlue, std::nullopt, Rect{0, 0, 20, 20});
  s.pop_layer();
  s.fill(FillRule::NonZero, kId, kRed, std::nullopt, Rect{0, 0, 20, 2});
  s.pop_layer();
  s.fill(FillRule::NonZero, kId, kBlack, std::nullopt, Rect{15, 15, 20, 20});
  auto t = render(s, 20, 20);
  EXPECT_TEXEL(t, 5, 10, {0, 0, 255, 255});
  EXPECT_TEXEL(t, 15, 10, {255, 255, 255, 255});  // outside the first clip
  EXPECT_TEXEL(t, 5, 3, {255, 255, 255, 255});    // outside the nested clip
  EXPECT_TEXEL(t, 5, 0, {255, 0, 0, 255});        // drawn after the nested layer closed
  EXPECT_TEXEL(t, 15, 0, {255, 255, 255, 255});
  EXPECT_TEXEL(t, 17, 17, {0, 0, 0, 255});        // after both layers closed
}

TEST(Render, ClipLayerFillRuleAndTransform) {
  std::vector<PathEl> els = square(0, 0, 20, 20).elements();
  const BezPath hole = square(5, 5, 15, 15);
  els.insert(els.end(), hole.elements().begin(), hole.elements().end());
  Scene s;
  // The two squares wind the same way, so the clip has a hole only if the layer passes its
  // even-odd rule on; with non-zero the centre would be black.
  s.push_layer({}, 1.0f, kId, BezPath(els), FillRule::EvenOdd);
  s.fill(FillRule::NonZero, kId, kBlack, std::nullopt, Rect{0, 0, 20, 20});
  s.pop_layer();
  auto t = render(s, 20, 20);
  EXPECT_TEXEL(t, 10, 10, {255, 255, 255, 255});
  EXPECT_TEXEL(t, 2, 2, {0, 0, 0, 255});
  // The clip shape follows the layer's transform.
  Scene m;
  // The translation moves the clip to x from 10 to 15. The fill keeps its own identity transform
  // and covers the whole texture, so what shows is decided by the clip alone.
  m.push_layer({}, 1.0f, Affine::translate(10, 0), Rect{0, 0, 5, 20});
  m.fill(FillRule::NonZero, kId, kBlack, std::nullopt, Rect{0, 0, 20, 20});
  m.pop_layer();
  auto tm = render(m, 20, 20);
  EXPECT_TEXEL(tm, 12, 10, {0, 0, 0, 255});
  EXPECT_TEXEL(tm, 2, 10, {255, 255, 255, 255});
}

TEST(Render, LayerAlphaAndEmptyClip) {
  Scene s;
  s.push_layer({}, 0.5f, kId, Rect{0, 0, 10, 10});
  s.fill(FillRule::NonZero, kId, kRed, std::nullopt, Rect{0, 0, 10, 10});
  // The layer is flattened before its alpha is applied, so red over white gives 128 in green and
  // blue. Applying 0.5 to each fill separately would let the second one darken them to about 64.
  s.fill(FillRule::NonZero, kId, kRed, std::nullopt, Rect{0, 0, 10, 10});  // overlap inside the layer stays 50 %
  s.pop_layer();
  // An empty clip must hide everything, and must not be taken as no clip: the black fill would
  // then cover the texel checked below.
  s.push_layer({}, 1.0f, kId, BezPath{});  // empty clip: nothing inside shows
  s.fill(FillRule::NonZero, kId, kBlack, std::nullopt, Rect{0, 0, 10, 10});
  s.pop_layer();
  auto t = render(s, 10, 10);
  EXPECT_TEXEL(t, 5, 5, {255, 128, 128, 255});
}

// Each mix mode over a half-transparent backdrop, checked against the W3C formulas.
TEST(Render, EachMixModeOnKnownColours) {
  const Color back{0.2f, 0.6f, 0.9f, 1.0f};
  const Color src{0.8f, 0.3f, 0.5f, 1.0f};
  // The loop counts through the enum values, so it reaches each mode only while they are
  // contiguous from 0 and Luminosity comes last.
  for (int m = 0; m <= static_cast<int>(Mix::Luminosity); ++m) {
    const Mix mix = static_cast<Mix>(m);
    Scene s;
    s.fill(FillRule::NonZero, kId, back, std::nullopt, Rect{0, 0, 4, 4});
    s.push_layer({mix, Compose::SrcOver}, 1.0f, kId, Rect{0, 0, 4, 4});
    s.fill(FillRule::NonZero, kId, src, std::nullopt, Rect{0, 0, 4, 4});
    s.pop_layer();
    auto t = render(s, 4, 4, {0, 0, 0, 0});
    // The expected colour comes from the per-pixel function in floating point, the actual one from
    // a full render. Both inputs are opaque, so alpha stays 1 and premultiplied values equal the
    // plain ones.
    const auto want = detail::blend_pixel({back.r, back.g, back.b, 1.0f}, {src.r, src.g, src.b, 1.0f}, mix,
                                          Compose::SrcOver);
    const raster_test::Rgba w{static_cast<std::uint8_t>(std::lround(want[0] * 255)),
                              static_cast<std::uint8_t>(std::lround(want[1] * 255)),
                              static_cast<std::uint8_t>(std::lround(want[2] * 255)), 255};
    const auto got = t.at(2, 2);
    // The tolerance is 3 because the render works from colours such as 0.9 × 255 = 229.5, which
    // have no exact byte, while the formula gets them unrounded.
    EXPECT_TRUE(raster_test::near(got, w, 3))
        << "mix " << m << ": " << int(got[0]) << "," << int(got[1]) << "," << int(got[2]) << " vs " << int(w[0]) << ","
        << int(w[1]) << "," << int(w[2]);
  }
  // Spot values: multiply of 0.8 by 0.2 is 0.16; screen of 0.5 and 0.9 is 0.95.
  const auto mul = detail::blend_pixel({0.2f, 0, 0, 1}, {0.8f, 0, 0, 1}, Mix::Multiply, Compose::SrcOver);
  EXPECT_NEAR(mul[0], 0.16f, 1e-5);
  const auto scr = detail::blend_pixel({0, 0, 0.9f, 1}, {0, 0, 0.5f, 1}, Mix::Screen, Compose::SrcOver);
  EXPECT_NEAR(scr[2], 0.95f, 1e-5);
}

// Composition operators: a blue half-transparent backdrop on the left half, the layer's red on
// the right three quarters, over a transparent base.
TEST(Render, CompositionOperators) {
  struct Case {
    Compose op;
    raster_test::Rgba only_back, both, only_src, none;
  };
  // Texel values are premultiplied: blue at alpha 0.5 is 128 in both blue and alpha, and red at
  // 0.75 is 191 in red and alpha. Z is full transparency.
  const raster_test::Rgba B{0, 0, 128, 128}, S{191, 0, 0, 191}, Z{0, 0, 0, 0};
  // Where both overlap, source-over gives alpha 0.75 + 0.5 × 0.25 = 0.875, or 223, and keeps 0.125
  // of blue, or 32. Xor keeps 0.75 × 0.5 of red and 0.5 × 0.25 of blue, so 96 and 32. Plus adds up
  // to 1.25 and is capped at 255.
  const Case cases[] = {
      {Compose::SrcOver, B, {191, 0, 32, 223}, S, Z},
      {Compose::Copy, Z, S, S, Z},
      {Compose::Clear, Z, Z, Z, Z},
      {Compose::Dest, B, B, Z, Z},
      {Compose::DestOver, B, {96, 0, 128, 223}, S, Z},
      {Compose::SrcIn, Z, {96, 0, 0, 96}, Z, Z},
      {Compose::DestIn, Z, {0, 0, 96, 96}, Z, Z},
      {Compose::SrcOut, Z, {96, 0, 0, 96}, S, Z},
      {Compose::DestOut, B, {0, 0, 32, 32}, Z, Z},
      {Compose::SrcAtop, B, {96, 0, 32, 128}, Z, Z},
      {Compose::DestAtop, Z, {96, 0, 96, 191}, S, Z},
      {Compose::Xor, B, {96, 0, 32, 128}, S, Z},
      {Compose::Plus, B, {191, 0, 128, 255}, S, Z},
  };
  for (const Case& c : cases) {
    Scene s;
    s.fill(FillRule::NonZero, kId, Color{0, 0, 1, 0.5f}, std::nullopt, Rect{0, 0, 8, 4});
    // The clip spans x from 0 to 12, further left than the red that starts at 4. Column 1 is
    // therefore inside the layer but without source, which is where operators such as Copy and
    // SrcIn must erase the backdrop.
    s.push_layer({Mix::Normal, c.op}, 1.0f, kId, Rect{0, 0, 12, 4});
    s.fill(FillRule::NonZero, kId, Color{1, 0, 0, 0.75f}, std::nullopt, Rect{4, 0, 12, 4});
    s.pop_layer();
    auto t = render(s, 16, 4, {0, 0, 0, 0});
    // All cases share the same four checks, so the trace adds the operator's number to their
    // failure messages.
    SCOPED_TRACE(static_cast<int>(c.op));
    EXPECT_TEXEL(t, 1, 1, c.only_back);
    EXPECT_TEXEL(t, 6, 1, c.both);
    EXPECT_TEXEL(t, 10, 1, c.only_src);
    EXPECT_TEXEL(t, 14, 1, c.none);
  }
}

// A mix mode with a composition other than source-over is done per pixel.
TEST(Render, MixWithNonDefaultComposition) {
  Scene s;
  s.fill(FillRule::NonZero, kId, Color{0.5f, 0.5f, 0.5f, 1.0f}, std::nullopt, Rect{0, 0, 8, 4});
  // Grey 0.5 multiplied by (1, 0.5, 0) gives (0.5, 0.25, 0), stored as 128, 64, 0. Source-atop
  // keeps the alpha of the backdrop, so the result stays opaque at column 6 and empty at column
  // 10.
  s.push_layer({Mix::Multiply, Compose::SrcAtop}, 1.0f, kId, Rect{0, 0, 12, 4});
  s.fill(FillRule::NonZero, kId, Color{1.0f, 0.5f, 0.0f, 1.0f}, std::nullopt, Rect{4, 0, 12, 4});
  s.pop_layer();
  auto t = render(s, 12, 4, {0, 0, 0, 0});
  EXPECT_TEXEL(t, 1, 1, {128, 128, 128, 255});  // backdrop alone
  EXPECT_TEXEL(t, 6, 1, {128, 64, 0, 255});     // multiplied, atop the backdrop
  EXPECT_TEXEL(t, 10, 1, {0, 0, 0, 0});         // atop: nothing where the backdrop is empty
  // Unbounded per-pixel layers (here Copy) change what lies outside their clip, too.
  Scene c;
  c.fill(FillRule::NonZero, kId, kBlue, std::nullopt, Rect{0, 0, 12, 4});
  // The clip ends at x = 6. Beyond it the layer counts as transparent, and Copy puts that in place
  // of the blue, so column 9 ends up empty; source-over would have left it blue.
  c.push_layer({Mix::Multiply, Compose::Copy}, 1.0f, kId, Rect{0, 0, 6, 4});
  c.fill(FillRule::NonZero, kId, kRed, std::nullopt, Rect{0, 0, 12, 4});
  c.pop_layer();
  auto tc = render(c, 12, 4, {0, 0, 0, 0});
  EXPECT_TEXEL(tc, 2, 1, {0, 0, 0, 255});  // red × blue
  EXPECT_TEXEL(tc, 9, 1, {0, 0, 0, 0});
}

TEST(Render, LuminanceMaskKeepsContentByLuminance) {
  // Renders red content in a layer of its own and masks it with a square painted over the left
  // half only. The first pop applies the mask to the red, the second puts the masked result on the
  // transparent base. Reading both halves shows the painted and the unpainted part of the mask.
  const auto masked = [](const Color& mask_colour, const Shape& mask_clip) {
    Scene s;
    s.push_layer({}, 1.0f, kId, Rect{0, 0, 20, 10});
    s.fill(FillRule::NonZero, kId, kRed, std::nullopt, Rect{0, 0, 20, 10});
    s.push_luminance_mask_layer(1.0f, kId, mask_clip);
    s.fill(FillRule::NonZero, kId, mask_colour, std::nullopt, Rect{0, 0, 10, 10});
    s.pop_layer();
    s.pop_layer();
    return render(s, 20, 10, {0, 0, 0, 0});
  };
  auto white = masked(kWhite, Rect{0, 0, 20, 10});
  EXPECT_TEXEL(white, 5, 5, {255, 0, 0, 255});
  EXPECT_TEXEL(white, 15, 5, {0, 0, 0, 0});  // no mask content: hidden
  auto grey = masked(Color{0.5f, 0.5f, 0.5f, 1.0f}, Rect{0, 0, 20, 10});
  EXPECT_TEXEL(grey, 5, 5, {128, 0, 0, 128});
  // Black is opaque but has no luminance, so the content vanishes. A mask that went by alpha would
  // have kept it in full.
  auto black = masked(kBlack, Rect{0, 0, 20, 10});
  EXPECT_TEXEL(black, 5, 5, {0, 0, 0, 0});
  // An empty mask area hides all of the content.
  auto none = masked(kWhite, Rect{0, 0, 0, 0});
  EXPECT_TEXEL(none, 5, 5, {0, 0, 0, 0});
  // Alpha mask: the destination-in operator keeps the content by the mask's alpha.
  Scene a;
  a.push_layer({}, 1.0f, kId, Rect{0, 0, 20, 10});
  a.fill(FillRule::NonZero, kId, kRed, std::nullopt, Rect{0, 0, 20, 10});
  // Here the mask's colour must not count: black at alpha 0.5 keeps half of the red, which over
  // the white base gives 255, 128, 128. The right half has no mask paint, so its red is removed
  // and the base shows.
  a.push_layer({Mix::Normal, Compose::DestIn}, 1.0f, kId, Rect{0, 0, 20, 10});
  a.fill(FillRule::NonZero, kId, Color{0, 0, 0, 0.5f}, std::nullopt, Rect{0, 0, 10, 10});
  a.pop_layer();
  a.pop_layer();
  auto ta = render(a, 20, 10, {1, 1, 1, 1});
  EXPECT_TEXEL(ta, 5, 5, {255, 128, 128, 255});
  EXPECT_TEXEL(ta, 15, 5, {255, 255, 255, 255});
}

// A mask inside a plain clip layer only affects what that layer holds.
TEST(Render, MaskInsideClipLayerLeavesEarlierContent) {
  Scene s;
  s.fill(FillRule::NonZero, kId, kBlue, std::nullopt, Rect{0, 0, 20, 10});
  s.push_layer({}, 1.0f, kId, Rect{0, 0, 20, 10});
  s.fill(FillRule::NonZero, kId, kRed, std::nullopt, Rect{0, 0, 10, 10});
  // The mask is closed without any paint and so hides the red in the layer around it. The blue was
  // drawn before that layer opened and must show again at (5, 5).
  s.push_luminance_mask_layer(1.0f, kId, Rect{0, 0, 20, 10});
  s.pop_layer();
  s.pop_layer();
  auto t = render(s, 20, 10);
  EXPECT_TEXEL(t, 15, 5, {0, 0, 255, 255});
  EXPECT_TEXEL(t, 5, 5, {0, 0, 255, 255});
}

TEST(Render, GradientEndColoursAndExtends) {
  const auto grad = [](Extend e) {
    // The gradient runs over 40 units from x = 20 to x = 60 inside a strip 100 wide, which leaves
    // room on both sides to see how it is extended.
    return Gradient{LinearGradient{{20, 0}, {60, 0}}, e, {{0.0f, kRed}, {1.0f, kBlue}}};
  };
  const auto draw = [&](Extend e) {
    Scene s;
    s.fill(FillRule::NonZero, kId, grad(e), std::nullopt, Rect{0, 0, 100, 4});
    return render(s, 100, 4);
  };
  auto pad = draw(Extend::Pad);
  EXPECT_TEXEL(pad, 5, 1, {255, 0, 0, 255});
  // Colours are taken at texel centres: 20.5 lies 0.5 / 40 = 0.0125 along the gradient, which
  // gives 252 of red and 3 of blue. In the same way column 40 is at 0.5125, hence 124 and 131
  // below.
  EXPECT_TEXEL(pad, 20, 1, {252, 0, 3, 255});
  EXPECT_TEXEL(pad, 95, 1, {0, 0, 255, 255});
  const auto mid = pad.at(40, 1);
  EXPECT_NEAR(mid[0], 124, 4);
  EXPECT_NEAR(mid[2], 131, 4);
  auto rep = draw(Extend::Repeat);
  // The centre 61.5 is at position 1.0375. Repeating wraps it to 0.0375, with blue near 10;
  // reflecting turns it back to 0.9625, with blue near 245.
  EXPECT_LT(rep.at(61, 1)[2], 30);  // starts again at red
  auto ref = draw(Extend::Reflect);
  EXPECT_GT(ref.at(61, 1)[2], 225);  // mirrored: still blue
  // Radial: centre is the first stop, the outer circle the last.
  Scene r;
  r.fill(FillRule::NonZero, kId, Gradient{RadialGradient{{20, 20}, 0.0f, {20, 20}, 15.0f}, Extend::Pad,
                                          {{0.0f, kWhite}, {1.0f, kBlack}}},
         std::nullopt, Rect{0, 0, 40, 40});
  auto tr = render(r, 40, 40);
  EXPECT_GT(tr.at(20, 20)[0], 230);
  // The corner is about 26 units from the centre, beyond the radius of 15, so padding continues
  // the last stop.
  EXPECT_TEXEL(tr, 1, 1, {0, 0, 0, 255});
}

TEST(Render, SweepGradient) {
  Scene s;
  // Angles grow from the positive x axis towards positive y, which is downwards, so a quarter turn
  // is the texel below the centre. It sits at 0.25, midway between the red stop at 0 and the blue
  // one at 0.5.
  s.fill(FillRule::NonZero, kId,
         Gradient{SweepGradient{{20, 20}, 0.0f, 2.0f * std::numbers::pi_v<float>}, Extend::Pad,
                  {{0.0f, kRed}, {0.5f, kBlue}, {1.0f, kRed}}},
         std::nullopt, Rect{0, 0, 40, 40});
  auto t = render(s, 40, 40);
  EXPECT_GT(t.at(38, 20)[0], 220);  // angle 0: red
  EXPECT_GT(t.at(1, 20)[2], 220);   // angle π: blue
  const auto quarter = t.at(20, 38);  // angle π/2: halfway
  EXPECT_NEAR(quarter[0], 128, 12);
  EXPECT_NEAR(quarter[2], 128, 12);
}

TEST(Render, GradientBrushTransform) {
  // The gradient is defined over 0..10 and stretched by the brush transform to 0..40.
  Scene s;
  // The brush transform stretches only the gradient, not the rectangle. Column 20 is then at 20.5
  // / 40, just past the middle; unstretched, the gradient would end at x = 10 and that texel would
  // be white.
  s.fill(FillRule::NonZero, kId, Gradient{LinearGradient{{0, 0}, {10, 0}}, Extend::Pad, {{0.0f, kBlack}, {1.0f, kWhite}}},
         Affine::scale(4.0), Rect{0, 0, 40, 4});
  auto t = render(s, 40, 4);
  EXPECT_NEAR(t.at(20, 1)[0], 128, 8);
  EXPECT_GT(t.at(38, 1)[0], 240);
}

TEST(Render, ImageUnderTransform) {
  // Red, green / blue, half-transparent white.
  const Image img = make_image(2, 2, {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 128});
  Scene s;
  // The product applies its right-hand factor first: the 2×2 image grows to 20×20 and then moves
  // to 5..25. In the other order the shift would be scaled to 50 and miss the texture. Texels (2,
  // 2) and (27, 27) stay empty, so padding does not paint beyond the image.
  s.draw_image(ImageBrush{img, Extend::Pad, Extend::Pad, ImageQuality::Low, 1.0f},
               Affine::translate(5, 5) * Affine::scale(10));
  auto t = render(s, 30, 30, {0, 0, 0, 0});
  EXPECT_TEXEL(t, 10, 10, {255, 0, 0, 255});
  EXPECT_TEXEL(t, 20, 10, {0, 255, 0, 255});
  EXPECT_TEXEL(t, 10, 20, {0, 0, 255, 255});
  EXPECT_TEXEL(t, 20, 20, {128, 128, 128, 128});
  EXPECT_TEXEL(t, 2, 2, {0, 0, 0, 0});
  EXPECT_TEXEL(t, 27, 27, {0, 0, 0, 0});
  // A quarter turn about the origin then a shift: red lands at the top right.
  Scene r;
  r.draw_image(ImageBrush{img, Extend::Pad, Extend::Pad, ImageQuality::Low, 1.0f},
               Affine::translate(25, 5) * Affine::rotate(std::numbers::pi / 2) * Affine::scale(10));
  auto tr = render(r, 30, 30, {0, 0, 0, 0});
  EXPECT_TEXEL(tr, 20, 10, {255, 0, 0, 255});
  EXPECT_TEXEL(tr, 10, 10, {0, 0, 255, 255});
  // BGRA, premultiplied, with brush alpha.
  const Image bgra = make_image(1, 1, {255, 0, 0, 255}, ImageFormat::Bgra8, ImageAlphaType::AlphaPremultiplied);
  Scene b;
  b.draw_image(ImageBrush{bgra, Extend::Pad, Extend::Pad, ImageQuality::Medium, 0.5f}, Affine::scale(4));
  auto tb = render(b, 4, 4, {0, 0, 0, 0});
  EXPECT_TEXEL(tb, 2, 2, {0, 0, 128, 128});
}

TEST(Render, BlurredRoundedRect) {
  Scene s;
  s.draw_blurred_rounded_rect(kId, Rect{30, 30, 90, 70}, kBlack, 6.0, 4.0);
  auto t = render(s, 120, 100);
  EXPECT_LT(t.at(60, 50)[0], 5);                 // deep inside: full colour
  // The centre of column 30 is half a unit inside the edge, so slightly more than half the ink is
  // expected, about 115. The tolerance of 20 allows for that and for an approximate blur.
  EXPECT_NEAR(t.at(30, 50)[0], 128, 20);         // on a straight edge: about half
  EXPECT_GT(t.at(20, 50)[0], 245);               // 2.5 σ outside: almost nothing
  EXPECT_TEXEL(t, 2, 2, {255, 255, 255, 255});   // far away: untouched
  EXPECT_LT(t.at(25, 50)[0], t.at(20, 50)[0]);   // falls off with distance
  // Without blur it is a plain rounded rectangle.
  Scene p;
  p.draw_blurred_rounded_rect(kId, Rect{2, 2, 18, 18}, kRed, 0.0, 0.0);
  auto tp = render(p, 20, 20);
  EXPECT_TEXEL(tp, 2, 2, {255, 0, 0, 255});
  EXPECT_TEXEL(tp, 1, 1, {255, 255, 255, 255});
}

TEST(Render, GlyphsAppearWhereDrawn) {
  const std::uint32_t h = raster_test::dejavu_glyph(U'H');
  // Index 0 stands for a character the font lacks or a font that did not open, so the test stops
  // here and does not go on to measure the wrong shape.
  ASSERT_NE(h, 0u);
  GlyphRun run{.font = raster_test::dejavu(), .font_size = 32.0f, .transform = Affine::translate(10, 40),
               .brush = kBlack, .glyphs = {{h, 0.0f, 0.0f}, {h, 30.0f, 0.0f}}};
  Scene s;
  s.draw_glyphs(run);
  auto t = render(s, 80, 60);
  // The two capitals sit on the baseline y = 40, each about 20 px wide and 23 px tall.
  EXPECT_GT(count_dark(t, 10, 17, 35, 40), 80);
  EXPECT_GT(count_dark(t, 40, 17, 65, 40), 80);
  EXPECT_EQ(count_dark(t, 0, 0, 80, 12), 0);
  EXPECT_EQ(count_dark(t, 0, 42, 80, 60), 0);
  EXPECT_EQ(count_dark(t, 0, 0, 9, 60), 0);
  // Stroked, the counter of the letter stays light while its outline is dark.
  GlyphRun outlined = run;
  outlined.style = Stroke{.width = 1.0};
  outlined.brush = kRed;
  Scene so;
  so.draw_glyphs(outlined);
  auto to = render(so, 80, 60);
  int red = 0;
  for (std::uint32_t y = 17; y < 40; ++y)
    for (std::uint32_t x = 10; x < 35; ++x)
      if (to.at(x, y)[1] < 128) ++red;
  EXPECT_GT(red, 20);
  // A thin outline must ink fewer texels than the filled letter; an equal count would mean that
  // the stroke style was ignored.
  EXPECT_LT(red, count_dark(t, 10, 17, 35, 40));
}

TEST(Render, AppendedFragmentUnderTransform) {
  Scene frag;
  frag.fill(FillRule::NonZero, Affine::translate(1, 1), kRed, std::nullopt, Rect{0, 0, 4, 4});
  frag.push_layer({}, 1.0f, kId, Rect{0, 0, 20, 20});  // left open: closed with the fragment
  Scene s;
  s.fill(FillRule::NonZero, kId, kBlue, std::nullopt, Rect{0, 0, 2, 2});
  // The fragment's own shift and the appended one add up, so the red square lands at 11..15. If
  // the second were lost it would cover (2, 2), which is why that texel is checked for white.
  s.append(frag, Affine::translate(10, 10));
  // The fragment's open layer clips to 10..30 after the shift. This rectangle lies partly above
  // it, so row 2 is black only if the append closed that layer.
  s.fill(FillRule::NonZero, kId, kBlack, std::nullopt, Rect{18, 0, 20, 20});
  auto t = render(s, 20, 20);
  EXPECT_TEXEL(t, 12, 12, {255, 0, 0, 255});
  EXPECT_TEXEL(t, 2, 2, {255, 255, 255, 255});
  EXPECT_TEXEL(t, 1, 1, {0, 0, 255, 255});
  EXPECT_TEXEL(t, 19, 2, {0, 0, 0, 255});  // outside the fragment's open clip
  s.reset();
  auto r = render(s, 20, 20);
  EXPECT_TEXEL(r, 12, 12, {255, 255, 255, 255});
}

TEST(Render, DegenerateInputDrawsNothingAndNeverFails) {
  Scene s;
  // Each of these commands has one unusable value: a zero scale, a NaN edge, a negative width or a
  // NaN alpha. The helper also checks that rendering reports success, so bad geometry has to be
  // skipped and not turned into an error.
  s.fill(FillRule::NonZero, Affine::scale(0), kBlack, std::nullopt, Rect{0, 0, 10, 10});
  s.fill(FillRule::NonZero, kId, kBlack, std::nullopt, Rect{0, 0, std::nan(""), 10});
  s.stroke(Stroke{.width = -3}, kId, kBlack, std::nullopt, Line{{0, 0}, {10, 10}});
  s.draw_blurred_rounded_rect(kId, Rect{0, 0, 10, 10}, Color{0, 0, 0, std::nanf("")}, 2, 2);
  s.push_layer({}, std::nanf(""), Affine::scale(0), Rect{0, 0, 10, 10});
  // This fill is valid by itself. Only the collapsed layer around it, still open when the scene
  // ends, keeps it from showing.
  s.fill(FillRule::NonZero, kId, kBlack, std::nullopt, Rect{0, 0, 10, 10});
  // Left open on purpose.
  auto t = render(s, 10, 10);
  for (std::uint32_t y = 0; y < 10; ++y)
    for (std::uint32_t x = 0; x < 10; ++x) EXPECT_TEXEL(t, x, y, {255, 255, 255, 255});
}

TEST(Render, TargetTooSmallIsARenderError) {
  auto r = Renderer::create();
  ASSERT_TRUE(r.has_value());
  Texture tex = Texture::create(4, 4);
  Scene s;
  auto res = r->render_to_view(s, tex.view(), 8, 4, {});
  ASSERT_FALSE(res.has_value());
  EXPECT_EQ(res.error().kind(), RasterError::Kind::Render);
  EXPECT_EQ(res.error().to_string(), "vector renderer render: target view is 4×4, smaller than the 8×4 asked for");
  // A size of zero asks for no texels and counts as success, while a default view cannot serve
  // even a single one.
  EXPECT_TRUE(r->render_to_view(s, tex.view(), 0, 0, {}).has_value());
  TextureView none;
  EXPECT_FALSE(r->render_to_view(s, none, 1, 1, {}).has_value());
  // Rows must hold whole, aligned texels.
  EXPECT_FALSE(r->render_to_view(s, TextureView{tex.pixels.data(), 4, 4, 15}, 3, 3, {}).has_value());
  EXPECT_FALSE(r->render_to_view(s, TextureView{tex.pixels.data() + 1, 3, 3, 16}, 2, 2, {}).has_value());
  EXPECT_FALSE(r->render_to_view(s, TextureView{tex.pixels.data(), 4, 4, 8}, 4, 4, {}).has_value());
}

TEST(Render, ErrorTexts) {
  EXPECT_EQ(RasterError::init("no device").to_string(), "vector renderer init: no device");
  EXPECT_EQ(RasterError::render("boom").to_string(), "vector renderer render: boom");
  EXPECT_EQ(RasterError::init("no device").debug(), "Init(\"no device\")");
  // The debug form puts the message in quotes and escapes the quotes inside it; the plain form
  // leaves the text as it is.
  EXPECT_EQ(RasterError::render("say \"hi\"").debug(), "Render(\"say \\\"hi\\\"\")");
}

TEST(Render, RendersIntoAStridedView) {
  // The buffer holds three rows of eight texels, 32 bytes each, all set to 7. Only 4×2 texels are
  // asked for, so a 7 that survives marks memory the renderer left alone.
  std::vector<std::uint8_t> buf(8 * 4 * 3, 7);
  TextureView v{buf.data(), 8, 3, 32};
  Scene s;
  s.fill(FillRule::NonZero, kId, kRed, std::nullopt, Rect{0, 0, 2, 2});
  auto r = Renderer::create();
  ASSERT_TRUE(r->render_to_view(s, v, 4, 2, {0, 0, 0, 1}).has_value());
  EXPECT_EQ(buf[0], 255);
  EXPECT_EQ(buf[3], 255);
  EXPECT_EQ(buf[2 * 4], 0);           // (2, 0): base
  EXPECT_EQ(buf[4 * 4], 7);           // beyond the asked width: untouched
  EXPECT_EQ(buf[2 * 32], 7);          // beyond the asked height: untouched
}

// Layers with surfaces of their own that do not start at the origin.
TEST(Render, LayersAwayFromTheOrigin) {
  Scene a;
  a.push_layer({}, 0.5f, kId, Rect{10, 10, 20, 20});
  a.fill(FillRule::NonZero, kId, kRed, std::nullopt, Rect{0, 0, 30, 30});
  // Destination-in also clears outside its own clip, but only within the enclosing layer. Red
  // survives at 12..18 and is then halved by the outer alpha, which gives 255, 128, 128 over
  // white.
  a.push_layer({Mix::Normal, Compose::DestIn}, 1.0f, kId, Rect{12, 12, 18, 18});
  a.fill(FillRule::NonZero, kId, kBlack, std::nullopt, Rect{0, 0, 30, 30});
  a.pop_layer();
  a.pop_layer();
  auto ta = render(a, 30, 30);
  EXPECT_TEXEL(ta, 15, 15, {255, 128, 128, 255});
  EXPECT_TEXEL(ta, 11, 11, {255, 255, 255, 255});  // cleared by the inner destination-in
  EXPECT_TEXEL(ta, 19, 15, {255, 255, 255, 255});
  EXPECT_TEXEL(ta, 5, 5, {255, 255, 255, 255});

  Scene b;
  b.push_layer({}, 1.0f, kId, Rect{10, 10, 20, 20});
  b.fill(FillRule::NonZero, kId, Color{0.5f, 0.5f, 0.5f, 1.0f}, std::nullopt, Rect{0, 0, 30, 30});
  // The inner clip begins inside the outer one and runs past its right and lower edges. Texel (12,
  // 15) sees grey alone, (16, 15) the product, and (25, 25) nothing, as the outer clip ends at 20.
  // Surfaces placed with a wrong offset would shift these borders.
  b.push_layer({Mix::Multiply, Compose::SrcAtop}, 1.0f, kId, Rect{14, 10, 30, 30});
  b.fill(FillRule::NonZero, kId, Color{1.0f, 0.5f, 0.0f, 1.0f}, std::nullopt, Rect{0, 0, 30, 30});
  b.pop_layer();
  b.pop_layer();
  auto tb = render(b, 30, 30);
  EXPECT_TEXEL(tb, 12, 15, {128, 128, 128, 255});
  EXPECT_TEXEL(tb, 16, 15, {128, 64, 0, 255});
  EXPECT_TEXEL(tb, 25, 25, {255, 255, 255, 255});
  EXPECT_TEXEL(tb, 5, 5, {255, 255, 255, 255});
}

TEST(Render, GlyphRunVariationsAndStyles) {
  const std::uint32_t o = raster_test::dejavu_glyph(U'O');
  GlyphRun run{.font = raster_test::dejavu(), .font_size = 24.0f, .transform = Affine::translate(4, 26),
               .brush = kBlack, .glyphs = {{o, 0.0f, 0.0f}}};
  Scene plain;
  plain.draw_glyphs(run);
  const auto tp = render(plain, 30, 30);
  // A font without variation axes ignores coordinates.
  GlyphRun varied = run;
  varied.normalized_coords = {8192};
  Scene sv;
  sv.draw_glyphs(varied);
  // Whole pictures are compared, so the coordinates may not change a single byte.
  EXPECT_EQ(render(sv, 30, 30).pixels, tp.pixels);
  // Even-odd and non-zero agree on a letter whose contours wind oppositely.
  GlyphRun eo = run;
  eo.style = FillRule::EvenOdd;
  Scene se;
  se.draw_glyphs(eo);
  const auto te = render(se, 30, 30);
  EXPECT_GT(count_dark(te, 0, 0, 30, 30), 40);
  // In the middle of the O the windings add up to 0 and the crossings to 2, so both rules leave it
  // open. A few texels of difference are allowed along the edges.
  EXPECT_NEAR(count_dark(te, 0, 0, 30, 30), count_dark(tp, 0, 0, 30, 30), 6);
  // The counter of the O stays light.
  EXPECT_GT(te.at(4 + 9, 26 - 9)[0], 200);
  // A skewing glyph transform moves the top of the letter sideways.
  GlyphRun skewed = run;
  skewed.glyph_transform = Affine::skew(-0.5, 0.0);
  Scene ss;
  ss.draw_glyphs(skewed);
  const auto ts = render(ss, 30, 30);
  EXPECT_NE(ts.pixels, tp.pixels);
  // A gradient brush paints glyphs too.
  GlyphRun graded = run;
  graded.brush = Gradient{LinearGradient{{0, 0}, {20, 0}}, Extend::Pad, {{0.0f, kRed}, {1.0f, kBlue}}};
  Scene sg;
  sg.draw_glyphs(graded);
  const auto tg = render(sg, 30, 30);
  int reddish = 0, bluish = 0;
  for (std::uint32_t y = 0; y < 30; ++y)
    for (std::uint32_t x = 0; x < 30; ++x) {
      const auto p = tg.at(x, y);
      // Low green picks inked texels, since the white base has 255 there. The margin of 60 between
      // red and blue leaves out the purple middle of the gradient, so both ends must really
      // appear.
      if (p[1] < 100 && p[0] > p[2] + 60) ++reddish;
      if (p[1] < 100 && p[2] > p[0] + 60) ++bluish;
    }
  EXPECT_GT(reddish, 5);
  EXPECT_GT(bluish, 5);
}

TEST(Render, DifferentCapsAtTheTwoEnds) {
  // Draws one line from x = 4 to x = 16 with a cap chosen for each end. A translucent colour
  // reveals any texel painted twice: black at 0.5 gives 128 once but about 64 after a second pass.
  const auto draw = [](Cap start, Cap end, Color c) {
    Scene s;
    Stroke st;
    st.width = 4;
    st.start_cap = start;
    st.end_cap = end;
    s.stroke(st, kId, c, std::nullopt, Line{{4, 10}, {16, 10}});
    return render(s, 20, 20);
  };
  const auto bs = draw(Cap::Butt, Cap::Square, Color{0, 0, 0, 0.5f});
  EXPECT_TEXEL(bs, 2, 9, {255, 255, 255, 255});
  EXPECT_TEXEL(bs, 10, 9, {128, 128, 128, 255});
  // The cap joins the line without a darker seam where the two overlap.
  EXPECT_TEXEL(bs, 15, 9, {128, 128, 128, 255});
  // The square cap adds half the width and ends at x = 18, so column 17 is covered and column 19
  // is not.
  EXPECT_TEXEL(bs, 17, 9, {128, 128, 128, 255});
  EXPECT_TEXEL(bs, 19, 9, {255, 255, 255, 255});
  const auto rb = draw(Cap::Round, Cap::Butt, kBlack);
  EXPECT_LT(rb.at(2, 9)[0], 160);  // round start reaches back
  EXPECT_TEXEL(rb, 17, 9, {255, 255, 255, 255});
  // Closed outlines have no caps at all.
  Scene closed;
  Stroke st;
  st.width = 2;
  st.start_cap = Cap::Square;
  st.end_cap = Cap::Butt;
  // The stroke of width 2 follows the rectangle's edge and covers x from 4 to 6 on the left side.
  // Different caps are set on purpose, as a closed outline has to be drawn whole whatever they
  // are.
  closed.stroke(st, kId, kBlack, std::nullopt, Rect{5, 5, 15, 15});
  const auto tc = render(closed, 20, 20);
  EXPECT_TEXEL(tc, 5, 10, {0, 0, 0, 255});
  EXPECT_TEXEL(tc, 10, 10, {255, 255, 255, 255});
  EXPECT_TEXEL(tc, 2, 5, {255, 255, 255, 255});
}
