/*
 * Tests the chord editor's state, mainly through aplicar, which changes an Estado in place for one
 * Accion and returns the Efecto the caller has to carry out. Most tests are tables of Caso rows
 * run by correr, each on its own copy of a starting state, so rows do not depend on each other.
 * The expected values concentrate on the limits: indices past a list, steps that would overflow,
 * NaN and infinities. One test instead feeds a long run of extreme actions to a single state and
 * checks that the song survives writing and reading. The last ones check the audition score, the
 * summary line and the text helpers directly.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <melvo_acordes/cancion.hpp>
#include <melvo_app_vistral/acordes.hpp>
#include <melvo_core/chord.hpp>
#include <melvo_core/score.hpp>
#include <string>
#include <vector>

namespace {

namespace ac = melvo_app_vistral::acordes;
namespace a = ac::accion;
namespace ef = ac::efecto;
namespace pt = melvo_acordes::patron;
namespace ms = melvo_core::score;
using melvo_acordes::cancion::Cancion;
using melvo_acordes::paleta::Paleta;
using melvo_acordes::paleta::TipoTonalidad;
using melvo_core::chord::Chord;
using melvo_core::chord::ChordQuality;
using melvo_core::pitch::PitchClass;

// Adding a step to a value near these limits would overflow, which is undefined behaviour for
// signed integers in C++, so the rows using them need the action to limit its arithmetic.
constexpr auto kI32Min = std::numeric_limits<std::int32_t>::min();
constexpr auto kI32Max = std::numeric_limits<std::int32_t>::max();
constexpr auto kU64Max = std::numeric_limits<std::uint64_t>::max();
// NaN is unequal even to itself, so rows that feed it in expect an ordinary number, and a NaN that
// slipped into a compared field would fail the comparison.
const float kNaN = std::nanf("");
const float kInf = std::numeric_limits<float>::infinity();

// Sets only the chord; octave, inversion, length and pattern keep their defaults.
ac::Ranura ranura(PitchClass root, ChordQuality q = ChordQuality::Major) {
  ac::Ranura r;
  r.acorde = Chord{root, q};
  return r;
}

// A state holding exactly these slots, with `sel` selected, in C major.
ac::Estado con(std::vector<ac::Ranura> ranuras, std::uint64_t sel = 0) {
  // The bank and the song settings stay those of a default Estado, and sel is stored unchecked, so
  // a test can select a slot that does not exist.
  ac::Estado e;
  e.cancion.progresion.ranuras = std::move(ranuras);
  e.ranura_sel = sel;
  return e;
}

// Reduces the progression to chord names, which makes order, root and quality comparable in one
// line.
std::vector<std::string> nombres(const ac::Estado& e) {
  std::vector<std::string> out;
  for (const auto& r : e.cancion.progresion.ranuras) out.push_back(r.nombre());
  return out;
}

// One row of a table: the action applied to the starting state, the effect it must return and
// a check of the state after it (given the state before it).
struct Caso {
  std::string que;
  ac::Estado antes;
  ac::Accion accion;
  ac::Efecto efecto;
  // Returns void because some checks use ASSERT macros, which need a void function. A failed
  // ASSERT leaves only that check, so the rows after it still run.
  std::function<void(const ac::Estado& antes, const ac::Estado& despues)> revisar;
};

void correr(const std::vector<Caso>& casos) {
  for (const Caso& c : casos) {
    // Adds the row's name to each failure message, since all rows fail on the same source lines.
    SCOPED_TRACE(c.que);
    // The action works on a copy, so c.antes is still the untouched starting state when revisar
    // compares the two.
    ac::Estado e = c.antes;
    EXPECT_EQ(ac::aplicar(e, c.accion), c.efecto);
    c.revisar(c.antes, e);
  }
}

// Compares whole states, so a row using it also notices a stray change to the selection, the bank
// or the settings.
const auto sin_cambios = [](const ac::Estado& antes, const ac::Estado& despues) { EXPECT_EQ(despues, antes); };

// The index is the position in the variant, so inserting or reordering alternatives shifts the
// numbers. Checking positions from 0 to 33 catches an insertion anywhere before the last one
// listed.
TEST(Acordes, ActionNumbersAreTheVariantIndices) {
  EXPECT_EQ(ac::Accion(a::Tonica{}).index(), 0u);
  EXPECT_EQ(ac::Accion(a::Seleccionar{}).index(), 8u);
  EXPECT_EQ(ac::Accion(a::CiclarRitmo{}).index(), 15u);
  EXPECT_EQ(ac::Accion(a::Rasgueo{}).index(), 24u);
  EXPECT_EQ(ac::Accion(a::AlPianoRoll{}).index(), 33u);
  EXPECT_EQ(ac::Efecto(ef::Renderizar{}).index(), 3u);
}

TEST(Acordes, StartingState) {
  const ac::Estado inicio;
  EXPECT_EQ(inicio.cancion, Cancion::de_arranque(Paleta{}));
  EXPECT_EQ(nombres(inicio), (std::vector<std::string>{"C", "G", "Am", "F"}));
  // Many tests below build on this count: the factory patterns take 0 to 10, so the first added
  // pattern lands at 11.
  EXPECT_EQ(inicio.banco.patrones.size(), 11u);
  EXPECT_EQ(inicio.ranura_sel, 0u);
  EXPECT_EQ(inicio.patron_sel, 2u);  // the song's default pattern
  EXPECT_EQ(inicio.cualidad, 0u);
  EXPECT_FALSE(inicio.paleta_libre);

  // A song from the file: its own patterns join the bank; a default pattern past the bank
  // selects the last one.
  Cancion leida = Cancion::de_arranque(Paleta{PitchClass::D, TipoTonalidad::Menor, true});
  leida.propios.push_back(pt::Patron::vacio("Mío", 4));
  // With one own pattern the bank holds 12, so 99 is brought down to 11, while 4 further below is
  // in range and kept.
  leida.ajustes.patron = 99;
  const ac::Estado desde_archivo(leida);
  EXPECT_EQ(desde_archivo.banco.patrones.size(), 12u);
  EXPECT_EQ(desde_archivo.banco.patrones[11].nombre, "Mío");
  EXPECT_EQ(desde_archivo.patron_sel, 11u);
  EXPECT_EQ(desde_archivo.cancion.ajustes.patron, 99u);  // the song itself is kept as read
  leida.ajustes.patron = 4;
  EXPECT_EQ(ac::Estado(leida).patron_sel, 4u);
}

TEST(Acordes, PaletteActions) {
  // Starts with both switches on, so the same toggle actions can be checked in the off direction;
  // the rows with {} start from the default state and check the on direction.
  ac::Estado libre;
  libre.paleta_libre = true;
  libre.cancion.paleta.septimas = true;
  // These helpers capture the wanted value by copy, because the returned check runs after the
  // helper has ended.
  const auto tonica = [](PitchClass want) {
    return [want](const ac::Estado&, const ac::Estado& d) { EXPECT_EQ(d.cancion.paleta.tonica, want); };
  };
  const auto tipo = [](TipoTonalidad want) {
    return [want](const ac::Estado&, const ac::Estado& d) { EXPECT_EQ(d.cancion.paleta.tipo, want); };
  };
  const auto cualidad = [](std::uint64_t want) {
    return [want](const ac::Estado&, const ac::Estado& d) { EXPECT_EQ(d.cualidad, want); };
  };
  // Tonics wrap modulo 12: 14 leaves 2, which is D, and 255 = 21 × 12 + 3 gives D#. Modo is minor
  // for 1 and major for the other values tried. Cualidad does not wrap but stops at the last
  // position, 16.
  correr({
      {"Tonica 2", {}, a::Tonica{2}, ef::Ninguno{}, tonica(PitchClass::D)},
      {"Tonica 14 wraps", {}, a::Tonica{14}, ef::Ninguno{}, tonica(PitchClass::D)},
      {"Tonica 255", {}, a::Tonica{255}, ef::Ninguno{}, tonica(PitchClass::Ds)},
      {"Modo 1", {}, a::Modo{1}, ef::Ninguno{}, tipo(TipoTonalidad::Menor)},
      {"Modo 2 is mayor", {}, a::Modo{2}, ef::Ninguno{}, tipo(TipoTonalidad::Mayor)},
      {"Modo huge is mayor", {}, a::Modo{kU64Max}, ef::Ninguno{}, tipo(TipoTonalidad::Mayor)},
      {"Septimas on",
       {},
       a::Septimas{},
       ef::Ninguno{},
       [](const ac::Estado&, const ac::Estado& d) { EXPECT_TRUE(d.cancion.paleta.septimas); }},
      {"Septimas off", libre, a::Septimas{}, ef::Ninguno{},
       [](const ac::Estado&, const ac::Estado& d) { EXPECT_FALSE(d.cancion.paleta.septimas); }},
      {"PaletaLibre on",
       {},
       a::PaletaLibre{},
       ef::Ninguno{},
       [](const ac::Estado&, const ac::Estado& d) { EXPECT_TRUE(d.paleta_libre); }},
      {"PaletaLibre off", libre, a::PaletaLibre{}, ef::Ninguno{},
       [](const ac::Estado&, const ac::Estado& d) { EXPECT_FALSE(d.paleta_libre); }},
      {"Cualidad 9", {}, a::Cualidad{9}, ef::Ninguno{}, cualidad(9)},
      {"Cualidad past the list", {}, a::Cualidad{kU64Max}, ef::Ninguno{}, cualidad(16)},
  });
}

TEST(Acordes, AddingChords) {
  // The empty list makes the new chord slot 0; the minor palette changes which chords the same
  // cadence number yields.
  ac::Estado menor = con({});
  menor.cancion.paleta.tipo = TipoTonalidad::Menor;
  // Quality position 3 is m7, and the slot already present shows that Raiz appends instead of
  // replacing.
  ac::Estado libre = con({ranura(PitchClass::C)});
  libre.cualidad = 3;
  ac::Estado fuera = con({});
  fuera.cualidad = 500;  // set by hand: the quality list's last position is used
  const auto da = [](std::vector<std::string> want, std::uint64_t sel) {
    return [want, sel](const ac::Estado&, const ac::Estado& d) {
      EXPECT_EQ(nombres(d), want);
      EXPECT_EQ(d.ranura_sel, sel);
    };
  };
  // Cadencia replaces the list and selects slot 0, while Grado and Raiz append one chord and
  // select it; the effect names the selected slot. Degrees count from 0 and wrap modulo 7, so 4 is
  // G in C major and 8 is the same as 1, Dm. Roots wrap modulo 12: 14 gives D, and the 64-bit
  // maximum leaves 3, D#.
  correr({
      {"Cadencia 0", con({ranura(PitchClass::E)}, 5), a::Cadencia{0}, ef::OirRanura{0}, da({"C", "G", "Am", "F"}, 0)},
      {"Cadencia 4 ii–V–I", con({}), a::Cadencia{4}, ef::OirRanura{0}, da({"Dm", "G", "C"}, 0)},
      {"Cadencia 6 in C minor", menor, a::Cadencia{6}, ef::OirRanura{0}, da({"Cm", "G#", "D#", "A#"}, 0)},
      {"Cadencia past the presets takes the first", con({}), a::Cadencia{kU64Max}, ef::OirRanura{0},
       da({"C", "G", "Am", "F"}, 0)},
      {"Grado 4", con({ranura(PitchClass::C)}), a::Grado{4}, ef::OirRanura{1}, da({"C", "G"}, 1)},
      {"Grado 6", con({}), a::Grado{6}, ef::OirRanura{0}, da({"Bdim"}, 0)},
      {"Grado 8 is degree 1", con({}), a::Grado{8}, ef::OirRanura{0}, da({"Dm"}, 0)},
      {"Raiz 2 with m7", libre, a::Raiz{2}, ef::OirRanura{1}, da({"C", "Dm7"}, 1)},
      {"Raiz 14 wraps", libre, a::Raiz{14}, ef::OirRanura{1}, da({"C", "Dm7"}, 1)},
      {"Raiz with a quality past the list", fuera, a::Raiz{kU64Max}, ef::OirRanura{0}, da({"D#aug"}, 0)},
  });
}

TEST(Acordes, SlotList) {
  // Builds a fresh list for each row, with three different names so that any change of order
  // shows.
  const auto tres = [] {
    return std::vector{ranura(PitchClass::C), ranura(PitchClass::G), ranura(PitchClass::A, ChordQuality::Minor)};
  };
  // Checks the selection together with the names, because removing, duplicating and moving must
  // also keep the selected index in step with the list.
  const auto da = [](std::vector<std::string> want, std::uint64_t sel) {
    return [want, sel](const ac::Estado&, const ac::Estado& d) {
      EXPECT_EQ(nombres(d), want);
      EXPECT_EQ(d.ranura_sel, sel);
    };
  };
  // Seleccionar stores even an index past the slots. Quitar keeps the index, so the next slot
  // becomes selected, and steps back when the last one goes; with index 9 it removes nothing and
  // selects 2. Mover takes the slot out and reinserts it: −2 on C G Am gives Am C G, where a swap
  // would give Am G C. A target outside the list cancels the move instead of stopping at the end.
  correr({
      {"Seleccionar 1", con(tres()), a::Seleccionar{1}, ef::OirRanura{1}, da({"C", "G", "Am"}, 1)},
      {"Seleccionar past the slots", con(tres()), a::Seleccionar{kU64Max}, ef::OirRanura{kU64Max},
       da({"C", "G", "Am"}, kU64Max)},
      {"Quitar the only slot", con({ranura(PitchClass::C)}), a::Quitar{}, ef::Ninguno{}, da({}, 0)},
      {"Quitar on an empty progression", con({}), a::Quitar{}, ef::Ninguno{}, sin_cambios},
      {"Quitar in the middle", con(tres(), 1), a::Quitar{}, ef::Ninguno{}, da({"C", "Am"}, 1)},
      {"Quitar the last", con(tres(), 2), a::Quitar{}, ef::Ninguno{}, da({"C", "G"}, 1)},
      {"Quitar with no slot selected selects the last", con(tres(), 9), a::Quitar{}, ef::Ninguno{},
       da({"C", "G", "Am"}, 2)},
      {"Duplicar", con(tres(), 1), a::Duplicar{}, ef::Ninguno{}, da({"C", "G", "G", "Am"}, 2)},
      {"Duplicar with no slot selected", con(tres(), 3), a::Duplicar{}, ef::Ninguno{}, sin_cambios},
      {"Mover −1 on slot 0", con(tres(), 0), a::Mover{-1}, ef::Ninguno{}, sin_cambios},
      {"Mover +1 on the last slot", con(tres(), 2), a::Mover{1}, ef::Ninguno{}, sin_cambios},
      {"Mover +1", con(tres(), 0), a::Mover{1}, ef::Ninguno{}, da({"G", "C", "Am"}, 1)},
      {"Mover −2", con(tres(), 2), a::Mover{-2}, ef::Ninguno{}, da({"Am", "C", "G"}, 0)},
      {"Mover by the 32-bit maximum", con(tres(), 2), a::Mover{kI32Max}, ef::Ninguno{}, sin_cambios},
      {"Mover by the 32-bit minimum", con(tres(), 2), a::Mover{kI32Min}, ef::Ninguno{}, sin_cambios},
      {"Mover from a selection past 32 bits", con(tres(), kU64Max), a::Mover{-1}, ef::Ninguno{}, sin_cambios},
  });
}

TEST(Acordes, SlotEdits) {
  // The edited slot sits at index 1 behind an untouched C, so an action that always worked on slot
  // 0 would fail.
  const auto con_valores = [](ChordQuality q, float compases, std::int32_t octava, std::uint8_t inversion) {
    ac::Ranura r = ranura(PitchClass::E, q);
    r.compases = compases;
    r.octava = octava;
    r.inversion = inversion;
    return con({ranura(PitchClass::C), r}, 1);
  };
  const auto triada = [&](float c) { return con_valores(ChordQuality::Major, c, 4, 0); };
  // Lengths stay within 0.5 to 8, and a NaN result becomes 0.5. Exact comparison works because
  // multiples of 0.5 have exact float values.
  const auto compases = [](float want) {
    return
        [want](const ac::Estado&, const ac::Estado& d) { EXPECT_EQ(d.cancion.progresion.ranuras[1].compases, want); };
  };
  // Octaves stay within 1 to 7. The rows starting at 7 and −5 would leave the 32-bit range if the
  // step were simply added.
  const auto octava = [](std::int32_t want) {
    return [want](const ac::Estado&, const ac::Estado& d) { EXPECT_EQ(d.cancion.progresion.ranuras[1].octava, want); };
  };
  // The highest inversion is one less than the number of chord tones: 2 for a triad, 1 for a power
  // chord, 3 for a seventh chord.
  const auto inversion = [](std::uint8_t want) {
    return
        [want](const ac::Estado&, const ac::Estado& d) { EXPECT_EQ(d.cancion.progresion.ranuras[1].inversion, want); };
  };
  // Index 7 with only two slots means that no slot is selected.
  ac::Estado sin_sel = triada(1.0f);
  sin_sel.ranura_sel = 7;
  // Octava and Inversion ask for the slot to be heard even when the limit kept the value or no
  // slot exists, whereas Compases returns no effect. Code that handles OirRanura must therefore
  // cope with an index such as 7 that has no slot.
  correr({
      {"Compases +0.5", triada(1.0f), a::Compases{0.5f}, ef::Ninguno{}, compases(1.5f)},
      {"Compases down from 0.5", triada(0.5f), a::Compases{-0.5f}, ef::Ninguno{}, compases(0.5f)},
      {"Compases up from 8", triada(8.0f), a::Compases{0.5f}, ef::Ninguno{}, compases(8.0f)},
      {"Compases +∞", triada(1.0f), a::Compases{kInf}, ef::Ninguno{}, compases(8.0f)},
      {"Compases NaN step stays a number", triada(1.0f), a::Compases{kNaN}, ef::Ninguno{}, compases(0.5f)},
      {"Compases on a NaN length read from a file", triada(kNaN), a::Compases{0.5f}, ef::Ninguno{}, compases(0.5f)},
      {"Compases without a selected slot", sin_sel, a::Compases{0.5f}, ef::Ninguno{}, sin_cambios},
      {"Octava +1", triada(1.0f), a::Octava{1}, ef::OirRanura{1}, octava(5)},
      {"Octava up from 7", con_valores(ChordQuality::Major, 1, 7, 0), a::Octava{1}, ef::OirRanura{1}, octava(7)},
      {"Octava down from 1", con_valores(ChordQuality::Major, 1, 1, 0), a::Octava{-1}, ef::OirRanura{1}, octava(1)},
      {"Octava 32-bit maximum", con_valores(ChordQuality::Major, 1, 7, 0), a::Octava{kI32Max}, ef::OirRanura{1},
       octava(7)},
      {"Octava 32-bit minimum", con_valores(ChordQuality::Major, 1, -5, 0), a::Octava{kI32Min}, ef::OirRanura{1},
       octava(1)},
      {"Octava without a selected slot still auditions", sin_sel, a::Octava{1}, ef::OirRanura{7}, sin_cambios},
      {"Inversion of a triad stops at 2", con_valores(ChordQuality::Major, 1, 4, 2), a::Inversion{1}, ef::OirRanura{1},
       inversion(2)},
      {"Inversion of a triad by a lot", con_valores(ChordQuality::Minor, 1, 4, 0), a::Inversion{kI32Max},
       ef::OirRanura{1}, inversion(2)},
      {"Inversion of a power chord stops at 1", con_valores(ChordQuality::Power5, 1, 4, 1), a::Inversion{1},
       ef::OirRanura{1}, inversion(1)},
      {"Inversion below 0", con_valores(ChordQuality::Power5, 1, 4, 1), a::Inversion{-3}, ef::OirRanura{1},
       inversion(0)},
      {"Inversion of a seventh chord", con_valores(ChordQuality::Dominant7, 1, 4, 0), a::Inversion{5}, ef::OirRanura{1},
       inversion(3)},
      {"Inversion without a selected slot still auditions", sin_sel, a::Inversion{1}, ef::OirRanura{7}, sin_cambios},
  });
}

TEST(Acordes, SlotPatternsAndBankSelection) {
  // An empty patron means that the slot follows the song's pattern; patron_sel is the pattern open
  // in the bank and is set apart from it to show which of the two an action changes.
  const auto slot_con = [](std::optional<std::uint64_t> patron, std::uint64_t patron_sel) {
    ac::Ranura r = ranura(PitchClass::F);
    r.patron = patron;
    ac::Estado e = con({r});
    e.patron_sel = patron_sel;
    return e;
  };
  const auto da = [](std::optional<std::uint64_t> patron, std::uint64_t patron_sel) {
    return [patron, patron_sel](const ac::Estado&, const ac::Estado& d) {
      EXPECT_EQ(d.cancion.progresion.ranuras[0].patron, patron);
      EXPECT_EQ(d.patron_sel, patron_sel);
    };
  };
  // The only slot is 0, so selecting 1 leaves none selected, and the slot's pattern 3 must
  // survive.
  ac::Estado sin_sel = slot_con(3, 5);
  sin_sel.ranura_sel = 1;
  // Pattern 10 is the last factory one; the added pattern makes 11 a valid next step, where the
  // plain bank would go back to the song's pattern.
  ac::Estado con_propio = slot_con(10, 5);
  con_propio.banco.agregar(pt::Patron::vacio("Mío", 4));
  // CiclarRitmo runs from the song's pattern through 0, 1 and so on to the end of the bank, then
  // back to the song's pattern. patron_sel follows each concrete pattern, but stays at 5 when the
  // slot returns to the song's. ElegirRitmo changes only patron_sel and stops at the last pattern,
  // 10.
  correr({
      {"CiclarRitmo from the song's pattern", slot_con(std::nullopt, 5), a::CiclarRitmo{}, ef::Ninguno{}, da(0, 0)},
      {"CiclarRitmo to the next", slot_con(3, 5), a::CiclarRitmo{}, ef::Ninguno{}, da(4, 4)},
      {"CiclarRitmo past the last pattern", slot_con(10, 5), a::CiclarRitmo{}, ef::Ninguno{}, da(std::nullopt, 5)},
      {"CiclarRitmo onto an own pattern", con_propio, a::CiclarRitmo{}, ef::Ninguno{}, da(11, 11)},
      {"CiclarRitmo from an index past the bank", slot_con(kU64Max, 5), a::CiclarRitmo{}, ef::Ninguno{},
       da(std::nullopt, 5)},
      {"CiclarRitmo without a selected slot", sin_sel, a::CiclarRitmo{}, ef::Ninguno{},
       [](const ac::Estado&, const ac::Estado& d) {
         // A missing slot counts like one without a pattern of its own, so the step leads to
         // pattern 0 and the bank selection moves there, while the existing slot is left alone.
         EXPECT_EQ(d.patron_sel, 0u);
         EXPECT_EQ(d.cancion.progresion.ranuras[0].patron, 3u);
       }},
      {"RitmoDeCancion", slot_con(std::nullopt, 7), a::RitmoDeCancion{}, ef::Ninguno{},
       [](const ac::Estado&, const ac::Estado& d) { EXPECT_EQ(d.cancion.ajustes.patron, 7u); }},
      {"ElegirRitmo 3", slot_con(std::nullopt, 0), a::ElegirRitmo{3}, ef::Ninguno{}, da(std::nullopt, 3)},
      {"ElegirRitmo past the bank", slot_con(std::nullopt, 0), a::ElegirRitmo{kU64Max}, ef::Ninguno{},
       da(std::nullopt, 10)},
      {"NuevoRitmo",
       {},
       a::NuevoRitmo{},
       ef::Ninguno{},
       [](const ac::Estado&, const ac::Estado& d) {
         // An ASSERT, because reading patrones[11] below would run past the end if nothing had
         // been added.
         ASSERT_EQ(d.banco.patrones.size(), 12u);
         EXPECT_EQ(d.patron_sel, 11u);
         EXPECT_EQ(d.banco.patrones[11], pt::Patron::vacio("Mi ritmo", 8));
       }},
  });
  // A second new pattern gets a free name.
  ac::Estado e;
  // The first call adds index 11 and the second index 12; each selects the pattern it added.
  ac::aplicar(e, a::NuevoRitmo{});
  ac::aplicar(e, a::NuevoRitmo{});
  EXPECT_EQ(e.banco.patrones[12].nombre, "Mi ritmo 2");
  EXPECT_EQ(e.patron_sel, 12u);
}

// The pattern editor works on a copy of a factory pattern, never on the pattern itself.
TEST(Acordes, PatternEditsCopyFactoryPatterns) {
  // A separate factory bank to compare with, since the one inside the state is what the actions
  // might change.
  const auto fabrica = melvo_acordes::banco::de_fabrica();
  ac::Estado e;
  e.patron_sel = 0;  // "Redonda": ↓ then seven silent steps
  // Step 1 has to start silent, as the symbols expected below are counted on from silence.
  ASSERT_EQ(pt::simbolo(e.banco.patrones[0].pasos[1].golpe), "\u00b7");

  // The first edit copies pattern 0 to index 11, selects the copy and changes its step from
  // silence to ↓; pattern 0 must still equal the factory one.
  EXPECT_EQ(ac::aplicar(e, a::CiclarPaso{1}), ac::Efecto(ef::Ninguno{}));
  ASSERT_EQ(e.banco.patrones.size(), 12u);
  EXPECT_EQ(e.patron_sel, 11u);
  EXPECT_EQ(e.banco.patrones[0], fabrica[0]);
  EXPECT_EQ(e.banco.patrones[11].nombre, "Redonda 2");
  EXPECT_EQ(pt::simbolo(e.banco.patrones[11].pasos[1].golpe), "\u2193");

  // The whole cycle on the own copy, without further copies; velocity and length stay.
  std::vector<std::string> vistos;
  // The step already shows ↓, and the cycle has eight symbols, so eight more actions pass through
  // all of them and end on ↓ again.
  for (int i = 0; i < 8; ++i) {
    ac::aplicar(e, a::CiclarPaso{1});
    vistos.push_back(pt::simbolo(e.banco.patrones[11].pasos[1].golpe));
  }
  EXPECT_EQ(vistos, (std::vector<std::string>{"\u2191", "\u25cf", "1", "2", "3", "4", "\u00b7", "\u2193"}));
  EXPECT_EQ(e.banco.patrones.size(), 12u);
  // The comparison is with the factory step, so it covers the copying as well as the nine changes
  // of stroke.
  EXPECT_EQ(e.banco.patrones[11].pasos[1].velocidad, fabrica[0].pasos[1].velocidad);
  EXPECT_EQ(e.banco.patrones[11].pasos[1].largo, fabrica[0].pasos[1].largo);

  // A voice past 4 (possible in a file) goes back to silence.
  e.banco.patrones[11].pasos[2].golpe = pt::Voz{9};
  // The selected pattern is already an own one, so this edits index 11 directly.
  ac::aplicar(e, a::CiclarPaso{2});
  EXPECT_EQ(e.banco.patrones[11].pasos[2].golpe, pt::Golpe(pt::Silencio{}));

  // A step past the pattern still makes the copy, and changes no step.
  ac::Estado f;
  f.patron_sel = 3;
  ac::aplicar(f, a::CiclarPaso{kU64Max});
  ASSERT_EQ(f.banco.patrones.size(), 12u);
  EXPECT_EQ(f.patron_sel, 11u);
  // Compares the steps alone, because a copy gets a name of its own, like "Redonda 2" above.
  EXPECT_EQ(f.banco.patrones[11].pasos, fabrica[3].pasos);
}

TEST(Acordes, PatternEditorActions) {
  // An own pattern of three different steps, so rotation and clearing can be followed step by
  // step; its width of 0.88 lies just under the limit of 0.9.
  ac::Estado propio;
  propio.patron_sel = propio.banco.agregar(pt::Patron::desde(
      "Mío", 0.88f, {pt::Paso{pt::Rasgueo{}, 100, 1.0f}, pt::paso_silencioso(), pt::Paso{pt::Voz{1}, 70, 0.5f}}));
  // The checks below read index 11 directly, so the test stops here if the pattern landed
  // elsewhere.
  ASSERT_EQ(propio.patron_sel, 11u);
  ac::Estado solo_fabrica;
  solo_fabrica.patron_sel = 500;  // past the bank: the last factory pattern, which is not edited
  // For edits of an own pattern: the bank must not grow, which shows that the edit happened in
  // place. The inner check then looks at the pattern itself.
  const auto propio_es = [](std::function<void(const pt::Patron&)> revisar) {
    return [revisar](const ac::Estado& antes, const ac::Estado& d) {
      EXPECT_EQ(d.banco.patrones.size(), antes.banco.patrones.size());
      EXPECT_EQ(d.patron_sel, 11u);
      revisar(d.banco.patrones[11]);
    };
  };
  // For edits of a factory pattern: exactly one pattern is added and selected, and the original is
  // unchanged. The size is asserted first because index 11 exists only if the copy was made.
  const auto copia_de = [](std::size_t fabrica, std::function<void(const pt::Patron&)> revisar) {
    return [fabrica, revisar](const ac::Estado& antes, const ac::Estado& d) {
      ASSERT_EQ(d.banco.patrones.size(), antes.banco.patrones.size() + 1);
      EXPECT_EQ(d.patron_sel, 11u);
      EXPECT_EQ(d.banco.patrones[fabrica], antes.banco.patrones[fabrica]);
      revisar(d.banco.patrones[11]);
    };
  };
  ac::Estado fabrica2;
  fabrica2.patron_sel = 2;
  // The number of steps is held between 1 and 64, so a pattern is never left empty here. The strum
  // width is held between 0 and 0.9: 0.88 + 0.04 = 0.92 becomes 0.9, and NaN becomes 0.
  correr({
      {"Pasos 16", propio, a::Pasos{16}, ef::Ninguno{},
       propio_es([](const pt::Patron& p) { EXPECT_EQ(p.pasos.size(), 16u); })},
      {"Pasos 0 keeps one", propio, a::Pasos{0}, ef::Ninguno{},
       propio_es([](const pt::Patron& p) { EXPECT_EQ(p.pasos.size(), 1u); })},
      {"Pasos huge stops at 64", propio, a::Pasos{kU64Max}, ef::Ninguno{},
       propio_es([](const pt::Patron& p) { EXPECT_EQ(p.pasos.size(), 64u); })},
      {"Pasos on a factory pattern", fabrica2, a::Pasos{4}, ef::Ninguno{},
       copia_de(2, [](const pt::Patron& p) { EXPECT_EQ(p.pasos.size(), 4u); })},
      {"Rotar +1", propio, a::Rotar{1}, ef::Ninguno{}, propio_es([](const pt::Patron& p) {
         // A positive rotation moves steps later and wraps around: the third step comes to the
         // front and the first becomes the second.
         EXPECT_EQ(p.pasos[0].golpe, pt::Golpe(pt::Voz{1}));
         EXPECT_EQ(p.pasos[1].golpe, pt::Golpe(pt::Rasgueo{}));
       })},
      {"Rotar 32-bit minimum", propio, a::Rotar{kI32Min}, ef::Ninguno{}, propio_es([](const pt::Patron& p) {
         // −2147483648 mod 3 = 1: the same as one step forward.
         EXPECT_EQ(p.pasos[0].golpe, pt::Golpe(pt::Voz{1}));
       })},
      {"Limpiar", propio, a::Limpiar{}, ef::Ninguno{}, propio_es([](const pt::Patron& p) {
         // Clearing removes the strokes but keeps each step's velocity and length, here 70 and 0.5
         // on the third step.
         EXPECT_EQ(p.ataques(), 0u);
         EXPECT_EQ(p.pasos[2].velocidad, 70);
         EXPECT_EQ(p.pasos[2].largo, 0.5f);
       })},
      {"HacerMio on an own pattern", propio, a::HacerMio{}, ef::Ninguno{}, sin_cambios},
      {"HacerMio on a factory pattern", fabrica2, a::HacerMio{}, ef::Ninguno{},
       copia_de(2, [](const pt::Patron& p) { EXPECT_EQ(p.nombre, "Rasgueo pop 2"); })},
      {"Rasgueo +0.04 stops at 0.9", propio, a::Rasgueo{0.04f}, ef::Ninguno{},
       propio_es([](const pt::Patron& p) { EXPECT_EQ(p.ancho_rasgueo, 0.9f); })},
      {"Rasgueo −1 stops at 0", propio, a::Rasgueo{-1.0f}, ef::Ninguno{},
       propio_es([](const pt::Patron& p) { EXPECT_EQ(p.ancho_rasgueo, 0.0f); })},
      {"Rasgueo NaN stays a number", propio, a::Rasgueo{kNaN}, ef::Ninguno{},
       propio_es([](const pt::Patron& p) { EXPECT_EQ(p.ancho_rasgueo, 0.0f); })},
      {"an edit with the selection past a factory-only bank", solo_fabrica, a::Limpiar{}, ef::Ninguno{},
       [](const ac::Estado& antes, const ac::Estado& d) {
         // The selection comes back from 500 to 10, but no copy is added, unlike an edit made with
         // a valid factory selection such as fabrica2.
         EXPECT_EQ(d.patron_sel, 10u);
         EXPECT_EQ(d.banco, antes.banco);
       }},
  });
}

TEST(Acordes, SongSettings) {
  // Sets the three numeric settings explicitly, so the rows can start right next to a limit or
  // from a NaN.
  const auto con_ajustes = [](float bpm, float swing, float beats) {
    ac::Estado e;
    e.cancion.ajustes.bpm = bpm;
    e.cancion.ajustes.swing = swing;
    e.cancion.ajustes.beats_por_compas = beats;
    return e;
  };
  // The tempo stays within 30 to 240: 238 + 4 = 242 becomes 240 and 32 − 4 = 28 becomes 30. NaN,
  // from the step or from the old value, ends at 30.
  const auto bpm = [](float want) {
    return [want](const ac::Estado&, const ac::Estado& d) { EXPECT_EQ(d.cancion.ajustes.bpm, want); };
  };
  // Swing stays within 0 to 0.45, so 0.43 + 0.05 = 0.48 becomes 0.45, and NaN becomes 0.
  const auto swing = [](float want) {
    return [want](const ac::Estado&, const ac::Estado& d) { EXPECT_EQ(d.cancion.ajustes.swing, want); };
  };
  const auto metrica = [](float want) {
    return [want](const ac::Estado&, const ac::Estado& d) { EXPECT_EQ(d.cancion.ajustes.beats_por_compas, want); };
  };
  const ac::Estado base = con_ajustes(100, 0.2f, 4);
  // Tempo and Swing limit their result, but Metrica refuses a value that is zero, negative or not
  // finite and keeps the old one. Fractions such as 3.5 are accepted. Tocar and AlPianoRoll leave
  // the state alone and act only through their effect.
  correr({
      {"Tempo 238 + 4", con_ajustes(238, 0, 4), a::Tempo{4}, ef::Ninguno{}, bpm(240)},
      {"Tempo 32 − 4", con_ajustes(32, 0, 4), a::Tempo{-4}, ef::Ninguno{}, bpm(30)},
      {"Tempo NaN step", base, a::Tempo{kNaN}, ef::Ninguno{}, bpm(30)},
      {"Tempo on a NaN tempo read from a file", con_ajustes(kNaN, 0, 4), a::Tempo{4}, ef::Ninguno{}, bpm(30)},
      {"Tempo −∞", base, a::Tempo{-kInf}, ef::Ninguno{}, bpm(30)},
      {"Swing 0.43 + 0.05", con_ajustes(100, 0.43f, 4), a::Swing{0.05f}, ef::Ninguno{}, swing(0.45f)},
      {"Swing below 0", base, a::Swing{-1}, ef::Ninguno{}, swing(0.0f)},
      {"Swing NaN step", base, a::Swing{kNaN}, ef::Ninguno{}, swing(0.0f)},
      {"Metrica 3", base, a::Metrica{3}, ef::Ninguno{}, metrica(3)},
      {"Metrica 3.5", base, a::Metrica{3.5f}, ef::Ninguno{}, metrica(3.5f)},
      {"Metrica 0", base, a::Metrica{0}, ef::Ninguno{}, sin_cambios},
      {"Metrica negative", base, a::Metrica{-3}, ef::Ninguno{}, sin_cambios},
      {"Metrica NaN", base, a::Metrica{kNaN}, ef::Ninguno{}, sin_cambios},
      {"Metrica ∞", base, a::Metrica{kInf}, ef::Ninguno{}, sin_cambios},
      {"Bajo", base, a::Bajo{}, ef::Ninguno{},
       [](const ac::Estado& antes, const ac::Estado& d) {
         // Compares with the state before, so the row holds whichever way the switch is set at the
         // start.
         EXPECT_NE(d.cancion.ajustes.bajo, antes.cancion.ajustes.bajo);
       }},
      {"Bateria", base, a::Bateria{}, ef::Ninguno{},
       [](const ac::Estado& antes, const ac::Estado& d) {
         EXPECT_NE(d.cancion.ajustes.bateria, antes.cancion.ajustes.bateria);
       }},
      {"Tocar", base, a::Tocar{}, ef::TocarProgresion{}, sin_cambios},
      {"AlPianoRoll", base, a::AlPianoRoll{}, ef::Renderizar{}, sin_cambios},
  });
}

TEST(Acordes, TransposeAndRepeat) {
  // Tonic and chords are checked together, because transposing must move both by the same interval
  // for the degrees to stay the same.
  const auto da = [](PitchClass tonica, std::vector<std::string> want) {
    return [tonica, want](const ac::Estado&, const ac::Estado& d) {
      EXPECT_EQ(d.cancion.paleta.tonica, tonica);
      EXPECT_EQ(nombres(d), want);
    };
  };
  // Steps wrap modulo 12: −2 turns C into A#, 14 acts as 2, and −2147483648 leaves 4, which turns
  // C G Am F into E B C#m A. Repetir appends a second copy of the list and leaves the tonic alone.
  correr({
      {"Transponer −2 from C", ac::Estado{}, a::Transponer{-2}, ef::Ninguno{},
       da(PitchClass::As, {"A#", "F", "Gm", "D#"})},
      {"Transponer +14", ac::Estado{}, a::Transponer{14}, ef::Ninguno{}, da(PitchClass::D, {"D", "A", "Bm", "G"})},
      {"Transponer by the 32-bit minimum", ac::Estado{}, a::Transponer{kI32Min}, ef::Ninguno{},
       da(PitchClass::E, {"E", "B", "C#m", "A"})},
      {"Repetir", con({ranura(PitchClass::C), ranura(PitchClass::G)}), a::Repetir{}, ef::Ninguno{},
       da(PitchClass::C, {"C", "G", "C", "G"})},
      {"Repetir on an empty progression", con({}), a::Repetir{}, ef::Ninguno{}, sin_cambios},
  });
}

// Whatever the payloads, the song still writes and reads back.
TEST(Acordes, HostilePayloadsLeaveAWritableSong) {
  // The order matters. After Seleccionar with the 64-bit maximum the slot edits meet no slot;
  // after Seleccionar{1} the same kinds of edit reach a real one. Near the end, Quitar turns the
  // impossible selection into the last slot, so the final Compases has a slot to change.
  const std::vector<ac::Accion> acciones = {
      a::Tonica{255},
      a::Modo{kU64Max},
      a::Cadencia{kU64Max},
      a::Grado{kU64Max},
      a::Cualidad{kU64Max},
      a::Raiz{kU64Max},
      a::Seleccionar{kU64Max},
      a::Compases{kNaN},
      a::Octava{kI32Max},
      a::Inversion{kI32Min},
      a::Mover{kI32Min},
      a::Seleccionar{1},
      a::Compases{kNaN},
      a::Compases{kInf},
      a::Octava{kI32Min},
      a::Inversion{kI32Max},
      a::Mover{kI32Max},
      a::Duplicar{},
      a::CiclarRitmo{},
      a::ElegirRitmo{kU64Max},
      a::CiclarPaso{kU64Max},
      a::Pasos{kU64Max},
      a::Rotar{kI32Min},
      a::Rasgueo{kNaN},
      a::Rasgueo{-kInf},
      a::Tempo{kNaN},
      a::Tempo{kInf},
      a::Metrica{0},
      a::Metrica{kNaN},
      a::Metrica{-kInf},
      a::Swing{kNaN},
      a::Swing{kInf},
      a::Transponer{kI32Min},
      a::Transponer{kI32Max},
      a::RitmoDeCancion{},
      a::NuevoRitmo{},
      a::Repetir{},
      a::Seleccionar{kU64Max},
      a::Quitar{},
      a::Compases{-kInf},
  };
  ac::Estado e;
  // All the actions run on the same state, so each one also meets what the earlier ones left
  // behind.
  for (const ac::Accion& accion : acciones) ac::aplicar(e, accion);

  // New patterns are added to the bank, so the song has to take them in before it is written. A
  // copy does this, and e.cancion stays as the actions left it.
  Cancion guardada = e.cancion;
  guardada.absorber_propios(e.banco);
  const auto texto = melvo_acordes::cancion::a_texto(guardada);
  // The writer's error text is added to the failure, and the test stops before the result is
  // dereferenced.
  ASSERT_TRUE(texto) << texto.error().to_string();
  const auto leida = melvo_acordes::cancion::de_texto(*texto);
  ASSERT_TRUE(leida);
  // This also rules out a NaN left in a compared field, as it would be unequal even after a
  // faithful round trip.
  EXPECT_EQ(*leida, guardada);
  // The three Metrica payloads, zero, NaN and −∞, were all refused, so the starting value is still
  // there.
  EXPECT_EQ(e.cancion.ajustes.beats_por_compas, 4.0f);
  // The NaN step first puts the tempo at 30, and the infinite step then takes it to the upper
  // limit.
  EXPECT_EQ(e.cancion.ajustes.bpm, 240.0f);
  // Swing goes the same way, to 0 with NaN and then to its upper limit with infinity.
  EXPECT_EQ(e.cancion.ajustes.swing, 0.45f);
}

TEST(Acordes, SlotAudition) {
  const std::vector<ac::Ranura> ranuras = [] {
    // C in octave 4 is pitch 60, so in octave 20 it would be 60 + 16 × 12 = 252, beyond the MIDI
    // range.
    ac::Ranura alta = ranura(PitchClass::C);
    alta.octava = 20;  // every tone above 127: nothing to voice
    // A minor in octave 3 is 57, 60, 64; one inversion raises the 57 by an octave to 69, which
    // gives 60, 64, 69.
    ac::Ranura invertida = ranura(PitchClass::A, ChordQuality::Minor);
    invertida.octava = 3;
    invertida.inversion = 1;
    return std::vector{ranura(PitchClass::C), alta, invertida};
  }();
  // No score comes back for an index past the slots, for a chord without a playable tone or for an
  // empty list, so callers must test the result before using it.
  EXPECT_FALSE(ac::blip_de_ranura(ranuras, 3));
  EXPECT_FALSE(ac::blip_de_ranura(ranuras, kU64Max));
  EXPECT_FALSE(ac::blip_de_ranura(ranuras, 1));
  EXPECT_FALSE(ac::blip_de_ranura({}, 0));

  // Builds the whole expected score, so the comparison covers tempo, track name and every note.
  // The starts are 0.03 apart, which makes the chord sound slightly strummed.
  const auto hecho = [](std::vector<std::uint8_t> pitches) {
    ms::Score s;
    s.tempo_bpm = 120.0f;
    ms::Track t;
    t.name = "Acordes";
    for (std::size_t k = 0; k < pitches.size(); ++k) {
      t.notes.push_back(ms::ScoreNote::make(pitches[k], static_cast<float>(k) * 0.03f, 1.0f, 96));
    }
    s.tracks.push_back(t);
    return s;
  };
  EXPECT_EQ(ac::blip_de_ranura(ranuras, 0), hecho({60, 64, 67}));
  // Am in octave 3 inverted once: C4 E4 A4.
  EXPECT_EQ(ac::blip_de_ranura(ranuras, 2), hecho({60, 64, 69}));
  const auto blip = ac::blip_de_ranura(ranuras, 0);
  // Exact comparison is valid: doubling a float only changes its exponent, so 2 × 0.03f equals
  // 0.06f.
  EXPECT_EQ(blip->tracks[0].notes[2].start, 0.06f);
  EXPECT_FALSE(blip->key || blip->master_delay || blip->master_reverb);
  EXPECT_TRUE(blip->sections.empty());
}

TEST(Acordes, Summary) {
  ac::Estado vacio = con({});
  // The fraction of the tempo is cut off, not rounded, so 99.9 reads 99.
  vacio.cancion.ajustes.bpm = 99.9f;
  EXPECT_EQ(vacio.resumen(), "C mayor \u00b7 Rasgueo pop \u00b7 99 bpm \u00b7 sin acordes");

  ac::Estado dos = con({ranura(PitchClass::C), ranura(PitchClass::G)});
  // The palette is changed without transposing, so the summary shows the new key next to the
  // unchanged chords C and G.
  dos.cancion.paleta = Paleta{PitchClass::Fs, TipoTonalidad::Menor, false};
  dos.cancion.ajustes.patron = 0;
  EXPECT_EQ(dos.resumen(), "F# menor \u00b7 Redonda \u00b7 100 bpm \u00b7 C G");

  // Hides the Caso of the tables above inside this test; these rows need only a tempo, a pattern
  // and the expected text.
  struct Caso {
    float bpm;
    std::uint64_t patron;
    std::string want;
  };
  // A NaN tempo reads 0, −12.7 is cut towards zero to −12, and 1e30 stops at the largest signed
  // 64-bit value. A pattern past the bank is shown as the first one, whereas building an Estado
  // from such a song selects the last.
  const Caso casos[] = {
      {kNaN, 3, "C mayor \u00b7 Rasgueo folk \u00b7 0 bpm \u00b7 sin acordes"},
      {-12.7f, kU64Max, "C mayor \u00b7 Redonda \u00b7 -12 bpm \u00b7 sin acordes"},  // past the bank: the first
      {1e30f, 10, "C mayor \u00b7 Vals \u00b7 9223372036854775807 bpm \u00b7 sin acordes"},
  };
  for (const Caso& c : casos) {
    ac::Estado e = con({});
    e.cancion.ajustes.bpm = c.bpm;
    e.cancion.ajustes.patron = c.patron;
    EXPECT_EQ(e.resumen(), c.want);
  }
}

TEST(Acordes, TextHelpers) {
  struct Compases {
    float valor;
    const char* want;
  };
  // One decimal at most, and none when it would be zero: 1.996 reads "2" and 2.75 reads "2.8". A
  // tiny negative such as −0.004 loses its sign and reads "0".
  const Compases compases[] = {
      {2.004f, "2"},  {1.5f, "1.5"},  {1.996f, "2"},   {0.5f, "0.5"},          {8.0f, "8"},
      {2.75f, "2.8"}, {-0.004f, "0"}, {-1.5f, "-1.5"}, {1e10f, "10000000000"}, {kNaN, "NaN"},
  };
  for (const Compases& c : compases) EXPECT_EQ(ac::fmt_compases(c.valor), c.want) << c.valor;

  // Looks each quality up again by its value, which would give a different label if two positions
  // shared a quality.
  for (const ac::PosicionCualidad& p : ac::CUALIDADES) EXPECT_EQ(ac::etiqueta_cualidad(p.calidad), p.etiqueta);
  EXPECT_EQ(ac::etiqueta_cualidad(ChordQuality::Major), "may");
  EXPECT_EQ(ac::etiqueta_cualidad(ChordQuality::HalfDiminished), "m7b5");
  // Every quality has its own position.
  for (const ChordQuality q : melvo_core::chord::kAllQualities) {
    // Counting finds both gaps and duplicates: a missing quality gives 0 and a repeated one 2.
    int n = 0;
    for (const ac::PosicionCualidad& p : ac::CUALIDADES) n += p.calidad == q;
    EXPECT_EQ(n, 1) << static_cast<int>(q);
  }

  const Paleta c_mayor;
  const Paleta c_menor{PitchClass::C, TipoTonalidad::Menor, false};
  // Degrees count from 0 and wrap after seven, so 8 reads like 1. Capitals mark major chords,
  // small letters minor ones, and the ° a diminished chord, so the same degree can look different
  // in C minor: 1 is "ii" in major but "ii°" there.
  EXPECT_EQ(ac::grado_romano(c_mayor, 0), "I");
  EXPECT_EQ(ac::grado_romano(c_mayor, 1), "ii");
  EXPECT_EQ(ac::grado_romano(c_mayor, 6), "vii\u00b0");
  EXPECT_EQ(ac::grado_romano(c_mayor, 8), "ii");
  EXPECT_EQ(ac::grado_romano(c_menor, 2), "III");
  EXPECT_EQ(ac::grado_romano(c_menor, 1), "ii\u00b0");
}

}  // namespace
