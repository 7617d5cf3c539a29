#pragma once
// The suite's application registry: which application has an id, which belong to a category,
// which open a media type. Filled from the user's app files, the desktop's desktop entries and
// the suite's built-in list.
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/process.hpp"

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

// A started program, or none when the entry starts no process (an action, or a module opened
// with a target); the handle belongs to the caller, who may wait for it or release it.
using Started = std::expected<std::optional<base::process::Child>, base::process::SpawnError>;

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

  // Opens a file or URL with a program entry: its arguments with "%f" and "%u" filled by the
  // target (or the target appended), never through a shell. A target beginning with "-" is
  // passed as "./" and the target, so it cannot become an option of the program. Other entries
  // start nothing. See launch.hpp for the environment the program gets.
  Started open(std::string_view target) const;
  // Starts the entry by itself: a program with its arguments; a module through
  // "vistral-wasm-open"; nothing for an action.
  Started spawn() const;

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
  // The built-in entries corrected and extended by the app files, then the desktop entries whose
  // label (ignoring case) no entry has yet (see defaults.hpp).
  static AppRegistry with_defaults();
  // The same without the built-in entries: the app files as they are, then the desktop entries.
  static AppRegistry discover_merged();

  // The first entry in registry order whose id equals `id`; ids need not be unique.
  const AppEntry* get(std::string_view id) const;
  // Entries whose category equals `category` byte for byte, in registry order.
  std::vector<const AppEntry*> in_category(std::string_view category) const;
  // Entries that handle `mime`, in registry order (so the smallest label comes first).
  std::vector<const AppEntry*> handlers_for(std::string_view mime) const;

  struct OpenedWith {
    const AppEntry* entry;  // the handler, in this registry
    std::optional<base::process::Child> child;
  };
  // Opens the target with the first handler of the media type only (the smallest label): nothing
  // when no entry handles it; the handler without a child when it starts no program.
  std::expected<std::optional<OpenedWith>, base::process::SpawnError> open_with(std::string_view mime,
                                                                                std::string_view target) const;

  std::vector<AppEntry> entries;
};

}  // namespace app_bus
