#pragma once
// A plain model of a text with the rope's line-break rule, and random texts with every break kind,
// for the property tests and the fuzz target.
#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace text_core_test {

struct Model {
  std::u32string text;

  static bool is_break(char32_t c) {
    return c == U'\n' || c == U'\r' || c == U'\v' || c == U'\f' || c == 0x85 || c == 0x2028 || c == 0x2029;
  }
  // Offsets where each line starts; the first is 0.
  std::vector<std::size_t> line_starts() const {
    std::vector<std::size_t> s{0};
    for (std::size_t i = 0; i < text.size(); ++i) {
      const char32_t c = text[i];
      if (!is_break(c)) continue;
      if (c == U'\r' && i + 1 < text.size() && text[i + 1] == U'\n') continue;  // the LF ends the pair
      s.push_back(i + 1);
    }
    return s;
  }
  std::u32string line(std::size_t i, const std::vector<std::size_t>& starts) const {
    const std::size_t e = i + 1 < starts.size() ? starts[i + 1] : text.size();
    return text.substr(starts[i], e - starts[i]);
  }
  static std::size_t len_chars_rule(const std::u32string& l) {
    return !l.empty() && l.back() == U'\n' ? l.size() - 1 : l.size();
  }
  static std::size_t len_without_break(const std::u32string& l, bool last) {
    if (last || l.empty()) return l.size();
    if (l.size() >= 2 && l[l.size() - 2] == U'\r' && l.back() == U'\n') return l.size() - 2;
    return l.size() - 1;
  }
};

inline std::size_t utf8_len(char32_t c) { return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4; }

inline std::string to_utf8(const std::u32string& s) {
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

// Characters of 1 to 4 bytes and every break kind; CR and LF come alone as often as in pairs.
inline const std::u32string& alphabet() {
  static const std::u32string a = U"abcxyz _;(){}[]ñé€😀𝄞\n\r\v\f\u0085\u2028\u2029\t0";
  return a;
}

inline std::u32string random_text(std::mt19937_64& rng, std::size_t max_len) {
  std::uniform_int_distribution<std::size_t> len(0, max_len);
  const std::size_t n = len(rng);
  std::u32string s;
  const auto& a = alphabet();
  for (std::size_t i = 0; i < n; ++i) {
    if (rng() % 7 == 0) {
      s += U"\r\n";
      ++i;
    } else {
      s += a[rng() % a.size()];
    }
  }
  return s;
}

}  // namespace text_core_test
