// The command interpreter behind EditorState::apply. Every index is checked against the score
// before use; a command that cannot act returns no status and leaves everything as it was.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>

#include <base/fmt.hpp>
#include <base/num.hpp>
#include <fmt/format.h>

#include "melvo_editor_core/describe.hpp"
#include "melvo_editor_core/editor.hpp"

namespace melvo_editor_core {

using melvo_core::pitch::Pitch;
using melvo_core::pitch::PitchClass;
using melvo_core::score::AutomationLane;
using melvo_core::score::DelayParams;
using melvo_core::score::ReverbParams;
using melvo_core::score::ScoreNote;
using melvo_core::score::Track;
using describe::KeyMode;

namespace {

// A continuous value counts as unchanged when it moved by less than this.
constexpr float kEpsilon = std::numeric_limits<float>::epsilon();
// Master-effect tables match a setting within this.
constexpr float kTableTolerance = 0.001f;

// SetDelayTime indexes this table with the number a command carries, so moving an entry changes
// what that command does: index 2 means 1.5 beats. CycleDelayTime goes from the last entry, 0.25,
// back to 0.5.
constexpr float kDelayTimes[] = {0.5f, 1.0f, 1.5f, 0.75f, 0.25f};  // also the cycling order
// SetReverbRoom uses the same scheme here: index 2 means 0.85, and cycling from 0.85 returns to
// 0.25.
constexpr float kReverbRooms[] = {0.25f, 0.5f, 0.85f};            // also the cycling order

// The tolerance is absolute and tiny, so from 1.0 upward this amounts to exact equality. A NaN on
// either side compares false and therefore counts as a change.
bool unchanged(float a, float b) { return std::fabs(a - b) < kEpsilon; }

std::string fixed(float x, int decimals) { return base::fmt_fixed(x, decimals); }

std::string_view on_off(bool on) { return on ? "on" : "off"; }

std::string_view lane_word(bool volume_lane) { return volume_lane ? "vol" : "pan"; }

// The centre zone is tested before the sign, so small offsets either way read "C". Otherwise the
// value becomes a whole percentage: 0.03 gives "C", -0.96 gives "L96" and 0.75 gives "R75".
std::string pan_label(float pan) {
  if (std::fabs(pan) < 0.05f) return "C";
  if (pan < 0.0f) return "L" + fixed(std::fabs(pan) * 100.0f, 0);
  return "R" + fixed(pan * 100.0f, 0);
}

// Visitor with one call operator per command type; std::visit picks the overload by type. It keeps
// nothing of its own beyond the reference, so all effects land in the EditorState. A returned text
// does not prove that the score changed: selecting a track, or setting a delay time while the
// delay is off, also returns one.
struct Interpreter {
  EditorState& st;

  using Sel = std::pair<std::size_t, std::size_t>;

  std::vector<Track>& tracks() { return st.score.tracks; }

  // The pointer leads into the track vector, so it must not be kept across adding or removing a
  // track. Callers treat nullptr as "nothing to do".
  Track* track_at(std::size_t index) {
    return index < tracks().size() ? &tracks()[index] : nullptr;
  }

  // The selection when it names an existing note.
  std::optional<Sel> selected_note() const {
    // A selection is a pair of indices, not a note, so it can outlive what it named. The track
    // index is tested first because the second test already reads that track's notes.
    if (!st.selected) return std::nullopt;
    const auto [t, n] = *st.selected;
    if (t >= st.score.tracks.size() || n >= st.score.tracks[t].notes.size()) return std::nullopt;
    return st.selected;
  }

  // Rounds to the nearest multiple of the grid; with a grid of 0.5, 7.9 becomes 15.8 steps, then
  // 16, then 8.0. Without a grid the value passes through. The result can be negative, so callers
  // apply their own limits afterwards.
  float snap(float value) const {
    const auto grid = snap_grid(st.snap_index);
    if (!grid) return value;
    return std::round(value / *grid) * *grid;
  }

  // Callers dereference the key once this is true, so both halves are needed. With the switch on
  // but no key set, pitches stay chromatic.
  bool keying() const { return st.snap_to_key && st.score.key.has_value(); }

  // An entered pitch, pulled into the key when snapping to it; absent when not a MIDI pitch.
  std::optional<std::uint8_t> entered_pitch(std::uint8_t pitch) const {
    // The range is tested before the key lookup, so only 0 to 127 reaches it, and again
    // afterwards, so the pulled pitch obeys the same limit. In C major, 61 comes out as 62.
    if (pitch >= 128) return std::nullopt;
    if (keying()) pitch = st.score.key->nearest_in_scale(Pitch{pitch}).value;
    if (pitch >= 128) return std::nullopt;
    return pitch;
  }

  // The active track, or the last one when the active index is past the end.
  std::optional<std::size_t> target_track() const {
    // The empty case must leave first: size() is unsigned, and subtracting 1 from zero would wrap
    // to a huge index. With three tracks, an active index of 7 gives 2.
    if (st.score.tracks.empty()) return std::nullopt;
    return std::min(st.active_track, st.score.tracks.size() - 1);
  }

  // Inserts in start order and selects the inserted note on that track.
  void insert_and_select(std::size_t t, const ScoreNote& note) {
    // The note's position depends on its start, so its index is unknown until it has been added;
    // it is then looked up by value.
    tracks()[t].add(note);
    select_equal(t, note);
  }

  void select_equal(std::size_t t, const ScoreNote& note) {
    // The search compares whole notes. If the track holds an identical note, either index stands
    // for the same values.
    const auto idx = describe::find_note_idx(std::as_const(tracks()[t]).notes, note);
    // A note with a NaN time equals nothing, not even itself; leave no selection then.
    if (idx) {
      st.selected = Sel{t, *idx};
    } else {
      st.selected.reset();
    }
  }

  // Removing and adding again, rather than editing in place, keeps the track in start order when
  // the start changes. A note at index 1 moved from beat 1 to beat 2 can end up at index 2.
  // Between the two steps the old selection index is stale; insert_and_select sets it anew.
  void replace_note(Sel at, std::uint8_t pitch, float start, float duration, std::uint8_t velocity) {
    const ScoreNote note = ScoreNote::make(pitch, start, duration, velocity);
    tracks()[at.first].remove(at.second);
    insert_and_select(at.first, note);
  }

  // Read through the const score: a command that ends up changing nothing leaves the track's
  // notes shared with the undo history and the painters.
  const ScoreNote& note_at(Sel at) const { return std::as_const(st.score).tracks[at.first].notes[at.second]; }

  // ---- notes ----

  Status operator()(const cmd::AddNote& c) {
    // Pitch and track are both settled before anything is touched, so a refusal leaves the score
    // alone. The new note lasts one beat at velocity 96.
    const auto pitch = entered_pitch(c.pitch);
    if (!pitch) return std::nullopt;
    const auto t = target_track();
    if (!t) return std::nullopt;
    // Snapping comes first and the floor second, so a beat of -3 lands on 0 whatever the grid.
    const float beat = base::fmax(snap(c.beat), 0.0f);
    insert_and_select(*t, ScoreNote::make(*pitch, beat, 1.0f, 96));
    // The status shows whole beats only: a note stored at 2.5 is reported as beat 2.
    return fmt::format("added · pista {} · beat {} · midi {}", *t, fixed(beat, 0), *pitch);
  }

  Status operator()(const cmd::RecordNote& c) {
    // Recording applies neither the grid nor the key, so the note keeps the pitch and timing it
    // was played with. A start below zero is raised to 0, and a very short note is stretched to
    // 0.02 beats.
    if (c.pitch >= 128 || c.track >= tracks().size()) return std::nullopt;
    tracks()[c.track].add(ScoreNote::make(c.pitch, base::fmax(c.start, 0.0f),
                                          base::fmax(c.duration, 0.02f), c.velocity));
    // The start is reported as received, so -0.5 reads "-0.50" although the note was stored at 0.
    return fmt::format("grabada · pista {} · midi {} @ {}", c.track, c.pitch, fixed(c.start, 2));
  }

  Status operator()(const cmd::DeleteNote& c) {
    if (c.track >= tracks().size() || c.note >= tracks()[c.track].notes.size()) return std::nullopt;
    tracks()[c.track].remove(c.note);
    // Removing a note moves the later ones on its track down by one, so a selection there must
    // follow its note: with note 5 selected, deleting note 2 leaves 4 selected. Selections on
    // other tracks are unaffected.
    if (st.selected && st.selected->first == c.track) {
      if (st.selected->second == c.note) {
        st.selected.reset();
      } else if (st.selected->second > c.note) {
        --st.selected->second;
      }
    }
    return fmt::format("deleted · pista {} · nota #{}", c.track, c.note);
  }

  Status operator()(const cmd::DeleteSelected&) {
    const auto sel = selected_note();
    // The reset comes after reading the selection but before the test, so a selection that names
    // no note is dropped even though no status is returned.
    st.selected.reset();
    if (!sel) return std::nullopt;
    tracks()[sel->first].remove(sel->second);
    return fmt::format("deleted · pista {} · nota #{}", sel->first, sel->second);
  }

  Status operator()(const cmd::DuplicateSelected&) {
    const auto sel = selected_note();
    if (!sel) return std::nullopt;
    // Taken as a copy because the insertion below changes the very container a reference would
    // point into.
    const ScoreNote n = note_at(*sel);
    // The copy begins where the original ends: start 1 and length 0.5 give 1.5. The grid is not
    // applied, so the two stay adjacent.
    insert_and_select(sel->first, ScoreNote{n.pitch, n.start + n.duration, n.duration, n.velocity});
    return fmt::format("duplicate · pista {}", sel->first);
  }

  Status operator()(const cmd::MoveSelected& c) {
    const auto sel = selected_note();
    if (!sel) return std::nullopt;
    const ScoreNote n = note_at(*sel);
    // The resulting position is snapped, not the delta, so moving a note also aligns one that was
    // off the grid.
    const float start = snap(n.start + c.delta);
    // Written so that a NaN start is refused too: a note is never moved to no place at all.
    if (!(start >= 0.0f)) return std::nullopt;
    std::uint8_t pitch = n.pitch;
    // With zero steps the pitch is kept as it is, even if it lies outside the key.
    if (c.steps != 0) {
      if (keying()) {
        // Inside a key a step is one scale degree: in C major, one step up from 64 is 65. If there
        // is no such degree, the whole move is refused, including its change in time.
        const auto stepped = st.score.key->step_in_scale(Pitch{n.pitch}, c.steps);
        if (!stepped) return std::nullopt;
        pitch = stepped->value;
      } else {
        // Worked out in 64 bits so the range is tested before narrowing to a byte; 126 plus 2 is
        // 128 and is refused instead of wrapping.
        const std::int64_t moved = std::int64_t{n.pitch} + c.steps;
        if (moved < 0 || moved > 127) return std::nullopt;
        pitch = static_cast<std::uint8_t>(moved);
      }
    }
    replace_note(*sel, pitch, start, n.duration, n.velocity);
    return fmt::format("moved · pista {} · beat {} · midi {}", sel->first, fixed(start, 0), pitch);
  }

  Status operator()(const cmd::DragSelected& c) {
    const auto sel = selected_note();
    if (!sel) return std::nullopt;
    // A drag gives an absolute pitch and beat, so the pitch goes through the same key rule as a
    // new note.
    const auto pitch = entered_pitch(c.pitch);
    if (!pitch) return std::nullopt;
    const ScoreNote n = note_at(*sel);
    // Unlike MoveSelected, a position before zero is held at 0 rather than refused.
    const float start = base::fmax(snap(c.beat), 0.0f);
    // Compared after snapping, so dragging about within one grid cell changes nothing and reports
    // nothing.
    if (start == n.start && *pitch == n.pitch) return std::nullopt;
    replace_note(*sel, *pitch, start, n.duration, n.velocity);
    return fmt::format("drag · pista {} · beat {} · midi {}", sel->first, fixed(start, 2), *pitch);
  }

  Status operator()(const cmd::DragResizeSelected& c) {
    const auto sel = selected_note();
    if (!sel) return std::nullopt;
    const ScoreNote n = note_at(*sel);
    // The limits follow the snap, since a short length can round to zero. With no grid, 0.1
    // becomes 0.125.
    const float duration = base::fclamp(snap(c.duration), 0.125f, 16.0f);
    if (unchanged(duration, n.duration)) return std::nullopt;
    replace_note(*sel, n.pitch, n.start, duration, n.velocity);
    return fmt::format("drag-resize · pista {} · dur {}", sel->first, fixed(duration, 2));
  }

  Status operator()(const cmd::ResizeSelected& c) {
    const auto sel = selected_note();
    if (!sel) return std::nullopt;
    const ScoreNote n = note_at(*sel);
    // The new total length is snapped, not the delta: 1 plus 0.6 on a half-beat grid gives 1.5.
    // The shortest result is 0.25 here, twice the floor for dragging.
    const float duration = base::fclamp(snap(n.duration + c.delta), 0.25f, 16.0f);
    if (unchanged(duration, n.duration)) return std::nullopt;
    replace_note(*sel, n.pitch, n.start, duration, n.velocity);
    return fmt::format("resized · pista {} · dur {}", sel->first, fixed(duration, 2));
  }

  Status operator()(const cmd::NudgeVelocity& c) {
    const auto sel = selected_note();
    if (!sel) return std::nullopt;
    const ScoreNote n = note_at(*sel);
    // The sum is clamped in 64 bits before narrowing. The floor is 1, not 0, because MIDI reads a
    // note-on with velocity 0 as a note-off. From 100, a delta of -200 gives 1.
    const auto velocity =
        static_cast<std::uint8_t>(std::clamp<std::int64_t>(std::int64_t{n.velocity} + c.delta, 1, 127));
    if (velocity == n.velocity) return std::nullopt;
    replace_note(*sel, n.pitch, n.start, n.duration, velocity);
    return fmt::format("vel {} · pista {}", velocity, sel->first);
  }

  // ---- selection and clipboard ----

  Status operator()(const cmd::SelectNote& c) {
    if (c.track >= tracks().size() || c.note >= tracks()[c.track].notes.size()) return std::nullopt;
    st.selected = Sel{c.track, c.note};
    return fmt::format("selected · pista {} · nota #{}", c.track, c.note);
  }

  Status operator()(const cmd::Copy&) { return st.copy_selected(); }

  Status operator()(const cmd::Cut&) {
    const auto sel = selected_note();
    // The copy has to come before the reset and the removal, because it reads the selected note.
    // If it yields nothing, nothing is removed.
    if (!sel || !st.copy_selected()) return std::nullopt;
    st.selected.reset();
    tracks()[sel->first].remove(sel->second);
    return "cut · 1 nota";
  }

  Status operator()(const cmd::Paste& c) {
    if (st.clipboard.empty()) return std::nullopt;
    const auto t = target_track();
    if (!t) return std::nullopt;
    const float anchor = base::fmax(snap(c.beat), 0.0f);
    std::optional<ScoreNote> first;
    // Clipboard starts are offsets from the anchor: with an anchor of 2, clips at 0 and 0.5 land
    // on 2 and 2.5.
    for (const ScoreNote& clip : st.clipboard) {
      const ScoreNote n{clip.pitch, base::fmax(anchor + clip.start, 0.0f), clip.duration, clip.velocity};
      tracks()[*t].add(n);
      if (!first) first = n;
    }
    // Selecting waits until all clips are in, as a later insertion could shift the index. The
    // clipboard was not empty, so there is a first note to find.
    select_equal(*t, *first);
    return fmt::format("paste · {} nota(s) @ beat {}", st.clipboard.size(), fixed(anchor, 1));
  }

  Status operator()(const cmd::SetSnap& c) {
    // An index outside the table would name no grid at all: ignore it.
    if (c.index >= kSnapCount || c.index == st.snap_index) return std::nullopt;
    st.snap_index = c.index;
    return fmt::format("snap · {}", snap_label(c.index));
  }

  // ---- tracks ----

  std::string track_name_or_unknown(std::size_t index) {
    // Falls back to "?" because cycling can run on a score without tracks.
    return index < tracks().size() ? tracks()[index].name : std::string("?");
  }

  Status operator()(const cmd::SelectTrack& c) {
    if (c.track >= tracks().size() || c.track == st.active_track) return std::nullopt;
    st.active_track = c.track;
    return fmt::format("active · pista {} ({})", c.track, tracks()[c.track].name);
  }

  Status operator()(const cmd::CycleActiveTrack&) {
    // The lower bound of 1 avoids a modulo by zero when there are no tracks.
    const std::size_t count = std::max<std::size_t>(tracks().size(), 1);
    st.active_track = (st.active_track + 1) % count;
    return fmt::format("active · pista {} ({})", st.active_track, track_name_or_unknown(st.active_track));
  }

  Status operator()(const cmd::NewTrack&) {
    Track t;
    // The number comes from a counter that deleting a track does not lower, so it need not match
    // the index.
    t.name = fmt::format("track {}", st.next_track_number);
    ++st.next_track_number;
    const std::size_t index = st.score.add_track(std::move(t));
    st.active_track = index;
    // The name is read back from the score because the local track has been moved from.
    return fmt::format("new · pista {} ({})", index, tracks()[index].name);
  }

  Status operator()(const cmd::DeleteActiveTrack&) {
    const std::size_t count = tracks().size();
    // One track has to remain. This refusal returns a text, so the user learns why nothing
    // happened.
    if (count < 2) return "no se puede borrar la última pista";
    const std::size_t index = std::min(st.active_track, count - 1);
    // The track is moved out so its name is still at hand for the status. The index is below the
    // count, so the optional holds a value.
    Track removed = std::move(*st.score.remove_track(index));
    // The count is the old one, so count - 1 is already past the end of the shortened list. An
    // active index in the middle stays put and now names the following track.
    if (st.active_track >= count - 1) st.active_track = count - 2;
    if (st.selected) {
      // Later tracks moved down by one, and the selection follows its track: with track 1 gone,
      // (2, 0) becomes (1, 0).
      if (st.selected->first == index) {
        st.selected.reset();
      } else if (st.selected->first > index) {
        --st.selected->first;
      }
    }
    return fmt::format("deleted · pista {} ({})", index, removed.name);
  }

  // ---- mix ----

  Status nudge_volume(std::size_t index, float delta) {
    Track* t = track_at(index);
    if (!t) return std::nullopt;
    // Clamping comes before the comparison, so pushing further against a limit counts as no
    // change.
    const float volume = base::fclamp(t->volume + delta, 0.0f, 1.5f);
    if (unchanged(volume, t->volume)) return std::nullopt;
    t->volume = volume;
    return fmt::format("pista {} · vol {}", index, fixed(volume, 2));
  }

  Status nudge_pan(std::size_t index, float delta) {
    Track* t = track_at(index);
    if (!t) return std::nullopt;
    const float pan = base::fclamp(t->pan + delta, -1.0f, 1.0f);
    if (unchanged(pan, t->pan)) return std::nullopt;
    t->pan = pan;
    return fmt::format("pista {} · pan {}", index, pan_label(pan));
  }

  Status toggle_mute(std::size_t index) {
    Track* t = track_at(index);
    if (!t) return std::nullopt;
    t->mute = !t->mute;
    return fmt::format("pista {} · mute {}", index, on_off(t->mute));
  }

  Status toggle_solo(std::size_t index) {
    Track* t = track_at(index);
    if (!t) return std::nullopt;
    t->solo = !t->solo;
    return fmt::format("pista {} · solo {}", index, on_off(t->solo));
  }

  // The active variants pass the index on unclamped. An active index past the end therefore does
  // nothing, whereas AddNote falls back to the last track.
  Status operator()(const cmd::NudgeTrackVolume& c) { return nudge_volume(c.track, c.delta); }
  Status operator()(const cmd::NudgeActiveVolume& c) { return nudge_volume(st.active_track, c.delta); }
  Status operator()(const cmd::NudgeTrackPan& c) { return nudge_pan(c.track, c.delta); }
  Status operator()(const cmd::NudgeActivePan& c) { return nudge_pan(st.active_track, c.delta); }
  Status operator()(const cmd::ToggleTrackMute& c) { return toggle_mute(c.track); }
  Status operator()(const cmd::ToggleActiveMute&) { return toggle_mute(st.active_track); }
  Status operator()(const cmd::ToggleTrackSolo& c) { return toggle_solo(c.track); }
  Status operator()(const cmd::ToggleActiveSolo&) { return toggle_solo(st.active_track); }

  Status operator()(const cmd::ToggleTrackVisible& c) {
    Track* t = track_at(c.track);
    if (!t) return std::nullopt;
    t->visible = !t->visible;
    return fmt::format("pista {} · {} en lienzo", c.track, t->visible ? "visible" : "oculta");
  }

  // ---- tempo and key ----

  Status operator()(const cmd::NudgeTempo& c) {
    const float tempo = base::fclamp(st.score.tempo_bpm + c.delta, 30.0f, 300.0f);
    if (unchanged(tempo, st.score.tempo_bpm)) return std::nullopt;
    st.score.tempo_bpm = tempo;
    return fmt::format("tempo {} bpm", fixed(tempo, 0));
  }

  Status key_status() { return fmt::format("key · {}", describe::describe_key(st.score.key)); }

  // The roots run from C up to B and then to no key at all, after which the cycle starts over in C
  // major. The mode survives from root to root but is lost on passing through no key.
  Status operator()(const cmd::CycleKeyRoot&) {
    auto& key = st.score.key;
    if (!key) {
      key = describe::scale(KeyMode::Major, PitchClass::C);
    } else if (key->root == PitchClass::B) {
      key.reset();
    } else {
      const KeyMode mode = describe::classify_mode(*key);
      // B has been dealt with above, so one semitone more stays within the octave.
      key = describe::scale(mode, melvo_core::pitch::class_from_semitones(
                                      melvo_core::pitch::class_value(key->root) + 1u));
    }
    return key_status();
  }

  Status operator()(const cmd::CycleKeyMode&) {
    auto& key = st.score.key;
    if (!key) {
      key = describe::scale(KeyMode::Major, PitchClass::C);
    } else {
      // The order is major, minor, pentatonic and back to major, with the root kept.
      KeyMode next = KeyMode::Minor;
      switch (describe::classify_mode(*key)) {
        case KeyMode::Major: next = KeyMode::Minor; break;
        case KeyMode::Minor: next = KeyMode::Pentatonic; break;
        case KeyMode::Pentatonic: next = KeyMode::Major; break;
      }
      key = describe::scale(next, key->root);
    }
    return key_status();
  }

  Status operator()(const cmd::ToggleSnapToKey&) {
    // The switch may be turned on without a key; it has no effect until one is set, hence the hint
    // in the status.
    st.snap_to_key = !st.snap_to_key;
    if (!st.snap_to_key) return "snap-key · off";
    return fmt::format("snap-key · on{}", st.score.key ? "" : " · (sin key — Q/K para definirla)");
  }

  // ---- master delay and reverb ----

  Status delay_status() {
    return fmt::format("delay · {}", describe::describe_master_delay(st.score.master_delay));
  }
  Status reverb_status() {
    return fmt::format("reverb · {}", describe::describe_master_reverb(st.score.master_reverb));
  }

  Status operator()(const cmd::ToggleDelay&) {
    auto& delay = st.score.master_delay;
    if (delay) {
      delay.reset();
    } else {
      // Switching off discards the settings, so switching on again starts from these values and
      // not from the previous ones.
      delay = DelayParams{0.5f, 0.35f, 0.25f};
    }
    return delay_status();
  }

  Status operator()(const cmd::SetDelayTime& c) {
    auto& delay = st.score.master_delay;
    // Tested before the index, so with the delay off even an index outside the table gets this
    // message.
    if (!delay) return "delay off (no se puede fijar tiempo)";
    if (c.index >= std::size(kDelayTimes)) return std::nullopt;
    const float time = kDelayTimes[c.index];
    if (std::fabs(delay->time_beats - time) < kTableTolerance) return std::nullopt;
    delay->time_beats = time;
    return delay_status();
  }

  Status operator()(const cmd::CycleDelayTime&) {
    auto& delay = st.score.master_delay;
    if (!delay) return "delay off (no se puede ciclar tiempo)";
    // Used when the current time matches no table entry, for instance 0.6.
    float next = 1.0f;
    const std::size_t n = std::size(kDelayTimes);
    for (std::size_t i = 0; i < n; ++i) {
      if (std::fabs(delay->time_beats - kDelayTimes[i]) < kTableTolerance) {
        // The modulo takes the last entry back to the first: 0.2505 counts as 0.25 and is followed
        // by 0.5.
        next = kDelayTimes[(i + 1) % n];
        break;
      }
    }
    delay->time_beats = next;
    return delay_status();
  }

  Status operator()(const cmd::ToggleReverb&) {
    auto& reverb = st.score.master_reverb;
    if (reverb) {
      reverb.reset();
    } else {
      reverb = ReverbParams{0.5f, 0.5f, 0.25f};
    }
    return reverb_status();
  }

  Status operator()(const cmd::SetReverbRoom& c) {
    auto& reverb = st.score.master_reverb;
    if (!reverb) return "reverb off (no se puede fijar sala)";
    if (c.index >= std::size(kReverbRooms)) return std::nullopt;
    const float room = kReverbRooms[c.index];
    if (std::fabs(reverb->room_size - room) < kTableTolerance) return std::nullopt;
    reverb->room_size = room;
    return reverb_status();
  }

  Status operator()(const cmd::CycleReverbRoom&) {
    auto& reverb = st.score.master_reverb;
    if (!reverb) return "reverb off (no se puede ciclar sala)";
    // The room to use when the current one is not in the table: 0.7 becomes 0.5.
    float next = 0.5f;
    const std::size_t n = std::size(kReverbRooms);
    for (std::size_t i = 0; i < n; ++i) {
      if (std::fabs(reverb->room_size - kReverbRooms[i]) < kTableTolerance) {
        next = kReverbRooms[(i + 1) % n];
        break;
      }
    }
    reverb->room_size = next;
    return reverb_status();
  }

  // ---- automation ----

  static std::optional<AutomationLane>& lane_of(Track& t, bool volume_lane) {
    return volume_lane ? t.volume_automation : t.pan_automation;
  }

  // These limits match those of nudge_volume and nudge_pan, so a lane cannot be given a value here
  // that the track's own setting could not take.
  static float clamp_lane_value(bool volume_lane, float value) {
    return volume_lane ? base::fclamp(value, 0.0f, 1.5f) : base::fclamp(value, -1.0f, 1.0f);
  }

  Status operator()(const cmd::AddVolumePoint& c) {
    Track* t = track_at(st.active_track);
    if (!t) return std::nullopt;
    auto& lane = t->volume_automation;
    if (!lane) lane.emplace();
    // The point records the track's present volume. Its beat is raised to 0, while the status
    // shows the beat as it was given.
    lane->add_point(base::fmax(c.beat, 0.0f), t->volume);
    return fmt::format("vol auto · pista {} · beat {} · {} pt · v {}", st.active_track, fixed(c.beat, 1),
                       lane->points.size(), fixed(t->volume, 2));
  }

  Status operator()(const cmd::AddPanPoint& c) {
    Track* t = track_at(st.active_track);
    if (!t) return std::nullopt;
    auto& lane = t->pan_automation;
    if (!lane) lane.emplace();
    lane->add_point(base::fmax(c.beat, 0.0f), t->pan);
    return fmt::format("pan auto · pista {} · beat {} · {} pt · p {}", st.active_track, fixed(c.beat, 1),
                       lane->points.size(), fixed(t->pan, 2));
  }

  Status operator()(const cmd::ClearAutomation&) {
    Track* t = track_at(st.active_track);
    // A lane that exists but holds no points still counts as something to clear.
    if (!t || (!t->volume_automation && !t->pan_automation)) return std::nullopt;
    t->volume_automation.reset();
    t->pan_automation.reset();
    return fmt::format("automation off · pista {}", st.active_track);
  }

  Status operator()(const cmd::InsertAutomationPoint& c) {
    Track* t = track_at(c.track);
    if (!t) return std::nullopt;
    // Beat and value are both limited first, and the status reports the limited values.
    const float beat = base::fmax(c.beat, 0.0f);
    const float value = clamp_lane_value(c.volume_lane, c.value);
    auto& lane = lane_of(*t, c.volume_lane);
    if (!lane) lane.emplace();
    lane->add_point(beat, value);
    return fmt::format("{} auto · pista {} · insert beat {} val {} · {} pt", lane_word(c.volume_lane), c.track,
                       fixed(beat, 1), fixed(value, 2), lane->points.size());
  }

  Status operator()(const cmd::DeleteAutomationPoint& c) {
    Track* t = track_at(c.track);
    if (!t) return std::nullopt;
    auto& lane = lane_of(*t, c.volume_lane);
    if (!lane || c.point >= lane->points.size()) return std::nullopt;
    lane->points.erase(lane->points.begin() + static_cast<std::ptrdiff_t>(c.point));
    const bool lane_off = lane->points.empty();
    // An emptied lane is dropped altogether, so the track is left without a lane rather than with
    // an empty one. The flag is taken beforehand because the status needs it.
    if (lane_off) lane.reset();
    return fmt::format("{} auto · pista {} · del #{}{}", lane_word(c.volume_lane), c.track, c.point,
                       lane_off ? " · lane off" : "");
  }

  Status operator()(const cmd::MoveAutomationPoint& c) {
    Track* t = track_at(c.track);
    if (!t) return std::nullopt;
    auto& lane = lane_of(*t, c.volume_lane);
    if (!lane || c.point >= lane->points.size()) return std::nullopt;
    auto& points = lane->points;
    // Keep the point strictly between its neighbours so the lane stays ordered.
    const float lo = c.point > 0 ? points[c.point - 1].beat + 0.0001f : 0.0f;
    float beat = base::fmax(c.beat, lo);
    if (c.point + 1 < points.size()) {
      // The upper limit is never allowed below the lower one. Between points at 1 and 3, a request
      // for beat 5 ends at 2.9999; the last point has no upper limit.
      const float hi = base::fmax(points[c.point + 1].beat - 0.0001f, lo);
      beat = base::fmin(beat, hi);
    }
    const float value = clamp_lane_value(c.volume_lane, c.value);
    auto& p = points[c.point];
    if (unchanged(beat, p.beat) && unchanged(value, p.value)) return std::nullopt;
    p.beat = beat;
    p.value = value;
    return fmt::format("{} auto · pista {} · pt #{} → beat {} val {}", lane_word(c.volume_lane), c.track,
                       c.point, fixed(beat, 1), fixed(value, 2));
  }

  // ---- waveform layer ----

  Status operator()(const cmd::AddWaveOp& c) {
    Track* t = track_at(c.track);
    if (!t) return std::nullopt;
    // The layer is created by the first operation, and later ones are appended in the order they
    // arrive.
    if (!t->wave) t->wave.emplace();
    t->wave->ops.push_back(c.op);
    return fmt::format("onda · op en pista {}", c.track);
  }

  Status operator()(const cmd::ClearWave& c) {
    Track* t = track_at(c.track);
    if (!t || !t->wave) return std::nullopt;
    t->wave.reset();
    return fmt::format("onda · limpia pista {}", c.track);
  }
};

}  // namespace

// A temporary interpreter is enough, since everything that must last is in the state it refers to.
// The undo stack is not touched here.
Status EditorState::run(const EditCommand& command) { return std::visit(Interpreter{*this}, command); }

}  // namespace melvo_editor_core
