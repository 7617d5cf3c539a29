/*
 * Runs the client against a local fake server and checks both directions: the bytes and headers
 * that go out, and the response or error made from each scripted reply. Tests script a reply
 * first, then send through a client from client_for, whose endpoint points at the server, and
 * afterwards look at the result or the recorded requests. Body layout is also checked directly
 * through request_body, without a server.
 */
#include "quelt_llm_cohere/cohere.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "quelt_llm_testing/fake_server.hpp"

namespace quelt_llm_cohere {
namespace {

using namespace quelt_llm_core;
using quelt_llm_cohere::CohereClient;
using quelt_llm_testing::CannedReply;
using quelt_llm_testing::FakeServer;
using quelt_llm_testing::ScopedEnv;
using namespace std::chrono_literals;

CohereClient client_for(const FakeServer& server, std::string key = "co-key") {
  auto c = CohereClient::with_api_key(std::move(key));
  // EXPECT and not ASSERT, because the ASSERT macros return without a value and this function
  // returns a client.
  EXPECT_TRUE(c.has_value());
  return std::move(*c).with_endpoint(server.url("/v2/chat"));
}

// The reply has to be scripted before complete runs, since complete blocks until the exchange
// ends. A new client is built for each call, while the server is reused.
ChatResult ask(FakeServer& server, int status, std::string body) {
  server.reply_with(status, std::move(body));
  return client_for(server).complete(ChatRequest::una_vuelta("hola", 400));
}

TEST(Cohere, Defaults) {
  auto c = CohereClient::with_api_key("k");
  ASSERT_TRUE(c.has_value());
  EXPECT_EQ(c->model_id(), "command-a-03-2025");
  EXPECT_EQ(c->endpoint(), "https://api.cohere.com/v2/chat");
  // model_id returns a view into the temporary client, which lives until the comparison is done.
  // Storing that view in a variable would leave it dangling.
  EXPECT_EQ(std::move(*c).with_model("command-r").model_id(), "command-r");
}

TEST(Cohere, SendsTheRequestExactly) {
  FakeServer server;
  server.reply_with(200, R"({"message":{"role":"assistant","content":[{"type":"text","text":"hi"}]},"finish_reason":"COMPLETE"})");
  auto r = client_for(server).complete(ChatRequest::una_vuelta("hola", 400).con_sistema("S").con_temperatura(0.4f));
  ASSERT_TRUE(r.has_value()) << r.error().to_string();
  const auto req = server.requests().at(0);
  EXPECT_EQ(req.method, "POST");
  EXPECT_EQ(req.target, "/v2/chat");
  // The whole body is compared as text, so key order, spacing and number format all count. 0.4f is
  // widened to double before it is written, hence 0.4000000059604645.
  EXPECT_EQ(req.body,
            R"({"max_tokens":400,"messages":[{"content":"S","role":"system"},{"content":"hola","role":"user"}],)"
            R"("model":"command-a-03-2025","temperature":0.4000000059604645})");
  EXPECT_EQ(req.header("content-type"), "application/json");
  EXPECT_EQ(req.header("authorization"), "Bearer co-key");
  // Only the two headers the client sets are kept, because the HTTP library adds its own. What is
  // checked is that content-type comes before authorization.
  std::vector<std::string> ours;
  for (const auto& n : req.header_names()) {
    if (n == "content-type" || n == "authorization") ours.push_back(n);
  }
  EXPECT_EQ(ours, (std::vector<std::string>{"content-type", "authorization"}));
  EXPECT_EQ(r->text, "hi");
  EXPECT_EQ(r->stop_reason, StopReason{"COMPLETE"});
  // The scripted reply has no usage, which must stay distinct from a usage of zero tokens.
  EXPECT_FALSE(r->usage.has_value());
}

TEST(Cohere, BodyForms) {
  // The empty system text must still appear as a message, and the image added below must leave no
  // trace in the body.
  ChatRequest r = ChatRequest::una_vuelta("u", 3).con_sistema("");
  r.messages[0].images.push_back(ChatImage{"image/png", "AAAA"});
  r.messages.push_back(ChatMessage{Role::Assistant, "a", {}});
  EXPECT_EQ(quelt_llm_cohere::request_body(r, "m"),
            R"({"max_tokens":3,"messages":[{"content":"","role":"system"},{"content":"u","role":"user"},)"
            R"({"content":"a","role":"assistant"}],"model":"m","temperature":0.20000000298023224})");
  ChatRequest plain = ChatRequest::una_vuelta("u", 3);
  // Set directly because con_temperatura would limit the value to 0..1. JSON has no infinity, so
  // null is expected.
  plain.temperature = -INFINITY;
  EXPECT_EQ(quelt_llm_cohere::request_body(plain, "m"),
            R"({"max_tokens":3,"messages":[{"content":"u","role":"user"}],"model":"m","temperature":null})");
}

TEST(Cohere, SuccessfulReplies) {
  FakeServer server;
  struct Case {
    std::string body;
    ChatResponse expected;
  };
  // These run from an empty message record, the least that is accepted, to full usage. Unknown
  // keys such as billed_units are skipped: its input_tokens of 1 must not replace the 7 under
  // tokens. An empty usage and null tokens both give no usage, while tokens with one count gives 0
  // for the other.
  const std::vector<Case> cases{
      {R"({"message":{}})", ChatResponse{"", std::nullopt, std::nullopt}},
      {R"({"message":{"content":[{"type":"text","text":"a"},{"text":"b","type":"text"}]},"finish_reason":null})",
       ChatResponse{"ab", std::nullopt, std::nullopt}},
      {R"({"message":{"content":[]},"usage":{}})", ChatResponse{"", std::nullopt, std::nullopt}},
      {R"({"message":{"content":[]},"usage":{"billed_units":{"input_tokens":1},"tokens":{"input_tokens":7}}})",
       ChatResponse{"", std::nullopt, ChatUsage{7, 0, 0, 0}}},
      {R"({"message":{"content":[]},"usage":{"tokens":{"input_tokens":7,"output_tokens":9}}})",
       ChatResponse{"", std::nullopt, ChatUsage{7, 9, 0, 0}}},
      {R"({"message":{"content":[]},"usage":{"tokens":null}})", ChatResponse{"", std::nullopt, std::nullopt}},
  };
  for (const Case& c : cases) {
    auto r = ask(server, 200, c.body);
    // The body is printed with a failure because the cases share one loop; a failed ASSERT here
    // also ends the remaining cases.
    ASSERT_TRUE(r.has_value()) << c.body << " -> " << r.error().to_string();
    EXPECT_EQ(*r, c.expected) << c.body;
  }
}

TEST(Cohere, UnreadableReplies) {
  FakeServer server;
  // Each body breaks one rule: message is required and not null, content may be missing but not
  // null, a block of another type fails the whole reply even after a good one, counts are whole
  // and not negative (7.0 and -1 fail), and a key may not appear twice. The last is not JSON at
  // all.
  for (const char* body : {
           "{}",
           R"({"message":null})",
           R"({"message":{"content":null}})",
           R"({"message":{"content":[{"type":"text","text":"a"},{"type":"tool_call"}]}})",
           R"({"message":{"content":[]},"usage":{"tokens":{"input_tokens":7.0}}})",
           R"({"message":{"content":[]},"usage":{"tokens":{"output_tokens":-1}}})",
           R"({"message":{},"message":{}})",
           "<html>",
       }) {
    // Status 200 keeps the status mapping out of play, so the error can only come from reading the
    // body.
    auto r = ask(server, 200, body);
    ASSERT_FALSE(r.has_value()) << body;
    EXPECT_EQ(r.error().kind(), ChatError::Kind::Backend) << body;
    EXPECT_TRUE(r.error().text().starts_with("parseo response: ")) << r.error().text();
  }
}

TEST(Cohere, StatusMapping) {
  FakeServer server;
  struct Case {
    int status;
    std::string body;
    ChatError expected;
  };
  // 401, 403 and 429 are decided by status alone, whatever the body says. The others show the
  // three outcomes of error_message: a string is quoted, a missing message leaves nothing after
  // the colon, and a body that is not JSON or has a null message is quoted whole.
  const std::vector<Case> cases{
      {401, R"({"message":"invalid api token"})", ChatError::invalid_credential()},
      {403, "x", ChatError::invalid_credential()},
      {429, R"({"message":"too many"})", ChatError::rate_limited()},
      {400, R"({"message":"invalid model"})", ChatError::backend("HTTP 400 Bad Request: invalid model")},
      {400, "{}", ChatError::backend("HTTP 400 Bad Request: ")},
      {502, "B", ChatError::backend("HTTP 502 Bad Gateway: B")},
      {500, R"({"message":null})", ChatError::backend(R"(HTTP 500 Internal Server Error: {"message":null})")},
  };
  for (const Case& c : cases) {
    auto r = ask(server, c.status, c.body);
    ASSERT_FALSE(r.has_value()) << c.status;
    EXPECT_EQ(r.error(), c.expected) << r.error().to_string();
  }
}

TEST(Cohere, KeyChecksAndTransport) {
  FakeServer server;
  // A carriage return is a forbidden header byte. with_api_key takes it without complaint, and the
  // error appears only in complete.
  auto bad = client_for(server, "k\r").complete(ChatRequest::una_vuelta("x", 1));
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error(), ChatError::backend("api key con bytes inválidos"));
  // No connection was opened, so the key is checked before anything is sent. It also means the
  // next request is the first one recorded.
  EXPECT_EQ(server.connections(), 0u);

  server.reply_with(200, R"({"message":{}})");
  ASSERT_TRUE(client_for(server, "").complete(ChatRequest::una_vuelta("x", 1)).has_value());
  // "Bearer " alone.
  EXPECT_NE(server.requests().at(0).raw_head.find("\r\nauthorization: Bearer \r\n"), std::string::npos)
      << server.requests().at(0).raw_head;

  // This endpoint is plain http to a host off this machine, where a credential must not go. The
  // error still begins with the operation name, and its display text must not contain the key.
  auto remote = client_for(server).with_endpoint("http://api.example.invalid/v2/chat").complete(ChatRequest::una_vuelta("x", 1));
  ASSERT_FALSE(remote.has_value());
  EXPECT_TRUE(remote.error().text().starts_with("POST v2/chat: "));
  EXPECT_EQ(remote.error().to_string().find("co-key"), std::string::npos);

  // The server holds back even the head, so the 250 ms limit ends the call in the send stage and
  // the text starts with the operation. The default limit would make this wait a minute.
  server.reply_with(CannedReply{200, "{}", CannedReply::Behaviour::StallBeforeHead});
  auto slow = client_for(server).with_timeout(250ms);
  ASSERT_TRUE(slow.has_value());
  auto r = slow->complete(ChatRequest::una_vuelta("x", 1));
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind(), ChatError::Kind::Network);
  EXPECT_TRUE(r.error().text().starts_with("POST v2/chat: ")) << r.error().text();

  // Here the head arrives and the body breaks off, which is the read stage: the prefix changes to
  // "leer body: ". The same client is used again after its time-out.
  server.reply_with(CannedReply{200, R"({"message":{}})", CannedReply::Behaviour::CloseMidBody});
  r = slow->complete(ChatRequest::una_vuelta("x", 1));
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().text().starts_with("leer body: ")) << r.error().text();
}

// The inner braces end the unset scope before the second override of the same variable begins.
TEST(Cohere, FromEnv) {
  {
    ScopedEnv unset("COHERE_API_KEY", std::nullopt);
    auto c = CohereClient::from_env();
    ASSERT_FALSE(c.has_value());
    EXPECT_EQ(c.error(), ChatError::missing_credential("COHERE_API_KEY"));
  }
  ScopedEnv set("COHERE_API_KEY", std::string("env-key"));
  FakeServer server;
  server.reply_with(200, R"({"message":{}})");
  auto c = CohereClient::from_env();
  ASSERT_TRUE(c.has_value());
  // The endpoint is changed before the first send, so the key from the environment goes only to
  // the fake server.
  ASSERT_TRUE(std::move(*c).with_endpoint(server.url("/v2/chat")).complete(ChatRequest::una_vuelta("x", 1)).has_value());
  EXPECT_EQ(server.requests().at(0).header("authorization"), "Bearer env-key");
}

}  // namespace
}  // namespace quelt_llm_cohere
