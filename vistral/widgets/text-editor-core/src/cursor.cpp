/*
 * Moves a caret and its optional selection anchor over a buffer, by character, word, line, page
 * and whole text, and selects words and paragraphs. Each move first calls begin_move, which
 * settles the anchor and clamps the caret, then works out a target from that clamped position.
 * Horizontal moves store the target through place, which also renews desired_col; vertical ones
 * write the caret alone, so the wished column outlives short lines. Word moves work on character
 * offsets and return to a line and column through caret_at.
 */
#include "vistral_widget_text_editor_core/cursor.hpp"

#include <algorithm>

#include "base/unicode.hpp"
#include "char_window.hpp"
#include "line_pieces.hpp"
#include "vistral_widget_text_editor_core/buffer.hpp"

namespace vistral_widget_text_editor_core::cursor {

using detail::CharWindow;

bool is_break_char(char32_t c) {
  return c == U'\n' || c == U'\r' || c == U'\v' || c == U'\f' || c == 0x85 || c == 0x2028 || c == 0x2029;
}

std::size_t caret_bound(const Buffer& b, std::size_t line) { return b.line_len_without_break(line); }

// The column limit is taken from the clamped line, so the line must be settled first; len_lines()
// must be at least 1 here.
Pos clamp_pos(const Buffer& b, Pos p) {
  const std::size_t line = std::min(p.line, b.len_lines() - 1);
  return {line, std::min(p.col, caret_bound(b, line))};
}

Pos caret_at(const Buffer& b, std::size_t offset) {
  const Pos p = b.offset_to_pos(offset);
  if (p.line + 1 < b.len_lines() && p.col > caret_bound(b, p.line)) return {p.line + 1, 0};
  return p;
}

// Skips separators first and the word after them: in "foo, bar" offset 5 goes to 3, then to 0. A
// break stops both loops, so at a line start the offset stays as it is.
std::size_t word_left_of(const Buffer& b, std::size_t p) {
  CharWindow w(b);
  p = std::min(p, w.size());
  while (p > 0 && !is_break_char(w.at(p - 1)) && !buffer::is_word_char(w.at(p - 1))) --p;
  while (p > 0 && buffer::is_word_char(w.at(p - 1))) --p;
  return p;
}

// The reverse order of word_left_of, so the result is the start of the next word: in "foo, bar"
// offset 0 goes to 3, then to 5.
std::size_t word_right_of(const Buffer& b, std::size_t p) {
  CharWindow w(b);
  const std::size_t n = w.size();
  p = std::min(p, n);
  while (p < n && buffer::is_word_char(w.at(p))) ++p;
  while (p < n && !is_break_char(w.at(p)) && !buffer::is_word_char(w.at(p))) ++p;
  return p;
}

namespace {

// Anchor handling common to every move; returns the caret brought into range.
Pos begin_move(Cursor& c, const Buffer& b, bool extend) {
  // An existing anchor is kept while extending, so the selection keeps its fixed end over several
  // moves. It must be taken before the caller overwrites the caret.
  if (!extend) {
    c.anchor.reset();
  } else if (!c.anchor) {
    c.anchor = c.caret;
  }
  return clamp_pos(b, c.caret);
}

void place(Cursor& c, Pos p) {
  c.caret = p;
  c.desired_col = p.col;
}

}  // namespace

void Cursor::move_left(const Buffer& b, bool extend) {
  const Pos p = begin_move(*this, b, extend);
  if (p.col > 0) {
    place(*this, {p.line, p.col - 1});
  } else if (p.line > 0) {
    place(*this, {p.line - 1, caret_bound(b, p.line - 1)});
  } else {
    place(*this, {0, 0});
  }
}

void Cursor::move_right(const Buffer& b, bool extend) {
  const Pos p = begin_move(*this, b, extend);
  if (p.col < caret_bound(b, p.line)) {
    place(*this, {p.line, p.col + 1});
  } else if (p.line + 1 < b.len_lines()) {
    place(*this, {p.line + 1, 0});
  } else {
    place(*this, p);
  }
}

// Reads desired_col without changing it: from column 8 over a line of 3 characters the caret shows
// at 3, then returns to 8 on a longer line.
void Cursor::move_up(const Buffer& b, bool extend) {
  const Pos p = begin_move(*this, b, extend);
  if (p.line > 0) {
    caret = {p.line - 1, std::min(caret_bound(b, p.line - 1), desired_col)};
  } else {
    caret = {0, 0};
  }
}

void Cursor::move_down(const Buffer& b, bool extend) {
  const Pos p = begin_move(*this, b, extend);
  if (p.line + 1 < b.len_lines()) {
    caret = {p.line + 1, std::min(caret_bound(b, p.line + 1), desired_col)};
  } else {
    caret = {p.line, caret_bound(b, p.line)};
  }
}

void Cursor::move_home(const Buffer& b, bool extend) {
  const Pos p = begin_move(*this, b, extend);
  const std::size_t bound = caret_bound(b, p.line);
  CharWindow w(b);
  const std::size_t start = b.pos_to_offset(p.line, 0);
  // Leading White_Space, stopping at the first other character or a line feed; never past the
  // line's own text (its break is White_Space too).
  std::size_t t = 0;
  while (t < bound && start + t < w.size()) {
    const char32_t ch = w.at(start + t);
    if (ch == U'\n' || !base::is_white_space(ch)) break;
    ++t;
  }
  // A second press toggles: with four leading spaces the caret goes to column 4, and from 4 to 0.
  if (t == p.col) t = 0;
  place(*this, {p.line, t});
}

void Cursor::move_end(const Buffer& b, bool extend) {
  const Pos p = begin_move(*this, b, extend);
  place(*this, {p.line, caret_bound(b, p.line)});
}

void Cursor::move_doc_end(const Buffer& b, bool extend) {
  begin_move(*this, b, extend);
  const std::size_t last = b.len_lines() - 1;
  place(*this, {last, caret_bound(b, last)});
}

void Cursor::move_page_up(const Buffer& b, std::size_t page, bool extend) {
  const Pos p = begin_move(*this, b, extend);
  const std::size_t line = p.line > page ? p.line - page : 0;
  caret = {line, std::min(caret_bound(b, line), desired_col)};
}

void Cursor::move_page_down(const Buffer& b, std::size_t page, bool extend) {
  const Pos p = begin_move(*this, b, extend);
  const std::size_t last = b.len_lines() - 1;
  const std::size_t line = page >= last - p.line ? last : p.line + page;
  caret = {line, std::min(caret_bound(b, line), desired_col)};
}

void Cursor::move_word_left(const Buffer& b, bool extend) {
  const Pos p = begin_move(*this, b, extend);
  place(*this, caret_at(b, word_left_of(b, b.pos_to_offset(p))));
}

void Cursor::move_word_right(const Buffer& b, bool extend) {
  const Pos p = begin_move(*this, b, extend);
  place(*this, caret_at(b, word_right_of(b, b.pos_to_offset(p))));
}

void Cursor::set_caret(const Buffer& b, std::size_t line, std::size_t col) {
  anchor.reset();
  place(*this, clamp_pos(b, {line, col}));
}

// The offsets come back in rising order even when the caret stands before the anchor; without an
// anchor the range is empty.
std::pair<std::size_t, std::size_t> Cursor::selection_range(const Buffer& b) const {
  const std::size_t c = b.pos_to_offset(caret);
  if (!anchor) return {c, c};
  const std::size_t a = b.pos_to_offset(*anchor);
  return {std::min(a, c), std::max(a, c)};
}

namespace {
// End stands for the place after the last character; class_of doesn't return it.
enum class Class { Word, Space, Break, Other, End };
Class class_of(char32_t c) {
  if (buffer::is_word_char(c)) return Class::Word;
  if (is_break_char(c)) return Class::Break;
  if (base::is_white_space(c)) return Class::Space;
  return Class::Other;
}
}  // namespace

void Cursor::select_word(const Buffer& b, std::size_t line, std::size_t col) {
  const Pos at = clamp_pos(b, {line, col});
  CharWindow w(b);
  const std::size_t n = w.size();
  const std::size_t p = b.pos_to_offset(at);
  Class cls = p == n ? Class::End : class_of(w.at(p));
  // A word ending at the caret wins over what follows: in "foo bar" column 3 selects "foo", not
  // the space.
  if (p > 0 && buffer::is_word_char(w.at(p - 1))) {
    cls = Class::Word;
  } else {
    // On a break or an empty last line there is no run to select, so only the caret is placed.
    if (cls == Class::Break || (cls == Class::End && (p == 0 || is_break_char(w.at(p - 1))))) {
      anchor.reset();
      place(*this, at);
      return;
    }
    // At the text's end the run before the caret is taken; p is above 0 here, as the test above
    // returned otherwise.
    if (cls == Class::End) cls = class_of(w.at(p - 1));
  }
  std::size_t s = p, e = p;
  while (s > 0 && class_of(w.at(s - 1)) == cls) --s;
  while (e < n && class_of(w.at(e)) == cls) ++e;
  anchor = b.offset_to_pos(s);
  place(*this, b.offset_to_pos(e));
}

void Cursor::select_paragraph(const Buffer& b, std::size_t line, std::size_t) {
  const std::size_t lines = b.len_lines();
  const std::size_t l = std::min(line, lines - 1);
  // The lines around l are read in one piece; a longer paragraph goes on line by line.
  const std::size_t lo = l > 12 ? l - 12 : 0, hi = std::min(lines, l + 13);
  const std::string near = b.rope().lines_string(lo, hi);
  const auto pieces = detail::split_lines(near, hi - lo);
  auto blank = [&](std::size_t i) {
    return i >= lo && i < hi ? detail::all_white_space(pieces[i - lo]) : detail::all_white_space(b.line(i));
  };
  std::size_t first = l, last = l;
  // A blank line is selected alone; otherwise the range grows both ways up to the nearest blank
  // line or the text's edge.
  if (!blank(l)) {
    while (first > 0 && !blank(first - 1)) --first;
    while (last + 1 < lines && !blank(last + 1)) ++last;
  }
  anchor = Pos{first, 0};
  std::size_t end = 0;
  // The last line's length comes from the piece already read when it lies in the window, and from
  // the buffer otherwise; both leave out its break.
  if (last < hi) {
    const std::string_view piece = pieces[last - lo];
    end = detail::count_chars(piece.data(), piece.size()) - detail::break_chars(piece);
  } else {
    end = caret_bound(b, last);
  }
  place(*this, {last, end});
}

}  // namespace vistral_widget_text_editor_core::cursor
