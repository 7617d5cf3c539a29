#pragma once
// Steps of the two exchanges, kept apart so they can be checked one by one.
#include <cstdint>
#include <string>

#include "melvo_escucha_llm/escucha_llm.hpp"

namespace melvo_escucha_llm::detalle {

// A tempo rounded to the nearest whole number, halves away from zero, with no decimal point.
std::string bpm_texto(float tempo);

// "Progresión deducida (4 acordes): C G Am F. Tempo: 120 BPM."
std::string deducir_texto(const Deduccion& deduccion);
// "Tonalidad: C mayor. Tempo: 96 BPM. Compases a agregar: 4. Borrador de acordes: C F G7 C."
std::string continuar_texto(const Continuacion& continuacion, std::uint32_t compases);

// Writes each usable name over the root and quality of the chord at the same position; beats,
// loop and tempo stay. Surplus names are ignored, missing or unusable ones leave their chords.
void relabel(Deduccion& deduccion, const dto::AcordesDto& answer);

}  // namespace melvo_escucha_llm::detalle
