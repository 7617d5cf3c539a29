/*
 * Encodes channel, object, manifest, superblock and configuration records to bytes, decodes them
 * again, and looks up service classes by number or name. Each serializar hands codificar a lambda
 * that writes the fields, directly or through serializar_128, and the matching deserializar reads
 * them back through decodificar. The bytes carry no field names, so both sides must visit the
 * fields in the same order and with the same widths. Version and name limits are tested on the
 * decoded record, after the whole of it has been read. SelloEpoca also builds a separate
 * fixed-width message, which its hash digests.
 */
#include "format/tipos.hpp"

#include <algorithm>

#include "registros.hpp"

namespace format::tipos {

using interno::Escritor;
using interno::Lector;

namespace {

// Fewest bytes an encoded entry can take: 1 for the length of an empty text, 32 fixed, 6 for six
// one-byte u32 values, 1 for an absent option, 1 for dato_10 and 1 for the last absent option, 42
// in all. A field added to EntradaApp changes this sum.
constexpr std::size_t kMinEntradaApp = 1 + 32 + 6 + 1 + 1 + 1;

void escribir(Escritor& w, const EntradaApp& e) {
  auto m = w.en("struct EntradaApp");
  w.texto(e.dato_1);
  w.fijo(e.dato_2);
  w.u32(e.dato_3);
  w.u32(e.dato_4);
  w.u32(e.dato_5);
  w.u32(e.dato_6);
  w.u32(e.dato_7);
  w.u32(e.dato_8);
  w.arreglo_opcional(e.dato_9);
  w.u32(e.dato_10);
  w.arreglo_opcional(e.dato_11);
}

// Fills an entry that already sits in the caller's vector, so a read that fails midway can leave
// it partly filled.
void leer_entrada(Lector& l, EntradaApp& e) {
  auto m = l.en("struct EntradaApp");
  e.dato_1 = l.texto();
  e.dato_2 = l.arreglo<32>();
  e.dato_3 = l.u32();
  e.dato_4 = l.u32();
  e.dato_5 = l.u32();
  e.dato_6 = l.u32();
  e.dato_7 = l.u32();
  e.dato_8 = l.u32();
  e.dato_9 = l.arreglo_opcional<32>();
  e.dato_10 = l.u32();
  e.dato_11 = l.arreglo_opcional<32>();
}

void escribir(Escritor& w, const SelloEpoca& s) {
  w.u64(s.dato_1);
  w.u64(s.dato_2);
  w.fijo(s.dato_3);
  w.u64(s.dato_4);
  w.fijo(s.dato_5);
  w.fijo(s.dato_6);
  w.fijo(s.firma);
}

// Runs only after SuperBloque::deserializar has read a set option flag; the seal's own bytes have
// no mark to show where it starts.
SelloEpoca leer_sello(Lector& l) {
  auto m = l.en("struct SelloEpoca");
  SelloEpoca s;
  s.dato_1 = l.u64();
  s.dato_2 = l.u64();
  s.dato_3 = l.arreglo<32>();
  s.dato_4 = l.u64();
  s.dato_5 = l.arreglo<32>();
  s.dato_6 = l.arreglo<32>();
  s.firma = l.arreglo<64>();
  return s;
}

struct ClaseServicio {
  std::uint32_t valor;
  std::string_view nombre;
};
// Each value is a different single bit, but both lookups compare for equality, so a combination
// such as 0x300 matches no row. Numbers and names must stay unique, because the first match wins.
constexpr std::array<ClaseServicio, 5> kClases = {{
    {0x100, "dns"},
    {0x200, "tls-certs"},
    {0x400, "random"},
    {0x800, "tz"},
    {0x1000, "syslog"},
}};

}  // namespace

// ---- Canal ----

Resultado<Bytes> Canal::serializar() const {
  // Refused before anything is written, with the same limit that deserializar applies. The size is
  // in bytes, not characters, and a name of exactly kNombreMax bytes passes.
  if (nombre.size() > kNombreMax) return std::unexpected("canal :: nombre demasiado largo");
  return interno::codificar("canal :: serializacion fallida", [&](Escritor& w) {
    auto m = w.en("struct Canal");
    w.u32(version);
    w.texto(nombre);
    w.fijo(dato_3);
    w.cuenta(raices.size());
    for (const auto& r : raices) interno::escribir(w, r);
  });
}

Resultado<Canal> Canal::deserializar(std::span<const std::uint8_t> bytes) {
  auto c = interno::decodificar<Canal>("canal :: deserializacion fallida", bytes, [](Lector& l) {
    auto m = l.en("struct Canal");
    Canal c;
    c.version = l.u32();
    c.nombre = l.texto();
    c.dato_3 = l.arreglo<32>();
    const std::size_t n = l.cuenta(interno::kMinRaizFirmada);
    c.raices.reserve(n);
    // The fallo test ends the loop at the first failed read; without it a large count would keep
    // appending empty roots after the input ran out.
    for (std::size_t i = 0; i < n && !l.fallo(); ++i) c.raices.push_back(interno::leer_raiz_firmada(l));
    return c;
  });
  // A decoding error must leave here, since the checks below dereference c.
  if (!c) return c;
  // Compared only after a full decode, so bytes laid out differently may fail with the general
  // decoding error before this one is reached.
  if (c->version != kVersion) return std::unexpected("canal :: version de format desconocida");
  if (c->nombre.size() > kNombreMax) return std::unexpected("canal :: nombre excede el techo");
  return c;
}

// ---- Objeto ----

Resultado<Bytes> Objeto::serializar() const {
  return interno::codificar("objeto :: serializacion fallida", [&](Escritor& w) {
    w.bytes(dato_1);
    w.cuenta(dato_2.size());
    for (const auto& d : dato_2) w.fijo(d);
  });
}

Resultado<Objeto> Objeto::deserializar(std::span<const std::uint8_t> bytes) {
  return interno::decodificar<Objeto>("objeto :: deserializacion fallida", bytes, [](Lector& l) {
    auto m = l.en("struct Objeto");
    Objeto o;
    o.dato_1 = l.bytes();
    // An element is 32 raw bytes with no prefix of its own, so 32 is its exact size and not just a
    // minimum.
    const std::size_t n = l.cuenta(32);
    o.dato_2.reserve(n);
    for (std::size_t i = 0; i < n && !l.fallo(); ++i) o.dato_2.push_back(l.arreglo<32>());
    return o;
  });
}

// ---- Manifiesto ----

Resultado<Bytes> Manifiesto::serializar() const {
  return interno::codificar("manifiesto :: serializacion fallida", [&](Escritor& w) {
    auto m = w.en("struct Manifiesto");
    w.u32(version);
    w.cuenta(entradas.size());
    for (const auto& e : entradas) escribir(w, e);
    w.arreglo_opcional(dato_3);
    w.arreglo_opcional(dato_4);
    w.arreglo_opcional(dato_5);
  }, 8 + entradas.size() * 64);
}

Resultado<Manifiesto> Manifiesto::deserializar(std::span<const std::uint8_t> bytes) {
  auto r = interno::decodificar<Manifiesto>("manifiesto :: deserializacion fallida", bytes, [](Lector& l) {
    auto m = l.en("struct Manifiesto");
    Manifiesto mf;
    mf.version = l.u32();
    const std::size_t n = l.cuenta(kMinEntradaApp);
    mf.entradas.reserve(n);
    // The entry is built at the back of the vector and then filled in place, which saves moving a
    // finished one in.
    for (std::size_t i = 0; i < n && !l.fallo(); ++i) leer_entrada(l, mf.entradas.emplace_back());
    mf.dato_3 = l.arreglo_opcional<32>();
    mf.dato_4 = l.arreglo_opcional<32>();
    mf.dato_5 = l.arreglo_opcional<32>();
    return mf;
  });
  // Testing r first lets a decoding failure pass through with its own text.
  if (r && r->version != kVersion) return std::unexpected("manifiesto :: version de format desconocida");
  return r;
}

// ---- SelloEpoca ----

std::array<std::uint8_t, SelloEpoca::kTamanoMensaje> SelloEpoca::mensaje() const {
  // Unlike escribir, this layout has fixed widths: 17 label bytes, 2 constant bytes, three 8-byte
  // integers and three 32-byte arrays, 17 + 2 + 24 + 96 = 139. kTamanoMensaje has to agree,
  // because p advances without a bounds check. The firma field stays out, so setting it changes
  // neither the message nor the hash.
  constexpr std::string_view kDominio = "orvo::sello-epoca";
  std::array<std::uint8_t, kTamanoMensaje> m{};
  std::size_t p = 0;
  const auto fijo = [&](std::span<const std::uint8_t> b) {
    std::copy(b.begin(), b.end(), m.begin() + static_cast<std::ptrdiff_t>(p));
    p += b.size();
  };
  // Puts the lowest byte first on any host: 0x0102 becomes 02 01 and six zeros.
  const auto le64 = [&](std::uint64_t v) {
    for (int i = 0; i < 8; ++i) m[p++] = static_cast<std::uint8_t>(v >> (8 * i));
  };
  for (char c : kDominio) m[p++] = static_cast<std::uint8_t>(c);
  m[p++] = 0x01;
  m[p++] = 0x00;
  le64(dato_1);
  le64(dato_2);
  fijo(dato_3);
  le64(dato_4);
  fijo(dato_5);
  fijo(dato_6);
  return m;
}

base::Digest SelloEpoca::hash() const {
  const auto m = mensaje();
  return base::blake3(std::span<const std::uint8_t>(m));
}

// ---- SuperBloque ----

Resultado<Bytes> SuperBloque::serializar() const {
  return interno::codificar("superbloque :: serializacion fallida", [&](Escritor& w) {
    w.fijo(dato_1);
    w.u32(dato_2);
    w.u64(dato_3);
    w.u64(dato_4);
    w.arreglo_opcional(dato_5);
    w.arreglo_opcional(dato_6);
    w.u64(dato_7);
    w.u64(dato_8);
    // The flag is written even when there is no seal, because the reader always consumes it before
    // deciding whether to call leer_sello.
    w.opcion(sello.has_value());
    if (sello) escribir(w, *sello);
  });
}

Resultado<SuperBloque> SuperBloque::deserializar(std::span<const std::uint8_t> bytes) {
  return interno::decodificar<SuperBloque>("superbloque :: deserializacion fallida", bytes, [](Lector& l) {
    auto m = l.en("struct SuperBloque");
    SuperBloque s;
    s.dato_1 = l.arreglo<8>();
    s.dato_2 = l.u32();
    s.dato_3 = l.u64();
    s.dato_4 = l.u64();
    s.dato_5 = l.arreglo_opcional<32>();
    s.dato_6 = l.arreglo_opcional<32>();
    s.dato_7 = l.u64();
    s.dato_8 = l.u64();
    if (l.opcion()) s.sello = leer_sello(l);
    return s;
  });
}

// ---- Configuracion ----

Resultado<Bytes> Configuracion::serializar() const {
  return interno::codificar("configuracion :: serializacion fallida", [&](Escritor& w) {
    w.u32(version);
    w.u16(dato_2);
    w.fijo(dato_3);
  });
}

Resultado<Configuracion> Configuracion::deserializar(std::span<const std::uint8_t> bytes) {
  auto r = interno::decodificar<Configuracion>("configuracion :: deserializacion fallida", bytes,
                                               [](Lector& l) {
                                                 auto m = l.en("struct Configuracion");
                                                 Configuracion c;
                                                 c.version = l.u32();
                                                 c.dato_2 = l.u16();
                                                 c.dato_3 = l.arreglo<20>();
                                                 return c;
                                               });
  if (r && r->version != kVersion) return std::unexpected("configuracion :: version de format desconocida");
  return r;
}

// ---- ManifiestoFirmado ----

Resultado<Bytes> ManifiestoFirmado::serializar() const {
  return interno::serializar_128(*this, "manifiesto_firmado :: serializacion fallida");
}

Resultado<ManifiestoFirmado> ManifiestoFirmado::deserializar(std::span<const std::uint8_t> bytes) {
  return interno::deserializar_128<ManifiestoFirmado>(bytes, "manifiesto_firmado :: deserializacion fallida",
                                                      "struct ManifiestoFirmado");
}

// ---- service classes ----

std::optional<std::string_view> nombre_de_clase_servicio(std::uint32_t clase) {
  for (const auto& c : kClases) {
    // The view points into a string literal of kClases, so it stays valid for the whole run.
    if (c.valor == clase) return c.nombre;
  }
  return std::nullopt;
}

// The match is exact and case-sensitive: "tz" gives 0x800, "TZ" gives nullopt.
std::optional<std::uint32_t> clase_servicio_desde_nombre(std::string_view nombre) {
  for (const auto& c : kClases) {
    if (c.nombre == nombre) return c.valor;
  }
  return std::nullopt;
}

}  // namespace format::tipos
