// Clicks, drags and the input method on the editor state, and the keys that move by wrapped rows.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "vistral_widget_text_editor/state.hpp"

namespace {

using namespace vistral_widget_text_editor::state;
using namespace vistral_widget_text_editor::entrada;
using vistral_widget_text_editor::geometria::EditorMetrics;
using vistral_widget_text_editor::geometria::Viewport;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

const char* const kText = "zero\none\nfoo bar baz\nthree\n\nfive";

EditorState with_text(const char* text = kText) {
  EditorState s;
  s.set_text(text);
  return s;
}

TEST(Clicks, CaretWordParagraphAndRoundAgain) {
  EditorState s = with_text();
  const Clock::time_point t0{};
  s.register_click_at(2, 5, t0);
  EXPECT_EQ(s.last_click.count, 1);
  EXPECT_EQ(s.cursor, (Cursor{std::nullopt, {2, 5}, 5}));
  s.register_click_at(2, 6, t0 + milliseconds(300));
  EXPECT_EQ(s.last_click.count, 2);
  EXPECT_EQ(s.cursor.anchor, (Pos{2, 4}));  // the word "bar"
  EXPECT_EQ(s.cursor.caret, (Pos{2, 7}));
  s.register_click_at(2, 6, t0 + milliseconds(600));
  EXPECT_EQ(s.last_click.count, 3);
  EXPECT_EQ(s.cursor.anchor, (Pos{0, 0}));  // the paragraph: lines 0 to 3
  EXPECT_EQ(s.cursor.caret, (Pos{3, 5}));
  s.register_click_at(2, 6, t0 + milliseconds(900));
  EXPECT_EQ(s.last_click.count, 1);
  EXPECT_EQ(s.cursor, (Cursor{std::nullopt, {2, 6}, 6}));
}

TEST(Clicks, WhatStartsANewSequence) {
  struct Case {
    const char* name;
    Pos second;
    int ms;  // after the first click; negative: a clock that went back
    std::uint8_t want_count;
  };
  const Case cases[] = {
      {"two columns away", {2, 7}, 100, 1},
      {"one column away", {2, 4}, 100, 2},
      {"another line", {3, 5}, 100, 1},
      {"451 ms later", {2, 5}, 451, 1},
      {"exactly 450 ms later", {2, 5}, 450, 2},
      {"an earlier instant counts as no time", {2, 5}, -5000, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EditorState s = with_text();
    const Clock::time_point t0 = Clock::time_point{} + std::chrono::hours(1);
    s.register_click_at(2, 5, t0);
    s.register_click_at(c.second.line, c.second.col, t0 + milliseconds(c.ms));
    EXPECT_EQ(s.last_click.count, c.want_count);
    EXPECT_EQ(s.last_click.pos, c.second);
  }
}

TEST(Clicks, AClickEndsADragAndKeepsOffGuards) {
  EditorState s = with_text();
  s.drag.origin = std::pair{1.0f, 2.0f};
  s.set_guard_lines({3, 4});
  s.register_click(3, 2);
  EXPECT_EQ(s.cursor.caret, (Pos{5, 2}));  // the nearest free line below, column bounded
  EXPECT_EQ(s.cursor.caret.col, 2u);
  EXPECT_FALSE(s.drag.origin);
  s.set_guard_lines({3, 4, 5});
  s.set_caret_at(4, 1);
  EXPECT_EQ(s.cursor.caret, (Pos{2, 0}));  // none below: above (line 4 is empty: column 0)
}

TEST(Pointer, ExtendSelectionClampsAndKeepsTheAnchor) {
  EditorState s = with_text();
  s.set_caret_at(1, 1);
  s.extend_selection_to(2, 3);
  EXPECT_EQ(s.cursor.anchor, (Pos{1, 1}));
  s.extend_selection_to(99, 99);
  EXPECT_EQ(s.cursor.anchor, (Pos{1, 1}));
  EXPECT_EQ(s.cursor.caret, (Pos{5, 4}));
  EXPECT_EQ(s.cursor.desired_col, 4u);
  s.set_guard_lines({0});
  s.extend_selection_to(0, 1);  // no guard correction while extending
  EXPECT_EQ(s.cursor.caret, (Pos{0, 1}));
}

TEST(Pointer, PixelDragFromOnePress) {
  EditorState s = with_text();
  const EditorMetrics m;
  // The press lands on line 2, column 1 (x 10 + 7.2, y 7 + 2 rows).
  const float x = 10 + 7.2f, y = 7 + 2 * 16.8f + 1;
  s.pointer_drag(m, x, y, 7.2f, 0);
  EXPECT_EQ(s.cursor.anchor, (Pos{2, 1}));
  EXPECT_EQ(s.cursor.caret, (Pos{2, 2}));
  s.pointer_drag(m, x, y, 7.2f, 0);
  EXPECT_EQ(s.cursor.anchor, (Pos{2, 1}));
  EXPECT_EQ(s.cursor.caret, (Pos{2, 3}));  // two columns right of the press
  s.pointer_drag(m, x, y, 0, 16.8f);
  EXPECT_EQ(s.cursor.caret, (Pos{3, 3}));
  s.pointer_drag(m, x, y, 500, 500);  // clamped to the last line and its length
  EXPECT_EQ(s.cursor.caret, (Pos{5, 4}));
  // Another press starts a new drag.
  s.pointer_drag(m, 10, 7, 0, 0);
  EXPECT_EQ(s.cursor.anchor, (Pos{0, 0}));
  EXPECT_EQ(s.cursor.caret, (Pos{0, 0}));
  // The top row of the scroll counts; hostile measures do not break anything.
  s.scroll.top_row = 3;
  s.pointer_drag(m, 10, 7 + 16.8f + 1, 0, 0);
  EXPECT_EQ(s.cursor.caret, (Pos{4, 0}));
  EditorMetrics zero;
  zero.line_height = 0;
  zero.char_width = 0;
  s.pointer_drag(zero, 50, 50, 1e30f, -1e30f);
  EXPECT_LT(s.cursor.caret.line, s.line_count());
}

TEST(Pointer, ClicksAndDragsInPixels) {
  EditorState s = with_text();
  Viewport v;
  v.height = 200;
  v.width = 600;
  const Clock::time_point t0{};
  s.click_en_at(v, 10 + 7.2f * 2, 7 + 16.8f * 2 + 3, t0);
  EXPECT_EQ(s.cursor.caret, (Pos{2, 2}));
  s.click_en_at(v, 10 + 7.2f * 2, 7 + 16.8f * 2 + 3, t0 + milliseconds(100));
  EXPECT_EQ(s.cursor.anchor, (Pos{2, 0}));  // double click: the word "foo"
  EXPECT_EQ(s.cursor.caret, (Pos{2, 3}));
  s.set_caret_at(0, 1);
  s.arrastrar_a(v, 10 + 7.2f * 40, 7 + 16.8f + 2);
  EXPECT_EQ(s.cursor.anchor, (Pos{0, 1}));
  EXPECT_EQ(s.cursor.caret, (Pos{1, 3}));  // the column is clamped for the drag
  EXPECT_EQ(s.pos_en(v, 10 + 7.2f * 40, 7 + 16.8f + 2), (Pos{1, 40}));  // but not by pos_en
}

TEST(Ime, EventTable) {
  EditorState s = with_text("ab\ncd");
  s.cursor = Cursor{std::nullopt, {0, 1}, 1};
  s.add_cursor_at(1, 1);
  const auto v = s.version;
  EXPECT_EQ(s.apply_ime_event(ImeEnabled{}), 2);
  EXPECT_EQ(s.apply_ime_event(ImeDisabled{}), 2);
  EXPECT_EQ(s.apply_ime_event(ImePreedit{"", std::nullopt}), 2);
  EXPECT_EQ(s.apply_ime_event(ImeCommit{""}), 2);
  EXPECT_EQ(s.apply_ime_event(ImePreedit{"ka", std::pair<std::size_t, std::size_t>{1, 2}}), 1);
  EXPECT_EQ(s.preedit, (Preedit{std::pair<std::size_t, std::size_t>{1, 2}, "ka"}));
  EXPECT_EQ(s.apply_ime_event(ImePreedit{"kan", std::nullopt}), 1);
  EXPECT_EQ(s.preedit, (Preedit{std::nullopt, "kan"}));
  EXPECT_EQ(s.apply_ime_event(ImePreedit{"", std::nullopt}), 1);
  EXPECT_FALSE(s.preedit);
  EXPECT_EQ(s.version, v);
  s.apply_ime_event(ImePreedit{"ka", std::nullopt});
  EXPECT_EQ(s.apply_ime_event(ImeCommit{"か"}), 0);  // at every cursor
  EXPECT_FALSE(s.preedit);
  EXPECT_EQ(s.text(), "aかb\ncかd");
  EXPECT_EQ(s.version, v + 1);
  EXPECT_EQ(s.undo.undo_list().size(), 2u);  // one record per cursor, not merged
  s.apply_ime_event(ImePreedit{"x", std::nullopt});
  EXPECT_EQ(s.apply_ime_event(ImeDisabled{}), 1);
  s.apply_ime_event(ImePreedit{"x", std::nullopt});
  EXPECT_EQ(s.apply_ime_event(ImeCommit{""}), 1);
  // A commit takes no guard correction.
  s.set_guard_lines({1});
  s.extra_cursors.clear();
  s.cursor = Cursor{std::nullopt, {1, 0}, 0};
  EXPECT_EQ(s.apply_ime_event(ImeCommit{"z"}), 0);
  EXPECT_EQ(s.cursor.caret, (Pos{1, 1}));
}

TEST(Ime, ACommitIntoASingleLineField) {
  EditorOptions o;
  o.single_line = true;
  EditorState s = EditorState::with_options(o);
  s.set_text("ab");
  EXPECT_EQ(s.apply_ime_event(ImeCommit{"x\r\ny\u2028z\tw"}), 0);
  EXPECT_EQ(s.text(), "abx  y z w");
  EXPECT_EQ(s.apply_ime_event(ImeCommit{std::string("\0\x01", 2)}), 2);  // nothing left
  s.apply_ime_event(ImePreedit{"p", std::nullopt});
  EXPECT_EQ(s.apply_ime_event(ImeCommit{std::string("\0", 1)}), 1);  // only the preedit went
  EXPECT_FALSE(s.preedit);
  EXPECT_EQ(s.text(), "abx  y z w");
}

// With soft wrap active the vertical keys, Home and End move by wrapped rows.
TEST(Keys, WrappedRowsThroughKeys) {
  EditorState s = with_text("aaaa bbbb cccc\nxy");
  s.set_ajuste(true);
  s.preparar_ajuste(80, EditorMetrics{});
  ASSERT_TRUE(s.soft_wrap_active());
  s.set_caret_at(0, 1);
  auto key = [&](TeclaNombrada k, bool shift = false) {
    return s.apply_key(KeyEvent{Nombrada{k}, std::nullopt, Modifiers{shift, false, false, false}, false, false});
  };
  EXPECT_EQ(key(TeclaNombrada::ArrowDown), 1);
  EXPECT_EQ(s.cursor.caret, (Pos{0, 6}));
  EXPECT_EQ(key(TeclaNombrada::End), 1);
  EXPECT_EQ(s.cursor.caret, (Pos{0, 9}));
  EXPECT_EQ(key(TeclaNombrada::Home, true), 1);
  EXPECT_EQ(s.cursor.caret, (Pos{0, 5}));
  EXPECT_EQ(s.cursor.anchor, (Pos{0, 9}));
  EXPECT_EQ(key(TeclaNombrada::PageDown), 1);  // 12 rows: the last row, then the end
  EXPECT_EQ(s.cursor.caret, (Pos{1, 0}));
  EXPECT_EQ(key(TeclaNombrada::ArrowDown), 1);
  EXPECT_EQ(s.cursor.caret, (Pos{1, 2}));
  EXPECT_EQ(key(TeclaNombrada::PageUp), 1);
  EXPECT_EQ(s.cursor.caret, (Pos{0, 2}));
  EXPECT_EQ(key(TeclaNombrada::ArrowUp), 1);
  EXPECT_EQ(s.cursor.caret, (Pos{0, 0}));
}

}  // namespace
