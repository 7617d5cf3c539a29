// The chord-song panel: a cadence replaces the tape's slots, Escape writes the song beside the projects and
// the next start shows it again.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <melvo_acordes/cancion.hpp>

#include "sesion.hpp"

namespace {

namespace e2e = melvo_e2e;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

using e2e::leer;

// Pixels that differ between two frames over the band of the tape's slots (their chord names).
int distintos_en_ranuras(const e2e::Image& a, const e2e::Image& b) {
  int n = 0;
  for (std::uint32_t y = e2e::kRanurasY - 14; y < e2e::kRanurasY + 14; ++y)
    for (std::uint32_t x = 10; x < 1190; ++x)
      if (!e2e::cerca(a.at(x, y), b.at(x, y), 8)) ++n;
  return n;
}

// The chord panel in place of the overview: the active lane's selection colour is gone from the body.
bool panel_de_acordes(const e2e::Image& img) {
  return e2e::pixeles_como(img, 0, e2e::kCuerpoY, 1200, 640, e2e::hex(0x3A4E80), 4) < 50;
}

TEST(E2eAcordes, UnaCadenciaLlenaLaCintaYSeGuardaAlSalir) {
  e2e::Sesion s("acordes");
  ASSERT_FALSE(s.fallo_servidor()) << *s.fallo_servidor();
  ASSERT_TRUE(s.arrancar()) << s.stderr_texto();
  ASSERT_TRUE(s.click(e2e::kAcordesX, e2e::kToolbarY));
  auto vacia = s.cuadro_quieto("cinta-vacia", panel_de_acordes);
  ASSERT_TRUE(vacia) << vacia.error();

  ASSERT_TRUE(s.click(e2e::kCadenciaX, e2e::kCadenciaY));
  auto llena = s.cuadro_quieto("cuatro-ranuras", [&](const e2e::Image& img) {
    return panel_de_acordes(img) && distintos_en_ranuras(*vacia, img) > 50;
  });
  ASSERT_TRUE(llena) << llena.error();

  ASSERT_TRUE(s.tecla("Escape"));
  const fs::path archivo = s.proj_dir() / "acordes.melvocancion.json";
  // The song once it is all written: a file that parses with the cadence's four slots.
  ASSERT_TRUE(e2e::Sesion::esperar_archivo(archivo)) << s.stderr_texto();
  e2e::esperar([&] {
    const auto leida = melvo_acordes::cancion::de_texto(leer(archivo));
    return leida && leida->progresion.ranuras.size() == 4;
  });
  const auto cancion = melvo_acordes::cancion::de_texto(leer(archivo));
  ASSERT_TRUE(cancion.has_value());
  EXPECT_EQ(cancion->progresion.ranuras.size(), 4u);
  ASSERT_TRUE(s.tecla("Escape"));
  ASSERT_TRUE(s.esperar_fin(e2e::kLimiteFin));

  // The next start shows the same four slots.
  ASSERT_TRUE(s.arrancar()) << s.stderr_texto();
  ASSERT_TRUE(s.click(e2e::kAcordesX, e2e::kToolbarY));
  auto otra_vez = s.cuadro_quieto("reabierta", [&](const e2e::Image& img) {
    return panel_de_acordes(img) && distintos_en_ranuras(*llena, img) < 50;
  });
  ASSERT_TRUE(otra_vez) << otra_vez.error();
  // The four slots' row looks as it did before the restart.
  EXPECT_LT(distintos_en_ranuras(*llena, *otra_vez), 50);
  // ... and not as the starting song did (its chord names are others).
  EXPECT_GT(distintos_en_ranuras(*vacia, *otra_vez), 50);
  ASSERT_TRUE(s.tecla("Escape"));
  ASSERT_TRUE(s.tecla("Escape"));
  ASSERT_TRUE(s.esperar_fin(e2e::kLimiteFin));
}

}  // namespace
