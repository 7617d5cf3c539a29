/*
 * Checks the wire formats byte by byte: frame headers, cutting a message into bridge frames and
 * assembling it again, requests and responses, padded records and the assistant message. Buffers
 * are often prefilled with 0xEE, so a write past the reported length or during a refused call
 * becomes visible. The assembler tests feed frames in order to one ArmadorPuente and one
 * destination, because its progress lives in the object and the payload in the buffer. Most other
 * tests compare hand-written bytes first and then read them back.
 */
#include "format/cable.hpp"

#include <gtest/gtest.h>

#include <numeric>
#include <string_view>

#include "format_support.hpp"

namespace {

using namespace format::cable;
using format_test::Bytes;
using format_test::bytes_de;

// Compares with the known BLAKE3 digests of "abc" and of empty input, so a keyed or prefixed
// variant would fail.
TEST(CableHash, IsBlake3OfTheBytes) {
  constexpr std::string_view abc = "abc";
  const auto d = format::cable::hash(std::span(reinterpret_cast<const std::uint8_t*>(abc.data()), abc.size()));
  EXPECT_EQ(base::to_hex(d), "6437b3ac38465133ffb63b75273a8db548c558465d79db03fd359c6cd5bd9d85");
  EXPECT_EQ(base::to_hex(format::cable::hash({})),
            "af1349b9f5f9a1a6a0404dea36dcc9499bcb25c9adc112b7cc9a93cae41f3262");
}

// ---- headers ----

TEST(CableHeaders, WireAndBridgeHeadersAreBigEndian) {
  // Two bytes more than the 12-byte header: they must still hold 0xEE afterwards. The header is
  // two letters, a 2-byte kind and an 8-byte number, highest byte first.
  Bytes d(14, 0xEE);
  ASSERT_EQ(escribir_cabecera_cable(d, 0xAB, 0x0102030405060708ull), 12u);
  EXPECT_EQ(d, (Bytes{'A', 'S', 0x00, 0xAB, 1, 2, 3, 4, 5, 6, 7, 8, 0xEE, 0xEE}));

  Bytes p(16, 0xEE);
  // The values go out unchanged, even a kind and a count the assembler would refuse.
  ASSERT_EQ(escribir_cabecera_puente(p, 0xFF, 0x1122334455667788ull, 0x0A0B, 0x0C0D), 16u);
  EXPECT_EQ(p, (Bytes{'P', 'R', 0x00, 0xFF, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x0A, 0x0B, 0x0C, 0x0D}));
}

// Each buffer is one byte short of its header, 11 for 12 and 15 for 16. The writer has to test the
// room before its first store, or the 0xEE comparison fails.
TEST(CableHeaders, ShortDestinationIsLeftUntouched) {
  Bytes d(11, 0xEE);
  EXPECT_FALSE(escribir_cabecera_cable(d, 1, 1).has_value());
  EXPECT_EQ(d, Bytes(11, 0xEE));
  Bytes p(15, 0xEE);
  EXPECT_FALSE(escribir_cabecera_puente(p, 1, 1, 0, 1).has_value());
  EXPECT_EQ(p, Bytes(15, 0xEE));
}

// ---- cutting ----

Bytes patron(std::size_t n) {
  Bytes b(n);
  // i * 7 alone repeats every 256 bytes; adding i / 251 shifts later stretches, so index 0 gives 0
  // but index 256 gives 1. Misplaced pieces are then likely to show up.
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
  return b;
}

TEST(CableTrocear, FrameCountsAndSizes) {
  struct Caso {
    std::size_t longitud;
    std::size_t tramas;
    std::size_t ultima;  // size of the last frame
  };
  // A frame is a 16-byte header and up to 1400 payload bytes. Thus 1401 bytes need a second frame
  // of 16 + 1 = 17, while 2800 fill exactly two with no empty third. Empty data still makes one
  // frame, of header alone.
  const Caso casos[] = {
      {0, 1, 16}, {1, 1, 17}, {1400, 1, 1416}, {1401, 2, 17}, {2800, 2, 1416}, {89600, 64, 1416},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.longitud);
    const Bytes datos = patron(c.longitud);
    auto tramas = trocear_puente(2, 0xABCDEF, datos);
    ASSERT_TRUE(tramas.has_value());
    ASSERT_EQ(tramas->size(), c.tramas);
    EXPECT_EQ(tramas->back().size(), c.ultima);
    Bytes juntos;
    for (std::size_t i = 0; i < tramas->size(); ++i) {
      const auto& t = (*tramas)[i];
      if (i + 1 < tramas->size()) {
        EXPECT_EQ(t.size(), 1416u);
      }
      // The expected header is rebuilt with the writer tested above, index counting from 0 and
      // total being the same in every frame.
      Bytes cabecera(16);
      escribir_cabecera_puente(cabecera, 2, 0xABCDEF, static_cast<std::uint16_t>(i),
                               static_cast<std::uint16_t>(c.tramas));
      EXPECT_TRUE(std::equal(cabecera.begin(), cabecera.end(), t.begin())) << "frame " << i;
      juntos.insert(juntos.end(), t.begin() + 16, t.end());
    }
    EXPECT_EQ(juntos, datos);
  }
  // 64 frames of 1400 carry 89600 bytes; one more byte would need a 65th frame, so the cut is
  // refused.
  EXPECT_FALSE(trocear_puente(1, 1, patron(89601)).has_value());
}

TEST(CableTrocear, EveryPayloadSurvivesTheRoundTrip) {
  // Lengths sit on both sides of a frame boundary and at the 64-frame limit, plus 44800, which is
  // exactly 32 frames.
  for (std::size_t n : {0u, 1u, 1399u, 1400u, 1401u, 44800u, 89599u, 89600u}) {
    SCOPED_TRACE(n);
    const Bytes datos = patron(n);
    auto tramas = trocear_puente(3, n, datos);
    ASSERT_TRUE(tramas.has_value());
    ArmadorPuente a;
    Bytes destino(kCargaPorMensaje, 0xEE);
    EstadoArmado e;
    // Only the last state is kept. Even n = 0 yields a frame, so e always comes from absorber.
    for (const auto& t : *tramas) e = a.absorber(t, destino);
    // Completa holds the kind, the id and the total payload length; n serves as both id and length
    // here.
    ASSERT_EQ(e, EstadoArmado(Completa{3, n, n}));
    EXPECT_TRUE(std::equal(datos.begin(), datos.end(), destino.begin()));
    // Completing a message returns the assembler to idle, ready for another frame 0.
    EXPECT_FALSE(a.activo);
  }
}

// ---- assembling ----

Bytes trama(std::uint16_t tipo, std::uint64_t id, std::uint16_t indice, std::uint16_t total, std::string_view carga) {
  // Frames are put together by hand, without the production writer, so that tests can give kinds,
  // indexes and totals that trocear_puente would not produce.
  Bytes t(16);
  t[0] = 'P';
  t[1] = 'R';
  t[2] = static_cast<std::uint8_t>(tipo >> 8);
  t[3] = static_cast<std::uint8_t>(tipo);
  // The shift falls from 56 to 0, which places the highest byte of the id at t[4] and the lowest
  // at t[11].
  for (int i = 0; i < 8; ++i) t[4 + i] = static_cast<std::uint8_t>(id >> (56 - 8 * i));
  t[12] = static_cast<std::uint8_t>(indice >> 8);
  t[13] = static_cast<std::uint8_t>(indice);
  t[14] = static_cast<std::uint8_t>(total >> 8);
  t[15] = static_cast<std::uint8_t>(total);
  t.insert(t.end(), carga.begin(), carga.end());
  return t;
}

// One frame to feed and the state absorber must return for it.
struct Paso {
  Bytes trama;
  EstadoArmado esperado;
};

// A run of frames for a fresh assembler, with destino as the size of the buffer. The buffer
// decides when SinEspacio appears.
struct Secuencia {
  std::string nombre;
  std::size_t destino;
  std::vector<Paso> pasos;
  std::string_view contenido;  // what the destination starts with at the end
};

const Descartada D{};
const Pendiente P{};

TEST(CableArmador, FrameSequences) {
  // A frame with no payload is exactly 16 bytes, so removing one leaves it too short to hold a
  // header.
  Bytes quince = trama(1, 1, 1, 3, "");
  quince.pop_back();
  Bytes sin_pr = trama(1, 1, 1, 3, "bbb");
  sin_pr[1] = 'X';

  // A frame 0 starts a message, or restarts it at offset 0, whatever was under way. Any later
  // frame must carry the same kind, id and total and the next index; otherwise the message is
  // abandoned and even its correct frames are discarded until a new frame 0. Bytes that are no
  // valid frame (too short, wrong letters, kind 0 or 4) change nothing, whereas a total of 0 or 65
  // does abandon. Old payload isn't wiped: after "aaabbb", a restarted "xyz" leaves "xyzbbb".
  const std::vector<Secuencia> secuencias = {
      {"single frame", 64, {{trama(1, 7, 0, 1, "hola"), Completa{1, 7, 4}}}, "hola"},
      {"empty message", 64, {{trama(3, 7, 0, 1, ""), Completa{3, 7, 0}}}, ""},
      {"three frames in order",
       64,
       {{trama(2, 5, 0, 3, "aaa"), P}, {trama(2, 5, 1, 3, "bbb"), P}, {trama(2, 5, 2, 3, "c"), Completa{2, 5, 7}}},
       "aaabbbc"},
      {"frame 0 mid-message restarts at offset 0",
       64,
       {{trama(1, 1, 0, 3, "aaa"), P},
        {trama(1, 1, 1, 3, "bbb"), P},
        {trama(2, 9, 0, 2, "xy"), P},
        {trama(2, 9, 1, 2, "z"), Completa{2, 9, 3}}},
       "xyzbbb"},
      {"repeated frame abandons until a frame 0",
       64,
       {{trama(1, 1, 0, 3, "aaa"), P},
        {trama(1, 1, 1, 3, "bbb"), P},
        {trama(1, 1, 1, 3, "bbb"), D},
        {trama(1, 1, 2, 3, "ccc"), D},
        {trama(1, 1, 0, 3, "AAA"), P},
        {trama(1, 1, 1, 3, "BBB"), P},
        {trama(1, 1, 2, 3, "CCC"), Completa{1, 1, 9}}},
       "AAABBBCCC"},
      {"gap",
       64,
       {{trama(1, 1, 0, 3, "aaa"), P}, {trama(1, 1, 2, 3, "ccc"), D}, {trama(1, 1, 1, 3, "bbb"), D}},
       "aaa"},
      {"other id",
       64,
       {{trama(1, 1, 0, 2, "aaa"), P}, {trama(1, 2, 1, 2, "bbb"), D}, {trama(1, 1, 1, 2, "bbb"), D}},
       "aaa"},
      {"other kind", 64, {{trama(1, 1, 0, 2, "a"), P}, {trama(2, 1, 1, 2, "b"), D}, {trama(1, 1, 1, 2, "b"), D}}, "a"},
      {"other total", 64, {{trama(1, 1, 0, 2, "a"), P}, {trama(1, 1, 1, 3, "b"), D}, {trama(1, 1, 1, 2, "b"), D}}, "a"},
      {"not a frame: no disturbance",
       64,
       {{trama(1, 1, 0, 3, "aaa"), P},
        {quince, D},
        {trama(0, 1, 1, 3, "zzz"), D},
        {trama(4, 1, 1, 3, "zzz"), D},
        {sin_pr, D},
        {trama(1, 1, 1, 3, "bbb"), P},
        {trama(1, 1, 2, 3, "ccc"), Completa{1, 1, 9}}},
       "aaabbbccc"},
      {"total 0 abandons",
       64,
       {{trama(1, 1, 0, 2, "a"), P}, {trama(1, 1, 1, 0, "b"), D}, {trama(1, 1, 1, 2, "b"), D}},
       "a"},
      {"total 65 abandons",
       64,
       {{trama(1, 1, 0, 2, "a"), P}, {trama(1, 1, 0, 65, "b"), D}, {trama(1, 1, 1, 2, "b"), D}},
       "a"},
      {"no room, then discarded",
       5,
       {{trama(1, 1, 0, 3, "abc"), P}, {trama(1, 1, 1, 3, "def"), SinEspacio{}}, {trama(1, 1, 2, 3, "g"), D}},
       "abc"},
      {"exactly full", 6, {{trama(1, 1, 0, 2, "abc"), P}, {trama(1, 1, 1, 2, "def"), Completa{1, 1, 6}}}, "abcdef"},
      {"first frame too big", 2, {{trama(1, 1, 0, 1, "abc"), SinEspacio{}}}, ""},
      {"idle: only frame 0 starts", 64, {{trama(1, 1, 1, 2, "b"), D}, {trama(1, 1, 0, 2, "a"), P}}, "a"},
      {"after completion", 64, {{trama(1, 1, 0, 1, "a"), Completa{1, 1, 1}}, {trama(1, 1, 1, 1, "b"), D}}, "a"},
      {"frame 0 of the same id restarts",
       64,
       {{trama(1, 4, 0, 2, "old"), P}, {trama(1, 4, 0, 2, "new"), P}, {trama(1, 4, 1, 2, "!"), Completa{1, 4, 4}}},
       "new!"},
  };
  for (const auto& s : secuencias) {
    SCOPED_TRACE(s.nombre);
    // A new assembler for each sequence, so that no message left unfinished carries over into the
    // next.
    ArmadorPuente a;
    Bytes destino(s.destino, 0);
    for (std::size_t i = 0; i < s.pasos.size(); ++i) {
      // Every step gets the same buffer, since each payload lands behind the ones already copied.
      EXPECT_EQ(a.absorber(s.pasos[i].trama, destino), s.pasos[i].esperado) << "step " << i;
    }
    // Must hold before the view below is built, or it would read past the end of the buffer.
    ASSERT_LE(s.contenido.size(), destino.size());
    EXPECT_EQ(std::string_view(reinterpret_cast<const char*>(destino.data()), s.contenido.size()), s.contenido);
  }
}

// Looks at the assembler's fields directly, where the sequences above see only returned states.
// Each refused frame must leave activo, llenado and siguiente as they were in the snapshot.
TEST(CableArmador, RejectedHeadersLeaveTheStateAlone) {
  ArmadorPuente a;
  Bytes destino(64);
  ASSERT_EQ(a.absorber(trama(2, 9, 0, 4, "ab"), destino), EstadoArmado(P));
  const ArmadorPuente antes = a;
  Bytes sin_pr = trama(2, 9, 1, 4, "cd");
  sin_pr[0] = 'Q';
  for (const Bytes& t : {Bytes(15, 0x50), sin_pr, trama(0, 9, 1, 4, "cd"), trama(4, 9, 1, 4, "cd")}) {
    EXPECT_EQ(a.absorber(t, destino), EstadoArmado(D));
    EXPECT_EQ(a.activo, antes.activo);
    EXPECT_EQ(a.llenado, antes.llenado);
    EXPECT_EQ(a.siguiente, antes.siguiente);
  }
  // The message goes on as if the four refused frames had not come: two bytes from frame 0 and two
  // from this one give llenado 4, and index 2 is next.
  EXPECT_EQ(a.absorber(trama(2, 9, 1, 4, "cd"), destino), EstadoArmado(P));
  EXPECT_EQ(a.llenado, 4u);
  EXPECT_EQ(a.siguiente, 2);
}

// ---- requests and responses ----

TEST(CablePuente, RequestBytesAndRoundTrip) {
  const Bytes cuerpo = {9, 8};
  Bytes d(16, 0xEE);
  const SolicitudPuente s{TipoSolicitud::T2, "ab", "c", cuerpo};
  ASSERT_EQ(escribir_solicitud_puente(d, s), 10u);
  // One kind byte, then each text behind a 2-byte big-endian length, then the body: 1 + 2 + 2 + 2
  // + 1 + 2 = 10 bytes.
  EXPECT_EQ(d, (Bytes{2, 0, 2, 'a', 'b', 0, 1, 'c', 9, 8, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}));

  // The body has no length of its own and runs to the end of the span, so passing all 16 bytes
  // would make the 0xEE filler part of it.
  const std::span<const std::uint8_t> leidos(d.data(), 10);
  auto r = leer_solicitud_puente(leidos);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->tipo, TipoSolicitud::T2);
  EXPECT_EQ(r->texto_1, "ab");
  EXPECT_EQ(r->texto_2, "c");
  ASSERT_EQ(r->cuerpo.size(), 2u);
  // Views into the bytes read, not copies.
  EXPECT_EQ(r->cuerpo.data(), d.data() + 8);
  // The first text starts after the kind and its length, at offset 3. The buffer must outlive the
  // parsed request.
  EXPECT_EQ(static_cast<const void*>(r->texto_1.data()), static_cast<const void*>(d.data() + 3));
}

TEST(CablePuente, RequestReaderRefusals) {
  struct Caso {
    std::string nombre;
    Bytes bytes;
    bool lee;
  };
  // The shortest request is five bytes, a kind and two zero lengths, and kinds run from 1 to 5. A
  // length may not reach past the input, and both texts must be UTF-8: C3 28 breaks off a two-byte
  // character, while C3 A9 is a whole one.
  const std::vector<Caso> casos = {
      {"empty texts, nothing after", {1, 0, 0, 0, 0}, true},
      {"four bytes", {1, 0, 0, 0}, false},
      {"kind 0", {0, 0, 0, 0, 0}, false},
      {"kind 6", {6, 0, 0, 0, 0}, false},
      {"kind 5", {5, 0, 0, 0, 0}, true},
      {"first text cut", {1, 0, 3, 'a', 'b'}, false},
      {"first text without the second length", {1, 0, 2, 'a', 'b', 0}, false},
      {"second text cut", {1, 0, 1, 'a', 0, 2, 'b'}, false},
      {"first text not UTF-8", {1, 0, 1, 0xFF, 0, 0}, false},
      {"second text not UTF-8", {1, 0, 0, 0, 2, 0xC3, 0x28}, false},
      {"texts end at the last byte", {3, 0, 1, 'a', 0, 2, 0xC3, 0xA9}, true},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    auto r = leer_solicitud_puente(c.bytes);
    ASSERT_EQ(r.has_value(), c.lee);
    if (r) {
      // Each accepted row ends with its second text, so nothing is left over for the body.
      EXPECT_TRUE(r->cuerpo.empty());
    }
  }
}

TEST(CablePuente, RequestWriterChecksEveryLimitFirst) {
  // 65535 is the longest text a 2-byte length can state, and this one is a byte longer.
  const std::string grande(65536, 'x');
  const std::string justo(65535, 'x');
  // Room for even the largest request below, so the first three refusals come from the texts and
  // not from lack of space.
  Bytes d(140000, 0xEE);
  const Bytes intacto = d;
  EXPECT_FALSE(escribir_solicitud_puente(d, {TipoSolicitud::T1, grande, "", {}}).has_value());
  EXPECT_FALSE(escribir_solicitud_puente(d, {TipoSolicitud::T1, "", grande, {}}).has_value());
  EXPECT_FALSE(escribir_solicitud_puente(d, {TipoSolicitud::T1, "\xFF", "", {}}).has_value());
  const Bytes cuerpo(10, 1);
  // The request needs 5 + 3 + 10 = 18 bytes and gets 17.
  Bytes corto(5 + 3 + 10 - 1, 0xEE);
  EXPECT_FALSE(escribir_solicitud_puente(corto, {TipoSolicitud::T1, "ab", "c", cuerpo}).has_value());
  EXPECT_EQ(corto, Bytes(17, 0xEE));
  EXPECT_EQ(d, intacto);
  // Both texts at their limit with no body: 2 * 65535 + 5 = 131075 bytes.
  ASSERT_EQ(escribir_solicitud_puente(d, {TipoSolicitud::T4, justo, justo, {}}), 65535u * 2 + 5);
  auto r = leer_solicitud_puente(std::span<const std::uint8_t>(d.data(), 65535 * 2 + 5));
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->texto_2.size(), 65535u);
}

TEST(CablePuente, ResponseBytesRoundTripAndRefusals) {
  const Bytes cuerpo = {1, 2};
  Bytes d(8, 0xEE);
  ASSERT_EQ(escribir_respuesta_puente(d, {0x1234, "ok", cuerpo}), 8u);
  // A 2-byte code and a 2-byte text length, both big-endian, then the text and the body.
  EXPECT_EQ(d, (Bytes{0x12, 0x34, 0, 2, 'o', 'k', 1, 2}));
  auto r = leer_respuesta_puente(d);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->codigo, 0x1234);
  EXPECT_EQ(r->texto, "ok");
  EXPECT_EQ(Bytes(r->cuerpo.begin(), r->cuerpo.end()), cuerpo);

  Bytes corto(7, 0xEE);
  EXPECT_FALSE(escribir_respuesta_puente(corto, {1, "ok", cuerpo}).has_value());
  EXPECT_EQ(corto, Bytes(7, 0xEE));
  // Large enough for the 65536-byte text, which leaves its length as the only ground for refusal.
  Bytes amplio(70000, 0xEE);
  EXPECT_FALSE(escribir_respuesta_puente(amplio, {1, std::string(65536, 'x'), {}}).has_value());
  EXPECT_FALSE(escribir_respuesta_puente(amplio, {1, "\xC3", {}}).has_value());
  EXPECT_EQ(amplio, Bytes(70000, 0xEE));

  // The refused inputs are, in turn, shorter than the 4-byte minimum, cut inside the text, and
  // holding a lone continuation byte.
  EXPECT_FALSE(leer_respuesta_puente(Bytes{0, 0, 0}).has_value());
  EXPECT_FALSE(leer_respuesta_puente(Bytes{0, 0, 0, 2, 'o'}).has_value());
  EXPECT_FALSE(leer_respuesta_puente(Bytes{0, 0, 0, 1, 0x80}).has_value());
  // Four bytes suffice, and the largest code is accepted as it is.
  auto vacia = leer_respuesta_puente(Bytes{0xFF, 0xFF, 0, 0});
  ASSERT_TRUE(vacia.has_value());
  EXPECT_EQ(vacia->codigo, 0xFFFF);
  EXPECT_TRUE(vacia->texto.empty());
  EXPECT_TRUE(vacia->cuerpo.empty());
}

// ---- records ----

TEST(CableRegistro, SizesPrefixAndZeroFill) {
  struct Caso {
    std::size_t n;
    std::size_t tam;
  };
  // A record is a 4-byte length, the data and zeros up to the next multiple of 512. With the
  // prefix, 508 bytes fill one block exactly, 509 spill into a second, and 1021 make 1025 and so
  // need a third.
  for (const auto& c : {Caso{0, 512}, Caso{1, 512}, Caso{300, 512}, Caso{508, 512}, Caso{509, 1024},
                        Caso{1020, 1024}, Caso{1021, 1536}}) {
    SCOPED_TRACE(c.n);
    const Bytes datos(c.n, 0xAB);
    auto r = componer_registro(datos);
    ASSERT_TRUE(r.has_value());
    ASSERT_EQ(r->size(), c.tam);
    // The prefix is little-endian, unlike the bridge headers: 300 is stored as 2C 01 00 00.
    EXPECT_EQ((*r)[0], static_cast<std::uint8_t>(c.n));
    EXPECT_EQ((*r)[1], static_cast<std::uint8_t>(c.n >> 8));
    EXPECT_EQ((*r)[2], 0);
    EXPECT_EQ((*r)[3], 0);
    EXPECT_TRUE(std::all_of(r->begin() + 4, r->begin() + 4 + static_cast<std::ptrdiff_t>(c.n),
                            [](std::uint8_t b) { return b == 0xAB; }));
    EXPECT_TRUE(std::all_of(r->begin() + 4 + static_cast<std::ptrdiff_t>(c.n), r->end(),
                            [](std::uint8_t b) { return b == 0; }));
  }
}

TEST(CableRegistro, LengthBeyondThePrefixIsRefused) {
  // Refused on the length alone: none of these bytes is read.
  const std::uint8_t uno = 0;
  // This is the first length that four prefix bytes can't hold. The shift itself needs a size_t
  // wider than 32 bits.
  EXPECT_FALSE(componer_registro(std::span<const std::uint8_t>(&uno, std::size_t{1} << 32)).has_value());
}

// ---- the assistant message ----

using Mensaje = MensajeAsistente;

TEST(CableMensaje, ByteExamples) {
  // Tag 2, the number 5, then the text behind its length.
  const Mensaje error{Mensaje::Error{5, "no"}};
  EXPECT_EQ(error.serializar().value(), (Bytes{0x02, 0x05, 0x02, 0x6E, 0x6F}));
  // After the text "a" come an empty context list and two absent options, one zero byte each.
  const Mensaje consulta{Mensaje::Consulta{1, "a", {}}};
  EXPECT_EQ(consulta.serializar().value(), (Bytes{0x00, 0x01, 0x01, 0x61, 0x00, 0x00, 0x00}));

  format::Bytes32 v{};
  // Marking only the first and last byte shows that the array is written in order and without a
  // length.
  v[0] = 0xAA;
  v[31] = 0xBB;
  const Mensaje propuesta{Mensaje::Propuesta{300, {AccionPropuesta::LanzarApp{v}}, "", 1.0f}};
  // Message tag 1, 300 as the varint AC 02, then action tag 2. The closing bytes are the empty
  // text and 1.0f, whose bits 3F800000 go out lowest byte first.
  Bytes esperado = {0x01, 0xAC, 0x02, 0x02};
  esperado.insert(esperado.end(), v.begin(), v.end());
  esperado.insert(esperado.end(), {0x00, 0x00, 0x00, 0x80, 0x3F});
  EXPECT_EQ(propuesta.serializar().value(), esperado);

  const Mensaje instalar{Mensaje::Propuesta{0, {AccionPropuesta::InstalarApp{"x"}}, "t", -2.0f}};
  EXPECT_EQ(instalar.serializar().value(), (Bytes{0x01, 0x00, 0x03, 0x01, 'x', 0x01, 't', 0, 0, 0, 0xC0}));
  // 128 is the smallest value that needs two varint bytes, 80 01.
  const Mensaje cambiar{Mensaje::Propuesta{0, {AccionPropuesta::CambiarConfiguracion{128}}, "", 0.0f}};
  EXPECT_EQ(cambiar.serializar().value(), (Bytes{0x01, 0x00, 0x00, 0x80, 0x01, 0x00, 0, 0, 0, 0}));
}

TEST(CableMensaje, EveryVariantRoundTripsAndTrailingBytesAreIgnored) {
  format::Bytes32 a{}, b{};
  a.fill(1);
  b.fill(2);
  // The rows cover present and absent options, empty and non-ASCII texts, each action type, and
  // numbers at the top of their 64-bit and 32-bit ranges.
  const std::vector<Mensaje> mensajes = {
      {Mensaje::Consulta{~0ull, "¿qué tal?", {{"uno", "", "tres"}, a, std::nullopt}}},
      {Mensaje::Consulta{0, "", {{}, std::nullopt, b}}},
      {Mensaje::Propuesta{7, {AccionPropuesta::CambiarConfiguracion{0xFFFFFFFF}}, "cfg", 0.5f}},
      {Mensaje::Propuesta{8, {AccionPropuesta::Notar{a}}, "nota", -0.0f}},
      {Mensaje::Propuesta{9, {AccionPropuesta::LanzarApp{b}}, "", 3.25f}},
      {Mensaje::Propuesta{10, {AccionPropuesta::InstalarApp{"app"}}, "i", 1e30f}},
      {Mensaje::Error{12345678901ull, "falló"}},
  };
  for (const auto& m : mensajes) {
    auto bytes = m.serializar();
    ASSERT_TRUE(bytes.has_value());
    SCOPED_TRACE(::testing::PrintToString(*bytes));
    EXPECT_EQ(Mensaje::deserializar(*bytes).value(), m);
    Bytes con_basura = *bytes;
    // The added bytes would be an invalid message by themselves, so they must be left unread and
    // not taken as a second one.
    con_basura.insert(con_basura.end(), {0x03, 0xFF, 0x00});
    EXPECT_EQ(Mensaje::deserializar(con_basura).value(), m);
  }
}

TEST(CableMensaje, MalformedInputFails) {
  format::Bytes32 a{};
  a.fill(9);
  const Bytes propuesta =
      Mensaje{Mensaje::Propuesta{1, {AccionPropuesta::Notar{a}}, "abc", 2.0f}}.serializar().value();
  // All optional parts are filled in, so the cuts below fall inside every kind of field.
  const Bytes consulta = Mensaje{Mensaje::Consulta{1, "a", {{"x"}, a, a}}}.serializar().value();
  // Every cut short of the whole message fails.
  for (const Bytes* m : {&propuesta, &consulta}) {
    for (std::size_t n = 0; n < m->size(); ++n) {
      EXPECT_FALSE(Mensaje::deserializar(std::span(m->data(), n)).has_value()) << n;
    }
  }
  struct Caso {
    std::string nombre;
    Bytes bytes;
  };
  // Each row breaks one rule. In the 64-bit row nine bytes give 63 bits and the tenth, 02, sets
  // bit 64; in the 32-bit row the fifth byte, 1F, reaches bit 32. C0 80 is an overlong form of a
  // zero character. The last row announces 0xFFFFFFFF texts with no bytes behind the count.
  const std::vector<Caso> casos = {
      {"message tag 3", {0x03}},
      {"message tag 3 with a body", {0x03, 0x00, 0x00}},
      {"overlong tag", {0x80, 0x80, 0x80, 0x80, 0x80, 0x00}},
      {"accion tag 4", {0x01, 0x00, 0x04, 0x00, 0x00, 0, 0, 0, 0}},
      {"numero past 64 bits", {0x02, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x02, 0x00}},
      {"CambiarConfiguracion past 32 bits", {0x01, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0x1F, 0x00, 0, 0, 0, 0}},
      {"option flag 2", {0x00, 0x01, 0x00, 0x00, 0x02}},
      {"text not UTF-8", {0x02, 0x00, 0x02, 0xC0, 0x80}},
      {"surrogate in a context text", {0x00, 0x00, 0x00, 0x01, 0x03, 0xED, 0xA0, 0x80, 0x00, 0x00}},
      {"count larger than the input", {0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F}},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    EXPECT_FALSE(Mensaje::deserializar(c.bytes).has_value());
  }
}

TEST(CableMensaje, ErrorsNameTheRecordsBeingRead) {
  // The bytes are the tag, number 1, length 1, 'a', an empty list and then 07 where an option flag
  // must be 0 or 1, which puts the error at offset 5.
  auto e = Mensaje::deserializar(Bytes{0x00, 0x01, 0x01, 'a', 0x00, 0x07});
  ASSERT_FALSE(e.has_value());
  EXPECT_EQ(e.error().causa, base::codec::DecodeError::BadOptionTag);
  EXPECT_EQ(e.error().posicion, 5u);
  // The path runs from the outermost record to the innermost one still open when reading failed.
  EXPECT_EQ(format::to_string(e.error()),
            "enum MensajeAsistente > struct variant MensajeAsistente::Consulta > struct Contexto: invalid option "
            "tag at byte 5");

  // 09 stands where the action tag is read, after the message tag and the number, hence byte 2.
  auto t = Mensaje::deserializar(Bytes{0x01, 0x00, 0x09});
  ASSERT_FALSE(t.has_value());
  EXPECT_EQ(format::to_string(t.error()),
            "enum MensajeAsistente > struct variant MensajeAsistente::Propuesta > enum AccionPropuesta > variant "
            "identifier: unknown variant index at byte 2");
}

// Writing checks the texts as well, and reports the same error type as reading does.
TEST(CableMensaje, TextThatIsNotUtf8IsNotWritten) {
  auto r = Mensaje{Mensaje::Error{1, "\xFF"}}.serializar();
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().causa, base::codec::DecodeError::InvalidUtf8);
  // The bad text is the second in the nested list, so the path in the error must name the inner
  // record too.
  auto c = Mensaje{Mensaje::Consulta{1, "", {{"ok", "\xC3"}, {}, {}}}}.serializar();
  ASSERT_FALSE(c.has_value());
  EXPECT_NE(format::to_string(c.error()).find("struct Contexto"), std::string::npos);
}

}  // namespace
