#pragma once
// The song as plain values: tracks of notes with their mix settings, plus song-wide tempo, key,
// master effects and section markers. Times are beats in 32-bit floats, pitches MIDI note numbers
// and gains linear factors. Fields are declared in the order every serialised form writes them.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "melvo_core/audio_clip.hpp"
#include "melvo_core/instrument.hpp"
#include "melvo_core/scale.hpp"

namespace melvo_core::score {

struct ScoreNote {
  std::uint8_t pitch = 0;  // MIDI note number
  float start = 0.0f;      // beat
  float duration = 0.0f;   // beats
  std::uint8_t velocity = 0;

  // Stores pitch, start and duration unchanged and clamps the velocity to at most 127.
  static ScoreNote make(std::uint8_t pitch, float start, float duration, std::uint8_t velocity);

  bool operator==(const ScoreNote&) const = default;
};

struct SectionMarker {
  std::string name;
  float start_beat = 0.0f;
  bool operator==(const SectionMarker&) const = default;
};

// How a track is shown; the order is part of the file formats.
enum class TrackView : std::uint8_t { Midi, Onda };

// Gain edits over the beats between `from` and `to` (either order).
struct Silence {
  float from = 0.0f;
  float to = 0.0f;
  bool operator==(const Silence&) const = default;
};
struct Gain {
  float from = 0.0f;
  float to = 0.0f;
  float factor = 1.0f;
  bool operator==(const Gain&) const = default;
};
struct FadeIn {
  float from = 0.0f;
  float to = 0.0f;
  bool operator==(const FadeIn&) const = default;
};
struct FadeOut {
  float from = 0.0f;
  float to = 0.0f;
  bool operator==(const FadeOut&) const = default;
};
using WaveOp = std::variant<Silence, Gain, FadeIn, FadeOut>;

// Gain of one edit at a beat: 1 outside [min(from, to), max(from, to)); inside, 0 for Silence,
// max(factor, 0) for Gain, and the position 0..1 through the range for FadeIn (1 − it for FadeOut).
float gain_at(const WaveOp& op, float beat);

struct WaveLayer {
  std::vector<WaveOp> ops;
  // Product of the gains of all edits (1 when there are none).
  float gain_at(float beat) const;
  bool operator==(const WaveLayer&) const = default;
};

struct AutomationPoint {
  float beat = 0.0f;
  float value = 0.0f;
  bool operator==(const AutomationPoint&) const = default;
};

struct AutomationLane {
  std::vector<AutomationPoint> points;  // ascending beat

  // `default_value` without points, the held end values outside the points, linear interpolation
  // between them.
  float value_at(float beat, float default_value) const;

  // Replaces the value of the first point at or after the beat when it lies within 0.000001 beat;
  // otherwise inserts a new point there.
  void add_point(float beat, float value);

  bool operator==(const AutomationLane&) const = default;
};

struct DelayParams {
  float time_beats = 0.0f;
  float feedback = 0.0f;
  float mix = 0.0f;
  bool operator==(const DelayParams&) const = default;
};

struct ReverbParams {
  float room_size = 0.0f;
  float damping = 0.0f;
  float mix = 0.0f;
  bool operator==(const ReverbParams&) const = default;
};

// Left and right gains for a pan position: p = clamp(pan, −1, 1), angle = (p + 1) × π/4,
// (cos angle, sin angle). Centre gives 0.70710677 on both sides.
std::pair<float, float> pan_law(float pan);

// The member defaults are those of a new track.
struct Track {
  std::string name;
  std::vector<ScoreNote> notes;  // ordered by start; equal starts keep insertion order
  TrackView view = TrackView::Midi;
  bool visible = true;
  std::optional<WaveLayer> wave;
  std::optional<audio_clip::AudioClip> audio;
  std::optional<instrument::Patch> instrument;
  float volume = 1.0f;
  bool mute = false;
  bool solo = false;
  float pan = 0.0f;  // stored as given; clamped only where gains are computed
  std::optional<AutomationLane> volume_automation;
  std::optional<AutomationLane> pan_automation;

  // Inserts after every note starting at or before the new note's start.
  void add(ScoreNote note);
  std::optional<ScoreNote> remove(std::size_t index);

  // Largest note end (start + duration), at least 0; the audio clip is not counted.
  float duration() const;

  // Notes with start <= beat < start + duration, in stored order.
  std::vector<const ScoreNote*> notes_at(float beat) const;

  // Shifts every note when all results stay within 0..127; otherwise changes nothing.
  bool transpose(std::int32_t semitones);

  float volume_at(float beat) const;  // the volume lane when it has points, else `volume`
  float pan_at(float beat) const;     // the pan lane when it has points, else `pan`
  std::pair<float, float> pan_gains() const;
  std::pair<float, float> pan_gains_at(float beat) const;
  float wave_gain_at(float beat) const;  // 1 without a wave layer

  bool operator==(const Track&) const = default;
};

struct Score {
  float tempo_bpm = 120.0f;
  std::optional<scale::Scale> key;
  std::optional<DelayParams> master_delay;
  std::optional<ReverbParams> master_reverb;
  std::vector<SectionMarker> sections;  // in the order they were put, not sorted here
  std::vector<Track> tracks;            // addressed by index

  // Appends the track and returns its index.
  std::size_t add_track(Track track);
  std::optional<Track> remove_track(std::size_t index);

  // Length of the song in beats: the latest note end or audio clip end over all tracks, at least 0.
  float duration_beats() const;
  // duration_beats × 60 / tempo_bpm; 0 unless the tempo is above 0.
  float duration_seconds() const;

  bool has_solo() const;
  // False out of range or muted; while any track is soloed, only soloed tracks are audible.
  bool track_is_audible(std::size_t index) const;

  // Every field compared; floats by IEEE comparison, so a NaN anywhere makes a score unequal even
  // to its own copy.
  bool operator==(const Score&) const = default;
};

}  // namespace melvo_core::score
