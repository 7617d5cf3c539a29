#pragma once
// Hand tokenizers for every language the highlighter does not parse: one table-driven tokenizer
// over a per-language record of lexical rules, and dedicated tokenizers for data formats and
// markup (TOML and INI, YAML, CSS, diff, HTML and XML, Markdown). Each returns one span list per
// line of iterate_lines, covering its line.
#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "vistral_widget_text_editor_core/highlight.hpp"

namespace vistral_widget_text_editor_core::sintaxis {

using highlight::HighlightResult;
using highlight::Language;
using highlight::Span;
using highlight::SpanKind;

struct BlockComment {
  std::string_view open;
  std::string_view close;
};

// The lexical rules of one language family.
struct SyntaxRules {
  std::optional<BlockComment> block_comment;    // may run over lines
  std::span<const std::string_view> keywords;   // Keyword
  std::span<const std::string_view> types;      // Type
  std::span<const std::string_view> constants;  // Number
  std::span<const std::string_view> line_comments;
  std::span<const char32_t> quotes;
  std::span<const char32_t> ident_extra;  // allowed inside an identifier besides letters, digits, "_"
  std::span<const char32_t> sigils;       // may begin an identifier and appear inside one
  std::span<const char32_t> decorators;   // begin a decorator when an identifier start follows
  bool triple_quotes = false;             // three equal quotes open a string over lines
  bool case_insensitive = false;          // the word lists ignore ASCII case
  bool capitalized_types = false;         // an unlisted capitalised identifier is a Type
  bool preprocessor = false;              // "#" and letters before anything else is a directive
};

extern const SyntaxRules JS, GO, C, JAVA, RUBY, PHP, SWIFT, LUA, ZIG, HASKELL, SHELL, SQL, RHAI, CSHARP, SCALA,
    DART, NIM, ELIXIR, ERLANG, CLOJURE, ERRE, PERL, JULIA, OCAML, ELISP, VIMSCRIPT, ASM, POWERSHELL, BATCH, MAKE,
    CMAKE, DOCKERFILE, NIX, HCL, PROTO, GRAPHQL, TEX, GROOVY, CRYSTAL;
// Offered for callers of tokenizar; the highlighter parses these two languages itself.
extern const SyntaxRules RUST, PYTHON;
// JSON and RON: their records, and their tokenizers (the records, then keys, that is a string or a
// RON identifier before ":", as Function).
namespace json {
extern const SyntaxRules JSON;
HighlightResult json(std::string_view text);
}  // namespace json
namespace ron {
extern const SyntaxRules RON;
HighlightResult ron(std::string_view text);
}  // namespace ron

// The record that highlights a language through tokenizar; none for languages with a route of
// their own (Text, Rust, Python, WAT, JSON, RON and the markup and data formats).
const SyntaxRules* rules_for(Language lang);

// The whole text by the record. An unclosed block comment or triple-quoted string carries over to
// the following lines, up to the text's end.
HighlightResult tokenizar(std::string_view text, const SyntaxRules& rules);

// The first column at or after `from` where the needle's characters occur in the line; none for an
// empty needle or one longer than the line.
std::optional<std::size_t> buscar(std::u32string_view line, std::size_t from, std::string_view needle);
// Whether the word is in the list: exactly, or with ASCII case folded when case_insensitive.
bool en_lista(bool case_insensitive, std::u32string_view word, std::span<const std::string_view> list);
// The kind of the word [start, end) of a line: Keyword, Type or Number by the lists, Function
// before "(" (spaces allowed between), Type when capitalised (with the record's flag), else
// Identifier.
SpanKind clasificar(std::u32string_view line, std::size_t start, std::size_t end, const SyntaxRules& rules);
bool inicio_ident(char32_t c, const SyntaxRules& rules);
bool cuerpo_ident(char32_t c, const SyntaxRules& rules);

// TOML, or INI with the switch on (where ";" also starts a comment).
HighlightResult toml(std::string_view text, bool ini);
// The spans of a TOML or INI value from the column on.
std::vector<Span> valor_toml(std::u32string_view line, std::size_t from);
HighlightResult yaml(std::string_view text);
HighlightResult css(std::string_view text);
HighlightResult diff(std::string_view text);
// HTML and XML.
HighlightResult marcado(std::string_view text);
HighlightResult markdown(std::string_view text);

}  // namespace vistral_widget_text_editor_core::sintaxis
