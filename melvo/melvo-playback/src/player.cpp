#include "melvo_playback/player.hpp"

#include <cstdio>

#include <fmt/format.h>

#include "device.hpp"

namespace melvo_playback {

// ---- the UI side of the channel --------------------------------------------------------------

SendResult try_send(PlaybackShared& shared, Command& command) noexcept {
  if (!shared.receiver_alive.load()) return SendResult::Disconnected;
  return shared.commands.try_push(command) ? SendResult::Sent : SendResult::Full;
}

void post_play(PlaybackShared& shared, AudioBuffer buffer, PlayOpts opts) {
  shared.playing.store(true, std::memory_order_relaxed);
  shared.position.store(opts.start_frame, std::memory_order_relaxed);
  // The buffer itself is not const: once the callback hands it back, its samples can serve the
  // next render (collect_returned).
  Command command = Play{std::make_shared<AudioBuffer>(std::move(buffer)), opts,
                         shared.stop_generation.load(std::memory_order_relaxed)};
  switch (try_send(shared, command)) {
    case SendResult::Sent: return;
    case SendResult::Full:
      std::fputs("melvo-playback · canal de órdenes saturado, play descartado\n", stderr);
      break;
    case SendResult::Disconnected:
      std::fputs("melvo-playback · audio thread desconectado\n", stderr);
      break;
  }
  shared.playing.store(false, std::memory_order_relaxed);
  // `command` and its buffer are freed here, on the calling thread.
}

void post_stop(PlaybackShared& shared) noexcept {
  shared.playing.store(false, std::memory_order_relaxed);
  // The bump is what makes the stop stick; the command only wakes the callback early.
  const std::uint64_t generation = shared.stop_generation.fetch_add(1, std::memory_order_relaxed) + 1;
  Command command = Stop{generation};
  (void)try_send(shared, command);
}

void post_audition(PlaybackShared& shared, AudioBuffer buffer) {
  Command command = Audition{std::make_shared<AudioBuffer>(std::move(buffer)),
                             shared.stop_generation.load(std::memory_order_relaxed)};
  (void)try_send(shared, command);
}

void collect_returned(PlaybackShared& shared) noexcept {
  while (auto buffer = shared.returned.try_pop()) {
    // Nobody else holds a buffer the callback gave back once it is popped here; its samples become
    // the spare song buffer, whose pages the next render writes into instead of fresh ones. The
    // holders are made by post_play and post_audition as non-const buffers.
    SharedBuffer& b = *buffer;
    if (b && b.use_count() == 1) melvo_synth::audio::give_back_samples(std::move(const_cast<AudioBuffer&>(*b).samples));
  }
}

float position_seconds(std::uint64_t position, std::uint32_t sample_rate) noexcept {
  if (sample_rate == 0) return 0.0f;
  return static_cast<float>(position) / static_cast<float>(sample_rate);
}

// ---- errors ----------------------------------------------------------------------------------

std::string OpenError::to_string() const {
  if (std::holds_alternative<NoDevice>(kind)) return "no hay dispositivo de audio de salida";
  if (std::holds_alternative<NoConfig>(kind)) return "el dispositivo no expone configuraciones de salida";
  return "backend de audio: " + std::get<Backend>(kind).text;
}

// ---- the device ------------------------------------------------------------------------------

namespace detail {

struct OutputStream {
  SDL_AudioDeviceID device = 0;
  std::unique_ptr<CallbackState> state;
  void (*fill_bytes)(CallbackState&, Uint8*, int) = nullptr;
  mutable bool reported = false;

  ~OutputStream() {
    // Closing joins the device thread, so the callback state is no longer used after it.
    if (device != 0) SDL_CloseAudioDevice(device);
    state.reset();
    device::quit();
  }
};

}  // namespace detail

namespace {

void callback(void* userdata, Uint8* bytes, int len) {
  auto* stream = static_cast<detail::OutputStream*>(userdata);
  stream->fill_bytes(*stream->state, bytes, len);
}

template <DeviceSample T>
void fill_bytes(CallbackState& state, Uint8* bytes, int len) {
  fill<T>(state, std::span<T>(reinterpret_cast<T*>(bytes), static_cast<std::size_t>(len) / sizeof(T)));
}

// Points the device's callback at the instance of `fill` for its sample type.
template <DeviceSample T>
void build_stream(detail::OutputStream& stream) {
  stream.fill_bytes = &fill_bytes<T>;
}

}  // namespace

Player::Player() : shared_(std::make_shared<PlaybackShared>()) {}
Player::Player(Player&&) noexcept = default;
Player& Player::operator=(Player&&) noexcept = default;

Player::~Player() {
  stream_.reset();
  if (shared_) collect_returned(*shared_);
}

std::expected<Player, OpenError> Player::open() {
  if (!device::init()) return std::unexpected(OpenError{OpenError::NoDevice{}});
  auto stream = std::make_unique<detail::OutputStream>();  // from here on its destructor quits
  if (SDL_GetNumAudioDevices(0) == 0) return std::unexpected(OpenError{OpenError::NoDevice{}});

  Player player;
  SDL_AudioSpec want = device::default_spec(false);
  want.samples = 0;  // the library's default buffer size
  want.callback = callback;
  want.userdata = stream.get();
  SDL_AudioSpec have{};
  stream->device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_ANY_CHANGE);
  if (stream->device == 0) return std::unexpected(OpenError{OpenError::Backend{SDL_GetError()}});

  switch (have.format) {
    case AUDIO_F32SYS: build_stream<float>(*stream); break;
    case AUDIO_S16SYS: build_stream<std::int16_t>(*stream); break;
    case AUDIO_U16SYS: build_stream<std::uint16_t>(*stream); break;
    default:
      return std::unexpected(
          OpenError{OpenError::Backend{fmt::format("formato {} no soportado", device::format_name(have.format))}});
  }
  const auto channels = static_cast<std::uint16_t>(have.channels);
  stream->state = std::make_unique<CallbackState>(player.shared_, channels);
  SDL_PauseAudioDevice(stream->device, 0);

  player.sample_rate = have.freq > 0 ? static_cast<std::uint32_t>(have.freq) : 0;
  player.channels = channels;
  player.stream_ = std::move(stream);
  return player;
}

void Player::poll() const {
  collect_returned(*shared_);
  if (stream_ && !stream_->reported && device::stopped(stream_->device)) {
    stream_->reported = true;
    std::fputs("melvo-playback · stream error: el dispositivo de salida se detuvo\n", stderr);
  }
}

void Player::play_with(AudioBuffer buffer, PlayOpts opts) {
  poll();
  post_play(*shared_, std::move(buffer), opts);
}

void Player::play(AudioBuffer buffer) { play_with(std::move(buffer), PlayOpts{}); }

void Player::play_from(AudioBuffer buffer, std::uint64_t start_frame) {
  play_with(std::move(buffer), PlayOpts{std::nullopt, start_frame});
}

void Player::play_loop(AudioBuffer buffer, std::uint64_t loop_start, std::uint64_t loop_end) {
  play_with(std::move(buffer), PlayOpts{std::pair{loop_start, loop_end}, loop_start});
}

void Player::stop() {
  poll();
  post_stop(*shared_);
}

void Player::audition(AudioBuffer buffer) {
  poll();
  post_audition(*shared_, std::move(buffer));
}

bool Player::is_playing() const {
  poll();
  return shared_->playing.load(std::memory_order_relaxed);
}

std::uint64_t Player::position_frames() const {
  poll();
  return shared_->position.load(std::memory_order_relaxed);
}

std::uint64_t Player::position_samples() const { return position_frames(); }

float Player::position_seconds() const { return melvo_playback::position_seconds(position_frames(), sample_rate); }

}  // namespace melvo_playback
