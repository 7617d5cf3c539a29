// The dock rail as a side panel rebuilds it on every frame:
//   rail:         32 teeth with built-in icons, labels, a badge on every other tooth (dots and
//                 counts), a level bar on every third, one active and two dimmed, with what the
//                 application's panels always pass: the select mapper and the double click
//   rail, every:  the same with every action a caller can pass besides: a context message per
//                 tooth, the context action, hover messages and both drops
//   shine:        the shine painter of the active tooth at the middle of its sweep, into a scene
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "vistral_icons/icon_view.hpp"
#include "vistral_raster/scene.hpp"
#include "vistral_widget_dock_rail/dock_rail.hpp"

namespace {

namespace dr = vistral_widget_dock_rail;
using vistral_compositor::Color;
using vistral_icons::Icon;

// Shaped like an application message: a kind and a payload.
struct Msg {
  int kind = 0;
  std::uint64_t id = 0;
};
using V = vistral_compositor::View<Msg>;

constexpr std::size_t kTeeth = 32;
constexpr std::array<Icon, 8> kIcons{Icon::Music, Icon::Equalizer, Icon::Key,    Icon::Gauge,
                                     Icon::Mic,   Icon::Layers,    Icon::Search, Icon::Settings};

dr::DockRailPalette palette() {
  dr::DockRailPalette p;
  p.shine = true;
  p.shine_phase = 0.45;
  p.rail_bg = {0.05F, 0.07F, 0.10F, 1.0F};
  p.selection_bg = {0.16F, 0.2F, 0.33F, 1.0F};
  p.hover_bg = {0.12F, 0.15F, 0.2F, 1.0F};
  p.active_fg = {0.43F, 0.59F, 0.94F, 1.0F};
  p.idle_fg = {0.47F, 0.5F, 0.55F, 1.0F};
  return p;
}

// What the panel keeps between frames: the icon builders and the labels.
struct Teeth {
  dr::DockRailIcons icons;
  std::vector<std::string> labels;
};

Teeth teeth() {
  Teeth t;
  for (std::uint64_t id = 0; id < kTeeth; ++id) {
    const Icon icon = kIcons[id % kIcons.size()];
    t.icons.emplace_back(id, dr::rail_icon<Msg>([icon](float size, Color c) {
                           vistral_layout::Style s;
                           s.size = {vistral_layout::flex::Dimension::length(size),
                                     vistral_layout::flex::Dimension::length(size)};
                           return V::make().style(s).children(vistral_icons::icon_view<Msg>(icon, c, 2.0F));
                         }));
    t.labels.push_back("Panel " + std::to_string(id));
  }
  return t;
}

V rail(const Teeth& t, const dr::DockRailPalette& pal, bool every_action) {
  // Built per frame, as the panel does from its state.
  std::vector<dr::DockRailItem> items(kTeeth);
  dr::DockRailBadges badges;
  std::vector<std::pair<Msg, std::uint64_t>> context;
  for (std::uint64_t id = 0; id < kTeeth; ++id) {
    dr::DockRailItem& it = items[id];
    it.id = id;
    it.rail_key = 1000 + id;
    it.label = t.labels[id];
    it.active = id == 3;
    it.dimmed = id == 7 || id == 12;
    if (id % 3 == 0) it.marker = dr::DockRailMarker{0.1F * static_cast<float>(id % 10), Color{0.3F, 0.8F, 0.4F, 1.0F}};
    if (id % 2 == 0)
      badges.emplace_back(id, dr::BadgeWord{static_cast<std::uint8_t>(id % 4 == 0 ? 1 : 0),
                                            static_cast<dr::BadgeKind>(id % 5), static_cast<std::uint32_t>(id)});
    if (every_action) context.emplace_back(Msg{5, id}, id);
  }
  const auto select = [](const dr::DockRailEvent& e) { return std::optional<Msg>(Msg{1, std::get<dr::Select>(e).id}); };
  const auto toggle_fixed = [](std::uint64_t) { return std::optional<Msg>(Msg{2, 0}); };
  if (!every_action) {
    return dr::dock_rail_view_core_at<Msg>(items, 46.0F, false, pal, t.icons, badges, select, context, nullptr,
                                           toggle_fixed, nullptr, nullptr, nullptr);
  }
  return dr::dock_rail_view_core_at<Msg>(
      items, 46.0F, false, pal, t.icons, badges, select, context,
      [](std::uint64_t id, float, float) { return std::optional<Msg>(Msg{6, id}); }, toggle_fixed,
      [](std::uint64_t id, bool entering) { return std::optional<Msg>(Msg{entering ? 3 : 4, id}); },
      [](std::uint64_t key) { return std::optional<Msg>(Msg{7, key}); },
      [](std::uint64_t key, std::uint64_t) { return std::optional<Msg>(Msg{8, key}); });
}

void BM_Rail32(benchmark::State& state) {
  const Teeth t = teeth();
  const dr::DockRailPalette pal = palette();
  for (auto _ : state) {
    V v = rail(t, pal, false);
    benchmark::DoNotOptimize(v.node.children.data());
  }
}
BENCHMARK(BM_Rail32)->Unit(benchmark::kMicrosecond);

void BM_Rail32EveryAction(benchmark::State& state) {
  const Teeth t = teeth();
  const dr::DockRailPalette pal = palette();
  for (auto _ : state) {
    V v = rail(t, pal, true);
    benchmark::DoNotOptimize(v.node.children.data());
  }
}
BENCHMARK(BM_Rail32EveryAction)->Unit(benchmark::kMicrosecond);

void BM_ShinePainter(benchmark::State& state) {
  vistral_raster::Scene scene;
  const vistral_layout::Rect rect{0.0F, 126.0F, 46.0F, 42.0F};
  const std::array<double, 4> radii = dr::highlight_corner_radii(false);
  for (auto _ : state) {
    scene.reset();
    dr::paint_shine(scene, rect, radii, 0.45);
    benchmark::DoNotOptimize(scene.encoding());
  }
}
BENCHMARK(BM_ShinePainter);

}  // namespace

BENCHMARK_MAIN();
