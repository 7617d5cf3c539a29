#pragma once
// From a choice of provider to one shared client: explicitly from an LlmConfig, or from the
// environment (QUELT_LLM_BACKEND, then the first provider key present, else the mock), the latter
// wrapped so that every call is announced in the heartbeat files.
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "base/json.hpp"
#include "quelt_llm_core/chat.hpp"

namespace quelt_llm {

enum class BackendKind : std::uint8_t { Anthropic = 0, Gemini, DeepSeek, Cohere, Ollama, ClaudeCli, Mock };

namespace backend_kind {
// Full Unicode lower-casing, then an exact match ("google" is Gemini, "claude-code" ClaudeCli);
// no trimming.
std::optional<BackendKind> parse(std::string_view text);
// "anthropic", "gemini", "deepseek", "cohere", "ollama", "claude-cli", "mock".
std::string_view name(BackendKind kind);
}  // namespace backend_kind

struct LlmConfig {
  std::optional<std::string> model;     // replaces the client's default model
  std::optional<std::string> api_key;   // absent: the client reads its own environment variable
  std::optional<std::string> endpoint;  // for ClaudeCli, the program to run
  BackendKind backend = BackendKind::Mock;
  bool operator==(const LlmConfig&) const = default;
};

namespace build_error {
struct Config {
  std::string text;
  bool operator==(const Config&) const = default;
};
struct Init {
  quelt_llm_core::ChatError error;
  bool operator==(const Init&) const = default;
};
}  // namespace build_error

// Why no client could be built.
struct BuildError {
  std::variant<build_error::Config, build_error::Init> value;
  // "config incompleta: …" or "inicialización del backend falló: <chat error's display>".
  std::string to_string() const;
  bool operator==(const BuildError&) const = default;
};

using ClientHandle = std::shared_ptr<const quelt_llm_core::ChatClient>;
using BuildResult = std::expected<ClientHandle, BuildError>;

// The bare client for `config` (no heartbeat wrapper).
BuildResult build_client(const LlmConfig& config);
// build_client, then wrapped for the heartbeat with the kind's name.
BuildResult build_client_para(const LlmConfig& config, std::optional<std::string> app);
// The provider from the environment, built and wrapped for the heartbeat; never fails for want
// of a provider (the mock is the last choice).
BuildResult from_env_para(std::optional<std::string> app);
BuildResult from_env();

// JSON readers (wrong shapes name "enum BackendKind" and "struct LlmConfig").
base::json::Result<BackendKind> read_backend_kind(const base::json::Value& v);
base::json::Result<LlmConfig> read_llm_config(const base::json::Value& v);

}  // namespace quelt_llm
