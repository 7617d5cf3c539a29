#pragma once
// The song as plain values: tracks of notes with their mix settings, plus song-wide tempo, key,
// master effects and section markers. Times are beats in 32-bit floats, pitches MIDI note numbers
// and gains linear factors. Fields are declared in the order every serialised form writes them.
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <optional>
#include <span>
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

// The notes of a track, held by every copy of the track until one of them changes them: a copy
// (an undo step, a painter's picture of the score) costs a reference count, and the first change
// through a copy gives that copy a list of its own. It reads like a std::vector; every member that
// can change the list, the non-const element and iterator accessors included, first makes the list
// this copy's own, so a reference or iterator obtained through them must not be held across a copy
// of the track (it would still point into the list the copy keeps).
class NoteList {
 public:
  using value_type = ScoreNote;
  using size_type = std::size_t;
  using difference_type = std::ptrdiff_t;
  using reference = ScoreNote&;
  using const_reference = const ScoreNote&;
  using iterator = std::vector<ScoreNote>::iterator;
  using const_iterator = std::vector<ScoreNote>::const_iterator;

  NoteList() = default;
  NoteList(std::vector<ScoreNote> notes)  // NOLINT(google-explicit-constructor): a vector is a list
      : list_(notes.empty() ? nullptr : std::make_shared<std::vector<ScoreNote>>(std::move(notes))) {}
  NoteList(std::initializer_list<ScoreNote> notes) : NoteList(std::vector<ScoreNote>(notes)) {}
  template <std::input_iterator It>
  NoteList(It first, It last) : NoteList(std::vector<ScoreNote>(first, last)) {}

  // The notes as a vector, without making them this copy's own.
  const std::vector<ScoreNote>& vector() const { return list_ ? *list_ : empty_list(); }
  operator const std::vector<ScoreNote>&() const { return vector(); }  // NOLINT(google-explicit-constructor)

  std::size_t size() const { return list_ ? list_->size() : 0; }
  bool empty() const { return size() == 0; }
  const_iterator begin() const { return vector().begin(); }
  const_iterator end() const { return vector().end(); }
  const_iterator cbegin() const { return begin(); }
  const_iterator cend() const { return end(); }
  const ScoreNote* data() const { return vector().data(); }
  const ScoreNote& operator[](std::size_t i) const { return (*list_)[i]; }
  const ScoreNote& at(std::size_t i) const { return vector().at(i); }
  const ScoreNote& front() const { return list_->front(); }
  const ScoreNote& back() const { return list_->back(); }

  // Whether both hold the very same list (copies of one another, neither changed since).
  bool shares_storage_with(const NoteList& other) const noexcept { return list_ == other.list_; }

  // This copy's own list, to change in place.
  std::vector<ScoreNote>& own();

  iterator begin() { return own().begin(); }
  iterator end() { return own().end(); }
  ScoreNote* data() { return own().data(); }
  ScoreNote& operator[](std::size_t i) { return own()[i]; }
  ScoreNote& at(std::size_t i) { return own().at(i); }
  ScoreNote& front() { return own().front(); }
  ScoreNote& back() { return own().back(); }

  void push_back(const ScoreNote& note) { own().push_back(note); }
  template <class... A>
  ScoreNote& emplace_back(A&&... args) { return own().emplace_back(std::forward<A>(args)...); }
  void pop_back() { own().pop_back(); }
  void reserve(std::size_t n) { own().reserve(n); }
  void resize(std::size_t n) { own().resize(n); }
  void clear() { list_.reset(); }
  // Positions may come from either accessor: they are taken as offsets, since making the list
  // this copy's own moves it.
  iterator insert(const_iterator at, const ScoreNote& note);
  template <std::input_iterator It>
  iterator insert(const_iterator at, It first, It last) {
    const difference_type k = offset(at);
    std::vector<ScoreNote>& v = own();
    return v.insert(v.begin() + k, first, last);
  }
  iterator erase(const_iterator at);
  iterator erase(const_iterator first, const_iterator last);

  // Every note compared, floats by IEEE comparison, even when both hold the same list.
  friend bool operator==(const NoteList& a, const NoteList& b) { return a.vector() == b.vector(); }
  friend bool operator==(const NoteList& a, const std::vector<ScoreNote>& b) { return a.vector() == b; }

 private:
  static const std::vector<ScoreNote>& empty_list();
  difference_type offset(const_iterator at) const { return at - begin(); }

  std::shared_ptr<std::vector<ScoreNote>> list_;  // none while empty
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

  // value_at's value of each of `beats` in turn into `out` (as long as `beats`), for a lane whose
  // beats ascend (none NaN), each found by stepping from the segment of the beat before instead of
  // by bisection: a reader whose beats move forward pays almost nothing per beat. `segment` carries
  // that place from one call to the next; start it at 0.
  void values_walking(std::span<const float> beats, float default_value, std::span<float> out,
                      std::size_t& segment) const;

  // Whether the points' beats ascend (equal neighbours allowed) and none is NaN.
  bool ascending() const noexcept;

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
  NoteList notes;  // ordered by start; equal starts keep insertion order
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
