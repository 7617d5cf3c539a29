#pragma once
// The one container of sound the audio engine passes around: 32-bit float samples, interleaved
// by frame, full scale at ±1.0.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <span>
#include <utility>
#include <vector>

namespace melvo_synth::audio {

struct AudioBuffer {
  // Sample of channel c in frame k at k × channels + c.
  std::vector<float> samples;
  std::uint32_t sample_rate = 0;
  std::uint16_t channels = 1;

  // Mono, `frames` zero samples.
  static AudioBuffer silence(std::uint32_t sample_rate, std::size_t frames);
  // frames × max(channels, 1) zero samples with channels raised to at least 1.
  static AudioBuffer silence_with_channels(std::uint32_t sample_rate, std::size_t frames, std::uint16_t channels);

  // Whole frames; a channel count of 0 counts as 1 here.
  std::size_t frames() const noexcept;
  // Whole frames ÷ rate in 32-bit floats; 0 when the rate or the channel count is 0.
  float duration_seconds() const noexcept;
  // Largest absolute sample, NaN ignored; 0 without samples.
  float peak() const noexcept;
  // Scales by 1 ÷ peak when the peak is above 1.0; never amplifies.
  void normalize_if_clipping() noexcept;

  bool operator==(const AudioBuffer&) const = default;
};

// The largest magnitude of `samples` and of `peak`; NaN samples never become the peak.
float peak_of(std::span<const float> samples, float peak = 0.0f) noexcept;

// Sets every sample that is not a finite number to 0 and tells whether there was one. No render
// hands such a sample on: where huge values of a file add up past the float range, or an edit's
// gain does, the sound stops there instead of reaching the device or the file as noise.
bool clear_non_finite(std::span<float> samples) noexcept;

// clear_non_finite, then peak_of: one pass over samples that are all finite numbers.
float clear_non_finite_and_peak(std::span<float> samples) noexcept;

// `count` zero samples. A long render's buffer is asked of the kernel in huge pages where it
// offers them: touching tens of megabytes page by page costs more than the synthesis of many
// notes.
std::vector<float> zeroed_samples(std::size_t count);

// An empty list with room for `count` samples, whose pages are taken (in huge pages where the
// kernel offers them) only as it grows: a list made from another that gives its pages back as it
// is copied (release_samples) holds the two whole at no time.
std::vector<float> reserved_samples(std::size_t count);

// Gives the whole pages of samples [from, to) of `data` back to the system: they cost no memory
// until written again and read as +0.0 meanwhile. For a list nobody will read again, copied out
// piece by piece. Returns the sample up to which pages were given back (from when none was), where
// the next stretch may start.
std::size_t release_samples(float* data, std::size_t from, std::size_t to) noexcept;

// ---- a track's part ------------------------------------------------------------------------------
//
// The samples of a part of a render (a stem), held apart from AudioBuffer: its memory comes zeroed
// from the system and its elements are left as they are when the list is made or grows. A song-long
// std::vector<float> is cleared twice, once by the kernel and once more by its own zeros on a single
// thread, before a note can be added into it.
template <typename T>
struct FreshZeros {
  using value_type = T;
  FreshZeros() = default;
  template <typename U>
  FreshZeros(const FreshZeros<U>&) noexcept {}
  T* allocate(std::size_t n) {
    void* p = std::calloc(n, sizeof(T));
    if (p == nullptr) throw std::bad_alloc();
    return static_cast<T*>(p);
  }
  void deallocate(T* p, std::size_t) noexcept { std::free(p); }
  // Default-initialised: a float is left as the memory holds it.
  template <typename U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <typename U, typename... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
  template <typename U>
  bool operator==(const FreshZeros<U>&) const noexcept {
    return true;
  }
};
// Growing a list by resize() within its capacity leaves the new samples as the memory holds them;
// beyond it they are the fresh memory's zeros.
using PartSamples = std::vector<float, FreshZeros<float>>;

// As AudioBuffer::normalize_if_clipping, over a part's samples.
void normalize_if_clipping(PartSamples& samples) noexcept;
void normalize_if_clipping(std::span<float> samples) noexcept;

// `count` +0.0 samples for a part: fresh memory, cleared by the kernel only (in huge pages where it
// offers them, the pages asked for side by side), or the recycled list, zeroed side by side.
PartSamples part_samples(std::size_t count);

// ---- a recycled list -----------------------------------------------------------------------------
//
// A part nobody needs any more (a stem dropped from a cache) is kept for the next part_samples of
// about its size: writing zeros over pages already in memory costs a fraction of having the
// kernel clear fresh ones. One list is kept, the last one recycled.

// Keeps `samples` (lists below kMinSpareSamples are simply freed).
void recycle_samples(PartSamples&& samples);
// The bytes the recycled list holds; 0 without one.
std::size_t recycled_bytes() noexcept;
// Frees the recycled list.
void drop_recycled() noexcept;

// ---- the spare song buffer ---------------------------------------------------------------------
//
// A played buffer comes back from the player instead of being freed, and the next render writes
// into it: its pages are already in memory, where a fresh list of the same size would have the
// kernel zero every page again. One spare is kept, the last one given back.

// Keeps `samples` as the spare (lists below kMinSpareSamples are simply freed).
void give_back_samples(std::vector<float>&& samples);

// The spare when it holds room for exactly `count` samples and not much more (its contents as they
// were); else an empty list, the spare left as it is.
std::vector<float> take_spare(std::size_t count);

// A list of exactly `count` samples: the spare when it is large enough and not much larger (its
// contents as they were), else fresh zeros; `zeros`, when given, tells which (true: fresh zeros).
std::vector<float> take_samples(std::size_t count, bool* zeros = nullptr);

// The data of the spare, to recognise it; null without one.
const float* spare_data() noexcept;

// Frees the spare.
void drop_spare() noexcept;

inline constexpr std::size_t kMinSpareSamples = std::size_t{1} << 18;

}  // namespace melvo_synth::audio
