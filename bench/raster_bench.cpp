// A typical application frame: 1200×640 with 500 rounded rectangles (every fifth also stroked),
// 100 glyph runs of 12 glyphs and 3 blurred shadows; rasterising it, and fingerprinting it.
#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>

#include "vistral_raster/huella.hpp"
#include "vistral_raster/renderer.hpp"

using namespace vistral_raster;

namespace {

// Reads the whole file through stream iterators; if it can't be opened they yield nothing, so
// from_bytes gets an empty buffer.
Font load_font() {
  std::ifstream in("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", std::ios::binary);
  return Font::from_bytes({std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()});
}

// Bit flags that combine by OR: kAll is 1 | 2 | 4.
enum Parts { kShadows = 1, kRects = 2, kGlyphs = 4, kAll = 7 };

// The mask is tested in each loop condition, so a part left out runs zero iterations. Shadows are
// recorded first, then rectangles, then glyph runs.
Scene frame_scene(const Font& font, int parts = kAll) {
  Scene s;
  for (int i = 0; i < 3 && (parts & kShadows); ++i)
    s.draw_blurred_rounded_rect(Affine::translate(100 + 350 * i, 200), Rect{0, 0, 300, 200}, Color{0, 0, 0, 0.35f}, 8,
                                18);
  for (int i = 0; i < 500 && (parts & kRects); ++i) {
    // Integer division gives the row: 25 columns of 48 by 20 rows of 32 tile 1200×640 exactly, so
    // i = 26 lands at (48, 32).
    const double x = (i % 25) * 48.0, y = (i / 25) * 32.0;
    const Color c{static_cast<float>(i % 7) / 7.0f, 0.4f, static_cast<float>(i % 5) / 5.0f, 1.0f};
    const RoundedRect rr{Rect{x + 2, y + 2, x + 44, y + 28}, RoundedRectRadii::all(4)};
    s.fill(FillRule::NonZero, Affine{}, c, std::nullopt, rr);
    // As 25 is a multiple of 5, the 100 strokes fall in columns 0, 5, 10, 15 and 20.
    if (i % 5 == 0) s.stroke(Stroke{.width = 1.5}, Affine{}, Color{0, 0, 0, 1}, std::nullopt, rr);
  }
  for (int r = 0; r < 100 && (parts & kGlyphs); ++r) {
    GlyphRun run{.font = font, .font_size = 13.0f,
                 .transform = Affine::translate((r % 5) * 240.0 + 10, (r / 5) * 32.0 + 20),
                 .brush = Color{0.1f, 0.1f, 0.1f, 1.0f}};
    // Glyph ids are given directly, within 36 to 85. The offset g * 3 reaches only 33, below the
    // modulus 50, so no id repeats within a run.
    for (int g = 0; g < 12; ++g)
      run.glyphs.push_back({static_cast<std::uint32_t>(36 + (r * 7 + g * 3) % 50), 8.0f * g, 0.0f});
    s.draw_glyphs(run);
  }
  return s;
}

// Font, scene, renderer and texture are made before the loop, so only rendering is timed.
void BM_RasteriseFrame(benchmark::State& state) {
  const Font font = load_font();
  const Scene scene = frame_scene(font, static_cast<int>(state.range(0)));
  auto renderer = Renderer::create();
  Texture tex = Texture::create(1200, 640);
  for (auto _ : state) {
    auto ok = renderer->render_to_view(scene, tex.view(), 1200, 640, {0.95f, 0.95f, 0.95f, 1.0f});
    benchmark::DoNotOptimize(ok);
    benchmark::DoNotOptimize(tex.pixels.data());
  }
}
// Argument: 7 the whole frame, 1 shadows only, 2 rectangles only, 4 glyph runs only.
BENCHMARK(BM_RasteriseFrame)->Arg(kAll)->Arg(kShadows)->Arg(kRects)->Arg(kGlyphs)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_Fingerprint(benchmark::State& state) {
  const Font font = load_font();
  const Scene scene = frame_scene(font);
  for (auto _ : state) benchmark::DoNotOptimize(huella::huella_escena(scene));
}
BENCHMARK(BM_Fingerprint)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

// Each iteration times both recording the scene and destroying the temporary; the font is loaded
// beforehand.
void BM_RecordFrame(benchmark::State& state) {
  const Font font = load_font();
  for (auto _ : state) benchmark::DoNotOptimize(frame_scene(font));
}
BENCHMARK(BM_RecordFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
