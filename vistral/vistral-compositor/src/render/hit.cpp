#include "vistral_compositor/render/hit.hpp"

#include <algorithm>
#include <cmath>

#include "marco.hpp"

namespace vistral_compositor::render::hit {

namespace {

using vistral_layout::ComputedLayout;

enum class OverLayers : bool { Ignore = false, Track = true };

// The point query: one forward pass calling `inside(i, node, in_over_layer)` for every node
// whose rectangle contains (x, y) in pre-order, after transforms, sticky shifts and clips.
// Transforms and sticky shifts are resolved exactly as painting resolves them.
template <class Inside>
void point_pass(std::span<const MountedNode> nodes, const ComputedLayout& layout, float x,
                float y, OverLayers over, Inside&& inside) {
  detail::TransformFrame frame(Affine::identity());
  std::size_t over_end = 0;
  const double px = x;
  const double py = y;
  std::size_t i = 0;
  while (i < nodes.size()) {
    frame.close_until(i);
    const MountedNode& n = nodes[i];
    // Past its subtree, or at a malformed end, the walk goes on with the next node.
    const std::size_t skip_to = std::max(n.end, i + 1);
    if (over == OverLayers::Track && n.over_layer && i >= over_end) over_end = n.end;
    const std::optional<vistral_layout::Rect> r = layout.get(n.layout_id);
    if (!r) {
      ++i;
      continue;
    }
    // Only a clip, a transform or a rare record (sticky offsets, translation fraction) can
    // change the frame; most nodes have none of them.
    if (n.clip_children || n.transform || n.has_rare()) frame.enter(n, *r);
    const Affine& m = frame.current();
    double lx = px;
    double ly = py;
    if (!(m == Affine::identity())) {
      const double det = m.a * m.d - m.b * m.c;
      if (std::abs(det) < 1e-9) {
        i = skip_to;
        continue;
      }
      lx = (m.d * (px - m.e) - m.c * (py - m.f)) / det;
      ly = (m.a * (py - m.f) - m.b * (px - m.e)) / det;
    }
    // Edges summed in 32 bits, compared in 64; a NaN coordinate is never inside.
    const bool in = lx >= r->x && lx < static_cast<double>(r->x + r->width) && ly >= r->y &&
                    ly < static_cast<double>(r->y + r->height);
    if (!in && n.clip_children) {
      i = skip_to;
      continue;
    }
    if (in) inside(i, n, i < over_end);
    ++i;
  }
}

// The topmost match of `test`: the last one inside an over layer, else the last one.
template <class Test>
std::optional<std::size_t> topmost(std::span<const MountedNode> nodes, const ComputedLayout& layout,
                                   float x, float y, Test&& test) {
  std::optional<std::size_t> main;
  std::optional<std::size_t> over;
  point_pass(nodes, layout, x, y, OverLayers::Track,
             [&](std::size_t i, const MountedNode& n, bool in_over) {
               if (!test(n)) return;
               (in_over ? over : main) = i;
             });
  return over ? over : main;
}

bool any_pointer_handler(const MountedNode& n) {
  if (n.on_click || n.hover_background) return true;
  if (!n.has_rare()) return false;
  const ViewRare& r = n.rare();
  return r.on_click_at || r.on_click_screen || r.draggable || r.draggable_at ||
         r.draggable_velocity || r.on_right_click || r.on_right_click_at ||
         r.on_right_click_screen || r.on_middle_click || r.on_double_tap || r.on_double_tap_at ||
         r.on_long_press || r.on_long_press_at || r.ripple || r.selectable || r.on_scale ||
         r.on_rotate || r.on_pointer_move || r.on_scroll || r.on_scroll_rest;
}

}  // namespace

bool matches(const MountedNode& n, Pred pred) {
  const ViewRare& r = n.rare();
  switch (pred) {
    case Pred::Selectable:
      return r.selectable.has_value();
    case Pred::Hover:
      return n.hover_background.has_value();
    case Pred::Drop:
      return r.on_drop != nullptr;
    case Pred::Ripple:
      return r.ripple.has_value();
    case Pred::Scale:
      return r.on_scale != nullptr;
    case Pred::PointerMove:
      return r.on_pointer_move != nullptr;
    case Pred::Rotate:
      return r.on_rotate != nullptr;
    case Pred::RightClick:
      return r.on_right_click || r.on_right_click_at || r.on_right_click_screen;
    case Pred::DoubleTap:
      return r.on_double_tap || r.on_double_tap_at;
    case Pred::MiddleClick:
      return r.on_middle_click.has_value();
    case Pred::Click:
      return n.on_click || r.on_click_at || r.on_click_screen || r.draggable || r.draggable_at ||
             r.draggable_velocity;
    case Pred::LongPress:
      return r.on_long_press || r.on_long_press_at;
    case Pred::TakesPointer:
      return any_pointer_handler(n);
  }
  return false;
}

std::optional<std::size_t> hit_test_pred(std::span<const MountedNode> nodes,
                                         const ComputedLayout& layout, float x, float y,
                                         Pred pred) {
  return topmost(nodes, layout, x, y, [pred](const MountedNode& n) { return matches(n, pred); });
}

std::optional<CursorShape> hit_test_cursor(std::span<const MountedNode> nodes,
                                           const ComputedLayout& layout, float x, float y) {
  const auto i = topmost(nodes, layout, x, y, [](const MountedNode& n) {
    return n.rare().cursor != CursorShape::Unset;
  });
  if (!i) return std::nullopt;
  return nodes[*i].rare().cursor;
}

std::optional<std::uint64_t> hit_test_focusable(std::span<const MountedNode> nodes,
                                                const ComputedLayout& layout, float x, float y) {
  const auto i = topmost(nodes, layout, x, y,
                         [](const MountedNode& n) { return n.rare().focus_id.has_value(); });
  if (!i) return std::nullopt;
  return nodes[*i].rare().focus_id;
}

std::vector<std::uint64_t> focus_order(std::span<const MountedNode> nodes,
                                       const ComputedLayout& layout) {
  std::vector<std::uint64_t> order;
  for (const MountedNode& n : nodes) {
    if (!n.has_rare() || !n.rare().focus_id) continue;
    if (layout.rects.contains(n.layout_id)) order.push_back(*n.rare().focus_id);
  }
  return order;
}

std::optional<std::uint64_t> next_focus(std::span<const std::uint64_t> order,
                                        std::optional<std::uint64_t> current, bool backward) {
  const std::size_t n = order.size();
  if (n == 0) return std::nullopt;
  if (current) {
    const auto at = std::find(order.begin(), order.end(), *current);
    if (at != order.end()) {
      const auto k = static_cast<std::size_t>(at - order.begin());
      return backward ? order[(n + k - 1) % n] : order[(k + 1) % n];
    }
  }
  return backward ? order.back() : order.front();
}

std::vector<std::size_t> hit_test_scroll_chain(std::span<const MountedNode> nodes,
                                               const ComputedLayout& layout, float x, float y) {
  std::vector<std::size_t> chain;
  point_pass(nodes, layout, x, y, OverLayers::Ignore,
             [&](std::size_t i, const MountedNode& n, bool /*in_over*/) {
               if (!n.has_rare()) return;
               if (n.rare().on_scroll || n.rare().on_scroll_rest) chain.push_back(i);
             });
  std::reverse(chain.begin(), chain.end());
  return chain;
}

float clamp_rest(float r, float d) {
  if (std::isnan(r)) return r;
  const float lo = d >= 0.0F ? 0.0F : d;
  const float hi = d >= 0.0F ? d : 0.0F;
  if (r < lo) return lo;
  if (r > hi) return hi;
  return r;
}

std::vector<AnyMsg> consume_scroll_chain(std::span<const MountedNode> nodes,
                                         std::span<const std::size_t> chain, float dx, float dy) {
  constexpr float kDone = 1e-4F;
  std::vector<AnyMsg> out;
  float rx = dx;
  float ry = dy;
  for (const std::size_t k : chain) {
    if (std::fabs(rx) <= kDone && std::fabs(ry) <= kDone) break;
    const ViewRare& r = nodes[k].rare();
    if (r.on_scroll_rest) {
      ScrollRest<AnyMsg> rest = (*r.on_scroll_rest)(rx, ry);
      if (rest.message) out.push_back(std::move(*rest.message));
      // A remainder that is not a number hands nothing on.
      const float nx = clamp_rest(rest.rest_x, rx);
      const float ny = clamp_rest(rest.rest_y, ry);
      rx = std::isnan(nx) ? 0.0F : nx;
      ry = std::isnan(ny) ? 0.0F : ny;
    } else if (r.on_scroll) {
      std::optional<AnyMsg> m = (*r.on_scroll)(rx, ry);
      if (m) {
        out.push_back(std::move(*m));
        break;
      }
    }
  }
  return out;
}

}  // namespace vistral_compositor::render::hit
