#pragma once
// The client for Google Gemini's content-generation interface: one JSON POST per request to the
// model's "generateContent" method, one JSON reply.
#include <chrono>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "quelt_llm_core/chat.hpp"
#include "quelt_llm_core/http.hpp"

namespace quelt_llm_gemini {

inline constexpr std::string_view kDefaultEndpoint = "https://generativelanguage.googleapis.com/v1beta/models";
inline constexpr std::string_view kDefaultModel = "gemini-2.5-flash";

class GeminiClient final : public quelt_llm_core::ChatClient {
 public:
  // The key is taken as it is; its bytes are checked when a request is sent.
  static std::expected<GeminiClient, quelt_llm_core::ChatError> with_api_key(std::string api_key);
  // GEMINI_API_KEY, else GOOGLE_API_KEY (an empty value counts as found).
  static std::expected<GeminiClient, quelt_llm_core::ChatError> from_env();

  GeminiClient with_model(std::string model) &&;
  // The base URL of the model collection; a request goes to base + "/" + model + ":generateContent".
  GeminiClient with_endpoint(std::string endpoint) &&;
  // A new HTTP client with another total time-out (tests use short ones).
  std::expected<GeminiClient, quelt_llm_core::ChatError> with_timeout(std::chrono::milliseconds timeout) &&;

  const std::string& endpoint() const { return endpoint_; }
  // The URL a request is posted to; the model is percent-encoded as one path segment.
  std::string request_url() const;

  std::string_view model_id() const override { return model_; }
  quelt_llm_core::ChatResult complete(quelt_llm_core::ChatRequest request) const override;

 private:
  GeminiClient() = default;

  std::string endpoint_;
  std::string api_key_;  // never shown, never put in the URL
  std::string model_;
  std::shared_ptr<const quelt_llm_core::http::HttpClient> http_;
};

// The compact request body (keys in ascending byte order).
std::string request_body(const quelt_llm_core::ChatRequest& request);

// Every byte but the unreserved ones (letters, digits, "-", ".", "_", "~") as %XX.
std::string percent_encode_segment(std::string_view text);

}  // namespace quelt_llm_gemini
