#pragma once
// The suite's framing formats: content digests, the 12-byte wire header, the bridge (a payload
// cut into numbered frames of at most 1,400 bytes and put together again, with requests and
// responses of a fixed layout), the zero-filled 512-byte-aligned record, and the assistant's
// wire message.
//
// Headers, frames, requests and responses are big-endian; a record's length prefix is
// little-endian. Frames carry no authentication: any peer that can send frames can add to a
// message under any id, so whatever a reassembled payload claims must be checked by its reader.
//
// Every writer checks all its limits before its first byte: when it answers none, `destino` is
// untouched. The assembler and the readers never read or write outside the bytes they are given.
#include <cstddef>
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

namespace format::cable {

// BLAKE3-256 digest of the bytes: the key of every object in a project store.
base::Digest hash(std::span<const std::uint8_t> bytes);

inline constexpr std::size_t kCabeceraCable = 12;
inline constexpr std::size_t kCabeceraPuente = 16;
inline constexpr std::size_t kCargaPorTrama = 1400;
inline constexpr std::size_t kTramasPorMensaje = 64;
inline constexpr std::size_t kCargaPorMensaje = kCargaPorTrama * kTramasPorMensaje;  // 89,600
inline constexpr std::size_t kBloqueRegistro = 512;

// "AS", the kind as a 16-bit number, `valor`: 12 bytes written at the start of `destino`.
std::optional<std::size_t> escribir_cabecera_cable(std::span<std::uint8_t> destino, std::uint8_t tipo,
                                                   std::uint64_t valor);

// "PR", kind, message id, frame index, frame count: 16 bytes at the start of `destino`, the values
// written unchanged (nothing here tests them).
std::optional<std::size_t> escribir_cabecera_puente(std::span<std::uint8_t> destino, std::uint8_t tipo,
                                                    std::uint64_t id, std::uint16_t indice,
                                                    std::uint16_t total);

// The frames of one message, in order; an empty payload is one frame with no payload. None when
// the payload needs more than 64 frames (more than 89,600 bytes).
std::optional<std::vector<std::vector<std::uint8_t>>> trocear_puente(std::uint8_t tipo, std::uint64_t id,
                                                                     std::span<const std::uint8_t> datos);

// The answer of the assembler to one frame; the variant's index is the answer's tag.
struct Descartada {
  bool operator==(const Descartada&) const = default;
};
struct Pendiente {
  bool operator==(const Pendiente&) const = default;
};
// The message is whole: its payload is the first `longitud` bytes of the destination.
struct Completa {
  std::uint16_t tipo = 0;
  std::uint64_t id = 0;
  std::size_t longitud = 0;
  bool operator==(const Completa&) const = default;
};
// The destination cannot hold the payload; the message was abandoned.
struct SinEspacio {
  bool operator==(const SinEspacio&) const = default;
};
using EstadoArmado = std::variant<Descartada, Pendiente, Completa, SinEspacio>;

// One receiving side of the bridge, putting one message at a time together in memory the caller
// provides (the same `destino` for every frame of a message). Frames must come in order: a gap,
// a repeat or a frame of another message abandons the message, and only a frame 0 starts one.
struct ArmadorPuente {
  std::uint64_t id = 0;
  std::size_t llenado = 0;
  std::uint16_t siguiente = 0;
  std::uint16_t total = 0;
  std::uint16_t tipo = 0;
  bool activo = false;

  EstadoArmado absorber(std::span<const std::uint8_t> trama, std::span<std::uint8_t> destino);
};

// The five request kinds; what each stands for is up to the two sides.
enum class TipoSolicitud : std::uint8_t { T1 = 1, T2, T3, T4, T5 };

// A request, viewing the bytes it was read from (or the caller's, when it is written).
struct SolicitudPuente {
  TipoSolicitud tipo = TipoSolicitud::T1;
  std::string_view texto_1;
  std::string_view texto_2;
  std::span<const std::uint8_t> cuerpo;
};

// A response, viewing the bytes it was read from (or the caller's).
struct RespuestaPuente {
  std::uint16_t codigo = 0;
  std::string_view texto;
  std::span<const std::uint8_t> cuerpo;
};

// The bytes written, or none (a text above 65,535 bytes or not UTF-8, or `destino` too short).
std::optional<std::size_t> escribir_solicitud_puente(std::span<std::uint8_t> destino,
                                                     const SolicitudPuente& s);
std::optional<SolicitudPuente> leer_solicitud_puente(std::span<const std::uint8_t> bytes);
std::optional<std::size_t> escribir_respuesta_puente(std::span<std::uint8_t> destino,
                                                     const RespuestaPuente& r);
std::optional<RespuestaPuente> leer_respuesta_puente(std::span<const std::uint8_t> bytes);

// The data's length as a little-endian 32-bit number, the data, then zero bytes up to the next
// multiple of 512. None when the length does not fit the 32-bit prefix.
std::optional<std::vector<std::uint8_t>> componer_registro(std::span<const std::uint8_t> datos);

struct Contexto {
  std::vector<std::string> textos;
  std::optional<Bytes32> dato_2;
  std::optional<Bytes32> dato_3;
  bool operator==(const Contexto&) const = default;
};

// The variants of AccionPropuesta and MensajeAsistente; name them through those two types
// (AccionPropuesta::Notar, MensajeAsistente::Consulta).
namespace accion {
struct CambiarConfiguracion {
  std::uint32_t valor = 0;
  bool operator==(const CambiarConfiguracion&) const = default;
};
struct Notar {
  Bytes32 valor{};
  bool operator==(const Notar&) const = default;
};
struct LanzarApp {
  Bytes32 valor{};
  bool operator==(const LanzarApp&) const = default;
};
struct InstalarApp {
  std::string valor;
  bool operator==(const InstalarApp&) const = default;
};
}  // namespace accion

// What an assistant proposes; the variant's index is the tag on the wire.
struct AccionPropuesta {
  using CambiarConfiguracion = accion::CambiarConfiguracion;
  using Notar = accion::Notar;
  using LanzarApp = accion::LanzarApp;
  using InstalarApp = accion::InstalarApp;
  std::variant<CambiarConfiguracion, Notar, LanzarApp, InstalarApp> variante;
  bool operator==(const AccionPropuesta&) const = default;
};

namespace mensaje {
struct Consulta {
  std::uint64_t numero = 0;
  std::string texto;
  Contexto contexto;
  bool operator==(const Consulta&) const = default;
};
struct Propuesta {
  std::uint64_t numero = 0;
  AccionPropuesta accion;
  std::string texto;
  float dato_4 = 0;
  bool operator==(const Propuesta&) const = default;
};
struct Error {
  std::uint64_t numero = 0;
  std::string texto;
  bool operator==(const Error&) const = default;
};
}  // namespace mensaje

// The assistant's wire message, in the compact record encoding.
struct MensajeAsistente {
  using Consulta = mensaje::Consulta;
  using Propuesta = mensaje::Propuesta;
  using Error = mensaje::Error;
  std::variant<Consulta, Propuesta, Error> variante;
  bool operator==(const MensajeAsistente&) const = default;

  // Fails only on a text that is not UTF-8.
  std::expected<std::vector<std::uint8_t>, ErrorCodec> serializar() const;
  // One message from the front of the bytes; what follows it is ignored.
  static std::expected<MensajeAsistente, ErrorCodec> deserializar(std::span<const std::uint8_t> bytes);
};

}  // namespace format::cable
