#pragma once
// How far an assistant's request got, so that a caller can tell the user whether a language model
// had a hand in the result or the rule-based result came back alone.
#include <cstdint>

namespace melvo_genesis_llm {

enum class Alcance : std::uint8_t {
  Modelo,           // the model answered and its answer refined the rule-based result
  SinModelo,        // no model was reached: no client could be built (no provider configured,
                    // no key) or the request failed
  RespuestaInutil,  // the model answered, but nothing in its answer could be used
  SinPregunta,      // nothing needed asking: the rule-based result is the whole answer
};

// Whether the result is the rule-based one because the model could not help.
constexpr bool sin_ayuda_del_modelo(Alcance a) { return a == Alcance::SinModelo || a == Alcance::RespuestaInutil; }

// Records how far a request got, when the caller asked (`alcance` not null).
inline void anotar(Alcance* alcance, Alcance valor) {
  if (alcance != nullptr) *alcance = valor;
}

}  // namespace melvo_genesis_llm
