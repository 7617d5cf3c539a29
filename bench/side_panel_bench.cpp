// The docking side panels as the application rebuilds them on every frame, alone and inside a
// whole window of widgets. Only building the views is measured; mounting and layout are the
// compositor's.
//   panels:      both panels open, each with 20 teeth (built per frame, icon builders included)
//                and a 200-row drawer body of one of three kinds (the argument): 0 list rows (a
//                28-px row with its text), 1 the application's version rows (a graph cell with
//                its painter and one stock button), 2 its track rows (two toggles and a name
//                button: three stock buttons)
//   bodies:      the two bodies alone, to tell the panels' own share
//   rail:        one panel in its rail shape (20 teeth, no drawer)
//   card:        the layout-options card with the application's four choices
//   window:      a full window: the menu bar with an open drop-down, a 20-item toolbar, both
//                panels as above with version rows (argument 1) or track rows (2), 16 inspector
//                rows of sliders, switches, segmented controls and buttons, 3 toasts and a
//                context menu
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app_bus/menu.hpp"
#include "vistral_icons/icon_view.hpp"
#include "vistral_raster/scene.hpp"
#include "vistral_theme/theme.hpp"
#include "vistral_widget_button/button.hpp"
#include "vistral_widget_context_menu/context_menu.hpp"
#include "vistral_widget_menubar/menubar.hpp"
#include "vistral_widget_rag_sidebar/drawer.hpp"
#include "vistral_widget_rag_sidebar/state.hpp"
#include "vistral_widget_rag_sidebar/unified.hpp"
#include "vistral_widget_segmented/segmented.hpp"
#include "vistral_widget_slider/slider.hpp"
#include "vistral_widget_switch/switch.hpp"
#include "vistral_widget_toast/toast.hpp"
#include "vistral_widget_toolbar/toolbar.hpp"

namespace {

namespace un = vistral_widget_rag_sidebar::unified;
namespace st = vistral_widget_rag_sidebar::state;
using vistral_compositor::Color;
using vistral_icons::Icon;
using vistral_layout::flex::Dimension;
using vistral_layout::flex::LengthPercentage;

// Each benchmark keeps the frame it built until the next one is built, as the application keeps
// its last frame's views until the new ones replace them.

// Shaped like the application's message: a kind, an index, a number, a panel message.
struct Msg {
  int kind = 0;
  std::uint64_t index = 0;
  float value = 0.0F;
  st::RagSidebarMsg panel;
};
using V = vistral_compositor::View<Msg>;

constexpr std::size_t kTeeth = 20;
constexpr std::size_t kBodyRows = 200;

Color grey(float v) { return {v, v, v + 0.04F, 1.0F}; }

vistral_theme::Theme theme() {
  vistral_theme::Theme t{"Dark", {}};
  for (std::size_t k = 0; k < 16; ++k) t.colors[k] = grey(0.05F + 0.055F * static_cast<float>(k));
  t.colors[15] = {0.431F, 0.549F, 0.863F, 1.0F};
  return t;
}

// One assignment of theme colours for both panels, as the application makes it.
vistral_widget_rag_sidebar::RagSidebarPalette panel_palette(const vistral_theme::Theme& t) {
  const auto& c = t.colors;
  vistral_widget_rag_sidebar::RagSidebarPalette p;
  p.rail = {false, 0.0, c[1], c[7], c[6], c[15], c[10], std::nullopt, 0.0F};
  p.body_bg = c[1];
  p.bar_bg = c[2];
  p.field_bg = c[3];
  p.field_focus_bg = c[4];
  p.button_bg = c[5];
  p.button_hover = c[6];
  p.button_open_bg = c[7];
  p.text = c[9];
  p.muted = c[10];
  p.line = c[8];
  p.accent = c[15];
  p.switches = {c[5], c[15], c[0], c[9], c[6]};
  return p;
}

// What the application keeps: project names and track rows.
struct Model {
  std::vector<std::string> names;
  std::vector<std::string> rows;
  st::RagSidebarState left;
  st::RagSidebarState right;
  vistral_theme::Theme theme = ::theme();
  vistral_widget_rag_sidebar::RagSidebarPalette palette = panel_palette(theme);

  Model() {
    for (std::size_t i = 0; i < kTeeth; ++i) names.push_back("proyecto " + std::to_string(i));
    for (std::size_t i = 0; i < kBodyRows; ++i) rows.push_back("pista " + std::to_string(i));
    left.rail_outside = right.rail_outside = true;
    left.fixed = right.fixed = true;
    left.open = left.last = 3;
    right.open = right.last = 2;
    right.search = "pi";
  }
};

vistral_layout::Style sized(float w, float h) {
  vistral_layout::Style s;
  s.size = {Dimension::length(w), Dimension::length(h)};
  return s;
}

enum class Rows : std::uint8_t { List, Versions, Tracks };

// The drawer body: a column of rows of one kind.
V body(const Model& m, std::uint64_t active, Rows kind) {
  const vistral_widget_button::ButtonPalette on{m.theme.colors[15], m.theme.colors[15], m.theme.colors[0], 5.0};
  const vistral_widget_button::ButtonPalette off{m.theme.colors[5], m.theme.colors[6], m.theme.colors[10], 5.0};
  vistral_layout::Style column;
  column.size = {Dimension::percent(1.0F), Dimension::percent(1.0F)};
  column.flex_direction = vistral_layout::flex::FlexDirection::Column;
  column.gap.height = LengthPercentage::length(4.0F);
  vistral_layout::Style row = sized(0.0F, 28.0F);
  row.size.width = Dimension::percent(1.0F);
  row.gap.width = LengthPercentage::length(3.0F);
  row.align_items = vistral_layout::flex::AlignItems::Center;
  const vistral_layout::Style check = sized(46.0F, 24.0F);
  vistral_layout::Style name = sized(0.0F, 26.0F);
  name.flex_grow = 1.0F;
  const vistral_layout::Style button = vistral_widget_button::button_view_style();
  const vistral_layout::Style graph = sized(22.0F, 30.0F);
  std::vector<V> rows;
  rows.reserve(m.rows.size());
  for (std::uint64_t i = 0; i < m.rows.size(); ++i) {
    const bool is_active = i == active;
    if (kind == Rows::List) {
      rows.push_back(V::make().style(row).text_aligned((is_active ? "▶ " : "  ") + m.rows[i], 13.0F, m.theme.colors[9],
                                                        vistral_text::TextAlign::Start));
      continue;
    }
    if (kind == Rows::Versions) {
      const bool first = i == 0;
      const bool last = i + 1 == m.rows.size();
      rows.push_back(V::make().style(row).children(
          V::make().style(graph).paint_with([first, last, is_active](vistral_raster::Scene& scene,
                                                                    vistral_text::Typesetter&, vistral_layout::Rect r) {
            const double x = r.x + 11.0;
            const double y = r.y + 15.0;
            const double half = is_active ? 5.0 : 3.5;
            scene.fill(vistral_raster::FillRule::NonZero, vistral_raster::Affine::identity(),
                       vistral_raster::Brush{Color{0.7F, 0.72F, 0.78F, 1.0F}}, std::nullopt,
                       vistral_raster::Rect{x - half, first ? y : r.y, x + half, last ? y : r.y + r.height});
          }),
          V::make().style(name).children(vistral_widget_button::button_styled<Msg>(
              m.rows[i] + (is_active ? "  (actual)" : ""), button, vistral_text::TextAlign::Center, off, Msg{22, i}))));
      continue;
    }
    rows.push_back(V::make().style(row).children(
        V::make().style(check).children(vistral_widget_button::button_styled<Msg>(
            i % 3 == 0 ? "✓ver" : "ver", button, vistral_text::TextAlign::Center, i % 3 == 0 ? on : off, Msg{7, i})),
        V::make().style(check).children(vistral_widget_button::button_styled<Msg>(
            "mute", button, vistral_text::TextAlign::Center, off, Msg{6, i})),
        V::make().style(name).children(vistral_widget_button::button_styled<Msg>(
            (is_active ? "▶ " : "  ") + m.rows[i], button, vistral_text::TextAlign::Center, off, Msg{32, i}))));
  }
  return V::make().style(column).children(std::move(rows));
}

un::RagSidebarSpec<Msg> panel_spec(const Model& m, int kind, bool letters) {
  un::RagSidebarSpec<Msg> desc;
  desc.teeth.reserve(kTeeth);
  for (std::size_t i = 0; i < kTeeth; ++i) {
    un::DockRailIcon icon;
    if (letters) {
      icon = un::rail_icon<Msg>([letter = std::string(1, static_cast<char>('A' + i))](float size, Color c) {
        return V::make().style(sized(size, size)).text(letter, 14.0F, c);
      });
    } else {
      const Icon glyph = static_cast<Icon>(i % 100);
      icon = un::rail_icon<Msg>([glyph](float size, Color c) {
        return V::make().style(sized(size, size)).children(vistral_icons::icon_view<Msg>(glyph, c, 2.0F));
      });
    }
    desc.teeth.push_back(un::RagTooth<Msg>::make(i, m.names[i], std::move(icon)));
  }
  if (letters) desc.action = un::RagEncia<Msg>{"＋", "Abrir proyecto nuevo", Msg{5}};
  desc.on_msg = [kind](const st::RagSidebarMsg& p) { return Msg{kind, 0, 0.0F, p}; };
  desc.rail_width = 46.0F;
  return desc;
}

V left_panel(const Model& m, Rows rows) {
  un::RagSidebarSpec<Msg> desc = panel_spec(m, 30, true);
  desc.body = body(m, 5, rows);
  desc.attention = !m.left.search.empty();
  return un::rag_sidebar_view<Msg>(m.left, std::move(desc), 0, m.palette);
}

V right_panel(const Model& m, Rows rows) {
  un::RagSidebarSpec<Msg> desc = panel_spec(m, 31, false);
  desc.body = body(m, 9, rows);
  desc.attention = true;
  return un::rag_sidebar_view<Msg>(m.right, std::move(desc), 1, m.palette);
}

// ---- The rest of the window ----

app_bus::AppMenu menu_model() {
  using app_bus::MenuItem;
  app_bus::Menu edit{"Editar"};
  const char* labels[] = {"Deshacer", "Rehacer", "Cortar", "Copiar", "Pegar", "Duplicar", "Borrar", "Cuantizar"};
  for (std::size_t k = 0; k < std::size(labels); ++k) {
    edit = std::move(edit).item(MenuItem::make(labels[k], "edit." + std::to_string(k)).with_shortcut("Ctrl+K"));
  }
  return app_bus::AppMenu{}
      .menu(app_bus::AppMenu::standard().menus[0])
      .menu(std::move(edit))
      .menu(app_bus::Menu{"Ver"}.item(MenuItem::make("Ajuste", "view.snap")))
      .menu(app_bus::AppMenu::standard().menus[2]);
}

V toolbar() {
  constexpr std::array<Icon, 20> icons{Icon::Sparkle, Icon::Equalizer, Icon::Mic,        Icon::Table,  Icon::ChevronLeft,
                                       Icon::Record,  Icon::Refresh,   Icon::Gauge,      Icon::Play,   Icon::SkipForward,
                                       Icon::Bell,    Icon::Grid,      Icon::Rewind,     Icon::FastForward, Icon::Columns,
                                       Icon::Trash,   Icon::Plus,      Icon::VolumeMute, Icon::Volume, Icon::Save};
  std::vector<vistral_widget_toolbar::ToolbarGroup<Msg>> groups(5);
  for (std::size_t k = 0; k < icons.size(); ++k) {
    const Icon icon = icons[k];
    auto item = vistral_widget_toolbar::ToolbarItem<Msg>::make(
        Msg{40, k}, [icon](float, Color c) { return vistral_icons::icon_view<Msg>(icon, c, 2.0F); });
    if (k % 2 == 0) item = std::move(item).with_label("acción");
    groups[k / 4].items.push_back(std::move(item));
  }
  return vistral_widget_toolbar::toolbar_view_ext<Msg>(std::move(groups), {});
}

// One inspector row: a slider, a switch row, a segmented control and two buttons.
V inspector_row(const vistral_theme::Theme& t, std::uint64_t i) {
  const auto& c = t.colors;
  const vistral_widget_slider::SliderPalette slider{c[5], c[15], c[6], c[10], c[9]};
  const vistral_widget_switch::SwitchPalette sw{c[5], c[15], c[9]};
  const vistral_widget_segmented::SegmentedPalette seg{c[5], c[15], c[0], c[9], c[6]};
  const vistral_widget_button::ButtonPalette button{c[5], c[6], c[9], 5.0};
  vistral_layout::Style line;
  line.size.width = Dimension::percent(1.0F);
  line.gap.width = LengthPercentage::length(6.0F);
  line.align_items = vistral_layout::flex::AlignItems::Center;
  vistral_layout::Style column;
  column.flex_direction = vistral_layout::flex::FlexDirection::Column;
  return V::make().style(column).children(
      vistral_widget_slider::slider_view<Msg>("vol", 0.05F * static_cast<float>(i), 0.0F, 1.5F, slider,
                                              [i](float d) { return Msg{4, i, d}; }),
      V::make().style(line).children(V::make().text("eco", 12.0F, c[9]),
                                     vistral_widget_switch::switch_view(i % 2 == 0 ? 1.0F : 0.0F, Msg{32, i}, sw)),
      vistral_widget_segmented::segmented_view<Msg>({"libre", "1/4", "1/8", "1/16"}, i % 4, seg,
                                                    [](std::size_t k) { return Msg{9, k}; }),
      V::make().style(line).children(vistral_widget_button::button_view("◀", button, Msg{13, i}),
                                     vistral_widget_button::button_view("▶", button, Msg{14, i})));
}

std::vector<vistral_widget_toast::Toast> toast_list() {
  using vistral_widget_toast::ToastKind;
  const auto later = std::chrono::steady_clock::now() + std::chrono::seconds(4);
  return {{"Pieza generada · 212 notas", {}, later, 1, ToastKind::Success},
          {"Versión guardada", {}, later, 2, ToastKind::Info},
          {"no se pudo abrir el proyecto", {}, later, 3, ToastKind::Error}};
}

V context_menu(const vistral_theme::Theme& t) {
  using vistral_widget_context_menu::ContextMenuItem;
  std::vector<ContextMenuItem> items;
  for (const char* label : {"Copiar", "Cortar", "Duplicar", "Pegar en el cursor", "Borrar", "Transponer"}) {
    items.push_back(ContextMenuItem{label}.with_shortcut("Ctrl+C"));
  }
  vistral_widget_context_menu::ContextMenuSpec<Msg> desc{std::move(items),
                                                        "nota midi 60",
                                                        Msg{50},
                                                        [](std::size_t i) { return Msg{51, i}; },
                                                        {400.0F, 300.0F},
                                                        {1280.0F, 800.0F},
                                                        2,
                                                        vistral_widget_menubar::dropdown_style(t)};
  return vistral_widget_context_menu::context_menu_view_ex<Msg>(std::move(desc), {});
}

struct Window {
  Model model;
  app_bus::AppMenu menu = menu_model();
  std::vector<vistral_widget_toast::Toast> toasts = toast_list();
};

std::vector<V> build_window(const Window& w, Rows panel_rows) {
  const vistral_widget_menubar::MenuBarSpec<Msg> bar{
      1, w.menu, w.model.theme, [](std::optional<std::size_t> i) { return Msg{1, i.value_or(99)}; },
      [](std::string_view) { return Msg{2}; }, {1280.0F, 800.0F}, 30.0F};
  std::vector<V> out;
  out.reserve(12);
  out.push_back(vistral_widget_menubar::titles_row(bar, false));
  if (auto overlay = vistral_widget_menubar::menubar_overlay_core(bar, 3, 1.0F)) out.push_back(std::move(*overlay));
  out.push_back(toolbar());
  out.push_back(left_panel(w.model, panel_rows));
  out.push_back(right_panel(w.model, panel_rows));
  std::vector<V> rows;
  rows.reserve(16);
  for (std::uint64_t i = 0; i < 16; ++i) rows.push_back(inspector_row(w.model.theme, i));
  out.push_back(V::make().children(std::move(rows)));
  vistral_widget_toast::toast_views_into<Msg>(out, w.toasts, [](std::uint64_t id) { return Msg{90, id}; });
  out.push_back(context_menu(w.model.theme));
  return out;
}

std::size_t count_views(const V& v) {
  std::pair<std::size_t, std::size_t> c{0, 0};
  censo_rec(v, c);
  return c.first;
}

void BM_BothPanels(benchmark::State& state) {
  const Model m;
  const auto rows = static_cast<Rows>(state.range(0));
  std::size_t views = 0;
  std::pair<V, V> kept;
  for (auto _ : state) {
    V left = left_panel(m, rows);
    V right = right_panel(m, rows);
    benchmark::DoNotOptimize(left.node.children.data());
    benchmark::DoNotOptimize(right.node.children.data());
    if (views == 0) views = count_views(left) + count_views(right);
    kept = {std::move(left), std::move(right)};
  }
  state.counters["views"] = static_cast<double>(views);
}
BENCHMARK(BM_BothPanels)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

// The two 200-row bodies alone: what the panels above add is their difference.
void BM_BodiesOnly(benchmark::State& state) {
  const Model m;
  const auto rows = static_cast<Rows>(state.range(0));
  std::pair<V, V> kept;
  for (auto _ : state) {
    V left = body(m, 5, rows);
    V right = body(m, 9, rows);
    benchmark::DoNotOptimize(left.node.children.data());
    benchmark::DoNotOptimize(right.node.children.data());
    kept = {std::move(left), std::move(right)};
  }
}
BENCHMARK(BM_BodiesOnly)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

void BM_RailShape(benchmark::State& state) {
  Model m;
  m.left.open.reset();
  V kept;
  for (auto _ : state) {
    un::RagSidebarSpec<Msg> desc = panel_spec(m, 30, true);
    V v = un::rag_sidebar_view<Msg>(m.left, std::move(desc), 0, m.palette);
    benchmark::DoNotOptimize(v.node.children.data());
    kept = std::move(v);
  }
}
BENCHMARK(BM_RailShape)->Unit(benchmark::kMicrosecond);

void BM_LayoutCard(benchmark::State& state) {
  const Model m;
  const auto mapper = [](const st::RagSidebarMsg& p) { return Msg{30, 0, 0.0F, p}; };
  V kept;
  for (auto _ : state) {
    V v = vistral_widget_rag_sidebar::rag_multiselect_view<Msg>(m.left, {true, true, true, true, false}, mapper,
                                                                m.palette);
    benchmark::DoNotOptimize(v.node.children.data());
    kept = std::move(v);
  }
}
BENCHMARK(BM_LayoutCard)->Unit(benchmark::kMicrosecond);

void BM_FullWindow(benchmark::State& state) {
  const Window w;
  const auto panel_rows = static_cast<Rows>(state.range(0));
  std::size_t views = 0;
  std::vector<V> kept;
  for (auto _ : state) {
    std::vector<V> frame = build_window(w, panel_rows);
    benchmark::DoNotOptimize(frame.data());
    if (views == 0)
      for (const V& v : frame) views += count_views(v);
    kept = std::move(frame);
  }
  state.counters["views"] = static_cast<double>(views);
}
BENCHMARK(BM_FullWindow)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

}  // namespace

// A frame's views take a megabyte or more and are all released when the next frame replaces
// them. With glibc's default thresholds that release hands the top of the heap back to the kernel
// and the next frame faults it in again, which then dominates every figure and varies tenfold
// from run to run. "--keep-heap" pins the thresholds so the figures show building the views.
int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--keep-heap") {
      mallopt(M_TRIM_THRESHOLD, 1 << 30);
      mallopt(M_MMAP_THRESHOLD, 1 << 30);
      for (int j = i; j + 1 < argc; ++j) argv[j] = argv[j + 1];
      --argc;
      break;
    }
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
