// The whole side panel: its three shapes, the order of strip and drawer, the rail's teeth and the
// decorations between them, the handlers and the messages they send, laid out and painted.
#include "vistral_widget_rag_sidebar/unified.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "sidebar_support.hpp"
#include "vistral_raster/scene.hpp"
#include "vistral_widget_testing/inspect.hpp"
#include "vistral_widget_testing/paint.hpp"
#include "vistral_widget_testing/raster.hpp"

namespace vistral_widget_rag_sidebar::unified {
namespace {

namespace m = state::msg;
using rag_sidebar_testing::own;
using rag_sidebar_testing::palette;
using rag_sidebar_testing::probe_icon;
using rag_sidebar_testing::rgba;
using rag_sidebar_testing::TMsg;
using vistral_compositor::Role;
using vistral_icons::Icon;
using vistral_layout::Rect;
using vistral_layout::flex::AlignItems;
using vistral_layout::flex::Dimension;
using vistral_layout::flex::FlexDirection;
using vistral_layout::flex::JustifyContent;
using vistral_layout::flex::LengthPercentage;
using vistral_layout::flex::Position;
using vistral_widget_testing::Handler;
using vistral_widget_testing::LaidOut;
using vistral_widget_testing::Move;
using vistral_widget_testing::Node;
using vistral_widget_testing::SmallRaster;

using Tooth = RagTooth<TMsg>;
using Desc = RagSidebarSpec<TMsg>;

// The application's right panel: four teeth, ids 1 to 4, on a 46-px rail.
std::vector<Tooth> inspector_teeth() {
  // The titles are passed as a literal, a std::string and a std::string_view, so this also shows
  // that make() takes the three kinds. The probe icons let tests read the icon's size from its
  // label and its colour from its background.
  std::vector<Tooth> t;
  t.push_back(Tooth::make(1, "Instrumento", probe_icon()));
  t.push_back(Tooth::make(2, std::string("Efectos"), probe_icon()));
  t.push_back(Tooth::make(3, std::string_view("Tonalidad"), probe_icon()));
  t.push_back(Tooth::make(4, "Automación", probe_icon()));
  return t;
}

Desc desc(std::vector<Tooth> teeth) {
  Desc s;
  // The body is a bare view with a label, which is enough for a test to find where the panel
  // placed it.
  s.body = View<TMsg>::make().aria_label("body");
  s.teeth = std::move(teeth);
  s.on_msg = rag_sidebar_testing::mapper();
  return s;
}

state::RagSidebarState app_state() {
  // The drawer is closed and auto_hide keeps its default, so this state gives the rail shape.
  // Tests that need another shape change one or two fields from here.
  state::RagSidebarState s;
  s.rail_outside = true;
  s.fixed = true;
  return s;
}

state::RagSidebarState open_on(ToothId id, state::RagSidebarState s = app_state()) {
  // Sets the open and the remembered tooth together and keeps the other fields of `s`, so a caller
  // can prepare the mode flags first.
  s.open = id;
  s.last = id;
  return s;
}

View<TMsg> panel(const state::RagSidebarState& s, std::uint8_t side, Desc sp) {
  // A fresh palette() holds the same values on each call, so tests can take their expected colours
  // from a separate copy.
  return rag_sidebar_view<TMsg>(s, std::move(sp), side, palette());
}

// The open shape's children by what they are: [strip, frame] or [frame, strip], then the divider.
struct OpenParts {
  Node strip, frame, divider;
};
OpenParts open_parts(const Node& p) {
  // The strip is recognised by its 46-px width, so this works only with the default rail width and
  // a drawer that is not 46 px wide itself. The divider comes third in either order.
  const bool drawer_is_first = p.child(0).style().size.width != Dimension::length(46.0F);
  return {p.child(drawer_is_first ? 1 : 0), p.child(drawer_is_first ? 0 : 1), p.child(2)};
}

// The rows of the rail the strip holds (the rail being the last node of the strip's column).
Node rail_of(const Node& strip, bool rail_shape) {
  const Node col = strip.child(0);
  // In the rail shape the options button is child 0 and the rail child 1. In the open shape the
  // column is the rail itself, provided the description has no action; an action adds a level that
  // this helper does not step through.
  return rail_shape ? col.child(1) : col;
}

// ---- Shapes ----

TEST(SidePanelShape, HiddenIsOnlyTheStrip) {
  state::RagSidebarState s = app_state();
  // Auto-hide with no hover and no open tooth is the one combination that gives the hidden shape.
  s.auto_hide = true;
  s.last = 2;  // known, but the drawer is closed
  const RagSidebarPalette pal = palette();
  for (const std::uint8_t side : {0, 1}) {
    const auto view = panel(s, side, desc(inspector_teeth()));
    const Node strip(view);
    EXPECT_EQ(strip.child_count(), 0U);
    EXPECT_EQ(strip.style().size.width, Dimension::length(5.0F));
    EXPECT_EQ(strip.style().size.height, Dimension::percent(1.0F));
    EXPECT_EQ(strip.style().flex_shrink, 0.0F);
    EXPECT_EQ(strip.background(), pal.line);
    EXPECT_EQ(strip.hover_background(), pal.accent);
    // The strip listens for entry alone: its job is to bring the panel back, and the larger panel
    // that replaces it handles the pointer leaving.
    EXPECT_EQ(strip.handlers(), std::vector{Handler::PointerEnter});
    EXPECT_EQ(strip.enter<TMsg>(), TMsg(m::SetHover{true}));

    // Entering shows the rail; a fixed panel also reopens the last tooth.
    state::RagSidebarState after = s;
    // The state is fixed and auto-hiding with `last` 2, so this message sets `open` to 2 and the
    // view gets its three children. "Efectos" then occurs once as text, as the drawer's title,
    // since the teeth carry their names as labels.
    after.update(m::SetHover{true});
    const auto shown = panel(after, side, desc(inspector_teeth()));
    EXPECT_EQ(Node(shown).child_count(), 3U);  // strip, drawer, divider
    EXPECT_EQ(Node(shown).all_with_text("Efectos").size(), 1U);
    // `hovered` is still true from the message above, so clearing `open` gives the rail and not
    // the hidden strip.
    after.fixed = false;
    after.open.reset();
    const auto rail = panel(after, side, desc(inspector_teeth()));
    EXPECT_EQ(Node(rail).style().size.width, Dimension::length(46.0F));
  }
}

TEST(SidePanelShape, PointerEnterAndLeaveUnlessFixedAndNeverHiding) {
  // The pointer matters unless the panel is fixed and does not auto-hide. The four rows cover both
  // flags completely, and the inner loop repeats them with the drawer closed and open.
  const struct {
    bool fixed, auto_hide, tracks;
  } cases[] = {{true, false, false}, {false, false, true}, {true, true, true}, {false, true, true}};
  for (const auto& c : cases) {
    for (const bool open : {false, true}) {
      SCOPED_TRACE(testing::Message() << "fixed " << c.fixed << " auto_hide " << c.auto_hide << " open " << open);
      state::RagSidebarState s = app_state();
      s.fixed = c.fixed;
      s.auto_hide = c.auto_hide;
      // Without the hover, the closed auto-hiding cases would build the hidden strip, which has no
      // leave handler, and the check for both handlers would fail.
      s.hovered = true;  // so an auto-hiding panel shows
      if (open) s = open_on(2, s);
      EXPECT_EQ(tracks_pointer(s), c.tracks);
      const auto view = panel(s, 0, desc(inspector_teeth()));
      const Node root(view);
      EXPECT_EQ(root.has(Handler::PointerEnter), c.tracks);
      EXPECT_EQ(root.has(Handler::PointerLeave), c.tracks);
      if (c.tracks) {
        EXPECT_EQ(root.enter<TMsg>(), TMsg(m::SetHover{true}));
        EXPECT_EQ(root.leave<TMsg>(), TMsg(m::SetHover{false}));
      }
      // Nothing inside the panel reports the pointer on its own.
      const std::vector<Node> enterers = root.all([](const Node& n) { return n.has(Handler::PointerEnter); });
      // The search includes the root, so the one match is the root itself. A second enter handler
      // deeper in the tree would raise the count.
      EXPECT_EQ(enterers.size(), c.tracks ? 1U : 0U);
    }
  }
}

TEST(SidePanelShape, RailShapeHasTheOptionsButtonAboveTheTeeth) {
  const RagSidebarPalette pal = palette();
  for (const bool options_open : {false, true}) {
    state::RagSidebarState s = app_state();
    s.options_open = options_open;
    const auto view = panel(s, 1, desc(inspector_teeth()));
    const Node strip(view);
    EXPECT_EQ(strip.style().size.width, Dimension::length(46.0F));
    EXPECT_EQ(strip.style().size.height, Dimension::percent(1.0F));
    EXPECT_EQ(strip.style().flex_shrink, 0.0F);
    EXPECT_EQ(strip.style().flex_direction, FlexDirection::Column);
    EXPECT_EQ(strip.style().align_items, AlignItems::Center);
    EXPECT_EQ(strip.background(), pal.bar_bg);
    ASSERT_EQ(strip.child_count(), 1U);
    const Node col = strip.child(0);
    EXPECT_EQ(col.style().size.width, Dimension::length(46.0F));
    EXPECT_EQ(col.style().gap.height, LengthPercentage::length(4.0F));
    EXPECT_EQ(col.style().align_items, AlignItems::Center);
    ASSERT_EQ(col.child_count(), 2U);
    const Node button = col.child(0);
    EXPECT_EQ(button.style().size.width, Dimension::length(46.0F));
    EXPECT_EQ(button.style().size.height, Dimension::length(11.0F));
    EXPECT_EQ(button.radius(), 4.0);
    // The button stays without a fill even while the options show; the pressed state and the
    // colour of the dots tell the two cases apart. The options button in the drawer does get a
    // fill when pressed.
    EXPECT_EQ(button.background(), std::nullopt);
    EXPECT_EQ(button.hover_background(), pal.button_hover);
    EXPECT_EQ(button.role(), Role::Button);
    EXPECT_EQ(button.label(), "Opciones de disposición");
    EXPECT_EQ(button.tooltip(), "Opciones de disposición");
    EXPECT_EQ(button.pressed(), options_open);
    EXPECT_EQ(button.click<TMsg>(), TMsg(m::ToggleLayoutOptions{}));
    EXPECT_EQ(col.child(1).child_count(), 4U);  // the rail's four teeth

    // The dots: seven for a 46-px rail, in the accent colour while the options show.
    const SmallRaster r(vistral_widget_testing::run_painter(button, Rect{0, 0, 46, 11}), 46, 11);
    const Color dot = options_open ? pal.accent : pal.muted;
    // Dots start 6 px in and repeat every 5 px, each 2 px wide. The last fits at 36, ending at 38;
    // the next would be at 41 and end at 43, past the right margin at 46 − 6 = 40.
    for (const std::uint32_t x : {6U, 11U, 16U, 21U, 26U, 31U, 36U}) {
      // A round dot: most of its middle texels covered, in the dot's colour.
      const vistral_widget_testing::Rgba t = r.at(x + 1, 5);
      const vistral_widget_testing::Rgba want = rgba(dot);
      ASSERT_GT(t[3], 200) << x;
      // The raster holds premultiplied bytes, so the division by alpha recovers the colour: a
      // channel of 100 at alpha 200 stands for 127.5. The tolerance of 3 absorbs the rounding. The
      // alpha check above comes first and stops the test on an empty texel, which would divide by
      // zero.
      for (int ch = 0; ch < 3; ++ch) EXPECT_NEAR(t[ch] * 255.0 / t[3], want[ch], 3.0) << x;
      EXPECT_GT(r.at(x, 5)[3], 100) << x;
      EXPECT_GT(r.at(x + 1, 5)[3], 100) << x;
      // The dot covers columns x and x + 1, so x + 3 is in the middle of the 3-px gap.
      EXPECT_EQ(r.at(x + 3, 5)[3], 0) << x;  // the gap
    }
    // The box starts at the first dot's left edge, 6, and ends where the last dot does, 36 + 2 =
    // 38.
    EXPECT_TRUE(r.ink_only_inside({6, 4, 38, 7}));
    if (options_open) r.save_png("dotted-open", 8);
  }
}

TEST(SidePanelShape, DottedLineDots) {
  // The expected positions follow from the left edge plus 6, then steps of 5, for as long as the
  // dot's 2 px end no later than 6 px before the right edge.
  EXPECT_EQ(dotted_line_dots(Rect{0, 0, 46, 11}), (std::vector<float>{6, 11, 16, 21, 26, 31, 36}));
  // The same box moved by 100 moves the dots by 100, so the result is in the coordinates of the
  // box's parent and not relative to the box.
  EXPECT_EQ(dotted_line_dots(Rect{100, 7, 46, 11}), (std::vector<float>{106, 111, 116, 121, 126, 131, 136}));
  EXPECT_EQ(dotted_line_dots(Rect{0, 0, 14, 11}), (std::vector<float>{6}));  // the narrowest with a dot
  // A dot from 6 to 8 needs a width of 14; at 13.9 the limit is 7.9 and nothing fits.
  EXPECT_TRUE(dotted_line_dots(Rect{0, 0, 13.9F, 11}).empty());
  EXPECT_TRUE(dotted_line_dots(Rect{0, 0, 46, 0}).empty());
  EXPECT_EQ(dotted_line_dots(Rect{0, 0, 29, 11}).size(), 4U);  // 6, 11, 16, 21: the last ends at 23 = 29 − 6
  EXPECT_EQ(dotted_line_dots(Rect{0, 0, 28, 11}).size(), 3U);  // a dot at 21 would end past 22
  // An endless box would ask for an endless row of dots, so the expected answer is an empty list.
  EXPECT_TRUE(dotted_line_dots(Rect{0, 0, std::numeric_limits<float>::infinity(), 11}).empty());
  vistral_raster::Scene none;
  // At 12 px wide the limit is 6, where the first dot would only begin, so the painter must add
  // nothing to the scene.
  paint_dotted_line(none, Rect{0, 0, 12, 11}, palette().muted);
  EXPECT_TRUE(none.encoding().draw_tags.empty());
}

// ---- The open shape: order, padding, divider ----

TEST(SidePanelOpen, OrderAndPaddingBySideAndRailChoice) {
  // The drawer comes first when exactly one of "left side" and "rail outside" holds for the left
  // panel's reversed order: left with the rail inside, or right with the rail outside. Padding
  // appears in the single case where the drawer's right edge is also the panel's inner edge, where
  // the 6-px divider lies over it.
  const struct {
    std::uint8_t side;
    bool rail_outside;
    bool drawer_first;
    float padding_right;
  } cases[] = {
      {0, true, false, 6.0F},   // left, "Afuera": the rail on the window edge, padding before the divider
      {0, false, true, 0.0F},   // left, "Adentro"
      {1, true, true, 0.0F},    // right, "Afuera"
      {1, false, false, 0.0F},  // right, "Adentro"
  };
  const RagSidebarPalette pal = palette();
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "side " << int{c.side} << " outside " << c.rail_outside);
    state::RagSidebarState s = open_on(3);
    s.rail_outside = c.rail_outside;
    s.width = 300.0F;
    EXPECT_EQ(drawer_first(c.side, c.rail_outside), c.drawer_first);
    const auto view = panel(s, c.side, desc(inspector_teeth()));
    const Node p(view);
    // 300 px of drawer and 46 px of rail. The divider adds nothing because it is positioned
    // absolutely, over the other children.
    EXPECT_EQ(p.style().size.width, Dimension::length(346.0F));
    EXPECT_EQ(p.style().size.height, Dimension::percent(1.0F));
    EXPECT_EQ(p.style().flex_shrink, 0.0F);
    EXPECT_EQ(p.style().flex_direction, FlexDirection::Row);
    ASSERT_EQ(p.child_count(), 3U);
    const Node strip = p.child(c.drawer_first ? 1 : 0);
    const Node frame = p.child(c.drawer_first ? 0 : 1);
    EXPECT_EQ(strip.style().size.width, Dimension::length(46.0F));
    EXPECT_EQ(strip.background(), pal.bar_bg);
    EXPECT_EQ(strip.child(0).child_count(), 4U);  // the rail alone: no options button
    EXPECT_EQ(frame.style().size.width, Dimension::length(300.0F));
    EXPECT_EQ(frame.style().size.height, Dimension::percent(1.0F));
    EXPECT_EQ(frame.style().flex_shrink, 0.0F);
    EXPECT_EQ(frame.style().padding.right, LengthPercentage::length(c.padding_right));
    ASSERT_EQ(frame.child_count(), 1U);
    // The path goes from the frame to the drawer, past the bar at child 0 to the header at child
    // 1, and down to its title text. Tooth 3 is open, so its name is expected.
    EXPECT_EQ(frame.child(0).child(1).child(0).child(0).text(), "Tonalidad");  // the drawer's title

    const Node divider = p.child(2);
    EXPECT_EQ(divider.style().position, Position::Absolute);
    EXPECT_EQ(divider.style().size.width, Dimension::length(6.0F));
    EXPECT_EQ(divider.style().inset.top, Dimension::zero());
    EXPECT_EQ(divider.style().inset.bottom, Dimension::zero());
    // The divider is pinned to the edge facing the content: right for a left panel, left for a
    // right one. The opposite inset has to stay automatic, as the next check requires.
    EXPECT_EQ(c.side == 0 ? divider.style().inset.right : divider.style().inset.left, Dimension::zero());
    EXPECT_TRUE((c.side == 0 ? divider.style().inset.left : divider.style().inset.right).is_auto());
    EXPECT_EQ(divider.background(), std::nullopt);
    EXPECT_EQ(divider.hover_background(), pal.accent);

    // Laid out in a window: the strip at the window edge for "Afuera", the divider on the
    // panel's inner edge.
    const LaidOut laid = vistral_widget_testing::lay_out(panel(s, c.side, desc(inspector_teeth())), 346, 500);
    const float strip_x = c.drawer_first ? 300.0F : 0.0F;
    EXPECT_EQ(laid.rect(strip), (Rect{strip_x, 0, 46, 500}));
    EXPECT_EQ(laid.rect(frame), (Rect{c.drawer_first ? 0.0F : 46.0F, 0, 300, 500}));
    // The padding comes out of the drawer and not the frame: with 6 px on the right, the frame
    // keeps 300 px and the drawer gets 294.
    EXPECT_EQ(laid.rect(frame.child(0)), (Rect{c.drawer_first ? 0.0F : 46.0F, 0, 300 - c.padding_right, 500}));
    // On the left panel the divider starts at 346 − 6 = 340; on the right panel it starts at 0.
    EXPECT_EQ(laid.rect(divider), (Rect{c.side == 0 ? 340.0F : 0.0F, 0, 6, 500}));
  }
}

TEST(SidePanelOpen, DividerDragResizesTowardTheContent) {
  for (const std::uint8_t side : {0, 1}) {
    SCOPED_TRACE(int{side});
    const auto view = panel(open_on(1), side, desc(inspector_teeth()));
    const Node divider = open_parts(Node(view)).divider;
    // A left panel grows when its divider moves right, a right panel when it moves left. A move of
    // 20 therefore asks for +20 on side 0 and −20 on side 1.
    const float sign = side == 0 ? 1.0F : -1.0F;
    const auto drag = divider.drag<TMsg>({{20, 0}, {-3.5F, 2}, {0, 4}});
    ASSERT_EQ(drag.moves.size(), 3U);
    // Messages carry the step of their own move and not a running total: after 20, the second
    // message holds 3.5 px the other way. Its vertical part of 2 is dropped.
    EXPECT_EQ(drag.moves[0], TMsg(m::Resize{20 * sign}));
    EXPECT_EQ(drag.moves[1], TMsg(m::Resize{-3.5F * sign}));
    EXPECT_EQ(drag.moves[2], TMsg(m::Resize{0.0F}));  // a vertical move changes nothing
    // Releasing the divider sends nothing, because the width has already been updated move by
    // move.
    EXPECT_EQ(drag.end, std::nullopt);
    EXPECT_EQ(divider.handlers(), std::vector{Handler::Drag});
  }
}

TEST(SidePanelOpen, DrawerGetsTheOpenToothAndTheState) {
  std::vector<Tooth> teeth = inspector_teeth();
  // A headerless tooth drops the drawer's header, so the body moves up to child 1 and header_extra
  // has no place to appear.
  teeth[1].headerless = true;
  state::RagSidebarState s = open_on(2);
  s.search = "ab";
  s.search_focus = true;
  Desc sp = desc(std::move(teeth));
  sp.header_extra = View<TMsg>::make().aria_label("extra");
  const auto view = panel(s, 1, std::move(sp));
  const Node drawer = open_parts(Node(view)).frame.child(0);
  ASSERT_EQ(drawer.child_count(), 2U);  // headerless: bar and body
  EXPECT_EQ(drawer.child(1).child(0).label(), "body");
  EXPECT_TRUE(drawer.all_with_label("extra").empty());  // it lives in the header
  const Node field = drawer.with_role(Role::TextInput);
  EXPECT_EQ(field.value(), "ab");
  EXPECT_EQ(field.click<TMsg>(), TMsg(m::SetSearchFocus{true}));
  // With the search focused the shown text ends in a caret, while the field's accessible value
  // above stays "ab". A test that looks for the plain text would miss this node.
  EXPECT_EQ(drawer.with_text("ab▌").text_spec()->colour, palette().text);
  // The trailing button empties the search.
  EXPECT_EQ(drawer.with_label("Limpiar la búsqueda").click<TMsg>(), TMsg(m::SetSearch{""}));

  // With the search empty: the options button, pressed while the options show, in the accent
  // colour while the panel asks for attention.
  state::RagSidebarState t = open_on(1);
  t.options_open = true;
  Desc with_attention = desc(inspector_teeth());
  with_attention.attention = true;
  with_attention.header_extra = View<TMsg>::make().aria_label("extra");
  const auto second = panel(t, 0, std::move(with_attention));
  const Node d2 = open_parts(Node(second)).frame.child(0);
  const Node options = d2.with_label("Opciones de disposición");
  EXPECT_EQ(options.pressed(), true);
  // Unlike the dotted button on the rail, this one is filled while the options card is open.
  EXPECT_EQ(options.background(), palette().button_open_bg);
  EXPECT_EQ(options.click<TMsg>(), TMsg(m::ToggleLayoutOptions{}));
  // Tooth 1 has its header, so both its title and the extra view are expected this time.
  EXPECT_EQ(d2.with_text("Instrumento").text_spec()->size, 13.0F);
  EXPECT_EQ(d2.all_with_label("extra").size(), 1U);
}

TEST(SidePanelOpen, NoToothWithTheOpenIdGivesAnEmptyTitle) {
  for (const bool with_teeth : {false, true}) {
    SCOPED_TRACE(with_teeth);
    // The drawer still opens for an id that no tooth has. This can happen when the state outlives
    // the list of teeth, so the lookup must accept a miss as well as an empty list.
    const auto view = panel(open_on(99), 0, desc(with_teeth ? inspector_teeth() : std::vector<Tooth>{}));
    const OpenParts p = open_parts(Node(view));
    EXPECT_EQ(p.strip.child(0).child_count(), with_teeth ? 4U : 0U);
    // The header keeps its place with an empty title, so the drawer's structure is the same as for
    // a known tooth.
    const Node header = p.frame.child(0).child(1);
    EXPECT_EQ(header.child(0).child(0).text(), "");
  }
  // No teeth but an action: the rail column holds the empty rail and the action's gum.
  Desc sp = desc({});
  sp.action = RagEncia<TMsg>{"＋", "Abrir proyecto nuevo", own("nuevo")};
  const auto view = panel(open_on(0), 0, std::move(sp));
  // With an action present the strip's child is a column around the rail and the gum, and no
  // longer the rail itself, so the indices below are one level higher than elsewhere.
  const Node col = open_parts(Node(view)).strip.child(0);
  ASSERT_EQ(col.child_count(), 2U);
  EXPECT_EQ(col.child(0).child_count(), 0U);
  EXPECT_EQ(col.child(1).click<TMsg>(), own("nuevo"));
}

// ---- The rail and its decorations ----

TEST(SidePanelRail, HighlightRule) {
  // The tooth under test has id 2. A set `active` decides alone; without it the tooth is
  // highlighted when it is the open one or the last one. The final row has them differ, and open
  // is enough.
  const struct {
    std::optional<bool> active;
    std::optional<ToothId> open, last;
    bool want;
  } cases[] = {
      {std::nullopt, 2, 2, true},       {std::nullopt, std::nullopt, 2, true}, {std::nullopt, 3, 3, false},
      {std::nullopt, std::nullopt, std::nullopt, false}, {true, std::nullopt, std::nullopt, true},
      {false, 2, 2, false},  // an explicit false wins over open
      {std::nullopt, 2, 4, true},  // open, another one last
  };
  for (const auto& c : cases) {
    state::RagSidebarState s = app_state();
    s.open = c.open;
    s.last = c.last;
    EXPECT_EQ(tooth_highlighted(c.active, s, 2), c.want);
    std::vector<Tooth> teeth = inspector_teeth();
    teeth[1].active = c.active;
    const auto view = panel(s, 0, desc(std::move(teeth)));
    // Three children mean the open shape, whose strip has to be picked out first; otherwise the
    // view is the strip. `!c.open` tells rail_of() which of the two column layouts it has.
    const Node rail = rail_of(Node(view).child_count() == 3 ? open_parts(Node(view)).strip : Node(view), !c.open);
    // The teeth have no decorations here, so child 1 is tooth 2. Checking it next to the plain
    // function shows that the view uses the same rule.
    EXPECT_EQ(rail.child(1).pressed(), c.want);
  }
  // With "last" 4 and the drawer open on 2, both are highlighted.
  state::RagSidebarState s = app_state();
  s.open = 2;
  s.last = 4;
  const auto view = panel(s, 0, desc(inspector_teeth()));
  const Node rail = open_parts(Node(view)).strip.child(0);
  EXPECT_EQ(rail.child(1).pressed(), true);
  EXPECT_EQ(rail.child(3).pressed(), true);
  EXPECT_EQ(rail.child(0).pressed(), false);
}

TEST(SidePanelRail, TeethCarryTheirPartsAndMessages) {
  const RagSidebarPalette pal = palette();
  std::vector<Tooth> teeth = inspector_teeth();
  // A rail key replaces the id as the tooth's drag data. Tooth 2 sets none, so 2 itself is
  // expected below.
  teeth[0].rail_key = 501;
  teeth[0].marker = DockRailMarker{0.5F, pal.accent};
  teeth[0].badge = BadgeWord{0, vistral_widget_badge::BadgeKind::Error, 3};
  teeth[1].badge = BadgeWord{2, vistral_widget_badge::BadgeKind::Error, 3};  // kind 2: none
  teeth[2].dimmed = true;
  teeth[2].context_message = own("menu", 3);
  // Adding the coordinates puts both into one number, so the check of the message shows that x and
  // y both arrived.
  teeth[3].context_action = [](float x, float y) { return std::optional<TMsg>(own("at", x + y)); };
  teeth[0].hover_messages = std::pair{own("in", 1), own("out", 1)};
  Desc sp = desc(std::move(teeth));
  sp.on_rail_drop = [](std::uint64_t key) { return std::optional<TMsg>(own("to-rail", static_cast<double>(key))); };
  sp.on_tooth_drop = [](std::uint64_t key, std::uint64_t target) {
    // Combines the two arguments into one number that shows their order: key 501 dropped on target
    // 4 gives 5010 + 4 = 5014. Swapped arguments would give 541.
    return std::optional<TMsg>(own("onto", static_cast<double>(key * 10 + target)));
  };
  const auto view = panel(app_state(), 1, std::move(sp));
  const Node rail = rail_of(Node(view), true);
  ASSERT_EQ(rail.child_count(), 4U);
  EXPECT_EQ(rail.child(0).label(), "Instrumento");
  EXPECT_EQ(rail.child(0).drag_data(), 501U);
  EXPECT_EQ(rail.child(1).drag_data(), 2U);
  EXPECT_EQ(rail.child(0).child_count(), 4U);  // indicator, icon, spacer, badge
  // One child fewer than the first tooth, whose badge adds the fourth.
  EXPECT_EQ(rail.child(1).child_count(), 3U);
  EXPECT_TRUE(rail.child(0).child(2).has_painter());  // the level bar on the indicator (side 1: right)
  // The dimmed tooth's icon between idle and active.
  EXPECT_EQ(rail.child(2).child(1).child(0).background(), vistral_widget_dock_rail::icon_colour(pal.rail, false, true));
  EXPECT_EQ(rail.child(2).child(1).child(0).label(), "20");  // the rail's own icon size

  // Teeth dragged onto the rail or onto each other reach the panel's drop actions.
  EXPECT_EQ(rail.drop<TMsg>(501), own("to-rail", 501));
  // Child 3 is the tooth with id 4, and the target passed on is that id and not the row's index.
  EXPECT_EQ(rail.child(3).drop<TMsg>(501), own("onto", 5014));

  // Click selects, double click toggles fixing, for every tooth.
  for (std::size_t i = 0; i < 4; ++i) {
    // Without decorations the children are exactly the teeth, so row i carries id i + 1.
    EXPECT_EQ(rail.child(i).click<TMsg>(), TMsg(m::SelectTooth{i + 1}));
    EXPECT_EQ(rail.child(i).double_tap<TMsg>(), TMsg(m::ToggleFixed{}));
  }
  // Context message and action, found by the tooth's id.
  EXPECT_EQ(rail.child(2).right_click<TMsg>(), own("menu", 3));
  // A context message answers to the right and the middle button alike. The screen-position
  // variant below belongs to context_action instead.
  EXPECT_EQ(rail.child(2).middle_click<TMsg>(), own("menu", 3));
  EXPECT_FALSE(rail.child(0).has(Handler::RightClick));
  // The action adds its first two arguments, 100 + 20 = 120, so the last two do not reach it as
  // the position.
  EXPECT_EQ(rail.child(3).right_click_screen<TMsg>(100, 20, 0, 0), own("at", 120));
  EXPECT_EQ(rail.child(0).right_click_screen<TMsg>(100, 20, 0, 0), std::nullopt);  // no action of its own
  // Hover messages, found by id; the other teeth have none to send.
  EXPECT_EQ(rail.child(0).enter<TMsg>(), own("in", 1));
  EXPECT_EQ(rail.child(0).leave<TMsg>(), own("out", 1));
  EXPECT_FALSE(rail.child(1).has(Handler::PointerEnter));

  // Without any context action or hover messages the rows have no such handlers.
  const auto plain = panel(app_state(), 1, desc(inspector_teeth()));
  const Node plain_rail = rail_of(Node(plain), true);
  EXPECT_FALSE(plain_rail.child(3).has(Handler::RightClickScreen));
  EXPECT_FALSE(plain_rail.child(0).has(Handler::PointerEnter));
}

// Classifies the rail's children: "tooth:<label>", "sep", "subs:<n>", "gum:<glyph>", "group:<glyph>".
std::vector<std::string> rail_outline(const Node& rail) {
  std::vector<std::string> out;
  for (const Node& c : rail.children()) {
    // The order of the tests matters. Teeth are known by their role, separators by their 7-px
    // height, and sub-tooth groups by their column direction; what is left is taken as a wrapper
    // around one gum. Sub-teeth also have the tab role, but they sit one level down and are not
    // met here.
    if (c.role() == Role::Tab) {
      out.push_back("tooth:" + c.label().value_or("?"));
    } else if (c.style().size.height == Dimension::length(7.0F)) {
      out.push_back("sep");
    } else if (c.style().flex_direction == FlexDirection::Column) {
      out.push_back("subs:" + std::to_string(c.child_count()));
    } else {
      const Node gum = c.child(0);
      // The two gums differ in width, 40 px for the group one and 30 px for the plain one, which
      // is what tells them apart here.
      out.push_back((gum.style().size.width == Dimension::length(40.0F) ? "group:" : "gum:") + gum.text().value_or("?"));
    }
  }
  return out;
}

RagSubTooth<TMsg> sub(const char* label, bool selected = false) {
  // The label is also the tag of the click message, so a click shows which sub-tooth was hit.
  // There is no secondary message unless a test adds one.
  return RagSubTooth<TMsg>{label, own(label), std::nullopt, probe_icon(), selected};
}

TEST(SidePanelRail, DecorationsAroundEachTooth) {
  std::vector<Tooth> teeth = inspector_teeth();
  // The flag is set on the first tooth on purpose: a separator needs something above it, so none
  // must appear.
  teeth[0].separator_before = true;  // first: no separator
  teeth[0].sub_teeth = {sub("a"), sub("b")};
  teeth[0].encia = RagEncia<TMsg>{"+", "añadir", own("add")};
  teeth[0].encia_grupo = RagEncia<TMsg>{"⧉", "grupo", own("group")};
  teeth[1].separator_before = true;
  teeth[2].encia_grupo = RagEncia<TMsg>{"G", "grupo 3", own("group", 3)};
  teeth[3].separator_before = true;
  teeth[3].sub_teeth = {sub("c")};
  Desc sp = desc(std::move(teeth));
  sp.action = RagEncia<TMsg>{"＋", "Abrir proyecto nuevo", own("nuevo")};
  const auto view = panel(app_state(), 0, std::move(sp));
  // Child 0 of the strip's column is the options button. Child 1 is the column that the action
  // adds, and the rail is the first child of that one.
  const Node col = Node(view).child(0).child(1);
  ASSERT_EQ(col.child_count(), 2U);  // the rail and the action's gum
  EXPECT_EQ(col.style().gap.height, LengthPercentage::length(4.0F));
  EXPECT_EQ(col.style().align_items, AlignItems::Center);
  // Around one tooth the order is separator, tooth, sub-teeth, gum, group gum, with absent parts
  // leaving no empty node. The first tooth yields four entries, which is why the separator is
  // child 4 below.
  EXPECT_EQ(rail_outline(col.child(0)),
            (std::vector<std::string>{"tooth:Instrumento", "subs:2", "gum:+", "group:⧉", "sep", "tooth:Efectos",
                                      "tooth:Tonalidad", "group:G", "sep", "tooth:Automación", "subs:1"}));
  const Node action = col.child(1);
  EXPECT_EQ(action.text(), "＋");
  EXPECT_EQ(action.label(), "Abrir proyecto nuevo");
  EXPECT_EQ(action.click<TMsg>(), own("nuevo"));

  // The pieces' boxes.
  const Node rail = col.child(0);
  const RagSidebarPalette pal = palette();
  const Node separator = rail.child(4);
  EXPECT_EQ(separator.style().size.width, Dimension::length(46.0F));
  EXPECT_EQ(separator.style().padding.left, LengthPercentage::length(7.0F));
  EXPECT_EQ(separator.style().padding.right, LengthPercentage::length(7.0F));
  EXPECT_EQ(separator.style().flex_shrink, 0.0F);
  // The line fills what the padding leaves: 46 − 7 − 7 = 32 px, 1 px high in the 7-px row.
  EXPECT_EQ(separator.child(0).style().size.width, Dimension::percent(1.0F));
  EXPECT_EQ(separator.child(0).style().size.height, Dimension::length(1.0F));
  EXPECT_EQ(separator.child(0).background(), pal.line);
  const Node subs = rail.child(1);
  EXPECT_EQ(subs.style().size.width, Dimension::length(46.0F));
  EXPECT_EQ(subs.style().padding.top, LengthPercentage::length(3.0F));
  EXPECT_EQ(subs.style().padding.bottom, LengthPercentage::length(3.0F));
  EXPECT_EQ(subs.style().gap.height, LengthPercentage::length(3.0F));
  EXPECT_EQ(subs.style().align_items, AlignItems::Center);
  EXPECT_EQ(subs.style().justify_content, JustifyContent::Center);
  EXPECT_EQ(subs.child(1).click<TMsg>(), own("b"));
  // The wrapper is as wide as the rail and centres the narrower button, so the click handler is on
  // its child and not on the wrapper.
  const Node gum_wrap = rail.child(2);
  EXPECT_EQ(gum_wrap.style().size.width, Dimension::length(46.0F));
  EXPECT_EQ(gum_wrap.style().align_items, AlignItems::Center);
  EXPECT_EQ(gum_wrap.style().justify_content, JustifyContent::Center);
  EXPECT_EQ(gum_wrap.child(0).click<TMsg>(), own("add"));
  EXPECT_EQ(rail.child(3).child(0).click<TMsg>(), own("group"));

  // Laid out: the rows stacked in this order, 42-px teeth.
  Desc again = desc(inspector_teeth());
  again.teeth[1].separator_before = true;
  again.teeth[1].sub_teeth = {sub("x")};
  const LaidOut laid = vistral_widget_testing::lay_out(panel(app_state(), 0, std::move(again)), 46, 400);
  Desc same = desc(inspector_teeth());
  same.teeth[1].separator_before = true;
  same.teeth[1].sub_teeth = {sub("x")};
  const auto v2 = panel(app_state(), 0, std::move(same));
  const Node r2 = Node(v2).child(0).child(1);
  const float top = laid.rect(r2).y;
  EXPECT_EQ(laid.rect(Node(v2).child(0).child(0)).y, 0.0F);  // the options button on top
  EXPECT_EQ(top, 15.0F);                                     // 11 px and the 4-px gap
  // The rows add up without gaps: tooth 1 takes 42, the separator 7 (to 49), tooth 2 another 42
  // (to 91), and the sub-tooth group 3 + 28 + 3 = 34 (to 125).
  EXPECT_EQ(laid.rect(r2.child(1)), (Rect{0, top + 42, 46, 7}));         // separator
  EXPECT_EQ(laid.rect(r2.child(2)), (Rect{0, top + 49, 46, 42}));        // Efectos
  EXPECT_EQ(laid.rect(r2.child(3)), (Rect{0, top + 91, 46, 34}));        // one 28-px sub-tooth, padding 3 + 3
  // Centred in the rail, (46 − 28) / 2 = 9, and 3 px of padding below the group's top at 91.
  EXPECT_EQ(laid.rect(r2.child(3).child(0)), (Rect{9, top + 94, 28, 28}));
  EXPECT_EQ(laid.rect(r2.child(4)).y, top + 125);                        // Tonalidad
}

TEST(SidePanelRail, SubToothSizesAndLook) {
  const RagSidebarPalette pal = palette();
  // The checked sizes are the rail's width less 18, but at least 16: 46 gives 28 and 60 gives 42,
  // while 30 would give 12 and is raised to 16.
  EXPECT_EQ(sub_tooth_size(46.0F), 28.0F);
  EXPECT_EQ(sub_tooth_size(30.0F), 16.0F);
  EXPECT_EQ(sub_tooth_size(20.0F), 16.0F);
  EXPECT_EQ(sub_tooth_size(60.0F), 42.0F);
  const struct {
    float rail;
    float side;
    const char* icon;
  } sizes[] = {{46.0F, 28.0F, "22"}, {30.0F, 16.0F, "10"}};
  // In both rows the icon is 6 px smaller than the sub-tooth, 28 to 22 and 16 to 10. The second
  // row shows that this also holds at the minimum size.
  for (const auto& c : sizes) {
    SCOPED_TRACE(c.rail);
    std::vector<Tooth> teeth = inspector_teeth();
    teeth[0].sub_teeth = {sub("uno", true), sub("dos")};
    teeth[0].sub_teeth[1].secondary = own("quitar", 2);
    Desc sp = desc(std::move(teeth));
    sp.rail_width = c.rail;
    const auto view = panel(app_state(), 0, std::move(sp));
    // The path is column, rail, and then the group right after the first tooth. The description
    // has no action, so there is no extra level.
    const Node subs = Node(view).child(0).child(1).child(1);
    ASSERT_EQ(subs.child_count(), 2U);
    const Node chosen = subs.child(0);
    const Node other = subs.child(1);
    for (const Node& st : {chosen, other}) {
      EXPECT_EQ(st.style().size.width, Dimension::length(c.side));
      EXPECT_EQ(st.style().size.height, Dimension::length(c.side));
      EXPECT_EQ(st.radius(), 5.0);
      EXPECT_EQ(st.hover_background(), pal.rail.hover_bg);
      EXPECT_EQ(st.role(), Role::Tab);
      // The probe icon writes the size it was given as its label, so this checks the number passed
      // to the builder.
      EXPECT_EQ(st.child(0).label(), c.icon);
    }
    EXPECT_EQ(chosen.label(), "uno");
    EXPECT_EQ(chosen.tooltip(), "uno");
    EXPECT_EQ(chosen.pressed(), true);
    EXPECT_EQ(chosen.background(), pal.rail.selection_bg);
    // The border marks the selected sub-tooth in addition to the fill, and the unselected one must
    // have neither, as checked below.
    EXPECT_EQ(chosen.border(), (vistral_compositor::Border{pal.rail.active_fg, 1.5}));
    EXPECT_EQ(chosen.child(0).background(), pal.rail.active_fg);
    EXPECT_EQ(chosen.click<TMsg>(), own("uno"));
    // Without a secondary message there is no handler at all, rather than one that sends nothing.
    EXPECT_FALSE(chosen.has(Handler::RightClick));
    EXPECT_EQ(other.pressed(), false);
    EXPECT_EQ(other.background(), std::nullopt);
    EXPECT_EQ(other.border(), std::nullopt);
    EXPECT_EQ(other.child(0).background(), pal.rail.idle_fg);
    EXPECT_EQ(other.right_click<TMsg>(), own("quitar", 2));
    EXPECT_EQ(other.middle_click<TMsg>(), own("quitar", 2));
  }
}

TEST(SidePanelRail, GumButtons) {
  const RagSidebarPalette pal = palette();
  const struct {
    bool grupo;
    float w, h;
    double radius;
    Color ink, border;
  } cases[] = {{false, 30, 18, 5.0, pal.muted, pal.line}, {true, 40, 20, 6.0, pal.rail.active_fg, pal.rail.active_fg}};
  for (const auto& c : cases) {
    // The buttons are built directly and not through a panel, so `g` is the button itself. In a
    // rail it would sit inside a 46-px wrapper.
    const auto view = c.grupo ? rag_encia_grupo_view<TMsg>("G", "Agrupar", own("g"), pal)
                              : rag_encia_view<TMsg>("+", "Añadir", own("g"), pal);
    const Node g(view);
    EXPECT_EQ(g.style().size.width, Dimension::length(c.w));
    EXPECT_EQ(g.style().size.height, Dimension::length(c.h));
    EXPECT_EQ(g.style().flex_shrink, 0.0F);
    EXPECT_EQ(g.radius(), c.radius);
    EXPECT_EQ(g.background(), std::nullopt);
    EXPECT_EQ(g.hover_background(), pal.button_hover);
    EXPECT_EQ(g.border(), (vistral_compositor::Border{c.border, 1.0}));
    EXPECT_EQ(g.role(), Role::Button);
    EXPECT_EQ(g.label(), c.grupo ? "Agrupar" : "Añadir");
    EXPECT_EQ(g.tooltip(), g.label());
    EXPECT_EQ(g.text(), c.grupo ? "G" : "+");
    EXPECT_EQ(g.text_spec()->size, 13.0F);
    EXPECT_EQ(g.text_spec()->colour, c.ink);
    EXPECT_EQ(g.text_spec()->align, vistral_text::TextAlign::Center);
    EXPECT_EQ(g.click<TMsg>(), own("g"));
  }
}

// ---- Whole panels, laid out and painted ----

Desc painted_desc() {
  std::vector<Tooth> teeth;
  teeth.push_back(Tooth::make(1, "Instrumento", rag_sidebar_testing::real_icon(Icon::Music)));
  teeth.push_back(Tooth::make(2, "Efectos", rag_sidebar_testing::real_icon(Icon::Equalizer)));
  teeth.push_back(Tooth::make(3, "Tonalidad", rag_sidebar_testing::real_icon(Icon::Grid)));
  teeth.push_back(Tooth::make(4, "Automación", rag_sidebar_testing::real_icon(Icon::Gauge)));
  // The pixel positions in the two frame tests count on this separator above tooth 3 and on the
  // single sub-tooth under tooth 2. Changing either moves the rows below it.
  teeth[2].separator_before = true;
  teeth[1].sub_teeth = {RagSubTooth<TMsg>{"a", own("a"), std::nullopt, rag_sidebar_testing::real_icon(Icon::Mic), true}};
  Desc s = desc(std::move(teeth));
  s.action = RagEncia<TMsg>{"+", "Abrir proyecto nuevo", own("nuevo")};
  return s;
}

TEST(SidePanelFrame, OpenPanelsOnBothEdges) {
  const RagSidebarPalette pal = palette();
  for (const std::uint8_t side : {0, 1}) {
    SCOPED_TRACE(int{side});
    state::RagSidebarState s = open_on(2);
    s.width = 200.0F;
    // 200 px of drawer and 46 px of rail fill the 246-px frame exactly.
    const LaidOut laid = vistral_widget_testing::lay_out(panel(s, side, painted_desc()), 246, 320);
    const auto view = panel(s, side, painted_desc());
    const OpenParts p = open_parts(Node(view));
    // The divider's place in the tree comes from the separate build above and names the node to
    // paint as hovered. This works because both builds have the same structure.
    const SmallRaster r(vistral_widget_testing::paint_frame(laid, p.divider.preorder_index()), 246, 320);
    r.save_png(side == 0 ? "panel-left" : "panel-right", 3);
    // "Afuera": the strip on the window edge, the drawer beside it, the hovered divider on the
    // inner edge in the accent colour.
    const std::uint32_t strip_x = side == 0 ? 0 : 200;
    const std::uint32_t drawer_x = side == 0 ? 46 : 0;
    // The rail and its action end at 231 (209 px of rows, a 4-px gap and 18 px of gum), so at 310
    // the strip's own background shows.
    EXPECT_TRUE(r.texel_near(strip_x + 23, 310, rgba(pal.bar_bg), 3));
    EXPECT_TRUE(r.texel_near(drawer_x + 100, 300, rgba(pal.body_bg), 3));
    // Columns well inside the 6-px divider: it covers 240 to 246 on the left panel and 0 to 6 on
    // the right one.
    EXPECT_TRUE(r.texel_near(side == 0 ? 243 : 2, 200, rgba(pal.accent), 3));
    // The open tooth (second row) highlighted in the rail, its icon in the active colour.
    EXPECT_TRUE(r.texel_near(strip_x + 23, 42 + 40, rgba(pal.rail.selection_bg), 3));
    // The 20-px icon is centred in the 46 by 42 tooth, so it spans 13 to 33 across and 53 to 73
    // down. The box adds one pixel on each side.
    EXPECT_TRUE(rag_sidebar_testing::has_colour(r, strip_x + 12, 52, strip_x + 34, 74, pal.rail.active_fg, 12));
    // The selected sub-tooth under it: its border in the active colour around the selection fill.
    EXPECT_TRUE(r.texel_near(strip_x + 23, 84 + 3, rgba(pal.rail.active_fg), 6));
    // The drawer's title.
    EXPECT_TRUE(rag_sidebar_testing::has_colour(r, drawer_x + 60, 36, drawer_x + 140, 60, pal.text, 40));
  }
}

TEST(SidePanelFrame, RailShapeAndHiddenStrip) {
  const RagSidebarPalette pal = palette();
  state::RagSidebarState s = app_state();
  // The drawer stays closed; `last` alone is enough to highlight tooth 3.
  s.last = 3;
  s.options_open = true;
  const LaidOut laid = vistral_widget_testing::lay_out(panel(s, 0, painted_desc()), 46, 320);
  const SmallRaster r(vistral_widget_testing::paint_frame(laid), 46, 320);
  r.save_png("panel-rail", 4);
  // The wide tolerance allows for the partial coverage of a round dot's edge. The next probe, two
  // pixels to the left, must show the plain background.
  EXPECT_TRUE(r.texel_near(6, 5, rgba(pal.accent), 60));  // the first dot
  EXPECT_TRUE(r.texel_near(4, 5, rgba(pal.bar_bg), 3));
  // The "last" tooth (third, after a separator) highlighted.
  const std::uint32_t third = 15 + 42 + 42 + 34 + 7;
  EXPECT_TRUE(r.texel_near(23, third + 40, rgba(pal.rail.selection_bg), 3));
  EXPECT_TRUE(r.texel_near(23, third - 2, rgba(pal.rail.rail_bg), 3));  // the separator, on the rail
  // The action's gum under the rail, its frame in the line colour.
  const std::uint32_t gum = third + 84 + 4;
  EXPECT_TRUE(r.texel_near(23, gum, rgba(pal.line), 30));

  state::RagSidebarState hidden = app_state();
  hidden.auto_hide = true;
  const LaidOut strip = vistral_widget_testing::lay_out(panel(hidden, 0, painted_desc()), 20, 40);
  // Node 0 is the strip itself, painted as hovered, so the accent colour replaces the line colour.
  // The strip is 5 px wide: column 2 is inside it, and column 6 must stay empty.
  const SmallRaster rs(vistral_widget_testing::paint_frame(strip, 0), 20, 40);
  EXPECT_TRUE(rs.texel_near(2, 20, rgba(pal.accent)));  // hovered
  EXPECT_TRUE(rs.texel_near(6, 20, {0, 0, 0, 0}));
}

}  // namespace
}  // namespace vistral_widget_rag_sidebar::unified
