#pragma once
// Text of whole lines cut into one piece per line, each with its break (CR LF as one).
#include <string_view>
#include <vector>

#include "base/unicode.hpp"
#include "utf8_scan.hpp"

namespace vistral_widget_text_editor_core::detail {

// The text of `count` lines; an empty last line is a piece of its own.
inline std::vector<std::string_view> split_lines(std::string_view text, std::size_t count) {
  std::vector<std::string_view> out;
  out.reserve(count);
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (is_break_end(p, i, text.size())) {
      out.push_back(text.substr(start, i + 1 - start));
      start = i + 1;
    }
  }
  if (start < text.size()) out.push_back(text.substr(start));
  while (out.size() < count) out.push_back(text.substr(text.size()));
  return out;
}

// Characters of the break that ends a piece: 2 for CR LF, 1 for any other, 0 for none.
inline std::size_t break_chars(std::string_view piece) {
  const auto* p = reinterpret_cast<const unsigned char*>(piece.data());
  const std::size_t n = piece.size();
  if (n == 0 || !is_break_end(p, n - 1, n)) return 0;
  return p[n - 1] == '\n' && n >= 2 && p[n - 2] == '\r' ? 2 : 1;
}

// True when every character has the Unicode White_Space property (breaks included).
inline bool all_white_space(std::string_view piece) {
  std::size_t pos = 0;
  while (pos < piece.size()) {
    const auto cp = base::next_code_point(piece, pos);
    if (!cp || !base::is_white_space(*cp)) return false;
  }
  return true;
}

}  // namespace vistral_widget_text_editor_core::detail
