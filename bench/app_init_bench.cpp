// Start-up of the application state (it runs before the first frame) with the demo score, fake
// devices and no SoundFont, and the copies of messages that views store and fire on every frame.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include <melvo_app_vistral/melvo.hpp>
#include <vistral_widget_text_editor_core/clipboard.hpp>

#include "dispositivos_mudos.hpp"

namespace {

namespace app = melvo_app_vistral;
using app::msg::Msg;

using bench_mudos::Mudos;

void BM_Init(benchmark::State& state) {
  const auto dir = std::filesystem::temp_directory_path() / ("melvo-init-bench-" + std::to_string(::getpid()));
  ::setenv("MELVO_PROJ_DIR", (dir / "proyectos").c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
  ::unsetenv("MELVO_SCORE_JSON");
  ::unsetenv("MELVO_SF2");
  auto dispositivos = std::make_shared<Mudos>();
  auto clipboard = std::make_shared<vistral_widget_text_editor_core::clipboard::MemClipboard>();
  const auto handle = app::Handle::detached();
  // The two start-up lines go to standard error on every run; keep them out of the report.
  const int err = ::dup(2);
  const int nulo = ::open("/dev/null", O_WRONLY);
  if (nulo >= 0) ::dup2(nulo, 2);
  for (auto _ : state) {
    auto m = app::iniciar(handle, dispositivos, clipboard);
    benchmark::DoNotOptimize(m);
  }
  ::dup2(err, 2);
  ::close(err);
  if (nulo >= 0) ::close(nulo);
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_Init)->Unit(benchmark::kMillisecond);

void BM_CopyEdit(benchmark::State& state) {
  const Msg m = Msg::Edit{melvo_editor_core::cmd::MoveSelected{}};
  for (auto _ : state) {
    Msg copia = m;
    benchmark::DoNotOptimize(copia);
  }
}
BENCHMARK(BM_CopyEdit);

void BM_CopyLlmChunk200(benchmark::State& state) {
  const Msg m = Msg::LlmChunk{std::string(200, 'a')};
  for (auto _ : state) {
    Msg copia = m;
    benchmark::DoNotOptimize(copia);
  }
}
BENCHMARK(BM_CopyLlmChunk200);

}  // namespace

BENCHMARK_MAIN();
