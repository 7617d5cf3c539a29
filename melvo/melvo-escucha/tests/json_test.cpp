/*
 * Checks the JSON form of the records the library produces. Values are written, turned into text,
 * parsed and read back, and must compare equal; separate tests pin the exact text, the wording of
 * reading errors and the refusal of numbers JSON cannot hold. The records for the round trips come
 * mostly from running the real deduction and continuation on a small score, so their nested fields
 * are filled.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "escucha_support.hpp"
#include "melvo_escucha/continuar.hpp"
#include "melvo_escucha/deducir.hpp"
#include "melvo_escucha/json.hpp"

namespace {

using namespace melvo_escucha;
using escucha_test::note;
using escucha_test::track_of;
namespace bj = base::json;
using PC = melvo_core::pitch::PitchClass;
using Q = melvo_core::chord::ChordQuality;

// Written to text and parsed back, as a caller passing the record along would.
template <class T, class W, class R>
T round_trip(const T& value, W write, R read) {
  auto v = write(value);
  EXPECT_TRUE(v.has_value());
  // Pretty printing adds line breaks and indentation, so the parser is tried on spaced text too.
  const std::string text = bj::write(*v, {.pretty = true});
  auto parsed = bj::parse(text);
  EXPECT_TRUE(parsed.has_value()) << text;
  auto back = read(*parsed);
  EXPECT_TRUE(back.has_value()) << (back ? "" : back.error().to_string());
  return *back;
}

TEST(EscuchaJson, RecordsReadBackEqual) {
  melvo_core::score::Score s;
  s.tempo_bpm = 104.5f;
  // C, E, G on beat 0 and D, F, A on beat 4 give two different chords, so the list in the result
  // has more than one entry to keep in order.
  s.tracks.push_back(track_of("Piano", {note(60, 0, 4), note(64, 0, 4), note(67, 0, 4), note(62, 4, 4),
                                        note(65, 4, 4), note(69, 4, 4)}));
  s.tracks.push_back(track_of("drums", {note(36, 0, 0.5f), note(38, 1, 0.5f), note(42, 1.5f, 0.5f)}));
  const Deduccion d = deducir::deducir(pieza::Partitura{s});
  ASSERT_EQ(d.acordes.size(), 2u);
  EXPECT_EQ(round_trip(d, json::deduccion_to_value, json::deduccion_from_value), d);
  EXPECT_EQ(round_trip(d.ritmo, json::loop_to_value, json::loop_from_value), d.ritmo);
  EXPECT_EQ(round_trip(d.acordes[1], json::acorde_to_value, json::acorde_from_value), d.acordes[1]);

  const Continuacion c = continuar::continuar(semilla::Pista{s.tracks[0]}, 4, 12);
  EXPECT_EQ(round_trip(c, json::continuacion_to_value, json::continuacion_from_value), c);

  // The default context has no tempo, so null has to come back as an unset value; the second pass
  // covers the same field when it is set.
  Contexto ctx;
  EXPECT_EQ(round_trip(ctx, json::contexto_to_value, json::contexto_from_value), ctx);
  ctx.tempo = 93.25f;
  ctx.pasos_por_compas = 12;
  ctx.beats_por_acorde = 2.0f;
  EXPECT_EQ(round_trip(ctx, json::contexto_to_value, json::contexto_from_value), ctx);
}

// Comparing the whole text fixes the key order, the enum names and the number form: a float keeps
// its decimal point (4.0) while a count has none (16). An unset tempo is written as null, not left
// out.
TEST(EscuchaJson, WrittenForm) {
  const AcordeEnTiempo a{4.5f, PC::Fs, Q::Minor7};
  EXPECT_EQ(bj::write(*json::acorde_to_value(a)), R"({"beat":4.5,"raiz":"Fs","calidad":"Minor7"})");
  EXPECT_EQ(bj::write(*json::contexto_to_value(Contexto{})),
            R"({"tempo":null,"pasos_por_compas":16,"beats_por_acorde":4.0})");
}

TEST(EscuchaJson, ReadingErrorsNameTheRecord) {
  const auto read = [](auto reader, const std::string& text) -> std::string {
    auto v = bj::parse(text);
    // The prefix keeps a text that failed to parse apart from a record that was refused, so a
    // typing mistake in a sample shows up as such.
    if (!v) return "parse: " + v.error().to_string();
    auto r = reader(*v);
    return r ? std::string("ok") : r.error().to_string();
  };
  // The first five texts are valid JSON of the wrong kind, and the message must name the record
  // that was expected.
  EXPECT_NE(read(json::deduccion_from_value, "5").find("expected struct Deduccion"), std::string::npos);
  EXPECT_NE(read(json::contexto_from_value, "true").find("expected struct Contexto"), std::string::npos);
  EXPECT_NE(read(json::acorde_from_value, "\"C\"").find("expected struct AcordeEnTiempo"), std::string::npos);
  EXPECT_NE(read(json::loop_from_value, "null").find("expected struct LoopRitmo"), std::string::npos);
  EXPECT_NE(read(json::continuacion_from_value, "1.5").find("expected struct Continuacion"), std::string::npos);
  EXPECT_NE(read(json::acorde_from_value, R"({"beat": 1, "raiz": "C"})").find("missing field `calidad`"),
            std::string::npos);
  EXPECT_NE(read(json::acorde_from_value, R"({"beat": 1, "raiz": "H", "calidad": "Major"})").find("unknown variant"),
            std::string::npos);
  // The array form and skipped unknown keys.
  EXPECT_EQ(read(json::acorde_from_value, R"([8, "A", "Minor"])"), "ok");
  // Tempo may be missing because it is optional, unlike the quality field above, whose absence is
  // an error.
  EXPECT_EQ(read(json::contexto_from_value, R"({"pasos_por_compas": 8, "beats_por_acorde": 2, "x": 1})"), "ok");
}

// JSON has no NaN or infinity, so writing fails instead of producing text that cannot be read
// back. The path includes the list index, so the bad element can be found inside a large record.
TEST(EscuchaJson, NonFiniteNumbersAreRefusedWithTheirPath) {
  Deduccion d;
  d.acordes.push_back({std::nanf(""), PC::C, Q::Major});
  const auto r = json::deduccion_to_value(d);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().field, "acordes[0].beat");
  Contexto ctx;
  ctx.tempo = INFINITY;
  ASSERT_FALSE(json::contexto_to_value(ctx).has_value());
  EXPECT_EQ(json::contexto_to_value(ctx).error().field, "tempo");
}

}  // namespace
