#pragma once
// The key palette of the chord-song tool: a tonic with a major or minor mode and a switch for
// seventh chords, with the key's diatonic chords, their Roman numerals and the free palette.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <melvo_core/chord.hpp>
#include <melvo_core/pitch.hpp>
#include <melvo_core/scale.hpp>

namespace melvo_acordes::paleta {

using melvo_core::chord::Chord;
using melvo_core::chord::ChordQuality;
using melvo_core::pitch::PitchClass;
using melvo_core::scale::Scale;

// The order is part of the song file.
enum class TipoTonalidad : std::uint8_t { Mayor, Menor };

// The natural minor scale on the tonic for Menor, the major scale otherwise.
Scale escala(TipoTonalidad tipo, PitchClass tonica);

// The Roman numeral of a degree (taken modulo 7) styled by the chord quality: lower case for the
// minor qualities, "°" for the diminished ones, "ø" for half-diminished, "+" for augmented. The
// numeral never carries a 7.
std::string romano(std::uint64_t grado, ChordQuality calidad);

struct Paleta {
  PitchClass tonica = PitchClass::C;
  TipoTonalidad tipo = TipoTonalidad::Mayor;
  bool septimas = false;

  Scale escala() const;

  // The chord on a degree of the key (0 = first degree), stacked in thirds; seventh chords when
  // `septimas` is on.
  Chord grado(std::uint64_t grado) const;

  // The seven degrees in order, each with its numeral: the key's chord buttons.
  std::vector<std::pair<std::string, Chord>> grados() const;

  // The first degree whose chord has the same root and quality; absent when none has.
  std::optional<std::uint64_t> grado_de(const Chord& acorde) const;

  // Whether every tone of the chord (folded into one octave) lies in the key's scale.
  bool es_diatonico(const Chord& acorde) const;

  // "C mayor", "F# menor".
  std::string nombre() const;

  // The 204 chords offered outside the key: quality by quality (Major, Minor, Dominant7, Minor7,
  // Major7, Sus2, Sus4, Sixth, MinorSixth, Add9, Dominant9, Minor9, Power5, Diminished,
  // Diminished7, HalfDiminished, Augmented), each over the roots C to B.
  static std::vector<Chord> matriz();

  bool operator==(const Paleta&) const = default;
};

}  // namespace melvo_acordes::paleta
