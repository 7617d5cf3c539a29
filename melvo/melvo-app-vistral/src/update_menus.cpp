// The update arms of menus, side panels, tracks and projects.
#include "update_interno.hpp"

namespace melvo_app_vistral::update::detail {

bool brazos_menus(appmodel::Model& state, msg::Msg& message, const Handle& handle) {
  (void)state;
  (void)message;
  (void)handle;
  return false;
}

}  // namespace melvo_app_vistral::update::detail
