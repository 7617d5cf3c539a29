/*
 * Turns a hummed recording into score notes. Overlapping windows are each given a pitch and a
 * loudness, a median filter removes single-frame pitch jumps, and runs of equal pitch become notes
 * timed in beats. Smoothing has to come before segmentation, because one stray frame would
 * otherwise split a held note in two.
 */
#include "melvo_escucha/pitch_track.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>

#include <base/num.hpp>

#include "melvo_escucha/dsp.hpp"
#include "pitch_track_detail.hpp"

namespace melvo_escucha::pitch_track {

namespace detail {

namespace {

// For 60, 72 and 61 this is max(60, min(72, 61)) = 61.
std::uint8_t median3(std::uint8_t a, std::uint8_t b, std::uint8_t c) {
  return std::max(std::min(a, b), std::min(std::max(a, b), c));
}

}  // namespace

// Reads from the input and writes to the copy, so a corrected frame does not affect the next one.
// The end frames, and frames beside an unvoiced one, keep their pitch.
std::vector<Frame> smooth(const std::vector<Frame>& frames) {
  std::vector<Frame> out = frames;
  for (std::size_t i = 1; i + 1 < frames.size(); ++i) {
    if (frames[i - 1].voiced && frames[i].voiced && frames[i + 1].voiced) {
      out[i].pitch = median3(frames[i - 1].pitch, frames[i].pitch, frames[i + 1].pitch);
    }
  }
  return out;
}

std::vector<melvo_core::score::ScoreNote> segment(const std::vector<Frame>& smoothed,
                                                  std::size_t hop, std::uint32_t sample_rate,
                                                  float tempo) {
  std::vector<melvo_core::score::ScoreNote> notes;
  if (sample_rate == 0) return notes;
  const std::size_t h = hop;
  const std::uint32_t r = sample_rate;
  const std::size_t frame_count = smoothed.size();
  const float frame_seconds = static_cast<float>(h) / static_cast<float>(r);
  const float beat_seconds = 60.0f / tempo;
  std::size_t i = 0;
  while (i < frame_count) {
    if (!smoothed[i].voiced) {
      ++i;
      continue;
    }
    std::size_t end = i + 1;
    while (end < frame_count && smoothed[end].voiced && smoothed[end].pitch == smoothed[i].pitch) {
      ++end;
    }
    const std::size_t len = end - i;
    // In 32-bit floats seven 10 ms frames at 44100 Hz come to exactly the float 0.07.
    if (static_cast<float>(len) * static_cast<float>(h) / static_cast<float>(r) >= 0.07f) {
      float rms_sum = 0.0f;
      for (std::size_t f = i; f < end; ++f) rms_sum += smoothed[f].rms;
      const float mean = rms_sum / static_cast<float>(len);
      // A mean RMS of 0.25 already reaches 127, and the lower bound keeps a very quiet note from
      // getting velocity 0.
      const float vel = base::fclamp(mean * 4.0f * 127.0f, 1.0f, 127.0f);
      melvo_core::score::ScoreNote note;
      note.pitch = smoothed[i].pitch;
      // With 10 ms frames at 120 BPM, frame 50 starts at 0.5 s, which is beat 1.
      note.start = static_cast<float>(i) * frame_seconds / beat_seconds;
      note.duration = static_cast<float>(len) * frame_seconds / beat_seconds;
      note.velocity = base::sat_cast<std::uint8_t>(vel);
      notes.push_back(note);
    }
    // Runs that were too short are skipped as well, leaving a gap instead of joining a neighbour.
    i = end;
  }
  return notes;
}

}  // namespace detail


std::vector<melvo_core::score::ScoreNote> tararear_a_notas(
    const melvo_core::audio_clip::AudioClip& clip, float tempo) {
  std::vector<melvo_core::score::ScoreNote> notes;
  const std::uint32_t r = clip.sample_rate;
  const auto samples = clip.samples.view();
  const std::size_t n = samples.size();
  // Written so that a NaN tempo is rejected too; segment later divides by a value derived from it.
  if (!(tempo > 0.0f) || r == 0 || n < r / 20) return notes;

  const std::size_t h = std::max<std::size_t>(r / 100, 1);
  // At 44100 Hz four hops are 1764 samples, so 2048 applies; at 96000 Hz the window grows to 3840.
  const std::size_t w = std::max<std::size_t>(2048, 4 * h);
  if (n < w) return notes;
  // Counts only windows that fit whole, so subspan below stays in range: 44100 samples at 44100 Hz
  // give 42052 / 441 + 1 = 96 frames.
  const std::size_t frame_count = std::min((n - w) / h + 1, kMaxFrames);

  std::vector<detail::Frame> frames(frame_count);
  for (std::size_t k = 0; k < frame_count; ++k) {
    const auto window = samples.subspan(k * h, w);
    detail::Frame& frame = frames[k];
    // The confidence limit is stricter than yin_pitch's own fallback, which accepts a normalised
    // difference just under 0.5, a confidence of little more than 0.5.
    if (const auto est = dsp::yin_pitch(window, r, 70.0f, 1200.0f, 0.15f);
        est && est->confidence >= 0.6f && est->frequency > 0.0f) {
      // Nearest MIDI note: 440 Hz gives 69 and 220 Hz gives 57.
      const float m = std::round(12.0f * std::log2(est->frequency / 440.0f) + 69.0f);
      if (m >= 0.0f && m <= 127.0f) {
        frame.voiced = true;
        frame.pitch = static_cast<std::uint8_t>(m);
      }
    }
    frame.rms = dsp::rms(window);
  }

  return detail::segment(detail::smooth(frames), h, r, tempo);
}

}  // namespace melvo_escucha::pitch_track
