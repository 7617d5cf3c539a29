#pragma once
// Playback of whole rendered buffers on the default output device. The device's own thread runs
// `fill` (engine.hpp); the UI thread only posts commands and reads two atomics.
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <variant>

#include <melvo_synth/audio.hpp>

#include "melvo_playback/engine.hpp"

namespace melvo_playback {

struct OpenError {
  struct NoDevice {
    bool operator==(const NoDevice&) const = default;
  };
  struct NoConfig {
    bool operator==(const NoConfig&) const = default;
  };
  struct Backend {
    std::string text;
    bool operator==(const Backend&) const = default;
  };
  std::variant<NoDevice, NoConfig, Backend> kind;

  // "no hay dispositivo de audio de salida" / "el dispositivo no expone configuraciones de
  // salida" / "backend de audio: {}"
  std::string to_string() const;
  bool operator==(const OpenError&) const = default;
};

namespace detail {
struct OutputStream;
}

class Player {
 public:
  // Opens the default output device with its default rate, channel count and sample format and
  // starts it (silence until something is played). Writes nothing to standard error.
  static std::expected<Player, OpenError> open();

  Player(Player&&) noexcept;
  Player& operator=(Player&&) noexcept;
  ~Player();  // stops the device

  void play_with(AudioBuffer buffer, PlayOpts opts);
  void play(AudioBuffer buffer);
  void play_from(AudioBuffer buffer, std::uint64_t start_frame);
  void play_loop(AudioBuffer buffer, std::uint64_t loop_start, std::uint64_t loop_end);
  // Stops the buffer that plays and the second voice.
  void stop();
  // Sounds `buffer` over whatever plays, from its first frame to its end, replacing an earlier
  // audition; neither the playing flag nor the position counts it.
  void audition(AudioBuffer buffer);

  bool is_playing() const;
  std::uint64_t position_frames() const;
  std::uint64_t position_samples() const;  // the same frame count
  float position_seconds() const;

  std::uint32_t sample_rate = 0;  // the device's rate; buffers are played at it frame for frame
  std::uint16_t channels = 0;

 private:
  Player();
  // Runs on every call from the UI thread: frees the buffers the callback handed back and reports
  // a device that stopped.
  void poll() const;

  std::shared_ptr<PlaybackShared> shared_;
  std::unique_ptr<detail::OutputStream> stream_;
};

}  // namespace melvo_playback
