// Importing a WAV file through the dialog: the path typed with blanks around it, a new lane shown as a
// waveform, and the save storing the clip beside the score under its content digest.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <melvo_app/demo.hpp>

#include "sesion.hpp"

namespace {

namespace e2e = melvo_e2e;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Appends the low `bytes` bytes of v, least significant first, the order WAV fields use. With v =
// 44100 (0xAC44) and bytes = 4 it appends 44 AC 00 00.
void le(std::string& b, std::uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) b.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// One second of a 440 Hz tone, mono PCM16 at 44100 Hz.
void escribir_wav(const fs::path& p) {
  constexpr std::uint32_t kRate = 44100;
  std::string datos;
  for (std::uint32_t i = 0; i < kRate; ++i) {
    const double v = 0.5 * std::sin(2.0 * 3.141592653589793 * 440.0 * i / kRate);
    // The cast to int16_t and then to uint16_t keeps the two's complement bits, so a negative
    // sample comes out of le() as its PCM16 bytes: -2 becomes 0xFFFE, written FE FF.
    le(datos, static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(v * 32767.0))), 2);
  }
  std::string b = "RIFF";
  // The RIFF size leaves out the 8 bytes of the tag and of the size itself: 36 more header bytes
  // plus 88200 of samples give 88236.
  le(b, static_cast<std::uint32_t>(36 + datos.size()), 4);
  b += "WAVEfmt ";
  le(b, 16, 4);
  le(b, 1, 2);  // PCM
  le(b, 1, 2);  // mono
  le(b, kRate, 4);
  // Bytes per second, 44100 × 2 = 88200. The two fields after it, 2 bytes per frame and 16 bits
  // per sample, have to agree with it.
  le(b, kRate * 2, 4);
  le(b, 2, 2);
  le(b, 16, 2);
  b += "data";
  le(b, static_cast<std::uint32_t>(datos.size()), 4);
  b += datos;
  // The stream is a temporary: it is flushed and closed at the end of this statement, so the file
  // is complete when the function returns.
  std::ofstream(p, std::ios::binary).write(b.data(), static_cast<std::streamsize>(b.size()));
}

TEST(E2eImportar, UnWavEsUnCarrilDeOndaYSeGuardaPorSuHuella) {
  e2e::Sesion s("importar");
  ASSERT_FALSE(s.fallo_servidor()) << *s.fallo_servidor();
  const fs::path song = s.tmp() / "song.json";
  const fs::path wav = s.tmp() / "tono.wav";
  escribir_wav(wav);
  ASSERT_TRUE(s.arrancar({.env = {{"MELVO_SCORE_JSON", song.string()}}})) << s.stderr_texto();
  // Nothing has written song.json yet, so the lanes to expect later are counted from the built-in
  // demo score, plus the imported one.
  const std::size_t demo = melvo_app::demo::demo_score().tracks.size();

  // Each step's frame is the window at rest once it shows the step's change.
  auto inicio = s.cuadro_quieto("");
  ASSERT_TRUE(inicio) << inicio.error();
  ASSERT_TRUE(s.click(e2e::kAbrirWavX, e2e::kToolbarY));
  // The predicate dereferences the previous step's frame, which is why the ASSERT on that frame
  // comes first.
  auto dialogo = s.cuadro_quieto("dialogo", [&](const e2e::Image& img) { return e2e::distintos(*inicio, img) > 1000; });
  ASSERT_TRUE(dialogo) << dialogo.error();
  ASSERT_TRUE(s.escribir("  " + wav.string() + "  "));
  auto escrito = s.cuadro_quieto("ruta-escrita", [&](const e2e::Image& img) { return e2e::distintos(*dialogo, img) > 100; });
  ASSERT_TRUE(escrito) << escrito.error();
  ASSERT_TRUE(s.tecla("Return"));
  auto carril = s.cuadro_quieto("carril-de-onda", [&](const e2e::Image& img) { return e2e::distintos(*escrito, img) > 1000; });
  ASSERT_TRUE(carril) << carril.error();

  ASSERT_TRUE(s.tecla("s"));
  ASSERT_TRUE(s.esperar_linea("melvo · saved → " + song.string())) << s.stderr_texto();
  const auto guardada = e2e::esperar_partitura(song, demo + 1);
  ASSERT_TRUE(guardada) << s.stderr_texto();
  // The imported lane is looked for at the end of the saved list, after the demo's own tracks.
  const auto& pista = guardada->tracks.back();
  EXPECT_EQ(pista.view, melvo_core::score::TrackView::Onda);
  ASSERT_TRUE(pista.audio);
  EXPECT_EQ(pista.audio->samples.size(), 44100u);
  EXPECT_EQ(pista.audio->sample_rate, 44100u);
  ASSERT_TRUE(pista.audio->hash);
  const std::string huella = *pista.audio->hash;
  EXPECT_EQ(huella.size(), 64u);
  EXPECT_EQ(huella.find_first_not_of("0123456789abcdef"), std::string::npos) << huella;
  // The digest is worked out again from the audio just loaded, so a stored hash that doesn't
  // belong to these samples fails here.
  EXPECT_EQ(huella, pista.audio->content_hash());
  const std::string texto = e2e::leer(song);
  EXPECT_NE(texto.find(huella), std::string::npos);
  EXPECT_TRUE(fs::is_regular_file(s.tmp() / "melvo-audio" / (huella + ".wav")));
  EXPECT_EQ(e2e::leer(s.tmp() / "melvo-audio" / (huella + ".wav")).substr(0, 4), "RIFF");

  // The save's toast in the corner.
  s.cuadro_quieto("final", e2e::tarjeta_en_la_esquina);
  ASSERT_TRUE(s.tecla("Escape"));
  ASSERT_TRUE(s.esperar_fin(e2e::kLimiteFin));
}

}  // namespace
