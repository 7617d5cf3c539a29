#pragma once
// A private accessibility desktop for window tests: a session bus of the test's own, which starts
// the AT-SPI bus launcher and registry of at-spi2-core on demand, in a runtime folder of its own;
// and an assistive client (a Python program on pyatspi) that reads and drives an application on
// it as a screen reader would. Everything started here ends with the objects.
#include <array>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "vistral_ui_testing/child.hpp"

namespace vistral_ui_testing {

class EscritorioAccesible {
 public:
  // `runtime_dir` (created when missing) holds the buses' sockets; `display` is where the
  // launcher announces the accessibility bus too.
  static std::expected<EscritorioAccesible, std::string> start(const std::string& display,
                                                               const std::filesystem::path& runtime_dir);
  EscritorioAccesible(EscritorioAccesible&&) noexcept = default;
  EscritorioAccesible& operator=(EscritorioAccesible&&) noexcept = default;
  // The bus, the launcher and the registry share the bus's process group, which ends here.
  ~EscritorioAccesible() = default;

  // What a program on this desktop gets in its environment (AT_SPI_BUS_ADDRESS emptied, so one of
  // the test's own environment is not used).
  std::vector<std::pair<std::string, std::string>> env() const;
  const std::string& address() const { return address_; }

 private:
  EscritorioAccesible(RunningChild daemon, std::string address, std::string display, std::filesystem::path dir)
      : daemon_(std::move(daemon)), address_(std::move(address)), display_(std::move(display)), dir_(std::move(dir)) {}
  RunningChild daemon_;
  std::string address_;
  std::string display_;
  std::filesystem::path dir_;
};

// One object as the client read it.
struct NodoAtspi {
  std::string ruta;
  std::string padre;
  int indice = -1;
  std::string rol;     // AT-SPI's role name: "push button"
  std::string nombre;
  std::string descripcion;
  std::optional<std::array<int, 4>> ventana;   // x, y, width, height in window coordinates
  std::optional<std::array<int, 4>> pantalla;  // the same on the screen
  std::set<std::string> estados;
  std::vector<std::string> acciones;
  std::optional<double> valor;
};

class ClienteAtspi {
 public:
  static std::expected<ClienteAtspi, std::string> start(const EscritorioAccesible& escritorio);
  ClienteAtspi(ClienteAtspi&&) noexcept = default;
  ClienteAtspi& operator=(ClienteAtspi&&) noexcept = default;
  ~ClienteAtspi() = default;

  struct Respuesta {
    bool ok = false;
    std::string texto;                // after "ok " or "error "
    std::vector<std::string> lineas;  // the lines before the answer
  };
  // Sends one command (see the client's own description) and reads its answer; an error answer
  // when none came within `limite` (which should exceed the command's own wait).
  Respuesta pedir(const std::string& comando, std::chrono::milliseconds limite = std::chrono::seconds(30));
  // The application's objects, depth first; empty after an error (its text in `error`).
  std::vector<NodoAtspi> arbol(std::string* error = nullptr);
  // The objects once `listo` finds what it needs in them, read again every 100 ms (the tree is
  // published a moment after what changed it); the last ones read after `limite`.
  std::vector<NodoAtspi> arbol_cuando(const std::function<bool(const std::vector<NodoAtspi>&)>& listo,
                                      std::chrono::milliseconds limite = std::chrono::seconds(30),
                                      std::string* error = nullptr);

 private:
  explicit ClienteAtspi(RunningChild child) : child_(std::move(child)) {}
  RunningChild child_;
};

// Parses one "nodo" line of the client.
std::optional<NodoAtspi> parse_nodo(const std::string& linea);
// The first object with the role and name, if any.
const NodoAtspi* buscar_nodo(const std::vector<NodoAtspi>& nodos, const std::string& rol, const std::string& nombre);

}  // namespace vistral_ui_testing
