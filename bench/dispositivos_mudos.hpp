/*
 * Implements the device interface without sound hardware: each opened output is a fresh object
 * whose one piece of state is a playing flag, and opening an input yields an error.
 */
#pragma once
// Devices for the application benchmarks: an output that takes every buffer and plays nothing,
// and no microphone.
#include <benchmark/benchmark.h>

#include <chrono>
#include <expected>
#include <memory>
#include <string>

#include "melvo_app_vistral/dispositivos.hpp"

namespace bench_mudos {

namespace dv = melvo_app_vistral::dispositivos;

class SalidaMuda final : public dv::Salida {
 public:
  std::uint32_t sample_rate() const override { return 48000; }
  std::uint16_t channels() const override { return 2; }
  void play_with(melvo_synth::audio::AudioBuffer buffer, melvo_playback::PlayOpts) override {
    // Makes the sample pointer observable, so the optimiser cannot drop the work of rendering the
    // buffer.
    benchmark::DoNotOptimize(buffer.samples.data());
    playing_ = true;
  }
  void audition(melvo_synth::audio::AudioBuffer) override {}
  void stop() override { playing_ = false; }
  bool is_playing() const override { return playing_; }
  float position_seconds() const override { return 0.0f; }

 private:
  // Set by play_with and cleared only by stop: a buffer never runs out, and audition leaves it
  // alone.
  bool playing_ = false;
};

class Mudos final : public dv::Dispositivos {
 public:
  std::expected<std::unique_ptr<dv::Salida>, std::string> abrir_salida() override {
    return std::make_unique<SalidaMuda>();
  }
  std::expected<std::unique_ptr<dv::Entrada>, std::string> abrir_entrada() override {
    return std::unexpected(std::string("sin micrófono"));
  }
  // Real monotonic time, though position_seconds stays at 0 while playing.
  dv::Instante ahora() const override { return std::chrono::steady_clock::now(); }
};

}  // namespace bench_mudos
