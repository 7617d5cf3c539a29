/*
 * Gives trees, conflicts and cells their stored form, and lays out the byte strings of signed
 * messages. objeto_arbol and objeto_conflicto pair the encoded bytes, in dato_1, with the
 * identifiers those bytes mention, in dato_2, both in the same order. Decoded trees and conflicts
 * are checked for their version, and conflicts also for their invariant. The message builders work
 * apart from the codec: they append raw bytes and fixed-width little-endian numbers, and have no
 * failure to report.
 */
#include "format/grafo.hpp"

#include <algorithm>

#include "codec_interno.hpp"

namespace format::grafo {

using interno::Escritor;
using interno::Lector;

namespace {

// The length of an empty name, the mode's tag and the object: 34 bytes at least.
constexpr std::size_t kMinEntradaArbol = 1 + 1 + 32;
// An absent term is its option tag alone.
constexpr std::size_t kMinTerminoOpcional = 1;
// At least 36 bytes: a small dato_1, dato_2, the tags of absent dato_3 and dato_4, and dato_5.
constexpr std::size_t kMinCelda = 1 + 32 + 1 + 1 + 1;

void escribir_modo(Escritor& w, ModoEntrada m) {
  auto mm = w.en("enum ModoEntrada");
  // The bound is inclusive: a mode cast from 5 fails the encoding with BadVariant. A new mode
  // needs this 4 raised here and in leer_modo together.
  w.variante(static_cast<std::uint32_t>(m), 4);
}

ModoEntrada leer_modo(Lector& l) {
  auto m = l.en("enum ModoEntrada");
  // After a failure variante yields 0, so the cast gives the mode numbered 0; the caller's record
  // is discarded then anyway.
  return static_cast<ModoEntrada>(l.variante(4));
}

void escribir(Escritor& w, const EntradaArbol& e) {
  auto m = w.en("struct EntradaArbol");
  w.texto(e.nombre);
  escribir_modo(w, e.modo);
  w.fijo(e.objeto);
}

void escribir_terminos(Escritor& w, const std::vector<std::optional<TerminoConflicto>>& ts) {
  w.cuenta(ts.size());
  for (const auto& t : ts) {
    w.opcion(t.has_value());
    if (t) {
      escribir_modo(w, t->modo);
      w.fijo(t->objeto);
    }
  }
}

std::vector<std::optional<TerminoConflicto>> leer_terminos(Lector& l) {
  const std::size_t n = l.cuenta(kMinTerminoOpcional);
  std::vector<std::optional<TerminoConflicto>> ts;
  ts.reserve(n);
  for (std::size_t i = 0; i < n && !l.fallo(); ++i) {
    if (!l.opcion()) {
      // An absent term keeps its place as an empty optional, so the number and order of terms
      // survive a round trip.
      ts.emplace_back();
      continue;
    }
    // Opened after the option tag is read, so a bad tag is reported under the enclosing record and
    // not under a term.
    auto m = l.en("struct TerminoConflicto");
    TerminoConflicto t;
    t.modo = leer_modo(l);
    t.objeto = l.arreglo<32>();
    ts.emplace_back(t);
  }
  return ts;
}

// Absent terms add nothing and repeated objects are kept, so refs can be shorter than the list of
// terms but never loses a mention.
void agregar_referencias(std::vector<Bytes32>& refs, const std::vector<std::optional<TerminoConflicto>>& ts) {
  for (const auto& t : ts) {
    if (t) refs.push_back(t->objeto);
  }
}

constexpr std::string_view kArbolSer = "arbol :: serializacion fallida";
constexpr std::string_view kConflictoSer = "conflicto :: serializacion fallida";
constexpr std::string_view kInvariante = "conflicto :: invariante impar violado";

}  // namespace

// ---- trees ----

Resultado<Bytes> Arbol::serializar() const {
  // Entries are written in the order they are held; the sorting by name is done in objeto_arbol
  // alone.
  return interno::codificar(kArbolSer, [&](Escritor& w) {
    auto m = w.en("struct Arbol");
    w.u32(version);
    w.cuenta(entradas.size());
    for (const auto& e : entradas) escribir(w, e);
  });
}

Resultado<Arbol> Arbol::deserializar(std::span<const std::uint8_t> bytes) {
  auto r = interno::decodificar<Arbol>("arbol :: deserializacion fallida", bytes, [](Lector& l) {
    auto m = l.en("struct Arbol");
    Arbol a;
    a.version = l.u32();
    const std::size_t n = l.cuenta(kMinEntradaArbol);
    a.entradas.reserve(n);
    for (std::size_t i = 0; i < n && !l.fallo(); ++i) {
      auto me = l.en("struct EntradaArbol");
      EntradaArbol e;
      e.nombre = l.texto();
      e.modo = leer_modo(l);
      e.objeto = l.arreglo<32>();
      a.entradas.push_back(std::move(e));
    }
    return a;
  });
  // The version is compared after a full decode, so a codec failure takes precedence over this
  // text.
  if (r && r->version != kVersion) return std::unexpected("arbol :: version de format desconocida");
  return r;
}

Resultado<tipos::Objeto> objeto_arbol(std::vector<EntradaArbol> entradas) {
  // The entries stay where they are; only pointers to them are sorted. std::string_view compares
  // its bytes as unsigned char, so this is the byte order with a prefix first.
  std::vector<const EntradaArbol*> orden(entradas.size());
  for (std::size_t i = 0; i < entradas.size(); ++i) orden[i] = &entradas[i];
  // Names "b", "ab" and "a" come out as "a", "ab", "b". Entries with equal names are all kept, in
  // the order the caller gave them, which is what the stable sort is for: the same input order
  // gives the same bytes.
  std::stable_sort(orden.begin(), orden.end(), [](const EntradaArbol* a, const EntradaArbol* b) {
    return std::string_view(a->nombre) < std::string_view(b->nombre);
  });
  tipos::Objeto o;
  o.dato_2.reserve(orden.size());
  // Follows the sorted order, so the reference at index i belongs to the entry encoded at index i.
  for (const auto* e : orden) o.dato_2.push_back(e->objeto);
  // Repeats the layout of Arbol::serializar over the sorted pointers, so a change to either must
  // be made in both for Arbol::deserializar to read the result. The reserved size is an estimate:
  // 48 bytes per entry leaves 14 for the name after the fixed 34, and longer names only make the
  // buffer grow.
  auto bytes = interno::codificar(kArbolSer, [&](Escritor& w) {
    auto m = w.en("struct Arbol");
    w.u32(Arbol::kVersion);
    w.cuenta(orden.size());
    for (const auto* e : orden) escribir(w, *e);
  }, 2 + orden.size() * 48);
  if (!bytes) return std::unexpected(bytes.error());
  o.dato_1 = std::move(*bytes);
  return o;
}

// ---- conflicts ----

Resultado<Bytes> ValorConflictuado::serializar() const {
  return interno::codificar(kConflictoSer, [&](Escritor& w) {
    auto m = w.en("struct ValorConflictuado");
    w.u32(version);
    escribir_terminos(w, positivos);
    escribir_terminos(w, negativos);
  });
}

Resultado<ValorConflictuado> ValorConflictuado::deserializar(std::span<const std::uint8_t> bytes) {
  auto r = interno::decodificar<ValorConflictuado>("conflicto :: deserializacion fallida", bytes,
                                                   [](Lector& l) {
                                                     auto m = l.en("struct ValorConflictuado");
                                                     ValorConflictuado v;
                                                     v.version = l.u32();
                                                     v.positivos = leer_terminos(l);
                                                     v.negativos = leer_terminos(l);
                                                     return v;
                                                   });
  if (!r) return r;
  // Tested before the invariant, so a record that breaks both is reported as an unknown version.
  if (r->version != kVersion) return std::unexpected("conflicto :: version de format desconocida");
  if (!r->invariante()) return std::unexpected(kInvariante);
  return r;
}

// The two sides become the positive terms and the base the single negative one. An absent argument
// stays as an empty term: with no base, the lists still hold two terms and one.
ValorConflictuado ValorConflictuado::de_tres(std::optional<TerminoConflicto> base, std::optional<TerminoConflicto> a,
                                             std::optional<TerminoConflicto> b) {
  ValorConflictuado v;
  v.positivos = {a, b};
  v.negativos = {base};
  return v;
}

Resultado<tipos::Objeto> objeto_conflicto(const ValorConflictuado& v) {
  // serializar does not test the invariant, so without this check an object could be built that
  // deserializar refuses.
  if (!v.invariante()) return std::unexpected(kInvariante);
  tipos::Objeto o;
  agregar_referencias(o.dato_2, v.positivos);
  // Positive terms come first, as in the encoding. For a conflict with sides X and Y and no base,
  // dato_2 is X, Y.
  agregar_referencias(o.dato_2, v.negativos);
  auto bytes = v.serializar();
  if (!bytes) return std::unexpected(bytes.error());
  o.dato_1 = std::move(*bytes);
  return o;
}

// ---- cells ----

Resultado<Bytes> serializar_celdas(std::span<const CeldaOrvo> celdas) {
  // The list starts directly with its count, with no version before it.
  return interno::codificar("celdas :: serializacion fallida", [&](Escritor& w) {
    w.cuenta(celdas.size());
    for (const auto& c : celdas) {
      w.u32(c.dato_1);
      w.fijo(c.dato_2);
      w.arreglo_opcional(c.dato_3);
      // The tag and value are written by hand, as the writer has no helper for an optional i32;
      // the reader mirrors this with opcion and i32.
      w.opcion(c.dato_4.has_value());
      if (c.dato_4) w.i32(*c.dato_4);
      w.booleano(c.dato_5);
    }
  });
}

Resultado<std::vector<CeldaOrvo>> deserializar_celdas(std::span<const std::uint8_t> bytes) {
  return interno::decodificar<std::vector<CeldaOrvo>>("celdas :: deserializacion fallida", bytes,
                                                      [](Lector& l) {
                                                        const std::size_t n = l.cuenta(kMinCelda);
                                                        std::vector<CeldaOrvo> cs;
                                                        cs.reserve(n);
                                                        for (std::size_t i = 0; i < n && !l.fallo(); ++i) {
                                                          auto m = l.en("struct CeldaOrvo");
                                                          CeldaOrvo c;
                                                          c.dato_1 = l.u32();
                                                          c.dato_2 = l.arreglo<32>();
                                                          c.dato_3 = l.arreglo_opcional<32>();
                                                          if (l.opcion()) c.dato_4 = l.i32();
                                                          c.dato_5 = l.booleano();
                                                          cs.push_back(c);
                                                        }
                                                        return cs;
                                                      });
}

// ---- signed messages ----

Bytes mensaje_a_firmar(std::span<const std::uint8_t> dominio, std::uint64_t n, const Bytes32& valor) {
  Bytes m;
  // The 40 bytes are the 8 of n and the 32 of valor. The domain goes in without a length or
  // separator, so a 5-byte domain gives 45 bytes, and n of 258 is written as 02 01 and six zeros.
  m.reserve(dominio.size() + 40);
  interno::poner(m, dominio);
  interno::poner_le(m, n, 8);
  interno::poner(m, valor);
  return m;
}

Bytes mensaje_a_firmar(std::string_view dominio, std::uint64_t n, const Bytes32& valor) {
  return mensaje_a_firmar(
      std::span(reinterpret_cast<const std::uint8_t*>(dominio.data()), dominio.size()), n, valor);
}

Bytes mensaje_capacidad(const Bytes32& valor, std::uint32_t n) {
  Bytes m;
  // 32 bytes of valor and 4 of n, with no tag in front.
  m.reserve(36);
  interno::poner(m, valor);
  interno::poner_le(m, n, 4);
  return m;
}

Bytes mensaje_rotacion_clave(const Bytes32& primero, const Bytes32& segundo, std::uint64_t n) {
  // 91 is the 18-byte text, its 01, two 32-byte values and an 8-byte number. Swapping primero and
  // segundo gives a different message.
  Bytes m = interno::mensaje_con_etiqueta("pelko-key-rotation", 91);
  interno::poner(m, primero);
  interno::poner(m, segundo);
  interno::poner_le(m, n, 8);
  return m;
}

Bytes mensaje_revocacion_clave(const Bytes32& valor, std::uint8_t a, std::uint64_t b, std::optional<std::uint64_t> c) {
  // 67 is the size with c present: 16 of text, the 01, 32, 1, 8, then a 01 and 8 more. Without c
  // the message ends in a single 00 and has 59 bytes.
  Bytes m = interno::mensaje_con_etiqueta("pelko-revocation", 67);
  interno::poner(m, valor);
  m.push_back(a);
  interno::poner_le(m, b, 8);
  interno::poner_opcional_le64(m, c);
  return m;
}

}  // namespace format::grafo
