// Rendering a generated 3-minute, 4-track song at 44100 Hz with the oscillator renderer and the
// master delay and reverb. The counter "x_realtime" is seconds of audio per second of rendering.
//
// Whole-process modes, to time against a command-line synthesiser on the same song:
//   synth_render_bench --fixtures DIR   writes DIR/song.mid, the song as a Standard MIDI File
//   synth_render_bench --render FILE    renders the song and writes it as a 16-bit WAV
//                                       (compare: timidity -Ow -o FILE DIR/song.mid)
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include <melvo_core/score.hpp>
#include <melvo_midi/midi.hpp>
#include <melvo_synth/renderer.hpp>
#include <melvo_synth/wav.hpp>

namespace {

namespace ms = melvo_core::score;
using melvo_core::instrument::Patch;
using melvo_core::instrument::Wave;

constexpr std::uint32_t kRate = 44100;
constexpr int kBars = 90;  // 360 beats at 120 beats per minute: 3 minutes

Patch patch(const char* name, Wave wave, float cutoff, float detune, float release) {
  Patch p;
  p.name = name;
  p.wave = wave;
  p.cutoff_hz = cutoff;
  p.detune_cents = detune;
  p.release = release;
  return p;
}

ms::ScoreNote note(int pitch, float start, float duration, int velocity) {
  return ms::ScoreNote::make(static_cast<std::uint8_t>(pitch), start, duration, static_cast<std::uint8_t>(velocity));
}

// I–V–vi–IV in C: melody in eighths over the chord, bass in quarters, triads a bar long, a
// sixteenth-note hat pattern with kick and snare on a plain sine.
ms::Score song() {
  const int roots[4] = {48, 55, 57, 53};
  const int thirds[4] = {4, 4, 3, 4};
  ms::Score s;
  s.tempo_bpm = 120.0f;
  s.master_delay = ms::DelayParams{0.75f, 0.35f, 0.25f};
  s.master_reverb = ms::ReverbParams{0.6f, 0.4f, 0.2f};
  ms::Track melody, bass, chords, drums;
  melody.name = "Melodía";
  melody.instrument = patch("Lead", Wave::Triangle, 8000.0f, 0.0f, 0.2f);
  melody.pan = -0.3f;
  bass.name = "Bajo";
  bass.instrument = patch("Bajo", Wave::Saw, 1200.0f, 0.0f, 0.1f);
  chords.name = "Acordes";
  chords.instrument = patch("Pad", Wave::Square, 3000.0f, 8.0f, 0.3f);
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

void BM_RenderSong(benchmark::State& state) {
  const ms::Score s = song();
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
  const ms::Score s = song();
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
  const auto bytes = melvo_midi::to_smf(song());
  if (!bytes) return 1;
  std::filesystem::create_directories(dir);
  std::ofstream out(std::filesystem::path(dir) / "song.mid", std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes->data()), static_cast<std::streamsize>(bytes->size()));
  return out ? 0 : 1;
}

int render_to(const char* file) {
  const auto buffer = melvo_synth::renderer::OscRenderer(kRate).render(song());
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
  if (argc == 3 && std::strcmp(argv[1], "--render") == 0) return render_to(argv[2]);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
