/*
 * Extends a musical fragment by whole bars of 4 beats. analyse reduces the three kinds of seed to
 * one Fragment, and continuar_con_plan works from that alone. It fixes the start, the chord of
 * each bar, the table of melodic steps and the note density before the first random draw. One
 * pitch, c, is then carried from note to note across the bars: strong beats pull it onto the bar's
 * chord, and the other beats move it by the fragment's own steps or by one scale step. The random
 * draws share a single generator, so their order is part of the result.
 */
#include "melvo_escucha/continuar.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <span>
#include <type_traits>

#include <base/num.hpp>
#include <melvo_genesis/harmony.hpp>
#include <melvo_genesis/rng.hpp>

#include "melvo_escucha/chords.hpp"
#include "melvo_escucha/dsp.hpp"
#include "melvo_escucha/key.hpp"
#include "melvo_escucha/pitch_track.hpp"
#include "melvo_escucha/tempo.hpp"

namespace melvo_escucha::continuar {

namespace {

using melvo_core::chord::Chord;
using melvo_core::pitch::Pitch;
using melvo_genesis::rng::Rng;

// Note lengths in beats, one table per density level. A repeated value fills more slots of its
// table, as 1 beat does in three of five in kMedium. Lengths must stay above 0, or the loop that
// fills a bar would not end.
constexpr std::array<float, 3> kSparse = {1.0f, 2.0f, 2.0f};
constexpr std::array<float, 5> kMedium = {0.5f, 1.0f, 1.0f, 1.0f, 2.0f};
constexpr std::array<float, 5> kDense = {0.25f, 0.5f, 0.5f, 0.5f, 1.0f};

// The defaults are what an empty seed continues from; tempo stays at 120 unless the seed is a
// recording.
struct Fragment {
  Scale key = Scale::major(PitchClass::C);
  float tempo = 120.0f;
  std::vector<ScoreNote> melody;
  std::vector<Chord> chords;
  float end = 0.0f;
};

// Key, chords and end of a melody (shared by recordings and note tracks).
void analyse_melody(Fragment& f) {
  // Leaves the key, chords and end at their defaults, while a tempo already inferred is kept.
  if (f.melody.empty()) return;
  key::Profile profile{};
  for (const auto& note : f.melody) {
    const float weight = base::fmax(static_cast<float>(note.velocity) / 127.0f, 0.05f);
    profile[note.pitch % 12] += weight * base::fmax(note.duration, 0.0f);
  }
  // The profile weighs each pitch class by duration times loudness, so long loud notes settle the
  // key.
  f.key = key::inferir_tonalidad(profile);

  Score score;
  score.tempo_bpm = f.tempo;
  Track track;
  track.name = "Melodía";
  for (const auto& note : f.melody) track.add(note);
  score.tracks.push_back(std::move(track));
  for (const auto& c : chords::deducir_acordes_score(score, 4.0f)) {
    f.chords.push_back(Chord{c.raiz, c.calidad});
  }

  // Takes the maximum over the notes because the last one stored need not be the last to stop
  // sounding.
  float end = 0.0f;
  for (const auto& note : f.melody) end = base::fmax(end, note.start + note.duration);
  f.end = end;
}

Fragment analyse(const Semilla& semilla) {
  Fragment f;
  std::visit(
      [&](const auto& s) {
        using T = std::decay_t<decltype(s)>;
        if constexpr (std::is_same_v<T, semilla::Acordes>) {
          for (const auto& c : s.acordes) f.chords.push_back(Chord{c.raiz, c.calidad});
          f.key = key::inferir_tonalidad(key::perfil_de_acordes(f.chords));
          // The last chord is taken to fill one bar: a chord at beat 12 ends the fragment at 16.
          f.end = s.acordes.empty() ? 0.0f : s.acordes.back().beat + 4.0f;
        } else if constexpr (std::is_same_v<T, semilla::Audio>) {
          // About 10 ms per hop; the minimum of 1 covers rates under 100.
          const auto hop = std::max<std::size_t>(s.clip.sample_rate / 100, 1);
          // The tempo has to come first, since the hummed notes are converted to beats with it.
          f.tempo = tempo::inferir_tempo_en(
              dsp::onset_envelope(s.clip.samples.view(), s.clip.sample_rate, hop), 60.0f, 180.0f);
          f.melody = pitch_track::tararear_a_notas(s.clip, f.tempo);
          analyse_melody(f);
        } else {
          f.melody = s.track.notes;
          analyse_melody(f);
        }
      },
      semilla);
  return f;
}

// A quality not listed here, including one added later to the enum, counts as a seventh chord and
// switches sevenths on for the added bars.
bool is_triad_like(ChordQuality q) {
  switch (q) {
    case ChordQuality::Major:
    case ChordQuality::Minor:
    case ChordQuality::Diminished:
    case ChordQuality::Augmented:
    case ChordQuality::Sus2:
    case ChordQuality::Sus4:
    case ChordQuality::Power5:
      return true;
    default:
      return false;
  }
}

// The degree must be below the number of intervals; callers check for an empty scale.
std::uint32_t class_of(const Scale& key, std::size_t degree) {
  return (melvo_core::pitch::class_value(key.root) + key.intervals[degree]) % 12;
}

// The pitch of `target_class` nearest to c among c's octave, the one below and the one above.
int nearest_of_class(int c, std::uint32_t target_class) {
  // From 60 with class 11 the candidates are 71, 59 and 83, and 59 wins. On a tie the one in c's
  // own octave is kept: class 6 gives 66, not 54.
  const int base_pitch = 12 * (c / 12) + static_cast<int>(target_class);
  int best = -1;
  int best_distance = 0;
  for (const int candidate : {base_pitch, base_pitch - 12, base_pitch + 12}) {
    if (candidate < 0 || candidate > 127) continue;
    const int distance = std::abs(candidate - c);
    if (best < 0 || distance < best_distance) {
      best = candidate;
      best_distance = distance;
    }
  }
  return best < 0 ? c : best;
}

// Beats 0 and 2 of the bar. The current length tables give exact multiples of 0.25, so the
// tolerance would only matter for other lengths.
bool is_strong(float p) {
  return std::fabs(p) <= 0.01f || std::fabs(p - 2.0f) <= 0.01f;
}

}  // namespace

std::uint32_t grado_de_raiz(const Scale& key, PitchClass root) {
  const std::uint32_t wanted = melvo_core::pitch::class_value(root);
  for (std::size_t i = 0; i < key.intervals.size(); ++i) {
    if (class_of(key, i) == wanted) return static_cast<std::uint32_t>(i);
  }
  return 0;
}

std::uint32_t grado_de_pitch(const Scale& key, std::uint8_t pitch) {
  // Snapping to the scale first gives a note outside the key the degree of a neighbour instead of
  // the fallback 0.
  const Pitch nearest = key.nearest_in_scale(Pitch{pitch});
  return grado_de_raiz(key, melvo_core::pitch::class_from_semitones(nearest.value));
}

Continuacion continuar(const Semilla& semilla, std::uint32_t compases, std::uint64_t semilla_rng) {
  return continuar_con_plan(semilla, compases, semilla_rng, PlanContinuacion{});
}

Continuacion continuar_con_plan(const Semilla& semilla, std::uint32_t compases,
                                std::uint64_t semilla_rng, const PlanContinuacion& plan) {
  const std::uint32_t bars = std::clamp<std::uint32_t>(compases, 1, kMaxCompases);
  const Fragment f = analyse(semilla);
  const Scale& key = f.key;
  const std::size_t degree_count = key.intervals.size();

  Continuacion out;
  out.escala = key;
  out.tempo = f.tempo;
  // Rounds up to a bar line: an end of 9.5 gives 12, while 8 stays 8.
  out.offset = 4.0f * base::fmax(std::ceil(f.end * 0.25f), 0.0f);

  const bool sevenths = std::any_of(f.chords.begin(), f.chords.end(),
                                    [](const Chord& c) { return !is_triad_like(c.quality); });

  std::vector<std::uint32_t> degrees;
  if (plan.grados && !plan.grados->empty()) {
    degrees = *plan.grados;
  } else if (f.chords.empty()) {
    // In a major key these are the chords I, V, vi and IV. Each branch leaves at least one degree,
    // which the modulo below relies on.
    degrees = {0, 4, 5, 3};
  } else {
    for (const Chord& c : f.chords) degrees.push_back(grado_de_raiz(key, c.root));
  }

  std::vector<Chord> bar_chords;
  for (std::uint32_t i = 0; i < bars; ++i) {
    const std::uint64_t d = degrees[i % degrees.size()];
    // Planned degrees beyond the scale wrap round, so 9 becomes 2 in a seven-note key; an empty
    // scale skips the modulo, which would divide by zero.
    const std::uint64_t degree = degree_count == 0 ? d : d % degree_count;
    const Chord chord = melvo_genesis::harmony::diatonic_chord(key, degree, sevenths);
    bar_chords.push_back(chord);
    out.acordes.push_back(
        AcordeEnTiempo{out.offset + 4.0f * static_cast<float>(i), chord.root, chord.quality});
  }

  Markov markov;
  markov.counts.assign(degree_count, std::vector<std::uint32_t>(degree_count, 0));
  if (degree_count > 0) {
    // Counts neighbouring pairs in stored order: C, D, C in C major adds one to [0][1] and one to
    // [1][0].
    for (std::size_t i = 1; i < f.melody.size(); ++i) {
      const std::uint32_t a = grado_de_pitch(key, f.melody[i - 1].pitch);
      const std::uint32_t b = grado_de_pitch(key, f.melody[i].pitch);
      ++markov.counts[a][b];
    }
  }

  float density = 0.5f;
  if (plan.densidad) {
    density = base::fclamp(*plan.densidad, 0.05f, 1.0f);
  } else if (!f.melody.empty() && out.offset > 0.0f) {
    // Grows with notes per beat: 16 notes over an offset of 16 give 0.5 and the medium table, 32
    // give 0.75 and the dense one.
    density = base::fclamp(
        0.25f + 0.25f * (static_cast<float>(f.melody.size()) / out.offset), 0.3f, 0.85f);
  }
  const std::span<const float> table = density <= 0.45f  ? std::span<const float>(kSparse)
                                       : density <= 0.7f ? std::span<const float>(kMedium)
                                                         : std::span<const float>(kDense);
  const float rest_probability = (1.0f - density) * 0.25f;

  int c = 60;
  int base_velocity = 90;
  if (!f.melody.empty()) {
    c = f.melody.back().pitch;
    std::uint64_t sum = 0;
    for (const auto& note : f.melody) sum += note.velocity;
    base_velocity = static_cast<int>(sum / f.melody.size());
  } else if (const auto tonic = Pitch::from_class_octave(key.root, 4)) {
    c = tonic->value;
  }

  // Adding, removing or reordering a draw below changes the continuation that a given seed
  // produces.
  Rng rng(semilla_rng);
  for (std::uint32_t i = 0; i < bars; ++i) {
    const Chord& chord = bar_chords[i];
    std::vector<float> lengths;
    float remaining = 4.0f;
    while (true) {
      // The last length is cut so the bar adds up to 4 beats: draws of 2, 1, 0.5 and 2 end as 2,
      // 1, 0.5 and 0.5.
      const float length = std::min(rng.pick(table), remaining);
      lengths.push_back(length);
      remaining -= length;
      if (remaining <= 0.01f) break;
    }

    float p = 0.0f;
    for (const float length : lengths) {
      int accent = 0;
      if (is_strong(p)) {
        if (!chord.contains(Pitch{static_cast<std::uint8_t>(c)})) {
          // Searches outwards, upwards first at each distance: over C major, 61 goes down to 60,
          // but 62 goes up to 64.
          for (int d = 1; d <= 12; ++d) {
            if (c + d <= 127 && chord.contains(Pitch{static_cast<std::uint8_t>(c + d)})) {
              c += d;
              break;
            }
            if (c - d >= 0 && chord.contains(Pitch{static_cast<std::uint8_t>(c - d)})) {
              c -= d;
              break;
            }
          }
        }
        accent = 6;
      } else {
        if (rng.chance(rest_probability)) {
          // A rest still takes up its time, and c stays where it was for the next note.
          p += length;
          continue;
        }
        accent = -4;
        std::uint32_t current = 0;
        if (degree_count > 0) {
          const auto cls =
              key.nearest_in_scale(Pitch{static_cast<std::uint8_t>(c)}).value % 12u;
          for (std::size_t k = 0; k < degree_count; ++k) {
            if (class_of(key, k) == cls) {
              current = static_cast<std::uint32_t>(k);
              break;
            }
          }
        }
        std::uint64_t total = 0;
        if (current < markov.counts.size()) {
          for (const std::uint32_t v : markov.counts[current]) total += v;
        }
        if (total > 0) {
          // Weighted draw: each column is chosen in proportion to its count. For a row of 0, 3, 1
          // the total is 4; r of 0 to 2 picks column 1 and r of 3 picks column 2.
          std::uint64_t r = rng.next_u64() % total;
          std::size_t next = 0;
          const auto& row = markov.counts[current];
          for (std::size_t col = 0; col < row.size(); ++col) {
            if (row[col] > r) {
              next = col;
              break;
            }
            r -= row[col];
          }
          c = nearest_of_class(c, class_of(key, next % degree_count));
        } else {
          // No recorded step leaves this degree, or there is no melody, so c moves one scale step;
          // it stays put if there is none to take.
          const bool up = rng.chance(0.5f);
          if (const auto stepped = key.step_in_scale(Pitch{static_cast<std::uint8_t>(c)}, up ? 1 : -1)) {
            c = stepped->value;
          }
        }
      }

      // The octave shifts bring c into 55..84, so 54 becomes 66 and 85 becomes 73; they keep its
      // pitch class, and the next note starts from the shifted value.
      c = key.nearest_in_scale(Pitch{static_cast<std::uint8_t>(c)}).value;
      while (c <= 54 && c + 12 <= 127) c += 12;
      while (c >= 85 && c - 12 >= 0) c -= 12;

      // The lower limit is 1 because MIDI treats a note-on of velocity 0 as a note-off.
      const int velocity = std::clamp(base_velocity + accent + rng.jitter(6), 1, 127);
      // Sounding for 92 % of its slot leaves a short gap before the next note, while p advances by
      // the full length.
      out.melodia.push_back(ScoreNote::make(static_cast<std::uint8_t>(c),
                                            out.offset + 4.0f * static_cast<float>(i) + p,
                                            length * 0.92f, static_cast<std::uint8_t>(velocity)));
      p += length;
    }
  }
  return out;
}

}  // namespace melvo_escucha::continuar
