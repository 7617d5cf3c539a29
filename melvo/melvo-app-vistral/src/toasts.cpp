/*
 * Queues a toast in the model and starts the timer whose message later asks for its removal by id.
 */
#include "melvo_app_vistral/toasts.hpp"

#include "melvo_app_vistral/trabajos.hpp"

namespace melvo_app_vistral::update {

void push_toast(appmodel::Model& state, const Handle& handle, std::string text, vistral_widget_toast::ToastKind kind,
                bool path_label) {
  // Toast and timer share this id, so two toasts with equal text stay distinct.
  const std::uint64_t id = state.next_toast_id++;
  vistral_widget_toast::Toast toast;
  toast.text = std::move(text);
  toast.expires_at = state.now() + trabajos::kVidaToast;
  toast.id = id;
  toast.kind = kind;
  toast.path_label = path_label;
  state.toasts.push_back(std::move(toast));
  trabajos::temporizador_toast(handle, id);
}

}  // namespace melvo_app_vistral::update
