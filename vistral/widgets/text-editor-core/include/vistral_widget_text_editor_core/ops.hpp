#pragma once
// Every change the editing core makes to a text. Each operation changes the buffer and one cursor
// and returns a record of the change that the undo stack can revert and re-apply; an operation
// with nothing to do returns no record and changes nothing. Positions are clamped, never reported.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "vistral_widget_text_editor_core/cursor.hpp"

namespace vistral_widget_text_editor_core::ops {

using buffer::Buffer;
using cursor::Cursor;

// At `offset`, the text `removed` was replaced by `inserted`.
struct EditDelta {
  Cursor cursor_before;
  Cursor cursor_after;
  std::string removed;
  std::string inserted;
  std::size_t offset = 0;

  friend bool operator==(const EditDelta&, const EditDelta&) = default;

  // Makes the change again (the cursor becomes cursor_after) or takes it back (cursor_before).
  // Offsets and lengths beyond the text are clamped to it.
  void apply(Buffer& b, Cursor& c) const;
  void undo(Buffer& b, Cursor& c) const;
};

// One indentation unit: `width` spaces, or one tab whatever the width.
std::string indent_str(bool spaces, std::size_t width);

// Text that is not valid UTF-8 is decoded lossily before it goes in.
EditDelta replace_selection(Buffer& b, Cursor& c, std::string_view text);
std::optional<EditDelta> delete_backward(Buffer& b, Cursor& c);
std::optional<EditDelta> delete_forward(Buffer& b, Cursor& c);
std::optional<EditDelta> delete_word_backward(Buffer& b, Cursor& c);
std::optional<EditDelta> delete_word_forward(Buffer& b, Cursor& c);
EditDelta insert_newline_auto_indent(Buffer& b, Cursor& c);
EditDelta indent_or_insert_tab(Buffer& b, Cursor& c, bool spaces, std::size_t width);
std::optional<EditDelta> dedent(Buffer& b, Cursor& c, bool spaces, std::size_t width);
std::optional<EditDelta> toggle_line_comment(Buffer& b, Cursor& c, std::string_view prefix);
EditDelta duplicate_line(Buffer& b, Cursor& c);
std::optional<EditDelta> move_line_up(Buffer& b, Cursor& c);
std::optional<EditDelta> move_line_down(Buffer& b, Cursor& c);

// Lines `line` and `line + 1` exchanged, each with its own break: where the pair starts, the text
// now there and the text that would replace it. Changes nothing.
struct LineSwap {
  std::size_t offset = 0;
  std::string old_text;
  std::string new_text;
  friend bool operator==(const LineSwap&, const LineSwap&) = default;
};
std::optional<LineSwap> swap_lines_text(const Buffer& b, std::size_t line);

}  // namespace vistral_widget_text_editor_core::ops
