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

// Whether the bytes past `desde` hold a sample other than silence (any format: silence is all
// zero bytes for the signed and float formats SDL opens for us).
bool suena_desde(const fs::path& p, std::uintmax_t desde) {
  std::ifstream in(p, std::ios::binary);
  in.seekg(static_cast<std::streamoff>(desde));
  std::vector<char> buf(1 << 16);
  while (in) {
    in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
    for (std::streamsize i = 0; i < in.gcount(); ++i)
      if (buf[static_cast<std::size_t>(i)] != 0) return true;
  }
  return false;
}

std::uintmax_t tamano(const fs::path& p) {
  std::error_code ec;
  const auto n = fs::file_size(p, ec);
  return ec ? 0 : n;
}

TEST(E2eReproduccion, EspacioSuenaYOtraVezPara) {
  e2e::Sesion s("reproduccion");
  ASSERT_FALSE(s.fallo_servidor()) << *s.fallo_servidor();
  const fs::path salida = s.tmp() / "salida.raw";
  ASSERT_TRUE(s.arrancar({.env = {{"SDL_AUDIODRIVER", "disk"}, {"SDL_DISKAUDIOFILE", salida.string()}}}))
      << s.stderr_texto();
  const auto linea = s.esperar_linea("melvo · Space = play · device ");
  ASSERT_TRUE(linea) << s.stderr_texto();
  EXPECT_TRUE(std::regex_search(*linea, std::regex(R"(device \d+ Hz / \d+ ch$)"))) << *linea;

  // Silence while nothing plays.
  std::this_thread::sleep_for(300ms);
  const std::uintmax_t antes = tamano(salida);
  EXPECT_FALSE(suena_desde(salida, 0)) << "sound before play";

  ASSERT_TRUE(s.tecla("space"));
  bool sono = false;
  const auto fin = std::chrono::steady_clock::now() + 1500ms;
  while (!sono && std::chrono::steady_clock::now() < fin) {
    std::this_thread::sleep_for(50ms);
    sono = suena_desde(salida, antes);
  }
  EXPECT_TRUE(sono) << "no sound reached the device within a second";
  s.cuadro_guardado("tocando", 100ms);

  ASSERT_TRUE(s.tecla("space"));
  std::this_thread::sleep_for(400ms);
  const std::uintmax_t parado = tamano(salida);
  std::this_thread::sleep_for(400ms);
  EXPECT_FALSE(suena_desde(salida, parado)) << "still sounding after the second Space";
  s.cuadro_guardado("parado", 100ms);

  ASSERT_TRUE(s.tecla("Escape"));
  const auto r = s.esperar_fin(3s);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, 0);
}

}  // namespace
