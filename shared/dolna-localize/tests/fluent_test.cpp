// The Fluent subset: parsing, error recovery and formatting.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <random>
#include <string>
#include <string_view>

#include "catalogues.hpp"
#include "fluent.hpp"

namespace dolna_localize::fluent {
namespace {

Pattern text(std::string s) { return Pattern{{PatternElement{std::move(s)}}}; }

const Message* find(const Resource& r, std::string_view id) {
  for (const auto& m : r.messages) {
    if (m.id == id) return &m;
  }
  return nullptr;
}

// Formats the value of `id` in a bundle built from `source`.
std::string format(std::string_view source, std::string_view id, const Args* args = nullptr,
                   std::vector<std::string>* errors_out = nullptr) {
  auto resource = parse(source);
  EXPECT_TRUE(resource.errors.empty()) << resource.errors.front();
  Bundle bundle{"es-PE"};
  bundle.add_resource(std::move(resource));
  const Message* m = bundle.message(id);
  EXPECT_TRUE(m && m->value) << id;
  if (!m || !m->value) return {};
  std::vector<std::string> errors;
  auto out = bundle.format_pattern(*m->value, args, errors);
  if (errors_out) *errors_out = errors;
  return out;
}

TEST(FluentParse, OneMessagePerLineWithCommentsAndBlankLines) {
  const auto r = parse(
      "# title\n"
      "## group\n"
      "### resource\n"
      "#\n"
      "\n"
      "hello = Hola mundo\n"
      "   \n"
      "melvo-x-2 = texto con = y · marcas…\n"
      "last=sin espacios");
  ASSERT_TRUE(r.errors.empty()) << r.errors.front();
  ASSERT_EQ(r.messages.size(), 3u);
  EXPECT_EQ(r.messages[0], (Message{"hello", text("Hola mundo"), {}}));
  EXPECT_EQ(r.messages[1], (Message{"melvo-x-2", text("texto con = y · marcas…"), {}}));
  EXPECT_EQ(r.messages[2], (Message{"last", text("sin espacios"), {}}));
}

TEST(FluentParse, TrailingSpacesAreTrimmedAndLeadingOnesSkipped) {
  const auto r = parse("a =    x y   \nb = \tz\n");
  ASSERT_TRUE(r.errors.empty());
  EXPECT_EQ(r.messages[0].value, text("x y"));
  EXPECT_EQ(r.messages[1].value, text("\tz"));  // only spaces count as blank
}

TEST(FluentParse, WindowsLineEnds) {
  const auto r = parse("a = uno\r\nb = dos\r\n    tres\r\n");
  ASSERT_TRUE(r.errors.empty());
  EXPECT_EQ(r.messages[0].value, text("uno"));
  EXPECT_EQ(r.messages[1].value, text("dos\ntres"));
}

TEST(FluentParse, MultiLineValuesLoseTheirCommonIndent) {
  const auto r = parse(
      "block =\n"
      "    first\n"
      "      second\n"
      "\n"
      "    third\n"
      "inline = start\n"
      "  more\n"
      "next = x\n");
  ASSERT_TRUE(r.errors.empty()) << r.errors.front();
  EXPECT_EQ(find(r, "block")->value, text("first\n  second\n\nthird"));
  EXPECT_EQ(find(r, "inline")->value, text("start\nmore"));
  EXPECT_EQ(find(r, "next")->value, text("x"));
}

TEST(FluentParse, Attributes) {
  const auto r = parse(
      "button = Guardar\n"
      "    .title = Guarda el proyecto\n"
      "    .key = S\n"
      "only-attrs =\n"
      "    .label = Etiqueta\n");
  ASSERT_TRUE(r.errors.empty()) << r.errors.front();
  const auto* button = find(r, "button");
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(button->value, text("Guardar"));
  ASSERT_EQ(button->attributes.size(), 2u);
  EXPECT_EQ(button->attributes[0], (Attribute{"title", text("Guarda el proyecto")}));
  EXPECT_EQ(button->attributes[1], (Attribute{"key", text("S")}));
  const auto* only = find(r, "only-attrs");
  ASSERT_NE(only, nullptr);
  EXPECT_FALSE(only->value.has_value());
  ASSERT_EQ(only->attributes.size(), 1u);
}

TEST(FluentParse, Placeables) {
  const auto r = parse(
      "a = Hola, { $name }!\n"
      "b = {$count} elementos\n"
      "c = { \"{\" } llaves { \"}\" } y { \"\\u00E1\\\\\\\"\" }\n"
      "d = { -3.50 } y { 12 }\n"
      "e = ver { a } y { button.title }\n"
      "f = { { $x } }\n"
      "g = {\n"
      "      $multi\n"
      "    }\n");
  ASSERT_TRUE(r.errors.empty()) << r.errors.front();
  EXPECT_EQ(find(r, "a")->value,
            (Pattern{{std::string("Hola, "), Expression{VariableRef{"name"}}, std::string("!")}}));
  EXPECT_EQ(find(r, "b")->value, (Pattern{{Expression{VariableRef{"count"}}, std::string(" elementos")}}));
  EXPECT_EQ(find(r, "c")->value,
            (Pattern{{Expression{StringLiteral{"{"}}, std::string(" llaves "), Expression{StringLiteral{"}"}},
                      std::string(" y "), Expression{StringLiteral{"á\\\""}}}}));
  EXPECT_EQ(find(r, "d")->value,
            (Pattern{{Expression{NumberLiteral{"-3.50"}}, std::string(" y "), Expression{NumberLiteral{"12"}}}}));
  EXPECT_EQ(find(r, "e")->value, (Pattern{{std::string("ver "), Expression{MessageRef{"a", ""}}, std::string(" y "),
                                            Expression{MessageRef{"button", "title"}}}}));
  EXPECT_EQ(find(r, "f")->value, (Pattern{{Expression{VariableRef{"x"}}}}));
  EXPECT_EQ(find(r, "g")->value, (Pattern{{Expression{VariableRef{"multi"}}}}));
}

struct BadCase {
  const char* name;
  const char* source;
  const char* error_part;  // part of the first error text
};

class FluentParseErrors : public ::testing::TestWithParam<BadCase> {};

TEST_P(FluentParseErrors, AreReportedWithTheLine) {
  const auto& c = GetParam();
  const auto r = parse(c.source);
  ASSERT_FALSE(r.errors.empty()) << c.name;
  EXPECT_NE(r.errors.front().find(c.error_part), std::string::npos) << c.name << ": " << r.errors.front();
  EXPECT_EQ(r.errors.front().rfind("line ", 0), 0u) << r.errors.front();
}

INSTANTIATE_TEST_SUITE_P(
    Table, FluentParseErrors,
    ::testing::Values(
        BadCase{"missing equals", "ok = 1\nbroken value\n", "line 2: expected \"=\""},
        BadCase{"no value", "empty =\n", "neither a value nor attributes"},
        BadCase{"no value at end", "empty =", "neither a value nor attributes"},
        BadCase{"comment without space", "#comment\n", "comment sigil"},
        BadCase{"four sigils", "#### x\n", "comment sigil"},
        BadCase{"indented start", "  indented = x\n", "expected a message"},
        BadCase{"digit start", "1abc = x\n", "expected a message"},
        BadCase{"unclosed placeable", "a = { $name\n", "line 1: unterminated placeable"},
        BadCase{"unclosed at end", "a = { $name", "unterminated placeable"},
        BadCase{"stray closing brace", "a = x } y\n", "unbalanced"},
        BadCase{"empty placeable", "a = { }\n", "expected an expression"},
        BadCase{"dollar without name", "a = { $ }\n", "variable name"},
        BadCase{"unterminated string", "a = { \"abc }\n", "unterminated string"},
        BadCase{"bad escape", "a = { \"\\n\" }\n", "unknown escape"},
        BadCase{"bad unicode escape", "a = { \"\\u12G4\" }\n", "unicode escape"},
        BadCase{"bad number", "a = { 1. }\n", "digit"},
        BadCase{"term", "-brand = Melvo\n", "terms are not supported"},
        BadCase{"term reference", "a = { -brand }\n", "terms are not supported"},
        BadCase{"selector", "a = { $n ->\n   *[other] x\n}\n", "selectors are not supported"},
        BadCase{"function", "a = { NUMBER($n) }\n", "function calls are not supported"},
        BadCase{"attribute without name", "a = x\n    . = y\n", "attribute name"},
        BadCase{"attribute without value", "a = x\n    .title =\n", "has no value"},
        BadCase{"attribute without equals", "a = x\n    .title y\n", "\"=\" after the attribute"}),
    [](const auto& info) {
      std::string name = info.param.name;
      for (char& ch : name) {
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      }
      return name;
    });

TEST(FluentParse, RecoversAfterABrokenEntry) {
  const auto r = parse(
      "good = uno\n"
      "bad = { $x\n"
      "   still junk\n"
      "also-good = dos\n"
      "?? junk\n"
      "# comment\n"
      "third = tres\n");
  EXPECT_EQ(r.errors.size(), 2u);
  EXPECT_NE(r.errors[1].find("line 5"), std::string::npos) << r.errors[1];
  ASSERT_EQ(r.messages.size(), 3u);
  EXPECT_EQ(r.messages[1].id, "also-good");
  EXPECT_EQ(r.messages[2].id, "third");
}

TEST(FluentParse, EmptyAndCommentOnlyTextsAreClean) {
  EXPECT_TRUE(parse("").errors.empty());
  EXPECT_TRUE(parse("\n\n   \n").messages.empty());
  EXPECT_TRUE(parse("# only\n# comments").errors.empty());
}

TEST(FluentBundle, FirstDefinitionStaysAndEachDuplicateIsReported) {
  Bundle bundle{"es-PE"};
  const auto errors = bundle.add_resource(parse("a = uno\nb = dos\na = otro\na = tercero\n"));
  EXPECT_EQ(errors.size(), 2u);
  EXPECT_NE(errors.front().find("\"a\""), std::string::npos);
  std::vector<std::string> format_errors;
  EXPECT_EQ(bundle.format_pattern(*bundle.message("a")->value, nullptr, format_errors), "uno");
  EXPECT_EQ(bundle.size(), 2u);
}

TEST(FluentBundle, OverridingReplacesMessagesOfTheSameId) {
  Bundle bundle{"es-PE"};
  bundle.add_resource(parse("a = uno\nb = dos\n"));
  bundle.add_resource_overriding(parse("a = nuevo\nc = tres\n"));
  std::vector<std::string> errors;
  EXPECT_EQ(bundle.format_pattern(*bundle.message("a")->value, nullptr, errors), "nuevo");
  EXPECT_EQ(bundle.format_pattern(*bundle.message("b")->value, nullptr, errors), "dos");
  EXPECT_EQ(bundle.format_pattern(*bundle.message("c")->value, nullptr, errors), "tres");
  EXPECT_TRUE(errors.empty());
  EXPECT_EQ(bundle.message("zzz"), nullptr);
}

TEST(FluentFormat, VariablesAreInsertedWithoutIsolationMarks) {
  const Args args{{"name", "Ana"}, {"count", "3"}};
  std::vector<std::string> errors;
  EXPECT_EQ(format("m = Hola, { $name }: { $count } notas\n", "m", &args, &errors), "Hola, Ana: 3 notas");
  EXPECT_TRUE(errors.empty());
}

TEST(FluentFormat, MissingVariableLeavesTheFallbackAndAnError) {
  std::vector<std::string> errors;
  EXPECT_EQ(format("m = Hola, { $name }!\n", "m", nullptr, &errors), "Hola, {$name}!");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0], "Unknown variable: $name");
  const Args other{{"nombre", "x"}};
  EXPECT_EQ(format("m = Hola, { $name }!\n", "m", &other, &errors), "Hola, {$name}!");
}

TEST(FluentFormat, LiteralsAndReferences) {
  const char* source =
      "brand = Melvo\n"
      "    .short = M\n"
      "m = { \"«\" }{ brand }{ \"»\" } ({ brand.short }) { 7 }\n"
      "with-var = { greeting }\n"
      "greeting = hola { $name }\n";
  std::vector<std::string> errors;
  EXPECT_EQ(format(source, "m", nullptr, &errors), "«Melvo» (M) 7");
  EXPECT_TRUE(errors.empty());
  const Args args{{"name", "Ana"}};
  EXPECT_EQ(format(source, "with-var", &args, &errors), "hola Ana");
  EXPECT_TRUE(errors.empty());
}

TEST(FluentFormat, BrokenReferencesFallBack) {
  const char* source =
      "attrs-only =\n"
      "    .a = x\n"
      "m = [{ nope }] [{ attrs-only }] [{ attrs-only.b }] [{ attrs-only.a }]\n";
  std::vector<std::string> errors;
  EXPECT_EQ(format(source, "m", nullptr, &errors), "[{nope}] [{attrs-only}] [{attrs-only.b}] [x]");
  EXPECT_EQ(errors, (std::vector<std::string>{"Unknown message: nope", "No value: attrs-only",
                                              "Unknown attribute: attrs-only.b"}));
}

TEST(FluentFormat, CyclesAreCutOff) {
  std::vector<std::string> errors;
  EXPECT_EQ(format("a = <{ b }>\nb = [{ a }]\n", "a", nullptr, &errors), "<[{???}]>");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0], "Cyclic reference");
}

TEST(FluentFormat, ExpansionIsBounded) {
  // Each level references the one below ten times: 10^6 expansions if nothing stopped it.
  std::string source = "l0 = x\n";
  for (int level = 1; level <= 6; ++level) {
    source += "l" + std::to_string(level) + " =";
    for (int i = 0; i < 10; ++i) source += " { l" + std::to_string(level - 1) + " }";
    source += "\n";
  }
  std::vector<std::string> errors;
  const auto out = format(source, "l6", nullptr, &errors);
  EXPECT_LT(out.size(), 1000u);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("Too many placeables"), std::string::npos);
}

bool is_identifier(const std::string& id) {
  if (id.empty() || !std::isalpha(static_cast<unsigned char>(id[0]))) return false;
  return std::all_of(id.begin(), id.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_';
  });
}

// Override files are written by hand: damaged text must give errors, never a crash or a hang.
TEST(FluentParse, DamagedTextNeverBreaksTheParser) {
  const std::string_view source = builtin_catalogues()[0].text;
  std::mt19937 rng(12345);
  const std::string specials = "{}[]*.$#-=\"\\ \n\r\t";
  for (std::size_t cut = 0; cut <= source.size(); cut += 7) {
    const auto r = parse(source.substr(0, cut));
    for (const auto& m : r.messages) ASSERT_TRUE(is_identifier(m.id)) << m.id;
  }
  for (int round = 0; round < 300; ++round) {
    std::string text(source.substr(0, 1500));
    for (int i = 0; i < 20; ++i) {
      const std::size_t at = rng() % text.size();
      if (rng() % 2) {
        text[at] = specials[rng() % specials.size()];
      } else {
        text[at] = static_cast<char>(rng() % 256);
      }
    }
    Bundle bundle{"es-PE"};
    auto r = parse(text);
    for (const auto& m : r.messages) ASSERT_TRUE(is_identifier(m.id)) << m.id;
    bundle.add_resource(std::move(r));
    const Args args{{"name", "x"}};
    for (const auto& m : parse(text).messages) {
      if (!m.value) continue;
      std::vector<std::string> errors;
      (void)bundle.format_pattern(*m.value, &args, errors);
    }
  }
}

}  // namespace
}  // namespace dolna_localize::fluent
