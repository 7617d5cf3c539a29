/*
 * Reads and writes the assistant's settings as JSON and supplies the fallback for a blank call
 * word. Each record has its own field table, and the tables nest: the one for AiConfig reaches the
 * others through the to_json and from_json of its members. An error in an inner record therefore
 * stops the decode of the whole section.
 */
#include "orvo_config/ai.hpp"

#include "base/unicode.hpp"
#include "fields.hpp"

namespace orvo_config {

using base::json::Value;
using detail::field;
using detail::Write;

// ---- LlmSettings ------------------------------------------------------------------------------

bool LlmSettings::is_set() const { return !base::trim(backend).empty(); }

constexpr auto kLlm = detail::table<LlmSettings>(
    "struct LlmSettings", field<&LlmSettings::backend>("backend"), field<&LlmSettings::model>("model"),
    field<&LlmSettings::api_key>("api_key"), field<&LlmSettings::endpoint>("endpoint"),
    field<&LlmSettings::alcance>("alcance"));
// The key "api_key" passes through the same codec as its neighbours, so a stored key appears in
// the output of to_json.
ORVO_CONFIG_RECORD_JSON(LlmSettings, kLlm)

// ---- NamedLlm ---------------------------------------------------------------------------------

// The connection's keys stand beside "nombre" in the same object.
constexpr auto kNamed = detail::table<NamedLlm>("struct NamedLlm", field<&NamedLlm::nombre>("nombre"),
                                                detail::flattened<&NamedLlm::llm>());
// Given {"model":"m","nombre":"A"}, the decoder takes "A" first and hands {"model":"m"} to
// LlmSettings. A positional array is refused here, since the flattened member needs keys.
ORVO_CONFIG_RECORD_JSON(NamedLlm, kNamed)

// ---- VozSettings ------------------------------------------------------------------------------

std::string VozSettings::effective_llamado() const {
  // Only the returned copy is trimmed: "  ana " gives "ana", while blanks alone count as unset.
  std::string_view word = base::trim(llamado);
  if (word.empty()) return "drovan";
  return std::string(word);
}

constexpr auto kVoz = detail::table<VozSettings>("struct VozSettings", field<&VozSettings::stt>("stt"),
                                                field<&VozSettings::tts>("tts"), field<&VozSettings::llamado>("llamado"),
                                                field<&VozSettings::wake>("wake"),
                                                field<&VozSettings::manos_libres>("manos_libres"));
// llamado is written as stored; the fallback word never reaches the document.
ORVO_CONFIG_RECORD_JSON(VozSettings, kVoz)

// ---- SemanticSettings -------------------------------------------------------------------------

constexpr auto kSemantic = detail::table<SemanticSettings>("struct SemanticSettings",
                                                          field<&SemanticSettings::enabled>("enabled"),
                                                          field<&SemanticSettings::socket>("socket"),
                                                          field<&SemanticSettings::dim>("dim"));
ORVO_CONFIG_RECORD_JSON(SemanticSettings, kSemantic)

// ---- AiConfig ---------------------------------------------------------------------------------

constexpr auto kAi = detail::table<AiConfig>(
    "struct AiConfig", field<&AiConfig::llm>("llm"), field<&AiConfig::principal_nombre>("principal_nombre"),
    field<&AiConfig::ias, Write::UnlessEmpty>("ias"), field<&AiConfig::por_rol, Write::UnlessEmpty>("por_rol"),
    field<&AiConfig::por_app, Write::UnlessEmpty>("por_app"), field<&AiConfig::semantic>("semantic"),
    field<&AiConfig::voz>("voz"));
// llm is written even when it holds nothing, whereas an empty list or choice map leaves no key at
// all.
ORVO_CONFIG_RECORD_JSON(AiConfig, kAi)

}  // namespace orvo_config
