#pragma once
// The timed MIDI events a SoundFont render sends, separated from the synthesiser so the frame
// arithmetic, the order of events and the channel set-up can be checked on their own.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <stop_token>
#include <string>
#include <vector>

#include <melvo_core/score.hpp>

#include "melvo_synth/audio.hpp"
#include "melvo_synth/renderer.hpp"
#include "melvo_synth/soundfont.hpp"

namespace melvo_synth::soundfont::detail {

enum class EventKind : std::uint8_t { NoteOn, NoteOff, Control };

struct TimedEvent {
  std::uint64_t frame = 0;  // at the render's output rate
  EventKind kind = EventKind::NoteOn;
  std::uint8_t channel = 0;
  std::uint8_t data1 = 0;  // key, or controller number
  std::uint8_t data2 = 0;  // velocity, or controller value (0 for note off)
  std::uint32_t synth = 0;  // which of the render's synthesisers receives it
  bool operator==(const TimedEvent&) const = default;
};

// What a channel gets before the first frame.
struct ChannelSetup {
  std::uint32_t synth = 0;
  std::uint8_t channel = 0;
  std::uint8_t program = 0;
  bool controllers = false;  // volume and pan are sent
  std::uint8_t volume = 0;   // controller 7
  std::uint8_t pan = 0;      // controller 10
  bool operator==(const ChannelSetup&) const = default;
};

struct Plan {
  std::uint32_t sample_rate = 0;
  std::uint32_t synths = 1;         // synthesiser 0 always runs; the others only with events
  std::uint64_t tail_frames = 0;    // rendered after the last event
  std::vector<ChannelSetup> setup;  // in sending order
  std::vector<TimedEvent> events;   // sorted by frame, stable
  std::uint64_t total_frames = 0;
};

// Controller values: clamp(round(max(volume, 0) × 100), 0, 127) and
// clamp(round((clamp(pan, −1, 1) + 1) × 0.5 × 127), 0, 127), NaN giving 0.
std::uint8_t volume_controller(float volume) noexcept;
std::uint8_t pan_controller(float pan) noexcept;

// Tracks take the channels of a block of 16 by channel_for_track, 15 tracks to a block; a
// synthesiser holds up to 15 blocks, so every track of up to 225 has a channel of its own on one
// synthesiser with one load of the bank. Each block brings its own 64 voices. (The synthesiser
// offers 256 channels, but it marks a voice without a channel as channel 255, and a 16th block
// would use that number.)
inline constexpr std::size_t kTracksPerBlock = 15;
inline constexpr std::size_t kBlocksPerSynth = 15;
inline constexpr std::size_t kTracksPerSynth = kTracksPerBlock * kBlocksPerSynth;
inline constexpr int kVoicesPerBlock = 64;

// The synthesiser and the channel on it of track i.
std::uint32_t synth_for_track(std::size_t track_index) noexcept;
std::uint8_t synth_channel_for_track(std::size_t track_index) noexcept;

Plan plan_multi(const melvo_core::score::Score& score, std::span<const std::uint8_t> track_programs,
                std::uint8_t default_program, std::uint32_t sample_rate, float tail_seconds);

Plan plan_single(const melvo_core::score::Score& score, std::uint8_t program, std::uint32_t sample_rate,
                 float tail_seconds);

// The rate the synthesisers of a render at `rate` run at.
std::uint32_t synth_rate_for(std::uint32_t rate) noexcept;

// The plan's length at its synthesisers' rate.
std::uint64_t synth_frames(const Plan& plan) noexcept;

// Where synthesiser g of a plan runs: frames [from, to) at the synthesisers' rate (only when
// `busy`), with `blocks` blocks of 16 channels. Synthesisers are independent of one another: the
// render adds their outputs in order, so each can run on its own into a buffer of its own.
struct SynthRun {
  bool busy = false;
  std::uint64_t from = 0;
  std::uint64_t to = 0;
  int blocks = 1;
};
std::vector<SynthRun> synth_runs(const Plan& plan);

// Runs synthesiser g of the plan over its part, adding its output into `out`, which holds frames
// [run.from, run.to) at the synthesisers' rate; with `emit`, `out` is not used and the frames that
// a zeroed `out` would hold are handed to it in order instead, a block at a time (nothing when the
// synthesiser cannot be made). Returns the frames the synthesiser was asked for.
using Emit = std::function<void(std::span<float> frames)>;
// Once `stop` is requested the synthesiser ends at its next block of frames, its part unfinished.
// `advanced` hears the frames of its part as they are made (or filled in), out of run.to − run.from.
std::uint64_t play_synth(const SoundFont& bank, const Plan& plan, std::uint32_t g, const SynthRun& run,
                         std::span<float> out, bool settle = true, const Emit* emit = nullptr,
                         const std::stop_token& stop = {}, const renderer::Advance& advanced = {});

// Every busy synthesiser of the plan, in order, adding into `mix`, which holds synth_frames(plan)
// frames at the synthesisers' rate. Returns the frames the synthesisers were asked for. `advanced`
// hears the frames made, out of the synthesisers' parts together.
std::uint64_t play_synths(const SoundFont& bank, const Plan& plan, std::span<float> mix, bool settle = true,
                          const std::stop_token& stop = {}, const renderer::Advance& advanced = {});

// Synthesisers of this process running now (from the borrowing of their bank's load to its return),
// and the frames they have been asked for since the process started: what a stopped render leaves
// running, and how far it went on.
std::size_t synths_running() noexcept;
std::uint64_t frames_synthesised() noexcept;

// Linear interpolation of an interleaved stereo list from rate `from` to `frames` frames at `to`.
std::vector<float> resample(const std::vector<float>& in, std::uint32_t from, std::uint32_t to, std::size_t frames);

// Runs the plan through fresh synthesisers on the bank and returns the interleaved stereo result
// at the plan's rate, before the master effects. With `settle`, the stretch after a
// synthesiser's last event is synthesised only until its output has come to rest, and filled in
// from there with the same samples; without, every frame is synthesised. `computed`, when given,
// receives the number of frames the synthesisers were asked for.
audio::AudioBuffer play_plan(const SoundFont& bank, const Plan& plan, bool settle = true,
                             std::uint64_t* computed = nullptr, const std::stop_token& stop = {},
                             const renderer::Advance& advanced = {});

// The whole render: the plan through the bank (silence without one), then the score's master
// delay and reverb, then scaled down when it clips. Once `stop` is requested the synthesisers end
// and what is returned is unfinished, for the caller to drop; `advanced` hears their frames.
audio::AudioBuffer render_plan(const SoundFont* bank, const Plan& plan, const melvo_core::score::Score& score,
                               const std::stop_token& stop = {}, const renderer::Advance& advanced = {});

// render_plan's result written as a 16-bit WAV file (the file wav::write_wav writes for it). With
// one synthesiser at the output's rate the render is written piece by piece as it is made, the song
// never held whole; otherwise it is rendered whole first.
std::expected<void, IoError> write_plan_wav(const SoundFont* bank, const Plan& plan,
                                            const melvo_core::score::Score& score, const std::filesystem::path& path);

// Shortest float text with ".0" on whole numbers, as debug texts show floats.
std::string debug_float(float x);

}  // namespace melvo_synth::soundfont::detail
