// The window at rest: with nothing playing the 50 ms tick draws nothing, so a mark painted into
// the window from outside stays there through a dozen ticks; once playback starts, the moving
// playhead is drawn in whole frames that cover the mark.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "sesion.hpp"

// Last: Xlib's macros (None, Status, Bool…) would clash with the headers above.
#include <X11/Xlib.h>

namespace {

namespace e2e = melvo_e2e;
using namespace std::chrono_literals;

// A spot of the overview's empty background below the lanes, and the mark's colour.
constexpr int kMarcaX = 1100;
constexpr int kMarcaY = 610;
const e2e::Rgba kMagenta{255, 0, 255, 255};

// A magenta square drawn into the window by another X client, as a covering window or a
// compositor's damage would leave it.
bool pintar_marca(const std::string& display, std::uint64_t ventana) {
  Display* d = XOpenDisplay(display.c_str());
  if (d == nullptr) return false;
  GC gc = XCreateGC(d, static_cast<Window>(ventana), 0, nullptr);
  XSetForeground(d, gc, 0xFF00FF);
  XFillRectangle(d, static_cast<Window>(ventana), gc, kMarcaX - 10, kMarcaY - 10, 20, 20);
  XSync(d, False);
  XFreeGC(d, gc);
  XCloseDisplay(d);
  return true;
}

TEST(E2eReposo, LosTicksEnReposoNoDibujanYElCabezalQueAvanzaSi) {
  e2e::Sesion s("reposo");
  ASSERT_FALSE(s.fallo_servidor()) << *s.fallo_servidor();
  ASSERT_TRUE(s.arrancar({.env = {{"SDL_AUDIODRIVER", "dummy"}}})) << s.stderr_texto();
  ASSERT_TRUE(s.esperar_linea("melvo · Space = play · device ")) << s.stderr_texto();

  // The overview at rest: the lanes have slid in and nothing moves.
  auto antes = s.cuadro_quieto("reposo-antes", [](const e2e::Image& img) { return !e2e::cabezal(img); });
  ASSERT_TRUE(antes) << antes.error();
  EXPECT_FALSE(e2e::cabezal(*antes)) << "a playhead before playing";
  ASSERT_TRUE(pintar_marca(s.display(), s.ventana()));

  // Twelve ticks with nothing to show. What is watched here is the absence of a frame, so the
  // pause is the test itself.
  std::this_thread::sleep_for(600ms);
  auto quieto = s.cuadro_guardado("reposo-marca-tras-12-ticks");
  ASSERT_TRUE(quieto) << quieto.error();
  EXPECT_TRUE(e2e::cerca(quieto->at(kMarcaX, kMarcaY), kMagenta)) << e2e::describir(quieto->at(kMarcaX, kMarcaY));
  // Everything else is the picture as it was.
  int distintos = 0;
  for (std::uint32_t y = 0; y < 640; ++y)
    for (std::uint32_t x = 0; x < 1200; ++x)
      if (!e2e::cerca(quieto->at(x, y), antes->at(x, y), 0)) ++distintos;
  EXPECT_EQ(distintos, 20 * 20);

  ASSERT_TRUE(s.tecla("space"));
  auto tocando = s.cuadro_cuando("reposo-tocando", [&](const e2e::Image& img) {
    return e2e::cerca(img.at(kMarcaX, kMarcaY), antes->at(kMarcaX, kMarcaY)) && e2e::cabezal(img);
  });
  ASSERT_TRUE(tocando) << tocando.error();
  EXPECT_TRUE(e2e::cerca(tocando->at(kMarcaX, kMarcaY), antes->at(kMarcaX, kMarcaY)))
      << "a drawn frame covers the mark: " << e2e::describir(tocando->at(kMarcaX, kMarcaY));
  const auto x1 = e2e::cabezal(*tocando);
  ASSERT_TRUE(x1) << "no playhead while playing";
  auto despues = s.cuadro_cuando("reposo-tocando-despues", [&](const e2e::Image& img) {
    const auto x = e2e::cabezal(img);
    return x && *x > *x1 + 40;
  });
  ASSERT_TRUE(despues) << despues.error();
  const auto x2 = e2e::cabezal(*despues);
  ASSERT_TRUE(x2) << "no playhead while playing";
  EXPECT_GT(*x2, *x1 + 40) << "the playhead moves with every tick while playing";

  ASSERT_TRUE(s.tecla("space"));
  ASSERT_TRUE(s.tecla("Escape"));
  const auto fin = s.esperar_fin(e2e::kLimiteFin);
  ASSERT_TRUE(fin) << fin.error();
  EXPECT_EQ(*fin, 0);
}

}  // namespace
