// Layered loading: where the files are, the merge order, the merge rule, and how failures of one
// source leave the others in force.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

#include <filesystem>
#include <string>
#include <vector>

#include "base/log.hpp"
#include "orvo_config/load.hpp"
#include "orvo_config/secret_store.hpp"
#include "orvo_support.hpp"

namespace {

namespace fs = std::filesystem;
using base::json::Value;
using orvo_config::Layer;
using orvo_config::OrvoConfig;
using orvo_test::field;
using orvo_test::parse_ok;

// Checks how settings files, a credentials file and stored secrets become one record, and what
// each kind of bad source does to the result. A typical test writes sources through the fixture,
// calls a loader and compares the record together with the captured log. Sources are merged over
// the defaults in the order config.json, credenciales.json, stored orvo/user, context.json, stored
// orvo/context, with the later one winning key by key. A source that cannot be read or parsed is
// skipped with a warning, while a wrong type found after merging discards the whole result for the
// defaults. Reading a single layer is stricter and reports such errors itself.
class LoadTest : public orvo_test::SettingsTest {};

// Keeps the order in which the records were logged, so tests can match w[0], w[1] and so on to the
// order in which sources are loaded.
std::vector<base::log::Record> warnings(const base::log::Capture& capture) {
  std::vector<base::log::Record> out;
  for (const auto& r : capture.records()) {
    if (r.level == base::log::Level::Warn) out.push_back(r);
  }
  return out;
}

TEST_F(LoadTest, PathsFollowTheConfigHome) {
  EXPECT_EQ(orvo_config::config_dir(), dir());
  EXPECT_EQ(orvo_config::user_config_path(), dir() / "config.json");
  EXPECT_EQ(OrvoConfig::path(), orvo_config::user_config_path());
  EXPECT_EQ(orvo_config::context_config_path(), dir() / "context.json");
  EXPECT_EQ(orvo_config::credentials_path(), dir() / "credenciales.json");
  EXPECT_EQ(OrvoConfig::path_for(Layer::User), dir() / "config.json");
  EXPECT_EQ(OrvoConfig::path_for(Layer::Context), dir() / "context.json");
  // The folder is created first, so the missing System path cannot be put down to a missing
  // folder.
  fs::create_directories(dir());
  EXPECT_EQ(OrvoConfig::path_for(Layer::System), std::nullopt);
}

TEST_F(LoadTest, PathsFallBackToHomeAndToNothing) {
  orvo_test::TempDir home;
  orvo_test::ScopedEnv h("HOME", home.path().string());
  {
    // A relative XDG_CONFIG_HOME is ignored as if unset, and the path falls back to .config under
    // HOME.
    orvo_test::ScopedEnv relative("XDG_CONFIG_HOME", "relativo/conf");
    EXPECT_EQ(orvo_config::config_dir(), home.path() / ".config" / "orvo");
  }
  orvo_test::ScopedEnv unset_xdg("XDG_CONFIG_HOME", std::nullopt);
  EXPECT_EQ(orvo_config::user_config_path(), home.path() / ".config" / "orvo" / "config.json");
  orvo_test::ScopedEnv unset_home("HOME", std::nullopt);
  // With neither variable to build on, every path function returns nullopt; no fallback such as
  // the working directory is used.
  EXPECT_EQ(orvo_config::config_dir(), std::nullopt);
  EXPECT_EQ(orvo_config::user_config_path(), std::nullopt);
  EXPECT_EQ(orvo_config::context_config_path(), std::nullopt);
  EXPECT_EQ(orvo_config::credentials_path(), std::nullopt);
  EXPECT_EQ(OrvoConfig::path_for(Layer::User), std::nullopt);
}

TEST_F(LoadTest, NothingStoredGivesTheDefaultsSilently) {
  base::log::Capture capture;
  EXPECT_EQ(OrvoConfig::load(), OrvoConfig::defaults());
  // The first load had no folder at all, this one finds an empty folder. Neither counts as a
  // failure worth logging.
  fs::create_directories(dir());
  EXPECT_EQ(OrvoConfig::load(), OrvoConfig::defaults());
  EXPECT_TRUE(capture.records().empty());
}

TEST_F(LoadTest, NoSettingsFolderStillMergesStoredSecrets) {
  orvo_test::ScopedEnv unset_xdg("XDG_CONFIG_HOME", std::nullopt);
  orvo_test::ScopedEnv unset_home("HOME", std::nullopt);
  // The stored documents do not depend on a path, so they are still merged when every file path is
  // nullopt.
  ASSERT_TRUE(store_->replace("orvo/user", R"({"lang":"qu-PE"})"));
  ASSERT_TRUE(store_->replace("orvo/context", R"({"ai":{"llm":{"api_key":"k"}}})"));
  base::log::Capture capture;
  const OrvoConfig config = OrvoConfig::load();
  EXPECT_EQ(config.lang, "qu-PE");
  EXPECT_EQ(config.ai.llm.api_key, "k");
  EXPECT_TRUE(capture.records().empty());
}

TEST_F(LoadTest, ObjectsMergeKeyByKey) {
  write_setting("config.json", R"({"entrada":{"rueda_raton":"natural"}})");
  const OrvoConfig config = OrvoConfig::load();
  EXPECT_TRUE(config.entrada.raton_natural());
  EXPECT_FALSE(config.entrada.touchpad_natural());
  EXPECT_EQ(config.entrada.rueda_touchpad, "");
  // Comparing the whole record shows that the partial "entrada" object left all other settings at
  // their defaults, including its sibling key.
  OrvoConfig expected;
  expected.entrada.rueda_raton = "natural";
  EXPECT_EQ(config, expected);
}

TEST_F(LoadTest, ContextOverridesTheUserFile) {
  write_setting("config.json", R"({"entrada":{"rueda_raton":"natural","rueda_touchpad":"natural"}})");
  // An empty string is a value like any other: it replaces "natural" from the user file instead of
  // being treated as not set.
  write_setting("context.json", R"({"entrada":{"rueda_raton":""}})");
  const OrvoConfig config = OrvoConfig::load();
  EXPECT_FALSE(config.entrada.raton_natural());
  EXPECT_TRUE(config.entrada.touchpad_natural());
}

// The staggered keys expose a swap of neighbouring sources. If credenciales.json were merged
// before config.json, accent would read "config".
TEST_F(LoadTest, MergeOrderOfEverySource) {
  // Each key is set by one source and every source after it, so its value names the last
  // source that set it.
  write_setting("config.json",
                R"({"theme_variant":"config","accent":"config","lang":"config","wallpaper_kind":"config",)"
                R"("wallpaper_provider":"config"})");
  write_setting("credenciales.json",
                R"({"accent":"credenciales","lang":"credenciales","wallpaper_kind":"credenciales",)"
                R"("wallpaper_provider":"credenciales"})");
  ASSERT_TRUE(store_->replace("orvo/user", R"({"lang":"secreto-usuario","wallpaper_kind":"secreto-usuario",)"
                                           R"("wallpaper_provider":"secreto-usuario"})"));
  write_setting("context.json", R"({"wallpaper_kind":"context","wallpaper_provider":"context"})");
  ASSERT_TRUE(store_->replace("orvo/context", R"({"wallpaper_provider":"secreto-contexto"})"));
  base::log::Capture capture;
  const OrvoConfig config = OrvoConfig::load();
  EXPECT_EQ(config.theme_variant, "config");
  EXPECT_EQ(config.accent, "credenciales");
  EXPECT_EQ(config.lang, "secreto-usuario");
  EXPECT_EQ(config.wallpaper_kind, "context");
  EXPECT_EQ(config.wallpaper_provider, "secreto-contexto");
  EXPECT_TRUE(capture.records().empty());
}

// The limit is exclusive: efectiva_hasta(layer) merges what comes before that layer. For User that
// is just the defaults; for Context it is the defaults, config.json, credenciales.json and
// orvo/user; with nullopt it is every source.
TEST_F(LoadTest, MergesUpToALimit) {
  write_setting("config.json", R"({"lang":"config","extra":{"a":1}})");
  write_setting("credenciales.json", R"({"ai":{"llm":{"api_key":"k-file"}}})");
  ASSERT_TRUE(store_->replace("orvo/user", R"({"accent":"secret-user"})"));
  write_setting("context.json", R"({"theme_variant":"context"})");
  ASSERT_TRUE(store_->replace("orvo/context", R"({"wallpaper_kind":"secret-context"})"));

  const Value defaults = OrvoConfig::defaults().to_json();
  EXPECT_EQ(orvo_config::efectiva_hasta(Layer::User), defaults);
  EXPECT_EQ(orvo_config::efectiva_hasta(Layer::System), defaults);

  const Value upto_context = orvo_config::efectiva_hasta(Layer::Context);
  // Values are compared in their written form, so strings carry their JSON quotes.
  EXPECT_EQ(base::json::write(*upto_context.find("lang")), "\"config\"");
  EXPECT_EQ(base::json::write(*upto_context.find("accent")), "\"secret-user\"");
  EXPECT_EQ(base::json::write(*upto_context.find("ai")->find("llm")->find("api_key")), "\"k-file\"");
  // context.json and the stored orvo/context both belong to the Context layer, so below that limit
  // theme_variant and wallpaper_kind still show their defaults.
  EXPECT_EQ(base::json::write(*upto_context.find("theme_variant")), "\"aurora\"");
  EXPECT_EQ(base::json::write(*upto_context.find("wallpaper_kind")), "\"\"");
  // Keys the record does not declare are carried through the merge.
  ASSERT_NE(upto_context.find("extra"), nullptr);

  const Value everything = orvo_config::efectiva_hasta(std::nullopt);
  EXPECT_EQ(base::json::write(*everything.find("theme_variant")), "\"context\"");
  EXPECT_EQ(base::json::write(*everything.find("wallpaper_kind")), "\"secret-context\"");
  const OrvoConfig config = OrvoConfig::load();
  EXPECT_EQ(config.theme_variant, "context");
  EXPECT_EQ(config.ai.llm.api_key, "k-file");
}

TEST_F(LoadTest, UnparsableFilesAreSkippedWithAWarning) {
  // Each text breaks strict JSON in its own way: trailing comma, byte order mark, empty file, text
  // after the document, comment, single quotes, invalid UTF-8, and 100000 open brackets. The last
  // one must come back as a parse error and not exhaust the stack.
  const std::vector<std::string> bad = {"{\"lang\":\"en-US\",}", "\xEF\xBB\xBF{\"lang\":\"en-US\"}", "",
                                        "{\"lang\":\"en-US\"} x", "// comentario\n{}", "{'lang':'x'}",
                                        "{\"lang\":\"\xFF\"}", std::string(100000, '[')};
  for (const std::string& text : bad) {
    write_setting("config.json", text);
    // A valid later source is present in every round, to show that the merge goes on after the
    // failure.
    write_setting("context.json", R"({"entrada":{"rueda_touchpad":"natural"}})");
    base::log::Capture capture;
    const OrvoConfig config = OrvoConfig::load();
    EXPECT_EQ(config.lang, "es-PE") << text;
    EXPECT_TRUE(config.entrada.touchpad_natural()) << text;
    const auto w = warnings(capture);
    ASSERT_EQ(w.size(), 1u) << text;
    EXPECT_EQ(w[0].message, "orvo-config: parse failed");
    EXPECT_EQ(w[0].target, "orvo_config");
    EXPECT_EQ(field(w[0], "path"), (dir() / "config.json").string());
    // Two checks are needed: "<absent>" is what field() gives for a key that was not logged, and
    // the next line rules out one logged with no text.
    EXPECT_NE(field(w[0], "error"), "<absent>");
    EXPECT_FALSE(field(w[0], "error").empty());
  }
}

TEST_F(LoadTest, EmptyObjectChangesNothing) {
  write_setting("config.json", "{}");
  // Whitespace inside and around the object is accepted.
  write_setting("context.json", " { } \n");
  base::log::Capture capture;
  EXPECT_EQ(OrvoConfig::load(), OrvoConfig::defaults());
  EXPECT_TRUE(capture.records().empty());
}

TEST_F(LoadTest, UnreadableFileIsSkippedWithAWarning) {
  write_setting("config.json", R"({"lang":"en-US"})");
  // A folder under the file's name exists but cannot be read as a file. Unlike a missing file,
  // that is reported, and as a read failure, not a parse failure.
  fs::create_directories(dir() / "context.json");
  base::log::Capture capture;
  const OrvoConfig config = OrvoConfig::load();
  EXPECT_EQ(config.lang, "en-US");
  const auto w = warnings(capture);
  ASSERT_EQ(w.size(), 1u);
  EXPECT_EQ(w[0].message, "orvo-config: read failed");
  EXPECT_EQ(field(w[0], "path"), (dir() / "context.json").string());
  EXPECT_FALSE(field(w[0], "error").empty());
}

// A pipe in a settings file's place would block a plain read until some writer came along.
TEST_F(LoadTest, PipeInPlaceOfAFileIsSkippedWithoutWaiting) {
  write_setting("config.json", R"({"lang":"en-US"})");
  // Mode 0600 gives the owner access, so the pipe is refused for what it is and not for its
  // permissions.
  ASSERT_EQ(::mkfifo((dir() / "context.json").c_str(), 0600), 0);
  base::log::Capture capture;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(OrvoConfig::load().lang, "en-US");
  EXPECT_EQ(OrvoConfig::load_layer(Layer::Context), std::nullopt);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  const auto w = warnings(capture);
  // One warning comes from the full load and one from load_layer; each call reads the file anew.
  ASSERT_EQ(w.size(), 2u);
  EXPECT_EQ(w[0].message, "orvo-config: read failed");
  EXPECT_EQ(field(w[0], "path"), (dir() / "context.json").string());
  EXPECT_EQ(w[1].message, "orvo-config: read failed");
}

TEST_F(LoadTest, FileWithoutPermissionIsSkippedWithAWarning) {
  write_setting("config.json", R"({"lang":"en-US"})");
  write_setting("context.json", R"({"lang":"x"})");
  fs::permissions(dir() / "context.json", fs::perms::none);
  // The check runs in a child process that is not the superuser, who could read the file anyway.
  const bool superuser = ::geteuid() == 0;
  if (superuser) {
    // The child needs execute permission on both folders to reach the files, and read permission
    // on config.json. Without these, config.json would fail as well and the test could not tell
    // the two files apart.
    for (const fs::path& p : {config_home_.path(), dir()}) fs::permissions(p, fs::perms::owner_all | fs::perms::others_exec);
    fs::permissions(dir() / "config.json", fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
  }
  // An ordinary user does not fork: pid is set to 0 and the check below runs directly in the test
  // process.
  const pid_t pid = superuser ? ::fork() : 0;
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // Works as a bit mask, so an exit status of 3 means that both the record and the warnings were
    // wrong.
    int failures = 0;
    // The group has to be changed first; once the user id is dropped, the process may no longer
    // change its group.
    if (superuser && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(90);
    {
      base::log::Capture capture;
      if (OrvoConfig::load().lang != "en-US") failures |= 1;
      const auto w = warnings(capture);
      if (w.size() != 1 || w[0].message != "orvo-config: read failed" ||
          field(w[0], "path") != (dir() / "context.json").string()) {
        failures |= 2;
      }
    }
    // Assertion results in a forked child do not reach the parent, so the outcome travels in the
    // exit status. _exit also skips the child's destructors and exit handlers, so the fixture's
    // clean-up runs only in the parent.
    if (superuser) ::_exit(failures);
    EXPECT_EQ(failures, 0);
    return;
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: wrong record, 2: wrong warnings, 90: could not drop privileges";
}

TEST_F(LoadTest, ScalarTopLevelReplacesEverythingBeforeIt) {
  // A non-object replaces the merged document, defaults included. The result, 5, does not decode
  // into the record, so load() returns the defaults.
  write_setting("config.json", "5");
  EXPECT_EQ(OrvoConfig::load(), OrvoConfig::defaults());
  // The object from this later source in turn replaces the 5, so the decoder sees only these two
  // keys.
  write_setting("context.json", R"({"modules":{"x":true},"lang":"en-US"})");
  const OrvoConfig config = OrvoConfig::load();
  EXPECT_EQ(config.modules, (std::map<std::string, bool>{{"x", true}}));
  EXPECT_EQ(config.lang, "en-US");
  EXPECT_EQ(config.theme_variant, "aurora");  // from the decoder, the defaults document is gone
}

// Types are checked once, on the merged document. A wrong one therefore also costs the valid
// setting from config.json, and load() logs nothing about it. An explicit null counts as a wrong
// type for lang, not as a missing key.
TEST_F(LoadTest, OneWrongTypeDiscardsEveryLayer) {
  for (const char* context : {R"({"lang":5})", R"({"lang":null})", R"({"agente":{"revocado":"x"}})",
                              R"({"ai":{"ias":{}}})", R"({"agente":{"concedido_en":1.5}})"}) {
    write_setting("config.json", R"({"entrada":{"rueda_raton":"natural"}})");
    write_setting("context.json", context);
    base::log::Capture capture;
    const OrvoConfig config = OrvoConfig::load();
    EXPECT_EQ(config, OrvoConfig::defaults()) << context;
    EXPECT_FALSE(config.entrada.raton_natural()) << context;
    EXPECT_TRUE(capture.records().empty()) << context;
  }
}

TEST_F(LoadTest, RepeatedKeyKeepsTheLastValue) {
  // The second "lang" wins although another key stands between the two.
  write_setting("config.json", R"({"lang":"a","entrada":{"rueda_raton":"natural"},"lang":"b"})");
  const OrvoConfig config = OrvoConfig::load();
  EXPECT_EQ(config.lang, "b");
  EXPECT_TRUE(config.entrada.raton_natural());
  // Also when the object replaces a scalar wholesale, and inside nested objects.
  write_setting("config.json", "[]");
  // The array in config.json makes the merged document a non-object, so this object is taken over
  // whole instead of key by key. Its repeated keys still have to be reduced, at the top and inside
  // "korvane".
  write_setting("context.json", R"({"korvane":{"reactiva":true,"reactiva":false},"lang":"c","lang":"d"})");
  const OrvoConfig replaced = OrvoConfig::load();
  EXPECT_FALSE(replaced.korvane.reactiva);
  EXPECT_EQ(replaced.lang, "d");
}

// Two objects merge recursively; in any other pairing the overlay replaces the base. Arrays are
// not joined, so [1,2] with [3] gives [3], and null is stored as a value instead of removing the
// key.
TEST(MergeTest, MergeRule) {
  struct Case {
    std::string base, overlay, merged;
  };
  const std::vector<Case> cases = {
      {R"({"a":{"b":1,"c":2}})", R"({"a":{"b":3}})", R"({"a":{"b":3,"c":2}})"},
      {R"({"a":[1,2]})", R"({"a":[3]})", R"({"a":[3]})"},
      {R"({"a":{"b":1}})", R"({"a":null})", R"({"a":null})"},
      {R"({"a":null})", R"({"a":{"b":1}})", R"({"a":{"b":1}})"},
      {R"({"a":{"b":1}})", R"({"a":5})", R"({"a":5})"},
      {R"({"a":5})", R"({"a":{"b":1}})", R"({"a":{"b":1}})"},
      {R"({"b":1})", R"({"a":2,"c":3})", R"({"a":2,"b":1,"c":3})"},
      {R"({"b":1})", "[1]", "[1]"},
      {"7", R"({"b":1})", R"({"b":1})"},
      {R"({"a":{"x":{"y":1,"z":2}}})", R"({"a":{"x":{"z":null}}})", R"({"a":{"x":{"y":1,"z":null}}})"},
  };
  for (const Case& c : cases) {
    Value base = parse_ok(c.base);
    Value overlay = parse_ok(c.overlay);
    // Both sides are normalized before merging, as the expected texts rely on sorted keys: {"b":1}
    // with {"a":2,"c":3} is written as a, b, c.
    orvo_config::normalize_document(base);
    orvo_config::normalize_document(overlay);
    orvo_config::merge_json(base, std::move(overlay));
    EXPECT_EQ(base::json::write(base), c.merged) << c.base << " + " << c.overlay;
  }
}

TEST(MergeTest, NormalizeSortsAndKeepsTheLastOfRepeatedKeys) {
  // The outer "b" keeps its second value, the array, and the inner "y" ends as 3. Objects inside
  // arrays are normalized too, so "d" ends as 4.
  Value v = parse_ok(R"({"b":1,"a":{"y":1,"x":2,"y":3},"b":[{"d":1,"c":2,"d":4}]})");
  orvo_config::normalize_document(v);
  EXPECT_EQ(base::json::write(v), R"({"a":{"x":2,"y":3},"b":[{"c":2,"d":4}]})");
}

TEST_F(LoadTest, SingleLayerReader) {
  // This capture spans the whole test, so the warning counts further down add up.
  base::log::Capture capture;
  EXPECT_EQ(OrvoConfig::load_layer(Layer::System), std::nullopt);
  EXPECT_EQ(OrvoConfig::load_layer(Layer::User), std::nullopt);  // missing: silent
  EXPECT_TRUE(capture.records().empty());

  write_setting("config.json", R"({"entrada":{"rueda_touchpad":"natural"}})");
  write_setting("context.json", R"({"lang":"en-US"})");
  auto user = OrvoConfig::load_layer(Layer::User);
  ASSERT_TRUE(user.has_value());
  OrvoConfig expected;
  expected.entrada.rueda_touchpad = "natural";
  EXPECT_EQ(*user, expected);  // no other layer takes part
  EXPECT_EQ(OrvoConfig::load_layer(Layer::Context)->lang, "en-US");

  // A single layer is decoded on its own, and a wrong type is logged as a parse failure, whereas
  // load() falls back to the defaults without a word.
  write_setting("config.json", R"({"lang":5})");
  EXPECT_EQ(OrvoConfig::load_layer(Layer::User), std::nullopt);
  // A repeated key is an error here, although load() keeps the last value.
  write_setting("config.json", R"({"lang":"a","lang":"b"})");
  EXPECT_EQ(OrvoConfig::load_layer(Layer::User), std::nullopt);
  write_setting("config.json", R"({"lang":)");
  EXPECT_EQ(OrvoConfig::load_layer(Layer::User), std::nullopt);
  const auto w = warnings(capture);
  ASSERT_EQ(w.size(), 3u);
  for (const auto& r : w) {
    EXPECT_EQ(r.message, "orvo-config: parse failed");
    EXPECT_EQ(field(r, "path"), (dir() / "config.json").string());
  }
  EXPECT_NE(field(w[1], "error").find("duplicate field `lang`"), std::string::npos);

  // The file has to go first, because a folder cannot be created over it.
  fs::remove(dir() / "context.json");
  fs::create_directories(dir() / "context.json");
  EXPECT_EQ(OrvoConfig::load_layer(Layer::Context), std::nullopt);
  ASSERT_EQ(warnings(capture).size(), 4u);
  EXPECT_EQ(warnings(capture)[3].message, "orvo-config: read failed");
}

TEST_F(LoadTest, LayerValueAndCredentialReaders) {
  EXPECT_EQ(orvo_config::load_layer_value(Layer::System), std::nullopt);
  EXPECT_EQ(orvo_config::load_layer_value(Layer::User), std::nullopt);
  // These keys are not part of the record, so their survival shows that load_layer_value returns
  // the document without decoding it. The keys come back sorted.
  write_setting("config.json", R"({"b":1,"a":2})");
  auto value = orvo_config::load_layer_value(Layer::User);
  ASSERT_TRUE(value.has_value());
  EXPECT_EQ(base::json::write(*value), R"({"a":2,"b":1})");
  // leer_json takes any path and accepts a top-level value that is not an object.
  write_setting("otro.json", "[1,2]");
  auto other = orvo_config::leer_json(dir() / "otro.json");
  ASSERT_TRUE(other.has_value());
  EXPECT_EQ(base::json::write(*other), "[1,2]");
}

// The credentials file and the stored secret documents hold keys: a parse failure names the
// source and the position, never the text around the fault.
TEST_F(LoadTest, ParseFailuresOfSecretSourcesNeverQuoteThem) {
  const std::string secret = "sk-SECRETO-0123456789";
  // The three documents break right beside the secret: stray text after the closing quote, the
  // secret without quotes, and a trailing comma after it. An error message that quoted its
  // surroundings would show part of it.
  write_setting("credenciales.json", R"({"ai":{"llm":{"api_key":")" + secret + R"(" x}}})");
  ASSERT_TRUE(store_->replace("orvo/user", "{\"api_key\": " + secret + "}"));
  ASSERT_TRUE(store_->replace("orvo/context", "{\"token\": \"" + secret + "\",}"));
  write_setting("config.json", R"({"lang":"en-US"})");
  base::log::Capture capture;
  EXPECT_EQ(OrvoConfig::load().lang, "en-US");
  const auto w = warnings(capture);
  ASSERT_EQ(w.size(), 3u);
  // Warnings follow the load order. A stored document has no file, so its item name takes the
  // place of the path.
  EXPECT_EQ(field(w[0], "path"), (dir() / "credenciales.json").string());
  EXPECT_EQ(field(w[1], "path"), "orvo/user");
  EXPECT_EQ(field(w[2], "path"), "orvo/context");
  for (const auto& r : w) {
    EXPECT_EQ(r.message, "orvo-config: parse failed");
    const std::string error = field(r, "error");
    EXPECT_NE(error.find("line 1 column"), std::string::npos) << error;
    EXPECT_EQ(error.find("SECRETO"), std::string::npos) << error;
    for (const auto& f : r.fields) EXPECT_EQ(f.value.find("SECRETO"), std::string::npos) << f.value;
  }
}

// A key written where a section belongs must not reach the log through the decoder's message:
// the warning says what was expected and where, never what was found.
TEST_F(LoadTest, DecodeFailuresOfALayerNeverQuoteItsValues) {
  // Columns count from 1 to the last character of the rejected value. In the first case the string
  // starts at column 14 and its closing quote is at 30; in the second the 5 is at 25; in the third
  // 300, too large for a u8, ends at 22.
  const struct {
    std::string text;
    std::string error;
  } cases[] = {
      {R"({"ai":{"llm":"sk-SECRETO-0123"}})", "invalid type, expected struct LlmSettings at line 1 column 30"},
      {R"({"ai":{"llm":{"api_key":5}}, "lang":"SECRETO"})", "invalid type, expected a string at line 1 column 25"},
      {R"({"drovan_opacidad":300, "lang":"SECRETO"})", "invalid value, expected u8 at line 1 column 22"},
      {R"({"lang":"SECRETO","lang":"x"})", "duplicate field `lang` at line 1 column 26"},
  };
  for (const auto& c : cases) {
    write_setting("config.json", c.text);
    base::log::Capture capture;
    EXPECT_EQ(OrvoConfig::load_layer(Layer::User), std::nullopt);
    const auto w = warnings(capture);
    ASSERT_EQ(w.size(), 1u) << c.text;
    EXPECT_EQ(w[0].message, "orvo-config: parse failed");
    EXPECT_EQ(field(w[0], "error"), c.error) << c.text;
    // Every logged field is searched, not just the error text, since a value could slip out
    // through any of them.
    for (const auto& f : w[0].fields) EXPECT_EQ(f.value.find("SECRETO"), std::string::npos) << f.value;
  }
}

TEST_F(LoadTest, LockedOrUnavailableStoreIsSkippedSilently) {
  write_setting("config.json", R"({"lang":"en-US"})");
  ASSERT_TRUE(store_->replace("orvo/user", R"({"lang":"qu-PE"})"));
  // Shows first that the stored value wins while the store works; only then does "en-US" in the
  // loop prove that the store was skipped.
  EXPECT_EQ(OrvoConfig::load().lang, "qu-PE");
  for (auto state : {orvo_config::MemorySecretStore::State::Locked,
                     orvo_config::MemorySecretStore::State::Unavailable}) {
    store_->set_state(state);
    base::log::Capture capture;
    EXPECT_EQ(OrvoConfig::load().lang, "en-US");
    EXPECT_TRUE(capture.records().empty());
  }
}

TEST_F(LoadTest, FailingStoreWarnsAndTheFilesStillApply) {
  write_setting("config.json", R"({"lang":"en-US"})");
  write_setting("context.json", R"({"accent":"verde"})");
  // Unlike Locked and Unavailable, this state is treated as a fault and logged.
  store_->set_state(orvo_config::MemorySecretStore::State::Failing, "el servicio respondió mal");
  base::log::Capture capture;
  const OrvoConfig config = OrvoConfig::load();
  EXPECT_EQ(config.lang, "en-US");
  EXPECT_EQ(config.accent, "verde");
  const auto w = warnings(capture);
  // One warning for each stored document, as the failure of the first does not stop the second
  // from being tried. The store's own message is passed on as the error.
  ASSERT_EQ(w.size(), 2u);
  EXPECT_EQ(w[0].message, "orvo-config: read failed");
  EXPECT_EQ(field(w[0], "path"), "orvo/user");
  EXPECT_EQ(field(w[0], "error"), "el servicio respondió mal");
  EXPECT_EQ(field(w[1], "path"), "orvo/context");
}

TEST_F(LoadTest, StoredSecretTakesPrecedenceOverTheCredentialsFile) {
  write_setting("credenciales.json", R"({"ai":{"llm":{"api_key":"del-archivo","model":"m"}}})");
  ASSERT_TRUE(store_->replace("orvo/user", R"({"ai":{"llm":{"api_key":"del-almacen"}}})"));
  const OrvoConfig config = OrvoConfig::load();
  EXPECT_EQ(config.ai.llm.api_key, "del-almacen");
  // The merge goes down into "llm", so the stored key replaces only the key and the model from the
  // file stays.
  EXPECT_EQ(config.ai.llm.model, "m");
}

TEST_F(LoadTest, LoadingCachesNothing) {
  write_setting("config.json", R"({"lang":"en-US"})");
  EXPECT_EQ(OrvoConfig::load().lang, "en-US");
  write_setting("config.json", R"({"lang":"qu-PE"})");
  EXPECT_EQ(OrvoConfig::load().lang, "qu-PE");
  orvo_test::TempDir other;
  // The folder is worked out again on each load as well: pointing the variable at an empty one
  // brings back the default language.
  orvo_test::ScopedEnv moved("XDG_CONFIG_HOME", other.path().string());
  EXPECT_EQ(OrvoConfig::load().lang, "es-PE");
}

}  // namespace
