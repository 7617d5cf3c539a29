// Small valid files whose play buffer and WAV export once took minutes or gigabytes, or gave
// samples that are not numbers, each loaded and mixed down as the application does. The files are
// those of the robustness tests (melvo-app-vistral/tests/hostile_files.hpp) and two of the bench's
// own, whose play buffer once cost many times their export:
//   many-staggered-tracks.melvo.json  10 000 tracks of one 1-beat note, starting 0.01 beat apart
//                                     (a 50-s song)
//   long-notes-100k-dense.melvo.json  one track of 100 000 notes of 1e30 beats, starting 0.001
//                                     beat apart (the 30-minute bound)
//   hostile_files_bench --fixtures DIR              writes the files into DIR
//   hostile_files_bench --render FILE [--sf2 BANK] [--sums] [--only play|export] [--warm-pages]
//                                                    loads FILE, builds the play buffer (48 kHz)
//                                                    and the export (44.1 kHz), and prints the
//                                                    seconds of each (wall clock and the
//                                                    process's processor time) and any sample
//                                                    that is not a number; exit 4 when there is
//                                                    one. With --sums, a checksum of each
//                                                    buffer's bits, to tell that a change to the
//                                                    render kept its samples. With --only, one of
//                                                    the two alone (to profile it). Before either,
//                                                    a note is rendered both ways (what the first
//                                                    render of a process pays once). Each render
//                                                    writes into fresh pages, as a window's first
//                                                    render of a file does, and pays for faulting
//                                                    them in. With --warm-pages, as many fresh
//                                                    pages as the play buffer takes are faulted in
//                                                    and given back first: on a virtual machine
//                                                    the first touch of memory the host had taken
//                                                    back costs up to a few seconds, which would
//                                                    fall on whichever render came first (the
//                                                    kernel still clears the pages the renders
//                                                    take; a figure to compare, not the one the
//                                                    bounds hold for)
//   hostile_files_bench --progress FILE [--sf2 BANK] renders FILE's export as the window does,
//                                                    steered, and prints when its progress first
//                                                    rose above 0 and the longest stretch with no
//                                                    new value
//   hostile_files_bench --close FILE                 loads FILE into a project and saves it, and
//                                                    writes it again as a score file with its
//                                                    clips, as closing the window does, and prints
//                                                    the seconds of each
//   hostile_files_bench --table DIR [--sf2 BANK] [--limit SECONDS] [--runs N] [--warm-pages]
//                                                    renders every file of DIR, its play buffer
//                                                    and its export each in a process of its own
//                                                    (pinned where this one is: run it under
//                                                    `taskset -c N`), and prints the processor
//                                                    seconds of the load, the note and the play
//                                                    buffer with the export's, and the peak memory,
//                                                    against the bound of 10 s and 1 GiB, and the play
//                                                    buffer's processor time over the export's
//                                                    (the bound 1.3 for the oscillators; 48 over
//                                                    44.1 kHz alone is 1.09); medians of N runs
//                                                    (1), the largest peak; a run is stopped at
//                                                    SECONDS of processor time (60)
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <utility>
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
#include <melvo_synth/audio.hpp>
#include <melvo_synth/mixdown.hpp>
#include <melvo_synth/renderer.hpp>

#include "../melvo/melvo-app-vistral/tests/hostile_files.hpp"
#include "score_or_midi.hpp"

namespace {

namespace fs = std::filesystem;
using melvo_core::score::Score;

constexpr double kBoundSeconds = 10.0;
constexpr double kBoundMiB = 1024.0;
// The play buffer of an oscillator song costs at most this much processor time over its export's.
constexpr double kBoundPlayOverExport = 1.3;

namespace ms = melvo_core::score;

// The bench's own files, beside the robustness tests'.
const char* const kStaggeredTracks = "many-staggered-tracks.melvo.json";
const char* const kDenseLongNotes = "long-notes-100k-dense.melvo.json";

// 10 000 tracks of one 1-beat note each, the i-th starting at beat 0.01 × i: a 50-s song in which a
// track sounds for about a hundredth of it. The other, one track of 100 000 notes of 1e30 beats
// starting 0.001 beat apart (every note held to the 30-minute bound, or cut by the voice limit), is
// the robustness tests' 100 000 long notes, closer together.
ms::Score staggered_tracks() {
  return hostile_files::one_note_tracks("pista ", [](int i) {
    return ms::ScoreNote{static_cast<std::uint8_t>(40 + i % 40), 0.01f * static_cast<float>(i), 1.0f, 90};
  });
}

int write_fixtures(const fs::path& dir) {
  if (!hostile_files::write_all(dir) || !hostile_files::write_score(dir / kStaggeredTracks, staggered_tracks()) ||
      !hostile_files::write_score(dir / kDenseLongNotes, hostile_files::long_notes_100k(0.001f))) {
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
// The processor time of the whole process so far, in seconds.
double cpu_seconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// `bytes` of fresh pages faulted in as the sample lists' are (huge pages, side by side) and given
// back.
void warm_pages(std::size_t bytes) {
  if (bytes == 0) return;
  void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return;
  ::madvise(p, bytes, MADV_HUGEPAGE);
  ::madvise(p, bytes, MADV_POPULATE_WRITE);
  ::munmap(p, bytes);
}

std::uint64_t checksum(const std::vector<float>& samples) {
  std::uint64_t h = 14695981039346656037ull;
  for (float x : samples) {
    std::uint32_t bits = 0;
    std::memcpy(&bits, &x, sizeof bits);
    h = (h ^ bits) * 1099511628211ull;
  }
  return h;
}

int render(const char* file, const char* bank, bool sums, const std::string& only, bool warm) {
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
  // What the process pays once, on its first render of anything (the mixdown's threads, the
  // symbols its code binds on first use), is paid on a note before timing: a file whose renders
  // take milliseconds would otherwise time mostly that.
  {
    Score note;
    note.tempo_bpm = 120.0f;
    ms::Track t;
    t.notes.push_back(ms::ScoreNote{60, 0.0f, 0.25f, 100});
    note.tracks.push_back(std::move(t));
    const auto editor = melvo_editor_core::EditorState::with_score(note);
    (void)melvo_app_vistral::audio::build_play(editor, renderer, 48000, 0.0f, false);
    (void)melvo_app_vistral::audio::render_with_wave(note, renderer, 44100);
    melvo_synth::mixdown::shared().clear();
    melvo_synth::audio::drop_spare();
  }
  if (warm) warm_pages(2 * sizeof(float) * melvo_synth::renderer::OscRenderer(48000).render_frames(score));
  std::size_t play_frames = 0;
  std::size_t bad = 0;
  double play = 0.0;
  double play_cpu = 0.0;
  if (only != "export") {
    // The window holds its editor already; the render alone is timed, not the checks after it.
    const auto editor = melvo_editor_core::EditorState::with_score(score);
    t = std::chrono::steady_clock::now();
    const double c = cpu_seconds();
    auto played = melvo_app_vistral::audio::build_play(editor, renderer, 48000, 0.0f, false);
    play = since(t);
    play_cpu = cpu_seconds() - c;
    play_frames = played.first.frames();
    bad += not_numbers(played.first);
    if (sums)
      std::printf("%s: play buffer checksum %016jx\n", file,
                  static_cast<std::uintmax_t>(checksum(played.first.samples)));
    // Dropped before the export, as a played buffer would be by then.
  }
  t = std::chrono::steady_clock::now();
  const double c = cpu_seconds();
  // Through the export's own mixdown, as the window's export renders.
  const auto exported = only == "play" ? melvo_synth::audio::AudioBuffer{}
                                       : *melvo_app_vistral::audio::render_with_wave(score, renderer, 44100,
                                                                                    melvo_synth::mixdown::Control{});
  const double wav = since(t);
  const double wav_cpu = cpu_seconds() - c;
  bad += not_numbers(exported);
  if (sums) std::printf("%s: export checksum %016jx\n", file, static_cast<std::uintmax_t>(checksum(exported.samples)));
  std::printf(
      "%s: %zu tracks; load %.2f s, play buffer %.2f s (%.2f s cpu, %zu frames), export %.2f s (%.2f s cpu, %zu "
      "frames, peak %.4f)%s\n",
      file, score.tracks.size(), load, play, play_cpu, play_frames, wav, wav_cpu, exported.frames(), exported.peak(),
      bad > 0 ? "; SAMPLES THAT ARE NOT NUMBERS" : "");
  // For --table, which reads it from the pipe.
  std::printf("cpu play %.6f export %.6f\n", play_cpu, wav_cpu);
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
  double play_cpu = -1.0;    // as the render reported them; negative when it did not
  double export_cpu = -1.0;
};

// This program with `args`, in a process of its own held to `limit` processor seconds; its output
// is read for the processor time of the play buffer and of the export.
Run run_child(const std::vector<std::string>& args, double limit) {
  std::vector<char*> argv;
  std::string self = fs::read_symlink("/proc/self/exe").string();
  argv.push_back(self.data());
  std::vector<std::string> copy = args;
  for (std::string& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  int out[2] = {-1, -1};
  if (::pipe(out) != 0) out[0] = out[1] = -1;
  const auto t = std::chrono::steady_clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    const rlim_t seconds = static_cast<rlim_t>(limit);
    const rlimit cpu{seconds, seconds + 1};
    ::setrlimit(RLIMIT_CPU, &cpu);
    // Far above the bound, so a runaway render cannot take the machine's memory.
    const rlimit as{rlim_t{8} << 30, rlim_t{8} << 30};
    ::setrlimit(RLIMIT_AS, &as);
    const int into = out[1] >= 0 ? out[1] : ::open("/dev/null", O_WRONLY);
    if (into >= 0) ::dup2(into, STDOUT_FILENO);
    if (out[0] >= 0) ::close(out[0]);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  std::string said;
  if (out[1] >= 0) ::close(out[1]);
  if (out[0] >= 0) {
    char buf[4096];
    for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) said.append(buf, static_cast<std::size_t>(n));
    ::close(out[0]);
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
  if (const auto at = said.find("cpu play "); at != std::string::npos)
    std::sscanf(said.c_str() + at, "cpu play %lf export %lf", &r.play_cpu, &r.export_cpu);
  return r;
}

double median(std::vector<double> v) {
  if (v.empty()) return 0.0;
  std::sort(v.begin(), v.end());
  return v.size() % 2 == 1 ? v[v.size() / 2] : 0.5 * (v[v.size() / 2 - 1] + v[v.size() / 2]);
}

int table(const fs::path& dir, const char* bank, double limit, int runs, bool warm) {
  std::printf("%-34s %-11s %9s %9s %9s %9s %9s %7s  %s\n", "file", "synthesis", "cpu s", "peak MiB", "wall s",
              "play cpu", "wav cpu", "play/wav", "");
  int over = 0;
  std::vector<const char*> files(std::begin(hostile_files::kLoading), std::end(hostile_files::kLoading));
  files.push_back(kStaggeredTracks);
  files.push_back(kDenseLongNotes);
  for (const char* name : files) {
    std::vector<std::string> args{"--render", (dir / name).string()};
    if (bank != nullptr) {
      args.push_back("--sf2");
      args.push_back(bank);
    }
    if (warm) args.push_back("--warm-pages");
    std::vector<double> cpu, wall, play, wav, ratio;
    double mib = 0.0;
    std::string note;
    for (int k = 0; k < runs && note.empty(); ++k) {
      // Each render in a process of its own: both write into fresh pages, as a window's first
      // render of a file does, and neither finds the pages the other gave back.
      auto only = [&](const char* which) {
        std::vector<std::string> one = args;
        one.push_back("--only");
        one.push_back(which);
        return run_child(one, limit);
      };
      const Run p = only("play");
      Run r = p.status == 0 ? only("export") : p;
      if (p.status == 0) {
        // The file loaded once, as a window does: the play process's time and the export's render.
        r.cpu = p.cpu + std::max(0.0, r.export_cpu);
        r.wall += p.wall;
        r.mib = std::max(r.mib, p.mib);
        r.play_cpu = p.play_cpu;
      }
      if (WIFSIGNALED(r.status)) {
        note = WTERMSIG(r.status) == SIGXCPU || WTERMSIG(r.status) == SIGKILL ? "stopped at the limit"
                                                                               : "killed by a signal";
      } else if (WEXITSTATUS(r.status) == 4) {
        note = "samples that are not numbers";
      } else if (WEXITSTATUS(r.status) != 0) {
        note = "failed (exit " + std::to_string(WEXITSTATUS(r.status)) + ")";
      }
      cpu.push_back(r.cpu);
      wall.push_back(r.wall);
      mib = std::max(mib, r.mib);
      if (r.play_cpu >= 0.0 && r.export_cpu > 0.0) {
        play.push_back(r.play_cpu);
        wav.push_back(r.export_cpu);
        ratio.push_back(r.play_cpu / r.export_cpu);
      }
    }
    const double c = median(cpu);
    const bool measured = !ratio.empty();
    const double q = median(ratio);
    // The play buffer's bound over the export holds for the oscillators; the bank's synthesisers
    // differ between the two by design (one per track for the player).
    const bool ratio_within = bank != nullptr || !measured || q <= kBoundPlayOverExport;
    const bool within = note.empty() && c <= kBoundSeconds && mib <= kBoundMiB && ratio_within;
    if (!within) ++over;
    char ratio_text[32] = "-";
    if (measured) std::snprintf(ratio_text, sizeof ratio_text, "%.2f", q);
    std::printf("%-34s %-11s %9.2f %9.0f %9.2f %9.2f %9.2f %7s  %s%s\n", name,
                bank != nullptr ? "SoundFont" : "oscillators", c, mib, median(wall), measured ? median(play) : 0.0,
                measured ? median(wav) : 0.0, ratio_text, within ? "within" : "OVER",
                note.empty() ? "" : (" · " + note).c_str());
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
  std::printf("%d over the bound of %.0f s, %.0f MiB and, for the oscillators, %.1f × the export's processor time\n",
              over, kBoundSeconds, kBoundMiB, kBoundPlayOverExport);
  return over > 0 ? 5 : 0;
}

}  // namespace

// The export's progress as the window's status line reads it: the song rendered through the
// export's mixdown, steered, each value it tells timed from the start. Prints when the first value
// above 0 came, the longest stretch without a new value while it rendered, and how many came.
int export_progress(const char* file, const char* bank) {
  auto loaded = bench_files::load_score_or_midi(file);
  if (const int* error = std::get_if<int>(&loaded)) return *error;
  const Score score = std::move(std::get<Score>(loaded));
  melvo_app_vistral::audio::OptionalRenderer renderer;
  if (bank != nullptr) {
    setenv("MELVO_SF2", bank, 1);
    renderer = melvo_app_vistral::audio::load_sf2(score.tracks, 48000).first;
    if (!renderer) return 3;
  }
  std::mutex mutex;
  std::vector<std::pair<double, float>> told;
  const auto start = std::chrono::steady_clock::now();
  const melvo_synth::mixdown::Control control{{}, [&](float f) {
                                                std::lock_guard<std::mutex> lock(mutex);
                                                told.emplace_back(since(start), f);
                                              }};
  const auto exported = melvo_app_vistral::audio::render_with_wave(score, renderer, 44100, control);
  const double total = since(start);
  if (!exported) return 1;
  double first = total;
  double longest = 0.0;
  double last = 0.0;
  for (const auto& [at, f] : told) {
    if (f > 0.0f && first == total) first = at;
    longest = std::max(longest, at - last);
    last = at;
  }
  std::printf("%s: export %.2f s; first progress above 0 at %.2f s, longest without a new value %.2f s, %zu values\n",
              file, total, first, longest, told.size());
  return 0;
}

int main(int argc, char** argv) {
  const std::vector<std::string> a(argv + 1, argv + argc);
  if (a.size() == 2 && a[0] == "--fixtures") return write_fixtures(a[1]);
  if (a.size() >= 2 && a[0] == "--render") {
    const char* bank = nullptr;
    bool sums = false;
    std::string only;
    bool warm = false;
    for (std::size_t i = 2; i < a.size(); ++i) {
      if (a[i] == "--sums") sums = true;
      else if (a[i] == "--warm-pages") warm = true;
      else if (a[i] == "--sf2" && i + 1 < a.size()) bank = argv[2 + i++];
      else if (a[i] == "--only" && i + 1 < a.size() && (a[i + 1] == "play" || a[i + 1] == "export")) only = a[++i];
      else return 2;
    }
    return render(argv[2], bank, sums, only, warm);
  }
  if (a.size() == 2 && a[0] == "--close") return close_project(argv[2]);
  if (a.size() == 2 && a[0] == "--progress") return export_progress(argv[2], nullptr);
  if (a.size() == 4 && a[0] == "--progress" && a[2] == "--sf2") return export_progress(argv[2], argv[4]);
  if (a.size() >= 2 && a[0] == "--table") {
    const char* bank = nullptr;
    double limit = 60.0;
    int runs = 1;
    bool warm = false;
    for (std::size_t i = 2; i < a.size(); ++i) {
      if (a[i] == "--warm-pages") warm = true;
      else if (i + 1 >= a.size()) return 2;
      else if (a[i] == "--sf2") bank = argv[++i + 1];
      else if (a[i] == "--limit") limit = std::atof(argv[++i + 1]);
      else if (a[i] == "--runs") runs = std::max(1, std::atoi(argv[++i + 1]));
      else return 2;
    }
    return table(a[1], bank, limit, runs, warm);
  }
  std::fprintf(stderr,
               "usage: hostile_files_bench --fixtures DIR | --progress FILE [--sf2 BANK] |"
               " --render FILE [--sf2 BANK] [--sums] [--only play|export] [--warm-pages] | --close FILE |"
               " --table DIR [--sf2 BANK] [--limit SECONDS] [--runs N] [--warm-pages]\n");
  return 2;
}
