// A WAV export never harms the file that stood at its name, and never holds up the window: a
// 30-minute song exported once, a change, "wav" again, and then, while the second export writes its
// file (hundreds of megabytes), the window closed: the earlier export is still there whole; or an
// edit, whose auto-save of the score beside it goes through without waiting for the export (the
// window's watchdog, from 500 ms, reports no update that long).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>

#include <base/fs.hpp>
#include <melvo_app/io.hpp>

#include "canciones.hpp"
#include "sesion.hpp"

namespace {

namespace e2e = melvo_e2e;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Half an hour of a piano playing a note every two beats: through the bank it renders in seconds,
// and its WAV file is about 317 MB.
melvo_core::score::Score media_hora() {
  melvo_core::score::Score s;
  s.tempo_bpm = 120.0f;
  melvo_core::score::Track piano;
  piano.name = "piano";
  for (int k = 0; k < 1800; ++k) {
    piano.add(melvo_core::score::ScoreNote::make(static_cast<std::uint8_t>(48 + (k * 5) % 36),
                                                 2.0f * static_cast<float>(k), 1.0f, 80));
  }
  s.tracks.push_back(std::move(piano));
  return s;
}

// The file's RIFF and data sizes are its own: a whole WAV file, not one cut short.
bool wav_entero(const fs::path& p) {
  auto f = base::open_for_reading(p, base::kNoSizeLimit);
  if (!f) return false;
  std::uint8_t h[44]{};
  if (::pread(f->fd.get(), h, sizeof h, 0) != static_cast<ssize_t>(sizeof h)) return false;
  auto le32 = [&](int at) {
    return static_cast<std::uint64_t>(h[at]) | static_cast<std::uint64_t>(h[at + 1]) << 8 |
           static_cast<std::uint64_t>(h[at + 2]) << 16 | static_cast<std::uint64_t>(h[at + 3]) << 24;
  };
  return le32(4) + 8 == f->size && le32(40) + 44 == f->size;
}

// The temporary the export writes its bytes into, once it holds some.
bool escribiendo(const fs::path& carpeta) {
  for (const auto& e : fs::directory_iterator(carpeta)) {
    std::error_code ec;
    if (e.path().filename().string().starts_with(".tema.wav.tmp~") && fs::file_size(e.path(), ec) > (1u << 20)) {
      return true;
    }
  }
  return false;
}

// The toolbar's play button ("play", "stop" while an export runs), at the window's default width.
constexpr int kBotonPlay[4] = {322, 35, 381, 63};

struct Inicio {
  fs::path wav;
  base::FileStamp primera;
};

// The program on the half-hour song through the bank, its first export written, a change, and the
// second export pressed and writing its file.
std::optional<Inicio> hasta_la_segunda_escritura(e2e::Sesion& s, const std::string& umbral_ms) {
  const fs::path tema = s.tmp() / "tema.json";
  EXPECT_TRUE(melvo_app::io::write_score(media_hora(), tema));
  auto r = s.arrancar({.env = {{"MELVO_SCORE_JSON", tema.string()},
                               {"MELVO_SF2", e2e::kBanco.string()},
                               {"VISTRAL_UI_SLOW_MS", umbral_ms}},
                       .procesadores = 2});
  EXPECT_TRUE(r) << (r ? "" : r.error());
  if (!r) return std::nullopt;
  const fs::path wav = s.tmp() / "tema.wav";
  EXPECT_TRUE(s.tecla("ctrl+r"));
  if (!s.esperar_linea("melvo · wav → " + wav.string() + " (", 5min)) {
    ADD_FAILURE() << "the first export did not end\n" << s.stderr_texto();
    return std::nullopt;
  }
  EXPECT_TRUE(wav_entero(wav));
  auto primera = base::read_file_stamped(wav);
  EXPECT_TRUE(primera);
  if (!primera) return std::nullopt;
  // The change: the track's reverb (its length stays).
  EXPECT_TRUE(s.tecla("alt+r"));
  EXPECT_TRUE(s.tecla("ctrl+r"));
  if (!e2e::esperar([&] { return escribiendo(s.tmp()); }, 5min)) {
    ADD_FAILURE() << "the second export's file was never seen being written\n" << s.stderr_texto();
    return std::nullopt;
  }
  return Inicio{wav, primera->stamp};
}

TEST(E2eConservar, CerrarLaVentanaMientrasSeEscribeLaExportacionDejaEnteraLaAnterior) {
  if (!fs::exists(e2e::kBanco)) GTEST_SKIP() << e2e::kBanco << " missing (timgm6mb-soundfont)";
  e2e::Sesion s("conservar-salir");
  ASSERT_FALSE(s.fallo_servidor()) << *s.fallo_servidor();
  const auto inicio = hasta_la_segunda_escritura(s, "0");
  ASSERT_TRUE(inicio);
  // The window as the musician closes it: the status line says the export runs.
  auto escribiendo = s.cuadro_guardado("exportando-al-cerrar");
  ASSERT_TRUE(escribiendo) << escribiendo.error();
  ASSERT_TRUE(s.pedir_cierre());
  const auto fin = s.esperar_fin(e2e::kLimiteFin);
  ASSERT_TRUE(fin) << fin.error() << "\n" << s.stderr_texto();
  EXPECT_EQ(*fin, 0) << s.stderr_texto();
  // The close reaches the program while the export writes, or (in a fast build) just after the new
  // file took the name: either way the name holds one whole export of the song, the earlier or the
  // new one, and no temporary is left.
  EXPECT_TRUE(wav_entero(inicio->wav));
  const auto ahora = base::check_on_disk(inicio->wav, inicio->primera);
  ASSERT_TRUE(ahora);
  EXPECT_TRUE(*ahora == base::OnDisk::unchanged || *ahora == base::OnDisk::changed)
      << "nothing stands at the export's name";
  std::error_code ec;
  EXPECT_EQ(fs::file_size(inicio->wav, ec), inicio->primera.size) << "not a whole export of the song";
  for (const auto& e : fs::directory_iterator(s.tmp()))
    EXPECT_FALSE(e.path().filename().string().starts_with(".tema.wav.tmp~")) << e.path() << " was left";
  EXPECT_FALSE(fs::exists(s.tmp() / "tema (2).wav"));
  EXPECT_EQ(s.stderr_texto().find("Sanitizer"), std::string::npos) << s.stderr_texto();
}

TEST(E2eConservar, UnaEdicionMientrasSeEscribeLaExportacionNoBloqueaLaVentana) {
  if (!fs::exists(e2e::kBanco)) GTEST_SKIP() << e2e::kBanco << " missing (timgm6mb-soundfont)";
  e2e::Sesion s("conservar-editar");
  ASSERT_FALSE(s.fallo_servidor()) << *s.fallo_servidor();
  const auto inicio = hasta_la_segunda_escritura(s, "500");
  ASSERT_TRUE(inicio);
  // The toolbar's play button reads "stop" while the export runs.
  auto durante = s.cuadro_guardado("exportando-al-editar");
  ASSERT_TRUE(durante) << durante.error();
  // The edit's auto-save writes the score beside the export while the export writes its file.
  const auto tema = base::read_file(s.tmp() / "tema.json");
  ASSERT_TRUE(s.tecla("alt+r"));
  ASSERT_TRUE(e2e::esperar([&] { return base::read_file(s.tmp() / "tema.json") != tema; }, 5min))
      << "the edit was never saved\n" << s.stderr_texto();
  ASSERT_TRUE(s.esperar_linea("melvo · wav → " + inicio->wav.string() + " (", 5min)) << s.stderr_texto();
  const std::string salida = s.stderr_texto();
  EXPECT_EQ(salida.find("bloqueó el hilo de UI"), std::string::npos) << salida;
  EXPECT_EQ(salida.find("cambió fuera de esta ventana"), std::string::npos) << salida;
  EXPECT_TRUE(wav_entero(inicio->wav));
  // Then it offers to play again.
  auto final = s.cuadro_cuando("exportada-tras-editar", [&](const e2e::Image& img) {
    return e2e::distintos_en(*durante, img, kBotonPlay[0], kBotonPlay[1], kBotonPlay[2], kBotonPlay[3]) > 0;
  });
  ASSERT_TRUE(final) << final.error();
  ASSERT_TRUE(s.pedir_cierre());
  const auto fin = s.esperar_fin(e2e::kLimiteFin);
  ASSERT_TRUE(fin) << fin.error() << "\n" << s.stderr_texto();
  EXPECT_EQ(*fin, 0) << s.stderr_texto();
}

}  // namespace
