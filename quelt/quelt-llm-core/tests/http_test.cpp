/*
 * Checks the HTTP exchange layer from the outside: header bytes, status texts, the plain-HTTP
 * rule, and what exchange returns for good replies, error statuses, broken transfers and replies
 * over the size limit. Most tests give a FakeServer a canned reply, send a request built by keyed,
 * and compare the result or what the server recorded. The reply has to be set before the call that
 * should receive it. Transport errors are told apart by their prefix: the request's label when no
 * reply head was obtained, "leer body: " once the body was being read.
 */
#include "quelt_llm_core/http.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <chrono>
#include <string>
#include <vector>

#include "quelt_llm_testing/fake_server.hpp"

namespace {

using namespace quelt_llm_core;
using namespace quelt_llm_core::http;
using quelt_llm_testing::CannedReply;
using quelt_llm_testing::FakeServer;
using namespace std::chrono_literals;

// EXPECT is used because the fatal ASSERT macros return void and cannot stand in a function that
// returns a value.
std::shared_ptr<const HttpClient> client(std::chrono::milliseconds timeout = kDefaultTimeout) {
  auto c = HttpClient::create(timeout);
  EXPECT_TRUE(c.has_value());
  return *c;
}

// An error message reader that takes the "message" text after "msg=".
std::optional<std::string> msg_reader(std::string_view body) {
  // No value makes exchange put the raw body in the error text, so "oops" is reported as "oops". A
  // bare "msg=" is different: it yields an empty message, and the raw body is not used.
  if (!body.starts_with("msg=")) return std::nullopt;
  return std::string(body.substr(4));
}

// The label "POST prueba" comes back as the prefix of send failures. "x-key" stands before
// "content-type" because the order test relies on that sequence.
Exchange keyed(const FakeServer& server, std::string key) {
  return Exchange{"POST prueba", server.url("/v1/x"), {{"x-key", std::move(key), true}, {"content-type", "application/json"}}, "{\"a\":1}"};
}

// Tab is the one control byte accepted here; 0x1f and 0x7f lie just outside the printable ASCII
// range and are refused, while bytes from 0x80 up pass.
TEST(HeaderValue, AllowedBytes) {
  EXPECT_TRUE(valid_header_value(""));
  EXPECT_TRUE(valid_header_value("abc\tdef ~"));
  EXPECT_TRUE(valid_header_value("clave-\xc3\xb1"));  // non-ASCII letters pass
  EXPECT_TRUE(valid_header_value("\x80\xff"));
  EXPECT_FALSE(valid_header_value("k\n"));
  EXPECT_FALSE(valid_header_value("k\r"));
  // The explicit length of 2 keeps the NUL in the string. Built from the literal alone it would
  // stop at "k", which is valid.
  EXPECT_FALSE(valid_header_value(std::string("k\0", 2)));
  EXPECT_FALSE(valid_header_value("k\x7f"));
  EXPECT_FALSE(valid_header_value("\x1f"));
}

// A code without a known phrase keeps its number and gets a fixed placeholder, so the status can
// still be read from an error text.
TEST(StatusLine, StandardAndUnknownPhrases) {
  EXPECT_EQ(status_line(500), "500 Internal Server Error");
  EXPECT_EQ(status_line(400), "400 Bad Request");
  EXPECT_EQ(status_line(502), "502 Bad Gateway");
  EXPECT_EQ(status_line(302), "302 Found");
  EXPECT_EQ(status_line(418), "418 I'm a teapot");
  EXPECT_EQ(status_line(529), "529 <unknown status code>");
  EXPECT_EQ(status_line(599), "599 <unknown status code>");
}

TEST(PlainHttp, OnlyRemoteHostsOverHttpAreRefused) {
  struct Case {
    const char* url;
    bool refused;
  };
  for (const Case c : std::vector<Case>{{"https://api.example.com/v1", false},
                                         {"http://api.example.com/v1", true},
                                         {"HTTP://API.example.com/v1", true},
                                         {"api.example.com/v1", true},  // guessed as plain HTTP
                                         {"http://10.0.0.5:8080/x", true},
                                         {"http://127.0.0.1:11434/v1/chat/completions", false},
                                         {"http://127.5.6.7/x", false},
                                         {"http://localhost:11434/x", false},
                                         {"http://LOCALHOST/x", false},
                                         {"http://[::1]:8080/x", false},
                                         {"http://[::2]:8080/x", true},
                                         {"not a url", false}}) {
    EXPECT_EQ(is_plain_http_to_remote(c.url), c.refused) << c.url;
  }
}

TEST(Exchange, SendsMethodPathHeadersInOrderAndExactBody) {
  FakeServer server;
  server.reply_with(200, "{\"ok\":true}");
  auto r = exchange(*client(), keyed(server, "secreto"), msg_reader);
  ASSERT_TRUE(r.has_value()) << r.error().to_string();
  EXPECT_EQ(*r, "{\"ok\":true}");
  const auto reqs = server.requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].method, "POST");
  EXPECT_EQ(reqs[0].target, "/v1/x");
  EXPECT_EQ(reqs[0].body, "{\"a\":1}");
  EXPECT_EQ(reqs[0].header("x-key"), "secreto");
  EXPECT_EQ(reqs[0].header("content-type"), "application/json");
  // An Expect header would let the client hold back the body until the server answers with an
  // interim 100 status.
  EXPECT_FALSE(reqs[0].header("expect").has_value());
  const auto names = reqs[0].header_names();
  const auto key_at = std::find(names.begin(), names.end(), "x-key");
  const auto type_at = std::find(names.begin(), names.end(), "content-type");
  ASSERT_NE(key_at, names.end());
  ASSERT_NE(type_at, names.end());
  // Both iterators point into the same vector, so comparing them compares the order in which the
  // headers arrived.
  EXPECT_LT(key_at, type_at);
  // A second "content-type" would show that a default was added beside the one given.
  EXPECT_EQ(std::count(names.begin(), names.end(), "content-type"), 1);
}

// A dropped header would come back as no value, which does not equal "". The Gemini client depends
// on this, since an empty key from the environment is still sent.
TEST(Exchange, EmptyHeaderValueIsStillSent) {
  FakeServer server;
  server.reply_with(200, "{}");
  ASSERT_TRUE(exchange(*client(), keyed(server, ""), msg_reader).has_value());
  EXPECT_EQ(server.requests().at(0).header("x-key"), "");
}

TEST(Exchange, ForbiddenKeyByteFailsBeforeAnyConnection) {
  FakeServer server;
  server.reply_with(200, "{}");
  for (const char* key : {"k\n", "k\r", "\x7f"}) {
    auto r = exchange(*client(), keyed(server, key), msg_reader);
    ASSERT_FALSE(r.has_value());
    // The error is a fixed text, so the refused key does not appear in it.
    EXPECT_EQ(r.error(), ChatError::backend("api key con bytes inválidos"));
  }
  // Connections are counted, not requests: a check made only after connecting would leave the
  // request count at zero but show up here. The count covers all three keys.
  EXPECT_EQ(server.connections(), 0u);
}

// The address is from a block reserved for documentation, so no real host should be there. The
// refusal has the same kind and prefix as any other send failure, and callers need no extra case
// for it.
TEST(Exchange, KeyIsNeverSentOverPlainHttpToARemoteHost) {
  Exchange ex{"POST prueba", "http://192.0.2.1:9/v1", {{"authorization", "Bearer k", true}}, "{}"};
  auto r = exchange(*client(), ex, msg_reader);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind(), ChatError::Kind::Network);
  EXPECT_TRUE(r.error().text().starts_with("POST prueba: ")) << r.error().text();
  EXPECT_EQ(r.error().to_string().find("Bearer"), std::string::npos);
}

// 401, 403 and 429 map to fixed errors and drop the server's message. The other statuses here give
// "HTTP ", the status line, ": " and then the reader's message, or the body if the reader finds
// none.
TEST(Exchange, StatusMapping) {
  FakeServer server;
  struct Case {
    int status;
    std::string body;
    ChatError expected;
  };
  // In the last row the byte 0xff is not valid UTF-8, so it comes out as the replacement character
  // U+FFFD, the three bytes ef bf bd.
  const std::vector<Case> cases{
      {401, "msg=nope", ChatError::invalid_credential()},
      {403, "msg=nope", ChatError::invalid_credential()},
      {429, "msg=slow", ChatError::rate_limited()},
      {500, "msg=boom", ChatError::backend("HTTP 500 Internal Server Error: boom")},
      {500, "oops", ChatError::backend("HTTP 500 Internal Server Error: oops")},
      {529, "msg=Overloaded", ChatError::backend("HTTP 529 <unknown status code>: Overloaded")},
      {400, "msg=", ChatError::backend("HTTP 400 Bad Request: ")},
      {302, "moved", ChatError::backend("HTTP 302 Found: moved")},
      {502, "bad \xff gateway", ChatError::backend("HTTP 502 Bad Gateway: bad \xef\xbf\xbd gateway")},
  };
  for (const Case& c : cases) {
    // One server serves all rows, because each call replaces the canned reply for the requests
    // that follow.
    server.reply_with(c.status, c.body);
    auto r = exchange(*client(), keyed(server, "k"), msg_reader);
    ASSERT_FALSE(r.has_value()) << c.status;
    EXPECT_EQ(r.error(), c.expected) << c.status << " " << r.error().to_string();
  }
}

// The body "creado" is not JSON, which shows that exchange hands it over unparsed and leaves its
// format to the caller.
TEST(Exchange, AnySuccessStatusGivesTheBody) {
  FakeServer server;
  server.reply_with(201, "creado");
  auto r = exchange(*client(), keyed(server, "k"), msg_reader);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(*r, "creado");
}

TEST(Exchange, RedirectsAreNotFollowed) {
  FakeServer target;
  target.reply_with(200, "{}");
  FakeServer server;
  CannedReply redirect{301, "msg=moved"};
  server.reply_with(redirect);
  auto r = exchange(*client(), keyed(server, "k"), msg_reader);
  ASSERT_FALSE(r.has_value());
  // A 301 is handled like any other non-success status, so its body goes through the reader and
  // "msg=moved" ends as "moved".
  EXPECT_EQ(r.error(), ChatError::backend("HTTP 301 Moved Permanently: moved"));
  EXPECT_EQ(target.connections(), 0u);
}

TEST(Exchange, StallBeforeTheHeadIsASendFailure) {
  FakeServer server;
  server.reply_with(CannedReply{200, "{}", CannedReply::Behaviour::StallBeforeHead});
  const auto start = std::chrono::steady_clock::now();
  auto r = exchange(*client(300ms), keyed(server, "k"), msg_reader);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind(), ChatError::Kind::Network);
  EXPECT_TRUE(r.error().text().starts_with("POST prueba: ")) << r.error().text();
  // The bound is far above 300 ms so that a slow machine does not fail the test; it shows that the
  // wait ends, not how exactly it is timed.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 20s);
}

// The time-out also covers the body. The head has already arrived with status 200, yet the call
// must fail instead of returning the part that was read.
TEST(Exchange, StallInTheBodyIsABodyReadFailure) {
  FakeServer server;
  server.reply_with(CannedReply{200, std::string(64, 'x'), CannedReply::Behaviour::StallMidBody});
  auto r = exchange(*client(300ms), keyed(server, "k"), msg_reader);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind(), ChatError::Kind::Network);
  EXPECT_TRUE(r.error().text().starts_with("leer body: ")) << r.error().text();
}

// The status is 500, but the broken transfer takes precedence: a half-read error body gives a
// Network error, not an "HTTP 500" one. The default time-out will do, since closing the connection
// ends the read.
TEST(Exchange, ConnectionClosedInTheBodyIsABodyReadFailure) {
  FakeServer server;
  server.reply_with(CannedReply{500, std::string(64, 'x'), CannedReply::Behaviour::CloseMidBody});
  auto r = exchange(*client(), keyed(server, "k"), msg_reader);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind(), ChatError::Kind::Network);
  EXPECT_TRUE(r.error().text().starts_with("leer body: ")) << r.error().text();
}

TEST(Exchange, UnreachableHostAndBadUrlAreSendFailures) {
  int closed_port = 0;
  {
    // The server lives only long enough to be given a port; once it is destroyed, nothing should
    // be listening there.
    FakeServer gone;
    closed_port = gone.port();
  }
  // The file and ftp URLs check that schemes other than HTTP are refused, not opened. The literals
  // are wrapped in std::string because the elements of a braced list in a range-for must share one
  // type.
  for (const std::string& url : {"http://127.0.0.1:" + std::to_string(closed_port) + "/x", std::string("not a url"),
                                std::string("file:///etc/passwd"), std::string("ftp://127.0.0.1/x")}) {
    Exchange ex{"POST prueba", url, {{"x-key", "k", true}}, "{}"};
    auto r = exchange(*client(), ex, msg_reader);
    ASSERT_FALSE(r.has_value()) << url;
    EXPECT_EQ(r.error().kind(), ChatError::Kind::Network) << url;
    EXPECT_TRUE(r.error().text().starts_with("POST prueba: ")) << r.error().text();
  }
}

// The limit is inclusive: kMaxReplyBytes + 1 bytes fail and exactly kMaxReplyBytes pass. The
// failure is of the Backend kind because the transfer itself worked.
TEST(Exchange, OversizedReplyIsABackendError) {
  FakeServer server;
  server.reply_with(200, std::string(kMaxReplyBytes + 1, 'a'));
  auto r = exchange(*client(), keyed(server, "k"), msg_reader);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind(), ChatError::Kind::Backend);
  server.reply_with(200, std::string(kMaxReplyBytes, 'a'));
  auto ok = exchange(*client(), keyed(server, "k"), msg_reader);
  ASSERT_TRUE(ok.has_value());
  EXPECT_EQ(ok->size(), kMaxReplyBytes);
}

TEST(Exchange, NoRetries) {
  FakeServer server;
  server.reply_with(503, "down");
  auto r = exchange(*client(), keyed(server, "k"), msg_reader);
  ASSERT_FALSE(r.has_value());
  // 503 is a status that HTTP clients often retry, and a repeated POST could be carried out twice.
  EXPECT_EQ(server.requests().size(), 1u);
}

}  // namespace

namespace {

TEST(Exchange, OneClientServesConcurrentCalls) {
  FakeServer server;
  server.reply_with(200, "{\"ok\":1}");
  // All threads use this one client through a pointer to const, so exchange must keep no per-call
  // state in it.
  const auto shared = client();
  std::vector<std::thread> threads;
  std::atomic<int> ok{0};
  for (int i = 0; i < 6; ++i) {
    threads.emplace_back([&] {
      for (int j = 0; j < 3; ++j) {
        if (exchange(*shared, keyed(server, "k"), msg_reader).has_value()) ok.fetch_add(1);
      }
    });
  }
  // The joins must come before the counts are read and before the locals captured by reference go
  // out of scope.
  for (auto& t : threads) t.join();
  // 6 threads times 3 calls make 18, and the server must have recorded the same number.
  EXPECT_EQ(ok.load(), 18);
  EXPECT_EQ(server.requests().size(), 18u);
}

}  // namespace
