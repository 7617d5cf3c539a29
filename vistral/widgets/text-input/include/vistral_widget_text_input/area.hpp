#pragma once
// A multi-line field with soft wrapping: the text laid out in visual rows that fit the field's
// box, pointer positions mapped to (line, column) through those rows, and Up, Down, Home and End
// moving by visual rows. The state is one made by TextInputState::multiline(); its operations
// here are members of TextInputState (state.hpp). Whoever draws such a field keeps the state's
// `box_width` and `scroll_y` cells current; nothing here draws.
//
//   TextInputState notes = TextInputState::multiline();
//   notes.fijar_ancho_caja(320.0F);
//   notes.handle_area(area::TextAreaEvent::Click{40.0F, 30.0F}, clipboard);
//
// Rows are computed from the text on every call that needs them: nothing is cached.
#include <cstddef>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "vistral_widget_text_input/medir.hpp"
#include "vistral_widget_text_input/state.hpp"

namespace vistral_widget_text_input::area {

// One visual row: characters start to end − 1 of a line (columns in characters). Every line has
// at least one row; the empty text has the single row (0, 0, 0).
struct VisualRow {
  std::size_t line = 0;
  std::size_t start = 0;
  std::size_t end = 0;
  friend bool operator==(const VisualRow&, const VisualRow&) = default;
};

namespace evento {
// Keys, input-method events, the drag's end and the secondary click are the single-line field's.
using vistral_widget_text_input::evento::DragEnd;
using vistral_widget_text_input::evento::Ime;
using vistral_widget_text_input::evento::Key;
// A secondary click (window coordinates); a multi-line field ignores it.
using vistral_widget_text_input::evento::RightClick;
// A primary click at a point inside the field.
struct Click {
  float x = 0.0F;
  float y = 0.0F;
  friend bool operator==(const Click&, const Click&) = default;
};
// One pointer movement of a drag: where it began inside the field and the movement since the
// previous report.
struct Drag {
  float x0 = 0.0F;
  float y0 = 0.0F;
  float dx = 0.0F;
  float dy = 0.0F;
  friend bool operator==(const Drag&, const Drag&) = default;
};
}  // namespace evento

// What a multi-line field takes. A copy owns its strings.
struct TextAreaEvent
    : std::variant<evento::Key, evento::Ime, evento::Click, evento::Drag, evento::DragEnd, evento::RightClick> {
  using Key = evento::Key;
  using Ime = evento::Ime;
  using Click = evento::Click;
  using Drag = evento::Drag;
  using DragEnd = evento::DragEnd;
  using RightClick = evento::RightClick;
  using variant::variant;
  const variant& as_variant() const { return *this; }
  friend bool operator==(const TextAreaEvent& a, const TextAreaEvent& b) {
    return a.as_variant() == b.as_variant();
  }
};

// The text's lines, split as the editor splits them (LF, CR LF, CR, VT, FF, U+0085, U+2028,
// U+2029; a final break gives a last empty line), each without its break.
std::vector<std::string_view> lines_of(std::string_view text);
// The i-th line of the text, split as above; empty past the last line.
std::string nth_line(std::string_view text, std::size_t i);

// The text's visual rows at a wrap width: each line cut into rows no wider than `width`, breaking
// after the last space that fits, a word longer than a row cut where it stops fitting, and never
// fewer than one character per row. A width of at most 1 means no wrapping: one row per line.
std::vector<VisualRow> visual_layout(std::string_view text, float width, const Metricas& m);
// The row that holds a caret: the row of the caret's line that contains the column, else the last
// row of that line ending at it (so a caret at a soft-wrap boundary belongs to the row starting
// there, a caret at a line's end to the line's last row); 0 when none does.
std::size_t caret_vrow(const std::vector<VisualRow>& rows, std::size_t line, std::size_t col);
// Width of characters from to to − 1 of a line (white space at the end counted); 0 when from ≥ to.
float seg_width(std::string_view line_text, std::size_t from, std::size_t to, const Metricas& m);

using vistral_widget_text_input::measure_prefix;
using vistral_widget_text_input::medir_con;

}  // namespace vistral_widget_text_input::area
