// The field's state: construction, text operations and their undo records, masking, events and
// pointer handling (with a fixed-advance measurer, so columns are exact), and the shared cells.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "fixed_measure.hpp"
#include "vistral_widget_text_input/state.hpp"

namespace vistral_widget_text_input {
namespace {

using namespace std::chrono_literals;
using vistral_widget_text_editor::entrada::Caracter;
using vistral_widget_text_editor::entrada::ImeCommit;
using vistral_widget_text_editor::entrada::ImePreedit;
using vistral_widget_text_editor::entrada::Modifiers;
using vistral_widget_text_editor::entrada::Nombrada;
using vistral_widget_text_editor::entrada::TeclaNombrada;
using vistral_widget_text_editor_core::Pos;
using vistral_widget_text_editor_core::clipboard::MemClipboard;
using Clock = std::chrono::steady_clock;

// The text goes in twice, as the key and as the text it produces. `named` and `ctrl` leave the
// second as nullopt, so those events carry no text to insert.
KeyEvent typed(std::string s) { return KeyEvent{Caracter{s}, s, {}, false, false}; }
KeyEvent named(TeclaNombrada k, Modifiers m = {}) { return KeyEvent{Nombrada{k}, std::nullopt, m, false, false}; }
KeyEvent ctrl(std::string s) { return KeyEvent{Caracter{s}, std::nullopt, Modifiers{false, true, false, false}, false, false}; }

TEST(TextInputState, NewIsAnEmptySingleLineField) {
  const TextInputState s;
  EXPECT_TRUE(s.is_empty());
  EXPECT_EQ(s.text(), "");
  const auto& o = s.editor.options;
  EXPECT_TRUE(o.single_line);
  EXPECT_EQ(o.comment_prefix, "//");
  EXPECT_EQ(o.indent_width, 2U);
  EXPECT_EQ(o.page_lines, 12U);
  EXPECT_TRUE(o.use_spaces);
  EXPECT_TRUE(o.auto_pairs);
  // A width of 0 stands for a box that has not been painted. The cells are dereferenced because
  // copies of a state share them.
  EXPECT_EQ(*s.box_width, 0.0F);
  EXPECT_EQ(*s.scroll_y, 0.0F);
  EXPECT_EQ(s.actividad_ms(), 0U);
  EXPECT_EQ(s.metricas(), Metricas{});
  EXPECT_FALSE(s.masked);
  EXPECT_FALSE(s.dragging);
  EXPECT_FALSE(s.sticky_x);
  EXPECT_EQ(s.drag_x, 0.0F);

  EXPECT_TRUE(TextInputState::new_masked().masked);
  EXPECT_TRUE(TextInputState::new_masked().editor.options.single_line);
  EXPECT_FALSE(TextInputState::multiline().editor.options.single_line);
  EXPECT_FALSE(TextInputState::multiline().masked);
}

// Tests elsewhere build on these values: a zoom of 1.5 gives a size of 13 × 1.5 = 19.5 and a line
// height of 19 × 1.5 = 28.5, rounded up to 29.
TEST(TextInputState, MetricasDefaults) {
  const Metricas m;
  EXPECT_FALSE(m.family);
  EXPECT_EQ(m.size, 13.0F);
  EXPECT_EQ(m.line_height, 19.0F);
  EXPECT_EQ(m.pad_left, 8.0F);
  EXPECT_EQ(m.pad_right, 6.0F);
  EXPECT_EQ(m.pad_top, 5.0F);
}

TEST(TextInputState, ScrollIsZeroUntilTheBoxHasBeenPainted) {
  const testing::Fixed10 measure;
  TextInputState s;
  s.set_text(std::string(40, 'x'));  // 400 px, caret at the end
  EXPECT_EQ(s.scroll_x(s.display_text()), 0.0F);
  *s.box_width = 1.0F;
  EXPECT_EQ(s.scroll_x(s.display_text()), 0.0F);
  *s.box_width = 1.5F;  // inner width negative: still nothing to scroll
  EXPECT_EQ(s.scroll_x(s.display_text()), 0.0F);
  *s.box_width = 122.0F;
  // 22 px of the box are not room for text, which leaves 100. The caret at 400 px asks for 400 −
  // 100 + 8 = 308, and the end of the text limits that to 400 − 100 = 300.
  EXPECT_EQ(s.scroll_x(s.display_text()), 300.0F);
}

// What goes is a whole code point, not a byte: "é" takes two bytes in UTF-8 and the note takes
// four. On an empty field the call returns nullopt and leaves the text empty.
TEST(TextInputState, PopRemovesTheLastCharacter) {
  TextInputState s;
  s.set_text("aé");
  EXPECT_EQ(s.pop(), std::optional<char32_t>(U'é'));
  EXPECT_EQ(s.text(), "a");
  EXPECT_EQ(s.pop(), std::optional<char32_t>(U'a'));
  EXPECT_EQ(s.pop(), std::nullopt);
  EXPECT_EQ(s.text(), "");
  s.set_text("🎵");
  EXPECT_EQ(s.pop(), std::optional<char32_t>(U'🎵'));
  EXPECT_TRUE(s.is_empty());
}

// Each case starts from "¡hola mundo" with one undo record and one pending parser edit. Replacing
// the text as a whole drops both lists to 0, while an edit at the caret adds one entry to each per
// call, so two insertions in a row end at 3.
TEST(TextInputState, WholeTextOperationsClearUndoAndEditsAddOneRecord) {
  struct Case {
    const char* name;
    std::function<void(TextInputState&)> op;
    std::size_t undo_records;  // after the op, starting from one
    std::size_t parser_edits;  // pending for the highlighter, starting from one
    const char* text;
  };
  // Leaves the anchor at `from` and the caret at `to`, in characters. In "¡hola mundo", 1 to 5 is
  // "hola" and 5 to 11 is " mundo".
  const auto select = [](TextInputState& s, std::size_t from, std::size_t to) {
    s.editor.set_caret_at(0, from);
    s.editor.extend_selection_to(0, to);
  };
  const std::vector<Case> cases = {
      {"push_str", [](TextInputState& s) { s.push_str("!"); }, 0, 0, "¡hola mundo!"},
      {"pop", [](TextInputState& s) { s.pop(); }, 0, 0, "¡hola mund"},
      {"clear", [](TextInputState& s) { s.clear(); }, 0, 0, ""},
      {"set_text", [](TextInputState& s) { s.set_text("otro"); }, 0, 0, "otro"},
      {"insertar at the caret", [](TextInputState& s) { s.insertar("¿"); }, 2, 2, "¡¿hola mundo"},
      {"insertar twice, never merged", [](TextInputState& s) { s.insertar("a"); s.insertar("b"); }, 3, 3,
       "¡abhola mundo"},
      {"insertar over a selection", [&](TextInputState& s) { select(s, 1, 5); s.insertar("adiós"); }, 2, 2,
       "¡adiós mundo"},
      {"borrar_seleccion", [&](TextInputState& s) { select(s, 5, 11); EXPECT_TRUE(s.borrar_seleccion()); }, 2, 2,
       "¡hola"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TextInputState s;
    s.set_text("hola mundo");
    // `set_text` leaves the caret at the end, so it is moved to the front first. After the
    // insertion it stands at column 1, which is why the next insertion gives "¡¿hola mundo".
    s.editor.set_caret_at(0, 0);
    s.insertar("¡");
    // The counts in the table are relative to this start, so a different start stops the test here
    // instead of failing every row in a confusing way.
    ASSERT_EQ(s.editor.undo.undo_list().size(), 1U);
    ASSERT_EQ(s.editor.pending_edits.edits().size(), 1U);
    // Read after the set-up, so the operation itself has to raise it, including the ones that
    // leave no undo record.
    const std::uint64_t version = s.editor.version;
    c.op(s);
    EXPECT_EQ(s.text(), c.text);
    EXPECT_EQ(s.editor.undo.undo_list().size(), c.undo_records);
    EXPECT_EQ(s.editor.pending_edits.edits().size(), c.parser_edits);
    EXPECT_GT(s.editor.version, version);
    // What the records hold takes the text back to where the case started.
    if (c.undo_records > 1) {
      // Starts at 1 to leave the record of the "¡" insertion in place: three records mean two
      // undos. Replacing a selection is a single record, so one undo both removes "adiós" and
      // brings "hola" back.
      for (std::size_t i = 1; i < c.undo_records; ++i) ASSERT_TRUE(s.editor.undo.undo(s.editor.buffer, s.editor.cursor));
      EXPECT_EQ(s.text(), "¡hola mundo");
    }
  }
}

// The version is compared across `set_caret_at` and `extend_selection_to` as well, so moving the
// caret or setting an anchor must not raise it.
TEST(TextInputState, InsertingNothingAndDeletingNoSelectionChangeNothing) {
  TextInputState s;
  s.set_text("abc");
  const std::uint64_t version = s.editor.version;
  s.insertar("");
  EXPECT_FALSE(s.borrar_seleccion());
  s.editor.set_caret_at(0, 1);
  s.editor.extend_selection_to(0, 1);  // an anchor on the caret selects nothing
  EXPECT_FALSE(s.borrar_seleccion());
  EXPECT_EQ(s.editor.version, version);
  EXPECT_EQ(s.text(), "abc");
  EXPECT_TRUE(s.editor.undo.undo_list().empty());
}

TEST(TextInputState, MaskedFieldShowsBulletsAndMapsClicksOnThem) {
  const testing::Fixed7 measure;
  TextInputState s = TextInputState::new_masked();
  s.set_text("abc");
  EXPECT_EQ(s.display_text(), "•••");
  EXPECT_EQ(s.text(), "abc");
  // One advance per bullet here; the real typesetter's case is in the measuring tests.
  EXPECT_EQ(s.col_at_x(11.0F + 7.0F + 3.0F), 1U);
  // The text starts at 11 px and the second bullet covers 7 to 14 px of it, with its middle at
  // 10.5. The point above, 10 px in, falls before the middle and gives column 1; this one, 11 px
  // in, falls past it and gives column 2.
  EXPECT_EQ(s.col_at_x(11.0F + 7.0F + 4.0F), 2U);
  s.set_text("");
  EXPECT_EQ(s.display_text(), "");
  // Three characters in seven bytes still show three bullets, so columns in the shown text match
  // columns in the real one.
  s.set_text("añ🎹");
  EXPECT_EQ(s.display_text(), "•••");
}

// The result tells whether the event was applied. False does not mean that the state stayed as it
// was: a drag end returns false and still clears `dragging`.
TEST(TextInputState, HandleAtResultsPerEvent) {
  const testing::Fixed7 measure;
  struct Case {
    const char* name;
    TextInputEvent event;
    bool want;
  };
  const std::vector<Case> cases = {
      {"typed key", TextInputEvent::Key{typed("x")}, true},
      {"caret move", TextInputEvent::Key{named(TeclaNombrada::ArrowLeft)}, true},
      {"Enter in a single line", TextInputEvent::Key{named(TeclaNombrada::Enter)}, false},
      {"F5", TextInputEvent::Key{named(TeclaNombrada::F5)}, false},
      {"preedit", TextInputEvent::Ime{ImePreedit{"ka", std::nullopt}}, true},
      {"commit", TextInputEvent::Ime{ImeCommit{"か"}}, true},
      {"click", TextInputEvent::Click{30.0F}, true},
      {"drag", TextInputEvent::Drag{30.0F, 4.0F}, true},
      {"drag end", TextInputEvent::DragEnd{}, false},
      {"right click", TextInputEvent::RightClick{300.0F, 200.0F}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TextInputState s;
    // The caret ends up after "f", so ArrowLeft has somewhere to go. A new state per case keeps a
    // click or drag from affecting the next row.
    s.set_text("abcdef");
    MemClipboard clip;
    EXPECT_EQ(s.handle_at(c.event, clip, Clock::now()), c.want);
  }
}

TEST(TextInputState, EventsThatDoNotApplyChangeNothing) {
  const testing::Fixed7 measure;
  TextInputState s;
  s.set_text("abcdef");
  // Column 2 is away from the right click's x: 40 − 11 = 29 px in would be column 4, so a caret
  // that followed the pointer would show.
  s.editor.set_caret_at(0, 2);
  const auto before = s.editor.cursor;
  MemClipboard clip;
  EXPECT_FALSE(s.handle(TextInputEvent::RightClick{40.0F, 10.0F}, clip));
  EXPECT_FALSE(s.handle(TextInputEvent::DragEnd{}, clip));
  EXPECT_EQ(s.editor.cursor, before);
  EXPECT_EQ(s.text(), "abcdef");
}

// The times are passed in by hand, so repeated clicks are told apart without sleeping.
TEST(TextInputState, ClickPutsTheCaretUnderThePointerAndRepeatsSelectWords) {
  const testing::Fixed7 measure;
  TextInputState s;
  s.set_text("uno dos tres");
  MemClipboard clip;
  const auto t0 = Clock::now();
  // Column 5 starts at 11 + 35; a point 2 px further is before the middle of "o".
  EXPECT_TRUE(s.handle_at(TextInputEvent::Click{11.0F + 35.0F + 2.0F}, clip, t0));
  EXPECT_EQ(s.editor.cursor.caret, (Pos{0, 5}));
  EXPECT_FALSE(s.editor.cursor.has_selection());
  // The press position is kept in window pixels, not as a column: 11 + 35 + 2.
  EXPECT_EQ(s.drag_x, 48.0F);
  s.handle_at(TextInputEvent::Click{48.0F}, clip, t0 + 100ms);
  EXPECT_EQ(s.editor.selected_text(), std::optional<std::string>("dos"));
  // Long after: a plain click again.
  s.handle_at(TextInputEvent::Click{48.0F}, clip, t0 + 5s);
  EXPECT_FALSE(s.editor.cursor.has_selection());
}

TEST(TextInputState, TwoDragsFromOnePressSelectFromThePressToThePointer) {
  const testing::Fixed7 measure;
  TextInputState s;
  s.set_text("abcdefghij");
  // The caret starts far from the press, so an anchor at 2 can only come from the press and not
  // from the old caret.
  s.editor.set_caret_at(0, 9);
  MemClipboard clip;
  const float x0 = 11.0F + 14.0F;  // the boundary before "c"
  ASSERT_EQ(s.col_at_x(x0), 2U);
  ASSERT_EQ(s.col_at_x(x0 + 10.0F), 3U);  // 10 px on: past the middle of "c"
  EXPECT_TRUE(s.handle(TextInputEvent::Drag{x0, 5.0F}, clip));
  EXPECT_TRUE(s.dragging);
  // Both events carry the same press x, and 5 px is the movement since the previous event, so the
  // steps add up while `dragging` is set.
  EXPECT_TRUE(s.handle(TextInputEvent::Drag{x0, 5.0F}, clip));
  EXPECT_EQ(s.editor.cursor.anchor, std::optional<Pos>(Pos{0, 2}));
  EXPECT_EQ(s.editor.cursor.caret, (Pos{0, 3}));
  // This is what shows that the steps were added. The caret alone would not: 5 px on is 19 px into
  // the text, already past the middle of "c" at 17.5, so one step gives column 3 too.
  EXPECT_EQ(s.drag_x, x0 + 10.0F);
  EXPECT_FALSE(s.handle(TextInputEvent::DragEnd{}, clip));
  EXPECT_FALSE(s.dragging);
  // The selection stays after the drag; a new drag starts from its own press.
  EXPECT_EQ(s.editor.selected_text(), std::optional<std::string>("c"));
  // A backward drag: the press at 70 px is column 10, the end of the text, and 21 px to the left
  // is column 7. The anchor stays after the caret.
  EXPECT_TRUE(s.handle(TextInputEvent::Drag{11.0F + 70.0F, -21.0F}, clip));
  EXPECT_EQ(s.editor.cursor.anchor, std::optional<Pos>(Pos{0, 10}));
  EXPECT_EQ(s.editor.selected_text(), std::optional<std::string>("hij"));
  // A click ends a drag that never reported its end.
  s.handle(TextInputEvent::Click{11.0F}, clip);
  EXPECT_FALSE(s.dragging);
}

TEST(TextInputState, KeysAndClipboard) {
  TextInputState s;
  MemClipboard clip;
  for (const char* c : {"h", "o", "l", "a"}) EXPECT_TRUE(s.handle(TextInputEvent::Key{typed(c)}, clip));
  EXPECT_EQ(s.text(), "hola");
  EXPECT_TRUE(s.apply_key_with_clipboard(ctrl("a"), clip));
  EXPECT_TRUE(s.apply_key_with_clipboard(ctrl("c"), clip));
  EXPECT_EQ(clip.text, std::optional<std::string>("hola"));
  // Drops the selection left by Ctrl+A; otherwise the paste would replace "hola" instead of
  // following it.
  EXPECT_TRUE(s.apply_key(named(TeclaNombrada::End)));
  // A pasted line break becomes a space in a single-line field.
  clip.text = "x\ny";
  EXPECT_TRUE(s.apply_key_with_clipboard(ctrl("v"), clip));
  EXPECT_EQ(s.text(), "holax y");
  // Without a clipboard that keeps text, a cut is refused rather than losing the text.
  s.select_all();
  EXPECT_FALSE(s.apply_key(ctrl("x")));
  EXPECT_EQ(s.text(), "holax y");
  // The input method goes through the editor.
  EXPECT_TRUE(s.apply_ime(ImeCommit{"é"}));
  // The refused cut left everything selected, so the committed text replaces the whole field.
  EXPECT_EQ(s.text(), "é");
}

TEST(TextInputState, CopiesShareTheCells) {
  TextInputState a;
  a.set_text("uno");
  TextInputState b = a;
  *b.box_width = 120.0F;
  // Written through `b` and read through `a`: the activity time and the metrics live in shared
  // cells, like the box width.
  b.marcar_actividad(1234);
  Metricas m;
  m.size = 15.0F;
  b.set_metricas(m);
  EXPECT_EQ(*a.box_width, 120.0F);
  EXPECT_EQ(a.actividad_ms(), 1234U);
  EXPECT_EQ(a.metricas().size, 15.0F);
  // The editing state itself is copied, not shared.
  b.set_text("dos");
  EXPECT_EQ(a.text(), "uno");
}

TEST(TextInputState, MetricasCell) {
  TextInputState s;
  Metricas m;
  m.family = "Liberation Mono";
  m.line_height = 18.0F;
  s.aplicar_metricas(m);
  EXPECT_EQ(s.metricas(), m);
  s.set_metricas(m);  // equal: kept as it is
  EXPECT_EQ(s.metricas(), m);
  // Only `pad_top` differs from the stored metrics, so a comparison that overlooked this field
  // would keep the old value.
  m.pad_top = 0.0F;
  s.set_metricas(m);
  EXPECT_EQ(s.metricas().pad_top, 0.0F);
}

TEST(TextInputEvent, CopiesOwnTheirStrings) {
  TextInputEvent a = TextInputEvent::Key{typed("ñ")};
  TextInputEvent b = a;
  // `typed` fills in the optional text, so it can be dereferenced here. A copy that shared its
  // string would turn `b` into "z" as well.
  std::get<TextInputEvent::Key>(a).event.text->assign("z");
  EXPECT_EQ(std::get<TextInputEvent::Key>(b).event.text, std::optional<std::string>("ñ"));
  TextInputEvent c = TextInputEvent::Ime{ImeCommit{"か"}};
  TextInputEvent d = c;
  std::get<ImeCommit>(std::get<TextInputEvent::Ime>(c).event).text.clear();
  EXPECT_EQ(d, (TextInputEvent{TextInputEvent::Ime{ImeCommit{"か"}}}));
  // The key is still "ñ" in both; they differ only in the text, so equality has to look at that
  // too.
  EXPECT_NE(a, b);
  EXPECT_EQ(TextInputEvent(TextInputEvent::DragEnd{}), TextInputEvent(TextInputEvent::DragEnd{}));
  // The index is the zero-based place of the alternative in the variant, so reordering the event
  // types or adding one before `Drag` changes it.
  EXPECT_EQ(TextInputEvent(TextInputEvent::Drag{1.0F, 2.0F}).index(), 3U);
}

}  // namespace
}  // namespace vistral_widget_text_input
