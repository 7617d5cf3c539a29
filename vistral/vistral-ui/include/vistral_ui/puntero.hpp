#pragma once
// What a left press and the cursor's movement look up in the last drawn frame: the selectable
// text under the pointer or of a selection, and the double-tap, long-press and ripple targets.
// Each query runs on the tree that takes the pointer at the point (the overlay's where one of
// its nodes handles the pointer there, else the main tree) and reads rectangles from that tree's
// layout.
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>

#include "vistral_compositor/mounted.hpp"
#include "vistral_compositor/view.hpp"
#include "vistral_layout/layout.hpp"
#include "vistral_ui/runtime.hpp"

namespace vistral_ui {

// A selectable text with laid-out rectangle, copied out of the tree it was found in.
struct SelectableHit {
  vistral_compositor::TextSpec text;
  std::uint64_t key = 0;
  vistral_layout::Rect rect;
};

// The node of a selection, copied out of its tree.
struct SelectableNode {
  vistral_compositor::TextSpec text;
  vistral_layout::Rect rect;
};

struct DoubleTapHit {
  GestureResolved gesture;
  // The node's single tap waits out the double-tap window instead of firing at once.
  bool exclusive = false;
};

struct RippleHit {
  vistral_compositor::Color colour;
  std::uint64_t key = 0;
  std::chrono::nanoseconds duration{0};
  float x = 0.0F;  // the point relative to the node (the point itself when it has no rectangle)
  float y = 0.0F;
};

// The topmost selectable node at (x, y), when it has a text and a rectangle; a selectable node
// without them is no hit (a press there ends a selection rather than starting one).
std::optional<SelectableHit> selectable_hit_from_cache(const RenderCache& cache, float x, float y);

// The first node in pre-order with selectable `key`, when it has a plain text (no per-run colours,
// no styled spans) and a rectangle. Only the first node with the key counts.
std::optional<SelectableNode> selectable_node_in(std::span<const vistral_compositor::MountedNode> nodes,
                                                 const vistral_layout::ComputedLayout& layout, std::uint64_t key);
// The same in the overlay tree, then in the main tree when the overlay has no such node.
std::optional<SelectableNode> selectable_by_key(const RenderCache& cache, std::uint64_t key);

// The topmost double-tap (long-press) node at (x, y) as its gesture: the positional handler with
// the point relative to the node and the node's size (zeros without a rectangle), else its message.
std::optional<DoubleTapHit> double_tap_hit_from_cache(const RenderCache& cache, float x, float y);
std::optional<GestureResolved> long_press_hit_from_cache(const RenderCache& cache, float x, float y);

// The topmost node with a ripple at (x, y).
std::optional<RippleHit> ripple_hit_from_cache(const RenderCache& cache, float x, float y);

}  // namespace vistral_ui
