/*
 * Keeps the shifted and tuned samples of audio clips so that the same request need not be analysed
 * again. shifted and tuned pack their settings into a Key and pass lookup the work as a callback.
 * lookup tries the clip's storage first, then the digest of its content, and computes only when
 * both fail. entries_ runs from the most to the least recently used, and its end is dropped when
 * the bytes exceed the limit. One mutex guards the entries, the byte count and the statistics.
 */
#include "melvo_synth/voice_cache.hpp"

#include <bit>
#include <utility>

#include "melvo_synth/voice.hpp"

namespace melvo_synth::voice {

namespace mca = melvo_core::audio_clip;

namespace {

// Counts the source too, because an entry holds on to the clip's samples as well as the result.
std::size_t entry_bytes(const mca::Samples& source, const SharedSamples& result) {
  return (source.size() + (result ? result->size() : 0)) * sizeof(float);
}

}  // namespace

ClipCache::ClipCache(std::size_t max_bytes) : max_bytes_(max_bytes) {}

SharedSamples ClipCache::lookup(const mca::AudioClip& clip, Key key,
                                const std::function<std::vector<float>()>& compute) {
  // Leaves out the digest, which is not computed yet during the first search.
  const auto same_settings = [&](const Key& k) {
    return k.rate == key.rate && k.pitch_bits == key.pitch_bits && k.formant_bits == key.formant_bits &&
           k.scale == key.scale && k.strength_bits == key.strength_bits && k.retune_bits == key.retune_bits &&
           k.tuned == key.tuned;
  };
  {
    std::lock_guard lock(mutex_);
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
      if (it->source.shares_storage_with(clip.samples) && it->source_rate == clip.sample_rate &&
          same_settings(it->key)) {
        entries_.splice(entries_.begin(), entries_, it);
        ++stats_.hits;
        return entries_.front().result;
      }
    }
  }
  // A copy of the clip (an undo snapshot, a reloaded file) holds equal samples in other storage:
  // the digest finds it.
  key.digest = clip.content_hash();
  {
    std::lock_guard lock(mutex_);
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
      if (it->key == key) {
        bytes_ -= entry_bytes(it->source, it->result);
        // Points the entry at the new storage, so the next request for this copy is found without
        // hashing. The byte count is taken off before and added after to stay in step.
        it->source = clip.samples;
        it->source_rate = clip.sample_rate;
        bytes_ += entry_bytes(it->source, it->result);
        entries_.splice(entries_.begin(), entries_, it);
        ++stats_.hits;
        return entries_.front().result;
      }
    }
    ++stats_.misses;
  }
  // The analysis runs without the lock; two threads asking at once both compute the same result.
  auto result = std::make_shared<const std::vector<float>>(compute());
  const std::size_t size = entry_bytes(clip.samples, result);
  std::lock_guard lock(mutex_);
  // Storing a result larger than the whole limit would push out every entry, itself included.
  if (size > max_bytes_) return result;
  // Another thread may have stored the same key meanwhile; returning its result avoids a duplicate
  // entry.
  for (auto it = entries_.begin(); it != entries_.end(); ++it) {
    if (it->key == key) return it->result;
  }
  entries_.push_front(Entry{std::move(key), clip.samples, clip.sample_rate, result});
  bytes_ += size;
  while (bytes_ > max_bytes_ && !entries_.empty()) {
    bytes_ -= entry_bytes(entries_.back().source, entries_.back().result);
    entries_.pop_back();
  }
  return result;
}

SharedSamples ClipCache::shifted(const mca::AudioClip& clip, std::uint32_t rate) {
  Key key;
  key.rate = rate;
  // Settings are compared by their bits, so 0 and −0 count as different.
  key.pitch_bits = std::bit_cast<std::uint32_t>(clip.pitch_semitones);
  key.formant_bits = std::bit_cast<std::uint32_t>(clip.formant_semitones);
  return lookup(clip, std::move(key), [&] {
    const std::vector<float> s = clip.resampled(rate);
    return psola_shift(s, rate, clip.pitch_semitones, clip.formant_semitones);
  });
}

SharedSamples ClipCache::tuned(const mca::AudioClip& clip, const Tuning& tuning) {
  Key key;
  // Tuning works at the clip's own rate, while shifted resamples first.
  key.rate = clip.sample_rate;
  key.scale = tuning.scale;
  key.strength_bits = std::bit_cast<std::uint32_t>(tuning.strength);
  key.retune_bits = std::bit_cast<std::uint32_t>(tuning.retune_ms);
  key.tuned = true;
  return lookup(clip, std::move(key), [&] {
    return autotune(clip.samples.view(), clip.sample_rate, tuning.scale, tuning.strength, tuning.retune_ms);
  });
}

ClipCache::Stats ClipCache::stats() const {
  std::lock_guard lock(mutex_);
  Stats s = stats_;
  s.entries = entries_.size();
  s.bytes = bytes_;
  return s;
}

void ClipCache::clear() {
  std::lock_guard lock(mutex_);
  entries_.clear();
  bytes_ = 0;
  stats_ = Stats{};
}

ClipCache& clip_cache() {
  static ClipCache cache;
  return cache;
}

}  // namespace melvo_synth::voice
