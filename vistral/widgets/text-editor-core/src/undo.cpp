/*
 * Keeps the edits of a text as records in two lists, with the newest at the back of each. An undo
 * moves one record from the undo list to the redo list, a redo moves it back, and a new edit
 * empties the redo list, whose records fit only the text as it was before. The cached character
 * count belongs to the last undo record and is dropped whenever another record may take that
 * place.
 */
#include "vistral_widget_text_editor_core/undo.hpp"

#include <algorithm>
#include <utility>

#include "utf8_scan.hpp"
#include "vistral_widget_text_editor_core/buffer.hpp"

namespace vistral_widget_text_editor_core::undo {

UndoStack::UndoStack(std::size_t limit) : limit_(limit) {}

void UndoStack::push(EditDelta record) {
  last_inserted_chars_ = detail::count_chars(record.inserted.data(), record.inserted.size());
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
    // The merged record's length in characters is kept, so that a long run of typing is not
    // counted again at every key.
    if (last_inserted_chars_ == kUnknown)
      last_inserted_chars_ = detail::count_chars(last.inserted.data(), last.inserted.size());
    // Offsets count characters, not bytes. If the last record inserted `ab` at 5, a `c` at 7
    // continues it and the record becomes `abc`; a `c` at 8 starts a new one. A line break on
    // either side also prevents the merge, so one undo does not take back several typed lines.
    if (last_open && typing && record.offset == last.offset + last_inserted_chars_) {
      last_inserted_chars_ += detail::count_chars(record.inserted.data(), record.inserted.size());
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
  last_inserted_chars_ = kUnknown;
  rec.undo(b, c);
  redo_list_.push_back(std::move(rec));
  return true;
}

bool UndoStack::redo(buffer::Buffer& b, cursor::Cursor& c) {
  if (redo_list_.empty()) return false;
  EditDelta rec = std::move(redo_list_.back());
  redo_list_.pop_back();
  last_inserted_chars_ = kUnknown;
  rec.apply(b, c);
  undo_list_.push_back(std::move(rec));
  return true;
}

void UndoStack::clear() {
  last_inserted_chars_ = kUnknown;
  undo_list_.clear();
  redo_list_.clear();
}

}  // namespace vistral_widget_text_editor_core::undo
