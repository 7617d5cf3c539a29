#pragma once
// Pieces of the YIN estimator that tests look at directly.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>

namespace melvo_escucha::dsp::detail {

// The lags YIN examines for a window of n samples, inclusive; absent when the range is empty or
// the arguments are unusable.
std::optional<std::pair<std::size_t, std::size_t>> yin_lag_range(std::size_t n,
                                                                 std::uint32_t sample_rate,
                                                                 float lowest_hz,
                                                                 float highest_hz);

}  // namespace melvo_escucha::dsp::detail
