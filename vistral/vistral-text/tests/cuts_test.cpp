// Cuts measured from one shaping of the whole text must be, to the bit, what laying each cut out
// alone gives; the shortcut may only decline, never differ.
#include <gtest/gtest.h>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "vistral_text/cuts.hpp"
#include "vistral_text/typesetter.hpp"

namespace vt = vistral_text;

namespace {

// The reference width: the text laid out by itself. CutWidths is given only text, size and family,
// so it has to agree with the other settings fixed here.
float alone(vt::Typesetter& ts, std::string_view text, float size, const std::optional<std::string>& family) {
  return ts.layout(text, size, std::nullopt, vt::TextAlign::Start, 1.2f, false, family, 400.0f, false, false, 0.0f,
                   0.0f)
      .width();
}

// Byte offsets where a code point starts, and the end; a stray byte is one of its own.
std::vector<std::size_t> cuts_of(std::string_view t) {
  // Zero goes in first and the loop stops short of the end, so no offset appears twice, and empty
  // text gives just {0}. For "e\xCC\x81t" the result is 0, 1, 3, 4: the accent's lead byte counts
  // as a start, so cuts inside a cluster are tried too.
  std::vector<std::size_t> out{0};
  for (std::size_t i = 1; i < t.size(); ++i)
    if ((static_cast<unsigned char>(t[i]) & 0xC0) != 0x80) out.push_back(i);
  if (!t.empty()) out.push_back(t.size());
  return out;
}

struct Sample {
  const char* name;
  std::string text;
  std::optional<std::string> family;
  bool expect_summed;  // the shortcut must answer some cuts of this text
};

// Only the invalid-byte and right-to-left texts carry false; they must instead show that some cuts
// were laid out alone.
std::vector<Sample> samples() {
  return {
      {"latin kerning and ligatures", "AVATAR Wo To, fi ffi office. Tyre 11:30 \"quoted\" y piano", std::nullopt, true},
      {"leading digits and spaces", "  123 abc  7.5 x", std::nullopt, true},
      {"combining marks", "cafe\xCC\x81 e\xCC\x81\xCC\x81t\xC3\xA9 n\xCC\x83o o\xCC\x88", std::nullopt, true},
      {"emoji", "ok \xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD y \xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7 "
                "\xF0\x9F\x87\xAA\xF0\x9F\x87\xB8\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7 1\xEF\xB8\x8F\xE2\x83\xA3 fin",
       std::nullopt, true},
      {"cyrillic greek cjk", "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 \xCE\xB1\xCE\xB2\xCE\xB3 "
                             "\xE9\x9F\xB3\xE6\xA5\xBD 42 \xE3\x81\x82\xE3\x81\x84 end",
       std::nullopt, true},
      {"tabs and controls", "a\tb\t\tc \x01 d\t", std::nullopt, true},
      {"hard breaks", "uno\ndos\r\ntres \n cuatro", std::nullopt, true},
      {"invalid bytes", "ab\xFF" "cd\xE2\x82 ef\xC3", std::nullopt, false},
      {"monospace", "fn main() { let x = 1 -> y; }", std::string("Liberation Mono"), true},
      {"right to left and mixed", "abc \xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D 12 def \xD8\xB3\xD9\x84\xD8\xA7\xD9\x85",
       std::nullopt, false},
  };
}

}  // namespace

TEST(CutWidths, EveryCutMeasuresAsItsOwnLayout) {
  vt::Typesetter ts;
  // Reference layouts go through a second object, so they cannot lean on state the first one
  // holds.
  vt::Typesetter reference;
  for (const Sample& s : samples()) {
    SCOPED_TRACE(s.name);
    vt::CutWidths cw(ts, s.text, 13.0f, s.family);
    EXPECT_EQ(cw.whole_width(), alone(reference, s.text, 13.0f, s.family));
    const std::vector<std::size_t> at = cuts_of(s.text);
    // With j starting at i, empty cuts are covered too: a text with 4 offsets gives 10 pairs.
    for (std::size_t i = 0; i < at.size(); ++i)
      for (std::size_t j = i; j < at.size(); ++j) {
        const std::string_view piece = std::string_view(s.text).substr(at[i], at[j] - at[i]);
        const float want = piece.empty() ? 0.0f : alone(reference, piece, 13.0f, s.family);
        // Exact equality, since a tolerance would hide a sum that rounds differently from the real
        // layout.
        ASSERT_EQ(cw.width(at[i], at[j]), want) << "bytes " << at[i] << ".." << at[j];
      }
    // Cuts inside a cluster (a mark, an emoji sequence) are always laid out alone.
    if (s.expect_summed) EXPECT_GT(cw.summed(), 0u);
    else EXPECT_GT(cw.laid_out(), 0u);
  }
}

TEST(CutWidths, PrefixesWithATailMeasureAsTheJoinedText) {
  vt::Typesetter ts;
  vt::Typesetter reference;
  // Tails that can change how the text before them is set: V may kern with an A, \xCC\x81 is an
  // accent that joins the previous letter, \xD7\xA9 is a Hebrew letter. Adding the tail's own
  // width to the prefix's is therefore not enough in general.
  const std::vector<std::string> tails{"0", " ", "fi", "V", "\xD7\xA9", "\xCC\x81", "\t", "\n"};
  std::size_t summed = 0;
  for (const Sample& s : samples()) {
    SCOPED_TRACE(s.name);
    vt::CutWidths cw(ts, s.text, 13.0f, s.family);
    for (const std::size_t end : cuts_of(s.text))
      for (const std::string& tail : tails) {
        const std::string joined = s.text.substr(0, end) + tail;
        ASSERT_EQ(cw.width_with_tail(end, tail), alone(reference, joined, 13.0f, s.family))
            << "bytes 0.." << end << " + tail of " << tail.size() << " bytes";
      }
    // Totalled over the samples, so a text whose prefixes all had to be laid out does not fail the
    // test by itself.
    summed += cw.summed();
  }
  EXPECT_GT(summed, 0u);
}

TEST(CutWidths, LongTextAtOtherSizesAgrees) {
  vt::Typesetter ts;
  vt::Typesetter reference;
  std::string text;
  while (text.size() < 600) text += "Una balada triste, en La menor: AVA Tyre office 1/2 \xE2\x80\x94 ";
  for (const float size : {9.5f, 13.0f, 27.25f}) {
    vt::CutWidths cw(ts, text, size, std::nullopt);
    for (std::size_t end = 1; end <= text.size(); end += 7) {
      while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
      ASSERT_EQ(cw.width(0, end), alone(reference, text.substr(0, end), size, std::nullopt)) << size << " " << end;
      // The start is not moved to a code point boundary. At end 162 it is byte 54, the last byte
      // of the first three-byte dash (52 to 54), and the widths must agree even there.
      ASSERT_EQ(cw.width(end / 3, end), alone(reference, text.substr(end / 3, end - end / 3), size, std::nullopt));
      ASSERT_EQ(cw.width_with_tail(end, "0"), alone(reference, text.substr(0, end) + "0", size, std::nullopt));
    }
    // Agreeing is not enough here, the shortcut must also do most of the work: 10 cuts laid out
    // alone call for at least 41 summed.
    EXPECT_GT(cw.summed(), 4 * cw.laid_out());
  }
}

TEST(CutWidths, OutOfRangeAndEmptyCuts) {
  vt::Typesetter ts;
  vt::CutWidths cw(ts, "abc", 13.0f, std::nullopt);
  // A start beyond its end must give zero, not a negative width.
  EXPECT_EQ(cw.width(2, 1), 0.0f);
  EXPECT_EQ(cw.width(1, 1), 0.0f);
  // An end past the text must measure as the text's own end, so 99 acts as 3.
  EXPECT_EQ(cw.width(0, 99), cw.whole_width());
  EXPECT_EQ(cw.width_with_tail(99, ""), cw.whole_width());
  vt::CutWidths none(ts, "", 13.0f, std::nullopt);
  EXPECT_EQ(none.width(0, 0), 0.0f);
  EXPECT_EQ(none.width_with_tail(0, "0"), alone(ts, "0", 13.0f, std::nullopt));
}
