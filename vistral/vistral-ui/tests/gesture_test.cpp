// Pinch and rotation: the values the handlers get, the node under the cursor taking them, and
// SDL's two-finger gesture events turned into the layer's started, moved and ended phases.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <tuple>
#include <vector>

#include "vistral_ui/gestos.hpp"
#include "vistral_ui/runtime.hpp"
#include "vistral_ui_testing/harness.hpp"

namespace {

namespace ui = vistral_ui;
namespace vc = vistral_compositor;
namespace pl = vistral_ui::platform;
using pl::ev::GesturePhase;
using namespace std::chrono_literals;
using namespace vistral_ui_testing;

// The three conversions behind the handlers' arguments, tested without a window: only a movement
// carries a value, and the other phases give the neutral one, 1 for a factor and 0 for an angle.
TEST(GestureValues, FactorsAnglesAndPhases) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // The delta is added to 1, so 0.05 gives 1.05 and -0.25 gives 0.75; a factor below 1 shrinks.
  EXPECT_FLOAT_EQ(ui::pinch_factor(GesturePhase::Moved, 0.05), 1.05F);
  EXPECT_FLOAT_EQ(ui::pinch_factor(GesturePhase::Moved, -0.25), 0.75F);
  for (const GesturePhase p : {GesturePhase::Started, GesturePhase::Ended, GesturePhase::Cancelled})
    EXPECT_EQ(ui::pinch_factor(p, 0.5), 1.0F) << "no factor outside a movement";
  // A handler that multiplies its scale by the factor would carry a NaN or an infinity from then
  // on, so a non-finite delta counts as no change.
  EXPECT_EQ(ui::pinch_factor(GesturePhase::Moved, double(nan)), 1.0F);
  EXPECT_EQ(ui::pinch_factor(GesturePhase::Moved, double(inf)), 1.0F);

  // Degrees come in and radians go out with the sign kept: 90 × π / 180 = 1.5707963.
  EXPECT_NEAR(ui::rotation_angle(GesturePhase::Moved, 90.0F), 1.5707963F, 1e-6F);
  EXPECT_NEAR(ui::rotation_angle(GesturePhase::Moved, -180.0F), -3.1415926F, 1e-6F);
  EXPECT_EQ(ui::rotation_angle(GesturePhase::Started, 90.0F), 0.0F);
  EXPECT_EQ(ui::rotation_angle(GesturePhase::Ended, 90.0F), 0.0F);
  EXPECT_EQ(ui::rotation_angle(GesturePhase::Moved, nan), 0.0F);

  // Handlers see the phase as a small number. Cancelled shares 2 with Ended, so a handler can't
  // tell the two apart.
  EXPECT_EQ(ui::gesture_phase(GesturePhase::Started), 0);
  EXPECT_EQ(ui::gesture_phase(GesturePhase::Moved), 1);
  EXPECT_EQ(ui::gesture_phase(GesturePhase::Ended), 2);
  EXPECT_EQ(ui::gesture_phase(GesturePhase::Cancelled), 2);
}

using Call = std::tuple<int, float, float, float>;  // phase, value, local x, local y

class GestureTest : public ::testing::Test {
 protected:
  // The scripted views capture locals of the test body by reference, so the script is reset on
  // both sides of each test and none is left for the next one.
  void SetUp() override { reset_fake_app(); }
  void TearDown() override { reset_fake_app(); }
  // Hands the event straight to the runtime, addressed to the harness's window, without going
  // through SDL's queue.
  void send(Harness& h, pl::WindowEvent e) { h.runtime().window_event(h.loop(), h.state().window->id(), std::move(e)); }
};

TEST_F(GestureTest, TheNodeUnderTheCursorGetsThePhasesAndItsMessagesAreDispatched) {
  std::vector<Call> scales;
  std::vector<Call> turns;
  script().view = [&](const FakeState&) {
    return FakeView::make().style(fill()).children(
        FakeView::make()
            .style(at(100, 100, 200, 200))
            .on_scale([&scales](std::uint8_t phase, float v, float x, float y) {
              // Each call is recorded before any message is returned, so the lists hold the phases
              // that produce no message too.
              scales.emplace_back(phase, v, x, y);
              return std::optional<FakeMsg>(FakeMsg{"zoom", 0});
            })
            .on_rotate([&turns](std::uint8_t phase, float v, float x, float y) {
              turns.emplace_back(phase, v, x, y);
              // Answers only during the movement, which is why a single "giro" shows up among the
              // updates although three rotations are delivered.
              return phase == 1 ? std::optional<FakeMsg>(FakeMsg{"giro", 0}) : std::nullopt;
            }));
  };
  Harness h;
  ASSERT_TRUE(h.settle());
  // Pinch and Rotation carry no position, so the cursor has to be placed first. The node starts at
  // (100, 100), which makes (150, 160) the local point (50, 60).
  send(h, pl::ev::CursorMoved{150, 160});
  const auto pinch_then_turn = [&](GesturePhase p, double d, float deg) {
    ASSERT_TRUE(h.settle());  // every message drops the render cache; the frame brings it back
    send(h, pl::ev::Pinch{p, d});
    ASSERT_TRUE(h.settle());
    send(h, pl::ev::Rotation{p, deg});
  };
  pinch_then_turn(GesturePhase::Started, 0.0, 0.0F);
  pinch_then_turn(GesturePhase::Moved, 0.05, 90.0F);
  pinch_then_turn(GesturePhase::Cancelled, 0.0, 0.0F);
  ASSERT_EQ(scales.size(), 3u);
  EXPECT_EQ(scales[0], Call(0, 1.0F, 50.0F, 60.0F));
  // Compared field by field because 1 + 0.05 is not exact in floating point; the neutral 1 and 0
  // of the other phases are, so those calls are compared whole.
  EXPECT_EQ(std::get<0>(scales[1]), 1);
  EXPECT_FLOAT_EQ(std::get<1>(scales[1]), 1.05F);
  EXPECT_EQ(scales[2], Call(2, 1.0F, 50.0F, 60.0F));
  ASSERT_EQ(turns.size(), 3u);
  EXPECT_NEAR(std::get<1>(turns[1]), 1.5707963F, 1e-6F);
  EXPECT_EQ(turns[2], Call(2, 0.0F, 50.0F, 60.0F));
  std::vector<std::string> tags;
  for (const auto& m : record().updates) tags.push_back(m.tag);
  // Messages arrive in the order of the events: the pinch's start, the pinch's move, the turn's
  // move, and the cancelled pinch.
  EXPECT_EQ(tags, (std::vector<std::string>{"zoom", "zoom", "giro", "zoom"}));

  // Elsewhere nothing takes it.
  ASSERT_TRUE(h.settle());
  // (20, 20) is still inside the root, which fills the window but has no gesture handler.
  send(h, pl::ev::CursorMoved{20, 20});
  send(h, pl::ev::Pinch{GesturePhase::Moved, 0.1});
  EXPECT_EQ(scales.size(), 3u);

  // After an update and before the next frame there is no render cache: the step is lost.
  send(h, pl::ev::CursorMoved{150, 160});
  // Runs an update with no frame after it. A settle() here would rebuild the cache and defeat the
  // case.
  h.runtime().dispatch_model(vc::AnyMsg(FakeMsg{"cambio", 0}));
  ASSERT_FALSE(h.state().render_cache);
  send(h, pl::ev::Pinch{GesturePhase::Moved, 0.1});
  send(h, pl::ev::Rotation{GesturePhase::Moved, 10.0F});
  EXPECT_EQ(scales.size(), 3u);
  EXPECT_EQ(turns.size(), 3u);
  EXPECT_FALSE(h.state().render_cache) << "and nothing is rebuilt for it";
}

TEST_F(GestureTest, AnOverlayThatTakesThePointerTakesTheGestureToo) {
  std::vector<std::string> who;
  const auto scaler = [&who](std::string name) {
    // The name is copied because this handler outlives the call that made it; the list is a local
    // of the test and is held by reference.
    return [&who, name](std::uint8_t, float, float, float) {
      who.push_back(name);
      // With no message the render cache stays, so the events below need no settle() between them.
      return std::optional<FakeMsg>();
    };
  };
  script().view = [&](const FakeState&) { return FakeView::make().style(fill()).on_scale(scaler("principal")); };
  // The overlay's root covers the window without a handler; only its 100 × 100 child takes the
  // pointer. At (500, 300) the gesture therefore falls through to the main tree.
  script().overlay = [&](const FakeState&) -> std::optional<FakeView> {
    return FakeView::make().style(fill()).children(FakeView::make().style(at(0, 0, 100, 100)).on_scale(scaler("capa")));
  };
  Harness h;
  ASSERT_TRUE(h.settle());
  send(h, pl::ev::CursorMoved{50, 50});
  send(h, pl::ev::Pinch{GesturePhase::Moved, 0.1});
  send(h, pl::ev::CursorMoved{500, 300});
  send(h, pl::ev::Pinch{GesturePhase::Moved, 0.1});
  EXPECT_EQ(who, (std::vector<std::string>{"capa", "principal"}));
}

// What the loop hands over, for the platform layer's own translation.
struct Recorder final : pl::Handler {
  std::vector<pl::WindowEvent> events;
  void resumed(pl::EventLoop&) override {}
  void user_event(pl::EventLoop&, ui::UserEvent) override {}
  void window_event(pl::EventLoop&, pl::WindowId, pl::WindowEvent e) override {
    // Other window events are dropped, so the indices in events line up with the expected table.
    if (std::holds_alternative<pl::ev::Pinch>(e) || std::holds_alternative<pl::ev::Rotation>(e)) events.push_back(e);
  }
  void about_to_wait(pl::EventLoop&) override {}
};

void push_finger(pl::WindowId window, Uint32 type, SDL_FingerID finger) {
  SDL_Event e{};
  e.type = type;
  // The same touch device as in push_gesture, so that the fingers and the gesture belong together.
  e.tfinger.touchId = 1;
  e.tfinger.fingerId = finger;
  e.tfinger.windowID = static_cast<Uint32>(window);
  e.tfinger.x = 0.5F;
  e.tfinger.y = 0.5F;
  // Returns 1 when the event was queued. A failed ASSERT leaves only this helper, not the test
  // that called it.
  ASSERT_EQ(SDL_PushEvent(&e), 1);
}

void push_gesture(float dist, float theta) {
  SDL_Event e{};
  // SDL's multi-gesture event has no window field, so the window has to come from the fingers seen
  // earlier on.
  e.type = SDL_MULTIGESTURE;
  e.mgesture.touchId = 1;
  e.mgesture.dDist = dist;
  e.mgesture.dTheta = theta;
  e.mgesture.numFingers = 2;
  ASSERT_EQ(SDL_PushEvent(&e), 1);
}

TEST(GesturePlatform, TwoFingersStartMoveAndEndAGestureOnTheirWindow) {
  ::setenv("SDL_VIDEODRIVER", "dummy", 0);
  auto loop = pl::EventLoop::create();
  ASSERT_TRUE(loop.has_value()) << loop.error();
  Recorder rec;
  (*loop)->pump(rec, 0ms);
  auto window = (*loop)->create_window({"gestos", 200, 100});
  ASSERT_TRUE(window.has_value()) << window.error();
  const pl::WindowId id = (*window)->id();

  push_gesture(0.2F, 0.0F);  // no finger seen yet: no window to give it to
  push_finger(id, SDL_FINGERDOWN, 1);
  push_finger(id, SDL_FINGERDOWN, 2);
  // SDL gives the angle in radians; the expected Rotation is in degrees, π/2 becoming 90.
  push_gesture(0.05F, static_cast<float>(M_PI / 2));
  push_gesture(-0.01F, 0.0F);
  push_finger(id, SDL_FINGERUP, 2);  // one finger left: the gesture ends
  // The last finger adds no second end: the table stops after one Ended pair.
  push_finger(id, SDL_FINGERUP, 1);
  (*loop)->pump(rec, 0ms);

  struct Want {
    bool pinch;
    GesturePhase phase;
    double value;
  };
  // Every step yields a pinch and then a rotation, even where one of them is zero: the second
  // gesture has no turn and still gives a Rotation of 0. The 0.2 pushed before any finger appears
  // nowhere.
  const Want want[] = {
      {true, GesturePhase::Started, 0.0},  {false, GesturePhase::Started, 0.0}, {true, GesturePhase::Moved, 0.05},
      {false, GesturePhase::Moved, 90.0},  {true, GesturePhase::Moved, -0.01},  {false, GesturePhase::Moved, 0.0},
      {true, GesturePhase::Ended, 0.0},    {false, GesturePhase::Ended, 0.0},
  };
  // Must hold before the loop, which indexes events by the table's length.
  ASSERT_EQ(rec.events.size(), std::size(want));
  for (std::size_t i = 0; i < std::size(want); ++i) {
    if (want[i].pinch) {
      const auto* p = std::get_if<pl::ev::Pinch>(&rec.events[i]);
      ASSERT_NE(p, nullptr) << i;
      EXPECT_EQ(p->phase, want[i].phase) << i;
      EXPECT_NEAR(p->delta, want[i].value, 1e-6) << i;
    } else {
      const auto* r = std::get_if<pl::ev::Rotation>(&rec.events[i]);
      ASSERT_NE(r, nullptr) << i;
      EXPECT_EQ(r->phase, want[i].phase) << i;
      EXPECT_NEAR(r->delta, want[i].value, 1e-3) << i << " (degrees)";
    }
  }
}

}  // namespace
