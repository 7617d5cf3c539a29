#pragma once
// The settings library's error and the layers a caller can address.
#include <string>
#include <system_error>
#include <variant>

namespace orvo_config {

// The settings layers that can be addressed, lowest first. The credentials are merged between
// User and Context but are no layer of their own.
enum class Layer { System, User, Context };

struct ConfigError {
  // No per-user settings folder on this machine, or the addressed layer has no file.
  struct NoDirs {
    bool operator==(const NoDirs&) const = default;
  };
  // An input/output operation failed. `code` is empty for the catch-all kind; `text` is what is
  // shown.
  struct Io {
    std::error_code code;
    std::string text;
    bool operator==(const Io&) const = default;
  };
  // Turning a document into JSON text or JSON text into a document failed.
  struct Json {
    std::string message;
    bool operator==(const Json&) const = default;
  };
  // Creating a file watcher or watching its folder failed.
  struct Watch {
    std::string message;
    bool operator==(const Watch&) const = default;
  };

  std::variant<NoDirs, Io, Json, Watch> value;

  static ConfigError no_dirs() { return {NoDirs{}}; }
  static ConfigError io(std::error_code code);                     // text from the system
  static ConfigError io(std::error_code code, std::string text);  // text given
  static ConfigError json(std::string message) { return {Json{std::move(message)}}; }
  static ConfigError watch(std::string message) { return {Watch{std::move(message)}}; }

  template <class T>
  bool is() const {
    return std::holds_alternative<T>(value);
  }
  std::string to_string() const;
  bool operator==(const ConfigError&) const = default;
};

}  // namespace orvo_config
