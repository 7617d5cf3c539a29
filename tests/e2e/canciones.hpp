#pragma once
// Songs the scenarios give the program, heavy through the SoundFont bank: every track's
// synthesiser keeps all its voices sounding from the first beat to the last. The bank's
// synthesiser is a library of its own, not built with the sanitizers, so such a render takes about
// as long in the sanitizer build as in a Release build; and it takes long on a fast machine too.
// Through TimGM6mb at 44.1 kHz on one core of the development machine: twelve tracks of two and a
// half minutes export in about 4 s (every track through one synthesiser, on one core) and render
// for playback in about 11 s of processor time (a synthesiser per track, side by side); 96 tracks
// of five minutes take about 200 s of processor time for playback.
#include <cstdint>
#include <filesystem>
#include <string>

#include <melvo_core/score.hpp>

namespace melvo_e2e {

inline const std::filesystem::path kBanco = "/usr/share/sounds/sf2/TimGM6mb.sf2";

// `pistas` tracks named "pad …" (a sustained General MIDI pad) of `beats` beats at 120 BPM, each
// holding 120 notes that start a sixteenth apart and sound to the end.
inline melvo_core::score::Score cancion_de_banco(int pistas, float beats) {
  melvo_core::score::Score s;
  s.tempo_bpm = 120.0f;
  for (int t = 0; t < pistas; ++t) {
    melvo_core::score::Track track;
    track.name = "pad " + std::to_string(t + 1);
    for (int k = 0; k < 120; ++k) {
      const float inicio = 0.25f * static_cast<float>(k);
      track.add(melvo_core::score::ScoreNote::make(static_cast<std::uint8_t>(24 + (k * 7 + t) % 84), inicio,
                                                   beats - inicio, 60));
    }
    s.tracks.push_back(std::move(track));
  }
  return s;
}

// A render for playback of minutes of processor time, still under way long after a scenario's
// look on a machine of many cores; its export is as long.
inline melvo_core::score::Score cancion_pesada() { return cancion_de_banco(96, 600.0f); }

}  // namespace melvo_e2e
