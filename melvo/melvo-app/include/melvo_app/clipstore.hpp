#pragma once
// The samples of a score's audio clips, kept beside the score file: one 32-bit float mono WAV per
// clip in the folder "melvo-audio", named by the clip's content digest. Also the WAV reader of
// the clip store and of WAV import.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include <melvo_core/audio_clip.hpp>
#include <melvo_core/score.hpp>
#include <melvo_synth/io_error.hpp>

namespace melvo_app::clipstore {

using melvo_synth::IoError;

inline constexpr std::string_view kAudioDirName = "melvo-audio";

// The largest WAV file read: a RIFF file's own size limit. Anything that is no regular file (a
// pipe, a device) is refused before reading, without waiting on it.
inline constexpr std::uint64_t kMaxWavFileBytes = std::uint64_t{0xFFFFFFFF} + 8;

// Sample rates a WAV may declare; anything else reads as an unsupported format.
inline constexpr std::uint32_t kMinWavRate = 1000;
inline constexpr std::uint32_t kMaxWavRate = 768000;

// The score file's folder joined with "melvo-audio": "melvo-audio" for a bare file name, and
// "./melvo-audio" for an empty or root path.
std::filesystem::path audio_dir(const std::filesystem::path& score_path);

// Exactly 64 lowercase hexadecimal characters: the only digests that may become file names.
bool is_digest(std::string_view text) noexcept;

// A whole clip file (IEEE float, mono); nullopt when its sizes do not fit the 32-bit header.
std::optional<std::vector<std::uint8_t>> clip_file_bytes(std::span<const float> samples, std::uint32_t sample_rate);

// Writes every clip that has samples into `folder` (created before the first one) under its
// digest and sets the clip's `hash`. An existing file of that name is taken to hold those samples
// and is not rewritten. Stops at the first failure; clips handled before it keep their digest.
std::expected<void, IoError> save_clips(melvo_core::score::Score& score, const std::filesystem::path& folder);

// Gives every clip that has a digest and no samples the samples of its file in `folder`. A clip
// whose file is missing or unreadable, or whose digest is not a valid one, stays as it was. Clips
// naming the same file share one copy of its samples, read once.
void load_clips(melvo_core::score::Score& score, const std::filesystem::path& folder);

struct WavData {
  std::vector<float> samples;  // mono: the mean over the channels of every frame
  std::uint32_t sample_rate = 0;
  bool operator==(const WavData&) const = default;
};

// 16-bit PCM or 32-bit float, any channel count, read as mono. Failures other than reading the
// file are invalid-data errors with the catalogue's texts.
std::expected<WavData, IoError> read_f32_wav(const std::filesystem::path& path);
// The same for the bytes of a whole file.
std::expected<WavData, IoError> decode_wav(std::span<const std::uint8_t> bytes);

// A new clip from a WAV file: no digest, no backup, at beat 0, unshifted. "WAV vacío" when the
// file holds no samples.
std::expected<melvo_core::audio_clip::AudioClip, IoError> import_wav(const std::filesystem::path& path);

}  // namespace melvo_app::clipstore
