// Tokenizers of the data formats and markup: TOML and INI, YAML, CSS, diff, HTML and XML, Markdown.
#include <cstdint>
#include <optional>

#include "sintaxis_util.hpp"
#include "vistral_widget_text_editor_core/sintaxis.hpp"

namespace vistral_widget_text_editor_core::sintaxis {

using namespace detail;

namespace {

std::size_t skip_space(std::u32string_view l, std::size_t from) { return run_while(l, from, is_space); }

// Inside a comment at column c: the comment up to and including its closer, or to the line's end.
// Returns the column after the closer, or none when the comment goes on past this line.
std::optional<std::size_t> comment_to_closer(std::u32string_view l, std::size_t c, std::u32string_view closer,
                                             std::vector<Span>& spans) {
  // The search starts at c, which is the opener's own column on the first line of a comment and 0
  // on a line that begins inside one.
  const std::size_t k = l.find(closer, c);
  if (k == std::u32string_view::npos) {
    spans.push_back({c, l.size(), SpanKind::Comment});
    // None leaves the caller's in_comment flag set, so the next line is picked up here again from
    // its start.
    return std::nullopt;
  }
  spans.push_back({c, k + closer.size(), SpanKind::Comment});
  return k + closer.size();
}

}  // namespace

// --- TOML and INI --------------------------------------------------------------------------------

std::vector<Span> valor_toml(std::u32string_view l, std::size_t from) {
  // Scans l from the given column to its end and keeps no state between calls. The spans hold
  // columns of the whole line, not offsets from that start, so toml can append them to its own
  // unchanged.
  std::vector<Span> out;
  std::size_t c = from;
  while (c < l.size()) {
    const char32_t x = l[c];
    if (x == '"' || x == '\'') {
      const std::size_t e = quoted_end(l, c);
      out.push_back({c, e, SpanKind::String});
      c = e;
    } else if (x == '#') {
      out.push_back({c, l.size(), SpanKind::Comment});
      break;
    } else if (is_ascii_digit(x)) {
      // One run covers decimals, hex, exponents, dates and times: 1979-05-27T07:32:00Z is a single
      // Number. A sign in front is not a digit, so in -5 it is passed over and the span starts at
      // the 5.
      const std::size_t e = run_while(l, c, [](char32_t ch) {
        return is_ascii_digit(ch) || is_ascii_letter(ch) || ch == '+' || ch == '-' || ch == '.' || ch == ':';
      });
      out.push_back({c, e, SpanKind::Number});
      c = e;
    } else if (is_letter(x)) {
      const std::size_t e =
          run_while(l, c, [](char32_t ch) { return is_letter_or_digit(ch) || ch == '_' || ch == '-'; });
      const std::u32string_view w = l.substr(c, e - c);
      out.push_back({c, e, w == U"true" || w == U"false" ? SpanKind::Number : SpanKind::Identifier});
      c = e;
    } else if (x == '[' || x == ']' || x == '{' || x == '}' || x == ',') {
      out.push_back({c, c + 1, SpanKind::Punctuation});
      ++c;
    } else {
      ++c;
    }
  }
  return out;
}

// Splits a line into a header or key part, which it colours itself, and a value part, which it
// hands to valor_toml. The ini flag changes one thing: a line whose first non-blank is ; counts as
// a comment. A ; after a value does not.
HighlightResult toml(std::string_view text, bool ini) {
  return per_line(text, [&](std::u32string_view l, std::vector<Span>& spans) {
    const std::size_t f = skip_space(l, 0);
    if (f == l.size()) return true;
    if (l[f] == '#' || (ini && l[f] == ';')) {
      spans.push_back({f, l.size(), SpanKind::Comment});
      return true;
    }
    // Stays 0 for a line with neither a header nor an =, such as an element of an array that spans
    // several lines, and the whole line is then read as a value.
    std::size_t value_from = 0;
    if (l[f] == '[') {
      const std::size_t close = l.find(U']', f + 1);
      const std::size_t e = close == std::u32string_view::npos ? l.size() : close + 1;
      spans.push_back({f, e, SpanKind::Type});
      value_from = e;
    } else if (const std::size_t eq = l.find(U'='); eq != std::u32string_view::npos) {
      // In name = "x" the = is at 5, so the key span is 0 to 5, blank included, and the value
      // starts at 6. The test keeps out an empty span when the line starts with =.
      if (eq > 0) spans.push_back({0, eq, SpanKind::Function});
      spans.push_back({eq, eq + 1, SpanKind::Operator});
      value_from = eq + 1;
    }
    for (const Span& s : valor_toml(l, value_from)) spans.push_back(s);
    return true;
  });
}

// --- YAML ----------------------------------------------------------------------------------------

HighlightResult yaml(std::string_view text) {
  return per_line(text, [&](std::u32string_view l, std::vector<Span>& spans) {
    const std::size_t n = l.size();
    std::size_t c = skip_space(l, 0);
    if (c == n) return true;
    if (l[c] == '#') {
      spans.push_back({c, n, SpanKind::Comment});
      return true;
    }
    // Each pass takes one list dash, so "- - a" gives two spans and leaves c at 4. The blank or
    // line end required after the dash keeps -5 and --- out of this loop.
    while (c < n && l[c] == '-' && (c + 1 == n || l[c + 1] == ' ')) {
      spans.push_back({c, c + 1, SpanKind::Punctuation});
      c = run_while(l, c + 1, [](char32_t ch) { return ch == ' '; });
    }
    if (c == n) return true;
    if (starts_with_at(l, c, U"---") || starts_with_at(l, c, U"...")) {
      spans.push_back({c, n, SpanKind::Punctuation});
      return true;
    }
    // The first colon followed by a blank or the line's end splits key from value; the one in
    // 10:30 is followed by a digit and does not count. For "a: b" the key is 0 to 1, the colon 1
    // to 2, and the scan goes on at 2. Without such a colon c is unchanged and the line is scanned
    // as a value.
    for (std::size_t k = c; k < n; ++k) {
      if (l[k] == ':' && (k + 1 == n || l[k + 1] == ' ' || l[k + 1] == '\t')) {
        if (k > c) spans.push_back({c, k, SpanKind::Function});
        spans.push_back({k, k + 1, SpanKind::Operator});
        c = k + 1;
        break;
      }
    }
    while (c < n) {
      const char32_t x = l[c];
      if (x == '"' || x == '\'') {
        const std::size_t e = quoted_end(l, c);
        spans.push_back({c, e, SpanKind::String});
        c = e;
      } else if (x == '#' && c > 0 && is_space(l[c - 1])) {
        spans.push_back({c, n, SpanKind::Comment});
        break;
      } else if (x == '&' || x == '*') {
        const std::size_t e =
            run_while(l, c + 1, [](char32_t ch) { return is_letter_or_digit(ch) || ch == '_' || ch == '-'; });
        spans.push_back({c, e, SpanKind::Type});
        c = e;
      } else if (is_ascii_digit(x)) {
        const std::size_t e = run_while(l, c, [](char32_t ch) {
          return is_ascii_digit(ch) || is_ascii_letter(ch) || ch == '-' || ch == '.' || ch == ':';
        });
        spans.push_back({c, e, SpanKind::Number});
        c = e;
      } else if (is_letter(x) || x == '~') {
        const std::size_t e = run_while(
            l, c + 1, [](char32_t ch) { return is_letter_or_digit(ch) || ch == '-' || ch == '.' || ch == '_'; });
        const std::u32string_view w = l.substr(c, e - c);
        // The comparison is exact, so only these lower-case forms count as literals: True is
        // Plain. Taking the word whole keeps the 2 of v2 from becoming a Number.
        const bool literal = w == U"~" || w == U"no" || w == U"on" || w == U"yes" || w == U"off" || w == U"true" ||
                             w == U"null" || w == U"false";
        spans.push_back({c, e, literal ? SpanKind::Number : SpanKind::Plain});
        c = e;
      } else {
        ++c;
      }
    }
    return true;
  });
}

// --- CSS -----------------------------------------------------------------------------------------

HighlightResult css(std::string_view text) {
  // Both flags outlive the calls of the lambda, so a comment or a block opened on one line is
  // still open on the next. This relies on the lines arriving in order.
  bool in_comment = false, in_braces = false;
  return per_line(text, [&](std::u32string_view l, std::vector<Span>& spans) {
    const std::size_t n = l.size();
    std::size_t c = 0;
    while (c < n) {
      if (in_comment) {
        const auto after = comment_to_closer(l, c, U"*/", spans);
        if (!after) return true;
        in_comment = false;
        c = *after;
        continue;
      }
      const char32_t x = l[c];
      if (starts_with_at(l, c, U"/*")) {
        in_comment = true;  // the closer is looked for from this slash
        continue;
      }
      if (starts_with_at(l, c, U"//")) {
        spans.push_back({c, n, SpanKind::Comment});
        return true;
      }
      if (x == '"' || x == '\'') {
        const std::size_t e = quoted_end(l, c);
        spans.push_back({c, e, SpanKind::String});
        c = e;
      } else if (x == '#' && in_braces && c + 1 < n && is_hex_digit(l[c + 1])) {
        // Inside braces #add is a colour; outside, the same text is a selector and falls to the
        // word branch below. The test on the next character keeps a # with no hex digit after it
        // out of here.
        const std::size_t e = run_while(l, c + 1, is_hex_digit);
        spans.push_back({c, e, SpanKind::Number});
        c = e;
      } else if (x == '@') {
        const std::size_t e = run_while(l, c + 1, [](char32_t ch) { return is_letter_or_digit(ch) || ch == '-'; });
        spans.push_back({c, e, SpanKind::Keyword});
        c = e;
      } else if (x == '{' || x == '}') {
        spans.push_back({c, c + 1, SpanKind::Punctuation});
        // Records the last brace seen, not a depth: after "a { b { }" it is false.
        in_braces = x == '{';
        ++c;
      } else if (is_ascii_digit(x)) {
        const std::size_t e = run_while(l, c, [](char32_t ch) {
          return is_ascii_digit(ch) || is_ascii_letter(ch) || ch == '%' || ch == '.';
        });
        spans.push_back({c, e, SpanKind::Number});
        c = e;
      } else if (is_letter(x) || x == '#' || x == '$' || x == '-' || x == '.') {
        const std::size_t e = run_while(l, c + 1, [](char32_t ch) {
          return is_letter_or_digit(ch) || ch == '#' || ch == '$' || ch == '-' || ch == '.' || ch == '_';
        });
        SpanKind k = SpanKind::Type;
        // In "color: red;" the first word is followed by a colon and becomes a Function, while red
        // is followed by ; and becomes an Identifier. Outside braces the colon is not consulted,
        // so in a:hover both words are Type.
        if (in_braces) k = next_non_space(l, e) == U':' ? SpanKind::Function : SpanKind::Identifier;
        spans.push_back({c, e, k});
        c = e;
      } else if (x == ':' || x == ';' || x == ',') {
        spans.push_back({c, c + 1, SpanKind::Punctuation});
        ++c;
      } else {
        ++c;
      }
    }
    return true;
  });
}

// --- diff ----------------------------------------------------------------------------------------

HighlightResult diff(std::string_view text) {
  return per_line(text, [](std::u32string_view l, std::vector<Span>& spans) {
    SpanKind k = SpanKind::Plain;
    // The three-character headers are tested before the single + and -, which would otherwise
    // claim them as added or removed lines.
    if (starts_with_at(l, 0, U"+++") || starts_with_at(l, 0, U"---")) {
      k = SpanKind::Keyword;
    } else if (starts_with_at(l, 0, U"@@")) {
      k = SpanKind::Function;
    } else if (starts_with_at(l, 0, U"+")) {
      k = SpanKind::String;
    } else if (starts_with_at(l, 0, U"-")) {
      k = SpanKind::Number;
    } else if (starts_with_at(l, 0, U"diff ") || starts_with_at(l, 0, U"index ")) {
      k = SpanKind::Type;
    }
    // Each line yields exactly one span: Plain for context lines, zero columns wide for an empty
    // line. The lambda then returns false; markdown too returns false after a span over the whole
    // line and true otherwise.
    spans.push_back({0, l.size(), k});
    return false;
  });
}

// --- HTML and XML --------------------------------------------------------------------------------

HighlightResult marcado(std::string_view text) {
  // in_tag is kept across lines so that attributes on the lines after the tag name are still
  // coloured as such.
  bool in_comment = false, in_tag = false;
  const auto name_char = [](char32_t ch) { return is_letter_or_digit(ch) || ch == '-' || ch == ':' || ch == '_'; };
  return per_line(text, [&](std::u32string_view l, std::vector<Span>& spans) {
    const std::size_t n = l.size();
    std::size_t c = 0;
    while (c < n) {
      if (in_comment) {
        const auto after = comment_to_closer(l, c, U"-->", spans);
        if (!after) return true;
        in_comment = false;
        c = *after;
        continue;
      }
      const char32_t x = l[c];
      if (in_tag) {
        if (x == '"' || x == '\'') {
          const std::size_t e = quoted_end(l, c);
          spans.push_back({c, e, SpanKind::String});
          c = e;
        } else if (x == '/' || x == '=') {
          spans.push_back({c, c + 1, SpanKind::Operator});
          ++c;
        } else if (x == '>') {
          spans.push_back({c, c + 1, SpanKind::Punctuation});
          in_tag = false;
          ++c;
        } else if (is_letter(x) || x == '_') {
          const std::size_t e = run_while(l, c + 1, name_char);
          spans.push_back({c, e, SpanKind::Function});
          c = e;
        } else {
          ++c;
        }
        continue;
      }
      if (x == '&') {
        std::size_t semi = std::u32string_view::npos;
        // The ; must lie within 11 columns of the &, otherwise the & is plain text. For "&amp;" it
        // is found 4 columns on and the span is 5 wide.
        for (std::size_t k = c + 1; k < n && k <= c + 11; ++k) {
          if (l[k] == ';') {
            semi = k;
            break;
          }
        }
        if (semi != std::u32string_view::npos) {
          spans.push_back({c, semi + 1, SpanKind::Number});
          c = semi + 1;
        } else {
          ++c;
        }
      } else if (x == '<' && starts_with_at(l, c + 1, U"!--")) {
        // Tested before the general < branch, which would read the ! as the start of a declaration
        // tag. c stays on the <, so the comment span includes the opener.
        in_comment = true;
      } else if (x == '<') {
        std::size_t e = c + 1;
        if (e < n && (l[e] == '/' || l[e] == '!' || l[e] == '?')) ++e;
        spans.push_back({c, e, SpanKind::Punctuation});
        const std::size_t ne = run_while(l, e, name_char);
        if (ne > e) spans.push_back({e, ne, SpanKind::Keyword});
        in_tag = true;
        c = ne;
      } else {
        ++c;
      }
    }
    return true;
  });
}

// --- Markdown ------------------------------------------------------------------------------------

HighlightResult markdown(std::string_view text) {
  bool in_fence = false;
  return per_line(text, [&](std::u32string_view l, std::vector<Span>& spans) {
    const std::size_t n = l.size();
    const std::size_t f = skip_space(l, 0);
    if (f < n && (l[f] == '`' || l[f] == '~') && f + 2 < n && l[f + 1] == l[f] && l[f + 2] == l[f]) {
      spans.push_back({0, n, SpanKind::Comment});
      in_fence = !in_fence;
      return false;
    }
    // Placed before the other rules so that a # or * in fenced code is not taken for a heading or
    // emphasis.
    if (in_fence) {
      spans.push_back({0, n, SpanKind::String});
      return false;
    }
    if (f == n) return true;
    const char32_t x = l[f];
    if (x == '>' || x == '#') {
      spans.push_back({0, n, x == '>' ? SpanKind::Comment : SpanKind::Keyword});
      return false;
    }
    if ((x == '*' || x == '-' || x == '=' || x == '_') && n - f >= 3) {
      // Accepts --- as well as "- - -". This has to run before the bullet test, which would take
      // the first dash of the second form as a list mark.
      bool rule = true;
      for (std::size_t k = f + 1; k < n && rule; ++k) rule = l[k] == x || is_space(l[k]);
      if (rule) {
        spans.push_back({0, n, SpanKind::Punctuation});
        return false;
      }
    }
    std::size_t c = f;
    if ((x == '*' || x == '+' || x == '-') && f + 1 < n && l[f + 1] == ' ') {
      spans.push_back({f, f + 1, SpanKind::Punctuation});
      // Moving past the mark keeps the * of a bullet from being paired with a later * as emphasis.
      c = f + 1;
    } else if (is_ascii_digit(x)) {
      const std::size_t d = run_while(l, f, is_ascii_digit);
      if (d < n && (l[d] == '.' || l[d] == ')')) {
        spans.push_back({f, d + 1, SpanKind::Punctuation});
        c = d + 1;
      }
    }
    while (c < n) {
      const char32_t y = l[c];
      if (y == '*' || y == '_') {
        // In "**a**" the delimiter is two wide, its partner is found at 3 and the span is 0 to 5.
        // With no partner only one character is skipped, so the second * is tried again as a
        // single delimiter.
        const std::size_t width = c + 1 < n && l[c + 1] == y ? 2 : 1;
        const std::u32string_view delim = l.substr(c, width);
        const std::size_t close = l.find(delim, c + width);
        if (close != std::u32string_view::npos) {
          spans.push_back({c, close + width, SpanKind::Type});
          c = close + width;
        } else {
          ++c;
        }
      } else if (y == '[') {
        const std::size_t close = l.find(U']', c + 1);
        if (close == std::u32string_view::npos) {
          ++c;
          continue;
        }
        spans.push_back({c, close + 1, SpanKind::Function});
        c = close + 1;
        if (c < n && l[c] == '(') {
          const std::size_t paren = l.find(U')', c + 1);
          const std::size_t e = paren == std::u32string_view::npos ? n : paren + 1;
          spans.push_back({c, e, SpanKind::String});
          c = e;
        }
      } else if (y == '`') {
        const std::size_t close = l.find(U'`', c + 1);
        const std::size_t e = close == std::u32string_view::npos ? n : close + 1;
        spans.push_back({c, e, SpanKind::String});
        c = e;
      } else if (y == '|') {
        spans.push_back({c, c + 1, SpanKind::Punctuation});
        ++c;
      } else {
        ++c;
      }
    }
    return true;
  });
}

}  // namespace vistral_widget_text_editor_core::sintaxis
