// Saving against real files, from the start-up on: a write counts only when it went through, a
// file another program (or another window) changed is never written over, and the window says
// what happened. Each test runs in a process of its own under CTest, so the variables it sets
// reach no other test.
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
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
    // A rescue copy that finds no data folder goes to this test's temporary folder.
    fs::create_directories(dir_ / "tmp");
    ::setenv("TMPDIR", (dir_ / "tmp").c_str(), 1);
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
    for (const char* v : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "MELVO_PROJ_DIR", "MELVO_SCORE_JSON", "TMPDIR"}) {
      ::unsetenv(v);
    }
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  fs::path carpeta() const { return dir_ / "songs"; }
  fs::path song() const { return carpeta() / "song.json"; }
  fs::path junto(const char* nombre) const { return carpeta() / nombre; }
  fs::path rescate() const { return dir_ / "data" / "melvo" / "rescate"; }

  // A window started on the song, as the program starts: with the record of its exports, in this
  // test's own data folder.
  Model ventana() {
    ::testing::internal::CaptureStderr();
    Model m = app::iniciar(handle_, falsos_, std::make_shared<vistral_widget_text_editor_core::clipboard::MemClipboard>(),
                           app::CargaBanco::EnElActo);
    (void)::testing::internal::GetCapturedStderr();
    m.seguimiento.registro.emplace(registro());
    return m;
  }
  fs::path registro() const { return dir_ / "data" / "melvo" / "escritos"; }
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

  // No data folder for the copy: said, and the copy goes to this user's private folder in the
  // temporary folder.
  { std::ofstream(dir_ / "no-es-carpeta") << "x"; }
  ::setenv("XDG_DATA_HOME", (dir_ / "no-es-carpeta").c_str(), 1);
  fs::create_directories(dir_ / "tmp");
  ::setenv("TMPDIR", (dir_ / "tmp").c_str(), 1);
  Model m = ventana();
  quitar_carpeta();
  m = nota(std::move(m), 70, 1.0f);
  m = enviar(std::move(m), Msg::Quit{});
  EXPECT_NE(stderr_.find("melvo · tampoco se pudo dejar una copia de rescate en " +
                         (dir_ / "no-es-carpeta" / "melvo" / "rescate").string() + ": "),
            std::string::npos)
      << stderr_;
  const fs::path copia = dir_ / "tmp" / ("melvo-rescate-" + std::to_string(::geteuid())) / "song.json";
  EXPECT_NE(stderr_.find("melvo · copia de rescate → " + copia.string() + "\n"), std::string::npos) << stderr_;
  EXPECT_EQ(score_de(copia), m.editor.score);
}

unsigned modo(const fs::path& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0 ? st.st_mode & 0777 : 0xFFFF;
}

// The private folder in a shared temporary folder is refused when its name is taken (a link, a
// file, another user's folder, a folder others may enter): the copy goes to a fresh private
// folder made for this run, with the song's mode, and nothing is written through what was there.
TEST_F(Guardado, ARescueCopyFindsAPrivateFolderWhateverTakesItsName) {
  { std::ofstream(dir_ / "no-es-carpeta") << "x"; }
  ::setenv("XDG_DATA_HOME", (dir_ / "no-es-carpeta").c_str(), 1);
  const fs::path tmp = dir_ / "tmp";
  const fs::path fija = tmp / ("melvo-rescate-" + std::to_string(::geteuid()));
  const fs::path ajena = dir_ / "de-otro";
  struct Caso {
    const char* nombre;
    std::function<void()> ocupar;  // what takes the private folder's name first
    bool necesita_root;
  };
  const Caso casos[] = {
      {"a link to another folder", [&] { fs::create_symlink(ajena, fija); }, false},
      {"a file", [&] { std::ofstream(fija) << "x"; }, false},
      {"a folder others may enter", [&] { fs::create_directory(fija); fs::permissions(fija, fs::perms::all); }, false},
      {"another user's folder",
       [&] {
         fs::create_directory(fija);
         ::chmod(fija.c_str(), 0700);
         ASSERT_EQ(::chown(fija.c_str(), 4242, 4242), 0);
       },
       true},
  };
  ::setenv("TMPDIR", tmp.c_str(), 1);
  // A mode of its own, told apart from the umask's and from a private default.
  ASSERT_EQ(::chmod(song().c_str(), 0640), 0);
  for (const auto& c : casos) {
    if (c.necesita_root && ::geteuid() != 0) continue;  // another user's folder cannot be made without root
    fs::remove_all(tmp);
    fs::remove_all(ajena);
    fs::create_directories(tmp);
    fs::create_directories(ajena);
    c.ocupar();
    Model m = ventana();
    quitar_carpeta();
    m = nota(std::move(m), 72, 1.0f);
    m = enviar(std::move(m), Msg::Quit{});
    devolver_carpeta();
    EXPECT_TRUE(fs::is_empty(ajena)) << c.nombre;
    std::vector<fs::path> frescas;
    for (const auto& e : fs::directory_iterator(tmp)) {
      if (e.path().filename().string().starts_with(fija.filename().string() + "-")) frescas.push_back(e.path());
    }
    ASSERT_EQ(frescas.size(), 1u) << c.nombre << "\n" << stderr_;
    EXPECT_EQ(modo(frescas[0]), 0700u) << c.nombre;
    const fs::path copia = frescas[0] / "song.json";
    EXPECT_NE(stderr_.find("melvo · copia de rescate → " + copia.string() + "\n"), std::string::npos) << stderr_;
    EXPECT_EQ(score_de(copia), m.editor.score) << c.nombre;
    EXPECT_EQ(modo(copia), 0640u) << c.nombre << ": the song's mode, though its folder is out of reach";
  }

  // The temporary folder unusable too, and the song's own name refusing writes (a link that
  // leads nowhere but to itself): the copy goes beside the song under a new name.
  std::ofstream(dir_ / "tmp-archivo") << "x";
  ::setenv("TMPDIR", (dir_ / "tmp-archivo").c_str(), 1);
  Model m = ventana();
  fs::remove(song());
  fs::create_symlink(song(), song());
  m = nota(std::move(m), 74, 1.0f);
  m = enviar(std::move(m), Msg::Quit{});
  const fs::path al_lado = carpeta() / "song (2).json";
  EXPECT_NE(stderr_.find("melvo · copia de rescate → " + al_lado.string() + "\n"), std::string::npos) << stderr_;
  EXPECT_EQ(score_de(al_lado), m.editor.score);
  EXPECT_EQ(modo(al_lado), 0640u);

  // Nowhere at all: said, never silent.
  fs::remove(song());
  ASSERT_TRUE(melvo_app::io::write_score(prueba_app::una_pista({melvo_core::score::ScoreNote::make(60, 0.0f, 1.0f, 90)}),
                                         song()));
  m = ventana();
  quitar_carpeta();
  m = nota(std::move(m), 76, 1.0f);
  m = enviar(std::move(m), Msg::Quit{});
  EXPECT_NE(stderr_.find("melvo · ningún sitio tomó una copia de rescate: lo que no se guardó de " + song().string() +
                         " se pierde"),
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

// A private song stays private through its saves, its exports and the copy that goes beside it
// when another program changed it.
TEST_F(Guardado, APrivateSongsSavesExportsAndCopiesStayPrivate) {
  ASSERT_EQ(::chmod(song().c_str(), 0600), 0);
  Model a = ventana();
  a = nota(std::move(a), 62, 1.0f);
  ASSERT_EQ(score_de(song()), a.editor.score);
  EXPECT_EQ(modo(song()), 0600u);
  a = enviar(std::move(a), Msg::ExportMidi{});
  ASSERT_EQ(a.status, "midi → " + junto("song.mid").string());
  EXPECT_EQ(modo(junto("song.mid")), 0600u);
  { std::ofstream(song(), std::ios::binary) << "{}"; }
  a = nota(std::move(a), 64, 2.0f);
  ASSERT_EQ(score_de(junto("song (2).json")), a.editor.score);
  EXPECT_EQ(modo(junto("song (2).json")), 0600u);
}

// A later run of the program knows the exports an earlier one wrote: it replaces them quietly, and
// still goes beside one another program changed since. The record lives in the data folder.
TEST_F(Guardado, ALaterRunReplacesTheExportsAnEarlierOneWrote) {
  Model primera = ventana();
  primera = enviar(std::move(primera), Msg::ExportMidi{});
  const fs::path mid = junto("song.mid");
  ASSERT_EQ(primera.status, "midi → " + mid.string());
  const std::string de_la_primera = bytes_de(mid);

  Model segunda = ventana();
  segunda = nota(std::move(segunda), 62, 1.0f);
  segunda = enviar(std::move(segunda), Msg::ExportMidi{});
  EXPECT_EQ(segunda.status, "midi → " + mid.string());
  EXPECT_NE(bytes_de(mid), de_la_primera);
  EXPECT_EQ(segunda.toasts.back().kind, ToastKind::Success);
  EXPECT_FALSE(fs::exists(junto("song (2).mid")));
  EXPECT_TRUE(fs::exists(registro()));

  // Another program's file: it stays, and the export goes beside it. Each later run's export of
  // that name replaces its own copy beside it, not one more new name each run; and when that copy
  // was changed too, the next one goes beside it and the later runs follow.
  { std::ofstream(mid, std::ios::binary) << "ajeno"; }
  struct Vez {
    const char* cambiada;  // a file another program writes before the run, or none
    const char* aparte;    // the file the window says the export went beside, or none
    const char* destino;
  };
  const Vez veces[] = {
      {nullptr, "song.mid", "song (2).mid"},
      {nullptr, nullptr, "song (2).mid"},
      {nullptr, nullptr, "song (2).mid"},
      {"song (2).mid", "song (2).mid", "song (3).mid"},
      {nullptr, nullptr, "song (3).mid"},
  };
  float beat = 2.0f;
  for (const auto& v : veces) {
    if (v.cambiada != nullptr) std::ofstream(junto(v.cambiada), std::ios::binary) << "ajeno también";
    Model run = ventana();
    run = nota(std::move(run), 64, beat++);
    run = enviar(std::move(run), Msg::ExportMidi{});
    const fs::path destino = junto(v.destino);
    EXPECT_EQ(bytes_de(destino).substr(0, 4), "MThd") << v.destino;
    EXPECT_EQ(run.toasts.back().kind, v.aparte ? ToastKind::Warning : ToastKind::Success) << v.destino;
    const std::string aparte = v.aparte ? junto(v.aparte).string() : "";
    EXPECT_EQ(run.status, v.aparte ? aparte + " cambió en disco: no se sobrescribe · guardado aparte → " + destino.string()
                                   : "midi → " + destino.string());
  }
  EXPECT_EQ(bytes_de(mid), "ajeno");
  EXPECT_EQ(bytes_de(junto("song (2).mid")), "ajeno también");
  EXPECT_FALSE(fs::exists(junto("song (4).mid")));
}

// Two windows on one song export in turn: each replaces the other's export, which holds what this
// program wrote, instead of taking it for another program's file.
TEST_F(Guardado, TwoWindowsExportingInTurnReplaceEachOthersExport) {
  Model a = ventana();
  Model b = ventana();
  a = enviar(std::move(a), Msg::ExportMidi{});
  b = nota(std::move(b), 62, 1.0f);
  b = enviar(std::move(b), Msg::ExportMidi{});
  a = enviar(std::move(a), Msg::ExportMidi{});
  const fs::path mid = junto("song.mid");
  EXPECT_EQ(a.status, "midi → " + mid.string());
  EXPECT_EQ(b.status, "midi → " + mid.string());
  EXPECT_EQ(a.toasts.back().kind, ToastKind::Success);
  EXPECT_FALSE(fs::exists(junto("song (2).mid")));
}

// A score file another window or another run wrote holds a musician's work: it is never replaced
// on the record's word, neither a new song's file nor a copy that went beside another program's.
TEST_F(Guardado, AScoreFileAnotherWindowWroteIsNeverReplaced) {
  // Two windows on a song not written yet: the first creates the file, the second goes beside it.
  const fs::path nueva = junto("nueva.json");
  ::setenv("MELVO_SCORE_JSON", nueva.c_str(), 1);
  Model a = ventana();
  Model b = ventana();
  ASSERT_EQ(a.editor.path, std::optional(nueva));
  a = nota(std::move(a), 62, 1.0f);
  ASSERT_EQ(score_de(nueva), a.editor.score);
  b = nota(std::move(b), 64, 2.0f);
  EXPECT_EQ(score_de(nueva), a.editor.score);
  EXPECT_EQ(score_de(junto("nueva (2).json")), b.editor.score);

  // A copy beside another program's file, then a later run on that file, changed once more.
  ::setenv("MELVO_SCORE_JSON", song().c_str(), 1);
  Model primera = ventana();
  { std::ofstream(song(), std::ios::binary) << "{}"; }
  primera = nota(std::move(primera), 65, 3.0f);
  const fs::path copia = junto("song (2).json");
  ASSERT_EQ(score_de(copia), primera.editor.score);
  ASSERT_TRUE(melvo_app::io::write_score(prueba_app::una_pista({}), song()));
  Model segunda = ventana();
  const auto otra_nota = melvo_core::score::ScoreNote::make(50, 0.0f, 1.0f, 90);
  ASSERT_TRUE(melvo_app::io::write_score(prueba_app::una_pista({otra_nota}), song()));
  segunda = nota(std::move(segunda), 67, 4.0f);
  EXPECT_EQ(score_de(copia), primera.editor.score);
  EXPECT_EQ(score_de(junto("song (3).json")), segunda.editor.score);
}

// Another program renames its own file over the export's name while the export is written: the
// window does not report the export as written there; it went beside, and the window says so.
TEST_F(Guardado, AnExportWhoseNameAnotherProgramTakesDuringTheWriteGoesBeside) {
  struct Intruso {
    static int fsync(int fd) {
      // The sync of the export's temporary beside song.mid: the last moment before its check.
      const fs::path nombre = fs::read_symlink("/proc/self/fd/" + std::to_string(fd));
      if (nombre.filename().string().starts_with(".song.mid.tmp~")) {
        std::ofstream(nombre.parent_path() / ".suyo", std::ios::binary) << "ajeno";
        fs::rename(nombre.parent_path() / ".suyo", nombre.parent_path() / "song.mid");
      }
      return ::fsync(fd);
    }
  };
  const base::PlacingCalls sistema = base::placing_calls();
  base::placing_calls().fsync = &Intruso::fsync;
  Model a = ventana();
  a = enviar(std::move(a), Msg::ExportMidi{});
  base::placing_calls() = sistema;
  const fs::path mid = junto("song.mid");
  const fs::path mid2 = junto("song (2).mid");
  EXPECT_EQ(bytes_de(mid), "ajeno");
  EXPECT_EQ(bytes_de(mid2).substr(0, 4), "MThd");
  EXPECT_EQ(a.status, mid.string() + " cambió en disco: no se sobrescribe · guardado aparte → " + mid2.string());
  EXPECT_EQ(a.toasts.back().kind, ToastKind::Warning);
}

// Only the running program keeps the record: a state made otherwise writes none, wherever the
// data folder is.
TEST_F(Guardado, AStateMadeOutsideTheProgramKeepsNoRecord) {
  Model m = app::iniciar(handle_, falsos_, std::make_shared<vistral_widget_text_editor_core::clipboard::MemClipboard>(),
                         app::CargaBanco::EnElActo);
  EXPECT_FALSE(m.seguimiento.registro.has_value());
  m = enviar(std::move(m), Msg::ExportMidi{});
  ASSERT_EQ(m.status, "midi → " + junto("song.mid").string());
  EXPECT_FALSE(fs::exists(dir_ / "data" / "melvo" / "escritos"));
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

// The WAV file at `p` is whole: its header's sizes are the file's.
bool wav_entero(const fs::path& p) {
  const std::string b = bytes_de(p);
  if (b.size() < 44 || b.substr(0, 4) != "RIFF" || b.substr(36, 4) != "data") return false;
  auto le32 = [&](std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<std::uint8_t>(b[at + static_cast<std::size_t>(i)]);
    return v;
  };
  return le32(4) + 8u == b.size() && le32(40) + 44u == b.size();
}

// The temporaries of writes left in `dir`.
std::vector<std::string> temporales(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) {
    const std::string n = e.path().filename().string();
    if (n.starts_with(".") && n.find('~') != std::string::npos) out.push_back(n);
  }
  return out;
}

// Holds an export's worker at a call on its temporary beside song.wav until the test lets it go:
// at the temporary's lock, taken as it is made (before any of its bytes), or at its sync (every
// byte written, the name not taken yet). Each hold happens once.
struct Retener {
  static inline bool al_crearlo = false;
  static inline std::atomic<int> veces{0};
  static inline std::promise<void> dentro;
  static inline std::promise<void> seguir;
  static void preparar(bool al_crear) {
    al_crearlo = al_crear;
    dentro = {};
    seguir = {};
    veces = 1;
  }
  static void quizas(int fd, bool al_crear) {
    if (al_crear != al_crearlo) return;
    const fs::path nombre = fs::read_symlink("/proc/self/fd/" + std::to_string(fd));
    if (!nombre.filename().string().starts_with(".song.wav.tmp~") || veces.fetch_sub(1) <= 0) return;
    dentro.set_value();
    seguir.get_future().wait();
  }
  static int flock(int fd, int op) {
    quizas(fd, true);
    return ::flock(fd, op);
  }
  static int fsync(int fd) {
    quizas(fd, false);
    return ::fsync(fd);
  }
};

class ExportConserva : public Guardado {
 protected:
  void SetUp() override {
    Guardado::SetUp();
    sistema_ = base::placing_calls();
    base::placing_calls().flock = &Retener::flock;
    base::placing_calls().fsync = &Retener::fsync;
  }
  void TearDown() override {
    EXPECT_TRUE(prueba_app::sin_mezclas());
    base::placing_calls() = sistema_;
    Guardado::TearDown();
  }
  // The message's update alone: the renders it starts are left running.
  Model solo(Model m, Msg msg) { return app::update::actualizar(std::move(m), std::move(msg), handle_); }
  fs::path wav() const { return junto("song.wav"); }

  base::PlacingCalls sistema_{};
};

// A quit while the export writes its file (its bytes not all there yet): the export stops, and the
// earlier export stays whole at its name, with no temporary left.
TEST_F(ExportConserva, AQuitDuringTheWriteLeavesTheEarlierExportWhole) {
  Model m = ventana();
  m = enviar(std::move(m), Msg::ExportWav{});
  ASSERT_TRUE(wav_entero(wav())) << m.status;
  const std::string antes = bytes_de(wav());
  m = nota(std::move(m), 67, 2.0f);
  Retener::preparar(true);
  m = solo(std::move(m), Msg::ExportWav{});
  Retener::dentro.get_future().wait();
  // The quit asks the export to stop, then waits for its worker: the worker goes on from its hold
  // once the quit has been asked for, as a write goes on while the window handles the close.
  std::jthread soltar([quit = quit_] {
    while (!quit->load()) std::this_thread::yield();
    Retener::seguir.set_value();
  });
  m = solo(std::move(m), Msg::Quit{});
  EXPECT_TRUE(quit_->load());
  soltar.join();
  ASSERT_TRUE(prueba_app::sin_mezclas());
  EXPECT_EQ(bytes_de(wav()), antes);
  EXPECT_TRUE(wav_entero(wav()));
  EXPECT_EQ(temporales(carpeta()), std::vector<std::string>{});
  EXPECT_FALSE(fs::exists(junto("song (2).wav")));
}

// A second press of "wav" after a stop, while the stopped export still writes: the stopped one's
// file takes its name (its bytes were all written), and the second replaces it quietly, never
// taking it for another program's.
TEST_F(ExportConserva, ASecondPressAfterAStopReplacesTheFirstsFileQuietly) {
  Model m = ventana();
  m = enviar(std::move(m), Msg::ExportWav{});
  ASSERT_TRUE(wav_entero(wav()));
  m = nota(std::move(m), 67, 2.0f);
  Retener::preparar(false);
  m = solo(std::move(m), Msg::ExportWav{});
  Retener::dentro.get_future().wait();
  m = solo(std::move(m), Msg::CancelExportWav{});
  EXPECT_EQ(m.status, "wav cancelado");
  m = solo(std::move(m), Msg::Edit{cmd::AddNote{69, 3.0f}});
  m = solo(std::move(m), Msg::ExportWav{});
  Retener::seguir.set_value();
  m = enviar(std::move(m), Msg::CycleSnap{});
  EXPECT_FALSE(fs::exists(junto("song (2).wav"))) << m.status;
  EXPECT_EQ(m.status.rfind("wav → " + wav().string() + " · ", 0), 0u) << m.status;
  EXPECT_EQ(m.toasts.back().kind, ToastKind::Success);
  EXPECT_TRUE(wav_entero(wav()));
  EXPECT_EQ(stderr_.find("cambió fuera de esta ventana"), std::string::npos) << stderr_;
}

// An export whose own earlier file was deleted meanwhile is written at its name, quietly; one that
// fails (a full disk once its bytes are written) says that the earlier file is kept, and keeps it.
TEST_F(ExportConserva, ADeletedEarlierExportIsWrittenAgainAndAFailedOneKeepsTheEarlier) {
  Model m = ventana();
  m = enviar(std::move(m), Msg::ExportWav{});
  ASSERT_TRUE(wav_entero(wav()));
  fs::remove(wav());
  m = nota(std::move(m), 67, 2.0f);
  m = enviar(std::move(m), Msg::ExportWav{});
  EXPECT_EQ(m.status.rfind("wav → " + wav().string() + " · ", 0), 0u) << m.status;
  EXPECT_EQ(m.toasts.back().kind, ToastKind::Success);
  EXPECT_TRUE(wav_entero(wav()));
  EXPECT_FALSE(fs::exists(junto("song (2).wav")));

  const std::string antes = bytes_de(wav());
  struct Lleno {
    static int fsync(int fd) {
      const fs::path nombre = fs::read_symlink("/proc/self/fd/" + std::to_string(fd));
      if (nombre.filename().string().starts_with(".song.wav.tmp~")) return errno = ENOSPC, -1;
      return ::fsync(fd);
    }
  };
  base::placing_calls().fsync = &Lleno::fsync;
  m = nota(std::move(m), 69, 3.0f);
  m = enviar(std::move(m), Msg::ExportWav{});
  const std::string error = "No space left on device (os error 28) · se conserva el song.wav anterior";
  EXPECT_EQ(m.status, "wav error: " + error);
  EXPECT_EQ(m.toasts.back().text, "No se pudo exportar WAV: " + error);
  EXPECT_EQ(bytes_de(wav()), antes);
  EXPECT_EQ(temporales(carpeta()), std::vector<std::string>{});
}

// The record of exports is private, and one found wider is made private again.
TEST_F(ExportConserva, TheRecordOfExportsIsPrivate) {
  Model m = ventana();
  m = enviar(std::move(m), Msg::ExportMidi{});
  ASSERT_EQ(m.status, "midi → " + junto("song.mid").string());
  EXPECT_EQ(modo(registro()), 0600u);
  ASSERT_EQ(::chmod(registro().c_str(), 0644), 0);
  m = nota(std::move(m), 67, 2.0f);
  m = enviar(std::move(m), Msg::ExportMidi{});
  ASSERT_EQ(m.status, "midi → " + junto("song.mid").string());
  EXPECT_EQ(modo(registro()), 0600u);
}

}  // namespace
