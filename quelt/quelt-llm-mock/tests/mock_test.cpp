/*
 * Checks which text the mock client answers with, first without rules and then with them. The
 * tests build a request, pass it to complete and compare the reply; one of them goes through
 * stream instead. Rules are added by chained con_regla calls on a temporary, and the order of
 * those calls decides which one wins.
 */
#include "quelt_llm_mock/mock.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quelt_llm_mock {
namespace {

using namespace quelt_llm_core;
using quelt_llm_mock::Donde;
using quelt_llm_mock::MockChatClient;

ChatMessage turn(Role role, std::string text) { return ChatMessage{role, std::move(text), {}}; }

TEST(Mock, Defaults) {
  const MockChatClient m;
  EXPECT_EQ(m.model_id(), "quelt-llm-mock");
  EXPECT_EQ(m.prefijo, "mock:: ");
  // The count includes the trailing space that separates the prefix from the echoed text.
  EXPECT_EQ(m.prefijo.size(), 7u);
  EXPECT_TRUE(m.reglas.empty());
}

TEST(Mock, NoMessagesEchoesThePrefixAlone) {
  const MockChatClient m;
  const ChatResult r = m.complete(ChatRequest{});
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->text, "mock:: ");
  EXPECT_EQ(r->stop_reason, StopReason{"mock_end"});
  EXPECT_EQ(r->usage, (ChatUsage{0, 0, 0, 0}));
}

TEST(Mock, EchoesTheLatestUserTurn) {
  const MockChatClient m;
  ChatRequest abc;
  abc.messages = {turn(Role::User, "A"), turn(Role::Assistant, "B"), turn(Role::User, "C")};
  EXPECT_EQ(m.complete(abc)->text, "mock:: C");
  ChatRequest ab;
  // The backward scan passes over the assistant turn "B" and stops at "A".
  ab.messages = {turn(Role::User, "A"), turn(Role::Assistant, "B")};
  EXPECT_EQ(m.complete(ab)->text, "mock:: A");
  ChatRequest only_assistant;
  only_assistant.messages = {turn(Role::Assistant, "B")};
  EXPECT_EQ(m.complete(only_assistant)->text, "mock:: ");
}

TEST(Mock, IgnoresSystemImagesLimitsAndTemperature) {
  const MockChatClient m;
  ChatRequest r = ChatRequest::una_vuelta("hola", 5).con_sistema("S").con_temperatura(0.9f);
  r.messages[0].images.push_back(ChatImage{"image/png", "AAAA"});
  EXPECT_EQ(m.complete(r)->text, "mock:: hola");
}

TEST(Mock, StreamPassesTheSameTextOnce) {
  const MockChatClient m;
  const ChatRequest req = ChatRequest::una_vuelta("eco", 10);
  const std::string expected = m.complete(req)->text;
  std::vector<std::string> pieces;
  // The mock has no stream of its own, so this runs the inherited one, which must hand over the
  // whole text as a single piece.
  const ChatResult r = m.stream(req, [&](std::string_view s) { pieces.emplace_back(s); });
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(pieces, std::vector<std::string>{expected});
  EXPECT_EQ(r->text, expected);
}

TEST(Mock, RulesFirstMatchWins) {
  // The empty pattern takes whatever the first rule lets through, so the third rule is never
  // reached, even for a text that contains "acorde menor".
  const MockChatClient m = MockChatClient()
                               .con_regla(Donde::Usuario, "acorde", "uno")
                               .con_regla(Donde::Usuario, "", "vacio")
                               .con_regla(Donde::Usuario, "acorde menor", "dos");
  EXPECT_EQ(m.complete(ChatRequest::una_vuelta("un acorde menor", 1))->text, "uno");
  EXPECT_EQ(m.complete(ChatRequest::una_vuelta("nada", 1))->text, "vacio");
}

TEST(Mock, EmptyPatternWinsOverLaterRules) {
  // The first rule matches although the request has no system text, because an empty pattern needs
  // nothing to search in.
  const MockChatClient m = MockChatClient().con_regla(Donde::Sistema, "", "primero").con_regla(Donde::Usuario, "x", "segundo");
  EXPECT_EQ(m.complete(ChatRequest::una_vuelta("x", 1))->text, "primero");
}

TEST(Mock, SistemaRulesNeedASystemText) {
  const MockChatClient m = MockChatClient().con_regla(Donde::Sistema, "JSON", "{}");
  // Here "JSON" stands in the user text, where a Sistema rule does not look, so the request is
  // echoed.
  EXPECT_EQ(m.complete(ChatRequest::una_vuelta("JSON", 1))->text, "mock:: JSON");
  EXPECT_EQ(m.complete(ChatRequest::una_vuelta("x", 1).con_sistema("responde en JSON"))->text, "{}");
}

TEST(Mock, MatchingIsCaseSensitive) {
  const MockChatClient m = MockChatClient().con_regla(Donde::Usuario, "Hola", "saludo");
  EXPECT_EQ(m.complete(ChatRequest::una_vuelta("hola", 1))->text, "mock:: hola");
  EXPECT_EQ(m.complete(ChatRequest::una_vuelta("¡Hola!", 1))->text, "saludo");
}

TEST(Mock, UsesTheLatestUserTurnForRules) {
  const MockChatClient m = MockChatClient().con_regla(Donde::Usuario, "A", "vio A");
  ChatRequest r;
  // Both "A" texts must be ignored: one is an older user turn, the other belongs to the assistant.
  // Only "C" is searched, and it doesn't match.
  r.messages = {turn(Role::User, "A"), turn(Role::User, "C"), turn(Role::Assistant, "A")};
  EXPECT_EQ(m.complete(r)->text, "mock:: C");
}

}  // namespace
}  // namespace quelt_llm_mock
