#include "quelt_llm_core/wire.hpp"

#include <array>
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

json::Result<std::string> text_block(const json::Value& v, std::string_view expected) {
  static constexpr std::array<std::string_view, 2> kKeys{"type", "text"};
  auto rec = open_record(v, kKeys, expected);
  if (!rec) return std::unexpected(rec.error());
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
