// The side panels' widths file during a divider drag: every drag step is one update_persistente
// with a Resize (read the file, write its temporary sibling with a flush, rename it into place),
// beside the atomic write alone, the same write and rename without the flush (the flush's share)
// and the read of one width. Each case reports the median of single calls ("median_us").
// Files live in a fresh folder under $TMPDIR (or /tmp), which should be on a local disk.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <base/fs.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>
#include <vistral_widget_rag_sidebar/persistencia.hpp>
#include <vistral_widget_rag_sidebar/state.hpp>

namespace {

namespace fs = std::filesystem;
namespace pe = vistral_widget_rag_sidebar::persistencia;
namespace st = vistral_widget_rag_sidebar::state;

constexpr const char* kContent = "# anchos de los paneles\nizq=300\nder=312.5\n";

// A configuration folder of our own holding the application's widths file.
const fs::path& config_file() {
  static const fs::path file = [] {
    const fs::path root = fs::path(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") /
                          ("rag-sidebar-bench-" + std::to_string(getpid()));
    setenv("XDG_CONFIG_HOME", root.c_str(), 1);
    const fs::path f = *pe::ruta("melvo");
    fs::create_directories(f.parent_path());
    base::write_file(f, std::string_view(kContent)).value();
    std::atexit([] {
      std::error_code ec;
      fs::remove_all(fs::path(std::getenv("XDG_CONFIG_HOME")), ec);
    });
    return f;
  }();
  return file;
}

template <typename F>
void timed(benchmark::State& state, F call) {
  std::vector<double> us;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    call();
    us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
  }
  std::nth_element(us.begin(), us.begin() + static_cast<std::ptrdiff_t>(us.size() / 2), us.end());
  state.counters["median_us"] = us[us.size() / 2];
}

void BM_UpdatePersistenteResize(benchmark::State& state) {
  config_file();
  st::RagSidebarState s;
  s.width = 300;
  float step = 1.0f;
  timed(state, [&] {
    pe::update_persistente(s, st::msg::Resize{step}, "melvo", "izq");
    step = -step;
  });
}
BENCHMARK(BM_UpdatePersistenteResize)->Unit(benchmark::kMicrosecond)->MinTime(3.0);

void BM_WriteAtomicAlone(benchmark::State& state) {
  const fs::path& f = config_file();
  timed(state, [&] { base::write_atomic(f, std::string_view(kContent), "conf.tmp").value(); });
}
BENCHMARK(BM_WriteAtomicAlone)->Unit(benchmark::kMicrosecond)->MinTime(3.0);

// The same temporary write and rename without flushing the temporary file first.
void BM_WriteRenameWithoutFlush(benchmark::State& state) {
  const fs::path& f = config_file();
  const std::string tmp = f.string() + ".tmp";
  const std::string_view bytes(kContent);
  timed(state, [&] {
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) std::abort();
    ::close(fd);
    if (std::rename(tmp.c_str(), f.c_str()) != 0) std::abort();
  });
}
BENCHMARK(BM_WriteRenameWithoutFlush)->Unit(benchmark::kMicrosecond)->MinTime(3.0);

void BM_Ancho(benchmark::State& state) {
  config_file();
  timed(state, [&] { benchmark::DoNotOptimize(pe::ancho("melvo", "der")); });
}
BENCHMARK(BM_Ancho)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
