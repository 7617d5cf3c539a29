#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "melvo_synth/effects.hpp"

namespace {

namespace fx = melvo_synth::effects;
namespace ms = melvo_core::score;
using melvo_synth::audio::AudioBuffer;

AudioBuffer impulse(std::size_t frames, std::uint16_t channels, std::uint32_t rate = 44100) {
  AudioBuffer b = AudioBuffer::silence_with_channels(rate, frames, channels);
  for (std::uint16_t c = 0; c < channels; ++c) b.samples[c] = 1.0f;
  return b;
}

TEST(MasterDelay, EchoesOnAMonoImpulse) {
  AudioBuffer b = impulse(100000, 1);
  fx::apply_master_delay(b, 0.5f, ms::DelayParams{1.0f, 0.5f, 0.5f});
  struct Tap {
    std::size_t frame;
    float value;
  };
  const Tap taps[] = {{0, 0.5f}, {1, 0.0f}, {22049, 0.0f}, {22050, 0.5f}, {22051, 0.0f},
                      {44100, 0.25f}, {66150, 0.125f}, {88200, 0.0625f}};
  for (const Tap& t : taps) EXPECT_FLOAT_EQ(b.samples[t.frame], t.value) << "frame " << t.frame;
}

TEST(MasterDelay, StereoChannelsKeepTheirOwnLines) {
  AudioBuffer b = AudioBuffer::silence_with_channels(1000, 10, 2);
  b.samples[0] = 1.0f;  // left at frame 0
  b.samples[5] = 2.0f;  // right at frame 2
  fx::apply_master_delay(b, 1.0f, ms::DelayParams{0.003f, 0.0f, 1.0f});  // 3 frames, wet only
  EXPECT_EQ(b.samples[0], 0.0f);
  EXPECT_EQ(b.samples[6], 1.0f);   // left echo at frame 3
  EXPECT_EQ(b.samples[7], 0.0f);
  EXPECT_EQ(b.samples[11], 2.0f);  // right echo at frame 5
}

TEST(MasterDelay, ParameterEdges) {
  const AudioBuffer original = impulse(50000, 1);
  for (const ms::DelayParams& p : {ms::DelayParams{0.0f, 0.5f, 0.5f}, ms::DelayParams{1.0f, 0.5f, 0.0f},
                                   ms::DelayParams{1.0f, 0.5f, -1.0f}, ms::DelayParams{-2.0f, 0.5f, 0.5f}}) {
    AudioBuffer b = original;
    fx::apply_master_delay(b, 0.5f, p);
    EXPECT_EQ(b, original) << p.time_beats << " " << p.mix;
  }
  // Feedback 3 behaves as 0.95 and mix 2 as 1: only the echoes remain.
  AudioBuffer b = impulse(50000, 1);
  fx::apply_master_delay(b, 0.5f, ms::DelayParams{0.5f, 3.0f, 2.0f});
  EXPECT_EQ(b.samples[0], 0.0f);
  EXPECT_FLOAT_EQ(b.samples[11025], 1.0f);
  EXPECT_FLOAT_EQ(b.samples[22050], 0.95f);
  EXPECT_FLOAT_EQ(b.samples[33075], 0.95f * 0.95f);
}

TEST(MasterDelay, HugeDelayLeavesOnlyTheDrySound) {
  // A delay of about 10^13 frames from a loaded file: the echo would fall after the end, so the
  // buffer is the dry part only, and no line of that size is made.
  AudioBuffer b = impulse(1000, 2);
  b.samples[501] = -0.5f;
  fx::apply_master_delay(b, 60.0f, ms::DelayParams{1e8f, 0.5f, 0.25f});
  EXPECT_FLOAT_EQ(b.samples[0], 0.75f);
  EXPECT_FLOAT_EQ(b.samples[1], 0.75f);
  EXPECT_FLOAT_EQ(b.samples[501], -0.375f);
  // A delay of exactly the buffer's length behaves the same.
  AudioBuffer exact = impulse(1000, 1, 1000);
  exact.samples[999] = 1.0f;
  fx::apply_master_delay(exact, 1.0f, ms::DelayParams{1.0f, 0.5f, 0.25f});
  EXPECT_FLOAT_EQ(exact.samples[0], 0.75f);
  EXPECT_FLOAT_EQ(exact.samples[999], 0.75f);
  // One frame shorter and the echo of frame 0 lands on the last frame.
  AudioBuffer shorter = impulse(1000, 1, 1000);
  fx::apply_master_delay(shorter, 0.999f, ms::DelayParams{1.0f, 0.5f, 0.25f});
  EXPECT_FLOAT_EQ(shorter.samples[999], 0.25f);
}

TEST(MasterDelay, BufferShorterThanAFrameIsUntouched) {
  AudioBuffer b{{0.5f}, 44100, 2};
  fx::apply_master_delay(b, 0.5f, ms::DelayParams{0.0001f, 0.5f, 0.5f});
  EXPECT_EQ(b.samples, std::vector<float>{0.5f});
}

TEST(Reverb, TuningFromParameters) {
  struct Case {
    float room;
    float feedback;
  };
  for (const Case& c : {Case{5.0f, 0.98f}, Case{1.0f, 0.98f}, Case{0.5f, 0.84f}, Case{0.0f, 0.7f},
                        Case{-1.0f, 0.7f}, Case{std::numeric_limits<float>::quiet_NaN(), 0.7f}})
    EXPECT_FLOAT_EQ(fx::reverb_feedback(c.room), c.feedback) << c.room;
  EXPECT_EQ(fx::reverb_damping(2.0f), 1.0f);
  EXPECT_EQ(fx::reverb_damping(-0.5f), 0.0f);
  EXPECT_EQ(fx::reverb_damping(0.3f), 0.3f);
}

TEST(Reverb, FilterLengthsByRate) {
  struct Case {
    std::uint32_t rate;
    std::size_t lengths[6];
  };
  const Case cases[] = {
      {48000, {1215, 1390, 1548, 1695, 605, 480}},
      {44100, {1116, 1277, 1422, 1557, 556, 441}},
      {22050, {558, 639, 711, 778, 278, 221}},  // 22050 × 1557 rounds in 32 bits just below a half,
  };
  for (const Case& c : cases) {
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(fx::scaled_delay(fx::kCombLengths[i], c.rate), c.lengths[i]);
    for (std::size_t i = 0; i < 2; ++i)
      EXPECT_EQ(fx::scaled_delay(fx::kAllPassLengths[i], c.rate), c.lengths[4 + i]);
  }
  for (std::uint32_t rate : {0u, 1u, 44100u, 192000u}) EXPECT_EQ(fx::scaled_delay(0, rate), 1u) << rate;
  EXPECT_EQ(fx::scaled_delay(1116, 0), 1u);
}

TEST(Reverb, FilterSteps) {
  fx::CombFilter comb = fx::CombFilter::make(2, 0.5f, 0.0f);
  EXPECT_EQ(comb.process(1.0f), 0.0f);
  EXPECT_EQ(comb.process(0.0f), 0.0f);
  EXPECT_EQ(comb.process(0.0f), 1.0f);  // the input comes back after the line's length
  EXPECT_EQ(comb.process(0.0f), 0.0f);
  EXPECT_EQ(comb.process(0.0f), 0.5f);  // times the feedback
  fx::AllPass ap = fx::AllPass::make(1);
  EXPECT_EQ(ap.process(1.0f), -1.0f);  // v − x with an empty line
  EXPECT_EQ(ap.process(0.0f), 1.0f);
  EXPECT_EQ(ap.process(0.0f), 0.5f);
  EXPECT_EQ(fx::CombFilter::make(0, 0.5f, 0.0f).buffer.size(), 1u);
}

// The reverb as written frame by frame, with full-length lines, to compare the library against.
void reference_reverb(AudioBuffer& b, const ms::ReverbParams& p) {
  if (p.mix <= 0.0f) return;
  const float wet = std::fmin(p.mix, 1.0f);
  const std::size_t n = std::max<std::size_t>(b.channels, 1);
  std::vector<std::vector<fx::CombFilter>> combs(n);
  std::vector<std::vector<fx::AllPass>> passes(n);
  for (std::size_t c = 0; c < n; ++c) {
    for (std::size_t len : fx::kCombLengths)
      combs[c].push_back(fx::CombFilter::make(fx::scaled_delay(len, b.sample_rate), fx::reverb_feedback(p.room_size),
                                              fx::reverb_damping(p.damping)));
    for (std::size_t len : fx::kAllPassLengths) passes[c].push_back(fx::AllPass::make(fx::scaled_delay(len, b.sample_rate)));
  }
  for (std::size_t k = 0; k < b.samples.size() / n; ++k)
    for (std::size_t c = 0; c < n; ++c) {
      const float x = b.samples[k * n + c];
      float s = 0.0f;
      for (auto& comb : combs[c]) s += comb.process(x);
      s *= 0.25f;
      for (auto& ap : passes[c]) s = ap.process(s);
      b.samples[k * n + c] = x * (1.0f - wet) + s * wet;
    }
}

TEST(Reverb, MatchesTheFrameByFrameAlgorithm) {
  for (std::size_t frames : {1u, 300u, 5000u}) {
    AudioBuffer b = AudioBuffer::silence_with_channels(48000, frames, 2);
    for (std::size_t i = 0; i < b.samples.size(); ++i) b.samples[i] = std::sin(0.01f * static_cast<float>(i * i % 977));
    AudioBuffer expected = b;
    const ms::ReverbParams p{0.6f, 0.3f, 0.4f};
    fx::apply_master_reverb(b, p);
    reference_reverb(expected, p);
    EXPECT_EQ(b, expected) << frames << " frames";
  }
}

TEST(Reverb, OneStereoFrameBecomesTheDryPart) {
  AudioBuffer b{{0.8f, -0.4f}, 44100, 2};
  fx::apply_master_reverb(b, ms::ReverbParams{0.5f, 0.5f, 0.25f});
  EXPECT_FLOAT_EQ(b.samples[0], 0.8f * 0.75f);
  EXPECT_FLOAT_EQ(b.samples[1], -0.4f * 0.75f);
}

TEST(Reverb, MixZeroOrTooShortLeavesTheBuffer) {
  const AudioBuffer original = impulse(100, 2);
  AudioBuffer b = original;
  fx::apply_master_reverb(b, ms::ReverbParams{0.5f, 0.5f, 0.0f});
  EXPECT_EQ(b, original);
  AudioBuffer partial{{0.5f}, 44100, 2};
  fx::apply_master_reverb(partial, ms::ReverbParams{0.5f, 0.5f, 1.0f});
  EXPECT_EQ(partial.samples, std::vector<float>{0.5f});
}

TEST(Reverb, TailRingsAfterTheImpulse) {
  AudioBuffer b = impulse(20000, 1);
  fx::apply_master_reverb(b, ms::ReverbParams{0.8f, 0.2f, 1.0f});
  EXPECT_EQ(b.samples[0], 0.0f);  // wet only, lines still empty
  float tail = 0.0f;
  for (std::size_t k = 1116; k < 20000; ++k) tail = std::fmax(tail, std::fabs(b.samples[k]));
  EXPECT_GT(tail, 0.01f);
}

}  // namespace

// ---- the chain over threads ------------------------------------------------------------------

namespace chain {

std::vector<float> noise(std::size_t frames) {
  std::vector<float> v(2 * frames);
  std::uint32_t seed = 7;
  for (float& x : v) {
    seed = seed * 1664525u + 1013904223u;
    x = static_cast<float>(static_cast<std::int32_t>(seed >> 8) - (1 << 23)) / static_cast<float>(1 << 23) * 0.9f;
  }
  return v;
}

struct Params {
  const char* name;
  std::optional<ms::DelayParams> delay;
  std::optional<ms::ReverbParams> reverb;
};

// Runs tasks on threads of its own, all at once, as a pool at least as wide as the tasks would
// (the chain's stages wait for each other when it is given a width for them).
void run_on_threads(std::size_t count, const std::function<void(std::size_t)>& task) {
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < count; ++i) threads.emplace_back([&, i] { task(i); });
  for (std::thread& t : threads) t.join();
}

void run_in_order(std::size_t count, const std::function<void(std::size_t)>& task) {
  for (std::size_t i = 0; i < count; ++i) task(i);
}

}  // namespace chain

TEST(MasterChain, IsTheDelayThenTheReverbBitForBitOnAnyNumberOfThreads) {
  const chain::Params params[] = {
      {"both", ms::DelayParams{0.75f, 0.35f, 0.25f}, ms::ReverbParams{0.6f, 0.4f, 0.2f}},
      {"reverb alone, room past 1", std::nullopt, ms::ReverbParams{1.5f, 2.0f, 1.5f}},
      {"delay alone, feedback past the cap", ms::DelayParams{0.5f, 1.4f, 0.5f}, std::nullopt},
      {"a delay longer than the song", ms::DelayParams{4000.0f, 0.5f, 0.5f}, ms::ReverbParams{0.2f, 0.1f, 0.6f}},
      {"a delay of no frames", ms::DelayParams{0.0f, 0.5f, 0.5f}, ms::ReverbParams{0.2f, 0.1f, 0.6f}},
      {"silent mixes", ms::DelayParams{0.5f, 0.5f, 0.0f}, ms::ReverbParams{0.5f, 0.5f, -1.0f}},
      {"neither", std::nullopt, std::nullopt},
  };
  // Lengths around the pieces the chain works in (32 768 frames), shorter than a comb, and none.
  const std::size_t lengths[] = {0, 1, 700, 32768, 3 * 32768 + 123, 10 * 32768 + 5};
  for (const chain::Params& p : params) {
    for (std::size_t frames : lengths) {
      for (std::uint32_t rate : {8000u, 48000u}) {
        SCOPED_TRACE(std::string(p.name) + ", " + std::to_string(frames) + " frames at " + std::to_string(rate));
        const std::vector<float> input = chain::noise(frames);
        AudioBuffer expected{input, rate, 2};
        if (p.delay) fx::apply_master_delay(expected, 0.5f, *p.delay);
        if (p.reverb) fx::apply_master_reverb(expected, *p.reverb);
        // One list for every width, written over with the input each time: a fresh one per width
        // was pages the kernel had to clear each time.
        std::vector<float> got;
        for (std::size_t width : {1u, 2u, 3u, 4u, 5u, 7u, 8u, 11u, 16u}) {
          got.assign(input.begin(), input.end());
          const float peak = fx::apply_master_chain(got, rate, 0.5f, p.delay ? &*p.delay : nullptr,
                                                    p.reverb ? &*p.reverb : nullptr,
                                                    width >= 2 ? chain::run_on_threads : chain::run_in_order, width);
          EXPECT_EQ(got, expected.samples) << width << " threads";
          EXPECT_EQ(peak, expected.peak()) << width << " threads";
        }
      }
    }
  }
}

TEST(MasterChain, PartsAddedPieceByPieceAreInPlaceBeforeTheDelayReachesThem) {
  // Songs of one piece, of fewer pieces than the adding runs ahead of the all-passes, and of more,
  // an odd number, with the all-passes (and the adding) on one thread and on two.
  for (const std::size_t frames : {std::size_t{700}, 5 * std::size_t{32768} + 77, 13 * std::size_t{32768} + 5}) {
    SCOPED_TRACE(std::to_string(frames) + " frames");
    const std::vector<float> part = chain::noise(frames);
    const ms::DelayParams delay{0.25f, 0.5f, 0.4f};
    const ms::ReverbParams reverb{0.5f, 0.5f, 0.3f};
    AudioBuffer expected{part, 44100, 2};
    fx::apply_master_delay(expected, 0.5f, delay);
    fx::apply_master_reverb(expected, reverb);
    // The part comes in as three pieces of work made ready in order (as a low-pass would finish
    // them), each to be in place before it is added.
    for (std::size_t width : {1u, 2u, 4u, 5u, 8u, 12u}) {
      std::vector<float> got(2 * frames, 0.0f);
      std::vector<int> seen(frames, 0);
      std::vector<std::vector<float>> ready(3, std::vector<float>(2 * frames, 0.0f));
      std::vector<std::size_t> next(3, 0);
      std::atomic<int> out_of_order{0};
      std::atomic<int> not_ready{0};
      const float peak = fx::apply_master_chain(
          got, 44100, 0.5f, &delay, &reverb, width >= 2 ? chain::run_on_threads : chain::run_in_order, width,
          [&](std::size_t from, std::size_t to) {
            for (std::size_t k = from; k < to; ++k) {
              ++seen[k];
              for (const std::vector<float>& r : ready)
                if (r[2 * k] == 0.0f && part[2 * k] != 0.0f) ++not_ready;
              got[2 * k] += part[2 * k];
              got[2 * k + 1] += part[2 * k + 1];
            }
          },
          3,
          [&](std::size_t j, std::size_t from, std::size_t to) {
            if (from != next[j]) ++out_of_order;
            next[j] = to;
            std::copy(part.begin() + static_cast<std::ptrdiff_t>(2 * from), part.begin() + static_cast<std::ptrdiff_t>(2 * to),
                      ready[j].begin() + static_cast<std::ptrdiff_t>(2 * from));
          });
      EXPECT_EQ(got, expected.samples) << width;
      EXPECT_EQ(peak, expected.peak());
      EXPECT_TRUE(std::all_of(seen.begin(), seen.end(), [](int n) { return n == 1; })) << "every frame once";
      EXPECT_EQ(out_of_order.load(), 0);
      EXPECT_EQ(not_ready.load(), 0) << "a piece was added before it was made ready";
      for (std::size_t j = 0; j < 3; ++j) EXPECT_EQ(next[j], frames);
    }
  }
}

TEST(MasterStream, PieceByPieceIsTheWholeBufferOneChannelAtATimeBitForBit) {
  const chain::Params params[] = {
      {"both", ms::DelayParams{0.25f, 0.35f, 0.25f}, ms::ReverbParams{0.6f, 0.4f, 0.2f}},
      {"reverb alone, room and damping past 1, all wet", std::nullopt, ms::ReverbParams{1.5f, 2.0f, 1.5f}},
      {"reverb alone, no damping", std::nullopt, ms::ReverbParams{0.3f, 0.0f, 0.5f}},
  };
  // Pieces of one frame, a few, about an all-pass, the renderers' pieces, and changing lengths
  // that end anywhere in the filters' lines.
  const std::vector<std::vector<std::size_t>> patterns = {{1}, {3}, {441}, {4096}, {700, 1, 2205, 64, 13, 1557}};
  // Lines cut to the song's length, about a second at 8000 Hz, several seconds at 96 kHz.
  const std::pair<std::size_t, std::uint32_t> lengths[] = {{300, 44100}, {9001, 8000}, {123457, 96000}};
  for (const chain::Params& p : params) {
    const ms::DelayParams* delay = p.delay ? &*p.delay : nullptr;
    const ms::ReverbParams* reverb = p.reverb ? &*p.reverb : nullptr;
    for (const auto& [frames, rate] : lengths) {
      const std::vector<float> input = chain::noise(frames);
      AudioBuffer expected{input, rate, 2};
      if (delay != nullptr) fx::apply_master_delay(expected, 0.5f, *delay);
      fx::apply_master_reverb(expected, *reverb);
      for (const std::vector<std::size_t>& pattern : patterns) {
        SCOPED_TRACE(std::string(p.name) + ", " + std::to_string(frames) + " frames at " + std::to_string(rate) +
                     ", pieces from " + std::to_string(pattern[0]));
        std::vector<float> got = input;
        fx::MasterStream stream(rate, frames, 0.5f, delay, reverb);
        std::size_t at = 0;
        for (std::size_t i = 0; at < frames; ++i) {
          const std::size_t n = std::min(pattern[i % pattern.size()], frames - at);
          stream.run(std::span<float>(got.data() + 2 * at, 2 * n));
          at += n;
        }
        ASSERT_EQ(got.size(), expected.samples.size());
        EXPECT_EQ(std::memcmp(got.data(), expected.samples.data(), got.size() * sizeof(float)), 0);
      }
    }
  }
}
