// Rendering a generated 3-minute, 4-track song at 44100 Hz with the oscillator renderer and the
// master delay and reverb. The counter "x_realtime" is seconds of audio per second of rendering.
//
// Whole-process modes, to time against a command-line synthesiser on the same song:
//   synth_render_bench --fixtures DIR   writes DIR/song.mid, the song as a Standard MIDI File
//   synth_render_bench --render FILE    renders the song and writes it as a 16-bit WAV
//                                       (compare: timidity -Ow -o FILE DIR/song.mid;
//                                       bench/render_vs_peers.sh runs both)
//   synth_render_bench --check FILE     renders the song whole in memory and written as it is
//                                       rendered, and fails unless the files are the same bytes
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <melvo_core/score.hpp>

#include "bench_song.hpp"
#include <melvo_midi/midi.hpp>
#include <melvo_synth/renderer.hpp>
#include <melvo_synth/wav.hpp>

namespace {

namespace ms = melvo_core::score;

constexpr std::uint32_t kRate = 44100;

void BM_RenderSong(benchmark::State& state) {
  const ms::Score s = bench_song::song();
  const melvo_synth::renderer::OscRenderer renderer(kRate);
  double seconds = 0.0;
  for (auto _ : state) {
    auto buffer = renderer.render(s);
    seconds = buffer.duration_seconds();
    benchmark::DoNotOptimize(buffer.samples.data());
  }
  state.counters["audio_s"] = seconds;
  state.counters["x_realtime"] =
      benchmark::Counter(seconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RenderSong)->Unit(benchmark::kMillisecond)->MinTime(3.0);

void BM_RenderSongAndExport(benchmark::State& state) {
  const ms::Score s = bench_song::song();
  const melvo_synth::renderer::OscRenderer renderer(kRate);
  const auto path = std::filesystem::temp_directory_path() / "synth_render_bench.wav";
  for (auto _ : state) {
    auto buffer = renderer.render(s);
    if (!melvo_synth::wav::write_wav(buffer, path)) state.SkipWithError("write failed");
  }
  std::filesystem::remove(path);
}
BENCHMARK(BM_RenderSongAndExport)->Unit(benchmark::kMillisecond)->MinTime(3.0);

int write_fixtures(const char* dir) {
  const auto bytes = melvo_midi::to_smf(bench_song::song());
  if (!bytes) return 1;
  std::filesystem::create_directories(dir);
  std::ofstream out(std::filesystem::path(dir) / "song.mid", std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes->data()), static_cast<std::streamsize>(bytes->size()));
  return out ? 0 : 1;
}

int render_to(const char* file) {
  // Written as it is rendered: the song is never held whole.
  const auto written = melvo_synth::renderer::OscRenderer(kRate).write_wav(bench_song::song(), file);
  if (!written) {
    std::fprintf(stderr, "%s\n", written.error().to_string().c_str());
    return 1;
  }
  return 0;
}

int check(const char* file) {
  const std::string whole = std::string(file) + ".whole";
  const ms::Score s = bench_song::song();
  const melvo_synth::renderer::OscRenderer r(kRate);
  if (!melvo_synth::wav::write_wav(r.render(s), whole) || !r.write_wav(s, file)) return 1;
  if (!bench_song::same_file(whole, file)) {
    std::fprintf(stderr, "the streamed WAV differs from the whole render's\n");
    return 1;
  }
  std::filesystem::remove(whole);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--fixtures") == 0) return write_fixtures(argv[2]);
  if (argc == 3 && std::strcmp(argv[1], "--check") == 0) return check(argv[2]);
  if (argc == 3 && std::strcmp(argv[1], "--render") == 0) return render_to(argv[2]);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
