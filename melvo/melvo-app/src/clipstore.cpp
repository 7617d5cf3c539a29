#include "melvo_app/clipstore.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <system_error>

#include <base/fs.hpp>
#include <dolna_localize/localize.hpp>

namespace melvo_app::clipstore {

namespace fs = std::filesystem;
namespace mc = melvo_core;

namespace {

constexpr std::uint64_t kU32Max = std::numeric_limits<std::uint32_t>::max();

void put_u16(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}
void put_u32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
std::uint16_t get_u16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
std::uint32_t get_u32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

IoError localized(std::string_view id) { return IoError::invalid_data(dolna_localize::t(id)); }

// Anything at all at the path, a dangling link included.
bool occupied(const fs::path& p) {
  struct stat st;
  return ::lstat(p.c_str(), &st) == 0;
}

}  // namespace

fs::path audio_dir(const fs::path& score_path) {
  const fs::path parent = score_path.has_relative_path() ? score_path.parent_path() : fs::path(".");
  return parent / std::string(kAudioDirName);
}

bool is_digest(std::string_view text) noexcept {
  if (text.size() != 64) return false;
  for (char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

std::optional<std::vector<std::uint8_t>> clip_file_bytes(std::span<const float> samples, std::uint32_t rate) {
  const std::uint64_t n = samples.size();
  if (n > (kU32Max - 36) / 4 || static_cast<std::uint64_t>(rate) * 4 > kU32Max) return std::nullopt;
  std::vector<std::uint8_t> out(44 + 4 * n);
  std::uint8_t* h = out.data();
  std::memcpy(h, "RIFF", 4);
  put_u32(h + 4, static_cast<std::uint32_t>(4 * n + 36));
  std::memcpy(h + 8, "WAVEfmt ", 8);
  put_u32(h + 16, 16);
  put_u16(h + 20, 3);
  put_u16(h + 22, 1);
  put_u32(h + 24, rate);
  put_u32(h + 28, rate * 4);
  put_u16(h + 32, 4);
  put_u16(h + 34, 32);
  std::memcpy(h + 36, "data", 4);
  put_u32(h + 40, static_cast<std::uint32_t>(4 * n));
  std::uint8_t* p = h + 44;
  for (float s : samples) {
    std::uint32_t bits;
    std::memcpy(&bits, &s, 4);
    put_u32(p, bits);
    p += 4;
  }
  return out;
}

std::expected<void, IoError> save_clips(mc::score::Score& score, const fs::path& folder) {
  bool folder_made = false;
  for (mc::score::Track& track : score.tracks) {
    if (!track.audio || track.audio->samples.empty()) continue;
    mc::audio_clip::AudioClip& clip = *track.audio;
    // Remembered with the samples: an unchanged clip saved again (every auto-save writes the
    // score), or named by many tracks, is hashed once.
    const std::string digest = clip.content_hash();
    if (!folder_made) {
      std::error_code ec;
      fs::create_directories(folder, ec);
      if (ec) return std::unexpected(IoError::os(ec));
      folder_made = true;
    }
    const fs::path target = folder / (digest + ".wav");
    if (!occupied(target)) {
      const auto bytes = clip_file_bytes(clip.samples.view(), clip.sample_rate);
      if (!bytes) return std::unexpected(IoError::invalid_data("clip demasiado largo para un archivo WAV"));
      const auto written = base::write_atomic(target, std::span<const std::uint8_t>(*bytes), "wav.tmp");
      if (!written) return std::unexpected(IoError::os(written.error()));
    }
    clip.hash = digest;
  }
  return {};
}

void load_clips(mc::score::Score& score, const fs::path& folder) {
  // Each file is read once per load, however many clips name it, and those clips share one copy
  // of its samples (a file naming one recording a thousand times must not cost a thousand copies).
  struct Loaded {
    mc::audio_clip::Samples samples;
    std::uint32_t sample_rate = 0;
  };
  std::map<std::string, std::optional<Loaded>, std::less<>> files;
  for (mc::score::Track& track : score.tracks) {
    if (!track.audio || !track.audio->samples.empty() || !track.audio->hash) continue;
    const std::string& digest = *track.audio->hash;
    // A digest is a file name only in its one valid form; anything else ("../x", an absolute
    // path) is a clip whose file is missing.
    if (!is_digest(digest)) continue;
    auto [at, fresh] = files.try_emplace(digest);
    if (fresh) {
      if (auto read = read_f32_wav(folder / (digest + ".wav")))
        at->second = Loaded{mc::audio_clip::Samples(std::move(read->samples)), read->sample_rate};
    }
    if (!at->second) continue;
    track.audio->samples = at->second->samples;
    track.audio->sample_rate = at->second->sample_rate;
    track.audio->backup.reset();
  }
}

std::expected<WavData, IoError> read_f32_wav(const fs::path& path) {
  auto file = base::read_file(path, kMaxWavFileBytes);
  if (!file) return std::unexpected(IoError::os(file.error()));
  return decode_wav(std::span(reinterpret_cast<const std::uint8_t*>(file->data()), file->size()));
}

std::expected<WavData, IoError> decode_wav(std::span<const std::uint8_t> bytes) {
  const std::uint8_t* b = bytes.data();
  const std::size_t len = bytes.size();
  if (len < 12 || std::memcmp(b, "RIFF", 4) != 0 || std::memcmp(b + 8, "WAVE", 4) != 0)
    return std::unexpected(localized("melvo-not-wav"));

  std::uint16_t format = 1;
  std::uint16_t channels = 1;
  std::uint32_t rate = 0;
  std::uint16_t bits = 16;
  bool have_data = false;
  std::size_t data_start = 0;
  std::size_t data_len = 0;
  // Positions in 64 bits: a chunk size near 4 GiB must end the walk, not wrap it.
  std::uint64_t pos = 12;
  while (pos + 8 <= len) {
    const std::uint8_t* id = b + pos;
    const std::uint64_t size = get_u32(b + pos + 4);
    const std::uint64_t body = pos + 8;
    if (std::memcmp(id, "data", 4) == 0) {
      have_data = true;
      data_start = static_cast<std::size_t>(body);
      data_len = static_cast<std::size_t>(std::min<std::uint64_t>(size, len - body));
    } else if (std::memcmp(id, "fmt ", 4) == 0 && body + 16 <= len) {
      format = get_u16(b + body);
      channels = std::max<std::uint16_t>(get_u16(b + body + 2), 1);
      rate = get_u32(b + body + 4);
      bits = get_u16(b + body + 14);
    }
    pos = body + size + (size % 2);
  }
  if (!have_data) return std::unexpected(localized("melvo-no-data-chunk"));

  WavData out;
  // A file without a format chunk declares no rate; as 1 Hz it would be resampled into an
  // enormous clip, so such rates, and absurd ones, are refused like any unsupported format.
  out.sample_rate = std::max<std::uint32_t>(rate, 1);
  if (out.sample_rate < kMinWavRate || out.sample_rate > kMaxWavRate)
    return std::unexpected(localized("melvo-wav-unsupported"));
  const std::uint8_t* data = b + data_start;
  const float n = static_cast<float>(channels);
  if (format == 1 && bits == 16) {
    const std::size_t frame = static_cast<std::size_t>(channels) * 2;
    out.samples.reserve(data_len / frame);
    for (std::size_t at = 0; at + frame <= data_len; at += frame) {
      float sum = 0.0f;
      for (std::size_t c = 0; c < channels; ++c)
        sum += static_cast<float>(static_cast<std::int16_t>(get_u16(data + at + 2 * c))) / 32767.0f;
      out.samples.push_back(sum / n);
    }
  } else if (format == 3 && bits == 32) {
    const std::size_t frame = static_cast<std::size_t>(channels) * 4;
    out.samples.reserve(data_len / frame);
    for (std::size_t at = 0; at + frame <= data_len; at += frame) {
      float sum = 0.0f;
      for (std::size_t c = 0; c < channels; ++c) {
        const std::uint32_t raw = get_u32(data + at + 4 * c);
        float v;
        std::memcpy(&v, &raw, 4);
        sum += v;
      }
      // A sample that is not a number (or channels that add up past the float range) would
      // silence the rest of the song once the reverb takes it in: it is read as silence.
      out.samples.push_back(std::isfinite(sum) ? sum / n : 0.0f);
    }
  } else {
    return std::unexpected(localized("melvo-wav-unsupported"));
  }
  return out;
}

std::expected<mc::audio_clip::AudioClip, IoError> import_wav(const fs::path& path) {
  auto read = read_f32_wav(path);
  if (!read) return std::unexpected(read.error());
  if (read->samples.empty()) return std::unexpected(IoError::invalid_data("WAV vacío"));
  mc::audio_clip::AudioClip clip;
  clip.samples = std::move(read->samples);
  clip.sample_rate = read->sample_rate;
  clip.start_beat = 0.0f;
  clip.pitch_semitones = 0.0f;
  clip.formant_semitones = 0.0f;
  return clip;
}

}  // namespace melvo_app::clipstore
