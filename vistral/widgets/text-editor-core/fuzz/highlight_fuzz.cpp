// libFuzzer target: the first byte picks a language, the rest (made valid UTF-8) is the text.
// Any highlight must give one span list per buffer line, each sorted, gap-free and covering its
// line exactly; a crash, a leak or a wrong shape aborts.
// Run: scripts/fuzz highlight_fuzz [seconds]
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/unicode.hpp"
#include "vistral_widget_text_editor_core/buffer.hpp"
#include "vistral_widget_text_editor_core/highlight.hpp"

namespace hl = vistral_widget_text_editor_core::highlight;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const auto lang = static_cast<hl::Language>(data[0] % hl::kLanguageCount);
  const std::string text =
      base::from_utf8_lossy(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));
  const auto buf = vistral_widget_text_editor_core::buffer::Buffer::from_str(text);
  const hl::HighlightResult out = hl::Highlighter::highlight(lang, text);
  if (out.size() != buf.len_lines()) std::abort();
  for (std::size_t l = 0; l < out.size(); ++l) {
    const std::size_t len = buf.line_len_without_break(l);
    const auto& spans = out[l];
    if (spans.empty() || spans.front().start != 0 || spans.back().end != len) std::abort();
    for (std::size_t i = 0; i < spans.size(); ++i) {
      if (spans[i].start > spans[i].end || static_cast<unsigned>(spans[i].kind) > 9) std::abort();
      if (i > 0 && spans[i].start != spans[i - 1].end) std::abort();
      if (len > 0 && spans[i].start == spans[i].end) std::abort();
    }
  }
  return 0;
}
