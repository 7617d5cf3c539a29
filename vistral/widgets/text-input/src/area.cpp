/*
 * Splits text into visual rows, half-open ranges of character columns within a logical line, and
 * uses them for pointer placement, caret moves and row counts. Each operation computes the rows
 * again from the text, the metrics and the shared box width, so no layout is cached. Pointer
 * events go from pixels to a row and column, then to the editor; vertical moves go from the
 * caret's row to a pixel distance and back to a column. sticky_x carries that distance between
 * successive vertical moves, and the other caret operations clear it.
 */
#include "vistral_widget_text_input/area.hpp"

#include <algorithm>
#include <cmath>

#include "base/unicode.hpp"
#include "cortes.hpp"

namespace vistral_widget_text_input {

namespace area {

namespace {

// Byte length of the line break starting at i, or 0 when none starts there.
std::size_t break_at(std::string_view t, std::size_t i) {
  // Needs i < t.size(). The longer sequences check the remaining length first, so one cut short at
  // the end of the text counts as no break.
  const auto b = static_cast<unsigned char>(t[i]);
  if (b == '\n' || b == '\v' || b == '\f') return 1;
  if (b == '\r') return i + 1 < t.size() && t[i + 1] == '\n' ? 2 : 1;
  if (b == 0xC2 && i + 1 < t.size() && static_cast<unsigned char>(t[i + 1]) == 0x85) return 2;  // U+0085
  if (b == 0xE2 && i + 2 < t.size() && static_cast<unsigned char>(t[i + 1]) == 0x80) {
    const auto c = static_cast<unsigned char>(t[i + 2]);
    if (c == 0xA8 || c == 0xA9) return 3;  // U+2028, U+2029
  }
  return 0;
}

// Byte offsets of a line's character boundaries: offsets[k] is where character k starts.
std::vector<std::size_t> boundaries(std::string_view line) {
  std::vector<std::size_t> out;
  out.reserve(line.size() + 1);
  out.push_back(0);
  for (std::size_t pos = 0; pos < line.size();) {
    // A byte that decodes to nothing counts as one character, as in char_count and prefix_bytes,
    // so columns mean the same in all three.
    if (!base::next_code_point(line, pos)) ++pos;
    out.push_back(pos);
  }
  return out;
}

// The rows of one line that does not fit whole: gallop to the first end past the width, bisect
// back to the last that fits, then break after the row's last space.
void wrap_line(std::size_t index, std::string_view line, const std::vector<std::size_t>& at, float width,
               detail::Cortes& cortes, std::vector<VisualRow>& rows) {
  const std::size_t n = at.size() - 1;
  const auto fits = [&](std::size_t from, std::size_t to) { return cortes.ancho(at[from], at[to]) <= width; };
  std::size_t start = 0;
  while (start < n) {
    std::size_t good = start;  // the longest end known to fit
    std::size_t hi = n;        // the longest end not known to overflow
    // With 5 of 10 characters fitting, the ends 1, 2 and 4 fit and 8 does not, leaving good = 4
    // and hi = 7; the bisection tries 6, then 5, and settles on 5.
    for (std::size_t step = 1;; step *= 2) {
      const std::size_t end = start + step;
      if (end > n) break;
      if (!fits(start, end)) {
        hi = end - 1;
        break;
      }
      good = end;
      if (end == n) break;
    }
    while (good < hi) {
      // Rounding up keeps mid above good; rounding down would repeat good forever once hi is good
      // + 1.
      const std::size_t mid = good + (hi - good + 1) / 2;
      if (fits(start, mid)) {
        good = mid;
      } else {
        hi = mid - 1;
      }
    }
    // A row takes at least one character even when that is wider than the box, otherwise start
    // would never advance.
    const std::size_t fit = std::max(good, start + 1);
    std::size_t end = fit;
    if (fit < n) {
      // The space stays on the row it ends. If 12 characters of "hello big world" fit, the last
      // space among them is character 9, so the rows are [0, 10) and [10, 15). Without a space the
      // word is cut at fit.
      for (std::size_t k = fit; k > start; --k)
        if (at[k] - at[k - 1] == 1 && line[at[k - 1]] == ' ') {
          end = k;
          break;
        }
    }
    rows.push_back(VisualRow{index, start, end});
    start = end;
  }
}

}  // namespace

// The views point into `text`, which must outlive them. There is at least one line: empty text
// gives one empty line, and a final break is followed by an empty one.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  // Stepping by bytes is enough, because in valid UTF-8 no continuation byte equals a byte that
  // starts a break.
  for (std::size_t i = 0; i < text.size();) {
    if (const std::size_t len = break_at(text, i)) {
      out.push_back(text.substr(start, i - start));
      i += len;
      start = i;
    } else {
      ++i;
    }
  }
  out.push_back(text.substr(start));
  return out;
}

std::string nth_line(std::string_view text, std::size_t i) {
  const std::vector<std::string_view> lines = lines_of(text);
  return i < lines.size() ? std::string(lines[i]) : std::string();
}

// Returns at least one row, ordered by line and then by start, which callers rely on when they
// take rows.size() - 1 or rows.back(). A width of 1 or less, or NaN, turns wrapping off.
std::vector<VisualRow> visual_layout(std::string_view text, float width, const Metricas& m) {
  const std::vector<std::string_view> lines = lines_of(text);
  std::vector<VisualRow> rows;
  rows.reserve(lines.size());
  const bool wrapping = width > 1.0F;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string_view line = lines[i];
    if (!wrapping || line.empty()) {
      rows.push_back(VisualRow{i, 0, char_count(line)});
      continue;
    }
    const std::vector<std::size_t> at = boundaries(line);
    detail::Cortes cortes(line, m);
    if (width >= cortes.entero()) {
      rows.push_back(VisualRow{i, 0, at.size() - 1});
      continue;
    }
    wrap_line(i, line, at, width, cortes, rows);
  }
  return rows;
}

// A column where one row ends and the next begins belongs to the later row: with rows [0, 10) and
// [10, 15), column 10 gives the second. A row's end is used only when no row starts there, as at
// the end of a line or on an empty line. An unmatched position gives row 0.
std::size_t caret_vrow(const std::vector<VisualRow>& rows, std::size_t line, std::size_t col) {
  std::optional<std::size_t> ending_here;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const VisualRow& r = rows[i];
    if (r.line != line) {
      if (r.line > line) break;
      continue;
    }
    if (r.start <= col && col < r.end) return i;
    if (r.end == col) ending_here = i;
  }
  return ending_here.value_or(0);
}

// Unlike a plain measurement, this counts a trailing space, so a caret after a space lies to the
// right of it.
float seg_width(std::string_view line_text, std::size_t from, std::size_t to, const Metricas& m) {
  if (from >= to) return 0.0F;
  const std::size_t a = prefix_bytes(line_text, from);
  const std::string_view rest = line_text.substr(a);
  return prefix_width_m(rest, to - from, m);
}

}  // namespace area

// ---- the multi-line operations of TextInputState ------------------------------------------------

namespace {

using area::VisualRow;

// Zero means no wrapping to visual_layout. It results from an unset box width as well as from
// padding that uses up the whole box; a box of 200 with pads of 10 gives 180.
float wrap_width(const TextInputState& s, const Metricas& m) {
  const float w = *s.box_width;
  if (!(w > 1.0F)) return 0.0F;
  return std::fmax(w - m.pad_left - m.pad_right, 0.0F);
}

std::vector<VisualRow> rows_of(const TextInputState& s, const Metricas& m) {
  return area::visual_layout(s.editor.text(), wrap_width(s, m), m);
}

// The characters a row shows.
std::string row_text(std::string_view text, const VisualRow& r) {
  const std::string line = area::nth_line(text, r.line);
  const std::size_t a = prefix_bytes(line, r.start);
  const std::size_t b = prefix_bytes(line, r.end);
  return line.substr(a, b - a);
}

// The column of a row under a pixel x, the row's text starting pad_left from x's origin.
std::size_t col_in_row(std::string_view text, const VisualRow& r, float x, const Metricas& m) {
  // The column found counts from the start of the row, so r.start turns it into a column of the
  // logical line.
  const std::size_t c = col_from_x_pad_m(row_text(text, r), x, m.pad_left, m);
  return r.start + std::min(c, r.end - r.start);
}

}  // namespace

std::pair<std::size_t, std::size_t> TextInputState::line_col_at(float x, float y) const {
  const Metricas m = metricas();
  const std::string text = editor.text();
  const std::vector<VisualRow> rows = area::visual_layout(text, wrap_width(*this, m), m);
  const std::size_t last = rows.size() - 1;
  // Above the text the first row; below it, past any height, or a point nobody can place: clamped.
  const float q = std::fmax(y + *scroll_y - m.pad_top, 0.0F) / m.line_height;
  std::size_t index = 0;
  // The comparison is made in float before the cast, since converting a value out of range to an
  // integer is undefined. With a top pad of 10, a line height of 20 and no scroll, y = 45 gives
  // 1.75 and so row 1.
  if (q >= static_cast<float>(last)) {
    index = last;
  } else if (q > 0.0F) {
    index = static_cast<std::size_t>(q);
  }
  const VisualRow& r = rows[index];
  return {r.line, col_in_row(text, r, x, m)};
}

void TextInputState::set_caret_2d(float x, float y) {
  sticky_x.reset();
  const auto [line, col] = line_col_at(x, y);
  editor.set_caret_at(line, col);
}

void TextInputState::extend_sel_2d(float x, float y) {
  sticky_x.reset();
  const auto [line, col] = line_col_at(x, y);
  editor.extend_selection_to(line, col);
}

void TextInputState::place_caret_2d(float x, float y) { place_caret_2d_at(x, y, std::chrono::steady_clock::now()); }

void TextInputState::place_caret_2d_at(float x, float y, std::chrono::steady_clock::time_point instant) {
  sticky_x.reset();
  const auto [line, col] = line_col_at(x, y);
  // The instant goes to the editor with the position, so a caller can supply the click's time
  // instead of having the clock read here.
  editor.register_click_at(line, col, instant);
}

namespace {
// Leaves sticky_x alone; each caller decides whether the remembered distance survives the move.
void go_to(TextInputState& s, std::size_t line, std::size_t col, bool extend) {
  if (extend) {
    s.editor.extend_selection_to(line, col);
  } else {
    s.editor.set_caret_at(line, col);
  }
}
}  // namespace

bool TextInputState::move_vertical_visual(int delta, bool extend) {
  const Metricas m = metricas();
  const std::string text = editor.text();
  const std::vector<VisualRow> rows = area::visual_layout(text, wrap_width(*this, m), m);
  const auto caret = editor.cursor.caret;
  const std::size_t i = area::caret_vrow(rows, caret.line, caret.col);
  // The distance is measured from the start of the caret's row only when a run of vertical moves
  // begins. Later moves reuse it, so a caret at 80 px that passes through a 30 px row returns to
  // about 80 px on a longer one.
  const float target =
      sticky_x ? *sticky_x : area::seg_width(area::nth_line(text, caret.line), rows[i].start, caret.col, m);
  // Signed, so that moving up from row 0 gives a negative number instead of wrapping around.
  const auto j = static_cast<std::ptrdiff_t>(i) + delta;
  if (j < 0) {
    go_to(*this, 0, 0, extend);
    sticky_x.reset();
  } else if (static_cast<std::size_t>(j) >= rows.size()) {
    go_to(*this, rows.back().line, rows.back().end, extend);
    sticky_x.reset();
  } else {
    const VisualRow& r = rows[static_cast<std::size_t>(j)];
    // col_in_row subtracts pad_left, so it is added here first.
    go_to(*this, r.line, col_in_row(text, r, m.pad_left + target, m), extend);
    sticky_x = target;
  }
  return true;
}

bool TextInputState::move_horizontal_visual(bool to_end, bool extend) {
  const Metricas m = metricas();
  const std::string text = editor.text();
  const std::vector<VisualRow> rows = area::visual_layout(text, wrap_width(*this, m), m);
  const auto caret = editor.cursor.caret;
  const VisualRow& r = rows[area::caret_vrow(rows, caret.line, caret.col)];
  std::size_t col = r.start;
  if (to_end) {
    col = r.end;
    // A soft-wrapped row ending in a space: End stops before the space, or the caret would land
    // at the start of the next row.
    const std::string line = area::nth_line(text, r.line);
    // An end short of the line's character count marks a soft wrap; the last row of a line keeps
    // its true end. For the row [0, 10) of "hello big world", End gives column 9.
    if (r.end > r.start && r.end < char_count(line)) {
      const std::size_t b = prefix_bytes(line, r.end - 1);
      if (b < line.size() && line[b] == ' ') col = r.end - 1;
    }
  }
  go_to(*this, r.line, col, extend);
  sticky_x.reset();
  return true;
}

std::size_t TextInputState::vrow_del_caret() const {
  const std::vector<VisualRow> rows = rows_of(*this, metricas());
  return area::caret_vrow(rows, editor.cursor.caret.line, editor.cursor.caret.col);
}

bool TextInputState::en_primer_renglon_visual() const { return vrow_del_caret() == 0; }

bool TextInputState::en_ultimo_renglon_visual() const {
  const std::vector<VisualRow> rows = rows_of(*this, metricas());
  const std::size_t i = area::caret_vrow(rows, editor.cursor.caret.line, editor.cursor.caret.col);
  return i + 1 >= std::max<std::size_t>(rows.size(), 1);
}

std::size_t TextInputState::renglones_visuales() const { return rows_of(*this, metricas()).size(); }

// Counts the rows another text would take at the present box width, leaving the editor untouched.
std::size_t TextInputState::renglones_visuales_de(std::string_view text) const {
  const Metricas m = metricas();
  return area::visual_layout(text, wrap_width(*this, m), m).size();
}

// A negative or NaN width is stored as 0, which turns wrapping off. The write goes through the
// pointer, so whoever shares it sees the new width.
void TextInputState::fijar_ancho_caja(float w) { *box_width = w > 0.0F ? w : 0.0F; }

float TextInputState::ancho_caracter() const { return medir_crudo("0", metricas()); }

std::size_t TextInputState::avance_en_renglon() const {
  const Metricas m = metricas();
  const std::vector<VisualRow> rows = rows_of(*this, m);
  if (rows.size() == 1) return rows[0].end - rows[0].start;
  // An estimate from the width of "0": 300 px at 8 px each gives 37. The divisor is at least 1 to
  // avoid dividing by zero, and several unwrapped rows give 1.
  const float per_row = std::floor(wrap_width(*this, m) / std::fmax(medir_crudo("0", m), 1.0F));
  return per_row >= 1.0F ? static_cast<std::size_t>(per_row) : 1;
}

bool TextInputState::handle_area(const area::TextAreaEvent& event, Clipboard& clipboard) {
  return handle_area_at(event, clipboard, std::chrono::steady_clock::now());
}

bool TextInputState::handle_area_at(const area::TextAreaEvent& event, Clipboard& clipboard,
                                    std::chrono::steady_clock::time_point instant) {
  namespace ev = area::evento;
  using vistral_widget_text_editor::entrada::Nombrada;
  using vistral_widget_text_editor::entrada::TeclaNombrada;
  struct Visitor {
    TextInputState& s;
    Clipboard& clipboard;
    std::chrono::steady_clock::time_point instant;
    bool operator()(const ev::Key& k) const {
      const KeyEvent& e = k.event;
      // The meta key does not stop the visual moves; control and alt go to the editor's own
      // meaning of the key (word and document moves).
      if (const auto* named = std::get_if<Nombrada>(&e.key);
          named != nullptr && !e.modifiers.ctrl && !e.modifiers.alt && !e.released) {
        const bool shift = e.modifiers.shift;
        switch (named->tecla) {
          case TeclaNombrada::ArrowUp:
            return s.move_vertical_visual(-1, shift);
          case TeclaNombrada::ArrowDown:
            return s.move_vertical_visual(1, shift);
          case TeclaNombrada::Home:
            return s.move_horizontal_visual(false, shift);
          case TeclaNombrada::End:
            return s.move_horizontal_visual(true, shift);
          default:
            break;
        }
      }
      // The visual moves above have already returned, so a run of them keeps its remembered
      // distance; other keys, including releases, end it.
      s.sticky_x.reset();
      return s.apply_key_with_clipboard(e, clipboard);
    }
    bool operator()(const ev::Ime& i) const {
      s.sticky_x.reset();
      return s.apply_ime(i.event);
    }
    bool operator()(const ev::Click& c) const {
      s.dragging = false;
      s.drag_x = c.x;
      s.drag_y = c.y;
      s.place_caret_2d_at(c.x, c.y, instant);
      return true;
    }
    bool operator()(const ev::Drag& d) const {
      // The first report of a drag puts the caret at the press point, which becomes the fixed end
      // of the selection. From a press at x = 10, movements of 3 and 4 extend it to 13 and then
      // 17.
      if (!s.dragging) {
        s.set_caret_2d(d.x0, d.y0);
        s.drag_x = d.x0;
        s.drag_y = d.y0;
        s.dragging = true;
      }
      // Each report carries the movement since the previous one, so the sum follows the pointer.
      s.drag_x += d.dx;
      s.drag_y += d.dy;
      s.extend_sel_2d(s.drag_x, s.drag_y);
      return true;
    }
    bool operator()(const ev::DragEnd&) const {
      // Clearing the flag makes the next drag start from its own press point.
      s.dragging = false;
      return false;
    }
    bool operator()(const ev::RightClick&) const { return false; }
  };
  return std::visit(Visitor{*this, clipboard, instant}, event.as_variant());
}

// Gives 0 only for an empty field without focus; focus or text gives 1.
float float_target(bool focused, const TextInputState& state) { return !focused && state.is_empty() ? 0.0F : 1.0F; }

}  // namespace vistral_widget_text_input
