// Random texts with every break kind, random cursors (with and without an anchor) and random
// operations: undo restores the text and the cursor exactly, redo gives back the text and the
// record's cursor_after, and no caret or anchor is ever left outside the text or between a CR and
// its LF. The moves are run on the same cursors under the same rule.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "rope_model_support.hpp"
#include "vistral_widget_text_editor_core/buffer.hpp"
#include "vistral_widget_text_editor_core/ops.hpp"
#include "vistral_widget_text_editor_core/undo.hpp"

namespace {

using vistral_widget_text_editor_core::Pos;
using vistral_widget_text_editor_core::buffer::Buffer;
using vistral_widget_text_editor_core::cursor::Cursor;
using namespace vistral_widget_text_editor_core::ops;

// The column may equal the line's length, the place after its last character. The length leaves
// out the break, so a position between CR and LF does not pass.
bool inside(const Buffer& b, Pos p) { return p.line < b.len_lines() && p.col <= b.line_len_without_break(p.line); }

Pos random_pos(const Buffer& b, std::mt19937_64& rng) {
  const std::size_t line = rng() % b.len_lines();
  // The added one lets the caret land at the line's end and keeps the divisor from being zero on
  // an empty line.
  return {line, rng() % (b.line_len_without_break(line) + 1)};
}

// Takes k from 0 to 11, with 11 as the default branch. An empty result means the operation had
// nothing to do.
std::optional<EditDelta> run_op(unsigned k, Buffer& b, Cursor& c, std::mt19937_64& rng) {
  switch (k) {
    case 0: return replace_selection(b, c, text_core_test::to_utf8(text_core_test::random_text(rng, 6)));
    case 1: return delete_backward(b, c);
    case 2: return delete_forward(b, c);
    case 3: return delete_word_backward(b, c);
    case 4: return delete_word_forward(b, c);
    case 5: return insert_newline_auto_indent(b, c);
    // The last argument runs from 0 to 4, so zero is tried as well.
    case 6: return indent_or_insert_tab(b, c, rng() % 2 == 0, rng() % 5);
    case 7: return dedent(b, c, rng() % 2 == 0, rng() % 5);
    case 8: return toggle_line_comment(b, c, rng() % 2 ? "//" : "#");
    case 9: return duplicate_line(b, c);
    case 10: return move_line_up(b, c);
    default: return move_line_down(b, c);
  }
}

// The buffer is const, so a move can change only the cursor. The two selecting calls take a
// position instead of extend and are given the caret's own line.
void run_move(unsigned k, const Buffer& b, Cursor& c, bool extend) {
  switch (k) {
    case 0: c.move_left(b, extend); break;
    case 1: c.move_right(b, extend); break;
    case 2: c.move_up(b, extend); break;
    case 3: c.move_down(b, extend); break;
    case 4: c.move_home(b, extend); break;
    case 5: c.move_end(b, extend); break;
    case 6: c.move_doc_end(b, extend); break;
    case 7: c.move_page_up(b, 3, extend); break;
    case 8: c.move_page_down(b, 3, extend); break;
    case 9: c.move_word_left(b, extend); break;
    case 10: c.move_word_right(b, extend); break;
    case 11: c.select_word(b, c.caret.line, c.caret.col); break;
    default: c.select_paragraph(b, c.caret.line, 0); break;
  }
}

TEST(OpsProperty, UndoRedoAndCaretsInside) {
  // Stops after the first seed that fails. The seed drives every random choice below and appears
  // in the trace, so a failing run can be repeated from it alone.
  for (std::uint64_t seed = 1; seed <= 3000 && !HasFailure(); ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937_64 rng(seed);
    Buffer b = Buffer::from_str(text_core_test::to_utf8(text_core_test::random_text(rng, 40)));
    Cursor c;
    c.caret = random_pos(b, rng);
    // Kept in step with the caret, since the cursor is compared as a whole after undo.
    c.desired_col = c.caret.col;
    if (rng() % 2) c.anchor = random_pos(b, rng);

    const unsigned mv = static_cast<unsigned>(rng() % 13);
    // The move works on a copy, so the operation below still starts from the random cursor.
    Cursor moved = c;
    run_move(mv, b, moved, rng() % 2 == 0);
    EXPECT_TRUE(inside(b, moved.caret)) << "move " << mv;
    if (moved.anchor) {
      EXPECT_TRUE(inside(b, *moved.anchor)) << "move " << mv;
    }

    const std::string before_text = b.text();
    const Cursor before = c;
    const unsigned k = static_cast<unsigned>(rng() % 12);
    const auto d = run_op(k, b, c, rng);
    // Without a record there is nothing to undo, so text and cursor must be exactly as before,
    // including an anchor that was set.
    if (!d) {
      EXPECT_EQ(b.text(), before_text) << "op " << k;
      EXPECT_EQ(c, before) << "op " << k;
      continue;
    }
    EXPECT_EQ(d->cursor_before, before) << "op " << k;
    EXPECT_EQ(c, d->cursor_after) << "op " << k;
    EXPECT_TRUE(inside(b, c.caret)) << "op " << k << " caret " << c.caret.line << "," << c.caret.col;
    if (c.anchor) {
      EXPECT_TRUE(inside(b, *c.anchor)) << "op " << k;
    }
    const std::string after_text = b.text();
    // An empty answer means the rope found nothing wrong with its own structure, which equal text
    // alone would not show.
    EXPECT_EQ(b.rope().check(), std::nullopt);

    vistral_widget_text_editor_core::undo::UndoStack u;
    // A new stack with this one record, so undo and redo can act on nothing else. Redo then starts
    // from the state undo has just restored.
    u.push(*d);
    ASSERT_TRUE(u.undo(b, c));
    EXPECT_EQ(b.text(), before_text) << "op " << k;
    EXPECT_EQ(c, before) << "op " << k;
    ASSERT_TRUE(u.redo(b, c));
    EXPECT_EQ(b.text(), after_text) << "op " << k;
    EXPECT_EQ(c, d->cursor_after) << "op " << k;
  }
}

}  // namespace
