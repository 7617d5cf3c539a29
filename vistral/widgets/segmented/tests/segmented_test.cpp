/*
 * Tests the segmented control at three levels: the tree it builds, the rectangles it gets from
 * layout, and the texels its sheen paints. Most tests build a view with the shared palette and the
 * pick() builder, wrap it in a Node and read its children by option index. expect_segment holds
 * the full description of one segment in either state, so a change to a segment's look has to be
 * matched there. Messages carry the index or a value derived from it, which shows which option's
 * message a click delivered.
 */
#include "vistral_widget_segmented/segmented.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <limits>
#include <string>
#include <vector>

#include "vistral_raster/scene.hpp"
#include "vistral_widget_testing/inspect.hpp"
#include "vistral_widget_testing/paint.hpp"
#include "vistral_widget_testing/raster.hpp"

namespace vistral_widget_segmented {
namespace {

using vistral_compositor::Role;
using vistral_layout::Rect;
using vistral_layout::flex::Dimension;
using vistral_layout::flex::LengthPercentage;
using vistral_widget_testing::Msg;
using vistral_widget_testing::Node;
using vistral_widget_testing::SmallRaster;

// The largest index, which no option list reaches; −1 converted to std::size_t is the same value.
constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();
// In field order: track, selected background, selected text, text, hover background. All five
// differ, so a colour used in the wrong role fails a comparison.
const SegmentedPalette kPalette{{0.14F, 0.16F, 0.22F, 1}, {0.43F, 0.55F, 0.86F, 1}, {0.05F, 0.06F, 0.09F, 1},
                                {0.84F, 0.87F, 0.91F, 1}, {0.21F, 0.25F, 0.34F, 1}};

// Returns a builder whose message carries the option index, as a double because that is how Msg
// holds its number here.
auto pick() {
  return [](std::size_t i) { return Msg("pick", static_cast<double>(i)); };
}

// Checks one segment's look and message.
void expect_segment(const Node& s, const std::string& label, bool selected, const Msg& message) {
  // The helper is called in loops, so the label is added to any failure message to tell which
  // segment it was.
  SCOPED_TRACE(label);
  EXPECT_EQ(s.role(), Role::Tab);
  EXPECT_EQ(s.label(), label);
  EXPECT_EQ(s.text(), label);
  EXPECT_EQ(s.pressed(), selected);
  EXPECT_EQ(s.text_spec()->size, 11.5F);
  EXPECT_EQ(s.text_spec()->align, vistral_text::TextAlign::Center);
  EXPECT_EQ(s.radius(), 2.0);
  // The two looks exclude each other: a selected segment has a background and a painter but no
  // hover colour, an unselected one has only the hover colour, which lets the track show through
  // at rest.
  if (selected) {
    EXPECT_EQ(s.text_spec()->colour, kPalette.selected_text);
    EXPECT_EQ(s.background(), kPalette.selected_bg);
    EXPECT_FALSE(s.hover_background());
    EXPECT_TRUE(s.has_painter());
  } else {
    EXPECT_EQ(s.text_spec()->colour, kPalette.text);
    EXPECT_FALSE(s.background());
    EXPECT_EQ(s.hover_background(), kPalette.hover_bg);
    EXPECT_FALSE(s.has_painter());
  }
  // Checked for both states, since a selected segment sends its message too.
  EXPECT_EQ(s.click(), message);
}

TEST(Segmented, ControlAndSegmentsAsBuilt) {
  const std::vector<std::string> options = {"cuarto", "sala", "catedral"};
  const auto view = segmented_view<Msg>(options, 1, kPalette, pick());
  const Node control(view);
  // The expected style is written out by hand and compared as a whole, so a change to any compared
  // field of the control's style shows up here.
  vistral_layout::Style style;
  style.size = {Dimension::percent(1.0F), Dimension::length(28)};
  style.padding = {LengthPercentage::length(2), LengthPercentage::length(2), LengthPercentage::length(2),
                   LengthPercentage::length(2)};
  style.gap.width = LengthPercentage::length(2);
  EXPECT_EQ(control.style(), style);
  // The control never sets a direction; its side-by-side layout depends on Row being the default.
  EXPECT_EQ(control.style().flex_direction, vistral_layout::flex::FlexDirection::Row);
  EXPECT_EQ(control.background(), kPalette.track);
  EXPECT_EQ(control.radius(), 4.0);
  // The track itself has no role, semantics or handlers; these belong to the segments.
  EXPECT_EQ(control.role(), Role::None);
  EXPECT_FALSE(control.semantics());
  EXPECT_TRUE(control.handlers().empty());
  // Fatal on purpose: the loop below would otherwise ask for children that don't exist.
  ASSERT_EQ(control.child_count(), 3U);
  for (std::size_t i = 0; i < 3; ++i) expect_segment(control.child(i), options[i], i == 1, Msg("pick", double(i)));

  vistral_layout::Style seg;
  seg.size = {Dimension::percent(1.0F), Dimension::percent(1.0F)};
  seg.flex_grow = 1.0F;
  seg.flex_shrink = 1.0F;
  seg.padding.left = LengthPercentage::length(8);
  seg.padding.right = LengthPercentage::length(8);
  seg.align_items = vistral_layout::flex::AlignItems::Center;
  seg.justify_content = vistral_layout::flex::JustifyContent::Center;
  // One unselected and one selected segment share the same style, so changing the selection moves
  // nothing in the layout.
  EXPECT_EQ(control.child(0).style(), seg);
  EXPECT_EQ(control.child(1).style(), seg);
}

TEST(Segmented, IndicesOutsideTheOptionsSelectNothing) {
  // 3 is the first index past the three options, so it catches an off-by-one; the last two entries
  // are the same value written in two ways.
  for (const std::size_t selected : {std::size_t{3}, std::size_t{4}, kNone, static_cast<std::size_t>(-1)}) {
    const auto view = segmented_view<Msg>({"Mayor", "Menor", "Dórico"}, selected, kPalette, pick());
    const Node control(view);
    ASSERT_EQ(control.child_count(), 3U);
    for (std::size_t i = 0; i < 3; ++i)
      expect_segment(control.child(i), std::string(std::array{"Mayor", "Menor", "Dórico"}[i]), false,
                     Msg("pick", double(i)));
  }
}

TEST(Segmented, BuilderCalledOncePerOptionOnEveryBuild) {
  // Records the index of each builder call in order, across both builds; the lambda refers to this
  // vector, so the vector must outlive it.
  std::vector<std::size_t> calls;
  const auto builder = [&calls](std::size_t i) {
    calls.push_back(i);
    return Msg("pick", static_cast<double>(i));
  };
  const std::array<std::string_view, 5> delay = {"1/8", "1/4", "1/4\xC2\xB7", "1/8\xC2\xB7", "1/16"};
  const auto first = segmented_view<Msg>(delay, 0, kPalette, builder);
  const auto second = segmented_view<Msg>(delay, kNone, kPalette, builder);
  // Two builds of five options give ten calls in option order. The second build selects nothing
  // and still asks for every message.
  EXPECT_EQ(calls, (std::vector<std::size_t>{0, 1, 2, 3, 4, 0, 1, 2, 3, 4}));
  // Firing a click calls nothing more: the message was built with the view.
  EXPECT_EQ(Node(first).child(3).click(), Msg("pick", 3));
  EXPECT_EQ(calls.size(), 10U);
  // A shared function object serves as a builder too, as the side panel's does.
  const std::function<Msg(std::size_t)> shared = [](std::size_t i) { return Msg("capa", double(i) * 10); };
  // Option 1 gives 1 × 10 = 10, so the number is the builder's result and not the bare index.
  EXPECT_EQ(Node(segmented_view<Msg>({"No", "S\xC3\xAD"}, 0, kPalette, shared)).child(1).click(), Msg("capa", 10));
}

TEST(Segmented, ClickOnTheSelectedSegmentSendsItsMessageAgain) {
  const auto view = segmented_view<Msg>({"Pop", "Rock", "Folk"}, 2, kPalette, pick());
  const Node selected = Node(view).child(2);
  EXPECT_EQ(selected.pressed(), true);
  // Clicked twice with the same result: the message stays in the view, and a click doesn't use it
  // up.
  EXPECT_EQ(selected.click(), Msg("pick", 2));
  EXPECT_EQ(selected.click(), Msg("pick", 2));
  // segment_view on its own: the given message, selected or not.
  const auto lone = segment_view("solo", true, Msg("solo", 7), kPalette);
  expect_segment(Node(lone), "solo", true, Msg("solo", 7));
}

TEST(Segmented, SnapBuilderAndTheTwoChordQualityRows) {
  // The inspector's snap grid: options 0..5 give snap values 0..5, a larger index gives 1.
  const auto snap = [](std::size_t i) { return Msg("snap", i <= 5 ? static_cast<double>(i) : 1.0); };
  const auto grid = segmented_view<Msg>({"free", "1/1", "1/2", "1/4", "1/8", "1/8t", "1/16"}, 3, kPalette, snap);
  // The seventh option has index 6, above 5, so it falls back to 1 and sends the same message as
  // option 1.
  const std::array<double, 7> values = {0, 1, 2, 3, 4, 5, 1};
  for (std::size_t i = 0; i < 7; ++i) EXPECT_EQ(Node(grid).child(i).click(), Msg("snap", values[i])) << i;

  // Seventeen chord qualities over two rows: the first shows 0..8, the second 9..16 (its messages
  // carry i + 9); each row is given the quality only when it is one of its own.
  const std::vector<std::string> first = {"may", "m", "7", "m7", "maj7", "sus2", "sus4", "6", "m6"};
  const std::vector<std::string> second = {"add9", "9", "m9", "5", "dim", "dim7", "m7b5", "aug"};
  // Splits one quality over two controls: 12 gives the first row kNone and the second 12 − 9 = 3,
  // while 8 gives the first row 8 and the second kNone. At most one row shows a selection.
  const auto rows = [&](std::size_t quality) {
    return std::pair{
        segmented_view<Msg>(first, quality < 9 ? quality : kNone, kPalette,
                            [](std::size_t i) { return Msg("cualidad", double(i)); }),
        segmented_view<Msg>(second, quality > 8 ? quality - 9 : kNone, kPalette,
                            [](std::size_t i) { return Msg("cualidad", double(i + 9)); })};
  };
  // Collects every pressed index instead of stopping at the first, so a second selected segment or
  // a missing one both change the result.
  const auto pressed_in = [](const Node& row) {
    std::vector<std::size_t> on;
    for (std::size_t i = 0; i < row.child_count(); ++i)
      if (row.child(i).pressed() == true) on.push_back(i);
    return on;
  };
  struct Case {
    std::size_t quality;
    std::vector<std::size_t> first_on, second_on;
  };
  // 8 and 9 lie on either side of the split, 0 and 16 are the two ends, and 12 is inside the
  // second row.
  for (const Case& c : {Case{12, {}, {3}}, Case{8, {8}, {}}, Case{9, {}, {0}}, Case{0, {0}, {}}, Case{16, {}, {7}}}) {
    const auto [a, b] = rows(c.quality);
    EXPECT_EQ(pressed_in(Node(a)), c.first_on) << c.quality;
    EXPECT_EQ(pressed_in(Node(b)), c.second_on) << c.quality;
  }
  // Clicks don't depend on the selection: with 12 selected, the second row's first segment still
  // sends 0 + 9 = 9, and the first row, with nothing selected, sends 8 from its last.
  const auto [a, b] = rows(12);
  EXPECT_EQ(Node(b).child(3).click(), Msg("cualidad", 12));
  EXPECT_EQ(Node(b).child(0).click(), Msg("cualidad", 9));
  EXPECT_EQ(Node(a).child(8).click(), Msg("cualidad", 8));
}

TEST(SegmentedLayout, ThreeOptionsShareTheInnerWidth) {
  // 308 wide: the inner box is 304, less two 2 px gaps leaves 100 per segment.
  for (const auto& labels : {std::vector<std::string>{"1/8", "1/4", "1/2"},
                             std::vector<std::string>{"cuarto", "sala", "catedral"}}) {
    // Run with short and with uneven labels, and the same rectangles are expected, so label length
    // must not affect the widths.
    const auto laid = vistral_widget_testing::lay_out(segmented_view<Msg>(labels, 0, kPalette, pick()), 308, 60);
    ASSERT_EQ(laid.rects.size(), 4U);
    // The control comes first, then the segments in option order. It keeps its 28 px although 60
    // are on offer; 2 px of padding above and below leave 24. Each segment starts 102 px after the
    // one before: 2, 104, 206.
    EXPECT_EQ(laid.rect(0), (Rect{0, 0, 308, 28}));
    EXPECT_EQ(laid.rect(1), (Rect{2, 2, 100, 24}));
    EXPECT_EQ(laid.rect(2), (Rect{104, 2, 100, 24}));
    EXPECT_EQ(laid.rect(3), (Rect{206, 2, 100, 24}));
  }
}

TEST(SegmentedLayout, EmptyListIsAnEmptyTrack) {
  const std::vector<std::string> none;
  // With no options even index 0 is out of range, and nothing is selected.
  const auto view = segmented_view<Msg>(none, 0, kPalette, pick());
  EXPECT_EQ(Node(view).child_count(), 0U);
  EXPECT_EQ(Node(view).background(), kPalette.track);
  const auto laid = vistral_widget_testing::lay_out(segmented_view<Msg>(none, 0, kPalette, pick()), 200, 60);
  // A single rectangle, the track's own; it keeps its full width and its 28 px without any content
  // to hold it open.
  ASSERT_EQ(laid.rects.size(), 1U);
  EXPECT_EQ(laid.rect(0), (Rect{0, 0, 200, 28}));
}

TEST(SegmentedPaint, SheenOnlyOverTheSelectedSegmentsTopHalf) {
  const auto laid =
      vistral_widget_testing::lay_out(segmented_view<Msg>({"Pop", "Rock", "Folk"}, 1, kPalette, pick()), 308, 28);
  // The ink check below leaves room for the sheen alone: a painted track or segment background
  // would reach past that rectangle.
  const SmallRaster r(vistral_widget_testing::paint_all(laid), 308, 28, {0, 0, 0, 1});
  r.save_png("sheen");
  // The selected segment is (104, 2)–(204, 26): its sheen ends at y = 2 + 12.
  EXPECT_TRUE(r.ink_only_inside({104, 2, 204, 14}));
  // Equal channels of 27 over black correspond to white at about 27 / 255 ≈ 0.11 opacity. The
  // texel is on the segment's top row, far from both corners, so it has full coverage, unlike the
  // corner probed next.
  EXPECT_TRUE(r.texel_near(150, 2, {27, 27, 27, 255}, 2));
  // Corner radius 2: the corner texel is only partly covered.
  EXPECT_LT(r.at(104, 2)[0], 20);
  const auto two = segmented_view<Msg>({"Pop", "Rock"}, 0, kPalette, pick());
  const Node selected = Node(two).child(0);
  // With a width of zero the painter has to leave the scene empty, adding no draw command at all.
  EXPECT_TRUE(vistral_widget_testing::run_painter(selected, Rect{0, 0, 0, 24}).encoding().draw_tags.empty());
}

}  // namespace
}  // namespace vistral_widget_segmented
