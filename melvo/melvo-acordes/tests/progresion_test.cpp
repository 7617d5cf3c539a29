/*
 * Covers chord progressions as ordered lists of slots, and the cadence table that can fill them. A
 * cadence stores scale degrees; a palette turns each degree into a chord, so one entry gives
 * different chords in different keys. Out-of-range removals, duplications and moves leave the list
 * as it was, while insertion clamps instead. Slot lengths in bars feed the start times and the
 * total.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "melvo_acordes/progresion.hpp"

namespace {

using melvo_acordes::paleta::Paleta;
using melvo_acordes::paleta::TipoTonalidad;
using melvo_acordes::progresion::CADENCIAS;
using melvo_acordes::progresion::Progresion;
using melvo_acordes::progresion::Ranura;
using melvo_core::chord::Chord;
using melvo_core::chord::ChordQuality;
using melvo_core::pitch::PitchClass;

std::vector<std::string> nombres(const Progresion& p) {
  std::vector<std::string> out;
  for (const Ranura& r : p.ranuras) out.push_back(r.nombre());
  return out;
}

// Slots told apart by their root: A = C, B = C#, C = D, D = D#.
Progresion letras(std::size_t n) {
  Progresion p;
  for (std::size_t i = 0; i < n; ++i) p.agregar(Chord{melvo_core::pitch::class_from_semitones(unsigned(i)), ChordQuality::Major});
  return p;
}

TEST(Cadencias, TableNamesAndDegrees) {
  ASSERT_EQ(CADENCIAS.size(), 10u);
  EXPECT_EQ(CADENCIAS[0].nombre, "I\u2013V\u2013vi\u2013IV");
  EXPECT_EQ(CADENCIAS[6].nombre, "i\u2013VI\u2013III\u2013VII");
  EXPECT_EQ(CADENCIAS[8].nombre, "Canon (I\u2013V\u2013vi\u2013iii\u2013IV\u2013I\u2013IV\u2013V)");
  EXPECT_EQ(CADENCIAS[9].nombre, "Blues de 12");
  EXPECT_EQ(CADENCIAS[4].grados.size(), 3u);
  EXPECT_EQ(CADENCIAS[8].grados.size(), 8u);
}

TEST(Progresion, CadenceThroughThePalette) {
  const Paleta c{};
  const Progresion p = Progresion::cadencia(c, 0);
  EXPECT_EQ(nombres(p), (std::vector<std::string>{"C", "G", "Am", "F"}));
  for (const Ranura& r : p.ranuras) {
    EXPECT_EQ(r.compases, 1.0f);
    EXPECT_EQ(r.patron, std::nullopt);
    EXPECT_EQ(r.octava, 4);
    EXPECT_EQ(r.inversion, 0);
  }
  // An index past the ten entries gives the first cadence instead of failing.
  EXPECT_EQ(Progresion::cadencia(c, 42), p);
  EXPECT_EQ(nombres(Progresion::cadencia(c, 9)),
            (std::vector<std::string>{"C", "C", "C", "C", "F", "F", "C", "C", "G", "F", "C", "G"}));
  // A minor-sounding name still takes its chords from a major palette.
  EXPECT_EQ(nombres(Progresion::cadencia(c, 6)), (std::vector<std::string>{"C", "Am", "Em", "Bdim"}));
  // Degrees 0, 5, 2 and 6 in A minor with sevenths give Am7, Fmaj7, Cmaj7 and G7; in C major
  // triads the same degrees gave C, Am, Em and Bdim.
  EXPECT_EQ(nombres(Progresion::cadencia(Paleta{PitchClass::A, TipoTonalidad::Menor, true}, 6)),
            (std::vector<std::string>{"Am7", "Fmaj7", "Cmaj7", "G7"}));
}

TEST(Progresion, AddInsertRemoveDuplicate) {
  Progresion p = letras(2);
  EXPECT_EQ(p.agregar(Chord{PitchClass::G, ChordQuality::Minor}), 2u);
  EXPECT_EQ(nombres(p), (std::vector<std::string>{"C", "C#", "Gm"}));

  const Progresion antes = p;
  EXPECT_EQ(p.quitar(5), std::nullopt);
  // Three slots end at index 2, so 3 is already out of range here, though insertar takes a
  // position past the end as an append.
  EXPECT_EQ(p.duplicar(3), std::nullopt);
  EXPECT_EQ(p, antes);

  Ranura r;
  r.acorde = Chord{PitchClass::E, ChordQuality::Sus4};
  r.octava = 3;
  p.insertar(99, r);
  EXPECT_EQ(nombres(p), (std::vector<std::string>{"C", "C#", "Gm", "Esus4"}));
  p.insertar(0, r);
  EXPECT_EQ(nombres(p), (std::vector<std::string>{"Esus4", "C", "C#", "Gm", "Esus4"}));

  const auto quitada = p.quitar(2);
  ASSERT_TRUE(quitada);
  EXPECT_EQ(quitada->nombre(), "C#");
  EXPECT_EQ(p.duplicar(0), 1u);
  EXPECT_EQ(nombres(p), (std::vector<std::string>{"Esus4", "Esus4", "C", "Gm", "Esus4"}));
  EXPECT_EQ(p.ranuras[1].octava, 3);
}

TEST(Progresion, Move) {
  Progresion p = letras(4);
  // The target is the final position, counted after the slot has been taken out: moving C to 2
  // gives C#, D, C, D#.
  EXPECT_TRUE(p.mover(0, 2));
  EXPECT_EQ(nombres(p), (std::vector<std::string>{"C#", "D", "C", "D#"}));
  EXPECT_TRUE(p.mover(3, 0));
  EXPECT_EQ(nombres(p), (std::vector<std::string>{"D#", "C#", "D", "C"}));
  const Progresion antes = p;
  EXPECT_FALSE(p.mover(1, 1));
  EXPECT_FALSE(p.mover(0, 4));
  EXPECT_FALSE(p.mover(7, 0));
  EXPECT_EQ(p, antes);
  Progresion tres = letras(3);
  EXPECT_FALSE(tres.mover(0, 3));
}

TEST(Progresion, TransposeMovesOnlyThePitchClass) {
  Progresion p = letras(1);
  p.ranuras[0].octava = 5;
  p.ranuras[0].patron = 3;
  p.agregar(Chord{PitchClass::B, ChordQuality::Minor7});
  // C drops to B while the octave stays 5, so pitch classes wrap without borrowing from the
  // octave.
  p.transponer(-1);
  EXPECT_EQ(nombres(p), (std::vector<std::string>{"B", "A#m7"}));
  EXPECT_EQ(p.ranuras[0].octava, 5);
  EXPECT_EQ(p.ranuras[0].patron, 3u);
  const Progresion antes = p;
  p.transponer(12);
  EXPECT_EQ(p, antes);
  p.transponer(-25);
  EXPECT_EQ(nombres(p), (std::vector<std::string>{"A#", "Am7"}));
  // Adding 4 takes A# (10) to 14, which wraps to 2, D; A (9) goes to 13, which wraps to 1, C#.
  p.transponer(std::numeric_limits<std::int32_t>::min());  // -2^31 ≡ 4 (mod 12)
  EXPECT_EQ(nombres(p), (std::vector<std::string>{"D", "C#m7"}));
}

TEST(Progresion, Repeat) {
  Progresion p = letras(2);
  p.repetir(1);
  p.repetir(0);
  EXPECT_EQ(nombres(p), (std::vector<std::string>{"C", "C#"}));
  // The argument is the total number of copies, not the number added: two slots repeated 3 times
  // make six, and 0 or 1 changes nothing.
  p.repetir(3);
  EXPECT_EQ(nombres(p), (std::vector<std::string>{"C", "C#", "C", "C#", "C", "C#"}));
  Progresion vacia;
  vacia.repetir(2);
  EXPECT_TRUE(vacia.ranuras.empty());
}

TEST(Progresion, BarsAndStarts) {
  Progresion p = letras(3);
  p.ranuras[1].compases = 2.0f;
  p.ranuras[2].compases = 0.5f;
  // Each start is the sum of the lengths before it: 0, then 1, then 1 + 2 = 3; the total also adds
  // the last 0.5.
  EXPECT_EQ(p.inicios(), (std::vector<float>{0.0f, 1.0f, 3.0f}));
  EXPECT_EQ(p.compases(), 3.5f);
  EXPECT_EQ(Progresion{}.compases(), 0.0f);
  EXPECT_TRUE(Progresion{}.inicios().empty());
  // Sums are taken in 32-bit floats, slot by slot.
  Progresion d = letras(3);
  for (Ranura& r : d.ranuras) r.compases = 0.1f;
  EXPECT_EQ(d.inicios()[2], 0.1f + 0.1f);
  // The grouping mirrors the running sum, because float addition rounds at each step and this
  // comparison is exact.
  EXPECT_EQ(d.compases(), (0.1f + 0.1f) + 0.1f);
}

}  // namespace
