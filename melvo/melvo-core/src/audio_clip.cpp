/*
 * Holds a clip's samples in an immutable shared block and derives a digest, a peak level and a
 * rate-converted copy from them. The block also carries a NaN flag, fixed at construction and used
 * by equality, and a mutex-guarded list of digests keyed by rate. Baking and restoring swap whole
 * sample sets between the live slot and the backup.
 */
#include "melvo_core/audio_clip.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>

#include <base/blake3.hpp>
#include <base/num.hpp>

namespace melvo_core::audio_clip {

namespace {

// Below this a clip rate is not audio; resampling it to a device rate would multiply its length.
constexpr std::uint32_t kMinPlausibleRate = 1000;

// Writes the low byte first by shifting, so the digest doesn't depend on the host's byte order.
void put_le32(std::uint8_t* out, std::uint32_t v) {
  out[0] = static_cast<std::uint8_t>(v);
  out[1] = static_cast<std::uint8_t>(v >> 8);
  out[2] = static_cast<std::uint8_t>(v >> 16);
  out[3] = static_cast<std::uint8_t>(v >> 24);
}

// Hashes the rate, then each sample's bit pattern, so 0.0 and -0.0 give different digests although
// they compare equal.
std::string hash_of(std::span<const float> samples, std::uint32_t sample_rate) {
  base::Blake3Hasher hasher;
  std::array<std::uint8_t, 4096> buf{};
  put_le32(buf.data(), sample_rate);
  hasher.update(std::span<const std::uint8_t>(buf.data(), 4));
  std::size_t used = 0;
  for (const float s : samples) {
    put_le32(buf.data() + used, std::bit_cast<std::uint32_t>(s));
    used += 4;
    // The buffer size is a multiple of 4, so whole samples fill it exactly.
    if (used == buf.size()) {
      hasher.update(std::span<const std::uint8_t>(buf.data(), used));
      used = 0;
    }
  }
  if (used > 0) hasher.update(std::span<const std::uint8_t>(buf.data(), used));
  return base::to_hex(hasher.finalize());
}

}  // namespace

// An empty list leaves the block null; the other members treat null as no samples.
Samples::Samples(std::vector<float> values) {
  if (values.empty()) return;
  const bool has_nan = std::any_of(values.begin(), values.end(), [](float x) { return std::isnan(x); });
  block_ = std::make_shared<const Block>(std::move(values), has_nan);
}

Samples::Samples(std::initializer_list<float> values) : Samples(std::vector<float>(values)) {}

std::span<const float> Samples::view() const noexcept {
  if (!block_) return {};
  return std::span<const float>(block_->values);
}

const std::vector<float>& Samples::vector() const noexcept {
  static const std::vector<float> kEmpty;
  return block_ ? block_->values : kEmpty;
}

// A shared block proves equality only without NaN, since NaN differs from itself.
bool operator==(const Samples& a, const Samples& b) noexcept {
  if (a.block_ == b.block_ && !(a.block_ && a.block_->has_nan)) return true;
  const std::span<const float> x = a.view();
  const std::span<const float> y = b.view();
  return std::equal(x.begin(), x.end(), y.begin(), y.end());
}

// Hashing runs outside the lock, so two threads may both append the same digest; lookup returns
// the first.
std::string Samples::content_hash(std::uint32_t rate) const {
  if (block_) {
    std::lock_guard lock(block_->mutex);
    for (const auto& [r, digest] : block_->digests)
      if (r == rate) return digest;
  }
  std::string digest = hash_of(view(), rate);
  if (block_) {
    std::lock_guard lock(block_->mutex);
    block_->digests.emplace_back(rate, digest);
  }
  return digest;
}

std::string AudioClip::content_hash() const { return samples.content_hash(sample_rate); }

// Only the first bake fills the backup; later ones replace just the baked samples, keeping the
// original recoverable.
void AudioClip::bake(Samples new_samples) {
  if (!backup) backup = std::move(samples);
  samples = std::move(new_samples);
}

// Both shifts return to zero even when there was no backup.
void AudioClip::restore_original() {
  if (backup) {
    samples = std::move(*backup);
    backup.reset();
  }
  pitch_semitones = 0.0f;
  formant_semitones = 0.0f;
}

float AudioClip::peak() const {
  float peak = 0.0f;
  for (const float s : samples) peak = base::fmax(peak, std::fabs(s));
  return peak;
}

// Linear interpolation: 4 samples going from 1000 to 2000 Hz give 8 outputs at step 0.5, and the
// last, at position 3.5, holds sample 3.
std::vector<float> AudioClip::resampled(std::uint32_t target_rate) const {
  const std::uint32_t src = sample_rate;
  if (target_rate == 0 || src < kMinPlausibleRate || target_rate == src) return samples.to_vector();
  const std::span<const float> in = samples.view();
  if (in.empty()) return {};
  const std::size_t len = in.size();
  const double ratio = static_cast<double>(target_rate) / static_cast<double>(src);
  const std::size_t n = base::round_cast<std::size_t>(static_cast<double>(len) * ratio);
  const double step = static_cast<double>(src) / static_cast<double>(target_rate);
  std::vector<float> out;
  out.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    // Multiplying by the index avoids the rounding drift of a running sum.
    const double p = step * static_cast<double>(i);
    const double fk = std::floor(p);
    const std::size_t k = base::sat_cast<std::size_t>(fk);
    const float a = k < len ? in[k] : 0.0f;
    const float b = k + 1 < len ? in[k + 1] : a;
    const float frac = static_cast<float>(p - fk);
    out.push_back(a + (b - a) * frac);
  }
  return out;
}

}  // namespace melvo_core::audio_clip
