// The update arms of analysis and assistant results, and the section, instrument and WAV-import dialogs.
#include "update_interno.hpp"

namespace melvo_app_vistral::update::detail {

bool brazos_resultados(appmodel::Model& state, msg::Msg& message, const Handle& handle) {
  (void)state;
  (void)message;
  (void)handle;
  return false;
}

}  // namespace melvo_app_vistral::update::detail
