/*
 * Estimates tempo by autocorrelating an onset envelope: each lag between the two bounds is scored,
 * and the best one, converted to BPM, is clamped to those bounds; input that is too short, silent
 * or without a hop gives 120.
 */
#include "melvo_escucha/tempo.hpp"

#include <algorithm>
#include <cstddef>
#include <limits>

#include <base/num.hpp>

namespace melvo_escucha::tempo {

float inferir_tempo_en(const dsp::OnsetEnvelope& envelope, float lowest, float highest) {
  const auto& e = envelope.values;
  const std::size_t n = e.size();
  const float c = envelope.hop_seconds;
  if (n < 8 || !(c > 0.0f)) return 120.0f;
  const std::size_t lag_max =
      std::min<std::size_t>(n - 1, base::round_cast<std::size_t>(60.0f / (lowest * c)));
  const std::size_t lag_min =
      std::max<std::size_t>(1, base::round_cast<std::size_t>(60.0f / (highest * c)));
  if (lag_max <= lag_min) return 120.0f;

  float best = -std::numeric_limits<float>::infinity();
  std::size_t best_lag = lag_min;
  for (std::size_t lag = lag_min; lag <= lag_max; ++lag) {
    float sum = 0.0f;
    for (std::size_t i = 0; i + lag < n; ++i) sum += e[i + lag] * e[i];
    // Dividing by the number of products summed keeps long and short lags comparable. On a tie the
    // strict comparison below keeps the shorter lag, hence the faster tempo.
    const float a = sum / static_cast<float>(n - lag);
    if (a > best) {
      best = a;
      best_lag = lag;
    }
  }
  if (!(best > 0.0f)) return 120.0f;
  return base::fclamp(60.0f / (c * static_cast<float>(best_lag)), lowest, highest);
}

float inferir_tempo(const dsp::OnsetEnvelope& envelope) {
  return inferir_tempo_en(envelope, 60.0f, 180.0f);
}

}  // namespace melvo_escucha::tempo
