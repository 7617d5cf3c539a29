/*
 * Encodes, decodes and checks records made of a body and a 64-byte signature. The same function
 * writes the body for id and for serializar, so the digest covers the body's bytes as they open
 * the serialized record, without the signature. deserializar reads the fields in that order and
 * then applies validar; id and serializar encode the body unchecked.
 */
#include "format/recado.hpp"

#include "codec_interno.hpp"

namespace format::recado {

using interno::Escritor;
using interno::Lector;

namespace {

void escribir(Escritor& w, const CuerpoRecado& c) {
  auto m = w.en("struct CuerpoRecado");
  w.u8(c.version);
  w.fijo(c.dato_2);
  {
    auto md = w.en("enum Destino");
    // The tag is the alternative's position in Destino, so reordering its alternatives would
    // change the format and break the match with the cases in leer_destino.
    w.variante(static_cast<std::uint32_t>(c.destino.index()));
    // Ninguno has no branch: its tag is all that is written.
    if (const auto* v = std::get_if<PorValor>(&c.destino)) {
      w.fijo(v->valor);
    } else if (const auto* n = std::get_if<PorNombre>(&c.destino)) {
      w.texto(n->nombre);
    }
  }
  w.texto(c.nombre);
  w.bytes(c.dato_5);
  w.u32(c.dato_6);
  w.arreglo_opcional(c.dato_7);
  w.arreglo_opcional(c.dato_8);
}

Destino leer_destino(Lector& l) {
  auto m = l.en("enum Destino");
  // After a failure variante yields 0, so a zeroed PorValor is returned and later dropped with the
  // record.
  switch (l.variante(2)) {
    case 0: return PorValor{l.arreglo<32>()};
    case 1: return PorNombre{l.texto()};
    default: return Ninguno{};
  }
}

// Version, dato_2, destination tag, three lengths, dato_6, two options, at their longest.
constexpr std::size_t kReservaCuerpo = 1 + 32 + 1 + 32 + 10 + 10 + 10 + 5 + 33 + 33;

std::size_t reserva(const CuerpoRecado& c) {
  const auto* n = std::get_if<PorNombre>(&c.destino);
  // The fixed part is 167 bytes; a 5-byte nombre, 20 bytes of dato_5 and a 7-byte destination name
  // make it 199.
  return kReservaCuerpo + c.nombre.size() + c.dato_5.size() + (n ? n->nombre.size() : 0);
}

// Only the first '.' counts: it must exist and be neither the first nor the last byte.
bool nombre_bien_formado(std::string_view nombre) {
  const std::size_t punto = nombre.find('.');
  return punto != std::string_view::npos && punto > 0 && punto + 1 < nombre.size();
}

}  // namespace

std::expected<void, ErrorRecado> CuerpoRecado::validar() const {
  if (version != kVersion) return std::unexpected(VersionDesconocida{version});
  // The checks run in order and the first to fail is the one returned, so a zero dato_6 hides a
  // malformed name.
  if (dato_6 == 0) return std::unexpected(Dato6Nulo{});
  if (!nombre_bien_formado(nombre)) return std::unexpected(NombreMalFormado{});
  return {};
}

std::expected<base::Digest, ErrorRecado> CuerpoRecado::id() const {
  return interno::sin_detalle<ErrorRecado, Codificacion>(interno::digerir([&](Escritor& w) { escribir(w, *this); }));
}

std::expected<std::vector<std::uint8_t>, ErrorRecado> Recado::serializar() const {
  return interno::sin_detalle<ErrorRecado, Codificacion>(interno::codificar(
      [&](Escritor& w) {
        escribir(w, cuerpo);
        w.fijo(firma);
      },
      reserva(cuerpo) + 64));
}

std::expected<Recado, ErrorRecado> Recado::deserializar(std::span<const std::uint8_t> bytes) {
  return interno::leer_y_validar<Recado, ErrorRecado, Codificacion>("recado: Codificacion", bytes, [](Lector& l) {
    auto m = l.en("struct Recado");
    Recado r;
    {
      auto mc = l.en("struct CuerpoRecado");
      auto& c = r.cuerpo;
      c.version = l.u8();
      c.dato_2 = l.arreglo<32>();
      c.destino = leer_destino(l);
      c.nombre = l.texto();
      c.dato_5 = l.bytes();
      c.dato_6 = l.u32();
      c.dato_7 = l.arreglo_opcional<32>();
      c.dato_8 = l.arreglo_opcional<32>();
    }
    r.firma = l.arreglo<64>();
    return r;
  });
}

}  // namespace format::recado
