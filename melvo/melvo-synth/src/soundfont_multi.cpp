/*
 * Renders a score through one SoundFont with a program chosen per track. The settings and the
 * score become a plan, which the shared plan code turns into audio or a WAV file. Each call builds
 * its plan afresh from the same arguments, so the reported length follows the same frame
 * arithmetic as the render.
 */
#include "melvo_synth/soundfont_multi.hpp"

#include <fmt/format.h>

#include "soundfont_plan.hpp"

namespace melvo_synth::soundfont_multi {

namespace detail = soundfont::detail;

MultiProgramRenderer MultiProgramRenderer::with_track_program(std::size_t track_index, std::uint8_t program) && {
  // Growing fills the gap with the current default: setting track 2 to 40 on an empty list with
  // default 0 gives 0, 0, 40.
  if (track_programs.size() <= track_index) track_programs.resize(track_index + 1, default_program);
  track_programs[track_index] = program;
  return std::move(*this);
}

std::uint8_t MultiProgramRenderer::program_for_track(std::size_t track_index) const noexcept {
  // Tracks past the end of the list were never set, so they fall back to the default.
  return track_index < track_programs.size() ? track_programs[track_index] : default_program;
}

audio::AudioBuffer MultiProgramRenderer::render(const melvo_core::score::Score& score) const {
  return detail::render_plan(
      soundfont.get(), detail::plan_multi(score, track_programs, default_program, sample_rate, tail_seconds), score);
}

std::expected<void, IoError> MultiProgramRenderer::write_wav(const melvo_core::score::Score& score,
                                                             const std::filesystem::path& path) const {
  return detail::write_plan_wav(
      soundfont.get(), detail::plan_multi(score, track_programs, default_program, sample_rate, tail_seconds), score,
      path);
}

std::uint64_t MultiProgramRenderer::length_frames(const melvo_core::score::Score& score) const {
  // Plans the whole score but synthesises nothing.
  return detail::plan_multi(score, track_programs, default_program, sample_rate, tail_seconds).total_frames;
}

std::string MultiProgramRenderer::debug_string() const {
  return fmt::format(
      "MultiProgramRenderer {{ sample_rate: {}, track_programs: [{}], default_program: {}, tail_seconds: {}, .. }}",
      sample_rate, fmt::join(track_programs, ", "), default_program, detail::debug_float(tail_seconds));
}

}  // namespace melvo_synth::soundfont_multi
