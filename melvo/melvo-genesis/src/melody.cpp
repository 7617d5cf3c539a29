/*
 * Builds a melody one bar at a time: each bar is first cut into random note lengths, then each
 * length becomes a rest or a note whose pitch is derived from the previous note. Strong beats aim
 * for chord tones, weak beats mix chord tones with small scale steps, and the result is snapped to
 * the scale and folded into the mood's range. All randomness comes from the caller's generator, so
 * adding, removing or reordering a draw changes the notes that follow.
 */
#include "melvo_genesis/melody.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <vector>

#include <base/num.hpp>

namespace melvo_genesis::melody {

namespace {

using brief::Mood;
using melvo_core::pitch::Pitch;
using melvo_core::score::ScoreNote;

struct MoodInfo {
  std::int32_t octave;
  float velocity;
  float density;
};

// Indexed by the numeric value of Mood, so the rows must stay in the order of that enum.
constexpr std::array<MoodInfo, 6> kMoods = {{
    {5, 96.0f, 0.7f},    // Bright
    {4, 84.0f, 0.5f},    // Dark
    {4, 64.0f, 0.35f},   // Calm
    {5, 108.0f, 0.85f},  // Energetic
    {4, 72.0f, 0.45f},   // Melancholic
    {5, 68.0f, 0.5f},    // Dreamy
}};

const MoodInfo& info(Mood m) noexcept { return kMoods[static_cast<std::size_t>(m) % kMoods.size()]; }

// Repeated entries weight a uniform pick: here 2 beats is twice as likely as 1.
constexpr std::array<float, 3> kSlowCells = {1.0f, 2.0f, 2.0f};
constexpr std::array<float, 5> kMiddleCells = {0.5f, 1.0f, 1.0f, 1.0f, 2.0f};
constexpr std::array<float, 5> kFastCells = {0.25f, 0.5f, 0.5f, 0.5f, 1.0f};

constexpr float kFullTolerance = 0.01f;
constexpr float kRestFactor = 0.28f;
constexpr float kWeakChordToneChance = 0.4f;
constexpr float kSoundingFraction = 0.92f;
constexpr int kVelocitySpread = 13;  // humanisation 0..12
constexpr int kWeakVelocityOffset = -10;

std::span<const float> cells_for(float d) noexcept {
  if (d <= 0.45f) return kSlowCells;
  if (d <= 0.7f) return kMiddleCells;
  return kFastCells;
}

// The chord tone closest to x, upward first at equal distance; x itself when none lies within an
// octave.
int nearest_chord_tone(const Chord& c, int x) {
  if (c.contains(Pitch{static_cast<std::uint8_t>(x)})) return x;
  // For a C major chord and x = 62, distance 1 finds nothing and distance 2 returns 64, although
  // 60 is equally near.
  for (int s = 1; s <= 12; ++s) {
    if (x + s <= 127 && c.contains(Pitch{static_cast<std::uint8_t>(x + s)})) return x + s;
    if (x - s >= 0 && c.contains(Pitch{static_cast<std::uint8_t>(x - s)})) return x - s;
  }
  return x;
}

// Moves by whole octaves, which keeps the pitch class and so the scale membership. With a range of
// 72..91, 70 becomes 82 and 95 becomes 83. A move that would leave 0..127 is not made, even if p
// then stays outside the range.
int into_range(int p, int low, int high) {
  int moves = 0;
  while (p < low && moves < 10) {
    if (p + 12 > 127) break;
    p += 12;
    ++moves;
  }
  while (p > high && moves < 20) {
    if (p - 12 < 0) break;
    p -= 12;
    ++moves;
  }
  return p;
}

}  // namespace

std::int32_t mood_octave(Mood mood) noexcept { return info(mood).octave; }
float mood_velocity(Mood mood) noexcept { return info(mood).velocity; }
float mood_density(Mood mood) noexcept { return info(mood).density; }

bool is_strong_position(float t) noexcept {
  const float whole = std::round(t);
  if (std::fabs(t - whole) > kFullTolerance) return false;
  return std::fmod(whole, 2.0f) == 0.0f;
}

Track melody_section(const brief::Brief& b, std::span<const Chord> chords, std::uint64_t start_bar,
                     float density, float velocity_factor, rng::Rng& generator) {
  Track track;
  track.name = "Melodía";

  const melvo_core::scale::Scale scale = b.make_scale();
  const MoodInfo& mood = info(b.mood);
  const std::optional<Pitch> low_pitch = Pitch::from_class_octave(scale.root, mood.octave);
  const int low = low_pitch ? low_pitch->value : 60;
  const std::optional<Pitch> high_pitch =
      low_pitch ? low_pitch->transpose(kRangeWidth) : std::optional<Pitch>{};
  const int high = high_pitch ? high_pitch->value : 96;

  if (chords.empty()) return track;

  const float d = base::fclamp(density, 0.05f, 1.0f);
  const std::span<const float> cells = cells_for(d);
  // Sparser sections rest more: d = 0.7 gives 0.3 × 0.28 = 0.084 per cell.
  const float rest_chance = base::fclamp((1.0f - d) * kRestFactor, 0.0f, 1.0f);
  const int base_velocity = base::sat_cast<int>(
      base::fclamp(velocity_factor * mood.velocity, 1.0f, 127.0f));

  // Kept across bars, so the line continues over bar lines and only the very first note is drawn
  // from a voicing.
  std::optional<int> previous;
  std::vector<float> lengths;
  for (std::size_t j = 0; j < chords.size(); ++j) {
    const Chord& c = chords[j];
    const float bar_start = static_cast<float>(start_bar + j) * kBeatsPerBar;

    lengths.clear();
    float remaining = kBeatsPerBar;
    do {
      // The last cell is cut to what is left of the bar: in four beats, picks of 2, 1 and 2 give
      // 2, 1 and 1.
      const float len = base::fmin(generator.pick(cells), remaining);
      lengths.push_back(len);
      remaining -= len;
    } while (remaining > kFullTolerance);

    float t = 0.0f;
    for (std::size_t k = 0; k < lengths.size(); ++k) {
      const float len = lengths[k];
      // The first cell of a bar is never a rest, and the short circuit means it takes no draw for
      // the decision.
      if (k > 0 && generator.chance(rest_chance)) {
        t += len;
        continue;
      }
      const bool strong = is_strong_position(t);

      int p;
      if (!previous) {
        const std::vector<Pitch> voicing = c.voicing(mood.octave);
        if (!voicing.empty()) {
          p = generator.pick(voicing).value;
        } else {
          const auto fallback = Pitch::from_class_octave(c.root, mood.octave);
          p = fallback ? fallback->value : 60;
        }
      } else if (strong) {
        p = nearest_chord_tone(c, *previous);
      } else if (generator.chance(kWeakChordToneChance)) {
        p = nearest_chord_tone(c, *previous);
      } else {
        const bool up = generator.chance(0.5f);
        const auto size = static_cast<std::int32_t>(1 + generator.next_u64() % 2);
        const auto stepped =
            scale.step_in_scale(Pitch{static_cast<std::uint8_t>(*previous)}, up ? size : -size);
        p = stepped ? stepped->value : *previous;
      }
      // Chord tones may lie outside the scale, so snapping comes first; the octave folding after
      // it cannot undo it.
      p = scale.nearest_in_scale(Pitch{static_cast<std::uint8_t>(p)}).value;
      p = into_range(p, low, high);

      const auto spread = static_cast<int>(generator.next_u64() % kVelocitySpread);
      const int velocity =
          std::clamp((strong ? base_velocity : base_velocity + kWeakVelocityOffset) + spread, 1, 127);

      track.add(ScoreNote::make(static_cast<std::uint8_t>(p), bar_start + t, kSoundingFraction * len,
                                static_cast<std::uint8_t>(velocity)));
      // Stores the folded pitch, so the next step starts from the note actually written.
      previous = p;
      t += len;
    }
  }
  return track;
}

Track melody_track(const brief::Brief& b, std::span<const Chord> chords, rng::Rng& generator) {
  return melody_section(b, chords, 0, mood_density(b.mood), 1.0f, generator);
}

}  // namespace melvo_genesis::melody
