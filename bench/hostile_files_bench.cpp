// Small valid files whose play buffer and WAV export once took minutes or gigabytes, or gave
// samples that are not numbers, each loaded and mixed down as the application does. The files are
// those of the robustness tests (melvo-app-vistral/tests/hostile_files.hpp).
//   hostile_files_bench --fixtures DIR              writes the files into DIR
//   hostile_files_bench --render FILE [--sf2 BANK] [--sums]
//                                                    loads FILE, builds the play buffer (48 kHz)
//                                                    and the export (44.1 kHz), and prints the
//                                                    seconds of each and any sample that is not
//                                                    a number; exit 4 when there is one. With
//                                                    --sums, a checksum of each buffer's bits,
//                                                    to tell that a change to the render kept
//                                                    its samples
//   hostile_files_bench --close FILE                 loads FILE into a project and saves it, and
//                                                    writes it again as a score file with its
//                                                    clips, as closing the window does, and prints
//                                                    the seconds of each
//   hostile_files_bench --table DIR [--sf2 BANK] [--limit SECONDS]
//                                                    renders every file of DIR in a process of its
//                                                    own (pinned where this one is: run it under
//                                                    `taskset -c N`), and prints each one's
//                                                    processor seconds and peak memory against
//                                                    the bound of 10 s and 1 GiB; a run is
//                                                    stopped at SECONDS of processor time (60)
#include <signal.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <base/fs.hpp>
#include <melvo_app/clipstore.hpp>
#include <melvo_app/io.hpp>
#include <melvo_app_vistral/audio.hpp>
#include <melvo_core/json.hpp>
#include <melvo_editor_core/editor.hpp>
#include <melvo_midi/midi.hpp>
#include <melvo_midi/smf.hpp>
#include <melvo_proyecto/proyecto.hpp>

#include "../melvo/melvo-app-vistral/tests/hostile_files.hpp"
#include "score_or_midi.hpp"

namespace {

namespace fs = std::filesystem;
using melvo_core::score::Score;

constexpr double kBoundSeconds = 10.0;
constexpr double kBoundMiB = 1024.0;

int write_fixtures(const fs::path& dir) {
  if (!hostile_files::write_all(dir)) {
    std::fprintf(stderr, "cannot write the files into %s\n", dir.c_str());
    return 1;
  }
  for (const auto& entry : fs::recursive_directory_iterator(dir))
    if (entry.is_regular_file())
      std::printf("%s %ju bytes\n", entry.path().c_str(), static_cast<std::uintmax_t>(entry.file_size()));
  return 0;
}

double since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

std::size_t not_numbers(const melvo_synth::audio::AudioBuffer& b) {
  std::size_t n = 0;
  for (float x : b.samples) n += std::isfinite(x) ? 0 : 1;
  return n;
}

// FNV-1a over the samples' bits.
std::uint64_t checksum(const std::vector<float>& samples) {
  std::uint64_t h = 14695981039346656037ull;
  for (float x : samples) {
    std::uint32_t bits = 0;
    std::memcpy(&bits, &x, sizeof bits);
    h = (h ^ bits) * 1099511628211ull;
  }
  return h;
}

int render(const char* file, const char* bank, bool sums) {
  auto t = std::chrono::steady_clock::now();
  auto loaded = bench_files::load_score_or_midi(file);
  if (const int* error = std::get_if<int>(&loaded)) return *error;
  Score score = std::move(std::get<Score>(loaded));
  const double load = since(t);
  melvo_app_vistral::audio::OptionalRenderer renderer;
  if (bank != nullptr) {
    setenv("MELVO_SF2", bank, 1);
    renderer = melvo_app_vistral::audio::load_sf2(score.tracks, 48000).first;
    if (!renderer) return 3;
  }
  t = std::chrono::steady_clock::now();
  std::size_t play_frames = 0;
  std::size_t bad = 0;
  {
    // Dropped before the export, as a played buffer would be by then.
    const auto editor = melvo_editor_core::EditorState::with_score(score);
    const auto played = melvo_app_vistral::audio::build_play(editor, renderer, 48000, 0.0f, false);
    play_frames = played.first.frames();
    bad += not_numbers(played.first);
    if (sums)
      std::printf("%s: play buffer checksum %016jx\n", file,
                  static_cast<std::uintmax_t>(checksum(played.first.samples)));
  }
  const double play = since(t);
  t = std::chrono::steady_clock::now();
  const auto exported = melvo_app_vistral::audio::render_with_wave(score, renderer, 44100);
  const double wav = since(t);
  bad += not_numbers(exported);
  if (sums) std::printf("%s: export checksum %016jx\n", file, static_cast<std::uintmax_t>(checksum(exported.samples)));
  std::printf("%s: %zu tracks; load %.2f s, play buffer %.2f s (%zu frames), export %.2f s (%zu frames, peak %.4f)%s\n",
              file, score.tracks.size(), load, play, play_frames, wav, exported.frames(), exported.peak(),
              bad > 0 ? "; SAMPLES THAT ARE NOT NUMBERS" : "");
  return bad > 0 ? 4 : 0;
}

// What closing the window does with the score: the project saved, and the score file written
// again with its clips (as an auto-save of an edited score would).
int close_project(const char* file) {
  auto loaded = bench_files::load_score_or_midi(file);
  if (const int* error = std::get_if<int>(&loaded)) return *error;
  const fs::path dir = fs::temp_directory_path() / ("hostile-close-" + std::to_string(::getpid()));
  std::error_code ec;
  fs::create_directories(dir, ec);
  const Score score = std::move(std::get<Score>(loaded));
  auto proyecto = melvo_proyecto::Proyecto::nuevo("cierre", score);
  auto t = std::chrono::steady_clock::now();
  const auto saved = proyecto.guardar(dir / "cierre.melvoproj");
  const double project = since(t);
  const auto size = fs::file_size(dir / "cierre.melvoproj", ec);
  t = std::chrono::steady_clock::now();
  const auto written = melvo_app::io::write_score(score, dir / "cierre.melvo.json");
  const double json = since(t);
  fs::remove_all(dir, ec);
  if (!saved || !written) {
    std::fprintf(stderr, "%s\n", saved ? "the score file could not be written" : saved.error().to_string().c_str());
    return 1;
  }
  std::printf("%s: project saved in %.3f s (%ju bytes), score file with its clips in %.3f s\n", file, project,
              static_cast<std::uintmax_t>(size), json);
  return 0;
}

struct Run {
  int status = 0;
  double cpu = 0.0;
  double mib = 0.0;
  double wall = 0.0;
};

// This program with `args`, in a process of its own held to `limit` processor seconds.
Run run_child(const std::vector<std::string>& args, double limit) {
  std::vector<char*> argv;
  std::string self = fs::read_symlink("/proc/self/exe").string();
  argv.push_back(self.data());
  std::vector<std::string> copy = args;
  for (std::string& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  const auto t = std::chrono::steady_clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    const rlim_t seconds = static_cast<rlim_t>(limit);
    const rlimit cpu{seconds, seconds + 1};
    ::setrlimit(RLIMIT_CPU, &cpu);
    // Far above the bound, so a runaway render cannot take the machine's memory.
    const rlimit as{rlim_t{8} << 30, rlim_t{8} << 30};
    ::setrlimit(RLIMIT_AS, &as);
    const int null = ::open("/dev/null", O_WRONLY);
    if (null >= 0) ::dup2(null, STDOUT_FILENO);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  Run r;
  int status = 0;
  rusage usage{};
  ::wait4(pid, &status, 0, &usage);
  r.wall = since(t);
  r.status = status;
  r.cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
          static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  r.mib = static_cast<double>(usage.ru_maxrss) / 1024.0;
  return r;
}

int table(const fs::path& dir, const char* bank, double limit) {
  std::printf("%-34s %-11s %9s %9s %9s  %s\n", "file", "synthesis", "cpu s", "peak MiB", "wall s", "");
  int over = 0;
  for (const char* name : hostile_files::kLoading) {
    std::vector<std::string> args{"--render", (dir / name).string()};
    if (bank != nullptr) {
      args.push_back("--sf2");
      args.push_back(bank);
    }
    const Run r = run_child(args, limit);
    std::string note;
    if (WIFSIGNALED(r.status)) {
      note = WTERMSIG(r.status) == SIGXCPU || WTERMSIG(r.status) == SIGKILL ? "stopped at the limit" : "killed by a signal";
    } else if (WEXITSTATUS(r.status) == 4) {
      note = "samples that are not numbers";
    } else if (WEXITSTATUS(r.status) != 0) {
      note = "failed (exit " + std::to_string(WEXITSTATUS(r.status)) + ")";
    }
    const bool within = note.empty() && r.cpu <= kBoundSeconds && r.mib <= kBoundMiB;
    if (!within) ++over;
    std::printf("%-34s %-11s %9.2f %9.0f %9.2f  %s%s\n", name, bank != nullptr ? "SoundFont" : "oscillators", r.cpu,
                r.mib, r.wall, within ? "within" : "OVER", note.empty() ? "" : (" · " + note).c_str());
    std::fflush(stdout);
  }
  for (const auto& refused : hostile_files::kRefused) {
    auto s = melvo_app::io::load_score(dir / refused.file);
    const bool ok = !s && s.error().to_string().find(refused.field) != std::string::npos;
    if (!ok) ++over;
    std::printf("%-34s refused at load: %s\n", refused.file, s ? "NO, it loaded" : s.error().to_string().c_str());
  }
  const Run closed = run_child({"--close", (dir / hostile_files::kClipsAtZero).string()}, limit);
  // Closing the window waits for it: under a second.
  const bool closes = closed.status == 0 && closed.wall <= 1.0;
  if (!closes) ++over;
  std::printf("%-34s %-11s %9.2f %9.0f %9.2f  %s (the project and the score file saved)\n",
              hostile_files::kClipsAtZero, "closing", closed.cpu, closed.mib, closed.wall, closes ? "within" : "OVER");
  std::printf("%d over the bound of %.0f s and %.0f MiB\n", over, kBoundSeconds, kBoundMiB);
  return over > 0 ? 5 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> a(argv + 1, argv + argc);
  if (a.size() == 2 && a[0] == "--fixtures") return write_fixtures(a[1]);
  if (a.size() >= 2 && a[0] == "--render") {
    const char* bank = nullptr;
    bool sums = false;
    for (std::size_t i = 2; i < a.size(); ++i) {
      if (a[i] == "--sums") sums = true;
      else if (a[i] == "--sf2" && i + 1 < a.size()) bank = argv[2 + i++];
      else return 2;
    }
    return render(argv[2], bank, sums);
  }
  if (a.size() == 2 && a[0] == "--close") return close_project(argv[2]);
  if (a.size() >= 2 && a[0] == "--table") {
    const char* bank = nullptr;
    double limit = 60.0;
    for (std::size_t i = 2; i + 1 < a.size(); i += 2) {
      if (a[i] == "--sf2") bank = argv[i + 2];
      else if (a[i] == "--limit") limit = std::atof(argv[i + 2]);
      else return 2;
    }
    return table(a[1], bank, limit);
  }
  std::fprintf(stderr,
               "usage: hostile_files_bench --fixtures DIR | --render FILE [--sf2 BANK] [--sums] | --close FILE |"
               " --table DIR [--sf2 BANK] [--limit SECONDS]\n");
  return 2;
}
