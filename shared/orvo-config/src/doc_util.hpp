#pragma once
// Helpers shared by the record codecs: sorted objects for the settings documents, the map codecs
// and the text reader.
#include <expected>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <system_error>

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

// An error of the JSON layer told without any value taken from the text (a settings file may
// hold keys): what was expected, and the line and column.
std::string describe_without_values(const Error& error);

// Reads a whole settings file opened through the checked open: a folder, pipe, socket or device in its
// place is refused (a folder with "Is a directory", the others with base::FileErrc::not_regular)
// instead of read or waited on.
std::expected<std::string, std::error_code> read_settings_file(const std::filesystem::path& path);

// Reads a record type from JSON text: the parse, then the decoder refusing repeated keys.
template <class T>
Result<T> from_text(std::string_view text) {
  auto doc = base::json::parse(text);
  if (!doc) return std::unexpected(std::move(doc.error()));
  return T::from_json(*doc, base::json::Record::Duplicates::Error);
}

}  // namespace orvo_config::detail
