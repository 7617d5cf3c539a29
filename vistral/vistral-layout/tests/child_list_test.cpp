// Child lists of any length are checked in linear time; the verdict (and which child it names)
// must stay that of the straightforward rule: each child in order must be a node of this tree,
// have no parent (or, for set_children, this parent), not be an ancestor, and not repeat an
// earlier entry.
#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "vistral_layout/flex.hpp"

namespace {

using namespace vistral_layout::flex;

// The rule written out the plain way, over the tree's public queries.
std::optional<std::string> plain_verdict(const Tree& t, std::optional<NodeId> parent,
                                         const std::vector<NodeId>& list) {
  for (std::size_t k = 0; k < list.size(); ++k) {
    const std::string at = "child " + std::to_string(k);
    if (!t.contains(list[k])) return at + " is not a node of this tree";
    const auto p = t.parent(list[k]);
    if (p && (!parent || *p != *parent)) return at + " already has a parent";
    if (parent) {
      for (std::optional<NodeId> a = parent; a; a = t.parent(*a))
        if (*a == list[k]) return at + " is the parent or one of its ancestors";
    }
    for (std::size_t j = 0; j < k; ++j)
      if (list[j] == list[k]) return at + " is listed twice";
  }
  return std::nullopt;
}

TEST(ChildLists, RandomListsGetThePairwiseVerdict) {
  std::mt19937 rng(20261215);
  const auto pick = [&](std::size_t n) {
    return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng);
  };
  std::size_t refused = 0;
  std::size_t accepted = 0;
  for (int round = 0; round < 60; ++round) {
    Tree t;
    std::vector<NodeId> made;
    std::vector<NodeId> dead;
    for (int step = 0; step < 80; ++step) {
      // A list drawn from free nodes, parented nodes, dead ids and repeats.
      std::vector<NodeId> list;
      const std::size_t len = pick(3) == 0 ? pick(300) : pick(6);
      for (std::size_t i = 0; i < len && !made.empty(); ++i) {
        const std::size_t what = pick(100);
        if (what < 3 && !dead.empty()) {
          list.push_back(dead[pick(dead.size())]);
        } else if (what < 8 && !list.empty()) {
          list.push_back(list[pick(list.size())]);
        } else {
          list.push_back(made[pick(made.size())]);
        }
      }
      if (pick(4) == 0 && !made.empty()) {
        const NodeId parent = made[pick(made.size())];
        const auto want = plain_verdict(t, parent, list);
        auto got = t.set_children(parent, list);
        ASSERT_EQ(got.has_value(), !want.has_value()) << (want ? *want : "");
        if (want) {
          EXPECT_EQ(got.error().message, *want);
          ++refused;
        } else {
          ++accepted;
          ASSERT_EQ(t.child_count(parent), list.size());
        }
        continue;
      }
      const auto want = plain_verdict(t, std::nullopt, list);
      std::vector<std::optional<NodeId>> parents_before;
      for (NodeId c : list) parents_before.push_back(t.contains(c) ? t.parent(c) : std::nullopt);
      auto got = t.new_with_children(Style{}, list);
      ASSERT_EQ(got.has_value(), !want.has_value()) << (want ? *want : "");
      if (want) {
        EXPECT_EQ(got.error().message, *want);
        // A refused list leaves every child as it was.
        for (std::size_t i = 0; i < list.size(); ++i) {
          if (t.contains(list[i])) {
            ASSERT_EQ(t.parent(list[i]), parents_before[i]) << *want;
          }
        }
        ++refused;
      } else {
        ++accepted;
        made.push_back(*got);
        for (NodeId c : list) ASSERT_EQ(t.parent(c), std::optional<NodeId>(*got));
      }
      // Fresh leaves keep the pool supplied; now and then the whole tree starts over, so that
      // ids of an earlier generation come back as dead ones. Room made ahead changes nothing.
      if (pick(8) == 0) t.reserve(pick(40));
      for (int i = 0; i < 4; ++i) made.push_back(*t.new_leaf(Style{}));
      if (pick(40) == 0) {
        dead.insert(dead.end(), made.begin(), made.end());
        made.clear();
        t.clear();
        for (int i = 0; i < 4; ++i) made.push_back(*t.new_leaf(Style{}));
      }
    }
  }
  EXPECT_GT(refused, 100u);
  EXPECT_GT(accepted, 100u);
}

TEST(ChildLists, OneHundredThousandChildrenOfOneNode) {
  Tree t;
  std::vector<NodeId> kids;
  for (int i = 0; i < 100000; ++i) kids.push_back(*t.new_leaf(Style{}));
  std::vector<NodeId> twice = kids;
  twice.push_back(kids[31337]);
  auto refused = t.new_with_children(Style{}, twice);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().message, "child 100000 is listed twice");
  auto root = t.new_with_children(Style{}, kids);
  ASSERT_TRUE(root.has_value());
  EXPECT_EQ(t.child_count(*root), 100000u);
  // The same list again, reversed, through set_children: this parent's own children are fine.
  std::vector<NodeId> reversed(kids.rbegin(), kids.rend());
  ASSERT_TRUE(t.set_children(*root, reversed).has_value());
  EXPECT_EQ(*t.child_at(*root, 0), kids.back());
}

// Room made ahead, over free slots of a cleared tree and fresh ones past them, holds every node
// added: no stored record moves while they come.
TEST(ChildLists, ReservedRoomKeepsRecordsInPlace) {
  Tree t;
  for (int i = 0; i < 300; ++i) (void)t.new_leaf(Style{});
  for (const std::size_t more : {std::size_t{10}, std::size_t{2000}}) {
    t.clear();
    t.reserve(more);
    Style first_style;
    first_style.flex_grow = 2.0F;
    const NodeId first = *t.new_leaf(first_style);
    const Style* const stored = t.style(first);
    std::vector<NodeId> kids{first};
    for (std::size_t i = 1; i + 1 < more; ++i) kids.push_back(*t.new_leaf(Style{}));
    const NodeId root = *t.new_with_children(Style{}, kids);
    EXPECT_EQ(t.style(first), stored) << more;
    EXPECT_EQ(t.style(first)->flex_grow, 2.0F);
    EXPECT_EQ(t.child_count(root), more - 1);
    EXPECT_EQ(t.node_count(), more);
  }
}

}  // namespace
