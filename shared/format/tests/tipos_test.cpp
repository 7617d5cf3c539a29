/*
 * Pins the encodings of the basic records, from channels and objects to manifests, seals and
 * superblocks, and the names of service classes. Expected bytes are assembled by hand and compared
 * with the writer's output, then read back. Reading tests a record's version before its other
 * rules, and a failure returns a short fixed text while the detail goes to the debug log. Two
 * tests near the end run across many record types, one cutting encodings short and one feeding bad
 * flags and excessive counts.
 */
#include "format/tipos.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "base/log.hpp"
#include "format_support.hpp"

namespace {

using namespace format::tipos;
using format::firma::RaizFirmada;
using format_test::b32;
using format_test::b64;
using format_test::Bytes;
using format_test::concat;

// A Canal's bytes written field by field, with whatever name and version (the writer refuses
// long names, so the reader's own tests need this).
Bytes canal_crudo(std::uint32_t version, std::string_view nombre) {
  Bytes out;
  base::codec::Writer w(out);
  w.u32(version);
  w.text(nombre);
  w.fixed(b32(3));
  // The list of signed roots is left empty, so the name and the version remain the only possible
  // faults.
  w.count(0);
  return out;
}

TEST(TiposCanal, BytesFieldByField) {
  // A root inside the list is a varint, here 300 as AC 02, then 32 and 64 raw bytes. The 01 before
  // it is the count.
  const Canal c{1, "ab", b32(7), {RaizFirmada{300, b32(1), b64(2)}}};
  const Bytes esperado = concat({Bytes{0x01, 0x02, 'a', 'b'}, b32(7), Bytes{0x01, 0xAC, 0x02}, b32(1), b64(2)});
  EXPECT_EQ(c.serializar().value(), esperado);
  EXPECT_EQ(Canal::deserializar(esperado).value(), c);
}

TEST(TiposCanal, NameCeiling) {
  // 64 bytes is the longest name allowed, and it must survive both writing and reading.
  const Canal c64{1, std::string(64, 'n'), b32(1), {RaizFirmada{1, b32(2), b64(3)}, RaizFirmada{~0ull, b32(4), b64(5)}}};
  EXPECT_EQ(Canal::deserializar(c64.serializar().value()).value(), c64);

  Canal c65 = c64;
  c65.nombre.push_back('n');
  // The limit is enforced in both directions but with different texts, so a caller can tell a
  // refused write from a refused read.
  EXPECT_EQ(c65.serializar().error(), "canal :: nombre demasiado largo");
  EXPECT_EQ(Canal::deserializar(canal_crudo(1, std::string(65, 'n'))).error(), "canal :: nombre excede el techo");
  // The version is tested before the name.
  EXPECT_EQ(Canal::deserializar(canal_crudo(2, std::string(100, 'n'))).error(),
            "canal :: version de format desconocida");
  EXPECT_EQ(Canal::deserializar(canal_crudo(0, "x")).error(), "canal :: version de format desconocida");
}

TEST(TiposCanal, NameMustBeUtf8BothWays) {
  // The extra parentheses are needed because the preprocessor would otherwise split the macro's
  // arguments at the commas inside the braces.
  EXPECT_EQ((Canal{1, "\xFF", {}, {}}).serializar().error(), "canal :: serializacion fallida");
  // C3 announces a second byte in the range 80 to BF, and 28 is not one.
  EXPECT_EQ(Canal::deserializar(canal_crudo(1, "\xC3\x28")).error(), "canal :: deserializacion fallida");
}

TEST(TiposCanal, FailureDetailGoesToTheDebugLog) {
  // The capture has to exist before the failing call, or the record would not be collected.
  base::log::Capture log;
  EXPECT_EQ(Canal::deserializar(Bytes{0x01, 0x00}).error(), "canal :: deserializacion fallida");
  const auto records = log.records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].level, base::log::Level::Debug);
  EXPECT_EQ(records[0].target, "format");
  EXPECT_EQ(records[0].message, "canal :: deserializacion fallida");
  ASSERT_EQ(records[0].fields.size(), 1u);
  // Byte 0 is the version and byte 1 the length of an empty name. The 32-byte field should start
  // at byte 2, where the data ends.
  EXPECT_EQ(records[0].fields[0].value, "struct Canal: unexpected end of data at byte 2");
}

TEST(TiposObjeto, BytesAndRoundTrip) {
  // An object has no version byte; it starts directly with the length of its data.
  const Objeto o{{1, 2, 3}, {b32(9), b32(8)}};
  const Bytes esperado = concat({Bytes{0x03, 1, 2, 3, 0x02}, b32(9), b32(8)});
  EXPECT_EQ(o.serializar().value(), esperado);
  EXPECT_EQ(Objeto::deserializar(esperado).value(), o);
  EXPECT_EQ((Objeto{}).serializar().value(), (Bytes{0x00, 0x00}));
}

// The flag sets or clears both optional fields together. The numbers include 0, 400 and the 32-bit
// maximum, so varints of one, two and five bytes all appear.
EntradaApp entrada(std::string nombre, bool opcionales) {
  EntradaApp e;
  e.dato_1 = std::move(nombre);
  e.dato_2 = b32(0x22);
  e.dato_3 = 3;
  e.dato_4 = 400;
  e.dato_5 = 0;
  e.dato_6 = 0xFFFFFFFF;
  e.dato_7 = 7;
  e.dato_8 = 8;
  if (opcionales) e.dato_9 = b32(0x99);
  e.dato_10 = 10;
  if (opcionales) e.dato_11 = b32(0x11);
  return e;
}

TEST(TiposManifiesto, BytesAndRoundTrip) {
  // An empty manifest is the version 07, a count of zero entries and three flags for its absent
  // options.
  EXPECT_EQ((Manifiesto{}).serializar().value(), (Bytes{0x07, 0x00, 0x00, 0x00, 0x00}));

  Manifiesto m;
  m.entradas = {entrada("uno", false)};
  m.dato_4 = b32(4);
  // Within the entry, 400 is 90 03 and the 32-bit maximum is FF FF FF FF 0F. The 00 on either side
  // of 0A are the absent dato_9 and dato_11. The next 00 and 01 already belong to the manifest:
  // dato_3 absent, dato_4 present.
  const Bytes esperado = concat({Bytes{0x07, 0x01, 0x03, 'u', 'n', 'o'}, b32(0x22),
                                 Bytes{0x03, 0x90, 0x03, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F, 0x07, 0x08, 0x00, 0x0A,
                                       0x00, 0x00, 0x01},
                                 b32(4), Bytes{0x00}});
  EXPECT_EQ(m.serializar().value(), esperado);
  EXPECT_EQ(Manifiesto::deserializar(esperado).value(), m);

  m.entradas.push_back(entrada("dos", true));
  m.dato_3 = b32(3);
  m.dato_5 = b32(5);
  EXPECT_EQ(Manifiesto::deserializar(m.serializar().value()).value(), m);
}

TEST(TiposManifiesto, OnlyVersion7IsRead) {
  Manifiesto m;
  // The writer does not insist on version 7, so the refusal has to come from the reader.
  m.version = 1;
  auto bytes = m.serializar();
  ASSERT_TRUE(bytes.has_value());
  EXPECT_EQ(Manifiesto::deserializar(*bytes).error(), "manifiesto :: version de format desconocida");
}

TEST(TiposSello, MessageLayoutAndDigest) {
  SelloEpoca s;
  s.dato_1 = 0x0102030405060708ull;
  s.dato_2 = 1;
  s.dato_3 = b32(0x33);
  s.dato_4 = ~0ull;
  s.dato_5 = b32(0x55);
  s.dato_6 = b32(0x66);
  s.firma = b64(0xF1);
  const auto m = s.mensaje();
  // 17 bytes of domain, 2 bytes 01 00, two 8-byte numbers, 32 bytes, another 8-byte number and two
  // more 32-byte fields add up to 139.
  ASSERT_EQ(m.size(), 139u);
  const std::string_view dominio = "orvo::sello-epoca";
  EXPECT_EQ(std::string_view(reinterpret_cast<const char*>(m.data()), 17), dominio);
  const Bytes esperado =
      concat({format_test::bytes_de(dominio), Bytes{0x01, 0x00, 8, 7, 6, 5, 4, 3, 2, 1, 1, 0, 0, 0, 0, 0, 0, 0},
              b32(0x33), Bytes(8, 0xFF), b32(0x55), b32(0x66)});
  EXPECT_EQ(Bytes(m.begin(), m.end()), esperado);

  // The seal's hash is taken over this message and not over its serialized record, so the
  // signature has no part in it.
  const std::string oraculo = format_test::b3sum(m);
  ASSERT_FALSE(oraculo.empty()) << "b3sum is needed for this test (scripts/deps installs it)";
  EXPECT_EQ(base::to_hex(s.hash()), oraculo);

  SelloEpoca otra_firma = s;
  otra_firma.firma = b64(0x0F);
  EXPECT_EQ(otra_firma.mensaje(), m);
  EXPECT_EQ(otra_firma.hash(), s.hash());

  // Whatever the values, the message keeps its length.
  EXPECT_EQ((SelloEpoca{}).mensaje().size(), 139u);
  EXPECT_NE((SelloEpoca{}).hash(), s.hash());
}

TEST(TiposSuperBloque, BytesWithAndWithoutSeal) {
  SuperBloque sb;
  // dato_1 is a fixed eight-byte field and is written without a length. Further on, 00 is the
  // absent dato_5 and 01 announces dato_6.
  sb.dato_1 = {'o', 'r', 'v', 'o', 0, 0, 0, 1};
  sb.dato_2 = 2;
  sb.dato_3 = 300;
  sb.dato_4 = 4;
  sb.dato_6 = b32(6);
  sb.dato_7 = 7;
  sb.dato_8 = 8;
  const Bytes sin_sello = concat({Bytes{'o', 'r', 'v', 'o', 0, 0, 0, 1, 0x02, 0xAC, 0x02, 0x04, 0x00, 0x01}, b32(6),
                                  Bytes{0x07, 0x08, 0x00}});
  EXPECT_EQ(sb.serializar().value(), sin_sello);
  EXPECT_EQ(SuperBloque::deserializar(sin_sello).value(), sb);

  sb.sello = SelloEpoca{1, 2, b32(3), 4, b32(5), b32(6), b64(7)};
  // The final 00 flag is dropped so that the seal, which starts with its own flag 01, can take its
  // place. Inside a superblock the seal's numbers are varints, unlike the fixed widths of the
  // signed message.
  Bytes con_sello(sin_sello.begin(), sin_sello.end() - 1);
  const Bytes sello = concat({Bytes{0x01, 0x01, 0x02}, b32(3), Bytes{0x04}, b32(5), b32(6), b64(7)});
  con_sello.insert(con_sello.end(), sello.begin(), sello.end());
  EXPECT_EQ(sb.serializar().value(), con_sello);
  EXPECT_EQ(SuperBloque::deserializar(con_sello).value(), sb);
}

TEST(TiposConfiguracion, SixteenBitFieldTakesAtMostThreeBytes) {
  // 0xFFFF has 16 bits, split 7 + 7 + 2, which gives FF FF 03. The twenty zero bytes are the last
  // field, written raw.
  const Configuracion c{1, 0xFFFF, {}};
  const Bytes esperado = concat({Bytes{0x01, 0xFF, 0xFF, 0x03}, Bytes(20, 0)});
  EXPECT_EQ(c.serializar().value(), esperado);
  EXPECT_EQ(Configuracion::deserializar(esperado).value(), c);

  // This spells zero in four bytes. The value would fit, so the refusal is due to the length
  // alone.
  const Bytes cuatro_bytes = concat({Bytes{0x01, 0x80, 0x80, 0x80, 0x00}, Bytes(20, 0)});
  EXPECT_EQ(Configuracion::deserializar(cuatro_bytes).error(), "configuracion :: deserializacion fallida");
  // Three bytes are allowed, but 4 * 2^14 is 65536, one more than 16 bits can hold.
  const Bytes dos_a_la_16 = concat({Bytes{0x01, 0x80, 0x80, 0x04}, Bytes(20, 0)});
  EXPECT_EQ(Configuracion::deserializar(dos_a_la_16).error(), "configuracion :: deserializacion fallida");
  const Bytes version_2 = concat({Bytes{0x02, 0x00}, Bytes(20, 0)});
  EXPECT_EQ(Configuracion::deserializar(version_2).error(), "configuracion :: version de format desconocida");
}

TEST(TiposManifiestoFirmado, AlwaysTheFirst128Bytes) {
  const ManifiestoFirmado m{b32(1), b32(2), b64(3)};
  const Bytes bytes = m.serializar().value();
  EXPECT_EQ(bytes, concat({b32(1), b32(2), b64(3)}));
  EXPECT_EQ(ManifiestoFirmado::deserializar(std::span(bytes.data(), 127)).error(),
            "manifiesto_firmado :: deserializacion fallida");
  Bytes largo = bytes;
  largo.push_back(0xAA);
  EXPECT_EQ(ManifiestoFirmado::deserializar(largo).value(), m);
}

// Every record, every cut short of its whole encoding: the record's own failure text.
TEST(TiposDecoding, EveryTruncationFailsWithTheRecordsText) {
  // One entry has its options set and the other does not, so the cuts fall inside both forms.
  Manifiesto mf;
  mf.entradas = {entrada("a", true), entrada("b", false)};
  mf.dato_5 = b32(5);
  SuperBloque sb;
  sb.dato_5 = b32(5);
  sb.sello = SelloEpoca{};
  struct Caso {
    std::string_view texto;
    Bytes bytes;
    std::function<bool(std::span<const std::uint8_t>, std::string_view&)> leer;
  };
  // The readers return different record types. This wrapper reduces them to success or failure
  // plus the error text, so they fit in one table. The text is written only on failure.
  const auto lector = [](auto f) {
    return [f](std::span<const std::uint8_t> b, std::string_view& error) {
      auto r = f(b);
      if (!r) error = r.error();
      return r.has_value();
    };
  };
  const std::vector<Caso> casos = {
      {"canal :: deserializacion fallida", (Canal{1, "canal", b32(1), {RaizFirmada{}}}).serializar().value(),
       lector(&Canal::deserializar)},
      {"objeto :: deserializacion fallida", (Objeto{{1}, {b32(1)}}).serializar().value(), lector(&Objeto::deserializar)},
      {"manifiesto :: deserializacion fallida", mf.serializar().value(), lector(&Manifiesto::deserializar)},
      {"superbloque :: deserializacion fallida", sb.serializar().value(), lector(&SuperBloque::deserializar)},
      {"configuracion :: deserializacion fallida", (Configuracion{}).serializar().value(),
       lector(&Configuracion::deserializar)},
      {"manifiesto_firmado :: deserializacion fallida", (ManifiestoFirmado{}).serializar().value(),
       lector(&ManifiestoFirmado::deserializar)},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.texto);
    std::string_view error;
    // The whole encoding must be readable first; otherwise the failures of its prefixes would
    // prove nothing.
    EXPECT_TRUE(c.leer(c.bytes, error));
    for (std::size_t n = 0; n < c.bytes.size(); ++n) {
      // Cleared on each pass so that a text left by the previous cut cannot satisfy the
      // comparison.
      error = {};
      EXPECT_FALSE(c.leer(std::span(c.bytes.data(), n), error)) << n;
      EXPECT_EQ(error, c.texto) << n;
    }
  }
}

TEST(TiposDecoding, BadFlagsAndHostileCounts) {
  // An option flag of 2 in a manifest's trailing value.
  EXPECT_EQ(Manifiesto::deserializar(Bytes{0x07, 0x00, 0x02}).error(), "manifiesto :: deserializacion fallida");
  // A count of 2^35 entries with a handful of bytes after it: refused without allocating.
  EXPECT_EQ(Manifiesto::deserializar(Bytes{0x07, 0x80, 0x80, 0x80, 0x80, 0x80, 0x01, 0x00}).error(),
            "manifiesto :: deserializacion fallida");
  // After empty data, the count asks for 2^32 - 1 references of 32 bytes, and no bytes follow.
  EXPECT_EQ(Objeto::deserializar(Bytes{0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F}).error(), "objeto :: deserializacion fallida");
  // A root takes at least 1 + 32 + 64 = 97 bytes, so the 100 zeros hold the first of the two
  // announced and leave three for the second.
  EXPECT_EQ(Canal::deserializar(concat({Bytes{0x01, 0x00}, b32(0), Bytes{0x02}, Bytes(100, 0)})).error(),
            "canal :: deserializacion fallida");
  // A seal flag other than 0 and 1.
  Bytes sb = (SuperBloque{}).serializar().value();
  // The seal is the last field and is absent by default, so the final byte is its flag.
  sb.back() = 0x02;
  EXPECT_EQ(SuperBloque::deserializar(sb).error(), "superbloque :: deserializacion fallida");
}

TEST(TiposClases, ServiceClassNames) {
  struct Caso {
    std::uint32_t clase;
    std::optional<std::string_view> nombre;
  };
  // Each named class is a single bit. Combinations such as 0x300, which is 0x100 with 0x200, have
  // no name, nor do 0x80 and 0x2000 just outside the named range.
  for (const auto& c : {Caso{0x100, "dns"}, Caso{0x200, "tls-certs"}, Caso{0x400, "random"}, Caso{0x800, "tz"},
                        Caso{0x1000, "syslog"}, Caso{0, std::nullopt}, Caso{0x80, std::nullopt},
                        Caso{0x2000, std::nullopt}, Caso{0x300, std::nullopt}, Caso{0x1100, std::nullopt},
                        Caso{0xFFFFFFFF, std::nullopt}}) {
    SCOPED_TRACE(c.clase);
    EXPECT_EQ(nombre_de_clase_servicio(c.clase), c.nombre);
    if (c.nombre) {
      // The reverse lookup must lead back to the same class, which keeps the two directions in
      // step.
      EXPECT_EQ(clase_servicio_desde_nombre(*c.nombre), c.clase);
    }
  }
  // Names are matched exactly: other letter case, an underscore for the hyphen or a surrounding
  // space gives no class.
  for (std::string_view n : {"DNS", "tls_certs", "Dns", "", " dns", "dns "}) {
    EXPECT_FALSE(clase_servicio_desde_nombre(n).has_value()) << n;
  }
}

}  // namespace
