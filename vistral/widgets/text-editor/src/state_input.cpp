// Keys, clipboard commands, pointer, multi-click and the input method on the editor state.
#include <algorithm>
#include <cmath>

#include "base/num.hpp"
#include "base/unicode.hpp"
#include "text_util.hpp"
#include "vistral_widget_text_editor/state.hpp"

namespace vistral_widget_text_editor::state {

namespace core = vistral_widget_text_editor_core;
using core::clipboard::Clipboard;
using core::cursor::caret_at;
using core::cursor::caret_bound;
using core::cursor::clamp_pos;
using entrada::KeyEvent;
using entrada::TeclaNombrada;

namespace {

// Covers the controls below the space, DEL at 0x7F and the block up to 0x9F. Tab, CR and LF count
// as controls too.
bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

// What a single-line field takes of a pasted or committed text: every line break (a CR LF pair
// as two spaces) and every tab become a space, other control characters go.
std::string single_line_filter(std::string_view text) {
  std::u32string out;
  for (const char32_t c : base::to_u32(text)) {
    // Tested before is_control, which would otherwise drop tabs and line breaks instead of turning
    // them into spaces. "a", CR LF, "b", tab, "c" becomes "a", two spaces, "b", one space, "c".
    if (c == U'\t' || core::cursor::is_break_char(c)) {
      out += U' ';
    } else if (!is_control(c)) {
      out += c;
    }
  }
  return base::to_utf8(out);
}

bool is_quote(char32_t c) { return c == U'"' || c == U'\'' || c == U'`'; }
bool is_closer(char32_t c) { return c == U')' || c == U']' || c == U'}'; }

}  // namespace

// --- single edits at the primary cursor ----------------------------------------------------------

std::vector<EditorState::Offsets> EditorState::extra_offsets() const {
  // Call this before changing the buffer, since positions are resolved against the current text.
  // Entry i belongs to extra_cursors[i], and follow_extras pairs them by that index.
  std::vector<Offsets> out;
  out.reserve(extra_cursors.size());
  for (const Cursor& c : extra_cursors) {
    out.push_back({buffer.pos_to_offset(c.caret),
                   c.anchor ? std::optional<std::size_t>(buffer.pos_to_offset(*c.anchor)) : std::nullopt});
  }
  return out;
}

// Call this after the buffer has changed, with offsets taken before it. Inserting 3 characters at
// offset 10 moves a caret from 15 to 18.
void EditorState::follow_extras(const std::vector<Offsets>& before, std::size_t o, std::size_t removed,
                                std::size_t inserted) {
  for (std::size_t i = 0; i < before.size() && i < extra_cursors.size(); ++i) {
    Cursor& c = extra_cursors[i];
    const Pos p = caret_at(buffer, detail::follow(before[i].caret, o, removed, inserted));
    // A caret whose line and column did not change keeps its desired_col, so vertical moves still
    // aim at the old column.
    if (p != c.caret) {
      c.caret = p;
      c.desired_col = p.col;
    }
    if (before[i].anchor) c.anchor = caret_at(buffer, detail::follow(*before[i].anchor, o, removed, inserted));
  }
  // Merging may shift the indices of extra_cursors, so the offsets in before must not be used
  // again afterwards.
  dedupe_cursors();
}

// Unlike registrar_edicion, this leaves version alone. For key commands apply_key_with_clipboard
// raises it once the key reports kEdited.
void EditorState::record_primary(EditDelta record, const std::vector<Offsets>& extras_before, bool coalesce) {
  follow_extras(extras_before, record.offset, detail::count_chars(record.removed),
                detail::count_chars(record.inserted));
  pending_edits.push(compute_input_edit(record));
  undo.push_coalesce(std::move(record), coalesce);
}

// --- keys ----------------------------------------------------------------------------------------

int EditorState::apply_key(const KeyEvent& ev) {
  core::clipboard::NullClipboard none;
  return apply_key_with_clipboard(ev, none);
}

int EditorState::apply_key_with_clipboard(const KeyEvent& ev, Clipboard& cb) {
  const std::size_t line_before = cursor.caret.line;
  const int result = dispatch_key(ev, cb);
  // One step per key, however many cursors edited. The highlight cache compares this number, so a
  // command that changes text must return kEdited.
  if (result == kEdited) ++version;
  // Snapping clears the anchor, so it is left out while the primary cursor has a selection.
  if (result != kIgnored && !guard_lines.empty() && !cursor.has_selection()) {
    const std::size_t now = cursor.caret.line;
    // The direction the caret travelled decides the side, so moving down passes over a guard
    // instead of bouncing back above it.
    snap_off_guards(now > line_before ? 1 : now < line_before ? -1 : 0);
  }
  return result;
}

int EditorState::dispatch_key(const KeyEvent& ev, Clipboard& cb) {
  if (ev.released) return kIgnored;
  const entrada::Modifiers& m = ev.modifiers;
  const bool command = m.ctrl || m.meta;
  const bool extend = m.shift;
  // Must come before soft wrap is queried and rows are counted, because an earlier edit may have
  // outdated the map.
  refresh_stale_wrap_map();
  const bool wrap = soft_wrap_active();
  const auto* named = std::get_if<entrada::Nombrada>(&ev.key);
  auto edit = [&](EditOp op) { return apply_edit_all(op) ? kEdited : kIgnored; };
  auto move = [&](MoveOp op) {
    apply_move_all(op, extend);
    return kHandled;
  };
  // Capped to the signed range so that the page size can be negated for PageUp.
  const auto page = static_cast<std::int64_t>(std::min<std::size_t>(options.page_lines, INT64_MAX));
  // Vertical moves and row edges go by wrapped rows while soft wrap is active, else by lines.
  auto rows = [&](std::int64_t n, MoveOp by_lines) {
    if (!wrap) return move(by_lines);
    mover_renglones(n, extend);
    return kHandled;
  };
  auto edge = [&](bool to_end, MoveOp by_lines) {
    if (!wrap) return move(by_lines);
    borde_de_renglon(to_end, extend);
    return kHandled;
  };

  if (named) {
    const TeclaNombrada k = named->tecla;
    if (k == TeclaNombrada::Escape) {
      // With no extra cursors Escape is reported as ignored, so the caller can tell that nothing
      // was done with it.
      if (extra_cursors.empty()) return kIgnored;
      extra_cursors.clear();
      return kHandled;
    }
    // Keys that act the same with and without command.
    switch (k) {
      case TeclaNombrada::Enter:
        if (options.single_line) return kIgnored;
        apply_edit_all(EditOp::NewLine);
        return kEdited;
      case TeclaNombrada::Tab: return edit(m.shift ? EditOp::Dedent : EditOp::Indent);
      case TeclaNombrada::PageUp: return rows(-page, MoveOp::PageUp);
      case TeclaNombrada::PageDown: return rows(page, MoveOp::PageDown);
      default: break;
    }
    if (!command) {
      switch (k) {
        case TeclaNombrada::Backspace: return edit(EditOp::DeleteBefore);
        case TeclaNombrada::Delete: return edit(EditOp::DeleteAfter);
        case TeclaNombrada::Home: return edge(false, MoveOp::Home);
        case TeclaNombrada::End: return edge(true, MoveOp::End);
        case TeclaNombrada::ArrowUp:
          // Alt turns the arrow from a caret move into an edit that moves the line itself.
          return m.alt ? edit(EditOp::LineUp) : rows(-1, MoveOp::Up);
        case TeclaNombrada::ArrowDown:
          return m.alt ? edit(EditOp::LineDown) : rows(1, MoveOp::Down);
        case TeclaNombrada::ArrowLeft: return move(MoveOp::Left);
        case TeclaNombrada::ArrowRight: return move(MoveOp::Right);
        default: return insert_text(ev.text);  // Space, Insert and the keys without a meaning here
      }
    }
    switch (k) {
      case TeclaNombrada::Backspace: return edit(EditOp::DeleteWordBefore);
      case TeclaNombrada::Delete: return edit(EditOp::DeleteWordAfter);
      case TeclaNombrada::Home: return move(MoveOp::DocStart);
      case TeclaNombrada::End: return move(MoveOp::DocEnd);
      case TeclaNombrada::ArrowLeft: return move(MoveOp::WordLeft);
      case TeclaNombrada::ArrowRight: return move(MoveOp::WordRight);
      case TeclaNombrada::ArrowUp:
      case TeclaNombrada::ArrowDown: {
        const bool up = k == TeclaNombrada::ArrowUp;
        if (!m.alt) return rows(up ? -1 : 1, up ? MoveOp::Up : MoveOp::Down);
        // A cursor above or below the primary caret, at its desired column.
        const std::size_t line = std::min(cursor.caret.line, buffer.len_lines() - 1);
        // There is no line above the first or below the last to put a cursor on.
        if (up ? line == 0 : line + 1 >= buffer.len_lines()) return kIgnored;
        // The primary caret stays where it is. add_cursor_at clamps the column to the target line
        // and adds nothing if a cursor already stands there.
        add_cursor_at(up ? line - 1 : line + 1, cursor.desired_col);
        return kHandled;
      }
      default: return kIgnored;
    }
  }

  // Every path through the named-key block returns, so the key can only be a character here.
  const std::string& chars = std::get<entrada::Caracter>(ev.key).texto;
  if (!command) return insert_text(ev.text);
  // size() counts bytes, so only one-byte characters pass and chars[0] below is the whole
  // character.
  if (chars.size() != 1) return kIgnored;
  // Shift may deliver a capital, so the letter is lowered first. Z with shift then reaches case
  // 'z', where the modifier selects redo.
  const char c = static_cast<char>(base::to_lower_ascii(chars)[0]);
  switch (c) {
    case 'a':
      if (m.alt) return kIgnored;
      select_all();
      return kHandled;
    case 'c': {
      const auto sel = selected_text();
      if (!sel) return kIgnored;
      cb.set(*sel);
      return kHandled;
    }
    case 'd':
      // A copied line would bring a line break into a single-line field.
      if (options.single_line) return kIgnored;
      return edit(EditOp::DuplicateLine);
    case 'v': return paste(cb);
    case 'x': return cut(cb);
    case 'y': return undo_redo(true);
    case 'z': return undo_redo(m.shift);
    case '/': return edit(EditOp::Comment);
    default: return kIgnored;
  }
}

int EditorState::paste(Clipboard& cb) {
  std::optional<std::string> text = cb.get();
  if (!text || text->empty()) return kIgnored;
  if (options.single_line) {
    *text = single_line_filter(*text);
    // Text made up only of dropped control characters comes out empty, and inserting it would
    // still replace the selection.
    if (text->empty()) return kIgnored;
  }
  const auto extras = extra_offsets();
  // Only the primary cursor receives the paste. The extra cursors are shifted along with the text
  // by record_primary.
  EditDelta rec = core::ops::replace_selection(buffer, cursor, *text);
  record_primary(std::move(rec), extras, false);
  return kEdited;
}

int EditorState::cut(Clipboard& cb) {
  const auto sel = selected_text();
  if (!sel) return kIgnored;
  // A clipboard that keeps nothing would lose the text for good.
  if (!cb.keeps_text()) return kIgnored;
  // The text goes to the clipboard before it is removed from the buffer.
  cb.set(*sel);
  const auto extras = extra_offsets();
  EditDelta rec = core::ops::replace_selection(buffer, cursor, "");
  // Passing false asks the history not to join the cut with the edit before it.
  record_primary(std::move(rec), extras, false);
  return kEdited;
}

int EditorState::undo_redo(bool redo) {
  const auto extras = extra_offsets();
  if (redo) {
    if (!undo.redo(buffer, cursor)) return kIgnored;
    // A redone record now ends the undo list, and an undone one ends the redo list, so each branch
    // reads the change it has just made from there.
    const EditDelta& rec = undo.undo_list().back();
    follow_extras(extras, rec.offset, detail::count_chars(rec.removed), detail::count_chars(rec.inserted));
    pending_edits.push(compute_input_edit(rec));
  } else {
    if (!undo.undo(buffer, cursor)) return kIgnored;
    const EditDelta& rec = undo.redo_list().back();
    // Undoing is the record's change the other way round.
    const EditDelta back{rec.cursor_after, rec.cursor_before, rec.inserted, rec.removed, rec.offset};
    follow_extras(extras, back.offset, detail::count_chars(back.removed), detail::count_chars(back.inserted));
    pending_edits.push(compute_input_edit(back));
  }
  // A record keeps the cursor as it was, and that may have lain past the text (a stale caret that
  // the edit itself brought into range).
  cursor.caret = clamp_pos(buffer, cursor.caret);
  if (cursor.anchor) cursor.anchor = clamp_pos(buffer, *cursor.anchor);
  return kEdited;
}

int EditorState::insert_text(const std::optional<std::string>& text) {
  if (!text || text->empty()) return kIgnored;
  const std::u32string chars = base::to_u32(*text);
  // One control character rejects the whole text, whereas pasted text for a single-line field is
  // filtered instead.
  if (std::any_of(chars.begin(), chars.end(), is_control)) return kIgnored;
  // U+2028 and U+2029 are no control characters but end lines all the same.
  if (options.single_line && std::any_of(chars.begin(), chars.end(), core::cursor::is_break_char)) return kIgnored;
  // Pairing handles one typed character at one caret. Longer texts, selections and multiple
  // cursors take the plain insertion at the end.
  if (options.auto_pairs && !options.single_line && extra_cursors.empty() && !cursor.has_selection() &&
      chars.size() == 1) {
    const char32_t c = chars[0];
    const std::size_t at = buffer.pos_to_offset(cursor.caret);
    const std::optional<char32_t> next = buffer.char_at(at);
    const std::optional<char32_t> prev = at > 0 ? buffer.char_at(at - 1) : std::nullopt;
    // Steps over a closer that is already there: typing ) between ( and ) only moves the caret. No
    // text changes, hence kHandled. At the end of the text next is empty and never equals c.
    if ((is_closer(c) || is_quote(c)) && next == c) {
      cursor.move_right(buffer, false);
      return kHandled;
    }
    std::optional<char32_t> partner;
    if (c == U'(') partner = U')';
    if (c == U'[') partner = U']';
    if (c == U'{') partner = U'}';
    // A quote after a letter or digit is taken as is, so the apostrophe in "don't" does not bring
    // a second one.
    if (is_quote(c) && !(prev && base::is_alphanumeric(*prev))) partner = c;
    // In front of a word character only the opener is typed, so ( before foo does not become
    // ()foo. At the end of the text a pair is allowed.
    if (partner && !(next && core::buffer::is_word_char(*next))) {
      insert_pair(c, *partner);
      return kEdited;
    }
  }
  // Typed text may join the previous undo record only with a single cursor. With several,
  // neighbouring records belong to different places in the text.
  apply_edit_all_co(*text, extra_cursors.empty());
  return kEdited;
}

void EditorState::insert_pair(char32_t open, char32_t close) {
  const auto extras = extra_offsets();
  // Copied before the edit because the record needs the cursor from both sides of it.
  const Cursor before = cursor;
  const std::size_t o = buffer.pos_to_offset(cursor.caret);
  std::string pair;
  base::append_utf8(pair, open);
  base::append_utf8(pair, close);
  buffer.insert(o, pair);
  cursor.anchor.reset();
  // Offsets count characters, not bytes, so one step passes the opener whatever its UTF-8 length.
  // A pair inserted at 5 leaves the caret at 6, between the two.
  cursor.caret = caret_at(buffer, o + 1);
  cursor.desired_col = cursor.caret.col;
  // Both characters share one record, so a single undo removes the pair.
  record_primary(EditDelta{before, cursor, "", pair, o}, extras, false);
}

// --- pointer -------------------------------------------------------------------------------------

void EditorState::set_caret_at(std::size_t line, std::size_t col) {
  cursor.set_caret(buffer, line, col);
  if (!guard_lines.empty()) snap_cursor_off_guard(cursor, buffer, guard_lines, 0);
}

void EditorState::extend_selection_to(std::size_t line, std::size_t col) {
  const Pos p = clamp_pos(buffer, {line, col});
  // The anchor is set only once. Later calls move just the caret, so a selection can shrink and
  // grow out on the other side.
  if (!cursor.anchor) cursor.anchor = cursor.caret;
  cursor.caret = p;
  cursor.desired_col = p.col;
}

void EditorState::select_word_at(std::size_t line, std::size_t col) { cursor.select_word(buffer, line, col); }

void EditorState::select_paragraph_at(std::size_t line, std::size_t col) {
  cursor.select_paragraph(buffer, line, col);
}

void EditorState::register_click_at(std::size_t line, std::size_t col, std::chrono::steady_clock::time_point instant) {
  using std::chrono::milliseconds;
  bool continues = false;
  if (last_click.instant && line == last_click.pos.line) {
    // A clock that went back counts as no time passed.
    const auto passed = instant > *last_click.instant ? instant - *last_click.instant
                                                      : std::chrono::steady_clock::duration::zero();
    // Columns are unsigned, so the smaller is always subtracted from the larger to avoid wrapping
    // round.
    const std::size_t dc = col > last_click.pos.col ? col - last_click.pos.col : last_click.pos.col - col;
    // Time and distance are measured from the previous click, not the first of the series. Exactly
    // 450 ms or one column away still continues it.
    continues = passed <= milliseconds(450) && dc <= 1;
  }
  // The count runs 1, 2, 3 and back to 1, since 3 % 3 + 1 = 1: a fourth quick click places the
  // caret again.
  last_click.count = continues ? static_cast<std::uint8_t>(last_click.count % 3 + 1) : 1;
  switch (last_click.count) {
    case 2: select_word_at(line, col); break;
    case 3: select_paragraph_at(line, col); break;
    default: set_caret_at(line, col); break;
  }
  last_click.instant = instant;
  last_click.pos = {line, col};
  // Forgetting the origin makes the next pointer_drag start afresh, even from the very same point.
  drag.origin.reset();
}

void EditorState::register_click(std::size_t line, std::size_t col) {
  register_click_at(line, col, std::chrono::steady_clock::now());
}

Pos EditorState::pos_en(const geometria::Viewport& v, float x, float y) const {
  // The floor keeps the width above zero, and fmax also yields 0.01 when the width is NaN.
  geometria::Monoespaciada m(std::fmax(v.metrics.char_width, 0.01f));
  return v.pos_en(disposicion(v.metrics), *this, m, x, y);
}

void EditorState::click_en_at(const geometria::Viewport& v, float x, float y,
                              std::chrono::steady_clock::time_point instant) {
  // Refreshes the wrap map for this width first, as pos_en is const and uses whatever map is
  // stored.
  preparar_ajuste(v.width, v.metrics);
  const Pos p = pos_en(v, x, y);
  register_click_at(p.line, p.col, instant);
}

void EditorState::click_en(const geometria::Viewport& v, float x, float y) {
  click_en_at(v, x, y, std::chrono::steady_clock::now());
}

void EditorState::arrastrar_a(const geometria::Viewport& v, float x, float y) {
  preparar_ajuste(v.width, v.metrics);
  const Pos p = pos_en(v, x, y);
  extend_selection_to(p.line, p.col);
}

// Here x and y are the point where the drag began and stay the same for the whole gesture, while
// dx and dy are steps since the last call, summed in drag.
void EditorState::pointer_drag(const geometria::EditorMetrics& m, float x, float y, float dx, float dy) {
  const std::size_t top = scroll.top_row;
  auto line_at = [&](float py) {
    const std::size_t rows = base::sat_cast<std::size_t>(std::floor(std::fmax(0.0f, py - geometria::kInsetTop) / m.line_height));
    // Saturates instead of wrapping. The line is clamped to the text later, by set_caret or by the
    // min below.
    return rows > SIZE_MAX - top ? SIZE_MAX : top + rows;
  };
  auto col_at = [&](float px) {
    // Adding a half picks the nearest gap between characters. With a width of 8, a point 11 pixels
    // in gives column 1 and one 13 pixels in gives column 2.
    return base::sat_cast<std::size_t>(std::floor(std::fmax(0.0f, px - geometria::kInsetLeft) / m.char_width + 0.5f));
  };
  // A different starting point marks a new drag: the caret goes there and the sums return to zero
  // before this step is added.
  if (!drag.origin || drag.origin->first != x || drag.origin->second != y) {
    cursor.set_caret(buffer, line_at(y), col_at(x));
    if (!guard_lines.empty()) snap_cursor_off_guard(cursor, buffer, guard_lines, 0);
    drag.origin = std::pair{x, y};
    drag.dx = 0;
    drag.dy = 0;
  }
  drag.dx += dx;
  drag.dy += dy;
  const std::size_t line = std::min(line_at(y + drag.dy), buffer.len_lines() - 1);
  // Set after the caret was placed at the start point, so the selection begins where the drag did.
  if (!cursor.anchor) cursor.anchor = cursor.caret;
  const std::size_t col = std::min(col_at(x + drag.dx), caret_bound(buffer, line));
  cursor.caret = {line, col};
  cursor.desired_col = col;
}

// --- input method --------------------------------------------------------------------------------

int EditorState::apply_ime_event(const entrada::ImeEvent& ev) {
  auto clear = [&]() {
    const bool had = preedit.has_value();
    preedit.reset();
    return had ? kHandled : kIgnored;
  };
  if (std::holds_alternative<entrada::ImeEnabled>(ev)) return kIgnored;
  if (const auto* p = std::get_if<entrada::ImePreedit>(&ev)) {
    // An empty composition means there is nothing left to show, so it ends the preedit instead of
    // storing a blank one.
    if (p->text.empty()) return clear();
    // The composed text is kept beside the buffer, so version and undo stay untouched until a
    // commit.
    preedit = Preedit{p->cursor, p->text};
    return kHandled;
  }
  if (const auto* c = std::get_if<entrada::ImeCommit>(&ev)) {
    std::string text = options.single_line ? single_line_filter(c->text) : c->text;
    // A commit that filters down to nothing still ends the composition, but leaves any selection
    // in place.
    if (text.empty()) return clear();
    preedit.reset();
    apply_edit_all_co(text, false);
    // Input method events do not pass through apply_key_with_clipboard, so version is raised here.
    ++version;
    return kEdited;
  }
  return clear();  // disabled
}

}  // namespace vistral_widget_text_editor::state
