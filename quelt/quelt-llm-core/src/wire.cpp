/*
 * Shapes the JSON that provider clients exchange: it widens temperatures for requests and opens
 * reply objects with strict key handling. envelope_message and text_block both build on
 * open_record but fail differently: the first turns a mismatch into nullopt, the second passes the
 * error on.
 */
#include "quelt_llm_core/wire.hpp"

#include <array>
#include <vector>
#include <cmath>

namespace quelt_llm_core::wire {

namespace json = base::json;

json::Value temperature(float value) {
  if (!std::isfinite(value)) return json::Value(nullptr);
  return json::Value(value, json::NumberForm::F32AsF64);
}

json::Result<json::Record> open_record(const json::Value& v, std::span<const std::string_view> keys,
                                       std::string_view expected) {
  // Provider records are objects; the positional array form of the settings files is not a
  // reply shape any provider sends.
  if (!v.is_object()) return std::unexpected(json::invalid_type(v, expected));
  return json::Record::open(v, keys, expected, json::Record::Duplicates::Error);
}

std::optional<std::string> envelope_message(std::string_view body, std::span<const std::string_view> other_keys) {
  static constexpr std::array<std::string_view, 1> kEnvelopeKeys{"error"};
  auto doc = json::parse(body);
  if (!doc) return std::nullopt;
  auto rec = open_record(*doc, kEnvelopeKeys, "struct ErrorEnvelope");
  if (!rec || rec->get(0) == nullptr) return std::nullopt;
  // "message" stays at index 0 and the other keys follow it, which is why the type check below
  // starts at 1.
  std::vector<std::string_view> keys{"message"};
  keys.insert(keys.end(), other_keys.begin(), other_keys.end());
  auto inner = open_record(*rec->get(0), keys, "struct ErrorBody");
  if (!inner) return std::nullopt;
  for (std::size_t i = 1; i < keys.size(); ++i) {
    if (const json::Value* v = inner->get(i); v != nullptr && !v->is_string()) return std::nullopt;
  }
  const json::Value* m = inner->get(0);
  // An empty string says the body is an envelope without a message, as in {"error":{}}; nullopt
  // says it is no envelope, and a reader that returns nullopt makes exchange() show the raw body.
  if (m == nullptr) return std::string();
  if (!m->is_string()) return std::nullopt;
  return m->as_string();
}

json::Result<std::string> text_block(const json::Value& v, std::string_view expected) {
  static constexpr std::array<std::string_view, 2> kKeys{"type", "text"};
  auto rec = open_record(v, kKeys, expected);
  if (!rec) return std::unexpected(rec.error());
  // The tag is judged before "text" is looked at, so a block of another type is reported as an
  // unknown variant even when it has no text.
  auto tag = rec->required(0);
  if (!tag) return std::unexpected(tag.error());
  const json::Value& t = **tag;
  if (!t.is_string()) return std::unexpected(json::invalid_type(t, "variant identifier"));
  if (t.as_string() != "text") {
    return std::unexpected(json::error_at(t, "unknown variant `" + t.as_string() + "`, expected `text`"));
  }
  return rec->field(1, json::get_string);
}

std::string parse_failure(const json::Error& error) { return "parseo response: " + error.to_string(); }

}  // namespace quelt_llm_core::wire
