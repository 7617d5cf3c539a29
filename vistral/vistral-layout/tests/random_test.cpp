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

bool is_percent(Dimension d) { return d.kind == Dimension::Kind::Percent; }
bool is_percent(LengthPercentage v) { return v.kind == LengthPercentage::Kind::Percent; }
template <class T>
bool percent_in(const flex::Edges<T>& e) {
  return is_percent(e.left) || is_percent(e.right) || is_percent(e.top) || is_percent(e.bottom);
}
template <class T>
bool percent_in(const flex::Size<T>& s) {
  return is_percent(s.width) || is_percent(s.height);
}

// Worked out from the description alone: a percentage in any length of the node's style, its gap
// included, or anywhere in its subtree.
bool percent_below(const std::vector<Desc>& d, std::size_t i) {
  const Style& s = d[i].style;
  bool p = percent_in(s.size) || percent_in(s.min_size) || percent_in(s.max_size) ||
           percent_in(s.padding) || percent_in(s.border) || percent_in(s.margin) ||
           percent_in(s.inset) || is_percent(s.flex_basis) || percent_in(s.gap);
  for (std::size_t c : d[i].children) p = percent_below(d, c) || p;
  return p;
}

// The summary the tree keeps for each of `nodes` against the one worked out from the description.
// Counts the nodes whose summary comes from below them only, so a run can show it met enough.
void expect_percent_summaries(const flex::Tree& e, const std::vector<Desc>& d,
                              const std::vector<NodeId>& ids, const std::vector<std::size_t>& nodes,
                              const char* tree, std::size_t& from_below) {
  for (std::size_t i : nodes) {
    const bool want = percent_below(d, i);
    EXPECT_EQ(e.percentages_below(ids[i]), want) << tree << " tree, node " << i;
    if (want && !d[i].children.empty()) {
      Desc alone = d[i];
      alone.children.clear();
      if (!percent_below({alone}, 0)) ++from_below;
    }
  }
}

std::vector<std::size_t> all_of(const std::vector<Desc>& d) {
  std::vector<std::size_t> out(d.size());
  for (std::size_t i = 0; i < d.size(); ++i) out[i] = i;
  return out;
}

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
  std::size_t from_below = 0;
  // One tree emptied and built again in every round: each build takes slots whose records and
  // links still describe an earlier seed's nodes.
  Built reused;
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
      reused.tree.clear();
      reused.text = TextMeasure{};
      build(reused, descs);
      auto again = reused.tree.compute_with_measure_reciclando(reused.ids.back(), w, h,
                                                               reused.text, std::nullopt);
      ASSERT_TRUE(again.has_value());
      const std::vector<std::size_t> every = all_of(descs);
      expect_percent_summaries(kept.tree.engine(), descs, kept.ids, every, "edited", from_below);
      expect_percent_summaries(fresh.tree.engine(), descs, fresh.ids, every, "fresh", from_below);
      expect_percent_summaries(reused.tree.engine(), descs, reused.ids, every, "cleared",
                               from_below);
      ASSERT_EQ(warm->rects.size(), descs.size());
      ASSERT_EQ(cold->rects.size(), descs.size());
      ASSERT_EQ(again->rects.size(), descs.size());
      for (std::size_t i = 0; i < descs.size(); ++i) {
        const Rect a = *warm->get(kept.ids[i]);
        const Rect c = *cold->get(fresh.ids[i]);
        const Rect r = *again->get(reused.ids[i]);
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
        if (!(r == c)) {
          ++mismatches;
          ADD_FAILURE() << "node " << i << ": in a cleared tree {" << r.x << ", " << r.y << ", "
                        << r.width << ", " << r.height << "} fresh {" << c.x << ", " << c.y
                        << ", " << c.width << ", " << c.height << "}";
        }
      }
      table = std::move(*warm);
    }
  }
  EXPECT_GT(checked, 1000u);
  EXPECT_EQ(mismatches, 0u);
  EXPECT_GT(from_below, 1000u);
}

}  // namespace

namespace {

// A tree under edits: styles, texts, children inserted and removed, subtrees moved. Slots of
// the description keep their index; a slot taken out of the tree stays unreachable.
struct Model {
  std::vector<Desc> nodes;
  std::vector<std::size_t> parent;  // kNoParent for the root and detached slots
  std::size_t root = 0;
  static constexpr std::size_t kNoParent = static_cast<std::size_t>(-1);

  explicit Model(std::vector<Desc> d) : nodes(std::move(d)), parent(nodes.size(), kNoParent) {
    root = nodes.size() - 1;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
      for (std::size_t c : nodes[i].children) parent[c] = i;
    }
  }
  std::vector<std::size_t> reachable() const {
    std::vector<std::size_t> out;
    std::vector<std::size_t> stack{root};
    while (!stack.empty()) {
      const std::size_t i = stack.back();
      stack.pop_back();
      out.push_back(i);
      for (std::size_t c : nodes[i].children) stack.push_back(c);
    }
    return out;
  }
  bool inside(std::size_t node, std::size_t top) const {
    for (std::size_t a = node; a != kNoParent; a = parent[a]) {
      if (a == top) return true;
    }
    return false;
  }
};

// Builds the reachable part children first; ids of unreachable slots stay empty.
NodeId build_model(Built& b, const Model& m, std::size_t i) {
  std::vector<NodeId> kids;
  for (std::size_t c : m.nodes[i].children) kids.push_back(build_model(b, m, c));
  auto id = kids.empty() ? b.tree.leaf(m.nodes[i].style) : b.tree.node(m.nodes[i].style, kids);
  EXPECT_TRUE(id.has_value());
  b.ids[i] = *id;
  b.text.add(*id, m.nodes[i].words);
  return *id;
}

void fresh_build(Built& b, const Model& m) {
  b.ids.assign(m.nodes.size(), NodeId{});
  build_model(b, m, m.root);
}

TEST(RandomTrees, PartialEditsMatchFreshTrees) {
  std::size_t checked = 0;
  std::size_t from_below = 0;
  for (std::uint32_t seed = 1; seed <= 300; ++seed) {
    Gen g(seed * 7919U);
    Model m(g.tree(6 + g.pick(40)));
    Built kept;
    fresh_build(kept, m);
    std::optional<ComputedLayout> table;
    float w = 320.0F;
    float h = 240.0F;
    for (int round = 0; round < 8; ++round) {
      SCOPED_TRACE(::testing::Message() << "seed " << seed << " round " << round);
      flex::Tree& e = kept.tree.engine();
      const std::vector<std::size_t> live = m.reachable();
      auto any = [&] { return live[static_cast<std::size_t>(g.pick(static_cast<int>(live.size())))]; };
      std::vector<std::size_t> containers;
      for (std::size_t i : live) {
        if (!m.nodes[i].children.empty()) containers.push_back(i);
      }
      const int edit = round == 0 ? -1 : g.pick(7);
      if (edit == 0) {  // one style
        const std::size_t i = any();
        if (i != m.root) {
          m.nodes[i].style = g.style(m.nodes[i].children.empty());
          ASSERT_TRUE(e.set_style(kept.ids[i], m.nodes[i].style));
        }
      } else if (edit == 1) {  // one text
        const std::size_t i = any();
        if (m.nodes[i].children.empty()) {
          m.nodes[i].words = g.words();
          kept.text.add(kept.ids[i], m.nodes[i].words);
          ASSERT_TRUE(e.mark_dirty(kept.ids[i]));
        }
      } else if (edit == 2 && !containers.empty()) {  // insert a new leaf
        const std::size_t c = containers[static_cast<std::size_t>(
            g.pick(static_cast<int>(containers.size())))];
        Desc d;
        d.style = g.style(true);
        d.words = g.words();
        const auto at = static_cast<std::size_t>(
            g.pick(static_cast<int>(m.nodes[c].children.size()) + 1));
        const NodeId id = *kept.tree.leaf(d.style);
        kept.text.add(id, d.words);
        ASSERT_TRUE(e.insert_child(kept.ids[c], at, id).has_value());
        m.nodes.push_back(std::move(d));
        m.parent.push_back(c);
        kept.ids.push_back(id);
        m.nodes[c].children.insert(m.nodes[c].children.begin() + static_cast<std::ptrdiff_t>(at),
                                   m.nodes.size() - 1);
      } else if (edit == 3 && !containers.empty()) {  // remove a child
        const std::size_t c = containers[static_cast<std::size_t>(
            g.pick(static_cast<int>(containers.size())))];
        const auto at = static_cast<std::size_t>(
            g.pick(static_cast<int>(m.nodes[c].children.size())));
        auto removed = e.remove_child_at(kept.ids[c], at);
        ASSERT_TRUE(removed.has_value());
        const std::size_t gone = m.nodes[c].children[at];
        EXPECT_EQ(*removed, kept.ids[gone]);
        m.parent[gone] = Model::kNoParent;
        m.nodes[c].children.erase(m.nodes[c].children.begin() + static_cast<std::ptrdiff_t>(at));
      } else if (edit == 4 && !containers.empty()) {  // move a subtree
        const std::size_t x = any();
        const std::size_t c = containers[static_cast<std::size_t>(
            g.pick(static_cast<int>(containers.size())))];
        if (x != m.root && !m.inside(c, x)) {
          const std::size_t old = m.parent[x];
          auto& from = m.nodes[old].children;
          const auto pos = static_cast<std::size_t>(
              std::find(from.begin(), from.end(), x) - from.begin());
          ASSERT_TRUE(e.remove_child_at(kept.ids[old], pos).has_value());
          from.erase(from.begin() + static_cast<std::ptrdiff_t>(pos));
          const auto at = static_cast<std::size_t>(
              g.pick(static_cast<int>(m.nodes[c].children.size()) + 1));
          ASSERT_TRUE(e.insert_child(kept.ids[c], at, kept.ids[x]).has_value());
          m.nodes[c].children.insert(
              m.nodes[c].children.begin() + static_cast<std::ptrdiff_t>(at), x);
          m.parent[x] = c;
        }
      } else if (edit == 5) {  // the window only
        w = g.value(40, 400);
        h = g.value(30, 300);
      }  // edit 6: nothing at all
      auto warm = kept.tree.compute_with_measure_reciclando(kept.ids[m.root], w, h, kept.text,
                                                            std::move(table));
      ASSERT_TRUE(warm.has_value());
      Built fresh;
      fresh_build(fresh, m);
      auto cold = fresh.tree.compute_with_measure_reciclando(fresh.ids[m.root], w, h, fresh.text,
                                                             std::nullopt);
      ASSERT_TRUE(cold.has_value());
      Built plain;
      plain.tree.engine().set_result_reuse(false);
      fresh_build(plain, m);
      auto reference = plain.tree.compute_with_measure_reciclando(plain.ids[m.root], w, h,
                                                                  plain.text, std::nullopt);
      ASSERT_TRUE(reference.has_value());
      const std::vector<std::size_t> now = m.reachable();
      expect_percent_summaries(e, m.nodes, kept.ids, now, "edited", from_below);
      expect_percent_summaries(fresh.tree.engine(), m.nodes, fresh.ids, now, "fresh", from_below);
      ASSERT_EQ(warm->rects.size(), now.size());  // nothing left over from removed nodes
      for (std::size_t i : now) {
        const Rect a = *warm->get(kept.ids[i]);
        const Rect c = *cold->get(fresh.ids[i]);
        const Rect p = *reference->get(plain.ids[i]);
        EXPECT_EQ(c, p) << "node " << i << " fresh against no reuse";
        EXPECT_EQ(a, c) << "node " << i << " edited against fresh";
        ++checked;
      }
      table = std::move(*warm);
    }
  }
  EXPECT_GT(checked, 10000u);
  EXPECT_GT(from_below, 1000u);
}

}  // namespace
