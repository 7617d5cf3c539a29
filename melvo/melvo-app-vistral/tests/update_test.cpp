// The update function through `actualizar` with fake devices and clock, a lifted handle and real
// files in a temporary folder.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include <base/fs.hpp>
#include <melvo_acordes/cancion.hpp>
#include <melvo_app/io.hpp>
#include <melvo_synth/soundfont.hpp>

#include "carpetas_propias.hpp"
#include "dispositivos_falsos.hpp"
#include "melvo_app_vistral/audio.hpp"
#include "melvo_app_vistral/update.hpp"
#include "prueba_mezcla.hpp"

namespace {

namespace app = melvo_app_vistral;
namespace up = melvo_app_vistral::update;
namespace cmd = melvo_editor_core::cmd;
namespace fs = std::filesystem;
using app::appmodel::Model;
using app::msg::Msg;
using melvo_core::score::Score;
using melvo_core::score::ScoreNote;
using melvo_core::score::Track;
using namespace std::chrono_literals;

// One test reads this bank and skips its second half when the file is absent, so the others run
// without the soundfont installed.
const fs::path kBank = "/usr/share/sounds/sf2/TimGM6mb.sf2";

using prueba_app::una_pista;

// What the handle received: messages posted by workers and timers, and the quit request.
struct Buzon {
  // Guards `mensajes`: render workers post from their own threads while the test thread reads.
  std::mutex mutex;
  // Posted messages wait here in arrival order. The handle does not apply them to a model;
  // `mezclar` does, by passing this list and `enviar` to the shared helper.
  std::vector<Msg> mensajes;
};

// The fixture drives the update as a plain step: a model is moved in, the changed model comes
// back, and `handle_` carries what workers post meanwhile. The fake devices are shared between the
// model and the test, so a test can move the clock, set the playback position or end a buffer
// after the model was built, and read back what was played.
class Update : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device rd;
    // The process id and a random number keep test processes that run side by side out of each
    // other's folder.
    dir_ = fs::temp_directory_path() / ("melvo-update-test-" + std::to_string(::getpid()) + "-" + std::to_string(rd()));
    fs::create_directories(dir_);
    // Built once the folder exists and reset in TearDown before the folder is deleted; keep that
    // nesting.
    carpetas_.emplace(dir_);
    // The callback owns a copy of the mailbox pointer, not a reference to the fixture, so a worker
    // that posts late still writes into a live mailbox.
    handle_ = app::Handle::lifted([b = buzon_](Msg m) {
                std::lock_guard lock(b->mutex);
                b->mensajes.push_back(std::move(m));
              }).with_quit_flag(quit_);
  }
  void TearDown() override {
    // Checked before the folder goes away, and with EXPECT rather than ASSERT so that a failure
    // here does not skip the clean-up below.
    EXPECT_TRUE(prueba_app::sin_mezclas()) << "a render outlived the test";
    carpetas_.reset();
    // The error_code overload reports a failed delete through `ec` instead of throwing out of
    // TearDown.
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  // The default score has two one-beat notes, pitch 60 at beat 0 and 64 at beat 1, so the song is
  // two beats long: one second at 120 BPM. Note counts such as 3 after one AddNote, and the "beat
  // 2.0" in the loop refusals, come from this.
  Model modelo(Score score = una_pista({ScoreNote::make(60, 0.0f, 1.0f, 90), ScoreNote::make(64, 1.0f, 1.0f, 90)}),
               bool con_salida = true) {
    Model m;
    // The model and the fixture hold the same fake devices, so changes made through `falsos_` are
    // seen by the update.
    m.dispositivos = falsos_;
    m.editor = melvo_editor_core::EditorState::with_score(std::move(score));
    // The result is dereferenced without a check, so a test that takes the output away must pass
    // `con_salida` as false, as the no-device test does.
    if (con_salida) m.player = std::move(*falsos_->abrir_salida());
    // Named but not created: whether the folder is missing, present or a link is for each test to
    // arrange.
    m.proj_dir = dir_ / "proyectos";
    // The project takes the score as it is now. Later edits change `m.editor` alone until a
    // project write, a new piece or Quit syncs them back.
    m.proyectos.push_back(melvo_proyecto::Proyecto::nuevo("demo built-in", m.editor.score));
    m.theme = app::appmodel::tema_oscuro();
    return m;
  }

  // Sends one message and leaves any render it started pending. Enough for edits, saves and
  // auditions; a test that expects song playback to have begun needs `tocar`. The model is moved
  // in, so the caller must take the returned one.
  Model enviar(Model m, Msg msg) { return up::actualizar(std::move(m), std::move(msg), handle_); }
  // The update with the renders it started applied: a press that waited for its buffer plays.
  Model mezclar(Model m) {
    // Render results go back through `enviar`, the same path as user messages, so they also get
    // whatever the update does after every message.
    return prueba_app::mezclar(std::move(m), buzon_->mutex, buzon_->mensajes,
                               [this](Model s, Msg x) { return enviar(std::move(s), std::move(x)); });
  }
  // A message and then the renders it started.
  Model tocar(Model m, Msg msg) { return mezclar(enviar(std::move(m), std::move(msg))); }
  // A message and the renders it started, with what they wrote on standard error.
  Model enviar_capturando(Model m, Msg msg) {
    ::testing::internal::CaptureStderr();
    // The renders are applied inside the capture too, so lines they cause are part of `stderr_`.
    m = tocar(std::move(m), std::move(msg));
    // Replaced on every call: a test must check it before the next captured message.
    stderr_ = ::testing::internal::GetCapturedStderr();
    return m;
  }

  // Valid only while the fake output exists; the no-device test sets that pointer to null and must
  // not call this.
  prueba_app::EstadoSalida& salida() { return *falsos_->salida; }

  fs::path dir_;
  std::optional<prueba_app::CarpetasPropias> carpetas_;
  std::shared_ptr<prueba_app::DispositivosFalsos> falsos_ = std::make_shared<prueba_app::DispositivosFalsos>();
  std::shared_ptr<Buzon> buzon_ = std::make_shared<Buzon>();
  // Shared with the handle, which raises it on a quit request; the tests read it after sending
  // `Quit`.
  std::shared_ptr<std::atomic<bool>> quit_ = std::make_shared<std::atomic<bool>>(false);
  // A placeholder until SetUp lifts the real one, which needs the mailbox and the quit flag.
  app::Handle handle_ = app::Handle::detached();
  std::string stderr_;
};

// Reads raw bytes, so binary exports compare exactly. A missing file gives an empty string, which
// makes a content check fail instead of throwing.
std::string leer(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A file that cannot be loaded marks the test as failed, with its path, and yields an empty score
// so that the comparison still has a value to work on.
Score leer_score(const fs::path& p) {
  auto s = melvo_app::io::load_score(p);
  EXPECT_TRUE(s.has_value()) << p;
  return s ? *s : Score{};
}

// ---- transport ----------------------------------------------------------------------------------

TEST_F(Update, PlayTwiceStopsAndCountInWhilePlayingRestarts) {
  Model m = modelo();
  m = tocar(std::move(m), Msg::TogglePlay{});
  EXPECT_TRUE(m.playing);
  // `rfind(prefix, 0) == 0` is a starts-with test: the search may match at position 0 only. It is
  // used throughout where the rest of the text varies, such as a duration.
  EXPECT_EQ(m.status.rfind("playing · ", 0), 0u) << m.status;
  ASSERT_EQ(salida().plays.size(), 1u);
  m = tocar(std::move(m), Msg::TogglePlay{});
  EXPECT_FALSE(m.playing);
  EXPECT_EQ(m.status, "stopped");
  EXPECT_EQ(salida().stops, 1u);

  m = tocar(std::move(m), Msg::TogglePlay{});
  // Sent while playing, a count-in press replaces the buffer; a second TogglePlay would have
  // stopped it.
  m = tocar(std::move(m), Msg::PlayCountIn{});
  EXPECT_TRUE(m.playing);
  EXPECT_EQ(salida().stops, 1u);  // restarted, not stopped
  EXPECT_EQ(m.status.rfind("count-in + playing · ", 0), 0u) << m.status;
  // The count-in buffer is one 4/4 bar (2 s at 120 BPM) longer than the plain one.
  ASSERT_EQ(salida().plays.size(), 3u);
  // Index 0 is the very first press. Index 1 is the plain play and index 2 the count-in, both of
  // the same score, so their difference is the count-in alone: 4 beats × 0.5 s × 48000 = 96000
  // frames.
  const auto a = salida().plays[1].buffer.frames();
  const auto b = salida().plays[2].buffer.frames();
  EXPECT_EQ(b - a, 2u * 48000u);
}

TEST_F(Update, TheTickAfterTheEndStopsUnlessAKeyboardRecordingRuns) {
  for (const bool grabando : {false, true}) {
    SCOPED_TRACE(grabando);
    Model m = modelo();
    m = tocar(std::move(m), Msg::TogglePlay{});
    // Set after playback has begun, so both passes reach the tick in the same state but for the
    // recording.
    if (grabando) m.key_rec = app::appmodel::KeyRecording{};
    // A marker text: if it survives, the tick wrote no status of its own.
    m.status = "antes";
    salida().playing = false;  // the buffer ran out
    m = enviar(std::move(m), Msg::Tick{});
    // `playing` drops in both cases. While a recording runs the tick leaves the status alone,
    // because the take goes on past the end of its backing.
    EXPECT_FALSE(m.playing);
    EXPECT_EQ(m.status, grabando ? "antes" : "stopped");
  }
}

TEST_F(Update, NoDeviceTogglePlayRetriesTheOthersDoNothing) {
  // Taken away before the model is built, so opening an output fails from the start.
  falsos_->salida = nullptr;
  Model m = modelo(una_pista(), false);
  m = tocar(std::move(m), Msg::PlayCountIn{});
  m = tocar(std::move(m), Msg::PlayFrom{2.0f});
  // Neither message even tries to open a device. The count, not the silence, is what tells a
  // refusal from a failed attempt.
  EXPECT_EQ(falsos_->aperturas_salida, 0u);
  m = tocar(std::move(m), Msg::TogglePlay{});
  // One press, one attempt; its failure is reported in the status and leaves the model stopped.
  EXPECT_EQ(falsos_->aperturas_salida, 1u);
  EXPECT_EQ(m.status, "sin audio: no hay dispositivo de audio de salida — revisa el dispositivo de salida");
  EXPECT_FALSE(m.playing);
}

TEST_F(Update, LoopRegionFromTheCurrentBeat) {
  // Four beats of song: a loop from beat 2 starts inside it.
  Model m = modelo(una_pista({ScoreNote::make(60, 0.0f, 1.0f, 90), ScoreNote::make(64, 1.0f, 1.0f, 90),
                              ScoreNote::make(67, 2.0f, 2.0f, 90)}));
  m = tocar(std::move(m), Msg::ToggleLoop{});
  // At rest the current beat is 0, and the loop runs 16 beats from there.
  EXPECT_EQ(m.editor.loop_region, (std::pair{0.0f, 16.0f}));
  m = tocar(std::move(m), Msg::ToggleLoop{});
  EXPECT_FALSE(m.editor.loop_region.has_value());

  m = tocar(std::move(m), Msg::TogglePlay{});
  salida().position_seconds = 1.3f;  // 2.6 beats at 120 BPM
  m = tocar(std::move(m), Msg::ToggleLoop{});
  // The loop starts at the whole beat below the playhead: 2.6 goes down to 2, and 2 + 16 gives 18.
  EXPECT_EQ(m.editor.loop_region, (std::pair{2.0f, 18.0f}));
  ASSERT_EQ(salida().plays.size(), 2u);
  const auto& opts = salida().plays[1].opts;
  // The buffer is played again to take the new loop, but it resumes at beat 2.6 and not at the
  // loop's start, so the listener hears no jump back.
  EXPECT_EQ(opts.start_frame, app::audio::beat_frame(2.6f, 0.5f, 48000));
  EXPECT_TRUE(m.playing);
}

TEST_F(Update, ALoopPastTheEndPlaysAsSetAndOneAfterItIsRefused) {
  // Two beats of song at 120 BPM; "l" at beat 0 loops [0, 16): eight seconds, six of them silent.
  Model m = modelo();
  m = tocar(std::move(m), Msg::ToggleLoop{});
  EXPECT_EQ(m.status, "loop · [0.0, 16.0)");
  m = tocar(std::move(m), Msg::TogglePlay{});
  ASSERT_EQ(salida().plays.size(), 1u);
  // 16 beats × 0.5 s × 48000 = 384000 frames. The buffer is padded to the loop's end; the song
  // alone would fill 48000.
  EXPECT_EQ(salida().plays[0].buffer.frames(), 384000u);
  EXPECT_EQ(salida().plays[0].opts.loop_range, (std::pair<std::uint64_t, std::uint64_t>{0, 384000}));
  EXPECT_EQ(m.status, "playing · 8.0s · loop [0, 16)");

  // Loop off (playback goes on without it) and on again at beat 3, after the song: refused, the
  // status says why, and the loop stays as it was, off; playback goes on untouched.
  m = tocar(std::move(m), Msg::ToggleLoop{});
  ASSERT_EQ(salida().plays.size(), 2u);
  // Turning the loop off during playback replays the buffer with no range, which is the second
  // entry here.
  EXPECT_EQ(salida().plays[1].opts.loop_range, std::nullopt);
  // 1.5 s at 0.5 s per beat is beat 3, one beat past the last note's end.
  salida().position_seconds = 1.5f;
  m = tocar(std::move(m), Msg::ToggleLoop{});
  EXPECT_EQ(m.editor.loop_region, std::nullopt);
  EXPECT_EQ(m.status, "loop [3, 19) rechazado: empieza donde la canción ya terminó (beat 2.0)");
  // Still two plays: a refused loop does not restart the sound.
  EXPECT_EQ(salida().plays.size(), 2u);
  EXPECT_TRUE(m.playing);
  // The next press plays without a loop and says none.
  m = tocar(std::move(m), Msg::TogglePlay{});
  m = tocar(std::move(m), Msg::TogglePlay{});
  EXPECT_EQ(m.status.find("loop"), std::string::npos) << m.status;
  EXPECT_EQ(salida().plays.back().opts.loop_range, std::nullopt);
  // And the same press of "l" there again is refused again, not taken for "loop off".
  salida().position_seconds = 1.5f;
  m = tocar(std::move(m), Msg::ToggleLoop{});
  // The refused region was not stored. Had it been, this press would have found a loop and cleared
  // it instead of refusing again.
  EXPECT_EQ(m.editor.loop_region, std::nullopt);
  EXPECT_EQ(m.status, "loop [3, 19) rechazado: empieza donde la canción ya terminó (beat 2.0)");
}

TEST_F(Update, TheCountInIsNotPartOfTheBeat) {
  Model m = modelo();
  m = tocar(std::move(m), Msg::PlayCountIn{});
  // Without the floor this would be (1.0 − 2.0) / 0.5 = −2 beats; the playhead waits at 0 until
  // the bar is over.
  salida().position_seconds = 1.0f;  // inside the count-in bar
  EXPECT_EQ(up::playhead_beat(m), 0.0f);
  // Half a second past the two-second bar, so (2.5 − 2.0) / 0.5 = 1 beat.
  salida().position_seconds = 2.5f;
  EXPECT_FLOAT_EQ(up::beat_actual(m), 1.0f);
  EXPECT_FLOAT_EQ(*up::playhead_beat(m), 1.0f);
  EXPECT_FLOAT_EQ(up::anchor_beat(m), 1.0f);
  m = tocar(std::move(m), Msg::ToggleLoop{});
  EXPECT_EQ(m.editor.loop_region, (std::pair{1.0f, 17.0f}));
  // Any later buffer has no count-in.
  m = tocar(std::move(m), Msg::PlayFrom{0.0f});
  // The fake position is still 2.5 s. With no count-in to subtract it now reads 2.5 / 0.5 = 5
  // beats, so the offset belongs to the buffer and must be cleared when another one starts.
  EXPECT_FLOAT_EQ(up::beat_actual(m), 5.0f);
  m = tocar(std::move(m), Msg::TogglePlay{});
  // Stopped means no playhead at all, which differs from a playhead at beat 0.
  EXPECT_FALSE(up::playhead_beat(m).has_value());
}

TEST_F(Update, PasteAtPlayheadUsesTheCurrentBeat) {
  Model m = modelo();
  // The pair is track index, then note index.
  m.editor.selected = std::pair{std::size_t{0}, std::size_t{0}};
  (void)m.editor.copy_selected();
  m = tocar(std::move(m), Msg::PlayFrom{0.0f});
  salida().position_seconds = 2.0f;  // beat 4
  m = enviar(std::move(m), Msg::PasteAtPlayhead{});
  const auto& notas = m.editor.score.tracks[0].notes;
  ASSERT_EQ(notas.size(), 3u);
  // The copied note began at beat 0; the paste puts it at the playhead and keeps the original.
  EXPECT_FLOAT_EQ(notas.back().start, 4.0f);
}

TEST_F(Update, StepProgramWrapsWithTheRealBank) {
  Model m = modelo();
  // Without a bank there is no program to step, so the status is the sole change.
  m = enviar(std::move(m), Msg::StepProgram{-1});
  EXPECT_EQ(m.status, "sin SF2 — programa no aplica");
  EXPECT_FALSE(m.sf2.has_value());

  if (!fs::exists(kBank)) GTEST_SKIP() << kBank << " missing (timgm6mb-soundfont)";
  auto banco = melvo_synth::soundfont::SoundFont::load(kBank);
  ASSERT_TRUE(banco.has_value());
  m.sf2 = app::audio::MultiProgramRenderer(*banco, 48000);
  m = enviar(std::move(m), Msg::StepProgram{-1});
  // Programs run from 0 to 127 and wrap: 0 − 1 gives 127, and the step of +1 below returns to 0.
  EXPECT_EQ(m.status, "pista 0 → program 127 (Sound Effects)");
  ASSERT_TRUE(m.sf2.has_value());
  EXPECT_EQ(m.sf2->program_for_track(0), 127);
  m = enviar(std::move(m), Msg::StepProgram{1});
  EXPECT_EQ(m.sf2->program_for_track(0), 0);
  // The audition plays the active track's program through the bank.
  m = enviar(std::move(m), Msg::Edit{cmd::SelectNote{0, 0}});
  ASSERT_EQ(salida().plays.size(), 1u);
  EXPECT_GT(salida().plays[0].buffer.peak(), 0.0f);
}

TEST_F(Update, UndoAndRedoOnEmptyStacks) {
  Model m = modelo();
  // A non-empty text first, so the checks below see a status written by the undo and redo
  // themselves.
  m.status = "x";
  const Score antes = m.editor.score;
  m = enviar(std::move(m), Msg::Undo{});
  EXPECT_EQ(m.status, "undo vacío");
  m = enviar(std::move(m), Msg::Redo{});
  EXPECT_EQ(m.status, "redo vacío");
  EXPECT_EQ(m.editor.score, antes);
}

// ---- auditions ------------------------------------------------------------------------------------

TEST_F(Update, EditAuditionsOutsideADragOnly) {
  Model m = modelo();
  m = enviar(std::move(m), Msg::Edit{cmd::SelectNote{0, 1}});
  ASSERT_EQ(salida().plays.size(), 1u);
  // Moves past the 80 ms audition gate, so the silence that follows is due to the drag and not to
  // the gate.
  falsos_->avanzar(200ms);
  m.editor.begin_drag();
  m = enviar(std::move(m), Msg::Edit{cmd::SelectNote{0, 0}});
  EXPECT_EQ(salida().plays.size(), 1u);
  (void)m.editor.end_drag();
  // A nudge without a semitone step does not sound; with one it does.
  falsos_->avanzar(200ms);
  // The command carries beats, then semitones: a shift in time leaves the pitch as it was, so
  // there is nothing new to hear.
  m = enviar(std::move(m), Msg::Edit{cmd::MoveSelected{1.0f, 0}});
  EXPECT_EQ(salida().plays.size(), 1u);
  // The clock has not moved since the silent nudge, which shows that an edit without sound does
  // not start the gate.
  m = enviar(std::move(m), Msg::Edit{cmd::MoveSelected{0.0f, 2}});
  EXPECT_EQ(salida().plays.size(), 2u);
}

TEST_F(Update, AuditionGateAndPlayback) {
  Model m = modelo();
  up::audition_pitch(m, 60);
  falsos_->avanzar(50ms);
  // Only 50 ms after the first, inside the 80 ms gate, so it is dropped.
  up::audition_pitch(m, 62);
  EXPECT_EQ(salida().plays.size(), 1u);
  falsos_->avanzar(50ms);  // 100 ms after the first
  up::audition_pitch(m, 64);
  // The gate counts from the last audition that sounded. Had the dropped one at 50 ms restarted
  // it, this one would be dropped as well.
  EXPECT_EQ(salida().plays.size(), 2u);
  // An audition goes out through the main output but does not count as playback, so the transport
  // stays at rest.
  EXPECT_FALSE(m.playing);
  up::audition_pitch(m, 128);
  falsos_->avanzar(1s);
  // Set by hand, with no recording open: a playing song is not replaced by an audition. The second
  // that has passed rules out the gate.
  m.playing = true;
  up::audition_pitch(m, 60);
  EXPECT_EQ(salida().plays.size(), 2u);
}

TEST_F(Update, PixelsAndAnchors) {
  Model m = modelo(una_pista());
  // An empty score still spans 8 beats, so 50 of 100 px is 4. A position past the right edge is
  // held at 8, and a width of zero gives 0 instead of dividing by it.
  EXPECT_FLOAT_EQ(up::px_to_beat(50.0f, 100.0f, m), 4.0f);
  EXPECT_FLOAT_EQ(up::px_to_beat(500.0f, 100.0f, m), 8.0f);
  EXPECT_FLOAT_EQ(up::px_to_beat(-5.0f, 0.0f, m), 0.0f);
  EXPECT_FLOAT_EQ(up::anchor_beat(m), 0.0f);
  Model n = modelo();
  n.editor.selected = std::pair{std::size_t{0}, std::size_t{1}};
  // At rest the anchor is the start of the selected note, here the second one at beat 1; with
  // nothing selected it was 0 above.
  EXPECT_FLOAT_EQ(up::anchor_beat(n), 1.0f);
  n = enviar(std::move(n), Msg::AnchorVolume{});
  // The track had no volume lane: anchoring makes one and puts its first point at the anchor beat.
  ASSERT_TRUE(n.editor.score.tracks[0].volume_automation.has_value());
  EXPECT_FLOAT_EQ(n.editor.score.tracks[0].volume_automation->points.at(0).beat, 1.0f);
}

// ---- keyboard recording ---------------------------------------------------------------------------

TEST_F(Update, StopRecordingTurnsHeldKeysIntoNotes) {
  Model m = modelo();
  // With a path set, stopping the recording also has a file to write.
  m.editor.path = dir_ / "take.melvo.json";
  const std::size_t pasos = m.editor.undo_stack.size();
  up::start_recording(m);
  // `start_recording` is called directly, outside the message loop. The Tick sent through `tocar`
  // gets the backing's render applied, after which the model is playing.
  m = tocar(std::move(m), Msg::Tick{});
  ASSERT_TRUE(m.key_rec.has_value());
  EXPECT_EQ(m.status, "● grabando — toca con el teclado (z s x d c v…)");
  EXPECT_TRUE(m.playing);
  // Each held key is a pitch and the beat at which it went down; no release arrives before the
  // stop.
  m.key_rec->held = {{67, 0.0f}, {72, 0.99f}};
  // Pitch 67 then lasts 1 − 0 = 1 beat. Pitch 72 would last 1 − 0.99 = 0.01 and is raised to the
  // 0.05 minimum, so a key caught at the last moment still leaves a usable note.
  falsos_->avanzar(500ms);  // 1 beat at 120 BPM
  ::testing::internal::CaptureStderr();
  up::stop_recording(m);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(m.status, "grabación detenida · 2 notas");
  EXPECT_FALSE(m.playing);
  const auto& notas = m.editor.score.tracks[0].notes;
  ASSERT_EQ(notas.size(), 4u);
  int grabadas = 0;
  for (const auto& n : notas) {
    // Skips the two notes the model came with, pitches 60 and 64.
    if (n.pitch != 67 && n.pitch != 72) continue;
    ++grabadas;
    EXPECT_EQ(n.velocity, 100);
    EXPECT_GE(n.duration, 0.05f - 1e-6f);
  }
  EXPECT_EQ(grabadas, 2);
  // The whole take is one undo step, however many notes it holds.
  EXPECT_EQ(m.editor.undo_stack.size(), pasos + 1);
  // Written by the stop itself: no message was sent after it.
  EXPECT_EQ(leer_score(*m.editor.path), m.editor.score);
}

TEST_F(Update, LiveKeysSoundOverTheBackingThroughTheSecondVoice) {
  Model m = modelo();
  // A reference to the fake's list, so it grows as auditions arrive; `plays` records the main
  // output separately.
  const auto& voces = salida().auditions;
  up::start_recording(m);
  m = tocar(std::move(m), Msg::Tick{});
  ASSERT_TRUE(m.playing);
  up::audition_pitch(m, 60);
  ASSERT_EQ(voces.size(), 1u);
  EXPECT_GT(voces.front().frames(), 0u);
  EXPECT_GT(voces.front().peak(), 0.0f);
  EXPECT_EQ(salida().plays.size(), 1u);  // the backing only: it goes on
  falsos_->avanzar(50ms);
  // The gate applies to the second voice too.
  up::audition_pitch(m, 62);  // the 80 ms gate still holds
  EXPECT_EQ(voces.size(), 1u);
  // Outside a recording, playback is never interrupted.
  up::stop_recording(m);
  m = tocar(std::move(m), Msg::TogglePlay{});
  // Well past the gate, so the missing audition is due to the running playback alone.
  falsos_->avanzar(1s);
  up::audition_pitch(m, 64);
  EXPECT_EQ(voces.size(), 1u);
  // At rest an audition is an ordinary play, not the second voice.
  m = tocar(std::move(m), Msg::TogglePlay{});
  const std::size_t plays = salida().plays.size();
  up::audition_pitch(m, 65);
  EXPECT_EQ(salida().plays.size(), plays + 1);
  EXPECT_EQ(voces.size(), 1u);
}

TEST_F(Update, TheBackingMutesTheTargetTrack) {
  // One note on the only track, which is also the recording target, so muting the target leaves
  // the backing silent.
  Score s = una_pista({ScoreNote::make(60, 0.0f, 2.0f, 100)});
  Model m = modelo(s);
  up::start_recording(m);
  m = tocar(std::move(m), Msg::Tick{});
  ASSERT_EQ(salida().plays.size(), 1u);
  // Silent, yet still played: the backing carries the clock of the take even when nothing in it
  // sounds.
  EXPECT_EQ(salida().plays[0].buffer.peak(), 0.0f);
  EXPECT_FALSE(m.editor.score.tracks[0].mute);  // only the backing's copy
  up::stop_recording(m);
  // The same score on another target plays.
  m.editor.score.add_track(Track{});
  // The target is now the new empty track, so track 0 is no longer muted and its note is heard.
  m.editor.active_track = 1;
  up::start_recording(m);
  m = tocar(std::move(m), Msg::Tick{});
  EXPECT_GT(salida().plays.back().buffer.peak(), 0.0f);
}

TEST_F(Update, AnEmptyProgressionPlaysNothing) {
  Model m = modelo();
  m.acordes.cancion.progresion.ranuras.clear();
  up::tocar_progresion(m);
  EXPECT_EQ(m.status, "no hay acordes que tocar todavía");
  EXPECT_TRUE(salida().plays.empty());
  // A fresh state brings its own chords, so the same call now has something to play.
  m.acordes = app::acordes::Estado();
  up::tocar_progresion(m);
  ASSERT_EQ(salida().plays.size(), 1u);
  EXPECT_TRUE(m.playing);
  // The loop covers the entire buffer, from frame 0 to its length, so the progression repeats
  // without a gap.
  EXPECT_EQ(salida().plays[0].opts.loop_range, (std::pair<std::uint64_t, std::uint64_t>{0, salida().plays[0].buffer.frames()}));
  // The same call works as a toggle: while playing, it stops.
  up::tocar_progresion(m);
  EXPECT_FALSE(m.playing);
  EXPECT_EQ(m.status.rfind("detenido · ", 0), 0u);
}

// ---- automation hit tests ---------------------------------------------------------------------------

TEST(AutomationHits, DotsAndLines) {
  Track t;
  // Volume runs from 0 at the band's bottom to 1.5 at its top, so y = 206 − value / 1.5 × 100: 1.5
  // gives 106, 0.75 gives 156 and 0 gives 206. Pan 0 lies in the middle, also at 156.
  t.volume_automation = melvo_core::score::AutomationLane{{{0.0f, 1.5f}, {4.0f, 0.0f}}};
  t.pan_automation = melvo_core::score::AutomationLane{{{0.0f, 0.0f}}};
  // Lane at (0, 100), 112 px tall: band from 106, 100 px. 10 px per beat.
  struct Caso {
    float x, y;
    std::optional<std::pair<std::size_t, std::uint8_t>> hit;  // point, lane
  } casos[] = {
      {0.0f, 106.0f, std::pair{std::size_t{0}, std::uint8_t{1}}},  // 1.5 at the band's top
      {40.0f, 206.0f, std::pair{std::size_t{1}, std::uint8_t{1}}},  // 0 at its bottom
      {7.0f, 106.0f, std::pair{std::size_t{0}, std::uint8_t{1}}},   // 7 px away
      {7.1f, 106.0f, std::nullopt},                                 // 7.1 px away
      {0.0f, 156.0f, std::pair{std::size_t{0}, std::uint8_t{0}}},   // pan 0 in the middle
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
    // The track index 3 plays no part in the search; it is handed back in the hit. After the
    // pointer come the lane's x and y, its height and the pixels per beat. The table puts the
    // reach of a dot at 7 px, limit included.
    const auto hit = app::msg::hit_test_automation_dot(t, 3, c.x, c.y, 0.0f, 100.0f, 112.0f, 10.0f);
    ASSERT_EQ(hit.has_value(), c.hit.has_value());
    if (hit) {
      EXPECT_EQ(hit->track, 3u);
      EXPECT_EQ(hit->point, c.hit->first);
      EXPECT_EQ(hit->lane, c.hit->second);
    }
  }
  // Both lanes' points at the same spot: the volume lane wins.
  Track ambos;
  // Both points sit at beat 1, so x = 10, and at y = 156: volume 0.75 is half of 1.5, and pan 0 is
  // the middle.
  ambos.volume_automation = melvo_core::score::AutomationLane{{{1.0f, 0.75f}}};
  ambos.pan_automation = melvo_core::score::AutomationLane{{{1.0f, 0.0f}}};
  EXPECT_EQ(app::msg::hit_test_automation_dot(ambos, 0, 10.0f, 156.0f, 0.0f, 100.0f, 112.0f, 10.0f)->lane, 1);
  // The line test also takes the lane's width, 200 px here, because a line runs on beyond its
  // points.
  EXPECT_EQ(app::msg::hit_test_automation_line(ambos, 20.0f, 156.0f, 0.0f, 100.0f, 200.0f, 112.0f, 10.0f)->lane, 1);

  // The volume line at beat 2 is 0.75, y = 156: 5 px hits, 6 px does not.
  const auto linea = app::msg::hit_test_automation_line(t, 20.0f, 151.0f, 0.0f, 100.0f, 200.0f, 112.0f, 10.0f);
  ASSERT_TRUE(linea.has_value());
  // The hit carries the line's own value, not the pointer's: y = 151 would read as (206 − 151) /
  // 100 × 1.5 = 0.825. A point made from this hit therefore starts on the line.
  EXPECT_EQ(*linea, (app::msg::LineHit{2.0f, 1, 0.75f}));
  // Volume alone, so that the miss at 6 px cannot depend on the pan lane.
  Track solo_vol;
  solo_vol.volume_automation = t.volume_automation;
  EXPECT_FALSE(app::msg::hit_test_automation_line(solo_vol, 20.0f, 150.0f, 0.0f, 100.0f, 200.0f, 112.0f, 10.0f));
  // One pixel past the lane's right edge, although the line is level with the pointer.
  EXPECT_FALSE(app::msg::hit_test_automation_line(t, 201.0f, 156.0f, 0.0f, 100.0f, 200.0f, 112.0f, 10.0f));
  EXPECT_FALSE(app::msg::hit_test_automation_line(Track{}, 20.0f, 156.0f, 0.0f, 100.0f, 200.0f, 112.0f, 10.0f));
}

// ---- saving and exports ---------------------------------------------------------------------------

TEST_F(Update, SaveWithoutAPathTakesTheDefaultAndAutoSavesThere) {
  Model m = modelo();
  m = enviar_capturando(std::move(m), Msg::Save{});
  ASSERT_TRUE(m.editor.path.has_value());
  const fs::path ruta = *m.editor.path;
  // The chosen default becomes the score's path, which is why the edit below is saved there
  // without another Save.
  EXPECT_EQ(ruta.parent_path(), "/tmp");
  EXPECT_EQ(stderr_, "melvo · saved → " + ruta.string() + "\n");
  EXPECT_EQ(m.status, "saved → " + ruta.string());
  ASSERT_EQ(m.toasts.size(), 1u);
  EXPECT_EQ(m.toasts[0].text, "Guardado · " + ruta.filename().string());
  m = enviar(std::move(m), Msg::Edit{cmd::AddNote{72, 3.0f}});
  EXPECT_EQ(leer_score(ruta), m.editor.score);
  std::error_code ec;
  // This file lies outside the fixture's folder, so TearDown would leave it behind.
  fs::remove(ruta, ec);
}

TEST_F(Update, ExportsGoBesideTheScoreAndNeverOverIt) {
  Model m = modelo();
  m.editor.path = dir_ / "tema.json";
  m = enviar_capturando(std::move(m), Msg::ExportMidi{});
  EXPECT_EQ(stderr_, "melvo · midi → " + (dir_ / "tema.mid").string() + "\n");
  // "MThd" is the tag that opens every standard MIDI file.
  EXPECT_EQ(leer(dir_ / "tema.mid").substr(0, 4), "MThd");
  // The toast and the status say where the file went: its whole path, which the card shortens
  // from its start.
  EXPECT_EQ(m.toasts.back().text, "MIDI exportado · " + (dir_ / "tema.mid").string());
  EXPECT_TRUE(m.toasts.back().path_label);
  EXPECT_EQ(m.status, "midi → " + (dir_ / "tema.mid").string());
  // An export does not become the score's path; later saves still go to the JSON file.
  EXPECT_EQ(*m.editor.path, dir_ / "tema.json");

  // A WAV at 44100 Hz from a 48 kHz device; a ".wav" score keeps its own file.
  m.editor.path = dir_ / "song.wav";
  m = enviar(std::move(m), Msg::Save{});
  const std::string guardado = leer(dir_ / "song.wav");
  m = enviar_capturando(std::move(m), Msg::ExportWav{});
  EXPECT_EQ(leer(dir_ / "song.wav"), guardado);
  const std::string wav = leer(dir_ / "song.wav.wav");
  ASSERT_GE(wav.size(), 44u);
  EXPECT_EQ(wav.substr(0, 4), "RIFF");
  std::uint32_t rate = 0;
  // The header holds the sample rate in bytes 24 to 27, low byte first, so the loop reads from the
  // last byte down. For 44100 the bytes are 68, 172, 0, 0, and 172 × 256 + 68 = 44100.
  for (int i = 3; i >= 0; --i) rate = (rate << 8) | static_cast<std::uint8_t>(wav[24 + i]);
  EXPECT_EQ(rate, 44100u);
  // The duration stands between this start and the ending checked below, and is left open.
  EXPECT_EQ(stderr_.rfind("melvo · wav → " + (dir_ / "song.wav.wav").string() + " (", 0), 0u) << stderr_;
  EXPECT_NE(stderr_.find("s @ 44100 Hz)\n"), std::string::npos);
  EXPECT_EQ(m.status.rfind("wav → " + (dir_ / "song.wav.wav").string() + " · ", 0), 0u) << m.status;
  EXPECT_EQ(m.toasts.back().text.rfind("WAV exportado · " + (dir_ / "song.wav.wav").string() + " (", 0), 0u)
      << m.toasts.back().text;
  EXPECT_TRUE(m.toasts.back().text.ends_with("s)"));
  EXPECT_TRUE(m.toasts.back().path_label);
}

TEST_F(Update, ExportsWithoutASavePathNameTheirWholePathInTmp) {
  Model m = modelo();
  ASSERT_FALSE(m.editor.path);
  m = enviar_capturando(std::move(m), Msg::ExportMidi{});
  ASSERT_FALSE(m.toasts.empty());
  const std::string& texto = m.toasts.back().text;
  ASSERT_EQ(texto.rfind("MIDI exportado · /tmp/melvo_", 0), 0u) << texto;
  // `size()` counts bytes, so the cut falls right after the prefix even though its "·" takes more
  // than one.
  const fs::path ruta = texto.substr(std::string("MIDI exportado · ").size());
  EXPECT_EQ(m.status, "midi → " + ruta.string());
  EXPECT_EQ(leer(ruta).substr(0, 4), "MThd");
  // The other toasts keep their short labels.
  EXPECT_TRUE(m.toasts.back().path_label);
  m = enviar(std::move(m), Msg::Save{});
  EXPECT_FALSE(m.toasts.back().path_label);
  std::error_code ec;
  // Both files were written to the shared temporary folder, so the test removes them itself.
  fs::remove(ruta, ec);
  fs::remove(*m.editor.path, ec);
}

TEST_F(Update, WriteFailuresReportAndKeepTheScore) {
  Model m = modelo();
  // The parent folder does not exist and a save does not make it, so each write here fails.
  m.editor.path = dir_ / "no-existe" / "tema.json";
  const Score antes = m.editor.score;
  m = enviar_capturando(std::move(m), Msg::Save{});
  EXPECT_EQ(stderr_.rfind("melvo · save error en " + m.editor.path->string() + ": ", 0), 0u) << stderr_;
  EXPECT_EQ(m.status.rfind("save error: ", 0), 0u);
  EXPECT_EQ(m.toasts.back().kind, vistral_widget_toast::ToastKind::Error);
  EXPECT_EQ(m.toasts.back().text.rfind("No se pudo guardar: ", 0), 0u);
  m = enviar_capturando(std::move(m), Msg::ExportMidi{});
  EXPECT_EQ(m.status.rfind("midi error: ", 0), 0u);
  // A failed write costs the user nothing in memory: the score is as it was.
  EXPECT_EQ(m.editor.score, antes);
}

// ---- auto-save ---------------------------------------------------------------------------------------

TEST_F(Update, TheFileFollowsTheScoreAfterUndoRedoPasteAndDrags) {
  Model m = modelo();
  const fs::path ruta = dir_ / "tema.melvo.json";
  m.editor.path = ruta;
  // A path alone does not cause a write; the score has to differ from what was last taken as
  // saved.
  m = enviar(std::move(m), Msg::Tick{});
  EXPECT_FALSE(fs::exists(ruta));  // nothing changed yet: nothing written
  m = enviar(std::move(m), Msg::Edit{cmd::AddNote{72, 3.0f}});
  EXPECT_EQ(leer_score(ruta).tracks[0].notes.size(), 3u);
  m = enviar(std::move(m), Msg::Undo{});
  EXPECT_EQ(leer_score(ruta).tracks[0].notes.size(), 2u);
  m = enviar(std::move(m), Msg::Redo{});
  EXPECT_EQ(leer_score(ruta).tracks[0].notes.size(), 3u);
  m.editor.selected = std::pair{std::size_t{0}, std::size_t{0}};
  (void)m.editor.copy_selected();
  m = enviar(std::move(m), Msg::PasteAtPlayhead{});
  EXPECT_EQ(leer_score(ruta).tracks[0].notes.size(), 4u);

  // During a drag the file waits; at its end it follows.
  m.editor.selected = std::pair{std::size_t{0}, std::size_t{0}};
  m.editor.begin_drag();
  // The drag changes the score at once, as the inequality below shows, but the file keeps the
  // state from before it. A drag would otherwise write the file at every pointer step.
  m = enviar(std::move(m), Msg::Edit{cmd::DragSelected{60, 6.0f}});
  EXPECT_EQ(leer_score(ruta).tracks[0].notes.size(), 4u);
  EXPECT_NE(leer_score(ruta), m.editor.score);
  (void)m.editor.end_drag();
  // `end_drag` was called on the editor directly, so the write waits for the next message. This
  // one does not touch the score: the check for changes follows any message.
  m = enviar(std::move(m), Msg::MenuClose{});
  EXPECT_EQ(leer_score(ruta), m.editor.score);
}

TEST_F(Update, AFailingAutoSaveWritesOneLineUntilTheNextChangeAndOneToast) {
  Model m = modelo();
  m.editor.path = dir_ / "no-existe" / "tema.melvo.json";
  m = enviar_capturando(std::move(m), Msg::Edit{cmd::AddNote{72, 3.0f}});
  EXPECT_EQ(stderr_.rfind("melvo · auto-save error en " + m.editor.path->string() + ": ", 0), 0u) << stderr_;
  // One newline means exactly one line was written.
  EXPECT_EQ(std::count(stderr_.begin(), stderr_.end(), '\n'), 1);
  // The score is the same one that already failed, so its error is not repeated.
  m = enviar_capturando(std::move(m), Msg::CycleSnap{});
  EXPECT_EQ(stderr_, "");
  // A new change that fails gets its own line, but the toast list still holds a single entry:
  // repeated failures do not pile up cards.
  m = enviar_capturando(std::move(m), Msg::Edit{cmd::AddNote{74, 4.0f}});
  EXPECT_EQ(std::count(stderr_.begin(), stderr_.end(), '\n'), 1);
  ASSERT_EQ(m.toasts.size(), 1u);
  EXPECT_EQ(m.toasts[0].kind, vistral_widget_toast::ToastKind::Error);

  // The folder made: the score is written at the next chance, whatever the message.
  fs::create_directories(dir_ / "no-existe");
  // The message has nothing to do with saving. The earlier failure left the score marked as
  // unwritten, and that alone brings the write.
  m = enviar(std::move(m), Msg::ToggleMetronome{});
  EXPECT_EQ(leer_score(*m.editor.path), m.editor.score);
}

TEST_F(Update, AFailedRecordingWriteIsNotTakenForWritten) {
  Model m = modelo();
  m.editor.path = dir_ / "no-existe" / "take.melvo.json";
  up::start_recording(m);
  // The held key is put straight into the recording, so the stop has a note to add without any
  // keyboard event.
  m.key_rec->held = {{67, 0.0f}};
  falsos_->avanzar(500ms);
  ::testing::internal::CaptureStderr();
  up::stop_recording(m);
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("melvo · auto-save error en "), std::string::npos);
  fs::create_directories(dir_ / "no-existe");
  // Nothing has changed since the failed write. Had the stop counted it as done, Quit would find
  // nothing to save and the take would be lost.
  m = enviar(std::move(m), Msg::Quit{});
  EXPECT_EQ(leer_score(*m.editor.path), m.editor.score);
}

TEST_F(Update, TenSliderStepsAreOneUndoStepAndOneWrite) {
  Model m = modelo();
  const fs::path ruta = dir_ / "tema.melvo.json";
  m.editor.path = ruta;
  const std::size_t pasos = m.editor.undo_stack.size();
  for (int i = 0; i < 10; ++i) {
    // Ten steps of −0.05 from 1.0 end at 0.5. Each comes 50 ms after the last, soon enough for the
    // ticks in between to keep the run open.
    m = enviar(std::move(m), Msg::Edit{cmd::NudgeTrackVolume{0, -0.05f}});
    falsos_->avanzar(50ms);
    m = enviar(std::move(m), Msg::Tick{});
  }
  EXPECT_FALSE(fs::exists(ruta));
  // An open run borrows the drag snapshot, so it holds back the undo step and the file just as a
  // drag does.
  EXPECT_TRUE(m.editor.drag_snapshot.has_value());
  // With the 50 ms already passed in the loop, 300 ms have gone by since the last step; the tick
  // then closes the run.
  falsos_->avanzar(250ms);
  m = enviar(std::move(m), Msg::Tick{});
  EXPECT_FALSE(m.editor.drag_snapshot.has_value());
  EXPECT_EQ(m.editor.undo_stack.size(), pasos + 1);
  EXPECT_NEAR(leer_score(ruta).tracks[0].volume, 0.5f, 1e-5f);
  m = enviar(std::move(m), Msg::Undo{});
  // One undo takes back all ten steps, from 0.5 to 1.0.
  EXPECT_FLOAT_EQ(m.editor.score.tracks[0].volume, 1.0f);

  // Another kind closes the run at once and opens its own: two undo steps, written when the
  // second one closes.
  const std::size_t antes = m.editor.undo_stack.size();
  m = enviar(std::move(m), Msg::Edit{cmd::NudgeTrackVolume{0, -0.1f}});
  m = enviar(std::move(m), Msg::Edit{cmd::NudgeTrackPan{0, 0.2f}});
  // The file still has the 1.0 written after the undo. The volume run has closed, but the pan run
  // opened within the same message, so no write has happened between them.
  EXPECT_NEAR(leer_score(ruta).tracks[0].volume, 1.0f, 1e-5f);
  // Any other message closes the open run at once, without waiting for the quiet time, and both
  // changes reach the file together.
  m = enviar(std::move(m), Msg::ToggleMetronome{});
  EXPECT_EQ(m.editor.undo_stack.size(), antes + 2);
  EXPECT_NEAR(leer_score(ruta).tracks[0].volume, 0.9f, 1e-5f);
  EXPECT_NEAR(leer_score(ruta).tracks[0].pan, 0.2f, 1e-5f);
}

// ---- projects -----------------------------------------------------------------------------------------

TEST(ProjectFiles, NamesAndLabels) {
  struct Caso {
    const char* nombre;
    const char* archivo;
  } casos[] = {{"demo built-in", "demo_built_in"}, {"Canción nº 1", "Canción_nº_1"}, {"a/b", "a_b"}, {"x²", "x²"}};
  for (const auto& c : casos) EXPECT_EQ(up::nombre_de_archivo_proyecto(c.nombre), c.archivo);
  // Long names are cut at 100.
  EXPECT_EQ(up::nombre_de_archivo_proyecto(std::string(150, 'a')), std::string(100, 'a'));
  EXPECT_EQ(up::file_label("/tmp/melvo_17.melvo.json"), "melvo_17.melvo.json");
  // With no usable file name at the end, the label falls back to the whole path.
  EXPECT_EQ(up::file_label("/tmp/.."), "/tmp/..");
  EXPECT_GT(up::unix_now(), 1'600'000'000u);
}

TEST_F(Update, ActiveSourceLabels) {
  Model m = modelo(una_pista({}, "voz"));
  EXPECT_EQ(up::fuente_activa(m), "pista «voz» (vacía)");
  melvo_core::audio_clip::AudioClip clip;
  // 44100 samples at 44100 Hz make the 1.0 s in the label.
  clip.samples = std::vector<float>(44100, 0.1f);
  clip.sample_rate = 44100;
  m.editor.score.tracks[0].audio = clip;
  EXPECT_EQ(up::fuente_activa(m), "pista «voz» (tarareo, 1.0s)");
  m.editor.score.tracks[0].audio.reset();
  m.editor.score.tracks[0].add(ScoreNote::make(60, 0.0f, 1.0f, 90));
  EXPECT_EQ(up::fuente_activa(m), "pista «voz» (1 notas)");
  // The score has one track, so index 4 points at nothing; the label says so instead of reading
  // past the end.
  m.editor.active_track = 4;
  EXPECT_EQ(up::fuente_activa(m), "sin pista activa");
}

TEST_F(Update, GeneratedPiecesBecomeNumberedProjects) {
  Model m = modelo();
  m.proj_dir = dir_ / "a" / "b" / "proyectos";  // missing, with parents
  m.editor.path = dir_ / "tema.melvo.json";
  // Applied to the editor directly, so the project's own copy still has two notes until the new
  // piece makes the update leave it.
  m.editor.apply(cmd::AddNote{72, 3.0f});
  up::abrir_pieza_generada(m, handle_, una_pista({ScoreNote::make(60, 0.0f, 1.0f, 90)}), "acordes");
  EXPECT_TRUE(fs::exists(m.proj_dir / "demo_built_in.melvoproj"));
  EXPECT_EQ(m.proyectos[0].score.tracks[0].notes.size(), 3u);  // synced before leaving
  struct stat st {};
  ASSERT_EQ(::stat(m.proj_dir.c_str(), &st), 0);
  // The folder is made open to its owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  up::abrir_pieza_generada(m, handle_, una_pista(), "acordes");
  ASSERT_EQ(m.proyectos.size(), 3u);
  // The number is the project's place in the list: the built-in demo is the first, so the pieces
  // get 2 and 3.
  EXPECT_EQ(m.proyectos[1].nombre, "acordes 2");
  EXPECT_EQ(m.proyectos[2].nombre, "acordes 3");
  EXPECT_EQ(m.active_proyecto, 2u);
  EXPECT_EQ(m.status, "acordes · 1 pistas · 0 notas");
  EXPECT_EQ(m.toasts.back().text, "Pieza generada · 0 notas");
  // The old path is dropped with the old score; otherwise the next auto-save would write the new
  // piece over tema.melvo.json.
  EXPECT_FALSE(m.editor.path.has_value());
  // The note added before does not come back: the undo history does not carry over into the new
  // piece.
  m = enviar(std::move(m), Msg::Undo{});
  EXPECT_EQ(m.status, "undo vacío");
}

TEST_F(Update, ProjectFilesOfEarlierRunsStay) {
  Model m = modelo();
  fs::create_directories(m.proj_dir);
  ::chmod(m.proj_dir.c_str(), 0700);
  { std::ofstream(m.proj_dir / "demo_built_in.melvoproj") << "anterior"; }
  // The name is taken by a file this run did not write, so the project goes to the next free one,
  // with "_2".
  up::guardar_proyecto_activo(m);
  EXPECT_EQ(leer(m.proj_dir / "demo_built_in.melvoproj"), "anterior");
  EXPECT_TRUE(fs::exists(m.proj_dir / "demo_built_in_2.melvoproj"));
  // Later writes of the same project keep its file.
  fs::remove(m.proj_dir / "demo_built_in.melvoproj");
  up::guardar_proyecto_activo(m);
  // The first name is free again, yet the project stays with the file it wrote before; choosing
  // anew at each save would leave copies behind.
  EXPECT_FALSE(fs::exists(m.proj_dir / "demo_built_in.melvoproj"));
}

TEST_F(Update, TheChordSongFileReadsBackWithItsOwnPatterns) {
  Model m = modelo();
  m.centre_mode = app::appmodel::kCentreAcordes;
  // Leaving the chord view is what writes the song file.
  m = enviar(std::move(m), Msg::ToggleAcordes{});
  EXPECT_EQ(m.centre_mode, app::appmodel::kCentreOverview);
  const fs::path ruta = m.proj_dir / "acordes.melvocancion.json";
  auto leida = melvo_acordes::cancion::de_texto(leer(ruta));
  ASSERT_TRUE(leida.has_value());
  EXPECT_EQ(*leida, m.acordes.cancion);
  // The text goes to a ".tmp" sibling first, which must not remain once the write is done.
  EXPECT_FALSE(fs::exists(m.proj_dir / "acordes.melvocancion.json.tmp"));
}

TEST_F(Update, QuitWritesTheProjectAndTheChordSong) {
  Model m = modelo();
  m.centre_mode = app::appmodel::kCentreAcordes;
  // Bypasses the update, so Quit itself has to bring the project's copy up to date.
  m.editor.apply(cmd::AddNote{72, 3.0f});
  m = enviar(std::move(m), Msg::Quit{});
  EXPECT_TRUE(quit_->load());
  EXPECT_TRUE(fs::exists(m.proj_dir / "demo_built_in.melvoproj"));
  EXPECT_TRUE(fs::exists(m.proj_dir / "acordes.melvocancion.json"));
  EXPECT_EQ(m.proyectos[0].score, m.editor.score);
}

// ---- files in shared folders ---------------------------------------------------------------------------

TEST_F(Update, PlantedLinksAreNeverWrittenThrough) {
  // Each link below points at this file, so a write that followed one would change its text.
  const fs::path victima = dir_ / "victima";
  { std::ofstream(victima) << "intacta"; }
  // At the temporary sibling of a save.
  Model m = modelo();
  m.editor.path = dir_ / "tema.melvo.json";
  fs::create_symlink(victima, dir_ / "tema.melvo.json.tmp");
  m = enviar(std::move(m), Msg::Save{});
  EXPECT_EQ(leer(victima), "intacta");
  EXPECT_EQ(leer_score(dir_ / "tema.melvo.json"), m.editor.score);

  // At a default export name.
  m.editor.path.reset();
  // Default names carry the current second, so the test can guess the one the export will try
  // first.
  const fs::path defecto = fs::path("/tmp") / ("melvo_" + std::to_string(up::unix_now()) + ".mid");
  std::error_code ec;
  // Creating a symlink fails when the name exists, so a leftover has to go first.
  fs::remove(defecto, ec);
  fs::create_symlink(victima, defecto);
  m = enviar_capturando(std::move(m), Msg::ExportMidi{});
  EXPECT_EQ(leer(victima), "intacta");
  // The link is left in place: the export neither follows nor replaces it.
  EXPECT_TRUE(fs::is_symlink(defecto));
  // The export took a name of its own beside the link (or its own second's name).
  ASSERT_EQ(m.status.rfind("midi → /tmp/melvo_", 0), 0u) << m.status;
  const fs::path escrito = m.status.substr(std::string("midi → ").size());
  EXPECT_NE(escrito, defecto);
  EXPECT_EQ(leer(escrito).substr(0, 4), "MThd");
  // Both names are in the shared temporary folder, out of TearDown's reach.
  fs::remove(escrito, ec);
  fs::remove(defecto, ec);
}

TEST_F(Update, ProjectsFolderThatIsALinkOrSomeoneElsesIsRefused) {
  Model m = modelo();
  fs::create_directories(dir_ / "real");
  // The projects folder is now a link to a real, writable folder, so the writes are refused
  // because of the link and not for lack of permission.
  fs::create_symlink(dir_ / "real", m.proj_dir);
  up::guardar_proyecto_activo(m);
  EXPECT_EQ(m.status.rfind("error guardando proyecto: ", 0), 0u) << m.status;
  up::guardar_acordes(m);
  EXPECT_EQ(m.status.rfind("error guardando la canción de acordes: ", 0), 0u) << m.status;
  // Neither call left anything in the folder behind the link, not even a temporary file.
  EXPECT_TRUE(fs::is_empty(dir_ / "real"));

  if (::geteuid() != 0) GTEST_SKIP() << "a folder of another user needs root to make";
  // `remove` on a symlink deletes the link itself, so the name is free for a real folder.
  fs::remove(m.proj_dir);
  fs::create_directories(m.proj_dir);
  // The test runs as root here, so any other owner makes the folder foreign. Root could still
  // write to it, which means the refusal must come from the ownership check.
  ASSERT_EQ(::chown(m.proj_dir.c_str(), 65534, 65534), 0);
  // The earlier failures left an error text; clearing it makes sure the one checked below is new.
  m.status.clear();
  up::guardar_proyecto_activo(m);
  EXPECT_EQ(m.status.rfind("error guardando proyecto: ", 0), 0u) << m.status;
  EXPECT_TRUE(fs::is_empty(m.proj_dir));
}

}  // namespace
