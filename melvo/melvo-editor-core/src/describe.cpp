/*
 * Settings become text in one pattern: an absent value gives a fixed word at once, a value close
 * to a table entry takes that entry's name, and other values are printed with two decimals. The
 * key text works backwards from a scale, which classify_mode compares with freshly built ones
 * before label names the result. The functions work from their arguments alone and keep no state
 * between calls.
 */
#include "melvo_editor_core/describe.hpp"

#include <cmath>

#include <base/fmt.hpp>
#include <fmt/format.h>

namespace melvo_editor_core::describe {

using melvo_core::scale::Scale;

namespace {

// Effect settings count as a named value when they lie this close to it.
constexpr float kNameTolerance = 0.001f;

// The bound is strict and a NaN compares false. As a delay time, 0.2505 is near 0.25 and reads
// "1/16", while 0.252 is not and reads "0.25b".
bool near(float a, float b) { return std::fabs(a - b) < kNameTolerance; }

}  // namespace

std::string_view label(KeyMode mode) noexcept {
  switch (mode) {
    case KeyMode::Major: return "major";
    case KeyMode::Minor: return "minor";
    case KeyMode::Pentatonic: return "pent5";
  }
  // Reached only by a value outside the enumerators, which a cast can produce.
  return "major";
}

// Building the candidates on the scale's own root leaves only the intervals to decide. Major is
// the fallback, so passing the result to scale() does not always give back the same scale.
KeyMode classify_mode(const Scale& s) {
  if (s == Scale::natural_minor(s.root)) return KeyMode::Minor;
  if (s == Scale::pentatonic_major(s.root)) return KeyMode::Pentatonic;
  return KeyMode::Major;
}

Scale scale(KeyMode mode, melvo_core::pitch::PitchClass root) {
  switch (mode) {
    case KeyMode::Minor: return Scale::natural_minor(root);
    case KeyMode::Pentatonic: return Scale::pentatonic_major(root);
    case KeyMode::Major: break;
  }
  return Scale::major(root);
}

std::string describe_key(const std::optional<Scale>& key) {
  if (!key) return "none";
  return fmt::format("{} {}", melvo_core::pitch::class_name(key->root), label(classify_mode(*key)));
}

std::string describe_master_delay(const std::optional<melvo_core::score::DelayParams>& delay) {
  if (!delay) return "off";
  // Times are in beats of a quarter note, and the trailing dot marks a dotted value: 0.5 × 1.5 =
  // 0.75.
  static constexpr std::pair<float, std::string_view> kNames[] = {
      {0.25f, "1/16"}, {0.5f, "1/8"}, {0.75f, "1/8·"}, {1.0f, "1/4"}, {1.5f, "1/4·"}};
  std::string time;
  for (const auto& [beats, name] : kNames) {
    if (near(delay->time_beats, beats)) {
      time = name;
      break;
    }
  }
  // No table name is empty, so an empty text means that nothing matched.
  if (time.empty()) time = base::fmt_fixed(delay->time_beats, 2) + "b";
  return fmt::format("{} · fb {} · mix {}", time, base::fmt_fixed(delay->feedback, 2),
                     base::fmt_fixed(delay->mix, 2));
}

std::string describe_master_reverb(const std::optional<melvo_core::score::ReverbParams>& reverb) {
  if (!reverb) return "off";
  static constexpr std::pair<float, std::string_view> kNames[] = {
      {0.25f, "cuarto"}, {0.5f, "sala"}, {0.85f, "catedral"}};
  std::string room;
  for (const auto& [size, name] : kNames) {
    if (near(reverb->room_size, size)) {
      room = name;
      break;
    }
  }
  if (room.empty()) room = "room " + base::fmt_fixed(reverb->room_size, 2);
  return fmt::format("{} · damp {} · mix {}", room, base::fmt_fixed(reverb->damping, 2),
                     base::fmt_fixed(reverb->mix, 2));
}

std::string describe_track_automation(const melvo_core::score::Track& track) {
  std::string out;
  // A lane that exists but has no points counts as no automation. Three volume points and two pan
  // points give "v3p2".
  if (track.volume_automation && !track.volume_automation->points.empty()) {
    out += fmt::format("v{}", track.volume_automation->points.size());
  }
  if (track.pan_automation && !track.pan_automation->points.empty()) {
    out += fmt::format("p{}", track.pan_automation->points.size());
  }
  return out;
}

std::optional<std::size_t> find_note_idx(std::span<const melvo_core::score::ScoreNote> notes,
                                         const melvo_core::score::ScoreNote& note) {
  for (std::size_t i = 0; i < notes.size(); ++i) {
    const auto& n = notes[i];
    // Identical notes cannot be told apart, so the lowest index wins. A NaN in a compared float
    // field matches nothing, itself included.
    if (n.start == note.start && n.duration == note.duration && n.velocity == note.velocity &&
        n.pitch == note.pitch) {
      return i;
    }
  }
  return std::nullopt;
}

}  // namespace melvo_editor_core::describe
