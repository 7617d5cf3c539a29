// Painting a laid-out mounted tree: the operations a range issues, checked on the scene's
// encoded streams, and the pixels where they tell more.
#include "vistral_compositor/render/rango.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "paint_support.hpp"
#include "vistral_compositor/render/geometria.hpp"
#include "vistral_compositor/render/pintado.hpp"

namespace vistral_compositor {
namespace {

using namespace paint_test;
using render::geometria::node_rrect;
using render::rango::OverRoot;
using render::rango::paint_range;
namespace vr = vistral_raster;

// ---- Layers ----

TEST(PaintRange, BlendOpacityAndMaskPushThreeLayersInThatOrderEachClippedToTheNodeBox) {
  // One white pixel is enough: the test looks at the layers that a mask makes, not at what it
  // hides.
  const vr::ImageBrush white = image(1, 1, [](auto, auto) { return kWhite; });
  Frame f = frame(root(400, 300).children(
      V::make()
          .style(at(10, 10, 100, 50))
          .blend({vr::Mix::Multiply, vr::Compose::SrcOver})
          .alpha(0.5F)
          .mask(white)
          .background(kBlue)
          .children(V::make().style(at(140, 0, 40, 40)).background(kRed))));
  // The red child starts at x 150, beyond the node's right edge at 110. The layers must keep the
  // node's own box and not grow to hold the child.
  const vr::Scene scene = paint(f);
  const std::string box = "[10,10,110,60]";
  // The mask takes two layers, one for the content and one for the mask itself, so three
  // properties give four pushes. The pops come last because all four stay open around the
  // children.
  EXPECT_EQ(layer_ops(scene), (std::vector<std::string>{
                                  "push 0x301 a=1 " + box,     // blend
                                  "push 0x300 a=0.5 " + box,   // opacity
                                  "push 0x300 a=1 " + box,     // content of the mask
                                  "push 0x10000 a=1 " + box,   // the luminance mask itself
                                  "pop", "pop", "pop", "pop"}));
}

TEST(PaintRange, EachOfBlendOpacityAndMaskCutsOffDescendantsOutsideTheNodeBox) {
  const vr::ImageBrush white = image(1, 1, [](auto, auto) { return kWhite; });
  // Each property is set alone, so one that clips cannot hide another that does not. An alpha of
  // 0.999 asks for an opacity layer and still leaves the red close enough to pure for the texel
  // check.
  const std::vector<std::pair<const char*, std::function<V(V)>>> cases{
      {"blend", [](V v) { return std::move(v).blend({vr::Mix::Multiply, vr::Compose::SrcOver}); }},
      {"alpha", [](V v) { return std::move(v).alpha(0.999F); }},
      {"mask", [&](V v) { return std::move(v).mask(white); }},
  };
  for (const auto& [name, set] : cases) {
    SCOPED_TRACE(name);
    Frame f = frame(root(200, 80).children(
        set(V::make().style(at(10, 10, 100, 50)).background(kBlue))
            .children(V::make().style(at(-5, 40, 150, 40)).background(kRed))));
    // The child covers 5,50 to 155,90 and the node 10,10 to 110,60. All four sampled points lie in
    // the child, so a white one can only come from the clipping.
    const vr::Texture tex = rasterise(paint(f), 200, 80);
    EXPECT_TEXEL(tex, 50, 55, kRedPx);   // inside the box
    EXPECT_TEXEL(tex, 130, 55, kWhite);  // outside it, to the right
    EXPECT_TEXEL(tex, 50, 70, kWhite);   // and below
    EXPECT_TEXEL(tex, 7, 55, kWhite);    // and to the left
  }
}

TEST(PaintRange, OnlyThreeChildrenClipsTakeEffectAndALaterClipClipsAgain) {
  const vr::ImageBrush img = image(4, 4, [](auto, auto) { return kRedPx; });
  Frame f = frame(root(400, 300).children(
      V::make().style(at(0, 0, 300, 300)).clip_children(true).children(
          V::make().style(at(10, 10, 280, 280)).clip_children(true).children(
              V::make().style(at(10, 10, 260, 260)).clip_children(true).children(
                  V::make().style(at(10, 10, 240, 240)).clip_children(true).children(
                      V::make().style(at(0, 0, 50, 50)).image(img)))),
          V::make().style(at(100, 0, 50, 50)).clip_children(true).children(
              V::make().style(at(0, 0, 20, 20)).image(img)))));
  // The limit is on clips open at the same time, not on the total. The two nested clips close
  // before the sibling at x 100 is reached, which leaves one open and room for the sibling's clip
  // and its image's clip.
  const vr::Scene scene = paint(f);
  const std::string push = "push 0x300 a=1 ";
  EXPECT_EQ(layer_ops(scene), (std::vector<std::string>{
                                  push + "[0,0,300,300]", push + "[10,10,290,290]",
                                  push + "[20,20,280,280]",
                                  // the fourth clip and the image inside it push nothing
                                  "pop", "pop",
                                  push + "[100,0,150,50]",  // clips again after two closed
                                  push + "[100,0,120,20]",  // the image's own rounded clip
                                  "pop", "pop", "pop"}));
  // Both images are drawn.
  std::size_t images = 0;
  // The tag can carry flag bits beside the kind, so it is masked before the comparison. The image
  // below the fourth clip has to be counted too: losing its clip must not lose its drawing.
  for (const Op& op : ops(scene)) {
    if (op.kind == Op::Kind::Fill && (op.brush & vr::draw_tag::kKindMask) == vr::draw_tag::kImage) ++images;
  }
  EXPECT_EQ(images, 2U);
}

TEST(PaintRange, EveryLayerACallPushesIsPoppedAlsoWhenTheRangeEndsInsideASubtree) {
  Frame f = frame(root(200, 200).children(
      V::make().style(at(0, 0, 100, 100)).clip_children(true).alpha(0.5F).children(
          V::make().style(at(0, 0, 50, 50)).background(kRed).clip_children(true).children(
              V::make().style(at(0, 0, 10, 10)).background(kBlue))),
      V::make().style(at(100, 0, 50, 50)).background(kGreen)));
  // Nodes: 1 has opacity and a clip, 2 a clip inside it, 3 is blue, 4 is green. Ending at 2 or 3
  // stops with layers of unfinished subtrees open, 4 ends just as the subtree does, and 5 is the
  // whole tree.
  for (std::size_t end : {2U, 3U, 4U, 5U}) {
    SCOPED_TRACE(end);
    vr::Scene scene;
    paint_range(scene, f.nodes(), f.layout, typesetter(), std::nullopt, std::nullopt, 0, end,
                Affine::identity(), OverRoot::Paint);
    const auto all = ops(scene);
    EXPECT_EQ(of_kind(all, Op::Kind::Push).size(), of_kind(all, Op::Kind::Pop).size());
    // The encoding keeps its own count of open clips. It must agree with the pushes and pops
    // counted above, or the scene would reach the rasteriser with a layer left open.
    EXPECT_EQ(scene.encoding().counters.open_clips, 0U);
  }
  // A range starting inside a subtree paints from there on.
  vr::Scene scene;
  paint_range(scene, f.nodes(), f.layout, typesetter(), std::nullopt, std::nullopt, 3, 5,
              Affine::identity(), OverRoot::Paint);
  const auto fills = of_kind(ops(scene), Op::Kind::Fill);
  // Node 2 lies before the range, so its red background is missing although its child, node 3, is
  // painted. The blue comes first, as in the tree.
  ASSERT_EQ(fills.size(), 2U);
  EXPECT_EQ(fills[0].colour, kBlue);
  EXPECT_EQ(fills[1].colour, kGreen);
}

// ---- Clip shapes ----

TEST(PaintRange, ClipShapesOfTheChildrenClip) {
  // The last number picks how a radius is found. With 0 it is a length, here 10 + 10 % of 100 =
  // 20, so about the centre x of 60 the ellipse spans 40..80.
  EllipseRadius length{10, 10, 0, 0, 0};  // 10 px + 10 % of the 100 px width
  EllipseRadius closest{0, 0, 0, 0, 1};
  EllipseRadius farthest{0, 0, 0, 0, 2};
  // Kinds 3 and 7 look only at the two sides along their own axis, and take the nearer or the
  // farther one.
  EllipseRadius own_smaller{0, 0, 0, 0, 3};
  EllipseRadius own_larger{0, 0, 0, 0, 7};
  // A NaN kind must fall back to a plain length instead of spoiling the radius: 5 px about y 35
  // gives 30..40.
  EllipseRadius nan_kind{5, 0, 0, 0, NAN};
  // The fourth number is a percentage of the normalised diagonal. 60 ± 79.06 prints as -19 and
  // 139.
  EllipseRadius diagonal{0, 0, 0, 100, 0};  // √(100² + 50²) / √2 ≈ 79.06
  struct Case {
    const char* name;
    std::function<V(V)> set;
    std::optional<std::string> push;  // none: no layer
  };
  // The node covers 10,10 to 110,60, and each expected box is in tree coordinates. A path that
  // cannot be read drops the clip altogether, while an empty polygon keeps a clip of no area,
  // which hides the children.
  const std::vector<Case> cases{
      {"path, moved to the box origin",
       [](V v) { return std::move(v).clip_path("M0 0 L20 0 L20 10 Z", FillRule::EvenOdd); },
       "[10,10,30,20]"},
      {"path that does not read", [](V v) { return std::move(v).clip_path("M0 0 Lxyz", FillRule::NonZero); },
       std::nullopt},
      {"polygon in pixels and percent",
       [](V v) {
         // Each point is pixels and percent for x, then pixels and percent for y, added together
         // and measured from the box corner. The points land on (60, 10), (110, 60) and (15, 60),
         // hence the box 15,10 to 110,60.
         return std::move(v).clip_polygon({{0, 50, 0, 0}, {0, 100, 0, 100}, {5, 0, 0, 100}},
                                          FillRule::NonZero);
       },
       "[15,10,110,60]"},
      {"empty polygon", [](V v) { return std::move(v).clip_polygon({}, FillRule::NonZero); }, "[0,0,0,0]"},
      {"ellipse: length and closest side",
       [&](V v) { return std::move(v).clip_ellipse({0, 50, 0, 50, length, closest}); }, "[40,10,80,60]"},
      {"ellipse: farthest side and own axis smaller",
       [&](V v) { return std::move(v).clip_ellipse({0, 50, 0, 50, farthest, own_smaller}); }, "[10,10,110,60]"},
      {"ellipse: own axis larger and a NaN kind (a length)",
       [&](V v) { return std::move(v).clip_ellipse({20, 0, 0, 50, own_larger, nan_kind}); }, "[-50,30,110,40]"},
      {"ellipse: percent of the normalised diagonal",
       [&](V v) { return std::move(v).clip_ellipse({0, 50, 0, 50, diagonal, closest}); }, "[-19,10,139,60]"},
      {"rectangle insets", [](V v) { return std::move(v).clip_rect({5, 10, 15, 20}); }, "[30,15,100,45]"},
      {"clip inset shrinks the reference box",
       [](V v) { return std::move(v).clip_inset({5, 5, 5, 5}); }, "[15,15,105,55]"},
      {"clip inset larger than the node: an empty box at its near corner",
       [](V v) { return std::move(v).clip_inset({30, 70, 30, 70}); }, "[80,40,80,40]"},
      {"clip inset and a percent polygon",
       [](V v) {
         // The inset is taken off first, top 10 and left 50, leaving 60,20 to 110,60. Percentages
         // then count on what is left, so 0 and 100 % meet the edges of the smaller box.
         return std::move(v).clip_inset({10, 0, 0, 50}).clip_polygon(
             {{0, 0, 0, 0}, {0, 100, 0, 100}}, FillRule::NonZero);
       },
       "[60,20,110,60]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The node has no background and asks for nothing but the clip, so any layer in the scene
    // comes from the shape under test.
    Frame f = frame(root(300, 200).children(
        c.set(V::make().style(at(10, 10, 100, 50)).clip_children(true))
            .children(V::make().style(at(0, 0, 10, 10)).background(kRed))));
    const vr::Scene scene = paint(f);
    std::vector<std::string> want;
    // One push and one pop, or nothing at all. Only the bounding box is compared here; the outline
    // and its fill rule need pixels, as in the next test.
    if (c.push) want = {"push 0x300 a=1 " + *c.push, "pop"};
    EXPECT_EQ(layer_ops(scene), want);
  }
}

TEST(PaintRange, AClipPathUsesItsFillRule) {
  // Two nested squares: even-odd leaves a hole in the middle.
  Frame f = frame(root(100, 100).children(
      V::make()
          .style(at(0, 0, 100, 100))
          .clip_children(true)
          .clip_path("M10 10 H90 V90 H10 Z M30 30 H70 V70 H30 Z", FillRule::EvenOdd)
          .children(V::make().style(at(0, 0, 100, 100)).background(kRed))));
  // Both squares run the same way round, so the non-zero rule would fill the middle as well. The
  // white texel at (50, 50) is what tells the two rules apart.
  const vr::Texture tex = rasterise(paint(f), 100, 100);
  save_png(tex, "final");
  EXPECT_TEXEL(tex, 20, 50, kRedPx);
  EXPECT_TEXEL(tex, 50, 50, kWhite);
  EXPECT_TEXEL(tex, 5, 5, kWhite);
}

// ---- Geometry ----

TEST(NodeRrect, InsetRadiiNormalisingAndTheHalfSideLimit) {
  struct Case {
    const char* name;
    vr::Rect box;
    double radius;
    std::optional<std::array<double, 4>> corners;
    double inset;
    vr::RoundedRect want;
  };
  // An inset takes the same amount off each side and off each radius: a radius of 10 with inset 2
  // becomes 8. A radius of 50 on a height of 40 is held to 20, half the shorter side. In the third
  // case 30 comes out as 18, half of the inset height of 36, and 0 stays 0 instead of going
  // negative.
  const std::vector<Case> cases{
      {"border of 4 on 100 × 40, radius 10", {10, 10, 110, 50}, 10, std::nullopt, 2,
       {{12, 12, 108, 48}, vr::RoundedRectRadii::all(8)}},
      {"radius 50 on 100 × 40", {0, 0, 100, 40}, 50, std::nullopt, 0, {{0, 0, 100, 40}, vr::RoundedRectRadii::all(20)}},
      {"corner radii replace the radius", {0, 0, 100, 40}, 99, std::array<double, 4>{4, 30, 0, 12}, 2,
       {{2, 2, 98, 38}, {2, 18, 0, 10}}},
      {"reversed corners are normalised", {110, 50, 10, 10}, 4, std::nullopt, 0, {{10, 10, 110, 50}, vr::RoundedRectRadii::all(4)}},
      {"an inset past the middle", {0, 0, 10, 10}, 3, std::nullopt, 8, {{2, 2, 8, 8}, vr::RoundedRectRadii::all(0)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // In the last case an inset of 8 on a side of 10 carries the edges past each other, to 8 and
    // 2. The result is put back in order as 2..8, with square corners, so no reversed rectangle
    // gets out.
    EXPECT_EQ(node_rrect(c.box.x0, c.box.y0, c.box.x1, c.box.y1, c.radius, c.corners, c.inset), c.want);
  }
}

TEST(PaintRange, BorderIsStrokedInsideTheBoxWithRoundJoins) {
  Frame f = frame(root(200, 100).children(
      V::make().style(at(10, 10, 100, 40)).radius(10).border(4, kRed),
      V::make().style(at(10, 60, 100, 40)).border(4, Color{1, 0, 0, 0}),   // invisible
      V::make().style(at(120, 10, 50, 40)).border(0, kRed)));              // no width
  const auto strokes = of_kind(ops(paint(f)), Op::Kind::Stroke);
  // A border whose colour has no alpha, or whose width is 0, issues no stroke at all, so only the
  // first node counts.
  ASSERT_EQ(strokes.size(), 1U);
  // A stroke is centred on its path. Drawing it 2 px inside the box, half the width of 4, keeps
  // the outer edge on the box at 10 and the inner edge at 14.
  EXPECT_EQ(describe(strokes[0]), "stroke w=4 [12,12,108,48]");
  const vr::Scene scene = paint(f);
  const auto& style = scene.encoding().styles.back();
  // The low six bits hold three fields of two bits: the join, then one cap from bit 2 and the
  // other from bit 4. The mask leaves out whatever the higher bits carry.
  EXPECT_EQ(style.flags & 0x3FU, static_cast<std::uint32_t>(vr::Join::Round) |
                                     static_cast<std::uint32_t>(vr::Cap::Round) << 2 |
                                     static_cast<std::uint32_t>(vr::Cap::Round) << 4);
}

TEST(PaintRange, ShadowsOfShadowAndEffectsFirstEffectOnTop) {
  // After the colour come the blur radius, the x and y offset, and the spread.
  const Shadow own{kBlack, 4, 2, 3, 1};
  const Shadow first{kRed, 1, 0, 0, 0};
  const Shadow last{kBlue, 2, 0, 0, 0};
  Frame f = frame(root(300, 200).children(
      V::make()
          .style(at(10, 20, 100, 50))
          .radius(6)
          .shadow(own)
          .effects({Effect::shadow(first), Effect::blur(3), Effect::shadow(last),
                    Effect::shadow({Color{0, 0, 0, 0}, 9, 0, 0, 0})}),
      V::make().style(at(10, 100, 0, 50)).shadow(own)));  // zero width: no shadow
  const auto blurs = of_kind(ops(paint(f)), Op::Kind::Blur);
  // Three remain: the node's own shadow and the two visible shadow effects. The blur effect, the
  // shadow without alpha and the node of zero width issue none.
  ASSERT_EQ(blurs.size(), 3U);
  // Moved by the offset, grown by the spread, radius spread + radius.
  EXPECT_EQ(describe(blurs[0]), "blur [11,22,113,74] r=7 s=4");
  // The effects are painted from last to first after the node's own shadow, so blue comes before
  // red and the first in the list ends up on top.
  EXPECT_EQ(blurs[1].colour, kBlue);
  EXPECT_EQ(blurs[2].colour, kRed);
}

// ---- Fills ----

TEST(PaintRange, TheFillOfPressedHoveredAndIdleNodes) {
  // Three different colours, none of them used by the gradient, so the fill found names its source
  // without doubt.
  const Color pressed{0.1F, 0.2F, 0.3F, 1};
  const Color hover{0.4F, 0.5F, 0.6F, 1};
  const Color bg{0.7F, 0.8F, 0.9F, 1};
  // The gradient runs across a unit square and knows nothing of the node; its brush transform has
  // to bring it to size.
  const vr::Brush gradient =
      vr::Gradient{vr::LinearGradient{{0, 0}, {1, 0}}, vr::Extend::Pad, {{0, kRed}, {1, kBlue}}};
  enum class State { Idle, Hovered, Pressed };
  struct Case {
    const char* name;
    State state;
    std::optional<Color> p, h, b;
    bool brush;
    std::optional<Color> want;  // none with a brush: the brush; none without: no fill
  };
  // A pressed node tries its pressed fill, then the hover fill, the background and last the brush.
  // A hovered one starts at the hover fill and never shows the pressed one. An idle node turns the
  // end round: the brush wins over the background, and the other two are ignored.
  const std::vector<Case> cases{
      {"pressed takes its pressed fill", State::Pressed, pressed, hover, bg, true, pressed},
      {"pressed without one takes the hover fill", State::Pressed, std::nullopt, hover, bg, true, hover},
      {"pressed with a background only", State::Pressed, std::nullopt, std::nullopt, bg, true, bg},
      {"pressed with a brush only", State::Pressed, std::nullopt, std::nullopt, std::nullopt, true, std::nullopt},
      {"hovered takes the hover fill", State::Hovered, pressed, hover, bg, true, hover},
      {"hovered without one shows the background over the brush", State::Hovered, pressed, std::nullopt, bg,
       true, bg},
      {"idle shows the brush over the background", State::Idle, pressed, hover, bg, true, std::nullopt},
      {"idle without brush shows the background", State::Idle, pressed, hover, bg, false, bg},
      {"idle with a hover fill only shows nothing", State::Idle, std::nullopt, hover, std::nullopt, false,
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The node under test is the root's only child, index 1, which is the index passed below as
    // hovered or pressed.
    V v = V::make().style(at(10, 20, 100, 50));
    if (c.p) v = std::move(v).pressed_background(*c.p);
    if (c.h) v = std::move(v).hover_background(*c.h);
    if (c.b) v = std::move(v).background(*c.b);
    if (c.brush) v = std::move(v).brush(gradient);
    Frame f = frame(root(200, 100).children(std::move(v)));
    const auto fills = of_kind(ops(paint(f, c.state == State::Hovered ? std::optional<std::size_t>(1) : std::nullopt,
                                         c.state == State::Pressed ? std::optional<std::size_t>(1) : std::nullopt)),
                               Op::Kind::Fill);
    if (c.want) {
      // Exactly one fill is issued, even when several are set: the chosen one replaces the others
      // instead of being painted over them.
      ASSERT_EQ(fills.size(), 1U);
      EXPECT_EQ(fills[0].brush, vr::draw_tag::kColor);
      EXPECT_EQ(fills[0].colour, *c.want);
    } else if (c.brush) {
      ASSERT_EQ(fills.size(), 1U);
      EXPECT_EQ(fills[0].brush, vr::draw_tag::kLinearGradient | vr::draw_tag::kBrushTransform);
      // The brush's unit square covers the node box.
      EXPECT_EQ(fills[0].brush_transform, (vr::Affine{100, 0, 0, 50, 10, 20}));
    } else {
      EXPECT_TRUE(fills.empty());
    }
  }
}

// ---- Images ----

TEST(PaintRange, TheFourImageFitsOfA200By100ImageIn100By100) {
  const vr::ImageBrush img = image(200, 100, [](auto, auto) { return kRedPx; });
  struct Case {
    const char* name;
    std::optional<ImageFit> fit;
    vr::Affine want;
  };
  // Contain halves the image to 100 × 50 and centres it: 10 + (100 − 50) / 2 = 35. Cover needs a
  // scale of 1, since the height already fits, and centres the width: 10 + (100 − 200) / 2 = -40.
  // None gives the same numbers because its fixed scale is 1 as well. Fill scales each axis by
  // itself.
  const std::vector<Case> cases{
      {"contain", ImageFit::Contain, {0.5, 0, 0, 0.5, 10, 35}},
      {"absent paints like contain", std::nullopt, {0.5, 0, 0, 0.5, 10, 35}},
      {"cover", ImageFit::Cover, {1, 0, 0, 1, -40, 10}},
      {"fill", ImageFit::Fill, {0.5, 0, 0, 1, 10, 10}},
      {"none", ImageFit::None, {1, 0, 0, 1, -40, 10}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    V v = V::make().style(at(10, 10, 100, 100)).image(img);
    if (c.fit) v = std::move(v).image_fit(*c.fit);
    Frame f = frame(root(200, 200).children(std::move(v)));
    const auto all = ops(paint(f));
    // An image is a clip, a fill and a pop whatever the fit, so even one that cannot overflow
    // pushes a layer.
    ASSERT_EQ(all.size(), 3U);
    EXPECT_EQ(describe(all[0]), "push 0x300 a=1 [10,10,110,110]");
    EXPECT_EQ(all[1].brush, vr::draw_tag::kImage);
    EXPECT_EQ(all[1].transform, c.want);
    EXPECT_EQ(all[2].kind, Op::Kind::Pop);
  }
  // A node of no size draws nothing.
  Frame empty = frame(root(200, 200).children(V::make().style(at(10, 10, 0, 100)).image(img)));
  // With a width of 0 not even the clip layer is pushed.
  EXPECT_TRUE(ops(paint(empty)).empty());
}

TEST(PaintRange, ACoveringImageIsClippedToTheRoundedNode) {
  // Two colours side by side show where the image landed; a single colour would look the same when
  // shifted.
  const vr::ImageBrush img = image(2, 1, [](std::uint32_t x, auto) {
    return x == 0 ? Rgba{255, 0, 0, 255} : Rgba{0, 0, 255, 255};
  });
  Frame f = frame(root(140, 80).children(
      V::make().style(at(20, 10, 100, 60)).radius(30).image(img).image_fit(ImageFit::Cover)));
  // Cover takes the larger of 100 / 2 and 60 / 1, which is 60, so the image overflows the node by
  // 10 px on the left and on the right.
  const vr::Texture tex = rasterise(paint(f), 140, 80);
  save_png(tex, "final");
  // The 2 × 1 image is 120 × 60 from x 10: pure red left of 40, pure blue right of 100.
  EXPECT_TEXEL(tex, 30, 40, kRedPx);
  EXPECT_TEXEL(tex, 110, 40, (Rgba{0, 0, 255, 255}));
  // The corner arc is centred on (50, 40) with radius 30. This point is about 40 away from it, so
  // it lies inside the node's box but outside the rounded shape.
  EXPECT_TEXEL(tex, 22, 12, kWhite);              // outside the rounded corner
  EXPECT_TEXEL(tex, 10, 40, kWhite);              // the cover overflow is clipped
}

// ---- Text ----

TEST(PaintRange, CentredTextSitsInTheMiddleOfItsNodeRunsTextAtTheTop) {
  // The spec is put straight into the node, so each text can carry its own line height, alignment
  // and colour runs.
  const auto text_node = [](TextSpec t) {
    V v = V::make().style(at(10, 20, 200, 40));
    v.node.text = std::move(t);
    return v;
  };
  TextSpec centred;
  centred.content = "Hola";
  centred.size = 20;
  // A line height of 1 makes the text 20 px high in a node of 40, which leaves 20 px to share out
  // and makes the centring visible.
  centred.line_height = 1.0F;
  centred.colour = kBlack;
  centred.align = vistral_text::TextAlign::Center;
  TextSpec start = centred;
  start.align = vistral_text::TextAlign::Start;
  TextSpec runs = centred;
  // Only the first two letters have a run. The spec is copied from the centred one and keeps that
  // alignment, so its place at the top below is owed to the runs.
  runs.runs = std::vector<vistral_text::ColorRun>{{0, 2, {1, 0, 0, 1}}};

  // The height is measured with the typesetter that also paints, so the expected position follows
  // the real layout.
  const float height = typesetter()
                           .layout_clamped("Hola", 20, 201.0F, vistral_text::TextAlign::Center, 1.0F, false,
                                           std::nullopt, 400, std::nullopt, false, false, false, 0, 0,
                                           false, "", "", 100)
                           .height();
  EXPECT_FLOAT_EQ(height, 20.0F);

  Frame f = frame(root(300, 200).children(text_node(centred), text_node(start), text_node(runs)));
  const auto glyphs = of_kind(ops(paint(f)), Op::Kind::Glyphs);
  ASSERT_EQ(glyphs.size(), 4U);  // the runs text has two runs
  // 20 + (40 − 20) / 2 = 30. The other two begin at the node's top, 20.
  EXPECT_DOUBLE_EQ(glyphs[0].transform.f, 20.0 + (40.0 - height) / 2.0);  // 10 px lower
  EXPECT_DOUBLE_EQ(glyphs[1].transform.f, 20.0);
  EXPECT_DOUBLE_EQ(glyphs[2].transform.f, 20.0);
  EXPECT_EQ(glyphs[2].colour, kRed);    // the run's own colour
  EXPECT_EQ(glyphs[3].colour, kBlack);  // the rest in the text's colour
}

TEST(PaintRange, TextIsDrawnWithItsColourInsideTheNode) {
  Frame f = frame(root(200, 60).children(
      V::make().style(at(0, 0, 200, 60)).text("MMMM", 40, kRed)));
  const vr::Texture tex = rasterise(paint(f), 200, 60);
  save_png(tex, "final");
  std::size_t red = 0;
  for (std::uint32_t y = 0; y < 60; ++y) {
    for (std::uint32_t x = 0; x < 200; ++x) {
      // Edge pixels blend red with white and fall outside the tolerance, so only solid parts are
      // counted. The bound is loose on purpose of shape: it asks for real glyph bodies, not an
      // exact outline.
      if (near(tex.at(x, y), kRedPx, 8)) ++red;
    }
  }
  EXPECT_GT(red, 400U);  // the glyphs' solid parts
  EXPECT_TEXEL(tex, 2, 2, kWhite);
}

// ---- Transforms ----

TEST(PaintRange, ARotationTurnsAboutTheCentreOrAboutTheGivenOrigin) {
  const Affine quarter = Affine::rotate(std::numbers::pi / 2);
  Frame about_centre = frame(root(200, 200).children(
      V::make().style(at(50, 90, 100, 20)).background(kRed).transform(quarter)));
  // The bar of 50..150 by 90..110 turns about (100, 100) into 90..110 by 50..150. The texel at
  // (60, 100) was inside the bar before the turn and must now be white.
  const vr::Texture a = rasterise(paint(about_centre), 200, 200);
  save_png(a, "centre");
  EXPECT_TEXEL(a, 100, 60, kRedPx);
  EXPECT_TEXEL(a, 100, 140, kRedPx);
  EXPECT_TEXEL(a, 60, 100, kWhite);

  Frame about_corner = frame(root(200, 200).children(
      V::make()
          .style(at(50, 90, 100, 20))
          .background(kRed)
          .transform(quarter)
          .transform_origin({0, 0, 0, 0})));
  // About the corner (50, 90) the same turn gives 30..50 by 90..190. The white texel at (100, 100)
  // rules out a turn about the centre, and the one at (60, 100) rules out no turn at all.
  const vr::Texture b = rasterise(paint(about_corner), 200, 200);
  save_png(b, "corner");
  EXPECT_TEXEL(b, 40, 180, kRedPx);
  EXPECT_TEXEL(b, 40, 100, kRedPx);
  EXPECT_TEXEL(b, 100, 100, kWhite);
  EXPECT_TEXEL(b, 60, 100, kWhite);
}

TEST(ResolveNodeTransform, FractionsAndOrigins) {
  const vistral_layout::Rect r{10, 20, 100, 50};
  // With neither a transform nor a fraction the result is empty, not an identity.
  EXPECT_EQ(render::pintado::resolve_node_transform(std::nullopt, std::nullopt, std::nullopt, r), std::nullopt);
  // A translation fraction alone is a move by that part of the size.
  EXPECT_EQ(render::pintado::resolve_node_transform(std::nullopt, std::pair{0.5, -1.0}, std::nullopt, r),
            (Affine{1, 0, 0, 1, 50, -50}));
  // A scale about the centre keeps the centre; about an origin with a pixel offset keeps that point.
  const auto centre = render::pintado::resolve_node_transform(Affine::scale(2), std::nullopt, std::nullopt, r);
  ASSERT_TRUE(centre);
  EXPECT_EQ(centre->apply({60, 45}), (vr::Point{60, 45}));
  // The origin is a pixel pair followed by a fraction pair: x = 10 + 5 + 1 × 100 = 115 and y = 20.
  // Checking that this point stays put avoids spelling out the matrix.
  const auto corner = render::pintado::resolve_node_transform(Affine::scale(2), std::nullopt,
                                                              TransformOrigin{5, 0, 1, 0}, r);
  ASSERT_TRUE(corner);
  EXPECT_EQ(corner->apply({115, 20}), (vr::Point{115, 20}));
}

TEST(PaintRange, StickyNodesStickInsideTheInnermostClippingViewport) {
  // `laid_y` is given in tree coordinates, and the style is relative to the parent at y 100, hence
  // the subtraction.
  const auto tree = [](float laid_y) {
    return root(400, 400).children(
        V::make().style(at(0, 100, 200, 200)).clip_children(true).children(
            V::make()
                .style(at(0, laid_y - 100, 100, 20))
                .sticky({10.0F, std::nullopt, std::nullopt, std::nullopt})
                .background(kRed)
                .children(V::make().style(at(0, 0, 10, 10)).background(kBlue))));
  };
  Frame above = frame(tree(50));
  auto fills = of_kind(ops(paint(above)), Op::Kind::Fill);
  ASSERT_EQ(fills.size(), 2U);
  // The viewport starts at 100 and the top inset is 10, so the node may not be painted above 110.
  EXPECT_EQ(describe(fills[0]), "fill 0x1 [0,110,100,130]");  // 50 → 110: shifted by 60
  EXPECT_EQ(describe(fills[1]), "fill 0x1 [0,110,10,120]");   // with its subtree

  Frame below = frame(tree(200));
  fills = of_kind(ops(paint(below)), Op::Kind::Fill);
  ASSERT_EQ(fills.size(), 2U);
  // 200 is already past 110. A top inset only pushes down and never pulls a node up to its line.
  EXPECT_EQ(describe(fills[0]), "fill 0x1 [0,200,100,220]");  // not shifted
}

TEST(StickyShift, TopAndLeftWinBottomAndRightPullBack) {
  using render::geometria::Shift;
  using render::geometria::sticky_shift;
  const vistral_layout::Rect viewport{0, 100, 200, 200};
  // The four insets stand in the order top, right, bottom, left.
  const Sticky top{10.0F, std::nullopt, std::nullopt, std::nullopt};
  const Sticky bottom{std::nullopt, std::nullopt, 10.0F, std::nullopt};
  const Sticky sides{std::nullopt, 5.0F, std::nullopt, 5.0F};
  // The shift is what is missing to the line: 100 + 10 − 50 = 60.
  EXPECT_EQ(sticky_shift(top, {0, 50, 100, 20}, viewport), (Shift{0, 60}));
  EXPECT_EQ(sticky_shift(top, {0, 200, 100, 20}, viewport), (Shift{0, 0}));
  // The bottom edge is at 310 and may reach 300 − 10 = 290, so the node is pulled up by 20.
  EXPECT_EQ(sticky_shift(bottom, {0, 290, 100, 20}, viewport), (Shift{0, -20}));
  // With both sides set, the left one acts here: 0 + 5 − (-20) = 25. In the next line the right
  // edge at 230 may reach 195, which gives -35.
  EXPECT_EQ(sticky_shift(sides, {-20, 150, 50, 20}, viewport), (Shift{25, 0}));
  EXPECT_EQ(sticky_shift(sides, {180, 150, 50, 20}, viewport), (Shift{-35, 0}));
  // Without a viewport: from (0, 0) with no far edge.
  EXPECT_EQ(sticky_shift(top, {0, -40, 100, 20}, std::nullopt), (Shift{0, 50}));
  // With no far edge there is nothing to pull back from, so even a huge position gives a shift of
  // exactly 0, not an infinity or a NaN.
  EXPECT_EQ(sticky_shift(bottom, {0, 1e30F, 100, 20}, std::nullopt), (Shift{0, 0}));
}

TEST(PaintRange, APainterInAScaledParentDrawsAtItsLayoutRectangleUnscaled) {
  vistral_layout::Rect given{};
  Frame f = frame(root(400, 300).children(
      V::make().style(at(100, 100, 100, 100)).transform(Affine::scale(2)).children(
          V::make().style(at(10, 10, 30, 20)).background(kBlue).paint_with(
              [&given](vr::Scene& s, vistral_text::Typesetter&, vistral_layout::Rect r) {
                // The rectangle is kept for the check below. The capture is by reference, so
                // `given` has to be declared before the frame and outlive the painting.
                given = r;
                s.fill(vr::FillRule::NonZero, Affine::identity(), kRed, std::nullopt,
                       vr::Rect::from_origin_size(r.x, r.y, r.width, r.height));
              }))));
  const auto fills = of_kind(ops(paint(f)), Op::Kind::Fill);
  ASSERT_EQ(fills.size(), 2U);
  // The painter receives the layout position in tree coordinates, 100 + 10, without the parent's
  // scale.
  EXPECT_EQ(given, (vistral_layout::Rect{110, 110, 30, 20}));
  // 150 + 2 × (110 − 150) = 70 and 150 + 2 × (140 − 150) = 130. The painter's fill is issued after
  // the background and so lies over it.
  EXPECT_EQ(describe(fills[0]), "fill 0x1 [70,70,130,110]");   // the background, scaled about (150, 150)
  EXPECT_EQ(describe(fills[1]), "fill 0x1 [110,110,140,130]");  // the painter's own drawing
}

TEST(PaintRange, AnUnderlayIsAppendedFirstUnderTheCurrentTransform) {
  Frame f = frame(root(300, 300).children(
      V::make().style(at(0, 0, 100, 100)).transform(Affine::translate(50, 0)).children(
          V::make().style(at(10, 10, 20, 20)).background(kBlue))));
  auto under = std::make_shared<vr::Scene>();
  under->fill(vr::FillRule::NonZero, Affine::identity(), kRed, std::nullopt, vr::Rect{0, 0, 5, 5});
  // The underlay is attached to the mounted node after the frame is built. Index 2 is the inner
  // blue node; 1 is the parent that moves.
  f.mounted.nodes[2].underlay = under;
  const auto fills = of_kind(ops(paint(f)), Op::Kind::Fill);
  ASSERT_EQ(fills.size(), 2U);
  // The scene's own origin lands at x 50, not at 60: the node's position of 10 is not added, so an
  // underlay must already be drawn in tree coordinates.
  EXPECT_EQ(describe(fills[0]), "fill 0x1 [50,0,55,5]");  // the parent's move, not the node's own
  EXPECT_EQ(fills[1].colour, kBlue);
}

}  // namespace
}  // namespace vistral_compositor
