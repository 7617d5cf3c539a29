// The application's dialogs are rebuilt on every frame while open (twenty times a second at
// least, by the tick), so each build and the generation dialog's mount and layout must stay far
// below a frame.
//   build/<dialog>:   building the dialog's view from its form
//   genesis_frame:    building, mounting and laying out the generation dialog (language model
//                     on, provider rows shown) at 1200 × 640 as the overlay tree, with the
//                     previous frame's layout table and the text shapes warm, as the runtime does
#include <benchmark/benchmark.h>

#include <optional>
#include <string>
#include <utility>

#include <vistral_compositor/render/medicion.hpp>
#include <vistral_compositor/render/montaje.hpp>

#include "melvo_app_vistral/appmodel.hpp"
#include "melvo_app_vistral/dialogs.hpp"
#include "melvo_app_vistral/escucha_dialog.hpp"
#include "melvo_app_vistral/genesis_dialog.hpp"
#include "melvo_app_vistral/llmhud.hpp"

namespace {

namespace app = melvo_app_vistral;

const vistral_theme::Theme& theme() {
  static const vistral_theme::Theme t = app::appmodel::tema_oscuro();
  return t;
}

app::genesis::GenesisForm genesis_form() {
  app::genesis::GenesisForm form;
  form.prompt.set_text("una balada triste en la menor");
  form.llm = true;
  return form;
}

template <class F>
void run_build(benchmark::State& state, F build) {
  for (auto _ : state) {
    auto view = build();
    benchmark::DoNotOptimize(view.node.children.data());
  }
}

void BM_BuildGenesis(benchmark::State& state) {
  const auto form = genesis_form();
  run_build(state, [&] { return app::genesis::dialog(form, 0, std::string("claude-x"), theme()); });
}
void BM_BuildInstrument(benchmark::State& state) {
  app::appmodel::InstrumentForm form;
  form.input.set_text("pad cálido y oscuro");
  form.llm = true;
  run_build(state, [&] { return app::dialogs::instrument(form, 0, std::nullopt, theme()); });
}
void BM_BuildSection(benchmark::State& state) {
  const auto form = app::secedit::SectionEditForm::make(3, "estribillo");
  run_build(state, [&] { return app::dialogs::section(form, theme()); });
}
void BM_BuildImport(benchmark::State& state) {
  app::appmodel::ImportWavForm form;
  form.input.set_text("/home/ana/voces/toma-3.wav");
  run_build(state, [&] { return app::dialogs::import_wav(form, theme()); });
}
void BM_BuildEscucha(benchmark::State& state) {
  app::appmodel::EscuchaForm form;
  form.source = "Piano";
  form.llm = true;
  run_build(state, [&] { return app::escucha::overlay(form, 4, std::nullopt, theme()); });
}
void BM_BuildLlmHud(benchmark::State& state) {
  std::string text;
  for (int i = 0; i < 40; ++i) text += "acordes: Am F C G · ";
  run_build(state, [&] { return app::llmhud::overlay(text, theme()); });
}

void BM_GenesisFrame(benchmark::State& state) {
  const auto form = genesis_form();
  vistral_layout::LayoutTree tree;
  vistral_text::Typesetter ts;
  std::optional<vistral_layout::ComputedLayout> table;
  std::size_t nodes = 0;
  auto frame = [&] {
    tree.clear();
    vistral_compositor::Mounted m = vistral_compositor::render::montaje::mount(
        tree, app::genesis::dialog(form, 0, std::string("claude-x"), theme()));
    const vistral_compositor::render::medicion::MeasureCallback measure(ts, m);
    auto out = tree.compute_with_measure_reciclando(m.root, 1200, 640, measure, std::move(table));
    if (!out) state.SkipWithError("layout failed");
    table = std::move(*out);
    nodes = m.nodes.size();
  };
  frame();  // the text shapes of the dialog's labels
  for (auto _ : state) frame();
  state.counters["nodes"] = static_cast<double>(nodes);
}

BENCHMARK(BM_BuildGenesis);
BENCHMARK(BM_BuildInstrument);
BENCHMARK(BM_BuildSection);
BENCHMARK(BM_BuildImport);
BENCHMARK(BM_BuildEscucha);
BENCHMARK(BM_BuildLlmHud);
BENCHMARK(BM_GenesisFrame);

}  // namespace

BENCHMARK_MAIN();
