#pragma once
// The records that listening produces and consumes: timed chords, drum loops, what deduction
// analyses and what a continuation extends. All are plain values with deep copies.
#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

#include <melvo_core/audio_clip.hpp>
#include <melvo_core/chord.hpp>
#include <melvo_core/pitch.hpp>
#include <melvo_core/scale.hpp>
#include <melvo_core/score.hpp>

namespace melvo_escucha {

using melvo_core::audio_clip::AudioClip;
using melvo_core::chord::ChordQuality;
using melvo_core::pitch::PitchClass;
using melvo_core::scale::Scale;
using melvo_core::score::Score;
using melvo_core::score::ScoreNote;
using melvo_core::score::Track;

// A chord at a beat; the quality keeps the numbering of ChordQuality so voicings and names apply.
struct AcordeEnTiempo {
  float beat = 0.0f;
  PitchClass raiz = PitchClass::C;
  ChordQuality calidad = ChordQuality::Major;
  bool operator==(const AcordeEnTiempo&) const = default;
};

// A drum loop on a step grid; a bar is always four beats. Each lane holds one entry per step of
// the whole loop, bar after bar.
struct LoopRitmo {
  std::vector<bool> kick;
  std::vector<bool> snare;
  std::vector<bool> hat;
  std::uint32_t pasos_por_compas = 16;
  std::uint32_t compases = 1;
  float tempo = 120.0f;

  // a_track plays the loop at most this many times, however many repetitions are asked for.
  static constexpr std::uint32_t kMaxRepeticiones = 10'000;

  // A "Batería" track playing the loop max(repetitions, 1) times: kick 36, snare 38, hat 42,
  // velocity 100, one step long. Empty when the loop has no steps.
  Track a_track(std::uint32_t repeticiones) const;

  bool operator==(const LoopRitmo&) const = default;
};

// What deduction analyses.
namespace pieza {
struct Audio {
  AudioClip clip;
  bool operator==(const Audio&) const = default;
};
struct Partitura {
  Score score;
  bool operator==(const Partitura&) const = default;
};
}  // namespace pieza
using Pieza = std::variant<pieza::Audio, pieza::Partitura>;

struct Contexto {
  std::optional<float> tempo;           // replaces tempo inference for a recording
  std::uint32_t pasos_por_compas = 16;  // 0 means 16
  float beats_por_acorde = 4.0f;        // not above 0 means 4
  bool operator==(const Contexto&) const = default;
};

struct Deduccion {
  std::vector<AcordeEnTiempo> acordes;  // ascending beat
  LoopRitmo ritmo;
  float tempo = 120.0f;
  bool operator==(const Deduccion&) const = default;
};

// What a continuation extends.
namespace semilla {
struct Acordes {
  std::vector<AcordeEnTiempo> acordes;
  bool operator==(const Acordes&) const = default;
};
struct Audio {
  AudioClip clip;
  bool operator==(const Audio&) const = default;
};
struct Pista {
  Track track;
  bool operator==(const Pista&) const = default;
};
}  // namespace semilla
using Semilla = std::variant<semilla::Acordes, semilla::Audio, semilla::Pista>;

struct PlanContinuacion {
  std::optional<std::vector<std::uint32_t>> grados;  // one per added bar, used cyclically
  std::optional<float> densidad;
  bool operator==(const PlanContinuacion&) const = default;
};

struct Continuacion {
  Scale escala;
  float tempo = 120.0f;
  float offset = 0.0f;                  // first bar line at or after the fragment's end
  std::vector<ScoreNote> melodia;       // in generation order
  std::vector<AcordeEnTiempo> acordes;  // one per added bar
  bool operator==(const Continuacion&) const = default;
};

}  // namespace melvo_escucha
