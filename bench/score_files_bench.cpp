// Score files: JSON write and read of a 16-track, 20 000-note score; sealing 100 versions of it in
// the project store; MIDI export and import.
//
// Besides the Google Benchmark cases, the binary has whole-process modes to time against command
// line peers on the same bytes:
//   score_files_bench --fixtures DIR      writes DIR/score.json (the score's JSON) and
//                                         DIR/versions.bin (the 100 encoded scores back to back),
//                                         DIR/score.mid (its MIDI export)
//   score_files_bench --json FILE         reads the score JSON, writes it again to standard output
//                                         (compare: jq . FILE)
//   score_files_bench --seal              builds the score and seals 100 versions
//                                         (compare: b3sum --num-threads 1 DIR/versions.bin)
//   score_files_bench --midi FILE         imports the MIDI file and exports it to standard output
//                                         (compare: midicsv FILE)
#include <benchmark/benchmark.h>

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

namespace {

using melvo_core::score::Score;
using melvo_core::score::ScoreNote;
using melvo_core::score::Track;

constexpr int kVersions = 100;

Score big_score() {
  std::mt19937 rng(20240601);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  Score s;
  s.tempo_bpm = 118.0f;
  s.key = melvo_core::scale::Scale::major(melvo_core::pitch::PitchClass::D);
  s.master_reverb = melvo_core::score::ReverbParams{0.6f, 0.4f, 0.2f};
  s.sections = {{"intro", 0}, {"verso", 32}, {"coro", 96}};
  for (int k = 0; k < 16; ++k) {
    Track t;
    t.name = "pista " + std::to_string(k);
    t.volume = 0.5f + unit(rng) * 0.5f;
    t.pan = unit(rng) * 2.0f - 1.0f;
    t.instrument = melvo_core::instrument::Patch{};
    float beat = 0;
    for (int n = 0; n < 1250; ++n) {
      beat += unit(rng) * 0.75f;
      t.notes.push_back(ScoreNote{static_cast<std::uint8_t>(36 + rng() % 60), beat, 0.05f + unit(rng),
                                  static_cast<std::uint8_t>(40 + rng() % 87)});
    }
    melvo_core::score::AutomationLane lane;
    for (int p = 0; p < 32; ++p) lane.points.push_back({static_cast<float>(p * 8), unit(rng)});
    t.volume_automation = lane;
    s.tracks.push_back(std::move(t));
  }
  return s;
}

const Score& score() {
  static const Score s = big_score();
  return s;
}

const std::string& score_json() {
  static const std::string text = melvo_core::json::score_to_text(score()).value();
  return text;
}

// Seals kVersions versions, changing one note between them; returns the bytes hashed for scores.
std::size_t seal_versions(const Score& base_score) {
  auto p = melvo_proyecto::Proyecto::nuevo("bench", base_score);
  std::size_t hashed = 0;
  for (int v = 0; v < kVersions; ++v) {
    p.score.tracks[static_cast<std::size_t>(v) % 16].notes[0].velocity = static_cast<std::uint8_t>(v);
    auto id = p.push("melvo", "versión " + std::to_string(v + 1), 1700000000u + static_cast<unsigned>(v));
    if (!id) std::abort();
    hashed += p.objetos.size();
  }
  return hashed;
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

void BM_Seal100(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(seal_versions(score()));
}
BENCHMARK(BM_Seal100)->Unit(benchmark::kMillisecond);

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
  std::vector<std::vector<std::uint8_t>> encodings;
  Score s = score();
  for (int v = 0; v < kVersions; ++v) {
    s.tracks[static_cast<std::size_t>(v) % 16].notes[0].velocity = static_cast<std::uint8_t>(v);
    encodings.push_back(melvo_core::codec::encode_score(s));
  }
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

int write_fixtures(const std::filesystem::path& dir) {
  std::filesystem::create_directories(dir);
  if (!base::write_file(dir / "score.json", score_json())) return 1;
  std::vector<std::uint8_t> all;
  Score s = score();
  for (int v = 0; v < kVersions; ++v) {
    s.tracks[static_cast<std::size_t>(v) % 16].notes[0].velocity = static_cast<std::uint8_t>(v);
    auto e = melvo_core::codec::encode_score(s);
    all.insert(all.end(), e.begin(), e.end());
  }
  if (!base::write_file(dir / "versions.bin", std::span<const std::uint8_t>(all))) return 1;
  if (!base::write_file(dir / "score.mid", std::span<const std::uint8_t>(melvo_midi::to_smf(score()).value()))) return 1;
  std::printf("score.json %zu bytes, versions.bin %zu bytes\n", score_json().size(), all.size());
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
  if (argc == 2 && std::strcmp(argv[1], "--seal") == 0) return seal_versions(big_score()) > 0 ? 0 : 1;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
