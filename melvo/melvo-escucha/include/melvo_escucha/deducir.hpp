#pragma once
// What a musician would write down to accompany a piece: its tempo, a chord every few beats and a
// drum loop. Never fails; a piece without usable material gives tempo 120 (or the score's), no
// chords and one silent bar.
#include "melvo_escucha/types.hpp"

namespace melvo_escucha::deducir {

// deducir_con with the default context (no tempo, 16 steps per bar, 4 beats per chord).
Deduccion deducir(const Pieza& pieza);

Deduccion deducir_con(const Pieza& pieza, const Contexto& contexto);

}  // namespace melvo_escucha::deducir
