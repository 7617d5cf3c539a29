// Records of the scripting languages: Ruby, Lua, Shell, Perl, Elixir, Crystal, Julia, Nim,
// PowerShell, Batch, R and Python.
#include "sintaxis_words.hpp"

namespace vistral_widget_text_editor_core::sintaxis {

using namespace detail;

namespace {

// RUBY, ELIXIR and CRYSTAL pass this set. In those languages a function or method name can end in
// either character, as in `empty?` or `save!`, and listed words such as `defined?` and `is_a?`
// hold one too.
constexpr std::array<char32_t, 2> kQuestionBang{U'?', U'!'};

// The number has to change with the list. One word too many is an excess initializer for the
// array; one too few leaves an empty slot, which the static_assert turns down: 34 with only 33
// words fails on slot 33. A repeated word fails as well.
SINTAXIS_WORDS(kRubyKeywords, 34, "alias", "and", "begin", "break", "case", "class", "def", "defined?", "do", "else",
               "elsif", "end", "ensure", "for", "if", "in", "module", "next", "not", "or", "redo", "rescue", "retry",
               "return", "self", "super", "then", "undef", "unless", "until", "when", "while", "yield", "BEGIN");
SINTAXIS_WORDS(kRubyTypes, 8, "Array", "Hash", "String", "Symbol", "Integer", "Float", "Struct", "Range");
SINTAXIS_WORDS(kRubyConstants, 4, "true", "false", "nil", "__FILE__");

// The check looks at one list at a time, so a word may stand in two lists of the same language:
// `function` is here and in kLuaTypes. Which one counts is decided by the code that reads LUA, not
// by these tables.
SINTAXIS_WORDS(kLuaKeywords, 19, "and", "break", "do", "else", "elseif", "end", "for", "function", "goto", "if", "in",
               "local", "not", "or", "repeat", "return", "then", "until", "while");
SINTAXIS_WORDS(kLuaTypes, 7, "string", "table", "number", "boolean", "function", "thread", "userdata");
// `self` is not a reserved word in Lua but the implicit parameter of methods declared with a
// colon. It goes with the constants, as in kPythonConstants, while the Ruby and Crystal lists have
// it among the keywords.
SINTAXIS_WORDS(kLuaConstants, 4, "true", "false", "nil", "self");

SINTAXIS_WORDS(kShellKeywords, 26, "case", "do", "done", "elif", "else", "esac", "fi", "for", "function", "if", "in",
               "select", "then", "time", "until", "while", "break", "continue", "return", "exit", "export", "local",
               "readonly", "declare", "source", "unset");
// These are commands, not type names. SHELL passes them in the place where other records have
// their types, which keeps them apart from the control words; kBatchKeywords instead holds
// commands such as `copy` and `del` in the same list as `if` and `for`.
SINTAXIS_WORDS(kShellTypes, 24, "awk", "cat", "cd", "chmod", "cp", "curl", "echo", "find", "grep", "head", "ls",
               "mkdir", "mv", "printf", "rm", "sed", "sort", "tail", "tar", "test", "touch", "tr", "wc", "xargs");
SINTAXIS_WORDS(kShellConstants, 2, "true", "false");

SINTAXIS_WORDS(kPerlKeywords, 40, "and", "cmp", "continue", "do", "else", "elsif", "eq", "for", "foreach", "ge", "gt",
               "if", "last", "le", "local", "lt", "my", "ne", "next", "no", "not", "or", "our", "package", "redo",
               "require", "return", "sub", "unless", "until", "use", "while", "xor", "BEGIN", "END", "print", "die",
               "eval", "wantarray", "qw");
SINTAXIS_WORDS(kPerlTypes, 4, "scalar", "defined", "undef", "bless");
SINTAXIS_WORDS(kPerlConstants, 6, "__PACKAGE__", "__END__", "__DATA__", "STDIN", "STDOUT", "STDERR");

SINTAXIS_WORDS(kElixirKeywords, 37, "after", "and", "case", "catch", "cond", "def", "defp", "defmodule", "defmacro",
               "defmacrop", "defstruct", "defprotocol", "defimpl", "defdelegate", "defguard", "do", "else", "end",
               "fn", "for", "if", "import", "in", "not", "or", "quote", "raise", "receive", "require", "rescue", "try",
               "unless", "unquote", "use", "when", "with", "alias");
SINTAXIS_WORDS(kElixirTypes, 10, "atom", "binary", "bitstring", "boolean", "float", "integer", "list", "map", "pid",
               "tuple");
SINTAXIS_WORDS(kElixirConstants, 3, "true", "false", "nil");

SINTAXIS_WORDS(kCrystalKeywords, 51, "abstract", "alias", "annotation", "as", "begin", "break", "case", "class", "def",
               "do", "else", "elsif", "end", "ensure", "enum", "extend", "for", "fun", "if", "in", "include",
               "instance_sizeof", "is_a?", "lib", "macro", "module", "next", "nil?", "of", "out", "pointerof",
               "private", "protected", "require", "rescue", "return", "select", "self", "sizeof", "struct", "super",
               "then", "type", "typeof", "uninitialized", "union", "unless", "until", "when", "while", "yield");
SINTAXIS_WORDS(kCrystalTypes, 19, "Bool", "Char", "Float32", "Float64", "Int8", "Int16", "Int32", "Int64", "Int128",
               "UInt8", "UInt16", "UInt32", "UInt64", "String", "Symbol", "Array", "Hash", "Nil", "Tuple");
SINTAXIS_WORDS(kCrystalConstants, 3, "true", "false", "nil");

SINTAXIS_WORDS(kJuliaKeywords, 33, "abstract", "baremodule", "begin", "break", "catch", "const", "continue", "do",
               "else", "elseif", "end", "export", "finally", "for", "function", "global", "if", "import", "in", "isa",
               "let", "local", "macro", "module", "mutable", "primitive", "quote", "return", "struct", "try", "using",
               "where", "while");
SINTAXIS_WORDS(kJuliaTypes, 20, "Int", "Int8", "Int16", "Int32", "Int64", "Int128", "UInt", "UInt8", "UInt16",
               "UInt32", "UInt64", "Float16", "Float32", "Float64", "Bool", "Char", "String", "Vector", "Array",
               "Any");
SINTAXIS_WORDS(kJuliaConstants, 6, "true", "false", "nothing", "missing", "Inf", "NaN");

SINTAXIS_WORDS(kNimKeywords, 65, "addr", "and", "as", "asm", "bind", "block", "break", "case", "cast", "concept",
               "const", "continue", "converter", "defer", "discard", "distinct", "div", "do", "elif", "else", "end",
               "enum", "except", "export", "finally", "for", "from", "func", "if", "import", "in", "include",
               "interface", "is", "isnot", "iterator", "let", "macro", "method", "mixin", "mod", "not", "notin",
               "object", "of", "or", "out", "proc", "ptr", "raise", "ref", "return", "shl", "shr", "static",
               "template", "try", "tuple", "type", "using", "var", "when", "while", "xor", "yield");
SINTAXIS_WORDS(kNimTypes, 21, "int", "int8", "int16", "int32", "int64", "uint", "uint8", "uint16", "uint32", "uint64",
               "float", "float32", "float64", "bool", "char", "string", "cstring", "seq", "array", "set", "pointer");
SINTAXIS_WORDS(kNimConstants, 4, "true", "false", "nil", "result");

SINTAXIS_WORDS(kPsKeywords, 32, "begin", "break", "catch", "class", "continue", "data", "do", "dynamicparam", "else",
               "elseif", "end", "enum", "exit", "filter", "finally", "for", "foreach", "from", "function", "if", "in",
               "param", "process", "return", "switch", "throw", "trap", "try", "until", "using", "while", "workflow");
SINTAXIS_WORDS(kPsTypes, 13, "string", "int", "long", "bool", "double", "float", "decimal", "char", "byte", "array",
               "hashtable", "object", "void");
// The entries include their leading `$`, so the sigil has to be part of the text that is compared:
// `$null` equals an entry, `null` does not.
SINTAXIS_WORDS(kPsConstants, 6, "$true", "$false", "$null", "$_", "$args", "$PSItem");

SINTAXIS_WORDS(kBatchKeywords, 27, "call", "echo", "endlocal", "exit", "for", "goto", "if", "else", "in", "do", "not",
               "exist", "defined", "errorlevel", "set", "setlocal", "shift", "pause", "cls", "cd", "copy", "del",
               "move", "start", "title", "pushd", "popd");
SINTAXIS_WORDS(kBatchConstants, 3, "nul", "on", "off");

SINTAXIS_WORDS(kRKeywords, 14, "break", "else", "for", "function", "if", "in", "next", "repeat", "return", "while",
               "library", "require", "source", "switch");
SINTAXIS_WORDS(kRTypes, 9, "character", "complex", "double", "integer", "logical", "numeric", "raw", "list", "factor");
SINTAXIS_WORDS(kRConstants, 8, "TRUE", "FALSE", "NULL", "NA", "Inf", "NaN", "T", "F");

SINTAXIS_WORDS(kPythonKeywords, 33, "and", "as", "assert", "async", "await", "break", "class", "continue", "def",
               "del", "elif", "else", "except", "finally", "for", "from", "global", "if", "import", "in", "is",
               "lambda", "nonlocal", "not", "or", "pass", "raise", "return", "try", "while", "with", "yield", "match");
SINTAXIS_WORDS(kPythonTypes, 10, "bool", "bytes", "dict", "float", "int", "list", "set", "str", "tuple", "object");
// `self` and `cls` are ordinary parameter names that Python code uses by convention. They stand
// beside the true constants so that they share one list.
SINTAXIS_WORDS(kPythonConstants, 5, "True", "False", "None", "self", "cls");

constexpr std::array<char32_t, 2> kAtDollar{U'@', U'$'};
// R allows a dot inside a name, as in `is.na` or `data.frame`. ERRE passes this set in the seventh
// place, where RUBY has kQuestionBang.
constexpr std::array<char32_t, 1> kDot{U'.'};
constexpr std::array<char32_t, 1> kPercent{U'%'};
constexpr std::array<char32_t, 3> kPerlSigils{U'$', U'@', U'%'};
// The space after `rem` is part of the marker, so a longer word that starts with the same letters,
// such as `remark`, does not match it. This is the only marker list passed below that has two
// entries.
constexpr std::array<std::string_view, 2> kBatchComments{"rem ", "::"};

}  // namespace

// The arguments go by position: block comment, keywords, types, constants, line markers, quotes,
// three character sets, four flags. Bare flags can change places without a compile error, so
// compare a new record place by place with its neighbours. A const at namespace scope also stays
// local to its file unless an extern declaration of it comes first.
const SyntaxRules RUBY{std::nullopt, kRubyKeywords, kRubyTypes, kRubyConstants, kHash, kDqSq, kQuestionBang, kAtDollar,
                       kNoChars, false, false, true, false};
// The block opener begins with the line marker, so text at `--[[` matches both. They can be told
// apart only if the longer opener is tried first. The same holds for `#=` in JULIA and `#[` in
// NIM.
const SyntaxRules LUA{BlockComment{"--[[", "]]"}, kLuaKeywords, kLuaTypes, kLuaConstants, kDashes, kDqSq, kNoChars,
                      kNoChars, kNoChars, false, false, false, false};
const SyntaxRules SHELL{std::nullopt, kShellKeywords, kShellTypes, kShellConstants, kHash, kDqSq, kNoChars, kDollar,
                        kNoChars, false, false, false, false};
const SyntaxRules PERL{std::nullopt, kPerlKeywords, kPerlTypes, kPerlConstants, kHash, kDqSq, kNoChars, kPerlSigils,
                       kNoChars, false, false, false, false};
// `@` goes in the ninth place here and in PYTHON, where it introduces a module attribute or a
// decorator. CRYSTAL passes the same set in the eighth place, since there it begins the name of an
// instance variable.
const SyntaxRules ELIXIR{std::nullopt, kElixirKeywords, kElixirTypes, kElixirConstants, kHash, kDqSq, kQuestionBang,
                         kNoChars, kAt, true, false, true, false};
const SyntaxRules CRYSTAL{std::nullopt, kCrystalKeywords, kCrystalTypes, kCrystalConstants, kHash, kDqSq,
                          kQuestionBang, kAt, kNoChars, false, false, true, false};
const SyntaxRules JULIA{BlockComment{"#=", "=#"}, kJuliaKeywords, kJuliaTypes, kJuliaConstants, kHash, kDqSq, kBang,
                        kNoChars, kNoChars, true, false, true, false};
const SyntaxRules NIM{BlockComment{"#[", "]#"}, kNimKeywords, kNimTypes, kNimConstants, kHash, kDqSq, kNoChars,
                      kNoChars, kNoChars, true, false, true, false};
// PowerShell command names contain a hyphen, as in `Get-ChildItem`, hence kDash in the seventh
// place. The block opener `<#` does not begin with the line marker but has it as its second
// character.
const SyntaxRules POWERSHELL{BlockComment{"<#", "#>"}, kPsKeywords, kPsTypes, kPsConstants, kHash, kDqSq, kDash,
                             kDollar, kNoChars, false, true, false, false};
// kNone keeps the place of the type list, so that the later arguments stay in position. This is
// the only record with kDq: the apostrophe in `echo don't` is not in its quote set.
const SyntaxRules BATCH{std::nullopt, kBatchKeywords, kNone, kBatchConstants, kBatchComments, kDq, kNoChars, kPercent,
                        kNoChars, false, true, false, false};
const SyntaxRules ERRE{std::nullopt, kRKeywords, kRTypes, kRConstants, kHash, kDqSq, kDot, kNoChars, kNoChars, false,
                       false, false, false};
const SyntaxRules PYTHON{std::nullopt, kPythonKeywords, kPythonTypes, kPythonConstants, kHash, kDqSq, kNoChars,
                         kNoChars, kAt, true, false, false, false};

}  // namespace vistral_widget_text_editor_core::sintaxis
