#pragma once
// A real window on a private X server: Xvfb started for the test (1280 × 800 × 24, no TCP, the
// display number it picks itself), windows found with xdotool, and their pixels read back from
// the server with xwd and decoded here.
#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "vistral_ui_testing/child.hpp"
#include "vistral_ui_testing/support.hpp"

namespace vistral_ui_testing {

class Xvfb {
 public:
  // `screen`: width x height x depth of the server's one screen.
  static std::expected<Xvfb, std::string> start(std::chrono::milliseconds timeout = std::chrono::seconds(20),
                                                const std::string& screen = "1280x800x24");
  Xvfb(Xvfb&&) noexcept = default;
  Xvfb& operator=(Xvfb&&) noexcept = default;
  // The server ends with this object.
  ~Xvfb() = default;

  // ":<number>"
  const std::string& display() const { return display_; }

 private:
  Xvfb(RunningChild server, std::string display) : server_(std::move(server)), display_(std::move(display)) {}
  RunningChild server_;
  std::string display_;
};

// The id of a window whose title is `title` (characters outside ASCII match anything: window
// managers and tools disagree on how such a title is spelt), retrying until the time-out.
std::expected<std::uint64_t, std::string> find_window(const std::string& display, const std::string& title,
                                                      std::chrono::milliseconds timeout);

// Runs xdotool with `args` on the display (pointer and keys through XTEST); whether it succeeded.
bool xdotool(const std::string& display, std::vector<std::string> args);

struct WindowCapture {
  Image image;       // the window's inner area
  std::string name;  // the window's name (WM_NAME) as the server holds it
};

// The window's pixels as the X server holds them (xwd -id … -silent), decoded.
std::expected<WindowCapture, std::string> capture_window(const std::string& display, std::uint64_t window);

// Decodes an XWD image of a TrueColor visual (24 or 32 bits per pixel, either byte order).
std::expected<WindowCapture, std::string> decode_xwd(std::span<const std::uint8_t> bytes);

}  // namespace vistral_ui_testing
