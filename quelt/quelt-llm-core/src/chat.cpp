/*
 * Builds chat requests, turns chat errors into text and supplies a fallback stream() on top of
 * complete(). The con_ methods take the request as an rvalue and return it moved, so calls chain
 * from una_vuelta into one finished request. Errors hold a variant of kinds, and the display and
 * redaction code both work from the kind that is held.
 */
#include "quelt_llm_core/chat.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <vector>

#include "base/unicode.hpp"

namespace quelt_llm_core {

ChatRequest ChatRequest::una_vuelta(std::string_view text, std::uint32_t max_tokens) {
  ChatRequest r;
  r.messages.push_back(ChatMessage{Role::User, std::string(text), {}});
  r.max_tokens = max_tokens;
  r.temperature = 0.2f;
  return r;
}

// Works only on an rvalue: a named request has to be passed as std::move(r).con_sistema(...), and
// a second call replaces the earlier text.
ChatRequest ChatRequest::con_sistema(std::string_view text) && {
  system = std::string(text);
  return std::move(*this);
}

ChatRequest ChatRequest::con_temperatura(float value) && {
  // Comparisons are false for NaN, so it passes through unchanged.
  if (value < 0.0f) {
    value = 0.0f;
  } else if (value > 1.0f) {
    value = 1.0f;
  }
  temperature = value;
  return std::move(*this);
}

ChatError redacted(ChatError error, std::span<const std::string_view> secrets) {
  std::vector<std::string_view> keys;
  for (std::string_view k : secrets) {
    // An empty key would match at every position, and the replacement loop below would then insert
    // asterisks without end.
    if (!k.empty()) keys.push_back(k);
  }
  if (keys.empty()) return error;
  // Longer keys first, so a key that contains another is hidden whole.
  std::sort(keys.begin(), keys.end(), [](std::string_view a, std::string_view b) { return a.size() > b.size(); });
  const auto hide = [&](std::string& text) {
    for (std::string_view k : keys) {
      // The search resumes after the three asterisks just written, so a key such as "*" cannot
      // match its own replacement; "sk-1sk-1" with the key "sk-1" becomes "******".
      for (std::size_t at = text.find(k); at != std::string::npos; at = text.find(k, at + 3)) text.replace(at, k.size(), "***");
    }
  };
  std::visit(
      [&](auto& kind) {
        if constexpr (requires { kind.text; }) hide(kind.text);
      },
      error.value);
  return error;
}

ChatResult redacted(ChatResult result, std::span<const std::string_view> secrets) {
  if (result) return result;
  return std::unexpected(redacted(std::move(result.error()), secrets));
}

std::string_view ChatError::text() const {
  switch (kind()) {
    case Kind::MissingCredential:
      return std::get<error_kind::MissingCredential>(value).text;
    case Kind::Network:
      return std::get<error_kind::Network>(value).text;
    case Kind::Backend:
      return std::get<error_kind::Backend>(value).text;
    default:
      return {};
  }
}

std::string ChatError::to_string() const {
  switch (kind()) {
    case Kind::MissingCredential:
      return fmt::format("falta credencial del backend: {}", text());
    case Kind::InvalidCredential:
      return "credencial inválida";
    case Kind::RateLimited:
      return "rate limited por el backend";
    case Kind::Network:
      return fmt::format("error de red: {}", text());
    case Kind::Backend:
      return fmt::format("error del backend: {}", text());
    case Kind::Cancelled:
      return "cancelado";
  }
  return {};
}

ChatResult ChatClient::stream(ChatRequest request, const OnDelta& on_delta) const {
  ChatResult result = complete(std::move(request));
  // A failed or empty result does not reach on_delta, and an unset callback is skipped; otherwise
  // the whole text arrives in one call.
  if (result && !result->text.empty() && on_delta) on_delta(result->text);
  return result;
}

namespace alcance {
std::optional<Alcance> parse(std::string_view text) {
  const std::string word = base::to_lower_ascii(base::trim(text));
  // The whole trimmed, lower-cased word must match, so " Taller " is accepted and "talleres" is
  // not.
  if (word == "chat" || word == "charla") return Alcance::Charla;
  if (word == "read" || word == "lectura") return Alcance::Lectura;
  if (word == "workshop" || word == "taller") return Alcance::Taller;
  if (word == "key" || word == "llave") return Alcance::Llave;
  return std::nullopt;
}
}  // namespace alcance

}  // namespace quelt_llm_core
