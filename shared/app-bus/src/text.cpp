/*
 * Splits, trims, replaces and quotes text for the desktop file parser, the command builders and
 * the TOML writer. non_empty_pieces and trim_white_space return views into the caller's text,
 * which must outlive them, while split_white_space returns copies that can be changed.
 */
#include <fmt/format.h>

#include <algorithm>

#include "base/unicode.hpp"
#include "internal.hpp"

namespace app_bus {

std::string debug_quoted(std::string_view bytes) {
  std::string out = "\"";
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    // Decoding moves pos on, so the start is kept to copy the original bytes of a printable
    // character unchanged.
    const std::size_t start = pos;
    const auto cp = base::next_code_point(bytes, pos);
    if (!cp) {
      out += fmt::format("\\x{:02x}", static_cast<unsigned char>(bytes[pos]));
      ++pos;
      continue;
    }
    switch (*cp) {
      case U'"': out += "\\\""; break;
      case U'\\': out += "\\\\"; break;
      case U'\n': out += "\\n"; break;
      case U'\r': out += "\\r"; break;
      case U'\t': out += "\\t"; break;
      case U'\0': out += "\\0"; break;
      default:
        if (*cp < 0x20 || (*cp >= 0x7f && *cp < 0xa0)) {
          out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(*cp));
        } else {
          out.append(bytes.substr(start, pos - start));
        }
    }
  }
  out += '"';
  return out;
}

std::vector<std::string_view> non_empty_pieces(std::string_view text, char sep) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (start <= text.size()) {
    // Without a further separator, find gives npos and min turns it into the end of the text. The
    // next start is then one past the end, which stops the loop. "a;;b;" gives "a" and "b".
    const std::size_t end = std::min(text.find(sep, start), text.size());
    if (end > start) out.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

namespace {
// The range from tab to carriage return covers 0x09 to 0x0d, so line feed, vertical tab and form
// feed are included.
bool ascii_white_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool ascii(char c) { return static_cast<unsigned char>(c) < 0x80; }
}  // namespace

std::string_view trim_white_space(std::string_view text) {
  // Desktop files are mostly ASCII: only a non-ASCII end needs the Unicode tables.
  while (!text.empty() && ascii_white_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && ascii_white_space(text.back())) text.remove_suffix(1);
  // A non-ASCII end may be a Unicode space, such as U+3000, with more ASCII spaces behind it, so
  // base::trim handles both ends again.
  if (!text.empty() && (!ascii(text.front()) || !ascii(text.back()))) return base::trim(text);
  return text;
}

std::vector<std::string> split_white_space(std::string_view text) {
  std::vector<std::string> words;
  std::size_t pos = 0;
  std::size_t word_start = 0;
  bool in_word = false;
  while (pos < text.size()) {
    const std::size_t at = pos;
    bool blank;
    if (ascii(text[pos])) {
      blank = ascii_white_space(text[pos]);
      ++pos;
    } else {
      const auto cp = base::next_code_point(text, pos);
      if (!cp) ++pos;  // a byte that is not UTF-8 belongs to the word
      blank = cp && base::is_white_space(*cp);
    }
    // The word ends at the first byte of the blank, not at pos, which has already passed it; a
    // blank may be several bytes long.
    if (blank && in_word) words.emplace_back(text.substr(word_start, at - word_start));
    if (!blank && !in_word) word_start = at;
    in_word = !blank;
  }
  // Text that does not end in white space still has its last word open here.
  if (in_word) words.emplace_back(text.substr(word_start));
  return words;
}

// The result is built in a separate string and the search moves on past each match, so inserted
// text is never searched again. Replacing "%%" by "%" in "%%%" gives "%%": one pair becomes "%"
// and the odd one is copied.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
  std::string out;
  std::size_t start = 0;
  std::size_t hit;
  while ((hit = text.find(from, start)) != std::string::npos) {
    out.append(text, start, hit - start);
    out += to;
    start = hit + from.size();
  }
  out.append(text, start);
  text = std::move(out);
}

std::string toml_basic_string(std::string_view text) {
  std::string out = "\"";
  // Going byte by byte is enough for UTF-8: the bytes of a longer character are all 0x80 or above,
  // so they match none of the escapes and are copied as they are.
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        if (u < 0x20 || u == 0x7f) {
          out += fmt::format("\\u{:04X}", u);
        } else {
          out += c;
        }
    }
  }
  out += '"';
  return out;
}

}  // namespace app_bus
