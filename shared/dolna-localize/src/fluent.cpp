#include "fluent.hpp"

#include <algorithm>
#include <limits>

#include <base/unicode.hpp>
#include <fmt/format.h>

namespace dolna_localize::fluent {
namespace {

// Formatting stops expanding placeables past this many, so that a text referring to other
// messages many times over cannot blow up.
constexpr std::size_t kMaxPlaceables = 100;

constexpr int kEof = -1;

bool is_alpha(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(int c) { return c >= '0' && c <= '9'; }
bool is_ident_char(int c) { return is_alpha(c) || is_digit(c) || c == '_' || c == '-'; }
int hex_value(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

struct ParseError {
  std::size_t pos;
  std::string message;
};

// Pieces of a pattern before the common indentation of its continuation lines is removed.
struct RawElement {
  enum class Kind { Text, Indent, Placeable } kind;
  std::string text;    // Text, Indent (line ends followed by the indentation)
  std::size_t indent;  // Indent: how many spaces
  Expression expr;     // Placeable
};

class Parser {
 public:
  explicit Parser(std::string_view text) {
    // Windows line ends become plain line feeds; a lone carriage return stays text.
    s_.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
      s_.push_back(text[i]);
    }
  }

  Resource run() {
    Resource res;
    for (;;) {
      skip_blank_block();
      if (at(p_) == kEof) break;
      const std::size_t start = p_;
      try {
        const int c = at(p_);
        if (c == '#') {
          comment();
        } else if (is_alpha(c)) {
          res.messages.push_back(message());
        } else if (c == '-') {
          throw ParseError{p_, "terms are not supported"};
        } else {
          throw ParseError{p_, "expected a message, a comment or a blank line"};
        }
      } catch (const ParseError& e) {
        res.errors.push_back(fmt::format("line {}: {}", line_of(e.pos), e.message));
        skip_junk(start);
      }
    }
    return res;
  }

 private:
  std::string s_;
  std::size_t p_ = 0;

  int at(std::size_t i) const { return i < s_.size() ? static_cast<unsigned char>(s_[i]) : kEof; }

  std::size_t line_of(std::size_t pos) const {
    pos = std::min(pos, s_.size());
    // The end of a text that ends with a line feed belongs to its last line.
    if (pos == s_.size() && pos > 0 && s_[pos - 1] == '\n') --pos;
    return 1 + static_cast<std::size_t>(std::count(s_.begin(), s_.begin() + static_cast<std::ptrdiff_t>(pos), '\n'));
  }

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

  // Skips whole lines that hold only spaces. From a line start (or a line end: its line feed is
  // then the first one counted). Returns how many line feeds were passed and leaves `q` at the
  // start of the first line that holds something else, or at the end of the text.
  std::size_t peek_blank_block(std::size_t& q) const {
    std::size_t line_ends = 0;
    for (;;) {
      std::size_t r = q;
      skip_blank_inline_from(r);
      if (at(r) == '\n') {
        ++line_ends;
        q = r + 1;
        continue;
      }
      if (at(r) == kEof) q = r;
      return line_ends;
    }
  }

  void skip_blank_block() { peek_blank_block(p_); }

  // Whether the line starting at `q` continues the pattern above it: it is indented and starts
  // with text, or it starts (indented or not) with a placeable.
  bool is_value_continuation(std::size_t q) const {
    const std::size_t indent = skip_blank_inline_from(q);
    const int c = at(q);
    if (c == '{') return true;
    if (indent == 0 || c == kEof || c == '\n') return false;
    return c != '}' && c != '.' && c != '[' && c != '*';
  }

  // Everything up to the next line that can start an entry.
  void skip_junk(std::size_t start) {
    p_ = start;
    for (;;) {
      while (at(p_) != kEof && at(p_) != '\n') ++p_;
      if (at(p_) == kEof) return;
      ++p_;
      const int c = at(p_);
      if (c == kEof || c == '#' || c == '-' || is_alpha(c)) return;
    }
  }

  void expect_line_end() {
    if (at(p_) == '\n') {
      ++p_;
    } else if (at(p_) != kEof) {
      throw ParseError{p_, "expected a line end"};
    }
  }

  void comment() {
    std::size_t sigils = 0;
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

  Message message() {
    const std::size_t start = p_;
    Message m;
    m.id = identifier();
    skip_blank_inline();
    if (at(p_) != '=') throw ParseError{p_, fmt::format("expected \"=\" after the message id \"{}\"", m.id)};
    ++p_;
    m.value = maybe_pattern();
    while (auto attribute = maybe_attribute()) m.attributes.push_back(std::move(*attribute));
    if (!m.value && m.attributes.empty()) {
      throw ParseError{start, fmt::format("message \"{}\" has neither a value nor attributes", m.id)};
    }
    expect_line_end();
    return m;
  }

  std::optional<Attribute> maybe_attribute() {
    if (at(p_) != '\n') return std::nullopt;
    std::size_t q = p_ + 1;
    while (at(q) == ' ' || at(q) == '\n') ++q;
    if (at(q) != '.') return std::nullopt;
    p_ = q + 1;
    if (!is_alpha(at(p_))) throw ParseError{p_, "expected an attribute name after \".\""};
    Attribute a;
    a.id = identifier();
    skip_blank_inline();
    if (at(p_) != '=') throw ParseError{p_, fmt::format("expected \"=\" after the attribute name \"{}\"", a.id)};
    ++p_;
    auto value = maybe_pattern();
    if (!value) throw ParseError{p_, fmt::format("attribute \"{}\" has no value", a.id)};
    a.value = std::move(*value);
    return a;
  }

  std::optional<Pattern> maybe_pattern() {
    skip_blank_inline();
    if (at(p_) != '\n' && at(p_) != kEof) return pattern(false);
    if (at(p_) == kEof) return std::nullopt;
    std::size_t q = p_;
    peek_blank_block(q);
    if (at(q) != kEof && is_value_continuation(q)) {
      p_ = q;
      return pattern(true);
    }
    return std::nullopt;
  }

  Pattern pattern(bool block_start) {
    std::vector<RawElement> raw;
    std::size_t common_indent = std::numeric_limits<std::size_t>::max();
    if (block_start) {
      const std::size_t n = skip_blank_inline();
      raw.push_back({RawElement::Kind::Indent, std::string(n, ' '), n, {}});
      common_indent = n;
    }
    for (;;) {
      const int c = at(p_);
      if (c == kEof) break;
      if (c == '\n') {
        std::size_t q = p_;
        const std::size_t line_ends = peek_blank_block(q);
        if (at(q) == kEof || !is_value_continuation(q)) break;
        p_ = q;
        const std::size_t n = skip_blank_inline();
        common_indent = std::min(common_indent, n);
        raw.push_back({RawElement::Kind::Indent, std::string(line_ends, '\n') + std::string(n, ' '), n, {}});
        continue;
      }
      if (c == '}') throw ParseError{p_, "unbalanced \"}\" in a text (write { \"}\" } for the character)"};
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
        out.elements.emplace_back(std::move(r.expr));
        continue;
      }
      std::string text = std::move(r.text);
      if (r.kind == RawElement::Kind::Indent) {
        text.resize(text.size() - common_indent);
        if (text.empty()) continue;
      }
      if (!out.elements.empty() && std::holds_alternative<std::string>(out.elements.back())) {
        std::get<std::string>(out.elements.back()) += text;
      } else {
        out.elements.emplace_back(std::move(text));
      }
    }
    if (!out.elements.empty() && std::holds_alternative<std::string>(out.elements.back())) {
      auto& last = std::get<std::string>(out.elements.back());
      while (!last.empty() && (last.back() == ' ' || last.back() == '\n' || last.back() == '\r')) last.pop_back();
      if (last.empty()) out.elements.pop_back();
    }
    return out;
  }

  Expression placeable() {
    ++p_;  // "{"
    skip_blank();
    Expression e = at(p_) == '{' ? placeable() : inline_expression();
    skip_blank();
    if (at(p_) == '-' && at(p_ + 1) == '>') throw ParseError{p_, "selectors are not supported"};
    if (at(p_) == kEof) throw ParseError{p_, "unterminated placeable"};
    if (at(p_) != '}') throw ParseError{p_, "expected \"}\" to close the placeable"};
    ++p_;
    return e;
  }

  Expression inline_expression() {
    const int c = at(p_);
    if (c == '"') return string_literal();
    if (c == '$') {
      ++p_;
      if (!is_alpha(at(p_))) throw ParseError{p_, "expected a variable name after \"$\""};
      return VariableRef{identifier()};
    }
    if (is_digit(c) || (c == '-' && is_digit(at(p_ + 1)))) return number_literal();
    if (c == '-' && is_alpha(at(p_ + 1))) throw ParseError{p_, "terms are not supported"};
    if (is_alpha(c)) {
      MessageRef ref;
      ref.id = identifier();
      std::size_t q = p_;
      while (at(q) == ' ' || at(q) == '\n') ++q;
      if (at(q) == '(') throw ParseError{q, "function calls are not supported"};
      if (at(p_) == '.') {
        ++p_;
        if (!is_alpha(at(p_))) throw ParseError{p_, "expected an attribute name after \".\""};
        ref.attribute = identifier();
      }
      return ref;
    }
    if (c == kEof) throw ParseError{p_, "unterminated placeable"};
    throw ParseError{p_, "expected an expression in the placeable"};
  }

  Expression number_literal() {
    const std::size_t start = p_;
    if (at(p_) == '-') ++p_;
    while (is_digit(at(p_))) ++p_;
    if (at(p_) == '.') {
      ++p_;
      if (!is_digit(at(p_))) throw ParseError{p_, "expected a digit after the decimal point"};
      while (is_digit(at(p_))) ++p_;
    }
    return NumberLiteral{s_.substr(start, p_ - start)};
  }

  Expression string_literal() {
    ++p_;  // opening quote
    std::string value;
    for (;;) {
      const int c = at(p_);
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

Resource parse(std::string_view text) { return Parser(text).run(); }

std::vector<std::string> Bundle::add_resource(Resource resource) {
  std::vector<std::string> errors;
  for (auto& m : resource.messages) {
    if (messages_.contains(m.id)) {
      errors.push_back(fmt::format("message \"{}\" is defined more than once; the first definition stays", m.id));
      continue;
    }
    std::string id = m.id;
    messages_.emplace(std::move(id), std::move(m));
  }
  return errors;
}

void Bundle::add_resource_overriding(Resource resource) {
  for (auto& m : resource.messages) {
    std::string id = m.id;
    messages_.insert_or_assign(std::move(id), std::move(m));
  }
}

const Message* Bundle::message(std::string_view id) const {
  const auto it = messages_.find(id);
  return it == messages_.end() ? nullptr : &it->second;
}

struct Bundle::Format {
  const Bundle& bundle;
  const Args* args;
  std::vector<std::string>& errors;
  std::vector<const Pattern*> stack{};
  std::size_t placeables = 0;

  void pattern(const Pattern& p, std::string& out) {
    if (std::find(stack.begin(), stack.end(), &p) != stack.end()) {
      errors.emplace_back("Cyclic reference");
      out += "{???}";
      return;
    }
    stack.push_back(&p);
    for (const auto& element : p.elements) {
      if (const auto* text = std::get_if<std::string>(&element)) {
        out += *text;
        continue;
      }
      if (++placeables > kMaxPlaceables) {
        if (placeables == kMaxPlaceables + 1) errors.push_back(fmt::format("Too many placeables (more than {})", kMaxPlaceables));
        continue;
      }
      expression(std::get<Expression>(element), out);
    }
    stack.pop_back();
  }

  void expression(const Expression& e, std::string& out) {
    if (const auto* var = std::get_if<VariableRef>(&e)) {
      if (args) {
        for (const auto& [name, value] : *args) {
          if (name == var->name) {
            out += value;
            return;
          }
        }
      }
      errors.push_back(fmt::format("Unknown variable: ${}", var->name));
      out += fmt::format("{{${}}}", var->name);
    } else if (const auto* str = std::get_if<StringLiteral>(&e)) {
      out += str->value;
    } else if (const auto* num = std::get_if<NumberLiteral>(&e)) {
      out += num->text;
    } else {
      const auto& ref = std::get<MessageRef>(e);
      const Message* m = bundle.message(ref.id);
      if (!m) {
        errors.push_back(fmt::format("Unknown message: {}", ref.id));
        out += fmt::format("{{{}}}", ref.id);
        return;
      }
      if (!ref.attribute.empty()) {
        const auto it = std::find_if(m->attributes.begin(), m->attributes.end(),
                                     [&](const Attribute& a) { return a.id == ref.attribute; });
        if (it == m->attributes.end()) {
          errors.push_back(fmt::format("Unknown attribute: {}.{}", ref.id, ref.attribute));
          out += fmt::format("{{{}.{}}}", ref.id, ref.attribute);
          return;
        }
        pattern(it->value, out);
        return;
      }
      if (!m->value) {
        errors.push_back(fmt::format("No value: {}", ref.id));
        out += fmt::format("{{{}}}", ref.id);
        return;
      }
      pattern(*m->value, out);
    }
  }
};

std::string Bundle::format_pattern(const Pattern& pattern, const Args* args, std::vector<std::string>& errors) const {
  // The common case: a plain text.
  if (pattern.elements.size() == 1) {
    if (const auto* text = std::get_if<std::string>(&pattern.elements.front())) return *text;
  }
  std::string out;
  Format f{*this, args, errors};
  f.pattern(pattern, out);
  return out;
}

}  // namespace dolna_localize::fluent
