// Space on a song whose render takes a long while: the window goes on drawing and taking input
// while the song is being prepared, and quitting then ends the program at once, without waiting
// for the render, which it stops. The song plays through the SoundFont bank, whose render takes
// as long in a Release build as under the sanitizers, and minutes of processor time however many
// cores render it. The samples the device would play land in a file (SDL's disk driver), which
// says whether anything has sounded yet.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include <melvo_app/io.hpp>

#include "canciones.hpp"
#include "sesion.hpp"

namespace {

namespace e2e = melvo_e2e;
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Reloj = std::chrono::steady_clock;

// The width of the piano roll's canvas on the ruler's row; 0 without a piano roll.
int ancho_de_regla(const e2e::Image& img) {
  const e2e::Tramo t = e2e::lienzo_en(img, e2e::kCuerpoY + 2);
  return t.x1 - t.x0;
}

TEST(E2ePreparacion, LaVentanaSigueVivaMientrasSePreparaYSalirNoEsperaALaMezcla) {
  if (!fs::exists(e2e::kBanco)) GTEST_SKIP() << e2e::kBanco << " missing (timgm6mb-soundfont)";
  e2e::Sesion s("preparacion");
  ASSERT_FALSE(s.fallo_servidor()) << *s.fallo_servidor();
  const fs::path cancion = s.tmp() / "pesada.json";
  ASSERT_TRUE(melvo_app::io::write_score(e2e::cancion_pesada(), cancion));
  const fs::path salida = s.tmp() / "salida.raw";
  ASSERT_TRUE(s.arrancar({.env = {{"MELVO_SCORE_JSON", cancion.string()},
                                  {"MELVO_SF2", e2e::kBanco.string()},
                                  {"SDL_AUDIODRIVER", "disk"},
                                  {"SDL_DISKAUDIOFILE", salida.string()}},
                          // Its render would otherwise take every core from the scenarios beside it.
                          .procesadores = 2}))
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
  // Quitting stopped the render and tore the audio down after it: nothing the sanitizers saw.
  EXPECT_EQ(s.stderr_texto().find("Sanitizer"), std::string::npos) << s.stderr_texto();
  RecordProperty("quit_ms", static_cast<int>(ms));
}

}  // namespace
