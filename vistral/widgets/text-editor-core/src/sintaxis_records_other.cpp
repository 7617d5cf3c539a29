// Records of the functional, query, build, configuration and document languages: Haskell, Erlang,
// Clojure, OCaml, Elisp, SQL, VimScript, Asm, Make, CMake, Dockerfile, Nix, Terraform, Protobuf,
// GraphQL and TeX; and JSON and RON.
#include "sintaxis_words.hpp"

namespace vistral_widget_text_editor_core::sintaxis {

using namespace detail;

namespace {

// Line-comment openers are strings, not characters, since the same field also takes two-character
// ones such as the // in kHclComments.
constexpr std::array<std::string_view, 1> kSemicolon{";"};
constexpr std::array<std::string_view, 1> kPercentComment{"%"};
constexpr std::array<char32_t, 2> kSqDq{U'\'', U'"'};
// Used in two roles: as the quote set of VIMSCRIPT, and as an identifier extra in HASKELL and
// OCAML, where x' is a name. A character added here changes all three.
constexpr std::array<char32_t, 1> kSq{U'\''};
// Shared by Clojure and Elisp. These characters let names such as set!, when-not, let* and
// setq-local, all of them in the lists below, be read as one word; without the dash when-not would
// be cut to when.
constexpr std::array<char32_t, 9> kLispExtra{U'-', U'?', U'!', U'*', U'+', U'/', U'>', U'<', U'='};

SINTAXIS_WORDS(kHaskellKeywords, 22, "case", "class", "data", "default", "deriving", "do", "else", "foreign", "if",
               "import", "in", "infix", "infixl", "infixr", "instance", "let", "module", "newtype", "of", "then",
               "type", "where");
SINTAXIS_WORDS(kHaskellTypes, 10, "Bool", "Char", "Double", "Float", "Int", "Integer", "IO", "Maybe", "String",
               "Either");
// All four start with a capital and HASKELL has the capitalised-type flag on, so they count as
// constants only if this list is tried first.
SINTAXIS_WORDS(kHaskellConstants, 4, "True", "False", "Nothing", "Just");

SINTAXIS_WORDS(kErlangKeywords, 27, "after", "and", "andalso", "band", "begin", "bnot", "bor", "bsl", "bsr", "bxor",
               "case", "catch", "cond", "div", "end", "fun", "if", "let", "not", "of", "or", "orelse", "receive",
               "rem", "try", "when", "xor");
SINTAXIS_WORDS(kErlangTypes, 10, "atom", "binary", "boolean", "float", "integer", "list", "map", "pid", "tuple",
               "term");
SINTAXIS_WORDS(kErlangConstants, 5, "true", "false", "undefined", "ok", "error");

SINTAXIS_WORDS(kClojureKeywords, 44, "def", "defn", "defn-", "defmacro", "defmulti", "defmethod", "defprotocol",
               "defrecord", "deftype", "defonce", "ns", "let", "letfn", "fn", "if", "if-not", "when", "when-not",
               "when-let", "if-let", "cond", "condp", "case", "do", "loop", "recur", "try", "catch", "finally",
               "throw", "quote", "var", "new", "set!", "and", "or", "not", "doseq", "dotimes", "for", "import",
               "require", "binding", "comment");
SINTAXIS_WORDS(kNilConstants, 3, "true", "false", "nil");

SINTAXIS_WORDS(kOcamlKeywords, 46, "and", "as", "assert", "begin", "class", "constraint", "do", "done", "downto",
               "else", "end", "exception", "external", "for", "fun", "function", "functor", "if", "in", "include",
               "inherit", "initializer", "lazy", "let", "match", "method", "module", "mutable", "new", "nonrec",
               "object", "of", "open", "private", "rec", "sig", "struct", "then", "to", "try", "type", "val",
               "virtual", "when", "while", "with");
SINTAXIS_WORDS(kOcamlTypes, 10, "bool", "char", "float", "int", "list", "option", "string", "unit", "array", "ref");
SINTAXIS_WORDS(kOcamlConstants, 5, "true", "false", "None", "Some", "()");

SINTAXIS_WORDS(kElispKeywords, 32, "defun", "defvar", "defcustom", "defconst", "defmacro", "defgroup", "defface",
               "defsubst", "defalias", "lambda", "let", "let*", "if", "when", "unless", "cond", "progn", "prog1",
               "while", "dolist", "dotimes", "setq", "setq-local", "and", "or", "not", "catch", "throw",
               "condition-case", "unwind-protect", "require", "provide");
// An entry as short as t works only with whole-word matching. The dash in kLispExtra matters for
// that too: t-x is then one word and does not hit t.
SINTAXIS_WORDS(kElispConstants, 2, "t", "nil");

// Written in lower case while the SQL record sets the case-insensitive flag. kDockerKeywords is in
// upper case under the same flag, so the comparison has to fold both sides, or one of the two
// lists would stop matching.
SINTAXIS_WORDS(kSqlKeywords, 64, "add", "all", "alter", "and", "as", "asc", "begin", "between", "by", "case", "check",
               "column", "commit", "constraint", "create", "cross", "database", "default", "delete", "desc",
               "distinct", "drop", "else", "end", "exists", "foreign", "from", "full", "group", "having", "if", "in",
               "index", "inner", "insert", "into", "is", "join", "key", "left", "like", "limit", "not", "offset", "on",
               "or", "order", "outer", "primary", "references", "right", "rollback", "select", "set", "table", "then",
               "union", "unique", "update", "values", "view", "when", "where", "with");
SINTAXIS_WORDS(kSqlTypes, 22, "bigint", "blob", "boolean", "bytea", "char", "date", "datetime", "decimal", "double",
               "float", "int", "integer", "json", "numeric", "real", "serial", "smallint", "text", "time",
               "timestamp", "uuid", "varchar");
// Five records share this list: SQL, NIX, HCL, GRAPHQL and JSON. A word added for one language
// becomes a constant in the other four.
SINTAXIS_WORDS(kTrueFalseNull, 3, "true", "false", "null");

SINTAXIS_WORDS(kVimKeywords, 46, "if", "elseif", "else", "endif", "while", "endwhile", "for", "endfor", "in",
               "function", "endfunction", "return", "let", "unlet", "const", "call", "execute", "try", "catch",
               "finally", "endtry", "throw", "break", "continue", "set", "setlocal", "augroup", "autocmd", "command",
               "echo", "echom", "echoerr", "map", "nmap", "noremap", "nnoremap", "vnoremap", "inoremap", "syntax",
               "highlight", "source", "runtime", "filetype", "abort", "range", "silent");
SINTAXIS_WORDS(kVimTypes, 7, "number", "string", "list", "dict", "func", "bool", "blob");
// These words hold a colon, so they depend on kColonHash among the identifier extras; without it
// v:true would break at the colon and match nothing.
SINTAXIS_WORDS(kVimConstants, 3, "v:true", "v:false", "v:null");

// movq, movl and movb carry an operand-size suffix. A word list holds whole words, so each
// suffixed form needs its own entry.
SINTAXIS_WORDS(kAsmKeywords, 55, "mov", "movq", "movl", "movb", "lea", "push", "pop", "call", "ret", "jmp", "je",
               "jne", "jz", "jnz", "jg", "jge", "jl", "jle", "ja", "jae", "jb", "jbe", "cmp", "test", "add", "sub",
               "mul", "imul", "div", "idiv", "inc", "dec", "neg", "and", "or", "xor", "not", "shl", "shr", "sar",
               "sal", "nop", "int", "syscall", "leave", "enter", "cmov", "movzx", "movsx", "xchg", "loop", "rep",
               "hlt", "cli", "sti");
// The registers are listed without the %, which the record passes as a sigil for operands written
// %rax.
SINTAXIS_WORDS(kAsmTypes, 36, "rax", "rbx", "rcx", "rdx", "rsi", "rdi", "rbp", "rsp", "r8", "r9", "r10", "r11", "r12",
               "r13", "r14", "r15", "eax", "ebx", "ecx", "edx", "esi", "edi", "ebp", "esp", "ax", "bx", "cx", "dx",
               "al", "bl", "cl", "dl", "xmm0", "xmm1", "xmm2", "xmm3");

// Directives and function names share one list. filter-out holds a dash, so the record needs kDash
// among its identifier extras.
SINTAXIS_WORDS(kMakeKeywords, 30, "ifeq", "ifneq", "ifdef", "ifndef", "else", "endif", "include", "define", "endef",
               "export", "unexport", "override", "private", "vpath", "sinclude", "wildcard", "patsubst", "subst",
               "filter", "filter-out", "foreach", "call", "shell", "origin", "dir", "notdir", "basename", "addprefix",
               "addsuffix", "eval");

// CMake ignores case in command names, which the record's case-insensitive flag covers. The flag
// is one per record, not one per list, so PRIVATE and ON below come under it too.
SINTAXIS_WORDS(kCmakeKeywords, 35, "add_executable", "add_library", "add_subdirectory", "add_custom_command",
               "add_custom_target", "add_compile_options", "add_definitions", "add_dependencies", "add_test",
               "cmake_minimum_required", "project", "set", "unset", "option", "if", "elseif", "else", "endif",
               "foreach", "endforeach", "while", "endwhile", "function", "endfunction", "macro", "endmacro",
               "include", "find_package", "target_link_libraries", "target_include_directories",
               "target_compile_options", "target_compile_definitions", "install", "message", "list");
SINTAXIS_WORDS(kCmakeTypes, 8, "BOOL", "STRING", "PATH", "FILEPATH", "INTERNAL", "PUBLIC", "PRIVATE", "INTERFACE");
SINTAXIS_WORDS(kCmakeConstants, 7, "ON", "OFF", "TRUE", "FALSE", "NOTFOUND", "REQUIRED", "QUIET");

SINTAXIS_WORDS(kDockerKeywords, 19, "FROM", "RUN", "CMD", "LABEL", "MAINTAINER", "EXPOSE", "ENV", "ADD", "COPY",
               "ENTRYPOINT", "VOLUME", "USER", "WORKDIR", "ARG", "ONBUILD", "STOPSIGNAL", "HEALTHCHECK", "SHELL",
               "AS");

SINTAXIS_WORDS(kNixKeywords, 14, "assert", "else", "if", "in", "inherit", "let", "or", "rec", "then", "with", "import",
               "builtins", "derivation", "mkDerivation");

SINTAXIS_WORDS(kHclKeywords, 19, "resource", "provider", "variable", "output", "module", "data", "locals", "terraform",
               "backend", "required_providers", "count", "for_each", "depends_on", "lifecycle", "dynamic", "for", "in",
               "if", "else");
SINTAXIS_WORDS(kHclTypes, 9, "string", "number", "bool", "list", "map", "set", "object", "tuple", "any");

// map is here and not among the types; to and max belong to the ranges of reserved and extensions
// statements.
SINTAXIS_WORDS(kProtoKeywords, 20, "syntax", "package", "import", "option", "message", "enum", "service", "rpc",
               "returns", "repeated", "optional", "required", "oneof", "map", "reserved", "extend", "extensions", "to",
               "max", "stream");
SINTAXIS_WORDS(kProtoTypes, 15, "double", "float", "int32", "int64", "uint32", "uint64", "sint32", "sint64", "fixed32",
               "fixed64", "sfixed32", "sfixed64", "bool", "string", "bytes");
SINTAXIS_WORDS(kTrueFalse, 2, "true", "false");

SINTAXIS_WORDS(kGraphqlKeywords, 16, "query", "mutation", "subscription", "fragment", "on", "type", "input", "enum",
               "interface", "union", "schema", "scalar", "implements", "extend", "directive", "repeatable");
// These are GraphQL's five built-in scalars. Other type names start with a capital by convention
// and fall under the record's capitalised-type flag.
SINTAXIS_WORDS(kGraphqlTypes, 5, "Int", "Float", "String", "Boolean", "ID");

// Each entry starts with one backslash, doubled only by the C++ escape, so "\\begin" is six
// characters long. The words can match only if the sigil from kBackslash is kept as part of the
// word.
SINTAXIS_WORDS(kTexKeywords, 29, "\\begin", "\\end", "\\documentclass", "\\usepackage", "\\section", "\\subsection",
               "\\subsubsection", "\\chapter", "\\part", "\\paragraph", "\\label", "\\ref", "\\cite", "\\emph",
               "\\textbf", "\\textit", "\\item", "\\include", "\\input", "\\newcommand", "\\renewcommand", "\\title",
               "\\author", "\\date", "\\maketitle", "\\tableofcontents", "\\footnote", "\\caption",
               "\\includegraphics");

SINTAXIS_WORDS(kRonConstants, 4, "true", "false", "None", "Some");

constexpr std::array<std::string_view, 3> kAsmComments{";", "#", "//"};
// The double quote opens a comment in Vim script, so the record's quote set is kSq alone; the same
// mark in both places would be ambiguous.
constexpr std::array<std::string_view, 2> kVimComments{"\"", "#"};
constexpr std::array<std::string_view, 2> kHclComments{"#", "//"};
constexpr std::array<char32_t, 2> kColonHash{U':', U'#'};
constexpr std::array<char32_t, 2> kAmpDollar{U'&', U'$'};
constexpr std::array<char32_t, 2> kPercentDot{U'%', U'.'};
// The $ covers $(NAME) and the automatic variables, the dot covers targets such as .PHONY, and @
// is the mark that silences a recipe line.
constexpr std::array<char32_t, 3> kMakeSigils{U'$', U'.', U'@'};
constexpr std::array<char32_t, 2> kDashSq{U'-', U'\''};
constexpr std::array<char32_t, 1> kColon{U':'};
constexpr std::array<char32_t, 1> kBackslash{U'\\'};

}  // namespace

const SyntaxRules HASKELL{BlockComment{"{-", "-}"}, kHaskellKeywords, kHaskellTypes, kHaskellConstants, kDashes, kDqSq,
                          kSq, kNoChars, kNoChars, false, false, true, false};
// Erlang has no block comments. A leading capital marks a variable in this language, so the
// capitalised-type flag acts on variables here.
const SyntaxRules ERLANG{std::nullopt, kErlangKeywords, kErlangTypes, kErlangConstants, kPercentComment, kDqSq,
                         kNoChars, kNoChars, kNoChars, false, false, true, false};
// Only the double quote delimits strings: in a Lisp ' quotes the form after it and has no closer.
// The colon sigil is for keywords such as :name.
const SyntaxRules CLOJURE{std::nullopt, kClojureKeywords, kNone, kNilConstants, kSemicolon, kDq, kLispExtra, kColon,
                          kNoChars, false, false, false, false};
// The quote set leaves out ', since type variables such as 'a would otherwise open a string that
// nothing closes. OCaml has no line comments, hence kNone in that field.
const SyntaxRules OCAML{BlockComment{"(*", "*)"}, kOcamlKeywords, kOcamlTypes, kOcamlConstants, kNone, kDq, kSq,
                        kNoChars, kNoChars, false, false, true, false};
const SyntaxRules ELISP{std::nullopt, kElispKeywords, kNone, kElispConstants, kSemicolon, kDq, kLispExtra, kNoChars,
                        kNoChars, false, false, false, false};
const SyntaxRules SQL{kSlashStar, kSqlKeywords, kSqlTypes, kTrueFalseNull, kDashes, kSqDq, kNoChars, kNoChars,
                      kNoChars, false, true, false, false};
const SyntaxRules VIMSCRIPT{std::nullopt, kVimKeywords, kVimTypes, kVimConstants, kVimComments, kSq, kColonHash,
                            kAmpDollar, kNoChars, false, false, false, false};
const SyntaxRules ASM{kSlashStar, kAsmKeywords, kAsmTypes, kNone, kAsmComments, kDqSq, kNoChars, kPercentDot, kNoChars,
                      false, false, false, false};
const SyntaxRules MAKE{std::nullopt, kMakeKeywords, kNone, kNone, kHash, kDqSq, kDash, kMakeSigils, kNoChars, false,
                       false, false, false};
const SyntaxRules CMAKE{std::nullopt, kCmakeKeywords, kCmakeTypes, kCmakeConstants, kHash, kDq, kNoChars, kDollar,
                        kNoChars, false, true, false, false};
const SyntaxRules DOCKERFILE{std::nullopt, kDockerKeywords, kNone, kNone, kHash, kDqSq, kNoChars, kDollar, kNoChars,
                             false, true, false, false};
const SyntaxRules NIX{kSlashStar, kNixKeywords, kNone, kTrueFalseNull, kHash, kDqSq, kDashSq, kNoChars, kNoChars, false,
                      false, false, false};
const SyntaxRules HCL{kSlashStar, kHclKeywords, kHclTypes, kTrueFalseNull, kHclComments, kDqSq, kDash, kNoChars,
                      kNoChars, false, false, false, false};
const SyntaxRules PROTO{kSlashStar, kProtoKeywords, kProtoTypes, kTrueFalse, kSlashes, kDqSq, kNoChars, kNoChars,
                        kNoChars, false, false, true, false};
// Triple quotes are on for GraphQL's block strings, and @ marks directives such as @include.
const SyntaxRules GRAPHQL{std::nullopt, kGraphqlKeywords, kGraphqlTypes, kTrueFalseNull, kHash, kDq, kNoChars,
                          kNoChars, kAt, true, false, true, false};
// There are no quote characters, because an apostrophe in running prose would otherwise open a
// string.
const SyntaxRules TEX{std::nullopt, kTexKeywords, kNone, kNone, kPercentComment, kNoChars, kNoChars, kBackslash,
                      kNoChars, false, false, false, false};

namespace json {
// Keywords and types are empty, so the three constants are the only words with a role. Both
// comment forms are accepted, which plain JSON does not have but commented configuration files
// use. The namespace means the record is reached as json::JSON.
const SyntaxRules JSON{kSlashStar, kNone, kNone, kTrueFalseNull, kSlashes, kDq, kNoChars, kNoChars, kNoChars, false,
                       false, false, false};
}
namespace ron {
// The capitalised-type flag is what covers struct and variant names here, as the type list is
// empty. Some and None also start with a capital but are in the constants.
const SyntaxRules RON{kSlashStar, kNone, kNone, kRonConstants, kSlashes, kDqSq, kNoChars, kNoChars, kNoChars, false,
                      false, true, false};
}

}  // namespace vistral_widget_text_editor_core::sintaxis
