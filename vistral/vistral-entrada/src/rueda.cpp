/*
 * Holds the wheel policy in two independent process-wide flags, both classic until set, and turns
 * direction words into a direction.
 */
#include "vistral_entrada/rueda.hpp"

namespace vistral_entrada {

std::atomic<std::uint8_t> RUEDA_RATON{0};
std::atomic<std::uint8_t> RUEDA_TOUCHPAD{0};

std::pair<bool, bool> politica_rueda() {
  // The loads are separate, so a call overlapping fijar_politica_rueda can pair the new mouse flag
  // with the old touchpad one.
  return {RUEDA_RATON.load(std::memory_order_relaxed) == 1, RUEDA_TOUCHPAD.load(std::memory_order_relaxed) == 1};
}

void fijar_politica_rueda(bool raton_natural, bool touchpad_natural) {
  RUEDA_RATON.store(raton_natural ? 1 : 0, std::memory_order_relaxed);
  RUEDA_TOUCHPAD.store(touchpad_natural ? 1 : 0, std::memory_order_relaxed);
}

std::optional<SentidoRueda> sentido_rueda_desde_id(std::string_view id) {
  for (std::string_view n : {"natural", "reverso", "invertido", "invertida"})
    if (id == n) return SentidoRueda::Natural;
  for (std::string_view c : {"clasico", "clásico", "directo", "no-reverso", "no_reverso"})
    if (id == c) return SentidoRueda::Clasico;
  return std::nullopt;
}

}  // namespace vistral_entrada
