#pragma once
// The part of the Fluent syntax that the catalogues and their overrides use: messages with
// single- or multi-line values, attributes, comments, and placeables holding variables, string
// and number literals or references to other messages. Terms, selectors and function calls are
// reported as parse errors.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

namespace dolna_localize::fluent {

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
using Expression = std::variant<VariableRef, StringLiteral, NumberLiteral, MessageRef>;

// A run of text or a placeable.
using PatternElement = std::variant<std::string, Expression>;
struct Pattern {
  std::vector<PatternElement> elements;
  bool operator==(const Pattern&) const = default;
};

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

struct Resource {
  std::vector<Message> messages;  // in source order, duplicates included
  std::vector<std::string> errors;  // one per entry that did not parse; empty for a clean text
};

Resource parse(std::string_view text);

using Args = std::vector<std::pair<std::string, std::string>>;

// Messages of one locale. Immutable after building, so formatting is safe from many threads.
class Bundle {
 public:
  explicit Bundle(std::string locale) : locale_(std::move(locale)) {}

  const std::string& locale() const { return locale_; }

  // Adds every message; an id that is already present keeps its first definition and gives one
  // error text per such id.
  std::vector<std::string> add_resource(Resource resource);
  // Adds every message, replacing messages of the same id.
  void add_resource_overriding(Resource resource);

  const Message* message(std::string_view id) const;
  std::size_t size() const { return messages_.size(); }

  // Formats a pattern. Problems (unknown variable or message, a cycle, too many placeables) are
  // appended to `errors` and leave a fallback text in place of the placeable.
  std::string format_pattern(const Pattern& pattern, const Args* args, std::vector<std::string>& errors) const;

 private:
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
  };
  struct Format;

  std::string locale_;
  std::unordered_map<std::string, Message, Hash, std::equal_to<>> messages_;
};

}  // namespace dolna_localize::fluent
