/*
 * Checks how songs are created, how their pattern bank is assembled and how they are written to
 * and read from JSON text. Helpers produce a default song, a heavily edited one and variants of
 * the default text with one piece replaced, and the tests push these through a_texto and de_texto.
 * The expected strings fix the layout, the accepted alternative spellings and the error wording,
 * so a change to the format shows up here. Reading cases compare the result with songs built in
 * code, while failing cases look at the start of the message and its position.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include <base/fs.hpp>

#include "melvo_acordes/cancion.hpp"

namespace {

using namespace melvo_acordes;
using cancion::Cancion;
using melvo_core::chord::Chord;
using melvo_core::chord::ChordQuality;
using melvo_core::pitch::PitchClass;
using patron::Paso;
using patron::Patron;

namespace fs = std::filesystem;

// Scratch directory that lives as long as the object. Its name joins suite, test and process id,
// so tests running in parallel processes do not share one. Create it inside a running test,
// because current_test_info returns null elsewhere.
class TempDir {
 public:
  TempDir() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    path_ = fs::temp_directory_path() /
            (std::string("melvo_acordes_") + info->test_suite_name() + "_" + info->name() + "_" +
             std::to_string(::getpid()));
    // Clears leftovers of an aborted run that happened to have the same process id.
    fs::remove_all(path_);
    fs::create_directories(path_);
  }
  // Runs on an early return from a failed ASSERT as well, so the directory does not outlive the
  // test.
  ~TempDir() { fs::remove_all(path_); }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

std::string leer_dato(const std::string& nombre) {
  auto texto = base::read_file(fs::path(MELVO_TEST_DATA_DIR) / nombre);
  // EXPECT is used because ASSERT macros return without a value and do not compile in a function
  // that returns a string. On failure the caller goes on with an empty text.
  EXPECT_TRUE(texto.has_value()) << nombre;
  return texto.value_or("");
}

// Serialises a song that is expected to be writable; a refusal marks the test as failed and yields
// an empty string.
std::string texto_de(const Cancion& c) {
  auto t = cancion::a_texto(c);
  EXPECT_TRUE(t.has_value());
  return t.value_or("");
}

// The fresh song's text with one piece replaced: the way the reading cases below are built.
std::string fresca_con(std::string_view de, std::string_view a) {
  std::string t = texto_de(Cancion::de_arranque(paleta::Paleta{}));
  // Finds the first match alone. Replacing \"patron\": null therefore touches slot 0 and leaves
  // slot 1 alone, which PermissiveReading relies on.
  const auto at = t.find(de);
  // Reports a piece that is not in the text. Otherwise the unchanged song would be read, and a
  // case such as the left-out slot pattern would pass without testing anything.
  EXPECT_NE(at, std::string::npos) << de;
  if (at != std::string::npos) t.replace(at, de.size(), a);
  return t;
}

// A song as the panel could leave it: every kind of stroke, own patterns, edited settings.
Cancion cancion_de_panel() {
  Cancion c = Cancion::de_arranque(paleta::Paleta{PitchClass::Fs, paleta::TipoTonalidad::Menor, true});
  // Quotes, a backslash, a tab, a line break and a non-ASCII letter all have to survive string
  // escaping.
  c.nombre = "Canción \"nueva\"\\ con\ttab\n y ñ";
  c.progresion.ranuras[1].compases = 0.5f;
  // Index 12 is the pattern added last below: the factory patterns take 0 to 10, the edited copy
  // 11 and \"Mi ritmo\" 12.
  c.progresion.ranuras[1].patron = 12;
  c.progresion.ranuras[2].octava = 3;
  c.progresion.ranuras[2].inversion = 2;
  c.progresion.agregar(Chord{PitchClass::Gs, ChordQuality::Add9});
  // Slot 4 is the chord just appended, since the starting cadence fills slots 0 to 3.
  c.progresion.ranuras[4].compases = 7.75f;
  // An explicit 0 must stay distinct from no pattern at all, which is written as null.
  c.progresion.ranuras[4].patron = 0;
  c.ajustes.bpm = 87.5f;
  c.ajustes.beats_por_compas = 3.0f;
  c.ajustes.patron = 11;
  c.ajustes.bajo = false;
  c.ajustes.bateria = true;
  c.ajustes.swing = 0.1f;
  c.ajustes.estilo = melvo_genesis::brief::Style::Cinematica;
  // The largest 64-bit value has no exact double, so it comes back intact only if integers are not
  // read through floating point.
  c.ajustes.semilla = std::numeric_limits<std::uint64_t>::max();
  c.ajustes.octava_bajo = -3;
  banco::Banco b = c.banco();
  // Editing a factory pattern yields an own copy at a new index, so the changes below go through i
  // and not through 3.
  const std::size_t i = b.editar(3);
  b.patrones[i].rotar(3);
  b.patrones[i].ancho_rasgueo = 0.33f;
  Patron mio = Patron::vacio("Mi ritmo", 5);
  // Steps 1 to 3 cover the remaining stroke kinds, both velocity limits (1 and 127) and a length
  // so small that its text needs an exponent or many decimals. Steps 0 and 4 stay silent.
  mio.pasos[1] = Paso{patron::Voz{2}, 1, 0.25f};
  mio.pasos[2] = Paso{patron::Fundamental{}, 127, 3.0f};
  mio.pasos[3] = Paso{patron::Rasgueo{patron::Direccion::Arriba}, 64, 1e-7f};
  b.agregar(mio);
  // The bank is a separate object, so without this step the edited copy and the new pattern would
  // not reach the song.
  c.absorber_propios(b);
  return c;
}

// Pins the starting state of a song, both from de_arranque and from plain default construction.
TEST(Cancion, FreshSongs) {
  const Cancion c = Cancion::de_arranque(paleta::Paleta{});
  EXPECT_EQ(c.nombre, "Sin t\u00edtulo");
  EXPECT_EQ(c.paleta, paleta::Paleta{});
  EXPECT_EQ(c.progresion, progresion::Progresion::cadencia(paleta::Paleta{}, 0));
  EXPECT_EQ(c.ajustes, render::Ajustes{});
  EXPECT_TRUE(c.propios.empty());

  // Spells out the defaults one by one. The comparison above sets two default objects side by side
  // and would not notice a changed default.
  const render::Ajustes a;
  EXPECT_EQ(a.bpm, 100.0f);
  EXPECT_EQ(a.beats_por_compas, 4.0f);
  EXPECT_EQ(a.patron, 2u);
  EXPECT_TRUE(a.bajo);
  EXPECT_EQ(a.octava_bajo, 2);
  EXPECT_FALSE(a.bateria);
  EXPECT_EQ(a.estilo, melvo_genesis::brief::Style::Pop);
  EXPECT_EQ(a.semilla, 1u);
  EXPECT_EQ(a.swing, 0.0f);

  // A default-constructed song shares the title and key but has no slots, unlike one from
  // de_arranque.
  const Cancion vacia;
  EXPECT_EQ(vacia.nombre, "Sin t\u00edtulo");
  EXPECT_TRUE(vacia.progresion.ranuras.empty());
  EXPECT_EQ(vacia.paleta, paleta::Paleta{});

  const Cancion menor = Cancion::de_arranque(paleta::Paleta{PitchClass::E, paleta::TipoTonalidad::Menor, false});
  std::vector<std::string> nombres;
  for (const auto& r : menor.progresion.ranuras) nombres.push_back(r.nombre());
  // These are degrees 0, 4, 5 and 3 of E natural minor. The fifth degree is Bm and not B, because
  // the seventh note is not raised.
  EXPECT_EQ(nombres, (std::vector<std::string>{"Em", "Bm", "C", "Am"}));
}

// Own patterns follow the factory ones in the bank, and absorber_propios takes back just the own
// part.
TEST(Cancion, BankIsFactoryPlusOwnPatterns) {
  Cancion c;
  c.propios = {Patron::vacio("a", 2)};
  banco::Banco b = c.banco();
  // Eleven factory patterns plus \"a\", which makes 11 the first own index.
  ASSERT_EQ(b.patrones.size(), 12u);
  EXPECT_EQ(b.patrones[11].nombre, "a");
  // Appends a copy of factory pattern 9 after \"a\". Once \"a\" is removed at 11, that copy is the
  // single own pattern left to absorb.
  b.editar(9);
  b.quitar(11);
  c.absorber_propios(b);
  ASSERT_EQ(c.propios.size(), 1u);
  EXPECT_EQ(c.propios[0].nombre, "Bossa 2");
  // The copy has a new name but the same steps, and the factory entry keeps its place.
  EXPECT_EQ(c.propios[0].pasos, banco::de_fabrica()[9].pasos);

  const Cancion p = cancion_de_panel();
  // score() has to use the bank that includes own patterns: slots of this song refer to indices 0
  // and 12, and the settings to 11.
  EXPECT_EQ(p.score(), render::render(p.progresion, p.banco(), p.ajustes));
}

// Compares against a stored text in both directions: writing must match it character for
// character, and reading it must give back the fresh song. A changed default, key order or
// indentation fails here.
TEST(CancionArchivo, FreshSongMatchesTheGoldenFile) {
  const std::string golden = leer_dato("de_arranque_c_mayor.melvocancion.json");
  EXPECT_EQ(texto_de(Cancion::de_arranque(paleta::Paleta{})), golden);
  auto leida = cancion::de_texto(golden);
  ASSERT_TRUE(leida) << leida.error().to_string();
  EXPECT_EQ(*leida, Cancion::de_arranque(paleta::Paleta{}));
  EXPECT_EQ(cancion::kArchivo, "acordes.melvocancion.json");
}

// Fixes the written form of strokes. Those without data are plain strings, while those with data
// are maps with one key, as in {\"Voz\": 3}.
TEST(CancionArchivo, StrokesAndPatternLayout) {
  Cancion c;
  c.propios = {Patron::desde("p", 0.25f, {Paso{patron::Rasgueo{patron::Direccion::Abajo}, 100, 2.0f},
                                          Paso{patron::Voz{3}, 90, 0.5f}, patron::paso_silencioso(),
                                          Paso{patron::Fundamental{}, 80, 1.5f}})};
  const std::string t = texto_de(c);
  // Also fixes two-space indentation, the key order inside a pattern and the decimal part that
  // whole floats keep, as in 2.0.
  EXPECT_NE(t.find("  \"propios\": [\n    {\n      \"nombre\": \"p\",\n      \"ancho_rasgueo\": 0.25,\n"
                   "      \"pasos\": [\n        {\n          \"golpe\": {\n            \"Rasgueo\": \"Abajo\"\n"
                   "          },\n          \"velocidad\": 100,\n          \"largo\": 2.0\n        },\n"),
            std::string::npos)
      << t;
  EXPECT_NE(t.find("\"golpe\": {\n            \"Voz\": 3\n          },"), std::string::npos) << t;
  EXPECT_NE(t.find("\"golpe\": \"Silencio\",\n          \"velocidad\": 96,\n          \"largo\": 1.0"),
            std::string::npos) << t;
  EXPECT_NE(t.find("\"golpe\": \"Fundamental\","), std::string::npos) << t;
  // An empty list stays on one line with no break between the brackets.
  EXPECT_NE(t.find("\"ranuras\": []"), std::string::npos) << t;
  EXPECT_NE(t.find("\"nombre\": \"Sin t\u00edtulo\""), std::string::npos);
  // The text ends without a line break.
  EXPECT_NE(t.back(), '\n');
}

TEST(CancionArchivo, RoundTripThroughAFile) {
  TempDir dir;
  const fs::path archivo = dir.path() / std::string(cancion::kArchivo);
  // The songs go to the same path in turn. The edited one comes first, so the shorter empty song
  // must replace the file entirely; leftover bytes would make the reading fail.
  for (const Cancion& c : {cancion_de_panel(), Cancion{}, Cancion::de_arranque(paleta::Paleta{})}) {
    const std::string t = texto_de(c);
    ASSERT_TRUE(base::write_atomic(archivo, t, "melvocancion.json.tmp"));
    auto leido = base::read_file(archivo);
    ASSERT_TRUE(leido);
    auto c2 = cancion::de_texto(*leido);
    ASSERT_TRUE(c2) << c2.error().to_string();
    EXPECT_EQ(*c2, c);
    // Writing the song again must repeat the text, which also catches differences that song
    // equality would not show.
    EXPECT_EQ(texto_de(*c2), t);
  }
  // Floats keep their exact value.
  Cancion f;
  f.progresion.agregar(Chord{});
  // Covers a fraction with no exact binary form, a tiny value, one near the float maximum,
  // negative zero and a third. The literal 16777217 is 2^24 + 1, which a float already rounds to
  // 16777216, so that is the value expected back.
  for (float x : {0.1f, 1e-7f, 3.4e38f, -0.0f, 16777217.0f, 1.0f / 3.0f}) {
    f.progresion.ranuras[0].compases = x;
    auto c2 = cancion::de_texto(texto_de(f));
    ASSERT_TRUE(c2);
    EXPECT_EQ(c2->progresion.ranuras[0].compases, x);
  }
}

// JSON has no form for NaN or infinity, so writing fails and names the field by its path.
TEST(CancionArchivo, NonFiniteFloatsAreRefusedOnWrite) {
  Cancion c = Cancion::de_arranque(paleta::Paleta{});
  c.progresion.ranuras[1].compases = std::numeric_limits<float>::quiet_NaN();
  c.ajustes.swing = std::numeric_limits<float>::infinity();
  auto t = cancion::a_texto(c);
  ASSERT_FALSE(t);
  // Two fields are bad here, and the one that comes first in writing order is reported: progresion
  // precedes ajustes.
  EXPECT_EQ(t.error().field, "progresion.ranuras[1].compases");
  EXPECT_EQ(t.error().to_string(), "invalid data: non-finite number (NaN or infinity) in `progresion.ranuras[1].compases`");

  Cancion p;
  p.propios = {Patron::vacio("x", 3)};
  // Negative infinity is refused as well, and the path carries an index for both nested lists.
  p.propios[0].pasos[2].largo = -std::numeric_limits<float>::infinity();
  auto tp = cancion::a_texto(p);
  ASSERT_FALSE(tp);
  EXPECT_EQ(tp.error().field, "propios[0].pasos[2].largo");
}

// Collects the inputs that the reader must accept although the writer does not produce them.
TEST(CancionArchivo, PermissiveReading) {
  // No "propios": no user patterns.
  auto sin_propios = cancion::de_texto(fresca_con(",\n  \"propios\": []", ""));
  ASSERT_TRUE(sin_propios) << sin_propios.error().to_string();
  EXPECT_TRUE(sin_propios->propios.empty());

  // A slot's pattern: a number, null, or missing.
  auto con_12 = cancion::de_texto(fresca_con("\"patron\": null", "\"patron\": 12"));
  ASSERT_TRUE(con_12);
  EXPECT_EQ(con_12->progresion.ranuras[0].patron, 12u);
  // The second slot still has its null, which shows that null means no pattern of its own.
  EXPECT_EQ(con_12->progresion.ranuras[1].patron, std::nullopt);
  auto sin = cancion::de_texto(fresca_con("\"patron\": null,", ""));
  ASSERT_TRUE(sin) << sin.error().to_string();
  EXPECT_EQ(sin->progresion.ranuras[0].patron, std::nullopt);

  // Unknown keys at any level are skipped; keys may come in any order; float fields take integers.
  const std::string rico = R"({
    "extra": {"a": [1, 2, {"b": null}]},
    "propios": [{"pasos": [{"largo": 2, "golpe": {"Rasgueo": "Arriba"}, "velocidad": 5, "x": 1},
                           {"golpe": {"Silencio": null}, "velocidad": 0, "largo": -3.5},
                           {"golpe": {"Fundamental": null}, "velocidad": 255, "largo": 0},
                           {"golpe": {"Voz": 255}, "velocidad": 1, "largo": 1e1},
                           {"golpe": {"Rasgueo": {"Abajo": null}}, "velocidad": 1, "largo": 1}],
                 "ancho_rasgueo": -1, "nombre": "mío", "otra": true}],
    "ajustes": {"swing": 0.45, "semilla": 18446744073709551615, "estilo": {"Ambient": null}, "bateria": true,
                "octava_bajo": -2147483648, "bajo": false, "patron": 99, "beats_por_compas": 3, "bpm": 1e3,
                "nuevo": "x"},
    "progresion": {"ranuras": [{"inversion": 255, "octava": 2147483647, "patron": 18446744073709551615,
                                "compases": -2, "acorde": {"quality": "HalfDiminished", "root": {"Fs": null}, "z": 0}}],
                   "q": []},
    "paleta": {"septimas": true, "tipo": {"Menor": null}, "tonica": "B", "w": null},
    "nombre": ""
  })";
  // The reader checks types and integer ranges, not musical sense: a negative length, velocity 0
  // and pattern 99 are accepted and kept as given.
  auto c = cancion::de_texto(rico);
  ASSERT_TRUE(c) << c.error().to_string();
  EXPECT_EQ(c->nombre, "");
  // tipo came as {\"Menor\": null}; a value without data may be written as a string or as a map to
  // null.
  EXPECT_EQ(c->paleta, (paleta::Paleta{PitchClass::B, paleta::TipoTonalidad::Menor, true}));
  ASSERT_EQ(c->progresion.ranuras.size(), 1u);
  const progresion::Ranura& r = c->progresion.ranuras[0];
  EXPECT_EQ(r.acorde, (Chord{PitchClass::Fs, ChordQuality::HalfDiminished}));
  EXPECT_EQ(r.compases, -2.0f);
  // Numeric limits of each width come back exactly, without saturating or wrapping.
  EXPECT_EQ(r.patron, std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(r.octava, std::numeric_limits<std::int32_t>::max());
  EXPECT_EQ(r.inversion, 255);
  // Given as 1e3, which a float field accepts. The integer fields refuse exponents, as
  // ReadingErrors shows with 1e2.
  EXPECT_EQ(c->ajustes.bpm, 1000.0f);
  EXPECT_EQ(c->ajustes.beats_por_compas, 3.0f);
  EXPECT_EQ(c->ajustes.patron, 99u);
  EXPECT_FALSE(c->ajustes.bajo);
  EXPECT_EQ(c->ajustes.octava_bajo, std::numeric_limits<std::int32_t>::min());
  EXPECT_TRUE(c->ajustes.bateria);
  EXPECT_EQ(c->ajustes.estilo, melvo_genesis::brief::Style::Ambient);
  EXPECT_EQ(c->ajustes.semilla, std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(c->ajustes.swing, 0.45f);
  ASSERT_EQ(c->propios.size(), 1u);
  const Patron& p = c->propios[0];
  EXPECT_EQ(p.nombre, "mío");
  EXPECT_EQ(p.ancho_rasgueo, -1.0f);
  // Fixes how the alternative stroke spellings are understood, including a direction that is
  // itself a map to null. Velocity 0 and 255 and the negative length pass through without
  // clamping.
  EXPECT_EQ(p.pasos, (std::vector<Paso>{Paso{patron::Rasgueo{patron::Direccion::Arriba}, 5, 2.0f},
                                        Paso{patron::Silencio{}, 0, -3.5f}, Paso{patron::Fundamental{}, 255, 0.0f},
                                        Paso{patron::Voz{255}, 1, 10.0f},
                                        Paso{patron::Rasgueo{patron::Direccion::Abajo}, 1, 1.0f}}));

  // The same song with every record as an array of its values; the song may leave out "propios",
  // and a pattern may have no steps.
  const std::string en_arrays = R"(["n", ["B", "Menor", true],
      [[[["Fs", "HalfDiminished"], -2, 18446744073709551615, 2147483647, 255], [{"root": "C", "quality": "Major"}, 1, 3, 4, 0]]],
      [1e3, 3, 99, false, -2147483648, true, "Ambient", 18446744073709551615, 0.45]])";
  // Values in an array follow the written key order: for a slot these are acorde, compases,
  // patron, octava and inversion. Forms can be mixed, as the second slot holds its chord as a map.
  auto a = cancion::de_texto(en_arrays);
  ASSERT_TRUE(a) << a.error().to_string();
  EXPECT_EQ(a->nombre, "n");
  EXPECT_EQ(a->paleta, c->paleta);
  // Slot 0 and the settings repeat the values of the text with keys, so both notations must lead
  // to equal objects.
  EXPECT_EQ(a->progresion.ranuras[0], r);
  EXPECT_EQ(a->progresion.ranuras[1].patron, 3u);
  EXPECT_EQ(a->ajustes, c->ajustes);
  EXPECT_TRUE(a->propios.empty());
  // A pattern with an empty step list is kept empty, whereas Patron::desde would add a silent
  // step. The whole numbers in the settings again serve as floats.
  auto vacio = cancion::de_texto(R"(["n", ["C", "Mayor", false], [[]], [1, 1, 1, true, 1, true, "Pop", 1, 1],
                                     [["p", 0.5, []]]])");
  ASSERT_TRUE(vacio) << vacio.error().to_string();
  EXPECT_TRUE(vacio->propios[0].pasos.empty());
}

// Runs broken texts through the reader and compares the start of each message, then requires a
// position in it.
TEST(CancionArchivo, ReadingErrors) {
  struct Caso {
    std::string texto;
    std::string mensaje;  // the start of the error text
  };
  // Integer fields tell two failures apart: a whole number out of range is an invalid value, while
  // 1.5 or 1e2 is an invalid type. An unknown key is skipped once, but repeating it is a
  // duplicate. An array that is too short names the struct and its full element count, even for
  // the song, whose fifth element may be left out. An empty mensaje, used for the byte order mark
  // and the empty text, leaves the wording open.
  const std::vector<Caso> casos = {
      {fresca_con(",\n    \"swing\": 0.0", ""), "missing field `swing`"},
      {fresca_con(",\n  \"ajustes\": {", ",\n  \"otros\": {"), "missing field `ajustes`"},
      {"{\"ajustes\": 1, " + texto_de(Cancion{}).substr(1),
       "invalid type: integer `1`, expected struct Ajustes"},
      {R"({"nombre": "x", "progresion": {"ranuras": []}})", "missing field `paleta`"},
      {R"({"nombre": "x", "paleta": ["C", "Mayor", false],
        "progresion": {"ranuras": []}, "ajustes": [1, 1, 1, true, 1, true, "Pop", 1, 1],
        "propios": [{"nombre": "p", "ancho_rasgueo": 0, "pasos": [{"golpe": "Rasgueo", "velocidad": 1, "largo": 1}]}]})",
       "invalid type: unit variant, expected newtype variant"},
      {fresca_con("\"octava\": 4", "\"octava\": 2147483648"), "invalid value: integer `2147483648`, expected i32"},
      {fresca_con("\"inversion\": 0", "\"inversion\": -1"), "invalid value: integer `-1`, expected u8"},
      {fresca_con("\"inversion\": 0", "\"inversion\": 256"), "invalid value: integer `256`, expected u8"},
      {fresca_con("\"patron\": null", "\"patron\": 1.5"), "invalid type: floating point `1.5`, expected u64"},
      {fresca_con("\"patron\": null", "\"patron\": 1e2"), "invalid type: floating point `1e2`, expected u64"},
      {fresca_con("\"patron\": 2", "\"patron\": -2"), "invalid value: integer `-2`, expected u64"},
      {fresca_con("\"semilla\": 1", "\"semilla\": 18446744073709551616"),
       "invalid value: integer `18446744073709551616`, expected u64"},
      {fresca_con("\"swing\": 0.0", "\"swing\": null"), "invalid type: null, expected f32"},
      {fresca_con("\"bajo\": true", "\"bajo\": 1"), "invalid type: integer `1`, expected a boolean"},
      {fresca_con("\"tipo\": \"Mayor\"", "\"tipo\": \"mayor\""), "unknown variant `mayor`, expected one of `Mayor`, `Menor`"},
      {fresca_con("\"tipo\": \"Mayor\"", "\"tipo\": 0"), "invalid type: integer `0`, expected enum TipoTonalidad"},
      {fresca_con("\"root\": \"C\"", "\"root\": \"H\""), "unknown variant `H`"},
      {fresca_con("\"quality\": \"Major\"", "\"quality\": \"major\""), "unknown variant `major`"},
      {fresca_con("\"estilo\": \"Pop\"", "\"estilo\": \"pop\""), "unknown variant `pop`"},
      {fresca_con("\"paleta\": {", "\"paleta\": 3, \"x\": {"), "invalid type: integer `3`, expected struct Paleta"},
      {fresca_con("\"nombre\": \"Sin título\"", "\"nombre\": \"a\", \"nombre\": \"b\""), "duplicate field `nombre`"},
      {fresca_con("\"septimas\": false", "\"septimas\": false, \"z\": 1, \"z\": 2"), "duplicate field `z`"},
      {fresca_con("\"propios\": []", "\"propios\": {}"), "invalid type: map, expected a sequence"},
      {texto_de(Cancion{}) + " x", "trailing characters"},
      {"\xEF\xBB\xBF" + texto_de(Cancion{}), ""},
      {"", ""},
      {R"(["n", ["C", "Mayor", false], [[]]])", "invalid length 3, expected struct Cancion with 5 elements"},
      {R"(["n", ["C", "Mayor", false], [[]], [1, 1, 1, true, 1, true, "Pop", 1], []])",
       "invalid length 8, expected struct Ajustes with 9 elements"},
      {R"(["n", ["C", "Mayor", false], [[]], [1, 1, 1, true, 1, true, "Pop", 1, 1], [], 6])",
       "invalid length 6, expected fewer elements in array"},
      {R"(["n", ["C", "Mayor"], [[]], [1, 1, 1, true, 1, true, "Pop", 1, 1]])",
       "invalid length 2, expected struct Paleta with 3 elements"},
      {R"(["n", ["C", "Mayor", false], [[[["C", "Major"], 1, 4, 0]]], [1, 1, 1, true, 1, true, "Pop", 1, 1]])",
       "invalid length 4, expected struct Ranura with 5 elements"},
      {R"(["n", ["C", "Mayor", false], [[[["C"], 1, null, 4, 0]]], [1, 1, 1, true, 1, true, "Pop", 1, 1]])",
       "invalid length 1, expected struct Chord with 2 elements"},
      {R"(["n", ["C", "Mayor", false], [[]], [1, 1, 1, true, 1, true, "Pop", 1, 1], [["p", 0, [["Silencio", 1]]]]])",
       "invalid length 2, expected struct Paso with 3 elements"},
      {R"(["n", ["C", "Mayor", false], [[]], [1, 1, 1, true, 1, true, "Pop", 1, 1], [["p", 0]]])",
       "invalid length 2, expected struct Patron with 3 elements"},
      {R"(["n", ["C", "Mayor", false], [[]], [1, 1, 1, true, 1, true, "Pop", 1, 1], [["p", 0, [[3, 1, 1]]]]])",
       "invalid type: integer `3`, expected enum Golpe"},
      {R"(["n", ["C", "Mayor", false], [[]], [1, 1, 1, true, 1, true, "Pop", 1, 1], [["p", 0, [[{"Rasgueo": "Lado"}, 1, 1]]]]])",
       "unknown variant `Lado`, expected one of `Abajo`, `Arriba`"},
      {R"(["n", ["C", "Mayor", false], [[]], [1, 1, 1, true, 1, true, "Pop", 1, 1], [["p", 0, [[{"Rasgueo": 1}, 1, 1]]]]])",
       "invalid type: integer `1`, expected enum Direccion"},
      {R"(["n", ["C", "Mayor", false], [[]], [1, 1, 1, true, 1, true, "Pop", 1, 1], [["p", 0, [[{"Voz": 256}, 1, 1]]]]])",
       "invalid value: integer `256`, expected u8"},
      {R"(["n", ["C", "Mayor", false], [[]], [1, 1, 1, true, 1, true, "Pop", 1, 1], [["p", 0, [[{"Silencio": 1}, 1, 1]]]]])",
       "invalid type: integer `1`, expected unit variant"},
      {R"(["n", ["C", "Mayor", false], [[]], [1, 1, 1, true, 1, true, "Pop", 1, 1], [["p", 0, [[{"Golpe": null}, 1, 1]]]]])",
       "unknown variant `Golpe`, expected one of `Silencio`, `Rasgueo`, `Voz`, `Fundamental`"},
      {R"(["n", ["C", "Mayor", false], [[]], [1, 1, 1, true, 1, true, "Pop", 1, 1], [["p", 0, [[{"Voz": 1, "Silencio": null}, 1, 1]]]]])",
       "expected an enum given as a one-key map"},
      {"\"cancion\"", "invalid type: string \"cancion\", expected struct Cancion"},
  };
  for (const Caso& c : casos) {
    auto r = cancion::de_texto(c.texto);
    // ASSERT ends the test at the first text that is read without error, because there is no error
    // to inspect in that case.
    ASSERT_FALSE(r) << c.texto;
    // Cuts the message to the expected length, so a case need not list all variants or the
    // position. With an empty mensaje this compares two empty strings.
    EXPECT_EQ(r.error().to_string().substr(0, c.mensaje.size()), c.mensaje) << r.error().to_string();
    EXPECT_NE(r.error().to_string().find(" at line "), std::string::npos) << r.error().to_string();
  }
}

TEST(CancionArchivo, ErrorsCarryThePosition) {
  const std::string t = "{\n  \"nombre\": \"x\",\n  \"paleta\": {\"tonica\": \"C\", \"tipo\": \"Menor\", \"septimas\": 1}\n}";
  auto r = cancion::de_texto(t);
  ASSERT_FALSE(r);
  // Lines and columns count from 1, and the position is that of the offending value: the digit 1
  // is the 58th character of the third line.
  EXPECT_EQ(r.error().to_string(), "invalid type: integer `1`, expected a boolean at line 3 column 58");
  // The first problem in the text is reported, even before a key missing earlier in key order.
  auto r2 = cancion::de_texto(R"({"ajustes": 5})");
  ASSERT_FALSE(r2);
  // message holds the bare description; the position is added by to_string.
  EXPECT_EQ(r2.error().message, "invalid type: integer `5`, expected struct Ajustes");
}

}  // namespace
