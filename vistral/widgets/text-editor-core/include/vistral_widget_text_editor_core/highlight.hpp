#pragma once
// Syntax highlighting: a whole text and a language in, one list of coloured runs per line out.
// Rust and Python are parsed with tree-sitter (incrementally, when the caller keeps a document's
// tree and hands over its edits); every other language goes to a hand tokenizer.
//
// Lines follow the buffer's break rule (LF, CR LF as one, lone CR, VT, FF, U+0085, U+2028,
// U+2029), so a result has exactly as many lines as the buffer. Columns count characters.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "vistral_widget_text_editor_core/input_edit.hpp"

namespace vistral_widget_text_editor_core::highlight {

enum class SpanKind : std::uint8_t {
  Keyword,      // keywords, directives, tag names, headings, at-rules, diff file headers
  Type,         // types, capitalised names, lifetimes, table headers, anchors, emphasis, selectors
  Function,     // functions, decorators, attributes, macros, keys, properties, link text
  String,       // strings, characters, escapes, inline and fenced code, added lines
  Number,       // numbers and literal constants, entities, colours, removed lines
  Comment,      // comments, block quotes, fences
  Operator,     // operators and other punctuation
  Punctuation,  // brackets, separators, "::", "->", "=>", list and table markers
  Identifier,   // names, fields, values of style declarations
  Plain,        // whitespace, unclassified text and every gap
};

// One run of one line: character columns [start, end) of the line, its break left out.
struct Span {
  std::size_t start = 0;
  std::size_t end = 0;
  SpanKind kind = SpanKind::Plain;
  friend bool operator==(const Span&, const Span&) = default;
};

// One span list per line, each sorted, without overlaps and covering its line with no gap; an
// empty line has the single span 0..0.
using HighlightResult = std::vector<std::vector<Span>>;

enum class Language : std::uint8_t {
  Text, Rust, Python, Wat, Js, Ts, Go, C, Cpp, Java, Kotlin, Ruby, Php, Swift, Lua, Zig, Haskell,
  Shell, Sql, Rhai, Json, Ron, Toml, Ini, Yaml, Markdown, Html, Xml, Css, Diff, CSharp, Scala, Dart,
  Nim, Elixir, Erlang, Clojure, R, Perl, Julia, OCaml, Elisp, VimScript, Asm, PowerShell, Batch,
  Make, CMake, Dockerfile, Nix, Terraform, Protobuf, GraphQL, TeX, Groovy, Crystal,
};
inline constexpr std::size_t kLanguageCount = 56;

// What the language enumeration offers beside its values.
namespace language {
// The label shown for a language ("Text", "Rust", "C++", …).
std::string_view rotulo(Language l);
// The language of a file name without directories: special names (Makefile, Dockerfile, .bashrc,
// CMakeLists.txt, …), else the part after the last dot as a key of from_cell_language.
Language from_file_name(std::string_view name);
// The language of a name or extension ("Python", "py", "c++", …), ASCII case ignored; "Text"
// for anything else.
Language from_cell_language(std::string_view name);
}  // namespace language

// The text's lines without their breaks; a final break gives a last empty line.
std::vector<std::string_view> iterate_lines(std::string_view text);
// A line's spans (sorted by start) completed to cover [0, len): gaps become Plain, a span that
// begins before the end of the previous one is cut, one that ends there is dropped.
std::vector<Span> fill_gaps(const std::vector<Span>& spans, std::size_t len);
// One Plain span over each line.
HighlightResult plain_lines(std::string_view text);

// A document's own syntax tree, kept between its highlights so that each parse after an edit is
// incremental and lines the edit did not reach keep their spans. Copies are independent.
class DocumentTree {
 public:
  DocumentTree();
  DocumentTree(const DocumentTree& other);
  DocumentTree& operator=(const DocumentTree& other);
  DocumentTree(DocumentTree&&) noexcept;
  DocumentTree& operator=(DocumentTree&&) noexcept;
  ~DocumentTree();

  bool empty() const;
  // The language the tree was parsed for; none when there is no tree.
  std::optional<Language> language() const;
  void reset();

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
  friend struct Highlighter;
};

struct Highlighter {
  // The whole text in the language. Rust and Python parse with the thread's cached tree of that
  // language as the previous tree (see apply_pending_edits) when the text is the one that tree
  // was parsed from, as the edits handed over since describe it; any other text parses afresh.
  static HighlightResult highlight(Language lang, std::string_view text);
  // The same for one document: its tree, the parser edits made to its text since the tree was
  // parsed, and whether edits were lost. A new language, lost edits or edits that do not lead to
  // the text's length start a fresh parse. The result is shared and never changes.
  static std::shared_ptr<const HighlightResult> highlight_document(DocumentTree& doc, Language lang,
                                                                   std::string_view text,
                                                                   std::span<const InputEdit> edits, bool stale);
};

// Applies the edits in order to the thread's cached tree of the language (nothing without one).
// Edits that do not fit the text the tree was parsed from drop the tree.
void apply_pending_edits(Language lang, std::span<const InputEdit> edits);
// Drops the thread's cached tree of the language.
void invalidate_tree_cache(Language lang);

// Classifiers of tree-sitter leaves: (leaf kind, parent kind, field name, leaf text) → kind, or
// none for no span.
std::optional<SpanKind> rust_kind(std::string_view kind, std::string_view parent, std::optional<std::string_view> field,
                                  std::string_view text);
std::optional<SpanKind> python_kind(std::string_view kind, std::string_view parent,
                                    std::optional<std::string_view> field, std::string_view text);
// A kind made only of ASCII punctuation: brackets, separators, "::", "->" and "=>" are
// Punctuation, the rest Operator; anything else gives none.
std::optional<SpanKind> simbolo(std::string_view kind);
// Whether the text begins with "A" to "Z", or with an uppercase letter (Lu) from U+00C0 on.
bool empieza_en_mayuscula(std::string_view text);

namespace detail {
// How many highlights ran on this thread (tests count a cache's misses with it).
std::uint64_t highlight_runs();
}  // namespace detail

}  // namespace vistral_widget_text_editor_core::highlight
