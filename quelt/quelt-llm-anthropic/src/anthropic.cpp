/*
 * Turns a chat request into one JSON POST to the Messages interface and the JSON reply into a
 * ChatResponse. The factories build a client with its HTTP client and default endpoint and model,
 * and the with_ methods replace one setting each. A call to complete writes the body with
 * request_body, sends it through the shared exchange helper, and reads the answer with
 * read_response, which uses read_usage for the token counts. Failures travel as values in
 * std::expected, and both they and replies pass through key redaction before they reach the
 * caller.
 */
#include "quelt_llm_anthropic/anthropic.hpp"

#include <array>

#include "base/env.hpp"
#include "base/json.hpp"
#include "quelt_llm_core/wire.hpp"

namespace quelt_llm_anthropic {

namespace json = base::json;
namespace http = quelt_llm_core::http;
namespace wire = quelt_llm_core::wire;
using quelt_llm_core::ChatError;
using quelt_llm_core::ChatRequest;
using quelt_llm_core::ChatResponse;
using quelt_llm_core::ChatResult;
using quelt_llm_core::ChatUsage;
using quelt_llm_core::Role;
using quelt_llm_core::StopReason;

std::expected<AnthropicClient, ChatError> AnthropicClient::from_env() {
  auto key = base::env::text("ANTHROPIC_API_KEY");
  if (!key) return std::unexpected(ChatError::missing_credential("ANTHROPIC_API_KEY"));
  // The key goes on untrimmed, so surrounding spaces reach the header.
  return with_api_key(std::move(*key));
}

// The constructor is private, so a client starts here, with its HTTP client already in place;
// complete dereferences http_ without a check. A failure to build the HTTP client is reported as a
// network error.
std::expected<AnthropicClient, ChatError> AnthropicClient::with_api_key(std::string api_key) {
  auto http_client = http::HttpClient::create();
  if (!http_client) return std::unexpected(ChatError::network(http::build_failure_text(http_client.error())));
  AnthropicClient c;
  c.endpoint_ = std::string(kDefaultEndpoint);
  c.api_key_ = std::move(api_key);
  c.model_ = std::string(kDefaultModel);
  c.http_ = std::move(*http_client);
  c.cache_system_ = true;
  return c;
}

// Callable only on an rvalue: the settings move into the returned client, which the caller must
// use in place of the old one.
AnthropicClient AnthropicClient::with_model(std::string model) && {
  model_ = std::move(model);
  return std::move(*this);
}

AnthropicClient AnthropicClient::with_endpoint(std::string endpoint) && {
  endpoint_ = std::move(endpoint);
  return std::move(*this);
}

std::expected<AnthropicClient, ChatError> AnthropicClient::with_timeout(std::chrono::milliseconds timeout) && {
  auto http_client = http::HttpClient::create(timeout);
  if (!http_client) return std::unexpected(ChatError::network(http::build_failure_text(http_client.error())));
  // Assigned only after creation has succeeded, so on failure this client keeps its former HTTP
  // client. Endpoint, key and model carry over.
  http_ = std::move(*http_client);
  return std::move(*this);
}

std::string request_body(const ChatRequest& request, std::string_view model, bool cache_system) {
  json::Value messages = json::Value::array();
  for (const auto& m : request.messages) {
    json::Value content;
    // A message without images is sent as a plain string; with images it becomes a list of blocks,
    // images first in their given order.
    if (m.images.empty()) {
      content = json::Value(m.content);
    } else {
      content = json::Value::array();
      for (const auto& img : m.images) {
        content.push(json::Value::object({
            {"type", "image"},
            {"source", json::Value::object({{"type", "base64"}, {"media_type", img.media_type}, {"data", img.data}})},
        }));
      }
      // The text block always closes the list, even when empty.
      content.push(json::Value::object({{"type", "text"}, {"text", m.content}}));
    }
    messages.push(json::Value::object({{"role", m.role == Role::User ? "user" : "assistant"}, {"content", std::move(content)}}));
  }
  json::Value body = json::Value::object({
      {"model", std::string(model)},
      {"max_tokens", request.max_tokens},
      {"temperature", wire::temperature(request.temperature)},
      {"messages", std::move(messages)},
  });
  // This tests presence, not content: an empty system text is still sent, while an unset one
  // leaves the key out.
  if (request.system) {
    // The cache marker belongs to a content block, so caching needs the list form even for a
    // single text.
    if (cache_system) {
      body.add("system", json::Value::array({json::Value::object({
                             {"type", "text"},
                             {"text", *request.system},
                             {"cache_control", json::Value::object({{"type", "ephemeral"}})},
                         })}));
    } else {
      body.add("system", *request.system);
    }
  }
  // Sorting makes the bytes independent of the order of insertion: "system" is added last but is
  // written before "temperature".
  return json::write(body, {.sort_keys = true});
}

namespace {

// The readers below address fields by position in these arrays, so a change of order here must be
// matched by the field numbers there.
constexpr std::array<std::string_view, 3> kResponseKeys{"content", "stop_reason", "usage"};
constexpr std::array<std::string_view, 4> kUsageKeys{"input_tokens", "output_tokens", "cache_read_input_tokens",
                                                     "cache_creation_input_tokens"};

// Both main counts are required and must fit 32 bits. The two cache counts may be missing, and
// then count as 0.
json::Result<ChatUsage> read_usage(const json::Value& v) {
  auto rec = wire::open_record(v, kUsageKeys, "struct AnthropicUsage");
  if (!rec) return std::unexpected(rec.error());
  ChatUsage u;
  auto in = rec->field(0, json::get_u32);
  if (!in) return std::unexpected(in.error());
  auto out = rec->field(1, json::get_u32);
  if (!out) return std::unexpected(out.error());
  auto read = json::get_optional_field<std::uint32_t>(*rec, 2, json::get_u32);
  if (!read) return std::unexpected(read.error());
  auto write = json::get_optional_field<std::uint32_t>(*rec, 3, json::get_u32);
  if (!write) return std::unexpected(write.error());
  u.input_tokens = *in;
  u.output_tokens = *out;
  u.cache_read_tokens = read->value_or(0);
  u.cache_write_tokens = write->value_or(0);
  return u;
}

json::Result<ChatResponse> read_response(std::string_view body) {
  auto doc = json::parse(body);
  if (!doc) return std::unexpected(doc.error());
  auto rec = wire::open_record(*doc, kResponseKeys, "struct AnthropicMessagesResponse");
  if (!rec) return std::unexpected(rec.error());
  // One block that is not readable text fails the whole reply, so a caller does not receive part
  // of an answer as if it were complete.
  auto blocks = rec->field(0, [](const json::Value& v) {
    return json::get_list<std::string>(
        v, [](const json::Value& b) { return wire::text_block(b, "internally tagged enum AnthropicContentBlock"); });
  });
  if (!blocks) return std::unexpected(blocks.error());
  auto stop = json::get_optional_field<std::string>(*rec, 1, json::get_string);
  if (!stop) return std::unexpected(stop.error());
  auto usage = json::get_optional_field<ChatUsage>(*rec, 2, read_usage);
  if (!usage) return std::unexpected(usage.error());
  ChatResponse r;
  // Blocks are joined with no separator: "ab" and "cd" give "abcd".
  for (const auto& t : *blocks) r.text += t;
  // The outer level is the parse result, checked above; the inner one tells whether a reason was
  // given at all.
  if (*stop) r.stop_reason = StopReason{std::move(**stop)};
  r.usage = *usage;
  return r;
}

// The error envelope also carries a "type", which must be text when present.
std::optional<std::string> error_message(std::string_view body) {
  static constexpr std::array<std::string_view, 1> kOther{"type"};
  return wire::envelope_message(body, kOther);
}

}  // namespace

ChatResult AnthropicClient::complete(ChatRequest request) const {
  // The provider may quote the key back in an error body or a reply it cannot read.
  const std::string_view keys[] = {api_key_};
  // The lambda is called on the spot, so each return inside it, error or reply, becomes the
  // argument of redacted. A return placed outside it would skip the redaction.
  return quelt_llm_core::redacted([&]() -> ChatResult {
    http::Exchange ex{
        "POST messages",
        endpoint_,
        {
            {"x-api-key", api_key_, true},
            {"anthropic-version", "2023-06-01"},
            {"content-type", "application/json"},
        },
        request_body(request, model_, cache_system_),
    };
    // error_message is handed over as the way to find the provider's text in an error body.
    auto body = http::exchange(*http_, ex, error_message);
    if (!body) return std::unexpected(body.error());
    auto reply = read_response(*body);
    // The exchange itself succeeded here, so an unreadable reply counts as a backend error, not a
    // network one.
    if (!reply) return std::unexpected(ChatError::backend(wire::parse_failure(reply.error())));
    return std::move(*reply);
  }(), keys);
}

}  // namespace quelt_llm_anthropic
