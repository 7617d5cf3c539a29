#pragma once
// Tempo from the autocorrelation of an onset envelope.
#include "melvo_escucha/dsp.hpp"

namespace melvo_escucha::tempo {

// Beats per minute between `lowest` and `highest` (the caller keeps lowest <= highest); 120 when
// the envelope is too short or shows no periodicity.
float inferir_tempo_en(const dsp::OnsetEnvelope& envelope, float lowest, float highest);

// inferir_tempo_en with 60 and 180.
float inferir_tempo(const dsp::OnsetEnvelope& envelope);

}  // namespace melvo_escucha::tempo
