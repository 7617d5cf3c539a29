/*
 * Turns a key, given as a tonic and a major or natural minor type, into its scale, its seven
 * diatonic chords and their Roman numeral labels. The methods read tipo, tonica and septimas
 * afresh at call time and cache nothing, so changing a field takes effect on the next call.
 * Degrees count from 0, and the chord list, the reverse lookup and the labels all share that
 * numbering.
 */
#include "melvo_acordes/paleta.hpp"

#include <algorithm>
#include <array>

#include <melvo_genesis/harmony.hpp>

namespace melvo_acordes::paleta {

Scale escala(TipoTonalidad tipo, PitchClass tonica) {
  return tipo == TipoTonalidad::Menor ? Scale::natural_minor(tonica) : Scale::major(tonica);
}

std::string romano(std::uint64_t grado, ChordQuality calidad) {
  static constexpr std::array<std::string_view, 7> kUpper = {"I", "II", "III", "IV", "V", "VI", "VII"};
  static constexpr std::array<std::string_view, 7> kLower = {"i", "ii", "iii", "iv", "v", "vi", "vii"};
  // Wraps the degree, so 0 and 7 both read as the tonic and the index stays inside the tables.
  const std::size_t d = static_cast<std::size_t>(grado % 7);
  switch (calidad) {
    case ChordQuality::Minor:
    case ChordQuality::Minor7:
    case ChordQuality::MinorSixth:
    case ChordQuality::Minor9:
      return std::string(kLower[d]);
    case ChordQuality::Diminished:
    case ChordQuality::Diminished7:
      return std::string(kLower[d]) + "\u00b0";
    case ChordQuality::HalfDiminished:
      return std::string(kLower[d]) + "\u00f8";
    case ChordQuality::Augmented:
      return std::string(kUpper[d]) + "+";
    default:
      return std::string(kUpper[d]);
  }
}

// The qualification is needed: a bare escala would find this member, which hides the free
// function.
Scale Paleta::escala() const { return paleta::escala(tipo, tonica); }

Chord Paleta::grado(std::uint64_t g) const {
  return melvo_genesis::harmony::diatonic_chord(escala(), g, septimas);
}

std::vector<std::pair<std::string, Chord>> Paleta::grados() const {
  std::vector<std::pair<std::string, Chord>> out;
  out.reserve(7);
  for (std::uint64_t d = 0; d < 7; ++d) {
    const Chord c = grado(d);
    out.emplace_back(romano(d, c.quality), c);
  }
  return out;
}

std::optional<std::uint64_t> Paleta::grado_de(const Chord& acorde) const {
  for (std::uint64_t d = 0; d < 7; ++d) {
    // Compares whole chords, so a chord built from scale notes but with another quality than the
    // degree's gives nullopt.
    if (grado(d) == acorde) return d;
  }
  return std::nullopt;
}

// Tests notes instead of chords, reducing both sides to pitch classes. In C major, G7 gives 7, 11,
// 14 % 12 = 2 and 17 % 12 = 5, all in the scale, so it passes even when septimas is off.
bool Paleta::es_diatonico(const Chord& acorde) const {
  const Scale s = escala();
  const unsigned tonic = melvo_core::pitch::class_value(s.root);
  std::vector<unsigned> clases;
  clases.reserve(s.intervals.size());
  for (std::uint8_t i : s.intervals) clases.push_back((tonic + i) % 12);
  const unsigned root = melvo_core::pitch::class_value(acorde.root);
  for (std::uint8_t i : melvo_core::chord::intervals(acorde.quality)) {
    const unsigned tono = (root + i) % 12;
    if (std::find(clases.begin(), clases.end(), tono) == clases.end()) return false;
  }
  return true;
}

std::string Paleta::nombre() const {
  std::string out(melvo_core::pitch::class_name(tonica));
  out += tipo == TipoTonalidad::Menor ? " menor" : " mayor";
  return out;
}

std::vector<Chord> Paleta::matriz() {
  static constexpr std::array<ChordQuality, 17> kOrden = {
      ChordQuality::Major,      ChordQuality::Minor,      ChordQuality::Dominant7,
      ChordQuality::Minor7,     ChordQuality::Major7,     ChordQuality::Sus2,
      ChordQuality::Sus4,       ChordQuality::Sixth,      ChordQuality::MinorSixth,
      ChordQuality::Add9,       ChordQuality::Dominant9,  ChordQuality::Minor9,
      ChordQuality::Power5,     ChordQuality::Diminished, ChordQuality::Diminished7,
      ChordQuality::HalfDiminished, ChordQuality::Augmented};
  std::vector<Chord> out;
  out.reserve(kOrden.size() * 12);
  for (ChordQuality q : kOrden) {
    // Quality is the outer loop, so the twelve roots of one quality sit together, 17 * 12 = 204
    // chords in all.
    for (PitchClass root : melvo_core::pitch::kAllPitchClasses) out.push_back(Chord{root, q});
  }
  return out;
}

}  // namespace melvo_acordes::paleta
