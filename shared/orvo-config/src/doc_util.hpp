#pragma once
// Helpers shared by the record codecs: sorted objects for the settings documents and a field
// reader that stops at the first error.
#include <cstddef>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "base/json.hpp"

namespace orvo_config::detail {

using base::json::Error;
using base::json::Result;
using base::json::Value;

// Sets `key` in an object, keeping its members in ascending byte order of their keys.
void put(Value& object, std::string key, Value value);

Value string_map_to_json(const std::map<std::string, std::string>& m);
Value bool_map_to_json(const std::map<std::string, bool>& m);
// Maps keep the last value of a repeated key.
Result<std::map<std::string, std::string>> string_map_from_json(const Value& v);
Result<std::map<std::string, bool>> bool_map_from_json(const Value& v);

// Reads the declared fields of an opened record into their destinations; absent keys leave the
// destination (already holding the default) alone, and the first error is kept.
class Fields {
 public:
  explicit Fields(const base::json::Record& record) : record_(record) {}

  template <class T, class F>
  void read(std::size_t i, T& dst, F&& read_value) {
    if (error_) return;
    const Value* v = record_.get(i);
    if (v == nullptr) return;
    auto r = read_value(*v);
    if (!r) {
      error_ = std::move(r.error());
      return;
    }
    dst = std::move(*r);
  }

  const std::optional<Error>& error() const { return error_; }

 private:
  const base::json::Record& record_;
  std::optional<Error> error_;
};

// Reads a record type from JSON text: the parse, then the decoder refusing repeated keys.
template <class T>
Result<T> from_text(std::string_view text) {
  auto doc = base::json::parse(text);
  if (!doc) return std::unexpected(std::move(doc.error()));
  return T::from_json(*doc, base::json::Record::Duplicates::Error);
}

}  // namespace orvo_config::detail
