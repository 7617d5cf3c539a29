/*
 * Checks how a cursor moves and selects over a buffer. A cursor is a caret, an optional anchor and
 * a desired column, and the tests compare all three, so a move that lands correctly but leaves a
 * stale anchor or column still fails. A table chains moves and checks the state after each one;
 * further tests cover selection ranges and the selection of words and paragraphs. Across them,
 * carets stay in front of a line's break and positions past the text are clamped.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "vistral_widget_text_editor_core/buffer.hpp"
#include "vistral_widget_text_editor_core/cursor.hpp"

namespace {

using vistral_widget_text_editor_core::Pos;
using vistral_widget_text_editor_core::buffer::Buffer;
using vistral_widget_text_editor_core::cursor::Cursor;

// Without an explicit desired column the caret's own column is used, so most expected cursors also
// demand that the move reset it.
Cursor at(Pos caret, std::optional<Pos> anchor = std::nullopt, std::optional<std::size_t> desired = std::nullopt) {
  return Cursor{anchor, caret, desired.value_or(caret.col)};
}

using Move = std::function<void(Cursor&, const Buffer&, bool)>;
// These wrappers give the moves one signature, so a table row can list them in sequence; the last
// argument says whether to extend the selection.
Move left = [](Cursor& c, const Buffer& b, bool e) { c.move_left(b, e); };
Move right = [](Cursor& c, const Buffer& b, bool e) { c.move_right(b, e); };
Move up = [](Cursor& c, const Buffer& b, bool e) { c.move_up(b, e); };
Move down = [](Cursor& c, const Buffer& b, bool e) { c.move_down(b, e); };
Move home = [](Cursor& c, const Buffer& b, bool e) { c.move_home(b, e); };
Move end = [](Cursor& c, const Buffer& b, bool e) { c.move_end(b, e); };
Move doc_end = [](Cursor& c, const Buffer& b, bool e) { c.move_doc_end(b, e); };
// A page of 12 lines is longer than the ten-line text in the table, so both page moves run into
// the ends of the text.
Move page_up = [](Cursor& c, const Buffer& b, bool e) { c.move_page_up(b, 12, e); };
Move page_down = [](Cursor& c, const Buffer& b, bool e) { c.move_page_down(b, 12, e); };
Move word_left = [](Cursor& c, const Buffer& b, bool e) { c.move_word_left(b, e); };
Move word_right = [](Cursor& c, const Buffer& b, bool e) { c.move_word_right(b, e); };

struct MoveCase {
  const char* name;
  std::string text;
  Cursor start;
  std::vector<Move> moves;
  bool extend;
  // Needs one entry per move, because the loop reads it with the index of the move.
  std::vector<Cursor> after;  // the cursor after each move
};

TEST(Cursor, MovesTable) {
  const std::string ten = "0\n1\n2\n3\n4\n5\n6\n7\n8\n9";
  // Vertical moves aim at the desired column: from column 5, down onto "ab" stops at 2 but keeps
  // 5, and the next down returns to 5. Home toggles: in "    foo" it goes from 6 to the first
  // letter at 4, then to 0, then to 4 again. At the first or last line, up and down go to the
  // text's start or end and keep the desired column.
  const std::vector<MoveCase> cases = {
      {"left at origin", "ab", at({0, 0}, std::nullopt, 5), {left}, false, {at({0, 0})}},
      {"left wraps to previous end", "ab\ncd", at({1, 0}), {left}, false, {at({0, 2})}},
      {"right at the end stays", "ab", at({0, 2}), {right}, false, {at({0, 2})}},
      {"right wraps to next start", "ab\ncd", at({0, 2}), {right}, false, {at({1, 0})}},
      {"down keeps desired column", "abcdef\nab\nabcdef", at({0, 5}), {down, down}, false,
       {at({1, 2}, std::nullopt, 5), at({2, 5})}},
      {"up on line 0", "abc\nd", at({0, 2}, std::nullopt, 2), {up}, false, {at({0, 0}, std::nullopt, 2)}},
      {"down on the last line", "abc\ndef", at({1, 1}, std::nullopt, 1), {down}, false,
       {at({1, 3}, std::nullopt, 1)}},
      {"smart home", "    foo", at({0, 6}), {home, home, home}, false, {at({0, 4}), at({0, 0}), at({0, 4})}},
      {"home on spaces only", "   ", at({0, 0}), {home, home}, false, {at({0, 3}), at({0, 0})}},
      {"end and doc end", "ab\ncde\nf", at({0, 0}), {end, doc_end}, false, {at({0, 2}), at({2, 1})}},
      {"page up", ten, at({5, 0}), {page_up}, false, {at({0, 0})}},
      {"page down", ten, at({5, 0}), {page_down}, false, {at({9, 0})}},
      {"word left", "foo bar", at({0, 7}), {word_left, word_left}, false, {at({0, 4}), at({0, 0})}},
      {"word right", "foo bar", at({0, 0}), {word_right, word_right, word_right}, false,
       {at({0, 4}), at({0, 7}), at({0, 7})}},
      {"word left stops at the line start", "abc\n   def", at({1, 3}), {word_left, word_left}, false,
       {at({1, 0}), at({1, 0})}},
      {"extend sets the anchor at the old caret", "abc", at({0, 1}), {right, right}, true,
       {at({0, 2}, Pos{0, 1}), at({0, 3}, Pos{0, 1})}},
      {"a move without extend drops the anchor", "abc", at({0, 1}, Pos{0, 0}), {right}, false, {at({0, 2})}},
      // Carets stop in front of a line's break, whatever its kind.
      {"end on CR LF", "ab\r\ncd", at({0, 0}), {end}, false, {at({0, 2})}},
      {"right over CR LF", "ab\r\ncd", at({0, 1}), {right, right}, false, {at({0, 2}), at({1, 0})}},
      {"left onto a CR LF line", "ab\r\ncd", at({1, 0}), {left}, false, {at({0, 2})}},
      {"down onto CR LF keeps off the LF", "abcd\nab\r\nx", at({0, 4}), {down}, false,
       {at({1, 2}, std::nullopt, 4)}},
      {"end on a lone CR line", "a\rb", at({0, 0}), {end, right}, false, {at({0, 1}), at({1, 0})}},
      {"end on a U+2028 line", "añ\u2028b", at({0, 0}), {end}, false, {at({0, 2})}},
      {"word right stops at a CR", "foo\r\nbar", at({0, 0}), {word_right, word_right}, false,
       {at({0, 3}), at({0, 3})}},
      {"word left stops at U+2028", "foo\u2028  bar", at({1, 2}), {word_left}, false, {at({1, 0})}},
      {"smart home stops before the break", "   \r\nx", at({0, 1}), {home}, false, {at({0, 3})}},
      {"a caret past the text is brought back first", "ab\ncd", at({7, 9}), {left}, false, {at({1, 1})}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Buffer b = Buffer::from_str(c.text);
    // One cursor is carried through the whole list, so each move starts from the state the
    // previous one left.
    Cursor cur = c.start;
    for (std::size_t i = 0; i < c.moves.size(); ++i) {
      c.moves[i](cur, b, c.extend);
      EXPECT_EQ(cur, c.after[i]) << "after move " << i << ": caret (" << cur.caret.line << ", " << cur.caret.col
                                 << ") desired " << cur.desired_col << (cur.anchor ? " with anchor" : "");
    }
  }
}

TEST(Cursor, SelectionRangeAndHasSelection) {
  const Buffer b = Buffer::from_str("hello\nworld");
  Cursor c = at({0, 1});
  // Extending right and then back leaves the anchor set at the caret's own position. That is not a
  // selection, and its range is the empty 1 to 1.
  c.move_right(b, true);
  c.move_left(b, true);
  EXPECT_TRUE(c.anchor.has_value());
  EXPECT_FALSE(c.has_selection());
  EXPECT_EQ(c.selection_range(b), (std::pair<std::size_t, std::size_t>{1, 1}));
  const Cursor back = at({0, 2}, Pos{1, 3});
  EXPECT_TRUE(back.has_selection());
  EXPECT_EQ(back.selection_range(b), (std::pair<std::size_t, std::size_t>{2, 9}));
  Cursor s;
  s.set_caret(b, 9, 9);
  EXPECT_EQ(s, at({1, 5}));
}

struct SelectCase {
  std::string text;
  Pos at;
  Cursor want;
};

TEST(Cursor, SelectWord) {
  // A selection covers the run of characters of one class around the position: in "x == y" column
  // 3 gives both equals signs, 2 to 4. In "a  b" column 2 gives the two spaces, while column 1,
  // right after a letter, gives that word.
  const std::vector<SelectCase> cases = {
      {"foo bar", {0, 1}, at({0, 3}, Pos{0, 0})},
      {"foo bar", {0, 3}, at({0, 3}, Pos{0, 0})},  // right after a word selects it
      {"foo bar", {0, 4}, at({0, 7}, Pos{0, 4})},
      {"a  b", {0, 2}, at({0, 3}, Pos{0, 1})},
      {"a  b", {0, 1}, at({0, 1}, Pos{0, 0})},
      {"x == y", {0, 3}, at({0, 4}, Pos{0, 2})},
      {"", {0, 0}, at({0, 0})},
      {"ab\n\ncd", {1, 0}, at({1, 0})},   // an empty line
      {"ab ;", {0, 4}, at({0, 4}, Pos{0, 3})},   // the text's end takes the class before it
      {"ab ;\ncd", {0, 4}, at({0, 4})},          // a line feed gives a plain caret
      {"a \r\nb", {0, 2}, at({0, 2})},          // so does a CR: it is a break, not a space
      {"foo", {5, 9}, at({0, 3}, Pos{0, 0})},        // clamped
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text + " @" + std::to_string(c.at.line) + "," + std::to_string(c.at.col));
    const Buffer b = Buffer::from_str(c.text);
    // Starts with an anchor and an odd desired column, so the cases that expect a plain caret also
    // prove that old state is cleared.
    Cursor cur = at({0, 0}, Pos{0, 0}, 9);
    cur.select_word(b, c.at.line, c.at.col);
    EXPECT_EQ(cur, c.want);
  }
}

TEST(Cursor, SelectParagraph) {
  const Buffer b = Buffer::from_str("a\nb\n\nc");
  Cursor c;
  c.select_paragraph(b, 1, 7);
  EXPECT_EQ(c, at({1, 1}, Pos{0, 0}));
  // A blank line selects only itself; as it is empty, anchor and caret coincide.
  c.select_paragraph(b, 2, 0);
  EXPECT_EQ(c, at({2, 0}, Pos{2, 0}));
  c.select_paragraph(b, 99, 0);
  EXPECT_EQ(c, at({3, 1}, Pos{3, 0}));
  std::string long_text = "\n";  // a paragraph of 50 lines between two blank ones
  for (int i = 0; i < 50; ++i) long_text += "línea " + std::to_string(i) + "\n";
  long_text += "\t\nfin";
  const Buffer lb = Buffer::from_str(long_text);
  c.select_paragraph(lb, 25, 0);
  EXPECT_EQ(c, at({50, 8}, Pos{1, 0}));
  c.select_paragraph(lb, 51, 0);
  EXPECT_EQ(c, at({51, 1}, Pos{51, 0}));
  const Buffer crlf = Buffer::from_str("x\r\ny\r\n \r\nz");
  c.select_paragraph(crlf, 0, 0);
  EXPECT_EQ(c, at({1, 1}, Pos{0, 0}));  // the caret stays in front of the CR
}

}  // namespace
