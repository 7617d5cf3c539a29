#include "vistral_layout/flex.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <string>

#include "deep_stack.hpp"

namespace vistral_layout::flex {

using detail::LayoutInput;
using detail::RunMode;
using detail::SizingMode;
using Opt = std::optional<float>;

namespace {

constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();
// Layout recurses once per tree level. The first levels run on the caller's stack, deeper ones
// on a stack of the pass's own, sized for the deepest tree laid out; deeper trees are refused.
constexpr std::uint32_t kCallerStackLevels = 128;
constexpr std::size_t kStackPerLevel = 16 * 1024;  // with room for instrumented builds
constexpr std::size_t kOwnStackBytes = kMaxLayoutDepth * kStackPerLevel + (16U << 20);
constexpr float kInf = std::numeric_limits<float>::infinity();
// Line breaking tolerates this much excess so that sizes summing to the line length through
// float rounding do not wrap.
constexpr float kWrapTolerance = 1.0e-3F;

// min and max without a library call; a NaN in the second operand is ignored like fmin/fmax do.
inline float maxf(float a, float b) { return (a > b || b != b) ? a : b; }
inline float minf(float a, float b) { return (a < b || b != b) ? a : b; }

// Nearest whole number, halves away from zero, without a library call in the common range.
inline float round_half_away(float x) {
  if (!(x > -8388608.0F && x < 8388608.0F)) return std::round(x);  // large, infinite or NaN
  const auto t = static_cast<float>(static_cast<std::int32_t>(x));
  const float d = x - t;
  if (d >= 0.5F) return t + 1.0F;
  if (d <= -0.5F) return t - 1.0F;
  return t;
}

constexpr std::uint32_t kAbsentBits = 0x7fc00001U;  // a quiet NaN no arithmetic produces

std::uint32_t opt_bits(Opt v) { return v ? std::bit_cast<std::uint32_t>(*v) : kAbsentBits; }

detail::CacheKey key_of(const LayoutInput& in) {
  detail::CacheKey k;
  k.bits = {opt_bits(in.known.width),       opt_bits(in.known.height),
            opt_bits(in.parent_size.width), opt_bits(in.parent_size.height),
            std::bit_cast<std::uint32_t>(in.available.width.value),
            std::bit_cast<std::uint32_t>(in.available.height.value)};
  k.available_w = in.available.width.kind;
  k.available_h = in.available.height.kind;
  k.sizing = in.sizing;
  k.width_only = in.width_only;
  return k;
}

Opt resolve(Dimension d, Opt basis) {
  switch (d.kind) {
    case Dimension::Kind::Length:
      return d.value;
    case Dimension::Kind::Percent:
      // A fraction of a huge length can overflow: it then counts as unset.
      if (basis && std::isfinite(*basis * d.value)) return *basis * d.value;
      return std::nullopt;
    case Dimension::Kind::Auto:
      break;
  }
  return std::nullopt;
}

float resolve_lp(LengthPercentage v, Opt basis) {
  if (v.kind == LengthPercentage::Kind::Length) return v.value;
  const float r = basis ? *basis * v.value : 0.0F;
  return std::isfinite(r) ? r : 0.0F;
}

// A style in which every length or factor that is not a finite number takes its property's
// initial value (auto, zero, or a shrink factor of one), so no NaN or infinity enters layout.
Style finite_style(const Style& in) {
  Style s = in;
  auto dim = [](Dimension& d, Dimension initial) {
    if (d.kind != Dimension::Kind::Auto && !std::isfinite(d.value)) d = initial;
  };
  auto lp = [](LengthPercentage& v) {
    if (!std::isfinite(v.value)) v = LengthPercentage::zero();
  };
  for (Dimension* d : {&s.inset.left, &s.inset.right, &s.inset.top, &s.inset.bottom,
                       &s.size.width, &s.size.height, &s.min_size.width, &s.min_size.height,
                       &s.max_size.width, &s.max_size.height, &s.flex_basis}) {
    dim(*d, Dimension::auto_());
  }
  for (Dimension* d : {&s.margin.left, &s.margin.right, &s.margin.top, &s.margin.bottom}) {
    dim(*d, Dimension::zero());
  }
  for (LengthPercentage* v :
       {&s.padding.left, &s.padding.right, &s.padding.top, &s.padding.bottom, &s.border.left,
        &s.border.right, &s.border.top, &s.border.bottom, &s.gap.width, &s.gap.height}) {
    lp(*v);
  }
  if (!std::isfinite(s.flex_grow)) s.flex_grow = 0.0F;
  if (!std::isfinite(s.flex_shrink)) s.flex_shrink = 1.0F;
  return s;
}

Size<Opt> resolve_size(const Size<Dimension>& s, const Size<Opt>& basis) {
  return {resolve(s.width, basis.width), resolve(s.height, basis.height)};
}

// Padding and border: percentages refer to the width of the containing block on every side;
// negative values are not allowed and count as zero.
Edges<float> resolve_box_edges(const Edges<LengthPercentage>& e, Opt basis_width) {
  return {maxf(resolve_lp(e.left, basis_width), 0.0F),
          maxf(resolve_lp(e.right, basis_width), 0.0F),
          maxf(resolve_lp(e.top, basis_width), 0.0F),
          maxf(resolve_lp(e.bottom, basis_width), 0.0F)};
}

// Margins: automatic margins count as zero until alignment gives them free space.
Edges<float> resolve_margins(const Edges<Dimension>& e, Opt basis_width) {
  return {resolve(e.left, basis_width).value_or(0.0F), resolve(e.right, basis_width).value_or(0.0F),
          resolve(e.top, basis_width).value_or(0.0F), resolve(e.bottom, basis_width).value_or(0.0F)};
}

// Clamps between a minimum and a maximum; when they conflict the minimum wins.
float clampf(float v, Opt lo, Opt hi) {
  if (hi && v > *hi) v = *hi;
  if (lo && v < *lo) v = *lo;
  return v;
}

// A measured length that is negative or not a finite number counts as zero.
float sanitize(float v) { return (std::isfinite(v) && v > 0.0F) ? v : 0.0F; }

template <class T>
T& main_of(Size<T>& s, bool row) {
  return row ? s.width : s.height;
}
template <class T>
const T& main_of(const Size<T>& s, bool row) {
  return row ? s.width : s.height;
}
template <class T>
T& cross_of(Size<T>& s, bool row) {
  return row ? s.height : s.width;
}
template <class T>
const T& cross_of(const Size<T>& s, bool row) {
  return row ? s.height : s.width;
}
template <class T>
Size<T> make_size(bool row, T main, T cross) {
  return row ? Size<T>{main, cross} : Size<T>{cross, main};
}
template <class T>
T& main_start(Edges<T>& e, bool row) {
  return row ? e.left : e.top;
}
template <class T>
T& main_end(Edges<T>& e, bool row) {
  return row ? e.right : e.bottom;
}
template <class T>
T& cross_start(Edges<T>& e, bool row) {
  return row ? e.top : e.left;
}
template <class T>
T& cross_end(Edges<T>& e, bool row) {
  return row ? e.bottom : e.right;
}

AvailableSpace minus(AvailableSpace a, float amount) {
  if (!a.is_definite()) return a;
  return AvailableSpace::definite(maxf(a.value - amount, 0.0F));
}

// The space inside a box along one axis: its known size less padding and border, else the
// available space capped by the maximum size, less padding and border. Under a max-content
// constraint a maximum size is the space the content gets: it is laid out at that size.
AvailableSpace inner_available(Opt known, AvailableSpace available, Opt max, float pb) {
  if (known) return AvailableSpace::definite(maxf(*known - pb, 0.0F));
  if (available.is_definite()) {
    float v = available.value;
    if (max) v = minf(v, *max);
    return AvailableSpace::definite(maxf(v - pb, 0.0F));
  }
  if (max && available.kind == AvailableSpace::Kind::MaxContent) {
    return AvailableSpace::definite(maxf(*max - pb, 0.0F));
  }
  return available;
}

bool is_percent(Dimension d) { return d.kind == Dimension::Kind::Percent; }
bool is_percent(LengthPercentage v) { return v.kind == LengthPercentage::Kind::Percent; }
template <class T>
bool any_percent(const Edges<T>& e) {
  return is_percent(e.left) || is_percent(e.right) || is_percent(e.top) || is_percent(e.bottom);
}
template <class T>
bool any_percent(const Size<T>& s) {
  return is_percent(s.width) || is_percent(s.height);
}

// Percentages the node's own layout resolves against its parent's inner size.
bool sets_sizes(const Style& s) { return !s.size.width.is_auto() || !s.size.height.is_auto(); }

bool own_percentages(const Style& s) {
  return any_percent(s.padding) || any_percent(s.border) || any_percent(s.size) ||
         any_percent(s.min_size) || any_percent(s.max_size);
}

// Percentages that resolve against the parent's inner size at all, as a child.
bool child_percentages(const Style& s) {
  return own_percentages(s) || any_percent(s.margin) || any_percent(s.inset) ||
         is_percent(s.flex_basis);
}

bool is_scroll_container(const Style& s) {
  auto scrolls = [](Overflow o) { return o == Overflow::Hidden || o == Overflow::Scroll; };
  return scrolls(s.overflow.x) || scrolls(s.overflow.y);
}

struct Distribution {
  float leading = 0.0F;
  float between = 0.0F;
};

// Free space distribution of justify-content and align-content, measured from the flex-start
// side. `start_is_end` tells that the physical start lies on the flex-end side (a reversed
// direction). Negative free space falls back to flex-start for space-between and stretch and to
// center for space-around and space-evenly.
Distribution distribute(AlignContent mode, float free, std::size_t count, bool start_is_end) {
  const auto n = static_cast<float>(count);
  switch (mode) {
    case AlignContent::FlexStart:
    case AlignContent::Stretch:
      return {};
    case AlignContent::FlexEnd:
      return {free, 0.0F};
    case AlignContent::Start:
      return {start_is_end ? free : 0.0F, 0.0F};
    case AlignContent::End:
      return {start_is_end ? 0.0F : free, 0.0F};
    case AlignContent::Center:
      return {free / 2.0F, 0.0F};
    case AlignContent::SpaceBetween:
      if (free > 0.0F && count > 1) return {0.0F, free / (n - 1.0F)};
      return {};
    case AlignContent::SpaceAround:
      if (free > 0.0F && count > 0) return {free / n / 2.0F, free / n};
      return {free / 2.0F, 0.0F};
    case AlignContent::SpaceEvenly:
      if (free > 0.0F && count > 0) return {free / (n + 1.0F), free / (n + 1.0F)};
      return {free / 2.0F, 0.0F};
  }
  return {};
}

// Offset of an item inside its line from the line's flex-start edge.
float align_offset(AlignItems mode, float free, bool start_is_end) {
  switch (mode) {
    case AlignItems::FlexStart:
    case AlignItems::Stretch:
      return 0.0F;
    case AlignItems::FlexEnd:
      return free;
    case AlignItems::Start:
      return start_is_end ? free : 0.0F;
    case AlignItems::End:
      return start_is_end ? 0.0F : free;
    case AlignItems::Center:
      return free / 2.0F;
  }
  return 0.0F;
}

}  // namespace

namespace {
// A style resolved against a reference size: what a parent and the node itself read.
// What a parent copies into its items comes first, padding and border (read by the node's own
// layout only) last.
struct Box {
  Edges<float> margin{};
  Edges<bool> margin_auto{};
  Edges<Opt> inset{};
  Size<float> pb{};
  Size<Opt> size{};
  Size<Opt> min{};
  Size<Opt> max{};
  Edges<float> padding{};
  Edges<float> border{};
};

Box compute_box(const Style& s, const Size<Opt>& basis) {
  Box b;
  b.margin = resolve_margins(s.margin, basis.width);
  b.margin_auto = {s.margin.left.is_auto(), s.margin.right.is_auto(), s.margin.top.is_auto(),
                   s.margin.bottom.is_auto()};
  b.inset = {resolve(s.inset.left, basis.width), resolve(s.inset.right, basis.width),
             resolve(s.inset.top, basis.height), resolve(s.inset.bottom, basis.height)};
  b.padding = resolve_box_edges(s.padding, basis.width);
  b.border = resolve_box_edges(s.border, basis.width);
  b.pb = {b.padding.left + b.padding.right + b.border.left + b.border.right,
          b.padding.top + b.padding.bottom + b.border.top + b.border.bottom};
  b.size = resolve_size(s.size, basis);
  b.min = resolve_size(s.min_size, basis);
  b.max = resolve_size(s.max_size, basis);
  return b;
}

// A box as a node record keeps it: an absent length as a NaN bit pattern no arithmetic produces
// (every length stored is finite), and of padding and border only their sums, which is what a
// parent reads, and where the content starts, which is where the node places its items (the
// sides themselves only absolute children need: they are resolved from the style then). Half
// the size of a Box, so that what a parent reads of an item fits in two lines.
struct PackedBox {
  Edges<float> margin{};
  Edges<float> inset{};
  Size<float> pb{};
  Size<float> size{};
  Size<float> min{};
  Size<float> max{};
  Edges<bool> margin_auto{};
  // Padding plus border on the left and on the top.
  Point<float> content_start{};

  static float pack(Opt v) { return std::bit_cast<float>(opt_bits(v)); }
  static Opt unpack(float v) {
    return std::bit_cast<std::uint32_t>(v) == kAbsentBits ? std::nullopt : Opt(v);
  }
  static PackedBox of(const Box& b) {
    PackedBox p;
    p.margin = b.margin;
    p.inset = {pack(b.inset.left), pack(b.inset.right), pack(b.inset.top), pack(b.inset.bottom)};
    p.pb = b.pb;
    p.size = {pack(b.size.width), pack(b.size.height)};
    p.min = {pack(b.min.width), pack(b.min.height)};
    p.max = {pack(b.max.width), pack(b.max.height)};
    p.margin_auto = b.margin_auto;
    p.content_start = {b.padding.left + b.border.left, b.padding.top + b.border.top};
    return p;
  }
  // The box, padding and border left at zero.
  Box unpacked() const {
    Box b;
    b.margin = margin;
    b.margin_auto = margin_auto;
    b.inset = {unpack(inset.left), unpack(inset.right), unpack(inset.top), unpack(inset.bottom)};
    b.pb = pb;
    b.size = {unpack(size.width), unpack(size.height)};
    b.min = {unpack(min.width), unpack(min.height)};
    b.max = {unpack(max.width), unpack(max.height)};
    return b;
  }
};
}  // namespace

// What a pass reads and writes for every node, kept together and apart from the styles (its
// parent is kept in its slot's tag). A large tree's records leave the caches between the passes
// of its upper containers, so the record is kept to five lines, and what a parent reads of each
// item (the first fields through `box`) fits in the first two. The unrounded box is kept apart
// (`Tree::unrounded_`).
struct alignas(64) Tree::Node {
  // Its children are kids_[first, first + count).
  std::uint32_t first = 0;
  std::uint32_t count = 0;
  // The pass in which its own layout was computed rather than reused, and the pass in which
  // its box relative to its parent last changed: what a pass must write back. On the first
  // line with the links, so that writing back and clearing read one line per node.
  std::uint32_t laid_out_pass = 0;
  std::uint32_t moved_pass = 0;
  // The node's own layout reads its parent's size (percentages in its box or sizes).
  bool percent_self = false;
  // Some layout below it reads a size derived from its own (percentages in its gaps or in the
  // style of any node of its subtree): knowing its size may change what is inside.
  bool percent_inner = false;
  // Its style sets a width or a height.
  bool own_sizes = false;
  // Its style holds a percentage anywhere; otherwise `box` is its resolved style.
  bool any_percent = false;
  // Its flex direction is a row (or row-reverse).
  bool row = true;
  // What its parent reads of its style for every item, kept here so that laying out a
  // container does not touch its children's styles.
  bool hidden = false;     // display none
  bool absolute = false;   // position absolute
  bool no_auto_min = false;  // a scroll container: no automatic minimum size
  bool min_width_auto = true;
  bool min_height_auto = true;
  std::optional<AlignSelf> align_self;
  float grow = 0.0F;
  float shrink = 1.0F;
  Dimension basis{};
  PackedBox box{};
  detail::Cache cache{};

  bool leaf() const { return count == 0; }
  // The style resolved against a reference size, padding and border left at zero unless the
  // style holds a percentage (see PackedBox).
  Box box_for(const Style& style, const Size<Opt>& basis) const {
    return any_percent ? compute_box(style, basis) : box.unpacked();
  }
};

namespace detail {

struct Item {
  std::uint32_t node = 0;
  Edges<float> margin{};
  Edges<bool> margin_auto{};
  Edges<Opt> inset{};
  Size<float> pb{};
  Size<Opt> size{};
  Size<Opt> min{};
  Size<Opt> max{};
  AlignItems align = AlignItems::Stretch;
  float grow = 0.0F;
  float shrink = 1.0F;
  Opt cross_known;
  float base = 0.0F;
  float inner_base = 0.0F;
  float min_main = 0.0F;
  bool min_pending = false;  // automatic minimum size not computed yet
  bool base_is_content = false;  // the base size is the content size under the main constraint
  float hyp_main = 0.0F;
  float outer_hyp_main = 0.0F;
  float target_main = 0.0F;
  float violation = 0.0F;
  bool frozen = false;
  float hyp_cross = 0.0F;
  float used_cross = 0.0F;
};

struct Line {
  std::size_t begin = 0;
  std::size_t end = 0;
  float cross = 0.0F;
  float offset = 0.0F;  // from the flex-start side of the cross axis
};

struct Frame {
  std::vector<Item> items;
  std::vector<Line> lines;
  std::vector<std::uint32_t> absolutes;
};

// Working storage reused from pass to pass: one frame per nesting depth of containers.
struct Scratch {
  std::vector<std::unique_ptr<Frame>> frames;
  std::size_t depth = 0;
  std::vector<std::pair<std::uint32_t, Point<float>>> walk;
  // Nesting of the pass's layout calls (tree levels), and whether it went too deep.
  std::uint32_t level = 0;
  bool too_deep = false;
  std::unique_ptr<deep_stack::Stack> own_stack;
  bool on_own_stack = false;
  // Layouts computed in the pass (not taken from a cache), for the tests.
  std::size_t computed = 0;
  // The walk that rounds results and writes them back.
  struct Step {
    std::uint32_t index;
    bool force;            // an ancestor's box changed: so may this one's rounded box
    Point<float> exact;    // the parent's absolute position, unrounded
    Point<float> rounded;  // and rounded
  };
  std::vector<Step> write_walk;

  Frame& push() {
    if (depth == frames.size()) frames.push_back(std::make_unique<Frame>());
    Frame& f = *frames[depth++];
    f.items.clear();
    f.lines.clear();
    f.absolutes.clear();
    return f;
  }
  void pop() { --depth; }
};

}  // namespace detail

namespace {
struct LevelGuard {
  detail::Scratch& s;
  explicit LevelGuard(detail::Scratch& sc) : s(sc) { ++s.level; }
  ~LevelGuard() { --s.level; }
  LevelGuard(const LevelGuard&) = delete;
  LevelGuard& operator=(const LevelGuard&) = delete;
};

struct FrameGuard {
  detail::Scratch& s;
  detail::Frame& frame;
  explicit FrameGuard(detail::Scratch& sc) : s(sc), frame(sc.push()) {}
  ~FrameGuard() { s.pop(); }
  FrameGuard(const FrameGuard&) = delete;
  FrameGuard& operator=(const FrameGuard&) = delete;
};
}  // namespace

Tree::Tree() : Tree(16) {}

Tree::Tree(std::size_t reserve_nodes) : scratch_(std::make_unique<detail::Scratch>()) {
  static_assert(sizeof(Node) == 5 * 64, "a node record spans five cache lines");
  nodes_.reserve(reserve_nodes);
  tags_.reserve(reserve_nodes);
  styles_.reserve(reserve_nodes);
  rounded_.reserve(reserve_nodes);
  unrounded_.reserve(reserve_nodes);
  kids_.reserve(reserve_nodes);
}

void Tree::reserve(std::size_t more) {
  const std::size_t slots = nodes_.size() + (more > free_.size() ? more - free_.size() : 0);
  // Room for a tree that grows a little from one build to the next is made geometrically.
  const auto room = [](auto& table, std::size_t n) {
    if (n > table.capacity()) table.reserve(std::max(n, table.capacity() + table.capacity() / 2));
  };
  room(nodes_, slots);
  room(tags_, slots);
  room(styles_, slots);
  room(rounded_, slots);
  room(unrounded_, slots);
  room(listed_, slots);
  room(kids_, kids_.size() + more);
}

Tree::~Tree() = default;
Tree::Tree(Tree&&) noexcept = default;
Tree& Tree::operator=(Tree&&) noexcept = default;

Tree::Node* Tree::get(NodeId id) {
  const std::uint32_t i = id.index();
  if (i >= tags_.size()) return nullptr;
  const Tag& t = tags_[i];
  if (!t.live || t.generation != id.generation()) return nullptr;
  return &nodes_[i];
}

const Tree::Node* Tree::get(NodeId id) const {
  const std::uint32_t i = id.index();
  if (i >= tags_.size()) return nullptr;
  const Tag& t = tags_[i];
  if (!t.live || t.generation != id.generation()) return nullptr;
  return &nodes_[i];
}

NodeId Tree::id_of(std::uint32_t index) const {
  return NodeId::from_bits((static_cast<std::uint64_t>(tags_[index].generation) << 32) | index);
}

bool Tree::contains(NodeId id) const { return get(id) != nullptr; }

std::span<const NodeId> Tree::child_ids(std::uint32_t index) const {
  const Node& n = nodes_[index];
  return {kids_.data() + n.first, n.count};
}

void Tree::restyle(std::uint32_t index, const Style& given) {
  Style& s = styles_[index];
  s = finite_style(given);
  Node& n = nodes_[index];
  n.percent_self = own_percentages(s);
  n.own_sizes = sets_sizes(s);
  n.any_percent = child_percentages(s);
  n.row = s.flex_direction == FlexDirection::Row || s.flex_direction == FlexDirection::RowReverse;
  n.hidden = s.display == Display::None;
  n.absolute = s.position == Position::Absolute;
  n.no_auto_min = is_scroll_container(s);
  n.min_width_auto = s.min_size.width.is_auto();
  n.min_height_auto = s.min_size.height.is_auto();
  n.align_self = s.align_self;
  n.grow = maxf(s.flex_grow, 0.0F);
  n.shrink = maxf(s.flex_shrink, 0.0F);
  n.basis = s.flex_basis;
  n.box = n.any_percent ? PackedBox{} : PackedBox::of(compute_box(s, {}));
  tags_[index].percent_below = n.any_percent || n.percent_inner;
  ++changes_;
}

void Tree::place(std::uint32_t index, const Layout& layout) {
  Layout& u = unrounded_[index];
  if (u == layout) return;
  u = layout;
  nodes_[index].moved_pass = pass_;
}

void Tree::place_children(std::uint32_t index, std::span<const NodeId> children,
                          bool parents_set) {
  Node& n = nodes_[index];
  const auto count = static_cast<std::uint32_t>(children.size());
  if (count > n.count) {
    // A longer list goes to the end of the array; the old range becomes garbage.
    if (kids_garbage_ > 1024 && kids_garbage_ > kids_.size() / 2) compact_children();
    kids_garbage_ += n.count;
    n.first = static_cast<std::uint32_t>(kids_.size());
    kids_.resize(kids_.size() + count);
  } else {
    kids_garbage_ += n.count - count;
  }
  std::copy(children.begin(), children.end(), kids_.begin() + n.first);
  n.count = count;
  if (!parents_set)
    for (NodeId c : children) tags_[c.index()].parent = index;
}

void Tree::compact_children() {
  // Rebuilt parent by parent in slot order: each range stays contiguous.
  std::vector<NodeId> packed;
  packed.reserve(kids_.size() - kids_garbage_);
  for (std::size_t i = 0; i < nodes_.size(); ++i) {
    Node& n = nodes_[i];
    if (!tags_[i].live || n.count == 0) continue;
    const auto first = static_cast<std::uint32_t>(packed.size());
    packed.insert(packed.end(), kids_.begin() + n.first, kids_.begin() + n.first + n.count);
    n.first = first;
  }
  kids_.swap(packed);
  kids_garbage_ = 0;
}

std::expected<NodeId, Error> Tree::new_leaf(const Style& style) {
  return new_with_children(style, {});
}

std::expected<NodeId, Error> Tree::new_with_children(const Style& style,
                                                     std::span<const NodeId> children) {
  // The slot the new node will take. Each child is checked and given its parent in one visit,
  // and what refresh_percent_inner would find among them is gathered on the way, so a long
  // list is read once; a refusal takes the parents given so far back.
  const std::uint32_t slot =
      free_.empty() ? static_cast<std::uint32_t>(nodes_.size()) : free_.back();
  const auto refuse = [&](std::size_t k, std::string what) {
    for (std::size_t j = 0; j < k; ++j) tags_[children[j].index()].parent = kNone;
    return std::unexpected(Error{"child " + std::to_string(k) + what});
  };
  if (!children.empty()) begin_child_list();
  bool children_percent = false;
  // Only the children's tags are read and written, never their records: a long list's nodes
  // were made long before their parent and their records have left the caches, while their
  // tags, a few bytes each, are read in slot order.
  for (std::size_t k = 0; k < children.size(); ++k) {
    if (get(children[k]) == nullptr) return refuse(k, " is not a node of this tree");
    // A valid id names its slot's live generation, so equal slots are equal ids. A repeat is
    // caught before its parent is looked at: the first mention has just set it.
    if (listed_again(children[k].index())) return refuse(k, " is listed twice");
    Tag& c = tags_[children[k].index()];
    if (c.parent != kNone) return refuse(k, " already has a parent");
    c.parent = slot;
    children_percent = children_percent || c.percent_below;
  }
  if (free_.empty() && nodes_.size() >= kNone) {
    for (NodeId c : children) tags_[c.index()].parent = kNone;
    return std::unexpected(Error{"the tree is full"});
  }
  std::uint32_t index = 0;
  if (!free_.empty()) {
    index = free_.back();
    free_.pop_back();
  } else {
    index = static_cast<std::uint32_t>(nodes_.size());
    nodes_.emplace_back();
    tags_.emplace_back();
    styles_.emplace_back();
    rounded_.emplace_back();
    unrounded_.emplace_back();
  }
  restyle(index, style);
  Node& n = nodes_[index];
  n.count = 0;
  tags_[index].parent = kNone;
  tags_[index].live = true;
  unrounded_[index] = {};
  rounded_[index] = {};
  n.cache.clear();
  n.laid_out_pass = 0;
  n.moved_pass = 0;
  place_children(index, children, /*parents_set=*/true);
  n.percent_inner = children_percent || any_percent(styles_[index].gap);
  tags_[index].percent_below = n.any_percent || n.percent_inner;
  ++live_;
  ++changes_;
  ++structure_changes_;
  return id_of(index);
}

void Tree::clear() {
  free_.clear();
  free_.reserve(nodes_.size());
  // Only the slot tags are touched, not the records: a record is set afresh when its slot is
  // taken again (new_with_children), and nothing reads the record of a slot that is not live.
  for (std::size_t i = tags_.size(); i-- > 0;) {
    Tag& t = tags_[i];
    t.live = false;
    // Every slot gets a new generation, so no id handed out before names a node again.
    t.generation = t.generation == std::numeric_limits<std::uint32_t>::max() ? 1 : t.generation + 1;
    free_.push_back(static_cast<std::uint32_t>(i));
  }
  kids_.clear();
  kids_garbage_ = 0;
  live_ = 0;
  ++changes_;
  ++structure_changes_;
}

const Style* Tree::style(NodeId id) const {
  return get(id) != nullptr ? &styles_[id.index()] : nullptr;
}

bool Tree::set_style(NodeId id, const Style& style) {
  if (get(id) == nullptr) return false;
  restyle(id.index(), style);
  // Up the ancestor chain while the summary of percentages below changes.
  for (std::uint32_t i = id.index(); i != kNone; i = tags_[i].parent) {
    if (!refresh_percent_inner(i) && i != id.index()) break;
  }
  return mark_dirty(id);
}

bool Tree::refresh_percent_inner(std::uint32_t index) {
  Node& n = nodes_[index];
  bool p = any_percent(styles_[index].gap);
  // A child's any_percent is child_percentages of its style (set by restyle): the node records
  // answer without touching the children's styles.
  for (NodeId c : child_ids(index)) {
    if (p) break;
    p = tags_[c.index()].percent_below;
  }
  const bool changed = p != n.percent_inner;
  n.percent_inner = p;
  tags_[index].percent_below = n.any_percent || p;
  return changed;
}

// A cached result answers a request when the inputs that can change it are equal. Available
// space along an axis of known size does not matter. A result computed without a known size
// also answers a request that knows exactly that size when nothing can tell the difference:
// the content was not squeezed to get it, and for a container the axis is its main axis (a
// known cross size stretches items before they are measured) and nothing below it resolves
// percentages. One computed under a max-content constraint also answers a request for
// definite space at least as large as the result.
bool Tree::cache_matches(const Node& n, const detail::CacheEntry& e, const detail::CacheKey& q) {
  const detail::CacheKey& k = e.key;
  if (k.sizing != q.sizing) return false;
  // A width found alone may differ from the width of a whole layout, which knows the items'
  // heights; only a row finds its width the same way in both (its main size comes first).
  if (k.width_only != q.width_only && (k.width_only || !n.row)) return false;
  if (n.percent_self && (k.bits[2] != q.bits[2] || k.bits[3] != q.bits[3])) return false;
  const bool leaf = n.leaf();
  const bool row = n.row;
  auto axis = [](bool relax, std::uint32_t ek, AvailableSpace::Kind eak, std::uint32_t ea,
                 float eo, std::uint32_t qk, AvailableSpace::Kind qak, std::uint32_t qa) {
    if (qk != kAbsentBits) {
      if (ek != kAbsentBits) return ek == qk;
      // Content packed at its narrowest or overflowing a smaller space may pack differently
      // at that same size (a line can hold two short words when it holds the longest one).
      if (!relax || std::bit_cast<std::uint32_t>(eo) != qk) return false;
      return eak == AvailableSpace::Kind::MaxContent ||
             (eak == AvailableSpace::Kind::Definite && eo <= std::bit_cast<float>(ea));
    }
    if (ek != kAbsentBits) return false;
    if (eak == qak && ea == qa) return true;
    // Content laid out under no constraint lays out the same in definite space it fits into.
    return eak == AvailableSpace::Kind::MaxContent && qak == AvailableSpace::Kind::Definite &&
           eo <= std::bit_cast<float>(qa);
  };
  const bool relax_w = leaf || (!n.percent_inner && row);
  const bool relax_h = leaf || (!n.percent_inner && !row);
  if (!axis(relax_w, k.bits[0], k.available_w, k.bits[4], e.result.width, q.bits[0],
            q.available_w, q.bits[4])) {
    return false;
  }
  // A width found alone carries no height to reason with: its height inputs must be the same.
  if (k.width_only) {
    return k.bits[1] == q.bits[1] && k.available_h == q.available_h &&
           (q.bits[1] != kAbsentBits || k.bits[5] == q.bits[5]);
  }
  return axis(relax_h, k.bits[1], k.available_h, k.bits[5], e.result.height, q.bits[1],
              q.available_h, q.bits[5]);
}

bool Tree::mark_dirty(NodeId id) {
  if (get(id) == nullptr) return false;
  ++changes_;
  // The whole ancestor chain is walked: a hidden ancestor may hold no results while the ones
  // above it still do.
  for (std::uint32_t i = id.index(); i != kNone; i = tags_[i].parent) nodes_[i].cache.clear();
  return true;
}

bool Tree::dirty(NodeId id) const {
  const Node* n = get(id);
  return n != nullptr && n->cache.empty();
}

std::size_t Tree::child_count(NodeId id) const {
  const Node* n = get(id);
  return n != nullptr ? n->count : 0;
}

std::expected<NodeId, Error> Tree::child_at(NodeId parent, std::size_t index) const {
  const Node* n = get(parent);
  if (n == nullptr) return std::unexpected(Error{"the parent is not a node of this tree"});
  if (index >= n->count) {
    return std::unexpected(Error{"child index " + std::to_string(index) +
                                 " is out of bounds for a node with " +
                                 std::to_string(n->count) + " children"});
  }
  return kids_[n->first + index];
}

std::span<const NodeId> Tree::children(NodeId id) const {
  if (get(id) == nullptr) return {};
  return child_ids(id.index());
}

std::expected<void, Error> Tree::check_new_child(std::uint32_t parent, NodeId child,
                                                 std::size_t position) const {
  if (get(child) == nullptr) {
    return std::unexpected(
        Error{"child " + std::to_string(position) + " is not a node of this tree"});
  }
  if (const std::uint32_t p = tags_[child.index()].parent; p != kNone && p != parent) {
    return std::unexpected(Error{"child " + std::to_string(position) + " already has a parent"});
  }
  for (std::uint32_t a = parent; a != kNone; a = tags_[a].parent) {
    if (a == child.index()) {
      return std::unexpected(Error{"child " + std::to_string(position) +
                                   " is the parent or one of its ancestors"});
    }
  }
  return {};
}

void Tree::begin_child_list() {
  if (listed_.size() < nodes_.size()) listed_.resize(nodes_.size(), 0);
  if (++listed_round_ == 0) {
    std::fill(listed_.begin(), listed_.end(), 0);
    listed_round_ = 1;
  }
}

bool Tree::listed_again(std::uint32_t slot) {
  std::uint32_t& stamp = listed_[slot];
  if (stamp == listed_round_) return true;
  stamp = listed_round_;
  return false;
}

void Tree::children_changed(std::uint32_t parent) {
  for (std::uint32_t i = parent; i != kNone; i = tags_[i].parent) {
    if (!refresh_percent_inner(i) && i != parent) break;
  }
  for (std::uint32_t i = parent; i != kNone; i = tags_[i].parent) nodes_[i].cache.clear();
  ++changes_;
  ++structure_changes_;
}

std::expected<void, Error> Tree::set_children(NodeId parent, std::span<const NodeId> children) {
  if (get(parent) == nullptr) {
    return std::unexpected(Error{"the parent is not a node of this tree"});
  }
  const std::uint32_t p = parent.index();
  begin_child_list();
  for (std::size_t k = 0; k < children.size(); ++k) {
    if (auto ok = check_new_child(p, children[k], k); !ok) return ok;
    if (listed_again(children[k].index())) {
      return std::unexpected(Error{"child " + std::to_string(k) + " is listed twice"});
    }
  }
  for (NodeId c : child_ids(p)) tags_[c.index()].parent = kNone;
  // The list may live in kids_ itself (a span from children()): copy it first.
  std::vector<NodeId> list(children.begin(), children.end());
  place_children(p, list);
  children_changed(p);
  return {};
}

std::expected<void, Error> Tree::insert_child(NodeId parent, std::size_t index, NodeId child) {
  const Node* n = get(parent);
  if (n == nullptr) return std::unexpected(Error{"the parent is not a node of this tree"});
  if (index > n->count) {
    return std::unexpected(Error{"child index " + std::to_string(index) +
                                 " is out of bounds for a node with " +
                                 std::to_string(n->count) + " children"});
  }
  const std::uint32_t p = parent.index();
  if (auto ok = check_new_child(p, child, 0); !ok) return ok;
  if (tags_[child.index()].parent == p) {
    return std::unexpected(Error{"child 0 already has a parent"});
  }
  std::vector<NodeId> list(child_ids(p).begin(), child_ids(p).end());
  list.insert(list.begin() + static_cast<std::ptrdiff_t>(index), child);
  place_children(p, list);
  children_changed(p);
  return {};
}

std::expected<NodeId, Error> Tree::remove_child_at(NodeId parent, std::size_t index) {
  auto child = child_at(parent, index);
  if (!child) return child;
  const std::uint32_t p = parent.index();
  std::vector<NodeId> list(child_ids(p).begin(), child_ids(p).end());
  list.erase(list.begin() + static_cast<std::ptrdiff_t>(index));
  place_children(p, list);
  tags_[child->index()].parent = kNone;
  children_changed(p);
  return child;
}

std::size_t Tree::computed_last_pass() const { return scratch_ ? scratch_->computed : 0; }

bool Tree::laid_out_last_pass(NodeId id) const {
  const Node* n = get(id);
  return n != nullptr && pass_ != 0 && n->laid_out_pass == pass_;
}

bool Tree::percentages_below(NodeId id) const {
  return get(id) != nullptr && tags_[id.index()].percent_below;
}

std::optional<NodeId> Tree::parent(NodeId id) const {
  if (get(id) == nullptr) return std::nullopt;
  const std::uint32_t p = tags_[id.index()].parent;
  if (p == kNone) return std::nullopt;
  return id_of(p);
}

const Layout* Tree::layout(NodeId id) const {
  return get(id) != nullptr ? &rounded_[id.index()] : nullptr;
}

const Layout* Tree::unrounded_layout(NodeId id) const {
  const Node* n = get(id);
  return n != nullptr ? &unrounded_[id.index()] : nullptr;
}

void Tree::clear_all_caches() {
  for (Node& n : nodes_) n.cache.clear();
}

void Tree::hide_subtree(std::uint32_t index) {
  auto& walk = scratch_->walk;
  const std::size_t base = walk.size();
  walk.emplace_back(index, Point<float>{});
  while (walk.size() > base) {
    const std::uint32_t i = walk.back().first;
    walk.pop_back();
    place(i, Layout{});
    // The zeroed boxes no longer match a stored layout: showing the subtree again lays it out.
    nodes_[i].cache.has_layout = false;
    // Its children's boxes were written in this pass: writing back must look at them.
    nodes_[i].laid_out_pass = pass_;
    for (NodeId c : child_ids(i)) walk.emplace_back(c.index(), Point<float>{});
  }
}

std::expected<void, Error> Tree::compute_layout(NodeId root, Size<AvailableSpace> available,
                                                MeasureRef measure) {
  Node* r = get(root);
  if (r == nullptr) return std::unexpected(Error{"the root is not a node of this tree"});
  if (!scratch_) scratch_ = std::make_unique<detail::Scratch>();  // a moved-from tree
  if (measure.kind() != cached_measure_kind_) {
    clear_all_caches();
    cached_measure_kind_ = measure.kind();
  }
  measure_ = measure;
  scratch_->level = 0;
  scratch_->too_deep = false;
  scratch_->computed = 0;
  scratch_->own_stack.reset();
  if (++pass_ == 0) {
    // After four billion passes the counter starts again; no node may look written by it.
    for (Node& n : nodes_) n.laid_out_pass = n.moved_pass = 0;
    pass_ = 1;
  }
  const std::uint32_t index = root.index();
  // Laying out an inner node as a root moves it; the stored layouts of its ancestors no longer
  // describe their children.
  for (std::uint32_t a = tags_[index].parent; a != kNone; a = tags_[a].parent) {
    nodes_[a].cache.has_layout = false;
  }
  // Space that is not a number or negative counts as none; unbounded space as no constraint.
  auto usable = [](AvailableSpace a) {
    if (!a.is_definite()) return a;
    if (a.value == kInf) return AvailableSpace::max_content();
    return AvailableSpace::definite(a.value > 0.0F ? a.value : 0.0F);
  };
  available = {usable(available.width), usable(available.height)};
  const Style& s = styles_[index];
  if (s.display == Display::None) {
    hide_subtree(index);
    measure_ = {};
    return {};
  }
  const Size<Opt> parent{
      available.width.is_definite() ? Opt(available.width.value) : std::nullopt,
      available.height.is_definite() ? Opt(available.height.value) : std::nullopt};
  const Edges<float> margin = resolve_margins(s.margin, parent.width);
  LayoutInput in;
  in.parent_size = parent;
  in.available = {minus(available.width, margin.left + margin.right),
                  minus(available.height, margin.top + margin.bottom)};
  in.sizing = SizingMode::InherentSize;
  const Size<float> size = layout_node(index, in, RunMode::PerformLayout);
  scratch_->own_stack.reset();
  if (scratch_->too_deep) {
    // Results below the cut were never computed: nothing stored may be trusted.
    clear_all_caches();
    measure_ = {};
    return std::unexpected(Error{"the tree is deeper than " + std::to_string(kMaxLayoutDepth) +
                                     " levels",
                                 Error::Kind::TooDeep});
  }

  // The root is shifted by its insets as a relatively positioned box would be.
  float dx = 0.0F;
  float dy = 0.0F;
  if (Opt l = resolve(s.inset.left, parent.width)) {
    dx = *l;
  } else if (Opt rr = resolve(s.inset.right, parent.width)) {
    dx = -*rr;
  }
  if (Opt t = resolve(s.inset.top, parent.height)) {
    dy = *t;
  } else if (Opt b = resolve(s.inset.bottom, parent.height)) {
    dy = -*b;
  }
  place(index, Layout{{margin.left + dx, margin.top + dy}, size});
  measure_ = {};
  return {};
}

void Tree::round_layout(NodeId root) { write_back(root, true, nullptr, nullptr); }

void Tree::write_back(NodeId root, bool everything, void* context, EmitRect emit) {
  if (get(root) == nullptr || !scratch_) return;
  using Pending = detail::Scratch::Step;
  auto& walk = scratch_->write_walk;
  walk.clear();
  walk.push_back({root.index(), everything, {}, {}});
  const std::uint32_t pass = pass_;
  while (!walk.empty()) {
    const Pending p = walk.back();
    walk.pop_back();
    Node& n = nodes_[p.index];
    const Layout& u = unrounded_[p.index];
    const bool force = p.force || n.moved_pass == pass;
    const Point<float> exact{p.exact.x + u.location.x, p.exact.y + u.location.y};
    Layout& r = rounded_[p.index];
    if (force) {
      // Positions are rounded; sizes are the differences of the rounded absolute edges, so
      // neighbours share their edges.
      r.location = {round_half_away(u.location.x), round_half_away(u.location.y)};
      r.size = {round_half_away(exact.x + u.size.width) - round_half_away(exact.x),
                round_half_away(exact.y + u.size.height) - round_half_away(exact.y)};
    }
    const Point<float> rounded{p.rounded.x + r.location.x, p.rounded.y + r.location.y};
    if (force && emit != nullptr) {
      emit(context, id_of(p.index), rounded, r.size);
    }
    // Children of a box laid out in this pass may have moved even where it did not.
    if (force || n.laid_out_pass == pass) {
      for (std::uint32_t k = n.first + n.count; k-- > n.first;) {
        walk.push_back({kids_[k].index(), force, exact, rounded});
      }
    }
  }
}

Size<float> Tree::layout_node(std::uint32_t index, const LayoutInput& request, RunMode mode) {
  // A box whose size is given needs no work unless its children must be placed.
  if (request.known.width && request.known.height &&
      (mode == RunMode::ComputeSize || nodes_[index].leaf())) {
    return {*request.known.width, *request.known.height};
  }
  detail::Scratch& sc = *scratch_;
  if (sc.level >= kMaxLayoutDepth) {
    sc.too_deep = true;
    return {0.0F, 0.0F};
  }
  if (sc.level == kCallerStackLevels && !sc.on_own_stack) {
    if (!sc.own_stack) sc.own_stack = std::make_unique<deep_stack::Stack>(kOwnStackBytes);
    if (sc.own_stack->usable()) {
      struct Call {
        Tree* tree;
        std::uint32_t index;
        const LayoutInput* request;
        RunMode mode;
        Size<float> result;
      } call{this, index, &request, mode, {}};
      sc.on_own_stack = true;
      struct Back {
        detail::Scratch& s;
        ~Back() { s.on_own_stack = false; }
      } back{sc};
      sc.own_stack->run(
          [](void* p) {
            auto* c = static_cast<Call*>(p);
            c->result = c->tree->layout_node(c->index, *c->request, c->mode);
          },
          &call);
      return call.result;
    }
  }
  LevelGuard level(sc);
  // Without sizes of its own a node lays out the same way in both sizing modes.
  LayoutInput in = request;
  if (!nodes_[index].own_sizes) in.sizing = SizingMode::InherentSize;
  // A leaf is measured whole either way.
  if (nodes_[index].leaf()) in.width_only = false;
  const detail::CacheKey key = key_of(in);
  {
    const Node& n = nodes_[index];
    const detail::Cache& c = n.cache;
    if (reuse_) {
      if (c.has_layout && cache_matches(n, c.layout, key)) return c.layout.result;
      if (mode == RunMode::ComputeSize) {
        for (std::size_t k = 0; k < c.count; ++k) {
          if (cache_matches(n, c.sizes[k], key)) return c.sizes[k].result;
        }
      }
    }
  }
  if (mode == RunMode::PerformLayout) nodes_[index].laid_out_pass = pass_;
  ++scratch_->computed;
  const Size<float> result = nodes_[index].leaf() ? layout_leaf(index, in)
                                                            : layout_flex(index, in, mode);
  detail::Cache& c = nodes_[index].cache;
  if (mode == RunMode::PerformLayout) {
    c.has_layout = true;
    c.layout = {key, result};
  } else {
    c.sizes[c.next] = {key, result};
    c.next = static_cast<std::uint8_t>((c.next + 1) % detail::kSizeCacheSlots);
    if (c.count < detail::kSizeCacheSlots) ++c.count;
  }
  return result;
}

Size<float> Tree::layout_leaf(std::uint32_t index, const LayoutInput& in) {
  const Node& n = nodes_[index];
  const Style& s = styles_[index];
  const Box bx = n.box_for(s, in.parent_size);
  const Size<float> pb = bx.pb;
  Size<Opt> size = in.known;
  Size<Opt> mn{};
  Size<Opt> mx{};
  // Minimum and maximum sizes always apply; a content-size request ignores the size itself.
  mn = bx.min;
  mx = bx.max;
  if (in.sizing == SizingMode::InherentSize) {
    const Size<Opt>& st = bx.size;
    if (!size.width && st.width) {
      size.width = maxf(clampf(*st.width, mn.width, mx.width), pb.width);
    }
    if (!size.height && st.height) {
      size.height = maxf(clampf(*st.height, mn.height, mx.height), pb.height);
    }
  }
  if (size.width && size.height) return {*size.width, *size.height};

  const Size<Opt> content_known{
      size.width ? Opt(maxf(*size.width - pb.width, 0.0F)) : std::nullopt,
      size.height ? Opt(maxf(*size.height - pb.height, 0.0F)) : std::nullopt};
  const Size<AvailableSpace> content_available{
      inner_available(size.width, in.available.width, mx.width, pb.width),
      inner_available(size.height, in.available.height, mx.height, pb.height)};
  const NodeId id = id_of(index);
  Size<float> m = measure_(content_known, content_available, id, s);
  const float w = size.width ? *size.width
                             : maxf(clampf(sanitize(m.width) + pb.width, mn.width, mx.width),
                                         pb.width);
  if (!size.width && !size.height && w != sanitize(m.width) + pb.width) {
    // A minimum or maximum width moved the box: its content is laid out at the box's width.
    const float cw = maxf(w - pb.width, 0.0F);
    m = measure_({cw, std::nullopt}, {AvailableSpace::definite(cw), content_available.height}, id,
                 s);
  }
  const float h = size.height
                      ? *size.height
                      : maxf(clampf(sanitize(m.height) + pb.height, mn.height, mx.height),
                                  pb.height);
  return {w, h};
}

Size<float> Tree::layout_flex(std::uint32_t index, const LayoutInput& in, RunMode mode) {
  // Nodes are never added during a pass, so references into nodes_ stay valid.
  const Style& s = styles_[index];
  const bool row =
      s.flex_direction == FlexDirection::Row || s.flex_direction == FlexDirection::RowReverse;
  const bool reverse = s.flex_direction == FlexDirection::RowReverse ||
                       s.flex_direction == FlexDirection::ColumnReverse;
  const bool wrap = s.flex_wrap != FlexWrap::NoWrap;
  const bool wrap_reverse = s.flex_wrap == FlexWrap::WrapReverse;
  const bool inherent = in.sizing == SizingMode::InherentSize;
  const bool perform = mode == RunMode::PerformLayout;

  const Box own = nodes_[index].box_for(s, in.parent_size);
  const Size<float> pb = own.pb;
  Size<Opt> known = in.known;
  Size<Opt> mn{};
  Size<Opt> mx{};
  // Minimum and maximum sizes always apply; a content-size request ignores the size itself.
  mn = own.min;
  mx = own.max;
  if (inherent) {
    const Size<Opt>& st = own.size;
    if (!known.width && st.width) {
      known.width = maxf(clampf(*st.width, mn.width, mx.width), pb.width);
    }
    if (!known.height && st.height) {
      known.height = maxf(clampf(*st.height, mn.height, mx.height), pb.height);
    }
  }
  if (!perform && known.width && known.height) return {*known.width, *known.height};

  const Size<Opt> inner_known{
      known.width ? Opt(maxf(*known.width - pb.width, 0.0F)) : std::nullopt,
      known.height ? Opt(maxf(*known.height - pb.height, 0.0F)) : std::nullopt};
  const Size<AvailableSpace> avail{
      inner_available(known.width, in.available.width, mx.width, pb.width),
      inner_available(known.height, in.available.height, mx.height, pb.height)};
  const Size<float> gap{maxf(resolve_lp(s.gap.width, inner_known.width), 0.0F),
                        maxf(resolve_lp(s.gap.height, inner_known.height), 0.0F)};
  const float main_gap = main_of(gap, row);
  const float cross_gap = cross_of(gap, row);
  const AlignItems align_items = s.align_items.value_or(AlignItems::Stretch);
  const JustifyContent justify = s.justify_content.value_or(JustifyContent::FlexStart);
  const AlignContent align_content = s.align_content.value_or(AlignContent::Stretch);
  const Opt inner_main_known = main_of(inner_known, row);
  const Opt inner_cross_known = cross_of(inner_known, row);
  const AvailableSpace main_avail = main_of(avail, row);
  const AvailableSpace cross_avail = cross_of(avail, row);
  const float pb_main = main_of(pb, row);
  const float pb_cross = cross_of(pb, row);

  FrameGuard guard(*scratch_);
  auto& items = guard.frame.items;
  auto& lines = guard.frame.lines;
  auto& absolutes = guard.frame.absolutes;

  // Flex items: children that are displayed and in flow.
  for (NodeId cid : child_ids(index)) {
    const std::uint32_t ci = cid.index();
    const Node& cn = nodes_[ci];
    if (cn.hidden) {
      if (perform) hide_subtree(ci);
      continue;
    }
    if (cn.absolute) {
      if (perform) absolutes.push_back(ci);
      continue;
    }
    detail::Item& it = items.emplace_back();
    it.node = ci;
    const Box cbx = cn.any_percent ? compute_box(styles_[ci], inner_known) : cn.box.unpacked();
    it.margin = cbx.margin;
    it.margin_auto = cbx.margin_auto;
    it.inset = cbx.inset;
    it.pb = cbx.pb;
    it.size = cbx.size;
    it.min = cbx.min;
    it.max = cbx.max;
    if (it.size.width) {
      it.size.width = maxf(clampf(*it.size.width, it.min.width, it.max.width), it.pb.width);
    }
    if (it.size.height) {
      it.size.height =
          maxf(clampf(*it.size.height, it.min.height, it.max.height), it.pb.height);
    }
    it.align = cn.align_self.value_or(align_items);
    it.grow = cn.grow;
    it.shrink = cn.shrink;
  }

  auto margin_main = [row](const detail::Item& it) {
    return row ? it.margin.left + it.margin.right : it.margin.top + it.margin.bottom;
  };
  auto margin_cross = [row](const detail::Item& it) {
    return row ? it.margin.top + it.margin.bottom : it.margin.left + it.margin.right;
  };
  auto cross_margin_auto = [row](const detail::Item& it) {
    return row ? (it.margin_auto.top || it.margin_auto.bottom)
               : (it.margin_auto.left || it.margin_auto.right);
  };

  // The item's content size along the main axis under a min-content or max-content
  // constraint (its own main size ignored when `sizing` is ContentSize).
  auto content_main = [&](const detail::Item& it, AvailableSpace constraint, SizingMode sizing) {
    LayoutInput q;
    q.known = make_size<Opt>(row, std::nullopt, it.cross_known);
    q.parent_size = inner_known;
    q.available = make_size(row, constraint, minus(cross_avail, margin_cross(it)));
    q.sizing = sizing;
    q.width_only = row;  // only the main size is read
    return main_of(layout_node(it.node, q, RunMode::ComputeSize), row);
  };

  // Content-based minimum size: the min-content size along the main axis, capped by a
  // definite main size and by the maximum size.
  auto automatic_minimum = [&](detail::Item& it) {
    float content = content_main(it, AvailableSpace::min_content(), SizingMode::ContentSize);
    if (const Opt& sz = main_of(it.size, row)) content = minf(content, *sz);
    if (const Opt& hi = main_of(it.max, row)) content = minf(content, *hi);
    it.min_main = maxf(content, main_of(it.pb, row));
    it.min_pending = false;
  };

  // An item's outer min-content or max-content contribution along the main axis: the larger
  // of its content size and its main size, held at its flex base size from above when it
  // cannot grow and from below when it cannot shrink, then clamped by its minimum (the
  // automatic minimum included) and maximum sizes.
  const bool min_content_main = main_avail.kind == AvailableSpace::Kind::MinContent;
  auto contribution = [&](detail::Item& it, bool min_content) {
    const Opt& pref = main_of(it.size, row);
    const bool growable = it.grow > 0.0F;
    const bool shrinkable = it.shrink > 0.0F;
    float v = 0.0F;
    // A value at least this large is never below the automatic minimum.
    float above_minimum = kInf;
    if (!growable && (!shrinkable || (pref && *pref >= it.base))) {
      v = it.base;
    } else {
      const float content =
          it.base_is_content && min_content == min_content_main
              ? it.base
              : content_main(it,
                             min_content ? AvailableSpace::min_content()
                                         : AvailableSpace::max_content(),
                             SizingMode::ContentSize);
      v = pref ? maxf(content, *pref) : content;
      above_minimum = content;
      if (!growable) v = minf(v, it.base);
      if (!shrinkable) v = maxf(v, it.base);
    }
    if (pref) above_minimum = minf(above_minimum, *pref);
    if (it.min_pending && v < above_minimum) automatic_minimum(it);
    return maxf(clampf(v, it.min_main, main_of(it.max, row)), main_of(it.pb, row)) +
           margin_main(it);
  };
  // The container's min-content or max-content inner main size: the items' contributions
  // side by side, or for the min-content size of a multi-line container the largest one.
  auto intrinsic_main = [&](bool min_content) {
    float sum = 0.0F;
    float largest = 0.0F;
    for (detail::Item& it : items) {
      const float c = contribution(it, min_content);
      sum += c;
      largest = maxf(largest, c);
    }
    if (items.empty()) return 0.0F;
    if (min_content && wrap) return largest;
    return sum + main_gap * static_cast<float>(items.size() - 1);
  };

  // The width of a single-line column under a min-content or max-content constraint is its
  // widest item's, which needs no heights: items are asked for their widths alone.
  if (in.width_only && !perform) {
    if (known.width) return {*known.width, 0.0F};
    if (!row && !wrap && !avail.width.is_definite()) {
      float line = 0.0F;
      for (detail::Item& it : items) {
        float w = 0.0F;
        if (it.size.width) {
          w = *it.size.width;
        } else {
          LayoutInput q;
          q.known = {std::nullopt, it.size.height};
          q.parent_size = inner_known;
          q.available = {minus(avail.width, margin_cross(it)), minus(avail.height, margin_main(it))};
          q.width_only = true;
          w = layout_node(it.node, q, RunMode::ComputeSize).width;
        }
        line = maxf(line, w + margin_cross(it));
      }
      line = maxf(clampf(line + pb.width, mn.width, mx.width), pb.width) - pb.width;
      const float inner = maxf(clampf(line + pb.width, mn.width, mx.width), pb.width) - pb.width;
      return {inner + pb.width, 0.0F};
    }
  }

  // The request that measures an item's hypothetical cross size at its target main size, the
  // request that lays it out at its used sizes, and whether stretching sets its used cross size.
  auto cross_input = [&](const detail::Item& it) {
    LayoutInput q;
    q.known = make_size<Opt>(row, it.target_main, std::nullopt);
    q.parent_size = inner_known;
    q.available = make_size(row, AvailableSpace::definite(it.target_main),
                            minus(cross_avail, margin_cross(it)));
    q.sizing = SizingMode::InherentSize;
    return q;
  };
  auto final_input = [&](const detail::Item& it) {
    LayoutInput q;
    q.known = make_size<Opt>(row, it.target_main, it.used_cross);
    q.parent_size = inner_known;
    q.available = make_size(row, AvailableSpace::definite(it.target_main),
                            AvailableSpace::definite(it.used_cross));
    q.sizing = SizingMode::InherentSize;
    return q;
  };
  auto stretched = [&](const detail::Item& it) {
    return it.align == AlignItems::Stretch && !cross_of(it.size, row) && !cross_margin_auto(it);
  };
  auto stretched_cross = [&](const detail::Item& it, float line_cross) {
    return maxf(clampf(line_cross - margin_cross(it), cross_of(it.min, row), cross_of(it.max, row)),
                cross_of(it.pb, row));
  };
  // Laying out an item in the same request again finds the result in its cache. So an item
  // can be measured and laid out as soon as the sizes it will get are known, while its subtree
  // is still in the processor's caches from the step before; in a large tree the other items'
  // subtrees push it out before the step that needs it. Where a guess of those sizes turns out
  // wrong, that step asks in another request and lays the item out again: only time is lost.
  const bool early = perform && reuse_;
  // In a wrapping container of definite main size an item that cannot grow and fits a line
  // keeps its hypothetical main size (a line shrinks only when one item alone overflows it).
  const bool early_main = early && wrap && inner_main_known.has_value();
  // An item's used cross size is its hypothetical one unless it is stretched; stretched in a
  // single line of known cross size, it fills that size.
  auto lay_out_early = [&](detail::Item& it) {
    if (stretched(it) && (wrap || !inner_cross_known)) return;
    it.used_cross = stretched(it) ? stretched_cross(it, *inner_cross_known) : it.hyp_cross;
    layout_node(it.node, final_input(it), RunMode::PerformLayout);
  };

  // Flex base size and hypothetical main size.
  for (detail::Item& it : items) {
    const float mc = margin_cross(it);
    it.cross_known = cross_of(it.size, row);
    // A stretched item of a single-line container with a definite cross size has a definite
    // cross size too.
    if (!it.cross_known && !wrap && inner_cross_known && it.align == AlignItems::Stretch &&
        !cross_margin_auto(it)) {
      it.cross_known = maxf(
          clampf(*inner_cross_known - mc, cross_of(it.min, row), cross_of(it.max, row)),
          cross_of(it.pb, row));
    }
    const Node& cn = nodes_[it.node];
    const Opt basis = resolve(cn.basis, inner_main_known);
    bool basis_definite = false;
    it.base_is_content = false;
    if (basis) {
      it.base = maxf(*basis, main_of(it.pb, row));
      basis_definite = true;
    } else if (const Opt& sz = main_of(it.size, row)) {
      it.base = *sz;
    } else {
      it.base = content_main(it, min_content_main ? AvailableSpace::min_content()
                                                  : AvailableSpace::max_content(),
                             SizingMode::InherentSize);
      it.base_is_content = true;
    }
    it.inner_base = maxf(it.base - main_of(it.pb, row), 0.0F);

    if ((row ? cn.min_width_auto : cn.min_height_auto) && !cn.no_auto_min) {
      // A base size taken from the content or from the main size is never below the automatic
      // minimum, which only matters once the item shrinks; a definite flex basis can be.
      it.min_pending = true;
      it.min_main = main_of(it.pb, row);
      if (basis_definite) {
        // The automatic minimum is at most the main size and the maximum size: when one of
        // them is within the basis, the content need not be measured to know it is too.
        Opt bound = main_of(it.size, row);
        if (const Opt& hi = main_of(it.max, row); hi && (!bound || *hi < *bound)) bound = hi;
        if (!bound || *bound > it.base) automatic_minimum(it);
      }
    } else {
      it.min_main = maxf(main_of(it.min, row).value_or(0.0F), main_of(it.pb, row));
    }
    it.hyp_main = maxf(clampf(it.base, it.min_main, main_of(it.max, row)), main_of(it.pb, row));
    it.outer_hyp_main = it.hyp_main + margin_main(it);
    if (early_main && it.grow == 0.0F && it.outer_hyp_main <= *inner_main_known) {
      it.target_main = it.hyp_main;
      it.hyp_cross = it.cross_known ? *it.cross_known
                                    : cross_of(layout_node(it.node, cross_input(it),
                                                           RunMode::ComputeSize),
                                               row);
      lay_out_early(it);
    }
  }

  // Inner main size of the container. An automatic size is fit-content: the max-content size
  // when it fits the available space, else the available space but never below the
  // min-content size (content that cannot shrink overflows instead of being crushed).
  float inner_main = 0.0F;
  if (inner_main_known) {
    inner_main = *inner_main_known;
  } else {
    float content = 0.0F;
    if (min_content_main) {
      content = intrinsic_main(true);
    } else {
      content = intrinsic_main(false);
      if (main_avail.is_definite() && content > main_avail.value) {
        content = maxf(intrinsic_main(true), main_avail.value);
      }
    }
    inner_main =
        maxf(clampf(content + pb_main, main_of(mn, row), main_of(mx, row)), pb_main) - pb_main;
  }

  if (in.width_only && !perform && row) return {inner_main + pb_main, 0.0F};

  // Flex lines, broken at the container's inner main size.
  if (!items.empty()) {
    if (!wrap) {
      lines.push_back({0, items.size()});
    } else {
      std::size_t begin = 0;
      float used = 0.0F;
      for (std::size_t i = 0; i < items.size(); ++i) {
        const float outer = items[i].outer_hyp_main;
        if (i > begin && used + main_gap + outer > inner_main + kWrapTolerance) {
          lines.push_back({begin, i});
          begin = i;
          used = outer;
        } else {
          used += (i > begin ? main_gap : 0.0F) + outer;
        }
      }
      lines.push_back({begin, items.size()});
    }
  }

  // A size request that already knows the cross size is answered once the main size is known:
  // flexing only moves space between the items.
  if (!perform && inner_cross_known) {
    return make_size(row, inner_main + pb_main, *inner_cross_known + pb_cross);
  }

  // Flexible lengths, line by line.
  for (const detail::Line& l : lines) {
    const float gaps = main_gap * static_cast<float>(l.end - l.begin - 1);
    float sum_hyp = 0.0F;
    for (std::size_t i = l.begin; i < l.end; ++i) sum_hyp += items[i].outer_hyp_main;
    const bool growing = sum_hyp + gaps < inner_main;
    // Pending automatic minimums only matter when the line really shrinks.
    const bool shrinking = sum_hyp + gaps > inner_main;
    bool flexible = false;
    for (std::size_t i = l.begin; i < l.end && !flexible; ++i) {
      flexible = growing ? items[i].grow > 0.0F : (shrinking && items[i].shrink > 0.0F);
    }
    if (!flexible) {
      // No free space to share, or nobody to share it: every item keeps its hypothetical size.
      for (std::size_t i = l.begin; i < l.end; ++i) items[i].target_main = items[i].hyp_main;
      continue;
    }
    for (std::size_t i = l.begin; i < l.end; ++i) {
      detail::Item& it = items[i];
      const float factor = growing ? it.grow : it.shrink;
      if (shrinking && factor > 0.0F && it.min_pending) automatic_minimum(it);
      it.target_main = it.hyp_main;
      it.frozen = factor == 0.0F || (growing && it.base > it.hyp_main) ||
                  (!growing && it.base < it.hyp_main);
    }
    float initial_free = inner_main - gaps;
    for (std::size_t i = l.begin; i < l.end; ++i) {
      const detail::Item& it = items[i];
      initial_free -= (it.frozen ? it.target_main : it.base) + margin_main(it);
    }
    for (std::size_t round = 0; round <= l.end - l.begin; ++round) {
      float free = inner_main - gaps;
      float factors = 0.0F;
      float scaled_sum = 0.0F;
      bool any = false;
      for (std::size_t i = l.begin; i < l.end; ++i) {
        const detail::Item& it = items[i];
        free -= (it.frozen ? it.target_main : it.base) + margin_main(it);
        if (!it.frozen) {
          any = true;
          factors += growing ? it.grow : it.shrink;
          scaled_sum += it.shrink * it.inner_base;
        }
      }
      if (!any) break;
      if (factors < 1.0F) {
        const float scaled = initial_free * factors;
        if (std::fabs(scaled) < std::fabs(free)) free = scaled;
      }
      float total_violation = 0.0F;
      for (std::size_t i = l.begin; i < l.end; ++i) {
        detail::Item& it = items[i];
        if (it.frozen) continue;
        float target = it.base;
        if (std::isfinite(free)) {
          if (growing && free > 0.0F && factors > 0.0F) {
            target = it.base + free * it.grow / factors;
          } else if (!growing && free < 0.0F && scaled_sum > 0.0F) {
            target = it.base - std::fabs(free) * (it.shrink * it.inner_base) / scaled_sum;
          }
        }
        const float clamped = maxf(clampf(target, it.min_main, main_of(it.max, row)),
                                        main_of(it.pb, row));
        it.violation = clamped - target;
        total_violation += it.violation;
        it.target_main = clamped;
      }
      for (std::size_t i = l.begin; i < l.end; ++i) {
        detail::Item& it = items[i];
        if (it.frozen) continue;
        if (total_violation == 0.0F || (total_violation > 0.0F && it.violation > 0.0F) ||
            (total_violation < 0.0F && it.violation < 0.0F)) {
          it.frozen = true;
        }
      }
    }
  }

  // Hypothetical cross sizes and line cross sizes. An item is laid out as soon as its used
  // cross size is known, while its subtree is still cached from measuring it.
  for (detail::Item& it : items) {
    if (it.cross_known) {
      it.hyp_cross = *it.cross_known;
    } else {
      it.hyp_cross = cross_of(layout_node(it.node, cross_input(it), RunMode::ComputeSize), row);
    }
    if (early) lay_out_early(it);
  }
  for (detail::Line& l : lines) {
    if (!wrap && inner_cross_known) {
      l.cross = *inner_cross_known;
      continue;
    }
    float c = 0.0F;
    for (std::size_t i = l.begin; i < l.end; ++i) {
      c = maxf(c, items[i].hyp_cross + margin_cross(items[i]));
    }
    if (!wrap) {
      c = maxf(clampf(c + pb_cross, cross_of(mn, row), cross_of(mx, row)), pb_cross) - pb_cross;
    }
    l.cross = c;
  }
  float lines_sum = lines.empty() ? 0.0F : cross_gap * static_cast<float>(lines.size() - 1);
  for (const detail::Line& l : lines) lines_sum += l.cross;
  float inner_cross = 0.0F;
  if (inner_cross_known) {
    inner_cross = *inner_cross_known;
  } else {
    inner_cross = maxf(clampf(lines_sum + pb_cross, cross_of(mn, row), cross_of(mx, row)),
                       pb_cross) -
                  pb_cross;
  }
  const Size<float> outer_size = make_size(row, inner_main + pb_main, inner_cross + pb_cross);
  if (!perform) return outer_size;

  const bool own_percent = nodes_[index].any_percent;
  const Point<float> content_start =
      own_percent ? Point<float>{own.padding.left + own.border.left, own.padding.top + own.border.top}
                  : nodes_[index].box.content_start;

  // Lines along the cross axis (align-content applies to multi-line containers only).
  {
    Distribution d{};
    if (wrap && !lines.empty()) {
      float free = inner_cross - lines_sum;
      if (align_content == AlignContent::Stretch && free > 0.0F) {
        const float extra = free / static_cast<float>(lines.size());
        for (detail::Line& l : lines) l.cross += extra;
        free = 0.0F;
      }
      d = distribute(align_content, free, lines.size(), wrap_reverse);
    }
    float pos = d.leading;
    for (detail::Line& l : lines) {
      l.offset = pos;
      pos += l.cross + cross_gap + d.between;
    }
  }

  const float main_start_edge = row ? content_start.x : content_start.y;
  const float cross_start_edge = row ? content_start.y : content_start.x;
  for (const detail::Line& l : lines) {
    // Used cross sizes: stretching fills the line.
    for (std::size_t i = l.begin; i < l.end; ++i) {
      detail::Item& it = items[i];
      it.used_cross = stretched(it) ? stretched_cross(it, l.cross) : it.hyp_cross;
    }
    // Main axis: automatic margins take positive free space first, else justify-content.
    const std::size_t count = l.end - l.begin;
    float used_main = main_gap * static_cast<float>(count - 1);
    std::size_t auto_margins = 0;
    for (std::size_t i = l.begin; i < l.end; ++i) {
      detail::Item& it = items[i];
      used_main += it.target_main + margin_main(it);
      auto_margins += static_cast<std::size_t>(main_start(it.margin_auto, row)) +
                      static_cast<std::size_t>(main_end(it.margin_auto, row));
    }
    const float free_main = inner_main - used_main;
    Distribution d{};
    if (free_main > 0.0F && auto_margins > 0) {
      const float each = free_main / static_cast<float>(auto_margins);
      for (std::size_t i = l.begin; i < l.end; ++i) {
        detail::Item& it = items[i];
        if (main_start(it.margin_auto, row)) main_start(it.margin, row) += each;
        if (main_end(it.margin_auto, row)) main_end(it.margin, row) += each;
      }
    } else {
      d = distribute(justify, free_main, count, reverse);
    }
    float cursor = d.leading;
    const float line_phys =
        wrap_reverse ? inner_cross - l.offset - l.cross : l.offset;
    for (std::size_t i = l.begin; i < l.end; ++i) {
      detail::Item& it = items[i];
      const float outer_main = it.target_main + margin_main(it);
      const float phys_main = reverse ? inner_main - cursor - outer_main : cursor;
      const float main_pos = main_start_edge + phys_main + main_start(it.margin, row);
      cursor += outer_main + main_gap + d.between;

      float free_cross = l.cross - it.used_cross - margin_cross(it);
      float cross_offset = 0.0F;
      if (cross_margin_auto(it)) {
        if (free_cross > 0.0F) {
          const bool s_auto = cross_start(it.margin_auto, row);
          const bool e_auto = cross_end(it.margin_auto, row);
          if (s_auto && e_auto) {
            cross_start(it.margin, row) += free_cross / 2.0F;
          } else if (s_auto) {
            cross_start(it.margin, row) += free_cross;
          }
        }
      } else {
        const float rel = align_offset(it.align, free_cross, wrap_reverse);
        cross_offset = wrap_reverse ? free_cross - rel : rel;
      }
      const float cross_pos =
          cross_start_edge + line_phys + cross_offset + cross_start(it.margin, row);

      float x = row ? main_pos : cross_pos;
      float y = row ? cross_pos : main_pos;
      if (it.inset.left) {
        x += *it.inset.left;
      } else if (it.inset.right) {
        x -= *it.inset.right;
      }
      if (it.inset.top) {
        y += *it.inset.top;
      } else if (it.inset.bottom) {
        y -= *it.inset.bottom;
      }
      layout_node(it.node, final_input(it), RunMode::PerformLayout);
      place(it.node, Layout{{x, y}, make_size(row, it.target_main, it.used_cross)});
    }
  }

  // Absolutely positioned children: their containing block is the padding box. Borders without
  // percentages resolve against nothing, as they did for the record.
  if (absolutes.empty()) return outer_size;
  const Edges<float> bor = own_percent ? own.border : resolve_box_edges(s.border, std::nullopt);
  const Size<float> cb{maxf(outer_size.width - bor.left - bor.right, 0.0F),
                       maxf(outer_size.height - bor.top - bor.bottom, 0.0F)};
  const Size<Opt> cbo{cb.width, cb.height};
  for (const std::uint32_t ci : absolutes) {
    const Style& cs = styles_[ci];
    const Edges<float> m = resolve_margins(cs.margin, cb.width);
    const Opt l = resolve(cs.inset.left, cb.width);
    const Opt r = resolve(cs.inset.right, cb.width);
    const Opt t = resolve(cs.inset.top, cb.height);
    const Opt b = resolve(cs.inset.bottom, cb.height);
    const Edges<float> cp = resolve_box_edges(cs.padding, cb.width);
    const Edges<float> cbd = resolve_box_edges(cs.border, cb.width);
    const Size<float> cpb{cp.left + cp.right + cbd.left + cbd.right,
                          cp.top + cp.bottom + cbd.top + cbd.bottom};
    const Size<Opt> cmin = resolve_size(cs.min_size, cbo);
    const Size<Opt> cmax = resolve_size(cs.max_size, cbo);
    Size<Opt> sz = resolve_size(cs.size, cbo);
    if (sz.width) sz.width = maxf(clampf(*sz.width, cmin.width, cmax.width), cpb.width);
    if (sz.height) sz.height = maxf(clampf(*sz.height, cmin.height, cmax.height), cpb.height);
    if (!sz.width && l && r) {
      sz.width = maxf(clampf(cb.width - *l - *r - m.left - m.right, cmin.width, cmax.width),
                           cpb.width);
    }
    if (!sz.height && t && b) {
      sz.height = maxf(
          clampf(cb.height - *t - *b - m.top - m.bottom, cmin.height, cmax.height), cpb.height);
    }
    if (!sz.width || !sz.height) {
      LayoutInput q;
      q.known = sz;
      q.parent_size = cbo;
      q.available = {AvailableSpace::definite(maxf(
                         cb.width - l.value_or(0.0F) - r.value_or(0.0F) - m.left - m.right, 0.0F)),
                     AvailableSpace::definite(maxf(
                         cb.height - t.value_or(0.0F) - b.value_or(0.0F) - m.top - m.bottom, 0.0F))};
      q.sizing = SizingMode::InherentSize;
      const Size<float> measured = layout_node(ci, q, RunMode::ComputeSize);
      if (!sz.width) sz.width = measured.width;
      if (!sz.height) sz.height = measured.height;
    }
    const Size<float> final_size{*sz.width, *sz.height};
    LayoutInput q;
    q.known = {final_size.width, final_size.height};
    q.parent_size = cbo;
    q.available = {AvailableSpace::definite(final_size.width),
                   AvailableSpace::definite(final_size.height)};
    q.sizing = SizingMode::InherentSize;
    layout_node(ci, q, RunMode::PerformLayout);

    // Without insets on an axis, the child sits where it would as the sole flex item.
    const float outer_main = main_of(final_size, row) + (row ? m.left + m.right : m.top + m.bottom);
    const float outer_cross =
        cross_of(final_size, row) + (row ? m.top + m.bottom : m.left + m.right);
    const float free_main = inner_main - outer_main;
    const float rel_main = distribute(justify, free_main, 1, reverse).leading;
    const float static_main = main_start_edge + (reverse ? free_main - rel_main : rel_main) +
                              (row ? m.left : m.top);
    const float free_cross = inner_cross - outer_cross;
    float rel_cross = 0.0F;
    if (wrap && align_content != AlignContent::Stretch) {
      rel_cross = distribute(align_content, free_cross, 1, wrap_reverse).leading;
    } else {
      rel_cross = align_offset(cs.align_self.value_or(align_items), free_cross, wrap_reverse);
    }
    const float static_cross = cross_start_edge +
                               (wrap_reverse ? free_cross - rel_cross : rel_cross) +
                               (row ? m.top : m.left);
    float x = 0.0F;
    if (l) {
      x = bor.left + *l + m.left;
    } else if (r) {
      x = outer_size.width - bor.right - *r - m.right - final_size.width;
    } else {
      x = row ? static_main : static_cross;
    }
    float y = 0.0F;
    if (t) {
      y = bor.top + *t + m.top;
    } else if (b) {
      y = outer_size.height - bor.bottom - *b - m.bottom - final_size.height;
    } else {
      y = row ? static_cross : static_main;
    }
    place(ci, Layout{{x, y}, final_size});
  }
  return outer_size;
}

}  // namespace vistral_layout::flex
