#include "melvo_synth/audio.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <span>
#include <thread>
#include <utility>
#include <vector>

#include "melvo_synth/parallel.hpp"
#include "pages.hpp"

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

namespace {

// Four samples at a time: every magnitude is +0 or above, so the largest is the same value whatever
// order they are compared in, and a NaN never compares greater. With `bad`, also whether some
// sample's exponent bits are all set (an infinity or a NaN).
float peak_scan(std::span<const float> samples, float peak, bool* bad) noexcept {
  typedef float Lanes __attribute__((vector_size(16)));
  typedef std::int32_t Mask __attribute__((vector_size(16)));
  constexpr std::int32_t kExponent = 0x7F800000;
  const float* x = samples.data();
  const std::size_t n = samples.size();
  std::size_t i = 0;
  std::int32_t most = 0;  // the largest exponent field seen
  if (n >= 4) {
    Lanes p = {peak, peak, peak, peak};
    Mask m = {0, 0, 0, 0};
    const Mask magnitude = {0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF};
    const Mask exponent = {kExponent, kExponent, kExponent, kExponent};
    for (; i + 4 <= n; i += 4) {
      Lanes v;
      std::memcpy(&v, x + i, sizeof v);
      const Lanes a = reinterpret_cast<Lanes>(reinterpret_cast<Mask>(v) & magnitude);
      const Mask larger = a > p;
      p = reinterpret_cast<Lanes>((larger & reinterpret_cast<Mask>(a)) | (~larger & reinterpret_cast<Mask>(p)));
      if (bad != nullptr) {
        const Mask e = reinterpret_cast<Mask>(v) & exponent;
        m = e > m ? e : m;
      }
    }
    for (int j = 0; j < 4; ++j) {
      peak = p[j] > peak ? p[j] : peak;
      most = std::max(most, m[j]);
    }
  }
  for (; i < n; ++i) {
    const float a = std::fabs(x[i]);
    peak = a > peak ? a : peak;
    std::int32_t v;
    std::memcpy(&v, x + i, sizeof v);
    most = std::max(most, v & kExponent);
  }
  if (bad != nullptr) *bad = most == kExponent;
  return peak;
}

}  // namespace

float peak_of(std::span<const float> samples, float peak) noexcept { return peak_scan(samples, peak, nullptr); }

bool clear_non_finite(std::span<float> samples) noexcept {
  bool bad = false;
  peak_scan(samples, 0.0f, &bad);
  if (!bad) return false;
  for (float& s : samples) {
    if (!std::isfinite(s)) s = 0.0f;
  }
  return true;
}

float clear_non_finite_and_peak(std::span<float> samples) noexcept {
  bool bad = false;
  const float p = peak_scan(samples, 0.0f, &bad);
  if (!bad) return p;
  clear_non_finite(samples);
  return peak_of(samples);
}

namespace {

void normalize(std::span<float> samples) noexcept {
  bool bad = false;
  float p = peak_scan(samples, 0.0f, &bad);
  if (bad && clear_non_finite(samples)) p = peak_of(samples);
  if (!(p > 1.0f)) return;
  const float k = 1.0f / p;
  for (float& s : samples) s *= k;
}

}  // namespace

float AudioBuffer::peak() const noexcept { return peak_of(samples); }

void AudioBuffer::normalize_if_clipping() noexcept { normalize(samples); }

void normalize_if_clipping(PartSamples& samples) noexcept { normalize(samples); }

void normalize_if_clipping(std::span<float> samples) noexcept { normalize(samples); }

namespace {

std::mutex g_recycled_mutex;
PartSamples g_recycled;

// A kept list more than twice the size asked for would keep memory nobody uses.
template <typename List>
bool fits(const List& kept, std::size_t count) {
  return kept.capacity() >= count && kept.capacity() / 2 <= count;
}

// Bytes below which one thread does a list's page work alone: a thread costs far less than
// touching this much, and the lists of short songs are made several at once anyway.
constexpr std::size_t kBytesPerThread = std::size_t{32} << 20;
constexpr std::uintptr_t kHuge = std::uintptr_t{2} << 20;

// Runs work(from, to) over [0, bytes) cut at huge-page edges of `base`, on as many threads as
// the size is worth and the process may use: one core clears or writes only a fraction of what
// the memory takes, so a song-long list is made several times faster side by side.
template <typename Work>
void side_by_side(std::uintptr_t base, std::size_t bytes, const Work& work) {
  const std::size_t threads = std::min(parallel::processors(), std::max<std::size_t>(bytes / kBytesPerThread, 1));
  if (threads <= 1) {
    work(0, bytes);
    return;
  }
  const std::size_t share = bytes / threads;
  const auto edge = [&](std::size_t t) -> std::size_t {
    if (t >= threads) return bytes;
    // Up to the next huge page of the list, so no two threads split one.
    const std::uintptr_t at = (base + t * share + kHuge - 1) & ~(kHuge - 1);
    return std::min<std::size_t>(at - base, bytes);
  };
  std::vector<std::jthread> helpers;
  helpers.reserve(threads - 1);
  for (std::size_t t = 1; t < threads; ++t) helpers.emplace_back([&, t] { work(edge(t), edge(t + 1)); });
  work(0, edge(1));
}

// Zeros over every sample of `v`.
void zero(PartSamples& v) {
  float* data = v.data();
  side_by_side(reinterpret_cast<std::uintptr_t>(data), v.size() * sizeof(float),
               [data](std::size_t from, std::size_t to) {
                 std::fill(data + from / sizeof(float), data + to / sizeof(float), 0.0f);
               });
}

}  // namespace

void detail::ask_pages(const void* data, std::size_t bytes, bool fault_in) {
  if (bytes < 4 * kHuge) return;
  const auto begin = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t first = (begin + kHuge - 1) & ~(kHuge - 1);
  const std::uintptr_t last = (begin + bytes) & ~(kHuge - 1);
  if (last <= first) return;
  ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
  if (!fault_in) return;
  // One huge page per call: the call holds the process's map of memory the whole time it
  // faults pages in, and the window's thread waits behind it for any mapping of its own (a font, a
  // locale's module: a key press on a 30-minute song's export waited 0.6 s).
  static constexpr std::size_t kPopulateStep = kHuge;
  side_by_side(first, last - first, [first](std::size_t from, std::size_t to) {
    for (std::size_t at = from; at < to; at += kPopulateStep)
      ::madvise(reinterpret_cast<void*>(first + at), std::min(kPopulateStep, to - at), MADV_POPULATE_WRITE);
  });
}

std::vector<float> zeroed_samples(std::size_t count) {
  std::vector<float> v;
  v.reserve(count);
  detail::ask_pages(v.data(), count * sizeof(float), true);
  v.resize(count, 0.0f);
  return v;
}

std::vector<float> reserved_samples(std::size_t count) {
  std::vector<float> v;
  v.reserve(count);
  detail::ask_pages(v.data(), count * sizeof(float), false);
  return v;
}

std::size_t release_samples(float* data, std::size_t from, std::size_t to) noexcept {
  if (to <= from) return from;
  static const std::uintptr_t page = [] {
    const long size = ::sysconf(_SC_PAGESIZE);
    return size > 0 ? static_cast<std::uintptr_t>(size) : std::uintptr_t{4096};
  }();
  const auto begin = reinterpret_cast<std::uintptr_t>(data + from);
  const auto end = reinterpret_cast<std::uintptr_t>(data + to);
  const std::uintptr_t first = (begin + page - 1) & ~(page - 1);
  const std::uintptr_t last = end & ~(page - 1);
  if (last <= first) return from;
  if (::madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED) != 0) return from;
  return static_cast<std::size_t>(reinterpret_cast<float*>(last) - data);
}

PartSamples part_samples(std::size_t count) {
  if (count >= kMinSpareSamples) {
    PartSamples kept;
    {
      std::lock_guard<std::mutex> lock(g_recycled_mutex);
      if (fits(g_recycled, count)) kept = std::exchange(g_recycled, {});
    }
    if (kept.capacity() > 0) {
      // Not fresh: every sample, old or grown into, is zeroed side by side.
      kept.resize(count);
      zero(kept);
      return kept;
    }
  }
  PartSamples v;
  v.reserve(count);
  detail::ask_pages(v.data(), count * sizeof(float), true);
  // The reserved memory is the system's zeros; growing into it writes nothing.
  v.resize(count);
  return v;
}

namespace {

std::mutex g_spare_mutex;
std::vector<float> g_spare;

}  // namespace

void recycle_samples(PartSamples&& samples) {
  if (samples.capacity() < kMinSpareSamples) return;
  PartSamples old;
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
  PartSamples old;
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

std::vector<float> take_spare(std::size_t count) {
  std::vector<float> spare;
  {
    std::lock_guard<std::mutex> lock(g_spare_mutex);
    if (!fits(g_spare, count) || count < kMinSpareSamples) return spare;
    spare = std::exchange(g_spare, {});
  }
  spare.resize(count);
  return spare;
}

std::vector<float> take_samples(std::size_t count, bool* zeros) {
  std::vector<float> spare = take_spare(count);
  if (!spare.empty()) {
    if (zeros != nullptr) *zeros = false;
    return spare;
  }
  // A spare that does not fit goes before the fresh list is taken.
  drop_spare();
  if (zeros != nullptr) *zeros = true;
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
