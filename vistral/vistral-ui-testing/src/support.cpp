/*
 * Holds the small tools the tests share: a clock moved by hand, layout styles, pixel access and
 * comparison, PNG output, and made-up input. The events come in two kinds: some functions return a
 * toolkit window event for the caller to deliver, while the push functions put a raw SDL event in
 * SDL's queue, where it waits until the queue is read.
 */
#include "vistral_ui_testing/support.hpp"

#include <SDL.h>
#include <cairo.h>

#include <cstdlib>
#include <system_error>

namespace vistral_ui_testing {

namespace flex = vistral_layout::flex;

// An arbitrary origin well after the clock's epoch.
ManualClock::ManualClock() : ns_(std::chrono::nanoseconds(std::chrono::hours(1)).count()) {}

vistral_ui::Instant ManualClock::now() const { return vistral_ui::Instant{} + std::chrono::nanoseconds(ns_.load()); }

// A negative step turns the clock back.
void ManualClock::advance(std::chrono::nanoseconds by) { ns_ += by.count(); }

// The count is stored without conversion and now() reads it as nanoseconds, so Instant has to tick
// in nanoseconds.
void ManualClock::set(vistral_ui::Instant at) { ns_ = (at - vistral_ui::Instant{}).count(); }

flex::Style at(float x, float y, float w, float h) {
  flex::Style s;
  // Absolute placement takes the node out of the flow, so siblings neither move it nor are moved
  // by it.
  s.position = flex::Position::Absolute;
  s.inset.left = flex::Dimension::length(x);
  s.inset.top = flex::Dimension::length(y);
  s.size = {flex::Dimension::length(w), flex::Dimension::length(h)};
  return s;
}

flex::Style fixed(float w, float h) {
  flex::Style s;
  s.size = {flex::Dimension::length(w), flex::Dimension::length(h)};
  // Without this a container that is too small would squeeze the node below the size asked for.
  s.flex_shrink = 0.0F;
  return s;
}

flex::Style fill() {
  flex::Style s;
  s.size = {flex::Dimension::percent(1.0F), flex::Dimension::percent(1.0F)};
  return s;
}

// There is no bounds check: x must be below width and y below height. In a picture 10 wide, (3, 2)
// is pixel 23 and starts at byte 92.
Rgba Image::at(std::uint32_t x, std::uint32_t y) const {
  const std::size_t i = (static_cast<std::size_t>(y) * width + x) * 4;
  return {rgba[i], rgba[i + 1], rgba[i + 2], rgba[i + 3]};
}

// Alpha counts like the other channels, and a difference equal to the tolerance still passes. The
// bytes are widened to int so that the difference can be negative.
bool near(const Rgba& a, const Rgba& b, int tolerance) {
  for (std::size_t i = 0; i < 4; ++i) {
    if (std::abs(int(a[i]) - int(b[i])) > tolerance) return false;
  }
  return true;
}

// Returns an empty string on success and the reason otherwise. An error in making the folder is
// not reported by itself; the status of the write decides.
std::string save_png(const Image& image, const std::filesystem::path& path) {
  if (image.empty()) return "empty picture";
  std::error_code ec;
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), ec);
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(image.width),
                                                  static_cast<int>(image.height));
  // Cairo wants a flush before its pixels are touched directly, and mark_dirty afterwards so that
  // it notices the change.
  cairo_surface_flush(s);
  unsigned char* data = cairo_image_surface_get_data(s);
  const int stride = cairo_image_surface_get_stride(s);
  for (std::uint32_t y = 0; y < image.height; ++y) {
    // The step from row to row is cairo's stride, which is counted in bytes, so the offset is
    // added before the cast.
    auto* row = reinterpret_cast<std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
    for (std::uint32_t x = 0; x < image.width; ++x) {
      const Rgba p = image.at(x, y);
      const std::uint32_t a = p[3];
      // Cairo's ARGB32 holds colours already multiplied by alpha. Adding 127 rounds to the
      // nearest: 200 at alpha 128 is (25600 + 127) / 255 = 100.
      const auto pre = [a](std::uint32_t c) { return (c * a + 127) / 255; };
      row[x] = (a << 24) | (pre(p[0]) << 16) | (pre(p[1]) << 8) | pre(p[2]);
    }
  }
  cairo_surface_mark_dirty(s);
  const cairo_status_t status = cairo_surface_write_to_png(s, path.c_str());
  cairo_surface_destroy(s);
  return status == CAIRO_STATUS_SUCCESS ? std::string() : std::string(cairo_status_to_string(status));
}

// The folder lies under the current directory, so it depends on where the test is run. The path is
// returned even if the folder could not be made.
std::filesystem::path frames_folder() {
  std::filesystem::path dir = std::filesystem::current_path() / "frames";
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  return dir;
}

namespace events {

namespace ev = vistral_ui::platform::ev;

vistral_ui::platform::WindowEvent resized(std::uint32_t width, std::uint32_t height) {
  return ev::Resized{width, height};
}
vistral_ui::platform::WindowEvent close_requested() { return ev::CloseRequested{}; }
vistral_ui::platform::WindowEvent redraw_requested() { return ev::RedrawRequested{}; }
vistral_ui::platform::WindowEvent focused(bool gained) { return ev::Focused{gained}; }
vistral_ui::platform::WindowEvent occluded(bool occluded) { return ev::Occluded{occluded}; }
vistral_ui::platform::WindowEvent scale_factor_changed() { return ev::ScaleFactorChanged{}; }

// The meaning of data1 and data2 depends on the event; for SDL_WINDOWEVENT_RESIZED they are the
// new width and height.
void push_sdl_window_event(vistral_ui::platform::WindowId window, std::uint8_t sdl_event, std::int32_t data1,
                           std::int32_t data2) {
  SDL_Event e{};
  e.type = SDL_WINDOWEVENT;
  e.window.windowID = static_cast<Uint32>(window);
  e.window.event = sdl_event;
  e.window.data1 = data1;
  e.window.data2 = data2;
  // SDL copies the event into its queue, so a local one is enough.
  SDL_PushEvent(&e);
}

// Only the key event is queued, with no SDL_TEXTINPUT beside it. The modifiers travel in the event
// itself and SDL's own modifier state is not touched.
void push_sdl_key(vistral_ui::platform::WindowId window, std::int32_t keycode, bool pressed, std::uint16_t sdl_mod) {
  SDL_Event e{};
  e.type = pressed ? SDL_KEYDOWN : SDL_KEYUP;
  e.key.windowID = static_cast<Uint32>(window);
  e.key.state = pressed ? SDL_PRESSED : SDL_RELEASED;
  e.key.keysym.sym = keycode;
  // The scancode follows from the keycode through SDL's current key map, so the two agree.
  e.key.keysym.scancode = SDL_GetScancodeFromKey(keycode);
  e.key.keysym.mod = sdl_mod;
  SDL_PushEvent(&e);
}

void push_sdl_button(vistral_ui::platform::WindowId window, std::uint8_t button, bool pressed, std::int32_t x,
                     std::int32_t y) {
  SDL_Event e{};
  e.type = pressed ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
  e.button.windowID = static_cast<Uint32>(window);
  e.button.which = 0;
  e.button.button = button;
  e.button.state = pressed ? SDL_PRESSED : SDL_RELEASED;
  // Each press counts as a single click, however quickly one follows another.
  e.button.clicks = 1;
  e.button.x = x;
  e.button.y = y;
  SDL_PushEvent(&e);
}

}  // namespace events

}  // namespace vistral_ui_testing
