/*
 * Drives an editor state through cursor changes, moves and edits, and compares text, carets, undo
 * records and parser edits with values worked out by hand. Many tests start from with_carets,
 * which writes the cursors straight into the state, and read the result back through all_cursors,
 * primary first. An edit leaves its trace in two lists, the undo records and the pending parser
 * edits, both in the order applied. With several carets the edit at the highest offset goes first,
 * so much of the checking is about carets that later edits must shift. The last tests cover the
 * conversion of a record into a parser edit and the cap on pending ones.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vistral_widget_text_editor/state.hpp"

namespace {

using namespace vistral_widget_text_editor::state;
using vistral_widget_text_editor_core::Point;

// A state holding `text` with carets at the given places, the first being the primary.
EditorState with_carets(std::string_view text, const std::vector<Pos>& carets) {
  EditorState s;
  // Must come before the cursors are written: set_text puts the caret at the end of the text and
  // drops the extra cursors.
  s.set_text(text);
  // The list must not be empty, as at(0) throws then. Positions are stored as given, without
  // clamping or removal of duplicates, so they have to lie in the text.
  s.cursor = Cursor{std::nullopt, carets.at(0), carets.at(0).col};
  for (std::size_t i = 1; i < carets.size(); ++i) s.extra_cursors.push_back(Cursor{std::nullopt, carets[i], carets[i].col});
  return s;
}

std::vector<Pos> carets_of(const EditorState& s) {
  std::vector<Pos> out;
  for (const Cursor& c : s.all_cursors()) out.push_back(c.caret);
  return out;
}

TEST(EditorState, NewStateAndOptions) {
  const EditorState s;
  EXPECT_EQ(s.options.comment_prefix, "//");
  EXPECT_EQ(s.options.indent_width, 2u);
  EXPECT_EQ(s.options.page_lines, 12u);
  EXPECT_TRUE(s.options.use_spaces);
  EXPECT_FALSE(s.options.single_line);
  EXPECT_TRUE(s.options.auto_pairs);
  EXPECT_EQ(s.version, 0u);
  EXPECT_TRUE(s.is_empty());
  // An empty text still counts as one line, which gives the caret a place to stand.
  EXPECT_EQ(s.line_count(), 1u);
  EXPECT_EQ(s.undo.limit(), 256u);
  EXPECT_EQ(s.last_click.count, 0);
  EXPECT_FALSE(s.drag.origin);

  EditorOptions o;
  o.single_line = true;
  o.comment_prefix = "#";
  const EditorState t = EditorState::with_options(o);
  EXPECT_EQ(t.options, o);
}

TEST(EditorState, SelectAllOnEmptyTextSelectsNothing) {
  EditorState s;
  s.add_cursor_at(0, 0);  // on the primary: no extra cursor
  s.select_all();
  EXPECT_EQ(s.cursor.anchor, (Pos{0, 0}));
  EXPECT_EQ(s.cursor.caret, (Pos{0, 0}));
  // An anchor equal to the caret is set but spans nothing, so it does not count as a selection.
  EXPECT_FALSE(s.has_selection());
  EXPECT_EQ(s.selected_text(), std::nullopt);
}

TEST(EditorState, SelectAllDropsExtraCursorsAndStopsBeforeTheLastBreak) {
  EditorState s = with_carets("ab\r\ncd\u2028", {{0, 1}, {1, 1}});
  s.select_all();
  EXPECT_TRUE(s.extra_cursors.empty());
  // CR LF is one break and U+2028 another, so the text has a third, empty line. The selection ends
  // there and takes in both breaks.
  EXPECT_EQ(s.cursor.caret, (Pos{2, 0}));
  EXPECT_EQ(s.selected_text(), "ab\r\ncd\u2028");
}

TEST(EditorState, SetTextResetsWhatDescribesTheOldText) {
  EditorState s = with_carets("one\ntwo\nthree", {{0, 1}, {2, 2}});
  // Fills the undo list and the pending edits, so that finding them empty after set_text means
  // something.
  s.apply_edit_all_co("x", false);
  s.guard_lines = {1};
  s.folds = {0};
  s.preedit = Preedit{std::nullopt, "ka"};
  const auto before = s.version;
  ASSERT_FALSE(s.pending_edits.edits().empty());

  s.set_text("ab\ncd");
  EXPECT_EQ(s.cursor.caret, (Pos{1, 2}));
  EXPECT_EQ(s.cursor.anchor, std::nullopt);
  EXPECT_EQ(s.cursor.desired_col, 2u);
  EXPECT_TRUE(s.undo.undo_list().empty());
  EXPECT_TRUE(s.undo.redo_list().empty());
  EXPECT_EQ(s.version, before + 1);
  EXPECT_TRUE(s.guard_lines.empty());
  EXPECT_TRUE(s.extra_cursors.empty());
  EXPECT_FALSE(s.preedit);
  EXPECT_TRUE(s.pending_edits.edits().empty());
  EXPECT_TRUE(s.pending_edits.stale());  // the next highlight parses afresh
  EXPECT_EQ(s.folds, std::vector<std::size_t>{0});  // folds stay
  EXPECT_EQ(s.text(), "ab\ncd");
}

TEST(EditorState, LinesWithoutTheirBreaks) {
  EditorState s;
  // CR LF counts as one break, a form feed also ends a line, and the final line feed opens an
  // empty fourth line.
  s.set_text("a\r\nb\fc\n");
  EXPECT_EQ(s.line_count(), 4u);
  EXPECT_EQ(s.line(0), "a");
  EXPECT_EQ(s.line(1), "b");
  EXPECT_EQ(s.line(2), "c");
  EXPECT_EQ(s.line(3), "");
  EXPECT_EQ(s.line(4), std::nullopt);
}

TEST(EditorState, AddCursorAtClampsAndRefusesTakenPlaces) {
  EditorState s = with_carets("ab\r\ncdef\nx", {{1, 1}});
  s.add_cursor_at(1, 1);  // the primary caret
  EXPECT_TRUE(s.extra_cursors.empty());
  s.add_cursor_at(0, 9);  // before the CR of CR LF
  // Places are compared after clamping: column 9 became 2 on the line "ab", so this request finds
  // its place taken.
  s.add_cursor_at(0, 2);  // the same place again
  s.add_cursor_at(7, 7);  // past the end: the end of the last line
  ASSERT_EQ(s.extra_cursors.size(), 2u);
  // The desired column is the clamped 2, not the 9 asked for.
  EXPECT_EQ(s.extra_cursors[0], (Cursor{std::nullopt, {0, 2}, 2}));
  EXPECT_EQ(s.extra_cursors[1], (Cursor{std::nullopt, {2, 1}, 1}));
}

TEST(EditorState, DedupeKeepsThePrimaryAndTheFirstOfEachPlace) {
  EditorState s = with_carets("abcdef", {{0, 2}});
  // The second entry sits on the primary caret. The third shares its caret with the first but
  // differs in anchor and desired column; the caret alone decides, so it goes too.
  s.extra_cursors = {Cursor{std::nullopt, {0, 4}, 4}, Cursor{std::nullopt, {0, 2}, 2}, Cursor{Pos{0, 0}, {0, 4}, 1},
                     Cursor{std::nullopt, {0, 5}, 5}};
  s.dedupe_cursors();
  ASSERT_EQ(s.extra_cursors.size(), 2u);
  EXPECT_EQ(s.extra_cursors[0].caret, (Pos{0, 4}));
  EXPECT_EQ(s.extra_cursors[0].desired_col, 4u);  // the first with that caret stays
  EXPECT_EQ(s.extra_cursors[1].caret, (Pos{0, 5}));
}

TEST(EditorState, MovesThatMeetLeaveThePrimary) {
  EditorState s = with_carets("ab\ncd", {{1, 0}, {0, 0}});
  s.apply_move_all(MoveOp::Up, false);
  EXPECT_TRUE(s.extra_cursors.empty());
  EXPECT_EQ(s.cursor.caret, (Pos{0, 0}));
}

TEST(EditorState, DocumentStartAtEveryCursor) {
  EditorState s = with_carets("ab\ncd", {{1, 2}, {0, 1}});
  s.cursor.anchor = Pos{1, 0};
  s.apply_move_all(MoveOp::DocStart, true);
  EXPECT_EQ(s.cursor.caret, (Pos{0, 0}));
  EXPECT_EQ(s.cursor.anchor, (Pos{1, 0}));  // an anchor already set stays
  EXPECT_EQ(s.cursor.desired_col, 0u);
  EXPECT_TRUE(s.extra_cursors.empty());  // the second caret met the primary

  s = with_carets("ab\ncd", {{1, 2}});
  s.apply_move_all(MoveOp::DocStart, true);
  // Extending without an anchor sets it at the caret's old place; the plain move that follows
  // removes it.
  EXPECT_EQ(s.cursor.anchor, (Pos{1, 2}));
  s.apply_move_all(MoveOp::DocStart, false);
  EXPECT_EQ(s.cursor.anchor, std::nullopt);
}

TEST(EditorState, MoveMembersUseThePageOption) {
  EditorOptions o;
  o.page_lines = 3;
  EditorState s = EditorState::with_options(o);
  s.set_text("0\n1\n2\n3\n4\n5\n6");
  s.cursor.set_caret(s.buffer, 0, 0);
  s.add_cursor_at(1, 0);
  s.apply_move_all(MoveOp::PageDown, false);
  EXPECT_EQ(carets_of(s), (std::vector<Pos>{{3, 0}, {4, 0}}));
  s.apply_move_all(MoveOp::PageDown, true);  // both reach the last line and meet there
  EXPECT_EQ(carets_of(s), (std::vector<Pos>{{6, 0}}));
  EXPECT_EQ(s.cursor.anchor, (Pos{3, 0}));
}

// Delete-before at two carets: the lower line goes first in the pass, each caret ends at column 1,
// one record and one parser edit per caret, the parser edits in the order applied.
TEST(EditorState, DeleteBeforeAtTwoCarets) {
  EditorState s = with_carets("abcd\nxx\nyy\nabcd", {{0, 2}, {3, 2}});
  const auto v = s.version;
  ASSERT_TRUE(s.apply_edit_all(EditOp::DeleteBefore));
  EXPECT_EQ(s.text(), "acd\nxx\nyy\nacd");
  EXPECT_EQ(carets_of(s), (std::vector<Pos>{{0, 1}, {3, 1}}));
  ASSERT_EQ(s.undo.undo_list().size(), 2u);
  EXPECT_EQ(s.undo.undo_list()[0].offset, 12u);  // line 3 first
  EXPECT_EQ(s.undo.undo_list()[1].offset, 1u);
  const auto& edits = s.pending_edits.edits();
  ASSERT_EQ(edits.size(), 2u);
  EXPECT_EQ(edits[0], (InputEdit{12, 13, 12, Point{3, 1}, Point{3, 2}, Point{3, 1}}));
  EXPECT_EQ(edits[1], (InputEdit{1, 2, 1, Point{0, 1}, Point{0, 2}, Point{0, 1}}));
  EXPECT_EQ(s.version, v);  // the key handler raises it
}

TEST(EditorState, NothingToDoLeavesNoRecord) {
  EditorState s = with_carets("ab", {{0, 0}});
  s.add_cursor_at(0, 0);
  // At the start of the text there is nothing to delete, and the first line cannot move up. Both
  // calls report false and must leave the undo list and the parser edits untouched.
  EXPECT_FALSE(s.apply_edit_all(EditOp::DeleteBefore));
  EXPECT_FALSE(s.apply_edit_all(EditOp::LineUp));
  EXPECT_TRUE(s.undo.undo_list().empty());
  EXPECT_TRUE(s.pending_edits.edits().empty());
}

// Every multi-cursor step leaves each caret where its own edit put it, also when edits made later
// in the pass (at lower offsets) changed the text in front of it.
struct StepCase {
  const char* name;
  const char* text;
  // The first is the primary, the rest become the extra cursors in this order.
  std::vector<Cursor> cursors;
  // Ignored when typed is set; those rows carry Indent merely to fill the field.
  EditOp op;
  const char* typed;  // replaces the op when set
  const char* want_text;
  // In the order of the cursors above, not by place in the text, as the row with the primary last
  // shows.
  std::vector<Cursor> want;
};

Cursor at(std::size_t line, std::size_t col) { return Cursor{std::nullopt, {line, col}, col}; }
Cursor sel(Pos anchor, std::size_t line, std::size_t col) { return Cursor{anchor, {line, col}, col}; }

TEST(EditorState, MultiCursorStepsTable) {
  // In the first row the x at offset 3 goes in first and leaves its caret at 4; the x at offset 1
  // then pushes that caret to 5. In the last row the X at 5 leaves its caret at 6; replacing three
  // characters by one in front of it brings it back to 4. Indent adds its spaces at the caret and
  // moves it along, while Comment puts the prefix at the line start and leaves the caret's column
  // as it was.
  const StepCase cases[] = {
      {"type at two carets", "abcd", {at(0, 1), at(0, 3)}, EditOp::Indent, "x", "axbcxd", {at(0, 2), at(0, 5)}},
      {"type at three carets, primary last", "abcdef", {at(0, 6), at(0, 0), at(0, 3)}, EditOp::Indent, "xy",
       "xyabcxydefxy", {at(0, 12), at(0, 2), at(0, 7)}},
      {"enter at three carets", "abcdef", {at(0, 1), at(0, 3), at(0, 5)}, EditOp::NewLine, nullptr,
       "a\nbc\nde\nf", {at(1, 0), at(2, 0), at(3, 0)}},
      {"enter keeps indentation", "  ab\n  cd", {at(0, 3), at(1, 3)}, EditOp::NewLine, nullptr,
       "  a\n  b\n  c\n  d", {at(1, 2), at(3, 2)}},
      {"delete selections", "one two three", {sel({0, 0}, 0, 4), sel({0, 8}, 0, 13)}, EditOp::DeleteBefore, nullptr,
       "two ", {at(0, 0), at(0, 4)}},
      {"delete selections on two lines", "abc\ndef\nghi", {sel({0, 1}, 1, 1), sel({2, 0}, 2, 2)},
       EditOp::DeleteAfter, nullptr, "aef\ni", {at(0, 1), at(1, 0)}},
      {"backspace joins lines below a caret", "ab\ncd\nef", {at(2, 1), at(1, 0)}, EditOp::DeleteBefore, nullptr,
       "abcd\nf", {at(1, 0), at(0, 2)}},
      {"indent at carets on adjacent lines", "a\nb\nc", {at(0, 1), at(1, 1), at(2, 0)}, EditOp::Indent, nullptr,
       "a  \nb  \n  c", {at(0, 3), at(1, 3), at(2, 2)}},
      {"comment at carets on adjacent lines", "a\nb", {at(0, 1), at(1, 0)}, EditOp::Comment, nullptr, "// a\n// b",
       {at(0, 1), at(1, 0)}},
      {"dedent at carets on adjacent lines", "  a\n  b", {at(1, 3), at(0, 2)}, EditOp::Dedent, nullptr, "a\nb",
       {at(1, 1), at(0, 0)}},
      {"duplicate two lines", "a\nb", {at(0, 1), at(1, 1)}, EditOp::DuplicateLine, nullptr, "a\na\nb\nb",
       {at(1, 1), at(3, 1)}},
      {"a typed text over a selection that holds a caret", "abcdef", {sel({0, 1}, 0, 4), at(0, 5)}, EditOp::Indent,
       "X", "aXeXf", {at(0, 2), at(0, 4)}},
  };
  for (const StepCase& c : cases) {
    SCOPED_TRACE(c.name);
    EditorState s;
    s.set_text(c.text);
    // Cursors are written after set_text, which would reset them, and directly, so that selections
    // can be given as well.
    s.cursor = c.cursors.at(0);
    s.extra_cursors.assign(c.cursors.begin() + 1, c.cursors.end());
    if (c.typed) {
      s.apply_edit_all_co(c.typed, false);
    } else {
      s.apply_edit_all(c.op);
    }
    EXPECT_EQ(s.text(), c.want_text);
    std::vector<Cursor> got(s.all_cursors().begin(), s.all_cursors().end());
    // Stops before the loop if cursors merged or went missing, as the loop indexes both lists.
    ASSERT_EQ(got.size(), c.want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].caret, c.want[i].caret) << "cursor " << i;
      EXPECT_EQ(got[i].anchor, c.want[i].anchor) << "cursor " << i;
    }
  }
}

TEST(EditorState, TypingAtSeveralCaretsTwice) {
  // Without the carets following the later edits, the second key lands one column off.
  EditorState s = with_carets("ab\ncd", {{0, 1}, {0, 2}, {1, 1}});
  // After this key the text is "axbx\ncxd" with carets at columns 2, 4 and 2. The caret at 4 has
  // moved by its own x and by the one typed in front of it.
  s.apply_edit_all_co("x", true);
  s.apply_edit_all_co("y", true);
  EXPECT_EQ(s.text(), "axybxy\ncxyd");
  EXPECT_EQ(carets_of(s), (std::vector<Pos>{{0, 3}, {0, 6}, {1, 3}}));
}

TEST(EditorState, RegistrarEdicionRecordsAndCounts) {
  EditorState s = with_carets("hello world", {{0, 0}});
  const auto v = s.version;
  // An edit made to the buffer directly, as a replace-all does.
  s.buffer.erase(6, 11);
  s.buffer.insert(6, "mundo\n!");
  // Both cursor fields hold the same cursor, since the change to the buffer did not move it.
  EditDelta d{s.cursor, s.cursor, "world", "mundo\n!", 6};
  // Called once the buffer holds the new text, because the parser edit is worked out from the text
  // after the change. It raises the version itself, which apply_edit_all does not.
  s.registrar_edicion(d);
  EXPECT_EQ(s.version, v + 1);
  ASSERT_EQ(s.undo.undo_list().size(), 1u);
  EXPECT_EQ(s.undo.undo_list()[0], d);
  ASSERT_EQ(s.pending_edits.edits().size(), 1u);
  // "world" covers bytes 6 to 11; "mundo\n!" is 7 bytes long and ends at 13, one column into the
  // next row.
  EXPECT_EQ(s.pending_edits.edits()[0], (InputEdit{6, 11, 13, Point{0, 6}, Point{0, 11}, Point{1, 1}}));
}

// Parser edits by hand: rows count line feeds only, columns are bytes.
TEST(EditorState, ComputeInputEdit) {
  struct Case {
    const char* name;
    const char* after;  // the text once the record is applied
    // The offset counts code points. In "ñx\nñyz" offset 5 is byte 7, as each ñ takes two bytes,
    // and column 3 of row 1.
    EditDelta record;
    InputEdit want;
  };
  // In the last row the form feed, U+2028 and the lone CR add bytes but no row. Offset 8 is byte
  // 10, since U+2028 takes three bytes, and the one line feed in front puts it at row 1, column 1.
  const Case cases[] = {
      {"multi-byte insert with a line feed", "abcé\nabdef", {{}, {}, "", "é\nab", 3},
       {3, 3, 8, Point{0, 3}, Point{0, 3}, Point{1, 2}}},
      {"after a multi-byte character", "ñx\nñyz", {{}, {}, "", "z", 5},
       {7, 7, 8, Point{1, 3}, Point{1, 3}, Point{1, 4}}},
      {"removed text with line feeds", "aZ", {{}, {}, "b\nc\ndé", "Z", 1},
       {1, 8, 2, Point{0, 1}, Point{2, 3}, Point{0, 2}}},
      {"at the end of the text", "ab\ncd", {{}, {}, "", "", 5}, {5, 5, 5, Point{1, 2}, Point{1, 2}, Point{1, 2}}},
      {"other breaks start no row", "a\fb\u2028c\r\nd", {{}, {}, "x\r\n", "", 8},
       {10, 13, 10, Point{1, 1}, Point{2, 0}, Point{1, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EditorState s;
    s.set_text(c.after);
    // The removed text is no longer in the buffer, so the old end has to come from the record.
    EXPECT_EQ(s.compute_input_edit(c.record), c.want);
  }
}

TEST(EditorState, PendingEditsAreCapped) {
  EditorState s = with_carets("", {{0, 0}});
  // Clears the stale mark left by the set_text inside with_carets; otherwise the check after the
  // loop could not tell what the typing did.
  s.pending_edits.take();
  for (std::size_t i = 0; i < PendingEdits::kCap; ++i) s.apply_edit_all_co("a", true);
  EXPECT_EQ(s.pending_edits.edits().size(), PendingEdits::kCap);
  EXPECT_FALSE(s.pending_edits.stale());
  s.apply_edit_all_co("b", true);
  // One edit past the cap discards the whole list and keeps the new edit alone. The stale mark
  // records that the list no longer tells the full story, so a reader must check it before using
  // the edits.
  EXPECT_EQ(s.pending_edits.edits().size(), 1u);
  EXPECT_TRUE(s.pending_edits.stale());
  const auto taken = s.pending_edits.take();
  EXPECT_TRUE(taken.stale);
  EXPECT_EQ(taken.edits.size(), 1u);
  // take hands over both the edits and the mark and resets them, so the next round starts afresh.
  EXPECT_FALSE(s.pending_edits.stale());
  EXPECT_TRUE(s.pending_edits.edits().empty());
}

}  // namespace
