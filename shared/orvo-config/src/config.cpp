#include "orvo_config/config.hpp"

#include "base/fs.hpp"
#include "base/unicode.hpp"
#include "doc_util.hpp"

namespace orvo_config {

using base::json::Record;
using base::json::Result;
using base::json::Value;
using detail::Fields;
using detail::put;

namespace {

constexpr std::string_view kEntradaKeys[] = {"rueda_raton", "rueda_touchpad"};
constexpr std::string_view kKorvaneKeys[] = {"reactiva", "titila_idle"};
constexpr std::string_view kCuotaKeys[] = {"certificador_bin", "historias"};
constexpr std::string_view kConfigKeys[] = {
    "theme_variant",      "accent",         "lang",
    "timefmt_24h",        "confirmar_destructivas",
    "modules",            "dientes_outside", "sidebar_docked",
    "drovan_opacidad",    "wallpaper_provider",
    "wallpaper_interval_hours",
    "wallpaper_kind",     "wallpaper_anim_path",
    "wallpaper_procedural",
    "ai",                 "cuota",          "entrada",
    "korvane",            "agente"};
static_assert(std::size(kConfigKeys) == 19);

Result<std::string> read_string(const Value& v) { return base::json::get_string(v); }
Result<bool> read_bool(const Value& v) { return base::json::get_bool(v); }

bool is_natural(std::string_view direction) { return base::trim(direction) == "natural"; }

}  // namespace

// ---- ConfigError ------------------------------------------------------------------------------

ConfigError ConfigError::io(std::error_code code) { return {Io{code, base::error_text(code)}}; }
ConfigError ConfigError::io(std::error_code code, std::string text) { return {Io{code, std::move(text)}}; }

std::string ConfigError::to_string() const {
  struct Visitor {
    std::string operator()(const NoDirs&) const {
      return "no existen los directorios de usuario en esta plataforma";
    }
    std::string operator()(const Io& e) const { return "io: " + e.text; }
    std::string operator()(const Json& e) const { return "json: " + e.message; }
    std::string operator()(const Watch& e) const { return "watcher: " + e.message; }
  };
  return std::visit(Visitor{}, value);
}

// ---- defaults ---------------------------------------------------------------------------------

std::string default_theme_variant() { return "aurora"; }
std::string default_accent() { return "ambar"; }
std::string default_lang() { return "es-PE"; }
std::map<std::string, bool> default_modules() {
  return {{"drovan", true}, {"korvane", true}, {"melvo", true},
          {"quelt", true},  {"soramund", true}, {"vistral", true}};
}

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

Value EntradaConfig::to_json() const {
  Value out = Value::object();
  put(out, "rueda_raton", Value(rueda_raton));
  put(out, "rueda_touchpad", Value(rueda_touchpad));
  return out;
}

Result<EntradaConfig> EntradaConfig::from_json(const Value& v, Duplicates duplicates) {
  auto record = Record::open(v, kEntradaKeys, "struct EntradaConfig", duplicates);
  if (!record) return std::unexpected(std::move(record.error()));
  EntradaConfig out;
  Fields f(*record);
  f.read(0, out.rueda_raton, read_string);
  f.read(1, out.rueda_touchpad, read_string);
  if (f.error()) return std::unexpected(*f.error());
  return out;
}

Result<EntradaConfig> EntradaConfig::from_json_text(std::string_view text) {
  return detail::from_text<EntradaConfig>(text);
}

// ---- KorvaneSettings --------------------------------------------------------------------------

Value KorvaneSettings::to_json() const {
  Value out = Value::object();
  put(out, "reactiva", Value(reactiva));
  put(out, "titila_idle", Value(titila_idle));
  return out;
}

Result<KorvaneSettings> KorvaneSettings::from_json(const Value& v, Duplicates duplicates) {
  auto record = Record::open(v, kKorvaneKeys, "struct KorvaneSettings", duplicates);
  if (!record) return std::unexpected(std::move(record.error()));
  KorvaneSettings out;
  Fields f(*record);
  f.read(0, out.reactiva, read_bool);
  f.read(1, out.titila_idle, read_bool);
  if (f.error()) return std::unexpected(*f.error());
  return out;
}

Result<KorvaneSettings> KorvaneSettings::from_json_text(std::string_view text) {
  return detail::from_text<KorvaneSettings>(text);
}

// ---- CuotaSettings ----------------------------------------------------------------------------

Value CuotaSettings::to_json() const {
  Value out = Value::object();
  put(out, "certificador_bin", Value(certificador_bin));
  put(out, "historias", Value(historias));
  return out;
}

Result<CuotaSettings> CuotaSettings::from_json(const Value& v, Duplicates duplicates) {
  auto record = Record::open(v, kCuotaKeys, "struct CuotaSettings", duplicates);
  if (!record) return std::unexpected(std::move(record.error()));
  CuotaSettings out;
  Fields f(*record);
  f.read(0, out.certificador_bin, read_string);
  f.read(1, out.historias, [](const Value& x) { return base::json::get_u64(x); });
  if (f.error()) return std::unexpected(*f.error());
  return out;
}

Result<CuotaSettings> CuotaSettings::from_json_text(std::string_view text) {
  return detail::from_text<CuotaSettings>(text);
}

// ---- OrvoConfig -------------------------------------------------------------------------------

OrvoConfig OrvoConfig::defaults() { return OrvoConfig{}; }

bool OrvoConfig::module_enabled(std::string_view name) const {
  auto it = modules.find(std::string(name));
  return it == modules.end() ? true : it->second;
}

void OrvoConfig::toggle_module(std::string_view name) {
  const bool now = module_enabled(name);
  modules.insert_or_assign(std::string(name), !now);
}

Value OrvoConfig::to_json() const {
  Value out = Value::object();
  put(out, "theme_variant", Value(theme_variant));
  put(out, "accent", Value(accent));
  put(out, "lang", Value(lang));
  put(out, "timefmt_24h", Value(timefmt_24h));
  put(out, "confirmar_destructivas", Value(confirmar_destructivas));
  put(out, "modules", detail::bool_map_to_json(modules));
  put(out, "dientes_outside", Value(dientes_outside));
  put(out, "sidebar_docked", Value(sidebar_docked));
  put(out, "drovan_opacidad", Value(static_cast<std::uint64_t>(drovan_opacidad)));
  put(out, "wallpaper_provider", Value(wallpaper_provider));
  put(out, "wallpaper_interval_hours", Value(static_cast<std::uint64_t>(wallpaper_interval_hours)));
  put(out, "wallpaper_kind", Value(wallpaper_kind));
  put(out, "wallpaper_anim_path", Value(wallpaper_anim_path));
  put(out, "wallpaper_procedural", Value(wallpaper_procedural));
  put(out, "ai", ai.to_json());
  put(out, "cuota", cuota.to_json());
  put(out, "entrada", entrada.to_json());
  put(out, "korvane", korvane.to_json());
  put(out, "agente", agente.to_json());
  return out;
}

Result<OrvoConfig> OrvoConfig::from_json(const Value& v, Duplicates duplicates) {
  auto record = Record::open(v, kConfigKeys, "struct OrvoConfig", duplicates);
  if (!record) return std::unexpected(std::move(record.error()));
  OrvoConfig out;
  Fields f(*record);
  f.read(0, out.theme_variant, read_string);
  f.read(1, out.accent, read_string);
  f.read(2, out.lang, read_string);
  f.read(3, out.timefmt_24h, read_bool);
  f.read(4, out.confirmar_destructivas, read_bool);
  f.read(5, out.modules, detail::bool_map_from_json);
  f.read(6, out.dientes_outside, read_bool);
  f.read(7, out.sidebar_docked, read_bool);
  f.read(8, out.drovan_opacidad, [](const Value& x) { return base::json::get_u8(x); });
  f.read(9, out.wallpaper_provider, read_string);
  f.read(10, out.wallpaper_interval_hours, [](const Value& x) { return base::json::get_u32(x); });
  f.read(11, out.wallpaper_kind, read_string);
  f.read(12, out.wallpaper_anim_path, read_string);
  f.read(13, out.wallpaper_procedural, read_string);
  f.read(14, out.ai, [&](const Value& x) { return AiConfig::from_json(x, duplicates); });
  f.read(15, out.cuota, [&](const Value& x) { return CuotaSettings::from_json(x, duplicates); });
  f.read(16, out.entrada, [&](const Value& x) { return EntradaConfig::from_json(x, duplicates); });
  f.read(17, out.korvane, [&](const Value& x) { return KorvaneSettings::from_json(x, duplicates); });
  f.read(18, out.agente, [&](const Value& x) { return AgenteSettings::from_json(x, duplicates); });
  if (f.error()) return std::unexpected(*f.error());
  return out;
}

Result<OrvoConfig> OrvoConfig::from_json_text(std::string_view text) {
  return detail::from_text<OrvoConfig>(text);
}

}  // namespace orvo_config
