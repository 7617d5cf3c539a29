// Saving a record as one layer: the sparse document against the layers below, the secrets split
// off into the secret store, the file's exact text, the atomic replacement, and what happens to
// the credentials file.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "base/log.hpp"
#include "orvo_config/load.hpp"
#include "orvo_config/save.hpp"
#include "orvo_config/secret_store.hpp"
#include "orvo_support.hpp"

namespace {

namespace fs = std::filesystem;
using base::json::Value;
using orvo_config::ConfigError;
using orvo_config::Layer;
using orvo_config::MemorySecretStore;
using orvo_config::OrvoConfig;
using orvo_test::parse_ok;
using orvo_test::read_text;

// The helpers look straight into the in-memory store and at paths under dir(), so a test can check
// what a save left behind without going through load(). The path helpers create nothing: dir()
// does not exist until a test writes a file or a save makes the folder, and some tests rely on
// that.
class SaveTest : public orvo_test::SettingsTest {
 protected:
  // An absent item gives a marker that is not valid JSON, so it cannot be mistaken for stored text
  // and shows up readably in a failed comparison. The local copy keeps the iterator and end() on
  // the same container.
  std::string item(const std::string& name) const {
    auto items = store_->items();
    auto it = items.find(name);
    return it == items.end() ? "<absent>" : it->second;
  }
  // Counts the key, so an item stored with empty text is still present; item() alone would need
  // its marker to tell the two apart.
  bool has_item(const std::string& name) const { return store_->items().count(name) != 0; }
  fs::path user_file() const { return dir() / "config.json"; }
  fs::path context_file() const { return dir() / "context.json"; }
  fs::path credentials_file() const { return dir() / "credenciales.json"; }
};

// Picks records by their message text. Rewording that message in the save code breaks the tests
// that expect one warning, but the test that expects none would go on passing without checking
// anything.
std::vector<base::log::Record> kept_warnings(const base::log::Capture& capture) {
  return orvo_test::records_with(capture, "orvo-config: credentials kept");
}

// Sorted keys make the comparison independent of member order; the files' own layout is checked
// separately against the raw text.
std::string dump(const Value& v) { return base::json::write(v, {.sort_keys = true}); }

// ---- the sparse difference ---------------------------------------------------------------------

TEST(DiffSparseTest, ValuesByKindAndRepresentation) {
  // Both inputs are parsed, but the result is compared as text, so the spelling of a number
  // counts: "1.0" has to come back as "1.0" and not as "1".
  struct Case {
    const char* base;
    const char* current;
    const char* expected;  // compact, sorted
  };
  // "{}" has two readings here. Mostly it means that nothing differs, but in the row from 5 to {}
  // it is the new value itself, an empty object taking the place of a number.
  const Case cases[] = {
      {"1", "1.0", "1.0"},  // an integer never equals a floating-point number
      {"1.0", "1", "1"},
      {"1.0", "1.00", "{}"},  // equal floating-point values, different text
      {"1.5", "15e-1", "{}"},
      {"1", "1", "{}"},
      {"-3", "-3", "{}"},
      {"0", "-0", "-0"},  // "-0" is no integer
      {"18446744073709551615", "18446744073709551615", "{}"},
      {"1", "\"1\"", "\"1\""},
      {"null", "null", "{}"},
      {"true", "true", "{}"},
      {"true", "false", "false"},
      {"\"a\"", "\"a\"", "{}"},
      {"\"a\"", "\"A\"", "\"A\""},
      {"[1,2]", "[1,2]", "{}"},
      {"[1,2]", "[1,2.0]", "[1,2.0]"},  // an array that differs anywhere is kept whole
      {"[1,2]", "[1]", "[1]"},
      {"[{\"a\":1,\"b\":2}]", "[{\"b\":2,\"a\":1}]", "{}"},  // objects in arrays compare by key
      {"[{\"a\":1}]", "[{\"a\":1,\"b\":null}]", "[{\"a\":1,\"b\":null}]"},
      {"{\"a\":1}", "5", "5"},
      {"5", "{}", "{}"},
      {"5", "{\"a\":1}", "{\"a\":1}"},
      {"{\"a\":1,\"b\":2}", "{\"a\":1}", "{}"},  // keys only the base holds are not represented
      {"{\"a\":1}", "{\"a\":2,\"n\":null,\"o\":{}}", "{\"a\":2,\"n\":null,\"o\":{}}"},
      {"{\"s\":{\"x\":1,\"y\":2}}", "{\"s\":{\"x\":1,\"y\":3}}", "{\"s\":{\"y\":3}}"},
      {"{\"s\":{\"x\":1}}", "{\"s\":{}}", "{}"},  // an emptied object removes nothing
      {"{\"s\":{\"x\":1}}", "{\"s\":null}", "{\"s\":null}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.base) + " -> " + c.current);
    // The base comes first. Swapping the arguments would turn the row with base {"a":1,"b":2} and
    // current {"a":1} from "{}" into {"b":2}.
    EXPECT_EQ(dump(orvo_config::diff_sparse(parse_ok(c.base), parse_ok(c.current))), c.expected);
  }
}

// Numbers built in code have no source text, yet must compare like parsed ones: the unsigned 7
// equals "7", while the double 7.0 does not, and 0.5 equals "5e-1" by value. NaN differs even from
// itself, so json_equal cannot take a shortcut for identical operands.
TEST(DiffSparseTest, BuiltNumbersFollowTheSameKinds) {
  EXPECT_TRUE(orvo_config::json_equal(Value(std::uint64_t{7}), parse_ok("7")));
  EXPECT_TRUE(orvo_config::json_equal(Value(std::int64_t{-7}), parse_ok("-7")));
  EXPECT_FALSE(orvo_config::json_equal(Value(7.0), parse_ok("7")));
  EXPECT_TRUE(orvo_config::json_equal(Value(0.5), parse_ok("5e-1")));
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_FALSE(orvo_config::json_equal(Value(nan), Value(nan)));
}

// ---- the secret split --------------------------------------------------------------------------

TEST(ExtraerSecretosTest, TheFiveNamesAtAnyDepth) {
  Value doc = parse_ok(R"({
    "api_key": "k0",
    "a": {"token": 1, "keep": true, "b": {"password": null, "passphrase": {"x": 2}}},
    "c": {"secret": [1, 2]},
    "Token": "stays", "API_KEY": "stays", "apiKey": "stays", "secreto": "stays",
    "plain": 3
  })");
  // The call does both halves of the split: it returns the secrets under their original paths and
  // removes them from doc. The kind of value does not matter, so the null password, the passphrase
  // object and the secret array all move as they are. "b" held nothing else and disappears from
  // doc, while "a" survives because of "keep".
  Value secrets = orvo_config::extraer_secretos(doc);
  EXPECT_EQ(dump(secrets),
            R"({"a":{"b":{"passphrase":{"x":2},"password":null},"token":1},"api_key":"k0","c":{"secret":[1,2]}})");
  // Names match whole and by exact case: "Token" and "apiKey" stay, and so does "secreto",
  // although it begins with a secret name.
  EXPECT_EQ(dump(doc), R"({"API_KEY":"stays","Token":"stays","a":{"keep":true},"apiKey":"stays","plain":3,"secreto":"stays"})");
}

// Array elements have no keys by which two halves could be merged again, so one secret at any
// depth takes the entire array along. In "list" the token sits inside two nested arrays of the
// second element, and the harmless first element moves too.
TEST(ExtraerSecretosTest, ArraysHoldingASecretMoveWhole) {
  Value doc = parse_ok(R"({
    "list": [{"nombre": "x"}, {"nombre": "y", "deep": [[{"token": "t"}]]}],
    "open": [{"nombre": "z"}, "token", ["api_key"]],
    "empty": {},
    "emptied": {"secret": "s"}
  })");
  // "empty" had no members to begin with and still leaves the document, without turning up among
  // the secrets.
  Value secrets = orvo_config::extraer_secretos(doc);
  // A secret key name as a string value is no key; an object left empty leaves the document.
  EXPECT_EQ(dump(doc), R"({"open":[{"nombre":"z"},"token",["api_key"]]})");
  EXPECT_EQ(dump(secrets),
            R"({"emptied":{"secret":"s"},"list":[{"nombre":"x"},{"deep":[[{"token":"t"}]],"nombre":"y"}]})");
}

// A top-level array has no key under which it could be moved, so even one that holds an api_key is
// left alone. The result is then an empty object, not null. Callers must not read that as proof
// that the text holds no secret.
TEST(ExtraerSecretosTest, NonObjectsStayUnchanged) {
  for (const char* text : {"[{\"api_key\":\"k\"}]", "\"api_key\"", "null", "4"}) {
    SCOPED_TRACE(text);
    Value doc = parse_ok(text);
    EXPECT_EQ(dump(orvo_config::extraer_secretos(doc)), "{}");
    EXPECT_EQ(dump(doc), dump(parse_ok(text)));
  }
}

// ---- saving a layer ----------------------------------------------------------------------------

TEST_F(SaveTest, DefaultsAsUserLayerWriteAnEmptyObject) {
  write_setting("config.json", R"({"lang": "qu-PE"})");
  write_setting("credenciales.json", R"({"ai": {"llm": {"backend": "anthropic"}}})");
  ASSERT_TRUE(store_->replace("orvo/user", R"({"ai":{"llm":{"api_key":"old"}}})"));
  ASSERT_TRUE(store_->replace("orvo/context", R"({"x":{"token":"c"}})"));

  // Each place a user save can touch holds old content at this point: the layer file, the
  // credentials and the user item. A record of defaults must clear all three.
  auto path = OrvoConfig::defaults().save();
  ASSERT_TRUE(path.has_value()) << path.error().to_string();
  EXPECT_EQ(*path, user_file());
  EXPECT_EQ(read_text(user_file()), "{}");
  // With no secret to store, the item is deleted instead of left alone; otherwise the next load
  // would bring the old key back.
  EXPECT_FALSE(has_item("orvo/user"));
  EXPECT_TRUE(has_item("orvo/context"));  // another layer's item is not touched
  // The credentials held no secret, so nothing is lost by removing the file.
  EXPECT_FALSE(fs::exists(credentials_file()));
  EXPECT_FALSE(fs::exists(dir() / "config.json.tmp"));
  // The context item is still in the store, but its "x" is not a setting, so the loaded record
  // equals the defaults.
  EXPECT_EQ(OrvoConfig::load(), OrvoConfig::defaults());
}

TEST_F(SaveTest, OnlyTheChangedWheelSettingIsWritten) {
  OrvoConfig config;
  config.entrada.rueda_raton = "natural";
  ASSERT_TRUE(config.save().has_value());
  // A nested change brings along just the objects on its path, so the other settings of "entrada"
  // stay out of the file and keep following the layers below.
  EXPECT_EQ(read_text(user_file()), "{\n  \"entrada\": {\n    \"rueda_raton\": \"natural\"\n  }\n}");
  EXPECT_FALSE(has_item("orvo/user"));
  EXPECT_EQ(OrvoConfig::load(), config);
}

TEST_F(SaveTest, TheFileIsPrettySortedAndEndsWithoutLineBreak) {
  OrvoConfig config;
  config.wallpaper_interval_hours = 12;
  config.theme_variant = "dorsk";
  // "zeta" is set before "melvo", and "b" is listed before "a" below. The expected text sorts the
  // object keys but keeps the list in its given order, since the order of a list is part of its
  // value.
  config.modules["zeta"] = false;
  config.modules["melvo"] = false;
  config.agente.autoridades = {"b", "a"};
  config.ai.por_rol = {{"resumen", "IA"}};
  ASSERT_TRUE(config.save().has_value());
  EXPECT_EQ(read_text(user_file()),
            "{\n"
            "  \"agente\": {\n"
            "    \"autoridades\": [\n"
            "      \"b\",\n"
            "      \"a\"\n"
            "    ]\n"
            "  },\n"
            "  \"ai\": {\n"
            "    \"por_rol\": {\n"
            "      \"resumen\": \"IA\"\n"
            "    }\n"
            "  },\n"
            "  \"modules\": {\n"
            "    \"melvo\": false,\n"
            "    \"zeta\": false\n"
            "  },\n"
            "  \"theme_variant\": \"dorsk\",\n"
            "  \"wallpaper_interval_hours\": 12\n"
            "}");
  EXPECT_EQ(OrvoConfig::load(), config);
}

TEST_F(SaveTest, TheApiKeyGoesToTheStoreAndComesBackOnLoad) {
  OrvoConfig config;
  config.ai.llm.api_key = "sk-test-1";
  ASSERT_TRUE(config.save().has_value());
  EXPECT_EQ(read_text(user_file()), "{}");  // no "ai" and no "llm" left around nothing
  EXPECT_EQ(item("orvo/user"), R"({"ai":{"llm":{"api_key":"sk-test-1"}}})");
  EXPECT_EQ(OrvoConfig::load(), config);

  // The second save works on the same record, so the key is stored again while the backend goes to
  // the file. Both halves now have an "ai.llm" object, and load() has to merge them member by
  // member to get the record back.
  config.ai.llm.backend = "anthropic";
  ASSERT_TRUE(config.save().has_value());
  const std::string text = read_text(user_file());
  EXPECT_EQ(text, "{\n  \"ai\": {\n    \"llm\": {\n      \"backend\": \"anthropic\"\n    }\n  }\n}");
  EXPECT_EQ(text.find("sk-test-1"), std::string::npos);
  EXPECT_EQ(OrvoConfig::load(), config);
}

// Just "IA 2" gets a key, yet the entry "IA" with its backend goes to the store as well, because a
// list with a secret is not split. The file keeps principal_nombre, which sits beside the list and
// not in it.
TEST_F(SaveTest, ANamedListWithAKeyMovesWholeIntoTheStore) {
  OrvoConfig config;
  config.ai.agregar_ia();
  config.ai.agregar_ia();
  ASSERT_TRUE(config.ai.set_ia_campo("IA 2", "api_key", "sk-2"));
  ASSERT_TRUE(config.ai.set_ia_campo("IA", "backend", "gemini"));
  config.ai.principal_nombre = "Base";
  ASSERT_TRUE(config.save().has_value());
  const std::string text = read_text(user_file());
  EXPECT_EQ(text, "{\n  \"ai\": {\n    \"principal_nombre\": \"Base\"\n  }\n}");
  const Value stored = parse_ok(item("orvo/user"));
  const Value* ias = stored.find("ai")->find("ias");
  ASSERT_NE(ias, nullptr);
  EXPECT_EQ(ias->items().size(), 2u);
  EXPECT_EQ(OrvoConfig::load(), config);
}

TEST_F(SaveTest, SecretNamesInMapsAreSplitAndCapitalisedOnesStay) {
  OrvoConfig config;
  // The split goes by key name alone and does not know that these keys are map entries. An app
  // called "password" is therefore stored as a secret, and so is the boolean under
  // modules["secret"], which leaves "modules" empty and out of the file.
  config.ai.por_app = {{"melvo", "IA"}, {"password", "otra"}, {"Token", "visible"}};
  config.modules["secret"] = false;
  ASSERT_TRUE(config.save().has_value());
  const Value file = parse_ok(read_text(user_file()));
  EXPECT_EQ(dump(file), R"({"ai":{"por_app":{"Token":"visible","melvo":"IA"}}})");
  EXPECT_EQ(item("orvo/user"), R"({"ai":{"por_app":{"password":"otra"}},"modules":{"secret":false}})");
  EXPECT_EQ(OrvoConfig::load(), config);
}

TEST_F(SaveTest, ContextLayerEqualToTheLayersBelowIsEmpty) {
  write_setting("config.json", R"({"lang": "en-US", "entrada": {"rueda_raton": "natural"}})");
  ASSERT_TRUE(store_->replace("orvo/context", R"({"ai":{"llm":{"api_key":"c"}}})"));
  write_setting("context.json", R"({"accent": "verde"})");
  // The record repeats what the user file sets and has the default accent, so nothing differs from
  // the layers below. The old accent in context.json and the old context item must both go, or
  // they would override the record on the next load.
  OrvoConfig config = OrvoConfig::defaults();
  config.lang = "en-US";
  config.entrada.rueda_raton = "natural";
  auto path = config.save_to(Layer::Context);
  ASSERT_TRUE(path.has_value()) << path.error().to_string();
  EXPECT_EQ(*path, context_file());
  EXPECT_EQ(read_text(context_file()), "{}");
  EXPECT_FALSE(has_item("orvo/context"));
  // Compared as raw text, so even rewriting the user file in another layout would fail here.
  EXPECT_EQ(read_text(user_file()), R"({"lang": "en-US", "entrada": {"rueda_raton": "natural"}})");
  EXPECT_EQ(OrvoConfig::load(), config);
}

TEST_F(SaveTest, ContextLayerHoldsOnlyWhatDiffersFromTheUserLayer) {
  write_setting("config.json", R"({"lang": "qu-PE"})");
  write_setting("credenciales.json", R"({"ai": {"llm": {"api_key": "from-file"}}})");
  ASSERT_TRUE(store_->replace("orvo/user", R"({"cuota":{"historias":4}})"));
  // The loaded record carries the key from the credentials and the quota from the user item. Both
  // belong to the layers below the context, so neither counts as a difference. A comparison
  // against config.json alone would copy the key into the context item and the quota into
  // context.json.
  OrvoConfig config = OrvoConfig::load();
  config.theme_variant = "light";
  config.ai.voz.wake = true;
  ASSERT_TRUE(config.save_to(Layer::Context).has_value());
  EXPECT_EQ(dump(parse_ok(read_text(context_file()))), R"({"ai":{"voz":{"wake":true}},"theme_variant":"light"})");
  EXPECT_FALSE(has_item("orvo/context"));
  // The context layer never touches the credentials or the user layer's item.
  EXPECT_TRUE(fs::exists(credentials_file()));
  EXPECT_EQ(item("orvo/user"), R"({"cuota":{"historias":4}})");
  EXPECT_EQ(OrvoConfig::load(), config);
}

TEST_F(SaveTest, ContextSecretsGoToTheContextItem) {
  OrvoConfig config;
  config.ai.llm.api_key = "ctx-key";
  ASSERT_TRUE(config.save_to(Layer::Context).has_value());
  EXPECT_EQ(read_text(context_file()), "{}");
  EXPECT_EQ(item("orvo/context"), R"({"ai":{"llm":{"api_key":"ctx-key"}}})");
  // The item name follows the layer being saved, so a context key does not end up with the user's
  // own.
  EXPECT_FALSE(has_item("orvo/user"));
  EXPECT_EQ(OrvoConfig::load(), config);
}

// A setting at its default is expressed by leaving it out. If the save merged into the old file,
// "lang" would stay at "qu-PE" and the old key would stay in the store, and the loaded record
// would differ from the saved one.
TEST_F(SaveTest, ASaveReplacesTheLayerInsteadOfMergingIntoIt) {
  write_setting("config.json", R"({"lang": "qu-PE", "accent": "verde"})");
  ASSERT_TRUE(store_->replace("orvo/user", R"({"ai":{"llm":{"api_key":"old"}}})"));
  OrvoConfig config;
  config.accent = "rojo";
  config.ai.voz.llamado = "melvo";
  ASSERT_TRUE(config.save().has_value());
  EXPECT_EQ(dump(parse_ok(read_text(user_file()))), R"({"accent":"rojo","ai":{"voz":{"llamado":"melvo"}}})");
  EXPECT_FALSE(has_item("orvo/user"));
  EXPECT_EQ(OrvoConfig::load(), config);
}

// The refusal comes before any side effect: the settings folder is not created and the store stays
// empty.
TEST_F(SaveTest, SystemLayerCannotBeSaved) {
  auto r = OrvoConfig::defaults().save_to(Layer::System);
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().is<ConfigError::NoDirs>());
  EXPECT_FALSE(fs::exists(dir()));
  EXPECT_TRUE(store_->items().empty());
}

TEST_F(SaveTest, NoSettingsFolderIsNoDirs) {
  // Both variables have to be unset, since either one can lead to a settings folder. The guards
  // put them back at the end of the test.
  orvo_test::ScopedEnv xdg("XDG_CONFIG_HOME", std::nullopt);
  orvo_test::ScopedEnv home("HOME", std::nullopt);
  OrvoConfig config;
  config.ai.llm.api_key = "k";
  for (Layer layer : {Layer::User, Layer::Context}) {
    auto r = config.save_to(layer);
    ASSERT_FALSE(r.has_value());
    EXPECT_TRUE(r.error().is<ConfigError::NoDirs>());
  }
  // The record holds a key, so an empty store shows that the path is settled before the secrets
  // are written. The other order would store a key for a layer that has no file.
  EXPECT_TRUE(store_->items().empty());
}

TEST_F(SaveTest, TheFolderIsCreatedWhenMissing) {
  // Checks the starting point: with the folder already there, the test would prove nothing about
  // its creation.
  ASSERT_FALSE(fs::exists(dir()));
  ASSERT_TRUE(OrvoConfig::defaults().save_to(Layer::Context).has_value());
  EXPECT_EQ(read_text(context_file()), "{}");
}

TEST_F(SaveTest, AFolderThatCannotBeCreatedIsIo) {
  // A file where the settings folder should be.
  orvo_test::write_text(dir(), "not a folder");
  auto r = OrvoConfig::defaults().save();
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().is<ConfigError::Io>());
  // rfind with position 0 tests for a prefix. What follows it comes from the system and may differ
  // between platforms, so it is not compared.
  EXPECT_EQ(r.error().to_string().rfind("io: ", 0), 0u);
}

TEST_F(SaveTest, AFailedRenameLeavesTheOldFileAndNoTemporary) {
  // A folder in the file's place makes the rename fail after the temporary is written.
  fs::create_directories(user_file());
  orvo_test::write_text(user_file() / "inside", "old");
  // Directory iteration has no fixed order, so the names are sorted before the listings are
  // compared.
  const auto nombres = [&] {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir())) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  };
  const auto antes = nombres();
  OrvoConfig config;
  config.lang = "en-US";
  auto r = config.save();
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().is<ConfigError::Io>());
  EXPECT_EQ(read_text(user_file() / "inside"), "old");
  // Equal listings rule out both a leftover config.json.tmp and a copy moved aside as
  // config.json.roto.
  EXPECT_EQ(nombres(), antes);

  // With the obstacle gone the same record saves normally, so the failed attempt left nothing that
  // blocks a later one.
  fs::remove_all(user_file());
  config.lang = "qu-PE";
  ASSERT_TRUE(config.save().has_value());
  EXPECT_EQ(read_text(user_file()), "{\n  \"lang\": \"qu-PE\"\n}");
}

TEST_F(SaveTest, AFailingStoreStopsTheSaveWithItsMessage) {
  struct Case {
    MemorySecretStore::State state;
    bool with_secret;
  };
  // An unavailable store without a secret is missing on purpose: that save succeeds and has its
  // own test. A failing or locked store stops the save even without a secret, because the old item
  // could not be deleted.
  const Case cases[] = {
      {MemorySecretStore::State::Failing, true},
      {MemorySecretStore::State::Failing, false},
      {MemorySecretStore::State::Locked, true},
      {MemorySecretStore::State::Locked, false},
      {MemorySecretStore::State::Unavailable, true},
  };
  for (const Case& c : cases) {
    // The last digit of the trace is 1 for a case with a secret and 0 for one without; the digits
    // before it give the state.
    SCOPED_TRACE(static_cast<int>(c.state) * 10 + c.with_secret);
    write_setting("config.json", R"({"lang": "qu-PE"})");
    write_setting("credenciales.json", R"({"ai": {"llm": {"api_key": "sk-file"}}})");
    store_->set_state(c.state, "el servicio se cayó");
    OrvoConfig config;
    config.accent = "rojo";
    // This is the same key the credentials file holds. Had the store accepted it, the file could
    // have been removed, so its survival below comes from the store's failure and not from a
    // mismatch.
    if (c.with_secret) config.ai.llm.api_key = "sk-file";
    // The store is written before the layer file. In the other order a failure here could leave a
    // file stripped of a key that was stored nowhere.
    auto r = config.save();
    ASSERT_FALSE(r.has_value());
    EXPECT_TRUE(r.error().is<ConfigError::Io>());
    const std::string text = r.error().to_string();
    EXPECT_EQ(text.rfind("io: ", 0), 0u);
    EXPECT_EQ(text.find("sk-file"), std::string::npos);
    if (c.state == MemorySecretStore::State::Failing) {
      EXPECT_EQ(text, "io: el servicio se cayó");
    }
    // Nothing further happened: the layer file and the credentials are as they were.
    EXPECT_EQ(read_text(user_file()), R"({"lang": "qu-PE"})");
    EXPECT_TRUE(fs::exists(credentials_file()));
    EXPECT_FALSE(fs::exists(dir() / "config.json.tmp"));
    store_->set_state(MemorySecretStore::State::Open);
  }
}

// Plain settings can be saved on a machine without a secret service. Deleting an item in an
// unavailable store is taken as done, whereas storing a secret there is an error.
TEST_F(SaveTest, AnUnavailableStoreWithNothingToStoreCountsAsDeleted) {
  store_->set_state(MemorySecretStore::State::Unavailable);
  OrvoConfig config;
  config.accent = "rojo";
  ASSERT_TRUE(config.save().has_value());
  EXPECT_EQ(read_text(user_file()), "{\n  \"accent\": \"rojo\"\n}");
  // The context is compared with the user layer saved just before, which already sets the accent,
  // so nothing is left to write.
  ASSERT_TRUE(config.save_to(Layer::Context).has_value());
  EXPECT_EQ(read_text(context_file()), "{}");
}

// ---- the credentials file ----------------------------------------------------------------------

TEST_F(SaveTest, CredentialsGoOnceTheirSecretsAreInTheStore) {
  write_setting("credenciales.json", R"({"ai": {"llm": {"backend": "cohere", "api_key": "sk-cred"}}})");
  // The backend is no secret and comes from the credentials alone. The user save must still write
  // it to config.json, so the credentials do not count as a layer below; otherwise removing them
  // would lose the backend.
  OrvoConfig config = OrvoConfig::load();
  ASSERT_EQ(config.ai.llm.api_key, "sk-cred");
  // The capture starts after the load, so it holds what the save logs and nothing from reading the
  // credentials.
  base::log::Capture capture;
  ASSERT_TRUE(config.save().has_value());
  EXPECT_FALSE(fs::exists(credentials_file()));
  EXPECT_EQ(item("orvo/user"), R"({"ai":{"llm":{"api_key":"sk-cred"}}})");
  EXPECT_EQ(read_text(user_file()), "{\n  \"ai\": {\n    \"llm\": {\n      \"backend\": \"cohere\"\n    }\n  }\n}");
  EXPECT_TRUE(kept_warnings(capture).empty());
  EXPECT_EQ(OrvoConfig::load(), config);
}

TEST_F(SaveTest, CredentialsWithSecretsTheSaveLacksAreKept) {
  const std::string creds = R"({"ai": {"llm": {"api_key": "sk-cred"}}, "x": [{"token": "t"}]})";
  write_setting("credenciales.json", creds);
  struct Case {
    const char* name;
    std::string key;  // what the saved record holds
  };
  // Three ways to lose a secret: the record has no key, it has another key, or the key matches but
  // the token in the list "x" is not part of the record. One unmatched secret is enough to keep
  // the whole file. The credentials are written once, before the loop, since each round must leave
  // them unchanged.
  const Case cases[] = {{"dropped", ""}, {"changed", "sk-new"}, {"same key, list lacking", "sk-cred"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    base::log::Capture capture;
    OrvoConfig config;
    config.ai.llm.api_key = c.key;
    ASSERT_TRUE(config.save().has_value());
    EXPECT_EQ(read_text(credentials_file()), creds);
    const auto warnings = kept_warnings(capture);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].level, base::log::Level::Warn);
    EXPECT_EQ(warnings[0].target, "orvo_config");
    for (const auto& f : warnings[0].fields) {
      EXPECT_EQ(f.value.find("sk-cred"), std::string::npos);
      // The token is searched for with its quotes, because a bare t would also match ordinary
      // letters in the path.
      EXPECT_EQ(f.value.find("\"t\""), std::string::npos);
    }
    EXPECT_EQ(warnings[0].fields.at(0).name, "path");
    EXPECT_EQ(warnings[0].fields.at(0).value, credentials_file().string());
  }
}

TEST_F(SaveTest, CredentialsHoldingOnlyDefaultsOrNoSecretsGo) {
  // An empty key equals the default, so nothing is lost with it. The last text shows that secrets
  // alone protect the file: its "lang" is not in the saved record, and the file goes all the same.
  for (const char* creds : {R"({"ai": {"llm": {"api_key": ""}}})", R"({})", R"({"lang": "qu-PE"})"}) {
    SCOPED_TRACE(creds);
    write_setting("credenciales.json", creds);
    ASSERT_TRUE(OrvoConfig::defaults().save().has_value());
    EXPECT_FALSE(fs::exists(credentials_file()));
  }
}

TEST_F(SaveTest, CredentialsThatCannotBeCheckedAreKept) {
  // The array parses and holds a key, but the split returns nothing for a top level that is not an
  // object. Finding no secrets there must therefore not count as having nothing to lose, and the
  // same goes for the bare string.
  const char* unreadable[] = {"{\"api_key\": \"sk-broken\",", "\"sk-bare-string\"", "[{\"api_key\":\"k\"}]"};
  for (const char* creds : unreadable) {
    SCOPED_TRACE(creds);
    write_setting("credenciales.json", creds);
    base::log::Capture capture;
    ASSERT_TRUE(OrvoConfig::defaults().save().has_value());
    EXPECT_EQ(read_text(credentials_file()), creds);
    const auto warnings = kept_warnings(capture);
    ASSERT_EQ(warnings.size(), 1u);
    for (const auto& f : warnings[0].fields) EXPECT_EQ(f.value.find("sk-"), std::string::npos);
  }
  fs::remove(credentials_file());
  // std::filesystem::remove would also delete an empty folder, so this one survives just if the
  // save looks at what stands under the name first.
  fs::create_directories(credentials_file());
  ASSERT_TRUE(OrvoConfig::defaults().save().has_value());
  EXPECT_TRUE(fs::is_directory(credentials_file()));
}

TEST_F(SaveTest, AnUnavailableStoreKeepsTheCredentialsAndSaysSo) {
  write_setting("credenciales.json", R"({"ai": {"llm": {"api_key": "sk-cred"}}})");
  store_->set_state(MemorySecretStore::State::Unavailable);
  // Loading works without the store because the key comes from the credentials. Saving that key
  // needs the store, so the save fails and the credentials remain the one place that holds it.
  OrvoConfig config = OrvoConfig::load();
  auto r = config.save();
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().is<ConfigError::Io>());
  EXPECT_TRUE(fs::exists(credentials_file()));
  EXPECT_FALSE(fs::exists(user_file()));
  store_->set_state(MemorySecretStore::State::Open);
  EXPECT_EQ(OrvoConfig::load(), config);
}

TEST_F(SaveTest, SecretsNeverReachTheFileWhateverTheRecordHolds) {
  OrvoConfig config;
  // These initialisers are positional, with the key in third place. A new member in front of it
  // would shift the values and could put the "sk-" text into a plain setting.
  config.ai.llm = {"anthropic", "m", "sk-a", "https://e", "charla"};
  config.ai.ias = {{"x", {"gemini", "", "sk-b", "", ""}}};
  config.ai.por_rol = {{"token", "x"}, {"passphrase", "y"}};
  config.ai.por_app = {{"secret", "x"}};
  config.modules["api_key"] = true;
  // The user layer is saved first, so the context save finds nothing that differs and adds no
  // secrets of its own.
  for (Layer layer : {Layer::User, Layer::Context}) {
    ASSERT_TRUE(config.save_to(layer).has_value());
    const std::string text = read_text(*OrvoConfig::path_for(layer));
    for (std::string_view name : orvo_config::kSecretKeyNames) {
      // The name is searched for with its quotes, so it matches as a complete JSON string and not
      // as part of a longer name.
      EXPECT_EQ(text.find("\"" + std::string(name) + "\""), std::string::npos) << name;
    }
    EXPECT_EQ(text.find("sk-"), std::string::npos);
  }
  EXPECT_EQ(OrvoConfig::load(), config);
}

// ---- a layer file that does not read as settings ----------------------------------------------

// Each damaged text holds the user's settings and a key; the save must keep the bytes aside and
// never let the key reach a log record.
TEST_F(SaveTest, AFileThatDoesNotReadAsSettingsIsMovedAsideFirst) {
  struct Case {
    const char* name;
    std::string bytes;
    const char* reason;  // empty: the file reads as settings and is replaced as before
  };
  // The columns expected below depend on the length of this text, 96 characters. With "{" in
  // front, the trailing comma is at column 98 and the error points to the "}" at 99. For the bad
  // byte the error names column 111, the first character inside the quotes of the accent, not the
  // byte itself at 115. Changing the text means recounting both.
  const std::string body =
      R"("lang": "en-US", "entrada": {"rueda_raton": "natural"}, "ai": {"llm": {"api_key": "sk-SECRETO"}})";
  const Case cases[] = {
      {"trailing comma", "{" + body + ",}", "not valid JSON: trailing comma at line 1 column 99"},
      {"byte-order mark", "\xEF\xBB\xBF{" + body + "}",
       "not valid JSON: unexpected byte-order mark at line 1 column 1"},
      {"bad UTF-8", "{" + body + ", \"accent\": \"rojo\xFF\"}",
       "not valid JSON: invalid UTF-8 in string at line 1 column 111"},
      {"number at the top", "5",
       "not a settings record: invalid type, expected struct OrvoConfig at line 1 column 1"},
      {"key where a section belongs", R"({"ai": {"llm": "sk-SECRETO"}})",
       "not a settings record: invalid type, expected struct LlmSettings at line 1 column 27"},
      {"parses", "{" + body + "}", ""},
      {"repeated key", R"({"lang": "en-US", "lang": "qu-PE"})", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Removes the copy left by the previous case, which would otherwise make the "parses" case
    // fail. On the first round there is nothing to remove, and that is no error.
    fs::remove(dir() / "config.json.roto");
    write_setting("config.json", c.bytes);
    base::log::Capture capture;
    OrvoConfig config;
    config.theme_variant = "dark";
    ASSERT_TRUE(config.save().has_value());
    // Nothing is rescued from the damaged text: the new file holds the record's own difference and
    // no more.
    EXPECT_EQ(read_text(user_file()), "{\n  \"theme_variant\": \"dark\"\n}");
    const auto w = orvo_test::records_with(capture, "orvo-config: damaged file moved aside");
    if (std::string_view(c.reason).empty()) {
      EXPECT_FALSE(fs::exists(dir() / "config.json.roto"));
      EXPECT_TRUE(w.empty());
    } else {
      EXPECT_EQ(read_text(dir() / "config.json.roto"), c.bytes);
      ASSERT_EQ(w.size(), 1u);
      EXPECT_EQ(w[0].target, "orvo_config");
      EXPECT_EQ(orvo_test::field(w[0], "path"), user_file().string());
      EXPECT_EQ(orvo_test::field(w[0], "moved_to"), (dir() / "config.json.roto").string());
      // The reason gives a position and an expected type but not the value found there, which in
      // the LlmSettings case is the key itself.
      EXPECT_EQ(orvo_test::field(w[0], "reason"), c.reason);
    }
    for (const auto& r : capture.records()) {
      EXPECT_EQ(r.message.find("SECRETO"), std::string::npos);
      for (const auto& f : r.fields) EXPECT_EQ(f.value.find("SECRETO"), std::string::npos) << f.value;
    }
  }
}

TEST_F(SaveTest, OneCopyAsideAndTheContextLayerToo) {
  write_setting("config.json", R"({"lang": "en-US",})");
  OrvoConfig config;
  config.accent = "rojo";
  ASSERT_TRUE(config.save().has_value());
  ASSERT_TRUE(config.save().has_value());  // the file reads now: nothing more is moved
  EXPECT_EQ(read_text(dir() / "config.json.roto"), R"({"lang": "en-US",})");
  std::size_t files = 0;
  // extension() returns the last suffix, so config.json.roto counts and config.json does not. The
  // comparison adds 1 or 0 for each entry.
  for (const auto& entry : fs::directory_iterator(dir())) files += entry.path().extension() == ".roto";
  EXPECT_EQ(files, 1u);

  write_setting("config.json", R"({"lang": 5})");  // a newer damaged file replaces the older copy
  ASSERT_TRUE(config.save().has_value());
  EXPECT_EQ(read_text(dir() / "config.json.roto"), R"({"lang": 5})");

  write_setting("context.json", "{\"theme_variant\": \"dark\"");
  ASSERT_TRUE(config.save_to(Layer::Context).has_value());
  EXPECT_EQ(read_text(dir() / "context.json.roto"), "{\"theme_variant\": \"dark\"");
  // The user layer already sets the accent, so the context layer comes out empty, and the damaged
  // theme_variant survives in the copy alone.
  EXPECT_EQ(read_text(context_file()), "{}");
}

TEST_F(SaveTest, AFileThatCannotBeMovedAsideStopsTheSaveBeforeAnyWrite) {
  write_setting("config.json", R"({"lang": "en-US",})");
  write_setting("credenciales.json", R"({"ai": {"llm": {"api_key": "sk-file"}}})");
  // A folder with something in it cannot be replaced by renaming a file onto it, so moving the
  // damaged file aside must fail.
  fs::create_directories(dir() / "config.json.roto" / "busy");
  OrvoConfig config;
  config.ai.llm.api_key = "sk-file";
  auto r = config.save();
  ASSERT_FALSE(r.has_value());
  ASSERT_TRUE(r.error().is<ConfigError::Io>());
  EXPECT_EQ(r.error().to_string().rfind("io: cannot move " + user_file().string() + " aside to ", 0), 0u)
      << r.error().to_string();
  EXPECT_EQ(read_text(user_file()), R"({"lang": "en-US",})");
  EXPECT_TRUE(fs::exists(credentials_file()));
  // Moving the damaged file aside comes before the store is written. The key in the record would
  // have created this item if the order were reversed.
  EXPECT_FALSE(has_item("orvo/user"));
  EXPECT_FALSE(fs::exists(dir() / "config.json.tmp"));
}

}  // namespace
