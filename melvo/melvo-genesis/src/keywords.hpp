#pragma once
// Keyword search shared by the brief reader and the patch generator: a list matches when any of
// its words occurs anywhere in the lower-cased text as a plain substring (no word boundaries).
#include <initializer_list>
#include <string_view>

namespace melvo_genesis::detail {

// Byte-wise substring search is exact for UTF-8: a valid sequence only ever matches at a code
// point boundary of valid text.
inline bool matches_any(std::string_view lower, std::initializer_list<std::string_view> words) {
  for (const std::string_view w : words) {
    if (lower.find(w) != std::string_view::npos) return true;
  }
  return false;
}

}  // namespace melvo_genesis::detail
