// Starting playback: Msg::TogglePlay through the update function until the buffer, rendered on its
// worker, reaches an output that plays nothing, on the 4-track song of bench_song.hpp (3 minutes,
// or 30 minutes when repeated ten times), with oscillators and with the TimGM6mb SoundFont, at
// 48 kHz. The output gives every buffer back when playback stops, as the player does, so the next
// press writes into its pages.
//   BM_FirstPress/<bank>/<minutes>   nothing kept from an earlier press
//   BM_EditedPress/<bank>            one note of one track changed since the last press
//   BM_UnchangedPress/<bank>         nothing changed since the last press
// The pool takes the processors the process may use: run under `taskset -c 0`, `-c 0-1`, … for
// 1-, 2- and 8-core figures.
//
// Other modes:
//   playback_start_bench --peak osc|sf MINUTES   one first press, then the process's peak resident
//                                                memory and the stems kept, in MiB
//   playback_start_bench --deviation             the largest difference of the stem mix from the
//                                                one-pass render of the 3-minute song, in dBFS
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include <melvo_synth/audio.hpp>
#include <melvo_synth/mixdown.hpp>
#include <melvo_synth/renderer.hpp>
#include <melvo_synth/soundfont.hpp>
#include <melvo_synth/soundfont_multi.hpp>

#include "bench_song.hpp"
#include "mezcla_bench.hpp"
#include "melvo_app_vistral/dispositivos.hpp"
#include "melvo_app_vistral/update.hpp"

namespace {

namespace app = melvo_app_vistral;
namespace dv = melvo_app_vistral::dispositivos;
using app::appmodel::Model;
using app::msg::Msg;
using melvo_core::score::Score;

constexpr std::uint32_t kRate = 48000;

// An output that holds the buffer while "playing" and gives its samples back on stop.
class SalidaDevuelve final : public dv::Salida {
 public:
  std::uint32_t sample_rate() const override { return kRate; }
  std::uint16_t channels() const override { return 2; }
  void play_with(melvo_synth::audio::AudioBuffer buffer, melvo_playback::PlayOpts) override {
    benchmark::DoNotOptimize(buffer.samples.data());
    give_back();
    held_ = std::move(buffer.samples);
    playing_ = true;
  }
  void audition(melvo_synth::audio::AudioBuffer) override {}
  void stop() override {
    playing_ = false;
    give_back();
  }
  bool is_playing() const override { return playing_; }
  float position_seconds() const override { return 0.0f; }

 private:
  void give_back() {
    if (!held_.empty()) melvo_synth::audio::give_back_samples(std::move(held_));
    held_ = {};
  }
  bool playing_ = false;
  std::vector<float> held_;
};

class Dispositivos final : public dv::Dispositivos {
 public:
  std::expected<std::unique_ptr<dv::Salida>, std::string> abrir_salida() override {
    return std::make_unique<SalidaDevuelve>();
  }
  std::expected<std::unique_ptr<dv::Entrada>, std::string> abrir_entrada() override {
    return std::unexpected(std::string("sin micrófono"));
  }
  dv::Instante ahora() const override { return std::chrono::steady_clock::now(); }
};

// The 3-minute song, or `minutes` ÷ 3 copies of it one after the other.
Score song(int minutes) {
  Score one = bench_song::song();
  Score s = one;
  const int copies = std::max(1, minutes / 3);
  for (int c = 1; c < copies; ++c) {
    const float shift = static_cast<float>(c * bench_song::kBars * 4);
    for (std::size_t t = 0; t < s.tracks.size(); ++t)
      for (auto n : one.tracks[t].notes) {
        n.start += shift;
        s.tracks[t].notes.push_back(n);
      }
  }
  return s;
}

melvo_synth::soundfont::SharedSoundFont bank() {
  static const auto loaded = melvo_synth::soundfont::SoundFont::load("/usr/share/sounds/sf2/TimGM6mb.sf2");
  return loaded ? *loaded : nullptr;
}

Model model(int minutes, bool sf) {
  Model m;
  m.dispositivos = std::make_shared<Dispositivos>();
  m.editor = melvo_editor_core::EditorState::with_score(song(minutes));
  m.player = std::move(*m.dispositivos->abrir_salida());
  if (sf) {
    melvo_synth::soundfont_multi::MultiProgramRenderer r(bank(), kRate);
    // The programs the loader gives these track names.
    r = std::move(r).with_track_program(0, 0).with_track_program(1, 32).with_track_program(2, 0);
    m.sf2 = std::move(r);
  }
  return m;
}

void forget() {
  melvo_synth::mixdown::shared().clear();
  melvo_synth::audio::drop_spare();
}

// The press and the render it waits for, on its worker.
Model press(Model m) {
  m = bench_mezcla::actualizar(std::move(m), Msg::TogglePlay{});
  if (!m.playing) std::fputs("did not play\n", stderr);
  return m;
}

Model stop(Model m) { return bench_mezcla::actualizar(std::move(m), Msg::TogglePlay{}); }

void BM_FirstPress(benchmark::State& st) {
  const bool sf = st.range(0) == 1;
  if (sf && !bank()) return st.SkipWithError("no TimGM6mb bank");
  Model m = model(static_cast<int>(st.range(1)), sf);
  for (auto _ : st) {
    st.PauseTiming();
    forget();
    st.ResumeTiming();
    m = press(std::move(m));
    st.PauseTiming();
    m = stop(std::move(m));
    st.ResumeTiming();
  }
  st.counters["threads"] = static_cast<double>(melvo_synth::mixdown::shared().threads());
}
BENCHMARK(BM_FirstPress)
    ->Args({0, 3})
    ->Args({1, 3})
    ->Args({0, 30})
    ->Args({1, 30})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

void BM_EditedPress(benchmark::State& st) {
  const bool sf = st.range(0) == 1;
  if (sf && !bank()) return st.SkipWithError("no TimGM6mb bank");
  forget();
  Model m = model(3, sf);
  m = stop(press(std::move(m)));
  // A pitch never used before at every press, so the edited track's stem is never found kept.
  int step = 0;
  for (auto _ : st) {
    st.PauseTiming();
    m.editor.score.tracks[2].notes[100].pitch = static_cast<std::uint8_t>(30 + step++ % 90);
    st.ResumeTiming();
    m = press(std::move(m));
    st.PauseTiming();
    m = stop(std::move(m));
    st.ResumeTiming();
  }
  st.counters["stems_rendered"] = static_cast<double>(melvo_synth::mixdown::shared().stats().rendered);
  st.counters["effects_frames"] = static_cast<double>(melvo_synth::mixdown::shared().stats().effects_frames);
}
BENCHMARK(BM_EditedPress)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5)->Repetitions(3)->ReportAggregatesOnly(true);

void BM_UnchangedPress(benchmark::State& st) {
  const bool sf = st.range(0) == 1;
  if (sf && !bank()) return st.SkipWithError("no TimGM6mb bank");
  forget();
  Model m = model(3, sf);
  m = stop(press(std::move(m)));
  for (auto _ : st) {
    m = press(std::move(m));
    st.PauseTiming();
    m = stop(std::move(m));
    st.ResumeTiming();
  }
  st.counters["stems_rendered"] = static_cast<double>(melvo_synth::mixdown::shared().stats().rendered);
}
BENCHMARK(BM_UnchangedPress)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5)->Repetitions(3)->ReportAggregatesOnly(true);

int peak(bool sf, int minutes) {
  if (sf && !bank()) return 1;
  Model m = model(minutes, sf);
  m = press(std::move(m));
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  const auto stats = melvo_synth::mixdown::shared().stats();
  std::printf("%s %d min: peak resident %.1f MiB, stems kept %.1f MiB (%zu)\n", sf ? "sf" : "osc", minutes,
              static_cast<double>(u.ru_maxrss) / 1024.0, static_cast<double>(stats.bytes) / 1048576.0,
              stats.entries);
  return 0;
}

int deviation() {
  const Score s = song(3);
  for (const bool sf : {false, true}) {
    if (sf && !bank()) return 1;
    std::optional<melvo_synth::soundfont_multi::MultiProgramRenderer> r;
    if (sf) r = model(3, true).sf2;
    melvo_synth::mixdown::Mixdown m;
    const auto stems = m.render(s, r ? &*r : nullptr, kRate);
    const auto whole = r ? r->render(s) : melvo_synth::renderer::OscRenderer(kRate).render(s);
    double d = 0.0;
    std::size_t differ = 0;
    for (std::size_t k = 0; k < std::min(stems.samples.size(), whole.samples.size()); ++k) {
      const double x = std::fabs(static_cast<double>(stems.samples[k]) - whole.samples[k]);
      d = std::max(d, x);
      differ += x > 0.0 ? 1 : 0;
    }
    std::printf("%s: lengths %zu / %zu frames, %zu of %zu samples differ, largest difference %.3g (%.1f dBFS)\n",
                sf ? "sf" : "osc", stems.frames(), whole.frames(), differ, whole.samples.size(), d,
                d > 0.0 ? 20.0 * std::log10(d) : -1000.0);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--peak") == 0) return peak(std::strcmp(argv[2], "sf") == 0, std::atoi(argv[3]));
  if (argc == 2 && std::strcmp(argv[1], "--deviation") == 0) return deviation();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
