/*
 * Builds the listening dialog afresh from the form's current state, without changing it. Controls
 * carry messages that report what was pressed, and the mode and the LLM switch decide which rows
 * appear. The rows, the buttons and the frame come from the genesis helpers, which keeps the look
 * and spacing equal to that dialog's.
 */
#include "melvo_app_vistral/escucha_dialog.hpp"

#include <array>
#include <utility>
#include <vector>

#include <dolna_localize/localize.hpp>
#include <vistral_widget_segmented/segmented.hpp>

#include "melvo_app_vistral/genesis_dialog.hpp"

namespace melvo_app_vistral::escucha {

namespace {
using M = msg::Msg;
using genesis::vistas;
}  // namespace

Vista hint(const Theme& theme, std::string_view text) {
  vistral_layout::Style s;
  s.size = {vistral_layout::flex::Dimension::percent(1.0F), vistral_layout::flex::Dimension::length(16.0F)};
  s.align_items = vistral_layout::flex::AlignItems::Center;
  return Vista::make().style(s).children(genesis::text_grow(std::string(text), 10.0F, theme.colors[10]));
}

Vista overlay(const appmodel::EscuchaForm& form, std::uint8_t llm_backend, const std::optional<std::string>& llm_model,
              const Theme& theme) {
  std::vector<Vista> rows;
  rows.push_back(genesis::title_row(theme, "Escuchar \u2014 dos escuchas IA"));
  rows.push_back(genesis::summary_row(theme, "Fuente: " + form.source));
  const std::array<std::string, 2> modes = {dolna_localize::t("melvo-follow-thread"), "Descifrar"};
  // The index sent back is the position in modes, 0 to follow and 1 to decipher, and the selected
  // index uses the same numbering: reorder one and the other must change too.
  rows.push_back(genesis::labeled(
      theme, "Escucha",
      vistral_widget_segmented::segmented_view<M>(modes, form.decipher ? 1 : 0, genesis::segmented_palette(theme),
                                                  [](std::size_t i) { return M(M::EscuchaMode{i}); })));
  // Bars and seed are offered only when following; deciphering shows two hints in their place.
  if (form.decipher) {
    rows.push_back(hint(theme, dolna_localize::t("melvo-deduce-chords")));
    rows.push_back(hint(theme, dolna_localize::t("melvo-deduce-chords-2")));
  } else {
    rows.push_back(genesis::dialog_row(
        vistas(genesis::label_cell(theme, "Compases"),
               genesis::stepper(theme, std::to_string(form.bars), M::EscuchaBars{-1}, M::EscuchaBars{1}))));
    rows.push_back(genesis::seed_row(theme, form.seed, M::NextEscuchaSeed{}));
    rows.push_back(hint(theme, dolna_localize::t("melvo-add-ia-tracks")));
  }
  rows.push_back(genesis::llm_row(theme, form.llm, M::ToggleEscuchaLlm{}));
  if (form.llm) genesis::provider_rows(rows, theme, llm_backend, llm_model);
  rows.push_back(genesis::buttons_row(vistas(genesis::pill_button(theme, "Cancelar", M::CancelEscucha{}, false),
                                             genesis::pill_button(theme, "Escuchar", M::RunEscucha{}, true))));
  // modal puts this message on the backdrop and on the panel alike, so its handler cannot tell a
  // click outside from one between the controls.
  return genesis::modal(std::move(rows), theme, M::EscuchaIgnoredKey{});
}

}  // namespace melvo_app_vistral::escucha
