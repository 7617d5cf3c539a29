/*
 * Converts registry entries to and from app-file TOML and loads the user's apps folder into a
 * registry. Both directions pass through AppFile: parse_entry turns a parsed file into an entry,
 * and entry_to_toml fills an AppFile that Writer then prints. AppRegistry::discover ties it
 * together by listing the folder, reading and parsing each file, and handing the accepted entries
 * to make.
 */
#include "app_bus/app_file.hpp"

#include <fmt/format.h>

#include <system_error>

#include "base/diag.hpp"
#include "base/fs.hpp"
#include "base/unicode.hpp"
#include "internal.hpp"

namespace app_bus {
namespace fs = std::filesystem;
namespace {

// Builds the document in call order and remembers the first fault. Later calls still append after
// a fault, but finish then returns the error instead of the text. Finish moves its result out, so
// a writer serves for one document.
class Writer {
 public:
  void text(std::string_view key, std::string_view value) {
    check(key, value);
    out_ += key;
    out_ += " = ";
    out_ += toml_basic_string(value);
    out_ += '\n';
  }
  void opt_text(std::string_view key, const std::optional<std::string>& value) {
    if (value) text(key, *value);
  }
  // An empty list is still written, as "handles = []", and two values give "handles =
  // ["text/plain", "image/"]".
  void texts(std::string_view key, const std::vector<std::string>& values) {
    out_ += key;
    out_ += " = [";
    for (std::size_t i = 0; i < values.size(); ++i) {
      check(key, values[i]);
      if (i > 0) out_ += ", ";
      out_ += toml_basic_string(values[i]);
    }
    out_ += "]\n";
  }
  // Keys written after a table header belong to that table, so top-level keys must come before
  // this call.
  void table(std::string_view name) {
    out_ += "\n[";
    out_ += name;
    out_ += "]\n";
  }
  std::expected<std::string, RecordError> finish() {
    if (error_) return std::unexpected(std::move(*error_));
    return std::move(out_);
  }

 private:
  void check(std::string_view key, std::string_view value) {
    if (!error_ && !base::is_valid_utf8(value)) {
      error_ = RecordError{fmt::format("struct AppFile: field `{}` is not valid UTF-8", key)};
    }
  }
  std::string out_;
  std::optional<RecordError> error_;
};

// Requires exec, action or wasm to be set, as the last branch reads wasm without testing it;
// parse_entry checks this first. A file with both exec and action becomes an Exec, and the values
// its launch kind does not use are dropped.
AppEntry entry_of(AppFile file) {
  Launch launch;
  LaunchFile& l = file.launch;
  if (l.exec) {
    launch = Exec{std::move(*l.exec), std::move(l.args)};
  } else if (l.action) {
    launch = Action{std::move(*l.action)};
  } else {
    launch = Wasm{std::move(*l.wasm), std::move(l.grant)};
  }
  return AppEntry{std::move(file.id),       std::move(file.label),   std::move(file.icon),
                  std::move(file.category), std::move(file.handles), std::move(launch)};
}

}  // namespace

std::expected<std::string, RecordError> AppFile::to_toml() const {
  Writer w;
  w.text("id", id);
  w.text("label", label);
  w.opt_text("icon", icon);
  w.opt_text("category", category);
  w.texts("handles", handles);
  w.table("launch");
  w.opt_text("exec", launch.exec);
  w.texts("args", launch.args);
  w.opt_text("action", launch.action);
  w.opt_text("wasm", launch.wasm);
  w.opt_text("grant", launch.grant);
  return w.finish();
}

std::optional<AppEntry> parse_entry(std::string_view text) {
  auto file = AppFile::from_toml(text);
  if (!file) return std::nullopt;
  const LaunchFile& l = file->launch;
  // Must run before the file is moved into entry_of.
  if (!l.exec && !l.action && !l.wasm) return std::nullopt;
  return entry_of(std::move(*file));
}

// Sets just the one launch method the entry holds, so the order of preference in entry_of picks
// the same kind when the text is read back.
std::expected<std::string, RecordError> entry_to_toml(const AppEntry& entry) {
  AppFile file{entry.id, entry.label, entry.icon, entry.category, entry.handles, {}};
  if (const auto* e = std::get_if<Exec>(&entry.launch)) {
    file.launch.exec = e->program;
    file.launch.args = e->args;
  } else if (const auto* a = std::get_if<Action>(&entry.launch)) {
    file.launch.action = a->name;
  } else if (const auto* w = std::get_if<Wasm>(&entry.launch)) {
    file.launch.wasm = w->wasm;
    file.launch.grant = w->grant;
  }
  return file.to_toml();
}

std::optional<fs::path> apps_dir() {
  auto config = base::dirs::config_home();
  if (!config) return std::nullopt;
  return *config / "soramund" / "apps";
}

// Looks at the folder itself, not at subfolders. A folder that cannot be opened gives an empty
// list, and an error part-way keeps the paths found so far. The order is whatever the file system
// yields.
std::vector<fs::path> toml_files_in(const fs::path& dir) {
  std::vector<fs::path> out;
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return out;
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    const fs::path& p = it->path();
    if (base::extension(p) == "toml") out.push_back(p);
  }
  return out;
}

AppRegistry AppRegistry::discover() {
  const auto dir = apps_dir();
  if (!dir) return {};
  std::vector<AppEntry> entries;
  for (const fs::path& path : toml_files_in(*dir)) {
    auto text = base::read_file(path);
    // Stays empty when the file is readable. Encoding is checked before parsing so that bad bytes
    // are reported as a read failure and not as an invalid app.
    std::string reason;
    if (!text) {
      reason = base::error_text(text.error());
    } else if (!base::is_valid_utf8(*text)) {
      reason = "stream did not contain valid UTF-8";
    }
    if (!reason.empty()) {
      base::stderr_line(fmt::format("app-bus: no se pudo leer {}: {}", debug_quoted(path.native()), reason));
      continue;
    }
    auto entry = parse_entry(*text);
    if (!entry) {
      base::stderr_line(fmt::format("app-bus: {} no declara una app válida", debug_quoted(path.native())));
      // One rejected file costs only its own entry; the loop goes on with the others.
      continue;
    }
    entries.push_back(std::move(*entry));
  }
  // Files arrive in no fixed order, so the registry's order comes from make. Entries that share an
  // id are all passed on.
  return make(std::move(entries));
}

}  // namespace app_bus
