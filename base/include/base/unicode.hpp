#pragma once
// UTF-8 text helpers (ICU underneath).
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace base {

bool is_valid_utf8(std::string_view bytes);

// Invalid sequences become U+FFFD, one per maximal invalid subpart (the usual lossy decoding).
std::string from_utf8_lossy(std::string_view bytes);

// Decodes the code point starting at byte `pos` of valid UTF-8 text and advances `pos` past it.
// Returns nullopt at the end of the text or on an invalid sequence (pos is then unchanged).
std::optional<char32_t> next_code_point(std::string_view text, std::size_t& pos);

// Appends the UTF-8 form of a code point (surrogates and values above U+10FFFF give U+FFFD).
void append_utf8(std::string& out, char32_t cp);
std::u32string to_u32(std::string_view utf8);  // invalid sequences become U+FFFD
std::string to_utf8(std::u32string_view text);

// Full Unicode lower-casing, language-neutral ("ÁRBOL" -> "árbol", "İ" -> "i̇").
std::string to_lower(std::string_view utf8);
// Full Unicode upper-casing, language-neutral ("árbol" -> "ÁRBOL", "ß" -> "SS", "ŉ" -> "ʼN").
std::string to_upper(std::string_view utf8);
// Only A-Z change.
std::string to_lower_ascii(std::string_view text);

// The Unicode White_Space property (25 code points).
bool is_white_space(char32_t cp);
// Removes leading and trailing White_Space code points.
std::string_view trim(std::string_view utf8);
std::string_view trim_start(std::string_view utf8);
std::string_view trim_end(std::string_view utf8);

bool is_alphabetic(char32_t cp);    // Unicode Alphabetic
bool is_alphanumeric(char32_t cp);  // Alphabetic or Numeric (Nd, Nl, No)
bool is_uppercase_letter(char32_t cp);  // general category Lu

}  // namespace base
