// The top-level record and its shell, input, brand-mark and quota sections.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fields.hpp"
#include "orvo_config/config.hpp"
#include "orvo_support.hpp"

namespace {

using base::json::Value;
using orvo_config::Duplicates;
using orvo_config::EntradaConfig;
using orvo_config::OrvoConfig;
using orvo_test::parse_ok;

// Malformed JSON throws in parse_ok, so a result without a value means that the record decoder
// refused the document. A typo in a test's JSON can't pass for an expected refusal.
base::json::Result<OrvoConfig> decode(std::string_view text) { return OrvoConfig::from_json(parse_ok(text)); }

// Keeps the order in which the object stores its members and doesn't sort, so comparing the result
// with a list checks the order as well as the names.
std::vector<std::string> keys_of(const Value& object) {
  std::vector<std::string> keys;
  for (const auto& m : object.members()) keys.push_back(m.first);
  return keys;
}

// The comparison with defaults() would still hold if a default changed, because both sides would
// move together. The literal values below pin the defaults themselves.
TEST(RecordTest, EmptyObjectDecodesToTheDefaults) {
  auto config = decode("{}");
  ASSERT_TRUE(config.has_value()) << config.error().to_string();
  EXPECT_EQ(*config, OrvoConfig::defaults());
  EXPECT_EQ(config->theme_variant, "aurora");
  EXPECT_EQ(config->lang, "es-PE");
  EXPECT_EQ(config->drovan_opacidad, 92);
  EXPECT_EQ(config->wallpaper_interval_hours, 6u);
  EXPECT_FALSE(config->dientes_outside);
  EXPECT_TRUE(config->timefmt_24h);
  EXPECT_TRUE(config->confirmar_destructivas);
  EXPECT_TRUE(config->sidebar_docked);
  EXPECT_TRUE(config->korvane.reactiva);
  EXPECT_TRUE(config->korvane.titila_idle);
  EXPECT_EQ(config->wallpaper_provider, "");
  EXPECT_EQ(config->wallpaper_kind, "");
  EXPECT_EQ(config->wallpaper_anim_path, "");
  EXPECT_EQ(config->wallpaper_procedural, "");
  EXPECT_EQ(config->cuota.historias, 0u);
  // The size is asserted before the loop because the loop would pass without checking anything on
  // an empty map.
  ASSERT_EQ(config->modules.size(), 6u);
  for (const auto& [name, on] : config->modules) EXPECT_TRUE(on) << name;
  EXPECT_EQ(config->modules, orvo_config::default_modules());
  EXPECT_EQ(config->accent, orvo_config::default_accent());
}

TEST(RecordTest, InputSectionAloneKeepsEveryOtherDefault) {
  auto config = decode(R"({"entrada":{"rueda_raton":"natural"}})");
  ASSERT_TRUE(config.has_value());
  EXPECT_TRUE(config->entrada.raton_natural());
  EXPECT_FALSE(config->entrada.touchpad_natural());
  // Comparing the whole record with a default one that differs in a single field shows that
  // decoding one section disturbs nothing else, including fields this test doesn't name.
  OrvoConfig expected;
  expected.entrada.rueda_raton = "natural";
  EXPECT_EQ(*config, expected);
}

TEST(RecordTest, NaturalScrollingTest) {
  struct Case {
    std::string text;
    bool natural;
  };
  const std::vector<Case> cases = {
      {"natural", true},
      {"  natural  ", true},
      {"\nnatural\r\n", true},
      {"\tnatural", true},
      {"\u00A0natural", true},         // no-break space
      {"\u3000natural\u2029", true},   // ideographic space, paragraph separator
      {"\u0085natural\u000B", true},   // next line, vertical tab
      {"Natural", false},
      {"NATURAL", false},
      {"natural.", false},
      {"natu ral", false},
      {"\u200Bnatural", false},  // zero-width space is not white space
      {"", false},
      {"   ", false},
      {"inverso", false},
  };
  for (const Case& c : cases) {
    // The braces fill the members in order, mouse wheel first and touchpad second. Each text is
    // tried in one member while the other stays empty, so a method that reads the wrong member
    // fails here.
    EntradaConfig raton{c.text, ""};
    EXPECT_EQ(raton.raton_natural(), c.natural) << "raton: [" << c.text << "]";
    EXPECT_FALSE(raton.touchpad_natural());
    EntradaConfig touchpad{"", c.text};
    EXPECT_EQ(touchpad.touchpad_natural(), c.natural) << "touchpad: [" << c.text << "]";
    EXPECT_FALSE(touchpad.raton_natural());
  }
}

TEST(RecordTest, NaturalThroughTheDecoderWithEscapes) {
  auto config = decode(R"({"entrada":{"rueda_raton":" natural\n","rueda_touchpad":"\u00a0natural"}})");
  ASSERT_TRUE(config.has_value());
  EXPECT_TRUE(config->entrada.raton_natural());
  EXPECT_TRUE(config->entrada.touchpad_natural());
}

// A null section is a type error, while an empty one is valid and leaves its fields at their
// defaults. The error names the section's type, which tells the reader where in the document the
// null stood.
TEST(RecordTest, InputSectionNullFailsAndEmptyGivesFalse) {
  auto null_section = decode(R"({"entrada":null})");
  ASSERT_FALSE(null_section.has_value());
  EXPECT_NE(null_section.error().message.find("EntradaConfig"), std::string::npos) << null_section.error().message;
  auto empty = decode(R"({"entrada":{}})");
  ASSERT_TRUE(empty.has_value());
  EXPECT_FALSE(empty->entrada.raton_natural());
  EXPECT_FALSE(empty->entrada.touchpad_natural());
}

TEST(RecordTest, BrandMarkSection) {
  auto absent = decode("{}");
  auto empty = decode(R"({"korvane":{}})");
  auto half = decode(R"({"korvane":{"reactiva":false}})");
  // The three results are checked together before they are dereferenced. Each missing key then
  // falls back on its own: in `half` only the key that was written becomes false, and its
  // neighbour stays true.
  ASSERT_TRUE(absent && empty && half);
  EXPECT_TRUE(absent->korvane.reactiva && absent->korvane.titila_idle);
  EXPECT_TRUE(empty->korvane.reactiva && empty->korvane.titila_idle);
  EXPECT_FALSE(half->korvane.reactiva);
  EXPECT_TRUE(half->korvane.titila_idle);
}

TEST(RecordTest, IntegerRanges) {
  struct Case {
    std::string json;
    bool ok;
  };
  // Each upper limit is tried together with the number just past it: 255 and 256, 4294967295 and
  // 4294967296, and the same pair for 64 bits. The spelling counts as well as the value: 92.0,
  // 9.2e1 and 1e2 are whole numbers within range, but a fraction or an exponent makes them fail.
  const std::vector<Case> cases = {
      {R"({"drovan_opacidad":255})", true},
      {R"({"drovan_opacidad":0})", true},
      {R"({"drovan_opacidad":256})", false},
      {R"({"drovan_opacidad":-1})", false},
      {R"({"drovan_opacidad":92.0})", false},
      {R"({"drovan_opacidad":9.2e1})", false},
      {R"({"drovan_opacidad":1e2})", false},
      {R"({"drovan_opacidad":"92"})", false},
      {R"({"wallpaper_interval_hours":4294967295})", true},
      {R"({"wallpaper_interval_hours":4294967296})", false},
      {R"({"cuota":{"historias":0}})", true},
      {R"({"cuota":{"historias":18446744073709551615}})", true},
      {R"({"cuota":{"historias":18446744073709551616}})", false},
      {R"({"cuota":{"historias":-1}})", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(decode(c.json).has_value(), c.ok) << c.json;
  }
  EXPECT_EQ(decode(R"({"drovan_opacidad":255})")->drovan_opacidad, 255);
  EXPECT_EQ(decode(R"({"wallpaper_interval_hours":4294967295})")->wallpaper_interval_hours, 4294967295u);
  // A detour through double would round this number up to 18446744073709551616, so the exact
  // comparison shows that the decoder keeps it as an integer all the way.
  EXPECT_EQ(decode(R"({"cuota":{"historias":18446744073709551615}})")->cuota.historias, 18446744073709551615ull);
}

TEST(RecordTest, NullIsATypeErrorForEveryKind) {
  // Null is not a way to ask for the default; only leaving the key out does that. The list mixes
  // strings, booleans, integers, the module map and whole sections so that each kind of reader is
  // exercised.
  for (const char* key : {"theme_variant", "accent", "lang", "timefmt_24h", "modules", "drovan_opacidad",
                          "wallpaper_interval_hours", "ai", "cuota", "entrada", "korvane", "agente"}) {
    const std::string json = std::string("{\"") + key + "\":null}";
    EXPECT_FALSE(decode(json).has_value()) << json;
  }
  // The same rule holds one level down, for single fields inside a section.
  EXPECT_FALSE(decode(R"({"cuota":{"certificador_bin":null}})").has_value());
  EXPECT_FALSE(decode(R"({"korvane":{"titila_idle":null}})").has_value());
  EXPECT_FALSE(decode(R"({"entrada":{"rueda_touchpad":null}})").has_value());
}

TEST(RecordTest, TopLevelMustBeAnObjectOrArray) {
  // A bare "dark" is refused although the array ["dark"] is accepted: the value has to be a
  // container before its contents are matched to fields. The error names the record.
  for (const char* json : {"null", "5", "\"dark\"", "true"}) {
    auto r = decode(json);
    ASSERT_FALSE(r.has_value()) << json;
    EXPECT_NE(r.error().message.find("OrvoConfig"), std::string::npos) << r.error().message;
  }
}

TEST(RecordTest, Modules) {
  EXPECT_FALSE(decode(R"({"modules":{"melvo":1}})").has_value());
  EXPECT_FALSE(decode(R"({"modules":{"melvo":null}})").has_value());
  // The module map must be an object. Unlike the record and its sections, it has no positional
  // form, since its names are data and not declared fields.
  EXPECT_FALSE(decode(R"({"modules":[true]})").has_value());
  auto empty = decode(R"({"modules":{}})");
  ASSERT_TRUE(empty.has_value());
  // A map that is present replaces the default one and isn't merged into it, so {} leaves no
  // entries. The module still counts as enabled, because a name missing from the map means on.
  EXPECT_TRUE(empty->modules.empty());
  EXPECT_TRUE(empty->module_enabled("melvo"));
  auto some = decode(R"({"modules":{"b":false,"a":true}})");
  ASSERT_TRUE(some.has_value());
  // Exactly the two written entries remain; none of the six default modules is added back.
  EXPECT_EQ(some->modules, (std::map<std::string, bool>{{"a", true}, {"b", false}}));
}

TEST(RecordTest, ModuleSwitches) {
  OrvoConfig config;
  EXPECT_TRUE(config.module_enabled("ausente"));
  // An absent module counts as on, so the first toggle stores false. The second sets the entry to
  // true and keeps it in the map instead of erasing it.
  config.toggle_module("ausente");
  EXPECT_EQ(config.modules.at("ausente"), false);
  EXPECT_FALSE(config.module_enabled("ausente"));
  config.toggle_module("ausente");
  EXPECT_EQ(config.modules.at("ausente"), true);
  EXPECT_TRUE(config.module_enabled("Ausente")) << "names compare exactly: another case is absent";
  config.modules["x"] = false;
  EXPECT_FALSE(config.module_enabled("x"));
}

TEST(RecordTest, KeysMatchExactly) {
  // Neither case nor surrounding blanks are forgiven in a key. All three keys here are therefore
  // undeclared and skipped, and `lang` keeps its default.
  auto config = decode(R"({"Lang":"en-US","LANG":"x","lang ":"y"})");
  ASSERT_TRUE(config.has_value());
  EXPECT_EQ(config->lang, "es-PE");
}

TEST(RecordTest, UndeclaredKeysAreSkippedWithTheirValues) {
  // The skipped object holds a `lang` with a number, which would be a type error if the decoder
  // looked inside. The unknown key in the input section shows that sections skip them too, null
  // value included.
  auto config = decode(R"({"otro":{"lang":5,"x":[null,{}]},"lang":"qu-PE","entrada":{"extra":null}})");
  ASSERT_TRUE(config.has_value()) << config.error().to_string();
  EXPECT_EQ(config->lang, "qu-PE");
}

TEST(RecordTest, StringsAreTakenAsWritten) {
  EXPECT_FALSE(decode(R"({"theme_variant":5})").has_value());
  // Decoding neither trims strings nor checks them against known theme names. An empty string is a
  // value like another and replaces the default, unlike a missing key.
  auto config = decode(R"({"theme_variant":"  Cualquier Cosa ","lang":""})");
  ASSERT_TRUE(config.has_value());
  EXPECT_EQ(config->theme_variant, "  Cualquier Cosa ");
  EXPECT_EQ(config->lang, "");
}

TEST(RecordTest, PositionalForm) {
  // Array elements fill the fields in declaration order, and fields past the end of the array keep
  // their defaults.
  auto dark = decode(R"(["dark"])");
  ASSERT_TRUE(dark.has_value());
  OrvoConfig expected;
  expected.theme_variant = "dark";
  EXPECT_EQ(*dark, expected);

  // One element for each of the 19 fields, so the values checked below also pin the order: the 9th
  // element, 7, is the opacity and the 11th, 3, the interval. Moving a field in the record changes
  // the meaning of such arrays. The last three elements are sections in positional form
  // themselves.
  const std::string nineteen =
      R"(["t","a","l",false,true,{},true,false,7,"p",3,"k","ap","pr",{},{},["natural"],[false],[]])";
  auto full = decode(nineteen);
  ASSERT_TRUE(full.has_value()) << full.error().to_string();
  EXPECT_EQ(full->lang, "l");
  EXPECT_FALSE(full->timefmt_24h);
  EXPECT_TRUE(full->modules.empty());
  EXPECT_EQ(full->drovan_opacidad, 7);
  EXPECT_EQ(full->wallpaper_interval_hours, 3u);
  EXPECT_EQ(full->wallpaper_procedural, "pr");
  EXPECT_TRUE(full->entrada.raton_natural());
  EXPECT_FALSE(full->korvane.reactiva);
  EXPECT_TRUE(full->korvane.titila_idle);

  // Cuts off the closing bracket and appends one more element, which makes 20 for 19 fields.
  // Surplus elements are refused, whereas surplus object keys are skipped.
  const std::string twenty = nineteen.substr(0, nineteen.size() - 1) + ",1]";
  EXPECT_FALSE(decode(twenty).has_value());
  EXPECT_TRUE(decode("[]").has_value());
  // Null is no placeholder for a skipped position. In the next check the section has two fields,
  // so its third element is one too many.
  EXPECT_FALSE(decode(R"(["dark",null])").has_value());
  EXPECT_FALSE(decode(R"({"korvane":[true,true,true]})").has_value());
}

TEST(RecordTest, CanonicalThemeNames) {
  struct Case {
    std::string name;
    std::optional<std::string> canonical;
  };
  // Case is ignored and the result has the listed spelling, so "DaRk" gives "Dark". Blanks are not
  // trimmed, which makes " dark" an unknown name, and unknown names give no value rather than a
  // fallback.
  const std::vector<Case> cases = {
      {"dark", "Dark"},     {"DARK", "Dark"},     {"DaRk", "Dark"},     {"light", "Light"},
      {"Aurora", "Aurora"}, {"SUNSET", "Sunset"}, {"Dorsk", "Dorsk"},   {" dark", std::nullopt},
      {"dark ", std::nullopt}, {"", std::nullopt}, {"midnight", std::nullopt}, {"DARK\u00A0", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(orvo_config::canonical_theme_name(c.name), c.canonical) << c.name;
}

TEST(RecordTest, EncodingWritesEveryKeySorted) {
  const Value doc = OrvoConfig::defaults().to_json();
  // Keys come out in alphabetical order, not in the declaration order that the positional form
  // uses. Fields that hold their default or an empty string are written too, so a new field must
  // be added to this list in its sorted place.
  const std::vector<std::string> expected = {
      "accent",          "agente",          "ai",
      "confirmar_destructivas",             "cuota",
      "dientes_outside", "drovan_opacidad", "entrada",
      "korvane",         "lang",            "modules",
      "sidebar_docked",  "theme_variant",   "timefmt_24h",
      "wallpaper_anim_path",                "wallpaper_interval_hours",
      "wallpaper_kind",  "wallpaper_procedural", "wallpaper_provider"};
  EXPECT_EQ(keys_of(doc), expected);
  EXPECT_EQ(base::json::write(*doc.find("entrada")), R"({"rueda_raton":"","rueda_touchpad":""})");
  EXPECT_EQ(base::json::write(*doc.find("korvane")), R"({"reactiva":true,"titila_idle":true})");
  EXPECT_EQ(base::json::write(*doc.find("cuota")), R"({"certificador_bin":"","historias":0})");
  EXPECT_EQ(base::json::write(*doc.find("drovan_opacidad")), "92");
  EXPECT_EQ(base::json::write(*doc.find("wallpaper_interval_hours")), "6");
  EXPECT_EQ(base::json::write(*doc.find("theme_variant")), "\"aurora\"");
  EXPECT_EQ(keys_of(*doc.find("modules")).size(), 6u);
}

TEST(RecordTest, EncodingEmptyModulesStillWritesTheKey) {
  OrvoConfig config;
  config.modules.clear();
  const Value doc = config.to_json();
  // Leaving the key out would not be equivalent: a document without it decodes to the six default
  // modules, so a cleared map would come back full.
  ASSERT_NE(doc.find("modules"), nullptr);
  EXPECT_EQ(base::json::write(*doc.find("modules")), "{}");
}

// Values here differ from the defaults checked above, so a key that the encoder drops or the
// decoder ignores comes back as its default and breaks the round trip. A field added to the record
// needs such a value here as well.
OrvoConfig busy_record() {
  OrvoConfig c;
  c.theme_variant = "dark";
  c.accent = "rojo";
  c.lang = "qu-PE";
  c.timefmt_24h = false;
  c.confirmar_destructivas = false;
  // A non-ASCII name, given as its UTF-8 bytes, and an empty name, both of which must survive as
  // JSON keys.
  c.modules = {{"z", false}, {"\xC3\xB1", true}, {"", true}};
  c.dientes_outside = true;
  c.sidebar_docked = false;
  c.drovan_opacidad = 255;
  c.wallpaper_provider = "prov";
  // The largest 32-bit value; the quota below uses the largest 64-bit one, so a narrower type
  // along the way would show up.
  c.wallpaper_interval_hours = 4294967295u;
  c.wallpaper_kind = "anim";
  c.wallpaper_anim_path = "/tmp/a \"b\".webp";
  c.wallpaper_procedural = "olas";
  c.ai.llm = {"anthropic", "m", "k", "e", "a"};
  c.ai.principal_nombre = "jefe";
  c.ai.ias = {{"IA", {"ollama", "llama", "", "http://x", ""}}};
  c.ai.por_rol = {{"resumen", "IA"}};
  c.ai.por_app = {{"melvo", "jefe"}};
  c.ai.semantic = {true, "/run/s.sock", 384};
  c.ai.voz = {"whisper", "piper", "hola", true, true};
  c.cuota = {"/usr/bin/cert", 18446744073709551615ull};
  c.entrada = {"natural", "natural"};
  c.korvane = {false, false};
  c.agente.perfil = "p";
  c.agente.root = false;
  c.agente.escritorios = {1, 2};
  return c;
}

TEST(RecordTest, EncodeThenDecodeGivesAnEqualRecord) {
  for (const OrvoConfig& c : {OrvoConfig::defaults(), busy_record()}) {
    auto back = OrvoConfig::from_json(c.to_json());
    ASSERT_TRUE(back.has_value()) << back.error().to_string();
    EXPECT_EQ(*back, c);
    // The second trip goes through text, which adds what the value tree skips: quoting, as in the
    // path with quotes above, number spelling, the parser and the strict check for repeated keys.
    const std::string text = base::json::write(c.to_json(), {.pretty = true, .sort_keys = true});
    auto from_text = OrvoConfig::from_json_text(text);
    ASSERT_TRUE(from_text.has_value()) << from_text.error().to_string();
    EXPECT_EQ(*from_text, c);
  }
}

TEST(RecordTest, RepeatedKeys) {
  const std::string text = R"({"lang":"a","lang":"b"})";
  // The entry point decides what a repeated declared key does. The text decoder refuses this
  // input, while the value decoder called with LastWins takes "b" from the same text.
  auto strict = OrvoConfig::from_json_text(text);
  ASSERT_FALSE(strict.has_value());
  EXPECT_NE(strict.error().message.find("duplicate field `lang`"), std::string::npos) << strict.error().message;
  // A document keeps the last value of a repeated key.
  auto lenient = OrvoConfig::from_json(parse_ok(text), Duplicates::LastWins);
  ASSERT_TRUE(lenient.has_value());
  EXPECT_EQ(lenient->lang, "b");
  // Sections refuse repetitions in text too; undeclared keys may repeat.
  EXPECT_FALSE(OrvoConfig::from_json_text(R"({"entrada":{"rueda_raton":"a","rueda_raton":"b"}})").has_value());
  EXPECT_TRUE(OrvoConfig::from_json_text(R"({"x":1,"x":2})").has_value());
  // In a map the last value wins.
  auto map = OrvoConfig::from_json_text(R"({"modules":{"a":true,"a":false}})");
  ASSERT_TRUE(map.has_value());
  EXPECT_EQ(map->modules, (std::map<std::string, bool>{{"a", false}}));
}

TEST(RecordTest, TextDecoderRefusesBadJson) {
  // Refused in turn: a trailing comma, a UTF-8 byte order mark, empty text and a second document
  // after the first. Empty text is thus an error and not a record of defaults as "{}" is; blanks
  // around a single document are fine.
  EXPECT_FALSE(OrvoConfig::from_json_text("{\"lang\":\"a\",}").has_value());
  EXPECT_FALSE(OrvoConfig::from_json_text("\xEF\xBB\xBF{}").has_value());
  EXPECT_FALSE(OrvoConfig::from_json_text("").has_value());
  EXPECT_FALSE(OrvoConfig::from_json_text("{} {}").has_value());
  EXPECT_TRUE(OrvoConfig::from_json_text(" \n{}\t").has_value());
}

TEST(RecordTest, SectionTextDecoders) {
  auto entrada = EntradaConfig::from_json_text(R"({"rueda_touchpad":"natural"})");
  ASSERT_TRUE(entrada.has_value());
  EXPECT_TRUE(entrada->touchpad_natural());
  // Sections accept the positional form in their own text decoders too: "bin" goes to the first
  // field and 3 to the second.
  auto cuota = orvo_config::CuotaSettings::from_json_text(R"(["bin",3])");
  ASSERT_TRUE(cuota.has_value());
  EXPECT_EQ(cuota->certificador_bin, "bin");
  EXPECT_EQ(cuota->historias, 3u);
  EXPECT_FALSE(orvo_config::KorvaneSettings::from_json_text(R"({"reactiva":"no"})").has_value());
}

// A record of three fields described by a table, and the same record decoded by hand the way
// every record was before the tables: the two must agree on every input.
struct Probe {
  std::string nombre;
  // A default other than zero makes a missing key distinguishable from a field that was merely
  // zeroed.
  std::uint32_t cuenta = 7;
  // The one field that may lack a value; the encoder then leaves its key out instead of writing
  // null.
  std::optional<bool> activo;

  Value to_json() const;
  static base::json::Result<Probe> from_json(const Value& v, Duplicates duplicates = Duplicates::LastWins);
  static base::json::Result<Probe> from_json_text(std::string_view text);
  bool operator==(const Probe&) const = default;
};

// The order of the entries sets the array positions, so it must match the key list in
// probe_by_hand. With ["b", 1, true], "b" goes to `nombre`, 1 to `cuenta` and true to `activo`.
constexpr auto kProbe =
    orvo_config::detail::table<Probe>("struct Probe", orvo_config::detail::field<&Probe::nombre>("nombre"),
                                      orvo_config::detail::field<&Probe::cuenta>("cuenta"),
                                      orvo_config::detail::field<&Probe::activo>("activo"));
// Supplies the bodies of the functions that Probe declares, driven by the table.
ORVO_CONFIG_RECORD_JSON(Probe, kProbe)

base::json::Result<Probe> probe_by_hand(const Value& v, Duplicates duplicates) {
  // The indices passed to get() below count along this list, so a change of order has to be made
  // in both places.
  static constexpr std::string_view keys[] = {"nombre", "cuenta", "activo"};
  auto record = base::json::Record::open(v, keys, "struct Probe", duplicates);
  if (!record) return std::unexpected(record.error());
  Probe out;
  // A null pointer means that the key or position is absent, and the member keeps its default.
  // Fields are read in list order and the first failure returns, so {"nombre":5,"cuenta":"x"}
  // reports the error of `nombre`.
  if (const Value* x = record->get(0)) {
    auto r = base::json::get_string(*x);
    if (!r) return std::unexpected(r.error());
    out.nombre = *r;
  }
  if (const Value* x = record->get(1)) {
    auto r = base::json::get_u32(*x);
    if (!r) return std::unexpected(r.error());
    out.cuenta = *r;
  }
  if (const Value* x = record->get(2)) {
    // This reader yields an optional, so a JSON null can leave the field without a value where the
    // other two readers treat null as an error.
    auto r = base::json::get_nullable<bool>(*x, base::json::get_bool);
    if (!r) return std::unexpected(r.error());
    out.activo = *r;
  }
  return out;
}

Value probe_to_json_by_hand(const Probe& p) {
  Value out = Value::object();
  // Members are appended in alphabetical order by hand, because the test compares the written text
  // and a different order would count as a difference.
  if (p.activo) out.members().emplace_back("activo", Value(*p.activo));
  out.members().emplace_back("cuenta", Value(static_cast<std::uint64_t>(p.cuenta)));
  out.members().emplace_back("nombre", Value(p.nombre));
  return out;
}

TEST(FieldTableTest, ATableRecordDecodesAndEncodesLikeAHandWrittenOne) {
  // The inputs cover missing, null, unknown and repeated keys, arrays that are short, full and too
  // long, numbers out of range or with a fraction, and documents that are no container. One input
  // has two bad fields, so the decoders must also agree on which they report first.
  const char* inputs[] = {
      "{}",
      R"({"nombre":"a","cuenta":3,"activo":true})",
      R"({"activo":null,"otro":[1,2]})",
      R"(["b", 4294967295, false])",
      R"(["b"])",
      R"(["b", 1, true, 4])",
      R"({"cuenta":4294967296})",
      R"({"cuenta":-1})",
      R"({"cuenta":1.0})",
      R"({"nombre":null})",
      R"({"nombre":"a","nombre":"b"})",
      R"({"nombre":5,"cuenta":"x"})",
      "5",
      "null",
  };
  for (const char* text : inputs) {
    SCOPED_TRACE(text);
    // The two policies part ways on the input that repeats `nombre`; for the others both runs
    // should end alike.
    for (Duplicates d : {Duplicates::LastWins, Duplicates::Error}) {
      const Value doc = parse_ok(text);
      const auto by_table = Probe::from_json(doc, d);
      const auto by_hand = probe_by_hand(doc, d);
      // Must be an ASSERT: the branches below check only by_table and then dereference both
      // results, or both errors.
      ASSERT_EQ(by_table.has_value(), by_hand.has_value());
      if (by_table) {
        EXPECT_EQ(*by_table, *by_hand);
        EXPECT_EQ(base::json::write(by_table->to_json()), base::json::write(probe_to_json_by_hand(*by_hand)));
      } else {
        // Comparing the full error text holds the table to the same wording and the same reported
        // place, not just to the same refusal.
        EXPECT_EQ(by_table.error().to_string(), by_hand.error().to_string());
      }
    }
    // The text decoder takes no policy argument and refuses repeats, so its counterpart is the
    // hand decoder with Error.
    const auto strict = Probe::from_json_text(text);
    const auto strict_by_hand = probe_by_hand(parse_ok(text), Duplicates::Error);
    ASSERT_EQ(strict.has_value(), strict_by_hand.has_value());
    if (!strict) {
      EXPECT_EQ(strict.error().to_string(), strict_by_hand.error().to_string());
    }
  }
  // A literal that doesn't depend on the hand-written encoder: keys sorted, the default 7 written
  // out, and no `activo` since it is empty.
  EXPECT_EQ(base::json::write(Probe{}.to_json()), R"({"cuenta":7,"nombre":""})");
}

}  // namespace
