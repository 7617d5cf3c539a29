/*
 * Runs the client against a fake HTTP server and compares both what it sends and what it makes of
 * the answer. Most tests queue a canned reply, call complete through a client pointed at the
 * server, and then look at the result or at the recorded request. Tables of cases cover reply
 * shapes and status codes, while separate tests cover key checks, time-outs, broken connections
 * and the environment variable. The reply has to be set before complete is called, which ask does
 * for the table tests.
 */
#include "quelt_llm_openai_compatible/openai_compatible.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "quelt_llm_testing/fake_server.hpp"

namespace quelt_llm_openai_compatible {
namespace {

using namespace quelt_llm_core;
using quelt_llm_openai_compatible::OpenAiCompatibleClient;
using quelt_llm_testing::CannedReply;
using quelt_llm_testing::FakeServer;
using quelt_llm_testing::ScopedEnv;
using namespace std::chrono_literals;

// Building the client contacts nobody, so the server sees its first connection only when complete
// runs. Pass nullopt to leave the key out; the default is a usable key.
OpenAiCompatibleClient client_for(const FakeServer& server, std::optional<std::string> key = std::string("k-123")) {
  auto c = OpenAiCompatibleClient::custom(server.url("/v1/chat/completions"), std::move(key), "deepseek-chat");
  EXPECT_TRUE(c.has_value());
  return std::move(*c);
}

// Replaces the canned reply and builds a new client on each call, so one server can serve a whole
// table of cases.
ChatResult ask(FakeServer& server, int status, std::string body) {
  server.reply_with(status, std::move(body));
  return client_for(server).complete(ChatRequest::una_vuelta("hola", 400));
}

ChatMessage turn(Role role, std::string text) { return ChatMessage{role, std::move(text), {}}; }

TEST(OpenAiCompatible, SendsTheRequestExactly) {
  FakeServer server;
  server.reply_with(200, R"({"choices":[{"message":{"content":"hi"},"finish_reason":"stop"}]})");
  auto r = client_for(server).complete(ChatRequest::una_vuelta("hola", 400).con_sistema("S").con_temperatura(0.4f));
  ASSERT_TRUE(r.has_value()) << r.error().to_string();
  const auto req = server.requests().at(0);
  EXPECT_EQ(req.method, "POST");
  EXPECT_EQ(req.target, "/v1/chat/completions");
  // The comparison is byte for byte, so key order and number format count too. The long fraction
  // is the float nearest to 0.4, written as a double.
  EXPECT_EQ(req.body,
            R"({"max_tokens":400,"messages":[{"content":"S","role":"system"},{"content":"hola","role":"user"}],)"
            R"("model":"deepseek-chat","temperature":0.4000000059604645})");
  EXPECT_EQ(req.header("content-type"), "application/json");
  EXPECT_EQ(req.header("authorization"), "Bearer k-123");
  std::vector<std::string> ours;
  // The HTTP layer may add headers of its own; the filter leaves those out and still checks the
  // order of these two and that neither is repeated.
  for (const auto& n : req.header_names()) {
    if (n == "content-type" || n == "authorization") ours.push_back(n);
  }
  EXPECT_EQ(ours, (std::vector<std::string>{"content-type", "authorization"}));
  EXPECT_EQ(r->text, "hi");
  EXPECT_EQ(r->stop_reason, StopReason{"stop"});
  // The reply had no usage member, which must not turn into zero counts.
  EXPECT_FALSE(r->usage.has_value());
}

TEST(OpenAiCompatible, WithoutAKeyNoAuthorizationHeader) {
  FakeServer server;
  server.reply_with(200, R"({"choices":[{"message":{"content":"hi"}}]})");
  ASSERT_TRUE(client_for(server, std::nullopt).complete(ChatRequest::una_vuelta("x", 1)).has_value());
  EXPECT_FALSE(server.requests().at(0).header("authorization").has_value());
}

TEST(OpenAiCompatible, BodyForms) {
  ChatRequest r = ChatRequest::una_vuelta("u", 7).con_sistema("S");
  r.messages.push_back(turn(Role::Assistant, "a"));
  // The image must leave no trace in the body expected below.
  r.messages[0].images.push_back(ChatImage{"image/png", "AAAA"});
  EXPECT_EQ(quelt_llm_openai_compatible::request_body(r, "m"),
            R"({"max_tokens":7,"messages":[{"content":"S","role":"system"},{"content":"u","role":"user"},)"
            R"({"content":"a","role":"assistant"}],"model":"m","temperature":0.20000000298023224})");
  // A request without turns still sends its system message, and the default limit of 0 goes out as
  // it is.
  ChatRequest only_system = ChatRequest{}.con_sistema("S");
  EXPECT_EQ(quelt_llm_openai_compatible::request_body(only_system, "m"),
            R"({"max_tokens":0,"messages":[{"content":"S","role":"system"}],"model":"m","temperature":0.20000000298023224})");
  ChatRequest inf = ChatRequest::una_vuelta("u", 1);
  // JSON has no way to write infinity, so the expected body holds null.
  inf.temperature = INFINITY;
  EXPECT_EQ(quelt_llm_openai_compatible::request_body(inf, "m"),
            R"({"max_tokens":1,"messages":[{"content":"u","role":"user"}],"model":"m","temperature":null})");
}

TEST(OpenAiCompatible, SuccessfulReplies) {
  FakeServer server;
  struct Case {
    std::string body;
    ChatResponse expected;
  };
  // Null and absent content both give an empty text, and of two choices the first one counts. For
  // cached tokens, 7 wins over 3, then 3 is used alone, then 0 when neither is given. An empty
  // usage record gives zero counts but a null one gives no usage, and the unknown key "id" is
  // ignored.
  const std::vector<Case> cases{
      {R"({"choices":[{"message":{"content":null},"finish_reason":"weird"}]})",
       ChatResponse{"", StopReason{"weird"}, std::nullopt}},
      {R"({"choices":[{"message":{}}]})", ChatResponse{"", std::nullopt, std::nullopt}},
      {R"({"choices":[{"message":{"content":"uno"}},{"message":{"content":"dos"}}]})",
       ChatResponse{"uno", std::nullopt, std::nullopt}},
      {R"({"choices":[{"message":{"content":"t"}}],"usage":{"prompt_tokens":10,"completion_tokens":5,)"
       R"("prompt_cache_hit_tokens":7,"prompt_tokens_details":{"cached_tokens":3}}})",
       ChatResponse{"t", std::nullopt, ChatUsage{10, 5, 7, 0}}},
      {R"({"choices":[{"message":{"content":"t"}}],"usage":{"prompt_tokens":10,"completion_tokens":5,)"
       R"("prompt_tokens_details":{"cached_tokens":3}}})",
       ChatResponse{"t", std::nullopt, ChatUsage{10, 5, 3, 0}}},
      {R"({"choices":[{"message":{"content":"t"}}],"usage":{"prompt_tokens":10,"completion_tokens":5}})",
       ChatResponse{"t", std::nullopt, ChatUsage{10, 5, 0, 0}}},
      {R"({"choices":[{"message":{"content":"t"}}],"usage":{}})", ChatResponse{"t", std::nullopt, ChatUsage{0, 0, 0, 0}}},
      {R"({"choices":[{"message":{"content":"t"}}],"usage":null,"id":"x"})", ChatResponse{"t", std::nullopt, std::nullopt}},
  };
  for (const Case& c : cases) {
    auto r = ask(server, 200, c.body);
    ASSERT_TRUE(r.has_value()) << c.body << " -> " << r.error().to_string();
    EXPECT_EQ(*r, c.expected) << c.body;
  }
}

TEST(OpenAiCompatible, EmptyChoices) {
  FakeServer server;
  auto r = ask(server, 200, R"({"choices":[]})");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), ChatError::backend("response sin choices"));
}

TEST(OpenAiCompatible, UnreadableReplies) {
  FakeServer server;
  // These bodies arrive with status 200 but fail to parse or have the wrong shape, a repeated key
  // included. The two with an empty list of choices fail on their usage counts, which are read
  // before the empty list is noticed.
  for (const std::string& body : {
           std::string("{}"),
           std::string(R"({"choices":null})"),
           std::string(R"({"choices":[{"finish_reason":"stop"}]})"),
           std::string(R"({"choices":[{"message":{"content":5}}]})"),
           std::string(R"({"choices":[{"message":{"content":"a","content":"b"}}]})"),
           std::string(R"({"choices":[],"usage":{"prompt_tokens":-3}})"),
           std::string(R"({"choices":[],"usage":{"prompt_tokens":2.5}})"),
           std::string("<html>"),
       }) {
    auto r = ask(server, 200, body);
    ASSERT_FALSE(r.has_value()) << body;
    EXPECT_EQ(r.error().kind(), ChatError::Kind::Backend) << body;
    EXPECT_TRUE(r.error().text().starts_with("parseo response: ")) << r.error().text();
  }
  // An array stands where a record is expected, and the error text has to name that record.
  auto named = ask(server, 200, "[1]");
  ASSERT_FALSE(named.has_value());
  EXPECT_NE(named.error().text().find("struct OpenAiChatResponse"), std::string_view::npos) << named.error().text();
}

TEST(OpenAiCompatible, StatusMapping) {
  FakeServer server;
  struct Case {
    int status;
    std::string body;
    ChatError expected;
  };
  // For 401 and 403 the body plays no part in the error. Other failures show error.message if it
  // is there: an empty error record leaves nothing after the colon, while a plain string under
  // "error" makes the whole body appear.
  const std::vector<Case> cases{
      {401, R"({"error":{"message":"bad key"}})", ChatError::invalid_credential()},
      {403, "x", ChatError::invalid_credential()},
      {429, "x", ChatError::rate_limited()},
      {500, R"({"error":{"message":"m"}})", ChatError::backend("HTTP 500 Internal Server Error: m")},
      {500, "not json", ChatError::backend("HTTP 500 Internal Server Error: not json")},
      {500, R"({"error":{}})", ChatError::backend("HTTP 500 Internal Server Error: ")},
      {503, R"({"error":"down"})", ChatError::backend(R"(HTTP 503 Service Unavailable: {"error":"down"})")},
  };
  for (const Case& c : cases) {
    auto r = ask(server, c.status, c.body);
    ASSERT_FALSE(r.has_value()) << c.status;
    EXPECT_EQ(r.error(), c.expected) << r.error().to_string();
  }
}

TEST(OpenAiCompatible, KeyCheckComesBeforeTheUrl) {
  // Both the URL and the key are bad, and custom accepts them. complete then reports the key, as a
  // backend error, where the URL alone would give a network error.
  auto c = OpenAiCompatibleClient::custom("not a url", std::string("k\n"), "m");
  ASSERT_TRUE(c.has_value());
  auto r = c->complete(ChatRequest::una_vuelta("x", 1));
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), ChatError::backend("api key con bytes inválidos"));

  FakeServer server;
  // Byte 0x7f is the DEL control character. The server could be reached this time, so the zero
  // connections show that the key is refused before anything is sent.
  auto served = client_for(server, std::string("k\x7f")).complete(ChatRequest::una_vuelta("x", 1));
  ASSERT_FALSE(served.has_value());
  EXPECT_EQ(served.error(), ChatError::backend("api key con bytes inválidos"));
  EXPECT_EQ(server.connections(), 0u);
}

TEST(OpenAiCompatible, TransportFailures) {
  // The key is acceptable here, so the same bad URL now gets its own error.
  auto bad = OpenAiCompatibleClient::custom("not a url", std::string("k"), "m");
  ASSERT_TRUE(bad.has_value());
  auto r = bad->complete(ChatRequest::una_vuelta("x", 1));
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind(), ChatError::Kind::Network);
  EXPECT_TRUE(r.error().text().starts_with("POST chat/completions: ")) << r.error().text();

  FakeServer server;
  // The server holds back even the response head, so the 250 ms limit is what ends this call.
  server.reply_with(CannedReply{200, "{}", CannedReply::Behaviour::StallBeforeHead});
  auto slow = client_for(server).with_timeout(250ms);
  ASSERT_TRUE(slow.has_value());
  // Changing the time-out must keep the model and the key.
  EXPECT_EQ(slow->model_id(), "deepseek-chat");
  EXPECT_TRUE(slow->has_api_key());
  r = slow->complete(ChatRequest::una_vuelta("x", 1));
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().text().starts_with("POST chat/completions: ")) << r.error().text();

  // This time the head arrives and the connection breaks during the body, so the error starts with
  // "leer body" and not with the request's name. The client is the one that has just timed out, so
  // it must still be usable.
  server.reply_with(CannedReply{200, R"({"choices":[]})", CannedReply::Behaviour::CloseMidBody});
  r = slow->complete(ChatRequest::una_vuelta("x", 1));
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().text().starts_with("leer body: ")) << r.error().text();
}

TEST(OpenAiCompatible, PlainHttpIsFineWithoutAKeyButNotWithOneToARemoteHost) {
  // The .invalid domain is reserved and never resolves, so the test cannot reach a real host.
  auto keyed = OpenAiCompatibleClient::custom("http://api.example.invalid/chat/completions", std::string("k-123"), "m");
  ASSERT_TRUE(keyed.has_value());
  auto r = keyed->complete(ChatRequest::una_vuelta("x", 1));
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind(), ChatError::Kind::Network);
  EXPECT_TRUE(r.error().text().starts_with("POST chat/completions: "));
  // The key must not show up in the printed error.
  EXPECT_EQ(r.error().to_string().find("k-123"), std::string::npos);

  FakeServer server;
  server.reply_with(200, R"({"choices":[{"message":{"content":"local"}}]})");
  auto ollama = OpenAiCompatibleClient::custom(server.url("/v1/chat/completions"), std::nullopt, "llama3");
  ASSERT_TRUE(ollama.has_value());
  auto ok = ollama->complete(ChatRequest::una_vuelta("x", 1));
  ASSERT_TRUE(ok.has_value());
  EXPECT_EQ(ok->text, "local");
}

TEST(OpenAiCompatible, DeepSeekFromEnv) {
  {
    // The inner block ends this object's life before the second override of the same variable is
    // made.
    ScopedEnv unset("DEEPSEEK_API_KEY", std::nullopt);
    auto c = OpenAiCompatibleClient::deepseek_from_env();
    ASSERT_FALSE(c.has_value());
    EXPECT_EQ(c.error(), ChatError::missing_credential("DEEPSEEK_API_KEY"));
  }
  // A variable that is set but empty counts as a key, so the client is built and has_api_key is
  // true.
  ScopedEnv empty("DEEPSEEK_API_KEY", std::string(""));
  auto c = OpenAiCompatibleClient::deepseek_from_env();
  ASSERT_TRUE(c.has_value());
  EXPECT_EQ(c->endpoint(), "https://api.deepseek.com/chat/completions");
  EXPECT_EQ(c->model_id(), "deepseek-chat");
  EXPECT_TRUE(c->has_api_key());
  // with_model returns a temporary and model_id a view into it; the view is used within the same
  // full expression, while the temporary is still alive.
  EXPECT_EQ(std::move(*c).with_model("deepseek-reasoner").model_id(), "deepseek-reasoner");
}

}  // namespace
}  // namespace quelt_llm_openai_compatible
