#pragma once
// The large scores of the benchmarks. `score`: the file and editor benchmarks' 16 tracks of 1 250
// random notes (or `notes` each), each with a patch, volume, pan and 32 volume automation points,
// three sections, D major at 118 BPM. `crowded`: the canvas and menu benchmarks' 16 bare tracks
// of 1 250 notes.
#include <cstdint>
#include <random>
#include <string>

#include <melvo_core/score.hpp>

namespace bench_big {

inline melvo_core::score::Score score(int notes = 1250) {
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
    t.notes.reserve(static_cast<std::size_t>(notes));
    for (int n = 0; n < notes; ++n) {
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

// 16 tracks of 1 250 notes each, 20 000 in all, over 400 beats and pitches 36 … 95, named
// "pista 1" … "pista 16".
inline melvo_core::score::Score crowded(std::uint32_t seed = 7) {
  namespace ms = melvo_core::score;
  ms::Score out;
  for (int t = 0; t < 16; ++t) {
    ms::Track track;
    track.name = "pista " + std::to_string(t + 1);
    for (int i = 0; i < 1250; ++i) {
      seed = seed * 1664525u + 1013904223u;
      const auto pitch = static_cast<std::uint8_t>(36 + (seed >> 8) % 60);
      track.add(ms::ScoreNote::make(pitch, static_cast<float>(i) * 0.32f, 0.3f, 90));
    }
    out.add_track(std::move(track));
  }
  return out;
}

}  // namespace bench_big
