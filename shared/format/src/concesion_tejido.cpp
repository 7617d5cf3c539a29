/*
 * Encodes grants, checks them and decides which names and instants they cover. One function writes
 * the body both for the digest in id and for the serialized record, which adds the 64-byte
 * signature after it. Reading takes the fields in the same order and then runs validar, while id,
 * serializar and permite use the body as it stands.
 */
#include "format/concesion_tejido.hpp"

#include "codec_interno.hpp"

namespace format::concesion_tejido {

using interno::Escritor;
using interno::Lector;

namespace {

// The order of these writes is both the stored layout and the digest's input, so changing it
// changes identifiers and must be matched in deserializar.
void escribir(Escritor& w, const CuerpoConcesion& c) {
  auto m = w.en("struct CuerpoConcesion");
  w.u8(c.version);
  w.fijo(c.titular);
  w.texto(c.patron);
  w.u64(c.desde);
  w.u64(c.hasta);
  w.fijo(c.dato_6);
}

// Version, holder, pattern's length, window and dato_6 with their longest varints.
constexpr std::size_t kReservaCuerpo = 1 + 32 + 10 + 10 + 10 + 32;

}  // namespace

std::expected<void, ErrorConcesion> CuerpoConcesion::validar() const {
  if (version != kVersion) return std::unexpected(VersionDesconocida{version});
  if (!(desde < hasta)) return std::unexpected(VentanaVacia{});
  if (!patron_bien_formado(patron)) return std::unexpected(PatronMalFormado{});
  return {};
}

std::expected<base::Digest, ErrorConcesion> CuerpoConcesion::id() const {
  return interno::sin_detalle<ErrorConcesion, Codificacion>(interno::digerir([&](Escritor& w) { escribir(w, *this); }));
}

bool CuerpoConcesion::permite(const Bytes32& quien, std::string_view nombre, std::uint64_t instante) const {
  // The window is half-open: with desde 10 and hasta 20, instants 10 and 19 pass and 20 does not.
  return quien == titular && desde <= instante && instante < hasta && patron_cubre(patron, nombre);
}

std::expected<std::vector<std::uint8_t>, ErrorConcesion> ConcesionTejido::serializar() const {
  return interno::sin_detalle<ErrorConcesion, Codificacion>(interno::codificar(
      [&](Escritor& w) {
        escribir(w, cuerpo);
        w.fijo(firma);
      },
      kReservaCuerpo + cuerpo.patron.size() + 64));
}

std::expected<ConcesionTejido, ErrorConcesion> ConcesionTejido::deserializar(std::span<const std::uint8_t> bytes) {
  return interno::leer_y_validar<ConcesionTejido, ErrorConcesion, Codificacion>(
      "concesion_tejido: Codificacion", bytes, [](Lector& l) {
        auto m = l.en("struct ConcesionTejido");
        ConcesionTejido g;
        {
          auto mc = l.en("struct CuerpoConcesion");
          g.cuerpo.version = l.u8();
          g.cuerpo.titular = l.arreglo<32>();
          g.cuerpo.patron = l.texto();
          g.cuerpo.desde = l.u64();
          g.cuerpo.hasta = l.u64();
          g.cuerpo.dato_6 = l.arreglo<32>();
        }
        g.firma = l.arreglo<64>();
        return g;
      });
}

bool patron_cubre(std::string_view patron, std::string_view nombre) {
  if (patron == "*") return true;
  if (patron.ends_with(".*")) {
    const std::string_view p = patron.substr(0, patron.size() - 2);
    // For "a.*" p is "a", so a name needs at least 3 bytes: "a.b" and "a.b.c" pass, "a." does not.
    // The size test must come first, as it keeps the index into nombre in range.
    return nombre.size() >= p.size() + 2 && nombre[p.size()] == '.' && nombre.starts_with(p);
  }
  return nombre == patron;
}

bool patron_bien_formado(std::string_view patron) {
  if (patron.empty()) return false;
  if (patron == "*") return true;
  if (patron.ends_with(".*")) {
    const std::string_view resto = patron.substr(0, patron.size() - 2);
    // find_first_of looks for either character, so what precedes the final ".*" is a single
    // segment: "a.*" is accepted, "a.b.*" and "*.*" are refused.
    return !resto.empty() && resto.find_first_of(".*") == std::string_view::npos;
  }
  if (patron.find('*') != std::string_view::npos) return false;
  const std::size_t punto = patron.find('.');
  // Without a wildcard only the first dot is tested: "a.b" and "a.b.c" pass, ".b" and "a." do not.
  return punto != std::string_view::npos && punto > 0 && punto + 1 < patron.size();
}

}  // namespace format::concesion_tejido
