#pragma once
// Small pieces of the runtime's tests: a clock moved by hand, styles that place a view, RGBA
// pictures with PNG files, and builders of the platform's window events.
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "vistral_layout/layout.hpp"
#include "vistral_ui/clock.hpp"
#include "vistral_ui/platform.hpp"

namespace vistral_ui_testing {

// A clock that stands still until the test moves it.
class ManualClock final : public vistral_ui::Clock {
 public:
  ManualClock();
  vistral_ui::Instant now() const override;
  void advance(std::chrono::nanoseconds by);
  void set(vistral_ui::Instant at);

 private:
  std::atomic<std::int64_t> ns_;
};

// A node of a fixed size at (x, y) of its parent.
vistral_layout::Style at(float x, float y, float w, float h);
// A node of a fixed size placed by its parent.
vistral_layout::Style fixed(float w, float h);
// A node filling its parent.
vistral_layout::Style fill();

using Rgba = std::array<std::uint8_t, 4>;

// An RGBA picture with straight alpha.
struct Image {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;

  Rgba at(std::uint32_t x, std::uint32_t y) const;
  bool empty() const { return width == 0 || height == 0; }
};

// Every channel within `tolerance`.
bool near(const Rgba& a, const Rgba& b, int tolerance = 3);
// Writes the picture as a PNG; the error's text when that fails.
std::string save_png(const Image& image, const std::filesystem::path& path);
// The folder pictures of test frames go to (created): frames/ under the working folder.
std::filesystem::path frames_folder();

// Builders of the platform's window events, as the loop hands them to the runtime.
namespace events {
vistral_ui::platform::WindowEvent resized(std::uint32_t width, std::uint32_t height);
vistral_ui::platform::WindowEvent close_requested();
vistral_ui::platform::WindowEvent redraw_requested();
vistral_ui::platform::WindowEvent focused(bool gained);
vistral_ui::platform::WindowEvent occluded(bool occluded);
vistral_ui::platform::WindowEvent scale_factor_changed();

// Queues an SDL window event (SDL_WINDOWEVENT_*) for the window, as the window system would.
void push_sdl_window_event(vistral_ui::platform::WindowId window, std::uint8_t sdl_event, std::int32_t data1 = 0,
                           std::int32_t data2 = 0);
// Queues an SDL key event for the window: the key (an SDL_Keycode) pressed or released, with
// `sdl_mod` (SDL_Keymod bits) as SDL stamps it, the modifier state once the key is taken into
// account (a Ctrl press carries Ctrl, its release no longer does).
void push_sdl_key(vistral_ui::platform::WindowId window, std::int32_t keycode, bool pressed, std::uint16_t sdl_mod);
// Queues an SDL mouse button event (SDL_BUTTON_*) at (x, y) of the window.
void push_sdl_button(vistral_ui::platform::WindowId window, std::uint8_t button, bool pressed, std::int32_t x,
                     std::int32_t y);
}  // namespace events

}  // namespace vistral_ui_testing
