#pragma once
#include <compare>
#include <cstddef>

namespace vistral_widget_text_editor_core {

// A place in the text: the line, then the column counted in characters from the line's start.
struct Pos {
  std::size_t line = 0;
  std::size_t col = 0;
  friend constexpr auto operator<=>(const Pos&, const Pos&) = default;
};

}  // namespace vistral_widget_text_editor_core
