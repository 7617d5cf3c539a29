// The arrangement overview of a score of many empty tracks (20 000 and 100 000), the view that
// shows one lane per track, in a 1200 × 640 window on SDL's dummy driver:
//   view_build/N:   Melvo::view of that state, the view the runtime asks for per frame
//   first_frame/N:  the runtime started over that state: event loop, window, GPU stack and the
//                   first presented frame (view → mount → layout → paint → raster → present);
//                   counter ms per start
//   next_frame/N:   a message that changes what the overview shows (the mute switch of track 2
//                   or 3 toggled), then its frame; counters mean_ms and p95_ms
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include <vistral_ui/app.hpp>
#include <vistral_ui/eventloop.hpp>
#include <vistral_ui_testing/harness.hpp>
#include <vistral_widget_text_editor_core/clipboard.hpp>

#include "app_bench_env.hpp"
#include "dispositivos_mudos.hpp"
#include "melvo_app_vistral/melvo.hpp"

namespace {

namespace app = melvo_app_vistral;
namespace fs = std::filesystem;
namespace vc = vistral_compositor;
namespace ms = melvo_core::score;
using app::Melvo;
using app::msg::Msg;
using Clock = std::chrono::steady_clock;

std::size_t g_pistas = 100000;

ms::Score pistas_vacias(std::size_t n) {
  ms::Score score;
  for (std::size_t i = 0; i < n; ++i) {
    ms::Track t;
    t.name = "pista " + std::to_string(i + 1);
    score.add_track(std::move(t));
  }
  return score;
}

// The start-up state with the score in the overview. A detached handle: no tick runs behind
// the measurements.
app::appmodel::Model modelo_pistas() {
  bench_env::SinStderr callado;
  auto m = app::iniciar(app::Handle::detached(), std::make_shared<bench_mudos::Mudos>(),
                        std::make_shared<vistral_widget_text_editor_core::clipboard::MemClipboard>());
  m.editor = melvo_editor_core::EditorState::with_score(pistas_vacias(g_pistas));
  m.score_label = std::to_string(g_pistas) + " pistas";
  m.centre_mode = app::appmodel::kCentreOverview;
  m.proyectos.clear();
  m.proyectos.push_back(melvo_proyecto::Proyecto::nuevo(m.score_label, m.editor.score));
  m.active_proyecto = 0;
  return m;
}

struct MelvoPistas : Melvo {
  static State init(const app::Handle&) { return modelo_pistas(); }
};

void view_build(benchmark::State& state) {
  bench_env::Carpetas carpetas{"melvo-overview-bench"};
  g_pistas = static_cast<std::size_t>(state.range(0));
  const auto m = modelo_pistas();
  for (auto _ : state) {
    auto v = Melvo::view(m);
    benchmark::DoNotOptimize(v);
  }
}
BENCHMARK(view_build)->Arg(20000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3);

void first_frame(benchmark::State& state) {
  bench_env::Carpetas carpetas{"melvo-overview-bench"};
  bench_env::SinStderr callado;
  g_pistas = static_cast<std::size_t>(state.range(0));
  std::vector<double> ms;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    auto h = std::make_unique<vistral_ui_testing::Harness>(vistral_ui::app_table<MelvoPistas>());
    for (int pasada = 0; pasada < 1000 && !(h->runtime().window_state && h->state().render_cache); ++pasada) {
      if (!h->pump()) break;
    }
    if (!h->runtime().window_state || !h->state().render_cache) state.SkipWithError("no frame");
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    state.PauseTiming();
    h.reset();
    state.ResumeTiming();
  }
  std::sort(ms.begin(), ms.end());
  state.counters["median_ms"] = ms[ms.size() / 2];
}
BENCHMARK(first_frame)->Arg(20000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3);

void next_frame(benchmark::State& state) {
  bench_env::Carpetas carpetas{"melvo-overview-bench"};
  g_pistas = static_cast<std::size_t>(state.range(0));
  auto h = std::make_unique<vistral_ui_testing::Harness>(vistral_ui::app_table<MelvoPistas>());
  h->settle();
  h->clock().advance(std::chrono::seconds(2));
  h->redraw();
  h->settle();
  std::vector<double> ms;
  std::size_t i = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    h->runtime().dispatch_model(vc::AnyMsg(Msg{Msg::Edit{melvo_editor_core::cmd::ToggleTrackMute{1 + i++ % 2}}}));
    h->pump();
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
  }
  std::sort(ms.begin(), ms.end());
  state.counters["mean_ms"] = std::accumulate(ms.begin(), ms.end(), 0.0) / static_cast<double>(ms.size());
  state.counters["p95_ms"] = ms[std::min(ms.size() - 1, ms.size() * 95 / 100)];
}
BENCHMARK(next_frame)->Arg(20000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

BENCHMARK_MAIN();
