/*
 * Pins the encoding, validation and identifier of an errand made of a body and a signature. A
 * shared helper supplies a valid body, which the tests then spoil one field at a time. Writing
 * does not validate but reading does, so invalid errands are made by serializing them. Faults in
 * the bytes themselves come back as one coding error, while well-formed bytes with bad values give
 * the specific validation error.
 */
#include "format/recado.hpp"

#include <gtest/gtest.h>

#include "format_support.hpp"

namespace {

using namespace format::recado;
using format_test::b32;
using format_test::b64;
using format_test::Bytes;
using format_test::concat;

// The optional dato_7 is left unset and dato_8 is set, so the layout test sees both forms of an
// option.
CuerpoRecado cuerpo() {
  CuerpoRecado c;
  c.dato_2 = b32(2);
  c.destino = PorNombre{"ab"};
  c.nombre = "svc.leer";
  c.dato_5 = {1, 2, 3};
  c.dato_6 = 300;
  c.dato_8 = b32(8);
  return c;
}

TEST(RecadoCuerpo, NameTest) {
  // Only the first dot needs text on both sides, so "a.b." passes while "svc." does not.
  for (std::string_view n : {"svc.leer", "a.b", "a..b", "a.b.", "é.ñ"}) {
    auto c = cuerpo();
    c.nombre = n;
    EXPECT_TRUE(c.validar().has_value()) << n;
  }
  for (std::string_view n : {"", "svc", ".svc", "svc.", "."}) {
    auto c = cuerpo();
    c.nombre = n;
    EXPECT_EQ(c.validar().error(), ErrorRecado(NombreMalFormado{})) << n;
  }
}

TEST(RecadoCuerpo, ValidationOrder) {
  auto c = cuerpo();
  // All three faults are present at once and are repaired in turn, which shows that the version is
  // tested first, then dato_6, then the name.
  c.version = 2;
  c.dato_6 = 0;
  c.nombre = "x";
  EXPECT_EQ(c.validar().error(), ErrorRecado(VersionDesconocida{2}));
  c.version = 1;
  EXPECT_EQ(c.validar().error(), ErrorRecado(Dato6Nulo{}));
  c.dato_6 = 1;
  EXPECT_EQ(c.validar().error(), ErrorRecado(NombreMalFormado{}));
}

TEST(RecadoRecado, BytesAndIdentifier) {
  const Recado r{cuerpo(), b64(9)};
  // The destination is tag 01, length 02 and "ab"; the name and dato_5 carry their lengths, 8 and
  // 3. After 300 as AC 02, the 00 marks dato_7 as absent and the 01 announces dato_8.
  const Bytes cuerpo_bytes =
      concat({Bytes{0x01}, b32(2), Bytes{0x01, 0x02, 'a', 'b', 0x08, 's', 'v', 'c', '.', 'l', 'e', 'e', 'r', 0x03, 1, 2,
                                         3, 0xAC, 0x02, 0x00, 0x01},
              b32(8)});
  const Bytes bytes = r.serializar().value();
  EXPECT_EQ(bytes, concat({cuerpo_bytes, b64(9)}));
  EXPECT_EQ(Recado::deserializar(bytes).value(), r);

  const std::string oraculo = format_test::b3sum(cuerpo_bytes);
  ASSERT_FALSE(oraculo.empty()) << "b3sum is needed for this test (scripts/deps installs it)";
  EXPECT_EQ(base::to_hex(r.id().value()), oraculo);

  Recado otra = r;
  otra.firma = b64(1);
  EXPECT_EQ(otra.id().value(), r.id().value());
  // A longer dato_5 must change the identifier, whereas the new signature just above must not.
  otra.cuerpo.dato_5.push_back(4);
  EXPECT_NE(otra.id().value(), r.id().value());
}

TEST(RecadoRecado, DestinationSizes) {
  auto con = [](Destino d) {
    Recado r{cuerpo(), b64(0)};
    r.cuerpo.destino = std::move(d);
    return r.serializar().value();
  };
  const Bytes ninguno = con(Ninguno{});
  const Bytes valor = con(PorValor{b32(0x77)});
  const Bytes nombre = con(PorNombre{"xyz"});
  // Against the same errand without the destination field at all: the tag alone, or tag and value.
  const std::size_t sin_destino = ninguno.size() - 1;
  // The tag plus 32 raw bytes add 33. A name adds its tag, one length byte and its three
  // characters.
  EXPECT_EQ(valor.size(), sin_destino + 33);
  EXPECT_EQ(nombre.size(), sin_destino + 1 + 1 + 3);
  // The tag is at index 33, after the one-byte version and the 32 bytes of dato_2. Its values are
  // 0 for a value, 1 for a name and 2 for none.
  EXPECT_EQ(ninguno[33], 0x02);
  EXPECT_EQ(valor[33], 0x00);
  EXPECT_EQ(valor[34], 0x77);
  for (const Bytes* b : {&ninguno, &valor, &nombre}) {
    auto r = Recado::deserializar(*b);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->serializar().value(), *b);
  }
  Bytes tag3 = ninguno;
  tag3[33] = 0x03;
  EXPECT_EQ(Recado::deserializar(tag3).error(), ErrorRecado(Codificacion{}));
}

TEST(RecadoRecado, WrittenAsIsReadWithValidation) {
  Recado r{cuerpo(), b64(0)};
  r.cuerpo.dato_6 = 0;
  EXPECT_EQ(Recado::deserializar(r.serializar().value()).error(), ErrorRecado(Dato6Nulo{}));
  // dato_6 is still zero at this point, so the version error also proves which test runs first.
  r.cuerpo.version = 7;
  EXPECT_EQ(Recado::deserializar(r.serializar().value()).error(), ErrorRecado(VersionDesconocida{7}));
  r.cuerpo.version = 1;
  r.cuerpo.dato_6 = 1;
  r.cuerpo.nombre = "svc.";
  EXPECT_EQ(Recado::deserializar(r.serializar().value()).error(), ErrorRecado(NombreMalFormado{}));
}

TEST(RecadoRecado, DecodingFailuresAreCodificacion) {
  const Recado r{cuerpo(), b64(5)};
  Bytes bytes = r.serializar().value();
  for (std::size_t n = 0; n < bytes.size(); ++n) {
    EXPECT_EQ(Recado::deserializar(std::span(bytes.data(), n)).error(), ErrorRecado(Codificacion{})) << n;
  }
  bytes.insert(bytes.end(), {0x00, 0x01});
  EXPECT_EQ(Recado::deserializar(bytes).value(), r);

  Bytes mal = r.serializar().value();
  // C0 cannot occur anywhere in valid UTF-8, so the name fails to decode.
  mal[36] = 0xC0;  // the destination name's first byte
  EXPECT_EQ(Recado::deserializar(mal).error(), ErrorRecado(Codificacion{}));
  Bytes flag = r.serializar().value();
  // Counted from the end: 64 bytes of signature, then 33 for dato_8 with its flag, then the single
  // flag byte of the absent dato_7.
  flag[flag.size() - 64 - 33 - 1] = 0x02;  // dato_7's flag
  EXPECT_EQ(Recado::deserializar(flag).error(), ErrorRecado(Codificacion{}));

  Recado no_utf8 = r;
  no_utf8.cuerpo.destino = PorNombre{"\xFF"};
  EXPECT_EQ(no_utf8.serializar().error(), ErrorRecado(Codificacion{}));
  // The identifier needs the encoded body, so it fails with the same error as the writer.
  EXPECT_EQ(no_utf8.id().error(), ErrorRecado(Codificacion{}));
}

}  // namespace
