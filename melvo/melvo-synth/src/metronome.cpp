/*
 * Adds short decaying sine clicks on the beats of an interleaved buffer, and can put a count-in of
 * such clicks before a song. Beats are numbered from the buffer's first frame, so a click's place
 * follows from its number alone. The count-in is made by running the same mixing over the new
 * leading frames only.
 */
#include "melvo_synth/metronome.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <base/num.hpp>

namespace melvo_synth::metronome {

namespace {
constexpr float kTwoPi = 6.2831855f;
constexpr float kClickGate = 0.05f;
}  // namespace

void mix_clicks(std::span<float> samples, std::uint32_t sample_rate, std::uint16_t channels, float seconds_per_beat,
                const ClickParams& click, std::uint32_t first_beat, std::optional<std::uint32_t> beat_limit) {
  // Negated so that a NaN spacing is turned away along with one that is too small.
  if (!(seconds_per_beat >= kMinClickSpacing)) return;
  const std::size_t n = std::max<std::size_t>(channels, 1);
  const std::size_t frames = samples.size() / n;
  const float rate = static_cast<float>(sample_rate);
  const float beats_in = std::ceil(static_cast<float>(frames) / rate / seconds_per_beat);
  // One beat more than the length needs, against rounding in the float division; the check on the
  // start frame ends the loop in time.
  std::uint64_t end = static_cast<std::uint64_t>(base::sat_cast<std::uint32_t>(beats_in)) + 1;
  end = std::min<std::uint64_t>(end, std::numeric_limits<std::uint32_t>::max());
  if (beat_limit) {
    // The limit counts from first_beat: first beat 4 with a limit of 8 stops before beat 12. The
    // sum is taken in 64 bits so it cannot wrap.
    const std::uint64_t last = std::min<std::uint64_t>(static_cast<std::uint64_t>(first_beat) + *beat_limit,
                                                       std::numeric_limits<std::uint32_t>::max());
    end = std::min(end, last);
  }
  const std::uint32_t bar = std::max<std::uint32_t>(click.beats_per_bar, 1);
  const float inv_rate = 1.0f / rate;
  const float gate_level = click.envelope.held(kClickGate);
  for (std::uint64_t b = first_beat; b < end; ++b) {
    const float freq = click.frequency(b % bar == 0);
    // Taken from the beat number rather than by adding up spacings, so rounding does not build up:
    // beat 3 at 0.5 s and 48000 Hz starts at frame 72000.
    const float t0 = static_cast<float>(b) * seconds_per_beat;
    const std::size_t s = base::sat_cast<std::size_t>(t0 * rate);
    // Beats only move later, so once one starts past the end so do the rest.
    if (s >= frames) break;
    // A click lasts its gate plus the envelope's release, cut at the buffer's end; clicks closer
    // together than that overlap and add up.
    const std::size_t e =
        std::min(frames, base::sat_cast<std::size_t>(std::ceil((t0 + kClickGate + click.envelope.release) * rate)));
    for (std::size_t k = s; k < e; ++k) {
      const float t = static_cast<float>(k - s) * inv_rate;
      float phase = std::fmod(t * freq, 1.0f);
      if (phase < 0.0f) phase += 1.0f;
      const float value = std::sin(kTwoPi * phase) * click.envelope.level_from(t, kClickGate, gate_level) * click.gain;
      float* frame = samples.data() + k * n;
      for (std::size_t c = 0; c < n; ++c) frame[c] += value;
    }
  }
}

audio::AudioBuffer prepend_count_in(audio::AudioBuffer buffer, float seconds_per_beat, std::uint32_t beats,
                                    const ClickParams& click) {
  const std::size_t n = std::max<std::size_t>(buffer.channels, 1);
  const float span = static_cast<float>(buffer.sample_rate) * (static_cast<float>(beats) * seconds_per_beat);
  // Four beats of 0.5 s at 48000 Hz give 96000 frames; the cap bounds the allocation for extreme
  // tempos or beat counts.
  const std::size_t count_in =
      std::min(base::sat_cast<std::size_t>(std::ceil(span)), renderer::max_render_frames(buffer.sample_rate));
  if (count_in == 0) return buffer;
  std::vector<float> samples(count_in * n + buffer.samples.size(), 0.0f);
  std::copy(buffer.samples.begin(), buffer.samples.end(), samples.begin() + static_cast<std::ptrdiff_t>(count_in * n));
  // The span covers the count-in alone, so the last click's release cannot run into the song. With
  // a spacing too small for clicks, the added frames stay silent.
  mix_clicks(std::span<float>(samples.data(), count_in * n), buffer.sample_rate, buffer.channels, seconds_per_beat,
             click, 0, beats);
  buffer.samples = std::move(samples);
  return buffer;
}

}  // namespace melvo_synth::metronome
