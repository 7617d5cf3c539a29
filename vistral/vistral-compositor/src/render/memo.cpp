#include "vistral_compositor/render/memo.hpp"

#include <algorithm>
#include <expected>
#include <iterator>
#include <limits>
#include <optional>
#include <utility>

#include "base/fatal.hpp"
#include "vistral_compositor/render/medicion.hpp"
#include "vistral_compositor/render/montaje.hpp"
#include "walk.hpp"

namespace vistral_compositor::render::memo {

using vistral_layout::ComputedLayout;
using vistral_layout::LayoutTree;
using vistral_layout::NodeId;
using vistral_layout::Rect;

std::size_t room_for(const MemoRegistry& registry, std::uint64_t key, std::uint64_t version) {
  const auto found = registry.entries.find(key);
  if (found == registry.entries.end() || found->second.version != version || found->second.nodes.empty()) return 0;
  return found->second.nodes.size() - 1;
}

void take_memo_builders(ViewNode& view, std::vector<MemoBuilder>& out) {
  detail::walk_views(view, [&](ViewNode& v) {
    if (v.rare && v.rare->memo && v.rare->memo->builder) {
      MemoNode& m = *v.rare->memo;
      out.push_back(MemoBuilder{m.key, m.version, std::move(m.builder), v.style});
      m.builder = nullptr;
    }
    return true;
  });
}

namespace {

// Builds the subtree of `record` into `entry` (whose layout tree is reused) at w × h.
std::expected<void, vistral_layout::LayoutError> build_entry(MemoEntry& entry, const MemoBuilder& record, float w,
                                                             float h, vistral_text::Typesetter& typesetter) {
  ViewNode container;
  container.style = record.style;
  container.children.push_back((*record.builder)());

  entry.layout.clear();
  Mounted m = montaje::mount(entry.layout, std::move(container));
  const medicion::MeasureCallback measure(typesetter, m);
  auto laid = entry.layout.compute_with_measure_reciclando(m.root, w, h, measure, std::nullopt);
  if (!laid) return std::unexpected(std::move(laid.error()));

  entry.rects.clear();
  entry.rects.reserve(m.nodes.size());
  const std::optional<Rect> first = laid->get(m.nodes.front().layout_id);
  const float ox = first ? first->x : 0.0F;
  const float oy = first ? first->y : 0.0F;
  for (const MountedNode& n : m.nodes) {
    const std::optional<Rect> r = laid->get(n.layout_id);
    entry.rects.push_back(r ? Rect{r->x - ox, r->y - oy, r->width, r->height}
                            : Rect{-ox, -oy, 0.0F, 0.0F});
  }
  // The measure tables go with `m`: the entry is never laid out again, only rebuilt.
  entry.nodes = std::move(m.nodes);
  entry.placeholders = std::move(m.placeholders);
  entry.version = record.version;
  entry.size = {w, h};
  return {};
}

}  // namespace

namespace {

using Insertion = SpliceInsertion;

// The placeholders' indices after the insertions (`before` as in insert_all): each moves by
// what goes in ahead of it, and the placeholders among each subtree's copies join the list.
void move_placeholders(std::vector<std::size_t>& list, const std::vector<Insertion>& ins,
                       const std::vector<std::size_t>& before, std::vector<std::size_t>& out) {
  out.clear();
  std::size_t p = 0;
  for (std::size_t k = 0; k < ins.size(); ++k) {
    for (; p < list.size() && list[p] <= ins[k].at; ++p) out.push_back(list[p] + before[k]);
    const std::size_t placeholder = ins[k].at + before[k];
    for (const std::size_t t : ins[k].entry->placeholders) {
      if (t > 0) out.push_back(placeholder + t);
    }
  }
  for (; p < list.size(); ++p) out.push_back(list[p] + before[ins.size()]);
  list.swap(out);
}

// Inserts every subtree after its placeholder in one pass from the back, so each node of the
// tree moves at most once however many memos there are.
// `ins` is sorted by place.
void insert_all(std::vector<MountedNode>& nodes, ComputedLayout& layout,
                const std::vector<Insertion>& ins, std::vector<std::size_t>& before) {
  // before[k]: how many nodes the insertions ahead of insertion k add.
  before.assign(ins.size() + 1, 0);
  for (std::size_t k = 0; k < ins.size(); ++k) before[k + 1] = before[k] + ins[k].count();
  const std::size_t total = before.back();
  if (total == 0) return;

  // A subtree ending past a placeholder grows by what goes in after it (and before its end).
  auto grown_end = [&](std::size_t end) {
    const auto k = std::lower_bound(ins.begin(), ins.end(), end,
                                    [](const Insertion& s, std::size_t e) { return s.at < e; }) -
                   ins.begin();
    return end + before[static_cast<std::size_t>(k)];
  };
  // Before the first placeholder only its ancestors end past it: found by descending from the
  // root, jumping over every subtree that ends before it.
  const std::size_t first = ins.front().at;
  for (std::size_t j = 0; j < first;) {
    const std::size_t end = nodes[j].end;
    if (end > first) {
      nodes[j].end = grown_end(end);
      ++j;
    } else {
      j = std::max(end, j + 1);
    }
  }

  // From the back: every node from the first placeholder on moves once to its new place, the
  // copies going in behind their placeholders; nodes before it stay where they are.
  const std::size_t old_n = nodes.size();
  nodes.resize(old_n + total);
  std::size_t w = old_n + total;
  std::size_t k = ins.size();
  for (std::size_t j = old_n; j-- > first;) {
    if (k > 0 && ins[k - 1].at == j) {
      const Insertion& s = ins[--k];
      w -= s.count();
      const std::size_t placeholder = w - 1;
      for (std::size_t t = 1; t <= s.count(); ++t) {
        MountedNode& copy = nodes[placeholder + t];
        copy = s.entry->nodes[t];
        copy.layout_id = NodeId::from_bits(s.first_id - (t - 1));
        copy.end = s.entry->nodes[t].end + placeholder;
        const Rect& r = s.entry->rects[t];
        layout.rects.insert(copy.layout_id, Rect{r.x + s.x, r.y + s.y, r.width, r.height});
      }
    }
    nodes[j].end = grown_end(nodes[j].end);
    --w;
    if (w != j) nodes[w] = std::move(nodes[j]);
  }
}

// Whether the room left by mounting is exactly what the insertions (sorted) need.
bool rooms_fit(const std::vector<MemoRoom>& rooms, const std::vector<Insertion>& ins) {
  if (rooms.size() != ins.size()) return false;
  for (std::size_t k = 0; k < ins.size(); ++k) {
    if (rooms[k].at != ins[k].at || rooms[k].count != ins[k].count()) return false;
  }
  return true;
}

// Copies every subtree into the room left after its placeholder: no other node moves, and the
// ends already count the room.
void fill_rooms(std::vector<MountedNode>& nodes, ComputedLayout& layout, const std::vector<Insertion>& ins) {
  for (const Insertion& s : ins) {
    for (std::size_t t = 1; t <= s.count(); ++t) {
      MountedNode& copy = nodes[s.at + t];
      copy = s.entry->nodes[t];
      copy.layout_id = NodeId::from_bits(s.first_id - (t - 1));
      copy.end = s.entry->nodes[t].end + s.at;
      const Rect& r = s.entry->rects[t];
      layout.rects.insert(copy.layout_id, Rect{r.x + s.x, r.y + s.y, r.width, r.height});
    }
  }
}

// Takes the room out of the tree, as if it had been mounted without: the nodes after each room
// move up, and the ends, the placeholders' indices and the insertions' places shrink by the
// room ahead of them.
void close_rooms(Mounted& main, std::vector<Insertion>& ins, std::vector<std::size_t>& before) {
  const std::vector<MemoRoom>& rooms = main.rooms;
  if (rooms.empty()) return;
  // before[k]: the room ahead of room k.
  before.assign(rooms.size() + 1, 0);
  for (std::size_t k = 0; k < rooms.size(); ++k) before[k + 1] = before[k] + rooms[k].count;
  // An index or end past a placeholder with room loses the room of every placeholder before it.
  auto shrunk = [&](std::size_t i) {
    const auto k = std::lower_bound(rooms.begin(), rooms.end(), i,
                                    [](const MemoRoom& r, std::size_t e) { return r.at < e; }) -
                   rooms.begin();
    return i - before[static_cast<std::size_t>(k)];
  };
  std::vector<MountedNode>& nodes = main.nodes;
  std::size_t w = 0;
  std::size_t k = 0;
  for (std::size_t j = 0; j < nodes.size(); ++j) {
    nodes[j].end = shrunk(nodes[j].end);
    if (w != j) nodes[w] = std::move(nodes[j]);
    ++w;
    if (k < rooms.size() && rooms[k].at == j) j += rooms[k++].count;
  }
  nodes.resize(w);
  for (std::size_t& p : main.placeholders) p = shrunk(p);
  for (Insertion& s : ins) s.at = shrunk(s.at);
  main.rooms.clear();
}

}  // namespace

std::expected<void, vistral_layout::LayoutError> splice_memos(Mounted& main, ComputedLayout& layout,
                                                              std::span<const MemoBuilder> records,
                                                              MemoRegistry& registry,
                                                              vistral_text::Typesetter& typesetter) {
  registry.seen.clear();
  std::uint64_t next_id = std::numeric_limits<std::uint64_t>::max();
  std::vector<MountedNode>& nodes = main.nodes;

  // The first placeholder of each key among the tree's own nodes (copies spliced in by this
  // call are not searched: placeholders inside a memo's content are never filled).
  std::vector<SplicePlaceholder>& placeholders = registry.placeholders;
  placeholders.clear();
  if (!records.empty()) {
    for (const std::size_t i : main.placeholders) {
      if (i < nodes.size() && nodes[i].memo_key) placeholders.push_back(SplicePlaceholder{*nodes[i].memo_key, i});
    }
    // By key, then position: the first of each key leads (a stable sort would allocate).
    std::sort(placeholders.begin(), placeholders.end(), [](const auto& a, const auto& b) {
      return a.key != b.key ? a.key < b.key : a.at < b.at;
    });
  }

  std::vector<Insertion>& ins = registry.insertions;
  ins.clear();
  for (const MemoBuilder& record : records) {
    registry.seen.push_back(record.key);
    const auto at = std::lower_bound(
        placeholders.begin(), placeholders.end(), record.key,
        [](const SplicePlaceholder& p, std::uint64_t key) { return p.key < key; });
    if (at == placeholders.end() || at->key != record.key) continue;
    // A key offered twice would find the same first placeholder again and fill it twice.
    if (std::exchange(at->taken, true)) continue;
    const std::size_t i = at->at;
    const std::optional<Rect> place = layout.get(nodes[i].layout_id);
    if (!place) continue;

    auto found = registry.entries.find(record.key);
    const bool reuse = found != registry.entries.end() &&
                       found->second.version == record.version &&
                       found->second.size.width == place->width &&
                       found->second.size.height == place->height;
    if (!reuse) {
      MemoEntry entry;
      if (found != registry.entries.end()) {
        entry = std::move(found->second);
        registry.entries.erase(found);
      }
      // A subtree that cannot be laid out leaves the tree as it was mounted (its room taken
      // out); its entry is gone, so the next frame builds it again.
      if (record.builder) {
        if (auto built = build_entry(entry, record, place->width, place->height, typesetter); !built) {
          close_rooms(main, ins, registry.grown);
          return built;
        }
      }
      registry.entries.insert_or_assign(record.key, std::move(entry));
      found = registry.entries.find(record.key);
      if (found == registry.entries.end()) base::fatal("insertado o reusado");
    }

    const MemoEntry& entry = found->second;
    if (entry.nodes.size() <= 1) continue;
    ins.push_back(Insertion{i, &entry, next_id, place->x, place->y});
    next_id -= entry.nodes.size() - 1;
  }
  std::sort(ins.begin(), ins.end(),
            [](const Insertion& a, const Insertion& b) { return a.at < b.at; });
  if (!main.rooms.empty() && rooms_fit(main.rooms, ins)) {
    fill_rooms(nodes, layout, ins);
    registry.grown.assign(ins.size() + 1, 0);  // nothing moves
    main.rooms.clear();
  } else {
    close_rooms(main, ins, registry.grown);
    insert_all(nodes, layout, ins, registry.grown);
  }
  if (!ins.empty()) move_placeholders(main.placeholders, ins, registry.grown, registry.moved_placeholders);

  std::sort(registry.seen.begin(), registry.seen.end());
  std::erase_if(registry.entries, [&](const auto& kv) {
    return !std::binary_search(registry.seen.begin(), registry.seen.end(), kv.first);
  });
  return {};
}

}  // namespace vistral_compositor::render::memo
