#include "vistral_widget_text_editor/state.hpp"

#include <algorithm>
#include <limits>

#include "text_util.hpp"

namespace vistral_widget_text_editor::state {

namespace core = vistral_widget_text_editor_core;
using core::cursor::caret_at;
using core::cursor::caret_bound;

// --- pending parser edits ------------------------------------------------------------------------

void PendingEdits::push(const InputEdit& e) {
  if (edits_.size() >= kCap) {
    edits_.clear();
    edits_.shrink_to_fit();
    stale_ = true;
  }
  edits_.push_back(e);
}

void PendingEdits::drop_all() {
  edits_.clear();
  stale_ = true;
}

PendingEdits::Taken PendingEdits::take() {
  Taken t{std::move(edits_), stale_};
  edits_ = {};
  stale_ = false;
  return t;
}

// --- text and selection --------------------------------------------------------------------------

EditorState EditorState::with_options(EditorOptions options) {
  EditorState s;
  s.options = std::move(options);
  return s;
}

void EditorState::set_text(std::string_view text) {
  buffer.set_text(text);
  guard_lines.clear();
  extra_cursors.clear();
  preedit.reset();
  pending_edits.drop_all();
  // No edit describes the new text: every tree parsed for the old one goes.
  syntax_tree.reset();
  core::highlight::invalidate_tree_cache(core::highlight::Language::Rust);
  core::highlight::invalidate_tree_cache(core::highlight::Language::Python);
  const std::size_t last = buffer.len_lines() - 1;
  cursor = Cursor{};
  cursor.caret = {last, caret_bound(buffer, last)};
  cursor.desired_col = cursor.caret.col;
  undo.clear();
  ++version;
}

std::optional<std::string> EditorState::line(std::size_t index) const {
  if (index >= buffer.len_lines()) return std::nullopt;
  const std::size_t start = buffer.rope().line_to_char(index);
  return buffer.slice(start, start + buffer.line_len_without_break(index));
}

std::optional<std::string> EditorState::selected_text() const {
  if (!cursor.has_selection()) return std::nullopt;
  const auto [s, e] = cursor.selection_range(buffer);
  if (s >= e) return std::nullopt;
  return buffer.slice(s, e);
}

void EditorState::select_all() {
  extra_cursors.clear();
  const std::size_t last = buffer.len_lines() - 1;
  cursor.anchor = Pos{0, 0};
  cursor.caret = {last, caret_bound(buffer, last)};
  cursor.desired_col = cursor.caret.col;
}

// --- cursors -------------------------------------------------------------------------------------

void EditorState::add_cursor_at(std::size_t line, std::size_t col) {
  const Pos p = core::cursor::clamp_pos(buffer, {line, col});
  if (cursor.caret == p) return;
  for (const Cursor& c : extra_cursors) {
    if (c.caret == p) return;
  }
  extra_cursors.push_back(Cursor{std::nullopt, p, p.col});
}

void EditorState::dedupe_cursors() {
  if (extra_cursors.empty()) return;
  // Sorting by caret and then by index finds every repeat in one pass: of equal carets the one
  // that comes first (the primary before any extra) is kept.
  std::vector<std::pair<Pos, std::size_t>> order;
  order.reserve(extra_cursors.size() + 1);
  order.emplace_back(cursor.caret, 0);
  for (std::size_t i = 0; i < extra_cursors.size(); ++i) order.emplace_back(extra_cursors[i].caret, i + 1);
  std::sort(order.begin(), order.end());
  std::vector<char> drop(extra_cursors.size() + 1, 0);
  bool any = false;
  for (std::size_t k = 1; k < order.size(); ++k) {
    if (order[k].first == order[k - 1].first) {
      drop[order[k].second] = 1;
      any = true;
    }
  }
  if (!any) return;
  std::size_t w = 0;
  for (std::size_t i = 0; i < extra_cursors.size(); ++i) {
    if (!drop[i + 1]) extra_cursors[w++] = std::move(extra_cursors[i]);
  }
  extra_cursors.resize(w);
}

// --- the multi-cursor steps ----------------------------------------------------------------------

namespace {

// Caret and anchor offsets of every cursor during one descending pass, so that each follows the
// edits made at the other cursors. Cursors already handled lie above almost every later edit: such
// an edit only adds to their common shift (kept modulo 2^64, every offset being stored less the
// shift). Cursors not handled yet lie below almost every edit and need nothing. Only an edit that
// reaches into either range (overlapping selections, line operations) is applied one by one.
// Each edit also says from which line on it leaves the (line, column) of a position alone, so
// that a cursor no edit came near keeps its place without a lookup at the end.
class Tracks {
 public:
  struct Entry {
    std::size_t index;  // 0: the primary cursor, i: extra cursor i - 1
    std::size_t caret, anchor;
    bool has_anchor;
    bool moved = false;  // (not handled yet) an edit reached it
    std::size_t since = 0;     // (handled) edits made before it was handled
    std::size_t min_line = 0;  // (handled) the lower line of its caret and anchor then
  };
  static constexpr std::size_t kAllLines = std::numeric_limits<std::size_t>::max();

  // `pending` in the order the pass takes them.
  explicit Tracks(std::vector<Entry> pending) : pending_(std::move(pending)) {
    handled_.reserve(pending_.size());
    recompute_pending_max(0);
  }
  std::size_t size() const { return pending_.size(); }
  const Entry& pending(std::size_t k) const { return pending_[k]; }

  // Cursor k of the pass has made the edit (o, r, i); positions on lines after `line` keep their
  // line and column (kAllLines: none is known to).
  void edit(std::size_t k, std::size_t o, std::size_t r, std::size_t i, std::size_t line) {
    edit_lines_.push_back(line);
    if (!handled_.empty()) {
      if (handled_min_ >= o + r) {
        shift_ += i;
        shift_ -= r;
        handled_min_ = handled_min_ - r + i;
      } else {
        handled_min_ = std::numeric_limits<std::size_t>::max();
        for (Entry& e : handled_) {
          e.caret = detail::follow(e.caret + shift_, o, r, i);
          e.anchor = detail::follow(e.anchor + shift_, o, r, i);
          handled_min_ = std::min({handled_min_, e.caret, e.anchor});
        }
        shift_ = 0;
        edit_lines_.back() = kAllLines;
      }
    }
    if (k + 1 < pending_.size() && pending_max_[k + 1] >= o) {
      for (std::size_t j = k + 1; j < pending_.size(); ++j) {
        Entry& e = pending_[j];
        if (std::max(e.caret, e.anchor) < o) continue;
        e.caret = detail::follow(e.caret, o, r, i);
        e.anchor = detail::follow(e.anchor, o, r, i);
        e.moved = true;
      }
      recompute_pending_max(k + 1);
    }
  }

  // Cursor `index` is done, its caret and anchor now at these offsets, the lower of their lines
  // being `min_line`.
  void handled(std::size_t index, std::size_t caret, std::optional<std::size_t> anchor, std::size_t min_line) {
    const std::size_t a = anchor.value_or(caret);
    handled_.push_back({index, caret - shift_, a - shift_, anchor.has_value(), false, edit_lines_.size(), min_line});
    handled_min_ = std::min({handled_min_, caret, a});
  }

  // Calls place(index, caret, anchor) for every handled cursor that a later edit may have moved.
  template <class F>
  void finish(F&& place) const {
    // reach[t]: the highest line up to which the edits from t on may have changed positions.
    std::vector<std::size_t> reach(edit_lines_.size() + 1, 0);
    for (std::size_t t = edit_lines_.size(); t-- > 0;)
      reach[t] = edit_lines_[t] == kAllLines ? kAllLines : std::max(reach[t + 1], edit_lines_[t] + 1);
    for (const Entry& e : handled_) {
      if (reach[e.since] <= e.min_line) continue;
      place(e.index, e.caret + shift_, e.has_anchor ? std::optional<std::size_t>(e.anchor + shift_) : std::nullopt);
    }
  }

 private:
  void recompute_pending_max(std::size_t from) {
    pending_max_.resize(pending_.size() + 1, 0);
    pending_max_[pending_.size()] = 0;
    for (std::size_t j = pending_.size(); j-- > from;)
      pending_max_[j] = std::max({pending_max_[j + 1], pending_[j].caret, pending_[j].anchor});
  }

  std::vector<Entry> pending_;
  std::vector<std::size_t> pending_max_;  // largest offset of pending_[j..]
  std::vector<Entry> handled_;
  std::vector<std::size_t> edit_lines_;
  std::size_t shift_ = 0;
  std::size_t handled_min_ = std::numeric_limits<std::size_t>::max();
};

// A removal at o that brought a CR and an LF together: two breaks became one.
bool joins_cr_lf(const Buffer& b, std::size_t o) {
  return o > 0 && o < b.len_chars() && b.rope().char_at(o - 1) == U'\r' && b.rope().char_at(o) == U'\n';
}

}  // namespace

template <class Op>
bool EditorState::step_all(Op&& op, bool coalesce, bool caret_ends_insert) {
  const bool many = !extra_cursors.empty();
  std::vector<Tracks::Entry> order;
  order.reserve(extra_cursors.size() + 1);
  auto entry = [&](std::size_t index, const Cursor& c) {
    const std::size_t caret = buffer.pos_to_offset(c.caret);
    const bool anchored = many && c.anchor;
    order.push_back({index, caret, anchored ? buffer.pos_to_offset(*c.anchor) : caret, anchored});
  };
  entry(0, cursor);
  for (std::size_t i = 0; i < extra_cursors.size(); ++i) entry(i + 1, extra_cursors[i]);
  std::stable_sort(order.begin(), order.end(),
                   [](const Tracks::Entry& a, const Tracks::Entry& b) { return a.caret > b.caret; });

  Tracks tracks(std::move(order));
  bool edited = false;
  for (std::size_t k = 0; k < tracks.size(); ++k) {
    const Tracks::Entry& e = tracks.pending(k);
    Cursor& c = cursor_at_index(e.index);
    if (e.moved) {
      // An edit at another cursor reached this one: its place in the text, not its old line and
      // column, is where it edits.
      c.caret = caret_at(buffer, e.caret);
      c.desired_col = c.caret.col;
      if (e.has_anchor) c.anchor = caret_at(buffer, e.anchor);
    }
    std::optional<EditDelta> rec = op(buffer, c);
    std::optional<std::size_t> caret_after;
    if (rec) {
      edited = true;
      const std::size_t inserted = detail::count_chars(rec->inserted);
      // A replaced selection leaves the caret right after the new text, unless that ends with a
      // CR in front of an LF (the caret then starts the next line). When no break came or went,
      // the edit changed only the caret's line.
      std::size_t line = Tracks::kAllLines;
      if (caret_ends_insert && !c.anchor && (rec->inserted.empty() || rec->inserted.back() != '\r')) {
        caret_after = rec->offset + inserted;
        if (!detail::has_break(rec->inserted) && !detail::has_break(rec->removed) &&
            (rec->removed.empty() || !joins_cr_lf(buffer, rec->offset)))
          line = c.caret.line;
      }
      tracks.edit(k, rec->offset, detail::count_chars(rec->removed), inserted, line);
      pending_edits.push(compute_input_edit(*rec));
      undo.push_coalesce(std::move(*rec), coalesce);
    }
    if (many) {
      tracks.handled(e.index, caret_after ? *caret_after : buffer.pos_to_offset(c.caret),
                     c.anchor ? std::optional<std::size_t>(buffer.pos_to_offset(*c.anchor)) : std::nullopt,
                     c.anchor ? std::min(c.anchor->line, c.caret.line) : c.caret.line);
    }
  }
  if (many) {
    tracks.finish([&](std::size_t index, std::size_t caret, std::optional<std::size_t> anchor) {
      Cursor& c = cursor_at_index(index);
      const Pos p = caret_at(buffer, caret);
      if (p != c.caret) {
        c.caret = p;
        c.desired_col = p.col;
      }
      if (anchor) c.anchor = caret_at(buffer, *anchor);
    });
    dedupe_cursors();
  }
  return edited;
}

bool EditorState::apply_edit_all(EditOp op) {
  namespace ops = core::ops;
  const EditorOptions& o = options;
  auto run = [&](auto&& f) { return step_all(f, false, false); };
  switch (op) {
    case EditOp::Indent:
      return run([&](Buffer& b, Cursor& c) -> std::optional<EditDelta> {
        return ops::indent_or_insert_tab(b, c, o.use_spaces, o.indent_width);
      });
    case EditOp::Comment:
      return run([&](Buffer& b, Cursor& c) { return ops::toggle_line_comment(b, c, o.comment_prefix); });
    case EditOp::DuplicateLine:
      return run([](Buffer& b, Cursor& c) -> std::optional<EditDelta> { return ops::duplicate_line(b, c); });
    case EditOp::DeleteWordBefore: return run(ops::delete_word_backward);
    case EditOp::LineDown: return run(ops::move_line_down);
    case EditOp::DeleteBefore: return run(ops::delete_backward);
    case EditOp::DeleteAfter: return run(ops::delete_forward);
    case EditOp::LineUp: return run(ops::move_line_up);
    case EditOp::DeleteWordAfter: return run(ops::delete_word_forward);
    case EditOp::NewLine:
      return run([](Buffer& b, Cursor& c) -> std::optional<EditDelta> { return ops::insert_newline_auto_indent(b, c); });
    case EditOp::Dedent:
      return run([&](Buffer& b, Cursor& c) { return ops::dedent(b, c, o.use_spaces, o.indent_width); });
  }
  return false;
}

void EditorState::apply_edit_all_co(std::string_view text, bool coalesce) {
  step_all([&](Buffer& b, Cursor& c) -> std::optional<EditDelta> { return core::ops::replace_selection(b, c, text); },
           coalesce, true);
}

void EditorState::apply_move_all(MoveOp move, bool extend) {
  const std::size_t page = options.page_lines;
  auto one = [&](Cursor& c) {
    switch (move) {
      case MoveOp::WordLeft: c.move_word_left(buffer, extend); break;
      case MoveOp::PageUp: c.move_page_up(buffer, page, extend); break;
      case MoveOp::PageDown: c.move_page_down(buffer, page, extend); break;
      case MoveOp::Right: c.move_right(buffer, extend); break;
      case MoveOp::Home: c.move_home(buffer, extend); break;
      case MoveOp::Down: c.move_down(buffer, extend); break;
      case MoveOp::Up: c.move_up(buffer, extend); break;
      case MoveOp::DocStart:
        if (!extend) {
          c.anchor.reset();
        } else if (!c.anchor) {
          c.anchor = c.caret;
        }
        c.caret = {0, 0};
        c.desired_col = 0;
        break;
      case MoveOp::End: c.move_end(buffer, extend); break;
      case MoveOp::WordRight: c.move_word_right(buffer, extend); break;
      case MoveOp::DocEnd: c.move_doc_end(buffer, extend); break;
      case MoveOp::Left: c.move_left(buffer, extend); break;
    }
  };
  one(cursor);
  for (Cursor& c : extra_cursors) one(c);
  dedupe_cursors();
}

// --- records and parser edits --------------------------------------------------------------------

void EditorState::registrar_edicion(EditDelta record) {
  pending_edits.push(compute_input_edit(record));
  undo.push(std::move(record));
  ++version;
}

InputEdit EditorState::compute_input_edit(const EditDelta& record) const {
  const auto at = buffer.rope().lf_point(std::min(record.offset, buffer.len_chars()));
  InputEdit e;
  e.start_byte = at.byte;
  e.start_point = {at.row, at.column};
  auto end_of = [&](std::string_view piece) {
    const std::size_t lfs = static_cast<std::size_t>(std::count(piece.begin(), piece.end(), '\n'));
    if (lfs == 0) return core::Point{at.row, at.column + piece.size()};
    return core::Point{at.row + lfs, piece.size() - (piece.rfind('\n') + 1)};
  };
  e.old_end_byte = at.byte + record.removed.size();
  e.old_end_point = end_of(record.removed);
  e.new_end_byte = at.byte + record.inserted.size();
  e.new_end_point = end_of(record.inserted);
  return e;
}

}  // namespace vistral_widget_text_editor::state
