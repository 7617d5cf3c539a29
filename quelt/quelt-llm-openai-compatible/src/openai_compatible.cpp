/*
 * Turns a chat request into one HTTP POST and the JSON reply back into a ChatResponse.
 * request_body writes the body, http::exchange sends it, and the read functions take the reply
 * apart from the outer record inwards, each handing the first error up to its caller. complete
 * joins these steps and passes the outcome, good or bad, through redacted together with the key.
 * Endpoint, model, key and HTTP client are set while the client is built; complete only reads
 * them.
 */
#include "quelt_llm_openai_compatible/openai_compatible.hpp"

#include <array>

#include "base/env.hpp"
#include "base/json.hpp"
#include "quelt_llm_core/wire.hpp"

namespace quelt_llm_openai_compatible {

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

namespace {

// Reports a failed build as a network error, so custom and with_timeout can pass it on unchanged.
std::expected<std::shared_ptr<const http::HttpClient>, ChatError> make_http(std::chrono::milliseconds timeout) {
  auto c = http::HttpClient::create(timeout);
  if (!c) return std::unexpected(ChatError::network(http::build_failure_text(c.error())));
  return std::move(*c);
}

}  // namespace

// Only building the HTTP client can fail here; a malformed endpoint is accepted and shows up as an
// error in complete.
std::expected<OpenAiCompatibleClient, ChatError> OpenAiCompatibleClient::custom(std::string endpoint,
                                                                                 std::optional<std::string> api_key,
                                                                                 std::string model) {
  auto h = make_http(http::kDefaultTimeout);
  if (!h) return std::unexpected(h.error());
  OpenAiCompatibleClient c;
  c.endpoint_ = std::move(endpoint);
  c.model_ = std::move(model);
  c.api_key_ = std::move(api_key);
  c.http_ = std::move(*h);
  return c;
}

std::expected<OpenAiCompatibleClient, ChatError> OpenAiCompatibleClient::deepseek_from_env() {
  auto key = base::env::text("DEEPSEEK_API_KEY");
  if (!key) return std::unexpected(ChatError::missing_credential("DEEPSEEK_API_KEY"));
  return custom(std::string(kDeepSeekEndpoint), std::move(*key), std::string(kDeepSeekModel));
}

OpenAiCompatibleClient OpenAiCompatibleClient::with_model(std::string model) && {
  model_ = std::move(model);
  return std::move(*this);
}

std::expected<OpenAiCompatibleClient, ChatError> OpenAiCompatibleClient::with_timeout(std::chrono::nanoseconds timeout) && {
  // Rounding up keeps a tiny positive time-out from turning into zero: 1 ns becomes 1 ms, where a
  // plain cast would give 0 ms.
  auto h = make_http(std::chrono::ceil<std::chrono::milliseconds>(timeout));
  if (!h) return std::unexpected(h.error());
  http_ = std::move(*h);
  return std::move(*this);
}

// The system text, if there is one, goes first as a message of its own. Images attached to a
// message are not written.
std::string request_body(const ChatRequest& request, std::string_view model) {
  std::vector<json::Value> messages;
  messages.reserve(request.messages.size() + 1);
  if (request.system) messages.push_back(json::Value::object({{"role", "system"}, {"content", *request.system}}));
  for (const auto& m : request.messages) {
    messages.push_back(json::Value::object({{"role", m.role == Role::User ? "user" : "assistant"}, {"content", m.content}}));
  }
  // wire::temperature yields the float widened to a double, so 0.4f is written as
  // 0.4000000059604645, and null for infinity.
  const json::Value body = json::Value::object({
      {"model", std::string(model)},
      {"messages", json::Value::array(std::move(messages))},
      {"max_tokens", request.max_tokens},
      {"temperature", wire::temperature(request.temperature)},
  });
  // Sorting makes the bytes independent of the order used above; inside a message, "content" comes
  // before "role".
  return json::write(body, {.sort_keys = true});
}

namespace {

// A name's position in these arrays is the index its reader passes to field or get_optional_field,
// so an array and its reader must be changed together.
constexpr std::array<std::string_view, 2> kResponseKeys{"choices", "usage"};
constexpr std::array<std::string_view, 2> kChoiceKeys{"message", "finish_reason"};
constexpr std::array<std::string_view, 1> kMessageKeys{"content"};
constexpr std::array<std::string_view, 4> kUsageKeys{"prompt_tokens", "completion_tokens", "prompt_cache_hit_tokens",
                                                     "prompt_tokens_details"};
constexpr std::array<std::string_view, 1> kDetailsKeys{"cached_tokens"};

struct Choice {
  std::string text;
  std::optional<std::string> finish_reason;
};

// Content that is absent or null gives an empty string; content of another type, such as a number,
// is an error.
json::Result<std::string> read_message(const json::Value& v) {
  auto rec = wire::open_record(v, kMessageKeys, "struct OpenAiMessageOut");
  if (!rec) return std::unexpected(rec.error());
  auto content = json::get_optional_field<std::string>(*rec, 0, json::get_string);
  if (!content) return std::unexpected(content.error());
  return content->value_or(std::string());
}

// The message is required, while finish_reason may be missing.
json::Result<Choice> read_choice(const json::Value& v) {
  auto rec = wire::open_record(v, kChoiceKeys, "struct OpenAiChoice");
  if (!rec) return std::unexpected(rec.error());
  auto text = rec->field(0, read_message);
  if (!text) return std::unexpected(text.error());
  auto reason = json::get_optional_field<std::string>(*rec, 1, json::get_string);
  if (!reason) return std::unexpected(reason.error());
  return Choice{std::move(*text), std::move(*reason)};
}

json::Result<std::optional<std::uint32_t>> read_cached(const json::Value& v) {
  auto rec = wire::open_record(v, kDetailsKeys, "struct PromptTokensDetails");
  if (!rec) return std::unexpected(rec.error());
  return json::get_optional_field<std::uint32_t>(*rec, 0, json::get_u32);
}

// Missing counts become 0, but a present count that doesn't fit an unsigned 32-bit integer, such
// as -3 or 2.5, fails the whole reply.
json::Result<ChatUsage> read_usage(const json::Value& v) {
  auto rec = wire::open_record(v, kUsageKeys, "struct OpenAiUsage");
  if (!rec) return std::unexpected(rec.error());
  auto prompt = json::get_optional_field<std::uint32_t>(*rec, 0, json::get_u32);
  if (!prompt) return std::unexpected(prompt.error());
  auto completion = json::get_optional_field<std::uint32_t>(*rec, 1, json::get_u32);
  if (!completion) return std::unexpected(completion.error());
  auto hit = json::get_optional_field<std::uint32_t>(*rec, 2, json::get_u32);
  if (!hit) return std::unexpected(hit.error());
  // There are two levels of optional: the outer is empty without prompt_tokens_details, the inner
  // when that record has no cached_tokens.
  auto details = json::get_optional_field<std::optional<std::uint32_t>>(*rec, 3, read_cached);
  if (!details) return std::unexpected(details.error());
  ChatUsage u;
  u.input_tokens = prompt->value_or(0);
  u.output_tokens = completion->value_or(0);
  // The test is on presence, not value, so a hit count of 0 still wins over cached_tokens. With 7
  // here and 3 in the details, the result is 7.
  if (*hit) {
    u.cache_read_tokens = **hit;
  } else if (*details && **details) {
    u.cache_read_tokens = ***details;
  }
  u.cache_write_tokens = 0;
  return u;
}

struct Parsed {
  std::vector<Choice> choices;
  std::optional<ChatUsage> usage;
};

// Usage is read even when the list of choices is empty, so a bad count is reported before complete
// notices that there is no choice.
json::Result<Parsed> read_response(std::string_view body) {
  auto doc = json::parse(body);
  if (!doc) return std::unexpected(doc.error());
  auto rec = wire::open_record(*doc, kResponseKeys, "struct OpenAiChatResponse");
  if (!rec) return std::unexpected(rec.error());
  auto choices = rec->field(0, [](const json::Value& v) { return json::get_list<Choice>(v, read_choice); });
  if (!choices) return std::unexpected(choices.error());
  auto usage = json::get_optional_field<ChatUsage>(*rec, 1, read_usage);
  if (!usage) return std::unexpected(usage.error());
  return Parsed{std::move(*choices), *usage};
}

std::optional<std::string> error_message(std::string_view body) { return wire::envelope_message(body); }

}  // namespace

ChatResult OpenAiCompatibleClient::complete(ChatRequest request) const {
  // The provider may quote the key back in an error body or a reply it cannot read.
  const std::string_view keys[] = {api_key_ ? std::string_view(*api_key_) : std::string_view()};
  // The lambda is called on the spot, so each early return below, error or reply, still passes
  // through redacted.
  return quelt_llm_core::redacted([&]() -> ChatResult {
    http::Exchange ex{"POST chat/completions", endpoint_, {{"content-type", "application/json"}}, request_body(request, model_)};
    if (api_key_) ex.headers.push_back({"authorization", "Bearer " + *api_key_, true});
    // Statuses such as 401 or 500 come back from here already mapped to a ChatError, so
    // read_response never sees their bodies.
    auto body = http::exchange(*http_, ex, error_message);
    if (!body) return std::unexpected(body.error());
    auto parsed = read_response(*body);
    if (!parsed) return std::unexpected(ChatError::backend(wire::parse_failure(parsed.error())));
    // An empty list parses without error, and front() on an empty vector is undefined, so this
    // check has to come first.
    if (parsed->choices.empty()) return std::unexpected(ChatError::backend("response sin choices"));
    Choice& first = parsed->choices.front();
    ChatResponse r;
    r.text = std::move(first.text);
    if (first.finish_reason) r.stop_reason = StopReason{std::move(*first.finish_reason)};
    // Stays empty when the reply gave no usage, which keeps "not reported" apart from counts of
    // zero.
    r.usage = parsed->usage;
    return r;
  }(), keys);
}

}  // namespace quelt_llm_openai_compatible
