#pragma once
// The listening dialog ("Escuchar — dos escuchas IA"): follow the thread of the fragment (bars to
// add, seed) or decipher the piece (chords and a drum loop), with or without a language model.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "melvo_app_vistral/appmodel.hpp"
#include "melvo_app_vistral/genesis_bloques.hpp"

namespace melvo_app_vistral::escucha {

using genesis::Vista;
using vistral_theme::Theme;

// The dialog over the whole window; a click outside its controls yields a message that changes
// nothing.
Vista overlay(const appmodel::EscuchaForm& form, std::uint8_t llm_backend, const std::optional<std::string>& llm_model,
              const Theme& theme);
// A small explanatory line: 100 % × 16 px, size 10, colour 10.
Vista hint(const Theme& theme, std::string_view text);

}  // namespace melvo_app_vistral::escucha
