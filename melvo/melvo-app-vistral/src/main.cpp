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
  // Quitting has stopped and joined the renders already. A run that ended some other way has none
  // left under the mixdowns' static destructors either; one that does not stop in time is not
  // waited for, and the program ends without those destructors.
  if (!mezcla::parar_y_esperar(std::chrono::milliseconds(500))) {
    std::fflush(nullptr);
    std::_Exit(code);
  }
  return code;
}

}  // namespace melvo_app_vistral
