/*
 * Checks how tempo, chords and drum pattern are deduced from a recording or a score, first in the
 * separate steps and then through the full deduction. The early tests feed hand-made profiles,
 * envelopes and note lists, whose right answer can be worked out on paper; the later ones use
 * synthetic audio. In a recording the tempo comes first, because it sets how many samples each
 * chord window spans. Each test builds its own input, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <vector>

#include "escucha_support.hpp"
#include "melvo_escucha/chords.hpp"
#include "melvo_escucha/deducir.hpp"
#include "melvo_escucha/dsp.hpp"
#include "melvo_escucha/key.hpp"
#include "melvo_escucha/tempo.hpp"

namespace {

using namespace melvo_escucha;
using escucha_test::clip_of;
using escucha_test::kRate;
using escucha_test::note;
using escucha_test::track_of;
using melvo_core::chord::Chord;
using melvo_core::scale::Scale;
using PC = melvo_core::pitch::PitchClass;
using Q = melvo_core::chord::ChordQuality;

// Gives each listed pitch class an equal share, so three classes get 1/3 each. Classes must be 0
// to 11, since they index the array directly. A repeated class is overwritten, not added up, and
// an empty list leaves silence without dividing by zero.
dsp::Chroma chroma_of(const std::vector<int>& classes) {
  dsp::Chroma c{};
  for (const int k : classes) c[static_cast<std::size_t>(k)] = 1.0f / static_cast<float>(classes.size());
  return c;
}

// ---- key ----

TEST(Key, CorrelationOfProfiles) {
  const key::Profile ramp = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
  key::Profile reversed{};
  // Mirrors the ramp, so each rise becomes an equal fall and the correlation must be exactly
  // opposite, about -1.
  for (int i = 0; i < 12; ++i) reversed[i] = 11.0f - ramp[i];
  EXPECT_NEAR(key::correlacion(ramp, ramp), 1.0f, 1e-6f);
  EXPECT_NEAR(key::correlacion(ramp, reversed), -1.0f, 1e-6f);
  const key::Profile flat{};
  // A flat profile has no variance, which would put a zero in the divisor of a correlation; the
  // expected answer is 0, not NaN.
  EXPECT_EQ(key::correlacion(ramp, flat), 0.0f);
}

TEST(Key, TonalityOfTriadsScalesAndSilence) {
  EXPECT_EQ(key::inferir_tonalidad(chroma_of({0, 4, 7})), Scale::major(PC::C));
  // A, C and E all belong to C major too, so this pins the choice between the two relative keys.
  EXPECT_EQ(key::inferir_tonalidad(chroma_of({9, 0, 4})), Scale::natural_minor(PC::A));
  // These seven classes are also the A natural minor scale. With equal weights, C major is the
  // expected winner.
  EXPECT_EQ(key::inferir_tonalidad(chroma_of({0, 2, 4, 5, 7, 9, 11})), Scale::major(PC::C));
  EXPECT_EQ(key::inferir_tonalidad(chroma_of({7, 11, 2})), Scale::major(PC::G));
  // An all-zero profile favours no key, so C major serves as the default.
  EXPECT_EQ(key::inferir_tonalidad(key::Profile{}), Scale::major(PC::C));
}

TEST(Key, ChordProfile) {
  const std::vector<Chord> c_major = {Chord{PC::C, Q::Major}};
  // The root counts 3 and each other chord tone 1, which puts 3 at C, 1 at E and 1 at G.
  const key::Profile p = key::perfil_de_acordes(c_major);
  const key::Profile expected = {3, 0, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0};
  EXPECT_EQ(p, expected);
  // The ninth counts a whole tone above the root.
  const std::vector<Chord> d9 = {Chord{PC::D, Q::Dominant9}};
  const key::Profile q = key::perfil_de_acordes(d9);
  EXPECT_EQ(q[2], 3.0f);
  // D is class 2, so its ninth folds down to 2 + 2 = 4, the class of E.
  EXPECT_EQ(q[4], 1.0f);
  EXPECT_EQ(key::perfil_de_acordes({}), key::Profile{});
}

// ---- tempo ----

TEST(Tempo, TooLittleMaterialGives120) {
  // Seven frames is one short of the minimum of eight.
  dsp::OnsetEnvelope seven{std::vector<float>(7, 1.0f), 0.01f};
  EXPECT_EQ(tempo::inferir_tempo(seven), 120.0f);
  // A zero hop would make the lag bounds infinite, so it has to be turned away before they are
  // computed.
  dsp::OnsetEnvelope no_hop{std::vector<float>(500, 1.0f), 0.0f};
  EXPECT_EQ(tempo::inferir_tempo(no_hop), 120.0f);
  // Here the lags are searched, but every mean product is 0 and none counts as a period.
  dsp::OnsetEnvelope zeros{std::vector<float>(500, 0.0f), 0.01f};
  EXPECT_EQ(tempo::inferir_tempo(zeros), 120.0f);
  // Lags 33..100 need more than 34 frames.
  dsp::OnsetEnvelope short_one{std::vector<float>(30, 1.0f), 0.01f};
  EXPECT_EQ(tempo::inferir_tempo(short_one), 120.0f);
}

TEST(Tempo, ImpulseTrainsGiveTheirPeriod) {
  struct Case {
    std::size_t period;
    float bpm;
  };
  // 10 ms frames: a pulse every 50 frames is 120 BPM, every 75 is 80 BPM.
  for (const Case c : {Case{50, 120.0f}, Case{75, 80.0f}, Case{40, 150.0f}, Case{100, 60.0f}}) {
    // At 10 ms per frame, 60 to 180 BPM covers lags 33 to 100, so each period in the table is in
    // reach, with 100 right at the edge.
    dsp::OnsetEnvelope env{std::vector<float>(1000, 0.0f), 0.01f};
    for (std::size_t i = 0; i < env.values.size(); i += c.period) env.values[i] = 1.0f;
    // Period 50 also repeats at lag 100, and the means tie: 19 / 950 and 18 / 900 are both 0.02.
    // The result is 120 and not 60 because the shorter lag wins.
    EXPECT_FLOAT_EQ(tempo::inferir_tempo(env), c.bpm) << c.period;
  }
}

TEST(Tempo, ClickTracksAtKnownBpm) {
  for (const float bpm : {75.0f, 100.0f, 120.0f, 150.0f}) {
    const auto x = escucha_test::clicks(bpm, 10.0f);
    const auto env = dsp::onset_envelope(x, kRate, 441);
    // The tolerance is relative, 3 BPM at 150, since lags are whole frames and the estimate can
    // only move in steps.
    EXPECT_NEAR(tempo::inferir_tempo(env), bpm, bpm * 0.02f) << bpm;
  }
}

// ---- chords from a chroma ----

TEST(ChordOfChroma, Table) {
  struct Case {
    std::vector<int> classes;
    PC root;
    Q quality;
  };
  // The first class of each list is the expected root. Some rows are ambiguous on purpose: 0, 4,
  // 11 and 7 also hold an E minor triad, and 0, 4 and 8 spell an augmented chord from any of its
  // three notes. A single class counts as a major chord.
  const std::vector<Case> cases = {
      {{0, 4, 7}, PC::C, Q::Major},       {{0, 4, 7, 11}, PC::C, Q::Major7},
      {{9, 0, 4}, PC::A, Q::Minor},       {{0}, PC::C, Q::Major},
      {{7, 11, 2, 5}, PC::G, Q::Dominant7}, {{2, 5, 9, 0}, PC::D, Q::Minor7},
      {{11, 2, 5}, PC::B, Q::Diminished}, {{0, 4, 8}, PC::C, Q::Augmented},
  };
  for (const auto& c : cases) {
    const auto got = chords::acorde_de_chroma(chroma_of(c.classes));
    // Must stop on an empty result, because the lines below dereference it.
    ASSERT_TRUE(got) << c.classes.size();
    EXPECT_EQ(got->first, c.root) << c.classes[0];
    EXPECT_EQ(got->second, c.quality) << c.classes[0];
  }
  EXPECT_FALSE(chords::acorde_de_chroma(dsp::Chroma{}));
}

// ---- chords from audio ----

TEST(ChordsFromAudio, TwoSecondWindowsAt120) {
  // At 120 BPM four beats last two seconds, so each block of tones fills exactly one window and
  // the chords land on beats 0, 4 and 8.
  auto x = escucha_test::chord_tones({60, 64, 67}, 2.0f);
  const auto f = escucha_test::chord_tones({65, 69, 72}, 2.0f);
  const auto am = escucha_test::chord_tones({57, 60, 64}, 2.0f);
  x.insert(x.end(), f.begin(), f.end());
  x.insert(x.end(), am.begin(), am.end());
  x.resize(x.size() + 30000, 0.0f);  // a partial window, dropped
  const auto got = chords::deducir_acordes_audio(clip_of(x), 120.0f, 4.0f);
  const std::vector<AcordeEnTiempo> expected = {
      {0.0f, PC::C, Q::Major}, {4.0f, PC::F, Q::Major}, {8.0f, PC::A, Q::Minor}};
  EXPECT_EQ(got, expected);
  // Beats per chord not above 0 mean 4.
  EXPECT_EQ(chords::deducir_acordes_audio(clip_of(x), 120.0f, 0.0f), expected);
}

TEST(ChordsFromAudio, SilentWindowsAdvanceTheBeatWithoutAChord) {
  auto x = std::vector<float>(kRate, 0.0f);  // one silent window of two beats
  const auto g = escucha_test::chord_tones({55, 59, 62}, 1.0f);
  x.insert(x.end(), g.begin(), g.end());
  const auto got = chords::deducir_acordes_audio(clip_of(x), 120.0f, 2.0f);
  // The beat follows the window's place in the recording, not the number of chords found, so the
  // first chord is at 2 and not 0.
  const std::vector<AcordeEnTiempo> expected = {{2.0f, PC::G, Q::Major}};
  EXPECT_EQ(got, expected);
}

TEST(ChordsFromAudio, UnusableInputGivesNoChords) {
  const auto x = escucha_test::chord_tones({60, 64, 67}, 2.0f);
  EXPECT_TRUE(chords::deducir_acordes_audio(clip_of(x), 0.0f, 4.0f).empty());
  EXPECT_TRUE(chords::deducir_acordes_audio(clip_of(x, 0), 120.0f, 4.0f).empty());
  EXPECT_TRUE(chords::deducir_acordes_audio(clip_of({}), 120.0f, 4.0f).empty());
  // Fewer samples than one window.
  EXPECT_TRUE(chords::deducir_acordes_audio(clip_of(x), 60.0f, 4.0f).empty());
  // NaN is neither above nor below 0, so a guard written as `tempo <= 0` would let it through; it
  // has to be `!(tempo > 0)` or the like.
  EXPECT_TRUE(chords::deducir_acordes_audio(clip_of(x), std::nanf(""), 4.0f).empty());
}

// ---- chords from a score ----

melvo_core::score::Score two_chord_score(float last_end) {
  // C major over beats 0 to 4, then F major from 4. Only the top note of the second chord follows
  // `last_end`, which must lie above 4 to give it a positive length.
  melvo_core::score::Score s;
  s.tracks.push_back(track_of("Piano", {note(60, 0, 4), note(64, 0, 4), note(67, 0, 4),
                                        note(65, 4, 4), note(69, 4, 4), note(72, 4, last_end - 4)}));
  return s;
}

TEST(ChordsFromScore, OneChordPerWindow) {
  const std::vector<AcordeEnTiempo> expected = {{0.0f, PC::C, Q::Major}, {4.0f, PC::F, Q::Major}};
  EXPECT_EQ(chords::deducir_acordes_score(two_chord_score(8.0f), 4.0f), expected);
  // The windows stop 0.001 beat before the end.
  EXPECT_EQ(chords::deducir_acordes_score(two_chord_score(8.0005f), 4.0f), expected);
  // A window length that is not above 0 falls back to four beats.
  EXPECT_EQ(chords::deducir_acordes_score(two_chord_score(8.0f), -1.0f), expected);
  // Two-beat windows: each chord twice.
  EXPECT_EQ(chords::deducir_acordes_score(two_chord_score(8.0f), 2.0f).size(), 4u);
}

TEST(ChordsFromScore, OverlapAndVelocityWeighTheNotes) {
  melvo_core::score::Score s;
  // A loud A minor triad over the whole bar and a quiet C major passing through half of it.
  s.tracks.push_back(track_of("Pad", {note(57, 0, 4, 120), note(60, 0, 4, 120), note(64, 0, 4, 120),
                                      note(67, 1, 1, 10)}));
  // By overlap times velocity the G weighs 1 * 10 against 4 * 120 = 480 for each triad note.
  // Counted equally, A, C, E and G would spell A minor seventh instead.
  const auto got = chords::deducir_acordes_score(s, 4.0f);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].raiz, PC::A);
  EXPECT_EQ(got[0].calidad, Q::Minor);
}

TEST(ChordsFromScore, PercussionAndBassAreLeftOut) {
  melvo_core::score::Score s;
  s.tracks.push_back(track_of("Batería", {note(60, 0, 4), note(64, 0, 4), note(67, 0, 4)}));
  s.tracks.push_back(track_of("Bajo", {note(38, 0, 1), note(45, 1, 1), note(41, 2, 1), note(43, 3, 1)}));
  // The first track is left out by its name and the second by its four low notes, so no track
  // remains to take chords from.
  EXPECT_TRUE(chords::deducir_acordes_score(s, 4.0f).empty());
  s.tracks.push_back(track_of("Piano", {note(62, 0, 4), note(65, 0, 4), note(69, 0, 4)}));
  const std::vector<AcordeEnTiempo> expected = {{0.0f, PC::D, Q::Minor}};
  EXPECT_EQ(chords::deducir_acordes_score(s, 4.0f), expected);
}

TEST(ChordsFromScore, FarAwayNoteDoesNotHang) {
  melvo_core::score::Score s = two_chord_score(8.0f);
  // Windows of four beats up to 1e9 would number 250 million. A float beat advanced by adding 4
  // would not even get there: it stops growing at 67,108,864.
  s.tracks[0].add(note(60, 1e9f, 1.0f));
  // This note overlaps nearly all of those windows, so the work done for a single note has to be
  // bounded as well.
  s.tracks[0].add(note(62, 10.0f, 1e9f));
  const auto begin = std::chrono::steady_clock::now();
  const auto got = chords::deducir_acordes_score(s, 4.0f);
  const auto elapsed = std::chrono::steady_clock::now() - begin;
  EXPECT_LT(elapsed, std::chrono::seconds(20));
  // The third window, beats 8 to 12, is reached by the long note that starts at 10; the indexing
  // below needs it.
  ASSERT_GE(got.size(), 3u);
  EXPECT_LE(got.size(), chords::kMaxScoreWindows);
  EXPECT_EQ(got[0], (AcordeEnTiempo{0.0f, PC::C, Q::Major}));
  EXPECT_EQ(got[1], (AcordeEnTiempo{4.0f, PC::F, Q::Major}));
  EXPECT_EQ(got[2].beat, 8.0f);
}

TEST(Percussion, NamesAndLowNotes) {
  // The name decides alone: 72 is far above the low range, and the tracks below have no notes at
  // all.
  EXPECT_TRUE(chords::es_percusion(track_of("Batería", {note(72, 0, 1)})));
  EXPECT_TRUE(chords::es_percusion(track_of("DRUMS", {})));
  EXPECT_TRUE(chords::es_percusion(track_of("Percusión", {})));
  EXPECT_TRUE(chords::es_percusion(track_of("mi ritmo", {})));
  // A bass line of four notes in MIDI 35..59 counts as percussion too.
  EXPECT_TRUE(chords::es_percusion(track_of("Bajo", {note(36, 0, 1), note(43, 1, 1), note(36, 2, 1),
                                                     note(43, 3, 1)})));
  // The same line with three notes is too short to be judged by its pitches.
  EXPECT_FALSE(chords::es_percusion(track_of("Bajo", {note(36, 0, 1), note(43, 1, 1), note(36, 2, 1)})));
  // Exactly 70 % low is not more than 70 %.
  std::vector<melvo_core::score::ScoreNote> seven_of_ten;
  for (int i = 0; i < 10; ++i) seven_of_ten.push_back(note(i < 7 ? 40 : 70, static_cast<float>(i), 1));
  EXPECT_FALSE(chords::es_percusion(track_of("x", seven_of_ten)));
  // Turns the eighth note from 70 into 59, which makes eight of ten low and shows that 59 itself
  // still counts.
  seven_of_ten[7] = note(59, 7, 1);
  EXPECT_TRUE(chords::es_percusion(track_of("x", seven_of_ten)));
  // 60 and 34 lie just outside the range on either side, so none of these four notes counts as
  // low.
  EXPECT_FALSE(chords::es_percusion(track_of("Piano", {note(60, 0, 1), note(34, 1, 1), note(34, 2, 1),
                                                       note(34, 3, 1)})));
}

TEST(ChordsToTrack, VoicesEachChordUntilTheNext) {
  const std::vector<AcordeEnTiempo> chords_in = {{0.0f, PC::C, Q::Major}, {0.05f, PC::A, Q::Minor}};
  const auto t = chords::acordes_a_track(chords_in, 4, 4.0f);
  EXPECT_EQ(t.name, "Acordes");
  ASSERT_EQ(t.notes.size(), 6u);
  // The next chord comes after only 0.05 beats, but a chord lasts at least 0.1, so the two overlap
  // slightly.
  EXPECT_EQ(t.notes[0], note(60, 0.0f, 0.1f, 80));
  EXPECT_EQ(t.notes[1], note(64, 0.0f, 0.1f, 80));
  EXPECT_EQ(t.notes[2], note(67, 0.0f, 0.1f, 80));
  // The voicing stacks upward from the root: A at 69, then 72 and 76, instead of dropping C and E
  // below it.
  EXPECT_EQ(t.notes[3], note(69, 0.05f, 4.0f, 80));
  EXPECT_EQ(t.notes[5], note(76, 0.05f, 4.0f, 80));
  // The last chord lasts the given beats (4 when not above 0).
  EXPECT_EQ(chords::acordes_a_track(chords_in, 4, 2.0f).notes[3].duration, 2.0f);
  EXPECT_EQ(chords::acordes_a_track(chords_in, 4, 0.0f).notes[3].duration, 4.0f);
  // Only the name is set, so the comparison requires every other field of an empty result to keep
  // its default.
  const melvo_core::score::Track fresh = [] {
    melvo_core::score::Track x;
    x.name = "Acordes";
    return x;
  }();
  EXPECT_EQ(chords::acordes_a_track({}, 4, 4.0f), fresh);
  // A voicing whose base lies above 127 gives no notes.
  const std::vector<AcordeEnTiempo> high = {{0.0f, PC::C, Q::Major}};
  // Octave 4 puts C at 60, so octave 10 puts it at 60 + 6 * 12 = 132, outside the MIDI range.
  EXPECT_TRUE(chords::acordes_a_track(high, 10, 4.0f).notes.empty());
}

// ---- deduction ----

TEST(Deducir, SilentRecordingGivesTheDefaults) {
  const Deduccion d = deducir::deducir(pieza::Audio{clip_of(std::vector<float>(3 * kRate, 0.0f))});
  EXPECT_EQ(d.tempo, 120.0f);
  EXPECT_TRUE(d.acordes.empty());
  EXPECT_EQ(d.ritmo.pasos_por_compas, 16u);
  EXPECT_EQ(d.ritmo.compases, 1u);
  // Silence still gives a full bar of 16 steps, all off, so the pattern has its normal size even
  // with nothing to play.
  EXPECT_EQ(d.ritmo.kick, std::vector<bool>(16, false));
  EXPECT_EQ(d.ritmo.snare, std::vector<bool>(16, false));
  EXPECT_EQ(d.ritmo.hat, std::vector<bool>(16, false));
  EXPECT_EQ(d.ritmo.tempo, 120.0f);

  const Deduccion empty = deducir::deducir(pieza::Audio{clip_of({})});
  EXPECT_EQ(empty.tempo, 120.0f);
  EXPECT_TRUE(empty.acordes.empty());
  EXPECT_EQ(empty.ritmo.kick.size(), 16u);
}

TEST(Deducir, ScoreWithoutTracksKeepsItsTempo) {
  melvo_core::score::Score s;
  s.tempo_bpm = 97.0f;
  const Deduccion d = deducir::deducir(pieza::Partitura{s});
  // The tempo is the score's own, not the 120 that a silent recording falls back to.
  EXPECT_EQ(d.tempo, 97.0f);
  EXPECT_TRUE(d.acordes.empty());
  EXPECT_EQ(d.ritmo.kick, std::vector<bool>(16, false));
  EXPECT_EQ(d.ritmo.compases, 1u);
  EXPECT_EQ(d.ritmo.tempo, 97.0f);
}

TEST(Deducir, ScoreUsesItsOwnTempoAndTheContextGrid) {
  melvo_core::score::Score s = two_chord_score(8.0f);
  s.tempo_bpm = 90.0f;
  s.tracks.push_back(track_of("drums", {note(36, 0, 0.5f), note(38, 2, 0.5f), note(36, 4, 0.5f),
                                        note(38, 6, 0.5f)}));
  Contexto ctx;
  ctx.tempo = 200.0f;
  ctx.pasos_por_compas = 8;
  ctx.beats_por_acorde = 8.0f;
  const Deduccion d = deducir::deducir_con(pieza::Partitura{s}, ctx);
  // For a score the context tempo of 200 is ignored, while its step grid and chord length are
  // used.
  EXPECT_EQ(d.tempo, 90.0f);
  // One eight-beat window spans the whole score, so both chords fall into a single entry.
  ASSERT_EQ(d.acordes.size(), 1u);
  EXPECT_EQ(d.ritmo.pasos_por_compas, 8u);
  EXPECT_EQ(d.ritmo.compases, 1u);
  // Eight steps per bar are two per beat, which puts the snare of beat 2 on step 4. Both bars are
  // alike and fold into one: the kicks on beats 0 and 4 share step 0.
  std::vector<bool> kick(8, false);
  kick[0] = true;
  std::vector<bool> snare(8, false);
  snare[4] = true;
  EXPECT_EQ(d.ritmo.kick, kick);
  EXPECT_EQ(d.ritmo.snare, snare);
}

TEST(Deducir, RecordingWithChordsAndClicks) {
  // Four bars at 100 BPM: C major then G major chords, with a click on every beat.
  const float bpm = 100.0f;
  // One bar is 4 * 60 / 100 = 2.4 seconds. Each chord is held for two bars, so the four default
  // windows read C, C, G, G.
  const float bar_seconds = 4.0f * 60.0f / bpm;
  auto x = escucha_test::chord_tones({48, 52, 55, 60}, 2 * bar_seconds);
  const auto g = escucha_test::chord_tones({43, 47, 50, 55}, 2 * bar_seconds);
  x.insert(x.end(), g.begin(), g.end());
  for (float& v : x) v *= 0.4f;
  std::vector<float> times;
  for (float t = 0.0f; t < 4 * bar_seconds; t += 60.0f / bpm) times.push_back(t);
  escucha_test::add_bursts(x, times, 3000.0f, 0.6f, 0.008f);
  const Deduccion d = deducir::deducir(pieza::Audio{clip_of(x)});
  EXPECT_NEAR(d.tempo, bpm, 2.0f);
  ASSERT_EQ(d.acordes.size(), 4u);
  EXPECT_EQ(d.acordes[0].raiz, PC::C);
  EXPECT_EQ(d.acordes[1].raiz, PC::C);
  EXPECT_EQ(d.acordes[2].raiz, PC::G);
  EXPECT_EQ(d.acordes[3].raiz, PC::G);
  EXPECT_EQ(d.ritmo.tempo, d.tempo);

  // A context tempo replaces the inference; tempo 0 gives no chords.
  Contexto ctx;
  // A tempo of 0 that is set explicitly is not the same as none: it is used as it is, and no
  // inference runs.
  ctx.tempo = 0.0f;
  const Deduccion zero = deducir::deducir_con(pieza::Audio{clip_of(x)}, ctx);
  EXPECT_TRUE(zero.acordes.empty());
  EXPECT_EQ(zero.tempo, 0.0f);
  // The deduction reports 0 unchanged, but the pattern's own tempo is raised to 1.
  EXPECT_EQ(zero.ritmo.tempo, 1.0f);
  EXPECT_EQ(zero.ritmo.compases, 1u);
}

}  // namespace
