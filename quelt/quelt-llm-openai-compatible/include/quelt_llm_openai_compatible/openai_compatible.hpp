#pragma once
// The client for services that speak the OpenAI chat-completions protocol (DeepSeek, a local
// Ollama server, any compatible endpoint): one JSON POST per request, one JSON reply.
#include <chrono>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "quelt_llm_core/chat.hpp"
#include "quelt_llm_core/http.hpp"

namespace quelt_llm_openai_compatible {

inline constexpr std::string_view kDeepSeekEndpoint = "https://api.deepseek.com/chat/completions";
inline constexpr std::string_view kDeepSeekModel = "deepseek-chat";
inline constexpr std::string_view kOllamaEndpoint = "http://localhost:11434/v1/chat/completions";

class OpenAiCompatibleClient final : public quelt_llm_core::ChatClient {
 public:
  // Everything is taken as given; without a key no authorization header is sent.
  static std::expected<OpenAiCompatibleClient, quelt_llm_core::ChatError> custom(std::string endpoint,
                                                                                 std::optional<std::string> api_key,
                                                                                 std::string model);
  // Reads DEEPSEEK_API_KEY (unset: MissingCredential "DEEPSEEK_API_KEY"; empty is accepted).
  static std::expected<OpenAiCompatibleClient, quelt_llm_core::ChatError> deepseek_from_env();

  OpenAiCompatibleClient with_model(std::string model) &&;
  // A new HTTP client with this total time-out; endpoint, model and key are kept.
  std::expected<OpenAiCompatibleClient, quelt_llm_core::ChatError> with_timeout(std::chrono::nanoseconds timeout) &&;

  const std::string& endpoint() const { return endpoint_; }
  bool has_api_key() const { return api_key_.has_value(); }

  std::string_view model_id() const override { return model_; }
  quelt_llm_core::ChatResult complete(quelt_llm_core::ChatRequest request) const override;

 private:
  OpenAiCompatibleClient() = default;

  std::string endpoint_;
  std::string model_;
  std::optional<std::string> api_key_;  // never shown
  std::shared_ptr<const quelt_llm_core::http::HttpClient> http_;
};

// The compact request body (keys in ascending byte order).
std::string request_body(const quelt_llm_core::ChatRequest& request, std::string_view model);

}  // namespace quelt_llm_openai_compatible
