#pragma once
// Chords recognised from chroma profiles of a recording or of a score's notes, the percussion
// test, and timed chords written out as a track.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "melvo_escucha/dsp.hpp"
#include "melvo_escucha/types.hpp"

namespace melvo_escucha::chords {

// At most this many chord windows are examined in a score, so a note placed absurdly late
// (a beat of 1e9 read from a file) cannot stall the caller; later windows give no chords.
inline constexpr std::size_t kMaxScoreWindows = 100'000;

// Best of the major, minor, diminished, augmented, dominant 7th, minor 7th and major 7th chords on
// every root; absent for an (almost) empty chroma.
std::optional<std::pair<PitchClass, ChordQuality>> acorde_de_chroma(const dsp::Chroma& chroma);

// One chord per whole window of `beats_per_chord` beats (≤ 0 means 4) of the clip.
std::vector<AcordeEnTiempo> deducir_acordes_audio(const AudioClip& clip, float tempo,
                                                  float beats_per_chord);

// One chord per window over the non-percussion tracks, notes weighted by overlap and velocity.
std::vector<AcordeEnTiempo> deducir_acordes_score(const Score& score, float beats_per_chord);

// By name ("bat", "drum", "perc", "ritmo") or by more than 70 % of at least four notes lying in
// MIDI 35..59 — which also catches most bass lines.
bool es_percusion(const Track& track);

// An "Acordes" track voicing each chord at the octave until the next chord (the last lasts
// `beats_per_chord`, ≤ 0 meaning 4), every note at least 0.1 beat long, velocity 80.
Track acordes_a_track(std::span<const AcordeEnTiempo> chords, std::int32_t octave,
                      float beats_per_chord);

}  // namespace melvo_escucha::chords
