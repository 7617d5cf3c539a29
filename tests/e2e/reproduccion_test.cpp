// Playback through SDL's disk driver: the samples the device would play land in a file.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>
#include <vector>

#include "sesion.hpp"

namespace {

namespace e2e = melvo_e2e;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(E2eReproduccion, EspacioSuenaYOtraVezPara) {
  e2e::Sesion s("reproduccion");
  ASSERT_FALSE(s.fallo_servidor()) << *s.fallo_servidor();
  const fs::path salida = s.tmp() / "salida.raw";
  ASSERT_TRUE(s.arrancar({.env = {{"SDL_AUDIODRIVER", "disk"}, {"SDL_DISKAUDIOFILE", salida.string()}}}))
      << s.stderr_texto();
  const auto linea = s.esperar_linea("melvo · Space = play · device ");
  ASSERT_TRUE(linea) << s.stderr_texto();
  std::smatch m;
  ASSERT_TRUE(std::regex_search(*linea, m, std::regex(R"(device (\d+) Hz / (\d+) ch$)"))) << *linea;
  // The device writes at its own pace, silence included, so its file measures time as the
  // device sees it: this many bytes are at least 0.4 s of samples, whatever their format.
  const std::uintmax_t cuatro_decimas = std::stoul(m[1].str()) * std::stoul(m[2].str()) * 4 * 4 / 10;
  const auto crece = [&](std::uintmax_t desde, std::uintmax_t cuanto) {
    return e2e::esperar([&] { return e2e::tamano(salida) >= desde + cuanto; });
  };

  // Silence while nothing plays.
  ASSERT_TRUE(crece(0, cuatro_decimas)) << "the device wrote " << e2e::tamano(salida) << " bytes";
  const std::uintmax_t antes = e2e::tamano(salida);
  EXPECT_FALSE(e2e::suena_desde(salida, 0)) << "sound before play";

  ASSERT_TRUE(s.tecla("space"));
  EXPECT_TRUE(e2e::esperar([&] { return e2e::suena_desde(salida, antes); })) << "no sound reached the device";
  s.cuadro_cuando("tocando", [](const e2e::Image& img) { return e2e::cabezal(img).has_value(); });

  ASSERT_TRUE(s.tecla("space"));
  // Stopped once the playhead is gone; what the device had queued by then plays out within the
  // next 0.4 s of its time, and the 0.4 s after that are silent.
  s.cuadro_quieto("parado", [](const e2e::Image& img) { return !e2e::cabezal(img); });
  ASSERT_TRUE(crece(e2e::tamano(salida), cuatro_decimas));
  const std::uintmax_t parado = e2e::tamano(salida);
  ASSERT_TRUE(crece(parado, cuatro_decimas));
  EXPECT_FALSE(e2e::suena_desde(salida, parado)) << "still sounding after the second Space";

  ASSERT_TRUE(s.tecla("Escape"));
  const auto r = s.esperar_fin(e2e::kLimiteFin);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, 0);
}

}  // namespace
