// Recovery from a lost GPU device: every GPU object of every window is replaced, and nothing
// drawn on the old device is used again. CPU-side state (the application, layout, memo and
// repaint caches, animations, the kept scene) survives untouched.
#include <fmt/format.h>

#include <utility>

#include "base/fatal.hpp"
#include "vistral_hal/compositors.hpp"
#include "vistral_hal/hal.hpp"
#include "vistral_hal/surface.hpp"
#include "vistral_raster/renderer.hpp"
#include "vistral_ui/eventloop.hpp"
#include "vistral_ui/runtime.hpp"

namespace vistral_ui {

namespace el = eventloop;

void Runtime::rebuild_gpu_after_device_loss() {
  if (!window_state) return;
  {
    RuntimeState& st = *window_state;
    st.device_lost = false;
    const std::shared_ptr<platform::Window> window = st.window;
    const auto retry_next_frame = [&] {
      st.device_lost = true;
      window->request_redraw();
    };

    // One presentation surface per window: the old one goes before the new instance asks.
    if (st.surface) st.surface->soltar_vk_surface();
    auto rebuilt = vistral_hal::Hal::recreate_for_window(window->surface_target());
    if (!rebuilt) {
      el::aviso_error(fmt::format("vistral-ui: rebuild de device tras DeviceLost falló: {}; reintento al próximo frame",
                                  rebuilt.error().to_string()));
      retry_next_frame();
      return;
    }
    auto& [hal, surface] = *rebuilt;
    auto renderer = vistral_raster::Renderer::create();
    if (!renderer) {
      el::aviso_error(fmt::format(
          "vistral-ui: el renderer vectorial no se pudo reinicializar tras DeviceLost: {}; reintento al próximo frame",
          renderer.error().to_string()));
      retry_next_frame();
      return;  // the new stack and surface go with `rebuilt`
    }
    st.overlay_compositor.emplace(*hal.device);
    st.blur_compositor.emplace(*hal.device);
    st.color_filter_compositor.emplace(*hal.device);
    st.surface.reset();
    st.surface.emplace(std::move(surface));
    st.renderer.reset();
    st.renderer.emplace(std::move(*renderer));
    st.hal = std::move(hal);

    // The over texture belongs to the lost device.
    st.over_texture.reset();
    st.over_fingerprint.reset();
    st.invalidar_render();
    st.gpu_passes = GpuPasses::Undetermined;
    window->request_redraw();
  }
  if (!window_state) base::fatal("state recién puesto");
  const vistral_hal::Hal& hal = window_state->hal;

  for (SecondaryState& s : secondary_windows) {
    // Released first for the same reason as the primary window's; on failure the window keeps
    // its old surface object, which answers DeviceLost and so brings the next attempt.
    if (s.surface) s.surface->soltar_vk_surface();
    auto surface = vistral_hal::WindowSurface::create(hal, s.window->surface_target());
    if (!surface) {
      el::aviso_error(fmt::format("vistral-ui: no se pudo rehacer la surface de una ventana secundaria tras DeviceLost: {}",
                                  surface.error().to_string()));
      continue;
    }
    s.surface.reset();
    s.surface.emplace(std::move(*surface));
    s.render_cache.reset();
    s.window->request_redraw();
  }
  el::aviso_error(fmt::format(
      "vistral-ui: stack GPU reconstruido tras DeviceLost (device+surface+renderer+compositores+{} secundaria/s).",
      secondary_windows.size()));
}

}  // namespace vistral_ui
