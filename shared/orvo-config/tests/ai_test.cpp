// The assistant section: connections, named connections, maps, voice and semantic settings.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "orvo_config/config.hpp"
#include "orvo_support.hpp"

namespace {

using base::json::Value;
using orvo_config::AiConfig;
using orvo_config::LlmSettings;
using orvo_config::NamedLlm;
using orvo_config::OrvoConfig;
using orvo_test::parse_ok;

// Takes the section on its own, without the surrounding configuration. Since it works on a parsed
// document, repeated keys in the text are not reported here.
base::json::Result<AiConfig> decode(std::string_view text) { return AiConfig::from_json(parse_ok(text)); }

// An empty section on its own and an empty "ai" inside a configuration must both equal a
// default-built AiConfig.
TEST(AiTest, EmptySectionIsTheDefault) {
  auto ai = decode("{}");
  ASSERT_TRUE(ai.has_value());
  EXPECT_EQ(*ai, AiConfig{});
  auto config = OrvoConfig::from_json(parse_ok(R"({"ai":{}})"));
  ASSERT_TRUE(config.has_value());
  EXPECT_EQ(config->ai, AiConfig{});
}

// The nested records are written in full even when they hold only defaults, whereas ias, por_rol
// and por_app are left out while empty. Keys are in alphabetical order at both levels.
TEST(AiTest, DefaultSectionEncoding) {
  EXPECT_EQ(base::json::write(AiConfig{}.to_json()),
            R"({"llm":{"alcance":"","api_key":"","backend":"","endpoint":"","model":""},)"
            R"("principal_nombre":"","semantic":{"dim":0,"enabled":false,"socket":""},)"
            R"("voz":{"llamado":"","manos_libres":false,"stt":"","tts":"","wake":false}})");
}

// A null two levels down, in a declared field, makes the entire configuration fail. The same null
// below an undeclared key does no harm, because that value is skipped unread.
TEST(AiTest, NullInsideTheConnectionFailsTheWholeRecord) {
  auto config = OrvoConfig::from_json(parse_ok(R"({"ai":{"llm":{"backend":null}}})"));
  EXPECT_FALSE(config.has_value());
  auto extra = decode(R"({"llm":{"backend":"anthropic","otra":[1,{"x":null}]}})");
  ASSERT_TRUE(extra.has_value());
  EXPECT_EQ(extra->llm.backend, "anthropic");
}

// Nothing is converted: "true" is not a boolean, 0 is not false and "3" is not a number. A null
// record such as voz is refused too; leaving the key out is the way to get its defaults.
TEST(AiTest, TypesAreStrict) {
  const std::vector<std::string> bad = {
      R"({"llm":"anthropic"})",
      R"({"llm":{"model":5}})",
      R"({"principal_nombre":null})",
      R"({"principal_nombre":true})",
      R"({"voz":{"wake":"true"}})",
      R"({"voz":{"manos_libres":0}})",
      R"({"voz":null})",
      R"({"semantic":{"enabled":null}})",
      R"({"semantic":{"socket":1}})",
      R"({"semantic":{"dim":-1}})",
      R"({"semantic":{"dim":1.5}})",
      R"({"semantic":{"dim":18446744073709551616}})",
      R"({"semantic":{"dim":"3"}})",
  };
  for (const std::string& json : bad) EXPECT_FALSE(decode(json).has_value()) << json;
  // The lower and upper ends of the unsigned 64-bit range are accepted. The values just outside
  // it, -1 and 2^64, are in the list above.
  auto zero = decode(R"({"semantic":{"dim":0}})");
  ASSERT_TRUE(zero.has_value());
  EXPECT_EQ(zero->semantic, orvo_config::SemanticSettings{});
  auto max = decode(R"({"semantic":{"dim":18446744073709551615}})");
  ASSERT_TRUE(max.has_value());
  EXPECT_EQ(max->semantic.dim, 18446744073709551615ull);
}

// An entry is flat in JSON: nombre sits beside the connection's own keys, and the decoder gathers
// those into llm. Any of them may be missing and is then empty, the name included, and undeclared
// keys are skipped.
TEST(AiTest, NamedConnections) {
  auto ai = decode(R"({"ias":[{"model":"m"},{"nombre":"B","model":"x","otra":1},)"
                   R"({"nombre":"C","backend":"b","model":"m","api_key":"k","endpoint":"e","alcance":"a"}]})");
  ASSERT_TRUE(ai.has_value()) << ai.error().to_string();
  ASSERT_EQ(ai->ias.size(), 3u);
  EXPECT_EQ(ai->ias[0].nombre, "");
  EXPECT_EQ(ai->ias[0].llm, (LlmSettings{"", "m", "", "", ""}));
  EXPECT_EQ(ai->ias[1].nombre, "B");
  EXPECT_EQ(ai->ias[1].llm, (LlmSettings{"", "x", "", "", ""}));
  EXPECT_EQ(ai->ias[2].llm, (LlmSettings{"b", "m", "k", "e", "a"}));
}

// An empty list is valid but is not written back. One bad element fails the whole list, even after
// good ones, as with the 5 that follows a proper entry.
TEST(AiTest, NamedConnectionListRules) {
  auto empty = decode(R"({"ias":[]})");
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(empty->ias.empty());
  EXPECT_EQ(empty->to_json().find("ias"), nullptr);
  for (const char* json : {R"({"ias":{}})", R"({"ias":[null]})", R"({"ias":[{"nombre":"a"},5]})",
                           R"({"ias":[["a","b"]]})", R"({"ias":[{"nombre":null}]})",
                           R"({"ias":[{"backend":null}]})", R"({"ias":null})"}) {
    EXPECT_FALSE(decode(json).has_value()) << json;
  }
  // A named entry must be an object. It has no positional form, unlike the plain connection it
  // contains, and the error gives the record's name.
  auto as_array = NamedLlm::from_json(parse_ok(R"(["a"])"));
  ASSERT_FALSE(as_array.has_value());
  EXPECT_NE(as_array.error().message.find("struct NamedLlm"), std::string::npos) << as_array.error().message;
}

// Map values must be strings, while keys are free, the empty one included. Decoding does not check
// that a choice names an existing connection: "IA" is accepted here with no entries at all.
TEST(AiTest, Maps) {
  EXPECT_FALSE(decode(R"({"por_app":{"melvo":5}})").has_value());
  EXPECT_FALSE(decode(R"({"por_rol":{"x":null}})").has_value());
  EXPECT_FALSE(decode(R"({"por_rol":["x"]})").has_value());
  auto ai = decode(R"({"por_app":{"":"IA","melvo":"principal"},"por_rol":{}})");
  ASSERT_TRUE(ai.has_value());
  EXPECT_EQ(ai->por_app, (std::map<std::string, std::string>{{"", "IA"}, {"melvo", "principal"}}));
  EXPECT_TRUE(ai->por_rol.empty());
  const Value doc = ai->to_json();
  // An empty map in the input leaves no key in the output, the same rule as for ias.
  EXPECT_EQ(doc.find("por_rol"), nullptr);
  ASSERT_NE(doc.find("por_app"), nullptr);
  EXPECT_EQ(base::json::write(*doc.find("por_app")), R"({"":"IA","melvo":"principal"})");
}

// Arrays fill the fields in declared order and may stop early, so two strings set backend and
// model and leave the other three empty. A connection takes at most five elements.
TEST(AiTest, PositionalForms) {
  auto ai = decode(R"({"llm":["anthropic","claude"]})");
  ASSERT_TRUE(ai.has_value());
  EXPECT_EQ(ai->llm, (LlmSettings{"anthropic", "claude", "", "", ""}));
  EXPECT_FALSE(decode(R"({"llm":["a","b","c","d","e","f"]})").has_value());
  EXPECT_TRUE(decode(R"({"llm":["a","b","c","d","e"]})").has_value());
  // The whole section can be positional as well: connection, label, entries, the role and
  // application maps, semantic, voz. Positional and object forms mix freely, as the entry inside
  // the third element shows. The four values for voz leave its last flag at false.
  auto whole = decode(R"([["x"],"jefe",[{"nombre":"n"}],{"r":"n"},{},[true,"s",2],["a","b","c",true]])");
  ASSERT_TRUE(whole.has_value()) << whole.error().to_string();
  EXPECT_EQ(whole->llm.backend, "x");
  EXPECT_EQ(whole->principal_nombre, "jefe");
  ASSERT_EQ(whole->ias.size(), 1u);
  EXPECT_EQ(whole->por_rol.at("r"), "n");
  EXPECT_EQ(whole->semantic, (orvo_config::SemanticSettings{true, "s", 2}));
  EXPECT_EQ(whole->voz, (orvo_config::VozSettings{"a", "b", "c", true, false}));
  // The first seven elements are valid here, so it is the eighth that causes the failure. The next
  // two lines do the same with a sixth value for voz and a fourth for semantic.
  EXPECT_FALSE(decode(R"([{},"",[],{},{},{},{},1])").has_value());
  EXPECT_FALSE(decode(R"({"voz":["a","b","c",true,false,1]})").has_value());
  EXPECT_FALSE(decode(R"({"semantic":[true,"s",2,3]})").has_value());
}

// Only the backend decides. It must contain something other than blanks, and a model and key do
// not make up for a blank one, as the third case shows. Surrounding blanks are harmless.
TEST(AiTest, ConnectionIsSet) {
  EXPECT_FALSE(LlmSettings{}.is_set());
  EXPECT_FALSE((LlmSettings{"   ", "", "", "", ""}.is_set()));
  EXPECT_FALSE((LlmSettings{"\u00A0\t", "m", "k", "", ""}.is_set()));
  EXPECT_TRUE((LlmSettings{" anthropic ", "", "", "", ""}.is_set()));
}

// The configured word is used with its outer blanks trimmed; if nothing is left, "drovan" takes
// its place. Blanks inside the word stay, as in "Oye tú".
TEST(AiTest, EffectiveCallWord) {
  orvo_config::VozSettings voz;
  EXPECT_EQ(voz.effective_llamado(), "drovan");
  voz.llamado = "   ";
  EXPECT_EQ(voz.effective_llamado(), "drovan");
  voz.llamado = " hola\u3000";
  EXPECT_EQ(voz.effective_llamado(), "hola");
  voz.llamado = "Oye tú";
  EXPECT_EQ(voz.effective_llamado(), "Oye tú");
}

// The writer mirrors the flat form the decoder reads: the five connection keys and nombre on one
// level, in alphabetical order, with empty values written too.
TEST(AiTest, NamedEntryWritesSixKeys) {
  NamedLlm entry{"IA", {"b", "", "", "", ""}};
  EXPECT_EQ(base::json::write(entry.to_json()),
            R"({"alcance":"","api_key":"","backend":"b","endpoint":"","model":"","nombre":"IA"})");
}

// Repeated names, an entry with an empty name and a choice that names no connection all have to
// survive. Decoding and encoding keep such data as it is and do not tidy it up.
TEST(AiTest, RoundTrip) {
  AiConfig ai;
  ai.llm = {"anthropic", "m", "k", "", "charla"};
  ai.principal_nombre = "jefe";
  ai.ias = {{"IA", {"ollama", "llama3", "", "http://127.0.0.1:11434", ""}}, {"", {}}, {"IA", {"x", "", "", "", ""}}};
  ai.por_rol = {{"resumen", "IA"}};
  ai.por_app = {{"melvo", "nada"}};
  ai.semantic = {true, "/run/x.sock", 768};
  ai.voz = {"a", "b", "c", false, true};
  auto back = AiConfig::from_json(ai.to_json());
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, ai);
  // This trip goes through compact text and the text decoder, which refuses repeated declared
  // keys, so it also shows that the writer does not emit any.
  auto from_text = AiConfig::from_json_text(base::json::write(ai.to_json()));
  ASSERT_TRUE(from_text.has_value());
  EXPECT_EQ(*from_text, ai);
}

// The check reaches into nested records, and in a flat entry it covers both nombre and the
// connection's keys.
TEST(AiTest, TextDecoderRefusesRepeatedDeclaredKeys) {
  EXPECT_FALSE(AiConfig::from_json_text(R"({"principal_nombre":"a","principal_nombre":"b"})").has_value());
  EXPECT_FALSE(AiConfig::from_json_text(R"({"ias":[{"nombre":"a","nombre":"b"}]})").has_value());
  EXPECT_FALSE(AiConfig::from_json_text(R"({"ias":[{"model":"a","model":"b"}]})").has_value());
  EXPECT_FALSE(LlmSettings::from_json_text(R"({"backend":"a","backend":"b"})").has_value());
  // Map keys are data, not declared fields, so a repeat is allowed here and the last value wins,
  // even in the text decoder.
  auto map = AiConfig::from_json_text(R"({"por_rol":{"r":"a","r":"b"}})");
  ASSERT_TRUE(map.has_value());
  EXPECT_EQ(map->por_rol.at("r"), "b");
  // A parsed document keeps the last value instead.
  auto lenient = AiConfig::from_json(parse_ok(R"({"ias":[{"nombre":"a","nombre":"b","model":"x","model":"y"}]})"));
  ASSERT_TRUE(lenient.has_value());
  EXPECT_EQ(lenient->ias.at(0).nombre, "b");
  EXPECT_EQ(lenient->ias.at(0).llm.model, "y");
}

// The message names the record whose shape is wrong, not the section around it: a number in ias is
// reported as NamedLlm, and AiConfig appears when the section itself is null.
TEST(AiTest, ErrorsNameTheRecord) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"(null)", "struct AiConfig"},
      {R"({"llm":5})", "struct LlmSettings"},
      {R"({"voz":"x"})", "struct VozSettings"},
      {R"({"semantic":false})", "struct SemanticSettings"},
      {R"({"ias":[1]})", "struct NamedLlm"},
  };
  for (const auto& [json, name] : cases) {
    auto r = decode(json);
    ASSERT_FALSE(r.has_value()) << json;
    EXPECT_NE(r.error().message.find(name), std::string::npos) << r.error().message;
  }
}

}  // namespace
