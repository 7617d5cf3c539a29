#pragma once
// The toolkit's layout tree: styled nodes laid out by the flexbox engine and flattened into one
// table of absolute, whole-pixel rectangles keyed by node id. Everything that needs geometry
// reads that table, never the engine tree.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "vistral_layout/flex.hpp"
#include "vistral_layout/style.hpp"

namespace vistral_layout {

using flex::AvailableSpace;
using flex::NodeId;
using flex::Style;

// Absolute rectangle in the units of the available size given to the layout pass.
struct Rect {
  float x = 0.0F;
  float y = 0.0F;
  float width = 0.0F;
  float height = 0.0F;
  bool operator==(const Rect&) const = default;
};

// Hash map from node id to rectangle with open addressing. Emptying it keeps its storage, so a
// table reused from pass to pass allocates nothing once it has grown to the frame's size.
// Ids counted down from the largest 64-bit value (those a caller hands out itself for rectangles
// that no layout tree owns, many at a time and densely) are kept apart, by position: storing
// one writes one slot of a list instead of probing the table at random.
class RectMap {
 public:
  // A map whose hash seed is drawn at random.
  RectMap();
  explicit RectMap(std::uint64_t seed);

  std::optional<Rect> get(NodeId id) const;
  bool contains(NodeId id) const;
  // Stores the rectangle, replacing an earlier one for the same id.
  void insert(NodeId id, const Rect& rect);
  std::size_t size() const { return size_ + top_size_; }
  bool empty() const { return size() == 0; }
  // How many entries of ids below the counted-down ones fit before the map must grow.
  std::size_t capacity() const;
  // Removes every entry and keeps the storage.
  void clear();
  // Rebuilds the map with room for at least n entries and all it holds, as little as possible.
  void shrink_to(std::size_t n);
  void reserve(std::size_t n);
  // Bumped by every change of the entries or of the storage.
  std::uint64_t version() const { return version_; }

  template <class F>
  void for_each(F&& f) const {
    for (std::size_t i = 0; i < slots_.size(); ++i) {
      if (used_[i] != 0) f(NodeId::from_bits(slots_[i].key), slots_[i].rect);
    }
    for (std::size_t k = 0; k < top_used_.size(); ++k) {
      if (top_used_[k] != 0) f(NodeId::from_bits(~std::uint64_t{k}), top_rects_[k]);
    }
  }

  // How far below the largest value an id counts as counted down: the one list never grows
  // past this many slots.
  static constexpr std::uint64_t kTopSpan = std::uint64_t{1} << 16;

 private:
  struct Slot {
    std::uint64_t key = 0;
    Rect rect{};
  };
  std::size_t slot_of(std::uint64_t key) const;
  void rebuild(std::size_t buckets);

  std::vector<Slot> slots_;
  std::vector<std::uint8_t> used_;
  std::size_t size_ = 0;  // in the table
  // The counted-down ids: slot k holds the id ~k. Its length only grows, up to kTopSpan.
  std::vector<Rect> top_rects_;
  std::vector<std::uint8_t> top_used_;
  std::size_t top_size_ = 0;
  std::uint64_t seed_ = 0;
  std::uint64_t version_ = 0;
};

struct ComputedLayout {
  RectMap rects;

  std::optional<Rect> get(NodeId id) const { return rects.get(id); }
  // Empties the table for the next pass. A table more than four times larger than what it held
  // is first shrunk to twice that, so one large frame does not pin a large table forever.
  void limpiar();

  // Which pass of which tree filled the table, and the table's version right after: a table
  // handed back unchanged lets the next pass of that tree rewrite only what changed.
  struct Origin {
    std::uint64_t tree = 0;
    std::uint32_t pass = 0;
    std::uint64_t version = 0;
    bool operator==(const Origin&) const = default;
  };
  Origin origin{};
};

struct LayoutError {
  struct Engine {
    std::string message;
    bool operator==(const Engine&) const = default;
  };
  // The tree below the root is deeper than `limit` levels: it is not laid out.
  struct TooDeep {
    std::uint32_t limit = 0;
    std::string message;
    bool operator==(const TooDeep&) const = default;
  };
  std::variant<Engine, TooDeep> value;

  static LayoutError engine(std::string message) { return LayoutError{Engine{std::move(message)}}; }
  static LayoutError too_deep(std::uint32_t limit);
  const std::string& message() const {
    return std::visit([](const auto& c) -> const std::string& { return c.message; }, value);
  }
  // "flex: <message>"
  std::string to_string() const;
  // Engine("<message>") or TooDeep(<limit>)
  std::string debug_string() const;
  bool operator==(const LayoutError&) const = default;
};

class LayoutTree;

// Stores the rectangle of `id` (its position plus the offset) and then, recursively, those of
// its children with its absolute origin as their offset.
std::expected<void, LayoutError> flatten(const LayoutTree& tree, NodeId id, float offset_x,
                                         float offset_y, ComputedLayout& out);

class LayoutTree {
 public:
  // An empty tree with room reserved for 16 nodes.
  LayoutTree();
  LayoutTree(LayoutTree&& other) noexcept;
  LayoutTree& operator=(LayoutTree&& other) noexcept;
  LayoutTree(const LayoutTree&) = delete;
  LayoutTree& operator=(const LayoutTree&) = delete;
  ~LayoutTree() = default;

  std::expected<NodeId, LayoutError> leaf(const Style& style);
  // Children must already exist in this tree and have no parent: build bottom-up.
  std::expected<NodeId, LayoutError> node(const Style& style, std::span<const NodeId> children);
  std::expected<NodeId, LayoutError> node(const Style& style,
                                          std::initializer_list<NodeId> children) {
    return node(style, std::span<const NodeId>(children.begin(), children.size()));
  }
  // Removes every node; ids handed out before become invalid.
  void clear();
  // Makes room for `more` further nodes (see flex::Tree::reserve).
  void reserve(std::size_t more) { tree_.reserve(more); }

  // Lays out the subtree of root in definite available space, rounds it to whole pixels and
  // flattens it into a table (the previous one, handed over, when given: its storage is
  // reused). When that table is the unchanged result of this tree's last pass from the same
  // root and no child list changed since, only the rectangles of what was laid out again are
  // rewritten; when nothing changed at all and the size is the same, it is returned as it
  // is. The measure callable is
  // called for leaves as
  //   Size<float>(Size<optional<float>> known, Size<AvailableSpace> available, NodeId id,
  //               const void* context /* always null */, const Style& style)
  // and returns the leaf's content size. A root that is not a node of this tree yields an
  // empty table.
  template <class Measure>
  std::expected<ComputedLayout, LayoutError> compute_with_measure_reciclando(
      NodeId root, float available_width, float available_height, Measure&& measure,
      std::optional<ComputedLayout>&& previous) {
    return run(root, available_width, available_height, flex::MeasureRef(measure),
               previous ? &*previous : nullptr);
  }

  // The same pass with every leaf measuring as zero content, into a fresh table.
  std::expected<ComputedLayout, LayoutError> compute(NodeId root, float available_width,
                                                     float available_height);

  flex::Tree& engine() { return tree_; }
  const flex::Tree& engine() const { return tree_; }

 private:
  std::expected<ComputedLayout, LayoutError> run(NodeId root, float available_width,
                                                 float available_height, flex::MeasureRef measure,
                                                 ComputedLayout* previous);
  flex::Tree tree_;
  // What the last pass was asked and what the tree was like after it.
  struct LastPass {
    NodeId root{};
    std::uint32_t width_bits = 0;
    std::uint32_t height_bits = 0;
    const void* measure_kind = nullptr;
    std::uint64_t changes = 0;
    std::uint64_t structure_changes = 0;
    std::uint32_t pass = 0;
    bool valid = false;
  };
  std::uint64_t id_;
  LastPass last_{};
};

}  // namespace vistral_layout
