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

TEST(E2eAcordes, UnaCadenciaLlenaLaCintaYSeGuardaAlSalir) {
  e2e::Sesion s("acordes");
  ASSERT_FALSE(s.fallo_servidor()) << *s.fallo_servidor();
  ASSERT_TRUE(s.arrancar()) << s.stderr_texto();
  ASSERT_TRUE(s.click(e2e::kAcordesX, e2e::kToolbarY));
  auto vacia = s.cuadro_guardado("cinta-vacia");
  ASSERT_TRUE(vacia) << vacia.error();

  ASSERT_TRUE(s.click(e2e::kCadenciaX, e2e::kCadenciaY));
  auto llena = s.cuadro_guardado("cuatro-ranuras");
  ASSERT_TRUE(llena) << llena.error();

  ASSERT_TRUE(s.tecla("Escape"));
  const fs::path archivo = s.proj_dir() / "acordes.melvocancion.json";
  ASSERT_TRUE(e2e::Sesion::esperar_archivo(archivo)) << s.stderr_texto();
  std::this_thread::sleep_for(300ms);
  const auto cancion = melvo_acordes::cancion::de_texto(leer(archivo));
  ASSERT_TRUE(cancion.has_value());
  EXPECT_EQ(cancion->progresion.ranuras.size(), 4u);
  ASSERT_TRUE(s.tecla("Escape"));
  ASSERT_TRUE(s.esperar_fin(3s));

  // The next start shows the same four slots.
  ASSERT_TRUE(s.arrancar()) << s.stderr_texto();
  ASSERT_TRUE(s.click(e2e::kAcordesX, e2e::kToolbarY));
  auto otra_vez = s.cuadro_guardado("reabierta");
  ASSERT_TRUE(otra_vez) << otra_vez.error();
  // The four slots' row looks as it did before the restart.
  EXPECT_LT(distintos_en_ranuras(*llena, *otra_vez), 50);
  // ... and not as the starting song did (its chord names are others).
  EXPECT_GT(distintos_en_ranuras(*vacia, *otra_vez), 50);
  ASSERT_TRUE(s.tecla("Escape"));
  ASSERT_TRUE(s.tecla("Escape"));
  ASSERT_TRUE(s.esperar_fin(3s));
}

}  // namespace
