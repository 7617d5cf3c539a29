#pragma once
// Small counts over UTF-8 text shared by the state's modules.
#include <cstddef>
#include <string_view>

namespace vistral_widget_text_editor::detail {

// Characters of valid UTF-8 text: the bytes that are not continuation bytes.
inline std::size_t count_chars(std::string_view s) {
  std::size_t n = 0;
  for (const char ch : s) n += (static_cast<unsigned char>(ch) & 0xC0) != 0x80;
  return n;
}

// Whether the text holds a line-break character (LF, CR, VT, FF, U+0085, U+2028, U+2029).
inline bool has_break(std::string_view s) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b >= 0x0A && b <= 0x0D) return true;
    if (b == 0xC2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0x85) return true;
    if (b == 0xE2 && i + 2 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0x80 &&
        (static_cast<unsigned char>(s[i + 2]) & 0xFE) == 0xA8)
      return true;
  }
  return false;
}

// Bytes of the one line break that ends the text (CR LF as one), 0 when it ends otherwise.
inline std::size_t trailing_break_bytes(std::string_view s) {
  const std::size_t n = s.size();
  if (n == 0) return 0;
  const auto last = static_cast<unsigned char>(s[n - 1]);
  if (last == '\n') return n >= 2 && s[n - 2] == '\r' ? 2 : 1;
  if (last >= 0x0A && last <= 0x0D) return 1;
  if (last == 0x85 && n >= 2 && static_cast<unsigned char>(s[n - 2]) == 0xC2) return 2;
  if ((last & 0xFE) == 0xA8 && n >= 3 && static_cast<unsigned char>(s[n - 2]) == 0x80 &&
      static_cast<unsigned char>(s[n - 3]) == 0xE2)
    return 3;
  return 0;
}

// Where an edit at o that removed r characters and inserted i takes an offset v: offsets before o
// stay, those inside [o, o + r) go to the end of the inserted text, the rest move by i - r.
inline std::size_t follow(std::size_t v, std::size_t o, std::size_t r, std::size_t i) {
  return v < o ? v : v < o + r ? o + i : v - r + i;
}

}  // namespace vistral_widget_text_editor::detail
