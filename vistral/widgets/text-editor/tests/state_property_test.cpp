// Random multi-cursor steps on random texts. After every step each caret and anchor lies in the
// text, no two carets coincide, the text equals a model to which the step's records were applied
// in order (each record's removed text being what the model held there), and each parser edit
// agrees with the model's bytes and line-feed rows.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>

#include "editor_test_support.hpp"
#include "vistral_widget_text_editor/state.hpp"

namespace {

using namespace vistral_widget_text_editor::state;
using editor_test::to_u32;
using editor_test::to_utf8;
using vistral_widget_text_editor_core::Point;

// The column may equal the line's length: a caret can stand after the last character, before the
// break.
bool inside(const Buffer& b, Pos p) { return p.line < b.len_lines() && p.col <= b.line_len_without_break(p.line); }

// For a line of length 3 the column runs from 0 to 4, where 4 is out of range on purpose. The
// result must therefore pass through add_cursor_at or clamp_pos before it is stored.
Pos random_pos(const Buffer& b, std::mt19937_64& rng) {
  const std::size_t line = rng() % b.len_lines();
  return {line, rng() % (b.line_len_without_break(line) + 2)};  // sometimes one past the end
}

// Works out the parser edit of a record the slow way, from the text once the record is applied.
// The text in front of the offset is the same before and after, so the start can be read from it.
// The offset counts code points, while the result counts UTF-8 bytes, and rows grow at line feeds
// only.
InputEdit model_edit(const std::u32string& after, const EditDelta& r) {
  std::size_t byte = 0, row = 0, line_start = 0;
  for (std::size_t i = 0; i < r.offset; ++i) {
    byte += editor_test::utf8_len(after[i]);
    if (after[i] == U'\n') {
      ++row;
      line_start = byte;
    }
  }
  // End point of a piece that begins at the start point. Without a line feed it stays on the row
  // and adds its bytes to the column; otherwise the column is the number of bytes after the last
  // line feed. For "b\nc\ndé", 7 bytes with the last line feed at 3, that is two rows down, column
  // 3.
  auto end = [&](const std::string& piece) {
    const auto lfs = static_cast<std::size_t>(std::count(piece.begin(), piece.end(), '\n'));
    return lfs == 0 ? Point{row, byte - line_start + piece.size()}
                    : Point{row + lfs, piece.size() - piece.rfind('\n') - 1};
  };
  return {byte, byte + r.removed.size(), byte + r.inserted.size(), Point{row, byte - line_start}, end(r.removed),
          end(r.inserted)};
}

void run(std::uint64_t seed, int steps) {
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937_64 rng(seed);
  EditorState s;
  // The records of a step are found by their index in the undo list. A run can make more than the
  // default limit of 256, and dropping old records would shift those indexes.
  s.undo = UndoStack::with_capacity(1u << 20);
  s.set_text(to_utf8(editor_test::random_text(rng, 120)));
  std::u32string model = to_u32(s.text());
  for (int step = 0; step < steps && !testing::Test::HasFailure(); ++step) {
    // Now and then new cursors, some with a selection.
    if (rng() % 4 == 0) {
      for (unsigned k = rng() % 4; k > 0; --k) {
        const Pos p = random_pos(s.buffer, rng);
        s.add_cursor_at(p.line, p.col);
        // add_cursor_at refuses a taken place, so there may be no extra cursor at all, or the last
        // one may be from an earlier step.
        if (rng() % 3 == 0 && !s.extra_cursors.empty()) {
          s.extra_cursors.back().anchor = vistral_widget_text_editor_core::cursor::clamp_pos(s.buffer, random_pos(s.buffer, rng));
        }
      }
    }
    if (rng() % 10 == 0) s.cursor.anchor = vistral_widget_text_editor_core::cursor::clamp_pos(s.buffer, random_pos(s.buffer, rng));
    const std::size_t before = s.undo.undo_list().size();
    // Empties the list and clears the stale mark that set_text leaves, so that the edits taken
    // after the step match its records one to one.
    s.pending_edits.take();
    std::string what;
    // 0 to 3 type, 4 to 7 edit, 8 and 9 move.
    const unsigned kind = static_cast<unsigned>(rng() % 10);
    // Where typing without selections must leave every caret: right after its own text, each
    // text shifting the carets above it (worked out here the slow way, from the offsets before).
    std::vector<std::size_t> typed_at;
    if (kind < 4) {
      const std::u32string t = editor_test::random_text(rng, 3);
      bool plain = true;
      std::vector<std::pair<std::size_t, std::size_t>> by_offset;  // (offset, cursor index)
      std::size_t idx = 0;
      for (const Cursor& c : s.all_cursors()) {
        plain = plain && !c.has_selection();
        by_offset.emplace_back(s.buffer.pos_to_offset(c.caret), idx++);
      }
      std::sort(by_offset.begin(), by_offset.end());
      // Two carets at one offset would break the simple sum below, so such a step is left to the
      // general checks.
      for (std::size_t k = 1; k < by_offset.size(); ++k) plain = plain && by_offset[k].first != by_offset[k - 1].first;
      if (plain && !t.empty()) {
        typed_at.assign(by_offset.size(), 0);
        // The caret with k others in front of it is pushed by their k texts and by its own. Carets
        // at 1 and 3 with a text of length 1 end at 2 and 5.
        for (std::size_t k = 0; k < by_offset.size(); ++k) typed_at[by_offset[k].second] = by_offset[k].first + (k + 1) * t.size();
      }
      s.apply_edit_all_co(to_utf8(t), false);
      what = "type";
    } else if (kind < 8) {
      // Draws the values 0 to 10; an operation with a higher value would not be reached here.
      const auto op = static_cast<EditOp>(rng() % 11);
      s.apply_edit_all(op);
      what = "edit " + std::to_string(static_cast<int>(op));
    } else {
      const auto mv = static_cast<MoveOp>(rng() % 12);
      s.apply_move_all(mv, rng() % 2 == 0);
      what = "move " + std::to_string(static_cast<int>(mv));
    }
    SCOPED_TRACE("step " + std::to_string(step) + ": " + what);

    const auto& records = s.undo.undo_list();
    const auto taken = s.pending_edits.take();
    ASSERT_FALSE(taken.stale);
    ASSERT_EQ(taken.edits.size(), records.size() - before);
    for (std::size_t k = before; k < records.size(); ++k) {
      const EditDelta& r = records[k];
      const std::u32string removed = to_u32(r.removed);
      // Has to come before substr, which throws when the offset lies past the end of the model.
      ASSERT_LE(r.offset + removed.size(), model.size());
      ASSERT_EQ(model.substr(r.offset, removed.size()), removed) << "record " << k;
      // Each record's offset refers to the text left by the records before it, so the model
      // advances one record at a time. model_edit needs the text after the replacement and must
      // follow it.
      model.replace(r.offset, removed.size(), to_u32(r.inserted));
      EXPECT_EQ(taken.edits[k - before], model_edit(model, r)) << "parser edit of record " << k;
    }
    ASSERT_EQ(s.text(), to_utf8(model));

    if (!typed_at.empty()) {
      std::size_t idx = 0;
      for (const Cursor& c : s.all_cursors()) {
        EXPECT_EQ(c.caret, vistral_widget_text_editor_core::cursor::caret_at(s.buffer, typed_at[idx])) << "cursor " << idx;
        ++idx;
      }
    }
    std::set<Pos> carets;
    for (const Cursor& c : s.all_cursors()) {
      EXPECT_TRUE(inside(s.buffer, c.caret)) << c.caret.line << ":" << c.caret.col << " of " << s.buffer.len_lines()
                                             << " lines in \"" << s.text() << "\" extra " << s.extra_cursors.size();
      if (c.anchor) {
        EXPECT_TRUE(inside(s.buffer, *c.anchor)) << c.anchor->line << ":" << c.anchor->col;
      }
      EXPECT_TRUE(carets.insert(c.caret).second) << "two carets at " << c.caret.line << ":" << c.caret.col;
    }
    if (rng() % 30 == 0) {
      s.extra_cursors.clear();
      s.set_text(to_utf8(editor_test::random_text(rng, 120)));
      // set_text empties the undo list instead of recording the change, so the model cannot follow
      // it through records and is read afresh.
      model = to_u32(s.text());
    }
  }
}

TEST(EditorStateProperty, RandomMultiCursorSteps) {
  // A failure names its seed and step; calling run with that seed and 250 steps repeats the same
  // draws.
  for (std::uint64_t seed = 1; seed <= 100 && !HasFailure(); ++seed) run(seed, 250);
}

}  // namespace
