#include "vistral_widget_menubar/menubar.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "vistral_text/typesetter.hpp"
#include "vistral_widget_testing/inspect.hpp"
#include "vistral_widget_testing/paint.hpp"
#include "vistral_widget_testing/raster.hpp"

namespace vistral_widget_menubar {
namespace {

using app_bus::AppMenu;
using app_bus::Menu;
using app_bus::MenuItem;
using vistral_compositor::Role;
using vistral_compositor::View;
using vistral_layout::flex::AlignItems;
using vistral_layout::flex::Dimension;
using vistral_layout::flex::LengthPercentage;
using vistral_layout::flex::Position;
using vistral_raster::Color;
using vistral_theme::Theme;
using vistral_widget_testing::Handler;
using vistral_widget_testing::LaidOut;
using vistral_widget_testing::Msg;
using vistral_widget_testing::Node;
using vistral_widget_testing::SmallRaster;

constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();

Color hex(std::uint32_t v) {
  return {static_cast<float>((v >> 16) & 0xFF) / 255.0F, static_cast<float>((v >> 8) & 0xFF) / 255.0F,
          static_cast<float>(v & 0xFF) / 255.0F, 1.0F};
}

// The application's theme.
Theme dark() {
  const std::uint32_t v[16] = {0x0E1016, 0x161A24, 0x12161E, 0x10141C, 0x141A26, 0x242A38, 0x364056, 0x3A4E80,
                               0x242C3C, 0xD6DEE8, 0x8C98AA, 0x5F697A, 0xDC6E6E, 0x2E3646, 0x6E8CDC, 0x6E8CDC};
  Theme t{"Dark", {}};
  for (std::size_t k = 0; k < 16; ++k) t.colors[k] = hex(v[k]);
  return t;
}

// Colour k has red k/16: every number tells apart.
Theme numbered() {
  Theme t{"numbered", {}};
  for (std::size_t k = 0; k < 16; ++k) t.colors[k] = {static_cast<float>(k) / 16.0F, 0.5F, 0.25F, 1.0F};
  return t;
}

MenuItem with_separator(MenuItem item) {
  item.separator = true;
  return item;
}

// The five-item menu: separators before "Copiar" and "Borrar".
Menu edit_menu() {
  return Menu{"Editar"}
      .item(MenuItem::make("Deshacer", "edit.undo").with_shortcut("Ctrl+Z"))
      .item(MenuItem::make("Rehacer", "edit.redo"))
      .item(with_separator(MenuItem::make("Copiar", "edit.copy").with_shortcut("Ctrl+C")))
      .item(MenuItem::make("Cortar", "edit.cut"))
      .item(with_separator(MenuItem::make("Borrar", "edit.delete")));
}

Msg open_msg(std::optional<std::size_t> i) { return i ? Msg("open", static_cast<double>(*i)) : Msg("close"); }
Msg command_msg(std::string_view id) { return Msg("command", 0, std::string(id)); }

MenuBarSpec<Msg> desc_of(const AppMenu& menu, const Theme& theme, std::optional<std::size_t> open,
                         std::pair<float, float> viewport = {1200.0F, 640.0F}) {
  return MenuBarSpec<Msg>{open, menu, theme, open_msg, command_msg, viewport, 30.0F};
}

float len(const Dimension& d) {
  EXPECT_EQ(d.kind, Dimension::Kind::Length);
  return d.value;
}

// ---- Drop-down entries, commands and keyboard navigation ----

TEST(MenuBarDropDown, SeparatorsAreInsertedEntries) {
  const DropDown dd = dropdown_items(edit_menu());
  ASSERT_EQ(dd.entries.size(), 7U);
  ASSERT_EQ(dd.commands.size(), 7U);
  const std::optional<std::string> want[] = {"edit.undo", "edit.redo", std::nullopt, "edit.copy",
                                             "edit.cut",  std::nullopt, "edit.delete"};
  for (std::size_t i = 0; i < 7; ++i) {
    EXPECT_EQ(dd.commands[i], want[i]) << i;
    EXPECT_EQ(dd.entries[i].separator, !want[i].has_value()) << i;
  }
  ContextMenuItem sep;
  sep.enabled = false;
  sep.separator = true;
  EXPECT_EQ(dd.entries[2], sep);
  EXPECT_EQ(dd.entries[5], sep);
  // An entry copies label, shortcut, icon and enabled; the flag itself does not show on it.
  EXPECT_EQ(dd.entries[3], ContextMenuItem{"Copiar"}.with_shortcut("Ctrl+C"));

  MenuItem first = with_separator(MenuItem::make("Nuevo", "file.new"));
  first.icon = "✎";
  first.enabled = false;
  const DropDown one = dropdown_items(Menu{"Archivo"}.item(first));
  ASSERT_EQ(one.entries.size(), 1U);  // no separator before the first item
  ContextMenuItem want_first{"Nuevo"};
  want_first.icon = "✎";
  want_first.enabled = false;
  EXPECT_EQ(one.entries[0], want_first);

  const DropDown none = dropdown_items(Menu{"Vacío"});
  EXPECT_TRUE(none.entries.empty());
  EXPECT_TRUE(none.commands.empty());
}

TEST(MenuBarDropDown, CommandAt) {
  const AppMenu model = AppMenu{}.menu(Menu{"Archivo"}.item(MenuItem::make("", ""))).menu(edit_menu());
  EXPECT_EQ(menubar_command_at(model, 1, 2), std::nullopt);  // a separator entry
  EXPECT_EQ(menubar_command_at(model, 1, 3), "edit.copy");
  EXPECT_EQ(menubar_command_at(model, 1, 6), "edit.delete");
  EXPECT_EQ(menubar_command_at(model, 1, 7), std::nullopt);
  EXPECT_EQ(menubar_command_at(model, 1, kNone), std::nullopt);  // the caller's "no highlight"
  EXPECT_EQ(menubar_command_at(model, 2, 0), std::nullopt);
  EXPECT_EQ(menubar_command_at(model, kNone, 0), std::nullopt);
  EXPECT_EQ(menubar_command_at(model, 0, 0), "");  // an empty command is still one
}

TEST(MenuBarNav, StepsOverSeparatorsAndDisabledEntriesAndWraps) {
  Menu edit = edit_menu();
  edit.items[0].enabled = false;  // "Deshacer": entry 0
  Menu dead = Menu{"Nada"}.item(MenuItem::make("a", "a")).item(with_separator(MenuItem::make("b", "b")));
  dead.items[0].enabled = false;
  dead.items[1].enabled = false;
  const AppMenu model = AppMenu{}.menu(edit).menu(dead).menu(Menu{"Vacío"});
  const struct {
    std::size_t menu;
    std::int64_t current;
    std::int32_t direction;
    std::int32_t want;
  } cases[] = {
      {0, -1, 1, 1},    // the first selectable entry ("Rehacer", 0 is disabled)
      {0, -1, -1, 6},   // the last
      {0, 1, 1, 3},     // over the separator at 2
      {0, 3, -1, 1},
      {0, 4, 1, 6},     // over the separator at 5
      {0, 6, 1, 1},     // wraps past the end, over the disabled first entry
      {0, 1, -1, 6},    // wraps past the start
      {0, 2, 1, 3},     // from a separator
      {0, 100, 1, 1},   // from outside the list: the first step wraps to 0, disabled, then 1
      {0, -7, -1, 6},   // any negative other than −1 wraps to the end
      {0, (std::int64_t{1} << 32) + 3, 1, 4},  // truncated to 32 bits: 3
      {0, static_cast<std::int64_t>(std::numeric_limits<std::uint64_t>::max()), 1, 1},  // all bits set: −1
      {1, -1, 1, -1},   // only disabled entries and a separator
      {1, -1, -1, -1},
      {2, -1, 1, -1},   // no entries
      {3, -1, 1, -1},   // a menu index equal to the count
      {kNone, -1, 1, -1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(menubar_nav(model, c.menu, c.current, c.direction), c.want)
        << "menu " << c.menu << " from " << c.current << " by " << c.direction;
  }
  // Extreme steps cannot overflow: every step past an end lands on that end's wrap. Down, that is
  // always entry 0, which is disabled; up, always the last entry.
  EXPECT_EQ(menubar_nav(model, 0, 5, std::numeric_limits<std::int32_t>::max()), -1);
  EXPECT_EQ(menubar_nav(model, 0, 5, std::numeric_limits<std::int32_t>::min()), 6);
}

TEST(MenuBarTitles, ApproximateWidthAndDropDownPlace) {
  EXPECT_EQ(approx_title_width(""), 22.0F);
  EXPECT_EQ(approx_title_width("Archivo"), vistral_text::text_width("Archivo", 13.0F) + 22.0F);
  EXPECT_GT(approx_title_width("Archivo"), approx_title_width("Ver"));
  const AppMenu bar = AppMenu::standard();
  EXPECT_EQ(dropdown_x(bar, 0), 6.0F);
  const float third = 6.0F + approx_title_width("Archivo") + approx_title_width("Editar");
  EXPECT_EQ(dropdown_x(bar, 2), third);
  EXPECT_GT(third, 80.0F);
}

TEST(MenuBarTitles, DropDownPlaceMatchesTheLaidOutTitles) {
  const Theme theme = dark();
  const AppMenu bar = AppMenu::standard();
  const MenuBarSpec<Msg> desc = desc_of(bar, theme, std::nullopt);
  const auto view = titles_row(desc, false);
  const Node row(view);
  const LaidOut laid = vistral_widget_testing::lay_out(titles_row(desc, false), 1200.0F, 30.0F);
  // Layout rounds each box to whole pixels, so the estimate is off by at most half a pixel per
  // title.
  for (std::size_t i = 0; i < bar.menus.size(); ++i) {
    const vistral_layout::Rect title = laid.rect(row.child(i));
    EXPECT_NEAR(title.x, dropdown_x(bar, i), 0.5F * static_cast<float>(i) + 0.01F) << bar.menus[i].title;
    EXPECT_NEAR(title.width, approx_title_width(bar.menus[i].title) - 2.0F, 0.5F) << bar.menus[i].title;
    EXPECT_NEAR(title.y, 3.0F, 0.01F);  // 24 high, centred in 30
  }
}

// ---- Views ----

TEST(MenuBarTitles, RowAndTitleColours) {
  const Theme theme = numbered();
  const AppMenu bar = AppMenu::standard();
  const auto closed_view = titles_row(desc_of(bar, theme, std::nullopt), false);
  const Node row(closed_view);
  EXPECT_EQ(row.role(), Role::MenuBar);
  EXPECT_EQ(row.background(), theme.colors[2]);
  EXPECT_EQ(row.style().size.width, Dimension::percent(1.0F));
  EXPECT_EQ(len(row.style().size.height), 30.0F);
  EXPECT_EQ(row.style().padding.left, LengthPercentage::length(6.0F));
  EXPECT_EQ(row.style().padding.right, LengthPercentage::length(6.0F));
  EXPECT_EQ(row.style().padding.top, LengthPercentage::length(0.0F));
  EXPECT_EQ(row.style().gap.width, LengthPercentage::length(2.0F));
  EXPECT_EQ(row.style().align_items, AlignItems::Center);
  EXPECT_EQ(row.style().flex_shrink, 0.0F);
  ASSERT_EQ(row.child_count(), 3U);
  for (std::size_t i = 0; i < 3; ++i) {
    const Node title = row.child(i);
    EXPECT_EQ(title.role(), Role::MenuItem);
    EXPECT_EQ(title.expanded(), false);
    EXPECT_EQ(title.text(), bar.menus[i].title);
    EXPECT_EQ(title.background(), theme.colors[5]);
    EXPECT_EQ(title.hover_background(), theme.colors[6]);
    EXPECT_EQ(title.text_spec()->colour, theme.colors[9]);
    EXPECT_EQ(title.radius(), 5.0);
    EXPECT_TRUE(title.style().size.width.is_auto());
    EXPECT_EQ(len(title.style().size.height), 24.0F);
    EXPECT_EQ(title.style().padding.left, LengthPercentage::length(10.0F));
    EXPECT_EQ(title.style().padding.right, LengthPercentage::length(10.0F));
    EXPECT_EQ(title.style().flex_shrink, 0.0F);
    EXPECT_EQ(title.click(), open_msg(i));
  }

  const auto open_view = titles_row(desc_of(bar, theme, 1), false);
  const Node open_row(open_view);
  const Node open = open_row.child(1);
  EXPECT_EQ(open.expanded(), true);
  EXPECT_EQ(open.background(), theme.colors[15]);
  EXPECT_EQ(open.hover_background(), theme.colors[15]);
  EXPECT_EQ(open.text_spec()->colour, theme.colors[1]);
  EXPECT_EQ(open.click(), open_msg(std::nullopt));  // the open title closes
  EXPECT_EQ(open_row.child(2).click(), open_msg(2));  // another title switches
  EXPECT_EQ(open_row.child(0).background(), theme.colors[5]);
}

TEST(MenuBarTitles, HoverSwitchingOnlyWhereAsked) {
  const Theme theme = numbered();
  const AppMenu bar = AppMenu::standard();
  const auto main_view = titles_row(desc_of(bar, theme, 0), false);
  for (const Node& title : Node(main_view).children()) EXPECT_FALSE(title.has(Handler::PointerEnter));
  const auto overlay_view = titles_row(desc_of(bar, theme, 0), true);
  const Node row(overlay_view);
  EXPECT_FALSE(row.child(0).has(Handler::PointerEnter));  // the open title sends nothing
  EXPECT_EQ(row.child(1).enter(), open_msg(1));
  EXPECT_EQ(row.child(2).enter(), open_msg(2));
}

TEST(MenuBarOverlay, NoneWhileClosed) {
  const Theme theme = numbered();
  const AppMenu bar = AppMenu::standard();
  EXPECT_FALSE(menubar_overlay_core(desc_of(bar, theme, std::nullopt), -1, 1.0F));
  EXPECT_FALSE(menubar_overlay_core(desc_of(bar, theme, 3), -1, 1.0F));
  EXPECT_FALSE(menubar_overlay_core(desc_of(bar, theme, kNone), -1, 1.0F));
  EXPECT_FALSE(menubar_overlay_core(desc_of(AppMenu{}, theme, 0), -1, 1.0F));
}

TEST(MenuBarOverlay, DropDownUnderTheOpenTitle) {
  const Theme theme = numbered();
  const AppMenu bar = AppMenu{}.menu(AppMenu::standard().menus[0]).menu(edit_menu()).menu(AppMenu::standard().menus[2]);
  for (const std::size_t open : {std::size_t{0}, std::size_t{2}}) {
    const auto view = menubar_overlay_core(desc_of(bar, theme, open), -1, 1.0F);
    ASSERT_TRUE(view);
    const Node root(*view);
    EXPECT_EQ(root.style().size.width, Dimension::percent(1.0F));
    EXPECT_EQ(root.style().size.height, Dimension::percent(1.0F));
    ASSERT_EQ(root.child_count(), 2U);
    const Node backdrop = root.child(0);
    EXPECT_EQ(backdrop.label(), "Cerrar el menú");
    const Node panel = backdrop.child(0);
    EXPECT_EQ(len(panel.style().inset.left), dropdown_x(bar, open));
    EXPECT_EQ(len(panel.style().inset.top), 30.0F);
    // The header is the menu's title in capitals.
    EXPECT_EQ(panel.all_with_text(open == 0 ? "ARCHIVO" : "AYUDA").size(), 1U);

    // The title layer lies above the backdrop, with hover switching on.
    const Node layer = root.child(1);
    EXPECT_EQ(layer.style().position, Position::Absolute);
    EXPECT_EQ(len(layer.style().inset.left), 0.0F);
    EXPECT_EQ(len(layer.style().inset.top), 0.0F);
    EXPECT_TRUE(layer.style().inset.right.is_auto());
    EXPECT_TRUE(layer.style().inset.bottom.is_auto());
    EXPECT_EQ(layer.style().size.width, Dimension::percent(1.0F));
    EXPECT_EQ(len(layer.style().size.height), 30.0F);
    ASSERT_EQ(layer.child_count(), 1U);
    const Node titles = layer.child(0);
    EXPECT_EQ(titles.role(), Role::MenuBar);
    EXPECT_EQ(titles.child(open).click(), open_msg(std::nullopt));
    EXPECT_FALSE(titles.child(open).has(Handler::PointerEnter));
    EXPECT_EQ(titles.child(1).enter(), open_msg(1));
  }
  EXPECT_EQ(dropdown_x(bar, 0), 6.0F);
}

TEST(MenuBarOverlay, PickingAndClosing) {
  const Theme theme = numbered();
  const AppMenu bar = AppMenu{}.menu(edit_menu()).menu(Menu{"Raro"}.item(MenuItem::make("Sin id", "")));
  const auto view = menubar_overlay_core(desc_of(bar, theme, 0), 3, 1.0F);
  ASSERT_TRUE(view);
  const Node backdrop = Node(*view).child(0);
  EXPECT_EQ(backdrop.click(), open_msg(std::nullopt));  // a click outside the panel closes
  const Node rows = backdrop.child(0).child(0);
  ASSERT_EQ(rows.child_count(), 8U);  // header and seven entries
  EXPECT_EQ(rows.child(1).click(), command_msg("edit.undo"));
  EXPECT_EQ(rows.child(4).click(), command_msg("edit.copy"));
  EXPECT_EQ(rows.child(4).click(), command_msg("edit.copy"));  // a stored message fires again
  EXPECT_EQ(rows.child(7).click(), command_msg("edit.delete"));
  EXPECT_FALSE(rows.child(3).has(Handler::Click));  // separators do nothing
  // Highlight 3 is "Copiar": the fourth entry, behind the header row.
  EXPECT_EQ(rows.child(4).background(), theme.colors[7]);
  EXPECT_EQ(rows.child(4).hover_background(), theme.colors[8]);
  for (std::size_t i : {1U, 2U, 5U, 7U}) EXPECT_EQ(rows.child(i).background(), std::nullopt) << i;

  // The pick behind the rows: a separator entry or an index past the list closes the menu.
  const MenuBarSpec<Msg> desc = desc_of(bar, theme, 0);
  const DropDown dd = dropdown_items(bar.menus[0]);
  EXPECT_EQ(menubar_pick(desc, dd.commands, 3), command_msg("edit.copy"));
  for (const std::size_t e : {std::size_t{2}, std::size_t{5}, std::size_t{7}, kNone})
    EXPECT_EQ(menubar_pick(desc, dd.commands, e), open_msg(std::nullopt)) << e;

  // An entry with an empty command still reports it.
  const auto odd = menubar_overlay_core(desc_of(bar, theme, 1), -1, 1.0F);
  EXPECT_EQ(Node(*odd).child(0).child(0).child(0).child(1).click(), command_msg(""));

  // Negative and out-of-list highlights highlight nothing.
  for (const std::int64_t h : {std::int64_t{-1}, std::int64_t{-5}, std::int64_t{7}, std::int64_t{1} << 40}) {
    const auto v = menubar_overlay_core(desc_of(bar, theme, 0), h, 1.0F);
    for (const Node& row : Node(*v).child(0).child(0).child(0).children())
      EXPECT_EQ(row.background(), std::nullopt) << h;
  }
}

TEST(MenuBarOverlay, OpeningProgress) {
  const Theme theme = numbered();
  const AppMenu bar = AppMenu::standard();
  for (const auto& [progress, alpha, top] : {std::tuple{0.0F, 0.0F, 38.0F}, std::tuple{0.5F, 0.5F, 34.0F},
                                             std::tuple{1.0F, 1.0F, 30.0F}}) {
    const auto view = menubar_overlay_core(desc_of(bar, theme, 0), -1, progress);
    const Node backdrop = Node(*view).child(0);
    EXPECT_EQ(backdrop.alpha(), alpha);
    EXPECT_EQ(len(backdrop.child(0).style().inset.top), top);
  }
}

TEST(MenuBarOverlay, DropDownColoursFromTheTheme) {
  const Theme t = numbered();
  const ContextMenuStyle s = dropdown_style(t);
  EXPECT_EQ(s.hover_bg, t.colors[8]);
  EXPECT_EQ(s.highlight_bg, t.colors[7]);
  EXPECT_EQ(s.text, t.colors[9]);
  EXPECT_EQ(s.highlight_text, t.colors[9]);
  EXPECT_EQ(s.secondary_text, t.colors[10]);
  EXPECT_EQ(s.disabled_text, t.colors[10]);
  EXPECT_EQ(s.danger_text, t.colors[12]);
  EXPECT_EQ(s.header_text, t.colors[10]);
  EXPECT_EQ(s.icon, t.colors[10]);
  EXPECT_EQ(s.accent, t.colors[15]);
  EXPECT_EQ(s.border, t.colors[13]);
  EXPECT_EQ(s.separator, t.colors[13]);
  EXPECT_EQ(s.backdrop, (Color{0.0F, 0.0F, 0.0F, 64.0F / 255.0F}));
  EXPECT_EQ(s.panel, (vistral_widget_panel::PanelStyle{t.colors[1], t.colors[15], 10.0, 0.0F, 0.03F}));
  EXPECT_EQ(s.radius, 10.0);
}

// ---- Pixels: the window's top with the "Editar" menu open ----

TEST(MenuBarPixels, OpenMenuOverTheWindow) {
  constexpr float kW = 520.0F;
  constexpr float kH = 300.0F;
  const Theme theme = dark();
  const AppMenu bar = AppMenu::standard();
  const MenuBarSpec<Msg> desc = desc_of(bar, theme, 1, {kW, kH});
  // The window: the bar above a plain body, the overlay over both.
  vistral_layout::Style body;
  body.size = {Dimension::percent(1.0F), Dimension::percent(1.0F)};
  body.flex_direction = vistral_layout::flex::FlexDirection::Column;
  vistral_layout::Style layer;
  layer.position = Position::Absolute;
  layer.inset.left = Dimension::length(0.0F);
  layer.inset.top = Dimension::length(0.0F);
  layer.size = {Dimension::percent(1.0F), Dimension::percent(1.0F)};
  auto overlay = menubar_overlay_core(desc, 2, 1.0F);
  ASSERT_TRUE(overlay);
  const LaidOut laid = vistral_widget_testing::lay_out(
      View<Msg>::make().style(body).background(theme.colors[3]).children(
          titles_row(desc, false), View<Msg>::make().style(layer).children(std::move(*overlay))),
      kW, kH);
  const SmallRaster r(vistral_widget_testing::paint_frame(laid), static_cast<std::uint32_t>(kW),
                      static_cast<std::uint32_t>(kH));
  r.save_png("editar-open", 2);

  // The title row is not dimmed (it lies above the backdrop): colour 2 at its far right.
  EXPECT_TRUE(r.texel_near(510, 15, {0x12, 0x16, 0x1E, 255}, 2));
  // The open title ("Editar") in colour 15, the others in colour 5 (read half-way down, where
  // the button's gloss is clear).
  const float edit_x = dropdown_x(bar, 1);
  EXPECT_TRUE(r.texel_near(static_cast<std::uint32_t>(edit_x + 3.0F), 15, {0x6E, 0x8C, 0xDC, 255}, 4));
  EXPECT_TRUE(r.texel_near(10, 15, {0x24, 0x2A, 0x38, 255}, 4));
  // The body below is dimmed by the backdrop: 0x10 × (1 − 64/255) = 12.
  EXPECT_TRUE(r.texel_near(500, 280, {12, 15, 21, 255}, 2));
  // The drop-down's frame starts under the open title's left edge, right under the bar.
  EXPECT_TRUE(r.texel_near(static_cast<std::uint32_t>(edit_x), 120, {0x2E, 0x36, 0x46, 255}, 3));
  // Highlight 2 is the separator entry: no row is lit, so no texel of colour 7 anywhere.
  std::size_t lit = 0;
  for (std::uint32_t y = 30; y < 300; ++y)
    for (std::uint32_t x = 0; x < 520; ++x) {
      const auto t = r.at(x, y);
      if (t[0] == 0x3A && t[1] == 0x4E && t[2] == 0x80) ++lit;
    }
  EXPECT_EQ(lit, 0U);
  // The header "EDITAR" in colour 10 and a label in colour 9 put light ink in the panel.
  std::size_t light = 0;
  for (std::uint32_t y = 36; y < 90; ++y)
    for (std::uint32_t x = static_cast<std::uint32_t>(edit_x) + 40; x < static_cast<std::uint32_t>(edit_x) + 140; ++x)
      if (r.at(x, y)[0] > 120) ++light;
  EXPECT_GT(light, 30U);
}

}  // namespace
}  // namespace vistral_widget_menubar
