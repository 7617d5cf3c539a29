/*
 * Pins the short texts and lookups that the describe functions produce for keys, master effects,
 * track automation and notes. Expected strings are compared whole, so a change to a separator, a
 * decimal count or a label fails here. Most cases sit at the edge between a named value and its
 * fallback: a scale, delay time or room size that matches no name must still yield defined text.
 * The tests share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include <melvo_editor_core/describe.hpp>

#include "editor_support.hpp"

namespace {

using melvo_core::pitch::PitchClass;
using melvo_core::scale::Scale;
using melvo_core::score::AutomationLane;
using melvo_core::score::DelayParams;
using melvo_core::score::ReverbParams;
using melvo_core::score::Track;
using namespace melvo_editor_core::describe;
using editor_test::note;

TEST(ClassifyMode, RecognisesTheThreeModesAndNothingElse) {
  struct Row {
    Scale scale;
    KeyMode mode;
  };
  // Major doubles as the fallback. Dorian differs from natural minor only in its sixth step (9
  // against 8) and still lands on Major, as does an empty interval list. The Gs and Fs rows show
  // that the root plays no part.
  const std::vector<Row> rows = {
      {Scale{PitchClass::C, {0, 2, 4, 5, 7, 9, 11}}, KeyMode::Major},
      {Scale{PitchClass::C, {0, 2, 3, 5, 7, 8, 10}}, KeyMode::Minor},
      {Scale{PitchClass::C, {0, 2, 3, 5, 7, 9, 10}}, KeyMode::Major},  // Dorian
      {Scale::pentatonic_major(PitchClass::Gs), KeyMode::Pentatonic},
      {Scale::natural_minor(PitchClass::Fs), KeyMode::Minor},
      {Scale{PitchClass::C, {}}, KeyMode::Major},
      {Scale{PitchClass::C, {0, 2, 4, 7, 9, 9}}, KeyMode::Major},  // not byte for byte pentatonic
  };
  for (const auto& r : rows) EXPECT_EQ(classify_mode(r.scale), r.mode);
}

TEST(KeyModeScale, BuildsEachModeOnTheRoot) {
  EXPECT_EQ(scale(KeyMode::Major, PitchClass::E), Scale::major(PitchClass::E));
  EXPECT_EQ(scale(KeyMode::Minor, PitchClass::E), Scale::natural_minor(PitchClass::E));
  EXPECT_EQ(scale(KeyMode::Pentatonic, PitchClass::E), Scale::pentatonic_major(PitchClass::E));
  EXPECT_EQ(label(KeyMode::Major), "major");
  EXPECT_EQ(label(KeyMode::Minor), "minor");
  EXPECT_EQ(label(KeyMode::Pentatonic), "pent5");
}

TEST(DescribeKey, NameAndMode) {
  EXPECT_EQ(describe_key(std::nullopt), "none");
  EXPECT_EQ(describe_key(Scale::major(PitchClass::C)), "C major");
  EXPECT_EQ(describe_key(Scale::natural_minor(PitchClass::Fs)), "F# minor");
  EXPECT_EQ(describe_key(Scale::pentatonic_major(PitchClass::A)), "A pent5");
  // The intervals {0, 1} match no mode, so the Major fallback reaches the text as well.
  EXPECT_EQ(describe_key(Scale{PitchClass::As, {0, 1}}), "A# major");
}

TEST(DescribeMasterDelay, NamedTimesAndOthers) {
  struct Row {
    float time;
    const char* text;
  };
  // Named times match within a small tolerance: 1.4991 is 0.0009 from 1.5 and reads as dotted 1/4,
  // while 0.6 is too far from 0.5 and prints as beats with two decimals. In the dotted rows the
  // first dot belongs to the name and the second is the separator.
  const std::vector<Row> rows = {
      {0.25f, "1/16 · fb 0.35 · mix 0.25"}, {0.5f, "1/8 · fb 0.35 · mix 0.25"},
      {0.7505f, "1/8· · fb 0.35 · mix 0.25"}, {1.0f, "1/4 · fb 0.35 · mix 0.25"},
      {1.4991f, "1/4· · fb 0.35 · mix 0.25"}, {2.0f, "2.00b · fb 0.35 · mix 0.25"},
      {0.6f, "0.60b · fb 0.35 · mix 0.25"},
  };
  EXPECT_EQ(describe_master_delay(std::nullopt), "off");
  // The streamed time identifies the failing row, since all rows share this one assertion.
  for (const auto& r : rows) EXPECT_EQ(describe_master_delay(DelayParams{r.time, 0.35f, 0.25f}), r.text) << r.time;
}

TEST(DescribeMasterReverb, NamedRoomsAndOthers) {
  EXPECT_EQ(describe_master_reverb(std::nullopt), "off");
  EXPECT_EQ(describe_master_reverb(ReverbParams{0.25f, 0.5f, 0.25f}), "cuarto · damp 0.50 · mix 0.25");
  EXPECT_EQ(describe_master_reverb(ReverbParams{0.5f, 0.5f, 0.25f}), "sala · damp 0.50 · mix 0.25");
  // 0.8505 is close enough to 0.85 to take the name, whereas 0.7 below falls back to the number.
  EXPECT_EQ(describe_master_reverb(ReverbParams{0.8505f, 0.1f, 1.0f}), "catedral · damp 0.10 · mix 1.00");
  EXPECT_EQ(describe_master_reverb(ReverbParams{0.7f, 0.5f, 0.25f}), "room 0.70 · damp 0.50 · mix 0.25");
}

TEST(DescribeTrackAutomation, CountsLanesWithPoints) {
  Track t;
  EXPECT_EQ(describe_track_automation(t), "");
  // A lane that exists but holds no points must read the same as no lane.
  t.volume_automation = AutomationLane{};
  EXPECT_EQ(describe_track_automation(t), "");
  t.pan_automation = AutomationLane{{{1, 0}}};
  EXPECT_EQ(describe_track_automation(t), "p1");
  t.volume_automation = AutomationLane{{{0, 1}, {1, 1}, {2, 1}}};
  t.pan_automation = AutomationLane{{{0, 1}, {1, 1}}};
  EXPECT_EQ(describe_track_automation(t), "v3p2");
  t.pan_automation.reset();
  EXPECT_EQ(describe_track_automation(t), "v3");
}

TEST(FindNoteIdx, FirstExactMatch) {
  // Indices 1 and 2 hold identical notes, so the lookup has to return 1; index 3 differs only in
  // the last argument.
  const std::vector notes = {note(60, 0, 1, 90), note(62, 1, 1, 90), note(62, 1, 1, 90), note(62, 1, 1, 91)};
  EXPECT_EQ(find_note_idx(notes, note(62, 1, 1, 90)), 1u);
  EXPECT_EQ(find_note_idx(notes, note(62, 1, 1, 91)), 3u);
  EXPECT_EQ(find_note_idx(notes, note(61, 1, 1, 90)), std::nullopt);
  EXPECT_EQ(find_note_idx(notes, note(60, 0, 1.0001f, 90)), std::nullopt);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const std::vector with_nan = {note(60, nan, 1, 90)};
  // NaN never equals itself, so a note holding one cannot be found even by an identical copy.
  EXPECT_EQ(find_note_idx(with_nan, note(60, nan, 1, 90)), std::nullopt);
  EXPECT_EQ(find_note_idx({}, note(60, 0, 1, 90)), std::nullopt);
}

}  // namespace
