#pragma once
// WAV export of a rendered buffer: 16-bit PCM, written directly to the target.
#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <filesystem>
#include <span>
#include <system_error>
#include <vector>

#include "melvo_synth/audio.hpp"
#include "melvo_synth/io_error.hpp"

namespace melvo_synth::wav {

// The 44-byte header of a 16-bit PCM file for `sample_count` samples; nullopt when a size does
// not fit its 32-bit field.
std::optional<std::array<std::uint8_t, 44>> pcm16_header(std::uint64_t sample_count, std::uint32_t sample_rate,
                                                         std::uint16_t channels);

// A sample as a signed 16-bit value: clamped to ±1, × 32767, truncated toward zero; NaN gives 0.
std::int16_t to_pcm16(float x) noexcept;

// to_pcm16(x × gain) for every sample of `in`, as the 16-bit little-endian values of a WAV's data,
// into `out` (2 × in.size() bytes). A gain of 1 leaves every sample as it is.
void to_pcm16_le(std::span<const float> in, float gain, std::uint8_t* out) noexcept;

// Creates or truncates the file and writes the header and every sample. An export whose sizes do
// not fit the header is refused before any file is created; a later write failure leaves the
// partly written file in place.
std::expected<void, IoError> write_wav(const audio::AudioBuffer& buffer, const std::filesystem::path& path);

// The file write_wav writes, from a render handed over in order, piece by piece, whose scale is
// known only at its end (a render that clips is scaled down by its peak). The float samples are
// spooled into the target file itself; finish() then turns them, front to back and in place, into
// the 16-bit samples and cuts the file to its size. Only a block is held in memory, never the
// render. A failure leaves the partly written file in place, as write_wav does.
class WavSpool {
 public:
  // Creates or truncates the file for at most `sample_count` samples; refused before any file is
  // created when those sizes do not fit the header.
  static std::expected<WavSpool, IoError> create(const std::filesystem::path& path, std::uint64_t sample_count,
                                                 std::uint32_t sample_rate, std::uint16_t channels);
  WavSpool(WavSpool&& other) noexcept;
  WavSpool& operator=(WavSpool&&) = delete;
  ~WavSpool();

  std::expected<void, IoError> append(std::span<const float> samples);

  // Writes the samples appended, each scaled as AudioBuffer::normalize_if_clipping scales it for a
  // buffer whose peak is `peak`, and closes the file.
  std::expected<void, IoError> finish(float peak);

 private:
  WavSpool(int fd, std::uint32_t rate, std::uint16_t channels) : fd_(fd), rate_(rate), channels_(channels) {}
  // Writes the pending samples after those written.
  std::expected<void, std::error_code> flush();
  int fd_ = -1;
  std::uint32_t rate_ = 0;
  std::uint16_t channels_ = 0;
  std::uint64_t count_ = 0;   // samples appended
  std::uint64_t limit_ = 0;   // samples the header can take
  std::uint64_t offset_ = 44; // where the next appended sample goes
  std::vector<float> pending_;  // appended samples not yet written, a block at most
};

}  // namespace melvo_synth::wav
