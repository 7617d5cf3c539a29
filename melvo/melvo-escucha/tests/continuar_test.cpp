/*
 * Checks how a melody is continued from a seed that is a track, a chord list or a recording,
 * looking at the key, tempo, start beat, chords and notes of the result. Each test builds its own
 * seed and shares no state with the others. Chords are compared exactly, because they must not
 * change with the random seed. Notes are held to rules of range, order and length, and one test
 * goes further by replaying the generator's random draws in the same order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include <melvo_genesis/rng.hpp>

#include "escucha_support.hpp"
#include "melvo_escucha/continuar.hpp"
#include "melvo_escucha/dsp.hpp"
#include "melvo_escucha/key.hpp"
#include "melvo_escucha/pitch_track.hpp"
#include "melvo_escucha/tempo.hpp"

namespace {

using namespace melvo_escucha;
using escucha_test::clip_of;
using escucha_test::kRate;
using escucha_test::note;
using escucha_test::track_of;
using melvo_core::chord::Chord;
using melvo_core::pitch::Pitch;
using melvo_core::scale::Scale;
using PC = melvo_core::pitch::PitchClass;
using Q = melvo_core::chord::ChordQuality;

// A track with no notes, so key, tempo, chords and first pitch must all come from defaults.
Semilla empty_track() { return semilla::Pista{track_of("Melodía", {})}; }

// Places one chord every four beats from `offset`: from 16, the third chord lands on 16 + 4 * 2 =
// 24. Results are compared with it exactly, so the order of `list` matters.
std::vector<AcordeEnTiempo> chords_at(float offset, const std::vector<std::pair<PC, Q>>& list) {
  std::vector<AcordeEnTiempo> out;
  for (std::size_t i = 0; i < list.size(); ++i) {
    out.push_back({offset + 4.0f * static_cast<float>(i), list[i].first, list[i].second});
  }
  return out;
}

// True near beats 0 and 2 of a bar. `p` must already be a position inside the bar: beat 4 is not
// recognised as the start of the next one, so callers fold or restart the position first.
bool is_strong(float p) { return std::fabs(p) <= 0.01f || std::fabs(p - 2.0f) <= 0.01f; }

// Rules checked whatever the seed: pitches 55 to 84, velocities 1 to 127, and notes in order
// without overlap. An empty melody passes, so a test that needs notes has to check for them
// itself.
void expect_melody_rules(const Continuacion& c) {
  for (const auto& n : c.melodia) {
    EXPECT_GE(n.pitch, 55);
    EXPECT_LE(n.pitch, 84);
    EXPECT_GE(n.velocity, 1);
    EXPECT_LE(n.velocity, 127);
  }
  for (std::size_t i = 1; i < c.melodia.size(); ++i) {
    EXPECT_LE(c.melodia[i - 1].start, c.melodia[i].start);
    // Touching notes are allowed, overlapping ones are not. A half-beat note at 0 sounds for 0.46
    // beats and so ends before 0.5.
    EXPECT_LE(c.melodia[i - 1].start + c.melodia[i - 1].duration, c.melodia[i].start);
  }
}

TEST(Continuar, EmptyTrackContinuesInCMajorWithTheDefaultChords) {
  for (const std::uint64_t seed : {0ull, 1ull, 42ull, 0xFFFFFFFFFFFFull}) {
    const Continuacion c = continuar::continuar(empty_track(), 4, seed);
    EXPECT_EQ(c.escala, Scale::major(PC::C));
    EXPECT_EQ(c.tempo, 120.0f);
    EXPECT_EQ(c.offset, 0.0f);
    // Degrees 0, 4, 5 and 3 of C major, expected alike for all four random seeds.
    EXPECT_EQ(c.acordes, chords_at(0.0f, {{PC::C, Q::Major}, {PC::G, Q::Major}, {PC::A, Q::Minor},
                                          {PC::F, Q::Major}}));
    // Stops here when there are no notes, since the next checks read the first one.
    ASSERT_FALSE(c.melodia.empty());
    EXPECT_EQ(c.melodia[0].pitch, 60);
    EXPECT_EQ(c.melodia[0].start, 0.0f);
    expect_melody_rules(c);
    // Density 0.5: lengths 0.5, 1 and 2 (the last one of a bar cut to what is left, so 1.5 too),
    // sounding 92 % of the slot.
    for (const auto& n : c.melodia) {
      // This is an exact float comparison, so it relies on the duration being the slot length
      // times 0.92 in float; a computation that rounds differently could fail it.
      EXPECT_TRUE(n.duration == 0.5f * 0.92f || n.duration == 1.0f * 0.92f ||
                  n.duration == 1.5f * 0.92f || n.duration == 2.0f * 0.92f)
          << n.duration;
    }
    // Every bar opens on its bar line with a tone of its chord.
    for (std::size_t bar = 0; bar < 4; ++bar) {
      const Chord chord{c.acordes[bar].raiz, c.acordes[bar].calidad};
      bool found = false;
      for (const auto& n : c.melodia) {
        // Exact equality works because the slot lengths are multiples of 0.5, which floats add
        // without error here: bar 3 starts at exactly 12.
        if (n.start == 4.0f * static_cast<float>(bar)) {
          EXPECT_TRUE(chord.contains(Pitch{n.pitch})) << bar;
          found = true;
        }
      }
      EXPECT_TRUE(found) << bar;
    }
  }
}

// Without a melody the model is empty, so the number of draws per slot does not depend on the
// pitch: the rhythm picks first, then per slot a rest draw (weak slots), a direction draw (weak
// notes) and a velocity draw (every note). Replaying that order predicts every start, length and
// velocity.
TEST(Continuar, DrawOrderWithoutAMelody) {
  // Order and repeats both matter: the replay has to pick from the same table as the generator, or
  // the same draw would give another length.
  const std::vector<float> table = {0.5f, 1.0f, 1.0f, 1.0f, 2.0f};
  for (const std::uint64_t seed : {3ull, 7ull, 2024ull}) {
    const Continuacion c = continuar::continuar(empty_track(), 6, seed);
    // Seeded like the generator and then advanced in step with it. One draw too many or too few
    // shifts every later value, so a change in the generator's draw order shows up here.
    melvo_genesis::rng::Rng rng(seed);
    std::size_t index = 0;
    for (std::uint32_t bar = 0; bar < 6; ++bar) {
      std::vector<float> lengths;
      float remaining = 4.0f;
      do {
        // The last length is cut to fit the bar. Picks of 1, 2 and 2 leave 3, then 1, and the
        // final 2 becomes 1.
        const float len = std::min(rng.pick(table), remaining);
        lengths.push_back(len);
        remaining -= len;
      } while (remaining > 0.01f);
      float p = 0.0f;
      for (const float len : lengths) {
        int accent = 6;
        std::optional<bool> up;
        if (!is_strong(p)) {
          // The chance of a rest is 0.5 * 0.25 = 0.125 at density 0.5. A rest advances the
          // position but not `index`, as it produces no note, and it skips the direction and
          // velocity draws.
          if (rng.chance((1.0f - 0.5f) * 0.25f)) {
            p += len;
            continue;
          }
          accent = -4;
          // Drawn before the velocity, and for weak notes only. On strong beats `up` stays empty,
          // which also switches off the direction check below.
          up = rng.chance(0.5f);
        }
        // With no melody to take a level from, the base is 90: strong notes fall in 90 to 102,
        // weak ones in 80 to 92.
        const int velocity = 90 + accent + rng.jitter(6);
        ASSERT_LT(index, c.melodia.size()) << seed;
        const auto& n = c.melodia[index];
        EXPECT_FLOAT_EQ(n.start, 4.0f * static_cast<float>(bar) + p) << seed << " " << index;
        EXPECT_FLOAT_EQ(n.duration, len * 0.92f) << seed << " " << index;
        EXPECT_EQ(n.velocity, velocity) << seed << " " << index;
        if (up && index > 0) {
          // The previous note may belong to the bar before, since `index` runs across bars. A step
          // of 0 counts as not going up.
          const int step = static_cast<int>(n.pitch) - static_cast<int>(c.melodia[index - 1].pitch);
          // A scale step moves one or two semitones unless the range folding moved it.
          if (std::abs(step) <= 2) {
            EXPECT_EQ(step > 0, *up) << seed << " " << index;
          }
        }
        ++index;
        p += len;
      }
    }
    // The loop only proves that each predicted note exists; this also catches extra notes at the
    // end.
    EXPECT_EQ(index, c.melodia.size()) << seed;
    expect_melody_rules(c);
  }
}

TEST(Continuar, PassingNotesFollowTheFragmentsSteps) {
  // A melody that only alternates C and E: from C the model can only go to E and back.
  std::vector<melvo_core::score::ScoreNote> notes;
  // One note per beat on beats 0 to 7, so the fragment ends at 8, already a bar line, and the
  // continuation starts there.
  for (int i = 0; i < 8; ++i) notes.push_back(note(i % 2 == 0 ? 60 : 64, static_cast<float>(i), 1.0f, 100));
  const Semilla s = semilla::Pista{track_of("Voz", notes)};
  std::size_t checked = 0;
  for (std::uint64_t seed = 0; seed < 20; ++seed) {
    const Continuacion c = continuar::continuar(s, 4, seed);
    EXPECT_EQ(c.offset, 8.0f);
    expect_melody_rules(c);
    for (std::size_t i = 1; i < c.melodia.size(); ++i) {
      const float p = c.melodia[i].start - c.offset;
      // Only weak notes are held to the melody's steps. The offset is a bar line, so folding by 4
      // gives the place in the bar: 5.5 becomes 1.5, which is weak.
      if (is_strong(std::fmod(p, 4.0f))) continue;
      // Pitch classes are compared because a note may sit in another octave than in the fragment.
      // After a class other than C or E nothing is expected, as the fragment has no step from
      // there.
      const int before = c.melodia[i - 1].pitch % 12;
      const int now = c.melodia[i].pitch % 12;
      if (before == 0) {
        EXPECT_EQ(now, 4) << seed << " " << i;
        ++checked;
      } else if (before == 4) {
        EXPECT_EQ(now, 0) << seed << " " << i;
        ++checked;
      }
    }
  }
  // Keeps the test from passing without having compared anything, should the weak notes vanish or
  // never follow a C or an E.
  EXPECT_GT(checked, 10u);
}

TEST(Continuar, ZeroBarsBehaveAsOne) {
  const Continuacion c = continuar::continuar(empty_track(), 0, 5);
  EXPECT_EQ(c.acordes, chords_at(0.0f, {{PC::C, Q::Major}}));
  // Compares the whole result, melody included, so zero bars must also consume the same random
  // draws as one.
  EXPECT_EQ(c, continuar::continuar(empty_track(), 1, 5));
  // A huge request is cut to the cap.
  EXPECT_EQ(continuar::continuar(empty_track(), 4'000'000'000u, 5).acordes.size(), continuar::kMaxCompases);
}

TEST(Continuar, ChordFragmentKeepsItsDegrees) {
  const auto fragment = chords_at(0.0f, {{PC::C, Q::Major}, {PC::G, Q::Major}, {PC::A, Q::Minor}, {PC::F, Q::Major}});
  const Continuacion c = continuar::continuar(semilla::Acordes{fragment}, 4, 9);
  EXPECT_EQ(c.escala, Scale::major(PC::C));
  EXPECT_EQ(c.tempo, 120.0f);
  // The last chord starts at beat 12 and fills its bar, so the continuation begins at 16.
  EXPECT_EQ(c.offset, 16.0f);
  EXPECT_EQ(c.acordes, chords_at(16.0f, {{PC::C, Q::Major}, {PC::G, Q::Major}, {PC::A, Q::Minor},
                                         {PC::F, Q::Major}}));
  // The melody starts from middle C without a melody in the fragment.
  EXPECT_EQ(c.melodia.front().pitch, 60);
  EXPECT_EQ(c.melodia.front().start, 16.0f);
  expect_melody_rules(c);
}

TEST(Continuar, SeventhInTheFragmentMakesEveryChordASeventh) {
  const auto fragment = chords_at(0.0f, {{PC::C, Q::Major}, {PC::G, Q::Dominant7}, {PC::A, Q::Minor}, {PC::F, Q::Major}});
  const Continuacion c = continuar::continuar(semilla::Acordes{fragment}, 4, 1);
  // One seventh in the fragment is enough to turn the triads into the sevenths of the key: F A C E
  // is a major seventh, A C E G a minor seventh, and G keeps its dominant seventh.
  EXPECT_EQ(c.acordes, chords_at(16.0f, {{PC::C, Q::Major7}, {PC::G, Q::Dominant7}, {PC::A, Q::Minor7},
                                         {PC::F, Q::Major7}}));
}

TEST(Continuar, PlanDegreesAndDensity) {
  PlanContinuacion plan;
  // Degrees count from 0, so 1 is D minor and 4 is G major. Three bars over two degrees repeat the
  // list: 1, 4, 1.
  plan.grados = std::vector<std::uint32_t>{1, 4};
  const Continuacion c = continuar::continuar_con_plan(empty_track(), 3, 11, plan);
  EXPECT_EQ(c.acordes, chords_at(0.0f, {{PC::D, Q::Minor}, {PC::G, Q::Major}, {PC::D, Q::Minor}}));
  // Degrees past the scale wrap around it.
  plan.grados = std::vector<std::uint32_t>{8};
  // Degree 8 in a seven-note scale becomes 8 - 7 = 1, D minor again.
  EXPECT_EQ(continuar::continuar_con_plan(empty_track(), 1, 11, plan).acordes,
            chords_at(0.0f, {{PC::D, Q::Minor}}));
  // An empty degree list falls back to the default progression.
  plan.grados = std::vector<std::uint32_t>{};
  EXPECT_EQ(continuar::continuar_con_plan(empty_track(), 2, 11, plan).acordes,
            chords_at(0.0f, {{PC::C, Q::Major}, {PC::G, Q::Major}}));

  // Density 0 is clamped to 0.05: lengths 1, 2 and 2; slower, longer notes.
  PlanContinuacion sparse;
  sparse.densidad = 0.0f;
  const Continuacion slow = continuar::continuar_con_plan(empty_track(), 8, 11, sparse);
  for (const auto& n : slow.melodia) {
    EXPECT_TRUE(n.duration == 0.92f || n.duration == 2.0f * 0.92f) << n.duration;
  }
  PlanContinuacion dense;
  dense.densidad = 0.9f;
  const Continuacion fast = continuar::continuar_con_plan(empty_track(), 8, 11, dense);
  for (const auto& n : fast.melodia) {
    EXPECT_TRUE(n.duration == 0.25f * 0.92f || n.duration == 0.5f * 0.92f ||
                n.duration == 0.75f * 0.92f || n.duration == 0.92f)
        << n.duration;
  }
  // Bars and random seed are equal in both runs, so the difference in note count comes from the
  // density alone.
  EXPECT_GT(fast.melodia.size(), slow.melodia.size());
}

TEST(Continuar, OffsetIsTheNextBarLine) {
  // The last note ends at 4 + 1.5 = 5.5, which rounds up to the bar line at 8.
  const Semilla at_5_5 = semilla::Pista{track_of("m", {note(72, 0, 2), note(74, 2, 2), note(76, 4, 1.5f)})};
  EXPECT_EQ(continuar::continuar(at_5_5, 2, 0).offset, 8.0f);
  // Ending exactly on a bar line adds no empty bar: 8 stays 8 rather than becoming 12.
  const Semilla at_8 = semilla::Pista{track_of("m", {note(72, 0, 4), note(74, 4, 4)})};
  const Continuacion c = continuar::continuar(at_8, 2, 0);
  EXPECT_EQ(c.offset, 8.0f);
  EXPECT_EQ(c.acordes.front().beat, 8.0f);
  EXPECT_GE(c.melodia.front().start, 8.0f);
  // The melody goes on from the fragment's last pitch when it is a chord tone.
  const Chord first{c.acordes.front().raiz, c.acordes.front().calidad};
  // 74 is a D. If the first chord does not hold it, the opening note has to move and nothing is
  // checked.
  if (first.contains(Pitch{74})) {
    EXPECT_EQ(c.melodia.front().pitch, 74);
  }
}

TEST(Continuar, MelodyKeyAndChords) {
  // An A minor melody (A C E with a G sharp-free line) over 8 beats.
  const Semilla s = semilla::Pista{track_of(
      "Voz", {note(69, 0, 2, 110), note(72, 2, 1, 90), note(76, 3, 1, 90), note(69, 4, 2, 110),
              note(64, 6, 1, 80), note(72, 7, 1, 80)})};
  // C major contains the same three notes, so this pins which of the two relative keys wins. A
  // fills four of the eight beats at the loudest velocity.
  const Continuacion c = continuar::continuar(s, 4, 3);
  EXPECT_EQ(c.escala, Scale::natural_minor(PC::A));
  // Both four-beat windows hold A, C and E: two A minor chords, degree 0 of A minor.
  for (const auto& a : c.acordes) {
    EXPECT_EQ(a.raiz, PC::A);
    EXPECT_EQ(a.calidad, Q::Minor);
  }
  expect_melody_rules(c);
  // Mean velocity (110 + 90 + 90 + 110 + 80 + 80) / 6 = 93 with accents of +6 and jitter of ±6.
  EXPECT_GE(c.melodia.front().velocity, 93);
  EXPECT_LE(c.melodia.front().velocity, 105);
}

TEST(Continuar, LowMelodyCountsAsPercussionAndGetsTheDefaultChords) {
  const Semilla s = semilla::Pista{track_of("Voz", {note(45, 0, 1), note(48, 1, 1), note(52, 2, 1), note(45, 3, 1)})};
  const Continuacion c = continuar::continuar(s, 4, 3);
  // The key is not pinned here, so the chords are compared as degrees of whatever key was found
  // instead of as fixed roots.
  const Scale& k = c.escala;
  const std::vector<std::uint32_t> degrees = {0, 4, 5, 3};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(continuar::grado_de_raiz(k, c.acordes[i].raiz), degrees[i]) << i;
  }
}

TEST(Continuar, SameInputSameResultOtherSeedSameHarmony) {
  const Semilla s = semilla::Pista{track_of("Voz", {note(60, 0, 1), note(62, 1, 1), note(64, 2, 1), note(67, 3, 1),
                                                    note(65, 4, 1), note(64, 5, 1), note(62, 6, 2)})};
  const Continuacion a = continuar::continuar(s, 8, 77);
  EXPECT_EQ(a, continuar::continuar(s, 8, 77));
  const Continuacion b = continuar::continuar(s, 8, 78);
  EXPECT_EQ(a.escala, b.escala);
  EXPECT_EQ(a.offset, b.offset);
  EXPECT_EQ(a.acordes, b.acordes);
  EXPECT_EQ(a.tempo, b.tempo);
  // Depends on these two seeds giving different melodies; everything checked before it must be the
  // same for both.
  EXPECT_NE(a.melodia, b.melodia);
  expect_melody_rules(a);
  expect_melody_rules(b);
}

TEST(Continuar, RecordingWithNothingVoiced) {
  std::vector<float> x(static_cast<std::size_t>(6.0f * kRate), 0.0f);
  std::vector<float> times;
  // A burst every 0.6 seconds is 60 / 0.6 = 100 BPM. The noise carries no pitch, so the recording
  // sets the tempo but gives no notes.
  for (float t = 0.0f; t < 6.0f; t += 0.6f) times.push_back(t);
  escucha_test::add_noise_bursts(x, times, 0.8f, 0.01f);
  const Continuacion c = continuar::continuar(semilla::Audio{clip_of(x)}, 4, 8);
  EXPECT_EQ(c.escala, Scale::major(PC::C));
  EXPECT_NEAR(c.tempo, 100.0f, 2.0f);
  // The offset follows the end of the detected notes, not the length of the recording: six seconds
  // without a note still start at 0.
  EXPECT_EQ(c.offset, 0.0f);
  EXPECT_EQ(c.acordes, chords_at(0.0f, {{PC::C, Q::Major}, {PC::G, Q::Major}, {PC::A, Q::Minor},
                                        {PC::F, Q::Major}}));
  const Continuacion silent = continuar::continuar(semilla::Audio{clip_of(std::vector<float>(kRate, 0.0f))}, 1, 8);
  EXPECT_EQ(silent.tempo, 120.0f);
  EXPECT_EQ(silent.melodia.front().pitch, 60);
}

TEST(Continuar, HummedRecordingSetsKeyTempoAndEnd) {
  const auto x = escucha_test::hum({60, 62, 64, 65, 67, 65, 64, 62, 60}, 0.4f, 0.3f);
  const auto clip = clip_of(x);
  const Continuacion c = continuar::continuar(semilla::Audio{clip}, 2, 4);
  // Repeats the inference with a hop of 441 samples so that the result can be compared exactly;
  // another hop in the continuation could give a slightly different tempo.
  const float tempo = tempo::inferir_tempo(dsp::onset_envelope(clip.samples.view(), kRate, 441));
  EXPECT_EQ(c.tempo, tempo);
  const auto notes = pitch_track::tararear_a_notas(clip, tempo);
  ASSERT_EQ(notes.size(), 9u);
  float end = 0.0f;
  for (const auto& n : notes) end = std::max(end, n.start + n.duration);
  // The latest end, rounded up to a bar line: an end at 6.3 gives ceil(1.575) = 2 bars, beat 8.
  EXPECT_EQ(c.offset, 4.0f * std::ceil(end * 0.25f));
  EXPECT_EQ(c.escala, Scale::major(PC::C));
  expect_melody_rules(c);
}

TEST(Degrees, OfRootsAndPitches) {
  const Scale c_major = Scale::major(PC::C);
  EXPECT_EQ(continuar::grado_de_raiz(c_major, PC::C), 0u);
  EXPECT_EQ(continuar::grado_de_raiz(c_major, PC::G), 4u);
  EXPECT_EQ(continuar::grado_de_raiz(c_major, PC::B), 6u);
  // A root outside the scale gives degree 0 and is not snapped, unlike the pitch 61 below, which
  // gives 1.
  EXPECT_EQ(continuar::grado_de_raiz(c_major, PC::Cs), 0u);
  EXPECT_EQ(continuar::grado_de_raiz(Scale::natural_minor(PC::A), PC::C), 2u);
  // A scale without intervals must still give an answer, though it has no degree to look up.
  EXPECT_EQ(continuar::grado_de_raiz(Scale{PC::D, {}}, PC::D), 0u);
  EXPECT_EQ(continuar::grado_de_pitch(c_major, 67), 4u);
  // C sharp snaps up to D, the second degree.
  EXPECT_EQ(continuar::grado_de_pitch(c_major, 61), 1u);
  EXPECT_EQ(continuar::grado_de_pitch(Scale::major(PC::G), 66), 6u);
}

}  // namespace
