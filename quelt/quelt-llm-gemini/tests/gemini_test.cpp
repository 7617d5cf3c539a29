/*
 * Runs GeminiClient against a local FakeServer and compares the bytes it sends and the results it
 * builds from canned replies. client_for points a client at the server, and ask sets one reply and
 * sends a one-message request. The expected bodies and errors are written out in full, so a change
 * in key order, number format or wording fails a test. Replies and transport faults are tested
 * through complete; request_body and percent_encode_segment are also called directly.
 */
#include "quelt_llm_gemini/gemini.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "quelt_llm_testing/fake_server.hpp"

namespace quelt_llm_gemini {
namespace {

using namespace quelt_llm_core;
using quelt_llm_gemini::GeminiClient;
using quelt_llm_testing::CannedReply;
using quelt_llm_testing::FakeServer;
using quelt_llm_testing::ScopedEnv;
using namespace std::chrono_literals;

// The default path equals that of the real endpoint, so only the host differs from normal use.
// with_endpoint needs an rvalue, hence the move.
GeminiClient client_for(const FakeServer& server, std::string key = "g-key", std::string base_path = "/v1beta/models") {
  auto c = GeminiClient::with_api_key(std::move(key));
  EXPECT_TRUE(c.has_value());
  return std::move(*c).with_endpoint(server.url(base_path));
}

// Builds a new client for each call, so rows of a table share only the server. The reply is set
// first because complete sends at once.
ChatResult ask(FakeServer& server, int status, std::string body) {
  server.reply_with(status, std::move(body));
  return client_for(server).complete(ChatRequest::una_vuelta("hola", 400));
}

// Sends nothing; it pins the defaults, which the other tests override in part.
TEST(Gemini, Defaults) {
  auto c = GeminiClient::with_api_key("k");
  ASSERT_TRUE(c.has_value());
  EXPECT_EQ(c->model_id(), "gemini-2.5-flash");
  EXPECT_EQ(c->request_url(), "https://generativelanguage.googleapis.com/v1beta/models/gemini-2.5-flash:generateContent");
}

TEST(Gemini, SendsTheRequestExactly) {
  FakeServer server;
  server.reply_with(200, R"({"candidates":[{"content":{"parts":[{"text":"hi"}],"role":"model"},"finishReason":"STOP"}]})");
  auto r = client_for(server).complete(ChatRequest::una_vuelta("hola", 400).con_sistema("S").con_temperatura(0.4f));
  ASSERT_TRUE(r.has_value()) << r.error().to_string();
  const auto req = server.requests().at(0);
  EXPECT_EQ(req.method, "POST");
  EXPECT_EQ(req.target, "/v1beta/models/gemini-2.5-flash:generateContent");
  // The temperature is a float widened to double, so 0.4f is written as 0.4000000059604645, the
  // value it really holds. The adjacent literals form one string, and the keys stand in sorted
  // order.
  EXPECT_EQ(req.body,
            R"({"contents":[{"parts":[{"text":"hola"}],"role":"user"}],)"
            R"("generationConfig":{"maxOutputTokens":400,"temperature":0.4000000059604645},)"
            R"("systemInstruction":{"parts":[{"text":"S"}]}})");
  EXPECT_EQ(req.header("content-type"), "application/json");
  EXPECT_EQ(req.header("x-goog-api-key"), "g-key");
  EXPECT_FALSE(req.header("authorization").has_value());
  // The key belongs in a header only; in a URL it could end up in logs along the way.
  EXPECT_EQ(req.target.find("g-key"), std::string::npos);
  // The HTTP library adds headers of its own, such as host. Keeping just these two names checks
  // their order and that neither is sent twice.
  std::vector<std::string> ours;
  for (const auto& n : req.header_names()) {
    if (n == "content-type" || n == "x-goog-api-key") ours.push_back(n);
  }
  EXPECT_EQ(ours, (std::vector<std::string>{"content-type", "x-goog-api-key"}));
  EXPECT_EQ(r->text, "hi");
  EXPECT_EQ(r->stop_reason, StopReason{"STOP"});
}

TEST(Gemini, BodyForms) {
  // The empty text must still come out as a part before the two images. No temperature is set
  // here, so the expected 0.20000000298023224 is the request's default, 0.2 as a float.
  ChatRequest r = ChatRequest::una_vuelta("", 9);
  r.messages[0].images = {ChatImage{"image/png", "AAA="}, ChatImage{"image/jpeg", "BBB="}};
  r.messages.push_back(ChatMessage{Role::Assistant, "ok", {}});
  EXPECT_EQ(quelt_llm_gemini::request_body(r),
            R"({"contents":[{"parts":[{"text":""},{"inlineData":{"data":"AAA=","mimeType":"image/png"}},)"
            R"({"inlineData":{"data":"BBB=","mimeType":"image/jpeg"}}],"role":"user"},)"
            R"({"parts":[{"text":"ok"}],"role":"model"}],)"
            R"("generationConfig":{"maxOutputTokens":9,"temperature":0.20000000298023224}})");
  ChatRequest nan = ChatRequest::una_vuelta("a", 1).con_sistema("");
  // JSON has no NaN, so the field is written as null and not left out. The empty system text of
  // the same request must still produce "systemInstruction".
  nan.temperature = std::nanf("");
  EXPECT_EQ(quelt_llm_gemini::request_body(nan),
            R"({"contents":[{"parts":[{"text":"a"}],"role":"user"}],)"
            R"("generationConfig":{"maxOutputTokens":1,"temperature":null},"systemInstruction":{"parts":[{"text":""}]}})");
}

TEST(Gemini, UrlForms) {
  FakeServer server;
  server.reply_with(200, R"({"candidates":[{}]})");
  ASSERT_TRUE(client_for(server, "k", "/x/").complete(ChatRequest::una_vuelta("a", 1)).has_value());
  // The base ends in a slash and request_url adds another, so the target has two.
  EXPECT_EQ(server.requests().at(0).target, "/x//gemini-2.5-flash:generateContent");
  // A model text cannot change the request target.
  ASSERT_TRUE(client_for(server).with_model("../a?b#c d").complete(ChatRequest::una_vuelta("a", 1)).has_value());
  // "/", "?", "#" and the space are encoded, while the dots are unreserved and stay. With its
  // slash encoded, ".." is only part of a name and does not lead to a parent path.
  EXPECT_EQ(server.requests().at(1).target, "/v1beta/models/..%2Fa%3Fb%23c%20d:generateContent");
  EXPECT_EQ(quelt_llm_gemini::percent_encode_segment("gemini-2.5-flash_x~"), "gemini-2.5-flash_x~");
  // The two UTF-8 bytes c3 b1 are encoded one by one as %C3%B1, and a literal "%" becomes %25.
  EXPECT_EQ(quelt_llm_gemini::percent_encode_segment("a/b%\xc3\xb1"), "a%2Fb%25%C3%B1");
}

TEST(Gemini, SuccessfulReplies) {
  FakeServer server;
  struct Case {
    std::string body;
    ChatResponse expected;
  };
  // Parts without text are skipped, only the first of two candidates counts, and a null text reads
  // as empty. ChatUsage holds input, output, cache read and cache write: counts of 1, 2 and 3 give
  // {1, 2, 3, 0}, and "totalTokenCount" is ignored.
  const std::vector<Case> cases{
      {R"({"candidates":[{"content":{"parts":[{"text":"a"},{"inlineData":{"mimeType":"x","data":"y"}},{"text":"b"}]}}]})",
       ChatResponse{"ab", std::nullopt, std::nullopt}},
      {R"({"candidates":[{}]})", ChatResponse{"", std::nullopt, std::nullopt}},
      {R"({"candidates":[{"content":{"role":"model"},"finishReason":"MAX_TOKENS"}]})",
       ChatResponse{"", StopReason{"MAX_TOKENS"}, std::nullopt}},
      {R"({"candidates":[{"content":{"parts":[{"text":"uno"}]}},{"content":{"parts":[{"text":"dos"}]}}]})",
       ChatResponse{"uno", std::nullopt, std::nullopt}},
      {R"({"candidates":[{"content":{"parts":[{"text":null}]}}],"usageMetadata":{"promptTokenCount":12}})",
       ChatResponse{"", std::nullopt, ChatUsage{12, 0, 0, 0}}},
      {R"({"candidates":[{}],"usageMetadata":{"promptTokenCount":1,"candidatesTokenCount":2,"cachedContentTokenCount":3,"totalTokenCount":6}})",
       ChatResponse{"", std::nullopt, ChatUsage{1, 2, 3, 0}}},
  };
  for (const Case& c : cases) {
    auto r = ask(server, 200, c.body);
    ASSERT_TRUE(r.has_value()) << c.body << " -> " << r.error().to_string();
    EXPECT_EQ(*r, c.expected) << c.body;
  }
}

TEST(Gemini, NoCandidates) {
  FakeServer server;
  // A missing list, an empty one and a reply with usage alone all parse, so they end in the same
  // error and not in a "parseo response: " one.
  for (const char* body : {"{}", R"({"candidates":[]})", R"({"usageMetadata":{"promptTokenCount":3}})"}) {
    auto r = ask(server, 200, body);
    ASSERT_FALSE(r.has_value()) << body;
    EXPECT_EQ(r.error(), ChatError::backend("response sin candidates"));
  }
}

TEST(Gemini, UnreadableReplies) {
  FakeServer server;
  // Null fails where a list is expected, although it is accepted for a part's text. A repeated key
  // fails even when both values are equal, and 99999999999 is above 4294967295, the largest 32-bit
  // count.
  for (const char* body : {
           R"({"candidates":null})",
           R"({"candidates":[{"content":{"parts":null}}]})",
           R"({"candidates":[{"content":{"parts":[{"text":1}]}}]})",
           R"({"candidates":[],"candidates":[]})",
           R"({"candidates":[{}],"usageMetadata":{"promptTokenCount":1.5}})",
           R"({"candidates":[{}],"usageMetadata":{"promptTokenCount":99999999999}})",
           "nope",
       }) {
    auto r = ask(server, 200, body);
    ASSERT_FALSE(r.has_value()) << body;
    EXPECT_EQ(r.error().kind(), ChatError::Kind::Backend) << body;
    EXPECT_TRUE(r.error().text().starts_with("parseo response: ")) << r.error().text();
  }
}

TEST(Gemini, StatusMapping) {
  FakeServer server;
  struct Case {
    int status;
    std::string body;
    ChatError expected;
  };
  // An object with an "error" but no message gives an empty text after the colon. A body that is
  // not such an object, like "B" or the array in the last row, is quoted whole.
  const std::vector<Case> cases{
      {403, R"({"error":{"message":"denied"}})", ChatError::invalid_credential()},
      {401, "", ChatError::invalid_credential()},
      {429, R"({"error":{"message":"quota"}})", ChatError::rate_limited()},
      {400, R"({"error":{"code":400,"message":"m","status":"INVALID_ARGUMENT"}})", ChatError::backend("HTTP 400 Bad Request: m")},
      {400, "B", ChatError::backend("HTTP 400 Bad Request: B")},
      {400, R"({"error":{}})", ChatError::backend("HTTP 400 Bad Request: ")},
      {500, R"([{"error":{"message":"m"}}])", ChatError::backend(R"(HTTP 500 Internal Server Error: [{"error":{"message":"m"}}])")},
  };
  for (const Case& c : cases) {
    auto r = ask(server, c.status, c.body);
    ASSERT_FALSE(r.has_value()) << c.status;
    EXPECT_EQ(r.error(), c.expected) << r.error().to_string();
  }
}

TEST(Gemini, KeyChecksAndTransport) {
  FakeServer server;
  // Building the client accepts this key; the carriage return is found only when complete sends,
  // and still before a connection is opened.
  auto bad = client_for(server, "k\r").complete(ChatRequest::una_vuelta("x", 1));
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error(), ChatError::backend("api key con bytes inválidos"));
  EXPECT_EQ(server.connections(), 0u);

  // The .invalid top-level domain is reserved and never resolves, so the key cannot reach a real
  // host whatever happens.
  auto remote = client_for(server).with_endpoint("http://example.invalid/v1beta/models").complete(ChatRequest::una_vuelta("x", 1));
  ASSERT_FALSE(remote.has_value());
  EXPECT_EQ(remote.error().kind(), ChatError::Kind::Network);
  EXPECT_TRUE(remote.error().text().starts_with("POST generateContent: "));
  EXPECT_EQ(remote.error().to_string().find("g-key"), std::string::npos);

  server.reply_with(CannedReply{200, "{}", CannedReply::Behaviour::StallBeforeHead});
  // with_timeout swaps only the HTTP client, so the endpoint set by client_for still points at the
  // server.
  auto slow = client_for(server).with_timeout(250ms);
  ASSERT_TRUE(slow.has_value());
  auto r = slow->complete(ChatRequest::una_vuelta("x", 1));
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().text().starts_with("POST generateContent: ")) << r.error().text();

  server.reply_with(CannedReply{200, R"({"candidates":[{}]})", CannedReply::Behaviour::StallMidBody});
  // The same client is used again after a timed-out call, so an earlier failure must not spoil the
  // next exchange. The label is gone from the error because the head had arrived this time.
  r = slow->complete(ChatRequest::una_vuelta("x", 1));
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().text().starts_with("leer body: ")) << r.error().text();
}

TEST(Gemini, FromEnv) {
  FakeServer server;
  server.reply_with(200, R"({"candidates":[{}]})");
  auto key_sent = [&](std::expected<GeminiClient, ChatError> c) -> std::string {
    EXPECT_TRUE(c.has_value());
    if (!c) return "";
    EXPECT_TRUE(std::move(*c).with_endpoint(server.url("/m")).complete(ChatRequest::una_vuelta("x", 1)).has_value());
    return server.requests().back().header("x-goog-api-key").value_or("<none>");
  };
  {
    ScopedEnv a("GEMINI_API_KEY", std::string("gem"));
    ScopedEnv b("GOOGLE_API_KEY", std::string("goo"));
    EXPECT_EQ(key_sent(GeminiClient::from_env()), "gem");
  }
  {
    // No value means the variable is not set, which is the only case that leads to GOOGLE_API_KEY.
    ScopedEnv a("GEMINI_API_KEY", std::nullopt);
    ScopedEnv b("GOOGLE_API_KEY", std::string("goo"));
    EXPECT_EQ(key_sent(GeminiClient::from_env()), "goo");
  }
  {
    // Set but empty counts as found, so the empty key is sent and "goo" is not used.
    ScopedEnv a("GEMINI_API_KEY", std::string(""));
    ScopedEnv b("GOOGLE_API_KEY", std::string("goo"));
    EXPECT_EQ(key_sent(GeminiClient::from_env()), "");
  }
  {
    ScopedEnv a("GEMINI_API_KEY", std::nullopt);
    ScopedEnv b("GOOGLE_API_KEY", std::nullopt);
    auto c = GeminiClient::from_env();
    ASSERT_FALSE(c.has_value());
    // The error names both variables, so the user learns of either way to supply a key.
    EXPECT_EQ(c.error(), ChatError::missing_credential("GEMINI_API_KEY (o GOOGLE_API_KEY)"));
    EXPECT_EQ(c.error().to_string(), "falta credencial del backend: GEMINI_API_KEY (o GOOGLE_API_KEY)");
  }
}

}  // namespace
}  // namespace quelt_llm_gemini
