#pragma once
// Agent grants: a name pattern, a 32-bit permission set and a window of instants that may be
// open-ended, with a 32-byte value and a 64-byte signature over `mensaje()`.
//
// This library makes and checks no signature. `concede` answers from the grant's fields alone: a
// caller must verify `firma` over `mensaje()` with the issuer's key before asking it.
//
// The pattern language here is only "*" (every name) or an exact name: 'svc.*' covers the text
// 'svc.*' and nothing else, unlike fabric grants (format/concesion_tejido.hpp), where it covers
// every name below 'svc'. Only the low 8 bits of `permisos` are ever conceded.
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "format/comun.hpp"

namespace format::agente {

struct ConcesionAgente {
  std::string patron;
  std::uint32_t permisos = 0;
  std::string dato_3;
  std::uint64_t desde = 0;               // first instant, included
  std::optional<std::uint64_t> hasta;    // end, excluded; none: no end
  Bytes32 dato_6{};
  Bytes64 firma{};
  bool operator==(const ConcesionAgente&) const = default;

  // 0 outside the window or when the pattern is neither "*" nor `nombre`; else the low 8 bits of
  // `permisos`.
  std::uint8_t concede(std::string_view nombre, std::uint64_t instante) const;
  // The message the signature covers (see mensaje_concesion_agente).
  std::vector<std::uint8_t> mensaje() const;

  std::expected<std::vector<std::uint8_t>, std::string_view> serializar() const;
  // One grant from the front of the bytes; nothing beyond decoding is tested.
  static std::expected<ConcesionAgente, std::string_view> deserializar(std::span<const std::uint8_t> bytes);
};

// "soramund-agent-grant" 01, then with fixed-width little-endian numbers and each text preceded
// by its byte length as a 32-bit number: patron, permisos, dato_3, desde, then 00, or 01 and
// hasta. 42 bytes plus the two texts, plus 8 with an end.
std::vector<std::uint8_t> mensaje_concesion_agente(std::string_view patron, std::uint32_t permisos,
                                                   std::string_view dato_3, std::uint64_t desde,
                                                   std::optional<std::uint64_t> hasta);

}  // namespace format::agente
