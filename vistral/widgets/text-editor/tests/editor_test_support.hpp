#pragma once
// Random texts with every break kind and a plain model of a text, for the property tests and the
// fuzz target of the editor state.
#include <cstddef>
#include <random>
#include <string>
#include <string_view>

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

inline std::string to_utf8(std::u32string_view s) {
  std::string out;
  for (char32_t c : s) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

inline std::u32string to_u32(std::string_view s) {
  std::u32string out;
  for (std::size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    const std::size_t n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    char32_t c = n == 1 ? b : n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
    for (std::size_t k = 1; k < n; ++k) c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    out += c;
    i += n;
  }
  return out;
}

}  // namespace editor_test
