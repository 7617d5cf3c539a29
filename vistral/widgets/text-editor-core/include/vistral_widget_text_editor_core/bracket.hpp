#pragma once
// The bracket next to the caret and its partner: (), [] and {}, anywhere in the text (brackets in
// strings and comments count like any other).
#include <optional>
#include <utility>

#include "vistral_widget_text_editor_core/cursor.hpp"

namespace vistral_widget_text_editor_core::bracket {

// (the bracket's position, its partner's position); the bracket at the caret is tried first, then
// the one before it. Only the caret is read.
std::optional<std::pair<Pos, Pos>> find_bracket_pair(const buffer::Buffer& b, const cursor::Cursor& c);

}  // namespace vistral_widget_text_editor_core::bracket
