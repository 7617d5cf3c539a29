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

// The part of a laid-out node list that point queries read, one compact entry per node in
// parallel arrays: its rectangle, where its subtree ends, and bits for what it matches and how it
// takes part in the walk. With it a query streams a few bytes per node and looks at the full
// node record only where a transform, clip, sticky shift or match needs it. Answers are those of
// the queries above over the same list and layout.
//
// Building it costs about two plain queries (it looks every rectangle up and reads every rare
// record), so a table made empty answers its first query the plain way and is built by the
// second: a tree asked once (a wheel step between two frames) pays nothing extra, one asked
// again and again (the pointer moving over a frame) soon pays a fraction per query. It belongs
// to one node list and layout: those must be the ones passed to every query, unchanged.
class HitTable {
 public:
  static constexpr std::uint32_t kCursor = 1U << 13;    // sets a cursor
  static constexpr std::uint32_t kFocus = 1U << 14;     // has a focus id
  static constexpr std::uint32_t kScroll = 1U << 15;    // a scroll handler of either kind
  static constexpr std::uint32_t kHasRect = 1U << 16;   // laid out
  static constexpr std::uint32_t kClip = 1U << 17;      // clips its children
  static constexpr std::uint32_t kOver = 1U << 18;      // an over layer
  static constexpr std::uint32_t kEnters = 1U << 19;    // changes the transform frame
  static constexpr std::uint32_t pred_bit(Pred p) { return 1U << static_cast<unsigned>(p); }

  HitTable() = default;
  // Built at once.
  HitTable(std::span<const MountedNode> nodes, const vistral_layout::ComputedLayout& layout);

  bool built() const { return built_; }
  std::size_t size() const { return bits_.size(); }
  // True when this query should go the plain way (the first one of an unbuilt table); otherwise
  // builds the table if needed.
  bool plain_query(std::span<const MountedNode> nodes,
                   const vistral_layout::ComputedLayout& layout) const;

  std::span<const vistral_layout::Rect> rects() const { return rects_; }  // zero: none
  std::span<const std::uint32_t> ends() const { return ends_; }  // past the subtree, > index
  std::span<const std::uint32_t> bits() const { return bits_; }  // Pred bits, then the above

 private:
  void build(std::span<const MountedNode> nodes, const vistral_layout::ComputedLayout& layout) const;

  mutable std::vector<vistral_layout::Rect> rects_;
  mutable std::vector<std::uint32_t> ends_;
  mutable std::vector<std::uint32_t> bits_;
  mutable bool built_ = false;
  mutable bool asked_ = false;
};

// The same queries through a table of `nodes` and `layout`.
std::optional<std::size_t> hit_test_pred(const HitTable& table, std::span<const MountedNode> nodes,
                                         const vistral_layout::ComputedLayout& layout, float x,
                                         float y, Pred pred);
std::optional<CursorShape> hit_test_cursor(const HitTable& table,
                                           std::span<const MountedNode> nodes,
                                           const vistral_layout::ComputedLayout& layout, float x,
                                           float y);
std::optional<std::uint64_t> hit_test_focusable(const HitTable& table,
                                                std::span<const MountedNode> nodes,
                                                const vistral_layout::ComputedLayout& layout,
                                                float x, float y);
std::vector<std::size_t> hit_test_scroll_chain(const HitTable& table,
                                               std::span<const MountedNode> nodes,
                                               const vistral_layout::ComputedLayout& layout,
                                               float x, float y);

// r clamped to [0, d] for d >= 0, to [d, 0] for d < 0; a NaN r stays NaN.
float clamp_rest(float r, float d);

}  // namespace vistral_compositor::render::hit
