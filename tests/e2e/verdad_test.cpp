// What the window says is what happened: a loop longer than the song loops (and one that starts
// where the song has ended is refused, with the reason in the status line), an export names the
// whole path it went to, a generation that reached no language model says so, a broken score
// file's reason reads in Spanish, and the version history draws a branch as a branch. The status
// line is read as a screen reader reads it (the piano roll's description), the toasts from the
// frames; frames are kept at 800, 1200 and 1920 px.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include <vistral_ui_testing/atspi.hpp>

#include "lector.hpp"
#include "sesion.hpp"

namespace {

namespace e2e = melvo_e2e;
namespace fs = std::filesystem;
namespace vt = vistral_ui_testing;
using e2e::Lector;
using e2e::arrancar_con_lector;
using e2e::esperar_nodo;
using e2e::estado_que_empieza;

// A screen wide enough for a 1920 px window.
constexpr const char* kPantallaAncha = "2048x1200x24";
// The generation dialog's "IA real (LLM) · off" chip at 1200 × 640.
constexpr int kChipX = 645;
constexpr int kChipY = 480;
// The top of the first version row in the left drawer beside the piano roll (the rows are 30 px
// high), and an empty cell of the roll.
constexpr int kPrimeraVersionY = 212;
constexpr int kCeldaX = 1100;
constexpr int kCeldaY = 110;

// ---- frames ----------------------------------------------------------------------------------

// Where the piano roll's playhead stands, in beats of its loop [0, `fin`): the light yellow line's
// column over the grid, placed between the ends of the loop's mark on the ruler. None without
// either.
std::optional<double> beat_del_cabezal(const e2e::Image& img, double fin) {
  const int ancho = static_cast<int>(img.width);
  // The loop's mark: a yellow band 4 px high on the ruler's lower edge.
  const int marca_y = e2e::kCuerpoY + 26;
  int x0 = -1;
  int x1 = -1;
  for (int x = 0; x < ancho; ++x) {
    const e2e::Rgba p = img.at(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(marca_y));
    if (p[0] > 200 && p[1] > 170 && p[2] < 110) {
      if (x0 < 0) x0 = x;
      x1 = x;
    }
  }
  if (x0 < 0 || x1 - x0 < 50) return std::nullopt;
  int mejor = -1;
  int cuenta_mejor = 0;
  for (int x = x0; x <= x1 + 2 && x < ancho; ++x) {
    int cuenta = 0;
    for (int y = e2e::kCuerpoY + 40; y < static_cast<int>(img.height) - 20; ++y) {
      const e2e::Rgba p = img.at(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y));
      if (p[0] > 220 && p[1] > 205 && p[2] > 80 && p[2] < 170) ++cuenta;
    }
    if (cuenta > cuenta_mejor) {
      cuenta_mejor = cuenta;
      mejor = x;
    }
  }
  if (cuenta_mejor < 150) return std::nullopt;
  return fin * static_cast<double>(mejor - x0) / static_cast<double>(x1 + 1 - x0);
}

// The pixels of the loop's mark (the yellow band on the ruler's lower edge) on the piano roll's ruler.
int pixeles_de_la_marca_de_loop(const e2e::Image& img) {
  const int marca_y = e2e::kCuerpoY + 26;
  int n = 0;
  for (int x = 0; x < static_cast<int>(img.width); ++x) {
    const e2e::Rgba p = img.at(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(marca_y));
    if (p[0] > 200 && p[1] > 170 && p[2] < 110) ++n;
  }
  return n;
}

// A toast in the bottom-right corner whose card is mostly `color`.
bool tarjeta(const e2e::Image& img, const e2e::Rgba& color) {
  const int w = static_cast<int>(img.width);
  return img.height >= 640 && e2e::pixeles_como(img, w - 330, 585, w - 20, 620, color, 10) > 31 * 35 / 2;
}

const e2e::Rgba kTarjetaDeExito = e2e::hex(0x1B4530);
const e2e::Rgba kTarjetaDeAviso = e2e::hex(0x553E14);
const e2e::Rgba kTarjetaDeError = e2e::hex(0x5E1F1F);

// Frames of the window at 800, 1200 and 1920 px wide, once `listo` holds at each width.
void tres_anchos(e2e::Sesion& s, const std::string& nombre, const e2e::Condicion& listo = {}) {
  for (const int ancho : {800, 1920, 1200}) {
    ASSERT_TRUE(s.redimensionar(ancho, 640));
    auto img = s.cuadro_quieto(nombre + "-" + std::to_string(ancho), [&](const e2e::Image& i) {
      return static_cast<int>(i.width) == ancho && (!listo || listo(i));
    });
    ASSERT_TRUE(img) << nombre << " at " << ancho << ": " << img.error();
  }
}

// ---- a loop longer than the song ----------------------------------------------------------------

TEST(E2eVerdad, UnLoopMasLargoQueLaCancionVuelveAEmpezar) {
  e2e::Sesion s("verdad-loop", kPantallaAncha);
  ASSERT_FALSE(s.fallo_servidor()) << *s.fallo_servidor();
  const fs::path salida = s.tmp() / "salida.raw";
  ASSERT_TRUE(s.arrancar({.env = {{"SDL_AUDIODRIVER", "disk"}, {"SDL_DISKAUDIOFILE", salida.string()}}}))
      << s.stderr_texto();
  ASSERT_TRUE(s.esperar_linea("melvo · Space = play · device ")) << s.stderr_texto();
  ASSERT_TRUE(s.mover(0, 0));

  // The demo lasts eight beats; in its piano roll "l" loops [0, 16), and the roll spans the loop.
  ASSERT_TRUE(s.click(e2e::kCarrilNombreX, e2e::kCarrilNombreY));
  auto rollo = s.cuadro_quieto("loop-piano-roll", [](const e2e::Image& img) {
    const e2e::Tramo regla = e2e::lienzo_en(img, e2e::kCuerpoY + 2);
    return regla.x1 - regla.x0 > 300;
  });
  ASSERT_TRUE(rollo) << rollo.error();
  ASSERT_TRUE(s.tecla("l"));
  ASSERT_TRUE(s.tecla("space"));
  // The playhead goes on past the song's end, through the silence after it (the last note's
  // release is over by beat 9) towards the loop's end.
  auto tras = s.cuadro_cuando("loop-1200-en-el-silencio", [](const e2e::Image& img) {
    const auto b = beat_del_cabezal(img, 16.0);
    return b && *b > 9.5 && *b < 15.0;
  });
  ASSERT_TRUE(tras) << tras.error();
  const std::uintmax_t en_silencio = e2e::tamano(salida);
  // Then it starts again from the loop's start, and the song sounds again.
  auto vuelta = s.cuadro_cuando("loop-1200-otra-vuelta", [](const e2e::Image& img) {
    const auto b = beat_del_cabezal(img, 16.0);
    return b && *b < 3.0;
  });
  ASSERT_TRUE(vuelta) << vuelta.error();
  EXPECT_TRUE(e2e::esperar([&] { return e2e::suena_desde(salida, en_silencio); })) << "the loop did not sound again";
  // Still looping past the song at 800 and 1920 px.
  for (const int ancho : {800, 1920}) {
    ASSERT_TRUE(s.redimensionar(ancho, 640));
    auto img = s.cuadro_cuando("loop-" + std::to_string(ancho) + "-en-el-silencio", [&](const e2e::Image& i) {
      const auto b = beat_del_cabezal(i, 16.0);
      return static_cast<int>(i.width) == ancho && b && *b > 9.0 && *b < 15.0;
    });
    ASSERT_TRUE(img) << ancho << ": " << img.error();
  }
  ASSERT_TRUE(s.tecla("space"));
  ASSERT_TRUE(s.tecla("Escape"));
  ASSERT_TRUE(s.tecla("Escape"));
  const auto fin = s.esperar_fin(e2e::kLimiteFin);
  ASSERT_TRUE(fin) << fin.error();
  EXPECT_EQ(*fin, 0);
}

// ---- what the window says -------------------------------------------------------------------------

TEST(E2eVerdad, LaVentanaDiceLoQuePaso) {
  e2e::Sesion s("verdad", kPantallaAncha);
  ASSERT_FALSE(s.fallo_servidor()) << *s.fallo_servidor();
  Lector lector;
  // A score file still to be written, deep in folders: the save path, and exports go beside it.
  const fs::path carpeta = s.tmp() / "una carpeta con un nombre bastante largo" / "sesiones de marzo con la banda";
  fs::create_directories(carpeta);
  const fs::path tema = carpeta / "tema.json";
  arrancar_con_lector(s, lector, {{"MELVO_SCORE_JSON", tema.string()}});
  if (HasFatalFailure()) return;
  vt::ClienteAtspi& cliente = *lector.cliente;

  ASSERT_TRUE(s.mover(0, 0));
  // The piano roll, whose status line a screen reader reads.
  ASSERT_TRUE(s.click(e2e::kCarrilNombreX, e2e::kCarrilNombreY));
  ASSERT_TRUE(estado_que_empieza(cliente, "Space = play"));

  // 1. The MIDI export's toast and status name the whole path; the card keeps its file name in
  // view by shortening the path from its start.
  auto mid = esperar_nodo(cliente, "push button", "mid");
  ASSERT_TRUE(mid);
  ASSERT_TRUE(cliente.pedir("accion " + mid->ruta + " click").ok);
  // The toast lasts four seconds, less than the screen reader may take on a busy machine: its frame
  // is read first.
  auto toast = s.cuadro_cuando("export-1200", [](const e2e::Image& i) { return tarjeta(i, kTarjetaDeExito); });
  ASSERT_TRUE(toast) << toast.error();
  const fs::path midi = carpeta / "tema.mid";
  const auto exportado = estado_que_empieza(cliente, "midi → ");
  ASSERT_TRUE(exportado) << s.stderr_texto();
  EXPECT_EQ(*exportado, "midi → " + midi.string());
  EXPECT_TRUE(e2e::Sesion::esperar_archivo(midi));

  // 2. Génesis with the language model on and no provider configured: the piece comes from the
  // rules, and the window says so in a warning toast and the status line.
  // Each input waits for the window to show the one before it: the dialog open (its scrim dims
  // most of the window), the description in its field, the chip turned on.
  auto sin_dialogo = s.cuadro_quieto("");
  ASSERT_TRUE(sin_dialogo) << sin_dialogo.error();
  ASSERT_TRUE(s.click(e2e::kGenesisX, e2e::kToolbarY));
  auto dialogo = s.cuadro_quieto("genesis-dialogo-1200", [&](const e2e::Image& i) {
    return e2e::distintos(*sin_dialogo, i) > static_cast<int>(i.width * i.height / 2);
  });
  ASSERT_TRUE(dialogo) << dialogo.error();
  ASSERT_TRUE(s.escribir("rock rápido en mi menor"));
  auto escrito = s.cuadro_quieto("", [&](const e2e::Image& i) { return e2e::distintos(*dialogo, i) > 100; });
  ASSERT_TRUE(escrito) << escrito.error();
  ASSERT_TRUE(s.click(kChipX, kChipY));
  auto chip = s.cuadro_quieto("", [&](const e2e::Image& i) { return e2e::distintos(*escrito, i) > 20; });
  ASSERT_TRUE(chip) << chip.error();
  ASSERT_TRUE(s.tecla("Return"));
  auto advertencia =
      s.cuadro_cuando("genesis-sin-modelo-1200", [](const e2e::Image& i) { return tarjeta(i, kTarjetaDeAviso); });
  ASSERT_TRUE(advertencia) << advertencia.error();
  const std::string aviso = "no se alcanzó ningún modelo de lenguaje: se usó el generador por reglas";
  // The new project's lanes, done sliding in (its first lane the active one), then its roll.
  auto lanes = s.cuadro_quieto("genesis-carriles", [](const e2e::Image& i) {
    return e2e::cerca(i.at(100, 160), e2e::hex(0x3A4E80));
  });
  ASSERT_TRUE(lanes) << lanes.error();
  // The generated piece has a row of sections above its lanes: its active lane's name is found
  // by the screen reader and clicked through it.
  auto activa = esperar_nodo(cliente, "push button", "\u25B6 ");
  ASSERT_TRUE(activa);
  ASSERT_TRUE(cliente.pedir("accion " + activa->ruta + " click").ok);
  const auto estado = estado_que_empieza(cliente, aviso);
  ASSERT_TRUE(estado) << "the status line does not say it";
  EXPECT_TRUE(std::regex_match(*estado, std::regex(aviso + R"( · génesis · \d+ pistas · \d+ notas)"))) << *estado;

  // Buttons are pressed through the screen reader, by their names.
  const auto pulsar = [&](const std::string& nombre) {
    auto b = esperar_nodo(cliente, "push button", nombre);
    ASSERT_TRUE(b) << nombre;
    ASSERT_TRUE(cliente.pedir("accion " + b->ruta + " click").ok) << nombre;
  };

  // 3. A new project's one track is empty: a loop there starts where the song has ended. It is
  // refused, and not set: the ruler draws no loop.
  pulsar("Abrir proyecto nuevo");
  ASSERT_TRUE(estado_que_empieza(cliente, "proyecto «proyecto 3» nuevo"));
  ASSERT_TRUE(s.tecla("l"));
  const auto rechazo = estado_que_empieza(cliente, "loop [0, 16) rechazado");
  ASSERT_TRUE(rechazo) << "the refusal is not in the status line";
  EXPECT_EQ(*rechazo, "loop [0, 16) rechazado: empieza donde la canción ya terminó (beat 0.0)");
  auto sin_loop = s.cuadro_quieto("loop-rechazado-1200");
  ASSERT_TRUE(sin_loop) << sin_loop.error();
  EXPECT_LT(pixeles_de_la_marca_de_loop(*sin_loop), 10) << "the refused loop is drawn on the ruler";

  // 4. Seal v1, add a note, seal v2; restore v1, add a note, restore v2 (which seals v3 on v1
  // first): the graph shows v3 and v2 as two branches of v1.
  const auto nota = [&] { ASSERT_TRUE(s.click(kCeldaX, kCeldaY)); };
  const auto esperar_estado = [&](const std::string& inicio) {
    EXPECT_TRUE(estado_que_empieza(cliente, inicio)) << inicio;
  };
  pulsar("\uFF0B guardar versi\u00F3n");
  esperar_estado("versión 1 sellada");
  nota();
  esperar_estado("added");
  pulsar("\uFF0B guardar versi\u00F3n");
  esperar_estado("versión 2 sellada");
  pulsar("versión 1");
  esperar_estado("versión restaurada");
  nota();
  esperar_estado("added");
  pulsar("versión 2");
  esperar_estado("versión 3 sellada · versión restaurada");
  const auto rotulos = cliente.arbol_cuando([](const auto& n) {
    return vt::buscar_nodo(n, "push button", "versión 3 · antes de restaurar") != nullptr;
  });
  EXPECT_NE(vt::buscar_nodo(rotulos, "push button", "versión 2  (actual)"), nullptr);
  EXPECT_NE(vt::buscar_nodo(rotulos, "push button", "versión 1"), nullptr);

  // In the graph the head's square (v2, second row) stands a lane to the right of the nodes of
  // v3 and v1 above and below it.
  const auto centro_x = [](const e2e::Image& img, int fila_y, const e2e::Rgba& color) -> std::optional<double> {
    double suma = 0;
    int n = 0;
    for (int y = fila_y + 8; y < fila_y + 22; ++y)
      for (int x = 46; x < 110; ++x)
        if (e2e::cerca(img.at(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y)), color, 12)) {
          suma += x;
          ++n;
        }
    if (n < 20) return std::nullopt;
    return suma / n;
  };
  const e2e::Rgba acento = e2e::hex(0x6E8CDC);
  const e2e::Rgba gris = e2e::hex(0xB4B8C8);
  const auto rama = [&](const e2e::Image& img) {
    const auto v3 = centro_x(img, kPrimeraVersionY, gris);
    const auto v2 = centro_x(img, kPrimeraVersionY + 30, acento);
    const auto v1 = centro_x(img, kPrimeraVersionY + 60, gris);
    return v3 && v2 && v1 && std::abs(*v3 - *v1) < 1.5 && std::abs(*v2 - *v3 - 10.0) < 1.5;
  };
  auto grafo = s.cuadro_quieto("versiones-rama-1200", rama);
  ASSERT_TRUE(grafo) << grafo.error();
  EXPECT_TRUE(rama(*grafo));
  tres_anchos(s, "versiones-rama", rama);

  // 5. A broken score file: its reason in Spanish in the status line and the toast.
  ASSERT_TRUE(s.tecla("Escape"));
  ASSERT_TRUE(s.tecla("Escape"));
  ASSERT_TRUE(s.esperar_fin(e2e::kLimiteFin));
  const fs::path roto = s.tmp() / "roto.json";
  { std::ofstream(roto) << R"({"tempo_bpm": 120, "tracks": [{"name": "ba)"; }
  arrancar_con_lector(s, lector, {{"MELVO_SCORE_JSON", roto.string()}});
  if (HasFatalFailure()) return;
  auto aviso_roto = s.cuadro_cuando("json-roto-1200", [](const e2e::Image& i) { return tarjeta(i, kTarjetaDeError); });
  ASSERT_TRUE(aviso_roto) << aviso_roto.error();
  ASSERT_TRUE(s.click(e2e::kCarrilNombreX, e2e::kCarrilNombreY));
  const auto roto_estado = estado_que_empieza(cliente, "no se pudo abrir ");
  ASSERT_TRUE(roto_estado);
  EXPECT_EQ(*roto_estado, "no se pudo abrir " + roto.string() +
                              ": el archivo se corta dentro de un texto (línea 1, columna 42) — se muestra la demo");
  ASSERT_TRUE(s.tecla("Escape"));
  ASSERT_TRUE(s.tecla("Escape"));
  ASSERT_TRUE(s.esperar_fin(e2e::kLimiteFin));
}

}  // namespace
