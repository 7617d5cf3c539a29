/*
 * Adapts melvo_playback's player and recorder, and the steady clock, to the Salida, Entrada and
 * Dispositivos interfaces. del_sistema hands out the factory; the factory opens a player or starts
 * a recorder and moves it into an adapter, which owns it and forwards calls to it. When opening
 * fails, the caller gets the library's error as text and no adapter is made, so an adapter starts
 * life with an opened device behind it.
 */
#include "melvo_app_vistral/dispositivos.hpp"

#include <melvo_playback/player.hpp>
#include <melvo_playback/recorder.hpp>

#include "melvo_app_vistral/mezcla.hpp"

namespace melvo_app_vistral::dispositivos {

namespace {

class SalidaSistema final : public Salida {
 public:
  explicit SalidaSistema(melvo_playback::Player player) : player_(std::move(player)) {}
  // The output is closed once, as the program ends, and takes SDL's audio with it: no render may
  // still run then, whichever way the program came to end (a render through the bank reads SDL's
  // list of audio devices when it makes a synthesiser).
  ~SalidaSistema() override { mezcla::parar_y_esperar(); }
  std::uint32_t sample_rate() const override { return player_.sample_rate; }
  std::uint16_t channels() const override { return player_.channels; }
  void play_with(melvo_synth::audio::AudioBuffer buffer, melvo_playback::PlayOpts opts) override {
    player_.play_with(std::move(buffer), std::move(opts));
  }
  void audition(melvo_synth::audio::AudioBuffer buffer) override { player_.audition(std::move(buffer)); }
  void stop() override { player_.stop(); }
  bool is_playing() const override { return player_.is_playing(); }
  float position_seconds() const override { return player_.position_seconds(); }

 private:
  // Members are destroyed after the destructor's body has run, so the wait for the renders is over
  // before this player goes.
  melvo_playback::Player player_;
};

class EntradaSistema final : public Entrada {
 public:
  explicit EntradaSistema(melvo_playback::recorder::Recorder recorder) : recorder_(std::move(recorder)) {}
  std::uint32_t sample_rate() const override { return recorder_.sample_rate; }
  float level() const override { return recorder_.level(); }
  std::uint64_t captured() const override { return recorder_.captured(); }
  float seconds() const override { return recorder_.seconds(); }
  // The recorder is passed as an rvalue, so its finish may consume it: make this the last call on
  // the adapter.
  std::pair<std::vector<float>, std::uint32_t> finish() override { return std::move(recorder_).finish(); }

 private:
  melvo_playback::recorder::Recorder recorder_;
};

class Sistema final : public Dispositivos {
 public:
  std::expected<std::unique_ptr<Salida>, std::string> abrir_salida() override {
    auto player = melvo_playback::Player::open();
    if (!player) return std::unexpected(player.error().to_string());
    return std::make_unique<SalidaSistema>(std::move(*player));
  }
  std::expected<std::unique_ptr<Entrada>, std::string> abrir_entrada() override {
    // Recording has already begun when the caller receives the adapter, which has no start call of
    // its own.
    auto recorder = melvo_playback::recorder::Recorder::start();
    if (!recorder) return std::unexpected(recorder.error().to_string());
    return std::make_unique<EntradaSistema>(std::move(*recorder));
  }
  // A steady clock never steps back when the wall time is changed, so differences between two
  // instants hold; an instant says nothing about the date.
  Instante ahora() const override { return std::chrono::steady_clock::now(); }
};

}  // namespace

std::shared_ptr<Dispositivos> del_sistema() { return std::make_shared<Sistema>(); }

}  // namespace melvo_app_vistral::dispositivos
