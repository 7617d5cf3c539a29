#pragma once
// The flexbox engine: a tree of styled nodes laid out by the flexible box algorithm
// (direction, wrapping, growing and shrinking with min/max freezing, alignment, gaps, absolute
// children, display none), with a measure callback for leaves, per-node result caches that
// dirty marking invalidates, and pixel rounding in which siblings share edges.
//
// Choices where the CSS rules leave room or where this engine does less:
// - Sizes are border-box; no box gets smaller than its padding plus border.
// - Percentages of sizes, flex-basis and insets refer to the parent's content box and act as
//   auto while that size is not definite; margins, padding and border refer to its width on
//   all four sides; gaps to the container's own content box (zero while indefinite).
// - A box whose size is not fixed by its parent (the root, absolute boxes, items that are not
//   stretched) is sized fit-content: min(max-content, max(min-content, available space)), so
//   content that cannot shrink overflows instead of being squeezed.
// - The min-content and max-content main sizes of a container are its items' contributions
//   side by side (for the min-content size of a wrapping container, the largest one). An
//   item contributes the larger of its content size and its main size, held at its flex base
//   size from above when it cannot grow and from below when it cannot shrink, clamped by its
//   minimum (the automatic minimum included) and maximum sizes.
// - The automatic minimum size of an item is its min-content size along the main axis, capped
//   by a definite main size and by its maximum; it is zero for scroll containers (overflow
//   hidden or scroll on either axis) and along the cross axis.
// - align-content acts on wrapping containers only. With negative free space, space-between
//   and stretch fall back to flex-start, space-around and space-evenly to center.
// - Absolute boxes live in the padding box; an axis without insets takes the position the box
//   would have as the only flex item; their automatic margins count as zero.
// - Relative insets shift a box: left wins over right, top over bottom.
// - A maximum size bounds the space content is laid out in, under a max-content constraint
//   too; a leaf whose width a minimum or maximum changed is measured again at that width.
// - No baseline alignment and no `order`: items keep document order.
// - The min-content and max-content widths of a row or of a single-line column are found from
//   the items' widths alone, without laying out their heights.
// - Rounding goes halfway away from zero.
// - Available space that is not a number or negative counts as zero; infinite space as no
//   constraint (max-content). A measured length that is not a finite number or negative
//   counts as zero.
#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

#include "vistral_layout/style.hpp"

namespace vistral_layout::flex {

// A node key: slot index in the low 32 bits, slot generation in the high 32 bits. Generations
// start at 1, so the zero key never names a node.
struct NodeId {
  std::uint64_t bits = 0;

  static constexpr NodeId from_bits(std::uint64_t b) { return NodeId{b}; }
  constexpr std::uint32_t index() const { return static_cast<std::uint32_t>(bits); }
  constexpr std::uint32_t generation() const { return static_cast<std::uint32_t>(bits >> 32); }
  auto operator<=>(const NodeId&) const = default;
};

// The space a node may take along one axis: a definite length, or the sizing constraint of
// its smallest (min-content) or widest (max-content) content.
struct AvailableSpace {
  enum class Kind : std::uint8_t { Definite, MinContent, MaxContent };
  Kind kind = Kind::MaxContent;
  float value = 0.0F;

  static constexpr AvailableSpace definite(float v) { return {Kind::Definite, v}; }
  static constexpr AvailableSpace min_content() { return {Kind::MinContent, 0.0F}; }
  static constexpr AvailableSpace max_content() { return {Kind::MaxContent, 0.0F}; }
  constexpr bool is_definite() const { return kind == Kind::Definite; }
  bool operator==(const AvailableSpace&) const = default;
};

// A node's box relative to its parent's border box.
struct Layout {
  Point<float> location{};
  Size<float> size{};
  bool operator==(const Layout&) const = default;
};

// Trees deeper than this many levels are not laid out.
inline constexpr std::uint32_t kMaxLayoutDepth = 4096;

struct Error {
  enum class Kind : std::uint8_t { Refused, TooDeep };
  std::string message;
  Kind kind = Kind::Refused;
};

// Content size of a leaf. Known dimensions and available space are those of the leaf's content
// box (padding and border already taken off); the engine adds padding and border to the result
// and applies the leaf's minimum and maximum sizes. Leaves carry no context, so the context
// argument is always null.
using MeasureSignature = Size<float>(Size<std::optional<float>> known,
                                     Size<AvailableSpace> available, NodeId id,
                                     const void* context, const Style& style);

// A non-owning reference to a measure callable; the empty reference measures every leaf as zero.
class MeasureRef {
 public:
  MeasureRef() = default;
  template <class F>
    requires(!std::is_same_v<std::remove_cvref_t<F>, MeasureRef>)
  MeasureRef(F& f)  // NOLINT(google-explicit-constructor)
      : object_(const_cast<void*>(static_cast<const void*>(&f))), call_(&thunk<F>) {}

  Size<float> operator()(Size<std::optional<float>> known, Size<AvailableSpace> available,
                         NodeId id, const Style& style) const {
    if (call_ == nullptr) return {0.0F, 0.0F};
    return call_(object_, known, available, id, style);
  }
  // Identifies the callable's type: results cached under one kind of callback are not trusted
  // under another.
  const void* kind() const { return reinterpret_cast<const void*>(call_); }

 private:
  using Call = Size<float> (*)(void*, Size<std::optional<float>>, Size<AvailableSpace>, NodeId,
                               const Style&);
  template <class F>
  static Size<float> thunk(void* o, Size<std::optional<float>> known,
                           Size<AvailableSpace> available, NodeId id, const Style& style) {
    return (*static_cast<F*>(o))(known, available, id, static_cast<const void*>(nullptr), style);
  }
  void* object_ = nullptr;
  Call call_ = nullptr;
};

namespace detail {
struct Scratch;
enum class RunMode : std::uint8_t { PerformLayout, ComputeSize };
enum class SizingMode : std::uint8_t { InherentSize, ContentSize };
struct LayoutInput {
  Size<std::optional<float>> known{};
  Size<std::optional<float>> parent_size{};
  Size<AvailableSpace> available{};
  SizingMode sizing = SizingMode::InherentSize;
  // Only the width of the answer is used: a container may skip laying out heights.
  bool width_only = false;
  bool operator==(const LayoutInput&) const = default;
};
// A request in compact form: absent lengths are stored as a NaN bit pattern and lengths are
// compared by their bits (so 0 and -0 count as different requests, which only costs a miss).
struct CacheKey {
  std::array<std::uint32_t, 6> bits{};  // known w, h; parent w, h; available w, h
  AvailableSpace::Kind available_w = AvailableSpace::Kind::MaxContent;
  AvailableSpace::Kind available_h = AvailableSpace::Kind::MaxContent;
  SizingMode sizing = SizingMode::InherentSize;
  bool width_only = false;
};
struct CacheEntry {
  CacheKey key{};
  Size<float> result{};
};
inline constexpr std::size_t kSizeCacheSlots = 4;
// The layout first: a request looks there before the sizes.
struct Cache {
  std::uint8_t count = 0;
  std::uint8_t next = 0;
  bool has_layout = false;
  CacheEntry layout{};
  std::array<CacheEntry, kSizeCacheSlots> sizes{};
  void clear() {
    count = 0;
    next = 0;
    has_layout = false;
  }
  bool empty() const { return count == 0 && !has_layout; }
};
}  // namespace detail

class Tree {
 public:
  Tree();
  explicit Tree(std::size_t reserve_nodes);
  ~Tree();
  Tree(Tree&&) noexcept;
  Tree& operator=(Tree&&) noexcept;
  Tree(const Tree&) = delete;
  Tree& operator=(const Tree&) = delete;

  // Styles are stored as given except that a length or flex factor that is not a finite number
  // takes its property's initial value (auto, zero, or a shrink factor of one).

  // Adds a childless node.
  std::expected<NodeId, Error> new_leaf(const Style& style);
  // Adds a node whose children are the given existing nodes, in order. Each child must belong
  // to this tree, have no parent yet and appear once.
  std::expected<NodeId, Error> new_with_children(const Style& style,
                                                 std::span<const NodeId> children);
  // Removes every node; every id handed out before stops naming a node.
  void clear();
  // Makes room for `more` further nodes, so that adding them moves no stored record. Building a
  // large tree into a fresh one otherwise copies every record several times as its tables grow,
  // each time into memory the system has not handed out yet.
  void reserve(std::size_t more);

  bool contains(NodeId id) const;
  std::size_t node_count() const { return live_; }

  // The stored style, or null for an id that names no node.
  const Style* style(NodeId id) const;
  // Replaces the style and marks the node dirty. False for an id that names no node.
  bool set_style(NodeId id, const Style& style);
  // Drops the cached results of the node and of every ancestor. False for an unknown id.
  bool mark_dirty(NodeId id);
  // True when the node holds no cached result (it will be laid out afresh).
  bool dirty(NodeId id) const;

  std::size_t child_count(NodeId id) const;
  std::expected<NodeId, Error> child_at(NodeId parent, std::size_t index) const;
  // Valid until the next change of any node's children.
  std::span<const NodeId> children(NodeId id) const;
  std::optional<NodeId> parent(NodeId id) const;

  // Changes of the children of an existing node. Each marks the parent dirty. A node given as
  // a new child must have no parent (or, for set_children, already be a child of this
  // parent), appear once and not be the parent or one of its ancestors.
  // Replaces every child; the children left out lose their parent.
  std::expected<void, Error> set_children(NodeId parent, std::span<const NodeId> children);
  // Inserts a child before position `index` (at the end when index is the child count).
  std::expected<void, Error> insert_child(NodeId parent, std::size_t index, NodeId child);
  // Takes the child at `index` out; it stays in the tree without a parent.
  std::expected<NodeId, Error> remove_child_at(NodeId parent, std::size_t index);

  // Lays out the subtree of root in the given available space. The root takes its style size
  // resolved against the available space; its margins place it. A subtree deeper than
  // kMaxLayoutDepth levels is refused with an error of kind TooDeep, and every cached result
  // is dropped.
  std::expected<void, Error> compute_layout(NodeId root, Size<AvailableSpace> available,
                                            MeasureRef measure = {});
  // Rounds the last layout of root's subtree to whole pixels: positions are rounded, sizes are
  // the differences of the rounded absolute edges.
  void round_layout(NodeId root);

  // With reuse off every request is computed afresh, ignoring cached results: slow, for
  // checking that reuse changes nothing.
  void set_result_reuse(bool on) {
    reuse_ = on;
    ++changes_;
  }
  bool result_reuse() const { return reuse_; }

  // The rounded layout (after round_layout) and the exact one; null for an unknown id.
  const Layout* layout(NodeId id) const;
  const Layout* unrounded_layout(NodeId id) const;

  // Rounds the last layout of root's subtree like round_layout and reports the absolute
  // rounded box of every node whose box may have changed since the previous pass (of every
  // node when `everything` is set): rounding and writing back only what a pass touched.
  using EmitRect = void (*)(void* context, NodeId id, Point<float> position, Size<float> size);
  void write_back(NodeId root, bool everything, void* context, EmitRect emit);

  // Counters that tell a caller whether an earlier result still describes the tree: every
  // change of a style, of dirtiness or of the nodes bumps `changes`; changes of children and
  // clearing bump `structure_changes` too; each layout pass bumps `pass`.
  std::uint64_t changes() const { return changes_; }
  std::uint64_t structure_changes() const { return structure_changes_; }
  std::uint32_t pass() const { return pass_; }
  // How many layouts the last pass computed rather than took from a cache (for tests).
  std::size_t computed_last_pass() const;
  // Whether the node's own layout was computed in the last pass (for tests).
  bool laid_out_last_pass(NodeId id) const;
  // Whether a percentage lies in the node's style or anywhere below it, as the tree keeps it so
  // that a parent need not walk its subtree (for tests).
  bool percentages_below(NodeId id) const;

 private:
  struct Node;
  // A slot's generation (which its ids carry), whether it holds a node, and the links a parent
  // makes when it adopts the node, apart from the records: clearing a large tree reads a few
  // bytes per slot rather than a record, and so does adopting a long list of children.
  struct Tag {
    std::uint32_t generation = 1;
    std::uint32_t parent = ~std::uint32_t{0};  // none
    bool live = false;
    // The node's any_percent or percent_inner: what a parent gathers from its children.
    bool percent_below = false;
  };
  Node* get(NodeId id);
  const Node* get(NodeId id) const;
  NodeId id_of(std::uint32_t index) const;
  std::span<const NodeId> child_ids(std::uint32_t index) const;
  void restyle(std::uint32_t index, const Style& style);
  void place(std::uint32_t index, const Layout& layout);
  void place_children(std::uint32_t index, std::span<const NodeId> children,
                      bool parents_set = false);
  void compact_children();
  std::expected<void, Error> check_new_child(std::uint32_t parent, NodeId child,
                                             std::size_t position) const;
  void children_changed(std::uint32_t parent);
  // Starts a new child list for listed_again; then listed_again(slot) is true for a slot already
  // seen in this list. One stamp per slot: a list of any length is checked in linear time.
  void begin_child_list();
  bool listed_again(std::uint32_t slot);
  Size<float> layout_node(std::uint32_t index, const detail::LayoutInput& in,
                          detail::RunMode mode);
  Size<float> layout_leaf(std::uint32_t index, const detail::LayoutInput& in);
  Size<float> layout_flex(std::uint32_t index, const detail::LayoutInput& in,
                          detail::RunMode mode);
  void hide_subtree(std::uint32_t index);
  bool refresh_percent_inner(std::uint32_t index);
  static bool cache_matches(const Node& n, const detail::CacheEntry& e,
                            const detail::CacheKey& q);
  void clear_all_caches();

  std::vector<Node> nodes_;     // by slot: what a pass reads and writes
  std::vector<Tag> tags_;       // by slot
  std::vector<Style> styles_;   // by slot
  std::vector<Layout> rounded_;  // by slot
  std::vector<Layout> unrounded_;  // by slot: the last pass's boxes before rounding
  std::vector<NodeId> kids_;    // every node's children, a range per node
  std::size_t kids_garbage_ = 0;  // entries of kids_ in no node's range
  std::uint64_t changes_ = 0;
  std::uint64_t structure_changes_ = 0;
  std::uint32_t pass_ = 0;
  std::vector<std::uint32_t> free_;
  std::vector<std::uint32_t> listed_;  // by slot: the child list that last named the slot
  std::uint32_t listed_round_ = 0;
  std::size_t live_ = 0;
  MeasureRef measure_{};
  const void* cached_measure_kind_ = nullptr;
  bool reuse_ = true;
  std::unique_ptr<detail::Scratch> scratch_;
};

}  // namespace vistral_layout::flex
