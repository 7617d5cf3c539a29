// Flexbox cases whose rectangles were worked out by hand from the flex layout algorithm:
// base sizes, line breaking, flexible lengths with min/max freezing, cross sizes, stretching,
// justify/align distribution, automatic margins, absolute children, percentages.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "layout_support.hpp"

namespace {

using namespace layout_test;
using flex::AlignContent;
using flex::AlignItems;
using flex::Display;
using flex::FlexDirection;
using flex::FlexWrap;
using flex::JustifyContent;
using flex::Overflow;
using flex::Position;

// Scratch state for one case: the tree, the text widths registered for its leaves, and the ids in
// creation order. check_cases makes a fresh one per case and pairs ids[i] with expected[i], so
// nodes have to be created through these methods and in the order in which the rectangles are
// listed.
struct Build {
  LayoutTree tree;
  TextMeasure text;
  std::vector<NodeId> ids;

  // Records the new id as it is created; its position in ids is the index of its rectangle in
  // Case::expected.
  NodeId leaf(const Style& s) {
    auto id = tree.leaf(s);
    EXPECT_TRUE(id.has_value());
    ids.push_back(*id);
    return *id;
  }
  // Goes through leaf, so the id is recorded once, and then registers the word widths under that
  // id for the measure handed to the layout call. The expected rectangles imply a space of 10
  // between words and 20 per line: {30, 30, 30} is 110 wide on one line, and 30 wide at its
  // narrowest.
  NodeId words(const Style& s, std::vector<float> w) {
    NodeId id = leaf(s);
    text.add(id, std::move(w));
    return id;
  }
  // Takes ids of children that already exist, so a container lands in ids after its children. The
  // root is therefore created last, and its rectangle closes the list.
  NodeId node(const Style& s, std::vector<NodeId> children) {
    auto id = tree.node(s, children);
    EXPECT_TRUE(id.has_value());
    ids.push_back(*id);
    return *id;
  }
};

struct Case {
  std::string name;
  // Width and height are the space offered to the root. They matter when the root has an automatic
  // size, as with the wrapping root that ends up 100 wide because 100 is offered; a root with a
  // fixed size ignores them.
  float width;
  float height;
  // Returns the root id. It runs later, in check_cases, after the function that made the case has
  // returned, so whatever it uses from outside has to be captured by value.
  std::function<NodeId(Build&)> build;
  // Absolute rectangles of every node in creation order (children before their parent).
  std::vector<Rect> expected;
};

// Works on its own copy, so a shared style such as item or h30 can be passed in and reused.
// Passing {} starts from the default Style, and calls can be nested around sized, abs or column.
Style with(Style s, const std::function<void(Style&)>& f) {
  f(s);
  return s;
}

// Builds the list without laying anything out. Where the root has a fixed size the offered 500x500
// has no influence, and the numbers follow from the root's own size alone.
std::vector<Case> cases() {
  std::vector<Case> v;

  v.push_back({"row of fixed widths, auto height stretches", 500, 500,
               [](Build& b) {
                 // With no height given, the default alignment stretches this leaf to the
                 // container's 100; its sibling has a height of its own and stays 20 high.
                 NodeId a = b.leaf(with({}, [](Style& s) { s.size.width = px(50); }));
                 NodeId c = b.leaf(sized(100, 20));
                 return b.node(sized(300, 100), {a, c});
               },
               {{0, 0, 50, 100}, {50, 0, 100, 20}, {0, 0, 300, 100}}});

  // The bases use 100 of 300, so 200 is free: 66.67 goes to the first item and 133.33 to the
  // second. Positions are rounded rather than widths, which is why the second is 300 - 117 = 183
  // and no gap opens between them.
  v.push_back({"grow shares free space 1:2", 500, 500,
               [](Build& b) {
                 NodeId a = b.leaf(with({}, [](Style& s) { s.size.width = px(50); s.flex_grow = 1; }));
                 NodeId c = b.leaf(with({}, [](Style& s) { s.size.width = px(50); s.flex_grow = 2; }));
                 return b.node(sized(300, 100), {a, c});
               },
               // 116.67 and 183.33: edges 0 | 116.67 -> 117 | 300
               {{0, 0, 117, 100}, {117, 0, 183, 100}, {0, 0, 300, 100}}});

  // An even split would give 100 apiece. The first item is held at 50, and the remaining 250 is
  // shared again by the other two, giving 125 each; a single pass without redistribution would
  // leave 50 unused.
  v.push_back({"grow freezes an item at its max and gives the rest to the others", 500, 500,
               [](Build& b) {
                 auto grow0 = [](Style& s) { s.size.width = px(0); s.flex_grow = 1; };
                 NodeId a = b.leaf(with({}, [&](Style& s) { grow0(s); s.max_size.width = px(50); }));
                 NodeId c = b.leaf(with({}, grow0));
                 NodeId d = b.leaf(with({}, grow0));
                 return b.node(sized(300, 40), {a, c, d});
               },
               {{0, 0, 50, 40}, {50, 0, 125, 40}, {175, 0, 125, 40}, {0, 0, 300, 40}}});

  // The items overflow by 100, divided 200:100 by their base sizes, so the first round takes 66.7
  // from A and 33.3 from B.
  v.push_back({"shrink freezes an item at its min", 500, 500,
               [](Build& b) {
                 NodeId a = b.leaf(with({}, [](Style& s) { s.size.width = px(200); }));
                 NodeId c = b.leaf(with({}, [](Style& s) {
                   s.size.width = px(100);
                   s.min_size.width = px(90);
                 }));
                 return b.node(sized(200, 40), {a, c});
               },
               // first round 133.3 / 66.7 -> B clamps to 90; second round A takes 200 - 90
               {{0, 0, 110, 40}, {110, 0, 90, 40}, {0, 0, 200, 40}}});

  // Bases are equal, so the weights are 100 x 1 and 100 x 3. The overflow of 100 is split 25 and
  // 75, leaving 75 and 25.
  v.push_back({"shrink is weighted by factor times base size", 500, 500,
               [](Build& b) {
                 NodeId a = b.leaf(with({}, [](Style& s) { s.size.width = px(100); }));
                 NodeId c = b.leaf(with({}, [](Style& s) {
                   s.size.width = px(100);
                   s.flex_shrink = 3;
                 }));
                 return b.node(sized(100, 40), {a, c});
               },
               {{0, 0, 75, 40}, {75, 0, 25, 40}, {0, 0, 100, 40}}});

  v.push_back({"flex 1 1 0 items keep their min-content width", 500, 500,
               [](Build& b) {
                 // A zero basis makes the full 100 free space, so growth alone would give 50 and
                 // 50. The width of the single unbreakable word acts as the floor: 80 for the
                 // first item and 10 for the second.
                 auto f = [](Style& s) { s.flex_basis = px(0); s.flex_grow = 1; };
                 NodeId a = b.words(with({}, f), {80});
                 NodeId c = b.words(with({}, f), {10});
                 return b.node(sized(100, 40), {a, c});
               },
               // hypothetical 80 and 10; 50/50 violates A's minimum, A freezes at 80
               {{0, 0, 80, 40}, {80, 0, 20, 40}, {0, 0, 100, 40}}});

  // Same items as the case before, except that the first one hides its horizontal overflow. That
  // removes the floor of 80, so the even 50/50 split stands although the word is wider than its
  // box.
  v.push_back({"a scroll container has no automatic minimum", 500, 500,
               [](Build& b) {
                 auto f = [](Style& s) { s.flex_basis = px(0); s.flex_grow = 1; };
                 NodeId a = b.words(with({}, [&](Style& s) {
                   f(s);
                   s.overflow = {Overflow::Hidden, Overflow::Visible};
                 }), {80});
                 NodeId c = b.words(with({}, f), {10});
                 return b.node(sized(100, 40), {a, c});
               },
               {{0, 0, 50, 40}, {50, 0, 50, 40}, {0, 0, 100, 40}}});

  v.push_back({"shrinking stops at the automatic minimum (min-content)", 500, 500,
               [](Build& b) {
                 NodeId a = b.words({}, {30, 30, 30});  // max-content 110, min-content 30
                 // This leaf has a width but no content, so its automatic minimum is 0 and it can
                 // shrink from 100 to 10. The text leaf cannot go below its longest word.
                 NodeId c = b.leaf(with({}, [](Style& s) { s.size.width = px(100); }));
                 return b.node(sized(40, 40), {a, c});
               },
               // A 110 - 170*110/210 = 20.95 < 30 -> frozen at 30; B takes 40 - 30
               {{0, 0, 30, 40}, {30, 0, 10, 40}, {0, 0, 40, 40}}});

  v.push_back({"wrap with align-content stretch shares the free cross space", 500, 500,
               [](Build& b) {
                 NodeId a = b.leaf(sized(40, 20));
                 NodeId c = b.leaf(sized(40, 20));
                 NodeId d = b.leaf(with({}, [](Style& s) { s.size.width = px(40); }));
                 return b.node(with(sized(100, 100), [](Style& s) { s.flex_wrap = FlexWrap::Wrap; }),
                               {a, c, d});
               },
               // lines 20 and 0, free 80 -> 60 and 40; C stretches to its line
               {{0, 0, 40, 20}, {40, 0, 40, 20}, {0, 60, 40, 40}, {0, 0, 100, 100}}});

  // y1 is the top of the line holding the first two items and y2 the top of the line holding the
  // third, in creation order even under wrap-reverse, where y1 is the larger. Example for
  // space-around: 50 / 2 = 25 per line, half of it in front, so the lines start at 12.5 and 12.5 +
  // 20 + 10 + 25 = 67.5, which round to 13 and 68.
  struct ContentCase {
    const char* name;
    AlignContent mode;
    FlexWrap wrap;
    float y1;
    float y2;
  };
  // Three 40x20 items, column gap 5, row gap 10: lines [A, B] and [C], free cross space 50.
  for (const ContentCase& cc : std::vector<ContentCase>{
           {"align-content center", AlignContent::Center, FlexWrap::Wrap, 25, 55},
           {"align-content space-between", AlignContent::SpaceBetween, FlexWrap::Wrap, 0, 80},
           {"align-content space-around", AlignContent::SpaceAround, FlexWrap::Wrap, 13, 68},
           {"align-content space-evenly", AlignContent::SpaceEvenly, FlexWrap::Wrap, 17, 63},
           {"align-content flex-end", AlignContent::FlexEnd, FlexWrap::Wrap, 50, 80},
           {"align-content flex-start with wrap-reverse", AlignContent::FlexStart,
            FlexWrap::WrapReverse, 80, 50},
           {"align-content end with wrap-reverse", AlignContent::End, FlexWrap::WrapReverse, 80,
            50},
           {"align-content start with wrap-reverse", AlignContent::Start, FlexWrap::WrapReverse,
            30, 0},
       }) {
    // The loop variable is captured by value because the builder runs long after the loop has
    // ended. The inner lambda may capture by reference, since with calls it on the spot.
    v.push_back({cc.name, 500, 500,
                 [cc](Build& b) {
                   NodeId a = b.leaf(sized(40, 20));
                   NodeId c = b.leaf(sized(40, 20));
                   NodeId d = b.leaf(sized(40, 20));
                   return b.node(with(sized(100, 100),
                                      [&](Style& s) {
                                        s.flex_wrap = cc.wrap;
                                        s.align_content = cc.mode;
                                        // The first value separates items within a line, the
                                        // second separates lines. Two items take 40 + 5 + 40 = 85
                                        // and fit in 100; a third would need 130 and wraps. The
                                        // second item therefore starts at x 45.
                                        s.gap = {lpx(5), lpx(10)};
                                      }),
                                 {a, c, d});
                 },
                 {{0, cc.y1, 40, 20}, {45, cc.y1, 40, 20}, {0, cc.y2, 40, 20}, {0, 0, 100, 100}}});
  }

  // xa and xb are the left edges of the first and second item created, so in row-reverse xa is the
  // larger. Two items of 20 in 100 leave 60 free: space-around puts 15 at the ends and 30 between
  // (15 and 65), space-evenly puts 20 everywhere (20 and 60).
  struct JustifyCase {
    const char* name;
    JustifyContent mode;
    FlexDirection dir;
    float xa;
    float xb;
    float item;  // item width (80 with 100 gives negative free space)
  };
  // The start and end modes follow the writing direction, while flex-start and flex-end follow the
  // flex direction, so row-reverse separates them: flex-start packs at the right (80, 60) and
  // start at the left (20, 0). With items of 80 the free space is -60; space-around and
  // space-evenly then centre at -30, and space-between falls back to 0.
  for (const JustifyCase& jc : std::vector<JustifyCase>{
           {"justify flex-start", JustifyContent::FlexStart, FlexDirection::Row, 0, 20, 20},
           {"justify flex-end", JustifyContent::FlexEnd, FlexDirection::Row, 60, 80, 20},
           {"justify center", JustifyContent::Center, FlexDirection::Row, 30, 50, 20},
           {"justify space-between", JustifyContent::SpaceBetween, FlexDirection::Row, 0, 80, 20},
           {"justify space-around", JustifyContent::SpaceAround, FlexDirection::Row, 15, 65, 20},
           {"justify space-evenly", JustifyContent::SpaceEvenly, FlexDirection::Row, 20, 60, 20},
           {"justify end", JustifyContent::End, FlexDirection::Row, 60, 80, 20},
           {"row-reverse flex-start", JustifyContent::FlexStart, FlexDirection::RowReverse, 80, 60,
            20},
           {"row-reverse start packs at the left", JustifyContent::Start,
            FlexDirection::RowReverse, 20, 0, 20},
           {"row-reverse space-between", JustifyContent::SpaceBetween, FlexDirection::RowReverse,
            80, 0, 20},
           {"overflowing space-around centres", JustifyContent::SpaceAround, FlexDirection::Row,
            -30, 50, 80},
           {"overflowing space-between starts", JustifyContent::SpaceBetween, FlexDirection::Row,
            0, 80, 80},
           {"overflowing space-evenly centres", JustifyContent::SpaceEvenly, FlexDirection::Row,
            -30, 50, 80},
       }) {
    v.push_back({jc.name, 500, 500,
                 [jc](Build& b) {
                   // Without this the two 80-wide items would shrink to 50 each, and the rows
                   // about overflow would have no negative free space to distribute.
                   auto item = with(sized(jc.item, 20), [](Style& s) { s.flex_shrink = 0; });
                   NodeId a = b.leaf(item);
                   NodeId c = b.leaf(item);
                   return b.node(with(sized(100, 20),
                                      [&](Style& s) {
                                        s.justify_content = jc.mode;
                                        s.flex_direction = jc.dir;
                                      }),
                                 {a, c});
                 },
                 {{jc.xa, 0, jc.item, 20}, {jc.xb, 0, jc.item, 20}, {0, 0, 100, 20}}});
  }

  // Automatic margins take the free space before justify-content is applied. The left margin
  // becomes 80, so nothing is left to centre; centring on its own would have given x 40.
  v.push_back({"auto margin on the left pushes to the end", 500, 500,
               [](Build& b) {
                 NodeId a = b.leaf(with(sized(20, 20), [](Style& s) { s.margin.left = autod(); }));
                 return b.node(with(sized(100, 100), [](Style& s) {
                   s.align_items = AlignItems::FlexStart;
                   s.justify_content = JustifyContent::Center;  // auto margins win
                 }), {a});
               },
               {{80, 0, 20, 20}, {0, 0, 100, 100}}});

  // The 60 left over by the two items goes into the first one's right margin, so the second starts
  // at 20 + 60 = 80.
  v.push_back({"auto margin between two items", 500, 500,
               [](Build& b) {
                 NodeId a = b.leaf(with(sized(20, 20), [](Style& s) { s.margin.right = autod(); }));
                 NodeId c = b.leaf(sized(20, 20));
                 return b.node(sized(100, 100), {a, c});
               },
               {{0, 0, 20, 20}, {80, 0, 20, 20}, {0, 0, 100, 100}}});

  // In both axes 80 is free and two automatic margins share it, 40 on each side. The box also
  // keeps its 20x20 size.
  v.push_back({"auto margins on every side centre", 500, 500,
               [](Build& b) {
                 NodeId a = b.leaf(with(sized(20, 20), [](Style& s) {
                   s.margin = {autod(), autod(), autod(), autod()};
                 }));
                 return b.node(sized(100, 100), {a});
               },
               {{40, 40, 20, 20}, {0, 0, 100, 100}}});

  // An automatic cross margin rules out stretching, so the empty leaf has height 0, raised to its
  // minimum of 10. The other 90 goes to the top margin. If it stretched instead, it would be 100
  // high at y 0.
  v.push_back({"cross auto margin on top pushes down and prevents stretch", 500, 500,
               [](Build& b) {
                 NodeId a = b.leaf(with({}, [](Style& s) {
                   s.size = {px(20), autod()};
                   s.min_size.height = px(10);
                   s.margin.top = autod();
                 }));
                 return b.node(sized(100, 100), {a});
               },
               {{0, 90, 20, 10}, {0, 0, 100, 100}}});

  // The items need 120 of 100, so the automatic margin counts as 0 and justify-content takes
  // effect after all. Flex-end lines the second item up with the right edge at 100, and the first
  // starts at 100 - 40 - 80 = -20.
  v.push_back({"auto margins are zero when there is no free space", 500, 500,
               [](Build& b) {
                 NodeId a = b.leaf(with(sized(80, 20), [](Style& s) {
                   s.margin.left = autod();
                   // Shrinking has to be off on both items; otherwise they would be reduced to fit
                   // 100 and there would be no overflow to test.
                   s.flex_shrink = 0;
                 }));
                 NodeId c = b.leaf(with(sized(40, 20), [](Style& s) { s.flex_shrink = 0; }));
                 return b.node(with(sized(100, 20), [](Style& s) {
                   s.justify_content = JustifyContent::FlexEnd;
                 }), {a, c});
               },
               {{-20, 0, 80, 20}, {60, 0, 40, 20}, {0, 0, 100, 20}}});

  v.push_back({"align-items and align-self", 500, 500,
               [](Build& b) {
                 NodeId a = b.leaf(sized(20, 20));
                 NodeId c = b.leaf(with(sized(20, 20), [](Style& s) { s.align_self = AlignItems::FlexEnd; }));
                 // Stretching to 100 is cut to the maximum of 50, and the box then stays at the
                 // top of the line; the container's centring does not come back for the space left
                 // below.
                 NodeId d = b.leaf(with({}, [](Style& s) {
                   s.size.width = px(20);
                   s.max_size.height = px(50);
                   s.align_self = AlignItems::Stretch;
                 }));
                 // Takes the container's centring and so is not stretched. With no content its
                 // height is 0, which puts it at y 50.
                 NodeId e = b.leaf(with({}, [](Style& s) { s.size.width = px(20); }));
                 return b.node(with(sized(100, 100), [](Style& s) { s.align_items = AlignItems::Center; }),
                               {a, c, d, e});
               },
               {{0, 40, 20, 20}, {20, 80, 20, 20}, {40, 0, 20, 50}, {60, 50, 20, 0},
                {0, 0, 100, 100}}});

  // In a column the width is the cross size, so it stretches to 100. The heights leave 40 free,
  // half of it above the first item, hence 20 and 50.
  v.push_back({"column stretches widths, justify centre", 500, 500,
               [](Build& b) {
                 auto h30 = with({}, [](Style& s) { s.size.height = px(30); });
                 NodeId a = b.leaf(h30);
                 NodeId c = b.leaf(h30);
                 return b.node(with(sized(100, 100), [](Style& s) {
                   s.flex_direction = FlexDirection::Column;
                   s.justify_content = JustifyContent::Center;
                 }), {a, c});
               },
               {{0, 20, 100, 30}, {0, 50, 100, 30}, {0, 0, 100, 100}}});

  // The main axis starts at the bottom edge: the first item takes 70 to 100 and the second sits
  // above it, from 40.
  v.push_back({"column-reverse starts at the bottom", 500, 500,
               [](Build& b) {
                 auto h30 = with({}, [](Style& s) { s.size.height = px(30); });
                 NodeId a = b.leaf(h30);
                 NodeId c = b.leaf(h30);
                 return b.node(with(sized(100, 100), [](Style& s) {
                   s.flex_direction = FlexDirection::ColumnReverse;
                 }), {a, c});
               },
               {{0, 70, 100, 30}, {0, 40, 100, 30}, {0, 0, 100, 100}}});

  // The size of 100 includes padding and border: the root stays 100x100, and its content box
  // starts at 10 + 5 = 15 and is 100 - 30 = 70 across. Growth fills that width and stretching
  // fills that height.
  v.push_back({"padding and border inset the content box", 500, 500,
               [](Build& b) {
                 NodeId a = b.leaf(with({}, [](Style& s) { s.flex_grow = 1; }));
                 return b.node(with(sized(100, 100), [](Style& s) {
                   s.padding = all_lp(10);
                   s.border = all_lp(5);
                 }), {a});
               },
               {{15, 15, 70, 70}, {0, 0, 100, 100}}});

  // Unequal sides, so that a side taken for another moves something.
  for (const FlexDirection dir : {FlexDirection::Row, FlexDirection::Column}) {
    v.push_back({dir == FlexDirection::Row ? "each side of padding and border, in a row"
                                           : "each side of padding and border, in a column",
                 500, 500,
                 [dir](Build& b) {
                   // One growing leaf fills the content box in both directions: by growth along
                   // the main axis and by stretching across it. That is why the row and the column
                   // share one expected list.
                   NodeId a = b.leaf(with({}, [](Style& s) { s.flex_grow = 1; }));
                   NodeId c = b.leaf(with(sized(10, 10), [](Style& s) {
                     s.position = Position::Absolute;
                     // Insets are measured from the inner edge of the border and ignore the
                     // padding. From the right, 100 - 6 - 3 - 10 = 81; from the bottom, 60 - 8 - 4
                     // - 10 = 38.
                     s.inset.right = px(3);
                     s.inset.bottom = px(4);
                   }));
                   return b.node(with(sized(100, 60), [dir](Style& s) {
                     s.flex_direction = dir;
                     // The sides are given as left, right, top, bottom. With the border below, the
                     // content box starts at 1 + 5 = 6 and 3 + 7 = 10, and measures 100 - 6 - 8 =
                     // 86 by 60 - 10 - 12 = 38.
                     s.padding = {lpx(1), lpx(2), lpx(3), lpx(4)};
                     s.border = {lpx(5), lpx(6), lpx(7), lpx(8)};
                   }), {a, c});
                 },
                 {{6, 10, 86, 38}, {81, 38, 10, 10}, {0, 0, 100, 60}}});
  }

  // A gap is put between neighbours and not after the last item: starts are 0, 30 and 60, and the
  // 20 that remain stay empty at the right.
  v.push_back({"gaps between items of a row", 500, 500,
               [](Build& b) {
                 NodeId a = b.leaf(sized(20, 20));
                 NodeId c = b.leaf(sized(20, 20));
                 NodeId d = b.leaf(sized(20, 20));
                 return b.node(with(sized(100, 20), [](Style& s) { s.gap.width = lpx(10); }),
                               {a, c, d});
               },
               {{0, 0, 20, 20}, {30, 0, 20, 20}, {60, 0, 20, 20}, {0, 0, 100, 20}}});

  v.push_back({"percentages of a definite parent", 500, 500,
               [](Build& b) {
                 // Percentages are written as fractions: half of the width 200 is 100, and a
                 // quarter of the height 100 is 25.
                 NodeId a = b.leaf(with({}, [](Style& s) { s.size = {pct(0.5F), pct(0.25F)}; }));
                 NodeId c = b.leaf(with({}, [](Style& s) {
                   // A percentage basis resolves against the container's main size, here the
                   // width, so this item also gets 100 and the two fill the row.
                   s.flex_basis = pct(0.5F);
                   s.size.height = px(10);
                 }));
                 return b.node(sized(200, 100), {a, c});
               },
               {{0, 0, 100, 25}, {100, 0, 100, 10}, {0, 0, 200, 100}}});

  // The root's height comes from its content, so 50% has nothing to resolve against. The first
  // leaf is treated as having no height and stretches to the 40 set by its sibling; neither half
  // of 40 nor half of the offered 300 may appear.
  v.push_back({"percentage height of an indefinite parent behaves as auto", 500, 300,
               [](Build& b) {
                 NodeId a = b.leaf(with({}, [](Style& s) { s.size = {px(50), pct(0.5F)}; }));
                 NodeId c = b.leaf(sized(50, 40));
                 return b.node(with({}, [](Style& s) { s.size.width = px(200); }), {a, c});
               },
               {{0, 0, 50, 40}, {50, 0, 50, 40}, {0, 0, 200, 40}}});

  // Top and bottom padding also use the width: 10% of 200 is 20 on each side, so the empty leaf
  // measures 40x40. Taken from the height of 100 it would be 20 high.
  v.push_back({"percentage padding resolves against the parent width", 500, 500,
               [](Build& b) {
                 NodeId a = b.leaf(with({}, [](Style& s) {
                   s.padding = {lpct(0.1F), lpct(0.1F), lpct(0.1F), lpct(0.1F)};
                 }));
                 return b.node(with(sized(200, 100), [](Style& s) {
                   s.flex_direction = FlexDirection::Column;
                   s.align_items = AlignItems::FlexStart;
                 }), {a});
               },
               {{0, 0, 40, 40}, {0, 0, 200, 100}}});

  // The reference box for absolute children lies inside the border: it starts at (5, 5) and
  // measures 190x90. The container's padding of 10 does not shift them, so the first child is at 5
  // + 10 = 15 and 5 + 20 = 25.
  v.push_back({"absolute children with insets in the padding box", 500, 500,
               [](Build& b) {
                 auto abs = [](Style s) {
                   s.position = Position::Absolute;
                   return s;
                 };
                 NodeId a = b.leaf(with(abs(sized(50, 30)), [](Style& s) {
                   s.inset.left = px(10);
                   s.inset.top = px(20);
                 }));
                 // Placed from the far edges at 195 and 95: x is 195 - 19 - 40 = 136 and y is 95 -
                 // 45 - 20 = 30.
                 NodeId c = b.leaf(with(abs(sized(40, 20)), [](Style& s) {
                   s.inset.right = pct(0.1F);    // 19 of 190
                   s.inset.bottom = pct(0.5F);   // 45 of 90
                 }));
                 // With no width given, the two horizontal insets fix it: 190 - 10 - 30 = 150.
                 NodeId d = b.leaf(with(abs({}), [](Style& s) {
                   s.inset.left = px(10);
                   s.inset.right = px(30);
                   s.inset.top = px(0);
                   s.size.height = px(10);
                 }));
                 // Percentage sizes use the padding box too: half of 190x90 is 95x45.
                 NodeId e = b.leaf(with(abs({}), [](Style& s) {
                   s.size = {pct(0.5F), pct(0.5F)};
                   s.inset.left = px(0);
                   s.inset.top = px(0);
                 }));
                 return b.node(with(sized(200, 100), [](Style& s) {
                   s.border = all_lp(5);
                   s.padding = all_lp(10);
                 }), {a, c, d, e});
               },
               {{15, 25, 50, 30}, {136, 30, 40, 20}, {15, 5, 150, 10}, {5, 5, 95, 45},
                {0, 0, 200, 100}}});

  // With no insets, the box goes where justify and align would put it if it were alone: (200 - 40)
  // / 2 = 80 and (100 - 30) / 2 = 35. It takes no room in the row, so the in-flow leaf is centred
  // as if alone as well, at 90 and 40.
  v.push_back({"absolute child without insets sits as the sole flex item", 500, 500,
               [](Build& b) {
                 NodeId a = b.leaf(with(sized(40, 30), [](Style& s) { s.position = Position::Absolute; }));
                 NodeId c = b.leaf(sized(20, 20));
                 return b.node(with(sized(200, 100), [](Style& s) {
                   s.justify_content = JustifyContent::Center;
                   s.align_items = AlignItems::Center;
                 }), {a, c});
               },
               {{80, 35, 40, 30}, {90, 40, 20, 20}, {0, 0, 200, 100}}});

  // Content of 30 + 10 + 30 = 70 by 20 plus padding of 2 on each side gives 74x24. Anchored to the
  // right and bottom edges it starts at 200 - 74 = 126 and 100 - 24 = 76.
  v.push_back({"absolute child with auto size measures its content", 500, 500,
               [](Build& b) {
                 NodeId a = b.words(with({}, [](Style& s) {
                   s.position = Position::Absolute;
                   s.inset.right = px(0);
                   s.inset.bottom = px(0);
                   s.padding = all_lp(2);
                 }), {30, 30});
                 return b.node(sized(200, 100), {a});
               },
               {{126, 76, 74, 24}, {0, 0, 200, 100}}});

  v.push_back({"display none takes no space and zeroes its subtree", 500, 500,
               [](Build& b) {
                 // Created first, so its rectangle comes first in the list. Its own 10x10 size is
                 // dropped because its parent is not displayed, yet the result still has to hold a
                 // rectangle for it.
                 NodeId d = b.leaf(sized(10, 10));
                 NodeId a = b.leaf(with({}, [](Style& s) { s.size.width = px(30); }));
                 // The width of 40 must not reach the row: the next item starts at 30, directly
                 // after the first.
                 NodeId hidden = b.node(with({}, [](Style& s) {
                   s.display = Display::None;
                   s.size.width = px(40);
                 }), {d});
                 NodeId c = b.leaf(with({}, [](Style& s) { s.size.width = px(30); }));
                 return b.node(sized(100, 20), {a, hidden, c});
               },
               {{0, 0, 0, 0}, {0, 0, 30, 20}, {0, 0, 0, 0}, {30, 0, 30, 20}, {0, 0, 100, 20}}});

  // The shift is applied after the row has been laid out, so moving the first box does not push
  // the second. That one is placed at 20, and an inset of 5 from the right moves it left to 15.
  v.push_back({"relative insets shift a box", 500, 500,
               [](Build& b) {
                 NodeId a = b.leaf(with(sized(20, 20), [](Style& s) {
                   s.inset.left = px(10);
                   s.inset.top = px(5);
                 }));
                 NodeId c = b.leaf(with(sized(20, 20), [](Style& s) { s.inset.right = px(5); }));
                 return b.node(with(sized(100, 100), [](Style& s) { s.align_items = AlignItems::FlexStart; }),
                               {a, c});
               },
               {{10, 5, 20, 20}, {15, 0, 20, 20}, {0, 0, 100, 100}}});

  // The widths add up to 250, less than the 500 offered, so the root takes 250; its height is that
  // of its tallest item.
  v.push_back({"auto-sized root fits its content", 500, 300,
               [](Build& b) {
                 NodeId a = b.leaf(sized(100, 50));
                 NodeId c = b.leaf(sized(150, 50));
                 return b.node({}, {a, c});
               },
               {{0, 0, 100, 50}, {100, 0, 150, 50}, {0, 0, 250, 50}}});

  // Content wants 250 but the maximum caps the root at 200. The missing 50 is taken in proportion
  // to 100 and 150, that is 20 and 30, leaving 80 and 120.
  v.push_back({"max width of an auto root makes its items shrink", 500, 300,
               [](Build& b) {
                 NodeId a = b.leaf(sized(100, 50));
                 NodeId c = b.leaf(sized(150, 50));
                 return b.node(with({}, [](Style& s) { s.max_size.width = px(200); }), {a, c});
               },
               {{0, 0, 80, 50}, {80, 0, 120, 50}, {0, 0, 200, 50}}});

  // On one line the items need 120, more than the 100 offered, so the root takes the full 100. It
  // does not tighten afterwards to the 80 that its widest line uses.
  v.push_back({"wrapping auto root fills the available width", 100, 300,
               [](Build& b) {
                 NodeId a = b.leaf(sized(40, 20));
                 NodeId c = b.leaf(sized(40, 20));
                 NodeId d = b.leaf(sized(40, 20));
                 return b.node(with({}, [](Style& s) { s.flex_wrap = FlexWrap::Wrap; }), {a, c, d});
               },
               {{0, 0, 40, 20}, {40, 0, 40, 20}, {0, 20, 40, 20}, {0, 0, 100, 40}}});

  // The column and the fixed 100 need 270 of 250. Only the column may shrink, so it gives up the
  // 20. At 150 the first text fits two words (110) but not three (170), and the heights of 40 and
  // 20 make the column 60 high.
  v.push_back({"column of wrapping text shrinks in a row", 500, 500,
               [](Build& b) {
                 NodeId t1 = b.words({}, {50, 50, 50});
                 NodeId t2 = b.words({}, {100});
                 NodeId col = b.node(with({}, [](Style& s) {
                   s.flex_direction = FlexDirection::Column;
                   // Has no effect in this case, because the row has negative free space and
                   // shrinks instead of growing.
                   s.flex_grow = 1;
                 }), {t1, t2});
                 NodeId side = b.leaf(with(sized(100, 50), [](Style& s) { s.flex_shrink = 0; }));
                 return b.node(with(sized(250, 200), [](Style& s) { s.align_items = AlignItems::FlexStart; }),
                               {col, side});
               },
               // column base = max-content 170, shrinks to 150; the first text wraps to 2 lines
               {{0, 0, 150, 40}, {0, 40, 150, 20}, {0, 0, 150, 60}, {150, 0, 100, 50},
                {0, 0, 250, 200}}});

  // The item starts from an empty content width of 0 and grows to 200. The inner percentage must
  // be taken from that final width, giving 100; taken from the size before growth it would be 0.
  v.push_back({"percentage of a flexed item's main size", 500, 500,
               [](Build& b) {
                 NodeId inner = b.leaf(with({}, [](Style& s) { s.size.width = pct(0.5F); }));
                 NodeId item = b.node(with({}, [](Style& s) {
                   s.flex_direction = FlexDirection::Column;
                   s.flex_grow = 1;
                 }), {inner});
                 return b.node(sized(200, 100), {item});
               },
               {{0, 0, 100, 0}, {0, 0, 200, 100}, {0, 0, 200, 100}}});

  // Free space is counted per line. The first line has 20 to spare, 10 for each of its two items;
  // the third item is alone with 60 to spare and grows to 100.
  v.push_back({"items grow within their own wrapped line", 500, 500,
               [](Build& b) {
                 auto item = with({}, [](Style& s) {
                   s.size = {px(40), px(20)};
                   s.flex_grow = 1;
                 });
                 NodeId a = b.leaf(item);
                 NodeId c = b.leaf(item);
                 NodeId d = b.leaf(item);
                 return b.node(with(sized(100, 100), [](Style& s) {
                   s.flex_wrap = FlexWrap::Wrap;
                   s.align_content = AlignContent::FlexStart;
                 }), {a, c, d});
               },
               {{0, 0, 50, 20}, {50, 0, 50, 20}, {0, 20, 100, 20}, {0, 0, 100, 100}}});

  // Heights of 40 + 40 fit in 100 and a third does not, so it starts a second line to the right.
  // The items keep their width of 30, because stretching the lines does not override a size that
  // is set.
  v.push_back({"column wrap puts lines side by side", 500, 500,
               [](Build& b) {
                 NodeId a = b.leaf(sized(30, 40));
                 NodeId c = b.leaf(sized(30, 40));
                 NodeId d = b.leaf(sized(30, 40));
                 return b.node(with(sized(100, 100), [](Style& s) {
                   s.flex_direction = FlexDirection::Column;
                   s.flex_wrap = FlexWrap::Wrap;
                 }), {a, c, d});
               },
               // lines 30 wide each, free 40 stretches them to 50
               {{0, 0, 30, 40}, {0, 40, 30, 40}, {50, 0, 30, 40}, {0, 0, 100, 100}}});

  // Centring across the column means the row is not stretched, so it is as wide as its text: 50 +
  // 10 + 50 = 110, placed at (200 - 110) / 2 = 45.
  v.push_back({"a centred row fits its content", 500, 500,
               [](Build& b) {
                 NodeId t = b.words({}, {50, 50});
                 NodeId row = b.node({}, {t});
                 return b.node(with(sized(200, 100), [](Style& s) {
                   s.flex_direction = FlexDirection::Column;
                   s.align_items = AlignItems::Center;
                 }), {row});
               },
               {{45, 0, 110, 20}, {45, 0, 110, 20}, {0, 0, 200, 100}}});

  // On one line the text needs 150 + 10 + 150 = 310. The longest word needs 150, so the row can
  // settle for the 200 available, and the text breaks into two lines of 20.
  v.push_back({"a centred row wider than the space takes the space and wraps", 500, 500,
               [](Build& b) {
                 NodeId t = b.words({}, {150, 150});
                 NodeId row = b.node({}, {t});
                 return b.node(with(sized(200, 100), [](Style& s) {
                   s.flex_direction = FlexDirection::Column;
                   s.align_items = AlignItems::Center;
                 }), {row});
               },
               {{0, 0, 200, 40}, {0, 0, 200, 40}, {0, 0, 200, 100}}});

  // The static position follows the reversed main axis: a lone item would start at the bottom, so
  // y is 100 - 20 = 80, while x stays at the cross start.
  v.push_back({"absolute static position in column-reverse", 500, 500,
               [](Build& b) {
                 NodeId a = b.leaf(with(sized(20, 20), [](Style& s) { s.position = Position::Absolute; }));
                 return b.node(with(sized(100, 100), [](Style& s) {
                   s.flex_direction = FlexDirection::ColumnReverse;
                 }), {a});
               },
               {{0, 80, 20, 20}, {0, 0, 100, 100}}});

  // The margin places the box at (20, 10) and the relative inset then shifts it by (50, 50),
  // giving (70, 60). Vertical margins resolve against the width but vertical insets against the
  // height, so the two must not share one base.
  v.push_back({"percentage margins and insets", 500, 500,
               [](Build& b) {
                 NodeId a = b.leaf(with(sized(20, 20), [](Style& s) {
                   s.margin.left = pct(0.1F);   // 20 of the width 200
                   s.margin.top = pct(0.05F);   // 10: also of the width
                   s.inset.left = pct(0.25F);   // 50
                   s.inset.top = pct(0.5F);     // 50 of the height 100
                 }));
                 return b.node(with(sized(200, 100), [](Style& s) { s.align_items = AlignItems::FlexStart; }),
                               {a});
               },
               {{70, 60, 20, 20}, {0, 0, 200, 100}}});

  // Both would stretch to 100. The first is cut to its maximum of 60; the second is raised to its
  // minimum of 150 and sticks out of the container.
  v.push_back({"min and max sizes clamp a stretched cross size", 500, 500,
               [](Build& b) {
                 NodeId a = b.leaf(with({}, [](Style& s) {
                   s.size.height = px(20);
                   s.max_size.width = px(60);
                 }));
                 NodeId c = b.leaf(with({}, [](Style& s) {
                   s.size.height = px(20);
                   s.min_size.width = px(150);
                 }));
                 return b.node(with(sized(100, 100), [](Style& s) {
                   s.flex_direction = FlexDirection::Column;
                 }), {a, c});
               },
               {{0, 0, 60, 20}, {0, 20, 150, 20}, {0, 0, 100, 100}}});

  // The minimum has to be applied after the maximum: 10 is within the maximum of 30 and is then
  // raised to 40. In the other order the result would be 30.
  v.push_back({"a min size larger than the max size wins", 500, 500,
               [](Build& b) {
                 NodeId a = b.leaf(with({}, [](Style& s) {
                   s.size = {px(10), px(10)};
                   s.min_size.width = px(40);
                   s.max_size.width = px(30);
                 }));
                 return b.node(sized(100, 100), {a});
               },
               {{0, 0, 40, 10}, {0, 0, 100, 100}}});

  // A box cannot be smaller than its own padding: 8 + 8 = 16 replaces the size of 10 in both
  // directions.
  v.push_back({"padding larger than the size wins", 500, 500,
               [](Build& b) {
                 NodeId a = b.leaf(with(sized(10, 10), [](Style& s) { s.padding = all_lp(8); }));
                 return b.node(with(sized(100, 100), [](Style& s) { s.align_items = AlignItems::FlexStart; }),
                               {a});
               },
               {{0, 0, 16, 16}, {0, 0, 100, 100}}});

  return v;
}

// Boxes whose size their parent does not fix (items that are not stretched, absolute boxes,
// the root) are sized fit-content: min(max-content, max(min-content, available)). Content
// that cannot shrink overflows the available space instead of being squeezed into it.
std::vector<Case> content_sized_cases() {
  std::vector<Case> v;
  // Builders capture this helper and no_shrink by value, because they are called after this
  // function has returned and its locals are gone.
  auto column = [](Style s) {
    s.flex_direction = FlexDirection::Column;
    return s;
  };
  auto no_shrink = [](Style s) {
    s.flex_shrink = 0;
    return s;
  };

  // y is the top edge of the inner column. It is 8 higher than the row, so the free space is -8:
  // centring puts it at -4 and end alignment at -8. Neither clamps to 0.
  struct CrossCase {
    const char* name;
    AlignItems align;
    float y;
  };
  // A column of two 80x24 leaves in a 40-high row: 48 high, placed by the alignment.
  for (const CrossCase& cc : std::vector<CrossCase>{
           {"row align-items center: a taller column overflows both ways", AlignItems::Center, -4},
           {"row align-items flex-start: a taller column overflows below", AlignItems::FlexStart,
            0},
           {"row align-items flex-end: a taller column overflows above", AlignItems::FlexEnd, -8},
           {"row align-items end: a taller column overflows above", AlignItems::End, -8},
       }) {
    v.push_back({cc.name, 500, 500,
                 [cc, column](Build& b) {
                   NodeId a = b.leaf(sized(80, 24));
                   NodeId c = b.leaf(sized(80, 24));
                   // The column has no height, so it takes 24 + 24 = 48 from its leaves. If it
                   // were limited to the row's 40, the leaves would be squeezed and the offsets
                   // would come out as 0.
                   NodeId col = b.node(column({}), {a, c});
                   return b.node(with(sized(300, 40), [&](Style& s) { s.align_items = cc.align; }),
                                 {col});
                 },
                 {{0, cc.y, 80, 24}, {0, cc.y + 24, 80, 24}, {0, cc.y, 80, 48}, {0, 0, 300, 40}}});
  }

  // x is the left edge of both the item and the box inside it, since the box starts at the item's
  // own edge. The free space is 60 - 70 = -10, which gives -5 when centred and -10 at the far end.
  struct SelfCase {
    const char* name;
    AlignItems align;
    float x;
  };
  // An item around a 70-wide box in a 60-wide column: 70 wide, placed by align-self.
  for (const SelfCase& sc : std::vector<SelfCase>{
           {"column align-self center: a wider item overflows both ways", AlignItems::Center, -5},
           {"column align-self flex-start: a wider item overflows right", AlignItems::FlexStart,
            0},
           {"column align-self flex-end: a wider item overflows left", AlignItems::FlexEnd, -10},
       }) {
    v.push_back({sc.name, 500, 500,
                 [sc, column](Build& b) {
                   NodeId box = b.leaf(sized(70, 10));
                   NodeId item = b.node(with({}, [&](Style& s) { s.align_self = sc.align; }), {box});
                   return b.node(column(sized(60, 100)), {item});
                 },
                 {{sc.x, 0, 70, 10}, {sc.x, 0, 70, 10}, {0, 0, 60, 100}}});
  }

  v.push_back({"buttons keep their width in a row that overflows a flex-start column", 500, 500,
               [column](Build& b) {
                 NodeId a = b.leaf(sized(60, 20));
                 NodeId c = b.leaf(sized(60, 20));
                 NodeId d = b.leaf(sized(60, 20));
                 // Once the row is 180 wide there is no overflow inside it, and the leaves keep
                 // their 60. Forced into 100 they would shrink to a third of that each, since
                 // empty leaves have no automatic minimum.
                 NodeId row = b.node({}, {a, c, d});
                 return b.node(with(column(sized(100, 100)),
                                    [](Style& s) { s.align_items = AlignItems::FlexStart; }),
                               {row});
               },
               // min-content 180 > 100: the row takes 180 and nothing shrinks
               {{0, 0, 60, 20}, {60, 0, 60, 20}, {120, 0, 60, 20}, {0, 0, 180, 20},
                {0, 0, 100, 100}}});

  // The content is 30 + 5 + 30 = 65, and centring puts it at 17.5. Halves round up, so the edges
  // 17.5 and 52.5 become 18 and 53, while the widths stay 30 and 65 because both edges of a box
  // move alike.
  v.push_back({"a row that fits keeps its max-content width", 500, 500,
               [column](Build& b) {
                 NodeId a = b.leaf(sized(30, 20));
                 NodeId c = b.leaf(sized(30, 20));
                 NodeId row = b.node(with({}, [](Style& s) { s.gap.width = lpx(5); }), {a, c});
                 return b.node(with(column(sized(100, 100)),
                                    [](Style& s) { s.align_items = AlignItems::Center; }),
                               {row});
               },
               {{18, 0, 30, 20}, {53, 0, 30, 20}, {18, 0, 65, 20}, {0, 0, 100, 100}}});

  // The second text is a single line of 20; its height of 40 comes from stretching to the row,
  // whose height is set by the two lines of the first.
  v.push_back({"text items shrink to the row's min-content width, not below", 500, 500,
               [column](Build& b) {
                 NodeId t1 = b.words({}, {50, 50});  // max-content 110, min-content 50
                 NodeId t2 = b.words({}, {70});      // 70 either way
                 NodeId row = b.node({}, {t1, t2});
                 return b.node(with(column(sized(100, 200)),
                                    [](Style& s) { s.align_items = AlignItems::FlexStart; }),
                               {row});
               },
               // row: max-content 180 > 100, min-content 120 -> 120; shrinking 60 by 110:70
               // freezes t2 at its minimum 70 and leaves t1 50 (two lines)
               {{0, 0, 50, 40}, {50, 0, 70, 40}, {0, 0, 120, 40}, {0, 0, 100, 200}}});

  // The row wants 140, can go down to 40 and is offered 100, so it takes 100. Two words need 90
  // and fit; the third goes to a second line. As the row fills the width, aligning it to the end
  // leaves it at x 0.
  v.push_back({"text wider than the space wraps at the space", 500, 500,
               [column](Build& b) {
                 NodeId t = b.words({}, {40, 40, 40});  // max-content 140, min-content 40
                 NodeId row = b.node({}, {t});
                 return b.node(with(column(sized(100, 200)),
                                    [](Style& s) { s.align_items = AlignItems::FlexEnd; }),
                               {row});
               },
               {{0, 0, 100, 40}, {0, 0, 100, 40}, {0, 0, 100, 200}}});

  // The minimum width of 150 has to pass up through both rows. If either were cut to 100, the
  // centred offset of (100 - 150) / 2 = -25 would not be shared by all three boxes.
  v.push_back({"nested content-sized rows overflow together", 500, 500,
               [column](Build& b) {
                 NodeId leaf = b.leaf(sized(150, 10));
                 NodeId inner = b.node({}, {leaf});
                 NodeId outer = b.node({}, {inner});
                 return b.node(with(column(sized(100, 100)),
                                    [](Style& s) { s.align_items = AlignItems::Center; }),
                               {outer});
               },
               {{-25, 0, 150, 10}, {-25, 0, 150, 10}, {-25, 0, 150, 10}, {0, 0, 100, 100}}});

  // On one line the items need 120, and the narrowest layout is one item of 40, so the row takes
  // the 100 available. Two items fit on the first line and the third makes the row 40 high.
  v.push_back({"a wrapping row of content size fills the space and wraps", 500, 500,
               [column](Build& b) {
                 NodeId a = b.leaf(sized(40, 20));
                 NodeId c = b.leaf(sized(40, 20));
                 NodeId d = b.leaf(sized(40, 20));
                 NodeId row = b.node(with({}, [](Style& s) { s.flex_wrap = FlexWrap::Wrap; }),
                                     {a, c, d});
                 return b.node(with(column(sized(100, 100)),
                                    [](Style& s) { s.align_items = AlignItems::FlexStart; }),
                               {row});
               },
               {{0, 0, 40, 20}, {40, 0, 40, 20}, {0, 20, 40, 20}, {0, 0, 100, 40},
                {0, 0, 100, 100}}});

  // At 100 wide, two words would need 110, so each word gets a line and the text is 60 high. The
  // 40-wide box no longer fits beside it and starts the second line at y 60.
  v.push_back({"a wrapping row holding long text takes the space, not the text's width", 500,
               500,
               [column](Build& b) {
                 NodeId t = b.words({}, {50, 50, 50});  // max-content 170, min-content 50
                 NodeId box = b.leaf(sized(40, 20));
                 NodeId row = b.node(with({}, [](Style& s) { s.flex_wrap = FlexWrap::Wrap; }),
                                     {t, box});
                 return b.node(with(column(sized(100, 200)),
                                    [](Style& s) { s.align_items = AlignItems::FlexStart; }),
                               {row});
               },
               // the row is min(210, max(50, 100)) = 100 wide; the text alone on the first
               // line shrinks to 100 and wraps into three lines
               {{0, 0, 100, 60}, {0, 60, 40, 20}, {0, 0, 100, 80}, {0, 0, 100, 200}}});

  // With no insets the box starts at the container's origin. Its height comes from the child, 70,
  // and is not cut to the container's 60.
  v.push_back({"an absolute column keeps its taller content", 500, 500,
               [column](Build& b) {
                 NodeId child = b.leaf(sized(20, 70));
                 NodeId abs = b.node(with(column({}), [](Style& s) {
                   s.position = Position::Absolute;
                 }), {child});
                 return b.node(sized(100, 60), {abs});
               },
               {{0, 0, 20, 70}, {0, 0, 20, 70}, {0, 0, 100, 60}}});

  // Here the height is the cross size of the box rather than its main size. The top inset leaves
  // 55, but the content still sets 70, and the child is not squeezed.
  v.push_back({"an absolute row keeps its taller content", 500, 500,
               [](Build& b) {
                 NodeId child = b.leaf(sized(20, 70));
                 NodeId abs = b.node(with({}, [](Style& s) {
                   s.position = Position::Absolute;
                   s.inset.top = px(5);
                 }), {child});
                 return b.node(sized(100, 60), {abs});
               },
               {{0, 5, 20, 70}, {0, 5, 20, 70}, {0, 0, 100, 60}}});

  // The right edge is pinned at 100 and the content needs 150, so the box extends to 100 - 150 =
  // -50. The missing left inset must not be read as 0, which would pin the wrong side.
  v.push_back({"an absolute box anchored right grows leftwards past the edge", 500, 500,
               [](Build& b) {
                 NodeId child = b.leaf(sized(150, 10));
                 NodeId abs = b.node(with({}, [](Style& s) {
                   s.position = Position::Absolute;
                   s.inset.right = px(0);
                 }), {child});
                 return b.node(sized(100, 60), {abs});
               },
               {{-50, 0, 150, 10}, {-50, 0, 150, 10}, {0, 0, 100, 60}}});

  v.push_back({"an absolute box between two insets takes their width, content overflows", 500,
               500,
               [no_shrink](Build& b) {
                 // Without this the empty leaf would shrink to the 80 between the insets, and
                 // nothing would overflow.
                 NodeId child = b.leaf(no_shrink(sized(150, 10)));
                 // Two insets fix the width at 100 - 10 - 10 = 80 whatever the content needs,
                 // unlike the case before, where one inset lets the box grow to its content.
                 NodeId abs = b.node(with({}, [](Style& s) {
                   s.position = Position::Absolute;
                   s.inset.left = px(10);
                   s.inset.right = px(10);
                 }), {child});
                 return b.node(sized(100, 60), {abs});
               },
               {{10, 0, 150, 10}, {10, 0, 80, 10}, {0, 0, 100, 60}}});

  // Two words need 30 + 10 + 30 = 70, exactly the space left, so they share the first line and the
  // third word wraps.
  v.push_back({"an absolute box of text wraps at the space its insets leave", 500, 500,
               [](Build& b) {
                 NodeId t = b.words({}, {30, 30, 30});  // max-content 110
                 NodeId abs = b.node(with({}, [](Style& s) {
                   s.position = Position::Absolute;
                   s.inset.left = px(30);
                 }), {t});
                 return b.node(sized(100, 60), {abs});
               },
               // 70 left: fit-content 70; the text lays out at 70 in two lines
               {{30, 0, 70, 40}, {30, 0, 70, 40}, {0, 0, 100, 60}}});

  // The root has no maximum width, so the minimum its two fixed widths need, 160, wins over the
  // 100 offered and the items are not shrunk.
  v.push_back({"a content-sized root wider than the window overflows", 100, 100,
               [](Build& b) {
                 NodeId a = b.leaf(sized(80, 10));
                 NodeId c = b.leaf(sized(80, 10));
                 return b.node({}, {a, c});
               },
               {{0, 0, 80, 10}, {80, 0, 80, 10}, {0, 0, 160, 10}}});

  v.push_back({"a growing item's content counts, not its zero basis", 500, 500,
               [column](Build& b) {
                 // Hidden horizontal overflow removes the automatic minimum of 30, so nothing but
                 // growth gives this item its width. The row must already be 90 wide for that: 90
                 // - 20 leaves 70 to grow into. Counting the basis of 0 would make the row 20 wide
                 // and the text would vanish.
                 NodeId t = b.words(with({}, [](Style& s) {
                   s.flex_grow = 1;
                   s.flex_basis = px(0);
                   s.overflow = {Overflow::Hidden, Overflow::Visible};
                 }), {30, 30});  // max-content 70
                 NodeId box = b.leaf(sized(20, 20));
                 NodeId row = b.node({}, {t, box});
                 return b.node(with(column(sized(200, 100)),
                                    [](Style& s) { s.align_items = AlignItems::FlexStart; }),
                               {row});
               },
               // max-content contributions 70 + 20; the text grows from 0 into 70
               {{0, 0, 70, 20}, {70, 0, 20, 20}, {0, 0, 90, 20}, {0, 0, 200, 100}}});

  // The word needs 90, but with growing and shrinking both off the item stays at its basis of 40,
  // so the row around it is sized to 40 and the word overflows.
  v.push_back({"an item that can neither grow nor shrink contributes its basis", 500, 500,
               [column](Build& b) {
                 NodeId t = b.words(with({}, [](Style& s) {
                   s.flex_grow = 0;
                   s.flex_shrink = 0;
                   s.flex_basis = px(40);
                   s.overflow = {Overflow::Visible, Overflow::Hidden};  // no automatic minimum
                 }), {90});
                 NodeId row = b.node({}, {t});
                 return b.node(with(column(sized(200, 100)),
                                    [](Style& s) { s.align_items = AlignItems::FlexStart; }),
                               {row});
               },
               {{0, 0, 40, 20}, {0, 0, 40, 20}, {0, 0, 200, 100}}});
  return v;
}

// Lays out each case and compares node by node. The ASSERT macros return from this function, so a
// failed layout or a miscounted case also ends the cases after it; a wrong rectangle is reported
// and the run goes on.
void check_cases(const std::vector<Case>& all) {
  for (const Case& c : all) {
    // Adds the case name to failures reported during this pass of the loop; without it a mismatch
    // would show just a node index.
    SCOPED_TRACE(c.name);
    Build b;
    NodeId root = c.build(b);
    auto out = b.tree.compute_with_measure_reciclando(root, c.width, c.height, b.text, std::nullopt);
    ASSERT_TRUE(out.has_value()) << out.error().to_string();
    // Has to be fatal: the loop below uses one index for both lists and would read past the end of
    // expected if a rectangle had been left out.
    ASSERT_EQ(b.ids.size(), c.expected.size());
    // Checks that the result has one rectangle per created node, hidden and absolute ones
    // included; the loop alone would not notice extra entries.
    EXPECT_EQ(out->rects.size(), b.ids.size());
    for (std::size_t i = 0; i < b.ids.size(); ++i) {
      auto r = out->get(b.ids[i]);
      ASSERT_TRUE(r.has_value()) << "node " << i;
      // Not fatal, so one run shows the wrong nodes of a case together, which helps to tell a
      // wrong parent from a wrong child. Expected values are whole pixels after rounding. The
      // index counts creation order, with the root last.
      EXPECT_EQ(*r, c.expected[i]) << "node " << i << ": got {" << r->x << ", " << r->y << ", "
                                   << r->width << ", " << r->height << "}";
    }
  }
}

TEST(FlexCases, HandComputedRectangles) { check_cases(cases()); }

TEST(FlexCases, ContentSizedBoxesAreFitContent) { check_cases(content_sized_cases()); }

}  // namespace
