// The agent section: tri-state switches, lists written only when needed, strict types.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "orvo_config/config.hpp"
#include "orvo_support.hpp"

namespace {

using base::json::Value;
using orvo_config::AgenteSettings;
using orvo_config::OrvoConfig;
using orvo_test::parse_ok;

// Decodes through a parsed document rather than through from_json_text, so a repeated key in the
// text would keep its last value here instead of being refused.
base::json::Result<AgenteSettings> decode(std::string_view text) {
  return AgenteSettings::from_json(parse_ok(text));
}

// Keeps the order in which members() yields the keys, so a comparison with a literal list checks
// the order of the written keys as well as their presence.
std::vector<std::string> keys_of(const Value& object) {
  std::vector<std::string> keys;
  for (const auto& m : object.members()) keys.push_back(m.first);
  return keys;
}

// A record with no keys and a configuration with no agent section must both decode to the same
// value as a default-built AgenteSettings. Neither counts as an error.
TEST(AgenteTest, EmptyAndAbsentGiveTheDefault) {
  auto empty = decode("{}");
  ASSERT_TRUE(empty.has_value());
  EXPECT_EQ(*empty, AgenteSettings{});
  auto absent = OrvoConfig::from_json(parse_ok("{}"));
  ASSERT_TRUE(absent.has_value());
  EXPECT_EQ(absent->agente, AgenteSettings{});
}

// Eight keys are written even when they hold defaults. Unset switches and the other empty lists
// leave no trace, while autoridades appears as [] although it is also a list.
TEST(AgenteTest, DefaultEncoding) {
  EXPECT_EQ(base::json::write(AgenteSettings{}.to_json()),
            R"({"autoridades":[],"concedido_en":0,"concesion_path":"","exigir_firma":false,)"
            R"("perfil":"","revocado":false,"sesion":"","vencimiento":""})");
}

// A switch is an optional bool. Null on input means unset, and an unset switch is not written
// back, so null turns into an absent key. An explicit false is a state of its own and must be
// written, or it would be read back as unset.
TEST(AgenteTest, SwitchesHaveThreeStates) {
  auto unset = decode(R"({"observe":null})");
  ASSERT_TRUE(unset.has_value());
  EXPECT_FALSE(unset->observe.has_value());
  EXPECT_EQ(unset->to_json().find("observe"), nullptr);

  auto off = decode(R"({"observe":false,"root":true})");
  ASSERT_TRUE(off.has_value());
  // Testing has_value() first matters: unset and false would look alike to a check that only asked
  // whether the switch is on.
  ASSERT_TRUE(off->observe.has_value());
  EXPECT_FALSE(*off->observe);
  const Value doc = off->to_json();
  ASSERT_NE(doc.find("observe"), nullptr);
  EXPECT_EQ(base::json::write(*doc.find("observe")), "false");
  EXPECT_EQ(base::json::write(*doc.find("root")), "true");
  // Null is the one non-boolean a switch accepts; text and numbers are not converted.
  EXPECT_FALSE(decode(R"({"network":"yes"})").has_value());
  EXPECT_FALSE(decode(R"({"deploy":1})").has_value());
}

// Outside the switches, null is an error rather than a request for the default. Lists also refuse
// null elements and a bare value in place of a list. The last entry is 2^64, one more than an
// unsigned 64-bit field can hold.
TEST(AgenteTest, StrictTypes) {
  const std::vector<std::string> bad = {
      R"({"perfil":null})",          R"({"revocado":"x"})",          R"({"revocado":null})",
      R"({"exigir_firma":null})",    R"({"concedido_en":-1})",       R"({"concedido_en":1.5})",
      R"({"concedido_en":null})",    R"({"escritorios":["a"]})",     R"({"escritorios":[-1]})",
      R"({"escritorios":[null]})",   R"({"autoridades":null})",      R"({"autoridades":[1]})",
      R"({"unidades":"u"})",         R"({"equipos":[null]})",        R"({"vencimiento":0})",
      R"({"concedido_en":18446744073709551616})",
  };
  for (const std::string& json : bad) EXPECT_FALSE(decode(json).has_value()) << json;
  // 2^64 - 1 must arrive exact. A detour through a double would round it to 2^64.
  auto max = decode(R"({"concedido_en":18446744073709551615})");
  ASSERT_TRUE(max.has_value());
  EXPECT_EQ(max->concedido_en, 18446744073709551615ull);
}

// The valid lang does not rescue the configuration: one bad field in the section yields an error,
// not a configuration with a default section.
TEST(AgenteTest, WrongTypeFailsTheWholeRecord) {
  auto config = OrvoConfig::from_json(parse_ok(R"({"lang":"en-US","agente":{"perfil":null}})"));
  ASSERT_FALSE(config.has_value());
  auto not_a_record = OrvoConfig::from_json(parse_ok(R"({"agente":"p"})"));
  ASSERT_FALSE(not_a_record.has_value());
  EXPECT_NE(not_a_record.error().message.find("AgenteSettings"), std::string::npos);
}

// Key matching is case-sensitive, so "Perfil" counts as undeclared and perfil stays empty. The
// values of skipped keys are not checked either, whatever their type.
TEST(AgenteTest, UndeclaredKeysAreSkipped) {
  auto a = decode(R"({"Perfil":"x","otro":[1,2,{"a":null}]})");
  ASSERT_TRUE(a.has_value());
  EXPECT_EQ(a->perfil, "");
  EXPECT_EQ(*a, AgenteSettings{});
}

// A JSON array fills the fields in a fixed order, starting with perfil. Fields past the end of a
// short array keep their defaults.
TEST(AgenteTest, PositionalForm) {
  auto one = decode(R"(["operador"])");
  ASSERT_TRUE(one.has_value());
  AgenteSettings expected;
  expected.perfil = "operador";
  EXPECT_EQ(*one, expected);

  // All 21 fields by position: the profile, eight switches, then the rest. The null in third place
  // leaves compositor unset, while the false in fourth place sets control_plane to false.
  const std::string full =
      R"(["p",true,null,false,null,null,null,null,true,"2030-01-01","s",7,true,false,["ca"],"/g",[1,2],["u"],["o"],["d"],["e"]])";
  auto all = decode(full);
  ASSERT_TRUE(all.has_value()) << all.error().to_string();
  EXPECT_EQ(all->observe, true);
  EXPECT_FALSE(all->compositor.has_value());
  EXPECT_EQ(all->control_plane, false);
  EXPECT_EQ(all->root, true);
  EXPECT_EQ(all->concedido_en, 7u);
  EXPECT_EQ(all->escritorios, (std::vector<std::uint64_t>{1, 2}));
  EXPECT_EQ(all->equipos, (std::vector<std::string>{"e"}));
  // Dropping the closing bracket and adding ",[]]" makes a 22nd element. Surplus elements are an
  // error, unlike undeclared keys in an object.
  const std::string too_long = full.substr(0, full.size() - 1) + ",[]]";
  EXPECT_FALSE(decode(too_long).has_value());
}

// Emptying a list removes its key again, so the output depends only on the current content and not
// on whether the list was ever filled.
TEST(AgenteTest, ListsAreWrittenOnlyWhenNeeded) {
  AgenteSettings a;
  a.unidades = {"u1"};
  EXPECT_NE(a.to_json().find("unidades"), nullptr);
  a.unidades.clear();
  EXPECT_EQ(a.to_json().find("unidades"), nullptr);
  const Value doc = a.to_json();
  ASSERT_NE(doc.find("autoridades"), nullptr);
  EXPECT_EQ(base::json::write(*doc.find("autoridades")), "[]");
}

TEST(AgenteTest, RootSwitchAddsANinthKey) {
  AgenteSettings a;
  a.root = true;
  // Written keys come out in alphabetical order, which puts root between revocado and sesion, not
  // in the ninth place it has in the positional form.
  const std::vector<std::string> expected = {"autoridades", "concedido_en", "concesion_path", "exigir_firma",
                                             "perfil",      "revocado",     "root",           "sesion",
                                             "vencimiento"};
  EXPECT_EQ(keys_of(a.to_json()), expected);
}

// The values are picked to expose a lossy step: repeated and unsorted list items, an empty string
// inside a list, a non-ASCII letter, the largest integer, and a switch set to false.
TEST(AgenteTest, RoundTrip) {
  AgenteSettings a;
  a.perfil = "p";
  a.observe = true;
  a.compositor = false;
  a.identity_bus = true;
  a.vencimiento = "mañana";
  a.sesion = "s";
  a.concedido_en = 18446744073709551615ull;
  a.revocado = true;
  a.exigir_firma = true;
  a.autoridades = {"x", "x"};
  a.concesion_path = "/g";
  a.escritorios = {3, 0, 3};
  a.unidades = {"u"};
  a.deploy_origenes = {"o"};
  a.deploy_destinos = {"d"};
  a.equipos = {"e", ""};
  auto back = AgenteSettings::from_json(a.to_json());
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, a);
  EXPECT_EQ(keys_of(a.to_json()).size(), 16u);  // eight always, three set switches, five lists
  // The second trip goes through indented text, so it also covers the writer's pretty form and the
  // decoder that reads text directly.
  auto text = AgenteSettings::from_json_text(base::json::write(a.to_json(), {.pretty = true}));
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(*text, a);
}

// The two ways in differ on purpose here: from_json_text sees both occurrences and reports the
// field, while a parsed document has already settled on the last one, "b".
TEST(AgenteTest, TextDecoderRefusesRepeatedDeclaredKeys) {
  auto r = AgenteSettings::from_json_text(R"({"perfil":"a","perfil":"b"})");
  ASSERT_FALSE(r.has_value());
  EXPECT_NE(r.error().message.find("duplicate field `perfil`"), std::string::npos);
  auto doc = AgenteSettings::from_json(parse_ok(R"({"perfil":"a","perfil":"b"})"));
  ASSERT_TRUE(doc.has_value());
  EXPECT_EQ(doc->perfil, "b");
}

}  // namespace
