// Saving, undo, exports and the files the program must never write over.
#include <gtest/gtest.h>

#include <algorithm>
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

// An error toast's card (rgb 96, 32, 32 at alpha 245) over the window's background, and a
// warning's (rgb 88, 64, 20).
const e2e::Rgba kTarjetaDeError = e2e::hex(0x5E1F1F);
const e2e::Rgba kTarjetaDeAviso = e2e::hex(0x553E14);

// An error toast over most of the corner's text band.
bool aviso_de_error(const e2e::Image& img) {
  return img.width >= 1200 && e2e::pixeles_como(img, 870, 585, 1180, 620, kTarjetaDeError, 10) > 31 * 35 / 2;
}

// Pixels that differ between two frames over the body above the toasts.
int distintos_en_los_carriles(const e2e::Image& a, const e2e::Image& b) {
  return e2e::distintos_en(a, b, 0, e2e::kCuerpoY, static_cast<int>(a.width), 580);
}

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
  auto img = s.cuadro_quieto("toast", e2e::tarjeta_en_la_esquina);
  ASSERT_TRUE(img) << img.error();
  // The toast card stands in the bottom-right corner: x 864 … 1184, bottom at 624.
  EXPECT_LT(e2e::pixeles_como(*img, 870, 585, 1180, 620, e2e::hex(0x0E1016), 2), 31 * 35 * 9 / 10)
      << "no card in the corner";

  // The toast does not freeze the window: a toolbar click still works while it shows.
  ASSERT_TRUE(s.click(e2e::kAcordesX, e2e::kToolbarY));
  img = s.cuadro_quieto("acordes-con-toast", [](const e2e::Image& i) {
    return e2e::pixeles_como(i, 0, e2e::kCuerpoY, 1200, 640, e2e::hex(0x3A4E80), 4) < 50;
  });
  ASSERT_TRUE(img) << img.error();
  // The chord panel replaced the overview: the active lane's selection colour is gone from the body.
  EXPECT_LT(e2e::pixeles_como(*img, 0, e2e::kCuerpoY, 1200, 640, e2e::hex(0x3A4E80), 4), 50);
  EXPECT_TRUE(s.tecla("Escape"));

  ASSERT_TRUE(s.tecla("ctrl+e"));
  const fs::path mid = s.tmp() / "song.mid";
  // The line comes once the file is written.
  ASSERT_TRUE(s.esperar_linea("melvo · midi → " + mid.string())) << s.stderr_texto();
  const std::string midi = leer(mid);
  ASSERT_GE(midi.size(), 14u);
  EXPECT_EQ(midi.substr(0, 4), "MThd");
  EXPECT_EQ((static_cast<unsigned char>(midi[12]) << 8) | static_cast<unsigned char>(midi[13]), 480);

  ASSERT_TRUE(s.tecla("ctrl+r"));
  const fs::path wav = s.tmp() / "song.wav";
  // Rendering the song takes the sanitized build a few seconds.
  ASSERT_TRUE(s.esperar_linea("melvo · wav → " + wav.string(), 60s)) << s.stderr_texto();
  const std::string w = leer(wav);
  ASSERT_GE(w.size(), 44u);
  EXPECT_EQ(w.substr(0, 4), "RIFF");
  EXPECT_EQ(le32(w, 24), 44100u);

  // The export's toast in the corner.
  s.cuadro_quieto("final", e2e::tarjeta_en_la_esquina);
  ASSERT_TRUE(s.tecla("Escape"));
  const auto fin = s.esperar_fin(e2e::kLimiteFin);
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
  // The save's toast, and it is no error.
  auto midi = s.cuadro_quieto("midi", e2e::tarjeta_en_la_esquina);
  ASSERT_TRUE(midi) << midi.error();
  EXPECT_EQ(e2e::pixeles_como(*midi, 870, 585, 1180, 620, kTarjetaDeError, 10), 0) << "a MIDI file that loads is no error";
  ASSERT_TRUE(s.tecla("Escape"));
  ASSERT_TRUE(s.esperar_fin(e2e::kLimiteFin));

  // A score file that does not parse: the demo, and the file untouched after an edit.
  const fs::path bad = s.tmp() / "bad.json";
  { std::ofstream(bad) << "{"; }
  ASSERT_TRUE(s.arrancar({.env = {{"MELVO_SCORE_JSON", bad.string()}}})) << s.stderr_texto();
  EXPECT_TRUE(s.esperar_linea("melvo · error parseando ")) << s.stderr_texto();
  EXPECT_TRUE(s.esperar_linea("melvo · cargado demo built-in")) << s.stderr_texto();
  // The window says it too: an error toast in the corner, where a clean start shows nothing.
  // The toast lives four seconds from the start: read it as soon as it is drawn over the demo's
  // lanes in place (the top edge of the active lane on its row, in its full colour, once the
  // body has slid in), not after the window has rested.
  auto aviso = s.cuadro_cuando("json-roto-aviso", [](const e2e::Image& img) {
    return aviso_de_error(img) && e2e::cerca(img.at(100, 76), e2e::hex(0x394D7E), 2);
  });
  ASSERT_TRUE(aviso) << aviso.error();
  EXPECT_GT(e2e::pixeles_como(*aviso, 870, 585, 1180, 620, kTarjetaDeError, 10), 31 * 35 / 2)
      << "no error toast in the corner";
  ASSERT_TRUE(s.tecla("n"));
  // The new lane drawn (the lanes above the toast's corner laid out again): the edit is done, and
  // auto-save runs with the edit, before the frame that shows it.
  s.cuadro_quieto("json-roto", [&](const e2e::Image& img) { return distintos_en_los_carriles(*aviso, img) > 1000; });
  EXPECT_EQ(leer(bad), "{");
  ASSERT_TRUE(s.tecla("Escape"));
  ASSERT_TRUE(s.esperar_fin(e2e::kLimiteFin));
}

// Two runs of the program export the song's WAV file beside it: the second replaces what the first
// wrote, quietly, instead of taking it for another program's file and forking a copy each run. With
// another program's file at that name, the first run's export goes beside it, saying so, and the
// second run's replaces that copy, as quietly.
TEST(E2eArchivos, DosArranquesExportanUnSoloWav) {
  e2e::Sesion s("wav-dos-arranques");
  ASSERT_FALSE(s.fallo_servidor()) << *s.fallo_servidor();
  struct Caso {
    const char* nombre;
    bool ajeno;  // another program's song.wav is there before the first run
  };
  for (const Caso& c : {Caso{"propio", false}, Caso{"ajeno", true}}) {
    const fs::path carpeta = s.tmp() / c.nombre;
    fs::create_directories(carpeta);
    const fs::path song = carpeta / "song.json";
    ASSERT_TRUE(melvo_app::io::write_score(melvo_app::demo::demo_score(), song));
    const fs::path pedida = carpeta / "song.wav";
    if (c.ajeno) std::ofstream(pedida, std::ios::binary) << "de otro programa";
    const fs::path wav = c.ajeno ? carpeta / "song (2).wav" : pedida;
    fs::file_time_type primera{};
    for (int vez = 1; vez <= 2; ++vez) {
      const std::string cual = std::string(c.nombre) + ", run " + std::to_string(vez);
      const bool aviso = c.ajeno && vez == 1;
      ASSERT_TRUE(s.arrancar({.env = {{"MELVO_SCORE_JSON", song.string()}}})) << s.stderr_texto();
      if (vez == 2) std::this_thread::sleep_for(20ms);  // a write now shows in the modification time
      ASSERT_TRUE(s.tecla("ctrl+r"));
      // The export may finish after the key press returns: its line comes once the file is written.
      ASSERT_TRUE(s.esperar_linea("melvo · wav → " + wav.string(), 120s)) << cual << "\n" << s.stderr_texto();
      if (vez == 1) primera = fs::last_write_time(wav);
      const std::string cuadro = std::string("wav-") + c.nombre + "-" + std::to_string(vez);
      auto final = s.cuadro_quieto(cuadro, e2e::tarjeta_en_la_esquina);
      ASSERT_TRUE(final) << final.error();
      const int de_aviso = e2e::pixeles_como(*final, 870, 585, 1180, 620, kTarjetaDeAviso, 10);
      if (aviso) {
        EXPECT_GT(de_aviso, 31 * 35 / 2) << "no warning toast, " << cual;
      } else {
        EXPECT_EQ(de_aviso, 0) << "a warning toast, " << cual;
      }
      const std::string err = s.stderr_texto();
      EXPECT_EQ(err.find("melvo · " + pedida.string() + " cambió fuera de esta ventana") != std::string::npos, aviso)
          << cual << "\n" << err;
      ASSERT_TRUE(s.tecla("Escape"));
      const auto fin = s.esperar_fin(e2e::kLimiteFin);
      ASSERT_TRUE(fin) << fin.error();
      EXPECT_EQ(*fin, 0);
    }
    EXPECT_GT(fs::last_write_time(wav), primera) << "the second run wrote the file again, " << c.nombre;
    EXPECT_EQ(leer(wav).substr(0, 4), "RIFF");
    std::vector<std::string> wavs;
    for (const auto& e : fs::directory_iterator(carpeta)) {
      if (e.path().extension() == ".wav") wavs.push_back(e.path().filename().string());
    }
    std::sort(wavs.begin(), wavs.end());
    const std::vector<std::string> esperados =
        c.ajeno ? std::vector<std::string>{"song (2).wav", "song.wav"} : std::vector<std::string>{"song.wav"};
    EXPECT_EQ(wavs, esperados) << c.nombre;
    if (c.ajeno) {
      EXPECT_EQ(leer(pedida), "de otro programa");
    }
  }
}

}  // namespace
