/*
 * Looks up and formats texts by id in the current locale, from built-in catalogues and override
 * texts registered at run time. One process-wide State holds the locale, the overrides and the
 * bundles built from both. Bundles are built on demand: set_locale() builds the one it is given,
 * register_override() empties the cache, and the next lookup that finds it empty builds again.
 * Lookups share the lock and changes hold it alone, while warnings are logged after it is
 * released. init() loads the user's overrides before it chooses a locale, so that these can add
 * locales to choose from.
 */
#include <dolna_localize/localize.hpp>

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <shared_mutex>

#include <base/env.hpp>
#include <base/fs.hpp>
#include <base/log.hpp>
#include <base/unicode.hpp>
#include <fmt/format.h>

#include "catalogues.hpp"
#include "fluent.hpp"
#include "internal.hpp"
#include "langid.hpp"

namespace dolna_localize {
namespace {

constexpr std::string_view kLogTarget = "dolna-localize";
constexpr std::string_view kDefaultLocale = "es-PE";
// Override catalogues are texts written by hand; a larger file is refused unread.
constexpr std::uint64_t kMaxOverrideBytes = 4 * 1024 * 1024;

std::string join(const std::vector<std::string>& items, std::string_view sep) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out += sep;
    out += items[i];
  }
  return out;
}

// Warnings gathered under the lock and written after it is released, so that a log sink may
// look texts up itself.
struct Warning {
  std::string message;
  base::log::Field field;
};
using Warnings = std::vector<Warning>;

void emit(const Warnings& warnings) {
  for (const auto& w : warnings) base::log::warn(kLogTarget, w.message, {w.field});
}

// A read-write lock whose writers go first. std::shared_mutex alone (glibc prefers readers) lets
// threads that keep looking texts up hold a locale change or an override registration off for
// ever; here readers that arrive while a writer waits step aside until it is through.
class WriterFirstMutex {
 public:
  void lock() {
    // Announced before blocking, so that readers arriving from now on wait in lock_shared().
    waiting_.fetch_add(1, std::memory_order_acq_rel);
    mutex_.lock();
    waiting_.fetch_sub(1, std::memory_order_acq_rel);
    // Readers woken here still block on mutex_ until unlock(). If another writer is waiting, they
    // see a count other than zero and wait again.
    waiting_.notify_all();
  }
  void unlock() { mutex_.unlock(); }
  // A thread must not take the shared lock twice: a writer arriving in between would wait for the
  // first hold while the second waits for the writer.
  void lock_shared() {
    for (int w = waiting_.load(std::memory_order_acquire); w != 0; w = waiting_.load(std::memory_order_acquire)) {
      waiting_.wait(w, std::memory_order_acquire);
    }
    mutex_.lock_shared();
  }
  void unlock_shared() { mutex_.unlock_shared(); }

 private:
  std::shared_mutex mutex_;
  std::atomic<int> waiting_{0};
};

// `lock` guards current, bundles and overrides; `builds` is atomic because bundle_builds() reads
// it without the lock.
struct State {
  WriterFirstMutex lock;
  std::string current{kDefaultLocale};
  // A cache that can be rebuilt from the catalogues and overrides. std::less<> lets it be searched
  // by string_view without making a string.
  std::map<std::string, fluent::Bundle, std::less<>> bundles;
  // The texts of each locale in the order they were registered, which is the order they are
  // applied in.
  std::map<std::string, std::vector<std::string>, std::less<>> overrides;
  std::atomic<std::size_t> builds{0};

  // Caller holds the exclusive lock.
  std::expected<void, LocalizeError> ensure_bundle(std::string_view locale, Warnings& warnings) {
    if (bundles.contains(locale)) return {};
    const auto& table = builtin_catalogues();
    const auto builtin = std::find_if(table.begin(), table.end(), [&](const auto& c) { return c.locale == locale; });
    const auto extra = overrides.find(locale);
    const bool has_overrides = extra != overrides.end() && !extra->second.empty();
    // Comes before the validity check, so an unknown locale is reported as not catalogued even if
    // its text is malformed.
    if (builtin == table.end() && !has_overrides) {
      return std::unexpected(LocalizeError{LocalizeError::NotCatalogued{std::string(locale)}});
    }
    if (auto valid = check_language_identifier(locale); !valid) {
      return std::unexpected(LocalizeError{LocalizeError::InvalidLocale{std::string(locale), valid.error()}});
    }
    fluent::Bundle bundle{std::string(locale)};
    if (builtin != table.end()) {
      auto resource = fluent::parse(builtin->text);
      // An error in a built-in catalogue fails the whole build, whereas a broken override below is
      // only left out with a warning.
      if (!resource.errors.empty()) {
        return std::unexpected(
            LocalizeError{LocalizeError::CatalogueParse{std::string(locale), join(resource.errors, "; ")}});
      }
      const auto errs = bundle.add_resource(std::move(resource));
      if (!errs.empty()) {
        warnings.push_back({fmt::format("errores al añadir recurso embebido a bundle '{}'", locale),
                            {"errs", join(errs, "; ")}});
      }
    }
    if (has_overrides) {
      // Applied after the built-in texts, so that an override finds the entries it is to replace
      // already there.
      for (const auto& text : extra->second) {
        auto resource = fluent::parse(text);
        if (!resource.errors.empty()) {
          warnings.push_back({fmt::format("override de '{}' no parsea — se omite", locale),
                              {"errs", join(resource.errors, "; ")}});
          continue;
        }
        bundle.add_resource_overriding(std::move(resource));
      }
    }
    // Stored only when complete: a failed build leaves nothing in the map, and a later call tries
    // again.
    bundles.emplace(std::string(locale), std::move(bundle));
    builds.fetch_add(1, std::memory_order_relaxed);
    return {};
  }

  // Caller holds the lock (shared or exclusive).
  std::vector<std::string> known_locales() const {
    std::vector<std::string> out;
    for (const auto& c : builtin_catalogues()) out.emplace_back(c.locale);
    // Built-in locales stay first, and match_locale() takes the first with a fitting language, so
    // they win over override-only ones.
    for (const auto& [locale, texts] : overrides) {
      if (std::find(out.begin(), out.end(), locale) == out.end()) out.push_back(locale);
    }
    return out;
  }
};

State& state() {
  static State s;
  return s;
}

// Tries the lookup under the shared lock; if no bundle exists, it lets go, builds under the
// exclusive lock and goes round once more. The lock cannot be upgraded in place, hence the loop.
// Formatting errors are logged but the text is still returned.
std::string resolve(std::string_view id, const fluent::Args* args) {
  State& s = state();
  std::string text;
  std::vector<std::string> errors;
  std::string locale;
  for (bool built = false;; built = true) {
    {
      std::shared_lock read(s.lock);
      // After a build attempt the lookup goes ahead even if the map is still empty (then it
      // yields the id), so a failing build cannot loop.
      if (!s.bundles.empty() || built) {
        const auto bundle = s.bundles.find(s.current);
        if (bundle == s.bundles.end()) return std::string(id);
        const fluent::Message* message = bundle->second.message(id);
        // A message that has only attributes has no text to show, so it gives its id just like an
        // unknown one.
        if (!message || !message->value) return std::string(id);
        text = bundle->second.format_pattern(*message->value, args, errors);
        // Copied while the lock is held, as the warning is written after its release, when another
        // thread may have changed the locale.
        if (!errors.empty()) locale = s.current;
        break;
      }
    }
    Warnings warnings;
    {
      std::unique_lock write(s.lock);
      // Asked again because another thread may have built the bundle between the two locks.
      if (s.bundles.empty()) {
        // Bundles are only ever emptied by an override registration; the locale chosen before it
        // stays current. On the first use of the process the current locale is es-PE.
        if (!s.ensure_bundle(s.current, warnings)) {
          (void)s.ensure_bundle(kDefaultLocale, warnings);
          s.current = kDefaultLocale;
        }
      }
    }
    emit(warnings);
  }
  if (!errors.empty()) {
    base::log::warn(kLogTarget, fmt::format("errores formateando '{}' en locale '{}'", id, locale),
                    {{"errors", join(errors, "; ")}});
  }
  return text;
}

std::vector<std::string> builtin_locales() {
  std::vector<std::string> out;
  for (const auto& c : builtin_catalogues()) out.emplace_back(c.locale);
  return out;
}

}  // namespace

std::string LocalizeError::to_string() const {
  if (const auto* e = std::get_if<NotCatalogued>(&kind)) return fmt::format("locale '{}' no está catalogado", e->locale);
  if (const auto* e = std::get_if<CatalogueParse>(&kind)) {
    return fmt::format("parseando catálogo de '{}': {}", e->locale, e->messages);
  }
  // The last kind is taken without a test, so a new kind needs its own branch above or std::get
  // throws.
  const auto& e = std::get<InvalidLocale>(kind);
  return fmt::format("identificador de locale inválido '{}': {}", e.text, e.message);
}

std::string t(std::string_view id) { return resolve(id, nullptr); }

std::string t_args(std::string_view id, const Args& args) { return resolve(id, &args); }

std::expected<void, LocalizeError> set_locale(std::string_view locale) {
  State& s = state();
  Warnings warnings;
  std::expected<void, LocalizeError> result;
  {
    std::unique_lock write(s.lock);
    result = s.ensure_bundle(locale, warnings);
    // Changed only after a successful build, so a refused locale leaves the previous one in use.
    if (result) s.current = std::string(locale);
  }
  emit(warnings);
  return result;
}

std::string current_locale() {
  State& s = state();
  std::shared_lock read(s.lock);
  return s.current;
}

std::vector<std::string> available_locales() {
  State& s = state();
  std::shared_lock read(s.lock);
  return s.known_locales();
}

std::optional<std::filesystem::path> user_locales_dir() {
  const auto config = base::dirs::config_home();
  if (!config) return std::nullopt;
  return *config / "orvo" / "locales";
}

// The text is stored without being parsed. Success means only that the locale was valid; syntax
// errors show up as a warning at the next build.
std::expected<void, LocalizeError> register_override(std::string_view locale, std::string_view fluent_text) {
  if (auto valid = check_language_identifier(locale); !valid) {
    return std::unexpected(LocalizeError{LocalizeError::InvalidLocale{std::string(locale), valid.error()}});
  }
  // Ties the text to the built-in locale of the same language: with a built-in "es-PE", an
  // override for "es-MX" is stored under "es-PE". Without a match the name is kept and becomes a
  // locale of its own.
  std::string canonical = detail::match_locale(locale, builtin_locales()).value_or(std::string(locale));
  State& s = state();
  std::unique_lock write(s.lock);
  s.overrides[canonical].emplace_back(fluent_text);
  // Bundles already built lack the new text. The current locale stays as it is and is rebuilt by
  // the next lookup.
  s.bundles.clear();
  return {};
}

std::size_t load_overrides_from_dir(const std::filesystem::path& dir) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  // A folder that is missing or cannot be opened counts as having no overrides, without a warning.
  if (ec) return 0;
  std::size_t count = 0;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const fs::path path = it->path();
    // Separate from `ec`, so that failing to ask for one entry's type does not end the loop.
    std::error_code type_ec;
    if (it->is_directory(type_ec)) continue;
    const auto ext = base::extension(path);
    if (!ext || *ext != "ftl") continue;
    const std::string name = path.filename().string();
    const std::string locale = name.substr(0, name.size() - 4);  // without ".ftl"
    if (!base::is_valid_utf8(locale)) continue;
    // A pipe, a device or a link to one in the folder is refused instead of waited on or read
    // without end.
    auto text = base::read_file(path, kMaxOverrideBytes);
    if (!text) {
      base::log::warn(kLogTarget, fmt::format("no se pudo leer override '{}'", path.string()),
                      {{"e", base::error_text(text.error())}});
      continue;
    }
    if (!base::is_valid_utf8(*text)) {
      base::log::warn(kLogTarget, fmt::format("no se pudo leer override '{}'", path.string()),
                      {{"e", "the file is not valid UTF-8 text"}});
      continue;
    }
    // Counts registered files, including those whose syntax errors will show only when the bundle
    // is built.
    if (auto registered = register_override(locale, *text)) {
      ++count;
    } else {
      base::log::warn(kLogTarget, fmt::format("override '{}' inválido", path.string()),
                      {{"e", registered.error().to_string()}});
    }
  }
  return count;
}

std::size_t load_system_overrides() {
  const auto dir = user_locales_dir();
  return dir ? load_overrides_from_dir(*dir) : 0;
}

void init() { detail::init_with(detail::os_preferred_locale()); }

namespace detail {

std::optional<std::string> match_locale(std::string_view wanted, const std::vector<std::string>& known) {
  for (const auto& k : known) {
    // The whole list is searched for an equal name first, so an earlier locale of the same
    // language cannot win over an exact match.
    if (k == wanted) return k;
  }
  // With "es-MX" wanted and "en", "es-PE" known, "es" is compared with each language and "es-PE"
  // is returned.
  const std::string_view language = wanted.substr(0, wanted.find_first_of("-_"));
  for (const auto& k : known) {
    if (std::string_view(k).substr(0, k.find('-')) == language) return k;
  }
  return std::nullopt;
}

std::optional<std::string> os_preferred_locale() {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    auto value = base::env::text(name);
    if (!value || value->empty()) continue;
    // "es_PE.UTF-8" is cut to "es_PE" and becomes "es-PE" below.
    std::string locale = value->substr(0, value->find_first_of(".@"));
    std::replace(locale.begin(), locale.end(), '_', '-');
    // "C.UTF-8" also ends here, as its code set is already gone. The search stops at this
    // variable; later ones are not consulted.
    if (locale.empty() || locale == "C" || locale == "POSIX") return std::nullopt;
    return locale;
  }
  return std::nullopt;
}

void init_with(const std::optional<std::string>& os_locale) {
  // Must come before available_locales() below, or a locale that exists only as an override could
  // not be chosen.
  load_system_overrides();
  const std::string wanted = os_locale.value_or(std::string(kDefaultLocale));
  const std::string chosen = match_locale(wanted, available_locales()).value_or(std::string(kDefaultLocale));
  (void)set_locale(chosen);
}

void reset_state() {
  State& s = state();
  std::unique_lock write(s.lock);
  // Cleared together under one exclusive lock, so no lookup sees the old overrides with the
  // default locale.
  s.current = kDefaultLocale;
  s.bundles.clear();
  s.overrides.clear();
  s.builds.store(0, std::memory_order_relaxed);
}

std::size_t bundle_builds() { return state().builds.load(std::memory_order_relaxed); }

}  // namespace detail
}  // namespace dolna_localize
