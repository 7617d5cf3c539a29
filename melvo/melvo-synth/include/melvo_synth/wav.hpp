#pragma once
// WAV export of a rendered buffer: 16-bit PCM, written directly to the target.
#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <filesystem>

#include "melvo_synth/audio.hpp"
#include "melvo_synth/io_error.hpp"

namespace melvo_synth::wav {

// The 44-byte header of a 16-bit PCM file for `sample_count` samples; nullopt when a size does
// not fit its 32-bit field.
std::optional<std::array<std::uint8_t, 44>> pcm16_header(std::uint64_t sample_count, std::uint32_t sample_rate,
                                                         std::uint16_t channels);

// A sample as a signed 16-bit value: clamped to ±1, × 32767, truncated toward zero; NaN gives 0.
std::int16_t to_pcm16(float x) noexcept;

// Creates or truncates the file and writes the header and every sample. An export whose sizes do
// not fit the header is refused before any file is created; a later write failure leaves the
// partly written file in place.
std::expected<void, IoError> write_wav(const audio::AudioBuffer& buffer, const std::filesystem::path& path);

}  // namespace melvo_synth::wav
