/*
 * Turns text into lists of coloured spans, one list per line, with offsets counted in characters
 * rather than bytes. LineTable supplies the byte-to-column conversion, fill_gaps completes a
 * line's sorted spans so that they cover the line, and rust_kind and python_kind turn one
 * syntax-tree leaf into a colour, falling back on simbolo for punctuation and operators.
 * Highlighter::highlight counts the call and passes the text to the dispatch table, which picks
 * the tokenizer. The run counter is thread-local, so each thread sees just its own calls.
 */
#include "vistral_widget_text_editor_core/highlight.hpp"

#include <algorithm>
#include <array>

#include "base/unicode.hpp"
#include "highlight_dispatch.hpp"
#include "highlight_lines.hpp"

namespace vistral_widget_text_editor_core::highlight {

// --- lines ---------------------------------------------------------------------------------------

namespace detail {

// An ASCII line stores just its length, since byte offset and column agree there. Another line
// appends one column per byte to cols_, plus one for its end: the bytes 61 C3 A9 ("aé") give 0, 1,
// 2, 2 and a length of 2 characters.
LineTable::LineTable(std::string_view text) : total_(text.size()) {
  for_each_line(text, [&](std::size_t s, std::size_t ce, std::size_t) {
    start_.push_back(s);
    content_end_.push_back(ce);
    const std::string_view line = text.substr(s, ce - s);
    bool ascii = true;
    for (const char ch : line) {
      if (static_cast<unsigned char>(ch) >= 0x80) {
        ascii = false;
        break;
      }
    }
    if (ascii) {
      chars_.push_back(static_cast<std::uint32_t>(line.size()));
      cols_base_.push_back(kAscii);
      return;
    }
    cols_base_.push_back(static_cast<std::uint32_t>(cols_.size()));
    std::uint32_t col = 0;
    for (const char ch : line) {
      // Stored before the count moves on, so a lead byte gets its own character's column, while a
      // continuation byte gets the column after that character.
      cols_.push_back(col);
      col += (static_cast<unsigned char>(ch) & 0xC0) != 0x80;
    }
    // The extra entry lets column() look up content_end itself without running into the next
    // line's entries.
    cols_.push_back(col);
    chars_.push_back(col);
  });
}

std::size_t LineTable::line_of(std::size_t byte) const {
  const auto it = std::upper_bound(start_.begin(), start_.end(), byte);
  return static_cast<std::size_t>(it - start_.begin()) - 1;
}

std::size_t LineTable::column(std::size_t l, std::size_t byte) const {
  // An offset inside the line break becomes the end of the content, so a span that runs over the
  // break stops at the last character. The line number itself is not checked.
  const std::size_t off = std::clamp(byte, start_[l], content_end_[l]) - start_[l];
  return cols_base_[l] == kAscii ? off : cols_[cols_base_[l] + off];
}

namespace {
thread_local std::uint64_t runs = 0;
}
std::uint64_t highlight_runs() { return runs; }
void count_run() { ++runs; }

}  // namespace detail

std::vector<std::string_view> iterate_lines(std::string_view text) {
  std::vector<std::string_view> out;
  detail::for_each_line(text, [&](std::size_t s, std::size_t ce, std::size_t) { out.push_back(text.substr(s, ce - s)); });
  return out;
}

// Expects spans sorted by start. Where two overlap, the earlier one wins and the later one keeps
// what is left of it: for length 10, Keyword 2-5 and String 4-7 become Plain 0-2, Keyword 2-5,
// String 5-7, Plain 7-10.
std::vector<Span> fill_gaps(const std::vector<Span>& spans, std::size_t len) {
  std::vector<Span> out;
  // Each span adds at most itself and one gap before it, and the tail adds one more.
  out.reserve(spans.size() * 2 + 1);
  std::size_t at = 0;
  for (const Span& sp : spans) {
    // Spans past the line's end are cut there, so a list always covers its line exactly.
    const std::size_t start = std::min(sp.start, len), end = std::min(sp.end, len);
    if (at < start) {
      out.push_back({at, start, SpanKind::Plain});
      at = start;
    }
    if (at < end) {
      out.push_back({std::max(start, at), end, sp.kind});
      at = end;
    }
  }
  // An empty line still gets one zero-width Plain span, so no line's list is empty.
  if (at < len || out.empty()) out.push_back({at, len, SpanKind::Plain});
  return out;
}

HighlightResult plain_lines(std::string_view text) {
  HighlightResult out;
  detail::for_each_line(text, [&](std::size_t s, std::size_t ce, std::size_t) {
    out.push_back({Span{0, detail::chars_in(text.substr(s, ce - s)), SpanKind::Plain}});
  });
  return out;
}

// --- classifiers ---------------------------------------------------------------------------------

namespace {

template <std::size_t N>
bool one_of(std::string_view s, const std::array<std::string_view, N>& list) {
  return std::find(list.begin(), list.end(), s) != list.end();
}

bool comment_parent(std::string_view parent) { return parent.size() >= 7 && parent.ends_with("comment"); }

constexpr std::array<std::string_view, 42> kRustKeywords = {
    "fn",    "if",     "as",     "in",     "let",   "mut",    "for",     "use",      "mod",        "pub",
    "ref",   "dyn",    "gen",    "box",    "try",   "else",   "loop",    "impl",     "enum",       "type",
    "move",  "self",   "Self",   "const",  "match", "while",  "break",   "trait",    "where",      "crate",
    "super", "async",  "await",  "union",  "static", "return", "struct",  "unsafe",   "extern",     "default",
    "continue", "macro_rules!"};

constexpr std::array<std::string_view, 37> kPythonKeywords = {
    "if",    "as",     "in",     "is",     "or",      "def",    "for",    "not",     "and",    "try",
    "del",   "elif",   "else",   "from",   "with",    "pass",   "case",   "True",    "None",   "class",
    "while", "raise",  "yield",  "break",  "async",   "await",  "match",  "False",   "return", "import",
    "except", "global", "lambda", "assert", "finally", "continue", "nonlocal"};

}  // namespace

// The order of the tests matters. The parent is looked at first so that a quote mark inside a
// literal becomes String before simbolo can call it an operator. An empty result means no span,
// which fill_gaps later shows as Plain.
std::optional<SpanKind> rust_kind(std::string_view kind, std::string_view parent, std::optional<std::string_view> field,
                                  std::string_view text) {
  using K = SpanKind;
  if (parent == "char_literal" || parent == "string_literal" || parent == "raw_string_literal" ||
      parent == "byte_string_literal")
    return K::String;
  if (comment_parent(parent)) return K::Comment;
  // Compares the node's kind, not its text, so a word the parser reports as an identifier is not
  // coloured as a keyword, whatever its spelling.
  if (one_of(kind, kRustKeywords)) return K::Keyword;
  if (kind == "true" || kind == "false" || kind == "integer_literal" || kind == "float_literal" ||
      kind == "boolean_literal")
    return K::Number;
  if (kind == "char_literal" || kind == "string_literal" || kind == "string_content" || kind == "escape_sequence" ||
      kind == "raw_string_literal" || kind == "byte_string_literal")
    return K::String;
  if (kind == "line_comment" || kind == "block_comment" || kind == "doc_comment") return K::Comment;
  if (kind == "primitive_type" || kind == "type_identifier") return K::Type;
  if (kind == "field_identifier" || kind == "shorthand_field_identifier") return K::Identifier;
  if (kind == "identifier") {
    if (parent == "lifetime") return K::Type;
    if (parent == "attribute" || parent == "macro_invocation" || parent == "macro_definition") return K::Function;
    // The field separates the function's own name from other identifiers directly under the same
    // node.
    if (field == "name" && (parent == "function_item" || parent == "function_signature_item")) return K::Function;
    if (field == "function" && (parent == "call_expression" || parent == "generic_function")) return K::Function;
    // With no help from the parent, the first letter decides: "Vec" becomes Type and "len"
    // Identifier.
    return empieza_en_mayuscula(text) ? K::Type : K::Identifier;
  }
  return simbolo(kind);
}

std::optional<SpanKind> python_kind(std::string_view kind, std::string_view parent,
                                    std::optional<std::string_view> field, std::string_view text) {
  using K = SpanKind;
  if (parent == "string" || parent == "concatenated_string") return K::String;
  if (comment_parent(parent)) return K::Comment;
  // The comparison is case-sensitive: a node of kind "True" is a Keyword here, while one of kind
  // "true" goes on to the next test and becomes a Number.
  if (one_of(kind, kPythonKeywords)) return K::Keyword;
  if (kind == "true" || kind == "false" || kind == "none" || kind == "integer" || kind == "float") return K::Number;
  if (kind == "string" || kind == "string_start" || kind == "string_content" || kind == "string_end" ||
      kind == "escape_sequence")
    return K::String;
  if (kind == "comment") return K::Comment;
  if (kind == "type_conversion") return K::Type;
  if (kind == "identifier") {
    if (parent == "call" && field == "function") return K::Function;
    if (parent == "type") return K::Type;
    if (parent == "decorator") return K::Function;
    // Returns before the capital-letter test, so in "mod.Name" the last part stays an Identifier.
    // The name in "obj.run()" does too, because its direct parent is the attribute and not the
    // call.
    if (parent == "attribute" && field == "attribute") return K::Identifier;
    if (parent == "class_definition" && field == "name") return K::Type;
    if (parent == "keyword_argument" && field == "name") return K::Identifier;
    if (parent == "function_definition" && field == "name") return K::Function;
    return empieza_en_mayuscula(text) ? K::Type : K::Identifier;
  }
  return simbolo(kind);
}

// Gives a colour only when each byte of the kind is ASCII punctuation: "->" is Punctuation, "+="
// is Operator, and "block" gives nothing.
std::optional<SpanKind> simbolo(std::string_view kind) {
  if (kind.empty()) return std::nullopt;
  for (const char ch : kind) {
    const auto c = static_cast<unsigned char>(ch);
    // Setting bit 0x20 folds capitals onto small letters, so one range test covers both; the signs
    // next to the letters, such as "@" and "[", still fall outside it.
    const bool punct = c > 0x20 && c < 0x7F && !(c >= '0' && c <= '9') && !((c | 0x20) >= 'a' && (c | 0x20) <= 'z');
    if (!punct) return std::nullopt;
  }
  static constexpr std::array<std::string_view, 14> kPunct = {"#", "(", ")", ",", ".", ":", ";",
                                                               "[", "]", "{", "}", "::", "->", "=>"};
  return one_of(kind, kPunct) ? SpanKind::Punctuation : SpanKind::Operator;
}

bool empieza_en_mayuscula(std::string_view text) {
  if (text.empty()) return false;
  const auto b = static_cast<unsigned char>(text[0]);
  // ASCII is settled without decoding. Other text has its first code point decoded, and a failed
  // decode counts as not a capital.
  if (b < 0x80) return b >= 'A' && b <= 'Z';
  std::size_t pos = 0;
  const auto cp = base::next_code_point(text, pos);
  return cp && *cp >= 0xC0 && base::is_uppercase_letter(*cp);
}

// --- dispatch ------------------------------------------------------------------------------------

HighlightResult Highlighter::highlight(Language lang, std::string_view text) {
  // Counted here and not in dispatch, because highlight_document counts its own run and may then
  // call dispatch as well.
  detail::count_run();
  return detail::dispatch(lang, text);
}

}  // namespace vistral_widget_text_editor_core::highlight
