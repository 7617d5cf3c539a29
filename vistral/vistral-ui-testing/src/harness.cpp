/*
 * Runs an application inside the test process: the event loop and the runtime share one manual
 * clock, and pump() steps them. The other stepping calls go through pump(), which remembers an
 * exit and from then on leaves the loop alone. Pictures are read back from the window's SDL
 * surface.
 */
#include "vistral_ui_testing/harness.hpp"

#include <SDL.h>

#include <cstdlib>
#include <stdexcept>
#include <thread>

namespace vistral_ui_testing {

namespace ui = vistral_ui;

// The variables are set before the loop is created, and the final 0 keeps a value the environment
// already has.
Harness::Harness(const ui::AppTable& app) : clock_(std::make_shared<ManualClock>()) {
  ::setenv("SDL_VIDEODRIVER", "dummy", 0);
  ::setenv("VISTRAL_PRESENT_MODE", "immediate", 0);
  auto loop = ui::platform::EventLoop::create(clock_);
  if (!loop) throw std::runtime_error("event loop: " + loop.error());
  loop_ = std::move(*loop);
  runtime_ = std::make_unique<ui::Runtime>(app, ui::HandleCore::event_loop(loop_->create_proxy()), clock_);
}

Harness::~Harness() {
  // The runtime holds a handle made from the loop's proxy, so it goes before the loop.
  runtime_.reset();
  loop_.reset();
}

bool Harness::pump(std::chrono::milliseconds timeout) {
  if (exited_) return false;
  exited_ = loop_->pump(*runtime_, timeout) == ui::platform::EventLoop::PumpStatus::Exit;
  return !exited_;
}

// False means that the loop exited; true can also mean that the passes ran out. Each pass pumps
// once or twice, so settle(3) pumps at most six times.
bool Harness::settle(int passes) {
  for (int i = 0; i < passes; ++i) {
    if (!pump()) return false;
    if (!loop_->redraw_pending()) {
      // One more pass picks up messages whose wake event is still on its way.
      if (!pump()) return false;
      if (!loop_->redraw_pending()) return true;
    }
  }
  return true;
}

// The limit is real time, whatever the manual clock says. The condition is tested first, so even a
// zero limit checks it once.
bool Harness::pump_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    // The pass that ended the loop may also have met the condition, hence one last look.
    if (!pump(std::chrono::milliseconds(2))) return done();
  }
  return true;
}

void Harness::redraw() {
  runtime_->window_state->window->request_redraw();
  pump();
}

void Harness::post(FakeMsg message) {
  handle().dispatch(std::move(message));
  pump();
}

Image window_pixels(const ui::platform::Window& window) {
  SDL_Surface* s = SDL_GetWindowSurface(window.sdl());
  Image img;
  if (s == nullptr) return img;
  img.width = static_cast<std::uint32_t>(s->w);
  img.height = static_cast<std::uint32_t>(s->h);
  img.rgba.resize(static_cast<std::size_t>(img.width) * img.height * 4);
  // The source rows may be padded (pitch), the copy's are packed at four bytes a pixel.
  SDL_ConvertPixels(s->w, s->h, s->format->format, s->pixels, s->pitch, SDL_PIXELFORMAT_RGBA32, img.rgba.data(),
                    s->w * 4);
  // The window surface has no alpha of its own.
  for (std::size_t i = 3; i < img.rgba.size(); i += 4) img.rgba[i] = 255;
  return img;
}

Image Harness::presented() const { return window_pixels(*runtime_->window_state->window); }

}  // namespace vistral_ui_testing
