#pragma once
// Drum loops deduced from a recording's band energies or from a score's percussion tracks: a step
// grid per bar, the shortest period that repeats well, and bars folded onto it by majority.
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "melvo_escucha/types.hpp"

namespace melvo_escucha::groove {

// One lane (kick, snare or hat) as bars of steps.
using Barras = std::vector<std::vector<bool>>;
// Kick, snare and hat.
using Carriles = std::array<Barras, 3>;

// Grid limits, so hostile tempos, step counts or note positions cannot allocate without bound.
inline constexpr std::uint32_t kMaxPasosPorCompas = 1024;
inline constexpr std::size_t kMaxCeldas = std::size_t{1} << 18;  // bars × steps per lane

LoopRitmo deducir_ritmo_audio(const AudioClip& clip, float tempo, std::uint32_t pasos_por_compas);
LoopRitmo deducir_ritmo_score(const Score& score, std::uint32_t pasos_por_compas);

// Intersection over union of every bar against the fold of its lane with the period, over the
// three lanes; 1 when nothing is on. A period of 0 is taken as 1.
float fidelidad_periodo(const Carriles& carriles, std::uint32_t periodo,
                        std::uint32_t pasos_por_compas);

// periodo × pasos booleans: a step is on where strictly more than half of the bars folded onto it
// have it on. A period of 0 gives an empty list.
std::vector<bool> plegar(const Barras& barras, std::uint32_t periodo,
                         std::uint32_t pasos_por_compas);

}  // namespace melvo_escucha::groove
