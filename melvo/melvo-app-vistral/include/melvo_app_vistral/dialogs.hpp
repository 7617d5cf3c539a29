#pragma once
// The three small dialogs: describing a synthesiser sound for a track, editing one song section,
// and typing the path of a WAV file to import. A click outside their controls never closes them:
// it only ends a selection drag in their text field.
#include <cstdint>
#include <optional>
#include <string>

#include "melvo_app_vistral/appmodel.hpp"
#include "melvo_app_vistral/genesis_bloques.hpp"
#include "melvo_app_vistral/secedit.hpp"

namespace melvo_app_vistral::dialogs {

using genesis::Vista;
using vistral_theme::Theme;

// "Instrumento IA — describe el sonido": the description, the language-model switch (with the
// provider and model rows only while it is on), the seed and the buttons.
Vista instrument(const appmodel::InstrumentForm& form, std::uint8_t llm_backend,
                 const std::optional<std::string>& llm_model, const Theme& theme);
// "Sección N" (markers count from 1 for the user): the name and rename, delete, add-after.
Vista section(const secedit::SectionEditForm& form, const Theme& theme);
// "Importar WAV": the path and the buttons.
Vista import_wav(const appmodel::ImportWavForm& form, const Theme& theme);

}  // namespace melvo_app_vistral::dialogs
