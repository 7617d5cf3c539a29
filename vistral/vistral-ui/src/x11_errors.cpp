// SDL 2.26 can send an event to its own window after destroying it while a window closes; Xlib's
// default error handler then ends the whole program ("BadWindow … X_SendEvent"). That one error is
// harmless and ignored; every other error goes on to the handler that was there before.
#include <X11/Xlib.h>
#include <X11/Xproto.h>

#include <mutex>

#include "x11_errors.hpp"

namespace vistral_ui::platform {

namespace {

XErrorHandler previous_handler = nullptr;

int ignore_late_send_event(Display* display, XErrorEvent* error) {
  if (error->error_code == BadWindow && error->request_code == X_SendEvent) return 0;
  return previous_handler != nullptr ? previous_handler(display, error) : 0;
}

}  // namespace

void instalar_manejador_x11() {
  static std::once_flag once;
  std::call_once(once, [] { previous_handler = XSetErrorHandler(&ignore_late_send_event); });
}

}  // namespace vistral_ui::platform
