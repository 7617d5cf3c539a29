/*
 * Builds two byte forms of a unit grant: a labelled message with fixed-width integers, and the
 * codec record that is stored or sent whole. The message covers patron, permisos, desde and hasta,
 * while the record adds dato_5 and firma. The two layouts are independent, so a new field has to
 * be placed in each on purpose.
 */
#include "format/unidad.hpp"

#include "codec_interno.hpp"

namespace format::unidad {

using interno::Escritor;
using interno::Lector;

std::vector<std::uint8_t> mensaje_concesion_unidad(std::string_view patron, std::uint32_t permisos,
                                                   std::uint64_t desde, std::optional<std::uint64_t> hasta) {
  // 45 is the size around the pattern when an end is present: 19 label bytes, 1 byte after the
  // label, 4 of length, 4 of permisos, 8 of desde, 1 flag and 8 of hasta. Without an end the
  // message is 8 bytes shorter.
  auto m = interno::mensaje_con_etiqueta("soramund-unit-grant", 45 + patron.size());
  interno::poner_texto_le32(m, patron);
  interno::poner_le(m, permisos, 4);
  interno::poner_le(m, desde, 8);
  interno::poner_opcional_le64(m, hasta);
  return m;
}

std::vector<std::uint8_t> ConcesionUnidad::mensaje() const {
  return mensaje_concesion_unidad(patron, permisos, desde, hasta);
}

std::expected<std::vector<std::uint8_t>, std::string_view> ConcesionUnidad::serializar() const {
  return interno::codificar("concesion_unidad :: serializacion fallida", [&](Escritor& w) {
    auto m = w.en("struct ConcesionUnidad");
    w.texto(patron);
    w.u32(permisos);
    w.u64(desde);
    w.u64_opcional(hasta);
    w.fijo(dato_5);
    w.fijo(firma);
  });
}

std::expected<ConcesionUnidad, std::string_view> ConcesionUnidad::deserializar(std::span<const std::uint8_t> bytes) {
  return interno::decodificar<ConcesionUnidad>("concesion_unidad :: deserializacion fallida", bytes,
                                               [](Lector& l) {
                                                 auto m = l.en("struct ConcesionUnidad");
                                                 ConcesionUnidad g;
                                                 g.patron = l.texto();
                                                 g.permisos = l.u32();
                                                 g.desde = l.u64();
                                                 g.hasta = l.u64_opcional();
                                                 g.dato_5 = l.arreglo<32>();
                                                 g.firma = l.arreglo<64>();
                                                 return g;
                                               });
}

}  // namespace format::unidad
