// Rendering a generated 3-minute, 4-track song at 44100 Hz through a SoundFont bank with the
// per-track-program renderer. The counter "x_realtime" is seconds of audio per second of
// rendering. The bank is MELVO_BENCH_SF2, or Debian's TimGM6mb.
//
// Whole-process modes, to time against a command-line SoundFont synthesiser on the same song:
//   soundfont_render_bench --fixtures DIR        writes DIR/song.mid, the song as a Standard MIDI File
//   soundfont_render_bench --render FILE [--dry] renders the song and writes it as a 16-bit WAV;
//                                                --dry leaves out the master delay and reverb
//   (compare: fluidsynth -ni -F FILE BANK DIR/song.mid)
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include <melvo_core/score.hpp>
#include <melvo_midi/midi.hpp>
#include <melvo_synth/soundfont.hpp>
#include <melvo_synth/soundfont_multi.hpp>
#include <melvo_synth/wav.hpp>

namespace {

namespace ms = melvo_core::score;
using melvo_synth::soundfont::SoundFont;
using melvo_synth::soundfont_multi::MultiProgramRenderer;

constexpr std::uint32_t kRate = 44100;
constexpr int kBars = 90;  // 360 beats at 120 beats per minute: 3 minutes

const char* bank_path() {
  const char* env = std::getenv("MELVO_BENCH_SF2");
  return env != nullptr && *env != '\0' ? env : "/usr/share/sounds/sf2/TimGM6mb.sf2";
}

ms::ScoreNote note(int pitch, float start, float duration, int velocity) {
  return ms::ScoreNote::make(static_cast<std::uint8_t>(pitch), start, duration, static_cast<std::uint8_t>(velocity));
}

// I–V–vi–IV in C: melody in eighths over the chord, bass in quarters, triads a bar long, a
// sixteenth-note pattern of kick, snare and hat notes.
ms::Score song(bool master_effects) {
  const int roots[4] = {48, 55, 57, 53};
  const int thirds[4] = {4, 4, 3, 4};
  ms::Score s;
  s.tempo_bpm = 120.0f;
  if (master_effects) {
    s.master_delay = ms::DelayParams{0.75f, 0.35f, 0.25f};
    s.master_reverb = ms::ReverbParams{0.6f, 0.4f, 0.2f};
  }
  ms::Track melody, bass, chords, drums;
  melody.name = "Melodía";
  melody.pan = -0.3f;
  bass.name = "Bajo";
  chords.name = "Acordes";
  chords.volume = 0.5f;
  chords.pan = 0.3f;
  drums.name = "Batería";
  drums.volume = 0.6f;
  const int scale[7] = {0, 2, 4, 5, 7, 9, 11};
  unsigned seed = 12345;
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) & 0x7FFF;
  };
  for (int bar = 0; bar < kBars; ++bar) {
    const int root = roots[bar % 4];
    const float b0 = static_cast<float>(bar * 4);
    for (int i = 0; i < 8; ++i)
      melody.add(note(72 + scale[next() % 7], b0 + 0.5f * static_cast<float>(i), 0.45f, 80 + static_cast<int>(next() % 40)));
    for (int i = 0; i < 4; ++i) bass.add(note(root - 12 + (i % 2 ? 7 : 0), b0 + static_cast<float>(i), 0.9f, 100));
    for (int interval : {0, thirds[bar % 4], 7}) chords.add(note(root + interval, b0, 3.9f, 70));
    for (int i = 0; i < 16; ++i) {
      const float t = b0 + 0.25f * static_cast<float>(i);
      const int pitch = i % 8 == 0 ? 36 : (i % 8 == 4 ? 38 : 82);
      drums.add(note(pitch, t, 0.1f, i % 4 == 0 ? 110 : 70));
    }
  }
  s.add_track(melody);
  s.add_track(bass);
  s.add_track(chords);
  s.add_track(drums);
  return s;
}

void BM_RenderSongSoundFont(benchmark::State& state) {
  auto bank = SoundFont::load(bank_path());
  if (!bank) {
    state.SkipWithError(bank.error().to_string().c_str());
    return;
  }
  const ms::Score s = song(state.range(0) != 0);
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
  const auto bytes = melvo_midi::to_smf(song(false));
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
  const auto buffer = MultiProgramRenderer(*bank, kRate).render(song(master_effects));
  const auto written = melvo_synth::wav::write_wav(buffer, file);
  if (!written) {
    std::fprintf(stderr, "%s\n", written.error().to_string().c_str());
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--fixtures") == 0) return write_fixtures(argv[2]);
  if ((argc == 3 || argc == 4) && std::strcmp(argv[1], "--render") == 0)
    return render_to(argv[2], !(argc == 4 && std::strcmp(argv[3], "--dry") == 0));
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
