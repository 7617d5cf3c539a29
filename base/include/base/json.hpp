#pragma once
// The strict JSON toolkit every file format and wire format of the program goes through.
//
// parse() builds a document that keeps what strict readers need: member order and duplicate
// keys, the literal text of numbers (so integers, fractions and exponents stay apart) and the
// position of every value. The typed helpers below read records with the error texts the formats
// fix ("missing field `x`", "duplicate field `x`"). write() produces compact or two-space pretty
// text with members in their given order or sorted by key bytes.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace base::json {

struct Position {
  std::size_t line = 0;    // 1-based; 0 for values that were built, not parsed
  std::size_t column = 0;  // 1-based, in bytes
  bool operator==(const Position&) const = default;
};

enum class Kind { Null, Bool, Number, String, Array, Object };

class Value;
using Member = std::pair<std::string, Value>;

// How a built number is written.
enum class NumberForm {
  Literal,  // parsed text, written as read
  I64,
  U64,
  F32,        // shortest text that reads back to the same 32-bit float ("0.4")
  F32AsF64,   // the float widened to double, shortest double text ("0.4000000059604645")
  F64,
};

class Value {
 public:
  Value() = default;  // null
  Value(std::nullptr_t) {}
  Value(bool b) : kind_(Kind::Bool), bool_(b) {}
  Value(const char* s) : kind_(Kind::String), text_(s) {}
  Value(std::string s) : kind_(Kind::String), text_(std::move(s)) {}
  Value(std::string_view s) : kind_(Kind::String), text_(s) {}
  Value(int v) : Value(static_cast<std::int64_t>(v)) {}
  Value(unsigned v) : Value(static_cast<std::uint64_t>(v)) {}
  Value(std::int64_t v);
  Value(std::uint64_t v);
  Value(long long v) : Value(static_cast<std::int64_t>(v)) {}
  Value(unsigned long long v) : Value(static_cast<std::uint64_t>(v)) {}
  Value(float v) : Value(v, NumberForm::F32) {}
  Value(double v);
  Value(float v, NumberForm form);  // F32 or F32AsF64

  static Value array(std::vector<Value> items = {});
  static Value object(std::vector<Member> members = {});
  static Value number_literal(std::string text);  // trusted JSON number text

  Kind kind() const { return kind_; }
  bool is_null() const { return kind_ == Kind::Null; }
  bool is_bool() const { return kind_ == Kind::Bool; }
  bool is_number() const { return kind_ == Kind::Number; }
  bool is_string() const { return kind_ == Kind::String; }
  bool is_array() const { return kind_ == Kind::Array; }
  bool is_object() const { return kind_ == Kind::Object; }

  // Unchecked accessors: call only for the matching kind.
  bool as_bool() const { return bool_; }
  const std::string& as_string() const { return text_; }
  const std::vector<Value>& items() const { return items_; }
  std::vector<Value>& items() { return items_; }
  const std::vector<Member>& members() const { return members_; }
  std::vector<Member>& members() { return members_; }

  // Numbers. number_text() is the JSON text of the number (the literal as read, or the text the
  // writer would produce). An integer literal has no fraction and no exponent.
  std::string number_text() const;
  bool is_integer_literal() const;
  std::optional<std::int64_t> to_i64() const;   // integer literal within range
  std::optional<std::uint64_t> to_u64() const;  // integer literal within range
  double to_f64() const;                        // any number, nearest double (inf when huge)
  float to_f32() const;                         // any number, nearest float

  // Objects: the first member with this key, or nullptr.
  const Value* find(std::string_view key) const;
  Value* find(std::string_view key);
  // Appends a member (objects) or an item (arrays); returns *this for chaining.
  Value& add(std::string key, Value v);
  Value& push(Value v);

  // Where the value starts and where reading stopped after it, in the parsed text.
  Position start() const { return start_; }
  Position end() const { return end_; }

  // Short description of the value for error texts, serde style: "string \"x\"", "integer `5`",
  // "floating point `1.5`", "boolean `true`", "null", "sequence", "map".
  std::string describe() const;

  // Structural equality (numbers compare by their JSON text; positions are ignored).
  friend bool operator==(const Value& a, const Value& b);

 private:
  friend class Parser;
  Kind kind_ = Kind::Null;
  bool bool_ = false;
  NumberForm form_ = NumberForm::Literal;
  std::string text_;  // string value, or number literal
  union {
    std::int64_t i64_;
    std::uint64_t u64_;
    double f64_;
    float f32_;
  } num_{};
  std::vector<Value> items_;
  std::vector<Member> members_;
  Position start_{};
  Position end_{};
};

// What a reading error is about, for a reader who words it in another language; `message`
// stays the English text that files, logs and tests rely on.
enum class Problem : std::uint8_t {
  Other,  // worded by `message` alone
  // Syntax.
  EofValue,
  EofString,
  EofList,
  EofObject,
  ExpectedValue,
  InvalidNumber,
  InvalidUtf8,
  InvalidEscape,  // also a lone surrogate or a cut hex escape
  ControlCharacter,
  ExpectedCommaOrBracket,
  ExpectedCommaOrBrace,
  ExpectedColon,
  KeyNotString,
  TrailingComma,
  TrailingCharacters,
  ByteOrderMark,
  TooDeep,
  // Typed reading; what `detail` and `context` hold.
  WrongType,          // context: what was expected, as the message spells it ("a boolean", "f32")
  IntegerOutOfRange,  // detail: the number; context: its type ("u8")
  FloatOutOfRange,    // detail: the number; context: the field path when the reader knows it
  UnknownVariant,     // detail: the name; context: the names allowed ("`A`, `B`")
  OneKeyMapExpected,
  FieldsExpected,  // a variant with fields named alone; detail: the name
  DuplicateField,  // detail: the key
  MissingField,    // detail: the key
  TooManyValues,   // a record given as an array; detail: its length
  TooFewValues,    // detail: its length; context: how many values the record has
};

struct Error {
  std::string message;
  Position pos{};
  Problem problem = Problem::Other;
  std::string detail;
  std::string context;
  // "message at line L column C" (just the message for positions of built values).
  std::string to_string() const;
  bool operator==(const Error&) const = default;
};

template <class T>
using Result = std::expected<T, Error>;

struct ParseOptions {
  std::size_t max_depth = 256;  // deeper nesting is an error, never a stack overflow
};

// One JSON value with only JSON whitespace (space, tab, line feed, carriage return) around it.
// A leading byte-order mark, trailing text, invalid UTF-8 inside strings, lone surrogate escapes
// and control characters inside strings are errors.
Result<Value> parse(std::string_view text, ParseOptions options = {});

struct WriteOptions {
  bool pretty = false;     // two-space indent, "key": value, empty array "[]" / object "{}"
  bool sort_keys = false;  // members in ascending byte order of their keys
};
std::string write(const Value& v, WriteOptions options = {});
// Appends s as a JSON string: \" \\ \b \t \n \f \r, other controls as \u00xx, the rest as is.
void write_string(std::string& out, std::string_view s);

// ---- typed reading -------------------------------------------------------------------------

// Error at the end of value v; the second form tags it for a reader who words it anew.
Error error_at(const Value& v, std::string message);
Error error_at(const Value& v, std::string message, Problem problem, std::string detail = {},
               std::string context = {});
Error invalid_type(const Value& v, std::string_view expected);  // "invalid type: X, expected E"
Error duplicate_field(std::string_view key, Position at);       // "duplicate field `key`"

Result<bool> get_bool(const Value& v);
Result<std::string> get_string(const Value& v);
Result<float> get_f32(const Value& v);  // any number form
Result<double> get_f64(const Value& v);
Result<std::uint8_t> get_u8(const Value& v);  // integer literals only, checked range
Result<std::uint16_t> get_u16(const Value& v);
Result<std::uint32_t> get_u32(const Value& v);
Result<std::uint64_t> get_u64(const Value& v);
Result<std::int32_t> get_i32(const Value& v);
Result<std::int64_t> get_i64(const Value& v);
Result<const std::vector<Value>*> get_array(const Value& v);

// A name-only enumeration: the variant's name as a string, or a one-key object {"Name": null}.
// Returns the variant's index in `names`; other names give "unknown variant `x`, expected one of
// `A`, `B`".
Result<std::size_t> get_unit_variant(const Value& v, std::span<const std::string_view> names);

// An enumeration given as a one-key object {"Name": payload}: returns the index and the payload.
struct VariantRef {
  std::size_t index;
  const Value* payload;
};
Result<VariantRef> get_variant(const Value& v, std::span<const std::string_view> names);

// Reads a record given either as an object (keys matched exactly, unknown keys skipped) or as an
// array of its values in key order (trailing values may be left off; extra values are an error).
class Record {
 public:
  enum class Duplicates { Error, LastWins };
  // `v` must stay alive while the Record is used.
  static Result<Record> open(const Value& v, std::span<const std::string_view> keys,
                             std::string_view expected = "struct",
                             Duplicates duplicates = Duplicates::Error);

  // The value of key number i (declaration order), nullptr when absent.
  const Value* get(std::size_t i) const { return values_[i]; }
  // The value of key number i or the "missing field `key`" error at the end of the record.
  Result<const Value*> required(std::size_t i) const;
  // Reads the key with `read` when present, else returns `fallback`.
  template <class T, class F>
  Result<T> optional(std::size_t i, F&& read, T fallback) const {
    const Value* v = values_[i];
    if (v == nullptr) return fallback;
    return read(*v);
  }
  template <class F>
  auto field(std::size_t i, F&& read) const -> decltype(read(std::declval<const Value&>())) {
    auto v = required(i);
    if (!v) return std::unexpected(v.error());
    return read(**v);
  }
  Error missing(std::size_t i) const;
  const Value& value() const { return *record_; }

 private:
  const Value* record_ = nullptr;
  std::span<const std::string_view> keys_;
  std::vector<const Value*> values_;
};

// A field that may be absent or null (both give nullopt); any other value must read with `read`.
template <class T, class F>
Result<std::optional<T>> get_optional_field(const Record& record, std::size_t i, F&& read) {
  const Value* v = record.get(i);
  if (v == nullptr || v->is_null()) return std::optional<T>{};
  auto got = read(*v);
  if (!got) return std::unexpected(got.error());
  return std::optional<T>(std::move(*got));
}

// Reads a list: every item through `read`.
template <class T, class F>
Result<std::vector<T>> get_list(const Value& v, F&& read) {
  auto arr = get_array(v);
  if (!arr) return std::unexpected(arr.error());
  std::vector<T> out;
  out.reserve((*arr)->size());
  for (const Value& item : **arr) {
    auto r = read(item);
    if (!r) return std::unexpected(r.error());
    out.push_back(std::move(*r));
  }
  return out;
}

// Reads an optional record: null gives nullopt.
template <class T, class F>
Result<std::optional<T>> get_nullable(const Value& v, F&& read) {
  if (v.is_null()) return std::optional<T>{};
  auto r = read(v);
  if (!r) return std::unexpected(r.error());
  return std::optional<T>(std::move(*r));
}

}  // namespace base::json
