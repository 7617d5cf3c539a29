// The provider chosen in the settings file: the conversion of a stored connection, the switch
// that skips the settings, the fallback to the environment road, keys from the environment and
// the choice per role and application.
#include "quelt_llm/del_sistema.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "orvo_config/secret_store.hpp"
#include "quelt_llm/observado.hpp"
#include "quelt_llm_claude_cli/claude_cli.hpp"
#include "quelt_llm_cohere/cohere.hpp"
#include "quelt_llm_core/chat.hpp"
#include "quelt_llm_gemini/gemini.hpp"
#include "quelt_llm_mock/mock.hpp"
#include "quelt_llm_testing/fake_server.hpp"

namespace {

namespace fs = std::filesystem;
using namespace quelt_llm;
using orvo_config::LlmSettings;
using quelt_llm_testing::ScopedEnv;

// SetUp unsets all of these, so keys or choices in the developer's own shell cannot change a
// result.
constexpr const char* kVariables[] = {"QUELT_LLM_IGNORE_SYSTEM", "QUELT_LLM_BACKEND", "QUELT_LLM_MODEL",
                                      "QUELT_LLM_ENDPOINT",      "ANTHROPIC_API_KEY", "GEMINI_API_KEY",
                                      "GOOGLE_API_KEY",          "DEEPSEEK_API_KEY",  "COHERE_API_KEY",
                                      "CLAUDE_CLI_BIN"};

// A memory store that counts how often the loader asks it for something.
class CountingStore : public orvo_config::MemorySecretStore {
 public:
  // Counts the request, then lets the memory store answer, so tests can tell whether the settings
  // were loaded without changing what is loaded.
  std::expected<std::optional<std::string>, orvo_config::SecretError> read(std::string_view item) override {
    ++reads;
    return MemorySecretStore::read(item);
  }
  std::atomic<int> reads{0};
};

// Every test has its own settings folder, secret store, heartbeat folder and no provider variable.
class DelSistema : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name into this buffer, so it has to be a modifiable string.
    std::string tpl = (fs::temp_directory_path() / "quelt-del-sistema-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tpl.data()), nullptr);
    root_ = tpl;
    // TMPDIR is pointed here below, so the folder has to exist. The config folder is left out on
    // purpose of the setup: it appears only when a test calls settings().
    fs::create_directories(root_ / "tmp");
    for (const char* v : kVariables) set(v, std::nullopt);
    set("XDG_CONFIG_HOME", (root_ / "config").string());
    set("XDG_RUNTIME_DIR", root_.string());
    set("TMPDIR", (root_ / "tmp").string());
    // Installed after the variables, and withdrawn first in TearDown, because the store is set
    // through a free function and would otherwise outlast the fixture.
    orvo_config::set_secret_store(store_);
  }
  void TearDown() override {
    orvo_config::set_secret_store(nullptr);
    env_.clear();
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  void set(const char* name, std::optional<std::string> value) {
    // Kept in the fixture because a ScopedEnv undoes its change when destroyed; a local object
    // would lose the value as soon as this method returned. A later call for the same name
    // overrides the earlier value.
    env_.push_back(std::make_unique<ScopedEnv>(name, std::move(value)));
  }
  void settings(const std::string& text) {
    fs::create_directories(root_ / "config" / "orvo");
    // The stream is a temporary, so the file is written and closed by the end of the statement,
    // before any load. Opening it truncates, so a second call in a test replaces the earlier
    // settings.
    std::ofstream(root_ / "config" / "orvo" / "config.json", std::ios::binary) << text;
  }
  // The heartbeat wrapper of a built client, checked.
  const Observado* observed(const BuildResult& r, std::string_view backend) {
    // EXPECT is used because the fatal ASSERT macros need a function returning void. Callers
    // therefore check the returned pointer for null themselves.
    EXPECT_TRUE(r) << (r ? "" : r.error().to_string());
    if (!r) return nullptr;
    // The pointer belongs to the client held by r, so callers that use it must keep the result in
    // a variable; a temporary is fine only when the pointer is dropped.
    const auto* o = dynamic_cast<const Observado*>(r->get());
    EXPECT_NE(o, nullptr);
    if (o != nullptr) {
      EXPECT_EQ(o->backend(), backend);
    }
    return o;
  }

  fs::path root_;
  std::vector<std::unique_ptr<ScopedEnv>> env_;
  std::shared_ptr<CountingStore> store_ = std::make_shared<CountingStore>();
};

TEST(ToLlmConfigTest, TrimsParsesAndDropsBlanks) {
  struct Case {
    LlmSettings in;
    LlmConfig out;
  };
  // The inputs are provider, model, key, endpoint and scope, and the last has no counterpart in
  // the output. The cases cover Unicode blanks around the provider word, inner spaces that must
  // survive ("a b"), and an unknown or empty provider, which gives the mock but keeps the model.
  const std::vector<Case> cases{
      {{" Anthropic\t", " claude-x ", " sk-1 ", " https://h/v1 ", "charla"},
       {"claude-x", "sk-1", "https://h/v1", BackendKind::Anthropic}},
      {{"google", "", "", "", ""}, {std::nullopt, std::nullopt, std::nullopt, BackendKind::Gemini}},
      {{"\u00a0Claude-Code\u3000", "  ", "\t", "\n", "todo"},
       {std::nullopt, std::nullopt, std::nullopt, BackendKind::ClaudeCli}},
      {{"whatever", "m", "k", "e", ""}, {"m", "k", "e", BackendKind::Mock}},
      {{"", "m", "", "", ""}, {"m", std::nullopt, std::nullopt, BackendKind::Mock}},
      {{"deepseek", "a b", "k k", "", ""}, {"a b", "k k", std::nullopt, BackendKind::DeepSeek}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in.backend);
    EXPECT_EQ(to_llm_config(c.in), c.out);
  }
}

TEST_F(DelSistema, TheSwitchSkipsTheSettings) {
  // The file names a usable provider with a key, so if the switch failed, a Cohere configuration
  // would come back instead of nullopt.
  settings(R"({"ai": {"llm": {"backend": "cohere", "api_key": "sk-settings"}}})");
  set("QUELT_LLM_IGNORE_SYSTEM", "1");
  EXPECT_EQ(detail::config_del_sistema(std::nullopt, std::nullopt), std::nullopt);
  EXPECT_EQ(store_->reads, 0);  // the settings were not loaded at all
  auto r = del_sistema(std::nullopt, "melvo");
  const Observado* o = observed(r, "mock");  // no provider variable: the environment gives the mock
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(o->app(), "melvo");
  EXPECT_NE(dynamic_cast<const quelt_llm_mock::MockChatClient*>(o->inner().get()), nullptr);
  EXPECT_EQ(store_->reads, 0);

  // The words that turn the switch off are compared exactly, so "FALSE" in capitals and " 0 " with
  // spaces both count as on.
  for (const char* on : {"true", "FALSE", " 0 ", "yes"}) {
    set("QUELT_LLM_IGNORE_SYSTEM", on);
    EXPECT_EQ(detail::config_del_sistema(std::nullopt, std::nullopt), std::nullopt) << on;
  }
}

TEST_F(DelSistema, OtherwiseTheSettingsDecide) {
  settings(R"({"ai": {"llm": {"backend": "cohere", "api_key": "sk-settings", "model": "command-x"}}})");
  // Unset, the two exact words and texts made only of blanks, the no-break space included, all
  // leave the settings in force.
  const std::vector<std::optional<std::string>> values{std::nullopt, "false", "0", "", "   ", "\t\u00a0"};
  for (const auto& value : values) {
    SCOPED_TRACE(value.value_or("<unset>"));
    set("QUELT_LLM_IGNORE_SYSTEM", value);
    EXPECT_EQ(detail::config_del_sistema(std::nullopt, std::nullopt),
              (LlmConfig{"command-x", "sk-settings", std::nullopt, BackendKind::Cohere}));
    auto r = del_sistema(std::nullopt, std::nullopt);
    const Observado* o = observed(r, "cohere");
    ASSERT_NE(o, nullptr);
    // The wrapper reports only a name, so the wrapped object is checked too: it must be the Cohere
    // client and carry the model from the file.
    const auto* cohere = dynamic_cast<const quelt_llm_cohere::CohereClient*>(o->inner().get());
    ASSERT_NE(cohere, nullptr);
    EXPECT_EQ(cohere->model_id(), "command-x");
  }
  // Shows that loading does reach the counting store, which gives the zero in the previous test
  // its meaning.
  EXPECT_GT(store_->reads, 0);
}

TEST_F(DelSistema, NoProviderInTheSettingsTakesTheEnvironmentRoad) {
  set("QUELT_LLM_BACKEND", "cohere");
  set("COHERE_API_KEY", "sk-env");
  // No settings folder, an unreadable file, a blank provider word: all lead to the environment.
  EXPECT_EQ(detail::config_del_sistema(std::nullopt, std::nullopt), std::nullopt);
  // At this point settings() has not been called, so the provider can only come from the variables
  // set above.
  observed(del_sistema(std::nullopt, std::nullopt), "cohere");
  settings("{ not json");
  EXPECT_EQ(detail::config_del_sistema(std::nullopt, std::nullopt), std::nullopt);
  // A blank provider word sets aside the whole connection, its model and key included.
  settings(R"({"ai": {"llm": {"backend": " \t ", "model": "m", "api_key": "k"}}})");
  EXPECT_EQ(detail::config_del_sistema(std::nullopt, std::nullopt), std::nullopt);
  observed(del_sistema(std::nullopt, std::nullopt), "cohere");
  // A word that no kind accepts still names a provider: the mock.
  settings(R"({"ai": {"llm": {"backend": "whatever"}}})");
  // QUELT_LLM_BACKEND still says "cohere", so getting the mock proves that the settings decided
  // and the environment road was not taken.
  auto built = del_sistema(std::nullopt, std::nullopt);
  const Observado* o = observed(built, "mock");
  ASSERT_NE(o, nullptr);
  EXPECT_NE(dynamic_cast<const quelt_llm_mock::MockChatClient*>(o->inner().get()), nullptr);
}

TEST_F(DelSistema, AMissingKeyComesFromTheProvidersOwnVariable) {
  set("ANTHROPIC_API_KEY", " sk-anthropic ");
  set("GEMINI_API_KEY", "sk-gemini");
  set("GOOGLE_API_KEY", "sk-google");
  set("DEEPSEEK_API_KEY", "sk-deepseek");
  set("COHERE_API_KEY", "sk-cohere");
  struct Case {
    const char* backend;
    std::optional<std::string> key;
  };
  // Every provider variable is set for all rows. The last three kinds must still end without a
  // key, and gemini must take its own variable although GOOGLE_API_KEY is present too.
  const std::vector<Case> cases{
      {"anthropic", " sk-anthropic "},  // taken unchanged
      {"gemini", "sk-gemini"},
      {"deepseek", "sk-deepseek"},
      {"cohere", "sk-cohere"},
      {"ollama", std::nullopt},
      {"claude-cli", std::nullopt},
      {"mock", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.backend);
    // Joins the pieces into a whole file, for example {"ai": {"llm": {"backend": "gemini",
    // "model": "m"}}}, which replaces that of the previous row.
    settings(std::string(R"({"ai": {"llm": {"backend": ")") + c.backend + R"(", "model": "m"}}})");
    auto config = detail::config_del_sistema(std::nullopt, std::nullopt);
    ASSERT_TRUE(config.has_value());
    EXPECT_EQ(config->api_key, c.key);
  }
  // A key in the settings is kept; a blank variable is no key.
  settings(R"({"ai": {"llm": {"backend": "anthropic", "api_key": " sk-own "}}})");
  // ANTHROPIC_API_KEY is still set, so this shows that the stored key wins. It is trimmed, whereas
  // a key from a variable keeps its spaces.
  EXPECT_EQ(detail::config_del_sistema(std::nullopt, std::nullopt)->api_key, "sk-own");
  set("GEMINI_API_KEY", "   ");
  settings(R"({"ai": {"llm": {"backend": "gemini"}}})");
  // GOOGLE_API_KEY still holds a value here, so the empty result also shows that it does not stand
  // in for a blank GEMINI_API_KEY.
  EXPECT_EQ(detail::config_del_sistema(std::nullopt, std::nullopt)->api_key, std::nullopt);
}

TEST_F(DelSistema, GeminiSendsTheGeminiKeyNotTheGoogleOne) {
  quelt_llm_testing::FakeServer server;
  // The body has to be a reply the Gemini client can read, since the test requires the call to
  // succeed before it looks at the request.
  server.reply_with(200, R"({"candidates":[{"content":{"parts":[{"text":"hola"}]}}]})");
  set("GEMINI_API_KEY", "sk-gemini");
  set("GOOGLE_API_KEY", "sk-google");
  // The endpoint from the settings leads the client to the local server, so the key can be checked
  // as it was really sent.
  settings(R"({"ai": {"llm": {"backend": "gemini", "model": "gm", "endpoint": ")" + server.url("/models") +
           R"("}}})");
  auto r = del_sistema(std::nullopt, "melvo");
  const Observado* o = observed(r, "gemini");
  ASSERT_NE(o, nullptr);
  auto reply = (*r)->complete(quelt_llm_core::ChatRequest::una_vuelta("hola", 100));
  ASSERT_TRUE(reply) << reply.error().to_string();
  // The server stores a request before it answers, so no waiting is needed once complete() has
  // returned.
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].header("x-goog-api-key"), "sk-gemini");
  // raw_head holds the request line and all headers, so the other key is ruled out in the address
  // as well as in each header.
  EXPECT_EQ(requests[0].raw_head.find("sk-google"), std::string::npos);
}

TEST_F(DelSistema, TheConnectionFollowsTheRoleAndTheApplication) {
  // "nadie" matches no entry in "ias", so "perdido" and "vistral" are choices that lead nowhere.
  // The plain "llm" connection is the mock, which makes a fall back to it easy to recognise.
  settings(R"({"ai": {
    "llm": {"backend": "mock"},
    "ias": [{"nombre": "rapida", "backend": "cohere", "api_key": "k1", "model": "r"},
            {"nombre": "lenta", "backend": "anthropic", "api_key": "k2", "model": "l"}],
    "por_rol": {"resumen": "rapida", "perdido": "nadie"},
    "por_app": {"melvo": "lenta", "vistral": "nadie"}
  }})");
  struct Case {
    std::optional<std::string> rol;
    std::optional<std::string> app;
    BackendKind kind;
  };
  // An application's entry goes before the role's: "resumen" with "melvo" gives Anthropic. An
  // application without an entry, "otra", leaves the role in charge, while one whose entry names
  // nobody goes to the default and not to the role's choice.
  const std::vector<Case> cases{
      {std::nullopt, std::nullopt, BackendKind::Mock},
      {"resumen", std::nullopt, BackendKind::Cohere},
      {"perdido", std::nullopt, BackendKind::Mock},
      {std::nullopt, "melvo", BackendKind::Anthropic},
      {"resumen", "melvo", BackendKind::Anthropic},
      {"resumen", "vistral", BackendKind::Mock},  // the application's choice names nothing
      {"resumen", "otra", BackendKind::Cohere},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rol.value_or("-") + "/" + c.app.value_or("-"));
    auto config = detail::config_del_sistema(c.rol, c.app);
    ASSERT_TRUE(config.has_value());
    EXPECT_EQ(config->backend, c.kind);
    // Builds the client as well, which works because both named connections carry a key and the
    // mock needs none.
    observed(del_sistema(c.rol, c.app), backend_kind::name(c.kind));
  }
  // The key stored in the secret store reaches the choice as well.
  ASSERT_TRUE(store_->replace("orvo/user", R"({"ai":{"llm":{"backend":"gemini","api_key":"sk-stored"}}})"));
  // The file still says "mock" for this connection, so both the provider and the key here come
  // from the secret store.
  EXPECT_EQ(detail::config_del_sistema(std::nullopt, std::nullopt),
            (LlmConfig{std::nullopt, "sk-stored", std::nullopt, BackendKind::Gemini}));
}

TEST_F(DelSistema, BuildErrorsComeBackUnchanged) {
  // Ollama without a model cannot be built, which gives a certain error without any network or
  // key.
  settings(R"({"ai": {"llm": {"backend": "ollama"}}})");
  auto r = del_sistema(std::nullopt, std::nullopt);
  ASSERT_FALSE(r);
  // The same configuration built directly gives the error to compare with, so the test does not
  // depend on its full wording.
  const auto expected = build_client(LlmConfig{std::nullopt, std::nullopt, std::nullopt, BackendKind::Ollama});
  ASSERT_FALSE(expected);
  EXPECT_EQ(r.error(), expected.error());
  // rfind with position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(r.error().to_string().rfind("config incompleta: ", 0), 0u);

  settings(R"({"ai": {"llm": {"backend": "anthropic"}}})");  // no key anywhere
  auto missing = del_sistema(std::nullopt, std::nullopt);
  ASSERT_FALSE(missing);
  // A missing key is found by the client while it is being created, so it arrives as Init and not
  // as the Config error seen above.
  EXPECT_TRUE(std::holds_alternative<build_error::Init>(missing.error().value));
}

TEST_F(DelSistema, TheSettingsNeverChooseTheProgramToRun) {
  settings(R"({"ai": {"llm": {"backend": "claude-cli", "model": "opus", "endpoint": "/tmp/otro-programa"}}})");
  // The same connection keeps its model and loses only its endpoint, so the path in the file is
  // dropped without discarding the rest.
  auto config = detail::config_del_sistema(std::nullopt, std::nullopt);
  ASSERT_TRUE(config.has_value());
  EXPECT_EQ(config->backend, BackendKind::ClaudeCli);
  EXPECT_EQ(config->model, "opus");
  EXPECT_EQ(config->endpoint, std::nullopt);
  auto built = del_sistema(std::nullopt, std::nullopt);
  const Observado* o = observed(built, "claude-cli");
  ASSERT_NE(o, nullptr);
  const auto* cli = dynamic_cast<const quelt_llm_claude_cli::ClaudeCliClient*>(o->inner().get());
  ASSERT_NE(cli, nullptr);
  // SetUp unset CLAUDE_CLI_BIN and the endpoint was dropped, so what remains is the client's
  // default program. This checks the built client itself, not just the configuration.
  EXPECT_EQ(cli->bin, "claude");
}

}  // namespace
