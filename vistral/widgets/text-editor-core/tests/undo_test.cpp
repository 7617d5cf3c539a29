#include <gtest/gtest.h>

#include <string>

#include "vistral_widget_text_editor_core/buffer.hpp"
#include "vistral_widget_text_editor_core/undo.hpp"

namespace {

using vistral_widget_text_editor_core::Pos;
using vistral_widget_text_editor_core::buffer::Buffer;
using vistral_widget_text_editor_core::cursor::Cursor;
using vistral_widget_text_editor_core::ops::EditDelta;
using vistral_widget_text_editor_core::ops::replace_selection;
using vistral_widget_text_editor_core::ops::delete_backward;
using vistral_widget_text_editor_core::ops::insert_newline_auto_indent;
using vistral_widget_text_editor_core::undo::UndoStack;

// Types the text one character at a time, asking for merges, as the editor does.
void type(UndoStack& u, Buffer& b, Cursor& c, const std::string& text) {
  for (char ch : text) u.push_coalesce(replace_selection(b, c, std::string(1, ch)), true);
}

TEST(Undo, TypingMergesIntoOneRecord) {
  Buffer b;
  Cursor c;
  UndoStack u;
  type(u, b, c, "abc");
  ASSERT_EQ(u.undo_list().size(), 1u);
  EXPECT_EQ(u.undo_list()[0].inserted, "abc");
  EXPECT_TRUE(u.undo(b, c));
  EXPECT_EQ(b.text(), "");
  EXPECT_EQ(c, Cursor{});
  EXPECT_TRUE(u.redo(b, c));
  EXPECT_EQ(b.text(), "abc");
  EXPECT_EQ(c.caret, (Pos{0, 3}));
}

TEST(Undo, MergeRules) {
  Buffer b = Buffer::from_str("    x");
  Cursor c;
  c.set_caret(b, 0, 5);
  UndoStack u;
  type(u, b, c, "a");
  u.push_coalesce(insert_newline_auto_indent(b, c), true);  // "\n    " holds a line feed: not merged
  EXPECT_EQ(u.undo_list().size(), 2u);
  type(u, b, c, "yz");  // but typing after it extends it, since it ends with the indentation
  ASSERT_EQ(u.undo_list().size(), 2u);
  EXPECT_EQ(u.undo_list().back().inserted, "\n    yz");
  u.push_coalesce(replace_selection(b, c, "\n"), true);
  type(u, b, c, "b");  // a record ending with a line feed is never extended
  EXPECT_EQ(u.undo_list().size(), 4u);
  c.set_caret(b, 0, 0);  // typing elsewhere starts a new record
  type(u, b, c, "q");
  EXPECT_EQ(u.undo_list().size(), 5u);
  u.push_coalesce(*delete_backward(b, c), true);  // a removal is never merged
  type(u, b, c, "r");  // and never extended
  EXPECT_EQ(u.undo_list().size(), 7u);
  type(u, b, c, "s");
  EXPECT_EQ(u.undo_list().size(), 7u);
  u.push_coalesce(replace_selection(b, c, "t"), false);  // not asked to merge
  EXPECT_EQ(u.undo_list().size(), 8u);
  // Everything undone gives the first text and cursor back.
  while (u.undo(b, c)) {
  }
  EXPECT_EQ(b.text(), "    x");
  EXPECT_EQ(c.caret, (Pos{0, 5}));
  EXPECT_EQ(u.redo_list().size(), 8u);
  while (u.redo(b, c)) {
  }
  EXPECT_EQ(u.undo_list().size(), 8u);
  EXPECT_EQ(b.text(), "rst    xa\n    yz\nb");
}

TEST(Undo, LimitAndRedoList) {
  UndoStack u;
  EXPECT_EQ(u.limit(), 256u);
  for (int i = 0; i < 300; ++i) u.push(EditDelta{{}, {}, "", std::to_string(i), static_cast<std::size_t>(i)});
  ASSERT_EQ(u.undo_list().size(), 256u);
  EXPECT_EQ(u.undo_list().front().inserted, "44");
  EXPECT_EQ(u.undo_list().back().inserted, "299");

  Buffer b = Buffer::from_str("x");
  Cursor c;
  UndoStack s = UndoStack::with_capacity(2);
  EXPECT_EQ(s.limit(), 2u);
  EXPECT_FALSE(s.undo(b, c));
  EXPECT_FALSE(s.redo(b, c));
  EXPECT_EQ(b.text(), "x");
  s.push(replace_selection(b, c, "a"));
  s.push(replace_selection(b, c, "b"));
  EXPECT_TRUE(s.undo(b, c));
  EXPECT_EQ(s.redo_list().size(), 1u);
  s.push(replace_selection(b, c, "c"));  // a new edit empties the redo list
  EXPECT_TRUE(s.redo_list().empty());
  s.push(replace_selection(b, c, "d"));
  EXPECT_EQ(s.undo_list().size(), 2u);
  s.clear();
  EXPECT_TRUE(s.undo_list().empty());
  EXPECT_EQ(s.limit(), 2u);
}

}  // namespace
