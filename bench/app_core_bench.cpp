// The application's pure core on the UI thread: the waveform picture of a track (a 3-minute note
// track, a 60 s 44.1 kHz clip shifted +3 semitones on its first and second call, with the shift
// and the resampling alone for the split) and the note hit test of a canvas press on a 16-track,
// 20 000-note score.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <melvo_app/geometry.hpp>
#include <melvo_app_vistral/overview.hpp>
#include <melvo_core/audio_clip.hpp>
#include <melvo_core/score.hpp>
#include <melvo_synth/renderer.hpp>
#include <melvo_synth/voice.hpp>
#include <melvo_synth/voice_cache.hpp>
#include <numbers>
#include <vector>

#include "bench_song.hpp"
#include "big_score.hpp"

namespace {

namespace ms = melvo_core::score;

// Track 3 of the benchmark song: 1 440 drum notes over 3 minutes, sine voices (no patches).
const ms::Score& note_song() {
  static const ms::Score s = bench_song::song({.master_effects = false, .patches = false});
  return s;
}

// 60 s at 44.1 kHz of a voice gliding between 110 and 330 Hz, with three harmonics and a pause
// every two seconds.
ms::Score clip_song() {
  constexpr std::uint32_t rate = 44100;
  std::vector<float> x(60 * rate);
  double phase = 0.0;
  for (std::size_t i = 0; i < x.size(); ++i) {
    const double t = static_cast<double>(i) / rate;
    const double hz = 220.0 + 110.0 * std::sin(2.0 * std::numbers::pi * 0.1 * t);
    phase += 2.0 * std::numbers::pi * hz / rate;
    const double gate = std::fmod(t, 2.0) < 1.8 ? 1.0 : 0.0;
    x[i] = static_cast<float>(gate * 0.3 * (std::sin(phase) + 0.5 * std::sin(2 * phase) + 0.25 * std::sin(3 * phase)));
  }
  ms::Track t;
  t.name = "voz";
  melvo_core::audio_clip::AudioClip clip;
  clip.samples = std::move(x);
  clip.sample_rate = rate;
  clip.pitch_semitones = 3.0f;
  t.audio = std::move(clip);
  ms::Score s;
  s.add_track(std::move(t));
  return s;
}

const ms::Score& shifted_clip() {
  static const ms::Score s = clip_song();
  return s;
}

void BM_OndaPeaksNoteTrack(benchmark::State& state) {
  const ms::Score& s = note_song();
  const auto track = static_cast<std::size_t>(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(melvo_app_vistral::overview::compute_onda_peaks(s, track));
  state.counters["notes"] = static_cast<double>(s.tracks[track].notes.size());
}
BENCHMARK(BM_OndaPeaksNoteTrack)->Arg(3)->Arg(0)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The oscillator render alone, as the picture asks for it: the split of the call above.
void BM_OscRenderTrackAt16k(benchmark::State& state) {
  ms::Score alone;
  alone.add_track(note_song().tracks[static_cast<std::size_t>(state.range(0))]);
  const melvo_synth::renderer::OscRenderer renderer(16000, melvo_synth::renderer::Envelope{0.01f, 0.05f, 0.7f, 0.1f},
                                                    melvo_core::instrument::Wave::Sine);
  for (auto _ : state) benchmark::DoNotOptimize(renderer.render(alone));
}
BENCHMARK(BM_OscRenderTrackAt16k)->Arg(3)->Arg(0)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_OndaPeaksClipFirstCall(benchmark::State& state) {
  const ms::Score& s = shifted_clip();
  for (auto _ : state) {
    state.PauseTiming();
    melvo_synth::voice::clip_cache().clear();
    state.ResumeTiming();
    benchmark::DoNotOptimize(melvo_app_vistral::overview::compute_onda_peaks(s, 0));
  }
}
BENCHMARK(BM_OndaPeaksClipFirstCall)->Unit(benchmark::kMillisecond)->MinTime(3.0);

// The parts of the first call: the resampling to 16 kHz, then the shift of the resampled clip.
void BM_ClipResampleTo16k(benchmark::State& state) {
  const auto& clip = *shifted_clip().tracks[0].audio;
  for (auto _ : state) benchmark::DoNotOptimize(clip.resampled(16000));
}
BENCHMARK(BM_ClipResampleTo16k)->Unit(benchmark::kMillisecond);

void BM_PsolaShiftAt16k(benchmark::State& state) {
  const std::vector<float> x = shifted_clip().tracks[0].audio->resampled(16000);
  for (auto _ : state) benchmark::DoNotOptimize(melvo_synth::voice::psola_shift(x, 16000, 3.0f, 0.0f));
}
BENCHMARK(BM_PsolaShiftAt16k)->Unit(benchmark::kMillisecond)->MinTime(3.0);

void BM_OndaPeaksClipSecondCall(benchmark::State& state) {
  const ms::Score& s = shifted_clip();
  benchmark::DoNotOptimize(melvo_app_vistral::overview::compute_onda_peaks(s, 0));  // fills the cache
  for (auto _ : state) benchmark::DoNotOptimize(melvo_app_vistral::overview::compute_onda_peaks(s, 0));
}
BENCHMARK(BM_OndaPeaksClipSecondCall)->Unit(benchmark::kMillisecond)->MinTime(2.0);

const ms::Score& crowded() {
  static const ms::Score s = bench_big::crowded();
  return s;
}

// A press on empty canvas tests every note; a press on the last track's last note nearly all.
void BM_HitTestNote(benchmark::State& state) {
  namespace geo = melvo_app::geometry;
  const ms::Score& s = crowded();
  const geo::PitchRange r = geo::pitch_range(s);
  const float w = 1600.0f, h = 900.0f, beats = 400.0f;
  const auto g = geo::grid_geometry(w, h, r.lo, r.hi, beats);
  float x = 0.5f * w, y = 0.5f * h;
  if (state.range(0) == 1) {
    const ms::ScoreNote& last = s.tracks.back().notes.back();
    x = last.start * g->beat_width + 56.0f + 1.0f;
    y = static_cast<float>(r.hi - last.pitch) * g->row_height + 28.0f + 1.0f;
  } else {
    y = h - 1.0f;  // below the rows: no note there
  }
  for (auto _ : state) benchmark::DoNotOptimize(geo::hit_test_note(s, x, y, w, h, r.lo, r.hi, beats));
}
BENCHMARK(BM_HitTestNote)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
