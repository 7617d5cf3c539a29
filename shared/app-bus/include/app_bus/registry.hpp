#pragma once
// The suite's application registry: which application has an id, which belong to a category,
// which open a media type. Filled from the user's app files, the desktop's desktop entries and
// the suite's built-in list.
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace app_bus {

struct Exec {
  std::string program;
  std::vector<std::string> args;
  bool operator==(const Exec&) const = default;
};

// A named action: the launchers start nothing for it and leave it to their caller.
struct Action {
  std::string name;
  bool operator==(const Action&) const = default;
};

// A module opened through the external module opener, with its grant when there is one.
struct Wasm {
  std::string wasm;  // the hash that identifies the module
  std::optional<std::string> grant;
  bool operator==(const Wasm&) const = default;
};

using Launch = std::variant<Exec, Action, Wasm>;

struct AppEntry {
  std::string id;
  std::string label;                    // the registry's sort key
  std::optional<std::string> icon;      // a glyph, an icon name or a path
  std::optional<std::string> category;
  // Media types the entry opens: a full type ("text/html") or a prefix ending in "/" ("image/")
  // that covers every type beginning with it. Case-sensitive, no wildcards or parameters.
  std::vector<std::string> handles;
  Launch launch;

  bool handles_mime(std::string_view mime) const;

  bool operator==(const AppEntry&) const = default;
};

class AppRegistry {
 public:
  AppRegistry() = default;

  // The entries sorted by label as UTF-8 bytes (capitals before small letters; equal labels in
  // no particular order).
  static AppRegistry make(std::vector<AppEntry> entries);

  // Every valid app file of the apps folder (see app_file.hpp); unreadable and invalid files are
  // reported on standard error, one line each, and left out.
  static AppRegistry discover();

  // The first entry in registry order whose id equals `id`; ids need not be unique.
  const AppEntry* get(std::string_view id) const;
  // Entries whose category equals `category` byte for byte, in registry order.
  std::vector<const AppEntry*> in_category(std::string_view category) const;
  // Entries that handle `mime`, in registry order (so the smallest label comes first).
  std::vector<const AppEntry*> handlers_for(std::string_view mime) const;

  std::vector<AppEntry> entries;
};

}  // namespace app_bus
