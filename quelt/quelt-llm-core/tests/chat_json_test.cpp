/*
 * Checks the JSON readers on literal documents: full and minimal requests and responses, then
 * wrong shapes and a missing field. The doc helper parses each literal, and the results are
 * compared with values built directly from the chat types.
 */
#include "quelt_llm_core/chat_json.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace quelt_llm_core;
namespace json = base::json;

// A literal that does not parse marks the test as failed but does not stop it, since EXPECT_TRUE
// lets the helper go on and return a default value.
json::Value doc(std::string_view text) {
  auto v = json::parse(text);
  EXPECT_TRUE(v.has_value()) << text;
  return v ? *v : json::Value();
}

TEST(ChatJson, ReadsARequest) {
  const auto r = read_chat_request(doc(
      R"({"messages":[{"role":"User","content":"hola","images":[{"media_type":"image/png","data":"AA=="}]},)"
      R"({"role":"Assistant","content":"b"}],"system":"S","max_tokens":300,"temperature":0.4})"));
  ASSERT_TRUE(r.has_value()) << r.error().to_string();
  // The builders give the first user message and the settings; its image and the assistant's turn
  // are added by hand.
  ChatRequest expected = ChatRequest::una_vuelta("hola", 300).con_sistema("S").con_temperatura(0.4f);
  expected.messages[0].images.push_back(ChatImage{"image/png", "AA=="});
  expected.messages.push_back(ChatMessage{Role::Assistant, "b", {}});
  EXPECT_EQ(*r, expected);
  // Only the two required keys are given, so temperature must fall back to 0.2 and system stay
  // unset.
  const auto defaults = read_chat_request(doc(R"({"messages":[],"max_tokens":1})"));
  ASSERT_TRUE(defaults.has_value());
  EXPECT_EQ(defaults->temperature, 0.2f);
  EXPECT_FALSE(defaults->system.has_value());
}

TEST(ChatJson, ReadsAResponse) {
  const auto r = read_chat_response(doc(
      R"({"text":"t","stop_reason":"end_turn","usage":{"input_tokens":1,"output_tokens":2,"cache_read_tokens":3,"cache_write_tokens":4}})"));
  ASSERT_TRUE(r.has_value()) << r.error().to_string();
  EXPECT_EQ(*r, (ChatResponse{"t", StopReason{"end_turn"}, ChatUsage{1, 2, 3, 4}}));
  // Here stop_reason is null and usage is absent; both must read as nullopt.
  const auto bare = read_chat_response(doc(R"({"text":"","stop_reason":null})"));
  ASSERT_TRUE(bare.has_value());
  EXPECT_EQ(*bare, (ChatResponse{"", std::nullopt, std::nullopt}));
  EXPECT_EQ(read_alcance(doc(R"("Taller")")), Alcance::Taller);
}

TEST(ChatJson, WrongShapesNameTheExpectedType) {
  const json::Value number = doc("5");
  // The number 5 fits none of these types, so each reader must fail at its shape check; calling
  // error() without testing the result first relies on that.
  const std::vector<std::pair<std::string, std::string>> cases{
      {"struct ChatRequest", read_chat_request(number).error().message},
      {"struct ChatMessage", read_chat_message(number).error().message},
      {"struct ChatImage", read_chat_image(number).error().message},
      {"struct ChatResponse", read_chat_response(number).error().message},
      {"struct ChatUsage", read_chat_usage(number).error().message},
      {"tuple struct StopReason", read_stop_reason(number).error().message},
      {"enum Role", read_role(number).error().message},
      {"enum Alcance", read_alcance(number).error().message},
  };
  for (const auto& [expected, message] : cases) {
    EXPECT_NE(message.find("expected " + expected), std::string::npos) << message;
  }
  EXPECT_FALSE(read_role(doc(R"("System")")).has_value());
  // cache_write_tokens is missing, and no count has a default.
  EXPECT_FALSE(read_chat_usage(doc(R"({"input_tokens":1,"output_tokens":2,"cache_read_tokens":3})")).has_value());
}

}  // namespace
