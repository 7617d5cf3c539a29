/*
 * Pins down the behaviour and exact bytes of agent and unit grants. It checks when a grant applies
 * to a name at an instant, how the labelled messages are laid out, and how the codec records
 * round-trip or fail. Expected bytes are written out by hand, so a change made equally to writer
 * and reader still shows up here.
 */
#include "format/agente.hpp"

#include <gtest/gtest.h>

#include "format/unidad.hpp"
#include "format_support.hpp"

namespace {

using format::agente::ConcesionAgente;
using format::agente::mensaje_concesion_agente;
using format::unidad::ConcesionUnidad;
using format::unidad::mensaje_concesion_unidad;
using format_test::b32;
using format_test::b64;
using format_test::Bytes;
using format_test::bytes_de;
using format_test::concat;

// The window includes desde and excludes hasta: with 10 and 20, instant 19 is granted and 20 is
// not. The result is the low byte of permisos, so 0x105 yields 0x05, and a refusal yields 0. Names
// match whole and by case, which is why "svc" and "SVC.LEER" get nothing.
TEST(AgenteConcede, WindowAndPattern) {
  ConcesionAgente g;
  g.patron = "svc.leer";
  g.permisos = 0x105;
  g.desde = 10;
  g.hasta = 20;
  struct Caso {
    std::string_view nombre;
    std::uint64_t instante;
    std::uint8_t esperado;
  };
  for (const auto& c : {Caso{"svc.leer", 10, 0x05}, Caso{"svc.leer", 19, 0x05}, Caso{"svc.leer", 9, 0},
                        Caso{"svc.leer", 20, 0}, Caso{"svc.leer.x", 15, 0}, Caso{"svc", 15, 0},
                        Caso{"SVC.LEER", 15, 0}}) {
    EXPECT_EQ(g.concede(c.nombre, c.instante), c.esperado) << c.nombre << " @" << c.instante;
  }

  // With no end the grant lasts up to the largest instant, but the start still applies.
  g.hasta.reset();
  EXPECT_EQ(g.concede("svc.leer", 10), 0x05);
  EXPECT_EQ(g.concede("svc.leer", ~0ull), 0x05);
  EXPECT_EQ(g.concede("svc.leer", 9), 0);

  // A lone star matches every name tried, the empty one included.
  g.patron = "*";
  for (std::string_view n : {"", "a", "svc.leer", "x.y.z"}) EXPECT_EQ(g.concede(n, 11), 0x05) << n;

  // No prefix form here: 'svc.*' is a name like any other.
  g.patron = "svc.*";
  EXPECT_EQ(g.concede("svc.a", 11), 0);
  EXPECT_EQ(g.concede("svc.*", 11), 0x05);
  // All the bits set here lie above the low byte, so a grant that matches still returns 0.
  g.permisos = 0xFFFFFF00;
  EXPECT_EQ(g.concede("svc.*", 11), 0);
}

TEST(AgenteMensaje, Layout) {
  const auto vacio = mensaje_concesion_agente("", 0, "", 0, std::nullopt);
  // 20 label bytes, 1 byte after them, two 4-byte lengths, 4 of permissions, 8 of start and 1 flag
  // make 42.
  ASSERT_EQ(vacio.size(), 42u);
  EXPECT_EQ(vacio.back(), 0x00);

  ConcesionAgente g;
  g.patron = "ab";
  g.permisos = 0x01020304;
  g.dato_3 = "xyz";
  g.desde = 0x1122334455667788ull;
  g.hasta = 5;
  g.dato_6 = b32(6);
  g.firma = b64(7);
  // Integers are little-endian and each text follows its 4-byte length. The values of dato_6 and
  // firma are set above yet appear nowhere in these bytes.
  const Bytes esperado = concat({bytes_de("soramund-agent-grant"), Bytes{0x01, 2, 0, 0, 0, 'a', 'b', 4, 3, 2, 1, 3, 0,
                                                                          0, 0, 'x', 'y', 'z', 0x88, 0x77, 0x66, 0x55,
                                                                          0x44, 0x33, 0x22, 0x11, 0x01, 5, 0, 0, 0, 0, 0,
                                                                          0, 0}});
  EXPECT_EQ(g.mensaje(), esperado);
  EXPECT_EQ(esperado.size(), 42u + 2 + 3 + 8);
}

TEST(UnidadMensaje, Layout) {
  const auto m = mensaje_concesion_unidad("ab", 0x105, 7, 9);
  EXPECT_EQ(m.size(), 47u);
  EXPECT_EQ(m, concat({bytes_de("soramund-unit-grant"),
                       Bytes{0x01, 2, 0, 0, 0, 'a', 'b', 0x05, 0x01, 0, 0, 7, 0, 0, 0, 0, 0, 0, 0, 0x01, 9, 0, 0, 0,
                             0, 0, 0, 0}}));
  // Dropping the two pattern bytes and the 8-byte end takes 47 down to 37.
  EXPECT_EQ(mensaje_concesion_unidad("", 0, 0, std::nullopt).size(), 37u);
  const ConcesionUnidad u{"ab", 0x105, 7, 9, b32(1), b64(2)};
  EXPECT_EQ(u.mensaje(), m);
}

TEST(AgenteCodificacion, BytesRoundTripAndFailures) {
  const ConcesionAgente g{"svc.*", 300, "yo", 1, 1000, b32(6), b64(7)};
  const Bytes bytes = g.serializar().value();
  // Record integers are varints, seven bits a byte with the low group first: 300 is 2 * 128 + 44,
  // hence AC 02, and 1000 is 7 * 128 + 104, hence E8 07.
  EXPECT_EQ(bytes, concat({Bytes{0x05, 's', 'v', 'c', '.', '*', 0xAC, 0x02, 0x02, 'y', 'o', 0x01, 0x01, 0xE8, 0x07},
                           b32(6), b64(7)}));
  EXPECT_EQ(ConcesionAgente::deserializar(bytes).value(), g);
  ConcesionAgente abierta = g;
  abierta.hasta.reset();
  EXPECT_EQ(ConcesionAgente::deserializar(abierta.serializar().value()).value(), abierta);

  // Every proper prefix must fail, the empty one included, since the record needs its last byte.
  for (std::size_t n = 0; n < bytes.size(); ++n) {
    EXPECT_EQ(ConcesionAgente::deserializar(std::span(bytes.data(), n)).error(),
              "concesion_agente :: deserializacion fallida")
        << n;
  }
  Bytes flag = bytes;
  flag[12] = 0x02;  // the end's option flag
  EXPECT_EQ(ConcesionAgente::deserializar(flag).error(), "concesion_agente :: deserializacion fallida");
  ConcesionAgente mala = g;
  mala.dato_3 = "\xFF";
  EXPECT_EQ(mala.serializar().error(), "concesion_agente :: serializacion fallida");
}

TEST(UnidadCodificacion, BytesRoundTripAndFailures) {
  const ConcesionUnidad u{"*", 0xFFFFFFFF, 0, std::nullopt, b32(5), b64(6)};
  const Bytes bytes = u.serializar().value();
  EXPECT_EQ(bytes, concat({Bytes{0x01, '*', 0xFF, 0xFF, 0xFF, 0xFF, 0x0F, 0x00, 0x00}, b32(5), b64(6)}));
  EXPECT_EQ(ConcesionUnidad::deserializar(bytes).value(), u);
  // Bytes after a complete record are ignored rather than refused.
  Bytes con_resto = bytes;
  con_resto.push_back(0xAB);
  EXPECT_EQ(ConcesionUnidad::deserializar(con_resto).value(), u);

  for (std::size_t n = 0; n < bytes.size(); ++n) {
    EXPECT_EQ(ConcesionUnidad::deserializar(std::span(bytes.data(), n)).error(),
              "concesion_unidad :: deserializacion fallida")
        << n;
  }
  // Permissions past 32 bits.
  EXPECT_EQ(ConcesionUnidad::deserializar(concat({Bytes{0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0x1F, 0x00, 0x00}, b32(0), b64(0)}))
                .error(),
            "concesion_unidad :: deserializacion fallida");
  ConcesionUnidad mala = u;
  // These three bytes encode the surrogate U+D800, which UTF-8 forbids.
  mala.patron = "\xED\xA0\x80";
  EXPECT_EQ(mala.serializar().error(), "concesion_unidad :: serializacion fallida");
}

}  // namespace
