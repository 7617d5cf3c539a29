// The application's root views on the large score (16 tracks, 20 000 notes) in the piano roll,
// with both side panels docked (the left one with its drawer open), in a 1200 × 640 window on
// SDL's dummy driver:
//   view_build:     Melvo::view + Melvo::view_overlay, the views the runtime asks for per frame
//   full_frame/0:   a wheel line on the pitch rows (up, then down), then its frame: update → view
//                   → mount → layout → paint → raster → present; counters mean_ms and p95_ms
//   full_frame/1:   the selected note moved a semitone (up, then down), then its frame
//   idle_frame:     Msg::Tick with nothing playing, then what the loop does for it (the tick comes
//                   twenty times a second, so this is the idle cost: the tick changes nothing the
//                   views read, so no frame is built); counters mean_ms and p95_ms
//   unchanged_frame: Msg::MenuClose with no menu open, then its frame: a message that changes
//                   nothing on screen still builds its views, mounts, lays out and paints, and
//                   the frame ends after the fingerprint; counters mean_ms and p95_ms
//   Each frame benchmark also counts, over its messages, rebuilt (frames built after the message),
//   skipped (built frames that ended after the fingerprint, the window showing their picture
//   already), drawn (rasterised and presented), partial (drawn only where they changed) and
//   partial_px (the pixels such a frame drew, on average)
//   first_present:  the runtime started over the real init (demo score, dummy audio, private
//                   project and settings folders): event loop, window, GPU stack, init and the
//                   first presented frame; counters cold_ms (the first start in the process, the
//                   one a user sees) and warm_median_ms (later starts, with process-wide caches).
//                   Run it alone (--benchmark_filter=first_present): after the frame benchmarks
//                   the allocator keeps their large blocks mapped, and a start that reuses them
//                   skips most of the page faults a real start pays for its surfaces
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <numeric>
#include <optional>
#include <string>
#include <vector>

#include <vistral_ui/app.hpp>
#include <vistral_ui/eventloop.hpp>
#include <vistral_ui_testing/harness.hpp>
#include <vistral_widget_text_editor_core/clipboard.hpp>

#include "app_bench_env.hpp"
#include "big_score.hpp"
#include "dispositivos_mudos.hpp"
#include "melvo_app_vistral/melvo.hpp"

namespace {

namespace app = melvo_app_vistral;
namespace fs = std::filesystem;
namespace vc = vistral_compositor;
using app::Melvo;
using app::msg::Msg;
using Clock = std::chrono::steady_clock;

// The start-up state with the large score in the piano roll and a note selected. The handle is
// a detached one, so no 50 ms tick runs behind the measurements: the benchmark sends the ticks.
app::appmodel::Model modelo_grande() {
  bench_env::SinStderr callado;
  auto m = app::iniciar(app::Handle::detached(), std::make_shared<bench_mudos::Mudos>(),
                        std::make_shared<vistral_widget_text_editor_core::clipboard::MemClipboard>());
  m.editor = melvo_editor_core::EditorState::with_score(bench_big::score());
  m.editor.selected = std::pair<std::size_t, std::size_t>{3, 600};
  m.score_label = "bench 16 × 1250";
  m.centre_mode = app::appmodel::kCentreEditor;
  m.proyectos.clear();
  m.proyectos.push_back(melvo_proyecto::Proyecto::nuevo(m.score_label, m.editor.score));
  m.active_proyecto = 0;
  return m;
}

// The application over that state: everything else is Melvo's own.
struct MelvoGrande : Melvo {
  static State init(const app::Handle&) { return modelo_grande(); }
};

bool docked(const app::appmodel::Model& m) {
  return m.left_panel.fixed && !m.left_panel.auto_hide && m.right_panel.fixed && !m.right_panel.auto_hide;
}

void view_build(benchmark::State& state) {
  bench_env::Carpetas carpetas{"melvo-root-bench"};
  const auto m = modelo_grande();
  if (!docked(m)) state.SkipWithError("the side panels are not docked");
  for (auto _ : state) {
    auto v = Melvo::view(m);
    auto o = Melvo::view_overlay(m);
    benchmark::DoNotOptimize(v);
    benchmark::DoNotOptimize(o);
  }
}
BENCHMARK(view_build)->Unit(benchmark::kMicrosecond);

// The harness over the large state, past the slide-in of the centre view.
std::unique_ptr<vistral_ui_testing::Harness> arrancado() {
  auto h = std::make_unique<vistral_ui_testing::Harness>(vistral_ui::app_table<MelvoGrande>());
  h->settle();
  h->clock().advance(std::chrono::seconds(2));
  h->redraw();
  h->settle();
  return h;
}

void record_ms(benchmark::State& state, std::vector<double>& ms) {
  std::sort(ms.begin(), ms.end());
  state.counters["mean_ms"] = std::accumulate(ms.begin(), ms.end(), 0.0) / static_cast<double>(ms.size());
  state.counters["p95_ms"] = ms[std::min(ms.size() - 1, ms.size() * 95 / 100)];
}

// Each message sent, then its frame, timed together; `mensaje(i)` gives the i-th message.
template <class Mensaje>
void frames(benchmark::State& state, Mensaje&& mensaje) {
  bench_env::Carpetas carpetas{"melvo-root-bench"};
  auto h = arrancado();
  const auto& w = h->state().surface->configuration();
  if (w.width != 1200 || w.height != 640) state.SkipWithError("the window is not 1200 × 640");
  std::vector<double> ms;
  std::size_t i = 0;
  std::size_t rebuilt = 0;
  const auto skipped_before = vistral_ui::eventloop::OMITIDOS.load();
  const auto partial_before = vistral_ui::eventloop::PARCIALES.load();
  const auto partial_px_before = vistral_ui::eventloop::PIXELES_PARCIALES.load();
  for (auto _ : state) {
    const auto t0 = Clock::now();
    h->runtime().dispatch_model(vc::AnyMsg(mensaje(i++)));
    // A message that changed what the views read drops the last frame's render cache.
    if (!h->state().render_cache) ++rebuilt;
    h->pump();
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
  }
  record_ms(state, ms);
  const auto skipped = vistral_ui::eventloop::OMITIDOS.load() - skipped_before;
  state.counters["rebuilt"] = static_cast<double>(rebuilt);
  state.counters["skipped"] = static_cast<double>(skipped);
  state.counters["drawn"] = static_cast<double>(rebuilt - skipped);
  const auto partial = vistral_ui::eventloop::PARCIALES.load() - partial_before;
  state.counters["partial"] = static_cast<double>(partial);
  if (partial > 0)
    state.counters["partial_px"] =
        static_cast<double>(vistral_ui::eventloop::PIXELES_PARCIALES.load() - partial_px_before) / static_cast<double>(partial);
}

void full_frame(benchmark::State& state) {
  const bool nota = state.range(0) == 1;
  frames(state, [nota](std::size_t i) -> Msg {
    const std::int32_t paso = i % 2 == 0 ? 1 : -1;
    if (nota) return Msg::Edit{melvo_editor_core::cmd::MoveSelected{0.0f, paso}};
    return Msg::PitchScroll{paso};
  });
}
BENCHMARK(full_frame)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(200);

void idle_frame(benchmark::State& state) {
  frames(state, [](std::size_t) -> Msg { return Msg::Tick{}; });
}
BENCHMARK(idle_frame)->Unit(benchmark::kMillisecond)->Iterations(200);

void unchanged_frame(benchmark::State& state) {
  frames(state, [](std::size_t) -> Msg { return Msg::MenuClose{}; });
}
BENCHMARK(unchanged_frame)->Unit(benchmark::kMillisecond)->Iterations(200);

void first_present(benchmark::State& state) {
  bench_env::Carpetas carpetas{"melvo-root-bench"};
  bench_env::SinStderr callado;
  // The first start in the process pays for what later ones find ready (fonts, the GPU stack's
  // and the audio driver's first set-up): that one is the start a user sees.
  static std::optional<double> cold_ms;
  std::vector<double> ms;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    auto h = std::make_unique<vistral_ui_testing::Harness>(vistral_ui::app_table<Melvo>());
    // The first pass resumes (window, GPU stack, init) and draws; a frame is presented once the
    // render cache holds it.
    for (int pasada = 0; pasada < 1000 && !(h->runtime().window_state && h->state().render_cache); ++pasada) {
      if (!h->pump()) break;
    }
    if (!h->runtime().window_state || !h->state().render_cache) state.SkipWithError("no frame");
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    if (!cold_ms) cold_ms = ms.back();
    // Closing down (the audio device's and the tick's threads end) is not start-up.
    state.PauseTiming();
    h.reset();
    state.ResumeTiming();
  }
  std::sort(ms.begin(), ms.end());
  state.counters["cold_ms"] = *cold_ms;
  state.counters["warm_median_ms"] = ms[ms.size() / 2];
}
BENCHMARK(first_present)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

BENCHMARK_MAIN();
