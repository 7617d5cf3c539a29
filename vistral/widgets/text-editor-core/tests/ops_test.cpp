/*
 * Runs the editor's editing operations on small texts and compares the text, the cursor and the
 * returned edit record with values worked out by hand. An operation changes the buffer and the
 * cursor in place and hands back a record, or nothing when there was nothing to do. The table
 * undoes that record and applies it again on the same buffer, so the steps of a case depend on
 * each other and their order matters. The later tests cover the empty buffer, the text computed
 * for a line swap, texts that mix break kinds, and records that reach past the end of the text.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "vistral_widget_text_editor_core/buffer.hpp"
#include "vistral_widget_text_editor_core/ops.hpp"

namespace {

using vistral_widget_text_editor_core::Pos;
using vistral_widget_text_editor_core::buffer::Buffer;
using vistral_widget_text_editor_core::cursor::Cursor;
using namespace vistral_widget_text_editor_core::ops;

// Without a third argument the desired column equals the caret's column, so an expected cursor
// built this way also says that the operation reset it. Forward delete is the row that passes 7
// beside caret column 1, to show that the whole cursor is left as it was.
Cursor at(Pos caret, std::optional<Pos> anchor = std::nullopt, std::optional<std::size_t> desired = std::nullopt) {
  return Cursor{anchor, caret, desired.value_or(caret.col)};
}

using Op = std::function<std::optional<EditDelta>(Buffer&, Cursor&)>;
const Op backward = [](Buffer& b, Cursor& c) { return delete_backward(b, c); };
const Op forward = [](Buffer& b, Cursor& c) { return delete_forward(b, c); };
const Op word_backward = [](Buffer& b, Cursor& c) { return delete_word_backward(b, c); };
const Op word_forward = [](Buffer& b, Cursor& c) { return delete_word_forward(b, c); };
// Newline, duplicate, typing and indent return a plain record, wrapped here so they fit the shared
// signature. Their rows must therefore want a record even when nothing changes: typing "" gives
// one with both strings empty.
const Op newline = [](Buffer& b, Cursor& c) { return std::optional(insert_newline_auto_indent(b, c)); };
const Op duplicate = [](Buffer& b, Cursor& c) { return std::optional(duplicate_line(b, c)); };
const Op line_up = [](Buffer& b, Cursor& c) { return move_line_up(b, c); };
const Op line_down = [](Buffer& b, Cursor& c) { return move_line_down(b, c); };
// The text is captured by value because the returned operation outlives this call's parameter.
Op type(std::string t) {
  return [t](Buffer& b, Cursor& c) { return std::optional(replace_selection(b, c, t)); };
}
Op indent(bool spaces, std::size_t w) {
  return [=](Buffer& b, Cursor& c) { return std::optional(indent_or_insert_tab(b, c, spaces, w)); };
}
Op dedent_by(bool spaces, std::size_t w) {
  return [=](Buffer& b, Cursor& c) { return dedent(b, c, spaces, w); };
}
Op comment(std::string p) {
  return [p](Buffer& b, Cursor& c) { return toggle_line_comment(b, c, p); };
}

// One row: the operation runs on text with cursor, and text_after is compared whether or not a
// record comes back, so it has to be filled in for rows without one too.
struct OpCase {
  const char* name;
  std::string text;
  Cursor cursor;
  Op op;
  std::string text_after;  // unchanged when no record is wanted
  // Empty means that the operation must return nothing and leave the cursor untouched.
  std::optional<EditDelta> want;
};

EditDelta rec(Cursor before, Cursor after, std::string removed, std::string inserted, std::size_t offset) {
  return {before, after, std::move(removed), std::move(inserted), offset};
}

TEST(Ops, Table) {
  // The anchor sits on the caret, so nothing is selected: backspace has to delete the character
  // before the caret instead of an empty range.
  const Cursor none_sel = at({0, 1}, Pos{0, 1});
  // Cursor columns follow the text around them but stop at the edge of what was removed: taking 4
  // spaces moves column 7 to 3, while taking 2 moves column 1 to 0. A change to several lines is
  // recorded as one replacement of the whole stretch, whereas a one-line dedent records just the
  // spaces or tab taken. Duplicating a last line needs a break in front of the copy, and "a\r"
  // gets another CR, because a line feed there would pair with the CR and add no line.
  const std::vector<OpCase> cases = {
      {"backspace", "hello", at({0, 5}), backward, "hell", rec(at({0, 5}), at({0, 4}), "o", "", 4)},
      {"backspace two-byte char", "añb", at({0, 2}), backward, "ab", rec(at({0, 2}), at({0, 1}), "ñ", "", 1)},
      {"backspace at the start", "ab", at({0, 0}), backward, "ab", std::nullopt},
      {"backspace joins lines", "ab\ncd", at({1, 0}), backward, "abcd", rec(at({1, 0}), at({0, 2}), "\n", "", 2)},
      {"backspace joins CR LF lines", "ab\r\ncd", at({1, 0}), backward, "abcd",
       rec(at({1, 0}), at({0, 2}), "\r\n", "", 2)},
      {"backspace with an empty selection drops the anchor", "abc", none_sel, backward, "bc",
       rec(none_sel, at({0, 0}), "a", "", 0)},
      {"backspace deletes the selection", "hello", at({0, 1}, Pos{0, 4}), backward, "ho",
       rec(at({0, 1}, Pos{0, 4}), at({0, 1}), "ell", "", 1)},
      {"delete forward keeps the cursor", "abc", at({0, 1}, std::nullopt, 7), forward, "ac",
       rec(at({0, 1}, std::nullopt, 7), at({0, 1}, std::nullopt, 7), "b", "", 1)},
      {"delete forward at the end", "abc", at({0, 3}), forward, "abc", std::nullopt},
      {"delete forward over CR LF", "ab\r\ncd", at({0, 2}), forward, "abcd", rec(at({0, 2}), at({0, 2}), "\r\n", "", 2)},
      {"delete word backward", "foo bar", at({0, 7}), word_backward, "foo ", rec(at({0, 7}), at({0, 4}), "bar", "", 4)},
      {"delete word backward at column 0", "a\nb", at({1, 0}), word_backward, "a\nb", std::nullopt},
      {"delete word forward", "foo bar", at({0, 0}), word_forward, "bar", rec(at({0, 0}), at({0, 0}), "foo ", "", 0)},
      {"delete word forward at a line's end", "ab\ncd", at({0, 2}), word_forward, "ab\ncd", std::nullopt},
      {"type over nothing", "ab", at({0, 1}), type(""), "ab", rec(at({0, 1}), at({0, 1}), "", "", 1)},
      {"type", "ab", at({0, 1}), type("xé"), "axéb", rec(at({0, 1}), at({0, 3}), "", "xé", 1)},
      {"type over a selection", "abcd", at({0, 3}, Pos{0, 1}), type("Z"), "aZd",
       rec(at({0, 3}, Pos{0, 1}), at({0, 2}), "bc", "Z", 1)},
      {"type a CR before an LF: the caret goes past the pair", "a\nb", at({0, 1}), type("\r"), "a\r\nb",
       rec(at({0, 1}), at({1, 0}), "", "\r", 1)},
      {"invalid UTF-8 typed is decoded", "ab", at({0, 1}), type("\xff"), "a\uFFFDb",
       rec(at({0, 1}), at({0, 2}), "", "\uFFFD", 1)},
      {"auto indent", "    foo", at({0, 6}), newline, "    fo\n    o",
       rec(at({0, 6}), at({1, 4}), "", "\n    ", 6)},
      {"auto indent with tabs", "\t x", at({0, 3}), newline, "\t x\n\t ", rec(at({0, 3}), at({1, 2}), "", "\n\t ", 3)},
      {"indent reaches an empty last line", "a\n", at({1, 0}, Pos{0, 1}), indent(true, 2), "  a\n  ",
       rec(at({1, 0}, Pos{0, 1}), at({1, 2}, Pos{0, 3}), "a\n", "  a\n  ", 0)},
      {"indent two lines", "a\nb", at({1, 1}, Pos{0, 0}), indent(true, 2), "  a\n  b",
       rec(at({1, 1}, Pos{0, 0}), at({1, 3}, Pos{0, 2}), "a\nb", "  a\n  b", 0)},
      {"indent includes blank and CR LF lines", "x\r\n\r\ny\r\nz", at({2, 0}, Pos{0, 1}), indent(true, 1),
       " x\r\n \r\n y\r\nz", rec(at({2, 0}, Pos{0, 1}), at({2, 1}, Pos{0, 2}), "x\r\n\r\ny\r\n", " x\r\n \r\n y\r\n", 0)},
      {"indent with tabs inserts one tab", "ab", at({0, 1}), indent(false, 8), "a\tb",
       rec(at({0, 1}), at({0, 2}), "", "\t", 1)},
      {"indent replaces a selection within a line", "abc", at({0, 2}, Pos{0, 1}), indent(true, 2), "a  c",
       rec(at({0, 2}, Pos{0, 1}), at({0, 3}), "b", "  ", 1)},
      {"dedent six spaces by four", "      x", at({0, 7}), dedent_by(true, 4), "  x",
       rec(at({0, 7}), at({0, 3}), "    ", "", 0)},
      {"dedent two spaces", "  x", at({0, 1}), dedent_by(true, 4), "x", rec(at({0, 1}), at({0, 0}), "  ", "", 0)},
      {"dedent nothing", "x", at({0, 1}), dedent_by(true, 4), "x", std::nullopt},
      {"dedent width 0", "  x", at({0, 1}), dedent_by(true, 0), "  x", std::nullopt},
      {"dedent one tab", "\t\t  x", at({0, 5}), dedent_by(false, 4), "\t  x",
       rec(at({0, 5}), at({0, 4}), "\t", "", 0)},
      // Uneven indentation: each end moves by what its own line lost (4 and 2), not by their mean.
      {"dedent uneven lines", "      a\n  b", at({1, 3}, Pos{0, 7}), dedent_by(true, 4), "  a\nb",
       rec(at({1, 3}, Pos{0, 7}), at({1, 1}, Pos{0, 3}), "      a\n  b", "  a\nb", 0)},
      // Taking the spaces off the line after a lone CR pairs the CR with the line feed: one line less.
      {"dedent joins a lone CR with a line feed", "\r  \nx", at({2, 1}, Pos{0, 0}), dedent_by(true, 4), "\r\nx",
       rec(at({2, 1}, Pos{0, 0}), at({1, 1}, Pos{0, 0}), "\r  \nx", "\r\nx", 0)},
      {"comment", "  foo", at({0, 0}), comment("//"), "  // foo", rec(at({0, 0}), at({0, 0}), "  foo", "  // foo", 0)},
      {"uncomment", "  // foo", at({0, 8}), comment("//"), "  foo", rec(at({0, 8}), at({0, 5}), "  // foo", "  foo", 0)},
      {"uncomment without space", "  //foo", at({0, 1}), comment("//"), "  foo",
       rec(at({0, 1}), at({0, 1}), "  //foo", "  foo", 0)},
      {"comment mixed lines keeps blanks", "a\n\n// b", at({2, 4}, Pos{0, 0}), comment("//"), "// a\n\n// // b",
       rec(at({2, 4}, Pos{0, 0}), at({2, 4}), "a\n\n// b", "// a\n\n// // b", 0)},
      {"comment blank lines only", "  \n ", at({1, 1}, Pos{0, 0}), comment("//"), "  \n ", std::nullopt},
      {"comment empty prefix", "a", at({0, 0}), comment(""), "a", std::nullopt},
      {"comment leaves out a line selected at column 0", "a\nb\nc", at({2, 0}, Pos{0, 0}), comment("#"), "# a\n# b\nc",
       rec(at({2, 0}, Pos{0, 0}), at({2, 0}), "a\nb\n", "# a\n# b\n", 0)},
      {"comment splits at every break", "a\u2028b\r\nc", at({2, 1}, Pos{0, 0}), comment("#"), "# a\u2028# b\r\n# c",
       rec(at({2, 1}, Pos{0, 0}), at({2, 1}), "a\u2028b\r\nc", "# a\u2028# b\r\n# c", 0)},
      {"duplicate the last line", "a\nx", at({1, 1}), duplicate, "a\nx\nx", rec(at({1, 1}), at({2, 1}), "", "\nx", 3)},
      {"duplicate an empty last line behind a lone CR", "a\r", at({1, 0}), duplicate, "a\r\r",
       rec(at({1, 0}), at({2, 0}), "", "\r", 2)},
      {"duplicate a CR LF line", "a\r\nb", at({0, 1}), duplicate, "a\r\na\r\nb",
       rec(at({0, 1}), at({1, 1}), "", "a\r\n", 3)},
      {"duplicate a U+2028 line", "a\u2028b", at({0, 0}, Pos{0, 1}), duplicate, "a\u2028a\u2028b",
       rec(at({0, 0}, Pos{0, 1}), at({1, 0}), "", "a\u2028", 2)},
      {"move line up", "a\nb", at({1, 1}), line_up, "b\na", rec(at({1, 1}), at({0, 1}), "a\nb", "b\na", 0)},
      {"move line up on line 0", "a\nb", at({0, 1}), line_up, "a\nb", std::nullopt},
      // The moved line's break pairs with the lone CR before it: the caret stays in the text.
      {"move a line down behind a lone CR", "\rab\n", at({1, 1}), line_down, "\r\nab",
       rec(at({1, 1}), at({1, 1}), "ab\n", "\nab", 1)},
      {"move line down on the last line", "a\nb", at({1, 0}), line_down, "a\nb", std::nullopt},
      {"move line down keeps break kinds", "a\r\nb\u2028c", at({0, 1}), line_down, "b\u2028a\r\nc",
       rec(at({0, 1}), at({1, 1}), "a\r\nb\u2028", "b\u2028a\r\n", 0)},
      {"move a CR LF line below the last line", "a\r\nb", at({0, 1}), line_down, "b\r\na",
       rec(at({0, 1}), at({1, 1}), "a\r\nb", "b\r\na", 0)},
      {"move line up clamps the column", "abc\nd\u2029e", at({1, 1}), line_up, "d\u2029abc\ne",
       rec(at({1, 1}), at({0, 1}), "abc\nd\u2029", "d\u2029abc\n", 0)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Buffer b = Buffer::from_str(c.text);
    // The operation moves this copy, and the row's own cursor stays as the reference for the undo
    // check.
    Cursor cur = c.cursor;
    const auto got = c.op(b, cur);
    EXPECT_EQ(b.text(), c.text_after);
    // Stops the whole test on a mismatch, since the code below reads both records; the remaining
    // rows then don't run.
    ASSERT_EQ(got.has_value(), c.want.has_value());
    if (!got) {
      // No record means nothing to undo, so a cursor that moved anyway could not be restored.
      EXPECT_EQ(cur, c.cursor);
      continue;
    }
    EXPECT_EQ(got->removed, c.want->removed);
    EXPECT_EQ(got->inserted, c.want->inserted);
    EXPECT_EQ(got->offset, c.want->offset);
    EXPECT_EQ(got->cursor_before, c.want->cursor_before);
    EXPECT_EQ(got->cursor_after, c.want->cursor_after)
        << "caret (" << got->cursor_after.caret.line << ", " << got->cursor_after.caret.col << ")";
    // The cursor changed in place and the one stored in the record must agree, or a redo would put
    // the caret somewhere other than the first run did.
    EXPECT_EQ(cur, got->cursor_after);
    // Undo gives back the text and the cursor exactly; redo the result.
    got->undo(b, cur);
    EXPECT_EQ(b.text(), c.text);
    EXPECT_EQ(cur, c.cursor);
    // Runs after the undo because the record's offset and removed text refer to the text before
    // the edit.
    got->apply(b, cur);
    EXPECT_EQ(b.text(), c.text_after);
    EXPECT_EQ(cur, got->cursor_after);
  }
}

TEST(Ops, EmptyBuffer) {
  // These are the operations that may return nothing, and an empty buffer gives them nothing to
  // delete, move, dedent or comment.
  for (const Op& op : {backward, forward, word_backward, word_forward, dedent_by(true, 4), comment("//"), line_up,
                       line_down}) {
    Buffer b;
    Cursor c;
    EXPECT_FALSE(op(b, c).has_value());
    EXPECT_TRUE(b.is_empty());
  }
  Buffer b;
  Cursor c;
  const EditDelta d = duplicate_line(b, c);
  EXPECT_EQ(b.text(), "\n");
  EXPECT_EQ(d.inserted, "\n");
  EXPECT_EQ(d.offset, 0u);
  EXPECT_EQ(c.caret, (Pos{1, 0}));
  // A fresh buffer, because the first one now holds the "\n" from the duplicate.
  Buffer e;
  Cursor ec;
  indent_or_insert_tab(e, ec, true, 4);
  EXPECT_EQ(e.text(), "    ");
  EXPECT_EQ(indent_str(true, 0), "");
  // The width matters for spaces alone: 0 gives no spaces, but still one tab.
  EXPECT_EQ(indent_str(false, 0), "\t");
}

TEST(Ops, SwapLinesText) {
  const Buffer b = Buffer::from_str("one\r\ntwo\u2028three");
  // The three values are the offset of the upper line, the present text of both lines and their
  // swapped text. Here each line takes its own break along.
  EXPECT_EQ(swap_lines_text(b, 0), (LineSwap{0, "one\r\ntwo\u2028", "two\u2028one\r\n"}));
  // Offset 5 is the three letters of "one" plus CR and LF. The last line has no break to bring, so
  // the U+2028 stays between the two lines instead of ending up behind "two".
  EXPECT_EQ(swap_lines_text(b, 1), (LineSwap{5, "two\u2028three", "three\u2028two"}));
  EXPECT_EQ(swap_lines_text(b, 2), std::nullopt);
  EXPECT_EQ(swap_lines_text(b, 99), std::nullopt);
}

// Moving or duplicating any line of a text with mixed breaks keeps every line's text and break,
// adds no line (or exactly one for a duplicate), and leaves the caret in front of the break.
TEST(Ops, LineOperationsKeepBreakKinds) {
  // Eight different breaks separate nine lines, and each line starts with its own letter, so a
  // line can be recognised after it has moved.
  const std::string text = "a\r\nbb\rccc\u2028dd\ne\u0085f\vg\fh\u2029i";
  const Buffer base = Buffer::from_str(text);
  auto lines_of = [](const Buffer& b) {
    std::vector<std::string> v;
    for (std::size_t i = 0; i < b.len_lines(); ++i) v.push_back(b.line(i));
    return v;
  };
  auto bodies_and_breaks = [](std::vector<std::string> lines) {
    std::vector<std::string> bodies, breaks;
    for (auto& l : lines) {
      std::size_t k = 0;
      // The pair is tested before the single characters; otherwise "\n" would match with length 1
      // and leave the CR in the body. The lengths are UTF-8 bytes: three for U+2028 and U+2029,
      // two for U+0085.
      if (l.ends_with("\r\n")) k = 2;
      else if (l.ends_with("\u2028") || l.ends_with("\u2029")) k = 3;
      else if (l.ends_with("\u0085")) k = 2;
      else if (!l.empty() && std::string("\n\r\v\f").find(l.back()) != std::string::npos) k = 1;
      bodies.push_back(l.substr(0, l.size() - k));
      breaks.push_back(l.substr(l.size() - k));
    }
    std::sort(bodies.begin(), bodies.end());
    std::sort(breaks.begin(), breaks.end());
    return std::pair{bodies, breaks};
  };
  const auto want = bodies_and_breaks(lines_of(base));
  for (std::size_t line = 0; line < base.len_lines(); ++line) {
    for (const Op& op : {line_up, line_down}) {
      SCOPED_TRACE(line);
      Buffer b = base;
      // Column 5 lies beyond the longest line, which has three characters, so the caret check
      // below fails unless the move clamps it.
      Cursor c = at({line, 5});
      const auto d = op(b, c);
      EXPECT_EQ(b.len_lines(), base.len_lines());
      EXPECT_EQ(bodies_and_breaks(lines_of(b)), want);
      if (d) {
        EXPECT_LE(c.caret.col, b.line_len_without_break(c.caret.line));
        d->undo(b, c);
        EXPECT_EQ(b.text(), text);
      }
    }
    Buffer b = base;
    Cursor c = at({line, 9});
    duplicate_line(b, c);
    EXPECT_EQ(b.len_lines(), base.len_lines() + 1);
    // The copy must sit directly below its source; the distinct first letters make one character
    // enough to tell.
    EXPECT_EQ(b.line(line + 1).substr(0, 1), base.line(line).substr(0, 1));
    EXPECT_LE(c.caret.col, b.line_len_without_break(c.caret.line));
  }
}

TEST(Ops, ApplyAndUndoClampRecordsBeyondTheText) {
  Buffer b = Buffer::from_str("abc");
  Cursor c;
  // Offset 10 is past the three characters present. The cursor comes from the record as given, so
  // the caret ends at column 1 and not behind the inserted "Q" at column 4.
  const EditDelta far{at({0, 0}), at({0, 1}), "xyz", "Q", 10};
  far.apply(b, c);
  EXPECT_EQ(b.text(), "abcQ");  // nothing past the end to remove; inserted at the end
  EXPECT_EQ(c, at({0, 1}));
  // Undo takes out as many characters as the record inserted, here ten from offset 2, but "abcQ"
  // has just two left there, so "ab" remains.
  const EditDelta long_removal{at({0, 0}), at({0, 0}), "", "0123456789", 2};
  long_removal.undo(b, c);
  EXPECT_EQ(b.text(), "ab");
  EXPECT_EQ(c, at({0, 0}));
}

}  // namespace
