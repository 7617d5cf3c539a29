/*
 * Writes audio as 16-bit PCM WAV files, either from a whole buffer or piece by piece. write_wav
 * converts a buffer block by block into a new file. WavSpool serves sound whose peak is known only
 * at the end: create opens the file, append stores raw floats after the space for the header, and
 * finish scales them, converts them in place and cuts the file short. Both ways share pcm16_header
 * for the size limits and to_pcm16_le for the samples.
 */
#include "melvo_synth/wav.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <system_error>
#include <utility>
#include <vector>

#include <base/num.hpp>

namespace melvo_synth::wav {

namespace {

constexpr std::uint64_t kU32Max = std::numeric_limits<std::uint32_t>::max();

// Writes the bytes by shifts, lowest first, so the header is little-endian on any processor.
void put_u16(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}
void put_u32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Reads errno, so it must be called before anything else can change it.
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

// Builds the header, or returns nullopt when a size does not fit its 32-bit field. sample_count
// covers all the channels together, and 0 channels are taken as 1.
std::optional<std::array<std::uint8_t, 44>> pcm16_header(std::uint64_t sample_count, std::uint32_t sample_rate,
                                                         std::uint16_t channels) {
  const std::uint64_t c = std::max<std::uint16_t>(channels, 1);
  // The size field at byte 4 holds 36 plus two bytes per sample, so the most that fits is
  // 2147483629 samples.
  if (sample_count > (kU32Max - 36) / 2) return std::nullopt;
  // Computed in 64 bits so that the check below sees the true value: 48000 Hz in stereo gives
  // 192000.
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

// Clamps to −1 to 1 and drops the fraction: 0.5 becomes 16383, and −1 becomes −32767, so −32768 is
// not produced. NaN becomes 0 because converting it to an integer is undefined.
std::int16_t to_pcm16(float x) noexcept {
  if (std::isnan(x)) return 0;
  const float scaled = std::clamp(x, -1.0f, 1.0f) * 32767.0f;
  return static_cast<std::int16_t>(std::clamp(scaled, -32768.0f, 32767.0f));
}

namespace {

// to_pcm16 without a branch, four samples at a time: NaN is taken as 0 before the clamp, and the
// product of a clamped sample and 32767 is within the 16-bit range already. (The compiler does not
// vectorise the branches of to_pcm16 itself: a comparison might raise a floating-point exception
// the branch would have skipped.)
typedef float F4 __attribute__((vector_size(16)));
typedef std::int32_t I4 __attribute__((vector_size(16)));
typedef std::int16_t H4 __attribute__((vector_size(8)));

// Each lane of the mask must be all ones or all zeros, as vector comparisons give; the bits are
// then taken whole from one side.
inline F4 choose(I4 mask, F4 yes, F4 no) noexcept {
  return reinterpret_cast<F4>((mask & reinterpret_cast<I4>(yes)) | (~mask & reinterpret_cast<I4>(no)));
}

inline H4 pcm16x4(F4 x) noexcept {
  const F4 one = {1.0f, 1.0f, 1.0f, 1.0f};
  // Only NaN differs from itself, so its lane is masked to the bits of 0.
  const F4 a = reinterpret_cast<F4>(reinterpret_cast<I4>(x) & (x == x));
  const F4 b = choose(a < -one, -one, a);
  const F4 c = choose(b > one, one, b);
  // The conversion to integer truncates as the cast in to_pcm16 does, so a sample has the same
  // value in a group of four or in the tail.
  return __builtin_convertvector(__builtin_convertvector(c * 32767.0f, I4), H4);
}

}  // namespace

// Applies the gain before clamping and writes two bytes per sample; out must have room for 2 ×
// in.size() bytes.
void to_pcm16_le(std::span<const float> in, float gain, std::uint8_t* out) noexcept {
  const float* x = in.data();
  const std::size_t n = in.size();
  std::size_t i = 0;
  // The lanes are copied as they lie in memory, which is the file's order only on a little-endian
  // processor. Elsewhere the loop below does all the samples.
  if constexpr (std::endian::native == std::endian::little) {
    for (; i + 4 <= n; i += 4) {
      F4 v;
      std::memcpy(&v, x + i, sizeof v);
      const H4 h = pcm16x4(v * gain);
      std::memcpy(out + 2 * i, &h, sizeof h);
    }
  }
  for (; i < n; ++i) {
    const auto v = static_cast<std::uint16_t>(to_pcm16(x[i] * gain));
    out[2 * i] = static_cast<std::uint8_t>(v);
    out[2 * i + 1] = static_cast<std::uint8_t>(v >> 8);
  }
}

// The header is built before the file is opened, so a buffer that is too large does not truncate
// an existing file. A failure after that can leave a partly written one.
std::expected<void, IoError> write_wav(const audio::AudioBuffer& buffer, const std::filesystem::path& path) {
  const auto header = pcm16_header(buffer.samples.size(), buffer.sample_rate, buffer.channels);
  if (!header)
    return std::unexpected(IoError::invalid_data("WAV demasiado grande: sus tamaños no caben en la cabecera de 32 bits"));
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return std::unexpected(IoError::os(last_error()));
  constexpr std::size_t kBlock = 16384;
  // Room for the header and one block, so that the first write carries both.
  std::vector<std::uint8_t> block(44 + 2 * kBlock);
  std::memcpy(block.data(), header->data(), header->size());
  std::size_t used = header->size();
  std::expected<void, std::error_code> status;
  const std::span<const float> all(buffer.samples);
  for (std::size_t i = 0; i < all.size(); i += kBlock) {
    const std::size_t n = std::min(kBlock, all.size() - i);
    to_pcm16_le(all.subspan(i, n), 1.0f, block.data() + used);
    status = write_all(fd, block.data(), used + 2 * n);
    if (!status) break;
    // Only the first block follows the header; later ones start at the beginning of the buffer.
    used = 0;
  }
  // An empty buffer skips the loop, and its header is still to be written.
  if (status && used > 0) status = write_all(fd, block.data(), used);
  // close runs whatever happened, and its error is reported only when no earlier one is held.
  if (::close(fd) != 0 && status) status = std::unexpected(last_error());
  if (!status) return std::unexpected(IoError::os(status.error()));
  return {};
}

namespace {

// Writes at a given offset without using the file position, going on after short writes and
// interruptions.
std::expected<void, std::error_code> pwrite_all(int fd, const void* data, std::size_t size, std::uint64_t at) {
  const auto* p = static_cast<const std::uint8_t*>(data);
  while (size > 0) {
    const ssize_t w = ::pwrite(fd, p, size, static_cast<off_t>(at));
    if (w < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(last_error());
    }
    p += w;
    at += static_cast<std::uint64_t>(w);
    size -= static_cast<std::size_t>(w);
  }
  return {};
}

// Fills the whole buffer or fails; an end of file before that is an error, not a short result.
std::expected<void, std::error_code> pread_all(int fd, void* data, std::size_t size, std::uint64_t at) {
  auto* p = static_cast<std::uint8_t*>(data);
  while (size > 0) {
    const ssize_t r = ::pread(fd, p, size, static_cast<off_t>(at));
    if (r < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(last_error());
    }
    if (r == 0) return std::unexpected(std::make_error_code(std::errc::io_error));  // the file shrank under us
    p += r;
    at += static_cast<std::uint64_t>(r);
    size -= static_cast<std::size_t>(r);
  }
  return {};
}

}  // namespace

// Checks the planned size before truncating the file. sample_count becomes the most that append
// will accept.
std::expected<WavSpool, IoError> WavSpool::create(const std::filesystem::path& path, std::uint64_t sample_count,
                                                  std::uint32_t sample_rate, std::uint16_t channels) {
  if (!pcm16_header(sample_count, sample_rate, channels))
    return std::unexpected(IoError::invalid_data("WAV demasiado grande: sus tamaños no caben en la cabecera de 32 bits"));
  // Opened for reading too, since finish reads the floats back.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return std::unexpected(IoError::os(last_error()));
  WavSpool spool(fd, sample_rate, channels);
  spool.limit_ = sample_count;
  return spool;
}

WavSpool::WavSpool(WavSpool&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      rate_(other.rate_),
      channels_(other.channels_),
      count_(other.count_),
      limit_(other.limit_),
      offset_(other.offset_),
      pending_(std::move(other.pending_)) {}

WavSpool::~WavSpool() {
  // Closes a spool that was not finished, without writing pending samples or a header.
  if (fd_ >= 0) ::close(fd_);
}

namespace {

// Samples a spool writes or reads at once: a write of a few kilobytes costs the kernel several
// times what a quarter of a megabyte costs for each byte.
constexpr std::size_t kSpoolBlock = 65536;

}  // namespace

// Gathers samples into blocks of 65536 and writes each one when it is full; the rest waits for a
// later call or for finish. Samples that would pass the limit are refused whole, before any is
// stored.
std::expected<void, IoError> WavSpool::append(std::span<const float> samples) {
  if (fd_ < 0) return std::unexpected(IoError::os(std::make_error_code(std::errc::bad_file_descriptor)));
  // count_ does not pass limit_, so the subtraction cannot wrap, as adding the two sizes could.
  if (samples.size() > limit_ - count_)
    return std::unexpected(IoError::invalid_data("WAV demasiado grande: sus tamaños no caben en la cabecera de 32 bits"));
  if (pending_.capacity() < kSpoolBlock) pending_.reserve(kSpoolBlock);
  count_ += samples.size();
  while (!samples.empty()) {
    const std::size_t n = std::min(samples.size(), kSpoolBlock - pending_.size());
    pending_.insert(pending_.end(), samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(n));
    samples = samples.subspan(n);
    if (pending_.size() == kSpoolBlock) {
      if (const auto written = flush(); !written) return std::unexpected(IoError::os(written.error()));
    }
  }
  return {};
}

std::expected<void, std::error_code> WavSpool::flush() {
  const auto done = pwrite_all(fd_, pending_.data(), pending_.size() * sizeof(float), offset_);
  // Dropped even when the write failed: the file is left partly written, as after any failure.
  offset_ += pending_.size() * sizeof(float);
  pending_.clear();
  return done;
}

// Turns the stored floats into the final file and closes it. It works once: the descriptor is
// given up at the start, so a second call, or an append after it, reports a bad descriptor.
std::expected<void, IoError> WavSpool::finish(float peak) {
  if (fd_ < 0) return std::unexpected(IoError::os(std::make_error_code(std::errc::bad_file_descriptor)));
  std::expected<void, std::error_code> status = flush();
  const int fd = std::exchange(fd_, -1);
  // Only lowers the level: a peak of 2 gives a gain of 0.5, and a peak of 1 or less leaves the
  // samples as they are.
  const float k = peak > 1.0f ? 1.0f / peak : 1.0f;
  // Has a value: create accepted limit_ with this rate and these channels, and count_ is no
  // larger.
  const auto header = pcm16_header(count_, rate_, channels_);
  if (status) status = pwrite_all(fd, header->data(), header->size(), 0);
  // Sample i's float is at 44 + 4i and its 16-bit value goes to 44 + 2i: a block is read before
  // its values are written, and the values never reach a float not yet read.
  std::vector<float> in(kSpoolBlock);
  std::vector<std::uint8_t> out(2 * kSpoolBlock);
  // The second block shows the order at work: its floats are read from 44 + 262144, and its values
  // go to 44 + 131072 up to 44 + 262144, over floats of the first block. Going backwards would
  // overwrite floats still to be read.
  for (std::uint64_t i = 0; status && i < count_; i += kSpoolBlock) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(kSpoolBlock, count_ - i));
    status = pread_all(fd, in.data(), n * sizeof(float), 44 + 4 * i);
    if (!status) break;
    to_pcm16_le(std::span<const float>(in.data(), n), k, out.data());
    status = pwrite_all(fd, out.data(), 2 * n, 44 + 2 * i);
  }
  // The values take half the room of the floats, so the leftover second half is cut off to match
  // the size in the header.
  if (status && ::ftruncate(fd, static_cast<off_t>(44 + 2 * count_)) != 0) status = std::unexpected(last_error());
  if (::close(fd) != 0 && status) status = std::unexpected(last_error());
  if (!status) return std::unexpected(IoError::os(status.error()));
  return {};
}

}  // namespace melvo_synth::wav
