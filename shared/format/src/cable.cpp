/*
 * Builds and reads the byte layouts of the wire and bridge: frame headers, messages cut into
 * frames and joined again, requests, replies, padded records and the assistant message.
 * trocear_puente makes the frames that ArmadorPuente::absorber joins in the caller's buffer,
 * keeping its progress between calls. Requests and replies are flat layouts whose body runs to the
 * end of the input, so the reader must be given exactly the bytes written. The assistant message
 * goes through the compact record codec instead, with each writer matched by a reader that takes
 * the fields in the same order.
 */
#include "format/cable.hpp"

#include <algorithm>
#include <array>
#include <cstring>

#include "base/unicode.hpp"
#include "codec_interno.hpp"

namespace format::cable {

using interno::Bytes;
using interno::Escritor;
using interno::Lector;

base::Digest hash(std::span<const std::uint8_t> bytes) { return base::blake3(bytes); }

namespace {

// Writes the low `ancho` bytes of v, highest first: 0x0102 with width 2 gives 01 02. Bits above
// the width are dropped, so callers check lengths first.
void poner_be(std::uint8_t* p, std::uint64_t v, int ancho) {
  for (int i = 0; i < ancho; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * (ancho - 1 - i)));
}

std::uint64_t leer_be(const std::uint8_t* p, int ancho) {
  std::uint64_t v = 0;
  for (int i = 0; i < ancho; ++i) v = (v << 8) | p[i];
  return v;
}

bool utf8(std::string_view s) { return base::is_valid_utf8(s); }

// A view over the same bytes, valid only while they are.
std::string_view como_texto(std::span<const std::uint8_t> b) {
  return {reinterpret_cast<const char*>(b.data()), b.size()};
}

// memcpy must not be given a null pointer even for zero bytes, and an empty view may hold one. The
// caller has already checked that the destination has room.
void copiar(std::uint8_t* destino, std::string_view s) {
  if (!s.empty()) std::memcpy(destino, s.data(), s.size());
}
void copiar(std::uint8_t* destino, std::span<const std::uint8_t> b) {
  if (!b.empty()) std::memcpy(destino, b.data(), b.size());
}

}  // namespace

// Fills offsets 0 to 11: two mark bytes, the type in two bytes, the value in eight. Nothing is
// written when the room is too short.
std::optional<std::size_t> escribir_cabecera_cable(std::span<std::uint8_t> destino, std::uint8_t tipo,
                                                   std::uint64_t valor) {
  if (destino.size() < kCabeceraCable) return std::nullopt;
  destino[0] = 'A';
  destino[1] = 'S';
  poner_be(&destino[2], tipo, 2);
  poner_be(&destino[4], valor, 8);
  return kCabeceraCable;
}

std::optional<std::size_t> escribir_cabecera_puente(std::span<std::uint8_t> destino, std::uint8_t tipo,
                                                    std::uint64_t id, std::uint16_t indice,
                                                    std::uint16_t total) {
  // The fields fill offsets 0 to 15, the same places absorber reads them from.
  if (destino.size() < kCabeceraPuente) return std::nullopt;
  destino[0] = 'P';
  destino[1] = 'R';
  poner_be(&destino[2], tipo, 2);
  poner_be(&destino[4], id, 8);
  poner_be(&destino[12], indice, 2);
  poner_be(&destino[14], total, 2);
  return kCabeceraPuente;
}

std::optional<std::vector<std::vector<std::uint8_t>>> trocear_puente(std::uint8_t tipo, std::uint64_t id,
                                                                     std::span<const std::uint8_t> datos) {
  // Division rounded up: kCargaPorTrama + 1 bytes give two frames, the second carrying one byte.
  std::size_t n = (datos.size() + kCargaPorTrama - 1) / kCargaPorTrama;
  if (n > kTramasPorMensaje) return std::nullopt;
  // An empty message still travels as one frame with no payload, so that the receiver gets a
  // Completa of length 0.
  if (n == 0) n = 1;
  std::vector<std::vector<std::uint8_t>> tramas(n);
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t desde = kCargaPorTrama * i;
    const std::size_t hasta = std::min(datos.size(), kCargaPorTrama * (i + 1));
    const std::size_t c = hasta - std::min(desde, hasta);
    std::array<std::uint8_t, kCabeceraPuente> cabecera{};
    escribir_cabecera_puente(cabecera, tipo, id, static_cast<std::uint16_t>(i), static_cast<std::uint16_t>(n));
    const auto carga = datos.subspan(std::min(desde, datos.size()), c);
    // Reserved and appended rather than sized: the payload is written once, not zeroed first.
    auto& t = tramas[i];
    t.reserve(kCabeceraPuente + c);
    t.insert(t.end(), cabecera.begin(), cabecera.end());
    t.insert(t.end(), carga.begin(), carga.end());
  }
  return tramas;
}

// Takes the frames of one message at a time, strictly in order. The payloads gather in `destino`,
// so every call for a message must pass the same buffer with its contents untouched. For a total
// of 2, frame 0 gives Pendiente and frame 1 gives Completa with the joined length.
EstadoArmado ArmadorPuente::absorber(std::span<const std::uint8_t> trama, std::span<std::uint8_t> destino) {
  if (trama.size() < kCabeceraPuente || trama[0] != 'P' || trama[1] != 'R') return Descartada{};
  const auto t_tipo = static_cast<std::uint16_t>(leer_be(&trama[2], 2));
  const std::uint64_t t_id = leer_be(&trama[4], 8);
  const auto t_indice = static_cast<std::uint16_t>(leer_be(&trama[12], 2));
  const auto t_total = static_cast<std::uint16_t>(leer_be(&trama[14], 2));
  // Like a short frame or wrong marks, an unknown type is dropped without disturbing the message
  // in progress; a bad total, tested next, abandons it.
  if (t_tipo < 1 || t_tipo > 3) return Descartada{};
  if (t_total < 1 || t_total > kTramasPorMensaje) {
    activo = false;
    return Descartada{};
  }
  // Index 0 starts afresh whatever came before, so a sender can restart a message, and a
  // half-joined one is lost.
  if (t_indice == 0) {
    activo = true;
    tipo = t_tipo;
    id = t_id;
    total = t_total;
    siguiente = 0;
    llenado = 0;
  } else {
    if (!activo) return Descartada{};
    // A repeated, skipped or foreign frame ends the assembly. Later frames are then dropped until
    // one with index 0 arrives.
    if (t_tipo != tipo || t_id != id || t_total != total || t_indice != siguiente) {
      activo = false;
      return Descartada{};
    }
  }
  // Cannot wrap, as the header's length was tested at the top. A payload of 0 bytes is accepted
  // and still advances the index.
  const std::size_t p = trama.size() - kCabeceraPuente;
  // llenado never exceeds destino.size(), so the subtraction cannot wrap.
  if (llenado > destino.size() || p > destino.size() - llenado) {
    activo = false;
    return SinEspacio{};
  }
  copiar(destino.data() + llenado, trama.subspan(kCabeceraPuente));
  llenado += p;
  siguiente = static_cast<std::uint16_t>(t_indice + 1);
  // Going inactive here means a repeat of the last frame of a longer message is dropped, not
  // appended.
  if (siguiente == total) {
    activo = false;
    return Completa{tipo, id, llenado};
  }
  return Pendiente{};
}

std::optional<std::size_t> escribir_solicitud_puente(std::span<std::uint8_t> destino,
                                                     const SolicitudPuente& s) {
  const std::size_t l1 = s.texto_1.size();
  const std::size_t l2 = s.texto_2.size();
  // Each text's length is written in two bytes, so a longer one would be cut to its low 16 bits.
  if (l1 > 0xFFFF || l2 > 0xFFFF) return std::nullopt;
  // A text that is not UTF-8 would make a request no reader takes.
  if (!utf8(s.texto_1) || !utf8(s.texto_2)) return std::nullopt;
  // The 5 is the type byte and two lengths: texts of 2 and 1 bytes with a body of 4 need 12. The
  // body has no length of its own.
  const std::size_t necesario = l1 + l2 + 5 + s.cuerpo.size();
  if (destino.size() < necesario) return std::nullopt;
  std::uint8_t* p = destino.data();
  p[0] = static_cast<std::uint8_t>(s.tipo);
  poner_be(p + 1, l1, 2);
  copiar(p + 3, s.texto_1);
  poner_be(p + 3 + l1, l2, 2);
  copiar(p + 5 + l1, s.texto_2);
  copiar(p + 5 + l1 + l2, s.cuerpo);
  return necesario;
}

// The texts and body handed back are views into `b`, which must outlive them.
std::optional<SolicitudPuente> leer_solicitud_puente(std::span<const std::uint8_t> b) {
  if (b.size() < 5) return std::nullopt;
  if (b[0] < 1 || b[0] > 5) return std::nullopt;
  const std::size_t l1 = leer_be(&b[1], 2);
  // Guarantees that the second length, at offsets 3 + l1 and 4 + l1, lies inside the input before
  // it is read.
  if (b.size() < l1 + 5) return std::nullopt;
  const auto t1 = como_texto(b.subspan(3, l1));
  if (!utf8(t1)) return std::nullopt;
  const std::size_t l2 = leer_be(&b[3 + l1], 2);
  if (b.size() < l1 + l2 + 5) return std::nullopt;
  const auto t2 = como_texto(b.subspan(5 + l1, l2));
  if (!utf8(t2)) return std::nullopt;
  return SolicitudPuente{static_cast<TipoSolicitud>(b[0]), t1, t2, b.subspan(l1 + l2 + 5)};
}

std::optional<std::size_t> escribir_respuesta_puente(std::span<std::uint8_t> destino,
                                                     const RespuestaPuente& r) {
  const std::size_t l = r.texto.size();
  if (l > 0xFFFF || !utf8(r.texto)) return std::nullopt;
  // Two bytes of code and two of text length make the 4; as in a request, the body's length is not
  // written.
  const std::size_t necesario = l + r.cuerpo.size() + 4;
  if (destino.size() < necesario) return std::nullopt;
  std::uint8_t* p = destino.data();
  poner_be(p, r.codigo, 2);
  poner_be(p + 2, l, 2);
  copiar(p + 4, r.texto);
  copiar(p + 4 + l, r.cuerpo);
  return necesario;
}

std::optional<RespuestaPuente> leer_respuesta_puente(std::span<const std::uint8_t> b) {
  if (b.size() < 4) return std::nullopt;
  const std::size_t l = leer_be(&b[2], 2);
  if (b.size() < l + 4) return std::nullopt;
  const auto t = como_texto(b.subspan(4, l));
  if (!utf8(t)) return std::nullopt;
  // With l + 4 equal to the input's size the body is empty, which is accepted. Any code is taken
  // as it is.
  return RespuestaPuente{static_cast<std::uint16_t>(leer_be(&b[0], 2)), t, b.subspan(4 + l)};
}

// Puts a 4-byte length before the data and pads with zeros to a whole number of blocks; the length
// is what tells data from padding.
std::optional<std::vector<std::uint8_t>> componer_registro(std::span<const std::uint8_t> datos) {
  const std::size_t n = datos.size();
  if (static_cast<std::uint64_t>(n) > 0xFFFFFFFFull) return std::nullopt;
  // Rounds n + 4 up to a multiple of the block; if it already is one, no padding is added.
  const std::size_t tam = (n + 4 + kBloqueRegistro - 1) / kBloqueRegistro * kBloqueRegistro;
  // The data is appended rather than written over zeros, so each byte is written once.
  std::vector<std::uint8_t> r;
  r.reserve(tam);
  // Lowest byte first, unlike the big-endian frames above: a length of 300 is written 2C 01 00 00.
  for (int i = 0; i < 4; ++i) r.push_back(static_cast<std::uint8_t>(n >> (8 * i)));
  r.insert(r.end(), datos.begin(), datos.end());
  // Only ever lengthens, since tam is at least n + 4, and the bytes it adds are zero.
  r.resize(tam);
  return r;
}

// ---- the assistant message ----

namespace {

void escribir(Escritor& w, const Contexto& c) {
  auto m = w.en("struct Contexto");
  w.cuenta(c.textos.size());
  for (const auto& t : c.textos) w.texto(t);
  w.arreglo_opcional(c.dato_2);
  w.arreglo_opcional(c.dato_3);
}

Contexto leer_contexto(Lector& l) {
  auto m = l.en("struct Contexto");
  Contexto c;
  const std::size_t n = l.cuenta(1);
  c.textos.reserve(n);
  // A failed read is remembered by the reader, so the loop must ask for it; otherwise it would go
  // on adding texts up to the count.
  for (std::size_t i = 0; i < n && !l.fallo(); ++i) c.textos.push_back(l.texto());
  c.dato_2 = l.arreglo_opcional<32>();
  c.dato_3 = l.arreglo_opcional<32>();
  return c;
}

void escribir(Escritor& w, const AccionPropuesta& a) {
  auto m = w.en("enum AccionPropuesta");
  // The alternative's position in the variant is its tag on the wire, so reordering the
  // alternatives would change the encoding and no longer match leer_accion.
  w.variante(static_cast<std::uint32_t>(a.variante.index()));
  if (const auto* v = std::get_if<AccionPropuesta::CambiarConfiguracion>(&a.variante)) {
    w.u32(v->valor);
  } else if (const auto* v = std::get_if<AccionPropuesta::Notar>(&a.variante)) {
    w.fijo(v->valor);
  } else if (const auto* v = std::get_if<AccionPropuesta::LanzarApp>(&a.variante)) {
    w.fijo(v->valor);
  } else if (const auto* v = std::get_if<AccionPropuesta::InstalarApp>(&a.variante)) {
    auto mv = w.en("struct variant AccionPropuesta::InstalarApp");
    w.texto(v->valor);
  }
}

AccionPropuesta leer_accion(Lector& l) {
  auto m = l.en("enum AccionPropuesta");
  AccionPropuesta a;
  // 3 is the highest tag, handled by `default`. A new alternative needs this limit, a case here
  // and a branch in the writer.
  switch (l.variante(3)) {
    case 0: {
      // The level stays open until the end of the block, so a failure while reading the payload is
      // reported under this name.
      auto mv = l.en("struct variant AccionPropuesta::CambiarConfiguracion");
      a.variante = AccionPropuesta::CambiarConfiguracion{l.u32()};
      break;
    }
    case 1: {
      auto mv = l.en("struct variant AccionPropuesta::Notar");
      a.variante = AccionPropuesta::Notar{l.arreglo<32>()};
      break;
    }
    case 2: {
      auto mv = l.en("struct variant AccionPropuesta::LanzarApp");
      a.variante = AccionPropuesta::LanzarApp{l.arreglo<32>()};
      break;
    }
    default: {
      auto mv = l.en("struct variant AccionPropuesta::InstalarApp");
      a.variante = AccionPropuesta::InstalarApp{l.texto()};
      break;
    }
  }
  return a;
}

}  // namespace

std::expected<std::vector<std::uint8_t>, ErrorCodec> MensajeAsistente::serializar() const {
  return interno::codificar([&](Escritor& w) {
    auto m = w.en("enum MensajeAsistente");
    // Tags are 0 Consulta, 1 Propuesta and 2 Error, by position in the variant; deserializar
    // switches on the same numbers.
    w.variante(static_cast<std::uint32_t>(variante.index()));
    if (const auto* c = std::get_if<Consulta>(&variante)) {
      auto mv = w.en("struct variant MensajeAsistente::Consulta");
      w.u64(c->numero);
      w.texto(c->texto);
      escribir(w, c->contexto);
    } else if (const auto* p = std::get_if<Propuesta>(&variante)) {
      auto mv = w.en("struct variant MensajeAsistente::Propuesta");
      w.u64(p->numero);
      escribir(w, p->accion);
      w.texto(p->texto);
      w.f32(p->dato_4);
    } else if (const auto* e = std::get_if<Error>(&variante)) {
      auto mv = w.en("struct variant MensajeAsistente::Error");
      w.u64(e->numero);
      w.texto(e->texto);
    }
  });
}

std::expected<MensajeAsistente, ErrorCodec> MensajeAsistente::deserializar(std::span<const std::uint8_t> bytes) {
  return interno::decodificar<MensajeAsistente>(bytes, [](Lector& l) {
    auto m = l.en("enum MensajeAsistente");
    MensajeAsistente msg;
    switch (l.variante(2)) {
      case 0: {
        auto mv = l.en("struct variant MensajeAsistente::Consulta");
        Consulta c;
        c.numero = l.u64();
        c.texto = l.texto();
        c.contexto = leer_contexto(l);
        msg.variante = std::move(c);
        break;
      }
      case 1: {
        auto mv = l.en("struct variant MensajeAsistente::Propuesta");
        Propuesta p;
        // One statement per field fixes the reading order, which must be that of serializar:
        // number, action, text, dato_4.
        p.numero = l.u64();
        p.accion = leer_accion(l);
        p.texto = l.texto();
        p.dato_4 = l.f32();
        msg.variante = std::move(p);
        break;
      }
      default: {
        auto mv = l.en("struct variant MensajeAsistente::Error");
        Error e;
        e.numero = l.u64();
        e.texto = l.texto();
        msg.variante = std::move(e);
        break;
      }
    }
    // Reached after a failed read too, with the message partly filled; the failure is held by the
    // reader, not by this value.
    return msg;
  });
}

}  // namespace format::cable
