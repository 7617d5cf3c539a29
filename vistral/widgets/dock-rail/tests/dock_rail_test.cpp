// The rail's views: shape and look of the rail and its rows, the handlers each row carries and
// the messages they send, and whole rails laid out and painted.
#include "vistral_widget_dock_rail/dock_rail.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "vistral_icons/icon_view.hpp"
#include "vistral_widget_testing/inspect.hpp"
#include "vistral_widget_testing/paint.hpp"
#include "vistral_widget_testing/raster.hpp"

namespace vistral_widget_dock_rail {
namespace {

using vistral_compositor::Role;
using vistral_compositor::View;
using vistral_icons::Icon;
using vistral_layout::Rect;
using vistral_layout::flex::AlignItems;
using vistral_layout::flex::Dimension;
using vistral_layout::flex::FlexDirection;
using vistral_layout::flex::JustifyContent;
using vistral_layout::flex::Position;
using vistral_widget_testing::Handler;
using vistral_widget_testing::LaidOut;
using vistral_widget_testing::Msg;
using vistral_widget_testing::Node;
using vistral_widget_testing::Rgba;
using vistral_widget_testing::SmallRaster;

Color rgb8(int r, int g, int b) {
  return {static_cast<float>(r) / 255.0F, static_cast<float>(g) / 255.0F, static_cast<float>(b) / 255.0F, 1.0F};
}

// The channels are multiplied by alpha before rounding, so a translucent colour gives
// premultiplied bytes. With alpha 1 they are just the colour's own bytes.
Rgba rgba(const Color& c) {
  const auto byte = [](float v) { return static_cast<std::uint8_t>(std::lround(v * 255.0F)); };
  return {byte(c.r * c.a), byte(c.g * c.a), byte(c.b * c.a), byte(c.a)};
}

// Colour `top` at alpha `a` over the opaque `below`.
Rgba over(const Color& top, float a, const Color& below) {
  // The mix is done in float and rounded once at the end. The result is opaque, as `below` is
  // taken to be.
  return rgba(Color{below.r + a * (top.r - below.r), below.g + a * (top.g - below.g), below.b + a * (top.b - below.b), 1.0F});
}

// Glass, shine and idle background are left at their defaults here; a test that needs them changes
// its own copy, so one test's settings do not reach another.
DockRailPalette app_palette() {
  DockRailPalette p;
  p.rail_bg = rgb8(14, 18, 26);
  p.selection_bg = rgb8(40, 52, 84);
  p.hover_bg = rgb8(30, 38, 52);
  p.active_fg = rgb8(110, 150, 240);
  p.idle_fg = rgb8(120, 128, 140);
  return p;
}

// Label, marker and rail key stay unset. A test that wants one sets it on the returned item;
// without a rail key the row's drag data falls back to the id.
DockRailItem item(std::uint64_t id, bool active = false, bool dimmed = false) {
  DockRailItem it;
  it.id = id;
  it.active = active;
  it.dimmed = dimmed;
  return it;
}

// An icon that shows what the rail gave its builder: the colour as background, the size as label.
DockRailIcon probe_icon() {
  return rail_icon<Msg>([](float size, Color colour) {
    return View<Msg>::make().background(colour).aria_label(std::to_string(static_cast<int>(size)));
  });
}

// A built-in icon in a box of the size asked for, the way an application draws its teeth.
DockRailIcon real_icon(Icon icon) {
  return rail_icon<Msg>([icon](float size, Color colour) {
    vistral_layout::Style s;
    s.size = {Dimension::length(size), Dimension::length(size)};
    return View<Msg>::make().style(s).children(vistral_icons::icon_view<Msg>(icon, colour, 2.0F));
  });
}

// One probe per id, in the order given. The rail looks an icon up by its id and not by its
// position, so the order does not have to follow the items.
DockRailIcons probe_icons(std::initializer_list<std::uint64_t> ids) {
  DockRailIcons out;
  for (std::uint64_t id : ids) out.emplace_back(id, probe_icon());
  return out;
}

// std::get throws std::bad_variant_access if the event holds something other than a Select, so a
// rail that asked its mapper about another event would make the test fail rather than pass
// quietly.
std::optional<Msg> select_msg(const DockRailEvent& e) { return Msg("select", static_cast<double>(std::get<Select>(e).id)); }

// A 46 px wide rail whose rows answer a click and nothing else: the context list is empty and the
// actions after it are null. Tests of the look use it, and handler tests use it as the case
// without actions.
View<Msg> plain_rail(const std::vector<DockRailItem>& items, bool side, const DockRailPalette& palette,
                     const DockRailIcons& icons = {}, const DockRailBadges& badges = {}) {
  return dock_rail_view_core_at<Msg>(items, 46.0F, side, palette, icons, badges, select_msg, {}, nullptr, nullptr, nullptr,
                                     nullptr, nullptr);
}

// A row's parts by what they are rather than by place.
struct RowParts {
  Node indicator, tile, spacer;
  std::optional<Node> badge;
};
// build_row mirrors the first three children by side: indicator, tile, spacer for false and
// spacer, tile, indicator for true. The tile is at index 1 either way and the strips swap 0 and 2.
// A badge is appended last, so it can only be the fourth child.
RowParts parts(const Node& row, bool side) {
  const std::size_t ind = side ? 2 : 0;
  RowParts p{row.child(ind), row.child(1), row.child(2 - ind), std::nullopt};
  if (row.child_count() == 4) p.badge = row.child(3);
  return p;
}

// ---- Shape and look ----

TEST(DockRailView, EmptyListGivesTheBareRail) {
  const DockRailPalette pal = app_palette();
  const auto view = plain_rail({}, false, pal);
  const Node rail(view);
  EXPECT_EQ(rail.child_count(), 0U);
  EXPECT_EQ(rail.style().size.width, Dimension::length(46.0F));
  // The width is fixed but the height is left open, so the rail grows with its rows.
  EXPECT_TRUE(rail.style().size.height.is_auto());
  EXPECT_EQ(rail.style().flex_direction, FlexDirection::Column);
  EXPECT_EQ(rail.style().flex_shrink, 0.0F);
  EXPECT_EQ(rail.background(), pal.rail_bg);
  EXPECT_EQ(rail.radius(), 5.0);
  EXPECT_EQ(rail.role(), Role::None);
  // Always a drop target, highlighted under a drag; without a rail drop action it says nothing.
  EXPECT_EQ(rail.pressed_background(), pal.hover_bg);
  // The whole list is compared, so an extra handler on the rail would fail here too. The drop
  // comes from silent_drop, which dock_rail_node puts in when there is no rail action.
  EXPECT_EQ(rail.handlers(), std::vector{Handler::Drop});
  EXPECT_EQ(rail.drop(5), std::nullopt);
}

// The same checks run for both sides. Style values are read from the unplaced views first, then
// the pixel rectangles from a laid-out rail, so a failure tells whether the style or its effect is
// wrong.
TEST(DockRailView, RowLayoutOnEitherSide) {
  const DockRailPalette pal = app_palette();
  for (const bool side : {false, true}) {
    SCOPED_TRACE(side ? "side true" : "side false");
    std::vector<DockRailItem> items{item(1, true), item(2)};
    items[0].label = "Instrumento";
    // Kind 1 is a dot, and only id 1 has a word. The two rows therefore show a rail row with and
    // without its fourth child.
    const DockRailBadges badges{{1, BadgeWord{1, BadgeKind::Error, 0}}};
    const auto view = plain_rail(items, side, pal, probe_icons({1, 2}), badges);
    const Node rail(view);
    ASSERT_EQ(rail.child_count(), 2U);
    const Node row = rail.child(0);
    EXPECT_EQ(row.style().size.width, Dimension::percent(1.0F));
    EXPECT_EQ(row.style().size.height, Dimension::length(42.0F));
    EXPECT_EQ(row.style().align_items, AlignItems::Center);
    EXPECT_EQ(row.style().flex_shrink, 0.0F);
    EXPECT_EQ(row.hover_background(), pal.hover_bg);
    EXPECT_EQ(row.role(), Role::Tab);
    EXPECT_EQ(row.pressed(), true);
    EXPECT_EQ(row.label(), "Instrumento");
    // An inactive row still carries a pressed state, set to false, because build_row fills it in
    // from item.active for both kinds of row. The label is different: without one it stays unset.
    EXPECT_EQ(rail.child(1).pressed(), false);
    EXPECT_EQ(rail.child(1).label(), std::nullopt);
    ASSERT_EQ(row.child_count(), 4U);
    ASSERT_EQ(rail.child(1).child_count(), 3U);  // no badge

    const RowParts p = parts(row, side);
    for (const Node& strip : {p.indicator, p.spacer}) {
      EXPECT_EQ(strip.style().size.width, Dimension::length(3.0F));
      EXPECT_EQ(strip.style().size.height, Dimension::length(40.0F));
      EXPECT_EQ(strip.style().flex_shrink, 0.0F);
    }
    EXPECT_EQ(p.indicator.background(), pal.active_fg);
    EXPECT_EQ(p.indicator.radius(), 2.0);
    EXPECT_EQ(p.spacer.background(), std::nullopt);
    // The tile starts from zero width and grows, so it takes what the two strips leave: 46 - 3 - 3
    // = 40 px. That keeps the icon centred in the rail whether or not an indicator shows.
    EXPECT_EQ(p.tile.style().size.width, Dimension::length(0.0F));
    EXPECT_EQ(p.tile.style().size.height, Dimension::length(42.0F));
    EXPECT_EQ(p.tile.style().flex_grow, 1.0F);
    EXPECT_EQ(p.tile.style().align_items, AlignItems::Center);
    EXPECT_EQ(p.tile.style().justify_content, JustifyContent::Center);
    ASSERT_EQ(p.tile.child_count(), 1U);
    EXPECT_EQ(p.tile.child(0).label(), "20");  // the builder got size 20
    ASSERT_TRUE(p.badge);
    EXPECT_EQ(p.badge->style().position, Position::Absolute);
    EXPECT_EQ(p.badge->style().inset.top, Dimension::length(2.0F));
    EXPECT_EQ(side ? p.badge->style().inset.left : p.badge->style().inset.right, Dimension::length(2.0F));
    // The opposite inset has to stay auto. With both set, the badge's box would be tied to both
    // edges instead of sitting in one corner.
    EXPECT_TRUE((side ? p.badge->style().inset.right : p.badge->style().inset.left).is_auto());

    // Laid out: rows stacked 42 px apart, the indicator on the chosen edge, the badge in the
    // opposite top corner.
    const LaidOut laid = vistral_widget_testing::lay_out(plain_rail(items, side, pal, probe_icons({1, 2}), badges), 46, 200);
    // The rail is offered 200 px of height and takes 84, two rows of 42.
    EXPECT_EQ(laid.rect(rail), (Rect{0, 0, 46, 84}));
    EXPECT_EQ(laid.rect(row), (Rect{0, 0, 46, 42}));
    EXPECT_EQ(laid.rect(rail.child(1)), (Rect{0, 42, 46, 42}));
    // The right-hand strip starts at 46 - 3 = 43. Vertically a 40 px strip centred in a 42 px row
    // leaves 1 px above and below.
    EXPECT_EQ(laid.rect(p.indicator), (Rect{side ? 43.0F : 0.0F, 1, 3, 40}));
    EXPECT_EQ(laid.rect(p.spacer), (Rect{side ? 0.0F : 43.0F, 1, 3, 40}));
    EXPECT_EQ(laid.rect(p.tile), (Rect{3, 0, 40, 42}));
    // On the right the 8 px dot ends 2 px from the edge: 46 - 2 - 8 = 36. The rectangle is that of
    // the dot itself, the child of the absolutely placed box.
    EXPECT_EQ(laid.rect(p.badge->child(0)), (Rect{side ? 2.0F : 36.0F, 2, 8, 8}));  // the 8-px dot
  }
}

TEST(DockRailView, LookOfActiveDimmedAndIdleItems) {
  DockRailPalette pal = app_palette();
  pal.shine = true;
  pal.shine_phase = 0.45;
  // The active colour has alpha 1, so scaling it by 0.42 gives exactly 0.42.
  const Color dimmed_indicator{pal.active_fg.r, pal.active_fg.g, pal.active_fg.b, 0.42F};
  const struct {
    bool active, dimmed;
    std::optional<Color> indicator;
    Color icon;
    bool highlighted;
  } cases[] = {
      {true, false, pal.active_fg, pal.active_fg, true},
      {true, true, pal.active_fg, pal.active_fg, true},  // drawn as active
      {false, true, dimmed_indicator, icon_colour(pal, false, true), false},
      {false, false, std::nullopt, pal.idle_fg, false},
  };
  // Both palettes run through the same cases because the idle background changes only rows that
  // are not active. The dimmed item counts as one of those.
  for (const std::optional<Color> idle_bg : {std::optional<Color>(), std::optional<Color>(rgb8(20, 24, 32))}) {
    pal.idle_bg = idle_bg;
    for (const bool side : {false, true}) {
      for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "active " << c.active << " dimmed " << c.dimmed << " side " << side
                                        << " idle_bg " << idle_bg.has_value());
        const auto view = plain_rail({item(7, c.active, c.dimmed)}, side, pal, probe_icons({7}));
        const Node row = Node(view).child(0);
        const RowParts p = parts(row, side);
        EXPECT_EQ(p.indicator.background(), c.indicator);
        // Without a colour add_indicator leaves the radius alone as well, so the strip keeps the
        // default 0.
        EXPECT_EQ(p.indicator.radius(), c.indicator ? 2.0 : 0.0);
        EXPECT_EQ(p.tile.child(0).background(), c.icon);
        EXPECT_EQ(row.pressed(), c.active);
        // An active row takes the selection colour even when an idle background is set, and the
        // other rows take the idle one or none.
        const std::optional<Color> bg = c.highlighted ? std::optional<Color>(pal.selection_bg) : idle_bg;
        EXPECT_EQ(row.background(), bg);
        // Corner radii are set together with a background and left unset without one.
        if (bg) {
          EXPECT_EQ(row.corner_radii(), highlight_corner_radii(side));
        } else {
          EXPECT_EQ(row.corner_radii(), std::nullopt);
        }
        // Only the painter's presence is checked: build_row installs it for an active item
        // whatever the phase is, and the phase is looked at when painting.
        EXPECT_EQ(row.has_painter(), c.highlighted);  // the shine, on the active item only
        EXPECT_EQ(row.backdrop_blur(), std::nullopt);
        EXPECT_FALSE(p.indicator.has_painter());  // no marker
      }
    }
  }
  // Without `shine` the active item has no painter.
  pal.shine = false;
  const auto view = plain_rail({item(1, true)}, false, pal);
  EXPECT_FALSE(Node(view).child(0).has_painter());
  // An item without an icon builder has an empty tile; so has one whose builder is null.
  const auto bare = plain_rail({item(1), item(2)}, false, pal, DockRailIcons{{2, nullptr}});
  // Row 0 has no entry in the icon list, row 1 has an entry holding null. Both tiles must still be
  // there, at child 1, or the strips would no longer be at the two edges.
  EXPECT_EQ(Node(bare).child(0).child(1).child_count(), 0U);
  EXPECT_EQ(Node(bare).child(1).child(1).child_count(), 0U);
}

// Glass changes two things at once: the rail's own background becomes fully transparent, and the
// active row turns translucent with a blur behind it. The selection alpha starts at 0.8 to show
// that it is scaled and not replaced.
TEST(DockRailView, GlassModeMakesTheActiveItemTranslucentOverABlur) {
  DockRailPalette pal = app_palette();
  pal.idle_bg = rgb8(20, 24, 32);
  pal.selection_bg.a = 0.8F;
  const struct {
    float glass;
    bool on;
  } cases[] = {{12.0F, true}, {0.5F, true}, {0.0F, false}, {-3.0F, false}, {std::numeric_limits<float>::quiet_NaN(), false}};
  // The switch is a plain `> 0`, so 0.5 already turns glass on, while 0, -3 and NaN leave the
  // opaque look.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.glass);
    pal.glass = c.glass;
    const auto view = plain_rail({item(1, true), item(2)}, false, pal);
    const Node rail(view);
    Color rail_bg = pal.rail_bg;
    Color active_bg = pal.selection_bg;
    if (c.on) {
      rail_bg.a = 0.0F;
      // 0.8 × 0.55 = 0.44.
      active_bg.a = 0.8F * 0.55F;
    }
    EXPECT_EQ(rail.background(), rail_bg);
    EXPECT_EQ(rail.child(0).background(), active_bg);
    // The palette's glass value goes through unchanged as the blur amount.
    EXPECT_EQ(rail.child(0).backdrop_blur(), c.on ? std::optional<float>(c.glass) : std::nullopt);
    EXPECT_EQ(rail.child(1).background(), pal.idle_bg);  // idle items keep their background
    EXPECT_EQ(rail.child(1).backdrop_blur(), std::nullopt);
  }
}

// Ids 1 to 5 carry kinds 0 to 4 and id 6 has no word, so the table covers a count, a dot, a hidden
// badge and a missing one. Counts given with kinds 1 and 3 must not show, since those draw dots.
TEST(DockRailView, BadgesByKindAndId) {
  const DockRailBadges badges{
      {1, {0, BadgeKind::Error, 5}},  {2, {1, BadgeKind::Success, 9}}, {3, {2, BadgeKind::Info, 4}},
      {4, {3, BadgeKind::Info, 1}},   {5, {4, BadgeKind::Warning, 120}},
      {1, {1, BadgeKind::Info, 0}},  // a second word for id 1: the first one counts
  };
  std::vector<DockRailItem> items;
  for (std::uint64_t id = 1; id <= 6; ++id) items.push_back(item(id));  // 6 has no word
  const auto view = plain_rail(items, false, app_palette(), {}, badges);
  const Node rail(view);
  const struct {
    std::size_t row;
    std::optional<std::string> count;  // none: a dot
    BadgeKind tone;
  } shown[] = {{0, "5", BadgeKind::Error}, {1, std::nullopt, BadgeKind::Success}, {3, std::nullopt, BadgeKind::Info},
               {4, "99+", BadgeKind::Warning}};
  // Rows 2 and 5 are left out of this table because they have no badge; they are checked after the
  // loop. Row 0 also settles the duplicate id: taking the second word would give an Info dot
  // instead of the 5.
  for (const auto& s : shown) {
    SCOPED_TRACE(s.row);
    const Node row = rail.child(s.row);
    ASSERT_EQ(row.child_count(), 4U);
    // Child 3 is the box that holds the corner position, and its child is the badge that carries
    // colour, role and text.
    const Node b = row.child(3).child(0);
    EXPECT_EQ(b.background(), vistral_widget_badge::badge_color(s.tone));
    if (s.count) {
      EXPECT_EQ(b.role(), Role::Status);
      // 120 is shown as \"99+\".
      EXPECT_EQ(b.text(), s.count);
    } else {
      EXPECT_EQ(b.style().size.width, Dimension::length(8.0F));
      EXPECT_EQ(b.text(), std::nullopt);
    }
  }
  // Two strips and the tile, with no empty badge box left behind.
  EXPECT_EQ(rail.child(2).child_count(), 3U);  // kind 2
  EXPECT_EQ(rail.child(5).child_count(), 3U);  // no word for the id
}

// The marker is drawn by a painter on the indicator strip, separate from the strip's background.
// So it shows on an idle row too, as item 2 does here, and works on either side.
TEST(DockRailView, MarkerPutsTheLevelBarOnTheIndicator) {
  std::vector<DockRailItem> items{item(1, true), item(2), item(3)};
  items[0].marker = DockRailMarker{0.5F, rgb8(0, 200, 0)};
  items[1].marker = DockRailMarker{0.0F, rgb8(200, 0, 0)};
  for (const bool side : {false, true}) {
    const auto view = plain_rail(items, side, app_palette());
    const Node rail(view);
    const struct {
      std::size_t row;
      std::uint32_t rows;
    } cases[] = {{0, 20}, {1, 2}};
    // On a 40 px strip 0.5 gives 20 rows, and 0 gives the 2 px minimum.
    for (const auto& c : cases) {
      const Node ind = parts(rail.child(c.row), side).indicator;
      ASSERT_TRUE(ind.has_painter());
      // The strip is painted at (2, 2) in an 8 × 44 raster, which leaves a margin round it: a bar
      // drawn too tall would land in the margin and be counted.
      const SmallRaster r(vistral_widget_testing::run_painter(ind, Rect{2, 2, 3, 40}), 8, 44);
      std::uint32_t full = 0;
      // Column 3 is the middle one of the strip's three, where the rounded ends hardly reduce
      // coverage. The track below the bar's colour has an alpha of about 41 (0.16 × 255), under
      // the limit of 128, so only the bar's rows are counted.
      for (std::uint32_t y = 0; y < r.height(); ++y) full += r.at(3, y)[3] > 128 ? 1 : 0;
      EXPECT_EQ(full, c.rows) << "row " << c.row;
    }
    EXPECT_FALSE(parts(rail.child(2), side).indicator.has_painter());
  }
}

// ---- Handlers ----

TEST(DockRailHandlers, SelectClickStoresTheMappersMessage) {
  // Records each id the mapper is asked for. It shows both when the mapper runs, while the rail is
  // built, and that a later click does not run it again.
  std::vector<std::uint64_t> asked;
  const RailMapper<Msg> mapper = [&asked](const DockRailEvent& e) -> std::optional<Msg> {
    const std::uint64_t id = std::get<Select>(e).id;
    asked.push_back(id);
    if (id == 2) return std::nullopt;  // this tooth cannot be selected
    return Msg("select", static_cast<double>(id));
  };
  const auto view = dock_rail_view_core_at<Msg>({item(1), item(2), item(3, true)}, 46.0F, false, app_palette(), {}, {},
                                                mapper, {}, nullptr, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(asked, (std::vector<std::uint64_t>{1, 2, 3}));  // once per item, while building
  const Node rail(view);
  // Rows 0 and 2 hold ids 1 and 3, so i + 1 is the id. The third item is active, which shows that
  // an active row can still be clicked.
  for (std::size_t i : {0U, 2U}) {
    const Node row = rail.child(i);
    const Msg want("select", static_cast<double>(i + 1));
    EXPECT_EQ(row.click(), want);
    EXPECT_EQ(row.click(), want);  // a stored message fires again and again
    // The positional form, which the runtime uses on a row that can also be dragged.
    EXPECT_EQ(row.click_at(10, 10, 46, 42), want);
    // The position is ignored: the handler returns its stored message even for an empty box.
    EXPECT_EQ(row.click_at(0, 0, 0, 0), want);
  }
  // An empty answer from the mapper leaves out both click forms together. Leaving just one would
  // make the row behave differently depending on which form the runtime uses.
  EXPECT_FALSE(rail.child(1).has(Handler::Click));
  EXPECT_FALSE(rail.child(1).has(Handler::ClickAt));
  EXPECT_EQ(asked.size(), 3U);  // clicking never calls the mapper again

  // Without a mapper no row has a click.
  const auto mute = dock_rail_view_core_at<Msg>({item(1)}, 46.0F, false, app_palette(), {}, {}, nullptr, {}, nullptr,
                                                nullptr, nullptr, nullptr, nullptr);
  EXPECT_FALSE(Node(mute).child(0).has(Handler::Click));
  // Row handlers beyond the click: only the drag.
  EXPECT_EQ(Node(mute).child(0).handlers(), std::vector{Handler::DragAt});
}

// Two separate paths are checked. Context messages are fixed while building and go to right and
// middle click alike; the context action is asked at the moment of the click and gets the pointer
// position.
TEST(DockRailHandlers, ContextMessagesAndTheContextAction) {
  const std::vector<std::pair<Msg, std::uint64_t>> context{
      {Msg("menu", 1), 1}, {Msg("menu", 3), 3}, {Msg("other", 1), 1}};
  std::vector<std::tuple<std::uint64_t, float, float>> calls;
  const ContextAction<Msg> action = [&calls](std::uint64_t id, float x, float y) -> std::optional<Msg> {
    calls.emplace_back(id, x, y);
    // The handler is already in place when this answer is given, so the row keeps it and the click
    // simply sends nothing. A select mapper that gives nothing removes the handler instead.
    if (id == 3) return std::nullopt;
    return Msg("at", static_cast<double>(id), std::to_string(static_cast<int>(x)) + "," + std::to_string(static_cast<int>(y)));
  };
  const auto view = dock_rail_view_core_at<Msg>({item(1), item(2), item(3)}, 46.0F, true, app_palette(), {}, {},
                                                select_msg, context, action, nullptr, nullptr, nullptr, nullptr);
  EXPECT_TRUE(calls.empty());  // called when the event fires, not while building
  const Node rail(view);
  // Id 1 appears twice in the list, with \"other\" behind \"menu\", and the earlier one is taken.
  EXPECT_EQ(rail.child(0).right_click(), Msg("menu", 1));  // the first message for the id
  EXPECT_EQ(rail.child(0).middle_click(), Msg("menu", 1));
  EXPECT_EQ(rail.child(2).right_click(), Msg("menu", 3));
  EXPECT_EQ(rail.child(2).middle_click(), Msg("menu", 3));
  // Id 2 has no context message, yet its screen handler still works below: the two do not depend
  // on each other.
  EXPECT_FALSE(rail.child(1).has(Handler::RightClick));
  EXPECT_FALSE(rail.child(1).has(Handler::MiddleClick));
  // The screen handler passes the pointer's window position on with the row's id.
  EXPECT_EQ(rail.child(1).right_click_screen(1200, 340, 0, 0), Msg("at", 2, "1200,340"));
  EXPECT_EQ(rail.child(0).right_click_screen(5, 6, 0, 0), Msg("at", 1, "5,6"));
  EXPECT_EQ(rail.child(2).right_click_screen(5, 6, 0, 0), std::nullopt);
  // The calls are in the order the events were fired, rows 2, 1 and 3, and not in the order of the
  // rows. The one that returned nothing is recorded as well.
  EXPECT_EQ(calls, (std::vector<std::tuple<std::uint64_t, float, float>>{{2, 1200, 340}, {1, 5, 6}, {3, 5, 6}}));

  const auto without = plain_rail({item(1)}, false, app_palette());
  EXPECT_FALSE(Node(without).child(0).has(Handler::RightClickScreen));
  EXPECT_FALSE(Node(without).child(0).has(Handler::RightClick));
}

// An exclusive double tap makes the row wait before it reports a single click. That is worth it
// only if a double click has something to send, so the flag must come and go with the message.
TEST(DockRailHandlers, DoubleClickHoldsSingleClicksBackOnlyWhenItHasAMessage) {
  std::vector<std::uint64_t> asked;
  const DoubleClickAction<Msg> toggle = [&asked](std::uint64_t id) -> std::optional<Msg> {
    asked.push_back(id);
    if (id == 2) return std::nullopt;
    return Msg("toggle-fixed", static_cast<double>(id));
  };
  const auto view = dock_rail_view_core_at<Msg>({item(1), item(2)}, 46.0F, false, app_palette(), {}, {}, select_msg, {},
                                                nullptr, toggle, nullptr, nullptr, nullptr);
  // Asked once per item while building, like the mapper and unlike the context action.
  EXPECT_EQ(asked, (std::vector<std::uint64_t>{1, 2}));
  const Node rail(view);
  EXPECT_EQ(rail.child(0).double_tap(), Msg("toggle-fixed", 1));
  EXPECT_TRUE(rail.child(0).exclusive_double_tap());
  EXPECT_EQ(rail.child(0).click(), Msg("select", 1));  // the single click stays
  // The action gave nothing for id 2, so the row has neither the handler nor the flag, and its
  // single clicks are not delayed.
  EXPECT_FALSE(rail.child(1).has(Handler::DoubleTap));
  EXPECT_FALSE(rail.child(1).exclusive_double_tap());

  const auto without = plain_rail({item(1)}, false, app_palette());
  EXPECT_FALSE(Node(without).child(0).has(Handler::DoubleTap));
  EXPECT_FALSE(Node(without).child(0).exclusive_double_tap());
}

// The hover callback is asked twice for an item while building, first for entering and then for
// leaving, and the answers are stored as two independent handlers.
TEST(DockRailHandlers, HoverThroughThePublicEntry) {
  std::vector<std::pair<std::uint64_t, bool>> asked;
  // Any function object will do, not only a std::function.
  auto hover = [&asked](std::uint64_t id, bool entering) -> std::optional<Msg> {
    asked.emplace_back(id, entering);
    if (id == 2 && !entering) return std::nullopt;
    return Msg(entering ? "enter" : "leave", static_cast<double>(id));
  };
  const auto view = dock_rail_view_full_at_doble_hover<Msg>({item(1), item(2)}, 46.0F, false, app_palette(), {}, {},
                                                            select_msg, {}, nullptr, nullptr, hover, nullptr, nullptr);
  EXPECT_EQ(asked, (std::vector<std::pair<std::uint64_t, bool>>{{1, true}, {1, false}, {2, true}, {2, false}}));
  const Node rail(view);
  EXPECT_EQ(rail.child(0).enter(), Msg("enter", 1));
  EXPECT_EQ(rail.child(0).leave(), Msg("leave", 1));
  EXPECT_EQ(rail.child(1).enter(), Msg("enter", 2));
  // Only the missing half is left out: the row still has its enter message.
  EXPECT_FALSE(rail.child(1).has(Handler::PointerLeave));
  EXPECT_EQ(rail.child(0).click(), Msg("select", 1));  // everything else is forwarded too

  // A null hover is accepted as well and leaves both handlers out.
  const auto none = dock_rail_view_full_at_doble_hover<Msg>({item(1)}, 46.0F, false, app_palette(), {}, {}, select_msg,
                                                            {}, nullptr, nullptr, nullptr, nullptr, nullptr);
  EXPECT_FALSE(Node(none).child(0).has(Handler::PointerEnter));
  EXPECT_FALSE(Node(none).child(0).has(Handler::PointerLeave));
}

// A row can be dragged without the caller asking for it. What travels with the drag is the rail
// key if the item has one, otherwise its id.
TEST(DockRailHandlers, EveryRowIsASilentDragSourceCarryingItsKey) {
  std::vector<DockRailItem> items{item(1), item(2), item(3, true)};
  items[0].rail_key = 777;
  items[2].rail_key = 0;  // a key of 0 is a key
  const auto view = plain_rail(items, false, app_palette());
  const Node rail(view);
  // The middle item has no key and falls back to its id, 2. The last one must keep its 0 and not
  // turn into id 3.
  const std::uint64_t keys[] = {777, 2, 0};
  for (std::size_t i = 0; i < 3; ++i) {
    const Node row = rail.child(i);
    EXPECT_EQ(row.drag_data(), keys[i]);
    // Three moves are fed in, so three empty answers are expected, plus an empty one at the end of
    // the drag.
    const auto drag = row.drag_at(20, 20, {{4, 0}, {0, 9}, {-3, 3}});
    EXPECT_EQ(drag.moves, (std::vector<std::optional<Msg>>(3, std::nullopt)));
    EXPECT_EQ(drag.end, std::nullopt);
    EXPECT_FALSE(row.has(Handler::Drop));  // no item drop action
    // The highlight under a drag goes with the drop handler, so a row that takes no drops does not
    // light up.
    EXPECT_EQ(row.pressed_background(), std::nullopt);
  }
}

// Rail and rows have separate drop actions. A row's action gets the dragged key first and its own
// id second, and the two are different numbers when an item has a rail key, as 501 and 1 are here.
TEST(DockRailHandlers, DropsOnRowsAndOnTheRail) {
  std::vector<std::pair<std::uint64_t, std::uint64_t>> onto;
  const ItemDropAction<Msg> item_drop = [&onto](std::uint64_t key, std::uint64_t target) -> std::optional<Msg> {
    onto.emplace_back(key, target);
    if (key == target) return std::nullopt;
    return Msg("reorder", static_cast<double>(key), std::to_string(target));
  };
  const RailDropAction<Msg> rail_drop = [](std::uint64_t key) -> std::optional<Msg> {
    return Msg("to-rail", static_cast<double>(key));
  };
  std::vector<DockRailItem> items{item(1), item(2, true)};
  items[0].rail_key = 501;
  const DockRailPalette pal = app_palette();
  const auto view = dock_rail_view_core_at<Msg>(items, 46.0F, false, pal, {}, {}, select_msg, {}, nullptr, nullptr,
                                                nullptr, rail_drop, item_drop);
  const Node rail(view);
  EXPECT_EQ(rail.drop(501), Msg("to-rail", 501));
  EXPECT_EQ(rail.pressed_background(), pal.hover_bg);
  // A tooth dragged onto another one: (its key, the target row's id).
  EXPECT_EQ(rail.child(1).drop(501), Msg("reorder", 501, "2"));
  // The target is reported as id 1 although that row's own key is 501.
  EXPECT_EQ(rail.child(0).drop(2), Msg("reorder", 2, "1"));
  // Dropping a row onto itself still reaches the action, as the recorded {2, 2} shows. It is the
  // action that answers with nothing; the rail does not filter it.
  EXPECT_EQ(rail.child(1).drop(2), std::nullopt);
  EXPECT_EQ(onto, (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{501, 2}, {2, 1}, {2, 2}}));
  // With an item drop action both rows get the highlight, the active one included.
  for (const Node& row : rail.children()) EXPECT_EQ(row.pressed_background(), pal.hover_bg);
}

// Keys and ids are different on purpose: keys are the ids times ten. A mix-up of the two would
// leave the key unfound, and mover_grupo would return the order unchanged.
TEST(DockRailHandlers, ReorderingThroughMoverGrupo) {
  // A caller that keeps its teeth's order as keys and reorders them on a drop.
  std::vector<std::uint64_t> order{10, 20, 30, 40};
  std::vector<DockRailItem> items;
  for (std::uint64_t k : order) {
    DockRailItem it = item(k / 10);
    it.rail_key = k;
    items.push_back(it);
  }
  const ItemDropAction<Msg> drop = [&order](std::uint64_t key, std::uint64_t target_id) -> std::optional<Msg> {
    // The drop names the target by its row id while the order holds keys, so the id is turned into
    // a key first. mover_grupo works on its own copy, so its result can be assigned back to the
    // vector it read from.
    order = mover_grupo(order, key, target_id * 10);
    return Msg("moved");
  };
  const auto view = dock_rail_view_core_at<Msg>(items, 46.0F, false, app_palette(), {}, {}, select_msg, {}, nullptr,
                                                nullptr, nullptr, nullptr, drop);
  const Node rail(view);
  // Drag the first tooth (its key) onto the third.
  ASSERT_EQ(rail.child(0).drag_data(), 10U);
  // The key is taken from the dragged row's own drag data, so the test follows the path a real
  // drag takes from one row to another.
  EXPECT_EQ(rail.child(2).drop(*rail.child(0).drag_data()), Msg("moved"));
  EXPECT_EQ(order, (std::vector<std::uint64_t>{20, 30, 10, 40}));
}

// ---- Whole rails, laid out and painted ----

struct PaintedRail {
  LaidOut laid;
  View<Msg> view;  // built a second time, to find nodes
};

// One row for each look: active with a marker, dimmed, idle, and idle with a marker at zero. The
// painting test relies on this order for its row offsets of 0, 42, 84 and 126.
std::vector<DockRailItem> frame_items() {
  std::vector<DockRailItem> items{item(1, true), item(2, false, true), item(3), item(4)};
  items[0].label = "Instrumento";
  items[0].marker = DockRailMarker{0.6F, rgb8(60, 200, 90)};
  items[3].marker = DockRailMarker{0.0F, rgb8(230, 170, 40)};
  return items;
}

View<Msg> frame_rail(bool side, const DockRailPalette& pal) {
  const DockRailIcons icons{{1, real_icon(Icon::Music)}, {2, real_icon(Icon::Equalizer)}, {3, real_icon(Icon::Key)},
                            {4, real_icon(Icon::Gauge)}};
  // A count on the active row, a dot on the dimmed one, kind 2, which shows nothing, on the third,
  // and no word for the fourth.
  const DockRailBadges badges{{1, {0, BadgeKind::Error, 3}}, {2, {1, BadgeKind::Success, 0}}, {3, {2, BadgeKind::Info, 7}}};
  return dock_rail_view_core_at<Msg>(frame_items(), 46.0F, side, pal, icons, badges, select_msg, {}, nullptr, nullptr,
                                     nullptr, nullptr, nullptr);
}

// Whether any texel of the box has roughly this colour.
bool has_colour(const SmallRaster& r, const Rect& box, const Color& c, int tolerance = 24) {
  // Icons are thin strokes with soft edges, so their exact texels are not predictable. The search
  // accepts a single texel within the tolerance on red, green and blue; alpha is not compared.
  const Rgba want = rgba(c);
  for (auto y = static_cast<std::uint32_t>(box.y); y < static_cast<std::uint32_t>(box.y + box.height); ++y)
    for (auto x = static_cast<std::uint32_t>(box.x); x < static_cast<std::uint32_t>(box.x + box.width); ++x) {
      const Rgba t = r.at(x, y);
      if (std::abs(t[0] - want[0]) <= tolerance && std::abs(t[1] - want[1]) <= tolerance &&
          std::abs(t[2] - want[2]) <= tolerance)
        return true;
    }
  return false;
}

// The four rows are checked by single texels of one painted frame. The expected colours are worked
// out from the palette by blending in the same order as the layers, so a missing or misplaced
// layer shows up as a wrong colour.
TEST(DockRailFrame, PaintedRailWithHoverShineBadgesAndMarkers) {
  DockRailPalette pal = app_palette();
  pal.shine = true;
  // Halfway through the sweep: the band is at its strongest and centred on the active row.
  pal.shine_phase = 0.45;
  for (const bool side : {false, true}) {
    SCOPED_TRACE(side ? "side true" : "side false");
    const LaidOut laid = vistral_widget_testing::lay_out(frame_rail(side, pal), 46, 168);
    // A second rail built from the same data gives nodes to look up. Both have the same structure,
    // so the preorder index taken from this one names the same row in the laid-out one.
    const auto view = frame_rail(side, pal);
    const Node rail(view);
    const Node hovered = rail.child(2);
    const SmallRaster r(vistral_widget_testing::paint_frame(laid, hovered.preorder_index()), 46, 168);
    r.save_png(side ? "rail-right" : "rail-left", 6);
    // 0 and 45 are the outer columns of the 46 px raster, so column 1, in the middle of a
    // left-hand indicator, becomes 44 on the right.
    const auto at = [side](std::uint32_t x) { return side ? 45 - x : x; };  // mirrored probes

    // Active row: the selection fill near its inner edge, the rail showing through its rounded
    // outer corners, the shine's band brightening the fill on the anti-diagonal.
    EXPECT_TRUE(r.texel_near(40, 39, rgba(pal.selection_bg)));  // clear of the band
    EXPECT_TRUE(r.texel_near(at(45), 41, rgba(pal.rail_bg)));   // rounded away from the indicator
    // Square on the indicator's side (the corner probed is the one the band does not cross).
    EXPECT_TRUE(side ? r.texel_near(45, 41, rgba(pal.selection_bg), 3) : r.texel_near(0, 0, rgba(pal.selection_bg), 3));
    // (6, 38) is close to the centre line of the band, where white is laid on at 70 / 255, about
    // 27 %. Red goes from 40 to about 99 and blue from 84 to about 131, well past the margin of
    // 30.
    const Rgba shone = r.at(6, 38);
    const Rgba plain = rgba(pal.selection_bg);
    EXPECT_GT(shone[0], plain[0] + 30);
    EXPECT_GT(shone[2], plain[2] + 30);
    // The indicator: the marker's bar (60 %: 24 of 40 px) over the active colour.
    EXPECT_TRUE(r.texel_near(at(1), 30, rgba(frame_items()[0].marker->colour)));
    // The strip spans y 1 to 41 and the 24 px bar starts at 17, so y = 5 hits the track: 16 % of
    // the marker's colour over the active indicator.
    EXPECT_TRUE(r.texel_near(at(1), 5, over(frame_items()[0].marker->colour, 0.16F, pal.active_fg), 3));
    // Its count badge in the top corner away from the indicator.
    EXPECT_TRUE(r.texel_near(at(31), 10, rgba(vistral_widget_badge::badge_color(BadgeKind::Error)), 3));
    // The icon in the active colour.
    EXPECT_TRUE(has_colour(r, Rect{13, 11, 20, 20}, pal.active_fg));

    // Dimmed row: the indicator at 42 % over the rail, the icon between idle and active.
    EXPECT_TRUE(r.texel_near(at(1), 42 + 21, over(pal.active_fg, 0.42F, pal.rail_bg), 3));
    // Without an idle background the rail shows through beside the dimmed strip.
    EXPECT_TRUE(r.texel_near(at(5), 42 + 2, rgba(pal.rail_bg)));
    // The expected blue is 182, against 140 for idle and 240 for active, so a tolerance of 12
    // tells the dimmed icon from both.
    EXPECT_TRUE(has_colour(r, Rect{13, 42 + 11, 20, 20}, icon_colour(pal, false, true), 12));
    EXPECT_TRUE(r.texel_near(at(40), 42 + 7, rgba(vistral_widget_badge::badge_color(BadgeKind::Success)), 3));

    // Hovered row: its hover fill, no indicator, no badge (kind 2).
    EXPECT_TRUE(r.texel_near(at(5), 84 + 2, rgba(pal.hover_bg)));
    // With no indicator and no marker the strip paints nothing, so the hover fill is seen there
    // too.
    EXPECT_TRUE(r.texel_near(at(1), 84 + 21, rgba(pal.hover_bg)));
    // The spot where the dot sits on the row above. Kind 2 must leave it to the hover fill.
    EXPECT_TRUE(r.texel_near(at(40), 84 + 7, rgba(pal.hover_bg)));
    EXPECT_TRUE(has_colour(r, Rect{13, 84 + 11, 20, 20}, pal.idle_fg, 12));

    // Last row: a zero marker is a 2-px bar at the bottom of the track.
    EXPECT_TRUE(r.texel_near(at(1), 126 + 40, rgba(frame_items()[3].marker->colour), 3));
    // This row is idle, so the track lies over the rail itself and not over an active indicator as
    // in the first row.
    EXPECT_TRUE(r.texel_near(at(1), 126 + 30, over(frame_items()[3].marker->colour, 0.16F, pal.rail_bg), 3));
    EXPECT_TRUE(r.texel_near(at(5), 126 + 2, rgba(pal.rail_bg)));
  }
}

}  // namespace
}  // namespace vistral_widget_dock_rail
