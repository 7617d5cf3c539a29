/*
 * Edits a rope buffer together with its cursor and hands each change back as a delta that can be
 * replayed or reverted. An edit reads the affected text first, changes the rope, then moves the
 * caret against the new text, and packs both cursors, both texts and the character offset. Typed
 * text, newlines and single-line tabs go through replace_selection, while the line commands mostly
 * rewrite a block of whole lines as one replacement. An empty optional means there was nothing to
 * do, and the buffer and cursor are then untouched.
 */
#include "vistral_widget_text_editor_core/ops.hpp"

#include <algorithm>
#include <vector>

#include "base/unicode.hpp"
#include "char_window.hpp"
#include "line_pieces.hpp"
#include "utf8_scan.hpp"
#include "vistral_widget_text_editor_core/buffer.hpp"

namespace vistral_widget_text_editor_core::ops {

using cursor::caret_at;
using cursor::caret_bound;

namespace {

// Rope offsets count characters and string sizes count bytes, so a length has to be converted here
// before it is added to an offset: "é" is 2 bytes but moves an offset by 1.
std::size_t chars_of(std::string_view s) { return detail::count_chars(s.data(), s.size()); }

// Returns the text itself when it is valid UTF-8, otherwise a view into holder, which receives the
// repaired copy. The holder must outlive the returned view, so callers keep it as a local beside
// it.
std::string_view checked(std::string_view text, std::string& holder) {
  if (detail::valid_utf8(text)) return text;
  holder = base::from_utf8_lossy(text);
  return holder;
}

// Replaces characters [s, e) (already in range) by text.
void replace_range(Buffer& b, std::size_t s, std::size_t e, std::string_view text) {
  // Removal comes first, which leaves s valid as the insertion point. An empty range or empty text
  // skips its call, so this also serves for a pure insertion or deletion.
  if (s < e) b.rope().remove(s, e);
  if (!text.empty()) b.rope().insert(s, text);
}

// Relies on len_lines() being at least 1, since 0 - 1 would wrap to the largest size_t.
std::size_t last_line(const Buffer& b) { return b.len_lines() - 1; }

// Sets the desired column along with the caret, so no column from an earlier position survives an
// edit.
void place(Cursor& c, Pos p) {
  c.caret = p;
  c.desired_col = p.col;
}

// Lines first..last with their breaks: where they start and end.
struct Block {
  // Line numbers first and last are both included; start and end are character offsets, with end
  // excluded.
  std::size_t first, last, start, end;
};
// Clamps both line numbers, so a cursor line past the end falls on the last line. When that line
// is included, last + 1 equals len_lines(), and the rope must answer it with the end of the text.
Block line_block(const Buffer& b, std::size_t first, std::size_t last) {
  first = std::min(first, last_line(b));
  last = std::min(last, last_line(b));
  return {first, last, b.rope().line_to_char(first), b.rope().line_to_char(last + 1)};
}

// Bytes of the leading White_Space run of a piece.
std::size_t leading_space(std::string_view piece) {
  // pos advances only once a whole code point is known to be white space, so the result falls on a
  // character boundary. Line breaks are White_Space too: "  \n" gives 3, its full size, which is
  // how toggle_line_comment recognises a blank line.
  std::size_t pos = 0;
  while (pos < piece.size()) {
    std::size_t next = pos;
    const auto cp = base::next_code_point(piece, next);
    if (!cp || !base::is_white_space(*cp)) break;
    pos = next;
  }
  return pos;
}

// Bytes of the line break that ends a line's text (0 when it has none).
std::size_t break_bytes(std::string_view line) {
  // Must come first, because n - 1 below would wrap for an empty line.
  if (line.empty()) return 0;
  const auto* p = reinterpret_cast<const unsigned char*>(line.data());
  const std::size_t n = line.size();
  if (!detail::is_break_end(p, n - 1, n)) return 0;
  if (p[n - 1] == '\n') return n >= 2 && p[n - 2] == '\r' ? 2 : 1;
  if (p[n - 1] < 0x80) return 1;
  // U+0085 is C2 85 in UTF-8, 2 bytes; the line and paragraph separators E2 80 A8 and E2 80 A9
  // take 3.
  return p[n - 1] == 0x85 ? 2 : 3;
}

EditDelta record(const Cursor& before, const Cursor& after, std::string removed, std::string inserted,
                 std::size_t offset) {
  return {before, after, std::move(removed), std::move(inserted), offset};
}

// Removes [s, p) in front of the caret, which moves to s.
EditDelta remove_before_caret(Buffer& b, Cursor& c, std::size_t s, std::size_t p) {
  // The cursor and the slice are copied before the removal, as neither can be recovered from the
  // buffer afterwards.
  const Cursor before = c;
  std::string removed = b.rope().slice(s, p);
  b.rope().remove(s, p);
  c.anchor.reset();
  // caret_at has to run after the removal, so that s is resolved against the shortened text.
  place(c, caret_at(b, s));
  return record(before, c, std::move(removed), {}, s);
}

}  // namespace

// The width matters for spaces only; a tab is one character whatever the width.
std::string indent_str(bool spaces, std::size_t width) { return spaces ? std::string(width, ' ') : "\t"; }

// Needs the buffer as it was before the edit. With removed "ab" and inserted "xyz" at offset 4, it
// erases [4, 6) and inserts at 4. The cursor is the stored one, not a recomputed one.
void EditDelta::apply(Buffer& b, Cursor& c) const {
  b.erase(offset, offset + chars_of(removed));
  // The clamp keeps the insertion point inside the text when that is shorter than the offset.
  b.insert(std::min(offset, b.len_chars()), inserted);
  c = cursor_after;
}

// Mirror of apply: it measures inserted and puts removed back, so it needs the buffer as the edit
// left it. A series of deltas must be undone newest first, because each offset refers to the text
// at the time of its own edit.
void EditDelta::undo(Buffer& b, Cursor& c) const {
  b.erase(offset, offset + chars_of(inserted));
  b.insert(std::min(offset, b.len_chars()), removed);
  c = cursor_before;
}

// Without a selection the range is empty and this is an insertion at the caret. Replacing [3, 5)
// by "xyz" leaves the caret at offset 3 + 3 = 6, behind the new text.
EditDelta replace_selection(Buffer& b, Cursor& c, std::string_view text) {
  std::string holder;
  text = checked(text, holder);
  const Cursor before = c;
  const auto [s, e] = c.selection_range(b);
  std::string removed = s < e ? b.rope().slice(s, e) : std::string();
  replace_range(b, s, e, text);
  c.anchor.reset();
  place(c, caret_at(b, std::min(s + chars_of(text), b.len_chars())));
  return record(before, c, std::move(removed), std::string(text), s);
}

std::optional<EditDelta> delete_backward(Buffer& b, Cursor& c) {
  if (c.has_selection()) return replace_selection(b, c, "");
  const std::size_t p = b.pos_to_offset(c.caret);
  if (p == 0) return std::nullopt;
  // A CR LF pair goes as one break, so the lines join.
  const std::size_t s = p >= 2 && b.rope().char_at(p - 1) == U'\n' && b.rope().char_at(p - 2) == U'\r' ? p - 2 : p - 1;
  // s is p - 1, or p - 2 across a CR LF: with the caret at offset 7 behind such a pair, [5, 7)
  // goes.
  return remove_before_caret(b, c, s, p);
}

std::optional<EditDelta> delete_forward(Buffer& b, Cursor& c) {
  if (c.has_selection()) return replace_selection(b, c, "");
  const std::size_t p = b.pos_to_offset(c.caret);
  const std::size_t n = b.len_chars();
  if (p >= n) return std::nullopt;
  // Both characters of a CR LF go together, otherwise a lone line feed would stay behind as a
  // break. With the pair at offsets 5 and 6 and the caret at 5, e is 7.
  const std::size_t e = p + 1 < n && b.rope().char_at(p) == U'\r' && b.rope().char_at(p + 1) == U'\n' ? p + 2 : p + 1;
  std::string removed = b.rope().slice(p, e);
  b.rope().remove(p, e);
  // Only text after the caret went, so the same cursor serves as before and after.
  return record(c, c, std::move(removed), {}, p);
}

std::optional<EditDelta> delete_word_backward(Buffer& b, Cursor& c) {
  if (c.has_selection()) return replace_selection(b, c, "");
  const std::size_t p = b.pos_to_offset(c.caret);
  if (p == 0) return std::nullopt;
  // The range removed is [q, p), so word_left_of must not return an offset above p; equality means
  // there is nothing to take.
  const std::size_t q = cursor::word_left_of(b, p);
  if (q == p) return std::nullopt;
  return remove_before_caret(b, c, q, p);
}

std::optional<EditDelta> delete_word_forward(Buffer& b, Cursor& c) {
  if (c.has_selection()) return replace_selection(b, c, "");
  const std::size_t p = b.pos_to_offset(c.caret);
  if (p >= b.len_chars()) return std::nullopt;
  const std::size_t q = cursor::word_right_of(b, p);
  if (q == p) return std::nullopt;
  const Cursor before = c;
  std::string removed = b.rope().slice(p, q);
  b.rope().remove(p, q);
  c.anchor.reset();
  return record(before, c, std::move(removed), {}, p);
}

EditDelta insert_newline_auto_indent(Buffer& b, Cursor& c) {
  std::string text = "\n";
  // A caret line outside the text has no indentation to copy and gets a bare line feed.
  if (c.caret.line < b.len_lines()) {
    detail::CharWindow w(b);
    // Copies the leading spaces and tabs of the caret's line: on "\t  x" the inserted text becomes
    // "\n\t  ". A line break is neither of the two and stops the scan, so only the end of the text
    // needs a bound.
    for (std::size_t i = b.rope().line_to_char(c.caret.line); i < w.size(); ++i) {
      const char32_t ch = w.at(i);
      if (ch != U' ' && ch != U'\t') break;
      text += static_cast<char>(ch);
    }
  }
  return replace_selection(b, c, text);
}

EditDelta indent_or_insert_tab(Buffer& b, Cursor& c, bool spaces, std::size_t width) {
  const std::string unit = indent_str(spaces, width);
  // Only a selection that spans lines indents the block; in the other cases the unit is handled
  // like typed text and replaces what is selected.
  if (!c.anchor || c.anchor->line == c.caret.line) return replace_selection(b, c, unit);
  const Cursor before = c;
  const Block blk = line_block(b, std::min(c.anchor->line, c.caret.line), std::max(c.anchor->line, c.caret.line));
  std::string old = b.rope().slice(blk.start, blk.end);
  std::string now;
  now.reserve(old.size() + unit.size() * (blk.last - blk.first + 1));
  for (std::string_view piece : detail::split_lines(old, blk.last - blk.first + 1)) {
    now += unit;
    now += piece;
  }
  replace_range(b, blk.start, blk.end, now);
  const std::size_t grow = unit.size();  // spaces or one tab: one byte per character
  // Each line of the block got the unit, empty ones included, so both ends move by the same amount
  // and the selection still covers the same text: with 4 spaces, columns 2 and 7 become 6 and 11.
  c.anchor->col += grow;
  c.caret.col += grow;
  c.desired_col = c.caret.col;
  return record(before, c, std::move(old), std::move(now), blk.start);
}

std::optional<EditDelta> dedent(Buffer& b, Cursor& c, bool spaces, std::size_t width) {
  if (spaces && width == 0) return std::nullopt;
  const Pos caret = cursor::clamp_pos(b, c.caret);
  const std::size_t first = c.anchor ? std::min(c.anchor->line, c.caret.line) : c.caret.line;
  const std::size_t last = c.anchor ? std::max(c.anchor->line, c.caret.line) : c.caret.line;
  const Block blk = line_block(b, first, last);
  const std::string old = b.rope().slice(blk.start, blk.end);
  const std::vector<std::string_view> pieces = detail::split_lines(old, blk.last - blk.first + 1);
  // What each line loses, in bytes. Only spaces and tabs are cut, one byte per character, so the
  // same numbers serve as character counts and columns.
  std::vector<std::size_t> cut(pieces.size(), 0);
  std::size_t total = 0;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    const std::string_view piece = pieces[i];
    // Space mode takes up to width spaces and leaves a leading tab alone; tab mode takes exactly
    // one tab and leaves spaces alone. With width 4, "  a" loses 2 and six leading spaces lose 4.
    if (spaces) {
      while (cut[i] < width && cut[i] < piece.size() && piece[cut[i]] == ' ') ++cut[i];
    } else if (!piece.empty() && piece[0] == '\t') {
      cut[i] = 1;
    }
    total += cut[i];
  }
  if (total == 0) return std::nullopt;
  const Cursor before = c;
  // Each of caret and anchor moves left by what its own line lost.
  auto shift = [&](Pos p) {
    const std::size_t line = std::min(p.line, last_line(b));
    const std::size_t lost = line >= blk.first && line <= blk.last ? cut[line - blk.first] : 0;
    // A caret at column 6 on a line that lost 4 goes to 2; at column 3 it goes to 0, since the
    // unsigned subtraction would wrap.
    return Pos{line, p.col > lost ? p.col - lost : 0};
  };
  const Pos new_caret = shift(caret);
  const std::optional<Pos> new_anchor = c.anchor ? std::optional<Pos>(shift(*c.anchor)) : std::nullopt;
  std::optional<EditDelta> out;
  // For a single line the delta holds just the cut characters; with several lines the cuts lie
  // apart, so one delta has to cover the whole block.
  if (pieces.size() == 1) {
    std::string removed(old.substr(0, cut[0]));
    b.rope().remove(blk.start, blk.start + cut[0]);
    // c still holds the old cursor here; the final one is written to cursor_after below, once the
    // positions are clamped.
    out = record(before, c, std::move(removed), {}, blk.start);
  } else {
    std::string now;
    now.reserve(old.size() - total);
    for (std::size_t i = 0; i < pieces.size(); ++i) now += pieces[i].substr(cut[i]);
    replace_range(b, blk.start, blk.end, now);
    out = record(before, c, old, std::move(now), blk.start);
  }
  // Taking the indentation off a line behind a lone CR can pair that CR with a line feed and so
  // join two lines: positions are brought into the text as it is now.
  c.caret = cursor::clamp_pos(b, new_caret);
  c.desired_col = c.caret.col;
  if (new_anchor) c.anchor = cursor::clamp_pos(b, *new_anchor);
  out->cursor_after = c;
  return out;
}

// Takes the prefix off when each non-blank line starts with it behind its indentation, otherwise
// adds it to all of them. In a mixed block the commented lines get a second prefix, so toggling
// again restores the mix.
std::optional<EditDelta> toggle_line_comment(Buffer& b, Cursor& c, std::string_view prefix_in) {
  std::string holder;
  const std::string_view prefix = checked(prefix_in, holder);
  if (prefix.empty()) return std::nullopt;
  const auto [s, e] = c.selection_range(b);
  const std::size_t first = b.char_to_line(s);
  const std::size_t last = s < e ? b.char_to_line(e - 1) : first;
  const Block blk = line_block(b, first, last);
  std::string old = b.rope().slice(blk.start, blk.end);
  const std::vector<std::string_view> pieces = detail::split_lines(old, blk.last - blk.first + 1);
  std::vector<bool> blank(pieces.size());
  bool commented = true;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    const std::size_t lead = leading_space(pieces[i]);
    blank[i] = lead == pieces[i].size();
    if (!blank[i] && !pieces[i].substr(lead).starts_with(prefix)) commented = false;
  }
  std::string now;
  now.reserve(old.size() + pieces.size() * (prefix.size() + 1));
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    const std::string_view piece = pieces[i];
    if (blank[i]) {
      now += piece;
      continue;
    }
    const std::size_t lead = leading_space(piece);
    now += piece.substr(0, lead);
    std::string_view rest = piece.substr(lead);
    if (commented) {
      rest.remove_prefix(prefix.size());
      // One space goes with the prefix, as adding puts one there. With prefix "//", both "// x"
      // and "//x" become "x".
      if (rest.starts_with(' ')) rest.remove_prefix(1);
    } else {
      now += prefix;
      now += ' ';
    }
    now += rest;
  }
  // Adding lengthens a line and removing shortens it, so the texts are equal only when all lines
  // are blank.
  if (now == old) return std::nullopt;
  const Cursor before = c;
  replace_range(b, blk.start, blk.end, now);
  const std::size_t line = std::min(c.caret.line, last_line(b));
  c.anchor.reset();
  place(c, {line, std::min(caret_bound(b, line), c.caret.col)});
  return record(before, c, std::move(old), std::move(now), blk.start);
}

EditDelta duplicate_line(Buffer& b, Cursor& c) {
  const std::size_t line = std::min(c.caret.line, last_line(b));
  const std::string t = b.line(line);
  // The line's text includes its break, so this is the start of the next line, or the end of the
  // text for the last line.
  const std::size_t at = b.rope().line_to_char(line) + chars_of(t);
  // A line with a break is copied as it is; the last line gets a joining line feed, or a CR where
  // it is empty behind a lone CR (a line feed would make a CR LF pair with it and no new line).
  const bool behind_cr = t.empty() && at > 0 && b.rope().char_at(at - 1) == U'\r';
  // For "ab\n" with a line below, "ab\n" is inserted again; for a last line "ab" it is "\nab".
  const std::string ins = line + 1 < b.len_lines() ? t : (behind_cr ? "\r" : "\n") + t;
  const Cursor before = c;
  b.rope().insert(at, ins);
  c.anchor.reset();
  place(c, {line + 1, std::min(caret_bound(b, line + 1), c.caret.col)});
  return record(before, c, {}, ins, at);
}

// Only computes the swap and leaves the buffer alone; move_line applies it. The last line has no
// partner below and gives an empty result.
std::optional<LineSwap> swap_lines_text(const Buffer& b, std::size_t line) {
  if (line + 1 >= b.len_lines()) return std::nullopt;
  const std::string a = b.line(line);
  const std::string bl = b.line(line + 1);
  LineSwap s;
  s.offset = b.rope().line_to_char(line);
  s.old_text = a + bl;
  if (line + 2 < b.len_lines()) {
    s.new_text = bl + a;
  } else {
    // B is the last line: it takes A's break, and A goes last without one.
    const std::size_t k = break_bytes(a);
    // With A "one\n" and B "two", k is 1 and the result is "two" + "\n" + "one", so the pair keeps
    // its number of breaks.
    s.new_text = bl + a.substr(a.size() - k) + a.substr(0, a.size() - k);
  }
  return s;
}

namespace {
std::optional<EditDelta> move_line(Buffer& b, Cursor& c, bool up) {
  const std::size_t line = std::min(c.caret.line, last_line(b));
  if (up && line == 0) return std::nullopt;
  const auto sw = swap_lines_text(b, up ? line - 1 : line);
  if (!sw) return std::nullopt;
  const Cursor before = c;
  replace_range(b, sw->offset, sw->offset + chars_of(sw->old_text), sw->new_text);
  const std::size_t to = up ? line - 1 : line + 1;
  c.anchor.reset();
  // A lone CR in front of the pair can take up a moved line feed and leave one line less.
  place(c, cursor::clamp_pos(b, {to, c.caret.col}));
  return record(before, c, sw->old_text, sw->new_text, sw->offset);
}
}  // namespace

std::optional<EditDelta> move_line_up(Buffer& b, Cursor& c) { return move_line(b, c, true); }
std::optional<EditDelta> move_line_down(Buffer& b, Cursor& c) { return move_line(b, c, false); }

}  // namespace vistral_widget_text_editor_core::ops
