// The pointer of a real X server (XTEST through xdotool) over a window of the fake application:
// resting on a node with a hover fill shows the fill, and dragging a node moves it. The pictures
// are read back from the server with xwd and kept as PNG files.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "sonda.hpp"
#include "ventana_sonda.hpp"
#include "vistral_ui/app.hpp"
#include "vistral_ui_testing/fake_app.hpp"
#include "vistral_ui_testing/scene.hpp"
#include "vistral_ui_testing/xvfb.hpp"

namespace {

namespace ui = vistral_ui;
namespace vc = vistral_compositor;
namespace vt = vistral_ui_testing;
using vt::xdotool;
using namespace std::chrono_literals;

const vc::Color kBackground{0.1F, 0.1F, 0.3F, 1.0F};
const vc::Color kBlock{1.0F, 0.5F, 0.0F, 1.0F};
const vc::Color kPlain{0.4F, 0.4F, 0.4F, 1.0F};
const vc::Color kHover{0.0F, 0.8F, 0.0F, 1.0F};
constexpr float kBlockSize = 80.0F;
constexpr const char* kTitle = "puntero real";

// The child: a block that follows drags from (100, 300), and a node with a hover fill at
// (500, 80). Each line on standard input is a message; "quit" ends it.
TEST(XvfbPointer, App) {
  if (!sonda::es("xvfb-puntero")) GTEST_SKIP() << "runs as a child of the real-server tests";
  struct Place {
    float x = 100.0F;
    float y = 300.0F;
    float dx = 0.0F;
    float dy = 0.0F;
  };
  auto place = std::make_shared<Place>();
  vt::reset_fake_app();
  vt::Script& s = vt::script();
  s.title = kTitle;
  s.view = [place](const vt::FakeState&) {
    return vt::FakeView::make().style(vt::fill()).background(kBackground).children(
        vt::FakeView::make()
            .style(vt::at(place->x, place->y, kBlockSize, kBlockSize))
            .background(kBlock)
            .draggable([place](std::uint8_t phase, float dx, float dy) {
              place->dx += dx;
              place->dy += dy;
              return std::optional<vt::FakeMsg>(vt::FakeMsg{phase == 1 ? "suelto" : "mueve", 0});
            }),
        vt::FakeView::make().style(vt::at(500, 80, 160, 100)).background(kPlain).hover_background(kHover));
  };
  s.init = [](vt::FakeState&, const vt::FakeHandle& handle) {
    handle.spawn([h = handle.clone()] {
      std::string line;
      while (std::getline(std::cin, line)) h.dispatch(vt::FakeMsg{line, 0});
      return vt::FakeMsg{"fin-de-entrada", 0};
    });
  };
  s.update = [place](vt::FakeState&, const vt::FakeMsg& m, const vt::FakeHandle& handle) {
    place->x += place->dx;
    place->y += place->dy;
    place->dx = place->dy = 0.0F;
    if (m.tag == "suelto") std::cout << "app: suelto en " << place->x << "," << place->y << std::endl;
    if (m.tag == "quit") handle.quit();
  };
  EXPECT_EQ(ui::run<vt::FakeApp>(), 0);
}

// Captures the window until `ok` holds for its picture or the time is up; the last picture.
vt::Image capture_until(const std::string& display, std::uint64_t window, const std::function<bool(const vt::Image&)>& ok,
                        std::chrono::milliseconds limit = 10s) {
  vt::Image last;
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (auto cap = vt::capture_window(display, window); cap && cap->image.width >= 700) {
      last = std::move(cap->image);
      if (ok(last)) break;
    }
    std::this_thread::sleep_for(50ms);
  }
  return last;
}

// Until `want` comes, the application's own lines.
bool wait_line(vt::RunningChild& app, const std::string& want, std::string& seen, std::chrono::milliseconds limit = 10s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    const auto l = app.read_line(200ms);
    if (!l || !l->starts_with("app: ")) continue;
    seen += *l + "\n";
    if (*l == want) return true;
  }
  return false;
}

TEST(XvfbPointer, HoverShowsItsFillAndADragMovesTheBlock) {
  auto started = sonda::VentanaHija::start("XvfbPointer.App", "xvfb-puntero", kTitle);
  ASSERT_TRUE(started.has_value()) << started.error();
  auto& app = started->app;
  const std::uint64_t* window = &started->window;
  const std::string id = std::to_string(*window);
  const std::string& display = started->server.display();
  const auto block = vt::scene::pixel_of(kBlock);
  const auto background = vt::scene::pixel_of(kBackground);
  const auto hover = vt::scene::pixel_of(kHover);
  const auto plain = vt::scene::pixel_of(kPlain);

  vt::Image first = capture_until(display, *window, [&](const vt::Image& i) { return vt::near(i.at(140, 340), block); });
  ASSERT_TRUE(vt::near(first.at(140, 340), block)) << "the first frame did not come";
  EXPECT_TRUE(vt::near(first.at(580, 130), plain));

  // Resting on the hover node.
  ASSERT_TRUE(xdotool(display, {"mousemove", "--window", id, "--sync", "580", "130"}));
  vt::Image hovered = capture_until(display, *window, [&](const vt::Image& i) { return vt::near(i.at(600, 150), hover); });
  EXPECT_EQ(vt::save_png(hovered, vt::frames_folder() / "xvfb-hover.png"), "");
  EXPECT_TRUE(vt::near(hovered.at(600, 150), hover)) << "the hover fill shows under the pointer";
  EXPECT_TRUE(vt::near(hovered.at(140, 340), block));

  // Leaving it takes the fill away again.
  ASSERT_TRUE(xdotool(display, {"mousemove", "--window", id, "--sync", "900", "500"}));
  vt::Image left = capture_until(display, *window, [&](const vt::Image& i) { return vt::near(i.at(600, 150), plain); });
  EXPECT_TRUE(vt::near(left.at(600, 150), plain));

  // Dragging the block by (+200, +50) in steps.
  ASSERT_TRUE(xdotool(display, {"mousemove", "--window", id, "--sync", "140", "340"}));
  ASSERT_TRUE(xdotool(display, {"mousedown", "1"}));
  for (const auto& [x, y] : {std::pair{190, 350}, {260, 370}, {340, 390}})
    ASSERT_TRUE(xdotool(display, {"mousemove", "--window", id, "--sync", std::to_string(x), std::to_string(y)}));
  ASSERT_TRUE(xdotool(display, {"mouseup", "1"}));
  std::string seen;
  EXPECT_TRUE(wait_line(*app, "app: suelto en 300,350", seen)) << seen;
  vt::Image dragged = capture_until(display, *window, [&](const vt::Image& i) {
    return vt::near(i.at(340, 390), block) && vt::near(i.at(120, 320), background);
  });
  EXPECT_EQ(vt::save_png(dragged, vt::frames_folder() / "xvfb-drag.png"), "");
  EXPECT_TRUE(vt::near(dragged.at(340, 390), block)) << "the block is drawn at its new place";
  EXPECT_TRUE(vt::near(dragged.at(375, 425), block));
  EXPECT_TRUE(vt::near(dragged.at(120, 320), background)) << "and no longer at the old one";

  ASSERT_TRUE(app->write("quit\n"));
  const vt::ChildResult r = app->finish(30s);
  EXPECT_EQ(r.exit_code, 0) << r.err;
}

}  // namespace
