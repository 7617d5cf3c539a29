#pragma once

namespace vistral_ui::platform {

// Installs, once per process, the X error handler that survives SDL's late event to a destroyed
// window. Must run before SDL opens its display connection.
void instalar_manejador_x11();

}  // namespace vistral_ui::platform
