// The GPU stage of a full frame. Blurs and effects run on the finished frame, after the whole
// main scene, so a backdrop blur also softens what lies above its node inside its rectangle.
// The over layer lives in a texture of its own that is rasterised again only when its scene or
// its size changes; an idle popup costs one composite per frame.
#include "vistral_ui/gpu_pases.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <string>
#include <variant>
#include <vector>

#include "base/fatal.hpp"
#include "vistral_hal/aviso.hpp"
#include "vistral_hal/compositors.hpp"
#include "vistral_hal/raster.hpp"
#include "vistral_hal/surface.hpp"
#include "vistral_raster/huella.hpp"
#include "vistral_raster/scene.hpp"
#include "vistral_ui/eventloop.hpp"
#include "vistral_ui/runtime.hpp"

namespace vistral_ui::eventloop::gpu_pases {

namespace vc = vistral_compositor;
namespace vr = vistral_raster;
namespace gpu = vistral_hal::gpu;
using vc::render::capas::OverBox;

namespace {

// Edges of the over area snap outwards to this step, in pixels. Small moves or growth of a popup
// then mostly keep the texture's size, and a texture of the same size need not be created again.
constexpr float kGrid = 32.0F;
constexpr vr::BaseColor kTransparent{0.0F, 0.0F, 0.0F, 0.0F};
// Upper bound on the moved coordinates listed in one trace line.
constexpr std::size_t kTracedCoords = 6;
constexpr const char* kOverTextureLabel = "vistral-ui-over-scratch";

using Reloj = std::chrono::steady_clock;
double micros(Reloj::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

vistral_hal::RectF rect_f(const vistral_layout::Rect& r) { return {r.x, r.y, r.width, r.height}; }

// Empty when the layout holds no rectangle for the node; the passes below then skip that node.
std::optional<vistral_layout::Rect> rect_of(const Tree& tree, const vc::MountedNode& node) {
  return tree.layout->get(node.layout_id);
}

// Collects from the first node of each subtree that qualifies and skips what lies inside it:
// one pass covers a whole blurred container.
template <class Take>
void walk_outermost(const Tree& tree, Take&& take) {
  std::size_t i = 0;
  while (i < tree.nodes.size()) {
    const vc::MountedNode& node = tree.nodes[i];
    const auto rect = rect_of(tree, node);
    if (rect && take(node, *rect)) {
      // The nodes lie in a flat array and node.end is the index just past the subtree: a match at
      // 3 with end 7 continues at 7. The max guarantees progress even if end does not lie beyond
      // i. A node that is refused, or has no rectangle, still has its children visited.
      i = std::max(node.end, i + 1);
    } else {
      ++i;
    }
  }
}

struct Blur {
  vistral_layout::Rect rect;
  float sigma = 0.0F;
};

// Borrows the effect from its node's list, so an entry is valid only while the tree's nodes stay
// in place; the entries live no longer than one call of ejecutar.
struct EffectEntry {
  const vc::Effect* effect = nullptr;
  vistral_layout::Rect rect;
};

bool has_over(const Tree& tree) {
  return std::any_of(tree.nodes.begin(), tree.nodes.end(),
                     [](const vc::MountedNode& n) { return n.over_layer || n.rare().over_painter; });
}

// Over painters draw untransformed, at their node's rectangle moved to the over area.
bool run_over_painters(const Tree& tree, vr::Scene& scene, vistral_text::Typesetter& text, float ox, float oy) {
  // Tells whether a painter ran, not whether it drew something; the caller only needs to know if
  // the scene may hold content.
  bool called = false;
  for (const vc::MountedNode& node : tree.nodes) {
    const auto& painter = node.rare().over_painter;
    if (!painter) continue;
    const auto rect = rect_of(tree, node);
    if (!rect) continue;
    (*painter)(scene, text, vistral_layout::Rect{rect->x - ox, rect->y - oy, rect->width, rect->height});
    called = true;
  }
  return called;
}

// Texture sides: anything below 1 becomes 1, so no side is ever zero, and fractions are cut off
// (95.9 gives 95). The comparison is negated so that NaN, like values too large for the type,
// takes the maximum instead of reaching a cast that would be undefined.
std::uint32_t to_u32(float v) {
  const float at_least_one = std::max(v, 1.0F);
  if (!(at_least_one < static_cast<float>(std::numeric_limits<std::uint32_t>::max())))
    return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(at_least_one);
}

// "[over] ACIERTO scratch 64x96 reusa=true cambió: ninguno | " and the like: which streams of the
// over scene changed since the last traced one, and the first coordinates that moved.
void trace_cache(RuntimeState& st, const vr::Scene& scene, bool reused, std::uint32_t tw, std::uint32_t th) {
  auto streams = vr::huella::huella_por_tramo(scene);
  std::vector<std::string_view> changed;
  // Streams are compared by position, name and hash together; one that had no counterpart in the
  // last trace counts as changed.
  for (std::size_t k = 0; k < streams.size(); ++k) {
    const bool same = k < st.previous_stream_hashes.size() && st.previous_stream_hashes[k] == streams[k];
    if (!same) changed.push_back(streams[k].first);
  }
  std::vector<float> coords = vr::huella::coords_de_paths(scene);
  std::vector<std::string> moved;
  // Only the common length is compared, so paths added or removed at the end show up in the stream
  // hashes and not here.
  const std::size_t n = std::min(coords.size(), st.previous_path_coords.size());
  for (std::size_t k = 0; k < n && moved.size() < kTracedCoords; ++k) {
    if (coords[k] != st.previous_path_coords[k])
      moved.push_back(fmt::format("[{}] {}→{}", k, st.previous_path_coords[k], coords[k]));
  }
  // This scene becomes the baseline of the next trace. Frames drawn while tracing is off do not
  // update it.
  st.previous_stream_hashes = std::move(streams);
  st.previous_path_coords = std::move(coords);
  vistral_hal::aviso::escribir(fmt::format("[over] {} scratch {}x{} reusa={} cambió: {} | {}",
                                           reused ? "ACIERTO" : "falla  ", tw, th, reused,
                                           changed.empty() ? std::string("ninguno") : fmt::format("{}", fmt::join(changed, ",")),
                                           fmt::join(moved, " ")));
}

OverTexture new_over_texture(gpu::Device& device, std::uint32_t width, std::uint32_t height) {
  gpu::TextureDescriptor desc;
  desc.label = kOverTextureLabel;
  desc.width = width;
  desc.height = height;
  desc.format = gpu::TextureFormat::Rgba8Unorm;
  desc.usage = gpu::texture_usage::TEXTURE_BINDING | gpu::texture_usage::STORAGE_BINDING |
               gpu::texture_usage::RENDER_ATTACHMENT;
  OverTexture t;
  t.texture = device.create_texture(desc);
  t.view = gpu::TextureView{t.texture};
  t.width = width;
  t.height = height;
  return t;
}

// Paints the over scene into the cached texture when it changed and composites it onto the
// frame. True when a composite was recorded.
bool over_layer(RuntimeState& st, const vistral_hal::Frame& frame, const Entrada& in, gpu::CommandEncoder& encoder,
                perf::FrameSample* sample) {
  // Tested before any box is computed or scene built, so a frame without over content costs little
  // more than a scan of the nodes.
  if (over_off()) return false;
  if (!has_over(in.main) && !(in.overlay && has_over(*in.overlay))) return false;
  const std::uint32_t width = frame.width;
  const std::uint32_t height = frame.height;
  const bool timed = sample != nullptr;
  auto mark = timed ? Reloj::now() : Reloj::time_point{};
  // Each call stores the time since the previous mark and moves the mark, so consecutive stages
  // are measured without gaps or overlap. Without a sample the clock is never read.
  const auto lap = [&](double& into) {
    if (!timed) return;
    const auto now = Reloj::now();
    into = micros(now - mark);
    mark = now;
  };

  // Both trees share one texture, so their boxes are joined into a single area. An empty damage
  // stands for the whole frame.
  std::optional<OverBox> overlay_box;
  if (in.overlay) overlay_box = vc::render::capas::over_bbox(in.overlay->nodes, *in.overlay->layout);
  const std::optional<Damage> damage =
      damage_rect(vc::render::capas::over_bbox(in.main.nodes, *in.main.layout), overlay_box, width, height,
                  over_fullframe());
  // The scene is painted shifted by the area's origin, and the composite puts it back at the same
  // place. With the area at x 64, a node at x 70 is painted at 6 in the texture and shows at 70
  // again.
  const float ox = damage ? damage->x : 0.0F;
  const float oy = damage ? damage->y : 0.0F;
  if (damage && over_debug()) {
    const double share = static_cast<double>(damage->width) * damage->height /
                         (static_cast<double>(width) * height) * 100.0;
    vistral_hal::aviso::escribir(fmt::format("[over] recorte {}x{} en ({},{}) — {:.1f}% del frame {}x{}", damage->width,
                                             damage->height, damage->x, damage->y, share, width, height));
  }

  vr::Scene scene;
  vistral_text::Typesetter& text = st.text();
  // Painting order is stacking order: the main tree's painters, its over layers, then the same two
  // for the overlay. In each later step the call stands to the left of the ||, so it runs even
  // when something has been painted already; swapped, the short circuit would skip it.
  bool painted = run_over_painters(in.main, scene, text, ox, oy);
  painted = vc::render::capas::paint_over_layers_at(scene, in.main.nodes, *in.main.layout, text, in.main.hover,
                                                    in.main.pressed, ox, oy) ||
            painted;
  if (in.overlay) {
    painted = run_over_painters(*in.overlay, scene, text, ox, oy) || painted;
    painted = vc::render::capas::paint_over_layers_at(scene, in.overlay->nodes, *in.overlay->layout, text,
                                                      in.overlay->hover, std::nullopt, ox, oy) ||
              painted;
  }
  if (sample) lap(sample->over_paint);
  // Leaves the cached texture and its fingerprint as they were, so the same content coming back
  // can still be a hit.
  if (!painted) return false;

  const std::uint32_t tw = to_u32(damage ? damage->width : static_cast<float>(width));
  const std::uint32_t th = to_u32(damage ? damage->height : static_cast<float>(height));
  // An empty print never counts as a match, so with the cache disabled the scene is rasterised on
  // every frame.
  const std::optional<std::uint64_t> print =
      over_nocache() ? std::nullopt : vr::huella::huella_escena(scene);
  bool reused = false;
  // A new texture holds none of the old pixels, so the fingerprint describing them has to go too;
  // reused stays false and the scene is rasterised below.
  if (!st.over_texture || st.over_texture->width != tw || st.over_texture->height != th) {
    st.over_texture = new_over_texture(*st.hal.device, tw, th);
    st.over_fingerprint.reset();
  } else {
    // The scene's coordinates are relative to the over area. A popup moved by exactly one grid
    // step can therefore still match, and its unchanged texture is only composited somewhere else.
    reused = print && st.over_fingerprint && *print == *st.over_fingerprint;
  }
  if (over_debug()) trace_cache(st, scene, reused, tw, th);
  if (!st.over_texture) base::fatal("scratch recién puesta");
  if (sample) {
    lap(sample->over_tex);
    sample->over_cache_hit = reused;
  }

  if (!reused) {
    // The base is transparent so that the composite lets the frame show wherever the over scene
    // drew nothing.
    auto r = st.renderer->render_to_view(scene, vistral_hal::raster_view(st.over_texture->view), tw, th, kTransparent);
    if (r) {
      // Recorded only after a successful render: the fingerprint must describe what the texture
      // really holds.
      st.over_fingerprint = print;
    } else {
      aviso_error(fmt::format("render over-layer error: {}", r.error().to_string()));
      // Without a fingerprint the next frame cannot take this texture for a hit and rasterises
      // again.
      st.over_fingerprint.reset();
    }
  }
  if (sample) lap(sample->over_raster);

  // The area's edges are grid multiples or the frame's own sides, hence whole pixels, so the
  // rectangle has the texture's exact size and nothing is scaled.
  const vistral_hal::RectF dest = damage ? vistral_hal::RectF{damage->x, damage->y, damage->width, damage->height}
                                         : vistral_hal::RectF{0.0F, 0.0F, static_cast<float>(width),
                                                              static_cast<float>(height)};
  st.overlay_compositor->composite_rect(*st.hal.device, *st.hal.queue, encoder, frame.target_view,
                                        st.over_texture->view, dest, width, height);
  return true;
}

}  // namespace

// Joins the boxes, snaps them outwards to the grid and clips them to the frame. In an 800x600
// frame a box from (40,50) to (100,90) becomes x 32 to 128 and y 32 to 96, returned as origin
// 32,32 and size 96x64. An empty result makes the caller use the whole frame: when that is asked
// for, when there is no box, or when nothing of it lies inside the frame.
std::optional<Damage> damage_rect(std::optional<OverBox> main, std::optional<OverBox> overlay, std::uint32_t width,
                                  std::uint32_t height, bool full_frame) {
  std::optional<OverBox> box = main;
  if (overlay) {
    if (box) {
      box = OverBox{std::min(box->x0, overlay->x0), std::min(box->y0, overlay->y0), std::max(box->x1, overlay->x1),
                    std::max(box->y1, overlay->y1)};
    } else {
      box = overlay;
    }
  }
  if (full_frame || !box) return std::nullopt;
  const float w = static_cast<float>(width);
  const float h = static_cast<float>(height);
  const float x0 = std::max(std::floor(box->x0 / kGrid) * kGrid, 0.0F);
  const float y0 = std::max(std::floor(box->y0 / kGrid) * kGrid, 0.0F);
  const float x1 = std::min(std::ceil(box->x1 / kGrid) * kGrid, w);
  const float y1 = std::min(std::ceil(box->y1 / kGrid) * kGrid, h);
  // Negated so that NaN coordinates are refused along with empty and inverted areas.
  if (!(x1 > x0) || !(y1 > y0)) return std::nullopt;
  return Damage{x0, y0, x1 - x0, y1 - y0};
}

// Foresees from the nodes alone whether ejecutar would have something to do, so its conditions
// must follow the passes there. It does not look at layout, so it can answer yes for a node that
// has no rectangle and that ejecutar then skips.
bool pide_trabajo(const Entrada& in) {
  if (in.separate_overlay) return true;
  const auto pide = [](const vc::MountedNode& node) {
    const vc::ViewRare& rare = node.rare();
    if (rare.backdrop_blur || rare.gpu_paint) return true;
    // Shadows are painted with the scene, so a list holding nothing else asks for no GPU pass.
    for (const vc::Effect& e : rare.effects)
      if (!std::holds_alternative<vc::Shadow>(e.value)) return true;
    return false;
  };
  // The overlay is asked only about GPU callbacks and over content, because ejecutar runs blurs
  // and effects on the main tree alone.
  if (std::any_of(in.main.nodes.begin(), in.main.nodes.end(), pide)) return true;
  if (in.overlay && std::any_of(in.overlay->nodes.begin(), in.overlay->nodes.end(),
                                [](const vc::MountedNode& n) { return static_cast<bool>(n.rare().gpu_paint); }))
    return true;
  return !over_off() && (has_over(in.main) || (in.overlay && has_over(*in.overlay)));
}

// Records all passes into one encoder and submits it once. The order matters, since each pass
// works on what the earlier ones left in the frame: backdrop blurs, effects, GPU callbacks, the
// over layer and finally a separate overlay. Returns whether anything was submitted.
bool ejecutar(RuntimeState& st, const vistral_hal::Frame& frame, const Entrada& in, perf::FrameSample* sample) {
  gpu::Device& device = *st.hal.device;
  gpu::Queue& queue = *st.hal.queue;
  const std::uint32_t width = frame.width;
  const std::uint32_t height = frame.height;
  gpu::CommandEncoder encoder("vistral-ui-gpu-paint");
  bool work = false;

  // Backdrop blurs: a blur node inside a blur node is covered by the outer one.
  std::vector<Blur> blurs;
  walk_outermost(in.main, [&](const vc::MountedNode& node, const vistral_layout::Rect& rect) {
    const auto& sigma = node.rare().backdrop_blur;
    // The presence of a value decides, not its size: a node with a sigma of 0 still claims its
    // subtree.
    if (!sigma) return false;
    blurs.push_back({rect, *sigma});
    return true;
  });
  for (const Blur& b : blurs)
    st.blur_compositor->blur(device, queue, encoder, frame.target_view, width, height, rect_f(b.rect), b.sigma);
  work = work || !blurs.empty();

  // Effects: the outermost node with an effect list speaks for its subtree, even when its list
  // holds only shadows (those were painted with the scene).
  std::vector<EffectEntry> effects;
  walk_outermost(in.main, [&](const vc::MountedNode& node, const vistral_layout::Rect& rect) {
    const auto& list = node.rare().effects;
    if (list.empty()) return false;
    for (const vc::Effect& e : list)
      if (!std::holds_alternative<vc::Shadow>(e.value)) effects.push_back({&e, rect});
    return true;
  });
  // Effects of one node run in the order of its list, each on the result of the one before.
  for (const EffectEntry& e : effects) {
    if (const auto* blur = std::get_if<vc::Effect::Blur>(&e.effect->value)) {
      st.blur_compositor->blur(device, queue, encoder, frame.target_view, width, height, rect_f(e.rect),
                               blur->std_dev);
    } else if (const auto* matrix = std::get_if<vc::Effect::ColorMatrix>(&e.effect->value)) {
      st.color_filter_compositor->apply(device, queue, encoder, frame.target_view, width, height, rect_f(e.rect),
                                        matrix->m);
    }
  }
  work = work || !effects.empty();

  // GPU callbacks: the main tree's draw into the frame; the overlay's into the overlay texture
  // when the overlay is composited separately, so they stay under nothing of the main tree.
  const auto callbacks = [&](const Tree& tree, const gpu::TextureView& target) {
    for (const vc::MountedNode& node : tree.nodes) {
      const auto& paint = node.rare().gpu_paint;
      if (!paint) continue;
      // A callback whose node has no rectangle is not called and does not count as work.
      const auto rect = rect_of(tree, node);
      if (!rect) continue;
      (*paint)(device, queue, encoder, target, *rect, width, height);
      work = true;
    }
  };
  callbacks(in.main, frame.target_view);
  // An overlay that is not composited separately has no texture of its own to fill, so its
  // callbacks draw straight into the frame.
  if (in.overlay) callbacks(*in.overlay, in.separate_overlay ? frame.overlay_view : frame.target_view);

  if (over_layer(st, frame, in, encoder, sample)) work = true;

  if (in.separate_overlay) {
    // Has to follow the overlay's callbacks, which draw into the texture read here.
    st.overlay_compositor->composite(device, queue, encoder, frame.target_view, frame.overlay_view);
    work = true;
  }

  // With nothing recorded the encoder is dropped and the queue is left alone. The time taken
  // covers finishing and submitting on the CPU, not the GPU's execution.
  if (work) {
    const auto submit_start = sample ? Reloj::now() : Reloj::time_point{};
    queue.submit(encoder.finish());
    if (sample) sample->submit = micros(Reloj::now() - submit_start);
  }
  return work;
}

}  // namespace vistral_ui::eventloop::gpu_pases
