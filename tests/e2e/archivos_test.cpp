// Saving, undo, exports and the files the program must never write over.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <melvo_app/demo.hpp>
#include <melvo_app/io.hpp>
#include <melvo_midi/midi.hpp>

#include "sesion.hpp"

namespace {

namespace e2e = melvo_e2e;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

using e2e::leer;

// An error toast's card (rgb 96, 32, 32 at alpha 245) over the window's background.
const e2e::Rgba kTarjetaDeError = e2e::hex(0x5E1F1F);

bool esperar_pistas(const fs::path& p, std::size_t pistas) { return e2e::esperar_partitura(p, pistas).has_value(); }

std::uint32_t le32(const std::string& b, std::size_t at) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at])) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 2])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 3])) << 24;
}

TEST(E2eArchivos, GuardarDeshacerToastYExportaciones) {
  e2e::Sesion s("archivos");
  ASSERT_FALSE(s.fallo_servidor()) << *s.fallo_servidor();
  const fs::path song = s.tmp() / "song.json";
  ASSERT_TRUE(s.arrancar({.env = {{"MELVO_SCORE_JSON", song.string()}}})) << s.stderr_texto();
  const std::size_t demo = melvo_app::demo::demo_score().tracks.size();

  ASSERT_TRUE(s.tecla("n"));
  EXPECT_TRUE(esperar_pistas(song, demo + 1)) << s.stderr_texto();
  ASSERT_TRUE(s.tecla("ctrl+z"));
  EXPECT_TRUE(esperar_pistas(song, demo)) << s.stderr_texto();

  ASSERT_TRUE(s.tecla("s"));
  EXPECT_TRUE(s.esperar_linea("melvo · saved → " + song.string())) << s.stderr_texto();
  auto img = s.cuadro_guardado("toast", 300ms);
  ASSERT_TRUE(img) << img.error();
  // The toast card stands in the bottom-right corner: x 864 … 1184, bottom at 624.
  EXPECT_LT(e2e::pixeles_como(*img, 870, 585, 1180, 620, e2e::hex(0x0E1016), 2), 31 * 35 * 9 / 10)
      << "no card in the corner";

  // The toast does not freeze the window: a toolbar click still works while it shows.
  ASSERT_TRUE(s.click(e2e::kAcordesX, e2e::kToolbarY));
  img = s.cuadro_guardado("acordes-con-toast");
  ASSERT_TRUE(img) << img.error();
  // The chord panel replaced the overview: the active lane's selection colour is gone from the body.
  EXPECT_LT(e2e::pixeles_como(*img, 0, e2e::kCuerpoY, 1200, 640, e2e::hex(0x3A4E80), 4), 50);
  EXPECT_TRUE(s.tecla("Escape"));

  ASSERT_TRUE(s.tecla("ctrl+e"));
  const fs::path mid = s.tmp() / "song.mid";
  ASSERT_TRUE(e2e::Sesion::esperar_archivo(mid)) << s.stderr_texto();
  std::this_thread::sleep_for(300ms);
  const std::string midi = leer(mid);
  ASSERT_GE(midi.size(), 14u);
  EXPECT_EQ(midi.substr(0, 4), "MThd");
  EXPECT_EQ((static_cast<unsigned char>(midi[12]) << 8) | static_cast<unsigned char>(midi[13]), 480);

  ASSERT_TRUE(s.tecla("ctrl+r"));
  const fs::path wav = s.tmp() / "song.wav";
  ASSERT_TRUE(e2e::Sesion::esperar_archivo(wav, 15s)) << s.stderr_texto();
  std::this_thread::sleep_for(500ms);
  const std::string w = leer(wav);
  ASSERT_GE(w.size(), 44u);
  EXPECT_EQ(w.substr(0, 4), "RIFF");
  EXPECT_EQ(le32(w, 24), 44100u);

  s.cuadro_guardado("final", 100ms);
  ASSERT_TRUE(s.tecla("Escape"));
  const auto fin = s.esperar_fin(3s);
  ASSERT_TRUE(fin) << fin.error();
  EXPECT_EQ(*fin, 0);
}

TEST(E2eArchivos, LasEntradasNoSeSobrescriben) {
  e2e::Sesion s("entradas");
  ASSERT_FALSE(s.fallo_servidor()) << *s.fallo_servidor();
  // A valid MIDI file with an upper-case extension.
  const fs::path in_mid = s.tmp() / "in.MID";
  const auto smf = melvo_midi::to_smf(melvo_app::demo::demo_score());
  ASSERT_TRUE(smf);
  std::ofstream(in_mid, std::ios::binary).write(reinterpret_cast<const char*>(smf->data()),
                                               static_cast<std::streamsize>(smf->size()));
  const std::string antes = leer(in_mid);
  ASSERT_EQ(antes.substr(0, 4), "MThd");
  ASSERT_TRUE(s.arrancar({.env = {{"MELVO_SCORE_JSON", in_mid.string()}}})) << s.stderr_texto();
  ASSERT_TRUE(s.tecla("n"));
  ASSERT_TRUE(s.tecla("s"));
  const auto linea = s.esperar_linea("melvo · saved → ");
  ASSERT_TRUE(linea) << s.stderr_texto();
  const std::string ruta = linea->substr(linea->find("→ ") + std::string("→ ").size());
  EXPECT_EQ(ruta.rfind("/tmp/melvo_", 0), 0u) << ruta;
  EXPECT_TRUE(ruta.ends_with(".melvo.json")) << ruta;
  std::error_code ec;
  fs::remove(ruta, ec);
  EXPECT_EQ(leer(in_mid), antes);
  auto midi = s.cuadro_guardado("midi", 100ms);
  ASSERT_TRUE(midi) << midi.error();
  EXPECT_EQ(e2e::pixeles_como(*midi, 870, 585, 1180, 620, kTarjetaDeError, 10), 0) << "a MIDI file that loads is no error";
  ASSERT_TRUE(s.tecla("Escape"));
  ASSERT_TRUE(s.esperar_fin(3s));

  // A score file that does not parse: the demo, and the file untouched after an edit.
  const fs::path bad = s.tmp() / "bad.json";
  { std::ofstream(bad) << "{"; }
  ASSERT_TRUE(s.arrancar({.env = {{"MELVO_SCORE_JSON", bad.string()}}})) << s.stderr_texto();
  EXPECT_TRUE(s.esperar_linea("melvo · error parseando ")) << s.stderr_texto();
  EXPECT_TRUE(s.esperar_linea("melvo · cargado demo built-in")) << s.stderr_texto();
  // The window says it too: an error toast in the corner, where a clean start shows nothing.
  auto aviso = s.cuadro_guardado("json-roto-aviso", 200ms);
  ASSERT_TRUE(aviso) << aviso.error();
  EXPECT_GT(e2e::pixeles_como(*aviso, 870, 585, 1180, 620, kTarjetaDeError, 10), 31 * 35 / 2)
      << "no error toast in the corner";
  ASSERT_TRUE(s.tecla("n"));
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(leer(bad), "{");
  s.cuadro_guardado("json-roto", 100ms);
  ASSERT_TRUE(s.tecla("Escape"));
  ASSERT_TRUE(s.esperar_fin(3s));
}

}  // namespace
