#pragma once
// The vocabulary every language-model client and every caller shares: one chat exchange, its
// reply, the error kinds with their display texts, and the client interface.
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quelt_llm_core {

enum class Role : std::uint8_t { User = 0, Assistant = 1 };

struct ChatImage {
  std::string media_type;  // "image/jpeg", ...
  std::string data;        // the image bytes in standard base64
  bool operator==(const ChatImage&) const = default;
};

struct ChatMessage {
  Role role = Role::User;
  std::string content;
  std::vector<ChatImage> images;
  bool operator==(const ChatMessage&) const = default;
};

struct ChatRequest {
  std::vector<ChatMessage> messages;
  std::optional<std::string> system;
  std::uint32_t max_tokens = 0;
  float temperature = 0.2f;

  // One user turn with `text`, no system text, temperature 0.2.
  static ChatRequest una_vuelta(std::string_view text, std::uint32_t max_tokens);
  // Replaces the system text (an empty text is stored too).
  ChatRequest con_sistema(std::string_view text) &&;
  // Stores the value limited to 0..1; a NaN is kept as it is.
  ChatRequest con_temperatura(float value) &&;

  bool operator==(const ChatRequest&) const = default;
};

// The provider's own words for why generation stopped ("end_turn", "mock_end", ...).
struct StopReason {
  std::string text;
  bool operator==(const StopReason&) const = default;
};

struct ChatUsage {
  std::uint32_t input_tokens = 0;
  std::uint32_t output_tokens = 0;
  std::uint32_t cache_read_tokens = 0;   // input served from the provider's prompt cache
  std::uint32_t cache_write_tokens = 0;  // input written to that cache
  bool operator==(const ChatUsage&) const = default;
};

struct ChatResponse {
  std::string text;
  std::optional<StopReason> stop_reason;
  std::optional<ChatUsage> usage;
  bool operator==(const ChatResponse&) const = default;
};

namespace error_kind {
struct MissingCredential {
  std::string text;
  bool operator==(const MissingCredential&) const = default;
};
struct InvalidCredential {
  bool operator==(const InvalidCredential&) const = default;
};
struct RateLimited {
  bool operator==(const RateLimited&) const = default;
};
struct Network {
  std::string text;
  bool operator==(const Network&) const = default;
};
struct Backend {
  std::string text;
  bool operator==(const Backend&) const = default;
};
struct Cancelled {
  bool operator==(const Cancelled&) const = default;
};
}  // namespace error_kind

// Why a call failed. The variants are in the order of Kind.
struct ChatError {
  enum class Kind { MissingCredential, InvalidCredential, RateLimited, Network, Backend, Cancelled };
  using Variant = std::variant<error_kind::MissingCredential, error_kind::InvalidCredential,
                               error_kind::RateLimited, error_kind::Network, error_kind::Backend,
                               error_kind::Cancelled>;
  Variant value;

  static ChatError missing_credential(std::string text) { return {error_kind::MissingCredential{std::move(text)}}; }
  static ChatError invalid_credential() { return {error_kind::InvalidCredential{}}; }
  static ChatError rate_limited() { return {error_kind::RateLimited{}}; }
  static ChatError network(std::string text) { return {error_kind::Network{std::move(text)}}; }
  static ChatError backend(std::string text) { return {error_kind::Backend{std::move(text)}}; }
  static ChatError cancelled() { return {error_kind::Cancelled{}}; }

  Kind kind() const { return static_cast<Kind>(value.index()); }
  // The carried text of MissingCredential, Network and Backend; empty for the others.
  std::string_view text() const;
  // The display text: "error de red: ...", "credencial inválida", ...
  std::string to_string() const;

  bool operator==(const ChatError&) const = default;
};

using ChatResult = std::expected<ChatResponse, ChatError>;
using OnDelta = std::function<void(std::string_view)>;

// The error with every occurrence of each non-empty secret in its text replaced by "***".
// Every client passes the keys it knows before an error leaves it, so a provider quoting a key
// back never puts it into an error text, a log line or the heartbeat file.
ChatError redacted(ChatError error, std::span<const std::string_view> secrets);
ChatResult redacted(ChatResult result, std::span<const std::string_view> secrets);

// A language-model client. Clients are shared between threads (std::shared_ptr<const
// ChatClient>), so implementations keep no mutable state without synchronisation. Calls block
// the calling thread until the exchange ends; `on_delta` runs on that same thread.
class ChatClient {
 public:
  virtual ~ChatClient() = default;
  // The model this client talks to; valid as long as the client.
  virtual std::string_view model_id() const = 0;
  virtual ChatResult complete(ChatRequest request) const = 0;
  // By default: complete, then hand the whole text to `on_delta` once when it is not empty.
  virtual ChatResult stream(ChatRequest request, const OnDelta& on_delta) const;
};

// What the command-line assistant may do.
enum class Alcance : std::uint8_t { Charla = 0, Lectura, Taller, Llave };

namespace alcance {
// Trims white space, lower-cases ASCII letters, then accepts "chat"/"charla", "read"/"lectura",
// "workshop"/"taller" and "key"/"llave".
std::optional<Alcance> parse(std::string_view text);
}  // namespace alcance

}  // namespace quelt_llm_core
