// Start-up and the ways out: the window, its first frame, Escape and the window manager's close
// request, each leaving the project written.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <base/fmt.hpp>
#include <fmt/format.h>
#include <melvo_app/demo.hpp>

#include "sesion.hpp"

namespace {

namespace e2e = melvo_e2e;
using namespace std::chrono_literals;

// The demo's overview as the first frame shows it: the window at its size, its toolbar drawn and
// the active lane marked.
bool vista_general(const e2e::Image& img) {
  return img.width == 1200 && img.height == 640 && e2e::cerca(img.at(1190, 49), e2e::hex(0x12161E)) &&
         e2e::pixeles_como(img, 0, e2e::kCuerpoY, 1200, 640, e2e::hex(0x3A4E80), 4) > 50;
}

TEST(E2eArranque, SinAudioMuestraLaDemoYEscapeSaleEscribiendoElProyecto) {
  e2e::Sesion s("arranque");
  ASSERT_FALSE(s.fallo_servidor()) << *s.fallo_servidor();
  ASSERT_TRUE(s.arrancar()) << s.stderr_texto();

  const auto demo = melvo_app::demo::demo_score();
  const std::string cargado = fmt::format("melvo · cargado demo built-in ({} pistas, {} beats)", demo.tracks.size(),
                                          base::fmt_fixed(demo.duration_beats(), 1));
  EXPECT_TRUE(s.esperar_linea(cargado)) << s.stderr_texto();
  EXPECT_TRUE(s.esperar_linea("melvo · sin audio: ")) << s.stderr_texto();

  auto img = s.cuadro_quieto("inicio", vista_general);
  ASSERT_TRUE(img) << img.error();
  EXPECT_EQ(img->width, 1200u);
  EXPECT_EQ(img->height, 640u);
  // The toolbar's background under the menu row, at its empty right end.
  EXPECT_TRUE(e2e::cerca(img->at(1190, 49), e2e::hex(0x12161E))) << e2e::describir(img->at(1190, 49));
  // The active lane of the overview is marked in the theme's selection colour.
  EXPECT_GT(e2e::pixeles_como(*img, 0, 68, 1200, 640, e2e::hex(0x3A4E80), 4), 50);

  // Escape quits at once: no question first, nothing that waits out a time-out on the way.
  ASSERT_TRUE(s.tecla("Escape"));
  const auto fin = s.esperar_fin(e2e::kLimiteFin);
  ASSERT_TRUE(fin) << fin.error() << "\n" << s.stderr_texto();
  EXPECT_EQ(*fin, 0) << s.stderr_texto();
  EXPECT_TRUE(std::filesystem::exists(s.proj_dir() / "demo_built_in.melvoproj"));
}

TEST(E2eArranque, CerrarLaVentanaEscribeElProyectoEnLaCarpetaDeDatos) {
  e2e::Sesion s("cierre");
  ASSERT_FALSE(s.fallo_servidor()) << *s.fallo_servidor();
  // Without MELVO_PROJ_DIR the projects live under the private data home.
  ASSERT_TRUE(s.arrancar({.env = {}, .con_proj_dir = false})) << s.stderr_texto();
  auto img = s.cuadro_quieto("antes-de-cerrar", vista_general);
  ASSERT_TRUE(img) << img.error();
  ASSERT_TRUE(s.pedir_cierre());
  const auto fin = s.esperar_fin(e2e::kLimiteFin);
  ASSERT_TRUE(fin) << fin.error() << "\n" << s.stderr_texto();
  EXPECT_EQ(*fin, 0) << s.stderr_texto();
  EXPECT_TRUE(std::filesystem::exists(s.data_home() / "melvo" / "proyectos" / "demo_built_in.melvoproj"))
      << s.stderr_texto();
}

}  // namespace
