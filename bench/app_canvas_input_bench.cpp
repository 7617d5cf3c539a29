// Pointer input through the update function on a 16-track, 20 000-note score, no output device
// (auditions are not part of the update's own time):
//   BM_CanvasDragStep        one Msg::CanvasDrag movement of a note drag in progress
//   BM_CanvasPressEmptyCell  one Msg::CanvasPress on an empty cell: a note added with its undo
//                            step (taken back untimed after each press)
//   BM_VoicePitchRun60       60 Msg::VoicePitch steps of one slider run over a 60 s, 44.1 kHz
//                            voice clip, before the deferred picture
//   BM_VoicePitchRunClose    the tick that closes such a run: its one peak computation
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <random>
#include <string>

#include <melvo_app/geometry.hpp>
#include <melvo_synth/voice_cache.hpp>

#include "melvo_app_vistral/update.hpp"

namespace {

namespace app = melvo_app_vistral;
namespace dv = melvo_app_vistral::dispositivos;
using app::appmodel::Model;
using app::msg::Msg;
using melvo_core::score::Score;
using melvo_core::score::ScoreNote;
using melvo_core::score::Track;
using Clock = std::chrono::steady_clock;

// No output, no microphone; a clock moved by hand so slider runs close when told.
class SinDispositivos final : public dv::Dispositivos {
 public:
  std::expected<std::unique_ptr<dv::Salida>, std::string> abrir_salida() override {
    return std::unexpected(std::string("sin audio"));
  }
  std::expected<std::unique_ptr<dv::Entrada>, std::string> abrir_entrada() override {
    return std::unexpected(std::string("sin micrófono"));
  }
  dv::Instante ahora() const override { return reloj; }
  dv::Instante reloj = Clock::time_point(std::chrono::hours(1));
};

// 16 tracks of 1 250 notes over pitches 36 … 95; gaps of up to 1.5 beats keep some cells empty.
Score big_score() {
  std::mt19937 rng(53);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  Score s;
  s.tempo_bpm = 120.0f;
  for (int k = 0; k < 16; ++k) {
    Track t;
    t.name = "pista " + std::to_string(k);
    float beat = 0.0f;
    for (int n = 0; n < 1250; ++n) {
      beat += unit(rng) * 1.5f;
      t.notes.push_back(ScoreNote::make(static_cast<std::uint8_t>(36 + rng() % 60), beat, 0.1f + unit(rng) * 0.4f,
                                        static_cast<std::uint8_t>(40 + rng() % 87)));
    }
    s.tracks.push_back(std::move(t));
  }
  return s;
}

const Score& score() {
  static const Score s = big_score();
  return s;
}

const app::Handle& handle() {
  static const app::Handle h = app::Handle::detached();
  return h;
}

Model modelo(Score s) {
  Model m;
  auto d = std::make_shared<SinDispositivos>();
  m.dispositivos = d;
  m.editor = melvo_editor_core::EditorState::with_score(std::move(s));
  m.proyectos.push_back(melvo_proyecto::Proyecto::nuevo("bench", m.editor.score));
  m.centre_mode = app::appmodel::kCentreEditor;
  return m;
}

constexpr float kW = 1100.0f;
constexpr float kH = 560.0f;

Model enviar(Model m, Msg msg) { return app::update::actualizar(std::move(m), std::move(msg), handle()); }

void BM_CanvasDragStep(benchmark::State& st) {
  Model m = modelo(score());
  const auto& nota = m.editor.score.tracks[5].notes[600];
  m.editor.active_track = 5;
  m.editor.selected = std::pair<std::size_t, std::size_t>{5, 600};
  const auto r = melvo_app::geometry::pitch_range_with_offset(m.editor.score, 0);
  const float beats = std::fmax(m.editor.score.duration_beats(), 8.0f);
  const auto g = melvo_app::geometry::grid_geometry(kW, kH, r.lo, r.hi, beats);
  const float x0 = 56.0f + nota.start * g->beat_width + 1.0f;
  const float y0 = 28.0f + static_cast<float>(r.hi - nota.pitch) * g->row_height + 2.0f;
  m = enviar(std::move(m), Msg::CanvasPress{x0, y0, kW, kH});
  m = enviar(std::move(m), Msg::CanvasDrag{1.0f, 1.0f, x0, y0, false});
  if (m.drag.kind != app::appmodel::kDragMoveNote) st.SkipWithError("no move drag started");
  float d = 7.0f;
  for (auto _ : st) {
    m = enviar(std::move(m), Msg::CanvasDrag{d, d, x0, y0, false});
    d = -d;
  }
  m = enviar(std::move(m), Msg::CanvasDrag{0.0f, 0.0f, x0, y0, true});
  benchmark::DoNotOptimize(m.editor.undo_stack.size());
}
BENCHMARK(BM_CanvasDragStep)->Unit(benchmark::kMicrosecond);

void BM_CanvasPressEmptyCell(benchmark::State& st) {
  Model m = modelo(score());
  m.editor.active_track = 2;
  // An empty cell: the first point right of the keys, on the top row, under no note.
  const float y = 28.0f + 2.0f;
  float x = 0.0f;
  for (float cx = 60.0f; cx < kW; cx += 3.0f) {
    const auto r = melvo_app::geometry::pitch_range_with_offset(m.editor.score, 0);
    const float beats = std::fmax(m.editor.score.duration_beats(), 8.0f);
    if (!melvo_app::geometry::hit_test_note(m.editor.score, cx, y, kW, kH, r.lo, r.hi, beats)) {
      x = cx;
      break;
    }
  }
  const std::size_t antes = m.editor.score.tracks[2].notes.size();
  for (auto _ : st) {
    const auto t0 = Clock::now();
    m = enviar(std::move(m), Msg::CanvasPress{x, y, kW, kH});
    const auto t1 = Clock::now();
    st.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    if (m.editor.score.tracks[2].notes.size() != antes + 1) st.SkipWithError("the press added no note");
    m = enviar(std::move(m), Msg::Undo{});
  }
}
BENCHMARK(BM_CanvasPressEmptyCell)->UseManualTime()->Unit(benchmark::kMicrosecond);

// The big score with a 60 s voice clip on an added track, active.
Model con_voz() {
  Score s = score();
  Track t;
  t.name = "voz 17";
  t.view = melvo_core::score::TrackView::Onda;
  constexpr std::uint32_t kRate = 44100;
  std::vector<float> samples(std::size_t{60} * kRate);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const float f = 196.0f + 30.0f * std::sin(static_cast<float>(i) / kRate * 0.7f);
    samples[i] = 0.4f * std::sin(2.0f * 3.14159265f * f * static_cast<float>(i) / kRate);
  }
  melvo_core::audio_clip::AudioClip clip;
  clip.samples = std::move(samples);
  clip.sample_rate = kRate;
  t.audio = std::move(clip);
  s.tracks.push_back(std::move(t));
  Model m = modelo(std::move(s));
  m.editor.active_track = 16;
  return m;
}

void avanzar(Model& m, std::chrono::milliseconds d) { static_cast<SinDispositivos&>(*m.dispositivos).reloj += d; }

void BM_VoicePitchRun60(benchmark::State& st) {
  Model m = con_voz();
  for (auto _ : st) {
    const auto t0 = Clock::now();
    for (int i = 0; i < 60; ++i) {
      m = enviar(std::move(m), Msg::VoicePitch{i % 2 == 0 ? 0.25f : -0.125f});
      avanzar(m, std::chrono::milliseconds(16));
    }
    const auto t1 = Clock::now();
    st.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    // Untimed: the run closes (its picture is BM_VoicePitchRunClose) and is taken back.
    avanzar(m, std::chrono::milliseconds(300));
    m = enviar(std::move(m), Msg::Tick{});
    m = enviar(std::move(m), Msg::Undo{});
  }
}
BENCHMARK(BM_VoicePitchRun60)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_VoicePitchRunClose(benchmark::State& st) {
  Model m = con_voz();
  float paso = 0.1f;
  for (auto _ : st) {
    for (int i = 0; i < 60; ++i) m = enviar(std::move(m), Msg::VoicePitch{paso});
    paso += 0.03f;
    // The cache has not seen the run's shift: the picture is computed in full.
    melvo_synth::voice::clip_cache().clear();
    avanzar(m, std::chrono::milliseconds(300));
    const auto t0 = Clock::now();
    m = enviar(std::move(m), Msg::Tick{});
    const auto t1 = Clock::now();
    st.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    if (m.onda_peaks.count(16) == 0) st.SkipWithError("no picture after the run");
    m.onda_peaks.clear();
    m = enviar(std::move(m), Msg::Undo{});
  }
}
BENCHMARK(BM_VoicePitchRunClose)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
