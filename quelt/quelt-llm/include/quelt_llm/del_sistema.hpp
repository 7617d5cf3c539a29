#pragma once
// The third road to a client: the provider, model, key and endpoint stored in the assistant
// section of the settings, chosen per role or per application, with the environment road as the
// fallback when the settings name no provider.
#include <optional>
#include <string>

#include "orvo_config/ai.hpp"
#include "quelt_llm/factory.hpp"

namespace quelt_llm {

// One settings connection as a configuration: the provider word trimmed and parsed (a word that
// no kind accepts gives the mock); model, key and endpoint trimmed and present only when not
// blank. The connection's scope plays no part.
LlmConfig to_llm_config(const orvo_config::LlmSettings& settings);

// The client for a role and an application from the settings, wrapped for the heartbeat.
// QUELT_LLM_IGNORE_SYSTEM set to anything but "false", "0" or blanks skips the settings; a
// chosen connection without a provider leads to from_env_para(app). A connection without a key
// takes the provider's own variable (ANTHROPIC_API_KEY, GEMINI_API_KEY, DEEPSEEK_API_KEY,
// COHERE_API_KEY) when that is not blank. Errors of build_client come back unchanged.
BuildResult del_sistema(std::optional<std::string> rol, std::optional<std::string> app);

namespace detail {
// The configuration del_sistema builds from; nullopt when it takes the environment road.
std::optional<LlmConfig> config_del_sistema(const std::optional<std::string>& rol,
                                            const std::optional<std::string>& app);
}  // namespace detail

}  // namespace quelt_llm
