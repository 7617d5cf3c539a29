// The program as a screen reader sees it on the accessibility bus of a private desktop: found once
// a client listens, its window named by its title, its menu titles and toolbar buttons (every one
// named) readable where they are drawn, still where they are drawn after the window moves, and
// playback started from the play button's click action.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <vistral_ui_testing/atspi.hpp>

#include "sesion.hpp"

namespace {

namespace e2e = melvo_e2e;
namespace vt = vistral_ui_testing;
using namespace std::chrono_literals;

bool dentro(const vt::NodoAtspi& n, const vt::NodoAtspi& ventana) {
  if (!n.ventana || !ventana.ventana) return false;
  const auto [x, y, w, h] = *n.ventana;
  const auto [vx, vy, vw, vh] = *ventana.ventana;
  return w > 0 && h > 0 && x >= vx && y >= vy && x + w <= vx + vw && y + h <= vy + vh;
}

TEST(E2eAccesibilidad, UnLectorDePantallaLeeLaVentanaYPoneAReproducir) {
  e2e::Sesion s("accesibilidad");
  ASSERT_FALSE(s.fallo_servidor()) << *s.fallo_servidor();
  auto escritorio = vt::EscritorioAccesible::start(s.display(), s.tmp() / "a11y");
  ASSERT_TRUE(escritorio.has_value()) << escritorio.error();
  e2e::Arranque arranque{.env = {{"SDL_AUDIODRIVER", "dummy"}}};
  for (auto& [k, v] : escritorio->env())
    if (k != "DISPLAY" && k != "XDG_RUNTIME_DIR") arranque.env.emplace_back(k, v);
  ASSERT_TRUE(s.arrancar(arranque)) << s.stderr_texto();

  auto cliente = vt::ClienteAtspi::start(*escritorio);
  ASSERT_TRUE(cliente.has_value()) << cliente.error();
  auto r = cliente->pedir("estado ScreenReaderEnabled true");
  ASSERT_TRUE(r.ok) << r.texto;
  r = cliente->pedir("esperar-app melvo 30", 40s);
  ASSERT_TRUE(r.ok) << r.texto << "\n" << s.stderr_texto();

  std::string error;
  // The first frame is published a moment after the client listens.
  auto nodos = cliente->arbol_cuando(
      [](const auto& n) { return vt::buscar_nodo(n, "push button", "play") != nullptr; }, 30s, &error);
  const auto* ventana = vt::buscar_nodo(nodos, "frame", e2e::kTitulo);
  ASSERT_NE(ventana, nullptr) << "no frame named by the window's title " << error;
  ASSERT_TRUE(ventana->ventana.has_value());
  EXPECT_EQ((*ventana->ventana)[2], 1200);
  EXPECT_EQ((*ventana->ventana)[3], 640);

  // The menu titles and the toolbar's buttons, each where the window draws it.
  for (const char* titulo : {"Archivo", "Editar"}) {
    const auto* n = vt::buscar_nodo(nodos, "menu item", titulo);
    ASSERT_NE(n, nullptr) << titulo;
    EXPECT_TRUE(dentro(*n, *ventana)) << titulo;
    EXPECT_LT((*n->ventana)[1], e2e::kToolbarY - 15) << titulo << " not in the menu row";
    EXPECT_EQ(n->acciones, std::vector<std::string>{"click"}) << titulo;
  }
  // The toolbar's buttons, every one named: the labelled ones by their labels, the nine icon-only
  // ones by the words of their actions' menu items (mute and solo, which have none, by their own).
  const auto* barra = vt::buscar_nodo(nodos, "tool bar", "");
  ASSERT_NE(barra, nullptr);
  std::vector<std::string> nombres;
  for (const auto& n : nodos) {
    if (n.rol != "push button" || n.padre != barra->ruta) continue;
    EXPECT_FALSE(n.nombre.empty()) << "an unnamed button at " << (n.ventana ? (*n.ventana)[0] : -1);
    nombres.push_back(n.nombre);
    ASSERT_TRUE(n.ventana.has_value()) << n.nombre;
    EXPECT_TRUE(dentro(n, *barra) && dentro(n, *ventana)) << n.nombre;
    EXPECT_EQ(n.acciones, std::vector<std::string>{"click"}) << n.nombre;
  }
  for (const char* b : {"escuchar", "voz", "acordes", "play", "count-in", "pista", "mid", "wav", "Metrónomo", "Loop",
                        "Deshacer", "Rehacer", "Duplicar", "Borrar selección", "Silenciar pista activa",
                        "Solo de la pista activa", "Guardar"})
    EXPECT_NE(std::ranges::find(nombres, b), nombres.end()) << b;
  EXPECT_EQ(nombres.size(), 20u);  // the overview's bar: tools, transport, edit, track, file

  // The window moves: the screen positions a screen reader (or a magnifier following it) is told
  // move with it, the window positions stay.
  const auto* guardar = vt::buscar_nodo(nodos, "push button", "Guardar");
  ASSERT_NE(guardar, nullptr);
  ASSERT_TRUE(ventana->pantalla && guardar->pantalla && guardar->ventana);
  const int dx = (*ventana->pantalla)[0] + 57;
  const int dy = (*ventana->pantalla)[1] + 33;
  ASSERT_TRUE(vt::xdotool(s.display(), {"windowmove", "--sync", std::to_string(s.ventana()), std::to_string(dx),
                                        std::to_string(dy)}));
  const auto movido = cliente->arbol_cuando(
      [&](const auto& n) {
        const auto* v = vt::buscar_nodo(n, "frame", e2e::kTitulo);
        return v != nullptr && v->pantalla && (*v->pantalla)[0] == dx && (*v->pantalla)[1] == dy;
      },
      30s, &error);
  const auto* v2 = vt::buscar_nodo(movido, "frame", e2e::kTitulo);
  ASSERT_NE(v2, nullptr) << error;
  EXPECT_EQ(v2->pantalla, (std::array<int, 4>{dx, dy, 1200, 640}));
  const auto* g2 = vt::buscar_nodo(movido, "push button", "Guardar");
  ASSERT_NE(g2, nullptr);
  EXPECT_EQ(g2->ventana, guardar->ventana);
  EXPECT_EQ(g2->pantalla, (std::array<int, 4>{dx + (*guardar->ventana)[0], dy + (*guardar->ventana)[1],
                                              (*guardar->ventana)[2], (*guardar->ventana)[3]}));
  const auto* play = vt::buscar_nodo(nodos, "push button", "play");
  ASSERT_NE(play, nullptr);
  EXPECT_TRUE(dentro(*play, *ventana));
  EXPECT_EQ(play->acciones, std::vector<std::string>{"click"});

  // The status line lives in the piano roll: open the first lane's with its name button, as a
  // screen reader user would, then play from the toolbar.
  ASSERT_TRUE(s.click(e2e::kCarrilNombreX, e2e::kCarrilNombreY));
  nodos = cliente->arbol_cuando(
      [](const auto& n) {
        for (const auto& x : n)
          if (x.descripcion.starts_with("Space = play")) return true;
        return false;
      },
      30s, &error);
  const vt::NodoAtspi* rollo = nullptr;
  for (const auto& n : nodos)
    if (n.descripcion.starts_with("Space = play")) rollo = &n;
  ASSERT_NE(rollo, nullptr) << "no status line in the piano roll " << error;
  play = vt::buscar_nodo(nodos, "push button", "play");
  ASSERT_NE(play, nullptr);

  // Playback lasts as long as the song (a few seconds): what it says is read from the events as
  // they came, not from the tree afterwards.
  ASSERT_TRUE(cliente->pedir("escuchar object:property-change:accessible-name").ok);
  ASSERT_TRUE(cliente->pedir("escuchar object:property-change:accessible-description").ok);
  r = cliente->pedir("accion " + play->ruta + " click");
  ASSERT_TRUE(r.ok) << r.texto;
  EXPECT_EQ(r.texto, "true");
  r = cliente->pedir("esperar-dato object:property-change:accessible-name 20 stop");
  ASSERT_TRUE(r.ok) << r.texto;
  EXPECT_NE(r.texto.find("\t" + play->ruta + "\t"), std::string::npos) << "not the play button: " << r.texto;
  r = cliente->pedir("esperar-dato object:property-change:accessible-description 20 playing · ");
  EXPECT_TRUE(r.ok) << "the status line does not say it plays: " << r.texto;
  EXPECT_NE(r.texto.find("\t" + rollo->ruta + "\t"), std::string::npos) << r.texto;
  auto cuadro = s.cuadro_guardado("accesibilidad-reproduciendo");
  EXPECT_TRUE(cuadro.has_value()) << cuadro.error();
  EXPECT_TRUE(cliente->pedir("salir").ok);
}

}  // namespace
