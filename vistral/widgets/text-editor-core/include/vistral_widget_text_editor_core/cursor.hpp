#pragma once
// One caret with an optional selection anchor, and the moves an editor makes with it. A caret's
// column never goes past its line's text: it stops in front of the line's break, so no caret sits
// between the CR and the LF of a pair or behind a lone CR.
#include <cstddef>
#include <optional>
#include <utility>

#include "vistral_widget_text_editor_core/pos.hpp"

namespace vistral_widget_text_editor_core::buffer {
class Buffer;
}

namespace vistral_widget_text_editor_core::cursor {

using buffer::Buffer;

struct Cursor {
  std::optional<Pos> anchor;
  Pos caret;
  std::size_t desired_col = 0;

  friend bool operator==(const Cursor&, const Cursor&) = default;

  // `extend` false drops the anchor; true keeps it, or sets it at the caret when there is none.
  void move_left(const Buffer& b, bool extend);
  void move_right(const Buffer& b, bool extend);
  void move_up(const Buffer& b, bool extend);
  void move_down(const Buffer& b, bool extend);
  void move_home(const Buffer& b, bool extend);  // smart home: the indentation's end, then column 0
  void move_end(const Buffer& b, bool extend);
  void move_doc_end(const Buffer& b, bool extend);
  void move_page_up(const Buffer& b, std::size_t page, bool extend);
  void move_page_down(const Buffer& b, std::size_t page, bool extend);
  void move_word_left(const Buffer& b, bool extend);
  void move_word_right(const Buffer& b, bool extend);

  void set_caret(const Buffer& b, std::size_t line, std::size_t col);
  bool has_selection() const { return anchor && *anchor != caret; }
  // Character offsets (start, end) of the selection; (caret, caret) without an anchor.
  std::pair<std::size_t, std::size_t> selection_range(const Buffer& b) const;
  // Replace the whole cursor by the word (or run of spaces or punctuation) at the position, or by
  // the paragraph of non-blank lines around the line.
  void select_word(const Buffer& b, std::size_t line, std::size_t col);
  void select_paragraph(const Buffer& b, std::size_t line, std::size_t col);
};

// The furthest column a caret may take on a line: the line's length without its break.
std::size_t caret_bound(const Buffer& b, std::size_t line);
// The position in range nearest to p (line clamped to the last line, column to caret_bound).
Pos clamp_pos(const Buffer& b, Pos p);
// The position of a character offset (clamped to the text) as a caret: an offset between a CR and
// its LF is taken to the start of the next line.
Pos caret_at(const Buffer& b, std::size_t offset);
// The offset where the move_word_left/right of a caret at offset p would land.
std::size_t word_left_of(const Buffer& b, std::size_t p);
std::size_t word_right_of(const Buffer& b, std::size_t p);
// Characters that end a line: LF, CR, VT, FF, U+0085, U+2028, U+2029.
bool is_break_char(char32_t c);

}  // namespace vistral_widget_text_editor_core::cursor
