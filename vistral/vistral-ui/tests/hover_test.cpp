// The pointer's shape following the hovered node, the tree an overlay lets the pointer through
// to, and the click diagnostics lines.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "sonda.hpp"
#include "vistral_ui/runtime.hpp"
#include "vistral_ui_testing/harness.hpp"

namespace {

namespace ui = vistral_ui;
namespace vc = vistral_compositor;
namespace pl = vistral_ui::platform;
using namespace vistral_ui_testing;
using Tags = std::vector<std::string>;

// Reduces the recorded updates to their tags in order of arrival, so one comparison checks which
// messages came, in which order, and that no others did.
Tags tags() {
  Tags out;
  for (const auto& m : record().updates) out.push_back(m.tag);
  return out;
}

// The fake application's script and record outlive a test body, so they are reset at both ends: a
// script may hold lambdas that refer to a finished test's locals.
class HoverTest : public ::testing::Test {
 protected:
  void SetUp() override { reset_fake_app(); }
  void TearDown() override { reset_fake_app(); }
  // Hands the event straight to the runtime, without SDL's queue, so its effects can be checked as
  // soon as the call returns.
  void send(Harness& h, pl::WindowEvent e) { h.runtime().window_event(h.loop(), h.state().window->id(), std::move(e)); }
  void move(Harness& h, double x, double y) { send(h, pl::ev::CursorMoved{x, y}); }
  // Neither half carries a position: the click lands where the last move left the pointer, so a
  // move has to come first.
  void click(Harness& h) {
    send(h, pl::ev::MouseInput{pl::ev::MouseButton::Left, true});
    send(h, pl::ev::MouseInput{pl::ev::MouseButton::Left, false});
  }
};

const vc::Color kHover{0.9F, 0.1F, 0.1F, 1.0F};

// The steps form one walk. Each starts from where the previous one left the pointer, and the
// request counts add up, so reordering the table changes its expected values.
TEST_F(HoverTest, TheShapeChangesWithTheHoveredNodeOnly) {
  script().view = [](const FakeState&) {
    return FakeView::make().style(fill()).children(
        FakeView::make()
            .style(at(0, 0, 200, 100))
            .hover_background(kHover)
            .cursor(vc::CursorShape::Pointer)
            .on_pointer_leave(FakeMsg{"sale", 0}),
        // A hover node inside a parent that sets the shape: the parent's shape.
        FakeView::make().style(at(300, 0, 200, 100)).cursor(vc::CursorShape::EwResize).children(
            FakeView::make().style(at(10, 10, 50, 50)).hover_background(kHover)),
        // A shape without a hover fill is never reached by moving onto it.
        FakeView::make().style(at(0, 300, 200, 100)).cursor(vc::CursorShape::Text));
  };
  Harness h;
  ASSERT_TRUE(h.settle());
  pl::Window& window = *h.state().window;
  struct Step {
    double x, y;
    pl::PointerShape shape;
    std::uint64_t requests;  // calls into the window system so far
    Tags messages;
  };
  // At (320,20) the hovered node is the inner one, which spans 310 to 360 by 10 to 60, and the
  // shape comes from its parent. The last step ends over the Text node, yet shape and count stay
  // as they were.
  const Step steps[] = {
      {50, 50, pl::PointerShape::Pointer, 1, {}},
      {60, 70, pl::PointerShape::Pointer, 1, {}},  // inside the same node: nothing at all
      {700, 500, pl::PointerShape::Default, 2, {"sale"}},
      {320, 20, pl::PointerShape::EwResize, 3, {}},
      {700, 500, pl::PointerShape::Default, 4, {}},
      {50, 350, pl::PointerShape::Default, 4, {}},
  };
  for (const Step& s : steps) {
    // Drops the messages of earlier steps. The settle that follows draws a new frame if an update
    // such as that of "sale" dropped the last one, so the move meets a current tree.
    record().updates.clear();
    ASSERT_TRUE(h.settle());
    move(h, s.x, s.y);
    EXPECT_EQ(window.pointer_shape(), s.shape) << s.x << "," << s.y;
    EXPECT_EQ(window.pointer_shape_requests(), s.requests) << s.x << "," << s.y;
    EXPECT_EQ(tags(), s.messages) << s.x << "," << s.y;
  }
}

// The cases run the same move, click and wheel at one point, so the tags in want follow the order
// of those gestures.
TEST_F(HoverTest, AnOverlayTakesThePointerOnlyWhereItsNodesTakeInput) {
  struct Case {
    const char* name;
    std::function<FakeView()> overlay;
    Tags want;
  };
  const Case cases[] = {
      // A toast: a card with no handlers over the node lets everything through.
      {"toast",
       [] {
         // The card spans 50 to 350 by 50 to 170, so it does cover the pointer at (100,100); a
         // background alone does not make it take input.
         return FakeView::make().style(fill()).children(
             FakeView::make().style(at(50, 50, 300, 120)).background(vc::Color{0.2F, 0.2F, 0.2F, 1}));
       },
       {"entra", "click", "rueda"}},
      // A scrim that takes clicks blocks the tree below for all three.
      {"scrim", [] { return FakeView::make().style(fill()).on_click(FakeMsg{"scrim", 0}); }, {"scrim"}},
      // A menu backdrop that only scrolls: it blocks too, and nothing hovers.
      {"backdrop",
       [] {
         return FakeView::make().style(fill()).on_scroll(
             [](float, float) { return std::optional<FakeMsg>(FakeMsg{"fondo", 0}); });
       },
       {"fondo"}},
  };
  for (const Case& c : cases) {
    // SetUp runs once for the whole table, so each case has to clear the script and the updates of
    // the previous one itself.
    reset_fake_app();
    // The main view: one node that clicks, hovers and scrolls, under the pointer at (100, 100).
    script().view = [](const FakeState&) {
      return FakeView::make().style(fill()).children(FakeView::make()
                                                         .style(at(0, 0, 600, 400))
                                                         .on_click(FakeMsg{"click", 0})
                                                         .hover_background(kHover)
                                                         .on_pointer_enter(FakeMsg{"entra", 0})
                                                         .on_scroll([](float, float) {
                                                           return std::optional<FakeMsg>(FakeMsg{"rueda", 0});
                                                         }));
    };
    script().overlay = [&c](const FakeState&) -> std::optional<FakeView> { return c.overlay(); };
    Harness h;
    ASSERT_TRUE(h.settle());
    move(h, 100, 100);
    // A message drops the render cache, so a frame is drawn between gestures and the next one is
    // tested against a drawn tree.
    ASSERT_TRUE(h.settle());
    click(h);
    ASSERT_TRUE(h.settle());
    send(h, pl::ev::MouseWheel{pl::ev::MouseWheel::Lines{0, -1}});
    EXPECT_EQ(tags(), c.want) << c.name;
  }
}

TEST_F(HoverTest, APressOnARippleNodeStartsASplashAtTheLocalPoint) {
  script().view = [](const FakeState&) {
    return FakeView::make().style(fill()).children(
        FakeView::make()
            .style(at(100, 100, 200, 100))
            .on_click(FakeMsg{"c", 0})
            .ripple(vc::RippleSpec{vc::Color{1, 1, 1, 0.5F}, 5, std::chrono::milliseconds(300)}),
        FakeView::make().style(at(400, 100, 100, 100)).on_click(FakeMsg{"d", 0}));
  };
  Harness h;
  ASSERT_TRUE(h.settle());
  move(h, 430, 150);
  click(h);
  EXPECT_TRUE(h.state().ripples.splashes.empty()) << "no ripple there";
  ASSERT_TRUE(h.settle());
  move(h, 130, 150);
  click(h);
  ASSERT_EQ(h.state().ripples.splashes.size(), 1u);
  const auto& splash = h.state().ripples.splashes[0];
  // The key is the 5 of the RippleSpec. The point is local to the node: (130,150) less the corner
  // (100,100) gives (30,50).
  EXPECT_EQ(splash.key, 5u);
  EXPECT_EQ(splash.x, 30.0F);
  EXPECT_EQ(splash.y, 50.0F);
  EXPECT_EQ(tags(), (Tags{"d", "c"})) << "the click still fires at the release";
}

// ---- Click diagnostics (VORDA_CLICK_DIAG is read once: the lines come from a child) ----

TEST(ClickDiag, Probe) {
  // In a normal run this test skips itself; it does its work in the process that LinesOfAPress
  // starts with the variable already set.
  if (!sonda::es("click-diag")) GTEST_SKIP() << "runs as a child of ClickDiag.LinesOfAPress";
  reset_fake_app();
  script().view = [](const FakeState&) {
    // Nodes are numbered depth first: root 0, the click node 1, the over-layer node 2 and its
    // child 3. Hence idx=2 and subtree_end=4 in the expected lines.
    return FakeView::make().style(fill()).children(
        FakeView::make().style(at(100, 100, 200, 100)).on_click(FakeMsg{"c", 0}),
        FakeView::make().style(at(150, 120, 40, 40)).over_layer(true).children(
            FakeView::make().style(at(0, 0, 10, 10)).over_layer(true)));
  };
  Harness h;
  ASSERT_TRUE(h.settle());
  const auto press = [&](double x, double y) {
    h.runtime().window_event(h.loop(), h.state().window->id(), pl::ev::CursorMoved{x, y});
    h.runtime().window_event(h.loop(), h.state().window->id(), pl::ev::MouseInput{pl::ev::MouseButton::Left, true});
    h.runtime().window_event(h.loop(), h.state().window->id(), pl::ev::MouseInput{pl::ev::MouseButton::Left, false});
  };
  press(160.4, 130.6);  // a warm cache; the release's click drops it
  press(900, 600);      // rebuilt on the spot, over nothing
}

TEST(ClickDiag, LinesOfAPress) {
  const auto r = sonda::correr("ClickDiag.Probe", "click-diag", {"VORDA_CLICK_DIAG=1"});
  std::vector<std::string> lines;
  for (const auto& l : lines_of(r.err))
    if (l.starts_with("[click-diag]")) lines.push_back(l);
  // The cursor is printed rounded: (160.4,130.6) becomes (160,131). The over-layer node contains
  // that point, yet node 1, which has the click handler, wins.
  const std::vector<std::string> want = {
      "[click-diag] handle_left_press cursor=(160,131) cache=vigente",
      "[click-diag] cursor=(160,131) GANA idx=1 rect=(100, 100, 200, 100) on_click=true on_click_screen=false "
      "over_layer=false",
      "[click-diag]   over idx=2 subtree_end=4 rect=(150,120,40,40) → contiene el cursor",
      "[click-diag] handle_left_press cursor=(900,600) cache=frío→reconstruido",
      "[click-diag] cursor=(900,600) sin hit",
  };
  EXPECT_EQ(lines, want) << r.err;
}

}  // namespace
