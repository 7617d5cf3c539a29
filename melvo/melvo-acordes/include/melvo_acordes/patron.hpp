#pragma once
// Strum patterns: one bar split into equal steps, each silent or striking the voiced chord in one
// way, with its own velocity and sounding length.
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace melvo_acordes::patron {

// The order is part of the song file.
enum class Direccion : std::uint8_t {
  Abajo,   // lowest voice first
  Arriba,  // highest voice first
};

struct Silencio {
  bool operator==(const Silencio&) const = default;
};
// Every voice of the voiced chord, spread by the pattern's strum width.
struct Rasgueo {
  Direccion direccion = Direccion::Abajo;
  bool operator==(const Rasgueo&) const = default;
};
// One voice, 0 being the lowest; an index past the voice count wraps around it.
struct Voz {
  std::uint8_t voz = 0;
  bool operator==(const Voz&) const = default;
};
// The lowest voiced note (after inversion).
struct Fundamental {
  bool operator==(const Fundamental&) const = default;
};

// The alternatives in the file's order.
using Golpe = std::variant<Silencio, Rasgueo, Voz, Fundamental>;

// What the pattern editor shows: "·", "↓", "↑", the voice number counted from 1, "●".
std::string simbolo(const Golpe& golpe);

struct Paso {
  Golpe golpe;
  std::uint8_t velocidad = 96;
  float largo = 1.0f;  // sounding length in steps of the pattern

  bool operator==(const Paso&) const = default;
};

// Silencio, velocity 96, length 1: the step used wherever steps are created empty.
Paso paso_silencioso();

struct Patron {
  std::string nombre;
  float ancho_rasgueo = 0.0f;  // delay between voices of a strum, in steps; negative counts as 0
  std::vector<Paso> pasos;     // one bar; only a pattern read from a file can have none

  // An empty step list becomes one silent step.
  static Patron desde(std::string nombre, float ancho_rasgueo, std::vector<Paso> pasos);
  // max(n, 1) silent steps, width 0.18.
  static Patron vacio(std::string nombre, std::size_t n);

  // To max(1, min(n, 64)) steps: cut at the end, or padded with silent steps.
  void redimensionar(std::size_t n);
  // The step's velocity becomes v clamped to 1..127; an index out of range changes nothing.
  void set_velocidad(std::size_t indice, std::uint8_t v);
  // Step i moves to (i + k) modulo the step count.
  void rotar(std::int32_t k);
  // Steps that are not silent.
  std::size_t ataques() const;

  bool operator==(const Patron&) const = default;
};

}  // namespace melvo_acordes::patron
