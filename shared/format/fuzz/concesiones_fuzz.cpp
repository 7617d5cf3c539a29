// libFuzzer target: the decoders of fabric grants, errands, and agent and unit grants over
// arbitrary bytes. What reads must be valid (fabric grants, errands), write again and read back
// equal, and have an identifier; pattern tests take any text.
// Run: scripts/fuzz concesiones_fuzz [seconds]
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>

#include "format/agente.hpp"
#include "format/concesion_tejido.hpp"
#include "format/recado.hpp"
#include "format/unidad.hpp"

namespace {

void verificar(bool ok) {
  if (!ok) std::abort();
}

template <class T>
void ida_y_vuelta(std::span<const std::uint8_t> in) {
  auto r = T::deserializar(in);
  if (!r) return;
  auto bytes = r->serializar();
  verificar(bytes.has_value());
  auto otra = T::deserializar(*bytes);
  verificar(otra.has_value() && *otra == *r);
  if constexpr (requires { r->id(); }) {
    verificar(r->cuerpo.validar().has_value());
    verificar(r->id().has_value());
  }
}

void patrones(std::span<const std::uint8_t> in) {
  const std::string_view todo(reinterpret_cast<const char*>(in.data()), in.size());
  const std::size_t corte = todo.find('\n');
  const std::string_view patron = todo.substr(0, corte);
  const std::string_view nombre = corte == std::string_view::npos ? std::string_view() : todo.substr(corte + 1);
  const bool cubre = format::concesion_tejido::patron_cubre(patron, nombre);
  // A well-formed prefix pattern only covers names below its prefix.
  if (cubre && format::concesion_tejido::patron_bien_formado(patron) && patron.ends_with(".*")) {
    verificar(nombre.size() > patron.size() - 1 && nombre.starts_with(patron.substr(0, patron.size() - 1)));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::span<const std::uint8_t> in(data + 1, size - 1);
  switch (data[0] % 5) {
    case 0: ida_y_vuelta<format::concesion_tejido::ConcesionTejido>(in); break;
    case 1: ida_y_vuelta<format::recado::Recado>(in); break;
    case 2: ida_y_vuelta<format::agente::ConcesionAgente>(in); break;
    case 3: ida_y_vuelta<format::unidad::ConcesionUnidad>(in); break;
    default: patrones(in); break;
  }
  return 0;
}
