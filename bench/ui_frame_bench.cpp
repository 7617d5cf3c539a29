// The runtime's frames on SDL's dummy driver at 1200 × 640, over the fake application showing a
// 2 000-node view: 600 text leaves, 300 bordered rounded boxes (10 with shadows), one painter of
// 200 path segments, and plain cells for the rest.
//   full_frame:     one message, then its frame (view → mount → layout → paint → raster → present);
//                   counters mean_ms and p95_ms per frame
//   fast_frame:     an idle redraw that re-presents the kept scene
//   raster_only:    rasterising that kept scene alone, the floor of the fast path
//   message:        one message through update and invalidation, without its frame
//   first_present:  event loop, window, GPU stack, init and the first frame
//   tick_cpu_share: a 50 ms tick message for 3 s, the process's CPU time over wall time
//   vigia_update / plain_update: one update through the watchdog, and the same call made directly
//   a11y_build_tree: the accessibility tree of the last frame; a11y_null_push: publishing it
//                   through the null adapter (nothing is built)
//   over_frame/0, /1: full_frame without and with an unchanged 300 × 200 over-layer popup with a
//                   shadow (its texture is composited, not rasterised: counter raster_frames)
//   blur_frame:     full_frame with a 400 × 300 backdrop blur at sigma 12; blur_only: that blur
//                   recorded and submitted on the kept frame, alone
//   device_loss_rebuild: the GPU stack rebuilt after a loss, until the next full frame is presented
// The performance report's cost: run full_frame with VISTRAL_PERF=60 and without it.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <numeric>
#include <vector>

#include "vistral_hal/compositors.hpp"
#include "vistral_hal/raster.hpp"
#include "vistral_ui/a11y.hpp"
#include "vistral_ui/eventloop.hpp"
#include "vistral_ui_testing/harness.hpp"
#include "ui_big_view.hpp"

namespace {

namespace ui = vistral_ui;
namespace vc = vistral_compositor;
using namespace vistral_ui_testing;
using Clock = std::chrono::steady_clock;

void use_big_view() {
  reset_fake_app();
  script().view = [](const FakeState& s) { return ui_bench::big_view(s.counter); };
}

void full_frame(benchmark::State& state) {
  use_big_view();
  Harness h;
  h.settle();
  std::vector<double> ms;
  const auto partial_before = vistral_ui::eventloop::PARCIALES.load();
  for (auto _ : state) {
    const auto t0 = Clock::now();
    h.runtime().dispatch_model(vc::AnyMsg(FakeMsg{"m", 1}));
    h.pump();
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
  }
  std::sort(ms.begin(), ms.end());
  state.counters["mean_ms"] = std::accumulate(ms.begin(), ms.end(), 0.0) / static_cast<double>(ms.size());
  state.counters["p95_ms"] = ms[std::min(ms.size() - 1, ms.size() * 95 / 100)];
  state.counters["partial"] = static_cast<double>(vistral_ui::eventloop::PARCIALES.load() - partial_before);
}
BENCHMARK(full_frame)->Unit(benchmark::kMillisecond)->Iterations(200);

// Full frames of the big view with `extra` added, timed per message; mean and 95th percentile.
template <class Each>
void time_full_frames(benchmark::State& state, Harness& h, Each&& each) {
  std::vector<double> ms;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    h.runtime().dispatch_model(vc::AnyMsg(FakeMsg{"m", 1}));
    h.pump();
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    each();
  }
  std::sort(ms.begin(), ms.end());
  state.counters["mean_ms"] = std::accumulate(ms.begin(), ms.end(), 0.0) / static_cast<double>(ms.size());
  state.counters["p95_ms"] = ms[std::min(ms.size() - 1, ms.size() * 95 / 100)];
}

void over_frame(benchmark::State& state) {
  const bool popup = state.range(0) != 0;
  reset_fake_app();
  script().view = [popup](const FakeState& s) {
    if (!popup) return ui_bench::big_view(s.counter);
    return ui_bench::big_view(
        s.counter,
        FakeView::make()
            .style(at(450, 200, 300, 200))
            .background(vc::Color{0.95F, 0.95F, 0.97F, 1.0F})
            .radius(8.0)
            .shadow(vc::Shadow{vc::Color{0, 0, 0, 0.4F}, 12.0, 0.0, 6.0, 0.0})
            .over_layer(true),
        1);
  };
  Harness h;
  h.settle();
  ui::RuntimeState& st = h.state();
  std::uint64_t raster_frames = 0;
  auto texture = st.over_texture ? st.over_texture->texture : nullptr;
  auto print = st.over_fingerprint;
  time_full_frames(state, h, [&] {
    // A new texture or a new recorded fingerprint means the over scene was rasterised again.
    const auto now_texture = st.over_texture ? st.over_texture->texture : nullptr;
    if (now_texture != texture || st.over_fingerprint != print) ++raster_frames;
    texture = now_texture;
    print = st.over_fingerprint;
  });
  state.counters["raster_frames"] = static_cast<double>(raster_frames);
}
BENCHMARK(over_frame)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(200);

void blur_frame(benchmark::State& state) {
  reset_fake_app();
  script().view = [](const FakeState& s) {
    return ui_bench::big_view(s.counter, FakeView::make().style(at(400, 150, 400, 300)).backdrop_blur(12.0F), 1);
  };
  Harness h;
  h.settle();
  time_full_frames(state, h, [] {});
}
BENCHMARK(blur_frame)->Unit(benchmark::kMillisecond)->Iterations(200);

void blur_only(benchmark::State& state) {
  use_big_view();
  Harness h;
  h.settle();
  ui::RuntimeState& st = h.state();
  const auto& target = st.surface->target_view();
  for (auto _ : state) {
    vistral_hal::gpu::CommandEncoder encoder("bench-blur");
    st.blur_compositor->blur(*st.hal.device, *st.hal.queue, encoder, target, target.width(), target.height(),
                             vistral_hal::RectF{400, 150, 400, 300}, 12.0F);
    st.hal.queue->submit(encoder.finish());
  }
}
BENCHMARK(blur_only)->Unit(benchmark::kMillisecond);

void device_loss_rebuild(benchmark::State& state) {
  use_big_view();
  Harness h;
  h.settle();
  ui::RuntimeState& st = h.state();
  const auto views = record().views;
  for (auto _ : state) {
    st.device_lost = true;
    // The redraw that finds the device lost, the rebuild after it, and the full frame it asks for.
    h.runtime().window_event(h.loop(), st.window->id(), events::redraw_requested());
    h.pump();
  }
  if (st.device_lost) state.SkipWithError("the rebuild failed");
  state.counters["full_frames"] = static_cast<double>(record().views - views);
}
BENCHMARK(device_loss_rebuild)->Unit(benchmark::kMillisecond)->Iterations(30);

void fast_frame(benchmark::State& state) {
  use_big_view();
  Harness h;
  h.settle();
  const auto before = ui::eventloop::RETENIDOS.load();
  for (auto _ : state) h.redraw();
  state.counters["fast_frames"] = static_cast<double>(ui::eventloop::RETENIDOS.load() - before);
}
BENCHMARK(fast_frame)->Unit(benchmark::kMillisecond);

void raster_only(benchmark::State& state) {
  use_big_view();
  Harness h;
  h.settle();
  ui::RuntimeState& st = h.state();
  for (auto _ : state) {
    auto frame = st.surface->acquire();
    if (!frame) state.SkipWithError("acquire");
    benchmark::DoNotOptimize(vistral_hal::render(*st.renderer, st.hal, st.scene, *frame,
                                                 vistral_raster::BaseColor{0, 0, 0, 1}));
  }
}
BENCHMARK(raster_only)->Unit(benchmark::kMillisecond);

void message(benchmark::State& state) {
  use_big_view();
  Harness h;
  h.settle();
  for (auto _ : state) h.runtime().dispatch_model(vc::AnyMsg(FakeMsg{"m", 1}));
}
BENCHMARK(message)->Unit(benchmark::kMicrosecond);

void first_present(benchmark::State& state) {
  use_big_view();
  for (auto _ : state) {
    Harness h;
    h.pump();  // resume (window, GPU stack, init) and the first frame
    benchmark::DoNotOptimize(record().views);
  }
}
BENCHMARK(first_present)->Unit(benchmark::kMillisecond)->Iterations(10);

double cpu_seconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

void tick_cpu_share(benchmark::State& state) {
  use_big_view();
  script().init = [](FakeState&, const FakeHandle& handle) {
    handle.spawn_periodic(std::chrono::milliseconds(50), [] { return FakeMsg{"tick", 1}; });
  };
  Harness h;
  h.settle();
  for (auto _ : state) {
    const double cpu0 = cpu_seconds();
    const auto t0 = Clock::now();
    while (Clock::now() - t0 < std::chrono::seconds(3)) h.pump(std::chrono::milliseconds(100));
    const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
    state.counters["cpu_share_pct"] = 100.0 * (cpu_seconds() - cpu0) / wall;
  }
}
BENCHMARK(tick_cpu_share)->Unit(benchmark::kMillisecond)->Iterations(1);

void vigia_update(benchmark::State& state) {
  reset_fake_app();
  Harness h;
  h.settle();
  std::optional<ui::AnyState> model = std::move(h.state().model);
  for (auto _ : state)
    model.emplace(ui::eventloop::vigia::aplicar_update(ui_bench::idle_update_app(), std::move(*model),
                                                       vc::AnyMsg(FakeMsg{"m", 1}), h.runtime().handle));
  h.state().model = std::move(model);
}
BENCHMARK(vigia_update)->Unit(benchmark::kNanosecond);

void plain_update(benchmark::State& state) {
  reset_fake_app();
  Harness h;
  h.settle();
  ui::AnyState& model = *h.state().model;
  for (auto _ : state) ui_bench::idle_update_app().update(model, vc::AnyMsg(FakeMsg{"m", 1}), h.runtime().handle);
}
BENCHMARK(plain_update)->Unit(benchmark::kNanosecond);

void a11y_build_tree(benchmark::State& state) {
  use_big_view();
  Harness h;
  h.settle();
  const ui::RenderCache& cache = *h.state().render_cache;
  for (auto _ : state)
    benchmark::DoNotOptimize(ui::a11y::build_tree(cache.main.nodes, cache.main_layout, std::nullopt, "Vistral",
                                                  ui::a11y::TreeId::root()));
  state.counters["nodes"] = static_cast<double>(cache.main.nodes.size());
}
BENCHMARK(a11y_build_tree)->Unit(benchmark::kMicrosecond);

void a11y_null_push(benchmark::State& state) {
  use_big_view();
  Harness h;
  h.settle();
  for (auto _ : state) ui::eventloop::push_a11y_tree(h.state());
}
BENCHMARK(a11y_null_push)->Unit(benchmark::kNanosecond);

}  // namespace

int main(int argc, char** argv) { return ui_bench::run_benchmarks(argc, argv); }
