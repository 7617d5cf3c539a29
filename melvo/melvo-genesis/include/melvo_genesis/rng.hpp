#pragma once
// The seeded SplitMix64 generator behind every random choice of generation and continuation.
// Songs depend on the exact values and on the order of draws, so bounded draws take a plain
// remainder (no rejection sampling).
#include <cmath>
#include <cstdint>
#include <iterator>
#include <ranges>
#include <type_traits>

namespace melvo_genesis::rng {

namespace detail {
[[noreturn]] void empty_pick();
}

class Rng {
 public:
  static constexpr std::uint64_t kIncrement = 0x9E3779B97F4A7C15ull;
  static constexpr std::uint64_t kMix1 = 0xBF58476D1CE4E5B9ull;
  static constexpr std::uint64_t kMix2 = 0x94D049BB133111EBull;

  // The state starts one increment past the seed, so the first draw mixes seed + 2 increments.
  constexpr explicit Rng(std::uint64_t seed) noexcept : state_(seed + kIncrement) {}

  constexpr std::uint64_t state() const noexcept { return state_; }

  constexpr std::uint64_t next_u64() noexcept {
    state_ += kIncrement;
    std::uint64_t z = state_;
    z = (z ^ (z >> 30)) * kMix1;
    z = (z ^ (z >> 27)) * kMix2;
    return z ^ (z >> 31);
  }

  // The top 24 bits scaled into [0, 1); 1.0 never occurs.
  constexpr float next_f32() noexcept {
    return static_cast<float>(next_u64() >> 40) * 0x1p-24f;
  }

  // One element chosen by next_u64 modulo the length (one draw). The list must not be empty; an
  // empty one stops the program. A temporary container is refused, as the reference would dangle.
  template <std::ranges::random_access_range R>
    requires std::ranges::sized_range<R> &&
             (std::ranges::borrowed_range<R> || std::is_lvalue_reference_v<R>)
  constexpr std::ranges::range_reference_t<R> pick(R&& list) {
    const auto len = static_cast<std::uint64_t>(std::ranges::size(list));
    if (len == 0) detail::empty_pick();
    const auto index = static_cast<std::ranges::range_difference_t<R>>(next_u64() % len);
    return std::ranges::begin(list)[index];
  }

  // Always draws u = next_f32 and returns u < p clamped to 0..1; a NaN p gives false.
  constexpr bool chance(float p) noexcept {
    const float u = next_f32();
    if (std::isnan(p)) return false;
    const float clamped = p < 0.0f ? 0.0f : (p > 1.0f ? 1.0f : p);
    return u < clamped;
  }

  // A value in −a..a from next_u64 modulo (2a + 1); 0 without a draw when a <= 0.
  constexpr std::int32_t jitter(std::int32_t a) noexcept {
    if (a <= 0) return 0;
    const std::uint64_t span = 2 * static_cast<std::uint64_t>(a) + 1;
    const auto r = static_cast<std::int64_t>(next_u64() % span);
    return static_cast<std::int32_t>(r - a);
  }

  bool operator==(const Rng&) const = default;

 private:
  std::uint64_t state_;
};

}  // namespace melvo_genesis::rng
