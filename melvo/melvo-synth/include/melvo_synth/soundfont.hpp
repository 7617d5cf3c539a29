#pragma once
// SoundFont 2 banks and the one-program SoundFont renderer. A bank is loaded once and shared,
// read-only, by every renderer copy; every render builds its own synthesiser from it.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <variant>

#include <melvo_core/score.hpp>

#include "melvo_synth/audio.hpp"
#include "melvo_synth/io_error.hpp"
#include "melvo_synth/renderer.hpp"

namespace melvo_synth::soundfont {

struct LoadError {
  // The file cannot be opened or read.
  struct Io {
    IoError error;
    bool operator==(const Io&) const = default;
  };
  // The file is not a usable SoundFont 2 bank; the text says why.
  struct Invalid {
    std::string error;
    bool operator==(const Invalid&) const = default;
  };
  std::variant<Io, Invalid> kind;

  // "no se pudo abrir el SoundFont: {}" / "SoundFont inválido: {}"
  std::string to_string() const;
  bool operator==(const LoadError&) const = default;
};

// A loaded bank. It keeps the file open and its samples in memory, so renders neither re-read the
// sample data nor notice the file being moved or replaced after loading.
class SoundFont {
 public:
  static std::expected<std::shared_ptr<const SoundFont>, LoadError> load(const std::filesystem::path& path);

  ~SoundFont();
  SoundFont(const SoundFont&) = delete;
  SoundFont& operator=(const SoundFont&) = delete;

  // The path the bank was loaded from.
  const std::filesystem::path& path() const noexcept { return path_; }

  struct Impl;
  const Impl& impl() const noexcept { return *impl_; }

 private:
  SoundFont(std::filesystem::path path, std::unique_ptr<Impl> impl);
  std::filesystem::path path_;
  std::unique_ptr<Impl> impl_;
};

using SharedSoundFont = std::shared_ptr<const SoundFont>;

// The synthesiser runs at these rates; a render asked for a rate outside them runs at the nearest
// one and is resampled to the rate asked for.
inline constexpr std::uint32_t kMinSynthRate = 16000;
inline constexpr std::uint32_t kMaxSynthRate = 96000;

// The MIDI channel of a track: c = index mod 15, plus 1 from 9 on, so the percussion channel 9
// is never used and channels repeat every 15 tracks.
std::uint8_t channel_for_track(std::size_t track_index) noexcept;

// Every track with one program on channel 0; mute, solo, volume, pan and automation are not
// consulted.
class SoundFontRenderer final : public renderer::Renderer {
 public:
  SharedSoundFont soundfont;
  std::uint32_t sample_rate = 44100;
  std::uint8_t program = 0;
  float tail_seconds = 2.0f;  // rendered after the last event

  SoundFontRenderer(SharedSoundFont bank, std::uint32_t rate, std::uint8_t prog = 0)
      : soundfont(std::move(bank)), sample_rate(rate), program(prog) {}

  audio::AudioBuffer render(const melvo_core::score::Score& score) const override;

  // "SoundFontRenderer { sample_rate: 44100, program: 0, tail_seconds: 2.0, .. }"
  std::string debug_string() const;
};

}  // namespace melvo_synth::soundfont
