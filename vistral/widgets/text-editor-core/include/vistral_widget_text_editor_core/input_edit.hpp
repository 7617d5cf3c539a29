#pragma once
// One change of a text as an incremental syntax parser needs to hear of it: byte offsets, and
// points whose rows count line feeds only and whose columns are bytes since the last line feed.
// The highlighter turns it into its parser's own record.
#include <cstddef>

namespace vistral_widget_text_editor_core {

struct Point {
  std::size_t row = 0;
  std::size_t column = 0;
  friend bool operator==(const Point&, const Point&) = default;
};

struct InputEdit {
  std::size_t start_byte = 0;
  std::size_t old_end_byte = 0;
  std::size_t new_end_byte = 0;
  Point start_point;
  Point old_end_point;
  Point new_end_point;
  friend bool operator==(const InputEdit&, const InputEdit&) = default;
};

}  // namespace vistral_widget_text_editor_core
