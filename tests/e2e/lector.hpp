#pragma once
// The program under a screen reader: an accessibility desktop on the session's X server, and a
// client that reads the window's objects as AT-SPI publishes them (after every full frame) and
// presses its buttons by their names.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <vistral_ui_testing/atspi.hpp>

#include "sesion.hpp"

namespace melvo_e2e {

struct Lector {
  std::optional<vistral_ui_testing::EscritorioAccesible> escritorio;
  std::optional<vistral_ui_testing::ClienteAtspi> cliente;
};

// Starts the program on an accessibility desktop with a listening screen reader, with `env` added
// to its environment (SDL's dummy audio driver unless `env` names another), on `procesadores`
// processors when not 0 (Arranque). Fails the test when any part does not come up.
void arrancar_con_lector(Sesion& s, Lector& l, std::vector<std::pair<std::string, std::string>> env,
                         int procesadores = 0);

// The first object of the role (any role when empty) whose name, or description, starts with
// `inicio`, once there is one; none, and a failure that lists what there was, after the time-out.
std::optional<vistral_ui_testing::NodoAtspi> esperar_nodo(vistral_ui_testing::ClienteAtspi& cliente,
                                                          const std::string& rol, const std::string& inicio,
                                                          bool por_descripcion = false);

// The piano roll's status line as a screen reader reads it, once it starts with `inicio`.
std::optional<std::string> estado_que_empieza(vistral_ui_testing::ClienteAtspi& cliente, const std::string& inicio);

// Presses the push button whose name starts with `nombre` through the screen reader until the
// status line starts with `inicio` (a few presses at most), and gives that line.
std::optional<std::string> pulsar_hasta_estado(vistral_ui_testing::ClienteAtspi& cliente, const std::string& nombre,
                                               const std::string& inicio);

// Presses the push button whose name starts with `nombre` through the screen reader.
bool pulsar_boton(vistral_ui_testing::ClienteAtspi& cliente, const std::string& nombre);

// The middle of the push button whose name is one of `nombres`, in window coordinates, once the
// screen reader finds one.
std::optional<std::pair<int, int>> centro_de_boton(vistral_ui_testing::ClienteAtspi& cliente,
                                                   const std::vector<std::string>& nombres);

}  // namespace melvo_e2e
