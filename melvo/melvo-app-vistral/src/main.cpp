// The program entry: the window runs until it is closed or the application quits.
#include <cstdio>
#include <cstdlib>

#include <vistral_ui/app.hpp>

#include "melvo_app_vistral/melvo.hpp"
#include "melvo_app_vistral/mezcla.hpp"

namespace melvo_app_vistral {

int main() {
  const int code = vistral_ui::run<Melvo>();
  // A render still running (the window closed while a song was being prepared) is not waited
  // for; ending without the static destructors keeps them from taking the mixdown away under it.
  if (mezcla::en_marcha() > 0) {
    std::fflush(nullptr);
    std::_Exit(code);
  }
  return code;
}

}  // namespace melvo_app_vistral
