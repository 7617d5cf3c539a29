/*
 * Models a score as tracks of notes, automation lanes, wave edits and an optional audio clip, and
 * evaluates them at a given beat. Positions are in beats; tempo enters only when clip lengths or
 * the total duration are converted. Lanes and note lists are kept sorted on insertion, because
 * their binary searches rely on that order. Notes live in a shared list that is copied on the
 * first write, so edits go through NoteList::own while reads use const access to avoid needless
 * copies.
 */
#include "melvo_core/score.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <utility>

#include <base/num.hpp>

namespace melvo_core::score {

namespace {
constexpr float kQuarterPi = 0.7853982f;
constexpr float kTiny = 0.000001f;

// A lane's straight line from point a to point b (the one value_at and values_walking both use;
// its parts that do not depend on the beat are worked out once, the value is the same).
struct Segment {
  float from_value;
  float rise;
  float from_beat;
  // Floored at kTiny so two points on the same beat don't divide by zero.
  float run;
  Segment(const AutomationPoint& a, const AutomationPoint& b)
      : from_value(a.value), rise(b.value - a.value), from_beat(a.beat), run(base::fmax(b.beat - a.beat, kTiny)) {}
  // From value 0.2 at beat 0 to 1.0 at beat 4, beat 1 gives 0.2 + 0.8 * 1 / 4 = 0.4.
  float at(float x) const { return from_value + rise * (x - from_beat) / run; }
};
}  // namespace

ScoreNote ScoreNote::make(std::uint8_t pitch, float start, float duration, std::uint8_t velocity) {
  // A velocity of 200 is stored as 127; the other fields are taken as given.
  return ScoreNote{pitch, start, duration, std::min<std::uint8_t>(velocity, 127)};
}

float gain_at(const WaveOp& op, float x) {
  return std::visit(
      [x](const auto& o) -> float {
        // The ends may come in either order; a fade still runs from the lower beat to the higher.
        const float lo = base::fmin(o.from, o.to);
        const float hi = base::fmax(o.from, o.to);
        // The upper end is excluded, so of two edits that meet at a beat only the later one
        // applies there. Outside its range an edit leaves the level alone, which means a fade-out
        // returns to full gain at its end.
        if (x < lo || x >= hi) return 1.0f;
        // For a fade over beats 4 to 8, beat 5 gives t = 0.25: gain 0.25 fading in, 0.75 fading
        // out.
        const float t = base::fclamp((x - lo) / base::fmax(hi - lo, kTiny), 0.0f, 1.0f);
        using T = std::decay_t<decltype(o)>;
        if constexpr (std::is_same_v<T, Silence>) {
          return 0.0f;
        } else if constexpr (std::is_same_v<T, Gain>) {
          return base::fmax(o.factor, 0.0f);
        } else if constexpr (std::is_same_v<T, FadeIn>) {
          return t;
        } else {
          return 1.0f - t;
        }
      },
      op);
}

float WaveLayer::gain_at(float beat) const {
  float g = 1.0f;
  // Overlapping edits multiply, so a gain of 0.5 over a half-finished fade gives 0.25; with no
  // edits the result is 1.
  for (const WaveOp& op : ops) g *= score::gain_at(op, beat);
  return g;
}

float AutomationLane::value_at(float x, float default_value) const {
  const std::size_t n = points.size();
  if (n == 0) return default_value;
  if (n == 1) return points[0].value;
  if (x <= points.front().beat) return points.front().value;
  if (x >= points.back().beat) return points.back().value;
  // Finds the first point strictly after x. Where two points share a beat, x on that beat
  // therefore takes the value of the later one, which is how a lane can jump.
  const auto it = std::upper_bound(points.begin(), points.end(), x,
                                   [](float b, const AutomationPoint& p) { return b < p.beat; });
  // A NaN beat, or points out of order, could put the bisection at either end; stay inside.
  const std::size_t i = std::clamp<std::size_t>(static_cast<std::size_t>(it - points.begin()), 1, n - 1);
  return Segment(points[i - 1], points[i]).at(x);
}

// Gives the same values as value_at for a run of beats, but remembers the current segment instead
// of searching for each one. The caller keeps segment between calls; on ascending beats the walk
// then only moves past the points it crosses.
void AutomationLane::values_walking(std::span<const float> beats, float default_value, std::span<float> out,
                                    std::size_t& segment) const {
  const std::size_t count = std::min(beats.size(), out.size());
  const std::size_t n = points.size();
  if (n < 2) {
    std::fill_n(out.begin(), count, n == 0 ? default_value : points[0].value);
    return;
  }
  const AutomationPoint& first = points.front();
  const AutomationPoint& last = points.back();
  // Any starting index is accepted, including 0 or one left over from a longer lane; clamping
  // keeps both i - 1 and i inside points.
  std::size_t i = std::clamp<std::size_t>(segment, 1, n - 1);
  Segment line(points[i - 1], points[i]);
  for (std::size_t k = 0; k < count; ++k) {
    const float x = beats[k];
    if (x <= first.beat) {
      out[k] = first.value;
    } else if (x >= last.beat) {
      out[k] = last.value;
    } else {
      // The first point past x, as the bisection finds it: on ascending beats the two walks end
      // there from any start, and a NaN x runs to the last point, where the bisection's end is
      // clamped.
      const std::size_t was = i;
      while (i < n - 1 && !(x < points[i].beat)) ++i;
      while (i > 1 && x < points[i - 1].beat) --i;
      if (i != was) line = Segment(points[i - 1], points[i]);
      out[k] = line.at(x);
    }
  }
  segment = i;
}

bool AutomationLane::ascending() const noexcept {
  for (std::size_t i = 0; i < points.size(); ++i) {
    // Tested separately because a NaN beat compares false with everything and would pass the order
    // check below. Equal beats are allowed.
    if (std::isnan(points[i].beat)) return false;
    if (i > 0 && points[i].beat < points[i - 1].beat) return false;
  }
  return true;
}

void AutomationLane::add_point(float beat, float value) {
  const auto it = std::lower_bound(points.begin(), points.end(), beat,
                                   [](const AutomationPoint& p, float b) { return p.beat < b; });
  // When the point found is practically on this beat, its value is replaced and its beat kept, so
  // repeated edits don't pile up points.
  if (it != points.end() && std::fabs(it->beat - beat) < kTiny) {
    it->value = value;
    return;
  }
  points.insert(it, AutomationPoint{beat, value});
}

// Constant-power panning: the squares of the two gains sum to 1. Pan -1 gives about (1, 0), 0
// gives about 0.707 on both sides, and 1 gives about (0, 1).
std::pair<float, float> pan_law(float pan) {
  const float p = base::fclamp(pan, -1.0f, 1.0f);
  const float angle = (p + 1.0f) * kQuarterPi;
  return {std::cos(angle), std::sin(angle)};
}

// Makes this object the sole holder before a write: a missing list is created, a shared one
// cloned, and an unshared one used in place. References taken earlier may still point to the old
// shared list.
std::vector<ScoreNote>& NoteList::own() {
  if (!list_) {
    list_ = std::make_shared<std::vector<ScoreNote>>();
  } else if (list_.use_count() != 1) {
    list_ = std::make_shared<std::vector<ScoreNote>>(*list_);
  } else {
    // The last other holder may have let go on another thread: its reads of the list happen
    // before this copy writes to it.
    std::atomic_thread_fence(std::memory_order_acquire);
  }
  return *list_;
}

const std::vector<ScoreNote>& NoteList::empty_list() {
  static const std::vector<ScoreNote> none;
  return none;
}

NoteList::iterator NoteList::insert(const_iterator at, const ScoreNote& note) {
  // Taken before own(), which may switch to a copy; the position is then rebuilt there, since at
  // would still belong to the old list.
  const difference_type k = offset(at);
  std::vector<ScoreNote>& v = own();
  return v.insert(v.begin() + k, note);
}

NoteList::iterator NoteList::erase(const_iterator at) {
  const difference_type k = offset(at);
  std::vector<ScoreNote>& v = own();
  return v.erase(v.begin() + k);
}

NoteList::iterator NoteList::erase(const_iterator first, const_iterator last) {
  const difference_type k = offset(first);
  const difference_type n = last - first;
  std::vector<ScoreNote>& v = own();
  return v.erase(v.begin() + k, v.begin() + k + n);
}

void Track::add(ScoreNote note) {
  // Lands after notes with the same start, so equal starts keep the order they were added in:
  // starts 0, 1, 1, 2 take a new 1 at index 3.
  const auto it = std::upper_bound(notes.begin(), notes.end(), note.start,
                                   [](float s, const ScoreNote& n) { return s < n.start; });
  notes.insert(it, note);
}

std::optional<ScoreNote> Track::remove(std::size_t index) {
  if (index >= notes.size()) return std::nullopt;
  // Copied out before the erase, which would invalidate a reference.
  const ScoreNote removed = std::as_const(notes)[index];
  notes.erase(notes.begin() + static_cast<std::ptrdiff_t>(index));
  return removed;
}

float Track::duration() const {
  float end = 0.0f;
  // Every note is checked because the order is by start, not end: a note at 0 lasting 8 outlives
  // one at 4 lasting 1.
  for (const ScoreNote& n : notes) end = base::fmax(end, n.start + n.duration);
  return end;
}

// A note sounds from its start up to but not including its end. The pointers refer into the
// track's list, so don't hold them across edits.
std::vector<const ScoreNote*> Track::notes_at(float beat) const {
  std::vector<const ScoreNote*> out;
  for (const ScoreNote& n : notes) {
    if (n.start <= beat && beat < n.start + n.duration) out.push_back(&n);
  }
  return out;
}

// All or nothing: with pitches 60 and 120, a shift of 8 would reach 128, so neither note moves.
bool Track::transpose(std::int32_t semitones) {
  // Checked on the list as it is, so a refused shift leaves it shared.
  for (const ScoreNote& n : std::as_const(notes)) {
    const std::int64_t v = std::int64_t{n.pitch} + semitones;
    if (v < 0 || v > 127) return false;
  }
  for (ScoreNote& n : notes) n.pitch = static_cast<std::uint8_t>(n.pitch + semitones);
  return true;
}

float Track::volume_at(float beat) const {
  // A lane with points replaces the fixed volume rather than scaling it; an empty lane counts as
  // none.
  if (volume_automation && !volume_automation->points.empty()) {
    return volume_automation->value_at(beat, volume);
  }
  return volume;
}

float Track::pan_at(float beat) const {
  if (pan_automation && !pan_automation->points.empty()) return pan_automation->value_at(beat, pan);
  return pan;
}

std::pair<float, float> Track::pan_gains() const { return pan_law(pan); }

std::pair<float, float> Track::pan_gains_at(float beat) const { return pan_law(pan_at(beat)); }

float Track::wave_gain_at(float beat) const { return wave ? wave->gain_at(beat) : 1.0f; }

std::size_t Score::add_track(Track track) {
  tracks.push_back(std::move(track));
  // The index holds until a track before it is removed, as remove_track shifts later ones down.
  return tracks.size() - 1;
}

std::optional<Track> Score::remove_track(std::size_t index) {
  if (index >= tracks.size()) return std::nullopt;
  Track removed = std::move(tracks[index]);
  tracks.erase(tracks.begin() + static_cast<std::ptrdiff_t>(index));
  return removed;
}

float Score::duration_beats() const {
  const float spb = 60.0f / base::fmax(tempo_bpm, kTiny);
  float length = 0.0f;
  for (const Track& t : tracks) {
    float note_end = 0.0f;
    for (const ScoreNote& n : t.notes) note_end = base::fmax(note_end, n.start + n.duration);
    float clip_end = 0.0f;
    if (t.audio && !t.audio->samples.empty()) {
      const audio_clip::AudioClip& clip = *t.audio;
      const float seconds = clip.sample_rate == 0
                                ? 0.0f
                                : static_cast<float>(clip.samples.size()) / static_cast<float>(clip.sample_rate);
      // Clip length is in seconds, so it is divided by seconds per beat: at 120 bpm, 2 seconds
      // from beat 3 end at beat 7. A zero sample rate counts as no length.
      clip_end = spb > 0.0f ? clip.start_beat + seconds / spb : clip.start_beat;
    }
    length = base::fmax(length, base::fmax(note_end, clip_end));
  }
  return length;
}

float Score::duration_seconds() const {
  // Written as a negation so that a NaN tempo also returns 0.
  if (!(tempo_bpm > 0.0f)) return 0.0f;
  return duration_beats() * 60.0f / tempo_bpm;
}

bool Score::has_solo() const {
  return std::any_of(tracks.begin(), tracks.end(), [](const Track& t) { return t.solo; });
}

bool Score::track_is_audible(std::size_t index) const {
  if (index >= tracks.size()) return false;
  const Track& t = tracks[index];
  // Mute wins over solo. Once any track is soloed, even a muted one, the tracks without solo fall
  // silent.
  if (t.mute) return false;
  if (has_solo()) return t.solo;
  return true;
}

}  // namespace melvo_core::score
