// The icon set: building and stroking all 117 icons into one scene (as a frame full of toolbar
// and panel icons would), the glyph lookup over a mix of hits and misses, and rasterising a row
// of 24 icons at 16 px.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <string>
#include <vector>

#include "vistral_icons/icon.hpp"
#include "vistral_raster/renderer.hpp"
#include "vistral_raster/scene.hpp"

namespace {

using vistral_icons::Icon;

constexpr vistral_raster::Color kInk{0.9F, 0.9F, 0.92F, 1.0F};

// A scene reused from frame to frame, as the paint pass does: reset, then every icon at 24 px.
void BM_StrokeAllIcons(benchmark::State& state) {
  vistral_raster::Scene scene;
  for (auto _ : state) {
    scene.reset();
    std::size_t i = 0;
    for (Icon icon : vistral_icons::all_icons()) {
      const float x = static_cast<float>(i % 16) * 24.0F;
      const float y = static_cast<float>(i / 16) * 24.0F;
      vistral_icons::paint_icon(scene, {x, y, 24.0F, 24.0F}, icon, kInk, 1.6F);
      ++i;
    }
    benchmark::DoNotOptimize(scene.encoding().path_data.data());
  }
  state.counters["path_words"] = static_cast<double>(scene.encoding().path_data.size());
}
BENCHMARK(BM_StrokeAllIcons)->Unit(benchmark::kMicrosecond);

// Context-menu entries pass their glyph text: emoji with selectors, symbols, letters and words.
void BM_FromGlyph(benchmark::State& state) {
  const std::vector<std::string> inputs = {
      "\xF0\x9F\x93\x81",          // 📁
      "\xE2\x9C\x94\xEF\xB8\x8F",  // ✔ and a selector
      " \xE2\x9A\xA0\xEF\xB8\x8F ",  // ⚠ with spaces
      "+",
      "a",
      "Abrir",
      "\xF0\x9F\x94\x8D",  // 🔍
      "\xE2\x98\x85",      // ★
  };
  std::size_t k = 0;
  std::size_t found = 0;
  for (auto _ : state) {
    const auto icon = vistral_icons::from_glyph(inputs[k]);
    found += icon.has_value() ? 1 : 0;
    benchmark::DoNotOptimize(icon);
    k = (k + 1) % inputs.size();
  }
  benchmark::DoNotOptimize(found);
}
BENCHMARK(BM_FromGlyph);

// A toolbar row: 24 icons at 16 px side by side, rasterised into its own 384 × 16 texture. With
// no icons (argument 0) it measures what rendering any scene into that texture costs.
void BM_RasteriseRow(benchmark::State& state) {
  vistral_raster::Scene scene;
  const auto icons = static_cast<std::size_t>(state.range(0));
  for (std::size_t i = 0; i < icons; ++i)
    vistral_icons::paint_icon(scene, {static_cast<float>(i) * 16.0F, 0.0F, 16.0F, 16.0F},
                              vistral_icons::all_icons()[(i * 5) % vistral_icons::kIconCount], kInk, 2.0F);
  auto renderer = vistral_raster::Renderer::create();
  if (!renderer) {
    state.SkipWithError("no renderer");
    return;
  }
  vistral_raster::Texture tex = vistral_raster::Texture::create(384, 16);
  for (auto _ : state) {
    auto done = renderer->render_to_view(scene, tex.view(), 384, 16, {0.1F, 0.1F, 0.12F, 1.0F});
    benchmark::DoNotOptimize(done);
    benchmark::DoNotOptimize(tex.pixels.data());
  }
}
BENCHMARK(BM_RasteriseRow)->Arg(24)->Arg(0)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
