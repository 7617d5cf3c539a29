/*
 * Checks the metronome's click mixing and count-in against samples worked out independently. Each
 * test builds a buffer, lets mix_clicks add clicks to it or prepend_count_in put them in front,
 * then compares exact frames and values. click_starts finds where clicks begin, and click_value
 * gives the sample expected at an offset from such a start. Most tests use 0.5 seconds a beat at
 * 44100 Hz, so beat n starts at frame n * 22050.
 */
#include <chrono>
#include <cmath>

#include <gtest/gtest.h>

#include "melvo_synth/metronome.hpp"

namespace {

namespace mt = melvo_synth::metronome;
using melvo_synth::audio::AudioBuffer;
using melvo_synth::renderer::Envelope;

// With zero sustain a click falls silent after attack and decay, about 0.041 s or 1808 frames,
// which leaves long silences between beats for click_starts to find.
const mt::ClickParams kPlayback{Envelope{0.001f, 0.04f, 0.0f, 0.08f}, 1500.0f, 2000.0f, 0.35f, 4};

// The value a click of `freq` puts `i` frames after its start.
float click_value(const mt::ClickParams& c, float freq, std::size_t i, std::uint32_t rate) {
  const float t = static_cast<float>(i) * (1.0f / static_cast<float>(rate));
  // The phase is wrapped to one cycle before the sine, which keeps its argument small;
  // EXPECT_FLOAT_EQ allows only 4 ULPs, so the order of the float operations matters.
  return std::sin(6.2831855f * std::fmod(t * freq, 1.0f)) * c.envelope.level(t, 0.05f) * c.gain;
}

// Start frames of the sounding stretches (a stretch ends after `gap` silent frames).
std::vector<std::size_t> click_starts(const std::vector<float>& samples, std::size_t channels, std::size_t gap) {
  std::vector<std::size_t> starts;
  // Starting with a full gap lets a click at the very start of the buffer count.
  std::size_t silent = gap;
  for (std::size_t k = 0; k < samples.size() / channels; ++k) {
    // Only the first channel is read. Frame 0 must be silent, since k - 1 would wrap there. Single
    // zeros inside a click stay below the gap and do not split it.
    if (samples[k * channels] != 0.0f) {
      if (silent >= gap) starts.push_back(k - 1);  // a click's first frame is sin(0) = 0
      silent = 0;
    } else {
      ++silent;
    }
  }
  return starts;
}

TEST(Clicks, PositionsAndAccentsAtOneHundredTwenty) {
  AudioBuffer b = AudioBuffer::silence_with_channels(44100, 44100 * 5, 2);
  mt::mix_clicks(b.samples, 44100, 2, 0.5f, kPlayback, 0, std::nullopt);
  const std::vector<std::size_t> starts = click_starts(b.samples, 2, 1000);
  // Five seconds at 0.5 s a beat hold beats 0 to 9, with accents on 0, 4 and 8.
  ASSERT_EQ(starts.size(), 10u);
  for (std::size_t beat = 0; beat < starts.size(); ++beat) {
    EXPECT_EQ(starts[beat], beat * 22050) << beat;
    const bool accent = beat % 4 == 0;
    const float freq = accent ? 2000.0f : 1500.0f;
    for (std::size_t i : {7u, 40u, 300u}) {
      EXPECT_FLOAT_EQ(b.samples[2 * (starts[beat] + i)], click_value(kPlayback, freq, i, 44100)) << beat;
      EXPECT_EQ(b.samples[2 * (starts[beat] + i)], b.samples[2 * (starts[beat] + i) + 1]);  // every channel
    }
  }
}

TEST(Clicks, SpanAndCutAtTheEnd) {
  // With a sustained click the release is audible, so the span shows in the samples.
  mt::ClickParams held = kPlayback;
  held.envelope.sustain = 1.0f;
  // Beat 3 starts at frame 66150 and has room for only 3000 frames.
  AudioBuffer b = AudioBuffer::silence(44100, 66150 + 3000);
  mt::mix_clicks(b.samples, 44100, 1, 0.5f, held, 0, std::nullopt);
  for (std::size_t start : {0u, 22050u, 44100u}) {
    // The click is held for 0.05 s and released over 0.08 s: 0.13 * 44100 = 5733 frames, so offset
    // 5732 is the last that sounds.
    EXPECT_NE(b.samples[start + 5732], 0.0f) << start;
    EXPECT_EQ(b.samples[start + 5733], 0.0f) << start;
  }
  // The last click starts inside the buffer and is cut at its end.
  EXPECT_NE(b.samples[66150 + 2999], 0.0f);
}

TEST(Clicks, BeatsPerBarZeroAccentsEveryBeat) {
  mt::ClickParams every = kPlayback;
  // Zero must not reach a modulo as the divisor.
  every.beats_per_bar = 0;
  AudioBuffer b = AudioBuffer::silence(44100, 44100 * 2);
  mt::mix_clicks(b.samples, 44100, 1, 0.5f, every, 0, std::nullopt);
  for (std::size_t beat = 0; beat < 4; ++beat)
    EXPECT_FLOAT_EQ(b.samples[beat * 22050 + 40], click_value(every, 2000.0f, 40, 44100)) << beat;
}

TEST(Clicks, FirstBeatAndLimit) {
  AudioBuffer b = AudioBuffer::silence(44100, 44100 * 3);
  // Beats keep their place in the song: starting at beat 2 leaves the first second silent, and the
  // limit of 2 stops before beats 4 and 5, which would still fit.
  mt::mix_clicks(b.samples, 44100, 1, 0.5f, kPlayback, 2, 2);
  EXPECT_EQ(click_starts(b.samples, 1, 1000), (std::vector<std::size_t>{44100, 66150}));
  // Beat 2 of a 4-beat bar is an ordinary beat.
  EXPECT_FLOAT_EQ(b.samples[44100 + 40], click_value(kPlayback, 1500.0f, 40, 44100));

  AudioBuffer none = AudioBuffer::silence(44100, 44100);
  mt::mix_clicks(none.samples, 44100, 1, 0.5f, kPlayback, 5, std::nullopt);  // first beat past the end
  mt::mix_clicks(none.samples, 44100, 1, 0.5f, kPlayback, 0, 0u);
  // First beat plus limit exceeds 32 bits, and a wrapped sum must not bring clicks back into the
  // buffer.
  mt::mix_clicks(none.samples, 44100, 1, 0.5f, kPlayback, 0xFFFFFFFFu, 0xFFFFFFFFu);
  for (float x : none.samples) ASSERT_EQ(x, 0.0f);
}

TEST(Clicks, ClicksOverlapAdd) {
  AudioBuffer b{std::vector<float>(44100, 0.5f), 44100, 1};
  mt::mix_clicks(b.samples, 44100, 1, 0.5f, kPlayback, 0, std::nullopt);
  EXPECT_FLOAT_EQ(b.samples[40], 0.5f + click_value(kPlayback, 2000.0f, 40, 44100));
}

TEST(Clicks, DegenerateTemposEndQuickly) {
  const auto begin = std::chrono::steady_clock::now();
  // At 1e-30 s a beat, stepping through the beats of ten seconds would practically never end;
  // 0.001 s a beat is also too fast to click.
  for (float spb : {0.0f, -1.0f, 1e-30f, 0.001f, std::numeric_limits<float>::quiet_NaN()}) {
    AudioBuffer b = AudioBuffer::silence(44100, 44100 * 10);
    mt::mix_clicks(b.samples, 44100, 1, spb, kPlayback, 0, std::nullopt);
    for (float x : b.samples) ASSERT_EQ(x, 0.0f) << spb;
  }
  // 6000 beats per minute still clicks.
  AudioBuffer fast = AudioBuffer::silence(44100, 4410);
  mt::mix_clicks(fast.samples, 44100, 1, 0.01f, kPlayback, 0, std::nullopt);
  EXPECT_NE(fast.samples[441 + 40], 0.0f);
  EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(30));
}

TEST(CountIn, FourBeatsInFrontOfStereoAudio) {
  AudioBuffer audio{std::vector<float>(2000, 0.25f), 44100, 2};
  // One differing right-channel sample would expose swapped or shifted channels.
  audio.samples[1] = -0.5f;
  // Copied first because the buffer is moved from in the next statement.
  const std::vector<float> original = audio.samples;
  const AudioBuffer out = mt::prepend_count_in(std::move(audio), 0.5f, 4, kPlayback);
  // Four beats are 88200 frames, or 176400 interleaved samples, ahead of the 2000 of the audio.
  ASSERT_EQ(out.samples.size(), 176400u + 2000u);
  EXPECT_EQ(out.channels, 2);
  EXPECT_EQ(out.sample_rate, 44100u);
  const std::vector<float> head(out.samples.begin(), out.samples.begin() + 176400);
  EXPECT_EQ(click_starts(head, 2, 1000), (std::vector<std::size_t>{0, 22050, 44100, 66150}));
  EXPECT_FLOAT_EQ(head[2 * 40], click_value(kPlayback, 2000.0f, 40, 44100));
  EXPECT_FLOAT_EQ(head[2 * (22050 + 40)], click_value(kPlayback, 1500.0f, 40, 44100));
  EXPECT_EQ(std::vector<float>(out.samples.begin() + 176400, out.samples.end()), original);
}

TEST(CountIn, ZeroBeatsAddsNothing) {
  AudioBuffer audio{{0.1f, 0.2f, 0.3f}, 48000, 1};
  const AudioBuffer out = mt::prepend_count_in(audio, 0.5f, 0, kPlayback);
  EXPECT_EQ(out, audio);
}

TEST(CountIn, NeverLongerThanTheLongestRender) {
  // A rate of 100 Hz keeps the capped count-in small: 1800 s make 180000 samples, followed by the
  // one of the audio.
  AudioBuffer audio{{0.1f}, 100, 1};
  const AudioBuffer out = mt::prepend_count_in(audio, 60.0f, 0xFFFFFFFFu, kPlayback);
  EXPECT_EQ(out.samples.size(), 1800u * 100u + 1u);
  EXPECT_EQ(out.samples.back(), 0.1f);
}

}  // namespace
