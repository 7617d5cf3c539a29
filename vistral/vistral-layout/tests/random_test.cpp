// Random trees: a tree laid out again and again with cached results, after style and text
// changes and at new window sizes, must give the rectangles a fresh tree gives, and a fresh
// tree those of a tree that reuses nothing; every pass yields whole-pixel rectangles for
// every reachable node.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "layout_support.hpp"

namespace {

using namespace layout_test;
using flex::AlignContent;
using flex::AlignItems;
using flex::Display;
using flex::FlexDirection;
using flex::FlexWrap;
using flex::Overflow;
using flex::Position;

struct Desc {
  Style style;
  std::vector<std::size_t> children;  // indices of earlier entries
  std::vector<float> words;
};

class Gen {
 public:
  explicit Gen(std::uint32_t seed) : rng_(seed) {}

  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
  bool chance(int percent) { return pick(100) < percent; }
  float value(float lo, float hi) {
    return std::round(std::uniform_real_distribution<float>(lo, hi)(rng_) * 4.0F) / 4.0F;
  }

  Dimension dim(float lo, float hi) {
    switch (pick(6)) {
      case 0:
      case 1:
        return px(value(lo, hi));
      case 2:
        return pct(value(0.1F, 1.0F));
      default:
        return autod();
    }
  }

  Style style(bool leaf) {
    Style s;
    if (chance(30)) s.size.width = dim(5, 120);
    if (chance(30)) s.size.height = dim(5, 80);
    if (chance(10)) s.min_size.width = dim(5, 60);
    if (chance(10)) s.max_size.width = dim(20, 150);
    if (chance(10)) s.min_size.height = dim(5, 40);
    if (chance(10)) s.max_size.height = dim(10, 90);
    if (chance(25)) {
      s.margin = {chance(20) ? autod() : px(value(0, 8)), px(value(0, 8)),
                  chance(20) ? autod() : px(value(0, 8)), px(value(0, 8))};
    }
    if (chance(25)) s.padding = {lpx(value(0, 6)), lpx(value(0, 6)), lpx(value(0, 6)), lpx(value(0, 6))};
    if (chance(10)) s.border = all_lp(value(0, 3));
    if (chance(20)) s.flex_grow = value(0, 3);
    if (chance(20)) s.flex_shrink = value(0, 3);
    if (chance(15)) s.flex_basis = dim(0, 100);
    if (chance(15)) s.align_self = static_cast<AlignItems>(pick(6));
    if (chance(8)) s.display = Display::None;
    if (chance(8)) {
      s.position = Position::Absolute;
      if (chance(60)) s.inset.left = dim(0, 50);
      if (chance(40)) s.inset.right = dim(0, 50);
      if (chance(60)) s.inset.top = dim(0, 50);
      if (chance(40)) s.inset.bottom = dim(0, 50);
    } else if (chance(8)) {
      s.inset.left = px(value(-5, 5));
      s.inset.top = px(value(-5, 5));
    }
    if (chance(10)) s.overflow = {Overflow::Hidden, Overflow::Visible};
    if (!leaf) {
      s.flex_direction = static_cast<FlexDirection>(pick(4));
      if (chance(35)) s.flex_wrap = static_cast<FlexWrap>(1 + pick(2));
      if (chance(40)) s.align_items = static_cast<AlignItems>(pick(6));
      if (chance(30)) s.align_content = static_cast<AlignContent>(pick(9));
      if (chance(40)) s.justify_content = static_cast<AlignContent>(pick(9));
      if (chance(30)) s.gap = {chance(20) ? lpct(0.05F) : lpx(value(0, 6)), lpx(value(0, 6))};
    }
    return s;
  }

  std::vector<float> words() {
    std::vector<float> w(static_cast<std::size_t>(pick(4)));
    for (float& x : w) x = value(5, 60);
    return w;
  }

  // A tree of up to `budget` nodes in pre-built order (children before parents); the root last.
  std::vector<Desc> tree(int budget) {
    std::vector<Desc> out;
    build(out, budget, 0);
    Desc& root = out.back();
    root.style.display = Display::Flex;
    root.style.position = Position::Relative;
    if (chance(70)) root.style.size = {pct(1.0F), pct(1.0F)};
    return out;
  }

 private:
  std::size_t build(std::vector<Desc>& out, int budget, int depth) {
    const bool leaf = depth >= 4 || budget <= 1 || chance(35);
    Desc d;
    d.style = style(leaf);
    if (leaf) {
      d.words = words();
    } else {
      const int n = 1 + pick(std::min(budget - 1, 6));
      int left = budget - 1;
      for (int i = 0; i < n && left > 0; ++i) {
        const int share = std::max(1, left / (n - i));
        d.children.push_back(build(out, share, depth + 1));
        left -= share;
      }
    }
    out.push_back(std::move(d));
    return out.size() - 1;
  }

  std::mt19937 rng_;
};

struct Built {
  LayoutTree tree;
  TextMeasure text;
  std::vector<NodeId> ids;
};

void build(Built& b, const std::vector<Desc>& descs) {
  b.ids.clear();
  for (const Desc& d : descs) {
    std::vector<NodeId> kids;
    for (std::size_t c : d.children) kids.push_back(b.ids[c]);
    auto id = kids.empty() ? b.tree.leaf(d.style) : b.tree.node(d.style, kids);
    ASSERT_TRUE(id.has_value());
    b.ids.push_back(*id);
    b.text.add(*id, d.words);
  }
}

TEST(RandomTrees, CachedPassesMatchFreshTreesAndAreWholePixels) {
  std::size_t checked = 0;
  std::size_t mismatches = 0;
  for (std::uint32_t seed = 1; seed <= 400; ++seed) {
    Gen g(seed);
    std::vector<Desc> descs = g.tree(4 + g.pick(40));
    Built kept;
    build(kept, descs);
    std::optional<ComputedLayout> table;
    for (int round = 0; round < 6; ++round) {
      SCOPED_TRACE(::testing::Message() << "seed " << seed << " round " << round);
      if (round > 0) {
        // Change a few styles and texts, or only the window.
        const int changes = g.pick(3);
        for (int k = 0; k < changes; ++k) {
          const std::size_t i = static_cast<std::size_t>(g.pick(static_cast<int>(descs.size())));
          if (descs[i].children.empty() && g.chance(50)) {
            descs[i].words = g.words();
            kept.text.add(kept.ids[i], descs[i].words);
            ASSERT_TRUE(kept.tree.engine().mark_dirty(kept.ids[i]));
          } else if (i + 1 != descs.size()) {
            descs[i].style = g.style(descs[i].children.empty());
            ASSERT_TRUE(kept.tree.engine().set_style(kept.ids[i], descs[i].style));
          }
        }
      }
      const float w = g.chance(30) ? 320.0F : g.value(40, 400);
      const float h = g.chance(30) ? 240.0F : g.value(30, 300);
      auto warm = kept.tree.compute_with_measure_reciclando(kept.ids.back(), w, h, kept.text,
                                                            std::move(table));
      ASSERT_TRUE(warm.has_value());
      Built fresh;
      build(fresh, descs);
      auto cold = fresh.tree.compute_with_measure_reciclando(fresh.ids.back(), w, h, fresh.text,
                                                             std::nullopt);
      ASSERT_TRUE(cold.has_value());
      // Reuse inside a single pass changes nothing either.
      Built plain;
      plain.tree.engine().set_result_reuse(false);
      build(plain, descs);
      auto reference = plain.tree.compute_with_measure_reciclando(plain.ids.back(), w, h,
                                                                  plain.text, std::nullopt);
      ASSERT_TRUE(reference.has_value());
      ASSERT_EQ(warm->rects.size(), descs.size());
      ASSERT_EQ(cold->rects.size(), descs.size());
      for (std::size_t i = 0; i < descs.size(); ++i) {
        const Rect a = *warm->get(kept.ids[i]);
        const Rect c = *cold->get(fresh.ids[i]);
        for (float v : {a.x, a.y, a.width, a.height}) {
          EXPECT_EQ(v, std::round(v));
        }
        ++checked;
        const Rect p = *reference->get(plain.ids[i]);
        if (!(c == p)) {
          ++mismatches;
          ADD_FAILURE() << "node " << i << ": fresh {" << c.x << ", " << c.y << ", " << c.width
                        << ", " << c.height << "} without reuse {" << p.x << ", " << p.y << ", "
                        << p.width << ", " << p.height << "}";
        }
        if (!(a == c)) {
          ++mismatches;
          ADD_FAILURE() << "node " << i << ": cached {" << a.x << ", " << a.y << ", " << a.width
                        << ", " << a.height << "} fresh {" << c.x << ", " << c.y << ", "
                        << c.width << ", " << c.height << "}";
        }
      }
      table = std::move(*warm);
    }
  }
  EXPECT_GT(checked, 1000u);
  EXPECT_EQ(mismatches, 0u);
}

}  // namespace
