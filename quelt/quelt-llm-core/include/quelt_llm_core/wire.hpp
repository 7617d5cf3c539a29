#pragma once
// Small JSON helpers the provider clients share for their request bodies and reply records.
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/json.hpp"

namespace quelt_llm_core::wire {

// The request's 32-bit temperature widened to 64 bits (0.4 goes out as 0.4000000059604645);
// null when it is not finite.
base::json::Value temperature(float value);

// Opens a provider reply record: only a JSON object is accepted (expected names the record,
// "struct X"), unknown keys are skipped and a listed key that occurs twice is an error.
base::json::Result<base::json::Record> open_record(const base::json::Value& v,
                                                   std::span<const std::string_view> keys,
                                                   std::string_view expected);

// A field that may be absent or null: both read as nullopt.
template <class T, class F>
base::json::Result<std::optional<T>> optional_field(const base::json::Record& record, std::size_t i, F&& read) {
  const base::json::Value* v = record.get(i);
  if (v == nullptr || v->is_null()) return std::optional<T>{};
  auto r = read(*v);
  if (!r) return std::unexpected(r.error());
  return std::optional<T>(std::move(*r));
}

// Reads an object tagged by its "type" key whose only accepted tag is "text" and which must
// then hold "text" (a string). Returns that text.
base::json::Result<std::string> text_block(const base::json::Value& v, std::string_view expected);

// "parseo response: <reader's description>"
std::string parse_failure(const base::json::Error& error);

}  // namespace quelt_llm_core::wire
