/*
 * Exercises the construction of chat clients through two roads: an explicit configuration handed
 * to `build_client` or `build_client_para`, and process variables read by `from_env` or
 * `from_env_para`. Tests that touch variables or disk share a fixture that unsets the provider
 * variables and points the runtime and temporary folders at a fresh directory, so each can then
 * add the values it needs. Built clients are examined by dynamic type, by their stored model and
 * endpoint, and in places by the request a local fake server receives. The environment road
 * returns a client inside an `Observado` wrapper, so those tests check the wrapper first and then
 * its inner client. Parsing of kind names, exact error texts and the JSON readers are checked
 * without the fixture.
 */
#include "quelt_llm/factory.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "base/fs.hpp"
#include "base/log.hpp"
#include "ia_latido/latido.hpp"
#include "quelt_llm/observado.hpp"
#include "quelt_llm_anthropic/anthropic.hpp"
#include "quelt_llm_claude_cli/claude_cli.hpp"
#include "quelt_llm_cohere/cohere.hpp"
#include "quelt_llm_gemini/gemini.hpp"
#include "quelt_llm_mock/mock.hpp"
#include "quelt_llm_openai_compatible/openai_compatible.hpp"
#include "quelt_llm_testing/fake_server.hpp"

namespace {

namespace fs = std::filesystem;
using namespace quelt_llm;
using quelt_llm_anthropic::AnthropicClient;
using quelt_llm_claude_cli::ClaudeCliClient;
using quelt_llm_cohere::CohereClient;
using quelt_llm_core::ChatClient;
using quelt_llm_core::ChatError;
using quelt_llm_core::ChatRequest;
using quelt_llm_gemini::GeminiClient;
using quelt_llm_mock::MockChatClient;
using quelt_llm_openai_compatible::OpenAiCompatibleClient;
using quelt_llm_testing::ScopedEnv;

// SetUp unsets these names, since a key or backend in the developer's own shell would change which
// client `from_env` picks. A provider variable newly read by the factory has to be added here too,
// or results would depend on the machine.
constexpr const char* kVariables[] = {"QUELT_LLM_BACKEND", "QUELT_LLM_MODEL", "QUELT_LLM_ENDPOINT",
                                      "ANTHROPIC_API_KEY", "GEMINI_API_KEY",  "GOOGLE_API_KEY",
                                      "DEEPSEEK_API_KEY",  "COHERE_API_KEY",  "CLAUDE_CLI_BIN"};

// Compared whole, as the payload of a `Config` error and again inside its display text, so a
// change to a single character of the factory's message fails several tests.
const std::string kOllamaText =
    "Ollama exige `model` explícito (p.ej. \"llama3.1\", \"qwen2.5\") — sin default seguro";

// Gives a borrowed pointer, or null when the client has another dynamic type, so it serves both as
// a type test and as access to provider-specific members. The pointer is good only while some
// handle keeps the client alive.
template <class T>
const T* as(const ClientHandle& c) {
  return dynamic_cast<const T*>(c.get());
}

// The provider kind of a built client, from its type.
std::string_view client_kind(const ClientHandle& c) {
  if (as<AnthropicClient>(c)) return "anthropic";
  if (as<GeminiClient>(c)) return "gemini";
  if (as<CohereClient>(c)) return "cohere";
  // DeepSeek and Ollama both produce this class, so the type alone can't tell them apart. The
  // answer fits here because the table in `EnvironmentOrder` has no Ollama case; adding one would
  // need a further check, for instance on the endpoint.
  if (as<OpenAiCompatibleClient>(c)) return "deepseek";
  if (as<ClaudeCliClient>(c)) return "claude-cli";
  if (as<MockChatClient>(c)) return "mock";
  // Matches no backend name, so an unexpected type shows up as a failed comparison in the caller.
  return "?";
}

// Every test starts with no provider variable set and a private heartbeat and temporary folder.
class Factory : public ::testing::Test {
 protected:
  void SetUp() override {
    // `mkdtemp` overwrites the six X characters in place, so it needs a writable buffer, and `tpl`
    // holds the real path only after the call. That is why `root_` is assigned afterwards.
    std::string tpl = (fs::temp_directory_path() / "quelt-factory-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tpl.data()), nullptr);
    root_ = tpl;
    // Created before TMPDIR is pointed at it, so code that asks for the temporary folder finds one
    // that exists.
    fs::create_directories(root_ / "tmp");
    // `std::nullopt` stands for "unset", which differs from setting an empty value.
    for (const char* v : kVariables) env_.push_back(std::make_unique<ScopedEnv>(v, std::nullopt));
    // Heartbeat files land below this folder; the key-echo test reads them back from `root_`.
    env_.push_back(std::make_unique<ScopedEnv>("XDG_RUNTIME_DIR", root_.string()));
    env_.push_back(std::make_unique<ScopedEnv>("TMPDIR", (root_ / "tmp").string()));
  }
  void TearDown() override {
    env_.clear();
    // With an error code argument `remove_all` reports trouble through `ec` instead of throwing,
    // so a failed cleanup doesn't fail the test.
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  // The override is kept in `env_` so that it lasts beyond this call, up to TearDown. A name may
  // be set again within a test: `EnvironmentErrors` moves QUELT_LLM_BACKEND from "anthropic" to
  // "ollama" this way.
  void set(const char* name, std::optional<std::string> value) {
    env_.push_back(std::make_unique<ScopedEnv>(name, std::move(value)));
  }
  // The environment road's client with its wrapper checked.
  ClientHandle from_env_inner(std::string_view expected_backend) {
    auto r = from_env();
    // EXPECT is used because ASSERT macros return without a value and don't compile in a function
    // that returns a handle. Failure is passed on as a null handle, which callers must assert on
    // before use.
    EXPECT_TRUE(r) << (r ? "" : r.error().to_string());
    if (!r) return nullptr;
    const auto* observed = as<Observado>(*r);
    EXPECT_NE(observed, nullptr);
    if (observed == nullptr) return nullptr;
    EXPECT_EQ(observed->backend(), expected_backend);
    // The handle is returned by value, so callers can go on using the inner client after `r` and
    // the wrapper end with this function.
    return observed->inner();
  }

  fs::path root_;
  std::vector<std::unique_ptr<ScopedEnv>> env_;
};

// ---- kinds ---------------------------------------------------------------------------------

TEST(BackendKindTest, ParseLowerCasesFullyAndNeverTrims) {
  struct Case {
    std::string text;
    std::optional<BackendKind> kind;
  };
  // Letter case is ignored and some kinds have aliases: "google" gives Gemini, and four spellings
  // give ClaudeCli. Near misses must yield no kind: surrounding whitespace, the bare word
  // "claude", or an underscore in place of the hyphen.
  const std::vector<Case> cases{
      {"anthropic", BackendKind::Anthropic},  {"ANTHROPIC", BackendKind::Anthropic},
      {"gemini", BackendKind::Gemini},        {"Google", BackendKind::Gemini},
      {"DeepSeek", BackendKind::DeepSeek},    {"COHERE", BackendKind::Cohere},
      {"Ollama", BackendKind::Ollama},        {"claudecli", BackendKind::ClaudeCli},
      {"Claude-CLI", BackendKind::ClaudeCli}, {"claudecode", BackendKind::ClaudeCli},
      {"CLAUDE-CODE", BackendKind::ClaudeCli}, {"mock", BackendKind::Mock},
      {"MOC\u212A", BackendKind::Mock},  // the Kelvin sign lower-cases to "k"
      {"anthropic ", std::nullopt},          {" mock", std::nullopt},
      {"", std::nullopt},                    {"claude", std::nullopt},
      {"claude_code", std::nullopt},         {"openai", std::nullopt},
      {"gemini\n", std::nullopt},
  };
  // EXPECT lets the remaining rows run after a mismatch, and the streamed text tells which row
  // failed.
  for (const auto& c : cases) EXPECT_EQ(backend_kind::parse(c.text), c.kind) << c.text;
}

// Pins three things for each kind: its numeric value, its canonical name, and that parsing the
// name gives the kind back. The rows must therefore stay in enumerator order.
TEST(BackendKindTest, Names) {
  const std::vector<std::pair<BackendKind, std::string_view>> names{
      {BackendKind::Anthropic, "anthropic"}, {BackendKind::Gemini, "gemini"}, {BackendKind::DeepSeek, "deepseek"},
      {BackendKind::Cohere, "cohere"},       {BackendKind::Ollama, "ollama"}, {BackendKind::ClaudeCli, "claude-cli"},
      {BackendKind::Mock, "mock"}};
  for (std::size_t i = 0; i < names.size(); ++i) {
    const auto [kind, name] = names[i];
    // Inserting or reordering an enumerator breaks this; Cohere, for example, is row 3 and must
    // have the value 3.
    EXPECT_EQ(static_cast<std::size_t>(kind), i);
    EXPECT_EQ(backend_kind::name(kind), name);
    EXPECT_EQ(backend_kind::parse(name), kind);
  }
}

// The display text is built in layers: a prefix for the kind of build error, then the payload. For
// `Init` the payload is the chat error's own text, so `backend("x")` reads as the Init prefix,
// then "error del backend: ", then "x".
TEST(BuildErrorTest, DisplayTexts) {
  EXPECT_EQ((BuildError{build_error::Config{kOllamaText}}).to_string(), "config incompleta: " + kOllamaText);
  EXPECT_EQ((BuildError{build_error::Init{ChatError::missing_credential("ANTHROPIC_API_KEY")}}).to_string(),
            "inicialización del backend falló: falta credencial del backend: ANTHROPIC_API_KEY");
  EXPECT_EQ((BuildError{build_error::Init{ChatError::backend("x")}}).to_string(),
            "inicialización del backend falló: error del backend: x");
}

// ---- explicit road -------------------------------------------------------------------------

TEST_F(Factory, AnthropicKeyBranch) {
  quelt_llm_testing::FakeServer server;
  server.reply_with(500, R"({"error":{"message":"x"}})");
  // The positional fields are model, key, endpoint and backend, in that order. The first three are
  // optional and share a type, so swapped arguments would still compile.
  const LlmConfig cfg{"modelo-a", "clave-a", server.url("/v1/messages"), BackendKind::Anthropic};
  const LlmConfig copy = cfg;
  auto r = build_client(cfg);
  ASSERT_TRUE(r) << r.error().to_string();
  // Building must leave the caller's configuration as it was.
  EXPECT_EQ(cfg, copy);
  const auto* a = as<AnthropicClient>(*r);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->model_id(), "modelo-a");
  EXPECT_EQ(a->endpoint(), server.url("/v1/messages"));
  EXPECT_EQ(as<Observado>(*r), nullptr);  // the explicit road is not wrapped
  (void)(*r)->complete(ChatRequest::una_vuelta("hola", 5));
  // The reply's outcome was discarded because only the outgoing request matters here. Exactly one
  // request also shows that the 500 answer wasn't retried.
  const auto reqs = server.requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].header("x-api-key"), std::optional<std::string>("clave-a"));

  // Without a key in the configuration the client reads its own variable.
  auto missing = build_client(LlmConfig{std::nullopt, std::nullopt, std::nullopt, BackendKind::Anthropic});
  ASSERT_FALSE(missing);
  // The failure comes back from the build itself, as an `Init` error naming the variable, not
  // later from `complete`.
  EXPECT_EQ(missing.error(), (BuildError{build_error::Init{ChatError::missing_credential("ANTHROPIC_API_KEY")}}));
  EXPECT_EQ(missing.error().to_string(),
            "inicialización del backend falló: falta credencial del backend: ANTHROPIC_API_KEY");

  set("ANTHROPIC_API_KEY", "de-env");
  // Same configuration as the failed build above; only the variable has changed. Absent model and
  // endpoint fall back to the client's own defaults.
  auto defaults = build_client(LlmConfig{std::nullopt, std::nullopt, std::nullopt, BackendKind::Anthropic});
  ASSERT_TRUE(defaults);
  EXPECT_EQ(as<AnthropicClient>(*defaults)->model_id(), quelt_llm_anthropic::kDefaultModel);
  EXPECT_EQ(as<AnthropicClient>(*defaults)->endpoint(), quelt_llm_anthropic::kDefaultEndpoint);
}

// No request is sent in this test, so the endpoints on port 1 only have to be stored and read back
// unchanged.
TEST_F(Factory, GeminiAndCohereKeyBranches) {
  auto g = build_client(LlmConfig{"gm", "k", "http://127.0.0.1:1/models", BackendKind::Gemini});
  ASSERT_TRUE(g);
  ASSERT_NE(as<GeminiClient>(*g), nullptr);
  EXPECT_EQ(as<GeminiClient>(*g)->model_id(), "gm");
  EXPECT_EQ(as<GeminiClient>(*g)->endpoint(), "http://127.0.0.1:1/models");

  auto c = build_client(LlmConfig{"cm", "k", "http://127.0.0.1:1/v2/chat", BackendKind::Cohere});
  ASSERT_TRUE(c);
  ASSERT_NE(as<CohereClient>(*c), nullptr);
  EXPECT_EQ(as<CohereClient>(*c)->model_id(), "cm");
  EXPECT_EQ(as<CohereClient>(*c)->endpoint(), "http://127.0.0.1:1/v2/chat");

  auto g_missing = build_client(LlmConfig{std::nullopt, std::nullopt, std::nullopt, BackendKind::Gemini});
  ASSERT_FALSE(g_missing);
  // Gemini accepts its key under two names, and the error mentions both.
  EXPECT_EQ(g_missing.error(),
            (BuildError{build_error::Init{ChatError::missing_credential("GEMINI_API_KEY (o GOOGLE_API_KEY)")}}));
  auto c_missing = build_client(LlmConfig{std::nullopt, std::nullopt, std::nullopt, BackendKind::Cohere});
  ASSERT_FALSE(c_missing);
  EXPECT_EQ(c_missing.error(), (BuildError{build_error::Init{ChatError::missing_credential("COHERE_API_KEY")}}));

  set("COHERE_API_KEY", "");
  // The configuration that failed just above now builds, because the variable is set.
  auto c_env = build_client(LlmConfig{std::nullopt, std::nullopt, std::nullopt, BackendKind::Cohere});
  ASSERT_TRUE(c_env);
  EXPECT_EQ(as<CohereClient>(*c_env)->model_id(), quelt_llm_cohere::kDefaultModel);
  EXPECT_EQ(as<CohereClient>(*c_env)->endpoint(), quelt_llm_cohere::kDefaultEndpoint);
}

TEST_F(Factory, KeysEchoedByAProviderNeverLeaveTheClient) {
  // A provider quoting the key back, in error bodies of both shapes and in a reply it cannot read:
  // the key reaches no error text, no log record and no heartbeat file.
  const std::string key = "sk-eco-7f3a9b2c1d";
  quelt_llm_testing::FakeServer server;
  // Starts capturing before any client is built, so that the records checked at the end cover
  // every build and call of the loop.
  base::log::Capture log;
  // Each body takes a different error path: JSON errors with the key in both the nested and the
  // top-level message; plain text with the key twice, which catches masking that stops at the
  // first match; a JSON string where an object is expected; and an object whose reply fields hold
  // the key in the wrong place or type. The last two arrive with status 200, so they must fail
  // while being read.
  const std::vector<std::pair<int, std::string>> replies = {
      {500, R"({"error":{"message":"upstream rejected )" + key + R"("},"message":"upstream rejected )" + key + R"("})"},
      {502, key + " " + key},
      {200, "\"" + key + "\""},
      {200, R"({"content":[{"type":")" + key + R"(","text":"x"}],"choices":")" + key + R"(","candidates":")" + key +
                R"(","message":")" + key + R"("})"},
  };
  // These are the four kinds that send a key in a header. Ollama is left out because its client
  // holds no key.
  for (BackendKind kind : {BackendKind::Anthropic, BackendKind::Gemini, BackendKind::Cohere, BackendKind::DeepSeek}) {
    // The wrapped form is needed here, and the application name "eco" is also the name of the
    // heartbeat file read below.
    auto client = build_client_para(LlmConfig{"m", key, server.url("/v1"), kind}, "eco");
    ASSERT_TRUE(client) << client.error().to_string();
    for (const auto& [status, body] : replies) {
      server.reply_with(status, body);
      auto r = (*client)->complete(ChatRequest::una_vuelta("hola", 10));
      ASSERT_FALSE(r) << backend_kind::name(kind) << " " << body;
      const std::string text = r.error().to_string();
      EXPECT_EQ(text.find(key), std::string::npos) << text;
      // Absence of the key alone would also hold for a text that dropped the provider's message.
      // The mask shows that the echoed part was kept and only the key replaced.
      EXPECT_NE(text.find("***"), std::string::npos) << backend_kind::name(kind) << ": " << text;
      // Read after every reply, so each error path is checked against the file as it stands at
      // that moment.
      const auto heartbeat = base::read_file(root_ / "soramund-ia" / "ultimo" / "eco");
      ASSERT_TRUE(heartbeat) << base::error_text(heartbeat.error());
      EXPECT_EQ(heartbeat->find(key), std::string::npos) << *heartbeat;
    }
    // The key did travel, in its header.
    EXPECT_NE(server.requests().back().raw_head.find(key), std::string::npos);
  }
  // Both the message and the field values are searched, since a key could reach the log through
  // either.
  for (const auto& record : log.records()) {
    EXPECT_EQ(record.message.find(key), std::string::npos);
    for (const auto& [name, value] : record.fields) EXPECT_EQ(value.find(key), std::string::npos) << name;
  }
}

TEST_F(Factory, DeepSeekBranches) {
  // With a key and an endpoint but no model, the default "deepseek-chat" is filled in while the
  // given endpoint is kept.
  auto with_endpoint = build_client(LlmConfig{std::nullopt, "k", "http://127.0.0.1:1/chat", BackendKind::DeepSeek});
  ASSERT_TRUE(with_endpoint);
  const auto* d = as<OpenAiCompatibleClient>(*with_endpoint);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->endpoint(), "http://127.0.0.1:1/chat");
  EXPECT_EQ(d->model_id(), "deepseek-chat");
  EXPECT_TRUE(d->has_api_key());

  auto plain = build_client(LlmConfig{"deepseek-reasoner", "k", std::nullopt, BackendKind::DeepSeek});
  ASSERT_TRUE(plain);
  EXPECT_EQ(as<OpenAiCompatibleClient>(*plain)->endpoint(), "https://api.deepseek.com/chat/completions");
  EXPECT_EQ(as<OpenAiCompatibleClient>(*plain)->model_id(), "deepseek-reasoner");

  // A custom endpoint doesn't lift the need for a key.
  auto missing = build_client(LlmConfig{std::nullopt, std::nullopt, "http://127.0.0.1:1/chat", BackendKind::DeepSeek});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), (BuildError{build_error::Init{ChatError::missing_credential("DEEPSEEK_API_KEY")}}));

  // Key from the environment: model and endpoint still apply, and the key is still sent.
  set("DEEPSEEK_API_KEY", "clave-env");
  quelt_llm_testing::FakeServer server;
  server.reply_with(500, "{}");
  // Only the key is absent from the configuration, so it alone comes from the variable; the given
  // model and endpoint must not be replaced by defaults along the way.
  auto env_built = build_client(LlmConfig{"m2", std::nullopt, server.url("/chat"), BackendKind::DeepSeek});
  ASSERT_TRUE(env_built) << env_built.error().to_string();
  const auto* e = as<OpenAiCompatibleClient>(*env_built);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->endpoint(), server.url("/chat"));
  EXPECT_EQ(e->model_id(), "m2");
  (void)e->complete(ChatRequest::una_vuelta("hola", 5));
  ASSERT_EQ(server.requests().size(), 1u);
  // The request is inspected because the client's accessors tell only whether a key is held, not
  // which one is sent or how. This API expects it after "Bearer ".
  EXPECT_EQ(server.requests()[0].header("authorization"), std::optional<std::string>("Bearer clave-env"));

  auto env_default = build_client(LlmConfig{std::nullopt, std::nullopt, std::nullopt, BackendKind::DeepSeek});
  ASSERT_TRUE(env_default);
  EXPECT_EQ(as<OpenAiCompatibleClient>(*env_default)->endpoint(), "https://api.deepseek.com/chat/completions");
  EXPECT_EQ(as<OpenAiCompatibleClient>(*env_default)->model_id(), "deepseek-chat");
}

TEST_F(Factory, OllamaNeedsAModel) {
  // The key is present, yet the build fails for want of a model. The error is `Config`, not
  // `Init`, because the configuration itself is incomplete.
  auto missing = build_client(LlmConfig{std::nullopt, "k", std::nullopt, BackendKind::Ollama});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), (BuildError{build_error::Config{kOllamaText}}));
  EXPECT_EQ(missing.error().to_string(), "config incompleta: " + kOllamaText);

  // A key given for Ollama is accepted without error but dropped, as `has_api_key` shows below.
  auto local = build_client(LlmConfig{"llama3.1", "nunca-usada", std::nullopt, BackendKind::Ollama});
  ASSERT_TRUE(local);
  const auto* o = as<OpenAiCompatibleClient>(*local);
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(o->endpoint(), "http://localhost:11434/v1/chat/completions");
  EXPECT_EQ(o->model_id(), "llama3.1");
  EXPECT_FALSE(o->has_api_key());

  auto elsewhere = build_client(LlmConfig{"qwen2.5", std::nullopt, "http://127.0.0.1:8080/v1/chat/completions",
                                          BackendKind::Ollama});
  ASSERT_TRUE(elsewhere);
  EXPECT_EQ(as<OpenAiCompatibleClient>(*elsewhere)->endpoint(), "http://127.0.0.1:8080/v1/chat/completions");
}

TEST_F(Factory, ClaudeCliRunsTheConfiguredProgram) {
  const fs::path program = root_ / "mi-claude";
  {
    // The inner block closes the stream, so the script is fully written and no longer open for
    // writing before it is run.
    std::ofstream f(program);
    // The script answers with a JSON object whose `result` field holds its own path, taken from
    // `$0`. The reply text thus proves which program was started.
    f << "#!/bin/sh\nprintf '{\"result\":\"desde %s\"}' \"$0\"\n";
  }
  // A file created through a stream has no execute permission, so without this the program
  // couldn't be started.
  fs::permissions(program, fs::perms::owner_all);
  auto r = build_client(LlmConfig{"opus", std::nullopt, program.string(), BackendKind::ClaudeCli});
  ASSERT_TRUE(r);
  const auto* c = as<ClaudeCliClient>(*r);
  ASSERT_NE(c, nullptr);
  // For this backend the endpoint field carries the path of the program to run, not a URL.
  EXPECT_EQ(c->bin, program.string());
  // The reported identifier joins a fixed prefix and the model, so "opus" becomes
  // "claude-cli:opus"; with no model the prefix stands alone, as checked at the end.
  EXPECT_EQ(c->model_id(), "claude-cli:opus");
  auto reply = (*r)->complete(ChatRequest::una_vuelta("hola", 5));
  ASSERT_TRUE(reply) << reply.error().to_string();
  EXPECT_EQ(reply->text, "desde " + program.string());

  auto plain = build_client(LlmConfig{std::nullopt, std::nullopt, std::nullopt, BackendKind::ClaudeCli});
  // SetUp has unset CLAUDE_CLI_BIN, so the bare command name is what remains as the default.
  ASSERT_TRUE(plain);
  EXPECT_EQ(as<ClaudeCliClient>(*plain)->bin, "claude");
  EXPECT_EQ((*plain)->model_id(), "claude-cli");
}

// The values are deliberately meaningless: "z" isn't a usable endpoint, and the build must still
// succeed with the mock's fixed identifier.
TEST_F(Factory, MockIgnoresModelAndEndpoint) {
  auto r = build_client(LlmConfig{"x", "y", "z", BackendKind::Mock});
  ASSERT_TRUE(r);
  ASSERT_NE(as<MockChatClient>(*r), nullptr);
  EXPECT_EQ((*r)->model_id(), "quelt-llm-mock");
}

TEST_F(Factory, BuildClientParaWrapsWithTheKindName) {
  auto r = build_client_para(LlmConfig{std::nullopt, std::nullopt, std::nullopt, BackendKind::Mock}, "melvo");
  ASSERT_TRUE(r);
  const auto* o = as<Observado>(*r);
  ASSERT_NE(o, nullptr);
  // The label is the name of the configured kind, while the application name is the caller's
  // argument.
  EXPECT_EQ(o->backend(), "mock");
  EXPECT_EQ(o->app(), "melvo");
  // A failed build passes its error through unchanged; no wrapper is made around a client that
  // doesn't exist.
  auto failed = build_client_para(LlmConfig{std::nullopt, std::nullopt, std::nullopt, BackendKind::Ollama}, "melvo");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), (BuildError{build_error::Config{kOllamaText}}));
}

// ---- environment road ----------------------------------------------------------------------

TEST_F(Factory, NoProviderVariableGivesTheWrappedMock) {
  auto inner = from_env_inner("mock");
  ASSERT_NE(inner, nullptr);
  EXPECT_NE(as<MockChatClient>(inner), nullptr);
  auto r = from_env();
  ASSERT_TRUE(r);
  EXPECT_EQ((*r)->model_id(), "quelt-llm-mock");
  // Without an explicit name the wrapper takes the process default; `from_env_para` below replaces
  // it.
  EXPECT_EQ(as<Observado>(*r)->app(), ia_latido::app_por_defecto());
  auto reply = (*r)->complete(ChatRequest::una_vuelta("hola", 5));
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->text, "mock:: hola");

  auto named = from_env_para("melvo");
  ASSERT_TRUE(named);
  EXPECT_EQ(as<Observado>(*named)->app(), "melvo");
}

// Pins the selection order: a backend variable that parses wins, then the Anthropic, Gemini or
// Google, DeepSeek and Cohere keys. Neighbouring pairs are tested, which fixes the whole chain. A
// backend word that doesn't parse is passed over, not reported as an error, and selection moves on
// to the keys.
TEST_F(Factory, EnvironmentOrder) {
  struct Case {
    const char* name;
    std::vector<std::pair<const char*, std::string>> vars;
    std::string_view backend;
  };
  const std::vector<Case> cases{
      {"unknown backend word, empty Cohere key", {{"QUELT_LLM_BACKEND", "nonsense"}, {"COHERE_API_KEY", ""}}, "cohere"},
      {"only Google key", {{"GOOGLE_API_KEY", "g"}}, "gemini"},
      {"Anthropic before Gemini", {{"GEMINI_API_KEY", "g"}, {"ANTHROPIC_API_KEY", "a"}}, "anthropic"},
      {"Gemini before DeepSeek", {{"DEEPSEEK_API_KEY", "d"}, {"GEMINI_API_KEY", "g"}}, "gemini"},
      {"Google before DeepSeek", {{"DEEPSEEK_API_KEY", "d"}, {"COHERE_API_KEY", "c"}, {"GOOGLE_API_KEY", "g"}}, "gemini"},
      {"DeepSeek before Cohere", {{"COHERE_API_KEY", "c"}, {"DEEPSEEK_API_KEY", "d"}}, "deepseek"},
      {"backend variable first", {{"ANTHROPIC_API_KEY", "a"}, {"QUELT_LLM_BACKEND", "Claude-Code"}}, "claude-cli"},
      {"backend variable is not trimmed", {{"QUELT_LLM_BACKEND", "anthropic "}, {"DEEPSEEK_API_KEY", "d"}}, "deepseek"},
      {"backend variable names the mock", {{"QUELT_LLM_BACKEND", "MOCK"}, {"ANTHROPIC_API_KEY", "a"}}, "mock"},
      {"key that is not UTF-8 counts as unset", {{"ANTHROPIC_API_KEY", "\xFF"}, {"COHERE_API_KEY", "c"}}, "cohere"},
      {"backend word that is not UTF-8 is ignored", {{"QUELT_LLM_BACKEND", "mock\xFF"}, {"GEMINI_API_KEY", "g"}},
       "gemini"},
  };
  for (const auto& c : cases) {
    // Declared inside the loop so that these overrides last for one case only; kept outside, a key
    // from one row could decide the next.
    std::vector<std::unique_ptr<ScopedEnv>> vars;
    for (const auto& [name, value] : c.vars) vars.push_back(std::make_unique<ScopedEnv>(name, value));
    auto inner = from_env_inner(c.backend);
    ASSERT_NE(inner, nullptr) << c.name;
    // The helper has already compared the wrapper's label. This compares the type of the client
    // itself, so a right label on a wrong client is caught.
    EXPECT_EQ(client_kind(inner), c.backend) << c.name;
  }
}

// The model and endpoint variables apply to whichever backend was selected, here through the
// Anthropic key alone, and no default may take their place when they are set.
TEST_F(Factory, EnvironmentModelAndEndpointAreTakenUnchanged) {
  set("ANTHROPIC_API_KEY", "a");
  set("QUELT_LLM_MODEL", "");
  set("QUELT_LLM_ENDPOINT", "http://127.0.0.1:1/m");
  auto inner = from_env_inner("anthropic");
  ASSERT_NE(inner, nullptr);
  const auto* a = as<AnthropicClient>(inner);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->model_id(), "");  // present and empty
  EXPECT_EQ(a->endpoint(), "http://127.0.0.1:1/m");
}

TEST_F(Factory, EnvironmentErrors) {
  set("QUELT_LLM_BACKEND", "anthropic");
  // An explicitly named backend that can't be built is an error; there is no fallback to another
  // provider or to the mock.
  auto no_key = from_env();
  ASSERT_FALSE(no_key);
  EXPECT_EQ(no_key.error(), (BuildError{build_error::Init{ChatError::missing_credential("ANTHROPIC_API_KEY")}}));

  set("QUELT_LLM_BACKEND", "ollama");
  auto no_model = from_env();
  ASSERT_FALSE(no_model);
  EXPECT_EQ(no_model.error().to_string(), "config incompleta: " + kOllamaText);

  set("QUELT_LLM_MODEL", "");
  // Once the model variable is set, the check that failed just above passes.
  auto empty_model = from_env();
  ASSERT_TRUE(empty_model) << empty_model.error().to_string();
  EXPECT_EQ((*empty_model)->model_id(), "");
}

TEST_F(Factory, EnvironmentClaudeCliUsesEndpointAsProgram) {
  set("QUELT_LLM_BACKEND", "claudecli");
  set("CLAUDE_CLI_BIN", "/desde/la/variable");
  auto inner = from_env_inner("claude-cli");
  ASSERT_NE(inner, nullptr);
  // With no endpoint variable, CLAUDE_CLI_BIN chooses the program.
  EXPECT_EQ(as<ClaudeCliClient>(inner)->bin, "/desde/la/variable");
  set("QUELT_LLM_ENDPOINT", "/desde/el/endpoint");
  set("QUELT_LLM_MODEL", "  ");
  // CLAUDE_CLI_BIN is still set at this point, so the second build shows that the endpoint
  // variable takes precedence over it.
  inner = from_env_inner("claude-cli");
  ASSERT_NE(inner, nullptr);
  EXPECT_EQ(as<ClaudeCliClient>(inner)->bin, "/desde/el/endpoint");
  EXPECT_EQ(inner->model_id(), "claude-cli");  // a blank model leaves the client's own
}

// ---- JSON readers --------------------------------------------------------------------------

TEST(FactoryJson, Readers) {
  auto parse = [](std::string_view text) {
    auto v = base::json::parse(text);
    EXPECT_TRUE(v);
    return *v;
  };
  // The JSON reader takes enumerator spellings such as "ClaudeCli", unlike `backend_kind::parse`.
  // The canonical name "claude-cli", valid there, is refused below.
  EXPECT_EQ(read_backend_kind(parse(R"("ClaudeCli")")), BackendKind::ClaudeCli);
  EXPECT_EQ(read_backend_kind(parse(R"("DeepSeek")")), BackendKind::DeepSeek);
  auto bad_kind = read_backend_kind(parse("5"));
  ASSERT_FALSE(bad_kind);
  // Only a fragment of the message is checked, so the rest of its wording may change freely.
  EXPECT_NE(bad_kind.error().message.find("enum BackendKind"), std::string::npos) << bad_kind.error().message;
  EXPECT_FALSE(read_backend_kind(parse(R"("claude-cli")")));

  // Covers three lenient cases at once: an unknown field is skipped, a null endpoint reads as
  // absent, and so does the key that isn't mentioned.
  auto full = read_llm_config(parse(R"({"backend":"Ollama","model":"llama3.1","endpoint":null,"otro":1})"));
  ASSERT_TRUE(full) << full.error().to_string();
  // The extra parentheses are required: the preprocessor doesn't treat braces as grouping and
  // would split the macro arguments at these commas.
  EXPECT_EQ(*full, (LlmConfig{"llama3.1", std::nullopt, std::nullopt, BackendKind::Ollama}));
  // An array is read by position, in the order model, key, endpoint, backend, so reordering the
  // struct's fields would change what such input means.
  auto positional = read_llm_config(parse(R"(["m","k","e","Gemini"])"));
  ASSERT_TRUE(positional) << positional.error().to_string();
  EXPECT_EQ(*positional, (LlmConfig{"m", "k", "e", BackendKind::Gemini}));

  // A bare string is neither an object nor an array, and the error has to name the expected
  // struct.
  auto shape = read_llm_config(parse("\"x\""));
  ASSERT_FALSE(shape);
  EXPECT_NE(shape.error().message.find("struct LlmConfig"), std::string::npos) << shape.error().message;
  // The backend is the one field without a default: leaving it out fails with a message that names
  // it.
  auto no_backend = read_llm_config(parse(R"({"model":"m"})"));
  ASSERT_FALSE(no_backend);
  EXPECT_NE(no_backend.error().message.find("backend"), std::string::npos) << no_backend.error().message;
}

}  // namespace
