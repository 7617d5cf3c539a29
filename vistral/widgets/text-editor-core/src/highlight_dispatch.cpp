// Which tokenizer highlights which language.
#include "highlight_dispatch.hpp"

#include "highlight_ts.hpp"

namespace vistral_widget_text_editor_core::highlight::detail {

HighlightResult dispatch(Language lang, std::string_view text) {
  switch (lang) {
    case Language::Rust: return highlight_treesitter(lang, text, rust_kind);
    case Language::Python: return highlight_treesitter(lang, text, python_kind);
    default: return plain_lines(text);
  }
}

}  // namespace vistral_widget_text_editor_core::highlight::detail
