#include "mixdown_stem_mix.hpp"

#include <algorithm>

#include "melvo_synth/audio.hpp"
#include "melvo_synth/effects.hpp"

namespace melvo_synth::mixdown::detail {

namespace {

// Stems rendered at once: at most this many per thread (and never more than the cache's room, at
// least one), so a score of thousands of small stems holds only a few at a time.
constexpr std::size_t kStemsPerThread = 4;

}  // namespace

StemMix::StemMix(Pass& pass)
    : p(pass), m(pass.m), r(pass.r), slots(pass.slots), order(pass.order),
      tally([&pass](float f) { pass.progress(f); }, 0.0f, 0.85f) {
  find_kept();
  measure_song();
  std::vector<double> weights(missing.size());
  for (std::size_t k = 0; k < missing.size(); ++k) weights[k] = static_cast<double>(slots[missing[k]].estimate);
  tally.weigh(weights);
  copy_first = alone(r.flavour);
  straight = m.options.cache_bytes == 0 && r.flavour == Flavour::OscMix;
  lone = !straight && order.size() == 1 && missing.size() == 1;
  deferred = !straight && !lone && !copy_first && batch_end(0) == missing.size();
  late = deferred;
  chunks = (frames + kChunkFrames - 1) / kChunkFrames;
}

// Stems kept from earlier renders.
void StemMix::find_kept() {
  for (std::size_t s = 0; s < slots.size(); ++s) {
    auto it = m.entries.find(slots[s].key);
    if (it != m.entries.end()) {
      slots[s].part = it->second.part;
      it->second.used = m.renders;
      ++m.last.reused;
    } else {
      missing.push_back(s);
    }
  }
}

// The song's length: the longest stem (the one-pass render's length for the oscillators and the
// bank's synthesisers); and the room its stems have.
void StemMix::measure_song() {
  frames = r.flavour == Flavour::OscMix    ? r.mix_frames
           : r.flavour == Flavour::BankMix ? static_cast<std::size_t>(r.plan.total_frames)
                                           : 0;
  if (alone(r.flavour)) {
    for (Slot& s : slots) frames = std::max(frames, s.part ? s.part->part.frames : r.stem_frames(s.track));
  }
  for (std::size_t s : missing) slots[s].estimate = r.estimate(slots[s].track);
  m.cap = std::min(m.options.cache_bytes, room_for(frames) / 2);
  room = std::min(m.options.cache_bytes, room_for(frames));
  // A synthesiser per track runs on one thread: a mixdown that keeps no stems still makes one per
  // thread at once (the others make theirs one at a time, each on every thread).
  if (m.options.cache_bytes == 0 && r.flavour == Flavour::BankAlone) room = room_for(frames);
}

// The missing stems rendered at once from `next` on: in track order while their estimated sizes fit
// beside what is kept, at most kStemsPerThread per thread, at least one.
std::size_t StemMix::batch_end(std::size_t next) const {
  const std::size_t held = m.bytes + audio::recycled_bytes();
  const std::size_t budget = room > held ? room - held : 0;
  // A synthesiser per track runs alone on its thread: more at once only hold more song-long stems.
  const std::size_t most = r.flavour == Flavour::BankAlone ? m.pool.threads() : kStemsPerThread * m.pool.threads();
  std::size_t end = next;
  std::size_t batch_bytes = 0;
  while (end < missing.size() &&
         (end == next || (end - next < most && batch_bytes + slots[missing[end]].estimate <= budget))) {
    batch_bytes += slots[missing[end]].estimate;
    ++end;
  }
  return end;
}

// Keeps a new stem when the cache has room for it beside `ahead` bytes still to be rendered.
void StemMix::keep_stem(Slot& s, std::size_t ahead) {
  const std::size_t size = part_bytes(*s.part);
  if (r.worth_keeping(s.track) && m.bytes + audio::recycled_bytes() + size + ahead <= m.cap) {
    m.entries[s.key] = Mixdown::Impl::Entry{s.part, std::move(s.keep), m.renders};
    m.bytes += size;
  }
}

// Renders the missing stems [next, end) side by side and keeps those the cache has room for.
// `beside`, when given, runs as one more task, the first. False when the render was stopped: the
// stems finished before are kept all the same.
bool StemMix::render_batch(std::size_t next, std::size_t end, bool defer, const std::function<void()>& beside) {
  std::vector<std::shared_ptr<Stem>> made(end - next);
  const std::size_t first = beside ? 1 : 0;
  m.pool.run(first + end - next, [&](std::size_t k) {
    if (k < first) return beside();
    if (p.stopped()) return;
    const std::size_t u = next + k - first;
    auto stem = std::make_shared<Stem>(r.stem(slots[missing[u]].track, defer, tally.hook(u)));
    if (p.stopped()) return;  // it may have been left unfinished
    made[k - first] = std::move(stem);
    tally.finish(u);
  });
  bool all = true;
  for (std::size_t k = 0; k < made.size(); ++k) {
    if (!made[k]) {
      all = false;
      continue;
    }
    if (made[k]->part.finish) unfinished.push_back(made[k]);
    slots[missing[next + k]].part = std::move(made[k]);
    ++m.last.rendered;
  }
  // Room the stems still to be rendered in this render will need beside what is kept.
  std::size_t ahead = 0;
  for (std::size_t k = end; k < missing.size(); ++k) ahead = std::max(ahead, slots[missing[k]].estimate);
  for (std::size_t k = next; k < end; ++k)
    if (slots[missing[k]].part) keep_stem(slots[missing[k]], ahead);
  return all;
}


// The missing stems, batch by batch, each batch added into the mix once rendered unless it is left
// for the effects. The stems of the last batch, and those after the first of them, are added piece
// by piece just before the effects even when earlier batches went into the mix first: their
// low-passes then run beside the effects instead of before them. (Stems copied over the mix first
// are always mixed in passes of their own.) False when stopped.
bool StemMix::render_stems() {
  std::size_t next = 0;
  while (next < missing.size()) {
    const std::size_t end = batch_end(next);
    late = !lone && (deferred || (!copy_first && end == missing.size()));
    // Stems added piece by piece may leave a patch's low-pass to run just ahead of the effects when
    // the effects have a thread for each; otherwise the effects would run the low-passes on their
    // own before they start, so they run while the stem is made, beside its notes. (Only the
    // oscillators' stems of patch tracks are left unfinished.)
    std::size_t patched = 0;
    if (r.flavour == Flavour::OscMix)
      for (std::size_t k = next; k < end; ++k) patched += p.score.tracks[slots[missing[k]].track].instrument ? 1 : 0;
    const bool defer = late && effects::master_chain_finishes_beside(
                                   frames, p.score.master_reverb ? &*p.score.master_reverb : nullptr,
                                   m.pool.threads(), patched);
    std::function<void()> beside;
    if (next == 0 && !lone) beside = [this] { make_mix(); };
    if (!render_batch(next, end, defer, beside)) return false;
    if (lone && !m.entries.contains(slots[order[0]].key)) {
      mix_from_lone();
      if (p.stopped()) return false;
    }
    if (!late && mix_made) mix_ready();
    next = end;
  }
  if (!mix_made) make_mix();  // every stem was kept, or the lone one is
  if (!late) mix_ready();
  return true;
}

// A mixdown that keeps no stems (the export's) adds each track of the oscillators' one-pass mix
// straight into the mix, a window at a time, in track order, each track's windows side by side: it
// holds the mix and a window per thread, not the song once per track. A track with a patch, whose
// low-pass runs through its part in order, or a stem several tracks share, is made as a stem and
// added as the others are. The same additions in the same order. False when stopped.
bool StemMix::add_straight() {
  make_mix();
  for (std::size_t next = 0; next < missing.size(); ++next) {
    mix_ready();
    const Slot& s = slots[missing[next]];
    const bool once = mixed < order.size() && order[mixed] == missing[next] && s.last_use == mixed;
    if (once && r.osc.add_track_part(p.score, s.track, r.cuts, std::span<float>(mix, 2 * frames), r.runner(), p.halt,
                                     tally.hook(next))) {
      if (p.stopped()) return false;
      tally.finish(next);
      ++m.last.rendered;
      ++mixed;
      continue;
    }
    if (!render_batch(next, next + 1, false, {})) return false;
  }
  mix_ready();
  return true;
}

std::optional<PlayBuffer> StemMix::run() {
  if (straight) {
    if (!add_straight()) return p.stop_here(std::move(samples));
    return master();
  }
  // The player keeps no lone stem it can play straight into its buffer, as the export does: kept, it
  // would cost a second list of the song's length and a copy at every press, for the presses after
  // an edit of the master effects alone.
  if (lone && r.plays_into(slots[order[0]].track) &&
      (p.playback != nullptr || m.bytes + audio::recycled_bytes() + slots[missing[0]].estimate > m.cap)) {
    if (!lone_into_mix()) return p.stop_here(std::move(samples));
  }
  if (!render_stems()) {
    m.drop_unfinished(unfinished);
    return p.stop_here(std::move(samples));
  }
  if (copy_first && order.size() > 1) clear_negative_zeros();
  return master();
}

}  // namespace melvo_synth::mixdown::detail
