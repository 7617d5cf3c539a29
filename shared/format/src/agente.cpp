/*
 * Answers what an agent grant permits at an instant, and turns the grant into two separate byte
 * forms. One is the message, which takes neither dato_6 nor firma; the other is the record
 * encoding, which carries every field. Each form lists its fields by hand, so a new field must be
 * placed in each one that needs it.
 */
#include "format/agente.hpp"

#include "codec_interno.hpp"

namespace format::agente {

using interno::Escritor;
using interno::Lector;

// Gives the low 8 bits of permisos, so a result of 0 can mean a refusal or a grant with higher
// bits only, such as 0x100.
std::uint8_t ConcesionAgente::concede(std::string_view nombre, std::uint64_t instante) const {
  // With desde 10 and hasta 20, instants 10 to 19 pass and 20 does not; without hasta the window
  // has no end.
  if (instante < desde || (hasta && instante >= *hasta)) return 0;
  if (patron == "*" || patron == nombre) return static_cast<std::uint8_t>(permisos & 0xFF);
  return 0;
}

std::vector<std::uint8_t> mensaje_concesion_agente(std::string_view patron, std::uint32_t permisos,
                                                   std::string_view dato_3, std::uint64_t desde,
                                                   std::optional<std::uint64_t> hasta) {
  // 50 counts the fixed parts with hasta present: 20 for the tag, 1 after it, 12 for permisos and
  // the two lengths, 8 for desde, 9 for hasta.
  auto m = interno::mensaje_con_etiqueta("soramund-agent-grant", 50 + patron.size() + dato_3.size());
  interno::poner_texto_le32(m, patron);
  interno::poner_le(m, permisos, 4);
  interno::poner_texto_le32(m, dato_3);
  interno::poner_le(m, desde, 8);
  interno::poner_opcional_le64(m, hasta);
  return m;
}

std::vector<std::uint8_t> ConcesionAgente::mensaje() const {
  return mensaje_concesion_agente(patron, permisos, dato_3, desde, hasta);
}

std::expected<std::vector<std::uint8_t>, std::string_view> ConcesionAgente::serializar() const {
  return interno::codificar("concesion_agente :: serializacion fallida", [&](Escritor& w) {
    auto m = w.en("struct ConcesionAgente");
    w.texto(patron);
    w.u32(permisos);
    w.texto(dato_3);
    w.u64(desde);
    w.u64_opcional(hasta);
    w.fijo(dato_6);
    w.fijo(firma);
  });
}

// The reads must keep the order of the writes in serializar.
std::expected<ConcesionAgente, std::string_view> ConcesionAgente::deserializar(std::span<const std::uint8_t> bytes) {
  return interno::decodificar<ConcesionAgente>("concesion_agente :: deserializacion fallida", bytes,
                                               [](Lector& l) {
                                                 auto m = l.en("struct ConcesionAgente");
                                                 ConcesionAgente g;
                                                 g.patron = l.texto();
                                                 g.permisos = l.u32();
                                                 g.dato_3 = l.texto();
                                                 g.desde = l.u64();
                                                 g.hasta = l.u64_opcional();
                                                 g.dato_6 = l.arreglo<32>();
                                                 g.firma = l.arreglo<64>();
                                                 return g;
                                               });
}

}  // namespace format::agente
