/*
 * Checks how a chord progression becomes a score: chord voicing, strum timing and velocity, bass,
 * drums, swing, tempo limits and the caps on very long songs. Small builders make a slot, a
 * one-pattern bank and settings; each rendering test passes them through the renderer and compares
 * the resulting tracks with notes worked out by hand, or with bounds where the input is extreme.
 * Chords are expected on the first track, followed by bass and then drums when those are present.
 * Times are in beats, so a step's length is the beats per bar divided by the pattern's step count.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <vector>

#include <melvo_genesis/rhythm.hpp>
#include <melvo_genesis/rng.hpp>

#include "melvo_acordes/cancion.hpp"
#include "melvo_acordes/render.hpp"

namespace {

using namespace melvo_acordes;
using melvo_core::chord::Chord;
using melvo_core::chord::ChordQuality;
using melvo_core::pitch::Pitch;
using melvo_core::pitch::PitchClass;
using melvo_core::score::Score;
using melvo_core::score::ScoreNote;
using melvo_core::score::Track;
using patron::Paso;
using patron::Patron;
using progresion::Progresion;
using progresion::Ranura;
using render::Ajustes;
using render::render;
using render::voces_de;

// An expected note, with start and duration in beats; the field order is what the brace lists in
// the tests rely on.
struct Nota {
  int pitch;
  float start;
  float duration;
  int velocity;
};

// Compares notes by position, so the expected list must follow the track's own order. The size
// check comes first and leaves this helper on a mismatch, which keeps the indexing in range; the
// calling test still carries on after it.
void expect_notes(const Track& t, const std::vector<Nota>& esperadas) {
  ASSERT_EQ(t.notes.size(), esperadas.size()) << t.name;
  for (std::size_t i = 0; i < esperadas.size(); ++i) {
    const ScoreNote& n = t.notes[i];
    const Nota& e = esperadas[i];
    EXPECT_EQ(n.pitch, e.pitch) << t.name << " note " << i;
    EXPECT_NEAR(n.start, e.start, 1e-5) << t.name << " note " << i;
    EXPECT_NEAR(n.duration, e.duration, 1e-5) << t.name << " note " << i;
    EXPECT_EQ(n.velocity, e.velocity) << t.name << " note " << i;
  }
}

// The pointer refers into the score passed in, so that score must outlive it. Null means no track
// has the name, which the drum test uses to prove an absence.
const Track* pista(const Score& s, std::string_view nombre) {
  for (const Track& t : s.tracks) {
    if (t.name == nombre) return &t;
  }
  return nullptr;
}

// Sets only chord, length and octave; inversion and the slot's own pattern keep their defaults, so
// the pattern in the settings applies unless a test overrides it.
Ranura ranura(PitchClass root, ChordQuality q, float compases = 1.0f, std::int32_t octava = 4) {
  Ranura r;
  r.acorde = Chord{root, q};
  r.compases = compases;
  r.octava = octava;
  return r;
}

// A bank whose pattern 11 is the given one, used by every slot without a pattern of its own.
banco::Banco banco_con(Patron p) { return banco::Banco::con_propios({std::move(p)}); }

// Turns the bass off so that a score holds the chord track alone and note counts stay simple.
Ajustes con_patron_11() {
  Ajustes a;
  a.patron = 11;
  a.bajo = false;
  return a;
}

// n steps of one voice each, velocities 1, 2, 3 … so repeats can be told apart.
Patron voces_numeradas(std::size_t n) {
  Patron p = Patron::vacio("v", n);
  // The velocity is the step number plus one, so n has to stay within 127 for the numbers to
  // remain distinct, valid velocities. The length 1.0 is counted in steps, not beats.
  for (std::size_t i = 0; i < n; ++i) p.pasos[i] = Paso{patron::Voz{0}, static_cast<std::uint8_t>(i + 1), 1.0f};
  return p;
}

// Each inversion lifts the lowest voice by an octave: 60 64 67 becomes 64 67 72, then 67 72 76.
// Four lifts end at 76 79 84, the result expected for any larger request such as 9.
TEST(Voicing, InversionsAndRange) {
  auto valores = [](const Ranura& r) {
    std::vector<int> out;
    for (Pitch p : voces_de(r)) out.push_back(p.value);
    return out;
  };
  Ranura c = ranura(PitchClass::C, ChordQuality::Major);
  EXPECT_EQ(valores(c), (std::vector<int>{60, 64, 67}));
  c.inversion = 1;
  EXPECT_EQ(valores(c), (std::vector<int>{64, 67, 72}));
  c.inversion = 2;
  EXPECT_EQ(valores(c), (std::vector<int>{67, 72, 76}));
  c.inversion = 9;  // counts as 4
  EXPECT_EQ(valores(c), (std::vector<int>{76, 79, 84}));
  Ranura g = ranura(PitchClass::G, ChordQuality::Major, 1.0f, 8);
  g.inversion = 3;  // G major at octave 8 stops at the second tone: 119 + 12 > 127
  EXPECT_EQ(valores(g), (std::vector<int>{119, 122, 127}));
  // C at octave 10 would be 12 × 11 = 132, above 127, so no voice remains. The two integer
  // extremes that follow must also give an empty chord instead of wrapping round into a playable
  // pitch.
  EXPECT_TRUE(voces_de(ranura(PitchClass::C, ChordQuality::Major, 1.0f, 10)).empty());
  EXPECT_TRUE(voces_de(ranura(PitchClass::C, ChordQuality::Major, 1.0f, std::numeric_limits<std::int32_t>::max())).empty());
  EXPECT_TRUE(voces_de(ranura(PitchClass::C, ChordQuality::Major, 1.0f, std::numeric_limits<std::int32_t>::min())).empty());
}

// Bass is on by default, yet a progression without slots yields the chord track alone.
TEST(Render, EmptyProgression) {
  const Score s = render(Progresion{}, banco::Banco{}, Ajustes{});
  ASSERT_EQ(s.tracks.size(), 1u);
  Track vacia;
  vacia.name = "Acordes";
  EXPECT_EQ(s.tracks[0], vacia);
  EXPECT_EQ(s.tempo_bpm, 100.0f);
  EXPECT_FALSE(s.key);
  EXPECT_FALSE(s.master_delay);
  EXPECT_FALSE(s.master_reverb);
  EXPECT_TRUE(s.sections.empty());
}

TEST(Render, DrumsFromTheSeededGenerator) {
  Ajustes a;
  a.bateria = true;
  a.estilo = melvo_genesis::brief::Style::Rock;
  a.semilla = 77;
  const Score vacia = render(Progresion{}, banco::Banco{}, a);
  ASSERT_EQ(vacia.tracks.size(), 2u);
  EXPECT_EQ(vacia.tracks[1].name, "Batería");
  melvo_genesis::brief::Brief b;
  b.style = melvo_genesis::brief::Style::Rock;
  // The expected track comes from a fresh generator with the same seed. Each comparison needs its
  // own, because drawing numbers advances the generator's state.
  melvo_genesis::rng::Rng g(77);
  EXPECT_EQ(vacia.tracks[1], melvo_genesis::rhythm::drum_section(b, 1, 0, 1.0f, false, false, false, g));
  for (const ScoreNote& n : vacia.tracks[1].notes) EXPECT_LT(n.start, 4.0f);

  // 2.5 bars of slots give three bars of drums, the same every time.
  Progresion p = Progresion::cadencia(paleta::Paleta{}, 4);
  // The lengths now add up to 1 + 1 + 0.5 bars, and the drums fill the started bar.
  p.ranuras[2].compases = 0.5f;
  const Score s = render(p, banco::Banco{}, a);
  ASSERT_EQ(s.tracks.size(), 3u);
  EXPECT_EQ(s.tracks[2].name, "Batería");
  melvo_genesis::rng::Rng g3(77);
  EXPECT_EQ(s.tracks[2], melvo_genesis::rhythm::drum_section(b, 3, 0, 1.0f, false, false, false, g3));
  EXPECT_EQ(render(p, banco::Banco{}, a), s);

  // Drums are still requested here, but with three beats per bar no drum track is made at all.
  a.beats_por_compas = 3.0f;
  const Score tres = render(p, banco::Banco{}, a);
  EXPECT_EQ(pista(tres, "Batería"), nullptr);
}

TEST(Render, DefaultSongOfFourSlots) {
  const cancion::Cancion c = cancion::Cancion::de_arranque(paleta::Paleta{});
  const Score s = c.score();
  ASSERT_EQ(s.tracks.size(), 2u);
  EXPECT_EQ(s.tempo_bpm, 100.0f);
  const Track& acordes = s.tracks[0];
  EXPECT_EQ(acordes.name, "Acordes");
  // Four bars of six strokes with three voices each, 72 notes. Stopping here on a mismatch also
  // protects the copy of the first 18 notes further down.
  ASSERT_EQ(acordes.notes.size(), 4u * 6u * 3u);

  // Strokes start on steps 0, 2, 3, 5, 6 and 7 of every bar (R = 0.5 beat).
  std::vector<float> golpes;
  for (const ScoreNote& n : acordes.notes) {
    // Only the leading voice of a stroke lies on the half-beat grid. The others come 0.09 and 0.18
    // beat later, 0.18 and 0.36 of a step off, so the filter drops them.
    const float paso = n.start / 0.5f;
    if (std::fabs(paso - std::round(paso)) < 1e-4f) golpes.push_back(n.start);
  }
  std::vector<float> esperados;
  for (int bar = 0; bar < 4; ++bar) {
    for (int step : {0, 2, 3, 5, 6, 7}) esperados.push_back(static_cast<float>(bar * 4) + 0.5f * static_cast<float>(step));
  }
  // Exact comparison works because multiples of 0.5 have no rounding error as floats; it also
  // requires the strokes to be in time order.
  EXPECT_EQ(golpes, esperados);

  // The first bar in full: C major at octave 4 through "Rasgueo pop" (width 0.18 → 0.09 beat).
  const std::vector<ScoreNote> primero(acordes.notes.begin(), acordes.notes.begin() + 18);
  Track compas;
  compas.name = "Acordes";
  compas.notes = primero;
  // Each later voice loses 3 in velocity and as much duration as its onset is delayed, so a
  // stroke's voices end together: 0.09 + 0.91 = 1.0. Up-strokes list the pitches from high to low.
  expect_notes(compas, {
                           {60, 0.0f, 1.0f, 108},  {64, 0.09f, 0.91f, 105}, {67, 0.18f, 0.82f, 102},
                           {60, 1.0f, 0.5f, 96},   {64, 1.09f, 0.41f, 93},  {67, 1.18f, 0.32f, 90},
                           {67, 1.5f, 0.5f, 78},   {64, 1.59f, 0.41f, 75},  {60, 1.68f, 0.32f, 72},
                           {67, 2.5f, 0.5f, 78},   {64, 2.59f, 0.41f, 75},  {60, 2.68f, 0.32f, 72},
                           {60, 3.0f, 0.5f, 100},  {64, 3.09f, 0.41f, 97},  {67, 3.18f, 0.32f, 94},
                           {67, 3.5f, 0.5f, 76},   {64, 3.59f, 0.41f, 73},  {60, 3.68f, 0.32f, 70},
                       });
  // The song ends with the up-stroke of F major (65 69 72) at beat 15.5, its lowest voice last.
  EXPECT_EQ(acordes.notes.back().pitch, 65);
  EXPECT_NEAR(acordes.notes.back().start, 15.68f, 1e-5);

  const Track* bajo = pista(s, "Bajo");
  ASSERT_NE(bajo, nullptr);
  // The bass sits two octaves under the chord's root, 60 − 24 = 36 for C, and moves up 7 semitones
  // to the fifth halfway through the bar with a softer velocity.
  expect_notes(*bajo, {
                          {36, 0, 2, 96},  {43, 2, 2, 84},    // C
                          {43, 4, 2, 96},  {50, 6, 2, 84},    // G
                          {45, 8, 2, 96},  {52, 10, 2, 84},   // Am
                          {41, 12, 2, 96}, {48, 14, 2, 84},   // F
                      });
}

TEST(Render, StrumDownSpreadsVoicesAndEndsThemTogether) {
  Patron p = Patron::vacio("d", 8);
  p.ancho_rasgueo = 0.2f;
  // Eight steps in four beats make a step 0.5 beat, so step 2 starts at beat 1 and two steps last
  // one beat. The width 0.2 is in steps too, giving 0.1 beat between voices.
  p.pasos[2] = Paso{patron::Rasgueo{patron::Direccion::Abajo}, 100, 2.0f};
  Progresion prog;
  prog.ranuras.push_back(ranura(PitchClass::C, ChordQuality::Major));
  const Score s = render(prog, banco_con(p), con_patron_11());
  ASSERT_EQ(s.tracks.size(), 1u);
  expect_notes(s.tracks[0], {{60, 1.0f, 1.0f, 100}, {64, 1.1f, 0.9f, 97}, {67, 1.2f, 0.8f, 94}});

  // Upwards the highest voice leads; a stroke is cut at the slot's end and voices whose onset
  // would fall at or after it are left out.
  p.pasos[2] = Paso{patron::Golpe{}, 96, 1.0f};
  p.ancho_rasgueo = 0.5f;  // 0.25 beat between voices
  p.pasos[7] = Paso{patron::Rasgueo{patron::Direccion::Arriba}, 2, 4.0f};
  const Score up = render(prog, banco_con(p), con_patron_11());
  // From beat 3.5 the four-step length is cut to the 0.5 beat left. The second voice's velocity
  // would be 2 − 3 = −1 and is held at 1; the third voice would start at 4.0, the slot's end, and
  // is dropped.
  expect_notes(up.tracks[0], {{67, 3.5f, 0.5f, 2}, {64, 3.75f, 0.25f, 1}});
}

// A slot of 1.5 bars plays 1.5 × 8 = 12 steps, so the velocities run from 1 to 8 and then from 1
// to 4 as the pattern starts over.
TEST(Render, StepsPlayedFollowTheSlotLength) {
  Progresion prog;
  prog.ranuras.push_back(ranura(PitchClass::C, ChordQuality::Major, 1.5f));
  Score s = render(prog, banco_con(voces_numeradas(8)), con_patron_11());
  ASSERT_EQ(s.tracks[0].notes.size(), 12u);
  for (std::size_t l = 0; l < 12; ++l) {
    EXPECT_EQ(s.tracks[0].notes[l].velocity, l % 8 + 1);
    EXPECT_EQ(s.tracks[0].notes[l].start, 0.5f * static_cast<float>(l));
  }
  EXPECT_EQ(s.tracks[0].notes[11].duration, 0.5f);

  // A quarter of a 16-step bar covers four steps of 0.25 beat, and the rest of the pattern goes
  // unplayed.
  prog.ranuras[0].compases = 0.25f;
  s = render(prog, banco_con(voces_numeradas(16)), con_patron_11());
  expect_notes(s.tracks[0], {{60, 0, 0.25f, 1}, {60, 0.25f, 0.25f, 2}, {60, 0.5f, 0.25f, 3}, {60, 0.75f, 0.25f, 4}});

  // A slot of no length still lasts 0.05 bar and plays one step, cut at its end.
  prog.ranuras[0].compases = 0.0f;
  s = render(prog, banco_con(voces_numeradas(8)), con_patron_11());
  // 0.05 bar is 0.2 beat, less than one 0.5-beat step, so the single note is shortened to 0.2.
  expect_notes(s.tracks[0], {{60, 0, 0.2f, 1}});
}

TEST(Render, Swing) {
  Progresion prog;
  prog.ranuras.push_back(ranura(PitchClass::C, ChordQuality::Major));
  Ajustes a = con_patron_11();
  a.swing = 0.3f;
  Score s = render(prog, banco_con(voces_numeradas(8)), a);
  ASSERT_EQ(s.tracks[0].notes.size(), 8u);
  for (std::size_t l = 0; l < 8; ++l) {
    const float esperado = 0.5f * static_cast<float>(l) + (l % 2 ? 0.15f : 0.0f);
    EXPECT_NEAR(s.tracks[0].notes[l].start, esperado, 1e-6) << l;
  }
  a.swing = 2.0f;
  s = render(prog, banco_con(voces_numeradas(8)), a);
  EXPECT_NEAR(s.tracks[0].notes[1].start, 0.5f + 0.245f, 1e-6);
  a.swing = std::nanf("");
  s = render(prog, banco_con(voces_numeradas(8)), a);
  EXPECT_EQ(s.tracks[0].notes[1].start, 0.5f);
}

TEST(Render, PatternChoiceAndVoiceWrapping) {
  Progresion prog;
  prog.ranuras.push_back(ranura(PitchClass::C, ChordQuality::Major));
  prog.ranuras[0].patron = 40;  // past the bank: "Redonda"
  Ajustes a;
  a.bajo = false;
  Score s = render(prog, banco::Banco{}, a);
  // One four-beat step, with voices 0.05 beat apart and each cut to end at beat 4.
  expect_notes(s.tracks[0], {{60, 0, 4, 88}, {64, 0.05f, 3.95f, 85}, {67, 0.1f, 3.9f, 82}});

  Patron p = Patron::vacio("v", 4);
  p.pasos[0] = Paso{patron::Voz{3}, 90, 1.0f};
  p.pasos[1] = Paso{patron::Voz{1}, 91, 1.0f};
  p.pasos[2] = Paso{patron::Fundamental{}, 92, 1.0f};
  prog.ranuras[0].patron = 11;
  prog.ranuras[0].inversion = 1;  // E G C′
  s = render(prog, banco_con(p), a);
  // Voice 3 of a three-voice chord wraps to voice 0, here 64. The last step also gives 64: it
  // plays the lowest voice after inversion, not the chord's root C, which now lies at 72.
  expect_notes(s.tracks[0], {{64, 0, 1, 90}, {67, 1, 1, 91}, {64, 2, 1, 92}});
}

TEST(Render, BarsBelowOneBeatAndShortSlotBass) {
  Progresion prog;
  prog.ranuras.push_back(ranura(PitchClass::A, ChordQuality::Minor, 0.5f, 3));
  prog.ranuras.push_back(ranura(PitchClass::D, ChordQuality::Major, 2.0f, 3));
  Ajustes a = con_patron_11();
  a.bajo = true;
  a.beats_por_compas = 0.5f;  // counts as 1
  const Score s = render(prog, banco_con(voces_numeradas(2)), a);
  const Track* bajo = pista(s, "Bajo");
  ASSERT_NE(bajo, nullptr);
  // Half a bar: the root alone; two bars: root for half a bar, the fifth for the second half.
  expect_notes(*bajo, {{33, 0, 0.5f, 96}, {26, 0.5f, 0.5f, 96}, {33, 1.5f, 1, 84}});
  // With one beat per bar and two steps, a step lasts 0.5 beat. Velocity 1 at beat 0.5 shows that
  // the pattern restarts with the new slot instead of continuing at step 2.
  expect_notes(s.tracks[0], {{57, 0, 0.5f, 1}, {50, 0.5f, 0.5f, 1}, {50, 1, 0.5f, 2}, {50, 1.5f, 0.5f, 1},
                             {50, 2, 0.5f, 2}});
}

TEST(Render, BassOutsideTheChordRange) {
  Progresion prog;
  prog.ranuras.push_back(ranura(PitchClass::C, ChordQuality::Major, 1.0f, 10));
  Score s = render(prog, banco::Banco{}, Ajustes{});
  ASSERT_EQ(s.tracks.size(), 2u);
  EXPECT_TRUE(s.tracks[0].notes.empty());
  // The chord itself is out of range, but its bass two octaves lower, C at 108, is playable, so
  // the bass does not depend on the chord having voices.
  expect_notes(s.tracks[1], {{108, 0, 2, 96}, {115, 2, 2, 84}});

  // The bass two octaves below is out of range: the lowest voice plays it; its fifth stays put
  // past 127.
  prog.ranuras[0] = ranura(PitchClass::G, ChordQuality::Major, 1.0f, 1);
  prog.ranuras[0].octava = -1;  // G at -1 is 7; its bass at -3 is out of range
  s = render(prog, banco::Banco{}, Ajustes{});
  expect_notes(s.tracks[1], {{7, 0, 2, 96}, {14, 2, 2, 84}});
  prog.ranuras[0] = ranura(PitchClass::G, ChordQuality::Major, 1.0f, 11);  // bass G at octave 9 = 127
  s = render(prog, banco::Banco{}, Ajustes{});
  // The fifth would be 127 + 7 = 134, so the root's pitch is repeated for the second half.
  expect_notes(s.tracks[1], {{127, 0, 2, 96}, {127, 2, 2, 84}});
}

// Values a hand-edited file can hold: the rendering finishes quickly and every note is sound.
TEST(Render, CopesWithHandEditedValues) {
  const float nan = std::nanf("");
  const float inf = std::numeric_limits<float>::infinity();
  const std::int32_t imax = std::numeric_limits<std::int32_t>::max();
  const std::int32_t imin = std::numeric_limits<std::int32_t>::min();

  // Capping the song's beats alone would not bound this pattern: 65536 beats are 16384 bars, and
  // at 200000 steps each that is over three billion steps. The limit on steps has to stop it.
  Patron largo = Patron::vacio("largo", 200000);
  for (Paso& p : largo.pasos) p = Paso{patron::Rasgueo{}, 90, 1.0f};
  Patron raro = Patron::desde("raro", nan, {Paso{patron::Rasgueo{}, 0, nan}, Paso{patron::Voz{200}, 255, -4.0f}});

  struct Caso {
    const char* nombre;
    std::vector<Ranura> ranuras;
    float beats;
    Patron patron;
  };
  std::vector<Caso> casos = {
      {"huge bars", {ranura(PitchClass::C, ChordQuality::Major, 3e38f)}, 4.0f, banco::de_fabrica()[2]},
      {"infinite bars", {ranura(PitchClass::C, ChordQuality::Major, inf), ranura(PitchClass::D, ChordQuality::Minor)}, 4.0f, banco::de_fabrica()[3]},
      {"nan bars", {ranura(PitchClass::C, ChordQuality::Major, nan), ranura(PitchClass::D, ChordQuality::Minor)}, 4.0f, banco::de_fabrica()[2]},
      {"negative bars", {ranura(PitchClass::C, ChordQuality::Major, -1e30f), ranura(PitchClass::D, ChordQuality::Minor)}, 4.0f, banco::de_fabrica()[2]},
      {"huge beats per bar", {ranura(PitchClass::C, ChordQuality::Major)}, 3e38f, banco::de_fabrica()[2]},
      {"infinite beats per bar", {ranura(PitchClass::C, ChordQuality::Major)}, inf, banco::de_fabrica()[2]},
      {"nan beats per bar", {ranura(PitchClass::C, ChordQuality::Major)}, nan, banco::de_fabrica()[2]},
      {"octaves at the limits", {ranura(PitchClass::C, ChordQuality::Major, 1.0f, imax), ranura(PitchClass::B, ChordQuality::Major, 1.0f, imin)}, 4.0f, banco::de_fabrica()[2]},
      {"long pattern, many bars", {ranura(PitchClass::C, ChordQuality::Major7, 1e6f)}, 4.0f, largo},
      {"odd pattern values", {ranura(PitchClass::C, ChordQuality::Major)}, 4.0f, raro},
  };
  for (Caso& c : casos) {
    Progresion prog;
    prog.ranuras = c.ranuras;
    // Bass stays at its default and drums are switched on below, so the odd values reach all three
    // kinds of track.
    Ajustes a;
    a.patron = 11;
    a.beats_por_compas = c.beats;
    a.bateria = true;
    const auto t0 = std::chrono::steady_clock::now();
    const Score s = render(prog, banco_con(c.patron), a);
    const auto segundos = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_LT(segundos, 30.0) << c.nombre;  // a guard against hangs, not a speed goal
    std::size_t notas = 0;
    for (const Track& t : s.tracks) {
      for (const ScoreNote& n : t.notes) {
        ++notas;
        // Finiteness is checked before the ranges, so a failure points at the NaN or infinity
        // itself. An assertion ends the whole test, and the case name tells which input caused it.
        ASSERT_TRUE(std::isfinite(n.start)) << c.nombre;
        ASSERT_TRUE(std::isfinite(n.duration)) << c.nombre;
        ASSERT_LT(n.start, render::kMaxBeats) << c.nombre;
        // The small margin absorbs rounding: floats just above 65536 are about 0.008 apart.
        ASSERT_LE(n.start + n.duration, render::kMaxBeats + 0.05f) << c.nombre;
        ASSERT_LE(n.pitch, 127) << c.nombre;
        ASSERT_LE(n.velocity, 127) << c.nombre;
      }
    }
    // Allows five notes for each step played, two bass notes per slot and a fixed allowance for
    // the rest, so the size stays bounded whatever the slot lengths ask for.
    EXPECT_LE(notas, 5 * render::kMaxPasos + 2 * prog.ranuras.size() + 200000) << c.nombre;
  }
}

TEST(Render, HugeLengthStopsAtTheEndOfTheRenderedSong) {
  Progresion prog;
  prog.ranuras.push_back(ranura(PitchClass::C, ChordQuality::Major, 1e9f));
  // This slot would begin four billion beats in, so it must add neither chords nor bass.
  prog.ranuras.push_back(ranura(PitchClass::G, ChordQuality::Major));
  Ajustes a;
  a.bajo = true;
  const Score s = render(prog, banco::Banco{}, a);
  // "Rasgueo pop" strikes six times per bar, three voices each, up to beat 65536.
  EXPECT_EQ(s.tracks[0].notes.size(), 65536u / 4u * 18u);
  // Exact equality: the last stroke has to reach the cap without crossing it.
  EXPECT_EQ(s.tracks[0].notes.back().start + s.tracks[0].notes.back().duration, render::kMaxBeats);
  // The root for half a bar; the fifth would start far past the end and is left out.
  expect_notes(s.tracks[1], {{36, 0, 2, 96}});
}

TEST(Render, EmptyPatternPlaysNothingButTheBass) {
  Progresion prog;
  prog.ranuras.push_back(ranura(PitchClass::E, ChordQuality::Minor));
  Ajustes a;
  a.patron = 11;
  // Built field by field to get a pattern with no steps, where dividing the bar by the step count
  // would have no meaning. The bass takes its notes from the slot's chord and still plays.
  const Score s = render(prog, banco_con(Patron{"sin pasos", 0.1f, {}}), a);
  ASSERT_EQ(s.tracks.size(), 2u);
  EXPECT_TRUE(s.tracks[0].notes.empty());
  expect_notes(s.tracks[1], {{40, 0, 2, 96}, {47, 2, 2, 84}});
  // A bank without patterns at all plays no chords either.
  const Score nada = render(prog, banco::Banco{{}, 0}, a);
  EXPECT_TRUE(nada.tracks[0].notes.empty());
}

TEST(Render, TempoThatNoPlayerCanUse) {
  Ajustes a;
  // Finite tempos under 1 are raised to 1, while NaN and infinity fall back to the default of 100;
  // 30 shows that slow but usable tempos pass unchanged.
  const struct {
    float bpm;
    float esperado;
  } casos[] = {{100.0f, 100.0f}, {30.0f, 30.0f}, {0.5f, 1.0f}, {0.0f, 1.0f}, {-120.0f, 1.0f},
               {std::nanf(""), 100.0f}, {std::numeric_limits<float>::infinity(), 100.0f}};
  for (const auto& c : casos) {
    a.bpm = c.bpm;
    EXPECT_EQ(render(Progresion::cadencia(paleta::Paleta{}, 0), banco::Banco{}, a).tempo_bpm, c.esperado) << c.bpm;
  }
}

}  // namespace
