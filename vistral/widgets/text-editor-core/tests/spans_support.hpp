#pragma once
// Highlight results written as text, so that a test states a line's spans as it reads:
// `kw"let" pl" " id"x"`. Each span shows its kind and the characters it covers; a list that does
// not cover its line exactly, in order, shows what is wrong instead.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "base/unicode.hpp"
#include "vistral_widget_text_editor_core/highlight.hpp"

namespace spans_test {

namespace hl = vistral_widget_text_editor_core::highlight;

inline const char* kind_name(hl::SpanKind k) {
  static const char* names[] = {"kw", "ty", "fn", "st", "nu", "co", "op", "pu", "id", "pl"};
  const auto i = static_cast<unsigned>(k);
  return i < 10 ? names[i] : "??";
}

inline std::string render_line(std::string_view line, const std::vector<hl::Span>& spans) {
  const std::u32string cps = base::to_u32(line);
  std::string out;
  std::size_t at = 0;
  for (const hl::Span& s : spans) {
    if (s.start != at || s.end < s.start || s.end > cps.size()) return "BAD SPAN " + std::to_string(s.start) + ".." + std::to_string(s.end);
    if (!out.empty()) out += ' ';
    out += kind_name(s.kind);
    out += '"' + base::to_utf8(cps.substr(s.start, s.end - s.start)) + '"';
    at = s.end;
  }
  if (at != cps.size()) return "SHORT " + out;
  return out;
}

// Every line of a result, rendered against the text's lines.
inline std::vector<std::string> render(std::string_view text, const hl::HighlightResult& r) {
  const auto lines = hl::iterate_lines(text);
  std::vector<std::string> out;
  if (lines.size() != r.size()) return {"LINE COUNT " + std::to_string(r.size()) + " for " + std::to_string(lines.size())};
  for (std::size_t i = 0; i < r.size(); ++i) out.push_back(render_line(lines[i], r[i]));
  return out;
}

// A text and the rendered lines a tokenizer should give it.
struct Case {
  std::string text;
  std::vector<std::string> want;
};

template <class F>
void expect_all(F&& tokenize, const std::vector<Case>& cases) {
  for (const auto& c : cases) EXPECT_EQ(render(c.text, tokenize(c.text)), c.want) << c.text;
}

}  // namespace spans_test
