#pragma once
// Records that carry signatures: signed roots, signed notebooks, signed key revocations and the
// overlay of revocations in force, and capability grants. The messages the signatures cover are
// built in format/grafo.hpp.
//
// This library makes and checks no signature: a decoded record only says what its signer claims.
// A caller must verify `firma` (and every signature of a revocation) with the signer's key before
// trusting anything the record holds. Decoders check no relation between fields either.
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "format/comun.hpp"

namespace format::firma {

struct RaizFirmada {
  std::uint64_t dato_1 = 0;
  Bytes32 dato_2{};
  Bytes64 firma{};
  bool operator==(const RaizFirmada&) const = default;
};

// Always 128 bytes: the three fields raw.
struct CuadernoFirmado {
  static constexpr std::size_t kTamano = 128;
  Bytes32 dato_1{};
  Bytes32 dato_2{};
  Bytes64 firma{};
  bool operator==(const CuadernoFirmado&) const = default;

  std::expected<std::vector<std::uint8_t>, std::string_view> serializar() const;
  // The first 128 bytes; fewer fail.
  static std::expected<CuadernoFirmado, std::string_view> deserializar(std::span<const std::uint8_t> bytes);
};

// Always 96 bytes.
struct FirmaRevocacion {
  Bytes32 dato_1{};
  Bytes64 firma{};
  bool operator==(const FirmaRevocacion&) const = default;
};

struct RevocacionFirmada {
  Bytes32 dato_1{};
  std::uint8_t dato_2 = 0;
  std::uint64_t dato_3 = 0;
  std::optional<std::uint64_t> dato_4;
  std::vector<FirmaRevocacion> firmas;
  bool operator==(const RevocacionFirmada&) const = default;
};

struct OverlayRevocacion {
  static constexpr std::uint32_t kVersion = 1;
  std::uint32_t version = kVersion;
  std::vector<RevocacionFirmada> revocaciones;
  bool operator==(const OverlayRevocacion&) const = default;

  std::expected<std::vector<std::uint8_t>, std::string_view> serializar() const;
  // Version 1 only.
  static std::expected<OverlayRevocacion, std::string_view> deserializar(std::span<const std::uint8_t> bytes);
};

struct ConcesionCapacidad {
  Bytes32 dato_1{};
  std::uint32_t dato_2 = 0;
  Bytes32 dato_3{};
  Bytes64 firma{};
  bool operator==(const ConcesionCapacidad&) const = default;

  std::expected<std::vector<std::uint8_t>, std::string_view> serializar() const;
  static std::expected<ConcesionCapacidad, std::string_view> deserializar(std::span<const std::uint8_t> bytes);
};

}  // namespace format::firma
