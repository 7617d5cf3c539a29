/*
 * Turns the generation form into a modal dialog and keeps the form's musical settings in step with
 * its description. re_derive reads the description into the settings; dialog then draws them, with
 * a one-line summary, as controls whose clicks leave as messages. Drawing never alters the form,
 * so a change shows only once the form has been updated and the dialog built again. The seed, LLM
 * and provider rows take plain values rather than the form, which lets another dialog use them
 * too.
 */
#include "melvo_app_vistral/genesis_dialog.hpp"

#include <cstddef>
#include <utility>

#include <fmt/format.h>

#include <base/num.hpp>
#include <dolna_localize/localize.hpp>
#include <melvo_genesis/brief.hpp>
#include <vistral_widget_segmented/segmented.hpp>

#include "melvo_app_vistral/llmcfg.hpp"

namespace melvo_app_vistral::genesis {

namespace {

// An index past the end yields "?" instead of reading outside the table: with three names, 2 gives
// the last and 3 gives "?".
template <std::size_t N>
std::string_view name_at(const std::array<std::string_view, N>& names, std::size_t i) {
  return i < N ? names[i] : std::string_view("?");
}

// The selected index and the index handed to message_for both count positions in options, so a
// table's order is part of what its messages mean.
template <std::size_t N, class F>
Vista segmented(const Theme& theme, const std::array<std::string_view, N>& options, std::size_t selected,
                F message_for) {
  return vistral_widget_segmented::segmented_view<msg::Msg>(options, selected, segmented_palette(theme),
                                                            std::move(message_for));
}

}  // namespace

// The controls show what the generator would read from the description.
void GenesisForm::re_derive() {
  // The result replaces root, scale, mood, style, tempo, bars and parts, including any set by
  // hand; the prompt, the seed and the LLM switch stay as they are.
  const melvo_genesis::brief::Brief brief = melvo_genesis::brief::Brief::from_prompt(prompt.text(), seed);
  root = static_cast<std::uint8_t>(brief.root);
  // Only Minor sets the flag, so any other scale kind appears under kScales[0].
  minor = brief.scale == melvo_genesis::brief::ScaleKind::Minor;
  // The enum's number later serves as an index into kMoods, as the style's does into kStyles, so
  // the tables must keep the order of the enums.
  mood = static_cast<std::uint8_t>(brief.mood);
  style = static_cast<std::uint8_t>(brief.style);
  tempo = brief.tempo_bpm;
  bars = brief.bars;
  // The order must match kParts, because the dialog reads a chip's name and its state with the
  // same index.
  parts = {brief.parts.melody, brief.parts.chords, brief.parts.bass, brief.parts.drums};
}

std::string summary(const GenesisForm& form) {
  // The tempo goes through the same cast as in the dialog's stepper, so both show the same whole
  // number.
  return fmt::format("{}  \u00b7  {}  \u00b7  {}  \u00b7  {} bpm  \u00b7  {} compases/secci\u00f3n",
                     name_at(kRoots, form.root), form.minor ? kScales[1] : kScales[0],
                     name_at(kMoods, form.mood), base::sat_cast<std::int64_t>(form.tempo), form.bars);
}

Vista seed_row(const Theme& theme, std::uint64_t seed, msg::Msg next) {
  std::vector<Vista> cells;
  cells.push_back(label_cell(theme, "Semilla"));
  cells.push_back(text_grow(std::to_string(seed), 12.0F, theme.colors[10]));
  cells.push_back(pill_button(theme, dolna_localize::t("melvo-another-variant"), std::move(next), false));
  return dialog_row(std::move(cells));
}

// The flag picks both the wording and the highlight. The toggle message is given by the caller, so
// each dialog switches its own form.
Vista llm_row(const Theme& theme, bool on, msg::Msg toggle) {
  return dialog_row(vistas(label_cell(theme, "IA"),
                              chip(theme, on ? "IA real (LLM) \u00b7 on" : "IA real (LLM) \u00b7 off", on,
                                   std::move(toggle))));
}

// Appends to the caller's rows, so the place of the call decides where they appear. Both chips
// step to the next choice when pressed, and neither is drawn as selected.
void provider_rows(std::vector<Vista>& rows, const Theme& theme, std::uint8_t llm_backend,
                   const std::optional<std::string>& llm_model) {
  rows.push_back(dialog_row(vistas(label_cell(theme, "Backend"),
                                      chip(theme, llmcfg::etiqueta(llm_backend), false, msg::Msg::NextBackend{}))));
  // Backends 0 to 4 get a model row; from 5 on there is none. Without a chosen model the chip
  // reads "default". chip copies its label, so the view into llm_model need not outlive the call.
  if (llm_backend <= 4) {
    rows.push_back(dialog_row(vistas(label_cell(theme, "Modelo"),
                                        chip(theme, llm_model ? std::string_view(*llm_model) : "default", false,
                                             msg::Msg::NextModel{}))));
  }
}

Vista dialog(const GenesisForm& form, std::uint8_t llm_backend, const std::optional<std::string>& llm_model,
             const Theme& theme) {
  using M = msg::Msg;
  // modal lays the rows out in a column, so the order of the pushes below is the order on screen.
  std::vector<Vista> rows;
  rows.push_back(title_row(theme, dolna_localize::t("melvo-genesis-title")));
  rows.push_back(labeled(theme, "Idea",
                         text_field(form.prompt, dolna_localize::t("melvo-genesis-ph"), theme,
                                    [](const vistral_widget_text_input::TextInputEvent& e) {
                                      return M(M::GenesisInput{e});
                                    })));
  rows.push_back(summary_row(theme, summary(form)));
  rows.push_back(labeled(theme, "Escala", segmented(theme, kScales, form.minor ? 1 : 0, [](std::size_t i) {
                           return M(M::GenesisScale{i});
                         })));
  rows.push_back(labeled(theme, "Estilo",
                         segmented(theme, kStyles, form.style, [](std::size_t i) { return M(M::GenesisStyle{i}); })));
  rows.push_back(labeled(theme, dolna_localize::t("melvo-mood"),
                         segmented(theme, kMoods, form.mood, [](std::size_t i) { return M(M::GenesisMood{i}); })));
  rows.push_back(labeled(theme, dolna_localize::t("melvo-root"), segmented(theme, kRoots, form.root, [](std::size_t i) {
                           return M(M::GenesisRoot{static_cast<std::uint8_t>(i)});
                         })));

  std::vector<Vista> steppers;
  steppers.push_back(label_cell(theme, "Compases"));
  steppers.push_back(stepper(theme, std::to_string(form.bars), M::GenesisBars{-1}, M::GenesisBars{1}));
  steppers.push_back(label_cell(theme, "Tempo"));
  // The messages carry the change and not the new value: from 120, plus sends 4 and minus sends
  // -4. Bars work the same way in steps of 1.
  steppers.push_back(stepper(theme, std::to_string(base::sat_cast<std::int64_t>(form.tempo)), M::GenesisTempo{-4},
                             M::GenesisTempo{4}));
  rows.push_back(dialog_row(std::move(steppers)));

  std::vector<Vista> parts;
  parts.push_back(label_cell(theme, "Partes"));
  for (std::size_t i = 0; i < kParts.size(); ++i)
    parts.push_back(chip(theme, kParts[i], form.parts[i], M::ToggleGenesisPart{i}));
  rows.push_back(dialog_row(std::move(parts)));

  rows.push_back(seed_row(theme, form.seed, M::NextGenesisSeed{}));
  rows.push_back(llm_row(theme, form.llm, M::ToggleGenesisLlm{}));
  // The provider rows exist only while the LLM is on, so the dialog changes height with the
  // switch.
  if (form.llm) provider_rows(rows, theme, llm_backend, llm_model);

  std::vector<Vista> buttons;
  buttons.push_back(pill_button(theme, "Cancelar", M::CancelGenesis{}, false));
  buttons.push_back(pill_button(theme, "Generar", M::Generate{}, true));
  rows.push_back(buttons_row(std::move(buttons)));

  // A click on the backdrop or on the bare panel becomes an input event for the description, by
  // the same message the field uses, and does not cancel the dialog.
  return modal(std::move(rows), theme, M::GenesisInput{pointer_release()});
}

}  // namespace melvo_app_vistral::genesis
