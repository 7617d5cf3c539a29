// The update arms of the generation and listening dialogs.
#include "update_interno.hpp"

namespace melvo_app_vistral::update::detail {

bool brazos_generacion(appmodel::Model& state, msg::Msg& message, const Handle& handle) {
  (void)state;
  (void)message;
  (void)handle;
  return false;
}

}  // namespace melvo_app_vistral::update::detail
