// The arms of menus, side panels, tracks and projects, through actualizar with fake devices, a
// lifted handle and real files in a temporary folder.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include <melvo_app/io.hpp>

#include <melvo_acordes/cancion.hpp>
#include <vistral_theme/motion.hpp>

#include "melvo_app_vistral/overview.hpp"
#include "prueba_actualizar.hpp"

namespace {

namespace app = melvo_app_vistral;
namespace fs = std::filesystem;
namespace rs = vistral_widget_rag_sidebar::state;
using app::appmodel::Model;
using app::msg::Msg;
using melvo_core::score::Score;
using melvo_core::score::ScoreNote;
using melvo_core::score::Track;
using melvo_core::score::TrackView;
namespace cmd = melvo_editor_core::cmd;
using prueba_app::huella;
using prueba_app::notas;
using namespace std::chrono_literals;

// Builds the sample score the tests share: two tracks with one identical note each, and a
// 44100-sample clip on track 1 only. The clip is a square wave of period 100 samples, at 0.5 for
// the first 22050 samples and a quarter of that, 0.125, for the rest. A waveform drawn from it
// therefore has a loud half and a quiet half.
Score dos_pistas() {
  Score s;
  s.tempo_bpm = 100.0f;
  for (const char* n : {"piano", "voz"}) {
    Track t;
    t.name = n;
    t.add(ScoreNote::make(60, 0.0f, 1.0f, 90));
    s.tracks.push_back(std::move(t));
  }
  melvo_core::audio_clip::AudioClip clip;
  std::vector<float> muestras(44100);
  for (std::size_t i = 0; i < muestras.size(); ++i) muestras[i] = (i % 100 < 50 ? 0.5f : -0.5f) * (i < 22050 ? 1.0f : 0.25f);
  clip.samples = std::move(muestras);
  s.tracks[1].audio = std::move(clip);
  return s;
}

// Reads the whole file as bytes. A file that cannot be opened gives an empty string, so a later
// search in the text fails the test instead of throwing.
std::string leer(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Fixture for these tests. base() wraps the two-track score in a fresh model, and archivo() gives
// the path of a project's file. It takes the name in its file form, so the project shown as "demo
// built-in" is looked up as "demo_built_in".
class UpdateMenus : public prueba_app::PruebaActualizar {
 protected:
  Model base() { return modelo(dos_pistas()); }
  fs::path archivo(std::string_view nombre) { return dir_ / "proyectos" / (std::string(nombre) + ".melvoproj"); }
};

// ---- menu bar -----------------------------------------------------------------------------------

TEST_F(UpdateMenus, OpeningAMenuClosesTheContextMenuAndAnimates) {
  // Two clocks are at work here. The animation's start is compared with the fixture's fake clock,
  // while the frame messages carry real steady_clock times, which is why the test has to sleep and
  // measure.
  Model m = base();
  m.context_menu_at = std::pair{10.0f, 20.0f};
  m.menubar_highlight = 4;
  // Taken before the message is sent, so the delay measured to the first frame includes the
  // handling of MenuOpen itself.
  const auto t0 = std::chrono::steady_clock::now();
  m = enviar(std::move(m), Msg::MenuOpen{2});
  EXPECT_EQ(m.menubar_open, std::optional<std::size_t>(2));
  EXPECT_EQ(m.menubar_highlight, app::appmodel::kSinResalte);
  EXPECT_FALSE(m.context_menu_at);
  EXPECT_EQ(m.menubar_anim.start, falsos_->reloj);
  EXPECT_EQ(m.menubar_anim.duration, std::chrono::steady_clock::duration(80ms));
  EXPECT_EQ(m.menubar_anim.easing, &vistral_theme::motion::ease_out_cubic);
  EXPECT_EQ(m.menubar_anim.from, 0.0f);
  EXPECT_EQ(m.menubar_anim.to, 1.0f);
  // Frames every 16 ms while 80 + 32 ms have not passed, then none.
  std::this_thread::sleep_for(400ms);
  std::vector<std::chrono::steady_clock::time_point> instantes;
  {
    // Frames arrive while this thread sleeps, so the mailbox is read and cleared under its mutex.
    // Clearing it lets the later counts start from zero.
    std::lock_guard lock(buzon_->mutex);
    for (const auto& [t, msg] : buzon_->mensajes) {
      EXPECT_TRUE(std::holds_alternative<Msg::MenuAnimFrame>(msg));
      instantes.push_back(t);
    }
    buzon_->mensajes.clear();
  }
  // 112 ms at one frame every 16 ms makes 7 intervals, so 8 frames at most. The lower bound of 3
  // leaves room for a slow machine that wakes late and fits fewer frames in.
  ASSERT_GE(instantes.size(), 3u);
  EXPECT_LE(instantes.size(), 8u);
  EXPECT_LT(instantes.front() - t0, 50ms);
  // The gap is checked against 15 ms, not 16, to allow for rounding in the timer. The whole run
  // may exceed 112 ms by one frame, because the last one can be scheduled just before the limit.
  for (std::size_t i = 1; i < instantes.size(); ++i) EXPECT_GE(instantes[i] - instantes[i - 1], 15ms);
  EXPECT_LE(instantes.back() - instantes.front(), 112ms + 16ms);
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(buzon_->cuantos(), 0u);

  // Closing through MenuOpen(none) starts nothing.
  m = enviar(std::move(m), Msg::MenuOpen{std::nullopt});
  EXPECT_FALSE(m.menubar_open);
  std::this_thread::sleep_for(60ms);
  EXPECT_EQ(buzon_->cuantos(), 0u);
}

TEST_F(UpdateMenus, CommandsCloseTheMenusAndPostTheirMessage) {
  Model m = base();
  // The menu is opened by setting the field, not by sending MenuOpen, so no animation frames reach
  // the mailbox and the posted command can be counted exactly.
  m.menubar_open = 1;
  m.context_menu_at = std::pair{1.0f, 1.0f};
  m = enviar(std::move(m), Msg::MenuCommand{"edit.paste"});
  EXPECT_FALSE(m.menubar_open);
  EXPECT_FALSE(m.context_menu_at);
  // tomar() hands over the messages and leaves the mailbox empty, which the zero counts in the
  // loop below depend on.
  auto posted = buzon_->tomar();
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<Msg::PasteAtPlayhead>(posted[0]));

  // "Acerca de" and the separator row's empty id close the menu and post nothing.
  for (const char* id : {"help.about", ""}) {
    m.menubar_open = 4;
    const auto score = m.editor.score;
    m = enviar(std::move(m), Msg::MenuCommand{id});
    EXPECT_FALSE(m.menubar_open);
    EXPECT_EQ(m.editor.score, score);
    EXPECT_EQ(buzon_->cuantos(), 0u) << id;
  }
}

TEST_F(UpdateMenus, NavigationAndActivation) {
  Model m = base();
  // Nothing open: navigation and activation change nothing.
  const auto antes = huella(m);
  m = enviar(std::move(m), Msg::MenuNav{1});
  m = enviar(std::move(m), Msg::MenuActivate{});
  EXPECT_EQ(huella(m), antes);
  EXPECT_EQ(buzon_->cuantos(), 0u);

  m = enviar(std::move(m), Msg::MenuOpen{1});  // "Editar": 10 entries and 2 separator rows
  m = enviar(std::move(m), Msg::MenuActivate{});  // no highlight: nothing
  EXPECT_EQ(m.menubar_open, std::optional<std::size_t>(1));
  // Each row is a step and the highlight expected after it. Rows 0 to 11 exist and row 2 is a
  // separator, so going down from 1 lands on 3 and going up from 3 lands on 1. Up from 0 wraps to
  // 11, and down from 11 wraps to 0. The first step, with no highlight yet, lands on 0.
  const struct {
    std::int32_t step;
    std::size_t highlight;
  } pasos[] = {{1, 0}, {1, 1}, {1, 3}, {-1, 1}, {-1, 0}, {-1, 11}, {1, 0}};
  for (const auto& p : pasos) {
    m = enviar(std::move(m), Msg::MenuNav{p.step});
    EXPECT_EQ(m.menubar_highlight, p.highlight);
  }
  // Navigation skips separators, so the highlight is put there by hand to show that activating
  // such a row leaves the menu open.
  m.menubar_highlight = 2;  // a separator row
  m = enviar(std::move(m), Msg::MenuActivate{});
  EXPECT_EQ(m.menubar_open, std::optional<std::size_t>(1));
  (void)buzon_->tomar();
  m.menubar_highlight = 5;  // "Pegar"
  m.context_menu_at = std::pair{3.0f, 3.0f};
  m = enviar(std::move(m), Msg::MenuActivate{});
  EXPECT_FALSE(m.menubar_open);
  EXPECT_FALSE(m.context_menu_at);
  std::this_thread::sleep_for(200ms);  // the opening animation's frames end
  // MenuOpen started a real animation above, so its frames share the mailbox with the command.
  // They are filtered out before counting, otherwise the expected single message would depend on
  // timing.
  std::vector<Msg> posted;
  for (auto& msg : buzon_->tomar())
    if (!std::holds_alternative<Msg::MenuAnimFrame>(msg)) posted.push_back(std::move(msg));
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<Msg::PasteAtPlayhead>(posted[0]));

  m.menubar_open = 0;
  m.menubar_highlight = 2;
  m.context_menu_at = std::pair{3.0f, 3.0f};
  m = enviar(std::move(m), Msg::MenuClose{});
  EXPECT_FALSE(m.menubar_open);
  EXPECT_EQ(m.menubar_highlight, app::appmodel::kSinResalte);
  EXPECT_FALSE(m.context_menu_at);
}

TEST_F(UpdateMenus, FramesAndIgnoredKeysChangeNothing) {
  Model m = base();
  m.menubar_open = 2;
  // The listening view is opened before the fingerprint is taken, so the change it makes is not
  // mistaken for an effect of the two messages under test.
  m = enviar(std::move(m), Msg::OpenEscucha{});
  const auto antes = huella(m);
  m = enviar(std::move(m), Msg::MenuAnimFrame{});
  m = enviar(std::move(m), Msg::EscuchaIgnoredKey{});
  EXPECT_EQ(huella(m), antes);
  // The absent folder shows that none of these messages triggered a project write either.
  EXPECT_FALSE(fs::exists(dir_ / "proyectos"));
}

// ---- side panels --------------------------------------------------------------------------------

TEST_F(UpdateMenus, TheActiveProjectsToothStaysOpen) {
  Model m = base();
  m = enviar(std::move(m), Msg::NewProyecto{});
  // The new project becomes the active one, and its index, 1, is also the number of the tooth that
  // must stay open in the loop below.
  ASSERT_EQ(m.active_proyecto, 1u);
  // A click on the open tooth would close it; another project's tooth would open that one.
  for (std::uint64_t diente : {1u, 0u, 1u}) {
    m = enviar(std::move(m), Msg::LeftPanel{rs::msg::SelectTooth{diente}});
    EXPECT_EQ(m.left_panel.open, std::optional<std::uint64_t>(1));
    EXPECT_EQ(m.left_panel.last, std::optional<std::uint64_t>(1));
  }
  // Everything else of the message applies, and a new width is written for the next run.
  m = enviar(std::move(m), Msg::LeftPanel{rs::msg::Resize{30.0f}});
  // Resize carries a change in width, not a width. Both expected values fit a starting width of
  // 244: 244 + 30 = 274 on the left and 244 - 44 = 200 on the right.
  EXPECT_EQ(m.left_panel.width, 274.0f);
  m = enviar(std::move(m), Msg::LeftPanel{rs::msg::SetAutoHide{true}});
  EXPECT_TRUE(m.left_panel.auto_hide);
  m = enviar(std::move(m), Msg::RightPanel{rs::msg::SelectTooth{3}});
  EXPECT_EQ(m.right_panel.open, std::optional<std::uint64_t>(3));
  m = enviar(std::move(m), Msg::RightPanel{rs::msg::SelectTooth{3}});
  EXPECT_FALSE(m.right_panel.open);  // the right panel's tooth closes as usual
  m = enviar(std::move(m), Msg::RightPanel{rs::msg::Resize{-44.0f}});
  EXPECT_EQ(m.right_panel.width, 200.0f);
  // Both widths end up in one file, so writing the right one must keep the left one. The search is
  // for substrings, which leaves the order of the entries free.
  const std::string anchos = leer(dir_ / "config" / "soramund" / "melvo" / "sidebar-anchos.conf");
  EXPECT_NE(anchos.find("izq=274"), std::string::npos) << anchos;
  EXPECT_NE(anchos.find("der=200"), std::string::npos) << anchos;
}

TEST_F(UpdateMenus, SectionTogglesAndToasts) {
  Model m = base();
  // One toggle closes the versions section and two bring the tracks section back to open, so both
  // sections start open.
  m = enviar(std::move(m), Msg::ToggleVersionsSection{});
  m = enviar(std::move(m), Msg::ToggleTracksSection{});
  m = enviar(std::move(m), Msg::ToggleTracksSection{});
  EXPECT_FALSE(m.versions_open);
  EXPECT_TRUE(m.tracks_open);
  // Id 4 appears twice on purpose. Dismissing it removes both toasts and keeps 7 and 9 in their
  // order, while dismissing the unknown id 5 removes nothing.
  for (std::uint64_t id : {4u, 7u, 4u, 9u}) m.toasts.push_back(vistral_widget_toast::Toast{"t", {}, {}, id, {}});
  m = enviar(std::move(m), Msg::DismissToast{4});
  ASSERT_EQ(m.toasts.size(), 2u);
  EXPECT_EQ(m.toasts[0].id, 7u);
  EXPECT_EQ(m.toasts[1].id, 9u);
  m = enviar(std::move(m), Msg::DismissToast{5});
  EXPECT_EQ(m.toasts.size(), 2u);
}

// ---- tracks and centre view -------------------------------------------------------------------

TEST_F(UpdateMenus, OpenTrackAndShowOverview) {
  Model m = base();
  m.editor.selected = std::pair{0u, 0u};
  m.wave_selection = std::pair{0.0f, 1.0f};
  m.centre_mode = app::appmodel::kCentreAcordes;
  // With two tracks the valid indices are 0 and 1. Index 2 must be rejected before anything is
  // touched, so the selections and the chord panel all survive it.
  m = enviar(std::move(m), Msg::OpenTrack{2});  // past the tracks
  EXPECT_EQ(m.centre_mode, app::appmodel::kCentreAcordes);
  EXPECT_TRUE(m.editor.selected && m.wave_selection);
  m = enviar(std::move(m), Msg::OpenTrack{1});
  EXPECT_EQ(m.editor.active_track, 1u);
  EXPECT_FALSE(m.editor.selected);
  EXPECT_FALSE(m.wave_selection);
  EXPECT_EQ(m.centre_mode, app::appmodel::kCentreEditor);

  // Leaving the chord panel saves the chord song; the overview recomputes every waveform's peaks.
  m.centre_mode = app::appmodel::kCentreAcordes;
  m.wave_selection = std::pair{0.0f, 1.0f};
  // The view is set directly, without SetTrackView, so no peaks exist for track 1 yet and
  // ShowOverview has to compute them itself.
  m.editor.score.tracks[1].view = TrackView::Onda;
  m.onda_peaks[0] = std::vector<float>(3, 1.0f);  // a stale entry of a note track
  m = enviar(std::move(m), Msg::ShowOverview{});
  EXPECT_EQ(m.centre_mode, app::appmodel::kCentreOverview);
  EXPECT_FALSE(m.wave_selection);
  EXPECT_TRUE(fs::exists(dir_ / "proyectos" / melvo_acordes::cancion::kArchivo));
  EXPECT_FALSE(m.onda_peaks.contains(0));
  ASSERT_TRUE(m.onda_peaks.contains(1));
  EXPECT_EQ(m.onda_peaks[1], app::overview::compute_onda_peaks(m.editor.score, 1));
}

TEST_F(UpdateMenus, SetTrackViewKeepsThePeaksInStepAndSaves) {
  Model m = base();
  m.editor.path = dir_ / "cancion.json";
  m = enviar(std::move(m), Msg::SetTrackView{1, true});
  EXPECT_EQ(m.editor.score.tracks[1].view, TrackView::Onda);
  // Indexing a missing track would insert an empty vector, so the size is asserted first. This
  // also guarantees that max_element below has an element to point at.
  ASSERT_EQ(m.onda_peaks[1].size(), app::overview::kOndaBins);
  // The clip's samples peak at 0.5 but the highest bin is 1.0, so the bins are not plain absolute
  // sample levels.
  EXPECT_FLOAT_EQ(*std::max_element(m.onda_peaks[1].begin(), m.onda_peaks[1].end()), 1.0f);
  EXPECT_TRUE(fs::exists(dir_ / "cancion.json"));  // the auto-save
  m = enviar(std::move(m), Msg::SetTrackView{1, false});
  EXPECT_EQ(m.editor.score.tracks[1].view, TrackView::Midi);
  EXPECT_FALSE(m.onda_peaks.contains(1));
  m = enviar(std::move(m), Msg::SetTrackView{1, true});
  EXPECT_EQ(m.onda_peaks[1].size(), 1600u);
  const auto antes = huella(m);
  m = enviar(std::move(m), Msg::SetTrackView{2, true});
  EXPECT_EQ(huella(m), antes);
}

// ---- projects -----------------------------------------------------------------------------------

TEST_F(UpdateMenus, SelectingTheActiveOrAMissingProjectDoesNothing) {
  Model m = base();
  // Loading the active project again would put its stored score back and lose this tempo. Index 1
  // does not exist, since the model starts with one project.
  m.editor.score.tempo_bpm = 133.0f;  // unsynced work
  const auto antes = huella(m);
  m = enviar(std::move(m), Msg::SelectProyecto{0});
  m = enviar(std::move(m), Msg::SelectProyecto{1});
  EXPECT_EQ(huella(m), antes);
  EXPECT_FALSE(fs::exists(dir_ / "proyectos"));
}

TEST_F(UpdateMenus, NewProjectThenSwitchingBack) {
  Model m = base();
  m.editor.score.tempo_bpm = 90.0f;  // work in the first project, not copied into it yet
  m.editor.score.tracks[1].view = TrackView::Onda;
  m.onda_peaks[1] = app::overview::compute_onda_peaks(m.editor.score, 1);
  m.left_panel.search = "demo";
  m.key_rec = app::appmodel::KeyRecording{};
  m = enviar(std::move(m), Msg::NewProyecto{});
  ASSERT_EQ(m.proyectos.size(), 2u);
  EXPECT_EQ(m.proyectos[1].nombre, "proyecto 2");
  EXPECT_EQ(m.active_proyecto, 1u);
  ASSERT_EQ(m.editor.score.tracks.size(), 1u);
  EXPECT_EQ(m.editor.score.tracks[0].name, "pista 1");
  // The expected track is a default one with only its name set, so the comparison also catches
  // notes, audio or effects carried over from the previous project.
  EXPECT_EQ(m.editor.score.tracks[0], [] {
    Track t;
    t.name = "pista 1";
    return t;
  }());
  EXPECT_EQ(m.editor.score.tempo_bpm, 120.0f);
  EXPECT_FALSE(m.editor.score.key || m.editor.score.master_delay || m.editor.score.master_reverb);
  // The project's stored copy must match the editor from the start, or a project nobody has
  // touched would look as if it held unsaved work.
  EXPECT_EQ(m.proyectos[1].score, m.editor.score);
  EXPECT_EQ(m.status, "proyecto «proyecto 2» nuevo");
  EXPECT_EQ(m.left_panel.open, std::optional<std::uint64_t>(1));
  EXPECT_EQ(m.left_panel.last, std::optional<std::uint64_t>(1));
  EXPECT_TRUE(m.left_panel.search.empty());
  EXPECT_FALSE(m.key_rec);
  EXPECT_TRUE(m.onda_peaks.empty());  // the first project's pictures went with it
  // The project left was synced and written.
  EXPECT_EQ(m.proyectos[0].score.tempo_bpm, 90.0f);
  ASSERT_TRUE(fs::exists(archivo("demo_built_in")));

  // Back to the first project: the second is written, the first opens with its peaks.
  m.editor.score.tracks[0].add(ScoreNote::make(72, 0.0f, 2.0f, 100));
  m.editor.path = dir_ / "x.json";
  m.wave_selection = std::pair{0.0f, 1.0f};
  m.left_panel.search = "p";
  m = enviar(std::move(m), Msg::SelectProyecto{0});
  EXPECT_EQ(m.active_proyecto, 0u);
  EXPECT_EQ(m.status, "proyecto «demo built-in»");
  EXPECT_EQ(m.editor.score, m.proyectos[0].score);
  EXPECT_EQ(m.editor.score.tempo_bpm, 90.0f);
  EXPECT_FALSE(m.editor.path);  // the auto-save waits for the next save
  // The undo history does not cross a switch, so an undo cannot bring one project's score into
  // another.
  EXPECT_TRUE(m.editor.undo_stack.empty());
  EXPECT_FALSE(m.wave_selection);
  EXPECT_EQ(m.left_panel.open, std::optional<std::uint64_t>(0));
  EXPECT_TRUE(m.left_panel.search.empty());
  EXPECT_EQ(m.proyectos[1].score.tracks[0].notes.size(), 1u);
  EXPECT_TRUE(fs::exists(archivo("proyecto_2")));
  // The peaks were emptied when the second project opened, so these were computed again from the
  // stored view of track 1, which is still a waveform.
  ASSERT_TRUE(m.onda_peaks.contains(1));
  EXPECT_EQ(m.onda_peaks[1].size(), 1600u);
}

TEST_F(UpdateMenus, SealingTwiceWithoutChanges) {
  Model m = base();
  m = enviar(std::move(m), Msg::SealVersion{});
  EXPECT_EQ(m.status, "versión 1 sellada");
  ASSERT_TRUE(fs::exists(archivo("demo_built_in")));
  const auto historia = m.proyectos[0].historia();
  ASSERT_EQ(historia.size(), 1u);
  EXPECT_EQ(historia[0].second.author, "melvo");
  EXPECT_EQ(historia[0].second.message, "versión 1");
  // The timestamp comes from the real clock, so a difference of 5 seconds is accepted. Converting
  // to double first keeps the subtraction from wrapping if the types are unsigned.
  EXPECT_NEAR(static_cast<double>(historia[0].second.timestamp), static_cast<double>(app::update::unix_now()), 5.0);
  // The file is deleted so that its absence after the second seal proves nothing was written. If
  // it were left in place, a needless rewrite would go unnoticed.
  fs::remove(archivo("demo_built_in"));
  m = enviar(std::move(m), Msg::SealVersion{});
  EXPECT_EQ(m.status, "sin cambios desde la última versión");
  EXPECT_FALSE(fs::exists(archivo("demo_built_in")));  // nothing recorded, nothing written
  m.editor.score.tempo_bpm = 70.0f;
  m = enviar(std::move(m), Msg::SealVersion{});
  EXPECT_EQ(m.status, "versión 2 sellada");
}

// Restoring first seals unsealed work and then moves the head to the chosen version. The numbers
// run like this: three seals, then version 4 for the work at tempo 150, with the head back on
// version 1. The next seal is version 5, because numbering follows all stored versions and not the
// chain behind the head.
TEST_F(UpdateMenus, RestoringAVersionLosesNothing) {
  Model m = base();
  std::vector<melvo_proyecto::Hash> ids;
  for (float tempo : {101.0f, 102.0f, 103.0f}) {
    m.editor.score.tempo_bpm = tempo;
    m = enviar(std::move(m), Msg::SealVersion{});
    // The head right after a seal is the id of that seal, so ids[0] to ids[2] name versions 1 to
    // 3.
    ids.push_back(*m.proyectos[0].head);
  }
  EXPECT_EQ(m.status, "versión 3 sellada");
  m.editor.score.tempo_bpm = 150.0f;  // work after the last seal
  m.key_rec = app::appmodel::KeyRecording{};
  // Set after the last seal, so none of the three versions has a waveform track and restoring one
  // must leave no peaks behind.
  m.editor.score.tracks[1].view = TrackView::Onda;
  m = enviar(std::move(m), Msg::RestoreVersion{ids[0]});
  EXPECT_EQ(m.status, "versión 4 sellada · versión restaurada");
  EXPECT_EQ(m.editor.score.tempo_bpm, 101.0f);
  EXPECT_EQ(m.editor.score, m.proyectos[0].score);
  EXPECT_EQ(m.proyectos[0].head, ids[0]);
  EXPECT_FALSE(m.key_rec);
  EXPECT_TRUE(m.onda_peaks.empty());  // version 1's tracks are note tracks
  // Versions 2 and 3 are still listed, and so is the work sealed before the restore.
  auto versiones = m.proyectos[0].versiones();
  ASSERT_EQ(versiones.size(), 4u);
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(versiones[i].first, ids[i]);
  EXPECT_EQ(versiones[3].second.message, "versión 4 · antes de restaurar");
  EXPECT_EQ(m.proyectos[0].score_de(versiones[3].second)->tempo_bpm, 150.0f);
  // The next seal is numbered after all of them.
  m.editor.score.tempo_bpm = 111.0f;
  m = enviar(std::move(m), Msg::SealVersion{});
  EXPECT_EQ(m.status, "versión 5 sellada");
  EXPECT_EQ(m.proyectos[0].num_versiones(), 5u);
  // Restoring without new work seals nothing more.
  m = enviar(std::move(m), Msg::RestoreVersion{ids[2]});
  // The score still equals version 5, the head, so there is no work to protect. The count stays at
  // 5 and the status mentions no seal.
  EXPECT_EQ(m.proyectos[0].num_versiones(), 5u);
  EXPECT_EQ(m.editor.score.tempo_bpm, 103.0f);
  EXPECT_EQ(m.status, "versión restaurada");

  // An unknown id changes nothing, not even by sealing the work first.
  m.editor.score.tempo_bpm = 60.0f;
  const auto antes = huella(m);
  // A hash with every byte set to 3 matches none of the sealed ids. The tempo of 60 is unsealed
  // work, so sealing before looking up the id would raise the count to 6.
  melvo_proyecto::Hash nadie{};
  nadie.fill(3);
  m = enviar(std::move(m), Msg::RestoreVersion{nadie});
  EXPECT_EQ(huella(m), antes);
  EXPECT_EQ(m.proyectos[0].num_versiones(), 5u);
}

// ---- the save path belongs to the project ------------------------------------------------------

Score leer_score(const fs::path& p) {
  auto s = melvo_app::io::load_score(p);
  EXPECT_TRUE(s.has_value()) << p;
  return s ? *s : Score{};
}

// Two note tracks (no clip, so a score read back from its file compares equal).
Score sin_audio() {
  Score s = dos_pistas();
  s.tracks[1].audio.reset();
  return s;
}

// A restore replaces the score but keeps editor.path and rewrites that file at once. If the path
// were dropped, later edits would no longer reach the user's score file.
TEST_F(UpdateMenus, RestoringAVersionKeepsSavingToTheScoreFile) {
  const fs::path tema = dir_ / "tema.melvo.json";
  Model m = modelo(sin_audio());
  m.editor.path = tema;
  m = enviar(std::move(m), Msg::SealVersion{});
  ASSERT_EQ(m.status, "versión 1 sellada");
  const auto v1 = *m.proyectos[0].head;
  const Score sellada = m.editor.score;

  // An edit after the seal, then the version restored.
  m = enviar(std::move(m), Msg::Edit{cmd::AddNote{72, 4.0f}});
  const Score editada = m.editor.score;
  ASSERT_EQ(notas(editada), notas(sellada) + 1);
  EXPECT_EQ(leer_score(tema), editada);  // auto-saved
  m = enviar(std::move(m), Msg::RestoreVersion{v1});
  EXPECT_EQ(m.status, "versión 2 sellada · versión restaurada");
  EXPECT_EQ(m.editor.score, sellada);
  EXPECT_EQ(m.editor.path, std::optional<fs::path>(tema));
  EXPECT_EQ(leer_score(tema), sellada) << "the file follows what the window shows";

  // Another edit and "s": both reach the score file, not a new one.
  m = enviar(std::move(m), Msg::Edit{cmd::AddNote{74, 5.0f}});
  EXPECT_EQ(leer_score(tema), m.editor.score);
  ::testing::internal::CaptureStderr();
  m = enviar(std::move(m), Msg::Save{});
  const std::string err = ::testing::internal::GetCapturedStderr();
  // The whole captured text is compared, so the save must print this one line and nothing else.
  EXPECT_EQ(err, "melvo · saved → " + tema.string() + "\n");
  EXPECT_EQ(m.status, "saved → " + tema.string());
  // Only one note more than the sealed version: the note added after the restore. The one added
  // before it was undone by the restore and must not reappear in the file.
  EXPECT_EQ(notas(leer_score(tema)), notas(sellada) + 1);
}

TEST_F(UpdateMenus, RestoringTheVersionSealedBeforeARestoreGivesTheEditBack) {
  Model m = modelo(sin_audio());
  m = enviar(std::move(m), Msg::SealVersion{});
  const auto v1 = *m.proyectos[0].head;
  m = enviar(std::move(m), Msg::Edit{cmd::AddNote{79, 6.0f}});
  // This skips the editor's commands, so the restore has to find unsealed work by comparing scores
  // and cannot rely on the undo history.
  m.editor.score.tempo_bpm = 77.0f;  // a change outside the editor's commands counts as well
  const Score editada = m.editor.score;
  m = enviar(std::move(m), Msg::RestoreVersion{v1});
  ASSERT_NE(m.editor.score, editada);

  const auto versiones = m.proyectos[0].versiones();
  ASSERT_EQ(versiones.size(), 2u);
  EXPECT_EQ(versiones[1].second.message, "versión 2 · antes de restaurar");
  m = enviar(std::move(m), Msg::RestoreVersion{versiones[1].first});
  EXPECT_EQ(m.editor.score, editada);
  EXPECT_EQ(m.status, "versión restaurada");  // the score equals the head: nothing more sealed
  EXPECT_EQ(m.proyectos[0].num_versiones(), 2u);
}

// Each project remembers its own save path. Leaving a project stores the path and selecting it
// again brings it back, so auto-save cannot write one project's score into another's file.
TEST_F(UpdateMenus, SelectingAProjectAgainKeepsItsSavePath) {
  const fs::path tema = dir_ / "tema.melvo.json";
  Model m = modelo(sin_audio());
  m.editor.path = tema;
  m = enviar(std::move(m), Msg::Edit{cmd::AddNote{72, 4.0f}});
  const Score del_tema = m.editor.score;
  ASSERT_EQ(leer_score(tema), del_tema);

  // Other projects never write over the score file.
  m = enviar(std::move(m), Msg::NewProyecto{});
  EXPECT_FALSE(m.editor.path);
  m = enviar(std::move(m), Msg::Edit{cmd::AddNote{60, 0.0f}});
  EXPECT_EQ(leer_score(tema), del_tema);
  const fs::path otro = dir_ / "otro.melvo.json";
  m.editor.path = otro;  // as a save would give it one

  // Back to the first project: its file again, with auto-save.
  m = enviar(std::move(m), Msg::SelectProyecto{0});
  EXPECT_EQ(m.status, "proyecto «demo built-in»");
  EXPECT_EQ(m.editor.path, std::optional<fs::path>(tema));
  m = enviar(std::move(m), Msg::Edit{cmd::AddNote{76, 6.0f}});
  EXPECT_EQ(leer_score(tema), m.editor.score);
  EXPECT_EQ(notas(leer_score(tema)), notas(del_tema) + 1);

  // And the second project keeps the path it was given.
  m = enviar(std::move(m), Msg::SelectProyecto{1});
  EXPECT_EQ(m.editor.path, std::optional<fs::path>(otro));
  // No edit or explicit save followed the assignment of this path, so switching projects is what
  // wrote the file.
  EXPECT_EQ(leer_score(otro), m.editor.score);
  EXPECT_EQ(notas(leer_score(tema)), notas(del_tema) + 1);

  // A generated piece starts without one, and leaving it keeps the other projects' paths.
  app::update::abrir_pieza_generada(m, handle_, dos_pistas(), "acordes");
  EXPECT_FALSE(m.editor.path);
  m = enviar(std::move(m), Msg::SelectProyecto{1});
  EXPECT_EQ(m.editor.path, std::optional<fs::path>(otro));
  m = enviar(std::move(m), Msg::SelectProyecto{2});
  EXPECT_FALSE(m.editor.path);
}

// ---- project writes that fail ------------------------------------------------------------------

TEST_F(UpdateMenus, AFailedProjectWriteIsToldAndNeverReportedAsDone) {
  // The projects folder is a symbolic link: refused, so every write fails.
  const fs::path real = dir_ / "real";
  const std::string fallo = "error guardando proyecto: " + (dir_ / "proyectos").string() + " no es una carpeta propia";
  // One way of causing a project write: how to prepare the model, which message to send, and what
  // must hold afterwards. The message is built by a function of the prepared model because a
  // restore needs the id of a version that exists only after preparation.
  struct Caso {
    const char* nombre;
    std::function<void(Model&)> preparar;
    std::function<Msg(const Model&)> mensaje;
    std::size_t versiones;  // in the active project afterwards
    std::size_t activo;
  };
  // A failed write does not undo the change in memory. The seal still counts 1 version and the new
  // or selected project still becomes active. The restore ends with 2 versions: the one pushed
  // here and the work at tempo 64 sealed before restoring.
  const Caso casos[] = {
      {"sellar", [](Model&) {}, [](const Model&) { return Msg{Msg::SealVersion{}}; }, 1, 0},
      {"nuevo", [](Model&) {}, [](const Model&) { return Msg{Msg::NewProyecto{}}; }, 0, 1},
      {"elegir",
       [](Model& m) { m.proyectos.push_back(melvo_proyecto::Proyecto::nuevo("otro", dos_pistas())); },
       [](const Model&) { return Msg{Msg::SelectProyecto{1}}; }, 0, 1},
      {"restaurar",
       [](Model& m) {
         (void)m.proyectos[0].push("melvo", "versión 1", 1);
         m.editor.score.tempo_bpm = 64.0f;
       },
       [](const Model& m) { return Msg{Msg::RestoreVersion{*m.proyectos[0].head}}; }, 2, 0},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    // remove_all on a symbolic link deletes the link and not its target, so the real folder is
    // cleared separately. Both are rebuilt for each case, so that every case starts from an empty
    // target.
    fs::remove_all(dir_ / "proyectos");
    fs::remove_all(real);
    fs::create_directories(real);
    fs::create_directory_symlink(real, dir_ / "proyectos");
    Model m = base();
    c.preparar(m);
    // Built before the call, because the order in which arguments are evaluated is not fixed and
    // the model could already have been moved from when its head is read.
    const Msg msg = c.mensaje(m);
    m = enviar(std::move(m), msg);
    EXPECT_EQ(m.status, fallo);
    ASSERT_EQ(m.toasts.size(), 1u);
    EXPECT_EQ(m.toasts[0].text, fallo);
    EXPECT_EQ(m.toasts[0].kind, vistral_widget_toast::ToastKind::Error);
    EXPECT_EQ(m.proyectos[m.active_proyecto].num_versiones(), c.versiones);
    EXPECT_EQ(m.active_proyecto, c.activo);
    // Nothing may have been written through the link into the folder it points to.
    EXPECT_TRUE(fs::is_empty(real));
  }

  // A generated piece still opens, and says the project left was not written.
  Model m = base();
  app::update::abrir_pieza_generada(m, handle_, dos_pistas(), "acordes");
  EXPECT_EQ(m.status, fallo);
  // The failure comes first and the notice for the new piece second. Its count of 2 notes is one
  // per track of the sample score. The status line keeps the error, so the good news does not hide
  // it.
  ASSERT_EQ(m.toasts.size(), 2u);
  EXPECT_EQ(m.toasts[0].text, fallo);
  EXPECT_EQ(m.toasts[0].kind, vistral_widget_toast::ToastKind::Error);
  EXPECT_EQ(m.toasts[1].text, "Pieza generada · 2 notas");
  EXPECT_EQ(m.active_proyecto, 1u);

  // Once the folder is usable again, the next write goes through and says so.
  fs::remove(dir_ / "proyectos");
  m = enviar(std::move(m), Msg::SealVersion{});
  EXPECT_EQ(m.status, "versión 1 sellada");
  // The file is acordes_2 and not acordes: the piece's name carries a number, here 2 for the
  // second project.
  EXPECT_TRUE(fs::exists(archivo("acordes_2")));
}

}  // namespace
