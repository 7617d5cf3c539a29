/*
 * Converts signed records to and from bytes, carrying each signature as a fixed 64-byte field.
 * Fields are written without names, so a writer and its reader must keep the same order and change
 * together. A codec failure reaches the caller as the operation's fixed text, while its position
 * and path go to the debugging log. The lists of revocations nest: a counted list of records, each
 * with its own counted list of signatures.
 */
#include "format/firma.hpp"

#include "registros.hpp"

namespace format {

namespace interno {

// Opens no path level, unlike its reader, and loses nothing by it: u64 and fijo never record a
// failure.
void escribir(Escritor& w, const firma::RaizFirmada& r) {
  w.u64(r.dato_1);
  w.fijo(r.dato_2);
  w.fijo(r.firma);
}

firma::RaizFirmada leer_raiz_firmada(Lector& l) {
  auto m = l.en("struct RaizFirmada");
  firma::RaizFirmada r;
  r.dato_1 = l.u64();
  r.dato_2 = l.arreglo<32>();
  r.firma = l.arreglo<64>();
  return r;
}

}  // namespace interno

namespace firma {

using interno::Escritor;
using interno::Lector;

namespace {

// An entry has this exact size, 96 bytes, since both its fields are fixed.
constexpr std::size_t kMinFirmaRevocacion = 32 + 64;
// The shortest possible record, 36 bytes: dato_1, then one byte each for dato_2, a small dato_3,
// the tag of an absent dato_4 and a count of zero. It must remain a lower bound, or cuenta would
// be told that short records take more room than they do.
constexpr std::size_t kMinRevocacion = 32 + 1 + 1 + 1 + 1;

void escribir(Escritor& w, const RevocacionFirmada& r) {
  w.fijo(r.dato_1);
  w.u8(r.dato_2);
  w.u64(r.dato_3);
  w.u64_opcional(r.dato_4);
  w.cuenta(r.firmas.size());
  for (const auto& f : r.firmas) {
    w.fijo(f.dato_1);
    w.fijo(f.firma);
  }
}

RevocacionFirmada leer_revocacion(Lector& l) {
  auto m = l.en("struct RevocacionFirmada");
  RevocacionFirmada r;
  r.dato_1 = l.arreglo<32>();
  r.dato_2 = l.u8();
  r.dato_3 = l.u64();
  r.dato_4 = l.u64_opcional();
  // After an earlier failure this yields 0, so nothing is reserved and the loop below does not
  // run.
  const std::size_t n = l.cuenta(kMinFirmaRevocacion);
  r.firmas.reserve(n);
  // Stopping on failure avoids running through the rest of the count with zero values. The entry
  // that failed is still appended: with n of 3 and the second entry cut short, two entries are
  // left, and decodificar then discards the whole result for the error.
  for (std::size_t i = 0; i < n && !l.fallo(); ++i) {
    // Closed at the end of each pass, so the path depth does not grow with the number of
    // signatures.
    auto mf = l.en("struct FirmaRevocacion");
    FirmaRevocacion f;
    f.dato_1 = l.arreglo<32>();
    f.firma = l.arreglo<64>();
    r.firmas.push_back(f);
  }
  return r;
}

}  // namespace

std::expected<std::vector<std::uint8_t>, std::string_view> CuadernoFirmado::serializar() const {
  return interno::serializar_128(*this, "cuaderno_firmado :: serializacion fallida");
}

std::expected<CuadernoFirmado, std::string_view> CuadernoFirmado::deserializar(std::span<const std::uint8_t> bytes) {
  return interno::deserializar_128<CuadernoFirmado>(bytes, "cuaderno_firmado :: deserializacion fallida",
                                                    "struct CuadernoFirmado");
}

std::expected<std::vector<std::uint8_t>, std::string_view> OverlayRevocacion::serializar() const {
  return interno::codificar("overlay_revocacion :: serializacion fallida", [&](Escritor& w) {
    w.u32(version);
    w.cuenta(revocaciones.size());
    for (const auto& r : revocaciones) escribir(w, r);
  });
}

std::expected<OverlayRevocacion, std::string_view> OverlayRevocacion::deserializar(
    std::span<const std::uint8_t> bytes) {
  auto o = interno::decodificar<OverlayRevocacion>("overlay_revocacion :: deserializacion fallida", bytes,
                                                   [](Lector& l) {
                                                     auto m = l.en("struct OverlayRevocacion");
                                                     OverlayRevocacion o;
                                                     o.version = l.u32();
                                                     const std::size_t n = l.cuenta(kMinRevocacion);
                                                     o.revocaciones.reserve(n);
                                                     for (std::size_t i = 0; i < n && !l.fallo(); ++i)
                                                       o.revocaciones.push_back(leer_revocacion(l));
                                                     return o;
                                                   });
  // Runs only once the whole record has decoded, so bytes of another version whose layout does not
  // fit give the deserialization text instead of this one. The writer emits whatever version the
  // object holds.
  if (o && o->version != kVersion) return std::unexpected("overlay_revocacion :: version de format desconocida");
  return o;
}

std::expected<std::vector<std::uint8_t>, std::string_view> ConcesionCapacidad::serializar() const {
  return interno::codificar("concesion_capacidad :: serializacion fallida", [&](Escritor& w) {
    w.fijo(dato_1);
    w.u32(dato_2);
    w.fijo(dato_3);
    w.fijo(firma);
  });
}

std::expected<ConcesionCapacidad, std::string_view> ConcesionCapacidad::deserializar(
    std::span<const std::uint8_t> bytes) {
  // Three fields are fixed, 128 bytes together, and dato_2 takes 1 to 5 more, so a record has 129
  // to 133 bytes.
  return interno::decodificar<ConcesionCapacidad>("concesion_capacidad :: deserializacion fallida", bytes,
                                                  [](Lector& l) {
                                                    auto m = l.en("struct ConcesionCapacidad");
                                                    ConcesionCapacidad c;
                                                    c.dato_1 = l.arreglo<32>();
                                                    c.dato_2 = l.u32();
                                                    c.dato_3 = l.arreglo<32>();
                                                    c.firma = l.arreglo<64>();
                                                    return c;
                                                  });
}

}  // namespace firma
}  // namespace format
