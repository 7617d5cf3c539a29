// Voice pitch shifting and tuning on 60 s of a synthetic sung take at 44100 Hz.
//
// Besides the Google Benchmark cases, the binary has whole-process modes to time against a command
// line peer on the same WAV file:
//   voice_bench --fixture FILE          writes FILE: 60 s of a seeded sung melody (mono 16-bit)
//   voice_bench --shift IN OUT SEMIS    psola_shift by SEMIS semitones (compare: rubberband -p SEMIS IN OUT)
//   voice_bench --autotune IN OUT       autotune to C major, full strength, 50 ms retune
//   voice_bench --replay IN SEMIS       the shift through the clip cache, then the same clip again;
//                                       prints both times
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <numbers>
#include <string>
#include <vector>

#include <melvo_app/clipstore.hpp>
#include <melvo_core/audio_clip.hpp>
#include <melvo_core/scale.hpp>
#include <melvo_synth/audio.hpp>
#include <melvo_synth/voice.hpp>
#include <melvo_synth/voice_cache.hpp>
#include <melvo_synth/wav.hpp>

namespace {

namespace v = melvo_synth::voice;
using melvo_core::scale::Scale;

constexpr std::uint32_t kRate = 44100;

// Notes of 0.25–0.7 s between MIDI 48 and 72, a little off pitch, with vibrato, three harmonics,
// 15 ms fades and short breaths of faint noise between some of them.
std::vector<float> sung_take(double seconds) {
  std::uint64_t state = 0x9E3779B97F4A7C15ull;
  const auto next = [&] {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<double>(state >> 11) / 9007199254740992.0;
  };
  const auto total = static_cast<std::size_t>(seconds * kRate);
  std::vector<float> out(total, 0.0f);
  std::size_t at = 0;
  int midi = 57;
  double phase = 0.0;
  while (at < total) {
    const auto len = static_cast<std::size_t>((0.25 + 0.45 * next()) * kRate);
    midi = std::clamp(midi + static_cast<int>(next() * 7.0) - 3, 48, 72);
    const double hz = 440.0 * std::pow(2.0, (midi - 69 + (next() - 0.5) * 0.6) / 12.0);
    const std::size_t fade = kRate * 15 / 1000;
    for (std::size_t i = 0; i < len && at + i < total; ++i) {
      const double t = static_cast<double>(i) / kRate;
      const double f = hz * (1.0 + 0.006 * std::sin(2.0 * std::numbers::pi * 5.5 * t));
      phase += 2.0 * std::numbers::pi * f / kRate;
      const double env = std::min({1.0, static_cast<double>(i) / fade, static_cast<double>(len - i) / fade});
      out[at + i] = static_cast<float>(
          0.35 * env * (std::sin(phase) + 0.45 * std::sin(2 * phase + 0.4) + 0.2 * std::sin(3 * phase + 1.3)));
    }
    at += len;
    if (next() < 0.3) {
      const auto gap = static_cast<std::size_t>((0.05 + 0.2 * next()) * kRate);
      for (std::size_t i = 0; i < gap && at < total; ++i, ++at) out[at] = static_cast<float>(0.002 * (next() - 0.5));
    }
  }
  return out;
}

const std::vector<float>& take60() {
  static const std::vector<float> x = sung_take(60.0);
  return x;
}

void BM_PsolaShift(benchmark::State& state) {
  const auto& x = take60();
  for (auto _ : state) benchmark::DoNotOptimize(v::psola_shift(x, kRate, static_cast<float>(state.range(0)), 0.0f));
  state.counters["x_realtime"] = benchmark::Counter(60.0 * static_cast<double>(state.iterations()),
                                                    benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PsolaShift)->Arg(12)->Arg(-5)->Unit(benchmark::kMillisecond)->MinTime(3.0);

void BM_PsolaShiftWithFormant(benchmark::State& state) {
  const auto& x = take60();
  for (auto _ : state) benchmark::DoNotOptimize(v::psola_shift(x, kRate, 3.0f, -2.0f));
}
BENCHMARK(BM_PsolaShiftWithFormant)->Unit(benchmark::kMillisecond)->MinTime(3.0);

void BM_Autotune(benchmark::State& state) {
  const auto& x = take60();
  const Scale c_major = Scale::major(melvo_core::pitch::PitchClass::C);
  for (auto _ : state) benchmark::DoNotOptimize(v::autotune(x, kRate, c_major, 1.0f, 50.0f));
}
BENCHMARK(BM_Autotune)->Unit(benchmark::kMillisecond)->MinTime(3.0);

void BM_PitchMarks(benchmark::State& state) {
  const auto& x = take60();
  for (auto _ : state) benchmark::DoNotOptimize(v::pitch_marks(x, kRate));
}
BENCHMARK(BM_PitchMarks)->Unit(benchmark::kMillisecond)->MinTime(3.0);

// The time-stretch path (recordings without marks).
void BM_PitchShiftStretch(benchmark::State& state) {
  const auto& x = take60();
  for (auto _ : state) benchmark::DoNotOptimize(v::pitch_shift(x, 12.0f));
}
BENCHMARK(BM_PitchShiftStretch)->Unit(benchmark::kMillisecond)->MinTime(3.0);

// A second play of the same clip: the same sample storage (the score kept in the editor).
void BM_ReplaySameClip(benchmark::State& state) {
  v::ClipCache cache;
  melvo_core::audio_clip::AudioClip clip;
  clip.samples = take60();
  clip.pitch_semitones = 12.0f;
  cache.shifted(clip, kRate);
  for (auto _ : state) benchmark::DoNotOptimize(cache.shifted(clip, kRate));
}
BENCHMARK(BM_ReplaySameClip)->Unit(benchmark::kMicrosecond);

// A second play of equal samples in other storage (a reloaded score): found by digest.
void BM_ReplayReloadedClip(benchmark::State& state) {
  v::ClipCache cache;
  melvo_core::audio_clip::AudioClip clip;
  clip.samples = take60();
  clip.pitch_semitones = 12.0f;
  cache.shifted(clip, kRate);
  melvo_core::audio_clip::AudioClip reloaded = clip;
  for (auto _ : state) {
    state.PauseTiming();
    reloaded.samples = take60();
    state.ResumeTiming();
    benchmark::DoNotOptimize(cache.shifted(reloaded, kRate));
  }
}
BENCHMARK(BM_ReplayReloadedClip)->Unit(benchmark::kMillisecond);

int write_mono(const std::vector<float>& x, const char* path) {
  melvo_synth::audio::AudioBuffer b;
  b.samples = x;
  b.sample_rate = kRate;
  b.channels = 1;
  if (!melvo_synth::wav::write_wav(b, path)) {
    std::fprintf(stderr, "cannot write %s\n", path);
    return 1;
  }
  return 0;
}

std::vector<float> read_mono(const char* path, std::uint32_t& rate) {
  auto wav = melvo_app::clipstore::read_f32_wav(path);
  if (!wav) {
    std::fprintf(stderr, "cannot read %s: %s\n", path, wav.error().to_string().c_str());
    std::exit(1);
  }
  rate = wav->sample_rate;
  return std::move(wav->samples);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--fixture") == 0) return write_mono(sung_take(60.0), argv[2]);
  if (argc == 5 && std::strcmp(argv[1], "--shift") == 0) {
    std::uint32_t rate = 0;
    const auto x = read_mono(argv[2], rate);
    return write_mono(v::psola_shift(x, rate, std::stof(argv[4]), 0.0f), argv[3]);
  }
  if (argc == 4 && std::strcmp(argv[1], "--autotune") == 0) {
    std::uint32_t rate = 0;
    const auto x = read_mono(argv[2], rate);
    return write_mono(v::autotune(x, rate, Scale::major(melvo_core::pitch::PitchClass::C), 1.0f, 50.0f), argv[3]);
  }
  if (argc == 4 && std::strcmp(argv[1], "--replay") == 0) {
    std::uint32_t rate = 0;
    melvo_core::audio_clip::AudioClip clip;
    clip.samples = read_mono(argv[2], rate);
    clip.sample_rate = rate;
    clip.pitch_semitones = std::stof(argv[3]);
    using clock = std::chrono::steady_clock;
    const auto t0 = clock::now();
    const auto first = v::clip_cache().shifted(clip, rate);
    const auto t1 = clock::now();
    const auto second = v::clip_cache().shifted(clip, rate);
    const auto t2 = clock::now();
    std::printf("first play %.3f s, second play %.6f s, same samples: %s\n",
                std::chrono::duration<double>(t1 - t0).count(), std::chrono::duration<double>(t2 - t1).count(),
                first == second ? "yes" : "no");
    return 0;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
