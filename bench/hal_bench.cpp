// The GPU layer's per-frame costs on a 1200 × 640 window: the blur compositor on a 400 × 300
// region at sigma 12 (radius 32), the colour filter and the overlay on the same frame, and a
// whole-frame present through an SDL window surface (the dummy video driver unless
// SDL_VIDEODRIVER says otherwise; no vertical-blank wait).
#include <benchmark/benchmark.h>

#include <SDL.h>

#include <cstdlib>

#include "vistral_hal/compositors.hpp"
#include "vistral_hal/hal.hpp"
#include "vistral_hal/surface.hpp"

namespace {

using namespace vistral_hal;

constexpr std::uint32_t kW = 1200, kH = 640;

Hal make_hal() {
  auto h = Hal::new_inner();
  if (!h) std::abort();
  return std::move(*h);
}

gpu::TextureView frame_texture(Hal& hal) {
  gpu::TextureDescriptor d;
  d.label = "bench-frame";
  d.width = kW;
  d.height = kH;
  d.usage = gpu::texture_usage::TEXTURE_BINDING | gpu::texture_usage::RENDER_ATTACHMENT;
  auto t = hal.device->create_texture(d);
  for (std::uint32_t y = 0; y < kH; ++y)
    for (std::uint32_t x = 0; x < kW; ++x) {
      std::uint8_t* p = t->row(y) + 4 * x;
      p[0] = static_cast<std::uint8_t>(x * 7 + y);
      p[1] = static_cast<std::uint8_t>(y * 3);
      p[2] = static_cast<std::uint8_t>((x ^ y) & 0xFF);
      p[3] = 255;
    }
  return gpu::TextureView{t};
}

void BM_Blur400x300Sigma12(benchmark::State& state) {
  Hal hal = make_hal();
  auto target = frame_texture(hal);
  BlurCompositor blur(*hal.device);
  for (auto _ : state) {
    gpu::CommandEncoder e("bench");
    blur.blur(*hal.device, *hal.queue, e, target, kW, kH, {400, 170, 400, 300}, 12.0f);
    hal.queue->submit(e.finish());
    benchmark::DoNotOptimize(target.texture->data());
  }
}
BENCHMARK(BM_Blur400x300Sigma12)->Unit(benchmark::kMillisecond);
// The same with the CPU time of every thread added up: the work the blur costs in all.
BENCHMARK(BM_Blur400x300Sigma12)
    ->Name("BM_Blur400x300Sigma12_AllThreadsCpu")
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

void BM_ColorFilter400x300(benchmark::State& state) {
  Hal hal = make_hal();
  auto target = frame_texture(hal);
  ColorFilterCompositor filter(*hal.device);
  const std::array<float, 20> grey = {0.3f, 0.59f, 0.11f, 0, 0, 0.3f, 0.59f, 0.11f, 0, 0,
                                      0.3f, 0.59f, 0.11f, 0, 0, 0,    0,     0,     1, 0};
  for (auto _ : state) {
    gpu::CommandEncoder e("bench");
    filter.apply(*hal.device, *hal.queue, e, target, kW, kH, {400, 170, 400, 300}, grey);
    hal.queue->submit(e.finish());
    benchmark::DoNotOptimize(target.texture->data());
  }
}
BENCHMARK(BM_ColorFilter400x300)->Unit(benchmark::kMillisecond);

void BM_OverlayFullFrame(benchmark::State& state) {
  Hal hal = make_hal();
  auto target = frame_texture(hal);
  auto overlay = frame_texture(hal);
  OverlayCompositor over(*hal.device);
  for (auto _ : state) {
    gpu::CommandEncoder e("bench");
    over.composite(*hal.device, *hal.queue, e, target, overlay);
    hal.queue->submit(e.finish());
    benchmark::DoNotOptimize(target.texture->data());
  }
}
BENCHMARK(BM_OverlayFullFrame)->Unit(benchmark::kMillisecond);

void BM_PresentFullFrame(benchmark::State& state) {
  ::setenv("SDL_VIDEODRIVER", "dummy", 0);  // another driver (x11 under a virtual display) may be chosen
  ::setenv("VISTRAL_PRESENT_MODE", "immediate", 1);  // the cost of presenting, not the pacing
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    state.SkipWithError(SDL_GetError());
    return;
  }
  Hal hal = make_hal();
  SDL_Window* sdl = SDL_CreateWindow("bench", 0, 0, static_cast<int>(kW), static_cast<int>(kH), SDL_WINDOW_SHOWN);
  auto window = std::make_shared<SdlWindow>(sdl, true);
  auto ws = WindowSurface::create(hal, window);
  if (!ws) {
    state.SkipWithError("no window surface");
    return;
  }
  for (auto _ : state) {
    auto frame = ws->acquire();
    if (!frame) {
      state.SkipWithError("acquire failed");
      break;
    }
    ws->present(std::move(*frame), hal);
  }
  ws = std::unexpected(HalError::no_adapter());
  window.reset();
  SDL_Quit();
}
BENCHMARK(BM_PresentFullFrame)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
