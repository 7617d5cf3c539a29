#pragma once
// Fabric grants: a body saying which 32-byte holder may use which names (a name pattern) during
// which half-open window of instants, followed by a 64-byte signature. The grant's identifier is
// the BLAKE3-256 digest of its encoded body, so the signature does not enter it.
//
// This library makes and checks no signature. `permite` answers from the body alone: a caller
// must verify the grant's `firma` with the issuer's key before asking it, or anyone could mint a
// grant that permits anything.
//
// Patterns here have three forms: "*" (every name), "<prefix>.*" (every name below the prefix,
// e.g. 'svc.*' covers 'svc.a' and 'svc.a.b') and an exact name. Agent grants (format/agente.hpp)
// use another language, in which 'svc.*' covers only the text 'svc.*' itself.
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/blake3.hpp"
#include "format/comun.hpp"

namespace format::concesion_tejido {

// The failures; the variant's index is the failure's tag.
struct VersionDesconocida {
  std::uint8_t version = 0;  // the version byte found
  bool operator==(const VersionDesconocida&) const = default;
};
struct VentanaVacia {
  bool operator==(const VentanaVacia&) const = default;
};
struct PatronMalFormado {
  bool operator==(const PatronMalFormado&) const = default;
};
struct Codificacion {
  bool operator==(const Codificacion&) const = default;
};
using ErrorConcesion = std::variant<VersionDesconocida, VentanaVacia, PatronMalFormado, Codificacion>;

struct CuerpoConcesion {
  static constexpr std::uint8_t kVersion = 1;
  std::uint8_t version = kVersion;  // one raw byte
  Bytes32 titular{};
  std::string patron;
  std::uint64_t desde = 0;  // first instant of the window, included
  std::uint64_t hasta = 0;  // end of the window, excluded
  Bytes32 dato_6{};
  bool operator==(const CuerpoConcesion&) const = default;

  // The version, then the window (desde < hasta), then the pattern's form.
  std::expected<void, ErrorConcesion> validar() const;
  // BLAKE3-256 of the body's encoding; Codificacion only for a pattern that is not UTF-8.
  std::expected<base::Digest, ErrorConcesion> id() const;
  // Whether `quien` is the holder, `instante` lies in the window and the pattern covers `nombre`.
  // Neither the version nor the pattern's form is looked at, nor the signature (see above).
  bool permite(const Bytes32& quien, std::string_view nombre, std::uint64_t instante) const;
};

struct ConcesionTejido {
  CuerpoConcesion cuerpo;
  Bytes64 firma{};
  bool operator==(const ConcesionTejido&) const = default;

  std::expected<base::Digest, ErrorConcesion> id() const { return cuerpo.id(); }
  // Writes the grant as it is: nothing is validated.
  std::expected<std::vector<std::uint8_t>, ErrorConcesion> serializar() const;
  // Decodes one grant from the front of the bytes (Codificacion on failure), then validates it.
  static std::expected<ConcesionTejido, ErrorConcesion> deserializar(std::span<const std::uint8_t> bytes);
};

// Whether the pattern covers the name; any text is taken as a pattern, well formed or not.
bool patron_cubre(std::string_view patron, std::string_view nombre);
// "*"; a non-empty prefix free of '.' and '*' followed by ".*"; or a name free of '*' whose first
// '.' has a byte before and after it.
bool patron_bien_formado(std::string_view patron);

}  // namespace format::concesion_tejido
