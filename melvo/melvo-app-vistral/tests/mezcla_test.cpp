// The play buffer rendered on a worker: what a press plays, when it waits and for what, the render
// ahead of the next press, and the paths that stop a render (a second press, an edit, quitting).
// The WAV export on its worker: the file it writes, how it makes way for playback's renders and how
// it is stopped.
// Through `actualizar` with fake devices and clock, real renders and a lifted handle whose posted
// messages the test applies as the event loop would.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <base/fmt.hpp>
#include <base/fs.hpp>
#include <melvo_synth/mixdown.hpp>
#include <melvo_synth/soundfont.hpp>
#include <melvo_synth/wav.hpp>

#include "melvo_app_vistral/audio.hpp"
#include "melvo_app_vistral/mezcla.hpp"
#include "prueba_actualizar.hpp"

namespace {

namespace app = melvo_app_vistral;
namespace cmd = melvo_editor_core::cmd;
using app::appmodel::Model;
using app::msg::Msg;
using melvo_core::score::Score;
using melvo_core::score::ScoreNote;
using melvo_synth::audio::AudioBuffer;
using namespace std::chrono_literals;

constexpr std::uint32_t kRateSalida = 48000;
const std::filesystem::path kBanco = "/usr/share/sounds/sf2/TimGM6mb.sf2";

// Three tracks over eight bars at 120 BPM.
Score cancion_de_tres(std::size_t bars = 8) {
  Score s = prueba_app::una_pista({}, "piano");
  s.tracks.push_back(s.tracks[0]);
  s.tracks[1].name = "bajo";
  s.tracks.push_back(s.tracks[0]);
  s.tracks[2].name = "cuerdas";
  for (std::size_t b = 0; b < 4 * bars; ++b) {
    const float beat = static_cast<float>(b);
    s.tracks[0].add(ScoreNote::make(static_cast<std::uint8_t>(60 + b % 12), beat, 0.5f, 90));
    s.tracks[1].add(ScoreNote::make(static_cast<std::uint8_t>(36 + b % 5), beat, 1.0f, 100));
    if (b % 4 == 0) s.tracks[2].add(ScoreNote::make(67, beat, 4.0f, 70));
  }
  return s;
}

bool mismos_bits_de(const AudioBuffer& a, const AudioBuffer& b) {
  return a.sample_rate == b.sample_rate && a.channels == b.channels && a.samples.size() == b.samples.size() &&
         std::memcmp(a.samples.data(), b.samples.data(), a.samples.size() * sizeof(float)) == 0;
}

class Mezcla : public prueba_app::PruebaActualizar {
 protected:
  // A state that renders ahead of its presses, as the running program does.
  Model adelantado(Score s = cancion_de_tres()) {
    Model m = modelo(std::move(s));
    m.mezcla.adelantar = true;
    return m;
  }
  prueba_app::EstadoSalida& salida() { return *falsos_->salida; }
  // The synchronous render of what a press from `beat` plays, as the state stands.
  std::pair<AudioBuffer, melvo_playback::PlayOpts> esperado(const Model& m, float beat, bool count_in) {
    return app::audio::build_play(m.editor, m.sf2, kRateSalida, beat, count_in);
  }
  void es_lo_esperado(const Model& m, float beat, bool count_in) {
    ASSERT_FALSE(salida().plays.empty());
    const auto [buffer, opts] = esperado(m, beat, count_in);
    EXPECT_TRUE(mismos_bits_de(salida().plays.back().buffer, buffer));
    EXPECT_EQ(salida().plays.back().opts, opts);
  }
};

// ---- what a press plays ---------------------------------------------------------------------------

TEST_F(Mezcla, EachPressPlaysTheBufferTheSynchronousRenderGives) {
  struct Caso {
    const char* que;
    Msg press;
    float beat;
    bool count_in;
    const char* status;  // {} the buffer's length in seconds
  };
  const Caso casos[] = {
      {"play", Msg::TogglePlay{}, 0.0f, false, "playing · {}s · loop [4, 12) · click 4/4"},
      {"count-in", Msg::PlayCountIn{}, 0.0f, true, "count-in + playing · {}s · loop [4, 12) · click 4/4"},
      {"from a beat", Msg::PlayFrom{6.5f}, 6.5f, false, "seek → beat 6.5 · playing · {}s"},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.que);
    Model m = modelo(cancion_de_tres());
    (void)m.editor.toggle_metronome();
    (void)m.editor.set_loop_region(std::pair{4.0f, 12.0f});
    m = enviar(std::move(m), c.press);
    // Nothing plays until the worker has rendered the buffer; the status says it is coming.
    EXPECT_FALSE(m.playing);
    EXPECT_EQ(m.status, "preparando la canción…");
    EXPECT_TRUE(app::update::preparando(m));
    m = mezclar(std::move(m));
    EXPECT_TRUE(m.playing);
    EXPECT_FALSE(app::update::preparando(m));
    std::string status = c.status;
    status.replace(status.find("{}"), 2, base::fmt_fixed(esperado(m, c.beat, c.count_in).first.duration_seconds(), 1));
    EXPECT_EQ(m.status, status);
    ASSERT_EQ(salida().plays.size(), 1u);
    es_lo_esperado(m, c.beat, c.count_in);
    salida().plays.clear();
  }
}

TEST_F(Mezcla, TheSoundFontBufferIsTheSynchronousRendersToo) {
  if (!std::filesystem::exists(kBanco)) GTEST_SKIP() << kBanco << " missing (timgm6mb-soundfont)";
  auto banco = melvo_synth::soundfont::SoundFont::load(kBanco);
  ASSERT_TRUE(banco.has_value());
  Model m = adelantado(cancion_de_tres(2));
  m.sf2 = app::audio::MultiProgramRenderer(*banco, kRateSalida).with_track_program(0, 0).with_track_program(1, 33);
  m = mezclar(enviar(std::move(m), Msg::Tick{}));
  ASSERT_TRUE(m.mezcla.lista);
  m = enviar(std::move(m), Msg::TogglePlay{});
  EXPECT_TRUE(m.playing);
  es_lo_esperado(m, 0.0f, false);
  EXPECT_GT(salida().plays.back().buffer.peak(), 0.0f);
}

// ---- rendered ahead of the press -------------------------------------------------------------------

TEST_F(Mezcla, TheSongIsRenderedBeforeSpaceAndThePressPlaysItAtOnce) {
  // As the program starts: the song as loaded is rendered at once, before any message.
  Model m = modelo(cancion_de_tres());
  app::update::adelantar_mezclas(m, handle_);
  ASSERT_TRUE(m.mezcla.en_curso);
  m = mezclar(std::move(m));
  ASSERT_TRUE(m.mezcla.lista);
  EXPECT_TRUE(salida().plays.empty()) << "rendered, not played";
  // Ticks with nothing changed render nothing more and draw nothing.
  const std::uint64_t renders = m.mezcla.ultimo_id;
  for (int i = 0; i < 5; ++i) {
    falsos_->avanzar(1s);
    EXPECT_TRUE(app::update::inerte(m, Msg::Tick{}));
    m = enviar(std::move(m), Msg::Tick{});
  }
  EXPECT_EQ(m.mezcla.ultimo_id, renders);
  EXPECT_EQ(app::mezcla::en_marcha(), 0u);

  // The press plays within its own update, with no render of its own.
  m = enviar(std::move(m), Msg::TogglePlay{});
  EXPECT_TRUE(m.playing);
  EXPECT_EQ(m.mezcla.ultimo_id, renders);
  EXPECT_FALSE(m.mezcla.lista);
  es_lo_esperado(m, 0.0f, false);
  // A press from a beat uses the same buffer; so does the next press once playback has ended.
  m = enviar(std::move(m), Msg::TogglePlay{});
  ASSERT_FALSE(m.playing);
  falsos_->avanzar(1s);
  m = mezclar(enviar(std::move(m), Msg::Tick{}));
  ASSERT_TRUE(m.mezcla.lista);
  m = enviar(std::move(m), Msg::PlayFrom{3.0f});
  EXPECT_TRUE(m.playing);
  EXPECT_EQ(salida().plays.back().opts.start_frame, 3u * 24000u);
  es_lo_esperado(m, 3.0f, false);
}

TEST_F(Mezcla, AnEditIsRenderedAheadOnceTheScoreRests) {
  Model m = adelantado();
  m = mezclar(enviar(std::move(m), Msg::Tick{}));
  ASSERT_TRUE(m.mezcla.lista);
  const std::uint64_t renders = m.mezcla.ultimo_id;
  m = enviar(std::move(m), Msg::Edit{cmd::AddNote{72, 2.0f}});
  EXPECT_FALSE(m.mezcla.lista) << "the buffer of the song before the edit is stale";
  // A run of edits starts no render; the first tick after a pause does.
  for (int i = 0; i < 3; ++i) {
    falsos_->avanzar(100ms);
    m = enviar(std::move(m), Msg::Edit{cmd::MoveSelected{0.0f, 1}});
    m = enviar(std::move(m), Msg::Tick{});
    EXPECT_FALSE(m.mezcla.en_curso) << i;
  }
  falsos_->avanzar(200ms);
  m = enviar(std::move(m), Msg::Tick{});
  EXPECT_FALSE(m.mezcla.en_curso);
  falsos_->avanzar(100ms);
  m = enviar(std::move(m), Msg::Tick{});
  ASSERT_TRUE(m.mezcla.en_curso);
  m = mezclar(std::move(m));
  EXPECT_EQ(m.mezcla.ultimo_id, renders + 1);
  const std::size_t auditions = salida().plays.size();
  m = enviar(std::move(m), Msg::TogglePlay{});
  ASSERT_EQ(salida().plays.size(), auditions + 1);
  es_lo_esperado(m, 0.0f, false);
}

TEST_F(Mezcla, NothingIsRenderedAheadWhilePlayingRecordingOrWithoutADevice) {
  struct Caso {
    const char* que;
    void (*preparar)(Model&);
  };
  const Caso casos[] = {
      {"playing",
       [](Model& m) {
         m.playing = true;
         m.player->play_with({}, {});
       }},
      {"a keyboard recording", [](Model& m) { m.key_rec = app::appmodel::KeyRecording{}; }},
      {"no output device", [](Model& m) { m.player.reset(); }},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.que);
    Model m = adelantado();
    c.preparar(m);
    m = enviar(std::move(m), Msg::Tick{});
    EXPECT_FALSE(m.mezcla.en_curso);
  }
}

TEST_F(Mezcla, APressJoinsTheRenderUnderWayAndACountInRendersItsOwn) {
  Model m = adelantado();
  m = enviar(std::move(m), Msg::Tick{});
  ASSERT_TRUE(m.mezcla.en_curso);
  const std::uint64_t adelantada = m.mezcla.en_curso->id;
  m = enviar(std::move(m), Msg::TogglePlay{});
  ASSERT_TRUE(m.mezcla.en_curso);
  EXPECT_EQ(m.mezcla.en_curso->id, adelantada) << "joined, not started again";
  EXPECT_FALSE(m.mezcla.en_curso->trabajo->parar.stop_requested());
  m = mezclar(std::move(m));
  EXPECT_TRUE(m.playing);
  EXPECT_EQ(m.mezcla.ultimo_id, adelantada);
  es_lo_esperado(m, 0.0f, false);

  // The count-in is another buffer: its own render, and the count-in bar in front.
  m = enviar(std::move(m), Msg::PlayCountIn{});
  EXPECT_TRUE(m.playing) << "the song plays on until the new buffer is ready";
  ASSERT_TRUE(m.mezcla.en_curso);
  EXPECT_NE(m.mezcla.en_curso->id, adelantada);
  m = mezclar(std::move(m));
  ASSERT_EQ(salida().plays.size(), 2u);
  EXPECT_EQ(salida().plays[1].buffer.frames() - salida().plays[0].buffer.frames(), 2u * kRateSalida);
  es_lo_esperado(m, 0.0f, true);
}

// ---- stopping a render ----------------------------------------------------------------------------

TEST_F(Mezcla, SpaceDuringTheRenderCancelsIt) {
  Model m = modelo(cancion_de_tres());
  m = enviar(std::move(m), Msg::TogglePlay{});
  ASSERT_TRUE(m.mezcla.en_curso);
  const auto trabajo = m.mezcla.en_curso->trabajo;
  m = enviar(std::move(m), Msg::TogglePlay{});
  EXPECT_TRUE(trabajo->parar.stop_requested());
  EXPECT_EQ(m.status, "stopped");
  EXPECT_FALSE(app::update::preparando(m));
  // Whatever the worker still answers plays nothing.
  m = mezclar(std::move(m));
  EXPECT_FALSE(m.playing);
  EXPECT_TRUE(salida().plays.empty());
  EXPECT_EQ(m.status, "stopped");
}

TEST_F(Mezcla, AnEditDuringTheRenderStartsItAgainForTheEditedSong) {
  Model m = modelo(cancion_de_tres());
  m = enviar(std::move(m), Msg::TogglePlay{});
  ASSERT_TRUE(m.mezcla.en_curso);
  const auto antes = m.mezcla.en_curso->trabajo;
  m = enviar(std::move(m), Msg::Edit{cmd::ToggleTrackMute{1}});
  EXPECT_TRUE(antes->parar.stop_requested());
  EXPECT_TRUE(app::update::preparando(m)) << "the press still waits";
  // The render of the stale song answers first: dropped.
  m = mezclar(std::move(m));
  EXPECT_TRUE(salida().plays.empty());
  falsos_->avanzar(300ms);
  m = mezclar(enviar(std::move(m), Msg::Tick{}));
  ASSERT_EQ(salida().plays.size(), 1u);
  EXPECT_TRUE(m.playing);
  ASSERT_TRUE(m.editor.score.tracks[1].mute);
  es_lo_esperado(m, 0.0f, false);
}

TEST_F(Mezcla, QuittingDuringTheRenderStopsItAndHasJoinedItWhenTheUpdateEnds) {
  Model m = modelo(cancion_de_tres());
  m = enviar(std::move(m), Msg::TogglePlay{});
  ASSERT_TRUE(m.mezcla.en_curso);
  const auto trabajo = m.mezcla.en_curso->trabajo;
  m = enviar(std::move(m), Msg::Quit{});
  EXPECT_TRUE(quit_->load()) << "the program is asked to end";
  EXPECT_TRUE(trabajo->parar.stop_requested());
  EXPECT_FALSE(m.mezcla.en_curso);
  EXPECT_FALSE(app::update::preparando(m));
  // The device goes once the update has returned: no render may still be running by then.
  EXPECT_EQ(app::mezcla::en_marcha(), 0u);
  m = mezclar(std::move(m));
  EXPECT_TRUE(salida().plays.empty());
}

// Two tracks through the bank: a note, then a pad of `bars` bars whose 120 voices sound to its end.
// The first track's synthesiser ends at once; once it has reported, the second's is still at work.
Score nota_y_pad(std::size_t bars) {
  Score s = prueba_app::una_pista({ScoreNote::make(60, 0.0f, 0.5f, 90)}, "piano");
  Score pad = prueba_app::una_pista({}, "pad");
  const float fin = 4.0f * static_cast<float>(bars);
  for (int k = 0; k < 120; ++k) {
    const float inicio = 0.25f * static_cast<float>(k);
    pad.tracks[0].add(ScoreNote::make(static_cast<std::uint8_t>(24 + k * 7 % 84), inicio, fin - inicio, 60));
  }
  s.tracks.push_back(std::move(pad.tracks[0]));
  return s;
}

// Waits until `listo` holds, or two minutes (only a failure takes that long).
template <class F>
bool hasta_que(F listo) {
  const auto fin = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  while (!listo()) {
    if (std::chrono::steady_clock::now() > fin) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

TEST_F(Mezcla, AfterTheQuitNothingRendersAndEveryRenderHasEndedBeforeTheOutputCloses) {
  const bool con_banco = std::filesystem::exists(kBanco);
  struct Caso {
    const char* que;
    bool banco;     // through TimGM6mb, quit once the worker is inside the synthesiser
    Msg arranque;   // what starts the render: the tick renders ahead of Space, Space waits for it
  };
  const Caso casos[] = {
      {"the render ahead under way", false, Msg::Tick{}},
      {"the render ahead through the bank", true, Msg::Tick{}},
      {"a press waiting for its render through the bank", true, Msg::TogglePlay{}},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.que);
    if (c.banco && !con_banco) continue;
    falsos_->salida = std::make_shared<prueba_app::EstadoSalida>();
    {
      Model m = adelantado(c.banco ? nota_y_pad(200) : cancion_de_tres());
      if (c.banco) {
        auto banco = melvo_synth::soundfont::SoundFont::load(kBanco);
        ASSERT_TRUE(banco.has_value());
        m.sf2 = app::audio::MultiProgramRenderer(*banco, kRateSalida).with_track_program(1, 88);
      }
      m = enviar(std::move(m), c.arranque);
      ASSERT_TRUE(m.mezcla.en_curso);
      const auto trabajo = m.mezcla.en_curso->trabajo;
      if (c.banco) {
        ASSERT_TRUE(hasta_que([&] { return trabajo->avance.load() > 0.0f; }));
      }
      const std::uint64_t renders = m.mezcla.ultimo_id;

      m = enviar(std::move(m), Msg::Quit{});
      EXPECT_TRUE(quit_->load());
      EXPECT_TRUE(trabajo->parar.stop_requested());
      EXPECT_EQ(app::mezcla::en_marcha(), 0u) << "a render still runs when the update returns";
      EXPECT_EQ(m.mezcla.ultimo_id, renders) << "the quit's own update started a render";
      EXPECT_FALSE(m.mezcla.en_curso);

      // Whatever the event loop still hands over after the quit starts nothing: no render ahead once
      // the pause after an edit is over, no press, no backing, no export, no audition.
      const Msg despues[] = {Msg::Edit{cmd::AddNote{72, 2.0f}}, Msg::TogglePlay{}, Msg::PlayCountIn{},
                             Msg::PlayFrom{1.0f}, Msg::ToggleKeyRecording{}, Msg::ExportWav{}};
      for (const Msg& x : despues) m = enviar(std::move(m), x);
      falsos_->avanzar(1s);
      m = mezclar(enviar(std::move(m), Msg::Tick{}));
      EXPECT_EQ(m.mezcla.ultimo_id, renders);
      EXPECT_EQ(app::mezcla::en_marcha(), 0u);
      EXPECT_FALSE(app::update::preparando(m));
      EXPECT_FALSE(app::update::exportando(m));
      EXPECT_TRUE(salida().plays.empty());
      EXPECT_TRUE(salida().auditions.empty());
      EXPECT_FALSE(salida().renders_al_cerrar) << "the output closed before the model went";
    }
    // The model goes, as the window's runtime lets it go after the loop: its output closes with no
    // render left.
    EXPECT_EQ(salida().renders_al_cerrar, std::optional<std::size_t>(0));
  }
}

// ---- the keyboard recording's backing -------------------------------------------------------------

TEST_F(Mezcla, TheBackingStartsTheRecordingClockOrJoinsIt) {
  for (const bool tocada : {false, true}) {
    SCOPED_TRACE(tocada);
    Model m = modelo(cancion_de_tres());
    m = enviar(std::move(m), Msg::ToggleKeyRecording{});
    ASSERT_TRUE(m.key_rec);
    EXPECT_FALSE(m.playing) << "the backing is still being rendered";
    falsos_->avanzar(1s);  // two beats
    if (tocada) m = enviar(std::move(m), Msg::RecordKeyDown{60});
    m = mezclar(std::move(m));
    ASSERT_TRUE(m.playing);
    // Nothing played yet: the clock starts with the backing, from its start. A key already down:
    // the clock stays, and the backing joins it two beats in.
    EXPECT_FLOAT_EQ(m.key_rec->beat, tocada ? 2.0f : 0.0f);
    EXPECT_EQ(salida().plays.back().opts.start_frame, tocada ? 2u * 24000u : 0u);
    EXPECT_EQ(m.key_rec->start, tocada ? falsos_->reloj - 1s : falsos_->reloj);
    // Stopping the recording stops a backing still on its way too.
    m = enviar(std::move(m), Msg::ToggleKeyRecording{});
    EXPECT_FALSE(m.playing);
    salida().plays.clear();
  }
}

TEST_F(Mezcla, NotesRecordedWhileTheBackingRendersDoNotStartItAgain) {
  Model m = modelo(cancion_de_tres());
  m = enviar(std::move(m), Msg::ToggleKeyRecording{});
  ASSERT_TRUE(m.mezcla.en_curso);
  const auto fondo = m.mezcla.en_curso->trabajo;
  falsos_->avanzar(500ms);
  m = enviar(std::move(m), Msg::RecordKeyDown{60});
  falsos_->avanzar(250ms);
  m = enviar(std::move(m), Msg::RecordKeyUp{60});
  ASSERT_EQ(m.key_rec->count, 1u);
  ASSERT_TRUE(m.mezcla.en_curso) << "the recorded track is silent in the backing";
  EXPECT_EQ(m.mezcla.en_curso->trabajo, fondo);
  EXPECT_FALSE(fondo->parar.stop_requested());
  m = mezclar(std::move(m));
  ASSERT_TRUE(m.playing);
  EXPECT_FLOAT_EQ(m.key_rec->beat, 1.5f) << "the backing joins the clock where it is";
  // Any other change does make the backing stale.
  m = enviar(std::move(m), Msg::ToggleBacking{});
  m = enviar(std::move(m), Msg::ToggleBacking{});
  ASSERT_TRUE(m.mezcla.en_curso);
  const auto otro = m.mezcla.en_curso->trabajo;
  m = enviar(std::move(m), Msg::Edit{cmd::ToggleTrackMute{1}});
  EXPECT_TRUE(otro->parar.stop_requested());
  m = mezclar(std::move(m));
}

// ---- the status line while a press waits ----------------------------------------------------------

TEST_F(Mezcla, TheStatusShowsHowFarTheRenderHasCome) {
  Model m = modelo(cancion_de_tres());
  m = enviar(std::move(m), Msg::Tick{});
  // A press waiting for a render that has reported part of its way (no thread behind it here).
  const auto trabajo = std::make_shared<app::mezcla::Trabajo>();
  m.mezcla.en_curso = app::mezcla::EnCurso{++m.mezcla.ultimo_id, app::mezcla::Clave{m.mezcla.version}, trabajo};
  m.mezcla.espera = app::mezcla::Espera{};
  m.status = "preparando la canción…";
  EXPECT_TRUE(app::update::inerte(m, Msg::Tick{})) << "nothing reported yet";
  trabajo->avance.store(0.04f);
  EXPECT_TRUE(app::update::inerte(m, Msg::Tick{})) << "less than the first step";
  trabajo->avance.store(0.427f);
  EXPECT_FALSE(app::update::inerte(m, Msg::Tick{}));
  m = enviar(std::move(m), Msg::Tick{});
  EXPECT_EQ(m.status, "preparando la canción… 40 %");
  trabajo->avance.store(0.449f);
  EXPECT_TRUE(app::update::inerte(m, Msg::Tick{})) << "the same step is not drawn again";
  trabajo->avance.store(0.5f);
  m = enviar(std::move(m), Msg::Tick{});
  EXPECT_EQ(m.status, "preparando la canción… 50 %");
  // A render ahead of any press shows nothing.
  m.mezcla.espera.reset();
  trabajo->avance.store(0.9f);
  EXPECT_TRUE(app::update::inerte(m, Msg::Tick{}));
  m.mezcla.en_curso.reset();
}

// ---- the WAV export ----------------------------------------------------------------------------

std::string bytes_de(const std::filesystem::path& p) { return base::read_file(p).value_or("<no se lee>"); }

// Holds the export's mixdown with a render of its own, on a render thread as the application's,
// until it is let go or stopped with the others at quit: the render's first report of its progress,
// made once it holds the mixdown, waits for either. Renders from several threads take turns, so
// the export's render waits its turn meanwhile without having begun.
class MixdownOcupado {
 public:
  MixdownOcupado() {
    auto empezado = std::make_shared<std::atomic<bool>>(false);
    auto soltado = soltado_;
    app::mezcla::Trabajo* t = trabajo_.get();
    app::mezcla::en_hilo(trabajo_, [t, empezado, soltado] {
      const melvo_synth::mixdown::Control control{t->parar.get_token(), [t, empezado, soltado](float) {
        empezado->store(true);
        while (!soltado->load() && !t->parar.stop_requested()) std::this_thread::sleep_for(1ms);
      }};
      (void)app::audio::mixdown_de_exportacion().render_play(cancion_de_tres(1), nullptr, 44100,
                                                             melvo_synth::mixdown::Playback{}, control);
    });
    while (!empezado->load()) std::this_thread::sleep_for(1ms);
  }
  ~MixdownOcupado() { soltar(); }
  void soltar() {
    soltado_->store(true);
    trabajo_->parar.request_stop();
  }

 private:
  std::shared_ptr<app::mezcla::Trabajo> trabajo_ = std::make_shared<app::mezcla::Trabajo>();
  std::shared_ptr<std::atomic<bool>> soltado_ = std::make_shared<std::atomic<bool>>(false);
};

class Exportar : public Mezcla {
 protected:
  std::filesystem::path wav() const { return dir_ / "tema.wav"; }
  // A state whose score is saved as tema.json: its export goes beside it.
  Model con_ruta(Score s = cancion_de_tres(2)) {
    Model m = modelo(std::move(s));
    m.editor.path = dir_ / "tema.json";
    return m;
  }
  // What the synchronous export wrote for `score`: its render, as one pass on the caller's thread,
  // through the library's own WAV writer; and the length the messages give, in seconds.
  std::pair<std::string, std::string> sincrono(const Score& score, const app::audio::OptionalRenderer& sf2) {
    const std::filesystem::path ruta = dir_ / "sincrono.wav";
    const AudioBuffer buffer = app::audio::render_with_wave(score, sf2, 44100);
    EXPECT_TRUE(melvo_synth::wav::write_wav(buffer, ruta));
    std::string bytes = bytes_de(ruta);
    std::filesystem::remove(ruta);
    return {std::move(bytes), base::fmt_fixed(buffer.duration_seconds(), 1)};
  }
  // The WAV files in the test's folder, by name.
  std::vector<std::string> wavs() {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(dir_))
      if (e.path().extension() == ".wav") out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }
  // Every file in the test's folder.
  std::vector<std::string> archivos() {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir_)) out.push_back(e.path().string());
    std::sort(out.begin(), out.end());
    return out;
  }
  // The update and what it and the renders it started wrote on standard error.
  Model capturando(Model m, Msg msg, std::string& err) {
    ::testing::internal::CaptureStderr();
    m = tocar(std::move(m), std::move(msg));
    err = ::testing::internal::GetCapturedStderr();
    return m;
  }
};

TEST_F(Exportar, TheFileIsTheSynchronousExportsOfTheScoreAsItStoodAtThePress) {
  for (const bool con_banco : {false, true}) {
    SCOPED_TRACE(con_banco ? "bank" : "oscillators");
    Model m = con_ruta();
    if (con_banco) {
      if (!std::filesystem::exists(kBanco)) GTEST_SKIP() << kBanco << " missing (timgm6mb-soundfont)";
      auto banco = melvo_synth::soundfont::SoundFont::load(kBanco);
      ASSERT_TRUE(banco.has_value());
      m.sf2 = app::audio::MultiProgramRenderer(*banco, kRateSalida).with_track_program(0, 0).with_track_program(1, 33);
    }
    const auto [esperado, s] = sincrono(m.editor.score, m.sf2);
    ::testing::internal::CaptureStderr();
    m = enviar(std::move(m), Msg::ExportWav{});
    // The update returns at once; the worker renders and writes.
    EXPECT_TRUE(app::update::exportando(m));
    EXPECT_EQ(m.status, "exportando…");
    EXPECT_TRUE(m.toasts.empty());
    // An edit while it runs is the score's, not the file's.
    m = enviar(std::move(m), Msg::Edit{cmd::AddNote{72, 2.0f}});
    m = mezclar(std::move(m));
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(app::update::exportando(m));
    EXPECT_TRUE(bytes_de(wav()) == esperado) << "the file is not the synchronous render's";
    EXPECT_NE(bytes_de(wav()), sincrono(m.editor.score, m.sf2).first) << "the edit made no difference to test";
    // What the window and standard error say is what the synchronous export said.
    EXPECT_EQ(err, "melvo · wav → " + wav().string() + " (" + s + "s @ 44100 Hz)\n");
    EXPECT_EQ(m.status, "wav → " + wav().string() + " · " + s + "s");
    ASSERT_EQ(m.toasts.size(), 1u);
    EXPECT_EQ(m.toasts[0].text, "WAV exportado · " + wav().string() + " (" + s + "s)");
    EXPECT_EQ(m.toasts[0].kind, vistral_widget_toast::ToastKind::Success);
    // The next state starts from a folder without this one's files.
    std::filesystem::remove(wav());
    std::filesystem::remove(dir_ / "tema.json");
  }
}

TEST_F(Exportar, WithoutASavePathTheDefaultNameInTmpIsWrittenOnTheWorker) {
  Model m = modelo(cancion_de_tres(1));
  const auto [esperado, s] = sincrono(m.editor.score, m.sf2);
  std::string err;
  m = capturando(std::move(m), Msg::ExportWav{}, err);
  const std::string prefijo = "melvo · wav → ";
  ASSERT_EQ(err.rfind(prefijo + "/tmp/melvo_", 0), 0u) << err;
  const std::filesystem::path ruta = err.substr(prefijo.size(), err.find(" (") - prefijo.size());
  EXPECT_EQ(ruta.parent_path(), "/tmp");
  EXPECT_EQ(ruta.extension(), ".wav");
  EXPECT_TRUE(bytes_de(ruta) == esperado);
  EXPECT_EQ(m.status, "wav → " + ruta.string() + " · " + s + "s");
  std::filesystem::remove(ruta);
}

TEST_F(Exportar, TheRenderAheadMakesWayForItAndStartsAgainAfterIt) {
  Model m = adelantado(cancion_de_tres(2));
  m.editor.path = dir_ / "tema.json";
  m = enviar(std::move(m), Msg::Tick{});
  ASSERT_TRUE(m.mezcla.en_curso);
  const auto adelante = m.mezcla.en_curso->trabajo;
  // "wav" does not wait for the render ahead: that render stops.
  m = enviar(std::move(m), Msg::ExportWav{});
  EXPECT_TRUE(adelante->parar.stop_requested());
  EXPECT_FALSE(m.mezcla.en_curso);
  // However long the score rests, it does not start again beside the export.
  falsos_->avanzar(2s);
  m = enviar(std::move(m), Msg::Tick{});
  EXPECT_FALSE(m.mezcla.en_curso);
  // Once the export has written its file it does, and the next press finds its buffer.
  m = mezclar(std::move(m));
  EXPECT_TRUE(bytes_de(wav()) == sincrono(m.editor.score, m.sf2).first);
  ASSERT_TRUE(m.mezcla.lista) << "the render ahead did not start again";
  m = enviar(std::move(m), Msg::TogglePlay{});
  EXPECT_TRUE(m.playing);
  es_lo_esperado(m, 0.0f, false);
}

TEST_F(Exportar, APressRendersBesideIt) {
  for (const bool antes : {true, false}) {
    SCOPED_TRACE(antes ? "Space, then wav" : "wav, then a press on the ruler");
    Model m = adelantado(cancion_de_tres(2));
    m.editor.path = dir_ / "tema.json";
    m = enviar(std::move(m), Msg::Tick{});
    ASSERT_TRUE(m.mezcla.en_curso);
    const auto adelante = m.mezcla.en_curso->trabajo;
    if (antes) {
      // Space joins the render ahead; the export leaves that render to the press.
      m = enviar(std::move(m), Msg::TogglePlay{});
      m = enviar(std::move(m), Msg::ExportWav{});
      EXPECT_FALSE(adelante->parar.stop_requested());
      ASSERT_TRUE(m.mezcla.en_curso);
      EXPECT_EQ(m.mezcla.en_curso->trabajo, adelante);
    } else {
      m = enviar(std::move(m), Msg::ExportWav{});
      ASSERT_FALSE(m.mezcla.en_curso);
      m = enviar(std::move(m), Msg::PlayFrom{1.0f});
      EXPECT_TRUE(m.mezcla.en_curso) << "the press waits for the export";
    }
    EXPECT_TRUE(app::update::exportando(m));
    EXPECT_TRUE(app::update::preparando(m));
    m = mezclar(std::move(m));
    EXPECT_TRUE(m.playing);
    es_lo_esperado(m, antes ? 0.0f : 1.0f, false);
    EXPECT_TRUE(bytes_de(wav()) == sincrono(m.editor.score, m.sf2).first);
    salida().plays.clear();
    std::filesystem::remove(wav());
    std::filesystem::remove(dir_ / "tema.json");
  }
}

TEST_F(Exportar, EscapeOrStopStopsItAndNothingIsWritten) {
  struct Caso {
    const char* que;
    Msg parar;
    bool tocando;      // the song plays meanwhile
    const char* status;
  };
  const Caso casos[] = {
      {"Escape", Msg::CancelExportWav{}, false, "wav cancelado"},
      {"the stop button", Msg::TogglePlay{}, false, "wav cancelado"},
      {"the stop button while the song plays", Msg::TogglePlay{}, true, "stopped"},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.que);
    Model m = con_ruta();
    if (c.tocando) {
      m = tocar(std::move(m), Msg::TogglePlay{});
      ASSERT_TRUE(m.playing);
    }
    const auto antes = archivos();
    MixdownOcupado ocupado;
    m = enviar(std::move(m), Msg::ExportWav{});
    ASSERT_TRUE(app::update::exportando(m));
    const auto trabajo = m.mezcla.exportacion->trabajo;
    m = enviar(std::move(m), c.parar);
    EXPECT_TRUE(trabajo->parar.stop_requested());
    EXPECT_FALSE(app::update::exportando(m));
    EXPECT_FALSE(m.playing);
    EXPECT_EQ(m.status, c.status);
    EXPECT_FALSE(quit_->load()) << "stopping the export is not quitting";
    ocupado.soltar();
    std::string err;
    m = capturando(std::move(m), Msg::Tick{}, err);
    EXPECT_EQ(err, "");
    EXPECT_EQ(m.status, c.status);
    EXPECT_TRUE(m.toasts.empty());
    // Nothing at the export's name, nothing half-written beside it.
    EXPECT_FALSE(std::filesystem::exists(wav()));
    EXPECT_EQ(archivos(), antes);
    // With no export under way Escape's message changes nothing.
    m = enviar(std::move(m), Msg::CancelExportWav{});
    EXPECT_EQ(m.status, c.status);
  }
}

TEST_F(Exportar, ASecondPressWhileOneRunsLeavesThatOneToFinish) {
  MixdownOcupado ocupado;
  Model m = con_ruta();
  m = enviar(std::move(m), Msg::ExportWav{});
  ASSERT_TRUE(app::update::exportando(m));
  const std::uint64_t id = m.mezcla.exportacion->id;
  m = enviar(std::move(m), Msg::Edit{cmd::AddNote{72, 2.0f}});
  m = enviar(std::move(m), Msg::ExportWav{});
  ASSERT_TRUE(app::update::exportando(m));
  EXPECT_EQ(m.mezcla.exportacion->id, id);
  EXPECT_EQ(m.mezcla.ultimo_id, id) << "no second export started";
  EXPECT_EQ(m.status, "exportando…") << "the press is answered with the export under way";
  ocupado.soltar();
  std::string err;
  m = capturando(std::move(m), Msg::Tick{}, err);
  EXPECT_EQ(err.find("melvo · wav → " + wav().string()), 0u) << err;
  EXPECT_EQ(err.find("melvo · wav", 1), std::string::npos) << "one file written: " << err;
  EXPECT_EQ(wavs(), std::vector<std::string>{"tema.wav"});
  // The file is the score of the first press, before the note.
  Score antes = m.editor.score;
  antes.tracks[0].notes.erase(std::remove_if(antes.tracks[0].notes.begin(), antes.tracks[0].notes.end(),
                                             [](const ScoreNote& n) { return n.pitch == 72 && n.start == 2.0f; }),
                              antes.tracks[0].notes.end());
  EXPECT_TRUE(bytes_de(wav()) == sincrono(antes, m.sf2).first);
}

TEST_F(Exportar, TheStatusLineShowsHowFarItHasCome) {
  Model m = con_ruta();
  // An export that has reported part of its way (no thread behind it here).
  const auto trabajo = std::make_shared<app::mezcla::Trabajo>();
  m.mezcla.exportacion = app::mezcla::Exportacion{++m.mezcla.ultimo_id, trabajo};
  m.status = "exportando…";
  trabajo->avance.store(0.427f);
  EXPECT_FALSE(app::update::inerte(m, Msg::Tick{}));
  m = enviar(std::move(m), Msg::Tick{});
  EXPECT_EQ(m.status, "exportando… 40 %");
  EXPECT_TRUE(app::update::inerte(m, Msg::Tick{})) << "the same step is not drawn again";
  // Another status meanwhile; a second press says the export runs, where it has come to.
  m = enviar(std::move(m), Msg::CycleSnap{});
  ASSERT_NE(m.status, "exportando… 40 %");
  m = enviar(std::move(m), Msg::ExportWav{});
  EXPECT_EQ(m.status, "exportando… 40 %");
  EXPECT_EQ(m.mezcla.exportacion->trabajo, trabajo);
  trabajo->avance.store(0.9f);
  m = enviar(std::move(m), Msg::Tick{});
  EXPECT_EQ(m.status, "exportando… 90 %");
  m = enviar(std::move(m), Msg::CancelExportWav{});
  EXPECT_TRUE(trabajo->parar.stop_requested());
  EXPECT_EQ(m.status, "wav cancelado");
}

TEST_F(Exportar, QuittingStopsItAndEveryRenderAndJoinsThemBeforeTheUpdateEnds) {
  Model m = con_ruta();
  MixdownOcupado ocupado;
  // A press waiting for its render and an export, both behind the mixdown's other render.
  m = enviar(std::move(m), Msg::TogglePlay{});
  ASSERT_TRUE(m.mezcla.en_curso);
  m = enviar(std::move(m), Msg::ExportWav{});
  ASSERT_TRUE(app::update::exportando(m));
  const auto exportacion = m.mezcla.exportacion->trabajo;
  ASSERT_GE(app::mezcla::en_marcha(), 2u);
  m = enviar(std::move(m), Msg::Quit{});
  EXPECT_TRUE(quit_->load());
  EXPECT_TRUE(exportacion->parar.stop_requested());
  EXPECT_EQ(app::mezcla::en_marcha(), 0u) << "a render still runs when the device goes";
  m = mezclar(std::move(m));
  EXPECT_FALSE(std::filesystem::exists(wav()));
  EXPECT_FALSE(m.playing);
}

}  // namespace
