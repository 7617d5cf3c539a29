// The exchange shared by both generation assistants: rule-based result first, one streamed
// request, the JSON object cut out of the answer, strict reading, the applier, the last step.
// No error leaves this file: every failure ends in the rule-based result.
#include "melvo_genesis_llm/genesis_llm.hpp"

#include "melvo_genesis_llm/marco.hpp"

#include <melvo_genesis/instrument.hpp>

namespace melvo_genesis_llm {

using marco::cliente;
using marco::preguntar;


std::optional<std::string> extract_json(std::string_view text) { return marco::extraer_objeto(text); }

Brief brief_from_prompt_llm_streaming(const ChatClient& client, std::string_view description, std::uint64_t seed,
                                      const OnDelta& on_delta, Alcance* alcance) {
  Brief brief = Brief::from_prompt(description, seed);
  anotar(alcance, Alcance::SinModelo);
  if (auto answer = preguntar(client, description, kBriefSystemPrompt, kBriefMaxTokens, kBriefTemperature, on_delta)) {
    anotar(alcance, marco::sin_uso(client));
    if (auto candidate = extract_json(*answer)) {
      if (auto dto = dto::read_brief_dto(*candidate)) {
        apply_brief_dto(brief, *dto);
        anotar(alcance, Alcance::Modelo);
      }
    }
  }
  brief.seed = seed;
  return brief;
}

Patch patch_from_prompt_llm_streaming(const ChatClient& client, std::string_view description, std::uint64_t seed,
                                      const OnDelta& on_delta, Alcance* alcance) {
  Patch patch = melvo_genesis::instrument::patch_from_prompt(description, seed);
  anotar(alcance, Alcance::SinModelo);
  if (auto answer = preguntar(client, description, kPatchSystemPrompt, kPatchMaxTokens, kPatchTemperature, on_delta)) {
    anotar(alcance, marco::sin_uso(client));
    if (auto candidate = extract_json(*answer)) {
      if (auto dto = dto::read_patch_dto(*candidate)) {
        apply_patch_dto(patch, *dto);
        anotar(alcance, Alcance::Modelo);
      }
    }
  }
  return patch.sanitized();
}

Brief brief_from_prompt_blocking_streaming_cfg(const std::optional<quelt_llm::LlmConfig>& config,
                                               std::string_view description, std::uint64_t seed,
                                               const OnDelta& on_delta, Alcance* alcance) {
  const quelt_llm::ClientHandle client = cliente(config);
  if (!client) {
    anotar(alcance, Alcance::SinModelo);
    return Brief::from_prompt(description, seed);
  }
  return brief_from_prompt_llm_streaming(*client, description, seed, on_delta, alcance);
}

Patch patch_from_prompt_blocking_streaming_cfg(const std::optional<quelt_llm::LlmConfig>& config,
                                               std::string_view description, std::uint64_t seed,
                                               const OnDelta& on_delta, Alcance* alcance) {
  const quelt_llm::ClientHandle client = cliente(config);
  if (!client) {
    anotar(alcance, Alcance::SinModelo);
    return melvo_genesis::instrument::patch_from_prompt(description, seed);
  }
  return patch_from_prompt_llm_streaming(*client, description, seed, on_delta, alcance);
}

Brief brief_from_prompt_blocking(std::string_view description, std::uint64_t seed) {
  return brief_from_prompt_blocking_streaming_cfg(std::nullopt, description, seed, OnDelta{});
}

Patch patch_from_prompt_blocking(std::string_view description, std::uint64_t seed) {
  return patch_from_prompt_blocking_streaming_cfg(std::nullopt, description, seed, OnDelta{});
}

}  // namespace melvo_genesis_llm
