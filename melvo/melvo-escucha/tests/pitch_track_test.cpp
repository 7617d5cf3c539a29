#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "escucha_support.hpp"
#include "melvo_escucha/pitch_track.hpp"
#include "pitch_track_detail.hpp"

namespace {

using escucha_test::clip_of;
using escucha_test::hum;
using escucha_test::kRate;
using melvo_escucha::pitch_track::tararear_a_notas;
using melvo_escucha::pitch_track::detail::Frame;

TEST(Tararear, UnusableInputGivesNoNotes) {
  const auto tone = hum({69}, 1.0f);
  EXPECT_TRUE(tararear_a_notas(clip_of(tone), 0.0f).empty());
  EXPECT_TRUE(tararear_a_notas(clip_of(tone), -10.0f).empty());
  EXPECT_TRUE(tararear_a_notas(clip_of(tone), std::nanf("")).empty());
  EXPECT_TRUE(tararear_a_notas(clip_of(tone, 0), 120.0f).empty());
  // Under a twentieth of a second.
  EXPECT_TRUE(tararear_a_notas(clip_of(std::vector<float>(tone.begin(), tone.begin() + 2204)), 120.0f)
                  .empty());
  // At 8000 Hz the window stays 2048 samples, longer than 0.1 s of audio.
  EXPECT_TRUE(tararear_a_notas(clip_of(escucha_test::sine(440.0f, 800, 0.5f, 8000), 8000), 120.0f)
                  .empty());
  EXPECT_TRUE(tararear_a_notas(clip_of(std::vector<float>(44100, 0.0f)), 120.0f).empty());
}

TEST(Tararear, SteadyAIsOneNoteOfAboutTwoBeats) {
  const auto notes = tararear_a_notas(clip_of(hum({69}, 1.0f)), 120.0f);
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0].pitch, 69);
  EXPECT_FLOAT_EQ(notes[0].start, 0.0f);
  // (44100 − 2048) / 441 + 1 = 96 frames of 10 ms: 0.96 s, 1.92 beats.
  EXPECT_NEAR(notes[0].duration, 1.92f, 1e-4f);
  // Amplitude 0.5: RMS about 0.354, times 4 × 127 is above 127.
  EXPECT_EQ(notes[0].velocity, 127);
}

TEST(Tararear, SevenFramesMakeANoteAndSixDoNot) {
  const std::size_t w = 2048;
  const std::size_t h = 441;
  const auto seven = escucha_test::sine(330.0f, w + 6 * h, 0.05f);
  const auto six = escucha_test::sine(330.0f, w + 5 * h, 0.05f);
  const auto notes = tararear_a_notas(clip_of(seven), 60.0f);
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0].pitch, 64);
  EXPECT_FLOAT_EQ(notes[0].duration, 0.07f);
  EXPECT_TRUE(tararear_a_notas(clip_of(six), 60.0f).empty());
}

TEST(Tararear, HummedMelodyGivesItsNotesInOrder) {
  const std::vector<int> melody = {60, 64, 67, 72, 71, 69, 65, 62};
  // Half a second per note: one beat at 120 beats per minute.
  const auto notes = tararear_a_notas(clip_of(hum(melody, 0.5f, 0.3f)), 120.0f);
  ASSERT_EQ(notes.size(), melody.size());
  for (std::size_t i = 0; i < melody.size(); ++i) {
    EXPECT_EQ(notes[i].pitch, melody[i]) << i;
    // The window reaches 46 ms ahead, so a note shows up a little early.
    EXPECT_NEAR(notes[i].start, static_cast<float>(i), 0.12f) << i;
    if (i > 0) {
      EXPECT_GE(notes[i].start, notes[i - 1].start + notes[i - 1].duration - 1e-4f);
    }
  }
}

TEST(Tararear, LowAndHighVoicesAndOtherRates) {
  for (const std::uint32_t rate : {16000u, 22050u, 48000u}) {
    const auto notes = tararear_a_notas(clip_of(hum({45, 81}, 0.6f, 0.3f, rate), rate), 100.0f);
    ASSERT_EQ(notes.size(), 2u) << rate;
    EXPECT_EQ(notes[0].pitch, 45) << rate;
    EXPECT_EQ(notes[1].pitch, 81) << rate;
  }
}

TEST(Tararear, OnlyTheFirstTenMinutesAreAnalysed) {
  const std::uint32_t rate = 8000;
  const auto tone = escucha_test::sine(440.0f, rate, 0.5f, rate);
  std::vector<float> soon(5 * rate, 0.0f);
  soon.insert(soon.end(), tone.begin(), tone.end());
  const auto early = tararear_a_notas(clip_of(soon, rate), 60.0f);
  ASSERT_EQ(early.size(), 1u);
  EXPECT_EQ(early[0].pitch, 69);
  std::vector<float> late(630 * rate, 0.0f);
  late.insert(late.end(), tone.begin(), tone.end());
  EXPECT_TRUE(tararear_a_notas(clip_of(late, rate), 60.0f).empty());
}

std::vector<Frame> frames_of(const std::vector<int>& pitches, float level = 0.1f) {
  std::vector<Frame> out;
  for (const int p : pitches) {
    Frame f;
    f.voiced = p >= 0;
    f.pitch = p >= 0 ? static_cast<std::uint8_t>(p) : 0;
    f.rms = level;
    out.push_back(f);
  }
  return out;
}

TEST(TararearFrames, OneFrameGlitchIsSmoothedUnlessBesideSilence) {
  using melvo_escucha::pitch_track::detail::smooth;
  const auto glitch = smooth(frames_of({60, 60, 60, 72, 60, 60, 60, 60}));
  EXPECT_EQ(glitch[3].pitch, 60);
  // The glitch has an unvoiced neighbour: nothing is smoothed around it.
  const auto beside_gap = smooth(frames_of({60, 60, -1, 72, 60, 60}));
  EXPECT_EQ(beside_gap[3].pitch, 72);
  EXPECT_FALSE(beside_gap[2].voiced);
  // The ends keep their pitch; the median uses the unsmoothed neighbours.
  const auto ends = smooth(frames_of({50, 60, 61, 62, 70}));
  EXPECT_EQ(ends[0].pitch, 50);
  EXPECT_EQ(ends[4].pitch, 70);
  EXPECT_EQ(ends[1].pitch, 60);
  EXPECT_EQ(ends[2].pitch, 61);
  EXPECT_EQ(ends[3].pitch, 62);
}

TEST(TararearFrames, SegmentsRunsAndVelocities) {
  using melvo_escucha::pitch_track::detail::segment;
  // 7 frames of 60, 6 frames of 62 (dropped), a gap, 8 frames of 64.
  std::vector<int> pitches(7, 60);
  pitches.insert(pitches.end(), 6, 62);
  pitches.push_back(-1);
  pitches.insert(pitches.end(), 8, 64);
  const auto notes = segment(frames_of(pitches), 441, kRate, 120.0f);
  ASSERT_EQ(notes.size(), 2u);
  EXPECT_EQ(notes[0].pitch, 60);
  EXPECT_FLOAT_EQ(notes[0].start, 0.0f);
  EXPECT_FLOAT_EQ(notes[0].duration, 0.14f);
  EXPECT_EQ(notes[1].pitch, 64);
  EXPECT_FLOAT_EQ(notes[1].start, 14.0f * 0.01f / 0.5f);
  struct Case {
    float rms;
    int velocity;
  };
  for (const Case c : {Case{0.1f, 50}, Case{0.3f, 127}, Case{1.0f, 127}, Case{0.0f, 1}}) {
    const auto one = segment(frames_of(std::vector<int>(7, 60), c.rms), 441, kRate, 120.0f);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].velocity, c.velocity) << c.rms;
  }
}

}  // namespace
