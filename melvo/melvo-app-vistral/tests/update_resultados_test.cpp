// Analysis and assistant results, and the section, instrument and WAV-import dialogs, through
// `actualizar` (and the result functions the listening arms call) with fake devices, a lifted
// handle, real WAV files and the mock language-model provider.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <melvo_app/io.hpp>
#include <melvo_genesis/instrument.hpp>
#include <melvo_synth/wav.hpp>
#include <vistral_widget_text_editor_core/clipboard.hpp>

#include "dispositivos_falsos.hpp"
#include "melvo_app_vistral/overview.hpp"
#include "melvo_app_vistral/update.hpp"

namespace {

namespace app = melvo_app_vistral;
namespace up = melvo_app_vistral::update;
namespace fs = std::filesystem;
namespace ent = vistral_widget_text_editor::entrada;
using app::appmodel::Model;
using app::msg::Msg;
using melvo_core::score::Score;
using melvo_core::score::ScoreNote;
using melvo_core::score::SectionMarker;
using melvo_core::score::Track;
using melvo_core::score::TrackView;
using vistral_widget_toast::ToastKind;
using namespace std::chrono_literals;

using prueba_app::una_pista;

// Every message the handle is given, in arrival order, with a wait for the results.
class Buzon {
 public:
  // The lifted handle calls this, possibly from a worker's thread, so the push and the wake-up
  // happen under the same mutex that the waiting test reads the list with.
  void poner(Msg m) {
    std::lock_guard lock(mu_);
    mensajes_.push_back(std::move(m));
    cv_.notify_all();
  }
  // Waits until a message that is not a text piece has arrived; everything so far.
  std::vector<Msg> esperar_resultado(std::chrono::seconds limite = 60s) {
    // A unique_lock and not a lock_guard, because wait_for has to release the mutex while it
    // sleeps or poner could not add anything.
    std::unique_lock lock(mu_);
    // The predicate scans the whole list, so a result that arrived before the call ends the wait
    // at once and a spurious wake-up goes back to sleep. Toast dismissals are passed over because
    // they also come through the handle and would otherwise look like the result. The outcome of
    // wait_for is not used: after a timeout the caller gets what there is and fails on its own
    // check for a result.
    cv_.wait_for(lock, limite, [&] {
      for (const Msg& m : mensajes_) {
        if (!std::holds_alternative<Msg::LlmChunk>(m) && !std::holds_alternative<Msg::DismissToast>(m)) return true;
      }
      return false;
    });
    // A copy made under the lock. The messages stay in the mailbox, so a second call returns at
    // once with at least the same ones.
    return mensajes_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<Msg> mensajes_;
};

// Sets an environment variable for one test and puts the old value back.
class Entorno {
 public:
  // The old value is copied into a string before the variable changes, since the pointer from
  // getenv may stop being valid after setenv or unsetenv. A null `valor` means the variable is
  // removed for the test. The name is kept as a bare pointer, so it has to outlive the object; the
  // tests pass literals.
  Entorno(const char* nombre, const char* valor) : nombre_(nombre) {
    if (const char* v = std::getenv(nombre)) antes_ = v;
    if (valor != nullptr) {
      ::setenv(nombre, valor, 1);
    } else {
      ::unsetenv(nombre);
    }
  }
  // A variable that was not set before is removed again and not left empty: the optional tells
  // "unset" from "set to an empty string".
  ~Entorno() {
    if (antes_) {
      ::setenv(nombre_, antes_->c_str(), 1);
    } else {
      ::unsetenv(nombre_);
    }
  }
  // A copy would restore the variable a second time, at a moment nobody chose.
  Entorno(const Entorno&) = delete;
  Entorno& operator=(const Entorno&) = delete;

 private:
  const char* nombre_;
  std::optional<std::string> antes_;
};

class Resultados : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device rd;
    // The process id and a random number keep test processes that run at the same time out of each
    // other's directories.
    dir_ = fs::temp_directory_path() / ("melvo-resultados-" + std::to_string(::getpid()) + "-" + std::to_string(rd()));
    fs::create_directories(dir_);
    // The lambda holds its own shared pointer to the mailbox, so a message that arrives after the
    // fixture is gone still has somewhere to land.
    handle_ = app::Handle::lifted([b = buzon_](Msg m) { b->poner(std::move(m)); });
  }
  void TearDown() override {
    // With an error_code remove_all does not throw on a filesystem error, so a failed clean-up
    // does not fail the test.
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  // Builds a state wired to the fixture's fakes. The default score is one track with two one-beat
  // notes, at beats 0 and 1, and no chords. The model shares the fixture's clipboard, so a test
  // can read or fill it from outside.
  Model modelo(Score score = una_pista({ScoreNote::make(60, 0.0f, 1.0f, 90), ScoreNote::make(64, 1.0f, 1.0f, 90)})) {
    Model m;
    m.dispositivos = falsos_;
    m.clipboard = portapapeles_;
    m.editor = melvo_editor_core::EditorState::with_score(std::move(score));
    m.player = std::move(*falsos_->abrir_salida());
    m.proj_dir = dir_ / "proyectos";
    // With a single project in the list its index is 0, the number the instrument tests use for
    // the project a patch belongs to.
    m.proyectos.push_back(melvo_proyecto::Proyecto::nuevo("demo built-in", m.editor.score));
    m.theme = app::appmodel::tema_oscuro();
    return m;
  }

  // The update function takes the state by value and returns the next one, hence the pattern `m =
  // enviar(std::move(m), ...)` in the tests: a moved-from model must be assigned again before it
  // is read.
  Model enviar(Model m, Msg msg) { return up::actualizar(std::move(m), std::move(msg), handle_); }

  // A 16-bit mono WAV of `segundos` at 44100 Hz.
  fs::path wav(const std::string& nombre, float segundos) {
    melvo_synth::audio::AudioBuffer b;
    b.sample_rate = 44100;
    b.channels = 1;
    // One sample per frame, as there is one channel: 1.0 s gives 44100 samples and 0.5 s gives
    // 22050, all at the constant level 0.25.
    b.samples.assign(static_cast<std::size_t>(segundos * 44100.0f), 0.25f);
    const fs::path p = dir_ / nombre;
    EXPECT_TRUE(melvo_synth::wav::write_wav(b, p).has_value());
    return p;
  }

  fs::path dir_;
  std::shared_ptr<prueba_app::DispositivosFalsos> falsos_ = std::make_shared<prueba_app::DispositivosFalsos>();
  std::shared_ptr<vistral_widget_text_editor_core::clipboard::MemClipboard> portapapeles_ =
      std::make_shared<vistral_widget_text_editor_core::clipboard::MemClipboard>();
  std::shared_ptr<Buzon> buzon_ = std::make_shared<Buzon>();
  // Detached until SetUp replaces it with the handle that fills the mailbox.
  app::Handle handle_ = app::Handle::detached();
};

// Names in score order, so one comparison checks which tracks exist and where they were inserted.
std::vector<std::string> nombres(const Model& m) {
  std::vector<std::string> out;
  for (const auto& t : m.editor.score.tracks) out.push_back(t.name);
  return out;
}

// One bar of 16 steps with a single kick on the first. Each repetition therefore adds exactly one
// note, and the number of drum notes in the score is the number of bars laid down.
melvo_escucha::LoopRitmo un_compas_de_bombo() {
  melvo_escucha::LoopRitmo r;
  r.kick.assign(16, false);
  r.snare.assign(16, false);
  r.hat.assign(16, false);
  r.kick[0] = true;
  r.compases = 1;
  return r;
}

// ---- deciphering and following the thread -----------------------------------------------------

TEST_F(Resultados, ADeductionWithoutChordsAddsOnlyTheDrumsAndRoundsTheTempo) {
  Model m = modelo();
  m.centre_mode = app::appmodel::kCentreEditor;
  // Stands for text still on display from the model; applying a result has to close it.
  m.llm_text = "…";
  melvo_escucha::Deduccion d;
  d.ritmo = un_compas_de_bombo();
  // A fractional tempo shows the rounding: 123.5 is reported as 124 in both the status and the
  // toast.
  d.tempo = 123.5f;
  up::aplicar_deduccion(m, handle_, d);
  EXPECT_EQ(nombres(m), (std::vector<std::string>{"piano", "Batería"}));
  EXPECT_EQ(m.status, "descifrado · 124 BPM");
  ASSERT_EQ(m.toasts.size(), 1u);
  EXPECT_EQ(m.toasts[0].text, "Descifrado · 124 BPM");
  EXPECT_EQ(m.toasts[0].kind, ToastKind::Success);
  EXPECT_EQ(m.centre_mode, app::appmodel::kCentreOverview);
  EXPECT_FALSE(m.llm_text.has_value());
  EXPECT_EQ(m.editor.score.tempo_bpm, 120.0f);  // the score's own tempo stays
}

TEST_F(Resultados, TheDrumLoopCoversTheSongAndChordsComeFirst) {
  // A 30-beat song and a one-bar loop: ceil(30 / 4) = 8 repetitions.
  Model m = modelo(una_pista({ScoreNote::make(60, 0.0f, 30.0f, 90)}));
  melvo_escucha::Deduccion d;
  d.ritmo = un_compas_de_bombo();
  up::aplicar_deduccion(m, handle_, d);
  const Track& bateria = m.editor.score.tracks.back();
  ASSERT_EQ(bateria.notes.size(), 8u);
  // Eight repetitions start at beats 0, 4, ... 28, and the kick sits on the first step, so the
  // last note starts at 7 * 4 = 28.
  EXPECT_FLOAT_EQ(bateria.notes.back().start, 28.0f);

  // With chords: their names in the summary, the "Acordes" track before the drums, and the
  // drums measured over the song with the chords in it.
  Model c = modelo(una_pista({ScoreNote::make(60, 0.0f, 2.0f, 90)}));
  // `d` still carries the drum loop from the first half, so this result has both chords and drums.
  d.acordes = {{0.0f, melvo_core::pitch::PitchClass::C, melvo_core::chord::ChordQuality::Major},
               {4.0f, melvo_core::pitch::PitchClass::A, melvo_core::chord::ChordQuality::Minor}};
  d.tempo = 98.4f;
  up::aplicar_deduccion(c, handle_, d);
  EXPECT_EQ(nombres(c), (std::vector<std::string>{"piano", "Acordes", "Batería"}));
  EXPECT_EQ(c.status, "descifrado · C Am · 98 BPM");
  // The two-beat piano alone would need ceil(2 / 4) = 1 bar. Two notes prove that the chords were
  // in the score before the drums were measured.
  EXPECT_EQ(c.editor.score.tracks[2].notes.size(), 2u);  // 8 beats of chords: two bars
}

TEST_F(Resultados, UndoAfterADeductionRemovesOnlyTheAddedTracks) {
  Model m = modelo();
  // An edit made before the deduction gives the undo stack some history, so that taking back too
  // much would show up.
  m = enviar(std::move(m), Msg::Edit{melvo_editor_core::cmd::AddNote{72, 2.0f}});
  const Score editado = m.editor.score;
  const std::size_t pasos = m.editor.undo_stack.size();
  melvo_escucha::Deduccion d;
  d.ritmo = un_compas_de_bombo();
  // One chord besides the drums makes the deduction add two tracks, which still have to count as a
  // single undo step.
  d.acordes = {{0.0f, melvo_core::pitch::PitchClass::G, melvo_core::chord::ChordQuality::Major}};
  up::aplicar_deduccion(m, handle_, d);
  ASSERT_EQ(m.editor.score.tracks.size(), 3u);
  EXPECT_EQ(m.editor.undo_stack.size(), pasos + 1);
  m = enviar(std::move(m), Msg::Undo{});
  EXPECT_EQ(m.editor.score, editado);  // the note added before stays
}

TEST_F(Resultados, AContinuationAddsTheMelodyInStartOrderAndMakesItActive) {
  Model m = modelo();
  m.centre_mode = app::appmodel::kCentreEditor;
  melvo_escucha::Continuacion c;
  // Deliberately out of order: the starts are 9, 8, 10 with pitches 67, 65, 69. Sorted by start
  // the pitches read 65, 67, 69, which the checks on the first and last note confirm.
  c.melodia = {ScoreNote::make(67, 9.0f, 1.0f, 90), ScoreNote::make(65, 8.0f, 1.0f, 90),
               ScoreNote::make(69, 10.0f, 0.5f, 90)};
  c.acordes = {{8.0f, melvo_core::pitch::PitchClass::F, melvo_core::chord::ChordQuality::Major}};
  const std::size_t pasos = m.editor.undo_stack.size();
  up::aplicar_continuacion(m, handle_, c);
  EXPECT_EQ(nombres(m), (std::vector<std::string>{"piano", "Melodía (IA)", "Acordes (IA)"}));
  const Track& melodia = m.editor.score.tracks[1];
  ASSERT_EQ(melodia.notes.size(), 3u);
  EXPECT_EQ(melodia.notes[0].pitch, 65);
  EXPECT_EQ(melodia.notes[2].pitch, 69);
  EXPECT_EQ(melodia.view, TrackView::Midi);
  // The melody becomes active although the chord track is added after it, so the index is 1 and
  // not that of the last track.
  EXPECT_EQ(m.editor.active_track, 1u);
  EXPECT_EQ(m.centre_mode, app::appmodel::kCentreOverview);
  // The count is of melody notes; the chord in the result does not add to the 3.
  EXPECT_EQ(m.status, "continuación · 3 notas nuevas");
  ASSERT_EQ(m.toasts.size(), 1u);
  EXPECT_EQ(m.toasts[0].text, "Sigue el hilo · 3 notas nuevas");
  EXPECT_EQ(m.editor.undo_stack.size(), pasos + 1);  // both tracks are one step
}

TEST_F(Resultados, FollowingAnEmptyTrackAddsNothingAndSaysWhy) {
  Model m = modelo(una_pista({}, "vacía"));
  const Score antes = m.editor.score;
  // The last two flags of the form choose the path: the first of them picks deciphering (true) or
  // continuing the thread (false), the second says whether the language model is asked. With both
  // false this is a rule-based continuation that finishes inside the call.
  up::correr_escucha(m, handle_, app::appmodel::EscuchaForm{"", 4, 1, false, false});
  EXPECT_EQ(m.editor.score, antes);
  EXPECT_EQ(m.status, "la pista activa no tiene melodía ni tarareo");
  ASSERT_EQ(m.toasts.size(), 1u);
  EXPECT_EQ(m.toasts[0].text, "Nada que continuar en la pista activa");
  EXPECT_EQ(m.toasts[0].kind, ToastKind::Error);
  // An active index past the tracks is the same.
  m.editor.active_track = 9;
  // Emptied so that a count of one below proves the second call raised its own toast.
  m.toasts.clear();
  up::correr_escucha(m, handle_, app::appmodel::EscuchaForm{"", 4, 1, false, false});
  EXPECT_EQ(m.toasts.size(), 1u);
  EXPECT_EQ(m.editor.score, antes);
}

TEST_F(Resultados, ListeningWithoutTheModelRunsAtOnce) {
  Score s = una_pista({ScoreNote::make(60, 0.0f, 1.0f, 90), ScoreNote::make(62, 1.0f, 1.0f, 90),
                       ScoreNote::make(64, 2.0f, 1.0f, 90), ScoreNote::make(65, 3.0f, 1.0f, 90)});
  Model m = modelo(s);
  // No model is asked, so the tracks are already in the score when the call returns and the
  // mailbox is not needed.
  up::correr_escucha(m, handle_, app::appmodel::EscuchaForm{"", 2, 7, false, false});
  ASSERT_EQ(m.editor.score.tracks.size(), 3u);
  EXPECT_EQ(m.editor.score.tracks[1].name, "Melodía (IA)");
  EXPECT_FALSE(m.editor.score.tracks[1].notes.empty());
  EXPECT_EQ(m.editor.active_track, 1u);
  // `rfind(text, 0) == 0` tests for a prefix. The note count after it depends on what the rules
  // produce, so it is left out of the check.
  EXPECT_EQ(m.status.rfind("continuación · ", 0), 0u) << m.status;

  Model d = modelo(s);
  up::correr_escucha(d, handle_, app::appmodel::EscuchaForm{"", 4, 1, true, false});
  EXPECT_EQ(d.editor.score.tracks.back().name, "Batería");
  EXPECT_EQ(d.status.rfind("descifrado · ", 0), 0u) << d.status;
  // Text for the model's answer is opened only on the path that asks the model, so here it stays
  // absent.
  EXPECT_FALSE(d.llm_text.has_value());
}

// The worker's messages: text pieces first, then one result.
struct Respuesta {
  std::string texto;
  std::optional<Msg> resultado;
};

// Folds the mailbox into one answer: pieces are joined in arrival order and whatever is neither a
// piece nor a toast dismissal becomes the result. An absent result means the wait timed out. A
// piece that follows the result fails the test, because it would reopen text that the result had
// closed.
Respuesta respuesta(const std::vector<Msg>& ms) {
  Respuesta r;
  for (const Msg& m : ms) {
    if (const auto* c = std::get_if<Msg::LlmChunk>(&m)) {
      EXPECT_FALSE(r.resultado.has_value()) << "a text piece after the result";
      r.texto += c->text;
    } else if (!std::holds_alternative<Msg::DismissToast>(m)) {
      r.resultado = m;
    }
  }
  return r;
}

TEST_F(Resultados, WithTheModelTheWorkerStreamsIntoTheTextAndItsResultClosesIt) {
  // The mock provider chosen in the dialog (backend 6).
  Model m = modelo();
  m.llm_backend = 6;
  up::correr_escucha(m, handle_, app::appmodel::EscuchaForm{"", 4, 1, true, true});
  EXPECT_EQ(m.status, "descifrando con IA…");
  // Empty text and absent text differ: an empty string means an answer is on its way and has not
  // sent anything yet, nullopt means there is none to show.
  ASSERT_EQ(m.llm_text, std::optional<std::string>(""));
  EXPECT_EQ(m.editor.score.tracks.size(), 1u);  // nothing yet
  const Respuesta r = respuesta(buzon_->esperar_resultado());
  ASSERT_TRUE(r.resultado.has_value());
  EXPECT_FALSE(r.texto.empty());
  // The pieces reach the state through the update function, then the result closes the text.
  std::vector<Msg> todos = buzon_->esperar_resultado();
  // Only the pieces go through the update function here. They are added to the empty text one
  // after another, so the state must end with the same string that `respuesta` joined; the result
  // is applied afterwards by a direct call.
  for (Msg& msg : todos) {
    if (std::holds_alternative<Msg::LlmChunk>(msg)) m = enviar(std::move(m), std::move(msg));
  }
  EXPECT_EQ(m.llm_text, std::optional<std::string>(r.texto));
  auto* listo = std::get_if<Msg::DeduccionReady>(&*r.resultado);
  ASSERT_NE(listo, nullptr);
  up::aplicar_deduccion(m, handle_, listo->deduccion);
  EXPECT_FALSE(m.llm_text.has_value());
  EXPECT_EQ(m.editor.score.tracks.back().name, "Batería");
}

TEST_F(Resultados, TheProviderComesFromTheDialogOrFromTheEnvironment) {
  // Removed for the whole test, so that a key set on the developer's machine cannot turn the
  // second half into a real request.
  Entorno sin_clave("ANTHROPIC_API_KEY", nullptr);
  {
    // "auto (env)": the job gets no configuration and the environment picks the provider.
    Entorno mock("QUELT_LLM_BACKEND", "mock");
    Model m = modelo();
    m.llm_backend = app::appmodel::kBackendAuto;
    // A model name is set even with the automatic provider, and the mock still answers.
    m.llm_model = "claude-sonnet-5";
    up::correr_escucha(m, handle_, app::appmodel::EscuchaForm{"", 2, 3, false, true});
    EXPECT_EQ(m.status, "escuchando con IA…");
    const Respuesta r = respuesta(buzon_->esperar_resultado());
    ASSERT_TRUE(r.resultado.has_value());
    EXPECT_TRUE(std::holds_alternative<Msg::ContinuacionReady>(*r.resultado));
    EXPECT_FALSE(r.texto.empty()) << "the environment's mock provider streams";
  }
  // Provider 0 with a model: that provider is asked (the environment would have given the mock),
  // and without its key it fails into the rule-based result without streaming anything.
  Entorno mock("QUELT_LLM_BACKEND", "mock");
  // A fresh mailbox is needed: the fixture's one already holds the first half's result, so waiting
  // on it would return at once with the wrong answer.
  auto otro = std::make_shared<Buzon>();
  const app::Handle h = app::Handle::lifted([otro](Msg m) { otro->poner(std::move(m)); });
  Model m = modelo();
  m.llm_backend = 0;
  m.llm_model = "claude-sonnet-5";
  up::correr_escucha(m, h, app::appmodel::EscuchaForm{"", 2, 3, false, true});
  const Respuesta r = respuesta(otro->esperar_resultado());
  ASSERT_TRUE(r.resultado.has_value());
  const auto* c = std::get_if<Msg::ContinuacionReady>(&*r.resultado);
  ASSERT_NE(c, nullptr);
  // The fallback still has to deliver a melody, so a provider that fails does not leave the user
  // without a continuation.
  EXPECT_FALSE(c->continuacion.melodia.empty());
  EXPECT_TRUE(r.texto.empty());
}

TEST_F(Resultados, RefreshKeepsPeaksForWaveformTracksOnly) {
  Score s = una_pista({ScoreNote::make(60, 0.0f, 2.0f, 90)});
  // Track 1 is the only one shown as a waveform, so it is the only one entitled to peaks.
  Track onda;
  onda.name = "onda";
  onda.add(ScoreNote::make(48, 0.0f, 4.0f, 100));
  onda.view = TrackView::Onda;
  s.tracks.push_back(onda);
  Model m = modelo(s);
  // Three entries, each wrong for its own reason. The refresh has to drop the first and the last
  // and recompute the middle one, leaving index 1 alone in the map.
  m.onda_peaks[0] = std::vector<float>(app::overview::kOndaBins, 0.5f);  // track 0 went back to notes
  m.onda_peaks[1] = {1.0f};                                            // stale
  m.onda_peaks[7] = {1.0f};                                            // no such track
  up::refresh_onda_peaks(m);
  ASSERT_EQ(m.onda_peaks.size(), 1u);
  ASSERT_TRUE(m.onda_peaks.contains(1));
  // Compared with a direct computation, so the stale one-value vector cannot pass for fresh peaks.
  EXPECT_EQ(m.onda_peaks[1], app::overview::compute_onda_peaks(m.editor.score, 1));
  EXPECT_EQ(m.onda_peaks[1].size(), app::overview::kOndaBins);
}

// ---- the section dialog -----------------------------------------------------------------------

ent::KeyEvent tecla(std::string s) { return ent::KeyEvent{ent::Caracter{s}, s, {}, false, false}; }
// Unlike `tecla`, the event carries no typed text, and the second modifier flag is set. The field
// should treat it as a shortcut: the clipboard test uses it for select all, cut, copy and paste.
ent::KeyEvent control(std::string s) {
  return ent::KeyEvent{ent::Caracter{s}, std::nullopt, ent::Modifiers{false, true, false, false}, false, false};
}

Score con_secciones(std::vector<SectionMarker> secciones) {
  Score s = una_pista({ScoreNote::make(60, 0.0f, 1.0f, 90)});
  s.sections = std::move(secciones);
  return s;
}

// The dialog opens with the current name in its field, so that is cleared first and the new one
// typed through real key messages. Characters are sent one byte at a time, which suits ASCII names
// only. The sender is a parameter because a free function cannot reach the fixture's method.
Model escribir_nombre(Model m, const std::string& nombre, const std::function<Model(Model, Msg)>& enviar) {
  m.section_form->name.set_text("");
  for (char c : nombre) m = enviar(std::move(m), Msg::SectionNameKey{tecla(std::string(1, c))});
  return m;
}

TEST_F(Resultados, SectionDialogTable) {
  const std::vector<SectionMarker> base = {{"intro", 0.0f}, {"verso", 8.0f}, {"coro", 32.0f}};
  auto env = [this](Model m, Msg msg) { return enviar(std::move(m), std::move(msg)); };
  struct Caso {
    std::size_t seccion;
    std::optional<std::string> nombre;  // typed before the action
    Msg accion;
    std::vector<SectionMarker> esperado;
    std::string status;
  };
  // A blank name falls back to "sección", while " a " keeps its spaces. A section added between
  // two others lands halfway, (0 + 8) / 2 = 4; after the last one there is no next start, and it
  // lands 16 beats on, 32 + 16 = 48.
  const std::vector<Caso> casos = {
      {1, "   ", Msg::SaveSectionEdit{}, {{"intro", 0.0f}, {"sección", 8.0f}, {"coro", 32.0f}}, "sección renombrada: sección"},
      {1, " a ", Msg::SaveSectionEdit{}, {{"intro", 0.0f}, {" a ", 8.0f}, {"coro", 32.0f}}, "sección renombrada:  a "},
      {0, std::nullopt, Msg::DeleteSection{}, {{"verso", 8.0f}, {"coro", 32.0f}}, "sección «intro» borrada"},
      {2, std::nullopt, Msg::AddSectionAfter{}, {{"intro", 0.0f}, {"verso", 8.0f}, {"coro", 32.0f}, {"nueva", 48.0f}}, "sección añadida"},
      {0, std::nullopt, Msg::AddSectionAfter{}, {{"intro", 0.0f}, {"nueva", 4.0f}, {"verso", 8.0f}, {"coro", 32.0f}}, "sección añadida"},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.status);
    Model m = modelo(con_secciones(base));
    m = enviar(std::move(m), Msg::OpenSectionEdit{c.seccion});
    ASSERT_TRUE(m.section_form.has_value());
    EXPECT_EQ(m.section_form->name.text(), base[c.seccion].name);  // opens with the current name
    if (c.nombre) m = escribir_nombre(std::move(m), *c.nombre, env);
    // Counted after the dialog was opened and the name typed, so the one step checked below
    // belongs to the action alone.
    const std::size_t pasos = m.editor.undo_stack.size();
    m = enviar(std::move(m), c.accion);
    EXPECT_FALSE(m.section_form.has_value());  // every one of them closes the dialog
    EXPECT_EQ(m.editor.score.sections, c.esperado);
    EXPECT_EQ(m.status, c.status);
    // One undo step that takes back exactly this change.
    EXPECT_EQ(m.editor.undo_stack.size(), pasos + 1);
    m = enviar(std::move(m), Msg::Undo{});
    EXPECT_EQ(m.editor.score.sections, base);
  }
}

TEST_F(Resultados, StaleOrMissingSectionsOnlyCloseTheDialog) {
  Model m = modelo(con_secciones({{"intro", 0.0f}, {"verso", 8.0f}}));
  // The score has two sections, so index 5 names none and no dialog opens.
  m = enviar(std::move(m), Msg::OpenSectionEdit{5});
  EXPECT_FALSE(m.section_form.has_value());
  for (Msg accion : {Msg{Msg::SaveSectionEdit{}}, Msg{Msg::DeleteSection{}}, Msg{Msg::AddSectionAfter{}}}) {
    m = enviar(std::move(m), Msg::OpenSectionEdit{1});
    m.editor.score.sections.pop_back();  // the sections changed while the dialog was open
    const Score antes = m.editor.score;
    // The status is compared as well as the score: an action that finds its section gone must not
    // report a change.
    const std::string status = m.status;
    const std::size_t pasos = m.editor.undo_stack.size();
    m = enviar(std::move(m), std::move(accion));
    EXPECT_FALSE(m.section_form.has_value());
    EXPECT_EQ(m.editor.score, antes);
    EXPECT_EQ(m.status, status);
    EXPECT_EQ(m.editor.undo_stack.size(), pasos);
    // Puts the section back so that the next action can open its dialog on index 1 again.
    m.editor.score.sections.push_back({"verso", 8.0f});
  }
  // Events for a closed dialog are dropped; the confirming arms do nothing without a form.
  const Score antes = m.editor.score;
  m = enviar(std::move(m), Msg::SectionNameKey{tecla("x")});
  m = enviar(std::move(m), Msg::SaveSectionEdit{});
  EXPECT_EQ(m.editor.score, antes);
  EXPECT_FALSE(m.section_form.has_value());
}

// ---- the instrument dialog --------------------------------------------------------------------

TEST_F(Resultados, InstrumentByRuleGoesToTheTrackActiveAtOpening) {
  Score s = una_pista({ScoreNote::make(60, 0.0f, 1.0f, 90)});
  s.tracks.push_back(Track{.name = "bajo"});
  Model m = modelo(s);
  // The second track is active at opening, which lets the later switch to track 0 tell the stored
  // target from the current one.
  m.editor.active_track = 1;
  m = enviar(std::move(m), Msg::OpenInstrument{});
  ASSERT_TRUE(m.instrument_form.has_value());
  EXPECT_EQ(m.instrument_form->track, 1u);
  EXPECT_EQ(m.instrument_form->seed, 1u);
  EXPECT_FALSE(m.instrument_form->llm);
  for (const char* c : {"b", "a", "j", "o"}) m = enviar(std::move(m), Msg::InstrumentKey{tecla(c)});
  m = enviar(std::move(m), Msg::NextInstrumentSeed{});
  // Each step computes seed * 6364136223846793005 + 1. From the opening seed of 1 that gives
  // 6364136223846793006.
  EXPECT_EQ(m.instrument_form->seed, 6364136223846793006ULL);
  m = enviar(std::move(m), Msg::NextInstrumentSeed{});
  // The product no longer fits in 64 bits. Unsigned arithmetic keeps the remainder modulo 2^64, in
  // the code and in this expected value alike.
  EXPECT_EQ(m.instrument_form->seed, 6364136223846793006ULL * 6364136223846793005ULL + 1);  // wraps
  const std::uint64_t seed = m.instrument_form->seed;
  m.editor.active_track = 0;  // the target was fixed at opening
  const std::size_t pasos = m.editor.undo_stack.size();
  m = enviar(std::move(m), Msg::GenerateInstrument{});
  EXPECT_FALSE(m.instrument_form.has_value());
  // The same description and seed give the same patch, so the expected one can be built here by
  // calling the generator directly.
  const auto esperado = melvo_genesis::instrument::patch_from_prompt("bajo", seed);
  EXPECT_EQ(m.editor.score.tracks[1].instrument, std::optional(esperado));
  EXPECT_FALSE(m.editor.score.tracks[0].instrument.has_value());
  EXPECT_EQ(m.status, "instrumento: " + esperado.name);
  EXPECT_EQ(m.editor.undo_stack.size(), pasos + 1);
  m = enviar(std::move(m), Msg::Undo{});
  EXPECT_FALSE(m.editor.score.tracks[1].instrument.has_value());
}

TEST_F(Resultados, AReadyPatchLandsOnlyOnTheTrackItWasMadeFor) {
  Score s = una_pista({ScoreNote::make(60, 0.0f, 1.0f, 90)}, "lead");
  Model m = modelo(s);
  melvo_core::instrument::Patch patch;
  patch.name = "Pad";
  struct Caso {
    const char* que;
    std::size_t track;
    std::size_t proyecto;
    std::string nombre;
    bool aplica;
  };
  // The patch is applied only if the project, the track index and the track's name all still
  // match. The first three rows break one of them each: the message says "otro" while the track is
  // "lead", index 3 does not exist, and project 1 is not the open one.
  for (const Caso& c : {Caso{"renamed", 0, 0, "otro", false}, Caso{"deleted", 3, 0, "lead", false},
                        Caso{"another project", 0, 1, "lead", false}, Caso{"the same", 0, 0, "lead", true}}) {
    SCOPED_TRACE(c.que);
    // Set again for each row, because the text must close even when the patch itself is dropped.
    m.llm_text = "pieza";
    // Each row starts with a bare track, so an instrument found afterwards came from that row's
    // message.
    m.editor.score.tracks[0].instrument.reset();
    m = enviar(std::move(m), Msg::InstrumentReady{patch, c.track, c.proyecto, c.nombre});
    EXPECT_FALSE(m.llm_text.has_value());
    EXPECT_EQ(m.editor.score.tracks[0].instrument.has_value(), c.aplica);
  }
}

TEST_F(Resultados, InstrumentWithTheModelStartsAWorkerWhosePatchComesBack) {
  Model m = modelo(una_pista({ScoreNote::make(60, 0.0f, 1.0f, 90)}, "lead"));
  m.llm_backend = 6;
  m = enviar(std::move(m), Msg::OpenInstrument{});
  m = enviar(std::move(m), Msg::ToggleInstrumentLlm{});
  ASSERT_TRUE(m.instrument_form->llm);
  for (const char* c : {"p", "a", "d"}) m = enviar(std::move(m), Msg::InstrumentKey{tecla(c)});
  m = enviar(std::move(m), Msg::GenerateInstrument{});
  EXPECT_FALSE(m.instrument_form.has_value());
  EXPECT_EQ(m.status, "generando instrumento con IA…");
  EXPECT_EQ(m.llm_text, std::optional<std::string>(""));
  const Respuesta r = respuesta(buzon_->esperar_resultado());
  ASSERT_TRUE(r.resultado.has_value());
  const auto* listo = std::get_if<Msg::InstrumentReady>(&*r.resultado);
  ASSERT_NE(listo, nullptr);
  // The worker's message carries the project, index and name noted when it was started; the update
  // function checks them again when the patch arrives.
  EXPECT_EQ(listo->track, 0u);
  EXPECT_EQ(listo->proyecto, 0u);
  EXPECT_EQ(listo->track_name, "lead");
  // Sent as a copy, since `listo` points into `r` and is still read below.
  m = enviar(std::move(m), *r.resultado);
  EXPECT_EQ(m.editor.score.tracks[0].instrument, std::optional(listo->patch));
  EXPECT_FALSE(m.llm_text.has_value());
  // The mock echoes the description, which holds no object: the patch is the rules' own.
  const std::string aviso = "no se alcanzó ningún modelo de lenguaje: el instrumento salió de las reglas";
  EXPECT_EQ(listo->alcance, melvo_genesis_llm::Alcance::SinModelo);
  EXPECT_EQ(m.status, aviso + " · instrumento: " + listo->patch.name);
  ASSERT_FALSE(m.toasts.empty());
  EXPECT_EQ(m.toasts.back().text, aviso);
  EXPECT_EQ(m.toasts.back().kind, vistral_widget_toast::ToastKind::Warning);
}

TEST_F(Resultados, APatchThatLandsNowhereSaysNothingOfTheModel) {
  Model m = modelo(una_pista({ScoreNote::make(60, 0.0f, 1.0f, 90)}, "lead"));
  melvo_core::instrument::Patch patch;
  patch.name = "Pad";
  // A marker text: it must survive the first message, which names another track, and be replaced
  // by the second, whose name matches.
  m.status = "antes";
  m = enviar(std::move(m), Msg::InstrumentReady{patch, 0, 0, "otro", melvo_genesis_llm::Alcance::SinModelo});
  EXPECT_EQ(m.status, "antes");
  EXPECT_TRUE(m.toasts.empty());
  // Same patch and track, but the model did answer, only not usefully, so the warning is worded
  // differently from the one for an unreachable model.
  m = enviar(std::move(m), Msg::InstrumentReady{patch, 0, 0, "lead", melvo_genesis_llm::Alcance::RespuestaInutil});
  EXPECT_EQ(m.status, "el modelo de lenguaje no dio una respuesta utilizable: el instrumento salió de las reglas · "
                      "instrumento: Pad");
  ASSERT_EQ(m.toasts.size(), 1u);
  EXPECT_EQ(m.toasts[0].kind, vistral_widget_toast::ToastKind::Warning);
}

// ---- WAV import -------------------------------------------------------------------------------

TEST_F(Resultados, ATypedPathWithSpacesImportsTheTrimmedFile) {
  const fs::path take = wav("take.wav", 1.0f);
  Model m = modelo();
  // With a path set, the import also writes the score to disk; the file is read back further down.
  m.editor.path = dir_ / "song.melvo.json";
  m = enviar(std::move(m), Msg::OpenImportWav{});
  ASSERT_TRUE(m.import_form.has_value());
  // The spaces around the path are typed like the rest of it, so trimming has to happen on
  // confirmation.
  for (char c : "  " + take.string() + "  ") m = enviar(std::move(m), Msg::ImportPathKey{tecla(std::string(1, c))});
  const std::size_t pasos = m.editor.undo_stack.size();
  m = enviar(std::move(m), Msg::ConfirmImportWav{});
  EXPECT_FALSE(m.import_form.has_value());
  ASSERT_EQ(m.editor.score.tracks.size(), 2u);
  const Track& t = m.editor.score.tracks[1];
  // The track takes the file's name without its extension.
  EXPECT_EQ(t.name, "take");
  EXPECT_EQ(t.view, TrackView::Onda);
  ASSERT_TRUE(t.audio.has_value());
  EXPECT_EQ(t.audio->samples.size(), 44100u);
  // Imported audio lives in the track's samples; no notes are derived from it.
  EXPECT_TRUE(t.notes.empty());
  EXPECT_EQ(m.editor.active_track, 1u);
  EXPECT_EQ(m.centre_mode, app::appmodel::kCentreOverview);
  EXPECT_EQ(m.status, "WAV importado · 1.0s");
  ASSERT_EQ(m.toasts.size(), 1u);
  EXPECT_EQ(m.toasts[0].text, "WAV importado · 1.0s");
  EXPECT_EQ(m.toasts[0].kind, ToastKind::Success);
  ASSERT_TRUE(m.onda_peaks.contains(1));
  EXPECT_EQ(m.onda_peaks[1], app::overview::compute_onda_peaks(m.editor.score, 1));
  // One undo step, and the file follows the score.
  EXPECT_EQ(m.editor.undo_stack.size(), pasos + 1);
  auto guardado = melvo_app::io::load_score(*m.editor.path);
  ASSERT_TRUE(guardado.has_value());
  ASSERT_EQ(guardado->tracks.size(), 2u);
  // The samples must come back from disk equal to those in memory, so saving the score keeps the
  // imported audio itself.
  EXPECT_EQ(guardado->tracks[1].audio->samples, t.audio->samples);
  m = enviar(std::move(m), Msg::Undo{});
  EXPECT_EQ(m.editor.score.tracks.size(), 1u);
}

TEST_F(Resultados, ImportFailuresSayWhyAndAddNothing) {
  Model m = modelo();
  const Score antes = m.editor.score;
  // Sends the import directly, without the dialog, so the failure tested is that of reading the
  // file.
  m = enviar(std::move(m), Msg::ImportWav{dir_ / "no-such.wav"});
  EXPECT_EQ(m.status.rfind("no se pudo importar el WAV: ", 0), 0u) << m.status;
  // The prefix alone would not help the user; some reason has to follow it.
  EXPECT_GT(m.status.size(), std::string("no se pudo importar el WAV: ").size());
  ASSERT_EQ(m.toasts.size(), 1u);
  EXPECT_EQ(m.toasts[0].text, m.status);
  EXPECT_EQ(m.toasts[0].kind, ToastKind::Error);
  // Not a WAV at all.
  {
    // The temporary stream is closed at the end of the statement, so the text is on disk before
    // the import opens the file.
    std::ofstream(dir_ / "texto.wav") << "hola";
  }
  m = enviar(std::move(m), Msg::ImportWav{dir_ / "texto.wav"});
  EXPECT_EQ(m.toasts.size(), 2u);
  EXPECT_EQ(m.editor.score, antes);
  // A path that is only white space: the status only, and the dialog closes.
  m = enviar(std::move(m), Msg::OpenImportWav{});
  for (const char* c : {" ", "\t", " "}) m = enviar(std::move(m), Msg::ImportPathKey{tecla(c)});
  m = enviar(std::move(m), Msg::ConfirmImportWav{});
  EXPECT_FALSE(m.import_form.has_value());
  EXPECT_EQ(m.status, "importar WAV: ruta vacía");
  // Still the two toasts from the failed files: an empty path is reported in the status and raises
  // none.
  EXPECT_EQ(m.toasts.size(), 2u);
  EXPECT_EQ(m.editor.score, antes);
}

TEST_F(Resultados, TheDialogFieldsShareTheStatesClipboard) {
  const fs::path take = wav("copiado.wav", 0.5f);
  Model m = modelo(con_secciones({{"puente largo", 0.0f}}));
  // A path copied elsewhere is pasted into the import field.
  portapapeles_->text = take.string();
  m = enviar(std::move(m), Msg::OpenImportWav{});
  m = enviar(std::move(m), Msg::ImportPathKey{control("v")});
  EXPECT_EQ(m.import_form->input.text(), take.string());
  // Cut in the section field, paste in the instrument field.
  m = enviar(std::move(m), Msg::CancelImportWav{});
  m = enviar(std::move(m), Msg::OpenSectionEdit{0});
  // Select all comes first because cut takes the selection; together they empty the field and
  // leave the whole name on the clipboard.
  m = enviar(std::move(m), Msg::SectionNameKey{control("a")});
  m = enviar(std::move(m), Msg::SectionNameKey{control("x")});
  EXPECT_EQ(m.section_form->name.text(), "");
  EXPECT_EQ(portapapeles_->text, std::optional<std::string>("puente largo"));
  m = enviar(std::move(m), Msg::CancelSectionEdit{});
  m = enviar(std::move(m), Msg::OpenInstrument{});
  m = enviar(std::move(m), Msg::InstrumentKey{control("v")});
  EXPECT_EQ(m.instrument_form->input.text(), "puente largo");
  // Copy keeps the field and fills the clipboard.
  m = enviar(std::move(m), Msg::InstrumentKey{tecla(" ")});
  // After the paste the cursor is at the end, so the typed space and "x" are appended: "puente
  // largo" becomes "puente largo x".
  m = enviar(std::move(m), Msg::InstrumentKey{tecla("x")});
  m = enviar(std::move(m), Msg::InstrumentKey{control("a")});
  m = enviar(std::move(m), Msg::InstrumentKey{control("c")});
  EXPECT_EQ(m.instrument_form->input.text(), "puente largo x");
  EXPECT_EQ(portapapeles_->text, std::optional<std::string>("puente largo x"));
  // Keys for a closed dialog reach nothing, not even the clipboard.
  m = enviar(std::move(m), Msg::CancelInstrument{});
  portapapeles_->text = "intacto";
  // The import dialog was cancelled earlier, so this cut has no field to act on and the marker
  // text has to stay on the clipboard.
  m = enviar(std::move(m), Msg::ImportPathKey{control("x")});
  EXPECT_EQ(portapapeles_->text, std::optional<std::string>("intacto"));
}

}  // namespace
