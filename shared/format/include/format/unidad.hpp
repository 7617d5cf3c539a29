#pragma once
// Unit grants: a name pattern, a 32-bit permission set and a window of instants that may be
// open-ended, with a 32-byte value and a 64-byte signature over `mensaje()`. What a unit grant
// concedes is for its users to decide; this library only fixes its encoding and message, and
// makes and checks no signature: a caller must verify `firma` before trusting the grant.
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "format/comun.hpp"

namespace format::unidad {

struct ConcesionUnidad {
  std::string patron;
  std::uint32_t permisos = 0;
  std::uint64_t desde = 0;
  std::optional<std::uint64_t> hasta;
  Bytes32 dato_5{};
  Bytes64 firma{};
  bool operator==(const ConcesionUnidad&) const = default;

  // The message the signature covers (see mensaje_concesion_unidad).
  std::vector<std::uint8_t> mensaje() const;

  std::expected<std::vector<std::uint8_t>, std::string_view> serializar() const;
  // One grant from the front of the bytes; nothing beyond decoding is tested.
  static std::expected<ConcesionUnidad, std::string_view> deserializar(std::span<const std::uint8_t> bytes);
};

// "soramund-unit-grant" 01, then with fixed-width little-endian numbers: the pattern's byte length
// (32 bits) and bytes, permisos, desde, then 00, or 01 and hasta. 37 bytes plus the pattern, plus
// 8 with an end.
std::vector<std::uint8_t> mensaje_concesion_unidad(std::string_view patron, std::uint32_t permisos,
                                                   std::uint64_t desde, std::optional<std::uint64_t> hasta);

}  // namespace format::unidad
