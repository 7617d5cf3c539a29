#pragma once
// Line splitting shared by the highlighter and the tokenizers: the buffer's break rule over raw
// UTF-8 bytes, and a table of the lines with what turning byte offsets into columns needs.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "utf8_scan.hpp"

namespace vistral_widget_text_editor_core::highlight::detail {

// Calls f(start, content_end, end) for each line of the text: its first byte, the byte where its
// break begins (the text's end for the last line) and the byte after the break. Breaks: LF, CR LF
// as one, a lone CR, VT, FF, U+0085, U+2028, U+2029. A final break gives a last empty line.
template <class F>
void for_each_line(std::string_view text, F&& f) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  std::size_t s = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (!vistral_widget_text_editor_core::detail::is_break_end(p, i, n)) continue;
    const std::size_t len = p[i] == '\n' && i > s && p[i - 1] == '\r' ? 2 : p[i] < 0x80 ? 1 : p[i] == 0x85 ? 2 : 3;
    f(s, i + 1 - len, i + 1);
    s = i + 1;
  }
  f(s, n, n);
}

// Characters of valid UTF-8 text.
inline std::size_t chars_in(std::string_view s) { return vistral_widget_text_editor_core::detail::count_chars(s.data(), s.size()); }

// The lines of a text with, for lines that are not plain ASCII, the character column of every
// byte, so that a byte offset becomes a column without scanning the line again.
class LineTable {
 public:
  explicit LineTable(std::string_view text);

  std::size_t size() const { return start_.size(); }
  std::size_t start(std::size_t l) const { return start_[l]; }
  std::size_t content_end(std::size_t l) const { return content_end_[l]; }
  std::size_t end(std::size_t l) const { return l + 1 < start_.size() ? start_[l + 1] : total_; }
  std::size_t chars(std::size_t l) const { return chars_[l]; }
  // The line holding a byte offset (the last line for offsets at or past the end).
  std::size_t line_of(std::size_t byte) const;
  // The column of a byte offset on a line, the offset brought into the line's text first.
  std::size_t column(std::size_t l, std::size_t byte) const;

 private:
  std::vector<std::size_t> start_, content_end_;
  std::vector<std::uint32_t> chars_;
  std::vector<std::uint32_t> cols_base_;  // kAscii, or where the line's columns start in cols_
  std::vector<std::uint32_t> cols_;
  std::size_t total_ = 0;
  static constexpr std::uint32_t kAscii = 0xFFFFFFFFu;
};

}  // namespace vistral_widget_text_editor_core::highlight::detail
