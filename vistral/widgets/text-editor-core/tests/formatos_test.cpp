// The data-format and markup tokenizers, and the WebAssembly text one behind the highlighter.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "spans_support.hpp"
#include "vistral_widget_text_editor_core/sintaxis.hpp"

namespace {

namespace hl = vistral_widget_text_editor_core::highlight;
namespace sx = vistral_widget_text_editor_core::sintaxis;
using spans_test::render;

using spans_test::Case;
using spans_test::expect_all;

// Each expected string lists one line's spans in order, two letters for the kind and then the
// covered text between quotes. That text is not escaped, so st""open" is the string span "open
// with its own quote inside.
TEST(Formats, Wat) {
  // Goes through Highlighter::highlight, so the choice of tokenizer by language is covered too. A
  // minus sign joins the digits behind it (-12) but is an operator before a blank, and a single ;
  // is an operator where two open a comment.
  expect_all([](const std::string& t) { return hl::Highlighter::highlight(hl::Language::Wat, t); },
             {
                 {"(func $add (param $a i32) (result i32)",
                  {R"~(pu"(" kw"func" pl" " id"$add" pl" " pu"(" kw"param" pl" " id"$a" pl" " ty"i32" pu")" pl" " pu"(" kw"result" pl" " ty"i32" pu")")~"}},
                 {"i32.add -12 0x1F - x", {R"~(fn"i32.add" pl" " nu"-12" pl" " nu"0x1F" pl" " op"-" pl" " id"x")~"}},
                 {"; ;; note", {R"~(op";" pl" " co";; note")~"}},
                 {"(data \"a\\\"b\" \"open", {R"~(pu"(" kw"data" pl" " st""a\"b"" pl" " st""open")~"}},
             });
}

TEST(Formats, TomlAndIni) {
  // The flag picks the dialect. With false a leading ; is plain text, with true it opens a
  // comment.
  const auto t = [](const std::string& s) { return sx::toml(s, false); };
  const auto i = [](const std::string& s) { return sx::toml(s, true); };
  // The key's span keeps the blank before the equals sign, so "name " is five columns wide. A
  // table header's span ends at the first closing bracket, which leaves the second one of [[a.b]]
  // as punctuation. A hyphen stays within a word, and a date with its time is one number.
  expect_all(t, {
      {"name = \"melvo\" # c", {R"~(fn"name " op"=" pl" " st""melvo"" pl" " co"# c")~"}},
      {"[server]", {R"~(ty"[server]")~"}},
      {"  [[a.b]] # t", {R"~(pl"  " ty"[[a.b]" pu"]" pl" " co"# t")~"}},
      {"d = 1979-05-27T07:32:00", {R"~(fn"d " op"=" pl" " nu"1979-05-27T07:32:00")~"}},
      {"x = [true, off-line, 'q\\'s']", {R"~(fn"x " op"=" pl" " pu"[" nu"true" pu"," pl" " id"off-line" pu"," pl" " st"'q\'s'" pu"]")~"}},
      {"; not a comment", {R"~(pl"; " id"not" pl" " id"a" pl" " id"comment")~"}},
      {"   ", {R"~(pl"   ")~"}},
      {"[open", {R"~(ty"[open")~"}},
  });
  expect_all(i, {
      {"; note", {R"~(co"; note")~"}},
      {"  # note", {R"~(pl"  " co"# note")~"}},
      {"key=value", {R"~(fn"key" op"=" id"value")~"}},
  });
}

TEST(Formats, Yaml) {
  // A # opens a comment only behind a blank or at the line's start: in a#b # c the first is plain
  // and the second starts the comment. Only the first colon of the url line ends a key. Words such
  // as yes and ~ share the number kind with 1.5.
  expect_all(sx::yaml, {
      {"- - item", {R"~(pu"-" pl" " pu"-" pl" " pl"item")~"}},
      {"key: yes", {R"~(fn"key" op":" pl" " nu"yes")~"}},
      {"a: hello", {R"~(fn"a" op":" pl" " pl"hello")~"}},
      {"a: ~", {R"~(fn"a" op":" pl" " nu"~")~"}},
      {"url: http://x.org", {R"~(fn"url" op":" pl" " pl"http" pl"://" pl"x.org")~"}},
      {"tag: a#b # c", {R"~(fn"tag" op":" pl" " pl"a" pl"#" pl"b" pl" " co"# c")~"}},
      {"  # only", {R"~(pl"  " co"# only")~"}},
      {"---", {R"~(pu"---")~"}},
      {"- ...", {R"~(pu"-" pl" " pu"...")~"}},
      {"-", {R"~(pu"-")~"}},
      {"base: &b 1.5 *x \"s\"", {R"~(fn"base" op":" pl" " ty"&b" pl" " nu"1.5" pl" " ty"*x" pl" " st""s"")~"}},
  });
}

TEST(Formats, Css) {
  // The same character reads differently by place: #main outside braces is a selector and gets the
  // type kind, #fff after a colon is a number. The p nested in the @media block is an identifier,
  // because the braces are already open there. An open comment carries over to the next line.
  expect_all(sx::css, {
      {".card > a {\n  color: #fff; margin: 10px 50%;\n}",
       {R"~(ty".card" pl" > " ty"a" pl" " pu"{")~", R"~(pl"  " fn"color" pu":" pl" " nu"#fff" pu";" pl" " fn"margin" pu":" pl" " nu"10px" pl" " nu"50%" pu";")~",
        R"~(pu"}")~"}},
      {"/*/ a", {R"~(co"/*/" pl" " ty"a")~"}},
      {"a /* one\ntwo */ b", {R"~(ty"a" pl" " co"/* one")~", R"~(co"two */" pl" " ty"b")~"}},
      {"@media x { p { font: bold } }", {R"~(kw"@media" pl" " ty"x" pl" " pu"{" pl" " id"p" pl" " pu"{" pl" " fn"font" pu":" pl" " id"bold" pl" " pu"}" pl" " pu"}")~"}},
      {"#main { c: 'q' } // c", {R"~(ty"#main" pl" " pu"{" pl" " fn"c" pu":" pl" " st"'q'" pl" " pu"}" pl" " co"// c")~"}},
  });
}

TEST(Formats, Diff) {
  // The --- and +++ headers start like removed and added lines, so the longer prefixes have to win
  // over the single character. The final newline adds a ninth, empty line.
  expect_all(sx::diff, {
      {"diff --git a b\nindex 1..2\n--- a\n+++ b\n@@ -1 +1 @@\n-old\n+new\n ctx\n",
       {R"~(ty"diff --git a b")~", R"~(ty"index 1..2")~", R"~(kw"--- a")~", R"~(kw"+++ b")~", R"~(fn"@@ -1 +1 @@")~",
        R"~(nu"-old")~", R"~(st"+new")~", R"~(pl" ctx")~", R"~(pl"")~"}},
  });
}

TEST(Formats, Marcado) {
  // Being inside a tag or a comment outlives a line break, so src on the second line is still an
  // attribute. An entity needs its semicolon: &amp; is a number, while &x stays in the plain text.
  expect_all(sx::marcado, {
      {"<a href=\"x\">T &amp; &x y</a>",
       {R"~(pu"<" kw"a" pl" " fn"href" op"=" st""x"" pu">" pl"T " nu"&amp;" pl" &x y" pu"</" kw"a" pu">")~"}},
      {"<img\n  src='i' />", {R"~(pu"<" kw"img")~", R"~(pl"  " fn"src" op"=" st"'i'" pl" " op"/" pu">")~"}},
      {"x <!-- a\nb --> <?xml v?>", {R"~(pl"x " co"<!-- a")~", R"~(co"b -->" pl" " pu"<?" kw"xml" pl" " fn"v" pl"?" pu">")~"}},
      {"<!DOCTYPE html>", {R"~(pu"<!" kw"DOCTYPE" pl" " fn"html" pu">")~"}},
  });
}

TEST(Formats, Markdown) {
  // Three stars alone are a rule, not the start of bold text. An unclosed star stays plain, but an
  // unclosed backtick colours the rest of the line. Empty text still gives one line holding one
  // empty span.
  expect_all(sx::markdown, {
      {"```rust\nlet x;\n```\nafter", {R"~(co"```rust")~", R"~(st"let x;")~", R"~(co"```")~", R"~(pl"after")~"}},
      {"***", {R"~(pu"***")~"}},
      {"# Title\n> quote", {R"~(kw"# Title")~", R"~(co"> quote")~"}},
      {"a **bold** and _it_ *open", {R"~(pl"a " ty"**bold**" pl" and " ty"_it_" pl" *open")~"}},
      {"- see [docs](http://x) `code", {R"~(pu"-" pl" see " fn"[docs]" st"(http://x)" pl" " st"`code")~"}},
      {"1. one | two", {R"~(pu"1." pl" one " pu"|" pl" two")~"}},
      {"", {R"~(pl"")~"}},
  });
  // An unclosed fence runs to the text's end; the next call starts outside.
  expect_all(sx::markdown, {{"~~~\nx", {R"~(co"~~~")~", R"~(st"x")~"}}, {"x", {R"~(pl"x")~"}}});
}

}  // namespace
