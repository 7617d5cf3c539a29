#include "melvo_synth/wav.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>

#include <base/num.hpp>

namespace melvo_synth::wav {

namespace {

constexpr std::uint64_t kU32Max = std::numeric_limits<std::uint32_t>::max();

void put_u16(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}
void put_u32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

std::error_code last_error() { return std::error_code(errno, std::generic_category()); }

// Writes whole buffers, retrying short writes and interruptions.
std::expected<void, std::error_code> write_all(int fd, const std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    const ssize_t w = ::write(fd, data, size);
    if (w < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(last_error());
    }
    data += w;
    size -= static_cast<std::size_t>(w);
  }
  return {};
}

}  // namespace

std::optional<std::array<std::uint8_t, 44>> pcm16_header(std::uint64_t sample_count, std::uint32_t sample_rate,
                                                         std::uint16_t channels) {
  const std::uint64_t c = std::max<std::uint16_t>(channels, 1);
  if (sample_count > (kU32Max - 36) / 2) return std::nullopt;
  const std::uint64_t byte_rate = static_cast<std::uint64_t>(sample_rate) * c * 2;
  if (byte_rate > kU32Max) return std::nullopt;
  const std::uint32_t data = static_cast<std::uint32_t>(2 * sample_count);
  std::array<std::uint8_t, 44> h{};
  std::memcpy(h.data(), "RIFF", 4);
  put_u32(h.data() + 4, 36 + data);
  std::memcpy(h.data() + 8, "WAVEfmt ", 8);
  put_u32(h.data() + 16, 16);
  put_u16(h.data() + 20, 1);
  put_u16(h.data() + 22, static_cast<std::uint16_t>(c));
  put_u32(h.data() + 24, sample_rate);
  put_u32(h.data() + 28, static_cast<std::uint32_t>(byte_rate));
  put_u16(h.data() + 32, static_cast<std::uint16_t>(c * 2));
  put_u16(h.data() + 34, 16);
  std::memcpy(h.data() + 36, "data", 4);
  put_u32(h.data() + 40, data);
  return h;
}

std::int16_t to_pcm16(float x) noexcept {
  if (std::isnan(x)) return 0;
  const float scaled = std::clamp(x, -1.0f, 1.0f) * 32767.0f;
  return static_cast<std::int16_t>(std::clamp(scaled, -32768.0f, 32767.0f));
}

std::expected<void, IoError> write_wav(const audio::AudioBuffer& buffer, const std::filesystem::path& path) {
  const auto header = pcm16_header(buffer.samples.size(), buffer.sample_rate, buffer.channels);
  if (!header)
    return std::unexpected(IoError::invalid_data("WAV demasiado grande: sus tamaños no caben en la cabecera de 32 bits"));
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return std::unexpected(IoError::os(last_error()));
  std::uint8_t block[8192];
  std::size_t used = header->size();
  std::memcpy(block, header->data(), used);
  std::expected<void, std::error_code> status;
  for (float x : buffer.samples) {
    if (used == sizeof block) {
      status = write_all(fd, block, used);
      if (!status) break;
      used = 0;
    }
    const auto v = static_cast<std::uint16_t>(to_pcm16(x));
    block[used++] = static_cast<std::uint8_t>(v);
    block[used++] = static_cast<std::uint8_t>(v >> 8);
  }
  if (status) status = write_all(fd, block, used);
  if (::close(fd) != 0 && status) status = std::unexpected(last_error());
  if (!status) return std::unexpected(IoError::os(status.error()));
  return {};
}

}  // namespace melvo_synth::wav
