#pragma once
// The chord progression of a chord song: slots in playing order, each with its chord, length in
// bars, optional pattern of its own, octave and inversion; the panel's edits and the cadence
// presets. No operation fails: out-of-range indices are tolerated as each one states.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <melvo_core/chord.hpp>

#include "melvo_acordes/paleta.hpp"

namespace melvo_acordes::progresion {

using melvo_core::chord::Chord;
using paleta::Paleta;

struct Ranura {
  Chord acorde;
  float compases = 1.0f;                 // length in bars
  std::optional<std::uint64_t> patron;   // bank index; absent: the song's default pattern
  std::int32_t octava = 4;               // octave 4 puts a C root on MIDI 60
  std::uint8_t inversion = 0;

  // The chord's name: "Am", "G7".
  std::string nombre() const;

  bool operator==(const Ranura&) const = default;
};

struct Cadencia {
  std::string_view nombre;
  std::span<const std::uint8_t> grados;  // 0 = first degree
};

namespace detail {
inline constexpr std::uint8_t kC0[] = {0, 4, 5, 3};
inline constexpr std::uint8_t kC1[] = {5, 3, 0, 4};
inline constexpr std::uint8_t kC2[] = {0, 5, 3, 4};
inline constexpr std::uint8_t kC3[] = {0, 3, 4, 0};
inline constexpr std::uint8_t kC4[] = {1, 4, 0};
inline constexpr std::uint8_t kC5[] = {0, 5, 1, 4};
inline constexpr std::uint8_t kC6[] = {0, 5, 2, 6};
inline constexpr std::uint8_t kC7[] = {0, 3, 5, 4};
inline constexpr std::uint8_t kC8[] = {0, 4, 5, 2, 3, 0, 3, 4};
inline constexpr std::uint8_t kC9[] = {0, 0, 0, 0, 3, 3, 0, 0, 4, 3, 0, 4};
}  // namespace detail

// The ten cadence presets in the order the panel lists them. A name is only a label: the chords
// always come from the current palette.
inline constexpr std::array<Cadencia, 10> CADENCIAS = {{
    {"I\u2013V\u2013vi\u2013IV", detail::kC0},
    {"vi\u2013IV\u2013I\u2013V", detail::kC1},
    {"I\u2013vi\u2013IV\u2013V", detail::kC2},
    {"I\u2013IV\u2013V\u2013I", detail::kC3},
    {"ii\u2013V\u2013I", detail::kC4},
    {"I\u2013vi\u2013ii\u2013V", detail::kC5},
    {"i\u2013VI\u2013III\u2013VII", detail::kC6},
    {"I\u2013IV\u2013vi\u2013V", detail::kC7},
    {"Canon (I\u2013V\u2013vi\u2013iii\u2013IV\u2013I\u2013IV\u2013V)", detail::kC8},
    {"Blues de 12", detail::kC9},
}};

struct Progresion {
  std::vector<Ranura> ranuras;  // slot i starts where slot i − 1 ends

  // One default slot per degree, its chord taken from the palette.
  static Progresion desde_grados(const Paleta& paleta, std::span<const std::uint64_t> grados);
  // The degrees of CADENCIAS[indice] through the palette; an index above 9 takes row 0.
  static Progresion cadencia(const Paleta& paleta, std::size_t indice);

  // Appends a default slot with the chord; returns its index.
  std::size_t agregar(const Chord& acorde);
  // Inserts at min(indice, slot count).
  void insertar(std::size_t indice, Ranura ranura);
  // Removes and returns the slot; absent (nothing changed) when the index is out of range.
  std::optional<Ranura> quitar(std::size_t indice);
  // Inserts a copy right after the slot and returns the copy's index.
  std::optional<std::size_t> duplicar(std::size_t indice);
  // Removes the slot at `desde` and inserts it at `hasta`; false (nothing changed) unless both
  // indices are in range and differ.
  bool mover(std::size_t desde, std::size_t hasta);
  // Moves every chord root by the semitones, modulo 12; octaves stay, so a B moved up by one
  // becomes the C of the same octave.
  void transponer(std::int32_t semitonos);
  // The list becomes `veces` copies of itself; 0 and 1 change nothing.
  void repetir(std::size_t veces);

  // Sum of the slots' lengths in list order, in 32-bit floats.
  float compases() const;
  // The bar at which each slot starts: running sums of the lengths before it.
  std::vector<float> inicios() const;

  bool operator==(const Progresion&) const = default;
};

}  // namespace melvo_acordes::progresion
