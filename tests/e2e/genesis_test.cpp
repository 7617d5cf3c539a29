// Generating a piece from a description: the dialog over a dimming scrim, Enter composing a new
// project whose lanes replace the demo's; once by the built-in reader of the description and once
// through the language-model path with the mock backend.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "sesion.hpp"

namespace {

namespace e2e = melvo_e2e;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A point of the active lane's header (#3A4E80 in the overview) left of the dialog.
constexpr int kCarrilX = 100;
constexpr int kCarrilY = 160;
// The dialog's "IA real (LLM) · off" chip.
constexpr int kChipX = 645;
constexpr int kChipY = 480;

std::size_t proyectos_escritos(const fs::path& carpeta) {
  std::size_t n = 0;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(carpeta, ec))
    if (e.path().extension() == ".melvoproj") ++n;
  return n;
}

// The scrim is #0E1016 at 60 % over the frame: the lane's #3A4E80 turns to about #202940.
e2e::Rgba bajo_el_velo(const e2e::Rgba& debajo) {
  const auto mezcla = [](int velo, int d) { return static_cast<std::uint8_t>((velo * 60 + d * 40 + 50) / 100); };
  return e2e::Rgba{mezcla(0x0E, debajo[0]), mezcla(0x10, debajo[1]), mezcla(0x16, debajo[2]), 255};
}

void generar(e2e::Sesion& s, bool con_llm, const std::string& nombre) {
  const auto carril_activo = [](const e2e::Image& img) {
    return e2e::cerca(img.at(kCarrilX, kCarrilY), e2e::hex(0x3A4E80));
  };
  auto antes = s.cuadro_quieto(nombre + "-demo", carril_activo);
  ASSERT_TRUE(antes) << antes.error();
  ASSERT_TRUE(e2e::cerca(antes->at(kCarrilX, kCarrilY), e2e::hex(0x3A4E80))) << e2e::describir(antes->at(kCarrilX, kCarrilY));

  ASSERT_TRUE(s.click(e2e::kGenesisX, e2e::kToolbarY));
  // The scrim fades in with the dialog: its full shade is the finished state.
  auto modal = s.cuadro_quieto(nombre + "-dialogo", [](const e2e::Image& img) {
    return e2e::cerca(img.at(kCarrilX, kCarrilY), bajo_el_velo(e2e::hex(0x3A4E80)), 4);
  });
  ASSERT_TRUE(modal) << modal.error();
  EXPECT_TRUE(e2e::cerca(modal->at(kCarrilX, kCarrilY), bajo_el_velo(e2e::hex(0x3A4E80)), 4))
      << e2e::describir(modal->at(kCarrilX, kCarrilY));

  ASSERT_TRUE(s.escribir("rock rápido en mi menor"));
  // The description shown in the field, with the dialog at rest.
  auto escrito = s.cuadro_quieto(con_llm ? "" : nombre + "-escrito",
                                 [&](const e2e::Image& img) { return e2e::distintos(*modal, img) > 100; });
  ASSERT_TRUE(escrito) << escrito.error();
  if (con_llm) {
    ASSERT_TRUE(s.click(kChipX, kChipY));
    auto chip = s.cuadro_quieto(nombre + "-chip-on", [&](const e2e::Image& img) { return e2e::distintos(*escrito, img) > 20; });
    ASSERT_TRUE(chip) << chip.error();
  }
  ASSERT_TRUE(s.tecla("Return"));

  // The demo's project is written as the generated one takes its place; the scrim is gone.
  EXPECT_TRUE(e2e::esperar([&] { return fs::exists(s.proj_dir() / "demo_built_in.melvoproj"); }))
      << s.stderr_texto();
  // The new project's lanes, unveiled and done sliding in.
  auto nuevo = s.cuadro_quieto(nombre + "-generado", [&](const e2e::Image& img) {
    return carril_activo(img) && e2e::distintos(*antes, img) > 1000;
  });
  ASSERT_TRUE(nuevo) << nuevo.error();
  // The new project's first lane is the active one, unveiled.
  EXPECT_TRUE(e2e::cerca(nuevo->at(kCarrilX, kCarrilY), e2e::hex(0x3A4E80)))
      << e2e::describir(nuevo->at(kCarrilX, kCarrilY));

  ASSERT_TRUE(s.tecla("Escape"));
  const auto fin = s.esperar_fin(e2e::kLimiteFin);
  ASSERT_TRUE(fin) << fin.error();
  EXPECT_EQ(*fin, 0);
  // The quit writes the generated project beside the demo's.
  EXPECT_EQ(proyectos_escritos(s.proj_dir()), 2u);
}

TEST(E2eGenesis, UnaDescripcionCreaUnProyectoNuevo) {
  e2e::Sesion s("genesis");
  ASSERT_FALSE(s.fallo_servidor()) << *s.fallo_servidor();
  ASSERT_TRUE(s.arrancar()) << s.stderr_texto();
  generar(s, false, "local");
}

TEST(E2eGenesis, ConElModeloDeLenguajeSimulado) {
  e2e::Sesion s("genesis-llm");
  ASSERT_FALSE(s.fallo_servidor()) << *s.fallo_servidor();
  ASSERT_TRUE(s.arrancar({.env = {{"QUELT_LLM_BACKEND", "mock"}}})) << s.stderr_texto();
  generar(s, true, "llm");
}

}  // namespace
