#pragma once
// The wheel-direction policy of the process: whether the mouse wheel and the touchpad scroll in
// the natural direction. Written at start-up and by the settings watcher, read for every wheel
// event; each flag is one byte, so a reader sees its old or its new value, never a torn one.
#include <atomic>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

namespace vistral_entrada {

extern std::atomic<std::uint8_t> RUEDA_RATON;
extern std::atomic<std::uint8_t> RUEDA_TOUCHPAD;

// (mouse natural, touchpad natural): each true only when its flag holds exactly 1.
std::pair<bool, bool> politica_rueda();
// Stores both flags, the mouse first.
void fijar_politica_rueda(bool raton_natural, bool touchpad_natural);

enum class SentidoRueda : std::uint8_t { Clasico, Natural };

// The direction an identifier names, matched exactly (letter case and spaces count).
std::optional<SentidoRueda> sentido_rueda_desde_id(std::string_view id);

}  // namespace vistral_entrada
