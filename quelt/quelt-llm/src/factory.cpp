/*
 * Turns a provider choice into a ready client behind a shared const handle. Configurations come
 * from the caller, from JSON through the readers, or from environment variables in from_env_para.
 * build_client picks a builder by kind, and each builder applies the optional model, key and
 * endpoint in the way its client needs. The _para functions then wrap the result with observar,
 * while a failed build goes back as it is. The enum's numeric order is shared with two name tables
 * here, so all three must change together.
 */
#include "quelt_llm/factory.hpp"

#include <fmt/format.h>

#include <array>

#include "base/env.hpp"
#include "base/unicode.hpp"
#include "quelt_llm/observado.hpp"
#include "quelt_llm_anthropic/anthropic.hpp"
#include "quelt_llm_claude_cli/claude_cli.hpp"
#include "quelt_llm_cohere/cohere.hpp"
#include "quelt_llm_gemini/gemini.hpp"
#include "quelt_llm_mock/mock.hpp"
#include "quelt_llm_openai_compatible/openai_compatible.hpp"

namespace quelt_llm {

namespace json = base::json;
using quelt_llm_core::ChatError;

namespace {

constexpr std::string_view kOllamaSinModelo =
    "Ollama exige `model` explícito (p.ej. \"llama3.1\", \"qwen2.5\") — sin default seguro";

BuildError init(ChatError e) { return BuildError{build_error::Init{std::move(e)}}; }

// Moves a finished client into shared const ownership, which converts to the ClientHandle inside
// the result. Holders can then call only its const methods.
template <class Client>
BuildResult compartir(Client client) {
  return std::make_shared<const Client>(std::move(client));
}

// The key branch shared by the providers that read their own variable, then model and endpoint.
template <class Client>
BuildResult con_clave(const LlmConfig& config) {
  // A key in the configuration wins over the environment; its text is not checked here, so even an
  // empty one is handed to the client.
  auto built = config.api_key ? Client::with_api_key(*config.api_key) : Client::from_env();
  if (!built) return std::unexpected(init(std::move(built.error())));
  Client client = std::move(*built);
  // The with_ methods are called on the moved client and return the changed one, so the result
  // must be assigned back before client is used again.
  if (config.model) client = std::move(client).with_model(*config.model);
  if (config.endpoint) client = std::move(client).with_endpoint(*config.endpoint);
  return compartir(std::move(client));
}

BuildResult deepseek(const LlmConfig& config) {
  using quelt_llm_openai_compatible::OpenAiCompatibleClient;
  // With a key in hand the client is built in one step, and the DeepSeek defaults fill in
  // whichever of endpoint and model is absent.
  if (config.api_key) {
    auto built = OpenAiCompatibleClient::custom(
        config.endpoint.value_or(std::string(quelt_llm_openai_compatible::kDeepSeekEndpoint)), *config.api_key,
        config.model.value_or(std::string(quelt_llm_openai_compatible::kDeepSeekModel)));
    if (!built) return std::unexpected(init(std::move(built.error())));
    return compartir(std::move(*built));
  }
  auto built = OpenAiCompatibleClient::deepseek_from_env();
  if (!built) return std::unexpected(init(std::move(built.error())));
  OpenAiCompatibleClient client = std::move(*built);
  // The model goes in before the endpoint because the rebuild below takes its model from
  // client.model_id(). In the other order a configured model would have to be passed on
  // separately.
  if (config.model) client = std::move(client).with_model(*config.model);
  if (config.endpoint) {
    // Like every other provider, a configured endpoint applies; the key is the one the
    // environment gave the client above.
    auto moved = OpenAiCompatibleClient::custom(*config.endpoint, base::env::text("DEEPSEEK_API_KEY"),
                                                std::string(client.model_id()));
    if (!moved) return std::unexpected(init(std::move(moved.error())));
    client = std::move(*moved);
  }
  return compartir(std::move(client));
}

BuildResult ollama(const LlmConfig& config) {
  using quelt_llm_openai_compatible::OpenAiCompatibleClient;
  // Checked before any client is built, so a missing model is reported as an incomplete
  // configuration and not as a failed start. The api_key of the configuration is not used for this
  // provider.
  if (!config.model) return std::unexpected(BuildError{build_error::Config{std::string(kOllamaSinModelo)}});
  auto built = OpenAiCompatibleClient::custom(
      config.endpoint.value_or(std::string(quelt_llm_openai_compatible::kOllamaEndpoint)), std::nullopt, *config.model);
  if (!built) return std::unexpected(init(std::move(built.error())));
  return compartir(std::move(*built));
}

BuildResult claude_cli(const LlmConfig& config) {
  quelt_llm_claude_cli::ClaudeCliClient client;
  if (config.model) client = std::move(client).with_model(*config.model);
  // Here the endpoint is the program to run, not an address, so whoever fills in the configuration
  // chooses an executable. The api_key is ignored, and this builder has no error path of its own.
  if (config.endpoint) client = std::move(client).with_bin(*config.endpoint);
  return compartir(std::move(client));
}

// Indexed by the numeric value of BackendKind, so the order must match the enum.
constexpr std::array<std::string_view, 7> kNombres{"anthropic", "gemini",     "deepseek", "cohere",
                                                   "ollama",    "claude-cli", "mock"};

template <class T>
json::Result<T> fail(json::Error e) {
  return std::unexpected(std::move(e));
}

// An absent field and an explicit null both give an empty optional; any other value must be read
// as a string or its error is passed on.
json::Result<std::optional<std::string>> texto_opcional(const json::Record& r, std::size_t i) {
  const json::Value* v = r.get(i);
  if (v == nullptr || v->is_null()) return std::optional<std::string>{};
  auto s = json::get_string(*v);
  if (!s) return fail<std::optional<std::string>>(s.error());
  return std::optional<std::string>(std::move(*s));
}

}  // namespace

namespace backend_kind {

// Spaces are not removed: "Claude-Code" is accepted, but " mock" gives nullopt unless the caller
// trims it first.
std::optional<BackendKind> parse(std::string_view text) {
  const std::string lower = base::to_lower(text);
  if (lower == "anthropic") return BackendKind::Anthropic;
  if (lower == "gemini" || lower == "google") return BackendKind::Gemini;
  if (lower == "deepseek") return BackendKind::DeepSeek;
  if (lower == "cohere") return BackendKind::Cohere;
  if (lower == "ollama") return BackendKind::Ollama;
  if (lower == "claudecli" || lower == "claude-cli" || lower == "claudecode" || lower == "claude-code") {
    return BackendKind::ClaudeCli;
  }
  if (lower == "mock") return BackendKind::Mock;
  return std::nullopt;
}

std::string_view name(BackendKind kind) {
  const auto i = static_cast<std::size_t>(kind);
  // A value outside the enum is named "mock", which agrees with build_client, where such a value
  // also ends at the mock.
  return i < kNombres.size() ? kNombres[i] : std::string_view("mock");
}

}  // namespace backend_kind

std::string BuildError::to_string() const {
  // The variant has two alternatives, so whatever is not Config is read as Init.
  if (const auto* c = std::get_if<build_error::Config>(&value)) return fmt::format("config incompleta: {}", c->text);
  return fmt::format("inicialización del backend falló: {}", std::get<build_error::Init>(value).error.to_string());
}

BuildResult build_client(const LlmConfig& config) {
  // There is no default case, so compilers that check enum switches can point out a newly added
  // kind. Mock leaves the switch and shares the final return.
  switch (config.backend) {
    case BackendKind::Anthropic:
      return con_clave<quelt_llm_anthropic::AnthropicClient>(config);
    case BackendKind::Gemini:
      return con_clave<quelt_llm_gemini::GeminiClient>(config);
    case BackendKind::Cohere:
      return con_clave<quelt_llm_cohere::CohereClient>(config);
    case BackendKind::DeepSeek:
      return deepseek(config);
    case BackendKind::Ollama:
      return ollama(config);
    case BackendKind::ClaudeCli:
      return claude_cli(config);
    case BackendKind::Mock:
      break;
  }
  return compartir(quelt_llm_mock::MockChatClient{});
}

BuildResult build_client_para(const LlmConfig& config, std::optional<std::string> app) {
  auto client = build_client(config);
  if (!client) return client;
  return observar(std::move(*client), backend_kind::name(config.backend), std::move(app));
}

BuildResult from_env_para(std::optional<std::string> app) {
  LlmConfig config;
  std::optional<BackendKind> kind;
  // An unknown word leaves kind empty just like an unset variable, so the search through the keys
  // still runs: "foo" with only COHERE_API_KEY present gives Cohere.
  if (auto v = base::env::text("QUELT_LLM_BACKEND")) kind = backend_kind::parse(*v);
  if (!kind) {
    static constexpr std::array<std::pair<const char*, BackendKind>, 5> kClaves{{
        {"ANTHROPIC_API_KEY", BackendKind::Anthropic},
        {"GEMINI_API_KEY", BackendKind::Gemini},
        {"GOOGLE_API_KEY", BackendKind::Gemini},
        {"DEEPSEEK_API_KEY", BackendKind::DeepSeek},
        {"COHERE_API_KEY", BackendKind::Cohere},
    }};
    // Table order is the priority: with both the Anthropic and Cohere keys present, Anthropic is
    // taken. Only the choice of provider is kept; the key is not copied into config, so the client
    // reads it from the environment itself.
    for (const auto& [var, k] : kClaves) {
      if (base::env::text(var)) {
        kind = k;
        break;
      }
    }
  }
  config.backend = kind.value_or(BackendKind::Mock);
  config.model = base::env::text("QUELT_LLM_MODEL");
  config.endpoint = base::env::text("QUELT_LLM_ENDPOINT");
  return build_client_para(config, std::move(app));
}

// Without an application name, observar falls back to the heartbeat's default one.
BuildResult from_env() { return from_env_para(std::nullopt); }

json::Result<BackendKind> read_backend_kind(const json::Value& v) {
  // These are the enum's own spellings, such as "ClaudeCli", not the "claude-cli" of kNombres. The
  // index found is cast straight to BackendKind, so the order must follow the enum.
  static constexpr std::array<std::string_view, 7> kVariantes{"Anthropic", "Gemini", "DeepSeek", "Cohere",
                                                              "Ollama",    "ClaudeCli", "Mock"};
  if (!v.is_string() && !v.is_object()) return fail<BackendKind>(json::invalid_type(v, "enum BackendKind"));
  auto idx = json::get_unit_variant(v, kVariantes);
  if (!idx) return fail<BackendKind>(idx.error());
  return static_cast<BackendKind>(*idx);
}

json::Result<LlmConfig> read_llm_config(const json::Value& v) {
  // The positions in this list are the indices used below, from 0 for model to 3 for backend.
  // Fields are read in that order and the first error is returned.
  static constexpr std::array<std::string_view, 4> kKeys{"model", "api_key", "endpoint", "backend"};
  if (!v.is_object() && !v.is_array()) return fail<LlmConfig>(json::invalid_type(v, "struct LlmConfig"));
  auto r = json::Record::open(v, kKeys, "struct LlmConfig");
  if (!r) return fail<LlmConfig>(r.error());
  LlmConfig out;
  auto model = texto_opcional(*r, 0);
  if (!model) return fail<LlmConfig>(model.error());
  auto key = texto_opcional(*r, 1);
  if (!key) return fail<LlmConfig>(key.error());
  auto endpoint = texto_opcional(*r, 2);
  if (!endpoint) return fail<LlmConfig>(endpoint.error());
  auto backend = r->field(3, read_backend_kind);
  if (!backend) return fail<LlmConfig>(backend.error());
  // Filled by position: the first three members have the same type, so a swapped pair would still
  // compile and put the key in the wrong place.
  return LlmConfig{std::move(*model), std::move(*key), std::move(*endpoint), *backend};
}

}  // namespace quelt_llm
