/*
 * Turns codec failures into readable text, debug records and fixed-text errors, and holds the two
 * writer checks that can record a failure. Ruta::error copies the path of open records at the
 * moment of failure, and to_string prints that copy outermost first.
 */
#include "codec_interno.hpp"

#include <algorithm>

#include "base/log.hpp"
#include "base/unicode.hpp"

namespace format {

std::string to_string(const ErrorCodec& e) {
  std::string s;
  for (std::size_t i = 0; i < e.profundidad && i < ErrorCodec::kProfundidad; ++i) {
    if (i > 0) s += " > ";
    s += e.ruta[i];
  }
  if (!s.empty()) s += ": ";
  s += base::codec::to_string(e.causa);
  s += " at byte ";
  s += std::to_string(e.posicion);
  return s;
}

namespace interno {

ErrorCodec Ruta::error(base::codec::DecodeError causa, std::size_t posicion) const {
  ErrorCodec e;
  e.causa = causa;
  e.posicion = posicion;
  // Ruta goes on counting levels past kProfundidad without storing their names, so the depth is
  // clamped before the copy; the innermost names are the ones lost.
  e.profundidad = std::min(n_, ErrorCodec::kProfundidad);
  std::copy_n(nombres_.begin(), e.profundidad, e.ruta.begin());
  return e;
}

void registrar(std::string_view que, const ErrorCodec& detalle) {
  if (base::log::enabled()) base::log::debug("format", que, {{"detalle", to_string(detalle)}});
}

std::unexpected<std::string_view> fallo(std::string_view texto, const ErrorCodec& detalle) {
  registrar(texto, detalle);
  return std::unexpected(texto);
}

void Escritor::texto(std::string_view s) {
  if (error_) return;
  if (!base::is_valid_utf8(s)) {
    error_ = ruta_.error(base::codec::DecodeError::InvalidUtf8, out_.size());
    return;
  }
  w_.text(s);
}

void Escritor::variante(std::uint32_t i, std::uint32_t ultima) {
  if (error_) return;
  if (i > ultima) {
    // Must stay open until the error is built, so that the path ends in this level.
    auto m = en("variant identifier");
    error_ = ruta_.error(base::codec::DecodeError::BadVariant, out_.size());
    return;
  }
  w_.variant(i);
}

}  // namespace interno
}  // namespace format
