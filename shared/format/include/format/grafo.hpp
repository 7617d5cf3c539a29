#pragma once
// Trees and conflict values stored as objects of the content store, lists of cells, and the
// layouts of the messages the suite's signatures cover.
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "format/comun.hpp"
#include "format/tipos.hpp"

namespace format::grafo {

using Bytes = std::vector<std::uint8_t>;
template <class T>
using Resultado = std::expected<T, std::string_view>;

// The mode of a tree entry or a conflict term: one of five values, written as a varint.
enum class ModoEntrada : std::uint8_t { Modo0, Modo1, Modo2, Modo3, Modo4 };

struct EntradaArbol {
  std::string nombre;
  ModoEntrada modo = ModoEntrada::Modo0;
  Bytes32 objeto{};  // identifier of the object the entry points at
  bool operator==(const EntradaArbol&) const = default;
};

struct Arbol {
  static constexpr std::uint32_t kVersion = 1;
  std::uint32_t version = kVersion;
  std::vector<EntradaArbol> entradas;
  bool operator==(const Arbol&) const = default;

  Resultado<Bytes> serializar() const;
  // Version 1 only.
  static Resultado<Arbol> deserializar(std::span<const std::uint8_t> bytes);
};

// The tree of the entries as a stored object: entries sorted by name byte for byte (a stable
// sort, so equal names keep their order), one reference per entry in that order.
Resultado<tipos::Objeto> objeto_arbol(std::vector<EntradaArbol> entradas);

struct TerminoConflicto {
  ModoEntrada modo = ModoEntrada::Modo0;
  Bytes32 objeto{};
  bool operator==(const TerminoConflicto&) const = default;
};

// An odd combination of optional terms: `positivos` holds one item more than `negativos`. An
// absent item is an absent side and points at nothing.
struct ValorConflictuado {
  static constexpr std::uint32_t kVersion = 1;
  std::uint32_t version = kVersion;
  std::vector<std::optional<TerminoConflicto>> positivos;
  std::vector<std::optional<TerminoConflicto>> negativos;
  bool operator==(const ValorConflictuado&) const = default;

  bool invariante() const { return positivos.size() == negativos.size() + 1; }

  // Writes the value as it is, without testing the invariant.
  Resultado<Bytes> serializar() const;
  // Tests, after decoding, the version and then the invariant.
  static Resultado<ValorConflictuado> deserializar(std::span<const std::uint8_t> bytes);
  // Version 1: `negativos` [base], `positivos` [a, b].
  static ValorConflictuado de_tres(std::optional<TerminoConflicto> base, std::optional<TerminoConflicto> a,
                                   std::optional<TerminoConflicto> b);
};

// The value as a stored object; its references are the present `positivos`, then the present
// `negativos`, in order. Refuses a value that breaks the invariant.
Resultado<tipos::Objeto> objeto_conflicto(const ValorConflictuado& v);

struct CeldaOrvo {
  std::uint32_t dato_1 = 0;
  Bytes32 dato_2{};
  std::optional<Bytes32> dato_3;
  std::optional<std::int32_t> dato_4;
  bool dato_5 = false;
  bool operator==(const CeldaOrvo&) const = default;
};

// A count and the cells; no version.
Resultado<Bytes> serializar_celdas(std::span<const CeldaOrvo> celdas);
Resultado<std::vector<CeldaOrvo>> deserializar_celdas(std::span<const std::uint8_t> bytes);

// ---- signed messages: fixed-width little-endian numbers ----

// The domain bytes, `n` (8 bytes), `valor`: the domain's length + 40 bytes.
Bytes mensaje_a_firmar(std::span<const std::uint8_t> dominio, std::uint64_t n, const Bytes32& valor);
Bytes mensaje_a_firmar(std::string_view dominio, std::uint64_t n, const Bytes32& valor);
// `valor`, `n` (4 bytes): 36 bytes, with no domain tag.
Bytes mensaje_capacidad(const Bytes32& valor, std::uint32_t n);
// "pelko-key-rotation" 01, the two values, `n` (8 bytes): 91 bytes.
Bytes mensaje_rotacion_clave(const Bytes32& primero, const Bytes32& segundo, std::uint64_t n);
// "pelko-revocation" 01, `valor`, `a` (1 byte), `b` (8 bytes), then 00, or 01 and `c` (8 bytes):
// 59 or 67 bytes.
Bytes mensaje_revocacion_clave(const Bytes32& valor, std::uint8_t a, std::uint64_t b, std::optional<std::uint64_t> c);

}  // namespace format::grafo
