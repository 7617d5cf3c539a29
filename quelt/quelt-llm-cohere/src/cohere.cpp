/*
 * Turns a chat request into one blocking JSON POST and the reply into text, a stop reason and
 * token counts. from_env and with_api_key build a client with its HTTP client already in place,
 * and the with_ methods move it onwards with one setting changed. complete hands request_body's
 * output to http::exchange, lends it error_message for failed statuses, and gives a 2xx body to
 * read_response. The readers call one another down through the nested records, and the first
 * failure travels back up as the result.
 */
#include "quelt_llm_cohere/cohere.hpp"

#include <array>

#include "base/env.hpp"
#include "base/json.hpp"
#include "quelt_llm_core/wire.hpp"

namespace quelt_llm_cohere {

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

std::expected<CohereClient, ChatError> CohereClient::from_env() {
  auto key = base::env::text("COHERE_API_KEY");
  if (!key) return std::unexpected(ChatError::missing_credential("COHERE_API_KEY"));
  return with_api_key(std::move(*key));
}

std::expected<CohereClient, ChatError> CohereClient::with_api_key(std::string api_key) {
  // The HTTP client is made first, so a failure here yields no CohereClient at all; complete
  // dereferences http_ without a check.
  auto h = http::HttpClient::create();
  if (!h) return std::unexpected(ChatError::network(http::build_failure_text(h.error())));
  CohereClient c;
  c.endpoint_ = std::string(kDefaultEndpoint);
  c.api_key_ = std::move(api_key);
  c.model_ = std::string(kDefaultModel);
  c.http_ = std::move(*h);
  return c;
}

// Moves the whole object into the result, so the client it is called on is left with a null http_
// and must not send again; keep the returned one.
CohereClient CohereClient::with_model(std::string model) && {
  model_ = std::move(model);
  return std::move(*this);
}

CohereClient CohereClient::with_endpoint(std::string endpoint) && {
  endpoint_ = std::move(endpoint);
  return std::move(*this);
}

std::expected<CohereClient, ChatError> CohereClient::with_timeout(std::chrono::milliseconds timeout) && {
  auto h = http::HttpClient::create(timeout);
  // On failure the current object still holds its old http_, since the assignment comes after this
  // check.
  if (!h) return std::unexpected(ChatError::network(http::build_failure_text(h.error())));
  http_ = std::move(*h);
  return std::move(*this);
}

std::string request_body(const ChatRequest& request, std::string_view model) {
  json::Value messages = json::Value::array();
  // The system text becomes the first message. An empty one is still sent, because only a missing
  // optional is skipped.
  if (request.system) messages.push(json::Value::object({{"role", "system"}, {"content", *request.system}}));
  for (const auto& m : request.messages) {
    // Images are not sent to this provider.
    messages.push(json::Value::object({{"role", m.role == Role::User ? "user" : "assistant"}, {"content", m.content}}));
  }
  const json::Value body = json::Value::object({
      {"model", std::string(model)},
      {"messages", std::move(messages)},
      {"max_tokens", request.max_tokens},
      {"temperature", wire::temperature(request.temperature)},
  });
  // Sorting puts max_tokens before messages and content before role, whatever order the objects
  // were built in.
  return json::write(body, {.sort_keys = true});
}

namespace {

// The readers below address fields by their position in these arrays: here 0 is message, 1
// finish_reason and 2 usage. Reordering an array means changing the indexes too.
constexpr std::array<std::string_view, 3> kResponseKeys{"message", "finish_reason", "usage"};
constexpr std::array<std::string_view, 1> kMessageKeys{"content"};
constexpr std::array<std::string_view, 1> kUsageKeys{"tokens"};
constexpr std::array<std::string_view, 2> kTokensKeys{"input_tokens", "output_tokens"};
constexpr std::array<std::string_view, 1> kErrorKeys{"message"};

json::Result<std::string> read_message(const json::Value& v) {
  auto rec = wire::open_record(v, kMessageKeys, "struct CohereMessage");
  if (!rec) return std::unexpected(rec.error());
  std::string text;
  // A missing content leaves the text empty, but a null one goes on to get_list and fails the
  // reply.
  if (const json::Value* content = rec->get(0)) {
    auto blocks = json::get_list<std::string>(
        *content, [](const json::Value& b) { return wire::text_block(b, "internally tagged enum CohereContentBlock"); });
    if (!blocks) return std::unexpected(blocks.error());
    // Blocks are joined with nothing between them: "a" and "b" give "ab".
    for (const auto& t : *blocks) text += t;
  }
  return text;
}

json::Result<ChatUsage> read_tokens(const json::Value& v) {
  auto rec = wire::open_record(v, kTokensKeys, "struct CohereTokens");
  if (!rec) return std::unexpected(rec.error());
  auto in = json::get_optional_field<std::uint32_t>(*rec, 0, json::get_u32);
  if (!in) return std::unexpected(in.error());
  auto out = json::get_optional_field<std::uint32_t>(*rec, 1, json::get_u32);
  if (!out) return std::unexpected(out.error());
  // A count left out becomes 0, so input_tokens 7 alone gives {7, 0, 0, 0}. The two cache counts
  // are not read from the reply.
  return ChatUsage{in->value_or(0), out->value_or(0), 0, 0};
}

// Usage counts only when both "usage" and its "tokens" are there.
json::Result<std::optional<ChatUsage>> read_usage(const json::Value& v) {
  auto rec = wire::open_record(v, kUsageKeys, "struct CohereUsage");
  if (!rec) return std::unexpected(rec.error());
  return json::get_optional_field<ChatUsage>(*rec, 0, read_tokens);
}

json::Result<ChatResponse> read_response(std::string_view body) {
  auto doc = json::parse(body);
  if (!doc) return std::unexpected(doc.error());
  auto rec = wire::open_record(*doc, kResponseKeys, "struct CohereResponse");
  if (!rec) return std::unexpected(rec.error());
  auto text = rec->field(0, read_message);
  if (!text) return std::unexpected(text.error());
  auto reason = json::get_optional_field<std::string>(*rec, 1, json::get_string);
  if (!reason) return std::unexpected(reason.error());
  // Two optionals are nested: the outer is empty without usage, the inner without tokens. For
  // "usage":{} the outer is set and the inner empty, so r.usage stays nullopt.
  auto usage = json::get_optional_field<std::optional<ChatUsage>>(*rec, 2, read_usage);
  if (!usage) return std::unexpected(usage.error());
  ChatResponse r;
  r.text = std::move(*text);
  if (*reason) r.stop_reason = StopReason{std::move(**reason)};
  if (*usage) r.usage = **usage;
  return r;
}

// nullopt makes http::exchange quote the whole body, while an empty string leaves nothing after
// the status line. So {} with status 400 gives "HTTP 400 Bad Request: ", and {"message":null}
// shows the raw body.
std::optional<std::string> error_message(std::string_view body) {
  auto doc = json::parse(body);
  if (!doc) return std::nullopt;
  auto rec = wire::open_record(*doc, kErrorKeys, "struct CohereError");
  if (!rec) return std::nullopt;
  const json::Value* m = rec->get(0);
  if (m == nullptr) return std::string();
  if (!m->is_string()) return std::nullopt;
  return m->as_string();
}

}  // namespace

ChatResult CohereClient::complete(ChatRequest request) const {
  // The provider may quote the key back in an error body or a reply it cannot read.
  const std::string_view keys[] = {api_key_};
  // The lambda is called on the spot, so each return inside it, early or not, passes through
  // redacted.
  return quelt_llm_core::redacted([&]() -> ChatResult {
    http::Exchange ex{
        "POST v2/chat",
        endpoint_,
        {{"content-type", "application/json"}, {"authorization", "Bearer " + api_key_, true}},
        request_body(request, model_),
    };
    auto body = http::exchange(*http_, ex, error_message);
    if (!body) return std::unexpected(body.error());
    auto reply = read_response(*body);
    // A 2xx reply that cannot be read is a Backend error, not a Network one: the transfer itself
    // succeeded.
    if (!reply) return std::unexpected(ChatError::backend(wire::parse_failure(reply.error())));
    return std::move(*reply);
  }(), keys);
}

}  // namespace quelt_llm_cohere
