// Hero transitions and press ripples driven frame by frame with explicit instants, checked on the
// mounted nodes, as painting places them, and in pixels.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "anim_support.hpp"
#include "vistral_compositor/hero.hpp"
#include "vistral_compositor/render/pintado.hpp"
#include "vistral_compositor/ripple.hpp"

namespace vistral_compositor {
namespace {

using namespace anim_test;
using hero::back_transform;

// With this curve ease(0.5) is 1 - 0.5³ = 0.875, so at half its time a movement has covered seven
// eighths of its way. The mid-flight checks below rest on that figure.
float ease(float t) { return anim::ease_out_cubic(t); }

// With the default 300 ms, a move first seen at 10 ms is half way at 160 ms and over at 310 ms.
// The instants in the hero tests are chosen to match, so changing the default means changing them
// too.
HeroSpec hero_spec(std::uint64_t key, milliseconds duration = milliseconds(300)) {
  return HeroSpec{key, &anim::ease_out_cubic, duration};
}

// One hero node (key 1) at (x, 0), w × 50.
V hero_at(float x, float w = 100, std::chrono::milliseconds duration = milliseconds(300)) {
  // The hero is the root's sole child, so it is node 1 in each frame, and key 1 lets it be
  // recognised from one frame to the next.
  return root(400, 300).children(
      V::make().style(paint_test::at(x, 0, w, 50)).background(kRed).hero(hero_spec(1, duration)));
}

// Where painting puts node i's box: its rectangle under its resolved transform.
vr::Rect drawn_box(const Shown& s, std::size_t i) {
  // Just the top-left and bottom-right corners are mapped, which gives the real box for moves and
  // scales but not for rotations. A node without a transform falls back to the identity and keeps
  // its layout rectangle.
  const vistral_layout::Rect r = s.frame.rect(i);
  const vc::MountedNode& n = s.node(i);
  const Affine m = render::pintado::resolve_node_transform(n.transform, n.rare().translate_fraction,
                                                           n.rare().transform_origin, r)
                       .value_or(Affine::identity());
  const vr::Point p0 = m.apply({r.x, r.y});
  const vr::Point p1 = m.apply({r.x + r.width, r.y + r.height});
  return {p0.x, p0.y, p1.x, p1.y};
}

TEST(BackTransform, MapsTheNewRectangleOntoTheOldAboutItsCentre) {
  struct Case {
    vistral_layout::Rect now, old;
    Affine want;
  };
  // The scale is old size over new size and the translation is old centre minus new centre,
  // because painting applies the scale about the node's centre. In the second case that is 100 /
  // 200 = 0.5 and 50 - 100 = -50. A zero or negative size counts as 1e-6; the last case still
  // takes its centre from the height of -4, so its shift is 15 - (-2) = 17.
  const std::vector<Case> cases{
      {{200, 0, 100, 50}, {0, 0, 100, 50}, {1, 0, 0, 1, -200, 0}},
      {{0, 0, 200, 50}, {0, 0, 100, 50}, {0.5, 0, 0, 1, -50, 0}},
      {{10, 20, 0, 50}, {10, 20, 100, 50}, {100 / 1e-6, 0, 0, 1, 50, 0}},  // no division by zero
      {{0, 0, 10, -4}, {0, 0, 10, 30}, {1, 0, 0, 30 / 1e-6, 0, 17}},
  };
  for (const Case& c : cases) EXPECT_EQ(back_transform(c.now, c.old), c.want);
}

TEST(Hero, AMovedNodeGlidesFromItsOldRectangle) {
  // The stage keeps the hero registry between draws, so each draw is compared with the one before
  // it. The first draw has no earlier rectangle to glide from and merely records one.
  Stage stage;
  const Shown first = stage.draw(hero_at(0), milliseconds(0));
  EXPECT_FALSE(first.hero_running);
  EXPECT_EQ(first.node(1).transform, std::nullopt);

  // Moved: the first frame after the move draws it where it was.
  const Shown moved = stage.draw(hero_at(200), milliseconds(10));
  // The transition starts in the frame that sees the move, so progress at 10 ms is 0 and the
  // translation of -200 cancels the move completely.
  EXPECT_TRUE(moved.hero_running);
  EXPECT_EQ(drawn_box(moved, 1), (vr::Rect{0, 0, 100, 50}));
  const std::vector<Op> fills = of_kind(ops(moved.scene), Op::Kind::Fill);
  ASSERT_EQ(fills.size(), 1U);
  EXPECT_NEAR(fills[0].bounds.x0, 0.0, 1e-9);
  const vr::Texture px = stage.pixels(moved);
  EXPECT_TEXEL(px, 50, 25, kRedPx);
  EXPECT_TEXEL(px, 250, 25, kWhite);

  // 150 of 300 ms have passed, so an eighth of the offset is left: 200 - 25 = 175.
  const Shown mid = stage.draw(hero_at(200), milliseconds(160));
  EXPECT_NEAR(drawn_box(mid, 1).x0, 200.0 * ease(0.5F), 1e-4);

  // The frame whose progress reaches 1 draws it in place, untransformed.
  const Shown end = stage.draw(hero_at(200), milliseconds(310));
  EXPECT_FALSE(end.hero_running);
  EXPECT_EQ(end.node(1).transform, std::nullopt);
  EXPECT_TRUE(stage.heroes.transitions.empty());
  const vr::Texture px_end = stage.pixels(end);
  EXPECT_TEXEL(px_end, 250, 25, kRedPx);
  EXPECT_TEXEL(px_end, 50, 25, kWhite);
}

TEST(Hero, ItsTransformReplacesTheNodesOwnWhileItRuns) {
  Stage stage;
  const auto view = [](float x) {
    return root(400, 300).children(V::make()
                                       .style(paint_test::at(x, 0, 100, 50))
                                       .background(kRed)
                                       .transform(Affine::rotate(0.3))
                                       .hero(hero_spec(1)));
  };
  stage.draw(view(0), milliseconds(0));
  const Shown moved = stage.draw(view(200), milliseconds(10));
  // The rotation of 0.3 is absent from the expected matrix: the hero transform takes the place of
  // the node's own instead of being combined with it.
  EXPECT_EQ(moved.node(1).transform, (Affine{1, 0, 0, 1, -200, 0}));
  const Shown end = stage.draw(view(200), milliseconds(310));
  // The frame that ends the transition clears the transform altogether, the node's own included.
  // The rotation returns with the next frame, where no transition touches the node.
  EXPECT_EQ(end.node(1).transform, std::nullopt);
  EXPECT_EQ(stage.draw(view(200), milliseconds(320)).node(1).transform, Affine::rotate(0.3));
}

TEST(Hero, AGrowingNodeStartsAtHalfScaleAboutItsCentre) {
  Stage stage;
  stage.draw(hero_at(0, 100), milliseconds(0));
  const Shown grown = stage.draw(hero_at(0, 200), milliseconds(10));
  ASSERT_TRUE(grown.node(1).transform.has_value());
  // Half scale about the centre at x 100 gives 50..150, and the shift of -50 brings that to
  // 0..100, the old box. The height did not change, so the scale is in x alone.
  EXPECT_EQ(grown.node(1).transform->a, 0.5);
  const vr::Rect box = drawn_box(grown, 1);
  EXPECT_NEAR(box.x0, 0.0, 1e-9);
  EXPECT_NEAR(box.x1, 100.0, 1e-9);
  EXPECT_NEAR(box.y1, 50.0, 1e-9);
  const vr::Texture px = stage.pixels(grown);
  save_png(px, "grown");
  // The two samples lie on either side of the drawn right edge at x 100, although the layout
  // rectangle already reaches 200.
  EXPECT_TEXEL(px, 95, 25, kRedPx);
  EXPECT_TEXEL(px, 105, 25, kWhite);
}

TEST(Hero, AMoveInMidFlightFollowsTheNodeWithoutRestarting) {
  Stage stage;
  stage.draw(hero_at(0), milliseconds(0));
  stage.draw(hero_at(200), milliseconds(10));
  // This is a copy, so the later draws cannot change the values it is compared with.
  const hero::HeroTransition started = stage.heroes.transitions.at(1);

  // The start instant and the first rectangle stay while the target becomes x 400. Half way in
  // time the box is at 400 - 400 / 8 = 350.
  const Shown again = stage.draw(hero_at(400), milliseconds(160));
  EXPECT_EQ(stage.heroes.transitions.at(1).start, started.start);
  EXPECT_EQ(stage.heroes.transitions.at(1).from, started.from);
  // Half way (in time) from the first rectangle to the latest one.
  EXPECT_NEAR(drawn_box(again, 1).x0, 400.0 * ease(0.5F), 1e-3);

  // It ends at the time set when it started, at the latest rectangle.
  const Shown end = stage.draw(hero_at(400), milliseconds(310));
  EXPECT_FALSE(end.hero_running);
  EXPECT_EQ(drawn_box(end, 1).x0, 400.0);
}

TEST(Hero, AKeyMissingForOneFrameDoesNotAnimate) {
  Stage stage;
  stage.draw(hero_at(0), milliseconds(0));
  // A frame without the key drops its remembered rectangle, so the node's return at x 200 counts
  // as a first appearance.
  stage.draw(root(400, 300), milliseconds(10));
  EXPECT_TRUE(stage.heroes.last_rects.empty());
  const Shown back = stage.draw(hero_at(200), milliseconds(20));
  EXPECT_FALSE(back.hero_running);
  EXPECT_EQ(back.node(1).transform, std::nullopt);
}

TEST(Hero, TwoNodesSharingAKeyDoNotKeepAStaleKey) {
  Stage stage;
  const auto two = [](std::uint64_t k1, std::uint64_t k2, float x2) {
    return root(400, 300).children(
        V::make().style(paint_test::at(0, 0, 50, 50)).background(kRed).hero(hero_spec(k1)),
        V::make().style(paint_test::at(x2, 100, 50, 50)).background(kBlue).hero(hero_spec(k2)));
  };
  stage.draw(two(1, 2, 0), milliseconds(0));
  // Frame 2 shows key 1 twice and key 2 not at all: as many nodes as stored keys, yet key 2 is
  // gone.
  stage.draw(two(1, 1, 0), milliseconds(10));
  EXPECT_FALSE(stage.heroes.last_rects.contains(2));
  // So key 2 showing up elsewhere in frame 3 does not glide from where it was in frame 1.
  const Shown third = stage.draw(two(1, 2, 300), milliseconds(20));
  EXPECT_FALSE(stage.heroes.transitions.contains(2));
  EXPECT_EQ(third.node(2).transform, std::nullopt);
}

TEST(Hero, ZeroDurationEndsAtOnce) {
  Stage stage;
  stage.draw(hero_at(0, 100, milliseconds(0)), milliseconds(0));
  // Both draws use the same instant, so elapsed time and duration are both 0. Progress must count
  // as complete here, not come from dividing 0 by 0.
  const Shown moved = stage.draw(hero_at(200, 100, milliseconds(0)), milliseconds(0));
  EXPECT_FALSE(moved.hero_running);
  EXPECT_EQ(moved.node(1).transform, std::nullopt);
}

TEST(Hero, NodesWithoutARectangleAreNotSeen) {
  // The registry is driven directly here, because the mounted node has to be altered between
  // layout and reconcile, which a whole stage draw leaves no room for.
  hero::HeroRegistry reg = hero::HeroRegistry::make();
  Frame f = frame(hero_at(0));
  reg.reconcile(f.mounted.nodes, f.layout, kT0);
  ASSERT_TRUE(reg.last_rects.contains(1));
  // The same node, now without a rectangle in the layout: its key counts as not seen.
  f.mounted.nodes[1].layout_id = vistral_layout::NodeId::from_bits(~std::uint64_t{0});
  EXPECT_FALSE(reg.reconcile(f.mounted.nodes, f.layout, at(milliseconds(10))));
  EXPECT_FALSE(reg.last_rects.contains(1));
  EXPECT_EQ(f.mounted.nodes[1].transform, std::nullopt);
}

// ---- Ripples ----

TEST(Splash, RawIsLinearProgressAndDoneIsExact) {
  ripple::Splash s;
  s.start = kT0;
  s.duration = milliseconds(400);
  struct Case {
    Instant now;
    float raw;
    bool done;
  };
  // An instant before the start is held at 0. One nanosecond before the end the progress rounds to
  // 1.0 as a float while the splash is not yet done, so done has to compare instants and cannot be
  // derived from raw.
  for (const Case& c : {Case{at(milliseconds(-5)), 0.0F, false}, Case{kT0, 0.0F, false},
                        Case{at(milliseconds(100)), 0.25F, false},
                        Case{at(milliseconds(400)) - std::chrono::nanoseconds(1), 1.0F, false},
                        Case{at(milliseconds(400)), 1.0F, true}, Case{at(milliseconds(900)), 1.0F, true}}) {
    EXPECT_FLOAT_EQ(s.raw(c.now), c.raw);
    EXPECT_EQ(s.done(c.now), c.done);
  }
  // With no duration the splash is complete at its very start, again without a division by zero.
  s.duration = milliseconds(0);
  EXPECT_EQ(s.raw(kT0), 1.0F);
  EXPECT_TRUE(s.done(kT0));
}

V button(float radius = 0) {
  // The box covers 100..200 both ways, and its ripple id 42 is what the tests pass to trigger. The
  // blue background lets discs() tell the box's own fill from the ripple's.
  return root(400, 300).children(V::make()
                                     .style(paint_test::at(100, 100, 100, 100))
                                     .background(kBlue)
                                     .radius(radius)
                                     .ripple(RippleSpec{kRed, 42, milliseconds(400)}));
}

struct Disc {
  double cx, cy, radius;
  float alpha;
};
// The discs a frame's ripples fill, in order (ripple fills are the red ones).
std::vector<Disc> discs(const vr::Scene& scene) {
  std::vector<Disc> out;
  for (const Op& op : of_kind(ops(scene), Op::Kind::Fill)) {
    // Full red without blue marks a ripple, so a test must trigger its ripples in such a colour,
    // whatever the alpha, for them to be found here.
    if (op.colour.r != 1.0F || op.colour.b != 0.0F) continue;
    out.push_back({(op.bounds.x0 + op.bounds.x1) / 2, (op.bounds.y0 + op.bounds.y1) / 2,
                   (op.bounds.x1 - op.bounds.x0) / 2, op.colour.a});
  }
  return out;
}

TEST(Ripple, GrowsTowardTheFarthestCornerWhileFading) {
  struct Case {
    float x, y;
    double reach;
  };
  // Presses are given relative to the node. From the middle of the 100 × 100 box the farthest
  // corner is 50·√2 ≈ 70.7 away, from its top-left corner 100·√2 ≈ 141.4.
  for (const Case c : {Case{50, 50, 50 * std::numbers::sqrt2}, Case{0, 0, 100 * std::numbers::sqrt2}}) {
    SCOPED_TRACE(c.x);
    Stage stage;
    stage.ripples.trigger(42, c.x, c.y, kRed, milliseconds(400), kT0);
    for (const int ms : {100, 200, 399}) {
      SCOPED_TRACE(ms);
      const Shown s = stage.draw(button(), milliseconds(ms));
      EXPECT_TRUE(s.ripple_alive);
      const std::vector<Disc> d = discs(s.scene);
      ASSERT_EQ(d.size(), 1U);
      // The radius follows the eased progress, the alpha the linear one. At 100 ms raw is 0.25, so
      // the radius is 1 - 0.75³ ≈ 0.578 of the reach and the alpha 0.75; at 399 ms the disc is
      // practically full size and almost invisible.
      const float raw = ms / 400.0F;
      EXPECT_NEAR(d[0].cx, 100 + c.x, 1e-3);
      EXPECT_NEAR(d[0].cy, 100 + c.y, 1e-3);
      EXPECT_NEAR(d[0].radius, ease(raw) * c.reach, 1e-3);
      EXPECT_NEAR(d[0].alpha, 1.0F - raw, 1e-6);
      if (ms == 399) {
        EXPECT_NEAR(d[0].radius, c.reach, 1e-3);
        EXPECT_LT(d[0].alpha, 0.01F);
      }
    }
    // The splash leaves the list in the very frame that reaches its duration, and that frame no
    // longer draws it.
    const Shown over = stage.draw(button(), milliseconds(400));
    EXPECT_FALSE(over.ripple_alive);
    EXPECT_TRUE(stage.ripples.splashes.empty());
    EXPECT_TRUE(discs(over.scene).empty());
  }
}

TEST(Ripple, TheDiscIsClippedToTheNodesRoundedRectangle) {
  Stage stage;
  stage.ripples.trigger(42, 0, 0, Color{1, 0, 0, 1}, milliseconds(400), kT0);
  const Shown s = stage.draw(button(30), milliseconds(200));
  const std::vector<std::string> layers = layer_ops(s.scene);
  ASSERT_EQ(layers.size(), 2U);
  // The layer has the node's bounds, not those of the disc, which at this instant spans about
  // -24..224.
  EXPECT_EQ(layers[0].substr(layers[0].find('[')), "[100,100,200,200]");
  const vr::Texture px = stage.pixels(s);
  save_png(px, "corner-press");
  // Half way: radius ≈ 0.875 · 141 ≈ 124 from the top-left corner, alpha 0.5 over blue.
  EXPECT_TEXEL(px, 150, 150, {128, 0, 127, 255});
  // The corner's arc has its centre at (130, 130) and radius 30; this pixel is about 40 away from
  // that centre.
  EXPECT_TEXEL(px, 101, 101, kWhite);  // outside the rounded corner
  // The pixel is about 126 from the press, just past the disc's 124, and about 28 from the corner
  // centre at (170, 170), so the blue background shows.
  EXPECT_TEXEL(px, 189, 189, {0, 0, 255, 255});  // beyond the disc, inside the corner
  EXPECT_TEXEL(px, 210, 150, kWhite);   // outside the node
}

TEST(Ripple, TwoQuickPressesDrawTwoDiscsOldestFirst) {
  Stage stage;
  // The colour, alpha included, comes from the trigger call and not from the node's spec. The
  // different alphas and starts give 0.8 · 0.75 = 0.6 and 0.6 · 0.875 = 0.525 at 100 ms.
  stage.ripples.trigger(42, 10, 10, Color{1, 0, 0, 0.8F}, milliseconds(400), kT0);
  stage.ripples.trigger(42, 90, 90, Color{1, 0, 0, 0.6F}, milliseconds(400), at(milliseconds(50)));
  const Shown s = stage.draw(button(), milliseconds(100));
  const std::vector<Disc> d = discs(s.scene);
  ASSERT_EQ(d.size(), 2U);
  EXPECT_NEAR(d[0].cx, 110, 1e-3);
  EXPECT_NEAR(d[1].cx, 190, 1e-3);
  EXPECT_NEAR(d[0].alpha, 0.8F * 0.75F, 1e-6);
  EXPECT_NEAR(d[1].alpha, 0.6F * (1 - 50.0F / 400), 1e-6);
  save_png(stage.pixels(s), "two-presses");

  // The older one is done first; the younger keeps its place.
  const Shown later = stage.draw(button(), milliseconds(420));
  ASSERT_EQ(stage.ripples.splashes.size(), 1U);
  EXPECT_EQ(stage.ripples.splashes[0].x, 90.0F);
  EXPECT_TRUE(later.ripple_alive);
}

TEST(Ripple, ASplashWhoseNodeIsGonePaintsNothingAndLivesOut) {
  Stage stage;
  stage.ripples.trigger(42, 50, 50, kRed, milliseconds(400), kT0);
  const Shown gone = stage.draw(root(400, 300), milliseconds(100));
  EXPECT_TRUE(gone.ripple_alive);
  EXPECT_TRUE(gone.scene.encoding().draw_tags.empty());
  // An empty rectangle draws nothing either.
  const Shown empty = stage.draw(root(400, 300).children(V::make()
                                                            .style(paint_test::at(10, 10, 0, 40))
                                                            .ripple(RippleSpec{kRed, 42, milliseconds(400)})),
                                 milliseconds(200));
  EXPECT_TRUE(empty.ripple_alive);
  EXPECT_TRUE(discs(empty.scene).empty());
  // Expiry depends on time alone, so a splash is removed at 400 ms even when no node is there to
  // draw it.
  EXPECT_FALSE(stage.draw(root(400, 300), milliseconds(400)).ripple_alive);
  EXPECT_TRUE(stage.ripples.splashes.empty());
}

TEST(Ripple, ZeroDurationIsOverAtOnce) {
  Stage stage;
  stage.ripples.trigger(42, 50, 50, kRed, milliseconds(0), kT0);
  const Shown s = stage.draw(button(), milliseconds(0));
  EXPECT_FALSE(s.ripple_alive);
  EXPECT_TRUE(discs(s.scene).empty());
}

}  // namespace
}  // namespace vistral_compositor
