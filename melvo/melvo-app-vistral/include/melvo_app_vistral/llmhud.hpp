#pragma once
// The pill near the top of the window that shows, while a language model answers, the tail of
// the text streamed so far.
#include <string>
#include <string_view>

#include "melvo_app_vistral/genesis_bloques.hpp"

namespace melvo_app_vistral::llmhud {

// "IA generando…  " and at most the last 70 characters of the text (with "…" in front when cut);
// only "IA generando…" while nothing but white space has arrived.
std::string line(std::string_view text);
// The layer: the pill centred 56 px below the top; it takes no clicks.
genesis::Vista overlay(std::string_view text, const vistral_theme::Theme& theme);

}  // namespace melvo_app_vistral::llmhud
