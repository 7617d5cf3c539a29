#include "melvo_genesis_llm/marco.hpp"

#include <quelt_llm_mock/mock.hpp>

namespace melvo_genesis_llm::marco {

namespace {
void nada(std::string_view) {}
}  // namespace

quelt_llm::ClientHandle cliente(const std::optional<quelt_llm::LlmConfig>& config) {
  try {
    auto built = config ? quelt_llm::build_client(*config) : quelt_llm::from_env();
    if (!built) return nullptr;
    return std::move(*built);
  } catch (...) {
    return nullptr;
  }
}

std::optional<std::string> preguntar(const quelt_llm_core::ChatClient& client, std::string_view texto,
                                     std::string_view sistema, std::uint32_t max_tokens, float temperatura,
                                     const quelt_llm_core::OnDelta& on_delta) {
  auto request = quelt_llm_core::ChatRequest::una_vuelta(texto, max_tokens)
                     .con_sistema(sistema)
                     .con_temperatura(temperatura);
  // An empty callback means the caller does not want the pieces; a client must never call it.
  const quelt_llm_core::OnDelta sin_piezas = nada;
  try {
    auto reply = client.stream(std::move(request), on_delta ? on_delta : sin_piezas);
    if (!reply) return std::nullopt;
    return std::move(reply->text);
  } catch (...) {
    return std::nullopt;
  }
}

bool es_simulado(const quelt_llm_core::ChatClient& client) {
  static const std::string kModelo = quelt_llm_mock::MockChatClient{}.modelo;
  return client.model_id() == kModelo;
}

Alcance sin_uso(const quelt_llm_core::ChatClient& client) {
  return es_simulado(client) ? Alcance::SinModelo : Alcance::RespuestaInutil;
}

std::optional<std::string> extraer_objeto(std::string_view text) {
  const auto abre = text.find('{');
  if (abre == std::string_view::npos) return std::nullopt;
  const auto cierra = text.rfind('}');
  if (cierra == std::string_view::npos || cierra < abre) return std::nullopt;
  return std::string(text.substr(abre, cierra - abre + 1));
}

}  // namespace melvo_genesis_llm::marco
