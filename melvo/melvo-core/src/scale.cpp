/*
 * Treats a scale as a root class plus semitone offsets above it, and answers membership, listing,
 * snapping and stepping queries. The queries on a given pitch reduce it to its offset above the
 * root and look that up in intervals, so octaves don't matter to membership. Stepping first snaps
 * its start through nearest_in_scale.
 */
#include "melvo_core/scale.hpp"

#include <algorithm>

namespace melvo_core::scale {

namespace {

// Offset of a pitch value above the root, in 0..11.
int offset_above(PitchClass root, int value) {
  // The inner remainder can be negative, so 12 is added before the last one: root 9 and value 60
  // give -9, then 3.
  return ((value % 12 - pitch::class_value(root)) % 12 + 12) % 12;
}

bool has_offset(const std::vector<std::uint8_t>& intervals, int offset) {
  return std::find(intervals.begin(), intervals.end(), static_cast<std::uint8_t>(offset)) != intervals.end();
}

}  // namespace

Scale Scale::major(PitchClass root) { return Scale{root, {0, 2, 4, 5, 7, 9, 11}}; }
Scale Scale::natural_minor(PitchClass root) { return Scale{root, {0, 2, 3, 5, 7, 8, 10}}; }
Scale Scale::pentatonic_major(PitchClass root) { return Scale{root, {0, 2, 4, 7, 9}}; }

bool Scale::contains(Pitch p) const { return has_offset(intervals, offset_above(root, p.value)); }

std::vector<Pitch> Scale::pitches_in_octave(std::int32_t octave) const {
  std::vector<Pitch> out;
  const std::int64_t base = pitch::class_value(root) + 12 * (std::int64_t{octave} + 1);
  if (base < 0 || base > 127) return out;
  for (const std::uint8_t interval : intervals) {
    const std::int64_t v = base + interval;
    // Offsets that pass the top are dropped: root 0 in octave 9 starts at 120 and keeps 120, 122,
    // 124, 125 and 127 of a major scale.
    if (v < 128) out.push_back(Pitch{static_cast<std::uint8_t>(v)});
  }
  return out;
}

Pitch Scale::nearest_in_scale(Pitch p) const {
  if (contains(p)) return p;
  const int v = p.value;
  for (int d = 1; d <= 11; ++d) {
    // Upward is tried first, so a tie goes up: 61 in C major becomes 62, not 60.
    if (v + d <= 127 && has_offset(intervals, offset_above(root, v + d))) {
      return Pitch{static_cast<std::uint8_t>(v + d)};
    }
    if (v - d >= 0 && has_offset(intervals, offset_above(root, v - d))) {
      return Pitch{static_cast<std::uint8_t>(v - d)};
    }
  }
  return p;
}

std::optional<Pitch> Scale::step_in_scale(Pitch p, std::int32_t steps) const {
  int current = nearest_in_scale(p).value;
  if (steps == 0) return Pitch{static_cast<std::uint8_t>(current)};
  const int direction = steps > 0 ? 1 : -1;
  // Every step moves at least one semitone, so a huge count leaves 0..127 and ends quickly.
  const std::int64_t count = steps > 0 ? std::int64_t{steps} : -std::int64_t{steps};
  for (std::int64_t s = 0; s < count; ++s) {
    bool moved = false;
    for (int d = 1; d <= 11; ++d) {
      const int candidate = current + direction * d;
      if (candidate < 0 || candidate > 127) continue;
      if (has_offset(intervals, offset_above(root, candidate))) {
        current = candidate;
        moved = true;
        break;
      }
    }
    if (!moved) return std::nullopt;
  }
  return Pitch{static_cast<std::uint8_t>(current)};
}

}  // namespace melvo_core::scale
