#pragma once
// What the output callback does, apart from the device: the commands the UI thread posts, the
// state the callback owns, and `fill`, which turns the playing buffer into device samples. The
// player (player.hpp) wires these to the output device; tests drive them with plain arrays.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>

#include <melvo_synth/audio.hpp>

#include "melvo_playback/queue.hpp"

namespace melvo_playback {

using melvo_synth::audio::AudioBuffer;
using SharedBuffer = std::shared_ptr<const AudioBuffer>;

// Where playback starts and what it repeats; the default plays once from frame 0.
struct PlayOpts {
  std::optional<std::pair<std::uint64_t, std::uint64_t>> loop_range;  // [start, end) in frames
  std::uint64_t start_frame = 0;
  bool operator==(const PlayOpts&) const = default;
};

// Every command carries the stop generation it was posted under (see `PlaybackShared`).
struct Play {
  SharedBuffer buffer;
  PlayOpts opts;
  std::uint64_t generation = 0;
};
struct Stop {
  std::uint64_t generation = 0;
};
// A short buffer sounded over whatever plays (the second voice): summed from its first frame to
// its end, replacing the previous one. It moves neither the position nor the playing flag.
struct Audition {
  SharedBuffer buffer;
  std::uint64_t generation = 0;
};
using Command = std::variant<Play, Stop, Audition>;

inline constexpr std::size_t kCommandCapacity = 16;
// Buffers the callback let go of, on their way back to the UI thread to be freed there. Each
// player call empties it, and at most the 16 queued buffers plus the playing one can reach it
// between two calls, so it is never full in practice.
inline constexpr std::size_t kReturnCapacity = 64;

// Everything the UI thread and the output callback share.
struct PlaybackShared {
  BoundedQueue<Command, kCommandCapacity> commands;
  BoundedQueue<SharedBuffer, kReturnCapacity> returned;
  std::atomic<bool> receiver_alive{true};  // false once the callback state is gone
  std::atomic<std::uint64_t> position{0};
  std::atomic<bool> playing{false};
  // Bumped by every stop before its command is sent. A stop whose command found the channel full
  // is still seen by the callback through this counter, so pressing stop while the callback lags
  // behind is never lost; plays posted before it are dropped, plays posted after it still play.
  std::atomic<std::uint64_t> stop_generation{0};
};

enum class SendResult { Sent, Full, Disconnected };

// The UI side of play_with and stop. A play that cannot be posted writes its line to standard
// error, clears `playing` and is dropped here, on the calling thread.
void post_play(PlaybackShared& shared, AudioBuffer buffer, PlayOpts opts);
void post_stop(PlaybackShared& shared) noexcept;
// The UI side of audition; one that cannot be posted is dropped on the calling thread.
void post_audition(PlaybackShared& shared, AudioBuffer buffer);
SendResult try_send(PlaybackShared& shared, Command& command) noexcept;

// Takes back, on the calling thread, the buffers the callback has handed back: a song-sized one
// becomes the spare for the next render (melvo_synth::audio::give_back_samples), the others are
// freed.
void collect_returned(PlaybackShared& shared) noexcept;

// position ÷ rate in 32-bit floats; 0 when the rate is 0.
float position_seconds(std::uint64_t position, std::uint32_t sample_rate) noexcept;

// Owned by the callback thread alone.
struct CallbackState {
  std::shared_ptr<PlaybackShared> shared;
  std::uint16_t channels = 2;  // device channels
  bool looping = false;
  std::uint64_t loop_start = 0;
  std::uint64_t loop_end = 0;
  SharedBuffer current;
  std::uint64_t cursor = 0;
  SharedBuffer audition;  // the second voice
  std::uint64_t audition_cursor = 0;

  CallbackState(std::shared_ptr<PlaybackShared> s, std::uint16_t device_channels)
      : shared(std::move(s)), channels(device_channels) {}
  ~CallbackState() {
    if (shared) shared->receiver_alive.store(false);
  }
  CallbackState(const CallbackState&) = delete;
  CallbackState& operator=(const CallbackState&) = delete;

  // Lets go of a buffer without freeing it here: it goes back to the UI thread.
  void give_back(SharedBuffer& buffer) noexcept {
    if (!buffer) return;
    if (!shared->returned.try_push(buffer)) buffer.reset();  // unreachable while the UI polls
    buffer = nullptr;
  }
  void release() noexcept { give_back(current); }
  void release_audition() noexcept {
    give_back(audition);
    audition_cursor = 0;
  }

  // The stop generation the callback has already acted on.
  std::uint64_t seen_generation = 0;

  void stop_now() noexcept {
    release();
    release_audition();
    looping = false;
    cursor = 0;
    shared->position.store(0, std::memory_order_relaxed);
    shared->playing.store(false, std::memory_order_relaxed);
  }

  // Catches up with stops up to `generation`, whether or not their commands got through.
  void catch_up(std::uint64_t generation) noexcept {
    if (generation == seen_generation) return;
    stop_now();
    seen_generation = generation;
  }

  void apply(Command& command) noexcept {
    const std::uint64_t generation = std::visit([](const auto& c) { return c.generation; }, command);
    if (generation < seen_generation) {
      // Posted before a stop that has already been applied: a play is dropped (its buffer goes
      // back to the UI thread), a stop has nothing left to do.
      if (Play* play = std::get_if<Play>(&command)) give_back(play->buffer);
      if (Audition* a = std::get_if<Audition>(&command)) give_back(a->buffer);
      return;
    }
    if (generation > seen_generation) catch_up(generation);
    // A stop of the current generation was applied when the generation moved.
    if (std::holds_alternative<Stop>(command)) return;
    if (Audition* a = std::get_if<Audition>(&command)) {
      release_audition();
      audition = std::move(a->buffer);
      return;
    }
    Play& play = std::get<Play>(command);
    release();
    current = std::move(play.buffer);
    const std::uint64_t frames = current ? current->frames() : 0;
    cursor = std::min(play.opts.start_frame, frames);
    looping = false;
    if (play.opts.loop_range) {
      const auto [start, end] = *play.opts.loop_range;
      loop_start = start;
      loop_end = end;
      looping = start < end && end <= frames;
    }
    shared->position.store(cursor, std::memory_order_relaxed);
    shared->playing.store(true, std::memory_order_relaxed);
  }
};

// ---- device samples --------------------------------------------------------------------------

template <class T>
concept DeviceSample = std::is_same_v<T, float> || std::is_same_v<T, std::int16_t> || std::is_same_v<T, std::uint16_t>;

template <DeviceSample T>
constexpr T silence_sample() noexcept {
  if constexpr (std::is_same_v<T, std::uint16_t>) return 32768;
  else return 0;
}

// float as it is; 16-bit signed: x × 32768 clamped to −32768…32767 and truncated toward zero, NaN
// giving 0; 16-bit unsigned: the signed value + 32768, NaN giving 32768.
template <DeviceSample T>
inline T to_device(float x) noexcept {
  if constexpr (std::is_same_v<T, float>) {
    return x;
  } else {
    if (std::isnan(x)) return silence_sample<T>();
    const float v = std::clamp(x * 32768.0f, -32768.0f, 32767.0f);
    const auto s = static_cast<std::int16_t>(v);
    if constexpr (std::is_same_v<T, std::int16_t>) return s;
    else return static_cast<std::uint16_t>(static_cast<std::uint16_t>(s) ^ 0x8000u);
  }
}

// A buffer's frame as a left and right value: a stereo buffer as it is, any other buffer's first
// channel on both sides.
inline std::pair<float, float> frame_lr(const AudioBuffer& buffer, std::size_t b, std::uint64_t frame) noexcept {
  const float* f = buffer.samples.data() + frame * b;
  return b == 2 ? std::pair{f[0], f[1]} : std::pair{f[0], f[0]};
}

// One device request: acts on any stop posted since the last request (even one whose command was
// lost to a full channel), applies every queued command in order, then copies frames of the current
// buffer into `out` (interleaved, whole device frames), wrapping at the loop end and writing
// silence past the end of the buffer. The second voice is summed over those frames, clamped to
// −1…1, until its own end. Never blocks and never frees a buffer.
template <DeviceSample T>
void fill(CallbackState& state, std::span<T> out) noexcept {
  PlaybackShared& shared = *state.shared;
  state.catch_up(shared.stop_generation.load(std::memory_order_relaxed));
  while (auto command = shared.commands.try_pop()) state.apply(*command);

  if (!state.current && !state.audition) {
    std::fill(out.begin(), out.end(), silence_sample<T>());
    return;
  }
  const AudioBuffer* buffer = state.current.get();
  const std::size_t b = buffer == nullptr || buffer->channels == 0 ? 1 : buffer->channels;
  const std::uint64_t frames = buffer == nullptr ? 0 : buffer->samples.size() / b;
  const AudioBuffer* voice = state.audition.get();
  const std::size_t vb = voice == nullptr || voice->channels == 0 ? 1 : voice->channels;
  const std::uint64_t voice_frames = voice == nullptr ? 0 : voice->samples.size() / vb;
  const std::size_t c = std::max<std::size_t>(state.channels, 1);
  const std::size_t groups = out.size() / c;
  T* dst = out.data();
  std::uint64_t cursor = state.cursor;
  std::uint64_t voice_cursor = state.audition_cursor;

  for (std::size_t g = 0; g < groups; ++g, dst += c) {
    float left = 0.0f;
    float right = 0.0f;
    bool sounds = false;
    if (buffer != nullptr) {
      if (state.looping && cursor >= state.loop_end) cursor = state.loop_start;
      if (cursor < frames) {
        std::tie(left, right) = frame_lr(*buffer, b, cursor);
        ++cursor;
        sounds = true;
      }
    }
    if (voice_cursor < voice_frames) {
      const auto [vl, vr] = frame_lr(*voice, vb, voice_cursor);
      ++voice_cursor;
      left = std::clamp(left + vl, -1.0f, 1.0f);
      right = std::clamp(right + vr, -1.0f, 1.0f);
      sounds = true;
    }
    if (!sounds) {
      std::fill(dst, dst + c, silence_sample<T>());
    } else if (c == 1) {
      dst[0] = to_device<T>((left + right) * 0.5f);
    } else {
      // Of more than two channels in a buffer only the first is heard, on every output channel.
      const T l = to_device<T>(left);
      const T r = to_device<T>(right);
      for (std::size_t k = 0; k < c; ++k) dst[k] = (k & 1) == 0 ? l : r;
    }
  }
  std::fill(out.begin() + static_cast<std::ptrdiff_t>(groups * c), out.end(), silence_sample<T>());

  state.audition_cursor = voice_cursor;
  if (voice != nullptr && voice_cursor >= voice_frames) state.release_audition();
  if (buffer == nullptr) return;
  state.cursor = cursor;
  shared.position.store(cursor, std::memory_order_relaxed);
  if (!state.looping && cursor >= frames) {
    state.release();
    state.cursor = 0;
    shared.position.store(0, std::memory_order_relaxed);
    shared.playing.store(false, std::memory_order_relaxed);
  }
}

}  // namespace melvo_playback
