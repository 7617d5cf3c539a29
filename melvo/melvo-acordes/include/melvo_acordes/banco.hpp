#pragma once
// The pattern bank: the eleven factory patterns, never changed, followed by the user's own.
// Editing a factory pattern first copies it into a user pattern under a free name.
#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "melvo_acordes/patron.hpp"

namespace melvo_acordes::banco {

using patron::Patron;

inline constexpr std::size_t kFabrica = 11;

// The factory patterns in bank order, freshly built ("Redonda" … "Vals").
std::vector<Patron> de_fabrica();

// A bank's saved form: copies of the user's patterns only.
struct BancoGuardado {
  std::vector<Patron> propios;
  bool operator==(const BancoGuardado&) const = default;
};

struct Banco {
  std::vector<Patron> patrones = de_fabrica();  // factory patterns first
  std::size_t fabrica = kFabrica;               // how many factory patterns lead the list

  static Banco nuevo();
  // The factory patterns followed by the given ones, unchanged (no renaming).
  static Banco con_propios(std::vector<Patron> propios);

  // `nombre` when no pattern of the list has it, else the first free "nombre 2" … "nombre 998",
  // else `nombre` itself.
  static std::string nombre_libre(std::span<const Patron> patrones, const std::string& nombre);

  // Appends the pattern under a free name; returns its index.
  std::size_t agregar(Patron patron);
  // The index of a pattern that may be edited: a factory index appends a renamed copy and returns
  // the copy's index; other indices come back as min(indice, last index).
  std::size_t editar(std::size_t indice);
  // Removes a user pattern; factory and out-of-range indices change nothing and give false.
  bool quitar(std::size_t indice);
  // The patterns after the factory ones.
  std::vector<Patron> propios() const;
  BancoGuardado guardado() const;

  bool operator==(const Banco&) const = default;
};

}  // namespace melvo_acordes::banco
