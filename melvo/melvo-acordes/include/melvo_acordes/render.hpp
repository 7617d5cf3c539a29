#pragma once
// Chord-song rendering: the progression, played through the pattern bank with the song's
// settings, becomes a score with a strummed "Acordes" track, an optional "Bajo" track and an
// optional "Batería" track. A pure function of its inputs; the drums are seeded by `semilla`.
//
// Values read from a song file are taken as they are and rendering copes with all of them: a
// pattern without steps plays like one silent step, non-finite lengths never reach a cast, notes
// out of the MIDI range are left out, and the rendered song ends at kMaxBeats beats (with at most
// kMaxPasos pattern steps played in all), so a hand-edited length cannot make it run for ages.
#include <cstdint>
#include <vector>

#include <melvo_core/pitch.hpp>
#include <melvo_core/score.hpp>
#include <melvo_genesis/brief.hpp>

#include "melvo_acordes/banco.hpp"
#include "melvo_acordes/progresion.hpp"

namespace melvo_acordes::render {

using melvo_core::pitch::Pitch;
using melvo_core::score::Score;

inline constexpr float kMaxBeats = 65536.0f;
inline constexpr std::uint64_t kMaxPasos = std::uint64_t{1} << 18;

struct Ajustes {
  float bpm = 100.0f;
  float beats_por_compas = 4.0f;  // values below 1 count as 1
  std::uint64_t patron = 2;       // default pattern of slots without their own ("Rasgueo pop")
  bool bajo = true;
  std::int32_t octava_bajo = 2;   // stored with the song; the bass always sits two octaves below
                                  // each slot's own octave
  bool bateria = false;           // drums are only played with four beats per bar
  melvo_genesis::brief::Style estilo = melvo_genesis::brief::Style::Pop;
  std::uint64_t semilla = 1;
  float swing = 0.0f;             // delay of odd steps in steps, clamped to 0..0.49

  bool operator==(const Ajustes&) const = default;
};

// The slot's chord voiced at its octave, inverted min(inversion, 4) times (stopping at a tone
// that cannot move up an octave within 0..127), in ascending order.
std::vector<Pitch> voces_de(const progresion::Ranura& ranura);

// The score of the progression. Its tempo is `bpm`, except that a tempo that is not finite becomes
// 100 and one below 1 becomes 1: no player can use them.
Score render(const progresion::Progresion& progresion, const banco::Banco& banco, const Ajustes& ajustes);

}  // namespace melvo_acordes::render
