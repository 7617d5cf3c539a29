// The program entry: the window runs until it is closed or the application quits.
#include <vistral_ui/app.hpp>

#include "melvo_app_vistral/melvo.hpp"

namespace melvo_app_vistral {

int main() { return vistral_ui::run<Melvo>(); }

}  // namespace melvo_app_vistral
