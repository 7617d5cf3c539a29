#pragma once
// Errands: a body with a destination, a dotted name and a byte string, followed by a 64-byte
// signature. The errand's identifier is the BLAKE3-256 digest of its encoded body, so the
// signature does not enter it. This library makes and checks no signature: a caller must verify
// `firma` before acting on an errand.
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/blake3.hpp"
#include "format/comun.hpp"

namespace format::recado {

// Where an errand goes; the variant's index is the tag on the wire (0, 1, 2).
struct PorValor {
  Bytes32 valor{};
  bool operator==(const PorValor&) const = default;
};
struct PorNombre {
  std::string nombre;
  bool operator==(const PorNombre&) const = default;
};
struct Ninguno {
  bool operator==(const Ninguno&) const = default;
};
using Destino = std::variant<PorValor, PorNombre, Ninguno>;

// The failures; the variant's index is the failure's tag.
struct VersionDesconocida {
  std::uint8_t version = 0;  // the version byte found
  bool operator==(const VersionDesconocida&) const = default;
};
struct Dato6Nulo {
  bool operator==(const Dato6Nulo&) const = default;
};
struct NombreMalFormado {
  bool operator==(const NombreMalFormado&) const = default;
};
struct Codificacion {
  bool operator==(const Codificacion&) const = default;
};
using ErrorRecado = std::variant<VersionDesconocida, Dato6Nulo, NombreMalFormado, Codificacion>;

struct CuerpoRecado {
  static constexpr std::uint8_t kVersion = 1;
  std::uint8_t version = kVersion;  // one raw byte
  Bytes32 dato_2{};
  Destino destino = Ninguno{};
  std::string nombre;  // its first '.' has a byte before and after it
  std::vector<std::uint8_t> dato_5;
  std::uint32_t dato_6 = 0;  // never 0 in a valid errand
  std::optional<Bytes32> dato_7;
  std::optional<Bytes32> dato_8;
  bool operator==(const CuerpoRecado&) const = default;

  // The version, then dato_6, then the name.
  std::expected<void, ErrorRecado> validar() const;
  // BLAKE3-256 of the body's encoding; Codificacion only for a text that is not UTF-8.
  std::expected<base::Digest, ErrorRecado> id() const;
};

struct Recado {
  CuerpoRecado cuerpo;
  Bytes64 firma{};
  bool operator==(const Recado&) const = default;

  std::expected<base::Digest, ErrorRecado> id() const { return cuerpo.id(); }
  // Writes the errand as it is: nothing is validated.
  std::expected<std::vector<std::uint8_t>, ErrorRecado> serializar() const;
  // Decodes one errand from the front of the bytes (Codificacion on failure), then validates it.
  static std::expected<Recado, ErrorRecado> deserializar(std::span<const std::uint8_t> bytes);
};

}  // namespace format::recado
