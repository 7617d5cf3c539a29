#pragma once
// Random texts with every break kind and a plain model of a text, for the property tests and the
// fuzz target of the editor state.
#include <cstddef>
#include <random>
#include <string>
#include <string_view>

#include "base/unicode.hpp"

namespace editor_test {

// Characters of 1 to 4 bytes, every break kind, brackets, quotes, spaces and tabs.
inline const std::u32string& alphabet() {
  static const std::u32string a = U"abcxyz _;(){}[]\"'`ñé€😀𝄞\n\r\v\f\u0085\u2028\u2029\t0  ";
  return a;
}

inline std::u32string random_text(std::mt19937_64& rng, std::size_t max_len) {
  const std::size_t n = std::uniform_int_distribution<std::size_t>(0, max_len)(rng);
  std::u32string s;
  const auto& a = alphabet();
  for (std::size_t i = 0; i < n; ++i) {
    if (rng() % 9 == 0) {
      s += U"\r\n";
    } else {
      s += a[rng() % a.size()];
    }
  }
  return s;
}

inline std::size_t utf8_len(char32_t c) { return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4; }

inline std::string to_utf8(std::u32string_view s) { return base::to_utf8(s); }
inline std::u32string to_u32(std::string_view s) { return base::to_u32(s); }

}  // namespace editor_test
