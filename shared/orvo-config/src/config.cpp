/*
 * Holds the top-level settings record, its defaults, the texts of its errors and the small rules
 * that interpret stored values. The OrvoConfig table nests the smaller records, so one decode call
 * walks the whole document and stops at the first error. Stored strings are kept as read;
 * functions such as raton_natural and canonical_theme_name interpret them on request.
 */
#include "orvo_config/config.hpp"

#include "base/fs.hpp"
#include "base/unicode.hpp"
#include "fields.hpp"

namespace orvo_config {

using base::json::Value;
using detail::field;

namespace {

// Surrounding blanks are ignored but case is not: " natural " counts, "Natural" does not, and any
// other text means not natural.
bool is_natural(std::string_view direction) { return base::trim(direction) == "natural"; }

}  // namespace

// ---- ConfigError ------------------------------------------------------------------------------

ConfigError ConfigError::io(std::error_code code) { return {Io{code, base::error_text(code)}}; }
// Lets the caller word the failure while keeping the code for tests; to_string shows only the
// text.
ConfigError ConfigError::io(std::error_code code, std::string text) { return {Io{code, std::move(text)}}; }

// Prefixes the kind of failure and passes the stored message on unchanged, so any value that must
// not be shown has to be removed before the error is built.
std::string ConfigError::to_string() const {
  struct Visitor {
    std::string operator()(const NoDirs&) const {
      return "no existen los directorios de usuario en esta plataforma";
    }
    std::string operator()(const Io& e) const { return "io: " + e.text; }
    std::string operator()(const Json& e) const { return "json: " + e.message; }
    std::string operator()(const Watch& e) const { return "watcher: " + e.message; }
  };
  // Visitor has one overload per kind of error, so a new kind needs its own text here before this
  // compiles.
  return std::visit(Visitor{}, value);
}

// ---- defaults ---------------------------------------------------------------------------------

std::string default_theme_variant() { return "aurora"; }
std::string default_accent() { return "ambar"; }
std::string default_lang() { return "es-PE"; }
// These entries are a starting point, not a list of permitted names: module_enabled and
// toggle_module accept others.
std::map<std::string, bool> default_modules() {
  return {{"drovan", true}, {"korvane", true}, {"melvo", true},
          {"quelt", true},  {"soramund", true}, {"vistral", true}};
}

// Folds ASCII case only and does not trim: "DARK" gives "Dark", while " dark" and unknown names
// give no value.
std::optional<std::string> canonical_theme_name(std::string_view name) {
  if (name.empty()) return std::nullopt;
  const std::string lowered = base::to_lower_ascii(name);
  if (lowered == "dark") return "Dark";
  if (lowered == "light") return "Light";
  if (lowered == "aurora") return "Aurora";
  if (lowered == "sunset") return "Sunset";
  if (lowered == "dorsk") return "Dorsk";
  return std::nullopt;
}

// ---- EntradaConfig ----------------------------------------------------------------------------

bool EntradaConfig::raton_natural() const { return is_natural(rueda_raton); }
bool EntradaConfig::touchpad_natural() const { return is_natural(rueda_touchpad); }

constexpr auto kEntrada = detail::table<EntradaConfig>("struct EntradaConfig",
                                                       field<&EntradaConfig::rueda_raton>("rueda_raton"),
                                                       field<&EntradaConfig::rueda_touchpad>("rueda_touchpad"));
// The two wheel directions are separate keys, so setting one leaves the other at its default.
ORVO_CONFIG_RECORD_JSON(EntradaConfig, kEntrada)

// ---- KorvaneSettings --------------------------------------------------------------------------

constexpr auto kKorvane = detail::table<KorvaneSettings>("struct KorvaneSettings",
                                                        field<&KorvaneSettings::reactiva>("reactiva"),
                                                        field<&KorvaneSettings::titila_idle>("titila_idle"));
ORVO_CONFIG_RECORD_JSON(KorvaneSettings, kKorvane)

// ---- CuotaSettings ----------------------------------------------------------------------------

constexpr auto kCuota = detail::table<CuotaSettings>("struct CuotaSettings",
                                                    field<&CuotaSettings::certificador_bin>("certificador_bin"),
                                                    field<&CuotaSettings::historias>("historias"));
ORVO_CONFIG_RECORD_JSON(CuotaSettings, kCuota)

// ---- OrvoConfig -------------------------------------------------------------------------------

OrvoConfig OrvoConfig::defaults() { return OrvoConfig{}; }

// A module missing from the map counts as enabled. This matters after a load, because a decoded
// "modules" object replaces the default map instead of merging: {"quelt":false} leaves one entry,
// and the other modules still report true.
bool OrvoConfig::module_enabled(std::string_view name) const {
  auto it = modules.find(std::string(name));
  return it == modules.end() ? true : it->second;
}

// For a name not in the map the first call stores false and the second true; the entry then stays.
void OrvoConfig::toggle_module(std::string_view name) {
  const bool now = module_enabled(name);
  // insert_or_assign covers both cases, where a plain insert would leave an existing entry
  // unchanged.
  modules.insert_or_assign(std::string(name), !now);
}

constexpr auto kConfig = detail::table<OrvoConfig>(
    "struct OrvoConfig", field<&OrvoConfig::theme_variant>("theme_variant"), field<&OrvoConfig::accent>("accent"),
    field<&OrvoConfig::lang>("lang"), field<&OrvoConfig::timefmt_24h>("timefmt_24h"),
    field<&OrvoConfig::confirmar_destructivas>("confirmar_destructivas"), field<&OrvoConfig::modules>("modules"),
    field<&OrvoConfig::dientes_outside>("dientes_outside"), field<&OrvoConfig::sidebar_docked>("sidebar_docked"),
    field<&OrvoConfig::drovan_opacidad>("drovan_opacidad"),
    field<&OrvoConfig::wallpaper_provider>("wallpaper_provider"),
    field<&OrvoConfig::wallpaper_interval_hours>("wallpaper_interval_hours"),
    field<&OrvoConfig::wallpaper_kind>("wallpaper_kind"),
    field<&OrvoConfig::wallpaper_anim_path>("wallpaper_anim_path"),
    field<&OrvoConfig::wallpaper_procedural>("wallpaper_procedural"), field<&OrvoConfig::ai>("ai"),
    field<&OrvoConfig::cuota>("cuota"), field<&OrvoConfig::entrada>("entrada"), field<&OrvoConfig::korvane>("korvane"),
    field<&OrvoConfig::agente>("agente"));
// Has to be raised together with the table when a setting is added; a nested record counts as one,
// whatever its own number of fields.
static_assert(kConfig.named == 19);
// Nested records receive the same duplicate-key setting as the outer one, so from_json_text
// refuses repeated keys in them too.
ORVO_CONFIG_RECORD_JSON(OrvoConfig, kConfig)

}  // namespace orvo_config
