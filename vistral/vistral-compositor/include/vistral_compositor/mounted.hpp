#pragma once
// A mounted view tree: the flat pre-order node list that layout, painting, hit testing and
// accessibility walk, and the side tables the layout's measure callback reads for leaves.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "vistral_compositor/view.hpp"
#include "vistral_layout/layout.hpp"

namespace vistral_compositor {

// One view as mounted. Inline: the view's inline attributes, plus `transform`, which the
// animations rewrite per node and per frame. Every other rare attribute is read through
// `rare()`: the view's own rare record, moved here and shared (never changed) by copies of the
// node, or the shared record of defaults for a view that had none.
struct MountedNode {
  vistral_layout::NodeId layout_id{};
  // One past the node's subtree: the children of node i are j = i + 1, then j = end of j, while
  // j < end of i.
  std::size_t end = 0;

  std::optional<AnyMsg> on_click;
  OptBox<TextSpec> text;
  Callback<PaintSig> painter;
  OptBox<SemanticsSpec> semantics;
  std::optional<float> alpha;
  double radius = 0.0;
  std::optional<Color> background;
  std::optional<Color> hover_background;
  bool over_layer = false;
  bool clip_children = false;
  // The view had a size-dependent builder (the builder itself is not kept).
  bool had_layout_builder = false;
  // The rare `transform`, held here (the rare record's own slot is left empty).
  std::optional<Affine> transform;
  // The memo key of a memo placeholder (its builder is not kept).
  std::optional<std::uint64_t> memo_key;
  // A recorded scene painted before the node's content; empty after mounting.
  std::shared_ptr<const vistral_raster::Scene> underlay;

  const ViewRare& rare() const { return rare_ ? *rare_ : ViewRare::defaults(); }
  bool has_rare() const { return rare_ != nullptr; }
  // A rare record of this node alone, copied first when it is shared or absent.
  ViewRare& rare_mut();
  void set_rare(std::shared_ptr<const ViewRare> rare) { rare_ = std::move(rare); }

 private:
  std::shared_ptr<const ViewRare> rare_;
};


struct NodeIdHash {
  std::size_t operator()(vistral_layout::NodeId id) const noexcept {
    // The slot index alone spreads well; mixing in the generation keeps reused slots apart.
    std::uint64_t x = id.bits * 0x9E3779B97F4A7C15ULL;
    return static_cast<std::size_t>(x ^ (x >> 32));
  }
};

// The text records of a mounted tree's leaves by layout node. The records sit in one list in the
// order they were added, which is the order the layout's measures ask for them in, and a small
// open-addressed index finds them: a frame of thousands of labels reads them from memory laid
// out as it asks, where a node per record had every measure wait on a scattered node, and a
// mount appends to one list where it allocated a node per text.
class TextMeasureMap {
 public:
  using value_type = std::pair<vistral_layout::NodeId, TextMeasure>;

  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  // Room for `n` records without growing.
  void reserve(std::size_t n);
  // Removes every record; the storage stays.
  void clear();
  // The record of `id`; null when there is none.
  const TextMeasure* find(vistral_layout::NodeId id) const;
  bool contains(vistral_layout::NodeId id) const { return find(id) != nullptr; }
  // The record of `id`; throws std::out_of_range when there is none.
  const TextMeasure& at(vistral_layout::NodeId id) const;
  void insert_or_assign(vistral_layout::NodeId id, const TextMeasure& record);
  // Removes the records for which `pred(const value_type&)` holds; the others keep their order.
  template <class Pred>
  void erase_if(Pred pred) {
    if (std::erase_if(entries_, [&](const value_type& e) { return pred(e); }) != 0) index(slots_.size());
  }

 private:
  // Rebuilds the index with `slots` slots (a power of two, at least twice the records).
  void index(std::size_t slots);
  std::vector<value_type> entries_;
  std::vector<std::uint32_t> slots_;  // the record's place + 1; 0 marks a free slot
};
using IntrinsicSizeMap = std::unordered_map<vistral_layout::NodeId, IntrinsicSize, NodeIdHash>;

// Empty nodes left right after a memo placeholder, as many as its subtree had when last
// built, so that splicing can copy the subtree in without moving the nodes that follow.
struct MemoRoom {
  std::size_t at;     // the placeholder's index
  std::size_t count;  // the empty nodes from at + 1 on
};

// The result of mounting one tree.
struct Mounted {
  std::vector<MountedNode> nodes;  // pre-order; node 0 is the root
  TextMeasureMap text_measures;    // one per text leaf the measure callback sizes
  IntrinsicSizeMap intrinsic_sizes;
  // The index of every node with a memo key, ascending, so that splicing finds its
  // placeholders without reading every record. Mounting and splicing keep it current.
  std::vector<std::size_t> placeholders;
  // The room left after placeholders, by ascending index; the placeholder's and its ancestors'
  // ends already count it. Only splicing may read the tree while this is not empty: it fills
  // or closes every room and empties the list.
  std::vector<MemoRoom> rooms;
  vistral_layout::NodeId root{};  // laid out at the window size
};

}  // namespace vistral_compositor
