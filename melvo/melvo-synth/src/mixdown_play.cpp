// The ways of making a play buffer only the player takes: its last buffer back unchanged, its
// kept sum, and its oscillators straight into the buffer.
#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "kept_sum.hpp"
#include "melvo_synth/metronome.hpp"
#include "mixdown_keys.hpp"
#include "mixdown_pass.hpp"
#include "play_sum.hpp"

namespace melvo_synth::mixdown::detail {

std::uint64_t fingerprint(parallel::Pool& pool, const std::vector<float>& samples) {
  constexpr std::uint64_t kP1 = 0x9E3779B185EBCA87ull;
  constexpr std::uint64_t kP2 = 0xC2B2AE3D27D4EB4Full;
  const auto round = [](std::uint64_t acc, std::uint64_t word) { return std::rotl(acc + word * kP2, 31) * kP1; };
  const auto avalanche = [](std::uint64_t h) {
    h = (h ^ (h >> 33)) * 0xFF51AFD7ED558CCDull;
    h = (h ^ (h >> 33)) * 0xC4CEB9FE1A85EC53ull;
    return h ^ (h >> 33);
  };
  constexpr std::size_t kChunk = std::size_t{1} << 18;  // samples
  const std::size_t chunks = (samples.size() + kChunk - 1) / kChunk;
  std::vector<std::uint64_t> part(chunks);
  pool.run(chunks, [&](std::size_t c) {
    const float* p = samples.data() + c * kChunk;
    const std::size_t n = std::min(kChunk, samples.size() - c * kChunk);
    // Eight lanes, each two samples' bits at a time, so that the rounds overlap and the list is
    // read about as fast as memory gives it.
    std::array<std::uint64_t, 8> lane{kP1 + kP2, kP2, 0, 0 - kP1, kP1, kP2 + 1, kP1 ^ kP2, 1};
    std::size_t i = 0;
    for (; i + 16 <= n; i += 16) {
      for (std::size_t l = 0; l < 8; ++l) {
        std::uint64_t word;
        std::memcpy(&word, p + i + 2 * l, sizeof word);
        lane[l] = round(lane[l], word);
      }
    }
    std::uint64_t h = 0;
    for (std::size_t l = 0; l < 8; ++l) h = round(h, std::rotl(lane[l], static_cast<int>(5 * l + 1)));
    for (; i < n; ++i) h = round(h, std::bit_cast<std::uint32_t>(p[i]));
    part[c] = avalanche(round(h, n));
  });
  std::uint64_t h = samples.size();
  for (std::uint64_t x : part) h = round(h, x);
  return avalanche(h);
}

namespace {

// The sum the player's render makes of the audible tracks: its length, and whether it is kept.
struct SumPlan {
  std::size_t frames = 0;
  bool keep = true;
};

// The sum for the player's render when it can make one: the oscillators when no voice is cut and
// no note is held past the end, the bank (a synthesiser per track, at a rate it runs at) when no
// track has a waveform edit or a clip; none otherwise. A sum over `most_kept` bytes is not kept
// (a half-hour song's press holds its play buffer and the one the player holds, not a third for a
// year): the oscillators then write into the play buffer directly, the bank's tracks still go
// through a sum, made for the render, as the only other way holds a song-long stem per track;
// a song of one track makes its one stem the mix instead.
std::optional<SumPlan> sum_plan(const Render& r, const std::vector<std::size_t>& audible, std::size_t most_kept) {
  std::size_t frames = 0;
  if (r.flavour == Flavour::OscMix) {
    if (r.whole_pass) return std::nullopt;
    frames = r.mix_frames;
  } else if (r.flavour == Flavour::BankAlone) {
    if (r.bank->soundfont == nullptr || soundfont::detail::synth_rate_for(r.rate) != r.rate) return std::nullopt;
    for (const ms::Track& t : r.score.tracks)
      if (has_wave_ops(t) || has_clip_samples(t)) return std::nullopt;
    for (std::size_t i : audible) frames = std::max(frames, r.stem_frames(i));
  } else {
    return std::nullopt;
  }
  if (frames == 0) return std::nullopt;
  const bool keep = frames <= most_kept / (2 * sizeof(std::uint32_t));
  // A song of one track need not hold a sum beside the play buffer: its one stem becomes the mix.
  if (!keep && (r.flavour == Flavour::OscMix || audible.size() == 1)) return std::nullopt;
  return SumPlan{frames, keep};
}

}  // namespace

// The whole play buffer's key: a spare that is the last buffer handed out, for the same key, is
// that very buffer back from the player.
std::string Pass::whole_key() const {
  KeyWriter w;
  w.u8(none ? 1 : 0);
  w.u32(rate);
  w.f32(spb);
  w.u8(playback->metronome ? 1 : 0);
  w.u8(playback->count_in ? 1 : 0);
  w.u8(bar);
  for (float v : {playback->click.envelope.attack, playback->click.envelope.decay, playback->click.envelope.sustain,
                   playback->click.envelope.release, playback->click.beat_hz, playback->click.accent_hz,
                   playback->click.gain})
    w.f32(v);
  w.u8(score.master_delay ? 1 : 0);
  if (score.master_delay)
    for (float v : {score.master_delay->time_beats, score.master_delay->feedback, score.master_delay->mix}) w.f32(v);
  w.u8(score.master_reverb ? 1 : 0);
  if (score.master_reverb)
    for (float v : {score.master_reverb->room_size, score.master_reverb->damping, score.master_reverb->mix}) w.f32(v);
  if (none) {
    // The one-pass render of a score nobody hears: every track counts.
    std::vector<melvo_core::audio_clip::Samples> keep;
    w.u8(bank != nullptr ? 1 : 0);
    for (std::size_t i = 0; i < score.tracks.size(); ++i) {
      w.u8(score.tracks[i].mute ? 1 : 0);
      w.u8(score.tracks[i].solo ? 1 : 0);
      w.bytes += r.key(i, keep);
    }
    // A score rendered in one pass has every track's key in already.
    return std::move(w.bytes);
  }
  // Each stem's key once, then the stem of every track: tens of thousands of tracks alike make one
  // key, not a list as long as all of theirs.
  std::size_t size = w.bytes.size() + sizeof(std::uint64_t) * (2 + slots.size() + order.size());
  for (const Slot& s : slots) size += s.key.size();
  w.bytes.reserve(size);
  w.u64(slots.size());
  for (const Slot& s : slots) {
    w.u64(s.key.size());
    w.bytes += s.key;
  }
  w.u64(order.size());
  for (std::size_t s : order) w.u64(s);
  return std::move(w.bytes);
}

// The last play buffer handed out, when the player gave it back unchanged and the song is the same.
std::optional<PlayBuffer> Pass::spare_again() {
  if (m.last_data == nullptr || whole != m.last_whole || audio::spare_data() != m.last_data) return std::nullopt;
  // Only the spare itself: a list made afresh where the old one was would pass for it.
  std::vector<float> again = audio::take_spare(m.last_count);
  if (again.data() == m.last_data && again.capacity() == m.last_capacity &&
      fingerprint(m.pool, again) == m.last_fingerprint) {
    m.last.whole_reused = true;
    m.last.sum_bytes = m.sum.bytes();
    m.last.entries = m.entries.size();
    m.last.bytes = m.bytes;
    return PlayBuffer{audio::AudioBuffer{std::move(again), rate, 2}, m.last_count_in};
  }
  audio::give_back_samples(std::move(again));
  return std::nullopt;
}

// The player's dry mix from the kept sum, brought up to date (or from one made for this render
// alone); then the master effects. False when the render has no sum (or one that might have
// wrapped): it is made another way.
bool Pass::from_sum(std::optional<PlayBuffer>& out) {
  const std::optional<SumPlan> summed = none ? std::nullopt : sum_plan(r, audible, m.options.sum_bytes);
  if (!summed) {
    m.sum.reset();
    return false;
  }
  // A summed render's units are its audible tracks, in order, so their stem keys are the slots'.
  std::vector<kept_sum::Part> now(audible.size());
  for (std::size_t k = 0; k < audible.size(); ++k) {
    now[k].key = slots[order[k]].key;
    now[k].keep = slots[order[k]].keep;
  }
  const kept_sum::Setting setting{r.flavour == Flavour::BankAlone ? bank : nullptr, rate, score.tempo_bpm,
                                  summed->frames};
  const kept_sum::Steer steer{m.pool, r.osc, halt, [this](float f) { progress(f); }};
  const kept_sum::Made made = m.sum.update(setting, score, audible, std::move(now), summed->keep, steer, &m.last.rendered);
  if (made == kept_sum::Made::Stopped) {
    out = stop_here({});
    return true;
  }
  if (made != kept_sum::Made::Ready) return false;
  const std::size_t frames = summed->frames;
  m.last.sum_bytes = summed->keep ? 2 * frames * sizeof(std::uint32_t) : 0;
  bool zeros = false;
  std::vector<float> samples = take(2 * (count_in + frames), zeros);
  if (!zeros) std::fill(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(2 * count_in), 0.0f);
  float* song = samples.data() + 2 * count_in;
  const std::uint32_t* words = m.sum.words();
  progress(0.9f);
  out = master_and_finish(
      std::move(samples), frames,
      [&](std::size_t from, std::size_t to) { play_sum::dequantise(words + 2 * from, song + 2 * from, 2 * (to - from)); },
      [&] {
        if (!summed->keep) m.sum.reset();  // before the effects: they take no more memory then
      });
  return true;
}

// The player's oscillators keep no stems: the notes go straight into the play buffer, piece of time
// by piece side by side, in the one-pass render's order, and the effects follow. A song then costs
// one buffer, and a press after any edit renders again in about the time the stems of the edited
// tracks alone took (see OscRenderer::mix_for_play).
std::optional<PlayBuffer> Pass::oscillators_for_play() {
  const std::size_t frames = r.mix_frames;
  bool zeros = false;
  std::vector<float> samples = take(2 * (count_in + frames), zeros);
  if (!zeros) std::fill(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(2 * count_in), 0.0f);
  float* song = samples.data() + 2 * count_in;
  const bool whole_song = r.osc.mix_for_play(score, r.cuts, std::span<float>(song, 2 * frames), zeros, r.runner(),
                                             [this] { return stopped(); },
                                             [&](std::size_t done, std::size_t pieces) {
                                               progress(0.9f * static_cast<float>(done) / static_cast<float>(pieces));
                                             });
  if (!whole_song || stopped()) return stop_here(std::move(samples));
  m.last.rendered = order.size();
  return master_and_finish(std::move(samples), frames);
}

}  // namespace melvo_synth::mixdown::detail
