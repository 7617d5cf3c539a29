#pragma once
// The client for Cohere's version-2 chat interface: one JSON POST per request, one JSON reply.
#include <chrono>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "quelt_llm_core/chat.hpp"
#include "quelt_llm_core/http.hpp"

namespace quelt_llm_cohere {

inline constexpr std::string_view kDefaultEndpoint = "https://api.cohere.com/v2/chat";
inline constexpr std::string_view kDefaultModel = "command-a-03-2025";

class CohereClient final : public quelt_llm_core::ChatClient {
 public:
  // Reads COHERE_API_KEY (unset: MissingCredential "COHERE_API_KEY"; empty is accepted).
  static std::expected<CohereClient, quelt_llm_core::ChatError> from_env();
  // The key is taken as it is; its bytes are checked when a request is sent.
  static std::expected<CohereClient, quelt_llm_core::ChatError> with_api_key(std::string api_key);

  CohereClient with_model(std::string model) &&;
  CohereClient with_endpoint(std::string endpoint) &&;
  // A new HTTP client with another total time-out (tests use short ones).
  std::expected<CohereClient, quelt_llm_core::ChatError> with_timeout(std::chrono::milliseconds timeout) &&;

  const std::string& endpoint() const { return endpoint_; }

  std::string_view model_id() const override { return model_; }
  quelt_llm_core::ChatResult complete(quelt_llm_core::ChatRequest request) const override;

 private:
  CohereClient() = default;

  std::string endpoint_;
  std::string api_key_;  // never shown
  std::string model_;
  std::shared_ptr<const quelt_llm_core::http::HttpClient> http_;
};

// The compact request body (keys in ascending byte order).
std::string request_body(const quelt_llm_core::ChatRequest& request, std::string_view model);

}  // namespace quelt_llm_cohere
