// The update arms of keyboard recording and voice tracks.
#include "update_interno.hpp"

namespace melvo_app_vistral::update::detail {

bool brazos_grabacion(appmodel::Model& state, msg::Msg& message, const Handle& handle) {
  (void)state;
  (void)message;
  (void)handle;
  return false;
}

}  // namespace melvo_app_vistral::update::detail
