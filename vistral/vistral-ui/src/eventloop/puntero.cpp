// The primary window's pointer: presses, releases, taps, long presses and drags; cursor moves
// with hover, drag movement and pointer-move handlers.
#include <fmt/format.h>

#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include "vistral_compositor/render/hit.hpp"
#include "vistral_compositor/render/medicion.hpp"
#include "vistral_compositor/render/memo.hpp"
#include "vistral_compositor/render/montaje.hpp"
#include "vistral_ui/eventloop.hpp"
#include "vistral_ui/puntero.hpp"
#include "vistral_ui/runtime.hpp"

namespace vistral_ui {

namespace vc = vistral_compositor;
namespace hit = vc::render::hit;
namespace el = eventloop;
using namespace std::chrono_literals;

namespace {

// Both limits must hold for two presses to count as a double tap. The same window is how long an
// exclusive double-tap node holds back its single click.
constexpr auto kDoubleTapWindow = 400ms;
constexpr double kDoubleTapDistance = 16.0;
// How long a press must last, and how far the pointer may stray from where it went down, before
// the long press is given up.
constexpr auto kLongPress = 500ms;
constexpr double kLongPressSlop = 8.0;
// Moving further than this from the press cancels a click that is still held, which lets a drag
// begin without also clicking.
constexpr double kTapSlop = 6.0;
constexpr auto kVelocityWindow = 100ms;

double distance(double ax, double ay, double bx, double by) { return std::hypot(ax - bx, ay - by); }

// A point measured from a node's top left corner, with the node's size.
struct Local {
  float x = 0.0F;
  float y = 0.0F;
  float w = 0.0F;
  float h = 0.0F;
};

std::optional<Local> local_of(const el::input::PointerTree& tree, std::size_t i, float x, float y) {
  const auto r = tree.layout->get(tree.nodes[i].layout_id);
  if (!r) return std::nullopt;
  return Local{x - r->x, y - r->y, r->width, r->height};
}

// The double-tap or long-press target of a node: its positional handler with the press's local
// point, else its message.
std::optional<GestureResolved> resolve(const el::input::PointerTree& tree, std::size_t i, float x, float y,
                                       const vc::Callback<vc::PointSig>& at, const std::optional<vc::AnyMsg>& msg) {
  // The positional handler wins when a node has both. Without a rectangle it is still called, with
  // zeros for point and size.
  if (at) {
    const Local l = local_of(tree, i, x, y).value_or(Local{});
    return GestureResolved{GestureResolved::Positional{at, l.x, l.y, l.w, l.h}};
  }
  if (msg) return GestureResolved{*msg};
  return std::nullopt;
}

// What a press on a node can do, copied out of the tree it was found in.
struct ClickHit {
  std::optional<std::uint64_t> payload;
  std::optional<vc::AnyMsg> message;
  vc::Callback<vc::DragSig> drag;
  vc::Callback<vc::Drag2Sig> drag_at;
  vc::Callback<vc::Drag2Sig> drag_velocity;
  vc::Callback<vc::PointSig> click_at;
  // Empty when the layout holds no rectangle for the node. The positional click and drag branches
  // then do not apply, as they need an origin.
  std::optional<vistral_layout::Rect> rect;
};

ClickHit click_hit_of(std::span<const vc::MountedNode> nodes, const vistral_layout::ComputedLayout& layout,
                      std::size_t i) {
  const vc::MountedNode& n = nodes[i];
  const auto& rare = n.rare();
  return ClickHit{rare.drag_data,    n.on_click,       rare.draggable, rare.draggable_at,
                  rare.draggable_velocity, rare.on_click_at, layout.get(n.layout_id)};
}

std::optional<ClickHit> lookup_click_hit(std::span<const vc::MountedNode> nodes,
                                         const vistral_layout::ComputedLayout& layout, float x, float y) {
  const auto i = hit::hit_test_pred(nodes, layout, x, y, hit::Pred::Click);
  if (!i) return std::nullopt;
  return click_hit_of(nodes, layout, *i);
}

// The kinds of press targets a tree holds at all. One pass over the nodes' flags costs far less
// than a point query, and most views hold few of these kinds: a query for a kind the tree lacks
// is skipped.
struct PressKinds {
  bool focusable = false;
  bool selectable = false;
  bool double_tap = false;
  bool long_press = false;
  bool ripple = false;
};

PressKinds press_kinds(std::span<const vc::MountedNode> nodes) {
  PressKinds k;
  for (const vc::MountedNode& n : nodes) {
    if (!n.has_rare()) continue;  // every kind lives in the rare attributes
    k.focusable = k.focusable || n.rare().focus_id.has_value();
    k.selectable = k.selectable || hit::matches(n, hit::Pred::Selectable);
    k.double_tap = k.double_tap || hit::matches(n, hit::Pred::DoubleTap);
    k.long_press = k.long_press || hit::matches(n, hit::Pred::LongPress);
    k.ripple = k.ripple || hit::matches(n, hit::Pred::Ripple);
  }
  return k;
}

// The view's cursor kind as the platform's pointer shape; no node setting one means the default.
platform::PointerShape pointer_shape_of(std::optional<vc::CursorShape> cursor) {
  // The cast goes by value, so both enums must list their shapes in the same order. A value past
  // the platform's table falls back to the default shape instead of indexing beyond it.
  if (!cursor || static_cast<std::size_t>(*cursor) >= platform::kPointerShapes) return platform::PointerShape::Default;
  return static_cast<platform::PointerShape>(*cursor);
}

// Where a press lands, for finding out why a click went elsewhere (VORDA_CLICK_DIAG): the press
// target and every over-layer node that contains the point.
void click_diagnostics(const RuntimeState& st, float x, float y, bool cached) {
  el::aviso_error(fmt::format("[click-diag] handle_left_press cursor=({:.0f},{:.0f}) cache={}", x, y,
                              cached ? "vigente" : "frío→reconstruido"));
  if (!st.render_cache) return;
  const auto tree = el::input::pointer_tree(*st.render_cache, x, y);
  if (const auto i = hit::hit_test_pred(*tree.hits, tree.nodes, *tree.layout, x, y, hit::Pred::Click)) {
    const vc::MountedNode& n = tree.nodes[*i];
    const auto r = tree.layout->get(n.layout_id);
    const std::string rect = r ? fmt::format("({}, {}, {}, {})", r->x, r->y, r->width, r->height) : "ninguno";
    el::aviso_error(fmt::format("[click-diag] cursor=({:.0f},{:.0f}) GANA idx={} rect={} on_click={} on_click_screen={} "
                                "over_layer={}",
                                x, y, *i, rect, n.on_click.has_value(), static_cast<bool>(n.rare().on_click_screen),
                                n.over_layer));
  } else {
    el::aviso_error(fmt::format("[click-diag] cursor=({:.0f},{:.0f}) sin hit", x, y));
  }
  for (std::size_t i = 0; i < tree.nodes.size(); ++i) {
    const vc::MountedNode& n = tree.nodes[i];
    if (!n.over_layer) continue;
    const auto r = tree.layout->get(n.layout_id);
    // Left and top edges count as inside, right and bottom ones do not, so a point on the border
    // of two neighbours belongs to one of them.
    if (!r || !(x >= r->x && x < r->x + r->width && y >= r->y && y < r->y + r->height)) continue;
    el::aviso_error(fmt::format("[click-diag]   over idx={} subtree_end={} rect=({:.0f},{:.0f},{:.0f},{:.0f}) → contiene el "
                                "cursor",
                                i, n.end, r->x, r->y, r->width, r->height));
  }
}

}  // namespace

std::optional<SelectableHit> selectable_hit_from_cache(const RenderCache& cache, float x, float y) {
  const auto tree = el::input::pointer_tree(cache, x, y);
  const auto i = hit::hit_test_pred(*tree.hits, tree.nodes, *tree.layout, x, y, hit::Pred::Selectable);
  if (!i) return std::nullopt;
  const vc::MountedNode& n = tree.nodes[*i];
  const auto rect = tree.layout->get(n.layout_id);
  // The hit needs both text and a rectangle: the caller lays the text out at that width to find
  // the pressed character.
  if (!n.text || !rect) return std::nullopt;
  return SelectableHit{*n.text, *n.rare().selectable, *rect};
}

std::optional<SelectableNode> selectable_node_in(std::span<const vc::MountedNode> nodes,
                                                 const vistral_layout::ComputedLayout& layout, std::uint64_t key) {
  for (const vc::MountedNode& n : nodes) {
    // A node without a selectable key holds an empty optional, which equals no key. The first
    // match ends the search even if it proves unusable below: text with runs or spans gives
    // nothing.
    if (n.rare().selectable != key) continue;
    const auto rect = layout.get(n.layout_id);
    if (!n.text || n.text->runs || n.text->spans || !rect) return std::nullopt;
    return SelectableNode{*n.text, *rect};
  }
  return std::nullopt;
}

// The overlay is searched first, as it lies on top. If it has no usable node for the key, the main
// tree is tried.
std::optional<SelectableNode> selectable_by_key(const RenderCache& cache, std::uint64_t key) {
  if (cache.overlay) {
    if (auto node = selectable_node_in(cache.overlay->mounted.nodes, cache.overlay->layout, key)) return node;
  }
  return selectable_node_in(cache.main.nodes, cache.main_layout, key);
}

std::optional<DoubleTapHit> double_tap_hit_from_cache(const RenderCache& cache, float x, float y) {
  const auto tree = el::input::pointer_tree(cache, x, y);
  const auto i = hit::hit_test_pred(*tree.hits, tree.nodes, *tree.layout, x, y, hit::Pred::DoubleTap);
  if (!i) return std::nullopt;
  const auto& rare = tree.nodes[*i].rare();
  auto gesture = resolve(tree, *i, x, y, rare.on_double_tap_at, rare.on_double_tap);
  if (!gesture) return std::nullopt;
  // The exclusive flag travels with the gesture because the press handler must know whether to
  // hold back or swallow the single click.
  return DoubleTapHit{std::move(*gesture), rare.exclusive_double_tap};
}

std::optional<GestureResolved> long_press_hit_from_cache(const RenderCache& cache, float x, float y) {
  const auto tree = el::input::pointer_tree(cache, x, y);
  const auto i = hit::hit_test_pred(*tree.hits, tree.nodes, *tree.layout, x, y, hit::Pred::LongPress);
  if (!i) return std::nullopt;
  const auto& rare = tree.nodes[*i].rare();
  return resolve(tree, *i, x, y, rare.on_long_press_at, rare.on_long_press);
}

std::optional<RippleHit> ripple_hit_from_cache(const RenderCache& cache, float x, float y) {
  const auto tree = el::input::pointer_tree(cache, x, y);
  const auto i = hit::hit_test_pred(*tree.hits, tree.nodes, *tree.layout, x, y, hit::Pred::Ripple);
  if (!i) return std::nullopt;
  const auto& ripple = *tree.nodes[*i].rare().ripple;
  // A node without a rectangle gets the ripple at the window point, with no size.
  const Local l = local_of(tree, *i, x, y).value_or(Local{x, y, 0, 0});
  return RippleHit{ripple.colour, ripple.key, ripple.duration, l.x, l.y};
}

bool double_tap_qualifies(const std::optional<LastTap>& last, Instant now, double x, double y) {
  if (!last) return false;
  // If the clock reads no later than the last tap, the elapsed time counts as zero. Both limits
  // are inclusive. Example: a tap at (100, 100) and another 300 ms later at (110, 108) are about
  // 12.8 apart, so they qualify; at 401 ms they would not.
  const auto elapsed = now > last->at ? now - last->at : Instant::duration::zero();
  return elapsed <= kDoubleTapWindow && distance(last->x, last->y, x, y) <= kDoubleTapDistance;
}

std::pair<float, float> compute_drag_velocity(const std::vector<DragSample>& samples, Instant now) {
  if (samples.empty()) return {0.0F, 0.0F};
  // A clock still within 100 ms of its epoch would put the cutoff before zero. The cutoff is then
  // now itself, which leads to a velocity of zero.
  const Instant cutoff = now.time_since_epoch() >= kVelocityWindow ? now - kVelocityWindow : now;
  double sx = 0.0;
  double sy = 0.0;
  std::optional<Instant> first;
  for (const DragSample& s : samples) {
    if (s.at < cutoff) continue;
    // The samples are stored in order of arrival, so the first one that passes the cutoff is the
    // oldest and sets the time span.
    if (!first) first = s.at;
    sx += s.dx;
    sy += s.dy;
  }
  if (!first) return {0.0F, 0.0F};
  const auto d = now - *first;
  const auto whole = std::chrono::duration_cast<std::chrono::seconds>(d);
  const float dt = static_cast<float>(whole.count()) +
                   static_cast<float>(std::chrono::duration_cast<std::chrono::nanoseconds>(d - whole).count()) / 1e9F;
  // Below one millisecond the quotient would blow up, or divide by zero for a sample taken at this
  // very instant.
  if (dt < 0.001F) return {0.0F, 0.0F};
  return {static_cast<float>(sx) / dt, static_cast<float>(sy) / dt};
}

// Runs the application's update on the model and stores the result. It neither invalidates the
// view nor asks for a redraw, so callers do what they need themselves. An empty message leaves the
// model untouched.
void Runtime::apply_and_store(std::optional<vc::AnyMsg> message) {
  if (!message) return;
  RuntimeState& st = *window_state;
  AnyState model = std::move(st.model_ref());
  // The old model has been moved out, so the slot is emptied before the update runs and filled
  // again with what it returns. Code reached from the update must not expect a model in the window
  // state.
  st.model.reset();
  st.model.emplace(el::vigia::aplicar_update(*app_, std::move(model), std::move(*message), handle));
}

// Works through the press in a fixed order: screen click, focus, selection, double tap, long
// press, ripple, and last the click or drag. The middle steps can act together on one press, while
// a screen click ends it at once. A step may drop the render cache, so those after it test for the
// cache again.
void Runtime::handle_left_press() {
  if (!window_state) return;
  RuntimeState& st = *window_state;
  // Taken before the cache is built, so that the diagnostics can tell a cached press from one that
  // had to rebuild.
  const bool cached = st.render_cache.has_value();
  if (!cached) el::input::build_hit_cache(st);
  // Views that cannot be laid out leave nothing to press.
  if (!st.render_cache) return;
  const float x = static_cast<float>(st.cursor_x);
  const float y = static_cast<float>(st.cursor_y);
  if (click_diag_enabled()) click_diagnostics(st, x, y, cached);

  // A screen click handler takes the press alone. The press target found here is the click
  // target too, unless a later step drops the render cache.
  std::optional<std::size_t> press_target;
  PressKinds kinds;
  {
    const auto tree = el::input::pointer_tree(*st.render_cache, x, y);
    kinds = press_kinds(tree.nodes);
    press_target = hit::hit_test_pred(*tree.hits, tree.nodes, *tree.layout, x, y, hit::Pred::Click);
    if (const auto i = press_target) {
      const vc::MountedNode& n = tree.nodes[*i];
      if (const auto& screen = n.rare().on_click_screen) {
        const auto r = tree.layout->get(n.layout_id);
        // The handler gets the node's rectangle in window coordinates. If the node has none, or it
        // is at most 0.5 wide, the pointer position with zero size stands in for it.
        const auto m = r && r->width > 0.5F ? (*screen)(r->x, r->y, r->width, r->height) : (*screen)(x, y, 0.0F, 0.0F);
        if (m) dispatch_model(*m);
        // The press ends here even if the handler returned no message, so focus and selection stay
        // as they were.
        return;
      }
    }
    // Focus moves to a focusable node; empty space keeps it.
    if (const auto id = kinds.focusable ? hit::hit_test_focusable(*tree.hits, tree.nodes, *tree.layout, x, y) : std::nullopt;
        id && st.focus != id) {
      st.focus = id;
      st.invalidar_render();
    }
  }

  // A press on selectable text starts a selection; any other press ends one.
  if (st.render_cache) {
    if (const auto sel = kinds.selectable ? selectable_hit_from_cache(*st.render_cache, x, y) : std::nullopt) {
      // The text is laid out again at the width it was drawn with, since a point can be turned
      // into a text position only against the same line breaks.
      const vistral_text::Layout laid = el::input::build_selectable_layout(st.text(), sel->text, sel->rect.width);
      const auto cursor = vistral_text::engine::Cursor::from_point(laid, x - sel->rect.x, y - sel->rect.y);
      // Both ends start at the pressed position, so the selection is empty until the pointer
      // moves. The key is kept to find the node again in later trees.
      st.selection = TextSelection{cursor, cursor, sel->key, true};
      st.invalidar_render();
      st.window->request_redraw();
    } else if (st.selection) {
      st.selection.reset();
      st.invalidar_render();
      st.window->request_redraw();
    }
  } else if (st.selection) {
    st.selection.reset();
    st.window->request_redraw();
  }

  // One reading serves the double tap, the long press and the ripple, so their times agree.
  const Instant now = clock_->now();
  std::optional<Instant> deferral;
  // Two ways of treating the click below: deferral is the deadline until which it is held in case
  // a second tap follows; suppressed means this press was that second tap and must not click.
  bool suppressed = false;
  if (st.render_cache && kinds.double_tap) {
    if (const auto tap = double_tap_hit_from_cache(*st.render_cache, x, y)) {
      const bool defer = tap->exclusive;
      if (double_tap_qualifies(st.last_tap, now, st.cursor_x, st.cursor_y)) {
        // Forgetting the tap makes a third press start a new pair instead of completing another
        // double tap with the second.
        st.last_tap.reset();
        if (defer) {
          // Drops the first tap's held click, so an exclusive double tap yields its own message
          // and neither of the two single clicks.
          st.pending_tap.reset();
          suppressed = true;
        }
        if (auto m = tap->gesture.fire()) dispatch_model(std::move(*m));
      } else {
        // A press too late or too far away becomes the first tap of a new pair. Example: on an
        // exclusive node, a press at 1000 ms holds its click until 1400 ms.
        st.last_tap = LastTap{now, st.cursor_x, st.cursor_y};
        if (defer) deferral = now + kDoubleTapWindow;
      }
    }
  }
  if (st.render_cache && kinds.long_press) {
    // Only armed here. A release or a move beyond the slop disarms it before the 500 ms are over.
    if (auto gesture = long_press_hit_from_cache(*st.render_cache, x, y))
      st.pending_long_press = PendingLongPress{std::move(*gesture), now + kLongPress, st.cursor_x, st.cursor_y};
  }
  if (st.render_cache && kinds.ripple) {
    if (const auto ripple = ripple_hit_from_cache(*st.render_cache, x, y)) {
      st.ripples.trigger(ripple->key, ripple->x, ripple->y, ripple->colour, ripple->duration, now);
      st.invalidar_render();
      st.window->request_redraw();
    }
  }

  // The click target: from the cache, else from trees built on the spot and thrown away.
  std::optional<ClickHit> target;
  if (st.render_cache) {
    // Still the cache of the press target's query: nothing rebuilds it during a press.
    const auto tree = el::input::pointer_tree(*st.render_cache, x, y);
    if (press_target) target = click_hit_of(tree.nodes, *tree.layout, *press_target);
  } else {
    // Without a cache the view is built again from the model at the surface's size. An error in
    // any of the required layouts is reported and ends the press, without a click.
    const auto& config = st.surface->configuration();
    const float w = static_cast<float>(config.width);
    const float h = static_cast<float>(config.height);
    const AnyState& model = st.model_ref();
    auto resolved = el::input::resolve_layout_builders(*app_, model, w, h, st.text());
    if (!resolved) {
      el::aviso_fallo_cuadro(el::FalloCuadro::LayoutBuilder, resolved.error());
      return;
    }
    vc::ViewNode view = std::move(*resolved);
    std::optional<vc::ViewNode> overlay_view = el::vigia::aplicar_view_overlay(*app_, model);
    std::vector<vc::render::memo::MemoBuilder> memos;
    // The memo builders must be taken out before the view is moved into mount. They are needed
    // again below, once the surrounding layout is known.
    vc::render::memo::take_memo_builders(view, memos);
    vistral_layout::LayoutTree tree;
    vc::Mounted mounted = vc::render::montaje::mount(tree, std::move(view), memos.empty() ? nullptr : &st.memos);
    auto laid = tree.compute_with_measure_reciclando(mounted.root, w, h,
                                                     vc::render::medicion::MeasureCallback(st.text(), mounted),
                                                     std::nullopt);
    if (!laid) {
      el::aviso_fallo_cuadro(el::FalloCuadro::Layout, laid.error());
      return;
    }
    if (!memos.empty()) {
      // Splicing puts the memoised subtrees into the mounted tree and its layout, so that the hit
      // test below can find their nodes.
      if (auto spliced = vc::render::memo::splice_memos(mounted, *laid, memos, st.memos, st.text()); !spliced) {
        el::aviso_fallo_cuadro(el::FalloCuadro::LayoutMemo, spliced.error());
        return;
      }
    }
    if (overlay_view) {
      vistral_layout::LayoutTree ov_tree;
      vc::Mounted ov = vc::render::montaje::mount(ov_tree, std::move(*overlay_view));
      auto ov_laid = ov_tree.compute_with_measure_reciclando(ov.root, w, h,
                                                             vc::render::medicion::MeasureCallback(st.text(), ov),
                                                             std::nullopt);
      if (!ov_laid) {
        el::aviso_fallo_cuadro(el::FalloCuadro::LayoutOverlay, ov_laid.error());
        return;
      }
      // Either the overlay takes the pointer or the main tree does. A point claimed by the overlay
      // that hits no click node there does not fall through to the main tree. The hit is a copy,
      // so it outlives the overlay tree built in this block.
      if (el::input::overlay_takes_pointer(ov.nodes, *ov_laid, x, y)) target = lookup_click_hit(ov.nodes, *ov_laid, x, y);
      else target = lookup_click_hit(mounted.nodes, *laid, x, y);
    } else {
      target = lookup_click_hit(mounted.nodes, *laid, x, y);
    }
  }
  // A press on empty space ends here; the focus and selection changes made above stand.
  if (!target) return;

  // The present cursor becomes the last position, so the first movement is measured from the
  // press. Handlers are called with 0 while moving and 1 on release.
  const auto start_drag = [&](DragHandlerKind kind) {
    st.drag = DragState{target->payload, {}, std::move(kind), st.cursor_x, st.cursor_y};
  };
  // May be called only when the target has both a positional click handler and a rectangle.
  const auto positional = [&]() -> std::optional<vc::AnyMsg> {
    const auto& r = *target->rect;
    return (*target->click_at)(x - r.x, y - r.y, r.width, r.height);
  };
  // Keeps the click for later. Without a deadline the release sends it; with one, a release that
  // comes earlier leaves it waiting. A move beyond the tap slop cancels it in either case.
  const auto hold = [&](vc::AnyMsg m) {
    st.pending_tap = PendingTap{std::move(m), deferral, st.cursor_x, st.cursor_y, false};
  };
  // The first kind that applies wins, in the order velocity drag, drag with origin, plain drag,
  // positional click, message. A node with a velocity drag therefore has its click handlers passed
  // over here.
  if (target->drag_velocity) {
    start_drag(DragHandlerKind{DragHandlerKind::WithVelocity{target->drag_velocity}});
    st.window->request_redraw();
  } else if (target->drag_at && target->rect) {
    if (target->click_at) {
      if (auto m = positional(); m && !suppressed) {
        // A node that carries a payload can be dragged away, so its click waits for the release.
        // Otherwise the click would fire at the start of each drag and drop.
        if (target->payload || deferral) hold(std::move(*m));
        else dispatch_model(std::move(*m));
      }
    }
    start_drag(DragHandlerKind{
        DragHandlerKind::WithOrigin{x - target->rect->x, y - target->rect->y, target->drag_at}});
    st.window->request_redraw();
  } else if (target->drag) {
    start_drag(DragHandlerKind{DragHandlerKind::Plain{target->drag}});
    if (target->payload && st.render_cache) {
      // Marks the drop target under the pointer at once, without waiting for a first movement.
      // Drop targets are looked up in the main tree, not in the overlay.
      const auto drop = hit::hit_test_pred(el::input::main_hits(*st.render_cache), st.render_cache->main.nodes, st.render_cache->main_layout, x, y,
                                           hit::Pred::Drop);
      if (drop != st.render_cache->drop_target) {
        st.render_cache->drop_target = drop;
        st.window->request_redraw();
      }
    }
  } else if (target->click_at && target->rect) {
    // A positional click fires on the press itself, unless an exclusive double tap may still
    // follow. The plain message below waits for the release instead.
    if (auto m = positional(); m && !suppressed) {
      if (deferral) hold(std::move(*m));
      else dispatch_model(std::move(*m));
    }
  } else if (target->message && !suppressed) {
    hold(*target->message);
  }
}

void Runtime::handle_left_release() {
  if (!window_state) return;
  RuntimeState& st = *window_state;
  // Letting go before the time is up means this was no long press.
  st.pending_long_press.reset();
  if (st.pending_tap) {
    // The tap leaves the state before its message is dispatched, so whatever the dispatch sets off
    // cannot find it there and send it again.
    PendingTap tap = std::move(*st.pending_tap);
    st.pending_tap.reset();
    // Example: for a press at 1000 ms with its deadline at 1400 ms, a release at 1100 ms keeps the
    // click, marked as released, so that a second tap can still cancel it; a release at 1500 ms
    // sends it now. A tap without a deadline is sent right away.
    if (tap.deadline && *tap.deadline > clock_->now()) {
      tap.released = true;
      st.pending_tap = std::move(tap);
    } else {
      dispatch_model(std::move(tap.message));
    }
  }
  // Dispatching a message runs application code, so the window state is tested again before it is
  // used further.
  if (!window_state) return;
  if (st.selection) st.selection->dragging = false;
  if (!st.drag) return;
  // The drag is over before its last handlers run: they work on this copy and the state no longer
  // holds a drag.
  DragState drag = std::move(*st.drag);
  st.drag.reset();
  // The drop is applied before the end of the drag, so the source's closing message already acts
  // on a model that includes the drop.
  if (drag.payload) {
    if (!st.render_cache) el::input::build_hit_cache(st);
    if (st.render_cache) {
      const auto& cache = *st.render_cache;
      const auto i = hit::hit_test_pred(el::input::main_hits(cache), cache.main.nodes, cache.main_layout, static_cast<float>(st.cursor_x),
                                        static_cast<float>(st.cursor_y), hit::Pred::Drop);
      if (i) {
        if (const auto& on_drop = cache.main.nodes[*i].rare().on_drop) apply_and_store((*on_drop)(*drag.payload));
      }
    }
  }
  std::optional<vc::AnyMsg> message;
  std::visit(
      [&](const auto& k) {
        using K = std::decay_t<decltype(k)>;
        // An empty handler gives no message, yet the redraw at the end still happens.
        if (!k.handler) return;
        if constexpr (std::is_same_v<K, DragHandlerKind::Plain>) {
          // 1 marks the end of the drag. The deltas are zero because all movement was already
          // reported by the cursor moves.
          message = (*k.handler)(1, 0.0F, 0.0F);
        } else if constexpr (std::is_same_v<K, DragHandlerKind::WithOrigin>) {
          message = (*k.handler)(1, 0.0F, 0.0F, k.offset_x, k.offset_y);
        } else {
          // Only the release carries a real velocity; while moving, the same handler is given
          // zeros.
          const auto [vx, vy] = compute_drag_velocity(drag.samples, clock_->now());
          message = (*k.handler)(1, 0.0F, 0.0F, vx, vy);
        }
      },
      drag.handler.kind);
  apply_and_store(std::move(message));
  st.invalidar_render();
  st.window->request_redraw();
}

void Runtime::handle_other_press(bool right) {
  if (!window_state) return;
  RuntimeState& st = *window_state;
  if (!st.render_cache) el::input::build_hit_cache(st);
  if (!st.render_cache) return;
  const float x = static_cast<float>(st.cursor_x);
  const float y = static_cast<float>(st.cursor_y);
  const auto tree = el::input::pointer_tree(*st.render_cache, x, y);
  const auto i = hit::hit_test_pred(*tree.hits, tree.nodes, *tree.layout, x, y, right ? hit::Pred::RightClick : hit::Pred::MiddleClick);
  if (!i) return;
  const vc::MountedNode& n = tree.nodes[*i];
  std::optional<vc::AnyMsg> message;
  // The most specific right-click handler wins: window coordinates first, then node coordinates,
  // then the plain message.
  if (right) {
    // Without a rectangle the origin is (0, 0) and the size zero, so the local point equals the
    // window point.
    const auto r = tree.layout->get(n.layout_id).value_or(vistral_layout::Rect{});
    if (n.rare().on_right_click_screen) message = (*n.rare().on_right_click_screen)(x, y, r.width, r.height);
    else if (n.rare().on_right_click_at) message = (*n.rare().on_right_click_at)(x - r.x, y - r.y, r.width, r.height);
    else message = n.rare().on_right_click;
  } else {
    message = n.rare().on_middle_click;
  }
  if (message) dispatch_model(std::move(*message));
}

void Runtime::handle_right_press() { handle_other_press(true); }
void Runtime::handle_middle_press() { handle_other_press(false); }

void Runtime::handle_cursor_moved(double x, double y) {
  RuntimeState& st = *window_state;
  // Stored before anything else, as presses and releases take their position from here and not
  // from their own event.
  st.cursor_x = x;
  st.cursor_y = y;
  const float fx = static_cast<float>(x);
  const float fy = static_cast<float>(y);

  // Extending a selection being dragged.
  if (st.selection && st.selection->dragging && st.render_cache) {
    if (const auto node = selectable_by_key(*st.render_cache, st.selection->key)) {
      const vistral_text::Layout laid = el::input::build_selectable_layout(st.text(), node->text, node->rect.width);
      // The anchor stays with the text position first pressed and the focus follows the pointer.
      // The selected node is looked up by key on each move, because the tree may have been rebuilt
      // since the press.
      const vistral_text::engine::Selection current{st.selection->anchor, st.selection->focus};
      const auto extended = current.extend_to_point(laid, fx - node->rect.x, fy - node->rect.y);
      st.selection->anchor = extended.anchor;
      st.selection->focus = extended.focus;
      st.invalidar_render();
      st.window->request_redraw();
    }
  }

  // Distance is measured from the press, not from the last move, so many small steps add up to a
  // cancellation too.
  if (st.pending_long_press && distance(st.pending_long_press->x, st.pending_long_press->y, x, y) > kLongPressSlop)
    st.pending_long_press.reset();
  if (st.pending_tap && distance(st.pending_tap->x, st.pending_tap->y, x, y) > kTapSlop) st.pending_tap.reset();

  // Hover is left alone during a drag: no enter or leave messages are sent and the pointer shape
  // does not change.
  if (!st.drag) {
    if (st.render_cache) {
      const auto tree = el::input::pointer_tree(*st.render_cache, fx, fy);
      const auto now_hovered = hit::hit_test_pred(*tree.hits, tree.nodes, *tree.layout, fx, fy, hit::Pred::Hover);
      if (now_hovered != st.hovered) {
        // The old node's leave message (the one taken from it when the pointer entered it), then
        // the new node's enter message.
        std::vector<vc::AnyMsg> mensajes;
        if (st.hovered_leave) mensajes.push_back(std::move(*st.hovered_leave));
        // Moving from the value leaves the optional engaged, so it has to be cleared or the stale
        // message could be sent again.
        st.hovered_leave.reset();
        if (now_hovered) {
          const auto& rare = tree.nodes[*now_hovered].rare();
          if (rare.on_pointer_enter) mensajes.push_back(*rare.on_pointer_enter);
          st.hovered_leave = rare.on_pointer_leave;
        }
        st.hovered = now_hovered;
        // The shape changes with the hovered node only, so moving inside one node costs the
        // window system nothing.
        st.window->set_pointer_shape(pointer_shape_of(hit::hit_test_cursor(*tree.hits, tree.nodes, *tree.layout, fx, fy)));
        st.invalidar_render();
        st.window->request_redraw();
        // The messages go out last, when the tree is no longer read: a dispatch may replace the
        // cache that the tree looks into. Leave comes before enter, so the application does not
        // see two nodes hovered at once.
        for (vc::AnyMsg& m : mensajes) dispatch_model(std::move(m));
      }
    }
  } else {
    DragState& drag = *st.drag;
    // Movement since the last event, so the differences must be taken before the last position is
    // overwritten.
    const float dx = static_cast<float>(x - drag.last_x);
    const float dy = static_cast<float>(y - drag.last_y);
    drag.last_x = x;
    drag.last_y = y;
    // An event that repeats the same position is ignored; otherwise it would call the handler and
    // take up a place among the velocity samples.
    if (dx != 0.0F || dy != 0.0F) {
      std::optional<vc::AnyMsg> message;
      std::visit(
          [&](auto& k) {
            using K = std::decay_t<decltype(k)>;
            if (!k.handler) return;
            if constexpr (std::is_same_v<K, DragHandlerKind::Plain>) {
              message = (*k.handler)(0, dx, dy);
            } else if constexpr (std::is_same_v<K, DragHandlerKind::WithOrigin>) {
              message = (*k.handler)(0, dx, dy, k.offset_x, k.offset_y);
            } else {
              // The newest samples are kept and the oldest dropped, which bounds the memory of a
              // long drag. They are summed up at the release.
              drag.samples.push_back(DragSample{clock_->now(), dx, dy});
              while (drag.samples.size() > DragState::kMaxSamples) drag.samples.erase(drag.samples.begin());
              message = (*k.handler)(0, dx, dy, 0.0F, 0.0F);
            }
          },
          drag.handler.kind);
      if (message) {
        // Drag movement keeps the render cache, so the next movement still finds drop targets.
        apply_and_store(std::move(message));
        st.window->request_redraw();
      }
      // The update above ran application code, so the drag and the cache are tested again. Without
      // a payload there is nothing to drop and no target to mark.
      if (st.drag && st.drag->payload && st.render_cache) {
        const auto drop = hit::hit_test_pred(el::input::main_hits(*st.render_cache), st.render_cache->main.nodes, st.render_cache->main_layout, fx, fy,
                                             hit::Pred::Drop);
        // A redraw is requested only when the target changes, not for each move within the same
        // one.
        if (drop != st.render_cache->drop_target) {
          st.render_cache->drop_target = drop;
          st.window->request_redraw();
        }
      }
    }
  }

  // Reached during a drag as well as while hovering. The state and the cache are tested again
  // because messages may have been dispatched above, and the tree is fetched anew for the same
  // reason.
  if (window_state && st.render_cache) {
    const auto tree = el::input::pointer_tree(*st.render_cache, fx, fy);
    if (const auto i = hit::hit_test_pred(*tree.hits, tree.nodes, *tree.layout, fx, fy, hit::Pred::PointerMove)) {
      // A node without a rectangle gets no move event, since there is no origin to measure the
      // point from.
      if (const auto l = local_of(tree, *i, fx, fy)) {
        if (auto m = (*tree.nodes[*i].rare().on_pointer_move)(l->x, l->y, l->w, l->h)) dispatch_model(std::move(*m));
      }
    }
  }
}

}  // namespace vistral_ui
