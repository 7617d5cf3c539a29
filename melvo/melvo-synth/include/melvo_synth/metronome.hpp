#pragma once
// Metronome clicks mixed into a buffer, and a clicked count-in put in front of one.
#include <cstdint>
#include <optional>
#include <span>

#include "melvo_synth/audio.hpp"
#include "melvo_synth/renderer.hpp"

namespace melvo_synth::metronome {

// The sound of a click: a sine shaped by `envelope` over a 0.05 s gate.
struct ClickParams {
  renderer::Envelope envelope;
  float beat_hz = 0.0f;    // ordinary beats
  float accent_hz = 0.0f;  // the first beat of every bar
  float gain = 0.0f;       // peak amplitude
  std::uint8_t beats_per_bar = 4;  // 0 counts as 1

  // The frequency by index: 0 ordinary, 1 accent.
  float frequency(bool accent) const noexcept { return accent ? accent_hz : beat_hz; }

  bool operator==(const ClickParams&) const = default;
};

// Adds a click on every beat from `first_beat` that starts inside the interleaved samples (up to
// `first_beat + beat_limit` when a limit is given), overlap-adding and unclipped. Beats closer
// than kMinClickSpacing seconds give no clicks.
void mix_clicks(std::span<float> samples, std::uint32_t sample_rate, std::uint16_t channels, float seconds_per_beat,
                const ClickParams& click, std::uint32_t first_beat, std::optional<std::uint32_t> beat_limit);

// `beats` beats of clicks in front of the audio, which follows unchanged. The count-in is never
// longer than the longest render (renderer::max_render_frames).
audio::AudioBuffer prepend_count_in(audio::AudioBuffer buffer, float seconds_per_beat, std::uint32_t beats,
                                    const ClickParams& click);

// Beats closer than this (above 6000 beats per minute) are a buzz, not a pulse; clicking them all
// could take unbounded time.
inline constexpr float kMinClickSpacing = 0.01f;

}  // namespace melvo_synth::metronome
