/*
 * Holds JSON values in memory, parses text into them, writes them back and reads typed fields out
 * of them with errors that carry a position. The parser keeps a number as its literal text, so
 * conversion, rounding and range checks wait until a typed getter asks for it, and writing a
 * parsed number gives back the same digits. It also stamps each value with where it starts and
 * ends, and the typed readers use those positions in their errors. Enum and record readers return
 * indexes into the caller's name lists and pointers into the value tree, so the tree has to
 * outlive what they return. Failures come back as an Error inside a Result.
 */
#include "base/json.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "base/fmt.hpp"
#include "base/unicode.hpp"

namespace base::json {

// ---- values --------------------------------------------------------------------------------

Value::Value(std::int64_t v) : kind_(Kind::Number), form_(NumberForm::I64) { num_.i64_ = v; }
Value::Value(std::uint64_t v) : kind_(Kind::Number), form_(NumberForm::U64) { num_.u64_ = v; }
Value::Value(double v) : kind_(Kind::Number), form_(NumberForm::F64) { num_.f64_ = v; }
// Any form but F32AsF64 becomes F32, so this constructor cannot leave a form that reads another
// member of num_. The two forms hold the same float and differ in number_text(): F32AsF64 is
// widened to double before it is formatted, which shows the digits of the double (0.1f widens to
// about 0.1000000015).
Value::Value(float v, NumberForm form) : kind_(Kind::Number), form_(form) {
  if (form_ != NumberForm::F32AsF64) form_ = NumberForm::F32;
  num_.f32_ = v;
}

Value Value::array(std::vector<Value> items) {
  Value v;
  v.kind_ = Kind::Array;
  v.items_ = std::move(items);
  return v;
}

// Members keep the order given, duplicate keys included; sorting is left to the writer's options.
Value Value::object(std::vector<Member> members) {
  Value v;
  v.kind_ = Kind::Object;
  v.members_ = std::move(members);
  return v;
}

// The text is stored unchecked and later written out as it stands, so it must already be a valid
// JSON number; below_one() also counts on its digits.
Value Value::number_literal(std::string text) {
  Value v;
  v.kind_ = Kind::Number;
  v.form_ = NumberForm::Literal;
  v.text_ = std::move(text);
  return v;
}

// A literal comes back exactly as it was read, so "1.0" and "1e2" survive a parse and a write
// unchanged.
std::string Value::number_text() const {
  switch (form_) {
    case NumberForm::Literal: return text_;
    case NumberForm::I64: return std::to_string(num_.i64_);
    case NumberForm::U64: return std::to_string(num_.u64_);
    case NumberForm::F32: return fmt_json(num_.f32_);
    case NumberForm::F32AsF64: return fmt_json(static_cast<double>(num_.f32_));
    case NumberForm::F64: return fmt_json(num_.f64_);
  }
  return {};
}

// Judges the spelling, not the value: "-7" is an integer, while "1.0" and "1e2" are not, and
// neither is a double that happens to hold 2.
bool Value::is_integer_literal() const {
  if (kind_ != Kind::Number) return false;
  switch (form_) {
    case NumberForm::I64:
    case NumberForm::U64: return true;
    case NumberForm::Literal: return text_.find_first_of(".eE") == std::string::npos;
    default: return false;
  }
}

// Gives nullopt both for a number not spelled as an integer and for one out of range; a caller
// that must tell them apart asks is_integer_literal() first, as get_signed() does.
std::optional<std::int64_t> Value::to_i64() const {
  if (!is_integer_literal()) return std::nullopt;
  if (form_ == NumberForm::I64) return num_.i64_;
  if (form_ == NumberForm::U64) {
    // Compared as unsigned before the cast: 9223372036854775808 would otherwise turn negative.
    if (num_.u64_ > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(num_.u64_);
  }
  std::int64_t out = 0;
  auto r = std::from_chars(text_.data(), text_.data() + text_.size(), out);
  // Both checks matter: ec catches overflow, and the end pointer catches a literal of which only
  // the front is digits.
  if (r.ec != std::errc{} || r.ptr != text_.data() + text_.size()) return std::nullopt;
  return out;
}

std::optional<std::uint64_t> Value::to_u64() const {
  if (!is_integer_literal()) return std::nullopt;
  if (form_ == NumberForm::U64) return num_.u64_;
  if (form_ == NumberForm::I64) {
    if (num_.i64_ < 0) return std::nullopt;
    return static_cast<std::uint64_t>(num_.i64_);
  }
  std::uint64_t out = 0;
  // For an unsigned type from_chars takes no minus sign, so "-1" ends as nullopt rather than
  // wrapping round to a huge number.
  auto r = std::from_chars(text_.data(), text_.data() + text_.size(), out);
  if (r.ec != std::errc{} || r.ptr != text_.data() + text_.size()) return std::nullopt;
  return out;
}

namespace {

// Whether a JSON number's magnitude is below 1, from its text: where its first significant digit
// stands against the decimal point, moved by the exponent. Only asked of numbers out of a float's
// range, which are never 0.
bool below_one(std::string_view text) {
  // Traced on "-0.00123e2": the sign is skipped, the mantissa is "0.00123", the point stands at 1
  // and the first significant digit at 4, so order is -3; with the exponent 2 that makes -1, hence
  // below 1. For "123.4" the digit at 0 and the point at 3 give order 2.
  std::size_t i = text.starts_with('-') ? 1 : 0;
  // With no exponent the search gives npos, which min turns into the end of the text; the same
  // trick places a missing point after the last digit.
  const std::size_t e = std::min(text.find_first_of("eE"), text.size());
  const std::string_view mantissa = text.substr(i, e - i);
  const std::size_t point = std::min(mantissa.find('.'), mantissa.size());
  // The power of ten of the first significant digit, before the exponent.
  long long order = 0;
  const std::size_t first = mantissa.find_first_not_of("0.");
  if (first == std::string_view::npos) return true;
  order = first < point ? static_cast<long long>(point - first) - 1 : -static_cast<long long>(first - point);
  long long exponent = 0;
  if (e < text.size()) {
    std::size_t k = e + 1;
    const bool minus = k < text.size() && text[k] == '-';
    if (k < text.size() && (text[k] == '-' || text[k] == '+')) ++k;
    // Stops adding digits once the exponent reaches a thousand million, so it stays below 10^10
    // and an absurdly long exponent cannot overflow.
    for (; k < text.size() && exponent < 1'000'000'000; ++k) exponent = exponent * 10 + (text[k] - '0');
    if (minus) exponent = -exponent;
  }
  return order + exponent < 0;
}

// Turns a literal into a float or double independently of the locale. On out_of_range from_chars
// leaves `out` untouched and does not say which end was passed, so below_one() decides: as a
// double, "1e400" becomes infinity and "1e-400" zero.
template <class F>
F parse_literal(const std::string& text) {
  F out{};
  const char* b = text.data();
  const char* e = b + text.size();
  const bool negative = b != e && *b == '-';
  auto r = std::from_chars(b, e, out);
  if (r.ec == std::errc::result_out_of_range) {
    // Too small for the type reads as zero, too large as infinity, with the number's sign.
    out = below_one(text) ? F(0) : std::numeric_limits<F>::infinity();
    // Applied to zero as well: "-1e-400" reads as -0.0.
    if (negative) out = -out;
  }
  return out;
}

}  // namespace

double Value::to_f64() const {
  switch (form_) {
    case NumberForm::Literal: return parse_literal<double>(text_);
    case NumberForm::I64: return static_cast<double>(num_.i64_);
    case NumberForm::U64: return static_cast<double>(num_.u64_);
    case NumberForm::F32:
    case NumberForm::F32AsF64: return static_cast<double>(num_.f32_);
    case NumberForm::F64: return num_.f64_;
  }
  return 0;
}

float Value::to_f32() const {
  switch (form_) {
    // Parsed straight to float: going through double would round twice and could land on a
    // neighbouring float.
    case NumberForm::Literal: return parse_literal<float>(text_);
    case NumberForm::F32:
    case NumberForm::F32AsF64: return num_.f32_;
    default: return static_cast<float>(to_f64());
  }
}

// A linear search that returns the first member with the key, so with duplicates the earliest
// wins, unlike Record::open(), which can let the last one win. A value without members gives null.
const Value* Value::find(std::string_view key) const {
  for (const auto& [k, v] : members_) {
    if (k == key) return &v;
  }
  return nullptr;
}

// The pointer leads into the member vector: a later add() may move the members and leave it
// dangling.
Value* Value::find(std::string_view key) {
  for (auto& [k, v] : members_) {
    if (k == key) return &v;
  }
  return nullptr;
}

// Appends without looking for the key, so adding one twice stores both. The kind is not changed
// either: call it on a value made by object(), since the writer goes by the kind and would leave
// members of any other kind out. Returns the value itself so that calls can be chained.
Value& Value::add(std::string key, Value v) {
  members_.emplace_back(std::move(key), std::move(v));
  return *this;
}

// As with add(), the kind stays as it is, so the value should come from array().
Value& Value::push(Value v) {
  items_.push_back(std::move(v));
  return *this;
}

// Names what was found, for the "invalid type" messages. Scalars show their value, containers only
// their kind, which keeps a message short however large the value is.
std::string Value::describe() const {
  switch (kind_) {
    case Kind::Null: return "null";
    case Kind::Bool: return bool_ ? "boolean `true`" : "boolean `false`";
    case Kind::Number: {
      const std::string t = number_text();
      // The split follows the spelling, so 1.0 is told as "floating point `1.0`" and 1 as "integer
      // `1`".
      return (is_integer_literal() ? "integer `" : "floating point `") + t + "`";
    }
    case Kind::String: {
      std::string out = "string ";
      // Quoted and escaped as in JSON, so a line break inside the text cannot break the message.
      write_string(out, text_);
      return out;
    }
    case Kind::Array: return "sequence";
    case Kind::Object: return "map";
  }
  return "value";
}

// Numbers are compared by their text: a parsed "5" equals an int64 5, but "1", "1.0" and "1e0" all
// differ. Objects are equal only with the same members in the same order, and the positions in the
// source play no part.
bool operator==(const Value& a, const Value& b) {
  if (a.kind_ != b.kind_) return false;
  switch (a.kind_) {
    case Kind::Null: return true;
    case Kind::Bool: return a.bool_ == b.bool_;
    case Kind::Number: return a.number_text() == b.number_text();
    case Kind::String: return a.text_ == b.text_;
    case Kind::Array: return a.items_ == b.items_;
    case Kind::Object: return a.members_ == b.members_;
  }
  return false;
}

std::string Error::to_string() const {
  if (pos.line == 0) return message;
  return message + " at line " + std::to_string(pos.line) + " column " + std::to_string(pos.column);
}

// ---- parser --------------------------------------------------------------------------------

namespace {

// The English text of each syntax problem, which files, logs and tests rely on; an escape has
// two more wordings for its surrogates.
constexpr std::string_view kLoneSurrogate = "lone leading surrogate in hex escape";
constexpr std::string_view kCutHexEscape = "unexpected end of hex escape";

std::string_view syntax_message(Problem problem) {
  switch (problem) {
    case Problem::EofValue: return "EOF while parsing a value";
    case Problem::EofString: return "EOF while parsing a string";
    case Problem::EofList: return "EOF while parsing a list";
    case Problem::EofObject: return "EOF while parsing an object";
    case Problem::ExpectedValue: return "expected value";
    case Problem::InvalidNumber: return "invalid number";
    case Problem::InvalidUtf8: return "invalid UTF-8 in string";
    case Problem::InvalidEscape: return "invalid escape";
    case Problem::ControlCharacter: return "control character (\\u0000-\\u001F) found while parsing a string";
    case Problem::ExpectedCommaOrBracket: return "expected `,` or `]`";
    case Problem::ExpectedCommaOrBrace: return "expected `,` or `}`";
    case Problem::ExpectedColon: return "expected `:`";
    case Problem::KeyNotString: return "key must be a string";
    case Problem::TrailingComma: return "trailing comma";
    case Problem::TrailingCharacters: return "trailing characters";
    case Problem::ByteOrderMark: return "unexpected byte-order mark";
    case Problem::TooDeep: return "recursion limit exceeded";
    default: return {};  // the typed reader's problems, never the parser's
  }
}

}  // namespace

// A recursive descent parser over one cursor. Each method for an element begins with the cursor on
// its first byte and leaves it just past its last; on failure the cursor stays where the error is
// to be reported. run() does not reset the cursor, so a Parser serves for one text.
class Parser {
 public:
  Parser(std::string_view text, ParseOptions options) : s_(text), options_(options) {}

  Result<Value> run() {
    if (s_.size() >= 3 && static_cast<unsigned char>(s_[0]) == 0xEF && static_cast<unsigned char>(s_[1]) == 0xBB &&
        static_cast<unsigned char>(s_[2]) == 0xBF) {
      return fail_here(Problem::ByteOrderMark);
    }
    skip_ws();
    Value v;
    // The outermost value is at depth 0: depth counts the containers around a value.
    if (auto r = value(v, 0); !r) return std::unexpected(r.error());
    skip_ws();
    if (i_ < s_.size()) return fail_here(Problem::TrailingCharacters);
    return v;
  }

 private:
  // A view only: the text must live as long as the parser. The values built copy what they need
  // from it.
  std::string_view s_;
  ParseOptions options_;
  // The offset of the next unread byte.
  std::size_t i_ = 0;
  // Moved on in skip_ws() alone. That is enough because a raw line break is accepted nowhere else:
  // inside a string it is refused as a control character.
  std::size_t line_ = 1;
  // The offset at which the current line begins. Columns are counted from it in bytes, not
  // characters.
  std::size_t line_start_ = 0;

  // Position of the byte at offset `at` (1-based column).
  Position pos_of(std::size_t at) const { return {line_, at - line_start_ + 1}; }
  // Position of the last consumed byte: where reading stopped.
  Position pos_end() const { return {line_, i_ - line_start_}; }

  std::unexpected<Error> fail_here(Problem problem) const { return fail_here(problem, syntax_message(problem)); }
  // Points at the unread byte, or at the last byte read when the text has run out: "[1" fails at
  // column 2, its last byte, while "[1 x" fails at column 4, on the x.
  std::unexpected<Error> fail_here(Problem problem, std::string_view message) const {
    return std::unexpected(Error{std::string(message), i_ >= s_.size() ? pos_end() : pos_of(i_), problem});
  }

  void skip_ws() {
    while (i_ < s_.size()) {
      const char c = s_[i_];
      if (c == ' ' || c == '\t' || c == '\r') {
        ++i_;
      } else if (c == '\n') {
        // Only '\n' ends a line; the '\r' of a "\r\n" passes as a blank, so such a pair counts
        // once.
        ++i_;
        ++line_;
        line_start_ = i_;
      } else {
        break;
      }
    }
  }

  bool literal(std::string_view word) {
    // On a mismatch the cursor stays put, so the error points at the first letter of the word.
    // What follows the word is not looked at: in "nullx" the x is left for the caller to refuse.
    if (s_.substr(i_, word.size()) != word) return false;
    i_ += word.size();
    return true;
  }

  // Parses one value into `out`, which must be freshly made, since array() and object() append to
  // what it holds. The caller has already skipped the blanks before it, and skips those after it.
  Result<void> value(Value& out, std::size_t depth) {
    if (i_ >= s_.size()) return fail_here(Problem::EofValue);
    out.start_ = pos_of(i_);
    const char c = s_[i_];
    switch (c) {
      case 'n':
        if (!literal("null")) return fail_here(Problem::ExpectedValue);
        out.kind_ = Kind::Null;
        break;
      case 't':
        if (!literal("true")) return fail_here(Problem::ExpectedValue);
        out.kind_ = Kind::Bool;
        out.bool_ = true;
        break;
      case 'f':
        if (!literal("false")) return fail_here(Problem::ExpectedValue);
        out.kind_ = Kind::Bool;
        out.bool_ = false;
        break;
      case '"': {
        out.kind_ = Kind::String;
        if (auto r = string(out.text_); !r) return r;
        break;
      }
      case '[':
        // Checked before going down, so the nesting of calls is bounded by the option: with
        // max_depth 1, "[1]" passes and "[[1]]" fails at its second bracket.
        if (depth + 1 > options_.max_depth) return fail_here(Problem::TooDeep);
        if (auto r = array(out, depth + 1); !r) return r;
        break;
      case '{':
        if (depth + 1 > options_.max_depth) return fail_here(Problem::TooDeep);
        if (auto r = object(out, depth + 1); !r) return r;
        break;
      default:
        if (c == '-' || (c >= '0' && c <= '9')) {
          if (auto r = number(out); !r) return r;
        } else {
          return fail_here(Problem::ExpectedValue);
        }
    }
    // The position of the value's last byte: a "true" opening the text starts at column 1 and ends
    // at column 4. The typed readers report most of their errors here.
    out.end_ = pos_end();
    return {};
  }

  static bool digit(char c) { return c >= '0' && c <= '9'; }

  // Checks only the grammar and keeps the text; nothing is converted, so "1e400" is accepted and
  // its size matters only to whoever reads it as a number.
  Result<void> number(Value& out) {
    const std::size_t begin = i_;
    if (s_[i_] == '-') ++i_;
    if (i_ >= s_.size()) return fail_here(Problem::EofValue);
    if (s_[i_] == '0') {
      ++i_;
      // A zero may not be followed by another digit: "01" fails at the 1. "0", "0.5" and "0e1" go
      // on.
      if (i_ < s_.size() && digit(s_[i_])) return fail_here(Problem::InvalidNumber);
    } else if (digit(s_[i_])) {
      while (i_ < s_.size() && digit(s_[i_])) ++i_;
    } else {
      return fail_here(Problem::InvalidNumber);
    }
    if (i_ < s_.size() && s_[i_] == '.') {
      ++i_;
      // At least one digit must follow the point; "1." fails even at the end of the text, as an
      // invalid number rather than an early end.
      if (i_ >= s_.size() || !digit(s_[i_])) return fail_here(Problem::InvalidNumber);
      while (i_ < s_.size() && digit(s_[i_])) ++i_;
    }
    if (i_ < s_.size() && (s_[i_] == 'e' || s_[i_] == 'E')) {
      ++i_;
      if (i_ < s_.size() && (s_[i_] == '+' || s_[i_] == '-')) ++i_;
      if (i_ >= s_.size() || !digit(s_[i_])) return fail_here(Problem::InvalidNumber);
      while (i_ < s_.size() && digit(s_[i_])) ++i_;
    }
    out.kind_ = Kind::Number;
    out.form_ = NumberForm::Literal;
    out.text_.assign(s_.substr(begin, i_ - begin));
    return {};
  }

  Result<std::uint32_t> hex4() {
    if (i_ + 4 > s_.size()) {
      // Moved to the end so that fail_here() reports where the text stopped, not where the digits
      // began.
      i_ = s_.size();
      return fail_here(Problem::EofString);
    }
    std::uint32_t v = 0;
    for (int k = 0; k < 4; ++k) {
      const char c = s_[i_];
      v <<= 4;
      if (c >= '0' && c <= '9') v |= static_cast<std::uint32_t>(c - '0');
      else if (c >= 'a' && c <= 'f') v |= static_cast<std::uint32_t>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F') v |= static_cast<std::uint32_t>(c - 'A' + 10);
      else return fail_here(Problem::InvalidEscape);
      ++i_;
    }
    return v;
  }

  // Decodes a string, used for values and for object keys alike. Plain bytes are copied in whole
  // runs, and only the escapes between them are handled one at a time.
  Result<void> string(std::string& out) {
    ++i_;  // opening quote
    out.clear();
    for (;;) {
      // Copy the plain run up to the next quote, backslash or control character.
      const std::size_t run = i_;
      // Searching byte by byte cannot stop inside a character: every byte of a multi-byte UTF-8
      // character is 0x80 or above.
      while (i_ < s_.size()) {
        const auto c = static_cast<unsigned char>(s_[i_]);
        if (c == '"' || c == '\\' || c < 0x20) break;
        ++i_;
      }
      if (i_ > run) {
        const std::string_view piece = s_.substr(run, i_ - run);
        if (!is_valid_utf8(piece)) {
          // Back to the start of the run: the error marks where the faulty stretch begins, not the
          // exact byte.
          i_ = run;
          return fail_here(Problem::InvalidUtf8);
        }
        out.append(piece);
      }
      if (i_ >= s_.size()) return fail_here(Problem::EofString);
      const char c = s_[i_];
      if (c == '"') {
        ++i_;
        return {};
      }
      // The run stops at a quote, a backslash or a byte under 0x20, and the quote is already dealt
      // with, so anything but a backslash is a control character.
      if (c != '\\') return fail_here(Problem::ControlCharacter);
      ++i_;
      if (i_ >= s_.size()) return fail_here(Problem::EofString);
      const char e = s_[i_++];
      switch (e) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          auto hi = hex4();
          if (!hi) return std::unexpected(hi.error());
          char32_t cp = *hi;
          // A low surrogate may only come second in a pair, so one standing first is refused.
          if (cp >= 0xDC00 && cp <= 0xDFFF) return fail_here(Problem::InvalidEscape, kLoneSurrogate);
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            if (i_ + 2 > s_.size() || s_[i_] != '\\' || s_[i_ + 1] != 'u') {
              return fail_here(Problem::InvalidEscape, kCutHexEscape);
            }
            i_ += 2;
            auto lo = hex4();
            if (!lo) return std::unexpected(lo.error());
            if (*lo < 0xDC00 || *lo > 0xDFFF) return fail_here(Problem::InvalidEscape, kLoneSurrogate);
            cp = 0x10000 + ((cp - 0xD800) << 10) + (*lo - 0xDC00);
          }
          append_utf8(out, cp);
          break;
        }
        default:
          // The letter after the backslash was already consumed; stepping back makes the error
          // point at it.
          --i_;
          return fail_here(Problem::InvalidEscape);
      }
    }
  }

  Result<void> array(Value& out, std::size_t depth) {
    out.kind_ = Kind::Array;
    ++i_;
    skip_ws();
    // The empty list has to be settled before the loop, where a closing bracket is taken as the
    // sign of a trailing comma.
    if (i_ < s_.size() && s_[i_] == ']') {
      ++i_;
      return {};
    }
    for (;;) {
      skip_ws();
      if (i_ >= s_.size()) return fail_here(Problem::EofList);
      // The loop comes back here only after a comma, so "[1,]" fails on the bracket.
      if (s_[i_] == ']') return fail_here(Problem::TrailingComma);
      Value item;
      // Passed on unchanged: value() adds one itself when the item is another container.
      if (auto r = value(item, depth); !r) return r;
      out.items_.push_back(std::move(item));
      skip_ws();
      if (i_ >= s_.size()) return fail_here(Problem::EofList);
      if (s_[i_] == ',') {
        ++i_;
        continue;
      }
      if (s_[i_] == ']') {
        ++i_;
        return {};
      }
      return fail_here(Problem::ExpectedCommaOrBracket);
    }
  }

  // Built like array(), with a key and a colon before each value. A key goes through string(), so
  // escapes in it are decoded before anyone compares it.
  Result<void> object(Value& out, std::size_t depth) {
    out.kind_ = Kind::Object;
    ++i_;
    skip_ws();
    if (i_ < s_.size() && s_[i_] == '}') {
      ++i_;
      return {};
    }
    for (;;) {
      skip_ws();
      if (i_ >= s_.size()) return fail_here(Problem::EofObject);
      if (s_[i_] == '}') return fail_here(Problem::TrailingComma);
      if (s_[i_] != '"') return fail_here(Problem::KeyNotString);
      std::string key;
      if (auto r = string(key); !r) return r;
      skip_ws();
      if (i_ >= s_.size()) return fail_here(Problem::EofObject);
      if (s_[i_] != ':') return fail_here(Problem::ExpectedColon);
      ++i_;
      skip_ws();
      Value v;
      if (auto r = value(v, depth); !r) return r;
      // Duplicate keys are all kept, in the order read; whether they are an error is for
      // Record::open() to settle.
      out.members_.emplace_back(std::move(key), std::move(v));
      skip_ws();
      if (i_ >= s_.size()) return fail_here(Problem::EofObject);
      if (s_[i_] == ',') {
        ++i_;
        continue;
      }
      if (s_[i_] == '}') {
        ++i_;
        return {};
      }
      return fail_here(Problem::ExpectedCommaOrBrace);
    }
  }
};

Result<Value> parse(std::string_view text, ParseOptions options) { return Parser(text, options).run(); }

// ---- writer --------------------------------------------------------------------------------

void write_string(std::string& out, std::string_view s) {
  static constexpr char hex[] = "0123456789abcdef";
  out += '"';
  for (const char ch : s) {
    // Made unsigned first: where char is signed, the bytes of non-ASCII characters would be
    // negative and pass for control characters below.
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out += hex[c >> 4];
          out += hex[c & 0xF];
        } else {
          out += ch;
        }
    }
  }
  out += '"';
}

namespace {

void indent(std::string& out, std::size_t level) { out.append(level * 2, ' '); }

// Appends `v` to `out`. `level` is the indent of the line the value stands on: its children go one
// level deeper, and its closing bracket returns to it. Without o.pretty it has no effect.
void write_value(std::string& out, const Value& v, const WriteOptions& o, std::size_t level) {
  switch (v.kind()) {
    case Kind::Null: out += "null"; return;
    case Kind::Bool: out += v.as_bool() ? "true" : "false"; return;
    case Kind::Number: out += v.number_text(); return;
    case Kind::String: write_string(out, v.as_string()); return;
    case Kind::Array: {
      // An empty container stays on one line even in pretty output.
      if (v.items().empty()) {
        out += "[]";
        return;
      }
      out += '[';
      bool first = true;
      for (const Value& item : v.items()) {
        if (!first) out += ',';
        first = false;
        if (o.pretty) {
          out += '\n';
          indent(out, level + 1);
        }
        write_value(out, item, o, level + 1);
      }
      if (o.pretty) {
        out += '\n';
        indent(out, level);
      }
      out += ']';
      return;
    }
    case Kind::Object: {
      if (v.members().empty()) {
        out += "{}";
        return;
      }
      // Pointers are sorted instead of the members, so the value stays as it was and nothing is
      // copied.
      std::vector<const Member*> order;
      order.reserve(v.members().size());
      for (const Member& m : v.members()) order.push_back(&m);
      if (o.sort_keys) {
        // Stable, so duplicate keys keep their relative order and the output is the same every
        // time. Keys compare by bytes: "B" comes before "a".
        std::stable_sort(order.begin(), order.end(),
                         [](const Member* a, const Member* b) { return a->first < b->first; });
      }
      out += '{';
      bool first = true;
      for (const Member* m : order) {
        if (!first) out += ',';
        first = false;
        if (o.pretty) {
          out += '\n';
          indent(out, level + 1);
        }
        write_string(out, m->first);
        out += o.pretty ? ": " : ":";
        write_value(out, m->second, o, level + 1);
      }
      if (o.pretty) {
        out += '\n';
        indent(out, level);
      }
      out += '}';
      return;
    }
  }
}

}  // namespace

// No line break is added at the end, pretty or not.
std::string write(const Value& v, WriteOptions options) {
  std::string out;
  write_value(out, v, options, 0);
  return out;
}

// ---- typed reading -------------------------------------------------------------------------

Error error_at(const Value& v, std::string message) { return Error{std::move(message), v.end()}; }

// Takes a position instead of a value so that the caller can point at the start of the repeated
// entry; most errors here point at a value's end.
Error duplicate_field(std::string_view key, Position at) {
  return Error{"duplicate field `" + std::string(key) + "`", at, Problem::DuplicateField, std::string(key)};
}

// `detail` and `context` carry the varying parts of the message on their own, beside the problem's
// code, so that a caller can use them without taking the English text apart.
Error error_at(const Value& v, std::string message, Problem problem, std::string detail, std::string context) {
  return Error{std::move(message), v.end(), problem, std::move(detail), std::move(context)};
}

Error invalid_type(const Value& v, std::string_view expected) {
  return error_at(v, "invalid type: " + v.describe() + ", expected " + std::string(expected), Problem::WrongType, {},
                  std::string(expected));
}

Result<bool> get_bool(const Value& v) {
  if (!v.is_bool()) return std::unexpected(invalid_type(v, "a boolean"));
  return v.as_bool();
}

Result<std::string> get_string(const Value& v) {
  if (!v.is_string()) return std::unexpected(invalid_type(v, "a string"));
  return v.as_string();
}

// Any number will do, integers included. A literal beyond the float range is no error: it reads as
// infinity, or as zero when too small.
Result<float> get_f32(const Value& v) {
  if (!v.is_number()) return std::unexpected(invalid_type(v, "f32"));
  return v.to_f32();
}

Result<double> get_f64(const Value& v) {
  if (!v.is_number()) return std::unexpected(invalid_type(v, "f64"));
  return v.to_f64();
}

namespace {

// Two different failures: "1.0" is the wrong type, while for u8 both "300" and "-1" are integers
// out of range. As the spelling is checked first, an empty result from to_u64() can be reported as
// a range problem.
template <class T>
Result<T> get_unsigned(const Value& v, std::string_view name) {
  if (!v.is_number() || !v.is_integer_literal()) return std::unexpected(invalid_type(v, name));
  auto u = v.to_u64();
  if (!u || *u > std::numeric_limits<T>::max()) {
    return std::unexpected(error_at(v, "invalid value: integer `" + v.number_text() + "`, expected " + std::string(name),
                                    Problem::IntegerOutOfRange, v.number_text(), std::string(name)));
  }
  return static_cast<T>(*u);
}

template <class T>
Result<T> get_signed(const Value& v, std::string_view name) {
  if (!v.is_number() || !v.is_integer_literal()) return std::unexpected(invalid_type(v, name));
  auto i = v.to_i64();
  // For i32, 2147483648 fits to_i64() and is stopped by the comparison; for i64 the comparisons
  // can never hold, and an empty result is what tells of overflow.
  if (!i || *i > std::numeric_limits<T>::max() || *i < std::numeric_limits<T>::min()) {
    return std::unexpected(error_at(v, "invalid value: integer `" + v.number_text() + "`, expected " + std::string(name),
                                    Problem::IntegerOutOfRange, v.number_text(), std::string(name)));
  }
  return static_cast<T>(*i);
}

// Lists the names for a message: a and b give "`a`, `b`".
std::string one_of(std::span<const std::string_view> names) {
  std::string out;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i) out += ", ";
    out += '`';
    out += names[i];
    out += '`';
  }
  return out;
}

// The result is the place in `names`, so the order of that list is what the caller's mapping rests
// on. The match is exact, upper and lower case included.
Result<std::size_t> variant_index(const Value& at, std::string_view name, std::span<const std::string_view> names) {
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] == name) return i;
  }
  return std::unexpected(error_at(at, "unknown variant `" + std::string(name) + "`, expected one of " + one_of(names),
                                  Problem::UnknownVariant, std::string(name), one_of(names)));
}

}  // namespace

Result<std::uint8_t> get_u8(const Value& v) { return get_unsigned<std::uint8_t>(v, "u8"); }
Result<std::uint16_t> get_u16(const Value& v) { return get_unsigned<std::uint16_t>(v, "u16"); }
Result<std::uint32_t> get_u32(const Value& v) { return get_unsigned<std::uint32_t>(v, "u32"); }
Result<std::uint64_t> get_u64(const Value& v) { return get_unsigned<std::uint64_t>(v, "u64"); }
Result<std::int32_t> get_i32(const Value& v) { return get_signed<std::int32_t>(v, "i32"); }
Result<std::int64_t> get_i64(const Value& v) { return get_signed<std::int64_t>(v, "i64"); }

// The pointer leads into `v`, which must outlive its use.
Result<const std::vector<Value>*> get_array(const Value& v) {
  if (!v.is_array()) return std::unexpected(invalid_type(v, "a sequence"));
  return &v.items();
}

// A variant without fields may be written as "name" or as {"name": null}; both give the same
// index.
Result<std::size_t> get_unit_variant(const Value& v, std::span<const std::string_view> names) {
  if (v.is_string()) return variant_index(v, v.as_string(), names);
  if (v.is_object()) {
    if (v.members().size() != 1) {
      return std::unexpected(error_at(v, "expected an enum given as a one-key map", Problem::OneKeyMapExpected));
    }
    const auto& [name, payload] = v.members().front();
    auto idx = variant_index(v, name, names);
    if (!idx) return idx;
    // The error is placed at the payload, not at the whole map.
    if (!payload.is_null()) return std::unexpected(invalid_type(payload, "unit variant"));
    return idx;
  }
  return std::unexpected(invalid_type(v, "a variant name"));
}

// For variants that carry fields, written {"name": payload}. The payload is handed back unread, as
// a pointer into `v`, for the caller to read according to the index.
Result<VariantRef> get_variant(const Value& v, std::span<const std::string_view> names) {
  if (v.is_string()) {
    // The name is looked up even though a bare string cannot succeed: an unknown name is then
    // reported as such, and a known one as lacking its fields.
    auto idx = variant_index(v, v.as_string(), names);
    if (!idx) return std::unexpected(idx.error());
    return std::unexpected(error_at(v, "invalid type: unit variant, expected a variant with fields",
                                    Problem::FieldsExpected, v.as_string()));
  }
  if (!v.is_object()) return std::unexpected(invalid_type(v, "a one-key map"));
  if (v.members().size() != 1) {
    return std::unexpected(error_at(v, "expected an enum given as a one-key map", Problem::OneKeyMapExpected));
  }
  const auto& [name, payload] = v.members().front();
  auto idx = variant_index(v, name, names);
  if (!idx) return std::unexpected(idx.error());
  return VariantRef{*idx, &payload};
}

// Reads a record from an object, matched by name, or from an array, matched by position in `keys`.
// The Record keeps pointers into `v` and a view of `keys`, so both must outlive it.
Result<Record> Record::open(const Value& v, std::span<const std::string_view> keys, std::string_view expected,
                            Duplicates duplicates) {
  Record r;
  r.record_ = &v;
  r.keys_ = keys;
  // One slot for each key, in the same order; a null slot means that the field was not given.
  r.values_.assign(keys.size(), nullptr);
  if (v.is_object()) {
    for (const auto& [key, value] : v.members()) {
      std::size_t idx = keys.size();
      for (std::size_t i = 0; i < keys.size(); ++i) {
        if (keys[i] == key) {
          idx = i;
          break;
        }
      }
      if (idx == keys.size()) continue;  // a key the record does not have
      // Unless duplicates are errors, the assignment below replaces the earlier value and the last
      // one wins.
      if (r.values_[idx] != nullptr && duplicates == Duplicates::Error) {
        return std::unexpected(duplicate_field(key, value.start()));
      }
      r.values_[idx] = &value;
    }
    return r;
  }
  if (v.is_array()) {
    if (v.items().size() > keys.size()) {
      return std::unexpected(error_at(v,
                                      "invalid length " + std::to_string(v.items().size()) +
                                          ", expected fewer elements in array",
                                      Problem::TooManyValues, std::to_string(v.items().size())));
    }
    // A shorter array is accepted here; the slots past its end stay null, and required() reports
    // them if they are asked for.
    for (std::size_t i = 0; i < v.items().size(); ++i) r.values_[i] = &v.items()[i];
    return r;
  }
  return std::unexpected(invalid_type(v, expected));
}

// An array has no names to show, so the message gives the counts: two values for three keys read
// "invalid length 2, expected 3 elements in array". An object's message names the field.
Error Record::missing(std::size_t i) const {
  if (record_->is_array()) {
    return error_at(*record_,
                    "invalid length " + std::to_string(record_->items().size()) + ", expected " +
                        std::to_string(keys_.size()) + " elements in array",
                    Problem::TooFewValues, std::to_string(record_->items().size()), std::to_string(keys_.size()));
  }
  return error_at(*record_, "missing field `" + std::string(keys_[i]) + "`", Problem::MissingField,
                  std::string(keys_[i]));
}

// `i` is the field's place in the key list given to open() and is not checked against its length.
// A field given as JSON null counts as present: its slot points at a null value and is not itself
// null.
Result<const Value*> Record::required(std::size_t i) const {
  if (values_[i] == nullptr) return std::unexpected(missing(i));
  return values_[i];
}

}  // namespace base::json
