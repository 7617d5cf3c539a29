// The layout tree: flattening into absolute rectangles, rounding, table reuse, errors, the
// measure callback's inputs, and cached results across passes.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <map>
#include <optional>
#include <random>
#include <utility>
#include <new>
#include <vector>

#include "layout_support.hpp"

#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

// Counts heap allocations so a test can show that a steady pass allocates nothing for its table.
namespace {
// Off by default, so that allocations by GoogleTest and by the other tests stay out of the count.
// The atomics keep the replaced operator new free of data races if several threads allocate.
std::atomic<bool> g_counting{false};
std::atomic<std::size_t> g_allocations{0};
}  // namespace

// Replaces the allocator for the whole test program, not just this test. malloc(0) may return
// null, which would look like a failure here, so a request for zero bytes asks for one.
void* operator new(std::size_t n) {
  if (g_counting.load(std::memory_order_relaxed)) g_allocations.fetch_add(1);
  if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
  throw std::bad_alloc();
}
// Memory comes from malloc above, so both the plain and the sized form of delete must hand it to
// free.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

using namespace layout_test;
using flex::AlignItems;
using flex::Display;
using flex::FlexDirection;

// A row root holding n leaves of 10x10.
NodeId flat_tree(LayoutTree& t, std::size_t n) {
  std::vector<NodeId> kids;
  for (std::size_t i = 0; i < n; ++i) kids.push_back(*t.leaf(sized(10, 10)));
  Style root;
  // A 1000-pixel line holds 100 leaves, so 999 of them wrap on to ten lines instead of being
  // shrunk into one. The tree has n + 1 nodes, counting the root.
  root.flex_wrap = flex::FlexWrap::Wrap;
  root.size = {px(1000), px(1000)};
  return *t.node(root, kids);
}

TEST(LayoutTree, RootWithoutChildrenGivesOneEntry) {
  LayoutTree t;
  // The root's own 30x40 wins over the 800x600 on offer.
  NodeId root = *t.leaf(sized(30, 40));
  auto out = t.compute(root, 800, 600);
  ASSERT_TRUE(out.has_value());
  EXPECT_EQ(out->rects.size(), 1u);
  EXPECT_EQ(out->get(root), (Rect{0, 0, 30, 40}));
}

TEST(LayoutTree, RootMarginIsPartOfEveryAbsoluteRect) {
  LayoutTree t;
  NodeId inner = *t.leaf(sized(10, 10));
  Style mid_style = sized(50, 50);
  mid_style.padding = all_lp(5);
  NodeId mid = *t.node(mid_style, {inner});
  Style root_style = sized(100, 100);
  // The first entry is the left edge and the third the top, hence the root at (20, 30). The inner
  // leaf then adds the 5 pixels of padding of its parent: 20 + 5 and 30 + 5.
  root_style.margin = {px(20), px(0), px(30), px(0)};
  root_style.align_items = AlignItems::FlexStart;
  NodeId root = *t.node(root_style, {mid});
  auto out = t.compute(root, 800, 600);
  ASSERT_TRUE(out.has_value());
  EXPECT_EQ(out->get(root), (Rect{20, 30, 100, 100}));
  EXPECT_EQ(out->get(mid), (Rect{20, 30, 50, 50}));
  EXPECT_EQ(out->get(inner), (Rect{25, 35, 10, 10}));
}

TEST(LayoutTree, SiblingsOfFractionalWidthShareEdges) {
  LayoutTree t;
  Style s;
  // Exact edges lie at 0, 10.4 and 20.8 and round to 0, 10 and 21. Widths are the difference of
  // rounded edges, so the second leaf is 11 wide although 10.4 alone would round to 10. Rounding
  // sizes on their own would leave a gap at 20.8.
  s.size = {px(10.4F), px(10)};
  NodeId a = *t.leaf(s);
  NodeId b = *t.leaf(s);
  NodeId root = *t.node(sized(100, 10), {a, b});
  auto out = t.compute(root, 100, 10);
  ASSERT_TRUE(out.has_value());
  EXPECT_EQ(out->get(a), (Rect{0, 0, 10, 10}));
  EXPECT_EQ(out->get(b), (Rect{10, 0, 11, 10}));  // [10, 21)
  // The engine keeps the exact layout beside the rounded one.
  EXPECT_FLOAT_EQ(t.engine().unrounded_layout(b)->location.x, 10.4F);
}

TEST(LayoutTree, FractionalSizesGiveWholeNumbers) {
  LayoutTree t;
  TextMeasure m;
  std::vector<NodeId> kids;
  for (int i = 0; i < 7; ++i) {
    Style s;
    // Growth factors, margins, padding and gaps are all fractional, so nearly every exact edge
    // falls between pixels before rounding.
    s.flex_grow = 1.0F + static_cast<float>(i) * 0.37F;
    s.margin.left = px(0.33F * static_cast<float>(i));
    s.padding = all_lp(1.25F);
    NodeId id = *t.leaf(s);
    m.add(id, {7.3F, 11.9F});
    kids.push_back(id);
  }
  Style col;
  col.flex_direction = FlexDirection::Column;
  col.margin = {px(3.7F), px(0), px(2.2F), px(0)};
  col.padding = all_lp(0.6F);
  col.gap.height = lpx(1.7F);
  NodeId inner = *t.node(col, {*t.leaf(sized(13.3F, 9.9F)), *t.leaf(sized(5.5F, 4.45F))});
  kids.push_back(inner);
  Style root;
  root.size = {px(333.3F), px(77.7F)};
  root.margin = {px(0.5F), px(0), px(1.49F), px(0)};
  root.gap.width = lpx(2.3F);
  NodeId r = *t.node(root, kids);
  // The nullopt says there is no earlier table to reuse.
  auto out = t.compute_with_measure_reciclando(r, 1001.7F, 603.3F, m, std::nullopt);
  ASSERT_TRUE(out.has_value());
  // Seven text leaves, two leaves in the column, the column and the root.
  EXPECT_EQ(out->rects.size(), 11u);
  out->rects.for_each([](NodeId, const Rect& rect) {
    EXPECT_EQ(rect.x, std::round(rect.x));
    EXPECT_EQ(rect.y, std::round(rect.y));
    EXPECT_EQ(rect.width, std::round(rect.width));
    EXPECT_EQ(rect.height, std::round(rect.height));
  });
  // Neighbours share their edge: each left edge is the previous right edge plus the rounded gap
  // and margin, never a pixel of crack from independent rounding of sizes.
  auto first = *out->get(kids[0]);
  EXPECT_EQ(first.x, 1.0F);  // root margin 0.5 rounds to 1 (halves away from zero)
}

TEST(LayoutTree, UnreachableIdsHaveNoEntry) {
  LayoutTree t;
  NodeId old_leaf = *t.leaf(sized(10, 10));
  NodeId old_root = *t.node(sized(50, 50), {old_leaf});
  auto first = t.compute(old_root, 100, 100);
  ASSERT_TRUE(first.has_value());
  ASSERT_TRUE(first->get(old_leaf).has_value());

  // A second root in the same tree: the first subtree is not reachable from it.
  NodeId other = *t.node(sized(20, 20), {*t.leaf(sized(5, 5))});
  // The table of the first root is handed over on purpose: its two entries have to be dropped, not
  // carried into the result of another root.
  auto second = t.compute_with_measure_reciclando(
      other, 100, 100, [](auto, auto, NodeId, const void*, const Style&) { return Sz{0, 0}; },
      std::move(*first));
  ASSERT_TRUE(second.has_value());
  EXPECT_FALSE(second->get(old_leaf).has_value());
  EXPECT_FALSE(second->get(old_root).has_value());
  // The new root and its 5x5 leaf.
  EXPECT_EQ(second->rects.size(), 2u);

  // After clear every old id is gone, even where the new node reuses the slot.
  t.clear();
  NodeId fresh = *t.leaf(sized(7, 7));
  // An id holds a generation beside its slot, so a node made after clear differs from the old one
  // even in the same slot. Without that, old_leaf would read the rectangle of fresh.
  EXPECT_NE(fresh, old_leaf);
  EXPECT_FALSE(t.engine().contains(old_leaf));
  auto third = t.compute(fresh, 100, 100);
  ASSERT_TRUE(third.has_value());
  EXPECT_FALSE(third->get(old_leaf).has_value());
  EXPECT_EQ(third->get(fresh), (Rect{0, 0, 7, 7}));
}

TEST(LayoutTree, RootThatIsNotANodeGivesAnEmptyTable) {
  LayoutTree t;
  NodeId a = *t.leaf(sized(10, 10));
  t.clear();
  // The id went stale with clear. Laying out from it is not an error at this level: the pass
  // succeeds and the table has no entries.
  auto out = t.compute(a, 100, 100);
  ASSERT_TRUE(out.has_value());
  EXPECT_TRUE(out->rects.empty());
  EXPECT_FALSE(out->get(NodeId{}).has_value());
}

TEST(LayoutTree, OddAvailableSizesNeitherCrashNorHang) {
  LayoutTree t;
  TextMeasure m;
  NodeId text = *t.leaf(Style{});
  m.add(text, {30, 30});
  Style grow;
  grow.flex_grow = 1;
  NodeId filler = *t.leaf(grow);
  Style root;
  // Percentages make the root depend directly on the available size, so an odd value reaches the
  // arithmetic instead of being hidden by a fixed size.
  root.size = {pct(1.0F), pct(0.5F)};
  root.flex_wrap = flex::FlexWrap::Wrap;
  NodeId r = *t.node(root, {text, filler});
  const float inf = std::numeric_limits<float>::infinity();
  // This round checks that each pass ends and that the root, the text and the filler all have an
  // entry. The rectangles themselves are checked further down.
  for (auto [w, h] : std::vector<std::pair<float, float>>{
           {std::nanf(""), 100}, {inf, inf}, {-50, -10}, {0, 0}, {1e30F, 1e30F}}) {
    auto out = t.compute_with_measure_reciclando(r, w, h, m, std::nullopt);
    ASSERT_TRUE(out.has_value());
    EXPECT_EQ(out->rects.size(), 3u);
  }
  // The root asks for 100% of the width, so without the clamp it would come out as -50.
  auto out = t.compute_with_measure_reciclando(r, -50, -10, m, std::nullopt);
  EXPECT_EQ(out->get(r)->width, 0.0F);  // negative space counts as none
  for (auto [w, h] : std::vector<std::pair<float, float>>{
           {std::nanf(""), 100}, {inf, inf}, {-inf, 50}, {100, std::nanf("")}}) {
    out = t.compute_with_measure_reciclando(r, w, h, m, std::nullopt);
    ASSERT_TRUE(out.has_value());
    // A NaN or an infinity in any one field would spread to descendants through the summed
    // offsets, so all four fields of each rectangle are checked.
    out->rects.for_each([](NodeId, const Rect& rect) {
      for (float x : {rect.x, rect.y, rect.width, rect.height}) EXPECT_TRUE(std::isfinite(x));
    });
  }
  // Unbounded space lays the content out as if unconstrained: the text on one line.
  out = t.compute_with_measure_reciclando(text, inf, inf, m, std::nullopt);
  // The text leaf is laid out as the root here, although it has a parent. Its width is 30 + 10 +
  // 30 = 70 on one 20-pixel line.
  EXPECT_EQ(out->get(text), (Rect{0, 0, 70, 20}));
}

// A style value that is not a finite number counts as the property's initial value: the
// layout is the one of the style without it, and no rectangle holds a NaN or an infinity.
TEST(LayoutTree, NonFiniteStyleValuesCountAsInitialValues) {
  using Set = void (*)(Style&, float);
  // One row of the table below: how to set a property to a given value, and on which node.
  struct Prop {
    const char* name;
    bool on_root;  // a container property, set on the root instead of the first leaf
    Set set;
    // Applied to the reference tree as well as to the tree under test, so it cannot cause a
    // difference between them. Null when the property matters without help.
    void (*context)(Style&) = nullptr;  // finite settings that make the property matter
  };
  const std::vector<Prop> props = {
      {"margin-left", false, [](Style& s, float v) { s.margin.left = px(v); }},
      {"margin-top %", false, [](Style& s, float v) { s.margin.top = pct(v); }},
      {"margin-right", false, [](Style& s, float v) { s.margin.right = px(v); }},
      {"padding", false, [](Style& s, float v) { s.padding = all_lp(v); }},
      {"padding-left %", false, [](Style& s, float v) { s.padding.left = lpct(v); }},
      {"border", false, [](Style& s, float v) { s.border = all_lp(v); }},
      {"width", false, [](Style& s, float v) { s.size.width = px(v); }},
      {"height %", false, [](Style& s, float v) { s.size.height = pct(v); }},
      {"min-width", false, [](Style& s, float v) { s.min_size.width = px(v); }},
      {"min-height", false, [](Style& s, float v) { s.min_size.height = px(v); }},
      {"max-width", false, [](Style& s, float v) { s.max_size.width = px(v); }},
      {"max-height %", false, [](Style& s, float v) { s.max_size.height = pct(v); }},
      {"flex-basis", false, [](Style& s, float v) { s.flex_basis = px(v); }},
      {"flex-basis %", false, [](Style& s, float v) { s.flex_basis = pct(v); }},
      {"flex-grow", false, [](Style& s, float v) { s.flex_grow = v; }},
      {"flex-shrink", false, [](Style& s, float v) { s.flex_shrink = v; },
       [](Style& s) { s.size.width = px(250); }},  // overflows, so shrinking matters
      {"relative inset", false, [](Style& s, float v) {
         // Two sides in one entry, so a length and a percentage are both covered.
         s.inset.left = px(v);
         s.inset.top = pct(v);
       }},
      {"absolute insets", false, [](Style& s, float v) { s.inset = {px(v), px(v), pct(v), px(v)}; },
       [](Style& s) { s.position = flex::Position::Absolute; }},
      {"column gap", true, [](Style& s, float v) { s.gap.width = lpx(v); }},
      {"row gap %", true, [](Style& s, float v) { s.gap.height = lpct(v); },
       [](Style& s) { s.flex_wrap = flex::FlexWrap::Wrap; }},
      {"container padding", true, [](Style& s, float v) { s.padding = all_lp(v); }},
      {"container border %", true, [](Style& s, float v) { s.border.left = lpct(v); }},
      {"container width", true, [](Style& s, float v) { s.size.width = px(v); },
       [](Style& s) { s.size.width = autod(); }},
      {"container max-height", true, [](Style& s, float v) { s.max_size.height = px(v); }},
  };
  const float inf = std::numeric_limits<float>::infinity();
  // Keeps a tree together with the measure that knows its leaf ids, since word widths are looked
  // up by id.
  struct Built {
    LayoutTree tree;
    TextMeasure text;
    NodeId first, second, root;
  };
  // A 200x100 row holding a text leaf (with the property) and a 10x10 leaf.
  auto build = [](Built& b, const Prop& p, std::optional<float> v) {
    Style first;
    Style root = sized(200, 100);
    Style& target = p.on_root ? root : first;
    // Must run before the tested value is set. For the container width it resets the 200 of the
    // root to auto, the value a bad width falls back to. Otherwise the reference would keep 200
    // and could not match.
    if (p.context != nullptr) p.context(target);
    // With nullopt the property is left untouched, which gives the reference.
    if (v) p.set(target, *v);
    b.first = *b.tree.leaf(first);
    // On one line the words take 30 + 10 + 40 = 80 pixels. With the 10-pixel sibling that is 90 of
    // 200, so nothing shrinks unless a property or its context makes it.
    b.text.add(b.first, {30, 40});
    b.second = *b.tree.leaf(sized(10, 10));
    b.root = *b.tree.node(root, {b.first, b.second});
  };
  for (const Prop& p : props) {
    // Rebuilt for each property, because the context may change the layout to compare with.
    Built reference;
    build(reference, p, std::nullopt);
    auto want = reference.tree.compute_with_measure_reciclando(reference.root, 200, 100,
                                                               reference.text, std::nullopt);
    ASSERT_TRUE(want.has_value());
    // NaN and the two infinities fail different tests: NaN compares false with everything, while
    // an infinity passes a check such as v > 0.
    for (float bad : {std::nanf(""), inf, -inf}) {
      SCOPED_TRACE(::testing::Message() << p.name << " = " << bad);
      Built b;
      build(b, p, bad);
      auto got = b.tree.compute_with_measure_reciclando(b.root, 200, 100, b.text, std::nullopt);
      ASSERT_TRUE(got.has_value());
      // The two trees are separate, so nodes are paired by their role and not by comparing ids
      // across trees.
      for (auto [mine, theirs] : {std::pair{b.first, reference.first},
                                  std::pair{b.second, reference.second},
                                  std::pair{b.root, reference.root}}) {
        const Rect r = *got->get(mine);
        for (float x : {r.x, r.y, r.width, r.height}) EXPECT_TRUE(std::isfinite(x));
        EXPECT_EQ(r, *want->get(theirs));
      }
      // The stored style holds the initial value, so it equals the style without the value.
      const NodeId target = p.on_root ? b.root : b.first;
      const NodeId plain = p.on_root ? reference.root : reference.first;
      EXPECT_TRUE(*b.tree.engine().style(target) == *reference.tree.engine().style(plain));
    }
  }
}

TEST(LayoutTree, NonFiniteStyleValuesFallBackWhenSetLater) {
  LayoutTree t;
  NodeId a = *t.leaf(sized(20, 10));
  NodeId b = *t.leaf(sized(10, 10));
  NodeId root = *t.node(sized(200, 100), {a, b});
  // The first pass fills the caches with the good style, so the next one also shows that the new
  // style takes effect over them.
  ASSERT_TRUE(t.compute(root, 200, 100).has_value());
  // The NaN margin counts as 0, so the leaf stays at x = 0. The infinite height counts as auto, so
  // the leaf stretches to the 100 pixels of the row. The width of 20 is finite and stays, which
  // leaves b at x = 20.
  Style bad = sized(20, 10);
  bad.margin.left = px(std::nanf(""));
  bad.size.height = px(std::numeric_limits<float>::infinity());
  // The same fallback has to apply here as when a leaf is created, since a style can enter the
  // engine by either way.
  ASSERT_TRUE(t.engine().set_style(a, bad));
  auto out = t.compute(root, 200, 100);
  ASSERT_TRUE(out.has_value());
  EXPECT_EQ(out->get(a), (Rect{0, 0, 20, 100}));  // auto height: stretched
  EXPECT_EQ(out->get(b), (Rect{20, 0, 10, 10}));
}

TEST(LayoutTree, TableCapacityFollowsTheFrames) {
  LayoutTree t;
  NodeId big = flat_tree(t, 999);  // 1000 nodes
  auto out = t.compute(big, 1000, 1000);
  ASSERT_TRUE(out.has_value());
  ASSERT_EQ(out->rects.size(), 1000u);
  const std::size_t big_capacity = out->rects.capacity();
  EXPECT_GE(big_capacity, 1000u);
  // An upper bound as well as a lower one, so that growth which overshoots wildly is caught too.
  EXPECT_LE(big_capacity, 2048u);

  t.clear();
  // Ten nodes now, but the table passed in still holds the 1000 entries of the big tree.
  NodeId small = flat_tree(t, 9);  // 10 nodes
  out = t.compute_with_measure_reciclando(
      small, 1000, 1000, [](auto, auto, NodeId, const void*, const Style&) { return Sz{}; },
      std::move(*out));
  ASSERT_TRUE(out.has_value());
  // The table still held 1000 entries when it was emptied: it keeps its room.
  EXPECT_EQ(out->rects.size(), 10u);
  EXPECT_EQ(out->rects.capacity(), big_capacity);

  auto measure = [](auto, auto, NodeId, const void*, const Style&) { return Sz{}; };
  // Shrinking is judged by what the table held just before it was emptied. That was 1000 entries
  // in the pass before and is 10 here, so the room is given back one pass late. A single small
  // frame between large ones therefore costs no new storage.
  out = t.compute_with_measure_reciclando(small, 1000, 1000, measure, std::move(*out));
  ASSERT_TRUE(out.has_value());
  // 10 entries in room for ~1800: shrunk to room for at least 20, far less than before.
  EXPECT_EQ(out->rects.size(), 10u);
  const std::size_t small_capacity = out->rects.capacity();
  EXPECT_GE(small_capacity, 20u);
  // The bound of 40 is four times the 10 entries. Room within it is not shrunk again by the rule
  // tested in LimpiarRule, so the size settles instead of changing on each pass.
  EXPECT_LE(small_capacity, 40u);

  // Steady passes keep the same storage.
  for (int i = 0; i < 3; ++i) {
    out = t.compute_with_measure_reciclando(small, 1000, 1000, measure, std::move(*out));
    ASSERT_TRUE(out.has_value());
    EXPECT_EQ(out->rects.capacity(), small_capacity);
    EXPECT_EQ(out->rects.size(), 10u);
  }
}

// limpiar empties the table and decides about its storage from the count it held. Room up to four
// times that count is kept; beyond that it shrinks to room for at least twice the count.
TEST(LayoutTree, LimpiarRule) {
  ComputedLayout c;
  EXPECT_EQ(c.rects.capacity(), 0u);
  c.limpiar();  // empty table: nothing to shrink
  EXPECT_EQ(c.rects.capacity(), 0u);
  for (std::uint64_t i = 1; i <= 100; ++i) c.rects.insert(NodeId::from_bits(i), Rect{});
  // At least 100, as the table holds 100 entries. That puts it above 4 x 20 = 80, so the second
  // limpiar below has to shrink.
  const std::size_t cap = c.rects.capacity();
  c.limpiar();  // held 100 in room for cap <= 400: kept
  EXPECT_EQ(c.rects.capacity(), cap);
  EXPECT_TRUE(c.rects.empty());
  // Refilled with fewer entries and no shrink in between: the room left from the first 100 is what
  // limpiar now finds too large.
  for (std::uint64_t i = 1; i <= 20; ++i) c.rects.insert(NodeId::from_bits(i), Rect{});
  c.limpiar();  // 20 in room for > 80: shrunk to room for at least 40
  EXPECT_LT(c.rects.capacity(), cap);
  EXPECT_GE(c.rects.capacity(), 40u);
  EXPECT_TRUE(c.rects.empty());
  EXPECT_FALSE(c.get(NodeId::from_bits(3)).has_value());
}

// Random inserts, over ordinary ids and ids counted down from the largest value (on both sides
// of where those stop being kept apart), with emptyings and shrinks in between: the table holds
// what a plain ordered map given the same steps holds, and every step that changes it bumps
// its version.
TEST(LayoutTree, TableMatchesAPlainMapOverRandomSteps) {
  for (std::uint32_t seed = 1; seed <= 40; ++seed) {
    // Puts the seed in a failure message, so a failing run can be repeated with that seed alone.
    SCOPED_TRACE(seed);
    std::mt19937_64 rng(seed);
    // Returns 0 to n - 1, both included, so n must be at least 1: for n = 0 the upper bound would
    // wrap round.
    auto pick = [&](std::uint64_t n) { return std::uniform_int_distribution<std::uint64_t>(0, n - 1)(rng); };
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    const std::uint64_t span = RectMap::kTopSpan;
    // Each range is narrow, so keys often repeat within 3000 steps and inserts overwrite existing
    // entries as well as adding new ones.
    auto key = [&]() -> std::uint64_t {
      switch (pick(5)) {
        case 0: return pick(300);                                // ordinary ids
        // The upper 32 bits hold the generation, so ids that share a slot number must remain
        // separate keys. A generation of 0 gives the same range as the first case.
        case 1: return (pick(4) << 32) | pick(300);              // later generations
        case 2: return kMax - pick(300);                         // counted down, dense
        // Distances from the largest value run from span - 150 to span + 149, so keys fall on both
        // sides of the limit.
        case 3: return kMax - (span - 150) - pick(300);          // around the last kept apart
        // Distances start at 1, 2, 3 or 4 whole spans and go up to 49 further, so keys one span
        // apart occur together. A table that folded them on to each other would fail here.
        default: return kMax - span * (1 + pick(4)) - pick(50);  // counted down, far
      }
    };
    ComputedLayout table{RectMap(seed)};
    std::map<std::uint64_t, Rect> want;
    // Keeps keys that were cleared since, so lookups below also cover ids that must no longer be
    // found.
    std::vector<std::uint64_t> asked;
    for (int step = 0; step < 3000; ++step) {
      const std::uint64_t before = table.rects.version();
      const auto what = pick(100);
      // Out of 100 steps about 2 clear, 2 call limpiar, 1 shrinks and 95 insert. Emptying is rare
      // enough for the table to fill up in between.
      if (what < 2) {
        table.rects.clear();
        want.clear();
        EXPECT_GT(table.rects.version(), before);
      } else if (what < 4) {
        table.limpiar();
        want.clear();
      } else if (what < 5) {
        // The room asked for may be less than the entries held. The plain map is left alone here,
        // so a shrink must not lose any entry.
        table.rects.shrink_to(pick(64));
      } else {
        const std::uint64_t k = key();
        // The step number goes into y, so two inserts of one key never store equal rectangles and
        // an overwrite that did not happen shows up.
        const Rect r{static_cast<float>(pick(1000)), static_cast<float>(step), 1.0F, 2.0F};
        table.rects.insert(NodeId::from_bits(k), r);
        want[k] = r;
        asked.push_back(k);
        // The version rises for an overwrite as well as for a new key, which leaves the size
        // unchanged and could not be noticed by counting.
        EXPECT_GT(table.rects.version(), before);
      }
      ASSERT_EQ(table.rects.size(), want.size());
      ASSERT_EQ(table.rects.empty(), want.empty());
      // Sizes are compared at each step, but the full comparison walks all keys asked so far, so
      // it runs once in 100 steps and after the last one.
      if (step % 100 == 0 || step == 2999) {
        for (const std::uint64_t k : asked) {
          const auto found = want.find(k);
          const std::optional<Rect> got = table.get(NodeId::from_bits(k));
          ASSERT_EQ(got.has_value(), found != want.end()) << k;
          if (got) {
            ASSERT_EQ(*got, found->second) << k;
          }
          ASSERT_EQ(table.rects.contains(NodeId::from_bits(k)), got.has_value());
        }
        std::map<std::uint64_t, Rect> seen;
        table.rects.for_each([&](NodeId id, const Rect& r) {
          // emplace refuses a key that is already there, so a false result means the walk visited
          // an id twice.
          EXPECT_TRUE(seen.emplace(id.bits, r).second) << "visited twice: " << id.bits;
        });
        ASSERT_EQ(seen, want);
      }
    }
  }
}

// Rectangles a caller stores under counted-down ids after a pass are gone after the next pass
// over the same tree, as any other entry the tree did not make.
TEST(LayoutTree, APassDropsCountedDownEntriesOfTheTableItIsHanded) {
  LayoutTree t;
  NodeId root = flat_tree(t, 20);
  auto measure = [](auto, auto, NodeId, const void*, const Style&) { return Sz{}; };
  auto out = t.compute_with_measure_reciclando(root, 1000, 1000, measure, std::nullopt);
  ASSERT_TRUE(out.has_value());
  // A copy, because the table itself is changed and then moved into the next pass.
  const ComputedLayout fresh = *out;
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  // The ids run from the largest value down to 49 below it, and none of them belongs to the tree.
  for (std::uint64_t k = 0; k < 50; ++k) out->rects.insert(NodeId::from_bits(kMax - k), Rect{1, 2, 3, 4});
  ASSERT_EQ(out->rects.size(), fresh.rects.size() + 50);
  // The tree is unchanged, so the pass could hand the table straight back. The inserts above must
  // stop it from doing so.
  out = t.compute_with_measure_reciclando(root, 1000, 1000, measure, std::move(*out));
  ASSERT_TRUE(out.has_value());
  EXPECT_EQ(out->rects.size(), fresh.rects.size());
  EXPECT_FALSE(out->get(NodeId::from_bits(kMax)).has_value());
  // The sizes agree, so finding each fresh entry with the same rectangle also rules out leftovers.
  fresh.rects.for_each([&](NodeId id, const Rect& r) { EXPECT_EQ(out->get(id), r); });
}

TEST(LayoutTree, SteadyPassAllocatesNothingForTheTable) {
  LayoutTree t;
  NodeId root = flat_tree(t, 200);
  auto out = t.compute(root, 1000, 1000);
  ASSERT_TRUE(out.has_value());
  // From here on flatten is called directly, which keeps the engine's own work out of the
  // allocation count.
  ComputedLayout table = std::move(*out);
  table.limpiar();
  // The first round may still allocate while buffers grow to their size. The counted round repeats
  // exactly the same two calls.
  ASSERT_TRUE(flatten(t, root, 0, 0, table).has_value());  // warm
  g_allocations = 0;
  g_counting = true;
  table.limpiar();
  auto r = flatten(t, root, 0, 0, table);
  // Switched off before the assertions, which may allocate themselves.
  g_counting = false;
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(g_allocations.load(), 0u);
  // Guards against a pass that allocated nothing because it stored nothing: 200 leaves and the
  // root.
  EXPECT_EQ(table.rects.size(), 201u);
}

TEST(LayoutTree, FlattenAddsTheOffsetAndReplacesEntries) {
  LayoutTree t;
  NodeId leaf = *t.leaf(sized(10, 10));
  Style s = sized(40, 40);
  s.padding = all_lp(3);
  NodeId root = *t.node(s, {leaf});
  ASSERT_TRUE(t.compute(root, 100, 100).has_value());
  ComputedLayout table;
  // An entry with a wrong rectangle for a real node. flatten has to overwrite it, and the size of
  // 2 at the end shows that it did not add a second one.
  table.rects.insert(leaf, Rect{1, 2, 3, 4});
  ASSERT_TRUE(flatten(t, root, 100, 200, table).has_value());
  EXPECT_EQ(table.get(root), (Rect{100, 200, 40, 40}));
  // The offset (100, 200) plus the 3 pixels of padding.
  EXPECT_EQ(table.get(leaf), (Rect{103, 203, 10, 10}));
  EXPECT_EQ(table.rects.size(), 2u);
}

TEST(LayoutTree, EngineErrorsBecomeLayoutErrors) {
  LayoutTree t;
  NodeId a = *t.leaf(Style{});
  NodeId p = *t.node(Style{}, {a});
  (void)p;
  auto twice = t.node(Style{}, {a});  // a already has a parent
  ASSERT_FALSE(twice.has_value());
  // The number in these messages is the position in the list of children given to node, not the
  // index of the node. to_string adds the prefix, while debug_string names the kind of error and
  // quotes the text.
  EXPECT_EQ(twice.error().to_string(), "flex: child 0 already has a parent");
  EXPECT_EQ(twice.error().debug_string(), "Engine(\"child 0 already has a parent\")");

  // Slot 3 under generation 7, which this tree has not handed out.
  NodeId stray = NodeId::from_bits(0x0000000700000003ULL);
  auto bad = t.node(Style{}, {stray});
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().to_string(), "flex: child 0 is not a node of this tree");

  NodeId b = *t.leaf(Style{});
  // Both entries are valid nodes on their own, so the error names position 1, where the repetition
  // is found.
  auto dup = t.node(Style{}, {b, b});
  ASSERT_FALSE(dup.has_value());
  EXPECT_EQ(dup.error().message(), "child 1 is listed twice");
  // A refused node leaves its would-be children free.
  EXPECT_FALSE(t.engine().parent(b).has_value());
  EXPECT_TRUE(t.node(Style{}, {b}).has_value());

  auto oob = t.engine().child_at(a, 0);
  ASSERT_FALSE(oob.has_value());
  EXPECT_EQ(oob.error().message, "child index 0 is out of bounds for a node with 0 children");

  // debug_string escapes the quotes and the newline so the text stays on one line. to_string
  // leaves them as they are.
  LayoutError e = LayoutError::engine("say \"hi\"\n");
  EXPECT_EQ(e.debug_string(), "Engine(\"say \\\"hi\\\"\\n\")");
  EXPECT_EQ(e.to_string(), "flex: say \"hi\"\n");
}

TEST(Measure, LeafGetsContentBoxKnownWidthAndPaddingIsAdded) {
  LayoutTree t;
  TextMeasure m;
  Style ts;
  ts.padding = all_lp(5);
  NodeId text = *t.leaf(ts);
  m.add(text, {40, 40});
  Style col = sized(200, 100);
  // In a column the cross axis is the width, so the text is stretched to 200 and its width is
  // known before it is measured.
  col.flex_direction = FlexDirection::Column;
  NodeId root = *t.node(col, {text});
  auto out = t.compute_with_measure_reciclando(root, 200, 100, m, std::nullopt);
  ASSERT_TRUE(out.has_value());
  // The words take 40 + 10 + 40 = 90 of the 190 pixels, so there is one line: 20 high plus 2 x 5
  // of padding.
  EXPECT_EQ(out->get(text), (Rect{0, 0, 200, 30}));
  ASSERT_FALSE(m.calls.empty());
  for (const MeasureCall& c : m.calls) {
    EXPECT_EQ(c.id, text);
    ASSERT_TRUE(c.known_width.has_value());
    // The callback sees the content box: 200 less 5 of padding on each side.
    EXPECT_EQ(*c.known_width, 190.0F);
    EXPECT_FALSE(c.known_height.has_value());
  }
}

TEST(Measure, ShrinkingRowAsksForMinContent) {
  LayoutTree t;
  TextMeasure m;
  NodeId text = *t.leaf(Style{});
  m.add(text, {60, 60});  // max-content 130, min-content 60
  NodeId other = *t.leaf(sized(50, 10));
  NodeId root = *t.node(sized(100, 40), {text, other});
  auto out = t.compute_with_measure_reciclando(root, 100, 40, m, std::nullopt);
  ASSERT_TRUE(out.has_value());
  bool max_content = false;
  bool min_content = false;
  for (const MeasureCall& c : m.calls) {
    // Calls with a known width come from sizing the height at a width already chosen, so they say
    // nothing about how the width was found.
    if (c.known_width) continue;
    max_content |= c.width.kind == AvailableSpace::Kind::MaxContent;
    min_content |= c.width.kind == AvailableSpace::Kind::MinContent;
  }
  EXPECT_TRUE(max_content);  // flex base size
  EXPECT_TRUE(min_content);  // automatic minimum while shrinking
  // 130 and 50 shrink by 80 in proportion 130:50 -> 72.2 is above 60, other = 27.8.
  EXPECT_EQ(out->get(text), (Rect{0, 0, 72, 40}));
  // The left edge 72.2 rounds to 72 and the right edge is exactly 100, so the width is 28. The
  // text above is 40 high because the row stretches it, while this leaf has a height of its own.
  EXPECT_EQ(out->get(other), (Rect{72, 0, 28, 10}));
}

TEST(Measure, DefiniteAvailableSpaceReachesTheLeafLessPadding) {
  LayoutTree t;
  TextMeasure m;
  Style ts;
  ts.padding = all_lp(4);
  // The limit covers the padding too, so the text itself has 62 pixels and not 70.
  ts.max_size.width = px(70);
  NodeId text = *t.leaf(ts);
  m.add(text, {30, 30, 30});
  auto out = t.compute_with_measure_reciclando(text, 500, 300, m, std::nullopt);
  ASSERT_TRUE(out.has_value());
  ASSERT_FALSE(m.calls.empty());
  EXPECT_EQ(m.calls[0].width, AvailableSpace::definite(62));  // min(500, 70) - 8
  // No limit applies to the height, so it is 300 less 8 of padding.
  EXPECT_EQ(m.calls[0].height, AvailableSpace::definite(292));
  // 30 + 10 + 30 = 70 > 62: one word per line, 30 + 8 wide and 3 x 20 + 8 high.
  EXPECT_EQ(out->get(text), (Rect{0, 0, 38, 68}));
}

TEST(Measure, LeafWithBothSizesIsNotMeasured) {
  LayoutTree t;
  TextMeasure m;
  NodeId fixed = *t.leaf(sized(20, 20));
  // The word is wider than the leaf, but with both sizes fixed its content cannot change the
  // result, so a call would be wasted work.
  m.add(fixed, {100});
  NodeId root = *t.node(sized(100, 100), {fixed});
  ASSERT_TRUE(t.compute_with_measure_reciclando(root, 100, 100, m, std::nullopt).has_value());
  EXPECT_EQ(m.calls_for(fixed), 0u);
}

TEST(Measure, BadResultsCountAsZero) {
  LayoutTree t;
  NodeId a = *t.leaf(Style{});
  Style st = sized(100, 100);
  // Keeps the leaf from being stretched. With stretching its height would be 100 whatever the
  // callback returned, and the negative value would go unnoticed.
  st.align_items = AlignItems::FlexStart;
  NodeId root = *t.node(st, {a});
  auto bad = [](auto, auto, NodeId, const void*, const Style&) {
    return Sz{std::nanf(""), -5.0F};
  };
  auto out = t.compute_with_measure_reciclando(root, 100, 100, bad, std::nullopt);
  ASSERT_TRUE(out.has_value());
  EXPECT_EQ(out->get(a), (Rect{0, 0, 0, 0}));
  auto infinite = [](auto, auto, NodeId, const void*, const Style&) {
    // An infinity of either sign counts as zero, so a positive one is not taken as very large
    // content.
    return Sz{std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity()};
  };
  out = t.compute_with_measure_reciclando(root, 100, 100, infinite, std::nullopt);
  ASSERT_TRUE(out.has_value());
  EXPECT_EQ(out->get(a), (Rect{0, 0, 0, 0}));
}

TEST(Caching, SecondPassOverAnUnchangedTreeMeasuresNothing) {
  LayoutTree t;
  TextMeasure m;
  std::vector<NodeId> texts;
  std::vector<NodeId> rows;
  for (int r = 0; r < 5; ++r) {
    std::vector<NodeId> kids;
    for (int i = 0; i < 4; ++i) {
      NodeId id = *t.leaf(Style{});
      m.add(id, {20.0F + static_cast<float>(i), 15});
      // The texts are numbered row by row, four to a row, so texts[5] is the second one in
      // rows[1].
      kids.push_back(id);
      texts.push_back(id);
    }
    Style row;
    row.gap.width = lpx(4);
    rows.push_back(*t.node(row, kids));
  }
  Style col = sized(400, 300);
  col.flex_direction = FlexDirection::Column;
  NodeId root = *t.node(col, rows);
  auto first = t.compute_with_measure_reciclando(root, 400, 300, m, std::nullopt);
  ASSERT_TRUE(first.has_value());
  // A copy to compare with, as the table itself is moved into the second pass.
  const ComputedLayout reference = *first;
  ASSERT_FALSE(m.calls.empty());
  for (NodeId id : texts) EXPECT_FALSE(t.engine().dirty(id));

  m.calls.clear();
  auto second = t.compute_with_measure_reciclando(root, 400, 300, m, std::move(*first));
  ASSERT_TRUE(second.has_value());
  EXPECT_TRUE(m.calls.empty());
  for (NodeId id : texts) EXPECT_EQ(second->get(id), reference.get(id));

  // One changed text: only that leaf is measured again, the rest comes from the caches.
  m.add(texts[5], {120});
  ASSERT_TRUE(t.engine().mark_dirty(texts[5]));
  // Dirtiness travels up to the root, because the size of a parent may depend on the child. It
  // does not reach siblings or other rows, whose caches stay valid.
  EXPECT_TRUE(t.engine().dirty(texts[5]));
  EXPECT_TRUE(t.engine().dirty(rows[1]));
  EXPECT_TRUE(t.engine().dirty(root));
  EXPECT_FALSE(t.engine().dirty(texts[4]));
  EXPECT_FALSE(t.engine().dirty(rows[0]));
  m.calls.clear();
  auto third = t.compute_with_measure_reciclando(root, 400, 300, m, std::move(*second));
  ASSERT_TRUE(third.has_value());
  ASSERT_FALSE(m.calls.empty());
  // The other texts in the row may move, but their sizes are still cached, so moving them needs no
  // measuring.
  for (const MeasureCall& c : m.calls) EXPECT_EQ(c.id, texts[5]);
  EXPECT_EQ(third->get(texts[5])->width, 120.0F);
  // The old width was 21 + 10 + 15 = 46. The row now needs 272 of its 400 pixels, so nothing
  // shrinks and the whole difference goes into the offset.
  EXPECT_EQ(third->get(texts[6])->x, reference.get(texts[6])->x + 74.0F);  // 120 - 46
}

// Panels of a header row (label, spacer, value) over a wrapping row of chips, like the views.
struct Panels {
  LayoutTree t;
  TextMeasure m;
  NodeId root{};
  std::vector<NodeId> texts;
  // Filled in a fixed order, so the same position stands for the same node in two separate
  // instances. ADirtyLeafLaysOutOnlyItselfAndItsAncestors relies on this to compare trees.
  std::vector<NodeId> all;
  Panels() {
    std::vector<NodeId> panels;
    for (int p = 0; p < 6; ++p) {
      auto text = [&](std::vector<float> words) {
        NodeId id = *t.leaf(Style{});
        m.add(id, std::move(words));
        texts.push_back(id);
        all.push_back(id);
        return id;
      };
      auto node = [&](const Style& s, std::vector<NodeId> kids) {
        NodeId id = *t.node(s, kids);
        all.push_back(id);
        return id;
      };
      Style spacer;
      spacer.flex_grow = 1;
      // Has no words, so it measures as zero and takes just the space left over in the header.
      NodeId gap = *t.leaf(spacer);
      all.push_back(gap);
      Style header;
      header.align_items = AlignItems::Center;
      // A braced list is evaluated from left to right, so the label comes before the value in
      // texts. Each panel adds seven texts, which makes texts[7] the label of the second panel.
      NodeId h = node(header, {text({40.0F + static_cast<float>(p)}), gap, text({25})});
      std::vector<NodeId> chips;
      Style chip;
      chip.padding = all_lp(2);
      for (int c = 0; c < 5; ++c) chips.push_back(node(chip, {text({20.0F + static_cast<float>(c)})}));
      Style body;
      body.flex_wrap = flex::FlexWrap::Wrap;
      NodeId b = node(body, chips);
      Style panel;
      panel.flex_direction = FlexDirection::Column;
      // At a width of 500 three panels fit on a line (3 x 150 = 450) and grow to fill it, so six
      // panels make two lines.
      panel.flex_basis = px(150);
      panel.flex_grow = 1;
      panels.push_back(node(panel, {h, b}));
    }
    Style r;
    r.size = {pct(1.0F), pct(1.0F)};
    r.flex_wrap = flex::FlexWrap::Wrap;
    r.align_content = flex::AlignContent::FlexStart;
    root = *t.node(r, panels);
    all.push_back(root);
  }
  std::expected<ComputedLayout, LayoutError> pass(std::optional<ComputedLayout>&& previous,
                                                  float w = 500) {
    return t.compute_with_measure_reciclando(root, w, 400, m, std::move(previous));
  }
  // The node itself first, then each parent up to the root. For a header label that is four nodes:
  // label, header, panel and root.
  std::vector<NodeId> with_ancestors(NodeId id) {
    std::vector<NodeId> out{id};
    for (auto p = t.engine().parent(id); p; p = t.engine().parent(*p)) out.push_back(*p);
    return out;
  }
};

TEST(Caching, ACleanPassReturnsTheSameTableWithoutLayingOut) {
  Panels s;
  auto first = s.pass(std::nullopt);
  ASSERT_TRUE(first.has_value());
  const ComputedLayout reference = *first;
  // The engine's pass counter shows whether a layout ran at all, which an empty list of calls
  // cannot: a pass served from the caches measures nothing either.
  const std::uint32_t passes = s.t.engine().pass();
  s.m.calls.clear();
  auto second = s.pass(std::move(*first));
  ASSERT_TRUE(second.has_value());
  EXPECT_TRUE(s.m.calls.empty());
  EXPECT_EQ(s.t.engine().pass(), passes);  // not even a pass over the caches
  for (NodeId id : s.all) EXPECT_EQ(second->get(id), reference.get(id));
  EXPECT_EQ(second->rects.size(), reference.rects.size());

  // A table changed by its owner, a copy of an old one or a new size: laid out again.
  second->rects.insert(NodeId::from_bits(~0ULL), Rect{1, 2, 3, 4});
  auto third = s.pass(std::move(*second));
  ASSERT_TRUE(third.has_value());
  EXPECT_EQ(s.t.engine().pass(), passes + 1);
  EXPECT_FALSE(third->get(NodeId::from_bits(~0ULL)).has_value());
  EXPECT_EQ(third->rects.size(), reference.rects.size());
  // The root takes 100% of the width, so its rectangle must change from 500 to 640.
  auto wider = s.pass(std::move(*third), 640);
  ASSERT_TRUE(wider.has_value());
  EXPECT_NE(wider->get(s.root), reference.get(s.root));
  // Returning to the first width has to give the first result again, not remains of the wider pass
  // in the caches or in the table.
  auto back = s.pass(std::move(*wider));
  ASSERT_TRUE(back.has_value());
  for (NodeId id : s.all) EXPECT_EQ(back->get(id), reference.get(id));
}

TEST(Caching, ADirtyLeafLaysOutOnlyItselfAndItsAncestors) {
  Panels s;
  auto out = s.pass(std::nullopt);
  ASSERT_TRUE(out.has_value());
  const NodeId label = s.texts[7];  // the second panel's header label
  // The same width again (a text edit that keeps its size) and then a wider one.
  for (float width : {41.0F, 55.0F}) {
    SCOPED_TRACE(width);
    s.m.add(label, {width});
    ASSERT_TRUE(s.t.engine().mark_dirty(label));
    s.m.calls.clear();
    out = s.pass(std::move(*out));
    ASSERT_TRUE(out.has_value());
    // When the label keeps its size only it and its ancestors are laid out again; when it
    // grows, so may the items sharing a line with it or with an ancestor.
    const bool same_size = width == 41.0F;
    const std::vector<NodeId> path = s.with_ancestors(label);
    auto allowed = [&](NodeId id) {
      if (std::find(path.begin(), path.end(), id) != path.end()) return true;
      auto p = s.t.engine().parent(id);
      // The parent of the node is on the path, so the node is a sibling of the label or of one of
      // its ancestors.
      return !same_size && p && std::find(path.begin(), path.end(), *p) != path.end();
    };
    // Without this the loop below would pass even if the dirty label had not been measured.
    EXPECT_FALSE(s.m.calls.empty());
    for (const MeasureCall& c : s.m.calls) {
      EXPECT_TRUE(c.id == label || allowed(c.id)) << "measured: node " << c.id.index();
      if (same_size) {
        EXPECT_EQ(c.id, label);
      }
    }
    std::size_t laid_out = 0;
    for (NodeId id : s.all) {
      if (s.t.engine().laid_out_last_pass(id)) {
        ++laid_out;
        EXPECT_TRUE(allowed(id)) << "laid out: node " << id.index();
      }
    }
    if (same_size) {
      // The path has four nodes, so at most four are laid out when the size does not change.
      EXPECT_LE(laid_out, path.size());
    }
    // Every layout computed in the pass, sizes included, belongs to the path.
    EXPECT_LE(s.t.engine().computed_last_pass(), 4 * path.size());
    // The table, partly rewritten, is the one a fresh tree gives.
    Panels fresh;
    // Set before the first pass, so the fresh tree has never seen the old width.
    fresh.m.add(fresh.texts[7], {width});
    auto want = fresh.pass(std::nullopt);
    ASSERT_TRUE(want.has_value());
    ASSERT_EQ(out->rects.size(), want->rects.size());
    for (std::size_t i = 0; i < s.all.size(); ++i) {
      EXPECT_EQ(out->get(s.all[i]), want->get(fresh.all[i])) << "node " << i;
    }
  }
}

TEST(Caching, SetStyleMarksDirtyAndChangesTheResult) {
  LayoutTree t;
  NodeId a = *t.leaf(sized(10, 10));
  NodeId b = *t.leaf(sized(10, 10));
  NodeId root = *t.node(sized(100, 100), {a, b});
  auto out = t.compute(root, 100, 100);
  ASSERT_TRUE(out.has_value());
  EXPECT_EQ(out->get(b)->x, 10.0F);
  // The node grows from 10 to 30, which moves its sibling from x = 10 to x = 30. No call to
  // mark_dirty is needed after set_style.
  ASSERT_TRUE(t.engine().set_style(a, sized(30, 10)));
  EXPECT_EQ(*t.engine().style(a), sized(30, 10));
  out = t.compute(root, 100, 100);
  ASSERT_TRUE(out.has_value());
  EXPECT_EQ(out->get(b)->x, 30.0F);

  // A hidden node shown again is laid out afresh.
  Style hidden = sized(10, 10);
  hidden.display = Display::None;
  ASSERT_TRUE(t.engine().set_style(a, hidden));
  out = t.compute(root, 100, 100);
  // A node with display none takes no room in the row, so its sibling moves to the start.
  EXPECT_EQ(out->get(b)->x, 0.0F);
  ASSERT_TRUE(t.engine().set_style(a, sized(20, 10)));
  out = t.compute(root, 100, 100);
  EXPECT_EQ(out->get(b)->x, 20.0F);
  EXPECT_EQ(out->get(a), (Rect{0, 0, 20, 10}));
}

TEST(Caching, HidingAnEmptyBoxEmptiesTheBoxesInsideIt) {
  // The hidden box itself does not move (it was empty at its parent's origin), but what it
  // holds does: the table must follow.
  LayoutTree t;
  Style abs = sized(16, 20);
  // Out of the flow, so this box keeps its 16x20 at (10, 5) although its parent measures 0x0.
  abs.position = flex::Position::Absolute;
  abs.inset.left = px(10);
  abs.inset.top = px(5);
  NodeId inner = *t.leaf(abs);
  NodeId empty = *t.node(sized(0, 0), {inner});
  Style root = sized(100, 100);
  root.align_items = AlignItems::FlexStart;
  NodeId r = *t.node(root, {empty});
  auto zero = [](auto, auto, NodeId, const void*, const Style&) { return Sz{}; };
  auto out = t.compute_with_measure_reciclando(r, 100, 100, zero, std::nullopt);
  ASSERT_TRUE(out.has_value());
  EXPECT_EQ(out->get(inner), (Rect{10, 5, 16, 20}));
  // Differs from the old style in display alone, so the box has the same empty rectangle before
  // and after. Skipping subtrees whose own rectangle did not change would leave the old entry of
  // inner in the table.
  Style hidden = sized(0, 0);
  hidden.display = Display::None;
  ASSERT_TRUE(t.engine().set_style(empty, hidden));
  out = t.compute_with_measure_reciclando(r, 100, 100, zero, std::move(*out));  // kept table
  ASSERT_TRUE(out.has_value());
  EXPECT_EQ(out->get(empty), (Rect{0, 0, 0, 0}));
  EXPECT_EQ(out->get(inner), (Rect{0, 0, 0, 0}));
}

TEST(Caching, ANewAvailableSizeIsLaidOutAgain) {
  LayoutTree t;
  Style grow;
  grow.flex_grow = 1;
  NodeId a = *t.leaf(grow);
  Style root;
  // The leaf grows along the row and is stretched across it, so it must follow both dimensions of
  // the new size.
  root.size = {pct(1.0F), pct(1.0F)};
  NodeId r = *t.node(root, {a});
  auto out = t.compute(r, 300, 200);
  EXPECT_EQ(out->get(a), (Rect{0, 0, 300, 200}));
  out = t.compute(r, 640, 480);
  EXPECT_EQ(out->get(a), (Rect{0, 0, 640, 480}));
}

TEST(Caching, TextRewrapsWhenTheWindowNarrowsAndWidens) {
  LayoutTree t;
  TextMeasure m;
  NodeId text = *t.leaf(Style{});
  m.add(text, {60, 60});
  Style label_style;
  label_style.align_self = AlignItems::FlexStart;  // sized by its content, not stretched
  NodeId label = *t.node(label_style, {text});
  Style root;
  root.size = {pct(1.0F), pct(1.0F)};
  root.flex_direction = FlexDirection::Column;
  NodeId r = *t.node(root, {label});
  auto wide = t.compute_with_measure_reciclando(r, 500, 300, m, std::nullopt);
  ASSERT_TRUE(wide.has_value());
  // On one line: 60 + 10 + 60 = 130 wide and 20 high.
  EXPECT_EQ(wide->get(text), (Rect{0, 0, 130, 20}));
  auto narrow = t.compute_with_measure_reciclando(r, 100, 300, m, std::move(*wide));
  ASSERT_TRUE(narrow.has_value());
  // At 100 pixels the second word moves to a new line, so the height doubles. The box stays 100
  // wide although its widest line is 60.
  EXPECT_EQ(narrow->get(text), (Rect{0, 0, 100, 40}));  // fit-content: min(130, max(60, 100))
  EXPECT_EQ(narrow->get(label), (Rect{0, 0, 100, 40}));
  // 140 pixels are enough for the 130 of a single line, so the height has to come back down too. A
  // cached result from the narrow pass must not be used.
  auto roomy = t.compute_with_measure_reciclando(r, 140, 300, m, std::move(*narrow));
  ASSERT_TRUE(roomy.has_value());
  EXPECT_EQ(roomy->get(text), (Rect{0, 0, 130, 20}));
}

TEST(Caching, ResultsOfAnotherKindOfMeasureAreNotReused) {
  LayoutTree t;
  TextMeasure m;
  NodeId text = *t.leaf(Style{});
  m.add(text, {50});
  Style row = sized(200, 40);
  // Without this the row would stretch the text to 40 in the second pass, and the height could not
  // show that it was measured as empty.
  row.align_items = AlignItems::FlexStart;
  NodeId root = *t.node(row, {text});
  auto measured = t.compute_with_measure_reciclando(root, 200, 40, m, std::nullopt);
  ASSERT_TRUE(measured.has_value());
  EXPECT_EQ(measured->get(text), (Rect{0, 0, 50, 20}));
  // Neither the tree nor the size has changed, so the different measure is the one reason not to
  // take 50x20 from the cache.
  auto plain = t.compute(root, 200, 40);  // every leaf measures as zero content
  ASSERT_TRUE(plain.has_value());
  EXPECT_EQ(plain->get(text), (Rect{0, 0, 0, 0}));
}

TEST(Caching, AMovedTreeKeepsWorking) {
  LayoutTree a;
  NodeId leaf = *a.leaf(sized(10, 20));
  // Ids carry no link to the tree object itself, so leaf names the same node in b.
  LayoutTree b = std::move(a);
  auto out = b.compute(leaf, 100, 100);
  ASSERT_TRUE(out.has_value());
  EXPECT_EQ(out->get(leaf), (Rect{0, 0, 10, 20}));
  a = LayoutTree();  // NOLINT(bugprone-use-after-move): a reassigned tree is usable again
  NodeId again = *a.leaf(sized(5, 5));
  ASSERT_TRUE(a.compute(again, 10, 10).has_value());
}

TEST(Caching, LayingOutAnInnerNodeAsRootDoesNotSpoilTheOuterLayout) {
  LayoutTree t;
  NodeId leaf = *t.leaf(sized(10, 10));
  Style mid_style = sized(50, 50);
  mid_style.margin.left = px(7);
  NodeId mid = *t.node(mid_style, {leaf});
  Style root_style = sized(200, 100);
  root_style.justify_content = flex::JustifyContent::Center;
  NodeId root = *t.node(root_style, {mid});
  auto whole = t.compute(root, 200, 100);
  ASSERT_TRUE(whole.has_value());
  EXPECT_EQ(whole->get(mid), (Rect{79, 0, 50, 50}));  // (200 - 57) / 2 + 7 = 78.5
  // As a root, mid is not centred by its parent any more and starts at its own left margin of 7.
  auto part = t.compute(mid, 200, 100);
  ASSERT_TRUE(part.has_value());
  EXPECT_EQ(part->get(mid), (Rect{7, 0, 50, 50}));
  EXPECT_FALSE(part->get(root).has_value());
  // The pass in between left a position for mid that is right for a root and wrong for a child.
  // This pass has to restore 79, even though no style has changed since the first one.
  auto again = t.compute(root, 200, 100);
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(again->get(mid), whole->get(mid));
  EXPECT_EQ(again->get(leaf), whole->get(leaf));
}

TEST(Engine, TreeStructureQueries) {
  flex::Tree tree;
  NodeId a = *tree.new_leaf(Style{});
  NodeId b = *tree.new_leaf(Style{});
  NodeId p = *tree.new_with_children(Style{}, std::vector<NodeId>{a, b});
  EXPECT_EQ(tree.node_count(), 3u);
  EXPECT_EQ(tree.child_count(p), 2u);
  EXPECT_EQ(*tree.child_at(p, 1), b);
  EXPECT_EQ(tree.parent(a), p);
  EXPECT_FALSE(tree.parent(p).has_value());
  EXPECT_EQ(tree.children(p).size(), 2u);
  EXPECT_NE(a.bits, 0u);
  // From here on a, b and p are stale. Queries and changes through them report failure by null,
  // false, zero or an error, and must not reach a slot that is free or reused.
  tree.clear();
  EXPECT_EQ(tree.node_count(), 0u);
  EXPECT_FALSE(tree.contains(a));
  EXPECT_EQ(tree.style(a), nullptr);
  EXPECT_FALSE(tree.set_style(a, Style{}));
  EXPECT_FALSE(tree.mark_dirty(a));
  EXPECT_EQ(tree.child_count(p), 0u);
  EXPECT_FALSE(tree.child_at(p, 0).has_value());
  NodeId c = *tree.new_leaf(Style{});
  EXPECT_EQ(c.index(), 0u);  // slots are reused
  EXPECT_NE(c, a);           // under a new generation
  // The engine reports a stale root as an error, whereas LayoutTree turns the same case into an
  // empty table.
  EXPECT_FALSE(tree.compute_layout(a, {AvailableSpace::definite(1), AvailableSpace::definite(1)})
                   .has_value());
}

}  // namespace
