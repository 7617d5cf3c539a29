// The play buffer rendered on a worker: what a press plays, when it waits and for what, the render
// ahead of the next press, and the paths that stop a render (a second press, an edit, quitting).
// Through `actualizar` with fake devices and clock, real renders and a lifted handle whose posted
// messages the test applies as the event loop would.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include <base/fmt.hpp>
#include <melvo_synth/soundfont.hpp>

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
  const std::filesystem::path banco_ruta = "/usr/share/sounds/sf2/TimGM6mb.sf2";
  if (!std::filesystem::exists(banco_ruta)) GTEST_SKIP() << banco_ruta << " missing (timgm6mb-soundfont)";
  auto banco = melvo_synth::soundfont::SoundFont::load(banco_ruta);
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

TEST_F(Mezcla, QuittingDuringTheRenderStopsItAndWaitsForNothing) {
  Model m = modelo(cancion_de_tres());
  m = enviar(std::move(m), Msg::TogglePlay{});
  ASSERT_TRUE(m.mezcla.en_curso);
  const auto trabajo = m.mezcla.en_curso->trabajo;
  m = enviar(std::move(m), Msg::Quit{});
  EXPECT_TRUE(quit_->load()) << "the program is asked to end";
  EXPECT_TRUE(trabajo->parar.stop_requested());
  EXPECT_FALSE(m.mezcla.en_curso);
  EXPECT_FALSE(app::update::preparando(m));
  m = mezclar(std::move(m));
  EXPECT_TRUE(salida().plays.empty());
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

}  // namespace
