// A broken score file's reason as the window words it: the JSON reader's problem through the
// catalogue, its line and column kept, whatever language the reader reads.
#include <gtest/gtest.h>

#include <string>

#include <dolna_localize/localize.hpp>
#include <melvo_core/json.hpp>

#include "melvo_app/razones.hpp"

namespace {

namespace razones = melvo_app::razones;

// The reason the window shows for the text as a score file.
std::string razon_de(const std::string& texto) {
  // A text that is unexpectedly accepted records a failure and yields an empty string, because
  // error() may only be used when no score came back. ASSERT is not an option here, as it needs a
  // function returning void.
  auto score = melvo_core::json::score_from_text(texto);
  EXPECT_FALSE(score.has_value()) << texto;
  return score ? std::string() : razones::razon_json(score.error());
}

// The locale is shared state that outlives a test, so each test of this fixture ends by going back
// to Spanish. The last one sets no locale itself and expects Spanish words.
class Razones : public ::testing::Test {
 protected:
  void TearDown() override { EXPECT_TRUE(dolna_localize::set_locale("es-PE")); }
};

// Pins both the wording and the place for each kind of problem, so a change to the catalogue or to
// how the reader counts positions shows up here.
TEST_F(Razones, EachProblemOfAScoreFileInSpanishWithItsPlace) {
  ASSERT_TRUE(dolna_localize::set_locale("es-PE"));
  struct Case {
    std::string texto;
    std::string razon;
  };
  // Columns start at 1 and count bytes. In the "rápido" case the value opens at column 15 and á
  // takes two bytes, so its closing quote, where the wrong type is reported, is column 23. A text
  // cut short is placed at its last byte: the first case is 42 bytes long. A missing key is placed
  // at the closing brace, column 18 for the object holding just the tempo. In the nesting case the
  // brackets start at column 30, so column 285 is the 256th of them, at level 257 counting the
  // outer object.
  const Case cases[] = {
      {R"({"tempo_bpm": 120, "tracks": [{"name": "ba)", "el archivo se corta dentro de un texto (línea 1, columna 42)"},
      {R"({"tempo_bpm": 120, "tracks": [)", "el archivo se corta dentro de una lista (línea 1, columna 30)"},
      {R"({"tempo_bpm": 120, "tracks": [{"name": "a", )", "el archivo se corta dentro de un objeto (línea 1, columna 44)"},
      {"{\"tempo_bpm\": ", "el archivo se corta antes de un valor (línea 1, columna 14)"},
      {"{\"tempo_bpm\": 120}\nx", "sobra texto después del final (línea 2, columna 1)"},
      {"\xEF\xBB\xBF{}", "el archivo empieza con una marca de orden de bytes (BOM) (línea 1, columna 1)"},
      {R"({"tempo_bpm": 12.x, "tracks": []})", "número mal escrito (línea 1, columna 18)"},
      {R"({"tempo_bpm": 120 "tracks": []})", "se esperaba una coma o el cierre del objeto (línea 1, columna 19)"},
      {R"({"tempo_bpm": 120, "tracks": [1 2]})", "se esperaba una coma o el cierre de la lista (línea 1, columna 33)"},
      {R"({"tempo_bpm" 120})", "se esperaban dos puntos tras la clave (línea 1, columna 14)"},
      {R"({tempo_bpm: 120})", "una clave debe ir entre comillas (línea 1, columna 2)"},
      {R"({"tempo_bpm": 120, "tracks": [],})", "sobra una coma antes del cierre (línea 1, columna 33)"},
      {R"({"tempo_bpm": 120})", "falta la clave «tracks» (línea 1, columna 18)"},
      {R"({"tempo_bpm": "rápido", "tracks": []})", "valor de otro tipo: se esperaba un número (línea 1, columna 23)"},
      {R"({"tempo_bpm": 120, "tempo_bpm": 90, "tracks": []})", "la clave «tempo_bpm» aparece dos veces (línea 1, columna 33)"},
      {R"({"tempo_bpm": 120, "tracks": [{"name": "a", "notes": [{"pitch": 60, "start": 0.0, "duration": 1.0, "velocity": 300}]}]})",
       "el número 300 no está entre 0 y 255 (línea 1, columna 114)"},
      {R"({"tempo_bpm": 120, "tracks": [{"name": "a", "notes": [], "view": "midi"}]})",
       "nombre desconocido «midi»; se esperaba uno de: `Midi`, `Onda` (línea 1, columna 71)"},
      {R"({"tempo_bpm": 120, "tracks": [{"name": "a", "notes": [], "volume": 1e300}]})",
       "el número 1e300 es demasiado grande en «tracks[0].volume» (línea 1, columna 72)"},
      {R"({"tempo_bpm": 120, "tracks": [{"name": "a", "notes": [], "visible": 1}]})",
       "valor de otro tipo: se esperaba true o false (línea 1, columna 69)"},
      {R"({"tempo_bpm": 120, "tracks": [["a"]]})", "una lista de 1 valores; se esperaban 13 (línea 1, columna 35)"},
      {R"({"tempo_bpm": 120, "tracks": {}})", "valor de otro tipo: se esperaba una lista (línea 1, columna 31)"},
      {"{\"tempo_bpm\": 120, \"tracks\": [{\"name\": \"a\tb\"}]}", "carácter de control dentro de un texto (línea 1, columna 42)"},
      {R"({"tempo_bpm": 120, "tracks": [{"name": tru}]})", "se esperaba un valor (línea 1, columna 40)"},
      {"{\"tempo_bpm\": 120, \"tracks\": [{\"name\": \"a\xFF\"}]}", "texto con bytes que no son UTF-8 (línea 1, columna 41)"},
      {R"({"tempo_bpm": 120, "tracks": [{"name": "a\q"}]})", "secuencia de escape inválida en un texto (línea 1, columna 43)"},
      {R"({"tempo_bpm": 120, "tracks": [{"name": "\udc00"}]})",
       "secuencia de escape inválida en un texto (línea 1, columna 47)"},
      {R"({"tempo_bpm": 120, "tracks": [{"name": "\ud800"}]})",
       "secuencia de escape inválida en un texto (línea 1, columna 47)"},
      {"{\"tempo_bpm\": 120, \"tracks\": " + std::string(300, '['), "demasiados niveles anidados (línea 1, columna 285)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(razon_de(c.texto), c.razon) << c.texto;
    // The reader's own English form of the place must not leak into the translated reason.
    EXPECT_EQ(razon_de(c.texto).find(" at line "), std::string::npos);
  }
}

TEST_F(Razones, TheSameReasonInEnglishAndQuechua) {
  const std::string texto = R"({"tempo_bpm": 120, "tracks": [{"name": "ba)";
  ASSERT_TRUE(dolna_localize::set_locale("en-US"));
  EXPECT_EQ(razon_de(texto), "the file ends inside a text (line 1, column 42)");
  // The key is filled in from the error and stays untranslated inside the sentence.
  EXPECT_EQ(razon_de(R"({"tempo_bpm": 120})"), "the key «tracks» is missing (line 1, column 18)");
  ASSERT_TRUE(dolna_localize::set_locale("qu-PE"));
  EXPECT_EQ(razon_de(texto), "willaqa huk qillqa ukhupi tukukun (siq'i 1, wachu 42)");
}

TEST_F(Razones, AReasonTheCataloguesDoNotWordIsTheErrorsOwnText) {
  // No problem kind is given, so there is nothing to look up in a catalogue and the message passes
  // through with its place, 3 and 4, in the reader's own form.
  base::json::Error otro{"something else", {3, 4}};
  EXPECT_EQ(razones::razon_json(otro), "something else at line 3 column 4");
  // A reason without a place has none in its words either.
  base::json::Error sin_lugar{"missing field `x`", {}, base::json::Problem::MissingField, "x"};
  // The sentence is built from the problem kind and the name "x", not from the English message.
  // With an empty place the parenthesis is dropped altogether instead of showing zeros.
  EXPECT_EQ(razones::razon_json(sin_lugar), "falta la clave «x»");
}

}  // namespace
