#include "melvo_synth/audio.hpp"

#include <sys/mman.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <mutex>
#include <utility>

namespace melvo_synth::audio {

AudioBuffer AudioBuffer::silence(std::uint32_t sample_rate, std::size_t frames) {
  return AudioBuffer{std::vector<float>(frames, 0.0f), sample_rate, 1};
}

AudioBuffer AudioBuffer::silence_with_channels(std::uint32_t sample_rate, std::size_t frames,
                                               std::uint16_t channels) {
  const std::uint16_t c = std::max<std::uint16_t>(channels, 1);
  return AudioBuffer{std::vector<float>(frames * c, 0.0f), sample_rate, c};
}

std::size_t AudioBuffer::frames() const noexcept {
  return samples.size() / std::max<std::size_t>(channels, 1);
}

float AudioBuffer::duration_seconds() const noexcept {
  if (sample_rate == 0 || channels == 0) return 0.0f;
  return static_cast<float>(samples.size() / channels) / static_cast<float>(sample_rate);
}

float AudioBuffer::peak() const noexcept {
  float p = 0.0f;
  // A NaN never compares greater, so NaN samples never become the peak.
  for (float s : samples) {
    const float a = std::fabs(s);
    p = a > p ? a : p;
  }
  return p;
}

void AudioBuffer::normalize_if_clipping() noexcept {
  const float p = peak();
  if (!(p > 1.0f)) return;
  const float k = 1.0f / p;
  for (float& s : samples) s *= k;
}

namespace {

std::mutex g_recycled_mutex;
std::vector<float> g_recycled;

// A kept list more than twice the size asked for would keep memory nobody uses.
bool fits(const std::vector<float>& kept, std::size_t count) {
  return kept.capacity() >= count && kept.capacity() / 2 <= count;
}

}  // namespace

std::vector<float> zeroed_samples(std::size_t count) {
  if (count >= kMinSpareSamples) {
    std::vector<float> kept;
    {
      std::lock_guard<std::mutex> lock(g_recycled_mutex);
      if (fits(g_recycled, count)) kept = std::exchange(g_recycled, {});
    }
    if (kept.capacity() > 0) {
      kept.assign(count, 0.0f);
      return kept;
    }
  }
  std::vector<float> v;
  v.reserve(count);
  constexpr std::uintptr_t kHuge = std::uintptr_t{2} << 20;
  const std::size_t bytes = count * sizeof(float);
  if (bytes >= 4 * kHuge) {
    // Only the whole huge pages inside the allocation; the advice is a hint and may be refused.
    const auto begin = reinterpret_cast<std::uintptr_t>(v.data());
    const std::uintptr_t first = (begin + kHuge - 1) & ~(kHuge - 1);
    const std::uintptr_t last = (begin + bytes) & ~(kHuge - 1);
    if (last > first) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
  }
  v.resize(count, 0.0f);
  return v;
}

namespace {

std::mutex g_spare_mutex;
std::vector<float> g_spare;

}  // namespace

void recycle_samples(std::vector<float>&& samples) {
  if (samples.capacity() < kMinSpareSamples) return;
  std::vector<float> old;
  {
    std::lock_guard<std::mutex> lock(g_recycled_mutex);
    old = std::exchange(g_recycled, std::move(samples));
  }
  // `old` is freed here, outside the lock.
}

std::size_t recycled_bytes() noexcept {
  std::lock_guard<std::mutex> lock(g_recycled_mutex);
  return g_recycled.capacity() * sizeof(float);
}

void drop_recycled() noexcept {
  std::vector<float> old;
  {
    std::lock_guard<std::mutex> lock(g_recycled_mutex);
    old = std::exchange(g_recycled, {});
  }
}

void give_back_samples(std::vector<float>&& samples) {
  if (samples.capacity() < kMinSpareSamples) return;
  std::vector<float> old;
  {
    std::lock_guard<std::mutex> lock(g_spare_mutex);
    old = std::exchange(g_spare, std::move(samples));
  }
  // `old` is freed here, outside the lock.
}

std::vector<float> take_samples(std::size_t count) {
  std::vector<float> spare;
  {
    std::lock_guard<std::mutex> lock(g_spare_mutex);
    spare = std::exchange(g_spare, {});
  }
  if (fits(spare, count) && count >= kMinSpareSamples) {
    spare.resize(count);
    return spare;
  }
  spare = {};
  return zeroed_samples(count);
}

const float* spare_data() noexcept {
  std::lock_guard<std::mutex> lock(g_spare_mutex);
  return g_spare.empty() ? nullptr : g_spare.data();
}

void drop_spare() noexcept {
  std::vector<float> old;
  {
    std::lock_guard<std::mutex> lock(g_spare_mutex);
    old = std::exchange(g_spare, {});
  }
}

}  // namespace melvo_synth::audio
