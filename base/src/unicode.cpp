/*
 * Decodes, checks, repairs, encodes and trims UTF-8 text. Decoding rests on sequence_at, which
 * either accepts one well-formed sequence or says how many bytes of a bad one to skip. Its callers
 * differ in what they do with bad bytes: refuse the text, put U+FFFD in their place, or stop
 * there. The trims return views into the caller's bytes, so those bytes must outlive the result.
 */
#include "base/unicode.hpp"

#include <vector>

namespace base {
namespace {

// Length of the well-formed UTF-8 sequence at s[i], or 0 when it is not well-formed. `consumed`
// receives the maximal invalid subpart's length when the sequence is bad (at least 1).
std::size_t sequence_at(std::string_view s, std::size_t i, char32_t& cp, std::size_t& consumed) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  // Set before any check, so a bad lead byte skips just itself and the callers' loops still
  // advance.
  consumed = 1;
  if (b0 < 0x80) {
    cp = b0;
    return 1;
  }
  std::size_t need;
  // These bounds hold for the second byte only; later bytes may be anything in 80..BF.
  unsigned char lo = 0x80, hi = 0xBF;
  // C0 and C1 are left out: they could only start overlong forms of ASCII.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
    cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    cp = b0 & 0x0F;
    // After E0, a lower byte would be an overlong form; after ED, a higher one would give a
    // surrogate.
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    cp = b0 & 0x07;
    // The same for four bytes: F0 90 starts at U+10000, and F4 8F ends at U+10FFFF.
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  for (std::size_t k = 1; k <= need; ++k) {
    if (i + k >= s.size()) return 0;
    const auto b = static_cast<unsigned char>(s[i + k]);
    const unsigned char l = (k == 1) ? lo : 0x80;
    const unsigned char h = (k == 1) ? hi : 0xBF;
    if (b < l || b > h) return 0;
    // E2 82 AC builds up as 0x2, 0x82, 0x20AC.
    cp = (cp << 6) | (b & 0x3F);
    // In E2 82 41 this stops at 2, so the 41 is then decoded on its own.
    consumed = k + 1;
  }
  return need + 1;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    if (static_cast<unsigned char>(bytes[pos]) < 0x80) {
      ++pos;
      continue;
    }
    char32_t cp;
    std::size_t consumed;
    const std::size_t n = sequence_at(bytes, pos, cp, consumed);
    if (n == 0) return false;
    pos += n;
  }
  return true;
}

std::string from_utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    char32_t cp;
    std::size_t consumed;
    const std::size_t n = sequence_at(bytes, pos, cp, consumed);
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      pos += consumed;
    } else {
      out.append(bytes.substr(pos, n));
      pos += n;
    }
  }
  return out;
}

std::optional<char32_t> next_code_point(std::string_view text, std::size_t& pos) {
  if (pos >= text.size()) return std::nullopt;
  char32_t cp;
  std::size_t consumed;
  const std::size_t n = sequence_at(text, pos, cp, consumed);
  // The end of the text and a bad sequence both give nullopt with pos unmoved; a caller that goes
  // on must step over the bad byte itself.
  if (n == 0) return std::nullopt;
  pos += n;
  return cp;
}

void append_utf8(std::string& out, char32_t cp) {
  // Surrogates and values past U+10FFFF have no UTF-8 form.
  if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) cp = 0xFFFD;
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    // U+00E9 becomes C3 A9.
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

std::u32string to_u32(std::string_view utf8) {
  std::u32string out;
  // A code point takes at least one byte, so this is enough room.
  out.reserve(utf8.size());
  std::size_t pos = 0;
  while (pos < utf8.size()) {
    char32_t cp;
    std::size_t consumed;
    const std::size_t n = sequence_at(utf8, pos, cp, consumed);
    if (n == 0) {
      out.push_back(0xFFFD);
      pos += consumed;
    } else {
      out.push_back(cp);
      pos += n;
    }
  }
  return out;
}

std::string to_utf8(std::u32string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char32_t cp : text) append_utf8(out, cp);
  return out;
}

std::string to_lower_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    // Bytes of multi-byte sequences lie outside A..Z and pass unchanged.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// The White_Space property is small and stable enough to list, so trimming needs no ICU.
bool is_white_space(char32_t cp) {
  switch (cp) {
    case 0x20: case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return (cp >= 0x09 && cp <= 0x0D) || (cp >= 0x2000 && cp <= 0x200A);
  }
}

std::string_view trim_start(std::string_view utf8) {
  std::size_t pos = 0;
  while (pos < utf8.size()) {
    std::size_t next = pos;
    auto cp = next_code_point(utf8, next);
    // A bad byte counts as content and ends the trim.
    if (!cp || !is_white_space(*cp)) break;
    pos = next;
  }
  return utf8.substr(pos);
}

std::string_view trim_end(std::string_view utf8) {
  // Walk forward, remembering where the last non-space code point ended.
  std::size_t pos = 0, keep = 0;
  while (pos < utf8.size()) {
    std::size_t next = pos;
    auto cp = next_code_point(utf8, next);
    if (!cp) {
      // A bad byte is kept as content; next has not moved, so step one byte by hand.
      next = pos + 1;
      keep = next;
    } else if (!is_white_space(*cp)) {
      keep = next;
    }
    pos = next;
  }
  return utf8.substr(0, keep);
}

std::string_view trim(std::string_view utf8) { return trim_end(trim_start(utf8)); }

}  // namespace base
