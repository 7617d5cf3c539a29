#pragma once
// User-visible texts by message id, from the Fluent catalogues compiled into the program
// (es-PE, qu-PE, en-US), optionally extended by per-user override files. One process-wide state
// behind a read-write lock; every function may be called from any thread.
#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace dolna_localize {

struct LocalizeError {
  // Neither built in nor given any override text.
  struct NotCatalogued {
    std::string locale;
    bool operator==(const NotCatalogued&) const = default;
  };
  // A built-in catalogue failed to parse; `messages` are the parser's, joined by "; ".
  struct CatalogueParse {
    std::string locale;
    std::string messages;
    bool operator==(const CatalogueParse&) const = default;
  };
  // `text` is not a language identifier; `message` says why.
  struct InvalidLocale {
    std::string text;
    std::string message;
    bool operator==(const InvalidLocale&) const = default;
  };

  std::variant<NotCatalogued, CatalogueParse, InvalidLocale> kind;

  std::string to_string() const;
  bool operator==(const LocalizeError&) const = default;
};

// Arguments of a lookup: (variable name, text value). Values always format as text.
using Args = std::vector<std::pair<std::string, std::string>>;

// The text of message `id` in the current locale; the id itself when the current locale's
// catalogue has no such message or the message has no value. Never fails.
std::string t(std::string_view id);
// The same with arguments for the message's variables.
std::string t_args(std::string_view id, const Args& args);

// Makes `locale` current (exactly that text, no language matching), building its bundle.
std::expected<void, LocalizeError> set_locale(std::string_view locale);
std::string current_locale();
// The built-in locales in their fixed order, then every other locale that has override texts.
std::vector<std::string> available_locales();

// The per-user override folder ("locales" in the settings folder of "orvo"); nullopt when the
// platform gives no per-user configuration folder.
std::optional<std::filesystem::path> user_locales_dir();
// Registers a Fluent text for the built-in locale that `locale` matches (or for `locale` itself).
// Every bundle is rebuilt on its next use; the text is parsed only then.
std::expected<void, LocalizeError> register_override(std::string_view locale, std::string_view fluent_text);
// Registers every "<locale>.ftl" file of `dir`; returns how many were registered.
std::size_t load_overrides_from_dir(const std::filesystem::path& dir);
std::size_t load_system_overrides();

// Start-up locale choice: loads the per-user overrides, then makes current the known locale that
// best matches the operating system's preferred locale ("es-PE" when none matches).
void init();

}  // namespace dolna_localize
