/*
 * Turns a brief into a finished score by walking the style's section plan once and appending each
 * section's notes to up to four song-long tracks. compose bounds the brief, draws two
 * progressions, then gives every planned section one chord per bar and hands those chords to the
 * melody and bass writers, with the drums written from the bar count alone. Section notes are
 * written untransposed at the running start bar and lifted when they are merged. One generator
 * serves all of this, so the order of draws is part of the result: switching the melody off also
 * changes the bass and drums that follow.
 */
#include "melvo_genesis/arrange.hpp"

#include <algorithm>
#include <optional>
#include <vector>

#include <base/num.hpp>
#include <melvo_core/chord.hpp>

#include "melvo_genesis/harmony.hpp"
#include "melvo_genesis/instrument.hpp"
#include "melvo_genesis/melody.hpp"
#include "melvo_genesis/rhythm.hpp"
#include "melvo_genesis/rng.hpp"
#include "melvo_genesis/sections.hpp"

namespace melvo_genesis::arrange {

namespace {

using melvo_core::chord::Chord;
using melvo_core::pitch::Pitch;
using melvo_core::score::ScoreNote;
using melvo_core::score::SectionMarker;
using sections::SectionKind;

// In beats. Just short of the 4-beat bar, so a chord ends 0.08 beat before the next bar's chord
// begins and a pitch they share is struck again without overlapping.
constexpr float kChordLength = 3.92f;
constexpr std::uint8_t kChordVelocity = 70;
constexpr std::int32_t kChordOctave = 3;

// Adds the section's notes moved by `semitones`; untransposed notes skip the copy lift_notes makes.
void add_lifted(Track& to, const Track& from, std::int32_t semitones) {
  if (semitones == 0) {
    for (const ScoreNote& n : from.notes) to.add(n);
    return;
  }
  // The loop binds to a member of the temporary track, which keeps the whole track alive until the
  // loop ends.
  for (const ScoreNote& n : lift_notes(from, semitones).notes) to.add(n);
}

Track named(const char* name) {
  Track t;
  t.name = name;
  return t;
}

bool is_verse_or_chorus(SectionKind k) { return k == SectionKind::Verse || k == SectionKind::Chorus; }

}  // namespace

Track lift_notes(const Track& track, std::int32_t semitones) {
  if (semitones == 0) return track;
  Track out;
  out.name = track.name;
  for (const ScoreNote& n : track.notes) {
    const std::optional<Pitch> moved = Pitch{n.pitch}.transpose(semitones);
    // A note that would leave the range is dropped, not folded back by an octave: 125 lifted by 4
    // would be 129 and disappears.
    if (!moved) continue;
    out.add(ScoreNote::make(moved->value, n.start, n.duration, n.velocity));
  }
  return out;
}

Score compose(const brief::Brief& given) {
  // A brief may come from a language model unchecked; these bounds keep the song finite and the
  // tempo playable.
  brief::Brief b = given;
  b.bars = std::clamp(b.bars, kMinBars, kMaxBars);
  // fclamp rather than std::clamp, because a NaN tempo has to come out as the lower bound.
  b.tempo_bpm = base::fclamp(b.tempo_bpm, kMinTempo, kMaxTempo);

  const melvo_core::scale::Scale scale = b.make_scale();
  rng::Rng generator(b.seed);
  // Both picks are made before any part is written, whichever parts are wanted. They are
  // independent draws from the same three options, so the two progressions can turn out equal.
  const std::vector<Chord> first = harmony::base_progression(b, generator);
  const std::vector<Chord> second = harmony::base_progression(b, generator);
  const std::vector<sections::PlannedSection> plan = sections::arrangement(b);
  const float mood_density = melody::mood_density(b.mood);

  // An engaged optional means the brief asked for that part. A part that was not asked for adds no
  // track to the score, not an empty one.
  std::optional<Track> melody_track;
  std::optional<Track> chord_track;
  std::optional<Track> bass_track;
  std::optional<Track> drum_track;
  if (b.parts.melody) melody_track = named("Melodía");
  if (b.parts.chords) chord_track = named("Acordes");
  if (b.parts.bass) bass_track = named("Bajo");
  if (b.parts.drums) drum_track = named("Batería");

  Score score;
  score.tempo_bpm = b.tempo_bpm;
  score.key = scale;

  // Counted in bars from the beginning of the song; it becomes beats only where notes and markers
  // are placed.
  std::uint64_t start = 0;
  std::vector<Chord> section_chords;
  for (std::size_t i = 0; i < plan.size(); ++i) {
    const SectionKind kind = plan[i].kind;
    const std::uint64_t bars = plan[i].bars;
    const sections::SectionTraits& t = sections::traits(kind);
    const std::vector<Chord>& progression = t.second_progression ? second : first;

    section_chords.clear();
    for (std::uint64_t j = 0; j < bars; ++j) {
      // Every section restarts the four-chord progression: 6 bars play chords 0, 1, 2, 3, 0, 1.
      section_chords.push_back(progression[static_cast<std::size_t>(j % progression.size())]);
    }

    const bool drums_here = t.drums;
    // A chorus always opens with a crash; another section does so when it is the first or follows
    // something other than a verse or chorus. A verse after an intro gets one, a verse after a
    // chorus does not. Testing i == 0 first keeps plan[i - 1] in bounds.
    const bool crash = drums_here && (kind == SectionKind::Chorus || i == 0 ||
                                      !is_verse_or_chorus(plan[i - 1].kind));
    // The fill leads into a following verse or chorus, so the last section never has one.
    const bool fill = drums_here && i + 1 < plan.size() && is_verse_or_chorus(plan[i + 1].kind);

    if (melody_track && t.melody) {
      const Track m = melody::melody_section(b, section_chords, start,
                                             t.density_factor * mood_density, t.velocity_factor,
                                             generator);
      add_lifted(*melody_track, m, t.transposition);
    }
    // Chords have no section switch and make no draws: they sound in every section, and turning
    // them off leaves the other parts unchanged.
    if (chord_track) {
      Track c;
      for (std::uint64_t j = 0; j < bars; ++j) {
        const float at = static_cast<float>(start + j) * 4.0f;
        for (const Pitch p : section_chords[static_cast<std::size_t>(j)].voicing(kChordOctave)) {
          c.add(ScoreNote::make(p.value, at, kChordLength, kChordVelocity));
        }
      }
      add_lifted(*chord_track, c, t.transposition);
    }
    if (bass_track && t.bass) {
      const Track bass =
          rhythm::bass_section(b, section_chords, start, t.velocity_factor, generator);
      add_lifted(*bass_track, bass, t.transposition);
    }
    if (drum_track && drums_here) {
      const Track drums = rhythm::drum_section(b, bars, start, t.velocity_factor,
                                               kind != SectionKind::Chorus, crash, fill, generator);
      // Never transposed, because a drum note's number selects the percussion sound, not a pitch.
      add_lifted(*drum_track, drums, 0);
    }

    // Must come before start advances, so that the marker falls on the section's own first beat.
    score.sections.push_back(SectionMarker{std::string(t.marker), static_cast<float>(start) * 4.0f});
    start += bars;
  }

  // Sound and mix settings are applied only now because add_lifted carries over notes alone. The
  // drum track is given a volume but no patch.
  if (melody_track) {
    melody_track->instrument = instrument::lead().sanitized();
    melody_track->volume = 1.0f;
    score.add_track(std::move(*melody_track));
  }
  if (chord_track) {
    chord_track->instrument = instrument::pad().sanitized();
    chord_track->volume = 0.7f;
    chord_track->pan = -0.15f;
    score.add_track(std::move(*chord_track));
  }
  if (bass_track) {
    bass_track->instrument = instrument::bass().sanitized();
    bass_track->volume = 0.9f;
    score.add_track(std::move(*bass_track));
  }
  if (drum_track) {
    drum_track->volume = 0.9f;
    score.add_track(std::move(*drum_track));
  }
  return score;
}

}  // namespace melvo_genesis::arrange
