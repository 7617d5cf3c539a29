#pragma once
// Mounting: a view tree consumed into a flat pre-order node list, one layout node per view, and
// the measure records of its leaves. The same step serves a fresh mount and the re-mount that
// reuses the previous frame's layout node ids. It walks with a stack of its own, never the
// thread's: a view may nest as deep as the application makes it.
#include <optional>
#include <span>
#include <vector>

#include "vistral_compositor/mounted.hpp"
#include "vistral_compositor/render/memo.hpp"
#include "vistral_compositor/view.hpp"
#include "vistral_layout/layout.hpp"

namespace vistral_compositor::render::montaje {

// Mounts a whole tree freshly into `tree` (which it does not clear). With `room_from`, room is
// left after placeholders as `memo::room_for` sizes it (see `Mounted::rooms`): only for a tree
// whose memos `splice_memos` splices next, with the same registry.
Mounted mount(vistral_layout::LayoutTree& tree, ViewNode&& view,
              const memo::MemoRegistry* room_from = nullptr);
template <class Msg>
Mounted mount(vistral_layout::LayoutTree& tree, View<Msg>&& view,
              const memo::MemoRegistry* room_from = nullptr) {
  return mount(tree, std::move(view.node), room_from);
}

// Mounts one view and its subtree, appending to `nodes`, the two tables and `placeholders`
// (the index of each memo placeholder), and returns its
// layout node id. With `room_from` and `rooms`, the room `memo::room_for` gives a placeholder
// is appended right after its node and listed in `rooms`. With `recycle` (a layout node id per
// view in pre-order, rooms not counted, covering every view mounted here) the ids are reused: a node's stored style is replaced, and the node marked
// dirty, only when the new style differs; children are not re-attached. Without it, new layout
// nodes are made with the child ids pushed on `stack`, which is shared by the whole walk and
// left as it was found. The view's children are emptied as they are mounted. A list that is
// short or names a dead id stops the program.
vistral_layout::NodeId mount_recursive(vistral_layout::LayoutTree& tree, ViewNode&& view,
                                       std::vector<MountedNode>& nodes,
                                       TextMeasureMap& text_measures,
                                       IntrinsicSizeMap& intrinsic_sizes,
                                       std::vector<std::size_t>& placeholders,
                                       std::optional<std::span<const vistral_layout::NodeId>> recycle,
                                       std::vector<vistral_layout::NodeId>& stack,
                                       const memo::MemoRegistry* room_from = nullptr,
                                       std::vector<MemoRoom>* rooms = nullptr);

}  // namespace vistral_compositor::render::montaje
