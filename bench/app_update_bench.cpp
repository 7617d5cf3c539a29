// The update function on a large score: 16 tracks, 20 000 notes and a 5-minute 44.1 kHz clip.
//   BM_EditMoveNote       one Msg::Edit moving the selected note through actualizar (no save path:
//                         the auto-save is timed on its own)
//   BM_AutoSave           the auto-save's write of that score after the first one (the clip's file
//                         exists), against BM_JsonBytesAlone, writing the same JSON bytes alone
//   BM_AutoSaveKept       the same write as the application makes it: the file is first checked
//                         against the stamp of the previous write (read back and hashed) and
//                         replaced only while it still holds that
//   BM_AutoSaveAfterEdit  one Msg::Edit moving a note through actualizar with a save path in a
//                         folder on the disk, so the auto-save writes the score as the window does
//                         (checked against the stamp of its previous write, replaced, the file and
//                         its folder synced): the 3-minute, 4-track song (first arg 0) and the large
//                         score (1), with no record of written files (second arg 0) and with the
//                         running program's record holding its 512 entries (1)
//   BM_IdleTick           Msg::Tick with nothing playing
//   BM_TogglePlay         Msg::TogglePlay on the 3-minute, 4-track song until the buffer, rendered
//                         on its worker, reaches the output, with oscillators (arg 0) and the
//                         TimGM6mb SoundFont (arg 1), followed by the stop, which costs nothing
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>

#include <base/fs.hpp>
#include <melvo_app/clipstore.hpp>
#include <melvo_app/io.hpp>
#include <melvo_core/json.hpp>
#include <melvo_synth/soundfont.hpp>
#include <melvo_synth/soundfont_multi.hpp>

#include "bench_song.hpp"
#include "big_score.hpp"
#include "dispositivos_mudos.hpp"
#include "melvo_app_vistral/update.hpp"
#include "mezcla_bench.hpp"

namespace {

namespace app = melvo_app_vistral;
namespace fs = std::filesystem;
using app::appmodel::Model;
using app::msg::Msg;
using melvo_core::score::Score;
using melvo_core::score::ScoreNote;
using melvo_core::score::Track;

constexpr std::uint32_t kRate = 44100;

using bench_mudos::Mudos;

// The large score with a 5-minute clip on its first track.
Score big_score() {
  Score s = bench_big::score();
  std::vector<float> samples(std::size_t{5} * 60 * kRate);
  for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = 0.3f * std::sin(static_cast<float>(i % 441) * 0.0142f);
  melvo_core::audio_clip::AudioClip clip;
  clip.samples = std::move(samples);
  clip.sample_rate = kRate;
  s.tracks[0].audio = std::move(clip);
  return s;
}

const Score& score() {
  static const Score s = big_score();
  return s;
}

struct Carpeta {
  fs::path path = fs::temp_directory_path() / ("melvo-update-bench-" + std::to_string(::getpid()));
  Carpeta() { fs::create_directories(path); }
  ~Carpeta() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

Model modelo(Score s, bool con_salida) {
  Model m;
  m.dispositivos = std::make_shared<Mudos>();
  m.editor = melvo_editor_core::EditorState::with_score(std::move(s));
  if (con_salida) m.player = std::move(*m.dispositivos->abrir_salida());
  m.proyectos.push_back(melvo_proyecto::Proyecto::nuevo("bench", m.editor.score));
  return m;
}

const app::Handle& handle() {
  static const app::Handle h = app::Handle::detached();
  return h;
}

void BM_EditMoveNote(benchmark::State& st) {
  // No output: the audition of the moved note is not part of the update's own time.
  Model m = modelo(score(), false);
  m.editor.selected = std::pair<std::size_t, std::size_t>{3, 600};
  std::int32_t paso = 1;
  for (auto _ : st) {
    m = app::update::actualizar(std::move(m), Msg::Edit{melvo_editor_core::cmd::MoveSelected{0.0f, paso}}, handle());
    paso = -paso;
  }
  benchmark::DoNotOptimize(m.editor.score.tracks[3].notes.size());
}
BENCHMARK(BM_EditMoveNote)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_AutoSave(benchmark::State& st) {
  Carpeta dir;
  const fs::path path = dir.path / "song.melvo.json";
  const Score& s = score();
  if (!melvo_app::io::write_score(s, path)) st.SkipWithError("first save failed");
  for (auto _ : st) {
    auto r = melvo_app::io::write_score(s, path);
    if (!r) st.SkipWithError("save failed");
  }
}
BENCHMARK(BM_AutoSave)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_AutoSaveKept(benchmark::State& st) {
  Carpeta dir;
  const fs::path path = dir.path / "song.melvo.json";
  const Score& s = score();
  auto first = melvo_app::io::write_score_kept(s, path, std::nullopt);
  if (!first) {
    st.SkipWithError("first save failed");
    return;
  }
  base::FileStamp sello = first->stamp;
  for (auto _ : st) {
    auto r = melvo_app::io::write_score_kept(s, path, sello);
    if (!r || r->path != path) {
      st.SkipWithError("save failed or went beside");
      break;
    }
    sello = r->stamp;
  }
}
BENCHMARK(BM_AutoSaveKept)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_JsonBytesAlone(benchmark::State& st) {
  Carpeta dir;
  const fs::path path = dir.path / "song.melvo.json";
  // The JSON the auto-save writes: the clip named by its digest, no samples inside.
  Score s = score();
  if (!melvo_app::clipstore::save_clips(s, melvo_app::clipstore::audio_dir(path))) st.SkipWithError("clips");
  auto texto = melvo_core::json::score_to_text(s);
  if (!texto) {
    st.SkipWithError("json");
    return;
  }
  for (auto _ : st) {
    auto r = base::write_atomic(path, *texto, "melvo.json.tmp");
    if (!r) st.SkipWithError("write failed");
  }
  st.counters["bytes"] = static_cast<double>(texto->size());
}
BENCHMARK(BM_JsonBytesAlone)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// The text alone, without the write: the part of an auto-save that grows with the notes.
void BM_ScoreToText(benchmark::State& st) {
  Score s = score();
  if (!melvo_app::clipstore::save_clips(s, Carpeta().path)) st.SkipWithError("clips");
  for (auto _ : st) {
    auto texto = melvo_core::json::score_to_text(s);
    if (!texto) st.SkipWithError("json");
    benchmark::DoNotOptimize(texto);
  }
}
BENCHMARK(BM_ScoreToText)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// The record of written files the running program keeps, in `carpeta`, full as it may be after
// months of exports.
void con_registro(Model& m, const fs::path& carpeta) {
  const base::StampRecord registro(carpeta / "datos" / "melvo" / "escritos");
  for (int i = 0; i < 512; ++i) {
    (void)registro.remember(carpeta / "otras" / ("song-" + std::to_string(i) + ".wav"),
                            base::stamp_of(std::to_string(i), i));
  }
  m.seguimiento.registro = registro;
}

void BM_AutoSaveAfterEdit(benchmark::State& st) {
  Carpeta dir;
  Model m = modelo(st.range(0) == 0 ? bench_song::song() : score(), false);
  if (st.range(1) == 1) con_registro(m, dir.path);
  m.editor.path = dir.path / "song.melvo.json";
  m.editor.selected = std::pair<std::size_t, std::size_t>{1, 20};
  std::int32_t paso = 1;
  // The first save writes the clips' files and creates the score's; the timed ones replace it.
  m = app::update::actualizar(std::move(m), Msg::Edit{melvo_editor_core::cmd::MoveSelected{0.0f, paso}}, handle());
  if (!fs::exists(*m.editor.path)) st.SkipWithError("no auto-save");
  for (auto _ : st) {
    paso = -paso;
    m = app::update::actualizar(std::move(m), Msg::Edit{melvo_editor_core::cmd::MoveSelected{0.0f, paso}}, handle());
  }
  if (m.editor.path != dir.path / "song.melvo.json") st.SkipWithError("the save went beside");
  benchmark::DoNotOptimize(m.editor.score.tracks[1].notes.size());
}
BENCHMARK(BM_AutoSaveAfterEdit)
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

void BM_IdleTick(benchmark::State& st) {
  Model m = modelo(score(), true);
  m = app::update::actualizar(std::move(m), Msg::Tick{}, handle());
  for (auto _ : st) m = app::update::actualizar(std::move(m), Msg::Tick{}, handle());
  benchmark::DoNotOptimize(m.playing);
}
BENCHMARK(BM_IdleTick)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_TogglePlay(benchmark::State& st) {
  Model m = modelo(bench_song::song(), true);
  if (st.range(0) == 1) {
    const fs::path bank = "/usr/share/sounds/sf2/TimGM6mb.sf2";
    auto banco = melvo_synth::soundfont::SoundFont::load(bank);
    if (!banco) {
      st.SkipWithError("no TimGM6mb bank");
      return;
    }
    m.sf2 = melvo_synth::soundfont_multi::MultiProgramRenderer(*banco, 48000);
  }
  for (auto _ : st) {
    m = bench_mezcla::actualizar(std::move(m), Msg::TogglePlay{});
    if (!m.playing) st.SkipWithError("did not play");
    st.PauseTiming();
    m = bench_mezcla::actualizar(std::move(m), Msg::TogglePlay{});
    st.ResumeTiming();
  }
}
BENCHMARK(BM_TogglePlay)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
