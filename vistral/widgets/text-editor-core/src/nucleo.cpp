#include "vistral_widget_text_editor_core/nucleo.hpp"

#include <sys/mman.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include <fmt/format.h>

#include "base/fatal.hpp"
#include "huge_pages.hpp"
#include "utf8_scan.hpp"

namespace vistral_widget_text_editor_core::buffer::nucleo {

namespace scan = vistral_widget_text_editor_core::detail;

namespace {

// A leaf is one 1 KiB allocation; inner nodes hold 8 to 16 children (the root from 2).
constexpr std::size_t kLeafCap = Nucleo::kMaxLeafBytes;
constexpr std::uint32_t kMaxKids = 16;
constexpr std::uint32_t kMinKids = kMaxKids / 2;
constexpr int kMaxDepth = 40;

// Line feeds are counted apart from breaks: a parser that knows only LF counts its rows by them.
struct M {
  std::size_t bytes = 0, chars = 0, breaks = 0, lfs = 0;
};
inline M operator+(const M& a, const M& b) {
  return {a.bytes + b.bytes, a.chars + b.chars, a.breaks + b.breaks, a.lfs + b.lfs};
}
inline M operator-(const M& a, const M& b) {
  return {a.bytes - b.bytes, a.chars - b.chars, a.breaks - b.breaks, a.lfs - b.lfs};
}
inline M& operator+=(M& a, const M& b) { return a = a + b; }
inline M& operator-=(M& a, const M& b) { return a = a - b; }
inline bool operator==(const M& a, const M& b) {
  return a.bytes == b.bytes && a.chars == b.chars && a.breaks == b.breaks && a.lfs == b.lfs;
}
using scan::count_lf;
inline M count_piece(const char* p, std::size_t n) {
  const scan::Counts c = scan::count(p, n, n);
  return {c.bytes, c.chars, c.breaks, count_lf(p, n)};
}

[[noreturn]] void bug(const std::string& what) { base::fatal("vistral-text-editor-core · Nucleo::" + what); }

}  // namespace

namespace detail {
struct Node {
  bool leaf;
  bool slab = false;  // a leaf carved from a block of leaves (see LeafSlabs), not allocated alone
};
}  // namespace detail

namespace {
using detail::Node;

struct Leaf : Node {
  std::uint32_t len;
  char data[kLeafCap];
};
struct Inner : Node {
  std::uint32_t n;
  M info[kMaxKids];
  Node* kid[kMaxKids];
};
static_assert(sizeof(Leaf) == 1024);

Leaf* new_leaf() {
  auto* l = new Leaf;
  l->leaf = true;
  l->len = 0;
  return l;
}

// A large text read at once gets its leaves from big blocks, one mapping for them all, rather than
// from one allocation each: a hundred thousand allocations and the page faults of their scattered
// pages cost more than the text's own bytes. The blocks are asked for as huge pages, which the
// kernel fills in a few faults, when it has them free. A region is a run of 2 MiB blocks on a
// 2 MiB boundary; each block starts with a header slot holding its count of live leaves and its
// region, so a leaf finds them from its own address. A block whose leaves are all gone (a large
// stretch deleted) is given back to the kernel, and the region is unmapped with its last block.
// The leaves of one region all belong to one rope (copies clone leaf by leaf), so the counts need
// no lock.
constexpr std::size_t kSlabBlock = std::size_t{2} << 20;
constexpr std::size_t kLeavesPerBlock = kSlabBlock / sizeof(Leaf) - 1;
struct SlabRegion {
  std::size_t blocks_live;
  void* mapping;
  std::size_t bytes;
};
// The header takes one leaf's room, so the leaves after it stay aligned.
struct SlabHeader {
  SlabRegion* region;
  std::size_t live;
};
static_assert(sizeof(SlabHeader) <= sizeof(Leaf));

class LeafSlabs {
 public:
  // `expected`: the leaves the text should need, to map them in one region.
  explicit LeafSlabs(std::size_t expected) : expected_(expected) {}
  Leaf* take() {
    if (next_ == end_ && !map_region()) return nullptr;
    if (next_ == block_end_) start_block();
    auto* l = new (next_) Leaf;
    next_ += sizeof(Leaf);
    l->leaf = true;
    l->slab = true;
    l->len = 0;
    ++block_->live;
    return l;
  }

 private:
  bool map_region() {
    const std::size_t blocks = std::max<std::size_t>(1, (expected_ + kLeavesPerBlock - 1) / kLeavesPerBlock);
    expected_ = 0;  // should the text be longer than expected, further regions are one block each
    const std::size_t bytes = blocks * kSlabBlock;
    void* m = ::mmap(nullptr, bytes + kSlabBlock, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (m == MAP_FAILED) return false;
    const auto at = reinterpret_cast<std::uintptr_t>(m);
    const std::uintptr_t aligned = (at + kSlabBlock - 1) & ~(kSlabBlock - 1);
    if (aligned > at) ::munmap(m, aligned - at);
    ::munmap(reinterpret_cast<void*>(aligned + bytes), at + kSlabBlock - aligned);
    // Huge pages only as far as the kernel has them free: for more it would stop to compact
    // memory first, which can take longer than the whole load. The rest of the region faults in
    // pages of 4 KiB. (Where huge pages are off, the hint is refused, which costs only speed.)
    const std::size_t huge = std::min(blocks, scan::free_huge_pages_now());
    if (huge > 0) ::madvise(reinterpret_cast<void*>(aligned), huge * kSlabBlock, MADV_HUGEPAGE);
    region_ = new SlabRegion{0, reinterpret_cast<void*>(aligned), bytes};
    next_ = reinterpret_cast<char*>(aligned);
    block_end_ = next_;
    end_ = next_ + bytes;
    return true;
  }
  void start_block() {
    block_ = new (next_) SlabHeader{region_, 0};
    ++region_->blocks_live;
    next_ += sizeof(Leaf);
    block_end_ += kSlabBlock;
  }

  std::size_t expected_;
  SlabRegion* region_ = nullptr;
  SlabHeader* block_ = nullptr;
  char* next_ = nullptr;
  char* block_end_ = nullptr;
  char* end_ = nullptr;
};

void free_leaf(Leaf* l) {
  if (!l->slab) {
    delete l;
    return;
  }
  auto* block = reinterpret_cast<SlabHeader*>(reinterpret_cast<std::uintptr_t>(l) & ~(kSlabBlock - 1));
  if (--block->live > 0) return;
  SlabRegion* region = block->region;
  if (--region->blocks_live == 0) {
    ::munmap(region->mapping, region->bytes);
    delete region;
  } else {
    // Nothing will read this block again (leaves are never carved from it once the text is
    // built), so its memory can go back now.
    ::madvise(block, kSlabBlock, MADV_DONTNEED);
  }
}
Inner* new_inner() {
  auto* in = new Inner;
  in->leaf = false;
  in->n = 0;
  return in;
}
inline Leaf* as_leaf(Node* n) { return static_cast<Leaf*>(n); }
inline const Leaf* as_leaf(const Node* n) { return static_cast<const Leaf*>(n); }
inline Inner* as_inner(Node* n) { return static_cast<Inner*>(n); }
inline const Inner* as_inner(const Node* n) { return static_cast<const Inner*>(n); }

void destroy(Node* n) {
  if (!n) return;
  if (n->leaf) {
    free_leaf(as_leaf(n));
    return;
  }
  Inner* in = as_inner(n);
  for (std::uint32_t i = 0; i < in->n; ++i) destroy(in->kid[i]);
  delete in;
}

Node* clone(const Node* n) {
  if (n->leaf) {
    Leaf* l = new_leaf();
    l->len = as_leaf(n)->len;
    std::memcpy(l->data, as_leaf(n)->data, l->len);
    return l;
  }
  const Inner* src = as_inner(n);
  Inner* in = new_inner();
  in->n = src->n;
  for (std::uint32_t i = 0; i < src->n; ++i) {
    in->info[i] = src->info[i];
    in->kid[i] = clone(src->kid[i]);
  }
  return in;
}

M sum(const Inner* in) {
  M m;
  for (std::uint32_t i = 0; i < in->n; ++i) m += in->info[i];
  return m;
}

inline bool ends_cr(const char* p, std::size_t n) { return n > 0 && p[n - 1] == '\r'; }
inline bool starts_lf(const char* p, std::size_t n) { return n > 0 && p[0] == '\n'; }
// A CR ending the first piece and an LF starting the second make one break, not two.
inline std::size_t seam(const char* a, std::size_t an, const char* b, std::size_t bn) {
  return ends_cr(a, an) && starts_lf(b, bn) ? 1 : 0;
}

// Where a piece may be cut at or before `b`: on a character boundary and never between the CR and
// the LF of a pair.
std::size_t safe_cut(std::string_view s, std::size_t b) {
  while (b > 0 && b < s.size() && (static_cast<unsigned char>(s[b]) & 0xC0) == 0x80) --b;
  if (b > 0 && b < s.size() && s[b - 1] == '\r' && s[b] == '\n') --b;
  return b;
}

struct Cfg {
  std::size_t leaf_max;
  std::size_t leaf_fill;  // what a built text puts in a leaf: room is left for typing
  std::size_t leaf_min;   // a non-root leaf below this is merged with a neighbour
};
Cfg cfg_for(std::size_t leaf_max) {
  const std::size_t fill = std::min(leaf_max - leaf_max / 16, leaf_max - 4);
  return {leaf_max, fill, fill / 2 - 8};
}

struct Item {
  Node* node;
  M m;
};

// Cuts text into leaves of near-equal size, each at most `per` + 4 bytes (a cut moves back to a
// character boundary and never parts CR from LF) and, when there are several, at least leaf_min.
// The first leaf reuses `reuse` when given.
void make_leaves(std::size_t per, std::string_view s, Leaf* reuse, std::vector<Item>& out) {
  const std::size_t n = s.size();
  std::size_t k = 1;
  if (n > per) k = (n + per - 1) / per;
  std::size_t start = 0;
  for (std::size_t j = 1; j <= k; ++j) {
    const std::size_t end = j == k ? n : safe_cut(s, static_cast<std::size_t>(
                                                          (static_cast<unsigned __int128>(j) * n) / k));
    Leaf* l = (j == 1 && reuse) ? reuse : new_leaf();
    l->len = static_cast<std::uint32_t>(end - start);
    std::memcpy(l->data, s.data() + start, end - start);
    out.push_back({l, count_piece(l->data, l->len)});
    start = end;
  }
}

// Groups same-height nodes under new parents, evenly, at most kMaxKids each.
std::vector<Item> group(const std::vector<Item>& items) {
  const std::size_t total = items.size();
  const std::size_t k = (total + kMaxKids - 1) / kMaxKids;
  std::vector<Item> out;
  out.reserve(k);
  for (std::size_t g = 0; g < k; ++g) {
    const std::size_t lo = g * total / k, hi = (g + 1) * total / k;
    Inner* in = new_inner();
    for (std::size_t i = lo; i < hi; ++i) {
      in->kid[in->n] = items[i].node;
      in->info[in->n] = items[i].m;
      ++in->n;
    }
    out.push_back({in, sum(in)});
  }
  return out;
}

// Puts `add` after child `pos` - 1 of `in`; when that overflows, `in` keeps the first share and
// its new siblings go to `extra`.
void splice(Inner* in, std::uint32_t pos, const std::vector<Item>& add, std::vector<Item>& extra) {
  const std::size_t total = in->n + add.size();
  if (total <= kMaxKids) {
    const auto k = static_cast<std::uint32_t>(add.size());
    for (std::uint32_t i = in->n; i-- > pos;) {
      in->kid[i + k] = in->kid[i];
      in->info[i + k] = in->info[i];
    }
    for (std::uint32_t j = 0; j < k; ++j) {
      in->kid[pos + j] = add[j].node;
      in->info[pos + j] = add[j].m;
    }
    in->n = static_cast<std::uint32_t>(total);
    return;
  }
  std::vector<Item> all;
  all.reserve(total);
  for (std::uint32_t i = 0; i < pos; ++i) all.push_back({in->kid[i], in->info[i]});
  all.insert(all.end(), add.begin(), add.end());
  for (std::uint32_t i = pos; i < in->n; ++i) all.push_back({in->kid[i], in->info[i]});
  const std::size_t k = (total + kMaxKids - 1) / kMaxKids;
  for (std::size_t g = 0; g < k; ++g) {
    const std::size_t lo = g * total / k, hi = (g + 1) * total / k;
    Inner* dst = g == 0 ? in : new_inner();
    dst->n = 0;
    for (std::size_t i = lo; i < hi; ++i) {
      dst->kid[dst->n] = all[i].node;
      dst->info[dst->n] = all[i].m;
      ++dst->n;
    }
    if (g > 0) extra.push_back({dst, sum(dst)});
  }
}

// In-place edits of one leaf. The break count changes by the breaks of the piece itself and by
// the CR LF pairs its two ends make or break with the neighbouring bytes.
M leaf_insert(Leaf* l, const M& old, std::size_t at, std::string_view t, const M& tc) {
  const char* p = l->data;
  const std::size_t n = l->len;
  const std::size_t joins = seam(p, at, t.data(), t.size()) + seam(t.data(), t.size(), p + at, n - at);
  const std::size_t split = seam(p, at, p + at, n - at);
  std::memmove(l->data + at + t.size(), l->data + at, n - at);
  std::memcpy(l->data + at, t.data(), t.size());
  l->len = static_cast<std::uint32_t>(n + t.size());
  return {old.bytes + tc.bytes, old.chars + tc.chars, old.breaks + tc.breaks + split - joins, old.lfs + tc.lfs};
}

M leaf_remove(Leaf* l, const M& old, std::size_t x, std::size_t y) {
  const char* p = l->data;
  const std::size_t n = l->len;
  const M r = count_piece(p + x, y - x);
  const std::size_t joins = seam(p, x, p + x, y - x) + seam(p + x, y - x, p + y, n - y);
  const std::size_t split = seam(p, x, p + y, n - y);
  std::memmove(l->data + x, l->data + y, n - y);
  l->len = static_cast<std::uint32_t>(n - (y - x));
  return {old.bytes - r.bytes, old.chars - r.chars, old.breaks - r.breaks + joins - split, old.lfs - r.lfs};
}

// Left bias: an index on the border of two children goes to the left one, so text typed at the
// end of a leaf stays in it.
std::uint32_t child_left(const Inner* in, std::size_t& c) {
  std::uint32_t i = 0;
  while (i + 1 < in->n && c > in->info[i].chars) c -= in->info[i++].chars;
  return i;
}

M ins_rec(const Cfg& cfg, Node* node, int h, const M& nm, std::size_t c, std::string_view t, const M& tc,
          std::vector<Item>& extra) {
  if (h == 0) {
    Leaf* l = as_leaf(node);
    const std::size_t at = scan::byte_of_char(l->data, l->len, c);
    if (l->len + t.size() <= cfg.leaf_max) return leaf_insert(l, nm, at, t, tc);
    std::string all;
    all.reserve(l->len + t.size());
    all.append(l->data, at);
    all.append(t);
    all.append(l->data + at, l->len - at);
    std::vector<Item> leaves;
    make_leaves(cfg.leaf_max - 4, all, l, leaves);
    extra.insert(extra.end(), leaves.begin() + 1, leaves.end());
    return leaves[0].m;
  }
  Inner* in = as_inner(node);
  const std::uint32_t i = child_left(in, c);
  std::vector<Item> sub;
  in->info[i] = ins_rec(cfg, in->kid[i], h - 1, in->info[i], c, t, tc, sub);
  if (!sub.empty()) splice(in, i + 1, sub, extra);
  return sum(in);
}

bool underfull(const Cfg& cfg, const Inner* in, int h, std::uint32_t i) {
  if (h == 1) return in->info[i].bytes < cfg.leaf_min;
  return as_inner(in->kid[i])->n < kMinKids;
}

void erase_kid(Inner* in, std::uint32_t i) {
  for (std::uint32_t j = i + 1; j < in->n; ++j) {
    in->kid[j - 1] = in->kid[j];
    in->info[j - 1] = in->info[j];
  }
  --in->n;
}

void fix_node(const Cfg& cfg, Inner* in, int h);

// Merges children l and l + 1 of `in` (height h), or shares their content out evenly when it
// does not fit in one node.
void merge_pair(const Cfg& cfg, Inner* in, int h, std::uint32_t l) {
  if (h == 1) {
    Leaf* a = as_leaf(in->kid[l]);
    Leaf* b = as_leaf(in->kid[l + 1]);
    if (a->len + b->len <= cfg.leaf_max) {
      const std::size_t joined = seam(a->data, a->len, b->data, b->len);
      std::memcpy(a->data + a->len, b->data, b->len);
      a->len += b->len;
      M m = in->info[l] + in->info[l + 1];
      m.breaks -= joined;
      in->info[l] = m;
      free_leaf(b);
      erase_kid(in, l + 1);
      return;
    }
    std::string all(a->data, a->len);
    all.append(b->data, b->len);
    const std::size_t cut = safe_cut(all, all.size() / 2);
    a->len = static_cast<std::uint32_t>(cut);
    std::memcpy(a->data, all.data(), cut);
    b->len = static_cast<std::uint32_t>(all.size() - cut);
    std::memcpy(b->data, all.data() + cut, b->len);
    in->info[l] = count_piece(a->data, a->len);
    in->info[l + 1] = count_piece(b->data, b->len);
    return;
  }
  Inner* a = as_inner(in->kid[l]);
  Inner* b = as_inner(in->kid[l + 1]);
  if (a->n + b->n <= kMaxKids) {
    for (std::uint32_t j = 0; j < b->n; ++j) {
      a->kid[a->n + j] = b->kid[j];
      a->info[a->n + j] = b->info[j];
    }
    a->n += b->n;
    in->info[l] = in->info[l] + in->info[l + 1];
    delete b;
    erase_kid(in, l + 1);
    fix_node(cfg, a, h - 1);
    return;
  }
  std::vector<Item> all;
  for (std::uint32_t j = 0; j < a->n; ++j) all.push_back({a->kid[j], a->info[j]});
  for (std::uint32_t j = 0; j < b->n; ++j) all.push_back({b->kid[j], b->info[j]});
  const std::size_t half = all.size() / 2;
  a->n = 0;
  b->n = 0;
  for (std::size_t j = 0; j < all.size(); ++j) {
    Inner* dst = j < half ? a : b;
    dst->kid[dst->n] = all[j].node;
    dst->info[dst->n] = all[j].m;
    ++dst->n;
  }
  in->info[l] = sum(a);
  in->info[l + 1] = sum(b);
  fix_node(cfg, a, h - 1);
  fix_node(cfg, b, h - 1);
}

// Merges every underfull child of `in` with a neighbour until none is left (or one child remains).
// Restructuring never changes the subtree's counts.
void fix_node(const Cfg& cfg, Inner* in, int h) {
  for (std::uint32_t i = 0; i < in->n && in->n > 1;) {
    if (underfull(cfg, in, h, i)) {
      merge_pair(cfg, in, h, i + 1 < in->n ? i : i - 1);
      i = 0;
    } else {
      ++i;
    }
  }
}

// Removes characters [a, b) from a subtree that keeps at least one character.
M rem_rec(const Cfg& cfg, Node* node, int h, const M& nm, std::size_t a, std::size_t b) {
  if (h == 0) {
    Leaf* l = as_leaf(node);
    const std::size_t x = scan::byte_of_char(l->data, l->len, a);
    const std::size_t y = x + scan::byte_of_char(l->data + x, l->len - x, b - a);
    return leaf_remove(l, nm, x, y);
  }
  Inner* in = as_inner(node);
  std::size_t s = 0;
  std::uint32_t w = 0;
  for (std::uint32_t i = 0; i < in->n; ++i) {
    Node* k = in->kid[i];
    M km = in->info[i];
    const std::size_t e = s + km.chars;
    if (e <= a || s >= b) {
      // untouched
    } else if (a <= s && e <= b) {
      destroy(k);
      s = e;
      continue;
    } else {
      km = rem_rec(cfg, k, h - 1, km, std::max(a, s) - s, std::min(b, e) - s);
    }
    in->kid[w] = k;
    in->info[w] = km;
    ++w;
    s = e;
  }
  in->n = w;
  fix_node(cfg, in, h);
  return sum(in);
}

std::size_t node_height_check(const Node* n) {
  std::size_t h = 0;
  while (!n->leaf) {
    n = as_inner(n)->kid[0];
    ++h;
  }
  return h;
}

void collect(const Node* n, std::size_t from, std::size_t to, std::string& out) {
  // Byte range [from, to) of the subtree.
  if (n->leaf) {
    out.append(as_leaf(n)->data + from, to - from);
    return;
  }
  const Inner* in = as_inner(n);
  std::size_t s = 0;
  for (std::uint32_t i = 0; i < in->n && s < to; ++i) {
    const std::size_t e = s + in->info[i].bytes;
    if (e > from) collect(in->kid[i], std::max(from, s) - s, std::min(to, e) - s, out);
    s = e;
  }
}

}  // namespace

namespace detail {
// The leaf of the last edit and the path to it, so that typing at a moving caret skips the
// descent. Valid while the tree's shape is unchanged (generation) and edits go through it.
struct Finger {
  std::uint64_t generation = 0;
  Inner* path[kMaxDepth] = {};
  std::uint32_t index[kMaxDepth] = {};
  Leaf* leaf = nullptr;
  std::size_t char_start = 0, byte_start = 0;
  std::size_t anchor_char = 0, anchor_byte = 0;  // leaf-relative
};
}  // namespace detail

namespace {
using detail::Finger;

M& leaf_counts(Finger& f, int height, M& root) {
  return height == 0 ? root : f.path[height - 1]->info[f.index[height - 1]];
}

// Byte of leaf-relative character t, stepping from the finger's anchor when it is near.
std::size_t finger_byte(Finger& f, const M& lm, std::size_t t) {
  const Leaf* l = f.leaf;
  std::size_t b;
  if (lm.bytes == lm.chars) {
    b = t;
  } else if (t >= f.anchor_char && t - f.anchor_char <= 48) {
    b = f.anchor_byte;
    for (std::size_t k = f.anchor_char; k < t; ++k) b += scan::seq_len(static_cast<unsigned char>(l->data[b]));
  } else if (t < f.anchor_char && f.anchor_char - t <= 48) {
    b = f.anchor_byte;
    for (std::size_t k = t; k < f.anchor_char; ++k) {
      --b;
      while ((static_cast<unsigned char>(l->data[b]) & 0xC0) == 0x80) --b;
    }
  } else {
    b = scan::byte_of_char(l->data, l->len, t);
  }
  f.anchor_char = t;
  f.anchor_byte = b;
  return b;
}

}  // namespace

// ---------------------------------------------------------------------------------------------

Nucleo::Nucleo() : root_(new_leaf()), leaf_max_(kLeafCap), finger_(std::make_unique<Finger>()) {}

Nucleo::~Nucleo() { destroy(root_); }

Nucleo::Nucleo(const Nucleo& o)
    : root_(clone(o.root_)),
      bytes_(o.bytes_),
      chars_(o.chars_),
      breaks_(o.breaks_),
      lfs_(o.lfs_),
      height_(o.height_),
      leaf_max_(o.leaf_max_),
      finger_(std::make_unique<Finger>()) {}

Nucleo& Nucleo::operator=(const Nucleo& o) {
  if (this != &o) {
    Nucleo copy(o);
    *this = std::move(copy);
  }
  return *this;
}

Nucleo::Nucleo(Nucleo&& o) noexcept
    : root_(std::exchange(o.root_, nullptr)),
      bytes_(o.bytes_),
      chars_(o.chars_),
      breaks_(o.breaks_),
      lfs_(o.lfs_),
      height_(o.height_),
      leaf_max_(o.leaf_max_),
      generation_(o.generation_ + 1),
      finger_(std::move(o.finger_)) {
  // The moved-from rope stays usable as an empty one.
  o.root_ = new_leaf();
  o.bytes_ = o.chars_ = o.breaks_ = o.lfs_ = 0;
  o.height_ = 0;
  o.finger_ = std::make_unique<Finger>();
  ++o.generation_;
}

Nucleo& Nucleo::operator=(Nucleo&& o) noexcept {
  if (this != &o) {
    destroy(root_);
    root_ = std::exchange(o.root_, new_leaf());
    bytes_ = std::exchange(o.bytes_, 0);
    chars_ = std::exchange(o.chars_, 0);
    breaks_ = std::exchange(o.breaks_, 0);
    lfs_ = std::exchange(o.lfs_, 0);
    height_ = std::exchange(o.height_, 0);
    leaf_max_ = o.leaf_max_;
    std::swap(finger_, o.finger_);
    generation_ = std::max(generation_, o.generation_) + 1;
    ++o.generation_;
  }
  return *this;
}

Nucleo Nucleo::from_str(std::string_view utf8) {
  if (!scan::valid_utf8(utf8)) bug("from_str: the text is not valid UTF-8");
  return from_valid(utf8, kLeafCap);
}

Nucleo Nucleo::with_leaf_limit(std::size_t max_leaf_bytes) {
  if (max_leaf_bytes < 32 || max_leaf_bytes > kLeafCap)
    bug(fmt::format("with_leaf_limit: {} is outside 32..{}", max_leaf_bytes, kLeafCap));
  Nucleo r;
  r.leaf_max_ = max_leaf_bytes;
  return r;
}

Nucleo Nucleo::from_valid(std::string_view utf8, std::size_t leaf_max) {
  Nucleo r;
  r.leaf_max_ = leaf_max;
  r.build(utf8);
  return r;
}

template <class Leaves>
void Nucleo::adopt_leaves(Leaves& level) {
  destroy(root_);
  root_ = nullptr;
  ++generation_;
  height_ = 0;
  while (level.size() > 1) {
    level = group(level);
    ++height_;
  }
  root_ = level[0].node;
  bytes_ = level[0].m.bytes;
  chars_ = level[0].m.chars;
  breaks_ = level[0].m.breaks;
  lfs_ = level[0].m.lfs;
}

void Nucleo::build(std::string_view utf8) {
  const Cfg cfg = cfg_for(leaf_max_);
  std::vector<Item> level;
  level.reserve(utf8.size() / (cfg.leaf_fill / 2) + 2);
  make_leaves(cfg.leaf_fill, utf8, nullptr, level);
  adopt_leaves(level);
}

struct Nucleo::Builder::State {
  std::size_t leaf_max;
  Cfg cfg;
  std::string pending;  // text not yet in a leaf
  std::optional<LeafSlabs> slabs;  // for a large text
  // The tree is built as the leaves come, bottom-up: per height, the nodes not yet under a parent.
  // A parent takes the first kMaxKids of them only once twice that many wait, so at the end each
  // height's last nodes (more than kMaxKids) can be shared out between two parents and no node
  // falls below the least fill. So the leaves are never listed whole.
  std::vector<std::vector<Item>> waiting;
  ~State() {
    for (const auto& level : waiting)
      for (const Item& it : level) destroy(it.node);
  }
  Leaf* take_leaf() {
    if (slabs) {
      if (Leaf* l = slabs->take()) return l;
    }
    return new_leaf();
  }
  // Cuts full leaves from the front of `text`; returns the bytes used. A leaf is cut only with a
  // byte beyond its end in hand, so that the cut can see whether it falls inside a character or
  // between a CR and its LF.
  std::size_t cut(std::string_view text) {
    const std::size_t fill = cfg.leaf_fill;
    std::size_t at = 0;
    while (text.size() - at > fill) {
      const std::size_t end = at + safe_cut(text.substr(at), fill);
      Leaf* l = take_leaf();
      l->len = static_cast<std::uint32_t>(end - at);
      const scan::PieceCounts c = scan::copy_count(l->data, text.data() + at, end - at);
      add({l, M{c.bytes, c.chars, c.breaks, c.lfs}});
      at = end;
    }
    return at;
  }
  void add(const Item& it, std::size_t height = 0) {
    if (waiting.size() <= height) {
      waiting.emplace_back();
      waiting.back().reserve(2 * kMaxKids);
    }
    std::vector<Item>& level = waiting[height];
    level.push_back(it);
    if (level.size() == 2 * kMaxKids) {
      const Item parent = adopt(level.data(), kMaxKids);
      level.erase(level.begin(), level.begin() + kMaxKids);
      add(parent, height + 1);
    }
  }
  static Item adopt(const Item* kids, std::size_t n) {
    Inner* in = new_inner();
    for (std::size_t i = 0; i < n; ++i) {
      in->kid[i] = kids[i].node;
      in->info[i] = kids[i].m;
    }
    in->n = static_cast<std::uint32_t>(n);
    return {in, sum(in)};
  }
  // Puts every waiting node under parents, up to one root; its height too.
  std::pair<Item, int> close() {
    for (std::size_t h = 0;; ++h) {
      std::vector<Item> level = std::move(waiting[h]);
      waiting[h].clear();
      if (h + 1 == waiting.size() && level.size() == 1) {
        waiting.clear();
        return {level[0], static_cast<int>(h)};
      }
      if (level.size() <= kMaxKids) {
        add(adopt(level.data(), level.size()), h + 1);
      } else {
        const std::size_t half = level.size() / 2;
        add(adopt(level.data(), half), h + 1);
        add(adopt(level.data() + half, level.size() - half), h + 1);
      }
    }
  }
};

namespace {
// Below this a text's leaves are allocated one by one: a block of huge pages would mostly stand
// empty.
constexpr std::size_t kSlabbedText = std::size_t{8} << 20;
}  // namespace

Nucleo::Builder::Builder(std::size_t size_hint, std::size_t leaf_max) : s_(std::make_unique<State>()) {
  if (leaf_max < 32 || leaf_max > kLeafCap) bug(fmt::format("Builder: leaf size {} is outside 32..{}", leaf_max, kLeafCap));
  s_->leaf_max = leaf_max;
  s_->cfg = cfg_for(leaf_max);
  // A full leaf is at least leaf_fill - 4 bytes: a cut moves back over at most three continuation
  // bytes and the CR of a pair.
  if (size_hint >= kSlabbedText) s_->slabs.emplace(size_hint / (s_->cfg.leaf_fill - 4) + 2);
  s_->pending.reserve(2 * s_->cfg.leaf_fill + 8);
}

Nucleo::Builder::~Builder() = default;

void Nucleo::Builder::append(std::string_view piece) {
  State& st = *s_;
  if (st.pending.empty()) {
    // Most of a large piece goes straight into leaves; only its tail waits for the next piece.
    const std::size_t used = st.cut(piece);
    st.pending.assign(piece.substr(used));
    return;
  }
  st.pending.append(piece);
  const std::size_t used = st.cut(st.pending);
  st.pending.erase(0, used);
}

std::size_t Nucleo::Builder::append_leaves(std::string_view piece) {
  State& st = *s_;
  if (!st.pending.empty()) {
    append(piece);
    return piece.size();
  }
  return st.cut(piece);
}

Nucleo Nucleo::Builder::finish() {
  State& st = *s_;
  std::string rest = std::move(st.pending);
  st.pending.clear();
  Leaf* reuse = nullptr;
  // A short tail joins the last full leaf and the two are shared out evenly, so no leaf but a lone
  // root falls below the least fill. (The last leaf always waits: a level keeps at least kMaxKids.)
  const bool no_leaves = st.waiting.empty();
  if (!no_leaves && rest.size() < st.cfg.leaf_min) {
    std::vector<Item>& leaves = st.waiting[0];
    reuse = as_leaf(leaves.back().node);
    leaves.pop_back();
    rest.insert(0, reuse->data, reuse->len);
  }
  if (no_leaves || !rest.empty()) {
    std::vector<Item> last;
    make_leaves(st.cfg.leaf_fill, rest, reuse, last);
    for (const Item& it : last) st.add(it);
  }
  const auto [top, height] = st.close();
  // Leaves appended after this come from blocks of their own: those handed out so far belong to
  // the rope, which gives a block back when its leaves are gone.
  st.slabs.reset();
  Nucleo r;
  destroy(r.root_);
  r.root_ = top.node;
  r.height_ = height;
  r.bytes_ = top.m.bytes;
  r.chars_ = top.m.chars;
  r.breaks_ = top.m.breaks;
  r.lfs_ = top.m.lfs;
  r.leaf_max_ = st.leaf_max;
  ++r.generation_;
  return r;
}

void Nucleo::clear() {
  destroy(root_);
  root_ = new_leaf();
  height_ = 0;
  bytes_ = chars_ = breaks_ = lfs_ = 0;
  ++generation_;
}

std::string Nucleo::text() const {
  std::string out;
  out.reserve(bytes_);
  collect(root_, 0, bytes_, out);
  return out;
}

std::string Nucleo::slice(std::size_t start, std::size_t end) const {
  if (end < start || end > chars_) bug(fmt::format("slice: range {}..{} outside 0..{}", start, end, chars_));
  const std::size_t from = char_to_byte(start), to = char_to_byte(end);
  std::string out;
  out.reserve(to - from);
  collect(root_, from, to, out);
  return out;
}

std::string Nucleo::line_string(std::size_t line) const {
  if (line >= len_lines()) bug(fmt::format("line_string: line {} of {}", line, len_lines()));
  const std::size_t from = line_to_byte(line), to = line_to_byte(line + 1);
  std::string out;
  out.reserve(to - from);
  collect(root_, from, to, out);
  return out;
}

namespace {

// The leaf reached by a descent, the index left inside it and the counts of everything before it.
struct Found {
  const Leaf* leaf;
  std::size_t local;
  M before;
};

// To the leaf holding character c (the last leaf for the end of the text).
Found descend_char(const Node* n, std::size_t c) {
  M before;
  while (!n->leaf) {
    const Inner* in = as_inner(n);
    std::uint32_t i = 0;
    while (i + 1 < in->n && c >= in->info[i].chars) {
      c -= in->info[i].chars;
      before += in->info[i++];
    }
    n = in->kid[i];
  }
  return {as_leaf(n), c, before};
}

// To the leaf where break k (k >= 1) ends; `local` is k counted inside that leaf.
Found descend_break(const Node* n, std::size_t k) {
  M before;
  while (!n->leaf) {
    const Inner* in = as_inner(n);
    std::uint32_t i = 0;
    while (i + 1 < in->n && k > in->info[i].breaks) {
      k -= in->info[i].breaks;
      before += in->info[i++];
    }
    n = in->kid[i];
  }
  return {as_leaf(n), k, before};
}

}  // namespace

std::string Nucleo::lines_string(std::size_t first, std::size_t last) const {
  if (last < first || last > len_lines())
    bug(fmt::format("lines_string: lines {}..{} outside 0..{}", first, last, len_lines()));
  const std::size_t from = line_to_byte(first), to = line_to_byte(last);
  std::string out;
  out.reserve(to - from);
  collect(root_, from, to, out);
  return out;
}

char32_t Nucleo::char_at(std::size_t c) const {
  if (c >= chars_) bug(fmt::format("char_at: index {} of {}", c, chars_));
  const Found f = descend_char(root_, c);
  return scan::decode_at(f.leaf->data + scan::byte_of_char(f.leaf->data, f.leaf->len, f.local));
}

std::size_t Nucleo::char_to_byte(std::size_t c) const {
  if (c > chars_) bug(fmt::format("char_to_byte: index {} past {}", c, chars_));
  const Found f = descend_char(root_, c);
  return f.before.bytes + scan::byte_of_char(f.leaf->data, f.leaf->len, f.local);
}

std::size_t Nucleo::char_to_line(std::size_t c) const {
  if (c > chars_) bug(fmt::format("char_to_line: index {} past {}", c, chars_));
  const Found f = descend_char(root_, c);
  return f.before.breaks + scan::char_place(f.leaf->data, f.leaf->len, f.local).breaks;
}

Pos Nucleo::char_to_pos(std::size_t c) const {
  if (c > chars_) bug(fmt::format("char_to_pos: index {} past {}", c, chars_));
  const Found f = descend_char(root_, c);
  const Leaf* l = f.leaf;
  const scan::CharPlace cp = scan::char_place(l->data, l->len, f.local);
  const std::size_t line = f.before.breaks + cp.breaks;
  if (cp.breaks > 0) {
    const std::size_t start = scan::line_start_before(l->data, l->len, cp.byte);
    return {line, scan::count_chars(l->data + start, cp.byte - start)};
  }
  return {line, c - line_to_char(line)};  // the line starts in an earlier leaf
}

Nucleo::LineSpan Nucleo::line_span(std::size_t line) const {
  if (line >= len_lines()) bug(fmt::format("line_span: line {} of {}", line, len_lines()));
  // Line 0 starts in the first leaf; any other right after its break.
  const Found f = line == 0 ? descend_char(root_, 0) : descend_break(root_, line);
  const Leaf* l = f.leaf;
  const scan::BreakPlace start = line == 0 ? scan::BreakPlace{} : scan::break_place(l->data, l->len, f.local);
  LineSpan span;
  span.start = f.before.chars + start.chars;
  const scan::LineEnd end = scan::line_end_from(l->data, l->len, start.byte);
  if (end.found) {
    span.len = end.chars;
    span.break_chars = end.break_chars;
    span.ends_lf = end.ends_lf;
    return span;
  }
  // The line runs on into later leaves.
  const std::size_t next = line_to_char(line + 1);
  span.len = next - span.start;
  if (line + 1 < len_lines() && span.len > 0) {
    span.ends_lf = char_at(next - 1) == U'\n';
    span.break_chars = span.ends_lf && span.len >= 2 && char_at(next - 2) == U'\r' ? 2 : 1;
  }
  return span;
}

Nucleo::LfPoint Nucleo::lf_point(std::size_t c) const {
  if (c > chars_) bug(fmt::format("lf_point: index {} past {}", c, chars_));
  const Found f = descend_char(root_, c);
  const Leaf* l = f.leaf;
  const std::size_t b = scan::byte_of_char(l->data, l->len, f.local);
  LfPoint pt;
  pt.byte = f.before.bytes + b;
  const std::size_t here = count_lf(l->data, b);
  pt.row = f.before.lfs + here;
  if (here > 0) {
    const std::size_t last = std::string_view(l->data, b).rfind('\n');
    pt.column = b - (last + 1);
  } else if (pt.row == 0) {
    pt.column = pt.byte;
  } else {
    // The last line feed lies in an earlier leaf, found by its number; no line feed follows it
    // in that leaf, so it is the leaf's last.
    const Node* n = root_;
    std::size_t k = pt.row, before = 0;
    while (!n->leaf) {
      const Inner* in = as_inner(n);
      std::uint32_t i = 0;
      while (i + 1 < in->n && k > in->info[i].lfs) {
        k -= in->info[i].lfs;
        before += in->info[i++].bytes;
      }
      n = in->kid[i];
    }
    const Leaf* lf_leaf = as_leaf(n);
    const std::size_t at = std::string_view(lf_leaf->data, lf_leaf->len).rfind('\n');
    pt.column = pt.byte - (before + at + 1);
  }
  return pt;
}

std::size_t Nucleo::line_to_char(std::size_t line) const {
  if (line > len_lines()) bug(fmt::format("line_to_char: line {} past {}", line, len_lines()));
  if (line == 0) return 0;
  if (line > breaks_) return chars_;
  const Found f = descend_break(root_, line);
  return f.before.chars + scan::break_place(f.leaf->data, f.leaf->len, f.local).chars;
}

std::size_t Nucleo::line_to_byte(std::size_t line) const {
  if (line > len_lines()) bug(fmt::format("line_to_byte: line {} past {}", line, len_lines()));
  if (line == 0) return 0;
  if (line > breaks_) return bytes_;
  const Found f = descend_break(root_, line);
  return f.before.bytes + scan::after_break(f.leaf->data, f.leaf->len, f.local);
}

std::size_t Nucleo::line_len_chars(std::size_t line) const {
  if (line >= len_lines()) bug(fmt::format("line_len_chars: line {} of {}", line, len_lines()));
  const LineSpan s = line_span(line);
  return s.ends_lf ? s.len - 1 : s.len;
}

std::size_t Nucleo::line_len_without_break(std::size_t line) const {
  if (line >= len_lines()) bug(fmt::format("line_len_without_break: line {} of {}", line, len_lines()));
  const LineSpan s = line_span(line);
  return s.len - s.break_chars;
}

std::vector<std::size_t> Nucleo::line_lens() const {
  std::vector<std::size_t> out;
  out.reserve(len_lines());
  std::size_t len = 0;
  Chunks it = chunks();
  while (auto piece = it.next()) scan::line_lengths(piece->data(), piece->size(), len, out);
  out.push_back(len);
  return out;
}

// --- edits -------------------------------------------------------------------------------------

void Nucleo::insert(std::size_t c, std::string_view t) {
  if (c > chars_) bug(fmt::format("insert: index {} past {}", c, chars_));
  if (!scan::valid_utf8(t)) bug("insert: the text is not valid UTF-8");
  insert_valid(c, t);
}

void Nucleo::insert_valid(std::size_t c, std::string_view t) {
  if (t.empty()) return;
  const scan::Counts sc = scan::count(t);
  const Totals tc{sc.bytes, sc.chars, sc.breaks, count_lf(t.data(), t.size())};
  if (!try_insert_fast(c, t, tc)) insert_general(c, t, tc);
  // A CR typed at the end of a leaf in front of a leaf that starts with LF.
  if (t.back() == '\r') fix_seam(c + tc.chars);
}

void Nucleo::locate(std::size_t c, bool left_bias) {
  Finger& f = *finger_;
  if (f.generation == generation_) {
    M root{bytes_, chars_, breaks_, lfs_};
    const std::size_t lc = leaf_counts(f, height_, root).chars;
    const bool inside = left_bias ? ((c > f.char_start && c <= f.char_start + lc) || (c == 0 && f.char_start == 0))
                                  : (c >= f.char_start && c < f.char_start + lc);
    if (inside) return;
  }
  Node* n = root_;
  std::size_t cs = 0, bs = 0;
  for (int d = 0; d < height_; ++d) {
    Inner* in = as_inner(n);
    std::uint32_t i = 0;
    if (left_bias) {
      while (i + 1 < in->n && c - cs > in->info[i].chars) {
        cs += in->info[i].chars;
        bs += in->info[i].bytes;
        ++i;
      }
    } else {
      while (i + 1 < in->n && c - cs >= in->info[i].chars) {
        cs += in->info[i].chars;
        bs += in->info[i].bytes;
        ++i;
      }
    }
    f.path[d] = in;
    f.index[d] = i;
    n = in->kid[i];
  }
  f.leaf = as_leaf(n);
  f.char_start = cs;
  f.byte_start = bs;
  f.anchor_char = 0;
  f.anchor_byte = 0;
  f.generation = generation_;
}

bool Nucleo::try_insert_fast(std::size_t c, std::string_view t, const Totals& tc) {
  if (height_ >= kMaxDepth) return false;
  locate(c, true);
  Finger& f = *finger_;
  Leaf* l = f.leaf;
  if (l->len + t.size() > leaf_max_) return false;
  M root{bytes_, chars_, breaks_, lfs_};
  M& lm = leaf_counts(f, height_, root);
  const std::size_t at = finger_byte(f, lm, c - f.char_start);
  const M before = lm;
  const M after = leaf_insert(l, before, at, t, {tc.bytes, tc.chars, tc.breaks, tc.lfs});
  const M d = after - before;  // an insertion never lowers a count
  for (int k = 0; k < height_; ++k) f.path[k]->info[f.index[k]] += d;
  bytes_ += d.bytes;
  chars_ += d.chars;
  breaks_ += d.breaks;
  lfs_ += d.lfs;
  f.anchor_char = c - f.char_start + tc.chars;
  f.anchor_byte = at + t.size();
  return true;
}

void Nucleo::insert_general(std::size_t c, std::string_view t, const Totals& tc) {
  ++generation_;
  const Cfg cfg = cfg_for(leaf_max_);
  std::vector<Item> extra;
  const M root{bytes_, chars_, breaks_, lfs_};
  const M m = ins_rec(cfg, root_, height_, root, c, t, {tc.bytes, tc.chars, tc.breaks, tc.lfs}, extra);
  M total = m;
  if (!extra.empty()) {
    extra.insert(extra.begin(), Item{root_, m});
    while (extra.size() > 1) {
      extra = group(extra);
      ++height_;
    }
    root_ = extra[0].node;
    total = extra[0].m;
  }
  bytes_ = total.bytes;
  chars_ = total.chars;
  breaks_ = total.breaks;
  lfs_ = total.lfs;
}

void Nucleo::remove(std::size_t a, std::size_t b) {
  if (b < a || b > chars_) bug(fmt::format("remove: range {}..{} outside 0..{}", a, b, chars_));
  if (a == b) return;
  if (a == 0 && b == chars_) {
    clear();
    return;
  }
  if (!try_remove_fast(a, b)) {
    remove_general(a, b);
    fix_seam(a);
  }
}

bool Nucleo::try_remove_fast(std::size_t a, std::size_t b) {
  if (height_ >= kMaxDepth) return false;
  locate(a, false);
  Finger& f = *finger_;
  M root{bytes_, chars_, breaks_, lfs_};
  M& lm = leaf_counts(f, height_, root);
  if (b > f.char_start + lm.chars) return false;
  Leaf* l = f.leaf;
  const std::size_t x = finger_byte(f, lm, a - f.char_start);
  std::size_t y;
  if (lm.bytes == lm.chars) {
    y = x + (b - a);
  } else {
    y = x;
    for (std::size_t k = a; k < b && y < l->len; ++k) y += scan::seq_len(static_cast<unsigned char>(l->data[y]));
  }
  const Cfg cfg = cfg_for(leaf_max_);
  if (height_ > 0 && l->len - (y - x) < cfg.leaf_min) return false;
  const M before = lm;
  const M after = leaf_remove(l, before, x, y);
  const M d = before - after;  // a removal never raises a count
  for (int k = 0; k < height_; ++k) f.path[k]->info[f.index[k]] -= d;
  bytes_ -= d.bytes;
  chars_ -= d.chars;
  breaks_ -= d.breaks;
  lfs_ -= d.lfs;
  f.anchor_char = a - f.char_start;
  f.anchor_byte = x;
  // Cutting the start or the end of a leaf can bring a CR and an LF together across its border.
  if (x == 0 || x == l->len) fix_seam(a);
  return true;
}

void Nucleo::remove_general(std::size_t a, std::size_t b) {
  ++generation_;
  const Cfg cfg = cfg_for(leaf_max_);
  const M root{bytes_, chars_, breaks_, lfs_};
  const M m = rem_rec(cfg, root_, height_, root, a, b);
  while (!root_->leaf && as_inner(root_)->n == 1) {
    Inner* old = as_inner(root_);
    root_ = old->kid[0];
    delete old;
    --height_;
  }
  bytes_ = m.bytes;
  chars_ = m.chars;
  breaks_ = m.breaks;
  lfs_ = m.lfs;
}

// When character c - 1 is a CR ending one leaf and c an LF starting the next, the LF moves into
// the CR's leaf, so that the pair is counted as one break again.
void Nucleo::fix_seam(std::size_t c) {
  if (c == 0 || c >= chars_) return;
  const Node* n = root_;
  std::size_t k = c;
  while (!n->leaf) {
    const Inner* in = as_inner(n);
    n = in->kid[child_left(in, k)];
  }
  const Leaf* l = as_leaf(n);
  if (k != scan::count_chars(l->data, l->len) || !ends_cr(l->data, l->len)) return;
  if (char_at(c) != U'\n') return;
  insert_valid(c, "\n");  // lands at the end of the CR's leaf (left bias)
  remove(c + 1, c + 2);
}

// --- iteration ---------------------------------------------------------------------------------

Nucleo::Chunks Nucleo::chunks() const {
  Chunks it;
  it.height_ = height_;
  const Node* n = root_;
  it.depth_ = 0;
  it.nodes_[0] = n;
  it.index_[0] = 0;
  for (int d = 1; d <= height_; ++d) {
    n = as_inner(n)->kid[0];
    it.nodes_[d] = n;
    it.index_[d] = 0;
  }
  it.depth_ = height_;
  return it;
}

std::optional<std::string_view> Nucleo::Chunks::next() {
  if (depth_ < 0) return std::nullopt;
  const Leaf* l = as_leaf(nodes_[height_]);
  std::string_view out(l->data, l->len);
  // Step to the next leaf: climb to the first ancestor with a further child, then go down.
  int d = height_ - 1;
  while (d >= 0 && index_[d] + 1u >= as_inner(nodes_[d])->n) --d;
  if (d < 0) {
    depth_ = -1;
  } else {
    ++index_[d];
    for (int e = d + 1; e <= height_; ++e) {
      nodes_[e] = as_inner(nodes_[e - 1])->kid[index_[e - 1]];
      index_[e] = 0;
    }
  }
  return out;
}

Nucleo::Lines Nucleo::lines() const {
  Lines it;
  it.chunks_ = chunks();
  return it;
}

std::optional<std::string> Nucleo::Lines::next() {
  if (done_) return std::nullopt;
  std::string line;
  for (;;) {
    if (piece_.empty()) {
      auto p = chunks_.next();
      if (!p) {
        done_ = true;  // the last line has no break (and may be empty)
        return line;
      }
      piece_ = *p;
      if (piece_.empty()) continue;
    }
    const auto* p = reinterpret_cast<const unsigned char*>(piece_.data());
    for (std::size_t i = 0; i < piece_.size(); ++i) {
      if (scan::is_break_end(p, i, piece_.size())) {
        line.append(piece_.substr(0, i + 1));
        piece_.remove_prefix(i + 1);
        return line;
      }
    }
    line.append(piece_);
    piece_ = {};
  }
}

// --- checks ------------------------------------------------------------------------------------

namespace {
struct Walk {
  const Cfg cfg;
  int height;
  std::optional<std::string> fault;
  int prev_last = -1;  // last byte of the previous leaf

  M visit(const Node* n, int depth, bool is_root) {
    if (fault) return {};
    if (n->leaf) {
      const Leaf* l = as_leaf(n);
      if (depth != height) fault = fmt::format("leaf at depth {} in a tree of height {}", depth, height);
      if (l->len > cfg.leaf_max) fault = fmt::format("leaf of {} bytes over {}", l->len, cfg.leaf_max);
      if (!is_root && l->len < cfg.leaf_min) fault = fmt::format("leaf of {} bytes under {}", l->len, cfg.leaf_min);
      if (!scan::valid_utf8({l->data, l->len})) fault = "leaf not valid UTF-8 on its own";
      if (l->len > 0) {
        if (prev_last == '\r' && l->data[0] == '\n') fault = "CR LF pair split across leaves";
        prev_last = static_cast<unsigned char>(l->data[l->len - 1]);
      }
      return count_piece(l->data, l->len);
    }
    const Inner* in = as_inner(n);
    if (in->n == 0 || in->n > kMaxKids) fault = fmt::format("inner node with {} children", in->n);
    if (!is_root && in->n < kMinKids) fault = fmt::format("inner node with {} children under {}", in->n, kMinKids);
    if (is_root && in->n < 2) fault = "inner root with one child";
    M total;
    for (std::uint32_t i = 0; i < in->n && !fault; ++i) {
      const M m = visit(in->kid[i], depth + 1, false);
      if (!fault && !(m == in->info[i]))
        fault = fmt::format("child {} at depth {} holds {}/{}/{}/{} but its parent says {}/{}/{}/{}", i, depth + 1,
                            m.bytes, m.chars, m.breaks, m.lfs, in->info[i].bytes, in->info[i].chars,
                            in->info[i].breaks, in->info[i].lfs);
      total += m;
    }
    return total;
  }
};
}  // namespace

std::optional<std::string> Nucleo::check() const {
  Walk w{cfg_for(leaf_max_), height_, std::nullopt};
  const M m = w.visit(root_, 0, true);
  if (w.fault) return w.fault;
  if (!(m == M{bytes_, chars_, breaks_, lfs_}))
    return fmt::format("totals {}/{}/{}/{} differ from the tree's {}/{}/{}/{}", bytes_, chars_, breaks_, lfs_, m.bytes,
                       m.chars, m.breaks, m.lfs);
  if (static_cast<int>(node_height_check(root_)) != height_) return "height differs from the tree's";
  return std::nullopt;
}

}  // namespace vistral_widget_text_editor_core::buffer::nucleo
