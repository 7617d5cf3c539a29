// Deep trees: thousands of nested boxes are laid out without exhausting the caller's stack,
// and trees deeper than the engine's limit are refused with an error of their own.
#include <gtest/gtest.h>
#include <pthread.h>

#include <functional>
#include <stdexcept>
#include <vector>

#include "layout_support.hpp"

namespace {

using namespace layout_test;

// A chain of `levels` nested boxes, each with 1 px of padding, around a 10x10 leaf.
struct Chain {
  LayoutTree tree;
  std::vector<NodeId> ids;  // innermost first
  explicit Chain(std::size_t levels) {
    ids.push_back(*tree.leaf(sized(10, 10)));
    Style box;
    box.padding = all_lp(1);
    for (std::size_t i = 1; i < levels; ++i) {
      auto id = tree.node(box, {ids.back()});
      EXPECT_TRUE(id.has_value());
      ids.push_back(*id);
    }
  }
};

void expect_chain_layout(const Chain& c, const ComputedLayout& out, std::size_t levels) {
  ASSERT_EQ(out.rects.size(), levels);
  for (std::size_t i = 0; i < levels; i += 97) {
    const float outward = static_cast<float>(levels - 1 - i);  // levels above node i
    const float size = 10.0F + 2.0F * static_cast<float>(i);
    EXPECT_EQ(out.get(c.ids[i]), (Rect{outward, outward, size, size})) << "level " << i;
  }
}

// Runs f on a thread whose stack is `bytes` large.
void on_thread_with_stack(std::size_t bytes, std::function<void()> f) {
  pthread_attr_t attr;
  ASSERT_EQ(pthread_attr_init(&attr), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attr, bytes), 0);
  pthread_t thread;
  auto body = [](void* p) -> void* {
    (*static_cast<std::function<void()>*>(p))();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attr, body, &f), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
}

TEST(DeepTrees, TheDeepestAllowedChainIsLaidOut) {
  constexpr std::size_t levels = flex::kMaxLayoutDepth;
  Chain c(levels);
  auto out = c.tree.compute(c.ids.back(), 100, 100);
  ASSERT_TRUE(out.has_value()) << out.error().to_string();
  expect_chain_layout(c, *out, levels);
  // Again from the caches, and again after a change at the bottom.
  out = c.tree.compute(c.ids.back(), 100, 100);
  ASSERT_TRUE(out.has_value());
  expect_chain_layout(c, *out, levels);
  ASSERT_TRUE(c.tree.engine().set_style(c.ids[0], sized(12, 12)));
  out = c.tree.compute(c.ids.back(), 100, 100);
  ASSERT_TRUE(out.has_value());
  EXPECT_EQ(out->get(c.ids.back())->width, 12.0F + 2.0F * (levels - 1));
}

TEST(DeepTrees, TheCallersStackSizeDoesNotMatter) {
  // Far less than thousands of levels of recursion need.
  on_thread_with_stack(4U << 20, [] {
    Chain c(flex::kMaxLayoutDepth);
    auto out = c.tree.compute(c.ids.back(), 100, 100);
    ASSERT_TRUE(out.has_value());
    expect_chain_layout(c, *out, flex::kMaxLayoutDepth);
  });
}

TEST(DeepTrees, ATenThousandLevelChainIsRefused) {
  Chain c(10000);
  auto out = c.tree.compute(c.ids.back(), 100, 100);
  ASSERT_FALSE(out.has_value());
  EXPECT_EQ(out.error(), LayoutError::too_deep(4096));
  EXPECT_EQ(out.error().to_string(), "flex: the tree is deeper than 4096 levels");
  EXPECT_EQ(out.error().debug_string(), "TooDeep(4096)");
  EXPECT_EQ(out.error().message(), "the tree is deeper than 4096 levels");
  // Refused again, identically (nothing half-computed is reused).
  auto again = c.tree.compute_with_measure_reciclando(
      c.ids.back(), 100, 100, [](auto, auto, NodeId, const void*, const Style&) { return Sz{}; },
      std::nullopt);
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error(), out.error());
  // A part of it within the limit lays out, and so does a shallow tree beside it.
  auto part = c.tree.compute(c.ids[4095], 100, 100);
  ASSERT_TRUE(part.has_value());
  EXPECT_EQ(part->get(c.ids[0]), (Rect{4095, 4095, 10, 10}));
  NodeId lone = *c.tree.leaf(sized(5, 5));
  auto small = c.tree.compute(lone, 100, 100);
  ASSERT_TRUE(small.has_value());
  EXPECT_EQ(small->get(lone), (Rect{0, 0, 5, 5}));
  // A hidden deep subtree is not laid out, so it is no reason to refuse.
  Style hidden;
  hidden.display = flex::Display::None;
  ASSERT_TRUE(c.tree.engine().set_style(c.ids[6000], hidden));  // 4000 levels down
  auto shown = c.tree.compute(c.ids.back(), 100, 100);
  ASSERT_TRUE(shown.has_value());
  EXPECT_EQ(shown->get(c.ids[6001]), (Rect{3998, 3998, 2, 2}));
  EXPECT_EQ(shown->get(c.ids[0]), (Rect{3998, 3998, 0, 0}));  // hidden: empty, at its parent
}

TEST(DeepTrees, SeveralDeepBranchesAndMeasuresOnTheWay) {
  // A row of deep columns with text leaves at the bottom: each branch leaves the caller's
  // stack and comes back; the measure runs on the calling thread.
  LayoutTree t;
  TextMeasure m;
  std::vector<NodeId> tops;
  std::vector<NodeId> texts;
  for (int b = 0; b < 4; ++b) {
    NodeId cur = *t.leaf(Style{});
    m.add(cur, {20.0F + static_cast<float>(b), 30});
    texts.push_back(cur);
    Style col;
    col.flex_direction = flex::FlexDirection::Column;
    col.align_items = flex::AlignItems::FlexStart;
    for (int i = 0; i < 600; ++i) cur = *t.node(col, {cur});
    tops.push_back(cur);
  }
  NodeId root = *t.node(sized(800, 100), tops);
  const pthread_t self = pthread_self();
  bool other_thread = false;
  auto measure = [&](auto known, auto available, NodeId id, const void* ctx, const Style& s) {
    other_thread |= pthread_equal(pthread_self(), self) == 0;
    return m(known, available, id, ctx, s);
  };
  auto out = t.compute_with_measure_reciclando(root, 800, 100, measure, std::nullopt);
  ASSERT_TRUE(out.has_value());
  EXPECT_FALSE(other_thread);
  EXPECT_EQ(out->get(texts[0]), (Rect{0, 0, 60, 20}));
  EXPECT_EQ(out->get(texts[1]), (Rect{60, 0, 61, 20}));
  EXPECT_EQ(out->get(tops[3]), (Rect{183, 0, 63, 100}));
}

TEST(DeepTrees, AThrowingMeasureDeepDownReachesTheCaller) {
  Chain c(1000);
  NodeId leaf = c.ids[0];
  ASSERT_TRUE(c.tree.engine().set_style(leaf, Style{}));  // measured
  auto throwing = [](auto, auto, NodeId, const void*, const Style&) -> Sz {
    throw std::runtime_error("no font");
  };
  EXPECT_THROW((void)c.tree.compute_with_measure_reciclando(c.ids.back(), 100, 100, throwing,
                                                            std::nullopt),
               std::runtime_error);
  // The tree stays usable.
  auto out = c.tree.compute(c.ids.back(), 100, 100);
  ASSERT_TRUE(out.has_value());
  EXPECT_EQ(out->get(leaf), (Rect{999, 999, 0, 0}));
}

}  // namespace
