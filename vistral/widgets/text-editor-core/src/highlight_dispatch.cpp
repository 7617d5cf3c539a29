// Which tokenizer highlights which language.
#include "highlight_dispatch.hpp"

#include "highlight_ts.hpp"
#include "vistral_widget_text_editor_core/sintaxis.hpp"

namespace vistral_widget_text_editor_core::highlight::detail {

// Languages with a tokenizer of their own return from the switch. The others fall through to the
// rule tables, and a language with no rules there is shown as plain lines, so the result has spans
// for a language nobody has described.
HighlightResult dispatch(Language lang, std::string_view text) {
  namespace s = sintaxis;
  switch (lang) {
    case Language::Text: return plain_lines(text);
    // This route uses the calling thread's cached tree for the language, not a DocumentTree, so
    // alternating between two Rust texts replaces that cache each time.
    case Language::Rust: return highlight_treesitter(lang, text, rust_kind);
    case Language::Python: return highlight_treesitter(lang, text, python_kind);
    case Language::Wat: return wat(text);
    case Language::Json: return s::json::json(text);
    case Language::Ron: return s::ron::ron(text);
    case Language::Toml: return s::toml(text, false);
    // Ini shares the Toml tokenizer; the flag is what tells the two apart.
    case Language::Ini: return s::toml(text, true);
    case Language::Yaml: return s::yaml(text);
    case Language::Markdown: return s::markdown(text);
    case Language::Html:
    case Language::Xml: return s::marcado(text);
    case Language::Css: return s::css(text);
    case Language::Diff: return s::diff(text);
    default: break;
  }
  const s::SyntaxRules* rules = s::rules_for(lang);
  return rules ? s::tokenizar(text, *rules) : plain_lines(text);
}

}  // namespace vistral_widget_text_editor_core::highlight::detail

namespace vistral_widget_text_editor_core::sintaxis {

// Returns the address of a shared rule object, so the caller has nothing to free. Related
// languages share one entry, such as Kotlin with Java and Ts with Js, and a change to those rules
// affects both. Null is also the answer for languages that dispatch handles itself, such as Rust.
// A new language needs a case here or in dispatch, otherwise it stays plain.
const SyntaxRules* rules_for(Language lang) {
  using L = Language;
  switch (lang) {
    case L::Js:
    case L::Ts: return &JS;
    case L::Go: return &GO;
    case L::C:
    case L::Cpp: return &C;
    case L::Java:
    case L::Kotlin: return &JAVA;
    case L::Ruby: return &RUBY;
    case L::Php: return &PHP;
    case L::Swift: return &SWIFT;
    case L::Lua: return &LUA;
    case L::Zig: return &ZIG;
    case L::Haskell: return &HASKELL;
    case L::Shell: return &SHELL;
    case L::Sql: return &SQL;
    case L::Rhai: return &RHAI;
    case L::CSharp: return &CSHARP;
    case L::Scala: return &SCALA;
    case L::Dart: return &DART;
    case L::Nim: return &NIM;
    case L::Elixir: return &ELIXIR;
    case L::Erlang: return &ERLANG;
    case L::Clojure: return &CLOJURE;
    case L::R: return &ERRE;
    case L::Perl: return &PERL;
    case L::Julia: return &JULIA;
    case L::OCaml: return &OCAML;
    case L::Elisp: return &ELISP;
    case L::VimScript: return &VIMSCRIPT;
    case L::Asm: return &ASM;
    case L::PowerShell: return &POWERSHELL;
    case L::Batch: return &BATCH;
    case L::Make: return &MAKE;
    case L::CMake: return &CMAKE;
    case L::Dockerfile: return &DOCKERFILE;
    case L::Nix: return &NIX;
    case L::Terraform: return &HCL;
    case L::Protobuf: return &PROTO;
    case L::GraphQL: return &GRAPHQL;
    case L::TeX: return &TEX;
    case L::Groovy: return &GROOVY;
    case L::Crystal: return &CRYSTAL;
    default: return nullptr;
  }
}

}  // namespace vistral_widget_text_editor_core::sintaxis
