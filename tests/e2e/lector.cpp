/*
 * Brings the program up under a screen reader and finds, reads and presses its controls through
 * the accessibility tree. arrancar_con_lector has to succeed first, since it fills the Lector
 * whose client the other functions take. Searches hand a predicate to arbol_cuando, and most then
 * look again through the list it returns to tell a match from a time-out. esperar_nodo is the base
 * of the button and status helpers and records a test failure when nothing matches, while
 * centro_de_boton searches on its own and just returns nothing.
 */
#include "lector.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

namespace melvo_e2e {

namespace vt = vistral_ui_testing;
using namespace std::chrono_literals;

void arrancar_con_lector(Sesion& s, Lector& l, std::vector<std::pair<std::string, std::string>> env,
                         int procesadores) {
  // The desktop and the client stay in `l`, so a second start with the same Lector reuses both and
  // launches the program alone.
  if (!l.escritorio) {
    auto escritorio = vt::EscritorioAccesible::start(s.display(), s.tmp() / "a11y");
    // A failed ASSERT leaves this function but not the test that called it, so a caller has to
    // check for a fatal failure before using l.cliente.
    ASSERT_TRUE(escritorio.has_value()) << escritorio.error();
    l.escritorio.emplace(std::move(*escritorio));
  }
  Arranque arranque{.env = std::move(env), .procesadores = procesadores};
  const bool con_audio = std::any_of(arranque.env.begin(), arranque.env.end(),
                                     [](const auto& e) { return e.first == "SDL_AUDIODRIVER"; });
  // Added when the caller named no driver, whatever value a named one has.
  if (!con_audio) arranque.env.emplace_back("SDL_AUDIODRIVER", "dummy");
  // The desktop's DISPLAY and XDG_RUNTIME_DIR are held back, so the session's own settings for
  // those two aren't overridden from here.
  for (auto& [k, v] : l.escritorio->env())
    if (k != "DISPLAY" && k != "XDG_RUNTIME_DIR") arranque.env.emplace_back(k, v);
  ASSERT_TRUE(s.arrancar(arranque)) << s.stderr_texto();
  if (!l.cliente) {
    auto cliente = vt::ClienteAtspi::start(*l.escritorio);
    ASSERT_TRUE(cliente.has_value()) << cliente.error();
    l.cliente.emplace(std::move(*cliente));
    auto r = l.cliente->pedir("estado ScreenReaderEnabled true");
    ASSERT_TRUE(r.ok) << r.texto;
  }
  auto r = l.cliente->pedir("esperar-app melvo 30", 40s);
  ASSERT_TRUE(r.ok) << r.texto << "\n" << s.stderr_texto();
}

std::optional<vt::NodoAtspi> esperar_nodo(vt::ClienteAtspi& cliente, const std::string& rol, const std::string& inicio,
                                          bool por_descripcion) {
  const auto hallar = [&](const std::vector<vt::NodoAtspi>& nodos) -> const vt::NodoAtspi* {
    for (const auto& n : nodos) {
      const std::string& texto = por_descripcion ? n.descripcion : n.nombre;
      if ((rol.empty() || n.rol == rol) && texto.starts_with(inicio)) return &n;
    }
    return nullptr;
  };
  const auto nodos = cliente.arbol_cuando([&](const auto& n) { return hallar(n) != nullptr; });
  // The search runs again because the pointer found inside the predicate belongs to the list
  // passed there. This one points into `nodos`, so the node is returned as a copy.
  const auto* n = hallar(nodos);
  if (n == nullptr) {
    // The objects with a description first (the status line among them): a long list is cut short
    // in a CI log.
    std::string visto;
    for (const bool descritos : {true, false})
      for (const auto& x : nodos)
        if (x.descripcion.empty() != descritos) visto += x.rol + " «" + x.nombre + "» [" + x.descripcion + "]\n";
    ADD_FAILURE() << "no " << rol << " starting with «" << inicio << "» among:\n" << visto;
    return std::nullopt;
  }
  return *n;
}

std::optional<std::string> estado_que_empieza(vt::ClienteAtspi& cliente, const std::string& inicio) {
  auto n = esperar_nodo(cliente, "", inicio, true);
  if (!n) return std::nullopt;
  return n->descripcion;
}

std::optional<std::string> pulsar_hasta_estado(vt::ClienteAtspi& cliente, const std::string& nombre,
                                               const std::string& inicio) {
  const auto hallar = [&](const std::vector<vt::NodoAtspi>& nodos) -> const vt::NodoAtspi* {
    for (const auto& n : nodos)
      if (n.descripcion.starts_with(inicio)) return &n;
    return nullptr;
  };
  // On a busy machine the button read may be one the window has rebuilt since (its rows still
  // sliding in): that press is lost, so it is made again on the button as the window shows it now.
  for (int intento = 0; intento < 3; ++intento) {
    auto b = esperar_nodo(cliente, "push button", nombre);
    if (!b) return std::nullopt;
    // A refused click goes straight to the next attempt, while an accepted one gives the status 10
    // s to appear.
    if (!cliente.pedir("accion " + b->ruta + " click").ok) continue;
    const auto nodos = cliente.arbol_cuando([&](const auto& n) { return hallar(n) != nullptr; }, 10s);
    if (const auto* n = hallar(nodos)) return n->descripcion;
  }
  // After three attempts this waits once more, and records the failure with the list of nodes if
  // the status still hasn't come.
  return estado_que_empieza(cliente, inicio);
}

bool pulsar_boton(vt::ClienteAtspi& cliente, const std::string& nombre) {
  auto b = esperar_nodo(cliente, "push button", nombre);
  return b && cliente.pedir("accion " + b->ruta + " click").ok;
}

std::optional<std::pair<int, int>> centro_de_boton(vt::ClienteAtspi& cliente, const std::vector<std::string>& nombres) {
  std::optional<std::pair<int, int>> centro;
  cliente.arbol_cuando([&](const std::vector<vt::NodoAtspi>& nodos) {
    for (const auto& n : nodos) {
      if (n.rol != "push button" || !n.ventana) continue;
      // Names must match whole here, not by their start as in esperar_nodo.
      if (std::find(nombres.begin(), nombres.end(), n.nombre) == nombres.end()) continue;
      const auto [x, y, w, h] = *n.ventana;
      // Integer halves: x = 100 and w = 51 give 125. The centre is stored from inside the
      // predicate, so it stays empty if no button turns up.
      centro = std::pair{x + w / 2, y + h / 2};
      return true;
    }
    return false;
  });
  return centro;
}

}  // namespace melvo_e2e
