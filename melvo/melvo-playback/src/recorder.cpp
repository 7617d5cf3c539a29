/*
 * Records from the default capture device into memory and hands the result back as one float
 * vector with its sample rate. start() opens the device and picks the conversion for the format it
 * got; from then on the library's thread enters callback(), which passes the raw bytes through a
 * function pointer to capture() and into the Take. Recorder and InputStream share that Take, so
 * the caller can read its level and frame count while the device runs. finish() ends the
 * recording, joins the chunks and closes the device.
 */
#include "melvo_playback/recorder.hpp"

#include <cstdio>

#include <fmt/format.h>

#include "device.hpp"

namespace melvo_playback::recorder {

// Chunk pointers for a long take up front, so the list of chunks itself rarely grows on the
// capture thread (an hour at 48000 Hz is about 2700 chunks).
constexpr std::size_t kReservedChunks = 4096;

Take::Take() { chunks.reserve(kReservedChunks); }

// Copies the chunks in order into one vector. finish() calls this with the device still open, so
// the lock is held for the whole copy.
std::vector<float> Take::join() {
  std::lock_guard guard(lock);
  std::vector<float> all;
  all.reserve(static_cast<std::size_t>(length));
  for (const auto& chunk : chunks) all.insert(all.end(), chunk.begin(), chunk.end());
  return all;
}

// 24000 frames at 48000 Hz give 0.5; a rate of 0, which start() stores when the device reports no
// positive frequency, gives 0 instead of a division by zero.
float seconds_of(std::uint64_t captured, std::uint32_t sample_rate) noexcept {
  if (sample_rate == 0) return 0.0f;
  return static_cast<float>(captured) / static_cast<float>(sample_rate);
}

std::string RecordError::to_string() const {
  if (std::holds_alternative<NoDevice>(kind)) return "no hay dispositivo de captura (micrófono)";
  if (std::holds_alternative<NoConfig>(kind)) return "el micrófono no expone configuraciones de captura";
  return "backend de captura: " + std::get<Backend>(kind).text;
}

namespace detail {

struct InputStream {
  SDL_AudioDeviceID device = 0;
  std::shared_ptr<Take> take;
  std::uint16_t channels = 1;
  void (*capture_bytes)(InputStream&, const Uint8*, int) = nullptr;
  mutable bool reported = false;

  ~InputStream() {
    // Closing waits for the device thread, and take is released only after this body, so a running
    // callback never loses it.
    if (device != 0) SDL_CloseAudioDevice(device);
    device::quit();
  }
};

}  // namespace detail

namespace {

void callback(void* userdata, Uint8* bytes, int len) {
  auto* stream = static_cast<detail::InputStream*>(userdata);
  stream->capture_bytes(*stream, bytes, len);
}

template <InputSample T>
void capture_bytes(detail::InputStream& stream, const Uint8* bytes, int len) {
  // len counts bytes, and the span counts single samples over all channels: 4096 bytes of 16-bit
  // stereo are 2048 samples, or 1024 frames.
  capture<T>(*stream.take, stream.channels,
             std::span<const T>(reinterpret_cast<const T*>(bytes), static_cast<std::size_t>(len) / sizeof(T)));
}

// Points the device's callback at the instance of `capture` for its sample type.
template <InputSample T>
void build_input(detail::InputStream& stream) {
  stream.capture_bytes = &capture_bytes<T>;
}

}  // namespace

Recorder::Recorder() : take_(std::make_shared<Take>()) {}
Recorder::Recorder(Recorder&&) noexcept = default;
Recorder& Recorder::operator=(Recorder&&) noexcept = default;
Recorder::~Recorder() = default;

std::expected<Recorder, RecordError> Recorder::start() {
  if (!device::init()) return std::unexpected(RecordError{RecordError::NoDevice{}});
  auto stream = std::make_unique<detail::InputStream>();  // from here on its destructor quits
  if (SDL_GetNumAudioDevices(1) == 0) return std::unexpected(RecordError{RecordError::NoDevice{}});

  Recorder recorder;
  stream->take = recorder.take_;
  SDL_AudioSpec want = device::default_spec(true);
  want.samples = 0;
  want.callback = callback;
  // The device keeps this raw pointer. It stays valid when the Recorder is moved, because only the
  // unique_ptr moves, not the stream.
  want.userdata = stream.get();
  SDL_AudioSpec have{};
  // Any change is allowed, so the format, rate and channel count must be read from have, not want.
  stream->device = SDL_OpenAudioDevice(nullptr, 1, &want, &have, SDL_AUDIO_ALLOW_ANY_CHANGE);
  if (stream->device == 0) return std::unexpected(RecordError{RecordError::Backend{SDL_GetError()}});

  switch (have.format) {
    case AUDIO_F32SYS: build_input<float>(*stream); break;
    case AUDIO_S16SYS: build_input<std::int16_t>(*stream); break;
    case AUDIO_U16SYS: build_input<std::uint16_t>(*stream); break;
    default:
      return std::unexpected(
          RecordError{RecordError::Backend{fmt::format("formato {} no soportado", device::format_name(have.format))}});
  }
  stream->channels = static_cast<std::uint16_t>(have.channels == 0 ? 1 : have.channels);
  // The device opens paused; take, capture_bytes and channels must all be set before this call
  // lets the callback run.
  SDL_PauseAudioDevice(stream->device, 0);

  recorder.sample_rate = have.freq > 0 ? static_cast<std::uint32_t>(have.freq) : 0;
  recorder.stream_ = std::move(stream);
  return recorder;
}

void Recorder::poll() const {
  if (stream_ && !stream_->reported && device::stopped(stream_->device)) {
    stream_->reported = true;
    std::fputs("melvo-playback · record stream error: el dispositivo de captura se detuvo\n", stderr);
  }
}

float Recorder::level() const {
  poll();
  // The atomic holds the float's bit pattern, not a converted number.
  return std::bit_cast<float>(take_->level.load(std::memory_order_relaxed));
}

std::uint64_t Recorder::captured() const {
  poll();
  return take_->captured.load(std::memory_order_relaxed);
}

float Recorder::seconds() const { return seconds_of(captured(), sample_rate); }

// Uses the recorder up: take_ is null afterwards, so level(), captured() and seconds() must not be
// called again.
std::pair<std::vector<float>, std::uint32_t> Recorder::finish() && {
  take_->recording.store(false, std::memory_order_relaxed);
  std::vector<float> samples = take_->join();
  const std::uint32_t rate = sample_rate;
  stream_.reset();
  take_.reset();
  return {std::move(samples), rate};
}

}  // namespace melvo_playback::recorder
