#pragma once
// Numeric helpers shared by every library: casts that never hit undefined behaviour, rounding
// half away from zero, and min/max/clamp that ignore a NaN operand like fminf/fmaxf.
#include <cmath>
#include <concepts>
#include <limits>

namespace base {

// Float to integer: NaN gives 0, values below the type's range give its minimum (0 for unsigned
// types, so negatives give 0), values above it give its maximum; the fraction is truncated.
template <std::integral T, std::floating_point F>
constexpr T sat_cast(F x) noexcept {
  if (std::isnan(x)) return 0;
  constexpr long double lo = static_cast<long double>(std::numeric_limits<T>::min());
  constexpr long double hi = static_cast<long double>(std::numeric_limits<T>::max());
  const long double v = static_cast<long double>(x);
  if (v <= lo) return std::numeric_limits<T>::min();
  if (v >= hi) return std::numeric_limits<T>::max();
  return static_cast<T>(v);
}

// Rounding to the nearest integer value, halves away from zero (2.5 -> 3, -2.5 -> -3).
inline float round_half_away(float x) noexcept { return std::round(x); }
inline double round_half_away(double x) noexcept { return std::round(x); }

// Rounds and converts in one step with the saturating rules of sat_cast.
template <std::integral T, std::floating_point F>
constexpr T round_cast(F x) noexcept {
  return sat_cast<T>(std::round(x));
}

// min/max where a NaN operand is ignored (the other one is returned).
inline float fmin(float a, float b) noexcept { return std::fmin(a, b); }
inline float fmax(float a, float b) noexcept { return std::fmax(a, b); }
inline double fmin(double a, double b) noexcept { return std::fmin(a, b); }
inline double fmax(double a, double b) noexcept { return std::fmax(a, b); }

// fmin(fmax(x, lo), hi): a NaN x gives lo.
inline float fclamp(float x, float lo, float hi) noexcept { return std::fmin(std::fmax(x, lo), hi); }
inline double fclamp(double x, double lo, double hi) noexcept { return std::fmin(std::fmax(x, lo), hi); }

}  // namespace base
