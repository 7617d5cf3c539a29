// The menu bar's model and the toolbar are rebuilt on every frame (the menu also on every key of
// an open drop-down), and switching projects stores, writes and reopens whole scores:
//   app_menu:          building the application menu (22 entries, five of them localised)
//   toolbar_bar:       building the toolbar's view for the track editor with the voice group (every
//                      group shown, 31 items)
//   select_proyecto:   Msg::SelectProyecto through the update function between two projects of a
//                      16-track, 20 000-note score without audio, the left project's file written
//   guardar_proyecto:  writing that project's file alone (200 KB), over and over; its large
//                      buffers come fresh from the kernel on each call here, which costs more
//                      page faults than inside the switch
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include <melvo_core/score.hpp>

#include "melvo_app_vistral/chrome_toolbar.hpp"
#include "melvo_app_vistral/menu_app.hpp"
#include "melvo_app_vistral/update.hpp"
#include "big_score.hpp"

namespace {

namespace app = melvo_app_vistral;
namespace ms = melvo_core::score;
namespace fs = std::filesystem;

// No devices: nothing here plays; the clock is the machine's.
class SinDispositivos final : public app::dispositivos::Dispositivos {
 public:
  std::expected<std::unique_ptr<app::dispositivos::Salida>, std::string> abrir_salida() override {
    return std::unexpected(std::string("sin salida"));
  }
  std::expected<std::unique_ptr<app::dispositivos::Entrada>, std::string> abrir_entrada() override {
    return std::unexpected(std::string("sin entrada"));
  }
  app::dispositivos::Instante ahora() const override { return std::chrono::steady_clock::now(); }
};

using bench_big::crowded;

struct Carpeta {
  fs::path path = fs::temp_directory_path() / ("melvo-menus-bench-" + std::to_string(::getpid()));
  Carpeta() { fs::create_directories(path); }
  ~Carpeta() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

app::appmodel::Model modelo(const fs::path& dir) {
  app::appmodel::Model m;
  m.dispositivos = std::make_shared<SinDispositivos>();
  m.theme = app::appmodel::tema_oscuro();
  m.proj_dir = dir / "proyectos";
  m.editor = melvo_editor_core::EditorState::with_score(crowded(7));
  m.proyectos.push_back(melvo_proyecto::Proyecto::nuevo("uno", m.editor.score));
  m.proyectos.push_back(melvo_proyecto::Proyecto::nuevo("dos", crowded(11)));
  return m;
}

void BM_AppMenu(benchmark::State& state) {
  for (auto _ : state) {
    auto menu = app::app_menu();
    benchmark::DoNotOptimize(menu.menus.data());
  }
}

void BM_ToolbarBar(benchmark::State& state) {
  app::appmodel::Model m;
  m.theme = app::appmodel::tema_oscuro();
  ms::Score s;
  ms::Track voz;
  voz.name = "voz";
  voz.audio = melvo_core::audio_clip::AudioClip{};
  voz.audio->samples = std::vector<float>(44100, 0.1f);
  s.add_track(std::move(voz));
  m.editor = melvo_editor_core::EditorState::with_score(std::move(s));
  m.centre_mode = app::appmodel::kCentreEditor;
  m.playing = true;
  for (auto _ : state) {
    auto view = app::chrome::toolbar_bar(m, m.theme);
    benchmark::DoNotOptimize(view.node.children.data());
  }
}

void BM_SelectProyecto(benchmark::State& state) {
  const Carpeta dir;
  app::appmodel::Model m = modelo(dir.path);
  const auto handle = app::Handle::detached();
  std::size_t destino = 1;
  for (auto _ : state) {
    m = app::update::actualizar(std::move(m), app::msg::Msg::SelectProyecto{destino}, handle);
    destino = 1 - destino;
  }
  if (m.active_proyecto == destino || m.status.rfind("proyecto «", 0) != 0) state.SkipWithError(m.status.c_str());
  for (const char* f : {"uno.melvoproj", state.iterations() > 1 ? "dos.melvoproj" : "uno.melvoproj"})
    if (!fs::exists(dir.path / "proyectos" / f)) state.SkipWithError("a project file was not written");
}

void BM_GuardarProyecto(benchmark::State& state) {
  const Carpeta dir;
  app::appmodel::Model m = modelo(dir.path);
  for (auto _ : state) app::update::guardar_proyecto_activo(m);
  if (!m.status.empty()) state.SkipWithError(m.status.c_str());
}

BENCHMARK(BM_AppMenu)->Name("app_menu");
BENCHMARK(BM_ToolbarBar)->Name("toolbar_bar");
BENCHMARK(BM_SelectProyecto)->Name("select_proyecto")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GuardarProyecto)->Name("guardar_proyecto")->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
