#pragma once
// The score's master effects: a tempo-synchronised echo and a comb and all-pass reverberator.
// Their state is fresh at every call, so no tail carries over, and they never lengthen a buffer.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <stop_token>
#include <vector>

#include <melvo_core/score.hpp>

#include "melvo_synth/audio.hpp"

namespace melvo_synth::effects {

struct CombFilter {
  std::vector<float> buffer;  // the delay line, at least one sample
  std::size_t index = 0;
  float feedback = 0.0f;
  float damping = 0.0f;  // 0 no damping, 1 nothing fed back
  float filter_store = 0.0f;

  // A zeroed line of `length` samples (0 is raised to 1).
  static CombFilter make(std::size_t length, float feedback, float damping);

  float process(float x) noexcept {
    const float y = buffer[index];
    filter_store = damping * filter_store + (1.0f - damping) * y;
    buffer[index] = x + filter_store * feedback;
    if (++index == buffer.size()) index = 0;
    return y;
  }
};

struct AllPass {
  std::vector<float> buffer;  // at least one sample
  std::size_t index = 0;

  static AllPass make(std::size_t length);  // 0 is raised to 1

  float process(float x) noexcept {
    const float v = buffer[index];
    buffer[index] = x + v * 0.5f;
    if (++index == buffer.size()) index = 0;
    return v - x;
  }
};

// round(rate × length ÷ 44100) in 32-bit floats, at least 1.
std::size_t scaled_delay(std::size_t length_at_44100, std::uint32_t sample_rate) noexcept;

// Filter lengths at 44100 Hz, in processing order.
inline constexpr std::size_t kCombLengths[4] = {1116, 1277, 1422, 1557};
inline constexpr std::size_t kAllPassLengths[2] = {556, 441};

// Echo every time_beats beats, each one `feedback` (0..0.95) times the previous, mixed at `mix`
// (at most 1). Does nothing when the delay is 0 frames or the mix is 0 or below.
void apply_master_delay(audio::AudioBuffer& buffer, float seconds_per_beat, const melvo_core::score::DelayParams& params);

// Four damped combs averaged, then two all-passes, per channel; does nothing when the mix is 0 or
// below.
void apply_master_reverb(audio::AudioBuffer& buffer, const melvo_core::score::ReverbParams& params);

// One channel of each effect over an interleaved list of `channels` channels, the others left as
// they are: every channel in turn gives the whole buffer's result, sample for sample, so channels
// may be processed side by side.
void apply_master_delay_channel(std::span<float> samples, std::uint16_t channels, std::uint32_t sample_rate,
                                std::size_t channel, float seconds_per_beat,
                                const melvo_core::score::DelayParams& params);
void apply_master_reverb_channel(std::span<float> samples, std::uint16_t channels, std::uint32_t sample_rate,
                                 std::size_t channel, const melvo_core::score::ReverbParams& params);

// The master delay, then the reverb, over an interleaved stereo list, with the work spread over
// threads: with a thread for each, the delay, each channel's combs and each channel's all-passes
// run side by side as stages over pieces of time, every filter still seeing its samples in order;
// with fewer, one thread runs them piece by piece. The result is
// apply_master_delay then apply_master_reverb, bit for bit, whatever the number of threads.
// `run(count, task)` runs task(0) … task(count − 1) and returns when all have ended, on `width`
// threads at once (tasks may wait for each other when count ≤ width). `before(from, to)`, when
// given, is called once on every piece [from, to) of the frames before the delay reaches it (to
// add the mix's parts there); pieces may be handed to it side by side. `prepare(k, from, to)`, when
// given, is called for every k below `prepares` on every piece in order, each k on one thread at a
// time, and on each piece before `before` sees it (to finish the parts, each running ahead of the
// effects on a thread of its own). Returns the largest magnitude of the result (NaN samples
// ignored), as AudioBuffer::peak gives it. Once `stop` is requested every stage passes over the
// pieces it has not begun: the list is then left unfinished and the result means nothing.
using ChainRunner = std::function<void(std::size_t count, const std::function<void(std::size_t)>& task)>;
float apply_master_chain(std::span<float> stereo, std::uint32_t sample_rate, float seconds_per_beat,
                         const melvo_core::score::DelayParams* delay, const melvo_core::score::ReverbParams* reverb,
                         const ChainRunner& run, std::size_t width,
                         const std::function<void(std::size_t, std::size_t)>& before = {},
                         std::size_t prepares = 0,
                         const std::function<void(std::size_t, std::size_t, std::size_t)>& prepare = {},
                         std::stop_token stop = {});

// Whether apply_master_chain over `frames` frames on `width` threads runs `prepares` finishings on
// threads of their own beside the effects; otherwise it finishes every part before the effects
// start, and parts are better finished while they are made.
bool master_chain_finishes_beside(std::size_t frames, const melvo_core::score::ReverbParams* reverb,
                                  std::size_t width, std::size_t prepares) noexcept;

// The master delay, then the reverb, over an interleaved stereo stream handed over in order, piece
// by piece: the same samples as apply_master_delay then apply_master_reverb over the whole list of
// `frames` frames, without holding it.
class MasterStream {
 public:
  MasterStream(std::uint32_t sample_rate, std::size_t frames, float seconds_per_beat,
               const melvo_core::score::DelayParams* delay, const melvo_core::score::ReverbParams* reverb);
  // Runs the effects over the next `stereo.size() / 2` frames, in place.
  void run(std::span<float> stereo);

 private:
  bool echo_ = false;
  float echo_fb_ = 0.0f;
  float echo_wet_ = 0.0f;
  float echo_dry_ = 0.0f;
  std::size_t echo_at_ = 0;
  std::vector<float> line_;  // the two channels' lines interleaved
  bool reverb_ = false;
  float dry_ = 0.0f;
  float wet_ = 0.0f;
  CombFilter combs_[2][4];
  AllPass passes_[2][2];
};

// The comb feedback and damping the reverb uses for these parameters.
float reverb_feedback(float room_size) noexcept;
float reverb_damping(float damping) noexcept;

}  // namespace melvo_synth::effects
