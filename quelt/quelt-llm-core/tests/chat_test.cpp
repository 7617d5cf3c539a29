/*
 * Tests the chat types without a network: the request builders, the error texts and kinds, the
 * hiding of keys, the default stream() and the parsing of Alcance words. A small fixed client
 * takes the place of a backend and returns the same stored result from complete(), so what
 * stream() does with a full text, an empty text or an error can be seen alone.
 */
#include "quelt_llm_core/chat.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

using namespace quelt_llm_core;

TEST(ChatRequest, UnaVueltaWithEmptyText) {
  const ChatRequest r = ChatRequest::una_vuelta("", 300);
  ASSERT_EQ(r.messages.size(), 1u);
  EXPECT_EQ(r.messages[0].role, Role::User);
  EXPECT_EQ(r.messages[0].content, "");
  EXPECT_TRUE(r.messages[0].images.empty());
  EXPECT_EQ(r.max_tokens, 300u);
  EXPECT_EQ(r.temperature, 0.2f);
  EXPECT_FALSE(r.system.has_value());
}

TEST(ChatRequest, ConSistemaKeepsTheLastTextAndStoresEmptyOnes) {
  ChatRequest r = ChatRequest::una_vuelta("hola", 10).con_sistema("uno").con_sistema("dos");
  EXPECT_EQ(r.system, std::optional<std::string>("dos"));
  // The builder needs an rvalue, so a named request is moved in and the result assigned back. The
  // empty string replaces "dos" and stays a set value, unlike nullopt.
  r = std::move(r).con_sistema("");
  EXPECT_EQ(r.system, std::optional<std::string>(""));
  EXPECT_EQ(r.messages[0].content, "hola");
}

TEST(ChatRequest, ConTemperaturaLimitsToZeroOne) {
  struct Case {
    float in;
    float out;
  };
  // Out-of-range values land on the nearer bound, infinities included: 7 becomes 1 and -0.5
  // becomes 0. The bounds themselves pass unchanged.
  for (const Case c : std::vector<Case>{{-0.5f, 0.0f}, {7.0f, 1.0f}, {0.4f, 0.4f}, {0.0f, 0.0f}, {1.0f, 1.0f},
                                         {-std::numeric_limits<float>::infinity(), 0.0f},
                                         {std::numeric_limits<float>::infinity(), 1.0f}}) {
    EXPECT_EQ(ChatRequest::una_vuelta("x", 1).con_temperatura(c.in).temperature, c.out) << c.in;
  }
  // NaN gets its own check because it never compares equal, not even to itself.
  EXPECT_TRUE(std::isnan(ChatRequest::una_vuelta("x", 1).con_temperatura(std::nanf("")).temperature));
}

TEST(ChatError, DisplayTexts) {
  EXPECT_EQ(ChatError::missing_credential("ANTHROPIC_API_KEY").to_string(),
            "falta credencial del backend: ANTHROPIC_API_KEY");
  EXPECT_EQ(ChatError::invalid_credential().to_string(), "credencial inválida");
  EXPECT_EQ(ChatError::rate_limited().to_string(), "rate limited por el backend");
  EXPECT_EQ(ChatError::network("x").to_string(), "error de red: x");
  EXPECT_EQ(ChatError::backend("y").to_string(), "error del backend: y");
  EXPECT_EQ(ChatError::cancelled().to_string(), "cancelado");
}

TEST(ChatError, KindsAndTextsInOrder) {
  EXPECT_EQ(ChatError::missing_credential("a").kind(), ChatError::Kind::MissingCredential);
  EXPECT_EQ(ChatError::invalid_credential().kind(), ChatError::Kind::InvalidCredential);
  EXPECT_EQ(ChatError::rate_limited().kind(), ChatError::Kind::RateLimited);
  EXPECT_EQ(ChatError::network("b").kind(), ChatError::Kind::Network);
  EXPECT_EQ(ChatError::backend("c").kind(), ChatError::Kind::Backend);
  EXPECT_EQ(ChatError::cancelled().kind(), ChatError::Kind::Cancelled);
  EXPECT_EQ(ChatError::backend("c").text(), "c");
  EXPECT_EQ(ChatError::rate_limited().text(), "");
  // Two errors with the same text still differ when their kinds do.
  EXPECT_NE(ChatError::network("b"), ChatError::backend("b"));
}

// Ignores the request and returns its stored result; stream() is not overridden, so the tests
// below run the base class version.
class Fixed final : public ChatClient {
 public:
  explicit Fixed(ChatResult r) : result_(std::move(r)) {}
  std::string_view model_id() const override { return "fixed"; }
  ChatResult complete(ChatRequest) const override { return result_; }

 private:
  ChatResult result_;
};

TEST(ChatError, KeysAreHiddenInEveryText) {
  // The shorter key is listed before the longer one that contains it: without the sort by length,
  // sk-123456 would turn into ***456. The empty key must be ignored.
  const std::string_view keys[] = {"sk-123", "sk-123456", ""};
  struct Case {
    ChatError in;
    ChatError want;
  };
  // Adjacent keys are replaced one by one, giving six asterisks. In sk-1234 only the key sk-123
  // occurs, so the 4 stays visible. Kinds without text come back equal.
  const Case cases[] = {
      {ChatError::backend("HTTP 500 Internal Server Error: upstream rejected sk-123456 (sk-123456)"),
       ChatError::backend("HTTP 500 Internal Server Error: upstream rejected *** (***)")},
      {ChatError::backend("parseo response: unknown variant `sk-123`, expected `text`"),
       ChatError::backend("parseo response: unknown variant `***`, expected `text`")},
      {ChatError::network("POST messages: sk-123sk-123"), ChatError::network("POST messages: ******")},
      {ChatError::missing_credential("sk-1234"), ChatError::missing_credential("***4")},
      {ChatError::backend("sin claves aquí"), ChatError::backend("sin claves aquí")},
      {ChatError::invalid_credential(), ChatError::invalid_credential()},
      {ChatError::rate_limited(), ChatError::rate_limited()},
  };
  for (const Case& c : cases) EXPECT_EQ(redacted(c.in, keys), c.want) << c.in.to_string();
  // No keys, or a reply: nothing changes.
  EXPECT_EQ(redacted(ChatError::backend("sk-123"), {}), ChatError::backend("sk-123"));
  const ChatResult ok = ChatResponse{"sk-123 in a reply is the caller's business", std::nullopt, std::nullopt};
  EXPECT_EQ(redacted(ok, keys), ok);
  EXPECT_EQ(redacted(ChatResult(std::unexpected(ChatError::backend("x sk-123"))), keys).error(),
            ChatError::backend("x ***"));
}

TEST(DefaultStream, PassesTheWholeTextOnce) {
  const Fixed client(ChatResponse{"hola mundo", StopReason{"end"}, std::nullopt});
  std::vector<std::string> pieces;
  // Each call adds one piece, so comparing the list with a single element checks both the text and
  // the number of calls.
  const ChatResult r = client.stream(ChatRequest::una_vuelta("x", 1), [&](std::string_view s) { pieces.emplace_back(s); });
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->text, "hola mundo");
  EXPECT_EQ(pieces, std::vector<std::string>{"hola mundo"});
}

TEST(DefaultStream, EmptyTextNeverCallsTheCallback) {
  const ChatResponse reply{"", StopReason{"end"}, ChatUsage{1, 2, 3, 4}};
  const Fixed client(reply);
  int calls = 0;
  // The reply still comes back whole, stop reason and usage included; only the callback is left
  // out.
  const ChatResult r = client.stream(ChatRequest::una_vuelta("x", 1), [&](std::string_view) { ++calls; });
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(*r, reply);
  EXPECT_EQ(calls, 0);
}

TEST(DefaultStream, ErrorNeverCallsTheCallback) {
  const Fixed client(std::unexpected(ChatError::rate_limited()));
  int calls = 0;
  const ChatResult r = client.stream(ChatRequest::una_vuelta("x", 1), [&](std::string_view) { ++calls; });
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), ChatError::rate_limited());
  EXPECT_EQ(calls, 0);
}

TEST(Alcance, Parse) {
  // Surrounding blanks and letter case are ignored, and each value answers to a Spanish and an
  // English word.
  EXPECT_EQ(alcance::parse("  LECTURA \t"), Alcance::Lectura);
  EXPECT_EQ(alcance::parse("Llave"), Alcance::Llave);
  EXPECT_EQ(alcance::parse("chat"), Alcance::Charla);
  EXPECT_EQ(alcance::parse("charla"), Alcance::Charla);
  EXPECT_EQ(alcance::parse("read"), Alcance::Lectura);
  EXPECT_EQ(alcance::parse("WorkShop"), Alcance::Taller);
  EXPECT_EQ(alcance::parse("taller"), Alcance::Taller);
  EXPECT_EQ(alcance::parse("key"), Alcance::Llave);
  EXPECT_EQ(alcance::parse("\u00a0llave\u2003"), Alcance::Llave);  // Unicode blanks are trimmed too
  // An accented letter, an extra trailing letter or blanks alone give nullopt: the match is on the
  // whole word, not on a prefix.
  EXPECT_EQ(alcance::parse("lect\u00fara"), std::nullopt);
  EXPECT_EQ(alcance::parse(""), std::nullopt);
  EXPECT_EQ(alcance::parse("   "), std::nullopt);
  EXPECT_EQ(alcance::parse("llaves"), std::nullopt);
}

}  // namespace
