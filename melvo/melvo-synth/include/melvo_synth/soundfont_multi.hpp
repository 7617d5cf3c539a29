#pragma once
// The SoundFont renderer the application uses: every track on its own MIDI channel with its own
// General MIDI program, following mute, solo, volume, pan and the automation lanes.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include <melvo_core/score.hpp>

#include "melvo_synth/audio.hpp"
#include "melvo_synth/io_error.hpp"
#include "melvo_synth/renderer.hpp"
#include "melvo_synth/soundfont.hpp"

namespace melvo_synth::soundfont_multi {

// Tracks 15 apart share a MIDI channel number; each run of 15 tracks plays on a synthesiser of
// its own, so such tracks never change each other's program, volume or pan.
class MultiProgramRenderer final : public renderer::Renderer {
 public:
  soundfont::SharedSoundFont soundfont;
  std::uint32_t sample_rate = 44100;
  std::vector<std::uint8_t> track_programs;  // by track index; may be shorter than the track list
  std::uint8_t default_program = 0;          // for tracks past the end of track_programs
  float tail_seconds = 2.0f;                 // rendered after the last event

  MultiProgramRenderer(soundfont::SharedSoundFont bank, std::uint32_t rate)
      : soundfont(std::move(bank)), sample_rate(rate) {}

  // Sets the program of one track, first extending the list with default_program up to it.
  MultiProgramRenderer with_track_program(std::size_t track_index, std::uint8_t program) &&;

  // The program change a track gets.
  std::uint8_t program_for_track(std::size_t track_index) const noexcept;

  audio::AudioBuffer render(const melvo_core::score::Score& score) const override;

  // render(score) written as a 16-bit WAV file (the file wav::write_wav writes for it). A score of
  // up to 225 tracks at a rate the synthesiser runs at is rendered and written piece by piece, the
  // song never held whole.
  std::expected<void, IoError> write_wav(const melvo_core::score::Score& score, const std::filesystem::path& path) const;

  // The length in frames render() gives the score, without rendering.
  std::uint64_t length_frames(const melvo_core::score::Score& score) const;

  // "MultiProgramRenderer { sample_rate: 44100, track_programs: [0, 40], default_program: 0,
  // tail_seconds: 2.0, .. }"
  std::string debug_string() const;
};

}  // namespace melvo_synth::soundfont_multi
