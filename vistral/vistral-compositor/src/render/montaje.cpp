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
// A count needs no order: each list of children is read in one pass, and only a view with
// children of its own waits on the stack, so a long list of leaves does not pile up there.
Counts count_views(const ViewNode& root, const memo::MemoRegistry* room_from) {
  Counts n;
  // Counts the view; true when its children are to be counted too.
  const auto count = [&](const ViewNode& v) {
    ++n.views;
    if (v.text) ++n.texts;
    if (v.rare && v.rare->intrinsic_size) ++n.intrinsic;
    const bool placeholder = v.rare && v.rare->memo;
    if (placeholder && room_from) n.views += memo::room_for(*room_from, v.rare->memo->key, v.rare->memo->version);
    return !placeholder && !v.children.empty();  // a memo placeholder mounts as a leaf
  };
  std::vector<const ViewNode*>& pending = detail::walk_stack<const ViewNode>();
  const std::size_t base = pending.size();
  if (count(root)) pending.push_back(&root);
  while (pending.size() > base) {
    const ViewNode* v = pending.back();
    pending.pop_back();
    for (const ViewNode& c : v->children)
      if (count(c)) pending.push_back(&c);
  }
  return n;
}
}  // namespace

Mounted mount(LayoutTree& tree, ViewNode&& view, const memo::MemoRegistry* room_from) {
  Mounted out;
  const Counts counts = count_views(view, room_from);
  out.nodes.reserve(counts.views);
  out.text_measures.reserve(counts.texts);
  out.intrinsic_sizes.reserve(counts.intrinsic);
  tree.reserve(counts.views);
  std::vector<NodeId> stack;
  out.root = mount_recursive(tree, std::move(view), out.nodes, out.text_measures,
                             out.intrinsic_sizes, out.placeholders, std::nullopt, stack, room_from, &out.rooms);
  return out;
}

namespace {

// One view being mounted: its node is appended, its children are mounted one after another,
// then it gets its layout node.
struct MountStep {
  ViewNode* view;
  std::size_t index;        // of its node in the list
  std::size_t stack_base;   // the child-id stack's height when it was entered
  std::size_t next_child = 0;
  std::size_t ordinal = 0;  // its index had this call left no room: its place in `recycle`
  bool placeholder = false;  // a memo placeholder: mounted as a leaf
  std::size_t room = 0;      // the empty nodes to leave after a placeholder's
  std::optional<IntrinsicSize> intrinsic;
};

// Appends the view's node with every attribute it carries, leaving its layout id and end unset,
// and completes its step `f` (made in place on the walk's stack, not copied there).
void begin_mount(MountStep& f, ViewNode& view, std::vector<MountedNode>& nodes,
                 const memo::MemoRegistry* room_from) {
  // Take the view apart. What the mounted node does not carry leaves the rare record here:
  // the memo and layout builders (only the memo key and a flag stay), the intrinsic size (it
  // goes to its table), and the transform (held inline by the node).
  std::shared_ptr<ViewRare> rare = std::move(view.rare);
  std::optional<Affine> transform;
  std::optional<std::uint64_t> memo_key;
  bool had_layout_builder = false;
  if (rare) {
    f.intrinsic = std::exchange(rare->intrinsic_size, std::nullopt);
    transform = std::exchange(rare->transform, std::nullopt);
    had_layout_builder = rare->layout_builder != nullptr;
    rare->layout_builder.reset();
    if (rare->memo) {
      memo_key = rare->memo->key;
      rare->memo->builder.reset();
      if (room_from) f.room = memo::room_for(*room_from, rare->memo->key, rare->memo->version);
    }
  }
  f.placeholder = memo_key.has_value();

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

// Drops the shells of a mounted view's children. A long list's first children were mounted
// long ago and have left the caches, so its destructors would wait on one miss after another;
// dropped from the back, with the records a few places ahead asked for, the misses overlap.
void drop_mounted(std::vector<ViewNode>& children) {
  constexpr std::size_t kAhead = 8;
  if (children.size() <= 4 * kAhead) {
    children.clear();
    return;
  }
  for (std::size_t n = children.size(); n > 0; --n) {
    if (n > kAhead) {
      const ViewNode& ahead = children[n - 1 - kAhead];
      __builtin_prefetch(&ahead.on_click);
      __builtin_prefetch(&ahead.children);
      __builtin_prefetch(&ahead.rare);
    }
    children.pop_back();
  }
}

}  // namespace

// Depth first with a stack of its own, so a view nested however deep cannot exhaust the thread's
// stack. Each view's children are dropped as soon as the view is mounted; what is left of the
// description is flat by then.
NodeId mount_recursive(LayoutTree& tree, ViewNode&& view, std::vector<MountedNode>& nodes,
                       TextMeasureMap& text_measures, IntrinsicSizeMap& intrinsic_sizes,
                       std::vector<std::size_t>& placeholders,
                       std::optional<std::span<const NodeId>> recycle,
                       std::vector<NodeId>& stack, const memo::MemoRegistry* room_from,
                       std::vector<MemoRoom>* rooms) {
  if (rooms == nullptr) room_from = nullptr;
  std::vector<MountStep> frames;
  std::size_t roomed = 0;  // the empty nodes left so far
  auto enter = [&](ViewNode& v) {
    MountStep& f = frames.emplace_back(MountStep{&v, nodes.size(), stack.size()});
    f.ordinal = f.index - roomed;
    begin_mount(f, v, nodes, room_from);
    if (!f.placeholder) return;
    placeholders.push_back(f.index);
    if (f.room == 0) return;
    nodes.resize(nodes.size() + f.room);
    for (std::size_t j = f.index + 1; j < nodes.size(); ++j) nodes[j].end = j + 1;
    rooms->push_back(MemoRoom{f.index, f.room});
    roomed += f.room;
  };
  enter(view);
  NodeId id;
  while (!frames.empty()) {
    MountStep& f = frames.back();
    // A memo placeholder mounts as a leaf: its children are dropped with the view (the
    // memoised subtree is spliced in after layout).
    if (!f.placeholder && f.next_child < f.view->children.size()) {
      enter(f.view->children[f.next_child++]);
      continue;
    }
    const std::size_t i = f.index;
    const std::size_t t = f.stack_base;
    const bool leaf = stack.size() == t;
    const vistral_layout::Style& style = f.view->style;

    if (recycle) {
      if (f.ordinal >= recycle->size()) base::fatal("layout recycle: list too short");
      id = (*recycle)[f.ordinal];
      auto& engine = tree.engine();
      const vistral_layout::Style* stored = engine.style(id);
      if (stored == nullptr) base::fatal("layout recycle: dead id");
      if (!(*stored == style)) engine.set_style(id, style);
    } else {
      auto made = leaf ? tree.leaf(style) : tree.node(style, std::span<const NodeId>(stack).subspan(t));
      if (!made) base::fatal(leaf ? "layout leaf" : "layout node");
      id = *made;
    }
    stack.resize(t);

    MountedNode& n = nodes[i];
    n.layout_id = id;
    n.end = nodes.size();

    if (leaf) {
      if (f.intrinsic) intrinsic_sizes.insert_or_assign(id, *f.intrinsic);
      if (n.text && !n.text->runs) text_measures.insert_or_assign(id, static_cast<const TextMeasure&>(*n.text));
    }
    drop_mounted(f.view->children);
    frames.pop_back();
    if (!frames.empty()) stack.push_back(id);
  }
  return id;
}

}  // namespace vistral_compositor::render::montaje
