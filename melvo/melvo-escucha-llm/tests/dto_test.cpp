// The chord-name grammar and the strict readers of the two answer records.
#include <gtest/gtest.h>

#include <melvo_escucha_llm/escucha_llm.hpp>

namespace {

using melvo_core::chord::ChordQuality;
using melvo_core::pitch::PitchClass;
using namespace melvo_escucha_llm;

// A name is a root letter in either case, at most one accidental and a suffix from a fixed set.
// Flats are stored as the sharp of the same pitch, so Bb gives As, and accidentals wrap around the
// octave: Cb is B and B# is C. Blanks are ignored even inside the name, including the no-break and
// em spaces of the last case.
TEST(ParseChord, RootsAccidentalsAndSuffixes) {
  struct Caso {
    const char* texto;
    PitchClass raiz;
    ChordQuality calidad;
  };
  // Case matters in the suffix though not in the root: "bb" is B flat, while M7 and m7 are
  // different chords.
  const Caso casos[] = {
      {"C", PitchClass::C, ChordQuality::Major},
      {"Bb", PitchClass::As, ChordQuality::Major},
      {"bb", PitchClass::As, ChordQuality::Major},
      {" f# m ", PitchClass::Fs, ChordQuality::Minor},
      {"Cb7", PitchClass::B, ChordQuality::Dominant7},
      {"ebm7", PitchClass::Ds, ChordQuality::Minor7},
      {"B#", PitchClass::C, ChordQuality::Major},
      {"E#", PitchClass::F, ChordQuality::Major},
      {"Fb", PitchClass::E, ChordQuality::Major},
      {"G\u266F", PitchClass::Gs, ChordQuality::Major},
      {"D\u266Dmaj7", PitchClass::Cs, ChordQuality::Major7},
      {"Am", PitchClass::A, ChordQuality::Minor},
      {"Amin", PitchClass::A, ChordQuality::Minor},
      {"AMin", PitchClass::A, ChordQuality::Minor},
      {"A-", PitchClass::A, ChordQuality::Minor},
      {"Dmaj7", PitchClass::D, ChordQuality::Major7},
      {"DMaj7", PitchClass::D, ChordQuality::Major7},
      {"DMAJ7", PitchClass::D, ChordQuality::Major7},
      {"DM7", PitchClass::D, ChordQuality::Major7},
      {"D\u0394", PitchClass::D, ChordQuality::Major7},
      {"Em7", PitchClass::E, ChordQuality::Minor7},
      {"Emin7", PitchClass::E, ChordQuality::Minor7},
      {"EMin7", PitchClass::E, ChordQuality::Minor7},
      {"E-7", PitchClass::E, ChordQuality::Minor7},
      {"G7", PitchClass::G, ChordQuality::Dominant7},
      {"Gdom7", PitchClass::G, ChordQuality::Dominant7},
      {"Bdim", PitchClass::B, ChordQuality::Diminished},
      {"BDim", PitchClass::B, ChordQuality::Diminished},
      {"BDIM", PitchClass::B, ChordQuality::Diminished},
      {"B\u00B0", PitchClass::B, ChordQuality::Diminished},
      {"Bo", PitchClass::B, ChordQuality::Diminished},
      {"Do", PitchClass::D, ChordQuality::Diminished},  // a solfège name is not a chord name
      {"Caug", PitchClass::C, ChordQuality::Augmented},
      {"CAug", PitchClass::C, ChordQuality::Augmented},
      {"CAUG", PitchClass::C, ChordQuality::Augmented},
      {"C+", PitchClass::C, ChordQuality::Augmented},
      {"Fmaj", PitchClass::F, ChordQuality::Major},
      {"FMaj", PitchClass::F, ChordQuality::Major},
      {"FMAJ", PitchClass::F, ChordQuality::Major},
      {"FM", PitchClass::F, ChordQuality::Major},
      {"\u00A0C#\u2003m7\t", PitchClass::Cs, ChordQuality::Minor7},
  };
  for (const Caso& c : casos) {
    const auto got = dto::parse_chord(c.texto);
    // A refusal ends the test here, because the next lines read through the optional and it must
    // hold a value.
    ASSERT_TRUE(got.has_value()) << c.texto;
    EXPECT_EQ(got->first, c.raiz) << c.texto;
    EXPECT_EQ(got->second, c.calidad) << c.texto;
  }
}

// The whole text must fit the grammar, and a known beginning is not enough: cM7x is refused
// although M7 is a known suffix. Accidentals come after the letter and only once, so #C and C##
// both fail. Capitals are accepted only in certain spellings: CMIN is refused while FMAJ is read.
TEST(ParseChord, RefusesWhatTheGrammarDoesNotKnow) {
  for (const char* m : {"", "   ", "CMIN", "H", "h7", "Csus4", "Cadd9", "Cm7b5", "Cdim7", "C9", "C/E", "C##",
                        "Cbb", "#C", "\u266FC", "C mayor", "Cmaj9", "cM7x", "1"}) {
    EXPECT_FALSE(dto::parse_chord(m).has_value()) << m;
  }
}

// Unknown keys are skipped whatever their value, and "Acordes" with a capital is one of them. An
// empty list is a valid answer, distinct from a missing one.
TEST(AcordesDto, ReadsTheRequiredList) {
  const auto d = dto::leer_acordes_dto(R"({"Acordes": 1, "acordes": ["C", "Em"], "nota": {"x": [null]}})");
  ASSERT_TRUE(d.has_value()) << d.error().to_string();
  EXPECT_EQ(d->acordes, (std::vector<std::string>{"C", "Em"}));
  EXPECT_EQ(dto::leer_acordes_dto(R"({"acordes": []})")->acordes, std::vector<std::string>{});
  // The positional form holds the list alone.
  EXPECT_EQ(dto::leer_acordes_dto(R"([["G"]])")->acordes, std::vector<std::string>{"G"});
}

// The list is required, so null is refused here, while the plan reader takes null as absent. The
// reader expects the object alone: text after it is an error, and cutting prose away is left to
// extract_json.
TEST(AcordesDto, MissingNullRepeatedOrMistypedListsAreRefused) {
  for (const char* m : {"{}", R"({"acordes": null})", R"({"acordes": ["C", 5]})", R"({"acordes": "C G"})",
                        R"({"acordes": ["C"], "acordes": ["D"]})", R"({"acordes": [null]})", R"({"Acordes": ["C"]})",
                        R"({"acordes": ["C"]} y {"b": 1})", "[]", R"("C")"}) {
    EXPECT_FALSE(dto::leer_acordes_dto(m).has_value()) << m;
  }
}

TEST(PlanDto, ReadsBothOptionalKeys) {
  // The last number is the largest a signed 64-bit integer holds. It and the -1 pass unchanged,
  // since dropping and folding degrees happens later, in plan_desde_dto.
  auto d = dto::leer_plan_dto(R"({"grados": [0, 4, -1, 9223372036854775807], "densidad": 0.6})");
  ASSERT_TRUE(d.has_value()) << d.error().to_string();
  EXPECT_EQ(d->grados, (std::vector<std::int64_t>{0, 4, -1, 9223372036854775807}));
  EXPECT_EQ(d->densidad, 0.6f);
  // A density written as an integer is accepted and becomes a float. The reverse does not hold:
  // degrees must be written as integers.
  EXPECT_EQ(dto::leer_plan_dto(R"({"densidad": 1})")->densidad, 1.0f);
  EXPECT_EQ(*dto::leer_plan_dto(R"({"densidad": null, "grados": null, "nota": "x"})"), dto::PlanDto{});
  EXPECT_EQ(*dto::leer_plan_dto("{}"), dto::PlanDto{});
}

// One bad value costs the whole answer, even when the other key is fine, as in the last case. 1e0
// equals 1 but is not written as an integer, and 9223372036854775808 is one above the 64-bit
// limit.
TEST(PlanDto, BadValuesRefuseTheWholeAnswer) {
  for (const char* m : {R"({"grados": [1.5]})", R"({"grados": [1e0]})", R"({"grados": "x"})",
                        R"({"grados": [9223372036854775808]})", R"({"grados": [0, "1"]})", R"({"densidad": "0.5"})",
                        R"({"densidad": [0.5]})", R"({"grados": [0], "grados": [1]})", R"({"grados": [0]} x)",
                        R"({"grados": [0], "densidad": true})"}) {
    EXPECT_FALSE(dto::leer_plan_dto(m).has_value()) << m;
  }
}

TEST(PlanDesdeDto, FoldsDegreesAndLimitsTheDensity) {
  dto::PlanDto d;
  d.grados = std::vector<std::int64_t>{0, 4, 5, 3};
  d.densidad = 0.6f;
  // The second argument is the number of degrees in the scale, the modulus for folding.
  auto p = plan_desde_dto(d, 7);
  EXPECT_EQ(p.grados, (std::vector<std::uint32_t>{0, 4, 5, 3}));
  EXPECT_EQ(p.densidad, 0.6f);

  // -1 is dropped and not wrapped to the last degree; 7 % 7 gives 0 and 9 % 7 gives 2, so three
  // inputs leave two degrees.
  d.grados = std::vector<std::int64_t>{-1, 7, 9};
  d.densidad.reset();
  p = plan_desde_dto(d, 7);
  EXPECT_EQ(p.grados, (std::vector<std::uint32_t>{0, 2}));
  EXPECT_FALSE(p.densidad.has_value());

  d.grados = std::vector<std::int64_t>{-2, -5};
  p = plan_desde_dto(d, 7);
  // When every degree is dropped the list becomes absent, not empty, so the plan equals a default
  // one and callers can recognise that there is nothing to follow.
  EXPECT_EQ(p, PlanContinuacion{});

  d.grados = std::vector<std::int64_t>{9223372036854775807, 12};
  p = plan_desde_dto(d, 5);
  // Both values give 2. The remainder must be taken in 64 bits before narrowing: the low 32 bits
  // of the first number are 4294967295, whose remainder by 5 would be 0.
  EXPECT_EQ(p.grados, (std::vector<std::uint32_t>{9223372036854775807ull % 5, 2}));

  // A scale without degrees folds everything to the first.
  d.grados = std::vector<std::int64_t>{3, 6};
  // A remainder by zero is undefined in C++, so a scale of size zero needs its own path.
  EXPECT_EQ(plan_desde_dto(d, 0).grados, (std::vector<std::uint32_t>{0, 0}));

  d.grados.reset();
  // Densities outside 0..1 are moved to the nearest limit, not refused; the limits themselves and
  // 0.25 pass unchanged.
  for (const auto& [dada, esperada] : {std::pair{1.7f, 1.0f}, std::pair{-0.3f, 0.0f}, std::pair{0.0f, 0.0f},
                                      std::pair{1.0f, 1.0f}, std::pair{0.25f, 0.25f}}) {
    d.densidad = dada;
    p = plan_desde_dto(d, 7);
    EXPECT_FALSE(p.grados.has_value());
    EXPECT_EQ(p.densidad, esperada) << dada;
  }
}

}  // namespace
