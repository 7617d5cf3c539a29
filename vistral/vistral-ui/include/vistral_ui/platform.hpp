#pragma once
// The windowing and event-loop layer of the runtime, over SDL2: one event loop at a time per
// process, its windows, the events it reports for them, and the proxy other threads post
// through. Nothing of SDL shows here.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "vistral_entrada/entrada.hpp"
#include "vistral_hal/window.hpp"
#include "vistral_ui/clock.hpp"
#include "vistral_ui/proxy.hpp"
#include "vistral_ui/user_event.hpp"

struct SDL_Window;

namespace vistral_ui::platform {

using WindowId = std::uint64_t;

// What the loop does once the before-wait pass is over.
struct ControlFlow {
  enum class Kind : std::uint8_t { Wait, Poll, WaitUntil };
  Kind kind = Kind::Wait;
  Instant deadline{};  // WaitUntil only, on the loop's clock

  static ControlFlow wait() { return {}; }
  static ControlFlow poll() { return {Kind::Poll, {}}; }
  static ControlFlow wait_until(Instant t) { return {Kind::WaitUntil, t}; }
  bool operator==(const ControlFlow&) const = default;
};

// A key as the platform reports it; turned into the toolkit's key by the keyboard routing.
struct KeyInput {
  struct Named {  // a named key, by its UI Events name ("Enter", "ArrowUp", "Super", "F13" …)
    std::string name;
  };
  struct Character {  // the text the key produces under the current layout
    std::string text;
  };
  struct Unidentified {};  // a key the platform cannot name, or a dead key
  std::variant<Named, Character, Unidentified> logical;
  std::optional<std::string> text;
  bool pressed = true;
  bool repeat = false;  // the platform's own repeat
};

// Window events. An uncovered window (exposed, shown, restored) also gets a redraw request from
// the layer itself: frames of a covered window are skipped without asking for another.
namespace ev {
struct Resized {  // new inner size in pixels
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};
struct CloseRequested {};
struct Focused {
  bool gained = true;
};
struct RedrawRequested {};
struct Occluded {  // hidden or minimised (true), shown or restored again (false)
  bool occluded = true;
};
struct ScaleFactorChanged {};  // the window moved to another display
struct Moved {  // where the window's inside now is on the screen
  std::int32_t x = 0;
  std::int32_t y = 0;
};
struct KeyboardInput {
  KeyInput key;
};
// Reported before the key or pointer event that comes with a change of the modifier keys.
struct ModifiersChanged {
  vistral_entrada::Modifiers modifiers;
};
struct DroppedFile {  // one event per file
  std::filesystem::path path;
};
struct MouseWheel {
  struct Lines {  // a wheel's notches
    float x = 0.0F;
    float y = 0.0F;
  };
  struct Pixels {  // a touchpad's movement
    double x = 0.0;
    double y = 0.0;
  };
  std::variant<Lines, Pixels> delta;
};
struct CursorMoved {  // window pixels
  double x = 0.0;
  double y = 0.0;
};
enum class MouseButton : std::uint8_t { Left, Right, Middle, Back, Forward, Other };
struct MouseInput {
  MouseButton button = MouseButton::Left;
  bool pressed = true;
};
enum class TouchPhase : std::uint8_t { Started, Moved, Ended, Cancelled };
struct Touch {
  std::uint64_t id = 0;
  TouchPhase phase = TouchPhase::Started;
  double x = 0.0;  // window pixels
  double y = 0.0;
};
// Two-finger gestures. SDL reports them only for touch screens, as one movement of both
// fingers at a time: a gesture starts with its first movement and ends when fewer than two
// fingers remain.
enum class GesturePhase : std::uint8_t { Started, Moved, Ended, Cancelled };
struct Pinch {
  GesturePhase phase = GesturePhase::Started;
  double delta = 0.0;  // the change of the fingers' distance (Moved only)
};
struct Rotation {
  GesturePhase phase = GesturePhase::Started;
  float delta = 0.0F;  // degrees (Moved only)
};
}  // namespace ev
using WindowEvent = std::variant<ev::Resized, ev::CloseRequested, ev::Focused, ev::RedrawRequested,
                                 ev::Occluded, ev::ScaleFactorChanged, ev::KeyboardInput,
                                 ev::ModifiersChanged, ev::DroppedFile, ev::MouseWheel, ev::CursorMoved,
                                 ev::MouseInput, ev::Touch, ev::Pinch, ev::Rotation, ev::Moved>;

// The pointer's shapes, the same kinds in the same order as the view's cursor kinds.
enum class PointerShape : std::uint8_t {
  Default,
  Pointer,
  Text,
  Crosshair,
  Move,
  Grab,
  Grabbing,
  NotAllowed,
  Wait,
  Progress,
  Help,
  ColResize,
  RowResize,
  EwResize,
  NsResize,
  NeswResize,
  NwseResize,
  ZoomIn,
  ZoomOut,
};
inline constexpr std::size_t kPointerShapes = 19;
// SDL's system cursor (an SDL_SystemCursor value) that shows a shape. SDL has no grab, help or
// zoom cursors: the hand stands in for grab, the four-way arrow for grabbing, the arrow for help
// and zoom.
int system_cursor_for(PointerShape shape);

// The key SDL reports, with the text queued behind it, as the platform's key (see platform.cpp).
KeyInput key_input_from_sdl(std::int32_t keycode, std::uint16_t sdl_mod, const char* text, bool pressed,
                            bool repeat);
// SDL's modifier state as the toolkit's flags (GUI is `meta`).
vistral_entrada::Modifiers modifiers_from_sdl(std::uint16_t sdl_mod);

struct WindowAttributes {
  std::string title;
  std::uint32_t width = 0;  // inner size in logical pixels
  std::uint32_t height = 0;
};

struct LoopCore;

// One window of the loop, shared by the runtime and the window surface. Dropping the last
// reference closes it.
class Window {
 public:
  Window(std::shared_ptr<LoopCore> core, std::shared_ptr<vistral_hal::SdlWindow> window, WindowId id);
  ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  WindowId id() const { return id_; }
  std::string title() const;
  // The inner size in physical pixels.
  vistral_hal::PhysicalSize inner_size() const;
  // Coalesced per window and delivered after pending input.
  void request_redraw();
  void set_minimized(bool minimized);
  // Borderless full screen on the window's display, or none.
  void set_fullscreen(bool on);
  // Raises the window and asks for the input focus.
  void focus();
  // Tells the window system a frame is about to be presented (nothing to tell on SDL2).
  void pre_present_notify();
  // The pointer's shape over this window. SDL's cursor is one for the whole program: it is
  // changed only when the shape shown differs, and a window's own shape comes back when the
  // pointer enters it again.
  void set_pointer_shape(PointerShape shape);
  PointerShape pointer_shape() const;
  // How often set_pointer_shape was called (what the window system was asked, for tests).
  std::uint64_t pointer_shape_requests() const { return shape_requests_; }
  // What the GPU layer presents to.
  const std::shared_ptr<vistral_hal::SdlWindow>& surface_target() const { return window_; }
  SDL_Window* sdl() const;

 private:
  std::shared_ptr<LoopCore> core_;
  std::shared_ptr<vistral_hal::SdlWindow> window_;
  WindowId id_;
  std::uint64_t shape_requests_ = 0;
};

class EventLoop;

// The callbacks of the loop, all on the thread that runs it.
class Handler {
 public:
  virtual ~Handler() = default;
  // Once, when the loop starts (desktops never suspend; `suspended` is for tests).
  virtual void resumed(EventLoop& loop) = 0;
  virtual void suspended(EventLoop& loop) { (void)loop; }
  virtual void user_event(EventLoop& loop, UserEvent event) = 0;
  virtual void window_event(EventLoop& loop, WindowId id, WindowEvent event) = 0;
  // After each pass over the pending events and redraws.
  virtual void about_to_wait(EventLoop& loop) = 0;
};

// The video driver: SDL_VIDEODRIVER when set, else x11 with DISPLAY, else wayland with
// WAYLAND_DISPLAY; else why none can be used. (SDL left alone would fall back to an
// off-screen driver and show nothing.)
std::expected<std::string, std::string> choose_video_driver(const std::optional<std::string>& sdl_videodriver,
                                                            const std::optional<std::string>& display,
                                                            const std::optional<std::string>& wayland_display);

class EventLoop {
 public:
  // Chooses the driver and initialises SDL's video and events subsystems; the error text when
  // there is no usable display (SDL is then left untouched) or SDL fails. Only one loop exists
  // at a time.
  static std::expected<std::unique_ptr<EventLoop>, std::string> create(
      std::shared_ptr<const Clock> clock = steady_clock());
  ~EventLoop();
  EventLoop(const EventLoop&) = delete;
  EventLoop& operator=(const EventLoop&) = delete;

  Proxy create_proxy() const;
  const std::string& video_driver() const;
  const Clock& clock() const;

  // Runs until an exit is requested. After it returns, posts through the proxy fail.
  std::expected<void, std::string> run(Handler& handler);
  // One pass for tests: resumes on the first call, waits at most `timeout` for events (as the
  // control flow allows), handles them, the pending redraws and the before-wait pass.
  enum class PumpStatus : std::uint8_t { Continue, Exit };
  PumpStatus pump(Handler& handler, std::chrono::milliseconds timeout);

  // For the callbacks.
  std::expected<std::shared_ptr<Window>, std::string> create_window(const WindowAttributes& attributes);
  void exit();
  bool exiting() const;
  void set_control_flow(ControlFlow flow);
  ControlFlow control_flow() const;
  // Whether any window asked for a redraw that is not delivered yet.
  bool redraw_pending() const;

 private:
  explicit EventLoop(std::shared_ptr<LoopCore> core);
  std::shared_ptr<LoopCore> core_;
};

}  // namespace vistral_ui::platform
