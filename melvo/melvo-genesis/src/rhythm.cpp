/*
 * Writes the bass and drum tracks from fixed tables chosen by style. Bass plays a short per-bar
 * pattern of chord roots and fifths; drums spread kicks and hats evenly over sixteen steps, add a
 * backbeat, and can open with a crash and close with a fill. Both section functions place notes
 * from a starting bar and scale loudness by a factor, and the two track functions run them from
 * bar 0 at full loudness. Velocities draw from the shared generator in note order, so that order
 * is part of the result.
 */
#include "melvo_genesis/rhythm.hpp"

#include <algorithm>
#include <array>
#include <optional>

#include <base/num.hpp>

namespace melvo_genesis::rhythm {

namespace {

using brief::Style;
using melvo_core::pitch::Pitch;
using melvo_core::score::ScoreNote;

// Each step holds the beat offset in the bar, whether to play the fifth, and the length in beats.
constexpr std::array<BassStep, 2> kPopBass = {{{0.0f, false, 1.5f}, {2.0f, true, 1.5f}}};
constexpr std::array<BassStep, 4> kRockBass = {
    {{0.0f, false, 1.0f}, {1.0f, false, 1.0f}, {2.0f, true, 1.0f}, {3.0f, false, 1.0f}}};
constexpr std::array<BassStep, 2> kFolkBass = {{{0.0f, false, 1.5f}, {2.0f, true, 1.5f}}};
constexpr std::array<BassStep, 4> kElectronicaBass = {
    {{0.0f, false, 0.5f}, {1.0f, false, 0.5f}, {2.0f, false, 0.5f}, {3.0f, false, 0.5f}}};
constexpr std::array<BassStep, 1> kAmbientBass = {{{0.0f, false, 4.0f}}};
constexpr std::array<BassStep, 2> kCinematicaBass = {{{0.0f, false, 2.0f}, {2.0f, true, 2.0f}}};

// Rows follow the numeric order of Style and hold kick onsets, hat onsets, backbeat and open hats.
// Zero onsets, as for the Cinematica hats, leaves that voice silent.
constexpr std::array<DrumStyle, 6> kDrums = {{
    {4, 8, true, false},    // Pop
    {5, 8, true, false},    // Rock
    {2, 4, true, false},    // Folk
    {4, 16, true, true},    // Electronica
    {2, 4, false, false},   // Ambient
    {3, 0, true, false},    // Cinematica
}};

constexpr int kStepsPerBar = 16;
constexpr float kStep = 0.25f;
constexpr float kHatLength = 0.225f;
constexpr float kFillNoteLength = 0.225f;
constexpr std::array<std::uint8_t, 8> kTomFill = {kHighTom, kHighTom, kHighTom, kMidTom,
                                                  kMidTom,  kMidTom,  kLowTom,  kLowTom};

// The integer part of level × factor (saturating) minus the offset; 64-bit so that a huge factor
// can never overflow the humanised sum.
std::int64_t velocity_base(float level, float factor, std::int64_t offset) {
  // The offset is about half the random spread, so draws centre on the scaled level: 92 × 0.85
  // gives 78, minus 6 is 72, and a spread of 12 then yields 72..84.
  return std::int64_t{base::sat_cast<std::int32_t>(level * factor)} - offset;
}

// base + a draw of 0..spread, clamped to 1..127.
std::uint8_t humanised(std::int64_t base, std::uint64_t spread, rng::Rng& generator) {
  const auto v = base + static_cast<std::int64_t>(generator.next_u64() % (spread + 1));
  return static_cast<std::uint8_t>(std::clamp<std::int64_t>(v, 1, 127));
}

Track named(const char* name) {
  Track t;
  t.name = name;
  return t;
}

}  // namespace

std::span<const BassStep> bass_pattern(Style style) noexcept {
  switch (style) {
    case Style::Pop: return kPopBass;
    case Style::Rock: return kRockBass;
    case Style::Folk: return kFolkBass;
    case Style::Electronica: return kElectronicaBass;
    case Style::Ambient: return kAmbientBass;
    case Style::Cinematica: return kCinematicaBass;
  }
  // Reached only by a value that matches no enumerator.
  return kPopBass;
}

const DrumStyle& drum_style(Style style) noexcept {
  return kDrums[static_cast<std::size_t>(style) % kDrums.size()];
}

// Spreads k onsets as evenly as possible over n steps by adding k to an accumulator and marking a
// step whenever it reaches n. Starting at n - k puts the first onset on step 0. For k = 5 and n =
// 16 the onsets are 0, 4, 7, 10 and 13; for k = 3 they are 0, 6 and 11.
std::vector<bool> euclid(std::uint64_t k, std::uint64_t n) {
  std::vector<bool> steps(static_cast<std::size_t>(n), false);
  if (n == 0 || k == 0) return steps;
  // Without this cap a k above n would make the unsigned n - k wrap around.
  k = std::min(k, n);
  std::uint64_t acc = n - k;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    acc += k;
    if (acc >= n) {
      steps[i] = true;
      acc -= n;
    }
  }
  return steps;
}

Track bass_section(const brief::Brief& b, std::span<const Chord> chords, std::uint64_t start_bar,
                   float velocity_factor, rng::Rng& generator) {
  Track track = named("Bajo");
  const std::int64_t base = velocity_base(92.0f, velocity_factor, 6);
  const std::span<const BassStep> pattern = bass_pattern(b.style);
  for (std::size_t j = 0; j < chords.size(); ++j) {
    const std::optional<Pitch> root_pitch = Pitch::from_class_octave(chords[j].root, 2);
    const Pitch r = root_pitch ? *root_pitch : Pitch{36};
    const float bar_start = static_cast<float>(start_bar + j) * 4.0f;
    for (const BassStep& step : pattern) {
      Pitch p = r;
      // A fifth above the top of the pitch range falls back to the root, so the step still sounds.
      if (step.fifth) p = r.transpose(7).value_or(r);
      const std::uint8_t velocity = humanised(base, 12, generator);
      track.add(ScoreNote::make(p.value, bar_start + step.offset, step.length, velocity));
    }
  }
  return track;
}

Track drum_section(const brief::Brief& b, std::uint64_t bars, std::uint64_t start_bar,
                   float velocity_factor, bool hats_even_only, bool crash, bool fill,
                   rng::Rng& generator) {
  Track track = named("Batería");
  const DrumStyle& style = drum_style(b.style);
  const std::vector<bool> kicks = euclid(style.kick_onsets, kStepsPerBar);
  const std::vector<bool> hats = euclid(style.hat_onsets, kStepsPerBar);
  if (bars == 0) return track;

  const float v = velocity_factor;
  const std::int64_t kick_on = velocity_base(112.0f, v, 6);
  const std::int64_t kick_off = velocity_base(96.0f, v, 6);
  const std::int64_t snare = velocity_base(104.0f, v, 5);
  const std::int64_t hat_on = velocity_base(84.0f, v, 6);
  const std::int64_t hat_off = velocity_base(66.0f, v, 6);
  const std::int64_t crash_base = velocity_base(118.0f, v, 6);
  const std::int64_t fill_kick = velocity_base(112.0f, v, 6);
  std::array<std::int64_t, 8> fill_bases{};
  for (int k = 0; k < 8; ++k) {
    // A crescendo over the eight fill notes: at factor 1 the level rises from 72 to 122, so the
    // first note lands in 68..76 and the last in 118..126.
    fill_bases[static_cast<std::size_t>(k)] =
        velocity_base(72.0f + 50.0f * static_cast<float>(k) / 7.0f, v, 4);
  }

  for (std::uint64_t w = 0; w < bars; ++w) {
    const float a = static_cast<float>(start_bar + w) * 4.0f;
    if (crash && w == 0) {
      track.add(ScoreNote::make(kCrash, a, 1.0f, humanised(crash_base, 12, generator)));
    }
    // The last bar replaces the regular pattern: one kick on the downbeat, silence up to beat
    // offset 2, then eight sixteenths filling the second half. In a one-bar section the crash
    // sounds in this same bar.
    if (fill && w == bars - 1) {
      track.add(ScoreNote::make(kKick, a, kStep, humanised(fill_kick, 12, generator)));
      // One draw decides for the whole fill between falling toms and a snare roll.
      const bool toms = generator.chance(0.5f);
      for (std::size_t k = 0; k < 8; ++k) {
        const float start = a + 2.0f + kStep * static_cast<float>(k);
        const std::uint8_t pitch = toms ? kTomFill[k] : kSnare;
        track.add(ScoreNote::make(pitch, start, kFillNoteLength, humanised(fill_bases[k], 8, generator)));
      }
      continue;
    }
    for (int i = 0; i < kStepsPerBar; ++i) {
      const float start = a + kStep * static_cast<float>(i);
      const bool on_beat = i % 4 == 0;
      const auto step = static_cast<std::size_t>(i);
      if (kicks[step]) {
        track.add(ScoreNote::make(kKick, start, kStep,
                                  humanised(on_beat ? kick_on : kick_off, 12, generator)));
      }
      // Steps 4 and 12 are the second and fourth beats of the bar.
      if (style.backbeat && (i == 4 || i == 12)) {
        track.add(ScoreNote::make(kSnare, start, kStep, humanised(snare, 10, generator)));
      }
      // Thinning to even steps only matters for the 16-onset pattern; 8 and 4 onsets already fall
      // on even steps.
      if (hats[step] && (i % 2 == 0 || !hats_even_only)) {
        // Steps 2, 6, 10 and 14, halfway between beats, take the open hat in styles that use it.
        const std::uint8_t pitch = style.open_hats && i % 4 == 2 ? kOpenHat : kClosedHat;
        track.add(ScoreNote::make(pitch, start, kHatLength,
                                  humanised(on_beat ? hat_on : hat_off, 12, generator)));
      }
    }
  }
  return track;
}

Track bass_track(const brief::Brief& b, std::span<const Chord> chords, rng::Rng& generator) {
  return bass_section(b, chords, 0, 1.0f, generator);
}

Track drum_track(const brief::Brief& b, rng::Rng& generator) {
  return drum_section(b, b.bars, 0, 1.0f, false, false, false, generator);
}

}  // namespace melvo_genesis::rhythm
