// Enter, exit and size animations driven frame by frame with explicit instants: the looks
// written into mounted nodes, ghosts and underlays in the painted scene, and the pixels where
// a person would see the difference.
#include "vistral_compositor/anim_registry.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

#include "anim_support.hpp"

namespace vistral_compositor {
namespace {

using namespace anim_test;
using anim::AnimEntry;
using anim::Ghost;
using anim::Look;
using vistral_layout::flex::Dimension;

// The curve the expected values are computed with: a quarter of the time gives 0.578, a third
// gives 0.704 and a half gives 0.875.
float ease(float t) { return anim::ease_out_cubic(t); }

// root 0 → the animated node 1 at (50, 50), 100 × 100, red.
V scene_with(V node) { return root(400, 300).children(std::move(node)); }
// The box spans 50 to 150 on both axes by default, so the texel at (100, 100), which most pixel
// checks read, is its centre and far from antialiased edges.
V red_box(float x = 50, float y = 50) { return V::make().style(paint_test::at(x, y, 100, 100)).background(kRed); }

// A linear easing that counts its calls, to see when the easing is (not) consulted.
int g_easing_calls = 0;
// Returns its input unchanged, so expected values are plain fractions of the duration, such as 100
// ms of 400 ms giving 0.25.
float counting_linear(float t) {
  ++g_easing_calls;
  return t;
}

// Probes a single entry without a registry. The value is computed in floating-point seconds while
// the end is decided on the exact duration, so one nanosecond before the end the opacity already
// reads 1 and the entry still counts as running.
TEST(AnimTiming, ElapsedNeverNegativeZeroDurationsDoneAtOnceDoneComparedExactly) {
  AnimEntry e;
  e.from.opacity = 0.0F;
  e.to.opacity = 1.0F;
  e.start = at(milliseconds(1000));
  e.duration = milliseconds(400);
  e.easing = &counting_linear;
  struct Case {
    Instant now;
    float opacity;
    bool done;
  };
  const std::vector<Case> cases{
      {at(milliseconds(500)), 0.0F, false},  // before the start: no time has passed
      {at(milliseconds(1000)), 0.0F, false},
      {at(milliseconds(1100)), 0.25F, false},
      {e.start + milliseconds(400) - std::chrono::nanoseconds(1), 1.0F, false},  // 32-bit seconds round it up
      {at(milliseconds(1400)), 1.0F, true},
      {at(milliseconds(9000)), 1.0F, true},  // progress is capped
  };
  for (const Case& c : cases) {
    SCOPED_TRACE((c.now - kT0).count());
    EXPECT_FLOAT_EQ(*e.value(c.now).opacity, c.opacity);
    EXPECT_EQ(e.done(c.now), c.done);
  }

  // A zero duration is eased to 1 without asking the easing, and done at once; a negative one
  // counts as zero.
  for (const auto d : {std::chrono::nanoseconds(0), std::chrono::nanoseconds(-5)}) {
    e.duration = d;
    // The counter is global, so it is reset for each duration. Otherwise the calls made by the
    // cases above would be counted here.
    g_easing_calls = 0;
    EXPECT_EQ(e.value(e.start).opacity, 1.0F);
    EXPECT_TRUE(e.done(e.start));
    EXPECT_EQ(g_easing_calls, 0);
  }
}

// Both sides of the entry are replaced step by step while the instant stays at half time, so each
// expected value is the midpoint of the two sides under the rule being checked.
TEST(AnimEntryValue, InterpolatesEachAttributeByItsRule) {
  AnimEntry e;
  e.start = kT0;
  e.duration = milliseconds(100);
  e.easing = &counting_linear;
  const Instant half = at(milliseconds(50));

  // Transforms: a missing side counts as the identity.
  e.from = Look{Affine::translate(0, 40), std::nullopt, 0.0, std::nullopt};
  e.to = Look{};
  // Halfway between a shift of 40 and the identity is a shift of 20. Below, halfway between scale
  // 1 and scale 3 is scale 2.
  EXPECT_EQ(e.value(half).transform, Affine::translate(0, 20));
  e.from = Look{};
  e.to = Look{Affine::scale(3), std::nullopt, 0.0, std::nullopt};
  EXPECT_EQ(e.value(half).transform, Affine::scale(2));
  e.to = Look{};
  // With neither side set the result is no transform, not the identity: a node with any transform
  // set counts as volatile for the repaint cache.
  EXPECT_EQ(e.value(half).transform, std::nullopt);

  // Opacity: a missing side counts as 1.
  e.from = Look{std::nullopt, 0.2F, 0.0, std::nullopt};
  // From 0.2 to the implied 1 the midpoint is 0.2 + 0.8 × 0.5 = 0.6. The opposite direction meets
  // at the same value, which is why both checks expect 0.6.
  EXPECT_FLOAT_EQ(*e.value(half).opacity, 0.6F);
  e.from = Look{};
  e.to = Look{std::nullopt, 0.2F, 0.0, std::nullopt};
  EXPECT_FLOAT_EQ(*e.value(half).opacity, 0.6F);

  // Radius is always a number; a background only the target has is the target's at once; one
  // only the start has is gone.
  e.from = Look{std::nullopt, std::nullopt, 4.0, kRed};
  e.to = Look{std::nullopt, std::nullopt, 8.0, std::nullopt};
  EXPECT_EQ(e.value(half).radius, 6.0);
  EXPECT_EQ(e.value(half).background, std::nullopt);
  e.from.background.reset();
  e.to.background = kBlue;
  EXPECT_EQ(e.value(half).background, kBlue);
  e.from.background = kRed;
  // With both sides present the channels are mixed one by one, so red and blue meet at half of
  // each.
  EXPECT_EQ(e.value(half).background, (Color{0.5F, 0.0F, 0.5F, 1.0F}));
}

TEST(EnterAnimation, FadesInFromZeroToTheNodesOwnOpacity) {
  Stage stage;
  // The view is built anew for each frame because drawing consumes it. The registry recognises the
  // node by its key, 1, and not by the object.
  const auto view = [] { return scene_with(red_box().alpha(0.6F).animated_enter(1, milliseconds(300))); };
  struct Case {
    int ms;
    float alpha;
    bool running;
  };
  // The easing scales the node's own opacity: 0.6 × 0.704 = 0.422 after 100 ms, and 0.6 × 0.963 =
  // 0.578 after 200 ms. At exactly 300 ms the animation is over and the opacity is the plain 0.6.
  for (const Case c : {Case{0, 0.0F, true}, Case{100, 0.6F * ease(1.0F / 3.0F), true},
                       Case{200, 0.6F * ease(2.0F / 3.0F), true}, Case{300, 0.6F, false},
                       Case{400, 0.6F, false}}) {
    SCOPED_TRACE(c.ms);
    const Shown s = stage.draw(view(), milliseconds(c.ms));
    ASSERT_TRUE(s.node(1).alpha.has_value());
    EXPECT_NEAR(*s.node(1).alpha, c.alpha, 1e-6);
    EXPECT_EQ(s.anim_running, c.running);
    if (c.ms == 0) {
      // Nothing of the node shows on its first frame.
      const vr::Texture px = stage.pixels(s);
      EXPECT_TEXEL(px, 100, 100, kWhite);
    }
    if (c.ms == 300) {
      // 60 % red over white.
      const vr::Texture px = stage.pixels(s);
      // White shows through by 40 %, which leaves 255 × 0.4 = 102 in green and blue.
      EXPECT_TEXEL(px, 100, 100, {255, 102, 102, 255});
    }
  }
}

TEST(EnterAnimation, WithoutAnOpacityOfItsOwnEndsWithNoOpacityLayer) {
  Stage stage;
  const auto view = [] { return scene_with(red_box().animated_enter(1, milliseconds(300))); };
  const Shown first = stage.draw(view(), milliseconds(0));
  EXPECT_EQ(first.node(1).alpha, 0.0F);
  const Shown mid = stage.draw(view(), milliseconds(150));
  EXPECT_NEAR(mid.node(1).alpha.value_or(-1.0F), ease(0.5F), 1e-6);
  // The animated opacity costs one pushed layer while it runs.
  EXPECT_EQ(layer_alphas(mid.scene).size(), 1U);

  const Shown end = stage.draw(view(), milliseconds(300));
  EXPECT_FALSE(end.anim_running);
  // The end restores the node's own absent opacity instead of leaving a 1 behind. An explicit 1
  // would still be an opacity and keep the node volatile.
  EXPECT_EQ(end.node(1).alpha, std::nullopt);
  EXPECT_TRUE(layer_alphas(end.scene).empty());
  const vr::Texture px = stage.pixels(end);
  EXPECT_TEXEL(px, 100, 100, kRedPx);
}

TEST(EnterAnimation, EnterFromSlidesIntoPlaceWhileFadingIn) {
  Stage stage;
  const auto view = [] {
    // The given transform is where the node starts, so it is laid out at its final place from the
    // first frame and only its painting is shifted.
    return scene_with(red_box().animated_enter_from(1, milliseconds(300), Affine::translate(0, 40)));
  };
  const Shown first = stage.draw(view(), milliseconds(0));
  EXPECT_EQ(first.node(1).transform, Affine::translate(0, 40));
  EXPECT_EQ(first.node(1).alpha, 0.0F);

  const Shown mid = stage.draw(view(), milliseconds(100));
  const float v = ease(1.0F / 3.0F);
  ASSERT_TRUE(mid.node(1).transform.has_value());
  // After a third of the time 40 × (1 − 0.704) = 11.9 pixels of the shift are left.
  EXPECT_NEAR(mid.node(1).transform->f, 40.0 * (1.0 - v), 1e-5);
  EXPECT_NEAR(mid.node(1).alpha.value_or(-1.0F), v, 1e-6);
  // Painted lower than its place, by what is left of the 40 pixels.
  const std::vector<Op> fills = of_kind(ops(mid.scene), Op::Kind::Fill);
  ASSERT_EQ(fills.size(), 1U);
  EXPECT_NEAR(fills[0].bounds.y0, 50.0 + 40.0 * (1.0 - v), 1e-3);
  const vr::Texture px = stage.pixels(mid);
  save_png(px, "mid");
  // The top edge lies at 61.9, rounded up to 62. Sampling at 60 and 64 stays clear of the partly
  // covered row at the edge.
  const int top = static_cast<int>(std::ceil(50.0 + 40.0 * (1.0 - v)));
  EXPECT_TEXEL(px, 100, top - 2, kWhite);
  // Red at opacity 0.704 over white leaves 255 × 0.296, about 76, in green and blue.
  EXPECT_TEXEL(px, 100, top + 2, {255, static_cast<std::uint8_t>(std::lround(255 * (1 - v))),
                                  static_cast<std::uint8_t>(std::lround(255 * (1 - v))), 255});

  const Shown end = stage.draw(view(), milliseconds(300));
  EXPECT_EQ(end.node(1).transform, std::nullopt);
  EXPECT_EQ(end.node(1).alpha, std::nullopt);
}

// A change of look starts from what the node shows at that instant and takes the full duration
// again, so turning back halfway neither jumps nor ends early.
TEST(LookChanges, AChangeInMidFlightTurnsBackFromWhereTheNodeIs) {
  Stage stage;
  AnimSpec plan;
  plan.key = 3;
  plan.duration = milliseconds(300);
  const auto view = [&](Color c) { return scene_with(red_box().background(c).enter_exit(plan)); };

  // This frame gives the registry a look at rest to compare with. The plan asks for no enter
  // animation, so red shows at once.
  EXPECT_EQ(stage.draw(view(kRed), milliseconds(-100)).node(1).background, kRed);
  const Shown to_blue = stage.draw(view(kBlue), milliseconds(0));
  EXPECT_EQ(to_blue.node(1).background, kRed);  // it starts where it was
  EXPECT_TRUE(to_blue.anim_running);

  // Back to red at half time: from the mixed colour, not from blue.
  const Color mixed{1.0F - ease(0.5F), 0.0F, ease(0.5F), 1.0F};
  const Shown back = stage.draw(view(kRed), milliseconds(150));
  ASSERT_TRUE(back.node(1).background.has_value());
  EXPECT_FLOAT_EQ(back.node(1).background->r, mixed.r);
  EXPECT_FLOAT_EQ(back.node(1).background->b, mixed.b);
  const Shown later = stage.draw(view(kRed), milliseconds(250));
  // The way back began at 150, so at 250 it is 100 of 300 ms in. The blue left is 0.875 × 0.296,
  // about 0.26.
  const float v = ease(100.0F / 300.0F);
  EXPECT_NEAR(later.node(1).background->b, mixed.b * (1.0F - v), 1e-6);
  const vr::Texture px = stage.pixels(later);
  EXPECT_TEXEL(px, 100, 100, {static_cast<std::uint8_t>(std::lround(255 * later.node(1).background->r)), 0,
                              static_cast<std::uint8_t>(std::lround(255 * later.node(1).background->b)), 255});

  // 150 + 300: the turn back has had its whole duration.
  const Shown end = stage.draw(view(kRed), milliseconds(450));
  EXPECT_EQ(end.node(1).background, kRed);
  EXPECT_FALSE(end.anim_running);
}

TEST(LookChanges, AKeyedNodeWithoutEnterIsStaticFirstAndAnimatesLaterChanges) {
  Stage stage;
  AnimSpec plan;
  plan.key = 4;
  plan.duration = milliseconds(200);
  // Opacity and radius change together under one key, so a single animation has to carry both.
  const auto view = [&](float alpha, double radius) {
    return scene_with(red_box().alpha(alpha).radius(radius).enter_exit(plan));
  };
  const Shown first = stage.draw(view(1.0F, 0.0), milliseconds(0));
  EXPECT_FALSE(first.anim_running);
  EXPECT_EQ(first.node(1).alpha, 1.0F);

  // A repeated look must not start an animation, or an idle window would keep asking for frames.
  const Shown unchanged = stage.draw(view(1.0F, 0.0), milliseconds(50));
  EXPECT_FALSE(unchanged.anim_running);

  // The frame that notices the change is the start of the animation and still shows the old look.
  // Its clock runs from 100, not from the last unchanged frame at 50.
  const Shown start = stage.draw(view(0.2F, 10.0), milliseconds(100));
  EXPECT_TRUE(start.anim_running);
  EXPECT_EQ(start.node(1).alpha, 1.0F);
  EXPECT_EQ(start.node(1).radius, 0.0);
  const Shown mid = stage.draw(view(0.2F, 10.0), milliseconds(200));
  // Half time gives 1 − 0.8 × 0.875 = 0.3 for the opacity and 10 × 0.875 = 8.75 for the radius.
  EXPECT_NEAR(*mid.node(1).alpha, 1.0F - 0.8F * ease(0.5F), 1e-6);
  EXPECT_NEAR(mid.node(1).radius, 10.0 * ease(0.5F), 1e-6);
  const Shown end = stage.draw(view(0.2F, 10.0), milliseconds(300));
  EXPECT_FALSE(end.anim_running);
  EXPECT_EQ(end.node(1).alpha, 0.2F);
  EXPECT_EQ(end.node(1).radius, 10.0);
}

// The black square comes first, so the red box is node 2 when it is shown. The square has no key
// and serves as the part of the frame that animations must leave alone.
V inout_view(bool shown, milliseconds duration) {
  std::vector<V> kids;
  kids.push_back(V::make().style(paint_test::at(0, 0, 20, 20)).background(kBlack));
  if (shown) kids.push_back(red_box().animated_inout(7, duration));
  return root(400, 300).children(std::move(kids));
}

TEST(ExitAnimation, ARemovedNodeLeavesAGhostThatFadesOut) {
  Stage stage;
  EXPECT_TRUE(stage.draw(inout_view(true, milliseconds(300)), milliseconds(0)).anim_running);
  // This frame matters for what follows: the enter ended at 300, so the recording made here holds
  // the box at full opacity, and that recording is what the ghost will show.
  EXPECT_FALSE(stage.draw(inout_view(true, milliseconds(300)), milliseconds(400)).anim_running);

  // Removed at 500: the ghost shows the last painted look, opaque on its first frame.
  const Shown gone = stage.draw(inout_view(false, milliseconds(300)), milliseconds(500));
  EXPECT_TRUE(gone.anim_running);
  EXPECT_TRUE(gone.ghosts_replayed);
  // The ghost belongs to the registry and no longer to a node, so it survives although the view
  // has lost the box.
  EXPECT_EQ(stage.anims.ghosts.size(), 1U);
  EXPECT_EQ(layer_alphas(gone.scene), std::vector<float>{1.0F});
  EXPECT_TEXEL(stage.pixels(gone), 100, 100, kRedPx);

  const Shown fading = stage.draw(inout_view(false, milliseconds(300)), milliseconds(600));
  // A third of the way the ghost keeps 1 − 0.704 = 0.296 of its opacity, which leaves about 179 in
  // green and blue over white.
  const float alpha = 1.0F - ease(1.0F / 3.0F);
  ASSERT_EQ(layer_alphas(fading.scene).size(), 1U);
  EXPECT_FLOAT_EQ(layer_alphas(fading.scene)[0], alpha);
  const vr::Texture px = stage.pixels(fading);
  save_png(px, "fading");
  const auto faded = static_cast<std::uint8_t>(std::lround(255 * (1.0F - alpha)));
  EXPECT_TEXEL(px, 100, 100, {255, faded, faded, 255});
  EXPECT_TEXEL(px, 10, 10, {0, 0, 0, 255});  // the rest of the frame is untouched
  EXPECT_TRUE(fading.anim_running);

  // Done at 800: the ghost is dropped and nothing runs any more.
  const Shown over = stage.draw(inout_view(false, milliseconds(300)), milliseconds(800));
  EXPECT_FALSE(over.anim_running);
  EXPECT_FALSE(over.ghosts_replayed);
  EXPECT_TRUE(stage.anims.ghosts.empty());
  EXPECT_TEXEL(stage.pixels(over), 100, 100, kWhite);
}

TEST(ExitAnimation, ANodeThatComesBackDropsItsGhostAndEntersAgain) {
  Stage stage;
  stage.draw(inout_view(true, milliseconds(300)), milliseconds(0));
  stage.draw(inout_view(true, milliseconds(300)), milliseconds(400));
  // The ghost made here would last until 800, so at 600 it is still running when the box returns.
  stage.draw(inout_view(false, milliseconds(300)), milliseconds(500));
  ASSERT_EQ(stage.anims.ghosts.size(), 1U);

  const Shown back = stage.draw(inout_view(true, milliseconds(300)), milliseconds(600));
  // The returning key takes its ghost away. If it stayed, the old picture would be drawn over the
  // box that is entering.
  EXPECT_TRUE(stage.anims.ghosts.empty());
  EXPECT_FALSE(back.ghosts_replayed);
  EXPECT_EQ(back.node(2).alpha, 0.0F);  // it enters from the start
  EXPECT_TRUE(back.anim_running);
  // With the ghost gone and the box at opacity 0, neither copy shows.
  EXPECT_TEXEL(stage.pixels(back), 100, 100, kWhite);
}

TEST(ExitAnimation, ZeroDurationsNeverAnimate) {
  Stage stage;
  const Shown shown = stage.draw(inout_view(true, milliseconds(0)), milliseconds(0));
  EXPECT_FALSE(shown.anim_running);
  // No opacity is written even on the first frame, where a longer enter would write 0.
  EXPECT_EQ(shown.node(2).alpha, std::nullopt);
  EXPECT_TEXEL(stage.pixels(shown), 100, 100, kRedPx);

  // Drawn at the same instant as the frame before: with a zero duration the exit is over although
  // no time has passed.
  const Shown gone = stage.draw(inout_view(false, milliseconds(0)), milliseconds(0));
  EXPECT_FALSE(gone.anim_running);
  EXPECT_FALSE(gone.ghosts_replayed);
  EXPECT_TRUE(stage.anims.ghosts.empty());
  // The key also has to leave the recordings and the entries, or removed nodes would pile up in
  // the registry.
  EXPECT_TRUE(stage.anims.live_exits.empty());
  EXPECT_TRUE(stage.anims.entries.empty());
}

TEST(ExitAnimation, GhostsReplayInTheOrderTheyBecameGhosts) {
  Stage stage;
  // Each flag shows or removes one overlapping box, so boxes can leave in a chosen order. Their
  // keys, 30, 10 and 20, do not follow their order in the view.
  const auto view = [](bool a, bool b, bool c) {
    std::vector<V> kids;
    if (a) kids.push_back(V::make().style(paint_test::at(0, 0, 50, 50)).background(kRed).animated_inout(30, milliseconds(500)));
    if (b) kids.push_back(V::make().style(paint_test::at(20, 0, 50, 50)).background(kGreen).animated_inout(10, milliseconds(500)));
    if (c) kids.push_back(V::make().style(paint_test::at(40, 0, 50, 50)).background(kBlue).animated_inout(20, milliseconds(500)));
    return root(400, 300).children(std::move(kids));
  };
  stage.draw(view(true, true, true), milliseconds(0));
  // The 500 ms enters are over by now, so the recordings that become ghosts are at rest.
  stage.draw(view(true, true, true), milliseconds(600));
  stage.draw(view(true, false, true), milliseconds(700));  // green leaves first
  const Shown s = stage.draw(view(false, false, false), milliseconds(800));
  const std::vector<Color> fills = fill_colours(s.scene);
  // No box is left in the view, so the three fills come from the ghosts alone. Green left at 700
  // and lasts until 1200, so it is still among them.
  ASSERT_EQ(fills.size(), 3U);
  EXPECT_EQ(fills[0], kGreen);
  // Red and blue left in the same frame; either order is theirs, but it is the same every time.
  Stage again;
  again.draw(view(true, true, true), milliseconds(0));
  again.draw(view(true, true, true), milliseconds(600));
  again.draw(view(true, false, true), milliseconds(700));
  // The same steps on a fresh stage must give the same list, which would fail if the order of
  // ghosts from one frame depended on chance.
  EXPECT_EQ(fill_colours(again.draw(view(false, false, false), milliseconds(800)).scene), fills);
}

// Builds a ghost by hand, with the centre of its node away from the origin so that scaling about
// the wrong point would show. No easing is set, and the expected values follow the ease-out cubic.
TEST(GhostTransform, MovesTowardTheExitTransformAboutTheCentre) {
  Ghost g;
  g.exit_to = Affine::scale(0.5);
  g.centre_x = 150.0F;
  g.centre_y = 100.0F;
  g.start = kT0;
  g.duration = milliseconds(300);
  EXPECT_EQ(g.xf(kT0), Affine::identity());
  const Affine end = *g.xf(at(milliseconds(300)));
  // Scaling by 0.5 about (150, 100) needs a shift of centre × (1 − 0.5), which is (75, 50).
  EXPECT_EQ(end, (Affine{0.5, 0, 0, 0.5, 75, 50}));
  const Affine mid = *g.xf(at(milliseconds(100)));
  // A third of the way the scale is 1 − 0.5 × 0.704 = 0.648.
  const double s = 1.0 - 0.5 * ease(1.0F / 3.0F);
  EXPECT_NEAR(mid.a, s, 1e-6);
  // The centre stays where it is at every instant.
  for (const Affine& m : {mid, end}) {
    const vr::Point p = m.apply({150, 100});
    EXPECT_NEAR(p.x, 150, 1e-9);
    EXPECT_NEAR(p.y, 100, 1e-9);
  }
  g.duration = milliseconds(0);
  EXPECT_EQ(g.xf(kT0), end);  // a zero duration is at its end at once
  g.exit_to.reset();
  // Without an exit transform the result is none, even though the ghost has a centre and a
  // duration.
  EXPECT_EQ(g.xf(kT0), std::nullopt);
}

TEST(GhostTransform, AShrinkingGhostIsDrawnAboutTheNodesCentre) {
  Stage stage;
  AnimSpec plan;
  plan.key = 8;
  plan.duration = milliseconds(300);
  // Exit alone is asked for, so the box appears at once and the recording taken at 0 is already at
  // rest.
  plan.exit = true;
  plan.exit_to = Affine::scale(0.5);
  const auto view = [&](bool shown) {
    std::vector<V> kids;
    if (shown) kids.push_back(red_box().enter_exit(plan));
    return root(400, 300).children(std::move(kids));
  };
  stage.draw(view(true), milliseconds(0));
  stage.draw(view(false), milliseconds(100));
  const Shown s = stage.draw(view(false), milliseconds(400));  // at its end: half size
  // The exit began at 100 and lasts 300 ms, so in this frame the ghost is already dropped and the
  // half-size look is not painted.
  ASSERT_EQ(stage.anims.ghosts.size(), 0U);
  // The middle of the exit is drawn on a second stage, because the first one has already passed it
  // and its ghost is gone.
  const Shown mid = [&] {
    Stage st;
    st.draw(view(true), milliseconds(0));
    st.draw(view(false), milliseconds(100));
    return st.draw(view(false), milliseconds(250));
  }();
  const std::vector<Op> fills = of_kind(ops(mid.scene), Op::Kind::Fill);
  ASSERT_EQ(fills.size(), 1U);
  // At 250 half the time has passed and the scale is 1 − 0.5 × 0.875 = 0.5625. The box then
  // reaches 28.125 to each side of 100, from 71.875 to 128.125.
  const double scale = 1.0 - 0.5 * ease(0.5F);
  EXPECT_NEAR(fills[0].bounds.x0, 100 - 50 * scale, 1e-3);
  EXPECT_NEAR(fills[0].bounds.x1, 100 + 50 * scale, 1e-3);
  EXPECT_NEAR(fills[0].bounds.y0, 100 - 50 * scale, 1e-3);
  EXPECT_TRUE(of_kind(ops(s.scene), Op::Kind::Fill).empty());
}

// A node whose content is swapped under a content key: red content 1, then blue content 2.
struct Crossfade {
  // Places the old content beneath the node when true, and over the whole painted frame when
  // false.
  bool underlay = false;
  // Keeps the old content opaque for the whole duration instead of fading it.
  bool hold = false;
  V view(std::uint64_t content) const {
    AnimSpec plan;
    plan.key = 5;
    // The key stays 5 while the content key changes. That is what makes the change a swap of
    // content within one node and not a new look to glide to.
    plan.content_key = content;
    plan.duration = milliseconds(300);
    plan.fade_in = true;
    plan.underlay = underlay;
    plan.hold = hold;
    return scene_with(red_box().background(content == 1 ? kRed : kBlue).enter_exit(plan));
  }
};

// Gives the length of the list when the colour is absent, so callers check the number of fills
// before they compare positions.
std::size_t index_of(const std::vector<Color>& v, const Color& c) {
  return static_cast<std::size_t>(std::find(v.begin(), v.end(), c) - v.begin());
}

TEST(Crossfade, TheOldContentFadesUnderOrOverTheNew) {
  for (const bool underlay : {true, false}) {
    SCOPED_TRACE(underlay ? "underlay" : "over the frame");
    Stage stage;
    const Crossfade cf{underlay};
    // Although the plan asks for a fade-in, the first appearance does not animate. Only a change
    // of the content key starts it.
    EXPECT_FALSE(stage.draw(cf.view(1), milliseconds(0)).anim_running);
    EXPECT_FALSE(stage.draw(cf.view(1), milliseconds(50)).anim_running);
    // The plan has no exit, yet the node is recorded each frame: the content key alone makes it a
    // node that may leave a ghost.
    ASSERT_EQ(stage.anims.live_exits.size(), 1U);

    // The content changes: the node restarts from opacity 0 and the red recording is a ghost.
    const Shown swap = stage.draw(cf.view(2), milliseconds(100));
    EXPECT_TRUE(swap.anim_running);
    EXPECT_EQ(swap.node(1).alpha, 0.0F);
    EXPECT_EQ(stage.anims.ghosts.size(), 1U);
    EXPECT_EQ(stage.anims.underlay_keys, underlay ? std::vector<std::uint64_t>{5} : std::vector<std::uint64_t>{});
    EXPECT_EQ(swap.node(1).underlay != nullptr, underlay);
    // The new content is invisible and the old one opaque, so the swap itself changes no pixel in
    // either placement.
    EXPECT_TEXEL(stage.pixels(swap), 100, 100, kRedPx);

    const Shown mid = stage.draw(cf.view(2), milliseconds(200));
    const float v = ease(1.0F / 3.0F);
    const std::vector<Color> fills = fill_colours(mid.scene);
    ASSERT_EQ(fills.size(), 2U);
    if (underlay) {
      EXPECT_LT(index_of(fills, kRed), index_of(fills, kBlue));
    } else {
      EXPECT_GT(index_of(fills, kRed), index_of(fills, kBlue));
    }
    // Straight blending over white of the lower colour, then of the upper one.
    const float red_a = 1.0F - v;
    const float blue_a = v;
    const Rgba want = underlay ? Rgba{static_cast<std::uint8_t>(std::lround(255 * (1 - blue_a))),
                                      static_cast<std::uint8_t>(std::lround(255 * (1 - red_a) * (1 - blue_a))),
                                      static_cast<std::uint8_t>(std::lround(255 * ((1 - red_a) * (1 - blue_a) + blue_a))), 255}
                               : Rgba{static_cast<std::uint8_t>(std::lround(255 * ((1 - blue_a) * (1 - red_a) + red_a))),
                                      static_cast<std::uint8_t>(std::lround(255 * (1 - blue_a) * (1 - red_a))),
                                      static_cast<std::uint8_t>(std::lround(255 * (1 - red_a))), 255};
    const vr::Texture px = stage.pixels(mid);
    save_png(px, underlay ? "underlay" : "over");
    const Rgba got = px.at(100, 100);
    // Each channel may differ by 4, which leaves room for rounding in the two blended layers. The
    // channels are printed as int because a stream would write 8-bit values as characters.
    EXPECT_TRUE(near(got, want, 4)) << int(got[0]) << "," << int(got[1]) << "," << int(got[2]) << " vs "
                                    << int(want[0]) << "," << int(want[1]) << "," << int(want[2]);

    // The recording of this frame does not hold the underlay: only the blue content.
    EXPECT_EQ(fill_colours(stage.anims.live_exits.at(5).recording), std::vector<Color>{kBlue});

    // The swap happened at 100, so both the fade-in and the ghost end here, and the underlay
    // pointer must be empty again.
    const Shown end = stage.draw(cf.view(2), milliseconds(400));
    EXPECT_FALSE(end.anim_running);
    EXPECT_TRUE(stage.anims.ghosts.empty());
    EXPECT_EQ(end.node(1).underlay, nullptr);
    EXPECT_EQ(fill_colours(end.scene), std::vector<Color>{kBlue});
  }
}

TEST(Crossfade, AHoldGhostStaysOpaqueThenVanishes) {
  Stage stage;
  // Not an underlay, but held: the old content lies over the frame.
  const Crossfade cf{false, true};
  stage.draw(cf.view(1), milliseconds(0));
  stage.draw(cf.view(2), milliseconds(100));
  // 250 of 300 ms have passed. A fading ghost would be down to (1/6)³, about 0.005, so an opacity
  // of 1 can only come from holding.
  const Shown mid = stage.draw(cf.view(2), milliseconds(350));
  const std::vector<float> alphas = layer_alphas(mid.scene);
  ASSERT_EQ(alphas.size(), 2U);  // the node's own fade-in, then the ghost
  EXPECT_EQ(alphas[1], 1.0F);
  EXPECT_TEXEL(stage.pixels(mid), 100, 100, kRedPx);
  EXPECT_TRUE(mid.anim_running);

  const Shown end = stage.draw(cf.view(2), milliseconds(400));
  EXPECT_TRUE(stage.anims.ghosts.empty());
  EXPECT_FALSE(end.anim_running);
  // The new content finished its fade-in hidden behind the ghost, so it appears complete in a
  // single step.
  EXPECT_TEXEL(stage.pixels(end), 100, 100, {0, 0, 255, 255});
}

TEST(Crossfade, AReplacedGhostMovesToTheEndOfTheReplayOrder) {
  Stage stage;
  const Crossfade cf;
  stage.draw(cf.view(1), milliseconds(0));
  stage.draw(cf.view(2), milliseconds(10));  // ghost of the red content
  const std::uint64_t first = stage.anims.ghosts.at(5).order;
  // The ghost from 10 would run until 310, so it is still alive when the content changes again.
  // There is one ghost per key, and the newer content replaces the older.
  stage.draw(cf.view(1), milliseconds(20));  // the blue content is the ghost now
  ASSERT_EQ(stage.anims.ghosts.size(), 1U);
  EXPECT_GT(stage.anims.ghosts.at(5).order, first);
  // The blue content was drawn on one frame only, at opacity 0, and its recording still holds the
  // fill.
  EXPECT_EQ(fill_colours(stage.anims.ghosts.at(5).recording), std::vector<Color>{kBlue});
}

TEST(LiveExitNodes, ListsExitAndContentKeyedNodesInPreOrder) {
  AnimSpec plain;
  plain.key = 1;
  AnimSpec exit = plain;
  exit.key = 2;
  exit.exit = true;
  AnimSpec content = plain;
  content.key = 3;
  content.content_key = 9;
  const Frame f = frame(root(400, 300).children(
      V::make().style(paint_test::at(0, 0, 10, 10)).enter_exit(plain),
      V::make().style(paint_test::at(0, 0, 50, 50)).enter_exit(exit).children(
          V::make().style(paint_test::at(0, 0, 10, 10)).enter_exit(content)),
      V::make().style(paint_test::at(0, 0, 10, 10))));
  // Each entry is the node's index, the end of its subtree and its key. Node 1 has a key but
  // neither an exit nor a content key, so it is left out. Node 2 is listed along with node 3
  // inside it, and both subtrees end at 4.
  const std::vector<anim::LiveExitNode> want{{2, 4, 2}, {3, 4, 3}};
  EXPECT_EQ(anim::AnimRegistry::make().live_exit_nodes(f.nodes()), want);
}

// ---- Size animations ----

V sized(vistral_layout::Style style, std::chrono::milliseconds duration = milliseconds(200)) {
  // One view under the root with size key 9, the key the tests later ask the registry about.
  return root(400, 300).children(
      V::make().style(style).background(kRed).animate_size({9, &anim::ease_out_cubic, duration}));
}
vistral_layout::Style width_height(Dimension w, Dimension h) {
  vistral_layout::Style s;
  s.size = {w, h};
  return s;
}

// The first size seen is taken as it is. The change to 200 is noticed at 10, so the 200 ms run
// from there: 60 is a quarter of the way, 157.8 wide, 110 is half of it, 187.5 wide, and 210 is
// the end.
TEST(SizeAnimation, AWidthChangeGlidesAndEndsExactlyOnTarget) {
  Stage stage;
  const auto w = [](float px) { return sized(fixed(px, 50)); };
  const Shown first = stage.draw(w(100), milliseconds(0));
  EXPECT_FALSE(first.sizes_running);
  EXPECT_EQ(first.frame.rect(1).width, 100.0F);

  struct Case {
    int ms;
    float width;
    bool running;
  };
  for (const Case c : {Case{10, 100.0F, true}, Case{60, 100.0F + 100.0F * ease(0.25F), true},
                       Case{110, 100.0F + 100.0F * ease(0.5F), true}, Case{210, 200.0F, false}}) {
    SCOPED_TRACE(c.ms);
    V view = w(200);
    // Called directly and not through a stage's draw, so that the width written into the view can
    // be read before layout rounds it and the view is consumed.
    const bool running = anim::reconcile_size_anim(view, stage.sizes, at(milliseconds(c.ms)));
    EXPECT_EQ(running, c.running);
    EXPECT_EQ(stage.sizes.is_animating(9, at(milliseconds(c.ms))), c.running);
    const Dimension got = view.node.children[0].style.size.width;
    EXPECT_EQ(got.kind, Dimension::Kind::Length);
    EXPECT_FLOAT_EQ(got.value, c.width);
    // Only the width changed, so the height must come through untouched.
    EXPECT_EQ(view.node.children[0].style.size.height, Dimension::length(50));
    // Laid out at the animated width (rounded to whole pixels by layout).
    const Frame f = frame(std::move(view));
    EXPECT_NEAR(f.rect(1).width, c.width, 0.5F);
  }
}

// Both sides must be fixed lengths. The third style has a fixed width and still does not animate,
// because its height is automatic.
TEST(SizeAnimation, OnlyFixedWidthsAndHeightsTakePart) {
  const std::vector<vistral_layout::Style> styles{
      width_height(Dimension::percent(0.5F), Dimension::length(50)),
      width_height(Dimension::auto_(), Dimension::length(50)),
      width_height(Dimension::length(100), Dimension::auto_()),
  };
  for (const vistral_layout::Style& s : styles) {
    anim::SizeAnimRegistry reg = anim::SizeAnimRegistry::make();
    V first = sized(s);
    EXPECT_FALSE(anim::reconcile_size_anim(first, reg, kT0));
    vistral_layout::Style changed = s;
    // Each style gets a new width, which would start an animation if the view took part. Here it
    // has to appear unchanged in the very next frame, with no entry kept for it.
    changed.size.width = s.size.width.kind == Dimension::Kind::Length ? Dimension::length(300) : Dimension::percent(0.9F);
    V second = sized(changed);
    EXPECT_FALSE(anim::reconcile_size_anim(second, reg, at(milliseconds(50))));
    EXPECT_EQ(second.node.children[0].style.size, changed.size);
    EXPECT_TRUE(reg.entries.empty());
  }
}

TEST(SizeAnimation, AKeyMissingForOneFrameShowsItsNextSizeAtOnce) {
  anim::SizeAnimRegistry reg = anim::SizeAnimRegistry::make();
  V a = sized(fixed(100, 50));
  anim::reconcile_size_anim(a, reg, kT0);
  V none = root(400, 300);
  // A frame without the key drops its entry, so the registry forgets the width of 100.
  EXPECT_FALSE(anim::reconcile_size_anim(none, reg, at(milliseconds(10))));
  EXPECT_TRUE(reg.entries.empty());
  V b = sized(fixed(300, 50));
  // Width 300 is therefore a first sight and shows at once, although the key had another size two
  // frames earlier.
  EXPECT_FALSE(anim::reconcile_size_anim(b, reg, at(milliseconds(20))));
  EXPECT_EQ(b.node.children[0].style.size.width, Dimension::length(300));

  // And clear forgets a running one.
  V c = sized(fixed(100, 50));
  // The key was present in the frame before, so this change from 300 to 100 does animate and gives
  // clear something to forget.
  EXPECT_TRUE(anim::reconcile_size_anim(c, reg, at(milliseconds(30))));
  reg.clear();
  EXPECT_FALSE(reg.is_animating(9, at(milliseconds(31))));
}

TEST(SizeAnimation, NestedViewsAnimateIndependently) {
  anim::SizeAnimRegistry reg = anim::SizeAnimRegistry::make();
  const auto view = [](float outer, float inner) {
    return root(400, 300).children(
        V::make().style(fixed(outer, 100)).animate_size({1, &anim::ease_out_cubic, milliseconds(100)}).children(
            V::make().style(fixed(inner, 20)).animate_size({2, &anim::ease_out_cubic, milliseconds(400)})));
  };
  V f0 = view(100, 10);
  anim::reconcile_size_anim(f0, reg, kT0);
  V f1 = view(200, 50);
  // The change is made at the same instant as the first frame, so both animations start at 0 and
  // their progress is easy to read off.
  anim::reconcile_size_anim(f1, reg, at(milliseconds(0)));
  V f2 = view(200, 50);
  // The result is true while at least one view is animating: the outer one is done, but the inner
  // one has 300 ms to go.
  EXPECT_TRUE(anim::reconcile_size_anim(f2, reg, at(milliseconds(100))));
  EXPECT_EQ(f2.node.children[0].style.size.width, Dimension::length(200));  // done
  // 100 of 400 ms is a quarter of the way, so the inner width is 10 + 40 × 0.578, about 33.1,
  // unaffected by the outer view's shorter duration.
  EXPECT_FLOAT_EQ(f2.node.children[0].children[0].style.size.width.value, 10 + 40 * ease(0.25F));
}

}  // namespace
}  // namespace vistral_compositor
