// Folds and guard lines of the editor state.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vistral_widget_text_editor/state.hpp"

namespace {

using namespace vistral_widget_text_editor::state;
using Lines = std::vector<std::size_t>;

// Regions (0, 9), (2, 4) and (12, 20).
const char* const kNested =
    "a\n  b\n  c\n    d\n    e\n  f\n  f\n  f\n  f\n  f\n"
    "g\nh\ni\n  j\n  j\n  j\n  j\n  j\n  j\n  j\n  j";

EditorState nested() {
  EditorState s;
  s.set_text(kNested);
  return s;
}

TEST(Pliegues, FoldAllTakesTheOutermostRegions) {
  EditorState s = nested();
  const auto regions = s.plegables();
  ASSERT_EQ(regions, (std::vector<EditorState::Region>{{0, 9}, {2, 4}, {12, 20}}));
  s.cursor.set_caret(s.buffer, 14, 1);
  s.plegar_todo();
  EXPECT_EQ(s.folds, (Lines{0, 12}));
  EXPECT_EQ(s.cursor.caret, (Pos{12, 0}));  // taken out of the hidden lines
  EXPECT_EQ(s.tramos_plegados(), (std::vector<std::pair<std::size_t, std::size_t>>{{1, 9}, {13, 20}}));
  EXPECT_TRUE(s.esta_plegado(12));
  EXPECT_FALSE(s.esta_plegado(2));
}

TEST(Pliegues, ToggleKeepsTheListSorted) {
  EditorState s = nested();
  EXPECT_FALSE(s.alternar_pliegue(10));  // heads no region
  EXPECT_TRUE(s.folds.empty());
  // Folded from the bottom up, so that the ascending list cannot come from plain appending.
  EXPECT_TRUE(s.alternar_pliegue(12));
  EXPECT_TRUE(s.alternar_pliegue(2));
  EXPECT_TRUE(s.alternar_pliegue(0));
  EXPECT_EQ(s.folds, (Lines{0, 2, 12}));
  EXPECT_TRUE(s.alternar_pliegue(2));  // unfolds
  EXPECT_EQ(s.folds, (Lines{0, 12}));
  EXPECT_EQ(s.plegable_en_linea(2), (EditorState::Region{2, 4}));
  EXPECT_TRUE(s.hay_plegable_en(12));
  EXPECT_FALSE(s.hay_plegable_en(13));
}

TEST(Pliegues, RevealUnfoldsWhatHidesTheLine) {
  EditorState s = nested();
  s.folds = {0, 2, 12};
  s.revelar(3);
  EXPECT_EQ(s.folds, (Lines{12}));
  s.folds = {0, 2, 12};
  s.revelar(2);  // a header is not hidden by its own fold
  EXPECT_EQ(s.folds, (Lines{2, 12}));
  s.cursor.set_caret(s.buffer, 20, 0);
  s.revelar_caret();
  EXPECT_EQ(s.folds, (Lines{2}));
}

TEST(Pliegues, StaleFoldsHideNothing) {
  EditorState s = nested();
  s.folds = {10, 12};  // line 10 heads no region
  EXPECT_EQ(s.tramos_plegados(), (std::vector<std::pair<std::size_t, std::size_t>>{{13, 20}}));
  s.set_text("x\ny");
  EXPECT_EQ(s.folds, (Lines{10, 12}));  // kept by set_text
  EXPECT_TRUE(s.tramos_plegados().empty());
  EXPECT_EQ(s.disposicion({}).filas(), 2u);
}

TEST(Pliegues, StickyLines) {
  EditorState s = nested();
  EXPECT_EQ(s.lineas_pegajosas(3, 1), (Lines{2}));
  EXPECT_EQ(s.lineas_pegajosas(3, 5), (Lines{0, 2}));
  EXPECT_EQ(s.lineas_pegajosas(3, 0), (Lines{}));
  EXPECT_EQ(s.lineas_pegajosas(11, 3), (Lines{}));
}

TEST(Pliegues, RescueMovesTheCaretToTheHeaderAndOffGuards) {
  EditorState s = nested();
  s.folds = {2};
  s.cursor.set_caret(s.buffer, 4, 3);
  s.cursor.anchor = Pos{1, 0};
  s.rescatar_caret();
  EXPECT_EQ(s.cursor.caret, (Pos{2, 0}));
  EXPECT_EQ(s.cursor.anchor, std::nullopt);
  // A caret on a guard line outside any fold is moved off it too.
  s.set_guard_lines({7});
  s.cursor.set_caret(s.buffer, 7, 1);
  s.rescatar_caret();
  EXPECT_EQ(s.cursor.caret, (Pos{8, 1}));
}

TEST(Guards, SetSortsAndDeduplicates) {
  EditorState s;
  s.set_guard_lines({5, 2, 5});
  EXPECT_EQ(s.guard_lines, (Lines{2, 5}));
  EXPECT_TRUE(s.is_guard_line(5));
  EXPECT_FALSE(s.is_guard_line(3));
}

TEST(Guards, SnapTable) {
  struct Case {
    const char* name;
    Lines guards;
    Pos caret;
    std::size_t desired;
    // Negative tries the lines above first, 0 the lines below first; if that side has no free
    // line, the other side is taken.
    int direction;
    Pos want;
  };
  // Six lines; line 1 is short.
  const Case cases[] = {
      {"down first", {3, 4}, {3, 5}, 5, 0, {5, 5}},
      {"up when asked", {3, 4}, {4, 5}, 5, -1, {2, 5}},
      {"up when nothing below", {3, 4, 5}, {3, 2}, 2, 0, {2, 2}},
      {"down when nothing above", {0, 1}, {1, 0}, 0, -1, {2, 0}},
      {"column bounded, desired kept", {2}, {2, 6}, 9, -1, {1, 2}},
      {"not on a guard", {3}, {2, 1}, 1, 0, {2, 1}},
      {"every line guarded", {0, 1, 2, 3, 4, 5}, {2, 1}, 1, 1, {2, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EditorState s;
    s.set_text("line 0\nab\nline 2\nline 3\nline 4\nline 5");
    s.set_guard_lines(c.guards);
    // The anchor is set in every case, so that the check below can tell that a moved caret loses
    // it.
    s.cursor = Cursor{Pos{0, 0}, c.caret, c.desired};
    EditorState::snap_cursor_off_guard(s.cursor, s.buffer, s.guard_lines, c.direction);
    EXPECT_EQ(s.cursor.caret, c.want);
    EXPECT_EQ(s.cursor.desired_col, c.desired);
    if (c.want != c.caret) {
      EXPECT_EQ(s.cursor.anchor, std::nullopt);
    }
  }
}

TEST(Guards, SnapMovesEveryCursorAndIgnoresAnEmptyText) {
  EditorState s;
  s.set_text("a\nb\nc\nd");
  s.set_guard_lines({1, 2});
  s.cursor.set_caret(s.buffer, 1, 0);
  s.add_cursor_at(2, 1);
  s.snap_off_guards(-1);
  EXPECT_EQ(s.cursor.caret, (Pos{0, 0}));
  EXPECT_EQ(s.extra_cursors[0].caret, (Pos{0, 1}));

  EditorState empty;
  // The single line of an empty text is guarded here, so there is no free line and the caret
  // stays.
  empty.guard_lines = {0};
  EditorState::snap_cursor_off_guard(empty.cursor, empty.buffer, empty.guard_lines, 0);
  EXPECT_EQ(empty.cursor.caret, (Pos{0, 0}));
}

}  // namespace
