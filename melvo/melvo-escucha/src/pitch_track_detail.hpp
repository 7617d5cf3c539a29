#pragma once
// The frame stages of the hummed-melody converter, open to tests that build frame lists directly.
#include <cstddef>
#include <cstdint>
#include <vector>

#include <melvo_core/score.hpp>

namespace melvo_escucha::pitch_track::detail {

struct Frame {
  bool voiced = false;
  std::uint8_t pitch = 0;  // MIDI, meaningful when voiced
  float rms = 0.0f;
};

// Three-frame median of the pitch wherever a frame and both neighbours are voiced.
std::vector<Frame> smooth(const std::vector<Frame>& frames);

// Runs of one voiced pitch lasting at least 70 ms become notes; `hop` samples per frame at
// `sample_rate`, times in beats at `tempo`.
std::vector<melvo_core::score::ScoreNote> segment(const std::vector<Frame>& smoothed,
                                                  std::size_t hop, std::uint32_t sample_rate,
                                                  float tempo);

}  // namespace melvo_escucha::pitch_track::detail
