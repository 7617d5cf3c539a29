// A song opened from a deep folder, seen in the piano roll at 1200, 1000 and 800 px: the ruler's
// summary line shows the status at its end (a new status changes the end of that line), and the
// left drawer's header shows the project's name on one line.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include <melvo_app/demo.hpp>
#include <melvo_midi/midi.hpp>

#include "sesion.hpp"

namespace {

namespace e2e = melvo_e2e;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

using e2e::kRegla;
using e2e::lienzo_en;
using e2e::Tramo;

// Texels of the row that are not the colour, by more than a text's faintest edge.
bool tinta(const e2e::Rgba& p, const e2e::Rgba& fondo) { return !e2e::cerca(p, fondo, 40); }

// Pixels that differ between two frames on the ruler's line, over the canvas.
int distintos_en_la_linea(const e2e::Image& a, const e2e::Image& b) {
  const Tramo lienzo = lienzo_en(a, e2e::kCuerpoY + 2);
  return e2e::distintos_en(a, b, lienzo.x0, e2e::kCuerpoY + 4, lienzo.x1, e2e::kCuerpoY + 24);
}

TEST(E2eRotulos, ElEstadoSeLeeYLaRutaNoSeParteATresAnchos) {
  e2e::Sesion s("rotulos");
  ASSERT_FALSE(s.fallo_servidor()) << *s.fallo_servidor();
  const fs::path carpeta = s.tmp() / "una carpeta con un nombre bastante largo" / "sesiones de marzo con la banda";
  fs::create_directories(carpeta);
  const fs::path cancion = carpeta / "keep_on_rolling.mid";
  const auto smf = melvo_midi::to_smf(melvo_app::demo::demo_score());
  ASSERT_TRUE(smf);
  std::ofstream(cancion, std::ios::binary)
      .write(reinterpret_cast<const char*>(smf->data()), static_cast<std::streamsize>(smf->size()));
  ASSERT_TRUE(s.arrancar({.env = {{"MELVO_SCORE_JSON", cancion.string()}}})) << s.stderr_texto();
  ASSERT_TRUE(s.click(e2e::kCarrilNombreX, e2e::kCarrilNombreY));  // the first track's piano roll
  ASSERT_TRUE(s.cuadro_quieto("piano-roll", [](const e2e::Image& img) {
    const Tramo regla = lienzo_en(img, e2e::kCuerpoY + 2);
    return regla.x1 - regla.x0 > 300;
  }));

  for (const int ancho : {1200, 1000, 800}) {
    SCOPED_TRACE(ancho);
    ASSERT_TRUE(s.redimensionar(ancho, 640));
    const auto de_este_ancho = [&](const e2e::Image& img) { return static_cast<int>(img.width) == ancho; };
    auto previo = s.cuadro_quieto("", de_este_ancho);
    ASSERT_TRUE(previo) << previo.error();
    // Two statuses that differ in their first letters: nothing to undo, then nothing to redo. Each
    // frame is the one whose ruler line shows the key's new status.
    ASSERT_TRUE(s.tecla("ctrl+z"));
    auto deshacer = s.cuadro_quieto("deshacer-" + std::to_string(ancho), [&](const e2e::Image& img) {
      return de_este_ancho(img) && distintos_en_la_linea(*previo, img) > 20;
    });
    ASSERT_TRUE(deshacer) << deshacer.error();
    ASSERT_TRUE(s.tecla("ctrl+y"));
    auto rehacer = s.cuadro_quieto("rehacer-" + std::to_string(ancho), [&](const e2e::Image& img) {
      return de_este_ancho(img) && distintos_en_la_linea(*deshacer, img) > 20;
    });
    ASSERT_TRUE(rehacer) << rehacer.error();
    ASSERT_EQ(static_cast<int>(deshacer->width), ancho);

    // The canvas lies between the docked panels; its ruler band is the 28 px under the toolbar.
    const int y0 = e2e::kCuerpoY;
    const Tramo lienzo = lienzo_en(*deshacer, y0 + 2);
    ASSERT_GT(lienzo.x1 - lienzo.x0, 300) << "no ruler found";
    // Where the two frames differ in the ruler: only the status changed, so the line shows it,
    // and at its end.
    int distintos = 0;
    int primero = lienzo.x1;
    int ultimo_con_tinta = lienzo.x0;
    for (int y = y0 + 4; y < y0 + 24; ++y) {
      for (int x = lienzo.x0; x < lienzo.x1; ++x) {
        if (deshacer->at(x, y) != rehacer->at(x, y)) {
          ++distintos;
          primero = std::min(primero, x);
        }
        if (tinta(deshacer->at(x, y), kRegla)) ultimo_con_tinta = std::max(ultimo_con_tinta, x);
      }
    }
    EXPECT_GT(distintos, 20) << "the status is not shown on the ruler's line";
    EXPECT_GT(primero, lienzo.x0 + (lienzo.x1 - lienzo.x0) / 2) << "the status stands at the line's end";
    EXPECT_LE(ultimo_con_tinta, lienzo.x1 - 10) << "the line ends inside its room";

    // The drawer's header (under the 28 px search bar, 39 px high) holds the project's name,
    // "MIDI <path>", on one line: its text rows span one line's height, not three.
    const e2e::Rgba fondo = deshacer->at(lienzo.x0 - 60, y0 + 28 + 3);
    int arriba = 10'000;
    int abajo = -1;
    for (int y = y0 + 28; y < y0 + 28 + 39; ++y) {
      for (int x = 60; x < lienzo.x0 - 20; ++x) {
        if (tinta(deshacer->at(x, y), fondo)) {
          arriba = std::min(arriba, y);
          abajo = std::max(abajo, y);
        }
      }
    }
    ASSERT_GE(abajo, arriba) << "no title in the drawer's header";
    EXPECT_LT(abajo - arriba, 18) << "the title takes more than one line";
  }
  ASSERT_TRUE(s.tecla("Escape"));  // back to the overview
  ASSERT_TRUE(s.tecla("Escape"));  // quit
  const auto fin = s.esperar_fin(e2e::kLimiteFin);
  ASSERT_TRUE(fin) << fin.error();
  EXPECT_EQ(*fin, 0);
}

}  // namespace
