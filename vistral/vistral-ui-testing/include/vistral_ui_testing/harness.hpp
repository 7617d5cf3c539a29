#pragma once
// The runtime of an application driven by a test in its own process: an event loop on SDL's
// dummy video driver, the runtime over the application's table with a clock the test moves, and
// the frames as they land in the window.
#include <chrono>
#include <functional>
#include <memory>

#include "vistral_ui/app.hpp"
#include "vistral_ui/platform.hpp"
#include "vistral_ui/runtime.hpp"
#include "vistral_ui_testing/fake_app.hpp"
#include "vistral_ui_testing/support.hpp"

namespace vistral_ui_testing {

class Harness {
 public:
  // SDL_VIDEODRIVER defaults to dummy and VISTRAL_PRESENT_MODE to immediate (frames are not paced
  // to a display) unless the caller set them.
  explicit Harness(const vistral_ui::AppTable& app = vistral_ui::app_table<FakeApp>());
  ~Harness();
  Harness(const Harness&) = delete;
  Harness& operator=(const Harness&) = delete;

  vistral_ui::platform::EventLoop& loop() { return *loop_; }
  vistral_ui::Runtime& runtime() { return *runtime_; }
  // The primary window's state (the window must be open).
  vistral_ui::RuntimeState& state() { return *runtime_->window_state; }
  ManualClock& clock() { return *clock_; }

  // One pass of the loop (the first one resumes); false once the loop is asked to exit.
  bool pump(std::chrono::milliseconds timeout = std::chrono::milliseconds(0));
  // Passes until no redraw is pending and the user-event queue was empty for a pass (at most
  // `passes` of them); false when the loop was asked to exit.
  bool settle(int passes = 64);
  // Passes until `done` holds, real time running out after `limit`.
  bool pump_until(const std::function<bool()>& done,
                  std::chrono::milliseconds limit = std::chrono::milliseconds(5000));
  // Requests a redraw of the primary window and delivers it.
  void redraw();
  // Posts a message through the runtime's handle and lets the loop apply it and draw.
  void post(FakeMsg message);
  FakeHandle handle() const { return FakeHandle(runtime_->handle); }

  // The pixels of the primary window as last presented.
  Image presented() const;

 private:
  std::shared_ptr<ManualClock> clock_;
  std::unique_ptr<vistral_ui::platform::EventLoop> loop_;
  std::unique_ptr<vistral_ui::Runtime> runtime_;
  bool exited_ = false;
};

// Reads a window's pixels from SDL's window surface.
Image window_pixels(const vistral_ui::platform::Window& window);

}  // namespace vistral_ui_testing
