// The track inspector's mixer rows: 16 rows of two sliders, three switches, a six-option
// segmented control and four buttons each.
//   build:  building the 16 rows' views, as the application does on every frame
//   paint:  running every painter of the laid-out rows into one scene (reset per frame); the
//           rows are mounted and laid out once beforehand
#include <benchmark/benchmark.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "vistral_compositor/render/medicion.hpp"
#include "vistral_compositor/render/montaje.hpp"
#include "vistral_raster/scene.hpp"
#include "vistral_widget_button/button.hpp"
#include "vistral_widget_segmented/segmented.hpp"
#include "vistral_widget_slider/slider.hpp"
#include "vistral_widget_switch/switch.hpp"

namespace {

using vistral_compositor::Color;
using vistral_layout::flex::Dimension;
using vistral_layout::flex::LengthPercentage;

// Shaped like an application message: a kind, the track and a number.
struct Msg {
  int kind = 0;
  // Row index of the track, as handed out by `inspector`.
  std::uint32_t track = 0;
  // Slider position or segmented option index; the switches and buttons leave it at 0.
  float value = 0.0F;
};
using V = vistral_compositor::View<Msg>;

constexpr Color kPanel{0.055F, 0.063F, 0.086F, 1};
constexpr Color kCard{0.141F, 0.165F, 0.220F, 1};
constexpr Color kHover{0.212F, 0.251F, 0.337F, 1};
constexpr Color kInk{0.839F, 0.871F, 0.910F, 1};
constexpr Color kAccent{0.431F, 0.549F, 0.863F, 1};

// Styles and palettes shared by the rows. They are built once before the timed loop, so the build
// benchmark measures making views and not setting up styles.
struct Palettes {
  vistral_widget_slider::SliderPalette slider;
  vistral_widget_slider::SliderPalette pan;
  vistral_widget_switch::SwitchPalette sw{kHover, kAccent, kInk};
  vistral_widget_button::ButtonPalette button{kCard, kHover, kInk, 5.0};
  vistral_widget_segmented::SegmentedPalette seg{kCard, kAccent, kPanel, kInk, kHover};
  vistral_layout::Style column;
  vistral_layout::Style line;
  vistral_layout::Style button_box;

  Palettes() {
    // Only the pan slider gets a gradient: red at one end, green at the other, with the accent
    // colour repeated in the two middle stops.
    pan.fill_gradient = std::array<Color, 4>{{{0.9F, 0.3F, 0.3F, 1}, kAccent, kAccent, {0.3F, 0.9F, 0.5F, 1}}};
    column.size = {Dimension::length(300), Dimension::auto_()};
    column.flex_direction = vistral_layout::flex::FlexDirection::Column;
    column.gap.height = LengthPercentage::length(6);
    // Takes the full width of the 300 wide column, with its height following the content.
    line.size = {Dimension::percent(1.0F), Dimension::auto_()};
    line.gap.width = LengthPercentage::length(8);
    line.align_items = vistral_layout::flex::AlignItems::Center;
    // Four boxes of 64 and three gaps of 8 need 280, which fits the 300 wide line. With shrinking
    // off, they keep this width even if the line becomes narrower.
    button_box.size = {Dimension::length(64), Dimension::length(26)};
    button_box.flex_shrink = 0.0F;
  }
};

struct Track {
  float volume = 1.0F;
  float pan = 0.0F;
  bool mute = false, solo = false, midi = true;
  // Index into the segmented control's options, so the default 3 is "1/4".
  std::size_t snap = 3;
};

// Builds one track's row: two sliders, a line of switches, the segmented control and a line of
// buttons. The slider callbacks capture `i` by value because they outlive this call.
V mixer_row(const Palettes& p, const Track& t, std::uint32_t i) {
  // Wraps a button in the fixed-size box. Capturing by reference is enough here, since the helper
  // is called only while this function runs.
  const auto box = [&](const char* label, int kind) {
    return V::make().style(p.button_box).children(vistral_widget_button::button_view(label, p.button, Msg{kind, i, 0}));
  };
  return V::make().style(p.column).background(kPanel).children(
      vistral_widget_slider::slider_view<Msg>("vol", t.volume, 0.0F, 1.5F, p.slider,
                                              [i](float x) { return Msg{4, i, x}; }),
      vistral_widget_slider::slider_view<Msg>("pan", t.pan, -1.0F, 1.0F, p.pan, [i](float x) { return Msg{5, i, x}; }),
      V::make().style(p.line).children(vistral_widget_switch::switch_view(t.mute ? 1.0F : 0.0F, Msg{6, i, 0}, p.sw),
                                       vistral_widget_switch::switch_view(t.solo ? 1.0F : 0.0F, Msg{8, i, 0}, p.sw),
                                       vistral_widget_switch::switch_view(t.midi ? 1.0F : 0.0F, Msg{10, i, 0}, p.sw)),
      vistral_widget_segmented::segmented_view<Msg>({"free", "1/1", "1/2", "1/4", "1/8", "1/8t"}, t.snap, p.seg,
                                                    [](std::size_t k) { return Msg{9, 0, static_cast<float>(k)}; }),
      V::make().style(p.line).children(box("Abrir", 11), box("Copiar", 12), box("Borrar", 13), box("Grabar", 14)));
}

// Stacks one row per track in a column; a track's position in the vector becomes the index its
// row's messages carry.
V inspector(const Palettes& p, const std::vector<Track>& tracks) {
  vistral_layout::Style root;
  root.flex_direction = vistral_layout::flex::FlexDirection::Column;
  std::vector<V> rows;
  rows.reserve(tracks.size());
  for (std::uint32_t i = 0; i < tracks.size(); ++i) rows.push_back(mixer_row(p, tracks[i], i));
  return V::make().style(root).children(std::move(rows));
}

// Varies the rows so that controls are drawn in different states. Volume runs from 0 to 1.5, the
// slider's full range, and pan from -1 to 0.875. Six tracks are muted and four soloed, with tracks
// 0 and 15 both; `midi` stays on throughout.
std::vector<Track> sixteen() {
  std::vector<Track> tracks(16);
  for (std::size_t i = 0; i < tracks.size(); ++i) {
    tracks[i].volume = 0.1F * static_cast<float>(i);
    tracks[i].pan = -1.0F + 0.125F * static_cast<float>(i);
    tracks[i].mute = i % 3 == 0;
    tracks[i].solo = i % 5 == 0;
    tracks[i].snap = i % 7;  // 6: nothing selected
  }
  return tracks;
}

void BM_BuildMixerRows(benchmark::State& state) {
  const Palettes p;
  const std::vector<Track> tracks = sixteen();
  std::size_t views = 0;
  for (auto _ : state) {
    V v = inspector(p, tracks);
    benchmark::DoNotOptimize(v.node.children.data());
    // The tree exists only inside the loop, so its views are counted there, on the first pass;
    // once `views` is nonzero the later passes skip the count.
    if (views == 0) {
      std::pair<std::size_t, std::size_t> c{0, 0};
      censo_rec(v, c);
      views = c.first;
    }
  }
  state.counters["views"] = static_cast<double>(views);
}
BENCHMARK(BM_BuildMixerRows)->Unit(benchmark::kMicrosecond);

// Mounting, layout and collecting the painters happen before the loop, which leaves only the
// painting to be timed.
void BM_PaintMixerRows(benchmark::State& state) {
  const Palettes p;
  vistral_layout::LayoutTree tree;
  vistral_text::Typesetter ts;
  const vistral_compositor::Mounted m = vistral_compositor::render::montaje::mount(tree, inspector(p, sixteen()));
  const vistral_compositor::render::medicion::MeasureCallback measure(ts, m);
  // The width of 300 matches the rows' column, and the height of 4000 allows 250 for each of the
  // 16 rows.
  auto layout = tree.compute_with_measure_reciclando(m.root, 300, 4000, measure, std::nullopt);
  if (!layout) {
    // Returning here matters because the code below dereferences `layout`.
    state.SkipWithError("layout failed");
    return;
  }
  // Each job pairs a pointer to a painter inside `m` with its own copy of the rectangle, so `m`
  // has to stay alive and unchanged while the jobs are used.
  std::vector<std::pair<const vistral_compositor::Callback<vistral_compositor::PaintSig>*, vistral_layout::Rect>> jobs;
  for (const auto& n : m.nodes)
    if (n.painter) jobs.emplace_back(&n.painter, *layout->get(n.layout_id));
  vistral_raster::Scene scene;
  for (auto _ : state) {
    // Resetting at the start of a pass keeps the scene from growing with the iterations, and
    // leaves the last frame in it for the counter read after the loop.
    scene.reset();
    // The first dereference goes from the stored pointer to the callback, the second from the
    // callback to the function it holds.
    for (const auto& [painter, rect] : jobs) (**painter)(scene, ts, rect);
    benchmark::DoNotOptimize(scene.encoding().draw_tags.data());
  }
  state.counters["painters"] = static_cast<double>(jobs.size());
  // Draw tags of a single frame, not a sum over the iterations.
  state.counters["draws"] = static_cast<double>(scene.encoding().draw_tags.size());
}
BENCHMARK(BM_PaintMixerRows)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
