#pragma once
// The suite's settings record: shell settings, the input section that this application reads,
// and the assistant, quota, brand-mark and agent sections. Loading merges the settings files
// and the stored secret documents over the built-in defaults and never fails.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "orvo_config/agente.hpp"
#include "orvo_config/ai.hpp"
#include "orvo_config/error.hpp"

namespace orvo_config {

// The input section (key "entrada").
struct EntradaConfig {
  std::string rueda_raton;
  std::string rueda_touchpad;

  // True when the direction, trimmed of Unicode white space, is exactly "natural".
  bool raton_natural() const;
  bool touchpad_natural() const;

  base::json::Value to_json() const;
  static base::json::Result<EntradaConfig> from_json(const base::json::Value& v,
                                                     Duplicates duplicates = Duplicates::LastWins);
  static base::json::Result<EntradaConfig> from_json_text(std::string_view text);
  bool operator==(const EntradaConfig&) const = default;
};

// The brand-mark section (key "korvane").
struct KorvaneSettings {
  bool reactiva = true;
  bool titila_idle = true;

  base::json::Value to_json() const;
  static base::json::Result<KorvaneSettings> from_json(const base::json::Value& v,
                                                       Duplicates duplicates = Duplicates::LastWins);
  static base::json::Result<KorvaneSettings> from_json_text(std::string_view text);
  bool operator==(const KorvaneSettings&) const = default;
};

// The quota section (key "cuota").
struct CuotaSettings {
  std::string certificador_bin;
  std::uint64_t historias = 0;

  base::json::Value to_json() const;
  static base::json::Result<CuotaSettings> from_json(const base::json::Value& v,
                                                     Duplicates duplicates = Duplicates::LastWins);
  static base::json::Result<CuotaSettings> from_json_text(std::string_view text);
  bool operator==(const CuotaSettings&) const = default;
};

std::string default_theme_variant();
std::string default_accent();
std::string default_lang();
std::map<std::string, bool> default_modules();

// "Dark", "Light", "Aurora", "Sunset" or "Dorsk" for those names in any ASCII letter case;
// nothing for any other name.
std::optional<std::string> canonical_theme_name(std::string_view name);

struct OrvoConfig {
  std::string theme_variant = default_theme_variant();
  std::string accent = default_accent();
  std::string lang = default_lang();
  bool timefmt_24h = true;
  bool confirmar_destructivas = true;
  std::map<std::string, bool> modules = default_modules();
  bool dientes_outside = false;
  bool sidebar_docked = true;
  std::uint8_t drovan_opacidad = 92;
  std::string wallpaper_provider;
  std::uint32_t wallpaper_interval_hours = 6;
  std::string wallpaper_kind;
  std::string wallpaper_anim_path;
  std::string wallpaper_procedural;
  AiConfig ai;
  CuotaSettings cuota;
  EntradaConfig entrada;
  KorvaneSettings korvane;
  AgenteSettings agente;

  // The built-in defaults record (equal to a default-constructed one).
  static OrvoConfig defaults();

  // The flag of a module; a module absent from `modules` counts as enabled.
  bool module_enabled(std::string_view name) const;
  // Inverts a module's flag; an absent module is stored as disabled.
  void toggle_module(std::string_view name);

  // Every key is written (the assistant and agent sections leave out what they say); objects
  // hold their keys in ascending byte order.
  base::json::Value to_json() const;
  static base::json::Result<OrvoConfig> from_json(const base::json::Value& v,
                                                  Duplicates duplicates = Duplicates::LastWins);
  static base::json::Result<OrvoConfig> from_json_text(std::string_view text);

  // Merges every settings source over the defaults and decodes the result; the defaults record
  // when that fails. Never fails and caches nothing.
  static OrvoConfig load();
  // One layer's file decoded on its own (absent keys take their defaults); nothing for the
  // system layer, a missing file, or a file that cannot be read or decoded (with a warning).
  static std::optional<OrvoConfig> load_layer(Layer layer);
  // The user layer's file.
  static std::optional<std::filesystem::path> path();
  // The file of a layer; nothing for the system layer.
  static std::optional<std::filesystem::path> path_for(Layer layer);

  // Writes this record as the user layer (save_to with Layer::User). See save.hpp.
  std::expected<std::filesystem::path, ConfigError> save() const;
  // Writes this record as one layer: only what differs from the layers below reaches the file,
  // and the values of secret keys go to the layer's item in the secret store instead. Saving a
  // record from a full load() copies the values of the higher layers into this one.
  std::expected<std::filesystem::path, ConfigError> save_to(Layer layer) const;

  bool operator==(const OrvoConfig&) const = default;
};

}  // namespace orvo_config
