// The WAV export renders on a worker: "wav" pressed while the song is being rendered ahead of
// Space leaves the window drawing and taking keys while the status line says the export is under
// way, and the file it writes is, byte for byte, the one the render on the caller's thread gives.
// Escape or the stop button stop an export and nothing is written; closing the window during one
// quits at once. The status line is read as a screen reader reads it (the piano roll's
// description), which also finds the buttons. The program runs on two processors: its renders
// would otherwise take every core from the scenarios beside it.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <melvo_app/io.hpp>
#include <melvo_app_vistral/audio.hpp>
#include <melvo_synth/wav.hpp>

#include "canciones.hpp"
#include "lector.hpp"
#include "sesion.hpp"

namespace {

namespace e2e = melvo_e2e;
namespace fs = std::filesystem;
namespace vt = vistral_ui_testing;
using namespace std::chrono_literals;

// The files of a folder, by name.
std::vector<std::string> archivos(const fs::path& carpeta) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(carpeta)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// The WAV file the synchronous export wrote for the score in `tema`: the bank as the program loads
// it (MELVO_SF2, every track's General MIDI program, at the device's rate) and the render through
// it at 44.1 kHz, on this thread.
std::string wav_sincrono(const fs::path& tema, std::uint32_t rate_del_dispositivo, const fs::path& destino) {
  auto score = melvo_app::io::load_score(tema);
  EXPECT_TRUE(score.has_value());
  if (!score) return {};
  ::setenv("MELVO_SF2", e2e::kBanco.c_str(), 1);
  const auto [sf2, etiqueta] = melvo_app_vistral::audio::load_sf2(score->tracks, rate_del_dispositivo);
  EXPECT_EQ(etiqueta, "engine sf2 TimGM6mb.sf2");
  const auto buffer = melvo_app_vistral::audio::render_with_wave(*score, sf2, 44100);
  EXPECT_TRUE(melvo_synth::wav::write_wav(buffer, destino));
  return e2e::leer(destino);
}

// The device's rate, from the program's start-up line "… device 48000 Hz / 2 ch".
std::uint32_t rate_del_dispositivo(const e2e::Sesion& s) {
  const auto linea = s.esperar_linea("melvo · Space = play · device ");
  if (!linea) return 0;
  const std::size_t at = linea->find("device ") + 7;
  return static_cast<std::uint32_t>(std::stoul(linea->substr(at)));
}

// Where the toolbar's play button stands in the window (it reads "stop" while an export runs or the
// song plays, "play" otherwise, at one width).
std::optional<std::array<int, 4>> boton_de_play(vt::ClienteAtspi& cliente) {
  std::optional<std::array<int, 4>> donde;
  cliente.arbol_cuando([&](const std::vector<vt::NodoAtspi>& nodos) {
    for (const auto& n : nodos)
      if (n.rol == "push button" && (n.nombre == "play" || n.nombre == "stop") && n.ventana) donde = n.ventana;
    return donde.has_value();
  });
  return donde;
}

TEST(E2eExportar, WavMientrasSeMezclaLaCancionLaVentanaSigueYElArchivoEsElDeLaMezclaSincrona) {
  if (!fs::exists(e2e::kBanco)) GTEST_SKIP() << e2e::kBanco << " missing (timgm6mb-soundfont)";
  e2e::Sesion s("exportar");
  ASSERT_FALSE(s.fallo_servidor()) << *s.fallo_servidor();
  e2e::Lector lector;
  const fs::path tema = s.tmp() / "tema.json";
  ASSERT_TRUE(melvo_app::io::write_score(e2e::cancion_de_banco(12, 600.0f), tema));
  // The program says when a render has begun on its worker (MELVO_DEBUG_MEZCLA).
  e2e::arrancar_con_lector(
      s, lector,
      {{"MELVO_SCORE_JSON", tema.string()}, {"MELVO_SF2", e2e::kBanco.string()}, {"MELVO_DEBUG_MEZCLA", "1"}}, 2);
  if (HasFatalFailure()) return;
  vt::ClienteAtspi& cliente = *lector.cliente;
  const std::uint32_t rate = rate_del_dispositivo(s);
  ASSERT_GT(rate, 0u) << s.stderr_texto();
  const fs::path wav = s.tmp() / "tema.wav";

  // The piano roll, whose status line the screen reader reads, at rest below the ruler (the
  // status line is on the ruler's row); the bank loads and the song is rendered ahead of Space
  // meanwhile, for seconds.
  const int bajo_la_regla = e2e::kCuerpoY + 28;
  ASSERT_TRUE(s.click(e2e::kCarrilNombreX, e2e::kCarrilNombreY));
  ASSERT_TRUE(e2e::estado_que_empieza(cliente, "Space = play"));
  auto antes = s.cuadro_quieto("antes", {}, e2e::kLimite, bajo_la_regla);
  ASSERT_TRUE(antes) << antes.error();
  ASSERT_TRUE(s.esperar_linea("melvo · mezcla ")) << "the song is not being rendered ahead of Space\n"
                                                 << s.stderr_texto();

  // "wav" (past the window's right edge: pressed as a screen reader presses it); the status line
  // says the export runs, and Tab follows at once, so the key reaches the window while the export
  // (seconds) runs however slowly this machine reads frames. Tab shows the next track's notes, in
  // a frame whose toolbar offers to stop the export.
  ASSERT_TRUE(e2e::pulsar_boton(cliente, "wav"));
  ASSERT_TRUE(e2e::estado_que_empieza(cliente, "exportando…")) << s.stderr_texto();
  ASSERT_TRUE(s.tecla("Tab"));
  auto otra = s.cuadro_cuando("exportando-otra-pista",
                              [&](const e2e::Image& img) { return e2e::distintos(*antes, img, bajo_la_regla) > 0; });
  ASSERT_TRUE(otra) << otra.error();

  // Then the file, and standard error and the status line say where it went.
  ASSERT_TRUE(s.esperar_linea("melvo · wav → " + wav.string() + " (", std::chrono::minutes(3))) << s.stderr_texto();
  const auto hecho = e2e::estado_que_empieza(cliente, "wav → ");
  ASSERT_TRUE(hecho) << s.stderr_texto();
  EXPECT_EQ(hecho->rfind("wav → " + wav.string() + " · ", 0), 0u) << *hecho;
  auto final = s.cuadro_guardado("exportado");
  ASSERT_TRUE(final) << final.error();
  const auto boton = boton_de_play(cliente);
  ASSERT_TRUE(boton) << "no play button among the window's objects";
  const auto [bx, by, bw, bh] = *boton;
  EXPECT_GT(e2e::distintos_en(*antes, *otra, bx, by, bx + bw, by + bh), 0)
      << "the key's frame does not offer to stop: it was drawn after the export";
  EXPECT_GT(e2e::distintos_en(*otra, *final, bx, by, bx + bw, by + bh), 0)
      << "the toolbar's button still offers to stop once the export has ended";
  const std::string esperado = wav_sincrono(tema, rate, s.tmp() / "sincrono.wav");
  ASSERT_GT(esperado.size(), 44u);
  EXPECT_TRUE(e2e::leer(wav) == esperado) << "the export is not the synchronous render's: " << e2e::tamano(wav)
                                          << " bytes against " << esperado.size();

  ASSERT_TRUE(s.tecla("Escape"));
  ASSERT_TRUE(s.tecla("Escape"));
  const auto fin = s.esperar_fin(e2e::kLimiteFin);
  ASSERT_TRUE(fin) << fin.error();
  EXPECT_EQ(*fin, 0);
}

TEST(E2eExportar, EscapeOStopDetienenLaExportacionSinArchivoYCerrarLaVentanaSaleEnSeguida) {
  if (!fs::exists(e2e::kBanco)) GTEST_SKIP() << e2e::kBanco << " missing (timgm6mb-soundfont)";
  e2e::Sesion s("exportar-parar");
  ASSERT_FALSE(s.fallo_servidor()) << *s.fallo_servidor();
  e2e::Lector lector;
  const fs::path tema = s.tmp() / "tema.json";
  ASSERT_TRUE(melvo_app::io::write_score(e2e::cancion_de_banco(12, 300.0f), tema));
  e2e::arrancar_con_lector(s, lector, {{"MELVO_SCORE_JSON", tema.string()}, {"MELVO_SF2", e2e::kBanco.string()}}, 2);
  if (HasFatalFailure()) return;
  vt::ClienteAtspi& cliente = *lector.cliente;
  const auto en_la_carpeta = archivos(s.tmp());
  const fs::path wav = s.tmp() / "tema.wav";

  // Where the overview's toolbar has "wav" and the play button: the presses below are clicks
  // there, a moment apart, the export (seconds) still under way.
  const auto boton_wav = e2e::centro_de_boton(cliente, {"wav"});
  const auto boton_play = e2e::centro_de_boton(cliente, {"play", "stop"});
  ASSERT_TRUE(boton_wav && boton_play) << "the toolbar's buttons are not among the window's objects";
  const auto pulsar = [&](const std::pair<int, int>& b) { return s.click(b.first, b.second); };
  // The piano roll's status line, then back to the overview: another status first, so that the
  // one read afterwards is the press's.
  const auto estado_en_el_rollo = [&](const std::string& inicio, const std::string& cuadro) {
    EXPECT_TRUE(s.click(e2e::kCarrilNombreX, e2e::kCarrilNombreY));
    const auto estado = e2e::estado_que_empieza(cliente, inicio);
    EXPECT_TRUE(s.cuadro_quieto(cuadro, {}, e2e::kLimite, e2e::kCuerpoY + 28));
    EXPECT_TRUE(s.tecla("q"));
    EXPECT_TRUE(e2e::estado_que_empieza(cliente, "snap · "));
    EXPECT_TRUE(s.tecla("Escape"));
    return estado.has_value();
  };

  // 1. The play button reads "stop" while the export runs, and stops it.
  ASSERT_TRUE(pulsar(*boton_wav));
  ASSERT_TRUE(pulsar(*boton_play));
  ASSERT_TRUE(estado_en_el_rollo("wav cancelado", "parada-con-stop")) << s.stderr_texto();

  // 2. Escape stops it, and does not quit.
  ASSERT_TRUE(pulsar(*boton_wav));
  ASSERT_TRUE(s.tecla("Escape"));
  ASSERT_TRUE(estado_en_el_rollo("wav cancelado", "parada-con-escape")) << s.stderr_texto();

  // Nothing at the export's name, nothing half-written beside it, nothing said of a file.
  EXPECT_FALSE(fs::exists(wav));
  EXPECT_EQ(archivos(s.tmp()), en_la_carpeta);
  EXPECT_EQ(s.stderr_texto().find("melvo · wav"), std::string::npos) << s.stderr_texto();

  // 3. Closing the window while an export runs quits at once, and writes no file either.
  ASSERT_TRUE(pulsar(*boton_wav));
  ASSERT_TRUE(s.pedir_cierre());
  const auto fin = s.esperar_fin(e2e::kLimiteFin);
  ASSERT_TRUE(fin) << fin.error() << "\n" << s.stderr_texto();
  EXPECT_EQ(*fin, 0) << s.stderr_texto();
  EXPECT_FALSE(fs::exists(wav));
  EXPECT_EQ(s.stderr_texto().find("Sanitizer"), std::string::npos) << s.stderr_texto();
}

}  // namespace
