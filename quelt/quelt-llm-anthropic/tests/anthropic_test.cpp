/*
 * Runs the client against a local fake server that returns prepared replies and records what it
 * was sent. Some tests call request_body directly and compare the exact JSON, since sorted keys
 * make the text predictable. Others send a request through complete and check the recorded
 * request, the parsed reply or the kind and wording of the error. The helper client_for points a
 * client at the server, and ask also sets the reply, which must happen before the request goes
 * out.
 */
#include "quelt_llm_anthropic/anthropic.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "quelt_llm_testing/fake_server.hpp"

namespace quelt_llm_anthropic {
namespace {

using namespace quelt_llm_core;
using quelt_llm_anthropic::AnthropicClient;
using quelt_llm_testing::CannedReply;
using quelt_llm_testing::FakeServer;
using quelt_llm_testing::ScopedEnv;
using namespace std::chrono_literals;

// The default key is a recognisable word, so later tests can search error texts for it.
AnthropicClient client_for(const FakeServer& server, std::string key = "clave-secreta") {
  auto c = AnthropicClient::with_api_key(std::move(key));
  EXPECT_TRUE(c.has_value());
  return std::move(*c).with_endpoint(server.url("/v1/messages"));
}

ChatResult ask(const FakeServer& server, int status, std::string reply_body,
               ChatRequest req = ChatRequest::una_vuelta("hola", 400)) {
  // The server is taken by const reference, but setting a reply changes it. The cast relies on the
  // callers' servers being non-const objects.
  const_cast<FakeServer&>(server).reply_with(status, std::move(reply_body));
  return client_for(server).complete(std::move(req));
}

TEST(Anthropic, Defaults) {
  auto c = AnthropicClient::with_api_key("k");
  ASSERT_TRUE(c.has_value());
  EXPECT_EQ(c->model_id(), "claude-sonnet-4-6");
  EXPECT_EQ(c->endpoint(), "https://api.anthropic.com/v1/messages");
  EXPECT_TRUE(c->cache_system());
  // with_model consumes the client, so c is not used after this line and the check is made on m.
  auto m = std::move(*c).with_model("otro");
  EXPECT_EQ(m.model_id(), "otro");
}

TEST(Anthropic, SendsTheRequestExactly) {
  FakeServer server;
  server.reply_with(200, R"({"content":[{"type":"text","text":"hola"}],"stop_reason":"end_turn"})");
  auto r = client_for(server).complete(ChatRequest::una_vuelta("hola", 400).con_sistema("S").con_temperatura(0.4f));
  ASSERT_TRUE(r.has_value()) << r.error().to_string();
  const auto reqs = server.requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].method, "POST");
  EXPECT_EQ(reqs[0].target, "/v1/messages");
  // The keys are in byte order at each level. The temperature is a float widened to double before
  // printing, so 0.4f appears as 0.4000000059604645.
  EXPECT_EQ(reqs[0].body,
            R"({"max_tokens":400,"messages":[{"content":"hola","role":"user"}],"model":"claude-sonnet-4-6",)"
            R"("system":[{"cache_control":{"type":"ephemeral"},"text":"S","type":"text"}],"temperature":0.4000000059604645})");
  EXPECT_EQ(reqs[0].header("x-api-key"), "clave-secreta");
  EXPECT_EQ(reqs[0].header("anthropic-version"), "2023-06-01");
  EXPECT_EQ(reqs[0].header("content-type"), "application/json");
  // An HTTP library may add headers of its own, so only these three are kept, and their relative
  // order is compared.
  std::vector<std::string> ours;
  for (const auto& n : reqs[0].header_names()) {
    if (n == "x-api-key" || n == "anthropic-version" || n == "content-type") ours.push_back(n);
  }
  EXPECT_EQ(ours, (std::vector<std::string>{"x-api-key", "anthropic-version", "content-type"}));
  EXPECT_EQ(r->text, "hola");
  EXPECT_EQ(r->stop_reason, StopReason{"end_turn"});
  // A reply without usage must stay distinguishable from one that reports zero tokens.
  EXPECT_FALSE(r->usage.has_value());
}

TEST(Anthropic, BodyForms) {
  // Default temperature, no system key, two turns.
  ChatRequest two = ChatRequest::una_vuelta("a", 5);
  two.messages.push_back(ChatMessage{Role::Assistant, "b", {}});
  // The request sets no temperature, so its default of 0.2f is written, widened to
  // 0.20000000298023224. Without a system text the "system" key is absent, although caching is on.
  EXPECT_EQ(quelt_llm_anthropic::request_body(two, "m", true),
            R"({"max_tokens":5,"messages":[{"content":"a","role":"user"},{"content":"b","role":"assistant"}],)"
            R"("model":"m","temperature":0.20000000298023224})");
  // An empty system text is still sent, as one cacheable block or as a plain string.
  const ChatRequest empty_system = ChatRequest::una_vuelta("a", 5).con_sistema("");
  EXPECT_EQ(quelt_llm_anthropic::request_body(empty_system, "m", true),
            R"({"max_tokens":5,"messages":[{"content":"a","role":"user"}],"model":"m",)"
            R"("system":[{"cache_control":{"type":"ephemeral"},"text":"","type":"text"}],"temperature":0.20000000298023224})");
  EXPECT_EQ(quelt_llm_anthropic::request_body(empty_system, "m", false),
            R"({"max_tokens":5,"messages":[{"content":"a","role":"user"}],"model":"m","system":"",)"
            R"("temperature":0.20000000298023224})");
  // Not a finite number: null.
  ChatRequest nan = ChatRequest::una_vuelta("a", 5);
  // JSON has no notation for NaN, so the key stays and its value becomes null.
  nan.temperature = std::nanf("");
  EXPECT_EQ(quelt_llm_anthropic::request_body(nan, "m", true),
            R"({"max_tokens":5,"messages":[{"content":"a","role":"user"}],"model":"m","temperature":null})");
}

TEST(Anthropic, ImagesComeBeforeTheTextBlock) {
  // The text is left empty on purpose: the closing text block must appear even then, after both
  // images.
  ChatRequest r = ChatRequest::una_vuelta("", 5);
  r.messages[0].images = {ChatImage{"image/png", "AAA="}, ChatImage{"image/jpeg", "BBB="}};
  EXPECT_EQ(quelt_llm_anthropic::request_body(r, "m", true),
            R"({"max_tokens":5,"messages":[{"content":[)"
            R"({"source":{"data":"AAA=","media_type":"image/png","type":"base64"},"type":"image"},)"
            R"({"source":{"data":"BBB=","media_type":"image/jpeg","type":"base64"},"type":"image"},)"
            R"({"text":"","type":"text"}],"role":"user"}],"model":"m","temperature":0.20000000298023224})");
}

TEST(Anthropic, SuccessfulReplies) {
  FakeServer server;
  struct Case {
    std::string body;
    ChatResponse expected;
  };
  // The cases cover an empty list, null in place of a missing field, keys in another order, and
  // unknown keys such as "id" and "extra", which are ignored. The last two separate missing cache
  // counts, which become 0, from given ones: 3 is read and 4 is written.
  const std::vector<Case> cases{
      {R"({"content":[]})", ChatResponse{"", std::nullopt, std::nullopt}},
      {R"({"content":[{"type":"text","text":"ab"},{"text":"cd","type":"text"}],"stop_reason":null,"usage":null})",
       ChatResponse{"abcd", std::nullopt, std::nullopt}},
      {R"({"id":"x","content":[{"type":"text","text":"t","extra":1}],"stop_reason":"max_tokens",)"
       R"("usage":{"input_tokens":12,"output_tokens":3}})",
       ChatResponse{"t", StopReason{"max_tokens"}, ChatUsage{12, 3, 0, 0}}},
      {R"({"content":[],"usage":{"input_tokens":1,"output_tokens":2,"cache_read_input_tokens":3,"cache_creation_input_tokens":4}})",
       ChatResponse{"", std::nullopt, ChatUsage{1, 2, 3, 4}}},
  };
  for (const Case& c : cases) {
    // Each case sets a new reply on the same server and uses a new client.
    auto r = ask(server, 200, c.body);
    ASSERT_TRUE(r.has_value()) << c.body << " -> " << r.error().to_string();
    EXPECT_EQ(*r, c.expected) << c.body;
  }
}

TEST(Anthropic, UnreadableRepliesFailWhole) {
  FakeServer server;
  // Each body comes with status 200, so only the parsing can fail. A good block before a bad one
  // does not rescue the reply. Counts must be whole numbers from 0 to 4294967295: -1, 1.0 and
  // 4294967296, one past the limit, are refused. A null or missing "content", a repeated key, a
  // top-level list, plain text and an empty body fail as well.
  for (const char* body : {
           R"({"content":[{"type":"text","text":"ok"},{"type":"tool_use","id":"t"}]})",
           R"({"content":[{"text":"no type"}]})",
           R"({"content":[{"type":"text"}]})",
           R"({"content":[],"usage":{"input_tokens":12}})",
           R"({"content":[],"usage":{"input_tokens":-1,"output_tokens":3}})",
           R"({"content":[],"usage":{"input_tokens":1.0,"output_tokens":3}})",
           R"({"content":[],"usage":{"input_tokens":4294967296,"output_tokens":3}})",
           R"({"content":null})",
           R"({"stop_reason":"end_turn"})",
           R"({"content":[],"content":[]})",
           R"([])",
           "no es json",
           "",
       }) {
    auto r = ask(server, 200, body);
    ASSERT_FALSE(r.has_value()) << body;
    EXPECT_EQ(r.error().kind(), ChatError::Kind::Backend) << body;
    // The prefix separates a reply that arrived but could not be read from a failure reported by
    // status.
    EXPECT_TRUE(r.error().text().starts_with("parseo response: ")) << r.error().text();
  }
}

TEST(Anthropic, StatusMapping) {
  FakeServer server;
  struct Case {
    int status;
    std::string body;
    ChatError expected;
  };
  // 401 and 403 both mean a bad credential, and 429 a rate limit; their messages are dropped.
  // Other statuses keep the number, the reason phrase and a text. That text is the envelope's
  // message if it can be read: a missing message inside "error" gives an empty text, while a
  // message that is not a string, or a body without "error", puts the whole body there. 529 has no
  // standard phrase, hence the placeholder.
  const std::vector<Case> cases{
      {401, R"({"error":{"type":"authentication_error","message":"bad key"}})", ChatError::invalid_credential()},
      {403, R"({"error":{"type":"permission_error","message":"no"}})", ChatError::invalid_credential()},
      {429, R"({"error":{"message":"slow down"}})", ChatError::rate_limited()},
      {529, R"({"error":{"type":"overloaded_error","message":"Overloaded"}})",
       ChatError::backend("HTTP 529 <unknown status code>: Overloaded")},
      {500, "oops", ChatError::backend("HTTP 500 Internal Server Error: oops")},
      {500, R"({"detail":"x"})", ChatError::backend(R"(HTTP 500 Internal Server Error: {"detail":"x"})")},
      {400, R"({"error":{}})", ChatError::backend("HTTP 400 Bad Request: ")},
      {400, R"({"error":{"message":7}})", ChatError::backend(R"(HTTP 400 Bad Request: {"error":{"message":7}})")},
      {404, R"({"error":{"message":"model: x"}})", ChatError::backend("HTTP 404 Not Found: model: x")},
  };
  for (const Case& c : cases) {
    auto r = ask(server, c.status, c.body);
    ASSERT_FALSE(r.has_value()) << c.status;
    EXPECT_EQ(r.error(), c.expected) << r.error().to_string();
  }
}

TEST(Anthropic, KeyBytesAreCheckedBeforeConnecting) {
  FakeServer server;
  server.reply_with(200, R"({"content":[]})");
  // A line feed would end the header line early, so the key must be refused. The connection count
  // of 0 shows that this happens before anything is sent.
  auto bad = client_for(server, "k\n").complete(ChatRequest::una_vuelta("x", 1));
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error(), ChatError::backend("api key con bytes inválidos"));
  EXPECT_EQ(server.connections(), 0u);
  // Bytes above ASCII are accepted and arrive unchanged; here they are the UTF-8 form of ñ.
  auto good = client_for(server, "clave-\xc3\xb1").complete(ChatRequest::una_vuelta("x", 1));
  ASSERT_TRUE(good.has_value()) << good.error().to_string();
  EXPECT_EQ(server.requests().at(0).header("x-api-key"), "clave-\xc3\xb1");
}

TEST(Anthropic, TransportFailures) {
  FakeServer server;
  // The server accepts the request but holds back the response head, so the short time-out has to
  // end the call.
  server.reply_with(CannedReply{200, "{}", CannedReply::Behaviour::StallBeforeHead});
  auto slow = client_for(server).with_timeout(300ms);
  ASSERT_TRUE(slow.has_value());
  auto r = slow->complete(ChatRequest::una_vuelta("x", 1));
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind(), ChatError::Kind::Network);
  EXPECT_TRUE(r.error().text().starts_with("POST messages: ")) << r.error().text();

  // Now the head arrives and the body stalls. The time-out is the same, but the error prefix
  // changes to name the phase that failed.
  server.reply_with(CannedReply{200, R"({"content":[]})", CannedReply::Behaviour::StallMidBody});
  // complete is const and leaves the client usable, so the same short time-out serves a second
  // request.
  r = slow->complete(ChatRequest::una_vuelta("x", 1));
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().text().starts_with("leer body: ")) << r.error().text();

  // An address that cannot be parsed is reported like a failed send, under the same prefix, and
  // the text must not contain the key.
  auto bad_url = client_for(server).with_endpoint("no es una url").complete(ChatRequest::una_vuelta("x", 1));
  ASSERT_FALSE(bad_url.has_value());
  EXPECT_EQ(bad_url.error().kind(), ChatError::Kind::Network);
  EXPECT_TRUE(bad_url.error().text().starts_with("POST messages: "));
  EXPECT_EQ(bad_url.error().to_string().find("clave-secreta"), std::string::npos);
}

TEST(Anthropic, KeyNeverTravelsOverPlainHttpToARemoteHost) {
  FakeServer server;
  // The .invalid top-level domain is reserved and never resolves, so the test cannot reach a real
  // machine.
  auto r = client_for(server).with_endpoint("http://api.example.invalid/v1/messages").complete(ChatRequest::una_vuelta("x", 1));
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind(), ChatError::Kind::Network);
  EXPECT_TRUE(r.error().text().starts_with("POST messages: "));
  EXPECT_EQ(r.error().to_string().find("clave-secreta"), std::string::npos);
}

TEST(Anthropic, FromEnv) {
  {
    // Each setting has its own block, so its scope ends before the next one begins.
    ScopedEnv unset("ANTHROPIC_API_KEY", std::nullopt);
    auto c = AnthropicClient::from_env();
    ASSERT_FALSE(c.has_value());
    EXPECT_EQ(c.error(), ChatError::missing_credential("ANTHROPIC_API_KEY"));
  }
  {
    // 0xFF and 0xFE do not occur in UTF-8, so this value cannot be read as text, and the client is
    // not built.
    ScopedEnv invalid("ANTHROPIC_API_KEY", std::string("\xff\xfe"));
    EXPECT_FALSE(AnthropicClient::from_env().has_value());
  }
  {
    // An empty variable counts as set, unlike an absent one.
    ScopedEnv empty("ANTHROPIC_API_KEY", std::string(""));
    EXPECT_TRUE(AnthropicClient::from_env().has_value());
  }
  FakeServer server;
  server.reply_with(200, R"({"content":[]})");
  ScopedEnv spaced("ANTHROPIC_API_KEY", std::string(" k "));
  auto c = AnthropicClient::from_env();
  ASSERT_TRUE(c.has_value());
  // from_env gives the default endpoint, so it must be replaced before sending or the request
  // would go to the real service.
  ASSERT_TRUE(std::move(*c).with_endpoint(server.url("/v1/messages")).complete(ChatRequest::una_vuelta("x", 1)).has_value());
  // Taken untrimmed.
  EXPECT_NE(server.requests().at(0).raw_head.find("\r\nx-api-key:  k \r\n"), std::string::npos)
      << server.requests().at(0).raw_head;
}

TEST(Anthropic, DefaultStreamDeliversTheWholeTextOnce) {
  FakeServer server;
  server.reply_with(200, R"({"content":[{"type":"text","text":"a"},{"type":"text","text":"b"}]})");
  std::vector<std::string> pieces;
  // AnthropicClient does not override stream, so the version inherited from ChatClient runs. The
  // callback gets the joined text "ab" in a single call, not one call for each block.
  auto r = client_for(server).stream(ChatRequest::una_vuelta("x", 1), [&](std::string_view s) { pieces.emplace_back(s); });
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(pieces, std::vector<std::string>{"ab"});
}

}  // namespace
}  // namespace quelt_llm_anthropic
