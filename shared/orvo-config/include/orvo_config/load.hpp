#pragma once
// Where the settings files live and how the layers are merged.
#include <filesystem>
#include <optional>

#include "base/json.hpp"
#include "orvo_config/config.hpp"
#include "orvo_config/error.hpp"

namespace orvo_config {

inline constexpr std::string_view kUserFileName = "config.json";
inline constexpr std::string_view kContextFileName = "context.json";
inline constexpr std::string_view kCredentialsFileName = "credenciales.json";
// Target of the warnings of this library.
inline constexpr std::string_view kLogTarget = "orvo_config";

// The per-user settings folder ($XDG_CONFIG_HOME/orvo, else ~/.config/orvo), looked up afresh on
// every call; nothing when neither variable gives an absolute path.
std::optional<std::filesystem::path> config_dir();
std::optional<std::filesystem::path> user_config_path();
std::optional<std::filesystem::path> context_config_path();
std::optional<std::filesystem::path> credentials_path();

// Merges `overlay` into `base`: objects key by key at every depth, anything else replaced whole
// (arrays included, null included).
void merge_json(base::json::Value& base, base::json::Value&& overlay);

// The defaults document with every source merged over it, stopping before `limit` when one is
// given: System and User give the defaults alone, Context adds the user file and the
// credentials, none adds the context sources too.
base::json::Value efectiva_hasta(std::optional<Layer> limit);

// The parsed document of the user or context file; nothing (with a warning where the Part says
// so) when it is missing, unreadable or not JSON, and for the system layer.
std::optional<base::json::Value> load_layer_value(Layer layer);
// The parsed document of a JSON file. Parse failures of the credentials file are reported by
// position only, never with the parser's text.
std::optional<base::json::Value> leer_json(const std::filesystem::path& path);

// Turns a parsed JSON value into the document form the merge works on: in every object the last
// of repeated keys wins and keys stand in ascending byte order.
void normalize_document(base::json::Value& v);

}  // namespace orvo_config
