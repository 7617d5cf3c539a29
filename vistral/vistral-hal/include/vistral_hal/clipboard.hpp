#pragma once
// The system clipboard's text, through SDL's video subsystem. Call from the thread that
// initialised SDL's video (the UI thread). Without an initialised video subsystem nothing is
// read and nothing is written.
#include <optional>
#include <string>
#include <string_view>

namespace vistral_hal::clipboard {

// The clipboard's text; none when it holds no text or SDL's video is not running.
std::optional<std::string> get_text();
// Makes the text the clipboard's (up to a NUL byte, which C strings cannot carry).
void set_text(std::string_view text);

}  // namespace vistral_hal::clipboard
