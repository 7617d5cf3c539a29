// The stems' adding into the mix, and the mix's master effects.
#include <algorithm>

#include "melvo_synth/audio.hpp"
#include "melvo_synth/effects.hpp"
#include "mixdown_stem_mix.hpp"

namespace melvo_synth::mixdown::detail {

namespace {

// Frames of the mix every part is added into before the next ones (see add_parts).
constexpr std::size_t kAddFrames = 2048;

}  // namespace

// Adds the parts of the tracks k_begin..k_end (mixing order) that fall in frames [from, to) into the
// mix; the first track's part is copied over the mix instead where `copy_first` says so. A few
// thousand frames at a time, every part into them in mixing order: the same additions in the same
// order for every sample, with that stretch of the mix in the fastest cache however many parts add
// into it (ten thousand tracks of one clip add it ten thousand times).
void StemMix::add_parts(std::size_t k_begin, std::size_t k_end, std::size_t from, std::size_t to) {
  struct Piece {
    bool copy;
    std::size_t offset;  // of the segment
    std::size_t lo, hi;  // the frames it adds into the mix
    const float* samples;
  };
  std::vector<Piece> pieces;
  for (std::size_t k = k_begin; k < k_end; ++k) {
    for (const Segment& g : segments(*slots[order[k]].part)) {
      const std::size_t lo = std::max(from, g.offset);
      const std::size_t hi = std::min(to, g.offset + g.samples.size() / 2);
      if (lo < hi) pieces.push_back({k == 0 && copy_first, g.offset, lo, hi, g.samples.data()});
    }
  }
  for (std::size_t block = from; block < to; block += kAddFrames) {
    const std::size_t block_end = std::min(to, block + kAddFrames);
    for (const Piece& piece : pieces) {
      const std::size_t lo = std::max(block, piece.lo);
      const std::size_t hi = std::min(block_end, piece.hi);
      if (lo >= hi) continue;
      const float* in = piece.samples + 2 * (lo - piece.offset);
      float* out = mix + 2 * lo;
      const std::size_t n = 2 * (hi - lo);
      if (piece.copy) {
        std::copy(in, in + n, out);
      } else {
        for (std::size_t j = 0; j < n; ++j) out[j] += in[j];
      }
    }
  }
}

// The play buffer is made beside the first stems: a song-long list of fresh pages costs the
// kernel's clearing and a pass of zeros on one thread, which the stems need not wait for. The spare
// holds the samples of an earlier song and is zeroed before stems are added into it; fresh memory
// is zeros already, and writing them once more was a third pass over the song.
void StemMix::make_mix() {
  mix_made = true;
  samples = p.take(2 * (p.count_in + frames), mix_zeros);
  if (!mix_zeros) std::fill(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(2 * p.count_in), 0.0f);
  mix = samples.data() + 2 * p.count_in;
  if (!deferred && !mix_zeros) {
    m.pool.run(chunks, [&](std::size_t c) {
      const std::size_t from = c * kChunkFrames;
      std::fill(mix + 2 * from, mix + 2 * std::min(frames, from + kChunkFrames), 0.0f);
    });
  }
}

// Adds the stems that every earlier one is in before.
void StemMix::mix_ready() {
  std::size_t upto = mixed;
  while (upto < order.size() && slots[order[upto]].part) ++upto;
  if (upto == mixed) return;
  for (std::size_t k = mixed; k < upto; ++k) {
    if (k == 0 && copy_first) continue;
    std::vector<Span> held;
    for (const Segment& g : segments(*slots[order[k]].part))
      if (!g.samples.empty()) held.emplace_back(g.offset, g.offset + g.samples.size() / 2);
    std::vector<Span> both;
    for (const Span& a : covered)
      for (const Span& b : held)
        if (std::max(a.first, b.first) < std::min(a.second, b.second))
          both.emplace_back(std::max(a.first, b.first), std::min(a.second, b.second));
    covered = std::move(both);
  }
  // Only the chunks the new parts reach.
  std::size_t reach_lo = frames;
  std::size_t reach_hi = 0;
  for (std::size_t k = mixed; k < upto; ++k) {
    for (const Segment& g : segments(*slots[order[k]].part)) {
      if (g.samples.empty()) continue;
      reach_lo = std::min(reach_lo, g.offset);
      reach_hi = std::max(reach_hi, g.offset + g.samples.size() / 2);
    }
  }
  const std::size_t first_chunk = reach_lo / kChunkFrames;
  const std::size_t last_chunk = std::min(chunks, (reach_hi + kChunkFrames - 1) / kChunkFrames);
  m.pool.run(last_chunk > first_chunk ? last_chunk - first_chunk : 0, [&](std::size_t c) {
    const std::size_t from = (first_chunk + c) * kChunkFrames;
    add_parts(mixed, upto, from, std::min(frames, from + kChunkFrames));
  });
  // Stems no later track needs, and that the cache does not keep, go now, their lists to the next
  // stem rendered (its pages then need no clearing by the kernel).
  for (std::size_t k = mixed; k < upto; ++k) {
    Slot& s = slots[order[k]];
    if (s.last_use != k || m.entries.contains(s.key)) continue;
    if (s.part.use_count() == 1) audio::recycle_samples(std::move(std::const_pointer_cast<Stem>(s.part)->part.samples));
    s.part.reset();
  }
  mixed = upto;
}

// The mix made from the lone stem, which nothing else holds: its parts added into silence (or
// copied over it) a chunk at a time as the list grows, each chunk's pages of the stem given back
// once it is in. The same samples as mix_ready gives.
void StemMix::mix_from_lone() {
  mix_made = true;
  const std::size_t count = 2 * (p.count_in + frames);
  samples = p.playback != nullptr ? audio::take_spare(count) : std::vector<float>{};
  mix_zeros = samples.empty();
  if (mix_zeros) {
    // A spare of another size goes before the list is taken, as take_samples lets it go.
    if (p.playback != nullptr) audio::drop_spare();
    samples = audio::reserved_samples(count);
    samples.resize(2 * p.count_in);
  } else {
    std::fill(samples.begin(), samples.end(), 0.0f);  // a spare holds its pages already
  }
  mix = samples.data() + 2 * p.count_in;
  Slot& s = slots[order[0]];
  Stem* own = s.part.use_count() == 1 ? std::const_pointer_cast<Stem>(s.part).get() : nullptr;
  std::size_t released = 0;
  for (std::size_t from = 0; from < frames && !p.stopped(); from += kChunkFrames) {
    const std::size_t to = std::min(frames, from + kChunkFrames);
    if (mix_zeros) samples.resize(2 * (p.count_in + to));
    add_parts(0, 1, from, to);
    if (own != nullptr && to > own->part.offset) {
      const std::size_t upto = std::min(own->part.samples.size(), 2 * (to - own->part.offset));
      released = audio::release_samples(own->part.samples.data(), released, upto);
    }
  }
  if (mix_zeros && samples.size() < count) samples.resize(count);
  s.part.reset();
  mixed = 1;
}

// A lone stem the cache would not keep (or the player's), played straight into the mix: the only
// other way makes it in a list of its own and copies it there. False when stopped.
bool StemMix::lone_into_mix() {
  mix_made = true;
  samples = p.take(2 * (p.count_in + frames), mix_zeros);
  if (!mix_zeros) std::fill(samples.begin(), samples.end(), 0.0f);
  mix = samples.data() + 2 * p.count_in;
  if (!r.stem_into(slots[order[0]].track, std::span<float>(mix, 2 * frames), tally.hook(0))) return false;
  ++m.last.rendered;
  tally.finish(0);
  mixed = 1;
  missing.clear();
  return true;
}

// Alone-rendered stems: a −0.0 that the first part copied where a later part held nothing is the
// +0.0 the additions would have made it.
void StemMix::clear_negative_zeros() {
  m.pool.run(chunks, [&](std::size_t c) {
    const std::size_t from = c * kChunkFrames;
    const std::size_t to = std::min(frames, from + kChunkFrames);
    std::size_t k = from;
    const auto clear = [&](std::size_t end) {
      for (; k < end; ++k) {
        for (std::size_t ch = 0; ch < 2; ++ch) {
          float& x = mix[2 * k + ch];
          if (x == 0.0f) x = 0.0f;
        }
      }
    };
    for (const Span& held : covered) {
      if (held.second <= k) continue;
      clear(std::min(to, held.first));
      k = std::max(k, std::min(to, held.second));
      if (k >= to) break;
    }
    clear(to);
  });
}

// The master effects, once on the whole mix, in pieces of time side by side (see
// apply_master_chain), which also give the mix's peak; the stems left for them added just ahead.
std::optional<PlayBuffer> StemMix::master() {
  std::function<void(std::size_t, std::size_t)> add_stems;
  if (late) {
    add_stems = [&](std::size_t from, std::size_t to) {
      if (deferred && !mix_zeros) std::fill(mix + 2 * from, mix + 2 * to, 0.0f);
      add_parts(mixed, order.size(), from, to);
    };
  }
  std::function<void(std::size_t, std::size_t, std::size_t)> finish_stems;
  if (!unfinished.empty()) {
    finish_stems = [&](std::size_t k, std::size_t from, std::size_t to) {
      unfinished[k]->part.finish(unfinished[k]->part.samples.data(), from, to);
    };
  }
  p.progress(0.9f);
  const ms::Score& score = p.score;
  // Without master effects no stem is left unfinished (see render_stems), and the stems left for
  // them are added, cleared of samples that are not numbers and measured in one pass a stretch at a
  // time, rather than measured in one pass and cleared in another.
  if (!score.master_delay && !score.master_reverb) return p.master_and_finish(std::move(samples), frames, add_stems);
  float peak = effects::apply_master_chain(
      std::span<float>(mix, 2 * frames), p.rate, p.spb, score.master_delay ? &*score.master_delay : nullptr,
      score.master_reverb ? &*score.master_reverb : nullptr,
      [&](std::size_t count, const std::function<void(std::size_t)>& task) { m.pool.run(count, task); },
      m.pool.threads(), add_stems, unfinished.size(), finish_stems, p.halt);
  if (p.stopped()) {
    m.drop_unfinished(unfinished);
    return p.stop_here(std::move(samples));
  }
  m.last.effects_frames = frames;
  if (clear_non_finite(m.pool, mix, 0, frames)) peak = audio::peak_of(std::span<const float>(mix, 2 * frames));
  for (const auto& st : unfinished) st->part.finish = nullptr;
  p.scale_down(mix, frames, peak);
  return p.finish(std::move(samples));
}

}  // namespace melvo_synth::mixdown::detail
