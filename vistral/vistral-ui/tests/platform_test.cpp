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
using namespace std::chrono_literals;

TEST(VideoDriver, ChosenFromTheEnvironment) {
  struct Case {
    std::optional<std::string> sdl, display, wayland;
    std::optional<std::string> want;  // none: no driver
  };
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
  std::vector<std::pair<pf::WindowId, pf::WindowEvent>> window;
  void resumed(pf::EventLoop&) override { ++resumes; }
  void user_event(pf::EventLoop&, ui::UserEvent e) override { user.push_back(std::move(e)); }
  void window_event(pf::EventLoop&, pf::WindowId id, pf::WindowEvent e) override { window.emplace_back(id, std::move(e)); }
  void about_to_wait(pf::EventLoop&) override { ++passes; }
};

class LoopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("SDL_VIDEODRIVER", "dummy", 0);
    auto l = pf::EventLoop::create();
    ASSERT_TRUE(l.has_value()) << l.error();
    loop = std::move(*l);
  }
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
  std::thread sender([&proxy] {
    for (int i = 0; i < kCount; ++i) {
      ASSERT_TRUE(proxy.send(ui::UserEvent{ui::UserEvent::CloseWindow{static_cast<std::uint64_t>(i)}}).has_value());
    }
  });
  const auto end = std::chrono::steady_clock::now() + 20s;
  while (rec.user.size() < kCount && std::chrono::steady_clock::now() < end) loop->pump(rec, 5ms);
  sender.join();
  ASSERT_EQ(rec.user.size(), std::size_t{kCount});
  for (int i = 0; i < kCount; ++i) {
    const auto* c = std::get_if<ui::UserEvent::CloseWindow>(&rec.user[static_cast<std::size_t>(i)].value);
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(c->id, static_cast<std::uint64_t>(i));
  }
}

TEST_F(LoopTest, ASendAfterTheLoopIsGoneHandsTheEventBack) {
  const pf::Proxy proxy = loop->create_proxy();
  loop.reset();
  auto r = proxy.send(ui::UserEvent{ui::UserEvent::CloseWindow{7}});
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(std::get<ui::UserEvent::CloseWindow>(r.error().value).id, 7u);
}

TEST_F(LoopTest, WaitsForAUserEventAndWakesForIt) {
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
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  ASSERT_EQ(rec.user.size(), 1u);
  EXPECT_EQ(rec.user[0].value.index(), 6u);
}

TEST_F(LoopTest, RedrawRequestsAreCoalescedAndComeAfterTheWindowEvents) {
  auto w = loop->create_window({"prueba", 64, 48});
  ASSERT_TRUE(w.has_value()) << w.error();
  loop->pump(rec, 0ms);
  rec.window.clear();
  (*w)->request_redraw();
  (*w)->request_redraw();
  vistral_ui_testing::events::push_sdl_window_event((*w)->id(), 12 /* SDL_WINDOWEVENT_FOCUS_GAINED */);
  loop->pump(rec, 0ms);
  ASSERT_EQ(rec.window.size(), 2u);
  EXPECT_TRUE(std::holds_alternative<pf::ev::Focused>(rec.window[0].second));
  EXPECT_TRUE(std::holds_alternative<pf::ev::RedrawRequested>(rec.window[1].second));
  EXPECT_EQ(rec.window[1].first, (*w)->id());
  EXPECT_FALSE(loop->redraw_pending());
}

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
  w->reset();
  loop->pump(rec, 0ms);
  EXPECT_TRUE(rec.window.empty());
}

}  // namespace
