// Space on a song whose render takes a long while: the window goes on drawing and taking input
// while the song is being prepared, and quitting then ends the program at once, without waiting
// for the render. The samples the device would play land in a file (SDL's disk driver), which
// says whether anything has sounded yet.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <melvo_core/score.hpp>
#include <melvo_midi/midi.hpp>

#include "sesion.hpp"

namespace {

namespace e2e = melvo_e2e;
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Reloj = std::chrono::steady_clock;

// Twelve tracks of five minutes, each holding 120 notes that sound together from their start to
// the end: 1 440 voices at every frame, a render of many seconds however fast the machine, for a
// buffer of ordinary size.
melvo_core::score::Score cancion_pesada() {
  melvo_core::score::Score s;
  s.tempo_bpm = 120.0f;
  constexpr float kBeats = 600.0f;
  for (int t = 0; t < 12; ++t) {
    melvo_core::score::Track track;
    track.name = "pad " + std::to_string(t + 1);
    for (int k = 0; k < 120; ++k) {
      const float inicio = 0.25f * static_cast<float>(k);
      track.add(melvo_core::score::ScoreNote::make(static_cast<std::uint8_t>(8 + k), inicio, kBeats - inicio, 60));
    }
    s.tracks.push_back(std::move(track));
  }
  return s;
}

// The width of the piano roll's canvas on the ruler's row; 0 without a piano roll.
int ancho_de_regla(const e2e::Image& img) {
  const e2e::Tramo t = e2e::lienzo_en(img, e2e::kCuerpoY + 2);
  return t.x1 - t.x0;
}

TEST(E2ePreparacion, LaVentanaSigueVivaMientrasSePreparaYSalirNoEsperaALaMezcla) {
  e2e::Sesion s("preparacion");
  ASSERT_FALSE(s.fallo_servidor()) << *s.fallo_servidor();
  const fs::path cancion = s.tmp() / "pesada.mid";
  const auto smf = melvo_midi::to_smf(cancion_pesada());
  ASSERT_TRUE(smf);
  std::ofstream(cancion, std::ios::binary)
      .write(reinterpret_cast<const char*>(smf->data()), static_cast<std::streamsize>(smf->size()));
  const fs::path salida = s.tmp() / "salida.raw";
  ASSERT_TRUE(s.arrancar({.env = {{"MELVO_SCORE_JSON", cancion.string()},
                                  {"SDL_AUDIODRIVER", "disk"},
                                  {"SDL_DISKAUDIOFILE", salida.string()}}}))
      << s.stderr_texto();
  const auto antes = s.cuadro_quieto("antes", {}, e2e::kLimite, e2e::kCuerpoY);
  ASSERT_TRUE(antes) << antes.error() << "\n" << s.stderr_texto();

  // Space, then input while the song is being prepared: the first lane's piano roll opens and its
  // status line says what is going on.
  ASSERT_TRUE(s.tecla("space"));
  ASSERT_TRUE(s.click(e2e::kCarrilNombreX, e2e::kCarrilNombreY));
  // The ruler's line shows the status, whose percentage moves on with the render: the frame is
  // taken at rest below it.
  const int bajo_la_regla = e2e::kCuerpoY + 28;
  auto rollo = s.cuadro_quieto(
      "preparando-piano-roll", [](const e2e::Image& img) { return ancho_de_regla(img) > 300; }, e2e::kLimite,
      bajo_la_regla);
  ASSERT_TRUE(rollo) << rollo.error();
  EXPECT_FALSE(e2e::suena_desde(salida, 0)) << "the song sounded before the window had drawn the piano roll";

  // Tab makes the next track the active one: the roll draws that track's notes instead.
  ASSERT_TRUE(s.tecla("Tab"));
  auto otra = s.cuadro_quieto(
      "preparando-otra-pista", [&](const e2e::Image& img) { return e2e::distintos(*rollo, img, bajo_la_regla) > 0; },
      e2e::kLimite, bajo_la_regla);
  ASSERT_TRUE(otra) << otra.error();
  EXPECT_FALSE(e2e::suena_desde(salida, 0)) << "the song sounded before the window had taken the second key";

  // Back to the overview, then quit while the render still runs: the program ends at once.
  ASSERT_TRUE(s.tecla("Escape"));
  auto vista = s.cuadro_quieto("preparando-vista", [](const e2e::Image& img) {
    return ancho_de_regla(img) < 300;
  });
  ASSERT_TRUE(vista) << vista.error();
  ASSERT_FALSE(e2e::suena_desde(salida, 0)) << "the render ended before the quit: the song is too light to show anything";
  const auto t0 = Reloj::now();
  ASSERT_TRUE(s.tecla("Escape"));
  const auto r = s.esperar_fin(e2e::kLimiteFin);
  ASSERT_TRUE(r) << r.error() << "\n" << s.stderr_texto();
  EXPECT_EQ(*r, 0) << s.stderr_texto();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Reloj::now() - t0).count();
  EXPECT_FALSE(e2e::suena_desde(salida, 0)) << "the quit waited for the render";
  RecordProperty("quit_ms", static_cast<int>(ms));
}

}  // namespace
