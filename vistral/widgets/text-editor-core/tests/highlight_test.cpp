/*
 * Checks language lookup by label, alias and file name, line splitting against the buffer's own
 * rule, gap filling, the Rust and Python span kinds, and the reuse of syntax trees. Results are
 * compared with hand-written spans or with fresh(), which drops the thread's tree first and so is
 * the reference for a reused one. That tree outlives a call, so the cache tests invalidate it
 * before they start and read the incremental_parses counter around a call to see whether it was
 * reused. The grammar source is shared as well, and the test that swaps it puts it back.
 */
#include <gtest/gtest.h>

#include <tree_sitter/parser.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "highlight_ts.hpp"
#include "spans_support.hpp"
#include "vistral_widget_text_editor_core/buffer.hpp"
#include "vistral_widget_text_editor_core/highlight.hpp"

// The grammar is C code, so it needs C linkage to be found by the linker. It is declared here
// because refusing_source copies the real language object.
extern "C" const TSLanguage* tree_sitter_rust(void);

namespace {

namespace hl = vistral_widget_text_editor_core::highlight;
using hl::Highlighter;
using hl::Language;
using hl::Span;
using hl::SpanKind;
using spans_test::render;
using vistral_widget_text_editor_core::buffer::Buffer;
using Lines = std::vector<std::string>;

// --- languages -----------------------------------------------------------------------------------

TEST(Languages, LabelsInOrder) {
  // The position in this list is the enum's numeric value, so a new language has to go in at the
  // same place in both. The label spelling matters again below, where the rows of the key table
  // are looked up by it.
  const std::vector<std::string> labels = {
      "Text", "Rust", "Python", "WAT", "JS", "TS", "Go", "C", "C++", "Java", "Kotlin", "Ruby", "PHP", "Swift",
      "Lua", "Zig", "Haskell", "Shell", "SQL", "Rhai", "JSON", "RON", "TOML", "INI", "YAML", "Markdown", "HTML",
      "XML", "CSS", "Diff", "C#", "Scala", "Dart", "Nim", "Elixir", "Erlang", "Clojure", "R", "Perl", "Julia",
      "OCaml", "Elisp", "VimScript", "Asm", "PowerShell", "Batch", "Make", "CMake", "Dockerfile", "Nix",
      "Terraform", "Protobuf", "GraphQL", "TeX", "Groovy", "Crystal"};
  // A fatal check, since with unequal counts the loop would either miss languages or cast a number
  // that belongs to none.
  ASSERT_EQ(labels.size(), hl::kLanguageCount);
  for (std::size_t i = 0; i < labels.size(); ++i) EXPECT_EQ(hl::language::rotulo(static_cast<Language>(i)), labels[i]);
}

// The alias keys of every language, as the label followed by its keys.
const char* const kKeyTable[] = {
    "Rust: rust rs",
    "Python: python py pyi pyw bzl bazel star gyp",
    "WAT: wasm wat",
    "JS: js mjs cjs javascript jsx",
    "TS: ts mts cts typescript tsx",
    "Go: go",
    "C: c h m mm",
    "C++: cpp cc cxx hpp hh hxx c++ wgsl glsl hlsl vert frag comp metal cu",
    "Java: java",
    "Kotlin: kt kts kotlin",
    "Ruby: rb ruby", "PHP: php", "Swift: swift", "Lua: lua", "Zig: zig", "Haskell: hs haskell",
    "Shell: sh bash zsh fish ksh shell nu",
    "SQL: sql", "Rhai: rhai", "JSON: json jsonc", "RON: ron", "TOML: toml lock",
    "INI: ini conf cfg desktop service env properties gitignore dockerignore editorconfig npmrc",
    "YAML: yaml yml",
    "Markdown: md markdown mdx adoc asciidoc org",
    "HTML: html htm vue svelte astro hbs mustache j2 jinja jinja2 tmpl ejs twig erb liquid",
    "XML: xml svg xhtml ui plist storyboard xaml csproj gradle.kts",
    "CSS: css scss sass less styl", "Diff: diff patch",
    "C#: cs csx", "Scala: scala sc", "Dart: dart", "Nim: nim nims nimble",
    "Elixir: ex exs eex heex", "Erlang: erl hrl", "Clojure: clj cljs cljc edn",
    "R: r", "Perl: pl pm perl", "Julia: jl", "OCaml: ml mli", "Elisp: el elisp",
    "VimScript: vim vimrc", "Asm: asm nasm s", "PowerShell: ps1 psm1 psd1", "Batch: bat cmd",
    "Make: mk mak make just", "CMake: cmake", "Dockerfile: dockerfile containerfile",
    "Nix: nix", "Terraform: tf tfvars hcl", "Protobuf: proto", "GraphQL: graphql gql",
    "TeX: tex sty cls bib", "Groovy: groovy gradle", "Crystal: cr",
};

TEST(Languages, EveryAliasKeyNamesItsLanguage) {
  // The table names languages by label, so the labels are turned back into enum values first. Text
  // has no row: it is the answer for a name that matches no key.
  std::map<std::string, Language> by_label;
  for (std::size_t i = 0; i < hl::kLanguageCount; ++i)
    by_label[std::string(hl::language::rotulo(static_cast<Language>(i)))] = static_cast<Language>(i);
  std::set<std::string> seen;
  for (const char* row : kKeyTable) {
    std::istringstream in(row);
    std::string label;
    in >> label;
    // Extraction stops at white space, so the label arrives as "Rust:" with its colon. A label
    // containing a blank would not survive this reading.
    label.pop_back();  // the colon
    // Must stop the test here, because by_label[label] below would insert an unknown label with
    // the enum's zero value and compare the keys with that.
    ASSERT_TRUE(by_label.count(label)) << label;
    for (std::string key; in >> key;) {
      // insert reports false in second when the key is already there, whether it was repeated in
      // the same row or given to two languages.
      EXPECT_TRUE(seen.insert(key).second) << "key given twice: " << key;
      EXPECT_EQ(hl::language::from_cell_language(key), by_label[label]) << key;
      std::string upper = key;
      // The cast to unsigned char is needed because toupper is undefined for a negative char
      // value.
      for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
      EXPECT_EQ(hl::language::from_cell_language(upper), by_label[label]) << upper;
    }
  }
  // Pins the size of the table, so a key lost from it shows up although the remaining ones still
  // pass. Adding or removing a key means changing this number too.
  EXPECT_EQ(seen.size(), 176u);
}

TEST(Languages, NamesAndFileNames) {
  using hl::language::from_cell_language;
  using hl::language::from_file_name;
  // Case is ignored but the key must match as a whole: " rust" with its blank falls back to Text.
  // The full name gradle.kts is a key of its own, so it gives XML here, while the file
  // build.gradle.kts below goes by its last extension and gives Kotlin.
  const std::vector<std::pair<std::string, Language>> cells = {
      {"Python", Language::Python}, {"PY", Language::Python}, {" rust", Language::Text}, {"rust ", Language::Text},
      {"gradle.kts", Language::Xml}, {"kts", Language::Kotlin}, {"", Language::Text}, {"cobol", Language::Text},
  };
  for (const auto& [name, want] : cells) EXPECT_EQ(from_cell_language(name), want) << name;
  // Known base names win over the extension, so CMakeLists.txt is CMake although notes.TXT is
  // plain text, and Dockerfile.dev keeps its language whatever follows the dot. Otherwise the part
  // after the last dot decides: a.tar.py is Python, and .gitignore is looked up as gitignore.
  const std::vector<std::pair<std::string, Language>> files = {
      {"Makefile", Language::Make},           {"GNUmakefile.in", Language::Make},
      {"Rakefile", Language::Make},           {"justfile", Language::Make},
      {"makefile.am", Language::Make},        {"Dockerfile.dev", Language::Dockerfile},
      {"Containerfile", Language::Dockerfile}, {".bash_profile", Language::Shell},
      {"PKGBUILD", Language::Shell},          {"CMakeLists.txt", Language::CMake},
      {"Cargo.lock", Language::Toml},         {"notes.TXT", Language::Text},
      {"", Language::Text},                   {"build.gradle.kts", Language::Kotlin},
      {".vimrc", Language::Text},             {"vimrc", Language::VimScript},
      {".gitignore", Language::Ini},          {".env", Language::Ini},
      {"main.RS", Language::Rust},            {"a.tar.py", Language::Python},
      {"README", Language::Text},             {"x.", Language::Text},
  };
  for (const auto& [name, want] : files) EXPECT_EQ(from_file_name(name), want) << name;
}

// --- lines and gaps ------------------------------------------------------------------------------

TEST(Lines, SplitByTheBuffersBreakRule) {
  // CR LF is one break but a lone CR is a break too, so "\r\r\n" holds two breaks and three empty
  // lines. A break at the end leaves an empty last line. The no-break space U+00A0 has the same
  // first UTF-8 byte as the break U+0085, so a split that looked at that byte alone would cut the
  // last case.
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
      {"", {""}},
      {"a", {"a"}},
      {"a\n", {"a", ""}},
      {"a\r\nb\r\n\n", {"a", "b", "", ""}},
      {"a\rb", {"a", "b"}},
      {"a\r", {"a", ""}},
      {"a\vb\fc", {"a", "b", "c"}},
      {"a\u0085b\u2028c\u2029", {"a", "b", "c", ""}},
      {"\n\n", {"", "", ""}},
      {"\r\r\n", {"", "", ""}},
      {"é\u00A0x", {"é\u00A0x"}},
  };
  for (const auto& [text, want] : cases) {
    const auto got = hl::iterate_lines(text);
    EXPECT_EQ(std::vector<std::string>(got.begin(), got.end()), want) << text;
    // Spans are found by line number, so a split that counts differently from the buffer would
    // colour the wrong lines from that point on.
    EXPECT_EQ(got.size(), Buffer::from_str(text).len_lines()) << text;
    const auto plain = hl::plain_lines(text);
    // Fatal because plain is indexed up to want's size just below.
    ASSERT_EQ(plain.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i)
      EXPECT_EQ(plain[i], (std::vector<Span>{{0, base::to_u32(want[i]).size(), SpanKind::Plain}}));
  }
  // Every language gives as many lines as the buffer holds.
  const std::string mixed = "fn a() {}\r\n# x\r// y\u2028z\vq\fw\u0085e\u2029";
  // The text has seven breaks of different kinds and ends with one, so eight lines are due.
  // Tree-sitter starts a new row only at a line feed, which makes the grammar-based languages the
  // ones most easily thrown off.
  for (std::size_t i = 0; i < hl::kLanguageCount; ++i)
    EXPECT_EQ(Highlighter::highlight(static_cast<Language>(i), mixed).size(), Buffer::from_str(mixed).len_lines());
}

TEST(Lines, FillGaps) {
  using K = SpanKind;
  struct Case {
    std::vector<Span> in;
    std::size_t len;
    std::vector<Span> want;
  };
  // The earlier span wins an overlap: after 2 to 4, the span 3 to 6 is cut to 4 to 6. One that
  // lies wholly inside the earlier span, like 1 to 2 in 0 to 3, disappears. The result covers the
  // line from 0 to len without holes, and even a line of length 0 gets one span.
  const std::vector<Case> cases = {
      {{{2, 4, K::Keyword}, {3, 6, K::String}}, 8,
       {{0, 2, K::Plain}, {2, 4, K::Keyword}, {4, 6, K::String}, {6, 8, K::Plain}}},
      {{}, 0, {{0, 0, K::Plain}}},
      {{}, 5, {{0, 5, K::Plain}}},
      {{{0, 5, K::Comment}}, 5, {{0, 5, K::Comment}}},
      {{{0, 3, K::Type}, {1, 2, K::Number}, {3, 3, K::Number}}, 3, {{0, 3, K::Type}}},
      // Empty spans on an empty line still leave it its one span; spans past the end are cut.
      {{{0, 0, K::Keyword}}, 0, {{0, 0, K::Plain}}},
      {{{1, 9, K::String}}, 4, {{0, 1, K::Plain}, {1, 4, K::String}}},
  };
  for (const auto& c : cases) EXPECT_EQ(hl::fill_gaps(c.in, c.len), c.want);
}

TEST(Highlight, TextIsPlain) {
  EXPECT_EQ(Highlighter::highlight(Language::Text, ""), (hl::HighlightResult{{{0, 0, SpanKind::Plain}}}));
  EXPECT_EQ(render("a\r\nb\n", Highlighter::highlight(Language::Text, "a\r\nb\n")), (Lines{"pl\"a\"", "pl\"b\"", "pl\"\""}));
}

// --- Rust and Python -----------------------------------------------------------------------------

// A parse without any earlier tree.
hl::HighlightResult fresh(Language lang, const std::string& text) {
  // Without this the call below could start from the tree that an earlier highlight left on this
  // thread. The highlight then leaves its own tree in the cache, so a caller that needs another
  // starting state has to set it up after calling fresh.
  hl::invalidate_tree_cache(lang);
  return Highlighter::highlight(lang, text);
}

// A source text and the rendering due for it, one string per line in the notation of render.
struct SpanCase {
  std::string text;
  Lines want;
};

void expect_spans(Language lang, const std::vector<SpanCase>& cases) {
  // Each text is parsed from nothing, so the cases do not depend on their order.
  for (const auto& c : cases) {
    EXPECT_EQ(render(c.text, fresh(lang, c.text)), c.want) << c.text;
  }
}

TEST(Highlight, Rust) {
  // Leaves of the syntax tree become spans: a normal string gives separate spans for quote,
  // content and escape, while a raw string is a single one. A node over several lines, like the
  // block comment, is cut into one span per line. The name in g::<T>(1.5) is a function because it
  // is called directly, but len in x.len() and new in Foo::new() stay identifiers.
  expect_spans(Language::Rust, {
      {"let x = 1; // hi",
       {R"~(kw"let" pl" " id"x" pl" " op"=" pl" " nu"1" pu";" pl" " co"// hi")~"}},
      {"/* a\n b\n c */ x",
       {R"~(co"/* a")~", R"~(co" b")~", R"~(co" c */" pl" " id"x")~"}},
      {"let é = \"s\\n\";",
       {R"~(kw"let" pl" " id"é" pl" " op"=" pl" " st""" st"s" st"\n" st""" pu";")~"}},
      {"let r = r#\"raw \"q\"\"#;",
       {R"~(kw"let" pl" " id"r" pl" " op"=" pl" " st"r#"raw "q""#" pu";")~"}},
      {"/// doc\n#[derive(Debug)]\nstruct S<'a> { f: &'a str }",
       {R"~(co"/// doc")~", R"~(pu"#" pu"[" fn"derive" pu"(" ty"Debug" pu")" pu"]")~",
        R"~(kw"struct" pl" " ty"S" op"<" op"'" ty"a" op">" pl" " pu"{" pl" " id"f" pu":" pl" " op"&" op"'" ty"a" pl" " ty"str" pl" " pu"}")~"}},
      {"fn main() -> i32 { println!(\"{}\", x.len()); g::<T>(1.5); Foo::new() }",
       {R"~(kw"fn" pl" " fn"main" pu"(" pu")" pl" " pu"->" pl" " ty"i32" pl" " pu"{" pl" " fn"println" op"!" pu"(" st""" st"{}" st""" pu"," pl" " id"x" pu"." id"len" pu"(" pu")" pu")" pu";" pl" " fn"g" pu"::" op"<" ty"T" op">" pu"(" nu"1.5" pu")" pu";" pl" " ty"Foo" pu"::" id"new" pu"(" pu")" pl" " pu"}")~"}},
      {"macro_rules! m { () => {} }\nif a && !b { true } else { 'c' }",
       {R"~(kw"macro_rules!" pl" " fn"m" pl" " pu"{" pl" " pu"(" pu")" pl" " pu"=>" pl" " pu"{" pu"}" pl" " pu"}")~",
        R"~(kw"if" pl" " id"a" pl" " op"&&" pl" " op"!" id"b" pl" " pu"{" pl" " nu"true" pl" " pu"}" pl" " kw"else" pl" " pu"{" pl" " st"'c'" pl" " pu"}")~"}},
  });
}

TEST(Highlight, RustStringAfterATwoByteCharacterStartsAtItsCharacterColumn) {
  // Tree-sitter gives byte columns and spans use character columns. The eight characters before
  // the opening quote take nine bytes, as é needs two.
  const auto r = fresh(Language::Rust, "let é = \"s\";");
  ASSERT_EQ(r.size(), 1u);
  // The opening quote is a String span of its own, so the first match marks where the literal
  // begins.
  const auto it = std::find_if(r[0].begin(), r[0].end(), [](const Span& s) { return s.kind == SpanKind::String; });
  ASSERT_NE(it, r[0].end());
  EXPECT_EQ(it->start, 8u);  // its byte column is 9
}

TEST(Highlight, Python) {
  // An escape does not split a Python string, unlike a Rust one, so a\nb is one span. In f-strings
  // the braces are punctuation and the expression between them is coloured as code. A capital
  // first letter makes a name a type, but being called comes first: X is a type in X = 1 and a
  // function in X(x, key=True).
  expect_spans(Language::Python, {
      {"@dataclass\nclass Foo(Base):\n    def f(self, x: int = 1) -> None:\n        return X(x, key=True)",
       {R"~(op"@" fn"dataclass")~", R"~(kw"class" pl" " ty"Foo" pu"(" ty"Base" pu")" pu":")~",
        R"~(pl"    " kw"def" pl" " fn"f" pu"(" id"self" pu"," pl" " id"x" pu":" pl" " ty"int" pl" " op"=" pl" " nu"1" pu")" pl" " pu"->" pl" " nu"None" pu":")~",
        R"~(pl"        " kw"return" pl" " fn"X" pu"(" id"x" pu"," pl" " id"key" op"=" nu"True" pu")")~"}},
      {"s = \"a\\nb\"  # c\nt = f\"v={x!r} {obj.attr}\"",
       {R"~(id"s" pl" " op"=" pl" " st""" st"a\nb" st""" pl"  " co"# c")~",
        R"~(id"t" pl" " op"=" pl" " st"f"" st"v=" pu"{" id"x" ty"!r" pu"}" st" " pu"{" id"obj" pu"." id"attr" pu"}" st""")~"}},
      {"X = 1\nf(X)\n\"\"\"doc\nline\"\"\"",
       {R"~(ty"X" pl" " op"=" pl" " nu"1")~", R"~(fn"f" pu"(" ty"X" pu")")~", R"~(st""""" st"doc")~", R"~(st"line" st""""")~"}},
      {"if a is not None and b:\n    pass\nÉlan = lambda: 0",
       {R"~(kw"if" pl" " id"a" pl" " kw"is" pl" " kw"not" pl" " nu"None" pl" " kw"and" pl" " id"b" pu":")~",
        R"~(pl"    " kw"pass")~", R"~(ty"Élan" pl" " op"=" pl" " kw"lambda" pu":" pl" " nu"0")~"}},
  });
}

TEST(Highlight, ClassifierRules) {
  using K = SpanKind;
  using std::nullopt;
  // The arguments are the node's kind, its parent's kind, the field it fills in the parent, if it
  // has one, and its text.
  EXPECT_EQ(hl::rust_kind("identifier", "lifetime", nullopt, "a"), K::Type);
  // The field matters as well as the parent: the same identifier under function_item is a function
  // only in the name field.
  EXPECT_EQ(hl::rust_kind("identifier", "function_item", "name", "f"), K::Function);
  EXPECT_EQ(hl::rust_kind("identifier", "function_item", "parameters", "f"), K::Identifier);
  // The call position outranks the capital letter, which would otherwise make Ok a type.
  EXPECT_EQ(hl::rust_kind("identifier", "call_expression", "function", "Ok"), K::Function);
  EXPECT_EQ(hl::rust_kind("\"", "string_literal", nullopt, "\""), K::String);
  // Whatever lies under a comment node is a comment, including the slashes that would be operators
  // elsewhere. The parent's kind has to fit exactly enough that "comments" two lines on does not
  // count.
  EXPECT_EQ(hl::rust_kind("//", "line_comment", nullopt, "//"), K::Comment);
  EXPECT_EQ(hl::rust_kind("x", "comment", nullopt, "x"), K::Comment);
  EXPECT_EQ(hl::rust_kind("+", "comments", nullopt, "+"), K::Operator);
  // Only the name behind the dot is kept from becoming a type. The object before it still follows
  // the capital letter rule.
  EXPECT_EQ(hl::python_kind("identifier", "attribute", "object", "Obj"), K::Type);
  EXPECT_EQ(hl::python_kind("identifier", "attribute", "attribute", "Obj"), K::Identifier);
  EXPECT_EQ(hl::simbolo("::"), K::Punctuation);
  EXPECT_EQ(hl::simbolo("=>"), K::Punctuation);
  EXPECT_EQ(hl::simbolo("+="), K::Operator);
  EXPECT_EQ(hl::simbolo("_"), K::Operator);
  // No kind is given for empty text, or as soon as one character is not a symbol, be it a letter
  // or a blank, so the caller can tell such text from an operator.
  EXPECT_EQ(hl::simbolo(""), std::nullopt);
  EXPECT_EQ(hl::simbolo("a+"), std::nullopt);
  EXPECT_EQ(hl::simbolo("+ "), std::nullopt);
  EXPECT_TRUE(hl::empieza_en_mayuscula("Zeta"));
  // The first character has to be decoded, since its first byte alone does not tell Ñ from ñ.
  EXPECT_TRUE(hl::empieza_en_mayuscula("Ñandú"));
  EXPECT_FALSE(hl::empieza_en_mayuscula("ñandú"));
  EXPECT_FALSE(hl::empieza_en_mayuscula("_X"));
  EXPECT_FALSE(hl::empieza_en_mayuscula(""));
  EXPECT_FALSE(hl::empieza_en_mayuscula("\u01C5x"));  // titlecase, not Lu
}

// --- caches and seams ----------------------------------------------------------------------------

TSLanguage refused_grammar;
// Serves a copy of the Rust grammar that the parser will not accept. The copy sits in a global
// because the returned pointer is used after this function ends, and the real object is const and
// must stay usable for the other tests.
const TSLanguage* refusing_source(Language) {
  std::memcpy(&refused_grammar, tree_sitter_rust(), sizeof(TSLanguage));
  // Tree-sitter takes only languages whose version lies in the range its runtime supports, and 99
  // is beyond it, so setting the language fails.
  refused_grammar.version = 99;
  return &refused_grammar;
}

TEST(Highlight, RefusedGrammarGivesPlainLinesOnEveryCall) {
  hl::detail::set_grammar_source(refusing_source);
  // Pooled parsers already hold the real grammar, so without emptying the pool the new source
  // would not be asked.
  hl::detail::reset_parser_pool();
  EXPECT_EQ(hl::detail::make_ts_parser(Language::Rust), nullptr);
  const std::string text = "fn main() {}\nlet x = 1;";
  // Run twice so that whatever the first failure leaves behind is met by the second call, which
  // must fall back in the same way.
  for (int i = 0; i < 2; ++i) EXPECT_EQ(Highlighter::highlight(Language::Rust, text), hl::plain_lines(text));
  hl::DocumentTree doc;
  EXPECT_EQ(*Highlighter::highlight_document(doc, Language::Rust, text, {}, false), hl::plain_lines(text));
  // A failed parse must not leave the document claiming a tree that later edits would be applied
  // to.
  EXPECT_TRUE(doc.empty());
  // The source and the pool are shared with the tests that run afterwards. The pool is emptied
  // after the source is put back, so that new parsers are built from the real grammar, and the
  // next check shows that colours are back.
  hl::detail::set_grammar_source(nullptr);
  hl::detail::reset_parser_pool();
  EXPECT_NE(Highlighter::highlight(Language::Rust, text), hl::plain_lines(text));
  // Go gets no tree-sitter parser even with the normal source in place.
  EXPECT_EQ(hl::detail::make_ts_parser(Language::Go), nullptr);
}

TEST(Highlight, ThreadTreeCacheTakesEdits) {
  using vistral_widget_text_editor_core::InputEdit;
  hl::invalidate_tree_cache(Language::Rust);
  // Edits with no cached tree are dropped.
  const InputEdit e{0, 0, 3, {0, 0}, {0, 0}, {0, 3}};
  // The edit reads as start, old end and new end in bytes, then the same three as row and column:
  // nothing is replaced at 0 and three bytes go in.
  hl::apply_pending_edits(Language::Rust, std::vector<InputEdit>{e});
  EXPECT_EQ(hl::detail::cached_tree(Language::Rust), nullptr);

  Highlighter::highlight(Language::Rust, "let a = 1;");
  const TSTree* cached = hl::detail::cached_tree(Language::Rust);
  ASSERT_NE(cached, nullptr);
  hl::apply_pending_edits(Language::Rust, {});
  // An empty list must leave the very same tree object in place, which is why the pointers are
  // compared.
  EXPECT_EQ(hl::detail::cached_tree(Language::Rust), cached);
  // The edit that put "// " in front reaches the tree, so the reparse does not reuse the old
  // statement at its old place.
  hl::apply_pending_edits(Language::Rust, std::vector<InputEdit>{e});
  EXPECT_EQ(render("// let a = 1;", Highlighter::highlight(Language::Rust, "// let a = 1;")),
            (Lines{R"~(co"// let a = 1;")~"}));
  hl::invalidate_tree_cache(Language::Rust);
  EXPECT_EQ(hl::detail::cached_tree(Language::Rust), nullptr);
}

// Real sources from packages the build installs: the BLAKE3 crate's Rust (librust-blake3-dev)
// and pygments' Python (python3-pygments), each file with its name.
std::vector<std::pair<std::string, std::string>> real_sources(Language lang) {
  namespace fs = std::filesystem;
  std::vector<fs::path> files;
  std::error_code ec;
  // With the error code a missing directory gives an empty list instead of an exception. The
  // callers check the number of files, so that absence fails there with a clear message.
  const auto add_dir = [&](const fs::path& dir, const char* ext) {
    for (const auto& e : fs::directory_iterator(dir, ec))
      if (e.is_regular_file() && e.path().extension() == ext) files.push_back(e.path());
  };
  if (lang == Language::Rust) {
    // The directory name goes on after the prefix with the installed version, so the whole name
    // cannot be spelled out.
    for (const auto& e : fs::directory_iterator("/usr/share/cargo/registry", ec))
      if (e.path().filename().string().starts_with("blake3-")) add_dir(e.path() / "src", ".rs");
  } else {
    add_dir("/usr/lib/python3/dist-packages/pygments", ".py");
  }
  // A directory is listed in no particular order. Sorting keeps the pairs of neighbours, and the
  // file that comes first, the same from run to run.
  std::sort(files.begin(), files.end());
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& f : files) {
    std::ifstream in(f, std::ios::binary);
    out.emplace_back(f.filename().string(), std::string(std::istreambuf_iterator<char>(in), {}));
  }
  return out;
}

std::size_t lines_differing(const hl::HighlightResult& a, const hl::HighlightResult& b) {
  // Lines that only one side has count as different. The sizes are unsigned, so the smaller is
  // taken from the larger: with 5 and 3 lines and one unequal pair the result is 3. A count also
  // keeps a failure message short where whole results would fill pages.
  std::size_t n = a.size() > b.size() ? a.size() - b.size() : b.size() - a.size();
  for (std::size_t l = 0; l < std::min(a.size(), b.size()); ++l) n += a[l] != b[l] ? 1 : 0;
  return n;
}

// Where a byte offset of a text lies, as tree-sitter counts rows and byte columns.
vistral_widget_text_editor_core::Point point_at(std::string_view text, std::size_t offset) {
  const std::string_view before = text.substr(0, offset);
  // Only the line feed starts a row here, unlike in the buffer. For offset 4 in "ab\ncd" the last
  // one before it is at 1 byte past "b", index 2, so the row is 1 and the column 4 - 2 - 1 = 1.
  const std::size_t nl = before.rfind('\n');
  return {static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n')),
          nl == std::string_view::npos ? offset : offset - nl - 1};
}

// Replaces [start, end) of `text` by `with` and returns the edit that describes it.
vistral_widget_text_editor_core::InputEdit splice(std::string& text, std::size_t start, std::size_t end,
                                                  std::string_view with) {
  // Both of these points describe the text before the change and have to be taken before replace.
  // The new end point is measured afterwards: putting ten bytes in at m gives the byte offsets m,
  // m and m + 10.
  const auto start_point = point_at(text, start);
  const auto old_end_point = point_at(text, end);
  text.replace(start, end - start, with);
  return {start, end, start + with.size(), start_point, old_end_point, point_at(text, start + with.size())};
}

// The thread's tree, parsed from one text, is never taken for another: each file highlighted
// right after another one gives what a fresh parse gives.
TEST(Highlight, ThreadTreeCacheNeverServesAnotherText) {
  for (const Language lang : {Language::Rust, Language::Python}) {
    const auto files = real_sources(lang);
    ASSERT_GE(files.size(), 4u) << hl::language::rotulo(lang) << ": the packaged sources are missing";
    for (std::size_t i = 0; i < files.size(); ++i) {
      const auto& [name_a, a] = files[i];
      // The remainder pairs the last file with the first, so each file is highlighted once after a
      // different one.
      const auto& [name_b, b] = files[(i + 1) % files.size()];
      SCOPED_TRACE(name_a + " then " + name_b);
      // Computed first because fresh leaves the tree of b behind. The cache is then cleared and
      // filled from a, so the highlight of b below really meets a foreign tree.
      const hl::HighlightResult want = fresh(lang, b);
      hl::invalidate_tree_cache(lang);
      Highlighter::highlight(lang, a);
      ASSERT_NE(hl::detail::cached_tree(lang), nullptr);
      // Equal spans alone could be luck, so the counter must also stand still, which shows that
      // the tree of a was not used as a starting point.
      const std::uint64_t incremental = hl::detail::incremental_parses();
      EXPECT_EQ(lines_differing(Highlighter::highlight(lang, b), want), 0u);
      EXPECT_EQ(hl::detail::incremental_parses(), incremental);
    }
  }
}

// Edits handed over before the next highlight keep the parse incremental, and the result is a
// fresh parse's; edits that describe something else than the new text are not trusted.
TEST(Highlight, ThreadTreeCacheStaysIncrementalThroughTheEditsOfItsText) {
  for (const Language lang : {Language::Rust, Language::Python}) {
    const auto files = real_sources(lang);
    ASSERT_FALSE(files.empty());
    std::string text = files.front().second;
    SCOPED_TRACE(files.front().first);
    const std::string comment = lang == Language::Rust ? "// a note\n" : "# a note\n";
    hl::invalidate_tree_cache(lang);
    Highlighter::highlight(lang, text);

    // A line comment put in at the start of a line in the middle, then the file's first line
    // taken out, handed over together.
    const std::size_t middle = text.find('\n', text.size() / 2) + 1;
    std::vector<vistral_widget_text_editor_core::InputEdit> edits;
    edits.push_back(splice(text, middle, middle, comment));
    // Its offsets refer to the text as the first splice left it, so the two edits have to be
    // handed over in the order they were made.
    edits.push_back(splice(text, 0, text.find('\n') + 1, ""));
    hl::apply_pending_edits(lang, edits);
    std::uint64_t before = hl::detail::incremental_parses();
    const hl::HighlightResult got = Highlighter::highlight(lang, text);
    // Exactly one more incremental parse: the tree was kept and both edits were accepted.
    EXPECT_EQ(hl::detail::incremental_parses(), before + 1);
    // The fresh parse comes after the counter was read and leaves a tree of this same text, which
    // the next highlight starts from.
    EXPECT_EQ(lines_differing(got, fresh(lang, text)), 0u);

    // Highlighted again unchanged: the tree of the same text serves again.
    before = hl::detail::incremental_parses();
    EXPECT_EQ(lines_differing(Highlighter::highlight(lang, text), got), 0u);
    EXPECT_EQ(hl::detail::incremental_parses(), before + 1);

    // An edit that says one thing while the text changed elsewhere too: parsed afresh.
    std::string other = text;
    const auto edit = splice(other, 0, 0, comment);
    // This second change is not in the edit. It swaps one byte for another, so the length still
    // agrees with what the edit announces, and a check of lengths alone would accept the tree.
    char& changed = other[other.size() / 2];
    changed = changed == '(' ? ')' : '(';
    hl::apply_pending_edits(lang, std::vector{edit});
    before = hl::detail::incremental_parses();
    const hl::HighlightResult after_untrusted_edit = Highlighter::highlight(lang, other);
    EXPECT_EQ(hl::detail::incremental_parses(), before);
    EXPECT_EQ(lines_differing(after_untrusted_edit, fresh(lang, other)), 0u);

    // An edit past the end of the parsed text drops the tree.
    Highlighter::highlight(lang, text);
    const vistral_widget_text_editor_core::InputEdit beyond{text.size() + 1, text.size() + 1, text.size() + 2, {}, {}, {}};
    hl::apply_pending_edits(lang, std::vector{beyond});
    EXPECT_EQ(hl::detail::cached_tree(lang), nullptr);
  }
}

TEST(Highlight, DocumentTreeReparsesWhatTheEditsDescribe) {
  using vistral_widget_text_editor_core::InputEdit;
  hl::DocumentTree doc;
  const std::string a = "fn f() {}\nlet x = 1;\n";
  const auto first = Highlighter::highlight_document(doc, Language::Rust, a, {}, false);
  EXPECT_EQ(doc.language(), Language::Rust);
  // Insert "mut " after "let ".
  const std::string b = "fn f() {}\nlet mut x = 1;\n";
  // The second line starts at byte 10, so the place after "let " is byte 14, column 4. Four bytes
  // go in, which moves the end to byte 18, column 8.
  const InputEdit e{14, 14, 18, {1, 4}, {1, 4}, {1, 8}};
  const auto second = Highlighter::highlight_document(doc, Language::Rust, b, std::vector<InputEdit>{e}, false);
  EXPECT_EQ(*second, fresh(Language::Rust, b));
  EXPECT_EQ((*second)[0], (*first)[0]);
  // Edits that do not lead to the text's length, and the stale flag, parse afresh.
  const std::string c = "struct S;";
  // The document holds a 25-byte text, and adding four bytes would make 29, while this one has 9.
  // The edit cannot be true, so the old tree must not be used.
  EXPECT_EQ(*Highlighter::highlight_document(doc, Language::Rust, c, std::vector<InputEdit>{e}, false),
            fresh(Language::Rust, c));
  // No edits are given although the text is a different one; the last argument is what says that
  // the tree no longer fits.
  EXPECT_EQ(*Highlighter::highlight_document(doc, Language::Rust, a, {}, true), *first);
  // Another language drops the tree; a copy of a document is its own.
  hl::DocumentTree copy = doc;
  // Json keeps no tree, so the document ends up empty. The copy was taken before this call and
  // must still hold its Rust tree, which would fail if the two shared one.
  EXPECT_EQ(*Highlighter::highlight_document(doc, Language::Json, "{}", {}, false),
            Highlighter::highlight(Language::Json, "{}"));
  EXPECT_TRUE(doc.empty());
  EXPECT_EQ(copy.language(), Language::Rust);
}

}  // namespace
