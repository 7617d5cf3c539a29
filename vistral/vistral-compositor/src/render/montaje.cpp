#include "vistral_compositor/render/montaje.hpp"

#include <utility>

#include "base/fatal.hpp"
#include "walk.hpp"

namespace vistral_compositor::render::montaje {

using vistral_layout::LayoutTree;
using vistral_layout::NodeId;

namespace {
struct Counts {
  std::size_t views = 0;
  std::size_t texts = 0;
  std::size_t intrinsic = 0;
};

// What a fresh mount will make (records at most), so the list and tables are allocated once.
Counts count_views(const ViewNode& root) {
  Counts n;
  detail::walk_views(root, [&](const ViewNode& v) {
    ++n.views;
    if (v.text) ++n.texts;
    if (v.rare && v.rare->intrinsic_size) ++n.intrinsic;
    return !(v.rare && v.rare->memo);  // a memo placeholder mounts as a leaf
  });
  return n;
}
}  // namespace

Mounted mount(LayoutTree& tree, ViewNode&& view) {
  Mounted out;
  const Counts counts = count_views(view);
  out.nodes.reserve(counts.views);
  out.text_measures.reserve(counts.texts);
  out.intrinsic_sizes.reserve(counts.intrinsic);
  std::vector<NodeId> stack;
  out.root = mount_recursive(tree, std::move(view), out.nodes, out.text_measures,
                             out.intrinsic_sizes, std::nullopt, stack);
  return out;
}

NodeId mount_recursive(LayoutTree& tree, ViewNode&& view, std::vector<MountedNode>& nodes,
                       TextMeasureMap& text_measures, IntrinsicSizeMap& intrinsic_sizes,
                       std::optional<std::span<const NodeId>> recycle,
                       std::vector<NodeId>& stack) {
  const std::size_t i = nodes.size();

  // Take the view apart. What the mounted node does not carry leaves the rare record here:
  // the memo and layout builders (only the memo key and a flag stay), the intrinsic size (it
  // goes to its table), and the transform (held inline by the node).
  std::shared_ptr<ViewRare> rare = std::move(view.rare);
  std::optional<IntrinsicSize> intrinsic;
  std::optional<Affine> transform;
  std::optional<std::uint64_t> memo_key;
  bool had_layout_builder = false;
  if (rare) {
    intrinsic = std::exchange(rare->intrinsic_size, std::nullopt);
    transform = std::exchange(rare->transform, std::nullopt);
    had_layout_builder = rare->layout_builder != nullptr;
    rare->layout_builder.reset();
    if (rare->memo) {
      memo_key = rare->memo->key;
      rare->memo->builder.reset();
    }
  }

  {
    MountedNode& n = nodes.emplace_back();
    n.on_click = std::move(view.on_click);
    n.text = std::move(view.text);
    n.painter = std::move(view.painter);
    n.semantics = std::move(view.semantics);
    n.alpha = view.alpha;
    n.radius = view.radius;
    n.background = view.background;
    n.hover_background = view.hover_background;
    n.over_layer = view.over_layer;
    n.clip_children = view.clip_children;
    n.had_layout_builder = had_layout_builder;
    n.transform = transform;
    n.memo_key = memo_key;
    n.set_rare(std::move(rare));
  }

  // A memo placeholder mounts as a leaf: its children are dropped with the view (the memoised
  // subtree is spliced in after layout).
  const std::size_t t = stack.size();
  if (!memo_key) {
    for (ViewNode& child : view.children) {
      const NodeId id =
          mount_recursive(tree, std::move(child), nodes, text_measures, intrinsic_sizes, recycle,
                          stack);
      stack.push_back(id);
    }
  }
  const bool leaf = stack.size() == t;

  NodeId id;
  if (recycle) {
    if (i >= recycle->size()) base::fatal("layout recycle: list too short");
    id = (*recycle)[i];
    auto& engine = tree.engine();
    const vistral_layout::Style* stored = engine.style(id);
    if (stored == nullptr) base::fatal("layout recycle: dead id");
    if (!(*stored == view.style)) engine.set_style(id, view.style);
  } else {
    auto made = leaf ? tree.leaf(view.style)
                     : tree.node(view.style, std::span<const NodeId>(stack).subspan(t));
    if (!made) base::fatal(leaf ? "layout leaf" : "layout node");
    id = *made;
  }
  stack.resize(t);

  MountedNode& n = nodes[i];
  n.layout_id = id;
  n.end = nodes.size();

  if (leaf) {
    if (intrinsic) intrinsic_sizes.insert_or_assign(id, *intrinsic);
    if (n.text && !n.text->runs) text_measures.insert_or_assign(id, static_cast<const TextMeasure&>(*n.text));
  }
  return id;
}

}  // namespace vistral_compositor::render::montaje
