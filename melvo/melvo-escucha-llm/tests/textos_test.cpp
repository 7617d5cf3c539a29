// The texts the listening assistants send: chord lists, key names, tempo rounding, the two user
// texts and the two system prompts.
#include <gtest/gtest.h>

#include <melvo_escucha_llm/escucha_llm.hpp>

#include "detalle.hpp"

namespace {

using melvo_core::chord::ChordQuality;
using melvo_core::pitch::PitchClass;
using melvo_core::scale::Scale;
using namespace melvo_escucha_llm;

// Shorthand for one timed chord. The beat never shows up in the texts checked below.
AcordeEnTiempo acorde(float beat, PitchClass raiz, ChordQuality calidad) { return AcordeEnTiempo{beat, raiz, calidad}; }

TEST(AcordesTexto, NamesJoinedBySingleSpaces) {
  // An empty list gives an empty text, with no stray separator.
  EXPECT_EQ(acordes_texto({}), "");
  // One chord for each of the seven qualities, on different roots, so that the loop below covers
  // every suffix the writer uses. Roots stored as sharps are also written as sharps: As becomes
  // A#.
  const std::vector<AcordeEnTiempo> v = {
      acorde(0, PitchClass::C, ChordQuality::Major),      acorde(4, PitchClass::Cs, ChordQuality::Minor7),
      acorde(8, PitchClass::As, ChordQuality::Diminished), acorde(12, PitchClass::G, ChordQuality::Dominant7),
      acorde(16, PitchClass::Fs, ChordQuality::Major7),    acorde(20, PitchClass::E, ChordQuality::Augmented),
      acorde(24, PitchClass::A, ChordQuality::Minor),
  };
  EXPECT_EQ(acordes_texto(v), "C C#m7 A#dim G7 F#maj7 Eaug Am");
  // Every name written for the seven deduced qualities reads back as the same chord.
  for (const auto& a : v) {
    // The span wraps a single chord as a list of one, so the text is a bare name without
    // separators, as parse_chord expects.
    const auto back = dto::parse_chord(acordes_texto(std::span(&a, 1)));
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->first, a.raiz);
    EXPECT_EQ(back->second, a.calidad);
  }
}

// The mode depends on the entry at position 2 of the degree list: three semitones above the root
// means menor, and the major scale's four gives mayor.
TEST(KeyTexto, RootNameAndModeFromTheThirdDegree) {
  Continuacion c;
  c.escala = Scale::major(PitchClass::C);
  EXPECT_EQ(key_texto(c), "C mayor");
  c.escala = Scale::natural_minor(PitchClass::A);
  EXPECT_EQ(key_texto(c), "A menor");
  c.escala = Scale::major(PitchClass::Fs);
  EXPECT_EQ(key_texto(c), "F# mayor");
  c.escala = Scale::natural_minor(PitchClass::As);
  EXPECT_EQ(key_texto(c), "A# menor");
  // Fewer than three degrees: the position wraps around the list.
  c.escala = Scale{PitchClass::D, {0, 3}};
  // With two entries, position 2 wraps to 2 % 2 = 0 and picks the 0, so the text says mayor
  // although a 3 is in the list. The single entry of the next case is picked itself and gives
  // menor.
  EXPECT_EQ(key_texto(c), "D mayor");
  c.escala = Scale{PitchClass::D, {3}};
  EXPECT_EQ(key_texto(c), "D menor");
  c.escala = Scale{PitchClass::E, {0, 2, 15}};
  // The entry is reduced to one octave before the comparison: 15 - 12 = 3, a minor third.
  EXPECT_EQ(key_texto(c), "E menor");
  // No degrees at all cannot come from the analysis; it must not break the text either.
  c.escala = Scale{PitchClass::G, {}};
  EXPECT_EQ(key_texto(c), "G mayor");
}

// -2.5 is the case that separates this rounding from rounding halves to even, which would give -2;
// 95.5 gives 96 either way. -0.4 must come out without a minus sign. The float nearest to 1e20 is
// exactly 100000002004087734272, too large for a 64-bit integer, and it has to be written in full
// without an exponent.
TEST(BpmTexto, NearestWholeNumberHalvesAwayFromZero) {
  struct Caso {
    float tempo;
    const char* texto;
  };
  for (const Caso c : {Caso{119.6f, "120"}, Caso{96.0f, "96"}, Caso{95.5f, "96"}, Caso{96.49f, "96"},
                       Caso{0.4f, "0"}, Caso{-0.4f, "0"}, Caso{-2.5f, "-3"}, Caso{1e20f, "100000002004087734272"}}) {
    EXPECT_EQ(detalle::bpm_texto(c.tempo), c.texto) << c.tempo;
  }
}

// The count in brackets comes from the list itself, and the tempo is rounded only in the text.
TEST(UserTexts, DeductionTemplate) {
  Deduccion d;
  d.tempo = 119.6f;
  d.acordes = {acorde(0, PitchClass::C, ChordQuality::Major), acorde(4, PitchClass::G, ChordQuality::Major),
               acorde(8, PitchClass::A, ChordQuality::Minor), acorde(12, PitchClass::F, ChordQuality::Major)};
  EXPECT_EQ(detalle::deducir_texto(d), "Progresión deducida (4 acordes): C G Am F. Tempo: 120 BPM.");
}

TEST(UserTexts, ContinuationTemplate) {
  Continuacion c;
  c.escala = Scale::major(PitchClass::C);
  c.tempo = 96.0f;
  c.acordes = {acorde(16, PitchClass::C, ChordQuality::Major), acorde(20, PitchClass::F, ChordQuality::Major),
               acorde(24, PitchClass::G, ChordQuality::Dominant7), acorde(28, PitchClass::C, ChordQuality::Major)};
  EXPECT_EQ(detalle::continuar_texto(c, 4),
            "Tonalidad: C mayor. Tempo: 96 BPM. Compases a agregar: 4. Borrador de acordes: C F G7 C.");
  // Without chords the label is followed directly by the full stop. 100.5 becomes 101, again a
  // half rounded away from zero.
  c.acordes.clear();
  c.escala = Scale::natural_minor(PitchClass::A);
  c.tempo = 100.5f;
  EXPECT_EQ(detalle::continuar_texto(c, 0),
            "Tonalidad: A menor. Tempo: 101 BPM. Compases a agregar: 0. Borrador de acordes: .");
}

// The sizes count bytes, not characters: an accented letter takes two in UTF-8, so saving the
// source in another encoding would change them. The terminating zero is not part of the view. Any
// edit to a prompt needs these numbers updated with it.
TEST(EscuchaSystemPrompts, HaveTheirExactShape) {
  EXPECT_EQ(kAcordesSystemPrompt.size(), 398u);
  // Two line breaks make three lines, because the last line ends without one.
  EXPECT_EQ(std::count(kAcordesSystemPrompt.begin(), kAcordesSystemPrompt.end(), '\n'), 2);
  EXPECT_TRUE(kAcordesSystemPrompt.starts_with("Eres un analista musical. Te doy una progresión de acordes"));
  EXPECT_NE(kAcordesSystemPrompt.find(
                "\n{\"acordes\": [nombres de acorde, EXACTAMENTE la misma cantidad que te doy y en el mismo orden]}\n"),
            std::string_view::npos);
  EXPECT_TRUE(kAcordesSystemPrompt.ends_with("si un acorde ya está bien, repetilo igual."));

  EXPECT_EQ(kPlanSystemPrompt.size(), 449u);
  EXPECT_EQ(std::count(kPlanSystemPrompt.begin(), kPlanSystemPrompt.end(), '\n'), 3);
  // The search text fixes the single blank between the line break and the key, which is easy to
  // lose when the literal is reformatted.
  EXPECT_NE(kPlanSystemPrompt.find("],\n \"densidad\": número 0..1 (qué tan llena va la melodía nueva)}\n"),
            std::string_view::npos);
  EXPECT_TRUE(kPlanSystemPrompt.ends_with("Elige una progresión idiomática y coherente con la tonalidad."));
}

// The cut looks only at brace positions and does not check that they pair up. Prose ending in a
// brace is therefore kept in the result, and the strict readers refuse it afterwards. When the
// last closing brace comes before the first opening one, there is nothing to cut and the result is
// absent.
TEST(EscuchaExtractJson, CutsFromFirstOpenToLastCloseBrace) {
  struct Caso {
    std::string texto;
    std::optional<std::string> esperado;
  };
  const Caso casos[] = {
      {"", std::nullopt},
      {"sin objeto", std::nullopt},
      {"} antes {", std::nullopt},
      {"{\"acordes\": []} y la prosa termina con }", "{\"acordes\": []} y la prosa termina con }"},
      {"```json\n{\"grados\": [0]}\n```", "{\"grados\": [0]}"},
      {"{}", "{}"},
  };
  for (const Caso& c : casos) {
    EXPECT_EQ(extract_json(c.texto), c.esperado) << c.texto;
  }
}

}  // namespace
