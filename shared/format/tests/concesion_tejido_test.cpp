/*
 * Pins how a grant's patterns match, how its body is validated and how it is laid out in bytes.
 * Most tests start from one valid body built by a shared helper and change one thing at a time, so
 * a failure points at a single rule. The body goes through two separate judgements, validation and
 * permission, and the writer applies neither, which lets the tests produce invalid bytes for the
 * reader to refuse. Byte layouts are spelled out by hand and the identifier is compared with an
 * external digest.
 */
#include "format/concesion_tejido.hpp"

#include <gtest/gtest.h>

#include "format_support.hpp"

namespace {

using namespace format::concesion_tejido;
using format_test::b32;
using format_test::b64;
using format_test::Bytes;
using format_test::concat;

// A final ".*" needs at least one more byte after the prefix and its dot: "svc." leaves nothing
// for the star and fails, while ".." leaves one dot after "." and passes. A lone "*" covers even
// the empty name. Other patterns must equal the name byte for byte, which is why "**" covers "**"
// and case matters.
TEST(TejidoPatron, Coverage) {
  struct Caso {
    std::string_view patron, nombre;
    bool cubre;
  };
  const Caso casos[] = {
      {"*", "", true},
      {"*", "cualquier.cosa", true},
      {"svc.*", "svc.a", true},
      {"svc.*", "svc.a.b", true},
      {"svc.*", "svc", false},
      {"svc.*", "svc.", false},
      {"svc.*", "svcx.a", false},
      {"svc.*", "xsvc.a", false},
      {"svc.*", "svc.*", true},
      {"svc.leer", "svc.leer", true},
      {"svc.leer", "svc.leer.x", false},
      {"svc.leer", "svc.lee", false},
      {"svc.leer", "SVC.LEER", false},
      // Coverage does not ask for a well-formed pattern.
      {"a.b.*", "a.b.c", true},
      {"a.b.*", "a.b.", false},
      {"x", "x", true},
      {".*", "..", true},
      {".*", ".", false},
      {".*", ".a", true},
      {"", "", true},
      {"**", "**", true},
  };
  for (const auto& c : casos) {
    EXPECT_EQ(patron_cubre(c.patron, c.nombre), c.cubre) << "'" << c.patron << "' / '" << c.nombre << "'";
  }
}

TEST(TejidoPatron, WellFormedness) {
  // A plain name needs text on both sides of its first dot; later dots are free, so "a..b" and
  // "x.y." pass.
  for (std::string_view p : {"*", "svc.*", "svc.leer", "a.b.c", "a..b", "x.y.", "é.ñ"}) {
    EXPECT_TRUE(patron_bien_formado(p)) << p;
  }
  // The star is accepted alone or as the whole remainder after a single label. "a.b.*" is
  // therefore malformed here although the coverage test shows it matching names.
  for (std::string_view p : {"", "x", ".", ".*", "*.*", "a.b.*", "svc", ".svc", "svc.", "s*c.leer", "svc.l*",
                             "**", "a*.*"}) {
    EXPECT_FALSE(patron_bien_formado(p)) << p;
  }
}

// The two window bounds are chosen to take different varint lengths, two bytes for 300 and three
// for 0x10000. The version keeps its default, which the layout test expects to be 1.
CuerpoConcesion cuerpo() {
  CuerpoConcesion c;
  c.titular = b32(1);
  c.patron = "svc.*";
  c.desde = 300;
  c.hasta = 0x10000;
  c.dato_6 = b32(6);
  return c;
}

TEST(TejidoCuerpo, ValidationOrder) {
  struct Caso {
    std::uint8_t version;
    std::uint64_t desde, hasta;
    std::string patron;
    std::optional<ErrorConcesion> error;
  };
  // Rows with several faults fix the order: version, then window, then pattern. The second row
  // breaks all three rules and must report the version; the fourth, with version 1, must report
  // the empty window rather than "svc".
  const Caso casos[] = {
      {1, 10, 11, "svc.*", std::nullopt},
      {2, 5, 5, "svc", VersionDesconocida{2}},
      {0, 1, 2, "svc.*", VersionDesconocida{0}},
      {1, 5, 5, "svc", VentanaVacia{}},
      {1, 6, 5, "svc.*", VentanaVacia{}},
      {1, 5, 6, "svc", PatronMalFormado{}},
  };
  for (const auto& c : casos) {
    auto b = cuerpo();
    b.version = c.version;
    b.desde = c.desde;
    b.hasta = c.hasta;
    b.patron = c.patron;
    const auto r = b.validar();
    EXPECT_EQ(r.has_value(), !c.error.has_value()) << c.patron;
    if (c.error) {
      EXPECT_EQ(r.error(), *c.error) << c.patron;
    }
  }
}

TEST(TejidoCuerpo, PermissionFromTheBodyAlone) {
  const auto b = cuerpo();
  // The window is half open: 300 is inside, 0xFFFF is the last instant allowed and 0x10000 is
  // already outside.
  EXPECT_TRUE(b.permite(b32(1), "svc.a", 300));
  EXPECT_TRUE(b.permite(b32(1), "svc.a", 0xFFFF));
  EXPECT_FALSE(b.permite(b32(1), "svc.a", 0x10000));
  EXPECT_FALSE(b.permite(b32(1), "svc.a", 299));
  EXPECT_FALSE(b.permite(b32(2), "svc.a", 300));
  EXPECT_FALSE(b.permite(b32(1), "svc", 300));

  // Neither the version nor the pattern's form is looked at.
  auto raro = b;
  raro.version = 9;
  raro.patron = "a.b.*";
  EXPECT_TRUE(raro.permite(b32(1), "a.b.c", 300));
  // With equal bounds no instant can be at or after the start and still before the end, so nothing
  // is permitted.
  auto vacia = b;
  vacia.hasta = vacia.desde;
  EXPECT_FALSE(vacia.permite(b32(1), "svc.a", vacia.desde));
}

TEST(TejidoConcesion, BytesAndIdentifier) {
  const ConcesionTejido g{cuerpo(), b64(7)};
  // Numbers are varints with the low seven bits first: 300 is 2 * 128 + 44, giving AC 02, and
  // 0x10000 is 4 * 2^14, giving 80 80 04. The pattern carries its length, 5, in front.
  const Bytes cuerpo_bytes =
      concat({Bytes{0x01}, b32(1), Bytes{0x05, 's', 'v', 'c', '.', '*', 0xAC, 0x02, 0x80, 0x80, 0x04}, b32(6)});
  const Bytes bytes = g.serializar().value();
  EXPECT_EQ(bytes, concat({cuerpo_bytes, b64(7)}));
  EXPECT_EQ(bytes.size(), 1u + 32 + (1 + 5) + 2 + 3 + 32 + 64);
  EXPECT_EQ(ConcesionTejido::deserializar(bytes).value(), g);

  // The digest covers the body bytes without the signature and comes from a separate program, so
  // an error in the library's own hashing cannot cancel itself out.
  const std::string oraculo = format_test::b3sum(cuerpo_bytes);
  ASSERT_FALSE(oraculo.empty()) << "b3sum is needed for this test (scripts/deps installs it)";
  EXPECT_EQ(base::to_hex(g.id().value()), oraculo);

  // The signature does not enter the identifier; every body field does.
  ConcesionTejido otra = g;
  otra.firma = b64(8);
  EXPECT_EQ(otra.id().value(), g.id().value());
  otra.cuerpo.dato_6[31] ^= 1;
  EXPECT_NE(otra.id().value(), g.id().value());
}

TEST(TejidoConcesion, WrittenAsIsReadWithValidation) {
  ConcesionTejido g{cuerpo(), b64(7)};
  // The version and the window are both wrong here, so this also checks that the reader keeps the
  // validation order. Each later step repairs the fault reported before it.
  g.cuerpo.version = 3;
  g.cuerpo.hasta = g.cuerpo.desde;
  const Bytes bytes = g.serializar().value();
  EXPECT_EQ(ConcesionTejido::deserializar(bytes).error(), ErrorConcesion(VersionDesconocida{3}));

  g.cuerpo.version = 1;
  EXPECT_EQ(ConcesionTejido::deserializar(g.serializar().value()).error(), ErrorConcesion(VentanaVacia{}));
  g.cuerpo.hasta = g.cuerpo.desde + 1;
  g.cuerpo.patron = "svc";
  EXPECT_EQ(ConcesionTejido::deserializar(g.serializar().value()).error(), ErrorConcesion(PatronMalFormado{}));
}

TEST(TejidoConcesion, DecodingFailuresAreCodificacion) {
  const ConcesionTejido g{cuerpo(), b64(7)};
  Bytes bytes = g.serializar().value();
  // The signature is a fixed 64 bytes at the end, so no proper prefix can be a whole grant.
  for (std::size_t n = 0; n < bytes.size(); ++n) {
    EXPECT_EQ(ConcesionTejido::deserializar(std::span(bytes.data(), n)).error(), ErrorConcesion(Codificacion{})) << n;
  }
  bytes.push_back(0xFF);  // bytes after a grant are ignored
  EXPECT_EQ(ConcesionTejido::deserializar(bytes).value(), g);

  Bytes no_utf8 = g.serializar().value();
  no_utf8[33 + 1] = 0xFF;  // the pattern's first byte
  EXPECT_EQ(ConcesionTejido::deserializar(no_utf8).error(), ErrorConcesion(Codificacion{}));
  // A window end past 64 bits.
  Bytes largo = concat({Bytes{0x01}, b32(1), Bytes{0x01, '*', 0x00}, Bytes(9, 0xFF), Bytes{0x02}, b32(0), b64(0)});
  // Nine FF bytes already carry 63 bits, leaving room for one more. The tenth byte, 02, would set
  // bit 64.
  EXPECT_EQ(ConcesionTejido::deserializar(largo).error(), ErrorConcesion(Codificacion{}));

  ConcesionTejido mala = g;
  // C3 opens a two-byte UTF-8 sequence that never continues. The identifier fails as well, because
  // it is taken over the encoded body.
  mala.cuerpo.patron = "\xC3";
  EXPECT_EQ(mala.serializar().error(), ErrorConcesion(Codificacion{}));
  EXPECT_EQ(mala.id().error(), ErrorConcesion(Codificacion{}));
}

}  // namespace
