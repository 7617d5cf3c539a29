#pragma once
// The one seam between the application state and the machine: the audio output, the microphone
// and the clock. The state holds a `Dispositivos` and reaches devices and the current instant only
// through it, so tests can put fakes in its place (a fake output with its own rate, channel count,
// playing flag and position that records every play and stop; a fake microphone with the samples
// it will hand back; a clock they move by hand).
#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <melvo_playback/engine.hpp>
#include <melvo_synth/audio.hpp>

namespace melvo_app_vistral::dispositivos {

using Instante = std::chrono::steady_clock::time_point;

// The output device, as the player offers it: whole buffers handed over, a position read back.
class Salida {
 public:
  virtual ~Salida() = default;
  virtual std::uint32_t sample_rate() const = 0;
  virtual std::uint16_t channels() const = 0;
  // Starts the buffer (replacing whatever was playing); never waits for the device.
  virtual void play_with(melvo_synth::audio::AudioBuffer buffer, melvo_playback::PlayOpts opts) = 0;
  // Sounds a short buffer over whatever plays, summed from its first frame to its end; a new one
  // replaces the previous one, stop ends both, and neither the playing flag nor the position
  // counts it. The live keys of a keyboard recording are heard this way over its backing.
  virtual void audition(melvo_synth::audio::AudioBuffer buffer) = 0;
  virtual void stop() = 0;
  virtual bool is_playing() const = 0;
  virtual float position_seconds() const = 0;
};

// A microphone take in progress.
class Entrada {
 public:
  virtual ~Entrada() = default;
  virtual std::uint32_t sample_rate() const = 0;
  virtual float level() const = 0;  // the last block's peak
  virtual std::uint64_t captured() const = 0;
  virtual float seconds() const = 0;
  // Ends the take: the mono samples in order and the device's rate. Called once.
  virtual std::pair<std::vector<float>, std::uint32_t> finish() = 0;
};

class Dispositivos {
 public:
  virtual ~Dispositivos() = default;
  // The default output device; the error's display text when none can be opened.
  virtual std::expected<std::unique_ptr<Salida>, std::string> abrir_salida() = 0;
  // The default input device, already capturing.
  virtual std::expected<std::unique_ptr<Entrada>, std::string> abrir_entrada() = 0;
  virtual Instante ahora() const = 0;
};

// The machine's own: melvo_playback's player and recorder, the steady clock.
std::shared_ptr<Dispositivos> del_sistema();

}  // namespace melvo_app_vistral::dispositivos
