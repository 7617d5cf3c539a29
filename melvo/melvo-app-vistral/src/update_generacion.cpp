// The update arms of the generation and listening dialogs and of the language-model choice.
#include <algorithm>
#include <cstdint>
#include <limits>
#include <type_traits>
#include <utility>

#include <dolna_localize/localize.hpp>
#include <fmt/format.h>
#include <melvo_genesis/arrange.hpp>
#include <vistral_widget_text_editor_core/clipboard.hpp>

#include "melvo_app_vistral/llmcfg.hpp"
#include "melvo_app_vistral/trabajos.hpp"
#include "melvo_app_vistral/update.hpp"
#include "update_interno.hpp"

namespace melvo_app_vistral::update::detail {

namespace {

using appmodel::Model;
using msg::Msg;
namespace brief = melvo_genesis::brief;

constexpr std::uint64_t kMultiplicadorSemilla = 6364136223846793005ULL;

// Unsigned arithmetic wraps modulo 2^64, so no seed overflows. The multiplier is odd, so two
// different seeds never lead to the same next one; it is also 1 modulo 4 and the increment is odd,
// so repeated steps pass through all 2^64 values before one returns. Seed 0 gives 1. Both dialogs
// step their seed here.
std::uint64_t siguiente_semilla(std::uint64_t seed) { return seed * kMultiplicadorSemilla + 1; }

// count + step held to 1 … max (a count far past the range counts as the range's end).
std::uint64_t pasos(std::uint64_t count, std::int32_t step, std::int64_t max) {
  // The minimum is taken while the count is still unsigned, so the cast cannot turn a huge count
  // negative and the sum below has room in 64 bits. With max 64, a count of 70 and a step of -4
  // give 64 - 4 = 60.
  const std::int64_t base = static_cast<std::int64_t>(std::min<std::uint64_t>(count, static_cast<std::uint64_t>(max)));
  // The lower bound is 1, so a count of 2 with a step of -4 gives 1 and the result is never zero.
  return static_cast<std::uint64_t>(std::clamp<std::int64_t>(base + step, 1, max));
}

// The brief the form's own fields describe; the prompt is not read again.
brief::Brief brief_del_formulario(const genesis::GenesisForm& f) {
  brief::Brief b;
  b.bars = f.bars;
  b.seed = f.seed;
  b.tempo_bpm = f.tempo;
  // The remainder keeps the cast within the twelve pitch classes, whatever number the form holds.
  b.root = static_cast<brief::PitchClass>(f.root % 12);
  // A number above 5 is held to 5 before the cast to the enumeration; the style below is treated
  // the same way.
  b.mood = static_cast<brief::Mood>(std::min<std::uint8_t>(f.mood, 5));
  b.style = static_cast<brief::Style>(std::min<std::uint8_t>(f.style, 5));
  // The four flags go in by position, so the order of f.parts has to match the order of the fields
  // of brief::Parts.
  b.parts = brief::Parts{f.parts[0], f.parts[1], f.parts[2], f.parts[3]};
  b.scale = f.minor ? brief::ScaleKind::Minor : brief::ScaleKind::Major;
  return b;
}

// Both ways of generating end here: brazo_generate calls it at once with the form's brief, and the
// BriefReady arm calls it with the brief that the language model request brought back.
void abrir_composicion(Model& state, const Handle& handle, const brief::Brief& b) {
  abrir_pieza_generada(state, handle, melvo_genesis::arrange::compose(b), dolna_localize::t("melvo-genesis"));
}

void brazo_generate(Model& state, const Handle& handle) {
  if (!state.genesis) return;
  // The form is moved out before the reset destroys it. The dialog is thus closed on both
  // branches, and the rest works on the local copy.
  genesis::GenesisForm form = std::move(*state.genesis);
  state.genesis.reset();
  if (!form.llm) {
    abrir_composicion(state, handle, brief_del_formulario(form));
    return;
  }
  auto config = llmcfg::config(state.llm_backend, state.llm_model);
  // An empty string that is present differs from no string: the LlmChunk arm appends only while
  // llm_text holds a value, so it is set before the request goes out.
  state.llm_text = std::string();
  state.status = dolna_localize::t("melvo-generating-ia");
  // This path sends the prompt's text and the seed, not the form's other fields; the piece is
  // composed when BriefReady arrives.
  trabajos::pedir_brief(handle, form.prompt.text(), form.seed, std::move(config));
}

// The arms of the open generation dialog; false for any other message.
bool brazos_formulario(genesis::GenesisForm& f, Msg& message) {
  // Starts true and is cleared only by the last branch, so an arm that changes nothing still
  // counts as handled.
  bool mio = true;
  std::visit(
      [&](auto& m) {
        using T = std::decay_t<decltype(m)>;
        if constexpr (std::is_same_v<T, Msg::GenesisKey>) {
          // The text is compared before and after the key, so a key that leaves it as it was does
          // not call re_derive.
          const std::string antes = f.prompt.text();
          (void)f.prompt.apply_key(m.key);
          if (f.prompt.text() != antes) f.re_derive();
        } else if constexpr (std::is_same_v<T, Msg::GenesisInput>) {
          // Text copied inside the field is not kept, and a paste finds nothing.
          vistral_widget_text_editor_core::clipboard::MemClipboard portapapeles;
          (void)f.prompt.handle(m.event, portapapeles);
        } else if constexpr (std::is_same_v<T, Msg::NextGenesisSeed>) {
          f.seed = siguiente_semilla(f.seed);
        } else if constexpr (std::is_same_v<T, Msg::GenesisScale>) {
          f.minor = m.option == 1;
        } else if constexpr (std::is_same_v<T, Msg::GenesisStyle>) {
          // An option past the end goes back to 0 and is not held to the end: 5 stays 5, 6 becomes
          // 0. Mood follows the same rule.
          f.style = m.option <= 5 ? static_cast<std::uint8_t>(m.option) : 0;
        } else if constexpr (std::is_same_v<T, Msg::GenesisMood>) {
          f.mood = m.option <= 5 ? static_cast<std::uint8_t>(m.option) : 0;
        } else if constexpr (std::is_same_v<T, Msg::GenesisRoot>) {
          f.root = static_cast<std::uint8_t>(m.pitch_class % 12);
        } else if constexpr (std::is_same_v<T, Msg::GenesisBars>) {
          f.bars = pasos(f.bars, m.step, 64);
        } else if constexpr (std::is_same_v<T, Msg::GenesisTempo>) {
          // The tempo stays within 40 to 220: 218 with a step of 5 gives 220.
          f.tempo = std::clamp(f.tempo + static_cast<float>(m.step), 40.0f, 220.0f);
        } else if constexpr (std::is_same_v<T, Msg::ToggleGenesisPart>) {
          // A part number outside the array is ignored, yet the message still counts as handled.
          if (m.part < f.parts.size()) f.parts[m.part] = !f.parts[m.part];
        } else if constexpr (std::is_same_v<T, Msg::ToggleGenesisLlm>) {
          f.llm = !f.llm;
        } else {
          mio = false;
        }
      },
      message.as_variant());
  return mio;
}

// The arms of the open listening dialog; false for any other message.
bool brazos_escucha(appmodel::EscuchaForm& f, Msg& message) {
  if (const auto* m = std::get_if<Msg::EscuchaMode>(&message)) {
    f.decipher = m->option == 1;
  } else if (const auto* b = std::get_if<Msg::EscuchaBars>(&message)) {
    // Listening allows at most 32 bars, half of what generation allows: 30 with a step of 4 gives
    // 32.
    f.bars = pasos(f.bars, b->step, 32);
  } else if (std::holds_alternative<Msg::NextEscuchaSeed>(message)) {
    f.seed = siguiente_semilla(f.seed);
  } else if (std::holds_alternative<Msg::ToggleEscuchaLlm>(message)) {
    f.llm = !f.llm;
  } else {
    return false;
  }
  return true;
}

// Has to name the same messages as the branches of brazos_formulario. brazos_generacion asks here
// first, so a message added only to the branches would not reach them.
bool es_del_formulario(const Msg& m) {
  return std::holds_alternative<Msg::GenesisKey>(m) || std::holds_alternative<Msg::GenesisInput>(m) ||
         std::holds_alternative<Msg::NextGenesisSeed>(m) || std::holds_alternative<Msg::GenesisScale>(m) ||
         std::holds_alternative<Msg::GenesisStyle>(m) || std::holds_alternative<Msg::GenesisMood>(m) ||
         std::holds_alternative<Msg::GenesisRoot>(m) || std::holds_alternative<Msg::GenesisBars>(m) ||
         std::holds_alternative<Msg::GenesisTempo>(m) || std::holds_alternative<Msg::ToggleGenesisPart>(m) ||
         std::holds_alternative<Msg::ToggleGenesisLlm>(m);
}

// Keeps the same pairing with brazos_escucha: a message handled there has to be named here too.
bool es_de_escucha(const Msg& m) {
  return std::holds_alternative<Msg::EscuchaMode>(m) || std::holds_alternative<Msg::EscuchaBars>(m) ||
         std::holds_alternative<Msg::NextEscuchaSeed>(m) || std::holds_alternative<Msg::ToggleEscuchaLlm>(m);
}

}  // namespace

bool brazos_generacion(Model& state, Msg& message, const Handle& handle) {
  // A dialog's own messages do nothing while it is closed.
  if (es_del_formulario(message)) {
    // The result is dropped because es_del_formulario has already decided that the message belongs
    // here.
    if (state.genesis) (void)brazos_formulario(*state.genesis, message);
    return true;
  }
  if (es_de_escucha(message)) {
    if (state.escucha_form) (void)brazos_escucha(*state.escucha_form, message);
    return true;
  }
  bool mio = true;
  std::visit(
      [&](auto& m) {
        using T = std::decay_t<decltype(m)>;
        if constexpr (std::is_same_v<T, Msg::OpenGenesis>) {
          // Replaces a form that is already open, so opening starts from the default values.
          state.genesis.emplace();
        } else if constexpr (std::is_same_v<T, Msg::CancelGenesis>) {
          state.genesis.reset();
        } else if constexpr (std::is_same_v<T, Msg::Generate>) {
          brazo_generate(state, handle);
        } else if constexpr (std::is_same_v<T, Msg::BriefReady>) {
          // Clearing the streamed text ends the request's display, and any chunk that comes later
          // is dropped by the LlmChunk arm.
          state.llm_text.reset();
          abrir_composicion(state, handle, m.brief);
          avisar_sin_modelo(state, handle, m.alcance, Asistente::Genesis);
        } else if constexpr (std::is_same_v<T, Msg::LlmChunk>) {
          if (state.llm_text) *state.llm_text += m.text;
        } else if constexpr (std::is_same_v<T, Msg::NextBackend>) {
          state.llm_backend = llmcfg::siguiente(state.llm_backend);
          // The model is chosen per backend, so changing the backend also puts its initial model
          // in place of the old choice.
          state.llm_model = llmcfg::model_inicial(state.llm_backend);
          state.status = fmt::format("backend IA: {}", llmcfg::etiqueta(state.llm_backend));
        } else if constexpr (std::is_same_v<T, Msg::NextModel>) {
          state.llm_model = llmcfg::siguiente_modelo(state.llm_backend, state.llm_model);
          state.status = fmt::format("modelo IA: {}", state.llm_model.value_or("default"));
        } else if constexpr (std::is_same_v<T, Msg::OpenEscucha>) {
          // The values go in by position and depend on the field order of EscuchaForm. The source
          // is read once, as the dialog opens.
          state.escucha_form = appmodel::EscuchaForm{fuente_activa(state), 4, 1, false, false};
        } else if constexpr (std::is_same_v<T, Msg::CancelEscucha>) {
          state.escucha_form.reset();
        } else if constexpr (std::is_same_v<T, Msg::EscuchaIgnoredKey>) {
          // Absorbs keys while the listening dialog is open.
        } else if constexpr (std::is_same_v<T, Msg::RunEscucha>) {
          // This return leaves only the visitor. mio is still true, so the message counts as
          // handled even with no dialog open.
          if (!state.escucha_form) return;
          // As with Generate, the form is moved out and the dialog closed before the work starts.
          appmodel::EscuchaForm form = std::move(*state.escucha_form);
          state.escucha_form.reset();
          correr_escucha(state, handle, std::move(form));
        } else if constexpr (std::is_same_v<T, Msg::ContinuacionReady>) {
          // The result is moved out of the message, so the message must not be read for it
          // afterwards; alcance is a separate field and is still used below.
          aplicar_continuacion(state, handle, std::move(m.continuacion));
          avisar_sin_modelo(state, handle, m.alcance, Asistente::Escucha);
        } else if constexpr (std::is_same_v<T, Msg::DeduccionReady>) {
          aplicar_deduccion(state, handle, std::move(m.deduccion));
          avisar_sin_modelo(state, handle, m.alcance, Asistente::Escucha);
        } else {
          // Reports the message as not handled, and the state has not been touched.
          mio = false;
        }
      },
      message.as_variant());
  return mio;
}

}  // namespace melvo_app_vistral::update::detail
