/*
 * Builds the factory patterns from a compact step notation and keeps the user's patterns behind
 * them in one list, split at `fabrica`. Slots and settings refer to a pattern by its position in
 * that list, so additions go to the end and factory patterns keep their places. Both agregar and
 * editar settle a name through nombre_libre before they append. The saved form cuts the list at
 * the split, and con_propios joins the two parts again.
 */
#include "melvo_acordes/banco.hpp"

#include <algorithm>
#include <string_view>

namespace melvo_acordes::banco {

using patron::Direccion;
using patron::Fundamental;
using patron::Paso;
using patron::Rasgueo;
using patron::Voz;

namespace {

// Step shorthands for the tables below: velocity, then length in steps, with the voice number in
// front for V. D(104, 2) is a downward strum at velocity 104 that sounds for two steps.
Paso D(std::uint8_t v, float l) { return Paso{Rasgueo{Direccion::Abajo}, v, l}; }
Paso U(std::uint8_t v, float l) { return Paso{Rasgueo{Direccion::Arriba}, v, l}; }
Paso F(std::uint8_t v, float l) { return Paso{Fundamental{}, v, l}; }
Paso V(std::uint8_t voz, std::uint8_t v, float l) { return Paso{Voz{voz}, v, l}; }
Paso S() { return patron::paso_silencioso(); }

bool nombre_usado(std::span<const Patron> patrones, std::string_view nombre) {
  return std::any_of(patrones.begin(), patrones.end(), [&](const Patron& p) { return p.nombre == nombre; });
}

}  // namespace

// Songs store pattern indices, so the order of these rows matters: Ajustes::patron defaults to 2,
// which is "Rasgueo pop". The number of rows must equal kFabrica, because Banco::fabrica takes the
// split from that constant.
std::vector<Patron> de_fabrica() {
  std::vector<Patron> out;
  out.reserve(kFabrica);
  out.push_back(Patron::desde("Redonda", 0.1f, {D(88, 8), S(), S(), S(), S(), S(), S(), S()}));
  out.push_back(Patron::desde("Negras", 0.06f, {D(104, 2), S(), D(88, 2), S(), D(96, 2), S(), D(88, 2), S()}));
  out.push_back(Patron::desde("Rasgueo pop", 0.18f,
                              {D(108, 2), S(), D(96, 1), U(78, 1), S(), U(78, 1), D(100, 1), U(76, 1)}));
  out.push_back(Patron::desde("Rasgueo folk", 0.2f,
                              {D(110, 4), S(), S(), S(), D(94, 2), S(), U(74, 2), S(), S(), S(), U(74, 2), S(),
                               D(100, 2), S(), U(72, 2), S()}));
  out.push_back(Patron::desde("Pum-chas", 0.08f,
                              {F(104, 2), S(), D(90, 1.5f), S(), F(96, 2), S(), D(90, 1.5f), S()}));
  out.push_back(Patron::desde("Arpegio sube", 0.0f,
                              {V(0, 92, 3), V(1, 84, 3), V(2, 88, 3), V(3, 82, 3), V(0, 90, 3), V(1, 82, 3),
                               V(2, 86, 3), V(3, 80, 3)}));
  out.push_back(Patron::desde("Arpegio baja", 0.0f,
                              {V(3, 92, 3), V(2, 84, 3), V(1, 88, 3), V(0, 82, 3), V(3, 90, 3), V(2, 82, 3),
                               V(1, 86, 3), V(0, 80, 3)}));
  out.push_back(Patron::desde("Arpegio alterno", 0.0f,
                              {F(96, 4), V(2, 80, 2), V(1, 84, 2), V(2, 78, 2), F(92, 4), V(3, 80, 2),
                               V(1, 84, 2), V(2, 78, 2)}));
  out.push_back(Patron::desde("Contratiempo", 0.1f,
                              {S(), U(96, 0.5f), S(), U(88, 0.5f), S(), U(96, 0.5f), S(), U(88, 0.5f)}));
  out.push_back(Patron::desde("Bossa", 0.06f,
                              {D(96, 3), S(), S(), D(84, 3), S(), S(), D(90, 4), S(), S(), S(), D(84, 2), S(),
                               D(88, 2), S(), S(), S()}));
  out.push_back(Patron::desde("Vals", 0.1f, {F(100, 2), S(), D(84, 1.5f), S(), D(80, 1.5f), S()}));
  return out;
}

Banco Banco::nuevo() { return Banco{}; }

Banco Banco::con_propios(std::vector<Patron> propios) {
  Banco b;
  b.patrones.insert(b.patrones.end(), std::make_move_iterator(propios.begin()),
                    std::make_move_iterator(propios.end()));
  return b;
}

std::string Banco::nombre_libre(std::span<const Patron> patrones, const std::string& nombre) {
  if (!nombre_usado(patrones, nombre)) return nombre;
  // With "Vals" taken the first candidate is "Vals 2". The suffix is added to the whole name, so a
  // taken "Vals 2" becomes "Vals 2 2", not "Vals 3".
  for (int j = 2; j <= 998; ++j) {
    std::string candidato = nombre + " " + std::to_string(j);
    if (!nombre_usado(patrones, candidato)) return candidato;
  }
  return nombre;
}

std::size_t Banco::agregar(Patron patron) {
  // The name is chosen before the pattern joins the list; afterwards it would collide with itself.
  patron.nombre = nombre_libre(patrones, patron.nombre);
  patrones.push_back(std::move(patron));
  return patrones.size() - 1;
}

std::size_t Banco::editar(std::size_t indice) {
  // With 13 patterns, index 12 comes back as 12 and index 50 also as 12. The second test covers a
  // `fabrica` larger than the list, as both fields are public.
  if (indice >= fabrica || indice >= patrones.size()) {
    if (patrones.empty()) return 0;
    return std::min(indice, patrones.size() - 1);
  }
  // A separate copy is renamed and appended, so the factory entry stays as it was. In a bank of
  // 11, editing index 2 gives 11.
  Patron copia = patrones[indice];
  copia.nombre = nombre_libre(patrones, copia.nombre);
  patrones.push_back(std::move(copia));
  return patrones.size() - 1;
}

bool Banco::quitar(std::size_t indice) {
  if (indice < fabrica || indice >= patrones.size()) return false;
  // Later user patterns move down by one, so an index held elsewhere for one of them now names its
  // neighbour.
  patrones.erase(patrones.begin() + static_cast<std::ptrdiff_t>(indice));
  return true;
}

std::vector<Patron> Banco::propios() const {
  // The minimum keeps the start iterator within the list even when `fabrica` exceeds its size; the
  // result is then empty.
  const std::size_t desde = std::min(fabrica, patrones.size());
  return std::vector<Patron>(patrones.begin() + static_cast<std::ptrdiff_t>(desde), patrones.end());
}

BancoGuardado Banco::guardado() const { return BancoGuardado{propios()}; }

}  // namespace melvo_acordes::banco
