// Settings loads: the four layers (user file, credentials file, context file, two stored secret
// documents) merged over the defaults and decoded, and the text decoder of one full record.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "base/fs.hpp"
#include "orvo_config/config.hpp"
#include "orvo_config/secret_store.hpp"

namespace fs = std::filesystem;
namespace oc = orvo_config;

namespace {

// Serves two benchmarks: Fixture writes it out as config.json, and BM_DecodeRecordText decodes it
// straight from memory, so an edit here shifts both timings. It holds no api_key, which leaves
// that field to the other layers.
constexpr const char* kUser = R"({
  "theme_variant": "dark",
  "lang": "en-US",
  "modules": {"drovan": false, "extra": true},
  "entrada": {"rueda_raton": "natural", "rueda_touchpad": "natural"},
  "ai": {
    "llm": {"backend": "anthropic", "model": "claude", "endpoint": ""},
    "principal_nombre": "casa",
    "ias": [{"nombre": "local", "backend": "ollama", "model": "llama", "endpoint": "http://localhost:11434"}],
    "por_rol": {"genesis": "local"},
    "semantic": {"enabled": true, "socket": "/run/sem.sock", "dim": 384},
    "voz": {"stt": "whisper", "wake": true}
  },
  "agente": {"perfil": "dev", "observe": true, "root": false, "autoridades": ["a", "b"], "escritorios": [1, 2, 3]},
  "cuota": {"historias": 12},
  "korvane": {"reactiva": false}
})";

// A settings folder of its own with every layer present, and a memory store holding both
// stored secret documents.
class Fixture {
 public:
  // Changes state of the whole process, the environment variable and the installed secret store,
  // so it has to be built before the first load and outlive the last.
  Fixture() {
    // The process id keeps concurrent runs apart, but fixtures within one process get the same
    // path and must not overlap in lifetime.
    root_ = fs::temp_directory_path() / ("settings-bench-" + std::to_string(::getpid()));
    fs::create_directories(root_ / "orvo");
    ::setenv("XDG_CONFIG_HOME", root_.c_str(), 1);
    (void)base::write_file(root_ / "orvo" / "config.json", kUser);
    (void)base::write_file(root_ / "orvo" / "credenciales.json", R"({"ai":{"llm":{"api_key":"k-file"}}})");
    (void)base::write_file(root_ / "orvo" / "context.json", R"({"theme_variant":"sunset","agente":{"sesion":"s1"}})");
    // The user document repeats a key that credenciales.json also sets, "k-store" against
    // "k-file", so the loaded value shows which layer won.
    auto store = std::make_shared<oc::MemorySecretStore>();
    (void)store->replace("orvo/user", R"({"ai":{"llm":{"api_key":"k-store"}}})");
    (void)store->replace("orvo/context", R"({"ai":{"voz":{"llamado":"hola"}}})");
    previous_ = oc::set_secret_store(store);
  }
  ~Fixture() {
    oc::set_secret_store(previous_);
    // Taking an error_code makes filesystem failures come back as a value; an exception leaving a
    // destructor would end the process.
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

 private:
  fs::path root_;
  std::shared_ptr<oc::SecretStore> previous_;
};

void BM_LoadFourLayers(benchmark::State& state) {
  Fixture fixture;
  // Checked once, outside the timing. After SkipWithError the loop below runs no iterations, so no
  // early return is needed.
  if (oc::OrvoConfig::load().ai.llm.api_key != "k-store") state.SkipWithError("layers not merged");
  for (auto _ : state) benchmark::DoNotOptimize(oc::OrvoConfig::load());
}
BENCHMARK(BM_LoadFourLayers);

void BM_DecodeRecordText(benchmark::State& state) {
  if (!oc::OrvoConfig::from_json_text(kUser)) state.SkipWithError("record does not decode");
  for (auto _ : state) benchmark::DoNotOptimize(oc::OrvoConfig::from_json_text(kUser));
}
BENCHMARK(BM_DecodeRecordText);

void BM_EncodeDefaults(benchmark::State& state) {
  // Built ahead of the loop so that only to_json is timed.
  const oc::OrvoConfig config = oc::OrvoConfig::defaults();
  for (auto _ : state) benchmark::DoNotOptimize(config.to_json());
}
BENCHMARK(BM_EncodeDefaults);

}  // namespace

BENCHMARK_MAIN();
