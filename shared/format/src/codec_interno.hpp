#pragma once
// The record modules' reader and writer over base::codec. Both stop at the first failure and
// keep it, with the path of records being handled, so a record's reader or writer is one straight
// run over its fields; after a failure every further read yields a zero value and every write
// does nothing, so loops over counts end at once.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/blake3.hpp"
#include "base/codec.hpp"
#include "format/comun.hpp"

namespace format::interno {

using Bytes = std::vector<std::uint8_t>;

// The records currently being read or written, innermost last.
class Ruta {
 public:
  // Names one level for as long as it lives.
  class Marco {
   public:
    Marco(Ruta& r, std::string_view d) : r_(r) { r_.entrar(d); }
    ~Marco() { r_.salir(); }
    Marco(const Marco&) = delete;
    Marco& operator=(const Marco&) = delete;

   private:
    Ruta& r_;
  };

  ErrorCodec error(base::codec::DecodeError causa, std::size_t posicion) const;

 private:
  void entrar(std::string_view d) {
    if (n_ < ErrorCodec::kProfundidad) nombres_[n_] = d;
    ++n_;
  }
  void salir() { --n_; }

  std::array<std::string_view, ErrorCodec::kProfundidad> nombres_{};
  std::size_t n_ = 0;
};

class Lector {
 public:
  explicit Lector(std::span<const std::uint8_t> in) : r_(in) {}

  [[nodiscard]] Ruta::Marco en(std::string_view descripcion) { return Ruta::Marco(ruta_, descripcion); }

  bool fallo() const { return error_.has_value(); }
  const ErrorCodec& error() const { return *error_; }

  std::uint8_t u8() { return tomar(r_.u8()); }
  bool booleano() { return tomar(r_.boolean()); }
  std::uint16_t u16() { return tomar(r_.u16()); }
  std::uint32_t u32() { return tomar(r_.u32()); }
  std::uint64_t u64() { return tomar(r_.u64()); }
  std::int32_t i32() { return tomar(r_.i32()); }
  float f32() { return tomar(r_.f32()); }
  std::string texto() { return tomar(r_.text()); }
  Bytes bytes() { return tomar(r_.bytes()); }
  bool opcion() { return tomar(r_.option_tag()); }
  std::uint32_t variante(std::uint32_t ultima) {
    auto m = en("variant identifier");
    return tomar(r_.variant(ultima));
  }
  // A count of items taking at least `min_bytes` bytes each (see base::codec::Reader::count).
  std::size_t cuenta(std::size_t min_bytes) { return tomar(r_.count(min_bytes)); }
  template <std::size_t N>
  std::array<std::uint8_t, N> arreglo() {
    return tomar(r_.array<N>());
  }
  template <std::size_t N>
  std::optional<std::array<std::uint8_t, N>> arreglo_opcional() {
    if (!opcion()) return std::nullopt;
    return arreglo<N>();
  }
  std::optional<std::uint64_t> u64_opcional() {
    if (!opcion()) return std::nullopt;
    return u64();
  }

  std::size_t posicion() const { return r_.position(); }

 private:
  template <class T>
  T tomar(base::codec::Result<T> r) {
    if (error_) return T{};
    if (!r) {
      error_ = ruta_.error(r.error(), r_.position());
      return T{};
    }
    return std::move(*r);
  }

  base::codec::Reader r_;
  Ruta ruta_;
  std::optional<ErrorCodec> error_;
};

class Escritor {
 public:
  explicit Escritor(Bytes& out) : out_(out), w_(out) {}

  [[nodiscard]] Ruta::Marco en(std::string_view descripcion) { return Ruta::Marco(ruta_, descripcion); }

  bool fallo() const { return error_.has_value(); }
  const ErrorCodec& error() const { return *error_; }

  void u8(std::uint8_t v) { w_.u8(v); }
  void booleano(bool v) { w_.boolean(v); }
  void u16(std::uint16_t v) { w_.u16(v); }
  void u32(std::uint32_t v) { w_.u32(v); }
  void u64(std::uint64_t v) { w_.u64(v); }
  void i32(std::int32_t v) { w_.i32(v); }
  void f32(float v) { w_.f32(v); }
  void cuenta(std::size_t n) { w_.count(n); }
  // Text that is not UTF-8 would write bytes no reader takes back: it fails the encoding.
  void texto(std::string_view s);
  void bytes(std::span<const std::uint8_t> b) { w_.bytes(b); }
  void fijo(std::span<const std::uint8_t> b) { w_.fixed(b); }
  void opcion(bool presente) { w_.option_tag(presente); }
  void variante(std::uint32_t i) { w_.variant(i); }
  // An index past the last variant (an enumeration value cast from a wrong number) would write
  // bytes no reader takes back: it fails the encoding.
  void variante(std::uint32_t i, std::uint32_t ultima);
  template <std::size_t N>
  void arreglo_opcional(const std::optional<std::array<std::uint8_t, N>>& v) {
    opcion(v.has_value());
    if (v) fijo(*v);
  }
  void u64_opcional(const std::optional<std::uint64_t>& v) {
    opcion(v.has_value());
    if (v) u64(*v);
  }

 private:
  Bytes& out_;
  base::codec::Writer w_;
  Ruta ruta_;
  std::optional<ErrorCodec> error_;
};

// One record from the front of `in` (the bytes after it are ignored).
template <class T, class Leer>
std::expected<T, ErrorCodec> decodificar(std::span<const std::uint8_t> in, Leer&& leer) {
  Lector l(in);
  T v = leer(l);
  if (l.fallo()) return std::unexpected(l.error());
  return v;
}

// `reserva`: the expected size, so a large record is not moved while it grows.
template <class Escribir>
std::expected<Bytes, ErrorCodec> codificar(Escribir&& escribir, std::size_t reserva = 0) {
  Bytes out;
  out.reserve(reserva);
  Escritor w(out);
  escribir(w);
  if (w.fallo()) return std::unexpected(w.error());
  return out;
}

// BLAKE3-256 of what `escribir` writes. The bytes go to a per-thread scratch buffer that keeps up
// to 64 KiB, so an identifier of a usual record costs no allocation once the thread has made one.
template <class Escribir>
std::expected<base::Digest, ErrorCodec> digerir(Escribir&& escribir) {
  thread_local Bytes scratch;
  scratch.clear();
  Escritor w(scratch);
  escribir(w);
  std::expected<base::Digest, ErrorCodec> r;
  if (w.fallo()) {
    r = std::unexpected(w.error());
  } else {
    r = base::blake3(std::span<const std::uint8_t>(scratch));
  }
  if (scratch.capacity() > (std::size_t{1} << 16)) Bytes().swap(scratch);
  return r;
}

// A record operation's failure: its fixed text for the caller, and the codec's detail for a
// debugging log (target "format", level Debug, field "detalle") when a log sink is installed.
std::unexpected<std::string_view> fallo(std::string_view texto, const ErrorCodec& detalle);
// Only the debugging log record, for records whose failures carry no text.
void registrar(std::string_view que, const ErrorCodec& detalle);

// Encodes or decodes with the record's texts in place of the codec's detail.
template <class Escribir>
std::expected<Bytes, std::string_view> codificar(std::string_view texto_fallo, Escribir&& escribir,
                                                 std::size_t reserva = 0) {
  auto r = codificar(std::forward<Escribir>(escribir), reserva);
  if (!r) return fallo(texto_fallo, r.error());
  return std::move(*r);
}
template <class T, class Leer>
std::expected<T, std::string_view> decodificar(std::string_view texto_fallo, std::span<const std::uint8_t> in,
                                               Leer&& leer) {
  auto r = decodificar<T>(in, std::forward<Leer>(leer));
  if (!r) return fallo(texto_fallo, r.error());
  return std::move(*r);
}

// For records whose failures are a tagged variant without texts (grants, errands): any codec
// failure is the variant's `Codificacion`.
template <class Error, class Codificacion, class T>
std::expected<T, Error> sin_detalle(std::expected<T, ErrorCodec> r) {
  if (!r) return std::unexpected(Error(Codificacion{}));
  return std::move(*r);
}

// Decodes a body-and-signature record (a codec failure is `Codificacion`, its detail logged under
// `que`), then applies its body's `validar`.
template <class T, class Error, class Codificacion, class Leer>
std::expected<T, Error> leer_y_validar(std::string_view que, std::span<const std::uint8_t> in, Leer&& leer) {
  auto r = decodificar<T>(in, std::forward<Leer>(leer));
  if (!r) {
    registrar(que, r.error());
    return std::unexpected(Error(Codificacion{}));
  }
  if (auto v = r->cuerpo.validar(); !v) return std::unexpected(v.error());
  return std::move(*r);
}

// Fixed-width little-endian numbers of the signed messages.
inline void poner_le(Bytes& out, std::uint64_t v, int ancho) {
  for (int i = 0; i < ancho; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
inline void poner(Bytes& out, std::span<const std::uint8_t> b) { out.insert(out.end(), b.begin(), b.end()); }
inline void poner(Bytes& out, std::string_view s) {
  out.insert(out.end(), reinterpret_cast<const std::uint8_t*>(s.data()),
             reinterpret_cast<const std::uint8_t*>(s.data()) + s.size());
}

// A signed message beginning with its tag (the ASCII text and 01), with room for `total` bytes.
inline Bytes mensaje_con_etiqueta(std::string_view etiqueta, std::size_t total) {
  Bytes m(etiqueta.begin(), etiqueta.end());
  m.push_back(0x01);
  m.reserve(total);
  return m;
}

// A text of a grant message: its byte length as a 32-bit number, then its bytes.
inline void poner_texto_le32(Bytes& out, std::string_view s) {
  poner_le(out, s.size(), 4);
  poner(out, s);
}
// An optional number of a signed message: 00, or 01 and the number in 8 bytes.
inline void poner_opcional_le64(Bytes& out, std::optional<std::uint64_t> v) {
  out.push_back(v ? 1 : 0);
  if (v) poner_le(out, *v, 8);
}

}  // namespace format::interno
