/*
 * Finds the settings files in the configuration folder, parses them as JSON and folds them, lowest
 * layer first, onto the built-in defaults. Every source is normalized before it reaches
 * merge_json, so objects are merged without duplicate keys. A source that is absent, unreadable or
 * malformed drops out alone and the others still count. The same fold, stopped below a given
 * layer, is what saving diffs against to write only the changed settings.
 */
#include "orvo_config/load.hpp"

#include <algorithm>
#include <fmt/format.h>

#include "base/fs.hpp"
#include "base/log.hpp"
#include "doc_util.hpp"
#include "orvo_config/secret_store.hpp"

namespace orvo_config {

namespace fs = std::filesystem;
using base::json::Value;

namespace {

// Sources that hold credentials: their parse failures are reported by position only, since a
// parser's message may quote the text around the fault.
enum class Sensitivity { Plain, Secret };

// Comparing with std::errc goes through error conditions, so a system ENOENT matches too, not just
// a code of the generic category.
bool is_missing(const std::error_code& ec) { return ec == std::errc::no_such_file_or_directory; }

void warn_read_failed(const std::string& name, const std::string& error) {
  base::log::warn(kLogTarget, "orvo-config: read failed", {{"path", name}, {"error", error}});
}

void warn_parse_failed(const std::string& name, const base::json::Error& error, Sensitivity sensitivity) {
  // Even a plain settings file may hold a key where a section belongs: no value is quoted.
  std::string text = sensitivity == Sensitivity::Secret
                         ? fmt::format("invalid JSON at line {} column {}", error.pos.line, error.pos.column)
                         : detail::describe_without_values(error);
  base::log::warn(kLogTarget, "orvo-config: parse failed", {{"path", name}, {"error", std::move(text)}});
}

std::optional<Value> parse_source(std::string_view text, const std::string& name, Sensitivity sensitivity) {
  auto doc = base::json::parse(text);
  if (!doc) {
    warn_parse_failed(name, doc.error(), sensitivity);
    return std::nullopt;
  }
  // Must come before any merge, as duplicates are settled here: the parsed text may still repeat a
  // key.
  normalize_document(*doc);
  return std::move(*doc);
}

std::optional<Value> read_source(const fs::path& path, Sensitivity sensitivity) {
  auto bytes = detail::read_settings_file(path);
  if (!bytes) {
    // A layer that was never written is an ordinary state and stays silent; other read failures
    // are logged, and the caller sees nullopt either way.
    if (!is_missing(bytes.error())) warn_read_failed(path.string(), base::error_text(bytes.error()));
    return std::nullopt;
  }
  return parse_source(*bytes, path.string(), sensitivity);
}

// The stored secret document of a layer; a store that is locked, unreachable or empty gives
// nothing without a word, since loading never asks to unlock.
std::optional<Value> read_secret_document(Layer layer) {
  auto name = secret_item_name(layer);
  auto store = secret_store();
  // The system layer has no item name, so it ends here before any store is asked.
  if (!name || !store) return std::nullopt;
  auto text = store->read(*name);
  if (!text) {
    // Locked and unavailable stores pass in silence; only a store that answered with a real
    // failure is worth a warning.
    if (text.error().kind == SecretError::Kind::Failed) warn_read_failed(*name, text.error().message);
    return std::nullopt;
  }
  // The read went well but the store has no such item: the inner optional is empty, unlike an
  // error in the outer one.
  if (!*text) return std::nullopt;
  return parse_source(**text, *name, Sensitivity::Secret);
}

void merge_if(Value& acc, std::optional<Value> source) {
  if (source) merge_json(acc, std::move(*source));
}

}  // namespace

// Only composes the path: nothing is created or checked here. Without a configuration home the
// result is nullopt, which the path functions below pass on and loading takes as an absent layer.
std::optional<fs::path> config_dir() {
  auto home = base::dirs::config_home();
  if (!home) return std::nullopt;
  return *home / "orvo";
}

std::optional<fs::path> user_config_path() {
  auto dir = config_dir();
  if (!dir) return std::nullopt;
  return *dir / kUserFileName;
}

std::optional<fs::path> context_config_path() {
  auto dir = config_dir();
  if (!dir) return std::nullopt;
  return *dir / kContextFileName;
}

std::optional<fs::path> credentials_path() {
  auto dir = config_dir();
  if (!dir) return std::nullopt;
  return *dir / kCredentialsFileName;
}

std::optional<fs::path> OrvoConfig::path() { return user_config_path(); }

std::optional<fs::path> OrvoConfig::path_for(Layer layer) {
  switch (layer) {
    case Layer::System:
      // The system layer has no file: load_layer and load_layer_value return nothing for it, and
      // save_to refuses it.
      return std::nullopt;
    case Layer::User:
      return user_config_path();
    case Layer::Context:
      return context_config_path();
  }
  return std::nullopt;
}

// Sorts the members of each object by key and drops duplicates, at every depth and inside arrays,
// whose own order is kept. {"b":1,"a":2,"b":3} becomes {"a":2,"b":3}.
void normalize_document(Value& v) {
  if (v.is_array()) {
    for (Value& item : v.items()) normalize_document(item);
    return;
  }
  if (!v.is_object()) return;
  auto& members = v.members();
  // The sort has to be stable: an unstable one could reorder equal keys, and the last one written
  // would no longer be the one that wins below.
  std::stable_sort(members.begin(), members.end(),
                   [](const base::json::Member& a, const base::json::Member& b) { return a.first < b.first; });
  // Among equal keys, now adjacent in their original order, the last one wins.
  std::vector<base::json::Member> kept;
  kept.reserve(members.size());
  for (auto& member : members) {
    if (!kept.empty() && kept.back().first == member.first) {
      kept.back().second = std::move(member.second);
    } else {
      kept.push_back(std::move(member));
    }
  }
  members = std::move(kept);
  // Recursing after the duplicates are gone spares the work on values that were dropped.
  for (auto& member : members) normalize_document(member.second);
}

// Overlays recursively and uses up `overlay`. {"a":{"x":1,"y":2}} with {"a":{"y":3}} over it gives
// {"a":{"x":1,"y":3}}. Unless both sides are objects the overlay replaces the base whole, so
// arrays are not joined and a null overwrites the value instead of removing the key.
void merge_json(Value& base, Value&& overlay) {
  if (base.is_object() && overlay.is_object()) {
    for (auto& [key, value] : overlay.members()) {
      if (Value* existing = base.find(key)) {
        merge_json(*existing, std::move(value));
      } else {
        detail::put(base, key, std::move(value));
      }
    }
    return;
  }
  base = std::move(overlay);
}

std::optional<Value> load_layer_value(Layer layer) {
  auto path = OrvoConfig::path_for(layer);
  if (!path) return std::nullopt;
  return read_source(*path, Sensitivity::Plain);
}

std::optional<Value> leer_json(const fs::path& path) {
  // Decided by file name alone, whatever the folder, so that parse errors of the credentials file
  // are reported by position only.
  const Sensitivity sensitivity =
      path.filename().string() == kCredentialsFileName ? Sensitivity::Secret : Sensitivity::Plain;
  return read_source(path, sensitivity);
}

// Merges everything below `limit`, which is itself left out: User gives the bare defaults, Context
// adds the user file, credentials and user secrets, and nullopt takes in all layers. Later merges
// win, so the order of the calls is the precedence.
Value efectiva_hasta(std::optional<Layer> limit) {
  Value acc = OrvoConfig::defaults().to_json();
  if (limit == Layer::System || limit == Layer::User) return acc;
  merge_if(acc, load_layer_value(Layer::User));
  // The credentials always follow the user layer; no limit stops at them.
  if (auto path = credentials_path()) merge_if(acc, leer_json(*path));
  // Merged after the credentials file, so a secret in the store overrides the same key there.
  merge_if(acc, read_secret_document(Layer::User));
  if (limit == Layer::Context) return acc;
  merge_if(acc, load_layer_value(Layer::Context));
  merge_if(acc, read_secret_document(Layer::Context));
  return acc;
}

OrvoConfig OrvoConfig::load() {
  const Value doc = efectiva_hasta(std::nullopt);
  auto config = OrvoConfig::from_json(doc, Duplicates::LastWins);
  // Decoding covers the merged document as a whole: if it fails, no layer is applied and the
  // caller gets plain defaults.
  if (!config) return OrvoConfig::defaults();
  return std::move(*config);
}

// Decodes one layer's file by itself, with no defaults, credentials or stored secrets merged in.
// nullopt stands for no path, no file, a failed read or a failed decode; the last two are logged.
std::optional<OrvoConfig> OrvoConfig::load_layer(Layer layer) {
  auto path = path_for(layer);
  if (!path) return std::nullopt;
  auto bytes = detail::read_settings_file(*path);
  if (!bytes) {
    if (!is_missing(bytes.error())) warn_read_failed(path->string(), base::error_text(bytes.error()));
    return std::nullopt;
  }
  auto config = OrvoConfig::from_json_text(*bytes);
  if (!config) {
    warn_parse_failed(path->string(), config.error(), Sensitivity::Plain);
    return std::nullopt;
  }
  return std::move(*config);
}

}  // namespace orvo_config
