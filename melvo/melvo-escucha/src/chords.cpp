/*
 * Names the chord that best fits each stretch of music, and turns such chords back into notes.
 * Both deduction paths cut the piece into windows of a fixed number of beats, reduce each window
 * to twelve pitch-class weights and hand those to acorde_de_chroma: a recording through
 * dsp::chroma_audio, a score by adding up how long and how loudly its notes sound. Score tracks
 * that es_percusion accepts are left out first. No state is kept between calls, and a window
 * without a chord leaves a gap in the result.
 */
#include "melvo_escucha/chords.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include <base/num.hpp>
#include <base/unicode.hpp>

#include "melvo_escucha/dsp.hpp"

namespace melvo_escucha::chords {

namespace {

using melvo_core::chord::Chord;

// The qualities recognised, in the order they are tried.
constexpr std::array<ChordQuality, 7> kCandidates = {
    ChordQuality::Major,     ChordQuality::Minor,  ChordQuality::Diminished,
    ChordQuality::Augmented, ChordQuality::Dominant7, ChordQuality::Minor7,
    ChordQuality::Major7};

// Number of windows starting at k × w (k = 0, 1, …) before `end`, at most kMaxScoreWindows.
std::size_t window_count(float end, float w) {
  // Written as a negated test so that a NaN end also gives no windows.
  if (!(end > 0.0f)) return 0;
  // Done in double and capped before the conversion to an integer, so a huge end cannot overflow.
  // With end 7.999 and w 4 the quotient 1.99975 rounds up to 2: windows at 0 and 4.
  const double estimate = std::ceil(static_cast<double>(end) / static_cast<double>(w));
  std::size_t count = base::sat_cast<std::size_t>(
      std::min(estimate, static_cast<double>(kMaxScoreWindows)));
  // The estimate is within a window or two of the count under 32-bit arithmetic; settle it.
  while (count > 0 && static_cast<float>(count - 1) * w >= end) --count;
  while (count < kMaxScoreWindows && static_cast<float>(count) * w < end) ++count;
  return count;
}

}  // namespace

std::optional<std::pair<PitchClass, ChordQuality>> acorde_de_chroma(const dsp::Chroma& chroma) {
  float total = 0.0f;
  for (const float v : chroma) total += v;
  if (total < 0.000000001f) return std::nullopt;
  std::optional<std::pair<PitchClass, ChordQuality>> best;
  float best_score = 0.0f;
  for (unsigned root = 0; root < 12; ++root) {
    for (const ChordQuality quality : kCandidates) {
      std::array<bool, 12> member{};
      for (const std::uint8_t interval : melvo_core::chord::intervals(quality)) {
        member[(root + interval) % 12] = true;
      }
      const auto k = static_cast<float>(melvo_core::chord::intervals(quality).size());
      float inside = 0.0f;
      float outside = 0.0f;
      for (unsigned c = 0; c < 12; ++c) (member[c] ? inside : outside) += chroma[c];
      // Mean weight of the chord's own classes minus 0.45 of the mean weight of the others.
      // Dividing by k keeps larger chords from winning on size: with C, E and G at 1/3 each, C
      // major scores 0.333 and C dominant 7th only 0.25.
      const float score = inside / k - 0.45f * outside / (12.0f - k);
      // The strict comparison leaves ties to the earlier candidate, so C, E and G# is reported as
      // augmented on C, not on E or G#. The first candidate is taken even with a negative score.
      if (!best || score > best_score) {
        best = std::pair{melvo_core::pitch::class_from_semitones(root), quality};
        best_score = score;
      }
    }
  }
  return best;
}

std::vector<AcordeEnTiempo> deducir_acordes_audio(const AudioClip& clip, float tempo,
                                                  float beats_per_chord) {
  std::vector<AcordeEnTiempo> out;
  const std::uint32_t r = clip.sample_rate;
  const auto samples = clip.samples.view();
  if (!(tempo > 0.0f) || r == 0 || samples.empty()) return out;
  const float b = beats_per_chord <= 0.0f ? 4.0f : beats_per_chord;
  // Samples per window: 44100 Hz at 120 BPM with 4 beats gives 2 s, or 88200 samples.
  const std::size_t window =
      base::sat_cast<std::size_t>(static_cast<float>(r) * (60.0f / tempo * b));
  if (window == 0 || samples.size() < window) return out;
  float beat = 0.0f;
  for (std::size_t k = 0; (k + 1) <= samples.size() / window; ++k) {
    const auto chroma = dsp::chroma_audio(samples.subspan(k * window, window), r);
    if (const auto chord = acorde_de_chroma(chroma)) {
      out.push_back(AcordeEnTiempo{beat, chord->first, chord->second});
    }
    // Advances for silent windows too, so later chords keep their place in time.
    beat += b;
  }
  return out;
}

std::vector<AcordeEnTiempo> deducir_acordes_score(const Score& score, float beats_per_chord) {
  std::vector<AcordeEnTiempo> out;
  std::vector<const Track*> kept;
  for (const Track& track : score.tracks) {
    if (!es_percusion(track)) kept.push_back(&track);
  }
  if (kept.empty()) return out;
  float longest = 0.0f;
  for (const Track* track : kept) longest = base::fmax(longest, track->duration());
  // The small margin stops a rounding excess from opening another window: a duration of 8.0005
  // still gives two windows of 4 beats.
  const float end = longest - 0.001f;
  const float w = beats_per_chord > 0.0f ? beats_per_chord : 4.0f;
  const std::size_t windows = window_count(end, w);
  if (windows == 0) return out;

  // Each note only touches the windows around its own span; visiting notes in track and note
  // order keeps every window's sums in the same order as a window-by-window pass.
  std::vector<dsp::Chroma> chromas(windows, dsp::Chroma{});
  const double wd = static_cast<double>(w);
  for (const Track* track : kept) {
    for (const auto& note : track->notes) {
      const float note_end = note.start + note.duration;
      if (std::isnan(note.start) || std::isnan(note_end)) continue;
      // One window of slack on either side absorbs rounding; the overlap test below decides what
      // counts. A note from beat 3 to 5 adds one beat to each of the first two 4-beat windows.
      const double first = std::floor(static_cast<double>(note.start) / wd) - 1.0;
      const double last = std::floor(static_cast<double>(note_end) / wd) + 1.0;
      if (last < 0.0) continue;
      const std::size_t k0 = base::sat_cast<std::size_t>(std::max(first, 0.0));
      const std::size_t k1 = std::min(base::sat_cast<std::size_t>(last), windows - 1);
      // The floor lets a note of velocity 0 still count a little.
      const float weight = base::fmax(static_cast<float>(note.velocity) / 127.0f, 0.05f);
      for (std::size_t k = k0; k <= k1 && k < windows; ++k) {
        const float t = static_cast<float>(k) * w;
        const float overlap = base::fmin(note_end, t + w) - base::fmax(note.start, t);
        if (overlap > 0.0f) chromas[k][note.pitch % 12] += overlap * weight;
      }
    }
  }
  for (std::size_t k = 0; k < windows; ++k) {
    if (const auto chord = acorde_de_chroma(chromas[k])) {
      out.push_back(AcordeEnTiempo{static_cast<float>(k) * w, chord->first, chord->second});
    }
  }
  return out;
}

bool es_percusion(const Track& track) {
  const std::string name = base::to_lower(track.name);
  for (const char* word : {"bat", "drum", "perc", "ritmo"}) {
    if (name.find(word) != std::string::npos) return true;
  }
  if (track.notes.size() < 4) return false;
  std::size_t low = 0;
  for (const auto& note : track.notes) {
    if (note.pitch >= 35 && note.pitch <= 59) ++low;
  }
  // Strictly more than 0.7: three low notes of four qualify, seven of ten do not.
  return static_cast<float>(low) / static_cast<float>(track.notes.size()) > 0.7f;
}

Track acordes_a_track(std::span<const AcordeEnTiempo> chords, std::int32_t octave,
                      float beats_per_chord) {
  Track track;
  track.name = "Acordes";
  const float last_length = beats_per_chord > 0.0f ? beats_per_chord : 4.0f;
  for (std::size_t i = 0; i < chords.size(); ++i) {
    const float start = chords[i].beat;
    // Expects chords in ascending beat order; a next chord at the same or an earlier beat leaves
    // the minimum length of 0.1.
    const float end = i + 1 < chords.size() ? chords[i + 1].beat : start + last_length;
    const float length = base::fmax(end - start, 0.1f);
    const Chord chord{chords[i].raiz, chords[i].calidad};
    for (const auto p : chord.voicing(octave)) {
      track.add(melvo_core::score::ScoreNote::make(p.value, start, length, 80));
    }
  }
  return track;
}

}  // namespace melvo_escucha::chords
