#pragma once
// The large score of the file and editor benchmarks: 16 tracks of 1 250 random notes, each with
// a patch, volume, pan and 32 volume automation points, three sections, D major at 118 BPM.
#include <cstdint>
#include <random>
#include <string>

#include <melvo_core/score.hpp>

namespace bench_big {

inline melvo_core::score::Score score() {
  namespace ms = melvo_core::score;
  std::mt19937 rng(20240601);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  ms::Score s;
  s.tempo_bpm = 118.0f;
  s.key = melvo_core::scale::Scale::major(melvo_core::pitch::PitchClass::D);
  s.master_reverb = ms::ReverbParams{0.6f, 0.4f, 0.2f};
  s.sections = {{"intro", 0}, {"verso", 32}, {"coro", 96}};
  for (int k = 0; k < 16; ++k) {
    ms::Track t;
    t.name = "pista " + std::to_string(k);
    t.volume = 0.5f + unit(rng) * 0.5f;
    t.pan = unit(rng) * 2.0f - 1.0f;
    t.instrument = melvo_core::instrument::Patch{};
    float beat = 0;
    for (int n = 0; n < 1250; ++n) {
      beat += unit(rng) * 0.75f;
      t.notes.push_back(ms::ScoreNote{static_cast<std::uint8_t>(36 + rng() % 60), beat, 0.05f + unit(rng),
                                      static_cast<std::uint8_t>(40 + rng() % 87)});
    }
    ms::AutomationLane lane;
    for (int p = 0; p < 32; ++p) lane.points.push_back({static_cast<float>(p * 8), unit(rng)});
    t.volume_automation = lane;
    s.tracks.push_back(std::move(t));
  }
  return s;
}

}  // namespace bench_big
