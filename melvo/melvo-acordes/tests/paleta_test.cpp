/*
 * Pins the numeral labels, diatonic chords, key names and degree lookup of a palette, plus a fixed
 * chord grid that takes no key. A Paleta is built from a tonic, a major or minor type and a
 * sevenths flag; a default one acts as C major with triads. Button lists are compared whole as
 * text, so order, numeral and chord spelling are checked together.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "melvo_acordes/paleta.hpp"

namespace {

using melvo_acordes::paleta::Paleta;
using melvo_acordes::paleta::romano;
using melvo_acordes::paleta::TipoTonalidad;
using melvo_core::chord::Chord;
using melvo_core::chord::ChordQuality;
using melvo_core::pitch::PitchClass;

TEST(Romano, NumeralsFollowDegreeAndQuality) {
  struct Caso {
    std::uint64_t grado;
    ChordQuality calidad;
    const char* esperado;
  };
  const Caso casos[] = {
      {4, ChordQuality::Dominant7, "V"},         {5, ChordQuality::Minor, "vi"},
      {6, ChordQuality::Diminished, "vii\u00b0"}, {6, ChordQuality::HalfDiminished, "vii\u00f8"},
      {2, ChordQuality::Augmented, "III+"},       {8, ChordQuality::Major, "II"},
      {7, ChordQuality::Major, "I"},              {1, ChordQuality::Minor7, "ii"},
      {3, ChordQuality::MinorSixth, "iv"},        {0, ChordQuality::Minor9, "i"},
      {6, ChordQuality::Diminished7, "vii\u00b0"}, {3, ChordQuality::Sus4, "IV"},
      {4, ChordQuality::Dominant9, "V"},          {0, ChordQuality::Power5, "I"},
  };
  for (const Caso& c : casos) {
    EXPECT_EQ(romano(c.grado, c.calidad), c.esperado) << c.grado << " " << static_cast<int>(c.calidad);
  }
}

std::vector<std::string> botones(const Paleta& p) {
  std::vector<std::string> out;
  for (const auto& [numeral, acorde] : p.grados()) out.push_back(numeral + " " + acorde.name());
  return out;
}

TEST(Paleta, DiatonicChordsOfMajorAndMinorKeys) {
  EXPECT_EQ(botones(Paleta{}),
            (std::vector<std::string>{"I C", "ii Dm", "iii Em", "IV F", "V G", "vi Am", "vii\u00b0 Bdim"}));
  // The sevenths flag leaves the seventh degree as a plain Bdim, while the other six degrees gain
  // a seventh.
  EXPECT_EQ(botones(Paleta{PitchClass::C, TipoTonalidad::Mayor, true}),
            (std::vector<std::string>{"I Cmaj7", "ii Dm7", "iii Em7", "IV Fmaj7", "V G7", "vi Am7", "vii\u00b0 Bdim"}));
  // v Em and VII G come from the natural minor scale, with no raised G#.
  EXPECT_EQ(botones(Paleta{PitchClass::A, TipoTonalidad::Menor, false}),
            (std::vector<std::string>{"i Am", "ii\u00b0 Bdim", "III C", "iv Dm", "v Em", "VI F", "VII G"}));
}

TEST(Paleta, Names) {
  EXPECT_EQ((Paleta{PitchClass::Fs, TipoTonalidad::Menor, false}).nombre(), "F# menor");
  EXPECT_EQ(Paleta{}.nombre(), "C mayor");
  EXPECT_EQ((Paleta{PitchClass::As, TipoTonalidad::Mayor, true}).nombre(), "A# mayor");
}

TEST(Paleta, DegreeOfChord) {
  const Paleta c_mayor{};
  EXPECT_EQ(c_mayor.grado_de(Chord{PitchClass::G, ChordQuality::Major}), 4u);
  EXPECT_EQ(c_mayor.grado_de(Chord{PitchClass::A, ChordQuality::Minor}), 5u);
  EXPECT_EQ(c_mayor.grado_de(Chord{PitchClass::D, ChordQuality::Major}), std::nullopt);
  // Lookup compares the quality exactly: G7 shares the root of degree 4 but is not found among
  // triads, and the sevenths palette below reverses the two results.
  EXPECT_EQ(c_mayor.grado_de(Chord{PitchClass::G, ChordQuality::Dominant7}), std::nullopt);
  const Paleta con_septimas{PitchClass::C, TipoTonalidad::Mayor, true};
  EXPECT_EQ(con_septimas.grado_de(Chord{PitchClass::G, ChordQuality::Major}), std::nullopt);
  EXPECT_EQ(con_septimas.grado_de(Chord{PitchClass::G, ChordQuality::Dominant7}), 4u);
}

TEST(Paleta, ChordInsideTheKey) {
  const Paleta c_mayor{};
  // Membership goes by the notes, not by the buttons: Cadd9 is C E G D and passes, while C7 fails
  // on its A#.
  EXPECT_TRUE(c_mayor.es_diatonico(Chord{PitchClass::C, ChordQuality::Add9}));
  EXPECT_FALSE(c_mayor.es_diatonico(Chord{PitchClass::C, ChordQuality::Dominant7}));
  EXPECT_TRUE(c_mayor.es_diatonico(Chord{PitchClass::G, ChordQuality::Dominant9}));
  EXPECT_TRUE(c_mayor.es_diatonico(Chord{PitchClass::B, ChordQuality::HalfDiminished}));
  EXPECT_FALSE(c_mayor.es_diatonico(Chord{PitchClass::E, ChordQuality::Major}));
  const Paleta a_menor{PitchClass::A, TipoTonalidad::Menor, false};
  EXPECT_TRUE(a_menor.es_diatonico(Chord{PitchClass::E, ChordQuality::Minor}));
  EXPECT_FALSE(a_menor.es_diatonico(Chord{PitchClass::E, ChordQuality::Major}));  // G# is not in A minor
}

TEST(Paleta, FreePaletteOrder) {
  const std::vector<Chord> m = Paleta::matriz();
  // 17 qualities times 12 roots give 204, with the root changing fastest: index = quality row * 12
  // + semitone. So 13 is row 1, semitone 1, C# minor.
  ASSERT_EQ(m.size(), 204u);
  EXPECT_EQ(m[0], (Chord{PitchClass::C, ChordQuality::Major}));
  EXPECT_EQ(m[12], (Chord{PitchClass::C, ChordQuality::Minor}));
  EXPECT_EQ(m[13], (Chord{PitchClass::Cs, ChordQuality::Minor}));
  EXPECT_EQ(m[24], (Chord{PitchClass::C, ChordQuality::Dominant7}));
  EXPECT_EQ(m[12 * 12 + 11], (Chord{PitchClass::B, ChordQuality::Power5}));
  EXPECT_EQ(m[203], (Chord{PitchClass::B, ChordQuality::Augmented}));
  for (std::size_t i = 1; i < m.size(); ++i) EXPECT_NE(m[i - 1], m[i]);
}

}  // namespace
