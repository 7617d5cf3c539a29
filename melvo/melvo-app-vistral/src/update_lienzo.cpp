// The update arms of the piano roll canvas, the wave editor and the section ribbon.
#include "update_interno.hpp"

namespace melvo_app_vistral::update::detail {

bool brazos_lienzo(appmodel::Model& state, msg::Msg& message, const Handle& handle) {
  (void)state;
  (void)message;
  (void)handle;
  return false;
}

}  // namespace melvo_app_vistral::update::detail
