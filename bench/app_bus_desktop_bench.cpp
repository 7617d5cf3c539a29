// Desktop entries and launching: discovery over 2 000 desktop files in three folders, the whole
// registry assembly with 200 app files on top, and starting a fake program through
// ProcessLauncher against a plain posix_spawnp of the same program.
#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <app_bus/defaults.hpp>
#include <app_bus/desktop.hpp>
#include <app_bus/launch.hpp>

// Measures desktop-entry discovery, registry assembly and process start against one temporary
// folder tree. Each benchmark calls tree() before its timed loop, so the first one to run pays for
// writing the files and the rest reuse them. The link between the tree and the measured calls is
// the process environment: the constructor points the XDG variables and PATH at the new folders,
// so tree() has to come before any lookup. The two start benchmarks run the same script with the
// same argument and iteration count, which makes their times comparable.
extern char** environ;

namespace {

namespace fs = std::filesystem;

// A user folder and two system folders holding 2 000 desktop files (some in subfolders, some
// hidden or not applications), 200 app files, and a fake program first on PATH.
struct Tree {
  // Overwrites the variables for the whole process, and does so last, once every file they lead to
  // has been written.
  Tree() {
    std::string tmpl = (fs::temp_directory_path() / "app-bus-desktop-bench-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so it needs a writable buffer, and root is taken
    // from it only afterwards.
    if (::mkdtemp(tmpl.data()) == nullptr) std::abort();
    root = tmpl;
    const fs::path dirs[3] = {root / "user/applications", root / "sys1/applications", root / "sys2/applications"};
    for (int i = 0; i < 2000; ++i) {
      fs::path dir = dirs[i % 3];
      // Every tenth file goes one level deeper: i = 10 lands in sys1/applications/vendor3, since
      // 10 % 3 = 1 and 10 % 7 = 3.
      if (i % 10 == 0) dir /= "vendor" + std::to_string(i % 7);
      fs::create_directories(dir);
      std::ofstream f(dir / ("app" + std::to_string(i) + ".desktop"));
      f << "[Desktop Entry]\nVersion=1.0\nType=" << (i % 50 == 0 ? "Link" : "Application") << "\n"
        << "Name=Aplicación " << i << "\nName[es]=Aplicación " << i << "\nGenericName=Programa\n"
        << "Comment=Una aplicación de prueba con un comentario algo largo\n"
        << "Exec=programa-" << i << " --abrir %U\nIcon=icono-" << i << "\nTerminal=false\n"
        << "Categories=GTK;Utility;" << (i % 3 == 0 ? "AudioVideo;" : "") << "\n"
        << "MimeType=text/plain;image/png;x-scheme-handler/app" << i << ";\n"
        << (i % 40 == 0 ? "NoDisplay=true\n" : "") << "\n[Desktop Action nueva]\nName=Nueva ventana\n"
        << "Exec=programa-" << i << " --nueva\n";
    }
    const fs::path apps = root / "config/soramund/apps";
    fs::create_directories(apps);
    for (int i = 0; i < 200; ++i) {
      std::ofstream(apps / ("app" + std::to_string(i) + ".toml"))
          << "id = \"app" << i << "\"\nlabel = \"Propia " << i << "\"\nicon = \"◆\"\ncategory = \"Oficina\"\n"
          << "handles = [\"text/plain\"]\n\n[launch]\nexec = \"propia-" << i << "\"\nargs = [\"%f\"]\n";
    }
    fs::create_directories(root / "bin");
    // The temporary stream closes at the end of the statement, so the script is complete on disk
    // before anything executes it.
    std::ofstream(root / "bin/falso") << "#!/bin/sh\nexit 0\n";
    fs::permissions(root / "bin/falso", fs::perms::owner_all);

    ::setenv("XDG_DATA_HOME", (root / "user").c_str(), 1);
    ::setenv("XDG_DATA_DIRS", ((root / "sys1").string() + ":" + (root / "sys2").string()).c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    ::setenv("PATH", ((root / "bin").string() + ":/usr/bin:/bin").c_str(), 1);
  }
  ~Tree() { fs::remove_all(root); }
  fs::path root;
};

// Built on first use and kept until the process exits, when the destructor deletes the folders.
Tree& tree() {
  static Tree t;
  return t;
}

void BM_DiscoverDesktop2000(benchmark::State& state) {
  tree();
  for (auto _ : state) {
    auto entries = app_bus::discover_desktop_entries();
    benchmark::DoNotOptimize(entries.data());
    state.counters["entries"] = static_cast<double>(entries.size());
  }
}
BENCHMARK(BM_DiscoverDesktop2000)->Unit(benchmark::kMillisecond);

void BM_WithDefaults(benchmark::State& state) {
  tree();
  for (auto _ : state) {
    auto r = app_bus::AppRegistry::with_defaults();
    benchmark::DoNotOptimize(r.entries.data());
    state.counters["entries"] = static_cast<double>(r.entries.size());
  }
}
BENCHMARK(BM_WithDefaults)->Unit(benchmark::kMillisecond);

// Children are collected outside the timed part, a batch at a time.
constexpr int kBatch = 100;

void BM_ProcessLauncherStart(benchmark::State& state) {
  tree();
  app_bus::ProcessLauncher launcher;
  const app_bus::AppEntry entry{"falso", "Falso", {}, {}, {}, app_bus::Exec{"falso", {"--abrir"}}};
  for (auto _ : state) {
    auto r = launcher.launch(entry);
    // Two checks: the outer result must hold a value, and that value must itself be true.
    if (!r || !*r) state.SkipWithError("not started");
  }
}
BENCHMARK(BM_ProcessLauncherStart)->Unit(benchmark::kMicrosecond)->Iterations(1000);

void BM_PlainPosixSpawnp(benchmark::State& state) {
  tree();
  std::vector<pid_t> pids;
  // argv takes pointers to non-const char, hence local arrays instead of string literals.
  char prog[] = "falso";
  char arg[] = "--abrir";
  char* argv[] = {prog, arg, nullptr};
  for (auto _ : state) {
    pid_t pid = -1;
    if (::posix_spawnp(&pid, prog, nullptr, nullptr, argv, environ) != 0) state.SkipWithError("not started");
    pids.push_back(pid);
    // At 1000 iterations this pauses the clock ten times, keeping at most 100 uncollected
    // children.
    if (pids.size() == kBatch) {
      state.PauseTiming();
      for (pid_t p : pids) ::waitpid(p, nullptr, 0);
      pids.clear();
      state.ResumeTiming();
    }
  }
  // Collects a last partial batch; 1000 iterations leave none, while 1050 would leave 50.
  for (pid_t p : pids) ::waitpid(p, nullptr, 0);
}
BENCHMARK(BM_PlainPosixSpawnp)->Unit(benchmark::kMicrosecond)->Iterations(1000);

}  // namespace

BENCHMARK_MAIN();
