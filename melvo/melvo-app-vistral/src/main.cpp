// The program entry: the window runs until it is closed or the application quits.
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include <vistral_ui/app.hpp>

#include "melvo_app_vistral/melvo.hpp"
#include "melvo_app_vistral/mezcla.hpp"

namespace melvo_app_vistral {

int main() {
  const int code = vistral_ui::run<Melvo>();
  // Quitting has stopped the renders and joined those that ended in time. One still running (an
  // export's; its audio devices were kept open for it) is not waited for: the program ends
  // without the static destructors, the mixdowns' among them.
  if (!mezcla::parar_y_esperar(std::chrono::milliseconds(100))) {
    std::fflush(nullptr);
    std::_Exit(code);
  }
  return code;
}

}  // namespace melvo_app_vistral
