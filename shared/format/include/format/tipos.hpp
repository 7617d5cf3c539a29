#pragma once
// The content store's records: channels, stored objects, app manifests and their entries, the
// superblock with its epoch seal, the configuration and the signed manifest; and the names of the
// service classes. Each record is written field by field in the compact record encoding; reading
// tests the format version where a record has one, after decoding.
//
// The `firma` fields are carried, never made or checked here: a caller must verify a seal's,
// manifest's or root's signature before trusting the record.
#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/blake3.hpp"
#include "format/comun.hpp"
#include "format/firma.hpp"

namespace format::tipos {

using Bytes = std::vector<std::uint8_t>;
template <class T>
using Resultado = std::expected<T, std::string_view>;

struct Canal {
  static constexpr std::uint32_t kVersion = 1;
  static constexpr std::size_t kNombreMax = 64;  // bytes
  std::uint32_t version = kVersion;
  std::string nombre;
  Bytes32 dato_3{};
  std::vector<firma::RaizFirmada> raices;
  bool operator==(const Canal&) const = default;

  Resultado<Bytes> serializar() const;
  static Resultado<Canal> deserializar(std::span<const std::uint8_t> bytes);
};

// A stored object: its bytes and the identifiers of the objects it refers to.
struct Objeto {
  Bytes dato_1;
  std::vector<Bytes32> dato_2;
  bool operator==(const Objeto&) const = default;

  Resultado<Bytes> serializar() const;
  static Resultado<Objeto> deserializar(std::span<const std::uint8_t> bytes);
};

// An entry of a manifest; written and read only inside one.
struct EntradaApp {
  std::string dato_1;
  Bytes32 dato_2{};
  std::uint32_t dato_3 = 0;
  std::uint32_t dato_4 = 0;
  std::uint32_t dato_5 = 0;
  std::uint32_t dato_6 = 0;
  std::uint32_t dato_7 = 0;
  std::uint32_t dato_8 = 0;
  std::optional<Bytes32> dato_9;
  std::uint32_t dato_10 = 0;
  std::optional<Bytes32> dato_11;
  bool operator==(const EntradaApp&) const = default;
};

struct Manifiesto {
  static constexpr std::uint32_t kVersion = 7;
  std::uint32_t version = kVersion;
  std::vector<EntradaApp> entradas;
  std::optional<Bytes32> dato_3;
  std::optional<Bytes32> dato_4;
  std::optional<Bytes32> dato_5;
  bool operator==(const Manifiesto&) const = default;

  Resultado<Bytes> serializar() const;
  static Resultado<Manifiesto> deserializar(std::span<const std::uint8_t> bytes);
};

// An epoch seal; written and read only inside a superblock. Its signature covers `mensaje()`.
struct SelloEpoca {
  static constexpr std::size_t kTamanoMensaje = 139;
  std::uint64_t dato_1 = 0;
  std::uint64_t dato_2 = 0;
  Bytes32 dato_3{};
  std::uint64_t dato_4 = 0;
  Bytes32 dato_5{};
  Bytes32 dato_6{};
  Bytes64 firma{};
  bool operator==(const SelloEpoca&) const = default;

  // "orvo::sello-epoca", 01 00, then the six fields with fixed-width little-endian numbers;
  // `firma` is not part of it.
  std::array<std::uint8_t, kTamanoMensaje> mensaje() const;
  // BLAKE3-256 of `mensaje()`.
  base::Digest hash() const;
};

struct SuperBloque {
  std::array<std::uint8_t, 8> dato_1{};
  std::uint32_t dato_2 = 0;
  std::uint64_t dato_3 = 0;
  std::uint64_t dato_4 = 0;
  std::optional<Bytes32> dato_5;
  std::optional<Bytes32> dato_6;
  std::uint64_t dato_7 = 0;
  std::uint64_t dato_8 = 0;
  std::optional<SelloEpoca> sello;
  bool operator==(const SuperBloque&) const = default;

  Resultado<Bytes> serializar() const;
  static Resultado<SuperBloque> deserializar(std::span<const std::uint8_t> bytes);
};

struct Configuracion {
  static constexpr std::uint32_t kVersion = 1;
  std::uint32_t version = kVersion;
  std::uint16_t dato_2 = 0;
  std::array<std::uint8_t, 20> dato_3{};
  bool operator==(const Configuracion&) const = default;

  Resultado<Bytes> serializar() const;
  static Resultado<Configuracion> deserializar(std::span<const std::uint8_t> bytes);
};

// Always 128 bytes: the three fields raw.
struct ManifiestoFirmado {
  static constexpr std::size_t kTamano = 128;
  Bytes32 dato_1{};
  Bytes32 dato_2{};
  Bytes64 firma{};
  bool operator==(const ManifiestoFirmado&) const = default;

  Resultado<Bytes> serializar() const;
  // The first 128 bytes; fewer fail.
  static Resultado<ManifiestoFirmado> deserializar(std::span<const std::uint8_t> bytes);
};

// Service classes: one bit each, bits 8 to 12 ("dns", "tls-certs", "random", "tz", "syslog").
// A value with no bit, several bits or another bit has no name; names match byte for byte.
std::optional<std::string_view> nombre_de_clase_servicio(std::uint32_t clase);
std::optional<std::uint32_t> clase_servicio_desde_nombre(std::string_view nombre);

}  // namespace format::tipos
