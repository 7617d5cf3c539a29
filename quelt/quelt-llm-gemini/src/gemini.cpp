/*
 * Turns a ChatRequest into one JSON POST and the JSON reply into a ChatResponse. complete drives
 * it: request_url and request_body build the message, http::exchange sends it, and read_response
 * walks the reply down through the candidate, content, part and usage readers. Each reader passes
 * the first error up, so one malformed field that is read fails the whole reply. Clients start in
 * with_api_key, directly or through from_env, and the with_ methods then move the same object
 * along.
 */
#include "quelt_llm_gemini/gemini.hpp"

#include <array>

#include "base/env.hpp"
#include "base/json.hpp"
#include "quelt_llm_core/wire.hpp"

namespace quelt_llm_gemini {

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

// The private default constructor leaves http_ null, and complete dereferences it without a check.
// This is the one place that uses that constructor, so a new field must be filled in here too.
std::expected<GeminiClient, ChatError> GeminiClient::with_api_key(std::string api_key) {
  auto h = http::HttpClient::create();
  if (!h) return std::unexpected(ChatError::network(http::build_failure_text(h.error())));
  GeminiClient c;
  c.endpoint_ = std::string(kDefaultEndpoint);
  c.api_key_ = std::move(api_key);
  c.model_ = std::string(kDefaultModel);
  c.http_ = std::move(*h);
  return c;
}

std::expected<GeminiClient, ChatError> GeminiClient::from_env() {
  auto key = base::env::text("GEMINI_API_KEY");
  // The second variable is read only if the first is not set at all. With GEMINI_API_KEY="" and
  // GOOGLE_API_KEY="goo" the key is empty, not "goo".
  if (!key) key = base::env::text("GOOGLE_API_KEY");
  if (!key) return std::unexpected(ChatError::missing_credential("GEMINI_API_KEY (o GOOGLE_API_KEY)"));
  return with_api_key(std::move(*key));
}

// Callable only on a temporary or a moved client, because it moves the whole object into the
// result; the source must not be used afterwards. The model is stored raw and encoded only in
// request_url.
GeminiClient GeminiClient::with_model(std::string model) && {
  model_ = std::move(model);
  return std::move(*this);
}

// The text is not normalised: a base ending in "/x/" gives "/x//" before the model.
GeminiClient GeminiClient::with_endpoint(std::string endpoint) && {
  endpoint_ = std::move(endpoint);
  return std::move(*this);
}

std::expected<GeminiClient, ChatError> GeminiClient::with_timeout(std::chrono::milliseconds timeout) && {
  auto h = http::HttpClient::create(timeout);
  if (!h) return std::unexpected(ChatError::network(http::build_failure_text(h.error())));
  // Only the pointer is replaced, and only after the new client was built. Copies of this object
  // that share the old HttpClient keep their time-out.
  http_ = std::move(*h);
  return std::move(*this);
}

std::string percent_encode_segment(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (const char ch : text) {
    // char may be signed. Without the cast, 0xC3 would be negative and b >> 4 would index outside
    // the table.
    const auto b = static_cast<unsigned char>(ch);
    const bool unreserved = (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '-' ||
                            b == '.' || b == '_' || b == '~';
    if (unreserved) {
      out.push_back(ch);
    } else {
      out.push_back('%');
      // The high four bits come first: 0xC3 gives 12 and 3, so "%C3". A "%" in the input becomes
      // "%25", so text that is already encoded gets encoded again.
      out.push_back(kHex[b >> 4]);
      out.push_back(kHex[b & 0xF]);
    }
  }
  return out;
}

std::string GeminiClient::request_url() const {
  // A model text from the settings or the environment must not be able to change the request
  // target (another path, a query), so it travels as one encoded segment.
  return endpoint_ + "/" + percent_encode_segment(model_) + ":generateContent";
}

std::string request_body(const ChatRequest& request) {
  json::Value contents = json::Value::array();
  for (const auto& m : request.messages) {
    json::Value parts = json::Value::array();
    // The text part is written first and even when empty, so a message never has an empty parts
    // list.
    parts.push(json::Value::object({{"text", m.content}}));
    for (const auto& img : m.images) {
      parts.push(json::Value::object(
          {{"inlineData", json::Value::object({{"mimeType", img.media_type}, {"data", img.data}})}}));
    }
    // Every role other than User is sent as "model". The system prompt does not travel in this
    // list but in its own field below.
    contents.push(json::Value::object({{"role", m.role == Role::User ? "user" : "model"}, {"parts", std::move(parts)}}));
  }
  json::Value body = json::Value::object({
      {"contents", std::move(contents)},
      {"generationConfig", json::Value::object({{"maxOutputTokens", request.max_tokens},
                                                {"temperature", wire::temperature(request.temperature)}})},
  });
  // A system text that is present but empty is still written; only an absent one leaves the key
  // out.
  if (request.system) {
    body.add("systemInstruction",
             json::Value::object({{"parts", json::Value::array({json::Value::object({{"text", *request.system}})})}}));
  }
  // Sorting makes the output independent of insertion order: "data" comes before "mimeType"
  // although it is added after it. The tests compare this text byte for byte.
  return json::write(body, {.sort_keys = true});
}

namespace {

// The position of a name in these arrays is the index the readers pass for that field, so
// reordering an array changes which field is read. Keys not listed, such as "role", are ignored.
constexpr std::array<std::string_view, 2> kResponseKeys{"candidates", "usageMetadata"};
constexpr std::array<std::string_view, 2> kCandidateKeys{"content", "finishReason"};
constexpr std::array<std::string_view, 1> kContentKeys{"parts"};
constexpr std::array<std::string_view, 1> kPartKeys{"text"};
// Must stay in the same order as the targets array in read_usage.
constexpr std::array<std::string_view, 3> kUsageKeys{"promptTokenCount", "candidatesTokenCount", "cachedContentTokenCount"};

struct Candidate {
  std::string text;
  std::optional<std::string> finish_reason;
};

// A part without text, such as inline data, or with a null text gives no value and is skipped by
// read_content. A text of another type, such as 1, is an error.
json::Result<std::optional<std::string>> read_part(const json::Value& v) {
  auto rec = wire::open_record(v, kPartKeys, "struct GeminiPart");
  if (!rec) return std::unexpected(rec.error());
  return json::get_optional_field<std::string>(*rec, 0, json::get_string);
}

json::Result<std::string> read_content(const json::Value& v) {
  auto rec = wire::open_record(v, kContentKeys, "struct GeminiContent");
  if (!rec) return std::unexpected(rec.error());
  std::string text;
  // A missing "parts" leaves the text empty, but a "parts" that is present and null reaches
  // get_list and fails.
  if (const json::Value* parts = rec->get(0)) {
    auto list = json::get_list<std::optional<std::string>>(*parts, read_part);
    if (!list) return std::unexpected(list.error());
    for (const auto& p : *list) {
      // The pieces are joined without a separator: "a" and "b" give "ab".
      if (p) text += *p;
    }
  }
  return text;
}

json::Result<Candidate> read_candidate(const json::Value& v) {
  auto rec = wire::open_record(v, kCandidateKeys, "struct GeminiCandidate");
  if (!rec) return std::unexpected(rec.error());
  // Content is optional, so the candidate {} is valid and ends with an empty text and no finish
  // reason.
  auto content = json::get_optional_field<std::string>(*rec, 0, read_content);
  if (!content) return std::unexpected(content.error());
  auto reason = json::get_optional_field<std::string>(*rec, 1, json::get_string);
  if (!reason) return std::unexpected(reason.error());
  return Candidate{content->value_or(std::string()), std::move(*reason)};
}

json::Result<ChatUsage> read_usage(const json::Value& v) {
  auto rec = wire::open_record(v, kUsageKeys, "struct GeminiUsage");
  if (!rec) return std::unexpected(rec.error());
  ChatUsage u;
  std::uint32_t* targets[] = {&u.input_tokens, &u.output_tokens, &u.cache_read_tokens};
  for (std::size_t i = 0; i < 3; ++i) {
    auto n = json::get_optional_field<std::uint32_t>(*rec, i, json::get_u32);
    // A count must be a whole number that fits 32 bits: 1.5 and 99999999999 fail the reply, while
    // a missing count becomes 0.
    if (!n) return std::unexpected(n.error());
    *targets[i] = n->value_or(0);
  }
  u.cache_write_tokens = 0;
  return u;
}

// An empty candidates list stands for both a missing key and [], which complete reports alike.
// Usage keeps the difference between no usage object and one whose counts are 0.
struct Parsed {
  std::vector<Candidate> candidates;
  std::optional<ChatUsage> usage;
};

json::Result<Parsed> read_response(std::string_view body) {
  auto doc = json::parse(body);
  if (!doc) return std::unexpected(doc.error());
  auto rec = wire::open_record(*doc, kResponseKeys, "struct GeminiResponse");
  if (!rec) return std::unexpected(rec.error());
  Parsed p;
  if (const json::Value* c = rec->get(0)) {
    auto list = json::get_list<Candidate>(*c, read_candidate);
    if (!list) return std::unexpected(list.error());
    p.candidates = std::move(*list);
  }
  auto usage = json::get_optional_field<ChatUsage>(*rec, 1, read_usage);
  if (!usage) return std::unexpected(usage.error());
  p.usage = *usage;
  return p;
}

// Gives exchange the reader for error replies. If it finds no envelope, the raw body is used in
// the error text.
std::optional<std::string> error_message(std::string_view body) { return wire::envelope_message(body); }

}  // namespace

ChatResult GeminiClient::complete(ChatRequest request) const {
  // The provider may quote the key back in an error body or a reply it cannot read.
  const std::string_view keys[] = {api_key_};
  // The lambda is called at once, so every return inside it, early errors as well as the finished
  // reply, passes through redacted before it leaves.
  return quelt_llm_core::redacted([&]() -> ChatResult {
    http::Exchange ex{
        "POST generateContent",
        request_url(),
        {{"content-type", "application/json"}, {"x-goog-api-key", api_key_, true}},
        request_body(request),
    };
    auto body = http::exchange(*http_, ex, error_message);
    if (!body) return std::unexpected(body.error());
    auto parsed = read_response(*body);
    if (!parsed) return std::unexpected(ChatError::backend(wire::parse_failure(parsed.error())));
    // Such a reply was readable, so it gets its own text and not the parse failure above.
    if (parsed->candidates.empty()) return std::unexpected(ChatError::backend("response sin candidates"));
    // Only the first candidate is used. It is a reference into parsed, and the moves below empty
    // it.
    Candidate& first = parsed->candidates.front();
    ChatResponse r;
    r.text = std::move(first.text);
    if (first.finish_reason) r.stop_reason = StopReason{std::move(*first.finish_reason)};
    r.usage = parsed->usage;
    return r;
  }(), keys);
}

}  // namespace quelt_llm_gemini
