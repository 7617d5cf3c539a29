// The fake application's window as an assistive client sees it on the accessibility bus: found on
// the desktop once a client listens, named by its title, its controls with roles, names and
// extents that follow the window when it moves, the focus moved by Tab announced, and a click
// action run by the application.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <unistd.h>

#include "vistral_ui_testing/atspi.hpp"
#include "vistral_ui_testing/scene.hpp"
#include "vistral_ui_testing/xvfb.hpp"

namespace {

namespace vt = vistral_ui_testing;
namespace scene = vistral_ui_testing::scene;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kTitulo = "vistral · accesible";
constexpr const char* kAplicacion = "vistral_ui_fake_app";

struct CarpetaTemporal {
  fs::path ruta = fs::temp_directory_path() / ("vistral-atspi-" + std::to_string(::getpid()));
  CarpetaTemporal() { fs::create_directories(ruta); }
  ~CarpetaTemporal() {
    std::error_code ec;
    fs::remove_all(ruta, ec);
  }
};

// Lines of the application until one equals `want` or the time is up.
bool linea(vt::RunningChild& app, const std::string& want, std::chrono::milliseconds limit = 10s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end)
    if (auto l = app.read_line(200ms); l && *l == want) return true;
  return false;
}

// Where the window's inside is on the screen, as the X server says.
std::optional<std::pair<int, int>> posicion(const std::string& display, std::uint64_t window) {
  base::process::StartCommand cmd;
  cmd.program = "xdotool";
  cmd.args = {"getwindowgeometry", std::to_string(window)};
  cmd.env = {{"DISPLAY", display}};
  auto r = vt::run_child(std::move(cmd), "", 10s);
  std::smatch m;
  if (!r || !std::regex_search(r->out, m, std::regex(R"(Position: (-?\d+),(-?\d+))"))) return std::nullopt;
  return std::pair{std::stoi(m[1]), std::stoi(m[2])};
}

std::array<int, 4> caja(const scene::Box& b) {
  return {static_cast<int>(b.x), static_cast<int>(b.y), static_cast<int>(b.w), static_cast<int>(b.h)};
}

TEST(XvfbAtspi, AClientFindsReadsFocusesAndClicksTheWindow) {
  const CarpetaTemporal tmp;
  auto server = vt::Xvfb::start();
  ASSERT_TRUE(server.has_value()) << server.error();
  auto escritorio = vt::EscritorioAccesible::start(server->display(), tmp.ruta / "run");
  ASSERT_TRUE(escritorio.has_value()) << escritorio.error();

  base::process::StartCommand cmd;
  cmd.program = VISTRAL_UI_FAKE_APP;
  cmd.args = {"accesible"};
  cmd.env = escritorio->env();
  cmd.env.insert(cmd.env.end(), {{"SDL_VIDEODRIVER", "x11"}, {"ASAN_OPTIONS", "detect_leaks=0"}});
  auto app = vt::RunningChild::start(cmd);
  ASSERT_TRUE(app.has_value()) << app.error();
  auto window = vt::find_window(server->display(), kTitulo, 60s);
  ASSERT_TRUE(window.has_value()) << window.error();

  auto cliente = vt::ClienteAtspi::start(*escritorio);
  ASSERT_TRUE(cliente.has_value()) << cliente.error();
  // Nobody listens yet: the application keeps off the bus (and builds no tree).
  auto r = cliente->pedir("esperar-app " + std::string(kAplicacion) + " 1");
  EXPECT_FALSE(r.ok) << "on the desktop before any client listened";

  // A client says it listens, as a screen reader does when it starts.
  r = cliente->pedir("estado IsEnabled true");
  ASSERT_TRUE(r.ok) << r.texto;
  r = cliente->pedir("esperar-app " + std::string(kAplicacion) + " 30", 40s);
  ASSERT_TRUE(r.ok) << r.texto;
  EXPECT_EQ(r.texto, "/org/a11y/atspi/accessible/root");

  // The first frame is published a moment after the client listens.
  std::vector<vt::NodoAtspi> nodos;
  std::string error;
  const auto fin = std::chrono::steady_clock::now() + 20s;
  while (std::chrono::steady_clock::now() < fin) {
    nodos = cliente->arbol(&error);
    if (vt::buscar_nodo(nodos, "push button", "play") != nullptr) break;
    std::this_thread::sleep_for(100ms);
  }
  ASSERT_NE(vt::buscar_nodo(nodos, "push button", "play"), nullptr) << error;

  const auto* aplicacion = vt::buscar_nodo(nodos, "application", kAplicacion);
  ASSERT_NE(aplicacion, nullptr);
  // The frame is announced by the window's title, as a window manager shows it.
  const auto* ventana = vt::buscar_nodo(nodos, "frame", kTitulo);
  ASSERT_NE(ventana, nullptr) << "no frame named by the title";
  EXPECT_EQ(ventana->padre, aplicacion->ruta);
  EXPECT_EQ(ventana->ventana, (std::array<int, 4>{0, 0, 1200, 640}));
  const auto origen = posicion(server->display(), *window);
  ASSERT_TRUE(origen.has_value());

  struct Control {
    const char* rol;
    const char* nombre;
    scene::Box box;
    std::vector<std::string> acciones;
  };
  const std::vector<Control> controles = {
      {"menu bar", "", scene::kMenuBar, {}},
      {"menu item", "Archivo", scene::kMenuArchivo, {"click"}},
      {"menu item", "Editar", scene::kMenuEditar, {"click"}},
      {"tool bar", "", scene::kToolbar, {}},
      {"push button", "play", scene::kPlay, {"click", "focus"}},
      {"push button", "grabar", scene::kGrabar, {"click", "focus"}},
      {"status bar", scene::kEstadoParado, scene::kEstado, {}},
      {"slider", "volumen", scene::kVolumen, {}},
  };
  for (const auto& c : controles) {
    SCOPED_TRACE(std::string(c.rol) + " " + c.nombre);
    const auto* n = vt::buscar_nodo(nodos, c.rol, c.nombre);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->ventana, caja(c.box));
    const std::array<int, 4> en_pantalla{static_cast<int>(c.box.x) + origen->first,
                                         static_cast<int>(c.box.y) + origen->second, static_cast<int>(c.box.w),
                                         static_cast<int>(c.box.h)};
    EXPECT_EQ(n->pantalla, en_pantalla);
    EXPECT_TRUE(n->estados.contains("showing") && n->estados.contains("enabled"));
    EXPECT_EQ(n->acciones, c.acciones);
  }

  // The window is moved while nothing changes in it (no message, so no new frame): what is on
  // the screen where is told from where the window is now, not where it first opened.
  const auto nuevo = std::pair{origen->first + 137, origen->second + 91};
  ASSERT_TRUE(vt::xdotool(server->display(), {"windowmove", "--sync", std::to_string(*window),
                                              std::to_string(nuevo.first), std::to_string(nuevo.second)}));
  ASSERT_EQ(posicion(server->display(), *window), nuevo);
  const auto en_pantalla = [&](const std::vector<vt::NodoAtspi>& ns, const char* rol, const char* nombre) {
    const auto* n = vt::buscar_nodo(ns, rol, nombre);
    return n != nullptr ? n->pantalla : std::nullopt;
  };
  std::vector<vt::NodoAtspi> movidos;
  const auto limite = std::chrono::steady_clock::now() + 10s;
  do {
    movidos = cliente->arbol(&error);
    if (en_pantalla(movidos, "frame", kTitulo) == std::array<int, 4>{nuevo.first, nuevo.second, 1200, 640}) break;
    std::this_thread::sleep_for(100ms);
  } while (std::chrono::steady_clock::now() < limite);
  EXPECT_EQ(en_pantalla(movidos, "frame", kTitulo), (std::array<int, 4>{nuevo.first, nuevo.second, 1200, 640}))
      << error;
  for (const auto& c : controles) {
    SCOPED_TRACE(std::string("moved: ") + c.rol + " " + c.nombre);
    const auto* n = vt::buscar_nodo(movidos, c.rol, c.nombre);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->ventana, caja(c.box));
    EXPECT_EQ(n->pantalla, (std::array<int, 4>{static_cast<int>(c.box.x) + nuevo.first,
                                               static_cast<int>(c.box.y) + nuevo.second, static_cast<int>(c.box.w),
                                               static_cast<int>(c.box.h)}));
  }

  const auto* menubar = vt::buscar_nodo(nodos, "menu bar", "");
  EXPECT_EQ(vt::buscar_nodo(nodos, "menu item", "Editar")->padre, menubar->ruta);
  EXPECT_EQ(vt::buscar_nodo(nodos, "menu item", "Editar")->indice, 1);
  EXPECT_EQ(vt::buscar_nodo(nodos, "slider", "volumen")->valor, 80.0);
  const std::string play = vt::buscar_nodo(nodos, "push button", "play")->ruta;
  EXPECT_TRUE(vt::buscar_nodo(nodos, "push button", "play")->estados.contains("focusable"));
  EXPECT_FALSE(vt::buscar_nodo(nodos, "push button", "play")->estados.contains("focused"));

  // Tab moves the focus: the client hears it, on the control that has it.
  ASSERT_TRUE(cliente->pedir("escuchar object:state-changed:focused").ok);
  ASSERT_TRUE(vt::xdotool(server->display(), {"windowfocus", "--sync", std::to_string(*window)}));
  ASSERT_TRUE(vt::xdotool(server->display(), {"key", "Tab"}));
  r = cliente->pedir("esperar-evento object:state-changed:focused 20 play");
  ASSERT_TRUE(r.ok) << r.texto;
  EXPECT_TRUE(r.texto.starts_with("object:state-changed:focused\t" + play + "\tplay\tpush button\t1")) << r.texto;
  ASSERT_TRUE(vt::xdotool(server->display(), {"key", "Tab"}));
  r = cliente->pedir("esperar-evento object:state-changed:focused 20 grabar");
  ASSERT_TRUE(r.ok) << r.texto;
  EXPECT_NE(r.texto.find("\tgrabar\tpush button\t1\t"), std::string::npos) << r.texto;

  // The play button's click action plays: the application gets the button's message, the status
  // line says it plays, and the button's new name is announced.
  ASSERT_TRUE(cliente->pedir("escuchar object:property-change:accessible-name").ok);
  r = cliente->pedir("accion " + play + " click");
  ASSERT_TRUE(r.ok) << r.texto;
  EXPECT_EQ(r.texto, "true");
  EXPECT_TRUE(linea(*app, "mensaje play"));
  r = cliente->pedir("esperar-evento object:property-change:accessible-name 20 stop");
  ASSERT_TRUE(r.ok) << r.texto;
  EXPECT_TRUE(r.texto.starts_with("object:property-change:accessible-name\t" + play + "\tstop\t")) << r.texto;
  r = cliente->pedir("nombre " + play);
  EXPECT_TRUE(r.ok && r.texto == "stop") << r.texto;
  const auto despues = cliente->arbol(&error);
  EXPECT_NE(vt::buscar_nodo(despues, "status bar", scene::kEstadoSonando), nullptr) << error;
  EXPECT_EQ(vt::buscar_nodo(despues, "status bar", scene::kEstadoParado), nullptr);

  auto cap = vt::capture_window(server->display(), *window);
  ASSERT_TRUE(cap.has_value()) << cap.error();
  EXPECT_EQ(vt::save_png(cap->image, vt::frames_folder() / "xvfb-atspi-final.png"), "");
  EXPECT_TRUE(cliente->pedir("salir").ok);
}

}  // namespace
