#pragma once
// Internals shared with the tests.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dolna_localize::detail {

// The known locale that `wanted` matches: the one equal to it, else the first whose language
// (the part before its first "-") equals the part of `wanted` before its first "-" or "_".
// Case-sensitive.
std::optional<std::string> match_locale(std::string_view wanted, const std::vector<std::string>& known);

// The operating system's preferred locale from LC_ALL, LC_MESSAGES or LANG (the first one set
// and not empty), without its code set or modifier and with "-" between its parts; nullopt when
// none is set or the value is the "C" or "POSIX" locale.
std::optional<std::string> os_preferred_locale();

// `init` with the given operating-system locale.
void init_with(const std::optional<std::string>& os_locale);

// Returns the process-wide state to what a fresh process has.
void reset_state();
// How many bundles have been built since the start or the last reset.
std::size_t bundle_builds();

}  // namespace dolna_localize::detail
