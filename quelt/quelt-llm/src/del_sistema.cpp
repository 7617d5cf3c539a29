#include "quelt_llm/del_sistema.hpp"

#include "base/env.hpp"
#include "base/unicode.hpp"
#include "orvo_config/config.hpp"
#include "quelt_llm/observado.hpp"

namespace quelt_llm {

namespace {

std::optional<std::string> present_trimmed(const std::string& text) {
  std::string_view t = base::trim(text);
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

bool ignore_settings() {
  auto value = base::env::text("QUELT_LLM_IGNORE_SYSTEM");
  if (!value || *value == "false" || *value == "0") return false;
  return !base::trim(*value).empty();
}

// The variable a provider reads its key from; nothing for those that take no key here.
const char* key_variable(BackendKind kind) {
  switch (kind) {
    case BackendKind::Anthropic:
      return "ANTHROPIC_API_KEY";
    case BackendKind::Gemini:
      return "GEMINI_API_KEY";
    case BackendKind::DeepSeek:
      return "DEEPSEEK_API_KEY";
    case BackendKind::Cohere:
      return "COHERE_API_KEY";
    case BackendKind::Ollama:
    case BackendKind::ClaudeCli:
    case BackendKind::Mock:
      break;
  }
  return nullptr;
}

}  // namespace

LlmConfig to_llm_config(const orvo_config::LlmSettings& settings) {
  LlmConfig out;
  out.backend = backend_kind::parse(base::trim(settings.backend)).value_or(BackendKind::Mock);
  out.model = present_trimmed(settings.model);
  out.api_key = present_trimmed(settings.api_key);
  out.endpoint = present_trimmed(settings.endpoint);
  return out;
}

namespace detail {

std::optional<LlmConfig> config_del_sistema(const std::optional<std::string>& rol,
                                            const std::optional<std::string>& app) {
  if (ignore_settings()) return std::nullopt;
  const orvo_config::OrvoConfig settings = orvo_config::OrvoConfig::load();
  const orvo_config::LlmSettings& chosen = settings.ai.resolve(rol, app);
  if (!chosen.is_set()) return std::nullopt;
  LlmConfig config = to_llm_config(chosen);
  if (!config.api_key) {
    if (const char* variable = key_variable(config.backend)) {
      auto value = base::env::text(variable);
      if (value && !base::trim(*value).empty()) config.api_key = std::move(*value);
    }
  }
  // For the command-line assistant the endpoint names the program to run. The settings files are
  // written by other programs of the suite too, so they never choose an executable: the client's
  // own default program is used.
  if (config.backend == BackendKind::ClaudeCli) config.endpoint.reset();
  return config;
}

}  // namespace detail

BuildResult del_sistema(std::optional<std::string> rol, std::optional<std::string> app) {
  auto config = detail::config_del_sistema(rol, app);
  if (!config) return from_env_para(std::move(app));
  auto client = build_client(*config);
  if (!client) return client;
  return observar(std::move(*client), backend_kind::name(config->backend), std::move(app));
}

}  // namespace quelt_llm
