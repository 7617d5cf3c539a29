#pragma once
// The next few bars after a fragment (timed chords, a hummed recording or a note track): its key,
// tempo and end are found, one diatonic chord is chosen per added bar, and a seeded melody walks
// over those chords using the fragment's own melodic steps. The same input and seed always give
// the same continuation.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "melvo_escucha/types.hpp"

namespace melvo_escucha::continuar {

// Bars added by one call at most; a larger request (for instance from a language model) is cut.
inline constexpr std::uint32_t kMaxCompases = 1024;

// How often degree b followed degree a in the fragment's melody: counts[a][b], one row and one
// column per degree of the key.
struct Markov {
  std::vector<std::vector<std::uint32_t>> counts;
  bool operator==(const Markov&) const = default;
};

// continuar_con_plan with an empty plan.
Continuacion continuar(const Semilla& semilla, std::uint32_t compases, std::uint64_t semilla_rng);

// Bars to add of 0 count as 1.
Continuacion continuar_con_plan(const Semilla& semilla, std::uint32_t compases,
                                std::uint64_t semilla_rng, const PlanContinuacion& plan);

// The first degree whose class is the root; 0 when none matches or the scale is empty.
std::uint32_t grado_de_raiz(const Scale& key, PitchClass root);

// grado_de_raiz of the class of the scale pitch nearest to the pitch.
std::uint32_t grado_de_pitch(const Scale& key, std::uint8_t pitch);

}  // namespace melvo_escucha::continuar
