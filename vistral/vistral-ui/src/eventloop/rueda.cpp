// Input that reads the last frame's trees: the render cache rebuilt on the spot, size-dependent
// builders, the wheel and dropped files; and the process's wheel-direction policy, seeded from
// the settings and kept in step with them.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <mutex>
#include <optional>
#include <utility>

#include "base/env.hpp"
#include "orvo_config/config.hpp"
#include "orvo_config/watcher.hpp"
#include "vistral_compositor/layout_builder.hpp"
#include "vistral_compositor/render/hit.hpp"
#include "vistral_compositor/render/medicion.hpp"
#include "vistral_compositor/render/memo.hpp"
#include "vistral_compositor/render/montaje.hpp"
#include "vistral_entrada/rueda.hpp"
#include "vistral_ui/eventloop.hpp"
#include "vistral_ui/rueda.hpp"
#include "vistral_ui/runtime.hpp"

namespace vistral_ui {

namespace vc = vistral_compositor;
namespace hit = vc::render::hit;
namespace el = eventloop;

// ---- The render cache on the spot ----

namespace eventloop::input {

// Builders need the size their slot receives, which is known only after a layout. The view is
// therefore built twice from the same state: the first copy is mounted and measured to collect one
// size per builder, the second is expanded with those sizes. Sizes carry no id, only their
// position, so aplicar_view must yield the same builders in the same order for an unchanged state.
std::expected<vc::ViewNode, vistral_layout::LayoutError> resolve_layout_builders(const AppTable& app,
                                                                                 const AnyState& state, float width,
                                                                                 float height,
                                                                                 vistral_text::Typesetter& typesetter) {
  vc::ViewNode view = vigia::aplicar_view(app, state);
  if (!vc::layout_builder::has_layout_builder(view)) return view;

  std::vector<vistral_layout::flex::Size<float>> sizes;
  {
    // A throwaway tree: this measuring pass leaves the frames' own layout tree and retained record
    // untouched.
    vistral_layout::LayoutTree tree;
    vc::Mounted mounted = vc::render::montaje::mount(tree, std::move(view));
    auto laid = tree.compute_with_measure_reciclando(mounted.root, width, height,
                                                     vc::render::medicion::MeasureCallback(typesetter, mounted),
                                                     std::nullopt);
    if (!laid) return std::unexpected(std::move(laid.error()));
    for (const vc::MountedNode& n : mounted.nodes) {
      if (!n.had_layout_builder) continue;
      const auto r = laid->get(n.layout_id);
      // A builder the layout gave no rectangle still pushes an entry. With three builders and no
      // rectangle for the second, the list is {first, 0x0, third}; skipping it would hand the
      // third size to the second builder.
      sizes.push_back(r ? vistral_layout::flex::Size<float>{r->width, r->height}
                        : vistral_layout::flex::Size<float>{0.0F, 0.0F});
    }
  }
  std::size_t cursor = 0;
  // The first view was moved into mount above, so it has to be produced again here.
  return vc::layout_builder::expand_rec(vigia::aplicar_view(app, state), sizes, cursor);
}

// Brings st.render_cache in line with the current model without painting. The old cache is dropped
// first and the new one stored only at the very end, so any failure on the way leaves it empty
// rather than stale or half built; process_wheel then skips its hit tests.
void build_hit_cache(RuntimeState& st) {
  const AnyState& model = st.model_ref();
  const auto& config = st.surface->configuration();
  const float w = static_cast<float>(config.width);
  const float h = static_cast<float>(config.height);

  st.render_cache.reset();
  auto resolved = resolve_layout_builders(*st.app, model, w, h, st.text());
  if (!resolved) {
    aviso_fallo_cuadro(FalloCuadro::LayoutBuilder, resolved.error());
    return;
  }
  vc::ViewNode view = std::move(*resolved);
  std::optional<vc::ViewNode> overlay_view = vigia::aplicar_view_overlay(*st.app, model);
  // Memoised content is spliced in as a frame would, so presses on it are not lost.
  st.memo_scratch.clear();
  // Must come before mounting: whether st.memo_scratch ends up empty decides both the room left by
  // the mount and whether the splice runs after the layout.
  vc::render::memo::take_memo_builders(view, st.memo_scratch);

  // Mounted onto the frames' own layout tree and retained record, as the next frame would: a
  // message that changed a few texts re-lays out only those, the layout nodes are reused rather
  // than allocated afresh, and the next frame finds the same shape again.
  std::optional<vc::Mounted> previous = std::move(st.recycled);
  // A moved-from optional still counts as holding a value, so it is emptied explicitly; otherwise
  // an early return below would leave a hollow tree looking reusable.
  st.recycled.reset();
  // Room is left after the placeholders only when the splice below runs.
  auto remount = vc::render::retenido::mount_incremental_reciclando(
      st.main_tree, std::move(view), std::move(st.retained), std::move(previous),
      st.memo_scratch.empty() ? nullptr : &st.memos);
  // Handed back before the layout is attempted, so a layout error does not cost the next frame its
  // retained record.
  st.retained = std::move(remount.retained);
  vc::Mounted mounted = std::move(remount.mounted);
  std::optional<vistral_layout::ComputedLayout> storage = std::move(st.spare_layout);
  st.spare_layout.reset();
  auto laid = st.main_tree.compute_with_measure_reciclando(mounted.root, w, h,
                                                           vc::render::medicion::MeasureCallback(st.text(), mounted),
                                                           std::move(storage));
  if (!laid) {
    aviso_fallo_cuadro(FalloCuadro::Layout, laid.error());
    return;
  }
  vistral_layout::ComputedLayout layout = std::move(*laid);
  // The splice takes the finished layout as well as the mounted nodes, hence its place after
  // compute and before both are moved into the cache.
  if (!st.memo_scratch.empty()) {
    if (auto spliced = vc::render::memo::splice_memos(mounted, layout, st.memo_scratch, st.memos, st.text());
        !spliced) {
      aviso_fallo_cuadro(FalloCuadro::LayoutMemo, spliced.error());
      return;
    }
  }

  std::optional<OverlayCache> overlay;
  // The overlay gets its own tree, laid out over the full surface like the main view. If its
  // layout fails, the main tree is not cached either.
  if (overlay_view) {
    vistral_layout::LayoutTree ov_tree;
    vc::Mounted ov = vc::render::montaje::mount(ov_tree, std::move(*overlay_view));
    auto ov_laid = ov_tree.compute_with_measure_reciclando(ov.root, w, h,
                                                           vc::render::medicion::MeasureCallback(st.text(), ov),
                                                           std::nullopt);
    if (!ov_laid) {
      aviso_fallo_cuadro(FalloCuadro::LayoutOverlay, ov_laid.error());
      return;
    }
    // Hover is worked out now because the nodes and layout it reads are moved away in the next
    // statement.
    const auto hover = hit::hit_test_pred(ov.nodes, *ov_laid, static_cast<float>(st.cursor_x),
                                          static_cast<float>(st.cursor_y), hit::Pred::Hover);
    overlay.emplace(OverlayCache{hover, std::move(ov), std::move(*ov_laid)});
  }
  st.render_cache.reset();
  st.render_cache.emplace(RenderCache{std::nullopt, std::move(overlay), std::move(mounted), std::move(layout)});
  // The nodes are new, so an answer settled for the previous ones no longer counts.
  st.gpu_passes = GpuPasses::Undetermined;
}

}  // namespace eventloop::input

// ---- Wheel and dropped files ----

namespace {

// The nearest integer, halves away from zero, saturated; NaN is 0.
std::int32_t wheel_lines(float dy) {
  // NaN fails both comparisons below and would reach the integer cast, which is undefined for it.
  if (std::isnan(dy)) return 0;
  const float r = std::round(dy);
  // As a float the int32 maximum becomes 2147483648, one past the real limit, so the test has to
  // be >= for the cast to stay in range. The next float down, 2147483520, fits. Infinities end up
  // here or on the next line.
  if (r >= static_cast<float>(std::numeric_limits<std::int32_t>::max())) return std::numeric_limits<std::int32_t>::max();
  if (r <= static_cast<float>(std::numeric_limits<std::int32_t>::min())) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(r);
}

}  // namespace

// Offers the wheel to three takers in turn: with Ctrl, a scale handler under the pointer; then the
// chain of scrollable nodes; last the application's on_wheel. Messages are gathered first and
// applied together at the end.
void Runtime::process_wheel(RuntimeState& st, const HandleCore& handle, float dx, float dy) {
  const float x = static_cast<float>(st.cursor_x);
  const float y = static_cast<float>(st.cursor_y);
  std::vector<vc::AnyMsg> messages;
  // Without a cache there is nothing to hit, but the application's on_wheel below still gets its
  // chance.
  if (st.render_cache) {
    const el::input::PointerTree tree = el::input::pointer_tree(*st.render_cache, x, y);
    // If no scale handler is hit, control falls through to the scroll chain even with Ctrl held;
    // only on_wheel is barred by modifiers.
    if (st.modifiers.ctrl) {
      // Ctrl zooms what has a scale handler under the pointer, and nothing else.
      if (auto i = hit::hit_test_pred(*tree.hits, tree.nodes, *tree.layout, x, y, hit::Pred::Scale)) {
        const vc::MountedNode& node = tree.nodes[*i];
        const auto rect = tree.layout->get(node.layout_id);
        const float lx = rect ? x - rect->x : 0.0F;
        const float ly = rect ? y - rect->y : 0.0F;
        // The factor is exponential so that opposite steps cancel: dy = -1 gives 1.1, dy = 1 gives
        // about 0.909, dy = 0 gives 1. The point passed is relative to the node's corner.
        if (auto m = (*node.rare().on_scale)(1, std::pow(1.1F, -dy), lx, ly)) messages.push_back(std::move(*m));
        // A scale handler that returns no message has still consumed the wheel: nothing scrolls
        // and nothing is redrawn.
        if (messages.empty()) return;
        goto apply;
      }
    }
    {
      const auto chain = hit::hit_test_scroll_chain(*tree.hits, tree.nodes, *tree.layout, x, y);
      messages = hit::consume_scroll_chain(tree.nodes, chain, dx, dy);
    }
  }
  if (messages.empty() && !st.modifiers.shift && !st.modifiers.ctrl && !st.modifiers.alt) {
    // Small movements round to zero and are dropped, not accumulated: 0.4 gives no call, 0.5 gives
    // 1, -2.5 gives -3.
    const std::int32_t n = wheel_lines(dy);
    if (n != 0 && st.app->on_wheel != nullptr) {
      if (auto m = st.app->on_wheel(st.model_ref(), n)) messages.push_back(std::move(*m));
    }
  }
  if (messages.empty()) return;
apply:
  // One invalidation and one redraw for all of them.
  {
    // Each update consumes the model and returns the next, so the messages apply in order, each
    // seeing the result of the one before. st.model is empty until the loop ends.
    AnyState model = std::move(st.model_ref());
    st.model.reset();
    for (vc::AnyMsg& m : messages) model = el::vigia::aplicar_update(*st.app, std::move(model), std::move(m), handle);
    st.model.emplace(std::move(model));
  }
  st.invalidar_render();
  st.window->request_redraw();
}

// The handler reads the model, so a file dropped while there is no window state is ignored.
void Runtime::aplicar_file_drop(std::filesystem::path path) {
  if (!window_state) return;
  if (auto m = app().on_file_drop(window_state->model_ref(), std::move(path))) dispatch_model(std::move(*m));
}

// ---- The wheel-direction policy ----

namespace rueda {

// Splits the variable at colons and looks for one whole entry, ignoring blanks around it and ASCII
// case; a longer name that merely contains the word does not match. An unset variable means false.
bool la_sesion_ya_aplica_la_rueda() {
  const auto desktops = base::env::text("XDG_CURRENT_DESKTOP");
  if (!desktops) return false;
  std::string_view rest = *desktops;
  for (;;) {
    const auto colon = rest.find(':');
    std::string_view piece = rest.substr(0, colon);
    while (!piece.empty() && (piece.front() == ' ' || piece.front() == '\t' || piece.front() == '\n' || piece.front() == '\r'))
      piece.remove_prefix(1);
    while (!piece.empty() && (piece.back() == ' ' || piece.back() == '\t' || piece.back() == '\n' || piece.back() == '\r'))
      piece.remove_suffix(1);
    if (piece.size() == 7) {
      std::string lower(piece);
      for (char& c : lower) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
      if (lower == "tolvane") return true;
    }
    // Checked after the comparison so that the last entry, which has no colon behind it, is tested
    // too.
    if (colon == std::string_view::npos) return false;
    rest.remove_prefix(colon + 1);
  }
}

namespace sembrar_politica_rueda {

// Set by the first call to sembrar and not cleared afterwards.
std::atomic<bool> UNA_VEZ{false};

namespace {
std::mutex WATCHER_LOCK;
// Callers hold WATCHER_LOCK while they use the returned reference. Being a local static, the slot
// is built on first use, independent of initialisation order between translation units.
std::optional<orvo_config::ConfigWatcher>& watcher_slot() {
  static std::optional<orvo_config::ConfigWatcher> slot;
  return slot;
}
}  // namespace

bool watcher_running() {
  std::lock_guard lock(WATCHER_LOCK);
  return watcher_slot().has_value();
}

// Mouse first, touchpad second, the order fijar_politica_rueda is called with. Both are bool, so a
// swap would compile unnoticed.
std::pair<bool, bool> de_config(const orvo_config::OrvoConfig& config) {
  return {config.entrada.raton_natural(), config.entrada.touchpad_natural()};
}

}  // namespace sembrar_politica_rueda

// Sets the wheel policy for the whole process and starts the watcher that follows later settings
// changes. Repeated calls do nothing.
void sembrar() {
  namespace s = sembrar_politica_rueda;
  // The atomic exchange lets exactly one caller through, even with several threads; the others
  // return at once without waiting for the policy to be set.
  if (s::UNA_VEZ.exchange(true)) return;
  if (la_sesion_ya_aplica_la_rueda()) {
    // Neither device is reversed here, since a second reversal would undo the session's own. No
    // watcher is started, so later settings changes do not alter this.
    vistral_entrada::fijar_politica_rueda(false, false);
    return;
  }
  const auto [raton, touchpad] = s::de_config(orvo_config::OrvoConfig::load());
  vistral_entrada::fijar_politica_rueda(raton, touchpad);
  auto watcher = orvo_config::ConfigWatcher::spawn([](orvo_config::OrvoConfig config) {
    const auto [r, t] = s::de_config(config);
    vistral_entrada::fijar_politica_rueda(r, t);
  });
  if (!watcher) return;  // the flags keep what the settings said at start
  std::lock_guard lock(s::WATCHER_LOCK);
  // The slot has static storage, so the watcher outlives this call instead of being destroyed with
  // the local.
  if (!s::watcher_slot()) s::watcher_slot().emplace(std::move(*watcher));
}

}  // namespace rueda

}  // namespace vistral_ui
