#pragma once
// The arrangement overview's picture of a track's sound.
#include <cstddef>
#include <melvo_core/score.hpp>
#include <vector>

namespace melvo_app_vistral::overview {

// Number of peak values in a track's waveform picture.
inline constexpr std::size_t kOndaBins = 1600;

// One track rendered alone (neither muted nor soloed) at 16 kHz — its notes through the
// oscillators, its clip resampled and shifted — with its waveform edits applied, folded into
// 1600 bins of the largest absolute sample, left to right, and scaled so the largest bin is 1.
// Always 1600 values; zeros when there is nothing to draw or the index is past the tracks.
// A shifted clip is taken from the process's clip cache, so an unchanged clip is shifted once.
std::vector<float> compute_onda_peaks(const melvo_core::score::Score& score, std::size_t track_index);

}  // namespace melvo_app_vistral::overview
