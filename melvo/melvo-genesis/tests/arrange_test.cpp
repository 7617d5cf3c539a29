/*
 * Checks the song form and the whole composition, from the section tables up to complete songs
 * compared with stored text. Most tests compose a default brief with a few fields changed, walk
 * the planned sections while adding up their bars, and look at the notes that start inside each
 * one. Several expectations rebuild the generator's draws or depend on their order, so a change in
 * how the composer consumes random numbers can fail them even if the music still sounds right. The
 * last group covers transposing a track and the golden files.
 */
#include "melvo_genesis/arrange.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "genesis_support.hpp"
#include "melvo_genesis/harmony.hpp"
#include "melvo_genesis/instrument.hpp"
#include "melvo_genesis/sections.hpp"

namespace {

using melvo_core::pitch::Pitch;
using melvo_core::pitch::PitchClass;
using melvo_core::scale::Scale;
using melvo_core::score::Score;
using melvo_core::score::ScoreNote;
using melvo_core::score::SectionMarker;
using melvo_core::score::Track;
using melvo_genesis::arrange::compose;
using melvo_genesis::arrange::lift_notes;
using melvo_genesis::brief::Brief;
using melvo_genesis::brief::Mood;
using melvo_genesis::brief::Parts;
using melvo_genesis::brief::ScaleKind;
using melvo_genesis::brief::Style;
using melvo_genesis::sections::PlannedSection;
using melvo_genesis::sections::SectionKind;
namespace sections = melvo_genesis::sections;

// Fields not set here keep the defaults of Brief; the tests below count on those being 96 bpm, C
// major and all four parts on.
Brief brief_of(Style style, std::uint64_t seed, std::uint64_t bars = 8) {
  Brief b;
  b.style = style;
  b.seed = seed;
  b.bars = bars;
  return b;
}

// The pointer refers into s.tracks, so the Score must outlive it. Null means the part was not
// composed; callers that dereference directly rely on the part being switched on.
const Track* track_named(const Score& s, const std::string& name) {
  for (const Track& t : s.tracks) {
    if (t.name == name) return &t;
  }
  return nullptr;
}

std::vector<const ScoreNote*> notes_between(const Track& t, float from, float to) {
  std::vector<const ScoreNote*> out;
  for (const ScoreNote& n : t.notes) {
    // Selects by start time in a half-open range, so a note on a section boundary belongs to the
    // later section only, and a note ringing over from before is not counted.
    if (n.start >= from && n.start < to) out.push_back(&n);
  }
  return out;
}

TEST(SectionsTest, PlansPerStyle) {
  using K = SectionKind;
  const std::pair<Style, std::vector<K>> plans[] = {
      {Style::Pop, {K::Intro, K::Verse, K::Chorus, K::Verse, K::Chorus, K::Outro}},
      {Style::Rock, {K::Intro, K::Verse, K::Chorus, K::Verse, K::Chorus, K::Bridge, K::Chorus, K::Outro}},
      {Style::Folk, {K::Intro, K::Verse, K::Chorus, K::Verse, K::Outro}},
      {Style::Electronica, {K::Intro, K::Verse, K::Chorus, K::Verse, K::Chorus, K::Outro}},
      {Style::Ambient, {K::Intro, K::Verse, K::Bridge, K::Verse, K::Outro}},
      {Style::Cinematica, {K::Intro, K::Verse, K::Bridge, K::Chorus, K::Outro}},
  };
  for (const auto& [style, kinds] : plans) {
    // Nine bars is odd on purpose of the check below: the half sections must round down to 4 while
    // the others keep all 9.
    const auto plan = sections::arrangement(brief_of(style, 0, 9));
    ASSERT_EQ(plan.size(), kinds.size());
    for (std::size_t i = 0; i < plan.size(); ++i) {
      EXPECT_EQ(plan[i].kind, kinds[i]);
      const bool half = kinds[i] == K::Intro || kinds[i] == K::Outro;
      EXPECT_EQ(plan[i].bars, half ? 4u : 9u);
    }
  }
}

TEST(SectionsTest, BarCountsAndTotal) {
  // Each row gives the brief's bars, then the length of half sections and of full ones. Up to 5
  // bars the half sections sit on the minimum of 2; full sections need it only for 0 and 1.
  const std::pair<std::uint64_t, std::pair<std::uint64_t, std::uint64_t>> cases[] = {
      {0, {2, 2}}, {1, {2, 2}}, {2, {2, 2}}, {3, {2, 3}}, {4, {2, 4}}, {5, {2, 5}}, {8, {4, 8}}, {64, {32, 64}}};
  for (const auto& [bars, expected] : cases) {
    EXPECT_EQ(sections::section_bars(SectionKind::Intro, bars), expected.first) << bars;
    EXPECT_EQ(sections::section_bars(SectionKind::Outro, bars), expected.first) << bars;
    EXPECT_EQ(sections::section_bars(SectionKind::Verse, bars), expected.second) << bars;
    EXPECT_EQ(sections::section_bars(SectionKind::Chorus, bars), expected.second) << bars;
    EXPECT_EQ(sections::section_bars(SectionKind::Bridge, bars), expected.second) << bars;
  }
  // Pop with 8 bars: 4 + 8 + 8 + 8 + 8 + 4 = 40.
  EXPECT_EQ(sections::total_bars(sections::arrangement(brief_of(Style::Pop, 0))), 40u);
  // Adding 5 to the largest 64-bit value must stay at that value rather than wrap to 4.
  const std::vector<PlannedSection> huge = {{~0ull, SectionKind::Verse}, {5, SectionKind::Chorus}};
  EXPECT_EQ(sections::total_bars(huge), ~0ull);
  EXPECT_EQ(sections::total_bars({}), 0u);
}

// The row has no entry for the half-length flag; that one is covered through the bar counts above.
TEST(SectionsTest, Traits) {
  struct Row {
    SectionKind kind;
    const char* marker;
    float density, velocity;
    bool melody, bass, drums, second;
    int transposition;
  };
  const Row rows[] = {
      {SectionKind::Intro, "intro", 0.5f, 0.6f, false, false, false, false, 0},
      {SectionKind::Verse, "verso", 0.7f, 0.85f, true, true, true, false, 0},
      {SectionKind::Chorus, "estribillo", 1.0f, 1.0f, true, true, true, true, 5},
      {SectionKind::Bridge, "puente", 0.8f, 0.9f, true, true, false, false, 0},
      {SectionKind::Outro, "outro", 0.4f, 0.5f, false, true, false, false, 0},
  };
  for (const Row& r : rows) {
    const auto& t = sections::traits(r.kind);
    EXPECT_EQ(t.marker, r.marker);
    EXPECT_EQ(t.density_factor, r.density);
    EXPECT_EQ(t.velocity_factor, r.velocity);
    EXPECT_EQ(t.melody, r.melody);
    EXPECT_EQ(t.bass, r.bass);
    EXPECT_EQ(t.drums, r.drums);
    EXPECT_EQ(t.second_progression, r.second);
    EXPECT_EQ(t.transposition, r.transposition);
  }
}

TEST(ComposeTest, PopLayoutAndMarkers) {
  const Score s = compose(brief_of(Style::Pop, 1));
  // Marker positions are in beats, four to a bar: the intro's 4 bars end at 16, and the verse's 8
  // bars add 32 to reach 48.
  const std::vector<SectionMarker> expected = {{"intro", 0},     {"verso", 16},       {"estribillo", 48},
                                               {"verso", 80},    {"estribillo", 112}, {"outro", 144}};
  EXPECT_EQ(s.sections, expected);
  EXPECT_EQ(s.tempo_bpm, 96.0f);
  EXPECT_EQ(s.key, Scale::major(PitchClass::C));
  EXPECT_FALSE(s.master_delay);
  EXPECT_FALSE(s.master_reverb);
  // The chords last to the end of bar 40.
  const Track* chords = track_named(s, "Acordes");
  ASSERT_NE(chords, nullptr);
  // The last of 40 bars starts at beat 39 × 4 = 156, and its chord sounds for 3.92 of the 4 beats.
  EXPECT_FLOAT_EQ(chords->duration(), 156.0f + 3.92f);
}

TEST(ComposeTest, MarkersPerStyle) {
  const std::pair<Style, std::vector<SectionMarker>> cases[] = {
      {Style::Rock, {{"intro", 0}, {"verso", 16}, {"estribillo", 48}, {"verso", 80}, {"estribillo", 112},
                     {"puente", 144}, {"estribillo", 176}, {"outro", 208}}},
      {Style::Folk, {{"intro", 0}, {"verso", 16}, {"estribillo", 48}, {"verso", 80}, {"outro", 112}}},
      {Style::Electronica, {{"intro", 0}, {"verso", 16}, {"estribillo", 48}, {"verso", 80},
                            {"estribillo", 112}, {"outro", 144}}},
      {Style::Ambient, {{"intro", 0}, {"verso", 16}, {"puente", 48}, {"verso", 80}, {"outro", 112}}},
      {Style::Cinematica, {{"intro", 0}, {"verso", 16}, {"puente", 48}, {"estribillo", 80}, {"outro", 112}}},
  };
  // With 8 bars, an intro takes 16 beats and each full section 32, whatever its kind, so the
  // styles differ only in names and number of markers.
  for (const auto& [style, markers] : cases) EXPECT_EQ(compose(brief_of(style, 3)).sections, markers);
}

TEST(ComposeTest, TinyBriefsGetTwoBarSections) {
  // Both half and full sections are raised to 2 bars here, so markers fall every 8 beats.
  for (const std::uint64_t bars : {0ull, 1ull, 2ull}) {
    const Score s = compose(brief_of(Style::Pop, 2, bars));
    ASSERT_EQ(s.sections.size(), 6u);
    for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(s.sections[i].start_beat, 8.0f * i) << bars;
  }
}

TEST(ComposeTest, BriefIsBounded) {
  // Bars above 64 compose as 64; tempo is held to 30..300.
  Brief big = brief_of(Style::Folk, 4, 1000000000000ull);
  Brief capped = brief_of(Style::Folk, 4, 64);
  EXPECT_EQ(compose(big), compose(capped));
  // The outro follows an intro of 32 bars and three full sections of 64, so its marker sits at 224
  // × 4 = 896 beats.
  EXPECT_EQ(compose(big).sections.back().start_beat, (32 + 64 * 3) * 4.0f);

  // Covers values below, on and above both limits. NaN must come out as the lower limit, since an
  // ordinary comparison with it is false and could let it through.
  const std::pair<float, float> tempos[] = {{0.0f, 30.0f},     {-5.0f, 30.0f},  {29.0f, 30.0f},
                                            {30.0f, 30.0f},    {120.5f, 120.5f}, {300.0f, 300.0f},
                                            {1e9f, 300.0f},    {INFINITY, 300.0f}, {NAN, 30.0f}};
  for (const auto& [given, used] : tempos) {
    Brief b = brief_of(Style::Pop, 4);
    b.tempo_bpm = given;
    EXPECT_EQ(compose(b).tempo_bpm, used) << given;
  }
}

TEST(ComposeTest, TracksInOrderWithTheirSettings) {
  const Score s = compose(brief_of(Style::Pop, 7));
  ASSERT_EQ(s.tracks.size(), 4u);
  EXPECT_EQ(s.tracks[0].name, "Melodía");
  EXPECT_EQ(s.tracks[1].name, "Acordes");
  EXPECT_EQ(s.tracks[2].name, "Bajo");
  EXPECT_EQ(s.tracks[3].name, "Batería");
  EXPECT_EQ(s.tracks[0].instrument, melvo_genesis::instrument::lead());
  EXPECT_EQ(s.tracks[1].instrument, melvo_genesis::instrument::pad());
  EXPECT_EQ(s.tracks[2].instrument, melvo_genesis::instrument::bass());
  // The drum track is the only one expected to carry no instrument.
  EXPECT_FALSE(s.tracks[3].instrument);
  const float volumes[] = {1.0f, 0.7f, 0.9f, 0.9f};
  const float pans[] = {0.0f, -0.15f, 0.0f, 0.0f};
  for (std::size_t i = 0; i < 4; ++i) {
    const Track& t = s.tracks[i];
    EXPECT_EQ(t.volume, volumes[i]);
    EXPECT_EQ(t.pan, pans[i]);
    // Everything else as on a new track.
    Track fresh;
    fresh.name = t.name;
    fresh.notes = t.notes;
    fresh.instrument = t.instrument;
    fresh.volume = t.volume;
    fresh.pan = t.pan;
    // The fresh track received only the fields checked above, so equality proves that the
    // remaining ones, such as mute, still have their default values.
    EXPECT_EQ(t, fresh) << t.name;
    EXPECT_FALSE(t.notes.empty());
  }
}

TEST(ComposeTest, PartsSwitchTracksOnAndOff) {
  // Runs through all 16 combinations, one bit per part in the field order of Parts: melody,
  // chords, bass, drums. Mask 0 yields no tracks at all, yet the eight Rock markers, the tempo and
  // the key must still be there.
  for (int mask = 0; mask < 16; ++mask) {
    Brief b = brief_of(Style::Rock, 5);
    b.parts = Parts{(mask & 1) != 0, (mask & 2) != 0, (mask & 4) != 0, (mask & 8) != 0};
    const Score s = compose(b);
    std::vector<std::string> names;
    for (const Track& t : s.tracks) names.push_back(t.name);
    std::vector<std::string> expected;
    if (mask & 1) expected.push_back("Melodía");
    if (mask & 2) expected.push_back("Acordes");
    if (mask & 4) expected.push_back("Bajo");
    if (mask & 8) expected.push_back("Batería");
    EXPECT_EQ(names, expected) << mask;
    EXPECT_EQ(s.sections.size(), 8u);
    EXPECT_EQ(s.tempo_bpm, 96.0f);
    EXPECT_TRUE(s.key);
  }
}

TEST(ComposeTest, ChordsOnlyDependOnTheTwoPicks) {
  Brief b = brief_of(Style::Pop, 0);
  // With chords alone, nothing but the two progression choices can vary between seeds.
  b.parts = Parts{false, true, false, false};
  // Seeds whose first two draws agree modulo 3 give the same song.
  std::map<std::pair<int, int>, Score> by_picks;
  for (std::uint64_t seed = 0; seed < 60; ++seed) {
    b.seed = seed;
    melvo_genesis::rng::Rng r(seed);
    // Repeats the first two draws of the composer: each picks one of three progressions, the first
    // for most sections and the second for the chorus.
    const int a = static_cast<int>(r.next_u64() % 3);
    const int c = static_cast<int>(r.next_u64() % 3);
    const Score s = compose(b);
    // The first song seen for a pair is kept, and later seeds with the same pair are compared with
    // it.
    auto [it, inserted] = by_picks.emplace(std::pair{a, c}, s);
    if (!inserted) {
      EXPECT_EQ(s, it->second) << seed;
    }
  }
  // Three choices squared; this also shows that the 60 seeds reached every pair, so no combination
  // went untested.
  EXPECT_EQ(by_picks.size(), 9u);
}

TEST(ComposeTest, ChordTrackVoicesEachBar) {
  Brief b = brief_of(Style::Pop, 11);
  b.mood = Mood::Dreamy;  // sevenths: four voices
  // The same seed and the same call order as the composer are needed: both progressions are drawn
  // before anything else, the normal one first and the chorus one second.
  melvo_genesis::rng::Rng r(b.seed);
  const auto first = melvo_genesis::harmony::base_progression(b, r);
  const auto second = melvo_genesis::harmony::base_progression(b, r);
  const Score s = compose(b);
  const Track& chords = *track_named(s, "Acordes");
  const auto plan = sections::arrangement(b);
  std::uint64_t start = 0;
  for (const auto& section : plan) {
    const bool chorus = section.kind == SectionKind::Chorus;
    for (std::uint64_t j = 0; j < section.bars; ++j) {
      const float at = static_cast<float>(start + j) * 4.0f;
      // The four-chord progression starts over at each section, because j counts from the
      // section's first bar rather than from the start of the song.
      const auto& chord = (chorus ? second : first)[j % 4];
      std::vector<int> expected;
      // Voicings start in octave 3, and the chorus shifts each voice up 5 semitones. The
      // comparison below also fixes the order of voices within a bar.
      for (const Pitch p : chord.voicing(3)) expected.push_back(p.value + (chorus ? 5 : 0));
      std::vector<int> got;
      // The tiny window catches just the notes starting on the bar line.
      for (const ScoreNote* n : notes_between(chords, at, at + 0.001f)) {
        got.push_back(n->pitch);
        EXPECT_EQ(n->velocity, 70);
        EXPECT_FLOAT_EQ(n->duration, 3.92f);
      }
      EXPECT_EQ(got, expected) << "bar " << start + j;
    }
    start += section.bars;
  }
}

// Which parts sound in each section, read from the notes.
TEST(ComposeTest, SectionContents) {
  for (const Style style : melvo_genesis::brief::kAllStyles) {
    const Brief b = brief_of(style, 13);
    const Score s = compose(b);
    const auto plan = sections::arrangement(b);
    std::uint64_t start = 0;
    for (const auto& section : plan) {
      const float from = static_cast<float>(start) * 4.0f;
      const float to = static_cast<float>(start + section.bars) * 4.0f;
      const auto& t = sections::traits(section.kind);
      // Compares presence with the traits in both directions, so a part that plays where it should
      // be silent fails too. Chords are the exception: they must sound in every section.
      EXPECT_EQ(!notes_between(*track_named(s, "Melodía"), from, to).empty(), t.melody);
      EXPECT_FALSE(notes_between(*track_named(s, "Acordes"), from, to).empty());
      EXPECT_EQ(!notes_between(*track_named(s, "Bajo"), from, to).empty(), t.bass);
      EXPECT_EQ(!notes_between(*track_named(s, "Batería"), from, to).empty(), t.drums);
      start += section.bars;
    }
  }
}

// What one section's drums show: a crash on its first beat and a fill in its last bar.
struct DrumExpectation {
  bool crash;
  bool fill;
};

std::vector<DrumExpectation> drum_marks(const Score& s, const std::vector<PlannedSection>& plan) {
  const Track& drums = *track_named(s, "Batería");
  std::vector<DrumExpectation> out;
  std::uint64_t start = 0;
  for (const auto& section : plan) {
    const float from = static_cast<float>(start) * 4.0f;
    const float last_bar = static_cast<float>(start + section.bars - 1) * 4.0f;
    bool crash = false;
    // Pitch 49 is the crash cymbal in the General MIDI drum map.
    for (const ScoreNote* n : notes_between(drums, from, from + 0.001f)) crash = crash || n->pitch == 49;
    // A fill bar holds only its downbeat kick during its first two beats.
    const auto first_half = notes_between(drums, last_bar, last_bar + 2.0f);
    const auto second_half = notes_between(drums, last_bar + 2.0f, last_bar + 4.0f);
    // A fill is recognised by its counts: one note in the first half of the bar and eight in the
    // second. A regular Rock bar has more than one note in its first half, so it is not mistaken
    // for a fill.
    const bool fill = !notes_between(drums, from, from + 4.0f * section.bars).empty() &&
                      first_half.size() == 1 && second_half.size() == 8;
    out.push_back({crash, fill});
    start += section.bars;
  }
  return out;
}

TEST(ComposeTest, RockCrashesAndFills) {
  const Brief b = brief_of(Style::Rock, 17);
  const auto marks = drum_marks(compose(b), sections::arrangement(b));
  // Intro, Verse, Chorus, Verse, Chorus, Bridge, Chorus, Outro.
  const bool crash[] = {false, true, true, false, true, false, true, false};
  // Fills appear only where the next section has drums as well: the chorus leading back to a verse
  // has one, while those before the bridge and the outro do not.
  const bool fill[] = {false, true, true, true, false, false, false, false};
  for (std::size_t i = 0; i < 8; ++i) {
    EXPECT_EQ(marks[i].crash, crash[i]) << i;
    EXPECT_EQ(marks[i].fill, fill[i]) << i;
  }
}

TEST(ComposeTest, AmbientDrumsOnlyInVerses) {
  Brief b = brief_of(Style::Ambient, 19);
  // Both verses are followed by a section without drums, the bridge or the outro, so neither ends
  // in a fill.
  const auto marks = drum_marks(compose(b), sections::arrangement(b));
  // Intro, Verse, Bridge, Verse, Outro.
  const bool crash[] = {false, true, false, true, false};
  for (std::size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(marks[i].crash, crash[i]) << i;
    EXPECT_FALSE(marks[i].fill) << i;
  }
  // Read from a prompt without drum words, an ambient brief has no drum track.
  const Score from_prompt = compose(Brief::from_prompt("ambient drone", 19));
  EXPECT_EQ(track_named(from_prompt, "Batería"), nullptr);
  EXPECT_EQ(from_prompt.tracks.size(), 3u);
}

TEST(ComposeTest, ChorusIsAFourthHigherAndKeyStays) {
  Brief b = brief_of(Style::Pop, 23);
  const Score s = compose(b);
  const Scale c_major = Scale::major(PitchClass::C);
  // F major is C major moved up 5 semitones, which is what the chorus transposition must produce,
  // while the score keeps its single key of C.
  const Scale f_major = Scale::major(PitchClass::F);
  EXPECT_EQ(s.key, c_major);
  const auto plan = sections::arrangement(b);
  std::uint64_t start = 0;
  for (const auto& section : plan) {
    const float from = static_cast<float>(start) * 4.0f;
    const float to = static_cast<float>(start + section.bars) * 4.0f;
    const bool chorus = section.kind == SectionKind::Chorus;
    // Drums are left out because their pitches choose percussion sounds and have nothing to do
    // with a scale.
    for (const char* name : {"Melodía", "Acordes", "Bajo"}) {
      for (const ScoreNote* n : notes_between(*track_named(s, name), from, to)) {
        EXPECT_TRUE((chorus ? f_major : c_major).contains(Pitch{n->pitch})) << name << " " << n->start;
      }
    }
    if (chorus) {
      // The melody range C5..G6 moves up to F5..C7.
      for (const ScoreNote* n : notes_between(*track_named(s, "Melodía"), from, to)) {
        // 72 + 5 = 77 at the bottom and 91 + 5 = 96 at the top.
        EXPECT_GE(n->pitch, 77);
        EXPECT_LE(n->pitch, 96);
      }
    }
    start += section.bars;
  }
}

TEST(ComposeTest, InvariantsAcrossBriefs) {
  for (const Style style : melvo_genesis::brief::kAllStyles) {
    for (const Mood mood : melvo_genesis::brief::kAllMoods) {
      for (const ScaleKind kind : {ScaleKind::Major, ScaleKind::Minor}) {
        // Gives each pair of style and mood its own seed; the major and minor runs share it. Six
        // bars make the half sections 3 bars long.
        Brief b = brief_of(style, static_cast<std::uint64_t>(style) * 100 + static_cast<std::uint64_t>(mood), 6);
        b.mood = mood;
        b.scale = kind;
        b.root = PitchClass::Gs;
        const Score s = compose(b);
        const float end = static_cast<float>(sections::total_bars(sections::arrangement(b))) * 4.0f;
        for (const Track& t : s.tracks) {
          for (const ScoreNote& n : t.notes) {
            EXPECT_LE(n.pitch, 127);
            EXPECT_GE(n.velocity, 1);
            EXPECT_LE(n.velocity, 127);
            EXPECT_GT(n.duration, 0.0f);
            EXPECT_GE(n.start, 0.0f);
            // The small allowance absorbs float rounding for notes that end exactly with the song.
            EXPECT_LE(n.start + n.duration, end + 0.001f) << t.name;
          }
          for (std::size_t i = 1; i < t.notes.size(); ++i) {
            EXPECT_LE(t.notes[i - 1].start, t.notes[i].start);
          }
        }
        // The bass plays the chord roots at octave 2 and their fifths.
        for (const ScoreNote& n : track_named(s, "Bajo")->notes) {
          EXPECT_GE(n.pitch, 36);
          // The highest root at octave 2 is 47; a fifth adds 7 and the chorus transposition 5, so
          // 59 is the limit.
          EXPECT_LE(n.pitch, 47 + 7 + 5);
        }
      }
    }
  }
}

TEST(ComposeTest, DeterministicAndSeedSensitive) {
  for (const Style style : melvo_genesis::brief::kAllStyles) {
    const Brief b = brief_of(style, 1234);
    EXPECT_EQ(compose(b), compose(b));
    // Neighbouring seeds must already give different songs in each style.
    EXPECT_NE(compose(b), compose(brief_of(style, 1235)));
  }
}

TEST(ComposeTest, TempoChangesOnlyTheTempo) {
  Brief a = brief_of(Style::Electronica, 8);
  Brief b = a;
  b.tempo_bpm = 150.0f;
  Score sa = compose(a);
  const Score sb = compose(b);
  EXPECT_EQ(sb.tempo_bpm, 150.0f);
  // After aligning the one field that may differ, the whole scores must be equal, so tempo cannot
  // influence a note or a marker.
  sa.tempo_bpm = 150.0f;
  EXPECT_EQ(sa, sb);
}

TEST(ComposeTest, SwitchingAPartOffShiftsTheLaterDraws) {
  Brief all = brief_of(Style::Pop, 29);
  Brief no_melody = all;
  no_melody.parts.melody = false;
  const Score a = compose(all);
  const Score b = compose(no_melody);
  // The progressions are drawn before any part, so the chords do not notice the missing melody.
  // The bass takes its velocity draws after the melody, so without it the bass reads different
  // numbers from the same seed.
  EXPECT_EQ(*track_named(a, "Acordes"), *track_named(b, "Acordes"));
  EXPECT_NE(track_named(a, "Bajo")->notes, track_named(b, "Bajo")->notes);
}

TEST(LiftNotesTest, CopiesMovesAndDrops) {
  Track t;
  t.name = "Melodía";
  t.volume = 0.3f;
  t.mute = true;
  t.pan = 0.5f;
  t.instrument = melvo_genesis::instrument::lead();
  t.add(ScoreNote::make(60, 0.0f, 1.0f, 90));
  t.add(ScoreNote::make(125, 1.0f, 0.5f, 80));
  t.add(ScoreNote::make(3, 2.0f, 0.25f, 70));

  // A shift of zero returns the track whole, with its volume, mute, pan and instrument.
  EXPECT_EQ(lift_notes(t, 0), t);

  // Any other shift used here keeps the name and the notes but puts them on a track with default
  // settings. The note at 125 would become 130, above the limit of 127, and is dropped rather than
  // clamped; 60 and 3 become 65 and 8.
  const Track up = lift_notes(t, 5);
  EXPECT_EQ(up.name, "Melodía");
  EXPECT_EQ(up.volume, 1.0f);
  EXPECT_FALSE(up.mute);
  EXPECT_EQ(up.pan, 0.0f);
  EXPECT_FALSE(up.instrument);
  ASSERT_EQ(up.notes.size(), 2u);
  EXPECT_EQ(up.notes[0], ScoreNote::make(65, 0.0f, 1.0f, 90));
  EXPECT_EQ(up.notes[1], ScoreNote::make(8, 2.0f, 0.25f, 70));

  // Downwards the low end drops out: 3 - 4 is below 0, while 60 and 125 become 56 and 121.
  const Track down = lift_notes(t, -4);
  ASSERT_EQ(down.notes.size(), 2u);
  EXPECT_EQ(down.notes[0].pitch, 56);
  EXPECT_EQ(down.notes[1].pitch, 121);

  // No pitch in 0..127 can survive a shift of 200 either way, so the result is empty instead of
  // wrapped into eight bits.
  EXPECT_TRUE(lift_notes(t, 200).notes.empty());
  EXPECT_TRUE(lift_notes(t, -200).notes.empty());
}

// Two whole songs pinned note for note: any change in the order of draws shows up here. Setting
// MELVO_GENESIS_WRITE_GOLDEN=1 rewrites the files after a deliberate change.
void check_golden(const Brief& b, const std::string& file) {
  const std::string path = std::string(MELVO_TEST_DATA_DIR) + "/" + file;
  const std::string got = melvo_genesis_test::dump(compose(b));
  // Only the presence of the variable counts, not its value. The file is then read back, so a
  // rewriting run compares the song with what it has just stored.
  if (std::getenv("MELVO_GENESIS_WRITE_GOLDEN") != nullptr) {
    // The temporary stream closes at the end of this statement, so the data is on file before the
    // read below opens it. Binary mode on both sides keeps line endings identical.
    std::ofstream(path, std::ios::binary) << got;
  }
  std::ifstream in(path, std::ios::binary);
  ASSERT_TRUE(in) << path;
  std::stringstream expected;
  expected << in.rdbuf();
  // Comparing inside EXPECT_TRUE reports just the path on failure, not two full song dumps.
  EXPECT_TRUE(got == expected.str()) << "composition differs from " << path;
}

TEST(ComposeTest, GoldenBalladInAMinor) {
  check_golden(Brief::from_prompt("una balada triste en la menor", 1), "balada_la_menor_seed1.txt");
}

TEST(ComposeTest, GoldenFastRock) {
  Brief b = Brief::from_prompt("Fast rock in C# minor", 20260101);
  // Replaces the bar count after parsing, which keeps the golden file short: six full sections of
  // 4 bars and two of 2 make 28 bars.
  b.bars = 4;
  check_golden(b, "rock_do_sostenido_seed20260101.txt");
}

}  // namespace
