#include "play_sum.hpp"

#include <cmath>
#include <cstring>
#include <limits>
#include <new>

#include "pages.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace melvo_synth::play_sum {

namespace {

constexpr float kLimit = static_cast<float>(kSumPeakLimit);

// round(v) to the nearest step, ties to even, as the vector conversion rounds in the default mode.
inline std::uint32_t step_of(float v) noexcept {
  return static_cast<std::uint32_t>(static_cast<std::int32_t>(std::lrintf(v * kSumScale)));
}

}  // namespace

float add_quantised(std::uint32_t* sum, const float* x, std::size_t n, float scale, bool subtract) noexcept {
  float peak = 0.0f;
  bool bad = false;
  std::size_t j = 0;
#if defined(__SSE2__)
  const __m128 sc = _mm_set1_ps(scale);
  const __m128 steps = _mm_set1_ps(kSumScale);
  const __m128 limit = _mm_set1_ps(kLimit);
  const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
  __m128 top = _mm_setzero_ps();
  __m128i fine = _mm_set1_epi32(-1);
  for (; j + 4 <= n; j += 4) {
    const __m128 v = _mm_loadu_ps(x + j);
    const __m128 a = _mm_and_ps(v, magnitude);
    const __m128 ok = _mm_cmplt_ps(a, limit);  // false for a NaN
    fine = _mm_and_si128(fine, _mm_castps_si128(ok));
    top = _mm_max_ps(top, _mm_and_ps(a, ok));
    const __m128i q = _mm_and_si128(_mm_cvtps_epi32(_mm_mul_ps(_mm_mul_ps(v, sc), steps)), _mm_castps_si128(ok));
    __m128i* at = reinterpret_cast<__m128i*>(sum + j);
    const __m128i s = _mm_loadu_si128(at);
    _mm_storeu_si128(at, subtract ? _mm_sub_epi32(s, q) : _mm_add_epi32(s, q));
  }
  alignas(16) float lanes[4];
  _mm_store_ps(lanes, top);
  for (float l : lanes) peak = l > peak ? l : peak;
  bad = _mm_movemask_epi8(fine) != 0xFFFF;
#endif
  for (; j < n; ++j) {
    const float a = std::fabs(x[j]);
    if (!(a < kLimit)) {
      bad = true;
      continue;
    }
    peak = a > peak ? a : peak;
    const std::uint32_t q = step_of(x[j] * scale);
    sum[j] = subtract ? sum[j] - q : sum[j] + q;
  }
  return bad ? std::numeric_limits<float>::infinity() : peak;
}

void add_rescaled(std::uint32_t* sum, const float* x, std::size_t n, float k) noexcept {
  for (std::size_t j = 0; j < n; ++j) sum[j] += step_of(x[j] * k) - step_of(x[j]);
}

void dequantise(const std::uint32_t* sum, float* out, std::size_t n) noexcept {
  constexpr float kStep = 1.0f / kSumScale;
  for (std::size_t j = 0; j < n; ++j) out[j] = static_cast<float>(static_cast<std::int32_t>(sum[j])) * kStep;
}

Words zeroed_words(std::size_t n, std::size_t room) {
  room = room < n ? n : room;
  void* p = std::calloc(room == 0 ? 1 : room, sizeof(std::uint32_t));
  if (p == nullptr) throw std::bad_alloc();
  // A song-long sum: calloc leaves the kernel's zeros as they are, and its pages are asked for as
  // the sample lists' are, rather than faulted in one small page at a time by the first adds.
  audio::detail::ask_pages(p, n * sizeof(std::uint32_t), true);
  return Words(static_cast<std::uint32_t*>(p));
}

}  // namespace melvo_synth::play_sum
