/*
 * Runs a private session bus for accessibility tests and questions it through a Python client. The
 * desktop must start first, since its env() hands the client the bus address. The client answers a
 * command with data lines and then one that starts with ok or error; the data lines of the tree
 * hold tab-separated fields and become NodoAtspi values.
 */
#include "vistral_ui_testing/atspi.hpp"

#include <thread>

#include <cstdlib>
#include <sstream>

namespace vistral_ui_testing {

namespace bp = base::process;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Empty fields are kept, so there is one more field than separators: "a,,b" gives "a", "" and "b",
// and an empty text gives one empty field. The fixed counts in caja and parse_nodo rely on this.
std::vector<std::string> campos(const std::string& linea, char sep) {
  std::vector<std::string> out;
  std::string actual;
  for (const char c : linea) {
    if (c == sep) {
      out.push_back(std::move(actual));
      actual.clear();
    } else {
      actual += c;
    }
  }
  out.push_back(std::move(actual));
  return out;
}

// Needs exactly four parts: "10,35,80,30" gives {10, 35, 80, 30}, while "-" is a single part and
// gives none. A part that isn't a number reads as 0.
std::optional<std::array<int, 4>> caja(const std::string& texto) {
  const auto p = campos(texto, ',');
  if (p.size() != 4) return std::nullopt;
  std::array<int, 4> out{};
  for (std::size_t i = 0; i < 4; ++i) out[i] = std::atoi(p[i].c_str());
  return out;
}

}  // namespace

std::expected<EscritorioAccesible, std::string> EscritorioAccesible::start(const std::string& display,
                                                                           const fs::path& runtime_dir) {
  std::error_code ec;
  fs::create_directories(runtime_dir, ec);
  // This folder becomes XDG_RUNTIME_DIR, which must be accessible to its owner alone.
  fs::permissions(runtime_dir, fs::perms::owner_all, fs::perm_options::replace, ec);
  bp::StartCommand cmd;
  cmd.program = "dbus-daemon";
  // With --nofork the daemon stays our direct child, so it ends with the RunningChild;
  // --print-address=1 writes the address to standard output, where read_line waits for it.
  cmd.args = {"--session", "--nofork", "--print-address=1"};
  // The launcher puts the accessibility bus's socket in the runtime folder: tests running side by
  // side never share one.
  // The launcher keeps IsEnabled in the desktop's settings: with settings in memory only and a
  // home of the test's own, a test never changes the user's and starts with nobody listening.
  cmd.env = {{"DISPLAY", display},
             {"XDG_RUNTIME_DIR", runtime_dir.string()},
             {"HOME", runtime_dir.string()},
             {"XDG_CONFIG_HOME", (runtime_dir / "config").string()},
             {"XDG_CACHE_HOME", (runtime_dir / "cache").string()},
             {"GSETTINGS_BACKEND", "memory"},
             {"DBUS_SESSION_BUS_ADDRESS", ""},
             {"AT_SPI_BUS_ADDRESS", ""}};
  auto daemon = RunningChild::start(std::move(cmd));
  if (!daemon) return std::unexpected("dbus-daemon: " + daemon.error());
  auto address = daemon->read_line(20s);
  if (!address || address->empty()) {
    // Collects standard error for the message, killing the daemon if it is still running after a
    // second.
    const ChildResult r = daemon->finish(1s);
    return std::unexpected("dbus-daemon gave no address: " + r.err);
  }
  return EscritorioAccesible(std::move(*daemon), std::move(*address), display, runtime_dir);
}

std::vector<std::pair<std::string, std::string>> EscritorioAccesible::env() const {
  return {{"DISPLAY", display_},
          {"DBUS_SESSION_BUS_ADDRESS", address_},
          {"XDG_RUNTIME_DIR", dir_.string()},
          {"AT_SPI_BUS_ADDRESS", ""}};
}

std::expected<ClienteAtspi, std::string> ClienteAtspi::start(const EscritorioAccesible& escritorio) {
  bp::StartCommand cmd;
  // Debian's own interpreter: pyatspi and GObject's bindings are its packages.
  cmd.program = "/usr/bin/python3";
  cmd.args = {VISTRAL_UI_TESTING_ATSPI_CLIENT};
  cmd.env = escritorio.env();
  // Keeps Python from writing .pyc files for the modules the client imports.
  cmd.env.emplace_back("PYTHONDONTWRITEBYTECODE", "1");
  auto child = RunningChild::start(std::move(cmd));
  if (!child) return std::unexpected("atspi client: " + child.error());
  return ClienteAtspi(std::move(*child));
}

// Sends one command and gathers lines until a status line, so a data line must not itself start
// with ok or error. "error no bus" gives ok false and texto "no bus". On a time-out, the lines
// gathered so far stay in lineas.
ClienteAtspi::Respuesta ClienteAtspi::pedir(const std::string& comando, std::chrono::milliseconds limite) {
  Respuesta r;
  if (!child_.write(comando + "\n")) {
    r.texto = "the client is gone";
    return r;
  }
  const auto fin = std::chrono::steady_clock::now() + limite;
  while (std::chrono::steady_clock::now() < fin) {
    const auto resto = std::chrono::duration_cast<std::chrono::milliseconds>(fin - std::chrono::steady_clock::now());
    // The cast rounds down, so less than a millisecond left would become 0 and the read would not
    // wait at all.
    auto linea = child_.read_line(std::max(resto, std::chrono::milliseconds(1)));
    if (!linea) break;
    if (linea->starts_with("ok")) {
      r.ok = true;
      // Skips the status word and one separator: "ok 12" gives "12", a bare "ok" an empty text.
      r.texto = linea->size() > 3 ? linea->substr(3) : "";
      return r;
    }
    if (linea->starts_with("error")) {
      r.texto = linea->size() > 6 ? linea->substr(6) : "";
      return r;
    }
    r.lineas.push_back(std::move(*linea));
  }
  r.texto = "no answer to \"" + comando + "\"";
  return r;
}

// Fetches the whole tree again about every 100 ms. The last tree is returned even if listo never
// accepted it, so callers must check the result; a limit of zero returns an empty list without
// asking.
std::vector<NodoAtspi> ClienteAtspi::arbol_cuando(const std::function<bool(const std::vector<NodoAtspi>&)>& listo,
                                                 std::chrono::milliseconds limite, std::string* error) {
  std::vector<NodoAtspi> nodos;
  const auto fin = std::chrono::steady_clock::now() + limite;
  while (std::chrono::steady_clock::now() < fin) {
    nodos = arbol(error);
    if (listo(nodos)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return nodos;
}

std::vector<NodoAtspi> ClienteAtspi::arbol(std::string* error) {
  auto r = pedir("arbol");
  std::vector<NodoAtspi> out;
  if (!r.ok) {
    if (error != nullptr) *error = r.texto;
    return out;
  }
  for (const auto& l : r.lineas)
    if (auto n = parse_nodo(l)) out.push_back(std::move(*n));
  return out;
}

std::optional<NodoAtspi> parse_nodo(const std::string& linea) {
  const auto c = campos(linea, '\t');
  if (c.size() != 12 || c[0] != "nodo") return std::nullopt;
  NodoAtspi n;
  n.ruta = c[1];
  n.padre = c[2];
  n.indice = std::atoi(c[3].c_str());
  n.rol = c[4];
  n.nombre = c[5];
  n.descripcion = c[6];
  n.ventana = caja(c[7]);
  n.pantalla = caja(c[8]);
  // A "-" marks an absent list or value. Without this test, campos would return "-" itself as a
  // state or an action.
  if (c[9] != "-")
    for (auto& e : campos(c[9], ',')) n.estados.insert(std::move(e));
  if (c[10] != "-") n.acciones = campos(c[10], ',');
  if (c[11] != "-") n.valor = std::strtod(c[11].c_str(), nullptr);
  return n;
}

// The result points into nodos, so it is valid only while that vector lives unchanged. With
// several matches, the first in list order wins.
const NodoAtspi* buscar_nodo(const std::vector<NodoAtspi>& nodos, const std::string& rol, const std::string& nombre) {
  for (const auto& n : nodos)
    if (n.rol == rol && n.nombre == nombre) return &n;
  return nullptr;
}

}  // namespace vistral_ui_testing
