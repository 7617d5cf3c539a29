#pragma once
// A real X server with this test program running again as a child that shows one window: the
// child runs the probe test `filter` with VISTRAL_UI_SONDA set to `sonda`.
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "vistral_ui_testing/child.hpp"
#include "vistral_ui_testing/xvfb.hpp"

namespace sonda {

struct VentanaHija {
  vistral_ui_testing::Xvfb server;
  std::optional<vistral_ui_testing::RunningChild> app;
  std::uint64_t window = 0;

  // The server, the child, and the child's window found by its title.
  static std::expected<VentanaHija, std::string> start(const std::string& filter, const std::string& sonda,
                                                       const std::string& title) {
    auto server = vistral_ui_testing::Xvfb::start();
    if (!server) return std::unexpected(server.error());
    base::process::StartCommand cmd;
    cmd.program = std::filesystem::read_symlink("/proc/self/exe").string();
    cmd.args = {"--gtest_filter=" + filter};
    cmd.env = {{"DISPLAY", server->display()},
               {"SDL_VIDEODRIVER", "x11"},
               {"VISTRAL_UI_SONDA", sonda},
               {"ASAN_OPTIONS", "detect_leaks=0"}};
    auto app = vistral_ui_testing::RunningChild::start(cmd);
    if (!app) return std::unexpected(app.error());
    auto window = vistral_ui_testing::find_window(server->display(), title, std::chrono::seconds(60));
    if (!window) return std::unexpected(window.error());
    return VentanaHija{std::move(*server), std::move(*app), *window};
  }
};

}  // namespace sonda
