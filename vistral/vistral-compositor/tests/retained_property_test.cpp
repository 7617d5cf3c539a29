// Property tests over random small view trees: a retained re-mount after a random change lays
// out, and answers point queries, exactly like a fresh mount of the new tree, and spliced memos
// lay out exactly like the expanded tree mounted directly, however their shared copies are
// changed afterwards. Index arithmetic faults (ends, ids, recycled positions) show up here first.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "retained_support.hpp"
#include "vistral_compositor/render/hit.hpp"

namespace {

using namespace paint_test;
using retained_test::Pipeline;
using vistral_layout::Style;
using vistral_layout::flex::AlignContent;
using vistral_layout::flex::AlignItems;
using vistral_layout::flex::Dimension;
using vistral_layout::flex::FlexDirection;
using vistral_layout::flex::FlexWrap;
using vistral_layout::flex::LengthPercentage;

// A view tree as plain data, so the same tree can be built twice.
struct Desc {
  Style style;
  std::optional<std::string> text;
  bool rich = false;
  std::optional<vc::Color> background;
  std::optional<vc::IntrinsicSize> intrinsic;
  std::optional<std::string> click;
  // A memo placeholder: its key, version and content.
  std::optional<std::uint64_t> memo_key;
  std::uint64_t memo_version = 0;
  std::vector<Desc> memo_content;  // one view
  std::vector<Desc> children;
};

// How a tree's memo placeholders are built: as placeholders (a nested one inside a memo's
// content mounts as a leaf that is never filled), expanded into what they stand for (for the
// tree mounted directly), or as plain leaves with their own style and attributes (what a
// nested placeholder looks like once its memo is spliced in).
enum class Memos { Placeholders, Expanded, Plain };

V build(const Desc& d, Memos memos = Memos::Placeholders) {
  V v = V::make().style(d.style);
  if (d.text) {
    v = std::move(v).text_aligned(*d.text, 13, kBlack, vistral_text::TextAlign::Start);
    if (d.rich) v.node.text->spans = std::vector<vistral_text::TextSpan>{{{0, 1}, 17.0F}};
  }
  if (d.background) v = std::move(v).background(*d.background);
  if (d.intrinsic) v = std::move(v).intrinsic_size(d.intrinsic->width, d.intrinsic->height);
  if (d.click) v = std::move(v).on_click(vc::testing::Msg(*d.click));
  if (d.memo_key && memos == Memos::Expanded) {
    // What the placeholder stands for: a container with its style around the content.
    return std::move(v).children(build(d.memo_content.front(), Memos::Plain));
  }
  if (d.memo_key && memos == Memos::Placeholders) {
    const Desc content = d.memo_content.front();
    v = std::move(v).memo(*d.memo_key, d.memo_version, [content] { return build(content); });
  } else if (d.memo_key) {
    // A placeholder mounts as a leaf: children a change gave it are dropped.
    return v;
  }
  std::vector<V> kids;
  for (const Desc& c : d.children) kids.push_back(build(c, memos));
  if (!kids.empty()) v = std::move(v).children(std::move(kids));
  return v;
}

class Gen {
 public:
  explicit Gen(std::uint64_t seed) : rng_(seed) {}

  int below(int n) { return static_cast<int>(rng_() % static_cast<std::uint64_t>(n)); }
  bool chance(int percent) { return below(100) < percent; }

  std::string word() {
    static const char* const kWords[] = {"do", "re", "mi", "fa", "sol", "la", "si",
                                         "acorde", "compás", "tempo", "voz"};
    std::string s = kWords[below(11)];
    while (chance(40)) s += std::string(" ") + kWords[below(11)];
    return s;
  }

  // `integral`: every length a whole pixel and nothing that divides space, so that every
  // position in the tree is a whole pixel. Either way nothing is centred: no position is
  // negative, so rounding a subtree on its own agrees with rounding it in place.
  Style style(bool integral) {
    Style s;
    s.flex_direction = chance(50) ? FlexDirection::Row : FlexDirection::Column;
    // Lines of a wrapping box share out free space in fractions.
    if (!integral && chance(25)) s.flex_wrap = FlexWrap::Wrap;
    const float pad = static_cast<float>(below(4) * 2);
    s.padding = {LengthPercentage::length(pad), LengthPercentage::length(pad),
                 LengthPercentage::length(pad), LengthPercentage::length(pad)};
    s.gap = {LengthPercentage::length(static_cast<float>(below(3) * 3)),
             LengthPercentage::length(static_cast<float>(below(3) * 2))};
    if (chance(30)) s.size.width = Dimension::length(static_cast<float>(20 + below(120)));
    if (chance(20)) s.size.height = Dimension::length(static_cast<float>(10 + below(60)));
    if (chance(20)) s.align_items = chance(50) ? AlignItems::FlexStart : AlignItems::Stretch;
    if (integral) {
      s.flex_shrink = 0.0F;  // shrinking shares out fractions
    } else {
      if (chance(20)) s.flex_grow = 1.0F;
      if (chance(10)) s.size.width = Dimension::percent(0.5F);
    }
    return s;
  }

  Desc leaf(bool integral, bool texts) {
    Desc d;
    d.style = style(integral);
    const int kind = below(4);
    if (kind == 0 && texts) {
      d.text = word();
      d.rich = chance(15);
    } else if (kind == 1) {
      // Square in whole pixels when positions must stay whole: the height then follows any
      // width the leaf is given without a fraction.
      const auto w = static_cast<float>(10 + below(40));
      d.intrinsic = vc::IntrinsicSize{w, integral ? w : static_cast<float>(10 + below(30))};
    }
    decorate(d);
    return d;
  }

  void decorate(Desc& d) {
    if (chance(40)) d.background = vc::Color{0.1F * static_cast<float>(below(10)), 0.5F, 0.5F, 1};
    if (chance(30)) d.click = word();
  }

  Desc tree(int depth, int& budget, bool integral, bool texts) {
    if (depth == 0 || budget <= 1 || chance(35)) {
      --budget;
      return leaf(integral, texts);
    }
    Desc d;
    d.style = style(integral);
    decorate(d);
    --budget;
    const int n = 1 + below(3);
    for (int k = 0; k < n && budget > 0; ++k) d.children.push_back(tree(depth - 1, budget, integral, texts));
    return d;
  }

  // Every node of `d` in pre-order.
  static void all(Desc& d, std::vector<Desc*>& out) {
    out.push_back(&d);
    for (Desc& c : d.children) all(c, out);
  }

  // One random change anywhere below the root (or on it, for attribute changes).
  std::string mutate(Desc& root) {
    std::vector<Desc*> nodes;
    all(root, nodes);
    Desc& d = *nodes[static_cast<std::size_t>(below(static_cast<int>(nodes.size())))];
    switch (below(10)) {
      case 0:
        if (d.text && !d.text->empty()) {
          (*d.text)[static_cast<std::size_t>(below(static_cast<int>(d.text->size())))] = 'x';
          return "one character";
        }
        d.text = word();
        return "text added";
      case 1:
        d.style = style(false);
        return "style";
      case 2:
        d.background = vc::Color{0.9F, 0.1F, 0.1F, 1};
        d.click = word();
        return "attributes";
      case 3: {
        int budget = 3;
        d.children.push_back(tree(1, budget, false, true));
        return "child added";
      }
      case 4: {
        for (Desc* p : nodes) {
          if (!p->children.empty()) {
            p->children.erase(p->children.begin() +
                              below(static_cast<int>(p->children.size())));
            return "child removed";
          }
        }
        return "nothing to remove";
      }
      case 5:
        if (d.text) {
          d.text.reset();
          return "text removed";
        }
        d.text = word();
        return "text added";
      case 6:
        d.intrinsic = vc::IntrinsicSize{static_cast<float>(5 + below(60)), 12};
        return "intrinsic size";
      case 7:
        if (d.intrinsic) {
          d.intrinsic.reset();
          return "intrinsic size removed";
        }
        return "nothing";
      case 8:
        if (d.text) {
          d.rich = !d.rich;
          return "rich toggled";
        }
        return "nothing";
      default:
        return "nothing";
    }
  }

 private:
  std::mt19937_64 rng_;
};

std::string msg_text(const std::optional<vc::AnyMsg>& m) {
  if (!m) return "-";
  const auto* got = m->get<vc::testing::Msg>();
  return got ? got->text : "?";
}

// Everything of node i that this test's views set, as one line.
std::string describe_node(const Pipeline& p, std::size_t i, bool with_memo_key = true) {
  const vc::MountedNode& n = p.nodes()[i];
  std::ostringstream out;
  out << "end " << n.end;
  const auto r = p.rect(i);
  if (r) {
    out << " rect " << r->x << "," << r->y << " " << r->width << "x" << r->height;
  } else {
    out << " no rect";
  }
  if (n.text) out << " text '" << n.text->content << "'" << (n.text->spans ? " rich" : "");
  if (n.background) out << " bg " << n.background->r;
  out << " click " << msg_text(n.on_click);
  if (with_memo_key && n.memo_key) out << " memo " << *n.memo_key;
  return out.str();
}

// The index of every node with a memo key, read from the records.
std::vector<std::size_t> placeholders_in(const Pipeline& p) {
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < p.nodes().size(); ++i) {
    if (p.nodes()[i].memo_key) out.push_back(i);
  }
  return out;
}

std::vector<std::string> describe(const Pipeline& p, bool with_memo_keys = true) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < p.nodes().size(); ++i) out.push_back(describe_node(p, i, with_memo_keys));
  return out;
}

// What the click and hover queries answer at one point: the targets' indices and the click
// target's message.
struct PointHit {
  float x = 0;
  float y = 0;
  std::optional<std::size_t> click;
  std::string click_msg;
  std::optional<std::size_t> hover;
  bool operator==(const PointHit&) const = default;
};

// Printed as one line when two lists differ. Kept apart from the query itself: a string stream
// per point cost more than the two hit tests it reports.
void PrintTo(const PointHit& h, std::ostream* out) {
  *out << h.x << "," << h.y << ": click ";
  if (h.click) {
    *out << *h.click << " " << h.click_msg;
  } else {
    *out << "-";
  }
  *out << " hover " << (h.hover ? std::to_string(*h.hover) : "-");
}

// How a point is asked: by walking the nodes, or through a hit table built from them, as the
// event loop asks once a frame has been asked more than once. On trees of a few dozen nodes the
// 4 800 questions of a grid cost half as much through a table (on the smallest trees about the
// same, with the table's building).
enum class Ask { Walk, Table };

// The click and hover targets (index and message) at every point of a 10-pixel grid over the
// window, one entry per point that hits anything.
std::vector<PointHit> point_queries(const Pipeline& p, Ask ask) {
  using vc::render::hit::Pred;
  std::optional<vc::render::hit::HitTable> table;
  if (ask == Ask::Table) table.emplace(p.nodes(), *p.layout);
  const auto query = [&](float x, float y, Pred pred) {
    return table ? vc::render::hit::hit_test_pred(*table, p.nodes(), *p.layout, x, y, pred)
                 : vc::render::hit::hit_test_pred(p.nodes(), *p.layout, x, y, pred);
  };
  std::vector<PointHit> out;
  for (float y = 1; y < p.height; y += 10) {
    for (float x = 1; x < p.width; x += 10) {
      const auto click = query(x, y, Pred::Click);
      const auto hover = query(x, y, Pred::Hover);
      if (!click && !hover) continue;
      out.push_back({x, y, click, click ? msg_text(p.nodes()[*click].on_click) : std::string(), hover});
    }
  }
  return out;
}

// What a handler does to the copy of a message it is given, and what an animation or a caller
// could do to a node's text: both change that copy alone. Applied to every node, the spliced
// copies among them (the others are mounted afresh by the next frame anyway).
void scribble_on_nodes(Pipeline& p) {
  for (vc::MountedNode& n : p.mounted->nodes) {
    if (n.on_click) {
      vc::AnyMsg fired = *n.on_click;
      ASSERT_TRUE(std::move(fired).take<vc::testing::Msg>());
      n.on_click->get<vc::testing::Msg>()->text += " (changed)";
    }
    if (n.text) n.text->content += " (changed)";
  }
}

Style root_style() {
  Style s = fixed(600, 400);
  s.flex_wrap = FlexWrap::Wrap;
  s.align_items = AlignItems::FlexStart;
  s.align_content = AlignContent::FlexStart;
  return s;
}

TEST(RetainedProperty, ARetainedRemountLaysOutLikeAFreshMount) {
  int recycled = 0;
  for (std::uint64_t seed = 1; seed <= 2000; ++seed) {
    Gen gen(seed);
    Desc tree;
    tree.style = root_style();
    int budget = 3 + gen.below(9);
    tree.children.push_back(gen.tree(3, budget, false, true));
    if (gen.chance(50)) tree.children.push_back(gen.tree(2, budget, false, true));

    Pipeline retained;
    retained.frame(build(tree));
    // Two changes in a row, so that the spare buffers are used as well.
    for (int step = 0; step < 2; ++step) {
      const std::string change = gen.mutate(tree);
      retained.frame(build(tree));
      recycled += retained.recycled ? 1 : 0;
      Pipeline fresh;
      fresh.frame(build(tree));
      ASSERT_EQ(describe(retained), describe(fresh))
          << "seed " << seed << ", step " << step << ": " << change;
      ASSERT_EQ(point_queries(retained, Ask::Walk), point_queries(fresh, Ask::Walk))
          << "seed " << seed << ", step " << step << ": " << change;
      ASSERT_EQ(retained.mounted->text_measures.size(), fresh.mounted->text_measures.size())
          << "seed " << seed << ", step " << step << ": " << change;
      ASSERT_EQ(retained.mounted->intrinsic_sizes.size(), fresh.mounted->intrinsic_sizes.size())
          << "seed " << seed << ", step " << step << ": " << change;
    }
  }
  // Both paths were exercised often.
  EXPECT_GT(recycled, 1000);
  EXPECT_LT(recycled, 3900);
}

// A memo placeholder of a fixed whole-pixel size around random content, which may hold a
// placeholder of its own (never filled: it stays a leaf of its size).
Desc memo_placeholder(Gen& gen, std::uint64_t key, std::uint64_t& nested_key) {
  Desc d;
  d.style.size = {Dimension::length(static_cast<float>(30 + gen.below(80))),
                  Dimension::length(static_cast<float>(20 + gen.below(60)))};
  d.style.flex_shrink = 0.0F;
  if (gen.chance(40)) gen.decorate(d);
  d.memo_key = key;
  d.memo_version = 1;
  int content_budget = 1 + gen.below(6);
  d.memo_content.push_back(gen.tree(2, content_budget, false, true));
  if (gen.chance(30)) {
    Desc nested;
    nested.style = fixed(10, 10);
    nested.memo_key = nested_key++;
    nested.memo_content.push_back(gen.leaf(false, true));
    Desc& content = d.memo_content.front();
    content.children.insert(content.children.begin() + gen.below(static_cast<int>(content.children.size()) + 1),
                            std::move(nested));
  }
  return d;
}

TEST(RetainedProperty, SplicedMemosLayOutLikeTheExpandedTree) {
  int memos = 0;
  int nested = 0;
  int first = 0;
  int roomed = 0;          // frames whose mount left room
  int roomed_changed = 0;  // ... in a frame where a memo's version or size changed
  for (std::uint64_t seed = 1; seed <= 2000; ++seed) {
    Gen gen(seed);
    Desc tree;
    tree.style = root_style();
    int budget = 2 + gen.below(8);
    tree.children.push_back(gen.tree(3, budget, true, false));
    std::uint64_t key = 100;
    std::uint64_t nested_key = 200;
    // Up to two leaves turned into placeholders, and placeholders ahead of and after
    // everything else.
    std::vector<Desc*> nodes;
    Gen::all(tree, nodes);
    for (Desc* d : nodes) {
      if (d == &tree || !d->children.empty() || !gen.chance(60) || key > 101) continue;
      *d = memo_placeholder(gen, key++, nested_key);
    }
    if (gen.chance(40)) {
      tree.children.insert(tree.children.begin(), memo_placeholder(gen, key++, nested_key));
      ++first;
    }
    if (gen.chance(40)) tree.children.push_back(memo_placeholder(gen, key++, nested_key));
    if (key == 100) continue;
    memos += static_cast<int>(key - 100);
    nested += static_cast<int>(nested_key - 200);
    nodes.clear();
    Gen::all(tree, nodes);
    std::vector<Desc*> placeholders;
    for (Desc* d : nodes) {
      if (d->memo_key) placeholders.push_back(d);
    }

    Pipeline spliced;
    // Mounted without room: splicing into it moves the nodes after each placeholder.
    Pipeline moved;
    moved.leave_room = false;
    Pipeline direct;
    direct.frame(build(tree, Memos::Expanded));
    // The expanded tree changes only at steps 2 and 3: what it lays out and hits is taken again
    // there, not at every step (its hit tests were most of this test's time).
    std::vector<std::string> direct_nodes = describe(direct, false);
    std::vector<PointHit> direct_points = point_queries(direct, Ask::Walk);
    // Built, then reused; a new version of one memo, whose content changes its size; one
    // placeholder resized; then all reused again.
    for (int step = 0; step < 5; ++step) {
      Desc& changed = *placeholders[static_cast<std::size_t>(gen.below(static_cast<int>(placeholders.size())))];
      if (step == 2) {
        changed.memo_version = 2;
        gen.mutate(changed.memo_content.front());
        direct.frame(build(tree, Memos::Expanded));
        direct_nodes = describe(direct, false);
        direct_points = point_queries(direct, Ask::Walk);
      } else if (step == 3) {
        changed.style.size.width = Dimension::length(static_cast<float>(30 + gen.below(80)));
        direct.frame(build(tree, Memos::Expanded));
        direct_nodes = describe(direct, false);
        direct_points = point_queries(direct, Ask::Walk);
      }
      spliced.mount(build(tree));
      roomed += spliced.rooms_left > 0 ? 1 : 0;
      roomed_changed += spliced.rooms_left > 0 && (step == 2 || step == 3) ? 1 : 0;
      spliced.lay_out();
      spliced.splice();
      ASSERT_TRUE(spliced.mounted->rooms.empty());
      moved.frame(build(tree));
      ASSERT_EQ(describe(spliced), describe(moved)) << "seed " << seed << ", step " << step;
      ASSERT_EQ(spliced.ids(), moved.ids()) << "seed " << seed << ", step " << step;
      ASSERT_EQ(spliced.mounted->placeholders, moved.mounted->placeholders) << "seed " << seed << ", step " << step;
      ASSERT_EQ(describe(spliced, false), direct_nodes) << "seed " << seed << ", step " << step;
      // The spliced tree is asked through a hit table and the expanded one walked, so the table
      // is also held to the walk on spliced copies.
      ASSERT_EQ(point_queries(spliced, Ask::Table), direct_points) << "seed " << seed << ", step " << step;
      ASSERT_EQ(spliced.mounted->placeholders, placeholders_in(spliced)) << "seed " << seed << ", step " << step;
      // The copies share their messages and texts with the memo's entry until changed: changing
      // them must leave the entry, and so the next frame's copies, as they were.
      scribble_on_nodes(spliced);
      scribble_on_nodes(moved);
    }
  }
  EXPECT_GT(roomed, 3000);
  EXPECT_GT(roomed_changed, 1000);
  EXPECT_GT(memos, 1000);
  EXPECT_GT(nested, 200);
  EXPECT_GT(first, 400);
}

}  // namespace
