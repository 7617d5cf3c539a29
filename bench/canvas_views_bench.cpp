// The main window's canvases on a 16-track, 20 000-note score: recording the piano roll into a
// scene and rasterising that 1200 × 572 canvas (about 2 300 notes in view), building the
// arrangement overview with its 16 lanes and recording every painter, and the wave editor's
// painter drawing 1 600 peaks over 1 000 px.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include <melvo_app/geometry.hpp>
#include <melvo_app_vistral/appmodel.hpp>
#include <melvo_app_vistral/overview_view.hpp>
#include <melvo_app_vistral/paint.hpp>
#include <melvo_app_vistral/waveedit.hpp>
#include <melvo_core/score.hpp>
#include <vistral_raster/renderer.hpp>
#include <vistral_raster/scene.hpp>
#include <vistral_text/typesetter.hpp>

#include "big_score.hpp"

namespace {

namespace ms = melvo_core::score;
namespace pt = melvo_app_vistral::paint;

constexpr float kW = 1200.0f;
constexpr float kH = 572.0f;

// The crowded score with a volume lane on every track and four sections.
const ms::Score& crowded() {
  static const ms::Score s = [] {
    ms::Score out = bench_big::crowded();
    for (ms::Track& track : out.tracks) {
      track.volume_automation = ms::AutomationLane{{{0.0f, 1.0f}, {16.0f, 0.5f}, {40.0f, 1.2f}}};
    }
    out.sections = {{"intro", 0.0f}, {"estrofa", 16.0f}, {"estribillo", 32.0f}, {"puente", 200.0f}};
    return out;
  }();
  return s;
}

vistral_text::Typesetter& typesetter() {
  static vistral_text::Typesetter ts;
  return ts;
}

pt::PianoRoll roll() {
  const ms::Score& s = crowded();
  pt::PianoRoll r;
  r.score = std::make_shared<const ms::Score>(s);
  r.score_label = "crowded.json";
  r.sf2_label = "osc";
  r.status = "listo";
  r.snap_name = "1/4";
  r.key_text = "none";
  const auto range = melvo_app::geometry::pitch_range(s);
  r.lo = range.lo;
  r.hi = range.hi;
  r.beats = std::fmax(s.duration_beats(), 8.0f);
  r.selected = std::pair<std::size_t, std::size_t>{0, 10};
  r.loop_enabled = true;
  r.loop_start = 4.0f;
  r.loop_end = 12.0f;
  r.playhead_seconds = 3.0f;
  return r;
}

void BM_PaintPianoRoll(benchmark::State& state) {
  const pt::PianoRoll r = roll();
  vistral_raster::Scene scene;
  for (auto _ : state) {
    scene.reset();
    pt::paint_piano_roll(scene, typesetter(), {0.0f, 0.0f, kW, kH}, r);
    benchmark::DoNotOptimize(scene.encoding().draw_tags.data());
  }
  state.counters["draws"] = static_cast<double>(scene.encoding().draw_tags.size());
}
BENCHMARK(BM_PaintPianoRoll)->Unit(benchmark::kMicrosecond);

// The same with a song opened from a deep folder and a long status: the summary line no longer
// fits its ruler and gives way before the status on every repaint (canvas widths of the piano
// roll in windows 1200, 1000 and 800 px wide with the side panels docked).
void BM_PaintPianoRollLongSummary(benchmark::State& state) {
  pt::PianoRoll r = roll();
  r.score_label = "MIDI /home/ana/música/proyectos de este año/sesiones de marzo con la banda/crowded.mid";
  r.status = "saved → /home/ana/música/proyectos de este año/sesiones de marzo con la banda/crowded.melvo.json";
  const float width = static_cast<float>(state.range(0));
  vistral_raster::Scene scene;
  for (auto _ : state) {
    scene.reset();
    pt::paint_piano_roll(scene, typesetter(), {0.0f, 0.0f, width, kH}, r);
    benchmark::DoNotOptimize(scene.encoding().draw_tags.data());
  }
}
BENCHMARK(BM_PaintPianoRollLongSummary)->Arg(864)->Arg(664)->Arg(464)->Unit(benchmark::kMicrosecond);

void BM_RasterPianoRoll(benchmark::State& state) {
  const pt::PianoRoll r = roll();
  vistral_raster::Scene scene;
  pt::paint_piano_roll(scene, typesetter(), {0.0f, 0.0f, kW, kH}, r);
  auto renderer = vistral_raster::Renderer::create();
  auto tex = vistral_raster::Texture::create(static_cast<std::uint32_t>(kW), static_cast<std::uint32_t>(kH));
  for (auto _ : state) {
    auto done = renderer->render_to_view(scene, tex.view(), tex.width, tex.height, {0.0f, 0.0f, 0.0f, 1.0f});
    benchmark::DoNotOptimize(done.has_value());
  }
}
BENCHMARK(BM_RasterPianoRoll)->Unit(benchmark::kMillisecond);

// Every painter of a built tree, each given its node's share of a 1200 × 572 column.
void paint_tree(const vistral_compositor::ViewNode& node, vistral_raster::Scene& scene) {
  if (node.painter) (*node.painter)(scene, typesetter(), {220.0f, 40.0f, 960.0f, 30.0f});
  for (const auto& child : node.children) paint_tree(child, scene);
}

void BM_OverviewBodyAndPainters(benchmark::State& state) {
  melvo_app_vistral::appmodel::Model model;
  model.editor.score = crowded();
  model.editor.active_track = 3;
  model.score_label = "crowded.json";
  model.editor.score.tracks[5].view = ms::TrackView::Onda;
  model.onda_peaks[5] = std::vector<float>(1600, 0.5f);
  const vistral_theme::Theme theme = melvo_app_vistral::appmodel::tema_oscuro();
  vistral_raster::Scene scene;
  for (auto _ : state) {
    scene.reset();
    const auto view = melvo_app_vistral::overview::body(model, theme);
    paint_tree(view.node, scene);
    benchmark::DoNotOptimize(scene.encoding().draw_tags.data());
  }
}
BENCHMARK(BM_OverviewBodyAndPainters)->Unit(benchmark::kMicrosecond);

void BM_PaintWave(benchmark::State& state) {
  std::vector<float> peaks(1600);
  for (std::size_t i = 0; i < peaks.size(); ++i) peaks[i] = std::fabs(std::sin(static_cast<float>(i) * 0.05f));
  vistral_raster::Scene scene;
  for (auto _ : state) {
    scene.reset();
    melvo_app_vistral::waveedit::paint_wave(scene, {0.0f, 0.0f, 1000.0f, 240.0f}, peaks, 40.0f, 40.0f,
                                            std::pair{4.0f, 12.0f}, true, 6.0f, {96, 174, 240});
    benchmark::DoNotOptimize(scene.encoding().draw_tags.data());
  }
}
BENCHMARK(BM_PaintWave)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
