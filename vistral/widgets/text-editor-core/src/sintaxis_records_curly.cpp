// Records of the brace languages: JS, Go, C, Java, PHP, Swift, Zig, Rhai, C#, Scala, Dart, Groovy
// and Rust.
#include "sintaxis_words.hpp"

namespace vistral_widget_text_editor_core::sintaxis {

using namespace detail;

namespace {

// The backtick is here for JavaScript's template strings and Go's raw strings; JS and GO are the
// records that use this set.
constexpr std::array<char32_t, 3> kDqSqBq{U'"', U'\'', U'`'};

// The number after the name is the count of words that follow, so a word added or removed changes
// both. The words are not in strict order (yield stands before private), so the written order is
// no basis for a binary search. as, from, get, of and set are contextual in the language; a word
// list cannot tell that use from a variable of the same name.
SINTAXIS_WORDS(kJsKeywords, 47, "as", "async", "await", "break", "case", "catch", "class", "const", "continue",
               "debugger", "default", "delete", "do", "else", "enum", "export", "extends", "finally", "for", "from",
               "function", "get", "if", "implements", "import", "in", "instanceof", "interface", "let", "new", "of",
               "yield", "private", "protected", "public", "return", "set", "static", "super", "switch", "this",
               "throw", "try", "typeof", "var", "void", "while");
// any, never, unknown, Record, Partial and Readonly are TypeScript's, so the JS record covers both
// languages.
SINTAXIS_WORDS(kJsTypes, 17, "any", "bigint", "boolean", "never", "number", "object", "string", "symbol", "unknown",
               "Array", "Promise", "Map", "Set", "Record", "Partial", "Readonly", "Date");
SINTAXIS_WORDS(kJsConstants, 6, "true", "false", "null", "undefined", "NaN", "Infinity");

SINTAXIS_WORDS(kGoKeywords, 25, "break", "case", "chan", "const", "continue", "default", "defer", "else",
               "fallthrough", "for", "func", "go", "goto", "if", "import", "interface", "map", "package", "range",
               "return", "select", "struct", "switch", "type", "var");
SINTAXIS_WORDS(kGoTypes, 21, "bool", "byte", "complex64", "complex128", "error", "float32", "float64", "int", "int8",
               "int16", "int32", "int64", "rune", "string", "uint", "uint8", "uint16", "uint32", "uint64", "uintptr",
               "any");
SINTAXIS_WORDS(kGoConstants, 4, "true", "false", "nil", "iota");

// C++ words such as class, template and constexpr stand beside those of C, so the C record serves
// both. In plain C a variable called new or this matches the list as well.
SINTAXIS_WORDS(kCKeywords, 43, "auto", "break", "case", "catch", "class", "const", "constexpr", "continue", "default",
               "delete", "do", "else", "enum", "explicit", "extern", "for", "friend", "goto", "if", "inline",
               "namespace", "new", "noexcept", "operator", "private", "protected", "public", "return", "sizeof",
               "static", "struct", "switch", "template", "this", "throw", "try", "typedef", "typename", "union",
               "using", "virtual", "volatile", "while");
SINTAXIS_WORDS(kCTypes, 20, "bool", "char", "double", "float", "int", "long", "short", "signed", "unsigned", "void",
               "size_t", "int8_t", "int16_t", "int32_t", "int64_t", "uint8_t", "uint16_t", "uint32_t", "uint64_t",
               "wchar_t");
SINTAXIS_WORDS(kCConstants, 4, "true", "false", "NULL", "nullptr");

// Kotlin words (fun, val, when, companion, lateinit, suspend) are mixed with Java's. Some of them,
// such as data, open and in, are ordinary names in Java code and match there too.
SINTAXIS_WORDS(kJavaKeywords, 52, "abstract", "as", "break", "case", "catch", "class", "companion", "continue", "data",
               "default", "do", "else", "enum", "extends", "final", "finally", "for", "fun", "if", "implements",
               "import", "in", "instanceof", "interface", "is", "lateinit", "new", "object", "override", "package",
               "private", "protected", "public", "return", "sealed", "static", "super", "suspend", "switch",
               "synchronized", "throw", "throws", "try", "val", "var", "when", "while", "internal", "open", "inline",
               "transient", "volatile");
SINTAXIS_WORDS(kJavaTypes, 23, "boolean", "byte", "char", "double", "float", "int", "long", "short", "void", "String",
               "Object", "Integer", "Long", "Double", "Float", "Boolean", "Character", "List", "Map", "Set", "Int",
               "Unit", "Any");
// this is a constant here, as $this is for PHP, while the JavaScript, C and C# lists hold it as a
// keyword. it is the implicit lambda parameter of Kotlin.
SINTAXIS_WORDS(kJavaConstants, 5, "true", "false", "null", "this", "it");

SINTAXIS_WORDS(kPhpKeywords, 54, "abstract", "and", "as", "break", "case", "catch", "class", "clone", "const",
               "continue", "default", "do", "echo", "else", "elseif", "empty", "extends", "final", "finally", "fn",
               "for", "foreach", "function", "global", "if", "implements", "include", "include_once", "instanceof",
               "interface", "isset", "match", "namespace", "new", "or", "print", "private", "protected", "public",
               "readonly", "require", "require_once", "return", "static", "switch", "throw", "trait", "try", "unset",
               "use", "var", "while", "xor", "yield");
SINTAXIS_WORDS(kPhpTypes, 10, "array", "bool", "callable", "float", "int", "iterable", "mixed", "object", "string",
               "void");
// PHP leaves the case-insensitive flag off, so both spellings are listed; True in mixed case
// equals neither. $this keeps its sigil, so it can only equal a word that was cut with the $
// included.
SINTAXIS_WORDS(kPhpConstants, 7, "true", "false", "null", "TRUE", "FALSE", "NULL", "$this");

SINTAXIS_WORDS(kSwiftKeywords, 45, "as", "associatedtype", "break", "case", "catch", "class", "continue", "default",
               "defer", "deinit", "do", "else", "enum", "extension", "fallthrough", "for", "func", "guard", "if",
               "import", "in", "init", "internal", "is", "let", "mutating", "open", "override", "private",
               "protocol", "public", "repeat", "return", "self", "static", "struct", "super", "switch", "throw",
               "throws", "try", "typealias", "var", "where", "while");
SINTAXIS_WORDS(kSwiftTypes, 11, "Any", "Bool", "Character", "Double", "Float", "Int", "String", "Void", "Array",
               "Dictionary", "Set");
SINTAXIS_WORDS(kSwiftConstants, 3, "true", "false", "nil");

SINTAXIS_WORDS(kZigKeywords, 33, "align", "and", "asm", "break", "catch", "comptime", "const", "continue", "defer",
               "else", "enum", "errdefer", "error", "export", "extern", "fn", "for", "if", "inline", "or", "orelse",
               "packed", "pub", "return", "struct", "switch", "test", "try", "union", "unreachable", "var",
               "volatile", "while");
SINTAXIS_WORDS(kZigTypes, 21, "anyerror", "anytype", "bool", "c_int", "comptime_int", "comptime_float", "f16", "f32",
               "f64", "f128", "i8", "i16", "i32", "i64", "isize", "u8", "u16", "u32", "u64", "usize", "void");
SINTAXIS_WORDS(kZigConstants, 4, "true", "false", "null", "undefined");

SINTAXIS_WORDS(kRhaiKeywords, 21, "break", "const", "continue", "do", "else", "export", "fn", "for", "if", "import",
               "in", "let", "loop", "private", "return", "switch", "throw", "try", "catch", "until", "while");
SINTAXIS_WORDS(kRhaiTypes, 8, "bool", "char", "float", "int", "string", "array", "map", "timestamp");
SINTAXIS_WORDS(kRhaiConstants, 3, "true", "false", "()");

// get, set, init, record, when, where, partial and yield are contextual words of C#, legal as
// names elsewhere. value, in the constants, is the implicit parameter of a setter.
SINTAXIS_WORDS(kCsKeywords, 69, "abstract", "as", "async", "await", "base", "break", "case", "catch", "checked",
               "class", "const", "continue", "default", "delegate", "do", "else", "enum", "event", "explicit",
               "extern", "finally", "fixed", "for", "foreach", "get", "goto", "if", "implicit", "in", "init",
               "interface", "internal", "is", "lock", "namespace", "new", "operator", "out", "override", "params",
               "partial", "private", "protected", "public", "readonly", "record", "ref", "return", "sealed", "set",
               "sizeof", "stackalloc", "static", "struct", "switch", "this", "throw", "try", "typeof", "unchecked",
               "unsafe", "using", "var", "virtual", "volatile", "when", "where", "while", "yield");
SINTAXIS_WORDS(kCsTypes, 18, "bool", "byte", "char", "decimal", "double", "dynamic", "float", "int", "long", "nint",
               "nuint", "object", "sbyte", "short", "string", "uint", "ulong", "ushort");
SINTAXIS_WORDS(kCsConstants, 4, "true", "false", "null", "value");

SINTAXIS_WORDS(kScalaKeywords, 43, "abstract", "case", "catch", "class", "def", "do", "else", "enum", "export",
               "extends", "final", "finally", "for", "forSome", "given", "if", "implicit", "import", "lazy", "match",
               "new", "object", "override", "package", "private", "protected", "return", "sealed", "super", "then",
               "this", "throw", "trait", "try", "type", "using", "val", "var", "while", "with", "yield", "derives",
               "extension");
// Null the type and null the constant differ only in case, so this language needs the
// case-insensitive flag to stay off.
SINTAXIS_WORDS(kScalaTypes, 20, "Boolean", "Byte", "Char", "Double", "Float", "Int", "Long", "Short", "String", "Unit",
               "Any", "AnyRef", "AnyVal", "Nothing", "Null", "Option", "List", "Map", "Seq", "Array");
// None, Some and Nil begin with a capital, and SCALA turns the capitalised-type flag on. They show
// as constants only if the lists are consulted before that flag.
SINTAXIS_WORDS(kScalaConstants, 6, "true", "false", "null", "None", "Some", "Nil");

// Function is the one entry with a capital, and the record turns capitalised types on, so here too
// the list has to win over the flag.
SINTAXIS_WORDS(kDartKeywords, 60, "abstract", "as", "assert", "async", "await", "base", "break", "case", "catch",
               "class", "const", "continue", "covariant", "default", "deferred", "do", "else", "enum", "export",
               "extends", "extension", "external", "factory", "final", "finally", "for", "Function", "get", "hide",
               "if", "implements", "import", "in", "interface", "is", "late", "library", "mixin", "new", "on",
               "operator", "part", "required", "rethrow", "return", "sealed", "set", "show", "static", "super",
               "switch", "sync", "this", "throw", "try", "typedef", "var", "while", "with", "yield");
SINTAXIS_WORDS(kDartTypes, 15, "bool", "double", "dynamic", "int", "num", "void", "String", "List", "Map", "Set",
               "Object", "Future", "Stream", "Iterable", "Never");
SINTAXIS_WORDS(kDartConstants, 3, "true", "false", "null");

SINTAXIS_WORDS(kGroovyKeywords, 45, "abstract", "as", "assert", "break", "case", "catch", "class", "const",
               "continue", "def", "default", "do", "else", "enum", "extends", "final", "finally", "for", "if",
               "implements", "import", "in", "instanceof", "interface", "native", "new", "package", "private",
               "protected", "public", "return", "static", "strictfp", "super", "switch", "synchronized", "this",
               "throw", "throws", "trait", "transient", "try", "var", "volatile", "while");
SINTAXIS_WORDS(kGroovyTypes, 15, "boolean", "byte", "char", "double", "float", "int", "long", "short", "void",
               "String", "Object", "Integer", "List", "Map", "BigDecimal");
SINTAXIS_WORDS(kGroovyConstants, 4, "true", "false", "null", "it");

// macro_rules! ends in a character that is no letter. It can match only if ! counts as part of an
// identifier, which the RUST record asks for with kBang; without that the word would be cut before
// the !.
SINTAXIS_WORDS(kRustKeywords, 38, "as", "async", "await", "break", "const", "continue", "crate", "dyn", "else", "enum",
               "extern", "fn", "for", "if", "impl", "in", "let", "loop", "match", "mod", "move", "mut", "pub", "ref",
               "return", "self", "Self", "static", "struct", "super", "trait", "type", "unsafe", "use", "where",
               "while", "union", "macro_rules!");
// The lower-case names are the ones that depend on this list; String, Vec and the rest also start
// with a capital, which the record's flag covers.
SINTAXIS_WORDS(kRustTypes, 29, "bool", "char", "f32", "f64", "i8", "i16", "i32", "i64", "i128", "isize", "u8", "u16",
               "u32", "u64", "u128", "usize", "str", "String", "Vec", "Option", "Result", "Box", "Rc", "Arc",
               "HashMap", "HashSet", "BTreeMap", "BTreeSet", "VecDeque");
SINTAXIS_WORDS(kRustConstants, 6, "true", "false", "None", "Some", "Ok", "Err");

}  // namespace

// Fields: block comment, keywords, types, constants, line comments, quotes, identifier extras,
// sigils, decorators, triple quotes, case-insensitive, capitalised types, preprocessor.
const SyntaxRules JS{kSlashStar, kJsKeywords, kJsTypes, kJsConstants, kSlashes, kDqSqBq, kNoChars, kDollar, kAt,
                     false, false, true, false};
// A const at namespace scope is private to its source file unless an extern declaration was seen
// first, so a new record also needs one in a header included here. The capitalised-type flag is
// off: in Go a capital marks an exported name of any sort, function or type.
const SyntaxRules GO{kSlashStar, kGoKeywords, kGoTypes, kGoConstants, kSlashes, kDqSqBq, kNoChars, kNoChars, kNoChars,
                     false, false, false, false};
// The one record here with the last flag on, for # directives. In C an upper-case name is commonly
// a macro, and the capitalised-type flag is off.
const SyntaxRules C{kSlashStar, kCKeywords, kCTypes, kCConstants, kSlashes, kDqSq, kNoChars, kNoChars, kNoChars,
                    false, false, false, true};
// The four trailing values are bare bools told apart by position alone, so two swapped ones still
// compile. Here only the third is on, which covers class names that kJavaTypes does not list.
const SyntaxRules JAVA{kSlashStar, kJavaKeywords, kJavaTypes, kJavaConstants, kSlashes, kDqSq, kNoChars, kNoChars, kAt,
                       false, false, true, false};
namespace {
// Two openers where the other records use kSlashes. The arrays put in this field differ in length,
// so the field cannot be a fixed-size array; if it is a view, the array has to outlive the record,
// which namespace scope gives it.
constexpr std::array<std::string_view, 2> kPhpComments{"//", "#"};
}
const SyntaxRules PHP{kSlashStar, kPhpKeywords, kPhpTypes, kPhpConstants, kPhpComments, kDqSq, kNoChars, kDollar, kAt,
                      false, false, true, false};
const SyntaxRules SWIFT{kSlashStar, kSwiftKeywords, kSwiftTypes, kSwiftConstants, kSlashes, kDqSq, kNoChars, kNoChars,
                        kAt, false, false, true, false};
// Zig has no block comments, hence the empty optional: a slash and star in the source must not
// start one that swallows the lines after it.
const SyntaxRules ZIG{std::nullopt, kZigKeywords, kZigTypes, kZigConstants, kSlashes, kDqSq, kNoChars, kNoChars,
                      kNoChars, false, false, true, false};
// All four flags are off, so what the record says about types is the list alone.
const SyntaxRules RHAI{kSlashStar, kRhaiKeywords, kRhaiTypes, kRhaiConstants, kSlashes, kDqSq, kNoChars, kNoChars,
                       kNoChars, false, false, false, false};
// C# writes attributes in square brackets, so there is no decorator character, unlike Java's @.
const SyntaxRules CSHARP{kSlashStar, kCsKeywords, kCsTypes, kCsConstants, kSlashes, kDqSq, kNoChars, kNoChars, kNoChars,
                         false, false, true, false};
// Triple quotes are on here and for Dart and Groovy. Read as plain quotes, """ is an empty string
// followed by an opening quote.
const SyntaxRules SCALA{kSlashStar, kScalaKeywords, kScalaTypes, kScalaConstants, kSlashes, kDqSq, kNoChars, kNoChars,
                        kAt, true, false, true, false};
const SyntaxRules DART{kSlashStar, kDartKeywords, kDartTypes, kDartConstants, kSlashes, kDqSq, kNoChars, kNoChars, kAt,
                       true, false, true, false};
const SyntaxRules GROOVY{kSlashStar, kGroovyKeywords, kGroovyTypes, kGroovyConstants, kSlashes, kDqSq, kNoChars,
                         kNoChars, kAt, true, false, true, false};
// With ! as an identifier extra, println! is one word, as macro_rules! requires.
const SyntaxRules RUST{kSlashStar, kRustKeywords, kRustTypes, kRustConstants, kSlashes, kDqSq, kBang, kNoChars,
                       kNoChars, false, false, true, false};

}  // namespace vistral_widget_text_editor_core::sintaxis
