/*
 * Checks emoji handling at three levels: byte ranges reported for a whole string, the class given
 * to one grapheme cluster, and the presentation table for single characters. Offsets are UTF-8
 * byte positions with an exclusive end. The table is compared with ICU over the full code point
 * range, apart from a short list of characters where the two may differ. The last test feeds in
 * broken UTF-8 to pin down what happens to offsets after it.
 */
#include <gtest/gtest.h>

#include <unicode/uchar.h>

#include "vistral_text/typesetter.hpp"

namespace vt = vistral_text;
namespace en = vistral_text::engine;
using Ranges = std::vector<std::pair<std::size_t, std::size_t>>;

TEST(TextEmoji, RangesOfTexts) {
  struct Case {
    const char* name;
    std::string text;
    Ranges want;
  };
  // In the first case "a" is byte 0, the emoji bytes 1 to 4 and "b" byte 5, hence {1, 5}. Joiners
  // count too: the family is three four-byte signs and two three-byte joiners, 18 bytes in one
  // range.
  const std::vector<Case> cases = {
      {"letter thumbs letter", "a\U0001F44Db", {{1, 5}}},
      {"white smiling face alone (default text)", "\u263A", {}},
      {"hair component alone", "\U0001F9B0", {}},
      {"thumbs up", "\U0001F44D", {{0, 4}}},
      {"smiling face with VS16", "\u263A\uFE0F", {{0, 6}}},
      {"smiling face with VS15", "\U0001F44D\uFE0E", {}},
      {"two in a row merge", "\U0001F44D\U0001F600", {{0, 8}}},
      {"separated by a letter", "\U0001F44Dx\U0001F600", {{0, 4}, {5, 9}}},
      {"skin tone modifier", "\U0001F44D\U0001F3FD", {{0, 8}}},
      {"zwj family", "\U0001F468\u200D\U0001F469\u200D\U0001F467", {{0, 18}}},
      {"flag", "\U0001F1EA\U0001F1F8", {{0, 8}}},
      {"keycap", "1\uFE0F\u20E3", {{0, 7}}},
      {"digit alone", "1", {}},
      {"unicode 16 harp", "\U0001FA89", {{0, 4}}},
      {"empty", "", {}},
      {"plain", "hello", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(vt::rangos_emoji(c.text), c.want) << c.name;
}

TEST(TextEmoji, ClusterClasses) {
  // EXPECT_EQ records a failure and carries on, so the empty check is what keeps cl[0] from being
  // read on an empty list.
  const auto cls = [](std::string_view s) {
    const auto cl = en::parse_clusters(s);
    EXPECT_EQ(cl.size(), 1u) << s;
    return cl.empty() ? en::EmojiClass::None : cl[0].emoji;
  };
  EXPECT_EQ(cls("a"), en::EmojiClass::None);
  // Default does not decide whether a range is reported: this character yields none when alone,
  // while the thumbs-up sign, also Default, does.
  EXPECT_EQ(cls("\u263A"), en::EmojiClass::Default);
  EXPECT_EQ(cls("\U0001F9B0"), en::EmojiClass::Default);
  EXPECT_EQ(cls("\U0001F44D"), en::EmojiClass::Default);
  EXPECT_EQ(cls("\u263A\uFE0F"), en::EmojiClass::Color);
  EXPECT_EQ(cls("\u263A\uFE0E"), en::EmojiClass::Text);
  // "e" with its accent takes 1 + 2 bytes, "x" is byte 3, and CR LF stays one cluster over bytes 4
  // and 5.
  const auto many = en::parse_clusters("e\u0301x\r\n");
  ASSERT_EQ(many.size(), 3u);
  EXPECT_EQ(many[0].end, 3u);
  EXPECT_EQ(many[2].start, 4u);
  EXPECT_EQ(many[2].end, 6u);
}

TEST(TextEmoji, PresentationTable) {
  EXPECT_EQ(vt::emoji::cantidad_de_rangos(), 81u);
  EXPECT_TRUE(vt::emoji::presentacion_emoji(0x231A));
  EXPECT_TRUE(vt::emoji::presentacion_emoji(0x231B));
  EXPECT_FALSE(vt::emoji::presentacion_emoji(0x2319));
  EXPECT_FALSE(vt::emoji::presentacion_emoji(0x231C));
  EXPECT_TRUE(vt::emoji::presentacion_emoji(0x1FAF0));
  EXPECT_TRUE(vt::emoji::presentacion_emoji(0x1FAF8));
  EXPECT_FALSE(vt::emoji::presentacion_emoji(0x1FAF9));
  EXPECT_FALSE(vt::emoji::presentacion_emoji(0));
  EXPECT_FALSE(vt::emoji::presentacion_emoji(0x10FFFF));
  // The hair components form a gap between two neighbours that do have emoji presentation, so the
  // table cannot join them into one range.
  for (char32_t c = 0x1F9B0; c <= 0x1F9B3; ++c) EXPECT_FALSE(vt::emoji::presentacion_emoji(c));
  EXPECT_TRUE(vt::emoji::presentacion_emoji(0x1F9AF));
  EXPECT_TRUE(vt::emoji::presentacion_emoji(0x1F9B4));
  // The Unicode 16.0 additions.
  for (char32_t c : {0x1FA89, 0x1FA8F, 0x1FABE, 0x1FAC6, 0x1FADC, 0x1FADF, 0x1FAE9})
    EXPECT_TRUE(vt::emoji::presentacion_emoji(c)) << std::hex << static_cast<unsigned>(c);
  // Everything else agrees with ICU's (Unicode 15) property.
  std::size_t checked = 0;
  // Eleven characters are skipped, which leaves 1,114,112 - 11 = 1,114,101 comparisons, above the
  // floor checked after the loop.
  for (char32_t c = 0; c < 0x110000; ++c) {
    if ((c >= 0x1F9B0 && c <= 0x1F9B3) || c == 0x1FA89 || c == 0x1FA8F || c == 0x1FABE ||
        c == 0x1FAC6 || c == 0x1FADC || c == 0x1FADF || c == 0x1FAE9)
      continue;
    const bool icu = u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_EMOJI_PRESENTATION) != 0;
    if (icu != vt::emoji::presentacion_emoji(c)) ADD_FAILURE() << std::hex << static_cast<unsigned>(c);
    ++checked;
  }
  EXPECT_GT(checked, 1000000u);
}

TEST(TextEmoji, MalformedTextIsSafe) {
  // The explicit length keeps "a" and three bytes of a four-byte sequence. The complete emoji
  // therefore starts at byte 4, and the cut-off piece gets no range.
  const std::string bad = std::string("a\xF0\x9F\x91", 4) + "\U0001F44D";
  const auto r = vt::rangos_emoji(bad);
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0], (std::pair<std::size_t, std::size_t>{4, 8}));
}
