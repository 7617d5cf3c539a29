// Windows the application opens besides the primary one: their frames and their input, a
// reduced set of rules where clicks fire on the press.
#include <fmt/format.h>

#include <utility>

#include "vistral_compositor/render/hit.hpp"
#include "vistral_compositor/render/medicion.hpp"
#include "vistral_compositor/render/montaje.hpp"
#include "vistral_compositor/render/rango.hpp"
#include "vistral_entrada/rueda.hpp"
#include "vistral_hal/gpu.hpp"
#include "vistral_hal/raster.hpp"
#include "vistral_ui/eventloop.hpp"
#include "vistral_ui/runtime.hpp"

namespace vistral_ui {

namespace vc = vistral_compositor;
namespace hit = vc::render::hit;
namespace el = eventloop;
using vistral_hal::SurfaceError;

// Draws one frame of a secondary window with the primary window's renderer and GPU, then keeps the
// mounted nodes and their layout as the cache that handle_secondary_event tests input against.
// Does nothing without a primary window state or with an index out of range, as may happen once a
// window has closed.
void Runtime::render_secondary(std::size_t index) {
  if (!window_state || index >= secondary_windows.size()) return;
  SecondaryState& s = secondary_windows[index];
  // With no view_window the frame is still drawn, from an empty node.
  vc::ViewNode view = app_->view_window != nullptr ? app_->view_window(window_state->model_ref(), s.id) : vc::ViewNode{};

  auto acquired = s.surface->acquire();
  if (!acquired) {
    switch (acquired.error().kind()) {
      // No redraw is requested: asking again while the window is hidden would only repeat the
      // failure.
      case SurfaceError::Kind::Occluded:
        return;
      case SurfaceError::Kind::DeviceLost:
        // Every window shares the primary window's GPU stack: its rebuild serves them all.
        s.window->request_redraw();
        window_state->device_lost = true;
        window_state->window->request_redraw();
        return;
      // Other failures are met by configuring the surface again at its present size and trying on
      // the next redraw.
      default: {
        const auto& c = s.surface->configuration();
        s.surface->resize(c.width, c.height);
        s.window->request_redraw();
        return;
      }
    }
  }
  vistral_hal::Frame frame = std::move(*acquired);
  const float w = static_cast<float>(frame.width);
  const float h = static_cast<float>(frame.height);
  // The tree is emptied and mounted from scratch on every frame; there is no retained record here
  // as there is in build_hit_cache.
  s.tree->clear();
  vc::Mounted mounted = vc::render::montaje::mount(*s.tree, std::move(view));
  auto laid = s.tree->compute_with_measure_reciclando(mounted.root, w, h,
                                                      vc::render::medicion::MeasureCallback(*s.typesetter, mounted),
                                                      std::nullopt);
  if (!laid) return;  // the frame is skipped; the last render cache stays for input
  const float cx = static_cast<float>(s.cursor_x);
  const float cy = static_cast<float>(s.cursor_y);
  // Tested against this frame's layout, since node indices from an earlier tree may mean other
  // nodes now. s.hovered is not read here; it only tells cursor motion when to ask for a redraw.
  const auto hovered = hit::hit_test_pred(mounted.nodes, *laid, cx, cy, hit::Pred::Hover);
  std::optional<std::size_t> pressed;
  // A drop target is looked for only while a drag that carries a payload is under way.
  if (s.drag && s.drag->payload) pressed = hit::hit_test_pred(mounted.nodes, *laid, cx, cy, hit::Pred::Drop);
  s.scene.reset();
  // No over pass here: over-layer roots are painted where they stand.
  vc::render::rango::paint_range(s.scene, mounted.nodes, *laid, *s.typesetter, hovered, pressed, 0,
                                 mounted.nodes.size(), vistral_raster::Affine::identity(),
                                 vc::render::rango::OverRoot::Paint);
  // An error here is reported but does not end the frame: the GPU callbacks, the present and the
  // new cache still follow.
  if (auto r = vistral_hal::render(*window_state->renderer, window_state->hal, s.scene, frame,
                                   vistral_raster::BaseColor{0.0F, 0.0F, 0.0F, 1.0F});
      !r)
    el::aviso_error(fmt::format("render secundario error: {}", r.error().to_string()));
  // The view's GPU callbacks draw over the rasterised frame, in one submission when any ran.
  {
    vistral_hal::gpu::CommandEncoder encoder("vistral-ui-sec-gpu");
    bool ran = false;
    for (const vc::MountedNode& node : mounted.nodes) {
      const auto& paint = node.rare().gpu_paint;
      if (!paint) continue;
      const auto rect = laid->get(node.layout_id);
      // A node without a rectangle has nowhere to draw, so its callback is not run and does not
      // count towards the submission.
      if (!rect) continue;
      (*paint)(*window_state->hal.device, *window_state->hal.queue, encoder, frame.target_view, *rect, frame.width,
               frame.height);
      ran = true;
    }
    if (ran) window_state->hal.queue->submit(encoder.finish());
  }
  el::notificar_present(*s.window);
  // Takes the frame over, so whatever uses its target view has to be recorded and submitted by
  // now.
  s.surface->present(std::move(frame), window_state->hal);
  s.render_cache.reset();
  // Moved in only after the last use by painting and the callbacks. Replacing the cache
  // invalidates references into the old one, which matters to the event branches that hold them.
  s.render_cache.emplace(RenderCache{std::nullopt, std::nullopt, std::move(mounted), std::move(*laid)});
}

// Applies the message, then redraws the window it came from if that window still exists. The
// message is dispatched even when the index is out of range; only the redraw is dropped.
void Runtime::dispatch_and_render_secondary(std::size_t index, vc::AnyMsg message) {
  // Read before the dispatch, because afterwards the index may point at another window or past the
  // end.
  const std::optional<std::uint64_t> id =
      index < secondary_windows.size() ? std::optional(secondary_windows[index].id) : std::nullopt;
  dispatch_model(std::move(message));
  if (!id) return;
  // The update may have opened or closed windows: find this one again by its id.
  for (std::size_t i = 0; i < secondary_windows.size(); ++i) {
    if (secondary_windows[i].id == id) {
      render_secondary(i);
      return;
    }
  }
}

// Handles one event for the window at index, which must be valid: it is not checked here.
// Dispatching a message may add or remove windows and so leave s and any reference into its cache
// dangling. Each branch therefore updates s first and dispatches last, or copies the id beforehand
// and searches for the window again.
void Runtime::handle_secondary_event(std::size_t index, platform::WindowEvent event) {
  SecondaryState& s = secondary_windows[index];
  const auto send = [&](std::optional<vc::AnyMsg> m) {
    if (m) dispatch_and_render_secondary(index, std::move(*m));
  };
  // Calls the handler stored when the drag began, with phase 0 for motion and 1 for the release.
  // Only the velocity kind receives the velocity, and only the origin kind the offset of the press
  // within its node. An empty handler gives no message.
  const auto drag_call = [](const DragState& drag, std::uint8_t phase, float dx, float dy,
                            std::pair<float, float> velocity) {
    std::optional<vc::AnyMsg> message;
    std::visit(
        [&](const auto& k) {
          using K = std::decay_t<decltype(k)>;
          if (!k.handler) return;
          if constexpr (std::is_same_v<K, DragHandlerKind::Plain>) message = (*k.handler)(phase, dx, dy);
          else if constexpr (std::is_same_v<K, DragHandlerKind::WithOrigin>)
            message = (*k.handler)(phase, dx, dy, k.offset_x, k.offset_y);
          else message = (*k.handler)(phase, dx, dy, velocity.first, velocity.second);
        },
        drag.handler.kind);
    return message;
  };
  std::visit(
      [&](auto& e) {
        using E = std::decay_t<decltype(e)>;
        namespace ev = platform::ev;
        if constexpr (std::is_same_v<E, ev::Resized>) {
          s.surface->resize(e.width, e.height);
          render_secondary(index);
        } else if constexpr (std::is_same_v<E, ev::RedrawRequested> || std::is_same_v<E, ev::ScaleFactorChanged>) {
          render_secondary(index);
        } else if constexpr (std::is_same_v<E, ev::CloseRequested>) {
          // Later windows move down one index, and s must not be touched after this. No message is
          // dispatched for the close.
          secondary_windows.erase(secondary_windows.begin() + static_cast<std::ptrdiff_t>(index));
        } else if constexpr (std::is_same_v<E, ev::KeyboardInput>) {
          if (!window_state) return;
          // Releases reach on_key as well as presses, marked by the negated flag. The modifiers
          // are the last ones this window reported.
          vistral_entrada::KeyEvent key{tecla_de_ventana(e.key), e.key.text, s.modifiers, !e.key.pressed,
                                        e.key.repeat};
          send(app_->on_key(window_state->model_ref(), key));
        } else if constexpr (std::is_same_v<E, ev::ModifiersChanged>) {
          s.modifiers = e.modifiers;
        } else if constexpr (std::is_same_v<E, ev::CursorMoved>) {
          const float fx = static_cast<float>(e.x);
          const float fy = static_cast<float>(e.y);
          // While a drag lasts it takes all motion: hover changes and pointer-move handlers are
          // skipped.
          if (s.drag) {
            const float dx = static_cast<float>(e.x - s.drag->last_x);
            const float dy = static_cast<float>(e.y - s.drag->last_y);
            s.cursor_x = e.x;
            s.cursor_y = e.y;
            // Positions are stored before the early return and before sending, since sending
            // renders the window, which reads the cursor to find the drop target.
            s.drag->last_x = e.x;
            s.drag->last_y = e.y;
            // A repeated position is no movement: it yields neither a sample nor a message.
            if (dx == 0.0F && dy == 0.0F) return;
            // Only this kind uses a velocity on release, so only it collects samples. The oldest
            // go first once kMaxSamples is exceeded.
            if (std::holds_alternative<DragHandlerKind::WithVelocity>(s.drag->handler.kind)) {
              s.drag->samples.push_back(DragSample{clock_->now(), dx, dy});
              while (s.drag->samples.size() > DragState::kMaxSamples) s.drag->samples.erase(s.drag->samples.begin());
            }
            send(drag_call(*s.drag, 0, dx, dy, {0.0F, 0.0F}));
            return;
          }
          s.cursor_x = e.x;
          s.cursor_y = e.y;
          // Until a first frame has completed there is nothing to test against; the cursor
          // position is kept all the same.
          if (!s.render_cache) return;
          const auto& cache = *s.render_cache;
          const auto hovered = hit::hit_test_pred(el::input::main_hits(cache), cache.main.nodes, cache.main_layout, fx, fy, hit::Pred::Hover);
          // Redraws only when the node under the pointer changes, not on every motion.
          if (hovered != s.hovered) {
            s.hovered = hovered;
            s.window->request_redraw();
          }
          if (const auto i = hit::hit_test_pred(el::input::main_hits(cache), cache.main.nodes, cache.main_layout, fx, fy, hit::Pred::PointerMove)) {
            if (const auto r = cache.main_layout.get(cache.main.nodes[*i].layout_id))
              send((*cache.main.nodes[*i].rare().on_pointer_move)(fx - r->x, fy - r->y, r->width, r->height));
          }
        } else if constexpr (std::is_same_v<E, ev::MouseWheel>) {
          if (!s.render_cache) return;
          const auto [mouse_natural, touchpad_natural] = vistral_entrada::politica_rueda();
          float dx = 0.0F;
          float dy = 0.0F;
          bool natural = false;
          // Brings both sources to one scale and sign: y is flipped and 20 pixels count as one
          // line. One line of y = 1 gives dy = -1, and 40 pixels give dy = -2. Lines follow the
          // mouse setting, pixels the touchpad one.
          if (const auto* l = std::get_if<ev::MouseWheel::Lines>(&e.delta)) {
            dx = l->x;
            dy = -l->y;
            natural = mouse_natural;
          } else {
            const auto& p = std::get<ev::MouseWheel::Pixels>(e.delta);
            dx = static_cast<float>(p.x) / 20.0F;
            dy = -static_cast<float>(p.y) / 20.0F;
            natural = touchpad_natural;
          }
          // Reverses both axes after the conversion, so the -2 above becomes 2.
          if (natural) {
            dx = -dx;
            dy = -dy;
          }
          const auto& cache = *s.render_cache;
          // Only scrolling is offered here: unlike process_wheel there is no Ctrl zoom and no
          // fallback to on_wheel.
          const auto chain = hit::hit_test_scroll_chain(el::input::main_hits(cache), cache.main.nodes, cache.main_layout,
                                                        static_cast<float>(s.cursor_x), static_cast<float>(s.cursor_y));
          const std::uint64_t id = s.id;
          // The list of messages is complete before the first one is dispatched, so the loop no
          // longer needs the cache or the window's state.
          for (vc::AnyMsg& m : hit::consume_scroll_chain(cache.main.nodes, chain, dx, dy)) {
            dispatch_model(std::move(m));
          }
          // One render serves all the messages, and it happens even when nothing scrolled.
          for (std::size_t i = 0; i < secondary_windows.size(); ++i)
            if (secondary_windows[i].id == id) render_secondary(i);
        } else if constexpr (std::is_same_v<E, ev::MouseInput>) {
          if (e.button != ev::MouseButton::Left || !s.render_cache) return;
          const auto& cache = *s.render_cache;
          const float x = static_cast<float>(s.cursor_x);
          const float y = static_cast<float>(s.cursor_y);
          if (e.pressed) {
            // Clicks here fire on the press: no taps held back, no double taps or long presses.
            const auto i = hit::hit_test_pred(el::input::main_hits(cache), cache.main.nodes, cache.main_layout, x, y, hit::Pred::Click);
            if (!i) return;
            const vc::MountedNode& n = cache.main.nodes[*i];
            const auto& rare = n.rare();
            const auto rect = cache.main_layout.get(n.layout_id);
            const auto start = [&](DragHandlerKind kind) {
              // The press position becomes the last position, so the first motion is measured from
              // where the button went down.
              s.drag = DragState{rare.drag_data, {}, std::move(kind), s.cursor_x, s.cursor_y};
            };
            // The first match wins: velocity drag, drag with origin, plain drag, positioned click,
            // plain click. A node with a velocity or plain drag thus does not fire its click
            // handlers; one with draggable_at and a rectangle fires on_click_at as well as
            // starting the drag.
            if (rare.draggable_velocity) {
              start(DragHandlerKind{DragHandlerKind::WithVelocity{rare.draggable_velocity}});
            } else if (rare.draggable_at && rect) {
              std::optional<vc::AnyMsg> m;
              if (rare.on_click_at) m = (*rare.on_click_at)(x - rect->x, y - rect->y, rect->width, rect->height);
              start(DragHandlerKind{DragHandlerKind::WithOrigin{x - rect->x, y - rect->y, rare.draggable_at}});
              // Sent last: the message is already built and the drag already stored, and the
              // dispatch may replace the cache that n and rare point into.
              send(std::move(m));
            } else if (rare.draggable) {
              start(DragHandlerKind{DragHandlerKind::Plain{rare.draggable}});
            } else if (rare.on_click_at && rect) {
              send((*rare.on_click_at)(x - rect->x, y - rect->y, rect->width, rect->height));
            } else if (n.on_click) {
              send(*n.on_click);
            }
          } else if (s.drag) {
            DragState drag = std::move(*s.drag);
            // The drag is moved to a local and cleared before any dispatch, so the render below no
            // longer sees a drag or marks a drop target, and the handler survives even if the
            // window goes away.
            s.drag.reset();
            const std::uint64_t id = s.id;
            // The drop target hears first, with the payload, and the dragged node's own handler
            // gets its release second, whether or not the drop hit anything.
            if (drag.payload) {
              if (const auto i = hit::hit_test_pred(el::input::main_hits(cache), cache.main.nodes, cache.main_layout, x, y, hit::Pred::Drop)) {
                if (const auto& on_drop = cache.main.nodes[*i].rare().on_drop) {
                  if (auto m = (*on_drop)(*drag.payload)) dispatch_model(std::move(*m));
                }
              }
            }
            // Only velocity drags have samples to compute from; for the other kinds the result is
            // not passed on.
            if (auto m = drag_call(drag, 1, 0.0F, 0.0F, compute_drag_velocity(drag.samples, clock_->now())))
              dispatch_model(std::move(*m));
            // Both messages may have changed the list of windows, so this one is looked up by id
            // and rendered once, or not at all if it is gone.
            for (std::size_t i = 0; i < secondary_windows.size(); ++i)
              if (secondary_windows[i].id == id) render_secondary(i);
          }
        }
      },
      event);
}

}  // namespace vistral_ui
