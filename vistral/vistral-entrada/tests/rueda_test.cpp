/*
 * Tests the wheel flags' round trip and the exact matching of direction identifiers.
 */
#include "vistral_entrada/rueda.hpp"

#include <gtest/gtest.h>

namespace {

using namespace vistral_entrada;

TEST(PoliticaRueda, FlagsRoundTripAndOnlyOneCountsAsOn) {
  // Unequal values, then their swap, catch a mix-up of the two flags.
  fijar_politica_rueda(true, false);
  EXPECT_EQ(politica_rueda(), std::make_pair(true, false));
  fijar_politica_rueda(false, true);
  EXPECT_EQ(politica_rueda(), std::make_pair(false, true));
  RUEDA_RATON.store(2);  // not a value anyone writes: not natural
  EXPECT_FALSE(politica_rueda().first);
  // The flags outlive the test, so both go back to 0 for whatever runs next in the process.
  fijar_politica_rueda(false, false);
}

TEST(PoliticaRueda, IdentifiersMatchExactly) {
  const std::pair<const char*, std::optional<SentidoRueda>> cases[] = {
      {"natural", SentidoRueda::Natural},   {"reverso", SentidoRueda::Natural},
      {"invertida", SentidoRueda::Natural}, {"clásico", SentidoRueda::Clasico},
      {"no_reverso", SentidoRueda::Clasico}, {"directo", SentidoRueda::Clasico},
      {"Natural", std::nullopt},            {" natural", std::nullopt},
      {"", std::nullopt},
  };
  // The streamed id tells which row failed.
  for (const auto& [id, want] : cases) EXPECT_EQ(sentido_rueda_desde_id(id), want) << id;
}

}  // namespace
