/*
 * Builds three modal dialogs: one that generates an instrument, one that edits a section and one
 * that imports a WAV file. Each function turns a form from the model into a list of rows, with a
 * title, a text field and buttons, and hands it to genesis::modal. Nothing is stored here: typing
 * and button presses leave as messages, and the changed form comes back on the next build. Each
 * modal also gets its field's input message carrying pointer_release(), so that event takes the
 * same path as the field's own.
 */
#include "melvo_app_vistral/dialogs.hpp"

#include <utility>
#include <vector>

#include <dolna_localize/localize.hpp>

#include "melvo_app_vistral/genesis_dialog.hpp"

namespace melvo_app_vistral::dialogs {

namespace {

using M = msg::Msg;
using vistral_widget_text_input::TextInputEvent;

}  // namespace

// The provider rows for the language model appear only while form.llm is on. provider_rows appends
// to the list it is given, so its place between the toggle and the seed row decides where they
// show.
Vista instrument(const appmodel::InstrumentForm& form, std::uint8_t llm_backend,
                 const std::optional<std::string>& llm_model, const Theme& theme) {
  std::vector<Vista> rows;
  rows.push_back(genesis::title_row(theme, dolna_localize::t("melvo-ia-instrument")));
  rows.push_back(genesis::labeled(
      theme, "Sonido",
      genesis::text_field(form.input, dolna_localize::t("melvo-ia-instrument-ph"), theme,
                          [](const TextInputEvent& e) { return M(M::InstrumentInput{e}); })));
  rows.push_back(genesis::llm_row(theme, form.llm, M::ToggleInstrumentLlm{}));
  if (form.llm) genesis::provider_rows(rows, theme, llm_backend, llm_model);
  rows.push_back(genesis::seed_row(theme, form.seed, M::NextInstrumentSeed{}));
  rows.push_back(genesis::buttons_row(genesis::vistas(genesis::pill_button(theme, "Cancelar", M::CancelInstrument{}, false),
                                          genesis::pill_button(theme, "Generar", M::GenerateInstrument{}, true))));
  return genesis::modal(std::move(rows), theme, M::InstrumentInput{genesis::pointer_release()});
}

Vista section(const secedit::SectionEditForm& form, const Theme& theme) {
  std::vector<Vista> rows;
  // The index counts from zero and the title from one, so index 0 reads "Sección 1".
  rows.push_back(genesis::title_row(theme, "Secci\u00f3n " + std::to_string(form.index + 1)));
  rows.push_back(genesis::labeled(theme, "Nombre",
                                  genesis::text_field(form.name, "intro, verso, estribillo, puente\u2026", theme,
                                                      [](const TextInputEvent& e) { return M(M::SectionNameInput{e}); })));
  // The flag that ends each pill_button call is true for the confirming button alone, here
  // Guardar; deleting and adding after are sent as messages of their own.
  std::vector<Vista> buttons;
  buttons.push_back(genesis::pill_button(theme, "Cancelar", M::CancelSectionEdit{}, false));
  buttons.push_back(genesis::pill_button(theme, "Borrar", M::DeleteSection{}, false));
  buttons.push_back(genesis::pill_button(theme, dolna_localize::t("melvo-after"), M::AddSectionAfter{}, false));
  buttons.push_back(genesis::pill_button(theme, "Guardar", M::SaveSectionEdit{}, true));
  rows.push_back(genesis::buttons_row(std::move(buttons)));
  return genesis::modal(std::move(rows), theme, M::SectionNameInput{genesis::pointer_release()});
}

// The path is only collected here; ConfirmImportWav carries no path, so its handler has to take it
// from the form.
Vista import_wav(const appmodel::ImportWavForm& form, const Theme& theme) {
  std::vector<Vista> rows;
  rows.push_back(genesis::title_row(theme, "Importar WAV"));
  rows.push_back(genesis::labeled(theme, "Ruta",
                                  genesis::text_field(form.input, "/ruta/al/archivo.wav", theme,
                                                      [](const TextInputEvent& e) { return M(M::ImportPathInput{e}); })));
  rows.push_back(genesis::buttons_row(genesis::vistas(genesis::pill_button(theme, "Cancelar", M::CancelImportWav{}, false),
                                          genesis::pill_button(theme, "Importar", M::ConfirmImportWav{}, true))));
  return genesis::modal(std::move(rows), theme, M::ImportPathInput{genesis::pointer_release()});
}

}  // namespace melvo_app_vistral::dialogs
