// Skipped frames on a real X server: ten messages that change nothing on screen each build a full
// frame that ends after its fingerprint, so a mark another X client paints into the window stays;
// the next message moves the fake application's playhead, and that frame is drawn over the mark.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>

#include "vistral_ui_testing/scene.hpp"
#include "vistral_ui_testing/xvfb.hpp"

// Last: Xlib's macros (None, Status, Bool…) would clash with the headers above.
#include <X11/Xlib.h>

namespace {

namespace vt = vistral_ui_testing;
using namespace std::chrono_literals;

constexpr int kMarkX = 900;
constexpr int kMarkY = 500;
const vt::Rgba kMark{255, 0, 255, 255};
const vt::Rgba kBar{51, 230, 230, 255};

bool paint_mark(const std::string& display, std::uint64_t window) {
  ::Display* d = XOpenDisplay(display.c_str());
  if (d == nullptr) return false;
  GC gc = XCreateGC(d, static_cast<::Window>(window), 0, nullptr);
  XSetForeground(d, gc, 0xFF00FF);
  XFillRectangle(d, static_cast<::Window>(window), gc, kMarkX - 10, kMarkY - 10, 20, 20);
  XSync(d, False);
  XFreeGC(d, gc);
  XCloseDisplay(d);
  return true;
}

vt::Image capture(const std::string& display, std::uint64_t window) {
  auto cap = vt::capture_window(display, window);
  return cap ? cap->image : vt::Image{};
}

TEST(XvfbUnchangedFrame, TenSkippedFramesLeaveTheWindowAndTheMovedPlayheadIsDrawn) {
  auto server = vt::Xvfb::start();
  ASSERT_TRUE(server.has_value()) << server.error();
  const std::string& display = server->display();
  base::process::StartCommand cmd;
  cmd.program = VISTRAL_UI_FAKE_APP;
  cmd.args = {"cabezal"};
  cmd.env = {{"DISPLAY", display}, {"SDL_VIDEODRIVER", "x11"}, {"ASAN_OPTIONS", "detect_leaks=0"}};
  auto app = vt::RunningChild::start(cmd);
  ASSERT_TRUE(app.has_value()) << app.error();
  auto window = vt::find_window(display, vt::script().title, 60s);
  ASSERT_TRUE(window.has_value()) << window.error();

  vt::Image first;
  const auto end = std::chrono::steady_clock::now() + 30s;
  while (std::chrono::steady_clock::now() < end) {
    first = capture(display, *window);
    if (first.width >= 1200 && vt::near(first.at(602, 300), kBar)) break;
    std::this_thread::sleep_for(50ms);
  }
  ASSERT_TRUE(vt::near(first.at(602, 300), kBar)) << "the first frame did not come";
  ASSERT_TRUE(paint_mark(display, *window));

  // One message at a time, each given its frame before the next (messages that come together
  // share one frame). The count is asked with an inert message, which builds no frame.
  const auto count = [&]() -> std::optional<std::string> {
    if (!app->write("cuenta\n")) return std::nullopt;
    return app->read_line(10s);
  };
  const auto start = count();
  ASSERT_TRUE(start.has_value());
  ASSERT_TRUE(start->starts_with("omitidos ")) << *start;
  const std::uint64_t before = std::stoull(start->substr(9));
  for (std::uint64_t i = 1; i <= 10; ++i) {
    ASSERT_TRUE(app->write("tick\n"));
    const std::string want = "omitidos " + std::to_string(before + i);
    std::optional<std::string> seen;
    const auto limit = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < limit && (seen = count()) && *seen != want)
      std::this_thread::sleep_for(20ms);
    ASSERT_EQ(seen.value_or("(nothing)"), want) << "the frame of tick " << i << " ended after its fingerprint";
  }
  const vt::Image kept = capture(display, *window);
  EXPECT_EQ(vt::save_png(kept, vt::frames_folder() / "xvfb-unchanged-mark-kept.png"), "");
  ASSERT_EQ(kept.width, first.width);
  EXPECT_TRUE(vt::near(kept.at(kMarkX, kMarkY), kMark)) << "a skipped frame presents nothing";
  std::size_t differ = 0;
  for (std::uint32_t y = 0; y < kept.height; ++y)
    for (std::uint32_t x = 0; x < kept.width; ++x)
      if (kept.at(x, y) != first.at(x, y)) ++differ;
  EXPECT_EQ(differ, 20u * 20u) << "only the mark differs from the first frame";

  ASSERT_TRUE(app->write("mueve\n"));
  vt::Image moved;
  const auto end2 = std::chrono::steady_clock::now() + 10s;
  while (std::chrono::steady_clock::now() < end2) {
    moved = capture(display, *window);
    if (moved.width >= 1200 && vt::near(moved.at(642, 300), kBar)) break;
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_EQ(vt::save_png(moved, vt::frames_folder() / "xvfb-unchanged-playhead-moved.png"), "");
  EXPECT_TRUE(vt::near(moved.at(642, 300), kBar)) << "the moved playhead is drawn";
  EXPECT_TRUE(vt::near(moved.at(602, 300), vt::scene::pixel_of(vt::scene::kBackground)));
  EXPECT_TRUE(vt::near(moved.at(kMarkX, kMarkY), vt::scene::pixel_of(vt::scene::kBackground)))
      << "the drawn frame covers the mark";

  ASSERT_TRUE(app->write("quit\n"));
  const vt::ChildResult r = app->finish(30s);
  EXPECT_EQ(r.exit_code, 0) << r.err;
}

}  // namespace
