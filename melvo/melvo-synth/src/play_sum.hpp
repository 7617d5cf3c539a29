#pragma once
// The player's dry mix kept between renders as an exact sum: every track's contribution is
// rounded to a step of 2^-24 (quantisation at −144 dBFS a track) and added as a 32-bit integer with
// wrap-around arithmetic. Integer sums do not depend on the order they are made in, so a track's
// old contribution can be taken out again exactly, and a sum updated after edits holds the same
// bits as one made from nothing, on any number of threads. As long as the true sum stays within
// ±128 (the contributions' peaks together below kSumPeakLimit) it is what wrapped along the way.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace melvo_synth::play_sum {

// 2^24 steps per unit.
inline constexpr float kSumScale = 16777216.0f;
// The contributions' peaks together stay below this, well inside the ±128 an int32 holds.
inline constexpr double kSumPeakLimit = 120.0;

// Adds (or, with `subtract`, takes away) round(x × scale × 2^24) for the n samples x into `sum`.
// Returns the largest |x| seen; a sample that is not a number or not below kSumPeakLimit makes the
// result infinite (that sample is left out: the caller drops the sum).
float add_quantised(std::uint32_t* sum, const float* x, std::size_t n, float scale, bool subtract) noexcept;

// Adds round(x × k × 2^24) − round(x × 2^24): a contribution added unscaled becomes the one scaled
// by k (a one-track render scaled down when it clips).
void add_rescaled(std::uint32_t* sum, const float* x, std::size_t n, float k) noexcept;

// out[j] = sum[j] as a signed integer × 2^-24.
void dequantise(const std::uint32_t* sum, float* out, std::size_t n) noexcept;

// n zeroed words, from memory the kernel clears (in huge pages faulted in side by side for a
// long list), in a list of `room` words (at least n) whose words past n cost nothing until written.
struct FreeWords {
  void operator()(std::uint32_t* p) const noexcept { std::free(p); }
};
using Words = std::unique_ptr<std::uint32_t[], FreeWords>;
Words zeroed_words(std::size_t n, std::size_t room = 0);

}  // namespace melvo_synth::play_sum
