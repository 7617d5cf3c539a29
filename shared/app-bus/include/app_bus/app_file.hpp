#pragma once
// App files: one small TOML document per application in <config home>/soramund/apps, named
// "<id>.toml".
//
//   id = "notas"                      required
//   label = "Notas"                   required
//   icon = "✎"                        optional
//   category = "Oficina"              optional
//   handles = ["text/plain"]          optional, empty when absent
//
//   [launch]                          required; every key optional
//   exec = "notas"                    a program, with
//   args = ["--nuevo"]                its arguments (empty when absent)
//   action = "abrir-panel"            or a named action
//   wasm = "3f2a…"                    or a module hash, with
//   grant = "…"                       its optional grant
//
// Unknown keys are ignored; a wrong type, a missing required key or a syntax error makes the file
// invalid. The launch method is the first of exec, action, wasm that is present.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app_bus/record_error.hpp"
#include "app_bus/registry.hpp"

namespace app_bus {

struct LaunchFile {
  std::optional<std::string> exec;
  std::vector<std::string> args;
  std::optional<std::string> action;
  std::optional<std::string> wasm;
  std::optional<std::string> grant;
  bool operator==(const LaunchFile&) const = default;
};

struct AppFile {
  std::string id;
  std::string label;
  std::optional<std::string> icon;
  std::optional<std::string> category;
  std::vector<std::string> handles;
  LaunchFile launch;

  // Errors name "struct AppFile" or "struct LaunchFile".
  static std::expected<AppFile, RecordError> from_toml(std::string_view text);
  // Keys in the order id, label, icon, category, handles, then [launch] with exec, args, action,
  // wasm, grant; absent values are left out, the two lists always written. Strings are TOML
  // basic strings with every required escape, so any value reads back unchanged. Fails only on a
  // text that is not UTF-8 (a TOML document cannot hold it).
  std::expected<std::string, RecordError> to_toml() const;

  bool operator==(const AppFile&) const = default;
};

// The entry an app file declares; nothing when the text is not a valid app file or its launch
// table names no launch method.
std::optional<AppEntry> parse_entry(std::string_view text);

// The app-file text of an entry; parse_entry of it gives the entry back.
std::expected<std::string, RecordError> entry_to_toml(const AppEntry& entry);

// <config home>/soramund/apps, where the config home is $XDG_CONFIG_HOME when absolute, else
// ~/.config; nothing without either.
std::optional<std::filesystem::path> apps_dir();

}  // namespace app_bus
