// Saving against real files, from the start-up on: a write counts only when it went through, a
// file another program (or another window) changed is never written over, and the window says
// what happened. Each test runs in a process of its own under CTest, so the variables it sets
// reach no other test.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include <base/fs.hpp>
#include <melvo_app/io.hpp>
#include <melvo_app_vistral/melvo.hpp>
#include <vistral_widget_text_editor_core/clipboard.hpp>

#include "dispositivos_falsos.hpp"
#include "melvo_app_vistral/update.hpp"
#include "prueba_mezcla.hpp"

namespace {

namespace fs = std::filesystem;
namespace app = melvo_app_vistral;
namespace cmd = melvo_editor_core::cmd;
using app::appmodel::Model;
using app::msg::Msg;
using melvo_core::score::Score;
using vistral_widget_toast::ToastKind;

std::string bytes_de(const fs::path& p) { return base::read_file(p).value_or("<unreadable>"); }

std::optional<Score> score_de(const fs::path& p) {
  auto s = melvo_app::io::load_score(p);
  if (!s) return std::nullopt;
  return std::move(*s);
}

std::size_t notas_de(const Score& s) {
  std::size_t n = 0;
  for (const auto& t : s.tracks) n += t.notes.size();
  return n;
}

std::size_t lineas(const std::string& texto, const std::string& fragmento) {
  std::size_t n = 0;
  for (std::size_t at = texto.find(fragmento); at != std::string::npos; at = texto.find(fragmento, at + 1)) ++n;
  return n;
}

class Guardado : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device rd;
    dir_ = fs::temp_directory_path() / ("melvo-guardado-test-" + std::to_string(::getpid()) + "-" + std::to_string(rd()));
    fs::create_directories(carpeta());
    ::setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (dir_ / "data").c_str(), 1);
    ::setenv("MELVO_PROJ_DIR", (dir_ / "proyectos").c_str(), 1);
    ::setenv("MELVO_SCORE_JSON", song().c_str(), 1);
    ::unsetenv("MELVO_SF2");
    ASSERT_TRUE(melvo_app::io::write_score(prueba_app::una_pista({melvo_core::score::ScoreNote::make(60, 0.0f, 1.0f, 90)}),
                                           song()));
    // The answers of the renders (a WAV export's) are applied as the event loop would; the rest
    // (the tick) is dropped.
    handle_ = app::Handle::lifted([b = buzon_](Msg m) {
                if (!std::holds_alternative<Msg::WavExportado>(m)) return;
                std::lock_guard lock(b->mutex);
                b->push_back(std::move(m));
              }).with_quit_flag(quit_);
  }
  void TearDown() override {
    for (const char* v : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "MELVO_PROJ_DIR", "MELVO_SCORE_JSON"}) ::unsetenv(v);
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  fs::path carpeta() const { return dir_ / "songs"; }
  fs::path song() const { return carpeta() / "song.json"; }
  fs::path junto(const char* nombre) const { return carpeta() / nombre; }
  fs::path rescate() const { return dir_ / "data" / "melvo" / "rescate"; }

  // A window started on the song, as the program starts.
  Model ventana() {
    ::testing::internal::CaptureStderr();
    Model m = app::iniciar(handle_, falsos_, std::make_shared<vistral_widget_text_editor_core::clipboard::MemClipboard>(),
                           app::CargaBanco::EnElActo);
    (void)::testing::internal::GetCapturedStderr();
    return m;
  }
  Model enviar(Model m, Msg msg) {
    ::testing::internal::CaptureStderr();
    m = app::update::actualizar(std::move(m), std::move(msg), handle_);
    m = prueba_app::mezclar(std::move(m), buzon_->mutex, *buzon_, [this](Model s, Msg x) {
      return app::update::actualizar(std::move(s), std::move(x), handle_);
    });
    stderr_ = ::testing::internal::GetCapturedStderr();
    return m;
  }
  Model nota(Model m, std::uint8_t pitch, float beat) { return enviar(std::move(m), Msg::Edit{cmd::AddNote{pitch, beat}}); }

  // The song's folder out of reach and back, as a pulled and replugged stick.
  void quitar_carpeta() { fs::rename(carpeta(), dir_ / "fuera"); }
  void devolver_carpeta() { fs::rename(dir_ / "fuera", carpeta()); }

  fs::path dir_;
  std::shared_ptr<prueba_app::DispositivosFalsos> falsos_ = std::make_shared<prueba_app::DispositivosFalsos>();
  std::shared_ptr<std::atomic<bool>> quit_ = std::make_shared<std::atomic<bool>>(false);
  struct Buzon : std::vector<Msg> {
    std::mutex mutex;
  };
  std::shared_ptr<Buzon> buzon_ = std::make_shared<Buzon>();
  app::Handle handle_ = app::Handle::detached();
  std::string stderr_;
};

TEST_F(Guardado, AFailedAutoSaveIsWrittenAtTheNextChanceAndTheWindowSaysSoOnce) {
  Model m = ventana();
  ASSERT_EQ(m.editor.path, std::optional(song()));
  // The first edit writes over the file read at start: it is still what was read.
  m = nota(std::move(m), 62, 1.0f);
  EXPECT_EQ(score_de(song()), m.editor.score);
  EXPECT_EQ(stderr_, "");

  quitar_carpeta();
  m = nota(std::move(m), 64, 2.0f);
  EXPECT_EQ(lineas(stderr_, "melvo · auto-save error en " + song().string() + ": "), 1u) << stderr_;
  EXPECT_EQ(m.status.rfind("auto-guardado falló en " + song().string() + ": ", 0), 0u) << m.status;
  EXPECT_NE(m.status.find(" — los cambios siguen solo en esta ventana"), std::string::npos) << m.status;
  ASSERT_EQ(m.toasts.size(), 1u);
  EXPECT_EQ(m.toasts[0].kind, ToastKind::Error);
  EXPECT_EQ(m.toasts[0].text.rfind("No se pudo auto-guardar: ", 0), 0u) << m.toasts[0].text;

  // Still failing: one diagnostic line per change, nothing more in the window.
  m = nota(std::move(m), 65, 3.0f);
  EXPECT_EQ(lineas(stderr_, "auto-save error"), 1u) << stderr_;
  EXPECT_EQ(m.toasts.size(), 1u);
  EXPECT_EQ(m.status.find("auto-guardado falló"), std::string::npos) << m.status;
  m = enviar(std::move(m), Msg::CycleSnap{});
  EXPECT_EQ(stderr_, "");

  // Back: the next message that may save writes everything, and the status says so once.
  devolver_carpeta();
  m = enviar(std::move(m), Msg::CycleSnap{});
  EXPECT_EQ(score_de(song()), m.editor.score);
  EXPECT_EQ(notas_de(*score_de(song())), 4u);
  EXPECT_EQ(m.status, "guardado otra vez → " + song().string());
  EXPECT_EQ(stderr_, "melvo · guardado otra vez → " + song().string() + "\n");
  EXPECT_EQ(m.toasts.size(), 1u);
  m = nota(std::move(m), 67, 4.0f);
  EXPECT_EQ(m.status.find("otra vez"), std::string::npos) << m.status;
  EXPECT_EQ(score_de(song()), m.editor.score);
}

TEST_F(Guardado, AFailedSaveLeavesTheScoreForQuitToWrite) {
  Model m = ventana();
  quitar_carpeta();
  m = nota(std::move(m), 62, 1.0f);
  m = enviar(std::move(m), Msg::Save{});
  EXPECT_EQ(m.status.rfind("save error: ", 0), 0u) << m.status;
  devolver_carpeta();
  const std::string antes = bytes_de(song());
  m = enviar(std::move(m), Msg::Quit{});
  EXPECT_TRUE(quit_->load());
  EXPECT_NE(bytes_de(song()), antes);
  EXPECT_EQ(score_de(song()), m.editor.score);
  EXPECT_EQ(stderr_.find("al salir"), std::string::npos) << stderr_;
  EXPECT_NE(stderr_.find("melvo · guardado otra vez → " + song().string()), std::string::npos) << stderr_;
}

TEST_F(Guardado, ASaveAfterFailuresSaysSavedAndEndsTheRun) {
  Model m = ventana();
  quitar_carpeta();
  m = nota(std::move(m), 62, 1.0f);
  devolver_carpeta();
  m = enviar(std::move(m), Msg::Save{});
  EXPECT_EQ(m.status, "saved → " + song().string());
  EXPECT_EQ(m.toasts.back().text, "Guardado · song.json");
  EXPECT_EQ(score_de(song()), m.editor.score);
  // The run ended with the save: the next write says nothing more.
  m = nota(std::move(m), 64, 2.0f);
  EXPECT_EQ(m.status.find("otra vez"), std::string::npos) << m.status;
}

TEST_F(Guardado, AQuitWhoseWriteStillFailsLeavesARescueCopyNeverReplacingOne) {
  for (int vez = 1; vez <= 2; ++vez) {
    Model m = ventana();
    quitar_carpeta();
    m = nota(std::move(m), static_cast<std::uint8_t>(60 + vez), 1.0f);
    // A drag in progress at quit: what the window shows is what is kept.
    m.editor.begin_drag();
    m = enviar(std::move(m), Msg::Quit{});
    const fs::path copia = rescate() / (vez == 1 ? "song.json" : "song (2).json");
    EXPECT_NE(stderr_.find("melvo · al salir no se pudo guardar " + song().string() + ": "), std::string::npos)
        << stderr_;
    EXPECT_NE(stderr_.find("melvo · copia de rescate → " + copia.string() + "\n"), std::string::npos) << stderr_;
    EXPECT_EQ(score_de(copia), m.editor.score) << vez;
    devolver_carpeta();
  }
  EXPECT_EQ(score_de(rescate() / "song.json")->tracks[0].notes.at(1).pitch, 61);

  // No place for the copy either: said, never silent.
  { std::ofstream(dir_ / "no-es-carpeta") << "x"; }
  ::setenv("XDG_DATA_HOME", (dir_ / "no-es-carpeta").c_str(), 1);
  Model m = ventana();
  quitar_carpeta();
  m = nota(std::move(m), 70, 1.0f);
  m = enviar(std::move(m), Msg::Quit{});
  EXPECT_NE(stderr_.find("melvo · tampoco se pudo dejar una copia de rescate en " +
                         (dir_ / "no-es-carpeta" / "melvo" / "rescate").string() + ": "),
            std::string::npos)
      << stderr_;
}

TEST_F(Guardado, TwoWindowsOnOneFileNeverOverwriteEachOther) {
  Model a = ventana();
  Model b = ventana();
  a = nota(std::move(a), 62, 1.0f);
  ASSERT_EQ(score_de(song()), a.editor.score);

  // B's score goes beside A's file, which stays A's; B goes on saving there.
  b = nota(std::move(b), 64, 2.0f);
  const fs::path copia = junto("song (2).json");
  EXPECT_EQ(score_de(song()), a.editor.score);
  EXPECT_EQ(score_de(copia), b.editor.score);
  EXPECT_EQ(b.editor.path, std::optional(copia));
  EXPECT_EQ(b.status, song().string() + " cambió en disco: no se sobrescribe · guardado aparte → " + copia.string());
  ASSERT_EQ(b.toasts.size(), 1u);
  EXPECT_EQ(b.toasts[0].kind, ToastKind::Warning);
  EXPECT_EQ(b.toasts[0].text, "Otro programa cambió song.json · guardado como song (2).json");
  EXPECT_EQ(stderr_, "melvo · " + song().string() + " cambió fuera de esta ventana; no se sobrescribe · guardado aparte → " +
                         copia.string() + "\n");

  // Each window's later edits go to its own file, with nothing more to say.
  a = nota(std::move(a), 65, 3.0f);
  b = nota(std::move(b), 67, 4.0f);
  EXPECT_EQ(score_de(song()), a.editor.score);
  EXPECT_EQ(score_de(copia), b.editor.score);
  EXPECT_EQ(b.toasts.size(), 1u);
  EXPECT_TRUE(a.toasts.empty());
  EXPECT_EQ(stderr_, "");
  // Both notes are in files the musician can find.
  EXPECT_EQ(notas_de(*score_de(song())), 3u);
  EXPECT_EQ(notas_de(*score_de(copia)), 3u);
}

TEST_F(Guardado, ExportsBesideTheScoreKeepAnotherProgramsFile) {
  Model a = ventana();
  a = enviar(std::move(a), Msg::ExportMidi{});
  const fs::path mid = junto("song.mid");
  EXPECT_EQ(a.status, "midi → " + mid.string());
  // A's own export is replaced by the next one.
  a = nota(std::move(a), 62, 1.0f);
  a = enviar(std::move(a), Msg::ExportMidi{});
  EXPECT_EQ(a.status, "midi → " + mid.string());

  // Another program writes the file: it stays, the export goes beside it, and keeps going there.
  { std::ofstream(mid, std::ios::binary) << "ajeno"; }
  a = nota(std::move(a), 64, 2.0f);
  a = enviar(std::move(a), Msg::ExportMidi{});
  const fs::path mid2 = junto("song (2).mid");
  EXPECT_EQ(bytes_de(mid), "ajeno");
  EXPECT_EQ(bytes_de(mid2).substr(0, 4), "MThd");
  EXPECT_EQ(a.status, mid.string() + " cambió en disco: no se sobrescribe · guardado aparte → " + mid2.string());
  EXPECT_EQ(a.toasts.back().kind, ToastKind::Warning);
  EXPECT_EQ(stderr_.rfind("melvo · midi → " + mid2.string() + "\n", 0), 0u) << stderr_;
  const std::string antes = bytes_de(mid2);
  a = nota(std::move(a), 65, 3.0f);
  a = enviar(std::move(a), Msg::ExportMidi{});
  EXPECT_EQ(a.status, "midi → " + mid2.string());
  EXPECT_NE(bytes_de(mid2), antes);
  EXPECT_FALSE(fs::exists(junto("song (3).mid")));

  // The same for the WAV export, a file the window never wrote being another program's.
  { std::ofstream(junto("song.wav"), std::ios::binary) << "de otro"; }
  a = enviar(std::move(a), Msg::ExportWav{});
  EXPECT_EQ(bytes_de(junto("song.wav")), "de otro");
  EXPECT_EQ(bytes_de(junto("song (2).wav")).substr(0, 4), "RIFF");
  EXPECT_EQ(a.toasts.back().text, "Otro programa cambió song.wav · guardado como song (2).wav");
}

TEST_F(Guardado, AFileDeletedOrItsFolderMadeAgainIsWrittenInPlace) {
  Model a = ventana();
  a = nota(std::move(a), 62, 1.0f);
  fs::remove(song());
  a = nota(std::move(a), 64, 2.0f);
  EXPECT_EQ(score_de(song()), a.editor.score);
  fs::remove_all(carpeta());
  fs::create_directory(carpeta());
  a = nota(std::move(a), 65, 3.0f);
  EXPECT_EQ(score_de(song()), a.editor.score);
  EXPECT_EQ(a.editor.path, std::optional(song()));
  EXPECT_TRUE(a.toasts.empty());
  EXPECT_EQ(stderr_, "");
}

}  // namespace
