#include "base/unicode.hpp"

#include <gtest/gtest.h>
#include <unicode/uchar.h>

namespace {

TEST(Utf8, ValidationAndLossyDecoding) {
  EXPECT_TRUE(base::is_valid_utf8("árbol ☃ 𝄞"));
  EXPECT_TRUE(base::is_valid_utf8(""));
  struct Case {
    std::string in;
    std::string lossy;
  } bad[] = {
      {"a\xFF" "b", "a\uFFFD" "b"},
      {"\xC0\xAF", "\uFFFD\uFFFD"},              // overlong form
      {"\xED\xA0\x80", "\uFFFD\uFFFD\uFFFD"},    // surrogate
      {"\xE2\x82", "\uFFFD"},                    // truncated: one maximal subpart
      {"\xF4\x90\x80\x80", "\uFFFD\uFFFD\uFFFD\uFFFD"},  // above U+10FFFF
      {"\xF0\x9F\x98" "x", "\uFFFD" "x"},
  };
  for (const auto& c : bad) {
    EXPECT_FALSE(base::is_valid_utf8(c.in));
    EXPECT_EQ(base::from_utf8_lossy(c.in), c.lossy);
  }
}

TEST(Utf8, CodePointIterationAndEncoding) {
  const std::string s = "a€𝄞";
  std::size_t pos = 0;
  EXPECT_EQ(base::next_code_point(s, pos), U'a');
  EXPECT_EQ(base::next_code_point(s, pos), U'€');
  EXPECT_EQ(base::next_code_point(s, pos), U'𝄞');
  EXPECT_EQ(pos, s.size());
  EXPECT_EQ(base::next_code_point(s, pos), std::nullopt);
  EXPECT_EQ(base::to_u32(s), U"a€𝄞");
  EXPECT_EQ(base::to_utf8(U"a€𝄞"), s);
  std::string out;
  base::append_utf8(out, 0xD800);
  EXPECT_EQ(out, "\uFFFD");
}

TEST(Utf8, LowerCasing) {
  EXPECT_EQ(base::to_lower("ÁRBOL Ñandú"), "árbol ñandú");
  EXPECT_EQ(base::to_lower("ΣΑΣ"), "σας");  // final sigma
  EXPECT_EQ(base::to_lower("İ"), "i\u0307");
  EXPECT_EQ(base::to_lower_ascii("ÁRBOL Abc"), "Árbol abc");
  EXPECT_EQ(base::to_lower(""), "");
}

TEST(Utf8, UpperCasing) {
  // Full mappings change the length: one letter can become two or three.
  EXPECT_EQ(base::to_upper("árbol ñandú"), "ÁRBOL ÑANDÚ");
  EXPECT_EQ(base::to_upper("straße"), "STRASSE");
  EXPECT_EQ(base::to_upper("ŉ"), "\u02BCN");
  EXPECT_EQ(base::to_upper("ΐ"), "\u0399\u0308\u0301");
  EXPECT_EQ(base::to_upper("ﬃ"), "FFI");
  // Root locale: a Turkish dotless i is not produced from a plain i.
  EXPECT_EQ(base::to_upper("i ı"), "I I");
  EXPECT_EQ(base::to_upper("nota midi 60 ✓"), "NOTA MIDI 60 ✓");
  EXPECT_EQ(base::to_upper(""), "");
  // Three code units out for one in, the most a full mapping grows a text.
  std::string many;
  std::string want;
  for (int i = 0; i < 1000; ++i) {
    many += "ﬃ";
    want += "FFI";
  }
  EXPECT_EQ(base::to_upper(many), want);
  // Invalid bytes are read as U+FFFD, as everywhere else.
  EXPECT_EQ(base::to_upper("a\xFF" "b"), "A\uFFFDB");
}

TEST(Utf8, TrimUsesWhiteSpaceProperty) {
  EXPECT_EQ(base::trim("\u00A0\u3000 hola\tmundo \u2029\n"), "hola\tmundo");
  EXPECT_EQ(base::trim("\u200B x"), "\u200B x");  // zero-width space is not White_Space
  EXPECT_EQ(base::trim_start("  a "), "a ");
  EXPECT_EQ(base::trim_end("  a \u0085"), "  a");
  EXPECT_EQ(base::trim("   "), "");
  int count = 0;
  for (char32_t cp = 0; cp <= 0x10FFFF; ++cp) {
    count += base::is_white_space(cp);
    // The listed property agrees with ICU's character data everywhere.
    ASSERT_EQ(base::is_white_space(cp), u_hasBinaryProperty(static_cast<UChar32>(cp), UCHAR_WHITE_SPACE) != 0) << static_cast<unsigned>(cp);
  }
  EXPECT_EQ(count, 25);
  EXPECT_TRUE(base::is_alphanumeric(U'٣'));
  EXPECT_TRUE(base::is_alphabetic(U'ñ'));
  EXPECT_FALSE(base::is_alphanumeric(U'_'));
}

TEST(Utf8, UppercaseLetterIsCategoryLu) {
  for (char32_t cp : {U'A', U'Z', U'\u00C9', U'\u0130', U'\u0391', U'\u212A'}) EXPECT_TRUE(base::is_uppercase_letter(cp)) << static_cast<unsigned>(cp);
  // Titlecase (Lt), a letter number (Nl) with the Uppercase property, lower case and marks are not.
  for (char32_t cp : {U'a', U'1', U'_', U'\u01C5', U'\u2160', U'\u00DF', U'\u0301'}) EXPECT_FALSE(base::is_uppercase_letter(cp)) << static_cast<unsigned>(cp);
}

}  // namespace
