/*
 * Checks a language identifier by splitting it into subtags and matching them in order: one
 * language, then an optional script, an optional region and any number of variants. The shape
 * tests for each kind do not overlap, so one pass without backtracking is enough.
 */
#include "langid.hpp"

#include <algorithm>
#include <vector>

namespace dolna_localize {
namespace {

bool ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool ascii_digit(char c) { return c >= '0' && c <= '9'; }
bool all_alpha(std::string_view s) { return std::all_of(s.begin(), s.end(), ascii_alpha); }
bool all_digit(std::string_view s) { return std::all_of(s.begin(), s.end(), ascii_digit); }
bool all_alnum(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return ascii_alpha(c) || ascii_digit(c); });
}

bool is_language(std::string_view s) {
  // Four letters are left out because that length belongs to a script.
  return ((s.size() >= 2 && s.size() <= 3) || (s.size() >= 5 && s.size() <= 8)) && all_alpha(s);
}
bool is_script(std::string_view s) { return s.size() == 4 && all_alpha(s); }
bool is_region(std::string_view s) { return (s.size() == 2 && all_alpha(s)) || (s.size() == 3 && all_digit(s)); }
bool is_variant(std::string_view s) {
  // A four-character variant must start with a digit, as in "1996", which keeps it apart from a
  // script.
  return ((s.size() >= 5 && s.size() <= 8) || (s.size() == 4 && ascii_digit(s.front()))) && all_alnum(s);
}

}  // namespace

std::expected<void, std::string> check_language_identifier(std::string_view text) {
  std::vector<std::string_view> subtags;
  std::size_t start = 0;
  // Runs one step past the end to store the last subtag. An empty text gives one empty subtag, so
  // front() exists and is refused as a language.
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == '-' || text[i] == '_') {
      subtags.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  if (!is_language(subtags.front())) return std::unexpected(std::string("the language subtag is invalid"));
  std::size_t i = 1;
  // "zh-Hant-TW" takes Hant here and TW below; in "es-419" this step is passed over and 419 is the
  // region.
  if (i < subtags.size() && is_script(subtags[i])) ++i;
  if (i < subtags.size() && is_region(subtags[i])) ++i;
  for (; i < subtags.size(); ++i) {
    if (!is_variant(subtags[i])) return std::unexpected("invalid subtag \"" + std::string(subtags[i]) + "\"");
  }
  return {};
}

}  // namespace dolna_localize
