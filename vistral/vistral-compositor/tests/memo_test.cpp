/*
 * Checks how the results of memo builders are spliced into a mounted tree, cached by key and
 * reused in later frames. A view is mounted with placeholder leaves, laid out so that each
 * placeholder has a size, and then spliced, which puts the built nodes after their placeholder and
 * moves the end indices around them. The registry inside a Pipeline carries entries from one frame
 * to the next, so the order of frames within a test matters. The tests compare builder call
 * counts, end indices, synthetic layout ids and absolute rectangles. A final test covers
 * size-dependent builders, which are expanded in the view before any mounting.
 */
#include "vistral_compositor/render/memo.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "retained_support.hpp"
#include "vistral_compositor/layout_builder.hpp"
#include "vistral_compositor/render/hit.hpp"

namespace {

using namespace paint_test;
using retained_test::Pipeline;
using vc::render::memo::MemoBuilder;
using vc::render::memo::take_memo_builders;
using vistral_layout::NodeId;
using vistral_layout::Rect;

// Spliced nodes take layout ids from the largest 64-bit value downwards: the first gets kTop, the
// next kTop - 1, and so on.
constexpr std::uint64_t kTop = std::numeric_limits<std::uint64_t>::max();

// A memo builder that counts its calls and returns what `make` gives.
struct Counted {
  // Held by shared pointer so that every builder made from this object adds to one count, even
  // after the object itself is gone.
  std::shared_ptr<int> calls = std::make_shared<int>(0);
  // Copies the pointer, not the count, into the returned lambda. That is why a const Counted can
  // hand out builders, and why two builders for one key still add up in the same number.
  auto builder(std::function<V()> make) const {
    return [calls = calls, make = std::move(make)] {
      ++*calls;
      return make();
    };
  }
};

V leaf_at(float x, float y, float w, float h, vc::Color c) {
  return V::make().style(at(x, y, w, h)).background(c);
}

// 0 root, 1 panel, 2 placeholder (key 7) at (10, 20) inside the panel at (30, 40), 3 a later
// panel, 4 its child.
V with_placeholder(const Counted& counted, std::uint64_t version, float w, float h,
                   std::function<V()> content) {
  // The width and height reach only the placeholder, so a test can change the size of the memo's
  // box while its corner stays at (40, 60), which is (30 + 10, 40 + 20).
  return root(400, 300).children(
      V::make().style(at(30, 40, 200, 200)).children(
          V::make().style(at(10, 20, w, h)).memo(7, version, counted.builder(std::move(content)))),
      V::make().style(at(250, 0, 100, 100)).children(leaf_at(0, 0, 10, 10, kRed)));
}

TEST(Memo, TakeMemoBuildersMovesEveryBuilderOutInPreOrder) {
  vistral_layout::Style s = fixed(33, 44);
  // Pre-order puts the outer placeholder first, then the one nested in it, then the sibling: keys
  // 1, 2, 3. The nested one is found too, since this walk runs on the view before mounting drops a
  // placeholder's children.
  V v = V::make().children(
      V::make().style(s).memo(1, 10, [] { return V::make(); }).children(
          V::make().memo(2, 20, [] { return V::make(); })),
      V::make().memo(3, 30, [] { return V::make(); }));
  std::vector<MemoBuilder> records;
  take_memo_builders(v, records);
  ASSERT_EQ(records.size(), 3U);
  EXPECT_EQ(records[0].key, 1U);
  EXPECT_EQ(records[0].version, 10U);
  EXPECT_EQ(records[0].style, s);
  EXPECT_EQ(records[1].key, 2U);
  EXPECT_EQ(records[2].key, 3U);
  for (const MemoBuilder& r : records) EXPECT_NE(r.builder, nullptr);
  // The view keeps the key and version, which mounting still needs to mark the placeholder; only
  // the builder has moved into the record.
  const vc::MemoNode& kept = *v.node.children[0].rare->memo;
  EXPECT_EQ(kept.key, 1U);
  EXPECT_EQ(kept.version, 10U);
  EXPECT_EQ(kept.builder, nullptr);
  // Taken once: a second walk finds nothing.
  take_memo_builders(v, records);
  // The walk appends to the vector it is given, so a builder found a second time would have raised
  // the count above 3.
  EXPECT_EQ(records.size(), 3U);
}

TEST(Memo, ALeafResultInsertsOneNodeAndMovesTheEndsAround) {
  Counted counted;
  Pipeline p;
  // The leaf sits at (5, 6) inside a placeholder whose absolute corner is (40, 60), so after the
  // splice it belongs at (45, 66).
  p.mount(with_placeholder(counted, 1, 50, 30, [] { return leaf_at(5, 6, 10, 12, kGreen); }));
  p.lay_out();
  // An end is the index just past a node's last descendant. Before the splice the placeholder at 2
  // is an empty leaf, so its end is 3, and the later panel at 3 ends with the tree at 5.
  EXPECT_EQ(p.ends(), (std::vector<std::size_t>{5, 3, 3, 5, 5}));
  p.splice();
  // The new node takes index 3. The placeholder and the panel around it now end at 4 instead of 3,
  // and the later panel and its child move on by one and end at 6.
  EXPECT_EQ(p.ends(), (std::vector<std::size_t>{6, 4, 4, 4, 6, 6}));
  EXPECT_EQ(p.id(3), NodeId::from_bits(kTop));
  EXPECT_EQ(p.nodes()[3].background, kGreen);
  // Its rectangle relative to the placeholder's corner (40, 60).
  EXPECT_EQ(p.rect(3), (Rect{45, 66, 10, 12}));
  EXPECT_EQ(*counted.calls, 1);
  ASSERT_TRUE(p.registry.entries.contains(7));
  const auto& entry = p.registry.entries.at(7);
  // Entry index 0 stands for the placeholder's own box, with its corner at the origin, and the
  // built leaf follows at index 1. Rectangles kept relative to that corner stay usable wherever
  // the placeholder lands.
  EXPECT_EQ(entry.nodes.size(), 2U);
  EXPECT_EQ(entry.rects[0], (Rect{0, 0, 50, 30}));
  EXPECT_EQ(entry.version, 1U);
  // Version and size are both kept because a later frame reuses the entry just when both match.
  EXPECT_EQ(entry.size, (vistral_layout::flex::Size<float>{50, 30}));
}

TEST(Memo, ReusedForTheSameVersionAndSizeRebuiltOtherwise) {
  Counted counted;
  // Three nodes: a box and its two leaves. Added to the five mounted ones they make the eight that
  // each step expects.
  auto content = [] {
    return V::make().style(fixed(20, 20)).children(leaf_at(1, 1, 5, 5, kGreen),
                                                   leaf_at(8, 8, 5, 5, kBlue));
  };
  Pipeline p;
  // The expected call count is a running total over the steps, not the calls of one step.
  struct Step {
    const char* name;
    std::uint64_t version;
    float w;
    int calls_after;
  };
  // The steps share one registry, so each is judged against the entry the step before it left.
  // Going from 50 to 50.5 wide is enough to build again, so sizes are not compared as whole
  // pixels.
  const Step steps[] = {
      {"first", 1, 50, 1},          {"same", 1, 50, 1},
      {"half a pixel wider", 1, 50.5F, 2}, {"same again", 1, 50.5F, 2},
      {"new version", 2, 50.5F, 3}, {"back", 2, 50.5F, 3},
  };
  for (const Step& s : steps) {
    p.frame(with_placeholder(counted, s.version, s.w, 30, content));
    EXPECT_EQ(*counted.calls, s.calls_after) << s.name;
    // Reused or not, every frame gets the subtree's three nodes.
    ASSERT_EQ(p.nodes().size(), 8U) << s.name;
    EXPECT_EQ(p.nodes()[4].background, kGreen) << s.name;
    EXPECT_EQ(p.rect(4), (Rect{41, 61, 5, 5})) << s.name;
  }
}

// Content nested deeper than the layout takes is the application's doing, not a fault of the
// toolkit: the splice says so and leaves the tree as mounted, and the key is built again later.
TEST(Memo, ContentTooDeepToLayOutIsAnErrorAndLeavesTheTreeAsMounted) {
  Counted counted;
  const auto deep = [] {
    V v = leaf_at(0, 0, 5, 5, kRed);
    // Wraps the leaf in 50000 boxes from the inside out, far beyond kMaxLayoutDepth.
    for (int i = 0; i < 50000; ++i) v = V::make().children(std::move(v));
    return v;
  };
  Pipeline p;
  p.mount(with_placeholder(counted, 1, 50, 30, deep));
  p.lay_out();
  const auto ends = p.ends();
  // Called directly rather than through the pipeline so that the returned error can be looked at.
  const auto spliced = vc::render::memo::splice_memos(*p.mounted, *p.layout, p.records, p.registry, typesetter());
  ASSERT_FALSE(spliced.has_value());
  EXPECT_EQ(spliced.error(), vistral_layout::LayoutError::too_deep(vistral_layout::flex::kMaxLayoutDepth));
  EXPECT_EQ(p.ends(), ends);
  EXPECT_FALSE(p.registry.entries.contains(7));
  // The builder did run; it was laying out its result that failed, which is why no entry was
  // stored.
  EXPECT_EQ(*counted.calls, 1);
  // The same key with content that fits is built and spliced in.
  p.frame(with_placeholder(counted, 1, 50, 30, [] { return leaf_at(5, 6, 10, 12, kGreen); }));
  // Both builders come from the same Counted, so the second build brings the total to 2.
  EXPECT_EQ(*counted.calls, 2);
  EXPECT_EQ(p.ends(), (std::vector<std::size_t>{6, 4, 4, 4, 6, 6}));
  EXPECT_EQ(p.nodes()[3].background, kGreen);
}

TEST(Memo, AKeyNotOfferedInAFrameIsForgottenAtItsEnd) {
  Counted counted;
  Pipeline p;
  p.frame(with_placeholder(counted, 1, 50, 30, [] { return leaf_at(0, 0, 5, 5, kRed); }));
  ASSERT_TRUE(p.registry.entries.contains(7));
  // A frame that does not offer key 7 at all, in contrast to one where the key is offered but
  // cannot be placed.
  p.frame(root(400, 300));
  EXPECT_TRUE(p.registry.entries.empty());
  // Back again: built anew.
  p.frame(with_placeholder(counted, 1, 50, 30, [] { return leaf_at(0, 0, 5, 5, kRed); }));
  EXPECT_EQ(*counted.calls, 2);
}

TEST(Memo, ARecordWithoutItsPlaceholderOrItsRectangleIsDroppedAndTheEntrySurvives) {
  Counted counted;
  auto content = [] { return leaf_at(0, 0, 5, 5, kRed); };
  Pipeline p;
  // Fills the registry first, so that the two frames below have an entry that could be lost.
  p.frame(with_placeholder(counted, 1, 50, 30, content));
  // The placeholder nested inside another placeholder: mounting drops it, its record finds no
  // node.
  p.frame(root(400, 300).children(V::make().style(at(0, 0, 10, 10)).memo(8, 1, [] {
    return V::make();
  }).children(V::make().memo(7, 1, counted.builder(content)))));
  // Offering the key is enough to keep its entry, even though there was no node to put the content
  // under. The builder is not called for a record that has nowhere to go.
  EXPECT_TRUE(p.registry.entries.contains(7));
  EXPECT_EQ(*counted.calls, 1);
  // The placeholder without a rectangle in the table.
  p.mount(with_placeholder(counted, 1, 50, 30, content));
  p.lay_out();
  vistral_layout::ComputedLayout without;
  // Copies the layout without the placeholder's rectangle, since node 2 is the placeholder in this
  // tree.
  p.layout->rects.for_each([&](NodeId id, const Rect& r) {
    if (id != p.id(2)) without.rects.insert(id, r);
  });
  vc::render::memo::splice_memos(*p.mounted, without, p.records, p.registry, typesetter());
  // Just the five mounted nodes remain: without a rectangle there is neither a size to match nor a
  // corner to move the content to, so nothing is inserted.
  EXPECT_EQ(p.nodes().size(), 5U);
  EXPECT_TRUE(p.registry.entries.contains(7));
  EXPECT_EQ(*counted.calls, 1);
}

TEST(Memo, SyntheticIdsCountDownAcrossTheWholeSplice) {
  auto tree = [] {
    return root(400, 300).children(
        V::make().style(at(0, 0, 100, 100)).memo(1, 1, [] {
          return V::make().style(fixed(50, 50)).children(leaf_at(0, 0, 5, 5, kRed),
                                                         leaf_at(10, 0, 5, 5, kBlue));
        }),
        V::make().style(at(200, 0, 100, 100)).memo(2, 1, [] { return leaf_at(3, 3, 4, 4, kGreen); }));
  };
  Pipeline p;
  p.frame(tree());
  ASSERT_EQ(p.nodes().size(), 7U);
  // Index 1 is the first placeholder with its three nodes at 2 to 4, and index 5 the second with
  // its leaf at 6. The root ends at 7.
  EXPECT_EQ(p.ends(), (std::vector<std::size_t>{7, 5, 5, 4, 5, 7, 7}));
  EXPECT_EQ(p.id(2), NodeId::from_bits(kTop));
  EXPECT_EQ(p.id(3), NodeId::from_bits(kTop - 1));
  EXPECT_EQ(p.id(4), NodeId::from_bits(kTop - 2));
  // The second memo goes on from where the first stopped instead of starting at kTop again, which
  // would give two nodes the same id.
  EXPECT_EQ(p.id(6), NodeId::from_bits(kTop - 3));
  EXPECT_EQ(p.rect(4), (Rect{10, 0, 5, 5}));
  EXPECT_EQ(p.rect(6), (Rect{203, 3, 4, 4}));
  // The next frame reuses both and hands out the same ids again.
  p.frame(tree());
  // Each splice starts counting from the top again, so an unchanged tree keeps its ids from frame
  // to frame.
  EXPECT_EQ(p.id(6), NodeId::from_bits(kTop - 3));
}

// The copies share the entry's message, text and callbacks (splicing an unchanged memo copies
// nothing); a copy that is changed gets its own message or text and the entry keeps its own.
TEST(Memo, CopiesShareMessagesTextsAndCallbacksUntilChanged) {
  auto counter = std::make_shared<std::atomic<int>>(0);
  // Made once, outside the builder, so the copy's painter and the entry's can be compared as the
  // same callback.
  auto painter = vc::make_callback<vc::PaintSig>(
      [](vistral_raster::Scene&, vistral_text::Typesetter&, vistral_layout::Rect) {});
  auto tree = [&] {
    return root(400, 300).children(V::make().style(at(0, 0, 100, 100)).memo(1, 1, [&] {
      return V::make().style(fixed(10, 10)).on_click(vc::testing::Msg("open", counter))
          .paint_with(painter).text("label", 12, kBlack);
    }));
  };
  Pipeline p;
  p.frame(tree());
  const auto& entry = p.registry.entries.at(1);
  // Entry index 0 is the placeholder's box, so the built node at entry index 1 corresponds to tree
  // index 2, after the root and the placeholder.
  const vc::MountedNode& kept = entry.nodes[1];
  {
    // Read through a const reference on purpose: reaching the message or text of a non-const node
    // would first give that node a copy of its own and end the sharing being checked.
    const vc::MountedNode& copy = p.nodes()[2];
    ASSERT_TRUE(copy.on_click && kept.on_click);
    EXPECT_EQ(copy.on_click->get<vc::testing::Msg>(), kept.on_click->get<vc::testing::Msg>());
    EXPECT_EQ(*copy.on_click->get<vc::testing::Msg>(), vc::testing::Msg("open", counter));
    EXPECT_EQ(copy.painter, kept.painter);
    EXPECT_EQ(copy.text.get(), kept.text.get());
    EXPECT_EQ(copy.text->content, "label");
  }

  // Mutable this time, so the writes below go to the tree's own message and text. Were they to
  // reach the entry, every later frame would show the change.
  vc::MountedNode& copy = p.mounted->nodes[2];
  copy.on_click->get<vc::testing::Msg>()->text = "changed";
  copy.text->content = "changed";
  EXPECT_EQ(kept.on_click->get<vc::testing::Msg>()->text, "open");
  EXPECT_EQ(kept.text->content, "label");
  // A message taken out of a fired copy leaves the stored one whole.
  vc::AnyMsg fired = *kept.on_click;
  // Taking the message out empties only the local copy.
  EXPECT_EQ(std::move(fired).take<vc::testing::Msg>(), vc::testing::Msg("open", counter));
  EXPECT_EQ(kept.on_click->get<vc::testing::Msg>()->text, "open");

  // The next frame's copies come from the entry as it was.
  p.frame(tree());
  EXPECT_EQ(p.nodes()[2].on_click->get<vc::testing::Msg>()->text, "open");
  EXPECT_EQ(p.nodes()[2].text->content, "label");
}

TEST(Memo, PlaceholdersInsideAMemoResultAreNeverFilled) {
  int inner_calls = 0;
  Pipeline p;
  p.frame(root(400, 300).children(V::make().style(at(0, 0, 100, 100)).memo(1, 1, [&] {
    return V::make().style(fixed(50, 50)).children(
        V::make().style(at(0, 0, 10, 10)).memo(2, 1, [&] {
          ++inner_calls;
          return leaf_at(0, 0, 5, 5, kRed);
        }));
  })));
  // The root, the outer placeholder, its result and the inner placeholder. The inner one keeps its
  // key but remains a leaf, and since its builder never runs, key 2 gets no entry.
  ASSERT_EQ(p.nodes().size(), 4U);
  EXPECT_EQ(p.nodes()[3].memo_key, 2U);
  EXPECT_EQ(p.nodes()[3].end, 4U);
  EXPECT_EQ(inner_calls, 0);
  EXPECT_FALSE(p.registry.entries.contains(2));
}

TEST(Memo, AKeyOfferedTwiceFillsItsFirstPlaceholderOnce) {
  Counted counted;
  auto content = [] { return leaf_at(0, 0, 5, 5, kRed); };
  Pipeline p;
  p.frame(root(400, 300).children(
      V::make().style(at(0, 0, 10, 10)).memo(4, 1, counted.builder(content)),
      V::make().style(at(20, 0, 10, 10)).memo(4, 1, counted.builder(content))));
  EXPECT_EQ(p.nodes().size(), 4U);
  // The first placeholder at 1 gains the leaf at 2 and ends at 3. The second, now at 3, is left
  // empty and ends at 4.
  EXPECT_EQ(p.ends(), (std::vector<std::size_t>{4, 3, 3, 4}));
  EXPECT_EQ(*counted.calls, 1);
}

// Every node of the tree as spliced: its end, layout id, rectangle and background, then the
// placeholder list.
std::vector<std::string> snapshot(const Pipeline& p) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < p.nodes().size(); ++i) {
    const vc::MountedNode& n = p.nodes()[i];
    std::string line = "end " + std::to_string(n.end) + " id " + std::to_string(n.layout_id.bits);
    // A node without a rectangle in the table simply has no such part in its line, so a missing
    // rectangle also shows up as a difference.
    if (const auto r = p.rect(i)) {
      line += " rect " + std::to_string(r->x) + "," + std::to_string(r->y) + " " + std::to_string(r->width) + "x" +
              std::to_string(r->height);
    }
    // Only red and green are written, so backgrounds that differ in blue or alpha alone give the
    // same line.
    if (n.background) line += " bg " + std::to_string(n.background->r) + std::to_string(n.background->g);
    out.push_back(line);
  }
  std::string list = "placeholders";
  // These are indices into the node list, so they too must shift when nodes are inserted or taken
  // out before them.
  for (const std::size_t i : p.mounted->placeholders) list += " " + std::to_string(i);
  out.push_back(list);
  return out;
}

V panel() {
  return V::make().style(at(0, 0, 20, 20)).children(leaf_at(1, 1, 5, 5, kRed), leaf_at(6, 6, 5, 5, kGreen));
}

// Placeholders of keys 7 and `second` (each a panel of three nodes), then a leaf.
V two_placeholders(std::uint64_t second, float first_width, std::function<V()> first = panel) {
  return root(400, 300).children(V::make().style(at(0, 0, first_width, 30)).memo(7, 1, std::move(first)),
                                 V::make().style(at(100, 0, 50, 30)).memo(second, 1, panel),
                                 leaf_at(200, 0, 10, 10, kBlue));
}

// Mounting sizes the room after a placeholder from its key's last subtree; whether the splice
// then fills it or takes it out, the tree is the one splicing into a tree mounted without room
// gives.
TEST(Memo, RoomLeftByMountingIsFilledOrTakenOutAsTheSpliceNeeds) {
  struct Case {
    const char* name;
    // A function rather than a view, because a frame consumes its view and both pipelines need
    // one.
    std::function<V()> second_frame;
    // Each room names the placeholder's index and the number of nodes reserved after it. With
    // three nodes reserved after index 1, the second placeholder lands at 5, hence {5, 3}.
    std::vector<vc::MemoRoom> rooms;  // what mounting the second frame leaves
    std::size_t nodes;
  };
  // A full tree has 1 + 4 + 4 + 1 = 10 nodes. With key 7 offered twice, the second room of three
  // is taken out, leaving 7. Key 9 has no earlier subtree, so it gets no room and its three nodes
  // are inserted, which again makes 10.
  const Case cases[] = {
      {"unchanged", [] { return two_placeholders(8, 50); }, {{1, 3}, {5, 3}}, 10},
      {"first placeholder resized, same node count", [] { return two_placeholders(8, 60); }, {{1, 3}, {5, 3}}, 10},
      {"one key twice: the second is not filled", [] { return two_placeholders(7, 50); }, {{1, 3}, {5, 3}}, 7},
      {"a new key beside a known one", [] { return two_placeholders(9, 50); }, {{1, 3}}, 10},
  };
  for (const Case& c : cases) {
    Pipeline room;
    Pipeline moved;
    moved.leave_room = false;
    room.frame(two_placeholders(8, 50));
    moved.frame(two_placeholders(8, 50));
    // Mounted on its own first, because the rooms can only be seen before the splice uses them up.
    room.mount(c.second_frame());
    ASSERT_EQ(room.mounted->rooms.size(), c.rooms.size()) << c.name;
    for (std::size_t k = 0; k < c.rooms.size(); ++k) {
      EXPECT_EQ(room.mounted->rooms[k].at, c.rooms[k].at) << c.name;
      EXPECT_EQ(room.mounted->rooms[k].count, c.rooms[k].count) << c.name;
    }
    room.lay_out();
    room.splice();
    moved.frame(c.second_frame());
    EXPECT_TRUE(room.mounted->rooms.empty()) << c.name;
    EXPECT_EQ(room.nodes().size(), c.nodes) << c.name;
    EXPECT_EQ(snapshot(room), snapshot(moved)) << c.name;
  }
}

TEST(Memo, ContentTooDeepToLayOutTakesTheRoomOutOfTheTree) {
  const auto deep = [] {
    V v = leaf_at(0, 0, 5, 5, kRed);
    for (int i = 0; i < 50000; ++i) v = V::make().children(std::move(v));
    return v;
  };
  Pipeline room;
  Pipeline moved;
  moved.leave_room = false;
  for (Pipeline* p : {&room, &moved}) {
    p->frame(two_placeholders(8, 50));
    // Same version, new size: built again, and too deep.
    p->mount(two_placeholders(8, 60, deep));
    p->lay_out();
    const auto spliced = vc::render::memo::splice_memos(*p->mounted, *p->layout, p->records, p->registry, typesetter());
    ASSERT_FALSE(spliced.has_value());
  }
  EXPECT_TRUE(room.mounted->rooms.empty());
  // The root, two placeholders and a leaf. Key 8 could have been filled, but the error leaves it
  // empty as well rather than a tree spliced halfway.
  EXPECT_EQ(room.nodes().size(), 4U);
  EXPECT_EQ(snapshot(room), snapshot(moved));
}

TEST(Memo, SplicedContentIsHitLikeAnyOtherNode) {
  Pipeline p;
  // The temporary Counted may go at once, since the builder holds its own share of the count.
  p.frame(with_placeholder(Counted{}, 1, 50, 30, [] {
    return V::make().style(fixed(50, 30)).children(
        V::make().style(at(10, 10, 20, 10)).on_click(vc::testing::Msg("inside memo")));
  }));
  // The clickable box starts at (40 + 10, 60 + 10) and measures 20 by 10, so it spans x 50 to 70
  // and y 70 to 80, and (55, 75) falls inside. Its index is 4: root, panel, placeholder, content
  // box, then this node.
  const auto hit = vc::render::hit::hit_test_pred(p.nodes(), *p.layout, 55, 75,
                                                  vc::render::hit::Pred::Click);
  ASSERT_EQ(hit, std::optional<std::size_t>(4));
  EXPECT_EQ(p.nodes()[4].on_click->get<vc::testing::Msg>()->text, "inside memo");
}

// ---- Size-dependent builders ----

TEST(LayoutBuilder, BuildersAreExpandedInPreOrderWithTheirSizes) {
  std::vector<std::string> calls;
  auto builder = [&calls](const char* name) {
    return [&calls, name](float w, float h) {
      calls.push_back(std::string(name) + " " + std::to_string(static_cast<int>(w)) + "x" +
                      std::to_string(static_cast<int>(h)));
      // What a builder returns is not expanded again.
      return V::make().text(name, 12, kBlack).layout_builder([&calls](float, float) {
        calls.push_back("inner");
        return V::make();
      });
    };
  };
  V v = V::make().children(
      V::make().children(V::make().layout_builder(builder("first")).children(V::make(), V::make())),
      V::make().layout_builder(builder("second")),
      V::make().text("plain", 12, kBlack));
  // Just one size for two builders: sizes are handed out by position as the walk meets builders,
  // and one without a size is called with 0 by 0.
  const std::vector<vistral_layout::flex::Size<float>> sizes{{120, 40}};
  std::size_t cursor = 0;
  V out = vc::layout_builder::expand_rec(std::move(v), sizes, cursor);
  EXPECT_EQ(calls, (std::vector<std::string>{"first 120x40", "second 0x0"}));
  // The cursor counts the builders expanded, including the one that ran past the end of the sizes.
  EXPECT_EQ(cursor, 2U);
  const vc::ViewNode& first = out.node.children[0].children[0];
  // What the builder returned takes the place of the two children the view had.
  ASSERT_EQ(first.children.size(), 1U);
  EXPECT_EQ(first.children[0].text->content, "first");
  // The returned view keeps its own builder untouched, whereas the node that was expanded has lost
  // its builder and would not be expanded twice.
  EXPECT_NE(first.children[0].rare->layout_builder, nullptr);
  EXPECT_EQ(first.rare->layout_builder, nullptr);
  ASSERT_EQ(out.node.children[1].children.size(), 1U);
  EXPECT_EQ(out.node.children[1].children[0].text->content, "second");
  EXPECT_EQ(out.node.children[2].text->content, "plain");
}

}  // namespace
