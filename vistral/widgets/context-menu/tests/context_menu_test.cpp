#include "vistral_widget_context_menu/context_menu.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "vistral_icons/icon.hpp"
#include "vistral_raster/scene.hpp"
#include "vistral_widget_testing/inspect.hpp"
#include "vistral_widget_testing/paint.hpp"
#include "vistral_widget_testing/raster.hpp"

namespace vistral_widget_context_menu {
namespace {

using vistral_compositor::Role;
using vistral_compositor::View;
using vistral_icons::Icon;
using vistral_layout::Rect;
using vistral_layout::flex::AlignItems;
using vistral_layout::flex::Dimension;
using vistral_layout::flex::FlexDirection;
using vistral_layout::flex::LengthPercentage;
using vistral_layout::flex::Position;
using vistral_text::TextAlign;
using vistral_widget_testing::LaidOut;
using vistral_widget_testing::Msg;
using vistral_widget_testing::Node;
using vistral_widget_testing::SmallRaster;

Color rgb8(int r, int g, int b, float a = 1.0F) {
  return {static_cast<float>(r) / 255.0F, static_cast<float>(g) / 255.0F, static_cast<float>(b) / 255.0F, a};
}

// Every colour different, so a test can tell which one a node got. Values close to the
// application's dark theme, so the picture looks like the real menu.
ContextMenuStyle style() {
  ContextMenuStyle s;
  s.hover_bg = rgb8(36, 44, 60);
  s.highlight_bg = rgb8(58, 78, 128);
  s.text = rgb8(214, 222, 232);
  s.highlight_text = rgb8(240, 244, 250);
  s.secondary_text = rgb8(140, 152, 170);
  s.disabled_text = rgb8(95, 105, 122);
  s.danger_text = rgb8(220, 110, 110);
  s.header_text = rgb8(141, 153, 171);
  s.icon = rgb8(139, 151, 169);
  s.accent = rgb8(110, 140, 220);
  s.border = rgb8(46, 54, 70);
  s.separator = rgb8(47, 55, 71);
  s.backdrop = {0.0F, 0.0F, 0.0F, 64.0F / 255.0F};
  s.panel = {rgb8(22, 26, 36), rgb8(110, 140, 220), 10.0, 0.0F, 0.03F};
  s.radius = 10.0;
  return s;
}

ContextMenuItem entry(std::string label) { return ContextMenuItem{std::move(label)}; }
ContextMenuItem separator() {
  ContextMenuItem e;
  e.separator = true;
  e.enabled = false;
  return e;
}

// The application's selection menu: five entries, a separator, a danger entry.
std::vector<ContextMenuItem> six_entries() {
  std::vector<ContextMenuItem> items;
  items.push_back(entry("Copiar").with_shortcut("Ctrl+C"));
  items.push_back(entry("Cortar").with_shortcut("Ctrl+X"));
  items.push_back(entry("Duplicar").with_shortcut("Ctrl+D"));
  ContextMenuItem paste = entry("Pegar en el cursor").with_shortcut("Ctrl+V");
  paste.enabled = false;
  items.push_back(std::move(paste));
  items.push_back(separator());
  ContextMenuItem del = entry("Borrar").with_shortcut("Del");
  del.danger = true;
  items.push_back(std::move(del));
  return items;
}

Msg pick(std::size_t i) { return Msg("pick", static_cast<double>(i)); }

ContextMenuSpec<Msg> desc_of(std::vector<ContextMenuItem> items, std::optional<std::string> header = std::nullopt,
                             std::pair<float, float> anchor = {100.0F, 50.0F},
                             std::pair<float, float> viewport = {1200.0F, 640.0F},
                             std::size_t highlight = kNoHighlight) {
  return ContextMenuSpec<Msg>{std::move(items), std::move(header), Msg("close"), pick, anchor, viewport, highlight,
                              style()};
}

View<Msg> menu(ContextMenuSpec<Msg> desc, ContextMenuExtras<Msg> extras = {}) {
  return context_menu_view_ex<Msg>(std::move(desc), std::move(extras));
}

// The panels: the backdrop's children.
Node main_panel(const Node& backdrop) { return backdrop.child(0); }
// The rows of a panel: the inner box's children.
Node rows_of(const Node& panel) { return panel.child(0); }

float len(const Dimension& d) {
  EXPECT_EQ(d.kind, Dimension::Kind::Length);
  return d.value;
}

// ---- Records ----

TEST(ContextMenuItemRecord, NewEntryAndShortcut) {
  const ContextMenuItem e{"Copiar"};
  EXPECT_EQ(e, (ContextMenuItem{"Copiar", {}, std::nullopt, std::nullopt, true, false, false, std::nullopt}));
  std::string text = "Ctrl+C";
  ContextMenuItem twice = ContextMenuItem{"Copiar"}.with_shortcut("Ctrl+X").with_shortcut(text);
  text[0] = 'X';
  EXPECT_EQ(twice.shortcut, "Ctrl+C");
}

// ---- Placement ----

TEST(ContextMenuGeometry, ContentHeights) {
  EXPECT_EQ(content_height({}, false), 14.0F);
  EXPECT_EQ(content_height({}, true), 40.0F);
  const auto six = six_entries();
  EXPECT_EQ(content_height(six, false), 185.0F);  // 5 × 32 + 11 + 14
  EXPECT_EQ(content_height(six, true), 211.0F);
}

TEST(ContextMenuGeometry, MainPanelStaysInsideTheViewport) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const struct {
    std::pair<float, float> anchor, viewport;
    float content;
    PanelPlace want;
  } cases[] = {
      {{1000, 10}, {1200, 640}, 185, {944, 10, 185}},    // pushed left: 1200 − 256
      {{2, 2}, {1200, 640}, 185, {4, 4, 185}},           // kept 4 px from the corner
      {{100, 600}, {1200, 640}, 185, {100, 451, 185}},   // pushed up: 640 − 185 − 4
      {{100, 50}, {1200, 150}, 185, {100, 4, 142}},      // shortened to 150 − 8, pinned at 4
      {{100, 50}, {1200, 5}, 185, {100, 4, 0}},          // a minimised window: no negative height
      {{100, 50}, {200, 640}, 14, {4, 50, 14}},          // narrower than the panel: pinned left
      {{nan, 50}, {1200, 640}, 14, {944, 50, 14}},       // an unknown anchor gives way to the limit
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "anchor " << c.anchor.first << "," << c.anchor.second << " in "
                                    << c.viewport.first << "×" << c.viewport.second);
    EXPECT_EQ(place_main(c.anchor, c.viewport, c.content), c.want);
  }
}

TEST(ContextMenuGeometry, OpeningProgress) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const struct {
    float progress, t, slide;
  } cases[] = {{0.0F, 0.0F, 8.0F}, {0.5F, 0.5F, 4.0F}, {1.0F, 1.0F, 0.0F},
               {7.0F, 1.0F, 0.0F}, {-2.0F, 0.0F, 8.0F}, {nan, 0.0F, 8.0F}};
  for (const auto& c : cases) {
    EXPECT_EQ(opening_t(c.progress), c.t) << c.progress;
    EXPECT_EQ(slide_offset(c.progress), c.slide) << c.progress;
  }
}

TEST(ContextMenuGeometry, SubmenuBesideTheParentEntry) {
  std::vector<ContextMenuItem> items = six_entries();
  const float sub = content_height(std::vector<ContextMenuItem>(2, entry("x")), false);  // 78
  // To the right, overlapping by 6, level with entry 5 (7 + 4 × 32 + 11 = 146 below the top).
  const PanelPlace right{100, 50, 185};
  EXPECT_EQ(place_submenu(right, {1200, 640}, items, 5, false, sub), (PanelPlace{346, 196, 78}));
  // With a header the rows start 26 lower.
  EXPECT_EQ(place_submenu(right, {1200, 640}, items, 0, true, sub), (PanelPlace{346, 83, 78}));
  // No room on the right: to the left, 944 − 246.
  EXPECT_EQ(place_submenu({944, 10, 185}, {1200, 640}, items, 0, false, sub), (PanelPlace{698, 17, 78}));
  // Low in a short window: pushed up to stay 4 px from the bottom.
  EXPECT_EQ(place_submenu({100, 400, 185}, {1200, 480}, items, 5, false, sub), (PanelPlace{346, 398, 78}));
  // Neither side fits a 300-px window: pinned at 4.
  EXPECT_EQ(place_submenu({4, 10, 185}, {300, 640}, items, 0, false, sub).x, 4.0F);
}

// ---- Rows ----

TEST(ContextMenuRows, ColourTable) {
  const ContextMenuStyle s = style();
  ContextMenuItem plain = entry("a");
  ContextMenuItem disabled = entry("a");
  disabled.enabled = false;
  ContextMenuItem danger = entry("a");
  danger.danger = true;
  ContextMenuItem checked = entry("a");
  checked.checked = true;
  ContextMenuItem disabled_checked = checked;
  disabled_checked.enabled = false;
  const struct {
    const char* name;
    const ContextMenuItem* entry;
    bool highlighted;
    RowColors want;
  } cases[] = {
      {"plain", &plain, false, {s.text, s.secondary_text, s.icon}},
      {"highlighted", &plain, true, {s.highlight_text, s.highlight_text, s.accent}},
      {"disabled", &disabled, false, {s.disabled_text, s.disabled_text, s.disabled_text}},
      {"highlighted and disabled", &disabled, true, {s.disabled_text, s.disabled_text, s.disabled_text}},
      {"checked and disabled", &disabled_checked, false, {s.disabled_text, s.disabled_text, s.disabled_text}},
      {"danger", &danger, false, {s.danger_text, s.secondary_text, s.icon}},
      {"danger highlighted", &danger, true, {s.danger_text, s.secondary_text, s.accent}},
      {"checked", &checked, false, {s.text, s.secondary_text, s.accent}},
  };
  for (const auto& c : cases) EXPECT_EQ(row_colors(*c.entry, c.highlighted, s), c.want) << c.name;
}

TEST(ContextMenuRows, RowLayoutAndTexts) {
  const ContextMenuStyle s = style();
  const std::function<Msg(std::size_t)> on_pick = pick;
  const auto view = item_view<Msg>(entry("Copiar").with_shortcut("Ctrl+C"), 3, false, on_pick, {}, s);
  const Node row(view);
  EXPECT_EQ(row.role(), Role::MenuItem);
  EXPECT_EQ(row.label(), "Copiar");
  EXPECT_EQ(row.disabled(), false);
  EXPECT_EQ(row.style().size.width, Dimension::percent(1.0F));
  EXPECT_EQ(len(row.style().size.height), 32.0F);
  EXPECT_EQ(row.style().padding.left, LengthPercentage::length(10.0F));
  EXPECT_EQ(row.style().padding.right, LengthPercentage::length(12.0F));
  EXPECT_EQ(row.style().padding.top, LengthPercentage::length(0.0F));
  EXPECT_EQ(row.style().gap.width, LengthPercentage::length(2.0F));
  EXPECT_EQ(row.style().align_items, AlignItems::Center);
  EXPECT_EQ(row.style().flex_direction, FlexDirection::Row);
  EXPECT_EQ(row.radius(), 6.0);
  EXPECT_EQ(row.background(), std::nullopt);
  EXPECT_EQ(row.hover_background(), s.hover_bg);
  EXPECT_EQ(row.click(), pick(3));
  EXPECT_EQ(row.handlers(), std::vector{vistral_widget_testing::Handler::Click});  // no hover function

  ASSERT_EQ(row.child_count(), 4U);
  const Node bar = row.child(0);
  EXPECT_EQ(len(bar.style().size.width), 3.0F);
  EXPECT_EQ(bar.style().size.height, Dimension::percent(0.55F));
  EXPECT_EQ(bar.style().flex_shrink, 0.0F);
  EXPECT_EQ(bar.background(), std::nullopt);  // keeps its room only
  const Node slot = row.child(1);
  EXPECT_EQ(len(slot.style().size.width), 24.0F);
  EXPECT_EQ(slot.style().flex_shrink, 0.0F);
  const Node label = row.child(2);
  EXPECT_EQ(label.text(), "Copiar");
  EXPECT_EQ(label.text_spec()->size, 12.5F);
  EXPECT_EQ(label.text_spec()->colour, s.text);
  EXPECT_EQ(label.text_spec()->align, TextAlign::Start);
  EXPECT_EQ(label.style().flex_grow, 1.0F);
  EXPECT_EQ(label.style().flex_shrink, 1.0F);
  const Node trailing = row.child(3);
  EXPECT_EQ(trailing.text(), "Ctrl+C");
  EXPECT_EQ(len(trailing.style().size.width), 64.0F);
  EXPECT_EQ(trailing.style().flex_shrink, 0.0F);
  EXPECT_EQ(trailing.text_spec()->size, 11.0F);
  EXPECT_EQ(trailing.text_spec()->colour, s.secondary_text);
  EXPECT_EQ(trailing.text_spec()->align, TextAlign::End);

  // Without shortcut or submenu there is no trailing cell at all.
  EXPECT_EQ(Node(item_view<Msg>(entry("Copiar"), 0, false, on_pick, {}, s)).child_count(), 3U);
}

TEST(ContextMenuRows, HighlightDisabledAndHover) {
  const ContextMenuStyle s = style();
  const std::function<Msg(std::size_t)> on_pick = pick;
  const std::function<Msg(bool, std::size_t)> on_hover = [](bool has_sub, std::size_t i) {
    return Msg("hover", static_cast<double>(i), has_sub ? "sub" : "");
  };

  const auto lit_view = item_view<Msg>(entry("Copiar"), 1, true, on_pick, on_hover, s);
  const Node lit(lit_view);
  EXPECT_EQ(lit.background(), s.highlight_bg);
  EXPECT_EQ(lit.child(0).background(), s.accent);
  EXPECT_EQ(lit.child(0).radius(), 2.0);
  EXPECT_EQ(lit.child(2).text_spec()->colour, s.highlight_text);
  EXPECT_EQ(lit.enter(), Msg("hover", 1, ""));

  ContextMenuItem with_sub = entry("Exportar");
  with_sub.submenu = {entry("MIDI"), entry("WAV")};
  EXPECT_EQ(Node(item_view<Msg>(with_sub, 4, false, on_pick, on_hover, s)).enter(), Msg("hover", 4, "sub"));

  // A disabled highlighted entry: no bar, no highlight, no hover fill, no messages at all.
  ContextMenuItem off = entry("Pegar");
  off.enabled = false;
  const auto off_view = item_view<Msg>(off, 2, true, on_pick, on_hover, s);
  const Node dim(off_view);
  EXPECT_EQ(dim.background(), std::nullopt);
  EXPECT_EQ(dim.hover_background(), std::nullopt);
  EXPECT_EQ(dim.child(0).background(), std::nullopt);
  EXPECT_TRUE(dim.handlers().empty());
  EXPECT_EQ(dim.disabled(), true);
  EXPECT_EQ(dim.child(2).text_spec()->colour, s.disabled_text);

  // A separator: an 11-px box holding a 1-px line, no role and no events.
  const auto sep_view = item_view<Msg>(separator(), 5, true, on_pick, on_hover, s);
  const Node sep(sep_view);
  EXPECT_EQ(sep.role(), Role::None);
  EXPECT_TRUE(sep.handlers().empty());
  EXPECT_EQ(len(sep.style().size.height), 11.0F);
  EXPECT_EQ(sep.style().flex_direction, FlexDirection::Column);
  EXPECT_EQ(sep.style().padding.left, LengthPercentage::length(10.0F));
  EXPECT_EQ(sep.style().padding.right, LengthPercentage::length(12.0F));
  ASSERT_EQ(sep.child_count(), 1U);
  EXPECT_EQ(sep.child(0).background(), s.separator);
  EXPECT_EQ(sep.child(0).style().size.width, Dimension::percent(1.0F));
  EXPECT_EQ(len(sep.child(0).style().size.height), 1.0F);
}

TEST(ContextMenuRows, ArrowHidesTheShortcut) {
  const ContextMenuStyle s = style();
  ContextMenuItem e = entry("Exportar").with_shortcut("Ctrl+E");
  e.submenu = {entry("MIDI")};
  const std::function<Msg(std::size_t)> on_pick = pick;
  for (const bool highlighted : {false, true}) {
    const auto view = item_view<Msg>(e, 0, highlighted, on_pick, {}, s);
    const Node row(view);
    ASSERT_EQ(row.child_count(), 4U);
    EXPECT_EQ(row.child(3).text(), "\u203A");
    // The arrow takes the label's colour.
    EXPECT_EQ(row.child(3).text_spec()->colour, highlighted ? s.highlight_text : s.text);
    EXPECT_TRUE(row.all_with_text("Ctrl+E").empty());
  }
}

// The icon a leading slot shows, drawn; or none when it shows text.
std::optional<SmallRaster> slot_icon(const Node& slot) {
  if (slot.child_count() != 1 || slot.child(0).child_count() != 1) return std::nullopt;
  const Node box = slot.child(0);
  EXPECT_EQ(len(box.style().size.width), 15.0F);
  EXPECT_EQ(len(box.style().size.height), 15.0F);
  EXPECT_EQ(box.style().flex_shrink, 0.0F);
  return SmallRaster(vistral_widget_testing::run_painter(box.child(0), Rect{0, 0, 15, 15}), 15, 15);
}

SmallRaster icon_alone(Icon icon, const Color& colour) {
  vistral_raster::Scene scene;
  vistral_icons::paint_icon(scene, Rect{0, 0, 15, 15}, icon, colour, 1.6F);
  return SmallRaster(scene, 15, 15);
}

bool same_picture(const SmallRaster& a, const SmallRaster& b) {
  for (std::uint32_t y = 0; y < a.height(); ++y)
    for (std::uint32_t x = 0; x < a.width(); ++x)
      if (a.at(x, y) != b.at(x, y)) return false;
  return true;
}

TEST(ContextMenuRows, LeadingSlot) {
  const ContextMenuStyle s = style();
  const std::function<Msg(std::size_t)> on_pick = pick;
  auto slot_of = [&](const ContextMenuItem& e, bool highlighted) {
    return item_view<Msg>(e, 0, highlighted, on_pick, {}, s);
  };

  // Checked: the vector check mark, in the accent.
  ContextMenuItem checked = entry("Metrónomo");
  checked.checked = true;
  checked.icon = "A";  // a check wins over the icon
  EXPECT_EQ(leading_glyph(checked), "\u2713");
  const auto v1 = slot_of(checked, false);
  const auto check = slot_icon(Node(v1).child(1));
  ASSERT_TRUE(check);
  check->save_png("check");
  EXPECT_GT(check->ink_count(), 10U);
  EXPECT_TRUE(same_picture(*check, icon_alone(Icon::Check, s.accent)));
  EXPECT_FALSE(same_picture(*check, icon_alone(Icon::Check, s.icon)));

  // Unchecked: blank even with an icon.
  ContextMenuItem unchecked = checked;
  unchecked.checked = false;
  const auto v2 = slot_of(unchecked, false);
  const Node blank = Node(v2).child(1);
  ASSERT_EQ(blank.child_count(), 1U);
  EXPECT_EQ(blank.child(0).text(), "");

  // A glyph with a vector icon: U+1F50A is drawn as the volume icon, in the icon colour.
  ContextMenuItem speaker = entry("Volumen");
  speaker.icon = "\U0001F50A";
  const auto v3 = slot_of(speaker, false);
  const auto volume = slot_icon(Node(v3).child(1));
  ASSERT_TRUE(volume);
  EXPECT_TRUE(same_picture(*volume, icon_alone(Icon::Volume, s.icon)));
  // Highlighted, the glyph turns to the accent.
  const auto v4 = slot_of(speaker, true);
  EXPECT_TRUE(same_picture(*slot_icon(Node(v4).child(1)), icon_alone(Icon::Volume, s.accent)));

  // A letter stays text at 13 px, centred.
  ContextMenuItem letter = entry("Acorde");
  letter.icon = "A";
  const auto v5 = slot_of(letter, false);
  const Node text = Node(v5).child(1).child(0);
  EXPECT_EQ(text.text(), "A");
  EXPECT_EQ(text.text_spec()->size, 13.0F);
  EXPECT_EQ(text.text_spec()->colour, s.icon);
  EXPECT_EQ(text.text_spec()->align, TextAlign::Center);
  EXPECT_EQ(leading_glyph(entry("x")), "");
}

// ---- The whole menu ----

TEST(ContextMenuView, BackdropPanelAndMessages) {
  const auto view = menu(desc_of(six_entries(), std::nullopt, {100, 50}, {1200, 640}, 0));
  const Node backdrop(view);
  EXPECT_EQ(backdrop.role(), Role::Button);
  EXPECT_EQ(backdrop.label(), "Cerrar el menú");
  EXPECT_EQ(backdrop.background(), style().backdrop);
  EXPECT_EQ(backdrop.alpha(), 1.0F);
  EXPECT_EQ(backdrop.style().size.width, Dimension::percent(1.0F));
  EXPECT_EQ(backdrop.style().size.height, Dimension::percent(1.0F));
  EXPECT_EQ(backdrop.click(), Msg("close"));
  EXPECT_EQ(backdrop.click(), Msg("close"));  // a stored message is never used up
  ASSERT_EQ(backdrop.child_count(), 1U);

  const Node outer = main_panel(backdrop);
  EXPECT_EQ(outer.style().position, Position::Absolute);
  EXPECT_EQ(len(outer.style().inset.left), 100.0F);
  EXPECT_EQ(len(outer.style().inset.top), 50.0F);
  EXPECT_TRUE(outer.style().inset.right.is_auto());
  EXPECT_TRUE(outer.style().inset.bottom.is_auto());
  EXPECT_EQ(len(outer.style().size.width), 252.0F);
  EXPECT_EQ(len(outer.style().size.height), 185.0F);
  EXPECT_EQ(outer.style().padding.left, LengthPercentage::length(1.0F));
  EXPECT_EQ(outer.background(), style().border);
  EXPECT_EQ(outer.radius(), 10.0);
  EXPECT_TRUE(outer.clip_children());
  EXPECT_EQ(outer.shadow(), (vistral_compositor::Shadow{{0, 0, 0, 56.0F / 255.0F}, 18.0, 0.0, 7.0, -2.0}));
  const Node inner = rows_of(outer);
  EXPECT_EQ(inner.radius(), 9.0);
  EXPECT_EQ(inner.style().flex_direction, FlexDirection::Column);
  EXPECT_EQ(inner.style().padding.top, LengthPercentage::length(6.0F));
  EXPECT_EQ(inner.style().flex_grow, 1.0F);
  EXPECT_TRUE(inner.has_painter());

  ASSERT_EQ(inner.child_count(), 6U);
  const std::optional<Msg> want[] = {pick(0), pick(1), pick(2), std::nullopt, std::nullopt, pick(5)};
  for (std::size_t i = 0; i < 6; ++i) {
    const Node row = inner.child(i);
    EXPECT_EQ(row.has(vistral_widget_testing::Handler::Click), want[i].has_value()) << i;
    if (want[i]) {
      EXPECT_EQ(row.click(), want[i]) << i;
    }
  }
  EXPECT_EQ(inner.child(0).background(), style().highlight_bg);  // highlight 0
  EXPECT_EQ(inner.child(5).child(2).text_spec()->colour, style().danger_text);
}

TEST(ContextMenuView, HeaderInCapitals) {
  const auto view = menu(desc_of({entry("Copiar")}, "nota midi 60 · straße"));
  const Node inner = rows_of(main_panel(Node(view)));
  ASSERT_EQ(inner.child_count(), 2U);
  const Node header = inner.child(0);
  EXPECT_EQ(header.role(), Role::None);
  EXPECT_EQ(len(header.style().size.height), 26.0F);
  EXPECT_EQ(header.style().padding.left, LengthPercentage::length(41.0F));
  EXPECT_EQ(header.style().padding.right, LengthPercentage::length(12.0F));
  EXPECT_EQ(header.style().padding.top, LengthPercentage::length(2.0F));
  EXPECT_EQ(header.style().padding.bottom, LengthPercentage::length(0.0F));
  EXPECT_EQ(header.style().align_items, AlignItems::Center);
  const Node text = header.with_text("NOTA MIDI 60 · STRASSE");
  EXPECT_EQ(text.text_spec()->size, 9.5F);
  EXPECT_EQ(text.text_spec()->colour, style().header_text);
  EXPECT_EQ(text.text_spec()->align, TextAlign::Start);
  EXPECT_EQ(len(main_panel(Node(view)).style().size.height), 72.0F);  // 32 + 40
}

TEST(ContextMenuView, HighlightOutsideTheEntriesHighlightsNothing) {
  for (const std::size_t h : {std::size_t{6}, std::size_t{7}, kNoHighlight}) {
    const auto view = menu(desc_of(six_entries(), std::nullopt, {100, 50}, {1200, 640}, h));
    const Node inner = rows_of(main_panel(Node(view)));
    for (const Node& row : inner.children()) EXPECT_EQ(row.background(), std::nullopt) << h;
  }
}

TEST(ContextMenuView, ProgressFadesAndSlides) {
  const struct {
    float progress, alpha, top;
  } cases[] = {{0.0F, 0.0F, 58.0F}, {0.5F, 0.5F, 54.0F}, {1.0F, 1.0F, 50.0F}, {3.0F, 1.0F, 50.0F},
               {-1.0F, 0.0F, 58.0F}};
  for (const auto& c : cases) {
    ContextMenuItem parent = entry("Exportar");
    parent.submenu = {entry("MIDI")};
    ContextMenuExtras<Msg> extras;
    extras.progress = c.progress;
    extras.open_submenu = 0;
    extras.on_pick_sub = [](std::size_t p, std::size_t k) { return Msg("sub", static_cast<double>(p * 10 + k)); };
    const auto view = menu(desc_of({parent}), std::move(extras));
    const Node backdrop(view);
    EXPECT_EQ(backdrop.alpha(), c.alpha) << c.progress;
    ASSERT_EQ(backdrop.child_count(), 2U);
    EXPECT_EQ(len(main_panel(backdrop).style().inset.top), c.top) << c.progress;
    // The submenu slides with the main panel: level with entry 0 (7 below the top).
    EXPECT_EQ(len(backdrop.child(1).style().inset.top), c.top + 7.0F) << c.progress;
  }
}

TEST(ContextMenuView, PlacementThroughTheView) {
  struct Case {
    std::pair<float, float> anchor, viewport;
    bool header;
    float x, y, h;
  };
  const Case cases[] = {
      {{1000, 10}, {1200, 640}, false, 944, 10, 185},
      {{2, 2}, {1200, 640}, false, 4, 4, 185},
      {{2, 2}, {1200, 640}, true, 4, 4, 211},
      {{100, 50}, {1200, 150}, false, 100, 4, 142},
      {{100, 50}, {1200, 5}, false, 100, 4, 0},
  };
  for (const Case& c : cases) {
    const auto view = menu(desc_of(six_entries(), c.header ? std::optional<std::string>("sel") : std::nullopt,
                                   c.anchor, c.viewport));
    const Node panel = main_panel(Node(view));
    EXPECT_EQ(len(panel.style().inset.left), c.x);
    EXPECT_EQ(len(panel.style().inset.top), c.y);
    EXPECT_EQ(len(panel.style().size.height), c.h);
  }
  // An empty menu still has its frame.
  EXPECT_EQ(len(main_panel(Node(menu(desc_of({})))).style().size.height), 14.0F);
  EXPECT_EQ(len(main_panel(Node(menu(desc_of({}, "vacío")))).style().size.height), 40.0F);
}

TEST(ContextMenuView, Submenus) {
  std::vector<ContextMenuItem> items = six_entries();
  ContextMenuItem exportar = entry("Exportar").with_shortcut("Ctrl+E");
  ContextMenuItem wav = entry("WAV");
  wav.enabled = false;
  exportar.submenu = {entry("MIDI"), std::move(wav), entry("JSON")};
  items.insert(items.begin() + 1, std::move(exportar));
  const auto sub_pick = [](std::size_t p, std::size_t k) { return Msg("sub", static_cast<double>(p * 10 + k)); };
  const auto hover = [](bool has_sub, std::size_t i) { return Msg("hover", static_cast<double>(i), has_sub ? "s" : ""); };

  auto build = [&](std::pair<float, float> anchor, std::optional<std::size_t> open, bool with_pick_sub) {
    ContextMenuExtras<Msg> extras;
    extras.open_submenu = open;
    if (with_pick_sub) extras.on_pick_sub = sub_pick;
    extras.on_hover = hover;
    return menu(desc_of(items, std::nullopt, anchor, {1200, 640}, 1), std::move(extras));
  };

  // To the right of a panel at x 100; level with entry 1 (7 + 32 below the panel's top).
  const auto view = build({100, 50}, 1, true);
  const Node backdrop(view);
  ASSERT_EQ(backdrop.child_count(), 2U);
  const Node sub = backdrop.child(1);
  EXPECT_EQ(len(sub.style().inset.left), 346.0F);
  EXPECT_EQ(len(sub.style().inset.top), 89.0F);
  EXPECT_EQ(len(sub.style().size.height), 110.0F);  // 3 × 32 + 14, no header
  const Node rows = rows_of(sub);
  ASSERT_EQ(rows.child_count(), 3U);
  EXPECT_EQ(rows.child(0).click(), Msg("sub", 10));
  EXPECT_FALSE(rows.child(1).has(vistral_widget_testing::Handler::Click));  // disabled
  EXPECT_EQ(rows.child(2).click(), Msg("sub", 12));
  for (const Node& row : rows.children()) {
    EXPECT_EQ(row.background(), std::nullopt);  // never highlighted
    EXPECT_FALSE(row.has(vistral_widget_testing::Handler::PointerEnter));  // no hover function
  }
  // The main panel's rows report hovering with whether they open a submenu.
  const Node main_rows = rows_of(main_panel(backdrop));
  EXPECT_EQ(main_rows.child(1).enter(), Msg("hover", 1, "s"));
  EXPECT_EQ(main_rows.child(0).enter(), Msg("hover", 0, ""));
  EXPECT_EQ(main_rows.child(1).child(3).text(), "\u203A");  // the arrow, not "Ctrl+E"

  // At x 944 in a 1200-wide window it opens to the left: 944 − 246.
  const auto left = build({1000, 50}, 1, true);
  EXPECT_EQ(len(Node(left).child(1).style().inset.left), 698.0F);

  // No submenu without a pick function, for an entry without one, or past the end.
  EXPECT_EQ(Node(build({100, 50}, 1, false)).child_count(), 1U);
  EXPECT_EQ(Node(build({100, 50}, 0, true)).child_count(), 1U);
  EXPECT_EQ(Node(build({100, 50}, 7, true)).child_count(), 1U);
  EXPECT_EQ(Node(build({100, 50}, kNoHighlight, true)).child_count(), 1U);
  EXPECT_EQ(Node(build({100, 50}, std::nullopt, true)).child_count(), 1U);
}

// ---- Pixels ----

TEST(ContextMenuPixels, PaintedMenu) {
  constexpr float kW = 420.0F;
  constexpr float kH = 300.0F;
  std::vector<ContextMenuItem> items = six_entries();
  ContextMenuItem metro = entry("Metrónomo");
  metro.checked = true;
  items.insert(items.begin(), std::move(metro));
  ContextMenuExtras<Msg> extras;
  extras.progress = 1.0F;
  auto desc = desc_of(std::move(items), "nota midi 60", {40, 20}, {kW, kH}, 1);
  const LaidOut laid = vistral_widget_testing::lay_out(menu(std::move(desc), std::move(extras)), kW, kH);
  // A light base under the backdrop shows the dimming.
  const SmallRaster r(vistral_widget_testing::paint_frame(laid), static_cast<std::uint32_t>(kW),
                      static_cast<std::uint32_t>(kH), {0.80F, 0.82F, 0.85F, 1.0F});
  r.save_png("selection-menu", 2);

  // Outside the panel the base is dimmed by black at 64/255: 204 → 153.
  EXPECT_TRUE(r.texel_near(400, 290, {153, 157, 163, 255}, 3));
  // The frame colour on the panel's left edge, the panel's fill just inside it.
  EXPECT_TRUE(r.texel_near(40, 120, {46, 54, 70, 255}, 3));
  const auto fill = r.at(44, 120);
  EXPECT_LT(fill[0], 40);
  EXPECT_LT(fill[2], 50);
  // The highlighted row (entry 1, "Copiar") is filled, with the accent bar at its left.
  // Row 1 starts at panel top 20 + 7 + header 26 + row 32 = 85, 32 high; the bar sits at x 40 + 7 + 10.
  EXPECT_TRUE(r.texel_near(200, 100, {58, 78, 128, 255}, 3));
  EXPECT_TRUE(r.texel_near(58, 101, {110, 140, 220, 255}, 8));
  // A plain row is the panel's fill, not the highlight.
  const auto plain = r.at(200, 132);
  EXPECT_LT(plain[2], 60);
  // Light label ink in the highlighted row, accent ink in the check slot of row 0.
  std::size_t light = 0;
  for (std::uint32_t y = 88; y < 114; ++y)
    for (std::uint32_t x = 88; x < 160; ++x)
      if (r.at(x, y)[0] > 200) ++light;
  EXPECT_GT(light, 15U);
  std::size_t accent = 0;
  for (std::uint32_t y = 55; y < 80; ++y)
    for (std::uint32_t x = 60; x < 84; ++x) {
      const auto t = r.at(x, y);
      if (t[2] > 150 && t[0] < 140) ++accent;
    }
  EXPECT_GT(accent, 5U);
  // The drop shadow darkens the dimmed base just under the panel.
  // (The panel is 40 + 6 × 32 + 11 = 243 high.)
  EXPECT_LT(r.at(160, 20 + 243 + 4)[0], 150);
}

TEST(ContextMenuPixels, SubmenuOpensLeftNearTheRightEdge) {
  constexpr float kW = 560.0F;
  constexpr float kH = 240.0F;
  std::vector<ContextMenuItem> items;
  items.push_back(entry("Copiar").with_shortcut("Ctrl+C"));
  ContextMenuItem exportar = entry("Exportar");
  ContextMenuItem midi = entry("MIDI");
  midi.icon = "\U0001F3B5";  // a note glyph, drawn as the music icon
  exportar.submenu = {std::move(midi), entry("WAV"), entry("JSON")};
  items.push_back(std::move(exportar));
  ContextMenuExtras<Msg> extras;
  extras.open_submenu = 1;
  extras.on_pick_sub = [](std::size_t p, std::size_t k) { return Msg("sub", static_cast<double>(p * 10 + k)); };
  // Anchored at the right edge: the main panel is pushed to 560 − 256 = 304, and the submenu
  // opens to its left at 304 − 246 = 58, level with "Exportar" (10 + 7 + 32 = 49).
  auto desc = desc_of(std::move(items), std::nullopt, {500, 10}, {kW, kH}, 1);
  const LaidOut laid = vistral_widget_testing::lay_out(menu(std::move(desc), std::move(extras)), kW, kH);
  const SmallRaster r(vistral_widget_testing::paint_frame(laid), static_cast<std::uint32_t>(kW),
                      static_cast<std::uint32_t>(kH), {0.80F, 0.82F, 0.85F, 1.0F});
  r.save_png("submenu-left", 2);
  // The submenu's frame at its left edge (x 58) and its right edge (x 309), and the main panel's
  // at x 304 above the submenu's top.
  EXPECT_TRUE(r.texel_near(58, 130, {46, 54, 70, 255}, 3));
  EXPECT_TRUE(r.texel_near(309, 130, {46, 54, 70, 255}, 3));
  EXPECT_TRUE(r.texel_near(304, 30, {46, 54, 70, 255}, 3));
  // Where they overlap (x 304 to 310, y 49 to 88) the submenu, drawn later, covers the main
  // panel: its fill, not the main panel's frame, at x 306.
  const auto overlap = r.at(306, 80);
  EXPECT_LT(overlap[0], 35);
  EXPECT_LT(overlap[2], 45);
}

}  // namespace
}  // namespace vistral_widget_context_menu
