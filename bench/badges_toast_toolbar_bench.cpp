// The small widgets an application view rebuilds on every frame:
//   toolbar: 20 items in 5 groups made from built-in icons, labels and messages, then the bar
//   toasts:  3 toast cards from the application's list
//   badges:  30 badges, half dots and half counts
//   frame:   all three together, as one frame builds them
#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "vistral_icons/icon_view.hpp"
#include "vistral_widget_badge/badge.hpp"
#include "vistral_widget_toast/toast.hpp"
#include "vistral_widget_toolbar/toolbar.hpp"

namespace {

using vistral_compositor::Color;
using vistral_icons::Icon;
using vistral_widget_badge::BadgeKind;
using vistral_widget_toolbar::ToolbarGroup;
using vistral_widget_toolbar::ToolbarItem;

// Shaped like an application message: a kind and a payload.
struct Msg {
  // Toolbar items use kinds 0 to 19 and toast cards use 90, so the two ranges do not overlap.
  int kind = 0;
  std::uint64_t id = 0;
};
using V = vistral_compositor::View<Msg>;

// One toolbar button before it becomes a view. Of the 20 entries in the table, 10 carry a label,
// so the benchmark covers labelled and icon-only items equally.
struct Entry {
  Icon icon;
  const char* label;  // null: icon only
};
// The application's groups: tools, navigation, transport, edit and track with file.
const std::array<std::array<Entry, 4>, 5> kGroups{{
    {{{Icon::Sparkle, "génesis"}, {Icon::Equalizer, "escuchar"}, {Icon::Mic, "voz"}, {Icon::Table, "acordes"}}},
    {{{Icon::ChevronLeft, "pistas"}, {Icon::Record, "grab"}, {Icon::Refresh, nullptr}, {Icon::Gauge, nullptr}}},
    {{{Icon::Play, "play"}, {Icon::SkipForward, "count-in"}, {Icon::Bell, nullptr}, {Icon::Grid, "1/8"}}},
    {{{Icon::Rewind, nullptr}, {Icon::FastForward, nullptr}, {Icon::Columns, nullptr}, {Icon::Trash, nullptr}}},
    {{{Icon::Plus, "pista"}, {Icon::VolumeMute, nullptr}, {Icon::Volume, nullptr}, {Icon::Save, nullptr}}},
}};

// Builds the whole bar from the constant table on each call, so the vectors, labels and icon
// callbacks are made anew as they would be in a frame. The counter `kind` runs across groups,
// which gives the items distinct message kinds.
V toolbar() {
  std::vector<ToolbarGroup<Msg>> groups(kGroups.size());
  int kind = 0;
  for (std::size_t g = 0; g < kGroups.size(); ++g) {
    groups[g].items.reserve(kGroups[g].size());
    for (const Entry& s : kGroups[g]) {
      // The painter callback outlives this loop pass, so it captures a copy of the icon and not a
      // reference to the loop variable.
      const Icon icon = s.icon;
      ToolbarItem<Msg> item = ToolbarItem<Msg>::make(
          Msg{kind++, 0}, [icon](float, Color c) { return vistral_icons::icon_view<Msg>(icon, c, 2.0F); });
      if (s.label) item = std::move(item).with_label(s.label);
      // `kind` was already incremented above, so this marks the 7th and 14th items, whose messages
      // carry kinds 6 and 13: Refresh and FastForward.
      item.pressed = kind % 7 == 0;
      groups[g].items.push_back(std::move(item));
    }
  }
  return vistral_widget_toolbar::toolbar_view_ext<Msg>(std::move(groups), {vistral_widget_toolbar::ToolbarPalette{}, {}});
}

std::vector<vistral_widget_toast::Toast> toast_list() {
  using vistral_widget_toast::ToastKind;
  // One deadline is shared by the three toasts. The benchmarks build the list once before their
  // loops and nothing removes entries, so each pass sees the same three.
  const auto later = std::chrono::steady_clock::now() + std::chrono::seconds(4);
  return {{"Pieza generada · 212 notas", {}, later, 1, ToastKind::Success},
          {"WAV importado · 1.0s", {}, later, 2, ToastKind::Info},
          {"no se pudo importar el WAV: archivo no encontrado", {}, later, 3, ToastKind::Error}};
}

std::vector<V> toasts(const std::vector<vistral_widget_toast::Toast>& list) {
  // The toast's id becomes the message payload, which lets the receiver tell which card it came
  // from.
  return vistral_widget_toast::toast_views<Msg>(list, [](std::uint64_t id) { return Msg{90, id}; });
}

std::vector<V> badges() {
  std::vector<V> out;
  out.reserve(30);
  // Parity picks the shape and the remainder by 5 the kind. As 2 and 5 share no factor, the 30
  // badges hold three dots and three counts of each kind. Counts go from 7 (i = 1) to 203 (i =
  // 29), covering one, two and three digits.
  for (std::uint32_t i = 0; i < 30; ++i) {
    const auto kind = static_cast<BadgeKind>(i % 5);
    out.push_back(i % 2 == 0 ? vistral_widget_badge::dot_badge_view<Msg>(kind)
                             : vistral_widget_badge::count_badge_view<Msg>(i * 7, kind));
  }
  return out;
}

void BM_Toolbar(benchmark::State& state) {
  for (auto _ : state) {
    // The bar is local to the pass, so its destruction is timed along with its construction.
    V bar = toolbar();
    benchmark::DoNotOptimize(bar.node.children.data());
  }
}
BENCHMARK(BM_Toolbar)->Unit(benchmark::kMicrosecond);

void BM_Toasts(benchmark::State& state) {
  // Made outside the loop so that the clock read and the toast texts stay out of the measured
  // time.
  const auto list = toast_list();
  for (auto _ : state) {
    std::vector<V> cards = toasts(list);
    benchmark::DoNotOptimize(cards.data());
  }
}
BENCHMARK(BM_Toasts)->Unit(benchmark::kMicrosecond);

void BM_Badges(benchmark::State& state) {
  for (auto _ : state) {
    std::vector<V> b = badges();
    benchmark::DoNotOptimize(b.data());
  }
}
BENCHMARK(BM_Badges)->Unit(benchmark::kMicrosecond);

void BM_Frame(benchmark::State& state) {
  const auto list = toast_list();
  for (auto _ : state) {
    // The three results stay alive together until the pass ends, as the parts of one frame would.
    V bar = toolbar();
    std::vector<V> cards = toasts(list);
    std::vector<V> b = badges();
    benchmark::DoNotOptimize(bar.node.children.data());
    benchmark::DoNotOptimize(cards.data());
    benchmark::DoNotOptimize(b.data());
  }
}
BENCHMARK(BM_Frame)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
