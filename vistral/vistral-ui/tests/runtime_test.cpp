// The runtime over the fake application on SDL's dummy driver: its lifecycle, the message handle,
// the pass before the loop waits and the primary window's frames.
#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <chrono>
#include <mutex>
#include <thread>

#include <SDL.h>

#include "vistral_ui/eventloop.hpp"
#include "vistral_ui/runtime.hpp"
#include "vistral_ui_testing/child.hpp"
#include "vistral_ui_testing/harness.hpp"
#include "vistral_ui_testing/scene.hpp"

namespace {

namespace ui = vistral_ui;
namespace vc = vistral_compositor;
using namespace std::chrono_literals;
using namespace vistral_ui_testing;

// The fake application's script and record are shared by the whole process, so each test starts
// from a cleared pair and leaves one behind. Clearing afterwards matters too: several scripted
// hooks capture locals of their test by reference and must not be called once that test has
// returned.
class RuntimeTest : public ::testing::Test {
 protected:
  void SetUp() override { reset_fake_app(); }
  void TearDown() override { reset_fake_app(); }
};

// "(n/8)", as the warnings count failures.
std::string fmt_n(int n) { return "(" + std::to_string(n) + "/8)"; }

// Keeps order and duplicates, so one comparison against a list checks what arrived, how often and
// in which order.
std::vector<std::string> tags(const std::vector<FakeMsg>& messages) {
  std::vector<std::string> out;
  for (const auto& m : messages) out.push_back(m.tag);
  return out;
}

// ---- Lifecycle ----

TEST_F(RuntimeTest, ResumeSuspendAndAgainKeepTheStateAndInitRunsOnce) {
  // Building the harness does not resume the runtime; the first settle() does. Until then
  // window_state is null.
  Harness h;
  ASSERT_TRUE(h.settle());
  EXPECT_EQ(record().inits, 1u);
  // The fake state adds each message's value to its counter, so 5 is the mark that must survive
  // the suspension.
  h.post(FakeMsg{"a", 5});
  ASSERT_TRUE(h.settle());
  // Address and window id are both kept: the id would give away a window recreated inside a state
  // that stayed at the same address.
  ui::RuntimeState* before = &h.state();
  const auto window_before = h.state().window->id();

  // A second resume without a suspend changes nothing.
  h.runtime().resumed(h.loop());
  EXPECT_EQ(&h.state(), before);
  EXPECT_EQ(h.state().window->id(), window_before);
  EXPECT_EQ(record().inits, 1u);

  // Suspending leaves window_state null, so `before` must not be used from here on. Later checks
  // go through h.state() again.
  h.runtime().suspended(h.loop());
  EXPECT_EQ(h.runtime().window_state, nullptr);
  // Messages while suspended are lost.
  h.runtime().user_event(h.loop(), ui::UserEvent{ui::UserEvent::Msg{vc::AnyMsg(FakeMsg{"perdido", 100})}});
  // The model outlives the window state: init does not run again and the counter is still 5. Had
  // the message sent while suspended been kept, it would read 105 and "perdido" would be among the
  // tags.
  h.runtime().resumed(h.loop());
  ASSERT_NE(h.runtime().window_state, nullptr);
  EXPECT_EQ(record().inits, 1u);
  EXPECT_EQ(h.state().model_ref().get<FakeState>().counter, 5);
  EXPECT_EQ(tags(record().updates), (std::vector<std::string>{"a"}));
  ASSERT_TRUE(h.settle());
}

TEST_F(RuntimeTest, AMessageBeforeTheFirstResumeIsLostAndOneFromAnInitThreadArrives) {
  // Init runs during the first resume, and the worker it spawns returns its message through the
  // event loop, by which time there is a state to receive it.
  script().init = [](FakeState&, const FakeHandle& handle) {
    handle.spawn([] { return FakeMsg{"del-hilo", 1}; });
  };
  Harness h;
  // Handed straight to the runtime before the loop has been pumped, so it finds no window state
  // and is dropped rather than queued.
  h.runtime().user_event(h.loop(), ui::UserEvent{ui::UserEvent::Msg{vc::AnyMsg(FakeMsg{"temprano", 1})}});
  // The worker finishes when it likes, so settling alone could return before its message is
  // posted. Pumping until an update is recorded removes that race.
  ASSERT_TRUE(h.pump_until([] { return !record().updates.empty(); }));
  ASSERT_TRUE(h.settle());
  EXPECT_EQ(tags(record().updates), (std::vector<std::string>{"del-hilo"}));
}

TEST_F(RuntimeTest, SecondaryWindowsOpenOnceCloseByIdAndKeepTheirOrder) {
  Harness h;
  ASSERT_TRUE(h.settle());
  // Calls the runtime directly instead of posting, so the effect on the list can be checked on the
  // next line without pumping the loop.
  auto open = [&](std::uint64_t id) {
    h.runtime().user_event(h.loop(), ui::UserEvent{ui::UserEvent::OpenWindow{"v" + std::to_string(id), id, 320, 200}});
  };
  auto ids = [&] {
    std::vector<std::uint64_t> out;
    for (const auto& s : h.runtime().secondary_windows) out.push_back(s.id);
    return out;
  };
  open(1);
  open(2);
  open(3);
  // The list of ids alone would not show a window that was destroyed and recreated in the same
  // place; the platform window's id does.
  const auto first_window = h.runtime().secondary_windows[0].window->id();
  open(1);  // already open: only raised
  EXPECT_EQ(ids(), (std::vector<std::uint64_t>{1, 2, 3}));
  EXPECT_EQ(h.runtime().secondary_windows[0].window->id(), first_window);
  // No window has id 99: closing it must leave the list as it is.
  h.runtime().user_event(h.loop(), ui::UserEvent{ui::UserEvent::CloseWindow{99}});
  EXPECT_EQ(ids(), (std::vector<std::uint64_t>{1, 2, 3}));
  h.runtime().user_event(h.loop(), ui::UserEvent{ui::UserEvent::CloseWindow{2}});
  EXPECT_EQ(ids(), (std::vector<std::uint64_t>{1, 3}));
  ASSERT_TRUE(h.settle());
}

TEST_F(RuntimeTest, WindowRequestsWithoutAWindowStateAreDropped) {
  Harness h;
  // The runtime exists as soon as the harness does, so events can reach it before its first
  // resume.
  ui::Runtime& rt = h.runtime();
  // No resume yet: nothing is there to act on, and nothing breaks.
  rt.user_event(h.loop(), ui::UserEvent{ui::UserEvent::Minimize{true}});
  rt.user_event(h.loop(), ui::UserEvent{ui::UserEvent::Fullscreen{true}});
  // Opening is dropped like the rest, since a secondary window shares the graphics stack held by
  // the primary window's state.
  rt.user_event(h.loop(), ui::UserEvent{ui::UserEvent::OpenWindow{"x", 7, 100, 100}});
  EXPECT_TRUE(rt.secondary_windows.empty());
  EXPECT_EQ(rt.window_state, nullptr);
  ASSERT_TRUE(h.settle());
  EXPECT_NE(rt.window_state, nullptr);
}

TEST_F(RuntimeTest, CloseRequestAsksTheApplicationFirstElseEndsTheLoop) {
  {
    // With an answer from on_close, closing becomes an ordinary message and the application
    // decides. Here its update calls quit(), which is what ends the loop.
    script().on_close = [](const FakeState&) { return std::optional<FakeMsg>(FakeMsg{"cerrar", 0}); };
    script().update = [](FakeState&, const FakeMsg& m, const FakeHandle& handle) {
      if (m.tag == "cerrar") handle.quit();
    };
    Harness h;
    ASSERT_TRUE(h.settle());
    // The message is dispatched inside window_event, so the update is already recorded when the
    // call returns. The quit it asked for still has to pass through the loop, hence exiting() is
    // false until the next settle.
    h.runtime().window_event(h.loop(), h.state().window->id(), events::close_requested());
    EXPECT_FALSE(h.loop().exiting());  // the application's message runs first
    EXPECT_EQ(tags(record().updates), (std::vector<std::string>{"cerrar"}));
    // settle() returns false once the loop has ended.
    EXPECT_FALSE(h.settle());          // and its quit ends the loop
  }
  // Two ways to have no closing message: an application whose hook was cleared by the reset, and
  // one with no such hook at all. Both must end the loop at once and without an update.
  for (bool with_close : {true, false}) {
    reset_fake_app();
    Harness h(with_close ? ui::app_table<FakeApp>() : ui::app_table<FakeAppWithoutClose>());
    ASSERT_TRUE(h.settle());
    h.runtime().window_event(h.loop(), h.state().window->id(), events::close_requested());
    EXPECT_TRUE(h.loop().exiting()) << with_close;
    EXPECT_TRUE(record().updates.empty());
  }
}

// ---- The message handle ----

TEST(Handle, KindsPostQuitAndSpawnAsTheyShould) {
  // `delivers` says whether messages are expected to reach the callback given to `make`; the
  // detached kind ignores that callback.
  struct Case {
    const char* name;
    std::function<FakeHandle(std::function<void(FakeMsg)>)> make;
    bool delivers;
  };
  const std::vector<Case> cases = {
      {"detached", [](auto) { return FakeHandle::detached(); }, false},
      {"lifted", [](std::function<void(FakeMsg)> f) { return FakeHandle::lifted(std::move(f)); }, true},
  };
  for (const Case& c : cases) {
    // The callback runs on this thread for direct dispatches and on the worker for spawn, so the
    // list needs a lock.
    std::mutex m;
    std::vector<std::string> got;
    auto h = c.make([&](FakeMsg msg) {
      std::lock_guard lock(m);
      got.push_back(msg.tag);
    });
    auto flag = std::make_shared<std::atomic<bool>>(false);
    // with_quit_flag returns another handle and leaves `h` without the flag, which is why h.quit()
    // below must not set it.
    auto flagged = h.with_quit_flag(flag);
    h.quit();  // without a flag: nothing to set, nothing to post
    EXPECT_FALSE(flag->load()) << c.name;
    flagged.quit();
    EXPECT_TRUE(flag->load()) << c.name;
    // Both direct dispatches reach the callback before spawn is called, so "d", "desp", "spawn" is
    // the one possible order. The second goes through the base interface, which must lead to the
    // same callback.
    flagged.clone().dispatch(FakeMsg{"d", 0});
    static_cast<const vistral_despacho::Despachador<FakeMsg>&>(h).despachar(FakeMsg{"desp", 0});
    std::atomic<bool> ran{false};
    h.spawn([&ran] {
      ran = true;
      return FakeMsg{"spawn", 0};
    });
    // The two seconds bound only a failing run. A detached handle delivers nothing, so for it the
    // worker having run is enough; the other kind waits for all three messages.
    const auto until = std::chrono::steady_clock::now() + 2s;
    while (std::chrono::steady_clock::now() < until) {
      std::lock_guard lock(m);
      if (ran && (!c.delivers || got.size() == 3)) break;
    }
    // The worker sets `ran` before it returns its message, so a message wrongly delivered by a
    // detached handle would come slightly later. This pause gives it time to show up.
    std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(ran) << c.name << ": the worker runs for every kind";
    std::lock_guard lock(m);
    if (c.delivers) {
      EXPECT_EQ(got, (std::vector<std::string>{"d", "desp", "spawn"})) << c.name;
    } else {
      EXPECT_TRUE(got.empty()) << c.name;
    }
  }
}

TEST(Handle, PeriodicThreadsByKind) {
  // The lifted timer lives as long as the process: what it touches must too.
  auto ticks = std::make_shared<std::atomic<int>>(0);
  FakeHandle::detached().spawn_periodic(1ms, [ticks] {
    ++*ticks;
    return FakeMsg{"t", 0};
  });
  // Shared ownership again: the timer goes on after the test returns, so a counter on the stack
  // would be written to after its end.
  auto lifted = std::make_shared<std::atomic<int>>(0);
  FakeHandle::lifted([lifted](FakeMsg) { ++*lifted; }).spawn_periodic(2ms, [] { return FakeMsg{"t", 0}; });
  // Three ticks of 2ms take about 6ms; the two-second limit matters only if the timer never runs.
  const auto until = std::chrono::steady_clock::now() + 2s;
  while (*lifted < 3 && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(1ms);
  EXPECT_GE(lifted->load(), 3);
  // While the lifted timer made three ticks of 2ms, a detached one with a 1ms period would have
  // had time for several, so zero means that none was started.
  EXPECT_EQ(ticks->load(), 0) << "a detached handle starts no timer";
}

TEST_F(RuntimeTest, EventLoopHandleDeliversInOrderAndQuitEndsTheLoop) {
  Harness h;
  ASSERT_TRUE(h.settle());
  FakeHandle handle = h.handle();
  // One thread posts everything and is joined before the loop is pumped, so all 1000 messages are
  // waiting and their order is fixed. Each value equals its position, which lets the loop below
  // find a lost, repeated or swapped message.
  std::thread([handle] {
    for (int i = 0; i < 1000; ++i) handle.dispatch(FakeMsg{"n", i});
  }).join();
  ASSERT_TRUE(h.pump_until([] { return record().updates.size() == 1000; }));
  // ASSERT stops at the first wrong position instead of reporting every one after it.
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(record().updates[static_cast<std::size_t>(i)].value, i);
  handle.quit();
  EXPECT_FALSE(h.settle());
}

TEST(Handle, PeriodicThreadEndsAfterOnePeriodOnceTheLoopIsGone) {
  auto calls = std::make_shared<std::atomic<int>>(0);
  {
    ::setenv("SDL_VIDEODRIVER", "dummy", 0);
    // A bare loop without a harness, because the test has to destroy it while a handle made from
    // its proxy lives on.
    auto loop = ui::platform::EventLoop::create();
    ASSERT_TRUE(loop.has_value()) << loop.error();
    FakeHandle h(ui::HandleCore::event_loop((*loop)->create_proxy()));
    loop->reset();  // the loop is gone before the first tick
    // Each tick runs the closure first and then tries to deliver its message. The first delivery
    // finds the loop gone and ends the thread, so the closure has run exactly once.
    h.spawn_periodic(5ms, [calls] {
      ++*calls;
      return FakeMsg{"t", 0};
    });
  }
  // Room for about twenty periods of 5ms: a thread that went on would have counted well past 1.
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(calls->load(), 1);
}

// ---- Before the loop waits ----

TEST_F(RuntimeTest, LongPressFiresAtItsDeadlineAndTheLoopWaitsForIt) {
  Harness h;
  ASSERT_TRUE(h.settle());
  ui::RuntimeState& st = h.state();
  // The harness clock moves only when the test advances it, so deadlines can be hit exactly and
  // without sleeping.
  const ui::Instant t0 = h.clock().now();
  std::vector<float> seen;
  // A positional gesture holds a callback and its four arguments instead of a finished message.
  // `seen` checks that they arrive unchanged and in order.
  ui::GestureResolved positional{ui::GestureResolved::Positional{
      vc::make_callback<vc::PointSig>([&seen](float x, float y, float w, float hgt) -> std::optional<vc::AnyMsg> {
        seen = {x, y, w, hgt};
        return vc::AnyMsg(FakeMsg{"largo-pos", 0});
      }),
      3.0F, 4.0F, 50.0F, 60.0F}};
  // Put straight into the state, without pointer input, so that only the pass before waiting is
  // tested.
  st.pending_long_press = ui::PendingLongPress{positional, t0 + 500ms, 10.0, 10.0};
  h.runtime().about_to_wait(h.loop());
  // Not due yet: the pass dispatches nothing but tells the loop when to wake. Without that an idle
  // loop would sleep past the deadline.
  EXPECT_EQ(h.loop().control_flow(), ui::platform::ControlFlow::wait_until(t0 + 500ms));
  EXPECT_TRUE(record().updates.empty());

  // Exactly at t0 + 500ms, which already counts as due.
  h.clock().advance(500ms);
  h.runtime().about_to_wait(h.loop());
  EXPECT_EQ(tags(record().updates), (std::vector<std::string>{"largo-pos"}));
  EXPECT_EQ(seen, (std::vector<float>{3.0F, 4.0F, 50.0F, 60.0F}));
  EXPECT_FALSE(st.pending_long_press);
  // Once the gesture is consumed the wake-up goes too; a past deadline left in place would keep
  // waking the loop.
  EXPECT_EQ(h.loop().control_flow(), ui::platform::ControlFlow::wait());

  // A stored message is cloned when it fires.
  st.pending_long_press =
      ui::PendingLongPress{ui::GestureResolved{vc::AnyMsg(FakeMsg{"largo", 1})}, h.clock().now() + 500ms, 0, 0};
  // 100ms past the deadline: a late wake-up still fires the gesture.
  h.clock().advance(600ms);
  h.runtime().about_to_wait(h.loop());
  EXPECT_EQ(tags(record().updates), (std::vector<std::string>{"largo-pos", "largo"}));
}

TEST_F(RuntimeTest, APendingTapFiresOnlyReleasedAndDue) {
  Harness h;
  ASSERT_TRUE(h.settle());
  ui::RuntimeState& st = h.state();
  const ui::Instant due = h.clock().now() + 300ms;
  // A tap waits for two things, its release and its deadline, and passing the deadline does not
  // make up for a finger still down.
  st.pending_tap = ui::PendingTap{vc::AnyMsg(FakeMsg{"tap", 0}), due, 1, 1, /*released=*/false};
  h.runtime().about_to_wait(h.loop());
  EXPECT_EQ(h.loop().control_flow(), ui::platform::ControlFlow::wait()) << "a held tap sets no wake-up";
  // 400ms against a deadline of 300ms: overdue, yet nothing is sent because the tap is still held.
  h.clock().advance(400ms);
  h.runtime().about_to_wait(h.loop());
  EXPECT_TRUE(record().updates.empty());

  st.pending_tap->released = true;
  // The first deadline has passed, so with it the tap would fire on the next pass. Moving it 100ms
  // ahead shows the released but not yet due case, which does set a wake-up.
  st.pending_tap->deadline = h.clock().now() + 100ms;
  h.runtime().about_to_wait(h.loop());
  EXPECT_EQ(h.loop().control_flow(), ui::platform::ControlFlow::wait_until(h.clock().now() + 100ms));
  h.clock().advance(100ms);
  h.runtime().about_to_wait(h.loop());
  EXPECT_EQ(tags(record().updates), (std::vector<std::string>{"tap"}));
  EXPECT_FALSE(st.pending_tap);
}

TEST_F(RuntimeTest, TheEarliestDeadlineWins) {
  Harness h;
  ASSERT_TRUE(h.settle());
  ui::RuntimeState& st = h.state();
  const ui::Instant now = h.clock().now();
  st.pending_long_press = ui::PendingLongPress{ui::GestureResolved{vc::AnyMsg(FakeMsg{"l", 0})}, now + 500ms, 0, 0};
  // The tap is already released, as the last field says; a held one would set no wake-up and the
  // long press at 500ms would win. Of 500ms and 200ms the loop must take 200ms, or the tap would
  // come late.
  st.pending_tap = ui::PendingTap{vc::AnyMsg(FakeMsg{"t", 0}), now + 200ms, 0, 0, true};
  h.runtime().about_to_wait(h.loop());
  EXPECT_EQ(h.loop().control_flow(), ui::platform::ControlFlow::wait_until(now + 200ms));
}

// ---- Frames ----

TEST_F(RuntimeTest, IdleRedrawTakesTheFastPathAndAResizeOrAMessageTheFullOne) {
  // The view is the same each time, so whatever differs between frames comes from the path taken,
  // and record().views counts the full frames.
  script().view = [](const FakeState&) { return scene::standard_view(); };
  Harness h;
  ASSERT_TRUE(h.settle());
  ASSERT_EQ(record().views, 1u);
  const Image first = h.presented();
  ASSERT_EQ(first.width, 1200u);
  ASSERT_EQ(first.height, 640u);
  // One point on the background and one inside the filled node; the second is looked at again
  // after each kind of frame.
  EXPECT_TRUE(near(first.at(5, 5), scene::pixel_of(scene::kBackground)));
  EXPECT_TRUE(near(first.at(210, 170), scene::pixel_of(scene::kFilledColour)));

  // The counter belongs to the process and other tests move it too, so only its growth is
  // compared.
  const auto retained = ui::eventloop::RETENIDOS.load();
  h.redraw();
  EXPECT_EQ(ui::eventloop::RETENIDOS.load(), retained + 1);
  EXPECT_EQ(record().views, 1u) << "the fast path does not ask for the view";
  EXPECT_TRUE(near(h.presented().at(210, 170), scene::pixel_of(scene::kFilledColour)));

  // A message may have changed the state, so the next frame asks for the view again even though
  // the result is identical.
  h.post(FakeMsg{"m", 1});
  ASSERT_TRUE(h.settle());
  EXPECT_EQ(record().views, 2u);

  // Resizes the real SDL window, so the new size reaches the runtime as an event when the loop
  // settles, as it would for a user.
  SDL_SetWindowSize(h.state().window->sdl(), 800, 500);
  ASSERT_TRUE(h.settle());
  EXPECT_EQ(record().views, 3u) << "a new size draws the full frame";
  const Image resized = h.presented();
  EXPECT_EQ(save_png(resized, frames_folder() / "runtime-redimensionado.png"), "");
  EXPECT_EQ(resized.width, 800u);
  EXPECT_TRUE(near(resized.at(210, 170), scene::pixel_of(scene::kFilledColour)));
  // Still one more than at the start: neither the message's frame nor the resized one was counted
  // as retained.
  EXPECT_EQ(ui::eventloop::RETENIDOS.load(), retained + 1);
}

TEST_F(RuntimeTest, IdenticalViewsAfterAMessageRecycleTheLayoutNodes) {
  script().view = [](const FakeState&) { return scene::standard_view(); };
  Harness h;
  ASSERT_TRUE(h.settle());
  // Copies the ids out, because a message discards the cached frame they are read from.
  const auto ids = [&] {
    std::vector<vistral_layout::NodeId> out;
    for (const auto& n : h.state().render_cache->main.nodes) out.push_back(n.layout_id);
    return out;
  };
  const auto before = ids();
  ASSERT_EQ(before.size(), 4u);
  h.post(FakeMsg{"m", 0});
  ASSERT_TRUE(h.settle());
  // Nodes built anew could get other ids. Equal ids in equal order show that the layout nodes were
  // reused for the new frame.
  EXPECT_EQ(ids(), before);
}

TEST_F(RuntimeTest, OverlayTakesThePointerOnlyWhereItsNodesDo) {
  const vc::Color hover{0.9F, 0.1F, 0.1F, 1.0F};
  const vc::Color plain{0.1F, 0.1F, 0.1F, 1.0F};
  // These hooks refer to `hover`, `plain` and `scrim`, which are declared before the harness and
  // so outlive it.
  script().view = [&](const FakeState&) {
    return FakeView::make().style(fill()).background(plain).children(
        FakeView::make().style(at(0, 0, 600, 400)).background(plain).hover_background(hover).on_click(FakeMsg{"c", 0}));
  };
  bool scrim = false;
  script().overlay = [&](const FakeState&) -> std::optional<FakeView> {
    if (scrim) {
      return FakeView::make().style(fill()).on_click(FakeMsg{"scrim", 0});
    }
    // A card in a corner, away from the pointer.
    return FakeView::make().style(fill()).children(
        FakeView::make().style(at(900, 500, 200, 100)).background(plain).on_click(FakeMsg{"card", 0}));
  };
  Harness h;
  ASSERT_TRUE(h.settle());
  // The pointer is placed directly in the state, inside the 600 by 400 node. The message that
  // follows forces a full frame that takes the new position into account.
  h.state().cursor_x = 100;
  h.state().cursor_y = 100;
  h.post(FakeMsg{"x", 0});
  ASSERT_TRUE(h.settle());
  // The overlay's root fills the window but has no handler, and its card covers x 900 to 1100 and
  // y 500 to 600. Nothing in it claims (100, 100), so the node below keeps its hover.
  EXPECT_TRUE(near(h.presented().at(100, 100), scene::pixel_of(hover))) << "a card elsewhere leaves the hover";
  scrim = true;
  h.post(FakeMsg{"y", 0});
  ASSERT_TRUE(h.settle());
  // The scrim paints nothing, so the pixel still shows the node below it. Its plain colour
  // therefore means that the hover was withheld, not covered.
  EXPECT_TRUE(near(h.presented().at(100, 100), scene::pixel_of(plain))) << "a clickable scrim blocks it";
}

}  // namespace

namespace {

// A presentation surface whose acquisitions answer what the test queues; Good when nothing is.
class ScriptedSurface final : public vistral_hal::gpu::NativeSurface {
 public:
  std::deque<vistral_hal::gpu::SurfaceStatus> statuses;
  int presents = 0;

 protected:
  vistral_hal::gpu::SurfaceCapabilities capabilities() const override {
    vistral_hal::gpu::SurfaceCapabilities caps;
    caps.formats = {vistral_hal::gpu::TextureFormat::Bgra8UnormSrgb, vistral_hal::gpu::TextureFormat::Bgra8Unorm};
    caps.present_modes = {vistral_hal::gpu::PresentMode::Fifo, vistral_hal::gpu::PresentMode::Immediate};
    caps.alpha_modes = {vistral_hal::gpu::AlphaMode::Opaque};
    return caps;
  }
  // Accepts every configuration: an empty optional means there is no error to report.
  std::optional<std::string> do_configure(const vistral_hal::gpu::SurfaceConfiguration&) override {
    return std::nullopt;
  }
  vistral_hal::gpu::SurfaceTexture acquire_texture(const vistral_hal::gpu::SurfaceConfiguration& config) override {
    auto status = vistral_hal::gpu::SurfaceStatus::Good;
    // Each acquisition uses up one queued status, so a test pushes exactly one for each frame it
    // wants to steer.
    if (!statuses.empty()) {
      status = statuses.front();
      statuses.pop_front();
    }
    // A status other than Good comes with a null texture, so callers have to look at the status
    // first.
    if (status != vistral_hal::gpu::SurfaceStatus::Good) return {status, nullptr};
    vistral_hal::gpu::TextureDescriptor d;
    d.label = "scripted";
    d.width = config.width;
    d.height = config.height;
    d.format = config.format;
    // A new texture for each acquisition, with the configured size and format, gives the frame a
    // real target to draw into.
    return {status, std::make_shared<vistral_hal::gpu::Texture>(d, true)};
  }
  void present_texture(vistral_hal::gpu::Texture&, const vistral_hal::gpu::SurfaceConfiguration&) override {
    ++presents;
  }
};

// A harness whose primary window presents to a scripted surface. The test keeps shared ownership
// of that surface, so it can queue statuses after the window has taken it.
struct ScriptedFrames {
  Harness h;
  std::shared_ptr<ScriptedSurface> surface = std::make_shared<ScriptedSurface>();

  ScriptedFrames() {
    // EXPECT, because the ASSERT macros return from the function and cannot be used in a
    // constructor.
    EXPECT_TRUE(h.settle());
    ui::RuntimeState& st = h.state();
    // Wraps the scripted surface for the same graphics stack and window, so the runtime goes on
    // with its own device and only the acquisitions change.
    auto ws = vistral_hal::WindowSurface::from_surface(st.hal, st.window->surface_target(), surface);
    EXPECT_TRUE(ws.has_value());
    st.surface.reset();
    st.surface.emplace(std::move(*ws));
    h.post(FakeMsg{"otro", 0});  // the next frame takes the full path
  }
  // One full-path redraw with the given acquisition result; the warning lines it wrote.
  std::vector<std::string> frame(vistral_hal::gpu::SurfaceStatus status) {
    // Without this, an unchanged scene would take the fast path instead of the full one.
    h.state().invalidar_render();
    surface->statuses.push_back(status);
    // The capture surrounds this one redraw, so the lines returned belong to it alone.
    testing::internal::CaptureStderr();
    // Called directly and not through the loop: a redraw that the frame asks for stays pending,
    // where the test can see it.
    ui::eventloop::handle_redraw(h.state(), h.runtime().handle);
    return lines_of(testing::internal::GetCapturedStderr());
  }
};

TEST_F(RuntimeTest, FailedAcquisitionsWarnThreeTimesRetryToSevenAndGiveUpAtEight) {
  using vistral_hal::gpu::SurfaceStatus;
  ScriptedFrames f;
  ui::RuntimeState& st = f.h.state();
  // Draws the frame for the message posted by the constructor. No status is queued, so it succeeds
  // and the failures start from zero.
  ASSERT_TRUE(f.h.settle());
  // A success in between resets the count.
  EXPECT_EQ(f.frame(SurfaceStatus::Timeout).size(), 1u);
  EXPECT_TRUE(f.frame(SurfaceStatus::Good).empty());
  EXPECT_EQ(st.acquire_failures, 0u);

  // Each failure asks for the redraw that brings the next one, up to the seventh.
  std::vector<std::string> lines = f.frame(SurfaceStatus::Timeout);
  // At the top of each pass `lines` holds what failure n wrote. The end of the pass queues another
  // timeout and pumps, which gives failure n + 1. So 1 to 3 warn with "(1/8)" to "(3/8)", 4 to 7
  // are silent and 8 writes two lines.
  for (int n = 1; n <= 8; ++n) {
    if (n <= 3) {
      // ASSERT, since the next line reads the first element.
      ASSERT_EQ(lines.size(), 1u) << n;
      EXPECT_NE(lines[0].find(fmt_n(n)), std::string::npos) << lines[0];
    } else if (n < 8) {
      EXPECT_TRUE(lines.empty()) << n;
    } else {
      // The eighth gives up on the stack, and the window event's rebuild replaces it at once.
      ASSERT_EQ(lines.size(), 2u);
      EXPECT_NE(lines[0].find("8 acquire fallidos seguidos"), std::string::npos) << lines[0];
      EXPECT_NE(lines[0].find("rehago el stack GPU"), std::string::npos) << lines[0];
      EXPECT_NE(lines[1].find("stack GPU reconstruido tras DeviceLost"), std::string::npos) << lines[1];
    }
    // Up to the seventh the failure asks for the next frame; after the eighth the rebuild does.
    EXPECT_TRUE(f.h.loop().redraw_pending()) << n;
    // The eighth failure is the last: the rebuild has replaced the scripted surface, so nothing
    // would take a further status.
    if (n == 8) break;
    f.surface->statuses.push_back(SurfaceStatus::Timeout);
    testing::internal::CaptureStderr();
    // Pumping, unlike frame(), lets the redraw that the runtime asked for arrive as a window
    // event, the route on which a lost stack is rebuilt.
    f.h.pump();
    lines = lines_of(testing::internal::GetCapturedStderr());
  }
  // The rebuild leaves a fresh start: no loss marked, the choice of passes open again and the
  // failure count at zero.
  EXPECT_FALSE(st.device_lost) << "rebuilt";
  EXPECT_EQ(st.gpu_passes, ui::GpuPasses::Undetermined);
  EXPECT_EQ(st.acquire_failures, 0u);
}

TEST_F(RuntimeTest, AnOccludedFrameCountsAndAsksForNothing) {
  using vistral_hal::gpu::SurfaceStatus;
  ScriptedFrames f;
  ASSERT_TRUE(f.h.settle());
  // Another counter of the process, compared by its growth.
  const auto before = ui::eventloop::OCLUIDOS.load();
  EXPECT_TRUE(f.frame(SurfaceStatus::Occluded).empty());
  EXPECT_EQ(ui::eventloop::OCLUIDOS.load(), before + 1);
  // A covered window that kept asking for frames would keep the loop busy with nothing to show, so
  // the frame is skipped and is not counted as a failure either.
  EXPECT_FALSE(f.h.loop().redraw_pending());
  EXPECT_EQ(f.h.state().acquire_failures, 0u);
}

}  // namespace
