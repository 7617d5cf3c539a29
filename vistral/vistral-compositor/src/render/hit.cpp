/*
 * Finds the nodes under a point and builds focus order and scroll delivery on the same node list.
 * Two walks give the same answers: point_pass reads the nodes themselves, table_pass reads the
 * flags, ends and rectangles gathered in a HitTable. A table's first query takes the plain walk
 * and the second builds the table, unless it was built on construction. Both walks report in
 * pre-order, so the last match counts as topmost, and scroll chains are reversed to put
 * descendants before ancestors.
 */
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
  // End of the over layer the walk is inside; indexes below it belong to that layer.
  std::size_t over_end = 0;
  const double px = x;
  const double py = y;
  std::size_t i = 0;
  while (i < nodes.size()) {
    // Must come before the node is looked at, so that transforms and clips of finished subtrees no
    // longer apply.
    frame.close_until(i);
    const MountedNode& n = nodes[i];
    // Past its subtree, or at a malformed end, the walk goes on with the next node.
    const std::size_t skip_to = std::max(n.end, i + 1);
    // Set only when the walk is not already inside an over layer, so a nested one cannot shorten
    // the outer range.
    if (over == OverLayers::Track && n.over_layer && i >= over_end) over_end = n.end;
    const std::optional<vistral_layout::Rect> r = layout.get(n.layout_id);
    // Without a rectangle just this node is passed over; its descendants are still visited.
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
      // A determinant this small has no usable inverse, so the node and its subtree are skipped.
      if (std::abs(det) < 1e-9) {
        i = skip_to;
        continue;
      }
      // The point is taken back through the inverse transform and compared with the untransformed
      // rectangle. With scale 2 and translation (10, 0), det is 4 and the point (30, 8) becomes
      // (10, 4).
      lx = (m.d * (px - m.e) - m.c * (py - m.f)) / det;
      ly = (m.a * (py - m.f) - m.b * (px - m.e)) / det;
    }
    // Edges summed in 32 bits, compared in 64; a NaN coordinate is never inside.
    const bool in = lx >= r->x && lx < static_cast<double>(r->x + r->width) && ly >= r->y &&
                    ly < static_cast<double>(r->y + r->height);
    // A miss on a clipping node hides its whole subtree. Without clipping, children may stick out
    // of their parent, so the walk goes on into them.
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
  // Later matches overwrite earlier ones, leaving the last of each kind.
  std::optional<std::size_t> main;
  std::optional<std::size_t> over;
  point_pass(nodes, layout, x, y, OverLayers::Track,
             [&](std::size_t i, const MountedNode& n, bool in_over) {
               if (!test(n)) return;
               (in_over ? over : main) = i;
             });
  // An over layer wins whatever the index: with matches at 12 inside one and at 30 outside, the
  // answer is 12.
  return over ? over : main;
}

// Drop targets, cursors and focus ids do not count as pointer handlers here.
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

// The frame's current transform as the table walk needs it: whether it is the identity (the
// point needs no mapping) and whether it is degenerate (nothing under it can be hit).
struct HitTableFrameFacts {
  bool identity = true;
  bool degenerate = false;
  // Has to be called after each change of the frame. The threshold must equal the one in
  // point_pass, or the two walks would disagree on nearly flat transforms.
  void refresh(const Affine& m) {
    identity = m == Affine::identity();
    degenerate = !identity && std::abs(m.a * m.d - m.b * m.c) < 1e-9;
  }
};

// point_pass over a table: `inside(i, in_over_layer)` for every node whose bits share one with
// `want` and whose rectangle contains (x, y), in pre-order. A node that neither matches, clips,
// nor changes the frame cannot change the outcome, and only its bits are read; everything else
// goes through the steps of point_pass in the same order.
template <class Inside>
void table_pass(const HitTable& t, std::span<const MountedNode> nodes, float x, float y,
                OverLayers over, std::uint32_t want, Inside&& inside) {
  detail::TransformFrame frame(Affine::identity());
  HitTableFrameFacts facts;
  std::size_t over_end = 0;
  const double px = x;
  const double py = y;
  // Stays within both the table and the node list should their sizes differ.
  const std::size_t count = std::min(t.size(), nodes.size());
  const std::uint32_t* bits = t.bits().data();
  const std::uint32_t* ends = t.ends().data();
  const vistral_layout::Rect* rects = t.rects().data();
  // Bits that make a node worth more than a glance: it may cut off its subtree, change the frame,
  // or be an answer.
  const std::uint32_t busy = HitTable::kClip | HitTable::kEnters | want;
  std::size_t i = 0;
  while (i < count) {
    const std::size_t depth = frame.depth();
    frame.close_until(i);
    // The facts are worked out again only if closing subtrees really left a level of the frame.
    if (frame.depth() != depth) facts.refresh(frame.current());
    const std::uint32_t b = bits[i];
    if (over == OverLayers::Track && (b & HitTable::kOver) != 0 && i >= over_end) over_end = ends[i];
    if ((b & HitTable::kHasRect) == 0) {
      ++i;
      continue;
    }
    // Under a degenerate transform a node is skipped with its subtree unless it may change the
    // frame itself (point_pass enters it before looking).
    if (facts.degenerate && (b & HitTable::kEnters) == 0) {
      // Stored ends lie past their own index, so this jump moves forward.
      i = ends[i];
      continue;
    }
    // Comes after the over-layer and degenerate checks, since those matter even for a node that is
    // otherwise of no interest.
    if ((b & busy) == 0) {
      ++i;
      continue;
    }
    const vistral_layout::Rect& r = rects[i];
    // The one place where the walk reads the node itself instead of the table.
    if ((b & HitTable::kEnters) != 0) {
      frame.enter(nodes[i], r);
      facts.refresh(frame.current());
    }
    double lx = px;
    double ly = py;
    if (!facts.identity) {
      // Entering this node may just have made the transform degenerate, so the earlier check is
      // not enough.
      if (facts.degenerate) {
        i = ends[i];
        continue;
      }
      const Affine& m = frame.current();
      const double det = m.a * m.d - m.b * m.c;
      lx = (m.d * (px - m.e) - m.c * (py - m.f)) / det;
      ly = (m.a * (py - m.f) - m.b * (px - m.e)) / det;
    }
    const bool in = lx >= r.x && lx < static_cast<double>(r.x + r.width) && ly >= r.y &&
                    ly < static_cast<double>(r.y + r.height);
    if (!in && (b & HitTable::kClip) != 0) {
      i = ends[i];
      continue;
    }
    if (in && (b & want) != 0) inside(i, i < over_end);
    ++i;
  }
}

// Counterpart of topmost: `want` has already filtered the nodes, so the last report of each kind
// is kept without a test.
std::optional<std::size_t> table_topmost(const HitTable& t, std::span<const MountedNode> nodes,
                                         float x, float y, std::uint32_t want) {
  std::optional<std::size_t> main;
  std::optional<std::size_t> over;
  table_pass(t, nodes, x, y, OverLayers::Track, want,
             [&](std::size_t i, bool in_over) { (in_over ? over : main) = i; });
  return over ? over : main;
}

}  // namespace

// Built at once, so a table made this way does not go through the plain first query.
HitTable::HitTable(std::span<const MountedNode> nodes, const ComputedLayout& layout) {
  build(nodes, layout);
}

// Returns true once, for the first query of an unbuilt table, so a table asked a single time does
// not pay for building. The second call builds and returns false. A built table is not rebuilt
// here, so it must be used with the nodes and layout it was built from.
bool HitTable::plain_query(std::span<const MountedNode> nodes, const ComputedLayout& layout) const {
  if (built_) return false;
  if (!asked_) {
    asked_ = true;
    return true;
  }
  build(nodes, layout);
  return false;
}

void HitTable::build(std::span<const MountedNode> nodes, const ComputedLayout& layout) const {
  const std::size_t n = nodes.size();
  rects_.assign(n, vistral_layout::Rect{});
  ends_.resize(n);
  bits_.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    const MountedNode& node = nodes[i];
    // Clamped between i + 1 and n: at i = 5 of 10 nodes, an end of 3 is stored as 6. table_pass
    // jumps to these values without checking them.
    ends_[i] = static_cast<std::uint32_t>(std::min(std::max(node.end, i + 1), n));
    std::uint32_t b = 0;
    if (node.clip_children) b |= kClip;
    if (node.over_layer) b |= kOver;
    // What TransformFrame::enter acts on; a rare record without these leaves the frame as is.
    if (node.clip_children || node.transform ||
        (node.has_rare() && (node.rare().sticky || node.rare().translate_fraction)))
      b |= kEnters;
    if (const auto r = layout.get(node.layout_id)) {
      rects_[i] = *r;
      b |= kHasRect;
    }
    if (node.has_rare()) {
      // Bit p stands for the predicate with value p. This relies on TakesPointer being the last
      // one; a predicate added after it would get no bit here.
      for (unsigned p = 0; p <= static_cast<unsigned>(Pred::TakesPointer); ++p)
        if (matches(node, static_cast<Pred>(p))) b |= 1U << p;
      const ViewRare& rare = node.rare();
      if (rare.cursor != CursorShape::Unset) b |= kCursor;
      if (rare.focus_id) b |= kFocus;
      if (rare.on_scroll || rare.on_scroll_rest) b |= kScroll;
    } else {
      // Without a rare record only these two attributes can match.
      if (node.on_click) b |= pred_bit(Pred::Click) | pred_bit(Pred::TakesPointer);
      if (node.hover_background) b |= pred_bit(Pred::Hover) | pred_bit(Pred::TakesPointer);
    }
    bits_[i] = b;
  }
  built_ = true;
}

std::optional<std::size_t> hit_test_pred(const HitTable& table, std::span<const MountedNode> nodes,
                                         const ComputedLayout& layout, float x, float y,
                                         Pred pred) {
  // On a table's first query the plain overload answers; both routes give the same node.
  if (table.plain_query(nodes, layout)) return hit_test_pred(nodes, layout, x, y, pred);
  return table_topmost(table, nodes, x, y, HitTable::pred_bit(pred));
}

std::optional<CursorShape> hit_test_cursor(const HitTable& table,
                                           std::span<const MountedNode> nodes,
                                           const ComputedLayout& layout, float x, float y) {
  if (table.plain_query(nodes, layout)) return hit_test_cursor(nodes, layout, x, y);
  const auto i = table_topmost(table, nodes, x, y, HitTable::kCursor);
  if (!i) return std::nullopt;
  // The kCursor bit is set only on nodes with a rare record and a cursor, so the value read here
  // is not Unset.
  return nodes[*i].rare().cursor;
}

std::optional<std::uint64_t> hit_test_focusable(const HitTable& table,
                                                std::span<const MountedNode> nodes,
                                                const ComputedLayout& layout, float x, float y) {
  if (table.plain_query(nodes, layout)) return hit_test_focusable(nodes, layout, x, y);
  const auto i = table_topmost(table, nodes, x, y, HitTable::kFocus);
  if (!i) return std::nullopt;
  return nodes[*i].rare().focus_id;
}

std::vector<std::size_t> hit_test_scroll_chain(const HitTable& table,
                                               std::span<const MountedNode> nodes,
                                               const ComputedLayout& layout, float x, float y) {
  if (table.plain_query(nodes, layout)) return hit_test_scroll_chain(nodes, layout, x, y);
  std::vector<std::size_t> chain;
  // Over layers make no difference to a scroll chain, so they are not tracked.
  table_pass(table, nodes, x, y, OverLayers::Ignore, HitTable::kScroll,
             [&](std::size_t i, bool /*in_over*/) { chain.push_back(i); });
  std::reverse(chain.begin(), chain.end());
  return chain;
}

// The single definition of each predicate, used by the plain walk directly and by build to fill
// the table's bits.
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
      // Draggable nodes count as clickable, so a press on one is not given to a node beneath it.
      return n.on_click || r.on_click_at || r.on_click_screen || r.draggable || r.draggable_at ||
             r.draggable_velocity;
    case Pred::LongPress:
      return r.on_long_press || r.on_long_press_at;
    case Pred::TakesPointer:
      return any_pointer_handler(n);
  }
  return false;
}

// Tests every node under the point, without a table.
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

// Follows node order and leaves out nodes without a rectangle, which the layout has not placed.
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
    // If an id occurs twice, its first position is used.
    const auto at = std::find(order.begin(), order.end(), *current);
    if (at != order.end()) {
      const auto k = static_cast<std::size_t>(at - order.begin());
      // Wraps around at both ends. Adding n before subtracting keeps the unsigned index from going
      // below zero: with n = 3 and k = 0, backward gives (3 + 0 - 1) % 3 = 2.
      return backward ? order[(n + k - 1) % n] : order[(k + 1) % n];
    }
  }
  // With no current focus, or one that is no longer in the order, forward starts at the first id
  // and backward at the last.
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
  // Pre-order puts ancestors before descendants; reversed, the innermost node gets the scroll
  // first.
  std::reverse(chain.begin(), chain.end());
  return chain;
}

// Holds the remainder between zero and the delta that was offered: for d = -5, a remainder of -8
// becomes -5 and 3 becomes 0. NaN passes through for the caller to deal with.
float clamp_rest(float r, float d) {
  if (std::isnan(r)) return r;
  const float lo = d >= 0.0F ? 0.0F : d;
  const float hi = d >= 0.0F ? d : 0.0F;
  if (r < lo) return lo;
  if (r > hi) return hi;
  return r;
}

// Offers the scroll to the chain in order, each node getting what the one before left over, and
// collects the messages in that order. The indexes in `chain` must belong to this node list.
std::vector<AnyMsg> consume_scroll_chain(std::span<const MountedNode> nodes,
                                         std::span<const std::size_t> chain, float dx, float dy) {
  constexpr float kDone = 1e-4F;
  std::vector<AnyMsg> out;
  float rx = dx;
  float ry = dy;
  for (const std::size_t k : chain) {
    // Stops once both axes are within 0.0001 of zero, so rounding leftovers do not reach outer
    // nodes.
    if (std::fabs(rx) <= kDone && std::fabs(ry) <= kDone) break;
    const ViewRare& r = nodes[k].rare();
    // A node with both handlers uses this one; its on_scroll is not called.
    if (r.on_scroll_rest) {
      ScrollRest<AnyMsg> rest = (*r.on_scroll_rest)(rx, ry);
      if (rest.message) out.push_back(std::move(*rest.message));
      // A remainder that is not a number hands nothing on.
      const float nx = clamp_rest(rest.rest_x, rx);
      const float ny = clamp_rest(rest.rest_y, ry);
      rx = std::isnan(nx) ? 0.0F : nx;
      ry = std::isnan(ny) ? 0.0F : ny;
    } else if (r.on_scroll) {
      // A message takes the whole remainder and ends the walk; without one, the next node is
      // offered the same amounts.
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
