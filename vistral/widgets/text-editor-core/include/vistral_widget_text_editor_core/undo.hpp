#pragma once
// The edit records of one editor, to take back and re-apply. Consecutive typing can be merged into
// one record, so that one undo takes back a run of typing rather than a character.
#include <cstddef>
#include <deque>
#include <vector>

#include "vistral_widget_text_editor_core/ops.hpp"

namespace vistral_widget_text_editor_core::undo {

using ops::EditDelta;

class UndoStack {
 public:
  // Keeps at most 256 records.
  UndoStack() : UndoStack(256) {}
  static UndoStack with_capacity(std::size_t limit) { return UndoStack(limit); }

  // Appends the record, empties the redo list and drops the oldest records beyond the limit.
  void push(EditDelta record);
  // With `coalesce`, typing that continues the last record (no removal, no line feed, starting
  // where it ended) is merged into it; otherwise the same as push.
  void push_coalesce(EditDelta record, bool coalesce);
  // Reverts the last record (the cursor becomes its cursor_before); false when there is none.
  bool undo(buffer::Buffer& b, cursor::Cursor& c);
  // Re-applies the last reverted record (the cursor becomes its cursor_after).
  bool redo(buffer::Buffer& b, cursor::Cursor& c);
  void clear();

  // Oldest first. A deque, so that dropping the oldest record at the limit moves no other.
  const std::deque<EditDelta>& undo_list() const { return undo_list_; }
  const std::vector<EditDelta>& redo_list() const { return redo_list_; }
  std::size_t limit() const { return limit_; }

 private:
  explicit UndoStack(std::size_t limit);
  std::deque<EditDelta> undo_list_;
  std::vector<EditDelta> redo_list_;
  std::size_t limit_;
  static constexpr std::size_t kUnknown = static_cast<std::size_t>(-1);
  std::size_t last_inserted_chars_ = kUnknown;  // characters inserted by the newest record
};

}  // namespace vistral_widget_text_editor_core::undo
