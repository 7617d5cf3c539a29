/*
 * Checks how a provider code and a model name are stepped through and turned into a backend
 * configuration. `siguiente` moves the code round a closed cycle, and `siguiente_modelo` moves the
 * model round that code's own list, from the entry `model_inicial` gives. A null model can be an
 * entry of a list. `config` joins both choices, or gives null for a code without a backend.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include <melvo_app_vistral/llmcfg.hpp>

namespace {

namespace lc = melvo_app_vistral::llmcfg;
using Opt = std::optional<std::string>;

TEST(Llmcfg, ProvidersCycleFromAutoThroughMockBackToAuto) {
  std::vector<std::string> vistos;
  std::uint8_t b = lc::kAuto;
  for (int i = 0; i < 8; ++i) {
    b = lc::siguiente(b);
    vistos.emplace_back(lc::etiqueta(b));
  }
  EXPECT_EQ(vistos, (std::vector<std::string>{"anthropic", "gemini", "deepseek", "cohere", "ollama", "claude-cli",
                                              "mock", "auto (env)"}));
  // "Backend" from auto lands on anthropic with its starting model: the provider default.
  EXPECT_EQ(lc::model_inicial(lc::siguiente(lc::kAuto)), std::nullopt);
  EXPECT_EQ(lc::model_inicial(4), Opt("llama3.1"));
}

// Pressing "Modelo" over and over from the provider's first entry.
TEST(Llmcfg, ModelsCycleThroughEachProvidersList) {
  struct Caso {
    std::uint8_t backend;
    std::vector<Opt> esperado;  // after 1, 2, … presses
  };
  const Caso casos[] = {
      {0, {Opt("claude-opus-4-8"), Opt("claude-sonnet-5"), Opt("claude-haiku-4-5-20251001"), std::nullopt}},
      {4, {Opt("mistral"), Opt("qwen2.5"), Opt("llama3.1")}},
      {1, {Opt("gemini-2.5-flash"), Opt("gemini-2.5-pro"), std::nullopt}},
      {5, {std::nullopt, std::nullopt}},
      {6, {std::nullopt}},
      {7, {std::nullopt}},
  };
  for (const auto& c : casos) {
    Opt m = lc::model_inicial(c.backend);
    for (std::size_t i = 0; i < c.esperado.size(); ++i) {
      // Each answer is the next call's input, so the list must close on itself: backend 4 goes
      // llama3.1, mistral, qwen2.5, llama3.1.
      m = lc::siguiente_modelo(c.backend, m);
      EXPECT_EQ(m, c.esperado[i]) << "backend " << int(c.backend) << " press " << i + 1;
    }
  }
}

TEST(Llmcfg, AModelLeftOverFromAnotherProviderGivesTheSecondEntry) {
  // A name the list lacks counts as its first entry, so one press gives the second.
  EXPECT_EQ(lc::siguiente_modelo(0, Opt("mistral")), Opt("claude-opus-4-8"));
  EXPECT_EQ(lc::siguiente_modelo(4, Opt("claude-sonnet-5")), Opt("mistral"));
  EXPECT_EQ(lc::siguiente_modelo(4, std::nullopt), Opt("mistral"));  // ollama has no unnamed entry
  EXPECT_EQ(lc::siguiente_modelo(5, Opt("claude-sonnet-5")), std::nullopt);
}

TEST(Llmcfg, ConfigNamesProviderAndModelAndNeverAKey) {
  EXPECT_EQ(lc::config(7, Opt("x")), std::nullopt);
  EXPECT_EQ(lc::config(7, std::nullopt), std::nullopt);
  EXPECT_EQ(lc::config(200, std::nullopt), std::nullopt);

  const auto c = lc::config(2, Opt("deepseek-chat"));
  ASSERT_TRUE(c);
  EXPECT_EQ(c->backend, quelt_llm::BackendKind::DeepSeek);
  EXPECT_EQ(c->model, Opt("deepseek-chat"));
  EXPECT_EQ(c->api_key, std::nullopt);
  EXPECT_EQ(c->endpoint, std::nullopt);

  // The loop ends at 6 because 7 gives no configuration. Comparing names ties each code's label to
  // the backend it selects.
  for (std::uint8_t b = 0; b < 7; ++b) {
    const auto cfg = lc::config(b, std::nullopt);
    ASSERT_TRUE(cfg);
    EXPECT_EQ(quelt_llm::backend_kind::name(cfg->backend), lc::etiqueta(b));
  }
}

}  // namespace
