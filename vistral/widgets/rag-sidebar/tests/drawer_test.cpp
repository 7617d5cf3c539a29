// The drawer's content (search bar, title header, body, options card), the layout-options card
// and the two painters: shape and look of the views, the messages they send, laid out and painted.
#include "vistral_widget_rag_sidebar/drawer.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "sidebar_support.hpp"
#include "vistral_compositor/render/medicion.hpp"
#include "vistral_icons/icon.hpp"
#include "vistral_raster/scene.hpp"
#include "vistral_widget_testing/inspect.hpp"
#include "vistral_widget_testing/paint.hpp"
#include "vistral_widget_testing/raster.hpp"

namespace vistral_widget_rag_sidebar {
namespace {

namespace m = state::msg;
using rag_sidebar_testing::own;
using rag_sidebar_testing::palette;
using rag_sidebar_testing::rgba;
using rag_sidebar_testing::TMsg;
using state::RagSidebarMsg;
using vistral_compositor::Role;
using vistral_layout::Rect;
using vistral_layout::flex::AlignItems;
using vistral_layout::flex::Dimension;
using vistral_layout::flex::FlexDirection;
using vistral_layout::flex::JustifyContent;
using vistral_layout::flex::LengthPercentage;
using vistral_raster::Scene;
using vistral_widget_testing::Handler;
using vistral_widget_testing::LaidOut;
using vistral_widget_testing::Node;
using vistral_widget_testing::SmallRaster;

// The drawer as the side panel fills it in, with a body that names itself.
DrawerInputs<TMsg> inputs(std::string search, bool focused) {
  // Every flag but the focus starts off, and tests change single fields before building the view.
  // Phase 0 gives the halo a fixed size and alpha, so pictures can be compared with exact numbers.
  DrawerInputs<TMsg> in{.body = View<TMsg>::make().aria_label("body"),
                        .header_extra = std::nullopt,
                        .title = "Instrumento",
                        .search = std::move(search),
                        .switch_groups = {},
                        .toggle_layout_options = TMsg(m::ToggleLayoutOptions{}),
                        .set_search_focus = [](bool v) { return TMsg(m::SetSearchFocus{v}); },
                        .clear_search = TMsg(m::SetSearch{""}),
                        .pulse_phase = 0.0,
                        .headerless = false,
                        .search_focus = focused,
                        .attention = false,
                        .options_open = false};
  return in;
}

// The drawer in a w × h row, the way the panel's drawer frame holds it.
View<TMsg> framed(View<TMsg> drawer, float w, float h) {
  // The drawer sizes itself in percentages, so it needs a parent with definite lengths to be laid
  // out as it is in the panel.
  vistral_layout::Style s;
  s.size = {Dimension::length(w), Dimension::length(h)};
  return View<TMsg>::make().style(s).children(std::move(drawer));
}

// The icon a view's 18- or 16-px box paints, compared with the built-in drawing.
bool paints_icon(const Node& box, vistral_icons::Icon icon, Color colour, float stroke) {
  // The icon is expected as the box's one child, carrying its own painter. Another child count is
  // a mismatch and also keeps child(0) from being read when there is none.
  if (box.child_count() != 1) return false;
  // Both pictures are painted into the same 18 × 18 rectangle, so the comparison covers drawing,
  // colour and stroke but not the box's real size. The tests check that size separately.
  const Rect rect{0, 0, 18, 18};
  Scene want;
  vistral_icons::paint_icon(want, rect, icon, colour, stroke);
  return rag_sidebar_testing::same_picture(vistral_widget_testing::run_painter(box.child(0), rect), want, 18, 18);
}

// Handles to the pieces of the search bar, so that the tests name them instead of repeating child
// indices.
struct Parts {
  Node bar, field, field_icon, field_text, trailing;
};
// Finds the pieces by position: the bar is the drawer's first child and holds the field and the
// trailing button, and the field holds its icon and its text. A change in the order of children
// has to be followed here.
Parts parts(const Node& drawer) {
  const Node bar = drawer.child(0);
  const Node field = bar.child(0);
  return {bar, field, field.child(0), field.child(1), bar.child(1)};
}

// ---- The search bar ----

TEST(DrawerSearchBar, Layout) {
  const RagSidebarPalette pal = palette();
  const auto view = drawer_inner(inputs("", false), pal);
  const Node drawer(view);
  EXPECT_EQ(drawer.style().size.width, Dimension::percent(1.0F));
  EXPECT_EQ(drawer.style().flex_direction, FlexDirection::Column);
  EXPECT_EQ(drawer.background(), pal.body_bg);
  const Parts p = parts(drawer);
  EXPECT_EQ(p.bar.style().size.width, Dimension::percent(1.0F));
  EXPECT_EQ(p.bar.style().size.height, Dimension::length(28.0F));
  EXPECT_EQ(p.bar.style().padding.left, LengthPercentage::length(8.0F));
  EXPECT_EQ(p.bar.style().padding.right, LengthPercentage::length(8.0F));
  EXPECT_EQ(p.bar.style().gap.width, LengthPercentage::length(6.0F));
  EXPECT_EQ(p.bar.style().align_items, AlignItems::Center);
  EXPECT_EQ(p.bar.style().flex_shrink, 0.0F);
  EXPECT_EQ(p.bar.background(), pal.bar_bg);
  EXPECT_TRUE(p.bar.has_painter());

  // A zero basis with grow 1 makes the field's width come from the space left in the bar and not
  // from the length of its text.
  EXPECT_EQ(p.field.style().flex_basis, Dimension::percent(0.0F));
  EXPECT_EQ(p.field.style().flex_grow, 1.0F);
  EXPECT_EQ(p.field.style().size.height, Dimension::length(22.0F));
  EXPECT_EQ(p.field.radius(), 7.0);
  EXPECT_EQ(p.field.hover_background(), pal.field_focus_bg);
  EXPECT_EQ(p.field_icon.style().size.width, Dimension::length(16.0F));
  EXPECT_EQ(p.field_icon.style().size.height, Dimension::length(16.0F));
  EXPECT_TRUE(paints_icon(p.field_icon, vistral_icons::Icon::Search, pal.muted, 1.8F));
  EXPECT_EQ(p.field_text.style().flex_grow, 1.0F);
  EXPECT_EQ(p.field_text.style().flex_shrink, 1.0F);
  EXPECT_EQ(p.field_text.text_spec()->align, vistral_text::TextAlign::Start);
  EXPECT_EQ(p.field_text.text_spec()->size, 12.5F);

  EXPECT_EQ(p.trailing.style().size.width, Dimension::length(22.0F));
  EXPECT_EQ(p.trailing.style().size.height, Dimension::length(22.0F));
  EXPECT_EQ(p.trailing.style().flex_shrink, 0.0F);
  EXPECT_EQ(p.trailing.radius(), 8.0);
  EXPECT_EQ(p.trailing.hover_background(), pal.button_hover);
  EXPECT_EQ(p.trailing.role(), Role::Button);
  ASSERT_EQ(p.trailing.child_count(), 1U);
  EXPECT_EQ(p.trailing.child(0).style().size.width, Dimension::length(18.0F));

  // Laid out in a 300 × 400 drawer: the bar on top, the field taking what the button leaves.
  const LaidOut laid = vistral_widget_testing::lay_out(drawer_inner(inputs("", false), pal), 300, 400);
  // The button ends at the 8-px padding: 300 − 8 − 22 = 270. The field gets 300 − 16 − 22 − 6 =
  // 256, and both are centred at (28 − 22) / 2 = 3. The icon starts 8 px inside the field, at x =
  // 16.
  EXPECT_EQ(laid.rect(p.bar), (Rect{0, 0, 300, 28}));
  EXPECT_EQ(laid.rect(p.trailing), (Rect{270, 3, 22, 22}));
  EXPECT_EQ(laid.rect(p.field), (Rect{8, 3, 256, 22}));
  EXPECT_EQ(laid.rect(p.field_icon), (Rect{16, 6, 16, 16}));
}

TEST(DrawerSearchBar, FieldTextAndTrailingButtonByState) {
  const RagSidebarPalette pal = palette();
  // The search text alone decides which button is shown: empty gives the options button, anything
  // else, even a single space, the clearing one. Focus decides the caret and the field's fill. The
  // open and attention flags show only on the options button, so the row with "ab" and open
  // options expects an unpressed button in its normal fill.
  const struct {
    const char* search;
    bool focused, options_open, attention;
    const char* shown;
    Color text_colour, field_bg;
    const char* button;
    vistral_icons::Icon icon;
    Color icon_colour, button_bg;
    bool pressed;
    TMsg click;
  } cases[] = {
      {"", false, false, false, "Buscar…", pal.muted, pal.field_bg, "Opciones de disposición",
       vistral_icons::Icon::Settings, pal.muted, pal.button_bg, false, TMsg(m::ToggleLayoutOptions{})},
      {"", true, false, false, "▌", pal.muted, pal.field_focus_bg, "Opciones de disposición",
       vistral_icons::Icon::Settings, pal.muted, pal.button_bg, false, TMsg(m::ToggleLayoutOptions{})},
      {"ab", true, false, false, "ab▌", pal.text, pal.field_focus_bg, "Limpiar la búsqueda", vistral_icons::Icon::Search,
       pal.accent, pal.button_bg, false, TMsg(m::SetSearch{""})},
      {"ab", false, true, false, "ab", pal.text, pal.field_bg, "Limpiar la búsqueda", vistral_icons::Icon::Search,
       pal.accent, pal.button_bg, false, TMsg(m::SetSearch{""})},
      {"", false, true, false, "Buscar…", pal.muted, pal.field_bg, "Opciones de disposición",
       vistral_icons::Icon::Settings, pal.accent, pal.button_open_bg, true, TMsg(m::ToggleLayoutOptions{})},
      {"", false, false, true, "Buscar…", pal.muted, pal.field_bg, "Opciones de disposición",
       vistral_icons::Icon::Settings, pal.accent, pal.button_bg, false, TMsg(m::ToggleLayoutOptions{})},
      {" ", false, false, false, " ", pal.text, pal.field_bg, "Limpiar la búsqueda", vistral_icons::Icon::Search,
       pal.accent, pal.button_bg, false, TMsg(m::SetSearch{""})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "search \"" << c.search << "\" focused " << c.focused << " open "
                                    << c.options_open << " attention " << c.attention);
    DrawerInputs<TMsg> in = inputs(c.search, c.focused);
    in.options_open = c.options_open;
    in.attention = c.attention;
    const auto view = drawer_inner(std::move(in), pal);
    const Parts p = parts(Node(view));
    EXPECT_EQ(p.field.role(), Role::TextInput);
    EXPECT_EQ(p.field.label(), "Buscar");
    // The accessible value is the bare search text. The caret and the placeholder belong to the
    // drawn text alone, which is checked separately below.
    EXPECT_EQ(p.field.value(), c.search);
    EXPECT_EQ(p.field.background(), c.field_bg);
    // Clicking the field asks for focus in every row, including those where it is focused already.
    EXPECT_EQ(p.field.click<TMsg>(), TMsg(m::SetSearchFocus{true}));
    EXPECT_EQ(p.field_text.text(), c.shown);
    EXPECT_EQ(p.field_text.text_spec()->colour, c.text_colour);

    EXPECT_EQ(p.trailing.label(), c.button);
    EXPECT_EQ(p.trailing.pressed(), c.pressed);
    EXPECT_EQ(p.trailing.background(), c.button_bg);
    EXPECT_TRUE(paints_icon(p.trailing.child(0), c.icon, c.icon_colour, 1.9F));
    EXPECT_EQ(p.trailing.click<TMsg>(), c.click);
    // The halo breathes behind the options icon only.
    EXPECT_EQ(p.trailing.has_painter(), std::string(c.search).empty());
  }
}

TEST(DrawerSearchBar, ClearingWithoutAClearMessageEndsTyping) {
  // Called on its own, without the panel's SetSearch message, the button ends typing and keeps
  // the text.
  DrawerInputs<TMsg> in = inputs("ab", true);
  in.clear_search.reset();
  const auto view = drawer_inner(std::move(in), palette());
  EXPECT_EQ(parts(Node(view)).trailing.click<TMsg>(), TMsg(m::SetSearchFocus{false}));
}

TEST(DrawerSearchBar, HaloIsPaintedInTheIconsColour) {
  const RagSidebarPalette pal = palette();
  for (const bool attention : {false, true}) {
    DrawerInputs<TMsg> in = inputs("", false);
    in.attention = attention;
    const auto view = drawer_inner(std::move(in), pal);
    // The rectangle has the button's own size, 22 × 22, so the disc's centre is at (11, 11) and
    // half the side, 11, is what its radius is a fraction of.
    const SmallRaster r(vistral_widget_testing::run_painter(parts(Node(view)).trailing, Rect{0, 0, 22, 22}), 22, 22);
    // Phase 0: a disc of radius 6.05 at alpha 49 in the icon's colour.
    const Color icon = attention ? pal.accent : pal.muted;
    EXPECT_TRUE(r.texel_near(11, 11, rgba(Color{icon.r, icon.g, icon.b, 49.0F / 255.0F})));
    EXPECT_TRUE(r.texel_near(11, 4, {0, 0, 0, 0}));  // 7 px from the centre: outside
    // Around the centre 11 a radius of 6.05 spans about 4.95 to 17.05 on both axes, so pixel 4 is
    // the first that may carry ink.
    EXPECT_TRUE(r.ink_only_inside({4, 4, 18, 18}));
  }
}

TEST(DrawerSearchBar, ALongQueryStaysOnOneLineInsideTheField) {
  const RagSidebarPalette pal = palette();
  // The view is built twice from the same inputs: one is handed to the layout, the other stays
  // here for finding nodes. Rectangles are looked up with nodes of the second view, so both must
  // have the same structure.
  const auto build = [&] { return framed(drawer_inner(inputs("piano eléctrico con mucho eco y reverb larga", true), pal), 244, 100); };
  const LaidOut laid = vistral_widget_testing::lay_out(build(), 244, 100);
  const auto view = build();
  const Parts p = parts(Node(view).child(0));
  EXPECT_TRUE(p.field.clip_children());
  EXPECT_TRUE(p.field_text.text_spec()->no_wrap);
  EXPECT_EQ(p.field_text.text_spec()->max_lines, 1U);
  EXPECT_EQ(laid.rect(p.field_icon).width, 16.0F);  // not squeezed
  // 244 − 8 − 22 = 214: the long text has not pushed the button out of place. The field is left
  // with 200 px, from x = 8 to 208.
  EXPECT_EQ(laid.rect(p.trailing), (Rect{214, 3, 22, 22}));
  const Rect text = laid.rect(p.field_text);
  EXPECT_LE(text.x + text.width, laid.rect(p.field).x + laid.rect(p.field).width);
  const SmallRaster r(vistral_widget_testing::paint_frame(laid), 244, 100);
  r.save_png("long-query", 3);
  // No ink of the query above or below the field, nor over the trailing button's edge.
  for (std::uint32_t x = 30; x < 200; ++x) {
    // The field covers rows 3 to 24, so rows 1 and 26 belong to the bar and must show its colour
    // along the whole text. The last argument is the tolerance per comparison.
    EXPECT_TRUE(r.texel_near(x, 1, rgba(pal.bar_bg), 24)) << x;
    EXPECT_TRUE(r.texel_near(x, 26, rgba(pal.bar_bg), 24)) << x;
    // Nor a second line's tops in the field's lower edge.
    EXPECT_TRUE(r.texel_near(x, 23, rgba(pal.field_focus_bg), 24)) << x;
  }
  // The checks above would also pass with no text drawn at all; this one makes sure that the query
  // is really there.
  EXPECT_TRUE(rag_sidebar_testing::has_colour(r, 36, 6, 200, 22, pal.text, 40));
}

// ---- Title header and body ----

TEST(DrawerContent, ATitleNamingAFileStaysOnOneLineWithItsFileNameInView) {
  // A project opened from a deep folder is named after its path. The header shows it on its one
  // line with the folders shortened from their start; the title the view holds is the whole name.
  const RagSidebarPalette pal = palette();
  // Spaces and accented letters in the folders make sure that the path is not cut at the first
  // blank and that the ellipsis does not split a character.
  const std::string name = "MIDI /home/ana/música/proyectos de este año/sesiones de marzo/keep_on_rolling.mid";
  const auto build = [&](const std::string& title, float w) {
    DrawerInputs<TMsg> in = inputs("", false);
    in.title = title;
    return framed(drawer_inner(std::move(in), pal), w, 200);
  };
  // Three widths, because the shortening depends on the room: the file name has to survive in the
  // narrowest drawer as well as in the widest.
  for (const float w : {220.0F, 300.0F, 420.0F}) {
    const auto view = build(name, w);
    // From the outer frame: the drawer, its second child the header, the header's row, and the
    // title as the row's first child.
    const Node title = Node(view).child(0).child(1).child(0).child(0);
    EXPECT_EQ(title.text(), name) << "the text itself is whole";
    // An assertion and not an expectation, since the shortening computed below only makes sense
    // for a text marked as a path.
    ASSERT_TRUE(title.text_spec()->path_label);
    const LaidOut laid = vistral_widget_testing::lay_out(build(name, w), w, 200);
    const Rect box = laid.rect(title);
    EXPECT_LE(box.x + box.width, w - 8.0F) << "the title never widens the header";
    // The shortened text is computed for the width that the layout really gave the title, so it
    // can serve below as the title of the reference drawing.
    const std::string shown =
        vistral_compositor::render::medicion::shown_path_label(vistral_widget_testing::typesetter(), *title.text_spec(),
                                                               box.width + 1.0F);
    // The word before the path stays, the ellipsis replaces the beginning of the folders, and the
    // file name is kept whole.
    EXPECT_TRUE(shown.starts_with("MIDI \u2026") && shown.ends_with("/keep_on_rolling.mid")) << shown;
    const auto height = vistral_compositor::render::medicion::measure_text_node(
                            vistral_widget_testing::typesetter(), *title.text_spec(), box.width,
                            vistral_layout::flex::AvailableSpace::definite(box.width))
                            .height;
    // The title's size is 13, so two lines would need at least 26 px.
    EXPECT_LT(height, 2.0F * 13.0F) << "one line";

    // Painted, the drawer looks exactly as it would with the shortened text as its title: one
    // line, nothing below the header but the body.
    const SmallRaster got(vistral_widget_testing::paint_frame(laid), static_cast<std::uint32_t>(w), 200);
    // The reference goes through the same layout and painting with the already shortened title.
    // Equal pictures mean that the painter shortens the text exactly as shown_path_label reports.
    const SmallRaster want(vistral_widget_testing::paint_frame(vistral_widget_testing::lay_out(build(shown, w), w, 200)),
                           static_cast<std::uint32_t>(w), 200);
    got.save_png("path-title-" + std::to_string(static_cast<int>(w)), 2);
    // Differences are counted over the whole picture and checked once, so a mismatch gives one
    // number instead of a failure for each pixel.
    std::size_t differing = 0;
    for (std::uint32_t y = 0; y < 200; ++y)
      for (std::uint32_t x = 0; x < static_cast<std::uint32_t>(w); ++x) differing += got.at(x, y) != want.at(x, y) ? 1 : 0;
    EXPECT_EQ(differing, 0U) << w;
    // Two drawers that both lack a title would be equal too. Rows 30 to 66 lie inside the header,
    // which spans 28 to 68.
    EXPECT_TRUE(rag_sidebar_testing::has_colour(got, 8, 30, static_cast<std::uint32_t>(w) - 8, 66, pal.text, 40))
        << "the title is drawn";
  }
}

TEST(DrawerContent, HeaderBodyAndHeaderless) {
  const RagSidebarPalette pal = palette();
  {
    DrawerInputs<TMsg> in = inputs("", false);
    // With an extra view the header's row holds two children, the title and the extra one, which
    // SpaceBetween keeps at opposite ends.
    in.header_extra = View<TMsg>::make().aria_label("extra");
    const auto view = drawer_inner(std::move(in), pal);
    const Node drawer(view);
    ASSERT_EQ(drawer.child_count(), 3U);
    const Node header = drawer.child(1);
    EXPECT_EQ(header.style().size.width, Dimension::percent(1.0F));
    EXPECT_EQ(header.style().size.height, Dimension::length(40.0F));
    EXPECT_EQ(header.style().flex_direction, FlexDirection::Column);
    ASSERT_EQ(header.child_count(), 2U);
    const Node row = header.child(0);
    // The row's 39 px and the 1-px line below it make up the header's 40.
    EXPECT_EQ(row.style().size.height, Dimension::length(39.0F));
    EXPECT_EQ(row.style().padding.left, LengthPercentage::length(8.0F));
    EXPECT_EQ(row.style().gap.width, LengthPercentage::length(8.0F));
    EXPECT_EQ(row.style().justify_content, JustifyContent::SpaceBetween);
    EXPECT_EQ(row.background(), pal.bar_bg);
    EXPECT_TRUE(row.has_painter());
    ASSERT_EQ(row.child_count(), 2U);
    EXPECT_EQ(row.child(0).text(), "Instrumento");
    EXPECT_EQ(row.child(0).text_spec()->size, 13.0F);
    EXPECT_EQ(row.child(0).text_spec()->colour, pal.text);
    EXPECT_EQ(row.child(0).style().flex_grow, 1.0F);
    EXPECT_EQ(row.child(1).label(), "extra");
    EXPECT_EQ(header.child(1).background(), pal.line);
    EXPECT_EQ(header.child(1).style().size.height, Dimension::length(1.0F));
    const Node body = drawer.child(2);
    EXPECT_EQ(body.style().size.height, Dimension::percent(1.0F));
    // A flex item does not shrink below its content by default. The zero minimum lets a tall body
    // be squeezed into the remaining height instead of overflowing the drawer.
    EXPECT_EQ(body.style().min_size.height, Dimension::zero());
    EXPECT_EQ(body.style().flex_grow, 1.0F);
    EXPECT_EQ(body.style().flex_shrink, 1.0F);
    EXPECT_EQ(body.background(), pal.body_bg);
    EXPECT_EQ(body.child(0).label(), "body");

    // Laid out: the body takes the height the bar and the header leave.
    const auto with_extra = [&pal] {
      // A fresh set of inputs for each call, because building the drawer consumes them and the
      // view is needed twice: for the layout and for finding nodes.
      DrawerInputs<TMsg> again = inputs("", false);
      again.header_extra = View<TMsg>::make().aria_label("extra");
      return framed(drawer_inner(std::move(again), pal), 300, 400);
    };
    const LaidOut laid = vistral_widget_testing::lay_out(with_extra(), 300, 400);
    const auto framed_view = with_extra();
    const Node in_frame = Node(framed_view).child(0);
    // The header follows the 28-px bar and is 40 px high, so the body starts at 68 and gets 400 −
    // 68 = 332.
    EXPECT_EQ(laid.rect(in_frame.child(1)), (Rect{0, 28, 300, 40}));
    EXPECT_EQ(laid.rect(in_frame.child(2)), (Rect{0, 68, 300, 332}));
  }
  {
    DrawerInputs<TMsg> in = inputs("", false);
    // Without a header the children's indices shift: the body moves from the third place to the
    // second.
    in.headerless = true;
    in.title = "";
    const auto view = drawer_inner(std::move(in), pal);
    const Node drawer(view);
    ASSERT_EQ(drawer.child_count(), 2U);  // the body follows the bar directly
    EXPECT_EQ(drawer.child(1).child(0).label(), "body");
    EXPECT_TRUE(drawer.all_with_text("Instrumento").empty());
  }
}

TEST(DrawerContent, SwitchGroupsAddTheCardUnderTheBody) {
  DrawerInputs<TMsg> in = inputs("", false);
  // The group's third option, index 2, is the selected one. The callback turns an option's index
  // into the application's own message, which the click below reads back.
  in.switch_groups.push_back(RagSwitchGroup<TMsg>::make("Modo", {"a", "b", "c"}, 2, [](std::size_t i) {
    return own("modo", static_cast<double>(i));
  }));
  const auto view = drawer_inner(std::move(in), palette());
  const Node drawer(view);
  // Search bar, header, body and, last, the card, which is present because there is a group to
  // show.
  ASSERT_EQ(drawer.child_count(), 4U);
  const Node card = drawer.child(3);
  EXPECT_EQ(card.style().size.width, Dimension::length(238.0F));
  // The card's first child is its title and the groups follow from index 1. Within a row the
  // label's box comes first and the control's box second.
  EXPECT_EQ(card.child(1).child(0).child(0).text(), "Modo");
  const Node control = card.child(1).child(1).child(0);
  ASSERT_EQ(control.child_count(), 3U);
  EXPECT_EQ(control.child(2).pressed(), true);
  // The click is taken from an option that is not selected, so the message must carry the index of
  // the clicked segment, 1, and not the selected 2.
  EXPECT_EQ(control.child(1).click<TMsg>(), own("modo", 1));
}

// ---- The layout-options card ----

TEST(LayoutCard, LookOfTheCard) {
  const RagSidebarPalette pal = palette();
  state::RagSidebarState s;
  // The five flags choose the groups in the order rail, space, hiding, teeth, background. With the
  // last one off, the card has its title and four rows, hence the five children expected below.
  const auto view = rag_multiselect_view<TMsg>(s, {true, true, true, true, false}, rag_sidebar_testing::mapper(), pal);
  const Node card(view);
  EXPECT_EQ(card.style().size.width, Dimension::length(238.0F));
  EXPECT_EQ(card.style().flex_direction, FlexDirection::Column);
  EXPECT_EQ(card.style().padding.left, LengthPercentage::length(10.0F));
  EXPECT_EQ(card.style().padding.right, LengthPercentage::length(10.0F));
  EXPECT_EQ(card.style().padding.top, LengthPercentage::length(8.0F));
  EXPECT_EQ(card.style().padding.bottom, LengthPercentage::length(10.0F));
  EXPECT_EQ(card.style().gap.height, LengthPercentage::length(7.0F));
  EXPECT_EQ(card.background(), pal.bar_bg);
  EXPECT_EQ(card.radius(), 10.0);
  EXPECT_EQ(card.border(), (vistral_compositor::Border{pal.line, 1.0}));
  EXPECT_TRUE(card.has_painter());
  ASSERT_EQ(card.child_count(), 5U);
  EXPECT_EQ(card.child(0).text(), "Disposición");
  EXPECT_EQ(card.child(0).text_spec()->size, 11.0F);
  EXPECT_EQ(card.child(0).text_spec()->colour, pal.muted);
  EXPECT_EQ(card.child(0).text_spec()->align, vistral_text::TextAlign::Start);
  const Node row = card.child(1);
  EXPECT_EQ(row.style().size.height, Dimension::length(22.0F));
  EXPECT_EQ(row.style().gap.width, LengthPercentage::length(8.0F));
  EXPECT_EQ(row.child(0).style().size.width, Dimension::length(60.0F));
  EXPECT_EQ(row.child(0).style().flex_shrink, 0.0F);
  EXPECT_EQ(row.child(0).style().align_items, AlignItems::Center);
  EXPECT_EQ(row.child(0).child(0).text_spec()->size, 11.5F);
  EXPECT_EQ(row.child(0).child(0).text_spec()->align, vistral_text::TextAlign::Start);
  // The label keeps its fixed 60 px while the control starts from zero and grows, so controls line
  // up from row to row whatever their labels say.
  EXPECT_EQ(row.child(1).style().flex_basis, Dimension::percent(0.0F));
  EXPECT_EQ(row.child(1).style().flex_grow, 1.0F);
  // The segmented control in the switches' palette.
  EXPECT_EQ(row.child(1).child(0).background(), pal.switches.track);
}

TEST(LayoutCard, GroupsFollowTheFlagsAndTheState) {
  state::RagSidebarState s;
  // Three of the five options are on and the other two stay at their defaults. The expected
  // selections alternate 1, 0, 1, 0, 1, so a row that read its neighbour's field would fail.
  s.rail_outside = true;
  s.auto_hide = true;
  s.glass = true;
  // In each row `option0` stands for false and `option1` for true; `selected` is the value that
  // the state above holds for that choice.
  const struct {
    LayoutChoice choice;
    const char* title;
    const char* option0;
    const char* option1;
    std::size_t selected;
    RagSidebarMsg pick0, pick1;
  } table[] = {
      {LayoutChoice::Rail, "Rail", "Adentro", "Afuera", 1, m::SetRailOutside{false}, m::SetRailOutside{true}},
      {LayoutChoice::Espacio, "Espacio", "Flota", "Fijo", 0, m::SetFixed{false}, m::SetFixed{true}},
      {LayoutChoice::Ocultar, "Ocultar", "Nunca", "Autoesconde", 1, m::SetAutoHide{false}, m::SetAutoHide{true}},
      {LayoutChoice::Dientes, "Dientes", "Un paso", "Dos pasos", 0, m::SetTwoStep{false}, m::SetTwoStep{true}},
      {LayoutChoice::Fondo, "Fondo", "Sólido", "Vidrio", 1, m::SetGlass{false}, m::SetGlass{true}},
  };
  // Every flag on: the five rows in the table's order.
  const auto all = rag_multiselect_view<TMsg>(s, {true, true, true, true, true}, rag_sidebar_testing::mapper(), palette());
  const Node card(all);
  ASSERT_EQ(card.child_count(), 6U);
  // Row `i` of the table is the card's child `i + 1`, since the title takes index 0.
  for (std::size_t i = 0; i < 5; ++i) {
    const auto& t = table[i];
    SCOPED_TRACE(t.title);
    const Node row = card.child(i + 1);
    EXPECT_EQ(row.child(0).child(0).text(), t.title);
    const Node control = row.child(1).child(0);
    ASSERT_EQ(control.child_count(), 2U);
    EXPECT_EQ(control.child(0).label(), t.option0);
    EXPECT_EQ(control.child(1).label(), t.option1);
    EXPECT_EQ(control.child(0).pressed(), t.selected == 0);
    EXPECT_EQ(control.child(1).pressed(), t.selected == 1);
    // Both segments are clicked in each row, so the one already selected is covered too: it sends
    // its value and does not act as a toggle.
    EXPECT_EQ(control.child(0).click<TMsg>(), TMsg(t.pick0));
    EXPECT_EQ(control.child(1).click<TMsg>(), TMsg(t.pick1));
    // Whatever the state, picking an option sends it (picking the shown one changes nothing).
    EXPECT_EQ(layout_choice_value(s, t.choice), t.selected == 1);
  }

  // Only "Fondo": the title and one row.
  const auto fondo = rag_multiselect_view<TMsg>(s, {false, false, false, false, true}, rag_sidebar_testing::mapper(), palette());
  const Node one(fondo);
  ASSERT_EQ(one.child_count(), 2U);
  EXPECT_EQ(one.child(1).child(0).child(0).text(), "Fondo");
  // The application's four: no "Fondo".
  const auto four = rag_multiselect_view<TMsg>(s, {true, true, true, true, false}, rag_sidebar_testing::mapper(), palette());
  EXPECT_EQ(Node(four).child_count(), 5U);
  EXPECT_TRUE(Node(four).all_with_text("Fondo").empty());
  // No flag: the title alone.
  const auto none = rag_multiselect_view<TMsg>(s, {}, rag_sidebar_testing::mapper(), palette());
  EXPECT_EQ(Node(none).child_count(), 1U);
}

TEST(LayoutCard, ChoiceMessagesTakeOption1AsTrue) {
  EXPECT_EQ(layout_choice_message(LayoutChoice::Rail, 1), RagSidebarMsg(m::SetRailOutside{true}));
  EXPECT_EQ(layout_choice_message(LayoutChoice::Rail, 0), RagSidebarMsg(m::SetRailOutside{false}));
  // Any index other than 1 is false.
  EXPECT_EQ(layout_choice_message(LayoutChoice::Dientes, 7), RagSidebarMsg(m::SetTwoStep{false}));
  // The largest index is what −1 becomes as a size_t; it must give false like the others and not
  // be narrowed to something else.
  EXPECT_EQ(layout_choice_message(LayoutChoice::Dientes, std::numeric_limits<std::size_t>::max()),
            RagSidebarMsg(m::SetTwoStep{false}));
}

TEST(LayoutCard, PaintedWithTheSegmentedRows) {
  const RagSidebarPalette pal = palette();
  state::RagSidebarState s;
  s.rail_outside = true;
  s.fixed = true;
  // Called twice, once for the layout and once for the nodes used to look up rectangles in it.
  const auto build = [&] {
    return rag_multiselect_view<TMsg>(s, {true, true, true, true, false}, rag_sidebar_testing::mapper(), pal);
  };
  const LaidOut laid = vistral_widget_testing::lay_out(build(), 260, 160);
  const auto view = build();
  const Node card(view);
  // The frame is 260 px wide, yet the card keeps its own 238.
  EXPECT_EQ(laid.rect(card).width, 238.0F);
  // Rows 7 px apart under the title, the label 60 px wide, the control taking the rest.
  const Rect title = laid.rect(card.child(0));
  EXPECT_EQ(title.y, 8.0F);
  // The title's height depends on the font, so the first row's position is derived from it: 7 px,
  // the card's gap, below its end.
  const float y = title.y + title.height + 7.0F;
  // The 10-px paddings leave 238 − 20 = 218 for a row. After the 60-px label and an 8-px gap the
  // control starts at 10 + 68 = 78 and gets 218 − 68 = 150.
  EXPECT_EQ(laid.rect(card.child(1)), (Rect{10, y, 218, 22}));
  EXPECT_EQ(laid.rect(card.child(1).child(0)), (Rect{10, y, 60, 22}));
  EXPECT_EQ(laid.rect(card.child(1).child(1)), (Rect{78, y, 150, 22}));
  // Each control fits its row, so it lines up with its label and the last stays inside the card.
  for (std::size_t row = 1; row <= 4; ++row) {
    SCOPED_TRACE(row);
    EXPECT_EQ(laid.rect(card.child(row).child(1).child(0)), laid.rect(card.child(row).child(1)));
    const Rect box = laid.rect(card.child(row));
    const Rect text = laid.rect(card.child(row).child(0).child(0));
    // Label and row must share their vertical centre; half a pixel is allowed for a text height
    // that does not divide evenly.
    EXPECT_NEAR(text.y + text.height / 2, box.y + box.height / 2, 0.5F);
  }
  const Rect last = laid.rect(card.child(4));
  // The card's height follows from its content: it ends 10 px, its bottom padding, below the last
  // row.
  EXPECT_EQ(laid.rect(card).height, last.y + last.height + 10.0F);
  // A row's 22 px plus the 7-px gap.
  EXPECT_EQ(laid.rect(card.child(2)).y, y + 29.0F);
  const SmallRaster r(vistral_widget_testing::paint_frame(laid), 260, 160);
  r.save_png("layout-card", 4);
  // The card's fill inside its 1-px border, the selected segment of "Rail" (Afuera, the right half).
  EXPECT_TRUE(rag_sidebar_testing::has_colour(r, 2, 2, 6, 6, pal.line, 14));
  // The control spans x = 78 to 228 and its halves meet at 153. The sampled areas, 160 to 226 here
  // and 82 to 150 below, each stay within one half, so the pair tells which segment is selected.
  EXPECT_TRUE(rag_sidebar_testing::has_colour(r, 160, 26, 226, 44, pal.switches.selected_bg, 12));
  EXPECT_FALSE(rag_sidebar_testing::has_colour(r, 82, 28, 150, 42, pal.switches.selected_bg, 12));
  // Muted text of the group titles at the left.
  EXPECT_TRUE(rag_sidebar_testing::has_colour(r, 10, 24, 70, 46, pal.muted, 40));
}

// ---- Painters ----

TEST(Sheen, NothingWithoutAreaAndRadiusClampedToHalfTheShorterSide) {
  // Zero width, zero height, a negative and a NaN width: in each case the scene must stay without
  // a single draw command, not merely look empty.
  for (const Rect rect : {Rect{0, 0, 0, 20}, Rect{0, 0, 20, 0}, Rect{0, 0, -5, 20},
                          Rect{0, 0, std::numeric_limits<float>::quiet_NaN(), 20}}) {
    Scene scene;
    paint_sheen(scene, rect, 4.0, 200, 200);
    EXPECT_TRUE(scene.encoding().draw_tags.empty());
  }
  // A radius far beyond half the shorter side makes a capsule: the same picture as that radius.
  Scene big;
  // Half the shorter side is 16 / 2 = 8, so 500 is clamped to 8 and must give the same picture as
  // −8, whose magnitude is 8.
  paint_sheen(big, Rect{2, 2, 40, 16}, 500.0, 255, 255);
  Scene eight;
  paint_sheen(eight, Rect{2, 2, 40, 16}, -8.0, 255, 255);  // a radius counts by its magnitude
  EXPECT_TRUE(rag_sidebar_testing::same_picture(big, eight, 44, 20));
  const SmallRaster r(big, 44, 20);
  r.save_png("sheen-capsule", 8);
  EXPECT_FALSE(r.inked(2, 2, 8));  // the rounded corner is clear
  // A point in the middle of the top edge, away from the corners, shows that the sheen was painted
  // and the clear corner is due to the rounding.
  EXPECT_TRUE(r.inked(22, 3, 8));
}

TEST(Sheen, WhiteOnTopClearInTheMiddleBlackAtTheBottom) {
  Scene scene;
  // Both alphas are at their maximum and the background is mid-grey, so lightening at the top and
  // darkening at the bottom both show clearly, and an untouched middle stays at 128.
  paint_sheen(scene, Rect{0, 0, 10, 100}, 0.0, 255, 255);
  const SmallRaster r(scene, 10, 100, {0.5F, 0.5F, 0.5F, 1.0F});
  EXPECT_GT(r.at(5, 1)[0], 240);  // almost white
  EXPECT_TRUE(r.texel_near(5, 50, {128, 128, 128, 255}, 4));
  EXPECT_LT(r.at(5, 98)[0], 15);  // almost black
  // The application's alphas are faint: 10/255 of white over the top.
  Scene faint;
  paint_sheen(faint, Rect{0, 0, 10, 28}, 0.0, 10, 12);
  const SmallRaster f(faint, 10, 28, {0.0F, 0.0F, 0.0F, 1.0F});
  EXPECT_NEAR(f.at(5, 0)[0], 10, 2);
  // Black over a black background cannot be seen, so a zero here means that the white part has
  // faded out completely before the bottom edge.
  EXPECT_EQ(f.at(5, 27)[0], 0);
}

TEST(PulseHalo, RadiusAndAlphaByPhase) {
  // The radius is c times half the shorter side and the alpha is 90 · c rounded down. At phase 0.5
  // that is 0.75 · 11 = 8.25 and ⌊67.5⌋ = 67; at phase 1.5 it is 0.35 · 11 = 3.85 and ⌊31.5⌋ = 31.
  // In the last row half the shorter side is 9, hence 0.55 · 9 = 4.95.
  const struct {
    Rect rect;
    double phase;
    double radius;
    std::uint8_t alpha;
  } cases[] = {
      {{0, 0, 22, 22}, 0.0, 6.05, 49},    // c = 0.55: alpha ⌊49.5⌋
      {{0, 0, 22, 22}, 0.5, 8.25, 67},    // c = 0.75
      {{0, 0, 22, 22}, 1.5, 3.85, 31},    // c = 0.35
      {{0, 0, 22, 22}, 2.0, 6.05, 49},    // a 2-s period
      {{10, 20, 40, 18}, 0.0, 4.95, 49},  // the shorter side counts
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.phase);
    const std::optional<PulseHalo> h = pulse_halo(c.rect, c.phase);
    ASSERT_TRUE(h);
    EXPECT_NEAR(h->radius, c.radius, 1e-9);
    EXPECT_EQ(h->alpha, c.alpha);
    // The centre includes the rectangle's own offset: the last case, at (10, 20) with size 40 ×
    // 18, has it at (30, 29).
    EXPECT_DOUBLE_EQ(h->centre.x, c.rect.x + c.rect.width / 2.0);
    EXPECT_DOUBLE_EQ(h->centre.y, c.rect.y + c.rect.height / 2.0);
  }
  // An empty or negative side and a phase that is not finite give no halo, so callers have to
  // check the optional before reading it.
  EXPECT_FALSE(pulse_halo(Rect{0, 0, 0, 22}, 0.0));
  EXPECT_FALSE(pulse_halo(Rect{0, 0, 22, -1}, 0.0));
  EXPECT_FALSE(pulse_halo(Rect{0, 0, 22, 22}, std::numeric_limits<double>::quiet_NaN()));
  EXPECT_FALSE(pulse_halo(Rect{0, 0, 22, 22}, std::numeric_limits<double>::infinity()));
  Scene nothing;
  // The painter must accept the missing halo as well and leave the scene empty.
  paint_pulse_halo(nothing, Rect{0, 0, 0, 22}, 0.0, palette().accent);
  EXPECT_TRUE(nothing.encoding().draw_tags.empty());
}

TEST(SearchFieldText, PlaceholderCaretAndText) {
  // `muted` follows the empty search and not the focus, so the lone caret of an empty focused
  // field is muted too. The accented word checks that the caret is appended after the last
  // character and the text's bytes stay intact.
  const struct {
    const char* search;
    bool focused;
    const char* text;
    bool muted;
  } cases[] = {
      {"", false, "Buscar…", true}, {"", true, "▌", true}, {"ab", true, "ab▌", false},
      {"ab", false, "ab", false},   {"ñandú", true, "ñandú▌", false},
  };
  for (const auto& c : cases) {
    const SearchFieldText t = search_field_text(c.search, c.focused);
    EXPECT_EQ(t.text, c.text);
    EXPECT_EQ(t.muted, c.muted);
  }
}

// ---- A whole drawer, painted ----

TEST(DrawerFrame, PaintedWithFocusedSearch) {
  const RagSidebarPalette pal = palette();
  const auto build = [&] { return drawer_inner(inputs("ab", true), pal); };
  // The picture comes from the framed drawer, so the view used for the nodes is framed the same
  // way and the drawer is its first child.
  const LaidOut laid = vistral_widget_testing::lay_out(framed(build(), 240, 120), 240, 120);
  const auto view = framed(build(), 240, 120);
  const Parts p = parts(Node(view).child(0));
  const SmallRaster r(vistral_widget_testing::paint_frame(laid), 240, 120);
  r.save_png("drawer-focused", 3);
  // The focused field's fill, the typed text in the text colour right of the search icon, the
  // button's search icon in the accent colour, the title centred in the header.
  const Rect field = laid.rect(p.field);
  // The field spans x = 8 to 204, so this samples x = 198 in the bar's middle row, well to the
  // right of the short text and its caret.
  EXPECT_TRUE(r.texel_near(static_cast<std::uint32_t>(field.x + field.width - 6), 14, rgba(pal.field_focus_bg), 4));
  EXPECT_TRUE(rag_sidebar_testing::has_colour(r, 36, 6, 70, 22, pal.text, 40));
  EXPECT_TRUE(rag_sidebar_testing::has_colour(r, 16, 6, 32, 22, pal.muted, 30));
  // The button lies at 240 − 8 − 22 = 210 to 232. Its icon is in the accent colour because the
  // search is not empty.
  EXPECT_TRUE(rag_sidebar_testing::has_colour(r, 210, 4, 232, 24, pal.accent, 30));
  // Text in the middle third together with none at the left, checked next, is what tells a centred
  // title from one aligned to the start.
  EXPECT_TRUE(rag_sidebar_testing::has_colour(r, 80, 36, 160, 60, pal.text, 40));
  EXPECT_FALSE(rag_sidebar_testing::has_colour(r, 8, 36, 60, 60, pal.text, 40));
  // The bar's 28 px and the header row's 39 put the 1-px line on row 67. Row 100, sampled next, is
  // already in the body.
  EXPECT_TRUE(r.texel_near(120, 28 + 39, rgba(pal.line), 3));  // the header's line
  EXPECT_TRUE(r.texel_near(120, 100, rgba(pal.body_bg), 3));
}

}  // namespace
}  // namespace vistral_widget_rag_sidebar
