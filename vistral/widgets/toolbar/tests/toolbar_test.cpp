/*
 * Checks the toolbar's sizing arithmetic and the tree, layout and pixels its views produce. The
 * first tests call the pure helpers and value types directly. The later ones build groups of
 * items, pass them through toolbar_view_ext and look at the result at up to three depths: Node
 * reads styles and handlers, LaidOut gives rectangles, and SmallRaster gives texels. A Node only
 * borrows its view, so each view stays in a named local while its nodes are in use. Items carry
 * tagged messages, which is how a test tells which item a button came from.
 */
#include "vistral_widget_toolbar/toolbar.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <limits>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "vistral_icons/icon_view.hpp"
#include "vistral_text/typesetter.hpp"
#include "vistral_widget_testing/inspect.hpp"
#include "vistral_widget_testing/paint.hpp"
#include "vistral_widget_testing/raster.hpp"

namespace vistral_widget_toolbar {
namespace {

using vistral_compositor::Role;
using vistral_compositor::View;
using vistral_icons::Icon;
using vistral_layout::Rect;
using vistral_layout::flex::AlignItems;
using vistral_layout::flex::Dimension;
using vistral_layout::flex::JustifyContent;
using vistral_layout::flex::LengthPercentage;
using vistral_widget_testing::LaidOut;
using vistral_widget_testing::Msg;
using vistral_widget_testing::Node;
using vistral_widget_testing::SmallRaster;

// Alpha is fixed at 1. Equal inputs go through the same float division, so colours made here can
// be compared exactly.
Color rgb8(int r, int g, int b) {
  return {static_cast<float>(r) / 255.0F, static_cast<float>(g) / 255.0F, static_cast<float>(b) / 255.0F, 1.0F};
}

// The application's palette: theme colours 2, 8, 7, 10, 15, 11 and 13.
const ToolbarPalette kApp{rgb8(0x12, 0x16, 0x1e), rgb8(0x24, 0x2c, 0x3c), rgb8(0x3a, 0x4e, 0x80), rgb8(0x8c, 0x98, 0xaa),
                          rgb8(0x6e, 0x8c, 0xdc), rgb8(0x5f, 0x69, 0x7a), rgb8(0x2e, 0x36, 0x46)};

// An icon builder that shows what it was given: its colour as background, its size as label.
ToolbarItem<Msg> probe_item(const std::string& tag) {
  // The cast to int makes the label "16" rather than the "16.000000" that std::to_string gives for
  // a float.
  return ToolbarItem<Msg>::make(Msg(tag), [](float size, Color colour) {
    return View<Msg>::make().background(colour).aria_label(std::to_string(static_cast<int>(size)));
  });
}

// The way the application makes its items: a built-in icon stroked at 2.0.
ToolbarItem<Msg> tb(Icon icon, std::optional<std::string> label, const std::string& tag, bool pressed = false) {
  // The builder ignores the size it is handed, so only the colour reaches the icon from the
  // toolbar.
  ToolbarItem<Msg> item = ToolbarItem<Msg>::make(
      Msg(tag), [icon](float, Color c) { return vistral_icons::icon_view<Msg>(icon, c, 2.0F); });
  if (label) item = std::move(item).with_label(*label);
  item.pressed = pressed;
  return item;
}

// Each item's tag is its group and its index, so sizes {2, 1} give "0.0", "0.1" and "1.0". A size
// of 0 makes a group without items.
std::vector<ToolbarGroup<Msg>> groups_of(std::vector<std::size_t> sizes) {
  std::vector<ToolbarGroup<Msg>> groups;
  for (std::size_t g = 0; g < sizes.size(); ++g) {
    ToolbarGroup<Msg>& group = groups.emplace_back();
    for (std::size_t i = 0; i < sizes[g]; ++i) group.items.push_back(probe_item(std::to_string(g) + "." + std::to_string(i)));
  }
  return groups;
}

// "i" for an item (with its message tag), "|" for a separator.
std::vector<std::string> row_shape(const Node& bar) {
  std::vector<std::string> out;
  // click() throws when a node has no click handler, so this works only for bars whose items are
  // all enabled. Whatever is not a button counts as a separator.
  for (const Node& n : bar.children()) out.push_back(n.role() == Role::Button ? n.click()->tag : "|");
  return out;
}

// ---- Pure helpers ----

TEST(ToolbarOverflow, LeadingItemsThatFit) {
  // NaN fails the "everything fits" comparison, and std::fmax(NaN - 30, 0) returns 0. The first
  // item, 40 wide, is then wider than the room, and the count is 0.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const struct {
    std::vector<float> widths;
    float available, button, gap;
    std::size_t want;
  } cases[] = {
      {{40, 40, 40}, 130, 30, 4, 3},  // 128 fits whole
      {{40, 40, 40}, 128, 30, 4, 3},  // exactly
      {{40, 40, 40}, 120, 30, 4, 2},  // room 90: 40, 84 fit, 128 does not
      {{}, 100, 30, 4, 0},
      {{100, 10}, 120, 30, 4, 2},     // 114 fits whole
      {{100, 10}, 110, 30, 4, 0},     // the first is wider than the room beside the button
      {{40, 40, 40}, 20, 30, 4, 0},   // less room than the button: none
      {{50}, 50, 30, 4, 1},           // one item needs no gap
      {{50}, 49, 30, 4, 0},
      {{10, 10, 10, 10}, 50, 20, 4, 2},  // room 30: 10, 24 fit, 38 does not
      {{40, 40}, nan, 30, 4, 0},      // an unknown width shows nothing beside the button
  };
  // The four items of 10 in the table need 40 + 3 * 4 = 52 to fit whole, just over the 50
  // available, so that row goes through the button branch and its room of 30.
  for (const auto& c : cases) {
    EXPECT_EQ(overflow_count(c.widths, c.available, c.button, c.gap), c.want)
        << c.widths.size() << " items in " << c.available;
  }
}

TEST(ToolbarItemWidth, LabelMeasuredAtElevenAndAHalfPlusThirtyFive) {
  EXPECT_EQ(item_width(std::nullopt), 30.0F);
  EXPECT_EQ(item_width(""), 35.0F);  // an empty label measures 0
  EXPECT_EQ(item_width("génesis"), vistral_text::text_width("génesis", 11.5F) + 35.0F);
  EXPECT_GT(item_width("génesis"), item_width("voz"));
  // Holds only if "voz" measures more than 10 px, which guards against a text measure that returns
  // next to nothing.
  EXPECT_GT(item_width("voz"), 45.0F);
}

TEST(ToolbarWidthCell, StoresOnlyPositiveWidthsAndIsShared) {
  const AnchoBarra cell = AnchoBarra::make();
  EXPECT_EQ(cell.px(), 0.0F);
  // The write goes through the copy and the read through the original, so the check passes only if
  // both refer to one stored value.
  const AnchoBarra copy = cell;
  copy.escribir(488.0F);
  EXPECT_EQ(cell.px(), 488.0F);
  for (float bad : {-5.0F, std::numeric_limits<float>::quiet_NaN(), 0.0F}) {
    // A good width goes in first. Without it, a write that was merely ignored would leave the
    // earlier 0 and look the same as one that stored 0.
    copy.escribir(100.0F);
    copy.escribir(bad);
    EXPECT_EQ(cell.px(), 0.0F) << bad;
  }
  // A default-constructed cell can be read straight away and starts at 0, like one from make().
  EXPECT_EQ(AnchoBarra().px(), 0.0F);
}

TEST(ToolbarItems, NewItemAndLabels) {
  ToolbarItem<Msg> item = probe_item("a");
  EXPECT_FALSE(item.label);
  EXPECT_FALSE(item.pressed);
  EXPECT_TRUE(item.enabled);
  EXPECT_EQ(item.action_message, Msg("a"));
  ASSERT_TRUE(item.icon);
  // with_label is called on an rvalue and hands the item back, so the result has to be assigned
  // again.
  item = std::move(item).with_label("uno");
  EXPECT_EQ(item.label, "uno");
  std::string text = "dos";
  item = std::move(item).with_label(text);  // replaces, and keeps its own copy
  text[0] = 'X';
  EXPECT_EQ(item.label, "dos");
  const ToolbarItem<Msg> copy = item;  // copies share the icon builder
  EXPECT_EQ(copy.icon, item.icon);
}

TEST(ToolbarPaletteDefaults, FieldOrderValues) {
  // These are the seven colours of kApp in decimal (0x12 is 18), read by field name. kApp is
  // filled by position, so reordering the palette's fields would silently give its colours to
  // other fields.
  const ToolbarPalette p = ToolbarPalette::defaults();
  EXPECT_EQ(p.bar_bg, rgb8(18, 22, 30));
  EXPECT_EQ(p.hover_bg, rgb8(36, 44, 60));
  EXPECT_EQ(p.pressed_bg, rgb8(58, 78, 128));
  EXPECT_EQ(p.fg, rgb8(140, 152, 170));
  EXPECT_EQ(p.pressed_fg, rgb8(110, 140, 220));
  EXPECT_EQ(p.disabled_fg, rgb8(95, 105, 122));
  EXPECT_EQ(p.separator, rgb8(46, 54, 70));
}

// ---- The bar ----

TEST(ToolbarView, BarLook) {
  // The empty braces after the palette are the hover function: none is set, so items get no enter
  // or leave handlers.
  const auto view = toolbar_view_ext<Msg>(groups_of({1}), {kApp, {}});
  const Node bar(view);
  EXPECT_EQ(bar.role(), Role::Toolbar);
  EXPECT_EQ(bar.background(), kApp.bar_bg);
  EXPECT_EQ(bar.style().size.width, Dimension::percent(1.0F));
  EXPECT_EQ(bar.style().size.height, Dimension::length(38.0F));
  EXPECT_EQ(bar.style().padding.left, LengthPercentage::length(6.0F));
  EXPECT_EQ(bar.style().padding.right, LengthPercentage::length(6.0F));
  EXPECT_EQ(bar.style().gap.width, LengthPercentage::length(2.0F));
  EXPECT_EQ(bar.style().align_items, AlignItems::Center);
  EXPECT_FALSE(bar.has_painter());  // no width cell, nothing to measure
  EXPECT_TRUE(bar.handlers().empty());
}

TEST(ToolbarView, ItemForegroundAndBackgroundPerState) {
  const struct {
    bool pressed, enabled;
    Color fg;
    std::optional<Color> bg, hover;
  } cases[] = {
      {false, true, kApp.fg, std::nullopt, kApp.hover_bg},
      {true, true, kApp.pressed_fg, kApp.pressed_bg, kApp.hover_bg},
      {false, false, kApp.disabled_fg, std::nullopt, std::nullopt},
      {true, false, kApp.disabled_fg, kApp.pressed_bg, std::nullopt},  // disabled wins the colour
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "pressed " << c.pressed << ", enabled " << c.enabled);
    EXPECT_EQ(item_foreground(kApp, c.pressed, c.enabled), c.fg);
    std::vector<ToolbarGroup<Msg>> groups = groups_of({2});
    // Only the first item gets a label, so each state is checked on a labelled and on an icon-only
    // item.
    groups[0].items[0] = std::move(groups[0].items[0]).with_label("play");
    for (ToolbarItem<Msg>& item : groups[0].items) {
      item.pressed = c.pressed;
      item.enabled = c.enabled;
    }
    const auto view = toolbar_view_ext<Msg>(std::move(groups), {kApp, {}});
    const Node bar(view);
    ASSERT_EQ(bar.child_count(), 2U);
    for (const Node& item : bar.children()) {
      EXPECT_EQ(item.background(), c.bg);
      EXPECT_EQ(item.hover_background(), c.hover);
      // The icon builder got (16, foreground), and sits in a 16 × 16 box.
      const Node icon_box = item.child(0);
      EXPECT_EQ(icon_box.style().size.width, Dimension::length(16.0F));
      EXPECT_EQ(icon_box.style().size.height, Dimension::length(16.0F));
      ASSERT_EQ(icon_box.child_count(), 1U);
      EXPECT_EQ(icon_box.child(0).background(), c.fg);
      EXPECT_EQ(icon_box.child(0).label(), "16");
      // The node returns an optional, and an empty optional doesn't equal false. The pressed and
      // disabled attributes must therefore be set on each item, even when they are false.
      EXPECT_EQ(item.pressed(), c.pressed);
      EXPECT_EQ(item.disabled(), !c.enabled);
      // Firing a missing handler throws, so the disabled case asks whether the slot is set instead
      // of calling click().
      if (c.enabled) {
        EXPECT_TRUE(item.click());
      } else {
        EXPECT_FALSE(item.has(vistral_widget_testing::Handler::Click));  // a disabled item sends nothing
      }
    }
    // Child 0 of an item is its icon box, and child 1 is the label when there is one.
    const Node label = bar.child(0).child(1);
    EXPECT_EQ(label.text(), "play");
    // The next checks dereference the spec, so a missing one has to stop the test here.
    ASSERT_NE(label.text_spec(), nullptr);
    EXPECT_EQ(label.text_spec()->colour, c.fg);
    EXPECT_EQ(label.text_spec()->size, 11.5F);
  }
}

TEST(ToolbarView, ItemShapeAndSemantics) {
  std::vector<ToolbarGroup<Msg>> groups(1);
  groups[0].items.push_back(probe_item("play").with_label("play"));
  groups[0].items.push_back(probe_item("bell"));
  const auto view = toolbar_view_ext<Msg>(std::move(groups), {kApp, {}});
  const Node bar(view);
  const Node labelled = bar.child(0);
  const auto& s = labelled.style();
  EXPECT_EQ(s.size.height, Dimension::length(30.0F));
  // No width is set on the item: it follows from the contents, and item_width has to predict the
  // same number.
  EXPECT_TRUE(s.size.width.is_auto());
  EXPECT_EQ(s.padding.left, LengthPercentage::length(7.0F));
  EXPECT_EQ(s.padding.right, LengthPercentage::length(7.0F));
  EXPECT_EQ(s.gap.width, LengthPercentage::length(5.0F));
  EXPECT_EQ(s.align_items, AlignItems::Center);
  EXPECT_EQ(s.justify_content, JustifyContent::Center);
  EXPECT_EQ(s.flex_shrink, 0.0F);
  EXPECT_EQ(labelled.radius(), 6.0);
  EXPECT_EQ(labelled.role(), Role::Button);
  EXPECT_EQ(labelled.label(), "play");
  EXPECT_EQ(labelled.click(), Msg("play"));
  ASSERT_EQ(labelled.child_count(), 2U);
  EXPECT_EQ(labelled.child(1).style().size.height, Dimension::percent(1.0F));  // the item's full height

  const Node icon_only = bar.child(1);
  EXPECT_EQ(icon_only.role(), Role::Button);
  // With neither a label nor an accessible name, the node gets no name at all.
  EXPECT_FALSE(icon_only.label());
  EXPECT_EQ(icon_only.child_count(), 1U);
  EXPECT_EQ(icon_only.click(), Msg("bell"));

  // An item without an icon builder keeps its empty icon box.
  std::vector<ToolbarGroup<Msg>> bare(1);
  bare[0].items.push_back(ToolbarItem<Msg>{std::string("x"), Msg("x"), nullptr, false, true});
  const auto bare_view = toolbar_view_ext<Msg>(std::move(bare), {kApp, {}});
  // The path goes from the bar to the item to its icon box. item_view always adds the box and
  // fills it only when has_icon is set.
  EXPECT_EQ(Node(bare_view).child(0).child(0).child_count(), 0U);
}

TEST(ToolbarView, AnAccessibleNameNamesTheNodeAndDrawsNothing) {
  std::vector<ToolbarGroup<Msg>> named(1);
  named[0].items.push_back(tb(Icon::Bell, std::nullopt, "bell").with_accessible_name("Metrónomo"));
  named[0].items.push_back(tb(Icon::Play, "play", "play").with_accessible_name("Tocar"));
  std::vector<ToolbarGroup<Msg>> plain(1);
  plain[0].items.push_back(tb(Icon::Bell, std::nullopt, "bell"));
  plain[0].items.push_back(tb(Icon::Play, "play", "play"));
  // The groups are passed as a copy here because the layout further down moves them away.
  const auto view = toolbar_view_ext<Msg>(named, {kApp, {}});
  const Node bar(view);
  EXPECT_EQ(bar.child(0).label(), "Metrónomo");
  EXPECT_EQ(bar.child(0).child_count(), 1U) << "still icon-only";
  EXPECT_EQ(bar.child(1).label(), "Tocar");  // over the label, for tools only
  EXPECT_EQ(bar.child(1).child(1).text(), "play");

  // Texel for texel the bar without the names.
  const LaidOut a = vistral_widget_testing::lay_out(toolbar_view_ext<Msg>(std::move(named), {kApp, {}}), 200, 38);
  const LaidOut b = vistral_widget_testing::lay_out(toolbar_view_ext<Msg>(std::move(plain), {kApp, {}}), 200, 38);
  const SmallRaster ra(vistral_widget_testing::paint_frame(a), 200, 38);
  const SmallRaster rb(vistral_widget_testing::paint_frame(b), 200, 38);
  // Differences are counted over all 200 * 38 = 7600 texels, so a failure prints one number
  // instead of one message per texel.
  std::size_t distintos = 0;
  for (std::uint32_t y = 0; y < 38; ++y)
    for (std::uint32_t x = 0; x < 200; ++x) distintos += ra.at(x, y) != rb.at(x, y) ? 1 : 0;
  EXPECT_EQ(distintos, 0U);
}

TEST(ToolbarView, AnItemWithRoomForItsLabelsKeepsItsWidthAndItsNeighbours) {
  const std::vector<std::string_view> labels = {"free", "1/1", "1/2", "1/4", "1/8", "1/8t"};
  // Only "free" and "1/8t" are compared, which relies on one of them being the widest of the six.
  // The result is rounded up to a whole pixel.
  EXPECT_EQ(widest_label(labels), std::ceil(std::fmax(vistral_text::text_width("free", 11.5F),
                                                      vistral_text::text_width("1/8t", 11.5F))));
  EXPECT_EQ(widest_label({}), 0.0F);
  // These keep the item's width and its neighbour's x from the first pass. Each later label must
  // give exactly the same values.
  std::optional<float> ancho;
  std::optional<float> siguiente;
  for (const std::string_view shown : labels) {
    SCOPED_TRACE(shown);
    std::vector<ToolbarGroup<Msg>> groups(1);
    groups[0].items.push_back(tb(Icon::Grid, std::string(shown), "snap").with_room_for(labels));
    groups[0].items.push_back(tb(Icon::Rewind, std::nullopt, "undo"));
    // The tree is built twice from the same groups: this view stays for the Nodes, and lay_out
    // takes the other. Rectangles are looked up in one tree with nodes of the other, so both must
    // have the same shape.
    const auto view = toolbar_view_ext<Msg>(groups, {kApp, {}});
    const LaidOut laid = vistral_widget_testing::lay_out(toolbar_view_ext<Msg>(std::move(groups), {kApp, {}}), 300, 38);
    const Node bar(view);
    const Rect snap = laid.rect(bar.child(0));
    if (!ancho) ancho = snap.width;
    if (!siguiente) siguiente = laid.rect(bar.child(1)).x;
    EXPECT_EQ(snap.width, *ancho);
    EXPECT_EQ(laid.rect(bar.child(1)).x, *siguiente);
    EXPECT_GE(snap.width, item_width(shown));
    // The label's box is the room, whichever label it shows (drawn centred in it).
    const Rect label = laid.rect(bar.child(0).child(1));
    EXPECT_EQ(label.width, widest_label(labels));
  }
  // The 35 is what item_width adds to a label: two paddings of 7, the 16-px icon and the gap of 5.
  // The tolerance leaves room for float rounding in the layout.
  EXPECT_NEAR(*ancho, widest_label(labels) + 35.0F, 0.01F);
}

TEST(ToolbarView, SeparatorsOnlyAfterGroupsThatShowedItems) {
  const struct {
    std::vector<std::size_t> sizes;
    std::vector<std::string> shape;
  } cases[] = {
      {{2, 1}, {"0.0", "0.1", "|", "1.0"}},
      {{1, 0, 1, 1}, {"0.0", "|", "2.0", "|", "3.0"}},  // an empty group adds nothing
      {{0, 0, 2}, {"2.0", "2.1"}},
      {{3}, {"0.0", "0.1", "0.2"}},
      {{}, {}},
      {{0}, {}},
      // A group followed only by empty ones is not the last: its separator stays.
      {{1, 0}, {"0.0", "|"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sizes.size());
    const auto view = toolbar_view_ext<Msg>(groups_of(c.sizes), {kApp, {}});
    // For {1, 0, 1, 1} the entry after "0.0" belongs to group 2, so group 0 ends there and gets
    // one separator, with none for the empty group. "3.0" is in the last group, 3 + 1 = 4, and
    // gets none.
    EXPECT_EQ(row_shape(Node(view)), c.shape);
  }
  // Two groups of one item make the smallest bar with a separator, which is then child 1.
  const auto view = toolbar_view_ext<Msg>(groups_of({1, 1}), {kApp, {}});
  const Node sep = Node(view).child(1);
  EXPECT_EQ(sep.style().size.width, Dimension::length(1.0F));
  EXPECT_EQ(sep.style().size.height, Dimension::length(22.0F));
  EXPECT_EQ(sep.style().margin.left, Dimension::length(5.0F));
  EXPECT_EQ(sep.style().margin.right, Dimension::length(5.0F));
  EXPECT_EQ(sep.background(), kApp.separator);
  // A separator has no role for tools to announce, and row_shape relies on that to tell it from a
  // button.
  EXPECT_EQ(sep.role(), Role::None);
  EXPECT_TRUE(sep.handlers().empty());
}

TEST(ToolbarView, HoverFunctionForEnterAndLeave) {
  std::vector<std::tuple<std::size_t, std::size_t, bool>> calls;
  // The lambda keeps a reference to calls, so calls is declared first and outlives the options.
  // The message's number is g * 10 + i, which is 1 for the second item of group 0.
  ToolbarOptions<Msg> options{kApp, [&calls](std::size_t g, std::size_t i, bool entering) -> std::optional<Msg> {
                                calls.emplace_back(g, i, entering);
                                if (g == 1) return std::nullopt;  // this group reports nothing
                                return Msg(entering ? "enter" : "leave", static_cast<double>(g * 10 + i));
                              }};
  std::vector<ToolbarGroup<Msg>> groups = groups_of({2, 1});
  groups[0].items[1].enabled = false;  // disabled items report hovering too
  const auto view = toolbar_view_ext<Msg>(std::move(groups), options);
  const Node bar(view);
  // No handler has been fired yet: the hover function runs while the view is built, once for
  // entering and once for leaving per item. The resulting messages are stored in the nodes.
  EXPECT_EQ(calls, (std::vector<std::tuple<std::size_t, std::size_t, bool>>{
                       {0, 0, true}, {0, 0, false}, {0, 1, true}, {0, 1, false}, {1, 0, true}, {1, 0, false}}));
  EXPECT_EQ(bar.child(0).enter(), Msg("enter", 0));
  EXPECT_EQ(bar.child(0).leave(), Msg("leave", 0));
  EXPECT_EQ(bar.child(1).enter(), Msg("enter", 1));
  EXPECT_EQ(bar.child(1).leave(), Msg("leave", 1));
  // Child 3 is the item of group 1, after two items and a separator. Where the function returned
  // nothing, the slot stays empty rather than holding a handler that sends nothing.
  EXPECT_FALSE(bar.child(3).has(vistral_widget_testing::Handler::PointerEnter));
  EXPECT_FALSE(bar.child(3).has(vistral_widget_testing::Handler::PointerLeave));
  // Without a hover function no item reports hovering.
  const auto plain = toolbar_view_ext<Msg>(groups_of({2}), {kApp, {}});
  // The whole handler list is compared, so an extra handler of another kind would fail here too.
  for (const Node& item : Node(plain).children()) EXPECT_EQ(item.handlers(), std::vector{vistral_widget_testing::Handler::Click});
}

TEST(ToolbarView, PaintingWritesTheInnerWidthIntoTheCell) {
  const AnchoBarra cell;
  // The view gets a copy of the cell, and the painter's writes show up in this one because copies
  // share their value.
  const auto view = toolbar_view_ext<Msg>(groups_of({2, 2}), {kApp, {}}, cell);
  EXPECT_EQ(cell.px(), 0.0F);  // building alone measures nothing
  const Node bar(view);
  ASSERT_TRUE(bar.has_painter());
  vistral_widget_testing::run_painter(bar, Rect{0, 0, 500, 38});
  EXPECT_EQ(cell.px(), 488.0F);
  // 8 - 12 = -4, which the cell stores as 0. It held 488 before, so this also shows that an old
  // width is replaced.
  vistral_widget_testing::run_painter(bar, Rect{0, 0, 8, 38});
  EXPECT_EQ(cell.px(), 0.0F);  // narrower than its paddings

  // Laid out in a window and painted whole, as a frame would be.
  const LaidOut laid = vistral_widget_testing::lay_out(toolbar_view_ext<Msg>(groups_of({2, 2}), {kApp, {}}, cell), 640, 38);
  vistral_widget_testing::paint_all(laid);
  // The bar takes the full 640 px of the window, and 640 - 12 = 628.
  EXPECT_EQ(cell.px(), 628.0F);
}

// Node indices of the laid-out bar below: 0 the bar; per item its node, its icon box, the icon
// and, with a label, the label.
std::vector<ToolbarGroup<Msg>> app_like() {
  std::vector<ToolbarGroup<Msg>> g(3);
  g[0].items.push_back(tb(Icon::Sparkle, "génesis", "genesis"));
  g[0].items.push_back(tb(Icon::Mic, "voz", "voz", true));
  g[1].items.push_back(tb(Icon::Play, "play", "play"));
  g[1].items.push_back(tb(Icon::Bell, std::nullopt, "metronome"));
  g[2].items.push_back(tb(Icon::Save, std::nullopt, "save"));
  // Together the five items cover labelled, pressed, icon-only and disabled ones. This one is the
  // disabled icon-only case.
  g[2].items.back().enabled = false;
  return g;
}

TEST(ToolbarView, LaidOutWidthsMatchItemWidth) {
  const LaidOut laid = vistral_widget_testing::lay_out(toolbar_view_ext<Msg>(app_like(), {kApp, {}}), 640, 38);
  const auto view = toolbar_view_ext<Msg>(app_like(), {kApp, {}});
  const Node bar(view);
  ASSERT_EQ(bar.child_count(), 7U);  // 5 items, 2 separators
  // Holds the x where the next child should start. Each step sets it from the measured rectangle,
  // so small rounding differences don't add up along the row.
  float next = 6.0F;                 // after the bar's padding
  for (const Node& n : bar.children()) {
    const Rect r = laid.rect(n);
    SCOPED_TRACE(n.path());
    if (n.role() == Role::Button) {
      EXPECT_NEAR(r.x, next, 1.0F);
      // label() is the name for tools. It equals the drawn text here only because no item sets an
      // accessible name. Icon-only items have none, so item_width returns 30.
      EXPECT_NEAR(r.width, item_width(n.label()), 1.0F);
      EXPECT_EQ(r.height, 30.0F);
      EXPECT_EQ(r.y, 4.0F);  // centred in the 38-px bar
      const Rect icon = laid.rect(n.child(0));
      EXPECT_EQ(icon.width, 16.0F);
      EXPECT_EQ(icon.height, 16.0F);
      EXPECT_NEAR(icon.x, r.x + 7.0F, 1.0F);
      // The 2 is the bar's gap between children.
      next = r.x + r.width + 2.0F;
    } else {
      // The gap before the separator is already in next, so only the 5-px margin is added.
      EXPECT_NEAR(r.x, next + 5.0F, 1.0F);  // its left margin
      EXPECT_EQ(r.width, 1.0F);
      EXPECT_EQ(r.height, 22.0F);
      // Centred in the bar: (38 - 22) / 2 = 8.
      EXPECT_EQ(r.y, 8.0F);
      // The separator's right margin of 5, then the bar's gap of 2.
      next = r.x + r.width + 5.0F + 2.0F;
    }
  }
}

TEST(ToolbarView, PaintedBar) {
  const LaidOut laid = vistral_widget_testing::lay_out(toolbar_view_ext<Msg>(app_like(), {kApp, {}}), 420, 38);
  // A second tree from the same items, since lay_out took the first one. Its nodes serve to look
  // up rectangles and the index of the hovered item.
  const auto view = toolbar_view_ext<Msg>(app_like(), {kApp, {}});
  const Node bar(view);
  const Node genesis = bar.child(0);
  const Node voz = bar.child(1);
  const Node sep = bar.child(2);
  // Hovering "génesis": its hover fill; "voz" is pressed: its pressed fill.
  const SmallRaster r(vistral_widget_testing::paint_frame(laid, genesis.preorder_index()), 420, 38);
  r.save_png("app-bar", 3);
  // Reads the texel at an offset from a node's top left corner, cutting the sum down to whole
  // pixels. Negative offsets reach outside the node.
  const auto px = [&](const Node& n, float dx, float dy) {
    const Rect rect = laid.rect(n);
    return r.at(static_cast<std::uint32_t>(rect.x + dx), static_cast<std::uint32_t>(rect.y + dy));
  };
  // lround undoes the division in rgb8. A plain cast could drop a channel by one when the product
  // lands just below a whole number.
  const auto rgba = [](const Color& c) {
    return vistral_widget_testing::Rgba{static_cast<std::uint8_t>(std::lround(c.r * 255)),
                                        static_cast<std::uint8_t>(std::lround(c.g * 255)),
                                        static_cast<std::uint8_t>(std::lround(c.b * 255)), 255};
  };
  EXPECT_TRUE(r.texel_near(2, 2, rgba(kApp.bar_bg)));
  // Three pixels in lies within the item's 7-px left padding, and y 19 is the middle of the bar,
  // so the sample misses the icon and the rounded corners and shows only the fill.
  EXPECT_TRUE(r.texel_near(static_cast<std::uint32_t>(laid.rect(genesis).x + 3), 19, rgba(kApp.hover_bg)));
  EXPECT_TRUE(r.texel_near(static_cast<std::uint32_t>(laid.rect(voz).x + 3), 19, rgba(kApp.pressed_bg)));
  EXPECT_TRUE(r.texel_near(static_cast<std::uint32_t>(laid.rect(sep).x), 19, rgba(kApp.separator)));
  // The separator starts at y 8, so this samples y 6, where the bar's own background must show.
  EXPECT_EQ(px(sep, 0, -2), rgba(kApp.bar_bg));  // 22 px high, not the bar's 38
  // Icons and labels are drawn in their foregrounds: the pressed one's ink is blue.
  bool blue = false;
  const Rect voz_icon = laid.rect(voz.child(0));
  // The icon's strokes cover only part of its box, so the whole 16 × 16 area is searched for at
  // least one matching texel.
  for (std::uint32_t y = 0; y < 16; ++y)
    for (std::uint32_t x = 0; x < 16; ++x) {
      const auto t = r.at(static_cast<std::uint32_t>(voz_icon.x) + x, static_cast<std::uint32_t>(voz_icon.y) + y);
      // The pressed foreground (110, 140, 220) passes both limits. The normal foreground (140,
      // 152, 170) fails both, and the pressed fill (58, 78, 128) fails on blue, so neither can
      // pass for the pressed ink.
      if (t[2] > 180 && t[0] < 140) blue = true;
    }
  EXPECT_TRUE(blue);
}

}  // namespace
}  // namespace vistral_widget_toolbar
