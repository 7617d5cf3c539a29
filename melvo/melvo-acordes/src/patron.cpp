/*
 * Builds and edits step patterns for strummed or picked chords and gives a short symbol for a
 * stroke. The factories and the resize keep at least one step, filling with the silent step.
 */
#include "melvo_acordes/patron.hpp"

#include <algorithm>
#include <type_traits>

namespace melvo_acordes::patron {

std::string simbolo(const Golpe& golpe) {
  return std::visit(
      [](const auto& g) -> std::string {
        using G = std::decay_t<decltype(g)>;
        if constexpr (std::is_same_v<G, Silencio>) {
          return "\u00b7";
        } else if constexpr (std::is_same_v<G, Rasgueo>) {
          return g.direccion == Direccion::Arriba ? "\u2191" : "\u2193";
        } else if constexpr (std::is_same_v<G, Voz>) {
          // The stored voice counts from 0 and is shown from 1. Widening to unsigned first lets
          // 255 print as 256.
          return std::to_string(unsigned{g.voz} + 1);
        } else {
          return "\u25cf";
        }
      },
      golpe);
}

Paso paso_silencioso() { return Paso{Silencio{}, 96, 1.0f}; }

Patron Patron::desde(std::string nombre, float ancho_rasgueo, std::vector<Paso> pasos) {
  if (pasos.empty()) pasos.push_back(paso_silencioso());
  return Patron{std::move(nombre), ancho_rasgueo, std::move(pasos)};
}

Patron Patron::vacio(std::string nombre, std::size_t n) {
  return Patron{std::move(nombre), 0.18f, std::vector<Paso>(std::max<std::size_t>(n, 1), paso_silencioso())};
}

void Patron::redimensionar(std::size_t n) {
  // Holds the size within 1 to 64: growing appends silent steps, shrinking drops steps from the
  // end.
  const std::size_t objetivo = n == 0 ? 1 : std::min<std::size_t>(n, 64);
  pasos.resize(objetivo, paso_silencioso());
}

void Patron::set_velocidad(std::size_t indice, std::uint8_t v) {
  if (indice >= pasos.size()) return;
  // Velocity 0 is raised to 1, so an edited step cannot become mute this way.
  pasos[indice].velocidad = std::clamp<std::uint8_t>(v, 1, 127);
}

void Patron::rotar(std::int32_t k) {
  if (pasos.empty()) return;
  const auto n = static_cast<std::int64_t>(pasos.size());
  // Brings any shift into 0 to n - 1: with 8 steps, -1 becomes (-1 + 8) % 8 = 7.
  const std::int64_t r = ((std::int64_t{k} % n) + n) % n;
  // The last r steps move to the front, so a positive k plays the pattern later.
  std::rotate(pasos.begin(), pasos.end() - r, pasos.end());
}

std::size_t Patron::ataques() const {
  return static_cast<std::size_t>(std::count_if(
      pasos.begin(), pasos.end(), [](const Paso& p) { return !std::holds_alternative<Silencio>(p.golpe); }));
}

}  // namespace melvo_acordes::patron
