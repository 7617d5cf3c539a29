#pragma once
// What the hand tokenizers share: character classes and the per-line driver that hands each line
// over as characters and finishes it to cover the line.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "base/unicode.hpp"
#include "vistral_widget_text_editor_core/highlight.hpp"

namespace vistral_widget_text_editor_core::sintaxis::detail {

using highlight::Span;
using highlight::SpanKind;

// Unicode White_Space.
inline bool is_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}
inline bool is_ascii_digit(char32_t c) { return c >= '0' && c <= '9'; }
inline bool is_ascii_letter(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
inline bool is_hex_digit(char32_t c) { return is_ascii_digit(c) || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f'); }
inline bool is_letter(char32_t c) { return c < 0x80 ? is_ascii_letter(c) : base::is_alphabetic(c); }
inline bool is_letter_or_digit(char32_t c) {
  return c < 0x80 ? is_ascii_letter(c) || is_ascii_digit(c) : base::is_alphanumeric(c);
}

// Decodes a line (valid UTF-8) into the reused buffer.
inline void decode(std::string_view line, std::u32string& out) {
  out.clear();
  std::size_t pos = 0;
  while (pos < line.size()) {
    const auto b = static_cast<unsigned char>(line[pos]);
    if (b < 0x80) {
      out.push_back(b);
      ++pos;
      continue;
    }
    const auto cp = base::next_code_point(line, pos);
    if (!cp) {
      out.push_back(0xFFFD);
      ++pos;
    } else {
      out.push_back(*cp);
    }
  }
}

// The column after the run from `from` whose characters pass the test.
template <class P>
std::size_t run_while(std::u32string_view l, std::size_t from, P&& pass) {
  while (from < l.size() && pass(l[from])) ++from;
  return from;
}

// A quoted run from the quote at `at`: up to and including the same quote, a backslash skipping
// the character after it; to the line's end when unclosed.
inline std::size_t quoted_end(std::u32string_view l, std::size_t at) {
  const char32_t q = l[at];
  std::size_t i = at + 1;
  while (i < l.size()) {
    if (l[i] == '\\') {
      i += 2;
      continue;
    }
    if (l[i] == q) return i + 1;
    ++i;
  }
  return l.size();
}

// The first character at or after `from` that is not a space (U+0020); none at the line's end.
inline char32_t next_non_space(std::u32string_view l, std::size_t from) {
  while (from < l.size() && l[from] == U' ') ++from;
  return from < l.size() ? l[from] : 0;
}

inline bool starts_with_at(std::u32string_view l, std::size_t at, std::u32string_view what) {
  return at <= l.size() && l.size() - at >= what.size() && l.substr(at, what.size()) == what;
}

// Runs f(line characters, spans) for each line and finishes the spans with fill_gaps; f returns
// false when it set the line's final list itself.
template <class F>
highlight::HighlightResult per_line(std::string_view text, F&& f) {
  highlight::HighlightResult out;
  std::u32string chars;
  const auto lines = highlight::iterate_lines(text);
  out.reserve(lines.size());
  for (const std::string_view line : lines) {
    decode(line, chars);
    std::vector<Span> spans;
    if (f(std::u32string_view(chars), spans)) spans = highlight::fill_gaps(spans, chars.size());
    out.push_back(std::move(spans));
  }
  return out;
}

}  // namespace vistral_widget_text_editor_core::sintaxis::detail
