// The menu bar as an application rebuilds it on every frame, over a five-menu model whose open
// menu has 12 entries (three of them after a separator):
//   frame:      the title row plus the open drop-down (overlay with its own title row)
//   titles:     the title row alone (every frame, menu open or not)
//   nav:        one keyboard step over the open drop-down
//   command_at: the command of the highlighted entry
//   context:    the application's six-entry selection menu on its own
// Titles are measured with the text-width service; its cache is warm after the first frame.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app_bus/menu.hpp"
#include "vistral_theme/theme.hpp"
#include "vistral_widget_context_menu/context_menu.hpp"
#include "vistral_widget_menubar/menubar.hpp"

namespace {

using app_bus::AppMenu;
using app_bus::Menu;
using app_bus::MenuItem;
using vistral_widget_menubar::MenuBarSpec;

// Shaped like an application message: a kind, an optional index and a text (a command id).
struct Msg {
  int kind = 0;
  std::optional<std::size_t> index;
  std::string text;
};

MenuItem separated(MenuItem item) {
  item.separator = true;
  return item;
}

AppMenu model() {
  Menu big{"Editar"};
  const char* labels[] = {"Deshacer", "Rehacer", "Cortar", "Copiar", "Pegar", "Duplicar",
                          "Borrar", "Seleccionar todo", "Transponer +1", "Transponer −1", "Cuantizar", "Invertir"};
  for (std::size_t k = 0; k < 12; ++k) {
    MenuItem item = MenuItem::make(labels[k], std::string("edit.") + std::to_string(k)).with_shortcut("Ctrl+" + std::string(1, static_cast<char>('A' + k)));
    big = std::move(big).item(k % 4 == 2 ? separated(std::move(item)) : std::move(item));
  }
  return AppMenu{}
      .menu(AppMenu::standard().menus[0])
      .menu(std::move(big))
      .menu(Menu{"Reproducir"}.item(MenuItem::make("Play / pausa", "play.toggle").with_shortcut("Space")))
      .menu(Menu{"Ver"}.item(MenuItem::make("Ajuste", "view.snap")))
      .menu(AppMenu::standard().menus[2]);
}

vistral_theme::Theme theme() {
  vistral_theme::Theme t{"Dark", {}};
  for (std::size_t k = 0; k < 16; ++k) t.colors[k] = {static_cast<float>(k) / 16.0F, 0.2F, 0.3F, 1.0F};
  return t;
}

MenuBarSpec<Msg> desc_of(const AppMenu& menu, const vistral_theme::Theme& t, std::optional<std::size_t> open) {
  return MenuBarSpec<Msg>{open, menu, t, [](std::optional<std::size_t> i) { return Msg{1, i, {}}; },
                          [](std::string_view id) { return Msg{2, std::nullopt, std::string(id)}; },
                          {1200.0F, 640.0F}, 30.0F};
}

void BM_MenuBarFrame(benchmark::State& state) {
  const AppMenu menu = model();
  const vistral_theme::Theme t = theme();
  const MenuBarSpec<Msg> desc = desc_of(menu, t, 1);
  for (auto _ : state) {
    auto row = vistral_widget_menubar::titles_row(desc, false);
    auto overlay = vistral_widget_menubar::menubar_overlay_core(desc, 3, 0.7F);
    benchmark::DoNotOptimize(row);
    benchmark::DoNotOptimize(overlay);
  }
}
BENCHMARK(BM_MenuBarFrame);

void BM_TitlesRow(benchmark::State& state) {
  const AppMenu menu = model();
  const vistral_theme::Theme t = theme();
  const MenuBarSpec<Msg> desc = desc_of(menu, t, std::nullopt);
  for (auto _ : state) {
    auto row = vistral_widget_menubar::titles_row(desc, false);
    benchmark::DoNotOptimize(row);
  }
}
BENCHMARK(BM_TitlesRow);

void BM_MenubarNav(benchmark::State& state) {
  const AppMenu menu = model();
  std::int32_t h = -1;
  for (auto _ : state) {
    h = vistral_widget_menubar::menubar_nav(menu, 1, h, 1);
    benchmark::DoNotOptimize(h);
  }
}
BENCHMARK(BM_MenubarNav);

void BM_MenubarCommandAt(benchmark::State& state) {
  const AppMenu menu = model();
  std::size_t k = 0;
  for (auto _ : state) {
    auto id = vistral_widget_menubar::menubar_command_at(menu, 1, k);
    benchmark::DoNotOptimize(id);
    k = (k + 1) % 15;
  }
}
BENCHMARK(BM_MenubarCommandAt);

void BM_SelectionContextMenu(benchmark::State& state) {
  using vistral_widget_context_menu::ContextMenuItem;
  const vistral_widget_context_menu::ContextMenuStyle style =
      vistral_widget_menubar::dropdown_style(theme());
  for (auto _ : state) {
    std::vector<ContextMenuItem> items;
    items.reserve(6);
    items.push_back(ContextMenuItem{"Copiar"}.with_shortcut("Ctrl+C"));
    items.push_back(ContextMenuItem{"Cortar"}.with_shortcut("Ctrl+X"));
    items.push_back(ContextMenuItem{"Duplicar"}.with_shortcut("Ctrl+D"));
    items.push_back(ContextMenuItem{"Pegar en el cursor"}.with_shortcut("Ctrl+V"));
    ContextMenuItem sep;
    sep.separator = true;
    sep.enabled = false;
    items.push_back(std::move(sep));
    ContextMenuItem del = ContextMenuItem{"Borrar"}.with_shortcut("Del");
    del.danger = true;
    items.push_back(std::move(del));
    vistral_widget_context_menu::ContextMenuSpec<Msg> desc{
        std::move(items), "nota midi 60", Msg{3, {}, {}},
        [](std::size_t i) { return Msg{4, i, {}}; }, {400.0F, 300.0F}, {1200.0F, 640.0F},
        vistral_widget_context_menu::kNoHighlight, style};
    auto v = vistral_widget_context_menu::context_menu_view_ex<Msg>(std::move(desc), {});
    benchmark::DoNotOptimize(v);
  }
}
BENCHMARK(BM_SelectionContextMenu);

}  // namespace

BENCHMARK_MAIN();
