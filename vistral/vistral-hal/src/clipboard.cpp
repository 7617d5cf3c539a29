/*
 * Exchanges plain text with the system clipboard through SDL, and does nothing before the video
 * subsystem is up.
 */
#include "vistral_hal/clipboard.hpp"

#include <SDL.h>

namespace vistral_hal::clipboard {

std::optional<std::string> get_text() {
  if (SDL_WasInit(SDL_INIT_VIDEO) == 0) return std::nullopt;
  char* raw = SDL_GetClipboardText();
  if (raw == nullptr) return std::nullopt;
  std::string text(raw);
  SDL_free(raw);
  // SDL reports "no text" as an empty string.
  if (text.empty()) return std::nullopt;
  return text;
}

void set_text(std::string_view text) {
  if (SDL_WasInit(SDL_INIT_VIDEO) == 0) return;
  // SDL needs a terminated string, so the view is copied, up to its first NUL.
  const std::string owned(text.substr(0, text.find('\0')));
  SDL_SetClipboardText(owned.c_str());
}

}  // namespace vistral_hal::clipboard
