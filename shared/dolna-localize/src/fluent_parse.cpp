// The Fluent 1.0 syntax, recovering by entry: an entry that does not parse is skipped up to the
// next line that can start an entry, and gives one error text with its line.
#include <algorithm>
#include <limits>

#include <base/unicode.hpp>
#include <fmt/format.h>

#include "fluent.hpp"

namespace dolna_localize::fluent {
namespace {

// Turns Fluent text into a Resource by recursive descent over one string and one cursor, p_. run()
// picks the rule for an entry from the first character of its line; messages, terms and attributes
// read an id, "=" and a pattern, and a pattern calls back into placeables, whose select
// expressions hold patterns of their own. A rule reports failure by throwing ParseError, which
// run() catches, so a half-read entry never reaches the result. Lookahead that may fail works on a
// copy of the position and moves p_ only once the rule applies. Comments are checked for form and
// dropped.
constexpr int kEof = -1;

// ASCII letters only: the bytes of a multi-byte UTF-8 character are not letters, so they cannot
// start an entry or be part of an identifier.
bool is_alpha(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(int c) { return c >= '0' && c <= '9'; }
bool is_ident_char(int c) { return is_alpha(c) || is_digit(c) || c == '_' || c == '-'; }
// Needs a non-empty id because of front(); identifier() takes at least one character. "NUMBER"
// passes, "Number" does not.
bool is_function_name(std::string_view id) {
  return (id.front() >= 'A' && id.front() <= 'Z') &&
         std::all_of(id.begin(), id.end(), [](char c) { return (c >= 'A' && c <= 'Z') || is_digit(c) || c == '_' || c == '-'; });
}
// Gives -1 for anything else, kEof included, so an escape cut off by the end of the text fails
// like one with a wrong digit.
int hex_value(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

struct ParseError {
  // A byte offset into the parser's own copy of the text; it becomes a line number only if the
  // error is reported.
  std::size_t pos;
  std::string message;
};

// Pieces of a pattern before the common indentation of its continuation lines is removed.
struct RawElement {
  enum class Kind { Text, Indent, Placeable } kind;
  std::string text;    // Text, Indent (line ends followed by the indentation)
  std::size_t indent;  // Indent: how many spaces
  std::optional<Expression> expr;  // Placeable
};

class Parser {
 public:
  explicit Parser(std::string_view text) {
    // Windows line ends become plain line feeds; a lone carriage return stays text.
    s_.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
      // Only the carriage return is dropped, so the number of line feeds, and with it each
      // reported line, stays that of the input.
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
      s_.push_back(text[i]);
    }
  }

  Resource run() {
    Resource res;
    std::size_t failed = 0;
    for (;;) {
      // This stops at the start of a line, before any indentation. An entry that is indented
      // therefore begins with a space and ends in the error branch below.
      skip_blank_block();
      if (at(p_) == kEof) break;
      // Kept because the rules move p_ before they fail, and recovery has to begin at the entry's
      // first line.
      const std::size_t start = p_;
      try {
        const int c = at(p_);
        if (c == '#') {
          comment();
        } else if (is_alpha(c)) {
          res.messages.push_back(message());
        } else if (c == '-') {
          res.terms.push_back(term());
        } else {
          throw ParseError{p_, "expected a message, a term, a comment or a blank line"};
        }
      } catch (const ParseError& e) {
        // A hostile text can hold a broken entry on every line; the report stays short.
        if (++failed <= kMaxReportedErrors) res.errors.push_back(fmt::format("line {}: {}", line_of(e.pos), e.message));
        // A Nest whose constructor throws never runs its destructor, so its increment would stay
        // behind and shrink the nesting allowed to later entries.
        depth_ = 0;
        skip_junk(start);
      }
    }
    // The count covers the failures whose text was left out: three failures beyond the limit give
    // "3 more entries with errors".
    if (failed > kMaxReportedErrors) res.errors.push_back(fmt::format("{} more entries with errors", failed - kMaxReportedErrors));
    return res;
  }

 private:
  std::string s_;
  // The next unread byte of s_; it can equal s_.size(), where at() gives kEof.
  std::size_t p_ = 0;
  std::size_t depth_ = 0;  // placeables and argument lists open around p_
  // Line counting resumes from the last position asked for, so many errors stay linear.
  std::size_t line_pos_ = 0;
  // The 1-based line that holds line_pos_; the two must change together.
  std::size_t line_no_ = 1;

  // Holds one level of nesting for as long as it lives.
  class Nest {
   public:
    Nest(Parser& p) : p_(p) {
      // The level is counted before the test, so exactly kMaxNesting levels are accepted. The
      // limit bounds the recursion that nested input can cause.
      if (++p_.depth_ > kMaxNesting) {
        throw ParseError{p_.p_, fmt::format("placeables nest more than {} deep", kMaxNesting)};
      }
    }
    // Also runs while a ParseError unwinds, for each level that was fully opened.
    ~Nest() { --p_.depth_; }
    Nest(const Nest&) = delete;
    Nest& operator=(const Nest&) = delete;

   private:
    Parser& p_;
  };

  // Any index may be asked for, so a look at p_ + 1 needs no bounds check. The cast keeps a byte
  // such as 0xFF at 255 instead of -1, which would read as the end of the text.
  int at(std::size_t i) const { return i < s_.size() ? static_cast<unsigned char>(s_[i]) : kEof; }

  std::size_t line_of(std::size_t pos) {
    pos = std::min(pos, s_.size());
    // The end of a text that ends with a line feed belongs to its last line.
    if (pos == s_.size() && pos > 0 && s_[pos - 1] == '\n') --pos;
    if (pos < line_pos_) {
      line_pos_ = 0;
      line_no_ = 1;
    }
    line_no_ += static_cast<std::size_t>(std::count(s_.begin() + static_cast<std::ptrdiff_t>(line_pos_),
                                                    s_.begin() + static_cast<std::ptrdiff_t>(pos), '\n'));
    line_pos_ = pos;
    return line_no_;
  }

  // Moves the caller's `q` and returns how many spaces it passed. A tab is not a blank here and
  // counts as text.
  std::size_t skip_blank_inline_from(std::size_t& q) const {
    const std::size_t start = q;
    while (at(q) == ' ') ++q;
    return q - start;
  }
  std::size_t skip_blank_inline() { return skip_blank_inline_from(p_); }

  // Spaces and line ends.
  void skip_blank() {
    while (at(p_) == ' ' || at(p_) == '\n') ++p_;
  }
  // Gives the position after blanks and leaves p_ alone, so a caller that does not find what it
  // wants there has consumed nothing.
  std::size_t peek_past_blank(std::size_t q) const {
    while (at(q) == ' ' || at(q) == '\n') ++q;
    return q;
  }

  // Skips whole lines that hold only spaces. From a line start (or a line end: its line feed is
  // then the first one counted). Returns how many line feeds were passed and leaves `q` at the
  // start of the first line that holds something else, or at the end of the text.
  std::size_t peek_blank_block(std::size_t& q) const {
    std::size_t line_ends = 0;
    for (;;) {
      // `r` tries the line and `q` follows only if the line is blank, so the indentation of the
      // first line with content is left for the caller to measure.
      std::size_t r = q;
      skip_blank_inline_from(r);
      if (at(r) == '\n') {
        ++line_ends;
        q = r + 1;
        continue;
      }
      // Spaces at the very end of the text count as blank, so run() sees kEof instead of a broken
      // entry.
      if (at(r) == kEof) q = r;
      return line_ends;
    }
  }

  void skip_blank_block() { peek_blank_block(p_); }

  // Whether the line starting at `q` continues the pattern above it: it is indented and starts
  // with text, or it starts (indented or not) with a placeable.
  bool is_value_continuation(std::size_t q) const {
    // `q` is a copy, so the caller still stands before the indentation.
    const std::size_t indent = skip_blank_inline_from(q);
    const int c = at(q);
    if (c == '{') return true;
    if (indent == 0 || c == kEof || c == '\n') return false;
    // At the start of a line these characters belong to the structure around the pattern: "}"
    // closes a placeable, "." starts an attribute, "[" and "*" start a variant.
    return c != '}' && c != '.' && c != '[' && c != '*';
  }

  // Everything up to the next line that can start an entry.
  void skip_junk(std::size_t start) {
    // Goes back to the entry's start, not the place of the error. In "a = {" followed by a line "b
    // = x", the placeable fails on the second line, yet b is still read as a message. The first
    // line is always passed, so run() moves forward.
    p_ = start;
    for (;;) {
      while (at(p_) != kEof && at(p_) != '\n') ++p_;
      if (at(p_) == kEof) return;
      ++p_;
      const int c = at(p_);
      if (c == kEof || c == '#' || c == '-' || is_alpha(c)) return;
    }
  }

  // The bracket that closes a placeable or an argument list.
  void expect_closing(char bracket, std::string_view at_end, std::string_view otherwise) {
    if (at(p_) == kEof) throw ParseError{p_, std::string(at_end)};
    if (at(p_) != bracket) throw ParseError{p_, std::string(otherwise)};
    ++p_;
  }

  void expect_line_end() {
    // The end of the text also counts as a line end, so the last entry needs no line feed.
    if (at(p_) == '\n') {
      ++p_;
    } else if (at(p_) != kEof) {
      throw ParseError{p_, "expected a line end"};
    }
  }

  void comment() {
    std::size_t sigils = 0;
    // Takes up to four signs so that "####" is seen as one too many; one to three are valid.
    while (at(p_) == '#' && sigils < 4) {
      ++p_;
      ++sigils;
    }
    if (sigils > 3 || (at(p_) != ' ' && at(p_) != '\n' && at(p_) != kEof)) {
      throw ParseError{p_, "a comment sigil must be followed by a space or a line end"};
    }
    while (at(p_) != kEof && at(p_) != '\n') ++p_;
    expect_line_end();
  }

  std::string identifier() {
    const std::size_t start = p_;
    ++p_;  // callers checked the first letter
    while (is_ident_char(at(p_))) ++p_;
    return s_.substr(start, p_ - start);
  }

  // After the id of an entry or attribute: "=" and the value, if any.
  std::optional<Pattern> value_after_equals(std::string_view what, std::string_view id) {
    skip_blank_inline();
    if (at(p_) != '=') throw ParseError{p_, fmt::format("expected \"=\" after the {} \"{}\"", what, id)};
    ++p_;
    auto value = maybe_pattern();
    // The value stopped at a "}" outside any placeable.
    if (at(p_) == '}') throw ParseError{p_, "unbalanced \"}\" in a text (write { \"}\" } for the character)"};
    return value;
  }

  Message message() {
    // By the time the missing value is noticed p_ may have moved on, so the error points at the
    // id.
    const std::size_t start = p_;
    Message m;
    m.id = identifier();
    m.value = value_after_equals("message id", m.id);
    while (auto attribute = maybe_attribute()) m.attributes.push_back(std::move(*attribute));
    // A message with attributes alone is valid: "key =" with an indented ".title = x" below it
    // passes.
    if (!m.value && m.attributes.empty()) {
      throw ParseError{start, fmt::format("message \"{}\" has neither a value nor attributes", m.id)};
    }
    expect_line_end();
    return m;
  }

  Term term() {
    const std::size_t start = p_;
    ++p_;  // "-"
    if (!is_alpha(at(p_))) throw ParseError{p_, "expected a term name after \"-\""};
    Term t;
    t.id = identifier();
    // The id is stored without its "-", which is put back for the error texts. Unlike a message, a
    // term must have a value even if it has attributes.
    auto value = value_after_equals("term id", "-" + t.id);
    if (!value) throw ParseError{start, fmt::format("term \"-{}\" has no value", t.id)};
    t.value = std::move(*value);
    while (auto attribute = maybe_attribute()) t.attributes.push_back(std::move(*attribute));
    expect_line_end();
    return t;
  }

  std::optional<Attribute> maybe_attribute() {
    if (at(p_) != '\n') return std::nullopt;
    // Looks past the line end and any blank lines. Without a "." there, p_ stays on the line feed,
    // which the caller's expect_line_end() then takes.
    const std::size_t q = peek_past_blank(p_ + 1);
    if (at(q) != '.') return std::nullopt;
    p_ = q + 1;
    if (!is_alpha(at(p_))) throw ParseError{p_, "expected an attribute name after \".\""};
    Attribute a;
    a.id = identifier();
    auto value = value_after_equals("attribute name", a.id);
    if (!value) throw ParseError{p_, fmt::format("attribute \"{}\" has no value", a.id)};
    a.value = std::move(*value);
    return a;
  }

  // A pattern on the rest of the line or starting on an indented line below; it stops before the
  // line end (or "}") that ends it.
  std::optional<Pattern> maybe_pattern() {
    skip_blank_inline();
    if (at(p_) != '\n' && at(p_) != kEof) return pattern(false);
    if (at(p_) == kEof) return std::nullopt;
    // Blank lines are passed on a copy; if no continuation follows, p_ stays at the line end for
    // the attribute or line-end check that comes next.
    std::size_t q = p_;
    peek_blank_block(q);
    if (at(q) != kEof && is_value_continuation(q)) {
      p_ = q;
      return pattern(true);
    }
    return std::nullopt;
  }

  // Works in two passes, because the shared indentation is known only after the last line: the
  // first collects raw pieces, the second trims and joins them. With `block_start`, p_ is at the
  // start of the value's first line, whose indentation counts too.
  Pattern pattern(bool block_start) {
    std::vector<RawElement> raw;
    // The maximum stands for "no indented line seen yet", so the first std::min takes over the
    // real value.
    std::size_t common_indent = std::numeric_limits<std::size_t>::max();
    if (block_start) {
      const std::size_t n = skip_blank_inline();
      raw.push_back({RawElement::Kind::Indent, std::string(n, ' '), n, {}});
      common_indent = n;
    }
    for (;;) {
      const int c = at(p_);
      if (c == kEof || c == '}') break;
      if (c == '\n') {
        std::size_t q = p_;
        const std::size_t line_ends = peek_blank_block(q);
        // Leaves p_ on the line end, as the callers expect; line feeds before a line that does not
        // continue the pattern are not part of the text.
        if (at(q) == kEof || !is_value_continuation(q)) break;
        p_ = q;
        const std::size_t n = skip_blank_inline();
        common_indent = std::min(common_indent, n);
        // The line feeds come before the spaces, so trimming from the end of the string removes
        // indentation only. A blank line in between gives two line feeds.
        raw.push_back({RawElement::Kind::Indent, std::string(line_ends, '\n') + std::string(n, ' '), n, {}});
        continue;
      }
      if (c == '{') {
        raw.push_back({RawElement::Kind::Placeable, {}, 0, placeable()});
        continue;
      }
      const std::size_t start = p_;
      while (at(p_) != kEof && at(p_) != '\n' && at(p_) != '{' && at(p_) != '}') ++p_;
      raw.push_back({RawElement::Kind::Text, s_.substr(start, p_ - start), 0, {}});
    }
    if (common_indent == std::numeric_limits<std::size_t>::max()) common_indent = 0;

    // Continuation lines lose the indentation they all share; adjacent texts join.
    Pattern out;
    for (auto& r : raw) {
      if (r.kind == RawElement::Kind::Placeable) {
        out.elements.emplace_back(std::move(*r.expr));
        continue;
      }
      std::string text = std::move(r.text);
      if (r.kind == RawElement::Kind::Indent) {
        // Cannot go below zero, as each Indent holds at least common_indent spaces. With lines
        // indented by 4 and 6, the first Indent becomes empty and the second becomes a line feed
        // and two spaces.
        text.resize(text.size() - common_indent);
        if (text.empty()) continue;
      }
      if (!out.elements.empty() && std::holds_alternative<std::string>(out.elements.back())) {
        std::get<std::string>(out.elements.back()) += text;
      } else {
        out.elements.emplace_back(std::move(text));
      }
    }
    // Only text at the end is trimmed. Spaces inside a closing placeable such as { " " } are kept,
    // which is how a text can end in a space.
    if (!out.elements.empty() && std::holds_alternative<std::string>(out.elements.back())) {
      auto& last = std::get<std::string>(out.elements.back());
      while (!last.empty() && (last.back() == ' ' || last.back() == '\n' || last.back() == '\r')) last.pop_back();
      if (last.empty()) out.elements.pop_back();
    }
    return out;
  }

  // At "{": an inline expression or a select expression, and the closing "}".
  Expression placeable() {
    // Held until the closing bracket, so everything read inside counts as one level deeper.
    const Nest nest(*this);
    ++p_;  // "{"
    skip_blank();
    Expression e = expression();
    skip_blank();
    expect_closing('}', "unterminated placeable", "expected \"}\" to close the placeable");
    return e;
  }

  Expression expression() {
    // Noted before parsing, because placeable() returns the inner expression itself and the result
    // no longer shows the braces around it.
    const bool nested = at(p_) == '{';
    Expression e = inline_expression();
    skip_blank();
    const auto* term = std::get_if<TermRef>(&e);
    // All selector checks come before the move below, since `term` and `message` point into `e`.
    if (at(p_) == '-' && at(p_ + 1) == '>') {
      const auto* message = std::get_if<MessageRef>(&e);
      if (nested) throw ParseError{p_, "a placeable cannot be a selector"};
      if (message && message->attribute.empty()) throw ParseError{p_, "a message cannot be a selector"};
      if (message) throw ParseError{p_, "a message attribute cannot be a selector"};
      if (term && term->attribute.empty()) throw ParseError{p_, "a term's value cannot be a selector (its attributes can)"};
      p_ += 2;
      return select_expression(std::move(e));
    }
    if (term && !term->attribute.empty() && !nested) {
      throw ParseError{p_, fmt::format("the term attribute -{}.{} can only be a selector", term->id, term->attribute)};
    }
    return e;
  }

  // After "->": the variants, each starting on a line of its own.
  Expression select_expression(Expression selector) {
    skip_blank_inline();
    if (at(p_) == kEof) throw ParseError{p_, "unterminated placeable"};
    if (at(p_) != '\n') throw ParseError{p_, "expected a line end after \"->\""};
    SelectExpression select{std::move(selector), {}, 0};
    bool has_default = false;
    for (;;) {
      skip_blank();
      const bool is_default = at(p_) == '*';
      // Anything that starts no variant ends the list; placeable() then demands the "}".
      if (!is_default && at(p_) != '[') break;
      if (is_default) {
        if (has_default) throw ParseError{p_, "only one variant can be the default (*)"};
        has_default = true;
        // The index the variant is about to get: a default that comes third is stored as 2.
        select.default_variant = select.variants.size();
        ++p_;
        if (at(p_) != '[') throw ParseError{p_, "expected \"[\" after \"*\""};
      }
      select.variants.push_back(variant());
      // A variant's pattern stops at a line end, a "}" or the end of the text, so after these two
      // checks a line end is certain and the next variant starts on its own line.
      if (at(p_) == '}') throw ParseError{p_, "a variant must end its line before the closing \"}\""};
      if (at(p_) == kEof) throw ParseError{p_, "unterminated placeable"};
    }
    if (select.variants.empty()) throw ParseError{p_, "expected at least one variant after \"->\""};
    if (!has_default) throw ParseError{p_, "expected one of the variants to be the default (*)"};
    return select;
  }

  Variant variant() {
    ++p_;  // "["
    skip_blank();
    Variant v;
    const int c = at(p_);
    if (is_digit(c) || (c == '-' && is_digit(at(p_ + 1)))) {
      // The key keeps the number as written, so [1] and [1.0] have different names; the flag marks
      // it as a number.
      v.key = {std::get<NumberLiteral>(number_literal()).text, true};
    } else if (is_alpha(c)) {
      v.key = {identifier(), false};
    } else {
      throw ParseError{p_, "expected a variant key (an identifier or a number)"};
    }
    skip_blank();
    if (at(p_) != ']') throw ParseError{p_, "expected \"]\" after the variant key"};
    ++p_;
    // The pattern ends before a line starting with "[", "*" or "}", which is what separates one
    // variant from the next.
    auto value = maybe_pattern();
    if (!value) throw ParseError{p_, fmt::format("variant [{}] has no value", v.key.name)};
    v.value = std::move(*value);
    return v;
  }

  Expression inline_expression() {
    const int c = at(p_);
    if (c == '{') return placeable();
    if (c == '"') return string_literal();
    if (c == '$') {
      ++p_;
      if (!is_alpha(at(p_))) throw ParseError{p_, "expected a variable name after \"$\""};
      return VariableRef{identifier()};
    }
    // Has to come before the term branch, as both can start with "-": "-5" is a number and
    // "-brand" a term.
    if (is_digit(c) || (c == '-' && is_digit(at(p_ + 1)))) return number_literal();
    if (c == '-') {
      ++p_;
      if (!is_alpha(at(p_))) throw ParseError{p_, "expected a term name after \"-\""};
      TermRef ref;
      ref.id = identifier();
      ref.attribute = maybe_attribute_accessor();
      // Blanks, even line ends, may stand before the "(". p_ moves over them only if the "(" is
      // there.
      if (const std::size_t q = peek_past_blank(p_); at(q) == '(') {
        p_ = q;
        ref.arguments = call_arguments();
      }
      return ref;
    }
    if (is_alpha(c)) {
      const std::size_t start = p_;
      std::string id = identifier();
      // An identifier followed by "(" is a call, otherwise a message reference, so the name is
      // checked only once the bracket is seen.
      if (const std::size_t q = peek_past_blank(p_); at(q) == '(') {
        if (!is_function_name(id)) {
          throw ParseError{start, fmt::format("\"{}\" cannot be called: functions have upper-case names", id)};
        }
        if (id == "DATETIME") throw ParseError{start, "the function DATETIME is not supported here"};
        p_ = q;
        return FunctionRef{std::move(id), call_arguments()};
      }
      MessageRef ref{std::move(id), maybe_attribute_accessor()};
      return ref;
    }
    if (c == kEof) throw ParseError{p_, "unterminated placeable"};
    throw ParseError{p_, "expected an expression in the placeable"};
  }

  // An empty string means there is no accessor. The "." must follow the id directly, without
  // blanks.
  std::string maybe_attribute_accessor() {
    if (at(p_) != '.') return {};
    ++p_;
    if (!is_alpha(at(p_))) throw ParseError{p_, "expected an attribute name after \".\""};
    return identifier();
  }

  // At "(": positional arguments, then named ones ("name: literal"), separated by commas.
  CallArguments call_arguments() {
    const Nest nest(*this);
    ++p_;  // "("
    CallArguments args;
    skip_blank();
    while (at(p_) != ')') {
      const std::size_t start = p_;
      const bool nested = at(p_) == '{';
      // An argument name is first read as a message reference; the ":" after it shows what it was.
      // This is why only a plain MessageRef, without attribute or braces, is accepted as a name.
      Expression e = inline_expression();
      skip_blank();
      if (at(p_) == ':') {
        const auto* name = std::get_if<MessageRef>(&e);
        if (nested || !name || !name->attribute.empty()) throw ParseError{start, "expected an argument name before \":\""};
        ++p_;
        skip_blank();
        NamedArgument named{name->id, StringLiteral{}};
        if (at(p_) == '"') {
          named.value = std::get<StringLiteral>(string_literal());
        } else if (is_digit(at(p_)) || (at(p_) == '-' && is_digit(at(p_ + 1)))) {
          named.value = std::get<NumberLiteral>(number_literal());
        } else {
          throw ParseError{p_, fmt::format("the value of the argument \"{}\" must be a string or a number", named.name)};
        }
        if (std::any_of(args.named.begin(), args.named.end(), [&](const auto& a) { return a.name == named.name; })) {
          throw ParseError{start, fmt::format("the argument \"{}\" is given twice", named.name)};
        }
        args.named.push_back(std::move(named));
      } else {
        if (!args.named.empty()) throw ParseError{start, "positional arguments must come before named ones"};
        args.positional.push_back(std::move(e));
      }
      skip_blank();
      if (at(p_) != ',') break;
      // The loop condition is tested again after the comma, so a trailing comma as in "(1, 2,)" is
      // accepted.
      ++p_;
      skip_blank();
    }
    expect_closing(')', "unterminated argument list", "expected \",\" or \")\" in the argument list");
    return args;
  }

  // The caller has checked that a digit follows, directly or after "-".
  Expression number_literal() {
    const std::size_t start = p_;
    if (at(p_) == '-') ++p_;
    while (is_digit(at(p_))) ++p_;
    if (at(p_) == '.') {
      ++p_;
      if (!is_digit(at(p_))) throw ParseError{p_, "expected a digit after the decimal point"};
      while (is_digit(at(p_))) ++p_;
    }
    // The source text is kept rather than a number, so the digits written after the point are not
    // lost.
    return NumberLiteral{s_.substr(start, p_ - start)};
  }

  Expression string_literal() {
    ++p_;  // opening quote
    std::string value;
    for (;;) {
      const int c = at(p_);
      // A literal cannot run over a line end, so a missing quote is reported on its own line.
      if (c == kEof || c == '\n') throw ParseError{p_, "unterminated string literal"};
      ++p_;
      if (c == '"') break;
      if (c != '\\') {
        value.push_back(static_cast<char>(c));
        continue;
      }
      const int e = at(p_);
      if (e == '\\' || e == '"') {
        value.push_back(static_cast<char>(e));
        ++p_;
      } else if (e == 'u' || e == 'U') {
        const int digits = e == 'u' ? 4 : 6;
        ++p_;
        char32_t cp = 0;
        for (int i = 0; i < digits; ++i) {
          const int h = hex_value(at(p_));
          if (h < 0) throw ParseError{p_, "invalid unicode escape sequence"};
          cp = cp * 16 + static_cast<char32_t>(h);
          ++p_;
        }
        base::append_utf8(value, cp);  // surrogates and out-of-range values give U+FFFD
      } else {
        throw ParseError{p_, "unknown escape sequence"};
      }
    }
    return StringLiteral{std::move(value)};
  }
};

}  // namespace

// Does not fail as a whole on bad syntax: the entries that parsed and the error texts come back
// together, and the caller must look at `errors`.
Resource parse(std::string_view text) { return Parser(text).run(); }

}  // namespace dolna_localize::fluent
