#pragma once
// The AT-SPI bridge: the window's accessibility tree on the accessibility bus of Linux desktops.
// Private to the runtime; nothing of D-Bus shows here.
#include <memory>
#include <string>

#include "vistral_ui/a11y.hpp"

namespace vistral_ui::a11y::atspi {

// Where the bridge looks for the buses; by default the process's environment.
struct Entorno {
  std::string atspi_bus_address;     // AT_SPI_BUS_ADDRESS: the accessibility bus itself
  std::string session_bus_address;   // DBUS_SESSION_BUS_ADDRESS
  std::string xdg_runtime_dir;       // XDG_RUNTIME_DIR: <dir>/bus is the session bus otherwise
  std::string nombre_aplicacion;     // the application object's name
  static Entorno del_proceso();
};

// Whether a session or accessibility bus can be there at all (only the environment is looked at:
// the buses themselves are asked on the bridge's thread).
bool puede_haber_bus(const Entorno& entorno);

// The bridge's adapter. Its thread connects to the buses and answers clients; the tree is built
// only while the accessibility bus says a client listens (org.a11y.Status).
std::unique_ptr<Adapter> crear_adaptador_atspi(platform::Proxy proxy, Entorno entorno);

// The adapter a window of this process gets when no other factory is set: the bridge when a bus
// can be there and the window is on a real display, else none.
std::unique_ptr<Adapter> adaptador_por_defecto(platform::Proxy proxy);

}  // namespace vistral_ui::a11y::atspi
