// Key handling: one table of (text and cursors, key, clipboard) -> (result, text, cursors), with
// the version checked on every row (one more exactly for result 0) and results of 2 checked to
// leave the state untouched.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vistral_widget_text_editor/state.hpp"

namespace {

using namespace vistral_widget_text_editor::state;
using namespace vistral_widget_text_editor::entrada;
using vistral_widget_text_editor_core::clipboard::MemClipboard;
using vistral_widget_text_editor_core::clipboard::NullClipboard;
using K = TeclaNombrada;

// The letters may come in any order and others are ignored: "cs" and "sc" both give ctrl with
// shift.
Modifiers mods(std::string_view m) {
  Modifiers out;
  out.shift = m.find('s') != std::string_view::npos;
  out.ctrl = m.find('c') != std::string_view::npos;
  out.alt = m.find('a') != std::string_view::npos;
  out.meta = m.find('m') != std::string_view::npos;
  return out;
}

// The text stays unset unless the caller gives it, so a row for the space key has to pass " " to
// have something to type.
KeyEvent named(K k, std::string_view m = "", std::optional<std::string> text = std::nullopt) {
  return KeyEvent{Nombrada{k}, std::move(text), mods(m), false, false};
}
// A character key: its key string and the text it produces.
KeyEvent chr(std::string key, std::string_view m = "", std::optional<std::string> text = std::nullopt) {
  // A plain or alt key produces its own key string, while one with ctrl or meta produces no text.
  // A text passed in is kept even when empty: chr("x", "", "") tests a key whose text is "", which
  // differs from a key without text.
  if (!text && m.find('c') == std::string_view::npos && m.find('m') == std::string_view::npos) text = key;
  return KeyEvent{Caracter{std::move(key)}, std::move(text), mods(m), false, false};
}
// Takes the event by value, so it can wrap what the other builders return.
KeyEvent released(KeyEvent e) {
  e.released = true;
  return e;
}

// A caret without a selection. The remembered column is set to the caret's own, as after a
// sideways move; wrap it in desired to make the two differ.
Cursor at(std::size_t line, std::size_t col) { return Cursor{std::nullopt, {line, col}, col}; }
// The anchor may lie after the caret, which makes a backward selection: sel({0, 3}, 0, 1) covers
// the same text as sel({0, 1}, 0, 3).
Cursor sel(Pos anchor, std::size_t line, std::size_t col) { return Cursor{anchor, {line, col}, col}; }
// Sets the column that vertical moves aim for. In the "up" row the caret is at column 1 of "d"
// with 3 remembered, so it lands at column 3 of "abc" and not at column 1.
Cursor desired(Cursor c, std::size_t d) {
  c.desired_col = d;
  return c;
}

// Mem sends the key through apply_key_with_clipboard with an in-memory clipboard; Null sends it
// through apply_key, which is given none.
enum class Clip { Mem, Null };

// One row of the table. Rows fill the fields in declaration order and leave off the tail, so a new
// field belongs at the end with a default, or existing rows would shift their values.
struct KeyCase {
  const char* name;
  const char* text;
  // Needs at least one entry: run_case takes the first with at(0), which throws on an empty list,
  // and makes the rest the extra cursors.
  std::vector<Cursor> cursors;  // the primary first
  KeyEvent key;
  // 0 means the text was edited, 1 that the key was handled without an edit, and 2 that it was
  // ignored.
  int want;
  const char* want_text = nullptr;  // nullptr: unchanged
  std::vector<Cursor> want_cursors = {};  // empty: not checked (anchor and caret compared)
  Clip clip = Clip::Mem;
  std::optional<std::string> clip_text = std::nullopt;
  std::optional<std::string> want_clip = std::nullopt;  // checked when set
  bool single_line = false;

  // This and the setters below work on a temporary row and move it on, so they can be chained
  // inside the table and a row need not spell out the fields in between.
  KeyCase single() && {
    single_line = true;
    return std::move(*this);
  }
  KeyCase clip_in(std::optional<std::string> t) && {
    clip_text = std::move(t);
    return std::move(*this);
  }
  KeyCase clip_out(std::optional<std::string> t) && {
    want_clip = std::move(t);
    return std::move(*this);
  }
  KeyCase null_clip() && {
    clip = Clip::Null;
    return std::move(*this);
  }
};

// Builds a new state for the row, sends it one key and compares what came out. Nothing is carried
// from one row to the next, so rows can be added or reordered freely.
void run_case(const KeyCase& c) {
  // All rows run inside one test, so without the name in the trace a failure would not tell which
  // row it came from.
  SCOPED_TRACE(c.name);
  EditorOptions o;
  o.single_line = c.single_line;
  EditorState s = EditorState::with_options(o);
  s.set_text(c.text);
  // The cursors are assigned directly and not moved there by commands, so anchors and remembered
  // columns are just what the row says.
  s.cursor = c.cursors.at(0);
  s.extra_cursors.assign(c.cursors.begin() + 1, c.cursors.end());
  // Read after set_text, so that the difference below counts the key alone.
  const auto version = s.version;
  MemClipboard mem;
  mem.text = c.clip_text;
  NullClipboard null;
  const int got = c.clip == Clip::Mem ? s.apply_key_with_clipboard(c.key, mem) : s.apply_key(c.key);
  EXPECT_EQ(got, c.want);
  // Undo and redo count as edits here, while stepping over a closing bracket gives 1 and must
  // leave the version as it was.
  EXPECT_EQ(s.version, version + (got == EditorState::kEdited ? 1 : 0));
  EXPECT_EQ(s.text(), c.want_text ? c.want_text : c.text);
  std::vector<Cursor> now(s.all_cursors().begin(), s.all_cursors().end());
  // An ignored key must leave the cursors where they were, so rows that want 2 are checked against
  // their own starting cursors and need not list any.
  const std::vector<Cursor>& want = c.want == EditorState::kIgnored ? c.cursors : c.want_cursors;
  if (!want.empty()) {
    // Has to stop here when the counts differ, because the loop indexes both lists. It leaves this
    // function only, so the rows after it still run.
    ASSERT_EQ(now.size(), want.size());
    for (std::size_t i = 0; i < now.size(); ++i) {
      // The remembered column is not compared, so a row's expected cursors say nothing about it.
      EXPECT_EQ(now[i].caret, want[i].caret) << "cursor " << i;
      EXPECT_EQ(now[i].anchor, want[i].anchor) << "cursor " << i;
    }
  }
  if (c.want_clip) {
    EXPECT_EQ(mem.text, c.want_clip);
  }
}

// A row reads from left to right: "a\r\nb" with the caret at (1, 0) and Backspace gives 0, the
// text "ab" and the caret at (0, 1), so a CR LF goes as one break. A null text means unchanged.
// Where several cursors end on one spot a single one is left, as when command home sends both of
// its cursors to (0, 0).
TEST(Keys, DispatchTable) {
  // Columns count characters, not bytes: typing "ñé€" at column 1 puts the caret at 4, though the
  // text takes seven bytes. Pasting into a single-line field turns breaks and tabs into spaces and
  // drops other control characters. In the row with the NUL, U+2028, the tab, the vertical tab,
  // U+0085 and the form feed give five spaces and the NUL gives nothing, so six letters and five
  // spaces leave the caret at 11.
  const std::vector<KeyCase> cases = {
      // Released keys and Escape.
      {"a released key", "ab", {at(0, 2)}, released(chr("x")), 2},
      {"a released Backspace", "ab", {at(0, 2)}, released(named(K::Backspace)), 2},
      {"escape drops extra cursors", "ab\ncd", {at(0, 1), at(1, 1)}, named(K::Escape, "s"), 1, nullptr, {at(0, 1)}},
      {"escape alone", "ab", {at(0, 1)}, named(K::Escape), 2},
      // Table A.
      {"enter", "ab", {at(0, 2)}, named(K::Enter), 0, "ab\n", {at(1, 0)}},
      {"enter with alt", "  ab", {at(0, 3)}, named(K::Enter, "a"), 0, "  a\n  b", {at(1, 2)}},
      KeyCase{"enter in a single-line field", "ab", {at(0, 2)}, named(K::Enter), 2}.single(),
      {"backspace", "ab", {at(0, 2)}, named(K::Backspace), 0, "a", {at(0, 1)}},
      {"backspace at the start", "ab", {at(0, 0)}, named(K::Backspace), 2},
      {"backspace over a CR LF", "a\r\nb", {at(1, 0)}, named(K::Backspace), 0, "ab", {at(0, 1)}},
      {"tab", "ab", {at(0, 1)}, named(K::Tab), 0, "a  b", {at(0, 3)}},
      {"shift tab", "  ab", {at(0, 3)}, named(K::Tab, "s"), 0, "ab", {at(0, 1)}},
      {"shift tab with nothing to take", "ab", {at(0, 1)}, named(K::Tab, "s"), 2},
      {"delete", "ab", {at(0, 0)}, named(K::Delete), 0, "b", {at(0, 0)}},
      {"delete at the end", "ab", {at(0, 2)}, named(K::Delete), 2},
      {"home goes to the indentation", "  ab", {at(0, 4)}, named(K::Home), 1, nullptr, {at(0, 2)}},
      {"shift end", "ab", {at(0, 0)}, named(K::End, "s"), 1, nullptr, {sel({0, 0}, 0, 2)}},
      {"page down", "a\nb\nc", {at(0, 1)}, named(K::PageDown), 1, nullptr, {at(2, 1)}},
      {"page up", "a\nb\nc", {at(2, 0)}, named(K::PageUp, "s"), 1, nullptr, {sel({2, 0}, 0, 0)}},
      {"up", "abc\nd", {desired(at(1, 1), 3)}, named(K::ArrowUp), 1, nullptr, {at(0, 3)}},
      {"down at the last line", "ab\ncd", {at(1, 0)}, named(K::ArrowDown), 1, nullptr, {at(1, 2)}},
      {"alt up moves the line", "a\nb", {at(1, 1)}, named(K::ArrowUp, "a"), 0, "b\na", {at(0, 1)}},
      {"alt up on the first line", "a\nb", {at(0, 1)}, named(K::ArrowUp, "a"), 2},
      {"alt down moves the line", "a\nb", {at(0, 0)}, named(K::ArrowDown, "a"), 0, "b\na", {at(1, 0)}},
      {"left", "ab", {at(0, 1)}, named(K::ArrowLeft, "a"), 1, nullptr, {at(0, 0)}},
      {"shift right at a line end selects the break", "ab\ncd", {at(0, 2)}, named(K::ArrowRight, "s"), 1, nullptr,
       {sel({0, 2}, 1, 0)}},
      {"a named space types its text", "ab", {at(0, 1)}, named(K::Space, "", " "), 0, "a b", {at(0, 2)}},
      {"a named key without text", "ab", {at(0, 1)}, named(K::F5), 2},
      {"shift alone", "ab", {at(0, 1)}, named(K::Shift, "s"), 2},
      // Table B.
      {"command backspace", "foo bar", {at(0, 7)}, named(K::Backspace, "c"), 0, "foo ", {at(0, 4)}},
      {"command delete", "foo bar", {at(0, 0)}, named(K::Delete, "c"), 0, "bar", {at(0, 0)}},
      {"command home", "ab\ncd", {at(1, 1), at(0, 1)}, named(K::Home, "c"), 1, nullptr, {at(0, 0)}},
      {"meta shift home keeps the anchor", "ab\ncd", {at(1, 1)}, named(K::Home, "ms"), 1, nullptr,
       {sel({1, 1}, 0, 0)}},
      {"command end", "ab\ncd", {at(0, 0)}, named(K::End, "c"), 1, nullptr, {at(1, 2)}},
      {"command left", "foo bar", {at(0, 7)}, named(K::ArrowLeft, "c"), 1, nullptr, {at(0, 4)}},
      {"command right", "foo bar", {at(0, 0)}, named(K::ArrowRight, "c"), 1, nullptr, {at(0, 4)}},
      {"command up is up", "ab\ncd", {at(1, 1)}, named(K::ArrowUp, "c"), 1, nullptr, {at(0, 1)}},
      {"command enter", "ab", {at(0, 1)}, named(K::Enter, "c"), 0, "a\nb", {at(1, 0)}},
      {"command tab", "ab", {at(0, 0)}, named(K::Tab, "c"), 0, "  ab", {at(0, 2)}},
      {"command space is not listed", "ab", {at(0, 1)}, named(K::Space, "c", " "), 2},
      {"command escape still drops cursors", "ab", {at(0, 1), at(0, 2)}, named(K::Escape, "c"), 1, nullptr,
       {at(0, 1)}},
      // Command and alt.
      {"cursor above on line 0", "ab\ncd", {at(0, 1)}, named(K::ArrowUp, "ca"), 2},
      {"cursor above over a short line", "a\nb\ncdef\nghijklmnop", {desired(at(3, 9), 9)}, named(K::ArrowUp, "ca"), 1,
       nullptr, {at(3, 9), at(2, 4)}},
      {"cursor below", "abc\nd", {at(0, 2)}, named(K::ArrowDown, "ma"), 1, nullptr, {at(0, 2), at(1, 1)}},
      {"cursor below on the last line", "abc\nd", {at(1, 0)}, named(K::ArrowDown, "ca"), 2},
      {"command alt left is a word move", "foo bar", {at(0, 7)}, named(K::ArrowLeft, "ca"), 1, nullptr, {at(0, 4)}},
      {"command alt backspace", "foo bar", {at(0, 7)}, named(K::Backspace, "ca"), 0, "foo ", {at(0, 4)}},
      // Table C.
      {"select all", "ab\ncd", {at(0, 1), at(1, 0)}, chr("a", "c"), 1, nullptr, {sel({0, 0}, 1, 2)}},
      {"select all, upper case", "ab", {at(0, 1)}, chr("A", "cs"), 1, nullptr, {sel({0, 0}, 0, 2)}},
      {"select all with alt", "ab", {at(0, 1)}, chr("a", "ca"), 2},
      KeyCase{"copy", "abcd", {sel({0, 1}, 0, 3)}, chr("c", "c"), 1, nullptr, {sel({0, 1}, 0, 3)}}.clip_out("bc"),
      KeyCase{"copy with alt", "abcd", {sel({0, 3}, 0, 1)}, chr("c", "ca"), 1, nullptr, {sel({0, 3}, 0, 1)}}.clip_out("bc"),
      KeyCase{"copy without a selection", "ab", {at(0, 1)}, chr("c", "c"), 2}.clip_out(std::nullopt),
      {"copy through the null clipboard", "abcd", {sel({0, 1}, 0, 3)}, chr("c", "c"), 1, nullptr,
       {sel({0, 1}, 0, 3)}, Clip::Null},
      {"duplicate", "ab\ncd", {at(0, 1)}, chr("d", "c"), 0, "ab\nab\ncd", {at(1, 1)}},
      KeyCase{"duplicate in a single-line field", "ab", {at(0, 1)}, chr("d", "c"), 2}.single(),
      {"paste", "ab", {at(0, 1)}, chr("v", "c"), 0, "axyb", {at(0, 3)}, Clip::Mem, "xy"},
      {"paste over a selection", "abcd", {sel({0, 1}, 0, 3)}, chr("V", "m"), 0, "aXd", {at(0, 2)}, Clip::Mem, "X"},
      {"paste from an empty clipboard", "ab", {at(0, 1)}, chr("v", "c"), 2},
      KeyCase{"paste an empty text", "ab", {at(0, 1)}, chr("v", "c"), 2}.clip_in(""),
      KeyCase{"paste through the null clipboard", "ab", {at(0, 1)}, chr("v", "c"), 2}.null_clip(),
      KeyCase{"paste CR LF into a single-line field", "ab", {at(0, 1)}, chr("v", "c"), 0, "ax  yb", {at(0, 5)}, Clip::Mem,
       "x\r\ny"}.single(),
      KeyCase{"paste breaks, a tab and a NUL into a single-line field", "", {at(0, 0)}, chr("v", "c"), 0, "a b c d é f",
       {at(0, 11)}, Clip::Mem, std::string("a\u2028b\tc\vd") + '\0' + "\u0085é\ff"}.single(),
      KeyCase{"paste only control characters into a single-line field", "ab", {at(0, 1)}, chr("v", "c"), 2}.clip_in(std::string("\0\x1b", 2)).single(),
      {"paste keeps breaks in a multi-line field", "ab", {at(0, 1)}, chr("v", "c"), 0, "ax\r\nyb", {at(1, 1)},
       Clip::Mem, "x\r\ny"},
      {"paste gives the extra cursors nothing", "ab\ncd", {at(0, 1), at(1, 1)}, chr("v", "c"), 0, "aZb\ncd",
       {at(0, 2), at(1, 1)}, Clip::Mem, "Z"},
      {"cut", "abcd", {sel({0, 1}, 0, 3)}, chr("x", "c"), 0, "ad", {at(0, 1)}, Clip::Mem, "old", "bc"},
      KeyCase{"cut without a selection", "ab", {at(0, 1)}, chr("x", "c"), 2}.clip_in("old").clip_out("old"),
      KeyCase{"cut through the null clipboard keeps the text", "abcd", {sel({0, 1}, 0, 3)}, chr("x", "c"), 2}.null_clip(),
      {"undo with nothing to undo", "ab", {at(0, 1)}, chr("z", "c"), 2},
      {"redo with nothing to redo", "ab", {at(0, 1)}, chr("y", "c"), 2},
      {"redo with shift z and nothing to redo", "ab", {at(0, 1)}, chr("Z", "cs"), 2},
      {"comment", "ab\ncd", {at(1, 1)}, chr("/", "c"), 0, "ab\n// cd", {at(1, 1)}},
      {"a key string of two characters", "ab", {at(0, 1)}, chr("ab", "c"), 2},
      {"a key string of two bytes", "ab", {at(0, 1)}, chr("é", "c"), 2},
      {"a character not in the table", "ab", {at(0, 1)}, chr("q", "c"), 2},
      // Text insertion.
      {"typing", "ab", {at(0, 1)}, chr("x"), 0, "axb", {at(0, 2)}},
      {"typing with alt", "ab", {at(0, 1)}, chr("2", "a", "@"), 0, "a@b", {at(0, 2)}},
      {"typing a longer text", "ab", {at(0, 1)}, chr("x", "", "ñé€"), 0, "añé€b", {at(0, 4)}},
      {"typing at every cursor", "ab\ncd", {at(0, 1), at(1, 1)}, chr("x"), 0, "axb\ncxd", {at(0, 2), at(1, 2)}},
      {"a key without text", "ab", {at(0, 1)}, KeyEvent{Caracter{"x"}, std::nullopt, {}, false, false}, 2},
      {"an empty text", "ab", {at(0, 1)}, chr("x", "", ""), 2},
      {"a text with U+0085", "ab", {at(0, 1)}, chr("x", "", "x\u0085"), 2},
      {"a text with a tab", "ab", {at(0, 1)}, chr("x", "", "\tx"), 2},
      {"a text with DEL", "ab", {at(0, 1)}, chr("x", "", "\x7f"), 2},
      KeyCase{"a line separator into a single-line field", "ab", {at(0, 1)}, chr("x", "", "x\u2028"), 2}.single(),
      {"a line separator into a multi-line field", "ab", {at(0, 1)}, chr("x", "", "\u2028"), 0, "a\u2028b", {at(1, 0)}},
      // Automatic pairs.
      {"an opener before a letter", "a", {at(0, 0)}, chr("("), 0, "(a", {at(0, 1)}},
      {"an opener before an underscore", "_", {at(0, 0)}, chr("["), 0, "[_", {at(0, 1)}},
      {"an opener at the end", "a", {at(0, 1)}, chr("("), 0, "a()", {at(0, 2)}},
      {"an opener before a space", "a b", {at(0, 1)}, chr("{"), 0, "a{} b", {at(0, 2)}},
      {"stepping over a closer", "()", {at(0, 1)}, chr(")"), 1, nullptr, {at(0, 2)}},
      {"a closer before something else", "(a", {at(0, 2)}, chr(")"), 0, "(a)", {at(0, 3)}},
      {"a quote after a letter", "a", {at(0, 1)}, chr("\""), 0, "a\"", {at(0, 2)}},
      {"a quote after a space", "a ", {at(0, 2)}, chr("'"), 0, "a ''", {at(0, 3)}},
      {"a quote at the start before a space", " ", {at(0, 0)}, chr("`"), 0, "`` ", {at(0, 1)}},
      {"a quote after a digit", "1", {at(0, 1)}, chr("'"), 0, "1'", {at(0, 2)}},
      {"stepping over a quote", "''", {at(0, 1)}, chr("'"), 1, nullptr, {at(0, 2)}},
      KeyCase{"no pairs in a single-line field", "a", {at(0, 1)}, chr("("), 0, "a(", {at(0, 2)}}.single(),
      {"no pairs with extra cursors", "a\nb", {at(0, 1), at(1, 1)}, chr("("), 0, "a(\nb(", {at(0, 2), at(1, 2)}},
      {"an opener over a selection replaces it", "abc", {sel({0, 0}, 0, 2)}, chr("("), 0, "(c", {at(0, 1)}},
  };
  for (const KeyCase& c : cases) run_case(c);
}

// Four keys typed in a row make one record, so a single undo empties the text and a single redo
// brings the whole word back.
TEST(Keys, TypingMergesIntoOneUndoRecord) {
  EditorState s;
  s.set_text("");
  for (const char* k : {"h", "o", "l", "a"}) ASSERT_EQ(s.apply_key(chr(k)), 0);
  EXPECT_EQ(s.undo.undo_list().size(), 1u);
  EXPECT_EQ(s.apply_key(chr("z", "c")), 0);  // undo needs no clipboard
  EXPECT_EQ(s.text(), "");
  MemClipboard mem;
  // Redo is tried under both of its keys, shift with z here and y below, each after an undo that
  // gives it something to redo.
  EXPECT_EQ(s.apply_key_with_clipboard(chr("Z", "cs"), mem), 0);
  EXPECT_EQ(s.text(), "hola");
  EXPECT_EQ(s.apply_key_with_clipboard(chr("z", "c"), mem), 0);
  EXPECT_EQ(s.apply_key_with_clipboard(chr("y", "c"), mem), 0);
  EXPECT_EQ(s.text(), "hola");
}

// Every edit records its parser edit: paste, cut, a pair, undo (the record's change the other way)
// and redo.
TEST(Keys, EveryEditRecordsItsParserEdit) {
  using vistral_widget_text_editor_core::Point;
  EditorState s;
  s.set_text("ab\ncd");
  // Empties the list, so that the indices checked at the end start with the paste.
  s.pending_edits.take();
  MemClipboard mem;
  mem.text = "XY";
  // Setting the cursor directly is no edit, so it adds nothing to the list between the steps.
  s.cursor = at(1, 1);
  ASSERT_EQ(s.apply_key_with_clipboard(chr("v", "c"), mem), 0);  // "ab\ncXYd"
  s.cursor = sel({1, 0}, 1, 2);
  ASSERT_EQ(s.apply_key_with_clipboard(chr("x", "c"), mem), 0);  // "ab\nYd"
  s.cursor = at(1, 2);
  ASSERT_EQ(s.apply_key(chr("(")), 0);                             // "ab\nYd()"
  ASSERT_EQ(s.apply_key_with_clipboard(chr("z", "c"), mem), 0);   // "ab\nYd"
  ASSERT_EQ(s.apply_key_with_clipboard(chr("y", "c"), mem), 0);   // "ab\nYd()"
  EXPECT_EQ(s.text(), "ab\nYd()");
  const auto edits = s.pending_edits.take().edits;
  // Five steps, five edits: the automatic pair inserts two characters and still counts as one. The
  // check must stop the test on a mismatch because the entries are indexed next.
  ASSERT_EQ(edits.size(), 5u);
  EXPECT_EQ(edits[0], (InputEdit{4, 4, 6, Point{1, 1}, Point{1, 1}, Point{1, 3}}));
  // The cut takes "cX", bytes 3 to 5, and puts nothing in its place, so the new end falls back to
  // the start.
  EXPECT_EQ(edits[1], (InputEdit{3, 5, 3, Point{1, 0}, Point{1, 2}, Point{1, 0}}));
  EXPECT_EQ(edits[2], (InputEdit{5, 5, 7, Point{1, 2}, Point{1, 2}, Point{1, 4}}));
  // The undo takes out the pair that the edit before it put in: the same start, with the old and
  // new ends swapped.
  EXPECT_EQ(edits[3], (InputEdit{5, 7, 5, Point{1, 2}, Point{1, 4}, Point{1, 2}}));
  EXPECT_EQ(edits[4], edits[2]);
}

TEST(Keys, ExtraCursorsFollowAnEditAtThePrimary) {
  EditorState s;
  s.set_text("ab\ncd");
  s.cursor = at(0, 1);
  // One extra cursor stands on the pasted line after the insertion point, the other holds a
  // selection on the line below. The two are shifted in different ways.
  s.extra_cursors = {at(0, 2), sel({1, 0}, 1, 2)};
  MemClipboard mem;
  mem.text = "x\ny";
  ASSERT_EQ(s.apply_key_with_clipboard(chr("v", "c"), mem), 0);
  EXPECT_EQ(s.text(), "ax\nyb\ncd");
  // The caret was one column after the insertion point, and the pasted text ends at (1, 1), so it
  // moves to (1, 2), still behind the "b".
  EXPECT_EQ(s.extra_cursors[0].caret, (Pos{1, 2}));
  // Below the edited line just the line number grows, by the one break in the pasted text; the
  // columns of caret and anchor stay.
  EXPECT_EQ(s.extra_cursors[1].caret, (Pos{2, 2}));
  EXPECT_EQ(s.extra_cursors[1].anchor, (Pos{2, 0}));
  ASSERT_EQ(s.apply_key_with_clipboard(chr("z", "c"), mem), 0);
  EXPECT_EQ(s.text(), "ab\ncd");
  // The undo shifts the extra cursors back in the same way, so they return to where they stood
  // before the paste.
  EXPECT_EQ(s.extra_cursors[0].caret, (Pos{0, 2}));
  EXPECT_EQ(s.extra_cursors[1].caret, (Pos{1, 2}));
}

TEST(Keys, CaretsKeepOffGuardLines) {
  EditorState s;
  s.set_text("a\nb\nc\nd\ne");
  // Guard lines count from 0, so this is the line with "c".
  s.set_guard_lines({2});
  s.cursor = at(1, 0);
  EXPECT_EQ(s.apply_key(named(K::ArrowDown)), 1);
  EXPECT_EQ(s.cursor.caret, (Pos{3, 0}));  // went down: on past the guard
  EXPECT_EQ(s.apply_key(named(K::ArrowUp)), 1);
  EXPECT_EQ(s.cursor.caret, (Pos{1, 0}));  // went up: on past it upwards
  // A selection is left where it is.
  EXPECT_EQ(s.apply_key(named(K::ArrowDown, "s")), 1);
  // With shift held the caret may rest on the guard; moving it on would change what is selected.
  EXPECT_EQ(s.cursor.caret, (Pos{2, 0}));
  // Edits are not stopped by guards; the caret is moved off afterwards.
  s.cursor = at(3, 0);
  // The new cursor has no anchor, so Backspace joins lines instead of deleting the selection made
  // above. The join alone would leave the caret at (2, 1), between "c" and "d".
  EXPECT_EQ(s.apply_key(named(K::Backspace)), 0);
  EXPECT_EQ(s.text(), "a\nb\ncd\ne");
  EXPECT_EQ(s.cursor.caret, (Pos{1, 1}));  // the joined line 2 is guarded and the key went up
}

// A caret pushed off a guard line onto another caret's spot merges with it, so the next key
// acts there once.
TEST(Keys, CaretsPushedOffAGuardOntoOneSpotMerge) {
  // In the first case the carets go right to (2, 1) and (1, 1); the second is on the guard and is
  // pushed down to (2, 1) as well. In the other case both words are deleted, which leaves two
  // empty lines, and the carets meet at (2, 0).
  const struct {
    const char* name;
    Cursor primary;
    Pos extra;
    KeyEvent key;
    const char* text_before_typing;
    const char* typed;
  } cases[] = {
      {"right", at(2, 0), {1, 0}, named(K::ArrowRight), "ab\ncd\nef", "ab\ncd\neXf"},
      {"ctrl+shift+backspace", at(2, 2), {1, 2}, named(K::Backspace, "cs"), "ab\n\n", "ab\n\nX"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EditorState s;
    s.set_text("ab\ncd\nef");
    s.set_guard_lines({1});
    s.cursor = c.primary;
    s.add_cursor_at(c.extra.line, c.extra.col);
    // Makes sure that there are two carets before the key, or an empty list afterwards would not
    // show a merge.
    ASSERT_EQ(s.extra_cursors.size(), 1u);
    // The move gives 1 and the deletion 0, so the check shared by the two cases is that the key
    // was not ignored.
    EXPECT_NE(s.apply_key(c.key), 2);
    EXPECT_EQ(s.text(), c.text_before_typing);
    // The message is built on failure alone, when the list has an entry, so reading the first one
    // is in range.
    EXPECT_TRUE(s.extra_cursors.empty()) << "left at " << s.extra_cursors[0].caret.line << ","
                                         << s.extra_cursors[0].caret.col;
    // Typing shows the merge in the text: two carets left on one spot would insert the letter
    // twice, giving "eXXf" in the first case.
    EXPECT_EQ(s.apply_key(chr("X")), 0);
    EXPECT_EQ(s.text(), c.typed);
  }
}

}  // namespace
