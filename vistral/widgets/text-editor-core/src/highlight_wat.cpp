// The WebAssembly text format: every line by itself, S-expressions of keywords, value types,
// dotted instructions, $names, numbers, strings and ";;" comments.
#include <array>
#include <string_view>

#include "highlight_dispatch.hpp"
#include "sintaxis_util.hpp"

namespace vistral_widget_text_editor_core::highlight::detail {

namespace {

using sintaxis::detail::is_ascii_digit;
using sintaxis::detail::is_ascii_letter;
using sintaxis::detail::run_while;

// Tells whether a character continues a word or a $name. The set leaves out parentheses, double
// quotes, commas and semicolons, so in "(param $x i32)" the last word ends before the closing
// parenthesis.
bool wat_ident(char32_t c) {
  if (is_ascii_letter(c) || is_ascii_digit(c)) return true;
  constexpr std::u32string_view extra = U"!#$%&'*+-./:<=>?@\\^_`|~";
  return extra.find(c) != std::u32string_view::npos;
}

// Accepts what may follow a number's first digit or minus sign. Setting bit 0x20 folds A-F onto
// a-f, so "0x1F" is one run; the x itself must be lower case.
bool wat_number(char32_t c) {
  return is_ascii_digit(c) || c == '.' || c == 'x' || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f');
}

constexpr std::array<std::u32string_view, 26> kKeywords{
    U"module", U"func",  U"param", U"result", U"local", U"global", U"import", U"export", U"memory",
    U"table",  U"elem",  U"data",  U"type",   U"start", U"block",  U"loop",   U"if",     U"then",
    U"else",   U"end",   U"br",    U"br_if",  U"br_table", U"return", U"call", U"call_indirect"};
constexpr std::array<std::u32string_view, 8> kTypes{U"i32",  U"i64",     U"f32",       U"f64",
                                                     U"v128", U"funcref", U"externref", U"anyref"};

// Exact, case-sensitive comparison with whole entries: "i32.add" does not match "i32".
template <std::size_t N>
bool listed(std::u32string_view w, const std::array<std::u32string_view, N>& list) {
  for (const auto x : list) {
    if (x == w) return true;
  }
  return false;
}

}  // namespace

HighlightResult wat(std::string_view text) {
  return sintaxis::detail::per_line(text, [](std::u32string_view l, std::vector<Span>& spans) {
    const std::size_t n = l.size();
    std::size_t c = 0;
    // Each pass pushes one span [c, e) and resumes at e, so the spans cover the line without gaps
    // or overlaps. Starting e at c + 1 makes a character that no branch takes a single Operator
    // and keeps the loop moving.
    while (c < n) {
      const char32_t x = l[c];
      std::size_t e = c + 1;
      SpanKind k = SpanKind::Operator;
      if (sintaxis::detail::is_space(x)) {
        e = run_while(l, c, sintaxis::detail::is_space);
        k = SpanKind::Plain;
      } else if (x == '"') {
        e = sintaxis::detail::quoted_end(l, c);
        k = SpanKind::String;
      } else if (x == '$') {
        e = run_while(l, c + 1, wat_ident);
        k = SpanKind::Identifier;
      } else if (x == '(' || x == ')') {
        // A minus belongs to a number only with a digit right after it: "-1" is one Number, while
        // the minus of "- 1" is an Operator.
        k = SpanKind::Punctuation;
      } else if (is_ascii_digit(x) || (x == '-' && c + 1 < n && is_ascii_digit(l[c + 1]))) {
        e = run_while(l, c + 1, wat_number);
        k = SpanKind::Number;
      } else if (x == ';' && c + 1 < n && l[c + 1] == ';') {
        e = n;
        k = SpanKind::Comment;
      } else if (is_ascii_letter(x) || x == '_') {
        e = run_while(l, c + 1, wat_ident);
        const std::u32string_view w = l.substr(c, e - c);
        // The order matters: the lists are asked before the dot. "local" is a Keyword and "i32" a
        // Type, but "local.get" and "i32.add" are in neither list and become Function through
        // their dot; "offset=4" is one word and ends as Identifier.
        k = listed(w, kKeywords)                           ? SpanKind::Keyword
            : listed(w, kTypes)                            ? SpanKind::Type
            : w.find(U'.') != std::u32string_view::npos ? SpanKind::Function
                                                           : SpanKind::Identifier;
      }
      spans.push_back({c, e, k});
      c = e;
    }
    return true;
  });
}

}  // namespace vistral_widget_text_editor_core::highlight::detail
