#pragma once
// Counting kernels over UTF-8 pieces: characters, line-break ends and validity. A break "ends" at
// the last byte of its sequence: LF, VT, FF, a CR that no LF follows, the 0x85 of U+0085 and the
// last byte of U+2028/U+2029. For a CR LF pair only the LF is an end, so the prefix [0, p) never
// counts a pair whose LF lies at p: the offset between CR and LF belongs to the CR's line.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace vistral_widget_text_editor_core::detail {

struct Counts {
  std::size_t bytes = 0;
  std::size_t chars = 0;
  std::size_t breaks = 0;
};

// Counts over p[0, end). Bytes p[end, limit) are only looked at to see whether a CR at end - 1 is
// the first half of a pair; pass limit == end for a piece standing on its own.
Counts count(const char* p, std::size_t end, std::size_t limit);
inline Counts count(std::string_view s) { return count(s.data(), s.size(), s.size()); }

// Characters in p[0, n) (bytes that are not continuation bytes).
std::size_t count_chars(const char* p, std::size_t n);

// Byte offset of character c in p[0, n); c may equal the number of characters (gives n).
std::size_t byte_of_char(const char* p, std::size_t n, std::size_t c);

// Byte offset just after the k-th break end (k >= 1) in p[0, n); the piece must hold k breaks.
std::size_t after_break(const char* p, std::size_t n, std::size_t k);

// Character c of p[0, n) (c may equal the number of characters): its byte and how many breaks
// end before it.
struct CharPlace {
  std::size_t byte = 0;
  std::size_t breaks = 0;
};
CharPlace char_place(const char* p, std::size_t n, std::size_t c);

// The k-th break end (k >= 1) of p[0, n): the byte just after it and the characters before that.
struct BreakPlace {
  std::size_t byte = 0;
  std::size_t chars = 0;
};
BreakPlace break_place(const char* p, std::size_t n, std::size_t k);

// Start of the line holding byte b (the byte after the last break end before b), or npos when no
// break ends in p[0, b).
std::size_t line_start_before(const char* p, std::size_t n, std::size_t b);

// From byte `from`, the next break end of p[0, n): found (false when the piece ends first), the
// byte after it, the characters from `from` up to there, and the break's own characters (CR LF: 2).
struct LineEnd {
  bool found = false;
  std::size_t byte = 0;
  std::size_t chars = 0;
  std::size_t break_chars = 0;
  bool ends_lf = false;
};
LineEnd line_end_from(const char* p, std::size_t n, std::size_t from);

// Line lengths over consecutive pieces: `len` carries the characters of the line running into the
// piece; at every break end the line's length (less one when the break is a line feed) goes to
// `out` and `len` starts again. Pieces must not part a CR from its LF.
void line_lengths(const char* p, std::size_t n, std::size_t& len, std::vector<std::size_t>& out);

// Line feeds in p[0, n).
std::size_t count_lf(const char* p, std::size_t n);

// Strict UTF-8: no overlong forms, surrogates or values past U+10FFFF.
bool valid_utf8(std::string_view s);

// What a piece standing on its own holds: `count` and `count_lf` in one.
struct PieceCounts {
  std::size_t bytes = 0;
  std::size_t chars = 0;
  std::size_t breaks = 0;
  std::size_t lfs = 0;
  friend bool operator==(const PieceCounts&, const PieceCounts&) = default;
};

// Copies src[0, n) to dst (the two must not overlap) and counts the piece as it goes, so a leaf is
// filled and measured in one pass over its bytes. Nothing outside either range is read or written.
PieceCounts copy_count(char* dst, const char* src, std::size_t n);

// The kernels above come in widths chosen once at run time by what the processor offers; each
// width gives the same answers, which the tests check by running every width the machine has.
enum class Width { bytes, x16, x32, x64 };
bool width_available(Width w);
PieceCounts copy_count_with(Width w, char* dst, const char* src, std::size_t n);
bool valid_utf8_with(Width w, std::string_view s);

// Length of the UTF-8 sequence that starts with this lead byte (1 for anything else).
inline std::size_t seq_len(unsigned char lead) {
  if (lead < 0xC0) return 1;
  if (lead < 0xE0) return 2;
  if (lead < 0xF0) return 3;
  return 4;
}

// Decodes the code point at p (valid UTF-8 assumed).
char32_t decode_at(const char* p);

// True when p[i] ends a line break; bytes up to limit may be read for the CR LF look-ahead.
inline bool is_break_end(const unsigned char* p, std::size_t i, std::size_t limit) {
  const unsigned char b = p[i];
  if (b >= 0x0A && b <= 0x0C) return true;
  if (b == 0x0D) return !(i + 1 < limit && p[i + 1] == 0x0A);
  if (b == 0x85) return i >= 1 && p[i - 1] == 0xC2;
  if (b == 0xA8 || b == 0xA9) return i >= 2 && p[i - 1] == 0x80 && p[i - 2] == 0xE2;
  return false;
}

}  // namespace vistral_widget_text_editor_core::detail
