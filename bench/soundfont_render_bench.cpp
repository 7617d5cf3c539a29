// Rendering a generated 3-minute, 4-track song at 44100 Hz through a SoundFont bank with the
// per-track-program renderer. The counter "x_realtime" is seconds of audio per second of
// rendering. The bank is MELVO_BENCH_SF2, or Debian's TimGM6mb.
//
// Whole-process modes, to time against a command-line SoundFont synthesiser on the same song:
//   soundfont_render_bench --fixtures DIR        writes DIR/song.mid, the song as a Standard MIDI File
//   soundfont_render_bench --render FILE [--dry] renders the song and writes it as a 16-bit WAV;
//                                                --dry leaves out the master delay and reverb
//   soundfont_render_bench --check FILE          renders the song whole in memory and written as it
//                                                is rendered, with and without the master effects,
//                                                and fails unless the files are the same bytes
//   (compare: fluidsynth -ni -F FILE BANK DIR/song.mid; bench/render_vs_peers.sh runs both)
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <melvo_core/score.hpp>

#include "bench_song.hpp"
#include <melvo_midi/midi.hpp>
#include <melvo_synth/soundfont.hpp>
#include <melvo_synth/soundfont_multi.hpp>
#include <melvo_synth/wav.hpp>

namespace {

namespace ms = melvo_core::score;
using melvo_synth::soundfont::SoundFont;
using melvo_synth::soundfont_multi::MultiProgramRenderer;

constexpr std::uint32_t kRate = 44100;

const char* bank_path() {
  const char* env = std::getenv("MELVO_BENCH_SF2");
  return env != nullptr && *env != '\0' ? env : "/usr/share/sounds/sf2/TimGM6mb.sf2";
}

void BM_RenderSongSoundFont(benchmark::State& state) {
  auto bank = SoundFont::load(bank_path());
  if (!bank) {
    state.SkipWithError(bank.error().to_string().c_str());
    return;
  }
  const ms::Score s = bench_song::song({.master_effects = state.range(0) != 0, .patches = false});
  const MultiProgramRenderer renderer(*bank, kRate);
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
BENCHMARK(BM_RenderSongSoundFont)->ArgName("master_effects")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(3.0);

int write_fixtures(const char* dir) {
  const auto bytes = melvo_midi::to_smf(bench_song::song({.master_effects = false, .patches = false}));
  if (!bytes) return 1;
  std::filesystem::create_directories(dir);
  std::ofstream out(std::filesystem::path(dir) / "song.mid", std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes->data()), static_cast<std::streamsize>(bytes->size()));
  return out ? 0 : 1;
}

int render_to(const char* file, bool master_effects) {
  auto bank = SoundFont::load(bank_path());
  if (!bank) {
    std::fprintf(stderr, "%s\n", bank.error().to_string().c_str());
    return 1;
  }
  // Written as it is rendered: the song is never held whole.
  const auto written =
      MultiProgramRenderer(*bank, kRate).write_wav(bench_song::song({.master_effects = master_effects, .patches = false}), file);
  if (!written) {
    std::fprintf(stderr, "%s\n", written.error().to_string().c_str());
    return 1;
  }
  return 0;
}

int check(const char* file) {
  auto bank = SoundFont::load(bank_path());
  if (!bank) {
    std::fprintf(stderr, "%s\n", bank.error().to_string().c_str());
    return 1;
  }
  const std::string whole = std::string(file) + ".whole";
  for (const bool fx : {true, false}) {
    const ms::Score s = bench_song::song({.master_effects = fx, .patches = false});
    const MultiProgramRenderer r(*bank, kRate);
    if (!melvo_synth::wav::write_wav(r.render(s), whole) || !r.write_wav(s, file)) return 1;
    if (!bench_song::same_file(whole, file)) {
      std::fprintf(stderr, "the streamed WAV differs from the whole render's (master effects %d)\n", fx ? 1 : 0);
      return 1;
    }
  }
  std::filesystem::remove(whole);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--fixtures") == 0) return write_fixtures(argv[2]);
  if (argc == 3 && std::strcmp(argv[1], "--check") == 0) return check(argv[2]);
  if ((argc == 3 || argc == 4) && std::strcmp(argv[1], "--render") == 0)
    return render_to(argv[2], !(argc == 4 && std::strcmp(argv[3], "--dry") == 0));
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
