/*
 * Exercises the JSON layer from text to typed values and back. Text goes through json::parse into
 * a Value, which is then inspected, written out again, or read into a struct by read_note through
 * a Record. Most failures are compared as complete messages with line and column, so a change of
 * wording or of position shows here. The typed readers report positions as well, taken from the
 * text that the value was parsed from.
 */
#include "base/json.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>

namespace json = base::json;

namespace {

// Gives the error's text for a table of cases. If the parse succeeds against expectation, it
// records a failure and returns an empty string, because there is no error to ask for.
std::string parse_error(std::string_view text) {
  auto r = json::parse(text);
  EXPECT_FALSE(r.has_value()) << text;
  return r ? std::string() : r.error().to_string();
}

TEST(JsonParse, KeepsOrderDuplicatesAndNumberLiterals) {
  auto v = json::parse(R"({"b": 1, "a": [1.50, -2e3, 0], "b": "x\u00e9\ud834\udd1e", "n": null})");
  ASSERT_TRUE(v) << v.error().to_string();
  // Four members, since the second `b` is kept beside the first instead of replacing it.
  ASSERT_EQ(v->members().size(), 4u);
  EXPECT_EQ(v->members()[0].first, "b");
  EXPECT_EQ(v->members()[2].second.as_string(), "xé𝄞");
  const auto& arr = v->find("a")->items();
  // The literal keeps its trailing zero, which a conversion to a number would lose.
  EXPECT_EQ(arr[0].number_text(), "1.50");
  EXPECT_FALSE(arr[0].is_integer_literal());
  // What counts is the spelling, not the value: -2e3 is a whole number, but its exponent makes it
  // no integer literal.
  EXPECT_FALSE(arr[1].is_integer_literal());
  EXPECT_TRUE(arr[2].is_integer_literal());
  EXPECT_EQ(arr[1].to_f64(), -2000.0);
  EXPECT_TRUE(v->find("n")->is_null());
}

TEST(JsonParse, ErrorsCarryLineAndColumn) {
  // Deeper than the parser goes: its error is at column 257, the first bracket refused, so 256
  // levels are accepted. The table holds only a view of this string, which therefore has to
  // outlive it.
  const std::string deep(1000, '[');
  struct Case {
    std::string_view text;
    const char* error;
    json::Problem problem;  // what a window wording the error in another language goes by
  } cases[] = {
      {"\xEF\xBB\xBF{}", "unexpected byte-order mark at line 1 column 1", json::Problem::ByteOrderMark},
      {"{}\n x", "trailing characters at line 2 column 2", json::Problem::TrailingCharacters},
      {"{\"a\": 01}", "invalid number at line 1 column 8", json::Problem::InvalidNumber},
      {"{\"a\" 1}", "expected `:` at line 1 column 6", json::Problem::ExpectedColon},
      {"[1, 2,]", "trailing comma at line 1 column 7", json::Problem::TrailingComma},
      {"{\"a\": tru}", "expected value at line 1 column 7", json::Problem::ExpectedValue},
      {"\"a\tb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3",
       json::Problem::ControlCharacter},
      {"\"\\ud800\"", "unexpected end of hex escape at line 1 column 8", json::Problem::InvalidEscape},
      {"\"\xFF\"", "invalid UTF-8 in string at line 1 column 2", json::Problem::InvalidUtf8},
      {"[1,\n2", "EOF while parsing a list at line 2 column 1", json::Problem::EofList},
      {"", "EOF while parsing a value at line 1 column 0", json::Problem::EofValue},
      {"{1: 2}", "key must be a string at line 1 column 2", json::Problem::KeyNotString},
      {deep, "recursion limit exceeded at line 1 column 257", json::Problem::TooDeep},
      {"{\"a\": {}", "EOF while parsing an object at line 1 column 8", json::Problem::EofObject},
      {"{\"a\": 1,}", "trailing comma at line 1 column 9", json::Problem::TrailingComma},
      {"{\"a\": 1 \"b\": 2}", "expected `,` or `}` at line 1 column 9", json::Problem::ExpectedCommaOrBrace},
      {"[1 2]", "expected `,` or `]` at line 1 column 4", json::Problem::ExpectedCommaOrBracket},
      {"[x]", "expected value at line 1 column 2", json::Problem::ExpectedValue},
      {"-", "EOF while parsing a value at line 1 column 1", json::Problem::EofValue},
      {"-x", "invalid number at line 1 column 2", json::Problem::InvalidNumber},
      {"\"ab", "EOF while parsing a string at line 1 column 3", json::Problem::EofString},
      {"\"\\u12", "EOF while parsing a string at line 1 column 5", json::Problem::EofString},
      {"\"\\x\"", "invalid escape at line 1 column 3", json::Problem::InvalidEscape},
      {"\"\\u12G4\"", "invalid escape at line 1 column 6", json::Problem::InvalidEscape},
      {"\"\\udc00\"", "lone leading surrogate in hex escape at line 1 column 8", json::Problem::InvalidEscape},
      {"\"\\ud800\\u0041\"", "lone leading surrogate in hex escape at line 1 column 14", json::Problem::InvalidEscape},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_error(c.text), c.error) << c.text;
    auto r = json::parse(c.text);
    // No case expects Other, so a text that parses by mistake fails here as well.
    EXPECT_EQ(r ? json::Problem::Other : r.error().problem, c.problem) << c.text;
  }
}

TEST(JsonWrite, PrettyLayoutAndCompactSortedKeys) {
  auto doc = json::Value::object();
  // 120.0f is written with its `.0`, so it does not turn into an integer literal. In the name, the
  // control character \x01 must be escaped, while JSON lets \x7F and the é stand as they are.
  doc.add("tempo_bpm", 120.0f)
      .add("key", nullptr)
      .add("sections", json::Value::array())
      .add("intervals", json::Value::array({json::Value(0), json::Value(2)}))
      .add("name", "a\"b\\c\n\x01\x7F é");
  EXPECT_EQ(json::write(doc, {.pretty = true}),
            "{\n"
            "  \"tempo_bpm\": 120.0,\n"
            "  \"key\": null,\n"
            "  \"sections\": [],\n"
            "  \"intervals\": [\n"
            "    0,\n"
            "    2\n"
            "  ],\n"
            "  \"name\": \"a\\\"b\\\\c\\n\\u0001\x7F é\"\n"
            "}");
  auto body = json::Value::object();
  // The float nearest to 0.4, widened to a double, is 0.4000000059604645; this form writes the
  // digits of the double, not the shorter 0.4.
  body.add("temperature", json::Value(0.4f, json::NumberForm::F32AsF64))
      .add("max_tokens", 400)
      .add("Zeta", true)
      .add("messages", json::Value::array({json::Value::object({{"role", "user"}})}));
  // Keys sort by byte value, so the capital in `Zeta` puts it before the lower-case names.
  EXPECT_EQ(json::write(body, {.sort_keys = true}),
            R"({"Zeta":true,"max_tokens":400,"messages":[{"role":"user"}],"temperature":0.4000000059604645})");
  EXPECT_EQ(json::write(json::Value::object()), "{}");
}

TEST(JsonWrite, RoundTripThroughParse) {
  auto doc = json::Value::object();
  // Each value strains one number type: 1e300 does not fit a float, and 18446744073709551615, the
  // largest 64-bit unsigned integer, would be rounded if it passed through a double.
  doc.add("f", 0.1f).add("d", 1e300).add("i", std::int64_t{-7}).add("u", std::uint64_t{18446744073709551615ull});
  auto back = json::parse(json::write(doc, {.pretty = true}));
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, doc);
  EXPECT_EQ(back->find("f")->to_f32(), 0.1f);
  EXPECT_EQ(back->find("u")->to_u64(), 18446744073709551615ull);
}

// Numbers beyond a type's range read as zero when too small and as infinity when too large, with
// their sign, whatever form the text takes.
TEST(JsonNumbers, OutOfRangeReadsAsZeroOrInfinity) {
  const float inf = std::numeric_limits<float>::infinity();
  // Several texts put the same size in different forms: `0.0001e43` is 1e39, past the largest
  // float of about 3.4e38, though its digits begin with zeros. The twenty-digit exponents do not
  // fit a 64-bit integer, so they must still end as infinity or zero without the exponent wrapping
  // round.
  const struct {
    const char* text;
    float f32;
    double f64;
  } cases[] = {
      {"1e-50", 0.0f, 1e-50},
      {"-1e-50", -0.0f, -1e-50},
      {"0.0000000000000000000000000000000000000000000001", 0.0f, 1e-46},
      {"-0.0000000000000000000000000000000000000000000001", -0.0f, -1e-46},
      {"123e-60", 0.0f, 123e-60},
      {"0.001e-44", 0.0f, 1e-47},
      {"1e39", inf, 1e39},
      {"-1e39", -inf, -1e39},
      {"1000000000000000000000000000000000000000", inf, 1e39},
      {"0.0001e43", inf, 1e39},
      {"1e-400", 0.0f, 0.0},
      {"-1e-400", -0.0f, -0.0},
      {"1e400", inf, std::numeric_limits<double>::infinity()},
      {"0.00000000000000000000000000001e99999999999999999999", inf, std::numeric_limits<double>::infinity()},
      {"12345678901234567890e-99999999999999999999", 0.0f, 0.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto v = json::parse(c.text);
    ASSERT_TRUE(v);
    EXPECT_EQ(v->to_f32(), c.f32);
    // -0.0 and 0.0 compare equal, so the line above would not notice a lost sign; signbit does.
    EXPECT_EQ(std::signbit(v->to_f32()), std::signbit(c.f32));
    EXPECT_EQ(v->to_f64(), c.f64);
    EXPECT_EQ(std::signbit(v->to_f64()), std::signbit(c.f64));
  }
}

// A key's place in this array is the index read_note asks for, and also its position when a record
// is written as an array.
constexpr std::array<std::string_view, 3> kNoteKeys{"pitch", "start", "velocity"};

struct Note {
  std::uint8_t pitch;
  float start;
  std::uint8_t velocity;
};

// Takes the fields in turn and returns the first error met, so one message comes out even if
// several fields are wrong. The name given to open is what a value of the wrong kind is told was
// expected.
json::Result<Note> read_note(const json::Value& v) {
  auto rec = json::Record::open(v, kNoteKeys, "struct Note");
  if (!rec) return std::unexpected(rec.error());
  auto pitch = rec->field(0, json::get_u8);
  if (!pitch) return std::unexpected(pitch.error());
  auto start = rec->field(1, json::get_f32);
  if (!start) return std::unexpected(start.error());
  // Unlike field, optional accepts an absent key and gives 100 in its place.
  auto velocity = rec->optional(2, json::get_u8, std::uint8_t{100});
  if (!velocity) return std::unexpected(velocity.error());
  return Note{*pitch, *start, *velocity};
}

// The text has to be valid JSON, so that the error returned comes from the typed reading and not
// from the parser.
std::string read_error(std::string_view text) {
  auto v = json::parse(text);
  EXPECT_TRUE(v) << text;
  auto n = read_note(*v);
  EXPECT_FALSE(n) << text;
  return n ? std::string() : n.error().to_string();
}

TEST(JsonTyped, RecordsFromObjectsOrArrays) {
  // The keys are out of order, `other` is unknown and skipped with all it holds, and the integer 2
  // is accepted for a float.
  auto v = json::parse(R"({"start": 2, "pitch": 60, "other": {"x": [[1], {"y": null}]}})");
  auto n = read_note(*v);
  ASSERT_TRUE(n) << n.error().to_string();
  EXPECT_EQ(n->pitch, 60);
  EXPECT_EQ(n->start, 2.0f);
  EXPECT_EQ(n->velocity, 100);
  // Two items fill pitch and start, and velocity takes its default. `[60]` below fails because
  // start has none. The parsed value lasts only for this statement, which is enough because Note
  // holds plain copies.
  auto a = read_note(*json::parse("[61, 1.5]"));
  ASSERT_TRUE(a);
  EXPECT_EQ(a->pitch, 61);
  EXPECT_EQ(a->velocity, 100);

  // A refused number is reported at its last character: 300 fills columns 11 to 13, hence 13. A
  // missing field is reported at the closing brace, and a repeated one where its second value
  // begins, column 36.
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {R"({"pitch": 60})", "missing field `start` at line 1 column 13"},
      {R"({"pitch": 60, "start": 1, "pitch": 61})", "duplicate field `pitch` at line 1 column 36"},
      {R"({"pitch": 60.0, "start": 1})", "invalid type: floating point `60.0`, expected u8 at line 1 column 14"},
      {R"({"pitch": 300, "start": 1})", "invalid value: integer `300`, expected u8 at line 1 column 13"},
      {R"({"pitch": -1, "start": 1})", "invalid value: integer `-1`, expected u8 at line 1 column 12"},
      {R"({"pitch": 60, "start": null})", "invalid type: null, expected f32 at line 1 column 27"},
      {"[60]", "invalid length 1, expected 3 elements in array at line 1 column 4"},
      {"[60, 1, 2, 3]", "invalid length 4, expected fewer elements in array at line 1 column 13"},
      {"\"x\"", "invalid type: string \"x\", expected struct Note at line 1 column 3"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_error(c.text), c.error) << c.text;
}

TEST(JsonTyped, DuplicatesLastWinsWhenAsked) {
  auto v = json::parse(R"({"pitch": 60, "pitch": 62})");
  auto rec = json::Record::open(*v, kNoteKeys, "struct Note", json::Record::Duplicates::LastWins);
  ASSERT_TRUE(rec);
  // get hands over the member itself without converting it. The absent `start` does no harm,
  // because opening a record does not check for required fields; asking for one with field does.
  EXPECT_EQ(json::get_u8(*rec->get(0)).value(), 62);
}

TEST(JsonTyped, Enumerations) {
  constexpr std::array<std::string_view, 2> views{"Midi", "Onda"};
  // The result is the index in the array of names. A variant without content may be a plain string
  // or an object holding null under its name, and upper and lower case must match.
  EXPECT_EQ(json::get_unit_variant(*json::parse("\"Onda\""), views).value(), 1u);
  EXPECT_EQ(json::get_unit_variant(*json::parse(R"({"Onda": null})"), views).value(), 1u);
  EXPECT_EQ(json::get_unit_variant(*json::parse("\"midi\""), views).error().to_string(),
            "unknown variant `midi`, expected one of `Midi`, `Onda` at line 1 column 6");
  constexpr std::array<std::string_view, 2> ops{"Silence", "Gain"};
  const auto gain = json::parse(R"({"Gain": {"from": 1}})");
  auto op = json::get_variant(*gain, ops);
  ASSERT_TRUE(op);
  EXPECT_EQ(op->index, 1u);
  EXPECT_TRUE(op->payload->is_object());
  // get_variant wants the object form with a payload, so the bare name that get_unit_variant takes
  // is refused here.
  EXPECT_FALSE(json::get_variant(*json::parse("\"Silence\""), ops));
  // get_f32 is applied to every item, so an integer, a fraction and an exponent can stand in one
  // list of floats.
  auto list = json::get_list<float>(*json::parse("[1, 2.5, 3e1]"), json::get_f32);
  EXPECT_EQ(list.value(), (std::vector<float>{1.0f, 2.5f, 30.0f}));
}

}  // namespace
