#include "vistral_compositor/render/retenido.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <span>
#include <string_view>
#include <utility>

#include "vistral_compositor/render/montaje.hpp"
#include "vistral_raster/huella.hpp"
#include "walk.hpp"

namespace vistral_compositor::render::retenido {

using vistral_layout::LayoutTree;
using vistral_layout::NodeId;
using vistral_raster::huella::Hasher;

namespace {

void f32x2(Hasher& h, float a, float b) {
  h.write(std::bit_cast<std::uint32_t>(a) | std::uint64_t{std::bit_cast<std::uint32_t>(b)} << 32);
}

// The length, then the bytes eight at a time (the last word padded with zeros).
void bytes(Hasher& h, std::string_view s) {
  h.write(s.size());
  std::size_t i = 0;
  for (; i + 8 <= s.size(); i += 8) {
    std::uint64_t w = 0;
    std::memcpy(&w, s.data() + i, 8);
    h.write(w);
  }
  if (i < s.size()) {
    std::uint64_t last = 0;
    std::memcpy(&last, s.data() + i, s.size() - i);
    h.write(last);
  }
}

// An intrinsic size marked as not written by the current mount: a NaN no caller makes by
// arithmetic, compared by its bits.
constexpr std::uint32_t kStaleBits = 0x7FC0DEADU;

bool is_stale(const IntrinsicSize& s) { return std::bit_cast<std::uint32_t>(s.width) == kStaleBits; }

// A leaf sized by its intrinsic size (no measured text) is re-measured when that size changes:
// the size joins its signature. Tagged, so it cannot meet a text's signature by construction.
std::uint64_t intrinsic_sig(const IntrinsicSize& s) {
  Hasher h;
  h.write(0x696E7472696E7369ULL);  // "intrinsi"
  f32x2(h, s.width, s.height);
  return h.finish();
}

bool measures_text(const MountedNode& n, std::size_t i) {
  return n.end == i + 1 && n.text && !n.text->runs;
}

// The signature recorded for node i: its measure signature, or, for a leaf without measured
// text that has an intrinsic size, that size's signature.
std::optional<std::uint64_t> node_signature(const Mounted& m, std::size_t i) {
  const MountedNode& n = m.nodes[i];
  std::optional<std::uint64_t> sig = measure_sig_of(n);
  if (sig == 0U && !m.intrinsic_sizes.empty() && n.end == i + 1) {
    if (auto it = m.intrinsic_sizes.find(n.layout_id); it != m.intrinsic_sizes.end()) {
      sig = intrinsic_sig(it->second);
    }
  }
  return sig;
}

// Drops the text records of nodes that no longer measure text (the shape stayed, the text went):
// only needed when the table holds more records than the tree has measured text leaves.
void drop_stale_texts(Mounted& m, std::size_t live_texts) {
  if (m.text_measures.size() == live_texts) return;
  std::vector<NodeId> live;
  live.reserve(live_texts);
  for (std::size_t i = 0; i < m.nodes.size(); ++i) {
    if (measures_text(m.nodes[i], i)) live.push_back(m.nodes[i].layout_id);
  }
  std::sort(live.begin(), live.end());
  m.text_measures.erase_if([&](const auto& kv) {
    return !std::binary_search(live.begin(), live.end(), kv.first);
  });
}

// Calls `f(i)` for the index of every mounted view, in pre-order, passing over the room left
// after placeholders.
template <class F>
void for_each_view_node(const Mounted& m, F&& f) {
  auto room = m.rooms.begin();
  for (std::size_t i = 0; i < m.nodes.size(); ++i) {
    f(i);
    if (room != m.rooms.end() && room->at == i) i += (room++)->count;
  }
}

}  // namespace

std::optional<std::uint64_t> measure_sig_of(const MountedNode& node) {
  if (!node.text || node.text->runs) return 0U;
  const TextSpec& t = *node.text;
  if (t.spans) return std::nullopt;
  Hasher h;
  bytes(h, t.content);
  f32x2(h, t.size, t.weight);
  f32x2(h, t.line_height, t.width);
  f32x2(h, t.letter_spacing, t.word_spacing);
  h.write(static_cast<std::uint64_t>(t.align) | std::uint64_t{t.italic} << 8 |
          std::uint64_t{t.ellipsis} << 9 | std::uint64_t{t.no_wrap} << 10 |
          std::uint64_t{t.break_anywhere} << 11 | std::uint64_t{t.max_lines.has_value()} << 12 |
          std::uint64_t{t.family.has_value()} << 13 | std::uint64_t{t.path_label} << 14);
  if (t.max_lines) h.write(*t.max_lines);
  if (t.family) bytes(h, *t.family);
  bytes(h, t.font_features);
  bytes(h, t.font_variations);
  return h.finish();
}

std::size_t view_child_counts(const ViewNode& view, std::vector<std::size_t>& out,
                              const memo::MemoRegistry* room_from) {
  std::size_t room = 0;
  detail::walk_views(view, [&](const ViewNode& v) {
    // Mounting drops a placeholder's children: counting them would let a view that became a
    // placeholder keep the shape of the subtree it replaced.
    const bool placeholder = v.rare && v.rare->memo;
    out.push_back(placeholder ? 0 : v.children.size());
    if (placeholder && room_from) room += memo::room_for(*room_from, v.rare->memo->key, v.rare->memo->version);
    return !placeholder;
  });
  return room;
}

void intercambiar_retenido(RetainedLayout& retained, std::vector<std::size_t>&& counts,
                           std::vector<std::optional<std::uint64_t>>&& signatures) {
  retained.spare_counts = std::exchange(retained.child_counts, std::move(counts));
  retained.spare_signatures = std::exchange(retained.signatures, std::move(signatures));
}

Remount mount_incremental_reciclando(LayoutTree& tree, ViewNode&& view,
                                     std::optional<RetainedLayout>&& retained,
                                     std::optional<Mounted>&& previous,
                                     const memo::MemoRegistry* room_from) {
  const bool had_record = retained.has_value();
  RetainedLayout r = had_record ? std::move(*retained) : RetainedLayout{};
  retained.reset();

  std::vector<std::size_t> counts = std::move(r.spare_counts);
  counts.clear();
  const std::size_t room = view_child_counts(view, counts, room_from);
  const bool same_shape = had_record && counts == r.child_counts;

  Mounted out = previous ? std::move(*previous) : Mounted{};
  previous.reset();
  out.nodes.clear();
  out.placeholders.clear();
  out.rooms.clear();
  // One count per mounted view (placeholders count as leaves), and the room after placeholders.
  out.nodes.reserve(counts.size() + room);

  std::vector<std::optional<std::uint64_t>> sigs = std::move(r.spare_signatures);
  sigs.clear();
  sigs.reserve(counts.size());

  if (same_shape) {
    // The measure tables keep their records: the recycled ids are the same, so each record is
    // overwritten in place (no allocation) and only records that no longer apply are dropped.
    for (auto& kv : out.intrinsic_sizes) kv.second.width = std::bit_cast<float>(kStaleBits);
    out.root = montaje::mount_recursive(tree, std::move(view), out.nodes, out.text_measures,
                                        out.intrinsic_sizes, out.placeholders, std::span<const NodeId>(r.ids),
                                        r.stack, room_from, &out.rooms);
    if (!out.intrinsic_sizes.empty()) {
      std::erase_if(out.intrinsic_sizes, [](const auto& kv) { return is_stale(kv.second); });
    }
    auto& engine = tree.engine();
    std::size_t texts = 0;
    for_each_view_node(out, [&](std::size_t i) {
      const std::optional<std::uint64_t> sig = node_signature(out, i);
      if (measures_text(out.nodes[i], i)) ++texts;
      const std::size_t v = sigs.size();  // the view's place in the lists, rooms not counted
      const bool unchanged = v < r.signatures.size() && sig && r.signatures[v] &&
                             *r.signatures[v] == *sig;
      if (!unchanged) engine.mark_dirty(out.nodes[i].layout_id);
      sigs.push_back(sig);
    });
    drop_stale_texts(out, texts);
  } else {
    tree.clear();
    out.text_measures.clear();
    out.intrinsic_sizes.clear();
    out.root = montaje::mount_recursive(tree, std::move(view), out.nodes, out.text_measures,
                                        out.intrinsic_sizes, out.placeholders, std::nullopt, r.stack, room_from, &out.rooms);
    r.ids.clear();
    r.ids.reserve(counts.size());
    for_each_view_node(out, [&](std::size_t i) {
      r.ids.push_back(out.nodes[i].layout_id);
      sigs.push_back(node_signature(out, i));
    });
  }

  intercambiar_retenido(r, std::move(counts), std::move(sigs));
  r.root = out.root;

  const std::size_t m = std::max<std::size_t>(out.nodes.size(), 1);
  if (out.nodes.capacity() > 4 * m) {
    std::vector<MountedNode> smaller;
    smaller.reserve(2 * m);
    std::move(out.nodes.begin(), out.nodes.end(), std::back_inserter(smaller));
    out.nodes = std::move(smaller);
  }
  return Remount{std::move(out), std::move(r), same_shape};
}

}  // namespace vistral_compositor::render::retenido
