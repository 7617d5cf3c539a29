// The hand tokenizers: each rule through small lines, the carried states, the records' word lists
// and the highlighter's route for every language.
#include "vistral_widget_text_editor_core/sintaxis.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "spans_support.hpp"

namespace {

namespace hl = vistral_widget_text_editor_core::highlight;
namespace sx = vistral_widget_text_editor_core::sintaxis;
using hl::Language;
using spans_test::render;

using spans_test::Case;
using spans_test::expect_all;

// Adapts tokenizar to the one-argument function that expect_all is given, so that the cases hold
// just a text and its expected lines. The JSON and RON tokenizers already have that shape and are
// passed directly.
auto by(const sx::SyntaxRules& r) {
  // The lambda keeps a reference to the record, not a copy, so the record must outlive it. The
  // calls below pass named records; a temporary would be left dangling.
  return [&r](const std::string& t) { return sx::tokenizar(t, r); };
}

// A # followed by a word is a keyword as long as no other word precedes it: blanks or a string
// before it do not matter, but in "x #y" the x has already ended the line's start and the # is an
// operator.
TEST(Tokenizar, CDirectivesNumbersAndCase) {
  // Numbers depend on their neighbours: "1..n" keeps both dots out of the number, ".5" is a number
  // with its dot, and in "x.5" the dot after a name is an operator. A name counts as a function
  // across one space, as in "f (x)", but not across a tab, as in "g\t(y)".
  expect_all(by(sx::C), {
      {"#include <a.h>", {R"~(kw"#include" pl" " op"<" id"a" op"." id"h" op">")~"}},
      {"  #define X", {R"~(pl"  " kw"#define" pl" " id"X")~"}},
      {"\"s\" #if", {R"~(st""s"" pl" " kw"#if")~"}},  // a string keeps the line's start
      {"x #y", {R"~(id"x" pl" " op"#" id"y")~"}},
      {"1..n", {R"~(nu"1" op"." op"." id"n")~"}},
      {"0x1F_u8 x.5", {R"~(nu"0x1F_u8" pl" " id"x" op"." nu"5")~"}},
      {".5", {R"~(nu".5")~"}},
      {"NULL null", {R"~(nu"NULL" pl" " id"null")~"}},
      {"int f (x); g\t(y)", {R"~(ty"int" pl" " fn"f" pl" " pu"(" id"x" pu")" pu";" pl" " id"g" pl"	" pu"(" id"y" pu")")~"}},
      {"a = b[0], {c};", {R"~(id"a" pl" " op"=" pl" " id"b" pu"[" nu"0" pu"]" pu"," pl" " pu"{" id"c" pu"}" pu";")~"}},
      {"Foo", {R"~(id"Foo")~"}},  // C has no capitalised types
  });
}

// A backslash takes the next character with it, so the middle quote of "a\"b" does not close the
// string. The second case has the backslash as the last character of the line, where there is
// nothing left to take and the string must end at the line's end. An unclosed string is still
// coloured as a string.
TEST(Tokenizar, StringsAndBackslashes) {
  expect_all(by(sx::C), {
      {R"("a\"b" x)", {R"~(st""a\"b"" pl" " id"x")~"}},
      {R"("ab\)", {R"~(st""ab\")~"}},
      {R"('c' "open)", {R"~(st"'c'" pl" " st""open")~"}},
  });
}

// In these languages the block opener begins with the line-comment marker, so the block form has
// to be tried first. Were --[[ read as a plain -- comment, nothing would be carried over and "b
// ]]" on the next line would come out as code.
TEST(Tokenizar, BlockCommentsAgainstLineComments) {
  expect_all(by(sx::LUA), {
      {"--[[ a\nb ]] x -- c\n-- d", {R"~(co"--[[ a")~", R"~(co"b ]]" pl" " id"x" pl" " co"-- c")~", R"~(co"-- d")~"}},
  });
  // The same clash with # and #[. After the closing ]# the line goes back to ordinary rules, so x
  // is a name and the second # starts a line comment.
  expect_all(by(sx::NIM), {
      {"#[ a\n]# x # c", {R"~(co"#[ a")~", R"~(co"]#" pl" " id"x" pl" " co"# c")~"}},
  });
  // Here the block closes on the line where it opened: the comment must stop after =# and leave x
  // as a name, which a line comment would have swallowed.
  expect_all(by(sx::JULIA), {
      {"#= a =# x\n# c", {R"~(co"#= a =#" pl" " id"x")~", R"~(co"# c")~"}},
  });
  // Unclosed to the text's end, empty lines included; a second call starts with nothing open.
  expect_all(by(sx::C), {
      {"x /* a\n\nb", {R"~(id"x" pl" " co"/* a")~", R"~(co"")~", R"~(co"b")~"}},
      {"b", {R"~(id"b")~"}},
  });
}

// The open string is carried from line to line like a block comment: the middle line "b" has no
// quotes of its own and is a string purely through that state. After the closing quotes, "+ 1" is
// tokenized as code again.
TEST(Tokenizar, TripleQuotedStringsOverLines) {
  expect_all(by(sx::SCALA), {
      {"val s = \"\"\"a\nb\n c\"\"\" + 1", {R"~(kw"val" pl" " id"s" pl" " op"=" pl" " st""""a")~", R"~(st"b")~", R"~(st" c"""" pl" " op"+" pl" " nu"1")~"}},
      {"\"\"\"x\"\"\" y", {R"~(st""""x"""" pl" " id"y")~"}},
      {"\"\"\"open", {R"~(st""""open")~"}},
  });
  // Without the flag three quotes are an empty string and a new one.
  expect_all(by(sx::C), {{"\"\"\"x\"", {R"~(st"""" st""x"")~"}}});
}

// Comment markers are matched with their exact case, while the word lists of the records used here
// are looked up without regard to case. ECHO and off show the second rule, REM against rem the
// first.
TEST(Tokenizar, CaseRulesOfMarkersAndWords) {
  expect_all(by(sx::BATCH), {
      {"rem note", {R"~(co"rem note")~"}},
      {"REM note", {R"~(id"REM" pl" " id"note")~"}},  // REM is no comment marker, nor a listed word
      {":: x", {R"~(co":: x")~"}},
      {"ECHO %PATH% off", {R"~(kw"ECHO" pl" " id"%PATH%" pl" " nu"off")~"}},
  });
  expect_all(by(sx::SQL), {
      {"SELECT select Select", {R"~(kw"SELECT" pl" " kw"select" pl" " kw"Select")~"}},
      {"x -- c", {R"~(id"x" pl" " co"-- c")~"}},
  });
  // The lookup ignores case whichever way the list is written: this record lists FROM in capitals
  // and still matches "from", while the SQL one lists words such as "add" in lower case and
  // matches capitals.
  expect_all(by(sx::DOCKERFILE), {{"from x AS y", {R"~(kw"from" pl" " id"x" pl" " kw"AS" pl" " id"y")~"}}});
}

TEST(Tokenizar, SigilsDecoratorsAndCapitals) {
  // $ is part of a name here, and @ joined to a word gives a decorator, coloured as a function. An
  // @ with a blank after it has no word to join and falls back to an operator.
  expect_all(by(sx::JS), {
      {"$el = Foo", {R"~(id"$el" pl" " op"=" pl" " ty"Foo")~"}},
      {"@x", {R"~(fn"@x")~"}},
      {"@ x", {R"~(op"@" pl" " id"x")~"}},
  });
  expect_all(by(sx::JAVA), {{"@Override void f()", {R"~(fn"@Override" pl" " ty"void" pl" " fn"f" pu"(" pu")")~"}}});
  // In this record @ belongs to the name instead of marking a decorator, and a trailing ? stays in
  // the word, so nil? is one identifier.
  expect_all(by(sx::RUBY), {{"@a.nil? $b", {R"~(id"@a" op"." id"nil?" pl" " id"$b")~"}}});
  expect_all(by(sx::PERL), {{"my %h", {R"~(kw"my" pl" " id"%h")~"}}});
  // The backslash is part of the word, so the list must hold it too: \begin is listed and becomes
  // a keyword, \foo is not and stays an identifier.
  expect_all(by(sx::TEX), {{"\\begin{doc} \\foo", {R"~(kw"\begin" pu"{" id"doc" pu"}" pl" " id"\foo")~"}}});
  // Unicode: a letter begins a word, an uppercase letter past U+00C0 is capitalised.
  expect_all(by(sx::JS), {{"Élan é", {R"~(ty"Élan" pl" " id"é")~"}}});
}

TEST(Tokenizar, JsonAndRonKeys) {
  // A string is a key when a colon follows it, blanks allowed in between, as "n" : shows. The
  // string "v" is followed by a comma and keeps the string kind.
  expect_all(sx::json::json, {
      {R"({"k": "v", "n" : true, "z": null})",
       {R"~(pu"{" fn""k"" op":" pl" " st""v"" pu"," pl" " fn""n"" pl" " op":" pl" " nu"true" pu"," pl" " fn""z"" op":" pl" " nu"null" pu"}")~"}},
  });
  // A bare name before a colon is a key. Some is followed by a parenthesis yet stays a constant,
  // so the constant list wins over the function rule.
  expect_all(sx::ron::ron, {
      {"(name: \"x\", opt: Some(1), T: None)",  // a capitalised key stays a Type
       {R"~(pu"(" fn"name" op":" pl" " st""x"" pu"," pl" " fn"opt" op":" pl" " nu"Some" pu"(" nu"1" pu")" pu"," pl" " ty"T" op":" pl" " nu"None" pu")")~"}},
  });
}

// The result is an index from the start of the line, not from the offset where the search began:
// starting at 3, the match is reported as 5. Starting at 6 leaves a single bracket, too short for
// a match.
TEST(Tokenizar, Buscar) {
  const std::u32string l = U"ab]]c]]";
  EXPECT_EQ(sx::buscar(l, 0, "]]"), 2u);
  EXPECT_EQ(sx::buscar(l, 3, "]]"), 5u);
  EXPECT_EQ(sx::buscar(l, 6, "]]"), std::nullopt);
  // An empty pattern finds nothing, instead of matching at the starting offset.
  EXPECT_EQ(sx::buscar(l, 0, ""), std::nullopt);
  EXPECT_EQ(sx::buscar(U"a", 0, "ab"), std::nullopt);
  // Positions count characters, not bytes: the pattern is UTF-8 and has to be decoded before it is
  // compared with the line.
  EXPECT_EQ(sx::buscar(U"xé=#", 0, "é="), 1u);
}

// --- records ------------------------------------------------------------------------------------

struct Sizes {
  const sx::SyntaxRules* r;
  std::size_t keywords, types, constants;
  // Needs at least one entry, because the test labels each row with shown.front().
  std::vector<std::string_view> shown;  // members the record is known by, in any of its lists
};

// Compares with exact case, even for records whose tokenizer ignores it, so the table must spell a
// word as the record does: "FROM", not "from".
bool holds(const sx::SyntaxRules& r, std::string_view w) {
  for (auto list : {r.keywords, r.types, r.constants}) {
    for (auto x : list) {
      if (x == w) return true;
    }
  }
  return false;
}

TEST(Records, SizesAndKnownMembers) {
  // The three numbers are the lengths of keywords, types and constants, in that order. Adding or
  // removing a word in a record means changing its row here.
  const std::vector<Sizes> table = {
      {&sx::JS, 47, 17, 6, {"as", "async", "await", "break", "case", "any", "bigint", "never", "undefined", "Infinity"}},
      {&sx::GO, 25, 21, 4, {"break", "chan", "complex128", "error", "iota", "nil"}},
      {&sx::C, 43, 20, 4, {"auto", "catch", "class", "namespace", "template", "constexpr", "virtual", "int", "nullptr"}},
      {&sx::JAVA, 52, 23, 5, {"abstract", "fun", "val", "var", "when", "companion", "data", "lateinit", "suspend", "Int", "Unit", "Any", "it"}},
      {&sx::RUBY, 34, 8, 4, {"alias", "begin", "Range", "__FILE__"}},
      {&sx::PHP, 54, 10, 7, {"abstract", "and", "void", "$this", "NULL"}},
      {&sx::SWIFT, 45, 11, 3, {"associatedtype", "Character", "nil"}},
      {&sx::LUA, 19, 7, 4, {"elseif", "userdata", "self"}},
      {&sx::ZIG, 33, 21, 4, {"align", "asm", "c_int", "comptime_int", "undefined"}},
      {&sx::HASKELL, 22, 10, 4, {"deriving", "Either", "Just"}},
      {&sx::SHELL, 26, 24, 2, {"done", "elif", "awk", "cat", "cd", "chmod", "cp", "wc", "xargs"}},
      {&sx::SQL, 64, 22, 3, {"add", "alter", "bytea", "blob"}},
      {&sx::RHAI, 21, 8, 3, {"timestamp", "()"}},
      {&sx::CSHARP, 69, 18, 4, {"base", "decimal", "value"}},
      {&sx::SCALA, 43, 20, 6, {"def", "Boolean", "Nil"}},
      {&sx::DART, 60, 15, 3, {"assert", "dynamic", "num"}},
      {&sx::NIM, 65, 21, 4, {"addr", "bind", "int64", "result"}},
      {&sx::ELIXIR, 37, 10, 3, {"cond", "bitstring", "pid"}},
      {&sx::ERLANG, 27, 10, 5, {"andalso", "band", "term", "ok", "error"}},
      {&sx::CLOJURE, 44, 0, 3, {"defn-", "defmulti", "nil"}},
      {&sx::ERRE, 14, 9, 8, {"library", "factor", "NA", "T", "F"}},
      {&sx::PERL, 40, 4, 6, {"cmp", "bless", "__DATA__", "STDERR"}},
      {&sx::JULIA, 33, 20, 6, {"baremodule", "Int64", "nothing", "missing"}},
      {&sx::OCAML, 46, 10, 5, {"assert", "unit", "()"}},
      {&sx::ELISP, 32, 0, 2, {"defcustom", "defmacro", "t"}},
      {&sx::VIMSCRIPT, 46, 7, 3, {"elseif", "endif", "blob", "v:null"}},
      {&sx::ASM, 55, 36, 0, {"movq", "movb", "lea", "rax", "rsi", "xmm3"}},
      {&sx::POWERSHELL, 32, 13, 6, {"begin", "catch", "double", "$PSItem", "$_"}},
      {&sx::BATCH, 27, 0, 3, {"endlocal", "nul"}},
      {&sx::MAKE, 30, 0, 0, {"ifeq", "ifndef"}},
      {&sx::CMAKE, 35, 8, 7, {"add_custom_target", "INTERFACE", "QUIET"}},
      {&sx::DOCKERFILE, 19, 0, 0, {"FROM", "MAINTAINER"}},
      {&sx::NIX, 14, 0, 3, {"mkDerivation", "builtins"}},
      {&sx::HCL, 19, 9, 3, {"resource", "module", "any"}},
      {&sx::PROTO, 20, 15, 2, {"syntax", "message", "uint32"}},
      {&sx::GRAPHQL, 16, 5, 3, {"repeatable", "ID"}},
      {&sx::TEX, 29, 0, 0, {"\\begin", "\\documentclass", "\\section"}},
      {&sx::GROOVY, 45, 15, 4, {"assert", "boolean", "it"}},
      {&sx::CRYSTAL, 51, 19, 3, {"annotation", "Float32", "Int8"}},
      {&sx::json::JSON, 0, 0, 3, {"null"}},
      {&sx::ron::RON, 0, 0, 4, {"None", "Some"}},
      {&sx::RUST, 38, 29, 6, {"as", "await", "i8", "f64", "Ok", "Err"}},
      {&sx::PYTHON, 33, 10, 5, {"and", "assert", "object", "cls"}},
  };
  for (const auto& s : table) {
    // The rows carry no name, so the first shown word identifies the record in a failure. It need
    // not be unique: "as" stands for both JS and RUST.
    SCOPED_TRACE(s.shown.front());
    EXPECT_EQ(s.r->keywords.size(), s.keywords);
    EXPECT_EQ(s.r->types.size(), s.types);
    EXPECT_EQ(s.r->constants.size(), s.constants);
    for (auto w : s.shown) EXPECT_TRUE(holds(*s.r, w)) << w;
  }
  // Lists begin with the members they are known by, in that order.
  EXPECT_EQ(sx::SHELL.types.front(), "awk");
  EXPECT_EQ(sx::SHELL.types.back(), "xargs");
  EXPECT_EQ(sx::ASM.types.back(), "xmm3");
  EXPECT_EQ(sx::SQL.keywords.front(), "add");
  // Pins the fifth entry, so a word inserted ahead of it fails here even if the counts were
  // updated.
  EXPECT_EQ(sx::CMAKE.keywords[4], "add_custom_target");
}

// Every listed word, alone on a line and in upper case, gets from the tokenizer the kind that
// clasificar gives it (the tokenizer looks words up its own, faster way).
TEST(Records, TokenizerAgreesWithClasificar) {
  // Kept by hand, in the order of the table above. A new record is compared only once it is added
  // here as well.
  const sx::SyntaxRules* all[] = {&sx::JS,     &sx::GO,      &sx::C,        &sx::JAVA,       &sx::RUBY,  &sx::PHP,
                                  &sx::SWIFT,  &sx::LUA,     &sx::ZIG,      &sx::HASKELL,    &sx::SHELL, &sx::SQL,
                                  &sx::RHAI,   &sx::CSHARP,  &sx::SCALA,    &sx::DART,       &sx::NIM,   &sx::ELIXIR,
                                  &sx::ERLANG, &sx::CLOJURE, &sx::ERRE,     &sx::PERL,       &sx::JULIA, &sx::OCAML,
                                  &sx::ELISP,  &sx::VIMSCRIPT, &sx::ASM,    &sx::POWERSHELL, &sx::BATCH, &sx::MAKE,
                                  &sx::CMAKE,  &sx::DOCKERFILE, &sx::NIX,   &sx::HCL,        &sx::PROTO, &sx::GRAPHQL,
                                  &sx::TEX,    &sx::GROOVY,  &sx::CRYSTAL,  &sx::json::JSON, &sx::ron::RON, &sx::RUST,
                                  &sx::PYTHON};
  std::size_t words = 0;
  for (const sx::SyntaxRules* r : all) {
    for (auto list : {r->keywords, r->types, r->constants}) {
      for (const std::string_view w : list) {
        // The upper-case form checks both kinds of record: one that ignores case must keep the
        // word's kind, and one that respects it must not find the word unless it is listed that
        // way.
        for (const std::string& text : {std::string(w), base::to_upper(w)}) {
          const auto res = sx::tokenizar(text, *r);
          const std::u32string line = base::to_u32(text);
          // Short-circuiting matters: res[0] and res[0][0] may be read only after the sizes before
          // them have proved to be 1. The end is compared with the length in characters, which is
          // why the text was converted to UTF-32.
          if (res.size() != 1 || res[0].size() != 1 || res[0][0].end != line.size()) continue;  // not one word
          ++words;
          EXPECT_EQ(res[0][0].kind, sx::clasificar(line, 0, line.size(), *r)) << text;
        }
      }
    }
  }
  // Guards against the skip above emptying the test: if the tokenizer split every word, no
  // comparison would run and nothing would fail. The table's counts add up to 2172 entries, so
  // 4344 texts are tried in both forms.
  EXPECT_GT(words, 2000u);
}

// --- dispatch ----------------------------------------------------------------------------------

TEST(Dispatch, EveryLanguageReachesItsRoute) {
  using L = Language;
  // A text whose highlight tells the routes apart.
  const std::string text = "# x\n[k] = \"v\" ; c\nkey: yes -- @a\n<b>&amp;</b> `q`";
  // Some languages share a record: Ts uses JS, Cpp uses C and Kotlin uses JAVA, which is why those
  // lists mix words of both.
  const std::vector<std::pair<L, const sx::SyntaxRules*>> by_record = {
      {L::Js, &sx::JS},         {L::Ts, &sx::JS},         {L::Go, &sx::GO},           {L::C, &sx::C},
      {L::Cpp, &sx::C},         {L::Java, &sx::JAVA},     {L::Kotlin, &sx::JAVA},     {L::Ruby, &sx::RUBY},
      {L::Php, &sx::PHP},       {L::Swift, &sx::SWIFT},   {L::Lua, &sx::LUA},         {L::Zig, &sx::ZIG},
      {L::Haskell, &sx::HASKELL}, {L::Shell, &sx::SHELL}, {L::Sql, &sx::SQL},         {L::Rhai, &sx::RHAI},
      {L::CSharp, &sx::CSHARP}, {L::Scala, &sx::SCALA},   {L::Dart, &sx::DART},       {L::Nim, &sx::NIM},
      {L::Elixir, &sx::ELIXIR}, {L::Erlang, &sx::ERLANG}, {L::Clojure, &sx::CLOJURE}, {L::R, &sx::ERRE},
      {L::Perl, &sx::PERL},     {L::Julia, &sx::JULIA},   {L::OCaml, &sx::OCAML},     {L::Elisp, &sx::ELISP},
      {L::VimScript, &sx::VIMSCRIPT}, {L::Asm, &sx::ASM}, {L::PowerShell, &sx::POWERSHELL}, {L::Batch, &sx::BATCH},
      {L::Make, &sx::MAKE},     {L::CMake, &sx::CMAKE},   {L::Dockerfile, &sx::DOCKERFILE}, {L::Nix, &sx::NIX},
      {L::Terraform, &sx::HCL}, {L::Protobuf, &sx::PROTO}, {L::GraphQL, &sx::GRAPHQL}, {L::TeX, &sx::TEX},
      {L::Groovy, &sx::GROOVY}, {L::Crystal, &sx::CRYSTAL},
  };
  for (const auto& [lang, rules] : by_record) {
    // Compares addresses, so the route must return the record itself and not a copy. This also
    // tells apart two records that happen to colour the sample text alike.
    EXPECT_EQ(sx::rules_for(lang), rules) << hl::language::rotulo(lang);
    EXPECT_EQ(hl::Highlighter::highlight(lang, text), sx::tokenizar(text, *rules)) << hl::language::rotulo(lang);
  }
  // Languages with a tokenizer function of their own; the expected result comes from calling it
  // directly. Html and Xml share one function, while Toml and Ini share another and differ in its
  // flag.
  const std::vector<std::pair<L, hl::HighlightResult>> own = {
      {L::Text, hl::plain_lines(text)},      {L::Json, sx::json::json(text)}, {L::Ron, sx::ron::ron(text)},
      {L::Toml, sx::toml(text, false)},      {L::Ini, sx::toml(text, true)},  {L::Yaml, sx::yaml(text)},
      {L::Markdown, sx::markdown(text)},     {L::Html, sx::marcado(text)},    {L::Xml, sx::marcado(text)},
      {L::Css, sx::css(text)},               {L::Diff, sx::diff(text)},
  };
  for (const auto& [lang, want] : own) {
    // A null here means that the language has no record route, so callers must test the pointer
    // before using it.
    EXPECT_EQ(sx::rules_for(lang), nullptr) << hl::language::rotulo(lang);
    EXPECT_EQ(hl::Highlighter::highlight(lang, text), want) << hl::language::rotulo(lang);
  }
  // These three have no record route either, although RUST and PYTHON records exist. Only the null
  // is checked for them; their highlighting is not compared in this test.
  EXPECT_EQ(sx::rules_for(L::Wat), nullptr);
  EXPECT_EQ(sx::rules_for(L::Rust), nullptr);
  EXPECT_EQ(sx::rules_for(L::Python), nullptr);
  // The INI switch is what tells TOML and INI apart here: "; c" is a comment only in INI.
  EXPECT_NE(sx::toml("; c", true), sx::toml("; c", false));
}

}  // namespace
