#pragma once
// Short notices in the window's corner; each lives four seconds.
#include <string>

#include <vistral_widget_toast/toast.hpp>

#include "melvo_app_vistral/appmodel.hpp"
#include "melvo_app_vistral/melvo.hpp"

namespace melvo_app_vistral::update {

// Appends a toast with the next id, expiring four seconds from now, and starts the timer that
// posts its dismissal then. Ids are never reused. `path_label`: the text names a file by its whole
// path, which the card shortens from its start to keep the file name in view.
void push_toast(appmodel::Model& state, const Handle& handle, std::string text, vistral_widget_toast::ToastKind kind,
                bool path_label = false);

}  // namespace melvo_app_vistral::update
