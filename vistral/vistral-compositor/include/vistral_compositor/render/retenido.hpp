#pragma once
// Retained layout: when a frame's view tree has exactly the shape of the previous frame's, its
// views are mounted onto the previous frame's layout nodes, and only nodes whose style or
// measured content changed are marked dirty, so the layout engine recomputes only what changed.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "vistral_compositor/mounted.hpp"
#include "vistral_compositor/render/memo.hpp"
#include "vistral_compositor/view.hpp"
#include "vistral_layout/layout.hpp"

namespace vistral_compositor::render::retenido {

// What one mount leaves for the next, kept by the runtime between frames.
struct RetainedLayout {
  // The layout node id of every mounted view of the last fresh mount, in pre-order.
  std::vector<vistral_layout::NodeId> ids;
  // The child count of every view of the last mounted tree, in pre-order.
  std::vector<std::size_t> child_counts;
  // The measure signature of every mounted view of the last mount, in pre-order.
  std::vector<std::optional<std::uint64_t>> signatures;
  // The buffers replaced by the last mount, reused for the next one's lists.
  std::vector<std::size_t> spare_counts;
  std::vector<std::optional<std::uint64_t>> spare_signatures;
  // The child-id stack of the mount recursion.
  std::vector<vistral_layout::NodeId> stack;
  vistral_layout::NodeId root{};
};

struct Remount {
  Mounted mounted;
  RetainedLayout retained;
  // True when the layout nodes of the previous mount were reused.
  bool recycled = false;
};

// Mounts `view` into `tree`. With a retained record whose child counts equal the new tree's,
// the recorded layout nodes are reused: a node whose style changed gets the new style, and a
// node whose measure signature is absent or changed (see `measure_sig_of`; a leaf sized by its
// intrinsic size also counts that size) is marked dirty. Otherwise the tree is cleared and the
// view mounted afresh. The storage of `previous` (node list, measure tables) is reused when
// given. The node list is shrunk when its capacity exceeds four times its length. With
// `room_from`, room is left after placeholders as `montaje::mount` leaves it; the room is no
// part of the tree's shape.
Remount mount_incremental_reciclando(vistral_layout::LayoutTree& tree, ViewNode&& view,
                                     std::optional<RetainedLayout>&& retained,
                                     std::optional<Mounted>&& previous,
                                     const memo::MemoRegistry* room_from = nullptr);
template <class Msg>
Remount mount_incremental_reciclando(vistral_layout::LayoutTree& tree, View<Msg>&& view,
                                     std::optional<RetainedLayout>&& retained,
                                     std::optional<Mounted>&& previous,
                                     const memo::MemoRegistry* room_from = nullptr) {
  return mount_incremental_reciclando(tree, std::move(view.node), std::move(retained),
                                      std::move(previous), room_from);
}

// Appends the child count of `view` and then, in pre-order, of every view below it. A memo
// placeholder counts as mounting makes it: a leaf whose children are not walked. Returns the
// room mounting with `room_from` leaves after placeholders.
std::size_t view_child_counts(const ViewNode& view, std::vector<std::size_t>& out,
                              const memo::MemoRegistry* room_from = nullptr);

// What measuring a node depends on, as one value: 0 for a node without text or with colour
// runs (neither is measured as text); none for rich text (spans), which is measured every
// frame; otherwise a fixed-seed hash of the content and of every setting that changes its
// measured size (not its colour, decorations or runs).
std::optional<std::uint64_t> measure_sig_of(const MountedNode& node);

// Makes the new lists current and keeps the replaced ones as spares.
void intercambiar_retenido(RetainedLayout& retained, std::vector<std::size_t>&& counts,
                           std::vector<std::optional<std::uint64_t>>&& signatures);

}  // namespace vistral_compositor::render::retenido
