// libFuzzer target: the WAV reader of the clip store and of WAV import must accept or reject any
// bytes without crashing, reading out of bounds or allocating beyond the data it was given; what
// it accepts has a rate in the supported range and at most one sample per two data bytes.
// Run: scripts/fuzz wav_reader_fuzz [seconds]
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "melvo_app/clipstore.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto wav = melvo_app::clipstore::decode_wav(std::span(data, size));
  if (!wav) return 0;
  if (wav->sample_rate < melvo_app::clipstore::kMinWavRate || wav->sample_rate > melvo_app::clipstore::kMaxWavRate)
    std::abort();
  if (wav->samples.size() > size / 2) std::abort();
  return 0;
}
