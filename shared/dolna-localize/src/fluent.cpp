// Bundles and the resolution of patterns.
#include "fluent.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "fluent_intl.hpp"

namespace dolna_localize::fluent {
namespace {

// Formatting stops evaluating expressions past this many, so that a text referring to other
// messages many times over cannot blow up.
constexpr std::size_t kMaxPlaceables = 100;

// What an expression evaluates to.
struct Value {
  enum class Kind { Text, Number, None } kind = Kind::None;
  // Text: the text. Number: the number as written. None: the reference shown in braces in its
  // place ("$name", "-term"); empty when nothing is shown.
  std::string text;
  NumberOptions options;       // Number
  bool from_argument = false;  // Text given by the caller, which may stand for a number

  static Value none(std::string shown) { return {Kind::None, std::move(shown), {}, false}; }
  static Value plain(std::string text) { return {Kind::Text, std::move(text), {}, false}; }
  static Value number(std::string text) {
    Value v{Kind::Number, std::move(text), {}, false};
    // Keeps a written ".0" alive: "1.0" records 1, so it is shown and classed with one fraction
    // digit, not as "1".
    v.options.written_fraction = fraction_digits(v.text);
    return v;
  }
};

using Params = std::vector<std::pair<std::string, Value>>;

// A string literal does not get from_argument, so a quoted "5" stays text even where a caller's
// "5" would become a number.
Value literal_value(const std::variant<StringLiteral, NumberLiteral>& literal) {
  if (const auto* s = std::get_if<StringLiteral>(&literal)) return Value::plain(s->value);
  return Value::number(std::get<NumberLiteral>(literal).text);
}

// Lookup arguments are texts; one written like a number literal takes part in selection and in
// NUMBER as that number, with the fraction digits it was written with ("1.0" is not "1").
Value as_number_if_written_so(Value v) {
  if (v.kind == Value::Kind::Text && v.from_argument && is_number_text(v.text)) return Value::number(std::move(v.text));
  return v;
}

// Accepts one to three digits worth 0 to 100: "2" gives 2, while "2.0", "-1", "101" and "0002"
// give nullopt. The length check comes first so that stoi cannot overflow.
std::optional<int> digits_option(const Value& v) {
  if (v.kind == Value::Kind::None || v.text.empty() || v.text.size() > 3) return std::nullopt;
  if (!std::all_of(v.text.begin(), v.text.end(), [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
  const int n = std::stoi(v.text);
  return n <= 100 ? std::optional<int>(n) : std::nullopt;
}

std::optional<Grouping> grouping_option(const Value& v) {
  if (v.text == "false") return Grouping::Off;
  if (v.text == "true" || v.text == "auto") return Grouping::Auto;
  if (v.text == "always") return Grouping::Always;
  if (v.text == "min2") return Grouping::Min2;
  return std::nullopt;
}

}  // namespace

// locale_ is declared before intl_, so it is already set when Intl is built from it. Holding Intl
// by shared_ptr lets copies of a bundle share one set of cached formatters.
Bundle::Bundle(std::string locale) : locale_(std::move(locale)), intl_(std::make_shared<Intl>(locale_)) {}

namespace {

// Adds entries by id: a repeated id keeps the first definition and gives an error text naming it
// (`shown` + id), or with `replace` the last one wins silently.
template <class Map, class Entry>
void add_entries(Map& map, std::vector<Entry>& entries, bool replace, std::string_view what, std::string_view shown,
                 std::vector<std::string>& errors) {
  for (auto& entry : entries) {
    // Copied before the entry is moved into the map, since the move takes the entry's own id with
    // it; the copy serves as the key and in the error text.
    std::string id = entry.id;
    if (replace) {
      map.insert_or_assign(std::move(id), std::move(entry));
    } else if (!map.try_emplace(id, std::move(entry)).second) {
      errors.push_back(fmt::format("{} \"{}{}\" is defined more than once; the first definition stays", what, shown, id));
    }
  }
}

}  // namespace

// Messages and terms live in separate maps, so message "brand" and term "-brand" do not clash.
std::vector<std::string> Bundle::add_resource(Resource resource) {
  std::vector<std::string> errors;
  add_entries(messages_, resource.messages, false, "message", "", errors);
  add_entries(terms_, resource.terms, false, "term", "-", errors);
  return errors;
}

void Bundle::add_resource_overriding(Resource resource) {
  std::vector<std::string> none;
  add_entries(messages_, resource.messages, true, "message", "", none);
  add_entries(terms_, resource.terms, true, "term", "-", none);
}

const Message* Bundle::message(std::string_view id) const {
  const auto it = messages_.find(id);
  return it == messages_.end() ? nullptr : &it->second;
}

const Term* Bundle::term(std::string_view id) const {
  const auto it = terms_.find(id);
  return it == terms_.end() ? nullptr : &it->second;
}

// State of one formatting run. The methods recurse: pattern() evaluates its placeables with
// eval(), and references and chosen variants come back to pattern() through resolve(). Problems
// from every depth land in the caller's error list.
struct Bundle::Format {
  const Bundle& bundle;
  const Args* args;
  std::vector<std::string>& errors;
  const Params* params = nullptr;  // inside a term: its arguments, and nothing else
  // Patterns being written now, outermost first. They are told apart by address, so references
  // must lead to the bundle's own patterns and not to copies.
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
      } else {
        write(eval(std::get<Expression>(element)), out);
      }
    }
    stack.pop_back();
  }

  std::string resolve(const Pattern& p) {
    std::string out;
    pattern(p, out);
    return out;
  }

  void write(const Value& v, std::string& out) const {
    switch (v.kind) {
      case Value::Kind::Text: out += v.text; break;
      case Value::Kind::Number: out += bundle.intl_->format(v.text, v.options).value_or(v.text); break;
      case Value::Kind::None:
        if (!v.text.empty()) {
          out += '{';
          out += v.text;
          out += '}';
        }
        break;
    }
  }

  Value eval(const Expression& e) {
    // The count spans the whole run, nested expressions included: a select on $n costs two, itself
    // and its selector. The 101st evaluation reports the error, once; it and later ones give an
    // empty None, which writes nothing, while plain text is still written.
    if (++placeables > kMaxPlaceables) {
      if (placeables == kMaxPlaceables + 1) errors.push_back(fmt::format("Too many placeables (more than {})", kMaxPlaceables));
      return Value::none({});
    }
    return std::visit([&](const auto& x) { return eval_node(x); }, static_cast<const Expression::variant&>(e));
  }

  Value eval_node(const StringLiteral& s) { return Value::plain(s.value); }
  Value eval_node(const NumberLiteral& n) { return Value::number(n.text); }

  Value eval_node(const VariableRef& var) {
    // params is set inside any referenced term, even one given no arguments, so the caller's args
    // stay invisible there.
    if (params) {
      // Inside a term only its own arguments count; one it was not given is no error.
      for (const auto& [name, value] : *params) {
        if (name == var.name) return value;
      }
      return Value::none("$" + var.name);
    }
    if (args) {
      for (const auto& [name, value] : *args) {
        if (name == var.name) {
          Value v = Value::plain(value);
          // Lets a caller's "5" count as a number in selection and NUMBER, while a bare placeable
          // still prints it as given, without locale formatting.
          v.from_argument = true;
          return v;
        }
      }
    }
    errors.push_back(fmt::format("Unknown variable: ${}", var.name));
    return Value::none("$" + var.name);
  }

  // The result is text, so a message reading "5" selects as text, not as a number. params is left
  // alone: a message referred to from within a term still sees only that term's arguments.
  Value eval_node(const MessageRef& ref) {
    const Message* m = bundle.message(ref.id);
    if (!m) {
      errors.push_back(fmt::format("Unknown message: {}", ref.id));
      return Value::none(ref.id);
    }
    if (!ref.attribute.empty()) {
      const Attribute* a = find_attribute(m->attributes, ref.attribute);
      if (!a) {
        errors.push_back(fmt::format("Unknown attribute: {}.{}", ref.id, ref.attribute));
        return Value::none(fmt::format("{}.{}", ref.id, ref.attribute));
      }
      return Value::plain(resolve(a->value));
    }
    if (!m->value) {
      errors.push_back(fmt::format("No value: {}", ref.id));
      return Value::none(ref.id);
    }
    return Value::plain(resolve(*m->value));
  }

  Value eval_node(const TermRef& ref) {
    const Term* t = bundle.term(ref.id);
    if (!t) {
      errors.push_back(fmt::format("Unknown term: -{}", ref.id));
      return Value::none("-" + ref.id);
    }
    const Pattern* p = &t->value;
    if (!ref.attribute.empty()) {
      const Attribute* a = find_attribute(t->attributes, ref.attribute);
      if (!a) {
        errors.push_back(fmt::format("Unknown attribute: -{}.{}", ref.id, ref.attribute));
        return Value::none(fmt::format("-{}.{}", ref.id, ref.attribute));
      }
      p = &a->value;
    }
    // A term sees the named arguments of its reference only; positional ones are ignored.
    Params local;
    if (ref.arguments) {
      for (const auto& named : ref.arguments->named) local.emplace_back(named.name, literal_value(named.value));
    }
    // local must outlive resolve(), as params points at it. The previous pointer is put back so
    // that, after a nested term, the rest of the outer term sees its own arguments again.
    const Params* outer = std::exchange(params, &local);
    Value v = Value::plain(resolve(*p));
    params = outer;
    return v;
  }

  Value eval_node(const FunctionRef& f) {
    std::vector<Value> positional;
    positional.reserve(f.arguments.positional.size());
    // Arguments are evaluated before the name is checked, so an unknown function also reports the
    // problems of its arguments and uses up placeables for them.
    for (const auto& arg : f.arguments.positional) positional.push_back(eval(arg));
    if (f.name == "NUMBER") return number_function(positional, f.arguments.named);
    errors.push_back(fmt::format("Unknown function: {}()", f.name));
    return Value::none(f.name + "()");
  }

  Value number_function(const std::vector<Value>& positional, const std::vector<NamedArgument>& named) {
    // The argument was dealt with where it was evaluated, so no second error is added here; a
    // missing $n shows as {NUMBER($n)}.
    if (!positional.empty() && positional.front().kind == Value::Kind::None) {
      const std::string& inner = positional.front().text;
      return Value::none(inner.empty() ? "NUMBER()" : fmt::format("NUMBER({})", inner));
    }
    // Only the first positional argument is used. A number from an inner NUMBER keeps its options,
    // which the named ones below override one by one. A quoted "5" is refused, being text that no
    // caller gave.
    Value n = positional.empty() ? Value::none({}) : as_number_if_written_so(positional.front());
    if (n.kind != Value::Kind::Number) {
      errors.emplace_back("Invalid argument to NUMBER");
      return Value::none("NUMBER()");
    }
    // Unknown option names leave valid true and are passed over; when a valid option is repeated,
    // the last one counts.
    for (const auto& option : named) {
      const Value v = literal_value(option.value);
      bool valid = true;
      if (option.name == "minimumFractionDigits") {
        n.options.min_fraction = digits_option(v);
        valid = n.options.min_fraction.has_value();
      } else if (option.name == "maximumFractionDigits") {
        n.options.max_fraction = digits_option(v);
        valid = n.options.max_fraction.has_value();
      } else if (option.name == "useGrouping") {
        const auto grouping = grouping_option(v);
        valid = grouping.has_value();
        if (grouping) n.options.grouping = *grouping;
      }
      if (!valid) {
        errors.push_back(fmt::format("Invalid value of the NUMBER option {}: {}", option.name, v.text));
        return Value::none("NUMBER()");
      }
    }
    // Checked after the loop because the two options may come in either order, or one of them from
    // an inner NUMBER.
    if (n.options.min_fraction && n.options.max_fraction && *n.options.min_fraction > *n.options.max_fraction) {
      errors.emplace_back("NUMBER: minimumFractionDigits is above maximumFractionDigits");
      return Value::none("NUMBER()");
    }
    return n;
  }

  Value eval_node(const SelectExpression& select) {
    const Value selector = as_number_if_written_so(eval(*select.selector));
    return Value::plain(resolve(choose(select, selector).value));
  }

  // Exact keys first (a text equal to an identifier key, a number equal to a numeric key), then
  // the number's plural category, else the default variant.
  const Variant& choose(const SelectExpression& select, const Value& selector) const {
    const auto& variants = select.variants;
    if (selector.kind == Value::Kind::Number) {
      // Numeric keys compare by value: the selector "1.0" picks [1], as both become "1".
      const std::string value = canonical_number(selector.text);
      for (const auto& v : variants) {
        if (v.key.numeric && canonical_number(v.key.name) == value) return v;
      }
      // The category depends on the fraction digits shown, so the text as written and its options
      // are passed, not the canonical form: in English "1" is "one" but "1.0" is "other".
      const std::string category = bundle.intl_->plural_category(selector.text, selector.options);
      for (const auto& v : variants) {
        if (!v.key.numeric && v.key.name == category) return v;
      }
    } else if (selector.kind == Value::Kind::Text) {
      for (const auto& v : variants) {
        if (!v.key.numeric && v.key.name == selector.text) return v;
      }
    }
    // A None selector comes straight here, others when no key fits. Relies on default_variant
    // being a valid index into variants.
    return variants[select.default_variant];
  }

  static const Attribute* find_attribute(const std::vector<Attribute>& attributes, std::string_view id) {
    const auto it = std::find_if(attributes.begin(), attributes.end(), [&](const Attribute& a) { return a.id == id; });
    return it == attributes.end() ? nullptr : &*it;
  }
};

std::string Bundle::format_pattern(const Pattern& pattern, const Args* args, std::vector<std::string>& errors) const {
  // The common case: a plain text.
  if (pattern.elements.size() == 1) {
    // Returns a copy without setting up a Format: a lone text cannot form a cycle, use up
    // placeables or report an error.
    if (const auto* text = std::get_if<std::string>(&pattern.elements.front())) return *text;
  }
  std::string out;
  // Each call gets its own stack and placeable count, so concurrent calls on one bundle do not
  // mix. params starts null, which makes args visible at the top level.
  Format f{*this, args, errors};
  f.pattern(pattern, out);
  return out;
}

}  // namespace dolna_localize::fluent
