/*
 * Checks the byte layouts of signed records: a fixed-size one, a versioned overlay holding a list
 * of revocations, and a capacity grant with a varint in the middle. Each is written, compared with
 * bytes assembled by hand and read back. Damaged or shortened input must yield the text belonging
 * to the outermost record, even when the fault lies in a nested revocation.
 */
#include "format/firma.hpp"

#include <gtest/gtest.h>

#include "format_support.hpp"

namespace {

using namespace format::firma;
using format_test::b32;
using format_test::b64;
using format_test::Bytes;
using format_test::concat;

TEST(FirmaCuaderno, AlwaysTheFirst128Bytes) {
  const CuadernoFirmado c{b32(1), b32(2), b64(3)};
  const Bytes bytes = c.serializar().value();
  EXPECT_EQ(bytes, concat({b32(1), b32(2), b64(3)}));
  // The record is 32 + 32 + 64 bytes with no version or length, so 127 bytes are one too few and a
  // 129th is ignored.
  EXPECT_EQ(CuadernoFirmado::deserializar(std::span(bytes.data(), 127)).error(),
            "cuaderno_firmado :: deserializacion fallida");
  EXPECT_EQ(CuadernoFirmado::deserializar({}).error(), "cuaderno_firmado :: deserializacion fallida");
  Bytes largo = bytes;
  largo.push_back(0x55);
  EXPECT_EQ(CuadernoFirmado::deserializar(largo).value(), c);
}

TEST(FirmaOverlay, VersionAndEmptyOverlay) {
  // The list after the version is a valid empty one, so the version alone causes this error.
  EXPECT_EQ(OverlayRevocacion::deserializar(Bytes{0x02, 0x00}).error(),
            "overlay_revocacion :: version de format desconocida");
  auto vacio = OverlayRevocacion::deserializar(Bytes{0x01, 0x00});
  ASSERT_TRUE(vacio.has_value());
  EXPECT_EQ(vacio->version, 1u);
  EXPECT_TRUE(vacio->revocaciones.empty());
  EXPECT_EQ(OverlayRevocacion::deserializar({}).error(), "overlay_revocacion :: deserializacion fallida");
}

TEST(FirmaOverlay, RevocationBytesAndRoundTrip) {
  // After the 32-byte field and the raw byte FE come 300 as AC 02, a 00 flag for the absent option
  // and a 00 signature count.
  const RevocacionFirmada sin_firmas{b32(1), 0xFE, 300, std::nullopt, {}};
  const OverlayRevocacion o1{1, {sin_firmas}};
  // The list of signatures of a revocation without any is the single byte 00.
  EXPECT_EQ(o1.serializar().value(), concat({Bytes{0x01, 0x01}, b32(1), Bytes{0xFE, 0xAC, 0x02, 0x00, 0x00}}));

  // The largest 64-bit value needs the longest varint, nine FF bytes and a final 01. The present
  // option is flag 01 followed by 05, and 02 counts the signatures.
  const RevocacionFirmada con{b32(2), 0, ~0ull, 5, {{b32(3), b64(4)}, {b32(5), b64(6)}}};
  const OverlayRevocacion o2{1, {sin_firmas, con}};
  const Bytes bytes = o2.serializar().value();
  const Bytes segunda = concat({b32(2), Bytes{0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0x01,
                                             0x05, 0x02},
                                b32(3), b64(4), b32(5), b64(6)});
  // Only the tail is compared, since the first revocation's bytes are already fixed by the smaller
  // overlay above.
  EXPECT_TRUE(std::equal(segunda.begin(), segunda.end(), bytes.end() - static_cast<std::ptrdiff_t>(segunda.size())));
  EXPECT_EQ(OverlayRevocacion::deserializar(bytes).value(), o2);

  for (std::size_t n = 0; n < bytes.size(); ++n) {
    EXPECT_EQ(OverlayRevocacion::deserializar(std::span(bytes.data(), n)).error(),
              "overlay_revocacion :: deserializacion fallida")
        << n;
  }
  // A signature count no input of this size can hold.
  EXPECT_EQ(OverlayRevocacion::deserializar(concat({Bytes{0x01, 0x01}, b32(0), Bytes{0, 0, 0, 0x02}, Bytes(100, 0)}))
                .error(),
            "overlay_revocacion :: deserializacion fallida");
  // An option flag other than 0 and 1.
  EXPECT_EQ(OverlayRevocacion::deserializar(concat({Bytes{0x01, 0x01}, b32(0), Bytes{0, 0, 0x02, 0x00}})).error(),
            "overlay_revocacion :: deserializacion fallida");
}

TEST(FirmaCapacidad, BytesAndRoundTrip) {
  // 128 is the smallest value that takes two varint bytes, 80 01.
  const ConcesionCapacidad c{b32(1), 128, b32(2), b64(3)};
  const Bytes bytes = c.serializar().value();
  EXPECT_EQ(bytes, concat({b32(1), Bytes{0x80, 0x01}, b32(2), b64(3)}));
  EXPECT_EQ(ConcesionCapacidad::deserializar(bytes).value(), c);
  EXPECT_EQ(ConcesionCapacidad::deserializar(std::span(bytes.data(), bytes.size() - 1)).error(),
            "concesion_capacidad :: deserializacion fallida");
  // A varint past 32 bits.
  EXPECT_EQ(ConcesionCapacidad::deserializar(concat({b32(1), Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0x10}, b32(2), b64(3)}))
                .error(),
            "concesion_capacidad :: deserializacion fallida");
}

}  // namespace
