/*
 * Stores a rectangle per node id in a seeded hash map, and runs a flexbox engine whose results
 * fill that map with positions and sizes. A compute request goes through one routine, which asks
 * the engine for a pass and has it write rectangles into the table to be returned. A table from an
 * earlier call can be passed back in; it is reused in place only if the tree's record of its last
 * pass and the table's own stamp of tree id, pass and version agree. Since map changes advance
 * that version, the stamp must be taken after the last write.
 */
#include "vistral_layout/layout.hpp"

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <cstdio>
#include <random>

namespace vistral_layout {

namespace {

// Every step is invertible, so distinct inputs give distinct outputs; the shifts bring high bits
// down to the low ones, which are all that slot_of keeps.
std::uint64_t mix64(std::uint64_t x) {
  x ^= x >> 30;
  x *= 0xbf58476d1ce4e5b9ULL;
  x ^= x >> 27;
  x *= 0x94d049bb133111ebULL;
  x ^= x >> 31;
  return x;
}

std::uint64_t random_seed() {
  // Set up once, then advanced by a fixed odd step on each call, so maps made in the same clock
  // tick still get different seeds.
  static std::atomic<std::uint64_t> state{[] {
    std::uint64_t s = static_cast<std::uint64_t>(
        std::chrono::steady_clock::now().time_since_epoch().count());
    try {
      std::random_device rd;
      s ^= (static_cast<std::uint64_t>(rd()) << 32) ^ rd();
    } catch (...) {
      // Without an entropy source the clock alone seeds the maps.
    }
    return s;
  }()};
  return mix64(state.fetch_add(0x9e3779b97f4a7c15ULL, std::memory_order_relaxed));
}

// Buckets are a power of two; up to seven eighths of them are used (all but one below eight).
std::size_t buckets_to_capacity(std::size_t buckets) {
  if (buckets == 0) return 0;
  // The free bucket is what ends a probe for an absent key: 4 buckets hold 3 entries, 8 hold 7, 16
  // hold 14.
  return buckets < 8 ? buckets - 1 : buckets / 8 * 7;
}

std::size_t capacity_to_buckets(std::size_t cap) {
  if (cap == 0) return 0;
  if (cap < 8) return cap < 4 ? 4 : 8;
  // Rounds cap * 8 / 7 up, then takes the next power of two: 14 needs exactly 16 buckets, while 15
  // needs 18 and so gets 32.
  const std::size_t need = cap * 8 / 7 + ((cap * 8) % 7 != 0 ? 1 : 0);
  std::size_t b = 1;
  while (b < need) b <<= 1;
  return b;
}

void append_debug_escaped(std::string& out, const std::string& text) {
  for (const char ch : text) {
    // Where char is signed, bytes from 0x80 up would be negative and pass the control test below;
    // as unsigned they are copied through, which keeps UTF-8 text whole.
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20 || c == 0x7f) {
          char buf[12];
          std::snprintf(buf, sizeof buf, "\\u{%x}", static_cast<unsigned>(c));
          out += buf;
        } else {
          out += ch;
        }
    }
  }
}

}  // namespace

RectMap::RectMap() : seed_(random_seed()) {}

RectMap::RectMap(std::uint64_t seed) : seed_(seed) {}

std::size_t RectMap::slot_of(std::uint64_t key) const {
  // The mask works as a modulo only for a power of two, and an empty table would give a mask of
  // all ones, so callers make sure there are buckets first.
  return static_cast<std::size_t>(mix64(key ^ seed_)) & (slots_.size() - 1);
}

std::size_t RectMap::capacity() const { return buckets_to_capacity(slots_.size()); }

std::optional<Rect> RectMap::get(NodeId id) const {
  // Ids at the very top of the 64-bit range skip hashing: their complement is a small index, 0 for
  // an id of all ones, into arrays addressed directly.
  if (const std::uint64_t k = ~id.bits; k < kTopSpan) {
    if (k < top_used_.size() && top_used_[k] != 0) return top_rects_[k];
    return std::nullopt;
  }
  if (slots_.empty()) return std::nullopt;
  const std::size_t mask = slots_.size() - 1;
  // Linear probing from the home slot, wrapping at the end. Entries are not removed singly, so the
  // first unused slot proves the key absent.
  for (std::size_t i = slot_of(id.bits);; i = (i + 1) & mask) {
    if (used_[i] == 0) return std::nullopt;
    if (slots_[i].key == id.bits) return slots_[i].rect;
  }
}

bool RectMap::contains(NodeId id) const { return get(id).has_value(); }

void RectMap::insert(NodeId id, const Rect& rect) {
  // Advanced even when an existing rectangle is overwritten, so a table changed by someone else no
  // longer matches its stamp.
  ++version_;
  if (const std::uint64_t k = ~id.bits; k < kTopSpan) {
    if (k >= top_used_.size()) {
      top_used_.resize(k + 1, 0);
      top_rects_.resize(k + 1);
    }
    top_size_ += top_used_[k] == 0 ? 1 : 0;
    top_used_[k] = 1;
    top_rects_[k] = rect;
    return;
  }
  if (!slots_.empty()) {
    const std::size_t mask = slots_.size() - 1;
    // Looks for the key before checking for room, so overwriting in a full table does not make it
    // grow.
    for (std::size_t i = slot_of(id.bits);; i = (i + 1) & mask) {
      if (used_[i] == 0) break;
      if (slots_[i].key == id.bits) {
        slots_[i].rect = rect;
        return;
      }
    }
  }
  if (size_ >= capacity()) {
    // From nothing this asks for room for 1 and gets 4 buckets; a full table of 4 asks for 4 and
    // gets 8. The mask and home slot are computed afresh below because the bucket count may have
    // changed.
    rebuild(capacity_to_buckets(std::max(size_ + 1, capacity() + 1)));
  }
  const std::size_t mask = slots_.size() - 1;
  std::size_t i = slot_of(id.bits);
  while (used_[i] != 0) i = (i + 1) & mask;
  used_[i] = 1;
  slots_[i] = {id.bits, rect};
  ++size_;
}

void RectMap::clear() {
  ++version_;
  // Only the flags are reset; stale slots stay allocated, and are ignored until their flag is set
  // again.
  std::fill(used_.begin(), used_.end(), std::uint8_t{0});
  size_ = 0;
  if (top_size_ != 0) std::fill(top_used_.begin(), top_used_.end(), std::uint8_t{0});
  top_size_ = 0;
}

void RectMap::rebuild(std::size_t buckets) {
  ++version_;
  std::vector<Slot> old_slots(buckets);
  std::vector<std::uint8_t> old_used(buckets, 0);
  // The new arrays must be in place before any key is rehashed, as slot_of reads the size of
  // slots_. The caller picks a bucket count that holds all entries with one to spare.
  old_slots.swap(slots_);
  old_used.swap(used_);
  size_ = 0;
  if (buckets == 0) return;
  const std::size_t mask = buckets - 1;
  for (std::size_t k = 0; k < old_slots.size(); ++k) {
    if (old_used[k] == 0) continue;
    std::size_t i = slot_of(old_slots[k].key);
    while (used_[i] != 0) i = (i + 1) & mask;
    used_[i] = 1;
    slots_[i] = old_slots[k];
    ++size_;
  }
}

void RectMap::shrink_to(std::size_t n) {
  // Never goes below what is stored, so no entry is lost whatever n is. Zero buckets come out only
  // when the hashed part is empty.
  const std::size_t buckets = capacity_to_buckets(std::max(n, size_));
  if (buckets < slots_.size()) rebuild(buckets);
}

void RectMap::reserve(std::size_t n) {
  if (n > capacity()) rebuild(capacity_to_buckets(n));
}

void ComputedLayout::limpiar() {
  const std::size_t m = std::max<std::size_t>(rects.size(), 1);
  // Must come before the clear, which would wipe the size this decision rests on. With 10
  // rectangles and room for 112, 112 > 40 asks for 20 and leaves 32 buckets, room for 28.
  if (rects.capacity() > 4 * m) rects.shrink_to(2 * m);
  rects.clear();
}

LayoutError LayoutError::too_deep(std::uint32_t limit) {
  return LayoutError{
      TooDeep{limit, "the tree is deeper than " + std::to_string(limit) + " levels"}};
}

std::string LayoutError::to_string() const { return "flex: " + message(); }

std::string LayoutError::debug_string() const {
  if (const auto* deep = std::get_if<TooDeep>(&value)) {
    return "TooDeep(" + std::to_string(deep->limit) + ")";
  }
  std::string out = "Engine(\"";
  append_debug_escaped(out, message());
  out += "\")";
  return out;
}

std::expected<void, LayoutError> flatten(const LayoutTree& tree, NodeId id, float offset_x,
                                         float offset_y, ComputedLayout& out) {
  // Depth first with a stack of our own (kept per thread, so steady passes allocate nothing):
  // a deep tree must not exhaust the call stack.
  struct Pending {
    NodeId id;
    float x;
    float y;
  };
  thread_local std::vector<Pending> stack;
  // Entries below base are left alone, and the guard drops whatever is above it on every way out,
  // including the error return in mid-walk.
  const std::size_t base = stack.size();
  struct Unwind {
    std::size_t base;
    ~Unwind() { stack.resize(base); }
  } unwind{base};
  const flex::Tree& engine = tree.engine();
  stack.push_back({id, offset_x, offset_y});
  while (stack.size() > base) {
    const Pending p = stack.back();
    stack.pop_back();
    const flex::Layout* l = engine.layout(p.id);
    // A node without a layout is skipped along with everything under it.
    if (l == nullptr) continue;
    // Engine locations are relative to the parent, so each node adds its own to the absolute
    // position handed down by its parent.
    const float x = p.x + l->location.x;
    const float y = p.y + l->location.y;
    out.rects.insert(p.id, Rect{x, y, l->size.width, l->size.height});
    // Children go on the stack last first, so they come off in order.
    for (std::size_t i = engine.child_count(p.id); i-- > 0;) {
      auto child = engine.child_at(p.id, i);
      if (!child) return std::unexpected(LayoutError::engine(std::move(child.error().message)));
      stack.push_back({*child, x, y});
    }
  }
  return {};
}

namespace {
std::uint64_t next_tree_id() {
  static std::atomic<std::uint64_t> next{1};
  return next.fetch_add(1, std::memory_order_relaxed);
}
}  // namespace

LayoutTree::LayoutTree() : tree_(16), id_(next_tree_id()) {}

LayoutTree::LayoutTree(LayoutTree&& other) noexcept
    : tree_(std::move(other.tree_)), id_(other.id_), last_(other.last_) {
  // Tables of the old identity now belong to this tree; the emptied one starts afresh.
  other.id_ = next_tree_id();
  other.last_ = {};
}

LayoutTree& LayoutTree::operator=(LayoutTree&& other) noexcept {
  // Without this test a self-move would give the tree a new id and forget its last pass.
  if (this != &other) {
    tree_ = std::move(other.tree_);
    id_ = other.id_;
    last_ = other.last_;
    other.id_ = next_tree_id();
    other.last_ = {};
  }
  return *this;
}

std::expected<NodeId, LayoutError> LayoutTree::leaf(const Style& style) {
  auto r = tree_.new_leaf(style);
  if (!r) return std::unexpected(LayoutError::engine(std::move(r.error().message)));
  return *r;
}

std::expected<NodeId, LayoutError> LayoutTree::node(const Style& style,
                                                    std::span<const NodeId> children) {
  auto r = tree_.new_with_children(style, children);
  if (!r) return std::unexpected(LayoutError::engine(std::move(r.error().message)));
  return *r;
}

void LayoutTree::clear() {
  tree_.clear();
  // The id stays the same, so the record has to go, or a table from before the clear could still
  // be matched against it.
  last_ = {};
}

std::expected<ComputedLayout, LayoutError> LayoutTree::compute(NodeId root, float available_width,
                                                               float available_height) {
  return run(root, available_width, available_height, flex::MeasureRef{}, nullptr);
}

std::expected<ComputedLayout, LayoutError> LayoutTree::run(NodeId root, float available_width,
                                                           float available_height,
                                                           flex::MeasureRef measure,
                                                           ComputedLayout* previous) {
  // The caller's table is moved from at once, so it is given up even if the pass then fails.
  ComputedLayout table = previous != nullptr ? std::move(*previous) : ComputedLayout{};
  // An unknown root is no error: it yields an empty table without an origin.
  if (!tree_.contains(root)) {
    table.limpiar();
    table.origin = {};
    last_ = {};
    return table;
  }
  // The table handed back is this tree's last result, untouched since, for the same root and
  // the same nodes: what the pass does not lay out again is still right in it.
  const bool ours = previous != nullptr && last_.valid && tree_.result_reuse() &&
                    table.origin == ComputedLayout::Origin{id_, last_.pass, table.rects.version()} &&
                    tree_.pass() == last_.pass && last_.root == root &&
                    tree_.structure_changes() == last_.structure_changes;
  if (ours) {
    // A kept table follows the same rule as one emptied: not more than four times too large.
    const std::size_t m = std::max<std::size_t>(table.rects.size(), 1);
    if (table.rects.capacity() > 4 * m) table.rects.shrink_to(2 * m);
    // Shrinking may have advanced the version without changing any rectangle; stamping again keeps
    // the table recognisable on the next call.
    table.origin.version = table.rects.version();
  }
  // Sizes are compared bit for bit, so a NaN width equals itself and repeated calls with it can
  // still match.
  const auto w_bits = std::bit_cast<std::uint32_t>(available_width);
  const auto h_bits = std::bit_cast<std::uint32_t>(available_height);
  // With no change in the nodes, the space or the kind of measure, the table is already the answer
  // and the engine is not run.
  if (ours && tree_.changes() == last_.changes && last_.width_bits == w_bits &&
      last_.height_bits == h_bits && last_.measure_kind == measure.kind()) {
    return table;
  }
  auto done = tree_.compute_layout(root,
                                   {AvailableSpace::definite(available_width),
                                    AvailableSpace::definite(available_height)},
                                   measure);
  if (!done) {
    last_ = {};
    if (done.error().kind == flex::Error::Kind::TooDeep) {
      return std::unexpected(LayoutError::too_deep(flex::kMaxLayoutDepth));
    }
    return std::unexpected(LayoutError::engine(std::move(done.error().message)));
  }
  // A reused table keeps its rectangles, since the write-back then covers only part of the tree;
  // any other table is emptied and filled in full.
  if (!ours) table.limpiar();
  tree_.write_back(
      root, !ours, &table.rects,
      [](void* rects, NodeId id, flex::Point<float> position, flex::Size<float> size) {
        static_cast<RectMap*>(rects)->insert(id, Rect{position.x, position.y, size.width,
                                                      size.height});
      });
  last_ = {root,
           w_bits,
           h_bits,
           measure.kind(),
           tree_.changes(),
           tree_.structure_changes(),
           tree_.pass(),
           true};
  // Taken after the write-back because each insert advances the version; an earlier stamp would
  // never match on the next call.
  table.origin = {id_, tree_.pass(), table.rects.version()};
  return table;
}

}  // namespace vistral_layout
