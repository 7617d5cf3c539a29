#pragma once
// Fake devices and clock for the application's tests: an output whose rate, channel count,
// playing flag and position the test sets and which records every play and stop, and how many
// render threads still ran when it was closed; a microphone
// that hands back the samples the test gave it; a clock the test moves by hand.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <melvo_app_vistral/dispositivos.hpp>
#include <melvo_app_vistral/mezcla.hpp>
#include <melvo_core/score.hpp>

namespace prueba_app {

// A score of one track at 120 BPM holding `notas`.
inline melvo_core::score::Score una_pista(std::vector<melvo_core::score::ScoreNote> notas = {},
                                          std::string nombre = "piano") {
  melvo_core::score::Score s;
  s.tempo_bpm = 120.0f;
  melvo_core::score::Track t;
  t.name = std::move(nombre);
  for (auto& n : notas) t.add(n);
  s.tracks.push_back(std::move(t));
  return s;
}

namespace dv = melvo_app_vistral::dispositivos;

struct Reproduccion {
  melvo_synth::audio::AudioBuffer buffer;
  melvo_playback::PlayOpts opts;
};

// What an opened fake output shares with its test.
struct EstadoSalida {
  std::uint32_t sample_rate = 48000;
  std::uint16_t channels = 2;
  bool playing = false;
  float position_seconds = 0.0f;
  std::vector<Reproduccion> plays;  // every play, in order
  std::vector<melvo_synth::audio::AudioBuffer> auditions;  // every buffer sent to the second voice
  std::uint64_t stops = 0;
  // Render threads still running (stopped or not) when the output was closed; none while open.
  std::optional<std::size_t> renders_al_cerrar;
};

class SalidaFalsa final : public dv::Salida {
 public:
  explicit SalidaFalsa(std::shared_ptr<EstadoSalida> estado) : e_(std::move(estado)) {}
  ~SalidaFalsa() override { e_->renders_al_cerrar = melvo_app_vistral::mezcla::en_marcha(); }
  std::uint32_t sample_rate() const override { return e_->sample_rate; }
  std::uint16_t channels() const override { return e_->channels; }
  void play_with(melvo_synth::audio::AudioBuffer buffer, melvo_playback::PlayOpts opts) override {
    e_->plays.push_back({std::move(buffer), std::move(opts)});
    e_->playing = true;
  }
  void audition(melvo_synth::audio::AudioBuffer buffer) override { e_->auditions.push_back(std::move(buffer)); }
  void stop() override {
    ++e_->stops;
    e_->playing = false;
  }
  bool is_playing() const override { return e_->playing; }
  float position_seconds() const override { return e_->position_seconds; }

 private:
  std::shared_ptr<EstadoSalida> e_;
};

struct EstadoEntrada {
  std::uint32_t sample_rate = 44100;
  float level = 0.0f;
  std::vector<float> samples;  // handed back by finish
  bool finished = false;
};

class EntradaFalsa final : public dv::Entrada {
 public:
  explicit EntradaFalsa(std::shared_ptr<EstadoEntrada> estado) : e_(std::move(estado)) {}
  std::uint32_t sample_rate() const override { return e_->sample_rate; }
  float level() const override { return e_->level; }
  std::uint64_t captured() const override { return e_->samples.size(); }
  float seconds() const override {
    return e_->sample_rate == 0 ? 0.0f : static_cast<float>(e_->samples.size()) / static_cast<float>(e_->sample_rate);
  }
  std::pair<std::vector<float>, std::uint32_t> finish() override {
    e_->finished = true;
    return {e_->samples, e_->sample_rate};
  }

 private:
  std::shared_ptr<EstadoEntrada> e_;
};

class DispositivosFalsos final : public dv::Dispositivos {
 public:
  // The output to open; none makes opening fail with `error_salida`.
  std::shared_ptr<EstadoSalida> salida = std::make_shared<EstadoSalida>();
  std::string error_salida = "no hay dispositivo de audio de salida";
  std::shared_ptr<EstadoEntrada> entrada = std::make_shared<EstadoEntrada>();
  std::string error_entrada = "no hay dispositivo de captura (micrófono)";
  dv::Instante reloj = std::chrono::steady_clock::time_point(std::chrono::hours(1000));
  std::uint64_t aperturas_salida = 0;

  std::expected<std::unique_ptr<dv::Salida>, std::string> abrir_salida() override {
    ++aperturas_salida;
    if (!salida) return std::unexpected(error_salida);
    return std::make_unique<SalidaFalsa>(salida);
  }
  std::expected<std::unique_ptr<dv::Entrada>, std::string> abrir_entrada() override {
    if (!entrada) return std::unexpected(error_entrada);
    return std::make_unique<EntradaFalsa>(entrada);
  }
  dv::Instante ahora() const override { return reloj; }
  void avanzar(std::chrono::nanoseconds d) { reloj += d; }
};

}  // namespace prueba_app
