#pragma once
// The client for Anthropic's Messages interface: one JSON POST per request, one JSON reply.
#include <chrono>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "quelt_llm_core/chat.hpp"
#include "quelt_llm_core/http.hpp"

namespace quelt_llm_anthropic {

inline constexpr std::string_view kDefaultEndpoint = "https://api.anthropic.com/v1/messages";
inline constexpr std::string_view kDefaultModel = "claude-sonnet-4-6";

class AnthropicClient final : public quelt_llm_core::ChatClient {
 public:
  // Reads ANTHROPIC_API_KEY (unset: MissingCredential "ANTHROPIC_API_KEY"; empty is accepted).
  static std::expected<AnthropicClient, quelt_llm_core::ChatError> from_env();
  // The key is taken as it is; its bytes are checked when a request is sent.
  static std::expected<AnthropicClient, quelt_llm_core::ChatError> with_api_key(std::string api_key);

  AnthropicClient with_model(std::string model) &&;
  AnthropicClient with_endpoint(std::string endpoint) &&;
  // A new HTTP client with another total time-out (tests use short ones).
  std::expected<AnthropicClient, quelt_llm_core::ChatError> with_timeout(std::chrono::milliseconds timeout) &&;

  const std::string& endpoint() const { return endpoint_; }
  bool cache_system() const { return cache_system_; }

  std::string_view model_id() const override { return model_; }
  quelt_llm_core::ChatResult complete(quelt_llm_core::ChatRequest request) const override;

 private:
  AnthropicClient() = default;

  std::string endpoint_;
  std::string api_key_;  // never shown
  std::string model_;
  std::shared_ptr<const quelt_llm_core::http::HttpClient> http_;
  bool cache_system_ = true;
};

// The compact request body (keys in ascending byte order).
std::string request_body(const quelt_llm_core::ChatRequest& request, std::string_view model, bool cache_system);

}  // namespace quelt_llm_anthropic
