#pragma once
// Shifted and tuned clip samples, remembered per (clip digest, rate, pitch shift, formant shift,
// tuning), so playing a score again never reruns the pitch analysis of a clip that has not changed.
// The results are exactly those of the uncached functions.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <melvo_core/audio_clip.hpp>
#include <melvo_core/scale.hpp>

namespace melvo_synth::voice {

using SharedSamples = std::shared_ptr<const std::vector<float>>;

// The settings of one automatic tuning.
struct Tuning {
  std::optional<melvo_core::scale::Scale> scale;
  float strength = 1.0f;
  float retune_ms = 0.0f;
  bool operator==(const Tuning&) const = default;
};

class ClipCache {
 public:
  // Entries are dropped, least recently used first, while the samples held exceed `max_bytes`; a
  // result larger than that is computed but not kept.
  explicit ClipCache(std::size_t max_bytes = kDefaultBytes);

  // psola_shift(clip.resampled(rate), rate, clip.pitch_semitones, clip.formant_semitones).
  SharedSamples shifted(const melvo_core::audio_clip::AudioClip& clip, std::uint32_t rate);

  // autotune(clip.samples, clip.sample_rate, tuning.scale, tuning.strength, tuning.retune_ms).
  SharedSamples tuned(const melvo_core::audio_clip::AudioClip& clip, const Tuning& tuning);

  struct Stats {
    std::size_t hits = 0;
    std::size_t misses = 0;
    std::size_t entries = 0;
    std::size_t bytes = 0;
  };
  Stats stats() const;
  void clear();

  static constexpr std::size_t kDefaultBytes = std::size_t{256} << 20;

 private:
  struct Key {
    std::string digest;  // AudioClip::content_hash
    std::uint32_t rate = 0;
    std::uint32_t pitch_bits = 0;  // the shifts' bit patterns, so NaN finds itself too
    std::uint32_t formant_bits = 0;
    std::optional<melvo_core::scale::Scale> scale;
    std::uint32_t strength_bits = 0;
    std::uint32_t retune_bits = 0;
    bool tuned = false;
    bool operator==(const Key&) const = default;
  };
  struct Entry {
    Key key;
    // The clip's own sample list: a clip whose storage is this very list needs no digest.
    melvo_core::audio_clip::Samples source;
    std::uint32_t source_rate = 0;
    SharedSamples result;
  };

  // The remembered result for the clip's samples and the key's settings (the key's digest is
  // filled here), or compute() remembered.
  SharedSamples lookup(const melvo_core::audio_clip::AudioClip& clip, Key key,
                       const std::function<std::vector<float>()>& compute);

  mutable std::mutex mutex_;
  std::list<Entry> entries_;  // most recently used first
  std::size_t max_bytes_;
  std::size_t bytes_ = 0;
  Stats stats_;
};

// The process's cache, shared by every mixdown.
ClipCache& clip_cache();

}  // namespace melvo_synth::voice
