#pragma once
// Recorded or imported mono audio placed on a track.
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace melvo_core::audio_clip {

// An immutable list of samples whose storage is shared between copies. A score is copied on every
// edit for undo; sharing keeps those copies from duplicating recorded audio. Changing the samples
// means assigning a new list, which never affects other copies.
class Samples {
 public:
  Samples() = default;
  Samples(std::vector<float> values);  // NOLINT: implicit, a list of samples is a Samples
  Samples(std::initializer_list<float> values);

  std::span<const float> view() const noexcept;
  const std::vector<float>& vector() const noexcept;
  std::vector<float> to_vector() const { return vector(); }

  std::size_t size() const noexcept { return view().size(); }
  bool empty() const noexcept { return size() == 0; }
  const float* data() const noexcept { return view().data(); }
  float operator[](std::size_t i) const noexcept { return view()[i]; }
  std::span<const float>::iterator begin() const noexcept { return view().begin(); }
  std::span<const float>::iterator end() const noexcept { return view().end(); }

  // Whether both hold the very same storage (copies of one another).
  bool shares_storage_with(const Samples& other) const noexcept { return block_ == other.block_; }

  // BLAKE3-256 of the rate (4 bytes little-endian) and every sample's bytes, as 64 lowercase hex
  // characters (AudioClip::content_hash). Remembered with the storage: the copies of one clip (every
  // track naming one file, every undo step) are hashed once, whoever asks and on whatever thread.
  std::string content_hash(std::uint32_t rate) const;

  // Element by element with IEEE comparison, so a NaN sample makes a list unequal even to its own
  // copy; shared storage without NaN compares equal at once.
  friend bool operator==(const Samples& a, const Samples& b) noexcept;

 private:
  struct Block {
    Block(std::vector<float> v, bool nan) : values(std::move(v)), has_nan(nan) {}
    std::vector<float> values;
    bool has_nan = false;
    mutable std::mutex mutex;
    mutable std::vector<std::pair<std::uint32_t, std::string>> digests;  // by rate
  };
  std::shared_ptr<const Block> block_;  // null when empty
};

// Serialised fields: hash, sample_rate, start_beat, pitch_semitones, formant_semitones (in this
// order). `samples` and `backup` are never serialised.
struct AudioClip {
  Samples samples;
  // Content digest (64 lowercase hex characters) naming the stored copy; set by whoever stores
  // the clip, never updated here.
  std::optional<std::string> hash;
  // The samples as they were before the first bake.
  std::optional<Samples> backup;
  std::uint32_t sample_rate = 44100;
  float start_beat = 0.0f;
  float pitch_semitones = 0.0f;
  float formant_semitones = 0.0f;

  // BLAKE3-256 of the sample rate (4 bytes little-endian) followed by every sample's IEEE-754
  // single-precision bytes in little-endian order, as 64 lowercase hex characters. The backup is
  // not part of it.
  std::string content_hash() const;

  // Replaces the samples with processed ones; the first bake keeps the original as the backup,
  // later bakes leave that backup alone.
  void bake(Samples new_samples);

  // Brings back the backup when there is one and always clears the pitch and formant shifts.
  void restore_original();

  // Largest absolute sample value, ignoring NaN; 0 without samples.
  float peak() const;

  // Linear resampling to the target rate. A target of 0, a clip rate below 1000 Hz (implausible
  // for audio, and a huge output) or equal rates give a copy of the samples.
  std::vector<float> resampled(std::uint32_t target_rate) const;

  bool operator==(const AudioClip&) const = default;
};

}  // namespace melvo_core::audio_clip
