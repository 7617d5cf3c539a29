/*
 * Checks the text buffer on two levels: Buffer, whose positions and ranges are clamped and whose
 * input is decoded lossily, and the Nucleo rope beneath it, which ends the program on a bad index
 * or invalid UTF-8. The tests cover line breaks of several kinds, the mapping between characters,
 * bytes and positions, edits, copies and iteration. Many build the rope with a leaf limit of 32 so
 * that short texts already span several leaves, and call check() after edits to confirm that the
 * tree's bookkeeping still holds.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vistral_widget_text_editor_core/buffer.hpp"

namespace {

using vistral_widget_text_editor_core::Pos;
using vistral_widget_text_editor_core::buffer::Buffer;
using vistral_widget_text_editor_core::buffer::WordPrefix;
using vistral_widget_text_editor_core::buffer::nucleo::Nucleo;

// An empty text still has one line, of length 0, and positions beyond it clamp to the origin
// instead of failing.
TEST(Buffer, EmptyBuffer) {
  Buffer b;
  EXPECT_TRUE(b.is_empty());
  EXPECT_EQ(b.len_chars(), 0u);
  EXPECT_EQ(b.len_lines(), 1u);
  EXPECT_EQ(b.line(0), "");
  EXPECT_EQ(b.line_len_chars(0), 0u);
  EXPECT_EQ(b.pos_to_offset(5, 5), 0u);
  EXPECT_EQ(b.offset_to_pos(7), (Pos{0, 0}));
  EXPECT_EQ(b.char_at(0), std::nullopt);
  EXPECT_EQ(b.line_lens(), std::vector<std::size_t>{0});
  EXPECT_EQ(b.text(), "");
}

// Lines and lengths of small texts with every kind of break.
struct LineCase {
  const char* name;
  std::string text;
  std::vector<std::string> lines;
  // Leaves out only a final LF; a CR or another break character is counted. So "ab\r\n" has length
  // 3 here and 2 in the next field.
  std::vector<std::size_t> lens;           // line_len_chars
  std::vector<std::size_t> without_break;  // line_len_without_break
};

TEST(Buffer, LinesAndLengthsPerBreakKind) {
  // CR LF is one break, but LF CR is two. In "\r\r\n" the first CR ends a line alone and the
  // second pairs with the LF, which gives three lines, the last one empty.
  const std::vector<LineCase> cases = {
      {"lf", "a\n", {"a\n", ""}, {1, 0}, {1, 0}},
      {"crlf", "ab\r\ncd", {"ab\r\n", "cd"}, {3, 2}, {2, 2}},
      {"lone cr", "a\rb", {"a\r", "b"}, {2, 1}, {1, 1}},
      {"u2028", "a\u2028b", {"a\u2028", "b"}, {2, 1}, {1, 1}},
      {"u2029", "a\u2029b", {"a\u2029", "b"}, {2, 1}, {1, 1}},
      {"nel", "a\u0085b", {"a\u0085", "b"}, {2, 1}, {1, 1}},
      {"vt ff", "a\vb\fc", {"a\v", "b\f", "c"}, {2, 2, 1}, {1, 1, 1}},
      {"cr cr lf", "\r\r\n", {"\r", "\r\n", ""}, {1, 1, 0}, {0, 0, 0}},
      {"lf cr", "\n\r", {"\n", "\r", ""}, {0, 1, 0}, {0, 0, 0}},
      {"final crlf", "x\r\n", {"x\r\n", ""}, {2, 0}, {1, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Buffer b = Buffer::from_str(c.text);
    ASSERT_EQ(b.len_lines(), c.lines.size());
    std::vector<std::size_t> lens, without;
    for (std::size_t i = 0; i < c.lines.size(); ++i) {
      EXPECT_EQ(b.line(i), c.lines[i]) << "line " << i;
      lens.push_back(b.line_len_chars(i));
      without.push_back(b.line_len_without_break(i));
    }
    EXPECT_EQ(lens, c.lens);
    EXPECT_EQ(b.line_lens(), c.lens);
    EXPECT_EQ(without, c.without_break);
    // The index just past the last line reads as an empty line in these three calls.
    EXPECT_EQ(b.line(c.lines.size()), "");
    EXPECT_EQ(b.line_len_chars(c.lines.size()), 0u);
    EXPECT_EQ(b.line_len_without_break(c.lines.size()), 0u);
  }
}

TEST(Buffer, PositionsAroundBreaks) {
  const Buffer lf = Buffer::from_str("a\n");
  EXPECT_EQ(lf.pos_to_offset(1, 0), 2u);
  EXPECT_EQ(lf.offset_to_pos(2), (Pos{1, 0}));

  const Buffer crlf = Buffer::from_str("ab\r\ncd");
  EXPECT_EQ(crlf.offset_to_pos(3), (Pos{0, 3}));  // between CR and LF: the CR's line
  EXPECT_EQ(crlf.offset_to_pos(4), (Pos{1, 0}));
  EXPECT_EQ(crlf.char_to_line(3), 0u);
  EXPECT_EQ(crlf.pos_to_offset(0, 9), 3u);  // clamped to the line's length, which counts the CR
  EXPECT_EQ(crlf.pos_to_offset(9, 9), 6u);  // last line, its end

  const Buffer cr = Buffer::from_str("a\rb");
  EXPECT_EQ(cr.offset_to_pos(2), (Pos{1, 0}));
  EXPECT_EQ(cr.offset_to_pos(1), (Pos{0, 1}));
}

// The four characters take 2, 2, 3 and 4 bytes, 11 in total, so character 3 starts at byte 7.
// Offsets and columns count characters, not bytes.
TEST(Buffer, MultiByteCharacters) {
  const Buffer b = Buffer::from_str("ñé€😀");
  EXPECT_EQ(b.len_chars(), 4u);
  EXPECT_EQ(b.len_bytes(), 11u);
  EXPECT_EQ(b.char_to_byte(3), 7u);
  EXPECT_EQ(b.char_to_byte(99), 11u);
  EXPECT_EQ(b.pos_to_offset(0, 10), 4u);
  EXPECT_EQ(b.char_at(3), U'😀');
  EXPECT_EQ(b.char_at(1), U'é');
  EXPECT_EQ(b.slice(1, 3), "é€");
}

TEST(Buffer, ClampedEdits) {
  Buffer b = Buffer::from_str("hello");
  // A range whose end lies before its start is treated as empty, and so is the reversed erase
  // further down.
  EXPECT_EQ(b.slice(5, 2), "");
  EXPECT_EQ(b.slice(3, 100), "lo");
  EXPECT_EQ(b.slice(100, 200), "");
  b.erase(3, 3);
  EXPECT_EQ(b.text(), "hello");
  b.erase(4, 1);
  EXPECT_EQ(b.text(), "hello");
  b.erase(2, 100);
  EXPECT_EQ(b.text(), "he");
  b.insert(100, "x");
  EXPECT_EQ(b.text(), "hex");
  b.insert(0, "¡");
  EXPECT_EQ(b.text(), "¡hex");
  EXPECT_EQ(b.char_to_line(100), 0u);
}

TEST(Buffer, LineToBytePastTheEnd) {
  const Buffer b = Buffer::from_str("ab\ncé\n");
  EXPECT_EQ(b.line_to_byte(0), 0u);
  EXPECT_EQ(b.line_to_byte(1), 3u);
  EXPECT_EQ(b.line_to_byte(2), 7u);
  EXPECT_EQ(b.line_to_byte(3), 7u);
  EXPECT_EQ(b.line_to_byte(1000), 7u);
}

// The result holds the column where the word starts and the part of it before the column asked
// for. An underscore belongs to a word, and a column right after a space gives an empty prefix
// that starts at that column.
TEST(Buffer, CurrentWordPrefix) {
  const Buffer b = Buffer::from_str("let foo_bar\nx");
  EXPECT_EQ(b.current_word_prefix(0, 11), (WordPrefix{4, "foo_bar"}));
  EXPECT_EQ(b.current_word_prefix(0, 3), (WordPrefix{0, "let"}));
  EXPECT_EQ(b.current_word_prefix(0, 4), (WordPrefix{4, ""}));
  EXPECT_EQ(b.current_word_prefix(0, 0), (WordPrefix{0, ""}));
  EXPECT_EQ(b.current_word_prefix(0, 50), (WordPrefix{4, "foo_bar"}));  // LF left out, column clamped
  // A line past the end is not clamped to the last one, which would have given "x".
  EXPECT_EQ(b.current_word_prefix(7, 3), (WordPrefix{0, ""}));
  const Buffer u = Buffer::from_str("x = año٣");  // Arabic-Indic digit three is Nd
  EXPECT_EQ(u.current_word_prefix(0, 8), (WordPrefix{4, "año٣"}));
}

TEST(Buffer, SetTextReplacesEverything) {
  std::string many;
  // The text ends in a break, so 5000 written lines count as 5001, the last one empty.
  for (int i = 0; i < 5000; ++i) many += "línea " + std::to_string(i) + "\r\n";
  Buffer b = Buffer::from_str(many);
  EXPECT_EQ(b.len_lines(), 5001u);
  b.set_text("dos\nlíneas");
  EXPECT_EQ(b.text(), "dos\nlíneas");
  EXPECT_EQ(b.len_lines(), 2u);
  EXPECT_EQ(b.line(1), "líneas");
  b.replace_all(many);
  EXPECT_EQ(b.text(), many);
  b.replace_all("");
  EXPECT_TRUE(b.is_empty());
  EXPECT_EQ(b.len_lines(), 1u);
}

TEST(Buffer, InvalidUtf8IsDecodedLossily) {
  // The literal is split because b is a hex digit and would otherwise be read as part of the \xff
  // escape.
  Buffer b = Buffer::from_str("a\xff" "b");
  EXPECT_EQ(b.text(), "a\uFFFDb");
  EXPECT_EQ(b.len_chars(), 3u);
  b.insert(1, "\xc3");  // a lone lead byte
  EXPECT_EQ(b.text(), "a\uFFFD\uFFFDb");
  b.set_text("\xed\xa0\x80");  // an encoded surrogate
  // U+FFFD takes three bytes in UTF-8, so this holds however many replacement characters the bad
  // sequence turns into.
  EXPECT_EQ(b.len_chars(), b.text().size() / 3);
  EXPECT_EQ(b.rope().check(), std::nullopt);
}

// CR and LF typed apart, in one leaf and across the border of two leaves.
TEST(Buffer, CrLfDynamics) {
  // Everything runs twice, since a CR and an LF that meet at a leaf border must still count as one
  // break, just as they do inside one leaf.
  for (bool small : {false, true}) {
    SCOPED_TRACE(small ? "small leaves" : "normal leaves");
    auto make = [&](const std::string& t) {
      Buffer b = small ? Buffer(Nucleo::with_leaf_limit(32)) : Buffer();
      b.set_text(t);
      return b;
    };
    Buffer b = make("ab\r");
    EXPECT_EQ(b.len_lines(), 2u);
    b.insert(3, "\n");
    EXPECT_EQ(b.len_lines(), 2u);
    EXPECT_EQ(b.line(0), "ab\r\n");
    // A character between CR and LF makes two breaks of one, so the count rises to 3; erasing it
    // joins the pair again and the count falls back to 2.
    b.insert(3, "x");
    EXPECT_EQ(b.text(), "ab\rx\n");
    EXPECT_EQ(b.len_lines(), 3u);
    b.erase(3, 4);
    EXPECT_EQ(b.len_lines(), 2u);

    Buffer c = make("ab\r\ncd");
    c.erase(2, 3);
    EXPECT_EQ(c.text(), "ab\ncd");
    EXPECT_EQ(c.len_lines(), 2u);
    EXPECT_EQ(c.rope().check(), std::nullopt);

    // The pair at every place of a text that spans several leaves: typed as CR then LF, and as
    // LF then CR in front of it; then split again and joined again.
    const std::string base(100, 'q');
    // Steps of 7 through 100 characters put the pair at the start, near the end and at many
    // distances from the leaf borders.
    for (std::size_t at = 0; at <= base.size(); at += 7) {
      SCOPED_TRACE(at);
      Buffer d = make(base);
      d.insert(at, "\r");
      d.insert(at + 1, "\n");
      EXPECT_EQ(d.len_lines(), 2u);
      EXPECT_EQ(d.rope().check(), std::nullopt);
      d.insert(at + 1, "ü");
      EXPECT_EQ(d.len_lines(), 3u);
      d.erase(at + 1, at + 2);
      EXPECT_EQ(d.len_lines(), 2u);
      EXPECT_EQ(d.offset_to_pos(at + 1), (Pos{0, at + 1}));
      EXPECT_EQ(d.offset_to_pos(at + 2), (Pos{1, 0}));
      EXPECT_EQ(d.rope().check(), std::nullopt);
      Buffer e = make(base);
      e.insert(at, "\n");
      // The CR goes in front of an LF already there, so the existing break must become a pair
      // instead of a second break being added.
      e.insert(at, "\r");
      EXPECT_EQ(e.len_lines(), 2u);
      e.erase(at, at + 1);  // the CR goes: a lone LF stays
      EXPECT_EQ(e.len_lines(), 2u);
      EXPECT_EQ(e.rope().check(), std::nullopt);
    }
  }
}

TEST(Buffer, CopiesAreIndependent) {
  Buffer a = Buffer::from_str(std::string(5000, 'a') + "\n" + std::string(5000, 'b'));
  Buffer b = a;
  // Removes 3990 characters from the copy alone, and the insert then adds 2. The first buffer must
  // keep its 10001 characters, and both trees must stay sound.
  b.erase(10, 4000);
  b.insert(3, "zz");
  EXPECT_EQ(a.len_chars(), 10001u);
  EXPECT_EQ(b.len_chars(), 10001u - 3990u + 2u);
  EXPECT_EQ(a.rope().check(), std::nullopt);
  EXPECT_EQ(b.rope().check(), std::nullopt);
  Buffer c = std::move(b);
  EXPECT_EQ(c.line(1), std::string(5000, 'b'));
}

// Rows counted by line feeds only, with the last LF many leaves before the point: other break
// characters start no row, and columns are bytes.
TEST(Nucleo, LfPointAcrossLeaves) {
  Buffer b(Nucleo::with_leaf_limit(32));
  std::string long_line;
  for (int i = 0; i < 200; ++i) long_line += "\xC3\xA9";  // é
  b.set_text("ab\n" + long_line + "\f\u2028x\r\nyz");
  const std::size_t n = b.len_chars();
  ASSERT_EQ(b.rope().check(), std::nullopt);
  // Guards the purpose of the test: with a single leaf no search across leaves would take place.
  ASSERT_GE(b.rope().height(), 1);  // several leaves
  struct Case {
    std::size_t offset, byte, row, column;
  };
  // At offset 103, three characters of "ab\n" and 100 of é lie before the point, so the byte is 3
  // + 200 = 203. Row 1 starts at byte 3, which leaves column 200.
  const Case cases[] = {
      {0, 0, 0, 0},
      {2, 2, 0, 2},
      {3, 3, 1, 0},
      {103, 203, 1, 200},
      {203, 403, 1, 400},
      {204, 404, 1, 401},        // after the FF: still row 1
      {206, 408, 1, 405},        // after U+2028 and "x": the CR of CR LF
      {208, 410, 2, 0},          // after the LF
      {n, 412, 2, 2},
  };
  for (const Case& c : cases) {
    const auto pt = b.rope().lf_point(c.offset);
    EXPECT_EQ(pt.byte, c.byte) << c.offset;
    EXPECT_EQ(pt.row, c.row) << c.offset;
    EXPECT_EQ(pt.column, c.column) << c.offset;
  }
  EXPECT_EQ(b.rope().len_lfs(), 2u);
}

TEST(Nucleo, ChunksAndLinesIterate) {
  std::string t;
  // Every third line ends in CR LF and the others in U+2028, so the iterators meet breaks of
  // different kinds and byte lengths.
  for (int i = 0; i < 300; ++i) t += "fila " + std::to_string(i) + (i % 3 == 0 ? "\r\n" : "\u2028");
  const Nucleo n = Nucleo::from_str(t);
  std::string joined;
  std::size_t pieces = 0;
  auto it = n.chunks();
  while (auto p = it.next()) {
    joined += *p;
    ++pieces;
  }
  EXPECT_EQ(joined, t);
  EXPECT_GT(pieces, 1u);
  auto lines = n.lines();
  std::size_t k = 0;
  while (auto l = lines.next()) {
    // Must stop the test before line_string is called, because an index past the last line would
    // end the whole program.
    ASSERT_LT(k, n.len_lines());
    EXPECT_EQ(*l, n.line_string(k));
    ++k;
  }
  EXPECT_EQ(k, n.len_lines());
  EXPECT_EQ(n.lines_string(1, 3), n.line_string(1) + n.line_string(2));
  EXPECT_EQ(n.lines_string(0, n.len_lines()), t);
  EXPECT_EQ(n.lines_string(4, 4), "");
}

// Unlike Buffer, the rope does not clamp. Each call must exit with code 101 and print a message
// that matches the given text.
TEST(NucleoDeathTest, OutOfRangeCallsStopTheProgram) {
  // This style runs the test binary anew for each death check instead of only forking it, which
  // stays reliable when other threads exist.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  Nucleo n = Nucleo::from_str("abc");
  EXPECT_EXIT(n.insert(4, "x"), testing::ExitedWithCode(101), "Nucleo::insert");
  EXPECT_EXIT(n.remove(2, 1), testing::ExitedWithCode(101), "Nucleo::remove");
  EXPECT_EXIT(n.remove(0, 4), testing::ExitedWithCode(101), "Nucleo::remove");
  // Offset 3 is the length of "abc", where no character stands, so reading there already fails;
  // insert is tried one further on, at 4.
  EXPECT_EXIT(n.char_at(3), testing::ExitedWithCode(101), "Nucleo::char_at");
  EXPECT_EXIT(n.line_string(1), testing::ExitedWithCode(101), "Nucleo::line_string");
  EXPECT_EXIT(n.line_to_char(2), testing::ExitedWithCode(101), "Nucleo::line_to_char");
  EXPECT_EXIT(n.char_to_line(4), testing::ExitedWithCode(101), "Nucleo::char_to_line");
  EXPECT_EXIT(n.insert(0, "\xff"), testing::ExitedWithCode(101), "not valid UTF-8");
  EXPECT_EXIT(Nucleo::from_str("\xc3"), testing::ExitedWithCode(101), "not valid UTF-8");
}

}  // namespace
