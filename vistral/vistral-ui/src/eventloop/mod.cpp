// The runtime's lifecycle: resume, suspend, user events, the per-message path, the primary
// window's events and the pass before the loop waits.
#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "base/fatal.hpp"
#include "vistral_entrada/rueda.hpp"
#include "vistral_hal/memoria.hpp"
#include "vistral_ui/eventloop.hpp"
#include "vistral_ui/gestos.hpp"
#include "vistral_ui/vigia.hpp"
#include "vistral_ui/runtime.hpp"

namespace vistral_ui {

using vistral_compositor::AnyMsg;
namespace el = eventloop;

namespace {
// Size requested for the primary window at creation; later sizes arrive as Resized events.
constexpr std::uint32_t kWindowWidth = 1200;
constexpr std::uint32_t kWindowHeight = 640;
// Time between software key repeats once they have begun: at most 25 per second.
constexpr auto kRepeatInterval = std::chrono::milliseconds(40);
// Touchpads report pixels; 20 of them make one line.
constexpr float kPixelsPerLine = 20.0F;
}  // namespace

// ---- RuntimeState ----

RuntimeState::~RuntimeState() {
  // The resource fields go in the order they are declared (C++ alone would go backwards).
  window.reset();
  // Members without a reset are emptied by assigning a fresh value, which releases the old
  // contents at this point of the sequence.
  hal = vistral_hal::Hal();
  surface.reset();
  renderer.reset();
  scene.reset();
  overlay_compositor.reset();
  previous_path_coords.clear();
  blur_compositor.reset();
  color_filter_compositor.reset();
  model.reset();
  typesetter.reset();
  main_tree = vistral_layout::LayoutTree();
  overlay_tree = vistral_layout::LayoutTree();
  retained.reset();
  memos = {};
  render_cache.reset();
  recycled.reset();
  spare_layout.reset();
  drag.reset();
  selection.reset();
  anims = {};
  size_anims = {};
  heroes = {};
  a11y_adapter.reset();
  ripples = {};
  repaint_cache = {};
  boundary_detector.reset();
  pending_long_press.reset();
  pending_tap.reset();
  key_repeat.reset();
}

// Marks the last frame as stale but keeps its main tree and main layout as spares; the overlay and
// the hit tables are dropped. Until a new frame fills the cache, code that needs one, such as
// gestures or accessibility actions, finds nothing to act on. A second call is harmless: without a
// cache the spares stay as they are.
void RuntimeState::invalidar_render() {
  if (!render_cache) return;
  RenderCache cache = std::move(*render_cache);
  render_cache.reset();
  recycled = std::move(cache.main);
  spare_layout = std::move(cache.main_layout);
}

// The model is missing while an update runs and once suspended has taken it out. Asking for it at
// such a moment is a programming error, so it ends the process.
AnyState& RuntimeState::model_ref() {
  if (!model) base::fatal("model");
  return *model;
}

const AnyState& RuntimeState::model_ref() const {
  if (!model) base::fatal("model");
  return *model;
}

// The target is either a ready message, which is copied so the gesture stays usable, or a handler
// called with the stored position and size. A missing handler gives no message.
std::optional<AnyMsg> GestureResolved::fire() const {
  if (const auto* m = std::get_if<AnyMsg>(&target)) return *m;
  const auto& p = std::get<Positional>(target);
  if (!p.handler) return std::nullopt;
  return (*p.handler)(p.x, p.y, p.width, p.height);
}

// ---- Runtime ----

Runtime::Runtime(const AppTable& app, HandleCore h, std::shared_ptr<const Clock> clock)
    : handle(std::move(h)), app_(&app), clock_(clock ? std::move(clock) : steady_clock()) {}

// The primary window's state goes first, then the secondary windows, and a parked model last.
Runtime::~Runtime() {
  window_state.reset();
  secondary_windows.clear();
  parked.reset();
}

// Builds the window, the GPU stack and the model, in that order. Calling it again while a window
// exists does nothing. A failure here is fatal, unlike in rebuild_gpu_after_device_loss, because
// there is no earlier state to go on with.
void Runtime::resumed(platform::EventLoop& loop) {
  if (window_state) return;
  el::timing_hito("resumed:entrada");
  auto window = loop.create_window({app_->title(), kWindowWidth, kWindowHeight});
  if (!window) base::fatal("create window: " + window.error());
  // Only a handle tied to a real event loop may go on; the other kinds mean the runtime was set up
  // wrongly.
  switch (handle.kind()) {
    case HandleCore::Kind::EventLoop:
      break;
    case HandleCore::Kind::Detached:
      base::fatal("resumed sin event loop real");
    case HandleCore::Kind::Lifted:
      base::fatal("el runtime nunca corre con un handle lifteado");
  }
  // Built in a local and stored in window_state only at the end, so the rest of the runtime never
  // meets a half-filled state.
  auto st = std::make_unique<RuntimeState>();
  st->app = app_;
  st->clock = clock_;
  st->window = std::move(*window);
  // The bridge posts its requests through a proxy of its own.
  st->a11y_adapter = a11y::crear_adaptador(loop.create_proxy());

  el::timing_hito("resumed:antes-de-Hal");
  vistral_hal::memoria::conservar_entre_cuadros();
  auto hal = vistral_hal::Hal::new_inner();
  if (!hal) base::fatal("hal: " + hal.error().to_string());
  st->hal = std::move(*hal);
  el::timing_hito("resumed:Hal-listo");
  // Needs the finished hal, and so do the compositors below, which are built on its device.
  auto surface = vistral_hal::WindowSurface::create(st->hal, st->window->surface_target());
  if (!surface) base::fatal("surface: " + surface.error().to_string());
  st->surface.emplace(std::move(*surface));
  auto renderer = vistral_raster::Renderer::create();
  if (!renderer) base::fatal("renderer: " + renderer.error().to_string());
  st->renderer.emplace(std::move(*renderer));
  el::timing_hito("resumed:renderer-listo");

  st->overlay_compositor.emplace(*st->hal.device);
  st->blur_compositor.emplace(*st->hal.device);
  st->color_filter_compositor.emplace(*st->hal.device);
  st->typesetter.emplace();

  st->window->request_redraw();

  // After a suspension the application continues with the model it had; init runs only when there
  // is none to take up again.
  if (parked) {
    st->model = std::move(parked);
    parked.reset();
  } else {
    st->model.emplace(el::vigia::aplicar_init(*app_, handle));
  }

  st->anims = vistral_compositor::anim::AnimRegistry::make();
  st->size_anims = vistral_compositor::anim::SizeAnimRegistry::make();
  st->heroes = vistral_compositor::hero::HeroRegistry::make();
  st->repaint_cache = vistral_compositor::render::cache::RepaintCache::make();
  // The detector exists only when its hint is switched on; otherwise the optional stays empty.
  if (el::perf::boundary_hint()) st->boundary_detector.emplace(vistral_compositor::sugerencia::DetectorBoundaries::make());
  window_state = std::move(st);
}

// Releases the windows and everything on the GPU but parks the model for the next resumed.
// Secondary windows are closed and not reopened. When there is no primary state, a model parked
// earlier is left untouched.
void Runtime::suspended(platform::EventLoop& loop) {
  (void)loop;
  if (auto st = std::move(window_state)) {
    parked = std::move(st->model);
    st->model.reset();
    st.reset();
  }
  secondary_windows.clear();
  // A finger still down may never report its end. Remembered, it would keep window_event from
  // accepting a different finger as the first one after resuming.
  primary_touch.reset();
}

void Runtime::user_event(platform::EventLoop& loop, UserEvent event) {
  const el::perf::CronometroOtros cronometro;
  std::visit(
      [&](auto&& e) {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, UserEvent::Msg>) {
          dispatch_model(std::move(e.msg));
        } else if constexpr (std::is_same_v<E, UserEvent::Quit>) {
          loop.exit();
        } else if constexpr (std::is_same_v<E, UserEvent::OpenWindow>) {
          open_window(loop, std::move(e));
        } else if constexpr (std::is_same_v<E, UserEvent::CloseWindow>) {
          // An id that is no longer open is ignored. Erasing shifts the later entries, so indices
          // and references into the vector do not outlive this.
          auto it = std::find_if(secondary_windows.begin(), secondary_windows.end(),
                                 [&](const SecondaryState& s) { return s.id == e.id; });
          if (it != secondary_windows.end()) secondary_windows.erase(it);
        } else if constexpr (std::is_same_v<E, UserEvent::Minimize>) {
          if (window_state) window_state->window->set_minimized(e.minimize);
        } else if constexpr (std::is_same_v<E, UserEvent::Fullscreen>) {
          if (window_state) window_state->window->set_fullscreen(e.enter);
        } else if constexpr (std::is_same_v<E, UserEvent::Wake>) {
          // Only wakes the loop; its before-wait pass fires what is due.
        } else if constexpr (std::is_same_v<E, UserEvent::Accessibility>) {
          el::manejar_a11y(*this, std::move(e.event));
        } else if constexpr (std::is_same_v<E, UserEvent::FileDrop>) {
          aplicar_file_drop(std::move(e.path));
        }
      },
      std::move(event.value));
}

void Runtime::open_window(platform::EventLoop& loop, UserEvent::OpenWindow&& request) {
  // A second request with an open id brings that window forward instead of creating another, which
  // keeps ids unique in the list.
  for (SecondaryState& s : secondary_windows) {
    if (s.id == request.id) {
      s.window->focus();
      return;
    }
  }
  // Secondary windows draw with the primary window's GPU stack, so without it none can be opened.
  if (!window_state) return;
  auto window = loop.create_window({std::move(request.title), request.width, request.height});
  if (!window) {
    el::aviso_error(fmt::format("open_window: no pude crear la ventana: {}", window.error()));
    return;
  }
  // On failure the new window is still owned by the local and is destroyed on return; the list
  // only ever receives complete entries.
  auto surface = vistral_hal::WindowSurface::create(window_state->hal, (*window)->surface_target());
  if (!surface) {
    el::aviso_error(fmt::format("open_window: no pude crear la surface: {}", surface.error().to_string()));
    return;
  }
  (*window)->request_redraw();
  SecondaryState s;
  s.id = request.id;
  s.window = std::move(*window);
  s.surface.emplace(std::move(*surface));
  s.typesetter = std::make_unique<vistral_text::Typesetter>();
  s.tree = std::make_unique<vistral_layout::LayoutTree>();
  // Growing the vector may move the existing entries, so no reference to one may be held across
  // this call.
  secondary_windows.push_back(std::move(s));
}

// The only path by which a message changes the model: the state goes through the application's
// update by value and the result is put back. Unless the message is inert, the frame is then
// invalidated and a redraw requested. Messages arriving without a window are dropped.
void Runtime::dispatch_model(AnyMsg message) {
  if (!window_state) return;
  RuntimeState& st = *window_state;
  if (!st.model) base::fatal("model");
  // Asked before the update: afterwards the state no longer tells what the message found.
  const bool inert = app_->inert != nullptr && app_->inert(*st.model, message);
  // The model leaves the optional for the length of the update, and model_ref is fatal during that
  // time. The update must therefore work on the value it is given and not reach back into the
  // runtime for it.
  AnyState model = std::move(*st.model);
  st.model.reset();
  st.model.emplace(el::vigia::aplicar_update(*app_, std::move(model), std::move(message), handle));
  // Nothing the views read has changed: the last drawn frame stays what the state shows.
  if (inert) return;
  st.invalidar_render();
  st.window->request_redraw();
}

// Ends a running drag when the window loses focus, since the button's release may never be
// delivered here. The caller must have checked that window_state is set.
void Runtime::end_drag_on_focus_loss() {
  RuntimeState& st = *window_state;
  if (!st.drag) return;
  // Taken out of the state before its handler runs, so the message it yields already finds no drag
  // in progress.
  DragState drag = std::move(*st.drag);
  st.drag.reset();
  std::optional<AnyMsg> message;
  // The handler is called once more with no movement. The kinds differ only in what follows: plain
  // handlers get nothing else, those with an origin get their stored offset, and the rest get
  // zeros.
  std::visit(
      [&](const auto& k) {
        using K = std::decay_t<decltype(k)>;
        if (!k.handler) return;
        if constexpr (std::is_same_v<K, DragHandlerKind::Plain>) message = (*k.handler)(1, 0.0F, 0.0F);
        else if constexpr (std::is_same_v<K, DragHandlerKind::WithOrigin>)
          message = (*k.handler)(1, 0.0F, 0.0F, k.offset_x, k.offset_y);
        else message = (*k.handler)(1, 0.0F, 0.0F, 0.0F, 0.0F);
      },
      drag.handler.kind);
  if (message) {
    dispatch_model(std::move(*message));
    return;
  }
  // Without a message dispatch_model does not run, so the stale frame has to be replaced from
  // here.
  st.invalidar_render();
  st.window->request_redraw();
}

// Turns both kinds of wheel report into lines with y reversed, then reverses both axes if the
// device scrolls naturally. A touchpad report of y 40 is 2 lines and gives dy -2, or 2 with
// natural scrolling.
void Runtime::handle_wheel(RuntimeState& st, const platform::ev::MouseWheel& wheel) {
  const auto [mouse_natural, touchpad_natural] = vistral_entrada::politica_rueda();
  float dx = 0.0F;
  float dy = 0.0F;
  bool natural = false;
  if (const auto* lines = std::get_if<platform::ev::MouseWheel::Lines>(&wheel.delta)) {
    dx = lines->x;
    dy = -lines->y;
    natural = mouse_natural;
  } else {
    const auto& px = std::get<platform::ev::MouseWheel::Pixels>(wheel.delta);
    dx = static_cast<float>(px.x) / kPixelsPerLine;
    dy = -static_cast<float>(px.y) / kPixelsPerLine;
    natural = touchpad_natural;
  }
  if (natural) {
    dx = -dx;
    dy = -dy;
  }
  if (st.render_cache) {
    process_wheel(st, handle, dx, dy);
    return;
  }
  // Summed until the next frame has a render cache to scroll against.
  auto& pending = st.pending_wheel;
  // Several reports before the next frame add up: dy 1 and then 2 leaves 3 pending, so no movement
  // is lost.
  if (!pending) pending.emplace(0.0F, 0.0F);
  pending->first += dx;
  pending->second += dy;
  st.window->request_redraw();
}

// Secondary windows are looked up by id first; an id that matches none of them is treated as the
// primary window's. Touches are handled only for the primary window, where they are turned into
// mouse events.
void Runtime::window_event(platform::EventLoop& loop, platform::WindowId id, platform::WindowEvent event) {
  const el::perf::CronometroOtros cronometro(!std::holds_alternative<platform::ev::RedrawRequested>(event));
  for (std::size_t i = 0; i < secondary_windows.size(); ++i) {
    if (secondary_windows[i].window->id() == id) {
      handle_secondary_event(i, std::move(event));
      return;
    }
  }
  // The first finger of a touch screen is a mouse; other fingers are not used.
  if (const auto* t = std::get_if<platform::ev::Touch>(&event)) {
    const platform::ev::Touch touch = *t;
    const bool mine = primary_touch && *primary_touch == touch.id;
    const auto move = [&] { handle_primary_window_event(loop, platform::ev::CursorMoved{touch.x, touch.y}); };
    // One finger is followed at a time. If a second lands while the first is down it is ignored,
    // and it stays ignored after the first lifts, until it starts a new touch.
    if (touch.phase == platform::ev::TouchPhase::Started && (!primary_touch || mine)) {
      primary_touch = touch.id;
      // The cursor has to move before the button goes down, or the press would land wherever the
      // pointer was last.
      move();
      handle_primary_window_event(loop, platform::ev::MouseInput{platform::ev::MouseButton::Left, true});
    } else if (mine && touch.phase == platform::ev::TouchPhase::Moved) {
      move();
    } else if (mine) {
      // Every phase other than start and move ends the touch and releases the button, so no press
      // is left hanging. The last position is delivered first, so that the release happens where
      // the finger was.
      primary_touch.reset();
      move();
      handle_primary_window_event(loop, platform::ev::MouseInput{platform::ev::MouseButton::Left, false});
    }
    return;
  }
  handle_primary_window_event(loop, std::move(event));
}

void Runtime::handle_primary_window_event(platform::EventLoop& loop, platform::WindowEvent event) {
  // Events still arriving after suspended has released the state are dropped here, so the handlers
  // below can rely on it.
  if (!window_state) return;
  RuntimeState& st = *window_state;
  std::visit(
      [&](const auto& e) {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, platform::ev::Resized>) {
          // A lost device's surface waits to be replaced at the window's size of that moment.
          if (!st.device_lost) st.surface->resize(e.width, e.height);
          st.window->request_redraw();
        } else if constexpr (std::is_same_v<E, platform::ev::CloseRequested>) {
          // The application may answer the close with a message of its own (and quit itself);
          // without one the loop ends at once.
          if (app_->on_close != nullptr) {
            if (auto message = app_->on_close(st.model_ref())) {
              dispatch_model(std::move(*message));
              return;
            }
          }
          loop.exit();
        } else if constexpr (std::is_same_v<E, platform::ev::RedrawRequested>) {
          // The rebuild waits until the redraw has returned, because it replaces the surface and
          // renderer the redraw is using. A rebuild that fails sets the flag again and requests
          // another frame, which leads back here.
          el::handle_redraw(st, handle);
          if (window_state && window_state->device_lost) rebuild_gpu_after_device_loss();
        } else if constexpr (std::is_same_v<E, platform::ev::ScaleFactorChanged>) {
          st.window->request_redraw();
        } else if constexpr (std::is_same_v<E, platform::ev::Moved>) {
          // Nothing drawn changes; only what assistive tools are told of where things are.
          if (st.a11y_adapter) st.a11y_adapter->window_origin(e.x, e.y);
        } else if constexpr (std::is_same_v<E, platform::ev::Focused>) {
          // Gaining the focus needs no action; only its loss can leave a drag unfinished.
          if (!e.gained) end_drag_on_focus_loss();
        } else if constexpr (std::is_same_v<E, platform::ev::KeyboardInput>) {
          handle_keyboard_input(e.key);
        } else if constexpr (std::is_same_v<E, platform::ev::ModifiersChanged>) {
          st.modifiers = e.modifiers;
        } else if constexpr (std::is_same_v<E, platform::ev::DroppedFile>) {
          aplicar_file_drop(e.path);
        } else if constexpr (std::is_same_v<E, platform::ev::MouseWheel>) {
          handle_wheel(st, e);
        } else if constexpr (std::is_same_v<E, platform::ev::CursorMoved>) {
          handle_cursor_moved(e.x, e.y);
        } else if constexpr (std::is_same_v<E, platform::ev::MouseInput>) {
          using B = platform::ev::MouseButton;
          // Right and middle buttons act on the press alone and their releases are ignored; the
          // left button needs both ends.
          if (e.pressed && e.button == B::Left) handle_left_press();
          else if (e.pressed && e.button == B::Right) handle_right_press();
          else if (e.pressed && e.button == B::Middle) handle_middle_press();
          else if (!e.pressed && e.button == B::Left) handle_left_release();
        } else if constexpr (std::is_same_v<E, platform::ev::Pinch>) {
          handle_pinch(*this, e);
        } else if constexpr (std::is_same_v<E, platform::ev::Rotation>) {
          handle_rotation(*this, e);
        }
      },
      event);
}

// Runs before each wait: fires what is due in the order key repeat, long press, held-back tap,
// then tells the loop how long it may sleep. A timer missing from the last part would fire only
// when some other event happened to wake the loop.
void Runtime::about_to_wait(platform::EventLoop& loop) {
  const el::perf::CronometroOtros cronometro;
  if (!window_state) {
    // Nothing can be due without a window: no deadline of a released state may keep waking us.
    loop.set_control_flow(platform::ControlFlow::wait());
    return;
  }
  // Read once, so every deadline in this pass is compared with the same instant.
  const Instant now = clock_->now();

  // The software key repeat. The first time it is due the pass only polls, so that events
  // already queued (the key's release above all) are seen before a repeat goes out.
  bool poll = false;
  // Skipped when the platform sends repeats itself, otherwise a held key would repeat twice over.
  if (!window_state->platform_repeats && window_state->key_repeat && now >= window_state->key_repeat->deadline) {
    RuntimeState& st = *window_state;
    if (!st.repeat_latch) {
      // With a deadline of 500 ms, the pass at 500 only sets the latch and polls. If the key is
      // still held in the pass at 501, the repeat goes out, the latch clears and the next deadline
      // is 541.
      st.repeat_latch = true;
      poll = true;
    } else {
      // Counted from now and not from the old deadline, so a late pass yields one repeat instead
      // of a burst to catch up.
      st.key_repeat->deadline = now + kRepeatInterval;
      st.repeat_latch = false;
      const platform::KeyInput& held = st.key_repeat->held;
      vistral_entrada::KeyEvent event{tecla_de_ventana(held), held.text, st.modifiers, false, true};
      if (auto message = app_->on_key(st.model_ref(), event)) dispatch_model(std::move(*message));
    }
  }

  // A long press that is due.
  if (window_state->pending_long_press && now >= window_state->pending_long_press->deadline) {
    // Moved out and cleared before firing, so the press cannot fire twice and its message finds
    // none pending.
    PendingLongPress press = std::move(*window_state->pending_long_press);
    window_state->pending_long_press.reset();
    if (auto message = press.gesture.fire()) dispatch_model(std::move(*message));
  }
  // A held-back single tap whose press is over and whose time has come.
  if (window_state && window_state->pending_tap && window_state->pending_tap->released &&
      window_state->pending_tap->deadline && now >= *window_state->pending_tap->deadline) {
    AnyMsg message = std::move(window_state->pending_tap->message);
    window_state->pending_tap.reset();
    dispatch_model(std::move(message));
  }

  // Sleep until the earliest remaining deadline.
  std::optional<Instant> wake;
  // Keeps the earliest of the instants offered; while none has been offered, wake stays empty.
  const auto consider = [&wake](Instant t) { wake = wake ? std::min(*wake, t) : t; };
  if (window_state) {
    const RuntimeState& st = *window_state;
    if (st.pending_long_press) consider(st.pending_long_press->deadline);
    // A tap still held sets no alarm: the release is an event and brings another pass by itself.
    if (st.pending_tap && st.pending_tap->released && st.pending_tap->deadline) consider(*st.pending_tap->deadline);
    if (st.key_repeat && !st.platform_repeats) consider(st.key_repeat->deadline);
  }
  // Polling takes precedence over any deadline, so the loop comes straight back and the latched
  // repeat is decided on the next pass.
  if (poll) {
    loop.set_control_flow(platform::ControlFlow::poll());
    return;
  }
  // With nothing pending the loop sleeps until an event arrives.
  loop.set_control_flow(wake ? platform::ControlFlow::wait_until(*wake) : platform::ControlFlow::wait());
}

}  // namespace vistral_ui
