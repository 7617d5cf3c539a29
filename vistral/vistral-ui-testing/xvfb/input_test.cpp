// Keys and clicks of a real X server (XTEST through xdotool) reaching the fake application.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "vistral_ui_testing/scene.hpp"
#include "vistral_ui_testing/xvfb.hpp"

namespace {

namespace vt = vistral_ui_testing;
using vt::xdotool;
using namespace std::chrono_literals;

// Lines of the application until `want` of them came or the time is up.
std::vector<std::string> lines(vt::RunningChild& app, std::size_t want, std::chrono::milliseconds limit = 10s) {
  std::vector<std::string> out;
  const auto end = std::chrono::steady_clock::now() + limit;
  while (out.size() < want && std::chrono::steady_clock::now() < end) {
    if (auto l = app.read_line(200ms)) out.push_back(*l);
  }
  return out;
}

// The fake application's input script in a window of an X server of its own.
struct Entrada {
  std::optional<vt::Xvfb> server;
  std::optional<vt::RunningChild> app;
  std::uint64_t window = 0;
  std::string id;  // the window, as xdotool takes it
};

void abrir_entrada(Entrada& e) {
  auto server = vt::Xvfb::start();
  ASSERT_TRUE(server.has_value()) << server.error();
  e.server.emplace(std::move(*server));
  base::process::StartCommand cmd;
  cmd.program = VISTRAL_UI_FAKE_APP;
  cmd.args = {"entrada"};
  cmd.env = {{"DISPLAY", e.server->display()}, {"SDL_VIDEODRIVER", "x11"}, {"ASAN_OPTIONS", "detect_leaks=0"}};
  auto app = vt::RunningChild::start(cmd);
  ASSERT_TRUE(app.has_value()) << app.error();
  e.app.emplace(std::move(*app));
  auto window = vt::find_window(e.server->display(), vt::script().title, 60s);
  ASSERT_TRUE(window.has_value()) << window.error();
  e.window = *window;
  e.id = std::to_string(*window);
}

TEST(XvfbInput, KeysAndAClickReachTheApplication) {
  Entrada e;
  ASSERT_NO_FATAL_FAILURE(abrir_entrada(e));
  auto& server = e.server;
  auto& app = e.app;
  const std::string& id = e.id;
  // The first frame must be up before the pointer can hit anything.
  const auto end = std::chrono::steady_clock::now() + 30s;
  while (std::chrono::steady_clock::now() < end) {
    auto cap = vt::capture_window(server->display(), e.window);
    if (cap && cap->image.width > 10 && vt::near(cap->image.at(5, 5), vt::scene::pixel_of(vt::scene::kBackground)))
      break;
    std::this_thread::sleep_for(50ms);
  }

  // A click fires at the release.
  ASSERT_TRUE(xdotool(server->display(), {"mousemove", "--window", id, "--sync", "210", "170"}));
  ASSERT_TRUE(xdotool(server->display(), {"mousedown", "1"}));
  EXPECT_TRUE(lines(*app, 1, 500ms).empty()) << "nothing at the press";
  ASSERT_TRUE(xdotool(server->display(), {"mouseup", "1"}));
  EXPECT_EQ(lines(*app, 1), std::vector<std::string>{"click"});

  // Keys, with the pointer inside the window and the window focused.
  ASSERT_TRUE(xdotool(server->display(), {"windowfocus", "--sync", id}));
  ASSERT_TRUE(xdotool(server->display(), {"key", "a"}));
  ASSERT_TRUE(xdotool(server->display(), {"key", "shift+a"}));
  ASSERT_TRUE(xdotool(server->display(), {"key", "ctrl+a"}));
  ASSERT_TRUE(xdotool(server->display(), {"key", "Tab"}));
  const std::vector<std::string> got = lines(*app, 12);
  // xdotool lets go of the modifier before the key, so the key's release comes without it.
  const std::vector<std::string> want = {
      "tecla car:a texto=a mods=0000 suelta=0 repite=0",
      "tecla car:a texto=- mods=0000 suelta=1 repite=0",
      "tecla nom:15 texto=- mods=1000 suelta=0 repite=0",  // Shift itself
      "tecla car:A texto=A mods=1000 suelta=0 repite=0",
      "tecla nom:15 texto=- mods=0000 suelta=1 repite=0",
      "tecla car:a texto=- mods=0000 suelta=1 repite=0",
      "tecla nom:16 texto=- mods=0100 suelta=0 repite=0",  // Control
      "tecla car:a texto=- mods=0100 suelta=0 repite=0",   // no text with Ctrl held
      "tecla nom:16 texto=- mods=0000 suelta=1 repite=0",
      "tecla car:a texto=- mods=0000 suelta=1 repite=0",
      "tecla nom:3 texto=- mods=0000 suelta=0 repite=0",  // Tab: no focusable node, so the application's
      "tecla nom:3 texto=- mods=0000 suelta=1 repite=0",
  };
  EXPECT_EQ(got, want);

  ASSERT_TRUE(app->write("quit\n"));
  const vt::ChildResult r = app->finish(30s);
  EXPECT_EQ(r.exit_code, 0) << r.err;
}

TEST(XvfbInput, ShortcutsPressedWhileTheUpdateIsBusyKeepTheirModifiers) {
  Entrada e;
  ASSERT_NO_FATAL_FAILURE(abrir_entrada(e));
  auto& server = e.server;
  auto& app = e.app;
  const std::string& id = e.id;
  ASSERT_TRUE(xdotool(server->display(), {"windowfocus", "--sync", id}));

  // The update holds the loop for a second; Ctrl+E and Alt+M are pressed within it, so they
  // wait in the queue until the update is over.
  ASSERT_TRUE(app->write("ocupado\n"));
  ASSERT_EQ(lines(*app, 1), std::vector<std::string>{"ocupado"});
  ASSERT_TRUE(xdotool(server->display(), {"key", "ctrl+e"}));
  ASSERT_TRUE(xdotool(server->display(), {"key", "alt+m"}));
  const std::vector<std::string> got = lines(*app, 9);
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(got.front(), "libre") << "the keys came while the update was busy";
  const std::vector<std::string> want = {
      "libre",
      "tecla nom:16 texto=- mods=0100 suelta=0 repite=0",
      "tecla car:e texto=- mods=0100 suelta=0 repite=0",  // Ctrl+E, as pressed
      "tecla nom:16 texto=- mods=0000 suelta=1 repite=0",
      "tecla car:e texto=- mods=0000 suelta=1 repite=0",
      "tecla nom:17 texto=- mods=0010 suelta=0 repite=0",
      "tecla car:m texto=m mods=0010 suelta=0 repite=0",  // Alt+M (X gives the text of the key with Alt)
      "tecla nom:17 texto=- mods=0000 suelta=1 repite=0",
      "tecla car:m texto=- mods=0000 suelta=1 repite=0",
  };
  EXPECT_EQ(got, want);

  ASSERT_TRUE(app->write("quit\n"));
  const vt::ChildResult r = app->finish(30s);
  EXPECT_EQ(r.exit_code, 0) << r.err;
}

}  // namespace
