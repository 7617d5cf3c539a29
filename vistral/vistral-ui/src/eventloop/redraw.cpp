// One frame of the primary window: the fast path re-rasterises the last scene when nothing could
// have changed the picture; the full path builds it again from the application's views.
#include <fmt/format.h>

#include <utility>

#include "base/fatal.hpp"
#include "vistral_compositor/render/hit.hpp"
#include "vistral_compositor/render/medicion.hpp"
#include "vistral_compositor/render/montaje.hpp"
#include "vistral_compositor/render/rango.hpp"
#include "vistral_hal/raster.hpp"
#include "vistral_raster/huella.hpp"
#include "vistral_ui/a11y.hpp"
#include "vistral_ui/eventloop.hpp"
#include "vistral_ui/gpu_pases.hpp"
#include "vistral_ui/runtime.hpp"

namespace vistral_ui::eventloop {

namespace vc = vistral_compositor;
namespace vr = vistral_raster;
namespace hit = vc::render::hit;
using vistral_hal::SurfaceError;

namespace {

constexpr vr::BaseColor kOpaqueBlack{0.0F, 0.0F, 0.0F, 1.0F};
constexpr vr::BaseColor kTransparent{0.0F, 0.0F, 0.0F, 0.0F};
// The selection highlight, (86, 148, 246, 80) of 255.
constexpr vr::Color kSelection{86.0F / 255.0F, 148.0F / 255.0F, 246.0F / 255.0F, 80.0F / 255.0F};
constexpr std::uint32_t kFailuresBeforeRebuild = 8;
constexpr std::uint32_t kFailuresWarned = 3;
constexpr std::uint32_t kFailuresRetried = 7;

void present(RuntimeState& st, vistral_hal::Frame&& frame) {
  timing_primer_present();
  notificar_present(*st.window);
  st.surface->present(std::move(frame), st.hal);
}

bool same_target(const std::weak_ptr<vistral_hal::gpu::Texture>& kept, const vistral_hal::Frame& frame) {
  const auto held = kept.lock();
  return held && held == frame.target_view.texture;
}

bool fast_path_allowed(const RuntimeState& st) {
  if (!st.render_cache || st.pending_long_press || st.drag) return false;
  if (st.animation_running || st.ripple_alive || st.overlay_present || st.gpu_passes != GpuPasses::No) return false;
  const auto& config = st.surface->configuration();
  return config.width == st.last_full_width && config.height == st.last_full_height;
}

// True when the frame is done (presented, or the device is lost); false sends it to the full
// path.
bool fast_path(RuntimeState& st) {
  st.fingerprint.reset();
  RETENIDOS.fetch_add(1);
  auto frame = st.surface->acquire();
  if (!frame) {
    if (frame.error().kind() == SurfaceError::Kind::DeviceLost) {
      st.device_lost = true;
      return true;
    }
    return false;
  }
  if (!vistral_hal::render(*st.renderer, st.hal, st.scene, *frame, kOpaqueBlack)) {
    st.kept_target.reset();
    return false;
  }
  present(st, std::move(*frame));
  perf::marcar_fin_present();
  if (modo_vsync_activo()) (void)st.model_ref();
  return true;
}

// Counts a failed acquisition; warns for the first few, asks for another frame up to the
// seventh, and gives up on the GPU stack at the eighth.
void acquisition_failed(RuntimeState& st, const SurfaceError& error) {
  switch (error.kind()) {
    case SurfaceError::Kind::Occluded:
      OCLUIDOS.fetch_add(1);
      return;
    case SurfaceError::Kind::DeviceLost:
      st.device_lost = true;
      return;
    default:
      break;
  }
  const std::uint32_t n = ++st.acquire_failures;
  if (n <= kFailuresWarned)
    aviso_error(fmt::format("vistral-ui: acquire falló ({}), salteo el frame ({}/{})", error.debug(), n,
                            kFailuresBeforeRebuild));
  if (n <= kFailuresRetried) {
    st.window->request_redraw();
    return;
  }
  aviso_error(fmt::format("vistral-ui: {} acquire fallidos seguidos (último: {}) → rehago el stack GPU",
                          kFailuresBeforeRebuild, error.debug()));
  st.acquire_failures = 0;
  st.device_lost = true;
}

// Each node that may leave a ghost is recorded alone, without its underlay, so a later frame
// that no longer shows it can fade out what it looked like.
void record_live_exits(RuntimeState& st, std::vector<vc::MountedNode>& nodes, const vistral_layout::ComputedLayout& layout) {
  for (const vc::anim::LiveExitNode& live : st.anims.live_exit_nodes(nodes)) {
    vc::MountedNode& node = nodes[live.index];
    if (!node.rare().enter_exit) base::fatal("nodo exit lleva anim");
    float cx = 0.0F;
    float cy = 0.0F;
    if (auto r = layout.get(node.layout_id)) {
      cx = r->x + r->width * 0.5F;
      cy = r->y + r->height * 0.5F;
    }
    auto underlay = std::exchange(node.underlay, nullptr);
    vr::Scene recording;
    vc::render::rango::paint_range(recording, nodes, layout, st.text(), std::nullopt, std::nullopt, live.index,
                                   live.end, vr::Affine::identity(), vc::render::rango::OverRoot::Paint);
    node.underlay = std::move(underlay);
    st.anims.store_live_exit(live.key, std::move(recording), cx, cy, *node.rare().enter_exit);
  }
}

// The selection's rectangles over the first node with its key, when that node shows plain text.
void paint_selection(RuntimeState& st, std::span<const vc::MountedNode> nodes,
                     const vistral_layout::ComputedLayout& layout) {
  if (!st.selection) return;
  for (const vc::MountedNode& node : nodes) {
    if (node.rare().selectable != st.selection->key) continue;
    if (!node.text || node.text->runs || node.text->spans) return;
    const auto rect = layout.get(node.layout_id);
    if (!rect) return;
    const vc::TextSpec text = *node.text;
    const vistral_text::Layout laid = input::build_selectable_layout(st.text(), text, rect->width);
    vistral_text::engine::Selection selection{st.selection->anchor, st.selection->focus};
    for (const auto& r : selection.geometry(laid)) {
      st.scene.fill(vr::FillRule::NonZero, vr::Affine::identity(), kSelection, std::nullopt,
                    vr::Rect{rect->x + r.x0, rect->y + r.y0, rect->x + r.x1, rect->y + r.y1});
    }
    return;
  }
}

// A frame the application's views could not be laid out for is not drawn: one warning per kind,
// and the window keeps its last picture (the kept scene shown again when it is all of that
// picture, that is when no GPU pass drew over it; else the frame goes back unpresented).
void frame_not_drawn(RuntimeState& st, vistral_hal::Frame&& frame, FalloCuadro kind,
                     const vistral_layout::LayoutError& error) {
  aviso_fallo_cuadro(kind, error);
  if (st.gpu_passes != GpuPasses::No) return;
  if (vistral_hal::render(*st.renderer, st.hal, st.scene, frame, kOpaqueBlack))
    present(st, std::move(frame));
  else
    st.kept_target.reset();
}

void full_path(RuntimeState& st, const HandleCore& handle) {
  const AnyState& model = st.model_ref();
  using Fase = perf::MedicionCuadro::Fase;
  perf::MedicionCuadro medida;
  medida.inicio();

  auto acquired = st.surface->acquire();
  if (!acquired) {
    acquisition_failed(st, acquired.error());
    return;
  }
  st.acquire_failures = 0;
  vistral_hal::Frame frame = std::move(*acquired);
  const std::uint32_t width = frame.width;
  const std::uint32_t height = frame.height;
  const float w = static_cast<float>(width);
  const float h = static_cast<float>(height);
  if (medida.activa()) perf::set_tam_view(sizeof(vc::ViewNode));
  medida.adquirido();

  // The views, with the frame's one instant for every animation.
  auto resolved = input::resolve_layout_builders(*st.app, model, w, h, st.text());
  if (!resolved) return frame_not_drawn(st, std::move(frame), FalloCuadro::LayoutBuilder, resolved.error());
  vc::ViewNode view = std::move(*resolved);
  const Instant now = st.clock->now();
  const bool sizes_running = vc::anim::reconcile_size_anim(view, st.size_anims, now);
  std::optional<vc::ViewNode> overlay_view = vigia::aplicar_view_overlay(*st.app, model);
  st.memo_scratch.clear();
  vc::render::memo::take_memo_builders(view, st.memo_scratch);
  if (medida.activa() && perf::tomar_censo()) {
    std::pair<std::size_t, std::size_t> censo{0, 0};
    vc::censo_rec(view, censo);
    perf::set_censo(censo.first, censo.second);
  }
  medida.fin_de(Fase::View);
  perf::FrameSample sample;

  // What the last frame left for reuse: the tree the last message set aside, else the render
  // cache of a frame that no message followed.
  std::optional<vistral_layout::ComputedLayout> storage = std::move(st.spare_layout);
  st.spare_layout.reset();
  std::optional<vc::Mounted> previous;
  if (st.recycled) {
    previous = std::move(st.recycled);
    st.recycled.reset();
  } else if (st.render_cache) {
    RenderCache cache = std::move(*st.render_cache);
    st.render_cache.reset();
    storage = std::move(cache.main_layout);
    previous = std::move(cache.main);
  }
  sample.mount_recycled = previous.has_value();
  sample.layout_recycled = storage.has_value() && storage->rects.capacity() > 0;

  // Room is left after the placeholders only when the splice below runs.
  auto remount = vc::render::retenido::mount_incremental_reciclando(
      st.main_tree, std::move(view), std::move(st.retained), std::move(previous),
      st.memo_scratch.empty() ? nullptr : &st.memos);
  st.retained = std::move(remount.retained);
  sample.layout_reused = remount.recycled;
  vc::Mounted mounted = std::move(remount.mounted);
  medida.fin_de(Fase::Mount);
  auto laid = st.main_tree.compute_with_measure_reciclando(
      mounted.root, w, h, vc::render::medicion::MeasureCallback(st.text(), mounted), std::move(storage));
  if (!laid) return frame_not_drawn(st, std::move(frame), FalloCuadro::Layout, laid.error());
  vistral_layout::ComputedLayout layout = std::move(*laid);
  if (!st.memo_scratch.empty()) {
    if (auto spliced = vc::render::memo::splice_memos(mounted, layout, st.memo_scratch, st.memos, st.text()); !spliced)
      return frame_not_drawn(st, std::move(frame), FalloCuadro::LayoutMemo, spliced.error());
  }
  medida.fin_de(Fase::Layout);

  bool anim_running = st.anims.reconcile(mounted.nodes, now);
  st.anims.prepare_underlays(mounted.nodes, now);
  const bool hero_running = st.heroes.reconcile(mounted.nodes, layout, now);
  anim_running = anim_running || sizes_running || hero_running;

  // The overlay is mounted fresh every frame. Where it takes the pointer, its hover target is
  // shown and the main tree's is not; elsewhere the pointer falls through to the main tree.
  const float cx = static_cast<float>(st.cursor_x);
  const float cy = static_cast<float>(st.cursor_y);
  std::optional<OverlayCache> overlay;
  bool pointer_on_overlay = false;
  if (overlay_view) {
    st.overlay_tree.clear();
    vc::Mounted ov = vc::render::montaje::mount(st.overlay_tree, std::move(*overlay_view));
    auto ov_laid = st.overlay_tree.compute_with_measure_reciclando(
        ov.root, w, h, vc::render::medicion::MeasureCallback(st.text(), ov), std::nullopt);
    if (!ov_laid) return frame_not_drawn(st, std::move(frame), FalloCuadro::LayoutOverlay, ov_laid.error());
    overlay.emplace(OverlayCache{std::nullopt, std::move(ov), std::move(*ov_laid)});
    pointer_on_overlay = input::overlay_takes_pointer(overlay->mounted.nodes, overlay->layout, cx, cy);
    if (pointer_on_overlay)
      overlay->hover_target = hit::hit_test_pred(overlay->mounted.nodes, overlay->layout, cx, cy, hit::Pred::Hover);
  }
  std::optional<std::size_t> main_hover;
  if (!pointer_on_overlay) main_hover = hit::hit_test_pred(mounted.nodes, layout, cx, cy, hit::Pred::Hover);
  std::optional<std::size_t> drop_target;
  if (st.drag && st.drag->payload) drop_target = hit::hit_test_pred(mounted.nodes, layout, cx, cy, hit::Pred::Drop);
  bool separate_overlay = false;
  if (overlay) {
    for (const vc::MountedNode& n : mounted.nodes) {
      if (n.rare().gpu_paint) {
        separate_overlay = true;
        break;
      }
    }
  }

  // Painting. The last scene stays beside the new one: the target may still hold its picture.
  std::swap(st.scene, st.previous_scene);
  st.scene.reset();
  vc::render::cache::paint_cached(st.scene, mounted.nodes, layout, st.text(), main_hover, drop_target, st.repaint_cache);
  if (st.boundary_detector) {
    const auto sugerencias = st.boundary_detector->observar(mounted.nodes, layout, main_hover, drop_target);
    perf::reportar_boundaries(sugerencias, perf::boundary_hint().value_or(perf::kHintPorDefecto));
  }
  record_live_exits(st, mounted.nodes, layout);
  st.anims.replay_ghosts(st.scene, now, width, height);
  paint_selection(st, mounted.nodes, layout);
  const bool ripple_alive = vc::ripple::paint_splashes(st.ripples, st.scene, mounted.nodes, layout, now);
  const auto paint_overlay = [&] {
    vc::render::rango::paint_range(st.scene, overlay->mounted.nodes, overlay->layout, st.text(), overlay->hover_target,
                                   std::nullopt, 0, overlay->mounted.nodes.size(), vr::Affine::identity(),
                                   vc::render::rango::OverRoot::Skip);
  };
  if (overlay && !separate_overlay) paint_overlay();
  medida.fin_de(Fase::Paint);

  // The fingerprint of what is about to be shown.
  const std::optional<FrameFingerprint> shown = st.fingerprint;
  if (auto hash = vr::huella::huella_escena(st.scene)) {
    const FrameFingerprint print{*hash, width, height};
    if (skip_habilitado() && st.fingerprint == print) (void)st.model_ref();
    st.fingerprint = print;
  } else {
    st.fingerprint.reset();
  }

  gpu_pases::Entrada gpu_in;
  gpu_in.main = gpu_pases::Tree{mounted.nodes, &layout, main_hover, drop_target};
  if (overlay)
    gpu_in.overlay = gpu_pases::Tree{overlay->mounted.nodes, &overlay->layout, overlay->hover_target, std::nullopt};
  gpu_in.separate_overlay = overlay && separate_overlay;

  // The window already shows this very picture: the last full frame presented the same scene at
  // the same size, nothing went over it on the GPU, and nothing moves. It is neither rasterised
  // nor presented; the window keeps its pixels, and the kept scene (equal to this one) still
  // serves an exposure through the fast path.
  const bool unchanged = st.fingerprint && st.fingerprint == shown && st.gpu_passes == GpuPasses::No &&
                         !anim_running && !ripple_alive && !gpu_pases::pide_trabajo(gpu_in);
  bool gpu_work = false;
  if (unchanged) {
    OMITIDOS.fetch_add(1);
    sample.skipped = true;
    medida.fin_de(Fase::Raster);
    medida.antes_de_present();
  } else {
    // Onto a target that still shows the last full frame's picture alone, at the same size and
    // with no GPU pass in either frame, only what changed is drawn (when it is small).
    std::optional<std::vector<vr::PixelRect>> area;
    if (same_target(st.kept_target, frame) && st.gpu_passes == GpuPasses::No && width == st.last_full_width &&
        height == st.last_full_height && !gpu_pases::pide_trabajo(gpu_in))
      area = st.renderer->changed_area(st.previous_scene, st.scene, width, height);
    auto r = area ? vistral_hal::render_area(*st.renderer, st.hal, st.scene, frame, kOpaqueBlack, *area)
                  : vistral_hal::render(*st.renderer, st.hal, st.scene, frame, kOpaqueBlack);
    st.kept_target = frame.target_view.texture;
    if (!r) {
      aviso_error(fmt::format("render error: {}", r.error().to_string()));
      st.fingerprint.reset();
      st.kept_target.reset();
    } else if (area) {
      PARCIALES.fetch_add(1);
      std::uint64_t pixels = 0;
      for (const vr::PixelRect& p : *area) pixels += static_cast<std::uint64_t>(p.area());
      PIXELES_PARCIALES.fetch_add(pixels);
    }
    if (overlay && separate_overlay) {
      st.scene.reset();
      paint_overlay();
      auto r = st.renderer->render_to_view(st.scene, vistral_hal::raster_view(frame.overlay_view), width, height,
                                           kTransparent);
      if (!r) aviso_error(fmt::format("render overlay error: {}", r.error().to_string()));
    }
    medida.fin_de(Fase::Raster);
    gpu_work = gpu_pases::ejecutar(st, frame, gpu_in, medida.activa() ? &sample : nullptr);
    if (gpu_work || (overlay && separate_overlay)) st.kept_target.reset();

    medida.antes_de_present();
    present(st, std::move(frame));
  }
  if (medida.activa()) {
    sample.nodes = mounted.nodes.size();
    sample.boundary_hits = st.repaint_cache.hits;
    sample.boundary_misses = st.repaint_cache.misses;
    medida.despues_de_present(sample);
  }
  if (modo_vsync_activo()) (void)st.model_ref();
  if (anim_running || ripple_alive) st.window->request_redraw();

  st.last_full_width = width;
  st.last_full_height = height;
  st.animation_running = anim_running;
  st.ripple_alive = ripple_alive;
  st.overlay_present = overlay.has_value();
  st.gpu_passes = gpu_work ? GpuPasses::Yes : GpuPasses::No;
  st.render_cache.reset();
  st.render_cache.emplace(RenderCache{drop_target, std::move(overlay), std::move(mounted), std::move(layout)});
  push_a11y_tree(st);

  // Wheel movement that came while there was no render cache.
  if (st.pending_wheel) {
    const auto [dx, dy] = *st.pending_wheel;
    st.pending_wheel.reset();
    Runtime::process_wheel(st, handle, dx, dy);
  }
}

}  // namespace

void handle_redraw(RuntimeState& st, const HandleCore& handle) {
  // A failed rebuild left the surface waiting to be replaced: nothing is drawn until it is.
  if (st.device_lost) return;
  if (fast_path_allowed(st) && fast_path(st)) return;
  full_path(st, handle);
}

}  // namespace vistral_ui::eventloop
