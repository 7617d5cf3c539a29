// Recording the voice from the microphone (the disk driver reading a made file): the meter card with
// its red dot while it records, and its "Detener" turning the take into a new waveform lane.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <melvo_app/demo.hpp>

#include "sesion.hpp"

namespace {

namespace e2e = melvo_e2e;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The meter card's "Detener" button (the card hangs at the top, centred, over the toolbar's lower edge).
constexpr int kDetenerX = 799;
constexpr int kDetenerY = 78;

// The card's clock ("0:00" as a take starts) and the band of its level bar.
constexpr int kRelojX0 = 495;
constexpr int kRelojX1 = 550;
constexpr int kRelojY0 = 68;
constexpr int kRelojY1 = 90;
constexpr int kNivelX0 = 540;
constexpr int kNivelX1 = 640;
constexpr int kNivelY0 = 70;
constexpr int kNivelY1 = 86;

int distintos_en_el_reloj(const e2e::Image& a, const e2e::Image& b) {
  return e2e::distintos_en(a, b, kRelojX0, kRelojY0, kRelojX1, kRelojY1);
}

// Five seconds of a 220 Hz tone as 32-bit floats: the microphone's input for the disk driver.
void escribir_microfono(const fs::path& p) {
  std::vector<float> muestras(5 * 48000);
  for (std::size_t i = 0; i < muestras.size(); ++i)
    muestras[i] = 0.4f * static_cast<float>(std::sin(2.0 * 3.141592653589793 * 220.0 * static_cast<double>(i) / 48000.0));
  std::ofstream(p, std::ios::binary)
      .write(reinterpret_cast<const char*>(muestras.data()), static_cast<std::streamsize>(muestras.size() * sizeof(float)));
}

TEST(E2eVoz, ElMedidorYDetenerDejanUnCarrilDeVoz) {
  e2e::Sesion s("voz");
  ASSERT_FALSE(s.fallo_servidor()) << *s.fallo_servidor();
  const fs::path song = s.tmp() / "song.json";
  const fs::path mic = s.tmp() / "microfono.raw";
  escribir_microfono(mic);
  ASSERT_TRUE(s.arrancar({.env = {{"MELVO_SCORE_JSON", song.string()},
                                  {"SDL_AUDIODRIVER", "disk"},
                                  {"SDL_DISKAUDIOFILE", (s.tmp() / "salida.raw").string()},
                                  {"SDL_DISKAUDIOFILEIN", mic.string()}}}))
      << s.stderr_texto();
  const std::size_t demo = melvo_app::demo::demo_score().tracks.size();

  ASSERT_TRUE(s.click(e2e::kVozX, e2e::kToolbarY));
  // The card recording, as a person sees it a second into the take: its dot lit, its level bar
  // showing the tone and its clock past the first frame's.
  const auto grabando = [](const e2e::Image& img) {
    return e2e::pixeles_como(img, 0, 50, 1200, 640, e2e::hex(0xE64646), 8) > 40 &&
           e2e::pixeles_como(img, kNivelX0, kNivelY0, kNivelX1, kNivelY1, e2e::hex(0x6E8CDC), 8) > 200;
  };
  auto primero = s.cuadro_cuando("", grabando);
  ASSERT_TRUE(primero) << primero.error() << s.stderr_texto();
  auto medidor = s.cuadro_cuando("medidor", [&](const e2e::Image& img) {
    return grabando(img) && distintos_en_el_reloj(*primero, img) > 0;
  });
  ASSERT_TRUE(medidor) << medidor.error() << s.stderr_texto();
  // The card's recording dot.
  EXPECT_GT(e2e::pixeles_como(*medidor, 0, 50, 1200, 640, e2e::hex(0xE64646), 8), 40);

  ASSERT_TRUE(s.click(kDetenerX, kDetenerY));
  auto carril = s.cuadro_quieto("carril-de-voz", [](const e2e::Image& img) {
    return e2e::pixeles_como(img, 0, 50, 1200, 640, e2e::hex(0xE64646), 8) < 10;
  });
  ASSERT_TRUE(carril) << carril.error();
  EXPECT_LT(e2e::pixeles_como(*carril, 0, 50, 1200, 640, e2e::hex(0xE64646), 8), 10);

  ASSERT_TRUE(s.tecla("s"));
  ASSERT_TRUE(s.esperar_linea("melvo · saved → " + song.string())) << s.stderr_texto();
  const auto guardada = e2e::esperar_partitura(song, demo + 1);
  ASSERT_TRUE(guardada) << s.stderr_texto();
  const auto& pista = guardada->tracks.back();
  EXPECT_EQ(pista.name, "voz " + std::to_string(demo + 1));
  EXPECT_EQ(pista.view, melvo_core::score::TrackView::Onda);
  ASSERT_TRUE(pista.audio);
  EXPECT_GT(pista.audio->samples.size(), 0u);

  // The save's toast in the corner.
  s.cuadro_quieto("final", e2e::tarjeta_en_la_esquina);
  ASSERT_TRUE(s.tecla("Escape"));
  ASSERT_TRUE(s.tecla("Escape"));
  ASSERT_TRUE(s.esperar_fin(e2e::kLimiteFin));
}

}  // namespace
