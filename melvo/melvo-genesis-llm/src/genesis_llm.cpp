// The exchange shared by both generation assistants: rule-based result first, one streamed
// request, the JSON object cut out of the answer, strict reading, the applier, the last step.
// No error leaves this file: every failure ends in the rule-based result.
#include "melvo_genesis_llm/genesis_llm.hpp"

#include <melvo_genesis/instrument.hpp>

namespace melvo_genesis_llm {

namespace {

void nada(std::string_view) {}

// The answer text of one streamed request, or nothing when the request failed. A client that
// throws is treated like one that failed, so the caller still gets a result.
std::optional<std::string> preguntar(const ChatClient& client, std::string_view texto, std::string_view sistema,
                                     std::uint32_t max_tokens, float temperatura, const OnDelta& on_delta) {
  auto request = quelt_llm_core::ChatRequest::una_vuelta(texto, max_tokens)
                     .con_sistema(sistema)
                     .con_temperatura(temperatura);
  // An empty callback means the caller does not want the pieces; a client must never call it.
  const OnDelta sin_piezas = nada;
  try {
    auto reply = client.stream(std::move(request), on_delta ? on_delta : sin_piezas);
    if (!reply) return std::nullopt;
    return std::move(reply->text);
  } catch (...) {
    return std::nullopt;
  }
}

// Without a configuration the provider comes from the environment (and is announced in the
// heartbeat files); a configuration that cannot be built gives no client.
quelt_llm::ClientHandle cliente(const std::optional<quelt_llm::LlmConfig>& config) {
  try {
    auto built = config ? quelt_llm::build_client(*config) : quelt_llm::from_env();
    if (!built) return nullptr;
    return std::move(*built);
  } catch (...) {
    return nullptr;
  }
}

}  // namespace

std::optional<std::string> extract_json(std::string_view text) {
  const auto abre = text.find('{');
  if (abre == std::string_view::npos) return std::nullopt;
  const auto cierra = text.rfind('}');
  if (cierra == std::string_view::npos || cierra < abre) return std::nullopt;
  return std::string(text.substr(abre, cierra - abre + 1));
}

Brief brief_from_prompt_llm_streaming(const ChatClient& client, std::string_view description, std::uint64_t seed,
                                      const OnDelta& on_delta) {
  Brief brief = Brief::from_prompt(description, seed);
  if (auto answer = preguntar(client, description, kBriefSystemPrompt, kBriefMaxTokens, kBriefTemperature, on_delta)) {
    if (auto candidate = extract_json(*answer)) {
      if (auto dto = dto::read_brief_dto(*candidate)) apply_brief_dto(brief, *dto);
    }
  }
  brief.seed = seed;
  return brief;
}

Patch patch_from_prompt_llm_streaming(const ChatClient& client, std::string_view description, std::uint64_t seed,
                                      const OnDelta& on_delta) {
  Patch patch = melvo_genesis::instrument::patch_from_prompt(description, seed);
  if (auto answer = preguntar(client, description, kPatchSystemPrompt, kPatchMaxTokens, kPatchTemperature, on_delta)) {
    if (auto candidate = extract_json(*answer)) {
      if (auto dto = dto::read_patch_dto(*candidate)) apply_patch_dto(patch, *dto);
    }
  }
  return patch.sanitized();
}

Brief brief_from_prompt_blocking_streaming_cfg(const std::optional<quelt_llm::LlmConfig>& config,
                                               std::string_view description, std::uint64_t seed,
                                               const OnDelta& on_delta) {
  const quelt_llm::ClientHandle client = cliente(config);
  if (!client) return Brief::from_prompt(description, seed);
  return brief_from_prompt_llm_streaming(*client, description, seed, on_delta);
}

Patch patch_from_prompt_blocking_streaming_cfg(const std::optional<quelt_llm::LlmConfig>& config,
                                               std::string_view description, std::uint64_t seed,
                                               const OnDelta& on_delta) {
  const quelt_llm::ClientHandle client = cliente(config);
  if (!client) return melvo_genesis::instrument::patch_from_prompt(description, seed);
  return patch_from_prompt_llm_streaming(*client, description, seed, on_delta);
}

Brief brief_from_prompt_blocking(std::string_view description, std::uint64_t seed) {
  return brief_from_prompt_blocking_streaming_cfg(std::nullopt, description, seed, nada);
}

Patch patch_from_prompt_blocking(std::string_view description, std::uint64_t seed) {
  return patch_from_prompt_blocking_streaming_cfg(std::nullopt, description, seed, nada);
}

}  // namespace melvo_genesis_llm
