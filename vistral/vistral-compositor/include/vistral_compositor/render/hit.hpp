#pragma once
// Hit testing: which mounted node the user means at a point, the Tab order of focusable nodes,
// and the chain of scrollable nodes a wheel delta is handed along. Every query is one forward
// pass over the node list with small stacks; none changes the tree or keeps state.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "vistral_compositor/any_msg.hpp"
#include "vistral_compositor/mounted.hpp"
#include "vistral_compositor/view.hpp"
#include "vistral_layout/layout.hpp"

namespace vistral_compositor::render::hit {

// The tests a point query can look for; a node matches when it has:
enum class Pred : std::uint8_t {
  Selectable,   // a selectable key
  Hover,        // a hover fill colour
  Drop,         // a drop handler
  Ripple,       // a press ripple
  Scale,        // a scale (pinch) handler
  PointerMove,  // a pointer-move handler
  Rotate,       // a rotate handler
  RightClick,   // a right-click message, or a positional or screen right-click handler
  DoubleTap,    // a double-tap message or positional handler
  MiddleClick,  // a middle-click message
  Click,        // a click message, a positional or screen click handler, or any drag handler
  LongPress,    // a long-press message or positional handler
  // Takes pointer input at all: any of the attributes above except a drop handler, or a
  // scroll handler of either kind. Decides whether an overlay takes the pointer at a point or
  // lets it through to the tree below.
  TakesPointer,
};

// Whether `node` has what `pred` looks for.
bool matches(const MountedNode& node, Pred pred);

// The topmost node at (x, y) that matches: the last match in pre-order, a match inside an over
// layer beating every match outside one. Points are taken through each node's transform and
// sticky shift as painting applies them; a node is hit on its left and top edges, not on its
// right and bottom ones; a clipping node's descendants are hit only inside it; a node whose
// accumulated transform is degenerate is never hit, nor is its subtree; a node without a
// rectangle is never hit, its descendants are (without its transform).
std::optional<std::size_t> hit_test_pred(std::span<const MountedNode> nodes,
                                         const vistral_layout::ComputedLayout& layout, float x,
                                         float y, Pred pred);

// The cursor of the topmost node at (x, y) that sets one.
std::optional<CursorShape> hit_test_cursor(std::span<const MountedNode> nodes,
                                           const vistral_layout::ComputedLayout& layout, float x,
                                           float y);

// The focus id of the topmost node at (x, y) that has one.
std::optional<std::uint64_t> hit_test_focusable(std::span<const MountedNode> nodes,
                                                const vistral_layout::ComputedLayout& layout,
                                                float x, float y);

// The focus ids of the nodes that have one and a rectangle, in pre-order (an id carried by
// several nodes is listed once for each).
std::vector<std::uint64_t> focus_order(std::span<const MountedNode> nodes,
                                       const vistral_layout::ComputedLayout& layout);

// The next id after `current` in `order` (wrapping), or the one before it when `backward`.
// Without a current id, or one not in the order: the first id, or the last when backward.
std::optional<std::uint64_t> next_focus(std::span<const std::uint64_t> order,
                                        std::optional<std::uint64_t> current, bool backward);

// The nodes at (x, y) with a scroll handler of either kind, innermost and topmost first.
// Over layers take no precedence here.
std::vector<std::size_t> hit_test_scroll_chain(std::span<const MountedNode> nodes,
                                               const vistral_layout::ComputedLayout& layout,
                                               float x, float y);

// Hands the wheel delta (dx, dy) along `chain` (from `hit_test_scroll_chain` of the same tree)
// and returns the messages produced, in order. A handler with remainder gets what is left and
// passes on what it returns, cut to lie between 0 and what it got (a remainder that is not a
// number counts as 0); a plain handler that returns a message takes the whole rest. Stops once
// both components are at most 1e-4.
std::vector<AnyMsg> consume_scroll_chain(std::span<const MountedNode> nodes,
                                         std::span<const std::size_t> chain, float dx, float dy);

// r clamped to [0, d] for d >= 0, to [d, 0] for d < 0; a NaN r stays NaN.
float clamp_rest(float r, float d);

}  // namespace vistral_compositor::render::hit
