#pragma once
// The highlighter's routes, shared by its two entry points.
#include <cstdint>
#include <string_view>

#include "vistral_widget_text_editor_core/highlight.hpp"

namespace vistral_widget_text_editor_core::highlight::detail {

// The highlight of a text in a language, by the dispatch table (not counted as a run).
HighlightResult dispatch(Language lang, std::string_view text);
void count_run();
// The WebAssembly text tokenizer.
HighlightResult wat(std::string_view text);

}  // namespace vistral_widget_text_editor_core::highlight::detail
