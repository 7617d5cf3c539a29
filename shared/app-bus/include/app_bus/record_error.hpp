#pragma once
// The error of reading or writing one of the library's TOML records.
#include <string>

namespace app_bus {

struct RecordError {
  // One line. A field fault begins with the record's name ("struct MenuItem: missing field
  // `command`"); a syntax error gives its line and column.
  std::string message;
  const std::string& to_string() const { return message; }
  bool operator==(const RecordError&) const = default;
};

}  // namespace app_bus
