#pragma once
// Voice takes from the default input device: the device's thread averages each frame to one
// sample and appends it to the take; the UI thread reads the level and the length and takes the
// samples out at the end.
#include <algorithm>
#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace melvo_playback::recorder {

struct RecordError {
  struct NoDevice {
    bool operator==(const NoDevice&) const = default;
  };
  struct NoConfig {
    bool operator==(const NoConfig&) const = default;
  };
  struct Backend {
    std::string text;
    bool operator==(const Backend&) const = default;
  };
  std::variant<NoDevice, NoConfig, Backend> kind;

  // "no hay dispositivo de captura (micrófono)" / "el micrófono no expone configuraciones de
  // captura" / "backend de captura: {}"
  std::string to_string() const;
  bool operator==(const RecordError&) const = default;
};

// Samples per storage chunk. The take grows by whole chunks, so the capture thread never copies
// what it has already stored.
inline constexpr std::size_t kChunkSamples = std::size_t{1} << 16;

// What the UI thread and the capture callback share.
struct Take {
  std::mutex lock;                          // guards chunks
  std::vector<std::vector<float>> chunks;   // the mono take, in order
  std::uint64_t length = 0;                 // samples in chunks; guarded by lock
  std::atomic<std::uint32_t> level{0};      // bits of the last block's peak (a float)
  std::atomic<std::uint64_t> captured{0};   // samples stored so far
  std::atomic<bool> recording{true};

  Take();
  // Every sample in order, as one list. Takes the lock, waiting for the callback if need be.
  std::vector<float> join();
};

template <class T>
concept InputSample = std::is_same_v<T, float> || std::is_same_v<T, std::int16_t> || std::is_same_v<T, std::uint16_t>;

// float as it is; 16-bit signed v × 2⁻¹⁵; 16-bit unsigned (u − 32768) × 2⁻¹⁵.
template <InputSample T>
inline float from_device(T v) noexcept {
  if constexpr (std::is_same_v<T, float>) return v;
  else if constexpr (std::is_same_v<T, std::int16_t>) return static_cast<float>(v) * (1.0f / 32768.0f);
  else return (static_cast<float>(v) - 32768.0f) * (1.0f / 32768.0f);
}

// One input block of interleaved samples from a device with `channels` channels (0 counts as
// 1). Never waits: when the UI thread holds the take, the block is dropped and the level reads 0.
template <InputSample T>
void capture(Take& take, std::uint16_t channels, std::span<const T> block) noexcept {
  if (!take.recording.load(std::memory_order_relaxed)) return;
  std::unique_lock guard(take.lock, std::try_to_lock);
  if (!guard.owns_lock()) {
    take.level.store(0, std::memory_order_relaxed);
    return;
  }
  const std::size_t c = channels == 0 ? 1 : channels;
  const std::size_t n = block.size();
  const std::size_t need = n / c + 1;
  if (take.chunks.empty() || take.chunks.back().capacity() - take.chunks.back().size() < need) {
    take.chunks.emplace_back();
    take.chunks.back().reserve(std::max(kChunkSamples, need));
  }
  std::vector<float>& out = take.chunks.back();
  const float scale = 1.0f / static_cast<float>(c);
  float peak = 0.0f;
  for (std::size_t i = 0; i < n; i += c) {
    const std::size_t end = std::min(n, i + c);
    float sum = 0.0f;
    for (std::size_t k = i; k < end; ++k) sum += from_device<T>(block[k]);
    const float mean = sum * scale;
    out.push_back(mean);
    const float a = mean < 0.0f ? -mean : mean;
    if (a > peak) peak = a;  // a NaN never wins
  }
  take.length += (n + c - 1) / c;
  take.captured.store(take.length, std::memory_order_relaxed);
  guard.unlock();
  take.level.store(std::bit_cast<std::uint32_t>(peak), std::memory_order_relaxed);
}

// captured ÷ rate in 32-bit floats; 0 when the rate is 0.
float seconds_of(std::uint64_t captured, std::uint32_t sample_rate) noexcept;

namespace detail {
struct InputStream;
}

class Recorder {
 public:
  // Opens the default input device with its default configuration and starts capturing. Writes
  // nothing to standard error.
  static std::expected<Recorder, RecordError> start();

  Recorder(Recorder&&) noexcept;
  Recorder& operator=(Recorder&&) noexcept;
  ~Recorder();  // stops the device; samples not taken with finish are lost

  float level() const;
  std::uint64_t captured() const;
  float seconds() const;

  // Ends the take: the samples in order and the device's rate.
  std::pair<std::vector<float>, std::uint32_t> finish() &&;

  std::uint32_t sample_rate = 0;

 private:
  Recorder();
  void poll() const;

  std::shared_ptr<Take> take_;
  std::unique_ptr<detail::InputStream> stream_;
};

}  // namespace melvo_playback::recorder
