// Projects and versions in the left panel: sealing a version writes the project file (and sealing
// nothing new leaves it alone), a new project on the rail writes the one left behind, the
// panel's width dragged by its divider is remembered by the next start, and restoring a version
// keeps saving to the score file the program was started on.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include <melvo_app/demo.hpp>
#include <melvo_app/io.hpp>

#include "sesion.hpp"

namespace {

namespace e2e = melvo_e2e;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Points of the docked left panel (rail 46 px, drawer 244 px by default) in the piano roll.
constexpr int kGuardarVersionX = 165;
constexpr int kGuardarVersionY = 195;
constexpr int kRielMasX = 23;
constexpr int kRielMasY = 123;
constexpr int kDivisorX = 288;
constexpr int kDivisorY = 450;
// The first row of the version list, right under "guardar versión".
constexpr int kVersionX = 165;
constexpr int kVersionY = 228;
// An empty cell of the demo's piano roll (past the scale's last note, above its pitch).
constexpr int kCeldaVaciaX = 1100;
constexpr int kCeldaVaciaY = 110;

// The left edge of the piano roll's key column: the first light pixel right of the rail on the rows
// below the drawer's buttons, where only the white keys are light.
int borde_del_teclado(const e2e::Image& img) {
  int borde = -1;
  for (int y = 420; y < 630; ++y) {
    for (int x = 60; x < 700; ++x) {
      const auto p = img.at(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y));
      if (p[0] > 200 && p[1] > 200 && p[2] > 200) {
        if (borde < 0 || x < borde) borde = x;
        break;
      }
    }
  }
  return borde;
}

// Pixels that differ between two frames over the ruler's band under the toolbar, whose line ends
// with the status.
int distintos_en_la_regla(const e2e::Image& a, const e2e::Image& b) {
  return e2e::distintos_en(a, b, 0, e2e::kCuerpoY, static_cast<int>(a.width), e2e::kCuerpoY + 28);
}

fs::file_time_type cambiado(const fs::path& p) {
  std::error_code ec;
  return fs::last_write_time(p, ec);
}

TEST(E2eProyectos, VersionesProyectoNuevoYAnchoDelPanel) {
  e2e::Sesion s("proyectos");
  ASSERT_FALSE(s.fallo_servidor()) << *s.fallo_servidor();
  ASSERT_TRUE(s.arrancar()) << s.stderr_texto();

  ASSERT_TRUE(s.click(e2e::kCarrilNombreX, e2e::kCarrilNombreY));
  auto rollo = s.cuadro_quieto("piano-roll", [](const e2e::Image& img) { return std::abs(borde_del_teclado(img) - 290) <= 3; });
  ASSERT_TRUE(rollo) << rollo.error();
  // The docked drawer (rail 46 + drawer 244) pushes the key column to x = 290.
  const int borde = borde_del_teclado(*rollo);
  EXPECT_NEAR(borde, 290, 3);

  const fs::path proyecto = s.proj_dir() / "demo_built_in.melvoproj";
  ASSERT_FALSE(fs::exists(proyecto));
  ASSERT_TRUE(s.click(kGuardarVersionX, kGuardarVersionY));
  ASSERT_TRUE(e2e::Sesion::esperar_archivo(proyecto)) << s.stderr_texto();
  // The version's row and the status drawn: the seal is done, the file with it.
  auto version = s.cuadro_quieto("una-version", [&](const e2e::Image& img) { return e2e::distintos(*rollo, img) > 20; });
  ASSERT_TRUE(version) << version.error();
  const std::string sellado = e2e::leer(proyecto);
  EXPECT_FALSE(sellado.empty());

  // Nothing changed since: a second seal leaves the file as it was. It is done once the status on
  // the ruler's line says so.
  const auto hora = cambiado(proyecto);
  ASSERT_TRUE(s.click(kGuardarVersionX, kGuardarVersionY));
  auto sin_cambios = s.cuadro_quieto("", [&](const e2e::Image& img) { return distintos_en_la_regla(*version, img) > 20; });
  ASSERT_TRUE(sin_cambios) << sin_cambios.error();
  EXPECT_EQ(e2e::leer(proyecto), sellado);
  EXPECT_EQ(cambiado(proyecto), hora);

  // The rail's "+" opens a second project and writes the first one again.
  ASSERT_TRUE(s.click(kRielMasX, kRielMasY));
  EXPECT_TRUE(e2e::esperar([&] { return cambiado(proyecto) != hora; })) << s.stderr_texto();
  auto dos = s.cuadro_quieto("dos-proyectos", [&](const e2e::Image& img) { return e2e::distintos(*sin_cambios, img) > 1000; });
  ASSERT_TRUE(dos) << dos.error();

  // The divider dragged 60 px to the right widens the drawer, and the width is written down.
  const fs::path anchos = s.config_home() / "soramund" / "melvo" / "sidebar-anchos.conf";
  ASSERT_TRUE(s.arrastrar(kDivisorX, kDivisorY, kDivisorX + 60, kDivisorY));
  EXPECT_TRUE(e2e::esperar([&] { return e2e::leer(anchos).find("izq=304\n") != std::string::npos; }))
      << e2e::leer(anchos);
  auto ancho = s.cuadro_quieto("divisor-arrastrado", [&](const e2e::Image& img) { return e2e::distintos(*dos, img) > 1000; });
  ASSERT_TRUE(ancho) << ancho.error();
  ASSERT_TRUE(s.tecla("Escape"));
  ASSERT_TRUE(s.tecla("Escape"));
  ASSERT_TRUE(s.esperar_fin(e2e::kLimiteFin));

  // The next start opens the drawer 304 px wide.
  ASSERT_TRUE(s.arrancar()) << s.stderr_texto();
  ASSERT_TRUE(s.click(e2e::kCarrilNombreX, e2e::kCarrilNombreY));
  auto otra = s.cuadro_quieto("reabierto", [](const e2e::Image& img) { return std::abs(borde_del_teclado(img) - 350) <= 3; });
  ASSERT_TRUE(otra) << otra.error();
  EXPECT_NEAR(borde_del_teclado(*otra), 350, 3);
  ASSERT_TRUE(s.tecla("Escape"));
  ASSERT_TRUE(s.tecla("Escape"));
  ASSERT_TRUE(s.esperar_fin(e2e::kLimiteFin));
}

std::size_t notas(const melvo_core::score::Score& s) {
  std::size_t n = 0;
  for (const auto& t : s.tracks) n += t.notes.size();
  return n;
}

TEST(E2eProyectos, RestaurarUnaVersionSigueGuardandoEnElArchivo) {
  e2e::Sesion s("restaurar");
  ASSERT_FALSE(s.fallo_servidor()) << *s.fallo_servidor();
  const fs::path song = s.tmp() / "song.json";
  const auto demo = melvo_app::demo::demo_score();
  ASSERT_TRUE(melvo_app::io::write_score(demo, song));
  ASSERT_TRUE(s.arrancar({.env = {{"MELVO_SCORE_JSON", song.string()}}})) << s.stderr_texto();

  ASSERT_TRUE(s.click(e2e::kCarrilNombreX, e2e::kCarrilNombreY));
  auto rollo = s.cuadro_quieto("rollo", [](const e2e::Image& img) { return std::abs(borde_del_teclado(img) - 290) <= 3; });
  ASSERT_TRUE(rollo) << rollo.error();
  ASSERT_TRUE(s.click(kGuardarVersionX, kGuardarVersionY));
  // The folder itself comes with the first project's file: until then there is nothing to look in.
  ASSERT_TRUE(e2e::esperar([&] {
    std::error_code ec;
    return !fs::is_empty(s.proj_dir(), ec) && !ec;
  })) << s.stderr_texto();
  auto sellada = s.cuadro_quieto("version-sellada", [&](const e2e::Image& img) { return e2e::distintos(*rollo, img) > 20; });
  ASSERT_TRUE(sellada) << sellada.error();

  // "versión 1 (actual)" clicked: the same score comes back, still saved to the song's file.
  ASSERT_TRUE(s.click(kVersionX, kVersionY));
  auto restaurada = s.cuadro_quieto("version-restaurada", [&](const e2e::Image& img) { return e2e::distintos(*sellada, img) > 20; });
  ASSERT_TRUE(restaurada) << restaurada.error();

  // A note added on an empty cell reaches the file by auto-save, and "s" writes the same file.
  ASSERT_TRUE(s.click(kCeldaVaciaX, kCeldaVaciaY));
  ASSERT_TRUE(e2e::esperar([&] {
    auto leida = melvo_app::io::load_score(song);
    return leida && notas(*leida) == notas(demo) + 1;
  })) << s.stderr_texto();
  ASSERT_TRUE(s.tecla("s"));
  EXPECT_TRUE(s.esperar_linea("melvo · saved → " + song.string())) << s.stderr_texto();
  EXPECT_EQ(s.stderr_texto().find("saved → /tmp/melvo_"), std::string::npos) << s.stderr_texto();
  auto leida = melvo_app::io::load_score(song);
  ASSERT_TRUE(leida);
  EXPECT_EQ(notas(*leida), notas(demo) + 1);
  // The save's toast in the corner.
  s.cuadro_quieto("nota-guardada", e2e::tarjeta_en_la_esquina);

  ASSERT_TRUE(s.tecla("Escape"));
  ASSERT_TRUE(s.tecla("Escape"));
  const auto fin = s.esperar_fin(e2e::kLimiteFin);
  ASSERT_TRUE(fin) << fin.error();
  EXPECT_EQ(*fin, 0);
}

}  // namespace
