#pragma once
// Memoised subtrees: a view can stand as a placeholder for a subtree identified by a key and a
// version. The subtree is built, mounted and laid out once in a layout tree of its own and then
// copied into every frame's mounted tree, until its version or its placeholder's size changes.
#include <cstdint>
#include <expected>
#include <span>
#include <unordered_map>
#include <vector>

#include "vistral_compositor/mounted.hpp"
#include "vistral_compositor/view.hpp"
#include "vistral_layout/layout.hpp"
#include "vistral_text/typesetter.hpp"

namespace vistral_compositor::render::memo {

// One memoised subtree as last built.
struct MemoEntry {
  vistral_layout::LayoutTree layout;  // its own layout nodes
  // Node 0 is a container with the placeholder's style, node 1 the builder's view, then its
  // subtree in pre-order.
  std::vector<MountedNode> nodes;
  // Each node's laid-out rectangle relative to the origin of node 0.
  std::vector<vistral_layout::Rect> rects;
  // The index in `nodes` of every node with a memo key, ascending.
  std::vector<std::size_t> placeholders;
  std::uint64_t version = 0;
  // The placeholder size the subtree was laid out at.
  vistral_layout::flex::Size<float> size{};
};

// One subtree to copy in after a placeholder.
struct SpliceInsertion {
  std::size_t at;          // the placeholder's index in the tree as mounted
  const MemoEntry* entry;  // stable: map entries do not move
  std::uint64_t first_id;  // the synthetic id of its first copy; the next ones count down
  float x;                 // the placeholder's origin
  float y;
  std::size_t count() const { return entry->nodes.size() - 1; }
};
// A placeholder of the tree as mounted.
struct SplicePlaceholder {
  std::uint64_t key;
  std::size_t at;      // its node's index
  bool taken = false;  // a record of its key came first
};

// Kept by the runtime for the whole run. An entry lives until the first frame whose memo
// builder records do not offer its key.
struct MemoRegistry {
  std::unordered_map<std::uint64_t, MemoEntry> entries;
  // The lists of one splice, kept for the next, so that a frame whose memos are unchanged
  // allocates nothing.
  std::vector<std::uint64_t> seen;  // keys offered during the current frame
  std::vector<SplicePlaceholder> placeholders;
  std::vector<SpliceInsertion> insertions;
  std::vector<std::size_t> grown;
  std::vector<std::size_t> moved_placeholders;
};

// A memo builder taken out of the main view for one frame.
struct MemoBuilder {
  std::uint64_t key = 0;
  std::uint64_t version = 0;
  Callback<MemoBuilderSig> builder;
  vistral_layout::Style style;  // a copy of the placeholder's style
};

// The room to leave after a placeholder of `key` whose memo is at `version`: as many nodes as
// the registry's entry copies in when it is of that version, else none.
std::size_t room_for(const MemoRegistry& registry, std::uint64_t key, std::uint64_t version);

// Walks `view` in pre-order; from every memo whose builder is still present moves the builder
// out (the memo keeps its key and version) and appends a record. Placeholders' children are
// walked too.
void take_memo_builders(ViewNode& view, std::vector<MemoBuilder>& out);
template <class Msg>
void take_memo_builders(View<Msg>& view, std::vector<MemoBuilder>& out) {
  take_memo_builders(view.node, out);
}

// After the main tree is mounted and laid out, for each record in order: finds the first node
// of the tree as mounted (spliced copies are not searched) with the record's memo key (through
// `main.placeholders`, which must list every node with a memo key), and its
// rectangle; a record without either, or whose key an earlier record offered, is dropped (the
// key's entry survives the frame). Reuses the entry built for the same version at exactly the
// same size, or builds the subtree anew: a container with the placeholder's style around the
// builder's view, laid out at the placeholder's size. Then inserts copies of the subtree's nodes
// right after the placeholder (sharing the entry's messages, texts and callbacks, none of which
// a copy changes in place), each under a synthetic layout
// id counting down from the largest 64-bit value across the call, record by record (ids that
// live only in `layout`, never in a layout tree), with its rectangle moved to the placeholder's
// origin; the ends of the nodes around move on, and `main.placeholders` lists the moved
// placeholders and those of the copies. Works on any mounted tree laid out in `layout`,
// also one rebuilt for input between frames. Entries whose keys no record offered are dropped
// at the end. Room left by mounting (`main.rooms`) is filled in place when it is exactly what
// the copies need, placeholder by placeholder; otherwise it is taken out first. Either way the
// tree comes out as it would from a mount without room. When laying out a subtree fails (one
// nested deeper than the layout allows) the error is returned at once, the tree (its room
// taken out) and its layout are left as they were and the key's entry is dropped.
std::expected<void, vistral_layout::LayoutError> splice_memos(Mounted& main, vistral_layout::ComputedLayout& layout,
                                                              std::span<const MemoBuilder> records,
                                                              MemoRegistry& registry,
                                                              vistral_text::Typesetter& typesetter);

}  // namespace vistral_compositor::render::memo
