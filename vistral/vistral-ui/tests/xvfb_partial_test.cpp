// A window on a real X server whose notes move one at a time: each move is drawn only where it
// changed, and the window read back with xwd is the same, pixel for pixel, as after the window
// is shown again (unmapped and mapped), which draws the whole scene afresh.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>

#include "sonda.hpp"
#include "ventana_sonda.hpp"
#include "vistral_ui/app.hpp"
#include "vistral_ui/eventloop.hpp"
#include "vistral_ui_testing/fake_app.hpp"
#include "vistral_ui_testing/scene.hpp"
#include "vistral_ui_testing/xvfb.hpp"

namespace xvfb_partial {

namespace ui = vistral_ui;
namespace vc = vistral_compositor;
namespace vt = vistral_ui_testing;
using vt::xdotool;
using namespace std::chrono_literals;

const vc::Color kBackground{0.1F, 0.12F, 0.18F, 1.0F};
const vc::Color kNote{0.35F, 0.6F, 0.95F, 1.0F};
const vc::Color kLabel{0.05F, 0.05F, 0.05F, 1.0F};
constexpr const char* kTitle = "notas parciales";

// The child: rows of rounded, labelled notes; "move" takes the note the count names a row down.
// "cuenta" prints how many frames were drawn in part and how many were drawn again whole.
TEST(XvfbPartial, App) {
  if (!sonda::es("xvfb-parcial")) GTEST_SKIP() << "runs as a child of the real-server tests";
  vt::reset_fake_app();
  vt::Script& s = vt::script();
  s.title = kTitle;
  s.view = [](const vt::FakeState& st) {
    std::vector<vt::FakeView> kids;
    for (int i = 0; i < 16; ++i) {
      const float x = 30.0F + static_cast<float>(i % 8) * 95.0F;
      float y = 60.0F + static_cast<float>(i / 8) * 140.0F;
      if (i == st.counter % 16) y += 10.0F;
      kids.push_back(vt::FakeView::make()
                         .style(vt::at(x, y, 80.0F, 22.0F))
                         .background(kNote)
                         .radius(5.0)
                         .border(1.0, kLabel)
                         .children(vt::FakeView::make().style(vt::fill()).text("D" + std::to_string(i), 12.0F, kLabel)));
    }
    return vt::FakeView::make().style(vt::fill()).background(kBackground).children(std::move(kids));
  };
  s.init = [](vt::FakeState&, const vt::FakeHandle& handle) {
    handle.spawn([h = handle.clone()] {
      std::string line;
      while (std::getline(std::cin, line)) h.dispatch(vt::FakeMsg{line, line == "move" ? 1 : 0});
      return vt::FakeMsg{"fin-de-entrada", 0};
    });
  };
  s.update = [](vt::FakeState&, const vt::FakeMsg& m, const vt::FakeHandle& handle) {
    if (m.tag == "cuenta")
      std::cout << "app: parciales " << ui::eventloop::PARCIALES.load() << " enteros "
                << ui::eventloop::RETENIDOS.load() << std::endl;
    if (m.tag == "quit") handle.quit();
  };
  EXPECT_EQ(ui::run<vt::FakeApp>(), 0);
}

// The application's next own line.
std::string next_line(vt::RunningChild& app, std::chrono::milliseconds limit = 10s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    const auto l = app.read_line(200ms);
    if (l && l->starts_with("app: ")) return *l;
  }
  return {};
}

// The window's picture once two captures 150 ms apart agree.
vt::Image settled(const std::string& display, std::uint64_t window) {
  vt::Image last;
  for (int i = 0; i < 60; ++i) {
    std::this_thread::sleep_for(150ms);
    auto cap = vt::capture_window(display, window);
    if (!cap || cap->image.width < 700) continue;
    if (cap->image.rgba == last.rgba) break;
    last = std::move(cap->image);
  }
  return last;
}

TEST(XvfbPartial, MovedNotesShowWhatAWholeRepaintShows) {
  auto started = sonda::VentanaHija::start("XvfbPartial.App", "xvfb-parcial", kTitle);
  ASSERT_TRUE(started.has_value()) << started.error();
  auto& app = started->app;
  const std::uint64_t* window = &started->window;
  const std::string id = std::to_string(*window);
  const std::string& display = started->server.display();
  ASSERT_TRUE(vt::near(settled(display, *window).at(70, 75), vt::scene::pixel_of(kNote)));

  const auto counts = [&]() {
    EXPECT_TRUE(app->write("cuenta\n"));
    return next_line(*app);
  };
  const std::string start = counts();
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(app->write("move\n"));
  const vt::Image partial = settled(display, *window);
  const std::string moved = counts();
  EXPECT_EQ(vt::save_png(partial, vt::frames_folder() / "xvfb-partial-moved.png"), "");
  // Note 3 went ten pixels down; note 2 is back in line.
  EXPECT_TRUE(vt::near(partial.at(30 + 3 * 95 + 60, 60 + 10 + 18), vt::scene::pixel_of(kNote)));
  EXPECT_TRUE(vt::near(partial.at(30 + 2 * 95 + 60, 60 + 10 + 18), vt::scene::pixel_of(kBackground)));

  // Hidden and shown again: the window is drawn whole from the kept scene.
  ASSERT_TRUE(xdotool(display, {"windowunmap", "--sync", id}));
  ASSERT_TRUE(xdotool(display, {"windowmap", "--sync", id}));
  const vt::Image whole = settled(display, *window);
  const std::string shown = counts();
  EXPECT_EQ(vt::save_png(whole, vt::frames_folder() / "xvfb-partial-whole.png"), "");

  // "app: parciales P enteros R": the moves were drawn in part (a frame may take more than one),
  // and the window that came back was drawn whole.
  const auto field = [](const std::string& line, int n) {
    std::istringstream in(line);
    std::string word;
    long value = -1;
    for (int k = 0; k <= 2 * n + 2 && in >> word; ++k)
      if (k == 2 * n + 2) value = std::stol(word);
    return value;
  };
  EXPECT_GE(field(moved, 0), field(start, 0) + 1) << start << " / " << moved;
  EXPECT_GT(field(shown, 1), field(moved, 1)) << moved << " / " << shown;
  ASSERT_EQ(partial.width, whole.width);
  ASSERT_EQ(partial.height, whole.height);
  EXPECT_TRUE(partial.rgba == whole.rgba) << "the window drawn in part differs from its whole repaint";

  ASSERT_TRUE(app->write("quit\n"));
  const vt::ChildResult r = app->finish(30s);
  EXPECT_EQ(r.exit_code, 0) << r.err;
}

}  // namespace xvfb_partial
