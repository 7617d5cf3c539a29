#pragma once
// Fluent 1.0 resources: messages and terms with attributes, comments, placeables holding
// variables, string and number literals, message and term references (terms with arguments),
// function calls and select expressions. Built-in functions: NUMBER (formatted and plural
// categories chosen through ICU for the bundle's locale).
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

namespace dolna_localize::fluent {

// An owned value behind a pointer, copied deeply and compared by content: the syntax tree nests
// expressions inside expressions.
template <class T>
class Box {
 public:
  Box(T value) : p_(std::make_unique<T>(std::move(value))) {}  // NOLINT: implicit on purpose
  Box(const Box& other) : p_(std::make_unique<T>(*other.p_)) {}
  Box(Box&&) noexcept = default;
  Box& operator=(const Box& other) {
    if (this != &other) p_ = std::make_unique<T>(*other.p_);
    return *this;
  }
  Box& operator=(Box&&) noexcept = default;
  ~Box() = default;
  const T& operator*() const { return *p_; }
  const T* operator->() const { return p_.get(); }
  bool operator==(const Box& other) const { return *p_ == *other.p_; }

 private:
  std::unique_ptr<T> p_;
};

struct Expression;
struct Variant;

struct VariableRef {
  std::string name;
  bool operator==(const VariableRef&) const = default;
};
struct StringLiteral {
  std::string value;  // escapes already decoded
  bool operator==(const StringLiteral&) const = default;
};
struct NumberLiteral {
  std::string text;  // as written
  bool operator==(const NumberLiteral&) const = default;
};
struct MessageRef {
  std::string id;
  std::string attribute;  // empty: the message's value
  bool operator==(const MessageRef&) const = default;
};

struct NamedArgument {
  std::string name;
  std::variant<StringLiteral, NumberLiteral> value;
  bool operator==(const NamedArgument&) const = default;
};
struct CallArguments {
  std::vector<Expression> positional;
  std::vector<NamedArgument> named;
  bool operator==(const CallArguments&) const;
};

struct TermRef {
  std::string id;         // without the leading "-"
  std::string attribute;  // empty: the term's value
  std::optional<CallArguments> arguments;
  bool operator==(const TermRef&) const = default;
};
struct FunctionRef {
  std::string name;
  CallArguments arguments;
  bool operator==(const FunctionRef&) const = default;
};
// Its special members are defined below, once `Variant` is complete: a compiler may instantiate
// the list's members as soon as `Expression` is, and `Variant` needs `Expression` first.
struct SelectExpression {
  Box<Expression> selector;
  std::vector<Variant> variants;
  std::size_t default_variant = 0;  // index into variants; the parser insists on one

  SelectExpression(Box<Expression> selector, std::vector<Variant> variants, std::size_t default_variant);
  SelectExpression(const SelectExpression& other);
  SelectExpression(SelectExpression&& other) noexcept;
  SelectExpression& operator=(const SelectExpression& other);
  SelectExpression& operator=(SelectExpression&& other) noexcept;
  ~SelectExpression();
  bool operator==(const SelectExpression&) const;
};

// A nested placeable ({ { $x } }) is stored as the expression it holds.
struct Expression
    : std::variant<VariableRef, StringLiteral, NumberLiteral, MessageRef, TermRef, FunctionRef, SelectExpression> {
  using variant::variant;
};

// A run of text or a placeable.
using PatternElement = std::variant<std::string, Expression>;
struct Pattern {
  std::vector<PatternElement> elements;
  bool operator==(const Pattern&) const = default;
};

struct VariantKey {
  std::string name;  // an identifier, or a number literal as written
  bool numeric = false;
  bool operator==(const VariantKey&) const = default;
};
struct Variant {
  VariantKey key;
  Pattern value;
  bool operator==(const Variant&) const = default;
};

inline bool CallArguments::operator==(const CallArguments& o) const {
  return positional == o.positional && named == o.named;
}
inline SelectExpression::SelectExpression(Box<Expression> selector_, std::vector<Variant> variants_,
                                          std::size_t default_variant_)
    : selector(std::move(selector_)), variants(std::move(variants_)), default_variant(default_variant_) {}
inline SelectExpression::SelectExpression(const SelectExpression& other) = default;
inline SelectExpression::SelectExpression(SelectExpression&& other) noexcept = default;
inline SelectExpression& SelectExpression::operator=(const SelectExpression& other) = default;
inline SelectExpression& SelectExpression::operator=(SelectExpression&& other) noexcept = default;
inline SelectExpression::~SelectExpression() = default;
inline bool SelectExpression::operator==(const SelectExpression& o) const {
  return selector == o.selector && variants == o.variants && default_variant == o.default_variant;
}

struct Attribute {
  std::string id;
  Pattern value;
  bool operator==(const Attribute&) const = default;
};

struct Message {
  std::string id;
  std::optional<Pattern> value;
  std::vector<Attribute> attributes;
  bool operator==(const Message&) const = default;
};

struct Term {
  std::string id;  // without the leading "-"
  Pattern value;
  std::vector<Attribute> attributes;
  bool operator==(const Term&) const = default;
};

struct Resource {
  std::vector<Message> messages;  // in source order, duplicates included
  std::vector<Term> terms;        // likewise
  // One per entry that did not parse, at most kMaxReportedErrors and then one line counting the
  // rest; empty for a clean text.
  std::vector<std::string> errors;
};

// Placeables (and argument lists) nest at most this deep; deeper is an error of the entry.
inline constexpr std::size_t kMaxNesting = 100;
inline constexpr std::size_t kMaxReportedErrors = 100;

Resource parse(std::string_view text);

using Args = std::vector<std::pair<std::string, std::string>>;

class Intl;

// Messages and terms of one locale. Immutable after building, so formatting is safe from many
// threads.
class Bundle {
 public:
  explicit Bundle(std::string locale);

  const std::string& locale() const { return locale_; }

  // Adds every message and term; an id that is already present keeps its first definition and
  // gives one error text per such id.
  std::vector<std::string> add_resource(Resource resource);
  // Adds every message and term, replacing those of the same id.
  void add_resource_overriding(Resource resource);

  const Message* message(std::string_view id) const;
  const Term* term(std::string_view id) const;  // id without the leading "-"
  std::size_t size() const { return messages_.size(); }

  // Formats a pattern. Problems (unknown variable, message, term or function, a cycle, too many
  // placeables, a bad function argument) are appended to `errors` and leave a fallback text in
  // place of the placeable.
  std::string format_pattern(const Pattern& pattern, const Args* args, std::vector<std::string>& errors) const;

 private:
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
  };
  struct Format;

  std::string locale_;
  std::unordered_map<std::string, Message, Hash, std::equal_to<>> messages_;
  std::unordered_map<std::string, Term, Hash, std::equal_to<>> terms_;
  std::shared_ptr<Intl> intl_;  // number formats and plural rules of the locale
};

}  // namespace dolna_localize::fluent
