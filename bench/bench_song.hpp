#pragma once
// The 3-minute, 4-track song the audio benchmarks render: I–V–vi–IV in C at 120 beats per
// minute, melody in eighths over the chord, bass in quarters, triads a bar long, a sixteenth-note
// pattern of kick, snare and hat notes.
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>

#include <melvo_core/instrument.hpp>
#include <melvo_core/score.hpp>

namespace bench_song {

inline constexpr int kBars = 90;  // 360 beats at 120 beats per minute: 3 minutes

struct Options {
  bool master_effects = true;
  bool patches = true;  // oscillator patches on the melodic tracks
};

inline melvo_core::instrument::Patch patch(const char* name, melvo_core::instrument::Wave wave, float cutoff,
                                           float detune, float release) {
  melvo_core::instrument::Patch p;
  p.name = name;
  p.wave = wave;
  p.cutoff_hz = cutoff;
  p.detune_cents = detune;
  p.release = release;
  return p;
}

inline melvo_core::score::ScoreNote note(int pitch, float start, float duration, int velocity) {
  return melvo_core::score::ScoreNote::make(static_cast<std::uint8_t>(pitch), start, duration,
                                            static_cast<std::uint8_t>(velocity));
}

inline melvo_core::score::Score song(Options options = {}) {
  namespace ms = melvo_core::score;
  using melvo_core::instrument::Wave;
  const int roots[4] = {48, 55, 57, 53};
  const int thirds[4] = {4, 4, 3, 4};
  ms::Score s;
  s.tempo_bpm = 120.0f;
  if (options.master_effects) {
    s.master_delay = ms::DelayParams{0.75f, 0.35f, 0.25f};
    s.master_reverb = ms::ReverbParams{0.6f, 0.4f, 0.2f};
  }
  ms::Track melody, bass, chords, drums;
  melody.name = "Melodía";
  melody.pan = -0.3f;
  bass.name = "Bajo";
  chords.name = "Acordes";
  chords.volume = 0.5f;
  chords.pan = 0.3f;
  drums.name = "Batería";
  drums.volume = 0.6f;
  if (options.patches) {
    melody.instrument = patch("Lead", Wave::Triangle, 8000.0f, 0.0f, 0.2f);
    bass.instrument = patch("Bajo", Wave::Saw, 1200.0f, 0.0f, 0.1f);
    chords.instrument = patch("Pad", Wave::Square, 3000.0f, 8.0f, 0.3f);
  }
  const int scale[7] = {0, 2, 4, 5, 7, 9, 11};
  unsigned seed = 12345;
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) & 0x7FFF;
  };
  for (int bar = 0; bar < kBars; ++bar) {
    const int root = roots[bar % 4];
    const float b0 = static_cast<float>(bar * 4);
    for (int i = 0; i < 8; ++i)
      melody.add(note(72 + scale[next() % 7], b0 + 0.5f * static_cast<float>(i), 0.45f,
                      80 + static_cast<int>(next() % 40)));
    for (int i = 0; i < 4; ++i) bass.add(note(root - 12 + (i % 2 ? 7 : 0), b0 + static_cast<float>(i), 0.9f, 100));
    for (int interval : {0, thirds[bar % 4], 7}) chords.add(note(root + interval, b0, 3.9f, 70));
    for (int i = 0; i < 16; ++i) {
      const float t = b0 + 0.25f * static_cast<float>(i);
      const int pitch = i % 8 == 0 ? 36 : (i % 8 == 4 ? 38 : 82);
      drums.add(note(pitch, t, 0.1f, i % 4 == 0 ? 110 : 70));
    }
  }
  s.add_track(melody);
  s.add_track(bass);
  s.add_track(chords);
  s.add_track(drums);
  return s;
}

// Whether two files hold the same bytes (and are not empty): the song's WAV written as it is
// rendered against the whole render's.
inline bool same_file(const std::string& a, const std::string& b) {
  std::ifstream x(a, std::ios::binary);
  std::ifstream y(b, std::ios::binary);
  const std::string bx((std::istreambuf_iterator<char>(x)), std::istreambuf_iterator<char>());
  const std::string by((std::istreambuf_iterator<char>(y)), std::istreambuf_iterator<char>());
  return !bx.empty() && bx == by;
}

}  // namespace bench_song
