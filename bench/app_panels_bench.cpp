// The side panels and the chord-song panel are rebuilt on every view (twenty times a second at
// least, by the tick), so building each must stay far below a frame:
//   left_sidebar:   20 projects, the active one with 100 versions, a score of 64 tracks, both
//                   sections open, the drawer open
//   right_sidebar:  the track page of the inspector on 64 tracks (a row and two sliders each)
//   acordes_body:   the chord-song panel with 32 slots and 22 patterns (11 of them the user's)
#include <benchmark/benchmark.h>

#include <string>
#include <utility>

#include "melvo_app_vistral/acordes_view.hpp"
#include "melvo_app_vistral/appmodel.hpp"
#include "melvo_app_vistral/chrome_panels.hpp"

namespace {

namespace app = melvo_app_vistral;
namespace ms = melvo_core::score;

const vistral_theme::Theme& theme() {
  static const vistral_theme::Theme t = app::appmodel::tema_oscuro();
  return t;
}

ms::Score tracks(std::size_t n) {
  ms::Score s;
  for (std::size_t i = 0; i < n; ++i) {
    ms::Track t;
    t.name = "pista " + std::to_string(i + 1);
    t.mute = i % 5 == 0;
    t.volume = 0.8f;
    s.add_track(std::move(t));
  }
  return s;
}

app::appmodel::Model panels_state() {
  app::appmodel::Model state;
  for (int p = 0; p < 20; ++p) {
    state.proyectos.push_back(melvo_proyecto::Proyecto::nuevo("proyecto " + std::to_string(p), ms::Score{}));
  }
  melvo_proyecto::Proyecto& active = state.proyectos[3];
  ms::Score s = tracks(4);
  for (int v = 1; v <= 100; ++v) {
    s.tempo_bpm = 60.0f + static_cast<float>(v);
    active.set_score(s);
    active.push("ana", "versión " + std::to_string(v), static_cast<std::uint64_t>(v));
  }
  state.active_proyecto = 3;
  state.editor.score = tracks(64);
  state.editor.active_track = 7;
  state.left_panel.open = 3;
  state.right_panel.open = app::chrome::kPaginaPistas;
  return state;
}

void BM_LeftSidebar(benchmark::State& st) {
  const app::appmodel::Model state = panels_state();
  for (auto _ : st) {
    auto view = app::proyecto::left_sidebar(state, theme());
    benchmark::DoNotOptimize(view.node.children.data());
  }
}
BENCHMARK(BM_LeftSidebar)->Unit(benchmark::kMicrosecond);

void BM_RightSidebar(benchmark::State& st) {
  const app::appmodel::Model state = panels_state();
  for (auto _ : st) {
    auto view = app::chrome::right_sidebar(state, theme());
    benchmark::DoNotOptimize(view.node.children.data());
  }
}
BENCHMARK(BM_RightSidebar)->Unit(benchmark::kMicrosecond);

void BM_AcordesBody(benchmark::State& st) {
  app::acordes::Estado e;
  namespace a = app::acordes::accion;
  while (e.cancion.progresion.ranuras.size() < 32) app::acordes::aplicar(e, a::Grado{e.cancion.progresion.ranuras.size() % 7});
  while (e.banco.patrones.size() < 22) app::acordes::aplicar(e, a::NuevoRitmo{});
  e.ranura_sel = 5;
  e.patron_sel = 2;
  for (auto _ : st) {
    auto view = app::acordes::body(e, theme(), false);
    benchmark::DoNotOptimize(view.node.children.data());
  }
}
BENCHMARK(BM_AcordesBody)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
