// The table-driven tokenizer and the JSON and RON key pass.
#include "vistral_widget_text_editor_core/sintaxis.hpp"

#include <algorithm>
#include <cstdint>
#include <string>
#include <unordered_set>

#include "sintaxis_util.hpp"

namespace vistral_widget_text_editor_core::sintaxis {

using namespace detail;

namespace {

bool in(std::span<const char32_t> set, char32_t c) { return std::find(set.begin(), set.end(), c) != set.end(); }

bool is_punctuation(char32_t c) {
  return c == '(' || c == ')' || c == '[' || c == ']' || c == '{' || c == '}' || c == ',' || c == ';';
}

// Three equal quote characters from `from`.
std::optional<std::size_t> find_triple(std::u32string_view l, std::size_t from, char32_t q) {
  // Written as i + 3 <= size, since size - 3 would wrap on a line shorter than three characters.
  for (std::size_t i = from; i + 3 <= l.size(); ++i) {
    if (l[i] == q && l[i + 1] == q && l[i + 2] == q) return i;
  }
  return std::nullopt;
}

std::u32string to_chars(std::string_view s) {
  std::u32string out;
  decode(s, out);
  return out;
}

// The record's markers as characters, made once per call.
// The kind of an unlisted word: Function before "(", a capitalised Type where the record says so,
// else Identifier.
SpanKind shape_kind(std::u32string_view line, std::size_t start, std::size_t end, const SyntaxRules& r) {
  // Tested first, so a capitalised word before "(" is a Function and not a Type.
  if (end < line.size() && next_non_space(line, end) == U'(') return SpanKind::Function;
  if (r.capitalized_types && end > start) {
    const char32_t f = line[start];
    if ((f >= 'A' && f <= 'Z') || (f >= 0xC0 && base::is_uppercase_letter(f))) return SpanKind::Type;
  }
  return SpanKind::Identifier;
}

// Decodes the markers and hashes the word lists once, for use on all lines of a text. It keeps a
// reference to the rules, which must outlive it, and classify writes to a mutable scratch string,
// so one object must not be used from two threads at once.
struct Prepared {
  const SyntaxRules& r;
  std::u32string open, close;
  std::vector<std::u32string> markers;
  explicit Prepared(const SyntaxRules& rules) : r(rules) {
    if (r.block_comment) {
      open = to_chars(r.block_comment->open);
      close = to_chars(r.block_comment->close);
    }
    for (const std::string_view m : r.line_comments) markers.push_back(to_chars(m));
    // Words are stored through key(), which lowers them under the same condition as classify
    // lowers the word it looks up; if the two differed, lookups would miss.
    for (const auto& [set, list] : {std::pair{&keywords, r.keywords}, {&types, r.types}, {&constants, r.constants}}) {
      for (const std::string_view w : list) set->insert(key(w));
    }
  }
  // The same kinds as clasificar, looked up by hash.
  SpanKind classify(std::u32string_view l, std::size_t start, std::size_t end) const {
    word.clear();
    for (std::size_t i = start; i < end; ++i) base::append_utf8(word, l[i]);
    const std::string& k = r.case_insensitive ? (word = base::to_lower_ascii(word)) : word;
    // The first list that has the word wins, in the order keywords, types, constants. Constants
    // share the Number kind.
    if (keywords.contains(k)) return SpanKind::Keyword;
    if (types.contains(k)) return SpanKind::Type;
    if (constants.contains(k)) return SpanKind::Number;
    return shape_kind(l, start, end, r);
  }
  std::optional<std::size_t> find_close(std::u32string_view l, std::size_t from) const {
    // An empty marker would match at once at from, so it counts as not found.
    if (close.empty() || from > l.size()) return std::nullopt;
    const std::size_t at = l.find(close, from);
    return at == std::u32string_view::npos ? std::nullopt : std::optional<std::size_t>(at);
  }

 private:
  std::unordered_set<std::string> keywords, types, constants;
  mutable std::string word;
  std::string key(std::string_view w) const { return r.case_insensitive ? base::to_lower_ascii(w) : std::string(w); }
};

// What one line leaves open for the next. The quote has meaning only while open is Triple, where
// it says which character must close the string.
struct Carried {
  enum class Open : std::uint8_t { Nothing, BlockComment, Triple } open = Open::Nothing;
  char32_t quote = 0;
};

// One line by the record; returns false when the line's list is final as it stands.
bool tokenize_line(std::u32string_view l, const Prepared& p, Carried& st, std::vector<Span>& out) {
  const SyntaxRules& r = p.r;
  const std::size_t n = l.size();
  // Each branch below pushes a span that starts at c and then moves c to its end, so the spans
  // come out in order and without overlap. The order of the branches settles conflicts: comment
  // markers are tried before quotes, and numbers before words.
  std::size_t c = 0;
  bool line_start = true;
  // Whatever an earlier line left open is finished first. Without a closing marker the whole line
  // is one span, even of length 0 for an empty line, the state stays as it is, and false tells the
  // caller to leave the list alone.
  if (st.open == Carried::Open::BlockComment) {
    const auto k = p.find_close(l, 0);
    if (!k) {
      out.push_back({0, n, SpanKind::Comment});
      return false;
    }
    c = *k + p.close.size();
    out.push_back({0, c, SpanKind::Comment});
    st.open = Carried::Open::Nothing;
  } else if (st.open == Carried::Open::Triple) {
    const auto k = find_triple(l, 0, st.quote);
    if (!k) {
      out.push_back({0, n, SpanKind::String});
      return false;
    }
    c = *k + 3;
    out.push_back({0, c, SpanKind::String});
    st.open = Carried::Open::Nothing;
  }
  while (c < n) {
    const char32_t x = l[c];
    // Whitespace.
    if (is_space(x)) {
      const std::size_t e = run_while(l, c, is_space);
      out.push_back({c, e, SpanKind::Plain});
      c = e;
      continue;
    }
    // Block comment.
    if (!p.open.empty() && starts_with_at(l, c, p.open)) {
      {
        const auto k = p.find_close(l, c + p.open.size());
        if (!k) {
          out.push_back({c, n, SpanKind::Comment});
          st.open = Carried::Open::BlockComment;
          return true;
        }
        const std::size_t e = *k + p.close.size();
        out.push_back({c, e, SpanKind::Comment});
        c = e;
        continue;
      }
    }
    // Line comment: markers compare exactly.
    bool comment = false;
    for (const std::u32string& marker : p.markers) {
      if (starts_with_at(l, c, marker)) {
        comment = true;
        break;
      }
    }
    if (comment) {
      out.push_back({c, n, SpanKind::Comment});
      return true;
    }
    // String.
    if (in(r.quotes, x)) {
      // Has to come before the plain string, which would start from the first quote alone and not
      // carry the string over to the next line.
      if (r.triple_quotes && c + 2 < n && l[c + 1] == x && l[c + 2] == x) {
        const auto k = find_triple(l, c + 3, x);
        if (!k) {
          out.push_back({c, n, SpanKind::String});
          st.open = Carried::Open::Triple;
          // Remembered so that three quotes of the other sort on a later line do not close this
          // string.
          st.quote = x;
          return true;
        }
        out.push_back({c, *k + 3, SpanKind::String});
        c = *k + 3;
        continue;
      }
      // No state is set here, so a plain string does not continue on the next line.
      const std::size_t e = quoted_end(l, c);
      out.push_back({c, e, SpanKind::String});
      c = e;
      continue;
    }
    // Number.
    const bool dot_number = x == '.' && c + 1 < n && is_ascii_digit(l[c + 1]) &&
                            (c == 0 || !(is_letter_or_digit(l[c - 1]) || l[c - 1] == '_'));
    // A dot starts a number only with a digit after it and no letter, digit or underscore before
    // it: ".5" is a number, the dot in "a.5" is not.
    if (is_ascii_digit(x) || dot_number) {
      std::size_t e = c + 1;
      // Letters and underscores are taken along, so 0xFF, 10u32 and 1_000 are one span each.
      while (e < n && (is_ascii_letter(l[e]) || is_ascii_digit(l[e]) || l[e] == '_' || l[e] == '.')) {
        // Two dots in a row end the number: "0..9" stops after the 0, while "1.5" runs on through
        // its single dot.
        if (l[e] == '.' && e + 1 < n && l[e + 1] == '.') break;  // a range
        ++e;
      }
      out.push_back({c, e, SpanKind::Number});
      c = e;
      continue;
    }
    // Decorator.
    if (in(r.decorators, x) && c + 1 < n && inicio_ident(l[c + 1], r)) {
      const std::size_t e = run_while(l, c + 1, [&](char32_t ch) { return cuerpo_ident(ch, r); });
      out.push_back({c, e, SpanKind::Function});
      c = e;
      continue;
    }
    // Directive.
    if (r.preprocessor && x == '#' && line_start) {
      const std::size_t e = run_while(l, c + 1, is_ascii_letter);
      out.push_back({c, e, SpanKind::Keyword});
      line_start = false;
      c = e;
      continue;
    }
    // Word.
    if (inicio_ident(x, r)) {
      const std::size_t e = run_while(l, c + 1, [&](char32_t ch) { return cuerpo_ident(ch, r); });
      out.push_back({c, e, p.classify(l, c, e)});
      line_start = false;
      c = e;
      continue;
    }
    // Whatever no branch took becomes a span of one character, so c moves on in each round and the
    // loop ends.
    out.push_back({c, c + 1, is_punctuation(x) ? SpanKind::Punctuation : SpanKind::Operator});
    line_start = false;
    ++c;
  }
  return true;
}

// The record's tokens, then spans of `key_kind` before ":" become Function.
HighlightResult with_keys(std::string_view text, const SyntaxRules& r, SpanKind key_kind) {
  // The prepared rules and the carried state live outside the lambda, so an open comment or string
  // passes from one line to the next; lines have to be handled in text order.
  const Prepared p(r);
  Carried st;
  return per_line(text, [&](std::u32string_view l, std::vector<Span>& spans) {
    const bool finish = tokenize_line(l, p, st, spans);
    // Skipped for a line that lies wholly inside a carried comment or string, whose single span
    // already covers it.
    if (finish) spans = highlight::fill_gaps(spans, l.size());
    for (Span& sp : spans) {
      // In {"a": "b"} both words are String spans, but only "a" is followed by ":", so it becomes
      // Function and "b" stays as it is. Spaces before the colon are skipped.
      if (sp.kind == key_kind && next_non_space(l, sp.end) == U':') sp.kind = SpanKind::Function;
    }
    // The gaps were filled above, so the list is reported as final.
    return false;
  });
}

}  // namespace

// Positions count characters, not bytes. An empty needle gives no result, where find alone would
// report a match at from.
std::optional<std::size_t> buscar(std::u32string_view line, std::size_t from, std::string_view needle) {
  const std::u32string n = to_chars(needle);
  if (n.empty() || n.size() > line.size() || from > line.size()) return std::nullopt;
  const std::size_t at = line.find(n, from);
  return at == std::u32string_view::npos ? std::nullopt : std::optional<std::size_t>(at);
}

// Decodes each listed word while comparing, so no copy is made. Both must end together: "int"
// against a listed "in" matches two characters and then fails the check of i against word.size().
bool en_lista(bool case_insensitive, std::u32string_view word, std::span<const std::string_view> list) {
  for (const std::string_view w : list) {
    // Listed words are ASCII but for a few; compare character by character after decoding.
    std::size_t pos = 0, i = 0;
    bool same = true;
    while (pos < w.size()) {
      if (i >= word.size()) {
        same = false;
        break;
      }
      const auto b = static_cast<unsigned char>(w[pos]);
      char32_t cw = b;
      if (b < 0x80) {
        ++pos;
      } else {
        const auto cp = base::next_code_point(w, pos);
        // A listed word that does not decode matches nothing.
        if (!cp) {
          same = false;
          break;
        }
        cw = *cp;
      }
      char32_t cx = word[i++];
      if (case_insensitive) {
        // Only A to Z are folded, 0x41 becoming 0x61, so "É" and "é" stay different. Prepared
        // lowers ASCII only as well.
        if (cw >= 'A' && cw <= 'Z') cw += 0x20;
        if (cx >= 'A' && cx <= 'Z') cx += 0x20;
      }
      if (cw != cx) {
        same = false;
        break;
      }
    }
    if (same && i == word.size()) return true;
  }
  return false;
}

// Tries the lists in the same order as Prepared::classify and shares shape_kind with it, so a
// change to one must be made in the other. It scans the lists word by word and needs no prepared
// tables. start must not lie past the end of the line, where substr throws.
SpanKind clasificar(std::u32string_view line, std::size_t start, std::size_t end, const SyntaxRules& r) {
  const std::u32string_view word = line.substr(start, end - start);
  if (en_lista(r.case_insensitive, word, r.keywords)) return SpanKind::Keyword;
  if (en_lista(r.case_insensitive, word, r.types)) return SpanKind::Type;
  if (en_lista(r.case_insensitive, word, r.constants)) return SpanKind::Number;
  return shape_kind(line, start, end, r);
}

// Digits and the ident_extra characters are missing here on purpose of the split with
// cuerpo_ident: they can continue a word but not begin one.
bool inicio_ident(char32_t c, const SyntaxRules& r) { return is_letter(c) || c == '_' || in(r.sigils, c); }

// Accepts whatever inicio_ident accepts, so a word does not break off before a character that
// could itself start one.
bool cuerpo_ident(char32_t c, const SyntaxRules& r) {
  return is_letter_or_digit(c) || c == '_' || in(r.ident_extra, c) || in(r.sigils, c);
}

HighlightResult tokenizar(std::string_view text, const SyntaxRules& rules) {
  const Prepared p(rules);
  // The state starts empty on each call, so the text must begin outside any comment or string.
  Carried st;
  return per_line(text, [&](std::u32string_view l, std::vector<Span>& spans) { return tokenize_line(l, p, st, spans); });
}

// JSON keys are quoted, so it is String spans before ":" that are recoloured.
HighlightResult json::json(std::string_view text) { return with_keys(text, JSON, SpanKind::String); }
// Field names in RON are bare words, so the key pass looks at Identifier spans; a word the rules
// list as a keyword, type or constant keeps its kind.
HighlightResult ron::ron(std::string_view text) { return with_keys(text, RON, SpanKind::Identifier); }

}  // namespace vistral_widget_text_editor_core::sintaxis
