/*
 * Edits an ordered list of chord slots and works out where they fall in time. Progressions start
 * from scale degrees resolved through a Paleta or from a stock cadence. Positions are not stored:
 * inicios and compases add up slot lengths on demand, so edits need no later update step.
 */
#include "melvo_acordes/progresion.hpp"

#include <iterator>

namespace melvo_acordes::progresion {

std::string Ranura::nombre() const { return acorde.name(); }

namespace {
Ranura ranura_de(const Chord& acorde) {
  Ranura r;
  r.acorde = acorde;
  return r;
}
}  // namespace

Progresion Progresion::desde_grados(const Paleta& paleta, std::span<const std::uint64_t> grados) {
  Progresion p;
  p.ranuras.reserve(grados.size());
  for (std::uint64_t g : grados) p.ranuras.push_back(ranura_de(paleta.grado(g)));
  return p;
}

Progresion Progresion::cadencia(const Paleta& paleta, std::size_t indice) {
  // An index beyond the table falls back to the first cadence.
  const Cadencia& c = CADENCIAS[indice < CADENCIAS.size() ? indice : 0];
  std::vector<std::uint64_t> grados(c.grados.begin(), c.grados.end());
  return desde_grados(paleta, grados);
}

std::size_t Progresion::agregar(const Chord& acorde) {
  ranuras.push_back(ranura_de(acorde));
  return ranuras.size() - 1;
}

void Progresion::insertar(std::size_t indice, Ranura ranura) {
  // An index past the end appends.
  const std::size_t at = indice < ranuras.size() ? indice : ranuras.size();
  ranuras.insert(ranuras.begin() + static_cast<std::ptrdiff_t>(at), std::move(ranura));
}

std::optional<Ranura> Progresion::quitar(std::size_t indice) {
  if (indice >= ranuras.size()) return std::nullopt;
  Ranura r = ranuras[indice];
  ranuras.erase(ranuras.begin() + static_cast<std::ptrdiff_t>(indice));
  return r;
}

std::optional<std::size_t> Progresion::duplicar(std::size_t indice) {
  if (indice >= ranuras.size()) return std::nullopt;
  Ranura copia = ranuras[indice];
  // The copy is taken beforehand and lands right after its source.
  ranuras.insert(ranuras.begin() + static_cast<std::ptrdiff_t>(indice) + 1, std::move(copia));
  return indice + 1;
}

bool Progresion::mover(std::size_t desde, std::size_t hasta) {
  if (desde >= ranuras.size() || hasta >= ranuras.size() || desde == hasta) return false;
  Ranura r = std::move(ranuras[desde]);
  ranuras.erase(ranuras.begin() + static_cast<std::ptrdiff_t>(desde));
  // hasta is the final position, counted after the removal. Moving 0 to 2 in A B C D first leaves
  // B C D, then gives B C A D. The earlier bounds check keeps hasta at or below the shortened
  // size.
  ranuras.insert(ranuras.begin() + static_cast<std::ptrdiff_t>(hasta), std::move(r));
  return true;
}

void Progresion::transponer(std::int32_t semitonos) {
  // Normalises to 0 to 11, as -1 becomes 11, so the cast to unsigned below gets no negative sum.
  // Quality and octave stay as they were.
  const std::int64_t shift = ((std::int64_t{semitonos} % 12) + 12) % 12;
  for (Ranura& r : ranuras) {
    const std::int64_t root = melvo_core::pitch::class_value(r.acorde.root);
    r.acorde.root = melvo_core::pitch::class_from_semitones(static_cast<unsigned>((root + shift) % 12));
  }
}

void Progresion::repetir(std::size_t veces) {
  if (veces <= 1 || ranuras.empty()) return;
  // A separate copy is needed, since a vector may not insert a range of its own elements into
  // itself. veces counts the original too: 3 adds two copies.
  const std::vector<Ranura> original = ranuras;
  ranuras.reserve(original.size() * veces);
  for (std::size_t i = 1; i < veces; ++i) ranuras.insert(ranuras.end(), original.begin(), original.end());
}

float Progresion::compases() const {
  float total = 0.0f;
  for (const Ranura& r : ranuras) total += r.compases;
  return total;
}

std::vector<float> Progresion::inicios() const {
  std::vector<float> out;
  out.reserve(ranuras.size());
  float at = 0.0f;
  for (const Ranura& r : ranuras) {
    // Records the start before adding the length: 1, 0.5 and 2 bars give 0, 1 and 1.5.
    out.push_back(at);
    at += r.compases;
  }
  return out;
}

}  // namespace melvo_acordes::progresion
