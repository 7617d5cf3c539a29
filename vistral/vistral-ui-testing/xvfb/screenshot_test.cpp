// The fake application in a real window on a private X server: its first frame read back from
// the server, probed, and kept as a PNG.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "vistral_ui_testing/child.hpp"
#include "vistral_ui_testing/scene.hpp"
#include "vistral_ui_testing/xvfb.hpp"

namespace {

namespace vt = vistral_ui_testing;
namespace scene = vistral_ui_testing::scene;
using namespace std::chrono_literals;

std::string describe(const vt::Rgba& p) {
  return std::to_string(p[0]) + "," + std::to_string(p[1]) + "," + std::to_string(p[2]);
}

// Counts the pixels of [x0, x1) × [y0, y1) farther than `tolerance` from `colour`.
int pixels_unlike(const vt::Image& img, int x0, int y0, int x1, int y1, const vt::Rgba& colour, int tolerance) {
  int n = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x)
      if (!vt::near(img.at(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y)), colour, tolerance)) ++n;
  return n;
}

TEST(XvfbWindow, ShowsTheFakeApplicationsFirstFrameAndEndsThroughItsOwnMessage) {
  auto server = vt::Xvfb::start();
  ASSERT_TRUE(server.has_value()) << server.error();

  base::process::StartCommand cmd;
  cmd.program = VISTRAL_UI_FAKE_APP;
  cmd.args = {"escena"};
  cmd.env = {{"DISPLAY", server->display()}, {"SDL_VIDEODRIVER", "x11"}, {"ASAN_OPTIONS", "detect_leaks=0"}};
  auto app = vt::RunningChild::start(cmd);
  ASSERT_TRUE(app.has_value()) << app.error();

  const std::string title = vt::script().title;  // the fake application's default title
  auto window = vt::find_window(server->display(), title, 60s);
  ASSERT_TRUE(window.has_value()) << window.error();

  // The first frame may land a moment after the window appears.
  const vt::Rgba background = scene::pixel_of(scene::kBackground);
  std::expected<vt::WindowCapture, std::string> cap;
  const auto end = std::chrono::steady_clock::now() + 30s;
  do {
    cap = vt::capture_window(server->display(), *window);
    if (cap && cap->image.width > 10 && vt::near(cap->image.at(5, 5), background)) break;
    std::this_thread::sleep_for(50ms);
  } while (std::chrono::steady_clock::now() < end);
  ASSERT_TRUE(cap.has_value()) << cap.error();
  const vt::Image& img = cap->image;
  const auto png = vt::frames_folder() / "xvfb-primer-cuadro.png";
  EXPECT_EQ(vt::save_png(img, png), "");
  SCOPED_TRACE("frame: " + png.string());

  EXPECT_EQ(img.width, 1200u);
  EXPECT_EQ(img.height, 640u);
  EXPECT_EQ(cap->name, title);

  // Background near two corners.
  EXPECT_TRUE(vt::near(img.at(5, 5), background)) << describe(img.at(5, 5));
  EXPECT_TRUE(vt::near(img.at(1190, 630), background)) << describe(img.at(1190, 630));
  // The filled box at its centre.
  const auto fx = static_cast<std::uint32_t>(scene::kFilled.x + scene::kFilled.w / 2);
  const auto fy = static_cast<std::uint32_t>(scene::kFilled.y + scene::kFilled.h / 2);
  EXPECT_TRUE(vt::near(img.at(fx, fy), scene::pixel_of(scene::kFilledColour))) << describe(img.at(fx, fy));
  // The rounded box's border at the middle of its top edge, its fill inside.
  const auto bx = static_cast<std::uint32_t>(scene::kRounded.x + scene::kRounded.w / 2);
  const auto by = static_cast<std::uint32_t>(scene::kRounded.y + scene::kBorderWidth / 2);
  EXPECT_TRUE(vt::near(img.at(bx, by), scene::pixel_of(scene::kBorderColour))) << describe(img.at(bx, by));
  EXPECT_TRUE(vt::near(img.at(bx, by + 30), scene::pixel_of(scene::kRoundedFill))) << describe(img.at(bx, by + 30));
  // Its rounded corner leaves the background at the box's very corner.
  EXPECT_TRUE(vt::near(img.at(static_cast<std::uint32_t>(scene::kRounded.x) + 1,
                              static_cast<std::uint32_t>(scene::kRounded.y) + 1),
                       background));

  // Text ink inside the label's rectangle, none just outside it.
  const int lx0 = static_cast<int>(scene::kLabel.x);
  const int ly0 = static_cast<int>(scene::kLabel.y);
  const int lx1 = lx0 + static_cast<int>(scene::kLabel.w);
  const int ly1 = ly0 + static_cast<int>(scene::kLabel.h);
  const int ink = pixels_unlike(img, lx0, ly0, lx1, ly1, background, 40);
  EXPECT_GT(ink, 1000);
  int white = pixels_unlike(img, lx0, ly0, lx1, ly1, scene::pixel_of(scene::kLabelColour), 30);
  EXPECT_LT(white, (lx1 - lx0) * (ly1 - ly0)) << "no pixel of the label's colour";
  constexpr int kRing = 8;
  const int outside = pixels_unlike(img, lx0 - kRing, ly0 - kRing, lx1 + kRing, ly0, background, 3) +
                      pixels_unlike(img, lx0 - kRing, ly1, lx1 + kRing, ly1 + kRing, background, 3) +
                      pixels_unlike(img, lx0 - kRing, ly0, lx0, ly1, background, 3) +
                      pixels_unlike(img, lx1, ly0, lx1 + kRing, ly1, background, 3);
  EXPECT_EQ(outside, 0);

  // The application ends through a message of its own: a line on its standard input, posted by
  // a worker its init started, makes it quit.
  ASSERT_TRUE(app->write("quit\n"));
  const vt::ChildResult r = app->finish(30s);
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.exit_code, 0) << r.err;
}

}  // namespace
