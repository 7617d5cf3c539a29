/*
 * Connects the widget's clipboard interface to the platform layer by forwarding reads and writes,
 * keeping no text itself.
 */
#include "vistral_widget_text_input/clipboard.hpp"

#include "vistral_hal/clipboard.hpp"

namespace vistral_widget_text_input {

std::optional<std::string> SystemClipboard::get() { return vistral_hal::clipboard::get_text(); }

void SystemClipboard::set(std::string_view text) { vistral_hal::clipboard::set_text(text); }

}  // namespace vistral_widget_text_input
