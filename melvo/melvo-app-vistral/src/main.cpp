// The program entry: the window runs until it is closed or the application quits.
#include <vistral_ui/app.hpp>

#include "melvo_app_vistral/melvo.hpp"
#include "melvo_app_vistral/mezcla.hpp"

namespace melvo_app_vistral {

int main() {
  const int code = vistral_ui::run<Melvo>();
  // Quitting joined every render before the state and its audio device went, and started none
  // after; none may run either while the mixdowns' static destructors end their pools.
  mezcla::parar_y_esperar();
  return code;
}

}  // namespace melvo_app_vistral
