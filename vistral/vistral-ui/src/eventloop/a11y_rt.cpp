// The runtime's side of accessibility: publishing the last drawn frame and answering the
// bridge's requests.
#include <utility>

#include <SDL.h>

#include "vistral_ui/a11y.hpp"
#include "vistral_ui/runtime.hpp"

namespace vistral_ui::eventloop {

void push_a11y_tree(RuntimeState& st) {
  if (!st.render_cache || !st.a11y_adapter) return;
  const RenderCache& cache = *st.render_cache;
  std::optional<std::size_t> focused;
  if (st.focus) {
    for (std::size_t i = 0; i < cache.main.nodes.size(); ++i) {
      if (cache.main.nodes[i].rare().focus_id == st.focus) {
        focused = i;
        break;
      }
    }
  }
  auto events = st.a11y_adapter->update_if_active([&] {
    // Moves tell the adapter as they happen; asking here too covers a window system that did
    // not report where the window first appeared.
    int x = 0;
    int y = 0;
    SDL_GetWindowPosition(st.window->sdl(), &x, &y);
    st.a11y_adapter->window_origin(x, y);
    // A screen reader announces the window by its title, as every other window on the desktop.
    return a11y::build_tree(cache.main.nodes, cache.main_layout, focused, st.window->title(), a11y::TreeId::root());
  });
  if (events) events->raise();
}

void manejar_a11y(Runtime& rt, a11y::BridgeEvent event) {
  if (!rt.window_state) return;
  RuntimeState& st = *rt.window_state;
  if (std::holds_alternative<a11y::InitialTreeRequested>(event)) {
    if (st.render_cache) push_a11y_tree(st);
    else st.window->request_redraw();
    return;
  }
  const auto* req = std::get_if<a11y::ActionRequested>(&event);
  if (req == nullptr) return;  // deactivation: nothing to undo
  if (req->target < a11y::kPrimerNodo || !st.render_cache) return;
  const std::uint64_t index = req->target - a11y::kPrimerNodo;
  if (index >= st.render_cache->main.nodes.size()) return;
  switch (req->action) {
    case a11y::Action::Click: {
      auto message = a11y::mensaje_click(st.render_cache->main.nodes, st.render_cache->main_layout, index);
      if (message) rt.dispatch_model(std::move(*message));
      break;
    }
    case a11y::Action::Focus:
      st.focus = st.render_cache->main.nodes[index].rare().focus_id;
      st.invalidar_render();
      st.window->request_redraw();
      break;
    case a11y::Action::Other:
      break;
  }
}

}  // namespace vistral_ui::eventloop
