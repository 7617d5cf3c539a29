// A render steered from a thread of its own (mixdown::Control): its progress climbs with the frames
// made across all the song's tracks, not with the tracks finished, and a stop is noticed inside a
// track's synthesis and leaves nothing of the render running once the call has returned. Through
// the oscillators and the real bank, for the export and for the player.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <stop_token>
#include <vector>

#include <melvo_synth/mixdown.hpp>
#include <melvo_synth/soundfont.hpp>
#include <melvo_synth/soundfont_multi.hpp>

#include "../src/soundfont_plan.hpp"
#include "synth_support.hpp"

namespace {

namespace ms = melvo_core::score;
namespace md = melvo_synth::mixdown;
namespace sd = melvo_synth::soundfont::detail;
using melvo_synth::soundfont_multi::MultiProgramRenderer;

constexpr std::uint32_t kSteeredRate = 44100;

const melvo_synth::soundfont::SharedSoundFont& steered_bank() { return synth_test::timgm6mb(); }

// Twelve tracks sounding from the song's start to its end (40 beats, 20 s), a note on every beat,
// as a real song's tracks do: every track's synthesis spans the song.
ms::Score twelve_tracks() {
  ms::Score s;
  s.tempo_bpm = 120.0f;
  for (int t = 0; t < 12; ++t) {
    ms::Track track;
    track.name = "t" + std::to_string(t);
    for (int b = 0; b < 40; ++b)
      track.add(ms::ScoreNote::make(static_cast<std::uint8_t>(48 + (t * 5 + b) % 24), static_cast<float>(b), 0.9f, 90));
    s.add_track(std::move(track));
  }
  return s;
}

MultiProgramRenderer programs_for(std::size_t tracks) {
  MultiProgramRenderer r(steered_bank(), kSteeredRate);
  for (std::size_t i = 0; i < tracks; ++i) r = std::move(r).with_track_program(i, static_cast<std::uint8_t>(i * 9 % 128));
  return r;
}

struct SteeredCase {
  const char* name;
  bool through_bank;
  bool play;
};
constexpr SteeredCase kSteeredCases[] = {
    {"export through the oscillators", false, false},
    {"export through the bank", true, false},
    {"play through the bank", true, true},
};

// Renders `s` steered by `control` as the case says, on a fresh mixdown of two threads.
bool render_steered(const SteeredCase& c, const ms::Score& s, const MultiProgramRenderer& r, const md::Control& control) {
  md::Mixdown m({2, md::Mixdown::kDefaultCacheBytes});
  const MultiProgramRenderer* b = c.through_bank ? &r : nullptr;
  if (c.play) return m.render_play(s, b, kSteeredRate, md::Playback{}, control).has_value();
  return m.render(s, b, kSteeredRate, control).has_value();
}

// The song's tracks render side by side and end together: a count of finished tracks would tell
// nothing until the end. Told by the frames made, the render's progress takes many values on the
// way, each above the one before.
TEST(SteeredRender, ProgressClimbsWithTheFramesMadeAcrossTheTracks) {
  ASSERT_TRUE(steered_bank());
  const ms::Score s = twelve_tracks();
  const MultiProgramRenderer r = programs_for(s.tracks.size());
  for (const SteeredCase& c : kSteeredCases) {
    SCOPED_TRACE(c.name);
    std::vector<float> seen;
    ASSERT_TRUE(render_steered(c, s, r, md::Control{std::stop_token{}, [&](float f) { seen.push_back(f); }}));
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.front(), 0.0f);
    EXPECT_EQ(seen.back(), 1.0f);
    EXPECT_TRUE(std::adjacent_find(seen.begin(), seen.end(), [](float a, float b) { return !(a < b); }) == seen.end());
    const auto between = std::count_if(seen.begin(), seen.end(), [](float f) { return f > 0.0f && f < 1.0f; });
    EXPECT_GE(between, 32) << "values between the start and the end";
  }
}

// A stop asked for as soon as the synthesis has begun: the render gives nothing, no synthesiser of
// it runs once the call has returned, and the synthesisers stopped inside their tracks, far short
// of the song.
TEST(SteeredRender, AStopInsideATracksSynthesisEndsItAndLeavesNothingRunning) {
  ASSERT_TRUE(steered_bank());
  const ms::Score s = twelve_tracks();
  const MultiProgramRenderer r = programs_for(s.tracks.size());
  const std::uint64_t song = sd::plan_multi(s, r.track_programs, r.default_program, kSteeredRate, r.tail_seconds).total_frames;
  for (const SteeredCase& c : kSteeredCases) {
    if (!c.through_bank) continue;
    SCOPED_TRACE(c.name);
    std::stop_source source;
    const std::uint64_t before = sd::frames_synthesised();
    const bool rendered = render_steered(c, s, r, md::Control{source.get_token(), [&](float f) {
                                                                if (f > 0.0f) source.request_stop();
                                                              }});
    EXPECT_FALSE(rendered);
    EXPECT_EQ(sd::synths_running(), 0u);
    // A synthesiser per track for the player, one for them all for the export; each ends within a
    // few blocks of the stop.
    EXPECT_LT(sd::frames_synthesised() - before, song / 2);
  }
}

bool same_sample_bits(const melvo_synth::audio::AudioBuffer& a, const melvo_synth::audio::AudioBuffer& b) {
  return a.samples.size() == b.samples.size() &&
         std::memcmp(a.samples.data(), b.samples.data(), a.samples.size() * sizeof(float)) == 0;
}

// The export's mixdown keeps no stem and adds each into the mix as soon as it is made (the
// oscillators' plain tracks straight, a window at a time): the bits of a mixdown that keeps them,
// for a song of plain tracks, two tracks alike, a filtered patch, and a waveform edit (every track
// then rendered alone), through the oscillators and the bank.
TEST(SteeredRender, AMixdownThatKeepsNoStemsMixesTheSameBits) {
  ASSERT_TRUE(steered_bank());
  ms::Score plain = twelve_tracks();
  plain.tracks[5] = plain.tracks[2];
  melvo_core::instrument::Patch patch;
  patch.wave = melvo_core::instrument::Wave::Saw;
  patch.cutoff_hz = 900.0f;
  patch.detune_cents = 7.0f;
  plain.tracks[7].instrument = patch;
  ms::Score edited = plain;
  edited.tracks[3].wave = ms::WaveLayer{{ms::Gain{1.0f, 6.0f, 0.25f}}};
  const MultiProgramRenderer r = programs_for(plain.tracks.size());
  for (const ms::Score* s : {&plain, &edited}) {
    for (const bool through_bank : {false, true}) {
      SCOPED_TRACE(testing::Message() << (s == &plain ? "mixed" : "alone") << (through_bank ? ", bank" : ", oscillators"));
      const MultiProgramRenderer* b = through_bank ? &r : nullptr;
      md::Mixdown keeping({2, md::Mixdown::kDefaultCacheBytes});
      md::Mixdown none({2, 0});
      const auto kept = keeping.render(*s, b, kSteeredRate, md::Control{});
      const auto mixed = none.render(*s, b, kSteeredRate, md::Control{});
      ASSERT_TRUE(kept && mixed);
      EXPECT_TRUE(same_sample_bits(*kept, *mixed));
      EXPECT_GT(keeping.stats().entries, 0u);
      EXPECT_EQ(none.stats().entries, 0u);
      EXPECT_EQ(none.stats().bytes, 0u);
    }
  }
}

}  // namespace
