#pragma once
// A client that needs no provider, no network and no key: it answers with the first canned
// reply whose rule matches, or echoes the latest user turn behind a fixed prefix.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "quelt_llm_core/chat.hpp"

namespace quelt_llm_mock {

// Where a rule's pattern is searched.
enum class Donde : std::uint8_t { Usuario = 0, Sistema = 1 };

struct Regla {
  Donde donde = Donde::Usuario;
  std::string patron;     // exact, case-sensitive substring; empty matches every request
  std::string respuesta;  // the reply text
};

class MockChatClient final : public quelt_llm_core::ChatClient {
 public:
  MockChatClient() = default;

  // Appends a canned reply; rules are tried in the order they were added.
  MockChatClient con_regla(Donde donde, std::string_view patron, std::string_view respuesta) &&;

  std::string_view model_id() const override { return modelo; }
  quelt_llm_core::ChatResult complete(quelt_llm_core::ChatRequest request) const override;

  std::vector<Regla> reglas;
  std::string prefijo = "mock:: ";
  std::string modelo = "quelt-llm-mock";
};

}  // namespace quelt_llm_mock
