// Score files: JSON write and read of a 16-track, 20 000-note score; sealing 100 versions of it in
// the project store (as a whole process: seal_process.cpp); MIDI export and import.
//
// Besides the Google Benchmark cases, the binary has whole-process modes to time against command
// line peers on the same bytes:
//   score_files_bench --fixtures DIR      writes DIR/score.json (the score's JSON) and
//                                         DIR/score.mid (its MIDI export)
//   score_files_bench --json FILE         reads the score JSON, writes it again to standard output
//                                         (compare: jq . FILE)
//   score_files_bench --midi FILE         imports the MIDI file and exports it to standard output
//                                         (compare: midicsv FILE)
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>

#include <base/blake3.hpp>
#include <base/fs.hpp>
#include <melvo_core/codec.hpp>
#include <melvo_core/json.hpp>
#include <melvo_midi/midi.hpp>
#include <melvo_proyecto/proyecto.hpp>

#include "big_score.hpp"
#include "seal_versions.hpp"

namespace {

using melvo_core::score::Score;
using melvo_core::score::ScoreNote;
using melvo_core::score::Track;

using bench_seal::kVersions;
using bench_seal::seal_into;

Score big_score() { return bench_big::score(); }

const Score& score() {
  static const Score s = big_score();
  return s;
}

const std::string& score_json() {
  static const std::string text = melvo_core::json::score_to_text(score()).value();
  return text;
}

void BM_JsonWrite(benchmark::State& state) {
  for (auto _ : state) {
    auto text = melvo_core::json::score_to_text(score());
    benchmark::DoNotOptimize(text);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * score_json().size()));
}
BENCHMARK(BM_JsonWrite)->Unit(benchmark::kMillisecond);

void BM_JsonRead(benchmark::State& state) {
  for (auto _ : state) {
    auto s = melvo_core::json::score_from_text(score_json());
    benchmark::DoNotOptimize(s);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * score_json().size()));
}
BENCHMARK(BM_JsonRead)->Unit(benchmark::kMillisecond);

// A project opened on the score, 100 versions sealed, the project closed. Copying the score into
// the project is left out of the time.
void BM_Seal100(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto p = melvo_proyecto::Proyecto::nuevo("bench", score());
    state.ResumeTiming();
    benchmark::DoNotOptimize(seal_into(p));
  }
}
BENCHMARK(BM_Seal100)->Unit(benchmark::kMillisecond);

// The same on memory the process has never touched, as for the first project of a session: a
// project opened beforehand holds the memory a closed project leaves for the next one.
void BM_Seal100FreshMemory(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto holder = melvo_proyecto::Proyecto::nuevo("holder", Score{});
    if (!holder.push("melvo", "v", 1)) std::abort();
    auto p = melvo_proyecto::Proyecto::nuevo("bench", score());
    state.ResumeTiming();
    benchmark::DoNotOptimize(seal_into(p));
    p = melvo_proyecto::Proyecto{};
    state.PauseTiming();
    holder = melvo_proyecto::Proyecto{};
    state.ResumeTiming();
  }
}
BENCHMARK(BM_Seal100FreshMemory)->Unit(benchmark::kMillisecond);

// Pushes of an unchanged score: encoding, hashing and the comparison with the head, with nothing
// new to store.
void BM_Push100Unchanged(benchmark::State& state) {
  auto p = melvo_proyecto::Proyecto::nuevo("bench", score());
  if (!p.push("melvo", "versión 1", 1)) std::abort();
  for (auto _ : state) {
    for (int v = 0; v < kVersions; ++v) {
      if (p.push("melvo", "otra", 2)) std::abort();
    }
  }
}
BENCHMARK(BM_Push100Unchanged)->Unit(benchmark::kMillisecond);

// The hashing alone: BLAKE3 over the same 100 encoded scores.
void BM_Blake3Of100Encodings(benchmark::State& state) {
  const auto encodings = bench_seal::encodings(score());
  for (auto _ : state) {
    for (const auto& e : encodings) benchmark::DoNotOptimize(base::blake3(std::span<const std::uint8_t>(e)));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kVersions * encodings[0].size()));
}
BENCHMARK(BM_Blake3Of100Encodings)->Unit(benchmark::kMillisecond);

void BM_EncodeScore(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(melvo_core::codec::encode_score(score()));
}
BENCHMARK(BM_EncodeScore)->Unit(benchmark::kMicrosecond);

void BM_MidiExport(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(melvo_midi::to_smf(score()));
}
BENCHMARK(BM_MidiExport)->Unit(benchmark::kMillisecond);

void BM_MidiImport(benchmark::State& state) {
  const auto bytes = melvo_midi::to_smf(score()).value();
  for (auto _ : state) benchmark::DoNotOptimize(melvo_midi::from_smf(bytes));
}
BENCHMARK(BM_MidiImport)->Unit(benchmark::kMillisecond);

// ---- saving the score file --------------------------------------------------------------------

std::filesystem::path save_dir() {
  static const std::filesystem::path dir = [] {
    std::string tmpl = (std::filesystem::temp_directory_path() / "melvo-save-bench-XXXXXX").string();
    return std::filesystem::path(mkdtemp(tmpl.data()));
  }();
  return dir;
}

// The save without the folder lock (temporary sibling, fsync, rename), to show what the lock adds.
bool save_unlocked(const std::filesystem::path& target, const std::string& bytes) {
  const std::filesystem::path tmp = base::with_extension(target, "melvo.json.tmp");
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  bool ok = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()) && ::fsync(fd) == 0;
  ok = ::close(fd) == 0 && ok;
  return ok && std::rename(tmp.c_str(), target.c_str()) == 0;
}

void BM_JsonSave(benchmark::State& state) {
  const auto target = save_dir() / "locked.melvo.json";
  for (auto _ : state) {
    if (!base::write_atomic(target, score_json(), "melvo.json.tmp")) state.SkipWithError("save failed");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * score_json().size()));
}
BENCHMARK(BM_JsonSave)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_JsonSaveWithoutLock(benchmark::State& state) {
  const auto target = save_dir() / "unlocked.melvo.json";
  for (auto _ : state) {
    if (!save_unlocked(target, score_json())) state.SkipWithError("save failed");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * score_json().size()));
}
BENCHMARK(BM_JsonSaveWithoutLock)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Writing the project file of the 100 sealed versions (about 20 MB), fsync included.
void BM_SaveProject100(benchmark::State& state) {
  auto p = melvo_proyecto::Proyecto::nuevo("bench", score());
  seal_into(p);
  const auto target = save_dir() / "bench.melvoproj";
  for (auto _ : state) {
    if (!p.guardar(target)) state.SkipWithError("save failed");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * std::filesystem::file_size(target)));
}
BENCHMARK(BM_SaveProject100)->Unit(benchmark::kMillisecond);

int write_fixtures(const std::filesystem::path& dir) {
  std::filesystem::create_directories(dir);
  if (!base::write_file(dir / "score.json", score_json())) return 1;
  if (!base::write_file(dir / "score.mid", std::span<const std::uint8_t>(melvo_midi::to_smf(score()).value()))) return 1;
  std::printf("score.json %zu bytes\n", score_json().size());
  return 0;
}

int midi_roundtrip(const char* path) {
  auto bytes = base::read_file(path);
  if (!bytes) return 1;
  auto s = melvo_midi::from_smf(std::span(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()));
  if (!s) return 2;
  auto out = melvo_midi::to_smf(*s);
  if (!out) return 3;
  std::fwrite(out->data(), 1, out->size(), stdout);
  return 0;
}

int json_roundtrip(const char* path) {
  auto text = base::read_file(path);
  if (!text) return 1;
  auto s = melvo_core::json::score_from_text(*text);
  if (!s) return 2;
  auto out = melvo_core::json::score_to_text(*s);
  if (!out) return 3;
  std::fwrite(out->data(), 1, out->size(), stdout);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--fixtures") == 0) return write_fixtures(argv[2]);
  if (argc == 3 && std::strcmp(argv[1], "--json") == 0) return json_roundtrip(argv[2]);
  if (argc == 3 && std::strcmp(argv[1], "--midi") == 0) return midi_roundtrip(argv[2]);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  std::filesystem::remove_all(save_dir(), ec);
  return 0;
}
