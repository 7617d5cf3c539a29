/*
 * Pins the encodings of trees, conflicts and cell lists, and the exact messages that get signed.
 * Trees and conflicts become objects with two parts, the encoded bytes and the list of identifiers
 * they refer to, and the tests check that both parts follow the same order. Plain serialization of
 * a tree or conflict writes a wrong version as it stands, so the tests use it to feed the reader's
 * checks. The signed messages follow another convention, with fixed-width little-endian integers
 * in place of varints.
 */
#include "format/grafo.hpp"

#include <gtest/gtest.h>

#include "format_support.hpp"

namespace {

using namespace format::grafo;
using format_test::b32;
using format_test::Bytes;
using format_test::concat;

EntradaArbol entrada(std::string nombre, std::uint8_t id, ModoEntrada modo = ModoEntrada::Modo0) {
  return {std::move(nombre), modo, b32(id)};
}

TEST(GrafoArbol, EmptyTree) {
  auto o = objeto_arbol({});
  ASSERT_TRUE(o.has_value());
  // An empty tree is still two bytes, the version 01 and an entry count of 00.
  EXPECT_EQ(o->dato_1, (Bytes{0x01, 0x00}));
  EXPECT_TRUE(o->dato_2.empty());
}

TEST(GrafoArbol, EntriesSortedByBytesWithReferencesInThatOrder) {
  // The entries go in as b, a, ab and come out as a, ab, b, a name sorting before any longer name
  // it begins. The identifiers must move with their names, hence 2, 3, 1.
  auto o = objeto_arbol({entrada("b", 1), entrada("a", 2, ModoEntrada::Modo4), entrada("ab", 3)});
  ASSERT_TRUE(o.has_value());
  EXPECT_EQ(o->dato_2, (std::vector<format::Bytes32>{b32(2), b32(3), b32(1)}));
  EXPECT_EQ(o->dato_1, concat({Bytes{0x01, 0x03, 0x01, 'a', 0x04}, b32(2), Bytes{0x02, 'a', 'b', 0x00}, b32(3),
                               Bytes{0x01, 'b', 0x00}, b32(1)}));
  auto a = Arbol::deserializar(o->dato_1);
  ASSERT_TRUE(a.has_value());
  ASSERT_EQ(a->entradas.size(), 3u);
  EXPECT_EQ(a->entradas[0].nombre, "a");
  EXPECT_EQ(a->entradas[0].modo, ModoEntrada::Modo4);
  EXPECT_EQ(a->entradas[1].nombre, "ab");
  EXPECT_EQ(a->entradas[2].nombre, "b");
}

// The sort has to be stable and must compare bytes as unsigned. The three "x" entries keep their
// call order, 1, 3, 6, and with signed chars C3 would be negative and "é" would come first instead
// of last.
TEST(GrafoArbol, ByteOrderIsUnsignedAndEqualNamesKeepTheirOrder) {
  // "é" (C3 A9) sorts after "z" byte for byte; "B" before "a".
  auto o = objeto_arbol({entrada("x", 1), entrada("\xC3\xA9", 2), entrada("x", 3), entrada("z", 4), entrada("B", 5),
                         entrada("x", 6)});
  ASSERT_TRUE(o.has_value());
  EXPECT_EQ(o->dato_2, (std::vector<format::Bytes32>{b32(5), b32(1), b32(3), b32(6), b32(4), b32(2)}));
}

TEST(GrafoArbol, ReadingTestsTheVersionAndTheModes) {
  // Serializing does not test the version, which makes it possible to produce a tree of version 2
  // for the reader to refuse.
  Arbol a{2, {entrada("n", 1)}};
  EXPECT_EQ(Arbol::deserializar(a.serializar().value()).error(), "arbol :: version de format desconocida");
  a.version = 1;
  Bytes bytes = a.serializar().value();
  EXPECT_EQ(Arbol::deserializar(bytes).value(), a);
  // The mode sits at index 4, after the version, the count, the name length and the one-byte name.
  bytes[4] = 0x05;  // the entry's mode
  EXPECT_EQ(Arbol::deserializar(bytes).error(), "arbol :: deserializacion fallida");
  for (std::size_t n = 0; n + 1 < bytes.size(); ++n) {
    EXPECT_EQ(Arbol::deserializar(std::span(bytes.data(), n)).error(), "arbol :: deserializacion fallida") << n;
  }
  EXPECT_EQ(Arbol::deserializar(Bytes{0x01, 0x01, 0x01, 0xFF, 0x00}).error(), "arbol :: deserializacion fallida");
}

TEST(GrafoArbol, WritingRefusesWhatCouldNotBeReadBack) {
  // The name's UTF-8 and the mode's range are tested while writing, so a bad entry fails here and
  // never becomes an object.
  EXPECT_EQ(objeto_arbol({entrada("\xFF", 1)}).error(), "arbol :: serializacion fallida");
  EXPECT_EQ(objeto_arbol({entrada("ok", 1, static_cast<ModoEntrada>(5))}).error(), "arbol :: serializacion fallida");
}

// Each term has its own mode and identifier, so a swap of terms or of fields shows up in the
// expected bytes.
const TerminoConflicto A{ModoEntrada::Modo1, b32(0xA)};
const TerminoConflicto B{ModoEntrada::Modo2, b32(0xB)};
const TerminoConflicto C{ModoEntrada::Modo3, b32(0xC)};

TEST(GrafoConflicto, DeTresAndItsObject) {
  // The first argument becomes the only negative and the other two become the positives. An absent
  // argument keeps its place in the list as an empty item.
  const auto v = ValorConflictuado::de_tres(std::nullopt, A, B);
  EXPECT_EQ(v.version, 1u);
  EXPECT_EQ(v.positivos, (std::vector<std::optional<TerminoConflicto>>{A, B}));
  EXPECT_EQ(v.negativos, (std::vector<std::optional<TerminoConflicto>>{std::nullopt}));
  auto o = objeto_conflicto(v);
  ASSERT_TRUE(o.has_value());
  EXPECT_EQ(o->dato_2, (std::vector<format::Bytes32>{b32(0xA), b32(0xB)}));
  // After the version come the two positives, each as flag 01, mode and identifier. The closing 01
  // 00 is a count of one negative followed by its absent flag.
  EXPECT_EQ(o->dato_1,
            concat({Bytes{0x01, 0x02, 0x01, 0x01}, b32(0xA), Bytes{0x01, 0x02}, b32(0xB), Bytes{0x01, 0x00}}));
  EXPECT_EQ(ValorConflictuado::deserializar(o->dato_1).value(), v);

  // Positives first, then negatives, absent items skipped.
  const auto w = ValorConflictuado::de_tres(C, std::nullopt, A);
  EXPECT_EQ(objeto_conflicto(w).value().dato_2, (std::vector<format::Bytes32>{b32(0xA), b32(0xC)}));
}

TEST(GrafoConflicto, TheOddInvariant) {
  // Absent items count towards the invariant: this value has 2 + 2 items and fails, though only
  // three are present. The empty value further down fails with 0 + 0.
  ValorConflictuado par{1, {A, B}, {C, std::nullopt}};
  EXPECT_EQ(objeto_conflicto(par).error(), "conflicto :: invariante impar violado");
  // Plain serialization lets the broken invariant through; building the object and reading the
  // bytes both test it.
  auto bytes = par.serializar();
  ASSERT_TRUE(bytes.has_value());
  EXPECT_EQ(ValorConflictuado::deserializar(*bytes).error(), "conflicto :: invariante impar violado");

  ValorConflictuado vacio{1, {}, {}};
  EXPECT_EQ(objeto_conflicto(vacio).error(), "conflicto :: invariante impar violado");
  // One absent positive is enough to satisfy the invariant. Its four bytes are the version, a
  // count of one, the absent flag and a count of zero negatives.
  const ValorConflictuado uno{1, {std::nullopt}, {}};
  EXPECT_EQ(objeto_conflicto(uno).value().dato_1, (Bytes{0x01, 0x01, 0x00, 0x00}));

  // The version is tested before the invariant.
  par.version = 2;
  EXPECT_EQ(ValorConflictuado::deserializar(par.serializar().value()).error(),
            "conflicto :: version de format desconocida");
}

TEST(GrafoConflicto, MalformedBytes) {
  const Bytes bien = ValorConflictuado::de_tres(A, B, C).serializar().value();
  for (std::size_t n = 0; n < bien.size(); ++n) {
    EXPECT_EQ(ValorConflictuado::deserializar(std::span(bien.data(), n)).error(),
              "conflicto :: deserializacion fallida")
        << n;
  }
  // Flag 2 in place of an item's flag, and a mode of 5.
  EXPECT_EQ(ValorConflictuado::deserializar(Bytes{0x01, 0x01, 0x02, 0x00}).error(),
            "conflicto :: deserializacion fallida");
  Bytes modo = bien;
  // Index 3 is the first positive's mode, after the version, the count and the item's flag.
  modo[3] = 0x05;
  EXPECT_EQ(ValorConflictuado::deserializar(modo).error(), "conflicto :: deserializacion fallida");
}

TEST(GrafoCeldas, BytesOfTheSignedField) {
  struct Caso {
    std::optional<std::int32_t> dato_4;
    Bytes bytes;
  };
  // The signed field is zigzag encoded, so small negative numbers stay short: -1 becomes 1 and 1
  // becomes 2. -65 becomes 2 * 65 - 1 = 129, written 81 01, and INT32_MIN becomes 0xFFFFFFFF,
  // which takes five bytes. The 01 in front is the option's flag, and an absent value is a lone
  // 00.
  for (const auto& c : {Caso{-1, {0x01, 0x01}}, Caso{1, {0x01, 0x02}}, Caso{0, {0x01, 0x00}},
                        Caso{std::nullopt, {0x00}}, Caso{-65, {0x01, 0x81, 0x01}},
                        Caso{INT32_MIN, {0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F}}}) {
    const CeldaOrvo celda{5, b32(2), std::nullopt, c.dato_4, true};
    // The leading 01 counts the cells, since the list has no version. The 00 before the signed
    // field is the flag of the absent optional identifier, and the last 01 is the boolean.
    const Bytes esperado = concat({Bytes{0x01, 0x05}, b32(2), Bytes{0x00}, c.bytes, Bytes{0x01}});
    const std::vector<CeldaOrvo> celdas = {celda};
    EXPECT_EQ(serializar_celdas(celdas).value(), esperado);
    EXPECT_EQ(deserializar_celdas(esperado).value(), celdas);
  }
}

TEST(GrafoCeldas, ListsRoundTripAndBadBytesFail) {
  const std::vector<CeldaOrvo> celdas = {{0, b32(0), std::nullopt, std::nullopt, false},
                                         {0xFFFFFFFF, b32(1), b32(3), INT32_MAX, true},
                                         {7, b32(7), b32(7), -7, false}};
  const Bytes bytes = serializar_celdas(celdas).value();
  EXPECT_EQ(deserializar_celdas(bytes).value(), celdas);
  EXPECT_EQ(serializar_celdas({}).value(), (Bytes{0x00}));
  // The count of zero ends the list, and the byte after it is ignored.
  EXPECT_TRUE(deserializar_celdas(Bytes{0x00, 0xFF}).value().empty());

  for (std::size_t n = 0; n < bytes.size(); ++n) {
    EXPECT_EQ(deserializar_celdas(std::span(bytes.data(), n)).error(), "celdas :: deserializacion fallida") << n;
  }
  // With a single cell in the list, the last byte is that cell's boolean, which may be nothing but
  // 0 or 1.
  Bytes booleano = serializar_celdas(std::vector<CeldaOrvo>{{}}).value();
  booleano.back() = 0x02;
  EXPECT_EQ(deserializar_celdas(booleano).error(), "celdas :: deserializacion fallida");
  // The count itself is a valid varint, 2^64 - 1, but no cell follows it. The reader must report
  // an error and not try to reserve that many.
  EXPECT_EQ(deserializar_celdas(Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}).error(),
            "celdas :: deserializacion fallida");
}

// ---- signed messages ----

TEST(GrafoMensajes, LayoutsAndLengths) {
  // The domain text goes in front without a length or terminator, so an empty one adds nothing and
  // leaves 8 + 32 = 40 bytes.
  const auto a = mensaje_a_firmar(std::string_view(""), 0x0102030405060708ull, b32(0xAA));
  EXPECT_EQ(a, concat({Bytes{8, 7, 6, 5, 4, 3, 2, 1}, b32(0xAA)}));
  const auto d = mensaje_a_firmar(std::string_view("orvo::raiz"), 1, b32(0xBB));
  EXPECT_EQ(d.size(), 10u + 40u);
  EXPECT_EQ(d, concat({format_test::bytes_de("orvo::raiz"), Bytes{1, 0, 0, 0, 0, 0, 0, 0}, b32(0xBB)}));

  // The number here is 32 bits wide and takes exactly four bytes, low byte first.
  const auto cap = mensaje_capacidad(b32(0x11), 1);
  EXPECT_EQ(cap, concat({b32(0x11), Bytes{0x01, 0x00, 0x00, 0x00}}));

  const auto rot = mensaje_rotacion_clave(b32(1), b32(2), 0x0A0B);
  EXPECT_EQ(rot, concat({format_test::bytes_de("pelko-key-rotation"), Bytes{0x01}, b32(1), b32(2),
                         Bytes{0x0B, 0x0A, 0, 0, 0, 0, 0, 0}}));
  // 18 bytes of domain, one byte 01, two 32-byte keys and an 8-byte number make 91.
  EXPECT_EQ(rot.size(), 91u);

  const auto sin = mensaje_revocacion_clave(b32(3), 0x7F, 2, std::nullopt);
  EXPECT_EQ(sin, concat({format_test::bytes_de("pelko-revocation"), Bytes{0x01}, b32(3), Bytes{0x7F},
                         Bytes{2, 0, 0, 0, 0, 0, 0, 0}, Bytes{0x00}}));
  // The sum is 16 + 1 + 32 + 1 + 8 + 1, the last byte being the 00 flag of the absent option. A
  // present option adds its eight bytes, giving 67.
  EXPECT_EQ(sin.size(), 59u);
  const auto con = mensaje_revocacion_clave(b32(3), 0x7F, 2, 0x1122334455667788ull);
  ASSERT_EQ(con.size(), 67u);
  EXPECT_EQ(con[58], 0x01);
  EXPECT_EQ(Bytes(con.begin() + 59, con.end()), (Bytes{0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11}));
  // Both messages agree up to the flag at index 58, so that byte is what separates an absent value
  // from a present one.
  EXPECT_TRUE(std::equal(sin.begin(), sin.end() - 1, con.begin()));
}

}  // namespace
