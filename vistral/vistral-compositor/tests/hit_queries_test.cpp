/*
 * Lays out small view trees and asks which mounted node a point, a focus step or a scroll belongs
 * to. Expected results are mostly node indices in pre-order, with the root as 0, so adding a node
 * to a tree shifts the numbers after it. The queries read the mounted nodes together with the
 * computed layout, joined by layout id, and some tests pass a layout that lacks one rectangle.
 * Scrolling takes two calls in order: hit_test_scroll_chain collects the scrollers under the
 * point, then consume_scroll_chain sends the delta through them from the inside out.
 */
#include "vistral_compositor/render/hit.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include "paint_support.hpp"

namespace {

using namespace paint_test;
using vc::CursorShape;
using vc::testing::Msg;
using vc::render::hit::clamp_rest;
using vc::render::hit::consume_scroll_chain;
using vc::render::hit::focus_order;
using vc::render::hit::hit_test_cursor;
using vc::render::hit::hit_test_focusable;
using vc::render::hit::hit_test_pred;
using vc::render::hit::hit_test_scroll_chain;
using vc::render::hit::next_focus;
using vc::render::hit::Pred;
using Hit = std::optional<std::size_t>;

// A message of another type gives a marker text, so a mismatch shows up as a failed comparison and
// not as a null dereference.
std::string text_of(const vc::AnyMsg& m) {
  const Msg* got = m.get<Msg>();
  return got ? got->text : "<wrong type>";
}

V clickable(float x, float y, float w, float h, const char* name) {
  return V::make().style(at(x, y, w, h)).on_click(Msg(name));
}

Hit click_at(const Frame& f, float x, float y) {
  return hit_test_pred(f.nodes(), f.layout, x, y, Pred::Click);
}

TEST(HitTest, AnEmptyTreeHasNoMatchNoChainAndNoOrder) {
  // There is not even a root here, so each query has to cope with an empty node list before it
  // looks at a first node.
  const std::vector<vc::MountedNode> none;
  const vistral_layout::ComputedLayout layout;
  EXPECT_EQ(hit_test_pred(none, layout, 1, 1, Pred::Click), std::nullopt);
  EXPECT_EQ(hit_test_cursor(none, layout, 1, 1), std::nullopt);
  EXPECT_EQ(hit_test_focusable(none, layout, 1, 1), std::nullopt);
  EXPECT_TRUE(hit_test_scroll_chain(none, layout, 1, 1).empty());
  EXPECT_TRUE(focus_order(none, layout).empty());
  EXPECT_TRUE(consume_scroll_chain(none, {}, 0, 50).empty());
}

TEST(HitTest, LaterSiblingWinsAndAnOverLayerBeatsALaterMainMatch) {
  // 1 and 2 overlap on 50..100; 3 is an over layer around 4; 5 comes last in the main tree.
  const Frame f = frame(root(400, 300).children(
      clickable(0, 0, 100, 100, "first"), clickable(50, 0, 100, 100, "second"),
      V::make().style(at(200, 0, 100, 100)).over_layer(true).children(
          clickable(0, 0, 50, 50, "in over")),
      clickable(200, 0, 100, 100, "later main")));
  EXPECT_EQ(click_at(f, 10, 10), Hit(1));
  // Both boxes cover x 60. The later sibling is painted on top, so it gets the click.
  EXPECT_EQ(click_at(f, 60, 10), Hit(2));
  EXPECT_EQ(click_at(f, 210, 10), Hit(4));  // the over layer's node, although 5 is later
  // The point lies inside the over layer's own box (200..300), but that node has no click handler
  // and its child ends at x 250. The search then goes on to the main tree.
  EXPECT_EQ(click_at(f, 280, 80), Hit(5));  // outside the over layer's clickable node
  // The root covers this point but has no handler, so being under the pointer is not enough.
  EXPECT_EQ(click_at(f, 390, 290), std::nullopt);
}

TEST(HitTest, LeftAndTopEdgesAreInRightAndBottomEdgesOut) {
  const Frame f = frame(root(400, 300).children(clickable(10, 20, 30, 40, "box")));
  struct Case {
    float x, y;
    bool hit;
  };
  // The box spans x 10..40 and y 20..60 with the upper ends left out, so two boxes that touch
  // never both claim the shared edge. Comparisons with NaN are false, and the containment test
  // must read that as outside.
  const Case cases[] = {
      {10, 20, true},     {39.99F, 59.99F, true}, {40, 30, false},  {20, 60, false},
      {9.99F, 30, false}, {20, 19.99F, false},    {NAN, 30, false}, {20, NAN, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(click_at(f, c.x, c.y).has_value(), c.hit) << c.x << ", " << c.y;
  }
}

TEST(HitTest, AChildOutsideItsParentIsHitUnlessTheParentClips) {
  // The child spans x 150..200 while its parent ends at 100, so a search that skipped children
  // whenever the parent's box was missed would lose it. Such skipping is right only when the
  // parent clips.
  auto tree = [](bool clip) {
    return root(400, 300).children(
        V::make().style(at(0, 0, 100, 100)).clip_children(clip).children(
            clickable(150, 0, 50, 50, "outside")));
  };
  EXPECT_EQ(click_at(frame(tree(false)), 160, 10), Hit(2));
  EXPECT_EQ(click_at(frame(tree(true)), 160, 10), std::nullopt);
}

TEST(HitTest, AZeroScaleHidesTheNodeAndItsSubtreeWhateverTheirOwnTransforms) {
  const Frame f = frame(root(400, 300).children(
      V::make().style(at(0, 0, 200, 200)).transform(vr::Affine::scale(0)).on_click(Msg("zero"))
          .children(V::make()
                        .style(at(0, 0, 200, 200))
                        .transform(vr::Affine::scale(1e6))
                        .on_click(Msg("child")))));
  // A scale of 0 cannot be inverted, so the point cannot be mapped back into the node. Sample 100
  // is the centre on which the whole box collapses, the likeliest spot for a false hit; the
  // child's scale of 1e6 still multiplies to 0.
  for (float p : {0.0F, 50.0F, 100.0F, 150.0F}) {
    EXPECT_EQ(click_at(f, p, p), std::nullopt) << p;
  }
}

TEST(HitTest, ABarRotatedAQuarterTurnIsHitWhereItIsDrawn) {
  // 200 × 20 at (100, 140): centre (200, 150); drawn upright over x 190..210, y 50..250.
  const Frame f = frame(root(400, 300).children(
      V::make().style(at(100, 140, 200, 20)).transform(vr::Affine::rotate(std::numbers::pi / 2))
          .on_click(Msg("bar"))));
  // This point is 90 above the centre. Turned back by a quarter it lies 90 along the bar, within
  // its half length of 100.
  EXPECT_EQ(click_at(f, 200, 60), Hit(1));
  EXPECT_EQ(click_at(f, 205, 240), Hit(1));
  EXPECT_EQ(click_at(f, 200, 150), Hit(1));
  // Turned back, this point lies 90 across the bar, whose half thickness is just 10.
  EXPECT_EQ(click_at(f, 110, 150), std::nullopt);  // near the ends of its layout rectangle
  EXPECT_EQ(click_at(f, 290, 150), std::nullopt);
}

TEST(HitTest, ANodeWithoutARectangleIsNeverHitButItsChildrenAreWithoutItsTransform) {
  Frame f = frame(root(400, 300).children(
      V::make().style(at(0, 0, 100, 100)).transform(vr::Affine::translate(100, 0))
          .on_click(Msg("no rect"))
          .children(clickable(10, 10, 20, 20, "child"))));
  // Take the parent's rectangle out of the table, as for a node the layout does not know.
  vistral_layout::ComputedLayout without;
  // This copies the table without one entry and leaves the original as it was, so both layouts can
  // be queried with the same nodes.
  f.layout.rects.for_each([&](vistral_layout::NodeId id, const vistral_layout::Rect& r) {
    if (id != f.nodes()[1].layout_id) without.rects.insert(id, r);
  });
  // With its rectangle the node and its child are drawn and hit 100 px to the right.
  EXPECT_EQ(click_at(f, 115, 15), Hit(2));
  EXPECT_EQ(click_at(f, 150, 50), Hit(1));
  // The child's layout place at 10..30 is empty on screen while the parent's translation moves it
  // to 110..130.
  EXPECT_EQ(click_at(f, 15, 15), std::nullopt);
  // Without it the node is never hit and its child is hit at its own place.
  EXPECT_EQ(hit_test_pred(f.nodes(), without, 15, 15, Pred::Click), Hit(2));
  EXPECT_EQ(hit_test_pred(f.nodes(), without, 115, 15, Pred::Click), std::nullopt);
  EXPECT_EQ(hit_test_pred(f.nodes(), without, 50, 50, Pred::Click), std::nullopt);
  EXPECT_EQ(hit_test_pred(f.nodes(), without, 150, 50, Pred::Click), std::nullopt);
}

TEST(HitTest, AStickyHeaderIsHitWhereItIsPainted) {
  // A viewport at y 100..300 whose content is scrolled up by 100: the header laid out at y 50
  // sticks at the viewport's top plus 10 (y 110..130), where painting draws it.
  const Frame f = frame(root(400, 400).children(
      V::make().style(at(0, 100, 200, 200)).clip_children(true).children(
          V::make().style(at(0, -100, 200, 600)).children(
              V::make().style(at(0, 50, 200, 20)).sticky({10.0F, {}, {}, {}}).background(kRed)
                  .on_click(Msg("header"))
                  .children(clickable(0, 0, 20, 20, "header button")),
              clickable(0, 130, 200, 20, "row")))));
  // Layout leaves the header at 50, since the content starts at 100 - 100 = 0. The shift of 60 to
  // y 110 is added later, by painting and by hit testing alike, and the two have to agree.
  ASSERT_EQ(f.rect(3).y, 50.0F);
  const auto fills = of_kind(ops(paint(f)), Op::Kind::Fill);
  // The header is the sole node with a background, so the one fill must be its own.
  ASSERT_EQ(fills.size(), 1U);
  EXPECT_EQ(describe(fills[0]), "fill 0x1 [0,110,200,130]");
  EXPECT_EQ(click_at(f, 100, 115), Hit(3));
  // The button is laid out at y 50..70 and shares the header's shift of 60, which puts it at
  // 110..130.
  EXPECT_EQ(click_at(f, 10, 115), Hit(4));  // its subtree moves with it
  EXPECT_EQ(click_at(f, 100, 55), std::nullopt);  // its layout place, outside the viewport
  EXPECT_EQ(click_at(f, 100, 85), std::nullopt);
  // The row is laid out at y 130..150 and begins just where the shifted header ends.
  EXPECT_EQ(click_at(f, 100, 135), Hit(5));
}

TEST(HitTest, EachPredicateLooksForItsOwnAttributes) {
  // These handlers are never called. A predicate looks at whether the attribute is set, so
  // returning no message makes no difference to the result.
  auto pos = [](float, float, float, float) -> std::optional<Msg> { return std::nullopt; };
  auto gesture = [](std::uint8_t, float, float, float) -> std::optional<Msg> { return std::nullopt; };
  auto drag = [](std::uint8_t, float, float) -> std::optional<Msg> { return std::nullopt; };
  auto drag2 = [](std::uint8_t, float, float, float, float) -> std::optional<Msg> {
    return std::nullopt;
  };
  auto drop = [](std::uint64_t) -> std::optional<Msg> { return std::nullopt; };
  auto scroll = [](float, float) -> std::optional<Msg> { return std::nullopt; };
  auto scroll_rest = [](float, float) { return vc::ScrollRest<Msg>{}; };
  struct Case {
    const char* name;
    V view;
    std::vector<Pred> preds;  // every member that must match; the rest must not
  };
  auto box = [] { return V::make().style(at(0, 0, 50, 50)); };
  std::vector<Case> cases;
  cases.push_back({"plain", box(), {}});
  cases.push_back({"selectable", box().selectable(3), {Pred::Selectable, Pred::TakesPointer}});
  cases.push_back({"hover", box().hover_background(kRed), {Pred::Hover, Pred::TakesPointer}});
  // A drop target does not count as taking the pointer, unlike the other attributes here that have
  // a predicate of their own.
  cases.push_back({"drop", box().on_drop(drop), {Pred::Drop}});
  cases.push_back({"ripple", box().ripple({kRed, 1, {}}), {Pred::Ripple, Pred::TakesPointer}});
  cases.push_back({"scale", box().on_scale(gesture), {Pred::Scale, Pred::TakesPointer}});
  cases.push_back({"move", box().on_pointer_move(pos), {Pred::PointerMove, Pred::TakesPointer}});
  cases.push_back({"rotate", box().on_rotate(gesture), {Pred::Rotate, Pred::TakesPointer}});
  cases.push_back({"right", box().on_right_click(Msg("r")), {Pred::RightClick, Pred::TakesPointer}});
  cases.push_back({"right at", box().on_right_click_at(pos), {Pred::RightClick, Pred::TakesPointer}});
  cases.push_back(
      {"right screen", box().on_right_click_screen(pos), {Pred::RightClick, Pred::TakesPointer}});
  cases.push_back({"double", box().on_double_tap(Msg("d")), {Pred::DoubleTap, Pred::TakesPointer}});
  cases.push_back({"double at", box().on_double_tap_at(pos), {Pred::DoubleTap, Pred::TakesPointer}});
  cases.push_back(
      {"middle", box().on_middle_click(Msg("m")), {Pred::MiddleClick, Pred::TakesPointer}});
  cases.push_back({"click", box().on_click(Msg("c")), {Pred::Click, Pred::TakesPointer}});
  cases.push_back({"click at", box().on_click_at(pos), {Pred::Click, Pred::TakesPointer}});
  cases.push_back({"click screen", box().on_click_screen(pos), {Pred::Click, Pred::TakesPointer}});
  // The three drag attributes have no predicate of their own and are found through Click, so a
  // press on a draggable node reaches it like a click.
  cases.push_back({"drag", box().draggable(drag), {Pred::Click, Pred::TakesPointer}});
  cases.push_back({"drag at", box().draggable_at(drag2), {Pred::Click, Pred::TakesPointer}});
  cases.push_back({"drag v", box().draggable_velocity(drag2), {Pred::Click, Pred::TakesPointer}});
  cases.push_back({"long", box().on_long_press(Msg("l")), {Pred::LongPress, Pred::TakesPointer}});
  cases.push_back({"long at", box().on_long_press_at(pos), {Pred::LongPress, Pred::TakesPointer}});
  // Scroll handlers match TakesPointer alone; the nodes that scroll are found by
  // hit_test_scroll_chain instead.
  cases.push_back({"scroll", box().on_scroll(scroll), {Pred::TakesPointer}});
  cases.push_back({"scroll rest", box().on_scroll_rest(scroll_rest), {Pred::TakesPointer}});
  // Pointer enter, cursor and focus id do not make a node take the pointer, so one that has just
  // these lets the search go on to what lies beneath.
  cases.push_back({"pointer enter only", box().on_pointer_enter(Msg("e")), {}});
  cases.push_back({"cursor and focus", box().cursor(CursorShape::Text).focus_id(4), {}});
  // The list is written out by hand: a new predicate goes untested until it is added here.
  const Pred all[] = {Pred::Selectable, Pred::Hover,      Pred::Drop,        Pred::Ripple,
                      Pred::Scale,      Pred::PointerMove, Pred::Rotate,     Pred::RightClick,
                      Pred::DoubleTap,  Pred::MiddleClick, Pred::Click,      Pred::LongPress,
                      Pred::TakesPointer};
  for (Case& c : cases) {
    // The view is moved into the tree, so each case can build its frame just once; the name and
    // expected predicates stay usable.
    const Frame f = frame(root(100, 100).children(std::move(c.view)));
    for (const Pred p : all) {
      // Each case is tried with the whole list, so a predicate that matches too much fails just
      // like one that matches too little.
      const bool want = std::find(c.preds.begin(), c.preds.end(), p) != c.preds.end();
      EXPECT_EQ(hit_test_pred(f.nodes(), f.layout, 10, 10, p), want ? Hit(1) : std::nullopt)
          << c.name << ", member " << static_cast<int>(p);
    }
  }
}

TEST(HitTest, TakesPointerTellsAClickableScrimFromABareCard) {
  // An overlay with a scrim that only closes on click, and one with just a card (a toast).
  const Frame scrim = frame(root(400, 300).children(
      V::make().style(at(0, 0, 400, 300)).background(kBlack).on_click(Msg("close")).children(
          V::make().style(at(100, 100, 200, 100)).background(kBlue))));
  const Frame toast = frame(root(400, 300).children(
      V::make().style(at(250, 250, 140, 40)).background(kBlue).children(
          V::make().text("Saved", 12, kRed))));
  EXPECT_EQ(hit_test_pred(scrim.nodes(), scrim.layout, 10, 10, Pred::TakesPointer), Hit(1));
  // The card on top has no handler, so the point falls to the scrim around it. A click on the card
  // would therefore also reach the scrim's close handler.
  EXPECT_EQ(hit_test_pred(scrim.nodes(), scrim.layout, 150, 150, Pred::TakesPointer), Hit(1));
  // Nothing in the toast's tree takes the pointer, neither beside the card nor on it, which tells
  // a caller that this overlay need not hold back input from what is below.
  EXPECT_EQ(hit_test_pred(toast.nodes(), toast.layout, 10, 10, Pred::TakesPointer), std::nullopt);
  EXPECT_EQ(hit_test_pred(toast.nodes(), toast.layout, 260, 260, Pred::TakesPointer),
            std::nullopt);
}

TEST(HitTest, CursorAndFocusReturnTheChosenNodesValues) {
  const Frame f = frame(root(400, 300).children(
      V::make().style(at(0, 0, 200, 200)).cursor(CursorShape::Pointer).focus_id(7).children(
          V::make().style(at(0, 0, 50, 50)).cursor(CursorShape::Text),
          V::make().style(at(100, 100, 50, 50)).focus_id(9)),
      V::make().style(at(300, 0, 50, 50)).cursor(CursorShape::Unset).focus_id(11)));
  EXPECT_EQ(hit_test_cursor(f.nodes(), f.layout, 10, 10), CursorShape::Text);
  // The topmost node here has a focus id but no cursor, so the search goes on to its parent. Each
  // query ignores nodes that lack its own attribute.
  EXPECT_EQ(hit_test_cursor(f.nodes(), f.layout, 120, 120), CursorShape::Pointer);
  // An explicit Unset counts as having no cursor, although the node is there and its focus id is
  // found below.
  EXPECT_EQ(hit_test_cursor(f.nodes(), f.layout, 310, 10), std::nullopt);
  // The child under this point sets just a cursor, so the focus id comes from its parent.
  EXPECT_EQ(hit_test_focusable(f.nodes(), f.layout, 10, 10), 7U);
  EXPECT_EQ(hit_test_focusable(f.nodes(), f.layout, 120, 120), 9U);
  EXPECT_EQ(hit_test_focusable(f.nodes(), f.layout, 310, 10), 11U);
  EXPECT_EQ(hit_test_focusable(f.nodes(), f.layout, 390, 290), std::nullopt);
}

TEST(FocusOrder, PreOrderOfNodesWithARectangleDuplicatesKept) {
  Frame f = frame(root(400, 300).children(
      V::make().style(at(0, 0, 10, 10)).focus_id(5).transform(vr::Affine::scale(0)).children(
          V::make().style(at(0, 0, 10, 10)).focus_id(3)),
      V::make().style(at(500, 500, 10, 10)).focus_id(5),  // off screen: still in the order
      V::make().style(at(20, 0, 10, 10)).focus_id(8)));
  // Visibility plays no part in the order: the zero-scaled node, its child and the off-screen node
  // all stay in. Id 5 appears twice because two nodes carry it.
  EXPECT_EQ(focus_order(f.nodes(), f.layout), (std::vector<std::uint64_t>{5, 3, 5, 8}));
  vistral_layout::ComputedLayout without;
  // Leaving out node 4, the one with id 8, shows that having a rectangle is the condition for
  // being listed.
  f.layout.rects.for_each([&](vistral_layout::NodeId id, const vistral_layout::Rect& r) {
    if (id != f.nodes()[4].layout_id) without.rects.insert(id, r);
  });
  EXPECT_EQ(focus_order(f.nodes(), without), (std::vector<std::uint64_t>{5, 3, 5}));
}

TEST(FocusOrder, NextFocusStepsAndWraps) {
  const std::vector<std::uint64_t> order{5, 7, 9};
  struct Case {
    std::optional<std::uint64_t> current;
    bool backward;
    std::optional<std::uint64_t> want;
  };
  // Stepping past either end wraps round. An id that is not in the order, such as 42, is treated
  // like no focus at all: forward starts at the first id, backward at the last.
  const Case cases[] = {
      {9, false, 5},  {5, true, 9},           {7, false, 9}, {7, true, 5},
      {42, false, 5}, {42, true, 9},          {{}, true, 9}, {{}, false, 5},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(next_focus(order, c.current, c.backward), c.want)
        << c.current.value_or(0) << (c.backward ? " back" : " forward");
  }
  EXPECT_EQ(next_focus({}, 5, false), std::nullopt);
  // With a single id the wrap leads back to that same id.
  EXPECT_EQ(next_focus(std::vector<std::uint64_t>{4}, 4, true), 4U);
  // A duplicated id steps from its first place.
  EXPECT_EQ(next_focus(std::vector<std::uint64_t>{1, 2, 1, 3}, 1, false), 2U);
}

// ---- Scroll chain ----

struct Calls {
  // The scroll handlers hold a reference to this object, so it must outlive the frame whose nodes
  // carry them.
  std::vector<std::string> log;
};

std::string pair_text(float x, float y) {
  return "(" + std::to_string(static_cast<int>(std::lround(x))) + "," +
         std::to_string(static_cast<int>(std::lround(y))) + ")";
}

// An outer plain scroller around an inner scroller with remainder that returns `rest`.
Frame scrollers(Calls& calls, float rest_x, float rest_y, bool outer_sends = true) {
  // The outer scroller is node 1 and the inner one node 2. The inner handler returns a message and
  // a remainder together, so the chain may go on after it has sent something.
  return frame(root(400, 300).children(
      V::make().style(at(0, 0, 300, 300)).on_scroll([&calls, outer_sends](float dx, float dy)
                                                        -> std::optional<Msg> {
        calls.log.push_back("outer " + pair_text(dx, dy));
        if (!outer_sends) return std::nullopt;
        return Msg("outer");
      }).children(V::make().style(at(0, 0, 200, 200)).on_scroll_rest(
          [&calls, rest_x, rest_y](float dx, float dy) {
            calls.log.push_back("inner " + pair_text(dx, dy));
            return vc::ScrollRest<Msg>{Msg("inner"), rest_x, rest_y};
          }))));
}

std::vector<std::string> texts(const std::vector<vc::AnyMsg>& msgs) {
  std::vector<std::string> out;
  for (const vc::AnyMsg& m : msgs) out.push_back(text_of(m));
  return out;
}

TEST(ScrollChain, InnermostFirstAndOnlyNodesUnderThePoint) {
  Calls calls;
  const Frame f = scrollers(calls, 0, 0);
  // The order is the reverse of the tree's: the deepest scroller comes first because it gets the
  // first chance to use the delta.
  EXPECT_EQ(hit_test_scroll_chain(f.nodes(), f.layout, 50, 50), (std::vector<std::size_t>{2, 1}));
  EXPECT_EQ(hit_test_scroll_chain(f.nodes(), f.layout, 250, 50), (std::vector<std::size_t>{1}));
  EXPECT_TRUE(hit_test_scroll_chain(f.nodes(), f.layout, 350, 50).empty());
}

TEST(ScrollChain, RemaindersAreHandedOnCutToWhatWasGiven) {
  struct Case {
    const char* name;
    float rest_x, rest_y;
    std::vector<std::string> calls;
    std::vector<std::string> messages;
  };
  // The inner handler is given (0, 50) each time. A remainder is held between 0 and that delta, so
  // 80 becomes 50 and -10 becomes 0; once nothing is left the outer handler is not called. NaN is
  // replaced by 0 in its own component, without spoiling the other.
  const Case cases[] = {
      {"part handed on", 0, 30, {"inner (0,50)", "outer (0,30)"}, {"inner", "outer"}},
      {"more is cut", 0, 80, {"inner (0,50)", "outer (0,50)"}, {"inner", "outer"}},
      {"other way is cut to 0", 0, -10, {"inner (0,50)"}, {"inner"}},
      {"not a number counts as 0", NAN, NAN, {"inner (0,50)"}, {"inner"}},
      {"one component not a number", NAN, 20, {"inner (0,50)", "outer (0,20)"}, {"inner", "outer"}},
  };
  for (const Case& c : cases) {
    Calls calls;
    const Frame f = scrollers(calls, c.rest_x, c.rest_y);
    const auto chain = hit_test_scroll_chain(f.nodes(), f.layout, 50, 50);
    // The chain holds indices into the node list, so both calls need the same nodes.
    const auto msgs = consume_scroll_chain(f.nodes(), chain, 0, 50);
    EXPECT_EQ(calls.log, c.calls) << c.name;
    EXPECT_EQ(texts(msgs), c.messages) << c.name;
  }
}

TEST(ScrollChain, APlainHandlerWithAMessageStopsTheChainOneWithoutPassesItOn) {
  Calls calls;
  auto plain = [&calls](const char* name, bool sends) {
    return [&calls, name, sends](float dx, float dy) -> std::optional<Msg> {
      calls.log.push_back(std::string(name) + " " + pair_text(dx, dy));
      if (!sends) return std::nullopt;
      return Msg(name);
    };
  };
  const Frame f = frame(root(400, 300).children(
      V::make().style(at(0, 0, 300, 300)).on_scroll(plain("outer", true)).children(
          V::make().style(at(0, 0, 250, 250)).on_scroll(plain("middle", true)).children(
              V::make().style(at(0, 0, 200, 200)).on_scroll(plain("inner", false))))));
  // The inner handler returns no message, so the middle one gets the full (3, 0). Its message uses
  // the delta up, and the outer one is never asked.
  const auto chain = hit_test_scroll_chain(f.nodes(), f.layout, 50, 50);
  EXPECT_EQ(texts(consume_scroll_chain(f.nodes(), chain, 3, 0)),
            (std::vector<std::string>{"middle"}));
  EXPECT_EQ(calls.log, (std::vector<std::string>{"inner (3,0)", "middle (3,0)"}));
}

TEST(ScrollChain, ATinyDeltaCallsNothing) {
  Calls calls;
  const Frame f = scrollers(calls, 0, 0);
  const auto chain = hit_test_scroll_chain(f.nodes(), f.layout, 50, 50);
  EXPECT_TRUE(consume_scroll_chain(f.nodes(), chain, 0.00005F, 0).empty());
  // Size is judged without the sign, and a component of exactly 1e-4 still counts as nothing, so
  // at least one has to exceed that for a handler to run.
  EXPECT_TRUE(consume_scroll_chain(f.nodes(), chain, 1e-4F, -1e-4F).empty());
  EXPECT_TRUE(calls.log.empty());
}

TEST(ScrollChain, TheHandlerWithRemainderWinsOverAPlainOneOnTheSameNode) {
  // A counter shows that the plain handler is not run at all; looking at the messages alone could
  // miss a call whose result was dropped.
  int plain_calls = 0;
  const Frame f = frame(root(400, 300).children(
      V::make().style(at(0, 0, 300, 300))
          .on_scroll([&plain_calls](float, float) -> std::optional<Msg> {
            ++plain_calls;
            return Msg("plain");
          })
          .on_scroll_rest([](float, float) { return vc::ScrollRest<Msg>{Msg("rest"), 0, 0}; })));
  const auto chain = hit_test_scroll_chain(f.nodes(), f.layout, 50, 50);
  EXPECT_EQ(texts(consume_scroll_chain(f.nodes(), chain, 0, 10)), (std::vector<std::string>{"rest"}));
  EXPECT_EQ(plain_calls, 0);
}

TEST(ScrollChain, ClampRest) {
  struct Case {
    float r, d, want;
  };
  // The result lies between 0 and the given delta, whichever sign that has: -80 of -50 is cut to
  // -50, while 10 of -50 points the other way and becomes 0. A delta of 0 leaves nothing to hand
  // on, and an infinite remainder is cut like any that is too large.
  const Case cases[] = {{30, 50, 30},  {80, 50, 50},   {-10, 50, 0}, {-30, -50, -30},
                        {-80, -50, -50}, {10, -50, 0}, {5, 0, 0},    {INFINITY, 50, 50}};
  for (const Case& c : cases) EXPECT_EQ(clamp_rest(c.r, c.d), c.want) << c.r << " of " << c.d;
  // NaN comes out of clamp_rest as it went in, so turning it into 0, as the chain test above
  // expects, has to happen outside this function.
  EXPECT_TRUE(std::isnan(clamp_rest(NAN, 50)));
}

}  // namespace
