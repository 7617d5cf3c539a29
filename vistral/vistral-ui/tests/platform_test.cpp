/*
 * Checks how a video driver is chosen from three environment values, and how the event loop turns
 * SDL events, messages from other threads and redraw requests into handler calls. Each loop test
 * gets a new loop from the fixture and a recorder that keeps what pump delivers, in order. The
 * tests with windows pump once and clear the record first, so that start-up events do not mix with
 * their own. They then push SDL events or ask for redraws by hand, pump again and compare the
 * record.
 */
#include <SDL.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "vistral_ui/platform.hpp"
#include "vistral_ui_testing/support.hpp"

namespace {

namespace ui = vistral_ui;
namespace pf = vistral_ui::platform;
namespace events = vistral_ui_testing::events;
using namespace std::chrono_literals;

TEST(VideoDriver, ChosenFromTheEnvironment) {
  struct Case {
    std::optional<std::string> sdl, display, wayland;
    std::optional<std::string> want;  // none: no driver
  };
  // The SDL value wins over both displays, and DISPLAY wins over WAYLAND_DISPLAY. An empty string
  // is passed over like a missing one, so three empty strings end in the same error as three
  // missing values.
  const Case cases[] = {
      {"dummy", ":0", "wayland-0", "dummy"},
      {std::nullopt, ":3", "wayland-0", "x11"},
      {std::nullopt, std::nullopt, "wayland-0", "wayland"},
      {"", "", "wayland-1", "wayland"},  // empty counts as unset
      {std::nullopt, std::nullopt, std::nullopt, std::nullopt},
      {"", "", "", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto got = pf::choose_video_driver(c.sdl, c.display, c.wayland);
    if (c.want) {
      // Must stop the test here, because reading the value of a result that holds an error is
      // undefined.
      ASSERT_TRUE(got.has_value()) << got.error();
      EXPECT_EQ(*got, *c.want);
    } else {
      ASSERT_FALSE(got.has_value());
      EXPECT_EQ(got.error(), "ni DISPLAY ni WAYLAND_DISPLAY están definidas");
    }
  }
}

// Records what the loop hands over.
struct Recorder final : pf::Handler {
  int resumes = 0;
  int passes = 0;
  std::vector<ui::UserEvent> user;
  // The window id is kept with each event so that tests with two windows can tell their streams
  // apart.
  std::vector<std::pair<pf::WindowId, pf::WindowEvent>> window;
  void resumed(pf::EventLoop&) override { ++resumes; }
  void user_event(pf::EventLoop&, ui::UserEvent e) override { user.push_back(std::move(e)); }
  void window_event(pf::EventLoop&, pf::WindowId id, pf::WindowEvent e) override { window.emplace_back(id, std::move(e)); }
  // Called once per pump in these tests, so it counts passes even when there is nothing to
  // deliver.
  void about_to_wait(pf::EventLoop&) override { ++passes; }
};

class LoopTest : public ::testing::Test {
 protected:
  // The last argument of setenv, 0, keeps a driver the environment already names; otherwise SDL's
  // dummy driver lets the tests run without a display.
  void SetUp() override {
    ::setenv("SDL_VIDEODRIVER", "dummy", 0);
    auto l = pf::EventLoop::create();
    ASSERT_TRUE(l.has_value()) << l.error();
    loop = std::move(*l);
  }
  // Owned by the fixture, so it goes away with each test. The next SetUp depends on that, since
  // create fails while another loop lives.
  std::unique_ptr<pf::EventLoop> loop;
  Recorder rec;
};

TEST_F(LoopTest, ResumesOnceAndOnlyOneLoopExistsAtATime) {
  loop->pump(rec, 0ms);
  loop->pump(rec, 0ms);
  EXPECT_EQ(rec.resumes, 1);
  EXPECT_EQ(rec.passes, 2);
  EXPECT_FALSE(pf::EventLoop::create().has_value());
}

TEST_F(LoopTest, MessagesFromOneThreadArriveInOrderAndAFloodDoesNotOverflowSdl) {
  const pf::Proxy proxy = loop->create_proxy();
  constexpr int kCount = 100000;  // more than SDL's own queue holds
  // An ASSERT inside the lambda leaves only the lambda: after a failed send the thread ends, and
  // the main loop runs on to its deadline.
  std::thread sender([&proxy] {
    for (int i = 0; i < kCount; ++i) {
      ASSERT_TRUE(proxy.send(ui::UserEvent{ui::UserEvent::CloseWindow{static_cast<std::uint64_t>(i)}}).has_value());
    }
  });
  // Bounds the wait, so that a lost message fails the size check below instead of hanging the
  // test.
  const auto end = std::chrono::steady_clock::now() + 20s;
  while (rec.user.size() < kCount && std::chrono::steady_clock::now() < end) loop->pump(rec, 5ms);
  // Joined before any ASSERT can leave the test, because destroying a thread that is still
  // joinable ends the program.
  sender.join();
  ASSERT_EQ(rec.user.size(), std::size_t{kCount});
  for (int i = 0; i < kCount; ++i) {
    const auto* c = std::get_if<ui::UserEvent::CloseWindow>(&rec.user[static_cast<std::size_t>(i)].value);
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(c->id, static_cast<std::uint64_t>(i));
  }
}

// A proxy may outlive its loop. Its send then fails, and the error holds the event itself, here
// with its id 7, so the sender loses nothing.
TEST_F(LoopTest, ASendAfterTheLoopIsGoneHandsTheEventBack) {
  const pf::Proxy proxy = loop->create_proxy();
  loop.reset();
  auto r = proxy.send(ui::UserEvent{ui::UserEvent::CloseWindow{7}});
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(std::get<ui::UserEvent::CloseWindow>(r.error().value).id, 7u);
}

TEST_F(LoopTest, WaitsForAUserEventAndWakesForIt) {
  // Uses up the first pass with its resume, so that the pump being timed has only the wake to wait
  // for.
  loop->pump(rec, 0ms);
  loop->set_control_flow(pf::ControlFlow::wait());
  const pf::Proxy proxy = loop->create_proxy();
  std::thread later([&proxy] {
    std::this_thread::sleep_for(50ms);
    (void)proxy.send(ui::UserEvent{ui::UserEvent::Wake{}});
  });
  const auto start = std::chrono::steady_clock::now();
  loop->pump(rec, 10s);
  later.join();
  // The wake is sent after about 50 ms and the pump would give up at 10 s; a limit of 5 s tells
  // the two apart even on a slow machine.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  ASSERT_EQ(rec.user.size(), 1u);
  // Wake is the alternative at index 6 of the event variant, so a change in the order of the
  // alternatives breaks this check.
  EXPECT_EQ(rec.user[0].value.index(), 6u);
}

TEST_F(LoopTest, RedrawRequestsAreCoalescedAndComeAfterTheWindowEvents) {
  auto w = loop->create_window({"prueba", 64, 48});
  ASSERT_TRUE(w.has_value()) << w.error();
  loop->pump(rec, 0ms);
  rec.window.clear();
  (*w)->request_redraw();
  (*w)->request_redraw();
  // Pushed after both redraw requests, yet it must be recorded before the single redraw they
  // become.
  vistral_ui_testing::events::push_sdl_window_event((*w)->id(), 12 /* SDL_WINDOWEVENT_FOCUS_GAINED */);
  loop->pump(rec, 0ms);
  ASSERT_EQ(rec.window.size(), 2u);
  EXPECT_TRUE(std::holds_alternative<pf::ev::Focused>(rec.window[0].second));
  EXPECT_TRUE(std::holds_alternative<pf::ev::RedrawRequested>(rec.window[1].second));
  EXPECT_EQ(rec.window[1].first, (*w)->id());
  EXPECT_FALSE(loop->redraw_pending());
}

// No redraw is requested here: the restored event alone must give an Occluded event with false and
// then a redraw.
TEST_F(LoopTest, AnUncoveredWindowIsRedrawn) {
  auto w = loop->create_window({"prueba", 64, 48});
  ASSERT_TRUE(w.has_value());
  loop->pump(rec, 0ms);
  rec.window.clear();
  vistral_ui_testing::events::push_sdl_window_event((*w)->id(), 9 /* SDL_WINDOWEVENT_RESTORED */);
  loop->pump(rec, 0ms);
  ASSERT_EQ(rec.window.size(), 2u);
  EXPECT_TRUE(std::holds_alternative<pf::ev::Occluded>(rec.window[0].second));
  EXPECT_FALSE(std::get<pf::ev::Occluded>(rec.window[0].second).occluded);
  EXPECT_TRUE(std::holds_alternative<pf::ev::RedrawRequested>(rec.window[1].second));
}

TEST_F(LoopTest, AClosedWindowGetsNoRedraw) {
  auto w = loop->create_window({"prueba", 64, 48});
  ASSERT_TRUE(w.has_value());
  loop->pump(rec, 0ms);
  rec.window.clear();
  (*w)->request_redraw();
  // Destroys the window while its redraw request is still waiting; the next pump must drop that
  // request.
  w->reset();
  loop->pump(rec, 0ms);
  EXPECT_TRUE(rec.window.empty());
}

// The input events of a window as short lines: "mods SCAM" (the four flags shift, ctrl, alt, meta),
// "key <name> down|up", "button down|up"; everything else is left out.
std::vector<std::string> input_lines(const std::vector<std::pair<pf::WindowId, pf::WindowEvent>>& got, pf::WindowId id) {
  // Lines keep the order of the record, so comparing them checks the order of the events as well
  // as their content.
  std::vector<std::string> out;
  for (const auto& [window, e] : got) {
    if (window != id) continue;
    if (const auto* m = std::get_if<pf::ev::ModifiersChanged>(&e)) {
      const auto& f = m->modifiers;
      out.push_back(std::string("mods ") + (f.shift ? "S" : "-") + (f.ctrl ? "C" : "-") + (f.alt ? "A" : "-") +
                    (f.meta ? "M" : "-"));
    } else if (const auto* k = std::get_if<pf::ev::KeyboardInput>(&e)) {
      // Stays as a question mark when the logical key is neither named nor a character.
      std::string name = "?";
      if (const auto* n = std::get_if<pf::KeyInput::Named>(&k->key.logical)) name = n->name;
      if (const auto* c = std::get_if<pf::KeyInput::Character>(&k->key.logical)) name = c->text;
      out.push_back("key " + name + (k->key.pressed ? " down" : " up"));
    } else if (const auto* b = std::get_if<pf::ev::MouseInput>(&e)) {
      out.push_back(std::string("button ") + (b->pressed ? "down" : "up"));
    }
  }
  return out;
}

TEST_F(LoopTest, ModifiersFollowTheKeyEventsInQueueOrderHoweverLateTheQueueIsDrained) {
  auto w = loop->create_window({"prueba", 64, 48});
  ASSERT_TRUE(w.has_value()) << w.error();
  loop->pump(rec, 0ms);
  rec.window.clear();
  const pf::WindowId id = (*w)->id();
  // What a person does while the program is busy: Ctrl+E with a click in the middle, then Alt+M,
  // Alt still held. SDL stamps each key with the state it leaves; by the time the loop drains the
  // queue, SDL's own state is the last key's (Alt alone).
  events::push_sdl_key(id, SDLK_LCTRL, true, KMOD_LCTRL);
  events::push_sdl_button(id, SDL_BUTTON_LEFT, true, 10, 10);
  events::push_sdl_key(id, SDLK_e, true, KMOD_LCTRL);
  events::push_sdl_key(id, SDLK_e, false, KMOD_LCTRL);
  events::push_sdl_key(id, SDLK_LCTRL, false, KMOD_NONE);
  events::push_sdl_button(id, SDL_BUTTON_LEFT, false, 10, 10);
  events::push_sdl_key(id, SDLK_LALT, true, KMOD_LALT);
  events::push_sdl_key(id, SDLK_m, true, KMOD_LALT | KMOD_NUM);  // Num Lock is no modifier here
  // Sets SDL's state to what it would be once all keys are done. A loop that asked SDL while
  // draining would report Alt from the first event on.
  SDL_SetModState(KMOD_LALT);
  loop->pump(rec, 0ms);
  // Eight pushed events give eleven lines, since the modifiers change three times: Ctrl down, Ctrl
  // up, Alt down. The e keys and the m with Num Lock leave the flags as they were and add no line.
  const std::vector<std::string> want = {
      "mods -C--", "key Control down", "button down", "key e down", "key e up",
      "mods ----", "key Control up",   "button up",   "mods --A-",  "key Alt down", "key m down",
  };
  EXPECT_EQ(input_lines(rec.window, id), want);
}

TEST_F(LoopTest, AWindowIsToldOfTheModifiersBeforeItsNextEvent) {
  auto a = loop->create_window({"a", 64, 48});
  auto b = loop->create_window({"b", 64, 48});
  ASSERT_TRUE(a.has_value() && b.has_value());
  loop->pump(rec, 0ms);
  rec.window.clear();
  const pf::WindowId ia = (*a)->id();
  const pf::WindowId ib = (*b)->id();
  // Shift goes down with the keyboard on one window while the pointer clicks in the other.
  events::push_sdl_key(ia, SDLK_LSHIFT, true, KMOD_LSHIFT);
  // This window gets no key events, so what it learns of Shift comes from the key sent to the
  // other one. It is told just before its next event, and the button up that follows brings no
  // second notice.
  events::push_sdl_button(ib, SDL_BUTTON_LEFT, true, 5, 5);
  events::push_sdl_button(ib, SDL_BUTTON_LEFT, false, 5, 5);
  events::push_sdl_key(ia, SDLK_LSHIFT, false, KMOD_NONE);
  events::push_sdl_button(ib, SDL_BUTTON_LEFT, true, 5, 5);
  // SDL's own state is already clear when the queue is drained, so the Shift reported below can
  // only come from the key events.
  SDL_SetModState(KMOD_NONE);
  loop->pump(rec, 0ms);
  EXPECT_EQ(input_lines(rec.window, ia),
            (std::vector<std::string>{"mods S---", "key Shift down", "mods ----", "key Shift up"}));
  EXPECT_EQ(input_lines(rec.window, ib),
            (std::vector<std::string>{"mods S---", "button down", "button up", "mods ----", "button down"}));
}

}  // namespace
