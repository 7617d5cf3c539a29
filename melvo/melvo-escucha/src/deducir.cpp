/*
 * Derives tempo, chords and a drum loop from a piece, which holds either audio or a score. The
 * tempo is settled first because the audio branch passes it on to both the chord and the groove
 * deducers. A score supplies its own tempo, so the context's tempo counts for audio alone.
 */
#include "melvo_escucha/deducir.hpp"

#include <algorithm>
#include <type_traits>

#include "melvo_escucha/chords.hpp"
#include "melvo_escucha/dsp.hpp"
#include "melvo_escucha/groove.hpp"
#include "melvo_escucha/tempo.hpp"

namespace melvo_escucha::deducir {

Deduccion deducir(const Pieza& pieza) { return deducir_con(pieza, Contexto{}); }

Deduccion deducir_con(const Pieza& pieza, const Contexto& contexto) {
  return std::visit(
      [&](const auto& p) -> Deduccion {
        Deduccion out;
        if constexpr (std::is_same_v<std::decay_t<decltype(p)>, pieza::Audio>) {
          const AudioClip& clip = p.clip;
          if (contexto.tempo) {
            out.tempo = *contexto.tempo;
          } else {
            // About 10 ms per hop, 441 samples at 44100 Hz; the floor of 1 keeps rates below 100
            // Hz from giving a zero hop.
            const auto hop = std::max<std::size_t>(clip.sample_rate / 100, 1);
            out.tempo = tempo::inferir_tempo_en(
                dsp::onset_envelope(clip.samples.view(), clip.sample_rate, hop), 60.0f, 180.0f);
          }
          out.acordes = chords::deducir_acordes_audio(clip, out.tempo, contexto.beats_por_acorde);
          out.ritmo = groove::deducir_ritmo_audio(clip, out.tempo, contexto.pasos_por_compas);
        } else {
          const Score& score = p.score;
          out.tempo = score.tempo_bpm;
          out.acordes = chords::deducir_acordes_score(score, contexto.beats_por_acorde);
          out.ritmo = groove::deducir_ritmo_score(score, contexto.pasos_por_compas);
        }
        return out;
      },
      pieza);
}

}  // namespace melvo_escucha::deducir
