// Presses, releases, taps, long presses, drags and hover of the primary window, fed as platform
// events to the runtime over the fake application, with the manual clock for every deadline.
#include <gtest/gtest.h>

#include <chrono>

#include "vistral_ui/runtime.hpp"
#include "vistral_ui_testing/harness.hpp"

namespace {

namespace ui = vistral_ui;
namespace vc = vistral_compositor;
namespace pl = vistral_ui::platform;
using namespace std::chrono_literals;
using namespace vistral_ui_testing;

// Reads back the tags of the messages in the record, in the order they were handled. The record
// keeps growing, so a test with several cases clears record().updates before each one, or the
// earlier tags would show up in the comparison.
std::vector<std::string> tags() {
  std::vector<std::string> out;
  for (const auto& m : record().updates) out.push_back(m.tag);
  return out;
}
using Tags = std::vector<std::string>;

// The helpers feed events straight to the runtime and draw nothing themselves. A press is looked
// up in the last drawn frame, so a test calls settle() before it points at something new or after
// its view has changed.
class PointerTest : public ::testing::Test {
 protected:
  void SetUp() override { reset_fake_app(); }
  void TearDown() override { reset_fake_app(); }

  void move(Harness& h, double x, double y) {
    h.runtime().window_event(h.loop(), h.state().window->id(), pl::ev::CursorMoved{x, y});
  }
  void button(Harness& h, pl::ev::MouseButton b, bool pressed) {
    h.runtime().window_event(h.loop(), h.state().window->id(), pl::ev::MouseInput{b, pressed});
  }
  void press(Harness& h) { button(h, pl::ev::MouseButton::Left, true); }
  void release(Harness& h) { button(h, pl::ev::MouseButton::Left, false); }
  // Moves the manual clock and then gives the runtime its turn. Advancing the clock runs no
  // runtime code by itself, so a deadline that has passed takes effect here, in about_to_wait.
  void tick(Harness& h, std::chrono::nanoseconds by) {
    h.clock().advance(by);
    h.runtime().about_to_wait(h.loop());
  }
};

// Wraps one node in a root that fills the window, so the coordinates given to at() can be used
// directly as pointer positions.
FakeView root_with(FakeView child) { return FakeView::make().style(fill()).children(std::move(child)); }

TEST_F(PointerTest, AClickFiresOnReleaseUnlessThePointerWanderedOff) {
  script().view = [](const FakeState&) {
    return root_with(FakeView::make().style(at(100, 100, 200, 100)).on_click(FakeMsg{"click", 0}));
  };
  Harness h;
  ASSERT_TRUE(h.settle());
  // Pixels moved between press and release, and whether the click survives. The limit lies
  // somewhere above 5 and below 7; these cases do not fix it more closely.
  const std::pair<double, bool> cases[] = {{0.0, true}, {5.0, true}, {7.0, false}};
  for (const auto& [wander, fires] : cases) {
    record().updates.clear();
    ASSERT_TRUE(h.settle());
    move(h, 150, 150);
    press(h);
    EXPECT_TRUE(record().updates.empty()) << "not on the press";
    move(h, 150 + wander, 150);
    release(h);
    EXPECT_EQ(tags(), fires ? Tags{"click"} : Tags{}) << wander;
  }
}

// Compares what the two handlers receive. on_click_at gets the pointer relative to the node: a
// press at 110,120 on a node at 100,100 gives 10,20. on_click_screen gets the node's own corner in
// the window: a press at 420,120 gives 400,100. Both get the node's size as the last two values.
TEST_F(PointerTest, PositionalAndScreenClicksFireOnThePress) {
  std::vector<float> local;
  std::vector<float> screen;
  script().view = [&](const FakeState&) {
    return FakeView::make().style(fill()).children(
        FakeView::make().style(at(100, 100, 200, 100)).on_click_at([&local](float x, float y, float w, float hh) {
          local = {x, y, w, hh};
          return std::optional<FakeMsg>(FakeMsg{"at", 0});
        }),
        FakeView::make().style(at(400, 100, 50, 50)).on_click(FakeMsg{"never", 0}).on_click_screen(
            [&screen](float x, float y, float w, float hh) {
              screen = {x, y, w, hh};
              return std::optional<FakeMsg>(FakeMsg{"screen", 0});
            }));
  };
  Harness h;
  ASSERT_TRUE(h.settle());
  move(h, 110, 120);
  press(h);
  // Checked before the release, which shows that the press alone dispatched the message.
  EXPECT_EQ(tags(), Tags{"at"});
  EXPECT_EQ(local, (std::vector<float>{10, 20, 200, 100}));
  release(h);
  ASSERT_TRUE(h.settle());
  move(h, 420, 120);
  press(h);
  release(h);
  EXPECT_EQ(tags(), (Tags{"at", "screen"})) << "the screen handler takes the press alone";
  EXPECT_EQ(screen, (std::vector<float>{400, 100, 50, 50}));
}

TEST_F(PointerTest, DoubleTapsWithAndWithoutHoldingTheSingleTapBack) {
  for (bool exclusive : {true, false}) {
    // Both rounds run inside one test, so SetUp does not separate them. The reset drops the record
    // and the script of the round before.
    reset_fake_app();
    script().view = [exclusive](const FakeState&) {
      return root_with(FakeView::make()
                           .style(at(0, 0, 300, 300))
                           .on_click(FakeMsg{"click", 0})
                           .on_double_tap(FakeMsg{"doble", 0})
                           .exclusive_double_tap(exclusive));
    };
    Harness h;
    ASSERT_TRUE(h.settle());
    // One full tap followed by 100 ms, so consecutive calls are 100 ms apart on the manual clock.
    // The turn after the advance lets a held-back click come out if its time is up, and settle()
    // draws before the next tap.
    const auto tap = [&](double x) {
      move(h, x, 50);
      press(h);
      release(h);
      h.clock().advance(100ms);
      h.runtime().about_to_wait(h.loop());
      EXPECT_TRUE(h.settle());
    };
    // One tap alone: held back 400 ms when exclusive.
    tap(50);
    if (exclusive) {
      EXPECT_TRUE(record().updates.empty());
      // The tap already let 100 ms pass, so 300 ms more reaches exactly 400 ms, when the held-back
      // click is released.
      tick(h, 300ms);
    }
    EXPECT_EQ(tags(), Tags{"click"}) << exclusive;
    record().updates.clear();
    // Puts the first tap well beyond 400 ms, so the next one cannot pair with it and starts a new
    // sequence.
    h.clock().advance(1s);

    tap(50);
    tap(60);  // within 400 ms and 16 px
    // It is 100 ms and 10 px from the second tap, close enough to pair, yet the finished double
    // tap has used that one up. With the flag this tap is held back like a first one, and the
    // second that follows releases it as the last "click".
    tap(70);  // a third tap starts over
    tick(h, 1s);
    // Without the flag each tap clicks and the second one also double-taps.
    EXPECT_EQ(tags(), exclusive ? (Tags{"doble", "click"}) : (Tags{"click", "doble", "click", "click"}))
        << exclusive;
  }
}

TEST(DoubleTap, ExactlyTheLimitsQualify) {
  // Starts ten seconds in, which leaves room for the case below that goes one second back from t0.
  const ui::Instant t0 = ui::Instant{} + 10s;
  const ui::LastTap last{t0, 0.0, 0.0};
  // Both limits are inclusive: 400 ms and 16 px together still qualify, while one nanosecond or
  // 0.0001 px more does not.
  EXPECT_TRUE(ui::double_tap_qualifies(last, t0 + 400ms, 16.0, 0.0));
  EXPECT_FALSE(ui::double_tap_qualifies(last, t0 + 400ms + 1ns, 0.0, 0.0));
  EXPECT_FALSE(ui::double_tap_qualifies(last, t0, 16.0001, 0.0));
  EXPECT_TRUE(ui::double_tap_qualifies(last, t0 - 1s, 0.0, 0.0)) << "a last tap in the future counts as now";
  EXPECT_FALSE(ui::double_tap_qualifies(std::nullopt, t0, 0.0, 0.0));
}

TEST_F(PointerTest, LongPressAtHalfASecondUnlessReleasedOrMoved) {
  script().view = [](const FakeState&) {
    return root_with(
        FakeView::make().style(at(0, 0, 300, 300)).on_long_press(FakeMsg{"largo", 0}).on_click(FakeMsg{"click", 0}));
  };
  Harness h;
  ASSERT_TRUE(h.settle());
  // How long the button is held, how far the pointer moves in px after the press, whether the
  // release comes before the runtime's next turn, and the tags expected in order.
  struct Case {
    std::chrono::nanoseconds hold;
    double wobble;
    bool release_first;
    Tags want;
  };
  const Case cases[] = {
      {500ms, 0, false, {"largo", "click"}},  // the long press keeps the click for the release
      {499ms, 0, true, {"click"}},
      {500ms, 8, false, {"largo"}},           // 8 px keeps the long press but cancels the tap
      {500ms, 9, false, {}},
  };
  for (const Case& c : cases) {
    record().updates.clear();
    ASSERT_TRUE(h.settle());
    move(h, 100, 100);
    press(h);
    // The two gestures tolerate different distances. At 8 px the long press survives but the
    // click, whose limit is below 7 px, is lost; at 9 px both are gone.
    if (c.wobble > 0) move(h, 100 + c.wobble, 100);
    if (c.release_first) {
      // The clock moves without a turn of the runtime, so the release arrives at 499 ms with the
      // long press still waiting. The 10 ms tick afterwards goes past 500 ms and shows that the
      // release cancelled it, not merely that its time had not come.
      h.clock().advance(c.hold);
      release(h);
      tick(h, 10ms);
    } else {
      tick(h, c.hold);
      release(h);
    }
    EXPECT_EQ(tags(), c.want) << c.hold.count() << " " << c.wobble;
  }
}

TEST_F(PointerTest, RightMiddleAndFocus) {
  std::vector<float> seen;
  script().view = [&](const FakeState&) {
    return FakeView::make().style(fill()).children(
        FakeView::make().style(at(0, 0, 100, 100)).on_right_click(FakeMsg{"menu", 0}).on_right_click_screen(
            [&seen](float x, float y, float w, float hh) {
              seen = {x, y, w, hh};
              return std::optional<FakeMsg>(FakeMsg{"menu-pantalla", 0});
            }),
        FakeView::make().style(at(200, 0, 100, 100)).on_middle_click(FakeMsg{"medio", 0}),
        FakeView::make().style(at(400, 0, 100, 100)).focus_id(5));
  };
  Harness h;
  ASSERT_TRUE(h.settle());
  move(h, 10, 20);
  button(h, pl::ev::MouseButton::Right, true);
  // The first two values are the pointer's position, 10,20, and not the node's corner, 0,0, as
  // on_click_screen would give. With the node at the origin, window and local coordinates are the
  // same here. The plain on_right_click message is not sent when the screen handler is present.
  EXPECT_EQ(seen, (std::vector<float>{10, 20, 100, 100}));
  move(h, 210, 20);
  button(h, pl::ev::MouseButton::Middle, true);
  EXPECT_EQ(tags(), (Tags{"menu-pantalla", "medio"}));
  EXPECT_FALSE(h.state().focus) << "right and middle presses move no focus";
  move(h, 410, 20);
  press(h);
  release(h);
  EXPECT_EQ(h.state().focus, 5u);
  ASSERT_TRUE(h.settle());
  move(h, 700, 500);
  press(h);
  release(h);
  EXPECT_EQ(h.state().focus, 5u) << "empty space keeps the focus";
}

TEST_F(PointerTest, DragsMoveDropAndNeverClick) {
  std::vector<std::array<float, 3>> moves;
  std::vector<std::uint64_t> drops;
  script().view = [&](const FakeState&) {
    return FakeView::make().style(fill()).children(
        FakeView::make()
            .style(at(0, 0, 100, 100))
            .on_click(FakeMsg{"click", 0})
            .drag_data(42)
            .draggable([&moves](std::uint8_t phase, float dx, float dy) {
              // Records the phase and the step since the previous position, and returns no
              // message, so the tags checked at the end come from the drop alone.
              moves.push_back({float(phase), dx, dy});
              return std::optional<FakeMsg>();
            }),
        FakeView::make().style(at(300, 0, 100, 100)).on_drop([&drops](std::uint64_t p) {
          drops.push_back(p);
          return std::optional<FakeMsg>(FakeMsg{"soltado", 0});
        }),
        FakeView::make().style(at(500, 0, 100, 100)).on_drop([](std::uint64_t) {
          return std::optional<FakeMsg>(FakeMsg{"otro", 0});
        }));
  };
  Harness h;
  ASSERT_TRUE(h.settle());
  move(h, 50, 50);
  press(h);
  move(h, 50, 50);  // no movement: not delivered
  EXPECT_TRUE(moves.empty());
  // Going from x 50 to 350 is a step of 300, the first entry in moves. It also puts the pointer
  // over the first drop node, which becomes the target while the button is still down.
  move(h, 350, 50);
  EXPECT_EQ(h.state().render_cache->drop_target.has_value(), true);
  const auto first_target = h.state().render_cache->drop_target;
  move(h, 550, 50);
  EXPECT_NE(h.state().render_cache->drop_target, first_target);
  // Returns to the first drop node before the release. The node at 500 was a target on the way but
  // gets no message, since the payload 42 goes to the target under the pointer at the end.
  move(h, 350, 60);
  release(h);
  EXPECT_EQ(drops, std::vector<std::uint64_t>{42});
  // Three steps with phase 0 and the release with phase 1 and no movement. The press and the move
  // to the same point add nothing.
  ASSERT_EQ(moves.size(), 4u);
  EXPECT_EQ(moves[0], (std::array<float, 3>{0, 300, 0}));
  EXPECT_EQ(moves[3], (std::array<float, 3>{1, 0, 0}));
  EXPECT_EQ(tags(), Tags{"soltado"}) << "a draggable node never clicks";
}

TEST(DragVelocity, OverTheLastTenthOfASecond) {
  const ui::Instant t0 = ui::Instant{} + 10s;
  const std::vector<ui::DragSample> samples = {{t0, 10, 0}, {t0 + 10ms, 10, 0}, {t0 + 20ms, 10, 0}};
  // The three steps add up to 30 px, and the time runs from the first sample to now, 40 ms: 30 /
  // 0.04 = 750 px per second. Dividing by the 20 ms between the first and last samples would give
  // 1500.
  const auto [vx, vy] = ui::compute_drag_velocity(samples, t0 + 40ms);
  EXPECT_NEAR(vx, 750.0F, 1e-2F);
  EXPECT_EQ(vy, 0.0F);
  // By now the samples are 180 to 200 ms old, all outside the window of a tenth of a second, so
  // nothing is left to measure.
  EXPECT_EQ(ui::compute_drag_velocity(samples, t0 + 200ms), std::make_pair(0.0F, 0.0F)) << "held still";
  EXPECT_EQ(ui::compute_drag_velocity({}, t0), std::make_pair(0.0F, 0.0F));
}

TEST_F(PointerTest, HoverLeaveBelongsToTheNodeEnteredAndMoveHandlersGetLocalPoints) {
  // Captured by reference, so a later change alters the next view that is built.
  int rows = 2;
  std::vector<float> local;
  script().view = [&](const FakeState&) {
    auto root = FakeView::make().style(fill());
    std::vector<FakeView> kids;
    for (int i = 0; i < rows; ++i)
      kids.push_back(FakeView::make()
                         .style(at(0, 100.0F * i, 200, 100))
                         .hover_background(vc::Color{1, 0, 0, 1})
                         .on_pointer_enter(FakeMsg{"entra" + std::to_string(i), 0})
                         .on_pointer_leave(FakeMsg{"sale" + std::to_string(i), 0}));
    kids.push_back(FakeView::make().style(at(0, 400, 100, 50)).on_pointer_enter(FakeMsg{"sin-relleno", 0}));
    kids.push_back(FakeView::make().style(at(600, 0, 100, 50)).on_pointer_move([&local](float x, float y, float w, float hh) {
      local = {x, y, w, hh};
      return std::optional<FakeMsg>();
    }));
    return std::move(root).children(std::move(kids));
  };
  Harness h;
  ASSERT_TRUE(h.settle());
  move(h, 50, 150);  // row 1
  EXPECT_EQ(tags(), Tags{"entra1"});
  ASSERT_TRUE(h.settle());
  move(h, 60, 160);
  EXPECT_EQ(tags(), Tags{"entra1"}) << "moving inside one node dispatches nothing";
  // The list changes shape: the node at the stored index is now another one.
  rows = 1;
  h.post(FakeMsg{"forma", 0});
  ASSERT_TRUE(h.settle());
  // Removes "entra1" and "forma". The pointer has not moved since the row vanished, so the "sale1"
  // checked next comes from the following move and not from the redraw.
  record().updates.clear();
  move(h, 50, 420);  // onto a node with an enter message but no hover fill
  // No "sin-relleno" appears: a node with an enter message but no hover background does not send
  // it.
  EXPECT_EQ(tags(), Tags{"sale1"});
  ASSERT_TRUE(h.settle());
  move(h, 610, 20);
  EXPECT_EQ(local, (std::vector<float>{10, 20, 100, 50}));
}

}  // namespace

namespace {

TEST_F(PointerTest, SecondaryWindowsDrawTheirViewAndClickOnThePress) {
  // Captured by reference; the test turns it off later to give the same windows a view with
  // content.
  bool empty = true;
  script().view_window = [&](const FakeState& s, std::uint64_t id) {
    if (empty) return FakeView::make();
    return FakeView::make().style(fill()).background(vc::Color{0.2F, 0.4F, 0.6F, 1}).children(
        FakeView::make()
            .style(at(10, 10, 100, 50))
            .background(vc::Color{s.counter > 0 ? 1.0F : 0.0F, 1, 0, 1})
            .on_click(FakeMsg{"sec" + std::to_string(id), 1}));
  };
  Harness h;
  ASSERT_TRUE(h.settle());
  h.handle().core().post(vc::AnyMsg(FakeMsg{"nada", 0}));
  h.runtime().user_event(h.loop(), ui::UserEvent{ui::UserEvent::OpenWindow{"segunda", 7, 400, 300}});
  h.runtime().user_event(h.loop(), ui::UserEvent{ui::UserEvent::OpenWindow{"tercera", 8, 200, 100}});
  ASSERT_TRUE(h.settle());
  ASSERT_EQ(h.runtime().secondary_windows.size(), 2u);
  // Refers to an entry that the close request below removes, so s must not be used after that
  // point.
  ui::SecondaryState& s = h.runtime().secondary_windows[0];
  const Image black = window_pixels(*s.window);
  ASSERT_EQ(black.width, 400u);
  EXPECT_TRUE(near(black.at(200, 150), Rgba{0, 0, 0, 255})) << "an empty view is an opaque black frame";

  empty = false;
  // Changing a captured variable tells the runtime nothing, so the window has to be asked for a
  // new frame.
  s.window->request_redraw();
  ASSERT_TRUE(h.settle());
  Image drawn = window_pixels(*s.window);
  EXPECT_TRUE(near(drawn.at(300, 200), Rgba{51, 102, 153, 255}));
  EXPECT_TRUE(near(drawn.at(50, 30), Rgba{0, 255, 0, 255}));

  // Copied before the close, so events can be sent without going through s.
  const auto id = s.window->id();
  h.runtime().window_event(h.loop(), id, pl::ev::CursorMoved{50, 30});
  h.runtime().window_event(h.loop(), id, pl::ev::MouseInput{pl::ev::MouseButton::Left, true});
  EXPECT_EQ(tags(), (Tags{"nada", "sec7"})) << "fires on the press";
  drawn = window_pixels(*s.window);
  // The click message carries 1 and raises the counter above 0, which turns the node's red from 0
  // to 1: green 0,255,0 becomes yellow 255,255,0. No settle() comes between the press and this
  // reading.
  EXPECT_TRUE(near(drawn.at(50, 30), Rgba{255, 255, 0, 255})) << "its own window is drawn again at once";
  EXPECT_TRUE(h.loop().redraw_pending()) << "and the main window asks for a frame";
  EXPECT_EQ(save_png(drawn, frames_folder() / "secundaria.png"), "");

  // A wheel step over no scroll handler does nothing.
  h.runtime().window_event(h.loop(), id, pl::ev::MouseWheel{pl::ev::MouseWheel::Lines{0, -1}});
  EXPECT_EQ(record().updates.size(), 2u);

  h.runtime().window_event(h.loop(), id, pl::ev::CloseRequested{});
  ASSERT_EQ(h.runtime().secondary_windows.size(), 1u);
  EXPECT_EQ(h.runtime().secondary_windows[0].id, 8u);
  EXPECT_FALSE(h.loop().exiting()) << "closing it ends nothing else";
  ASSERT_TRUE(h.settle());
}

}  // namespace
