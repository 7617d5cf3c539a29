#include "vistral_widget_text_editor_core/undo.hpp"

#include <algorithm>
#include <utility>

#include "utf8_scan.hpp"
#include "vistral_widget_text_editor_core/buffer.hpp"

namespace vistral_widget_text_editor_core::undo {

UndoStack::UndoStack(std::size_t limit) : limit_(limit) {}

void UndoStack::push(EditDelta record) {
  undo_list_.push_back(std::move(record));
  redo_list_.clear();
  while (undo_list_.size() > limit_) undo_list_.pop_front();
}

void UndoStack::push_coalesce(EditDelta record, bool coalesce) {
  if (coalesce && !undo_list_.empty()) {
    EditDelta& last = undo_list_.back();
    const bool last_open = last.removed.empty() && !last.inserted.empty() && last.inserted.back() != '\n';
    const bool typing = record.removed.empty() && !record.inserted.empty() &&
                        record.inserted.find('\n') == std::string::npos;
    if (last_open && typing &&
        record.offset == last.offset + detail::count_chars(last.inserted.data(), last.inserted.size())) {
      last.inserted += record.inserted;
      last.cursor_after = record.cursor_after;
      redo_list_.clear();
      return;
    }
  }
  push(std::move(record));
}

bool UndoStack::undo(buffer::Buffer& b, cursor::Cursor& c) {
  if (undo_list_.empty()) return false;
  // Room for every record that can still come over, so a long run of undos moves none twice.
  if (redo_list_.capacity() < redo_list_.size() + undo_list_.size())
    redo_list_.reserve(redo_list_.size() + undo_list_.size());
  EditDelta rec = std::move(undo_list_.back());
  undo_list_.pop_back();
  rec.undo(b, c);
  redo_list_.push_back(std::move(rec));
  return true;
}

bool UndoStack::redo(buffer::Buffer& b, cursor::Cursor& c) {
  if (redo_list_.empty()) return false;
  EditDelta rec = std::move(redo_list_.back());
  redo_list_.pop_back();
  rec.apply(b, c);
  undo_list_.push_back(std::move(rec));
  return true;
}

void UndoStack::clear() {
  undo_list_.clear();
  redo_list_.clear();
}

}  // namespace vistral_widget_text_editor_core::undo
