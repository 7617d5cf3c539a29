/*
 * Carries one render from the score to a finished buffer. The constructor settles the count-in,
 * the audible tracks and their slots, and run() then tries the ways of making the mix in order,
 * the cheapest for the player first. Mixes still without master effects go through
 * master_and_finish, which makes them sound and scales them, then through finish, which adds
 * clicks and records the play buffer in the shared Impl for the next render to compare with. A
 * stopped render leaves through stop_here instead and gives no buffer.
 */
#include "mixdown_pass.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <span>
#include <unordered_map>
#include <utility>

#include <base/num.hpp>

#include "melvo_synth/audio.hpp"
#include "melvo_synth/effects.hpp"
#include "melvo_synth/metronome.hpp"
#include "mixdown_stem_mix.hpp"
#include "soundfont_plan.hpp"
#include "tally.hpp"

namespace melvo_synth::mixdown::detail {

// Positions are frames, two floats each, and `last` must not be below `first`, as the unsigned
// difference would wrap. 150000 frames make three chunks, the last of 18928. The flag is atomic
// because chunks on several threads may set it.
bool clear_non_finite(parallel::Pool& pool, float* samples, std::size_t first, std::size_t last) {
  std::atomic<bool> any{false};
  pool.run((last - first + kChunkFrames - 1) / kChunkFrames, [&](std::size_t c) {
    const std::size_t from = first + c * kChunkFrames;
    const std::size_t to = std::min(last, from + kChunkFrames);
    if (audio::clear_non_finite(std::span<float>(samples + 2 * from, 2 * (to - from)))) any.store(true);
  });
  return any.load();
}

namespace {

// The score through one renderer in one pass, as the application's render_score gives it; once
// `stop` is requested, unfinished.
audio::AudioBuffer one_pass(const ms::Score& score, const MultiProgramRenderer* bank, std::uint32_t rate,
                            const std::stop_token& stop, const rn::Advance& advanced) {
  if (bank == nullptr) return default_osc(rate).render_steered(score, stop, advanced);
  namespace sd = soundfont::detail;
  return sd::render_plan(bank->soundfont.get(),
                         sd::plan_multi(score, bank->track_programs, bank->default_program, rate, bank->tail_seconds),
                         score, stop, advanced);
}

}  // namespace

Pass::Pass(Mixdown::Impl& impl, const ms::Score& s, const MultiProgramRenderer* b, std::uint32_t rt,
           const Playback* pb, const Control* control)
    : m(impl), score(s), bank(b), rate(rt), playback(pb),
      halt(control != nullptr ? control->stop : std::stop_token{}), progress(control),
      r(s, b, rt, impl.pool, impl.options.cache_bytes, pb != nullptr, halt), spb(r.spb) {
  // The count-in in front of the song: its own length, within the longest render.
  bar = playback != nullptr ? playback->click.beats_per_bar : 0;
  if (playback != nullptr && playback->count_in) {
    // Rounded up to a whole frame: at 48000 Hz, 4 beats of 0.5 s give 96000 frames.
    const float span = static_cast<float>(rate) * (static_cast<float>(bar) * spb);
    count_in = std::min(base::sat_cast<std::size_t>(std::ceil(span)), rn::max_render_frames(rate));
  }
  const bool solo = score.has_solo();
  // Mute wins over solo: a track with both set is left out, yet its solo may still silence the
  // others.
  for (std::size_t i = 0; i < score.tracks.size(); ++i)
    if (!score.tracks[i].mute && (!solo || score.tracks[i].solo)) audible.push_back(i);
  plan_slots();
  none = order.empty() || r.whole_pass;
}

// Units with keys A, B, A give slots A and B, `order` 0, 1, 0, and last_use 2 for A and 1 for B. A
// repeated unit's own Slot is dropped, since the first one already holds the key and the clips.
void Pass::plan_slots() {
  std::unordered_map<std::string, std::size_t> index;
  for (std::size_t i : r.units(audible)) {
    Slot s;
    s.key = r.unit_key(i, s.keep);
    auto [at, fresh] = index.try_emplace(s.key, slots.size());
    if (fresh) {
      s.track = i;
      slots.push_back(std::move(s));
    }
    order.push_back(at->second);
    slots[at->second].last_use = order.size() - 1;
  }
}

std::optional<PlayBuffer> Pass::run() {
  if (playback != nullptr) {
    whole = whole_key();
    // Asked before any other way, since those may take the spare's memory for a new mix.
    if (auto again = spare_again()) return again;
    std::optional<PlayBuffer> summed;
    // True also for a stopped sum, with `summed` empty, so that a stop ends the render here and no
    // other way is started.
    if (from_sum(summed)) return summed;
    if (r.flavour == Flavour::OscMix) return oscillators_for_play();
  }
  if (none) return one_pass_render();
  StemMix stems(*this);
  return stems.run();
}

// `samples` must begin with the count-in's frames, or the song's length below would wrap.
PlayBuffer Pass::finish(std::vector<float> samples) {
  audio::AudioBuffer buffer{std::move(samples), rate, 2};
  std::span<float> song(buffer.samples.data() + 2 * count_in, buffer.samples.size() - 2 * count_in);
  // Clicks go in after the song was measured and scaled, so they neither count towards its peak
  // nor get quieter with it.
  if (playback != nullptr && playback->metronome)
    metronome::mix_clicks(song, rate, 2, spb, playback->click, 0, std::nullopt);
  if (count_in > 0)
    metronome::mix_clicks(std::span<float>(buffer.samples.data(), 2 * count_in), rate, 2, spb, playback->click, 0,
                          bar);
  if (playback != nullptr) {
    m.last_whole = std::move(whole);
    m.last_data = buffer.samples.data();
    m.last_count = buffer.samples.size();
    m.last_capacity = buffer.samples.capacity();
    // Taken once the clicks are in, as it has to match the buffer exactly as the player receives
    // it.
    m.last_fingerprint = fingerprint(m.pool, buffer.samples);
    m.last_count_in = count_in;
  }
  // A recycled list this render did not take goes before the cache may recycle another.
  audio::drop_recycled();
  m.trim();
  m.last.entries = m.entries.size();
  m.last.bytes = m.bytes;
  return PlayBuffer{std::move(buffer), count_in};
}

std::optional<PlayBuffer> Pass::stop_here(std::vector<float> taken) {
  // An empty list means no buffer was taken, so what is remembered of the last play buffer still
  // holds.
  if (!taken.empty()) {
    audio::give_back_samples(std::move(taken));
    m.last_data = nullptr;
    m.last_whole.clear();
  }
  audio::drop_recycled();
  m.trim();
  m.last.entries = m.entries.size();
  m.last.bytes = m.bytes;
  return std::nullopt;
}

void Pass::scale_down(float* song, std::size_t frames, float peak) {
  // Written as a negation so that a peak that is not a number also leaves the song alone. A peak
  // of 1.25 gives k = 0.8, which brings −1.25 to −1.0.
  if (!(peak > 1.0f)) return;
  const float k = 1.0f / peak;
  m.pool.run((frames + kChunkFrames - 1) / kChunkFrames, [&](std::size_t c) {
    const std::size_t from = c * kChunkFrames;
    const std::size_t to = std::min(frames, from + kChunkFrames);
    for (std::size_t j = 2 * from; j < 2 * to; ++j) song[j] *= k;
  });
}

// `samples` holds the count-in and then `frames` frames. `fill` is called from several threads at
// once, on ranges that do not overlap, so it must not write outside its own.
std::optional<PlayBuffer> Pass::master_and_finish(std::vector<float> samples, std::size_t frames,
                                                  const std::function<void(std::size_t, std::size_t)>& fill,
                                                  const std::function<void()>& filled) {
  float* song = samples.data() + 2 * count_in;
  const std::size_t chunks = (frames + kChunkFrames - 1) / kChunkFrames;
  float peak = 0.0f;
  if (!score.master_delay && !score.master_reverb) {
    std::vector<float> peaks(chunks, 0.0f);
    m.pool.run(chunks, [&](std::size_t c) {
      // A skipped chunk stays unfilled with peak 0, which does no harm as the stop is tested again
      // before the mix is used.
      if (stopped()) return;
      const std::size_t from = c * kChunkFrames;
      const std::size_t to = std::min(frames, from + kChunkFrames);
      if (fill) fill(from, to);
      peaks[c] = audio::clear_non_finite_and_peak(std::span<float>(song + 2 * from, 2 * (to - from)));
    });
    if (filled) filled();
    for (float p : peaks) peak = p > peak ? p : peak;
  } else {
    // The effects run over the whole song, so every chunk has to be filled before they start.
    if (fill) {
      m.pool.run(chunks, [&](std::size_t c) {
        const std::size_t from = c * kChunkFrames;
        fill(from, std::min(frames, from + kChunkFrames));
      });
    }
    if (filled) filled();
    peak = effects::apply_master_chain(
        std::span<float>(song, 2 * frames), rate, spb, score.master_delay ? &*score.master_delay : nullptr,
        score.master_reverb ? &*score.master_reverb : nullptr, r.runner(), m.pool.threads(), {}, 0, {}, halt);
    // The chain's peak was taken with the bad samples still in, so it is measured again when some
    // were cleared.
    if (!stopped() && clear_non_finite(m.pool, song, 0, frames))
      peak = audio::peak_of(std::span<const float>(song, 2 * frames));
  }
  if (stopped()) return stop_here(std::move(samples));
  scale_down(song, frames, peak);
  m.last.effects_frames = frames;
  return finish(std::move(samples));
}

// Nothing is heard: the renderer's own render of the score, as it stands.
std::optional<PlayBuffer> Pass::one_pass_render() {
  tally::Tally tally([this](float f) { progress(f); }, 0.0f, 0.9f);
  tally.weigh({1.0});
  audio::AudioBuffer one = one_pass(score, bank, rate, halt, tally.hook(0));
  if (stopped()) return stop_here({});
  m.last.effects_frames = one.frames();
  // The renderer's own buffer is the song; a copy is made only to put a count-in in front.
  if (count_in == 0) return finish(std::move(one.samples));
  bool zeros = false;
  std::vector<float> samples = take(2 * count_in + one.samples.size(), zeros);
  // A recycled buffer still holds old sound, and the clicks are mixed into what is there; only the
  // count-in needs clearing, as the copy overwrites the rest.
  if (!zeros) std::fill(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(2 * count_in), 0.0f);
  std::copy(one.samples.begin(), one.samples.end(), samples.begin() + static_cast<std::ptrdiff_t>(2 * count_in));
  return finish(std::move(samples));
}

}  // namespace melvo_synth::mixdown::detail
