/*
 * Finds a repeating drum loop by marking kick, snare and hat hits on a grid of bars and steps,
 * then folding that grid to a short period. Audio hits come from jumps in band energy and score
 * hits from note pitches, but both paths end in fold_grid, which picks the period by how well the
 * folded loop reproduces the whole grid. A bar is four beats throughout. The resulting loop can be
 * written back out as a percussion track of repeated notes.
 */
#include "melvo_escucha/groove.hpp"

#include <algorithm>
#include <cmath>

#include <base/num.hpp>

#include "melvo_escucha/chords.hpp"
#include "melvo_escucha/dsp.hpp"

namespace melvo_escucha::groove {

namespace {

// The first three values index the lanes of a grid; kNone marks a pitch with no lane and must be
// filtered out before indexing.
enum Lane : std::size_t { kKick = 0, kSnare = 1, kHat = 2, kNone = 3 };

// Zero selects 16 steps, since callers divide by the result, and larger requests are cut to the
// limit.
std::uint32_t steps_or_default(std::uint32_t steps) {
  if (steps == 0) return 16;
  return std::min(steps, kMaxPasosPorCompas);
}

// The most bars a grid of `steps` per bar may hold.
std::size_t max_bars(std::uint32_t steps) { return std::max<std::size_t>(kMaxCeldas / steps, 1); }

Lane lane_of(std::uint8_t pitch) {
  switch (pitch) {
    case 35: case 36:
      return kKick;
    case 37: case 38: case 39: case 40: case 41: case 43: case 45: case 47: case 48: case 50:
      return kSnare;
    case 42: case 44: case 46: case 49: case 51: case 52: case 53: case 54: case 55: case 56:
    case 57: case 58: case 59:
      return kHat;
    default:
      return kNone;
  }
}

// Gives the lanes equal bar counts, which fold_grid relies on when it reads the count from lane 0.
Carriles empty_grid(std::size_t bars, std::uint32_t steps) {
  Carriles grid;
  for (auto& lane : grid) lane.assign(bars, std::vector<bool>(steps, false));
  return grid;
}

// Period choice and folding, shared by both deducers.
LoopRitmo fold_grid(const Carriles& grid, std::uint64_t counted_bars, std::uint32_t steps,
                    float tempo) {
  const std::size_t grid_bars = grid[0].size();
  std::uint32_t period = 1;
  // With fewer than two counted bars there is no repetition to measure, so the period stays 1.
  if (counted_bars >= 2) {
    bool found = false;
    // Tries periods 1 to 8, shortest first, and stays below the grid length because a period as
    // long as the grid would match itself perfectly. A four-bar grid tries 1, 2 and 3.
    const std::size_t limit = std::min<std::size_t>(grid_bars, 9);
    for (std::uint32_t p = 1; p < limit; ++p) {
      if (fidelidad_periodo(grid, p, steps) >= 0.85f) {
        period = p;
        found = true;
        break;
      }
    }
    if (!found) {
      // The margin of 0.001 leaves near ties with the shorter loop. In a two-bar grid whose bars
      // differ too much for period 1, period 2 folds each bar onto itself, scores 1.0 and wins.
      period = fidelidad_periodo(grid, 2, steps) > fidelidad_periodo(grid, 1, steps) + 0.001f ? 2 : 1;
    }
  }
  LoopRitmo loop;
  loop.kick = plegar(grid[kKick], period, steps);
  loop.snare = plegar(grid[kSnare], period, steps);
  loop.hat = plegar(grid[kHat], period, steps);
  loop.pasos_por_compas = steps;
  loop.compases = period;
  loop.tempo = tempo;
  return loop;
}

// Keeps rises in energy and turns falls into 0; frame 0 has no predecessor and stays 0.
std::vector<float> positive_flux(const std::vector<float>& band) {
  std::vector<float> flux(band.size(), 0.0f);
  for (std::size_t k = 1; k < band.size(); ++k) flux[k] = base::fmax(band[k] - band[k - 1], 0.0f);
  return flux;
}

}  // namespace

// Folds bar b onto position b % periodo and keeps a step only if a strict majority of the bars
// there have it. With four bars and period 2, position 0 collects bars 0 and 2, so a hit in just
// one of them fails 2 > 2 and is dropped.
std::vector<bool> plegar(const Barras& barras, std::uint32_t periodo,
                         std::uint32_t pasos_por_compas) {
  const std::size_t p = periodo;
  const std::size_t steps = pasos_por_compas;
  std::vector<bool> out(p * steps, false);
  for (std::size_t j = 0; j < p && j < barras.size(); ++j) {
    for (std::size_t i = 0; i < steps; ++i) {
      std::size_t on = 0;
      std::size_t total = 0;
      for (std::size_t b = j; b < barras.size(); b += p) {
        ++total;
        // A bar shorter than the step count reads as off past its end but still counts in the
        // total.
        if (i < barras[b].size() && barras[b][i]) ++on;
      }
      out[j * steps + i] = 2 * on > total;
    }
  }
  return out;
}

// Scores a period as hits shared by grid and fold, divided by steps on in either. Two bars that
// share step 0, with step 4 on in only one, fold at period 1 to step 0 alone and score 2 / 3.
float fidelidad_periodo(const Carriles& carriles, std::uint32_t periodo,
                        std::uint32_t pasos_por_compas) {
  const std::size_t steps = pasos_por_compas;
  if (steps == 0) return 1.0f;
  if (carriles[0].empty() && carriles[1].empty() && carriles[2].empty()) return 1.0f;
  const std::uint32_t p = std::max<std::uint32_t>(periodo, 1);
  std::uint64_t intersections = 0;
  std::uint64_t unions = 0;
  for (const Barras& lane : carriles) {
    const std::vector<bool> folded = plegar(lane, p, pasos_por_compas);
    for (std::size_t b = 0; b < lane.size(); ++b) {
      for (std::size_t i = 0; i < steps; ++i) {
        const bool here = i < lane[b].size() && lane[b][i];
        const bool fold = folded[i + steps * (b % p)];
        if (here && fold) ++intersections;
        if (here || fold) ++unions;
      }
    }
  }
  // Without hits, the fold equals the grid at whatever period, so the score is perfect and this
  // avoids 0 / 0.
  if (unions == 0) return 1.0f;
  return static_cast<float>(intersections) / static_cast<float>(unions);
}

LoopRitmo deducir_ritmo_audio(const AudioClip& clip, float tempo, std::uint32_t pasos_por_compas) {
  const std::uint32_t steps = steps_or_default(pasos_por_compas);
  const std::uint32_t r = clip.sample_rate;
  const auto samples = clip.samples.view();
  const std::size_t n = samples.size();
  if (!(tempo > 0.0f) || r == 0 || n == 0) {
    // A counted value of 0 makes fold_grid keep period 1, giving one silent bar.
    return fold_grid(empty_grid(1, steps), 0, steps, base::fmax(tempo, 1.0f));
  }

  const dsp::BandEnergies bands = dsp::band_energies(samples, r, std::max<std::size_t>(r / 200, 1));
  const std::array<std::vector<float>, 3> flux = {positive_flux(bands.low), positive_flux(bands.mid),
                                                  positive_flux(bands.high)};
  std::array<float, 3> threshold{};
  for (std::size_t lane = 0; lane < 3; ++lane) {
    float peak = 0.0f;
    for (const float v : flux[lane]) peak = base::fmax(peak, v);
    // The threshold is relative to the lane's own peak, so a quiet hat can register beside a loud
    // kick. A lane without rises gets 0 and is skipped below.
    threshold[lane] = 0.25f * peak;
  }

  // Seconds per step: at 120 BPM with 16 steps, 0.5 * 0.25 = 0.125.
  const float q = (60.0f / tempo) * (4.0f / static_cast<float>(steps));
  // Only whole bars count. At 0.125 s per step, a 5.5 s clip has 44 steps, which make 2 bars, and
  // the last 12 steps are left out.
  const std::uint64_t counted =
      base::sat_cast<std::uint64_t>(std::floor(static_cast<float>(n) / static_cast<float>(r) / q)) /
      steps;
  const std::size_t bars =
      std::min<std::size_t>(std::max<std::uint64_t>(counted, 1), max_bars(steps));
  const float frame = base::fmax(bands.hop_seconds, 0.000001f);
  const std::size_t frames = flux[0].size();

  Carriles grid = empty_grid(bars, steps);
  for (std::size_t b = 0; b < bars; ++b) {
    for (std::size_t s = 0; s < steps; ++s) {
      const float t0 = static_cast<float>(b * steps + s) * q;
      const float t1 = t0 + q;
      const std::size_t first = base::sat_cast<std::size_t>(std::floor(t0 / frame));
      const std::size_t last =
          std::min(base::sat_cast<std::size_t>(std::floor(t1 / frame)), frames);
      for (std::size_t lane = 0; lane < 3; ++lane) {
        if (!(threshold[lane] > 0.0f)) continue;
        for (std::size_t f = first; f < last; ++f) {
          if (flux[lane][f] > threshold[lane]) {
            grid[lane][b][s] = true;
            break;
          }
        }
      }
    }
  }
  return fold_grid(grid, counted, steps, tempo);
}

LoopRitmo deducir_ritmo_score(const Score& score, std::uint32_t pasos_por_compas) {
  const std::uint32_t steps = steps_or_default(pasos_por_compas);
  std::vector<const Track*> kept;
  float longest = 0.0f;
  for (const Track& track : score.tracks) {
    if (chords::es_percusion(track)) {
      kept.push_back(&track);
      longest = base::fmax(longest, track.duration());
    }
  }
  // Rounds up so that a partly filled last bar is kept: 9 beats give 2.25, hence 3 bars.
  const std::uint64_t counted = base::sat_cast<std::uint64_t>(std::ceil(0.25f * longest));
  const std::size_t bars =
      std::min<std::size_t>(std::max<std::uint64_t>(counted, 1), max_bars(steps));
  Carriles grid = empty_grid(bars, steps);
  const float step_beats = 4.0f / static_cast<float>(steps);
  for (const Track* track : kept) {
    for (const auto& note : track->notes) {
      const Lane lane = lane_of(note.pitch);
      if (lane == kNone || !std::isfinite(note.start)) continue;
      const float v = note.start;
      const float bar_f = base::fmax(std::floor(v / 4.0f), 0.0f);
      std::uint64_t bar = base::sat_cast<std::uint64_t>(bar_f);
      std::uint64_t step = base::round_cast<std::uint64_t>((v - 4.0f * bar_f) / step_beats);
      // Rounding can land on the step after the bar's last one. With 16 steps, beat 3.9 is 15.6
      // steps in, rounds to 16 and becomes step 0 of the next bar.
      if (step >= steps) {
        ++bar;
        step = 0;
      }
      // Needed after the carry above as well, which can push a note past the last bar.
      if (bar >= bars) continue;
      grid[lane][bar][step] = true;
    }
  }
  return fold_grid(grid, counted, steps, score.tempo_bpm);
}

}  // namespace melvo_escucha::groove

namespace melvo_escucha {

// Writes each hit as a note one step long, repeating the loop at least once and at most
// kMaxRepeticiones times.
Track LoopRitmo::a_track(std::uint32_t repeticiones) const {
  Track track;
  track.name = "Batería";
  const std::uint64_t c = pasos_por_compas;
  const std::uint64_t e = compases;
  if (c * e == 0) return track;
  // Steps past every lane's end are all off, so only the lanes' real lengths are walked.
  const std::uint64_t loop_steps = c * e;
  const std::uint64_t walked =
      std::min<std::uint64_t>(loop_steps, std::max({kick.size(), snare.size(), hat.size()}));
  bool any = false;
  for (std::uint64_t s = 0; s < walked && !any; ++s) {
    any = (s < kick.size() && kick[s]) || (s < snare.size() && snare[s]) ||
          (s < hat.size() && hat[s]);
  }
  // A loop without hits returns here instead of walking through the repetitions for nothing.
  if (!any) return track;
  const float step_beats = 4.0f / static_cast<float>(c);
  const std::uint64_t reps = std::min<std::uint64_t>(std::max<std::uint32_t>(repeticiones, 1),
                                                     LoopRitmo::kMaxRepeticiones);
  for (std::uint64_t j = 0; j < reps; ++j) {
    for (std::uint64_t s = 0; s < walked; ++s) {
      // Computed from the whole step index instead of adding step_beats repeatedly, so rounding
      // errors do not build up. In a one-bar loop of 16 steps, step 4 of the second pass is 20 * 4
      // / 16 = beat 5.
      const float beat = static_cast<float>(s + j * loop_steps) * 4.0f / static_cast<float>(c);
      if (s < kick.size() && kick[s]) track.add(ScoreNote::make(36, beat, step_beats, 100));
      if (s < snare.size() && snare[s]) track.add(ScoreNote::make(38, beat, step_beats, 100));
      if (s < hat.size() && hat[s]) track.add(ScoreNote::make(42, beat, step_beats, 100));
    }
  }
  return track;
}

}  // namespace melvo_escucha
