// The suite registry and message bus: building and querying a registry of 10 000 entries, reading
// a folder of 500 app files (and the share of that which is TOML parsing alone), and publishing a
// one-text event to 8 subscribers against the same number of plain mutex-guarded deque pushes.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include <app_bus/app_file.hpp>
#include <app_bus/bus.hpp>
#include <app_bus/registry.hpp>

namespace {

namespace fs = std::filesystem;

std::vector<app_bus::AppEntry> make_entries(std::size_t n) {
  static const char* kTypes[] = {"text/plain", "image/", "audio/", "video/mp4", "text/html", "application/pdf",
                                 "x-scheme-handler/https", "inode/directory"};
  std::mt19937 rng(7);
  std::vector<app_bus::AppEntry> out;
  out.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    app_bus::AppEntry e;
    e.id = "app-" + std::to_string(i) + ".desktop";
    // Labels of two or three random syllable words, like application names.
    static const char* kSyl[] = {"ma", "ri", "so", "lu", "ne", "ta", "vo", "ki", "dre", "pla", "ción", "mú"};
    for (std::size_t w = 0; w < 2 + rng() % 2; ++w) {
      if (w > 0) e.label += ' ';
      for (std::size_t s = 0; s < 2 + rng() % 2; ++s) e.label += kSyl[rng() % 12];
      if (w == 0) e.label[0] = static_cast<char>(e.label[0] - 'a' + 'A');
    }
    e.icon = "icono";
    e.category = "Accesorios";
    for (std::size_t k = 0; k < 1 + rng() % 3; ++k) e.handles.push_back(kTypes[rng() % 8]);
    e.launch = app_bus::Exec{"programa-" + std::to_string(i), {"%U"}};
    out.push_back(std::move(e));
  }
  return out;
}

void BM_RegistryMake10k(benchmark::State& state) {
  const auto entries = make_entries(10000);
  for (auto _ : state) {
    state.PauseTiming();
    auto copy = entries;
    state.ResumeTiming();
    auto r = app_bus::AppRegistry::make(std::move(copy));
    benchmark::DoNotOptimize(r.entries.data());
    // Freeing the 10 000 entries is not part of building the registry.
    state.PauseTiming();
    r = {};
    state.ResumeTiming();
  }
}
BENCHMARK(BM_RegistryMake10k)->Unit(benchmark::kMillisecond);

void BM_HandlersFor10k(benchmark::State& state) {
  const auto r = app_bus::AppRegistry::make(make_entries(10000));
  for (auto _ : state) {
    auto h = r.handlers_for("image/png");
    benchmark::DoNotOptimize(h.data());
  }
}
BENCHMARK(BM_HandlersFor10k)->Unit(benchmark::kMicrosecond);

// 500 app files of every launch kind in a temporary configuration folder.
struct AppsFolder {
  AppsFolder() {
    std::string tmpl = (fs::temp_directory_path() / "app-bus-bench-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr) std::abort();
    root = tmpl;
    const fs::path apps = root / "soramund" / "apps";
    fs::create_directories(apps);
    for (const auto& e : make_entries(500)) {
      auto entry = e;
      const std::size_t i = texts.size();
      if (i % 3 == 1) entry.launch = app_bus::Action{"accion-" + std::to_string(i)};
      if (i % 3 == 2) entry.launch = app_bus::Wasm{"0123456789abcdef0123456789abcdef", "concesion"};
      texts.push_back(app_bus::entry_to_toml(entry).value());
      std::ofstream(apps / (entry.id + ".toml")) << texts.back();
    }
    ::setenv("XDG_CONFIG_HOME", root.c_str(), 1);
  }
  ~AppsFolder() { fs::remove_all(root); }
  fs::path root;
  std::vector<std::string> texts;
};

AppsFolder& folder() {
  static AppsFolder f;
  return f;
}

void BM_Discover500(benchmark::State& state) {
  folder();
  for (auto _ : state) {
    auto r = app_bus::AppRegistry::discover();
    if (r.entries.size() != 500) state.SkipWithError("not every file was read");
    benchmark::DoNotOptimize(r.entries.data());
  }
}
BENCHMARK(BM_Discover500)->Unit(benchmark::kMillisecond);

void BM_ParseEntries500(benchmark::State& state) {
  const auto& texts = folder().texts;
  for (auto _ : state) {
    for (const auto& t : texts) {
      auto e = app_bus::parse_entry(t);
      benchmark::DoNotOptimize(e);
    }
  }
}
BENCHMARK(BM_ParseEntries500)->Unit(benchmark::kMillisecond);

constexpr int kSubscribers = 8;
constexpr int kDrainEvery = 1024;

void BM_Publish8(benchmark::State& state) {
  app_bus::Bus bus;
  std::vector<app_bus::Receiver> receivers;
  for (int i = 0; i < kSubscribers; ++i) receivers.push_back(bus.subscribe());
  int n = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(bus.publish(app_bus::AppFocused{"notas"}));
    if (++n % kDrainEvery == 0) {
      state.PauseTiming();
      for (auto& r : receivers) {
        while (r.try_recv()) {
        }
      }
      state.ResumeTiming();
    }
  }
}
BENCHMARK(BM_Publish8);

// The peer: the same number of copies pushed into plain mutex-guarded deques. In both, the queues
// are emptied every 1024 events outside the timed part.
void BM_PlainDequePush8(benchmark::State& state) {
  struct Queue {
    std::mutex m;
    std::deque<app_bus::BusEvent> q;
  };
  std::vector<Queue> queues(kSubscribers);
  int n = 0;
  for (auto _ : state) {
    app_bus::BusEvent event = app_bus::AppFocused{"notas"};
    for (auto& q : queues) {
      std::lock_guard lock(q.m);
      q.q.push_back(event);
    }
    if (++n % kDrainEvery == 0) {
      state.PauseTiming();
      for (auto& q : queues) {
        std::lock_guard lock(q.m);
        q.q.clear();
      }
      state.ResumeTiming();
    }
  }
}
BENCHMARK(BM_PlainDequePush8);

}  // namespace

BENCHMARK_MAIN();
