// The multi-line field: visual rows, caret rows, points to positions and moves by visual rows,
// first with a fixed advance of 10 px per character (so every row and column can be checked
// exactly), then a property over random texts and widths, and rows from the real typesetter.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "fixed_measure.hpp"
#include "vistral_widget_text_input/area.hpp"

namespace vistral_widget_text_input {
namespace {

using area::TextAreaEvent;
using area::VisualRow;
using vistral_widget_text_editor::entrada::Caracter;
using vistral_widget_text_editor::entrada::Modifiers;
using vistral_widget_text_editor::entrada::Nombrada;
using vistral_widget_text_editor::entrada::TeclaNombrada;
using vistral_widget_text_editor_core::clipboard::MemClipboard;
using vistral_widget_text_editor_core::Pos;

KeyEvent named(TeclaNombrada k, Modifiers mods = {}) { return KeyEvent{Nombrada{k}, std::nullopt, mods, false, false}; }
KeyEvent typed(const char* t) { return KeyEvent{Caracter{t}, std::string(t), {}, false, false}; }

// A multi-line field whose wrap width is `wrap` (the box less the default paddings 8 + 6).
TextInputState field(std::string_view text, float wrap) {
  TextInputState s = TextInputState::multiline();
  s.set_text(text);
  s.fijar_ancho_caja(wrap > 0.0F ? wrap + 14.0F : 0.0F);
  return s;
}

Pos caret(const TextInputState& s) { return s.editor.cursor.caret; }

TEST(VisualLayout, RowsWithAFixedAdvance) {
  const testing::Fixed10 measure;
  const Metricas m;
  struct Case {
    const char* name;
    std::string text;
    float width;
    std::vector<VisualRow> want;
  };
  const std::vector<Case> cases = {
      {"no box width: one row per line", "abcdefghijklmnopqrstuvwxyz\nabc", 0.0F, {{0, 0, 26}, {1, 0, 3}}},
      {"width 1 does not wrap either", "abcdefghijklmnop", 1.0F, {{0, 0, 16}}},
      {"three words, ten characters fit", "abc def ghij", 100.0F, {{0, 0, 8}, {0, 8, 12}}},
      {"a line that fits exactly", "abcdefghij", 100.0F, {{0, 0, 10}}},
      {"a long word cut where it stops fitting", "abcdefghijklmno", 100.0F, {{0, 0, 10}, {0, 10, 15}}},
      {"one character wider than the box", "abc", 5.0F, {{0, 0, 1}, {0, 1, 2}, {0, 2, 3}}},
      {"spaces hang at the row's end", "abcdefghij klm", 100.0F, {{0, 0, 11}, {0, 11, 14}}},
      {"empty lines and a final break", "ab\n\ncd\n", 100.0F, {{0, 0, 2}, {1, 0, 0}, {2, 0, 2}, {3, 0, 0}}},
      {"the empty text", "", 100.0F, {{0, 0, 0}}},
      {"characters, not bytes", "ñandú éxito ñu", 60.0F, {{0, 0, 6}, {0, 6, 12}, {0, 12, 14}}},
      {"every break the editor knows", "ab\r\ncd\ref\u2028gh\u0085i\vj\fk\u2029",
       0.0F,
       {{0, 0, 2}, {1, 0, 2}, {2, 0, 2}, {3, 0, 2}, {4, 0, 1}, {5, 0, 1}, {6, 0, 1}, {7, 0, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(area::visual_layout(c.text, c.width, m), c.want);
  }
}

TEST(VisualLayout, NthLineSplitsAsTheEditor) {
  EXPECT_EQ(area::nth_line("ab\r\ncd\u2028ef", 0), "ab");
  EXPECT_EQ(area::nth_line("ab\r\ncd\u2028ef", 1), "cd");
  EXPECT_EQ(area::nth_line("ab\r\ncd\u2028ef", 2), "ef");
  EXPECT_EQ(area::nth_line("ab\r\ncd\u2028ef", 3), "");
  EXPECT_EQ(area::nth_line("", 0), "");
}

TEST(VisualLayout, CaretRow) {
  // Rows (0,0,8) (0,8,12) (1,0,0) (2,0,3).
  const std::vector<VisualRow> rows = {{0, 0, 8}, {0, 8, 12}, {1, 0, 0}, {2, 0, 3}};
  struct Case {
    std::size_t line, col, want;
  };
  for (const Case& c : std::vector<Case>{
           {0, 0, 0}, {0, 7, 0},
           {0, 8, 1},   // at the soft-wrap boundary: the row that starts there
           {0, 12, 1},  // at the line's end: its last row
           {1, 0, 2},   // an empty line
           {2, 3, 3},   // the end of the text
           {5, 0, 0},   // no such line
       }) {
    SCOPED_TRACE(::testing::Message() << c.line << "," << c.col);
    EXPECT_EQ(area::caret_vrow(rows, c.line, c.col), c.want);
  }
  // An empty line before the caret's does not claim a caret at column 0.
  EXPECT_EQ(area::caret_vrow({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}, 0, 0), 0U);
}

TEST(VisualLayout, SegmentWidthCountsTrailingSpaces) {
  const testing::Fixed10 measure;
  const Metricas m;
  EXPECT_EQ(area::seg_width("ab cd", 1, 3, m), 20.0F);  // "b "
  EXPECT_EQ(area::seg_width("ñandú", 1, 4, m), 30.0F);
  EXPECT_EQ(area::seg_width("abc", 2, 2, m), 0.0F);
  EXPECT_EQ(area::seg_width("abc", 3, 1, m), 0.0F);
}

TEST(TextArea, PointsMapThroughTheRows) {
  const testing::Fixed10 measure;
  // Rows: "abc def " / "ghij" / "xy"; pad_left 8, pad_top 5, line height 19.
  TextInputState s = field("abc def ghij\nxy", 100.0F);
  EXPECT_EQ(s.renglones_visuales(), 3U);
  struct Case {
    float x, y;
    std::pair<std::size_t, std::size_t> want;
  };
  for (const Case& c : std::vector<Case>{
           {8.0F + 24.0F, 5.0F, {0, 2}},     // before the middle of "c"
           {8.0F + 25.0F, 5.0F, {0, 3}},     // on it
           {8.0F + 500.0F, 5.0F, {0, 8}},    // right of the row: its end
           {8.0F + 15.0F, 24.0F, {0, 10}},   // second row, on the middle of "h"
           {0.0F, 24.0F, {0, 8}},            // left of the text
           {8.0F + 10.0F, -300.0F, {0, 1}},  // above the text: the first row
           {8.0F + 10.0F, 43.0F, {1, 1}},
           {8.0F + 10.0F, 9000.0F, {1, 1}},  // below the text: the last row
       }) {
    SCOPED_TRACE(::testing::Message() << c.x << "," << c.y);
    EXPECT_EQ(s.line_col_at(c.x, c.y), c.want);
  }
  // The vertical scroll moves the rows up.
  *s.scroll_y = 19.0F;
  EXPECT_EQ(s.line_col_at(8.0F, 5.0F), (std::pair<std::size_t, std::size_t>{0, 8}));
}

TEST(TextArea, VerticalMovesKeepThePixelX) {
  const testing::Fixed10 measure;
  TextInputState s = field("abcdefgh\nab\nabcdefgh", 0.0F);
  s.editor.set_caret_at(0, 6);
  ASSERT_TRUE(s.move_vertical_visual(1, false));
  EXPECT_EQ(caret(s), (Pos{1, 2}));  // the short middle row
  EXPECT_EQ(s.sticky_x, std::optional<float>(60.0F));
  ASSERT_TRUE(s.move_vertical_visual(1, false));
  EXPECT_EQ(caret(s), (Pos{2, 6}));  // back under the same x
  // Left forgets the x: going up now starts from the caret's own x.
  MemClipboard clip;
  ASSERT_TRUE(s.handle_area(TextAreaEvent::Key{named(TeclaNombrada::ArrowLeft)}, clip));
  EXPECT_FALSE(s.sticky_x);
  s.move_vertical_visual(-1, false);
  EXPECT_EQ(s.sticky_x, std::optional<float>(50.0F));
  // Typing forgets it too, and so does a click.
  ASSERT_TRUE(s.handle_area(TextAreaEvent::Key{typed("x")}, clip));
  EXPECT_FALSE(s.sticky_x);
  s.move_vertical_visual(1, false);
  ASSERT_TRUE(s.sticky_x);
  ASSERT_TRUE(s.handle_area(TextAreaEvent::Click{8.0F, 5.0F}, clip));
  EXPECT_FALSE(s.sticky_x);
}

TEST(TextArea, VerticalMovesAcrossSoftWrapsAndPastTheEnds) {
  const testing::Fixed10 measure;
  TextInputState s = field("abc def ghij\nxy", 100.0F);
  s.editor.set_caret_at(0, 2);
  EXPECT_TRUE(s.en_primer_renglon_visual());
  s.move_vertical_visual(1, false);
  EXPECT_EQ(caret(s), (Pos{0, 10}));  // same x on the wrapped row
  EXPECT_EQ(s.vrow_del_caret(), 1U);
  s.move_vertical_visual(1, true);
  EXPECT_EQ(caret(s), (Pos{1, 2}));  // "xy" is shorter
  EXPECT_EQ(s.editor.cursor.anchor, std::optional<Pos>(Pos{0, 10}));
  EXPECT_TRUE(s.en_ultimo_renglon_visual());
  // Down on the last row: the end of the text, the x forgotten.
  s.editor.set_caret_at(1, 0);
  s.move_vertical_visual(1, false);
  EXPECT_EQ(caret(s), (Pos{1, 2}));
  EXPECT_FALSE(s.sticky_x);
  // Up on the first: the start.
  s.editor.set_caret_at(0, 5);
  s.move_vertical_visual(-1, false);
  EXPECT_EQ(caret(s), (Pos{0, 0}));
  EXPECT_FALSE(s.sticky_x);
}

TEST(TextArea, HomeAndEndStayOnTheVisualRow) {
  const testing::Fixed10 measure;
  TextInputState s = field("abc def ghij\nxy z", 100.0F);
  s.editor.set_caret_at(0, 2);
  s.move_horizontal_visual(true, false);
  EXPECT_EQ(caret(s), (Pos{0, 7}));  // before the space the row ends with
  EXPECT_EQ(s.vrow_del_caret(), 0U);
  s.editor.set_caret_at(0, 10);
  s.move_horizontal_visual(false, false);
  EXPECT_EQ(caret(s), (Pos{0, 8}));
  s.move_horizontal_visual(true, true);
  EXPECT_EQ(caret(s), (Pos{0, 12}));  // the line's last row: its end
  EXPECT_EQ(s.editor.cursor.anchor, std::optional<Pos>(Pos{0, 8}));
  // A line's last row ending in a space keeps End after it.
  TextInputState t = field("ab ", 100.0F);
  t.editor.set_caret_at(0, 0);
  t.move_horizontal_visual(true, false);
  EXPECT_EQ(caret(t), (Pos{0, 3}));
}

TEST(TextArea, KeysWithModifiers) {
  const testing::Fixed10 measure;
  MemClipboard clip;
  const std::string text = "abc def ghij\nxy";
  // Meta does not stop the visual moves.
  TextInputState s = field(text, 100.0F);
  s.editor.set_caret_at(0, 2);
  EXPECT_TRUE(s.handle_area(TextAreaEvent::Key{named(TeclaNombrada::ArrowDown, Modifiers{false, false, false, true})},
                            clip));
  EXPECT_EQ(caret(s), (Pos{0, 10}));
  // Shift extends.
  EXPECT_TRUE(s.handle_area(TextAreaEvent::Key{named(TeclaNombrada::End, Modifiers{true, false, false, false})}, clip));
  EXPECT_EQ(caret(s), (Pos{0, 12}));
  EXPECT_EQ(s.editor.cursor.anchor, std::optional<Pos>(Pos{0, 10}));
  // Control and alt go to the editor's key handling, and so does a release: the same result as
  // the editor's own, the kept x forgotten.
  for (const KeyEvent& k : {named(TeclaNombrada::ArrowDown, Modifiers{false, true, false, false}),
                            named(TeclaNombrada::End, Modifiers{false, false, true, false}),
                            KeyEvent{Nombrada{TeclaNombrada::ArrowDown}, std::nullopt, {}, true, false}}) {
    TextInputState a = field(text, 100.0F);
    a.editor.set_caret_at(0, 2);
    a.sticky_x = 20.0F;
    TextInputState b = field(text, 100.0F);
    b.editor.set_caret_at(0, 2);
    const bool got = a.handle_area(TextAreaEvent::Key{k}, clip);
    EXPECT_EQ(got, b.apply_key_with_clipboard(k, clip));
    EXPECT_EQ(a.editor.cursor, b.editor.cursor);
    EXPECT_FALSE(a.sticky_x);
  }
}

TEST(TextArea, PointerEvents) {
  const testing::Fixed10 measure;
  MemClipboard clip;
  TextInputState s = field("abc def ghij\nxy", 100.0F);
  s.sticky_x = 40.0F;
  // A drag from (0, 2) on the first row, moved twice: the anchor at the press, the caret under
  // the pointer.
  EXPECT_TRUE(s.handle_area(TextAreaEvent::Drag{8.0F + 20.0F, 5.0F, 10.0F, 0.0F}, clip));
  EXPECT_TRUE(s.dragging);
  EXPECT_FALSE(s.sticky_x);
  EXPECT_TRUE(s.handle_area(TextAreaEvent::Drag{8.0F + 20.0F, 5.0F, 0.0F, 19.0F}, clip));
  EXPECT_EQ(s.editor.cursor.anchor, std::optional<Pos>(Pos{0, 2}));
  EXPECT_EQ(caret(s), (Pos{0, 11}));  // x 30 on the second row
  EXPECT_EQ(s.drag_x, 8.0F + 30.0F);
  EXPECT_EQ(s.drag_y, 24.0F);
  EXPECT_FALSE(s.handle_area(TextAreaEvent::DragEnd{}, clip));
  EXPECT_FALSE(s.dragging);
  const auto before = s.editor.cursor;
  EXPECT_FALSE(s.handle_area(TextAreaEvent::RightClick{3.0F, 4.0F}, clip));
  EXPECT_EQ(s.editor.cursor, before);
  // A click puts the caret under it; a second click at the same instant selects the word.
  const auto t = std::chrono::steady_clock::now();
  EXPECT_TRUE(s.handle_area_at(TextAreaEvent::Click{8.0F + 10.0F, 43.0F}, clip, t));
  EXPECT_EQ(caret(s), (Pos{1, 1}));
  EXPECT_FALSE(s.editor.cursor.has_selection());
  EXPECT_TRUE(s.handle_area_at(TextAreaEvent::Click{8.0F + 10.0F, 43.0F}, clip, t));
  EXPECT_EQ(s.editor.selected_text(), std::optional<std::string>("xy"));
}

TEST(TextArea, RowCountsAndWidths) {
  const testing::Fixed10 measure;
  TextInputState s = field("abc def ghij\nxy", 100.0F);
  EXPECT_EQ(s.renglones_visuales_de("abcdefghijklmnopqrstu"), 3U);
  EXPECT_EQ(s.ancho_caracter(), 10.0F);
  EXPECT_EQ(s.avance_en_renglon(), 10U);  // wrap width 100 over 10 px
  s.set_text("hola");
  EXPECT_EQ(s.avance_en_renglon(), 4U);  // one row: its length
  s.fijar_ancho_caja(-3.0F);
  EXPECT_EQ(*s.box_width, 0.0F);
  s.set_text("abcdefghijklmnopqrstuv\nx");
  EXPECT_EQ(s.renglones_visuales(), 2U);  // no box: no wrapping
  EXPECT_EQ(s.avance_en_renglon(), 1U);   // no width, at least one character
  // The state's metrics set the wrap width: 100 px with the default paddings, 114 without.
  s.fijar_ancho_caja(114.0F);
  EXPECT_EQ(s.renglones_visuales(), 4U);  // 10 + 10 + 2, then "x"
  Metricas m;
  m.pad_left = 0.0F;
  m.pad_right = 0.0F;
  s.set_metricas(m);
  EXPECT_EQ(s.renglones_visuales(), 3U);  // 11 + 11, then "x"
}

// A measurer whose characters differ in width, so rows are cut at irregular places.
float varied(std::string_view text, float, const std::optional<std::string>&) {
  const std::u32string chars = base::to_u32(text);
  std::size_t n = chars.size();
  while (n > 0 && base::is_white_space(chars[n - 1])) --n;
  float w = 0.0F;
  for (std::size_t i = 0; i < n; ++i) w += chars[i] == U'W' ? 17.0F : chars[i] == U'i' ? 3.0F : 8.0F;
  return w;
}

TEST(VisualLayout, PropertyOverRandomTexts) {
  const detail::ConMedidor measure(&varied);
  const Metricas m;
  std::mt19937 rng(118);
  static const char* const pieces[] = {"a", "i", "W", " ", " ", "é", "ñ", "\n", "\r\n", "\r", "\u2028", "xyz "};
  for (int round = 0; round < 400; ++round) {
    std::string text;
    const int len = static_cast<int>(rng() % 60);
    for (int i = 0; i < len; ++i) text += pieces[rng() % std::size(pieces)];
    const float width = static_cast<float>(rng() % 120);
    SCOPED_TRACE(::testing::Message() << "text \"" << text << "\" width " << width);
    const std::vector<VisualRow> rows = area::visual_layout(text, width, m);
    // The editor's lines, to which the rows' line indices must point.
    TextInputState s = TextInputState::multiline();
    s.set_text(text);
    ASSERT_FALSE(rows.empty());
    ASSERT_EQ(rows.back().line + 1, s.editor.line_count());
    std::size_t next_line = 0;
    std::size_t next_col = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const VisualRow& r = rows[i];
      if (r.line != next_line) {
        // The previous line is covered to its end; lines come in order, none skipped.
        ASSERT_EQ(r.line, next_line + 1);
        ASSERT_EQ(next_col, char_count(*s.editor.line(next_line)));
        next_line = r.line;
        next_col = 0;
      }
      ASSERT_EQ(r.start, next_col) << "row " << i;
      const std::string line = *s.editor.line(r.line);
      ASSERT_EQ(area::nth_line(text, r.line), line);
      const std::size_t len_line = char_count(line);
      ASSERT_LE(r.end, len_line);
      if (r.end == r.start) {
        ASSERT_EQ(len_line, 0U) << "only an empty line has an empty row";
      }
      const std::size_t a = prefix_bytes(line, r.start);
      const std::string row = line.substr(a, prefix_bytes(line, r.end) - a);
      if (width > 1.0F && medir_crudo(row, m) > width) {
        ASSERT_EQ(r.end - r.start, 1U) << "row " << i;
      }
      next_col = r.end;
    }
    ASSERT_EQ(next_line, rows.back().line);
    ASSERT_EQ(next_col, char_count(*s.editor.line(next_line)));
  }
}

TEST(VisualLayout, RealTypesetterRowsFitTheWidth) {
  const Metricas m;
  const std::string text =
      "Una balada triste en la menor, para bailar despacio con cuerdas y piano; el estribillo sube "
      "una tercera.\nSegunda estrofa.";
  for (const float width : {60.0F, 140.0F, 400.0F}) {
    SCOPED_TRACE(width);
    const std::vector<VisualRow> rows = area::visual_layout(text, width, m);
    EXPECT_GT(rows.size(), width < 400.0F ? 3U : 2U);
    for (const VisualRow& r : rows) {
      const std::string line = area::nth_line(text, r.line);
      const std::size_t a = prefix_bytes(line, r.start);
      const std::string row = line.substr(a, prefix_bytes(line, r.end) - a);
      EXPECT_TRUE(medir_crudo(row, m) <= width || r.end - r.start == 1) << row;
      // Rows end after a space or at the line's end, unless a word alone is wider than the row.
      if (r.end < char_count(line) && row.find(' ') != std::string::npos) {
        EXPECT_EQ(row.back(), ' ') << row;
      }
    }
  }
}

}  // namespace
}  // namespace vistral_widget_text_input
