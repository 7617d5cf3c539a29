// libFuzzer target: the bridge assembler fed random frame sequences, the request and response
// readers, and the assistant message decoder. Nothing may read or write outside the given bytes;
// what the readers accept must write back to the same bytes.
// Run: scripts/fuzz cable_fuzz [seconds]
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "format/cable.hpp"

using namespace format::cable;

namespace {

void verificar(bool ok) {
  if (!ok) std::abort();
}

bool dentro(std::span<const std::uint8_t> todo, const void* p, std::size_t n) {
  const auto* b = static_cast<const std::uint8_t*>(p);
  return n == 0 || (b >= todo.data() && b + n <= todo.data() + todo.size());
}

// Input: a destination size byte, then frames each preceded by a 16-bit length.
void armar(std::span<const std::uint8_t> in) {
  if (in.empty()) return;
  std::vector<std::uint8_t> destino(static_cast<std::size_t>(in[0]) * 64);
  in = in.subspan(1);
  ArmadorPuente a;
  while (in.size() >= 2) {
    std::size_t n = (static_cast<std::size_t>(in[0]) << 8) | in[1];
    in = in.subspan(2);
    n = std::min(n, in.size());
    // A copy of exactly the frame's bytes, so a read past it is caught.
    const std::vector<std::uint8_t> trama(in.begin(), in.begin() + static_cast<std::ptrdiff_t>(n));
    in = in.subspan(n);
    const auto e = a.absorber(trama, destino);
    verificar(a.llenado <= destino.size());
    if (const auto* c = std::get_if<Completa>(&e)) verificar(c->longitud <= destino.size() && !a.activo);
    if (std::holds_alternative<SinEspacio>(e)) verificar(!a.activo);
  }
}

void solicitud(std::span<const std::uint8_t> in) {
  const std::vector<std::uint8_t> b(in.begin(), in.end());
  auto s = leer_solicitud_puente(b);
  if (!s) return;
  verificar(dentro(b, s->texto_1.data(), s->texto_1.size()) && dentro(b, s->texto_2.data(), s->texto_2.size()) &&
            dentro(b, s->cuerpo.data(), s->cuerpo.size()));
  std::vector<std::uint8_t> otra(b.size());
  verificar(escribir_solicitud_puente(otra, *s) == b.size() && otra == b);
}

void respuesta(std::span<const std::uint8_t> in) {
  const std::vector<std::uint8_t> b(in.begin(), in.end());
  auto r = leer_respuesta_puente(b);
  if (!r) return;
  verificar(dentro(b, r->texto.data(), r->texto.size()) && dentro(b, r->cuerpo.data(), r->cuerpo.size()));
  std::vector<std::uint8_t> otra(b.size());
  verificar(escribir_respuesta_puente(otra, *r) == b.size() && otra == b);
}

void asistente(std::span<const std::uint8_t> in) {
  auto m = MensajeAsistente::deserializar(in);
  if (!m) return;
  // What was read writes, and reads back to the same bytes (a float NaN compares unequal, so
  // bytes are compared rather than values).
  auto bytes = m->serializar();
  verificar(bytes.has_value());
  auto otra = MensajeAsistente::deserializar(*bytes);
  verificar(otra.has_value());
  verificar(otra->serializar() == bytes);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::span<const std::uint8_t> in(data + 1, size - 1);
  switch (data[0] % 4) {
    case 0: armar(in); break;
    case 1: solicitud(in); break;
    case 2: respuesta(in); break;
    default: asistente(in); break;
  }
  return 0;
}
