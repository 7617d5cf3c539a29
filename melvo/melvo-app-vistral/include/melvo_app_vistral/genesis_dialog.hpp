#pragma once
// The generation dialog ("Génesis — componer con IA"): the free-text description, the summary of
// what the generator will be asked for, the controls that override single fields, the seed, the
// language-model switch with its provider and model, and the buttons. Also the rows the other
// dialogs share with it (seed, language-model switch, provider and model).
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "melvo_app_vistral/genesis.hpp"
#include "melvo_app_vistral/genesis_bloques.hpp"

namespace melvo_app_vistral::genesis {

inline constexpr std::array<std::string_view, 12> kRoots = {"C",  "C#", "D",  "D#", "E",  "F",
                                                            "F#", "G",  "G#", "A",  "A#", "B"};
inline constexpr std::array<std::string_view, 2> kScales = {"Mayor", "Menor"};
inline constexpr std::array<std::string_view, 6> kStyles = {"Pop",     "Rock",    "Folk",
                                                            "Electrónica", "Ambient", "Cine"};
inline constexpr std::array<std::string_view, 6> kMoods = {"Brillante", "Oscuro",  "Calmo",
                                                           "Enérgico",  "Melanc.", "Onírico"};
inline constexpr std::array<std::string_view, 4> kParts = {"Melodía", "Acordes", "Bajo", "Batería"};

// "C  ·  Mayor  ·  Brillante  ·  96 bpm  ·  8 compases/sección": the tempo truncated toward zero
// (0 when it is not a number); an index out of its list shows "?".
std::string summary(const GenesisForm& form);

// The dialog over the whole window; a click outside its controls ends a selection drag in the
// prompt and nothing else.
Vista dialog(const GenesisForm& form, std::uint8_t llm_backend, const std::optional<std::string>& llm_model,
             const Theme& theme);

// ---- Rows shared by the dialogs ----

// "Semilla", the seed in decimal, and "Otra variante" yielding `next`.
Vista seed_row(const Theme& theme, std::uint64_t seed, msg::Msg next);
// "IA" with the chip "IA real (LLM) · on" (selected) or "… · off" yielding `toggle`.
Vista llm_row(const Theme& theme, bool on, msg::Msg toggle);
// "Backend" with the provider's name (never selected) and, for the providers reached over the
// network (index 4 or less), "Modelo" with the model or "default"; appended to `rows`.
void provider_rows(std::vector<Vista>& rows, const Theme& theme, std::uint8_t llm_backend,
                   const std::optional<std::string>& llm_model);

}  // namespace melvo_app_vistral::genesis
