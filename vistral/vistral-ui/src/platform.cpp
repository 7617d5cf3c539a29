// The event loop over SDL2: driver choice, the subsystems' lifetime, windows, the user-event
// queue with its wake event, and the passes that deliver window events, user events, redraws and
// the before-wait callback.
#include "vistral_ui/platform.hpp"

#include <SDL.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <deque>
#include <mutex>
#include <numbers>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "base/env.hpp"
#include "x11_errors.hpp"

namespace vistral_ui::platform {

namespace {
// One loop at a time in the process.
std::atomic<bool> LOOP_EXISTS{false};
// Events taken from SDL in one pass at most, so a flood cannot keep one pass going for ever.
constexpr int kBatch = 256;
constexpr int kMaxPerPass = 16 * kBatch;
}  // namespace

// ---- The user-event queue ----

class UserQueue {
 public:
  explicit UserQueue(Uint32 wake_type) : wake_type_(wake_type) {}

  std::expected<void, UserEvent> send(UserEvent event) {
    std::lock_guard lock(mutex_);
    if (!open_) return std::unexpected(std::move(event));
    events_.push_back(std::move(event));
    // One wake event per empty → non-empty transition; should SDL's queue refuse it, the next
    // send tries again.
    if (!wake_pending_) {
      SDL_Event wake{};
      wake.type = wake_type_;
      wake_pending_ = SDL_PushEvent(&wake) == 1;
    }
    return {};
  }

  // Everything queued so far, in order.
  void take(std::deque<UserEvent>& out) {
    std::lock_guard lock(mutex_);
    out.swap(events_);
    wake_pending_ = false;
  }

  // Later sends fail; what is still queued is dropped.
  void close() {
    std::deque<UserEvent> dropped;
    {
      std::lock_guard lock(mutex_);
      open_ = false;
      dropped.swap(events_);
    }
  }

  Uint32 wake_type() const { return wake_type_; }

 private:
  std::mutex mutex_;
  std::deque<UserEvent> events_;
  bool open_ = true;
  bool wake_pending_ = false;
  Uint32 wake_type_;
};

std::expected<void, UserEvent> Proxy::send(UserEvent event) const { return queue_->send(std::move(event)); }

// ---- The loop's shared core ----

struct LoopCore {
  std::shared_ptr<const Clock> clock;
  std::shared_ptr<UserQueue> queue;
  std::string driver;
  ControlFlow flow;
  bool exit_requested = false;
  bool started = false;
  std::vector<WindowId> redraws;  // requested, in order, each window once
  std::vector<WindowId> redraws_delivering;
  std::unordered_set<WindowId> live;
  std::deque<UserEvent> user_scratch;
  std::array<SDL_Event, kBatch> batch{};
  // The modifier keys as the key events taken so far left them (SDL stamps each key event with
  // the state after it), and what each window was last told of them.
  std::uint16_t key_mod = 0;
  std::unordered_map<WindowId, std::uint16_t> told_mod;
  // Pointer shapes: SDL's cursors, made once each; the one shown; each window's own.
  std::array<SDL_Cursor*, kPointerShapes> cursors{};
  std::array<bool, kPointerShapes> cursor_tried{};  // a driver without cursors is asked once
  std::optional<PointerShape> shown;
  std::unordered_map<WindowId, PointerShape> shapes;
  // Two-finger gestures: the fingers down, the window they are on, whether a gesture runs.
  std::unordered_set<SDL_FingerID> fingers;
  WindowId gesture_window = 0;
  bool gesture_running = false;

  // Shows `shape` unless it is shown already.
  void show(PointerShape shape) {
    if (shown == shape) return;
    const auto k = static_cast<std::size_t>(shape);
    SDL_Cursor*& cursor = cursors[k];
    if (!cursor_tried[k]) {
      cursor_tried[k] = true;
      cursor = SDL_CreateSystemCursor(static_cast<SDL_SystemCursor>(system_cursor_for(shape)));
    }
    // A driver without cursors (the dummy one) shows nothing; the shape still counts as shown.
    if (cursor != nullptr) SDL_SetCursor(cursor);
    shown = shape;
  }

  ~LoopCore() {
    queue->close();
    for (SDL_Cursor* c : cursors)
      if (c != nullptr) SDL_FreeCursor(c);
    SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
    LOOP_EXISTS = false;
  }
};

std::expected<std::string, std::string> choose_video_driver(const std::optional<std::string>& sdl_videodriver,
                                                            const std::optional<std::string>& display,
                                                            const std::optional<std::string>& wayland_display) {
  if (sdl_videodriver && !sdl_videodriver->empty()) return *sdl_videodriver;
  if (display && !display->empty()) return std::string("x11");
  if (wayland_display && !wayland_display->empty()) return std::string("wayland");
  return std::unexpected(std::string("ni DISPLAY ni WAYLAND_DISPLAY están definidas"));
}

// ---- Keys ----

namespace {

// Keys that are not characters, by their UI Events names; the others go by SDL's own name.
std::optional<std::string> key_name(SDL_Keycode k) {
  switch (k) {
    case SDLK_RETURN:
    case SDLK_RETURN2:
    case SDLK_KP_ENTER: return "Enter";
    case SDLK_ESCAPE: return "Escape";
    case SDLK_BACKSPACE: return "Backspace";
    case SDLK_TAB: return "Tab";
    case SDLK_SPACE: return "Space";
    case SDLK_DELETE: return "Delete";
    case SDLK_INSERT: return "Insert";
    case SDLK_HOME: return "Home";
    case SDLK_END: return "End";
    case SDLK_PAGEUP: return "PageUp";
    case SDLK_PAGEDOWN: return "PageDown";
    case SDLK_UP: return "ArrowUp";
    case SDLK_DOWN: return "ArrowDown";
    case SDLK_LEFT: return "ArrowLeft";
    case SDLK_RIGHT: return "ArrowRight";
    case SDLK_LSHIFT:
    case SDLK_RSHIFT: return "Shift";
    case SDLK_LCTRL:
    case SDLK_RCTRL: return "Control";
    case SDLK_LALT:
    case SDLK_RALT: return "Alt";
    case SDLK_LGUI:
    case SDLK_RGUI: return "Super";
    case SDLK_CAPSLOCK: return "CapsLock";
    default: break;
  }
  if (k >= SDLK_F1 && k <= SDLK_F12) return "F" + std::to_string(k - SDLK_F1 + 1);
  if (k >= SDLK_F13 && k <= SDLK_F24) return "F" + std::to_string(k - SDLK_F13 + 13);
  // Every other key SDL knows by its scan code (media, browser, keypad functions …) has no
  // character of its own.
  if ((k & SDLK_SCANCODE_MASK) != 0) {
    const char* name = SDL_GetKeyName(k);
    return std::string(name != nullptr && *name != '\0' ? name : "Unidentified");
  }
  return std::nullopt;
}

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

}  // namespace

vistral_entrada::Modifiers modifiers_from_sdl(std::uint16_t m) {
  return {(m & KMOD_SHIFT) != 0, (m & KMOD_CTRL) != 0, (m & KMOD_ALT) != 0, (m & KMOD_GUI) != 0};
}

KeyInput key_input_from_sdl(std::int32_t keycode, std::uint16_t sdl_mod, const char* text, bool pressed,
                            bool repeat) {
  KeyInput key;
  key.pressed = pressed;
  key.repeat = repeat;
  if (text != nullptr && *text != '\0') key.text = std::string(text);
  if (keycode == SDLK_UNKNOWN) {
    key.logical = KeyInput::Unidentified{};
  } else if (auto name = key_name(keycode)) {
    if (*name == "Unidentified") key.logical = KeyInput::Unidentified{};
    else key.logical = KeyInput::Named{std::move(*name)};
  } else if (key.text) {
    key.logical = KeyInput::Character{*key.text};
  } else if (keycode > 0 && keycode < 0x110000 && keycode >= 0x20) {
    char32_t c = static_cast<char32_t>(keycode);
    if ((sdl_mod & KMOD_SHIFT) != 0 && c >= U'a' && c <= U'z') c = c - U'a' + U'A';
    std::string s;
    append_utf8(s, c);
    key.logical = KeyInput::Character{std::move(s)};
  } else {
    key.logical = KeyInput::Unidentified{};
  }
  return key;
}

// ---- Windows ----

Window::Window(std::shared_ptr<LoopCore> core, std::shared_ptr<vistral_hal::SdlWindow> window, WindowId id)
    : core_(std::move(core)), window_(std::move(window)), id_(id) {
  core_->live.insert(id_);
}

Window::~Window() {
  core_->live.erase(id_);
  core_->shapes.erase(id_);
  core_->told_mod.erase(id_);
  std::erase(core_->redraws, id_);
  window_.reset();  // the SDL window closes once the surface lets go of it too
}

SDL_Window* Window::sdl() const { return window_->sdl(); }

std::string Window::title() const { return SDL_GetWindowTitle(sdl()); }

vistral_hal::PhysicalSize Window::inner_size() const { return window_->inner_size(); }

void Window::request_redraw() {
  if (std::find(core_->redraws.begin(), core_->redraws.end(), id_) == core_->redraws.end())
    core_->redraws.push_back(id_);
}

void Window::set_minimized(bool minimized) {
  if (minimized) {
    SDL_MinimizeWindow(sdl());
  } else {
    SDL_RestoreWindow(sdl());
  }
}

void Window::set_fullscreen(bool on) { SDL_SetWindowFullscreen(sdl(), on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0); }

void Window::focus() { SDL_RaiseWindow(sdl()); }

void Window::pre_present_notify() {}

void Window::set_pointer_shape(PointerShape shape) {
  ++shape_requests_;
  core_->shapes[id_] = shape;
  core_->show(shape);
}

PointerShape Window::pointer_shape() const {
  const auto it = core_->shapes.find(id_);
  return it == core_->shapes.end() ? PointerShape::Default : it->second;
}

int system_cursor_for(PointerShape shape) {
  switch (shape) {
    case PointerShape::Default: return SDL_SYSTEM_CURSOR_ARROW;
    case PointerShape::Pointer: return SDL_SYSTEM_CURSOR_HAND;
    case PointerShape::Text: return SDL_SYSTEM_CURSOR_IBEAM;
    case PointerShape::Crosshair: return SDL_SYSTEM_CURSOR_CROSSHAIR;
    case PointerShape::Move: return SDL_SYSTEM_CURSOR_SIZEALL;
    case PointerShape::Grab: return SDL_SYSTEM_CURSOR_HAND;
    case PointerShape::Grabbing: return SDL_SYSTEM_CURSOR_SIZEALL;
    case PointerShape::NotAllowed: return SDL_SYSTEM_CURSOR_NO;
    case PointerShape::Wait: return SDL_SYSTEM_CURSOR_WAIT;
    case PointerShape::Progress: return SDL_SYSTEM_CURSOR_WAITARROW;
    case PointerShape::Help: return SDL_SYSTEM_CURSOR_ARROW;
    case PointerShape::ColResize:
    case PointerShape::EwResize: return SDL_SYSTEM_CURSOR_SIZEWE;
    case PointerShape::RowResize:
    case PointerShape::NsResize: return SDL_SYSTEM_CURSOR_SIZENS;
    case PointerShape::NeswResize: return SDL_SYSTEM_CURSOR_SIZENESW;
    case PointerShape::NwseResize: return SDL_SYSTEM_CURSOR_SIZENWSE;
    case PointerShape::ZoomIn:
    case PointerShape::ZoomOut: return SDL_SYSTEM_CURSOR_ARROW;
  }
  return SDL_SYSTEM_CURSOR_ARROW;
}

// ---- The loop ----

namespace {

Uint32 wake_event_type() {
  static const Uint32 type = SDL_RegisterEvents(1);
  return type;
}

// What SDL reports for a window, in the layer's terms; none for what the runtime does not use.
std::optional<WindowEvent> translate(LoopCore& core, const SDL_WindowEvent& w) {
  // A window closed already (SDL reports its hiding after the fact) has nobody to tell.
  if (!core.live.contains(w.windowID)) return std::nullopt;
  switch (w.event) {
    case SDL_WINDOWEVENT_SIZE_CHANGED: {
      SDL_Window* window = SDL_GetWindowFromID(w.windowID);
      int width = w.data1;
      int height = w.data2;
      if (window != nullptr) SDL_GetWindowSizeInPixels(window, &width, &height);
      return ev::Resized{static_cast<std::uint32_t>(std::max(width, 0)),
                         static_cast<std::uint32_t>(std::max(height, 0))};
    }
    case SDL_WINDOWEVENT_CLOSE:
      return ev::CloseRequested{};
    case SDL_WINDOWEVENT_FOCUS_GAINED:
      return ev::Focused{true};
    case SDL_WINDOWEVENT_FOCUS_LOST:
      return ev::Focused{false};
    case SDL_WINDOWEVENT_EXPOSED:
    case SDL_WINDOWEVENT_SHOWN:
    case SDL_WINDOWEVENT_RESTORED: {
      // Frames of a covered window are skipped without asking for another: ask now.
      const WindowId id = w.windowID;
      if (std::find(core.redraws.begin(), core.redraws.end(), id) == core.redraws.end())
        core.redraws.push_back(id);
      if (w.event == SDL_WINDOWEVENT_EXPOSED) return std::nullopt;
      return ev::Occluded{false};
    }
    case SDL_WINDOWEVENT_HIDDEN:
    case SDL_WINDOWEVENT_MINIMIZED:
      return ev::Occluded{true};
    case SDL_WINDOWEVENT_DISPLAY_CHANGED:
      return ev::ScaleFactorChanged{};
    case SDL_WINDOWEVENT_MOVED:
      return ev::Moved{w.data1, w.data2};
    case SDL_WINDOWEVENT_ENTER: {
      // The cursor is the program's: the window the pointer enters shows its own shape again.
      const auto it = core.shapes.find(w.windowID);
      core.show(it == core.shapes.end() ? PointerShape::Default : it->second);
      return std::nullopt;
    }
    default:
      return std::nullopt;
  }
}

ev::MouseButton mouse_button(Uint8 b) {
  switch (b) {
    case SDL_BUTTON_LEFT: return ev::MouseButton::Left;
    case SDL_BUTTON_RIGHT: return ev::MouseButton::Right;
    case SDL_BUTTON_MIDDLE: return ev::MouseButton::Middle;
    case SDL_BUTTON_X1: return ev::MouseButton::Back;
    case SDL_BUTTON_X2: return ev::MouseButton::Forward;
    default: return ev::MouseButton::Other;
  }
}

}  // namespace

EventLoop::EventLoop(std::shared_ptr<LoopCore> core) : core_(std::move(core)) {}

EventLoop::~EventLoop() {
  if (core_) core_->queue->close();
}

std::expected<std::unique_ptr<EventLoop>, std::string> EventLoop::create(std::shared_ptr<const Clock> clock) {
  auto driver = choose_video_driver(base::env::text("SDL_VIDEODRIVER"), base::env::text("DISPLAY"),
                                    base::env::text("WAYLAND_DISPLAY"));
  if (!driver) return std::unexpected(driver.error());
  bool expected = false;
  if (!LOOP_EXISTS.compare_exchange_strong(expected, true))
    return std::unexpected(std::string("ya hay un event loop en este proceso"));
  if (*driver == "x11") instalar_manejador_x11();
  // The choice is ours: an empty or stale SDL_VIDEODRIVER must not let SDL pick another driver.
  SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, driver->c_str(), SDL_HINT_OVERRIDE);
  // SIGINT and SIGTERM end the process as usual.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  // Each window's close request is routed; SDL does not decide when the program ends.
  SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
  // The window surface is a plain framebuffer: trying an accelerated one first only delays start.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  // Touch is turned into a pointer by the runtime itself, from the first finger only.
  SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "0");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
    std::string error = SDL_GetError();
    LOOP_EXISTS = false;
    return std::unexpected(std::move(error));
  }
  auto core = std::make_shared<LoopCore>();
  core->clock = clock ? std::move(clock) : steady_clock();
  core->queue = std::make_shared<UserQueue>(wake_event_type());
  core->driver = *driver;
  return std::unique_ptr<EventLoop>(new EventLoop(std::move(core)));
}

Proxy EventLoop::create_proxy() const { return Proxy(core_->queue); }
const std::string& EventLoop::video_driver() const { return core_->driver; }
const Clock& EventLoop::clock() const { return *core_->clock; }

std::expected<std::shared_ptr<Window>, std::string> EventLoop::create_window(const WindowAttributes& a) {
  SDL_Window* sdl = SDL_CreateWindow(a.title.c_str(), SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                                     static_cast<int>(a.width), static_cast<int>(a.height),
                                     SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
  if (sdl == nullptr) return std::unexpected(std::string(SDL_GetError()));
  SDL_EventState(SDL_DROPFILE, SDL_ENABLE);
  SDL_StartTextInput();
  const WindowId id = SDL_GetWindowID(sdl);
  return std::make_shared<Window>(core_, std::make_shared<vistral_hal::SdlWindow>(sdl, true), id);
}

void EventLoop::exit() { core_->exit_requested = true; }
bool EventLoop::exiting() const { return core_->exit_requested; }
void EventLoop::set_control_flow(ControlFlow flow) { core_->flow = flow; }
ControlFlow EventLoop::control_flow() const { return core_->flow; }
bool EventLoop::redraw_pending() const { return !core_->redraws.empty(); }

EventLoop::PumpStatus EventLoop::pump(Handler& handler, std::chrono::milliseconds timeout) {
  LoopCore& c = *core_;
  const auto exit_now = [&c] { return c.exit_requested; };
  if (!c.started) {
    c.started = true;
    handler.resumed(*this);
    if (exit_now()) return PumpStatus::Exit;
  }

  // Wait as the control flow says, never past the caller's time-out; pending redraws do not wait.
  int wait_ms = -1;
  if (!c.redraws.empty() || c.flow.kind == ControlFlow::Kind::Poll) {
    wait_ms = 0;
  } else if (c.flow.kind == ControlFlow::Kind::WaitUntil) {
    const auto left = c.flow.deadline - c.clock->now();
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    wait_ms = static_cast<int>(std::clamp<std::int64_t>(ms, 0, 24 * 3600 * 1000));
  }
  const auto budget = std::clamp<std::int64_t>(timeout.count(), 0, 24 * 3600 * 1000);
  if (wait_ms < 0 || wait_ms > budget) wait_ms = static_cast<int>(budget);
  if (wait_ms > 0) SDL_WaitEventTimeout(nullptr, wait_ms);

  // The events queued by now, in order.
  SDL_PumpEvents();
  int handled = 0;
  const auto drain_user = [&]() -> bool {
    c.queue->take(c.user_scratch);
    while (!c.user_scratch.empty()) {
      UserEvent e = std::move(c.user_scratch.front());
      c.user_scratch.pop_front();
      handler.user_event(*this, std::move(e));
      if (exit_now()) {
        c.user_scratch.clear();
        return false;
      }
    }
    return true;
  };
  // SDL2 reports no change of the modifier keys: a window is told of one before its next key or
  // pointer event. The state comes from the key events in queue order, never from
  // SDL_GetModState(), which is already the state after the last queued key: a queue drained
  // late (a long update) would otherwise give a Ctrl+E pressed meanwhile without its Ctrl.
  const auto modifiers_check = [&](WindowId id) {
    std::uint16_t& told = c.told_mod[id];
    if (told == c.key_mod) return;
    told = c.key_mod;
    handler.window_event(*this, id, ev::ModifiersChanged{modifiers_from_sdl(c.key_mod)});
  };
  while (handled < kMaxPerPass) {
    const int n = SDL_PeepEvents(c.batch.data(), kBatch, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT);
    if (n <= 0) break;
    for (int i = 0; i < n; ++i) {
      SDL_Event& e = c.batch[static_cast<std::size_t>(i)];
      if (exit_now()) {
        if (e.type == SDL_DROPFILE || e.type == SDL_DROPTEXT) SDL_free(e.drop.file);
        continue;
      }
      if (e.type == c.queue->wake_type()) {
        if (!drain_user()) continue;
      } else if (e.type == SDL_WINDOWEVENT) {
        if (auto we = translate(c, e.window)) handler.window_event(*this, e.window.windowID, std::move(*we));
      } else if (e.type == SDL_DROPFILE) {
        std::filesystem::path path(reinterpret_cast<const char8_t*>(e.drop.file));
        SDL_free(e.drop.file);
        handler.window_event(*this, e.drop.windowID, ev::DroppedFile{std::move(path)});
      } else if (e.type == SDL_DROPTEXT) {
        SDL_free(e.drop.file);
      } else if (e.type == SDL_KEYDOWN || e.type == SDL_KEYUP) {
        const WindowId id = e.key.windowID;
        c.key_mod = static_cast<std::uint16_t>(e.key.keysym.mod & (KMOD_SHIFT | KMOD_CTRL | KMOD_ALT | KMOD_GUI));
        modifiers_check(id);
        if (exit_now()) continue;
        std::string text;
        if (e.type == SDL_KEYDOWN) {
          // The text SDL queues right behind the key press belongs to it.
          if (i + 1 < n && c.batch[static_cast<std::size_t>(i) + 1].type == SDL_TEXTINPUT) {
            text = c.batch[static_cast<std::size_t>(i) + 1].text.text;
            c.batch[static_cast<std::size_t>(i) + 1].type = SDL_FIRSTEVENT;  // taken
          } else if (i + 1 == n) {
            SDL_Event next;
            if (SDL_PeepEvents(&next, 1, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) == 1 &&
                next.type == SDL_TEXTINPUT) {
              SDL_PeepEvents(&next, 1, SDL_GETEVENT, SDL_TEXTINPUT, SDL_TEXTINPUT);
              text = next.text.text;
            }
          }
        }
        handler.window_event(*this, id,
                             ev::KeyboardInput{key_input_from_sdl(e.key.keysym.sym, e.key.keysym.mod, text.c_str(),
                                                                  e.type == SDL_KEYDOWN, e.key.repeat != 0)});
      } else if (e.type == SDL_TEXTINPUT) {
        // Text with no key press before it (an input method's commit, a key the keyboard map
        // only learns while typing) is still what the person typed: it comes as a press of
        // that character.
        if (e.text.text[0] == '\0') continue;
        modifiers_check(e.text.windowID);
        if (exit_now()) continue;
        KeyInput key;
        key.pressed = true;
        key.text = std::string(e.text.text);
        key.logical = KeyInput::Character{*key.text};
        handler.window_event(*this, e.text.windowID, ev::KeyboardInput{std::move(key)});
      } else if (e.type == SDL_MOUSEWHEEL) {
        if (e.wheel.which == SDL_TOUCH_MOUSEID) continue;
        modifiers_check(e.wheel.windowID);
        if (exit_now()) continue;
        float x = e.wheel.preciseX;
        float y = e.wheel.preciseY;
        if (e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) {
          x = -x;
          y = -y;
        }
        handler.window_event(*this, e.wheel.windowID, ev::MouseWheel{ev::MouseWheel::Lines{x, y}});
      } else if (e.type == SDL_MOUSEMOTION) {
        if (e.motion.which == SDL_TOUCH_MOUSEID) continue;
        modifiers_check(e.motion.windowID);
        if (exit_now()) continue;
        handler.window_event(*this, e.motion.windowID, ev::CursorMoved{double(e.motion.x), double(e.motion.y)});
      } else if (e.type == SDL_MOUSEBUTTONDOWN || e.type == SDL_MOUSEBUTTONUP) {
        if (e.button.which == SDL_TOUCH_MOUSEID) continue;
        modifiers_check(e.button.windowID);
        if (exit_now()) continue;
        handler.window_event(*this, e.button.windowID,
                             ev::MouseInput{mouse_button(e.button.button), e.type == SDL_MOUSEBUTTONDOWN});
      } else if (e.type == SDL_FINGERDOWN || e.type == SDL_FINGERMOTION || e.type == SDL_FINGERUP) {
        // Finger positions are fractions of the window.
        SDL_Window* w = SDL_GetWindowFromID(e.tfinger.windowID);
        if (w == nullptr) continue;
        int pw = 0;
        int ph = 0;
        SDL_GetWindowSizeInPixels(w, &pw, &ph);
        const ev::TouchPhase phase = e.type == SDL_FINGERDOWN   ? ev::TouchPhase::Started
                                     : e.type == SDL_FINGERUP ? ev::TouchPhase::Ended
                                                              : ev::TouchPhase::Moved;
        if (e.type == SDL_FINGERDOWN) c.fingers.insert(e.tfinger.fingerId);
        if (e.type == SDL_FINGERUP) c.fingers.erase(e.tfinger.fingerId);
        c.gesture_window = e.tfinger.windowID;
        handler.window_event(*this, e.tfinger.windowID,
                             ev::Touch{static_cast<std::uint64_t>(e.tfinger.fingerId), phase,
                                       double(e.tfinger.x) * pw, double(e.tfinger.y) * ph});
        if (exit_now()) continue;
        if (c.gesture_running && c.fingers.size() < 2) {
          c.gesture_running = false;
          handler.window_event(*this, e.tfinger.windowID, ev::Pinch{ev::GesturePhase::Ended, 0.0});
          if (exit_now()) continue;
          handler.window_event(*this, e.tfinger.windowID, ev::Rotation{ev::GesturePhase::Ended, 0.0F});
        }
      } else if (e.type == SDL_MULTIGESTURE) {
        // SDL's gesture event names no window: it belongs to the window of its fingers.
        if (c.gesture_window == 0 || !c.live.contains(c.gesture_window)) continue;
        const WindowId id = c.gesture_window;
        if (!c.gesture_running) {
          c.gesture_running = true;
          handler.window_event(*this, id, ev::Pinch{ev::GesturePhase::Started, 0.0});
          if (exit_now()) continue;
          handler.window_event(*this, id, ev::Rotation{ev::GesturePhase::Started, 0.0F});
          if (exit_now()) continue;
        }
        handler.window_event(*this, id, ev::Pinch{ev::GesturePhase::Moved, double(e.mgesture.dDist)});
        if (exit_now()) continue;
        // SDL measures the turn in radians.
        handler.window_event(*this, id,
                             ev::Rotation{ev::GesturePhase::Moved,
                                          static_cast<float>(double(e.mgesture.dTheta) * 180.0 / std::numbers::pi)});
      }
      // A text event that follows no key press (an input method's commit) is not used.
    }
    handled += n;
    if (exit_now()) return PumpStatus::Exit;
    if (n < kBatch) break;
  }
  // Also messages whose wake event an earlier pass already took.
  if (!drain_user()) return PumpStatus::Exit;

  // Redraws after the input that came before them.
  c.redraws_delivering.swap(c.redraws);
  for (const WindowId id : c.redraws_delivering) {
    if (!c.live.contains(id)) continue;
    handler.window_event(*this, id, ev::RedrawRequested{});
    if (exit_now()) {
      c.redraws_delivering.clear();
      return PumpStatus::Exit;
    }
  }
  c.redraws_delivering.clear();

  handler.about_to_wait(*this);
  return exit_now() ? PumpStatus::Exit : PumpStatus::Continue;
}

std::expected<void, std::string> EventLoop::run(Handler& handler) {
  while (pump(handler, std::chrono::hours(24)) == PumpStatus::Continue) {
  }
  core_->queue->close();
  return {};
}

}  // namespace vistral_ui::platform
