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

// Exercises the Fluent parser and the Bundle that resolves its patterns, from single lines up to
// randomly damaged input. Parse tests compare the resulting tree with hand-built nodes, while
// format tests run source text through parse, add_resource and format_pattern, then compare both
// the output and the error list. Neither stage gives up on bad input: the parser drops a broken
// entry and goes on, and the formatter puts a readable fallback where a value is missing. Two
// tables, one of broken sources and one of resolved messages, cover the many small rules and can
// be extended by adding a row.
Pattern text(std::string s) { return Pattern{{PatternElement{std::move(s)}}}; }

// Searches the messages in order and returns the first match, or null if there is none; terms are
// not searched. The pointer refers into the Resource, so it is valid only while that object lives
// and its message list stays unchanged.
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
  // The streamed part of a gtest assertion is evaluated only when the check fails, so front() is
  // not called on an empty list. The same pattern recurs throughout these tests.
  EXPECT_TRUE(resource.errors.empty()) << resource.errors.front();
  Bundle bundle{"es-PE"};
  bundle.add_resource(std::move(resource));
  const Message* m = bundle.message(id);
  EXPECT_TRUE(m && m->value) << id;
  // The check above is non-fatal, because ASSERT macros cannot be used in a function returning a
  // string. This return avoids dereferencing a missing message or value.
  if (!m || !m->value) return {};
  std::vector<std::string> errors;
  auto out = bundle.format_pattern(*m->value, args, errors);
  // Assigned rather than appended, so a caller that reuses one vector for several calls sees the
  // errors of the latest call only.
  if (errors_out) *errors_out = errors;
  return out;
}

// Covers the loose parts of the line format: a lone "#" is a comment, a line of spaces counts as
// blank, spaces around the equals sign are optional and the last line needs no line end. Only the
// first "=" separates id from value, so "texto con = y" keeps its own.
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

// The carriage return belongs to the line end and must not reach the value. Inside a multi-line
// value each CRLF becomes a plain "\n".
TEST(FluentParse, WindowsLineEnds) {
  const auto r = parse("a = uno\r\nb = dos\r\n    tres\r\n");
  ASSERT_TRUE(r.errors.empty());
  EXPECT_EQ(r.messages[0].value, text("uno"));
  EXPECT_EQ(r.messages[1].value, text("dos\ntres"));
}

// The smallest indent of the continuation lines is removed from all of them. In "block" the
// indents are 4, 6 and 4, so 4 are cut and "second" keeps 2. The empty line stays in the value but
// does not count towards the minimum, which would otherwise be 0. Text that starts on the line of
// the equals sign has no indent to compare, so "more" simply loses its own.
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
  // An entry with attributes but no text has an empty optional, not an empty pattern. The
  // formatter relies on that difference to report "No value" for such a message.
  EXPECT_FALSE(only->value.has_value());
  ASSERT_EQ(only->attributes.size(), 1u);
}

// References are stored by name and not looked up while parsing, so "button.title" is accepted
// although no such message exists in this source. Number literals keep their spelling, with
// "-3.50" staying text, since the written digits matter for display later. Nested braces as in "f"
// collapse to the inner expression, and line breaks are allowed inside braces, as in "g".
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

// A test name from a case's description.
std::string case_name(std::string name) {
  // gtest accepts only letters, digits and underscores in a parameter name, so "en 1.5" becomes
  // "en_1_5". Names must still differ after the replacement, because duplicates are refused when
  // the tests are registered.
  for (char& ch : name) {
    // The cast is required: isalnum has undefined behaviour for negative values, and a byte of an
    // accented letter is negative where char is signed.
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  }
  return name;
}

// One row of the table of sources that must be refused.
struct BadCase {
  const char* name;
  // May hold good entries before the broken one, which is how a row can check the reported line
  // number.
  const char* source;
  const char* error_part;  // part of the first error text
};

class FluentParseErrors : public ::testing::TestWithParam<BadCase> {};

// Looks only at the first error, so a row is free to cause further ones. The error must begin with
// "line " and contain the row's fragment.
TEST_P(FluentParseErrors, AreReportedWithTheLine) {
  const auto& c = GetParam();
  const auto r = parse(c.source);
  // Fatal, because the next lines read the first element of the list.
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
        BadCase{"term without value", "-brand =\n", "term \"-brand\" has no value"},
        BadCase{"term without name", "- = x\n", "term name"},
        BadCase{"term reference without name", "a = { - }\n", "term name"},
        BadCase{"missing default variant", "a = { $n ->\n   [one] x\n   [other] y\n}\n", "default (*)"},
        BadCase{"two default variants", "a = { $n ->\n  *[one] x\n  *[other] y\n}\n", "only one variant"},
        BadCase{"no variants", "a = { $n ->\n}\n", "at least one variant"},
        BadCase{"variants on the arrow's line", "a = { $n -> *[other] x }\n", "line end after \"->\""},
        BadCase{"closing brace after a variant", "a = { $n ->\n  *[other] x }\n", "must end its line"},
        BadCase{"variant without value", "a = { $n ->\n  *[other]\n}\n", "has no value"},
        BadCase{"bad variant key", "a = { $n ->\n  *[\"x\"] y\n}\n", "variant key"},
        BadCase{"unclosed variant key", "a = { $n ->\n  *[x y\n}\n", "\"]\""},
        BadCase{"message as selector", "a = { b ->\n  *[x] y\n}\n", "a message cannot be a selector"},
        BadCase{"message attribute as selector", "a = { b.c ->\n  *[x] y\n}\n", "message attribute"},
        BadCase{"term value as selector", "a = { -b ->\n  *[x] y\n}\n", "term's value cannot"},
        BadCase{"placeable as selector", "a = { { $n } ->\n  *[x] y\n}\n", "placeable cannot"},
        BadCase{"term attribute as placeable", "a = { -b.c }\n", "can only be a selector"},
        BadCase{"lower-case function", "a = { number($n) }\n", "upper-case"},
        BadCase{"datetime", "a = { DATETIME($d) }\n", "DATETIME"},
        BadCase{"named argument value", "a = { NUMBER($n, style: $s) }\n", "string or a number"},
        BadCase{"named argument twice", "a = { NUMBER($n, a: 1, a: 2) }\n", "given twice"},
        BadCase{"positional after named", "a = { NUMBER(a: 1, $n) }\n", "before named"},
        BadCase{"named argument without name", "a = { NUMBER(\"x\": 1) }\n", "argument name"},
        BadCase{"unclosed arguments", "a = { NUMBER($n }\n", "\")\""},
        BadCase{"arguments at the end", "a = { NUMBER($n", "unterminated argument list"},
        BadCase{"attribute without name", "a = x\n    . = y\n", "attribute name"},
        BadCase{"attribute without value", "a = x\n    .title =\n", "has no value"},
        BadCase{"attribute without equals", "a = x\n    .title y\n", "\"=\" after the attribute"}),
    [](const auto& info) { return case_name(info.param.name); });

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

// A source without entries is valid: the result is empty and carries no error, also when the final
// comment has no line end.
TEST(FluentParse, EmptyAndCommentOnlyTextsAreClean) {
  EXPECT_TRUE(parse("").errors.empty());
  EXPECT_TRUE(parse("\n\n   \n").messages.empty());
  EXPECT_TRUE(parse("# only\n# comments").errors.empty());
}

// The id "a" is defined three times, so there are two errors, one for each definition after the
// first. The rejected ones change neither the stored text nor the size, which stays at 2.
TEST(FluentBundle, FirstDefinitionStaysAndEachDuplicateIsReported) {
  Bundle bundle{"es-PE"};
  const auto errors = bundle.add_resource(parse("a = uno\nb = dos\na = otro\na = tercero\n"));
  EXPECT_EQ(errors.size(), 2u);
  EXPECT_NE(errors.front().find("\"a\""), std::string::npos);
  std::vector<std::string> format_errors;
  EXPECT_EQ(bundle.format_pattern(*bundle.message("a")->value, nullptr, format_errors), "uno");
  EXPECT_EQ(bundle.size(), 2u);
}

// The overriding call merges by id: "a" is replaced, "b" stays because the second resource does
// not mention it, and "c" is added. Looking up an id that nobody defined gives null, so callers
// must check before using the pointer.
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

// Some Fluent implementations wrap inserted values in invisible Unicode direction marks. The exact
// comparison shows that none are added here, so the output can be compared or searched as plain
// text.
TEST(FluentFormat, VariablesAreInsertedWithoutIsolationMarks) {
  const Args args{{"name", "Ana"}, {"count", "3"}};
  std::vector<std::string> errors;
  EXPECT_EQ(format("m = Hola, { $name }: { $count } notas\n", "m", &args, &errors), "Hola, Ana: 3 notas");
  EXPECT_TRUE(errors.empty());
}

// A null argument pointer and a list without the wanted name lead to the same output. The fallback
// is rebuilt from the parsed name, so the spaces written in "{ $name }" disappear.
TEST(FluentFormat, MissingVariableLeavesTheFallbackAndAnError) {
  std::vector<std::string> errors;
  EXPECT_EQ(format("m = Hola, { $name }!\n", "m", nullptr, &errors), "Hola, {$name}!");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0], "Unknown variable: $name");
  const Args other{{"nombre", "x"}};
  EXPECT_EQ(format("m = Hola, { $name }!\n", "m", &other, &errors), "Hola, {$name}!");
}

// Definitions may follow their use: "with-var" refers to "greeting", which comes one line later.
// Arguments pass through a message reference, so $name is found inside "greeting". Terms behave
// differently, as a row of the table further down shows.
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

// One unresolved reference does not stop the rest: each leaves its own fallback, and the errors
// are listed in the order of the text. The last reference succeeds, because an attribute can be
// used even if its message has no value.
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
  // Builds l1 to l6, each a line of ten references to the level below, such as "l1 = { l0 } { l0 }
  // …". The source stays short while the full result would grow tenfold with each level.
  for (int level = 1; level <= 6; ++level) {
    source += "l" + std::to_string(level) + " =";
    for (int i = 0; i < 10; ++i) source += " { l" + std::to_string(level - 1) + " }";
    source += "\n";
  }
  std::vector<std::string> errors;
  const auto out = format(source, "l6", nullptr, &errors);
  EXPECT_LT(out.size(), 1000u);
  // The limit ends the whole formatting run with a single error. Reporting it again for each
  // pending reference would make the list itself grow.
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("Too many placeables"), std::string::npos);
}

// Checks the complete tree of a select expression. The hyphen of a term is syntax and is not part
// of the stored name. A blank line may follow the arrow, and a variant's value may start on its
// own line, where its indent is removed, leaving "el".
TEST(FluentParse, TermsSelectsAndCalls) {
  const auto r = parse(
      "-marca = Melvo\n"
      "    .genero = masculino\n"
      "m = { -marca.genero ->\n"
      "\n"
      "        [femenino] la { -marca(caso: \"x\", n: -1.5) }\n"
      "       *[masculino]\n"
      "            el\n"
      "    } y { NUMBER($n, minimumFractionDigits: 2) }\n");
  ASSERT_TRUE(r.errors.empty()) << r.errors.front();
  ASSERT_EQ(r.terms.size(), 1u);
  EXPECT_EQ(r.terms[0], (Term{"marca", text("Melvo"), {Attribute{"genero", text("masculino")}}}));
  ASSERT_EQ(r.messages.size(), 1u);
  CallArguments term_args{{}, {NamedArgument{"caso", StringLiteral{"x"}}, NamedArgument{"n", NumberLiteral{"-1.5"}}}};
  // The nullopt says that the reference has no argument list at all, which is distinct from a list
  // that is empty. The final 1 is the index of the default variant, the one marked with an
  // asterisk; the flag inside each key says whether the key is a number.
  SelectExpression select{Expression{TermRef{"marca", "genero", std::nullopt}},
                          {Variant{{"femenino", false},
                                   Pattern{{std::string("la "), Expression{TermRef{"marca", "", term_args}}}}},
                           Variant{{"masculino", false}, text("el")}},
                          1};
  // Positional arguments are in the first list and named ones in the second. The option value
  // stays a literal node and is not interpreted by the parser.
  CallArguments number_args{{Expression{VariableRef{"n"}}}, {NamedArgument{"minimumFractionDigits", NumberLiteral{"2"}}}};
  EXPECT_EQ(r.messages[0].value, (Pattern{{Expression{std::move(select)}, std::string(" y "),
                                           Expression{FunctionRef{"NUMBER", number_args}}}}));
}

// A key that reads as a number is flagged as one but keeps its spelling, so "-1.50" is not
// shortened. Spaces inside the brackets are dropped, which turns "[ other ]" into "other". A
// variant's value may itself be a select.
TEST(FluentParse, NumericVariantKeysAndNestedSelects) {
  const auto r = parse(
      "m = { $a ->\n"
      "    [0] { $b ->\n"
      "       *[-1.50] x\n"
      "    }\n"
      "   *[ other ] y\n"
      "}\n");
  ASSERT_TRUE(r.errors.empty()) << r.errors.front();
  const auto& outer = std::get<SelectExpression>(std::get<Expression>(r.messages[0].value->elements[0]));
  ASSERT_EQ(outer.variants.size(), 2u);
  EXPECT_EQ(outer.variants[0].key, (VariantKey{"0", true}));
  EXPECT_EQ(outer.variants[1].key, (VariantKey{"other", false}));
  EXPECT_EQ(outer.default_variant, 1u);
  const auto& inner = std::get<SelectExpression>(std::get<Expression>(outer.variants[0].value.elements[0]));
  EXPECT_EQ(inner.variants[0].key, (VariantKey{"-1.50", true}));
}

// Hostile nesting must end in an error of the entry, never in a stack overflow.
TEST(FluentParse, PlaceablesNestAtMostOneHundredDeep) {
  // For a depth of 2 this gives the entry hola = {{"x"}} followed by a good entry. The second
  // entry shows whether the parser found its way out of the nested one.
  const auto nested = [](std::size_t depth) {
    return "hola = " + std::string(depth, '{') + "\"x\"" + std::string(depth, '}') + "\nnext = ok\n";
  };
  // Exactly the permitted depth must still parse, which together with the next loop fixes the
  // limit from both sides.
  const auto ok = parse(nested(kMaxNesting));
  EXPECT_TRUE(ok.errors.empty()) << ok.errors.front();
  // Starts one level above the limit, then goes far beyond it. The number of errors must stay at
  // one whatever the depth, so the parser has to abandon the entry instead of complaining at each
  // brace.
  for (std::size_t depth : {kMaxNesting + 1, std::size_t{10'000}, std::size_t{600'000}}) {
    const auto r = parse(nested(depth));
    ASSERT_EQ(r.errors.size(), 1u) << depth;
    EXPECT_EQ(r.errors[0], "line 1: placeables nest more than 100 deep");
    ASSERT_EQ(r.messages.size(), 1u);
    EXPECT_EQ(r.messages[0].id, "next");
  }
  // Argument lists count as nesting too.
  std::string calls = "a = { ";
  // Opens 5000 calls inside each other, which the line below closes again. Without a shared depth
  // count, calls could recurse past the limit that holds for braces.
  for (int i = 0; i < 5000; ++i) calls += "F(";
  const auto r = parse(calls + "1" + std::string(5000, ')') + " }\n");
  ASSERT_EQ(r.errors.size(), 1u);
  EXPECT_NE(r.errors[0].find("nest more than 100"), std::string::npos);
}

TEST(FluentParse, ManyBrokenEntriesGiveAShortReport) {
  std::string source;
  for (int i = 0; i < 50'000; ++i) source += "a\n";
  source += "ok = yes\n";
  const auto r = parse(source);
  // The list is capped and one summary line is added after the cap. Of the 50000 broken lines the
  // first 100 are reported one by one, and the summary counts the other 49900. Parsing continues
  // after the cap, so the good entry at the end is still found.
  ASSERT_EQ(r.errors.size(), kMaxReportedErrors + 1);
  EXPECT_EQ(r.errors[99], "line 100: expected \"=\" after the message id \"a\"");
  EXPECT_EQ(r.errors.back(), "49900 more entries with errors");
  ASSERT_EQ(r.messages.size(), 1u);
}

// One row of the formatting table: a source defining "m", the conditions under which it is
// formatted, and the exact result.
struct ResolveCase {
  const char* name;
  // Becomes the locale of the bundle, and with it decides the plural categories and the grouping
  // of digits.
  const char* locale;
  const char* source;
  // Passed by address even if empty, so the rows always use an argument list; the null pointer is
  // covered by the tests above.
  Args args;
  const char* expected;
  // Compared as a whole and in order. An empty list therefore demands that the message resolves
  // without any error.
  std::vector<std::string> errors;
};

class FluentResolve : public ::testing::TestWithParam<ResolveCase> {};

// Each source defines the message "m"; it is formatted in a bundle of the case's locale.
TEST_P(FluentResolve, GivesTheTextAndTheErrors) {
  const auto& c = GetParam();
  auto resource = parse(c.source);
  ASSERT_TRUE(resource.errors.empty()) << resource.errors.front();
  Bundle bundle{c.locale};
  // Repeated ids in a row's source would fail here, before anything is formatted.
  ASSERT_TRUE(bundle.add_resource(std::move(resource)).empty());
  const Message* m = bundle.message("m");
  ASSERT_TRUE(m && m->value);
  std::vector<std::string> errors;
  EXPECT_EQ(bundle.format_pattern(*m->value, &c.args, errors), c.expected);
  EXPECT_EQ(errors, c.errors);
}

// In English "one" is for a whole 1 with no visible fraction, so "1" selects the first variant
// while "1.0" and "0" fall to the default.
constexpr const char* kItemsEn =
    "m = { $n ->\n"
    "    [one] one item\n"
    "   *[other] { $n } items\n"
    "}\n";
// Spanish adds the category "many", which 1000000 selects, giving "1000000 de elementos". The same
// source is also formatted for qu-PE, where "1" takes the default: the categories follow the
// bundle's locale, not the keys present in the text.
constexpr const char* kItemsEs =
    "m = { $n ->\n"
    "    [one] un elemento\n"
    "    [many] { $n } de elementos\n"
    "   *[other] { $n } elementos\n"
    "}\n";
// A term whose value depends on an argument, with an attribute in addition. It deliberately
// defines no message "m", so it can stand in front of kItemsEs in one source.
constexpr const char* kBrand =
    "-marca = { $caso ->\n"
    "        [genitivo] de Melvo\n"
    "       *[nominativo] Melvo\n"
    "    }\n"
    "    .genero = masculino\n";

// Rules worth knowing before a change: a missing $n in kItemsEn gives two errors, one from the
// selector and one from the chosen default. Numeric keys are compared by value and win over
// categories, so "1.00" takes [1] although [one] stands first. A term sees only the arguments
// written in its reference, never those of the caller. Options of NUMBER count for the plural
// choice, so 1 with one fraction digit is "other" in English but still "one" in Spanish. Rounding
// goes away from zero at a half: 2.25 becomes 2.3.
INSTANTIATE_TEST_SUITE_P(
    Table, FluentResolve,
    ::testing::Values(
        // Terms.
        ResolveCase{"term", "es-PE", "-marca = Melvo\nm = compás de { -marca }\n", {}, "compás de Melvo", {}},
        ResolveCase{"term with arguments", "es-PE", "m = Ayuda { -marca(caso: \"genitivo\") }\n-marca = x\n", {},
                    "Ayuda x", {}},
        ResolveCase{"term argument chooses a variant", "es-PE",
                    "-marca = { $caso ->\n    [genitivo] de Melvo\n   *[nominativo] Melvo\n}\n"
                    "m = Ayuda { -marca(caso: \"genitivo\") }\n",
                    {}, "Ayuda de Melvo", {}},
        ResolveCase{"term without its argument takes the default", "es-PE",
                    "-marca = { $caso ->\n    [genitivo] de Melvo\n   *[nominativo] Melvo\n}\nm = { -marca }\n",
                    {{"caso", "genitivo"}}, "Melvo", {}},
        ResolveCase{"term attribute as selector", "es-PE",
                    "-marca = Melvo\n    .genero = masculino\n"
                    "m = { -marca.genero ->\n    [femenino] la { -marca }\n   *[masculino] el { -marca }\n}\n",
                    {}, "el Melvo", {}},
        ResolveCase{"term attribute with arguments as selector", "es-PE",
                    "-t = x\n    .forma = { $f }\nm = { -t.forma(f: \"b\") ->\n    [b] be\n   *[a] a\n}\n", {}, "be",
                    {}},
        ResolveCase{"term variables stay inside", "es-PE", "-t = [{ $name }]\nm = { -t }\n", {{"name", "Ana"}},
                    "[{$name}]", {}},
        ResolveCase{"unknown term", "es-PE", "m = a { -nada } b\n", {}, "a {-nada} b", {"Unknown term: -nada"}},
        ResolveCase{"unknown term attribute as selector", "es-PE",
                    "-t = x\nm = { -t.g ->\n   *[a] A\n    [b] B\n}\n", {}, "A", {"Unknown attribute: -t.g"}},
        ResolveCase{"cycle through a term", "es-PE", "-t = <{ m }>\nm = [{ -t }]\n", {}, "[<{???}>]",
                    {"Cyclic reference"}},
        // Plural categories: English.
        ResolveCase{"en 1", "en-US", kItemsEn, {{"n", "1"}}, "one item", {}},
        ResolveCase{"en 2", "en-US", kItemsEn, {{"n", "2"}}, "2 items", {}},
        ResolveCase{"en 0", "en-US", kItemsEn, {{"n", "0"}}, "0 items", {}},
        ResolveCase{"en 1.5", "en-US", kItemsEn, {{"n", "1.5"}}, "1.5 items", {}},
        ResolveCase{"en 1.0 shows a fraction", "en-US", kItemsEn, {{"n", "1.0"}}, "1.0 items", {}},
        ResolveCase{"en text", "en-US", kItemsEn, {{"n", "one"}}, "one item", {}},
        ResolveCase{"en not a number", "en-US", kItemsEn, {{"n", "1,5"}}, "1,5 items", {}},
        ResolveCase{"en missing", "en-US", kItemsEn, {}, "{$n} items", {"Unknown variable: $n", "Unknown variable: $n"}},
        // Plural categories: Spanish ("1.0" is one: the rule looks at the value only).
        ResolveCase{"es 1", "es-PE", kItemsEs, {{"n", "1"}}, "un elemento", {}},
        ResolveCase{"es 2", "es-PE", kItemsEs, {{"n", "2"}}, "2 elementos", {}},
        ResolveCase{"es 0", "es-PE", kItemsEs, {{"n", "0"}}, "0 elementos", {}},
        ResolveCase{"es 1.5", "es-PE", kItemsEs, {{"n", "1.5"}}, "1.5 elementos", {}},
        ResolveCase{"es 1.0", "es-PE", kItemsEs, {{"n", "1.0"}}, "un elemento", {}},
        ResolveCase{"es million", "es-PE", kItemsEs, {{"n", "1000000"}}, "1000000 de elementos", {}},
        ResolveCase{"qu has only other", "qu-PE", kItemsEs, {{"n", "1"}}, "1 elementos", {}},
        // Exact keys before categories, whatever their order.
        ResolveCase{"exact key first", "en-US", "m = { $n ->\n    [one] one\n    [1] exactly one\n   *[other] many\n}\n",
                    {{"n", "1.00"}}, "exactly one", {}},
        ResolveCase{"exact negative key", "en-US", "m = { $n ->\n    [-0.5] half below\n   *[other] x\n}\n",
                    {{"n", "-0.50"}}, "half below", {}},
        ResolveCase{"number literal selector", "es-PE", "m = { 1 ->\n    [one] uno\n   *[other] otros\n}\n", {}, "uno",
                    {}},
        ResolveCase{"text selector", "es-PE", "m = { $g ->\n    [f] ella\n   *[m] él\n}\n", {{"g", "f"}}, "ella", {}},
        ResolveCase{"text selector default", "es-PE", "m = { $g ->\n    [f] ella\n   *[m] él\n}\n", {{"g", "x"}}, "él",
                    {}},
        ResolveCase{"string literal selector", "es-PE", "m = { \"f\" ->\n    [f] ella\n   *[m] él\n}\n", {}, "ella", {}},
        ResolveCase{"nested selects", "es-PE",
                    "m = { $g ->\n"
                    "    [f] { $n ->\n"
                    "        [one] una canción\n"
                    "       *[other] { $n } canciones\n"
                    "    }\n"
                    "   *[m] { $n ->\n"
                    "        [one] un tema\n"
                    "       *[other] { $n } temas\n"
                    "    }\n"
                    "}\n",
                    {{"g", "f"}, {"n", "3"}}, "3 canciones", {}},
        ResolveCase{"multi-line variants", "es-PE",
                    "m = { $n ->\n"
                    "    [one]\n"
                    "        una\n"
                    "        línea\n"
                    "\n"
                    "   *[other] varias\n"
                    "            líneas\n"
                    "} fin\n",
                    {{"n", "1"}}, "una\nlínea fin", {}},
        // NUMBER.
        ResolveCase{"minimum fraction digits", "es-PE", "m = { NUMBER($n, minimumFractionDigits: 2) }\n", {{"n", "3"}},
                    "3.00", {}},
        ResolveCase{"maximum fraction digits round half away", "en-US", "m = { NUMBER($n, maximumFractionDigits: 1) }\n",
                    {{"n", "2.25"}}, "2.3", {}},
        ResolveCase{"option as a string", "en-US", "m = { NUMBER($n, maximumFractionDigits: \"0\") }\n", {{"n", "2.5"}},
                    "3", {}},
        ResolveCase{"grouping by locale", "es-PE", "m = { NUMBER($n) }\n", {{"n", "1234567.5"}}, "1,234,567.5", {}},
        ResolveCase{"grouping off", "en-US", "m = { NUMBER($n, useGrouping: \"false\") }\n", {{"n", "1234567"}},
                    "1234567", {}},
        ResolveCase{"number literal as written", "en-US", "m = { 1234.50 }\n", {}, "1,234.50", {}},
        ResolveCase{"argument placed as text", "en-US", "m = { $n }\n", {{"n", "1234.50"}}, "1234.50", {}},
        ResolveCase{"options merge", "en-US",
                    "m = { NUMBER(NUMBER($n, minimumFractionDigits: 3), useGrouping: \"false\") }\n",
                    {{"n", "1234"}}, "1234.000", {}},
        ResolveCase{"NUMBER options choose the category", "en-US",
                    "m = { NUMBER($n, minimumFractionDigits: 1) ->\n    [one] one\n   *[other] other\n}\n", {{"n", "1"}},
                    "other", {}},
        ResolveCase{"NUMBER options choose the category in es", "es-PE",
                    "m = { NUMBER($n, minimumFractionDigits: 1) ->\n    [one] uno\n   *[other] otro\n}\n", {{"n", "1"}},
                    "uno", {}},
        ResolveCase{"NUMBER of a text", "es-PE", "m = [{ NUMBER($n) }]\n", {{"n", "abc"}}, "[{NUMBER()}]",
                    {"Invalid argument to NUMBER"}},
        ResolveCase{"NUMBER of a string literal", "es-PE", "m = [{ NUMBER(\"5\") }]\n", {}, "[{NUMBER()}]",
                    {"Invalid argument to NUMBER"}},
        ResolveCase{"NUMBER of a missing variable", "es-PE", "m = [{ NUMBER($n) }]\n", {}, "[{NUMBER($n)}]",
                    {"Unknown variable: $n"}},
        ResolveCase{"NUMBER with a bad option", "es-PE", "m = [{ NUMBER($n, minimumFractionDigits: \"x\") }]\n",
                    {{"n", "1"}}, "[{NUMBER()}]", {"Invalid value of the NUMBER option minimumFractionDigits: x"}},
        ResolveCase{"NUMBER with crossed options", "es-PE",
                    "m = [{ NUMBER($n, minimumFractionDigits: 3, maximumFractionDigits: 1) }]\n", {{"n", "1"}},
                    "[{NUMBER()}]", {"NUMBER: minimumFractionDigits is above maximumFractionDigits"}},
        ResolveCase{"written digits yield to a maximum", "en-US", "m = { NUMBER(1.2345, maximumFractionDigits: 2) }\n",
                    {}, "1.23", {}},
        ResolveCase{"unknown function", "es-PE", "m = a { PLATFORM() } b\n", {}, "a {PLATFORM()} b",
                    {"Unknown function: PLATFORM()"}},
        ResolveCase{"unknown function as selector", "es-PE", "m = { PLATFORM() ->\n    [linux] L\n   *[other] O\n}\n",
                    {}, "O", {"Unknown function: PLATFORM()"}},
        // Literals.
        ResolveCase{"string literals", "es-PE", "m = { \"{\" }x{ \"}\" } { \"\\u00E1\\U01F3B5\" }\n", {}, "{x} á🎵", {}}),
    [](const auto& info) { return case_name(info.param.name); });

// Terms and messages have separate names, so "-marca" and "marca" live in one bundle without
// conflict. message() does not find a term even if the hyphen is given, and term() expects the
// name without it.
TEST(FluentBundle, TermsAreNotMessages) {
  Bundle bundle{"es-PE"};
  bundle.add_resource(parse(kBrand));
  bundle.add_resource(parse("marca = mensaje\n"));
  EXPECT_EQ(bundle.message("-marca"), nullptr);
  EXPECT_EQ(bundle.message("marca")->id, "marca");
  EXPECT_NE(bundle.term("marca"), nullptr);
  // A second definition of a term follows the rule for messages: it is refused with an error, and
  // the first one stays.
  const auto errors = bundle.add_resource(parse("-marca = otra\n"));
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0], "term \"-marca\" is defined more than once; the first definition stays");
  // Overriding replaces terms too, and "m" picks up the new one because references are resolved
  // when the text is formatted.
  bundle.add_resource_overriding(parse("-marca = Nueva\nm = { -marca }\n"));
  std::vector<std::string> format_errors;
  EXPECT_EQ(bundle.format_pattern(*bundle.message("m")->value, nullptr, format_errors), "Nueva");
}

// States what the parser promises for a message id: a letter first, then letters, digits, hyphens
// or underscores. The check for an empty id has to come first, since the next condition reads its
// first character. The casts keep bytes above 7F from reaching the ctype functions as negative
// numbers.
bool is_identifier(const std::string& id) {
  if (id.empty() || !std::isalpha(static_cast<unsigned char>(id[0]))) return false;
  return std::all_of(id.begin(), id.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_';
  });
}

// Override files are written by hand: damaged text must give errors, never a crash or a hang.
TEST(FluentParse, DamagedTextNeverBreaksTheParser) {
  // A catalogue with every construct up front, so that the damage reaches all of them.
  const std::string source = std::string(kBrand) + kItemsEs +
                             "sel = { NUMBER($n, minimumFractionDigits: 1, useGrouping: \"false\") ->\n"
                             "    [0] { -marca(caso: \"genitivo\") }\n"
                             "    [one] { $g ->\n"
                             "        [f] { \"\\u00E1\" }\n"
                             "       *[m] { -marca.genero ->\n"
                             "           *[masculino] { sel } { PLATFORM() } { 1.50 }\n"
                             "        }\n"
                             "    }\n"
                             "   *[other] { { { $n } } }\n"
                             "}\n" +
                             std::string(builtin_catalogues()[0].text);
  // A fixed seed makes a failure repeatable. The numbers are reduced with % instead of a standard
  // distribution, because the sequence of mt19937 is laid down by the standard while the results
  // of distributions may differ between libraries.
  std::mt19937 rng(12345);
  // Characters with a meaning in the syntax. Drawing from them often produces damage that reaches
  // deep into the grammar, where random bytes would mostly alter plain text.
  const std::string specials = "{}[]*.$#-=\"\\ \n\r\t";
  // Tries the prefixes of length 0, 7, 14 and so on, so the text ends inside many different
  // constructs and sometimes within a multi-byte character. Errors are expected; what is checked
  // is that any message still returned has a valid id.
  for (std::size_t cut = 0; cut <= source.size(); cut += 7) {
    const auto r = parse(source.substr(0, cut));
    for (const auto& m : r.messages) ASSERT_TRUE(is_identifier(m.id)) << m.id;
  }
  for (int round = 0; round < 300; ++round) {
    // The hand-written constructs at the front fit well within these 1500 bytes, so 20 changes per
    // round have a fair chance of hitting them. This local variable hides the helper function of
    // the same name.
    std::string text(source.substr(0, 1500));
    for (int i = 0; i < 20; ++i) {
      const std::size_t at = rng() % text.size();
      // Half of the changes put in a syntax character, the other half any byte value, including
      // zero and bytes that are not valid UTF-8.
      if (rng() % 2) {
        text[at] = specials[rng() % specials.size()];
      } else {
        text[at] = static_cast<char>(rng() % 256);
      }
    }
    Bundle bundle{"es-PE"};
    auto r = parse(text);
    for (const auto& m : r.messages) ASSERT_TRUE(is_identifier(m.id)) << m.id;
    // The returned errors are ignored, since damage can make two ids equal, which is a normal
    // outcome here.
    bundle.add_resource(std::move(r));
    // Alternates between "1" and "2.50", so the rounds reach both the singular and the default
    // variants of the plural selects.
    const Args args{{"name", "x"}, {"n", round % 2 ? "1" : "2.50"}, {"g", "f"}};
    // The first result was moved into the bundle, so the text is parsed again to walk over its
    // messages. This also formats repeated definitions that the bundle refused.
    for (const auto& m : parse(text).messages) {
      // Messages that consist only of attributes have no value to format.
      if (!m.value) continue;
      // Filled but not compared: the loop passes if formatting returns at all for patterns whose
      // references may now be broken or cyclic.
      std::vector<std::string> errors;
      (void)bundle.format_pattern(*m.value, &args, errors);
    }
  }
}

}  // namespace
}  // namespace dolna_localize::fluent
