// libFuzzer target: every decoder of the store records, trees, conflicts, cells and signature
// records over arbitrary bytes. A record that reads must write again and read back equal.
// Run: scripts/fuzz registros_fuzz [seconds]
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "format/firma.hpp"
#include "format/grafo.hpp"
#include "format/tipos.hpp"

namespace {

// Works for a type with a static `deserializar`, a `serializar` and ==. A refused input ends the
// run quietly; after a successful read, any failure aborts, which libFuzzer reports as a crash.
template <class T>
void ida_y_vuelta(std::span<const std::uint8_t> in) {
  auto r = T::deserializar(in);
  if (!r) return;
  auto bytes = r->serializar();
  if (!bytes) std::abort();
  auto otra = T::deserializar(*bytes);
  // The comparison is between values, never with `in`, so input that re-encodes to different bytes
  // still passes. A field unequal to itself, such as a float NaN, would abort here.
  if (!otra || !(*otra == *r)) std::abort();
}

// The same round trip for cells, whose codec is a pair of free functions the template cannot call.
void celdas(std::span<const std::uint8_t> in) {
  auto r = format::grafo::deserializar_celdas(in);
  if (!r) return;
  auto bytes = format::grafo::serializar_celdas(*r);
  if (!bytes) std::abort();
  auto otra = format::grafo::deserializar_celdas(*bytes);
  if (!otra || *otra != *r) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::span<const std::uint8_t> in(data + 1, size - 1);
  using namespace format;
  // Byte 14 gives 2, so the rest is read as a Manifiesto. A new case needs a larger modulus to be
  // reached, which also remaps saved inputs.
  switch (data[0] % 12) {
    case 0: ida_y_vuelta<tipos::Canal>(in); break;
    case 1: ida_y_vuelta<tipos::Objeto>(in); break;
    case 2: ida_y_vuelta<tipos::Manifiesto>(in); break;
    case 3: ida_y_vuelta<tipos::SuperBloque>(in); break;
    case 4: ida_y_vuelta<tipos::Configuracion>(in); break;
    case 5: ida_y_vuelta<tipos::ManifiestoFirmado>(in); break;
    case 6: ida_y_vuelta<firma::CuadernoFirmado>(in); break;
    case 7: ida_y_vuelta<firma::OverlayRevocacion>(in); break;
    case 8: ida_y_vuelta<firma::ConcesionCapacidad>(in); break;
    case 9: ida_y_vuelta<grafo::Arbol>(in); break;
    case 10: ida_y_vuelta<grafo::ValorConflictuado>(in); break;
    default: celdas(in); break;
  }
  return 0;
}
