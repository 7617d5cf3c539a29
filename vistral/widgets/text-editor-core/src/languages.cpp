// The languages' labels and the tables that name a language from a file name or an alias.
#include <algorithm>
#include <array>
#include <string>
#include <utility>

#include "base/unicode.hpp"
#include "vistral_widget_text_editor_core/highlight.hpp"

namespace vistral_widget_text_editor_core::highlight::language {

namespace {

// Indexed by the numeric value of Language, so the order here must follow the enumerators; a
// language inserted in the enum needs its label at the same position. Too many labels fail to
// compile, but too few leave empty ones at the end.
constexpr std::array<std::string_view, kLanguageCount> kLabels = {
    "Text",      "Rust",    "Python", "WAT",     "JS",       "TS",        "Go",         "C",
    "C++",       "Java",    "Kotlin", "Ruby",    "PHP",      "Swift",     "Lua",        "Zig",
    "Haskell",   "Shell",   "SQL",    "Rhai",    "JSON",     "RON",       "TOML",       "INI",
    "YAML",      "Markdown", "HTML",  "XML",     "CSS",      "Diff",      "C#",         "Scala",
    "Dart",      "Nim",     "Elixir", "Erlang",  "Clojure",  "R",         "Perl",       "Julia",
    "OCaml",     "Elisp",   "VimScript", "Asm",  "PowerShell", "Batch",   "Make",       "CMake",
    "Dockerfile", "Nix",    "Terraform", "Protobuf", "GraphQL", "TeX",    "Groovy",     "Crystal",
};

using L = Language;
// One lookup entry. The search lowers the name it is given but not the key, so a key with a
// capital letter would never match.
struct Key {
  std::string_view key;
  Language lang;
};

// Every name and extension a language answers to (lower case).
constexpr Key kKeys[] = {
    {"rust", L::Rust}, {"rs", L::Rust},
    {"python", L::Python}, {"py", L::Python}, {"pyi", L::Python}, {"pyw", L::Python}, {"bzl", L::Python},
    {"bazel", L::Python}, {"star", L::Python}, {"gyp", L::Python},
    {"wasm", L::Wat}, {"wat", L::Wat},
    {"js", L::Js}, {"mjs", L::Js}, {"cjs", L::Js}, {"javascript", L::Js}, {"jsx", L::Js},
    {"ts", L::Ts}, {"mts", L::Ts}, {"cts", L::Ts}, {"typescript", L::Ts}, {"tsx", L::Ts},
    {"go", L::Go},
    {"c", L::C}, {"h", L::C}, {"m", L::C}, {"mm", L::C},
    {"cpp", L::Cpp}, {"cc", L::Cpp}, {"cxx", L::Cpp}, {"hpp", L::Cpp}, {"hh", L::Cpp}, {"hxx", L::Cpp},
    {"c++", L::Cpp}, {"wgsl", L::Cpp}, {"glsl", L::Cpp}, {"hlsl", L::Cpp}, {"vert", L::Cpp}, {"frag", L::Cpp},
    {"comp", L::Cpp}, {"metal", L::Cpp}, {"cu", L::Cpp},
    {"java", L::Java},
    {"kt", L::Kotlin}, {"kts", L::Kotlin}, {"kotlin", L::Kotlin},
    {"rb", L::Ruby}, {"ruby", L::Ruby},
    {"php", L::Php},
    {"swift", L::Swift},
    {"lua", L::Lua},
    {"zig", L::Zig},
    {"hs", L::Haskell}, {"haskell", L::Haskell},
    {"sh", L::Shell}, {"bash", L::Shell}, {"zsh", L::Shell}, {"fish", L::Shell}, {"ksh", L::Shell},
    {"shell", L::Shell}, {"nu", L::Shell},
    {"sql", L::Sql},
    {"rhai", L::Rhai},
    {"json", L::Json}, {"jsonc", L::Json},
    {"ron", L::Ron},
    {"toml", L::Toml}, {"lock", L::Toml},
    {"ini", L::Ini}, {"conf", L::Ini}, {"cfg", L::Ini}, {"desktop", L::Ini}, {"service", L::Ini}, {"env", L::Ini},
    {"properties", L::Ini}, {"gitignore", L::Ini}, {"dockerignore", L::Ini}, {"editorconfig", L::Ini},
    {"npmrc", L::Ini},
    {"yaml", L::Yaml}, {"yml", L::Yaml},
    {"md", L::Markdown}, {"markdown", L::Markdown}, {"mdx", L::Markdown}, {"adoc", L::Markdown},
    {"asciidoc", L::Markdown}, {"org", L::Markdown},
    {"html", L::Html}, {"htm", L::Html}, {"vue", L::Html}, {"svelte", L::Html}, {"astro", L::Html},
    {"hbs", L::Html}, {"mustache", L::Html}, {"j2", L::Html}, {"jinja", L::Html}, {"jinja2", L::Html},
    {"tmpl", L::Html}, {"ejs", L::Html}, {"twig", L::Html}, {"erb", L::Html}, {"liquid", L::Html},
    {"xml", L::Xml}, {"svg", L::Xml}, {"xhtml", L::Xml}, {"ui", L::Xml}, {"plist", L::Xml},
    {"storyboard", L::Xml}, {"xaml", L::Xml}, {"csproj", L::Xml}, {"gradle.kts", L::Xml},
    {"css", L::Css}, {"scss", L::Css}, {"sass", L::Css}, {"less", L::Css}, {"styl", L::Css},
    {"diff", L::Diff}, {"patch", L::Diff},
    {"cs", L::CSharp}, {"csx", L::CSharp},
    {"scala", L::Scala}, {"sc", L::Scala},
    {"dart", L::Dart},
    {"nim", L::Nim}, {"nims", L::Nim}, {"nimble", L::Nim},
    {"ex", L::Elixir}, {"exs", L::Elixir}, {"eex", L::Elixir}, {"heex", L::Elixir},
    {"erl", L::Erlang}, {"hrl", L::Erlang},
    {"clj", L::Clojure}, {"cljs", L::Clojure}, {"cljc", L::Clojure}, {"edn", L::Clojure},
    {"r", L::R},
    {"pl", L::Perl}, {"pm", L::Perl}, {"perl", L::Perl},
    {"jl", L::Julia},
    {"ml", L::OCaml}, {"mli", L::OCaml},
    {"el", L::Elisp}, {"elisp", L::Elisp},
    {"vim", L::VimScript}, {"vimrc", L::VimScript},
    {"asm", L::Asm}, {"nasm", L::Asm}, {"s", L::Asm},
    {"ps1", L::PowerShell}, {"psm1", L::PowerShell}, {"psd1", L::PowerShell},
    {"bat", L::Batch}, {"cmd", L::Batch},
    {"mk", L::Make}, {"mak", L::Make}, {"make", L::Make}, {"just", L::Make},
    {"cmake", L::CMake},
    {"dockerfile", L::Dockerfile}, {"containerfile", L::Dockerfile},
    {"nix", L::Nix},
    {"tf", L::Terraform}, {"tfvars", L::Terraform}, {"hcl", L::Terraform},
    {"proto", L::Protobuf},
    {"graphql", L::GraphQL}, {"gql", L::GraphQL},
    {"tex", L::TeX}, {"sty", L::TeX}, {"cls", L::TeX}, {"bib", L::TeX},
    {"groovy", L::Groovy}, {"gradle", L::Groovy},
    {"cr", L::Crystal},
};
// Adding or dropping a key means changing this number too. It does not notice a repeated key: that
// compiles, and the search returns the earlier entry.
static_assert(std::size(kKeys) == 176);

}  // namespace

// A value outside the table gets the first label, "Text", instead of reading past the end. The
// views point at string literals, so callers may keep them.
std::string_view rotulo(Language l) {
  const auto i = static_cast<std::size_t>(l);
  return i < kLabels.size() ? kLabels[i] : kLabels[0];
}

// Looks up an alias or a bare extension, whatever its ASCII case: "Py" becomes "py" and gives
// Python. The whole name must equal a key, so surrounding blanks or a leading dot make it miss,
// and a name that misses is plain Text rather than an error.
Language from_cell_language(std::string_view name) {
  if (name.empty()) return L::Text;
  const std::string key = base::to_lower_ascii(name);
  for (const Key& k : kKeys) {
    if (k.key == key) return k.lang;
  }
  return L::Text;
}

// Tries special names first and the extension last, so a known name wins over what follows its
// dot. Expects a bare file name: a directory part is not cut off, and "src/Makefile" would match
// none of the names below.
Language from_file_name(std::string_view name) {
  // Owns the lowered characters that nv, stem and key point into, so it has to outlive them all.
  const std::string n = base::to_lower_ascii(name);
  const std::string_view nv = n;
  // Everything before the first dot, or the whole name without one. It lets "Dockerfile.dev" and
  // "Makefile.am" be known by their front part; for a dotfile such as ".env" it is empty and
  // matches nothing.
  const std::string_view stem = nv.substr(0, nv.find('.'));
  auto any = [](std::string_view s, std::initializer_list<std::string_view> list) {
    return std::find(list.begin(), list.end(), s) != list.end();
  };
  // Only the makefile names count with a suffix as well. "justfile" and "rakefile" must be the
  // whole name, so "Rakefile.rb" goes on to its extension and gives Ruby.
  if (any(nv, {"gnumakefile", "makefile", "justfile", "rakefile"}) || any(stem, {"gnumakefile", "makefile"}))
    return L::Make;
  if (any(nv, {"containerfile", "dockerfile"}) || any(stem, {"containerfile", "dockerfile"})) return L::Dockerfile;
  // Dotfiles are listed with their dot because the extension step below keeps it when it is the
  // only one: ".npmrc" would be looked up as such, while the key table has "npmrc".
  if (any(nv, {".env", ".npmrc", ".gitignore", ".gitconfig", ".gitmodules", ".dockerignore", ".editorconfig"}))
    return L::Ini;
  if (any(nv, {".bashrc", ".zshrc", ".zshenv", ".profile", ".bash_profile", "pkgbuild", "apkbuild"})) return L::Shell;
  // Needs its own test before the extension is taken, since "txt" is not a key and would give
  // Text.
  if (nv == "cmakelists.txt") return L::CMake;
  const std::size_t dot = nv.rfind('.');
  // The last dot decides: "main.test.ts" gives "ts". Without a dot, or with only a leading one,
  // the whole name is the key, so a file called just "go" is Go. A name ending in a dot gives an
  // empty key, which the lookup answers with Text.
  const std::string_view key = dot == std::string_view::npos || dot == 0 ? nv : nv.substr(dot + 1);
  return from_cell_language(key);
}

}  // namespace vistral_widget_text_editor_core::highlight::language
