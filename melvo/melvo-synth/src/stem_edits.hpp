#pragma once
// What the mixdown adds to a track's own render before mixing it: the waveform edits' gains and
// the audio clip, worked out in time that grows with the frames plus the edits.
#include <cstddef>
#include <span>

#include <melvo_core/score.hpp>

namespace melvo_synth::edits {

// Multiplies both samples of every frame of `stereo` (interleaved; frame j is frame offset + j of
// the render, at beat (offset + j) × beats_per_frame) by the layer's gain there, where that
// differs from 1 by more than 0.000000001.
void apply_wave_gain(const melvo_core::score::WaveLayer& layer, float beats_per_frame, std::size_t offset,
                     std::span<float> stereo);

// Adds the mono `clip` into `stereo` from its first frame, which is frame `start` of the render:
// each sample v × gain × w, where w is the layer's gain at the frame (1 without a layer), goes to
// the left side times `left` and to the right side times `right`.
void add_clip(std::span<float> stereo, std::span<const float> clip, float gain, float left, float right,
              const melvo_core::score::WaveLayer* layer, float beats_per_frame, std::size_t start);

}  // namespace melvo_synth::edits
