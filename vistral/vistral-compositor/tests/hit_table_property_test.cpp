// Point queries through the compact table must answer exactly as the walk over the node records
// and the layout does: random trees with transforms (some degenerate), clips, sticky headers,
// over layers, hidden nodes and every kind of handler, queried at many points.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <optional>
#include <random>
#include <vector>

#include "paint_support.hpp"
#include "vistral_compositor/render/hit.hpp"

namespace {

using namespace paint_test;
using vc::CursorShape;
using vc::testing::Msg;
namespace hit = vc::render::hit;
using hit::Pred;
using vistral_layout::Style;
using vistral_layout::flex::Display;
using vistral_layout::flex::Overflow;

// Builds random view trees from one seeded stream: node() picks a box, passes it to decorate() for
// effects and handlers, then recurses for the children. The same seed gives the same trees again
// in the same build, so a failure can be replayed.
class HitTreeGen {
 public:
  explicit HitTreeGen(std::uint64_t seed) : rng_(seed) {}

  // Gives 0 to n - 1; n must be above zero, since a remainder by zero is undefined.
  int below(int n) { return static_cast<int>(rng_() % static_cast<std::uint64_t>(n)); }
  bool chance(int percent) { return below(100) < percent; }
  float coord(int span) { return static_cast<float>(below(span)); }

  V node(int depth) {
    // Left runs from -20 to 139 and top from -20 to 99, so children can stick out of their parent
    // and overlap their siblings. Width and height are at least 1.
    Style s = at(coord(160) - 20, coord(120) - 20, coord(140) + 1, coord(110) + 1);
    if (chance(4)) s.display = Display::None;
    if (chance(10)) s.overflow = {Overflow::Hidden, Overflow::Hidden};
    V v = V::make().style(s);
    v = decorate(std::move(v));
    // The test starts at depth 0, so nodes at depth 5 are leaves. With 0.7 × 2.5 = 1.75 children
    // on average, a top node brings about 37 nodes, and the six of a tree about 220.
    if (depth < 5) {
      std::vector<V> kids;
      const int n = chance(30) ? 0 : below(4) + 1;
      for (int k = 0; k < n; ++k) kids.push_back(node(depth + 1));
      if (!kids.empty()) v = std::move(v).children(std::move(kids));
    }
    return v;
  }

 private:
  // The rolls are independent, so one node can carry several handlers or none. The lambdas return
  // empty results because the test asks which node answers, not what message comes out.
  V decorate(V v) {
    auto pos = [](float, float, float, float) -> std::optional<Msg> { return std::nullopt; };
    auto gesture = [](std::uint8_t, float, float, float) -> std::optional<Msg> {
      return std::nullopt;
    };
    auto drag = [](std::uint8_t, float, float) -> std::optional<Msg> { return std::nullopt; };
    auto drop = [](std::uint64_t) -> std::optional<Msg> { return std::nullopt; };
    auto scroll = [](float, float) -> std::optional<Msg> { return std::nullopt; };
    auto scroll_rest = [](float, float) { return vc::ScrollRest<Msg>{}; };
    if (chance(8)) v = std::move(v).clip_children(true);
    if (chance(5)) v = std::move(v).over_layer(true);
    if (chance(12)) {
      switch (below(5)) {
        case 0: v = std::move(v).transform(vr::Affine::translate(coord(40) - 20, coord(40) - 20)); break;
        case 1: v = std::move(v).transform(vr::Affine::rotate(std::numbers::pi / (1 + below(8)))); break;
        case 2: v = std::move(v).transform(vr::Affine::scale(0.5 + below(3))); break;
        // Half of these scale x by 0. The determinant is then 0, so no inverse exists to bring a
        // query point back into the node's own space.
        case 3: v = std::move(v).transform(vr::Affine::scale_non_uniform(chance(50) ? 0.0 : 2.0, 1.0)); break;
        default: v = std::move(v).translate_fraction(0.25 * below(3), -0.5); break;
      }
    }
    if (chance(5)) v = std::move(v).sticky({coord(30), {}, {}, chance(50) ? std::optional(coord(20)) : std::nullopt});
    if (chance(15)) v = std::move(v).on_click(Msg("c"));
    if (chance(10)) v = std::move(v).hover_background(kRed);
    if (chance(4)) v = std::move(v).selectable(static_cast<std::uint64_t>(below(9)));
    if (chance(4)) v = std::move(v).on_drop(drop);
    if (chance(4)) v = std::move(v).ripple({kRed, 1, {}});
    if (chance(3)) v = std::move(v).on_scale(gesture);
    if (chance(3)) v = std::move(v).on_rotate(gesture);
    if (chance(4)) v = std::move(v).on_pointer_move(pos);
    if (chance(4)) v = std::move(v).on_right_click(Msg("r"));
    if (chance(3)) v = std::move(v).on_right_click_at(pos);
    if (chance(3)) v = std::move(v).on_double_tap(Msg("d"));
    if (chance(3)) v = std::move(v).on_middle_click(Msg("m"));
    if (chance(3)) v = std::move(v).on_click_at(pos);
    if (chance(3)) v = std::move(v).draggable(drag);
    if (chance(3)) v = std::move(v).on_long_press(Msg("l"));
    if (chance(6)) v = std::move(v).on_scroll(scroll);
    if (chance(4)) v = std::move(v).on_scroll_rest(scroll_rest);
    if (chance(6)) v = std::move(v).cursor(chance(50) ? CursorShape::Text : CursorShape::Pointer);
    if (chance(6)) v = std::move(v).focus_id(static_cast<std::uint64_t>(below(50)));
    if (chance(5)) v = std::move(v).tooltip("t");  // a rare record with nothing hit testing reads
    return v;
  }

  // Adding, removing or reordering a draw shifts the ones after it, so an old seed then stands for
  // a different tree.
  std::mt19937_64 rng_;
};

// The predicates compared at each point; one missing here goes untested. Cursor, focus and scroll
// chain have query functions of their own and are compared separately.
constexpr Pred kAllPreds[] = {Pred::Selectable, Pred::Hover,       Pred::Drop,   Pred::Ripple,
                              Pred::Scale,      Pred::PointerMove, Pred::Rotate, Pred::RightClick,
                              Pred::DoubleTap,  Pred::MiddleClick, Pred::Click,  Pred::LongPress,
                              Pred::TakesPointer};

TEST(HitTable, AnswersAsTheNodeRecordsOnRandomTrees) {
  std::size_t hits = 0;
  std::size_t queries = 0;
  std::size_t chains = 0;
  for (std::uint64_t seed = 1; seed <= 30; ++seed) {
    // Failure messages print the bare seed, so multiply it by 7919 when replaying a tree.
    HitTreeGen g(seed * 7919);
    std::vector<V> top;
    for (int k = 0; k < 6; ++k) top.push_back(g.node(0));
    const Frame f = frame(root(300, 220).children(std::move(top)), 300, 220);
    const hit::HitTable built(f.nodes(), f.layout);
    ASSERT_TRUE(built.built());
    ASSERT_EQ(built.size(), f.nodes().size());
    // A table made empty answers its first query the plain way and builds itself on the second.
    const hit::HitTable lazy;
    // The grid is 22 rows by 25 columns and runs past the 300 × 220 root on each side, from (-9.5,
    // -9.75) to (302.5, 221.25), so misses are compared too.
    for (int py = -10; py < 230; py += 11) {
      for (int px = -10; px < 310; px += 13) {
        // The fractions keep points off the edges of boxes that sit on whole pixels.
        const float x = static_cast<float>(px) + 0.5F;
        const float y = static_cast<float>(py) + 0.25F;
        for (const Pred p : kAllPreds) {
          const auto want = hit::hit_test_pred(f.nodes(), f.layout, x, y, p);
          ASSERT_EQ(hit::hit_test_pred(built, f.nodes(), f.layout, x, y, p), want)
              << "seed " << seed << " at " << x << "," << y << " pred " << static_cast<int>(p);
          ASSERT_EQ(hit::hit_test_pred(lazy, f.nodes(), f.layout, x, y, p), want)
              << "seed " << seed << " at " << x << "," << y << " pred " << static_cast<int>(p);
          hits += want ? 1 : 0;
          // 30 trees × 550 points × 13 predicates make 214,500 queries, so more than 10,725 must
          // find a node.
          ++queries;
        }
        ASSERT_EQ(hit::hit_test_cursor(built, f.nodes(), f.layout, x, y),
                  hit::hit_test_cursor(f.nodes(), f.layout, x, y));
        ASSERT_EQ(hit::hit_test_focusable(built, f.nodes(), f.layout, x, y),
                  hit::hit_test_focusable(f.nodes(), f.layout, x, y));
        const auto chain = hit::hit_test_scroll_chain(f.nodes(), f.layout, x, y);
        ASSERT_EQ(hit::hit_test_scroll_chain(built, f.nodes(), f.layout, x, y), chain)
            << "seed " << seed << " at " << x << "," << y;
        // Adds up chain entries, not points: nested scrollers under one point count several times.
        chains += chain.size();
      }
    }
    // The table is const, so it must have built itself inside a query.
    EXPECT_TRUE(lazy.built());
  }
  // The trees are not trivially empty of answers.
  EXPECT_GT(hits, queries / 20);
  EXPECT_GT(chains, 300u);
}

}  // namespace
